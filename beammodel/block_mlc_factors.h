#pragma once
// The transmission of a field's blocks and the relative fluence under and between the leaves of
// its multileaf collimator at one point of a photon fluence map. They read the model and the
// leaf set's prepared openings only, so worker threads may share one model, each thread with
// its own leaf set.

#include "core/persistent.h"
#include "core/types.h"

class TMLeaf;
class TModelzareniX;

// The value of a leaf-end or gap profile Prof at the signed distance d from the leaf end
// (negative in the opening): 1 for an infinite d or d <= -40; d is first moved by Shifts read at
// |y| when that table holds more than one point; beyond 40 the profile's last value. Throws
// EVemraError when it has to read an empty profile.
double LeafEdgeValue(const TFunkceR& Prof, const TFunkceR& Shifts, double d, double y);

// The product of the transmissions of the blocks in Blocks (TBlok items; nullptr or empty: 1) at
// P, read from the model's block-edge profile at the point's distance from each outline; the
// outlines lie in the plane at D mm from the source. -1 without a block-edge profile or on
// failure. Blocks without an outline are skipped.
double GetBlockFactor(const TModelzareniX& M, const TVemraList* Blocks, const TPointR& P, int32_t D);

// The MLC factor at P from the prepared openings of L (see PripravOtvory), bounded by the
// field-edge factor E at P; -1 on failure.
double GetMLCFactor(const TPointR& P, const TMLeaf& L, double E);
