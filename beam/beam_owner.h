#pragma once
// What a beam asks of the plan that owns it. The plan's machine collection resolves the beam's
// machine and unit; its study and its plan type steer the beam's geometry and leaf routines. The
// plan implements this view, so the beam and everything it calls stay below the plan.

#include "core/types.h"

class TCTStudy;
class TKolekceOzarovacu;
class TOzarovaciPlan;

class TBeamOwner {
 public:
  // The plan's machine collection; none when it has none.
  virtual TKolekceOzarovacu* BeamMachines() const = 0;
  // The plan's study; none until a study takes the plan.
  virtual TCTStudy* BeamStudy() const = 0;
  virtual TTypPlanu BeamPlanType() const = 0;
  // The plan itself, for the callers above the beam that work on the beam's plan.
  virtual TOzarovaciPlan* BeamPlan() = 0;

 protected:
  // Never deleted through this view: the plan's owner deletes the plan.
  ~TBeamOwner() = default;
};
