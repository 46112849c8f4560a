#pragma once
// The calculation beam as the plan sees it: one partial beam of a treatment beam, built and
// filled by the dose calculation. The plan keeps a list of them, sets their inhomogeneity
// correction and their sum-plan coefficient, and frees them.

#include "core/types.h"

#include <memory>
#include <vector>

class TBeam;

class TCalBeam {
 public:
  TBeam* Beam = nullptr;                                   // the source beam; not owned
  TKorekceNaNehomogenity KN = TKorekceNaNehomogenity::none;  // inhomogeneity correction
  double NormProduct = 1.0;                                // normalisation product
  bool inicializovan = false;                              // false marks a failed construction

  virtual ~TCalBeam() = default;
  // Multiplies the normalisation product by a sum-plan coefficient.
  void SetKoefSumPln(double Koef) { NormProduct *= Koef; }
};

using TCalBeams = std::vector<std::unique_ptr<TCalBeam>>;

// Frees every calculation beam of the array and clears it.
inline void FreeCalBeams(TCalBeams& VS) { VS.clear(); }
