// CTest label: dosimetric-data

#include "beammodel/measured_data.h"

#include "beammodel/tests/dosimetric_test_support.h"
#include "core/error_output.h"

#include <gtest/gtest.h>

using namespace dosimetric_test;

namespace {

// Builds a depth-dose record from a field size, a wedge code and an optional curve; an empty curve
// is enough for the tests that only look at ordering or at keys.
std::unique_ptr<THD> DepthDose(double size, const QString& wedge, TFunkceR curve = {}) {
  auto c = std::make_unique<THD>();
  c->VelikostPole = size;
  c->KodKlinu = wedge;
  c->KrivkaHD = std::move(curve);
  return c;
}

// Goes through the four-argument constructor that sets the lookup keys (wedge code, axis, size,
// depth), then moves the curve in. Without the curve argument the profile has no points, which the
// key-only tests rely on.
std::unique_ptr<TProfilPole> Profile(const QString& wedge, TOsa axis, TPointR size, int32_t depth, TFunkceR curve = {}) {
  auto p = std::make_unique<TProfilPole>(wedge, axis, size, depth);
  p->Krivka = std::move(curve);
  return p;
}

// Keeps the list order, so a comparison with an expected vector checks both the sorting and which
// curves a filter let through.
std::vector<double> Sizes(const std::vector<THD*>& curves) {
  std::vector<double> out;
  for (const THD* c : curves) out.push_back(c->VelikostPole);
  return out;
}

// --- Stored records ------------------------------------------------------------------------

TEST(MeasuredDataRecords, DepthDoseCurveRoundTrips) {
  // Layout: a u16 object type (3 here, and it must come back as 3), the wedge code, the field size
  // as f64, then the curve. Saving the loaded record has to give back exactly the same bytes.
  const QByteArray golden = Bytes().u16(3).str("W60").f64(100.0).curve({{0, 0.5}, {15, 1.0}, {100, 0.67}});
  auto hd = LoadBytes<THD>(golden);
  EXPECT_EQ(hd->ObjType, 3);
  EXPECT_EQ(hd->KodKlinu, "W60");
  EXPECT_EQ(hd->VelikostPole, 100.0);
  EXPECT_EQ(hd->KrivkaHD, Curve({{0, 0.5}, {15, 1.0}, {100, 0.67}}));
  EXPECT_EQ(SaveBytes(*hd), golden);
  ExpectEveryCutThrows<THD>(golden);
}

TEST(MeasuredDataRecords, WedgeFactorTableRoundTrips) {
  // Unlike the depth-dose record, this one has no field size between the wedge code and the curve.
  const QByteArray golden = Bytes().u16(0).str("W30").curve({{50, 0.51}, {200, 0.53}});
  auto k = LoadBytes<TKlFaktory>(golden);
  EXPECT_EQ(k->KodKlinu, "W30");
  EXPECT_EQ(k->Faktory, Curve({{50, 0.51}, {200, 0.53}}));
  EXPECT_EQ(SaveBytes(*k), golden);
  ExpectEveryCutThrows<TKlFaktory>(golden);
}

TEST(MeasuredDataRecords, FieldProfileRoundTrips) {
  // The u8 axis 2 loads as Uhlopricka. The field size is two f64 values and the depth is an i32.
  const QByteArray golden =
      Bytes().u16(0).str("None").u8(2).f64(100).f64(200).i32(50).curve({{-60, 0.05}, {0, 1}, {60, 0.05}});
  auto p = LoadBytes<TProfilPole>(golden);
  EXPECT_EQ(p->KodKlinu, "None");
  EXPECT_EQ(p->Osa, Uhlopricka);
  EXPECT_EQ(p->RozmeryPole, (TPointR{100, 200}));
  EXPECT_EQ(p->Hloubka, 50);
  EXPECT_EQ(p->Krivka.size(), 3u);
  EXPECT_EQ(SaveBytes(*p), golden);
  ExpectEveryCutThrows<TProfilPole>(golden);
}

TEST(MeasuredDataRecords, AsymmetricProfileRoundTrips) {
  // This record has no wedge code. The u8 1 loads as OsaY, and the four f64 values land in X1, X2,
  // Y1 and Y2 in that order.
  const QByteArray golden = Bytes().u16(0).u8(1).f64(-50).f64(100).f64(70).f64(-20).i32(100).curve({{-30, 0.1}, {90, 0.2}});
  auto p = LoadBytes<TDPrfAsymPole>(golden);
  EXPECT_EQ(p->Osa, OsaY);
  EXPECT_EQ(p->RP.X1, -50);
  EXPECT_EQ(p->RP.X2, 100);
  EXPECT_EQ(p->RP.Y1, 70);
  EXPECT_EQ(p->RP.Y2, -20);
  EXPECT_EQ(p->Hloubka, 100);
  EXPECT_EQ(SaveBytes(*p), golden);
  ExpectEveryCutThrows<TDPrfAsymPole>(golden);
}

// Field size as two f64, then h, SFD and SBD as i32, then the curve, and last a four-byte i32
// marker that is 0 here.
TEST(MeasuredDataRecords, BlockAndMlcProfileEndsWithMarker) {
  const QByteArray golden =
      Bytes().u16(0).f64(100).f64(150).i32(100).i32(900).i32(650).curve({{-10, 0.02}, {10, 1}}).i32(0);
  auto p = LoadBytes<TProfil_B_MLC>(golden);
  EXPECT_EQ(p->VelikostPole, (TPointR{100, 150}));
  EXPECT_EQ(p->h, 100);
  EXPECT_EQ(p->SFD, 900);
  EXPECT_EQ(p->SBD, 650);
  EXPECT_EQ(p->Profil, Curve({{-10, 0.02}, {10, 1}}));
  EXPECT_EQ(SaveBytes(*p), golden);
  // A marker above 0 announces nothing this program knows: it is read and ignored.
  QByteArray later = golden;
  // Changes the first byte of the trailing four-byte marker so that it is no longer 0. The profile
  // must still load with both of its points.
  later[later.size() - 4] = 1;
  EXPECT_EQ(LoadBytes<TProfil_B_MLC>(later)->Profil.size(), 2u);
  ExpectEveryCutThrows<TProfil_B_MLC>(golden, 4);
}

TEST(MeasuredDataRecords, ListsCarryTheirOwnFieldAfterTheItems) {
  // list(2, 7) gives the item count and the value that loads as CollNum1. The i32 1000 after the
  // two items is the list's own SSD field.
  const QByteArray golden = Bytes()
                                .list(2, 7)
                                .u16(0).str("None").f64(50).curve({{15, 1}})
                                .u16(0).str("W60").f64(100).curve({})
                                .i32(1000);
  auto list = LoadBytes<TKolekceKrvHD>(golden);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->CollNum1, 7);
  EXPECT_EQ(list->SSD, 1000);
  EXPECT_EQ(list->ItemAs<THD>(1)->KodKlinu, "W60");
  EXPECT_EQ(SaveBytes(*list), golden);
  ExpectEveryCutThrows<TKolekceKrvHD>(golden);

  // The asymmetric-profile list ends with its SFD (900) after the single item.
  const QByteArray asym = Bytes().list(1).u16(0).u8(0).f64(-50).f64(50).f64(50).f64(-50).i32(100).curve({}).i32(900);
  auto a = LoadBytes<TKolekceDPrfAsymPoli>(asym);
  EXPECT_EQ(a->SFD, 900);
  EXPECT_EQ(SaveBytes(*a), asym);
  ExpectEveryCutThrows<TKolekceDPrfAsymPoli>(asym);

  // An empty profile list still carries its trailing SFD, and saving it gives back the same bytes.
  const QByteArray prf = Bytes().list(0).i32(900);
  EXPECT_EQ(SaveBytes(*LoadBytes<TKolekceProfiluPoli>(prf)), prf);
  // The wedge-factor list has no field of its own after its items: the bytes end with the last
  // curve.
  const QByteArray kf = Bytes().list(1).u16(0).str("W15").curve({{100, 0.8}});
  EXPECT_EQ(SaveBytes(*LoadBytes<TKolKlFakt>(kf)), kf);
}

// The second item's u16 type is followed by an i32 of 0x7FFFFFF0 where the wedge code's length
// belongs. Loading has to throw EStreamError instead of returning the first item on its own.
TEST(MeasuredDataRecords, DamagedItemFailsTheWholeList) {
  // The string count of the second curve's wedge code claims far more than remains.
  const QByteArray damaged =
      Bytes().list(2).u16(0).str("None").f64(50).curve({}).u16(0).i32(0x7FFFFFF0).f64(0).curve({}).i32(1000);
  TStreamReader r(damaged);
  EXPECT_THROW(TKolekceKrvHD::Load(r), EStreamError);
}

// Copy does not carry over ObjType (it comes back as 0), turns an empty wedge code into "None",
// and copies the curve. Writing to the original's curve afterwards leaves the copy at 1.
TEST(MeasuredDataRecords, CopiesAreDeepAndStartFromCreate) {
  THD loaded;
  loaded.ObjType = 5;
  loaded.KodKlinu = "";
  loaded.VelikostPole = 80;
  loaded.KrivkaHD = Curve({{0, 1}});
  auto c = loaded.Copy();
  EXPECT_EQ(c->KodKlinu, "None");  // an empty code becomes the open field
  EXPECT_EQ(c->ObjType, 0);
  EXPECT_EQ(c->VelikostPole, 80);
  loaded.KrivkaHD[0].f = 2;
  EXPECT_EQ(c->KrivkaHD[0].f, 1);

  // The copy keeps SFD but starts CollNum1 again at 0. Its item is a different object that has an
  // equal curve.
  TKolekceProfiluPoli prf;
  prf.SFD = 900;
  prf.CollNum1 = 4;
  prf.AddProfilPole(Profile("None", OsaX, {100, 100}, 50, Curve({{0, 1}})));
  auto pc = prf.Copy();
  EXPECT_EQ(pc->SFD, 900);
  EXPECT_EQ(pc->CollNum1, 0);
  ASSERT_EQ(pc->Count(), 1);
  EXPECT_NE(pc->ItemAs<TProfilPole>(0), prf.ItemAs<TProfilPole>(0));
  EXPECT_EQ(pc->ItemAs<TProfilPole>(0)->Krivka, Curve({{0, 1}}));
}

// --- Depth doses ---------------------------------------------------------------------------

TEST(MeasuredDataDepthDoses, AddReplacesOnlyExactSizeOfTheSameWedge) {
  // "W1" and "w1" at exactly 100 mm count as the same key, so the first curve is replaced and the
  // stored code becomes the new "w1". A size of 100.0001 or a different wedge adds a new item,
  // which brings the count to 3.
  TKolekceKrvHD list;
  list.Add_CurveHD(DepthDose(100, "W1", Curve({{0, 1}})));
  list.Add_CurveHD(DepthDose(100, "w1", Curve({{0, 2}})));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.ItemAs<THD>(0)->KodKlinu, "w1");
  list.Add_CurveHD(DepthDose(100.0001, "w1"));
  list.Add_CurveHD(DepthDose(100, "None"));
  EXPECT_EQ(list.Count(), 3);
}

TEST(MeasuredDataDepthDoses, LookUpBySizeAndWedge) {
  TKolekceKrvHD list;
  list.Add_CurveHD(DepthDose(100, "W60", Curve({{0, 6}})));
  list.Add_CurveHD(DepthDose(100, "None", Curve({{0, 7}})));
  // An empty code returns the W60 curve, the first one stored at 100 mm. Codes are matched without
  // case. An unknown wedge (W45) or a size of 101 returns null.
  struct Case { int32_t size; QString wedge; double expected; } cases[] = {
      {100, "", 6}, {100, "none", 7}, {100, "w60", 6}, {100, "W45", -1}, {101, "", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wedge.toStdString() + " " + std::to_string(c.size));
    auto hd = list.Get_CurveHD(c.size, c.wedge);
    if (c.expected < 0) {
      EXPECT_EQ(hd, nullptr);
    } else {
      ASSERT_NE(hd, nullptr);
      EXPECT_EQ(hd->KrivkaHD[0].f, c.expected);
      EXPECT_NE(hd.get(), list.ItemAs<THD>(0));  // a copy
    }
  }
}

// An empty list gives an empty result. Sizes 100.5 and 100.4 compare as equal (as also checked
// further down), so they stay in the order they were added. "none" and "NONE" match "None" without
// case, and deleting by wedge leaves only the W60 curve.
TEST(MeasuredDataDepthDoses, SortedByRoundedSize) {
  TKolekceKrvHD list;
  EXPECT_TRUE(list.Get_KolHD("").empty());
  list.Add_CurveHD(DepthDose(150, "None"));
  list.Add_CurveHD(DepthDose(50, "None"));
  list.Add_CurveHD(DepthDose(100.5, "None"));
  list.Add_CurveHD(DepthDose(100.4, "None"));
  list.Add_CurveHD(DepthDose(30, "W60"));
  EXPECT_EQ(Sizes(list.Get_KolHD("none")), (std::vector<double>{50, 100.5, 100.4, 150}));
  EXPECT_EQ(Sizes(list.Get_KolHD("")), (std::vector<double>{30, 50, 100.5, 100.4, 150}));
  EXPECT_EQ(Sizes(list.Get_KolHD("W45")), std::vector<double>{});
  list.Del_KolHD_Klinu("NONE");
  EXPECT_EQ(Sizes(list.Get_KolHD("")), std::vector<double>{30});
}

// An empty curve gives 0. When the maximum is a tie (1 at 12 and at 18), the first depth, 12, is
// returned. For the list, a single curve gives -1; with maxima at 14 (50 mm) and 16 (150 mm) the
// result is 15, and adding a 200 mm wedged curve with its maximum at 17 leaves it at 15.
TEST(MeasuredDataDepthDoses, DepthOfMaximum) {
  EXPECT_EQ(THD().Get_Dmax(), 0);
  EXPECT_EQ(DepthDose(100, "None", Curve({{5, 0.9}, {12, 1}, {18, 1}, {30, 0.9}}))->Get_Dmax(), 12);

  TKolekceKrvHD list;
  list.Add_CurveHD(DepthDose(150, "None", Curve({{0, 0.5}, {16, 1}, {50, 0.8}})));
  EXPECT_EQ(list.Get_Dmax(), -1);
  list.Add_CurveHD(DepthDose(50, "None", Curve({{0, 0.5}, {14, 1}, {50, 0.8}})));
  EXPECT_DOUBLE_EQ(list.Get_Dmax(), 15);
  list.Add_CurveHD(DepthDose(200, "W60", Curve({{0, 0.5}, {17, 1}})));  // wedged curves count too
  EXPECT_DOUBLE_EQ(list.Get_Dmax(), 15);
}

// The search starts at index 5, three points past the maximum at index 2, so the 0.4 at 30 mm is
// never read. Between 100 mm (0.6) and 150 mm (0.45), 0.5 lies 0.1 / 0.15 of the way across, which
// is 100 + 33.33 mm.
TEST(MeasuredDataDepthDoses, DepthOfHalfDose) {
  // Maximum at 15; the search starts at the third point beyond it (100 mm).
  auto hd = DepthDose(100, "None",
                      Curve({{0, 0.5}, {10, 0.9}, {15, 1}, {20, 0.98}, {30, 0.4}, {100, 0.6}, {150, 0.45}, {200, 0.35}}));
  EXPECT_NEAR(hd->Get_D50(), 100 + 50.0 / 1.5, 1e-9);
  // Fewer than two points for the search: no value.
  EXPECT_EQ(DepthDose(100, "None", Curve({{0, 0.5}, {15, 1}, {20, 0.9}, {30, 0.8}, {40, 0.7}}))->Get_D50(), -1);
  EXPECT_EQ(THD().Get_D50(), -1);
}

// --- Wedge factors -------------------------------------------------------------------------

TEST(MeasuredDataWedgeFactors, LookUpCopyLinkAndDelete) {
  // Add keeps both "W30" and "w30". A lookup without case returns the first one, with 0.5.
  TKolKlFakt list;
  for (auto [code, f] : {std::pair{"W30", 0.5}, {"w30", 0.6}, {"W60", 0.3}}) {
    auto k = std::make_unique<TKlFaktory>();
    k->KodKlinu = code;
    k->Faktory = Curve({{100, f}});
    list.Add(std::move(k));
  }
  EXPECT_EQ(list.GetKlFakt("w30"), Curve({{100, 0.5}}));
  EXPECT_TRUE(list.GetKlFakt("W45").empty());
  EXPECT_EQ(list.GetKlFaktLink("W45"), nullptr);
  // The link points into the stored curve itself: writing 0.31 through it changes what GetKlFakt
  // returns afterwards.
  TFunkceR* link = list.GetKlFaktLink("W60");
  ASSERT_NE(link, nullptr);
  (*link)[0].f = 0.31;
  EXPECT_EQ(list.GetKlFakt("W60"), Curve({{100, 0.31}}));
  // Only the first match is deleted, so "w30" with 0.6 stays and is what "W30" finds next.
  list.DelKlFakt("W30");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetKlFakt("W30"), Curve({{100, 0.6}}));
}

// --- Field profiles ------------------------------------------------------------------------

TEST(MeasuredDataProfiles, YProfileComesBackMirrored) {
  // A Y profile is stored as given, but is returned with x mirrored and the points in ascending
  // order: {20, 0.4} comes back as {-20, 0.4} first. The stored item stays unmirrored. The lookup
  // code "NONE" matches without case, and asking for the X axis finds nothing.
  TKolekceProfiluPoli list;
  list.AddProfilPole(Profile("None", OsaY, {100, 100}, 100, Curve({{-10, 0.5}, {0, 1}, {20, 0.4}})));
  auto p = list.GetProfilPole({100, 100}, "NONE", 100, OsaY);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Krivka, Curve({{-20, 0.4}, {0, 1}, {10, 0.5}}));
  EXPECT_EQ(list.ItemAs<TProfilPole>(0)->Krivka, Curve({{-10, 0.5}, {0, 1}, {20, 0.4}}));
  auto el = list.GetElProfilPole({100, 100}, 100);
  ASSERT_NE(el, nullptr);
  EXPECT_EQ(el->Krivka, Curve({{-20, 0.4}, {0, 1}, {10, 0.5}}));
  EXPECT_EQ(list.GetProfilPole({100, 100}, "None", 100, OsaX), nullptr);
}

// A lookup accepts a size 0.005 mm off but not one 0.02 mm off. Deleting needs the exact size and
// the code in the same case, so only the last call removes the profile.
TEST(MeasuredDataProfiles, LookUpToleratesSizesDeleteDoesNot) {
  TKolekceProfiluPoli list;
  list.AddProfilPole(Profile("None", OsaX, {100, 100}, 100, Curve({{0, 1}})));
  EXPECT_NE(list.GetProfilPole({100.005, 100}, "None", 100, OsaX), nullptr);
  EXPECT_EQ(list.GetProfilPole({100.02, 100}, "None", 100, OsaX), nullptr);
  EXPECT_NE(list.GetElProfilPole({100, 99.995}, 100), nullptr);
  EXPECT_FALSE(list.DelProfilPole("None", {100.005, 100}, 100, OsaX));
  EXPECT_FALSE(list.DelProfilPole("NONE", {100, 100}, 100, OsaX));  // the code compared with case
  EXPECT_TRUE(list.DelProfilPole("None", {100, 100}, 100, OsaX));
  EXPECT_EQ(list.Count(), 0);
}

// When adding, "W1" and "w1" are different keys, so both profiles stay. A lookup of "w1" ignores
// case and finds the first, W1. Adding "w1" again replaces item 1. DelProfilyKlinu("W1") ignores
// case and removes both.
TEST(MeasuredDataProfiles, AddKeepsCodesThatDifferInCase) {
  TKolekceProfiluPoli list;
  list.AddProfilPole(Profile("W1", OsaX, {100, 100}, 100, Curve({{0, 1}})));
  list.AddProfilPole(Profile("w1", OsaX, {100, 100}, 100, Curve({{0, 2}})));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetProfilPole({100, 100}, "w1", 100, OsaX)->Krivka, Curve({{0, 1}}));
  list.AddProfilPole(Profile("w1", OsaX, {100, 100}, 100, Curve({{0, 3}})));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.ItemAs<TProfilPole>(1)->Krivka, Curve({{0, 3}}));
  list.DelProfilyKlinu("W1");
  EXPECT_EQ(list.Count(), 0);
}

// Only open diagonal profiles count: the W60 diagonal and the 300 mm-deep X profile are passed
// over. A depth of 0 alone gives none. Of the two open diagonals at depth 100, the first one added
// (100 x 100, curve value 1) is returned.
TEST(MeasuredDataProfiles, DeepestOpenDiagonalProfile) {
  TKolekceProfiluPoli list;
  EXPECT_EQ(list.GetOPrfProSPD(), nullptr);
  list.AddProfilPole(Profile("None", Uhlopricka, {100, 100}, 0));
  EXPECT_EQ(list.GetOPrfProSPD(), nullptr);
  list.AddProfilPole(Profile("W60", Uhlopricka, {100, 100}, 200));
  list.AddProfilPole(Profile("None", OsaX, {100, 100}, 300));
  list.AddProfilPole(Profile("None", Uhlopricka, {100, 100}, 100, Curve({{0, 1}})));
  list.AddProfilPole(Profile("None", Uhlopricka, {200, 200}, 100, Curve({{0, 2}})));
  auto p = list.GetOPrfProSPD();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Hloubka, 100);
  EXPECT_EQ(p->Krivka, Curve({{0, 1}}));
}

// The X and Y profiles of 100 x 100 give one entry. Only depth 100 and the open field (matched
// without case) count.
TEST(MeasuredDataProfiles, FieldSizesFromLargestToSmallest) {
  TKolekceProfiluPoli list;
  list.AddProfilPole(Profile("None", OsaX, {100, 100}, 100));
  list.AddProfilPole(Profile("None", OsaX, {200, 200}, 100));
  list.AddProfilPole(Profile("None", OsaX, {50, 50}, 100));
  list.AddProfilPole(Profile("None", OsaY, {100, 100}, 100));
  list.AddProfilPole(Profile("None", Uhlopricka, {400, 400}, 100));  // diagonal: left out
  list.AddProfilPole(Profile("None", OsaX, {300, 300}, 50));         // other depth
  list.AddProfilPole(Profile("W60", OsaX, {300, 300}, 100));         // other wedge
  EXPECT_EQ(list.GetProfilesFieldSizes("none", 100), (ArrayOfRPoints{{200, 200}, {100, 100}, {50, 50}}));
  // Equal equivalent squares keep the order they were met in.
  list.AddProfilPole(Profile("None", OsaX, {300, 60}, 100));  // EC 100
  // 300 x 60 gives 2 * 18000 / 360 = 100, the same as a 100 mm square, so these three keep the
  // order in which they were added.
  list.AddProfilPole(Profile("None", OsaX, {60, 300}, 100));  // EC 100
  EXPECT_EQ(list.GetProfilesFieldSizes("None", 100),
            (ArrayOfRPoints{{200, 200}, {100, 100}, {300, 60}, {60, 300}, {50, 50}}));
}

// The depths come back in ascending order with the repeated 20 kept. The field size is 150 x 100,
// the size of the profile added first; an empty list gives 0 x 0.
TEST(MeasuredDataProfiles, DepthsAndFieldSizeOfElectronProfiles) {
  TKolekceProfiluPoli list;
  EXPECT_TRUE(list.GetDepthsOfElProfiles().empty());
  EXPECT_EQ(list.GetFieldSizeOfElProfiles(), (TPointR{0, 0}));
  list.AddProfilPole(Profile("None", OsaX, {150, 100}, 20));
  list.AddProfilPole(Profile("None", OsaX, {100, 100}, 10));
  list.AddProfilPole(Profile("None", OsaY, {100, 100}, 20));
  EXPECT_EQ(list.GetDepthsOfElProfiles(), (std::vector<double>{10, 20, 20}));
  EXPECT_EQ(list.GetFieldSizeOfElProfiles(), (TPointR{150, 100}));
}

// Add appends without any check, so two X profiles with equal jaws stand side by side.
// AddProfilPole removes both of them, which match in axis and exact jaws whatever their depth,
// keeps the Y profile and the one with Y2 of -20.5, and appends the new profile last.
TEST(MeasuredDataProfiles, AsymmetricAddReplacesSameAxisAndJaws) {
  TKolekceDPrfAsymPoli list;
  const TRozmeryPole jaws{-50, 100, 70, -20};
  // Two stored profiles of one axis and jaws at different depths (as an older import left them).
  list.Add(std::make_unique<TDPrfAsymPole>(OsaX, jaws, 50));
  list.Add(std::make_unique<TDPrfAsymPole>(OsaX, jaws, 100));
  list.Add(std::make_unique<TDPrfAsymPole>(OsaY, jaws, 100));
  list.Add(std::make_unique<TDPrfAsymPole>(OsaX, TRozmeryPole{-50, 100, 70, -20.5}, 100));
  auto fresh = std::make_unique<TDPrfAsymPole>(OsaX, jaws, 200);
  const TDPrfAsymPole* kept = fresh.get();
  list.AddProfilPole(std::move(fresh));
  const auto x = list.GetDPrfPoli(OsaX);
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[0]->RP.Y2, -20.5);
  EXPECT_EQ(x[1], kept);
  EXPECT_EQ(list.GetDPrfPoli(OsaY).size(), 1u);
  EXPECT_TRUE(list.GetDPrfPoli(Uhlopricka).empty());
}

// For a 100 mm square Ectv is 25 and for a 102 mm square it is 25.5; PorovnejProfilyMLC treats a
// difference of 0.5 as equal and otherwise returns the difference, 25 - 30 = -5 for 120 mm. GetEC
// for 100 x 300 is 2 * 30000 / 400 = 150, and a 0 x 0 field gives 0. Depth doses compare by size
// difference: 150 against 100 gives 50.
TEST(MeasuredDataProfiles, EquivalentSizesAndComparators) {
  TProfil_B_MLC mlc;
  mlc.VelikostPole = {100, 100};
  EXPECT_EQ(mlc.Ectv(), 25);
  EXPECT_EQ(TProfilPole("None", OsaX, {100, 300}, 0).GetEC(), 150);
  EXPECT_EQ(TProfilPole("None", OsaX, {0, 0}, 0).GetEC(), 0);
  TProfil_B_MLC other;
  other.VelikostPole = {102, 102};  // Ectv 25.5: within one half
  EXPECT_EQ(PorovnejProfilyMLC(mlc, other), 0);
  other.VelikostPole = {120, 120};
  EXPECT_EQ(PorovnejProfilyMLC(mlc, other), -5);
  EXPECT_EQ(PorovnejKrivkyHD(*DepthDose(100.5, ""), *DepthDose(100.4, "")), 0);
  EXPECT_EQ(PorovnejKrivkyHD(*DepthDose(150, ""), *DepthDose(100, "")), 50);
}

}  // namespace
