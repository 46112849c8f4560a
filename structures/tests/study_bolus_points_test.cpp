// Crossings of a vertical line near the middle of each outline, slice by slice.
// CTest label: editing
#include "core/error_output.h"
#include "ct/study.h"
#include "machines/bolus.h"
#include "structures/tests/margin_test_support.h"

#include <gtest/gtest.h>

namespace {

using margin_test::Rect;

TEST(StudyBolusPoints, ConvexOutlinesGiveTheLowestCrossingAtTheCentre) {
  margin_test::Study s(3, 0, 2);
  for (int i = 0; i < 3; ++i) s.Curve(i, "S", Rect(10 + i, 20, 30 + 3 * i, 40 + 2 * i));
  const ArrayOfBodyProstoru R = s->AnalyzaPocPrusecikuEkvidistObrysu("S", nullptr);
  ASSERT_EQ(R.size(), 1u);
  ASSERT_EQ(R[0].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(R[0][i].x, 0, 1e-9);
    EXPECT_NEAR(R[0][i].y, -(10 + i), 1e-9);  // half the height below the centre
    EXPECT_EQ(R[0][i].z, 2.0 * i);
  }
  EXPECT_TRUE(s->AnalyzaPocPrusecikuEkvidistObrysu("Missing", nullptr).empty());
}

// A diamond whose bottom and top vertices lie on the centre line: a vertex met by the line
// counts once from each side, so the count stays even and the line stays at x = 0.
TEST(StudyBolusPoints, VertexOnTheLineKeepsTheLine) {
  margin_test::Study s(1, 0, 2);
  s.Curve(0, "S", {{-10, 0}, {0, -10}, {10, 0}, {0, 10}, {-10, 0}});
  const ArrayOfBodyProstoru R = s->AnalyzaPocPrusecikuEkvidistObrysu("S", nullptr);
  ASSERT_EQ(R.size(), 1u);
  ASSERT_EQ(R[0].size(), 1u);
  EXPECT_EQ(R[0][0].x, 0);
  EXPECT_NEAR(R[0][0].y, -10, 1e-9);
}

// A kidney (a notch from the right) meets the centre line at y -20, -5, 5 and 20; of its entry
// crossings (-20 and 5) the one nearest the neighbouring slice's point is kept, in either order.
TEST(StudyBolusPoints, KidneyFollowsTheNeighbouringPoint) {
  const ArrayOfRPoints kidney{{-20, -20}, {20, -20}, {20, -5}, {-5, -5}, {-5, 5}, {20, 5}, {20, 20}, {-20, 20}, {-20, -20}};
  const ArrayOfRPoints flat = Rect(-20, -3, 20, 3);  // its lowest crossing at y -3
  for (const bool kidneyFirst : {false, true}) {
    SCOPED_TRACE(kidneyFirst);
    margin_test::Study s(2, 0, 2);
    s.Curve(0, "S", kidneyFirst ? kidney : flat);
    s.Curve(1, "S", kidneyFirst ? flat : kidney);
    const ArrayOfBodyProstoru R = s->AnalyzaPocPrusecikuEkvidistObrysu("S", nullptr);
    ASSERT_EQ(R[0].size(), 2u);
    EXPECT_NEAR(R[0][kidneyFirst ? 0 : 1].y, 5, 1e-9);
    EXPECT_NEAR(R[0][kidneyFirst ? 1 : 0].y, -3, 1e-9);
    EXPECT_EQ(R[0][0].z, 0.0);
  }
}

TEST(StudyBolusPoints, BolusContoursGiveOneSequence) {
  TBolus b;
  b.Kontura = std::make_unique<TVemraList>();
  for (int i = 0; i < 3; ++i) {
    auto k = std::make_unique<TKonturaBolusu>();
    k->Sour = 5.0 * i;
    if (i != 1) k->Bod = Rect(0, 0, 10, 6);  // the middle one is empty: no point
    b.Kontura->Add(std::move(k));
  }
  margin_test::Study s(1, 0, 2);
  const ArrayOfBodyProstoru R = s->AnalyzaPocPrusecikuEkvidistObrysu("Ignored", &b);
  ASSERT_EQ(R.size(), 1u);
  ASSERT_EQ(R[0].size(), 2u);
  EXPECT_EQ(R[0][0].z, 0.0);
  EXPECT_EQ(R[0][1].z, 10.0);
  EXPECT_NEAR(R[0][1].y, -3, 1e-9);
  // A foreign item in the contour list ends the analysis with one line.
  b.Kontura->Add(std::make_unique<TBolus>());
  error_output::Capture cap;
  const ArrayOfBodyProstoru F = s->AnalyzaPocPrusecikuEkvidistObrysu("Ignored", &b);
  EXPECT_EQ(cap.count(), 1);
  EXPECT_NE(cap.all().find("Class: TCTStudy, function: AnalyzaPocPrusecikuEkvidistObrysu; Error: "), std::string::npos);
  EXPECT_TRUE(F.empty());
}

}  // namespace
