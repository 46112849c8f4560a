#pragma once
// The union that merges two curves of one structure's outline.

#include "core/types.h"

// Whether A and B merge: their union is one curve that covers both (an empty curve covers
// nothing). Disjoint curves give two curves, and curves touching only at a point can give one
// of them alone; neither counts as a merge. On a merge the union is put in U.
bool UniteCurves(const ArrayOfRPoints& A, const ArrayOfRPoints& B, ArrayOfRPoints& U);
