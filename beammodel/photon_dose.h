#pragma once
// Primary and scatter dose of a photon beam model at a point under a field whose fluence map has
// been made: the TModelzareniX members VypocetPrimarnihoZareni, PrRad, ScrRad and
// DoseFromBeamlet, with the values their callers test for.
//
// A fluence map is read at a point in two ways: interpolated (TFluencniMapa::NactiHodnotu, with a
// floor) and by its nearest cell (TFluencniMapa::BeamLetValue, indices rounded half to even and
// kept within the map). Depths are whole millimetres and index the TAR rows, so 0..550; ray
// angles are whole degrees and index the model's sine and cosine tables.
//
// The functions only read the model and the map: any number of threads may call them at once on
// one model, each with its own map or a map nobody changes.

#include "beammodel/photon_model.h"
#include "machines/fluence_map.h"

#include "core/stream.h"

#include <cstdint>
#include <string>

// The primary dose is never below this value, which is also what a failure gives.
inline constexpr double kPrimaryDoseFloor = 1e-12;
// Floor of the fluence read outside the map, and for Co-60 and Cs-137 beams.
inline constexpr double kPrimaryFluenceFloor = 0.0025;
// ScrRad and DoseFromBeamlet give this on failure.
inline constexpr double kDoseFailure = -1;
// Angular step of the scatter rays of the model's own tables, degrees.
inline constexpr int32_t kModelScatterRayStep = 10;

namespace photon_dose {

// Row h of a table indexed by depth in whole millimetres; throws EVemraError for a depth the
// table does not hold.
template <class Table>
const auto& DepthRow(const Table& t, int32_t h, const char* what) {
  if (h < 0 || size_t(h) >= t.size()) throw EVemraError("Depth " + std::to_string(h) + " mm lies outside the " + what);
  return t[size_t(h)];
}

}  // namespace photon_dose
