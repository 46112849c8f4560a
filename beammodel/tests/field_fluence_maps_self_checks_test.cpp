// Photon fluence and dose checked against themselves: the beam's normalisation against the point
// dose on its axis, mirror-symmetric MLC fields against their mirror cells, turned solid wedges
// against the turned map; and the measured-data look-ups and the electron tables on bad input.
// CTest label: fluence
#include "beammodel/edge_fluence.h"
#include "beammodel/electron_model.h"
#include "beammodel/field_fluence_maps.h"
#include "beammodel/measured_data.h"
#include "beammodel/tests/beammodel_test_streams.h"
#include "beammodel/tests/fluence_test_model.h"
#include "beammodel/tests/photon_dose_test_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// --- Normalisation of a beam against its own point dose ------------------------------------

TEST(FieldFluenceMapsSelfChecksNormalisation, PointDoseOnTheAxisAtTheReferenceDepthIsTheNormalisationAtEveryFieldSize) {
  using namespace photon_dose_test;
  const TestBeam b = MakeBeam();
  const TModelzareniX& m = b.model();
  const int32_t href = 100;
  for (double s : {10.0, 20.0, 30.0, 50.0, 100.0, 400.0}) {
    SCOPED_TRACE(testing::Message() << "side " << s);
    const auto map = VytvorFluencniMapu(m, TRozmeryPole{-s / 2, s / 2, s / 2, -s / 2}, nullptr, nullptr, nullptr, s < 50 ? 1 : 2);
    ASSERT_TRUE(map);
    const double scatter = m.ScrRad(href, {0, 0}, 1, *map, 10);
    const double dose = m.PrRad(nullptr, href, {0, 0}, *map) + scatter;
    const double norm = m.VypocetTAR_Href(s, nullptr, nullptr);
    EXPECT_NEAR(dose / norm, 1, 1e-12);
    // Fields several kernel lengths wide keep the value of the axis fluence times the TAR.
    if (s >= 30) {
      const double axisOnly = map->NactiHodnotu(TPointR{0, 0}, 0) * AnalyticTAR0(href) + scatter;
      EXPECT_NEAR(norm / axisOnly, 1, 1e-3);
    }
  }
}

// --- Mirror-symmetric MLC fields -----------------------------------------------------------

// The map of a field whose leaves stand at t[r] on both banks (a mirror-symmetric opening), jaws
// at x = +-50 and y = +-48.5: 2 mm cells whose centres fall on the middles of every other row.
std::unique_ptr<TFluencniMapa> MirrorField(fluence_test::Rig& rig, const std::function<double(double)>& halfWidth) {
  auto L = rig.Leaves(0, 0);
  for (int r = 0; r < 40; ++r) {
    const double y = 97.5 - 5 * r;  // the row's middle
    const double t = std::abs(y) < 48.5 ? halfWidth(y) : 0;
    L->TMLK.banks[0][size_t(r)] = t;
    L->TMLK.banks[1][size_t(r)] = t;
  }
  return VytvorFluencniMapu(*rig.model, fluence_test::Field(-50, 50, 48.5, -48.5), nullptr, L.get(), nullptr, 2);
}

TEST(FieldFluenceMapsSelfChecksMlcMirror, MirrorCellsOfSymmetricFieldsAreEqual) {
  struct Case {
    const char* name;
    std::function<double(double)> halfWidth;
  };
  const Case cases[] = {
      {"diamond", [](double y) { return 50 - std::abs(y); }},
      {"staircase", [](double y) { return 8 + 4 * std::floor((y + 50) / 10); }},  // 8 .. 44 mm by row pairs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fluence_test::Rig rig;
    const auto map = MirrorField(rig, c.halfWidth);
    ASSERT_TRUE(map);
    // Columns centred at -89 .. 89 and one extra beyond the right edge, which has no mirror.
    const int cols = 90;
    ASSERT_EQ(map->Mapa[0].size(), size_t(cols + 1));
    ASSERT_EQ(map->GetPoint(0, 0).X, -89);
    for (size_t i = 0; i < map->Mapa.size(); ++i) {
      for (int j = 0; j < cols / 2; ++j) {
        const double a = map->Mapa[i][size_t(j)], b = map->Mapa[i][size_t(cols - 1 - j)];
        EXPECT_NEAR(a, b, 1e-12) << "row " << i << ", columns " << j << " and " << cols - 1 - j;
      }
    }
    // A real field: open on the axis, shut under the jaw.
    EXPECT_GT(map->NactiHodnotu(TPointR{0, 2.5}, 0), 0.5);
    EXPECT_LT(map->NactiHodnotu(TPointR{-60, 42.5}, 0), 0.2);
  }
}

// --- Solid wedges turned with their field ---------------------------------------------------

TEST(FieldFluenceMapsSelfChecksWedge, EveryPositionGivesTheMapOfWINTurnedWithIt) {
  using namespace fluence_test;
  Rig rig;
  // Identical X and Y jaw profiles, no shifts: the open field is the same turned a quarter.
  rig.model->FieldEdges = std::make_unique<TFPrfL_Svazek>();
  rig.model->FieldEdges->Add_FPrfL({100, 100}, Profile81(XEdge), Profile81(XEdge));
  // 100 x 100 mm at 2 mm: 90 cells from -90 to 90 mm and one extra column and row.
  const TRozmeryPole F = Field(-50, 50, 50, -50);
  const int n = 90;
  auto mapOf = [&](TPoziceKlinu p) {
    TKlFiltr W = Wedge(Externi, "EXT", p);
    if (p == WLeft || p == WRight) W.MaxPole = {W.MaxPole.Y, W.MaxPole.X};  // the mount turns too
    return VytvorFluencniMapu(*rig.model, F, &W, nullptr, nullptr, 2);
  };
  const auto win = mapOf(WIN);
  ASSERT_TRUE(win);
  ASSERT_EQ(win->Mapa.size(), size_t(n + 1));
  ASSERT_EQ(win->GetPoint(0, 0).X, -89);
  // Cell [i][j] of each position and the cell of the WIN map it turns into: WOUT half a turn,
  // WRight a quarter turn to the left ((x, y) -> (-y, x)), WLeft to the right ((x, y) -> (y, -x)).
  struct Case {
    TPoziceKlinu position;
    const char* name;
    std::function<std::pair<int, int>(int, int)> fromWIN;
  };
  const Case cases[] = {
      {WIN, "WIN", [](int i, int j) { return std::pair{i, j}; }},
      {WOUT, "WOUT", [&](int i, int j) { return std::pair{n - 1 - i, n - 1 - j}; }},
      {WRight, "WRight", [&](int i, int j) { return std::pair{j, n - 1 - i}; }},
      {WLeft, "WLeft", [&](int i, int j) { return std::pair{n - 1 - j, i}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto map = mapOf(c.position);
    ASSERT_TRUE(map);
    double worst = 0;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const auto [k, l] = c.fromWIN(i, j);
        worst = std::max(worst, std::abs(map->Mapa[size_t(i)][size_t(j)] - win->Mapa[size_t(k)][size_t(l)]));
      }
    }
    EXPECT_LT(worst, 1e-9);
  }
  // The wedge shows in the map: its thick and thin ends differ by far more than the tolerance.
  EXPECT_GT(std::abs(win->NactiHodnotu(TPointR{0, 40}, 0) - win->NactiHodnotu(TPointR{0, -40}, 0)), 0.1);
}

// --- Measured-data look-ups on damaged sizes -----------------------------------------------

TEST(FieldFluenceMapsSelfChecksLookups, SizesThatNoIntegerHoldsGiveTheNotFoundResults) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e12};
  for (double size : bad) {
    SCOPED_TRACE(size);
    TKolekceKrvHD curves;
    for (double s : {50.0, size, 150.0}) {
      auto c = std::make_unique<THD>();
      c->VelikostPole = s;
      c->KodKlinu = "None";
      c->KrivkaHD = {{0, 0.5}, {15, 1}, {100, 0.6}};
      curves.Add(std::move(c));
    }
    EXPECT_TRUE(curves.Get_KolHD("None").empty());
    EXPECT_TRUE(curves.Get_KolHD("").empty());
    EXPECT_EQ(curves.Get_Dmax(), -1);

    TKolekceProfiluPoli profiles;
    profiles.Add(std::make_unique<TProfilPole>("None", OsaX, TPointR{100, 100}, 100));
    profiles.Add(std::make_unique<TProfilPole>("None", OsaX, TPointR{size, size}, 100));
    EXPECT_TRUE(profiles.GetProfilesFieldSizes("None", 100).empty());
    // Another depth holds no damaged size and is found as before.
    profiles.Add(std::make_unique<TProfilPole>("None", OsaY, TPointR{50, 50}, 200));
    EXPECT_EQ(profiles.GetProfilesFieldSizes("None", 200), (ArrayOfRPoints{{50, 50}}));
  }
  // Sizes at the ends of the integer range still sort, without the difference overflowing.
  TKolekceKrvHD far;
  for (double s : {2.0e9, -2.0e9, 0.0}) {
    auto c = std::make_unique<THD>();
    c->VelikostPole = s;
    far.Add(std::move(c));
  }
  const std::vector<THD*> sorted = far.Get_KolHD("");
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0]->VelikostPole, -2.0e9);
  EXPECT_EQ(sorted[2]->VelikostPole, 2.0e9);
}

// --- Electron tables too long for any beam ---------------------------------------------------

TEST(FieldFluenceMapsSelfChecksElectronRows, TablesBeyond65536RowsAreRefusedBeforeAllocation) {
  // A record head with largest depth MaxH and radius 0 (one column), then the first table in
  // full; the record ends there.
  auto head = [](int32_t maxH) {
    beammodel_test::Bytes b;
    b.u16(4).f64(45100.5).str("1.0: electrons").f64(30.5).i32(0).f64(13.0).f64(24.5).f64(0.02).i32(maxH);
    for (int32_t h = 0; h <= maxH; ++h) b.f64(1.0);
    return b.bytes();
  };
  {
    const QByteArray bytes = head(65536);  // 65,537 rows
    TStreamReader r(bytes);
    try {
      TModelZareniE::Load(r);
      ADD_FAILURE() << "loaded";
    } catch (const EStreamError& e) {
      EXPECT_NE(std::string(e.what()).find("more than 65536 rows"), std::string::npos) << e.what();
    }
  }
  {
    const QByteArray bytes = head(65535);  // 65,536 rows: read, then the record is cut short
    TStreamReader r(bytes);
    try {
      TModelZareniE::Load(r);
      ADD_FAILURE() << "loaded";
    } catch (const EStreamError& e) {
      EXPECT_EQ(std::string(e.what()).find("more than 65536 rows"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
