// Building the body model from a study with worker threads, discarding it, and the density
// overrides inside a structure.
// CTest label: body-model
#include "ct/tests/bodymodel_build_support.h"
#include "ct/tests/phantom_study.h"

#include "core/desktop.h"
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "ct/body_model.h"
#include "ct/body_model_build.h"
#include "ct/study.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>

namespace {

using namespace bodymodel_build_test;

// --- The phantom ----------------------------------------------------------------------------------

TEST(BodyModelBuild, PhantomModelGridAndValues) {
  // One worker and eight must give the same grid and counts.
  for (int workers : {1, 8}) {
    SCOPED_TRACE(workers);
    ScopedWorkers w(workers);
    error_output::Capture errors;
    auto study = phantom_study::Build();
    EXPECT_EQ(errors.count(), 0) << errors.all();
    const TModelTela* m = study->ModelTela_p();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Owner_p(), study.get());
    EXPECT_EQ(m->Pocatek_p().x, -40);
    EXPECT_EQ(m->Pocatek_p().y, -180);
    EXPECT_EQ(m->Pocatek_p().z, -25);
    EXPECT_EQ(m->RozVoxelu_p().x, 1);
    EXPECT_EQ(m->RozVoxelu_p().y, 1);
    EXPECT_EQ(m->RozVoxelu_p().z, 5);
    // 80 × 360 × 11 = 316800 voxels, of which 88000 are body at 1000 and the rest 0, with no third
    // value.
    EXPECT_EQ(m->Rozmery_p(), (T3Dim{80, 360, 11}));
    const auto h = Histogram(*m);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h.at(1000), 88000);
    EXPECT_EQ(h.at(0), 80 * 360 * 11 - 88000);
    EXPECT_EQ(study->Stav_p(), approved);
  }
}

TEST(BodyModelBuild, PhantomSameMatrixWithOneAndEightWorkers) {
  std::unique_ptr<TCTStudy> one, eight;
  {
    ScopedWorkers w(1);
    one = phantom_study::Build();
  }
  {
    ScopedWorkers w(8);
    eight = phantom_study::Build();
  }
  ASSERT_TRUE(one->ModelTela_p() && eight->ModelTela_p());
  EXPECT_TRUE(one->ModelTela_p()->MaticeRelElHust_p() == eight->ModelTela_p()->MaticeRelElHust_p());
  // The couch lies at the phantom's lower face: the lowest body row is the first above it.
  const auto& plane = one->ModelTela_p()->MaticeRelElHust_p()[5];
  EXPECT_EQ(plane[99][40], 0);    // y -80.5: below the couch
  EXPECT_EQ(plane[100][40], 1000);  // y -79.5
  EXPECT_EQ(plane[259][40], 1000);  // y 79.5
  EXPECT_EQ(plane[260][40], 0);     // y 80.5: outside the outline
}

TEST(BodyModelBuild, ProgressReachesTheDesktopOncePerPlane) {
  QuietDesktop().Reset();
  ScopedWorkers w(3);
  auto study = phantom_study::Build();
  const auto progress = QuietDesktop().progress();
  // 12 reports: the start at 0 of 11, then one per plane.
  ASSERT_EQ(progress.size(), 12u);
  EXPECT_EQ(progress.front(), std::make_pair(0, 11));
  std::vector<int> positions;
  for (size_t i = 1; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].second, 11);
    positions.push_back(progress[i].first);
  }
  // Workers finish planes in any order, so the positions are sorted before checking that 1..11
  // each appear once.
  std::sort(positions.begin(), positions.end());
  for (int i = 0; i < 11; ++i) EXPECT_EQ(positions[size_t(i)], i + 1);
  QuietDesktop().Reset();
}

// --- Grid of the model ------------------------------------------------------------------------------

TEST(BodyModelBuild, GridFollowsSpacingAndCoarsestPixels) {
  struct Case {
    const char* name;
    std::vector<SliceSpec> slices;
    double vx, vz;
    uint32_t planes;
  };
  // Plane spacing is the smallest slice gap, or 5 mm for wider gaps, and planes cover the span
  // rounded up: 0..12 at 5 mm gives 0, 5, 10, 15 = 4 planes, 0..14 at 2 mm gives 8.
  const std::vector<Case> cases = {
      {"2.5 mm apart", {{0}, {2.5}, {5}, {7.5}}, 1.0, 2.5, 4},
      {"6 mm apart: 5 mm planes, more planes than slices", {{0}, {6}, {12}}, 1.0, 5.0, 4},
      {"spacing varies: the smallest holds", {{0}, {4}, {12}, {14}}, 1.0, 2.0, 8},
      {"pixels 0.9 and 1.2: the coarser", {{0, true, 0.9}, {5, true, 1.2}, {10, true, 0.9}}, 1.2, 5.0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto study = RectStudy(c.slices);
    error_output::Capture errors;
    ASSERT_TRUE(study->VytvorModelTela(nullptr, false)) << errors.all();
    const TModelTela& m = *study->ModelTela_p();
    EXPECT_EQ(m.RozVoxelu_p().x, c.vx);
    EXPECT_EQ(m.RozVoxelu_p().y, c.vx);
    EXPECT_EQ(m.RozVoxelu_p().z, c.vz);
    int32_t columns = 0;
    // The model is as wide as the slice with the most columns.
    for (int32_t r = 0; r < study->PocetRezu(); ++r) columns = std::max(columns, study->Rez(r)->GetCTMatici(CTM_R)->Columns());
    EXPECT_EQ(m.Rozmery_p().X, uint32_t(columns));
    EXPECT_EQ(m.Rozmery_p().Z, c.planes);
    EXPECT_EQ(m.Pocatek_p().z, c.slices.front().z);
  }
}

TEST(BodyModelBuild, WorkerCountNeverExceedsPlanesAndGivesOneResult) {
  // Three planes on sixteen workers, and one worker for every plane: the same model.
  std::vector<std::vector<TCTMatice>> results;
  // Sixteen workers for three planes must still give three plane reports and the same matrix.
  for (int workers : {1, 2, 3, 16}) {
    SCOPED_TRACE(workers);
    ScopedWorkers w(workers);
    auto study = RectStudy({{0}, {5}, {10}});
    QuietDesktop().Reset();
    ASSERT_TRUE(study->VytvorModelTela(nullptr, false));
    EXPECT_EQ(QuietDesktop().progress().size(), 4u);  // the start and one per plane
    results.push_back(study->ModelTela_p()->MaticeRelElHust_p());
  }
  QuietDesktop().Reset();
  for (size_t i = 1; i < results.size(); ++i) EXPECT_TRUE(results[i] == results[0]);
}

// --- Refusals and failures ----------------------------------------------------------------------

TEST(BodyModelBuild, RefusedStudyKeepsItsModelAndBox) {
  // The text, including its unmatched quote, is compared exactly.
  const std::string message =
      "Class: TCTStudy, Function: VytvorModelTela; Error: Skin is not in all slices or \"CTN_RED curve is not valid!";
  struct Case {
    const char* name;
    std::vector<SliceSpec> slices;
    TFunkceR curve;
  };
  const TFunkceR good{{0, 0.0}, {1100, 1.1}, {3000, 2.012}};
  const std::vector<Case> cases = {
      {"body on two slices", {{0}, {5}, {10, false}}, good},
      {"body missing in the middle", {{0}, {5, false}, {10}}, good},
      {"curve of one point", {{0}, {5}, {10}}, {{0, 1.0}}},
      {"second density 0", {{0}, {5}, {10}}, {{0, 0.0}, {1000, 0.0}, {3000, 2.0}}},
      {"empty curve", {{0}, {5}, {10}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The study first gets a model from four good slices, then loses what makes it buildable.
    auto study = RectStudy({{0}, {5}, {10}, {15}});
    ASSERT_TRUE(study->VytvorModelTela(nullptr, false));
    const TModelTela* old = study->ModelTela_p();
    const auto oldValues = old->MaticeRelElHust_p();
    const T3DRect oldBox = study->p_3DRect();
    auto broken = RectStudy(c.slices);
    study->Rezy_p().ClearItems();
    while (broken->PocetRezu() > 0) {
      // Extract hands over the slice, so it is moved from the broken study into the one that
      // already has a model.
      study->AddRez(std::unique_ptr<TCTRez>(static_cast<TCTRez*>(broken->Rezy_p().Extract(0).release())));
    }
    study->setCTN_RED_p(c.curve);
    // The state is set to approved so the check can show that a refused build leaves it alone.
    study->setStav_p(approved);
    error_output::Capture errors;
    EXPECT_FALSE(study->VytvorModelTela(nullptr, false));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.line(0), message);
    // A refused build keeps the old model object, its values and the study's z extent.
    EXPECT_EQ(study->ModelTela_p(), old);
    EXPECT_TRUE(study->ModelTela_p()->MaticeRelElHust_p() == oldValues);
    EXPECT_EQ(study->p_3DRect().LB.z, oldBox.LB.z);
    EXPECT_EQ(study->p_3DRect().RT.z, oldBox.RT.z);
    EXPECT_EQ(study->Stav_p(), approved);
  }
}

TEST(BodyModelBuild, WorkerFailureLeavesNoModel) {
  // A curve that gives no number above 1100 makes every worker that meets bone fail.
  auto study = RectStudy({{0, true, 1.0, 1500}, {5, true, 1.0, 1500}, {10, true, 1.0, 1500}});
  ASSERT_TRUE(study->VytvorModelTela(nullptr, false));
  study->setStav_p(approved);
  // The curve turns NaN above 1100, so any bone voxel at CT 1500 has no density.
  study->setCTN_RED_p({{0, 0.0}, {1100, 1.1}, {3000, std::nan("")}});
  ScopedWorkers w(2);
  error_output::Capture errors;
  EXPECT_FALSE(study->VytvorModelTela(nullptr, false));
  // A failed build drops even the model built just before and sets the study back to working.
  EXPECT_EQ(study->ModelTela_p(), nullptr);
  EXPECT_EQ(study->Stav_p(), working);
  // One line from each failed worker, then the study's.
  ASSERT_EQ(errors.count(), 3) << errors.all();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(errors.line(i).rfind("Class: TThread_ModelTela, Function: Execute; Error: ", 0), 0u);
  EXPECT_EQ(errors.line(2), "Class: TCTStudy, Function: VytvorModelTela; Error: 3D model calculation error!");
}

TEST(BodyModelBuild, DensityBeyondTheVoxelRangeFailsInsteadOfWrapping) {
  // Extrapolated past 19.999 the tissue would read as a fixation mark; below 0 it would wrap.
  for (const TFunkceR& curve : {TFunkceR{{0, 0.0}, {1000, 1.0}, {1001, 30.0}}, TFunkceR{{0, 0.5}, {1, 1.0}, {2, -50.0}}}) {
    auto study = RectStudy({{0, true, 1.0, 1500}, {5, true, 1.0, 1500}, {10, true, 1.0, 1500}});
    study->setCTN_RED_p(curve);
    error_output::Capture errors;
    EXPECT_FALSE(study->VytvorModelTela(nullptr, false));
    EXPECT_EQ(study->ModelTela_p(), nullptr);
    // At least one worker line and the study's own line.
    EXPECT_GE(errors.count(), 2);
  }
}

// --- The voxel rule, worker by worker ------------------------------------------------------------

// Runs one worker on the calling thread over a fresh model of the study's grid.
struct WorkerRun {
  std::unique_ptr<TModelTela> model;
  // Stays −1 until WaitFor returns the worker's result.
  int32_t result = -1;
};

WorkerRun RunWorker(const TCTStudy& study, bool fixation, const T3DRect& box, const T3DPointR& couch,
                    const T3DPointR& origin, const T3Dim& dims, double vz = 5.0, int32_t cv = 0, int32_t pj = 1) {
  WorkerRun r;
  r.model = std::make_unique<TModelTela>(origin, T3DPointR{1, 1, vz}, dims);
  // The worker reads the study and the curve and writes only into r.model; cv and pj choose which
  // planes it fills.
  TThread_ModelTela t(study, *r.model, fixation, study.Struktury_p()->IDStrukturyTelo(), box, study.CTN_RED_p(), couch,
                      cv, pj);
  t.Start();
  r.result = t.WaitFor();
  return r;
}

// X −10..10 and z 0..10 are fixed; only the y range changes.
T3DRect Box(double y0, double y1) {
  T3DRect b;
  b.LB = {-10, y0, 0};
  b.RT = {10, y1, 10};
  return b;
}

TEST(BodyModelBuild, VoxelRuleTable) {
  // Slices at 0, 5, 10 with a body of x -10..10, y -10..10 on 40 x 40 pixels over -20..20.
  // Each case names one voxel (column, row) of plane 0 and the CT value of its pixel.
  struct Case {
    const char* name;
    int32_t i, j;
    uint16_t ct;
    bool fixation;
    double couchY;
    T3DRect box;
    uint16_t expected;
  };
  // An infinite couch height stands for no couch.
  const double inf = std::numeric_limits<double>::infinity();
  const T3DRect box = Box(-10, 10);
  // Cases pin that CT 0 becomes 1, bone follows the curve, and outside voxels become 20000 + CT
  // only when fixation is asked, a couch exists, the voxel is above it and CT is over 100. Row
  // centres are j − 19.5, so row 11 is −8.5, below a couch at −5, while row 15 is −4.5; with box
  // top −5 the limit is 5, so row 24 at 4.5 fills and row 26 at 6.5 does not.
  const std::vector<Case> cases = {
      {"inside, water", 20, 20, 1000, false, inf, box, 1000},
      {"inside, CT 0 read as 1", 20, 20, 0, false, inf, box, 1},
      {"inside, bone", 20, 20, 2000, false, inf, box, 1532},
      {"outside, no fixation asked", 2, 20, 1500, false, -15, box, 0},
      {"outside above the couch, CT 101: fixation mark", 2, 20, 101, true, -15, box, 20101},
      {"outside above the couch, CT 100: nothing", 2, 20, 100, true, -15, box, 0},
      {"outside, no couch: no fixation", 2, 20, 1500, true, inf, box, 0},
      {"outside below the couch: nothing", 2, 2, 1500, true, -15, box, 0},
      {"inside below the couch: 0", 20, 11, 1000, false, -5, box, 0},
      {"inside on the couch row above it", 20, 15, 1000, false, -5, box, 1000},
      {"no couch: below the box bottom is 0", 20, 11, 1000, false, inf, Box(-5, 10), 0},
      {"rows above the box top + 10 mm are 0 even inside", 20, 26, 1000, false, inf, Box(-10, -5), 0},
      {"rows up to the box top + 10 mm are filled", 20, 24, 1000, false, inf, Box(-10, -5), 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every pixel on each slice carries the case's CT value.
    auto study = RectStudy({{0, true, 1.0, c.ct}, {5, true, 1.0, c.ct}, {10, true, 1.0, c.ct}});
    // Grid origin (−20, −20, 0) with 40 × 40 × 1 voxels of 1 mm puts voxel (20, 20) at (0.5, 0.5).
    const WorkerRun r = RunWorker(*study, c.fixation, c.box, {0, c.couchY, 0}, {-20, -20, 0}, {40, 40, 1});
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.model->MaticeRelElHust_p()[0][size_t(c.j)][size_t(c.i)], c.expected);
  }
}

TEST(BodyModelBuild, PlaneNearestToASliceWithoutBodyStaysZero) {
  // Planes at 0, 5, 10, 15, 20; the slice at 20 shows tissue and a fixation but no body outline.
  auto study = RectStudy({{0}, {5}, {10}, {20, false, 1.0, 1500}});
  const WorkerRun r = RunWorker(*study, true, Box(-10, 10), {0, -15, 0}, {-20, -20, 0}, {40, 40, 5});
  ASSERT_EQ(r.result, 0);
  const auto& m = r.model->MaticeRelElHust_p();
  // Plane 4 at z 20 takes the slice without a body, so it stays all zero even with tissue,
  // fixation asked and a couch.
  for (const auto& row : m[4]) for (uint16_t v : row) ASSERT_EQ(v, 0);
  EXPECT_EQ(m[3][20][20], 1000);  // z 15 lies as near to 10 as to 20: the tie goes to 10
  EXPECT_EQ(m[2][20][20], 1000);
}

TEST(BodyModelBuild, WorkerFillsOnlyItsOwnPlanes) {
  auto study = RectStudy({{0}, {5}, {10}, {15}, {20}, {25}, {30}});
  // cv 1 and pj 3 make this worker fill planes 1 and 4 only, which the loop checks as k % 3 == 1.
  const WorkerRun r = RunWorker(*study, false, Box(-10, 10), {0, -15, 0}, {-20, -20, 0}, {40, 40, 7}, 5.0, 1, 3);
  ASSERT_EQ(r.result, 0);
  for (int32_t k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(r.model->MaticeRelElHust_p()[size_t(k)][20][20], (k % 3 == 1) ? 1000 : 0);
  }
}

// --- Discarding ---------------------------------------------------------------------------------

TEST(BodyModelBuild, DiscardAndCouch) {
  auto study = RectStudy({{0}, {5}, {10}});
  study->setStav_p(approved);
  // Discarding with no model leaves the state unchanged.
  study->ZrusModeltela();  // no model: nothing happens
  EXPECT_EQ(study->Stav_p(), approved);
  ASSERT_TRUE(study->VytvorModelTela(nullptr, false));
  const auto before = study->ModelTela_p()->MaticeRelElHust_p();
  // With a model already built, this call leaves both its values and its dimensions unchanged.
  study->RozsireniModeluTela(nullptr, TRectR{-100, 100, 100, -100});
  EXPECT_TRUE(study->ModelTela_p()->MaticeRelElHust_p() == before);
  EXPECT_EQ(study->ModelTela_p()->Rozmery_p(), (T3Dim{40, 40, 3}));
  study->ZrusModeltela();
  EXPECT_EQ(study->ModelTela_p(), nullptr);
  // Discarding an existing model sets the study back to working.
  EXPECT_EQ(study->Stav_p(), working);

  study->setStul_p({1, 2, 3});
  // The couch is reset to +∞ in every coordinate, the value the voxel rule treats as no couch.
  study->ZrusStul();
  for (double c : {study->Stul_p().x, study->Stul_p().y, study->Stul_p().z}) EXPECT_TRUE(std::isinf(c) && c > 0);
}

}  // namespace
