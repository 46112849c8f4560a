#pragma once
// Isolines of a regular 2D grid of values: the polylines along which the grid takes one level.
// The plan's isodose lines use them on a dose plane; the structure algorithms trace the boundary
// of 1.0/0.8 masks with them. Stateless: safe to call from several threads at once.

#include "core/dose_grids.h"
#include "core/types.h"

#include <cstdint>

// The used mark of a crossing in the store: its x is set to this value.
inline constexpr double kUsedCrossing = 2147483647.0;

// Appends the level crossings of one grid line to `store` at count + 1, count + 2, ... (the store
// grows when full) and leaves `count` at the index of the last one. A segment holds a crossing when both ends exceed 0.001
// and the level lies between its ends, the start excluded and the end included. With `swap`
// clear (a row) a crossing is (crossing coordinate, line coordinate), with it set (a column)
// (line coordinate, crossing coordinate). On failure one error line, the store emptied and
// count -1.
void RKM(const TFunkceR& profile, double lineCoordinate, bool swap, double level, double grid,
         ArrayOfRPoints& store, int32_t& count);

// Whether crossing B is an unused neighbour of A on the boundary of one grid cell: within one
// step (1e-10 tolerance) on both axes and not separated from A by a grid line.
bool IBVRSX(const TPointR& A, const TPointR& B, double grid, const TPointR& origin);

// The isolines of level percent x 0.01, compared directly with the grid values. Closed curves
// repeat their first point. Empty when there are none, and after one error line on failure.
D2ArrayOfRPoints VypocetIsodosy(double percent, const T2D_DoseField& grid);
