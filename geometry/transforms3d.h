#pragma once
// 3D rotations between the patient system and rotated (beam, image) systems, 2D and 3D vector
// helpers, and the conversion of points between a slice plane and 3D space. Objects are filled
// once by their constructor and only read afterwards, so several threads may share one.
// Angles are radians, lengths millimetres.

#include "core/types.h"

// Rotation Rz(UhelFi) * Ry(UhelNy), or its inverse.
class T3DTransformace {
 public:
  double GA = 0;  // first angle as given to Init (0 for the inverse)
  double TA = 0;  // second angle as given to Init (0 for the inverse)

  static T3DTransformace Init(double UhelFi, double UhelNy);
  static T3DTransformace InitInvMat(double UhelFi, double UhelNy);

  T3DPointR Transformace(const T3DPointR& B) const;
  // Integer points: each component rounded to the nearest integer, halves to even.
  T3DPoint Transformace(const T3DPoint& B) const;

 private:
  double MaticeOtoceni[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// Rotation RX(uX) * RY(uY) * RZ(uZ) about the coordinate axes, or its inverse.
class T3DRotace {
 public:
  static T3DRotace Init(double uX, double uY, double uZ);
  // The true inverse of Init with the same angles: RZ(-uZ) * RY(-uY) * RX(-uX).
  static T3DRotace InitInvMat(double uX, double uY, double uZ);

  T3DPointR Rotace(const T3DPointR& B) const;
  T3DPoint Rotace(const T3DPoint& B) const;
  // A 2D point in the coordinate plane across axis osa (1 = x: (Y, X) are (y, z); 2 = y: (X, Y)
  // are (x, z); 3 = z: (X, Y) are (x, y)) rotated and read back in the same plane. Any other
  // osa gives the point unchanged.
  TPointR Rotace(int osa, const TPointR& B) const;

 private:
  double MaticeOtoceni[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double RX[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double RY[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double RZ[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// Point relative to origin, turned by first then second (either may be null).
T3DPointR ToLocalCoordinates(const T3DTransformace* first, const T3DTransformace* second, const T3DPointR& origin,
                             const T3DPointR& point);
// The way back: turned by second then first, plus origin. Given the InitInvMat objects of the
// same angles it undoes ToLocalCoordinates given the Init objects.
T3DPointR FromLocalCoordinates(const T3DTransformace* first, const T3DTransformace* second, const T3DPointR& origin,
                               const T3DPointR& point);
TPointR RotatePointAboutCentre(const T3DRotace& rotation, int osa, const TPointR& centre, const TPointR& point);

// A point of a slice (by its identification and, for the frontal plane, its millimetre
// rectangle, about whose middle height frontal slices are mirrored) in 3D, and back. Oblique and
// portal-film slices have no such conversion: NoPoint3DR / NoPointR.
T3DPointR SlicePointTo3D(const TPointR& P, const TIdentifikaceRezu& slice, const TRectR& sliceRect);
TPointR Point3DToSlice2D(const T3DPointR& P, const TIdentifikaceRezu& slice, const TRectR& sliceRect);

// Vector helpers. The normalisers leave a zero vector as it is and return the former length.
double Normalize2DVector(TPointR& v);
double Normalize3DVector(T3DPointR& v);
void Scale2DVector(double fx, double fy, TPointR& v);
void Scale3DVector(double fx, double fy, double fz, T3DPointR& v);
TPointR Sum2DVectors(const TPointR& a, const TPointR& b);
// Unit vector of a->b turned by +90 degrees: outward for a clockwise contour.
TPointR UnitNormal2D(const TPointR& a, const TPointR& b);
TPointR UnitDirection2D(const TPointR& a, const TPointR& b);
T3DPointR UnitDirection3D(const T3DPointR& a, const T3DPointR& b);
