#pragma once
// Runs the point-dose kernel of a list of calculation beams over many targets. In voxel mode it
// fills the selected voxels of a dose grid with one worker thread per processor, worker k taking
// the index positions k, k + N, k + 2N, ... (N workers), so no two workers write one voxel and no
// queue is shared. In point mode it adds the dose of one point, spreading the calculation beams
// over the parallel loop. A call may be limited to the calculation beams of one treatment beam,
// so one object serves a loop over the beams of a sum plan.
//
// The object and its workers see the caller's index array, points and calculation beams by
// reference: none of them may change while Vypocet runs. Nothing is locked; the calculation
// beams, the body model and the beam models are only read.

#include "core/types.h"
#include "plan/calc_beam.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TBeam;
class TProgressBar;
class TVoxelField;

// Counts the workers of one Vypocet that have not yet ended, so the waiting thread can wake up
// now and then to show progress without ever being waited on by a worker. A worker still
// touches the latch after its count reaches 0 (it unlocks the mutex after notifying), so the
// latch must outlive the join of every worker that counts it down, on every way out.
class TWorkerLatch {
 public:
  explicit TWorkerLatch(int32_t n) : left_(n) {}
  void CountDown();
  // Waits at most `ms` milliseconds; true when every worker has ended.
  bool WaitFor(int32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  // Changed and tested under mutex_ (the wake-up needs it), and atomic as well: part-way through
  // a long test program, after thousands of worker threads, ThreadSanitizer (GCC 12) loses the
  // history of this mutex and calls the locked count a race; atomic accesses it never reports.
  std::atomic<int32_t> left_;
};

// One voxel worker: created suspended, started by Start, awaited by WaitFor. It runs at the
// lowest scheduling priority the system grants it; a refusal is not an error. It never throws:
// a failure is kept in Failure and its return value becomes 1.
class TThread_VoxelFieldCalculation {
 public:
  int32_t CisloVlakna = 0;
  int32_t PocetVlaken = 1;
  TVoxelField* VoxField = nullptr;                  // shared
  const std::vector<int32_t>* IndVypVox = nullptr;  // shared, read only
  const std::vector<TCalBeam*>* VypSvz = nullptr;   // shared, read only
  TProgressBar* PrgBar = nullptr;
  int32_t Ncb = -1;   // number of calculation beams minus 1
  int32_t incr = 0;   // voxels between two progress steps; 0 without a bar

  TThread_VoxelFieldCalculation(int32_t CV, int32_t PV, TVoxelField* NVF, const std::vector<int32_t>& NCV,
                                const std::vector<TCalBeam*>& NVypSvz, TProgressBar* PB);
  ~TThread_VoxelFieldCalculation();
  TThread_VoxelFieldCalculation(const TThread_VoxelFieldCalculation&) = delete;
  TThread_VoxelFieldCalculation& operator=(const TThread_VoxelFieldCalculation&) = delete;

  // The worker's loop; runs on the calling thread when called directly. Never throws.
  void Execute() noexcept;
  // Runs Execute on a new thread; the latch (when given) is counted down when it ends.
  void Start(TWorkerLatch* latch);
  // Joins the thread and gives its return value (0, or 1 after a failure).
  int32_t WaitFor();
  void Terminate() { terminated_.store(true, std::memory_order_relaxed); }

  int32_t ReturnValue() const { return returnValue_; }
  const std::string& Failure() const { return failure_; }

 private:
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  int32_t returnValue_ = 0;
  std::string failure_;
};

class TObjektVypDav {
 public:
  const std::vector<int32_t>* Voxels = nullptr;  // voxel mode: the indices to calculate
  TVoxelField* VoxObj = nullptr;                 // voxel mode: the grid
  TBodyDavek* DavkoveBody = nullptr;             // point mode: the point
  const TCalBeams* VypSvz = nullptr;             // all calculation beams at hand, not owned
  TProgressBar* PrgBar = nullptr;
  std::vector<std::unique_ptr<TThread_VoxelFieldCalculation>> Vlakna;
  int32_t PocetVlaken = 0;

  // Point mode: adds the dose at the one point of DB.
  TObjektVypDav(TBodyDavek& DB, const TCalBeams& NVS);
  // Voxel mode: min(voxels, WorkerCount()) workers, at least 1 (none without voxels); a bar's
  // Step is divided among them.
  TObjektVypDav(TVoxelField& NVF, const std::vector<int32_t>& NV, const TCalBeams& NVS, TProgressBar* PB);
  ~TObjektVypDav();
  TObjektVypDav(const TObjektVypDav&) = delete;
  TObjektVypDav& operator=(const TObjektVypDav&) = delete;

  // Adds the dose of the calculation beams of ZPole (all with none). False after one error line.
  bool Vypocet(const TBeam* ZPole);
  // Forgets the arrays and the workers; the grid, the points and the beams stay the caller's.
  void Free();

 private:
  void VoxelMode(const std::vector<TCalBeam*>& beams);
  void PointMode(const std::vector<TCalBeam*>& beams);
};
