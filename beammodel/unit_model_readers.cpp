// The readers of the photon and electron model records that a treatment unit carries.
#include "beammodel/electron_model.h"
#include "beammodel/photon_model.h"
#include "machines/unit_beam_model.h"

BeamModelReaders LibraryBeamModelReaders() {
  return {
      [](TStreamReader& F) -> std::unique_ptr<TUnitBeamModel> { return TModelzareniX::Load(F); },
      [](TStreamReader& F) -> std::unique_ptr<TUnitBeamModel> { return TModelZareniE::Load(F); },
  };
}
