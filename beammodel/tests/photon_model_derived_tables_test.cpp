// Tables and values the photon model derives from fluence maps of square fields: the TAR at the
// reference depth by side, the normalising TAR of a beam, idealised head-scatter factors.
// CTest label: photon-model
#include "beammodel/field_fluence_maps.h"
#include "beammodel/tests/photon_dose_test_model.h"
#include "beammodel/wedge_config_records.h"
#include "core/error_output.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace photon_dose_test;

namespace {

std::unique_ptr<TFluencniMapa> SquareMap(const TModelzareniX& m, double s) {
  return VytvorFluencniMapu(m, TRozmeryPole{-s / 2, s / 2, s / 2, -s / 2}, nullptr, nullptr, nullptr, s < 50 ? 1 : 2);
}

double Relative(double a, double b) { return std::abs(a / b - 1); }

}  // namespace

TEST(PhotonModelDerivedTables, ReferenceDepthTableHasSeventeenSidesFromTheZeroField) {
  const TestBeam b = MakeBeam();
  TModelzareniX& m = b.model();
  m.VypocetTabulky_TAR_Href();
  const TFunkceR& t = m.TabTAR_Href_p();
  const double sides[] = {0, 10, 20, 30, 40, 50, 60, 80, 100, 120, 140, 160, 180, 200, 250, 300, 400};
  ASSERT_EQ(t.size(), std::size(sides));
  for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].x, sides[i]) << i;
  EXPECT_EQ(t[0].f, AnalyticTAR0(100));  // the zero field at the reference depth of 100 mm
  for (size_t i = 1; i < t.size(); ++i) EXPECT_GT(t[i].f, t[i - 1].f) << "side " << sides[i];
  // Each side adds the scatter of its map, set to 1 on the axis, to the zero-field TAR.
  const auto map = SquareMap(m, 100);
  EXPECT_LT(Relative(t[8].f, AnalyticTAR0(100) + m.ScrRad(100, {0, 0}, 1, *map, 10)), 1e-12);
  // And that is the TAR of the equivalent circle.
  EXPECT_LT(Relative(t[8].f, AnalyticTAR(100, 56.4)), 0.01);
}

TEST(PhotonModelDerivedTables, ReferenceDepthTableTakesOutTheOpenFieldModification) {
  const TestBeam flat = MakeBeam();
  ModelOptions o;
  for (size_t r = 0; r < o.opModF.size(); ++r) o.opModF[r] = 1 + 0.0004 * double(r);  // horns
  const TestBeam horned = MakeBeam(o);
  TModelzareniX& h = horned.model();
  h.VypocetTabulky_TAR_Href();
  const TFunkceR& t = h.TabTAR_Href_p();
  ASSERT_EQ(t.size(), 17u);
  // Each side reads its scatter from the field's map without the horns, that of the flat beam.
  for (size_t i = 1; i < t.size(); ++i) {
    const auto map = SquareMap(flat.model(), t[i].x);
    map->Normalizace(map->NactiHodnotu({0, 0}, 0));
    EXPECT_LT(Relative(t[i].f, AnalyticTAR0(100) + h.ScrRad(100, {0, 0}, 1, *map, 10)), 1e-12) << "side " << t[i].x;
  }
  // The ring table has the horns taken out of the measured scatter, so a beam's normalisation,
  // which keeps them in its map, finds the scatter of the flat beam again.
  for (double s : {50.0, 100.0, 200.0, 400.0}) {
    EXPECT_LT(Relative(h.VypocetTAR_Href(s, nullptr, nullptr), flat.model().VypocetTAR_Href(s, nullptr, nullptr)), 0.005)
        << "side " << s;
  }
}

TEST(PhotonModelDerivedTables, ReferenceDepthTableFailsWhenAMapCannotBeMade) {
  ModelOptions o;
  const TestBeam b = MakeBeam(o);
  TModelzareniX& m = b.model();
  m.VypocetTabulky_TAR_Href();
  const TFunkceR before = m.TabTAR_Href_p();
  m.OpModF.clear();  // no map without the open-field factors
  EXPECT_THROW(m.VypocetTabulky_TAR_Href(), EVemraError);
  EXPECT_EQ(m.TabTAR_Href_p(), before);
  // Nor without the scatter table.
  const TestBeam bare = MakeBeam([] {
    ModelOptions n;
    n.derivedTables = false;
    return n;
  }());
  EXPECT_THROW(bare.model().VypocetTabulky_TAR_Href(), EVemraError);
  EXPECT_TRUE(bare.model().TabTAR_Href_p().empty());
}

TEST(PhotonModelDerivedTables, BeamNormalisationFailuresWriteOneLineAndGiveMinusOne) {
  struct Case {
    const char* name;
    std::function<void(TModelzareniX&)> spoil;
    const char* line;
  };
  const Case cases[] = {
      {"no map", [](TModelzareniX& m) { m.OpModF.clear(); },
       "Class: TModelzareniX, function: PrimarniNormalizace; Error: Error at function \"VytvorFluencniMapu\""},
      {"no TAR at the reference depth", [](TModelzareniX& m) { m.TAR_0.resize(50); }, nullptr},
      {"no treatment unit", [](TModelzareniX& m) { m.setOwner_p(nullptr); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestBeam b = MakeBeam();
    c.spoil(b.model());
    error_output::Capture lines;
    EXPECT_EQ(b.model().VypocetTAR_Href(100, nullptr, nullptr), -1);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0).rfind("Class: TModelzareniX, function: PrimarniNormalizace; Error: ", 0), 0u) << lines.line(0);
    if (c.line) {
      EXPECT_EQ(lines.line(0), c.line);
    }
  }
  {
    SCOPED_TRACE("no dose on the axis and no scatter");
    ModelOptions o;
    o.href = 120;
    o.tar = [](int d, double r) { return d == 120 ? 0.0 : AnalyticTAR(d, r); };
    const TestBeam b = MakeBeam(o);
    error_output::Capture lines;
    EXPECT_EQ(b.model().VypocetTAR_Href(100, nullptr, nullptr), -1);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0),
              "Class: TModelzareniX, function: PrimarniNormalizace; Error: Class: TModelzareniX, Collision Kerma of field is zero");
  }
}

TEST(PhotonModelDerivedTables, BeamNormalisationInFixedSourceSurfaceGeometryScalesTheFieldToTheDepth) {
  ModelOptions o;
  o.geometry = _SSDg;
  const TestBeam ssd = MakeBeam(o);
  const TestBeam sad = MakeBeam();
  // A 100 mm field at the surface 1000 mm from the source is 110 mm wide at 100 mm depth.
  const double v = ssd.model().VypocetTAR_Href(100, nullptr, nullptr);
  EXPECT_LT(Relative(v, sad.model().VypocetTAR_Href(110, nullptr, nullptr)), 0.005);
  EXPECT_GT(v, sad.model().VypocetTAR_Href(100, nullptr, nullptr) * 1.01);
}

TEST(PhotonModelDerivedTables, BeamNormalisationOfAMotorisedWedgeHardensOnlyItsWedgedPart) {
  const TestBeam b = MakeBeam();
  TModelzareniX& m = b.model();
  const double open = m.VypocetTAR_Href(100, nullptr, nullptr);
  const double tar0 = AnalyticTAR0(100);
  // The wedge passes 0.6 of the fluence everywhere, and its attenuation coefficient lies 0.002
  // per mm below that of the axis (the open field's 0.001).
  auto data = std::make_unique<TDataKln>();
  data->Kod = "ZW";
  auto along = std::make_unique<TFPrfWD>();
  along->EC = 100;
  along->FPrfWDr = {{-300, 0.6}, {300, 0.6}};
  data->FPrf_WD.Add_FPrfWD(std::move(along));
  m.DataKlinu.Add_DataKln(std::move(data));
  m.SpekD.Mi0 = 0.005;
  for (auto [code, mu] : {std::pair{"None", 0.004}, std::pair{"ZW", 0.003}}) {
    auto mat = std::make_unique<TMatMi>();
    mat->WID = code;
    mat->MMI.fill(mu);
    m.SpekD.AddDataSpktDistr(std::move(mat));
  }
  TKlFiltr w;
  w.DruhKlinu = Zyrawedge;
  w.Kod = "ZW";
  const double hardening = std::exp(0.002 * (100 - kHm));
  struct Case {
    double TF;
    double fluence;   // 1 - TF + 0.6 TF
    double spectral;  // the open part without a spectral factor
  };
  for (const Case& c : {Case{1, 0.6, hardening}, Case{0.5, 0.8, 0.5 * hardening + 0.5}}) {
    SCOPED_TRACE(c.TF);
    w.TF = c.TF;
    // The scatter of the open field, scaled by the wedge's uniform fluence.
    EXPECT_LT(Relative(m.VypocetTAR_Href(100, &w, nullptr), c.fluence * (c.spectral * tar0 + (open - tar0))), 1e-12);
  }
}

TEST(PhotonModelDerivedTables, IdealisedHeadScatterFactors) {
  TDozimetrickaData d("Linac 1", "X06", 6, X, 1000, 100, _SADg);
  d.HScT = {{5, 0.90}, {10, 0.94}, {50, 0.97}, {100, 1.0}, {200, 1.03}};
  d.OFT_X = {{10, 0.80}, {50, 0.90}, {100, 1.0}, {200, 1.08}};
  for (VTGeometrieExpDat g : {_SADg, _SSDg}) {
    SCOPED_TRACE(g == _SADg ? "SAD" : "SSD");
    ModelOptions o;
    o.geometry = g;
    o.measuredData = &d;
    const TestBeam b = MakeBeam(o);
    ASSERT_TRUE(b.model().DozimData_P());
    const TFunkceR hsf = b.model().VypocetIdealizovanychHSF();
    ASSERT_EQ(hsf.size(), 5u);
    // Fields of 10 mm and less are copied.
    EXPECT_EQ(hsf[0], (THFunkceR{5, 0.90}));
    EXPECT_EQ(hsf[1], (THFunkceR{10, 0.94}));
    // The reference field's own factor is its output factor.
    EXPECT_EQ(hsf[3].x, 100);
    EXPECT_LT(Relative(hsf[3].f, 1.0), 1e-12);
    // Smaller fields scatter less in the phantom, so the head takes a smaller share of the
    // output factor's drop; larger ones the other way.
    EXPECT_GT(hsf[2].f, 0.90);
    EXPECT_LT(hsf[4].f, 1.08);
    if (g == _SADg) {
      // The phantom's share is the ratio of the TARs of the equivalent circles.
      EXPECT_LT(Relative(hsf[2].f, 0.90 * AnalyticTAR(100, 56.4) / AnalyticTAR(100, 28.2)), 0.01);
      EXPECT_LT(Relative(hsf[4].f, 1.08 * AnalyticTAR(100, 56.4) / AnalyticTAR(100, 112.8)), 0.01);
    }
  }
  {
    SCOPED_TRACE("without measured data");
    EXPECT_THROW(MakeBeam().model().VypocetIdealizovanychHSF(), EVemraError);
  }
}
