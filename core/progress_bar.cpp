/*
 * Keeps the bar's position inside its range while threads update it at once, and passes position
 * and span to the desktop, both counted from Min.
 */
#include "core/progress_bar.h"

#include "core/desktop.h"

#include <algorithm>

void TProgressBar::setPosition(int32_t v) {
  const int32_t lo = Min(), hi = Max();
  // std::clamp needs lo <= hi, so a Max set below Min pins every position to Min.
  position_.store(std::clamp(v, lo, std::max(lo, hi)), std::memory_order_relaxed);
}

void TProgressBar::StepIt() {
  int32_t p = position_.load(std::memory_order_relaxed);
  for (;;) {
    // Summed in 64 bits so a position near the int32 limit cannot overflow; a failed exchange
    // reloads p and the loop retries.
    const int64_t next = std::min<int64_t>(int64_t(p) + Step(), std::max(Min(), Max()));
    if (position_.compare_exchange_weak(p, int32_t(next), std::memory_order_relaxed)) return;
  }
}

void TProgressBar::Forward() const {
  const int32_t lo = Min();
  Desktop().Progress(Position() - lo, Max() - lo);
}
