#pragma once
// The check of a beam against what its machine can deliver, run on the values a plan holds before
// they are encoded: every leaf within its travel (its row's inward limit up to its outward limit
// plus the carriage's reach), opposing leaves at least the MLC's minimum gap apart, no
// interdigitation of neighbouring rows under the jaws on an MLC without interleaving, and every
// jaw within half the unit's largest field on its axis.
//
// Not checked: how far the field edges may cross the axis, leaf speed, dose rate and the gap of
// leaves under the jaws. Lengths in mm, as the plan holds them: leaf and jaw values are distances
// from the axis towards their own side. Read-only; safe on any thread that owns the beam.

#include "core/types.h"

#include <QString>

#include <cstdint>
#include <optional>

class TBeam;
class TMLC;
class TMLeaf;

// The first limit a beam breaks.
struct TLimitViolation {
  enum class Kind {
    LeafTravel,      // a leaf beyond its travel; Limit is the end it passed
    LeafGap,         // opposing leaves of Row closer than the minimum gap
    Interdigitation, // bank 2 of Row and bank 1 of Row + 1 (or the other way round) closer than the minimum gap
    Jaw,             // a jaw beyond half the largest field
  };
  Kind What = Kind::LeafTravel;
  int32_t ControlPoint = 0;  // as the written plan counts them
  int32_t Row = 0;           // leaf row from 0 (leaf kinds)
  int32_t Bank = 0;          // 0: bank 1 (negative side), 1: bank 2 (LeafTravel, Interdigitation: of Row)
  int32_t Jaw = 0;           // 0 X1, 1 X2, 2 Y1, 3 Y2 (Jaw)
  double Value = 0;
  double Limit = 0;
};

// One leaf set and one jaw field against the MLC (none: jaws only) and the unit's largest field.
std::optional<TLimitViolation> CheckLeavesAndJaws(const TMLC* mlc, const PTMLK* leaves, const TRozmeryPole& jaws,
                                                  const TPointR& maxField);

// Every control point of the beam: the segments of its sequence (a static segment opens control
// points 2s and 2s + 1, a dynamic one is control point s), or the beam's own jaws and leaves when
// it has no sequence. A beam without a treatment unit has nothing to check against and passes.
// Throws EVemraError when the sequence or a leaf set holds fewer settings than it should.
std::optional<TLimitViolation> CheckBeamLimits(const TBeam& beam);
