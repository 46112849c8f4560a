#pragma once
// Curve measures, equidistant resampling of curves and contours, smoothing, snapping to a fine
// grid, removal of redundant points, orientation and simple centres. Contours are closed by
// repeating their first point; the frame is y-up and a clockwise contour has orientation true.
// Routines that can fail write one error line and return an empty (or partial) result.

#include "core/types.h"

#include <vector>

// The number of points to which margin curves, interpolated contours and the study's surface
// curves are resampled. Nothing in the program changes it.
inline constexpr int ContourResamplingCount = 140;

double PolylineLength(const ArrayOfRPoints& C);

// N points equally spaced along C by arc length, the first and last at C's ends. A curve of
// length zero or of fewer than four points gives N copies of its first point.
ArrayOfRPoints KrvEkvBodu(const ArrayOfRPoints& C, int N);

// A contour resampled clockwise to N points (N = 0: one per millimetre of length), starting at
// the lowest crossing of the vertical through its bounding-box centre when it is closed.
ArrayOfRPoints ObrysEkvidistBodu(const ArrayOfRPoints& C, int N);

// N points along a closed contour, distributed over g radial segments (g = 1 or even).
ArrayOfRPoints SegmentaceObrPro3D(const ArrayOfRPoints& C, int N, int g);

// Three-point running mean of a table's values (x unchanged); needs three entries.
TFunkceR SmoothCurve(const TFunkceR& T, int passes);
// Moving mean over w points with wrap-around, for closed contours of more than 20 points; with
// all clear the ends (w div 2 points each) are kept.
ArrayOfRPoints SmoothCurve(const ArrayOfRPoints& C, int passes, int w, bool all);
// Moving mean over w values (odd, w > 2), the window clipped at the ends.
std::vector<double> SmoothCurve(const std::vector<double>& V, int passes, int w);

ArrayOfRPoints SnapPointsToGrid(const ArrayOfRPoints& C, double step);
// Snapped to a grid of 10 e, repeated points (within e) removed, closed again when C was closed.
ArrayOfRPoints SnapContourToGrid(const ArrayOfRPoints& C, double e);
// Runs of points on one horizontal or vertical line shrink to their two ends.
ArrayOfRPoints RemoveAxisCollinearPoints(const ArrayOfRPoints& C);
// True when C runs clockwise, and when that cannot be told (open or degenerate contours).
bool ContourOrientation(const ArrayOfRPoints& C);
// Mean of the points of a 4 mm grid that lie inside C; NaN coordinates when none does.
TPointR ContourInteriorCentroid(const ArrayOfRPoints& C);
// Mean of the vertices without the closing point.
TPointR ContourVertexMean(const ArrayOfRPoints& C);
// Mean distance of C's points from Q.
double PrumernaVzdalenostBoduOdBoduObrysu(const ArrayOfRPoints& C, const TPointR& Q);
