// The fluence-profile fits of a photon model build: the open field (one iteration, the diagonal
// fluence, the edge profiles, the whole step with its attenuation matrix and edge shifts), the
// block edge and the leaf ends, checked on M0's computed profiles and on hand-made ones.
// CTest label: fitting
#include "beammodel/edge_fluence.h"
#include "beammodel/tests/commissioning_test_model.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "geometry/curves.h"
#include "geometry/tabulated_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace commissioning_test;
using Access = PhotonFittingAccess;

namespace {

bool Contains(const std::string& all, const std::string& part) { return all.find(part) != std::string::npos; }

// The coarse commissioning set: squares 50, 100, 200 and 400 mm, 2 mm sampling, the diagonal
// at Href and at 300 mm, the block profile, computed once.
const TDozimetrickaData& CoarseData() {
  static const std::unique_ptr<TDozimetrickaData> dd = [] {
    M0 m0 = MakeM0();
    return MakeProfileData(m0, ProfileSet{});
  }();
  return *dd;
}

std::unique_ptr<TDozimetrickaData> CoarseCopy() {
  auto c = CoarseData().Copy();
  if (!c) throw std::runtime_error("no copy");
  return c;
}

void SetDoseProfiles(TModelzareniX& m, bool on) { Access::State(m).DavkovePrfPFS = on; }

bool AllFinite(const std::vector<double>& v) {
  for (double x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

// The shape every fitted edge profile has: 81 points from -40 to 40 mm, within 0.005 .. 1.
void ExpectEdgeShape(const TFunkceR& p, bool rising) {
  ASSERT_EQ(p.size(), 81u);
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i].x, double(i) - 40);
    EXPECT_GE(p[i].f, 0.005 - 1e-15);
    EXPECT_LE(p[i].f, 1 + 1e-15);
    if (i > 0) {
      if (rising) {
        EXPECT_GE(p[i].f, p[i - 1].f - 1e-15) << "at " << p[i].x;
      } else {
        EXPECT_LE(p[i].f, p[i - 1].f + 1e-15) << "at " << p[i].x;
      }
    }
  }
}

double HalfPointOf(const TFunkceR& p) { return INVRFLINP(p, int(p.size()) - 1, 0.5); }

TZaznamKonfSvazku* LastRecord(const TModelzareniX& m) {
  const TKolekceZaznamu& z = m.ZaznamKonfSvazku_p();
  return z.Count() ? z.ItemAs<TZaznamKonfSvazku>(z.Count() - 1) : nullptr;
}

// A symmetric measured profile: flat 1 to a, a straight penumbra to 0.01 at b, 1 mm apart.
TFunkceR Trapezoid(double a, double b, double reach = 140) {
  TFunkceR p;
  for (double x = -reach; x <= reach + 1e-9; x += 1) {
    const double d = std::abs(x);
    const double f = d <= a ? 1 : d >= b ? 0.01 : 1 - 0.99 * (d - a) / (b - a);
    p.push_back({x, f});
  }
  return p;
}

// A desktop that runs a hook on the n-th event pump.
class HookDesktop : public TQuietDesktop {
 public:
  int pumps = 0;
  int when = 0;
  std::function<void()> hook;
  void ProcessEvents() override {
    TQuietDesktop::ProcessEvents();
    if (++pumps == when && hook) hook();
  }
};

}  // namespace

// --- One open-field iteration ------------------------------------------------------------------

TEST(PhotonModelProfileFitsOpen, BadDataFailsWithTheStepsMessage) {
  struct Case {
    const char* name;
    std::function<void(TDozimetrickaData&, M0&)> spoil;
    std::vector<std::string> lines;  // each must appear
  };
  const Case cases[] = {
      {"two field sizes",
       [](TDozimetrickaData& d, M0&) {
         for (double s : {50.0, 100.0}) {
           for (TOsa a : {OsaX, OsaY}) d.KolPrf.DelProfilPole("None", {s, s}, kHref, a);
         }
       },
       {"Class: TModelzareniX, function: VypocetFluncnichPrf_OP; Error: Incomplete data dose profiles (Number of "
        "profiles<3)"}},
      {"profiles at another SSD", [](TDozimetrickaData& d, M0&) { d.KolPrf.SFD = 900; },
       {"Class: TModelzareniX, function: VypocetFluncnichPrf_OP; Error: KDPrf.SFD<>OK"}},
      {"an X profile missing", [](TDozimetrickaData& d, M0&) { d.KolPrf.DelProfilPole("None", {100, 100}, kHref, OsaX); },
       {"Class: TModelZareniX, function: VypoceFluenPrf_Diag; Error: Field: 100x100 mm; Incomplete data dose profiles",
        "Class: TModelzareniX, function: VypocetFluncnichPrf_OP; Error: Function VypoceFluenPrf_Diag fault"}},
      {"the diagonal missing",
       [](TDozimetrickaData& d, M0&) { d.KolPrf.DelProfilPole("None", {400, 400}, kHref, Uhlopricka); },
       {"Class: TModelZareniX, function: VypoceFluenPrf_Diag; Error: No diagonal profile",
        "Class: TModelzareniX, function: VypocetFluncnichPrf_OP; Error: Function VypoceFluenPrf_Diag fault"}},
      {"an FFF unit without coefficients", [](TDozimetrickaData&, M0& m) { m.unit().setZareni_p(X_FFF); },
       {"Class: TModelZareniX, procedure: VypocetFluenPrfLamel; Error: The flattening-filter-free unit has no "
        "renormalisation coefficients",
        "Class: TModelzareniX, function: VypocetFluncnichPrf_OP; Error: Field: 50x50 mm; Function "
        "\"VypocetFluenPrfLamel\" fault"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M0 m0 = MakeM0();
    auto dd = CoarseCopy();
    c.spoil(*dd, m0);
    TModelzareniX& m = m0.model();
    const TFPrfL_Svazek* before = m.FieldEdges.get();
    error_output::Capture cap;
    EXPECT_FALSE(Access::VypocetFluncnichPrf_OP(m, *dd, 1));
    for (const std::string& l : c.lines) EXPECT_TRUE(Contains(cap.all(), l)) << cap.all();
    EXPECT_TRUE(Contains(cap.line(cap.count() - 1), "VypocetFluncnichPrf_OP"));
    EXPECT_EQ(m.FieldEdges.get(), before);  // failed before the new collection was made
    EXPECT_TRUE(AllFinite(m.OpModF));
  }
}

TEST(PhotonModelProfileFitsOpen, FirstIterationBuildsTheTablesM0Implies) {
  M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  SetDoseProfiles(m, true);
  error_output::Capture cap;
  ASSERT_TRUE(Access::VypocetFluncnichPrf_OP(m, CoarseData(), 1)) << cap.all();
  EXPECT_EQ(cap.count(), 0);
  // Round(Round(sqrt(2) 400)/2 + 40 sqrt 2) + 1 entries, the axis 1 over the edge factor there.
  ASSERT_EQ(m.OpModF.size(), 341u);
  const TRozmeryPole R{-200, 200, 200, -200};
  auto LP = VytvorFlPrfLP(m, R, 400, nullptr);
  ASSERT_TRUE(LP);
  EXPECT_DOUBLE_EQ(m.OpModF[0], 1 / GetFieldEdgeFactor(m, {0, 0}, R, nullptr, *LP, nullptr));
  EXPECT_TRUE(AllFinite(m.OpModF));
  for (double v : m.OpModF) EXPECT_GE(v, 0);

  ASSERT_EQ(m.FieldEdges->KolekceFPrfL.Count(), 4);
  const double sides[] = {50, 100, 200, 400};  // ascending EC
  for (int j = 0; j < 4; ++j) {
    SCOPED_TRACE(sides[j]);
    const TFPrfL* e = m.FieldEdges->GetFlPrf(j);
    EXPECT_EQ(e->EC, sides[j]);
    for (const TFunkceR* p : {&e->FPrfX, &e->FPrfY}) {
      ExpectEdgeShape(*p, true);
      // 1 at +40 mm after the normalisation; the three-point smoothing then averages the end
      // with its neighbours, which still rise 40 mm inside the edge of a wide field.
      if (sides[j] / 2 + 2 <= 38) {
        EXPECT_EQ(p->back().f, 1);
      } else {
        EXPECT_GT(p->back().f, 0.99);
      }
      // Inside a field narrower than 80 mm the profile is 1 from the opposite edge on
      // (x >= side/2), up to the two smoothing passes.
      for (const THFunkceR& v : *p) {
        if (v.x >= sides[j] / 2 + 2) { EXPECT_EQ(v.f, 1) << v.x; }
      }
    }
  }
  // One shift entry (f 0) per half side.
  ASSERT_EQ(m.FieldEdges->ShiftX.size(), 4u);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(m.FieldEdges->ShiftX[size_t(j)].x, sides[j] / 2);
    EXPECT_EQ(m.FieldEdges->ShiftX[size_t(j)].f, 0);
  }
}

TEST(PhotonModelProfileFitsOpen, DiagonalAveragesOnlyFieldsWideEnough) {
  M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  const std::vector<double> base = Access::VypoceFluenPrf_Diag(m, CoarseData().KolPrf, 1);
  ASSERT_EQ(base.size(), 341u);
  EXPECT_EQ(base[0], 1);  // normalised on the axis before the edge correction
  for (double v : base) EXPECT_GE(v, 0);

  // A 16 mm field (half side 8, its Y profile missing: never fetched) and a 60 mm field (half
  // side 30: fetched and fitted, no entry reaches) leave M as it was.
  auto dd = CoarseCopy();
  auto narrow = std::make_unique<TProfilPole>("None", OsaX, TPointR{16, 16}, kHref);
  narrow->Krivka = Trapezoid(6, 12, 60);
  dd->KolPrf.AddProfilPole(std::move(narrow));
  for (TOsa a : {OsaX, OsaY}) {
    auto p = std::make_unique<TProfilPole>("None", a, TPointR{60, 60}, kHref);
    p->Krivka = Trapezoid(28, 38, 110);
    dd->KolPrf.AddProfilPole(std::move(p));
  }
  error_output::Capture cap;
  EXPECT_EQ(Access::VypoceFluenPrf_Diag(m, dd->KolPrf, 1), base);
  EXPECT_EQ(cap.count(), 0);
  // The 60 mm field is fetched: without its Y profile the step fails.
  dd->KolPrf.DelProfilPole("None", {60, 60}, kHref, OsaY);
  EXPECT_TRUE(Access::VypoceFluenPrf_Diag(m, dd->KolPrf, 1).empty());
  EXPECT_TRUE(Contains(cap.all(), "Field: 60x60 mm; Incomplete data dose profiles"));
}

TEST(PhotonModelProfileFitsOpen, WidthToleranceOnlyInTheFirstIteration) {
  // 100 x 100 mm at SSD 1000 mm, depth 100 mm: the nominal width is 110 mm. Penumbra 8 mm wide.
  struct Case {
    const char* name;
    double half50;  // half width at 50 %
    int iter;
    bool fff;
    double scale;   // renormalisation value of the FFF unit (a, with b..e 0)
    bool ok;
  };
  const Case cases[] = {
      {"113.5 mm, first iteration", 56.75, 1, false, 0, false},
      {"113.5 mm, second iteration", 56.75, 2, false, 0, true},
      {"112.9 mm, first iteration", 56.45, 1, false, 0, true},
      {"FFF: 4 mm tolerance", 56.75, 1, true, 100, true},
      {"FFF renormalised to 200 %: read at 25 %, 117.5 mm", 56.75, 1, true, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M0 m0 = MakeM0();
    TModelzareniX& m = m0.model();
    if (c.fff) {
      m0.unit().setZareni_p(X_FFF);
      m0.unit().SetFFF_koef(c.scale, 0, 0, 0, 0);
    }
    TProfilPole X("None", OsaX, {100, 100}, kHref), Y("None", OsaY, {100, 100}, kHref);
    X.Krivka = Y.Krivka = Trapezoid(c.half50 - 4, c.half50 + 4);
    TFunkceR fx{{0, 0}}, fy{{0, 0}};
    THFunkceR sx{}, sy{};
    error_output::Capture cap;
    Access::VypocetFluenPrfLamel(m, X, Y, c.iter, fx, fy, sx, sy);
    if (c.ok) {
      EXPECT_EQ(cap.count(), 0) << cap.all();
      ExpectEdgeShape(fx, true);
      ExpectEdgeShape(fy, true);
      EXPECT_EQ(sx.x, 50);
      EXPECT_EQ(sy.x, 50);
    } else {
      EXPECT_TRUE(fx.empty());
      EXPECT_TRUE(fy.empty());
      ASSERT_EQ(cap.count(), 1);
      EXPECT_EQ(cap.line(0), "Class: TModelZareniX, procedure: VypocetFluenPrfLamel; Error: Field: 100x100 mm; Too big "
                             "difference between nominal and radiation field size");
    }
  }
}

// With a flat open-field table the first approximation of a 100 mm field's edge profile is
// the measured profile read at u = x - 90 mm (the edge at -50 mm from x = -40), carried to the
// reference distance, then smoothed.
TEST(PhotonModelProfileFitsOpen, EdgeProfileReadsTheFluenceFromNinetyMillimetresOut) {
  M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  m.OpModF.assign(301, 1.0);
  const auto measured = [](double x) {
    const double d = std::abs(x);
    return d <= 51 ? 1 : d >= 59 ? 0.01 : 1 - 0.99 * (d - 51) / 8;
  };
  TProfilPole X("None", OsaX, {100, 100}, kHref), Y("None", OsaY, {100, 100}, kHref);
  for (int x = -140; x <= 140; ++x) X.Krivka.push_back({double(x), measured(x)});
  Y.Krivka = X.Krivka;
  TFunkceR fx, fy;
  THFunkceR sx, sy;
  error_output::Capture cap;
  Access::VypocetFluenPrfLamel(m, X, Y, 1, fx, fy, sx, sy);
  ASSERT_EQ(cap.count(), 0) << cap.all();
  TFunkceR raw;
  for (int j = 0; j <= 80; ++j) raw.push_back({j - 40.0, std::max(0.005, measured(1.1 * (j - 90)))});
  const TFunkceR expected = SmoothCurve(raw, 2);
  ASSERT_EQ(fx.size(), 81u);
  for (int j = 0; j <= 80; ++j) EXPECT_NEAR(fx[size_t(j)].f, expected[size_t(j)].f, 1e-12) << j;
  EXPECT_EQ(fy, fx);
}

TEST(PhotonModelProfileFitsOpen, AnOpenFieldTableTooShortFailsNamingTheDistance) {
  M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  m.OpModF.resize(60);  // the 100 mm field reads 90 mm from the axis
  TProfilPole X("None", OsaX, {100, 100}, kHref), Y("None", OsaY, {100, 100}, kHref);
  X.Krivka = Y.Krivka = Trapezoid(51, 59);
  TFunkceR fx, fy;
  THFunkceR sx, sy;
  error_output::Capture cap;
  Access::VypocetFluenPrfLamel(m, X, Y, 1, fx, fy, sx, sy);
  EXPECT_TRUE(fx.empty());
  ASSERT_EQ(cap.count(), 1);
  EXPECT_TRUE(Contains(cap.line(0), "No open-field modification factor at 90 mm from the axis (the table ends at 59 mm)"))
      << cap.line(0);
}

// --- The whole open-field step -----------------------------------------------------------------

TEST(PhotonModelProfileFitsSpectral, WithoutDoseProfilesOneIterationAndTheMatrixFromTheDeepestDiagonal) {
  M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  SetDoseProfiles(m, false);
  m.SpekD.ClearItems();
  const int records = m.ZaznamKonfSvazku_p().Count();
  error_output::Capture cap;
  ASSERT_TRUE(Access::VypocetSpektralniDistOP(m, CoarseData())) << cap.all();
  EXPECT_EQ(cap.count(), 0);
  ASSERT_EQ(m.ZaznamKonfSvazku_p().Count(), records + 1);
  const TZaznamKonfSvazku& z = *LastRecord(m);
  EXPECT_EQ(z.Funkce, "Fluence profiles");
  EXPECT_EQ(z.Svzk, "Open Field");
  EXPECT_EQ(z.PocetIt, 1);
  EXPECT_TRUE(z.Vyhovuje);
  EXPECT_FALSE(m.Tab_dSAR_p().empty());

  EXPECT_EQ(m.SpekD.Dmes, 300);
  ASSERT_EQ(m.SpekD.Count(), 1);
  const TMatMi* mat = m.SpekD.GetMatMi("None");
  ASSERT_TRUE(mat);
  auto at = [&](int a, int b) { return mat->MMI[size_t((a + 25) * 51 + (b + 25))]; };
  EXPECT_EQ(at(0, 0), m.SpekD.Mi0);
  // 11 radii (0 .. 200 mm): beyond 210 mm every point takes the value extrapolated at 210 mm.
  for (int a : {22, 23, 24, 25}) EXPECT_EQ(at(a, 0), at(21, 0));
  EXPECT_EQ(at(25, 25), at(21, 0));
  EXPECT_NE(at(20, 0), at(21, 0));
  // Radial: the same at every turn and mirror of a grid point.
  for (int a = -25; a <= 25; ++a) {
    for (int b = -25; b <= 25; ++b) {
      ASSERT_TRUE(std::isfinite(at(a, b)));
      ASSERT_EQ(at(a, b), at(b, a));
      ASSERT_EQ(at(a, b), at(-a, b));
      ASSERT_EQ(at(a, b), at(a, -b));
    }
  }
}

TEST(PhotonModelProfileFitsSpectral, NoMatrixWhenTheDeepestDiagonalLiesAtTheReferenceDepth) {
  M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  SetDoseProfiles(m, false);
  m.SpekD.ClearItems();
  m.SpekD.Dmes = 123;
  auto dd = CoarseCopy();
  dd->KolPrf.DelProfilPole("None", {400, 400}, 300, Uhlopricka);
  ASSERT_TRUE(Access::VypocetSpektralniDistOP(m, *dd));
  EXPECT_EQ(m.SpekD.Count(), 0);
  EXPECT_EQ(m.SpekD.Dmes, 123);
  EXPECT_EQ(LastRecord(m)->PocetIt, 1);
  EXPECT_EQ(m.FieldEdges->KolekceFPrfL.Count(), 4);
}

// Each edge profile moves onto its 50 % point, and the shift goes to the entry of its own half
// side: a rectangular set, where the order by EC and the order by half side differ.
TEST(PhotonModelProfileFitsSpectral, EdgeShiftsGoToTheProfilesOwnHalfSide) {
  M0 m0 = MakeM0();
  const std::vector<TPointR> fields = {{400, 400}, {200, 100}, {150, 150}, {50, 50}};
  auto dd = MakeMeasuredData();
  for (TPointR f : fields) {
    for (TOsa a : {OsaX, OsaY}) dd->KolPrf.AddProfilPole(OpenProfile(m0.model(), f, a, kHref, 2));
  }
  dd->KolPrf.AddProfilPole(OpenProfile(m0.model(), {400, 400}, Uhlopricka, kHref, 2));

  // The profiles before the shift come from one iteration on a twin model.
  M0 twin = MakeM0();
  SetDoseProfiles(twin.model(), false);
  ASSERT_TRUE(Access::VypocetFluncnichPrf_OP(twin.model(), *dd, 1));
  TModelzareniX& m = m0.model();
  SetDoseProfiles(m, false);
  error_output::Capture cap;
  ASSERT_TRUE(Access::VypocetSpektralniDistOP(m, *dd)) << cap.all();

  const TFPrfL_Svazek& E = *m.FieldEdges;
  const TFPrfL_Svazek& B = *twin.model().FieldEdges;
  ASSERT_EQ(E.KolekceFPrfL.Count(), 4);
  ASSERT_EQ(E.ShiftX.size(), 4u);
  ASSERT_EQ(E.ShiftY.size(), 4u);
  for (TPointR f : fields) {
    SCOPED_TRACE(std::to_string(f.X) + " x " + std::to_string(f.Y));
    const double ec = 2 * f.X * f.Y / (f.X + f.Y);
    const TFPrfL* after = nullptr;
    const TFPrfL* before = nullptr;
    for (int j = 0; j < 4; ++j) {
      if (E.GetFlPrf(j)->EC == ec) after = E.GetFlPrf(j);
      if (B.GetFlPrf(j)->EC == ec) before = B.GetFlPrf(j);
    }
    ASSERT_TRUE(after && before);
    const double sx = HalfPointOf(before->FPrfX), sy = HalfPointOf(before->FPrfY);
    auto entry = [](const TFunkceR& t, double x) {
      for (const THFunkceR& e : t) {
        if (e.x == x) return e.f;
      }
      return std::nan("");
    };
    EXPECT_EQ(entry(E.ShiftX, f.X / 2), sx);
    EXPECT_EQ(entry(E.ShiftY, f.Y / 2), sy);
    EXPECT_NEAR(HalfPointOf(after->FPrfX), 0, 1e-9);
    EXPECT_NEAR(HalfPointOf(after->FPrfY), 0, 1e-9);
    for (const THFunkceR& p : after->FPrfX) {
      EXPECT_NEAR(p.f, InterpolateFunkceR(before->FPrfX, 80, p.x + sx), 1e-15);
    }
  }
  // The shifts of the 200 x 100 and the 150 x 150 mm fields differ, so a pairing by index
  // would have shown.
  EXPECT_NE(E.ShiftX[2].f, E.ShiftX[1].f);
}

TEST(PhotonModelProfileFitsSpectral, BadDiagonalsFailAndRemoveTheMatrices) {
  struct Case {
    const char* name;
    std::function<void(TDozimetrickaData&)> spoil;
    std::string message;
  };
  const Case cases[] = {
      {"no open diagonal",
       [](TDozimetrickaData& d) {
         d.KolPrf.DelProfilPole("None", {400, 400}, kHref, Uhlopricka);
         d.KolPrf.DelProfilPole("None", {400, 400}, 300, Uhlopricka);
       },
       "Class: TModelzareniX, function: VypocetSpektralniDistOP; Error: No open diagonal profile"},
      {"a primary dose of 0",
       [](TDozimetrickaData& d) {
         auto p = d.KolPrf.GetProfilPole({400, 400}, "None", 300, Uhlopricka);
         for (THFunkceR& e : p->Krivka) {
           if (std::abs(e.x) > 10) e.f = 0;
         }
         d.KolPrf.AddProfilPole(std::move(p));
       },
       "Class: TModelzareniX, function: VypocetSpektralniDistOP; Error: The primary dose at the radius 20 mm is not "
       "positive"},
      {"profiles at another SSD", [](TDozimetrickaData& d) { d.KolPrf.SFD = 1100; },
       "Class: TModelzareniX, function: VypocetSpektralniDistOP; Error: KDPrf.SFD<>OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M0 m0 = MakeM0();
    TModelzareniX& m = m0.model();
    SetDoseProfiles(m, false);
    auto dd = CoarseCopy();
    c.spoil(*dd);
    error_output::Capture cap;
    EXPECT_FALSE(Access::VypocetSpektralniDistOP(m, *dd));
    ASSERT_GE(cap.count(), 1);
    EXPECT_TRUE(Contains(cap.line(cap.count() - 1), c.message)) << cap.all();
    EXPECT_EQ(m.SpekD.Count(), 0);
    EXPECT_TRUE(AllFinite(m.OpModF));
    if (c.message.find("SFD") == std::string::npos) { EXPECT_FALSE(LastRecord(m)->Vyhovuje); }
  }
}

// With dose profiles the first iteration leaves the average gamma at 3, so the fit goes on; a
// failure in the third iteration keeps the record of two.
TEST(PhotonModelProfileFitsSpectral, AFailureInTheThirdIterationKeepsTheRecordOfTwo) {
  M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  SetDoseProfiles(m, true);
  auto dd = CoarseCopy();
  HookDesktop desk;
  desk.when = 2;
  desk.hook = [&] { dd->KolPrf.DelProfilPole("None", {100, 100}, kHref, OsaY); };
  TScopedDesktop scoped(&desk);
  error_output::Capture cap;
  EXPECT_FALSE(Access::VypocetSpektralniDistOP(m, *dd));
  EXPECT_EQ(desk.pumps, 2);
  EXPECT_TRUE(Contains(cap.line(cap.count() - 1),
                       "function: VypocetSpektralniDistOP; Error: Error runing function \"VypocetFluncnichPrf\""));
  const TZaznamKonfSvazku& z = *LastRecord(m);
  EXPECT_EQ(z.PocetIt, 2);
  EXPECT_FALSE(z.Vyhovuje);
  EXPECT_EQ(m.SpekD.Count(), 0);
  ASSERT_TRUE(m.FieldEdges);  // the second iteration's
  EXPECT_EQ(m.FieldEdges->KolekceFPrfL.Count(), 4);
}

// --- Block edge --------------------------------------------------------------------------------

TEST(PhotonModelProfileFitsBlock, MissingDataFailsAndLeavesNoProfile) {
  struct Case {
    const char* name;
    bool profile;
    std::string tail;
  };
  const Case cases[] = {{"no block profile", false, "Error: Missing measured data (block)"},
                        {"a block profile without points", true,
                         "Missing measurement curve of block (dose profile in axis X)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M0 m0 = MakeM0();
    TModelzareniX& m = m0.model();
    auto dd = MakeMeasuredData();
    if (c.profile) dd->PrfBlk = std::make_unique<TProfil_B_MLC>();
    error_output::Capture cap;
    EXPECT_FALSE(Access::VypocetFluenPrfBlok(m, *dd));
    ASSERT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.line(0), "Class: TModelzareniX, function: VypocetFluenPrfBlok; Error: " + c.tail);
    EXPECT_FALSE(m.MFBloku);
  }
}

// Without dose profiles the fit is the first approximation: capped at 1, held at 0.005, made
// non-increasing, and its far value extrapolated without a floor.
TEST(PhotonModelProfileFitsBlock, FirstApproximationIsCappedMonotoneAndExtrapolated) {
  M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  SetDoseProfiles(m, false);
  auto dd = MakeMeasuredData();
  dd->PrfBlk = std::make_unique<TProfil_B_MLC>();
  dd->PrfBlk->VelikostPole = {150, 150};
  dd->PrfBlk->h = kHref;
  for (int x = -110; x <= 110; ++x) {
    double f = x < 0 ? 1 + 0.2 * std::exp(-std::pow((x + 20) / 4.0, 2))            // a bump on the open side
                     : std::max(0.0005, 1 - x / 36.0) + 0.1 * std::exp(-std::pow((x - 15) / 3.0, 2));  // and under the block
    dd->PrfBlk->Profil.push_back({double(x), f});
  }
  const int records = m.ZaznamKonfSvazku_p().Count();
  error_output::Capture cap;
  ASSERT_TRUE(Access::VypocetFluenPrfBlok(m, *dd)) << cap.all();
  ASSERT_EQ(m.ZaznamKonfSvazku_p().Count(), records + 1);
  const TZaznamKonfSvazku& r = *LastRecord(m);
  EXPECT_EQ(r.Svzk, "Block Field");
  EXPECT_EQ(r.PocetIt, 1);
  EXPECT_EQ(r.MaxGama, 0);
  EXPECT_TRUE(r.Vyhovuje);
  ASSERT_TRUE(m.MFBloku);
  const TFunkceR& Q = m.MFBloku->FPrf;
  ExpectEdgeShape(Q, false);
  EXPECT_EQ(Q.front().f, 1);
  for (int i = 0; i <= 35; ++i) EXPECT_EQ(Q[size_t(i)].f, 1) << "open side flat at " << Q[size_t(i)].x;
  EXPECT_EQ(Q.back().f, 0.005);
  EXPECT_EQ(m.MFBloku->ZS_p(), Q[80].f + 2 * (Q[80].f - Q[70].f));
  EXPECT_LT(m.MFBloku->ZS_p(), 0);
}

// --- Leaf ends ---------------------------------------------------------------------------------

TEST(PhotonModelProfileFitsMlc, WithoutMeasuredProfiles) {
  struct Case {
    const char* name;
    bool mlc, add, backUp;
    bool ok;
    std::string message;
  };
  const Case cases[] = {
      {"neither X jaws nor back-up jaw", true, false, false, true, ""},
      {"X jaws", true, true, false, false, "Error: No measured data (MLC)"},
      {"a back-up jaw", true, false, true, false, "Error: No measured data (MLC)"},
      {"a machine without an MLC record", false, false, false, false, "Error: The machine of the unit has no MLC record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M0 m0 = MakeM0();
    TModelzareniX& m = m0.model();
    if (!c.mlc) {
      m0.machine->MLC.reset();
    } else {
      m0.machine->MLC->Add = c.add;
      m0.machine->MLC->BackUpClona = c.backUp;
    }
    const TKolekceFlPrfMLC* before = m.KolekceFlPrfMLC.get();
    const int records = m.ZaznamKonfSvazku_p().Count();
    auto dd = MakeMeasuredData();
    error_output::Capture cap;
    EXPECT_EQ(Access::VypocetFluenPrf_MLC(m, *dd), c.ok);
    EXPECT_EQ(m.ZaznamKonfSvazku_p().Count(), records);
    if (c.ok) {
      EXPECT_EQ(cap.count(), 0);
      EXPECT_EQ(m.KolekceFlPrfMLC.get(), before);
    } else {
      ASSERT_EQ(cap.count(), 1);
      EXPECT_EQ(cap.line(0), "Class: TModelzareniX, function: VypocetFluenPrf_MLC; " + c.message);
      EXPECT_FALSE(m.KolekceFlPrfMLC);
    }
  }
}

TEST(PhotonModelProfileFitsMlc, OneHalfFieldRunsAs150MillimetreField) {
  M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  SetDoseProfiles(m, false);
  auto dd = MakeMeasuredData();
  dd->KolPrfMLC = std::make_unique<TVemraList>();
  auto b = std::make_unique<TProfil_B_MLC>();
  b->VelikostPole = {60, 100};  // whatever the record says
  b->h = kHref;
  for (int x = -100; x <= 100; ++x) b->Profil.push_back({double(x), LeafEnd(x / 1.1)});
  dd->KolPrfMLC->Add(std::move(b));
  error_output::Capture cap;
  ASSERT_TRUE(Access::VypocetFluenPrf_MLC(m, *dd)) << cap.all();
  const TKolekceFlPrfMLC& K = *m.KolekceFlPrfMLC;
  ASSERT_EQ(K.PocetProfilu(), 1);
  const TFPrfMLC_B& p = *K.KolekceFlPrfMLC.ItemAs<TFPrfMLC_B>(0);
  EXPECT_EQ(p.EC(), 100);
  EXPECT_EQ(K.Shifts, (TFunkceR{{0, 0}}));
  ExpectEdgeShape(p.FPrf, false);
  EXPECT_GE(K.ZS, 0.005);
  EXPECT_EQ(K.ZS, std::max(0.005, p.FPrf[80].f + 3 * (p.FPrf[80].f - p.FPrf[70].f)));
  const TZaznamKonfSvazku& r = *LastRecord(m);
  EXPECT_EQ(r.Svzk, "MLC Field");
  EXPECT_EQ(r.PocetIt, 1);
  EXPECT_EQ(r.MaxGama, 0);
  EXPECT_TRUE(r.Vyhovuje);
  EXPECT_EQ(r.AvGi_1, r.AvG);
}

TEST(PhotonModelProfileFitsMlc, SeveralProfilesMoveOntoTheirHalfPoints) {
  M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  SetDoseProfiles(m, false);
  auto dd = MakeMeasuredData();
  dd->KolPrfMLC = std::make_unique<TVemraList>();
  const double sides[] = {40, 100, 160};
  for (double s : sides) {
    auto b = std::make_unique<TProfil_B_MLC>();
    b->VelikostPole = {s, s};
    b->h = kHref;
    // The leaf edge at s/2 at the reference distance, its 50 % point 1.5 mm further out.
    for (int x = -150; x <= 150; ++x) b->Profil.push_back({double(x), LeafEnd(std::abs(x) / 1.1 - s / 2 - 1.5)});
    dd->KolPrfMLC->Add(std::move(b));
  }
  error_output::Capture cap;
  ASSERT_TRUE(Access::VypocetFluenPrf_MLC(m, *dd)) << cap.all();
  const TKolekceFlPrfMLC& K = *m.KolekceFlPrfMLC;
  ASSERT_EQ(K.PocetProfilu(), 3);
  ASSERT_EQ(K.Shifts.size(), 3u);
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(sides[j]);
    const TFPrfMLC_B& p = *K.KolekceFlPrfMLC.ItemAs<TFPrfMLC_B>(j);
    EXPECT_EQ(p.EC(), sides[j]);
    EXPECT_EQ(K.Shifts[size_t(j)].x, sides[j] / 2);
    EXPECT_NEAR(K.Shifts[size_t(j)].f, 1.5, 0.3);
    EXPECT_NEAR(HalfPointOf(p.FPrf), 0, 1e-9);
    EXPECT_GE(p.FPrf.back().f, 0.005);
  }
  // The 40 mm field reaches 20 mm past the axis: its first 20 points are 1 before the shift.
  EXPECT_EQ(K.KolekceFlPrfMLC.ItemAs<TFPrfMLC_B>(0)->FPrf.front().f, 1);
  EXPECT_GE(K.ZS, 0.005);
}

TEST(PhotonModelProfileFitsMlc, AnEmptyListRunsAHundredIdleIterations) {
  M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  SetDoseProfiles(m, true);
  auto dd = MakeMeasuredData();
  dd->KolPrfMLC = std::make_unique<TVemraList>();
  TQuietDesktop desk;
  TScopedDesktop scoped(&desk);
  ASSERT_TRUE(Access::VypocetFluenPrf_MLC(m, *dd));
  EXPECT_EQ(desk.eventPumps(), 100);
  ASSERT_TRUE(m.KolekceFlPrfMLC);
  EXPECT_EQ(m.KolekceFlPrfMLC->PocetProfilu(), 0);
  EXPECT_EQ(m.KolekceFlPrfMLC->ZS, 0);
  const TZaznamKonfSvazku& r = *LastRecord(m);
  EXPECT_EQ(r.PocetIt, 0);
  EXPECT_FALSE(r.Vyhovuje);
}

// --- Round trip on M0's profiles -----------------------------------------------------------------

namespace {

struct Fitted {
  M0 m0 = MakeM0();
  std::unique_ptr<TDozimetrickaData> dd;
  bool open = false, block = false, mlc = false;
  std::string lines;
};

// M0's coarse set with the half-field or the square MLC profiles, every fit run with dose
// profiles on the given number of workers.
std::unique_ptr<Fitted> FitAll(bool mlcSquares, int workers) {
  auto f = std::make_unique<Fitted>();
  ProfileSet set;
  if (mlcSquares) {
    set.mlcSquares = {40, 80, 120, 160};
  } else {
    set.mlcHalfField = true;
  }
  f->dd = MakeProfileData(f->m0, set);
  TModelzareniX& m = f->m0.model();
  SetDoseProfiles(m, true);
  SetWorkerCount(workers);
  error_output::Capture cap;
  f->open = Access::VypocetSpektralniDistOP(m, *f->dd);
  f->block = Access::VypocetFluenPrfBlok(m, *f->dd);
  f->mlc = Access::VypocetFluenPrf_MLC(m, *f->dd);
  SetWorkerCount(0);
  f->lines = cap.all();
  return f;
}

}  // namespace

double MaxRelativeOpenFieldError(const TModelzareniX& m, int to) {
  double w = 0;
  for (int i = 0; i <= to; ++i) w = std::max(w, std::abs(m.OpModF[size_t(i)] / OpenFieldFactor(i) - 1));
  return w;
}

double MaxDifference(const TFunkceR& p, double (*f)(double)) {
  double w = 0;
  for (const THFunkceR& e : p) w = std::max(w, std::abs(e.f - f(e.x)));
  return w;
}

QByteArray Stored(const TModelzareniX& m) {
  TStreamWriter w;
  m.Save(w);
  return w.bytes();
}

// The fits lead back to M0. Where the smoothing and the limits the fits apply keep them from
// M0's values, the bounds are the deviations measured on this set:
// - OpModF drifts upwards with the distance (0.4 % at 100 mm, 1 % near 140 mm, 2.1 % at the
//   half diagonal less 40 mm), where the off-axis attenuation it is fitted together with
//   rises up to 6.4 % above the axis (M0's matrix is constant, equal to its axis coefficient);
// - the attenuation matrix holds the coefficient of the depth doses on the axis, as its build
//   defines it: the matrix is compared with its own axis;
// - the block and leaf-end profiles lose up to 0.05 and 0.03 at the shoulders of M0's steep
//   2 - 2.5 mm falls to the three and two smoothing passes of their fits.
TEST(PhotonModelProfileFitsRoundTrip, TheFitsLeadBackToM0AndDoNotDependOnTheWorkers) {
  const std::unique_ptr<Fitted> one = FitAll(false, 1);
  const std::unique_ptr<Fitted> four = FitAll(false, 4);
  for (const Fitted* f : {one.get(), four.get()}) {
    ASSERT_TRUE(f->open && f->block && f->mlc) << f->lines;
    EXPECT_TRUE(f->lines.empty()) << f->lines;
  }
  const TModelzareniX& m = one->m0.model();
  const TModelzareniX& n = four->m0.model();
  EXPECT_EQ(Stored(m).mid(8), Stored(n).mid(8));  // behind the date the model was made
  EXPECT_EQ(m.Tab_dSAR_p(), n.Tab_dSAR_p());
  EXPECT_EQ(m.OpModF, n.OpModF);

  // Each fit converged by the 0.1 % rule within gamma 1.
  const TKolekceZaznamu& z = m.ZaznamKonfSvazku_p();
  for (const char* field : {"Open Field", "Block Field", "MLC Field"}) {
    SCOPED_TRACE(field);
    const TZaznamKonfSvazku* r = z.GetZaznam(field);
    ASSERT_TRUE(r);
    EXPECT_GT(r->PocetIt, 1);
    EXPECT_LT(r->PocetIt, 100);
    EXPECT_LT(std::abs(r->AvG - r->AvGi_1), 0.001 * r->AvGi_1);
    EXPECT_LE(r->MaxGama, 1);
    EXPECT_TRUE(r->Vyhovuje);
  }

  EXPECT_LT(MaxRelativeOpenFieldError(m, 100), 0.006);
  EXPECT_LT(MaxRelativeOpenFieldError(m, 140), 0.011);
  EXPECT_LT(MaxRelativeOpenFieldError(m, 243), 0.025);  // 200 sqrt 2 - 40 mm

  // Every edge profile's 50 % point (where its shift put it) within 0.3 mm of M0's.
  const double m0Edge = HalfPointOf(photon_dose_test::EdgeProfile());
  for (const TFunkceR* t : {&m.FieldEdges->ShiftX, &m.FieldEdges->ShiftY}) {
    ASSERT_EQ(t->size(), 4u);
    for (const THFunkceR& e : *t) EXPECT_NEAR(e.f, m0Edge, 0.3) << e.x;
  }

  const TMatMi* mat = m.SpekD.GetMatMi("None");
  ASSERT_TRUE(mat);
  EXPECT_EQ(m.SpekD.Dmes, 300);
  EXPECT_EQ(mat->MMI[25 * 51 + 25], m.SpekD.Mi0);
  for (double v : mat->MMI) EXPECT_NEAR(v / m.SpekD.Mi0, 1, 0.07);

  EXPECT_LT(MaxDifference(m.MFBloku->FPrf, BlockEdge), 0.06);
  ASSERT_EQ(m.KolekceFlPrfMLC->PocetProfilu(), 1);
  EXPECT_LT(MaxDifference(m.KolekceFlPrfMLC->KolekceFlPrfMLC.ItemAs<TFPrfMLC_B>(0)->FPrf, LeafEnd), 0.035);

  // The fitted model recomputes the open profiles within 2.5 % of the axis dose inside the
  // field (to 10 mm from the edge).
  for (double s : {50.0, 100.0, 200.0, 400.0}) {
    for (TOsa a : {OsaX, OsaY}) {
      SCOPED_TRACE(s);
      const auto measured = one->dd->KolPrf.GetProfilPole({s, s}, "None", kHref, a);
      const auto again = OpenProfile(m, {s, s}, a, kHref, 2);
      for (const THFunkceR& e : measured->Krivka) {
        if (std::abs(e.x) > s / 2 * 1.1 - 10) continue;
        EXPECT_NEAR(InterpolateFunkceR(again->Krivka, int(again->Krivka.size()) - 1, e.x), e.f, 0.025) << e.x;
      }
    }
  }
}

TEST(PhotonModelProfileFitsRoundTrip, SquareLeafFieldsLeadBackToM0sLeafEnd) {
  M0 m0 = MakeM0();
  ProfileSet set;
  set.squares.clear();
  set.diagonalDepths.clear();
  set.block = false;
  set.mlcSquares = {40, 80, 120, 160};
  const auto dd = MakeProfileData(m0, set);
  TModelzareniX& m = m0.model();
  SetDoseProfiles(m, true);
  error_output::Capture cap;
  ASSERT_TRUE(Access::VypocetFluenPrf_MLC(m, *dd)) << cap.all();
  const TZaznamKonfSvazku& r = *LastRecord(m);
  EXPECT_GT(r.PocetIt, 1);
  EXPECT_LE(r.MaxGama, 1);
  EXPECT_TRUE(r.Vyhovuje);
  const TKolekceFlPrfMLC& K = *m.KolekceFlPrfMLC;
  ASSERT_EQ(K.PocetProfilu(), 4);
  for (int j = 0; j < 4; ++j) {
    const TFPrfMLC_B& p = *K.KolekceFlPrfMLC.ItemAs<TFPrfMLC_B>(j);
    SCOPED_TRACE(p.EC());
    EXPECT_EQ(K.Shifts[size_t(j)].x, p.EC() / 2);  // squares: EC is the side
    EXPECT_NEAR(K.Shifts[size_t(j)].f, 0, 0.3);    // M0's leaf end takes 0.5 at its edge
    EXPECT_LT(MaxDifference(p.FPrf, LeafEnd), 0.035);
  }
}
