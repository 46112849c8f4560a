// CTest label: leaves

#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "machines/blocks.h"
#include "machines/tests/machines_test_util.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace {

std::unique_ptr<TBlok> Block(ArrayOfRPoints outline, bool negative = false, double weight = 1) {
  auto b = std::make_unique<TBlok>();
  b->Hranice = std::move(outline);
  b->Negativ = negative;
  b->VahovyFaktor = weight;
  return b;
}

// A closed axis-parallel rectangle.
ArrayOfRPoints Rect(double l, double b, double r, double t) { return {{l, b}, {r, b}, {r, t}, {l, t}, {l, b}}; }

// A default set must save as exactly these bytes. The field order is the same as in FilledRecord:
// version, description, SBD, FFD, attenuation, block list, frame, code and a closing zero. Here
// the description and code are empty, SBD is 0 and FFD is 1000.
TEST(Blocks, NewSetIsStoredAsWrittenAndLoadsBackTheSame) {
  TBlocks s;
  Bytes expected;
  expected.u16(0).i32(0).i32(0).i32(1000).f64(0).list(0).f64(-300).f64(300).f64(300).f64(-300).i32(0).i32(0);
  const QByteArray bytes = SaveBytes(s);
  ASSERT_EQ(bytes, expected.bytes());
  TStreamReader r(bytes);
  auto back = TBlocks::Load(r);
  // atEnd shows that Load consumed exactly the bytes Save wrote, so nothing of a following record
  // would be swallowed.
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(back->PocetBloku(), 0);
  EXPECT_EQ(back->FFD, 1000);
  EXPECT_EQ(back->Zaramovani, (TRectR{-300, 300, 300, -300}));
}

// This is one set with a single negative block of weight 0.5 and three points. The block's own
// record holds version, the negative flag as one byte, weight, point count, the coordinates and a
// closing zero. After the list come the frame and the code "B1".
Bytes FilledRecord() {
  Bytes b;
  b.u16(0).str("Tray").i32(650).i32(1000).f64(0.05);
  b.list(1).u16(0).u8(1).f64(0.5).i32(3).f64(1).f64(2).f64(3).f64(4).f64(5).f64(6).i32(0);
  b.f64(-10).f64(20).f64(30).f64(-40).str("B1").i32(0);
  return b;
}

TEST(Blocks, RecordCarriesEveryFieldAndTheBlocks) {
  TBlocks s;
  s.Popis = "Tray";
  s.SBD = 650;
  s.Zeslabeni = 0.05;
  s.AddBlok(Block({{1, 2}, {3, 4}, {5, 6}}, true, 0.5));
  s.Zaramovani = {-10, 20, 30, -40};
  s.KodBloku = "B1";
  // Save must reproduce FilledRecord byte for byte. Then the same bytes are loaded and checked
  // field by field.
  EXPECT_EQ(SaveBytes(s), FilledRecord().bytes());

  const QByteArray bytes = FilledRecord();
  TStreamReader r(bytes);
  auto l = TBlocks::Load(r);
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(l->Popis, "Tray");
  EXPECT_EQ(l->SBD, 650);
  EXPECT_EQ(l->Zeslabeni, 0.05);
  ASSERT_EQ(l->PocetBloku(), 1);
  EXPECT_TRUE(l->GetNegativ(0));
  EXPECT_EQ(l->GetVahovyFaktor(0), 0.5);
  EXPECT_EQ(l->GetPrvekHranice(0, 2), (TPointR{5, 6}));
  EXPECT_EQ(l->Zaramovani, (TRectR{-10, 20, 30, -40}));
  EXPECT_EQ(l->KodBloku, "B1");
}

TEST(Blocks, DamagedRecordPassesTheStreamErrorOn) {
  const QByteArray whole = FilledRecord();
  // Cuts inside the FFD field, the list header, the block's outline and the frame.
  for (qsizetype keep : {qsizetype(21), qsizetype(33), qsizetype(60), whole.size() - 29}) {
    SCOPED_TRACE(keep);
    // left(keep) drops the tail, so the reader runs dry in the middle of a field. Load must raise
    // EStreamError instead of returning a partly filled set.
    const QByteArray bytes = whole.left(keep);
    TStreamReader r(bytes);
    EXPECT_THROW(TBlocks::Load(r), EStreamError);
  }
}

TEST(Blocks, CopyIsDeep) {
  TBlocks s;
  s.Popis = "P";
  s.SBD = 600;
  s.FFD = 900;
  s.Zeslabeni = 0.03;
  s.KodBloku = "K";
  s.Zaramovani = {1, 2, 3, 4};
  s.AddBlok(Block(Rect(0, 0, 10, 10)));
  s.AddBlok(Block(Rect(20, 0, 30, 10), true, 0.2));
  auto c = s.Copy();
  s.SetPrvekHranice(1, 0, {99, 99});
  s.SetNegativ(1, false);
  EXPECT_EQ(c->Popis, "P");
  EXPECT_EQ(c->SBD, 600);
  EXPECT_EQ(c->FFD, 900);
  EXPECT_EQ(c->KodBloku, "K");
  EXPECT_EQ(c->Zaramovani, (TRectR{1, 2, 3, 4}));
  ASSERT_EQ(c->PocetBloku(), 2);
  EXPECT_TRUE(c->GetNegativ(1));
  EXPECT_EQ(c->GetVahovyFaktor(1), 0.2);
  EXPECT_EQ(c->GetPrvekHranice(1, 0), (TPointR{20, 0}));
  EXPECT_NE(c->GetBlok(0), s.GetBlok(0));
}

TEST(Blocks, IndexAccessorsRefuseIndicesOutOfRange) {
  TBlocks s;
  s.AddBlok(Block({{1, 1}, {2, 2}}, true, 0.7));
  // This is the point GetPrvekHranice returns whenever the block index or the point index lies
  // outside its range.
  const TPointR none{4294967295.0, 4294967295.0};
  EXPECT_EQ(s.GetBlok(1), nullptr);
  EXPECT_EQ(s.GetBlok(-1), nullptr);
  EXPECT_FALSE(s.GetNegativ(1));
  EXPECT_EQ(s.GetVahovyFaktor(-1), -1);
  // Index 2 is one past the last of the block's two points.
  EXPECT_EQ(s.GetPrvekHranice(0, 2), none);
  EXPECT_EQ(s.GetPrvekHranice(0, -1), none);
  EXPECT_EQ(s.GetPrvekHranice(3, 0), none);
  // Setters with a bad block or point index do nothing. Only the in-range SetPrvekHranice(0, 1)
  // changes anything.
  s.SetNegativ(1, false);
  s.SetVahovyFaktor(-1, 3);
  s.SetPrvekHranice(0, 2, {5, 5});
  s.SetPrvekHranice(0, 1, {7, 8});
  EXPECT_TRUE(s.GetNegativ(0));
  EXPECT_EQ(s.GetVahovyFaktor(0), 0.7);
  EXPECT_EQ(s.GetBlok(0)->Hranice, (ArrayOfRPoints{{1, 1}, {7, 8}}));
  // DelBlok ignores indices outside 0..count-1, so the count stays at 1 until index 0 is deleted.
  s.DelBlok(5);
  s.DelBlok(-1);
  EXPECT_EQ(s.PocetBloku(), 1);
  s.DelBlok(0);
  EXPECT_EQ(s.PocetBloku(), 0);
}

// Trace of SetBlok: -3 on the empty list appends 0.1; 1 equals the count and appends 0.2; 7
// appends 0.3 at index 2, not at 7; 1 then replaces 0.2 with 0.4. A negative index is accepted
// only while the list is empty.
TEST(Blocks, SetBlokReplacesInRangeAndAppendsBeyond) {
  TBlocks s;
  s.SetBlok(-3, Block({}, false, 0.1));  // an empty list takes any index as an append
  s.SetBlok(1, Block({}, false, 0.2));   // the count: appended
  s.SetBlok(7, Block({}, false, 0.3));
  s.SetBlok(1, Block({}, false, 0.4));
  ASSERT_EQ(s.PocetBloku(), 3);
  EXPECT_EQ(s.GetVahovyFaktor(0), 0.1);
  EXPECT_EQ(s.GetVahovyFaktor(1), 0.4);
  EXPECT_EQ(s.GetVahovyFaktor(2), 0.3);
  // With three blocks, -1 raises EVemraError and the count is unchanged.
  EXPECT_THROW(s.SetBlok(-1, Block({})), EVemraError);
  EXPECT_EQ(s.PocetBloku(), 3);
}

TEST(Blocks, FrameEnclosesTheOutlinesAndGrowsAroundAnAperture) {
  // The outline spans x -20..30 and y -10..40. A positive block gives exactly that box, stored as
  // left, top, right, bottom. A negative block widens each side by 10 mm, giving -30, 50, 40, -20.
  // The empty second block adds nothing.
  struct Case { bool negative; TRectR frame; } cases[] = {{true, {-30, 50, 40, -20}}, {false, {-20, 40, 30, -10}}};
  for (auto c : cases) {
    SCOPED_TRACE(c.negative);
    TBlocks s;
    s.AddBlok(Block({{-20, 0}, {30, -10}, {0, 40}}, c.negative));
    s.AddBlok(Block({}));
    s.SetZaramovani();
    EXPECT_EQ(s.Zaramovani, c.frame);
  }
  TBlocks none;
  none.Zaramovani = {1, 2, 3, 4};
  // Without blocks, SetZaramovani leaves the frame as it was.
  none.SetZaramovani();
  EXPECT_EQ(none.Zaramovani, (TRectR{1, 2, 3, 4}));
  none.AddBlok(Block({}, true));
  // A negative block with no points still replaces the frame. The result is the start extremes
  // widened by 10, not the old frame.
  none.SetZaramovani();
  EXPECT_EQ(none.Zaramovani, (TRectR{2147483637.0, -2147483638.0, -2147483638.0, 2147483637.0}));
}

// At ssd 1000 the point is used as given. At ssd 2000 it is halved, so (20, 20) is tested at (10,
// 10). The first block whose outline contains the scaled point decides the answer. A margin lem
// further requires the point to lie at least lem mm from every vertex of that block.
TEST(Blocks, PointUnderABlockIsTestedInTheBlockPlane) {
  TBlocks s;
  s.AddBlok(Block(Rect(10, 10, 30, 30)));
  s.AddBlok(Block(Rect(0, 0, 100, 100)));
  struct Case { TPointR p; double ssd; int32_t lem; bool under; } cases[] = {
      {{20, 20}, 1000, 0, true},
      {{20, 20}, 2000, 0, true},   // tested at (10, 10): the corner
      {{30, 30}, 2000, 0, true},   // (15, 15)
      {{5, 5}, 2000, 0, true},     // only the second block
      {{-5, 5}, 1000, 0, false},
      {{20, 20}, 1000, 5, true},   // 14 mm from the nearest vertex
      {{13, 11}, 1000, 5, false},  // 3.2 mm from a vertex of the first block, though inside the second
      {{13, 11}, 1000, 3, true},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.X << ", " << c.p.Y << " at " << c.ssd << " margin " << c.lem);
    // In the (13, 11) case the point is inside both blocks. Only the first block, with its vertex
    // 3.2 mm away, is considered, so margin 5 gives false and margin 3 gives true.
    EXPECT_EQ(s.BodPodBlokem(c.p, c.ssd, c.lem), c.under);
  }
  // The first block's vertices lie 10 mm from (20, 20) diagonally: 14.14 mm.
  EXPECT_TRUE(s.BodPodBlokem({20, 20}, 1000, 14));
  EXPECT_FALSE(s.BodPodBlokem({20, 20}, 1000, 15));
}

// Outside every block the transmission is 1. Inside the first containing block it is weight ×
// Zeslabeni + (1 − weight). For weight 0.5 that is 0.025 + 0.5 = 0.525, for weight 1 it is 0.05,
// and for weight 0 it is 1.
TEST(Blocks, TransmissionWeighsTheMaterialByTheFirstContainingBlock) {
  TBlocks s;
  s.Zeslabeni = 0.05;
  s.AddBlok(Block(Rect(0, 0, 10, 10), true, 0.5));  // an aperture counts like a block
  s.AddBlok(Block(Rect(0, 0, 50, 50), false, 1));
  s.AddBlok(Block(Rect(60, 0, 70, 10), false, 0));
  EXPECT_EQ(s.TransmiseBloku({-1, -1}, 1000), 1.0);
  // (5, 5) also lies in the second block, but the first block decides.
  EXPECT_DOUBLE_EQ(s.TransmiseBloku({5, 5}, 1000), 0.525);
  EXPECT_DOUBLE_EQ(s.TransmiseBloku({20, 20}, 1000), 0.05);
  // At ssd 2000 the point (40, 10) is halved to (20, 5), which lies in the second block.
  EXPECT_DOUBLE_EQ(s.TransmiseBloku({40, 10}, 2000), 0.05);
  EXPECT_DOUBLE_EQ(s.TransmiseBloku({65, 5}, 1000), 1.0);
}

// --- Drawing ---

QRgb Rgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A 200 x 200 pixel picture at 1 px/mm with the millimetre origin at its centre, y up.
class BlocksDrawing : public testing::Test {
 protected:
  // Drawing takes its pens from the global CommonData, which must hold instance values. Without
  // it, ZobrazeniBEV only reports an error, as the last test shows.
  void SetUp() override {
    CommonData = std::make_unique<TCommonData>();
    CommonData->VytvoreniInstHodnot();
  }
  void TearDown() override { CommonData.reset(); }

  // Each call starts a fresh picture, painter and canvas chain. The transformation maps 200 mm
  // onto 200 px. kind selects the canvas type, and the type changes how fills appear.
  void Start(QRgb background, TCanvasKind kind = TCanvasKind::GDI) {
    img = QImage(200, 200, QImage::Format_RGB32);
    img.fill(background);
    painter = std::make_unique<QPainter>(&img);
    plain = std::make_unique<TPaintCanvas>(*painter, kind);
    canvas = std::make_unique<TXCanvas>(*plain);
    canvas->NastavTransformaci(TRectR{-100, 100, 100, -100}, TRect{0, 0, 200, 200});
  }
  // Ends the painter only while it is active, so Count and At can be called several times in a
  // row. The pixels are final once the painter has ended.
  const QImage& Done() {
    if (painter->isActive()) painter->end();
    return img;
  }
  // Pixels of the colour inside the millimetre rectangle (left, bottom, right, top), edges excluded.
  int Count(QRgb colour, double l, double b, double r, double t) {
    const QImage& im = Done();
    int n = 0;
    // A millimetre y maps to pixel row 100 − y and x maps to column 100 + x, skipping the edge
    // pixel on each side. The full range −100..100 therefore covers rows and columns 1..199, which
    // is where 199 × 199 comes from.
    for (int y = int(100 - t) + 1; y < int(100 - b); ++y)
      for (int x = int(100 + l) + 1; x < int(100 + r); ++x) n += im.pixel(x, y) == colour;
    return n;
  }
  QRgb At(double x, double y) { return Done().pixel(int(std::lround(100 + x)), int(std::lround(100 - y))); }

  QImage img;
  std::unique_ptr<QPainter> painter;
  std::unique_ptr<TPaintCanvas> plain;
  std::unique_ptr<TXCanvas> canvas;
  // The field is a closed 120 mm square, and its first point is repeated at the end.
  const TPeticeBoduReal field{{{-60, -60}, {60, -60}, {60, 60}, {-60, 60}, {-60, -60}}};
};

TEST_F(BlocksDrawing, PrinterHatchesBlocksAndTheFieldAroundAnAperture) {
  // Printer pen of blocks: black.
  TBlocks s;
  s.AddBlok(Block(Rect(-50, -50, -10, -10)));
  s.AddBlok(Block(Rect(10, 10, 50, 50), true));
  Start(qRgb(255, 255, 255));
  // The last argument selects the pen set: 2 is the printer and 1 is the display. The argument
  // before it is the selected block, 0 here.
  s.ZobrazeniBEV(*canvas, true, 0, 0, 1, 1, field, 0, 2);
  const QRgb black = qRgb(0, 0, 0);
  EXPECT_GT(Count(black, -45, -45, -15, -15), 50);  // inside the block: hatched, though it is `ind`
  EXPECT_EQ(Count(black, 15, 15, 45, 45), 0);        // inside the aperture: open
  EXPECT_GT(Count(black, -55, 15, -5, 55), 50);      // the field around the aperture: hatched
  EXPECT_EQ(Count(black, -95, -95, -65, 95), 0);     // beyond the field
  // No pixel of the yellow axis cross appears in this printer drawing.
  EXPECT_EQ(Count(qRgb(255, 255, 0), -100, -100, 100, 100), 0);
}

TEST_F(BlocksDrawing, DisplayOutlinesEveryBlockButTheSelectedOne) {
  // Display pen of blocks: white, drawn on black.
  TBlocks s;
  s.AddBlok(Block(Rect(-50, -50, -10, -10)));
  s.AddBlok(Block(Rect(10, 10, 50, 50), true));
  Start(qRgb(0, 0, 0));
  s.ZobrazeniBEV(*canvas, true, 0, 0, 1, 1, field, 0, 1);
  const QRgb white = qRgb(255, 255, 255);
  // This point lies on block 0's bottom edge and stays black, because the selected block is not
  // outlined.
  EXPECT_EQ(At(-30, -50), qRgb(0, 0, 0));  // block 0 is left out
  EXPECT_EQ(At(30, 50), white);
  EXPECT_EQ(At(10, 30), white);
  EXPECT_EQ(Count(white, 12, 12, 48, 48), 0);  // an outline only
}

TEST_F(BlocksDrawing, CollimatorAngleTurnsAndScalesTheOutlinesAndACrossMarksTheAxis) {
  TBlocks s;
  s.AddBlok(Block(Rect(10, -5, 40, 5)));
  Start(qRgb(0, 0, 0));
  // A quarter turn takes (x, y) to (y, -x); the outline is then doubled.
  s.ZobrazeniBEV(*canvas, false, std::numbers::pi / 2, 0, 2, 1, field, -1, 1);
  const QRgb white = qRgb(255, 255, 255);
  EXPECT_EQ(At(-10, -50), white);   // from (25, -5)
  EXPECT_EQ(At(0, -80), white);     // from (40, 0)
  // (20, 0) lay inside the unturned rectangle, but after the turn it is empty.
  EXPECT_EQ(At(20, 0), qRgb(0, 0, 0));
  EXPECT_EQ(At(0, 5), Rgb(0xFFFF));  // the yellow cross
  EXPECT_EQ(At(-5, 0), Rgb(0xFFFF));
}

TEST_F(BlocksDrawing, NothingIsDrawnWithoutOutlines) {
  TBlocks s;
  s.AddBlok(Block({}));
  Start(qRgb(0, 0, 0));
  s.ZobrazeniBEV(*canvas, false, 0, 0, 1, 1, field, -1, 1);
  // A block with no points draws nothing, so every counted pixel stays black.
  EXPECT_EQ(Count(qRgb(0, 0, 0), -100, -100, 100, 100), 199 * 199);
}

TEST_F(BlocksDrawing, SecondViewMarksTheChosenBlockYellow) {
  TBlocks s;
  s.AddBlok(Block(Rect(-90, -20, -50, 20)));
  s.AddBlok(Block(Rect(-20, -20, 20, 20)));
  s.AddBlok(Block(Rect(50, -20, 90, 20)));
  Start(qRgb(0, 0, 0));
  // Without the transparent mode, the gaps in the hatch would be painted in the background colour.
  plain->SetBkMode(BkModeTransparent);  // so that the hatch shows on black
  // Block 1, the chosen one, is outlined yellow and the other blocks white.
  s.ZobrazeniBEV(*canvas, 1, 1);
  const QRgb yellow = Rgb(0xFFFF), white = qRgb(255, 255, 255);
  EXPECT_EQ(At(0, 20), yellow);
  EXPECT_EQ(At(-70, 20), white);
  EXPECT_EQ(At(70, -20), white);
  EXPECT_EQ(Count(yellow, -100, -100, -30, 100) + Count(yellow, 30, -100, 100, 100), 0);
  // Hatched in the pen's own colour on a GDI canvas: partly filled.
  const int inside = Count(white, -18, -18, 18, 18);
  EXPECT_GT(inside, 50);
  EXPECT_LT(inside, 35 * 35);
}

// On Direct2D the block is filled solid white and the aperture stays black. On GDI the aperture
// stays open while a 20 mm band around it, reaching out to x = 80, is hatched.
TEST_F(BlocksDrawing, SecondViewFillsSolidOnDirect2DAndFramesAnAperture) {
  TBlocks s;
  s.AddBlok(Block(Rect(-10, -10, 10, 10)));
  s.AddBlok(Block(Rect(40, -10, 60, 10), true));
  Start(qRgb(0, 0, 0), TCanvasKind::Direct2D);
  s.ZobrazeniBEV(*canvas, 1, -1);
  EXPECT_EQ(At(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(At(50, 0), qRgb(0, 0, 0));

  Start(qRgb(0, 0, 0));
  plain->SetBkMode(BkModeTransparent);
  s.ZobrazeniBEV(*canvas, 1, -1);
  const QRgb white = qRgb(255, 255, 255);
  EXPECT_EQ(Count(white, 42, -8, 58, 8), 0);     // the aperture stays open
  EXPECT_GT(Count(white, 22, -28, 38, 28), 50);  // the frame 20 mm around it is hatched
  EXPECT_EQ(Count(white, 82, -100, 100, 100), 0);
}

TEST_F(BlocksDrawing, FrameIsMappedWithRoomAroundIt) {
  TBlocks s;
  // Ordered, the frame spans x −30..40 and y −20..50.
  s.Zaramovani = {40, -20, -30, 50};  // given reversed: the mapping orders it
  Start(qRgb(0, 0, 0));
  s.MeritkoBloku(TRect{0, 0, 200, 200}, *canvas);
  const TRectR r = canvas->GetMMRect();
  // MeritkoBloku places each side 10.5 mm outside the ordered frame: −30 becomes −40.5, 40 becomes
  // 50.5, −20 becomes −30.5 and 50 becomes 60.5.
  EXPECT_NEAR(r.Left, -40.5, 1e-9);
  EXPECT_NEAR(r.Top, 60.5, 1e-9);
  EXPECT_NEAR(r.Right, 50.5, 1e-9);
  EXPECT_NEAR(r.Bottom, -30.5, 1e-9);
}

TEST_F(BlocksDrawing, MissingSettingsWriteOneLineAndDrawNothing) {
  // This removes the settings SetUp created. TearDown's reset then finds nothing left to free.
  CommonData.reset();
  TBlocks s;
  s.AddBlok(Block(Rect(-10, -10, 10, 10)));
  Start(qRgb(0, 0, 0));
  error_output::Capture errors;
  s.ZobrazeniBEV(*canvas, true, 0, 0, 1, 1, field, -1, 1);
  s.ZobrazeniBEV(*canvas, 1, 0);
  // Each of the two ZobrazeniBEV overloads writes the same single error line and draws nothing.
  ASSERT_EQ(errors.count(), 2);
  EXPECT_EQ(errors.line(0), "Class: TBlocks, procedure: ZobrazeniBEV; Error:The common settings are not loaded");
  EXPECT_EQ(errors.line(1), errors.line(0));
  EXPECT_EQ(Count(qRgb(0, 0, 0), -100, -100, 100, 100), 199 * 199);
}

}  // namespace
