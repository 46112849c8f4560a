#include "core/random_source.h"

#include <mutex>
#include <random>

namespace {
std::mutex g_mutex;
std::mt19937_64& Engine() {
  static std::mt19937_64 engine{std::random_device{}()};
  return engine;
}
}  // namespace

namespace vemra_random {
int32_t Below(int32_t bound) {
  if (bound < 1) return 0;
  std::lock_guard lock(g_mutex);
  // Drawn by rejection so every value below the bound is equally likely.
  std::uniform_int_distribution<int32_t> d(0, bound - 1);
  return d(Engine());
}
void Seed(uint64_t seed) {
  std::lock_guard lock(g_mutex);
  Engine().seed(seed);
}
}  // namespace vemra_random
