// CTest label: canvas

#include "core/error_output.h"
#include "core/image_matrix.h"
#include "core/persistent.h"

#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <numbers>

namespace {

using record_test::RawBytes;

// An image with 1 mm pixels whose rows are given bottom row first.
TCTMaticeObjekt Image(const TCTMatice& rows, double left = 0, double bottom = 0) {
  const double h = double(rows.size()), w = rows.empty() ? 0 : double(rows[0].size());
  TCTMaticeObjekt m(TRectR{left, bottom + h, left + w, bottom}, TPointR{1, 1});
  m.Matice = rows;
  return m;
}

TCTWindow Window(TCTColorMode mode, int32_t lo, int32_t hi) {
  TCTWindow w;
  w.CTColorMode = mode;
  w.LowLevel = lo;
  w.HighLevel = hi;
  return w;
}

TEST(ImageMatrix, SizeFromExtentRebuildsTheExtent) {
  struct Case { TRectR extent; TPointR ps; int32_t rows, cols; TRectR rebuilt; } cases[] = {
      {{0, 10, 10.5, 0}, {1, 1}, 10, 11, {0, 10, 11, 0}},
      {{-5, 3, 5, -3}, {2, 0.5}, 12, 5, {-5, 3, 5, -3}},
      {{0, 0.9, 2.1, 0}, {1, 1}, 1, 3, {0, 1, 3, 0}},
      {{7, 7, 7, 7}, {1, 1}, 0, 0, {7, 7, 7, 7}},  // an empty extent: an image without pixels
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows * 100 + c.cols);
    TCTMaticeObjekt m(c.extent, c.ps);
    EXPECT_EQ(m.RozmeryMatice(), (TSize{c.cols, c.rows}));
    EXPECT_EQ(m.ZarMM, c.rebuilt);
    EXPECT_EQ(m.MaxCT, 2500);
    EXPECT_EQ(m.CTWindow.LowLevel, 0);
    EXPECT_EQ(m.CTWindow.HighLevel, 0);
    EXPECT_EQ(m.SpoctiMinCT(), c.rows * c.cols != 0 ? 0 : INT32_MAX);
  }
  TCTMaticeObjekt given(TRectR{0, 10, 10.5, 0}, TPointR{1, 1}, TPoint{3, 2});
  EXPECT_EQ(given.RozmeryMatice(), (TSize{3, 2}));
  EXPECT_EQ(given.ZarMM, (TRectR{0, 10, 10.5, 0}));
  EXPECT_EQ(given.MaxCT, 2500);
  EXPECT_EQ(given.GetPixelRect(), (TRect{0, 1, 2, 0}));
}

TEST(ImageMatrix, ImpossibleSizesAreRefused) {
  EXPECT_THROW(TCTMaticeObjekt(TRectR{0, 10, 10, 0}, TPointR{0, 1}), EVemraError);
  EXPECT_THROW(TCTMaticeObjekt(TRectR{0, 0, 10, 10}, TPointR{1, 1}), EVemraError);  // Top below Bottom
  EXPECT_THROW(TCTMaticeObjekt(TRectR{0, 1e9, 1e9, 0}, TPointR{1, 1}), EVemraError);
  EXPECT_THROW(TCTMaticeObjekt(TRectR{}, TPointR{1, 1}, TPoint{-1, 2}), EVemraError);
}

TEST(ImageMatrix, GreyLevelsThroughTheWindow) {
  struct Case { TCTWindow w; uint16_t v; uint8_t g; } cases[] = {
      {Window(pozitiv, 800, 1310), 799, 0},    {Window(pozitiv, 800, 1310), 800, 0},
      {Window(pozitiv, 800, 1310), 1001, 100}, {Window(pozitiv, 800, 1310), 1003, 102},  // halves to even
      {Window(pozitiv, 800, 1310), 1310, 255}, {Window(pozitiv, 800, 1310), 1311, 255},
      {Window(negativ, 800, 1310), 1001, 155}, {Window(negativ, 800, 1310), 1311, 0},
      {Window(negativ, 800, 1310), 799, 255},  {Window(negativ, 800, 1310), 3, 255},
      {Window(pozitiv, 800, 1200), 1000, 127},  // 255 / 400 first, then the product: just below 127.5
      {Window(pozitiv, 1200, 1200), 1200, 0},  {Window(negativ, 1200, 1200), 5, 255},
      {Window(pozitiv, 1300, 1200), 1250, 0},
      {Window(pozitiv, INT32_MIN, INT32_MAX), 0, 128},  // the width of the window does not overflow
      {Window(pozitiv, -100, 65535), 65535, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w.LowLevel) + ".." + std::to_string(c.w.HighLevel) + " v=" + std::to_string(c.v));
    TCTMaticeObjekt m = Image({{c.v}});
    m.CTWindow = c.w;
    EXPECT_EQ(m.GetOdstinSedi(c.v), c.g);
    // The pictures take the same levels.
    EXPECT_EQ(m.Vytvor8bitBmp().constScanLine(0)[0], c.g);
    EXPECT_EQ(qRed(m.VytvorBitmapu(0, false).pixel(0, 0)), c.g);
  }
}

TEST(ImageMatrix, GreyLevelOfAPoint) {
  TCTMaticeObjekt m = Image({{0, 1100}});
  m.CTWindow = Window(pozitiv, 1000, 1255);
  EXPECT_EQ(m.GetOdstinSedi(TPointR{1.5, 0.5}), 100);
  EXPECT_EQ(m.GetOdstinSedi(TPointR{0.5, 0.5}), 0);    // empty pixel
  EXPECT_EQ(m.GetOdstinSedi(TPointR{2.5, 0.5}), 0);    // outside
  m.CTWindow.CTColorMode = negativ;
  EXPECT_EQ(m.GetOdstinSedi(TPointR{1.5, 0.5}), 155);
  EXPECT_EQ(m.GetOdstinSedi(TPointR{0.5, 0.5}), 255);  // empty pixels turn white with the picture
  EXPECT_EQ(m.GetOdstinSedi(TPointR{2.5, 0.5}), 0);    // outside stays 0 in either mode
}

TEST(ImageMatrix, ColourScaleAnchorRows) {
  TCTMatice ramp(1, std::vector<uint16_t>(256));
  for (int g = 0; g < 256; ++g) ramp[0][size_t(g)] = uint16_t(g);
  TCTMaticeObjekt m = Image(ramp);
  m.CTWindow = Window(pozitiv, 0, 255);  // grey level = value
  struct Case { TColor clr; int g, r, gr, b; } cases[] = {
      // red
      {255, 0, 0, 0, 0}, {255, 100, 200, 0, 0}, {255, 128, 255, 0, 0}, {255, 200, 255, 144, 36},
      {255, 254, 255, 252, 252}, {255, 255, 255, 255, 255},
      // yellow: first and last entries of steps
      {65535, 0, 0, 0, 0}, {65535, 12, 0, 0, 0}, {65535, 13, 96, 0, 80}, {65535, 101, 128, 128, 224},
      {65535, 102, 48, 96, 48}, {65535, 128, 80, 192, 80}, {65535, 229, 176, 48, 0}, {65535, 242, 255, 0, 0},
      {65535, 243, 255, 255, 255}, {65535, 255, 255, 255, 255},
      // purple
      {8388736, 0, 0, 0, 0}, {8388736, 32, 0, 65, 63}, {8388736, 64, 1, 126, 127}, {8388736, 96, 65, 63, 191},
      {8388736, 128, 128, 0, 255}, {8388736, 160, 191, 64, 128}, {8388736, 192, 255, 128, 0},
      {8388736, 224, 255, 192, 129}, {8388736, 255, 255, 255, 255},
      // cyan
      {16776960, 0, 0, 0, 0}, {16776960, 32, 0, 0, 63}, {16776960, 64, 0, 0, 125}, {16776960, 96, 32, 0, 188},
      {16776960, 128, 116, 17, 97}, {16776960, 160, 217, 77, 0}, {16776960, 192, 255, 137, 65},
      {16776960, 224, 255, 198, 159}, {16776960, 255, 255, 255, 255},
      // blue
      {16711680, 0, 0, 0, 0}, {16711680, 100, 0, 0, 200}, {16711680, 128, 0, 0, 255}, {16711680, 129, 2, 0, 255},
      {16711680, 255, 254, 0, 255},
      // any other colour: grey
      {0x00FF00, 77, 77, 77, 77}, {0, 255, 255, 255, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.clr) + " g=" + std::to_string(c.g));
    const QRgb px = m.VytvorBitmapu(c.clr, false).pixel(c.g, 0);
    EXPECT_EQ(qRed(px), c.r);
    EXPECT_EQ(qGreen(px), c.gr);
    EXPECT_EQ(qBlue(px), c.b);
  }
}

TEST(ImageMatrix, PicturesShowRowsInOrderOrMirrored) {
  TCTMaticeObjekt m = Image({{10, 20, 30}, {40, 50, 60}});
  m.CTWindow = Window(pozitiv, 0, 255);
  const QImage grey = m.Vytvor8bitBmp();
  ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
  ASSERT_EQ(grey.size(), QSize(3, 2));
  EXPECT_EQ(grey.constScanLine(0)[2], 30);
  EXPECT_EQ(grey.constScanLine(1)[0], 40);
  const QImage plain = m.VytvorBitmapu(0, false), mirrored = m.VytvorBitmapu(0, true);
  EXPECT_EQ(qRed(plain.pixel(1, 0)), 20);
  EXPECT_EQ(qRed(mirrored.pixel(1, 0)), 50);
  EXPECT_EQ(qRed(mirrored.pixel(1, 1)), 20);
  EXPECT_TRUE(TCTMaticeObjekt().VytvorBitmapu(0, false).isNull());
}

TEST(ImageMatrix, NearestAndBilinearValues) {
  TCTMaticeObjekt m(TRectR{0, 4, 4, 0}, TPointR{2, 2});
  m.Matice = {{0, 100}, {200, 400}};
  struct Case { TPointR p; uint16_t nearest, bilinear; } cases[] = {
      {{1, 1}, 0, 175},    {{1, 0.5}, 0, 112},  // 112.5 to even
      {{3, 1}, 100, 250},  {{3, 3}, 400, 400},  // last row and column interpolate no further
      {{4, 4}, 400, 400},  {{0, 0}, 0, 0},      // the bounds belong to the extent
      {{4.01, 1}, 0, 0},   {{-0.01, 1}, 0, 0},  {{1, 4.5}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.p.X) + "," + std::to_string(c.p.Y));
    EXPECT_EQ(m.GetValueOfMatrix(c.p), c.nearest);
    EXPECT_EQ(m.BilinearniTransformace(c.p), c.bilinear);
    EXPECT_EQ(m.GetValueOfMatrix_interpol(c.p), c.bilinear);
  }
  EXPECT_EQ(m.GetValueOfMatrix(1, 1), 400);
  EXPECT_EQ(m.GetValueOfMatrix(2, 0), 0);
  EXPECT_EQ(m.GetValueOfMatrix(0, -1), 0);
  EXPECT_EQ(m.GetPointZIndexu(1, 1), (TPointR{2, 2}));
  EXPECT_EQ(TCTMaticeObjekt().BilinearniTransformace(TPointR{0, 0}), 0);
  EXPECT_EQ(TCTMaticeObjekt().GetValueOfMatrix(TPointR{0, 0}), 0);
}

TEST(ImageMatrix, SettingPixelsByPosition) {
  TCTMaticeObjekt m(TRectR{0, 4, 4, 0}, TPointR{2, 2});
  struct Case { TPointR p; int32_t i, j; } cases[] = {
      {{3, 1}, 0, 1},
      {{-0.5, 1}, 0, 0},  // less than a pixel left of the extent: the edge pixel
      {{1, -1.9}, 0, 0},
      {{-2.5, 1}, -1, -1}, {{4.5, 1}, -1, -1}, {{1, 4}, -1, -1},  // ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.p.X) + "," + std::to_string(c.p.Y));
    m.VynulovaniMatice();
    m.SetValueOfMatrix(c.p, 7);
    for (int32_t i = 0; i < 2; ++i)
      for (int32_t j = 0; j < 2; ++j) EXPECT_EQ(m.GetValueOfMatrix(i, j), i == c.i && j == c.j ? 7 : 0);
  }
  m.SetValueOfMatrix(2, 0, 9);  // outside: ignored
  m.SetValueOfMatrix(0, 2, 9);
  EXPECT_EQ(m.SpoctiMinCT(), 0);
  m.SpoctiMaxCT();
  EXPECT_EQ(m.MaxCT, 0);
}

TEST(ImageMatrix, BurningASegment) {
  TCTMaticeObjekt m = Image({{0, 0, 0, 0}, {0, 0, 0, 0}});
  m.VypaleniUseckyDoCTMatice(TPointR{1.5, 1.5}, TPointR{1.5, 1.5}, 5);  // one point, twice
  EXPECT_EQ(m.Matice, (TCTMatice{{0, 0, 0, 0}, {0, 5, 0, 0}}));
  m.VypaleniUseckyDoCTMatice(TPointR{0.5, 0.5}, TPointR{3.5, 0.5}, 9);
  EXPECT_EQ(m.Matice, (TCTMatice{{9, 9, 9, 9}, {0, 5, 0, 0}}));
}

TEST(ImageMatrix, ResamplingToASquareMatrix) {
  // 256 columns, 200 rows over 500 mm: 1.953125 mm pixels, 390.625 mm high.
  TCTMaticeObjekt m(TRectR{0, 390.625, 500, 0}, TPointR{1.953125, 1.953125});
  ASSERT_EQ(m.RozmeryMatice(), (TSize{256, 200}));
  for (auto& row : m.Matice) std::fill(row.begin(), row.end(), uint16_t(1000));
  m.CTWindow = Window(negativ, 3, 4);
  m.MaxCT = 1234;
  m.ZmenaRozliseni(512);
  ASSERT_EQ(m.RozmeryMatice(), (TSize{512, 512}));
  EXPECT_EQ(m.PixelSize, (TPointR{0.9766, 0.9766}));
  EXPECT_EQ(m.ZarMM, (TRectR{0, 390.625, 500, 0}));
  EXPECT_EQ(m.MaxCT, 1234);
  EXPECT_EQ(m.CTWindow.HighLevel, 4);
  // Row 399's centre lies at 390.15 mm, inside; row 400's at 391.13 mm, beyond the old extent.
  for (int32_t i : {0, 399}) EXPECT_EQ(m.GetValueOfMatrix(i, 511), 1000) << i;
  for (int32_t i : {400, 511}) EXPECT_EQ(m.GetValueOfMatrix(i, 0), 0) << i;

  TCTMaticeObjekt same(TRectR{0, 400, 512, 0}, TPointR{1, 1});
  same.ZmenaRozliseni(512);  // already 512 on its longer side
  EXPECT_EQ(same.RozmeryMatice(), (TSize{512, 400}));
  EXPECT_EQ(same.PixelSize, (TPointR{1, 1}));
}

// Pixels taller than wide: four columns of 1 mm, four rows of 2 mm, 4 mm wide and 8 mm high.
// The new pixels span the taller side, so the whole image survives and the part beside it is 0.
TEST(ImageMatrix, ResamplingNonSquarePixelsKeepsTheWholeImage) {
  TCTMaticeObjekt m(TRectR{0, 8, 4, 0}, TPointR{1, 2});
  ASSERT_EQ(m.RozmeryMatice(), (TSize{4, 4}));
  for (int32_t i = 0; i < 4; ++i) std::fill(m.Matice[size_t(i)].begin(), m.Matice[size_t(i)].end(), uint16_t(100 * (i + 1)));
  m.ZmenaRozliseni(8);
  EXPECT_EQ(m.PixelSize, (TPointR{1, 1}));
  // New row k's centre at k + 1/2 mm reads old row (k + 1/2) / 2 - 1/2.
  EXPECT_EQ(m.Matice[0], (std::vector<uint16_t>{100, 100, 100, 100, 0, 0, 0, 0}));
  EXPECT_EQ(m.Matice[4], (std::vector<uint16_t>{275, 275, 275, 275, 0, 0, 0, 0}));
  EXPECT_EQ(m.Matice[7], (std::vector<uint16_t>{400, 400, 400, 400, 0, 0, 0, 0}));
}

TEST(ImageMatrix, ResamplingInterpolatesAndRefusesBadSizes) {
  TCTMaticeObjekt m = Image({{0, 100, 200, 300}, {0, 100, 200, 300}, {0, 100, 200, 300}, {0, 100, 200, 300}});
  m.ZmenaRozliseni(8);
  EXPECT_EQ(m.PixelSize, (TPointR{0.5, 0.5}));
  // Pixel centres on both grids: new pixel k at (k + 1/2) x 0.5 mm reads the old grid at index
  // k / 2 - 1/4, so the ramp 0, 100, 200, 300 of the old centres comes back symmetric, each end
  // holding its edge pixel's value over the outer quarter.
  EXPECT_EQ(m.Matice[5], (std::vector<uint16_t>{0, 25, 75, 125, 175, 225, 275, 300}));
  const TCTMatice before = m.Matice;
  EXPECT_THROW(m.ZmenaRozliseni(0), EVemraError);
  EXPECT_THROW(m.ZmenaRozliseni(-4), EVemraError);
  EXPECT_EQ(m.Matice, before);

  // An extent that gives no positive pixel size at 0.0001 mm would put every new pixel on one
  // spot (or outside the image): refused, the image unchanged.
  struct Case { const char* what; TRectR extent; } cases[] = {
      {"extent far below 0.0001 mm per new pixel", {0, 0.00002, 0.00002, 0}},
      {"extent given right to left", {4, 4, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCTMaticeObjekt bad(c.extent, TPointR{1, 1}, TPoint{2, 2});
    bad.Matice = {{10, 20}, {30, 40}};
    EXPECT_THROW(bad.ZmenaRozliseni(512), EVemraError);
    EXPECT_EQ(bad.Matice, (TCTMatice{{10, 20}, {30, 40}}));
    EXPECT_EQ(bad.PixelSize, (TPointR{1, 1}));
  }
}

TEST(ImageMatrix, MirroringTwiceIsTheIdentity) {
  for (char axis : {'y', 'Y', 'x'}) {
    SCOPED_TRACE(axis);
    TCTMaticeObjekt m = Image({{1, 2, 3}, {4, 5, 6}}, 1, -2);
    const TCTMaticeObjekt original = m;
    m.Zrcadleni(axis);
    if (axis == 'x') {
      EXPECT_EQ(m.Matice, (TCTMatice{{4, 5, 6}, {1, 2, 3}}));
      EXPECT_EQ(m.ZarMM, (TRectR{1, 2, 4, 0}));
    } else {
      EXPECT_EQ(m.Matice, (TCTMatice{{3, 2, 1}, {6, 5, 4}}));
      EXPECT_EQ(m.ZarMM, (TRectR{-4, 0, -1, -2}));
    }
    m.Zrcadleni(axis);
    EXPECT_EQ(m.Matice, original.Matice);
    EXPECT_EQ(m.ZarMM, original.ZarMM);
  }
}

TEST(ImageMatrix, RotationAboutTheOrigin) {
  // Pixels at -2 .. 2 mm on both axes; the extent reaches 3 mm, so a quarter turn maps the grid onto itself.
  TCTMaticeObjekt m(TRectR{-2, 3, 3, -2}, TPointR{1, 1});
  m.SetValueOfMatrix(TPointR{1, 0}, 1000);  // row 2, column 3
  ASSERT_EQ(m.GetValueOfMatrix(2, 3), 1000);
  m.RotaceCTMatice(std::numbers::pi / 2);  // each pixel (x, y) takes the value at (-y, x)
  TCTMatice expected(5, std::vector<uint16_t>(5, 0));
  expected[1][2] = 1000;  // (0, -1)
  EXPECT_EQ(m.Matice, expected);
  EXPECT_EQ(m.MaxCT, 1000);
}

TEST(ImageMatrix, ShiftMovesTheContentBack) {
  struct Case { double shift; std::vector<uint16_t> row; int32_t max; } cases[] = {
      {2, {30, 40, 40, 0}, 40},  // from beyond the right edge: 0
      {-1, {0, 10, 20, 30}, 30},
      {0.5, {15, 25, 35, 40}, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shift);
    TCTMaticeObjekt m = Image({{10, 20, 30, 40}, {10, 20, 30, 40}});
    m.PosunCTMatice(TPointR{c.shift, 0});
    EXPECT_EQ(m.Matice[0], c.row);
    EXPECT_EQ(m.Matice[1], c.row);
    EXPECT_EQ(m.MaxCT, c.max);
  }
}

TEST(ImageMatrix, LocalContrastStretch) {
  TCTMaticeObjekt flat = Image(TCTMatice(5, std::vector<uint16_t>(6, 1234)));
  flat.VytvoreniMaticeAHE(2);
  EXPECT_EQ(flat.Matice, TCTMatice(5, std::vector<uint16_t>(6, 1234)));

  TCTMaticeObjekt m = Image({{10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
  m.VytvoreniMaticeAHE(1);
  EXPECT_EQ(m.Matice[0][0], 0);    // 10..50 stretched to 0..90
  EXPECT_EQ(m.Matice[0][2], 25);   // 20..60 to 0..100
  EXPECT_EQ(m.Matice[1][1], 85);   // 10..90 to 0..170
  EXPECT_EQ(m.Matice[2][0], 90);   // 40..80 to 0..120
  EXPECT_EQ(m.Matice[2][2], 130);  // 50..90 to 10..130

  struct Case { std::vector<uint16_t> in, out; } rows[] = {
      {{100, 110, 120}, {90, 110, 130}},
      {{5, 10}, {0, 15}},
      {{60000, 65000}, {55000, 65535}},  // stretched beyond the 16-bit range: the top value stays white
  };
  for (const auto& c : rows) {
    TCTMaticeObjekt r = Image({c.in});
    r.VytvoreniMaticeAHE(1);
    EXPECT_EQ(r.Matice[0], c.out);
  }
}

TEST(ImageMatrix, RowsAsDicomPixelData) {
  TCTMaticeObjekt m = Image({{0, 500, 1000, 1100, 65535}});
  EXPECT_EQ(m.GetRadekMatice(CT_T, 0, 2, 0, false),
            RawBytes({0, 0, 250, 0, 0, 0, 50, 0, 0x0C, 0x7E}));  // 0, 250, 0, 50, 32268 (32267.5 to even)
  EXPECT_EQ(m.GetRadekMatice(CT_T, 0, 2, 0, true), RawBytes({0x0C, 0x7E, 50, 0, 0, 0, 250, 0, 0, 0}));
  EXPECT_EQ(m.GetRadekMatice(CT_T, 0, 1, -1000, false), RawBytes({0, 0, 0xF4, 0x01, 0xE8, 0x03, 0x4C, 0x04, 0xFF, 0xFF}));
  EXPECT_EQ(m.GetRadekMatice(CT_T, 3, 1, 0, false), RawBytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));  // no such row
  EXPECT_THROW(m.GetRadekMatice(CT_T, 0, 0, 0, false), EVemraError);
}

TEST(ImageMatrix, WindowsByKindAndTissue) {
  struct Case { TTypCTMatice tm; QString cast; int32_t lo, hi; } cases[] = {
      {CTM_NMR, "kosti", 1000, 2000}, {CTM_PET, "", 500, 13000},   {CTM_Port, "x", 700, 1200},
      {CTM_DRR, "", 300, 2000},       {CTM_Sim, "plice", 300, 2000}, {CTM_R, "", 800, 1200},
      {CTM_AHE, "telo", 800, 1200},   {CTM_Paint, "plice", 0, 1540}, {CTM_R, "mozek", 860, 1240},
      {CTM_R, "kosti", 340, 4000},    {CTM_R, "Kosti", 1, 2},        {CTM_R, "jatra", 1, 2},
      {TTypCTMatice(9), "", 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tm) + " " + c.cast.toStdString());
    TCTMaticeObjekt m;
    m.CTWindow = Window(negativ, 1, 2);
    m.NastavStandardniOkno(c.tm, c.cast);
    EXPECT_EQ(m.CTWindow.LowLevel, c.lo);
    EXPECT_EQ(m.CTWindow.HighLevel, c.hi);
    EXPECT_EQ(m.CTWindow.CTColorMode, negativ);
  }
}

TEST(ImageMatrix, RenormalisationAndWideWindow) {
  TCTMaticeObjekt faint = Image({{0, 200, 600}});
  faint.RenormalizaceCTMatice(CTM_DRR);
  EXPECT_EQ(faint.Matice[0], (std::vector<uint16_t>{0, 600, 1800}));
  EXPECT_EQ(faint.MaxCT, 1800);
  EXPECT_EQ(faint.CTWindow.LowLevel, 0);
  EXPECT_EQ(faint.CTWindow.HighLevel, 1800);

  for (auto [tm, lo] : {std::pair{CTM_R, 0}, std::pair{CTM_NMR, 1000}}) {
    TCTMaticeObjekt zero = Image({{0, 0}});
    zero.RenormalizaceCTMatice(tm);
    EXPECT_EQ(zero.Matice[0], (std::vector<uint16_t>{0, 0}));
    EXPECT_EQ(zero.CTWindow.LowLevel, lo);
    EXPECT_EQ(zero.CTWindow.HighLevel, 0);
  }
  TCTMaticeObjekt m = Image({{5, 3000}});
  m.NastavSirokeOkno(CTM_PET, 4000);
  EXPECT_EQ(m.CTWindow.HighLevel, 4000);
  EXPECT_EQ(m.MaxCT, 2500);  // not recomputed for a given maximum
}

TEST(ImageMatrix, ImageFromAPicture) {
  QImage grey(2, 2, QImage::Format_Grayscale8);
  grey.scanLine(0)[0] = 10;
  grey.scanLine(0)[1] = 20;
  grey.scanLine(1)[0] = 0;
  grey.scanLine(1)[1] = 40;
  auto ct = TCTMaticeObjekt::VytvorCTMaticiObjektZBitmapy(CTM_R, grey);
  EXPECT_EQ(ct->ZarMM, (TRectR{0, 2, 2, 0}));
  EXPECT_EQ(ct->PixelSize, (TPointR{1, 1}));
  EXPECT_EQ(ct->Matice, (TCTMatice{{500, 1000}, {0, 2000}}));  // top line is row 0; scaled by 2000 div 40
  EXPECT_EQ(ct->CTWindow.HighLevel, 2000);

  auto mr = TCTMaticeObjekt::VytvorCTMaticiObjektZBitmapy(CTM_NMR, grey);
  EXPECT_EQ(mr->Matice, (TCTMatice{{1010, 1020}, {1000, 1040}}));
  EXPECT_EQ(mr->CTWindow.LowLevel, 1000);
  EXPECT_EQ(mr->CTWindow.HighLevel, 1040);

  QImage rgb(1, 1, QImage::Format_RGB888);
  rgb.setPixel(0, 0, qRgb(30, 60, 91));
  QImage argb(1, 1, QImage::Format_ARGB32);
  argb.setPixel(0, 0, qRgba(30, 60, 90, 255));
  QImage mono(1, 1, QImage::Format_Mono);
  mono.fill(1);
  struct Case { const QImage* img; uint16_t v; } cases[] = {{&rgb, 60 * 33}, {&argb, 108 * 18}, {&mono, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(TCTMaticeObjekt::VytvorCTMaticiObjektZBitmapy(CTM_DRR, *c.img)->Matice[0][0], c.v);  // mean, renormalised
  }
}

TEST(ImageMatrix, ExtentAndPixelSizeSetters) {
  TCTMaticeObjekt m(TRectR{0, 4, 8, 0}, TPointR{2, 2});
  m.SetMMRect(TRectR{-10, 10, 10, 0});
  EXPECT_EQ(m.PixelSize, (TPointR{5, 5}));
  m.SetPixelSize_p(TPointR{10, 2.5});
  EXPECT_EQ(m.ZarMM, (TRectR{-20, 5, 20, 0}));
  EXPECT_EQ(m.PixelSize_p(), (TPointR{10, 2.5}));

  TCTMaticeObjekt empty;
  empty.PixelSize = TPointR{0.5, 0.5};
  empty.SetMMRect(TRectR{0, 10, 10, 0});  // no pixels: no division by zero
  EXPECT_EQ(empty.RectMM(), (TRectR{0, 10, 10, 0}));
  EXPECT_EQ(empty.PixelSize, (TPointR{0.5, 0.5}));

  TCTMaticeObjekt unsized;
  unsized.ZarMM = TRectR{1, 2, 3, 1};
  unsized.SetPixelSize_p(TPointR{1, 1});  // from a zero pixel size: the extent stays
  EXPECT_EQ(unsized.ZarMM, (TRectR{1, 2, 3, 1}));
}

TEST(ImageMatrix, CopiesAndNewImages) {
  TCTMaticeObjekt m(TRectR{0, 10, 10.5, 0}, TPointR{1, 1}, TPoint{2, 2});
  m.Matice = {{1, 2}, {3, 4}};
  m.CTWindow = Window(negativ, 5, 6);
  m.MaxCT = 77;
  auto c = m.Copy();
  EXPECT_EQ(c->ZarMM, (TRectR{0, 10, 11, 0}));  // the extent is rebuilt as whole pixels
  EXPECT_EQ(c->Matice, m.Matice);
  EXPECT_EQ(c->MaxCT, 77);
  EXPECT_EQ(c->CTWindow.HighLevel, 6);
  c->Matice[0][0] = 99;
  EXPECT_EQ(m.Matice[0][0], 1);
  EXPECT_EQ(TCTMaticeObjekt().Copy()->PocetBoduMatice(), 0);  // an image without pixels stays so

  TCTMaticeObjekt ramp = Image({{1, 2, 3, 4}, {5, 6, 7, 8}});
  auto n = ramp.NovaCTMatice(TPointR{2, 1}, TRectR{1, 2, 7, 0});
  EXPECT_EQ(n->Matice, (TCTMatice{{2, 4, 0}, {6, 8, 0}}));  // (1, 3, 5) mm; 5 mm is outside
  EXPECT_EQ(n->MaxCT, 2500);
  EXPECT_EQ(n->CTWindow.HighLevel, 0);
}

// Extent (0, 2, 3, 0), pixel size (1.5, 1), window negative 800..1200, maximum 2500, 2 x 2 pixels.
const QByteArray kRecord = RawBytes({
    0, 0, 0, 0, 0, 0, 0, 0,          0, 0, 0, 0, 0, 0, 0, 0x40,       // Left 0, Top 2
    0, 0, 0, 0, 0, 0, 0x08, 0x40,    0, 0, 0, 0, 0, 0, 0, 0,          // Right 3, Bottom 0
    0, 0, 0, 0, 0, 0, 0xF8, 0x3F,    0, 0, 0, 0, 0, 0, 0xF0, 0x3F,    // pixel size 1.5, 1
    1, 0, 0, 0, 0x20, 0x03, 0, 0, 0xB0, 0x04, 0, 0,                    // window
    0xC4, 0x09, 0, 0,                                                  // MaxCT
    2, 0, 0, 0, 2, 0, 0, 0,                                            // rows, columns
    1, 0, 0x02, 0x01, 0xFF, 0xFF, 7, 0,                                // row 0, row 1
});

TEST(ImageMatrix, StreamRecord) {
  TCTMaticeObjekt m(TRectR{0, 2, 3, 0}, TPointR{1.5, 1});
  m.CTWindow = Window(negativ, 800, 1200);
  m.CTWindow.pad_[1] = 0x55;  // padding is written as zeros
  m.Matice = {{1, 0x0102}, {0xFFFF, 7}};
  TStreamWriter w;
  m.Save(w);
  EXPECT_EQ(w.bytes(), kRecord);

  TStreamReader r(kRecord);
  auto back = TCTMaticeObjekt::Load(r);
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(back->ZarMM, m.ZarMM);
  EXPECT_EQ(back->PixelSize, m.PixelSize);
  EXPECT_EQ(back->CTWindow.CTColorMode, negativ);
  EXPECT_EQ(back->CTWindow.LowLevel, 800);
  EXPECT_EQ(back->CTWindow.HighLevel, 1200);
  EXPECT_EQ(back->MaxCT, 2500);
  EXPECT_EQ(back->Matice, m.Matice);
}

TEST(ImageMatrix, StreamRecordWithoutPixels) {
  TCTMaticeObjekt m;
  m.ZarMM = TRectR{0, 2, 3, 0};
  m.MaxCT = -1;
  TStreamWriter w;
  m.Save(w);
  // The extent as above, pixel size and window zero, MaxCT -1, no rows and nothing after.
  const QByteArray expected = kRecord.left(32) + QByteArray(28, '\0') + RawBytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
  EXPECT_EQ(w.bytes(), expected);

  QByteArray followed = w.bytes() + RawBytes({0xAB});
  TStreamReader r(followed);
  auto back = TCTMaticeObjekt::Load(r);
  EXPECT_EQ(back->PocetBoduMatice(), 0);
  EXPECT_TRUE(back->Matice.empty());
  EXPECT_EQ(back->MaxCT, -1);
  EXPECT_EQ(r.position(), size_t(68));  // positioned after the record
}

// A stored object that embeds an image, as slices and table tops do.
class TImageHolder : public TVemraObject {
 public:
  std::unique_ptr<TCTMaticeObjekt> Img;
  static std::unique_ptr<TImageHolder> Load(TStreamReader& F) {
    auto o = std::make_unique<TImageHolder>();
    o->LoadBase(F);
    o->Img = TCTMaticeObjekt::Load(F);
    return o;
  }
};

TEST(ImageMatrix, ImpossibleDimensionsFailCleanly) {
  struct Case { const char* what; std::initializer_list<int> dims; } cases[] = {
      {"too many rows", {0x70, 0x11, 0x01, 0, 1, 0, 0, 0}},           // 70000 x 1
      {"negative columns", {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},      // 2 x -1
      {"more pixels than bytes", {0xE8, 0x03, 0, 0, 0xE8, 0x03, 0, 0}},  // 1000 x 1000, 4 bytes follow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray record = kRecord.left(64) + RawBytes(c.dims) + RawBytes({1, 0, 2, 0});
    TStreamReader direct(record);
    EXPECT_THROW(TCTMaticeObjekt::Load(direct), EStreamError);

    // Inside a stored list: one error line, the list marked as not loaded.
    const QByteArray list = RawBytes({1, 0, 1, 0, 0, 0, 0, 0, 5, 0}) + record;
    error_output::Capture capture;
    TStreamReader r(list);
    auto loaded = TVemraList::Load(ClassRefOf<TImageHolder>(), r);
    EXPECT_FALSE(loaded->inicializovan());
    EXPECT_EQ(loaded->Count(), 0);
    EXPECT_EQ(capture.count(), 1);
  }
}

}  // namespace
