// What a slice reads of the study that owns it. A slice reaches the structure set and the body
// model only through its study; until the study class provides them, every slice reads as one
// without study: no drawn structures and no body-model matrix.

#include "ct/slice.h"

const TStructury* TCTRez::StrukturyVlastnika() const { return nullptr; }

std::unique_ptr<TCTMaticeObjekt> TCTRez::MaticeZModeluTela() const { return nullptr; }
