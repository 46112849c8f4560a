#pragma once
// The library's progress-bar handle: the range, the position, the step of one advance and the tag
// that a dose routine reads to keep quiet about a failure the caller already reports. Every
// member is atomic, so worker threads advance it without waiting for the window that shows it;
// the window reads the values when it repaints. Routines take a pointer and treat none as "no
// progress bar".

#include <atomic>
#include <cstdint>

class TProgressBar {
 public:
  int32_t Min() const { return min_.load(std::memory_order_relaxed); }
  void setMin(int32_t v) { min_.store(v, std::memory_order_relaxed); }
  int32_t Max() const { return max_.load(std::memory_order_relaxed); }
  void setMax(int32_t v) { max_.store(v, std::memory_order_relaxed); }
  int32_t Position() const { return position_.load(std::memory_order_relaxed); }
  // Kept within Min..Max, as a bar shows it.
  void setPosition(int32_t v);
  int32_t Step() const { return step_.load(std::memory_order_relaxed); }
  void setStep(int32_t v) { step_.store(v, std::memory_order_relaxed); }
  int32_t Tag() const { return tag_.load(std::memory_order_relaxed); }
  void setTag(int32_t v) { tag_.store(v, std::memory_order_relaxed); }
  // Advances the position by Step, stopping at Max. Safe from any number of threads at once and
  // never waits: worker threads call it, and the thread that waits for them forwards the result.
  void StepIt();
  // Shows the current position on the desktop (Desktop().Progress, counted from Min). Call it
  // from the thread the window belongs to, never from a worker.
  void Forward() const;

 private:
  std::atomic<int32_t> min_{0}, max_{100}, position_{0}, step_{10}, tag_{0};
};
