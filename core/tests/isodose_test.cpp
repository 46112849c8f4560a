// CTest label: settings

#include "core/error_output.h"
#include "core/isodose.h"

#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

namespace {

using record_test::RawBytes;

// Colours keep red in the low byte and blue in the third, so a half-way blend of red and blue
// reads 0x800080.
constexpr TColor kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;

// The printer colour -2 is only a marker for "copy the display colour"; any other value, even -1,
// is taken as given.
RPenForDevice Pens(TColor display, TColor printer = -2) {
  RPenForDevice p;
  p.Display.Color = display;
  p.Display.Mode = pmCopy;
  p.Printer.Color = printer == -2 ? display : printer;
  p.Printer.Mode = pmCopy;
  p.Printer.Width = 1;
  return p;
}

// Levels as a loaded object holds them: visible.
TParametryZobrazeniIsodos Visible(std::initializer_list<std::pair<uint16_t, TColor>> levels) {
  TISD isd;
  for (auto [v, c] : levels) {
    RPropertiesOfIsodose r;
    r.Value = v;
    r.Visible = true;
    r.Pen = Pens(c);
    isd.push_back(r);
  }
  TParametryZobrazeniIsodos p;
  // setIsodosy_x100 stores the list as given, whereas Add would leave each level invisible; values
  // are percent times 100, so 1000 is 10 %.
  p.setIsodosy_x100(isd);
  return p;
}

std::vector<uint16_t> StoredValues(const TParametryZobrazeniIsodos& p) {
  std::vector<uint16_t> v;
  for (const auto& r : p.Isodosy_x100()) v.push_back(r.Value);
  return v;
}

// 50.01 is stored as 5001, and a new value within 0.01 of it is refused: 50.0 and 50.02 are turned
// away, 50.03 is accepted. Zero and negative levels are refused too.
TEST(Isodose, AddRefusesTheSameLevelWithinOneHundredth) {
  TParametryZobrazeniIsodos p;
  ASSERT_TRUE(p.Add({50.01, Pens(kRed)}));
  struct Case { double value; bool added; } cases[] = {
      {50.0, false}, {50.02, false}, {50.03, true}, {0.0, false}, {-5.0, false}};
  for (auto c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(p.Add({c.value, Pens(kBlue)}), c.added);
  }
  EXPECT_EQ(StoredValues(p), (std::vector<uint16_t>{5001, 5003}));
}

TEST(Isodose, AddSortsAndLeavesNewLevelsInvisible) {
  TParametryZobrazeniIsodos p;
  for (double v : {30.0, 10.0, 20.0}) EXPECT_TRUE(p.Add({v, Pens(kRed)}));
  EXPECT_EQ(StoredValues(p), (std::vector<uint16_t>{1000, 2000, 3000}));
  for (const auto& r : p.Isodosy_x100()) EXPECT_FALSE(r.Visible);
}

// 700 % needs 70000, which is beyond 65535, so both Add and SetValue refuse it, leave the list
// unchanged and write one error line each.
TEST(Isodose, LevelAboveTheStorableRangeIsRefusedWithOneLine) {
  // 700 % would wrap in the 16-bit field and silently become 44.64 %.
  TParametryZobrazeniIsodos p = Visible({{1000, kRed}});
  error_output::Capture cap;
  EXPECT_FALSE(p.Add({700.0, Pens(kRed)}));
  EXPECT_FALSE(p.SetValue(1, 700.0));
  EXPECT_EQ(StoredValues(p), std::vector<uint16_t>{1000});
  ASSERT_EQ(cap.count(), 2);
  // rfind(prefix, 0) == 0 checks only the start of the line, so the wording of the message after
  // "Error: " is left free.
  EXPECT_EQ(cap.line(0).rfind("Class: TParametryZobrazeniIsodos, Function: Add; Error: ", 0), 0u);
  EXPECT_EQ(cap.line(1).rfind("Class: TParametryZobrazeniIsodos, Function: SetValue; Error: ", 0), 0u);
}

TEST(Isodose, ValuesByLevelNumber) {
  TParametryZobrazeniIsodos p = Visible({{1000, kRed}, {2000, kBlue}});
  // GetValue counts levels from 1 and returns 0 outside 1..count. GetValueLowestIsodose returns
  // the stored raw value, 1000, not 10 %.
  EXPECT_EQ(p.GetValue(0), 0.0);
  EXPECT_EQ(p.GetValue(3), 0.0);
  EXPECT_DOUBLE_EQ(p.GetValue(1), 10.0);
  EXPECT_EQ(p.GetValueLowestIsodose(), 1000.0);
  EXPECT_EQ(TParametryZobrazeniIsodos().GetValueLowestIsodose(), 0.0);

  error_output::Capture cap;
  // GetIsodose counts from 0 and returns the level in percent. Past the end it gives Value -1 and
  // logs a line whose text, down to the two spaces after "Class:", is fixed here.
  EXPECT_DOUBLE_EQ(p.GetIsodose(1).Value, 20.0);
  EXPECT_EQ(p.GetIsodose(1).Pen.Display.Color, kBlue);
  EXPECT_EQ(p.GetIsodose(2).Value, -1.0);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Class:  TParametryZobrazeniIsodos, Function: GetIsodose; Error: Isodose index is out of range !");
}

// A dose between two levels takes the lower level's colour. With the colour wash it is blended
// linearly toward the upper one: 15 lies half way from 10 to 20, giving 128 red and 128 blue. A
// dose below the lowest level gives -1.
TEST(Isodose, ColourOfADose) {
  TParametryZobrazeniIsodos p = Visible({{1000, kRed}, {2000, kBlue}});
  struct Case { double d; bool wash; TColor colour; } cases[] = {
      {15, false, kRed},
      {15, true, 0x800080},  // half way: red 128, blue 128
      {10, true, kRed},
      {20, false, kRed},     // a dose on a level takes the band below it
      {25, false, kBlue},    // above the highest visible level
      {5, false, -1},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(p.BarvaDavky(c.d, c.wash), c.colour);
  }
}

// Hiding a level removes only the band that starts at it. The band from blue at 20 to the hidden
// green at 30 still blends toward green: 25 gives green 128 and blue 128.
TEST(Isodose, InvisibleLevelsCloseTheirBands) {
  TISD isd = Visible({{1000, kRed}, {2000, kBlue}, {3000, kGreen}}).Isodosy_x100();
  isd[0].Visible = false;
  isd[2].Visible = false;
  TParametryZobrazeniIsodos p;
  p.setIsodosy_x100(isd);
  EXPECT_EQ(p.BarvaDavky(15, false), -1);      // lower level invisible
  EXPECT_EQ(p.BarvaDavky(25, true), 0x808000);  // blue to green, the green level counts though invisible
  EXPECT_EQ(p.BarvaDavky(35, false), -1);      // highest level invisible
  // BarvaIsodozy gives -1 for a hidden level, and 20.01 still finds the level at 20.
  EXPECT_EQ(p.BarvaIsodozy(30), -1);
  EXPECT_EQ(p.BarvaIsodozy(20.01), kBlue);
}

TEST(Isodose, TwoLevelsOfOneValueGiveTheLowerColour) {
  // Only a hand-made record holds them; the blend must not divide by the empty band.
  TParametryZobrazeniIsodos p = Visible({{1000, kRed}, {1000, kBlue}});
  error_output::Capture cap;
  EXPECT_EQ(p.BarvaDavky(10, true), kRed);
  EXPECT_EQ(cap.count(), 0);
}

TEST(Isodose, NoLevelsGiveMinusOneWithOneLine) {
  TParametryZobrazeniIsodos p;
  error_output::Capture cap;
  EXPECT_EQ(p.BarvaDavky(50, true), -1);
  EXPECT_EQ(p.BarvaIsodozy(50), -1);
  ASSERT_EQ(cap.count(), 2);
  // Both messages are fixed exactly, including the space before "!" that only the second has.
  EXPECT_EQ(cap.line(0),
            "Class:  TParametryZobrazeniIsodos, Function: BarvaDavky; Error: Properties of isodoses are not created!");
  EXPECT_EQ(cap.line(1),
            "Class:  TParametryZobrazeniIsodos, Function: BarvaIsodozy; Error: Properties of isodoses are not created !");
}

TEST(Isodose, ChangingValues) {
  TParametryZobrazeniIsodos p = Visible({{1000, kRed}, {2000, kBlue}, {3000, kGreen}});
  // SwapValue with true leaves the sorted values where they are and exchanges the pens of the two
  // levels. It fails if either value is missing.
  EXPECT_TRUE(p.SwapValue(10, 20, true));
  EXPECT_EQ(StoredValues(p), (std::vector<uint16_t>{1000, 2000, 3000}));
  EXPECT_EQ(p.GetIsodose(0).Pen.Display.Color, kBlue);
  EXPECT_EQ(p.GetIsodose(1).Pen.Display.Color, kRed);
  EXPECT_FALSE(p.SwapValue(10, 40, true));

  // ChangeValue reports true when the old value is absent and false when the new value already
  // exists or there are no levels. After a change the list is sorted again, so 10 → 35 moves the
  // level to the end.
  EXPECT_TRUE(p.ChangeValue(40, 45));  // no level of 40: nothing changes, still true
  EXPECT_EQ(StoredValues(p), (std::vector<uint16_t>{1000, 2000, 3000}));
  EXPECT_FALSE(p.ChangeValue(10, 30));  // 30 exists
  EXPECT_TRUE(p.ChangeValue(10, 35));
  EXPECT_EQ(StoredValues(p), (std::vector<uint16_t>{2000, 3000, 3500}));
  EXPECT_FALSE(TParametryZobrazeniIsodos().ChangeValue(10, 20));

  // SetValue counts levels from 1. Level 1 is now 20, and 30.01 falls within 0.01 of the existing
  // 30, so it is refused. Level 3, at 35, becomes 5 and is sorted to the front.
  EXPECT_FALSE(p.SetValue(0, 5));
  EXPECT_FALSE(p.SetValue(1, 30.01));
  EXPECT_TRUE(p.SetValue(3, 5));
  EXPECT_EQ(StoredValues(p), (std::vector<uint16_t>{500, 2000, 3000}));
}

TEST(Isodose, PensColoursAndDeletion) {
  TParametryZobrazeniIsodos p = Visible({{1000, kRed}, {2000, kBlue}, {3000, kGreen}});
  // The first argument picks the pen, 1 for display and 2 for printer, and the level is found by
  // value, so 25 matches nothing.
  EXPECT_TRUE(p.ChangeColor(1, 20, 0x123456));
  EXPECT_TRUE(p.ChangeColor(2, 20, 0x654321));
  EXPECT_FALSE(p.ChangeColor(1, 25, 0));
  EXPECT_EQ(p.GetIsodose(1).Pen.Display.Color, 0x123456);
  EXPECT_EQ(p.GetIsodose(1).Pen.Printer.Color, 0x654321);

  RPenForDevice same = Pens(kRed);
  same.Printer.Mode = pmXor;  // the mode is not compared
  same.Printer.Width = 0;
  p.SetPenForIsodose(1, same);
  EXPECT_TRUE(p.ShodnyDispleyPrinter(1));
  EXPECT_FALSE(p.ShodnyDispleyPrinter(2));
  // An index past the three levels gives false.
  EXPECT_FALSE(p.ShodnyDispleyPrinter(4));

  // The casts pick the overload: a double deletes by value, an int32_t by zero-based position.
  // Once one level is gone, position 2 is past the end.
  EXPECT_FALSE(p.Delete(25.0));
  EXPECT_TRUE(p.Delete(20.0));
  EXPECT_FALSE(p.Delete(int32_t(2)));
  EXPECT_TRUE(p.Delete(int32_t(0)));
  EXPECT_EQ(StoredValues(p), std::vector<uint16_t>{3000});
}

TEST(Isodose, StoredRecordLoadsVisibleAndSavesBack) {
  // A record holds the u16 ObjType and a u32 count. Each level then holds a u16 value, a visible
  // byte, an X byte, and two pens of colour, mode, style, padding and u32 width. A final mode byte
  // ends it.
  const QByteArray stored = RawBytes({
      0x07, 0x00,                                      // ObjType 7
      0x01, 0x00, 0x00, 0x00,                          // one level
      0xE8, 0x03, 0x00, 0x01,                          // 10 %, not visible, X set
      0xFF, 0x00, 0x00, 0x00, 0x04, 0x00, 0xAA, 0xBB,  // display pen red, copy, solid, padding
      0x00, 0x00, 0x00, 0x00,                          // display width 0
      0x00, 0x00, 0xFF, 0x00, 0x04, 0x02, 0x00, 0x00,  // printer pen blue, copy, dotted
      0x01, 0x00, 0x00, 0x00,                          // printer width 1
      0x02,                                            // bands with colour wash
  });
  TStreamReader r(stored);
  auto p = TParametryZobrazeniIsodos::Load(r);
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(p->ObjType, 7);
  ASSERT_EQ(p->PocetIsodos(), 1);
  const RPropertiesOfIsodose& level = p->Isodosy_x100()[0];
  EXPECT_TRUE(level.Visible);
  EXPECT_TRUE(level.X);
  EXPECT_EQ(level.Pen.Display.Color, kRed);
  EXPECT_EQ(level.Pen.Printer.Color, kBlue);
  EXPECT_EQ(level.Pen.Printer.Style, psDot);
  EXPECT_EQ(level.Pen.Printer.Width, 1);
  EXPECT_EQ(p->ZobrazeniIsodos_p(), plochy_CWash);

  TStreamWriter w;
  p->Save(w);
  QByteArray expected = stored;
  // Load marks every level visible whatever the stored byte, so saving writes 1 there.
  expected[8] = 1;    // visible now
  expected[16] = 0;   // padding is written as zeros
  expected[17] = 0;
  EXPECT_EQ(w.bytes(), expected);
  // A copy is a new object: same levels and mode, ObjType of its own (0).
  auto copy = p->Copy();
  TStreamWriter wc;
  copy->Save(wc);
  // Copy keeps the levels and mode but writes ObjType 0.
  expected[0] = 0;
  EXPECT_EQ(wc.bytes(), expected);
}

TEST(Isodose, DamagedRecordsThrow) {
  // A count beyond the bytes that remain, and a level cut short.
  for (const QByteArray& b : {RawBytes({0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0}), RawBytes({0, 0, 1, 0, 0, 0, 0xE8, 0x03, 0, 1})}) {
    TStreamReader r(b);
    EXPECT_THROW(TParametryZobrazeniIsodos::Load(r), EStreamError);
  }
  // A record without levels is valid: count 0, then the mode.
  const QByteArray noLevels = RawBytes({0, 0, 0, 0, 0, 0, 1});
  TStreamReader empty(noLevels);
  auto p = TParametryZobrazeniIsodos::Load(empty);
  EXPECT_EQ(p->PocetIsodos(), 0);
  EXPECT_EQ(p->ZobrazeniIsodos_p(), plochy);
}

}  // namespace
