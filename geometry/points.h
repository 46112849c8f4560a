#pragma once
// Small plane and space routines: point rotation, point and rectangle tests and measures,
// distances, the triangle marker, arc and rotation-direction routines for gantry and collimator
// angles, motorised-wedge tangent ratios, angle normalisation and Shell sorts. Stateless.
// Angles are radians unless a name says degrees; the frame is y-up.

#include "core/types.h"

#include <vector>

// A crossing of a line with a contour: the point, its signed distance along the line, and the
// index of the contour segment hit (segment k joins points k and k + 1).
struct TPointD4 {
  double x = 0, y = 0, z = 0;
  int32_t i = 0;
};
using TArrOfPointD4 = std::vector<TPointD4>;

// --- Points and rectangles ----------------------------------------------------------------

// P turned about C by -a in the y-up frame (clockwise for a positive a).
TPointR RotatePoint2D(double a, const TPointR& C, const TPointR& P);
bool PointInRectR(const TRectR& R, const TPointR& P);
bool PointInIntRect(const TRect& R, const TPoint& P);
bool SamePointR(const TPointR& P, const TPointR& Q, double e);
bool Same3DPoint(const T3DPointR& P, const T3DPointR& Q, double e);
double DistancePointToPoint(const TPointR& P, const TPointR& Q);
// The field-edge measure: for an axis-parallel A->B this is the distance of P from the line
// through A perpendicular to A->B. NotFoundValue when A = B.
double DistancePointToLine(const TPointR& P, const TPointR& A, const TPointR& B);
// Distance from P to the segment A-B; a segment shorter than 0.1 mm in both axes counts as A.
double DistancePointToSegment(const TPointR& P, const TPointR& A, const TPointR& B);
TRectR BoundingRectR(const ArrayOfRPoints& C);
TRectR BoundingRectRSet(const D2ArrayOfRPoints& K);
TRectR UnionRectR(const TRectR& A, const TRectR& B);
double RectRArea(const TRectR& R);
bool RectRIsZero(const TRectR& R);
TPointR RectRCentre(const TRectR& R);
double T3DRectVolume(const T3DRect& R);
bool T3DRectIsEmpty(const T3DRect& R);
bool T3DPointIsInfinite(const T3DPointR& P);
ArrayOfRPoints ConcatPointArrays(const ArrayOfRPoints& A, const ArrayOfRPoints& B);
// Closed triangle with its apex at P and its base 15 mm below P, 10 mm wide; code 1001 turns
// it about P by -90 degrees, 1002 by +90, 1003 by 180, any other code leaves it as built.
ArrayOfRPoints TriangleMarker(const TPointR& P, int32_t code);

// --- Angles -------------------------------------------------------------------------------

// Span in whole degrees of an arc from a to b.
int32_t ArcSpanDegrees(float a, float b);
// The angle an arc from a to b is taken to start from, whole degrees in radians.
float ArcFirstAngle(float a, float b);
// Rotation-direction flag (0 or 1) between two successive angles.
int32_t AngleStepDirection(double a, double b);
// tan(a deg) / tan(b deg): a motorised-wedge angle a as a weight of the nominal wedge b.
double TangentRatioDeg(double a, double b);
// arctan(w * tan(b deg)) in degrees: the inverse of TangentRatioDeg.
double ArcTanOfScaledTangentDeg(double w, double b);
// Angle between the vectors A->B and C->D; 0 when either has length 0.
double AngleBetweenVectors(const TPointR& A, const TPointR& B, const TPointR& C, const TPointR& D);
// The angle brought into one turn, [0, 360) or [0, 2*pi). A non-finite angle writes one error
// line and gives NaN.
double UpravaUhlu(double a, bool radians);

// --- Shell sorts (ascending, in place; equal keys keep no guaranteed order) -----------------

void ShellSortPointsByX(TFunkceR& T, int high);
void ShellSortPointsByX(ArrayOfRPoints& C, int high);
void ShellSortIntegers(std::vector<int32_t>& V, int high);
void ShellSortDoubles(std::vector<double>& V);
void ShellSortDoubleArray(std::vector<double>& V);
void ShellSortSpacePointsByZ(TBodyProstoru& V);
void ShellSortCrossingsByZ(TArrOfPointD4& V);
