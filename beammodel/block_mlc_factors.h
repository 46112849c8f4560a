#pragma once
// The transmission of a field's blocks and the relative fluence under and between the leaves of
// its multileaf collimator at one point of a photon fluence map. They read the model and the
// leaf set's prepared openings only, so worker threads may share one model, each thread with
// its own leaf set.

#include "core/persistent.h"
#include "core/types.h"
#include "geometry/tabulated_functions.h"

#include <limits>
#include <vector>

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

// GetMLCFactor for one leaf set read at many points (a fluence map's cells), the same values bit
// for bit: the profiles' searches are prepared once, and the leaf row of the last y read is kept
// with its openings. Holds a reference to L, whose openings and profiles must stay as they are
// while it lives. Each thread takes its own: reading changes the row it keeps.
class TMLCFactors {
 public:
  explicit TMLCFactors(const TMLeaf& L);
  double At(const TPointR& P, double E);

 private:
  const TMLeaf* L_;
  TPreparedCurve gap_, shifts_, none_;
  std::vector<TPreparedCurve> profiles_;  // each opening's leaf-end profile, by opening
  double rowY_ = std::numeric_limits<double>::quiet_NaN();
  int32_t row_ = -1;
  TIndexy openings_{-1, -1};
};
