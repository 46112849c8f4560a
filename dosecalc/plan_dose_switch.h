#pragma once
// The bolus and table top of the plan whose beam is being calculated, switched into the study's
// body model for the calculation and out again. A sum plan's beams belong to its member plans,
// so the switch follows each beam's own plan. The destructor switches the last plan out, so no
// path out of a dose routine, a failure included, leaves a bolus or table top in the model.
// Only for the calling thread, never while workers read the body model.

#include "beam/beam.h"
#include "plan/plan.h"

class TPlanDoseSwitch {
 public:
  TPlanDoseSwitch() = default;
  ~TPlanDoseSwitch() { End(); }
  TPlanDoseSwitch(const TPlanDoseSwitch&) = delete;
  TPlanDoseSwitch& operator=(const TPlanDoseSwitch&) = delete;

  // The plan p (its bolus and table top each when present and switched on) goes into the
  // model; a different plan before it is taken out first, whatever its switches say.
  void Follow(TOzarovaciPlan* p) {
    if (p == current_) return;
    if (current_) {
      if (current_->Bolus_p()) current_->ZapniBolus(false);
      if (current_->TableTopBolus_p()) current_->ZapniStul(false);
    }
    current_ = p;
    if (!p) return;
    if (p->Bolus_p() && p->Bolus_p()->Zapnuto) p->ZapniBolus(true);
    if (p->TableTopBolus_p() && p->TableTopBolus_p()->Zapnuto) p->ZapniStul(true);
  }
  // The plan a beam belongs to: its own, or the calling plan for a beam without one.
  void FollowBeam(const TBeam& B, TOzarovaciPlan* caller) { Follow(B.Owner_p() ? B.Owner_p() : caller); }
  // The current plan's switched-on bolus and table top go out of the model.
  void End() {
    if (!current_) return;
    TOzarovaciPlan* p = current_;
    current_ = nullptr;
    if (p->Bolus_p() && p->Bolus_p()->Zapnuto) p->ZapniBolus(false);
    if (p->TableTopBolus_p() && p->TableTopBolus_p()->Zapnuto) p->ZapniStul(false);
  }

 private:
  TOzarovaciPlan* current_ = nullptr;
};
