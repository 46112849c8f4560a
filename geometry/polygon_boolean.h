#pragma once
// Crossings of two closed contours, their union, intersection and difference traced from
// crossing to crossing, the nearest point of a polyline, and the union of a set of contours.
// Stateless; safe to call from worker threads. Nothing here writes to the error output: a
// failure ends in an empty or partial result.

#include "core/types.h"

// All crossings of the closed contours A and B. Contours of at least four points are replaced
// by their clockwise copies snapped to a 3e-10 mm grid, with every crossing inserted as a
// vertex; Indices[k].X and Indices[k].Y are the positions of crossing k in the new A and B.
// Points where the contours only touch are left out when they would make the count odd.
// Fewer than two crossings give empty outputs.
void ContourCrossings(ArrayOfRPoints& A, ArrayOfRPoints& B, ArrayOfRPoints& Crossings, ArrOfPoint& Indices);

// How PolygonBoolean came to its answer.
enum class BooleanOutcome {
  FixedAnswer,  // empty input, fewer than two crossings (containment decides) or unknown code
  Traced,       // traced from crossing to crossing
  Fallback,     // the tracing failed: envelope (union) or snapped copy of A (otherwise)
  Failed,       // the tracing stopped on an internal fault; the curves finished before it
};

// Operation 1 union, 2 intersection, 3 difference A minus B; any other code gives nothing.
// Without two crossings: nested contours give the outer (union, and difference when B lies in
// A) or the inner one (intersection), B around A leaves nothing of the difference; disjoint
// contours give both for the union, A for the difference and nothing for the intersection.
// With an empty contour, union gives the other one and intersection and difference give A.
// Every curve of the result is closed.
D2ArrayOfRPoints PolygonBoolean(int code, const ArrayOfRPoints& A, const ArrayOfRPoints& B,
                                BooleanOutcome* outcome = nullptr);

// The point of the polyline C nearest to P; segments shorter than 0.1 mm in both x and y are
// passed over, and P itself comes back when no segment is left to measure.
TPointR NearestPointOnContour(const TPointR& P, const ArrayOfRPoints& C);

// Contours of S merged pairwise by union, longest first, until no pair merges into one curve
// that covers both bounding rectangles.
D2ArrayOfRPoints UnionOfCurveSet(const D2ArrayOfRPoints& S);
