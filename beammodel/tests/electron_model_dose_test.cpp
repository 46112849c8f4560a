// The electron model's dose functions on the synthetic model: central-axis dose, off-axis ratio,
// look-ups, output factors, block fluence, the depth dose under a block, their failures, the
// physics they must show, calls from several threads, and an independent evaluation by numpy.
// CTest label: electron-model peer
#include "beammodel/tests/electron_test_model.h"
#include "core/error_output.h"
#include "machines/fluence_map.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

namespace {

using electron_test::Rig;

// The value AOR gives on failure; the failure cases compare it exactly, and a failing AOR also
// writes one error line.
constexpr double kFail = 4294967295.0;

// A 600 x 600 mm map, from -300 to 300 mm on both axes, with v in every cell; a map of 0.5 should
// halve the off-axis ratio's point sum and nothing else.
std::unique_ptr<TFluencniMapa> UniformMap(double v) {
  auto fm = std::make_unique<TFluencniMapa>(TRectR{-300, 300, 300, -300}, TPointR{2, 2});
  for (auto& row : fm->Mapa) std::fill(row.begin(), row.end(), v);
  return fm;
}

// A map whose value grows linearly with x: a + b x at every cell centre.
std::unique_ptr<TFluencniMapa> LinearMap(double a, double b) {
  auto fm = std::make_unique<TFluencniMapa>(TRectR{-300, 300, 300, -300}, TPointR{2, 2});
  for (size_t i = 0; i < fm->Mapa.size(); ++i) {
    // GetPoint turns the cell's row and column into plane coordinates, so the value follows a + b
    // x, the same rule the numpy script uses to weight its samples.
    for (size_t j = 0; j < fm->Mapa[i].size(); ++j) fm->Mapa[i][j] = a + b * fm->GetPoint(int32_t(i), int32_t(j)).X;
  }
  return fm;
}

// A round field's radius is half its size; any other field uses the equivalent radius 0.564 · 2XY
// / (X + Y). The table column is radius / 10, read between neighbouring columns. Depth picks the
// nearest row and is clamped to MaxH.
TEST(ElectronModelDose, CentralAxisDoseReadsTheTableAsStated) {
  Rig rig;
  const TModelZareniE& m = *rig.model;
  const auto& T = m.TFRD;
  const double atRef = 1012;  // SSDr + Href: no inverse-square change
  struct Case {
    const char* what;
    TPointR field;
    double h;
    bool round;
    double expected;
  };
  // 100 x 100 gives 0.564 · 20000 / 200 = 56.4 mm, so column 5.64. Half-depths go to the even row,
  // so 10.5 reads row 10 and 11.5 reads row 12. A 400 mm round field gives 20, but the column is
  // held at 14, the last pair, and weighted 20 - 14 = 6.
  const Case cases[] = {
      {"round 100 mm: radius 50, column 5", {100, 0}, 20, true, T[20][5]},
      {"100 x 100: radius 56.4, columns 5 and 6 at 0.64", {100, 100}, 20, false, T[20][5] + 0.64 * (T[20][6] - T[20][5])},
      {"h 10.5 reads row 10", {100, 0}, 10.5, true, T[10][5]},
      {"h 11.5 reads row 12", {100, 0}, 11.5, true, T[12][5]},
      {"h MaxH reads row MaxH", {100, 0}, 60, true, T[60][5]},
      {"h beyond MaxH reads row MaxH", {100, 0}, 75.3, true, T[60][5]},
      {"h just below MaxH rounds to MaxH", {100, 0}, 59.7, true, T[60][5]},
      {"round 400 mm: radius 200 extrapolates columns 14 and 15", {400, 0}, 30, true, T[30][14] + 6 * (T[30][15] - T[30][14])},
      {"elongated 40 x 300: equivalent radius", {40, 300}, 5, false,
       T[5][3] + (0.564 * 2 * 40 * 300 / 340 / 10 - 3) * (T[5][4] - T[5][3])},
  };
  // 1e-12 leaves room only for the order of the floating-point steps, not for a different column
  // or row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(m.Dcp(c.field, c.h, atRef, 1, c.round), c.expected, 1e-12);
  }
  // Exactly the table value at the reference distance on a column.
  EXPECT_EQ(m.Dcp({100, 0}, 20, atRef, 1, true), T[20][5]);
  // T scales the field: a 50 mm applicator at T = 2 is the 100 mm one.
  EXPECT_EQ(m.Dcp({50, 0}, 20, atRef, 2, true), T[20][5]);
}

// Dose times SDL squared must not depend on SDL at a fixed depth; Dcp scales by ((SSDr + Href) /
// SDL)².
TEST(ElectronModelDose, CentralAxisDoseFallsWithTheInverseSquare) {
  Rig rig;
  for (double h : {0.0, 12.0, 30.0, 49.0}) {
    SCOPED_TRACE(h);
    const double d0 = rig.model->Dcp({100, 100}, h, 1000 + h, 1, false);
    // At SDL = 1000 + h the product is d0 (1000 + h)², which each other SDL must reproduce to
    // 1e-12 relative.
    const double expected = d0 * (1000 + h) * (1000 + h);
    for (double sdl : {900.0, 1100.0, 1250.0, 1500.0}) {
      EXPECT_NEAR(rig.model->Dcp({100, 100}, h, sdl, 1, false) * sdl * sdl, expected, 1e-12 * expected);
    }
  }
  // Beyond the practical range the table holds no dose.
  EXPECT_EQ(rig.model->Dcp({100, 100}, 55, 1055, 1, false), 0.0);
}

// On the axis the point sum covers the same samples as the open sum, so the ratio is exactly 1.
// The field edge is magnified by (SSD + h) / 1000.
TEST(ElectronModelDose, OffAxisRatioOnTheAxisAndFarOutside) {
  Rig rig;
  const TModelZareniE& m = *rig.model;
  for (int h : {0, 12, 25, 50}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(m.AOR({0, 0}, {100, 100}, 1000, h, false, 1, nullptr), 1.0);
    EXPECT_EQ(m.AOR({0, 0}, {60, 200}, 1000, h, false, 1, nullptr), 1.0);
    const double edge = 0.5 * 100 * (1000.0 + h) / 1000;
    // Samples reach 50 mm either way from the point along its direction. At 50.01 mm past the edge
    // none lands in the field and the ratio is exactly 0; at 49 mm past, the nearest still does.
    EXPECT_EQ(m.AOR({edge + 50.01, 0}, {100, 100}, 1000, h, false, 1, nullptr), 0.0);
    EXPECT_EQ(m.AOR({-edge - 50.01, 0}, {100, 100}, 1000, h, false, 1, nullptr), 0.0);
    EXPECT_GT(m.AOR({edge + 49, 0}, {100, 100}, 1000, h, false, 1, nullptr), 0.0);
  }
  // A round field on its axis where its radius is not a whole number of millimetres.
  EXPECT_EQ(m.AOR({0, 0}, {100, 0}, 1000, 12, true, 1, nullptr), 1.0);
}

// At h = 0 a 100 mm field has its edge exactly on the sample 50 mm from the point. This separates
// the round field's strict "< radius" test from the square field's "<=".
TEST(ElectronModelDose, RoundFieldUsesTheStrictInsideTest) {
  Rig rig;
  const TModelZareniE& m = *rig.model;
  // The depth-0 pencil-beam row, indexed by |i| for the 101 samples i = -50..50.
  const auto& p = m.PenBeamPrf[0];
  double tail = 0;
  for (int d = 1; d <= 50; ++d) tail += p[size_t(d)];
  // open is the sum over all 101 samples, the denominator of a 100 mm field at h = 0.
  const double open = p[0] + 2 * tail;
  // At h = 0 the radius is exactly 50 mm; at the edge the sample on it counts for the square
  // field and not for the round one.
  EXPECT_NEAR(m.AOR({50, 0}, {100, 0}, 1000, 0, true, 1, nullptr), tail / open, 1e-12);
  // From (50, 0) the samples lie at x = 50 + i. The square test keeps i <= 0, which is p[0] +
  // tail. The round test keeps only i < 0, which is tail alone.
  EXPECT_NEAR(m.AOR({50, 0}, {100, 100}, 1000, 0, false, 1, nullptr), (p[0] + tail) / open, 1e-12);
  // The round field's open sum counts |i| <= 50, its point sum excludes the rim: on the axis the
  // two samples at 50 mm are missing.
  EXPECT_NEAR(m.AOR({0, 0}, {100, 0}, 1000, 0, true, 1, nullptr), (open - 2 * p[50]) / open, 1e-12);
}

// The map multiplies each sample of the point sum but not the open-field denominator, so a uniform
// 0.5 map gives half the open ratio at any point, for both field shapes.
TEST(ElectronModelDose, FluenceMapWeightsOnlyThePointSum) {
  Rig rig;
  const TModelZareniE& m = *rig.model;
  const auto half = UniformMap(0.5);
  for (TPointR P : {TPointR{0, 0}, TPointR{30, 10}, TPointR{-52, 3}, TPointR{20, -49}}) {
    for (bool round : {false, true}) {
      SCOPED_TRACE(testing::Message() << P.X << "," << P.Y << (round ? " round" : ""));
      // The 1.05 argument is passed unchanged to both calls, so it cancels in the comparison.
      const double open = m.AOR(P, {100, 100}, 1000, 20, round, 1.05, nullptr);
      EXPECT_NEAR(m.AOR(P, {100, 100}, 1000, 20, round, 1.05, half.get()), 0.5 * open, 1e-12);
    }
  }
  // A map without values fails.
  error_output::Capture cap;
  // A default-constructed map has no cells; AOR refuses it with the failure value and a single
  // error line.
  const TFluencniMapa empty;
  EXPECT_EQ(m.AOR({0, 0}, {100, 100}, 1000, 20, false, 1, &empty), kFail);
  EXPECT_EQ(cap.count(), 1);
}

// At each depth: the ratio crosses one half within 1 mm of the geometric edge, it is
// mirror-symmetric, it never rises going outward, and one sigma inside it is near the normal
// distribution's value there.
TEST(ElectronModelDose, OffAxisRatioFollowsTheGaussianEdge) {
  Rig rig;
  const TModelZareniE& m = *rig.model;
  for (int h = 0; h <= m.MaxH; ++h) {
    SCOPED_TRACE(h);
    const double edge = 0.5 * 100 * (1000.0 + h) / 1000;
    // Where the ratio first falls below one half, walking out along x.
    double x = edge - 8;
    while (x < edge + 8 && m.AOR({x, 0}, {100, 100}, 1000, h, false, 1, nullptr) >= 0.5) x += 0.01;
    EXPECT_LE(std::fabs(x - edge), 1.0);
    // Symmetric across the axis and monotonic across the edge.
    EXPECT_EQ(m.AOR({-edge + 3.3, 0}, {100, 100}, 1000, h, false, 1, nullptr), m.AOR({edge - 3.3, 0}, {100, 100}, 1000, h, false, 1, nullptr));
    // 2 is above any ratio, so the first sample always passes; the 1e-15 slack below allows only
    // rounding.
    double previous = 2;
    for (double s = edge - 15; s <= edge + 15; s += 0.5) {
      const double a = m.AOR({s, 0}, {100, 100}, 1000, h, false, 1, nullptr);
      EXPECT_LE(a, previous + 1e-15);
      previous = a;
    }
    // One sigma inside the edge the ratio is near the error function's value, within the 1 mm sampling.
    const double s = electron_test::Sigma(h);
    const double inside = m.AOR({edge - s, 0}, {100, 100}, 1000, h, false, 1, nullptr);
    EXPECT_NEAR(inside, 0.5 * (1 + std::erf(1 / std::sqrt(2.0))), 0.5 / s + 0.01);
  }
}

// FluenceModifBloky projects the point into the block plane and gives 1 or 0. A shielding block
// over the point gives 0, and so does lying outside any aperture (Negativ); the list order must
// not change the result.
TEST(ElectronModelDose, BlocksShieldInAnyOrder) {
  Rig rig;
  const TModelZareniE& m = *rig.model;
  // A closed square outline: the first corner is repeated at the end.
  auto square = [](double cx, double cy, double a) {
    return ArrayOfRPoints{{cx - a, cy - a}, {cx + a, cy - a}, {cx + a, cy + a}, {cx - a, cy + a}, {cx - a, cy - a}};
  };
  auto block = [](ArrayOfRPoints outline, bool negative) {
    auto b = std::make_unique<TBlok>();
    b->Hranice = std::move(outline);
    b->Negativ = negative;
    return b;
  };
  // The point (40, 0) of the unit's plane projects to (20, 0) in the block plane at 500 mm.
  const TPointR P{40, 0};
  // The cases pair each outline with its Negativ flag; each is put into a fresh list, so no case
  // sees another's blocks.
  struct Case {
    const char* what;
    std::vector<std::pair<ArrayOfRPoints, bool>> blocks;
    double expected;
  };
  const Case cases[] = {
      {"empty list", {}, 1},
      {"shielding block over the point, then one elsewhere", {{square(20, 0, 5), false}, {square(-30, 0, 5), false}}, 0},
      {"the same blocks in the other order", {{square(-30, 0, 5), false}, {square(20, 0, 5), false}}, 0},
      {"a shielding block elsewhere only", {{square(-30, 0, 5), false}}, 1},
      {"the point outside an aperture", {{square(0, 0, 10), true}}, 0},
      {"the point inside an aperture, under no shielding block", {{square(0, 0, 30), true}, {square(-20, 0, 5), false}}, 1},
      {"inside the aperture but under a shielding block", {{square(0, 0, 30), true}, {square(20, 0, 5), false}}, 0},
      {"a block without outline is skipped", {{{}, false}, {{}, true}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVemraList list;
    for (const auto& [outline, negative] : c.blocks) list.Add(block(outline, negative));
    EXPECT_EQ(m.FluenceModifBloky(&list, P, 500), c.expected);
  }
  // With no list at all nothing is shielded.
  EXPECT_EQ(m.FluenceModifBloky(nullptr, P, 500), 1);
  // Projection: at ONB 1000 the point stays at (40, 0), outside the block at (20, 0).
  TVemraList one;
  one.Add(block(square(20, 0, 5), false));
  // The projection scales by the plane distance over 1000: at 500 the point (40, 0) lands on (20,
  // 0), at 1000 it stays at (40, 0).
  EXPECT_EQ(m.FluenceModifBloky(&one, P, 1000), 1);
  // Something that is not a block fails with one line.
  error_output::Capture cap;
  TVemraList wrong;
  wrong.Add(std::make_unique<TElAplikator>());
  // A list item that is not a TBlok makes the whole call fail with -1.
  EXPECT_EQ(m.FluenceModifBloky(&wrong, P, 500), -1);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0).rfind("Class: TModelzareniE, function: FluenceModifBloky; Error: ", 0), 0u) << cap.line(0);
}

// The factor by field size is read between table points and extended beyond them along the end
// segment. Below the table, -14 follows the first segment's slope 0.07 / 28 down from 0.9. Above
// it, 100 lies 15 past the last point on a segment of slope 0.02 / 29.
TEST(ElectronModelDose, OutputFactorsAndLookUps) {
  Rig rig;
  TModelZareniE& m = *rig.model;
  EXPECT_EQ(m.GetOF(QString("a10")), 1.0);
  EXPECT_EQ(m.GetOF(QString("r06")), 0.97);
  // An applicator code that is not in the table gives -1.
  EXPECT_EQ(m.GetOF(QString("A15")), -1);
  EXPECT_EQ(m.GetOF(28.0), 0.97);
  EXPECT_NEAR(m.GetOF(42.0), 0.985, 1e-12);
  EXPECT_NEAR(m.GetOF(100.0), 1.02 + 15 * 0.02 / 29, 1e-12);
  EXPECT_NEAR(m.GetOF(-14.0), 0.9 - 14 * 0.07 / 28, 1e-12);

  EXPECT_EQ(m.GetRmax(), 15);
  EXPECT_EQ(m.GetWPenBeamPrf(0), m.WPenBeamPrf[0]);
  // Depth indices are clamped to 0..MaxH: 61, 5000 and -3 all read an end of the table, and GetTFR
  // clamps both indices the same way.
  EXPECT_EQ(m.GetWPenBeamPrf(61), m.WPenBeamPrf[60]);
  EXPECT_EQ(m.GetWPenBeamPrf(5000), m.WPenBeamPrf[60]);
  EXPECT_EQ(m.GetWPenBeamPrf(-3), m.WPenBeamPrf[0]);
  EXPECT_EQ(m.GetTFR(20, 7), m.TFRD[20][7]);
  EXPECT_EQ(m.GetTFR(100, 100), m.TFRD[60][15]);
  EXPECT_EQ(m.GetTFR(-1, -1), m.TFRD[0][0]);

  // Before HDpodBlokem has run, the table is empty and every look-up gives 0.
  EXPECT_EQ(m.GetHDB(5), 0.0f);  // no table yet
  // The function is sampled into MaxH + 1 = 61 entries. Depth 30 lies halfway between 1.0 at 0 and
  // 0.4 at 60, giving 0.7.
  ASSERT_TRUE(m.HDpodBlokem(VFunkce{{0, 1.0f}, {60, 0.4f}}));
  ASSERT_EQ(m.HDB.size(), 61u);
  EXPECT_NEAR(m.GetHDB(30), 0.7f, 1e-6);
  // A negative depth gives 0, but depths past the end read the last entry.
  EXPECT_EQ(m.GetHDB(-1), 0.0f);
  EXPECT_EQ(m.GetHDB(100), float(m.HDB[60]));
  // An empty function fails and leaves the previous table in place.
  EXPECT_FALSE(m.HDpodBlokem(VFunkce{}));
  EXPECT_EQ(m.HDB.size(), 61u);

  // With both factor tables emptied, look-ups by size and by code fall back to -1.
  m.OutputFac.clear();
  m.OutFactApl.clear();
  EXPECT_EQ(m.GetOF(10.0), -1);
  EXPECT_EQ(m.GetOF(QString("A10")), -1);
  m.setXB(0.25);
  EXPECT_EQ(m.XB(), 0.25);
}

// Each case changes a fresh model, makes one failing call and checks the failure value and one
// error line. The line starts with the class and function and carries no "Error: " text.
TEST(ElectronModelDose, FailuresGiveTheirValueAndOneLine) {
  struct Case {
    const char* what;
    std::function<void(TModelZareniE&)> change;
    std::function<double(const TModelZareniE&)> call;
    double failure;
    const char* line;
  };
  // Dcp's messages name the function D_P, not Dcp.
  const char* dcpLine = "Class: TModelZareniE, function: D_P; ";
  const char* aorLine = "Class: TModelZareniE, function: AOR; ";
  const Case cases[] = {
      {"Dcp at SDL 0", {}, [](const TModelZareniE& m) { return m.Dcp({100, 100}, 10, 0, 1, false); }, -1, dcpLine},
      {"Dcp at a negative depth", {}, [](const TModelZareniE& m) { return m.Dcp({100, 100}, -0.2, 1000, 1, false); }, -1, dcpLine},
      {"Dcp of a field of no size", {}, [](const TModelZareniE& m) { return m.Dcp({0, 0}, 10, 1000, 1, false); }, -1, dcpLine},
      {"Dcp at a NaN depth", {}, [](const TModelZareniE& m) { return m.Dcp({100, 100}, std::nan(""), 1000, 1, false); }, -1, dcpLine},
      {"Dcp on a table shorter than MaxH", [](TModelZareniE& m) { m.TFRD.resize(30); },
       [](const TModelZareniE& m) { return m.Dcp({100, 100}, 40, 1000, 1, false); }, -1, dcpLine},
      {"AOR on a pencil-beam row of zeros", [](TModelZareniE& m) { std::fill(m.PenBeamPrf[20].begin(), m.PenBeamPrf[20].end(), 0.0); },
       [](const TModelZareniE& m) { return m.AOR({10, 0}, {100, 100}, 1000, 20, false, 1, nullptr); }, kFail, aorLine},
      {"AOR of a field of negative width", {}, [](const TModelZareniE& m) { return m.AOR({10, 0}, {-10, 100}, 1000, 20, false, 1, nullptr); }, kFail, aorLine},
      {"AOR of a round field of negative size", {}, [](const TModelZareniE& m) { return m.AOR({0, 0}, {-1, 0}, 1000, 20, true, 1, nullptr); }, kFail, aorLine},
      {"AOR at a negative depth", {}, [](const TModelZareniE& m) { return m.AOR({10, 0}, {100, 100}, 1000, -1, false, 1, nullptr); }, kFail, aorLine},
      {"AOR with VirSSD 0", [](TModelZareniE& m) { m.VirSSD = 0; },
       [](const TModelZareniE& m) { return m.AOR({10, 0}, {100, 100}, 1000, 20, false, 1, nullptr); }, kFail, aorLine},
      {"AOR on a table shorter than MaxH", [](TModelZareniE& m) { m.PenBeamPrf.resize(30); },
       [](const TModelZareniE& m) { return m.AOR({10, 0}, {100, 100}, 1000, 40, false, 1, nullptr); }, kFail, aorLine},
      {"AOR beyond the table", {}, [](const TModelZareniE& m) { return m.AOR({10, 0}, {100, 100}, 1000, 70, false, 1, nullptr); }, kFail, aorLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    // The change is made before the capture starts, so only the call's own output is counted.
    if (c.change) c.change(*rig.model);
    error_output::Capture cap;
    EXPECT_EQ(c.call(*rig.model), c.failure);
    ASSERT_EQ(cap.count(), 1) << cap.all();
    EXPECT_EQ(cap.line(0).rfind(c.line, 0), 0u) << cap.line(0);
    EXPECT_EQ(cap.line(0).find("Error: "), std::string::npos) << cap.line(0);
  }
  // Without a treatment unit there is no SSDr.
  electron_test::Rig rig;
  // A copy made without an owning unit has no SSDr to scale by, so Dcp fails on it.
  auto orphan = rig.model->Copy(nullptr);
  error_output::Capture cap;
  EXPECT_EQ(orphan->Dcp({100, 100}, 10, 1000, 1, false), -1);
  EXPECT_EQ(cap.count(), 1);
}

// Eight threads call the same const model at once; each must get the serial run's values bit for
// bit. Each thread writes only its own slot of results.
TEST(ElectronModelDose, CallsFromEightThreadsGiveTheSerialResults) {
  Rig rig;
  const TModelZareniE& m = *rig.model;
  const auto map = LinearMap(0.6, 0.001);
  TVemraList blocks;
  auto b = std::make_unique<TBlok>();
  b->Hranice = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}};
  blocks.Add(std::move(b));
  auto run = [&] {
    std::vector<double> out;
    for (int n = 0; n < 400; ++n) {
      const double x = -80 + 0.4 * n, y = 0.1 * n - 20, h = 0.13 * n;
      out.push_back(m.Dcp({100, 80}, h, 1000 + h, 1, n % 2 == 0));
      // Depth is capped at 50 here, while the Dcp calls above it go to 51.87.
      out.push_back(m.AOR({x, y}, {100, 80}, 1000, std::min(h, 50.0), n % 3 == 0, 1.02, nullptr));
      out.push_back(m.AOR({x, y}, {100, 80}, 1000, std::min(h, 50.0), n % 3 == 0, 1.02, map.get()));
      out.push_back(m.FluenceModifBloky(&blocks, {x, y}, 1000));
      // The indices n % 70 and n % 20 and the depth n run past the tables, so the clamping
      // look-ups are exercised concurrently too.
      out.push_back(m.GetWPenBeamPrf(n % 70) + m.GetTFR(n % 70, n % 20) + m.GetOF(QString("a10")) + m.GetOF(0.1 * n) + m.GetHDB(n));
    }
    return out;
  };
  const std::vector<double> serial = run();
  std::vector<std::vector<double>> results(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { results[size_t(t)] = run(); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, serial);
}

// --- Independent evaluation by numpy ---------------------------------------------------------

constexpr const char* kPython = "/usr/bin/python3";

// An independent double-precision version of Dcp and AOR. Its input holds one line of parameters,
// MaxH + 1 rows of TFRD, MaxH + 1 pencil-beam rows, and then one line per case tagged D or A.
const char* kScript = R"PY(
import sys
import numpy as np

lines = open(sys.argv[1]).read().split('\n')
ssdr, href, virssd, maxh, mapa, mapb = [float(v) for v in lines[0].split()]
maxh = int(maxh)
tfrd = np.array([[float(v) for v in lines[1 + h].split()] for h in range(maxh + 1)])
pen = np.array([[float(v) for v in lines[2 + maxh + h].split()] for h in range(maxh + 1)])
rlast = tfrd.shape[1] - 1

def dcp(X, Y, h, sdl, T, K):
    r = T * 0.5 * X if K else T * 0.564 * 2 * X * Y / (X + Y)
    k = min(int(np.trunc(r / 10)), rlast - 1)
    row = tfrd[maxh] if h >= maxh else tfrd[int(np.round(h))]
    v = row[k] + (row[k + 1] - row[k]) * (r / 10 - k)
    return ((ssdr + href) / sdl) ** 2 * v

def aor(px, py, X, Y, ssd, h, K, F, withmap):
    M = (ssd + h) / virssd
    p = pen[int(np.round(h))]
    L = np.hypot(px, py)
    ux, uy = (px / L, py / L) if L > 0 else (1.0, 0.0)
    i = np.arange(-50, 51)
    pi = p[np.abs(i)]
    hx, hy = 0.5 * X * M, 0.5 * Y * M
    openset = (np.abs(i) <= hx) if K else ((np.abs(i * ux) <= hx) & (np.abs(i * uy) <= hy))
    qx, qy = px + i * ux, py + i * uy
    inside = (np.hypot(qx, qy) < hx) if K else ((np.abs(qx) <= hx) & (np.abs(qy) <= hy))
    w = mapa + mapb * F * qx if withmap else np.ones_like(qx)
    r = np.sum(pi * w * inside) / np.sum(pi * openset)
    return max(r, 0.0)

out = []
for line in lines[3 + 2 * maxh:]:
    t = line.split()
    if not t:
        continue
    v = [float(x) for x in t[1:]]
    if t[0] == 'D':
        out.append(dcp(v[0], v[1], v[2], v[3], v[4], v[5] > 0))
    else:
        out.append(aor(v[0], v[1], v[2], v[3], v[4], v[5], v[6] > 0, v[7], v[8] > 0))
print('\n'.join(repr(float(x)) for x in out))
)PY";

// The numpy comparison is skipped, not failed, when the interpreter or numpy is missing.
bool PythonWithNumpy() {
  if (!QFile::exists(kPython)) return false;
  QProcess p;
  p.start(kPython, {"-c", "import numpy"});
  // Only a normal exit with code 0 within 60 s counts as numpy being importable.
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// 17 significant digits let every double reach Python's float unchanged.
std::string Num(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

// Whether every sample of the off-axis sums lies clearly off the field's edge, so that the
// single-precision samples and numpy's double ones fall on the same side.
bool OffTheEdges(TPointR P, TPointR FS, double ssd, double h, bool round) {
  const double M = (ssd + h) / electron_test::kVirSSD;
  const double hx = 0.5 * FS.X * M, hy = 0.5 * FS.Y * M;
  const double len = std::hypot(P.X, P.Y);
  const double ux = len > 0 ? P.X / len : 1, uy = len > 0 ? P.Y / len : 0;
  // 1 µm: samples nearer an edge than this could fall on different sides in single and double
  // precision.
  constexpr double gap = 1e-3;
  for (int i = -50; i <= 50; ++i) {
    const double qx = P.X + i * ux, qy = P.Y + i * uy;
    if (round) {
      // The round field tests both the open sum's |i| and the point's distance against the radius,
      // so either can be too close.
      if (std::fabs(std::abs(i) - hx) < gap || std::fabs(std::hypot(qx, qy) - hx) < gap) return false;
    } else if (std::fabs(std::fabs(i * ux) - hx) < gap || std::fabs(std::fabs(i * uy) - hy) < gap ||
               std::fabs(std::fabs(qx) - hx) < gap || std::fabs(std::fabs(qy) - hy) < gap) {
      return false;
    }
  }
  // Depth is also kept away from the half-way points, where row rounding could differ.
  return std::fabs(h - std::round(h)) < 0.5 - gap;
}

// 1000 Dcp and 1000 AOR cases from a seeded generator are evaluated here and by the numpy script,
// and must agree within per-kind tolerances.
TEST(ElectronModelDose, AgreesWithNumpyAtRandomPoints) {
  if (!PythonWithNumpy()) GTEST_SKIP() << "python3 with numpy is not available";
  Rig rig;
  const TModelZareniE& m = *rig.model;
  const double mapA = 0.6, mapB = 0.001;
  const auto map = LinearMap(mapA, mapB);

  std::ostringstream in;
  in << electron_test::kSSDr << ' ' << Num(m.Href) << ' ' << m.VirSSD << ' ' << m.MaxH << ' ' << Num(mapA) << ' ' << Num(mapB) << '\n';
  for (const auto& row : m.TFRD) {
    for (double v : row) in << Num(v) << ' ';
    in << '\n';
  }
  for (const auto& row : m.PenBeamPrf) {
    for (double v : row) in << Num(v) << ' ';
    in << '\n';
  }
  // A fixed seed draws the same cases on every run.
  std::mt19937 rng(20240917);
  auto U = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  std::vector<double> ours;
  std::vector<char> kind;
  while (ours.size() < 1000) {
    const bool round = rng() % 3 == 0;
    const TPointR FS{U(30, 250), round ? 0 : U(30, 250)};
    const double h = U(0, 70), sdl = U(900, 1200), T = U(0.8, 1.25);
    // Depths within 0.001 of a half are redrawn, so both sides round to the same row. Depths up to
    // 70 still test the clamp at MaxH.
    if (std::fabs(h - std::round(h)) > 0.499) continue;
    ours.push_back(m.Dcp(FS, h, sdl, T, round));
    kind.push_back('D');
    in << "D " << Num(FS.X) << ' ' << Num(FS.Y) << ' ' << Num(h) << ' ' << Num(sdl) << ' ' << Num(T) << ' ' << int(round) << '\n';
  }
  // A round field uses X for both sides. Points range up to 60 mm beyond the field, so fully
  // shielded, edge and inside samples all occur.
  while (ours.size() < 2000) {
    const bool round = rng() % 3 == 0;
    const double X = U(30, 250), Y = U(30, 250);
    const TPointR FS{X, round ? X : Y};
    const double ssd = U(900, 1100), h = U(0, 50), F = U(0.9, 1.1);
    const bool withMap = rng() % 2 == 0;
    const TPointR P{U(-0.5 * FS.X - 60, 0.5 * FS.X + 60), U(-0.5 * FS.Y - 60, 0.5 * FS.Y + 60)};
    if (!OffTheEdges(P, FS, ssd, h, round)) continue;
    ours.push_back(m.AOR(P, FS, ssd, h, round, F, withMap ? map.get() : nullptr));
    kind.push_back('A');
    in << "A " << Num(P.X) << ' ' << Num(P.Y) << ' ' << Num(FS.X) << ' ' << Num(FS.Y) << ' ' << Num(ssd) << ' ' << Num(h) << ' '
       << int(round) << ' ' << Num(F) << ' ' << int(withMap) << '\n';
  }

  // The temporary directory and both files are removed when dir goes out of scope.
  QTemporaryDir dir;
  const QString input = dir.path() + "/cases.txt", script = dir.path() + "/oracle.py";
  {
    // Closing the files at the end of this block flushes them before Python reads them.
    QFile f(input);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(in.str()));
    QFile s(script);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(kScript);
  }
  QProcess p;
  p.start(kPython, {script, input});
  ASSERT_TRUE(p.waitForFinished(120000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  std::istringstream out(p.readAllStandardOutput().toStdString());
  int nonzero = 0;
  for (size_t k = 0; k < ours.size(); ++k) {
    double theirs = 0;
    ASSERT_TRUE(out >> theirs) << k;
    // Dcp must match to 1e-9. AOR works on single-precision samples, so it is allowed 1e-6,
    // relative once the value exceeds 1.
    const double tol = kind[k] == 'D' ? 1e-9 : 1e-6;
    EXPECT_NEAR(ours[k], theirs, tol * std::max(1.0, std::fabs(theirs))) << kind[k] << ' ' << k;
    if (ours[k] > 0.01) ++nonzero;
  }
  // More than 1000 clearly non-zero results show that the drawn points reach into the fields.
  EXPECT_GT(nonzero, 1000);  // the cases reach into the fields, not only beyond them
}

}  // namespace
