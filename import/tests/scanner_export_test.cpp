// Conversion of scanner exports into MC2 scan files.
// CTest label: measurement-files peer
#include "import/scanner_export.h"
#include "import/tests/import_test_support.h"
#include "machines/treatment_unit.h"

#include <QProcess>

using namespace import_test;

namespace {

// Builds a unit with exactly one wedge of the given kind, angle and code. The conversion looks at
// such a unit to decide whether the WEDGE tag gets the wedge's code instead of its bare angle.
std::unique_ptr<TOzrJednotka> UnitWithWedge(TZareni radiation, TDruhKlinu kind, double angle, const char* code) {
  auto u = std::make_unique<TOzrJednotka>();
  u->Zareni = radiation;
  auto w = std::make_unique<TKlFiltr>();
  w->DruhKlinu = kind;
  w->wa = angle;
  w->Kod = QString::fromLatin1(code);
  u->Kliny_Aplikatory.Add(std::move(w));
  return u;
}

// Convert first copies the fixture into the temporary folder, so the output lands beside it. The
// empty name lets the conversion derive the output name from the input, and true turns on the cut
// at the surface.
class ScannerExport : public ImportTest {
 protected:
  QString Convert(const char* fixture, const TOzrJednotka* unit = nullptr) {
    return PrevodSUNnaMC2(CopyFixture(fixture), QString(), true, unit);
  }
  // The split is on '\n' alone, so every line keeps its '\r'; the expected lines below therefore
  // end in "\r".
  static QList<QByteArray> Lines(const QByteArray& bytes) { return bytes.split('\n'); }
};

TEST_F(ScannerExport, WritesTheExpectedFilesByteForByte) {
  // Depth scans: centimetres, the cut at the surface, a repeated position, a cobalt beam.
  const QString depth = Convert("sun_depth_cm.txt");
  // With no name given, the output is the input's path with the suffix changed to .mcc.
  EXPECT_EQ(depth, Temp("sun_depth_cm.mcc"));
  EXPECT_EQ(ReadBytes(depth), ReadBytes(Fixture("sun_depth_cm.expected.mcc")));

  // Profiles: a fixed wedge named by the unit, a wedge angle below one degree, a diagonal
  // electron profile.
  const auto unit = UnitWithWedge(X, Externi, 45.5, "W45");
  const QString profiles = Convert("sun_profiles.txt", unit.get());
  EXPECT_EQ(ReadBytes(profiles), ReadBytes(Fixture("sun_profiles.expected.mcc")));
  // The desktop is reset only in SetUp, so these counts cover both conversions together.
  EXPECT_EQ(QuietDesktop().beeps(), 0);
  EXPECT_TRUE(QuietDesktop().messages().empty());
  EXPECT_FALSE(QuietDesktop().busy());
  EXPECT_EQ(QuietDesktop().eventPumps(), 6);
  // Only the two copied inputs and their two outputs remain; no temporary or extra file is left
  // behind.
  EXPECT_EQ(FilesInTemp(), (QStringList{"sun_depth_cm.mcc", "sun_depth_cm.txt", "sun_profiles.mcc", "sun_profiles.txt"}));
}

// With no unit, WEDGE holds the bare 45. The code replaces it only for a fixed wedge of an X or
// Co60 unit whose angle lies close enough. Here 45.5 and 44.2 fit but 46 does not, and electron
// and X_FFF units never name one, even at 45.
TEST_F(ScannerExport, FixedWedgeIsNamedOnlyByAFittingWedgeOfAPhotonUnit) {
  const auto external = UnitWithWedge(X, Externi, 45.5, "W45");
  const auto internal = UnitWithWedge(Co60, Interni, 44.2, "IW45");
  const auto dynamic = UnitWithWedge(X, Dynamicky, 45, "EDW45");
  const auto tooFar = UnitWithWedge(X, Externi, 46, "W46");
  const auto electrons = UnitWithWedge(elektrony, Externi, 45, "W45");
  const auto fff = UnitWithWedge(X_FFF, Externi, 45, "W45");
  const struct {
    const TOzrJednotka* unit;
    const char* line;
  } cases[] = {{nullptr, "\t\tWEDGE=45\r"},        {external.get(), "\t\tWEDGE=W45\r"},
               {internal.get(), "\t\tWEDGE=IW45\r"}, {dynamic.get(), "\t\tWEDGE=45\r"},
               {tooFar.get(), "\t\tWEDGE=45\r"},     {electrons.get(), "\t\tWEDGE=45\r"},
               {fff.get(), "\t\tWEDGE=45\r"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const QList<QByteArray> lines = Lines(ReadBytes(Convert("sun_profiles.txt", c.unit)));
    // More than 40 lines makes sure a whole converted file came back before it is searched.
    ASSERT_GT(lines.size(), 40);
    EXPECT_TRUE(lines.contains(c.line));
    // WEDGE_ANGLE comes from the export alone and is the same whatever unit is passed.
    EXPECT_TRUE(lines.contains("\t\tWEDGE_ANGLE=0.4\r"));
  }
  // A dynamic wedge is named by a dynamic wedge of the unit only.
  QByteArray text = ReadBytes(Fixture("sun_profiles.txt"));
  // Changing the type text turns the fixture's fixed-wedge scans into dynamic-wedge scans.
  text.replace("Fixed Wedge", "Dynamic Wedge");
  const QString file = Write("dynamic.txt", text);
  EXPECT_TRUE(Lines(ReadBytes(PrevodSUNnaMC2(file, QString(), true, dynamic.get()))).contains("\t\tWEDGE=EDW45\r"));
  // A fixed wedge of the unit does not name a dynamic-wedge scan, so the bare angle stays.
  EXPECT_TRUE(Lines(ReadBytes(PrevodSUNnaMC2(file, QString(), true, external.get()))).contains("\t\tWEDGE=45\r"));
}

TEST_F(ScannerExport, ScansFromTheTenthOnHaveOneBlankBeforeTheirNumber) {
  const QList<QByteArray> lines = Lines(ReadBytes(Convert("sun_ten_scans.txt")));
  // Scan numbers are right-aligned in two places: "  9" has two blanks and " 10" has one.
  for (const char* l : {"\tBEGIN_SCAN  1\r", "\tBEGIN_SCAN  9\r", "\tEND_SCAN  9\r", "\tBEGIN_SCAN 10\r", "\tEND_SCAN 10\r"}) {
    EXPECT_TRUE(lines.contains(l)) << l;
  }
  EXPECT_EQ(lines.count("\t\tSCAN_CURVETYPE=PDD\r"), 10);
  EXPECT_EQ(lines.count("\t\tSCAN_DIAGONAL=NOT_DIAGONAL\r"), 10);
  // The tenth scan's last row keeps its dose without decimals: 100 at 100.00 mm.
  EXPECT_TRUE(lines.contains("\t\t\t100.00\t\t100\r"));  // scan 10, depth 100 mm
}

TEST_F(ScannerExport, IndependentCheckOfEveryExport) {
  // No unit is passed, so no wedge gets named and the checker compares the plain conversion.
  const TOzrJednotka* noUnit = nullptr;
  QStringList args{QStringLiteral(PROJECT_SOURCE_DIR "/import/tests/check_scanner_conversion.py")};
  for (const char* f : {"sun_depth_cm.txt", "sun_profiles.txt", "sun_ten_scans.txt"}) {
    const QString mcc = Convert(f, noUnit);
    ASSERT_FALSE(mcc.isEmpty()) << f;
    // The checker gets each export followed by its converted file, as pairs.
    args << Temp(QLatin1String(f)) << mcc;
  }
  QProcess p;
  // The check needs python3 at /usr/bin and fails if it runs past 60 seconds or exits non-zero.
  // Its output is printed on failure.
  p.start("/usr/bin/python3", args);
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
}

TEST_F(ScannerExport, RefusalsBeepAndShowOneMessage) {
  const struct {
    QByteArray content;  // empty: no input file
    QString text;
  } cases[] = {
      {"", "File does not exist " + Temp("in.txt")},
      {"File Scan Count\t0\r\nBEGIN SCAN\r\nEND SCAN\r\n", "Number of curves is zero"},
      {"No count here\r\n", "Number of curves is zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // The reset makes the beep and message counts belong to this case alone.
    QuietDesktop().Reset();
    // Removing the input first makes the empty-content case a missing file rather than an empty
    // one.
    QFile::remove(Temp("in.txt"));
    if (!c.content.isEmpty()) Write("in.txt", c.content);
    EXPECT_EQ(PrevodSUNnaMC2(Temp("in.txt"), QString(), true, nullptr), "");
    EXPECT_EQ(QuietDesktop().beeps(), 1);
    ASSERT_EQ(QuietDesktop().messages().size(), 1u);
    EXPECT_EQ(QuietDesktop().messages()[0].Text, c.text);
    EXPECT_EQ(QuietDesktop().messages()[0].Caption, "");
    EXPECT_EQ(QuietDesktop().messages()[0].Typ, 0);
    EXPECT_FALSE(QuietDesktop().busy());
    // A refused conversion leaves no output file.
    EXPECT_FALSE(QFile::exists(Temp("in.mcc")));
  }
  // A count that is no integer is the caller's error.
  Write("in.txt", "File Scan Count\tmany\r\n");
  // A count that is not an integer throws EVemraError instead of beeping, yet busy is still
  // cleared afterwards.
  EXPECT_THROW(PrevodSUNnaMC2(Temp("in.txt"), QString(), true, nullptr), EVemraError);
  EXPECT_FALSE(QuietDesktop().busy());
}

TEST_F(ScannerExport, CountWithoutScansWritesTheHeadAlone) {
  Write("head.txt", "File Scan Count\t3\r\nnothing else\r\n");
  // A positive count with no scans still writes a head and a tail. Both stamps come from the
  // fixture's fixed clock, with hour, minute and second unpadded.
  EXPECT_EQ(ReadBytes(PrevodSUNnaMC2(Temp("head.txt"), QString(), true, nullptr)),
            "BEGIN_SCAN_DATA\r\n\tFORMAT=CC-Export V1.9\r\n\tFILE_CREATION_DATE=05-Mar-2024 7:4:9\r\n"
            "\tLAST_MODIFIED=05-Mar-2024 7:4:9\r\nEND_SCAN_DATA\r\n");
}

TEST_F(ScannerExport, NeverReplacesAFileItDidNotWrite) {
  const QString input = CopyFixture("sun_depth_cm.txt", "x.txt");
  const QByteArray foreign = "BEGIN_SCAN_DATA\r\n\tFORMAT=CC-Export V1.9\r\n\tBEGIN_SCAN  1\r\n\t\tPROGRAM=Other\r\n";
  Write("x.mcc", foreign);
  // An existing .mcc that does not look like this conversion's own is refused and left byte for
  // byte as it was.
  EXPECT_EQ(PrevodSUNnaMC2(input, QString(), true, nullptr), "");
  EXPECT_EQ(ReadBytes(Temp("x.mcc")), foreign);
  EXPECT_EQ(QuietDesktop().beeps(), 1);
  ASSERT_EQ(QuietDesktop().messages().size(), 1u);
  EXPECT_EQ(QuietDesktop().messages()[0].Text, "File already exists and was not made by this conversion " + Temp("x.mcc"));

  // An earlier conversion of the export is replaced by the new one.
  QFile::remove(Temp("x.mcc"));
  ASSERT_EQ(PrevodSUNnaMC2(input, QString(), true, nullptr), Temp("x.mcc"));
  const QByteArray first = ReadBytes(Temp("x.mcc"));
  // The new clock makes the second run's stamps differ. The changed bytes therefore prove the
  // earlier output was replaced.
  vemra_clock::SetSource([] { return QDateTime(QDate(2025, 12, 31), QTime(23, 59, 5)); });
  ASSERT_EQ(PrevodSUNnaMC2(input, QString(), true, nullptr), Temp("x.mcc"));
  const QByteArray second = ReadBytes(Temp("x.mcc"));
  EXPECT_NE(first, second);
  EXPECT_TRUE(second.contains("\tFILE_CREATION_DATE=31-Dec-2025 23:59:5\r\n"));

  // A name given by the caller is used as given, and a file of that name is replaced.
  Write("named.mcc", foreign);
  // A caller-given name overwrites even a foreign file without asking. The beep count stays at the
  // single earlier refusal.
  EXPECT_EQ(PrevodSUNnaMC2(input, Temp("named.mcc"), true, nullptr), Temp("named.mcc"));
  EXPECT_EQ(ReadBytes(Temp("named.mcc")), second);
  EXPECT_EQ(QuietDesktop().beeps(), 1);
}

TEST_F(ScannerExport, AScanThatCannotBeConvertedLeavesNoFile) {
  const QByteArray good = ReadBytes(Fixture("sun_depth_cm.txt"));
  // Each pair is a replacement that spoils one scan of an otherwise good export: a wrong type, a
  // missing table or field size, a bad number, or a short row.
  const std::pair<QByteArray, QByteArray> damages[] = {
      {"Depth Scan", "Spiral Scan"},                       // a type of none of the four
      {"BEGIN DOSE TABLE", "BEGIN DOSE"},                   // no dose table
      {"END DOSE TABLE\r\nEND SCAN", "END SCAN"},           // a table without its end
      {"Summary FieldSize X", "Summary Size X"},            // no field size
      {"1\t0\t0\t1.0\t80", "1\t0\t0\t1,0\t80"},            // a decimal comma
      {"1\t0\t0\t1.0\t80", "1\t0\t0\tnan\t80"},
      {"5\t0\t0\t1.5\t100", "5\t0\t0\t1.5\t1e999"},
      {"5\t0\t0\t1.5\t100", "5\t0\t0\t1.5"},               // four fields
      {"Summary Wedge Angle (degrees)\t0", "Summary Wedge Angle (degrees)\tflat"},
  };
  for (const auto& [from, to] : damages) {
    SCOPED_TRACE(to.toStdString());
    QByteArray text = good;
    // This check makes sure the damage really applies, so that no case passes on an unchanged
    // file.
    ASSERT_TRUE(text.contains(from));
    text.replace(from, to);
    EXPECT_EQ(PrevodSUNnaMC2(Write("bad.txt", text), QString(), true, nullptr), "");
    // Only the damaged input remains, so a failed scan leaves no partial output.
    EXPECT_EQ(FilesInTemp(), QStringList{"bad.txt"});
  }
  // Only rows above the surface: the cut has nothing to interpolate to.
  Write("above.txt",
        "File Scan Count\t1\r\nBEGIN SCAN\r\nSummary Scan Type\tDepth Scan\r\nSummary FieldSize X\t10\r\n"
        "Summary FieldSize Y\t10\r\nBEGIN DOSE TABLE\r\nh\r\nh\r\n1\t0\t0\t-2\t5\r\n2\t0\t0\t-1\t6\r\n"
        "END DOSE TABLE\r\nEND SCAN\r\n");
  // With the cut on, rows that lie only above the surface are refused, because there is nothing to
  // interpolate to.
  EXPECT_EQ(PrevodSUNnaMC2(Temp("above.txt"), QString(), true, nullptr), "");
  EXPECT_FALSE(QFile::exists(Temp("above.mcc")));
  // Without the cut the same scan converts.
  EXPECT_EQ(PrevodSUNnaMC2(Temp("above.txt"), QString(), false, nullptr), Temp("above.mcc"));
  // These refusals showed no message, unlike those for a missing file or a zero count.
  EXPECT_TRUE(QuietDesktop().messages().empty());
}

TEST_F(ScannerExport, TwoDecimalsAfterFiveSignificantDigits) {
  const std::pair<double, const char*> cases[] = {
      {15.0, "15.00"},     {0.2004, "0.20"},       {-0.001, "0.00"},       {12345.678, "12346.00"},
      {141.4213562, "141.42"}, {-70.710678, "-70.71"}, {99999.7, "100000.00"}, {0.0, "0.00"}};
  // Fixed2 rounds to five significant digits, then prints two decimals. So 12345.678 gives
  // 12346.00, 99999.7 gives 100000.00, 0.2004 gives 0.20, and -0.001 prints without a sign.
  for (const auto& [v, text] : cases) EXPECT_EQ(scanner_export::Fixed2(v), text) << v;
  // Fixed10 prints ten decimals with no significant-digit rounding.
  EXPECT_EQ(scanner_export::Fixed10(30.0), "30.0000000000");
  EXPECT_EQ(scanner_export::Fixed10(1.0 / 3.0), "0.3333333333");
}

}  // namespace
