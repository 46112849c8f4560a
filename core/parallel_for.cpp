/*
 * Deals out the indices round-robin to w workers: this thread runs share 0 and each started thread
 * runs one other share. Every call of body is caught on its own, so one failure neither stops the
 * other indices nor leaves its thread, and only the first message is kept under a mutex.
 */
#include "core/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {
std::atomic<int> g_worker_count{0};
}

int WorkerCount() {
  int set = g_worker_count.load();
  if (set > 0) return set;
  // hardware_concurrency may answer 0, and max keeps at least one worker.
  return std::max(1u, std::thread::hardware_concurrency());
}

void SetWorkerCount(int workers) { g_worker_count.store(std::max(0, workers)); }

bool ParallelFor(std::size_t count, const std::function<void(std::size_t)>& body, int workers,
                 std::string* error) {
  if (count == 0) return true;
  std::size_t w = static_cast<std::size_t>(workers > 0 ? workers : WorkerCount());
  // With 3 items and 8 workers, w becomes 3, so no thread starts with nothing to do.
  w = std::min(w, count);

  std::mutex failure_lock;
  bool failed = false;
  std::string first_failure;
  auto run_share = [&](std::size_t worker) {
    for (std::size_t i = worker; i < count; i += w) {
      try {
        body(i);
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> guard(failure_lock);
        if (!failed) first_failure = e.what();
        failed = true;
      } catch (...) {
        std::lock_guard<std::mutex> guard(failure_lock);
        if (!failed) first_failure = "unknown failure in a parallel loop";
        failed = true;
      }
    }
  };

  if (w == 1) {
    run_share(0);
  } else {
    std::vector<std::thread> threads;
    threads.reserve(w - 1);
    try {
      for (std::size_t k = 1; k < w; ++k) threads.emplace_back(run_share, k);
    } catch (const std::exception& e) {
      // No more threads to be had: the workers that did start plus this thread cover the rest.
      std::size_t started = threads.size() + 1;
      for (auto& t : threads) t.join();
      threads.clear();
      // Shares whose threads never started run here in turn, so every index still runs once; with
      // w = 4 and one thread started, shares 2 and 3 run here.
      for (std::size_t k = started; k < w; ++k) run_share(k);
    }
    run_share(0);
    for (auto& t : threads) t.join();
  }
  if (failed && error) *error = first_failure;
  return !failed;
}
