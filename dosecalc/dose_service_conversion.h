#pragma once
// Pieces of the translation of a plan into the dose service's request that stand on their own.

#include <cstdint>

#include "core/types.h"

namespace dose_service {

struct TDensityIndex {
  int32_t i = 0, j = 0, k = 0;
  friend bool operator==(const TDensityIndex&, const TDensityIndex&) = default;
};

// The density-grid voxel of plan point P (millimetres) on a grid with service origin o and
// spacing s: Floor in x and y, Round (halves to even) in z.
TDensityIndex GetDensityIndexes(const T3DPointR& P, const T3DPointR& o, const T3DPointR& s);

// Nodes along one axis of a box of length d at voxel size VS: Trunc(d / VS), one more unless the
// box is an exact multiple of VS (within 1e-12). Throws for a voxel size that is not positive and
// finite, and for a length that is negative or not finite.
uint32_t DoseGridAxisCount(double d, double VS);

}  // namespace dose_service
