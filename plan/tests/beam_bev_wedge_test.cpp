// The field of a beam with a motorised wedge drawn in its beam's-eye view on an MLC without
// back-up jaws: the leaves where a profile that cannot be emulated changes are outlined red, and
// a peak beyond the unit's reach turns the jaw line on its side red.
// CTest label: eye-view
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/tests/paint_surface.h"
#include "machines/mlc.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace {

constexpr QRgb kRed = qRgb(255, 0, 0);

// The plane from -200 to 200 mm at 1 px per mm, probed for red.
struct Surface : paint_surface::PlaneSurface {
  // A red pixel in the column of plane x within one pixel of plane y.
  bool RedNear(double x, double y) {
    const QImage& i = Done();
    const TPoint p = Pixel(TPointR{x, y});
    for (int dy = -1; dy <= 1; ++dy)
      if (i.valid(p.X, p.Y + dy) && i.pixel(p.X, p.Y + dy) == kRed) return true;
    return false;
  }
  // Red pixels on the row of plane y over plane x from -150 to 150.
  int RedOnRow(double y) {
    const QImage& i = Done();
    const TPoint a = Pixel(TPointR{-150, y}), b = Pixel(TPointR{150, y});
    int n = 0;
    for (int x = std::min(a.X, b.X); x <= std::max(a.X, b.X); ++x) n += i.pixel(x, a.Y) == kRed;
    return n;
  }
};

class BeamBevWedge : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    paint_surface::EnsureGuiApplication();
  }
  void TearDown() override { CommonData = std::move(saved_); }

 private:
  std::unique_ptr<TCommonData> saved_;
};

// 80 rows of 5 mm without back-up jaws, the field's rows 30 to 49 (jaws 30, 30, 50, 50), every
// leaf at the jaws, then the profile rows of the wedge's side opened to 50 mm. The expected red
// leaves and jaw lines follow from the profile by hand: a leaf is red where the profile first
// falls going up or down, when the wedge cannot be emulated.
TEST_F(BeamBevWedge, LeavesAndJawLinesWhereTheWedgeCannotBeEmulated) {
  struct Case {
    const char* name;
    TDruhKlinu kind;
    TPoziceKlinu side;
    std::vector<int> opened;  // profile rows opened to 50 mm
    double reach;
    std::set<int> redLeaves;  // in the profile's bank
    bool redY1, redY2;
  } cases[] = {
      {"two peaks, left", Zyrawedge, WLeft, {33, 45}, 200, {34, 44}, false, false},
      {"two peaks, right", Zyrawedge, WRight, {33, 45}, 200, {34, 44}, false, false},
      {"upper peak beyond the reach", Zyrawedge, WLeft, {40}, 4, {39, 41}, true, false},
      {"lower peak beyond the reach", Zyrawedge, WLeft, {38}, 9, {37, 39}, false, true},
      {"one peak within the reach", Zyrawedge, WLeft, {40}, 10, {}, false, false},
      {"a flat profile", Zyrawedge, WLeft, {}, 200, {}, false, false},
      {"two peaks under a fixed wedge", Externi, WLeft, {33, 45}, 200, {}, false, false},
  };
  const RPen field = CommonData->GetPenForCurve(KPole, 1);
  ASSERT_NE(field.Color, TColor(255)) << "the oracle tells red from the field colour";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = default_linacs::OstrelHD();
    ASSERT_FALSE(machine->MLC->BackUpClona);
    machine->Svazek(0)->Presah = TPointR{c.reach, c.reach};
    auto b = beam_mlc_test::FreeBeam(*machine, 0, {30, 30, 50, 50});
    b->Klin = default_linacs::MotorisedWedge();
    b->Klin->DruhKlinu = c.kind;
    b->Klin->Pozice = c.side;
    b->MLCPodleClon(-1);
    const size_t bank = c.side == WRight ? 0 : 1;
    for (int row : c.opened) b->MLeaf->TMLK.banks[bank][size_t(row)] = 50;

    TPeticeBoduReal roh;
    TCtvericeBoduReal kriz;
    b->BevFieldPoints(-1, 1, 1, roh, kriz);
    const TObrazekMLCX leaves = b->SpoctiLamelyMLC(-1, 1);
    Surface s;
    error_output::Capture log;
    b->VykresleniPoleBEV(Statik, 1, s.x(), roh, kriz, false, {}, 1, 1, true, -1, leaves, 1, nullptr);
    EXPECT_EQ(log.count(), 0) << log.all();

    // The long edges of the leaves, probed half-way between their tips (at most 50 mm from the
    // axis) and the outer edge: red exactly where a red leaf has an edge. The central axis (y 0)
    // is drawn over the edge there, and the Y jaw lines (y +-50) are checked below.
    const double x = bank == 0 ? -105 : 105;
    auto edgesOf = [&](int i) {
      double lo = 1e9, hi = -1e9;
      for (const TPointR& p : leaves[bank][size_t(i)]) {
        lo = std::min(lo, p.Y);
        hi = std::max(hi, p.Y);
      }
      std::set<double> e;
      for (double y : {lo, hi})
        if (y != 0 && std::abs(y) < 50) e.insert(y);
      return e;
    };
    std::set<double> expected, red;
    for (int i : c.redLeaves) expected.merge(edgesOf(i));
    for (int i = 0; i < machine->MLC->NumberOfLeafs; ++i)
      for (double y : edgesOf(i))
        if (s.RedNear(x, y)) red.insert(y);
    EXPECT_EQ(red, expected);
    ASSERT_EQ(expected.empty(), c.redLeaves.empty());
    // Nothing of the other bank is red between the Y jaw lines.
    int otherRed = 0;
    for (double y = -45; y <= 45; y += 1) otherRed += s.RedNear(-x, y) ? 1 : 0;
    EXPECT_EQ(otherRed, 0);
    // The Y1 jaw line lies at y = 50 and the Y2 line at y = -50, each drawn dashed across the
    // maximal field; red only for the side whose peak is out of reach.
    EXPECT_EQ(s.RedOnRow(50) > 60, c.redY1);
    EXPECT_EQ(s.RedOnRow(-50) > 60, c.redY2);
  }
}

// The same two-peak profile on an MLC with back-up jaws can always be emulated: nothing is red.
TEST_F(BeamBevWedge, BackUpJawsLeaveTheFieldInItsOwnColours) {
  auto machine = default_linacs::OstrelHD();
  machine->MLC->BackUpClona = true;
  auto b = beam_mlc_test::FreeBeam(*machine, 0, {30, 30, 50, 50});
  b->Klin = default_linacs::MotorisedWedge();
  b->Klin->Pozice = WLeft;
  b->MLCPodleClon(-1);
  for (int row : {33, 45}) b->MLeaf->TMLK.banks[1][size_t(row)] = 50;
  TPeticeBoduReal roh;
  TCtvericeBoduReal kriz;
  b->BevFieldPoints(-1, 1, 1, roh, kriz);
  Surface s;
  b->VykresleniPoleBEV(Statik, 1, s.x(), roh, kriz, false, {}, 1, 1, true, -1, b->SpoctiLamelyMLC(-1, 1), 1,
                       nullptr);
  const QImage& img = s.Done();
  int red = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) red += img.pixel(x, y) == kRed;
  EXPECT_EQ(red, 0);
}

}  // namespace
