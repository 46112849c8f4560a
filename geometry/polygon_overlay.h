#pragma once
// Overlay of two sets of closed rings: every pair of edges is cut where they cross, touch or
// run together, the pieces form a planar graph, each face of it gets its winding number with
// respect to each set, and the boundary between the faces a fill rule keeps and those it drops
// is traced into rings. Touching corners, shared and overlapping edges, identical rings and
// rings given without their closing point are all ordinary input here.
//
// The pairs of edges that may meet are found by sweeping the rings' monotone chains from left
// to right and halving each pair of chains whose boxes meet, so the cost follows the number of
// edges and of pairs that come close, not their product. Coordinates are first rounded to a fine
// binary grid (about 1e-9 of the drawing's extent), which is what makes nearly coincident corners
// coincide.
// Keeps its working arrays per thread between calls; safe to call from worker threads. Faults
// are thrown as exceptions.

#include "core/types.h"

#include <span>

namespace polygon_overlay {

// Whether a face with these winding numbers (first set, second set) belongs to the result.
using FillRule = bool (*)(int windingA, int windingB);

struct Result {
  // Each ring closed (last point = first), its region on its left: outer boundaries run
  // counter-clockwise in the y-up frame, holes clockwise. A ring never touches itself; rings may
  // touch each other at single points.
  D2ArrayOfRPoints rings;
  // Whether an edge of the first set meets an edge of the second anywhere (crossing, touching or
  // shared).
  bool setsMeet = false;
  // The places where an edge of the first set meets an edge of the second (nodes of the graph).
  int meetingPlaces = 0;
  // Whether some face lies in the second set (winding not 0) and outside the first.
  bool secondOutsideFirst = false;
  // False when the pairs of edges to examine ran past the budget: nothing else is filled then.
  bool complete = true;
};

// Rings of fewer than two distinct points add nothing. Either way round, closed or not. A
// budget above 0 bounds the pairs of edges whose boxes meet: past it the overlay stops and says
// so, so that a caller can split work whose edges would meet almost all others.
Result Compute(std::span<const ArrayOfRPoints> A, std::span<const ArrayOfRPoints> B, FillRule rule, size_t pairBudget = 0);

// Twice the signed area, positive for a counter-clockwise ring (taken as closed).
double DoubleSignedArea(const ArrayOfRPoints& C);

}  // namespace polygon_overlay
