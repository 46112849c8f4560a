// CTest label: records

#include "core/dose_points.h"
#include "core/error_output.h"
#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

namespace {

using record_test::ExpectEveryCutLoadsOrThrowsStreamError;
using record_test::Hex;
using record_test::LoadBytes;
using record_test::SaveBytes;

// Point: ObjType 2, name "P1", position (1, -10, 2.5).
const QByteArray kPoint = Hex(
    "02 00  02 00 00 00 50 00 31 00"
    "00 00 00 00 00 00 F0 3F  00 00 00 00 00 00 24 C0  00 00 00 00 00 00 04 40");
// Point: ObjType 0, name "Ref", position (0, 0, 0).
const QByteArray kRefPoint = Hex(
    "00 00  03 00 00 00 52 00 65 00 66 00"
    "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00");

// The collection must consume every byte it is given; a leftover byte fails the position check.
std::unique_ptr<TKolekceDavkovychBodu> LoadCollection(const QByteArray& bytes) {
  TStreamReader r(bytes);
  auto c = TKolekceDavkovychBodu::Load(ClassRefOf<TDavkovyBod>(), r);
  EXPECT_EQ(r.position(), size_t(bytes.size()));
  return c;
}

TEST(DosePoints, GoldenPointLoadsAndSavesBack) {
  auto p = LoadBytes<TDavkovyBod>(kPoint);
  // A loaded point is marked initialised, while a new one is not and sits at InfinitePoint3DR.
  EXPECT_TRUE(p->inicializovan);
  EXPECT_EQ(p->ObjType, 2);
  EXPECT_EQ(p->Nazev, "P1");
  EXPECT_EQ(p->P, (T3DPointR{1, -10, 2.5}));
  EXPECT_EQ(SaveBytes(*p), kPoint);

  TDavkovyBod fresh;
  EXPECT_FALSE(fresh.inicializovan);
  EXPECT_EQ(fresh.P, InfinitePoint3DR);
  // Copy keeps the initialised mark but not ObjType, so only the bytes after the 2-byte type
  // match.
  auto c = p->Copy();
  EXPECT_TRUE(c->inicializovan);
  EXPECT_EQ(c->ObjType, 0);
  EXPECT_EQ(SaveBytes(*c).mid(2), kPoint.mid(2));
}

TEST(DosePoints, GoldenCollections) {
  // Without an ICRU point: 0, then the list header (collection numbers 5, 0, 0; two points).
  const QByteArray without = Hex("00 00 00 00  05 00 02 00 00 00 00 00") + kPoint + kRefPoint;
  auto c = LoadCollection(without);
  EXPECT_TRUE(c->inicializovan());
  // After a load, ItemIndex is -1; a new collection starts at 0.
  EXPECT_EQ(c->ItemIndex, -1);
  EXPECT_EQ(c->ICRUPoint_p(), nullptr);
  EXPECT_EQ(c->CollNum1, 5);
  ASSERT_EQ(c->Count(), 2);
  EXPECT_EQ(c->ZiskejDavkovyBod(1)->Nazev, "Ref");
  // The saved bytes match: the flag, the list header and the points in order.
  EXPECT_EQ(SaveBytes(*c), without);

  // With one: 1, its record, then an empty list.
  const QByteArray with = Hex("01 00 00 00") + kRefPoint + Hex("00 00 00 00 00 00 00 00");
  c = LoadCollection(with);
  ASSERT_NE(c->ICRUPoint_p(), nullptr);
  EXPECT_EQ(c->ICRUPoint_p()->Nazev, "Ref");
  EXPECT_EQ(c->Count(), 0);
  EXPECT_EQ(SaveBytes(*c), with);

  // Any flag of 1 or more means present; it is written back as 1.
  QByteArray seven = with;
  seven[0] = 7;
  // A flag of 7 loads the ICRU point too, and saving writes the flag as 1.
  EXPECT_EQ(SaveBytes(*LoadCollection(seven)), with);
  // Below 1 means absent.
  const QByteArray negative = Hex("FF FF FF FF  00 00 00 00 00 00 00 00");
  EXPECT_EQ(LoadCollection(negative)->ICRUPoint_p(), nullptr);

  TKolekceDavkovychBodu fresh;
  EXPECT_EQ(fresh.ItemIndex, 0);
  EXPECT_FALSE(fresh.inicializovan());
  EXPECT_EQ(SaveBytes(fresh), Hex("00 00 00 00  00 00 00 00 00 00 00 00"));
}

TEST(DosePoints, DamagedListPartKeepsThePointsBefore) {
  // The list announces three points, but the third is cut after 20 bytes.
  const QByteArray bytes = Hex("01 00 00 00") + kRefPoint + Hex("00 00 03 00 00 00 00 00") + kPoint + kPoint +
                           kPoint.left(20);
  error_output::Capture cap;
  TStreamReader damaged(bytes);
  auto c = TKolekceDavkovychBodu::Load(ClassRefOf<TDavkovyBod>(), damaged);
  // The two whole points are kept, the collection is marked not initialised, and one error line is
  // written instead of throwing.
  EXPECT_EQ(c->Count(), 2);
  EXPECT_FALSE(c->inicializovan());
  ASSERT_NE(c->ICRUPoint_p(), nullptr);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_TRUE(cap.line(0).starts_with("Class: TVemrAList, constructor: Load; Error: ")) << cap.line(0);

  // A damaged ICRU point is not part of the list: it reaches the caller.
  const QByteArray badIcru = Hex("01 00 00 00") + kRefPoint.left(9);
  TStreamReader r(badIcru);
  EXPECT_THROW(TKolekceDavkovychBodu::Load(ClassRefOf<TDavkovyBod>(), r), EStreamError);
  // No line is written for this failure; the exception alone reports it.
  EXPECT_EQ(cap.count(), 1);
}

TEST(DosePoints, NamesMatchWithoutRegardToCase) {
  TKolekceDavkovychBodu c;
  c.AddDosePoint({1, 1, 1}, "REF");
  c.AddDosePoint({2, 2, 2}, "Ref");  // moves REF, adds nothing
  ASSERT_EQ(c.Count(), 1);
  EXPECT_EQ(c.ZiskejDavkovyBod(0)->Nazev, "REF");
  EXPECT_EQ(c.ZiskejDavkovyBod(0)->P, (T3DPointR{2, 2, 2}));
  EXPECT_EQ(c.GetDosePoint("ref"), c.ZiskejDavkovyBod(0));

  c.AddDosePoint({3, 3, 3}, QString::fromUtf16(u"Bod \u010C"));
  // The comparison ignores case beyond ASCII as well, so the accented lower-case name moves the
  // existing point.
  c.AddDosePoint({4, 4, 4}, QString::fromUtf16(u"bod \u010D"));  // accented capital matches
  ASSERT_EQ(c.Count(), 2);
  EXPECT_EQ(c.ZiskejDavkovyBod(1)->P, (T3DPointR{4, 4, 4}));

  // A null name and an empty name are both ignored by every call: nothing is added, moved, deleted
  // or found.
  for (const QString& empty : {QString(), QString("")}) {
    c.AddDosePoint({9, 9, 9}, empty);
    c.AddICRUPoint({9, 9, 9}, empty);
    c.DelDosePoint(empty);
    EXPECT_EQ(c.GetDosePoint(empty), nullptr);
  }
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(c.ICRUPoint_p(), nullptr);
  EXPECT_EQ(c.GetDosePoint("nothing"), nullptr);

  c.DelDosePoint("rEf");
  ASSERT_EQ(c.Count(), 1);
  EXPECT_EQ(c.ZiskejDavkovyBod(0)->Nazev, QString::fromUtf16(u"Bod \u010C"));
  c.DelDosePoint("absent");
  EXPECT_EQ(c.Count(), 1);
  // An index past the end or below 0 gives nullptr.
  EXPECT_EQ(c.ZiskejDavkovyBod(1), nullptr);
  EXPECT_EQ(c.ZiskejDavkovyBod(-1), nullptr);
}

TEST(DosePoints, IcruPointComesFirstAndStaysOutOfTheList) {
  TKolekceDavkovychBodu c;
  c.ChangeICRUPoint({1, 2, 3});  // nothing to change yet
  EXPECT_EQ(c.ICRUPoint_p(), nullptr);
  c.AddDosePoint({5, 5, 5}, "icru");
  // The list already holds "icru", but the ICRU point is created separately, not initialised, and
  // the count stays 1.
  c.AddICRUPoint({1, 1, 1}, "ICRU");
  ASSERT_NE(c.ICRUPoint_p(), nullptr);
  EXPECT_FALSE(c.ICRUPoint_p()->inicializovan);
  EXPECT_EQ(c.Count(), 1);
  // Name lookup checks the ICRU point before the list.
  EXPECT_EQ(c.GetDosePoint("Icru"), c.ICRUPoint_p());
  c.ChangeICRUPoint({7, 7, 7});
  EXPECT_EQ(c.ICRUPoint_p()->P, (T3DPointR{7, 7, 7}));
  c.AddICRUPoint({8, 8, 8}, "Norm");  // the same point gets the new name and position
  EXPECT_EQ(c.ICRUPoint_p()->Nazev, "Norm");
  // After the rename, "ICRU" no longer names the ICRU point and finds the list point instead.
  EXPECT_EQ(c.GetDosePoint("ICRU"), c.ZiskejDavkovyBod(0));
}

TEST(DosePoints, NameDeDuplication) {
  struct Case { std::vector<QString> names; QString asked, result; } cases[] = {
      {{"P1", "P1_a"}, "P1", "P1_a_a"},
      {{"P1_a", "P1"}, "P1", "P1_a_a"},  // the scan starts again from the first point
      {{"p1"}, "P1", "P1"},              // exact comparison
      {{}, "P1", "P1"},
      {{"X", "P1"}, "Q", "Q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked.toStdString() + " -> " + c.result.toStdString());
    TKolekceDavkovychBodu col;
    for (const auto& n : c.names) {
      auto p = std::make_unique<TDavkovyBod>();
      p->Nazev = n;
      col.Add(std::move(p));
    }
    col.AddICRUPoint({0, 0, 0}, c.result + "_ICRU");
    EXPECT_EQ(col.KontrolaNazvuDBodu(c.asked), c.result);
  }
  TKolekceDavkovychBodu col;
  col.AddICRUPoint({0, 0, 0}, "P1");  // the ICRU point is not considered
  EXPECT_EQ(col.KontrolaNazvuDBodu("P1"), "P1");
}

TEST(DosePoints, CollectionCopy) {
  const QByteArray bytes = Hex("01 00 00 00") + kPoint + Hex("09 00 02 00 03 00 04 00") + kPoint + kRefPoint;
  auto c = LoadCollection(bytes);
  auto copy = c->Copy();
  EXPECT_EQ(copy->CollNum1, 0);
  EXPECT_EQ(copy->CollNum2, 0);
  EXPECT_EQ(copy->CollNum3, 0);
  ASSERT_EQ(copy->Count(), 2);
  ASSERT_NE(copy->ICRUPoint_p(), nullptr);
  // The copy owns a new ICRU point rather than sharing the original.
  EXPECT_NE(copy->ICRUPoint_p(), c->ICRUPoint_p());
  EXPECT_EQ(copy->ICRUPoint_p()->ObjType, 0);  // points are copied without their ObjType
  EXPECT_EQ(copy->ICRUPoint_p()->P, (T3DPointR{1, -10, 2.5}));
  EXPECT_EQ(copy->ZiskejDavkovyBod(1)->Nazev, "Ref");
  // Changing a point of the source does not reach the copy.
  c->ZiskejDavkovyBod(1)->Nazev = "changed";
  EXPECT_EQ(copy->ZiskejDavkovyBod(1)->Nazev, "Ref");
}

TEST(DosePoints, SumPlanRecord) {
  TSouctovyPlan three(3);
  EXPECT_EQ(SaveBytes(three), Hex("00 00  03 00 00 00  03 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00"));

  // PSP 2 with three names "A", "BC", "D".
  const QByteArray stored = Hex(
      "04 00  02 00 00 00  03 00 00 00"
      "01 00 00 00 41 00  02 00 00 00 42 00 43 00  01 00 00 00 44 00  00 00 00 00");
  auto s = LoadBytes<TSouctovyPlan>(stored);
  EXPECT_EQ(s->ObjType, 4);
  EXPECT_EQ(s->PSP, 2);
  EXPECT_EQ(s->SeznamPlanu, (std::vector<QString>{"A", "BC", "D"}));
  // PSP and the stored names are independent fields: three names under PSP 2 round-trip unchanged.
  EXPECT_EQ(SaveBytes(*s), stored);  // PSP and the names are kept apart
  auto c = s->Copy();
  EXPECT_EQ(c->PSP, 2);
  // Copy builds exactly PSP names, dropping those past it.
  EXPECT_EQ(c->SeznamPlanu, (std::vector<QString>{"A", "BC"}));

  s->PSP = 4;  // more plans than names: the rest are empty
  EXPECT_EQ(s->Copy()->SeznamPlanu, (std::vector<QString>{"A", "BC", "D", ""}));

  // A name count below 1 reads as no names.
  auto none = LoadBytes<TSouctovyPlan>(Hex("00 00  01 00 00 00  FE FF FF FF  00 00 00 00"));
  EXPECT_EQ(none->PSP, 1);
  EXPECT_TRUE(none->SeznamPlanu.empty());

  // A negative plan count builds no names.
  EXPECT_TRUE(TSouctovyPlan(-2).SeznamPlanu.empty());
  // A stored PSP no study can hold is not copied into millions of names.
  auto huge = LoadBytes<TSouctovyPlan>(Hex("00 00  FF FF FF 7F  00 00 00 00  00 00 00 00"));
  EXPECT_THROW(huge->Copy(), EVemraError);
}

TEST(DosePoints, DamagedRecordsThrowStreamError) {
  // Every prefix of a point or of a sum plan must either load or throw EStreamError.
  ExpectEveryCutLoadsOrThrowsStreamError<TDavkovyBod>(kPoint);
  ExpectEveryCutLoadsOrThrowsStreamError<TSouctovyPlan>(
      Hex("00 00  02 00 00 00  02 00 00 00  01 00 00 00 41 00  01 00 00 00 42 00  00 00 00 00"));
  auto loadPoint = [](TStreamReader& r) { TDavkovyBod::Load(r); };
  auto loadSum = [](TStreamReader& r) { TSouctovyPlan::Load(r); };
  // Counts that promise more data than the bytes hold, or that exceed the allowed maximum, must
  // fail with EStreamError rather than try to read or reserve it.
  struct Case { const char* what; void (*load)(TStreamReader&); QByteArray bytes; } cases[] = {
      {"name count beyond the bytes", loadPoint, Hex("00 00  FF 00 00 00 41 00")},
      {"name count above the maximum", loadPoint, Hex("00 00  FF FF FF 7F")},
      {"plan names beyond the bytes", loadSum, Hex("00 00  01 00 00 00  00 00 00 10  00 00 00 00")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStreamReader r(c.bytes);
    EXPECT_THROW(c.load(r), EStreamError);
  }
}

}  // namespace
