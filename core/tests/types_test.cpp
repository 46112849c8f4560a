// CTest label: types

#include "core/clock.h"
#include "core/types.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Types, RectangleContainsItsBounds) {
  // Contains needs Left <= X <= Right and Bottom <= Y <= Top, so the corners (10, 10) and (0, 0)
  // are inside, while 10.001 above Top and -0.001 left of Left are not.
  const TRectR r{0, 10, 10, 0};  // Left, Top, Right, Bottom: y grows upward
  struct Case { TPointR p; bool inside; } cases[] = {
      {{10, 10}, true}, {{0, 0}, true}, {{5, 5}, true}, {{5, 10.001}, false}, {{-0.001, 5}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.p.X << " " << c.p.Y);
    EXPECT_EQ(r.Contains(c.p), c.inside);
  }
  // With Top 0 and Bottom 10 no y satisfies 10 <= y <= 0, so even a corner of this rectangle is
  // outside.
  const TRectR upsideDown{0, 0, 10, 10};  // Top below Bottom
  EXPECT_FALSE(upsideDown.Contains({5, 5}));
  EXPECT_FALSE(upsideDown.Contains({0, 0}));
  EXPECT_EQ(r.TopLeft(), (TPointR{0, 10}));
  EXPECT_EQ(r.BottomRight(), (TPointR{10, 0}));
  const T3DRect box{{0, 0, 0}, {1, 2, 3}};
  EXPECT_TRUE(box.Contains({1, 2, 3}));
  EXPECT_FALSE(box.Contains({1, 2, 3.5}));
}

TEST(Types, PenSlotsFollowTheirOwnOrder) {
  // Slots follow their own order: KBolus has ordinal 3 but slot 4, KSourSys ordinal 7 but slot 3;
  // nic and an out-of-range value such as 42 both fall to slot 10.
  struct Case { TypyKrivek kind; uint8_t slot; } cases[] = {
      {KTelo, 0}, {KCilObj, 1}, {KOblZajmu, 2}, {KSourSys, 3}, {KBolus, 4}, {KPole, 5},
      {KBlok, 6}, {KGraf, 7},   {KZnacka, 8},   {KIsocentrum, 9}, {nic, 10}, {TypyKrivek(42), 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    EXPECT_EQ(PenIndexForCurve(c.kind), c.slot);
  }
}

TEST(Types, PointsMatricesAndNarrowing) {
  // sqrt(1 + 4 + 4) is exactly 3, so exact equality holds.
  EXPECT_EQ((T3DPointR{0, 0, 0}).DistanceFrom(T3DPointR{1, 2, 2}), 3.0);
  EXPECT_EQ((T3DPointR{0, 0, 0}).DistanceFrom(TPoint3D{1, 2, 2}), 3.0);
  const TPoint3D narrowed = T3DPointR{0.1, -2.5, 1e10}._3DPointRToPoint3D();
  EXPECT_EQ(narrowed.X, 0.1f);
  EXPECT_EQ(narrowed.Y, -2.5f);
  EXPECT_EQ((TPointR{0.1, 0.2})._TPointrToTpointf().Y, 0.2f);
  EXPECT_EQ(T3DPointR::TPoint3DToT3DPointR({0.5f, 1, 2}), (T3DPointR{0.5, 1, 2}));

  EXPECT_TRUE(CopyCTMatice({}).empty());
  TCTMatice m{{1, 2, 3}, {4, 5, 6, 7, 8}};
  TCTMatice c = CopyCTMatice(m);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].size(), 3u);
  EXPECT_EQ(c[1].size(), 5u);
  // Changing the source after the copy must leave the copy's 8 in place.
  m[1][4] = 99;
  EXPECT_EQ(c[1][4], 8);

  EXPECT_TRUE(std::isinf(InfinitePoint3DR.x) && InfinitePoint3DR.x > 0);
  EXPECT_EQ(NoPoint3DR.z, 2147483647.0);
}

TEST(Types, FontNameIsCutAndTerminated) {
  RFont f;
  // 300 units are cut to 255, leaving unit 255 as the zero terminator.
  f.setName(QString(300, 'a'));
  EXPECT_EQ(f.name().size(), 255);
  EXPECT_EQ(f.Name[255], u'\0');
  f.setName(QString::fromUtf16(u"Arial \u010Cesky"));
  EXPECT_EQ(f.name(), QString::fromUtf16(u"Arial \u010Cesky"));
}

TEST(Types, OleDates) {
  struct Case { double ole; QDateTime when; } cases[] = {
      {0.0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
      {2.0, QDateTime(QDate(1900, 1, 1), QTime(0, 0))},
      {2.25, QDateTime(QDate(1900, 1, 1), QTime(6, 0))},
      {36526.75, QDateTime(QDate(2000, 1, 1), QTime(18, 0))},
      {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},  // the fraction counts forward from midnight
      {-2.5, QDateTime(QDate(1899, 12, 28), QTime(12, 0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ole);
    EXPECT_EQ(OleToDateTime(c.ole), c.when);
    // Each case must also convert back to the same OLE number, within the four-ULP tolerance of
    // EXPECT_DOUBLE_EQ.
    EXPECT_DOUBLE_EQ(DateTimeToOle(c.when), c.ole);
  }
  // A fraction that rounds up to midnight moves to the next calendar day, before 1900 too.
  EXPECT_EQ(OleToDateTime(1.9999999999), QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
  EXPECT_EQ(OleToDateTime(-1.9999999999), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
  // A NaN day count gives an invalid date and time.
  EXPECT_FALSE(OleToDateTime(std::nan("")).isValid());
}

}  // namespace
