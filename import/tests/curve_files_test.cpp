// Curve files, MC2 scan lines and dates.
// CTest label: measurement-files
#include "import/curve_files.h"
#include "import/tests/import_test_support.h"

#include <QFile>

using namespace import_test;

namespace {

class CurveFiles : public ImportTest {
 protected:
  // A one-block file with the given header and curve line.
  QString OneBlock(const QByteArray& header, const QByteArray& curveLine, const QByteArray& code = "1",
                   const QByteArray& point = "0 100") {
    // The block lines run in this order: header, then the machine line (name, radiation, energy),
    // the curve line, SSD 1000, the unit code, one point, and the EOG terminator. The defaults
    // give a valid one-point block.
    return Write("one.txt", header + "\nLinac1 X 6\n" + curveLine + "\n1000\n" + code + "\n" + point + "\nEOG\n");
  }
  // Casts entry `i` to TVemraData and dereferences it without a check. Callers use it only after
  // asserting that the list exists and holds that entry.
  const TVemraData& Item(const TVemraList& l, int i) { return *l.ItemAs<TVemraData>(i); }
};

// Leading TABs are stripped before the header is compared. Trailing blanks or TABs, a different
// case and an empty header are all refused. Each refusal writes exactly one error line, which
// quotes the header text in parentheses.
TEST_F(CurveFiles, HeaderMustBeExactAfterLeadingTabsAreDropped) {
  const struct {
    QByteArray header;
    bool ok;
  } cases[] = {{"VEMRA_Data", true}, {"\t\tVEMRA_Data", true}, {"VEMRA_Data ", false},
               {"VEMRA_Data\t", false}, {"vemra_data", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.toStdString());
    // Scoped to one case, so the error count covers only this case's read and does not build up
    // across the loop.
    error_output::Capture cap;
    auto list = NactiVemraACTI(OneBlock(c.header, "DDC 100 100"));
    EXPECT_EQ(list != nullptr, c.ok);
    EXPECT_EQ(cap.count(), c.ok ? 0 : 1);
    if (!c.ok) {
      EXPECT_EQ(cap.line(0), "Unit: XTypyProDozimData, function: NactiVemraACTI; Error: Vemra_Data error (" +
                                 c.header.toStdString() + ")");
    }
  }
}

// Each half size is half the read size, rounded half to even: 101 gives 50.5, then 50; 103 gives
// 51.5, then 52; 7.5 gives 3.75, then 4. Depth goes the same way into `h` (15.5 gives 16). The
// third number, 3, becomes `oa` 30. The *AsRead fields keep the raw values. Sizes may be joined by
// 'x', 'X' or a blank.
TEST_F(CurveFiles, CurveLineGivesHalfSizesRoundedToEvenDepthAndOffAxis) {
  const struct {
    QByteArray line;
    double x1, y1;
    int h, oa;
    double sizeX, sizeY, depth;
  } cases[] = {
      {"DDC 100x200 15 3", 50, 100, 15, 30, 100, 200, 15},
      {"DDC 101 101", 50, 50, 0, 0, 101, 101, 0},  // 50.5 rounds to the even 50
      {"DDC 103X103", 52, 52, 0, 0, 103, 103, 0},  // 51.5 rounds to 52
      {"DDC 150 150 15.5", 75, 75, 16, 0, 150, 150, 15.5},
      {"XPRF 7.5 7.5", 4, 4, 0, 0, 7.5, 7.5, 0},   // 3.75 -> 4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    auto list = NactiVemraACTI(OneBlock("VEMRA_Data", c.line));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 1);
    const TVemraData& d = Item(*list, 0);
    EXPECT_EQ(d.RozmeryPole.X1, c.x1);
    EXPECT_EQ(d.RozmeryPole.X2, c.x1);
    EXPECT_EQ(d.RozmeryPole.Y1, c.y1);
    EXPECT_EQ(d.RozmeryPole.Y2, c.y1);
    EXPECT_EQ(d.h, c.h);
    EXPECT_EQ(d.oa, c.oa);
    EXPECT_EQ(d.SizeXAsRead, c.sizeX);
    EXPECT_EQ(d.SizeYAsRead, c.sizeY);
    EXPECT_EQ(d.DepthAsRead, c.depth);
  }
}

// The unit code scales point positions to one scale: code 0 multiplies by 10 (1.5 to 15), code 1
// keeps the value (15) and code 2 divides by 10 (150 to 15). Blanks around the code are allowed.
// Any other code, including a negative, text or decimal code, fails the file with one error line.
TEST_F(CurveFiles, UnitCodeScalesPositionsAndOnlyZeroToTwoAreKnown) {
  const struct {
    QByteArray code, point;
    bool ok;
    double x;
  } cases[] = {{"0", "1.5 98.2", true, 15},   {"1", "15 98.2", true, 15}, {"2", "150 98.2", true, 15},
               {" 2\t", "150 98.2", true, 15}, {"3", "15 98.2", false, 0}, {"-1", "15 98.2", false, 0},
               {"mm", "15 98.2", false, 0},    {"1.0", "15 98.2", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code.toStdString());
    error_output::Capture cap;
    auto list = NactiVemraACTI(OneBlock("VEMRA_Data", "DDC 100 100", c.code, c.point));
    ASSERT_EQ(list != nullptr, c.ok);
    EXPECT_EQ(cap.count(), c.ok ? 0 : 1);
    if (!c.ok) continue;
    ASSERT_EQ(Item(*list, 0).Krivka.size(), 1u);
    EXPECT_DOUBLE_EQ(Item(*list, 0).Krivka[0].x, c.x);
    // Compared as float because the file values are held at single precision, so 98.2 need not
    // equal the double literal.
    EXPECT_FLOAT_EQ(float(Item(*list, 0).Krivka[0].f), 98.2f);
  }
  // The fixture's unit code 3 comes back in the error line as the value in parentheses.
  error_output::Capture cap;
  EXPECT_EQ(NactiVemraACTI(Fixture("vemra_unit_code3.txt")), nullptr);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Unit: XTypyProDozimData, function: NactiVemraACTI; Error: Vemra_Data error (3)");
}

// Both fixtures must yield every block, in the order the blocks appear in the file. Points,
// machine name, curve ID, wedge and SSD are checked per block.
TEST_F(CurveFiles, FixturesGiveEveryBlockInFileOrder) {
  auto dd = NactiVemraACTI(Fixture("vemra_depth_doses.txt"));
  ASSERT_TRUE(dd);
  ASSERT_EQ(dd->Count(), 2);
  EXPECT_EQ(Item(*dd, 0).NazevOzarovace, "Linac1");  // the second block is written after TABs
  EXPECT_EQ(Item(*dd, 1).NazevOzarovace, "Linac1");
  EXPECT_EQ(Item(*dd, 1).ID_Krivky, "DDC");
  EXPECT_EQ(Item(*dd, 0).Krivka, (TFunkceR{{0, 40}, {5, 70}, {15, 100}, {50, 86.5}, {100, 67}}));
  EXPECT_EQ(Item(*dd, 1).Krivka, (TFunkceR{{0, 45}, {15, 100}, {50, 88}, {100, 70}}));
  EXPECT_EQ(Item(*dd, 1).RozmeryPole.X1, 100);
  EXPECT_EQ(Item(*dd, 1).Klin, "");

  auto prf = NactiVemraACTI(Fixture("vemra_profiles.txt"));
  ASSERT_TRUE(prf);
  ASSERT_EQ(prf->Count(), 3);
  const TVemraData& x = Item(*prf, 0);
  EXPECT_EQ(x.Zareni, "ELECTRONS");
  EXPECT_EQ(x.GetRadiation(), elektrony);
  EXPECT_EQ(x.Energie, 9);
  EXPECT_EQ(x.ID_Krivky, "XPRF");
  EXPECT_EQ(x.Klin, "Apl10");
  EXPECT_EQ(x.SSD, 1000);
  EXPECT_EQ(x.Krivka.front().x, -60);
  // The second profile block stores its positions in centimetres, and the third in tenths of a
  // millimetre. After scaling, both still land on the millimetre values checked here.
  EXPECT_EQ(Item(*prf, 1).GetRadiation(), elektrony);  // "electrons" in lower case
  EXPECT_EQ(Item(*prf, 1).Krivka.front().x, -60);       // centimetres
  EXPECT_EQ(Item(*prf, 2).ID_Krivky, "DIAGONAL");
  EXPECT_EQ(Item(*prf, 2).GetRadiation(), Cs137);       // X_FFF is none of the three names
  EXPECT_EQ(Item(*prf, 2).Krivka.back().x, 100);        // tenths of a millimetre
  EXPECT_EQ(Item(*prf, 2).Klin, "W45");
  EXPECT_FALSE(Item(*prf, 2).FFF);
}

// Only X, Co60 and electrons are matched, with case ignored. Every other text, the empty one
// included, gives Cs137.
TEST_F(CurveFiles, RadiationByNameWithoutRegardToCase) {
  const std::pair<const char*, TZareni> cases[] = {{"X", X},         {"x", X},         {"CO60", Co60}, {"Co60", Co60},
                                                   {"ELECTRONS", elektrony}, {"electrons", elektrony},
                                                   {"X_FFF", Cs137}, {"", Cs137},      {"CS137", Cs137}};
  for (const auto& [text, expected] : cases) {
    TVemraData d;
    d.Zareni = QString::fromLatin1(text);
    EXPECT_EQ(d.GetRadiation(), expected) << text;
  }
}

// Each damaged input makes the reader return null with exactly one error line. The cases are: a
// non-numeric energy or SSD, one size, a point line with one number, a missing EOG, nan, a value
// beyond float range, an extra word after the depth, and a second block that is cut off.
TEST_F(CurveFiles, DamagedBlocksFailTheWholeFile) {
  const QByteArray cases[] = {
      "VEMRA_Data\nLinac1 X six\nDDC 100 100\n1000\n1\n0 100\nEOG\n",   // energy
      "VEMRA_Data\nLinac1 X 6\nDDC 100\n1000\n1\n0 100\nEOG\n",         // one size
      "VEMRA_Data\nLinac1 X 6\nDDC 100 100\nSSD\n1\n0 100\nEOG\n",      // SSD
      "VEMRA_Data\nLinac1 X 6\nDDC 100 100\n1000\n1\n0 100\n5\nEOG\n",  // one number on a point line
      "VEMRA_Data\nLinac1 X 6\nDDC 100 100\n1000\n1\n0 100\n",          // no EOG
      "VEMRA_Data\nLinac1 X 6\nDDC 100 100\n1000\n1\n0 nan\nEOG\n",     // not a number
      "VEMRA_Data\nLinac1 X 6\nDDC 100 100\n1000\n1\n1e999 5\nEOG\n",   // beyond single precision
      "VEMRA_Data\nLinac1 X 6\nDDC 100 100 deep\n1000\n1\n0 100\nEOG\n",
      "VEMRA_Data\nLinac1 X 6\nDDC 100 100\n1000\n1\n0 100\nEOG\nLinac1 X 6\n",  // a cut second block
  };
  for (const QByteArray& c : cases) {
    SCOPED_TRACE(c.toStdString());
    error_output::Capture cap;
    EXPECT_EQ(NactiVemraACTI(Write("bad.txt", c)), nullptr);
    EXPECT_EQ(cap.count(), 1);
  }
  // A block without points is an empty curve; blank lines after the last block are no block.
  auto list = NactiVemraACTI(Write("empty.txt", "VEMRA_Data\nLinac1 X 6\nDDC 100 100\n1000\n1\nEOG\n\n\n"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_TRUE(Item(*list, 0).Krivka.empty());
}

// GetTAG_String skips leading TABs and splits each line at its first '='. It returns the value of
// the first line whose key equals the tag exactly, with case counted. So SSD does not match SSD_X,
// a later SSD=900.00 is ignored and NOTE keeps "a=b". A missing tag and an empty value both give
// "".
TEST_F(CurveFiles, TagValueOfTheFirstLineWhoseKeyIsExactlyTheTag) {
  TMC2StringList scan{"\t\tSSD_X=5", "\t\tENERGY=6.00", "\t\tSSD=1000.00", "\t\tSSD=900.00", "\t\tssd=1",
                      "\t\tWEDGE=", "\t\tNOTE=a=b", "\t\tno key here"};
  EXPECT_EQ(scan.GetTAG_String("SSD"), "1000.00");
  EXPECT_EQ(scan.GetTAG_String("SSD_X"), "5");
  EXPECT_EQ(scan.GetTAG_String("WEDGE"), "");
  EXPECT_EQ(scan.GetTAG_String("NOTE"), "a=b");
  EXPECT_EQ(scan.GetTAG_String("GANTRY"), "");
  EXPECT_EQ(scan.GetTAG_String("ssd"), "1");
}

// GetData reads the pairs between BEGIN_DATA and END_DATA. Leading TABs are skipped, and a comma
// counts as the decimal point ("1,5" gives 1.5). With no BEGIN_DATA it returns empty silently. A
// missing END_DATA, a one-number line or an infinite value returns empty and writes one error
// line.
TEST_F(CurveFiles, DataBlockBetweenTheMarkers) {
  const struct {
    TMC2StringList lines;
    TFunkceR expected;
    int errorLines;
  } cases[] = {
      {{"\t\tBEGIN_DATA", "\t\t\t0.0\t\t100", "1,5 98", "\t\tEND_DATA"}, {{0, 100}, {1.5, 98}}, 0},
      {{"X=1", "\t\tBEGIN_DATA", "\t\tEND_DATA"}, {}, 1},   // the first line is always data
      {{"X=1", "END_SCAN 1"}, {}, 0},                        // no data block at all
      {{"BEGIN_DATA", "0 100", "1 99"}, {}, 1},              // END_DATA missing
      {{"BEGIN_DATA", "0 100", "1", "END_DATA"}, {}, 1},     // one number
      {{"BEGIN_DATA", "0 inf", "END_DATA"}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.join(" | ").toStdString());
    error_output::Capture cap;
    EXPECT_EQ(c.lines.GetData(), c.expected);
    ASSERT_EQ(cap.count(), c.errorLines);
    if (c.errorLines) {
      // An rfind at position 0 checks only that the line starts with this class and function
      // prefix.
      EXPECT_EQ(cap.line(0).rfind("Class: TMC2StringList, function: GetData; Error: ", 0), 0u);
    }
  }
}

// A day of two digits, the English month abbreviation and a four-digit year, then hour, minute and
// second with no leading zeros: 7:04:09 becomes "7:4:9". The input goes through an OLE date first.
TEST_F(CurveFiles, DateTextWithoutLeadingZerosOfTheTime) {
  const struct {
    QDateTime t;
    const char* text;
  } cases[] = {{QDateTime(QDate(2024, 3, 5), QTime(7, 4, 9)), "05-Mar-2024 7:4:9"},
               {QDateTime(QDate(2025, 12, 31), QTime(23, 59, 5)), "31-Dec-2025 23:59:5"},
               {QDateTime(QDate(2000, 1, 10), QTime(0, 0, 0)), "10-Jan-2000 0:0:0"}};
  for (const auto& c : cases) EXPECT_EQ(DatumProMC2(DateTimeToOle(c.t)), c.text);
}

// Lines split at CRLF, lone CR or lone LF, and each byte is decoded as Latin-1, so 0xE9 becomes é.
// An empty file gives no lines at all, not one empty line. A missing file throws EVemraError.
TEST_F(CurveFiles, LinesEndAtAnyLineEndAndBytesAreLatin1) {
  const QStringList lines = ReadMeasuredDataLines(Write("ends.txt", "a\r\nb\rc\nd\xe9\r\n\r\ne"));
  EXPECT_EQ(lines, (QStringList{"a", "b", "c", QString::fromUtf8("d\u00e9"), "", "e"}));
  EXPECT_EQ(ReadMeasuredDataLines(Write("none.txt", "")), QStringList());
  EXPECT_THROW(ReadMeasuredDataLines(Temp("missing.txt")), EVemraError);

  // Larger than any export: refused before it is read (the file is sparse).
  QFile big(Temp("big.txt"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // resize makes a sparse 70 MB file without writing data. This shows the size limit is checked
  // before anything is read.
  ASSERT_TRUE(big.resize(70LL * 1024 * 1024));
  big.close();
  // try/catch rather than EXPECT_THROW, so that the exception text can be checked for "too large".
  try {
    ReadMeasuredDataLines(Temp("big.txt"));
    FAIL() << "a 70 MB file was read";
  } catch (const EVemraError& e) {
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos);
  }
}

}  // namespace
