#pragma once
// The beam model a treatment unit owns and stores inside its own record. The photon and
// electron model classes derive from TUnitBeamModel; the unit only stores, copies and frees its
// model and links it to itself. The model classes live above this folder: their readers come
// from LibraryBeamModelReaders, which the beam-model folder defines.

#include "core/persistent.h"

#include <functional>
#include <memory>

class TOzrJednotka;

class TUnitBeamModel : public TVemraObject {
 public:
  // Called right after the model record has been read inside the unit's record: sets the owning
  // unit (a photon model then derives its effective attenuation, which reads the unit). Throws
  // for a model the unit must not carry.
  virtual void AttachLoaded(TOzrJednotka& unit) = 0;
  // Called when the whole unit record has been read: completes tables that the stored model
  // lacks (they read the unit's radiation and reference distances).
  virtual void CompleteLoaded() {}
  // A copy for the unit `own` without the measured data and configuration records; none after
  // an error line on failure.
  virtual std::unique_ptr<TUnitBeamModel> CopyForUnit(TOzrJednotka& own) const = 0;
  // The same with copies of the measured data and configuration records.
  virtual std::unique_ptr<TUnitBeamModel> FullCopyForUnit(TOzrJednotka& own) const = 0;

  // Set when the model's last build from measured data failed after the model took its data
  // set, cleared by a successful build. Such a model holds emptied or partly filled tables that
  // may still look complete, so it is never written. Kept in memory only; copies carry it.
  bool LastBuildFailed() const { return lastBuildFailed_; }
  void setLastBuildFailed(bool failed) { lastBuildFailed_ = failed; }

 protected:
  // Throws for a model whose last build failed: Save calls it before writing anything.
  void CheckLastBuildSucceeded() const {
    if (lastBuildFailed_) throw EVemraError("The last build of the beam model failed: the model is not written");
  }

 private:
  bool lastBuildFailed_ = false;
};

// Reads one model record as the model's own Save writes it.
using BeamModelReader = std::function<std::unique_ptr<TUnitBeamModel>(TStreamReader&)>;

struct BeamModelReaders {
  BeamModelReader photon;    // units of every radiation but electrons
  BeamModelReader electron;  // electron units
};

// The readers of the library's own photon and electron models. Defined with the model classes,
// and referenced here by the unit's loader: every program that can read a unit links them, with
// no start-up call and no static initialiser to be dropped by the linker.
BeamModelReaders LibraryBeamModelReaders();

// Replaces the readers (tests put stand-ins here); an empty reader stands for the library's own.
// Safe while units load on other threads: each load keeps the readers it started with.
void SetBeamModelReaders(BeamModelReaders readers);
// A copy of the readers in use: the library's own until SetBeamModelReaders replaces them.
BeamModelReaders CurrentBeamModelReaders();
