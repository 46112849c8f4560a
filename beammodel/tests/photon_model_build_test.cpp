// Building a photon model from a measured data set: the checks of the data set, the early steps
// and what a failure leaves behind.
// CTest label: photon-model
#include "beammodel/tests/beammodel_test_streams.h"
#include "beammodel/tests/commissioning_wedges.h"
#include "core/clock.h"
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "core/persistent.h"
#include "core/stream.h"
#include "geometry/tabulated_functions.h"
#include "machines/fluence_map.h"
#include "machines/leaf_positions.h"
#include "machines/machine_collection.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

using namespace commissioning_test;

namespace {

const std::string kBuildLine = "Class: TModelzareniX, function: VytvoreniModeluSvazku; Error: ";

struct Built {
  bool ok = false;
  std::vector<std::string> lines;
  bool dataStayed = false;  // the caller still holds the data set
};

Built Build(TModelzareniX& m, std::unique_ptr<TDozimetrickaData> dd) {
  error_output::Capture cap;
  std::unique_ptr<TVemraObject> obj = std::move(dd);
  Built b;
  b.ok = m.VytvoreniModeluSvazku(obj);
  b.dataStayed = obj != nullptr;
  for (int i = 0; i < cap.count(); ++i) b.lines.push_back(cap.line(i));
  return b;
}

// M0's measured data with a wedge-factor table per mounted wedge.
std::unique_ptr<TDozimetrickaData> DataFor(const M0& m) {
  auto dd = MakeMeasuredData();
  dd->KolPrf.SFD = kSsd;
  const TVemraList& wedges = m.unit().Kliny_Aplikatory_p();
  for (int i = 0; i < wedges.Count(); ++i) {
    AddWedgeFactorsAndDepthDose(*dd, wedges.ItemAs<TKlFiltr>(i)->Kod, false);
  }
  return dd;
}

}  // namespace

TEST(PhotonModelBuild, RejectedInputStaysWithTheCallerAndLeavesTheModelAlone) {
  struct Case {
    const char* name;
    std::function<void(TDozimetrickaData&)> spoil;
    std::string message;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"NaN in a profile",
       [&](TDozimetrickaData& d) {
         auto p = std::make_unique<TProfilPole>("None", OsaX, TPointR{100, 100}, kHref);
         p->Krivka = {{-10, 1}, {0, nan}, {10, 1}};
         d.KolPrf.AddProfilPole(std::move(p));
       },
       "The measured data: a profile holds a value that is not a number"},
      {"field size 1e9 mm",
       [](TDozimetrickaData& d) {
         auto p = std::make_unique<TProfilPole>("None", OsaX, TPointR{1e9, 100}, kHref);
         p->Krivka = {{-10, 1}, {0, 1}, {10, 1}};
         d.KolPrf.AddProfilPole(std::move(p));
       },
       "The measured data: a profile has a field size outside 0 .. 1000 mm"},
      {"depth -5 mm",
       [](TDozimetrickaData& d) {
         auto p = std::make_unique<TProfilPole>("None", OsaX, TPointR{100, 100}, -5);
         p->Krivka = {{-10, 1}, {0, 1}, {10, 1}};
         d.KolPrf.AddProfilPole(std::move(p));
       },
       "The measured data: a profile lies at a depth outside 0 .. 550 mm"},
      {"NaN in an output factor", [&](TDozimetrickaData& d) { d.OFT_X[2].f = nan; },
       "The measured data: the output-factor table holds a value that is not a number"},
      {"infinite depth dose", [](TDozimetrickaData& d) {
         d.KolHD.ItemAs<THD>(0)->KrivkaHD[3].f = std::numeric_limits<double>::infinity();
       },
       "The measured data: a depth dose holds a value that is not a number"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    M0 m = MakeM0();
    const int records = PhotonBuildAccess::Records(m.model()).Count();
    const TFunkceR ps = m.model().PS;
    auto dd = DataFor(m);
    k.spoil(*dd);
    const Built b = Build(m.model(), std::move(dd));
    EXPECT_FALSE(b.ok);
    EXPECT_TRUE(b.dataStayed);
    ASSERT_EQ(b.lines.size(), 1u);
    EXPECT_EQ(b.lines[0], kBuildLine + k.message);
    EXPECT_FALSE(m.model().LastBuildFailed());
    EXPECT_EQ(m.model().PS, ps);
    EXPECT_EQ(m.model().DozimData_P(), nullptr);
    EXPECT_EQ(PhotonBuildAccess::Records(m.model()).Count(), records);
  }
}

TEST(PhotonModelBuild, AnotherClassOrNoOwnerChangesNothing) {
  M0 m = MakeM0();
  const TFunkceR ps = m.model().PS;
  {
    error_output::Capture cap;
    std::unique_ptr<TVemraObject> other = std::make_unique<TKlFiltr>();
    EXPECT_FALSE(m.model().VytvoreniModeluSvazku(other));
    EXPECT_NE(other, nullptr);
    ASSERT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.line(0), kBuildLine + "Incompatible data (DD)");
  }
  TModelzareniX orphan;
  const Built b = Build(orphan, DataFor(m));
  EXPECT_FALSE(b.ok);
  EXPECT_TRUE(b.dataStayed);
  EXPECT_FALSE(orphan.LastBuildFailed());
  EXPECT_EQ(m.model().PS, ps);
  EXPECT_FALSE(m.model().LastBuildFailed());
}

TEST(PhotonModelBuild, EarlyStepsTakeTheFactorTablesByRadius) {
  // Each case ends at a known step; the model then holds what the steps before it built.
  struct Case {
    const char* name;
    int psValues, hsValues;
    std::vector<QString> unitWedges, tables;
    bool tarFails;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"5 peak-scatter values", 5, 8, {}, {}, false, "Too few values for the function \"Peak scatter\""},
      {"6 peak-scatter values pass", 6, 8, {"W1", "W2"}, {"W1"}, false,
       "Discrepancies in data. Number of declared wedges an number of wedge factors groups"},
      {"2 head-scatter values", 31, 2, {"W1", "W2"}, {"W1"}, false,
       "Discrepancies in data. Number of declared wedges an number of wedge factors groups"},
      {"a table of another code", 31, 8, {"W1"}, {"W9"}, false, "Missing wedge factors for wedge: W1"},
      {"a code differing in case only", 31, 8, {"w45"}, {"W45"}, true, "Error in calculation function TAR "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    M0 m = MakeM0();
    for (const QString& w : k.unitWedges) m.unit().Kliny_Aplikatory_p().Add(MakeWedge(w, Externi, WIN));
    auto dd = MakeMeasuredData();
    dd->PScT.resize(size_t(k.psValues));
    dd->HScT.resize(size_t(k.hsValues));
    for (const QString& t : k.tables) AddWedgeFactorsAndDepthDose(*dd, t, false);
    if (k.tarFails) {
      // Four open depth doses are too few for the TAR table.
      while (dd->KolHD.Count() > 4) dd->KolHD.DeleteItem(dd->KolHD.Count() - 1);
    }
    const TFunkceR psc = dd->PScT, hsc = dd->HScT;
    const Built b = Build(m.model(), std::move(dd));
    EXPECT_FALSE(b.ok);
    EXPECT_FALSE(b.dataStayed);
    ASSERT_FALSE(b.lines.empty());
    EXPECT_EQ(b.lines.back(), kBuildLine + k.message);
    EXPECT_EQ(b.lines.size(), k.tarFails ? 2u : 1u);
    EXPECT_TRUE(m.model().LastBuildFailed());
    EXPECT_NE(m.model().DozimData_P(), nullptr);
    EXPECT_EQ(m.model().Verse, "3.2");
    const double rootPi = std::sqrt(std::numbers::pi);
    if (k.psValues < 6) {
      EXPECT_TRUE(m.model().PS.empty());
      continue;
    }
    ASSERT_EQ(m.model().PS.size(), psc.size());
    for (size_t i = 0; i < psc.size(); ++i) EXPECT_EQ(m.model().PS[i].x, psc[i].x / rootPi);
    EXPECT_EQ(m.model().HSF.size(), k.hsValues > 2 ? hsc.size() : 0u);
    if (k.tarFails) {
      const TDataKln* rec = m.model().DataKlinu.GetDataKln("w45");
      ASSERT_NE(rec, nullptr);
      ASSERT_EQ(rec->WFs.size(), 4u);
      EXPECT_DOUBLE_EQ(rec->WFs[1].x, 100 / rootPi);
    }
  }
}

// --- Whole builds of M0's data set ---------------------------------------------------------------

namespace {

const QDateTime kBuildTime(QDate(2026, 3, 1), QTime(10, 0));

// M0 with its two wedges mounted, and its whole measured data set. `iterate` false marks the
// profiles as not being dose profiles, so that every fitting step makes one pass: the coarse set
// of the tests that look at the order of the steps, at failures and at storage, not at the fits.
// The caller holds a test station (the correction-table step reads the station's tables).
struct FullCase {
  M0 m = MakeM0();
  ProfileSet set;
  TPoziceKlinu mounting;
  bool iterate;
  // The unit works with its machine's MLC, whose leaf ends the four square MLC profiles measure.
  explicit FullCase(TPoziceKlinu orientation = WIN, bool iterated = true) : mounting(orientation), iterate(iterated) {
    MountWholeBuildWedges(m, mounting);
    m.unit().setMultileafCol_p(true);
    set.mlcSquares = {40, 80, 120, 160};
  }
  std::unique_ptr<TDozimetrickaData> Data() const {
    auto dd = MakeWholeData(m, set, mounting);
    dd->DavkovePrf = iterate;
    return dd;
  }
};

std::vector<std::string> Functions(TModelzareniX& m) {
  std::vector<std::string> out;
  const TKolekceZaznamu& r = PhotonBuildAccess::Records(m);
  for (int i = 0; i < r.Count(); ++i) {
    const auto* z = r.ItemAs<TZaznamKonfSvazku>(i);
    out.push_back(z->Funkce.toStdString() + " / " + z->Svzk.toStdString());
  }
  return out;
}

QByteArray Record(const TModelzareniX& m) {
  TStreamWriter w;
  m.Save(w);
  return w.bytes();
}

// M0 built from its whole iterated data set with four workers and the clock set: built once per
// mounting and shared by the tests that only read it.
struct SharedBuild {
  FullCase c;
  Built b;
  QByteArray record;
  explicit SharedBuild(TPoziceKlinu mounting) : c(mounting) {
    beammodel_test::TestStation station;
    vemra_clock::SetSource([] { return kBuildTime; });
    SetWorkerCount(4);
    b = Build(c.m.model(), c.Data());
    SetWorkerCount(0);
    vemra_clock::SetSource({});
    if (b.ok) record = Record(c.m.model());
  }
};

SharedBuild& Shared(TPoziceKlinu mounting) {
  if (mounting == WIN) {
    static SharedBuild win(WIN);
    return win;
  }
  static SharedBuild right(WRight);
  return right;
}

}  // namespace

TEST(PhotonModelBuild, WholeBuildOfM0) {
  SharedBuild& s = Shared(WIN);
  ASSERT_TRUE(s.b.ok) << (s.b.lines.empty() ? "" : s.b.lines.back());
  // The station holds no correction table: the build says so and goes on.
  ASSERT_EQ(s.b.lines.size(), 1u);
  EXPECT_EQ(s.b.lines[0], "Class: TModelzareniX, function: NacteniTabulkyProGETAR; Error: File \"..\\Ozar\\MCK_Table.vmr\" does not exist.");
  TModelzareniX& m = s.c.m.model();
  EXPECT_FALSE(m.LastBuildFailed());
  EXPECT_EQ(m.Vytvoren, DateTimeToOle(kBuildTime));
  const std::vector<std::string> expected = {"TAR / DDC",
                                             "Fluence profiles / Open Field",
                                             "Fluence profiles / Wedge field: W45",
                                             "Fluence profiles / Wedge field: EDW",
                                             "Fluence profiles / Block Field",
                                             "Fluence profiles / MLC Field"};
  EXPECT_EQ(Functions(m), expected);
  const TKolekceZaznamu& recs = PhotonBuildAccess::Records(m);
  for (int i = 0; i < recs.Count(); ++i) {
    const auto* z = recs.ItemAs<TZaznamKonfSvazku>(i);
    EXPECT_TRUE(z->Vyhovuje) << z->Funkce.toStdString() << " / " << z->Svzk.toStdString() << " " << z->MaxGama;
  }
  // The output-factor check sits on the TAR record.
  const auto* tar = recs.ItemAs<TZaznamKonfSvazku>(0);
  EXPECT_LT(tar->MaxGama, 0.5);
  EXPECT_GE(tar->MaxGama, 0);
  ASSERT_NE(m.AbsDose(), nullptr);
  EXPECT_EQ(m.AbsDose()->D, kAbsoluteDose);
  EXPECT_GT(m.Estr_p(), 0);
  EXPECT_FALSE(m.TabTAR_Href_p().empty());
  EXPECT_NE(m.SpekD.GetMatMi("W45"), nullptr);
  EXPECT_EQ(m.SpekD.GetMatMi("EDW"), nullptr);  // a dynamic wedge has no depth dose of its own
  EXPECT_NE(m.DataKlinu.GetDataKln("EDW"), nullptr);
}

TEST(PhotonModelBuild, SameModelWithOneAndFourWorkersAndOnTwoThreadsAtOnce) {
  // The shared model was built alone with four workers; two more are built at once on two
  // threads with one worker each.
  const QByteArray& four = Shared(WIN).record;
  ASSERT_FALSE(four.isEmpty());
  beammodel_test::TestStation station;
  vemra_clock::SetSource([] { return kBuildTime; });
  SetWorkerCount(1);
  QByteArray a, b;
  auto build = [](QByteArray& out) {
    FullCase c;
    std::unique_ptr<TVemraObject> dd = c.Data();
    if (c.m.model().VytvoreniModeluSvazku(dd)) out = Record(c.m.model());
  };
  std::thread t1(build, std::ref(a));
  std::thread t2(build, std::ref(b));
  t1.join();
  t2.join();
  SetWorkerCount(0);
  vemra_clock::SetSource({});
  ASSERT_FALSE(a.isEmpty());
  EXPECT_EQ(a, four);
  EXPECT_EQ(b, four);
}

// --- Round trip: the built model gives M0's doses back ---------------------------------------------

namespace {

// The dose at p (measurement plane at depth d) under the map, relative to nothing: primary with
// the beam's attenuation, scatter, inverse square to the plane.
double PointDose(const TModelzareniX& m, const TFluencniMapa& map, const TKlFiltr* w, TPointR p, int32_t d) {
  const double F = double(kSsd) / (kSsd + d);
  const double S = m.ScrRad(d, p, F, map, 10);
  if (S < 0) return std::numeric_limits<double>::quiet_NaN();
  const double invSq = double(kSsd + m.Hm) / double(kSsd + d);
  return (m.PrRad(w, d, {F * p.X, F * p.Y}, map) + S) * invSq * invSq;
}

struct Field {
  const char* name;
  TPointR size;
  const TKlFiltr* wedge;
  bool mlc;
};

std::unique_ptr<TFluencniMapa> MapOf(const TModelzareniX& m, TMLC& mlc, const Field& f) {
  const TRozmeryPole rect{-f.size.X / 2, f.size.X / 2, f.size.Y / 2, -f.size.Y / 2};
  if (!f.mlc) return VytvorFluencniMapu(m, rect, f.wedge, nullptr, nullptr, 2);
  // The leaves shape a 120 x 80 mm opening, off-centre, inside 150 x 150 mm jaws.
  TMLeaf L(mlc);
  if (!L.MLCzPole(TRozmeryPole{70, 50, 40, 40})) return nullptr;
  return VytvorFluencniMapu(m, rect, nullptr, &L, nullptr, 2);
}
std::unique_ptr<TFluencniMapa> MapOf(const M0& m, const Field& f) { return MapOf(m.model(), *m.machine->MLC, f); }

// A fixed low-discrepancy walk through the field's opening (10 mm inside its edges) and the
// depths 15..300 mm: point i in the measurement plane at its depth.
std::pair<TPointR, int32_t> Sample(const Field& f, int i) {
  const double u = std::fmod(0.5 + i * 0.6180339887, 1.0), v = std::fmod(0.5 + i * 0.7548776662, 1.0);
  const double s = std::fmod(0.5 + i * 0.5698402910, 1.0);
  const double hx = f.size.X / 2 - 10, hy = f.size.Y / 2 - 10;
  const TPointR p = f.mlc ? TPointR{-60 + 100 * u, -30 + 60 * v} : TPointR{hx * (2 * u - 1), hy * (2 * v - 1)};
  const int32_t d = 15 + int32_t(s * 285);
  const double k = double(kSsd + d) / kSsd;
  return {{p.X * k, p.Y * k}, d};
}

// The largest relative deviation of `built` from `truth` over points of the field inside its
// opening (10 mm from the edges) at depths 15..300 mm, each normalised to its model's dose on
// the axis of the open 100 x 100 mm field at the reference depth.
double LargestDeviation(const M0& truth, const M0& built, const Field& f, int points) {
  const auto mt = MapOf(truth, f), mb = MapOf(built, f);
  const Field ref{"ref", {100, 100}, nullptr, false};
  const auto rt = MapOf(truth, ref), rb = MapOf(built, ref);
  if (!mt || !mb || !rt || !rb) return std::numeric_limits<double>::infinity();
  const double nt = PointDose(truth.model(), *rt, nullptr, {0, 0}, kHref);
  const double nb = PointDose(built.model(), *rb, nullptr, {0, 0}, kHref);
  double worst = 0;
  for (int i = 0; i < points; ++i) {
    const auto [p, d] = Sample(f, i);
    const double a = PointDose(truth.model(), *mt, f.wedge, p, d) / nt;
    const double b = PointDose(built.model(), *mb, f.wedge, p, d) / nb;
    worst = std::max(worst, std::abs(b / a - 1));
  }
  return worst;
}

}  // namespace

// The built model gives M0's doses back within 1 % (measured: 0.5 % open, 0.6 % wedged, 0.4 %
// MLC). Its zero-field TAR, extrapolated from the depth doses, falls with 0.0046 per mm where
// M0's falls with 0.005: the build splits primary and scatter a little differently and compares
// a wedge's attenuation with its own Mi0, so the wedge's coefficient is compared relative to
// each model's Mi0 (measured 0.2 %).
TEST(PhotonModelBuild, RoundTripGivesM0sDosesBackForBothMountings) {
  for (TPoziceKlinu mounting : {WIN, WRight}) {
    SCOPED_TRACE(mounting == WIN ? "WIN" : "WRight");
    SharedBuild& s = Shared(mounting);
    ASSERT_TRUE(s.b.ok) << (s.b.lines.empty() ? "" : s.b.lines.back());
    const M0& built = s.c.m;

    M0 truth = MakeM0();
    const auto w = MakeWedge("W45", Externi, mounting);
    GiveM0Wedge(truth, *w);
    const auto inBeam = InBeam(*w);
    const std::vector<Field> fields = {
        {"open 100 x 100", {100, 100}, nullptr, false},
        {"wedged 150 x 150", {150, 150}, inBeam.get(), false},
        {"MLC", {150, 150}, nullptr, true},
    };
    for (const Field& f : fields) EXPECT_LT(LargestDeviation(truth, built, f, 1000), 0.01) << f.name;

    // The wedge's own data: its attenuation on the axis and its fluence along the wedge inside
    // the largest field.
    const TMatMi* mat = built.model().SpekD.GetMatMi("W45");
    ASSERT_NE(mat, nullptr);
    const double mu = mat->MMI[size_t(25 * kMatMiSide + 25)];
    EXPECT_NEAR((mu / built.model().SpekD.Mi0) / (kWedgeMu / kAxisMu), 1, 0.02);
    const TDataKln* k = built.model().DataKlinu.GetDataKln("W45");
    ASSERT_NE(k, nullptr);
    const TRozmeryPole largest{-100, 100, 100, -100};
    const TFunkceR along = k->GetFlPWD(mounting, largest);
    ASSERT_FALSE(along.empty());
    double worst = 0;
    for (int x = -80; x <= 80; x += 2) {
      const double v = InterpolateFunkceR(along, int(along.size()) - 1, x);
      worst = std::max(worst, std::abs(v / std::exp(-kWedgeSlope * x) - 1));
    }
    EXPECT_LT(worst, 0.02);
  }
}

// The wedged profiles along Y are stored as a scanner measures them, mirrored; the build reads
// them back into the beam's y. Read unmirrored, the WIN wedge's fluence would fall the wrong way.
TEST(PhotonModelBuild, WedgeAxisProfilesAlongYAreReadInTheBeamsFrame) {
  const M0& built = Shared(WIN).c.m;
  const TDataKln* k = built.model().DataKlinu.GetDataKln("W45");
  ASSERT_NE(k, nullptr);
  const TFunkceR along = k->GetFlPWD(WIN, TRozmeryPole{-100, 100, 100, -100});
  ASSERT_FALSE(along.empty());
  const auto at = [&](double x) { return InterpolateFunkceR(along, int(along.size()) - 1, x); };
  EXPECT_NEAR(at(80) / at(-80), std::exp(-kWedgeSlope * 160), 0.02);
  EXPECT_NEAR(at(0), 1, 1e-12);
}

// --- Whole builds that end early or leave parts out -----------------------------------------------

TEST(PhotonModelBuild, BlockAndMlcStepsFollowTheUnitAndTheMissingAbsoluteDoseEndsTheBuild) {
  struct Case {
    const char* name;
    std::function<void(FullCase&)> setUp;
    std::function<void(TDozimetrickaData&)> spoil;
    std::string message;  // empty: the build passes
    bool block, mlc;      // the build made the block and the MLC profiles
  };
  const std::vector<Case> cases = {
      {"no block tray", [](FullCase& c) { c.m.unit().setSBD(0); }, nullptr, "", false, true},
      {"MLC not added to the jaws", [](FullCase& c) { c.m.machine->MLC->Add = false; }, nullptr, "", true, false},
      {"MLC added without its profiles", nullptr, [](TDozimetrickaData& d) { d.KolPrfMLC.reset(); },
       "Missing data for MLC", true, false},
      {"no absolute dose", nullptr, [](TDozimetrickaData& d) { d.AbsD.reset(); }, "Missing absolute dose data", true,
       true},
  };
  beammodel_test::TestStation station;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FullCase c(WIN, false);
    if (k.setUp) k.setUp(c);
    auto dd = c.Data();
    if (k.spoil) k.spoil(*dd);
    const Built b = Build(c.m.model(), std::move(dd));
    TModelzareniX& m = c.m.model();
    EXPECT_EQ(b.ok, k.message.empty());
    EXPECT_EQ(m.LastBuildFailed(), !k.message.empty());
    if (!k.message.empty()) {
      ASSERT_FALSE(b.lines.empty());
      EXPECT_EQ(b.lines.back(), kBuildLine + k.message);
    }
    EXPECT_EQ(m.MFBloku != nullptr, k.block);
    EXPECT_EQ(m.KolekceFlPrfMLC != nullptr, k.mlc);
    const std::vector<std::string> f = Functions(m);
    EXPECT_EQ(std::count_if(f.begin(), f.end(), [](const std::string& s) { return s.find("Block") != std::string::npos; }),
              k.block ? 1 : 0);
    EXPECT_EQ(std::count_if(f.begin(), f.end(), [](const std::string& s) { return s.find("MLC") != std::string::npos; }),
              k.mlc ? 1 : 0);
  }
}

TEST(PhotonModelBuild, FailureAtTheAbsoluteDoseKeepsThePreviousBuildsTablesBesideTheNewFits) {
  beammodel_test::TestStation station;
  FullCase c(WIN, false);
  TModelzareniX& m = c.m.model();
  ASSERT_TRUE(Build(m, c.Data()).ok);
  const double estr = m.Estr_p();
  const auto href = m.TabTAR_Href_p();
  auto dd = c.Data();
  dd->AbsD.reset();
  const Built b = Build(m, std::move(dd));
  EXPECT_FALSE(b.ok);
  EXPECT_TRUE(m.LastBuildFailed());
  EXPECT_EQ(m.AbsDose(), nullptr);
  EXPECT_EQ(m.Estr_p(), estr);
  EXPECT_EQ(m.TabTAR_Href_p(), href);
  EXPECT_NE(m.SpekD.GetMatMi("W45"), nullptr);
  // Such a model is never written.
  TStreamWriter w;
  EXPECT_THROW(m.Save(w), EVemraError);
}

TEST(PhotonModelBuild, SecondBuildChecksTheOutputFactorsOnItsOwnTarRecord) {
  beammodel_test::TestStation station;
  FullCase c(WIN, false);
  TModelzareniX& m = c.m.model();
  ASSERT_TRUE(Build(m, c.Data()).ok);
  const TKolekceZaznamu& r = PhotonBuildAccess::Records(m);
  const int first = r.Count();
  const auto* tar1 = r.ItemAs<TZaznamKonfSvazku>(0);
  ASSERT_EQ(tar1->Funkce, "TAR");
  // Mark the first build's check so that an overwrite shows.
  const_cast<TZaznamKonfSvazku*>(tar1)->MaxGama = 7;
  ASSERT_TRUE(Build(m, c.Data()).ok);
  ASSERT_EQ(r.Count(), 2 * first);
  EXPECT_EQ(r.ItemAs<TZaznamKonfSvazku>(0)->MaxGama, 7);
  const auto* tar2 = r.ItemAs<TZaznamKonfSvazku>(first);
  EXPECT_EQ(tar2->Funkce, "TAR");
  EXPECT_LT(tar2->MaxGama, 0.5);
  EXPECT_GE(tar2->MaxGama, 0);
  EXPECT_TRUE(tar2->Vyhovuje);
}

// --- The built model in the machine collection ------------------------------------------------------

namespace {

// The doses of the three round-trip fields at the walk's points, unnormalised.
std::vector<double> Doses(const TModelzareniX& m, TMLC& mlc, const TKlFiltr& wedge) {
  const std::vector<Field> fields = {
      {"open", {100, 100}, nullptr, false}, {"wedged", {150, 150}, &wedge, false}, {"MLC", {150, 150}, nullptr, true}};
  std::vector<double> out;
  for (const Field& f : fields) {
    const auto map = MapOf(m, mlc, f);
    if (!map) return {};
    for (int i = 0; i < 334; ++i) {
      const auto [p, d] = Sample(f, i);
      out.push_back(PointDose(m, *map, f.wedge, p, d));
    }
  }
  return out;
}

}  // namespace

TEST(PhotonModelBuildStorage, BuiltModelIsWrittenReadBackAndWrittenAgainAndAFailedBuildIsNotWritten) {
  beammodel_test::TestStation station;
  FullCase c(WIN, false);
  // The data sets of the later builds, made while M0 is still whole.
  auto withoutProfiles = c.Data();
  for (int32_t i = withoutProfiles->KolPrf.Count(); i-- > 0;) {
    if (withoutProfiles->KolPrf.ItemAs<TProfilPole>(i)->KodKlinu == "EDW") withoutProfiles->KolPrf.DeleteItem(i);
  }
  auto again = c.Data();
  ASSERT_TRUE(Build(c.m.model(), c.Data()).ok);
  const std::unique_ptr<TKlFiltr> wedge = InBeam(*MakeWedge("W45", Externi, WIN));
  TModelzareniX* model = &c.m.model();
  const std::vector<double> before = Doses(*model, *c.m.machine->MLC, *wedge);
  ASSERT_EQ(before.size(), 1002u);

  auto coll = std::make_unique<TKolekceOzarovacu>();
  coll->IDKolekce = "Radiotherapy";
  c.m.machine->Nazev = "Linac M0";
  c.m.machine->PosledniZmena = "Commissioned";
  c.m.machine->KolekceOzrJed.Add(std::move(c.m.beam.unit));
  std::unique_ptr<TXOzarovac> machine = std::move(c.m.machine);
  ASSERT_TRUE(coll->AddOzarovac(machine));

  {
    error_output::Capture cap;
    ASSERT_TRUE(coll->Uloz()) << cap.all();
    EXPECT_EQ(cap.count(), 0) << cap.all();
  }
  const QByteArray first = ReadWholeFile(MachineCollectionFileName());
  std::unique_ptr<TKolekceOzarovacu> back;
  {
    // Loading derives the correction table again and finds none at the station.
    error_output::Capture cap;
    back = NacteniKolekceOzarovacu();
    ASSERT_TRUE(back);
    ASSERT_EQ(cap.count(), 1) << cap.all();
    EXPECT_EQ(cap.line(0), "Class: TModelzareniX, function: NacteniTabulkyProGETAR; Error: File \"..\\Ozar\\MCK_Table.vmr\" does not exist.");
  }
  {
    error_output::Capture cap;
    ASSERT_TRUE(back->Uloz()) << cap.all();
    EXPECT_EQ(cap.count(), 0) << cap.all();
  }
  EXPECT_EQ(ReadWholeFile(MachineCollectionFileName()), first);
  TOzrJednotka* u = back->GetOzrJed("Linac M0", "X06");
  ASSERT_NE(u, nullptr);
  auto* reloaded = dynamic_cast<TModelzareniX*>(u->ModelSvazku_p());
  ASSERT_NE(reloaded, nullptr);
  const std::vector<double> after = Doses(*reloaded, *back->GetOzarovac("Linac M0")->MLC, *wedge);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(std::bit_cast<uint64_t>(after[i]), std::bit_cast<uint64_t>(before[i])) << i;

  // A wedge without its profiles fails the build; the collection then keeps its old file.
  const Built failed = Build(*model, std::move(withoutProfiles));
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(model->LastBuildFailed());
  {
    error_output::Capture lines;
    EXPECT_FALSE(coll->Uloz());
    EXPECT_EQ(lines.count(), 1) << lines.all();
  }
  EXPECT_EQ(ReadWholeFile(MachineCollectionFileName()), first);

  // A successful build afterwards writes again.
  ASSERT_TRUE(Build(*model, std::move(again)).ok);
  EXPECT_FALSE(model->LastBuildFailed());
  EXPECT_TRUE(coll->Uloz());
  EXPECT_NE(ReadWholeFile(MachineCollectionFileName()), first);
}
