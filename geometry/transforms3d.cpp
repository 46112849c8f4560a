/*
 * Builds 3x3 rotation matrices from angles and applies them to real points, or to integer points
 * through the real product followed by rounding of each component. T3DTransformace holds
 * Rz(UhelFi)·Ry(UhelNy) or its transpose, which for a rotation is its inverse. T3DRotace
 * multiplies the axis rotations RX, RY and RZ and keeps those factors beside the product. The free
 * functions subtract an origin before rotating into a local frame and add it back after rotating
 * out, and they map slice-plane points to 3D and back.
 */
#include "geometry/transforms3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Matrix = double[3][3];

// The product is built in the local r and copied out last, so out may be the same array as a or b;
// T3DRotace::Init relies on this when it multiplies MaticeOtoceni by RZ into MaticeOtoceni.
void Multiply(const Matrix a, const Matrix b, Matrix out) {
  Matrix r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
  std::memcpy(out, r, sizeof(r));
}

T3DPointR Apply(const Matrix m, const T3DPointR& p) {
  return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z, m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z,
          m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z};
}

// Halves to even; a sum beyond the 32-bit range is held at its end rather than wrapped.
int32_t RoundComponent(double v) {
  // std::clamp passes NaN through, and converting NaN to int32_t is undefined, so NaN is mapped to
  // 0 first.
  if (std::isnan(v)) return 0;
  // nearbyint follows the current rounding mode, which by default is to nearest with halves to
  // even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2, while 3e9 is clamped to 2147483647.
  return static_cast<int32_t>(std::clamp(std::nearbyint(v), -2147483648.0, 2147483647.0));
}

T3DPoint ApplyRounded(const Matrix m, const T3DPoint& p) {
  const T3DPointR r = Apply(m, {double(p.x), double(p.y), double(p.z)});
  return {RoundComponent(r.x), RoundComponent(r.y), RoundComponent(r.z)};
}

void AxisRotations(double uX, double uY, double uZ, Matrix rx, Matrix ry, Matrix rz) {
  const double cX = std::cos(uX), sX = std::sin(uX), cY = std::cos(uY), sY = std::sin(uY), cZ = std::cos(uZ),
               sZ = std::sin(uZ);
  const Matrix x = {{1, 0, 0}, {0, cX, -sX}, {0, sX, cX}};
  const Matrix y = {{cY, 0, sY}, {0, 1, 0}, {-sY, 0, cY}};
  const Matrix z = {{cZ, -sZ, 0}, {sZ, cZ, 0}, {0, 0, 1}};
  std::memcpy(rx, x, sizeof(x));
  std::memcpy(ry, y, sizeof(y));
  std::memcpy(rz, z, sizeof(z));
}

}  // namespace

T3DTransformace T3DTransformace::Init(double UhelFi, double UhelNy) {
  T3DTransformace t;
  t.GA = UhelFi;
  t.TA = UhelNy;
  const double cF = std::cos(UhelFi), sF = std::sin(UhelFi), cN = std::cos(UhelNy), sN = std::sin(UhelNy);
  // Written out as Rz(UhelFi)·Ry(UhelNy), so Ry acts on a point first. With UhelFi = pi/2 and
  // UhelNy = 0 the matrix is {{0,-1,0},{1,0,0},{0,0,1}}, and (1, 0, 0) becomes (0, 1, 0).
  const Matrix m = {{cF * cN, -sF, cF * sN}, {sF * cN, cF, sF * sN}, {-sN, 0, cN}};
  std::memcpy(t.MaticeOtoceni, m, sizeof(m));
  return t;
}

T3DTransformace T3DTransformace::InitInvMat(double UhelFi, double UhelNy) {
  T3DTransformace t;
  const double cF = std::cos(UhelFi), sF = std::sin(UhelFi), cN = std::cos(UhelNy), sN = std::sin(UhelNy);
  // The transpose of the Init matrix for the same angles, so it undoes that matrix; GA and TA stay
  // 0.
  const Matrix m = {{cF * cN, sF * cN, -sN}, {-sF, cF, 0}, {cF * sN, sF * sN, cN}};
  std::memcpy(t.MaticeOtoceni, m, sizeof(m));
  return t;
}

T3DPointR T3DTransformace::Transformace(const T3DPointR& B) const { return Apply(MaticeOtoceni, B); }
T3DPoint T3DTransformace::Transformace(const T3DPoint& B) const { return ApplyRounded(MaticeOtoceni, B); }

T3DRotace T3DRotace::Init(double uX, double uY, double uZ) {
  T3DRotace r;
  AxisRotations(uX, uY, uZ, r.RX, r.RY, r.RZ);
  // MaticeOtoceni = RX·RY·RZ, so RZ acts on a point first and RX last; the second Multiply writes
  // into its own first operand.
  Multiply(r.RX, r.RY, r.MaticeOtoceni);
  Multiply(r.MaticeOtoceni, r.RZ, r.MaticeOtoceni);
  return r;
}

T3DRotace T3DRotace::InitInvMat(double uX, double uY, double uZ) {
  T3DRotace r;
  // Negated angles in reverse order give RZ(-uZ)·RY(-uY)·RX(-uX), and the RX, RY and RZ members
  // then hold these negated-angle factors.
  AxisRotations(-uX, -uY, -uZ, r.RX, r.RY, r.RZ);
  Multiply(r.RZ, r.RY, r.MaticeOtoceni);
  Multiply(r.MaticeOtoceni, r.RX, r.MaticeOtoceni);
  return r;
}

T3DPointR T3DRotace::Rotace(const T3DPointR& B) const { return Apply(MaticeOtoceni, B); }
T3DPoint T3DRotace::Rotace(const T3DPoint& B) const { return ApplyRounded(MaticeOtoceni, B); }

// The 2D point is set in 3D with its third component 0, rotated by the full matrix, and the two
// components of the same plane are read back, so any movement along the missing axis is dropped.
// For example, Init(0, 0, pi/2) with osa 3 turns (1, 0) into (0, 1).
TPointR T3DRotace::Rotace(int osa, const TPointR& B) const {
  switch (osa) {
    case 1: {
      const T3DPointR r = Apply(MaticeOtoceni, {0, B.Y, B.X});
      return {r.z, r.y};
    }
    case 2: {
      const T3DPointR r = Apply(MaticeOtoceni, {B.X, 0, B.Y});
      return {r.x, r.z};
    }
    case 3: {
      const T3DPointR r = Apply(MaticeOtoceni, {B.X, B.Y, 0});
      return {r.x, r.y};
    }
    default: return B;
  }
}

T3DPointR ToLocalCoordinates(const T3DTransformace* first, const T3DTransformace* second, const T3DPointR& origin,
                             const T3DPointR& point) {
  T3DPointR d{point.x - origin.x, point.y - origin.y, point.z - origin.z};
  if (first) d = first->Transformace(d);
  if (second) d = second->Transformace(d);
  return d;
}

T3DPointR FromLocalCoordinates(const T3DTransformace* first, const T3DTransformace* second, const T3DPointR& origin,
                               const T3DPointR& point) {
  T3DPointR q = point;
  // Second is applied before first, the reverse of ToLocalCoordinates, because the inverse of S·F
  // is F⁻¹·S⁻¹.
  if (second) q = second->Transformace(q);
  if (first) q = first->Transformace(q);
  return {origin.x + q.x, origin.y + q.y, origin.z + q.z};
}

TPointR RotatePointAboutCentre(const T3DRotace& rotation, int osa, const TPointR& centre, const TPointR& point) {
  const TPointR r = rotation.Rotace(osa, {point.X - centre.X, point.Y - centre.Y});
  return {r.X + centre.X, r.Y + centre.Y};
}

T3DPointR SlicePointTo3D(const TPointR& P, const TIdentifikaceRezu& slice, const TRectR& sliceRect) {
  const double S = slice.Souradnice;
  switch (slice.Rovina) {
    case transverzalni: return {P.X, P.Y, S};
    case sagitalni: return {S, P.Y, P.X};
    // Frontal slices mirror the height about the middle of the rectangle: with Top 0, Bottom 200
    // and P.Y 50, z is 150. The same sum in Point3DToSlice2D maps z 150 back to 50.
    case frontalni: return {P.X, S, sliceRect.Top + sliceRect.Bottom - P.Y};
    default: return NoPoint3DR;
  }
}

TPointR Point3DToSlice2D(const T3DPointR& P, const TIdentifikaceRezu& slice, const TRectR& sliceRect) {
  switch (slice.Rovina) {
    case transverzalni: return {P.x, P.y};
    case sagitalni: return {P.z, P.y};
    case frontalni: return {P.x, sliceRect.Top + sliceRect.Bottom - P.z};
    default: return NoPointR;
  }
}

double Normalize2DVector(TPointR& v) {
  const double L = std::sqrt(v.X * v.X + v.Y * v.Y);
  if (L > 0) {
    v.X /= L;
    v.Y /= L;
  }
  return L;
}

double Normalize3DVector(T3DPointR& v) {
  const double L = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (L > 0) {
    v.x /= L;
    v.y /= L;
    v.z /= L;
  }
  return L;
}

void Scale2DVector(double fx, double fy, TPointR& v) {
  v.X *= fx;
  v.Y *= fy;
}

void Scale3DVector(double fx, double fy, double fz, T3DPointR& v) {
  v.x *= fx;
  v.y *= fy;
  v.z *= fz;
}

TPointR Sum2DVectors(const TPointR& a, const TPointR& b) { return {a.X + b.X, a.Y + b.Y}; }

TPointR UnitNormal2D(const TPointR& a, const TPointR& b) {
  // (a.Y − b.Y, b.X − a.X) is the direction (dx, dy) turned into (−dy, dx), so a (0, 0) and b (1,
  // 0) give (0, 1). Equal points give the zero vector, which is returned unnormalised.
  TPointR n{a.Y - b.Y, b.X - a.X};
  Normalize2DVector(n);
  return n;
}

TPointR UnitDirection2D(const TPointR& a, const TPointR& b) {
  TPointR d{b.X - a.X, b.Y - a.Y};
  Normalize2DVector(d);
  return d;
}

T3DPointR UnitDirection3D(const T3DPointR& a, const T3DPointR& b) {
  T3DPointR d{b.x - a.x, b.y - a.y, b.z - a.z};
  Normalize3DVector(d);
  return d;
}
