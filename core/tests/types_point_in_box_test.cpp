// A point in a 3D box, bounds included: the faces, edges and corners of the box belong to it, a
// hair beyond any face does not, a box of no extent holds only its own point, an inverted box
// (the start value of a structure that has no outline) holds nothing, and a NaN lies nowhere.
// CTest label: types
#include "core/types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const T3DRect kBox{{-10, -20, 5}, {30, 0, 5.5}};
constexpr double kHair = 1e-9;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(TypesPointInBox, BoundsAreInsideAndAHairBeyondIsNot) {
  const struct {
    T3DPointR p;
    bool inside;
  } cases[] = {
      {{0, -10, 5.25}, true},            // the middle
      {{-10, -20, 5}, true},             // corner LB
      {{30, 0, 5.5}, true},              // corner RT
      {{-10, -10, 5.25}, true},          // on the left face
      {{30, -20, 5.25}, true},           // on an edge
      {{-10 - kHair, -10, 5.25}, false}, // beyond each face in turn
      {{30 + kHair, -10, 5.25}, false},
      {{0, -20 - kHair, 5.25}, false},
      {{0, kHair, 5.25}, false},
      {{0, -10, 5 - kHair}, false},
      {{0, -10, 5.5 + kHair}, false},
      {{kNaN, -10, 5.25}, false},
      {{0, kNaN, 5.25}, false},
      {{0, -10, kNaN}, false},
      {{std::numeric_limits<double>::infinity(), -10, 5.25}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y << ", " << c.p.z);
    EXPECT_EQ(PointIn3DRect(kBox, c.p), c.inside);
  }
}

TEST(TypesPointInBox, DegenerateAndInvertedBoxes) {
  const T3DRect point{{1, 2, 3}, {1, 2, 3}};
  EXPECT_TRUE(PointIn3DRect(point, {1, 2, 3}));
  EXPECT_FALSE(PointIn3DRect(point, {1, 2, 3 + kHair}));
  // A flat box (one slice) holds its plane only.
  const T3DRect flat{{0, 0, 7}, {10, 10, 7}};
  EXPECT_TRUE(PointIn3DRect(flat, {5, 5, 7}));
  EXPECT_FALSE(PointIn3DRect(flat, {5, 5, 7.001}));
  // The start box of a structure without curves: LB above RT on every axis.
  const T3DRect inverted{{2147483647.0, 2147483647.0, 2147483647.0}, {-2147483648.0, -2147483648.0, -2147483648.0}};
  for (const T3DPointR& p : {T3DPointR{0, 0, 0}, T3DPointR{2147483647.0, 0, 0}, T3DPointR{-2147483648.0, -2147483648.0, -2147483648.0}}) {
    EXPECT_FALSE(PointIn3DRect(inverted, p));
  }
}
