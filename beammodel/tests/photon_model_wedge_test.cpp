// The wedge steps of building a photon model (the fluence data of one wedge and the wedge step
// with its attenuation matrices) and the output-factor check, on M0 with its wedges.
// CTest label: photon-model peer
#include "beammodel/field_fluence_maps.h"
#include "beammodel/tests/commissioning_wedges.h"
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "core/stream.h"
#include "geometry/tabulated_functions.h"
#include "machines/fluence_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace commissioning_test;

namespace {

const std::string kWedgeLine = "Class: TModelzareniX, function: VypocetFlenPrfKl; Error: ";
const std::string kStepLine = "Class: TModelzareniX, function: VypocetSpektralniDistWF; Error: ";

double At(const TFunkceR& F, double x) { return InterpolateFunkceR(F, int(F.size()) - 1, x); }

struct Outcome {
  bool ok = false;
  int lines = 0;
  std::string first;
};

Outcome FitWedge(M0& m, TDozimetrickaData& dd, const TKlFiltr& w, int iter = 1) {
  error_output::Capture cap;
  Outcome r;
  r.ok = PhotonBuildAccess::VypocetFlenPrfKl(m.model(), dd, w, iter);
  r.lines = cap.count();
  if (r.lines > 0) r.first = cap.line(0);
  return r;
}

// M0 with one wedge mounted and its profiles at the reference depth for the given sizes.
struct WedgeCase {
  M0 m = MakeM0();
  std::unique_ptr<TDozimetrickaData> dd = EmptyMeasuredData();
  const TKlFiltr* wedge = nullptr;

  WedgeCase(TDruhKlinu kind, TPoziceKlinu orientation, const std::vector<TPointR>& sizes, const QString& kod = "W45") {
    auto w = MakeWedge(kod, kind, orientation);
    AddWedgeProfiles(*dd, *w, sizes, kHref);
    wedge = w.get();
    MountWedge(m, std::move(w));
  }
  TDataKln* data() const { return m.model().DataKlinu.GetDataKln(wedge->Kod); }
};

// The positions and values of the first approximation of a measured profile: x carried to the
// reference distance (SSD 1000 mm, depth 100 mm).
TFunkceR FirstApproximation(const TFunkceR& measured) {
  TFunkceR out = measured;
  for (THFunkceR& e : out) e.x *= double(kSsd) / (kSsd + kHref);
  return out;
}

// numpy's degree-1 polyfit through the points: (slope, intercept).
std::pair<double, double> NumpyLine(const TFunkceR& pts) {
  std::ostringstream cmd;
  cmd.precision(17);
  cmd << "/usr/bin/python3 -c \"import numpy; p = numpy.polyfit([";
  for (size_t i = 0; i < pts.size(); ++i) cmd << (i ? "," : "") << pts[i].x;
  cmd << "], [";
  for (size_t i = 0; i < pts.size(); ++i) cmd << (i ? "," : "") << pts[i].f;
  cmd << "], 1); print('%.17g %.17g' % (p[0], p[1]))\"";
  FILE* f = popen(cmd.str().c_str(), "r");
  if (!f) return {NAN, NAN};
  double b = NAN, a = NAN;
  if (std::fscanf(f, "%lf %lf", &b, &a) != 2) b = a = NAN;
  pclose(f);
  return {b, a};
}

}  // namespace

// --- Fluence data of one wedge ------------------------------------------------------------------

TEST(PhotonModelWedgeFit, SolidWedgeBuildsEveryPartOfItsRecord) {
  WedgeCase c(Externi, WIN, {{200, 200}, {100, 200}});
  const Outcome r = FitWedge(c.m, *c.dd, *c.wedge);
  ASSERT_TRUE(r.ok) << r.first;
  EXPECT_EQ(r.lines, 0);
  const TDataKln* k = c.data();
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->ZaklPoz, WIN);
  EXPECT_EQ(k->WD, OsaY);
  EXPECT_EQ(k->WFs.size(), 4u) << "the factors of the record stay";

  // Off-axis profile: x = 0, 5, ... 140 (half side 100 plus 40).
  ASSERT_EQ(k->FPrf_PWD.size(), 29u);
  EXPECT_EQ(k->FPrf_PWD.front().x, 0);
  EXPECT_EQ(k->FPrf_PWD.back().x, 140);

  // T = 100 mm (45 degrees over 100 mm), E = 1000 mm, H' = 50 mm: Jmax = 0.1249 mm, two entries.
  const double jmax = 100 * (std::sqrt(0.05 * 0.05 + 1) - 1);
  ASSERT_EQ(k->KorPrKl.size(), 2u);
  EXPECT_EQ(k->KorPrKl[0].x, 0);
  EXPECT_EQ(k->KorPrKl[0].f, 1);
  EXPECT_NEAR(k->KorPrKl[1].x, jmax, 1e-12);
  EXPECT_NEAR(k->KorPrKl[1].f, At(k->FPrf_PWD, 50) / OpenFieldFactor(50), 1e-12);

  // One edge profile per size on the open axis, 81 points from -40 to 40, rising to 1, with a
  // shift entry at each half side.
  ASSERT_EQ(k->FPrfLWF.KolekceFPrfL.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const TFPrfL* p = k->FPrfLWF.GetFlPrf(i);
    ASSERT_EQ(p->FPrfX.size(), 81u);
    EXPECT_EQ(p->FPrfX.front().x, -40);
    EXPECT_NEAR(p->FPrfX.back().f, 1, 1e-3);  // 1 before the final smoothing
    EXPECT_GE(p->FPrfX.front().f, 0.005);
    for (size_t j = 1; j < p->FPrfX.size(); ++j) EXPECT_GE(p->FPrfX[j].f, p->FPrfX[j - 1].f - 1e-15) << j;
    EXPECT_EQ(p->FPrfX, p->FPrfY);
  }
  EXPECT_EQ(k->FPrfLWF.ShiftX, (TFunkceR{{50, 0}, {100, 0}}));
  EXPECT_TRUE(k->FPrfLWF.ShiftY.empty());

  // Along the wedge axis: half side 100 gives 141 entries from -140 to 140, 1 on the axis, and
  // away from the edges the measured fall (its Y profile read mirrored) carried to the reference
  // distance: exp(0.004 * 100 * 1.1) between -50 and 50 mm. One profile per open-axis side.
  ASSERT_EQ(k->FPrf_WD.Count(), 2);
  std::vector<double> widths;
  for (int i = 0; i < 2; ++i) {
    const TFPrfWD* w = k->FPrf_WD.ItemAs<TFPrfWD>(i);
    widths.push_back(w->EC);
    ASSERT_EQ(w->FPrfWDr.size(), 141u);
    EXPECT_EQ(w->FPrfWDr.front().x, -140);
    EXPECT_EQ(w->FPrfWDr.back().x, 140);
    EXPECT_NEAR(At(w->FPrfWDr, 0), 1, 1e-12);
    EXPECT_NEAR(At(w->FPrfWDr, 50) / At(w->FPrfWDr, -50), std::exp(0.44), 1e-4);
    for (const THFunkceR& e : w->FPrfWDr) EXPECT_GT(e.f, 0);
  }
  std::sort(widths.begin(), widths.end());
  EXPECT_EQ(widths, (std::vector<double>{100, 200}));
}

TEST(PhotonModelWedgeFit, OffAxisLineIsTheLeastSquaresLineOfTheLastFivePoints) {
  WedgeCase c(Externi, WIN, {{200, 200}});
  ASSERT_TRUE(FitWedge(c.m, *c.dd, *c.wedge).ok);
  // The fitted open-axis profile of the largest field from x >= 0 up to the first x >= 60 mm.
  const TFunkceR F = FirstApproximation(WedgeProfile({200, 200}, OsaX, false));
  TFunkceR cut;
  for (const THFunkceR& e : F) {
    if (e.x < 0) continue;
    cut.push_back(e);
    if (e.x >= 60) break;
  }
  ASSERT_GE(cut.size(), 5u);
  const TFunkceR last5(cut.end() - 5, cut.end());
  const auto [b, a] = NumpyLine(last5);
  ASSERT_TRUE(std::isfinite(a) && std::isfinite(b)) << "python3 with numpy is needed";
  const TFunkceR& pwd = c.data()->FPrf_PWD;
  int extrapolated = 0;
  for (const THFunkceR& e : pwd) {
    if (e.x > 60) {
      ++extrapolated;
      const double line = a + b * e.x;
      EXPECT_NEAR(e.f, line, 1e-9 * std::abs(line)) << e.x;
    } else {
      EXPECT_NEAR(e.f, At(cut, e.x), 1e-12) << e.x;
    }
  }
  EXPECT_EQ(extrapolated, 16);  // 65 .. 140
}

TEST(PhotonModelWedgeFit, OnlyFieldsOfHalfSideFiftyOrMoreRefineTheOffAxisProfile) {
  WedgeCase alone(Externi, WIN, {{200, 200}});
  ASSERT_TRUE(FitWedge(alone.m, *alone.dd, *alone.wedge).ok);
  const TFunkceR base = alone.data()->FPrf_PWD;
  struct Case {
    double openSide;
    double averagedUpTo;  // entries at x <= this are averaged; -1: none
  };
  for (const Case k : {Case{80, -1}, Case{98, -1}, Case{100, 10}, Case{160, 40}}) {
    SCOPED_TRACE(k.openSide);
    WedgeCase c(Externi, WIN, {{200, 200}, {k.openSide, 200}});
    ASSERT_TRUE(FitWedge(c.m, *c.dd, *c.wedge).ok);
    const TFunkceR& pwd = c.data()->FPrf_PWD;
    ASSERT_EQ(pwd.size(), base.size());
    const TFunkceR G = FirstApproximation(WedgeProfile({k.openSide, 200}, OsaX, false));
    for (size_t i = 0; i < pwd.size(); ++i) {
      const double x = pwd[i].x;
      const double expected = x <= k.averagedUpTo ? (base[i].f + At(G, x)) / 2 : base[i].f;
      EXPECT_NEAR(pwd[i].f, expected, 1e-12) << x;
    }
  }
}

TEST(PhotonModelWedgeFit, DynamicAndVirtualWedgesTakeTheOpenEdgesAndStillGetWedgeProfiles) {
  for (TDruhKlinu kind : {Dynamicky, Virtualni}) {
    SCOPED_TRACE(int(kind));
    WedgeCase c(kind, WIN, {{200, 200}, {150, 200}, {100, 200}});
    const Outcome r = FitWedge(c.m, *c.dd, *c.wedge);
    ASSERT_TRUE(r.ok) << r.first;
    const TDataKln* k = c.data();
    ASSERT_EQ(k->FPrfLWF.KolekceFPrfL.Count(), c.m.model().FieldEdges->KolekceFPrfL.Count());
    EXPECT_EQ(k->FPrfLWF.GetFlPrf(0)->FPrfX, c.m.model().FieldEdges->GetFlPrf(0)->FPrfX);
    EXPECT_TRUE(k->FPrf_PWD.empty());
    EXPECT_TRUE(k->KorPrKl.empty());
    EXPECT_EQ(k->FPrf_WD.Count(), 3);
  }
}

TEST(PhotonModelWedgeFit, LeftRightMountingRunsTheWedgeAlongX) {
  WedgeCase c(Externi, WLeft, {{200, 200}, {200, 120}});
  const Outcome r = FitWedge(c.m, *c.dd, *c.wedge);
  ASSERT_TRUE(r.ok) << r.first;
  const TDataKln* k = c.data();
  EXPECT_EQ(k->WD, OsaX);
  EXPECT_EQ(k->FPrfLWF.ShiftY, (TFunkceR{{60, 0}, {100, 0}}));
  EXPECT_TRUE(k->FPrfLWF.ShiftX.empty());
  ASSERT_EQ(k->FPrf_WD.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const TFPrfWD* w = k->FPrf_WD.ItemAs<TFPrfWD>(i);
    EXPECT_EQ(w->FPrfWDr.size(), 141u);
    EXPECT_NEAR(At(w->FPrfWDr, -50) / At(w->FPrfWDr, 50), std::exp(0.44), 1e-4);
  }
}

TEST(PhotonModelWedgeFit, FailuresRemoveEveryWedgeRecord) {
  struct Case {
    const char* name;
    std::vector<TPointR> sizes;
    std::function<void(TDozimetrickaData&, TKlFiltr&)> spoil;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"wedge-axis side differs", {{200, 200}, {200, 150}}, nullptr,
       "Field: 200x150 mm, Wedge: W45; Maximum size field in the direction of the wedge is different from the "
       "field size of the measured profile"},
      {"profiles at another SSD", {{200, 200}}, [](TDozimetrickaData& d, TKlFiltr&) { d.KolPrf.SFD = 900; },
       "KDPrf.SFD<>OK (w=W45)"},
      {"no profiles of the wedge", {}, nullptr, "Incomplete data dose profiles (w=W45)"},
      {"largest field not measured", {{150, 200}}, nullptr, "Field: 200x200 mm, Wedge: W45; Incomplete dose profiles data"},
      {"no thickness", {{200, 200}}, [](TDozimetrickaData&, TKlFiltr& w) { w.wa = 0; }, "The wedge W45 has no thickness"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    WedgeCase c(Externi, WIN, k.sizes);
    // A second wedge whose record the failure must take along.
    auto other = std::make_unique<TDataKln>();
    other->Kod = "Other";
    c.m.model().DataKlinu.Add_DataKln(std::move(other));
    TKlFiltr& w = *c.m.unit().Kliny_Aplikatory_p().ItemAs<TKlFiltr>(0);
    if (k.spoil) k.spoil(*c.dd, w);
    const Outcome r = FitWedge(c.m, *c.dd, w);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.lines, 1);
    EXPECT_EQ(r.first, kWedgeLine + k.message);
    EXPECT_EQ(c.m.model().DataKlinu.Count(), 0);
  }
  // The narrower wedge-axis profile passes when only the open side is smaller.
  WedgeCase ok(Externi, WIN, {{200, 200}, {150, 200}});
  EXPECT_TRUE(FitWedge(ok.m, *ok.dd, *ok.wedge).ok);
}

// --- The wedge step -----------------------------------------------------------------------------

namespace {

constexpr int32_t kDmes = 200;

// M0 ready for the wedge step: the measuring depth set, one iteration (the profiles are
// treated as fluence), each wedge with its profiles at Href and at the measuring depth.
struct StepCase {
  M0 m = MakeM0();
  std::unique_ptr<TDozimetrickaData> dd = EmptyMeasuredData();

  StepCase() {
    m.model().SpekD.Dmes = kDmes;
    PhotonFittingAccess::State(m.model()).DavkovePrfPFS = false;
  }
  void Add(const QString& kod, TDruhKlinu kind, TPoziceKlinu orientation, bool depthDose) {
    auto w = MakeWedge(kod, kind, orientation);
    AddWedgeProfiles(*dd, *w, {{200, 200}, {100, 200}}, kHref);
    AddWedgeProfiles(*dd, *w, {{200, 200}}, kDmes);
    AddWedgeFactorsAndDepthDose(*dd, kod, depthDose);
    MountWedge(m, std::move(w));
  }
  Outcome Step() {
    error_output::Capture cap;
    Outcome r;
    r.ok = PhotonBuildAccess::VypocetSpektralniDistWF(m.model(), *dd);
    r.lines = cap.count();
    if (r.lines > 0) r.first = cap.line(0);
    return r;
  }
};

double Cell(const TMatMi& t, int a, int b) { return t.MMI[size_t(a * kMatMiSide + b)]; }

}  // namespace

TEST(PhotonModelWedgeStep, NoWedgesChangeNothing) {
  StepCase c;
  const int records = PhotonBuildAccess::Records(c.m.model()).Count();
  const int matrices = c.m.model().SpekD.Count();
  const Outcome r = c.Step();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.lines, 0);
  EXPECT_EQ(PhotonBuildAccess::Records(c.m.model()).Count(), records);
  EXPECT_EQ(c.m.model().SpekD.Count(), matrices);
}

TEST(PhotonModelWedgeStep, MatrixIsBuiltFromItsAxesAndEdgesSitAtTheirHalfValue) {
  StepCase c;
  c.Add("W45", Externi, WIN, true);
  c.Add("EDW", Dynamicky, WIN, false);
  const Outcome r = c.Step();
  ASSERT_TRUE(r.ok) << r.first;
  EXPECT_EQ(r.lines, 0);

  const TKolekceZaznamu& recs = PhotonBuildAccess::Records(c.m.model());
  ASSERT_EQ(recs.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const auto* rec = recs.ItemAs<TZaznamKonfSvazku>(i);
    EXPECT_EQ(rec->Funkce, "Fluence profiles");
    EXPECT_EQ(rec->PocetIt, 1);
  }
  EXPECT_EQ(recs.ItemAs<TZaznamKonfSvazku>(0)->Svzk, "Wedge field: W45");
  EXPECT_EQ(recs.ItemAs<TZaznamKonfSvazku>(1)->Svzk, "Wedge field: EDW");

  // Only the wedge with a 100 mm depth dose gets a matrix.
  EXPECT_EQ(c.m.model().SpekD.GetMatMi("EDW"), nullptr);
  const TMatMi* t = c.m.model().SpekD.GetMatMi("W45");
  ASSERT_NE(t, nullptr);
  for (double v : t->MMI) ASSERT_TRUE(std::isfinite(v));
  // 200 mm: grids from -80 to 80 mm; elements beyond 90 mm read the value at 90 mm.
  for (int a = 35; a <= 50; ++a) {
    EXPECT_EQ(Cell(*t, a, 25), Cell(*t, 34, 25)) << a;
    EXPECT_EQ(Cell(*t, 50 - a, 25), Cell(*t, 16, 25)) << a;
    EXPECT_EQ(Cell(*t, 25, a), Cell(*t, 25, 34)) << a;
  }
  // The value at 90 mm continues the line through the grid points at 60 and 80 mm.
  EXPECT_NEAR(Cell(*t, 34, 25), 2 * Cell(*t, 33, 25) - Cell(*t, 31, 25) - (Cell(*t, 33, 25) - Cell(*t, 31, 25)) / 2,
              1e-12);
  // Away from the axes each element blends the axis values by the angle: mu_X alone on the x
  // axis, mu_Y alone on the y axis, their mean on the diagonal.
  for (int a = 0; a < kMatMiSide; ++a) {
    for (int b = 0; b < kMatMiSide; ++b) {
      if (a == 25 && b == 25) continue;
      const double x = std::clamp(10.0 * (a - 25), -90.0, 90.0), y = std::clamp(10.0 * (b - 25), -90.0, 90.0);
      const double w = std::asin(std::abs(y) / std::hypot(x, y)) / (std::numbers::pi / 2);
      const int ax = 25 + int(x / 10), by = 25 + int(y / 10);
      const double muX = a == 25 ? 0 : Cell(*t, ax, 25), muY = b == 25 ? 0 : Cell(*t, 25, by);
      EXPECT_NEAR(Cell(*t, a, b), (1 - w) * muX + w * muY, 1e-12) << a << "," << b;
    }
  }
  EXPECT_NEAR(Cell(*t, 30, 30), (Cell(*t, 30, 25) + Cell(*t, 25, 30)) / 2, 1e-12);

  // The solid wedge's edge profiles are moved so that 0.5 lies at 0, the shifts at their sizes'
  // half sides.
  const TDataKln* k = c.m.model().DataKlinu.GetDataKln("W45");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->FPrfLWF.ShiftX.size(), 2u);
  for (int i = 0; i < k->FPrfLWF.KolekceFPrfL.Count(); ++i) {
    const TFPrfL* p = k->FPrfLWF.GetFlPrf(i);
    EXPECT_NEAR(INVRFLINP(p->FPrfX, int(p->FPrfX.size()) - 1, 0.5), 0, 0.05);
  }
  EXPECT_EQ(k->FPrfLWF.ShiftX[0].x, 50);
  EXPECT_EQ(k->FPrfLWF.ShiftX[1].x, 100);
  EXPECT_NE(k->FPrfLWF.ShiftX[1].f, 0);
}

TEST(PhotonModelWedgeStep, LargestFieldBelowThirtyMillimetresGivesOneGridPoint) {
  // A 200 x 26 mm wedge: the Y grid is the single point 0, so the whole y axis of the matrix
  // holds the value on the central axis.
  StepCase c;
  auto w = MakeWedge("W45", Externi, WIN, {200, 26});
  AddWedgeProfiles(*c.dd, *w, {{200, 26}, {120, 26}}, kHref);
  AddWedgeProfiles(*c.dd, *w, {{200, 26}}, kDmes);
  AddWedgeFactorsAndDepthDose(*c.dd, "W45");
  MountWedge(c.m, std::move(w));
  const Outcome r = c.Step();
  ASSERT_TRUE(r.ok) << r.first;
  const TMatMi* t = c.m.model().SpekD.GetMatMi("W45");
  ASSERT_NE(t, nullptr);
  for (int b = 0; b < kMatMiSide; ++b) EXPECT_EQ(Cell(*t, 25, b), Cell(*t, 25, 25)) << b;
  // The X grid of 200 mm still varies.
  EXPECT_NE(Cell(*t, 33, 25), Cell(*t, 25, 25));
}

TEST(PhotonModelWedgeStep, FailuresEndTheStep) {
  struct Case {
    const char* name;
    bool firstDepthDose;
    std::function<void(StepCase&)> spoil;
    std::string message;
    int lines;
    bool firstMatrixStays;
  };
  const std::vector<Case> cases = {
      {"profiles at another SSD with a depth dose", true, [](StepCase& c) { c.dd->KolPrf.SFD = 900; }, "SSD mismatch",
       1, false},
      {"profiles at another SSD without a depth dose", false, [](StepCase& c) { c.dd->KolPrf.SFD = 900; },
       "Error runing function \"VypocetFluenPrfKl\"", 2, false},
      {"no profile at the measuring depth", true,
       [](StepCase& c) { c.dd->KolPrf.DelProfilPole("W2", {200, 200}, kDmes, OsaX); },
       "Dose profile at depth=200 mm for wedge=W2 is missing", 1, true},
      {"a vanishing measured primary dose", true,
       [](StepCase& c) {
         auto p = c.dd->KolPrf.GetProfilPole({200, 200}, "W2", kDmes, OsaX);
         for (THFunkceR& e : p->Krivka) {
           if (std::abs(e.x) > 10) e.f = 0;
         }
         c.dd->KolPrf.AddProfilPole(std::move(p));
       },
       "Wedge W2: the measured primary dose at (-80, 0) mm is not positive", 1, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    StepCase c;
    c.Add("W1", Externi, WIN, k.firstDepthDose);
    c.Add("W2", Externi, WIN, k.firstDepthDose);
    k.spoil(c);
    error_output::Capture cap;
    const bool ok = PhotonBuildAccess::VypocetSpektralniDistWF(c.m.model(), *c.dd);
    EXPECT_FALSE(ok);
    ASSERT_EQ(cap.count(), k.lines);
    EXPECT_EQ(cap.line(k.lines - 1), kStepLine + k.message);
    EXPECT_EQ(c.m.model().SpekD.GetMatMi("W2"), nullptr);
    EXPECT_EQ(c.m.model().SpekD.GetMatMi("W1") != nullptr, k.firstMatrixStays);
  }
}

// --- The output-factor check --------------------------------------------------------------------

namespace {

// The output factor M0 gives for the square side s with head-scatter factor hsf, in the SSD
// set-up with SSD 1000 mm and reference depth 100 mm: every field scaled by 1.1 to the reference
// depth, the scatter told that the plane lies 1.1 times farther.
double ComputedOutputFactor(const TModelzareniX& m, double s, double hsf) {
  auto dose = [&](double side, double grid) {
    const double e = side * 1.1 / 2;
    auto map = VytvorFluencniMapu(m, TRozmeryPole{-e, e, e, -e}, nullptr, nullptr, nullptr, grid);
    if (!map) throw std::runtime_error("no map");
    return m.PrRad(nullptr, kHref, {0, 0}, *map) + m.ScrRad(kHref, {0, 0}, 1 / 1.1, *map, 10);
  };
  return hsf * dose(s, s < 100 ? 1.0 : 2.0) / dose(100, 2.0);
}

struct CheckCase {
  M0 m = MakeM0();
  void SetTables(const TFunkceR& hs, const TFunkceR& of) {
    auto dd = EmptyMeasuredData();
    dd->HScT = hs;
    dd->OFT_X = of;
    PhotonBuildAccess::SetData(m.model(), std::move(dd));
  }
};

}  // namespace

TEST(PhotonModelWedgeOutputCheck, ComparesTheSizesAboveTenMillimetresButTheFirst) {
  CheckCase c;
  const double of20 = ComputedOutputFactor(c.m.model(), 20, 0.95);
  const double of100 = ComputedOutputFactor(c.m.model(), 100, 1.0);
  struct Case {
    const char* name;
    TFunkceR hs, of;
    double expected;
  };
  const std::vector<Case> cases = {
      {"empty table", {}, {}, 0},
      {"equal factors", {{5, 0.9}, {10, 0.92}, {20, 0.95}, {100, 1.0}}, {{5, 9}, {10, 9}, {20, of20}, {100, of100}}, 0},
      {"3 % at 100 mm", {{5, 0.9}, {10, 0.92}, {20, 0.95}, {100, 1.0}},
       {{5, 9}, {10, 9}, {20, of20}, {100, of100 / 1.03}}, 1.5},
      {"3 % at 20 mm", {{5, 0.9}, {10, 0.92}, {20, 0.95}, {100, 1.0}},
       {{5, 9}, {10, 9}, {20, of20 / 1.03}, {100, of100}}, 1.5},
      {"first entry above 10 mm skipped", {{20, 0.95}, {100, 1.0}}, {{20, 9}, {100, of100}}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c.SetTables(k.hs, k.of);
    EXPECT_NEAR(PhotonBuildAccess::MaxGamaOutputFactors(c.m.model()), k.expected, 1e-9);
  }
}

TEST(PhotonModelWedgeOutputCheck, SameAnswerWithOneAndManyWorkers) {
  CheckCase c;
  TFunkceR hs, of;
  for (double s : {20.0, 40.0, 60.0, 100.0, 150.0, 200.0}) {
    hs.push_back({s, HeadScatter(s)});
    of.push_back({s, OutputFactor(s)});
  }
  c.SetTables(hs, of);
  SetWorkerCount(1);
  const double one = PhotonBuildAccess::MaxGamaOutputFactors(c.m.model());
  SetWorkerCount(4);
  const double four = PhotonBuildAccess::MaxGamaOutputFactors(c.m.model());
  SetWorkerCount(0);
  EXPECT_EQ(one, four);
  EXPECT_GT(one, 0);
}

TEST(PhotonModelWedgeOutputCheck, ErrorsPassToTheCaller) {
  CheckCase c;
  EXPECT_THROW(PhotonBuildAccess::MaxGamaOutputFactors(c.m.model()), EVemraError);  // no measured data
  c.SetTables({{20, 0.95}, {100, 1.0}, {150, 1.0}}, {{20, 1}, {100, 0}, {150, 1}});
  try {
    PhotonBuildAccess::MaxGamaOutputFactors(c.m.model());
    FAIL() << "no error";
  } catch (const EVemraError& e) {
    EXPECT_NE(std::string(e.what()).find("100"), std::string::npos) << e.what();
  }
}

// --- A model whose last build failed ------------------------------------------------------------

TEST(PhotonModelBuildStorage, MarkedModelIsNotWrittenAndItsCopiesCarryTheMark) {
  M0 m = MakeM0();
  TModelzareniX& model = m.model();
  model.setLastBuildFailed(true);
  {
    TStreamWriter w;
    EXPECT_THROW(model.Save(w), EVemraError);
    EXPECT_TRUE(w.bytes().isEmpty());
  }
  std::unique_ptr<TModelzareniX> copies[] = {model.Kopie(nullptr), model.FullCopy(nullptr)};
  for (const auto& copy : copies) {
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->LastBuildFailed());
    TStreamWriter w;
    EXPECT_THROW(copy->Save(w), EVemraError);
    EXPECT_TRUE(w.bytes().isEmpty());
  }
  model.setLastBuildFailed(false);
  TStreamWriter w;
  model.Save(w);
  EXPECT_FALSE(w.bytes().isEmpty());
}

// --- Iterating on dose profiles -----------------------------------------------------------------

namespace {

// The wedge step on dose profiles for one solid wedge with `workers` workers: the stored wedge
// data, the attenuation matrices and the wedge's record.
struct IteratedStep {
  QByteArray wedges, matrices;
  TZaznamKonfSvazku record;
};

IteratedStep IterateWedgeStep(int workers) {
  StepCase c;
  PhotonFittingAccess::State(c.m.model()).DavkovePrfPFS = true;
  c.Add("W45", Externi, WIN, true);
  SetWorkerCount(workers);
  const bool ok = PhotonBuildAccess::VypocetSpektralniDistWF(c.m.model(), *c.dd);
  SetWorkerCount(0);
  if (!ok) throw std::runtime_error("the wedge step failed");
  IteratedStep out;
  TStreamWriter w, s;
  c.m.model().DataKlinu.Save(w);
  c.m.model().SpekD.Save(s);
  out.wedges = w.bytes();
  out.matrices = s.bytes();
  const auto* r = PhotonBuildAccess::Records(c.m.model()).ItemAs<TZaznamKonfSvazku>(0);
  out.record.PocetIt = r->PocetIt;
  out.record.MaxGama = r->MaxGama;
  out.record.Vyhovuje = r->Vyhovuje;
  out.record.AvG = r->AvG;
  out.record.AvGi_1 = r->AvGi_1;
  return out;
}

}  // namespace

TEST(PhotonModelWedgeStep, IteratesUntilTheAverageGammaSettlesAlikeOnOneAndFourWorkers) {
  const IteratedStep one = IterateWedgeStep(1);
  const IteratedStep four = IterateWedgeStep(4);
  EXPECT_EQ(one.wedges, four.wedges);
  EXPECT_EQ(one.matrices, four.matrices);
  EXPECT_EQ(one.record.PocetIt, four.record.PocetIt);
  EXPECT_EQ(one.record.MaxGama, four.record.MaxGama);

  const TZaznamKonfSvazku& r = one.record;
  EXPECT_GT(r.PocetIt, 1);
  EXPECT_LE(r.PocetIt, 100);
  if (r.PocetIt < 100) { EXPECT_LT(std::abs(r.AvG - r.AvGi_1) / r.AvGi_1, 0.001); }
  EXPECT_EQ(r.Vyhovuje, r.MaxGama <= 1);
}
