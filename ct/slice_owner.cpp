// What a slice reads of the study that owns it: the structure set and the body model.

#include "ct/body_model.h"
#include "ct/slice.h"
#include "ct/study.h"

const TStructury* TCTRez::StrukturyVlastnika() const { return Owner ? Owner->Struktury_p() : nullptr; }

std::unique_ptr<TCTMaticeObjekt> TCTRez::MaticeZModeluTela() const {
  if (!Owner || !Owner->ModelTela_p()) return nullptr;
  return Owner->ModelTela_p()->CTM(*this);
}
