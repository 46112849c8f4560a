#pragma once
// Margins grown or shrunk around contours in their slice plane, separately towards -x, +x, -y
// and +y, and the removal of self-crossings from a contour. Stateless; safe to call from
// worker threads. The margin routines catch their own failures: one line "unit YProc, function
// Lm2D; Error: <message>" and the result as it stands (empty unless it was complete).

#include "core/types.h"

#include <array>
#include <vector>

// A margin as two points: point 0's x applies where the outward normal points to -x (or
// straight up or down), point 1's x where it points to +x; point 0's y where it points to +y
// (or sideways), point 1's y where it points to -y. Millimetres; positive grows, negative
// shrinks; z is not used.
using TDvojiceBodu3DR = std::array<T3DPointR, 2>;
// The list of margins handed around with structures.
using TLem = std::vector<TDvojiceBodu3DR>;

// The ring of a contour and its margin: the contour made clockwise, freed of self-crossings and
// resampled to about one vertex per 2 mm, followed by its margin curve (resampled to
// ContourResamplingCount points and smoothed) run the other way, closed at the contour's first
// point. A shrinking margin keeps only the margin points inside the contour. Empty when no
// margin curve is left; an empty contour is reported.
ArrayOfRPoints Lm2D(const TDvojiceBodu3DR& D, const ArrayOfRPoints& C);

// The union of the margin curves of the curves of K. A curve of fewer than four points gets
// none, and so does a curve that a shrinking margin would close up (not wider than the sum of
// the x and y distances of point 0, or not taller than that of point 1).
D2ArrayOfRPoints Lm2D(const TDvojiceBodu3DR& D, const D2ArrayOfRPoints& K);

ArrayOfRPoints MarginOfContour(const TDvojiceBodu3DR& D, const ArrayOfRPoints& C);
// Lm2D of the set with the one distance m towards every side.
D2ArrayOfRPoints UniformMarginOfCurveSet(double m, const D2ArrayOfRPoints& K);

// Removes self-crossings in place: at each crossing the shorter of the two parts is cut off
// and the crossing point joins what remains. The contour comes out snapped to a 0.01 mm grid;
// one of fewer than four points after snapping is left as given.
void Prekrizeni(ArrayOfRPoints& C);
