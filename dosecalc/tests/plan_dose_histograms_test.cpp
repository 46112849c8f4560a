// Dose-volume histograms on the water block: the node search of a structure (against GEOS on the
// nearest slice's outline) and of the body outside every target, the statistics and both bin
// arrays on the total-dose scale, the reuse of the node list, the calculation models, the
// failures that leave no histogram, and the constraint score of an IMRT plan.
// CTest label: histograms
#include "core/error_output.h"
#include "core/progress_bar.h"
#include "ct/structures.h"
#include "dosecalc/tests/planes_dvh_support.h"
#include "geometry/tests/polygons_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace planes_dvh_test;

namespace {

constexpr const char* kStructureLine = "Class: TOzarovaciPlan, Function: VypocetStruktura; Error: ";
constexpr const char* kVoxelsLine = "Class: TOzarovaciPlan, Function: VypocetVoxely; Error: ";
constexpr const char* kTotalCVLine = "Class: TOzarovaciPlan, Function: GetTotalCV; Error: ";

// The target's outline: between the grid's nodes on every side (nodes lie on multiples of 10).
const ArrayOfRPoints kTarget = water_block::Rectangle(-23, -77, 17, -33);
constexpr double kTargetFromZ = -20, kTargetToZ = 20;  // slices that carry it

class PlanDoseHistograms : public GridFixture {
 public:
  // A structure of the given type outlined on the transverse slices from z0 to z1.
  void AddStructure(const QString& id, TTypyStruktur type, const ArrayOfRPoints& outline, double z0, double z1) const {
    study().Struktury_p()->Add(std::make_unique<TStructura>(id, uint8_t(type), TColor(0), 1.0, true));
    for (int32_t i = 0; i < study().PocetRezu(); ++i) {
      TCTRez* r = study().Rez(i);
      if (r->Souradnice_p() < z0 - 1e-9 || r->Souradnice_p() > z1 + 1e-9) continue;
      auto o = std::make_unique<TObrysStruktury>(id, true, false, std::make_unique<TVemraList>());
      o->PridaniKrivky(outline, 0);
      r->PridejObrysStruktury(o);
    }
  }
  // Every node calculated with dose d(i, j, k).
  void Fill(const std::function<double(int, int, int)>& d) const {
    for (int k = 0; k < int(kNodes); ++k)
      for (int j = 0; j < int(kNodes); ++j)
        for (int i = 0; i < int(kNodes); ++i) Node(i, j, k) = TDoseElement{C_Calculated, {}, d(i, j, k)};
  }
  // Node doses on the total-dose scale k = total / (reference level x NormH).
  void Scale(double total, double level, double normH) const {
    plan().setCelkovaDavka_p(total);
    plan().ReferencUroven = level;
    plan().NormH = normH;
  }
  static int Index(int i, int j, int k) { return i + int(kNodes) * (j + int(kNodes) * k); }
};

// The target's 80 nodes: x -20..10, y -70..-40, z -20..20 (4 x 4 x 5).
std::vector<int32_t> TargetNodes() {
  std::vector<int32_t> v;
  for (int k = 3; k <= 7; ++k)
    for (int j = 4; j <= 7; ++j)
      for (int i = 3; i <= 6; ++i) v.push_back(i + 11 * (j + 11 * k));
  return v;
}

TEST_F(PlanDoseHistograms, NodesAllAtOneDose) {
  AddStructure("PTV", TV, kTarget, kTargetFromZ, kTargetToZ);
  const struct {
    const char* name;
    double node, total, level, normH;
  } cases[] = {
      {"k = 2", 5, 2, 1, 1},
      {"k = 5 from level and NormH", 2, 2, 0.8, 0.5},
      {"k = 1", 10, 3, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fill([&](int, int, int) { return c.node; });
    Scale(c.total, c.level, c.normH);
    error_output::Capture lines;
    ASSERT_TRUE(plan().VypocetStruktura("PTV", nullptr)) << lines.all();
    EXPECT_EQ(lines.count(), 0);
    const THistogram* h = plan().GetHistogram("ptv");  // found whatever the case
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Voxels, TargetNodes());
    EXPECT_EQ(h->Nstr, 80);
    EXPECT_DOUBLE_EQ(h->Dmin, 10);
    EXPECT_DOUBLE_EQ(h->Dmax, 10);
    EXPECT_NEAR(h->Dstr, 10, 1e-12);
    ASSERT_EQ(h->Integralni.size(), 101u);
    ASSERT_EQ(h->Diferencialni.size(), 101u);
    for (int l = 0; l <= 100; ++l) {
      EXPECT_EQ(h->Integralni[l], 80) << l;
      EXPECT_EQ(h->Diferencialni[l], l == 100 ? 80 : 0) << l;
    }
  }
  EXPECT_EQ(plan().KolekceHistogramu->Count(), 1);  // refreshed, never a second one
}

// The node list equals the nodes GEOS finds inside the outline of the nearest transverse slice,
// for a star-shaped outline whose edges pass no node closely.
TEST_F(PlanDoseHistograms, NodeSearchAgreesWithGeos) {
#ifndef VEMRA_HAVE_GEOS
  GTEST_SKIP() << "GEOS is not available";
#else
  std::mt19937 rng(47);
  const ArrayOfRPoints star = polygons_support::RandomStarPolygon(rng, {-3, -55}, 17, 12, 44);
  ArrayOfRPoints closed = star;
  if (!(closed.front() == closed.back())) closed.push_back(closed.front());
  AddStructure("Star", ROI, closed, -30, 15);
  Fill([](int, int, int) { return 1.0; });
  Scale(1, 1, 1);
  ASSERT_TRUE(plan().VypocetStruktura("Star", nullptr));

  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSGeometry* poly = polygons_support::ToGeos(ctx, closed);
  std::vector<int32_t> expected;
  for (int k = 0; k < int(kNodes); ++k) {
    // The nearest slice: every 5 mm, so a node's z is a slice's own.
    const double z = kOrigin.z + kStep * k;
    const bool outlined = z >= -30 && z <= 15;
    for (int j = 0; j < int(kNodes); ++j) {
      for (int i = 0; i < int(kNodes); ++i) {
        const T3DPointR P = NodePoint(i, j, k);
        GEOSGeometry* pt = GEOSGeom_createPointFromXY_r(ctx, P.x, P.y);
        double dist = 0;
        GEOSGeometry* ring = GEOSBoundary_r(ctx, poly);
        GEOSDistance_r(ctx, ring, pt, &dist);
        ASSERT_GT(dist, 1e-3) << "an outline edge passes node " << i << "," << j;
        if (outlined && GEOSContains_r(ctx, poly, pt) == 1) expected.push_back(Index(i, j, k));
        GEOSGeom_destroy_r(ctx, ring);
        GEOSGeom_destroy_r(ctx, pt);
      }
    }
  }
  GEOSGeom_destroy_r(ctx, poly);
  GEOS_finish_r(ctx);
  ASSERT_GT(expected.size(), 20u);
  EXPECT_EQ(plan().GetHistogram("Star")->Voxels, expected);
#endif
}

// The body's histogram covers the body outside every target: two targets, one node list.
TEST_F(PlanDoseHistograms, BodyLeavesOutEveryTarget) {
  AddStructure("PTV", TV, kTarget, kTargetFromZ, kTargetToZ);
  AddStructure("PTV2", TV, water_block::Rectangle(23, -107, 47, -83), -50, -35);  // x 30, 40; y -100, -90; z -50, -40
  AddStructure("Cord", ROI, water_block::Rectangle(-47, -27, -33, -13), -50, 50);  // not a target: stays in the body
  Fill([](int i, int, int) { return 1.0 + i; });
  Scale(1, 1, 1);
  const QString body = study().Struktury_p()->IDStrukturyTelo();
  ASSERT_TRUE(plan().VypocetStruktura(body, nullptr));
  const THistogram* h = plan().GetHistogram(body);
  ASSERT_TRUE(h);
  std::vector<int32_t> target = TargetNodes();
  for (int k : {0, 1})
    for (int j : {1, 2})
      for (int i : {8, 9}) target.push_back(Index(i, j, k));
  EXPECT_EQ(h->Nstr, 1331 - 80 - 8);
  for (const int32_t t : target) EXPECT_FALSE(std::binary_search(h->Voxels.begin(), h->Voxels.end(), t)) << t;
  EXPECT_TRUE(std::is_sorted(h->Voxels.begin(), h->Voxels.end()));
  EXPECT_DOUBLE_EQ(h->Dmin, 1);
  EXPECT_DOUBLE_EQ(h->Dmax, 11);
}

// A structure that covers no node: an empty histogram that succeeds, never extremes left over.
TEST_F(PlanDoseHistograms, StructureBetweenTheNodes) {
  AddStructure("Tiny", ROI, water_block::Rectangle(-8, -58, -2, -52), -20, 20);
  Fill([](int, int, int) { return 3.0; });
  Scale(1, 1, 1);
  ASSERT_TRUE(plan().VypocetStruktura("Tiny", nullptr));
  const THistogram* h = plan().GetHistogram("Tiny");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Nstr, 0);
  EXPECT_EQ(h->Dmin, 0);
  EXPECT_EQ(h->Dmax, 0);
  EXPECT_EQ(h->Dstr, 0);
  EXPECT_EQ(h->Integralni, std::vector<double>(101, 0.0));
  EXPECT_EQ(h->Diferencialni, std::vector<double>(101, 0.0));
  // A structure without any outline has no box at all: no node either.
  AddStructure("Unoutlined", ROI, kTarget, 1, 0);
  ASSERT_TRUE(plan().VypocetStruktura("Unoutlined", nullptr));
  EXPECT_EQ(plan().GetHistogram("Unoutlined")->Nstr, 0);
}

// A second calculation keeps the node list (found even after the structure is gone) and only
// refreshes the doses; the pencil-beam model calculates the list's waiting nodes.
TEST_F(PlanDoseHistograms, SecondCalculationReusesTheNodeList) {
  AddStructure("PTV", TV, kTarget, kTargetFromZ, kTargetToZ);
  Fill([](int, int, int) { return 1.0; });
  Scale(1, 1, 1);
  ASSERT_TRUE(plan().VypocetStruktura("PTV", nullptr));
  study().Struktury_p()->ZruseniStruktury("PTV");
  Fill([](int i, int, int) { return 1.0 + i; });
  ASSERT_TRUE(plan().VypocetStruktura("PTV", nullptr));
  const THistogram* h = plan().GetHistogram("PTV");
  EXPECT_EQ(h->Voxels, TargetNodes());
  EXPECT_DOUBLE_EQ(h->Dmin, 4);
  EXPECT_DOUBLE_EQ(h->Dmax, 7);
  EXPECT_NEAR(h->Dstr, 5.5, 1e-12);
}

// The models: a pencil-beam plan calculates the list's waiting nodes only; a server plan takes the
// doses as they are for a structure but fails for a node list; Other fails both.
TEST_F(PlanDoseHistograms, CalculationModels) {
  AddStructure("PTV", TV, kTarget, kTargetFromZ, kTargetToZ);
  AddBeam(rig().Square(100));
  Scale(1, 1, 1);
  error_output::Capture lines;
  ASSERT_TRUE(plan().VypocetStruktura("PTV", nullptr)) << lines.all();
  int calculated = 0;
  for (const TDoseElement& e : plan().VoxelField->DoseField) calculated += e.Status == C_Calculated;
  EXPECT_EQ(calculated, 80);
  for (const int32_t i : TargetNodes()) EXPECT_GT(plan().VoxelField->DoseField[size_t(i)].D, 0);
  const THistogram* h = plan().GetHistogram("PTV");
  EXPECT_GT(h->Dmin, 0);

  std::vector<double> hst;
  double mx = -7, mn = -7, mean = -7;
  plan().ModelVypoctu = Server_PB;
  Fill([](int, int, int) { return 2.0; });
  Scale(1, 1, 1);  // the calculation above set NormH anew
  error_output::Capture serverLines;
  EXPECT_TRUE(plan().VypocetStruktura("PTV", nullptr));
  EXPECT_DOUBLE_EQ(plan().GetHistogram("PTV")->Dmax, 2);
  EXPECT_FALSE(plan().VypocetVoxely(TargetNodes(), hst, mx, mn, mean, true, nullptr));
  ASSERT_EQ(serverLines.count(), 1);
  EXPECT_EQ(serverLines.line(0), std::string(kVoxelsLine) + "Calculation of dose distribution fault !");
  EXPECT_TRUE(hst.empty());
  EXPECT_EQ(mx, -7);  // out-values untouched on failure
  EXPECT_EQ(mn, -7);
  EXPECT_EQ(mean, -7);

  plan().ModelVypoctu = Other;
  error_output::Capture otherLines;
  EXPECT_FALSE(plan().VypocetStruktura("PTV", nullptr));
  EXPECT_EQ(plan().GetHistogram("PTV"), nullptr);
  ASSERT_EQ(otherLines.count(), 1);
  EXPECT_EQ(otherLines.line(0), std::string(kStructureLine) + "Calculation of dose distribution fault !");
}

// VypocetVoxely: integral or differential counts for any node list, in list order.
TEST_F(PlanDoseHistograms, StatisticsOfANodeList) {
  // Doses 0 .. 50 in steps of 0.5 on 101 nodes, with k = 1: each level holds exactly one node.
  std::vector<int32_t> nodes(101);
  std::iota(nodes.begin(), nodes.end(), 200);
  Fill([](int, int, int) { return 0.0; });
  for (int n = 0; n <= 100; ++n) plan().VoxelField->DoseField[size_t(200 + n)].D = 0.5 * n;
  Scale(1, 1, 1);
  std::vector<double> integral, differential;
  double mx = 0, mn = 0, mean = 0;
  ASSERT_TRUE(plan().VypocetVoxely(nodes, integral, mx, mn, mean, true, nullptr));
  ASSERT_TRUE(plan().VypocetVoxely(nodes, differential, mx, mn, mean, false, nullptr));
  EXPECT_EQ(mx, 50);
  EXPECT_EQ(mn, 0);
  EXPECT_NEAR(mean, 25, 1e-12);
  for (int l = 0; l <= 100; ++l) {
    EXPECT_EQ(integral[l], 101 - l) << l;
    EXPECT_EQ(differential[l], 1) << l;
  }
  // An empty list is refused, a node outside the grid too.
  const struct {
    std::vector<int32_t> list;
    const char* message;
  } bad[] = {{{}, "Voxels=nil"}, {{5, 1331}, "Voxel index out of the voxel field"}, {{-1}, "Voxel index out of the voxel field"}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.message);
    error_output::Capture lines;
    EXPECT_FALSE(plan().VypocetVoxely(c.list, integral, mx, mn, mean, true, nullptr));
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), std::string(kVoxelsLine) + c.message);
  }
}

// Every failure of VypocetStruktura: False, one line (none under a bar whose Tag is set), and no
// histogram of that structure left, also one from before the call.
TEST_F(PlanDoseHistograms, FailuresLeaveNoHistogram) {
  AddStructure("PTV", TV, kTarget, kTargetFromZ, kTargetToZ);
  const struct {
    const char* name;
    QString id;
    std::function<void(PlanDoseHistograms&)> spoil;
    const char* message;
  } cases[] = {
      {"unknown structure", "Nowhere", [](PlanDoseHistograms&) {}, "Structure (Nowhere)=nil"},
      {"node in error", "PTV", [](PlanDoseHistograms& t) { t.Node(5, 5, 5).Status = C_Error; }, "Calculation of dose distribution fault !"},
      {"NormH -1", "PTV", [](PlanDoseHistograms& t) { t.plan().NormH = -1; }, "NormH<=0 !"},
      {"reference level 0", "PTV", [](PlanDoseHistograms& t) { t.plan().ReferencUroven = 0; },
       "Dose scale of the plan is not valid (total dose or reference level)"},
      {"no study", "PTV", [](PlanDoseHistograms& t) { t.plan().Owner = nullptr; }, "No CT study assigned to \"OzarPlan\"!"},
      {"Monte-Carlo with waiting nodes", "PTV",
       [](PlanDoseHistograms& t) {
         t.plan().ModelVypoctu = Monte_Carlo;
         t.Node(0, 0, 0).Status = C_Wait;
       },
       "Calculation of dose distribution fault !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int tag : {0, 1}) {
      SCOPED_TRACE(tag);
      ResetGrid();
      plan().ModelVypoctu = Pencil_Beam;
      Fill([](int, int, int) { return 1.0; });
      Scale(1, 1, 1);
      // A histogram from before, with statistics that would be stale.
      plan().KolekceHistogramu->ClearItems();
      auto old = std::make_unique<THistogram>(c.id, 1);
      old->Dmax = 99;
      plan().KolekceHistogramu->Add(std::move(old));
      c.spoil(*this);
      TProgressBar bar;
      bar.setTag(tag);
      error_output::Capture lines;
      EXPECT_FALSE(plan().VypocetStruktura(c.id, &bar));
      EXPECT_EQ(plan().GetHistogram(c.id), nullptr);
      const bool written = lines.all().find(kStructureLine) != std::string::npos;
      EXPECT_EQ(written, tag == 0) << lines.all();
      if (tag == 0) {
        EXPECT_EQ(lines.line(lines.count() - 1), std::string(kStructureLine) + c.message);
      }
      plan().Owner = &study();
    }
  }
}

// The grid is made when missing, over the study's box with the common settings' voxel size.
TEST_F(PlanDoseHistograms, GridIsMadeWhenMissing) {
  AddStructure("PTV", TV, kTarget, kTargetFromZ, kTargetToZ);
  plan().VoxelField.reset();
  CommonData->setVoxelSize_p(20);
  plan().ModelVypoctu = Server_PB;  // doses as they are: 0
  Scale(1, 1, 1);
  ASSERT_TRUE(plan().VypocetStruktura("PTV", nullptr));
  ASSERT_TRUE(plan().VoxelField);
  EXPECT_EQ(plan().VoxelField->VoxelSize, 20);
  EXPECT_GT(plan().GetHistogram("PTV")->Nstr, 0);
}

// The constraint score needs an IMRT or IMAT plan with objectives and histograms; a plan whose
// ICRU point has no dose cannot be scored.
TEST_F(PlanDoseHistograms, ConstraintScoreRefusals) {
  {
    error_output::Capture lines;
    EXPECT_EQ(plan().GetTotalCV(true, true), -1);  // _klasik
    EXPECT_EQ(lines.count(), 0);
  }
  plan().ZmenaTypuPlanu(_IMRT);
  ASSERT_TRUE(plan().KolekceIMRTObjemu);
  {
    // No beams: the dose at the ICRU point is 0 (or fails), so nothing can be scaled.
    error_output::Capture lines;
    EXPECT_EQ(plan().GetTotalCV(true, true), -1);
    ASSERT_GE(lines.count(), 1);
    EXPECT_EQ(lines.line(lines.count() - 1), std::string(kTotalCVLine) + "Dose at the ICRU point is not positive");
  }
  plan().DavkoveBody = std::make_unique<TKolekceDavkovychBodu>();
  {
    error_output::Capture lines;
    EXPECT_EQ(plan().GetTotalCV(false, false), -1);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), std::string(kTotalCVLine) + "ICRU point is missing");
  }
}

}  // namespace

namespace {

// The constraint score on node lists with hand-made doses. The plan's total dose is set to the
// dose at the ICRU point, so node doses are scored as they stand (k' = 1).
class PlanDoseHistogramsConstraints : public PlanDoseHistograms {
 public:
  void SetUp() override {
    PlanDoseHistograms::SetUp();
    AddBeam(rig().Square(100));
    plan().TypPlanu = _IMRT;
    const double icru = plan().DavkaBod_BezLI(plan().DavkoveBody->ICRUPoint_p()->P);
    ASSERT_GT(icru, 0);
    Fill([](int, int, int) { return 0.0; });
    Scale(icru, 1, icru);  // k = k' = 1
  }
  // Nodes 0 .. n-1 carry the given doses.
  std::vector<int32_t> Doses(const std::vector<double>& d) const {
    std::vector<int32_t> nodes(d.size());
    for (size_t n = 0; n < d.size(); ++n) {
      nodes[n] = int32_t(n);
      plan().VoxelField->DoseField[n].D = d[n];
    }
    return nodes;
  }
  TIMRTObjem& Objective(const QString& id, bool target, const ArrayOfRPoints& constraints, double weight = 1,
                        bool selected = true) const {
    auto o = std::make_unique<TIMRTObjem>();
    o->IDStr = id;
    o->TypStr = uint8_t(target ? TV : ROI);
    o->Contraints = constraints;
    o->W = weight;
    o->Vybran = selected;
    TIMRTObjem& raw = *o;
    plan().KolekceIMRTObjemu->Add(std::move(o));
    return raw;
  }
};

// 100 nodes, maximum 50 (levels every 0.5): 69 at 5, one at 20, 20 strictly between 20 and 26,
// ten from 26 up. The volume at or above 20 is 31 %; it first falls to 10 % at the level 26.
std::vector<double> UpperCase() {
  std::vector<double> d(69, 5.0);
  d.push_back(20.0);
  for (int m = 0; m < 19; ++m) d.push_back(20.3 + 0.3 * m);  // 20.3 .. 25.7
  d.push_back(25.8);
  for (double x : {26.0, 27.0, 28.0, 29.0, 30.0, 31.0, 32.0, 33.0, 34.0, 50.0}) d.push_back(x);
  return d;
}

// 100 nodes, maximum 50: 90 at 45, four between 38 and 40, five at 30, one at 50. At least 95 %
// of the volume first reaches the level 38.
std::vector<double> LowerCase() {
  std::vector<double> d(90, 45.0);
  for (double x : {38.2, 38.6, 39.1, 39.6}) d.push_back(x);
  for (int m = 0; m < 5; ++m) d.push_back(30.0);
  d.push_back(50.0);
  return d;
}

TEST_F(PlanDoseHistogramsConstraints, ViolatingBands) {
  const struct {
    const char* name;
    std::vector<double> doses;
    bool target;
    ArrayOfRPoints constraints;
    double expected;  // percent
  } cases[] = {
      {"upper (20, 10): the nodes strictly between 20 and 26", UpperCase(), false, {{20, 10}}, 20},
      {"upper constraint met at its own level", UpperCase(), false, {{26, 10}}, 0},
      {"lower (40, 95): the nodes between 38 and 40", LowerCase(), true, {{40, 95}}, 4},
      {"lower met on its own level", LowerCase(), true, {{45, 90}}, 0},
      // The target's second point is an upper constraint (39, 5): up to the level 45.5; the
      // nodes at 39.1 and 39.6 violate both and count once.
      {"lower and upper, each node once", LowerCase(), true, {{40, 95}, {39, 5}}, 94},
      {"a non-target's first point is an upper constraint", LowerCase(), false, {{40, 95}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plan().KolekceIMRTObjemu->ClearItems();
    const std::vector<int32_t> nodes = Doses(c.doses);
    Objective("A", c.target, c.constraints).Voxels = nodes;
    error_output::Capture lines;
    EXPECT_NEAR(plan().GetTotalCV(false, c.target), c.expected, 1e-9) << lines.all();
    EXPECT_EQ(lines.count(), 0);
    // The other kind of objective is not scored.
    EXPECT_EQ(plan().GetTotalCV(false, !c.target), -1);
  }
}

// Weights, selection, objectives without points, and the plan's stored histogram (TotVol).
TEST_F(PlanDoseHistogramsConstraints, WeightsSelectionAndStoredHistograms) {
  const std::vector<int32_t> nodes = Doses(UpperCase());
  Objective("A", false, {{20, 10}}, 1).Voxels = nodes;  // 20 %
  Objective("B", false, {{26, 10}}, 3).Voxels = nodes;  // 0 %
  Objective("C", false, {}, 100).Voxels = nodes;        // no points: not counted
  Objective("D", false, {{0, 0}}, 50, false).Voxels = nodes;  // not selected
  EXPECT_NEAR(plan().GetTotalCV(false, false), (1 * 20.0 + 3 * 0.0) / 4, 1e-9);

  // Only unselected targets: nothing scored, -1 and no line.
  Objective("T", true, {{40, 95}}, 1, false).Voxels = nodes;
  {
    error_output::Capture lines;
    EXPECT_EQ(plan().GetTotalCV(false, true), -1);
    EXPECT_EQ(lines.count(), 0);
  }
  // Counted objectives of weight 0 only.
  plan().KolekceIMRTObjemu->ClearItems();
  Objective("A", false, {{20, 10}}, 0).Voxels = nodes;
  {
    error_output::Capture lines;
    EXPECT_EQ(plan().GetTotalCV(false, false), -1);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), std::string(kTotalCVLine) + "weight sum = 0");
  }
}

// Scored on the stored histogram of the structure, the result equals the score on the same
// node list; without that histogram, or with a node not calculated, it fails.
TEST_F(PlanDoseHistogramsConstraints, StoredHistogramOfTheStructure) {
  AddStructure("PTV", TV, kTarget, kTargetFromZ, kTargetToZ);
  const std::vector<int32_t> target = TargetNodes();
  for (size_t n = 0; n < target.size(); ++n) plan().VoxelField->DoseField[size_t(target[n])].D = 30.0 + 0.25 * double(n);
  TIMRTObjem& o = Objective("PTV", true, {{40, 90}, {45, 20}});
  o.Voxels = target;
  {
    error_output::Capture lines;
    EXPECT_EQ(plan().GetTotalCV(true, true), -1);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), std::string(kTotalCVLine) + "Histogram of a Structure not calculated");
  }
  ASSERT_TRUE(plan().VypocetStruktura("PTV", nullptr));
  const double own = plan().GetTotalCV(false, true);
  EXPECT_GT(own, 0);
  EXPECT_DOUBLE_EQ(plan().GetTotalCV(true, true), own);
  plan().VoxelField->DoseField[size_t(target[7])].Status = C_Wait;
  error_output::Capture lines;
  EXPECT_EQ(plan().GetTotalCV(true, true), -1);
  ASSERT_EQ(lines.count(), 1);
  EXPECT_EQ(lines.line(0), std::string(kTotalCVLine) + "Dose not calculated yet");
}

}  // namespace
