// CTest label: persistence

#include "core/error_output.h"
#include "core/numeric.h"
#include "core/persistent.h"

#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using record_test::RawBytes;

// A stored object of one 32-bit field, with a failing value to exercise list errors.
class TTestItem : public TVemraObject {
 public:
  // Stored after the base fields as a little-endian 32-bit value. The list tests count six bytes
  // per item: four for Value and the rest from the base.
  int32_t Value = 0;
  // Reads the base fields first and then Value, the same order Save writes them. A stored -1 is
  // read in full and then throws, so a list loader meets a failure in the middle of a list.
  static std::unique_ptr<TTestItem> Load(TStreamReader& F) {
    auto o = std::make_unique<TTestItem>();
    o->LoadBase(F);
    F.read(o->Value);
    if (o->Value == -1) throw EVemraError("bad item");
    return o;
  }
  void Save(TStreamWriter& F) const override {
    TVemraObject::Save(F);
    F.write(Value);
  }
};

// Builds an item with only Value set, ready for a list's Add.
std::unique_ptr<TTestItem> Item(int32_t v) {
  auto o = std::make_unique<TTestItem>();
  o->Value = v;
  return o;
}

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and the same holds for negatives. NaN
// and 3e9, which lies past the 32-bit range, throw range_error. Trunc drops the fraction toward
// zero, so -2.7 gives -2.
TEST(PersistentStream, RoundingIsHalfToEven) {
  struct Case { double x; int32_t r; } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.49999, 0}, {1.5, 2}};
  for (auto c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(Round(c.x), c.r);
  }
  EXPECT_THROW(Round(std::nan("")), std::range_error);
  EXPECT_THROW(Round(3e9), std::range_error);
  EXPECT_EQ(Trunc(-2.7), -2);
}

TEST(PersistentStream, CleanEndKeepsValueCutInsideThrows) {
  // The first two bytes make the uint16 0x1234, low byte first. The one byte left cannot hold an
  // int32, so that read throws. An empty stream instead reads false and leaves i at 77.
  QByteArray b = RawBytes({0x34, 0x12, 0x01});
  TStreamReader r(b);
  uint16_t w = 0;
  EXPECT_TRUE(r.read(w));
  EXPECT_EQ(w, 0x1234);
  int32_t i = 77;
  EXPECT_THROW(r.read(i), EStreamError);
  const QByteArray empty;
  TStreamReader end(empty);
  EXPECT_FALSE(end.read(i));
  EXPECT_EQ(i, 77);
}

TEST(PersistentStream, StringCounts) {
  // A string is an int32 count of UTF-16 units followed by the units. The unit 0x010D arrives as
  // bytes 0x0D 0x01, so two units consume 4 + 4 = 8 bytes.
  struct Case { QByteArray bytes; QString value; size_t consumed; } cases[] = {
      {RawBytes({0, 0, 0, 0}), "", 4},
      {RawBytes({0xFB, 0xFF, 0xFF, 0xFF, 0x41, 0}), "", 4},  // -5 reads as empty, consumes only its count
      {RawBytes({2, 0, 0, 0, 0x41, 0, 0x0D, 0x01}), QString::fromUtf16(u"A\u010D"), 8},
  };
  for (const auto& c : cases) {
    TStreamReader r(c.bytes);
    // s starts non-empty, so an empty result shows readString overwrote it.
    QString s = "x";
    EXPECT_TRUE(r.readString(s));
    EXPECT_EQ(s, c.value);
    EXPECT_EQ(r.position(), c.consumed);
  }
  TStreamWriter w;
  w.writeString("");
  EXPECT_EQ(w.bytes(), RawBytes({0, 0, 0, 0}));
}

TEST(PersistentStream, CountsBeyondTheBytesOrTheMaximumThrowBeforeAllocating) {
  std::vector<double> a;
  // A count of 0x7FFFFFFF doubles cannot fit in the four bytes there. The reader must throw
  // instead of sizing the vector first.
  const QByteArray bigBytes = RawBytes({0xFF, 0xFF, 0xFF, 0x7F});
  TStreamReader big(bigBytes);
  EXPECT_THROW(big.readArray(a), EStreamError);
  // A count of 2 doubles needs 16 bytes, but only 8 follow.
  const QByteArray shortArrBytes = RawBytes({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  TStreamReader shortArr(shortArrBytes);
  EXPECT_THROW(shortArr.readArray(a), EStreamError);
  QString s;
  // A count of 3 needs six bytes of units, but only two follow.
  const QByteArray shortStrBytes = RawBytes({3, 0, 0, 0, 0x41, 0});
  TStreamReader shortStr(shortStrBytes);
  EXPECT_THROW(shortStr.readString(s), EStreamError);
}

TEST(PersistentStream, ArrayCountsBelowOneReadAsEmpty) {
  // A zero count and a count of -1 both read as empty and consume only the four count bytes. The
  // trailing 1, 2 stay unread, and a vector that held values is cleared.
  for (const QByteArray& bytes : {RawBytes({0, 0, 0, 0}), RawBytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2})}) {
    TStreamReader r(bytes);
    std::vector<double> a{1.0, 2.0};
    EXPECT_TRUE(r.readArray(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(r.position(), 4u);
    TStreamReader rs(bytes);
    std::vector<QString> names{"x"};
    EXPECT_TRUE(rs.readStringArray(names));
    EXPECT_TRUE(names.empty());
  }
  // At a clean end the array keeps what it held.
  const QByteArray none;
  TStreamReader end(none);
  std::vector<double> kept{3.0};
  EXPECT_FALSE(end.readArray(kept));
  EXPECT_EQ(kept, std::vector<double>{3.0});
}

TEST(PersistentList, DamagedHeadersGiveOneLineAndAnEmptyList) {
  // The header is four 16-bit words: coll1, count, coll2, coll3. The cases cut inside the count,
  // claim 0xFFFF items with one present, or stop inside coll3. Load reports each as one line and
  // returns an empty list that is not initialised.
  struct Case { const char* what; QByteArray bytes; } cases[] = {
      {"cut inside the count", RawBytes({1, 0, 5})},
      {"count beyond the bytes", RawBytes({0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0})},
      {"cut inside the last header word", RawBytes({0, 0, 0, 0, 0, 0, 7})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    error_output::Capture cap;
    TStreamReader r(c.bytes);
    auto l = TVemraList::Load(ClassRefOf<TTestItem>(), r);
    EXPECT_EQ(l->Count(), 0);
    EXPECT_FALSE(l->inicializovan());
    EXPECT_EQ(cap.count(), 1) << cap.all();
  }
}

// 65535 is the largest count the 16-bit count word holds.
TEST(PersistentList, FullListRoundTrips) {
  TVemraList l;
  l.CollNum2 = 9;
  for (int i = 0; i < 65535; ++i) l.Add(Item(i));
  TStreamWriter w;
  l.Save(w);
  // The header reads coll1 0, count 0xFFFF, CollNum2 9, coll3 0, each word low byte first.
  EXPECT_EQ(w.bytes().left(8), RawBytes({0, 0, 0xFF, 0xFF, 9, 0, 0, 0}));
  TStreamReader r(w.bytes());
  auto back = TVemraList::Load(ClassRefOf<TTestItem>(), r);
  ASSERT_EQ(back->Count(), 65535);
  EXPECT_TRUE(back->inicializovan());
  // This loaded list has no selected item and is marked initialised. Saving it again must give
  // exactly the same bytes.
  EXPECT_EQ(back->ItemIndex, -1);
  EXPECT_EQ(back->CollNum2, 9);
  EXPECT_EQ(back->ItemAs<TTestItem>(65534)->Value, 65534);
  TStreamWriter again;
  back->Save(again);
  EXPECT_EQ(again.bytes(), w.bytes());

  // The stored form cannot express more items or an empty slot.
  l.Add(Item(0));
  TStreamWriter tooMany;
  EXPECT_THROW(l.Save(tooMany), EVemraError);
  TVemraList holed;
  holed.Add(Item(1));
  holed.RemoveItem(0);
  TStreamWriter withHole;
  EXPECT_THROW(holed.Save(withHole), EVemraError);
}

// A collection file is replaced as a whole: a shorter list leaves no old tail behind, and a
// symbolic link keeps pointing at the file it named.
TEST(PersistentList, SavingOverALongerFileAndThroughALink) {
  QTemporaryDir dir;
  const QString fn = dir.filePath("list.vmr");
  TVemraList l;
  for (int i = 0; i < 4; ++i) l.Add(Item(i));
  l.UlozeniKolekce(fn);
  // The header takes 8 bytes and each item 6, so four items make 32 bytes. After two deletions the
  // file is 20 bytes, which shows the old tail was not kept.
  EXPECT_EQ(QFile(fn).size(), 8 + 4 * 6);
  l.DeleteItem(0);
  l.DeleteItem(0);
  l.UlozeniKolekce(fn);
  EXPECT_EQ(QFile(fn).size(), 8 + 2 * 6);
  auto back = TVemraList::NacteniKolekce(fn, ClassRefOf<TTestItem>());
  ASSERT_EQ(back->Count(), 2);
  // Deleting index 0 twice removed values 0 and 1, so the first loaded item holds 2.
  EXPECT_EQ(back->ItemAs<TTestItem>(0)->Value, 2);
  // A collection loaded from a file here has item 0 selected and is not marked initialised. This
  // differs from the list loaded by Load in FullListRoundTrips.
  EXPECT_EQ(back->ItemIndex, 0);
  EXPECT_FALSE(back->inicializovan());

  const QString link = dir.filePath("link.vmr");
  ASSERT_TRUE(QFile::link(fn, link));
  l.Add(Item(7));
  // Saving through the link replaces the file it names. The link stays a link, and fn grows to
  // three items, 8 + 18 = 26 bytes.
  l.UlozeniKolekce(link);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(QFile(fn).size(), 8 + 3 * 6);
  EXPECT_EQ(TVemraList::NacteniKolekce(link, ClassRefOf<TTestItem>())->Count(), 3);
}

TEST(PersistentList, DamagedCollectionFileReachesTheCaller) {
  QTemporaryDir dir;
  const QString fn = dir.filePath("bad.vmr");
  {
    QFile f(fn);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The header claims three items, but only one six-byte item follows. NacteniKolekce passes the
    // EStreamError to the caller, whereas Load writes one line and keeps the items it read.
    f.write(RawBytes({0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
  }
  EXPECT_THROW(TVemraList::NacteniKolekce(fn, ClassRefOf<TTestItem>()), EStreamError);
}

TEST(PersistentList, EmptyListIsEightBytes) {
  TVemraList l;
  l.CollNum1 = 3;
  l.CollNum3 = 0x0102;
  TStreamWriter w;
  l.Save(w);
  // Only the header appears: CollNum1 3, count 0, CollNum2 0, and CollNum3 0x0102 written low byte
  // first.
  EXPECT_EQ(w.bytes(), RawBytes({3, 0, 0, 0, 0, 0, 2, 1}));
}

TEST(PersistentList, ThirdItemFailingKeepsTwoAndWritesOneLine) {
  // The header declares four items, and the third holds -1. TTestItem::Load throws on it, so
  // loading stops with the two items before it kept. The error line carries the item's own
  // message.
  QByteArray b = RawBytes({0, 0, 4, 0, 0, 0, 0, 0,  //
                        0, 0, 1, 0, 0, 0,        //
                        0, 0, 2, 0, 0, 0,        //
                        0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 4, 0, 0, 0});
  error_output::Capture cap;
  TStreamReader r(b);
  auto l = TVemraList::Load(ClassRefOf<TTestItem>(), r);
  EXPECT_EQ(l->Count(), 2);
  EXPECT_FALSE(l->inicializovan());
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Class: TVemrAList, constructor: Load; Error: bad item");
}

// A count that promises more items than the stream holds is a cut list: the items that are there
// stay, no blank item is made up for the missing ones.
TEST(PersistentList, ListCutBetweenItemsKeepsTheItemsReadAndWritesOneLine) {
  // The count is 3, but only the items 7 and 8 follow. Load keeps both and names the missing item.
  // LoadWhole throws on the same bytes instead.
  const QByteArray b = RawBytes({0, 0, 3, 0, 0, 0, 0, 0,  //
                                 0, 0, 7, 0, 0, 0,        //
                                 0, 0, 8, 0, 0, 0});
  error_output::Capture cap;
  TStreamReader r(b);
  auto l = TVemraList::Load(ClassRefOf<TTestItem>(), r);
  ASSERT_EQ(l->Count(), 2);
  EXPECT_EQ(l->ItemAs<TTestItem>(1)->Value, 8);
  EXPECT_FALSE(l->inicializovan());
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Class: TVemrAList, constructor: Load; Error: Stream ends before item 3 of 3");
  TStreamReader whole(b);
  EXPECT_THROW(TVemraList::LoadWhole(ClassRefOf<TTestItem>(), whole), EStreamError);
}

TEST(PersistentList, RemoveThenDeletePacksHoles) {
  TVemraList l;
  for (int i = 0; i < 5; ++i) l.Add(Item(i));
  // RemoveItem leaves a null slot and keeps the count at 5. DeleteItem(0) then removes value 0 and
  // also packs the hole, leaving 1, 3, 4.
  l.RemoveItem(2);
  EXPECT_EQ(l.Count(), 5);
  EXPECT_EQ(l.Item(2), nullptr);
  l.DeleteItem(0);
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l.ItemAs<TTestItem>(0)->Value, 1);
  EXPECT_EQ(l.ItemAs<TTestItem>(2)->Value, 4);
  TTestItem outsider;
  // Removing an object that is not in the list changes nothing.
  l.RemoveItem(&outsider);
  EXPECT_EQ(l.Count(), 3);
}

TEST(PersistentList, CollectionFileMissingEmptyAndRoundTrip) {
  QTemporaryDir dir;
  const QString fn = dir.filePath("list.vmr");
  error_output::Capture cap;
  // Loading a missing file returns an empty list and creates the file. Loading that empty file
  // again writes no error line either.
  auto l = TVemraList::NacteniKolekce(fn, ClassRefOf<TTestItem>());
  EXPECT_EQ(l->Count(), 0);
  EXPECT_TRUE(QFile::exists(fn));
  l = TVemraList::NacteniKolekce(fn, ClassRefOf<TTestItem>());
  EXPECT_EQ(l->Count(), 0);
  EXPECT_EQ(cap.count(), 0);
  for (int i = 0; i < 3; ++i) l->Add(Item(i * 10));
  l->UlozeniKolekce(fn);
  auto back = TVemraList::NacteniKolekce(fn, ClassRefOf<TTestItem>());
  ASSERT_EQ(back->Count(), 3);
  EXPECT_EQ(back->ItemAs<TTestItem>(2)->Value, 20);
}

// A collection saved where no file is yet goes through the same lock as a save over one: two
// processes saving new collections under the same names at once each either save or are told
// the file is in use, and every name ends as one whole collection with nothing left beside it.
TEST(PersistentList, SavingNewCollectionsFromTwoProcessesAtOnce) {
  QTemporaryDir dir;
  TVemraList lists[2];
  // The second list holds -2 down to -101, never -1, so it loads cleanly. The two stored forms
  // differ in every item and in length.
  for (int i = 0; i < 400; ++i) lists[0].Add(Item(i));
  for (int i = 0; i < 100; ++i) lists[1].Add(Item(-2 - i));
  QByteArray bytes[2];
  for (int k = 0; k < 2; ++k) {
    TStreamWriter w;
    lists[k].Save(w);
    bytes[k] = w.bytes();
  }
  constexpr int kNames = 60;
  int go[2];
  // Each child blocks reading the pipe. Once the parent closes both ends, the read returns and
  // both children start at nearly the same moment.
  ASSERT_EQ(::pipe(go), 0);
  pid_t pids[2];
  for (int k = 0; k < 2; ++k) {
    pids[k] = ::fork();
    if (pids[k] == 0) {
      ::close(go[1]);
      char c;
      (void)!::read(go[0], &c, 1);
      bool ok = true;
      for (int n = 0; n < kNames; ++n) {
        try {
          lists[k].UlozeniKolekce(dir.filePath(QString("new%1.vmr").arg(n)));
        } catch (const EVemraError& e) {
          // The in-use refusal is the only error allowed. Any other error makes the child exit
          // with 1.
          ok = ok && std::string(e.what()).find("is in use by another program") != std::string::npos;
        }
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed other than by the lock";
  }
  const QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  // Exactly kNames files, hidden ones included, means nothing was left beside the collections.
  EXPECT_EQ(names.size(), kNames) << names.join(' ').toStdString();
  for (const QString& name : names) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    EXPECT_TRUE(now == bytes[0] || now == bytes[1]) << name.toStdString() << " holds " << now.size() << " bytes";
  }
}

TEST(PersistentList, ANewCollectionFileGetsTheRightsOfNewFiles) {
  QTemporaryDir dir;
  TVemraList l;
  l.Add(Item(5));
  const QString fn = dir.filePath("fresh.vmr");
  l.UlozeniKolekce(fn);
  // umask returns the previous mask, and setting it straight back reads the current mask without
  // changing it. Under mask 022, for example, 0666 & ~mask gives 0644.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(fn).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
  EXPECT_EQ(QFile(fn).size(), 8 + 6);
  // A folder that does not exist: refused, and nothing is created.
  EXPECT_THROW(l.UlozeniKolekce(dir.filePath("none/fresh.vmr")), EVemraError);
  // AllEntries also lists folders, so this shows the missing folder "none" was not created either.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"fresh.vmr"});
}

}  // namespace
