// The dose-calculation object: how voxel mode shares the work among its workers and steps the
// progress bar, failed voxels, point mode with one and with several calculation beams, the
// failures that must be reported instead of summed, and the results against each other: voxel
// against point mode, 1 against 8 workers, and the symmetry of an open field.
// CTest label: workers
#include "core/desktop.h"
#include "core/dose_grids.h"
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "core/progress_bar.h"
#include "dosecalc/dose_workers.h"
#include "dosecalc/tests/calc_beam_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace calc_beam_test;

namespace {

class WorkerCountScope {
 public:
  explicit WorkerCountScope(int n) { SetWorkerCount(n); }
  ~WorkerCountScope() { SetWorkerCount(0); }
};

// A grid over the water block below the surface: nx x ny x nz nodes every `step` mm, centred
// on the central axis, every node selected and its dose 0.
std::unique_ptr<TVoxelField> Grid(int nx, int ny, int nz, double step) {
  auto g = std::make_unique<TVoxelField>(step, T3DPointR{-(nx - 1) * step / 2, -10 - (ny - 1) * step, -(nz - 1) * step / 2},
                                         T3Dim{uint32_t(nx), uint32_t(ny), uint32_t(nz)});
  g->DoseField.resize(size_t(nx) * size_t(ny) * size_t(nz));
  for (auto& e : g->DoseField) e = TDoseElement{C_Calculate, {}, 0.0};
  return g;
}

std::vector<int32_t> AllIndices(const TVoxelField& g) {
  std::vector<int32_t> v(g.DoseField.size());
  std::iota(v.begin(), v.end(), 0);
  return v;
}

class DoseWorkers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rig_ = new Rig(water_block::Build());
    open_ = rig_->Square(100).release();
    small_ = rig_->Square(40, 1000, 30).release();
    list_ = new TCalBeams;
    list_->push_back(TCalBeam::Create(*open_, 0, 0));
    list_->push_back(TCalBeam::Create(*small_, 1, 0));
  }
  static void TearDownTestSuite() {
    FreeCalBeams(*list_);
    delete list_;
    delete open_;
    delete small_;
    delete rig_;
  }
  void SetUp() override {
    ASSERT_TRUE((*list_)[0]->inicializovan);
    ASSERT_TRUE((*list_)[1]->inicializovan);
  }
  static double PointDose(const TCalBeams& list, const T3DPointR& P, const TBeam* beam = nullptr) {
    TBodyDavek db{TBod_Davka{P, 0}};
    TObjektVypDav o(db, list);
    EXPECT_TRUE(o.Vypocet(beam));
    return db[0].D;
  }
  static Rig* rig_;
  static TBeam* open_;
  static TBeam* small_;
  static TCalBeams* list_;
};
Rig* DoseWorkers::rig_ = nullptr;
TBeam* DoseWorkers::open_ = nullptr;
TBeam* DoseWorkers::small_ = nullptr;
TCalBeams* DoseWorkers::list_ = nullptr;

}  // namespace

// One worker per processor but never more than voxels; a bar's step is shared among them.
TEST_F(DoseWorkers, WorkersFollowTheVoxelsAndShareTheStep) {
  WorkerCountScope eight(8);
  const struct {
    int voxels, step, workers, sharedStep;
  } cases[] = {{3, 10, 3, 3}, {20, 10, 8, 1}, {4, 10, 4, 2}, {1, 10, 1, 10}, {0, 10, 0, 10}};
  auto g = Grid(20, 1, 1, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.voxels);
    std::vector<int32_t> v(size_t(c.voxels));
    std::iota(v.begin(), v.end(), 0);
    TProgressBar bar;
    bar.setStep(c.step);
    TObjektVypDav o(*g, v, *list_, &bar);
    EXPECT_EQ(o.PocetVlaken, c.workers);
    EXPECT_EQ(o.Vlakna.size(), size_t(c.workers));
    EXPECT_EQ(bar.Step(), c.sharedStep);
  }
}

// Worker k of N takes the index positions k, k + N, ...: with the indices in reverse order, the
// voxels it fills are those at these positions, not those with these numbers.
TEST_F(DoseWorkers, WorkerTakesEveryNthIndexPosition) {
  auto g = Grid(20, 1, 1, 5);
  std::vector<int32_t> v = AllIndices(*g);
  std::reverse(v.begin(), v.end());
  std::vector<TCalBeam*> beams{(*list_)[0].get()};
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    for (auto& e : g->DoseField) e.D = 0;
    TThread_VoxelFieldCalculation w(k, 8, g.get(), v, beams, nullptr);
    w.Execute();
    EXPECT_EQ(w.ReturnValue(), 0);
    std::vector<size_t> taken;
    for (size_t pos = 0; pos < v.size(); ++pos)
      if (g->DoseField[size_t(v[pos])].D > 0) taken.push_back(pos);
    std::vector<size_t> expected;
    for (size_t pos = size_t(k); pos < v.size(); pos += 8) expected.push_back(pos);
    EXPECT_EQ(taken, expected);
  }
}

// Step 10 over 4 workers is 2: each of 6 voxels per worker steps the bar after every third, so
// the bar counts 4 x 2 steps of 2, and the waiting thread shows where it ended.
TEST_F(DoseWorkers, WorkersStepTheBarAfterEveryThirdVoxel) {
  WorkerCountScope four(4);
  TQuietDesktop desk;
  TScopedDesktop scoped(&desk);
  auto g = Grid(24, 1, 1, 5);
  const auto v = AllIndices(*g);
  TProgressBar bar;
  bar.setMax(1000);
  bar.setStep(10);
  TObjektVypDav o(*g, v, *list_, &bar);
  ASSERT_EQ(o.PocetVlaken, 4);
  ASSERT_TRUE(o.Vypocet(nullptr));
  EXPECT_EQ(bar.Step(), 2);
  EXPECT_EQ(bar.Position(), 16);
  ASSERT_FALSE(desk.progress().empty());
  EXPECT_EQ(desk.progress().back(), std::make_pair(16, 1000));
  EXPECT_TRUE(o.Vlakna.size() == 4 && !o.Vlakna[0]);  // the workers are gone after the call
}

// A calculation beam that fails at a voxel makes it an error even where another succeeded; the
// call itself succeeds. A later beam's dose does not revive the failed voxel.
TEST_F(DoseWorkers, FailedCalculationBeamMarksTheVoxel) {
  WorkerCountScope three(3);
  auto bad = TCalBeam::Create(*small_, 1, 0);
  bad->Telo = nullptr;  // the kernel's failure value everywhere
  TCalBeams list;
  list.push_back(TCalBeam::Create(*open_, 0, 0));
  list.push_back(std::move(bad));
  auto g = Grid(5, 2, 1, 10);
  const auto v = AllIndices(*g);
  TObjektVypDav o(*g, v, list, nullptr);
  ASSERT_TRUE(o.Vypocet(nullptr));
  for (const auto& e : g->DoseField) {
    EXPECT_EQ(e.Status, C_Error);
    EXPECT_EQ(e.D, -1.0);
  }
  ASSERT_TRUE(o.Vypocet(open_));  // only the good beam this time
  for (const auto& e : g->DoseField) EXPECT_EQ(e.D, -1.0);
  FreeCalBeams(list);
}

// Limited to a beam without calculation beams, the call adds nothing; limited to one beam, it
// adds that beam's share.
TEST_F(DoseWorkers, CallForOneBeamAddsOnlyItsDose) {
  WorkerCountScope eight(8);
  TBeam stranger;
  auto g = Grid(4, 3, 2, 10);
  const auto v = AllIndices(*g);
  for (auto& e : g->DoseField) e.D = 0.25;
  TObjektVypDav o(*g, v, *list_, nullptr);
  ASSERT_TRUE(o.Vypocet(&stranger));
  for (const auto& e : g->DoseField) EXPECT_EQ(e.D, 0.25);
  ASSERT_TRUE(o.Vypocet(small_));
  for (size_t i = 0; i < v.size(); ++i)
    EXPECT_DOUBLE_EQ(g->DoseField[i].D, 0.25 + (*list_)[1]->DoseInPoint(g->GetVoxel(int32_t(i))));
}

// Point mode: one calculation beam directly, several in the parallel loop, the same sum; nil
// entries and beams without calculation beams add nothing.
TEST_F(DoseWorkers, PointModeSumsTheCalculationBeams) {
  WorkerCountScope eight(8);
  const T3DPointR P{7, -60, -4};
  const double a = (*list_)[0]->DoseInPoint(P), b = (*list_)[1]->DoseInPoint(P);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_DOUBLE_EQ(PointDose(*list_, P), a + b);
  EXPECT_DOUBLE_EQ(PointDose(*list_, P, open_), a);
  EXPECT_DOUBLE_EQ(PointDose(*list_, P, small_), b);
  TBeam stranger;
  EXPECT_EQ(PointDose(*list_, P, &stranger), 0.0);
  // One object serves a loop over beams: each call adds into the point.
  TBodyDavek db{TBod_Davka{P, 0}};
  TObjektVypDav o(db, *list_);
  ASSERT_TRUE(o.Vypocet(open_));
  ASSERT_TRUE(o.Vypocet(small_));
  EXPECT_DOUBLE_EQ(db[0].D, a + b);
  // A list with an empty slot, alone or among others.
  TCalBeams withNil;
  withNil.push_back(nullptr);
  EXPECT_EQ(PointDose(withNil, P), 0.0);
  withNil.push_back(TCalBeam::Create(*open_, 1, 0));
  withNil.push_back(nullptr);
  EXPECT_DOUBLE_EQ(PointDose(withNil, P), a);
  FreeCalBeams(withNil);
}

// What point mode refuses, each with one line and the point's dose untouched.
TEST_F(DoseWorkers, PointModeFailuresAreReportedNotSummed) {
  const T3DPointR P{0, -50, 0};
  TCalBeams failing;
  failing.push_back(TCalBeam::Create(*open_, 0, 0));
  failing.push_back(TCalBeam::Create(*small_, 1, 0));
  failing[1]->Telo = nullptr;
  TCalBeams uninitialised;
  uninitialised.push_back(TCalBeam::Create(*open_, 0, 0));
  TBeam free;
  uninitialised.push_back(TCalBeam::Create(free, 1, 0));
  ASSERT_FALSE(uninitialised[1]->inicializovan);
  TCalBeams none;
  TCalBeams single;
  single.push_back(TCalBeam::Create(*small_, 0, 0));
  single[0]->Telo = nullptr;
  const struct {
    const char* name;
    const TCalBeams* list;
    size_t points;
    const char* message;
  } cases[] = {
      {"one of several fails", &failing, 1, "Dose of calculation beam 1 at the point failed"},
      {"the only one fails", &single, 1, "Dose of calculation beam 0 at the point failed"},
      {"a failed entry", &uninitialised, 1, "Dose of calculation beam 1 at the point failed"},
      {"no calculation beams", &none, 1, "No calculation beams"},
      {"two points", list_, 2, "Too many dose points"},
      {"no point", list_, 0, "No dose point"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBodyDavek db(c.points, TBod_Davka{P, 0.5});
    TObjektVypDav o(db, *c.list);
    error_output::Capture cap;
    EXPECT_FALSE(o.Vypocet(nullptr));
    ASSERT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.line(0), std::string("Class:  TObjektVypDav, Function: Vypocet; Error: ") + c.message);
    for (const auto& p : db) EXPECT_EQ(p.D, 0.5);
  }
  FreeCalBeams(failing);
  FreeCalBeams(uninitialised);
  FreeCalBeams(single);
}

// A worker that meets an index outside the grid stops, and the call reports it with one line
// instead of ending the process; the other workers' voxels are done.
TEST_F(DoseWorkers, FailingWorkerIsReportedByTheCall) {
  WorkerCountScope four(4);
  auto g = Grid(8, 1, 1, 5);
  std::vector<int32_t> v = AllIndices(*g);
  v[1] = 1000;  // worker 1's first voxel
  TObjektVypDav o(*g, v, *list_, nullptr);
  error_output::Capture cap;
  EXPECT_FALSE(o.Vypocet(nullptr));
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Class:  TObjektVypDav, Function: Vypocet; Error: Dose calculation error: Voxel index 1000 "
                         "lies outside the grid");
  EXPECT_GT(g->DoseField[0].D, 0);
  EXPECT_EQ(g->DoseField[1].D, 0);  // position 1 was the bad one; its owner stopped
  EXPECT_EQ(g->DoseField[5].D, 0);
}

// An event pump that fails while the workers run: the call reports the failure with one line,
// and the workers are stopped and joined before the latch they count down goes away (a worker
// left running would count down on a dead frame; the thread sanitizer sees that). Every voxel
// index repeats so often that the work outlasts the first pump on any machine by far; the
// workers stop at the failure, so the test does not wait for it.
TEST_F(DoseWorkers, FailingEventPumpStopsAndJoinsTheWorkers) {
  class TFailingPump : public TQuietDesktop {
   public:
    void ProcessEvents() override {
      TQuietDesktop::ProcessEvents();
      throw EVemraError("The event pump failed");
    }
  };
  WorkerCountScope four(4);
  TFailingPump desk;
  TScopedDesktop scoped(&desk);
  auto g = Grid(24, 1, 1, 5);
  constexpr size_t kRepeats = 200000;
  // Position p holds voxel p mod 24; 24 being a multiple of 4, each voxel stays with one worker.
  std::vector<int32_t> v(24 * kRepeats);
  for (size_t p = 0; p < v.size(); ++p) v[p] = int32_t(p % 24);
  TObjektVypDav o(*g, v, *list_, nullptr);
  error_output::Capture cap;
  EXPECT_FALSE(o.Vypocet(nullptr));
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Class:  TObjektVypDav, Function: Vypocet; Error: The event pump failed");
  EXPECT_EQ(desk.eventPumps(), 1);
  for (const auto& w : o.Vlakna) EXPECT_EQ(w, nullptr);
  // Stopped, not run to the end: voxel 0 got fewer than all its passes.
  const double onePass = PointDose(*list_, g->GetVoxel(0));
  ASSERT_GT(onePass, 0);
  EXPECT_LT(g->DoseField[0].D, double(kRepeats) * onePass * (1 - 1e-9));
}

// No voxels: no worker, nothing changes, success.
TEST_F(DoseWorkers, NoVoxelsMakeNoWorker) {
  auto g = Grid(3, 1, 1, 5);
  const std::vector<int32_t> none;
  TObjektVypDav o(*g, none, *list_, nullptr);
  EXPECT_EQ(o.PocetVlaken, 0);
  EXPECT_TRUE(o.Vypocet(nullptr));
  for (const auto& e : g->DoseField) EXPECT_EQ(e.D, 0);
}

// Voxel mode against point mode at every node, and 1 against 8 workers bit for bit.
TEST_F(DoseWorkers, VoxelModeEqualsPointModeAndIsTheSameOnEveryWorkerCount) {
  std::unique_ptr<TVoxelField> grids[2];
  const int counts[2] = {1, 8};
  for (int r = 0; r < 2; ++r) {
    WorkerCountScope w(counts[r]);
    grids[r] = Grid(9, 8, 7, 12);
    const auto v = AllIndices(*grids[r]);
    TObjektVypDav o(*grids[r], v, *list_, nullptr);
    EXPECT_EQ(o.PocetVlaken, counts[r]);
    ASSERT_TRUE(o.Vypocet(nullptr));
  }
  const TVoxelField& g = *grids[0];
  for (size_t i = 0; i < g.DoseField.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(grids[1]->DoseField[i].D, g.DoseField[i].D);
    EXPECT_EQ(grids[1]->DoseField[i].Status, g.DoseField[i].Status);
    EXPECT_EQ(g.DoseField[i].Status, C_Calculate);
    EXPECT_DOUBLE_EQ(g.DoseField[i].D, PointDose(*list_, g.GetVoxel(int32_t(i))));
  }
}

// An open square field from above on water is mirror-symmetric about both central planes.
TEST_F(DoseWorkers, OpenFieldGridIsMirrorSymmetric) {
  WorkerCountScope eight(8);
  TCalBeams one;
  one.push_back(TCalBeam::Create(*open_, 0, 0));
  const int n = 15;
  auto g = Grid(n, 6, n, 10);  // x and z from -70 to 70, through the field's edges
  const auto v = AllIndices(*g);
  TObjektVypDav o(*g, v, one, nullptr);
  ASSERT_TRUE(o.Vypocet(nullptr));
  const double dmax = g->GetMaxDose() > 0 ? g->GetMaxDose() : 1;
  double maxD = 0;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < 6; ++j)
      for (int i = 0; i < n; ++i) {
        const double d = g->GetDose(i, j, k);
        maxD = std::max(maxD, d);
        EXPECT_NEAR(d, g->GetDose(n - 1 - i, j, k), 0.005 * std::max(d, 1e-3 * dmax)) << i << ' ' << j << ' ' << k;
        EXPECT_NEAR(d, g->GetDose(i, j, n - 1 - k), 0.005 * std::max(d, 1e-3 * dmax)) << i << ' ' << j << ' ' << k;
      }
  EXPECT_GT(maxD, 0);
  FreeCalBeams(one);
}
