#pragma once
// The beam model a treatment unit owns and stores inside its own record. The photon and
// electron model classes derive from TUnitBeamModel; the unit only stores, copies and frees its
// model and links it to itself. The model classes live above this folder, so they install the
// readers of their records here once at start-up (SetBeamModelReaders); until then a unit record
// that carries a model cannot be read.

#include "core/persistent.h"

#include <functional>
#include <memory>

class TOzrJednotka;

class TUnitBeamModel : public TVemraObject {
 public:
  // Called right after the model record has been read inside the unit's record: sets the owning
  // unit (a photon model then derives its effective attenuation, which reads the unit).
  virtual void AttachLoaded(TOzrJednotka& unit) = 0;
  // Called when the whole unit record has been read: completes tables that the stored model
  // lacks (they read the unit's radiation and reference distances).
  virtual void CompleteLoaded() {}
  // A copy for the unit `own` without the measured data and configuration records; none after
  // an error line on failure.
  virtual std::unique_ptr<TUnitBeamModel> CopyForUnit(TOzrJednotka& own) const = 0;
  // The same with copies of the measured data and configuration records.
  virtual std::unique_ptr<TUnitBeamModel> FullCopyForUnit(TOzrJednotka& own) const = 0;
};

// Reads one model record as the model's own Save writes it.
using BeamModelReader = std::function<std::unique_ptr<TUnitBeamModel>(TStreamReader&)>;

struct BeamModelReaders {
  BeamModelReader photon;    // units of every radiation but electrons
  BeamModelReader electron;  // electron units
};

// Installs the readers (empty readers: models cannot be read). Call before any unit is loaded.
void SetBeamModelReaders(BeamModelReaders readers);
const BeamModelReaders& CurrentBeamModelReaders();
