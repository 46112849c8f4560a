// New DICOM UIDs for a study and everything in it: the forms of every kind, the time stamp with
// its two guards (no leading zero, no text twice in one run), and the 64-character limit. Every
// UID made here is checked by pydicom at the end.
//
// Each test sets the clock to moments of its own: a stamp handed out once is never handed out
// again in the same run, so two tests at one moment would see each other.
// CTest label: plans peer
#include "beam/beam.h"
#include "beam/tests/study_plan_linac.h"
#include "core/clock.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/shared_procedures.h"
#include "ct/beam_images.h"
#include "ct/dicom_uids.h"
#include "ct/study.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& MadeUIDs() {
  static std::vector<std::string> uids;
  return uids;
}

// Keeps a UID for the final check and gives it back.
std::string Kept(const QString& uid) {
  MadeUIDs().push_back(uid.toStdString());
  return MadeUIDs().back();
}

QDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)); }

// The clock frozen at one moment (or stepping through a list) while it lives.
class FrozenClock {
 public:
  explicit FrozenClock(QDateTime t) { vemra_clock::SetSource([t] { return t; }); }
  explicit FrozenClock(std::vector<QDateTime> steps) {
    vemra_clock::SetSource([steps, i = size_t(0)]() mutable { return steps[std::min(i++, steps.size() - 1)]; });
  }
  ~FrozenClock() { vemra_clock::SetSource({}); }
};

// A study of `slices` slices with `plans` plans; plan j has beams[j] beams (one if not given).
class DicomUids : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
  }
  void TearDown() override { CommonData = std::move(saved_); }

  std::unique_ptr<TCTStudy> Study(int slices, const std::vector<int>& beamsPerPlan) {
    auto s = std::make_unique<TCTStudy>();
    for (int i = 0; i < slices; ++i) {
      auto r = std::make_unique<TCTRez>();
      r->IdentifikaceRezu.Souradnice = 5.0 * i;
      s->AddRez(std::move(r));
    }
    for (size_t j = 0; j < beamsPerPlan.size(); ++j) {
      auto plan = std::make_unique<TOzarovaciPlan>(s.get(), linac_.get(), "P" + QString::number(j), "", _klasik, nullptr);
      for (int k = 0; k < beamsPerPlan[j]; ++k) {
        auto b = std::make_unique<TBeam>(plan.get());
        b->setOzarKod_p("X06");
        b->setCislo_p(k + 1);
        plan->KolekcePoli->Add(std::move(b));
      }
      s->AddPlanObject(std::move(plan));
    }
    return s;
  }
  static TOzarovaciPlan& Plan(const TCTStudy& s, int j) { return *s.Plany.ItemAs<TOzarovaciPlan>(j); }
  static TBeam& Beam(const TCTStudy& s, int j, int k) { return *Plan(s, j).Pole(k); }
  static TDRR& GiveDRR(TBeam& b, const QString& uid = {}) {
    b.setDRR_p(std::make_unique<TDRR>());
    b.DRR_p()->SOPI_UID = uid;
    return *b.DRR_p();
  }
  static TSimImg& GiveSimImg(TBeam& b) {
    b.setSimImg_p(std::make_unique<TSimImg>());
    return *b.SimImg_p();
  }

 private:
  std::unique_ptr<TCommonData> saved_;
  std::unique_ptr<TXOzarovac> linac_ = study_plan_test::MakeLinac();
};

const std::string R = "2.999.7305.20261214.10101.2.0";

TEST_F(DicomUids, RenewingAllOnTwoSlicesAndOnePlanOfTwoBeams) {
  auto s = Study(2, {2});
  GiveDRR(Beam(*s, 0, 0));
  const std::string T = "2026314.92653589";
  const FrozenClock clock(At(2026, 3, 14, 9, 26, 53, 589));
  const std::string result = Kept(s->VytvorNoveUID(0, nullptr, "ignored"));
  EXPECT_EQ(result, R + ".1." + T);
  EXPECT_EQ(s->SOPI_UID.toStdString(), result);
  EXPECT_EQ(Kept(s->Struktury->SOPI_UID), R + ".5." + T);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Kept(s->Rez(i)->SOPI_UID), R + ".4." + std::to_string(i) + "." + T);
    EXPECT_EQ(Kept(s->Rez(i)->SerI_UID), R + ".2." + T);  // one series, one frame of reference
    EXPECT_EQ(Kept(s->Rez(i)->FR_UID), R + ".3." + T);
  }
  EXPECT_EQ(Kept(Plan(*s, 0).SOPI_UID), R + ".6.0." + T);
  EXPECT_EQ(Kept(Beam(*s, 0, 0).DRR_p()->SOPI_UID), R + ".7.0.0." + T);
  EXPECT_EQ(Beam(*s, 0, 1).DRR_p(), nullptr);  // nothing made for the second beam
  EXPECT_EQ(Beam(*s, 0, 1).SimImg_p(), nullptr);

  // A simulator image takes the eighth kind with the same indexes.
  GiveSimImg(Beam(*s, 0, 1));
  const FrozenClock later(At(2026, 3, 14, 9, 26, 54, 0));
  s->VytvorNoveUID(0, nullptr, {});
  EXPECT_EQ(Kept(Beam(*s, 0, 1).SimImg_p()->SOPI_UID), R + ".8.0.1.2026314.926540");
}

TEST_F(DicomUids, OneUidOfEachKind) {
  auto s = Study(1, {1});
  TCTRez& slice = *s->Rez(0);
  TOzarovaciPlan& plan = Plan(*s, 0);
  TDRR& drr = GiveDRR(Beam(*s, 0, 0));
  TSimImg& sim = GiveSimImg(Beam(*s, 0, 0));
  struct Case {
    int typ;
    TVemraObject* object;
    const QString* field;
  };
  const Case cases[] = {
      {1, nullptr, &s->SOPI_UID}, {2, &slice, &slice.SerI_UID}, {3, &slice, &slice.FR_UID},
      {4, &slice, &slice.SOPI_UID}, {5, nullptr, &s->Struktury->SOPI_UID}, {6, &plan, &plan.SOPI_UID},
      {7, &drr, &drr.SOPI_UID}, {8, &sim, &sim.SOPI_UID},
  };
  int second = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typ);
    const FrozenClock clock(At(2026, 4, 1, 10, 0, second++, 250));
    const std::string uid = Kept(s->VytvorNoveUID(c.typ, c.object, {}));
    EXPECT_EQ(uid, R + "." + std::to_string(c.typ) + ".202641.100" + std::to_string(second - 1) + "250");
    EXPECT_EQ(c.field->toStdString(), uid);
  }
}

TEST_F(DicomUids, OtherKindsAndWrongObjectsChangeNothing) {
  auto s = Study(1, {1});
  TCTRez& slice = *s->Rez(0);
  TDRR& drr = GiveDRR(Beam(*s, 0, 0), "1.2.3");
  s->SOPI_UID = slice.SerI_UID = "9.9";
  const FrozenClock clock(At(2026, 4, 2, 11, 0, 0, 0));
  error_output::Capture cap;
  EXPECT_TRUE(s->VytvorNoveUID(9, &slice, {}).isEmpty());
  EXPECT_TRUE(s->VytvorNoveUID(-1, &slice, {}).isEmpty());
  EXPECT_EQ(cap.count(), 0);
  EXPECT_EQ(s->SOPI_UID, "9.9");
  EXPECT_EQ(slice.SerI_UID, "9.9");

  // The wrong kind of object, or none, for a kind that needs one: one line each, nothing written.
  EXPECT_TRUE(s->VytvorNoveUID(2, &drr, {}).isEmpty());
  EXPECT_TRUE(s->VytvorNoveUID(7, &slice, {}).isEmpty());
  EXPECT_TRUE(s->VytvorNoveUID(6, &drr, {}).isEmpty());
  EXPECT_TRUE(s->VytvorNoveUID(8, nullptr, {}).isEmpty());
  ASSERT_EQ(cap.count(), 4);
  EXPECT_EQ(cap.line(0).rfind("Class: TCTStudy, function: VytvorNoveUID; Error: ", 0), 0u);
  EXPECT_EQ(slice.SerI_UID, "9.9");
  EXPECT_EQ(drr.SOPI_UID, "1.2.3");
}

TEST_F(DicomUids, AThousandCallsInOneMillisecondGiveAThousandUids) {
  auto s = Study(0, {});
  const FrozenClock clock(At(2026, 5, 20, 14, 30, 0, 0));
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(Kept(s->VytvorNoveUID(1, nullptr, {})));
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(*seen.begin(), R + ".1.2026520.143000");  // the first call keeps the moment's own text
}

TEST_F(DicomUids, MomentsWithOneTextStillGiveTwoUids) {
  auto s = Study(0, {});
  // Unpadded, 00:53:07.000 and 05:03:07.000 both read "5370".
  const FrozenClock clock(std::vector<QDateTime>{At(2026, 6, 7, 0, 53, 7, 0), At(2026, 6, 7, 5, 3, 7, 0)});
  const std::string first = Kept(s->VytvorNoveUID(1, nullptr, {}));
  const std::string second = Kept(s->VytvorNoveUID(1, nullptr, {}));
  EXPECT_EQ(first, R + ".1.202667.5370");
  EXPECT_NE(first, second);
  EXPECT_EQ(second, R + ".1.202667.5371");  // the next millisecond
}

TEST_F(DicomUids, TimeTextsWithoutLeadingZeros) {
  auto s = Study(0, {});
  {
    const FrozenClock clock(At(2026, 7, 8, 0, 0, 0, 0));
    EXPECT_EQ(Kept(s->VytvorNoveUID(1, nullptr, {})), R + ".1.202678.0");
  }
  {
    const FrozenClock clock(At(2026, 7, 8, 0, 5, 3, 7));
    EXPECT_EQ(Kept(s->VytvorNoveUID(1, nullptr, {})), R + ".1.202678.537");
  }
  struct Case {
    int y, mo, d, h, mi, sec, ms;
    const char* text;
  };
  const Case cases[] = {
      {2026, 1, 1, 1, 2, 3, 4, "202611.1234"},    {2026, 9, 10, 8, 5, 3, 7, "2026910.8537"},
      {2026, 12, 25, 9, 5, 3, 7, "20261225.9537"}, {2026, 12, 25, 0, 0, 0, 10, "20261225.10"},
      {2026, 12, 25, 0, 0, 1, 0, "20261225.10"},  // two moments, one text: the guard's reason
      {2026, 12, 25, 23, 59, 59, 999, "20261225.235959999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UIDTimeStampText(c.y, c.mo, c.d, c.h, c.mi, c.sec, c.ms), c.text);
  }
}

TEST_F(DicomUids, AUidOverSixtyFourCharactersIsNeverWritten) {
  struct RestoreInstallation {
    ~RestoreInstallation() { SetInstallationNumber(0); }
  } restore;
  SetInstallationNumber(4294967295u);
  const std::string root = UIDRoot();
  ASSERT_EQ(root.size(), 38u);
  // Eleven plans, eleven beams in the last: the DRR of beam 10 of plan 10 would need 65.
  std::vector<int> beams(11, 1);
  beams[10] = 11;
  auto s = Study(2, beams);
  TDRR& far = GiveDRR(Beam(*s, 10, 10), "1.2.3.4");
  TDRR& near = GiveDRR(Beam(*s, 10, 9), "1.2.3.5");
  const std::string T = "20261225.235959999";
  const FrozenClock clock(At(2026, 12, 25, 23, 59, 59, 999));
  error_output::Capture cap;
  const std::string study = Kept(s->VytvorNoveUID(0, nullptr, {}));
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0).rfind("Class: TCTStudy, function: VytvorNoveUID; Error: ", 0), 0u);
  EXPECT_NE(cap.line(0).find(root + ".7.10.10." + T), std::string::npos);
  EXPECT_EQ(far.SOPI_UID, "1.2.3.4");
  EXPECT_EQ(study, root + ".1." + T);
  EXPECT_EQ(Kept(near.SOPI_UID), root + ".7.10.9." + T);
  EXPECT_EQ(near.SOPI_UID.size(), 64);
  EXPECT_EQ(Kept(Plan(*s, 10).SOPI_UID), root + ".6.10." + T);
  EXPECT_EQ(Kept(Plan(*s, 3).SOPI_UID), root + ".6.3." + T);
  EXPECT_EQ(Kept(s->Struktury->SOPI_UID), root + ".5." + T);
  EXPECT_EQ(Kept(s->Rez(1)->SOPI_UID), root + ".4.1." + T);
}

// Runs last in this suite: every UID the tests above made, and one of each form made here, must
// be a valid DICOM UID for pydicom and at most 64 characters long.
TEST_F(DicomUids, EveryUidMadeIsValidForPydicom) {
  {
    auto s = Study(3, {2, 2});
    GiveDRR(Beam(*s, 1, 1));
    GiveSimImg(Beam(*s, 0, 1));
    const FrozenClock clock(At(2026, 10, 31, 0, 0, 4, 0));  // an hour-0 stamp
    s->VytvorNoveUID(0, nullptr, {});
    for (const QString* u : {&s->SOPI_UID, &s->Struktury->SOPI_UID, &s->Rez(2)->SOPI_UID, &s->Rez(0)->FR_UID,
                             &Plan(*s, 1).SOPI_UID, &Beam(*s, 1, 1).DRR_p()->SOPI_UID,
                             &Beam(*s, 0, 1).SimImg_p()->SOPI_UID}) {
      Kept(*u);
    }
  }
  const std::vector<std::string>& uids = MadeUIDs();
  for (const std::string& u : uids) EXPECT_LE(u.size(), kMaxUIDLength) << u;

  const char* kPython = "/usr/bin/python3";
  if (!QFile::exists(kPython)) GTEST_SKIP() << "python3 is not available";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("uids.txt");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const std::string& u : uids) f.write((u + "\n").c_str());
  }
  const char* script = R"PY(
import sys, warnings
warnings.simplefilter("ignore")
from pydicom.uid import UID
bad = [u for u in open(sys.argv[1]).read().split() if not UID(u).is_valid]
print(len(open(sys.argv[1]).read().split()))
print("\n".join(bad))
)PY";
  QProcess p;
  p.start(kPython, {"-c", script, path});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QStringList out = QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(out.isEmpty());
  EXPECT_EQ(out[0].toInt(), int(uids.size()));
  for (int i = 1; i < out.size(); ++i) ADD_FAILURE() << "pydicom rejects " << out[i].toStdString();
}

}  // namespace
