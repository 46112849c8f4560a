#include "dosecalc/dose_workers.h"

#include "core/desktop.h"
#include "core/dose_grids.h"
#include "core/error_output.h"
#include "core/stream.h"
#include "core/parallel_for.h"
#include "core/progress_bar.h"
#include "dosecalc/calc_beam.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

// How often the waiting thread wakes up to show progress and let window events run.
constexpr int32_t kForwardMs = 50;

// Lowers the calling thread's scheduling priority as far as the system allows; a refusal is
// harmless, the worker just runs at the priority it has.
void LowestPriority() noexcept {
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  (void)setpriority(PRIO_PROCESS, tid, 19);
}

// Stops and joins every started worker of a list when it goes out of scope; a worker that has
// ended already is only joined, one never started is passed over.
class TJoinedWorkers {
 public:
  explicit TJoinedWorkers(std::vector<std::unique_ptr<TThread_VoxelFieldCalculation>>& workers) : workers_(workers) {}
  ~TJoinedWorkers() {
    for (auto& w : workers_)
      if (w) w->Terminate();
    for (auto& w : workers_)
      if (w) w->WaitFor();
  }
  TJoinedWorkers(const TJoinedWorkers&) = delete;
  TJoinedWorkers& operator=(const TJoinedWorkers&) = delete;

 private:
  std::vector<std::unique_ptr<TThread_VoxelFieldCalculation>>& workers_;
};

}  // namespace

// --- TWorkerLatch ---

void TWorkerLatch::CountDown() {
  std::lock_guard l(mutex_);
  if (--left_ <= 0) cv_.notify_all();
}

bool TWorkerLatch::WaitFor(int32_t ms) {
  std::unique_lock l(mutex_);
  return cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return left_ <= 0; });
}

// --- TThread_VoxelFieldCalculation ---

TThread_VoxelFieldCalculation::TThread_VoxelFieldCalculation(int32_t CV, int32_t PV, TVoxelField* NVF,
                                                             const std::vector<int32_t>& NCV,
                                                             const std::vector<TCalBeam*>& NVypSvz, TProgressBar* PB)
    : CisloVlakna(CV),
      PocetVlaken(PV),
      VoxField(NVF),
      IndVypVox(&NCV),
      VypSvz(&NVypSvz),
      PrgBar(PB),
      Ncb(int32_t(NVypSvz.size()) - 1),
      incr(PB ? PB->Step() : 0) {}

TThread_VoxelFieldCalculation::~TThread_VoxelFieldCalculation() {
  if (thread_.joinable()) {
    Terminate();
    thread_.join();
  }
}

void TThread_VoxelFieldCalculation::Execute() noexcept {
  try {
    if (!VoxField || !IndVypVox || !VypSvz) throw EVemraError("The voxel worker has no grid, voxels or beams");
    if (PocetVlaken < 1) throw EVemraError("The voxel worker has no share");
    const std::vector<int32_t>& ind = *IndVypVox;
    const std::vector<TCalBeam*>& cbs = *VypSvz;
    TArrOfDoseElements& grid = VoxField->DoseField;
    int32_t c = 0;
    for (size_t k = size_t(CisloVlakna); k < ind.size() && !terminated_.load(std::memory_order_relaxed);
         k += size_t(PocetVlaken)) {
      const int32_t v = ind[k];
      if (v < 0 || size_t(v) >= grid.size()) throw EVemraError("Voxel index " + std::to_string(v) + " lies outside the grid");
      const T3DPointR P = VoxField->GetVoxel(v);
      double r = 0;
      for (int32_t j = 0; j <= Ncb; ++j) {
        const TCalBeam* cb = cbs[size_t(j)];
        if (!cb) continue;
        const double d = cb->DoseInPoint(P);
        if (d < 0) {
          r = d;
          break;
        }
        r += d;
      }
      TDoseElement& e = grid[size_t(v)];
      if (r < 0) {
        e.D = -1.0;
        e.Status = C_Error;
      } else if (e.Status != C_Error) {
        // A voxel that an earlier beam already failed keeps its failure value.
        e.D += r;
      }
      ++c;
      if (incr > 0 && c > incr) {
        PrgBar->StepIt();
        c = 0;
      }
    }
  } catch (const std::exception& e) {
    failure_ = e.what();
    returnValue_ = 1;
  } catch (...) {
    failure_ = "Unknown failure of a voxel worker";
    returnValue_ = 1;
  }
}

void TThread_VoxelFieldCalculation::Start(TWorkerLatch* latch) {
  thread_ = std::thread([this, latch] {
    LowestPriority();
    Execute();
    if (latch) latch->CountDown();
  });
}

int32_t TThread_VoxelFieldCalculation::WaitFor() {
  if (thread_.joinable()) thread_.join();
  return returnValue_;
}

// --- TObjektVypDav ---

TObjektVypDav::TObjektVypDav(TBodyDavek& DB, const TCalBeams& NVS) : DavkoveBody(&DB), VypSvz(&NVS) {}

TObjektVypDav::TObjektVypDav(TVoxelField& NVF, const std::vector<int32_t>& NV, const TCalBeams& NVS,
                             TProgressBar* PB)
    : Voxels(&NV), VoxObj(&NVF), VypSvz(&NVS), PrgBar(PB) {
  const auto n = int64_t(NV.size());
  PocetVlaken = n == 0 ? 0 : int32_t(std::max<int64_t>(1, std::min<int64_t>(n, WorkerCount())));
  Vlakna.resize(size_t(PocetVlaken));
  // The workers together advance the bar by about the caller's step.
  if (PrgBar && PocetVlaken > 0) PrgBar->setStep(PrgBar->Step() / PocetVlaken);
}

TObjektVypDav::~TObjektVypDav() { Free(); }

void TObjektVypDav::Free() {
  Vlakna.clear();
  Voxels = nullptr;
  DavkoveBody = nullptr;
}

bool TObjektVypDav::Vypocet(const TBeam* ZPole) {
  bool ok = true;
  try {
    if (!VypSvz) throw EVemraError("No calculation beams");
    std::vector<TCalBeam*> beams;
    if (ZPole) {
      beams = CalBeamsOfBeam(*VypSvz, ZPole);
    } else {
      beams.reserve(VypSvz->size());
      for (const auto& cb : *VypSvz) beams.push_back(cb.get());
    }
    if (VoxObj) {
      VoxelMode(beams);
    } else {
      PointMode(beams);
    }
  } catch (const std::exception& e) {
    ok = false;
    error_output::WriteLine("Class:  TObjektVypDav, Function: Vypocet; Error: " + std::string(e.what()));
  }
  for (auto& w : Vlakna) w.reset();
  return ok;
}

void TObjektVypDav::VoxelMode(const std::vector<TCalBeam*>& beams) {
  if (!Voxels || PocetVlaken == 0) return;  // nothing selected: nothing to add
  TWorkerLatch latch(PocetVlaken);
  for (int32_t k = 0; k < PocetVlaken; ++k)
    Vlakna[size_t(k)] = std::make_unique<TThread_VoxelFieldCalculation>(k, PocetVlaken, VoxObj, *Voxels, beams, PrgBar);
  {
    // Made after the latch, so gone before it: however this block is left (a worker that
    // cannot start, a failing bar or event pump), every started worker is stopped and joined
    // before the latch it counts down goes away.
    const TJoinedWorkers joined(Vlakna);
    for (auto& w : Vlakna) w->Start(&latch);
    // The workers never wait on this thread: it shows their progress and lets the window's
    // events run while it waits.
    while (!latch.WaitFor(kForwardMs)) {
      if (PrgBar) PrgBar->Forward();
      Desktop().ProcessEvents();
    }
  }
  if (PrgBar) PrgBar->Forward();
  int32_t failed = 0;
  std::string failure;
  for (auto& w : Vlakna) {
    failed += w->ReturnValue();
    if (failure.empty() && !w->Failure().empty()) failure = w->Failure();
  }
  if (failed > 0) throw EVemraError("Dose calculation error: " + failure);
}

void TObjektVypDav::PointMode(const std::vector<TCalBeam*>& beams) {
  if (!DavkoveBody || DavkoveBody->empty()) throw EVemraError("No dose point");
  if (DavkoveBody->size() > 1) throw EVemraError("Too many dose points");
  // With no calculation beam at all the dose of the point is unknown, not 0; a beam without
  // calculation beams in a plan that has some delivers nothing.
  if (VypSvz->empty()) throw EVemraError("No calculation beams");
  TBod_Davka& bod = DavkoveBody->front();
  const T3DPointR P = bod.P;
  std::vector<double> DF(beams.size(), 0.0);
  if (beams.size() < 2) {
    if (!beams.empty() && beams[0]) DF[0] = beams[0]->DoseInPoint(P);
  } else {
    std::string error;
    if (!ParallelFor(beams.size(), [&](size_t i) { DF[i] = beams[i] ? beams[i]->DoseInPoint(P) : 0.0; }, 0, &error))
      throw EVemraError(error);
  }
  double sum = 0;
  for (size_t i = 0; i < DF.size(); ++i) {
    // The kernel's failure value would otherwise be summed into a plausible-looking dose.
    if (DF[i] < 0) throw EVemraError("Dose of calculation beam " + std::to_string(i) + " at the point failed");
    sum += DF[i];
  }
  bod.D += sum;
}
