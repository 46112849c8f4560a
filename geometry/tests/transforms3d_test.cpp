// CTest label: points

#include "geometry/transforms3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr double kPi = std::numbers::pi;

// Component-wise comparison with a default absolute tolerance of 1e-9.
void ExpectNear(const T3DPointR& a, const T3DPointR& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectNear(const TPointR& a, const TPointR& b, double tol = 1e-9) {
  EXPECT_NEAR(a.X, b.X, tol);
  EXPECT_NEAR(a.Y, b.Y, tol);
}

TEST(Transforms3d, ZeroAnglesAreTheIdentity) {
  const T3DPointR p{1.5, -2.25, 7};
  // Zero angles must leave both floating and integer points exactly as they were.
  EXPECT_EQ(T3DTransformace::Init(0, 0).Transformace(p), p);
  EXPECT_EQ(T3DRotace::Init(0, 0, 0).Rotace(p), p);
  const T3DPoint ip = T3DTransformace::Init(0, 0).Transformace(T3DPoint{3, -4, 5});
  EXPECT_EQ(ip.x, 3);
  EXPECT_EQ(ip.y, -4);
  EXPECT_EQ(ip.z, 5);
}

TEST(Transforms3d, KnownRotations) {
  const T3DTransformace t = T3DTransformace::Init(kPi / 2, 0);
  // Init keeps the two angles in GA and TA.
  EXPECT_EQ(t.GA, kPi / 2);
  EXPECT_EQ(t.TA, 0);
  ExpectNear(t.Transformace(T3DPointR{1, 0, 0}), {0, 1, 0});
  const T3DPoint i = t.Transformace(T3DPoint{1, 0, 0});
  // cos(π/2) is about 6e-17 in double, yet the integer overload must give exactly 0 and 1 here.
  EXPECT_EQ(i.x, 0);
  EXPECT_EQ(i.y, 1);
  EXPECT_EQ(i.z, 0);
  // Rz(fi) * Ry(ny): the second angle tips z towards x first.
  ExpectNear(T3DTransformace::Init(0, kPi / 2).Transformace(T3DPointR{0, 0, 1}), {1, 0, 0});
  // The second angle tips z to x, and the first then turns x to y.
  ExpectNear(T3DTransformace::Init(kPi / 2, kPi / 2).Transformace(T3DPointR{0, 0, 1}), {0, 1, 0});
  // RX * RY * RZ: z acts first.
  ExpectNear(T3DRotace::Init(kPi / 2, 0, kPi / 2).Rotace(T3DPointR{1, 0, 0}), {0, 0, 1});
  // A quarter turn about z maps (x, y) to (-y, x): (2, 3, 4) becomes (-3, 2, 4).
  const T3DPoint r = T3DRotace::Init(0, 0, kPi / 2).Rotace(T3DPoint{2, 3, 4});
  EXPECT_EQ(r.x, -3);
  EXPECT_EQ(r.y, 2);
  EXPECT_EQ(r.z, 4);
}

TEST(Transforms3d, InversesUndoForArbitraryAngles) {
  std::mt19937 rng(5);
  // Angles run past ±2π, so wrap-around is covered.
  std::uniform_real_distribution<double> angle(-7, 7), coord(-300, 300);
  for (int k = 0; k < 200; ++k) {
    const double a = angle(rng), b = angle(rng), c = angle(rng);
    const T3DPointR p{coord(rng), coord(rng), coord(rng)};
    SCOPED_TRACE(testing::Message() << a << " " << b << " " << c);

    // InitInvMat leaves GA and TA at zero; only its matrix undoes Init.
    const T3DTransformace inv = T3DTransformace::InitInvMat(a, b);
    EXPECT_EQ(inv.GA, 0);
    EXPECT_EQ(inv.TA, 0);
    ExpectNear(inv.Transformace(T3DTransformace::Init(a, b).Transformace(p)), p);

    // Three non-zero angles: the inverse really inverts.
    ExpectNear(T3DRotace::InitInvMat(a, b, c).Rotace(T3DRotace::Init(a, b, c).Rotace(p)), p);
    // Checked in both orders, since each matrix must be a two-sided inverse.
    ExpectNear(T3DRotace::Init(a, b, c).Rotace(T3DRotace::InitInvMat(a, b, c).Rotace(p)), p);

    // Local coordinates and back, through two transformations.
    const T3DTransformace f = T3DTransformace::Init(a, b), s = T3DTransformace::Init(c, a);
    const T3DTransformace fi = T3DTransformace::InitInvMat(a, b), si = T3DTransformace::InitInvMat(c, a);
    const T3DPointR origin{coord(rng), coord(rng), coord(rng)};
    // Two rotations after the shift keep the distance from the origin.
    const T3DPointR local = ToLocalCoordinates(&f, &s, origin, p);
    EXPECT_NEAR(std::sqrt(local.x * local.x + local.y * local.y + local.z * local.z), origin.DistanceFrom(p), 1e-9);
    ExpectNear(FromLocalCoordinates(&fi, &si, origin, local), p);
  }
}

TEST(Transforms3d, PlaneRotations) {
  const double u = 0.7, cu = std::cos(u), su = std::sin(u);
  const TPointR b{3, -2};
  // osa picks the plane. Planes 1 and 2 turn in the opposite sense to plane 3, and 4 names no
  // plane, so the point is returned unchanged.
  struct Case { T3DRotace r; int osa; TPointR want; } cases[] = {
      {T3DRotace::Init(u, 0, 0), 1, {b.X * cu + b.Y * su, b.Y * cu - b.X * su}},
      {T3DRotace::Init(0, u, 0), 2, {b.X * cu + b.Y * su, b.Y * cu - b.X * su}},
      {T3DRotace::Init(0, 0, u), 3, {b.X * cu - b.Y * su, b.X * su + b.Y * cu}},
      {T3DRotace::Init(u, u, u), 4, b},  // no such plane: unchanged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.osa);
    ExpectNear(c.r.Rotace(c.osa, b), c.want, 1e-12);
  }
  const TPointR centre{10, 20};
  // (12, 20) is offset (2, 0) from the centre. A quarter turn makes that (0, 2), giving (10, 22).
  ExpectNear(RotatePointAboutCentre(T3DRotace::Init(0, 0, kPi / 2), 3, centre, {12, 20}), {10, 22}, 1e-12);
}

TEST(Transforms3d, LocalCoordinatesWithoutTransformations) {
  const T3DPointR origin{1, 2, 3}, p{4, 6, 8};
  // Without transformations the conversions are plain translations: p - origin is (3, 4, 5) and
  // origin + p is (5, 8, 11).
  EXPECT_EQ(ToLocalCoordinates(nullptr, nullptr, origin, p), (T3DPointR{3, 4, 5}));
  EXPECT_EQ(FromLocalCoordinates(nullptr, nullptr, origin, p), (T3DPointR{5, 8, 11}));
  const T3DTransformace quarter = T3DTransformace::Init(kPi / 2, 0);
  // (2, 2, 3) - origin is (1, 0, 0), and a quarter turn about z gives (0, 1, 0).
  ExpectNear(ToLocalCoordinates(nullptr, &quarter, origin, {2, 2, 3}), {0, 1, 0});
}

TEST(Transforms3d, SlicePlaneConversions) {
  // The vertical middle of this rectangle is 0, so frontal y = 30 becomes z = -30.
  const TRectR rect{-50, 100, 50, -100};
  struct Case { TypRoviny plane; double s; TPointR p2; T3DPointR p3; } cases[] = {
      {transverzalni, 12.5, {10, 20}, {10, 20, 12.5}},
      {sagitalni, 5, {10, 20}, {5, 20, 10}},
      {frontalni, 7, {10, 30}, {10, 7, -30}},  // mirrored about the middle of the rectangle's height
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.plane));
    TIdentifikaceRezu id;
    id.Rovina = c.plane;
    id.Souradnice = c.s;
    EXPECT_EQ(SlicePointTo3D(c.p2, id, rect), c.p3);
    EXPECT_EQ(Point3DToSlice2D(c.p3, id, rect), c.p2);
  }
  TIdentifikaceRezu frontal;
  frontal.Rovina = frontalni;
  const TRectR shifted{0, 40, 10, 10};  // middle height 25
  // With a middle of 25, y = 30 mirrors to z = 2·25 - 30 = 20.
  EXPECT_EQ(SlicePointTo3D({1, 30}, frontal, shifted), (T3DPointR{1, 0, 20}));
  TIdentifikaceRezu oblique;
  oblique.Rovina = sikma;
  // An oblique plane has no conversion, and both directions return the no-point sentinels.
  EXPECT_EQ(SlicePointTo3D({1, 2}, oblique, rect), NoPoint3DR);
  EXPECT_EQ(Point3DToSlice2D({1, 2, 3}, oblique, rect), NoPointR);
}

TEST(Transforms3d, VectorHelpers) {
  TPointR v{3, 4};
  // Returns the original length and scales the vector in place. A zero vector returns 0 and keeps
  // its zeros instead of becoming NaN.
  EXPECT_EQ(Normalize2DVector(v), 5);
  ExpectNear(v, {0.6, 0.8}, 1e-15);
  TPointR zero{0, 0};
  EXPECT_EQ(Normalize2DVector(zero), 0);
  EXPECT_EQ(zero, (TPointR{0, 0}));
  T3DPointR w{2, 3, 6};
  EXPECT_EQ(Normalize3DVector(w), 7);
  ExpectNear(w, {2.0 / 7, 3.0 / 7, 6.0 / 7}, 1e-15);
  T3DPointR zero3{0, 0, 0};
  EXPECT_EQ(Normalize3DVector(zero3), 0);

  TPointR s{2, 3};
  // Each axis gets its own factor: (2, 3) scaled by (2, -1) is (4, -3).
  Scale2DVector(2, -1, s);
  EXPECT_EQ(s, (TPointR{4, -3}));
  T3DPointR s3{1, 2, 3};
  Scale3DVector(3, 2, 1, s3);
  EXPECT_EQ(s3, (T3DPointR{3, 4, 3}));
  EXPECT_EQ(Sum2DVectors({1, 2}, {3, -5}), (TPointR{4, -3}));

  // From (0, 0) towards (1, 0), the unit normal points to the left, (0, 1).
  EXPECT_EQ(UnitNormal2D({0, 0}, {1, 0}), (TPointR{0, 1}));
  ExpectNear(UnitNormal2D({1, 1}, {1, -4}), {1, 0}, 1e-15);  // down a clockwise right edge: outwards
  ExpectNear(UnitDirection2D({1, 1}, {4, 5}), {0.6, 0.8}, 1e-15);
  ExpectNear(UnitDirection3D({1, 1, 1}, {3, 4, 7}), {2.0 / 7, 3.0 / 7, 6.0 / 7}, 1e-15);
  // Coincident points give a zero direction rather than dividing by a zero length.
  EXPECT_EQ(UnitDirection2D({1, 1}, {1, 1}), (TPointR{0, 0}));
}

}  // namespace
