#pragma once
// The one seedable source of pseudo-random integers of the library. Seeded from the system at
// start; tests seed it to make a run repeatable. Thread-safe.

#include <cstdint>

namespace vemra_random {
// A pseudo-random integer in [0, bound); 0 for a bound below 1.
int32_t Below(int32_t bound);
// Restarts the sequence: the same seed gives the same integers.
void Seed(uint64_t seed);
}  // namespace vemra_random
