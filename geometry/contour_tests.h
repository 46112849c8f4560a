#pragma once
// Point, segment and contour tests and crossings, and the rebuilding of contours from rows of
// scan-line crossings. Contours are point arrays in a y-up millimetre frame; a closed contour
// repeats its first point as its last. Stateless; safe to call from worker threads. Failures
// never reach the caller: they write one error line and give an empty result.

#include "core/types.h"
#include "geometry/points.h"

// Whether Q lies inside C[0..high] (closed for the test when it is not). A point on a vertical
// edge or on an upper edge is inside, on a lower edge outside.
bool PointInsideContour(const ArrayOfRPoints& C, int high, const TPointR& Q);

// Crossing of the segments A-B and C-D, ends included; the point (NotFoundValue, NotFoundValue)
// when they do not cross or are parallel.
TPointR PrusecikUsecek(const TPointR& A, const TPointR& B, const TPointR& C, const TPointR& D);

// Crossings of the polyline C with the line through centre of direction (cos a, -sin a), in
// order along that direction; a vertex on the line is given twice.
ArrayOfRPoints LineCrossingsThroughPoint(const ArrayOfRPoints& C, const TPointR& centre, double a);

// Crossings of the vertical line x = Q.X with C taken as closed, by ascending y.
ArrayOfRPoints VerticalLineCrossings(const ArrayOfRPoints& C, const TPointR& Q);

// Crossings of C with the whole line through the origin of direction (sin phi, cos phi), with
// their signed distance t in z and the segment index in i, by ascending t.
TArrOfPointD4 PrusecikyRadialniPrimky_s_Obrysem(const ArrayOfRPoints& C, double phi);

// n split points of C (n even) on n/2 lines through the origin: for each line the far crossing
// on its positive side, then the far one on its negative side, z = the segment index. Empty when
// a line meets C fewer than twice.
TBodyProstoru UsekyObrysu(const ArrayOfRPoints& C, int n);

// g curves that together run once along the closed, resampled contour C, split on lines through
// centre.
D2ArrayOfRPoints ObrNaSekvKrv(const ArrayOfRPoints& C, const TPointR& centre, int g);

// Crossings of C with the line through L[0] of direction L[1], in order along the line (by the
// distance from L[0] when absolute is set); repeated points dropped.
ArrayOfRPoints PrusecikyPrimkySObrysem(const ArrayOfRPoints& C, const ArrayOfRPoints& L, bool absolute);

// Contours from rows of crossings of parallel scan lines. With check set, pairs tells whether
// every non-empty row holds exactly two points; only then are up to ten closed contours built
// from runs of non-empty rows, otherwise one curve holds every point.
D2ArrayOfRPoints RekonstrukceObrysuZPolePruseciku(const D2ArrayOfRPoints& R, bool check, bool& pairs);

// Shortest distance from P to the polyline; 2147483647 for fewer than two points.
double DistanceToPolyline(const TPointR& P, const ArrayOfRPoints& Polyline);

// Inserts into the contour the point of its nearest segment closest to P and sets Index to its
// position; when the nearest point is a vertex other than the first, only Index is set; when it
// is the first vertex (or nothing lies within 9999 mm) nothing changes.
void VsunutiBoduDoObrysu(const TPointR& P, ArrayOfRPoints& Contour, int32_t& Index);

// Left-most and right-most crossings of the polyline with y = Y; the count is capped at 2.
int32_t CrossingsWithHorizontal(const ArrayOfRPoints& Polyline, double Y, TPointR& Left, TPointR& Right);

// 2 when every vertex of B lies inside A, else 1 when every vertex of A lies inside B, else 0.
int32_t PolygonContainment(const ArrayOfRPoints& A, const ArrayOfRPoints& B);
