#pragma once
// Where the stack of leaf rows lies across the leaves, shared by the row lookups of the leaf set
// and of its openings.

#include "machines/mlc.h"

#include <algorithm>
#include <cstdint>

// Half the stack of rows across the leaves, summed from the widths in double precision as a
// loaded collimator derives MaxMLCField_Y. The field itself is not read: a configured collimator
// whose leaves travel along Y holds its largest field along the travel there, and the rows would
// then be found away from where VzdalenostListku puts them.
inline double LeafStackHalfWidth(const TMLC& m) {
  double sum = 0;
  for (int32_t i = 0; i < std::min(m.NumberOfLeafs, m.PocetL_p()); ++i) sum += m.GetSirkaListku(i);
  return sum / 2;
}
