// A damaged patient registry is never written back; the image and canvas routines stay bounded
// and throw nothing on extreme input.
// CTest label: settings
#include "core/canvas.h"
#include "core/error_output.h"
#include "core/image_matrix.h"
#include "core/language_text.h"
#include "core/markers.h"
#include "core/patient_registry.h"
#include "core/station_info.h"

#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <limits>
#include <set>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using record_test::Bytes;

QByteArray ReadFile(const QString& fn) {
  QFile f(fn);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteFile(const QString& fn, const QByteArray& bytes) {
  QFile f(fn);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// A patient with every field filled, so that a blanked field shows.
TDataPacienta FullPatient(const char* id, const char* name, const char* surname, int32_t lock) {
  TDataPacienta p;
  p.setID_p(id);
  p.setJmeno_p(name);
  p.setPrijmeni_p(surname);
  p.setTitul_p("Ing.");
  p.setID2_p(QString(id) + "-2");
  p.setDiagnoza_p("C61");
  p.setSex_p(muz);
  p.setDatumNarozeni_p(20000.5);
  p.setStanice_p(lock);
  p.setJmenoStanice_p("WS");
  p.setStudieSchvaleny_p(1);
  return p;
}

QByteArray Record(const TDataPacienta& p) {
  TStreamWriter w;
  p.Save(w);
  return w.bytes();
}

// --- The registry -----------------------------------------------------------------------------

class PatientRegistryBoundsRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage("Eng");
    VemrAInfo = std::make_unique<TVemrAInfo>();
    VemrAInfo->setPacDir_p(dir.path());
    patient_registry::SetRetryWait([](std::chrono::milliseconds) {});
    ASSERT_TRUE(FullPatient("A1", "Jana", "Novakova", 0).UlozeniDoKolekceNaDisku());
    ASSERT_TRUE(FullPatient("B2", "Petr", "Svoboda", 3).UlozeniDoKolekceNaDisku());
    ASSERT_TRUE(FullPatient("C3", "Eva", "Dvorakova", 0).UlozeniDoKolekceNaDisku());
    original = ReadFile(Registry());
    ASSERT_EQ(original.left(8), Bytes().list(3).bytes());
  }
  void TearDown() override {
    patient_registry::SetRetryWait(nullptr);
    VemrAInfo.reset();
  }
  QString Registry() const { return dir.filePath("Pacienti.vmr"); }

  // The registry holding `damaged`, then one more patient stored: it goes ahead only with every
  // entry the file holds written back as it was read, else it fails with one error line and the
  // file as it was. `exact`: the damage leaves no readable registry but the original.
  void ExpectStoreKeepsEveryEntry(const QByteArray& damaged, bool exact) {
    WriteFile(Registry(), damaged);
    const TDataPacienta added = FullPatient("D4", "Karel", "Cerny", 0);
    error_output::Capture cap;
    const bool stored = added.UlozeniDoKolekceNaDisku();
    const QByteArray after = ReadFile(Registry());
    if (!stored) {
      EXPECT_EQ(cap.count(), 1);
      EXPECT_EQ(after, damaged);
      return;
    }
    ++stores;
    EXPECT_EQ(cap.count(), 0) << cap.all();
    const QByteArray entry = Record(added);
    if (exact) {
      EXPECT_EQ(after, Bytes().list(4).raw(original.mid(8)).raw(entry).bytes());
      return;
    }
    // The same entries at the same places, each byte as damaged or as it was before (a marker
    // is written in its one stored form), and the new entry after them.
    ASSERT_EQ(after.size(), damaged.size() + entry.size());
    EXPECT_EQ(after.mid(0, 2), damaged.mid(0, 2));
    EXPECT_EQ(uint8_t(after[2]) | uint8_t(after[3]) << 8, (uint8_t(damaged[2]) | uint8_t(damaged[3]) << 8) + 1);
    for (qsizetype i = 4; i < damaged.size(); ++i) {
      if (i < 8 || after[i] != damaged[i]) {
        ASSERT_EQ(after[i], i < 8 ? damaged[i] : original[i]) << "byte " << i;
      }
    }
    EXPECT_EQ(after.mid(damaged.size()), entry);
  }

  // In memory where the machine has it: a thousand stores, each synced to the disk, would be slow.
  QTemporaryDir dir{QDir("/dev/shm").exists() ? "/dev/shm/registry-bounds-XXXXXX" : QDir::tempPath() + "/registry-bounds-XXXXXX"};
  QByteArray original;
  int stores = 0;
};

TEST_F(PatientRegistryBoundsRegistry, CutAtEveryByteIsRefused) {
  for (qsizetype n = 0; n < original.size(); ++n) {
    SCOPED_TRACE(n);
    ExpectStoreKeepsEveryEntry(original.left(n), true);
  }
  EXPECT_EQ(stores, 0);  // every cut leaves damage the reader can tell
}

TEST_F(PatientRegistryBoundsRegistry, ByteFlippedAtEveryPosition) {
  for (int mask : {0xFF, 0x01, 0x80}) {
    for (qsizetype i = 0; i < original.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "byte " << i << " xor " << mask);
      QByteArray damaged = original;
      damaged[i] = char(damaged[i] ^ mask);
      ExpectStoreKeepsEveryEntry(damaged, false);
    }
  }
  EXPECT_GT(stores, 0);  // a changed name or date is not damage the reader can see
}

TEST_F(PatientRegistryBoundsRegistry, CountChangedOrByteAppendedIsRefused) {
  for (int count : {0, 1, 2, 4, 5, 0x100 + 3, 0xFFFF}) {
    SCOPED_TRACE(count);
    ExpectStoreKeepsEveryEntry(Bytes().list(count).raw(original.mid(8)).bytes(), true);
  }
  for (int extra : {0x00, 0x01, 0xFF}) {
    SCOPED_TRACE(extra);
    ExpectStoreKeepsEveryEntry(original + char(extra), true);
  }
  EXPECT_EQ(stores, 0);
  ExpectStoreKeepsEveryEntry(original, true);  // the undamaged registry takes the new patient
  EXPECT_EQ(stores, 1);
}

TEST_F(PatientRegistryBoundsRegistry, RemovalAndLockRefuseTheSameDamage) {
  const qsizetype firstEnd = 8 + Record(FullPatient("A1", "Jana", "Novakova", 0)).size();
  const QByteArray cases[] = {
      QByteArray(),
      original.left(7),
      original.left(firstEnd),      // at an entry boundary: the count wants two more
      original.left(original.size() - 4),  // before the closing marker
      Bytes().list(2).raw(original.mid(8)).bytes(),
      original + char(0),
  };
  TDataPacienta p = FullPatient("B2", "Petr", "Svoboda", 3);
  for (size_t c = 0; c < std::size(cases); ++c) {
    for (int op = 0; op < 2; ++op) {
      SCOPED_TRACE(testing::Message() << "case " << c << (op ? " lock" : " removal"));
      WriteFile(Registry(), cases[c]);
      error_output::Capture cap;
      EXPECT_FALSE(op ? p.ZamceniOdemceniVKolekciNaDisku(7, "WS7") : p.ZruseniVKolekciNaDisku());
      EXPECT_EQ(cap.count(), 1);
      EXPECT_EQ(ReadFile(Registry()), cases[c]);
    }
  }
  EXPECT_EQ(p.Stanice_p(), 3);
}

// Entries of the older form end at a marker below 1 after the workstation name; one that ends
// before that marker is cut.
TEST_F(PatientRegistryBoundsRegistry, OlderEntryFormsAndWhereTheyMayEnd) {
  auto head = [](const char* id) {
    Bytes b;
    b.u16(0).str(id).str("Jana").str("Novakova").str("").str("").str("").u8(2).f64(20000).i32(0).str("WS");
    return b;
  };
  struct Case { const char* what; QByteArray file; bool stored; } cases[] = {
      {"marker 0 ends the entry", Bytes().list(1).raw(head("A1").i32(0)), true},
      {"a negative marker ends it too", Bytes().list(1).raw(head("A1").i32(-5)), true},
      {"marker 0, then a full entry", Bytes().list(2).raw(head("A1").i32(0)).raw(head("B2").i32(1).i32(2).i32(0)), true},
      {"ends after the workstation name", Bytes().list(1).raw(head("A1")), false},
      {"ends after the approval state", Bytes().list(1).raw(head("A1").i32(1).i32(2)), false},
      {"ends inside the marker", Bytes().list(1).raw(head("A1").u16(0)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Registry(), c.file);
    error_output::Capture cap;
    EXPECT_EQ(FullPatient("D4", "Karel", "Cerny", 0).UlozeniDoKolekceNaDisku(), c.stored);
    EXPECT_EQ(cap.count(), c.stored ? 0 : 1);
    if (!c.stored) {
      EXPECT_EQ(ReadFile(Registry()), c.file);
    }
  }
}

// Two workstations storing into a missing registry at once: one creates it, the other either
// adds to the created list or fails; no patient that was reported stored is missing.
TEST_F(PatientRegistryBoundsRegistry, TwoWritersCreatingTheRegistryAtOnce) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(QFile::remove(Registry()));
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t pids[2];
    for (int k = 0; k < 2; ++k) {
      pids[k] = ::fork();
      if (pids[k] == 0) {
        ::close(go[1]);
        char c;
        (void)!::read(go[0], &c, 1);
        const bool ok = FullPatient(k == 0 ? "X1" : "Y2", "A", "B", 0).UlozeniDoKolekceNaDisku();
        ::_exit(ok ? 0 : 1);
      }
    }
    ::close(go[0]);
    ::close(go[1]);  // both children start
    std::set<QString> stored;
    for (int k = 0; k < 2; ++k) {
      int status = 0;
      ASSERT_EQ(::waitpid(pids[k], &status, 0), pids[k]);
      ASSERT_TRUE(WIFEXITED(status));
      if (WEXITSTATUS(status) == 0) stored.insert(k == 0 ? "X1" : "Y2");
    }
    ASSERT_FALSE(stored.empty());
    const QByteArray bytes = ReadFile(Registry());
    TStreamReader r(bytes);
    auto list = TVemraList::LoadWhole(ClassRefOf<TDataPacienta>(), r);
    EXPECT_TRUE(r.atEnd());
    std::set<QString> found;
    for (int i = 0; i < list->Count(); ++i) found.insert(list->ItemAs<TDataPacienta>(i)->ID_p());
    EXPECT_EQ(found, stored);
  }
  const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(left, QStringList{"Pacienti.vmr"});
}

TEST_F(PatientRegistryBoundsRegistry, AnEmptyRegistryFileIsDamage) {
  WriteFile(Registry(), QByteArray());
  error_output::Capture cap;
  EXPECT_FALSE(FullPatient("D4", "Karel", "Cerny", 0).UlozeniDoKolekceNaDisku());
  EXPECT_EQ(cap.count(), 1);
  EXPECT_EQ(QFileInfo(Registry()).size(), 0);
}

// --- Burning a segment -----------------------------------------------------------------------

// A 100 x 80 image of 1 mm pixels over (-50, 40) .. (50, -40), all zero.
TCTMaticeObjekt Image(double pixel = 1) {
  TCTMaticeObjekt m(TRectR{-50 * pixel, 40 * pixel, 50 * pixel, -40 * pixel}, TPointR{pixel, pixel}, TPoint{100, 80});
  return m;
}

// The whole walk: every point k = 0 .. n + 1 of the segment, as burning is defined.
void BurnEveryPoint(TCTMaticeObjekt& m, const TPointR& A, const TPointR& B, uint16_t v) {
  const int64_t n = int64_t(std::hypot(B.X - A.X, B.Y - A.Y));
  for (int64_t k = 0; k <= n + 1; ++k) {
    const double t = double(k) / double(n + 1);
    m.SetValueOfMatrix(TPointR{A.X + t * (B.X - A.X), A.Y + t * (B.Y - A.Y)}, v);
  }
}

TEST(PatientRegistryBoundsBurning, SameStrokesAsTheWholeWalk) {
  struct Case { const char* what; TPointR a, b; double pixel; } cases[] = {
      {"inside", {-10, -10}, {20, 15}, 1},
      {"one point", {3.3, 4.4}, {3.3, 4.4}, 1},
      {"crossing from far outside", {-1e6, -3e5}, {1e6, 2.9e5}, 1},
      {"far outside, reversed", {1e6, 2.9e5}, {-1e6, -3e5}, 1},
      {"along the bottom row from afar", {-4e5, -40}, {4e5, -40}, 1},
      {"vertical through the image", {0.5, 5e5}, {0.5, -5e5}, 1},
      {"entering at a corner", {-1000, -990}, {-45, -35}, 1},
      {"ending just outside the left edge", {-50.9, 0}, {-3000, 0}, 1},
      {"missing the image", {-1e5, 100}, {1e5, 100.5}, 1},
      {"fine pixels", {-3e4, -2.9e4}, {3e4, 2.95e4}, 0.1},
      {"coarse pixels", {-7e5, 1e5}, {7e5, -1e5}, 13.7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TCTMaticeObjekt burnt = Image(c.pixel), walked = Image(c.pixel);
    burnt.VypaleniUseckyDoCTMatice(c.a, c.b, 777);
    BurnEveryPoint(walked, c.a, c.b, 777);
    EXPECT_EQ(burnt.Matice, walked.Matice);
  }
}

// Runs f in a child process; false when it does not end well within the time allowed (a hang
// fails the test instead of stopping the suite).
bool EndsInChild(const std::function<bool()>& f, std::chrono::seconds allowed) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(f() ? 0 : 1);
  const auto until = std::chrono::steady_clock::now() + allowed;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(PatientRegistryBoundsBurning, SegmentOf2To31MillimetresEndsAtOnce) {
  const double far = 2147483648.0;  // 2^31 mm
  EXPECT_TRUE(EndsInChild(
      [far] {
        TCTMaticeObjekt m = Image();
        m.VypaleniUseckyDoCTMatice(TPointR{-far / 2, 0.5}, TPointR{far / 2, 0.5}, 9);
        // The row at 0.5 mm is burnt across the whole image.
        for (int32_t j = 0; j < 100; ++j)
          if (m.GetValueOfMatrix(40, j) != 9) return false;
        m.VypaleniUseckyDoCTMatice(TPointR{0, 0}, TPointR{far * 1e9, far * 1e9}, 9);  // beyond 2^62
        return true;
      },
      std::chrono::seconds(60)));
}

TEST(PatientRegistryBoundsBurning, EndsThatAreNotFiniteChangeNothing) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const TPointR cases[][2] = {
      {{nan, 0}, {10, 10}}, {{0, 0}, {10, nan}}, {{-inf, 0}, {10, 0}}, {{0, 0}, {0, inf}},
      {{-1e308, 0}, {1e308, 0}},  // finite ends, a length beyond any number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0].X << "," << c[0].Y << " - " << c[1].X << "," << c[1].Y);
    TCTMaticeObjekt m = Image();
    error_output::Capture cap;
    EXPECT_NO_THROW(m.VypaleniUseckyDoCTMatice(c[0], c[1], 5));
    EXPECT_EQ(cap.count(), 1);
    EXPECT_EQ(m.Matice, Image().Matice);
  }
}

TEST(PatientRegistryBoundsResampling, AnImageWithoutPixelsGivesZeros) {
  for (const TRectR& extent : {TRectR{0, 0, 0, 0}, TRectR{0, 100, 200, 0}}) {
    TCTMaticeObjekt m;
    m.ZarMM = extent;
    EXPECT_NO_THROW(m.ZmenaRozliseni(4));
    EXPECT_EQ(m.Matice, TCTMatice(4, std::vector<uint16_t>(4, 0)));
  }
}

// --- Canvas mapping at the 32-bit limits --------------------------------------------------------

class PatientRegistryBoundsCanvas : public ::testing::Test {
 protected:
  QImage img{40, 40, QImage::Format_RGB32};
  QPainter painter;
  std::unique_ptr<TPaintCanvas> canvas;
  std::unique_ptr<TXCanvas> x;
  void SetUp() override {
    img.fill(Qt::white);
    painter.begin(&img);
    canvas = std::make_unique<TPaintCanvas>(painter, TCanvasKind::GDI);
    x = std::make_unique<TXCanvas>(*canvas);
  }
  void TearDown() override {
    if (painter.isActive()) painter.end();
  }
  int Drawn() {
    if (painter.isActive()) painter.end();
    int n = 0;
    for (int r = 0; r < img.height(); ++r)
      for (int c = 0; c < img.width(); ++c) n += img.pixel(c, r) != qRgb(255, 255, 255);
    return n;
  }
};

TEST_F(PatientRegistryBoundsCanvas, WideRectanglesMapInSixtyFourBits) {
  // 4e9 pixels across: millimetre 0 lies at pixel 0, the edges at the rectangle's edges.
  x->NastavTransformaci(TRectR{-2e9, 1e9, 2e9, -1e9}, TRect{-2000000000, -1000000000, 2000000000, 1000000000});
  EXPECT_EQ(x->PixelPerMM_p(), (TPointR{1, 1}));
  EXPECT_EQ(x->GetViewRect(), (TRect{-2000000000, -1000000000, 2000000000, 1000000000}));
  EXPECT_EQ(x->MMnaPixel(TPointR{0, 0}), (TPoint{0, 0}));
  EXPECT_EQ(x->MMnaPixel(TPointR{2e9, -1e9}), (TPoint{2000000000, 1000000000}));
  EXPECT_EQ(x->PixelNaMM(TPoint{-2000000000, 0}), (TPointR{-2e9, 0}));

  // The widest span a 32-bit rectangle can hold, centred along the axis it does not fill.
  x->NastavTransformaci(TRectR{0, 10, 10, 0}, TRect{INT_MIN, 0, INT_MAX, 100});
  EXPECT_EQ(x->PixelPerMM_p(), (TPointR{10, 10}));
  const TRect v = x->GetViewRect();
  EXPECT_EQ(v.Top, 0);
  EXPECT_EQ(v.Bottom, 100);
  EXPECT_EQ(int64_t(v.Left) + v.Right, -1);  // centred on the middle of INT_MIN .. INT_MAX
  EXPECT_EQ(v.Left, -51);
  EXPECT_EQ(x->MMnaPixel(TPointR{5, 5}), (TPoint{-1, 50}));
}

TEST_F(PatientRegistryBoundsCanvas, PointsBeyondTheDeviceRangeCostOneCallEach) {
  x->NastavTransformaci(TRectR{0, 40, 40, 0}, TRect{0, 0, 40, 40});
  const double far = 3e9, nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(x->MMnaPixel(TPointR{far, 0}), std::range_error);
  const TPointR line[] = {{1, 1}, {far, 20}, {39, 39}};
  const TPointR curve[] = {{1, 1}, {far, 2}, {3, 3}, {4, 4}};
  const int32_t counts[] = {3};
  const QImage picture(4, 4, QImage::Format_RGB32);
  struct Case { const char* routine; std::function<void()> draw; } cases[] = {
      {"MoveTo", [&] { x->MoveTo(nan, 0); }},
      {"LineTo", [&] { x->LineTo(0, -far); }},
      {"Polyline", [&] { x->Polyline(line); }},
      {"Polygon", [&] { x->Polygon(line); }},
      {"PolyPolygon", [&] { x->PolyPolygon(line, counts, 1); }},
      {"PolyBezier", [&] { x->PolyBezier(curve); }},
      {"FillRect", [&] { x->FillRect(TRectR{0, 40, far, 0}); }},
      {"Rectangle", [&] { x->Rectangle(TRectR{-far, 40, 40, 0}); }},
      {"RectBorder", [&] { x->RectBorder(TRectR{0, far, 40, 0}); }},
      {"Ellipse", [&] { x->Ellipse(TRectR{0, 40, 40, -far}); }},
      {"Cross", [&] { x->Cross(TPointR{20, 20}, INT_MAX); }},
      {"Cross", [&] { x->Cross(TPointR{far, 20}, 3); }},
      {"TextOut", [&] { x->TextOut(far, 0, "x"); }},
      {"Draw", [&] { x->Draw(0, far, picture, 255); }},
      {"StretchDraw", [&] { x->StretchDraw(TRectR{0, 40, far, 0}, picture, 255); }},
  };
  x->SetBrush(RBrush{0, bsSolid, {}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.routine);
    error_output::Capture cap;
    EXPECT_NO_THROW(c.draw());
    ASSERT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.line(0).rfind(std::string("Class: TXCanvas, function: ") + c.routine + "; Error: ", 0), 0u)
        << cap.line(0);
  }
  EXPECT_EQ(Drawn(), 0);  // nothing half-drawn
}

TEST_F(PatientRegistryBoundsCanvas, MarkersNearTheDeviceLimits) {
  // A view 4e9 units wide gives radii of 8e6 and 1.3e7 units at zoom 1.
  x->NastavTransformaci(TRectR{-2e9, 1e9, 2e9, -1e9}, TRect{-2000000000, -1000000000, 2000000000, 1000000000});
  struct Case { const char* what; TPointR at; int lines; } cases[] = {
      {"at the origin", {0, 0}, 0},
      {"disc box past INT_MAX", {2.14e9, 0}, 1},
      {"centre past the range", {3e9, 0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    error_output::Capture cap;
    EXPECT_NO_THROW(DrawPointMarker(*x, c.at, 0xFF, 0xFF00, 1));
    EXPECT_EQ(cap.count(), c.lines);
    if (c.lines) {
      EXPECT_EQ(cap.line(0).rfind("Unit: Markers, function: DrawPointMarker; Error: ", 0), 0u);
    }
  }
  error_output::Capture cap;
  EXPECT_NO_THROW(DrawArrowMarker(TPointR{3e9, 0}, 1001, *x));
  EXPECT_EQ(cap.count(), 1);
}

}  // namespace
