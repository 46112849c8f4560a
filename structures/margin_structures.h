#pragma once
// Inside the margin structures: the cell sizes of the two builders, the limit on matrix cells,
// the layers of a surface with the number of curves of each that make its per-slice region,
// and the fault hook through which tests make the surface builder fail.

#include "core/dose_grids.h"
#include "core/types.h"
#include "ct/study.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace margin_structures {

// Matrix stacks larger than this many cells are refused: at 8 bytes a cell, two stacks of the
// 3D builder stay under 800 MB.
inline constexpr uint64_t kMaxMarginCells = 50'000'000;

// Cell size of the 3D builder from its enlarged box: 0.5, 0.7, 1.0 or 1.3 mm.
double MatrixCellSize(double dx, double dy);
// Cell size of the surface masks and of the per-slice builder: 0.5, 1.0, 1.5 or 2.0 mm.
double SurfaceCellSize(double dx, double dy);

// A surface as built, with, per layer, how many of its first curves are the traced per-slice
// outlines (read together even-odd); the curves after them are caps, each a region of its own.
struct TSurface {
  TempObalka Obalka;
  std::vector<size_t> RegionCurves;
};
// The surface builder itself; throws on failure with the surface built so far in `out`.
void BuildSurface(const TCTStudy& study, const TDvojiceBodu3DR& Lem, const QString& ID, TSurface& out);

// Called with the slice position at the start of each per-slice layer of the surface builder.
using TSurfaceFaultHook = std::function<void(int32_t)>;
// Installs the hook (empty: none). Only while no surface is built.
void SetSurfaceFaultHook(TSurfaceFaultHook hook);

}  // namespace margin_structures
