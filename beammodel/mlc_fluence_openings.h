#pragma once
// Preparation of a leaf set's openings for the photon fluence map of a field shaped by a
// multileaf collimator: each opening gets its equivalent square, its leaf-end fluence profile,
// its head-scatter factor relative to the whole field and the position where its profile falls
// to 25 %; the leaf set gets its transmission, leaf-end shift table, equivalent field size and
// the profile and factors of the gap between closed leaf pairs. The map then reads these values
// point by point (GetMLCFactor).
//
// Only the leaf set is written: it carries the working values of one call, so threads that
// share one model each need a leaf set of their own.

#include "core/types.h"

class TMLeaf;
class TModelzareniX;

// The leaf set's own frame: its routines take the leaves as travelling along x (bank 0 on the
// negative side) with row 0 at the top. On a collimator whose leaves travel along Y the map's
// bank 0 faces the Y1 jaw at the top and row 0 lies on the X1 side at the left, as the leaves
// are opened to the jaws and drawn in the beam's-eye view: the map's point (x, y) is (-y, -x) in
// the leaf frame, and the frames are the same for every other axis.
bool LeavesAlongY(const TMLeaf& MLf);
TPointR ToLeafFrame(const TMLeaf& MLf, const TPointR& P);

// Prepares MLf for the field RP (edge coordinates: X1 < 0 < X2, Y2 < 0 < Y1) of a normal map
// (SlW false) or a sliding-window map (SlW true). False, without an error line, when the leaves
// leave no opening inside the jaws or a profile is missing; MLf then keeps what was set so far.
bool PripravOtvory(const TModelzareniX& M, TMLeaf& MLf, const TRozmeryPole& RP, bool SlW);
