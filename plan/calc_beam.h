#pragma once
// The calculation beams as the plan sees them: one per partial beam of a treatment beam, built,
// read and freed by the dose calculation, which defines the class and the routines declared
// here. The plan keeps the list (owned entries, or empty slots for segments without a fluence
// map), passes on its inhomogeneity correction and its sum-plan coefficients, and frees it.

#include "core/types.h"

#include <memory>
#include <vector>

class TBeam;
class TCalBeam;

// Frees one calculation beam (TCalBeam::Free, then the object).
struct TCalBeamDeleter {
  void operator()(TCalBeam* cb) const noexcept;
};
using TCalBeamPtr = std::unique_ptr<TCalBeam, TCalBeamDeleter>;
using TCalBeams = std::vector<TCalBeamPtr>;

// Frees every calculation beam of the array, then empties it.
void FreeCalBeams(TCalBeams& VS);

// What the plan reads and changes of one calculation beam.
const TBeam* CalBeamBeam(const TCalBeam& cb);
void CalBeamSetKN(TCalBeam& cb, TKorekceNaNehomogenity KN);
void CalBeamSetKoefSumPln(TCalBeam& cb, double Koef);
