// The measurement points of a beam's protocol on the shared phantom (a water box x -25..25,
// y -80..80, z -25..25): which point is proposed for which field, where its ray enters the body,
// and, on random apertures, an independent check of the 10 mm clearance with GEOS.
// CTest label: beam-setup
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "ct/bev_picture.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "geometry/curves.h"
#include "geometry/tests/polygons_support.h"
#include "geometry/transforms3d.h"
#include "machines/fluence_map.h"
#include "plan/plan.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>

namespace {

constexpr double kDeg = std::numbers::pi / 180;

// Where the ray from F through S first meets the phantom's box (slab method).
std::optional<T3DPointR> BoxEntry(const T3DPointR& F, const T3DPointR& S) {
  const double lo[3] = {-25, -80, -25}, hi[3] = {25, 80, 25};
  const double f[3] = {F.x, F.y, F.z}, d[3] = {S.x - F.x, S.y - F.y, S.z - F.z};
  double t0 = 0, t1 = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(d[i]) < 1e-12) {
      if (f[i] < lo[i] || f[i] > hi[i]) return std::nullopt;
      continue;
    }
    double a = (lo[i] - f[i]) / d[i], b = (hi[i] - f[i]) / d[i];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
  }
  if (t0 > t1) return std::nullopt;
  return T3DPointR{f[0] + t0 * d[0], f[1] + t0 * d[1], f[2] + t0 * d[2]};
}

double Distance(const T3DPointR& a, const T3DPointR& b) { return a.DistanceFrom(b); }

class BeamMeasurementPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    study_ = phantom_study::Build();
    ASSERT_NE(study_->ModelTela_p(), nullptr);
    machine_ = default_linacs::Talvex();
    plan_ = std::make_unique<TOzarovaciPlan>(study_.get(), machine_.get(), QStringLiteral("P"), QStringLiteral("1.2.3"),
                                             _klasik, nullptr);
  }
  void TearDown() override {
    plan_.reset();
    study_.reset();
    CommonData = std::move(saved_);
  }

  // An isocentric X06 beam on the box centre with its leaves opened to 100 x 100 mm jaws.
  std::unique_ptr<TBeam> Beam(double gantry = 0, double collimator = 0, TOzarovaciPlan* plan = nullptr) {
    auto b = std::make_unique<TBeam>(plan ? plan : plan_.get());
    b->setOzarKod_p(QStringLiteral("X06"));
    b->TechnikaOzareni = SAD;
    b->Kolimace = TKolimace{{50, 50, 50, 50}, collimator * kDeg};
    b->setPocG_p(gantry * kDeg);
    b->setMLeaf_p(std::make_unique<TMLeaf>(*b->OzrJed_p()->Ozr()->MLC));
    b->MLCPodleClon(-1);
    b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
    return b;
  }

  // Rows whose centre lies in [y0, y1] open from x0 to x1, every other row closed at x = 0.
  static void OpenRows(TBeam& b, double y0, double y1, double x0, double x1) {
    const int n = int(b.MLeaf->TMLK.banks[0].size());
    for (int k = 0; k < n; ++k) {
      const double yc = -200 + 10 * k + 5;  // 40 rows of 10 mm
      const bool open = yc >= y0 && yc <= y1;
      b.MLeaf->TMLK.banks[0][size_t(k)] = open ? -x0 : 0;
      b.MLeaf->TMLK.banks[1][size_t(k)] = open ? x1 : 0;
    }
  }

  struct Result {
    ArrayOfRPoints points;
    TBodyProstoru entries;
    int errors = 0;
  };
  static Result Run(TBeam& b) {
    Result r;
    error_output::Capture log;
    r.points = {{1e9, 1e9}};  // must be emptied
    r.entries = b.MerBodyProPLD(r.points);
    r.errors = log.count();
    return r;
  }

  // Each entry lies where the ray from the focus through the point at the entry level meets the
  // box, and projects into the beam's-eye view on the same side as its picture point.
  void ExpectEntriesOnTheBox(const TBeam& b, const Result& r) {
    ASSERT_EQ(r.entries.size(), r.points.size());
    const T3DPointR F = b.GetFocus(1);
    TBevRez::Frame frame{T3DTransformace::Init(b.PocG_p(), -b.PocStul_p()), b.GetBodVstupuCP(1), {}, {}};
    frame.F = frame.ToBeam(F);
    frame.E = frame.ToBeam(b.GetBodVystupuCP(1));
    for (size_t i = 0; i < r.entries.size(); ++i) {
      SCOPED_TRACE(i);
      const T3DPointR& e = r.entries[i];
      const std::optional<T3DPointR> expected = BoxEntry(F, e);
      ASSERT_TRUE(expected.has_value());
      EXPECT_LT(Distance(e, *expected), 1.0);
      // In the beam's-eye view (its own projection onto the exit plane) the entry lies where the
      // picture point lies, enlarged from the entry level to the exit level.
      const TPointR seen = frame.Project(e, false);
      const double k = (frame.E.y - frame.F.y) / (0 - frame.F.y);
      EXPECT_NEAR(seen.X, k * r.points[i].X, 1.5);
      EXPECT_NEAR(seen.Y, k * r.points[i].Y, 1.5);
    }
  }

  std::unique_ptr<TCTStudy> study_;
  std::unique_ptr<TXOzarovac> machine_;
  std::unique_ptr<TOzarovaciPlan> plan_;

 private:
  std::unique_ptr<TCommonData> saved_;
};

TEST_F(BeamMeasurementPoints, PointsOfTheField) {
  struct Case {
    const char* what;
    double collimator;
    std::function<void(TBeam&)> shape;
    ArrayOfRPoints expected;
  };
  auto wedge = [](TPoziceKlinu p) {
    return [p](TBeam& b) {
      auto w = std::make_unique<TKlFiltr>();
      w->Pozice = p;
      b.setKlin_p(std::move(w));
    };
  };
  const std::vector<Case> cases = {
      {"arc", 0, [](TBeam& b) { b.TechnikaOzareni = KYV; }, {}},
      {"axis 50 mm inside the leaves", 0, [](TBeam&) {}, {{0, 0}}},
      {"axis turned by the collimator stays", 90, [](TBeam&) {}, {{0, 0}}},
      // Rows y -30..30 open x 0..40: the axis lies on the edge; the vertex mean (20, 0) passes.
      {"off-axis aperture", 0, [](TBeam& b) { OpenRows(b, -30, 30, 0, 40); }, {{20, 0}}},
      // The same turned by 90 degrees: clockwise in the picture.
      {"off-axis aperture turned", 90, [](TBeam& b) { OpenRows(b, -30, 30, 0, 40); }, {{0, -20}}},
      {"narrow slit", 0, [](TBeam& b) { OpenRows(b, -100, 100, -5, 5); }, {}},
      {"wedge left", 0, wedge(WLeft), {{-20, 0}, {20, 0}}},
      {"wedge right", 0, wedge(WRight), {{-20, 0}, {20, 0}}},
      {"wedge in", 0, wedge(WIN), {{0, -20}, {0, 20}}},
      {"wedge out, collimator 90", 90, wedge(WOUT), {{-20, 0}, {20, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = Beam(0, c.collimator);
    c.shape(*b);
    const Result r = Run(*b);
    EXPECT_EQ(r.errors, 0);
    ASSERT_EQ(r.points.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_NEAR(r.points[i].X, c.expected[i].X, 1e-9);
      EXPECT_NEAR(r.points[i].Y, c.expected[i].Y, 1e-9);
    }
    ExpectEntriesOnTheBox(*b, r);
  }
}

// An IMRT beam is measured on the axis when its map stays within [0.9 c0, c0 / 0.9] at the 5 x 5
// grid points (j gx, k gy), |j|, |k| <= 2, around it. The map's cells are 2 mm wide and 3 mm high
// with their centres on those grid points, so each point reads one cell and a swapped x and y
// would look at the wrong cell.
TEST_F(BeamMeasurementPoints, ImrtFlatnessAroundTheAxis) {
  TOzarovaciPlan imrt(study_.get(), machine_.get(), QStringLiteral("I"), QStringLiteral("1.2.4"), _IMRT, nullptr);
  constexpr int kCols = 51, kRows = 35, kAxisCol = 25, kAxisRow = 17;
  auto flatMap = [] {
    auto m = std::make_unique<TFluencniMapa>(TPointR{-51, -52.5}, TPointR{2, 3}, T2Dim{kCols, kRows});
    for (auto& row : m->Mapa) std::fill(row.begin(), row.end(), 1.0);
    return m;
  };
  struct Case {
    const char* what;
    int dcol, drow;  // the changed cell, from the axis cell
    double value;
    bool found;
  };
  const std::vector<Case> cases = {
      {"flat", 0, 0, 1.0, true},
      {"corner of the window just inside the band", 2, 2, 0.91, true},
      {"corner of the window below the band", 2, 2, 0.89, false},
      {"opposite corner above the band", -2, -2, 1.0 / 0.9 + 0.01, false},
      {"opposite corner just inside the band", -2, -2, 1.0 / 0.9 - 0.01, true},
      {"two columns right", 2, 0, 0.5, false},
      {"two rows down", 0, -2, 0.5, false},
      {"three columns right is outside the window", 3, 0, 0.0, true},
      {"three rows up is outside the window", 0, 3, 0.0, true},
      // The cell three columns out lies 6 mm away; a check that took the row height for both
      // axes would read it at (2 gy, 0) = (6, 0).
      {"6 mm right only", 3, 0, 0.5, true},
      {"higher on the axis: its neighbours are below the band", 0, 0, 1.2, false},
      {"no fluence on the axis", 0, 0, 0.0, false},
  };
  for (const Case& c : cases) {
    for (const double collimator : {0.0, 90.0}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", collimator " << collimator);
      auto b = Beam(0, collimator, &imrt);
      auto m = flatMap();
      m->Mapa[size_t(kAxisRow + c.drow)][size_t(kAxisCol + c.dcol)] = c.value;
      b->setFluencniMapa_p(std::move(m));
      const Result r = Run(*b);
      EXPECT_EQ(r.errors, 0);
      if (!c.found) {
        EXPECT_TRUE(r.points.empty());
        EXPECT_TRUE(r.entries.empty());
        continue;
      }
      ASSERT_EQ(r.points.size(), 1u);
      EXPECT_NEAR(r.points[0].X, 0, 1e-9);
      EXPECT_NEAR(r.points[0].Y, 0, 1e-9);
      ExpectEntriesOnTheBox(*b, r);
    }
  }

  // A wedged IMRT beam spreads its two points about the axis as a static one does.
  auto wedged = Beam(0, 0, &imrt);
  wedged->setFluencniMapa_p(flatMap());
  auto w = std::make_unique<TKlFiltr>();
  w->Pozice = WIN;
  wedged->setKlin_p(std::move(w));
  Result r = Run(*wedged);
  ASSERT_EQ(r.points.size(), 2u);
  EXPECT_NEAR(r.points[0].Y, -20, 1e-9);
  EXPECT_NEAR(r.points[1].Y, 20, 1e-9);
  ExpectEntriesOnTheBox(*wedged, r);

  // A map that is entirely zero, a map without values and no map at all: no point, and only the
  // missing map is an error.
  for (const int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    auto b = Beam(0, 0, &imrt);
    if (kind == 0) {
      auto m = flatMap();
      for (auto& row : m->Mapa) std::fill(row.begin(), row.end(), 0.0);
      b->setFluencniMapa_p(std::move(m));
    } else if (kind == 1) {
      b->setFluencniMapa_p(std::make_unique<TFluencniMapa>());
    } else {
      b->setFluencniMapa_p(nullptr);
    }
    r = Run(*b);
    EXPECT_TRUE(r.points.empty());
    EXPECT_TRUE(r.entries.empty());
    EXPECT_EQ(r.errors, kind == 0 ? 0 : 1);
  }
}

TEST_F(BeamMeasurementPoints, WithoutLeavesTheJawsAreScaledToTheEntryLevel) {
  // The entry lies ~80 mm above the isocentre: the jaws shrink by about 920 / 1000 there.
  for (const auto& [jaw, found] : {std::pair{10.5, false}, std::pair{11.5, true}}) {
    SCOPED_TRACE(jaw);
    auto b = Beam();
    b->UvolniMLC();
    b->Kolimace.Rozmer = TRozmeryPole{jaw, jaw, jaw, jaw};
    const Result r = Run(*b);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.points.size(), found ? 1u : 0u);
  }
}

TEST_F(BeamMeasurementPoints, WithoutStudyOrBodyModelNothing) {
  auto b = Beam();
  study_->setModelTela(nullptr);
  Result r = Run(*b);
  EXPECT_TRUE(r.points.empty());
  EXPECT_TRUE(r.entries.empty());
  EXPECT_EQ(r.errors, 1);

  auto free = std::make_unique<TBeam>();
  r = Run(*free);
  EXPECT_TRUE(r.points.empty());
  EXPECT_TRUE(r.entries.empty());
}

// An upside-down T in the beam's-eye view: a stalk 10 mm wide over the axis (y 0..50, the Y jaw)
// on a block 40 mm wide (y -40..0); the view's y runs against the leaf rows' positions. The axis
// lies 5 mm from the block's top edge and every candidate in the stalk within 5 mm of its sides,
// so the search must step down from the outline's vertex mean into the block. GEOS decides
// independently which candidates are clear.
TEST_F(BeamMeasurementPoints, SearchStepsDownFromTheVertexMean) {
  auto b = Beam();
  OpenRows(*b, 5, 35, -20, 20);
  const int n = int(b->MLeaf->TMLK.banks[0].size());
  for (int k = 0; k < n; ++k) {
    const double yc = -200 + 10 * k + 5;
    if (yc > -60 && yc < 0) {
      b->MLeaf->TMLK.banks[0][size_t(k)] = 5;
      b->MLeaf->TMLK.banks[1][size_t(k)] = 5;
    }
  }
  double area = 0;
  const ArrayOfRPoints outline = b->ObrysMLC_IMRT(false, -1, area);
  ASSERT_GE(outline.size(), 8u);
  const TPointR mean = ContourVertexMean(outline);

  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSGeometry* g = polygons_support::ToGeos(ctx, outline);
  GEOSGeometry* ring = GEOSBoundary_r(ctx, g);
  auto clear = [&](const TPointR& P) {
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(ctx, 1, 2);
    GEOSCoordSeq_setXY_r(ctx, s, 0, P.X, P.Y);
    GEOSGeometry* pt = GEOSGeom_createPoint_r(ctx, s);
    double d = 0;
    GEOSDistance_r(ctx, pt, ring, &d);
    const bool result = GEOSContains_r(ctx, g, pt) == 1 && d >= 10;
    GEOSGeom_destroy_r(ctx, pt);
    return result;
  };
  // The fixture does what it says: neither the axis nor the mean qualifies, a later step does.
  EXPECT_NEAR(area, 40 * 40 + 10 * 50, 1e-6);
  EXPECT_FALSE(clear({0, 0}));
  EXPECT_FALSE(clear(mean));
  int expectedStep = -1;
  for (int i = 1; i <= 4 && expectedStep < 0; ++i)
    if (clear({mean.X, mean.Y - 10.0 * i})) expectedStep = i;
  ASSERT_GE(expectedStep, 1) << "mean " << mean.X << " " << mean.Y << " vertices " << outline.size() << " " << [&] {
    std::ostringstream o;
    for (auto& p : outline) o << "(" << p.X << "," << p.Y << ")";
    return o.str();
  }();

  const Result r = Run(*b);
  EXPECT_EQ(r.errors, 0);
  ASSERT_EQ(r.points.size(), 1u);
  EXPECT_NEAR(r.points[0].X, mean.X, 1e-9);
  EXPECT_NEAR(r.points[0].Y, mean.Y - 10.0 * expectedStep, 1e-9);
  EXPECT_LE(r.points[0].Y, -10);  // in the block, below the stalk
  EXPECT_TRUE(clear(r.points[0]));
  ExpectEntriesOnTheBox(*b, r);

  // Turned by the collimator, the same point turns with it.
  auto turned = Beam(0, 90);
  turned->MLeaf->TMLK = b->MLeaf->TMLK;
  const Result t = Run(*turned);
  ASSERT_EQ(t.points.size(), 1u);
  EXPECT_NEAR(t.points[0].X, r.points[0].Y, 1e-9);
  EXPECT_NEAR(t.points[0].Y, -r.points[0].X, 1e-9);
  ExpectEntriesOnTheBox(*turned, t);

  GEOSGeom_destroy_r(ctx, ring);
  GEOSGeom_destroy_r(ctx, g);
  GEOS_finish_r(ctx);
}

// Random leaf apertures: what is returned is the first of the axis and the 10 mm steps down from
// the vertex mean that GEOS finds inside and 10 mm clear of the boundary.
TEST_F(BeamMeasurementPoints, RandomAperturesAgainstGeos) {
  GEOSContextHandle_t ctx = GEOS_init_r();
  std::mt19937 rng(20261214);
  // Every open row covers x 10..15, so the aperture is one piece; it stays within 20 mm of the
  // axis, so every ray meets the box.
  std::uniform_real_distribution<double> left(-10, 20), right(15, 20);
  int decided = 0, found = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    auto b = Beam();
    const int n = int(b->MLeaf->TMLK.banks[0].size());
    for (int k = 0; k < n; ++k) {
      const double yc = -200 + 10 * k + 5;
      double a = 0, c = 0;
      if (yc > -20 && yc < 20) {
        a = left(rng);
        c = right(rng);
      }
      b->MLeaf->TMLK.banks[0][size_t(k)] = a;
      b->MLeaf->TMLK.banks[1][size_t(k)] = c;
    }
    double area = 0;
    const ArrayOfRPoints outline = b->ObrysMLC_IMRT(false, -1, area);
    if (outline.size() < 4) continue;
    GEOSGeometry* g = polygons_support::ToGeos(ctx, outline);
    GEOSGeometry* ring = GEOSBoundary_r(ctx, g);
    const TPointR mean = ContourVertexMean(outline);
    std::optional<TPointR> expected;
    bool ambiguous = false;
    for (int t = 0; t < 6 && !expected; ++t) {
      const TPointR P = t == 0 ? TPointR{0, 0} : TPointR{mean.X, mean.Y - 10.0 * (t - 1)};
      GEOSCoordSequence* s = GEOSCoordSeq_create_r(ctx, 1, 2);
      GEOSCoordSeq_setXY_r(ctx, s, 0, P.X, P.Y);
      GEOSGeometry* pt = GEOSGeom_createPoint_r(ctx, s);
      double d = 0;
      GEOSDistance_r(ctx, pt, ring, &d);
      const bool inside = GEOSContains_r(ctx, g, pt) == 1;
      if (std::fabs(d - 10) < 1e-6 || d < 1e-6) ambiguous = true;
      if (inside && d >= 10) expected = P;
      GEOSGeom_destroy_r(ctx, pt);
    }
    GEOSGeom_destroy_r(ctx, ring);
    GEOSGeom_destroy_r(ctx, g);
    if (ambiguous) continue;
    ++decided;
    const Result r = Run(*b);
    ASSERT_EQ(r.errors, 0);
    ASSERT_EQ(r.points.size(), expected ? 1u : 0u);
    if (!expected) continue;
    ++found;
    EXPECT_NEAR(r.points[0].X, expected->X, 1e-9);
    EXPECT_NEAR(r.points[0].Y, expected->Y, 1e-9);
    ExpectEntriesOnTheBox(*b, r);
  }
  GEOS_finish_r(ctx);
  EXPECT_GE(decided, 10);
  EXPECT_GE(found, 5);
}

}  // namespace
