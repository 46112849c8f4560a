#pragma once
// The directions of a slice's image in DICOM patient coordinates: the defaults of each patient
// position, for an image whose orientation was never given, and the directions every conversion
// of a slice follows. One table for the eight positions, so that every conversion and every
// writer takes the same.

#include "core/types.h"

class TCTRez;

// The row and column direction cosines of an image in DICOM patient coordinates.
struct TImageDirections {
  T3DPointR Row, Column;
};

// The directions of an image of the position whose orientation was never given; false (and Out
// unchanged) for a position outside the eight.
bool DefaultImageDirections(TPolohaPacienta Position, TImageDirections& Out);

// Whether the slice's image orientation was given: its text is neither of the two texts of an
// orientation never given (compared without regard to case).
bool OrientationIsSet(const TCTRez& Slice);

// The directions every conversion of the slice follows under the position: its row and column
// cosines when its orientation was given, the position's defaults when it was not (its cosines
// for a position without defaults). Reading them changes nothing of the slice.
TImageDirections ImageDirectionsOf(const TCTRez& Slice, TPolohaPacienta Position);
