// The translation of a plan into the dose service's request: the grid the pencil-beam server is
// asked to fill, and the density indexes of bolus voxels.

#include "dosecalc/dose_service_conversion.h"

#include <cmath>

#include "core/error_output.h"
#include "core/numeric.h"
#include "core/stream.h"
#include "core/dose_grids.h"
#include "plan/plan.h"

namespace dose_service {

TDensityIndex GetDensityIndexes(const T3DPointR& P, const T3DPointR& o, const T3DPointR& s) {
  return {static_cast<int32_t>(std::floor((P.x - o.x) / s.x)), static_cast<int32_t>(std::floor((-P.y - o.y) / s.y)),
          Round((-P.z - o.z) / s.z)};
}

uint32_t DoseGridAxisCount(double d, double VS) {
  if (!(VS > 0) || !std::isfinite(VS)) throw EVemraError("Voxel size too small or not correctly set !");
  if (!(d >= 0) || !std::isfinite(d)) throw EVemraError("Calculation box is not valid");
  const double m = std::trunc(d / VS);
  if (m > 65535) throw EVemraError("Calculation box too large for the voxel size");
  const auto n = static_cast<uint32_t>(m);
  return std::fabs(m * VS - d) <= 1e-12 ? n : n + 1;
}

}  // namespace dose_service

// Unlike InicializaceVoxelField, the first node is the box corner, nothing is marked in the body
// and the dose arrays stay empty until the server's result fills them.
bool TOzarovaciPlan::InicializaceDavkovehoPole(double VS, const T3DRect& B) {
  VoxelField.reset();
  try {
    const T3Dim Dim{dose_service::DoseGridAxisCount(B.RT.x - B.LB.x, VS),
                    dose_service::DoseGridAxisCount(B.RT.y - B.LB.y, VS),
                    dose_service::DoseGridAxisCount(B.RT.z - B.LB.z, VS)};
    VoxelField = std::make_unique<TVoxelField>(VS, B.LB, Dim);
    return true;
  } catch (const std::exception& e) {
    VoxelField.reset();
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, Function: InicializaceDavkovehoPole Error: ") + e.what());
    return false;
  }
}
