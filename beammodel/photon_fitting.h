#pragma once
// Where a measured profile lies for the fluence-profile fitting step of a photon model build:
// how a position of its measurement plane maps to the reference distance, and which part of it
// is normalised and compared. Both throw EVemraError for input they cannot place.

#include "core/accessories.h"
#include "core/types.h"

#include <cstdint>

class TModelzareniX;

// F carries a position x of the measurement plane at depth h to F x at the reference distance;
// D is the distance (mm, rounded) of that plane from the source. Fixed SSD: F = SSDr/(SSDr + h);
// fixed SAD: F = SSDr/(SSDr + h - Href).
struct TProfileFitGeometry {
  double F = 0;
  int32_t D = 0;
};
TProfileFitGeometry ProfileFitGeometry(const TModelzareniX& M, double h);

// The position x0 the fitted profile is normalised at and the half-range L (measurement-plane
// mm) within which its points count in the gamma statistics, by profile kind (0 open or wedged
// field, 1 block half field, 2 MLC half field, 3 open field edge, 4 MLC field edges) and axis.
struct TProfileFitRange {
  double x0 = 0;
  double L = 0;
};
TProfileFitRange ProfileFitRange(uint8_t Druh, TOsa Osa, TPointR Pole, const TKlFiltr* Kl, const TFunkceR& DPrf,
                                 double F);

// The point of the measurement plane at position x along the profile's axis (the diagonal runs
// at 45 degrees between +x and +y).
TPointR ProfilePoint(TOsa Osa, double x);
