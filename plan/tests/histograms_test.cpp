// Dose-volume histograms: the record, Dx and HI, and the collection's look-ups by ID.
// CTest label: histograms
#include "core/tests/record_test_support.h"
#include "ct/tests/plan_records_support.h"
#include "plan/histograms.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using record_test::Bytes;
using record_test::LoadBytes;
using record_test::SaveBytes;

// Every field gets a small distinct value so the saved bytes can be written out by hand. ObjType 5
// becomes the leading u16. Voxels is set but is never saved, and Copy keeps it.
THistogram PopulatedHistogram() {
  THistogram h("PTV", 12.5);
  h.ObjType = 5;
  h.Integralni = {3, 2, 1};
  h.Diferencialni = {1, 1, 1};
  h.Dmin = 1;
  h.Dmax = 3;
  h.Dstr = 2;
  h.Nstr = 3;
  h.Voxels = {4, 5, 6};
  return h;
}

// A cumulative histogram of 101 entries: `whole` up to entry `last`, then the given entries,
// then 0.
THistogram Cumulative(double dmax, double whole, int last, std::vector<double> then) {
  THistogram h("x", 0);
  h.Dmax = dmax;
  // Entry i stands for i per cent of Dmax, as the Dx cases show. last + 1 + then.size() must not
  // pass 101, or the second loop writes beyond the array.
  h.Integralni.assign(101, 0.0);
  for (int i = 0; i <= last; ++i) h.Integralni[size_t(i)] = whole;
  for (size_t k = 0; k < then.size(); ++k) h.Integralni[size_t(last + 1) + k] = then[k];
  return h;
}

// Keeps the collection's order, so the look-up tests can see which item a call touched.
std::vector<QString> Ids(const TKolekceHistogramu& k) {
  std::vector<QString> out;
  for (int32_t i = 0; i < k.Count(); ++i) out.push_back(k.Histogram(i)->IDStr());
  return out;
}

TEST(Histograms, EmptyHistogramsByHand) {
  const THistogram h("PTV", 12.5);
  EXPECT_FALSE(h.Spocten());
  // The layout is u16 ObjType, the ID, the Integralni count and values, the Diferencialni count
  // and values, then Dmin, Dmax, Dstr, ObjemStr as f64, Nstr as i32, and an i32 end marker.
  const Bytes expected = Bytes().u16(0).str("PTV").i32(0).i32(0).f64(0).f64(0).f64(0).f64(12.5).i32(0).i32(0);
  ASSERT_EQ(SaveBytes(h), expected.bytes());
  auto l = LoadBytes<THistogram>(expected);
  EXPECT_EQ(l->IDStr(), "PTV");
  EXPECT_EQ(l->ObjemStr_p(), 12.5);
  EXPECT_TRUE(l->Integralni.empty());
  EXPECT_TRUE(l->Diferencialni.empty());
  EXPECT_FALSE(l->Spocten());
}

TEST(Histograms, PopulatedHistogramByHandAndRoundTrip) {
  const Bytes expected = Bytes()
                             .u16(5)
                             .str("PTV")
                             .i32(3).f64(3).f64(2).f64(1)
                             .i32(3).f64(1).f64(1).f64(1)
                             .f64(1).f64(3).f64(2).f64(12.5)
                             .i32(3)
                             .i32(0);
  ASSERT_EQ(SaveBytes(PopulatedHistogram()), expected.bytes());
  auto l = LoadBytes<THistogram>(expected);
  EXPECT_TRUE(l->Spocten());
  EXPECT_TRUE(l->Voxels.empty());  // never stored
  EXPECT_EQ(l->Nstr, 3);
  EXPECT_EQ(l->Dstr, 2);
  EXPECT_EQ(SaveBytes(*l), expected.bytes());
  // Any end marker is read and ignored; a count below 1 reads as empty.
  const Bytes odd = Bytes().u16(0).str("").i32(-4).i32(0).f64(0).f64(0).f64(0).f64(0).i32(0).i32(77);
  auto o = LoadBytes<THistogram>(odd);
  EXPECT_TRUE(o->Integralni.empty());
}

// Spocten holds only while both arrays are non-empty, whichever one was filled first.
TEST(Histograms, SpoctenNeedsBothHistograms) {
  THistogram h("x", 0);
  h.Integralni = {1};
  EXPECT_FALSE(h.Spocten());
  h.Diferencialni = {1};
  EXPECT_TRUE(h.Spocten());
  h.Integralni.clear();
  EXPECT_FALSE(h.Spocten());
}

TEST(Histograms, CopyHasEverythingAndItsOwnArrays) {
  const THistogram h = PopulatedHistogram();
  auto c = h.Copy();
  // Copy does not carry ObjType: the 5 set by PopulatedHistogram comes back as 0.
  EXPECT_EQ(c->ObjType, 0);
  EXPECT_EQ(c->IDStr(), "PTV");
  EXPECT_EQ(c->ObjemStr, 12.5);
  EXPECT_EQ(c->Integralni, h.Integralni);
  EXPECT_EQ(c->Diferencialni, h.Diferencialni);
  EXPECT_EQ(c->Voxels, h.Voxels);
  EXPECT_EQ(c->Dmin, 1);
  EXPECT_EQ(c->Dmax, 3);
  EXPECT_EQ(c->Dstr, 2);
  EXPECT_EQ(c->Nstr, 3);
}

TEST(Histograms, Dx) {
  // Entries 0..40 hold 100, entry 41 holds 60 and entry 42 holds 40. Dx(0.5) looks for 50, which
  // lies half-way from 60 to 40, so the result is 41.5 % of 60. Dx(0.6) hits 60 exactly at entry
  // 41.
  const THistogram bracket = Cumulative(60, 100, 40, {60, 40});
  // Entries 0 and 1 hold the whole of 100. Dx(1.0) returns entry 1, the last entry still at the
  // whole, giving 0.01 * 60.
  const THistogram firstFull = Cumulative(60, 100, 1, {90});
  const THistogram flat = Cumulative(60, 100, 100, {});
  const THistogram none("x", 0);
  struct Case {
    const char* what;
    // A reference is enough, because the four histograms above outlive the cases.
    const THistogram& h;
    double vx;
    double expected;
  };
  const Case cases[] = {
      {"between entries 41 and 42", bracket, 0.5, 0.415 * 60},
      {"exactly at entry 41", bracket, 0.6, 0.41 * 60},
      {"entry 0 does not bracket the whole", firstFull, 1.0, 0.01 * 60},
      {"beyond the whole", firstFull, 1.5, -1},
      {"all entries equal", flat, 0.5, -1},
      {"all entries equal, the whole", flat, 1.0, -1},
      {"empty", none, 0.5, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.h.Dx(c.vx), c.expected, 1e-9);
  }
}

TEST(Histograms, HI) {
  // 100 voxels falling linearly from entry 0 to entry 100: Dx(v) = (1 - v) Dmax.
  THistogram h("x", 0);
  h.Dmax = 50;
  // Entry i holds 100 - i, so Dx(v) falls on entry 100 v and gives (1 - v) * 50.
  for (int i = 0; i <= 100; ++i) h.Integralni.push_back(100 - i);
  EXPECT_NEAR(h.Dx(0.5), 25, 1e-9);
  // 0.98 * 50 is Dx(0.02) and 0.02 * 50 is Dx(0.98), so the expected (49 - 1) / 25 = 1.92.
  EXPECT_NEAR(h.HI(), (0.98 * 50 - 0.02 * 50) / 25, 1e-9);
  // -1 values pass through the formula unchecked.
  EXPECT_EQ(THistogram("x", 0).HI(), 0.0);
  EXPECT_EQ(Cumulative(60, 100, 100, {}).HI(), 0.0);
}

TEST(Histograms, CollectionLookUpsActOnTheFirstMatchOnly) {
  TKolekceHistogramu k;
  k.Add(std::make_unique<THistogram>("Rectum", 1));
  k.Add(std::make_unique<THistogram>("rectum", 2));
  k.Add(std::make_unique<THistogram>("PTV", 3));
  // The match ignores case, and the first of the two rectum entries is the one with ObjemStr 1.
  EXPECT_EQ(k.GetHistogram("RECTUM")->ObjemStr, 1);
  EXPECT_EQ(k.GetHistogram("bladder"), nullptr);

  // Only the first match is renamed, and a name that is not found changes nothing.
  k.RenameIDStr("RECTUM", "Rectum wall");
  EXPECT_EQ(Ids(k), (std::vector<QString>{"Rectum wall", "rectum", "PTV"}));
  k.RenameIDStr("missing", "x");
  EXPECT_EQ(Ids(k), (std::vector<QString>{"Rectum wall", "rectum", "PTV"}));

  // The name goes back to "Rectum" so that two case-variant matches exist again for the delete.
  k.Histogram(0)->setIDStr("Rectum");
  k.DelHistogram("RECTUM");
  EXPECT_EQ(Ids(k), (std::vector<QString>{"rectum", "PTV"}));
  EXPECT_EQ(k.Histogram(0)->ObjemStr, 2);
  k.DelHistogram("missing");
  EXPECT_EQ(k.Count(), 2);
  // A name that is the histogram's own.
  k.DelHistogram(k.Histogram(1)->IDStr());
  EXPECT_EQ(Ids(k), (std::vector<QString>{"rectum"}));
}

TEST(Histograms, CollectionCopyAndList) {
  TKolekceHistogramu k;
  k.CollNum1 = 3;
  k.Add(std::make_unique<THistogram>(PopulatedHistogram()));
  k.Add(std::make_unique<THistogram>("Rectum", 1));
  auto c = k.Copy();
  ASSERT_EQ(c->Count(), 2);
  // Copy makes new histograms rather than sharing pointers, and it keeps their Voxels.
  EXPECT_NE(c->Histogram(0), k.Histogram(0));
  EXPECT_EQ(c->Histogram(0)->Voxels, k.Histogram(0)->Voxels);

  TStreamWriter w;
  k.Save(w);
  const QByteArray saved = w.bytes();
  // The list header for two items and CollNum1 3 comes first, then the first histogram exactly as
  // it is saved on its own.
  EXPECT_TRUE(saved.startsWith(Bytes().list(2, 3).raw(SaveBytes(PopulatedHistogram())).bytes()));
  auto l = LoadBytes<TKolekceHistogramu>(saved);
  ASSERT_EQ(l->Count(), 2);
  EXPECT_EQ(l->Histogram(1)->IDStr(), "Rectum");
}

TEST(Histograms, CutRecordsAndHugeCounts) {
  plan_records_test::ExpectCutItemsReportedOnceByTheList<THistogram>(SaveBytes(PopulatedHistogram()));
  // An Integralni count far larger than the data that follows it.
  plan_records_test::ExpectHugeCountRefused<THistogram>(Bytes().u16(0).str("").i32(0x7FFFFFFF).f64(1));
  // A Diferencialni count of 5000 followed by a single value.
  plan_records_test::ExpectHugeCountRefused<THistogram>(Bytes().u16(0).str("").i32(0).i32(5000).f64(1));
  // A huge value where the ID starts.
  plan_records_test::ExpectHugeCountRefused<THistogram>(Bytes().u16(0).i32(0x10000000).u16(65));
  TKolekceHistogramu k;
  k.Add(std::make_unique<THistogram>(PopulatedHistogram()));
  TStreamWriter w;
  k.Save(w);
  // Every truncation of the saved collection either loads or throws a stream error.
  record_test::ExpectEveryCutLoadsOrThrowsStreamError<TKolekceHistogramu>(w.bytes());
}

}  // namespace
