#pragma once
// Crossings of two closed contours, their union, intersection and difference, the nearest point
// of a polyline, and the union of a set of contours. Stateless; safe to call from worker
// threads. PolygonBoolean reports an internal failure with one error line ("unit YProc,
// function PolygonBoolean; Error: <message>") and its Failed outcome.

#include "core/types.h"

#include <vector>

// All crossings of the closed contours A and B. Contours of at least four points are replaced
// by their clockwise copies snapped to a 3e-10 mm grid, with every crossing inserted as a
// vertex; Indices[k].X and Indices[k].Y are the positions of crossing k in the new A and B.
// Points where the contours only touch are left out when they would make the count odd.
// Fewer than two crossings give empty outputs.
void ContourCrossings(ArrayOfRPoints& A, ArrayOfRPoints& B, ArrayOfRPoints& Crossings, ArrOfPoint& Indices);

// How PolygonBoolean came to its answer.
enum class BooleanOutcome {
  FixedAnswer,  // empty input, fewer than two crossings (containment decides) or unknown code
  Traced,       // the boundaries meet: the exact overlay of the two regions
  Fallback,     // no longer given: the overlay has no approximate way out
  Failed,       // an internal fault (reported with one error line); the result is empty
};

// Operation 1 union, 2 intersection, 3 difference A minus B; any other code gives nothing.
// Without two crossings: nested contours give the outer (union, and difference when B lies in
// A, also when B touches A's boundary at one place only) or the inner one (intersection), B
// around A leaves nothing of the difference; disjoint
// contours give both for the union, A for the difference and nothing for the intersection.
// With an empty contour, union gives the other one and intersection and difference give A.
// Contours given without their closing point are closed first. Where the boundaries meet
// (crossing, touching at points, sharing edges, identical) the result is the exact region: each
// piece and each hole is one closed curve, outer curves clockwise and holes counter-clockwise,
// read together by the even-odd rule; no curve touches itself, curves may touch at points.
D2ArrayOfRPoints PolygonBoolean(int code, const ArrayOfRPoints& A, const ArrayOfRPoints& B,
                                BooleanOutcome* outcome = nullptr);

// The point of the polyline C nearest to P; segments shorter than 0.1 mm in both x and y are
// passed over, and P itself comes back when no segment is left to measure.
TPointR NearestPointOnContour(const TPointR& P, const ArrayOfRPoints& C);

// Contours of S merged by union, longest first, until no pair merges into one curve that covers
// both bounding rectangles. Curves whose boxes meet form groups, each merged on its own; a group
// whose whole union is one curve covering all their boxes becomes that curve at once. An
// internal fault gives one error line and the curves as given, longest first.
D2ArrayOfRPoints UnionOfCurveSet(const D2ArrayOfRPoints& S);

// --- Shared by the crossing searches -------------------------------------------------------

// Whether the boxes of the segments a1-a2 and b1-b2 lie apart by more than 1e-9 mm in x or in
// y, so that the segments cannot cross.
bool SegmentBoxesApart(const TPointR& a1, const TPointR& a2, const TPointR& b1, const TPointR& b2);

// The segments of a polyline (segment k joins points k and k + 1) in a uniform grid of their
// boxes grown by 2e-9 mm. A segment that the look-up leaves out lies so far from the query that
// SegmentBoxesApart holds for it, and for any piece of it with ends moved by less than 1e-11 mm.
class SegmentGrid {
 public:
  explicit SegmentGrid(const ArrayOfRPoints& C);
  // The segments that may meet the segment p-q, in ascending order.
  void Query(const TPointR& p, const TPointR& q, std::vector<int>& out);

 private:
  static constexpr double kSlack = 2e-9;
  static int Cell(double v, double origin, double perMillimetre, int n);
  void Cells(const TPointR& p, const TPointR& q, double grow, int& cx0, int& cx1, int& cy0, int& cy1) const;

  double x0_ = 0, y0_ = 0, fx_ = 1, fy_ = 1;
  int nx_ = 1, ny_ = 1;
  std::vector<int> start_, items_, seen_;
  int tick_ = 0;
};
