#pragma once
// The point count two corresponding curves are divided into before their shapes are blended.

#include <cstdint>

// LL, LU: the lengths (mm) of the lower and upper curve.
int32_t InterpolationPointCount(double LL, double LU);
