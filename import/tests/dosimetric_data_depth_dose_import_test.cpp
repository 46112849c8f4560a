// The depth-dose import of the dosimetric data set.
// CTest label: depth-doses
#include "import/tests/import_test_support.h"
#include "machines/tests/machines_test_globals.h"

#include <QRandomGenerator>

#include <cmath>

using namespace import_test;

namespace {

// The owner given to data sets that import MP3 files, so the name check passes and the failure
// under test is the one reported.
constexpr char kMP3Owner[] = "LINAC_ROOM_2_NORTH_01";

class DosimetricDataDepthDoseImport : public ImportTest {
 protected:
  // Imports `file` into `d`; checks the result against `ok` and the count of error lines.
  bool Import(TDozimetrickaData& d, TTypExperDat kind, const QString& file, QString& msg, int* lines = nullptr) {
    // Created inside Import, so the count and the saved lines hold only what this one
    // NactiKrivkyHD call wrote.
    error_output::Capture cap;
    const bool ok = d.NactiKrivkyHD(kind, file, msg);
    if (lines) *lines = cap.count();
    lastLines_.clear();
    // Copied out because the capture ends with this call, while the tests compare the lines
    // afterwards.
    for (int i = 0; i < cap.count(); ++i) lastLines_.push_back(cap.line(i));
    return ok;
  }
  // The fixture with some of its text replaced.
  QString Mutated(const char* fixture, std::initializer_list<std::pair<const char*, const char*>> edits) {
    QByteArray text = ReadBytes(Fixture(fixture));
    for (const auto& [from, to] : edits) {
      EXPECT_TRUE(text.contains(from)) << from;
      text.replace(from, to);
    }
    // The counter keeps names distinct: a case table builds all its mutated files before the loop
    // runs, so a shared name would leave only the last one.
    return Write(QStringLiteral("mutated%1_").arg(++mutations_) + QLatin1String(fixture), text);
  }
  // Field size and wedge code of each curve, in collection order, so that one comparison checks
  // both which curves were kept and their order.
  static std::vector<std::pair<double, QString>> Sizes(const TKolekceKrvHD& c) {
    std::vector<std::pair<double, QString>> out;
    for (int i = 0; i < c.Count(); ++i) out.emplace_back(c.ItemAs<THD>(i)->VelikostPole, c.ItemAs<THD>(i)->KodKlinu);
    return out;
  }
  // A data set that already holds one curve, to see that a failed import keeps it.
  static std::unique_ptr<TDozimetrickaData> FilledDataSet(double energy = 6.0, const QString& owner = "Linac1") {
    auto d = DataSet(energy, X, owner);
    auto hd = std::make_unique<THD>();
    hd->VelikostPole = 77;
    hd->KrivkaHD = {{0, 0.5}, {10, 1}};
    d->KolHD.Add_CurveHD(std::move(hd));
    d->KolHD.SSD = 950;
    return d;
  }

  std::vector<std::string> lastLines_;
  int mutations_ = 0;
};

// The 20x20 mm curve is dropped with a warning line, and the import still succeeds and clears
// `msg`. Each curve is divided by its maximum, so the point at 15 mm is 1.0.
TEST_F(DosimetricDataDepthDoseImport, MC2FileGivesNormalisedCurvesAndDropsSmallFields) {
  auto d = DataSet();
  QString msg = "old";
  int lines = 0;
  ASSERT_TRUE(Import(*d, PTW_MC2, Fixture("mc2_depth_doses.mcc"), msg, &lines)) << msg.toStdString();
  EXPECT_EQ(msg, "");
  EXPECT_EQ(Sizes(d->KolHD), (std::vector<std::pair<double, QString>>{
                                 {100, "None"}, {200, "W45"}, {40, "None"}, {30, "None"}}));
  EXPECT_EQ(d->KolHD.SSD, 1000);
  ASSERT_EQ(lines, 1);
  EXPECT_EQ(lastLines_[0], "Class: TDozimetrickaData, function: NactiKrivyHD; Warrning: DDC 20x20mm is omitted");
  const TFunkceR& c = d->KolHD.ItemAs<THD>(0)->KrivkaHD;
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c[0], (THFunkceR{0, 0.4}));
  EXPECT_EQ(c[3], (THFunkceR{15, 1.0}));
  EXPECT_EQ(c[9], (THFunkceR{200, 0.4}));
  EXPECT_EQ(d->Zmenena_p(), DateTimeToOle(QDateTime(QDate(2024, 3, 5), QTime(7, 4, 9))));
}

// The fixture holds five curves. X below 12 MeV drops only 20 mm: 11.9 still counts as low, while
// 12 drops 40, 30 and 20. Co60 and Cs137 drop 30 and 20, and electrons and X_FFF drop none. There
// is one warning per dropped size, in file order.
TEST_F(DosimetricDataDepthDoseImport, SizeFilterByRadiationAndEnergy) {
  const struct {
    TZareni radiation;
    double energy;
    const char* energyTag;
    std::vector<int> omitted;
  } cases[] = {{X, 6, "6.00", {20}},          {X, 11.9, "11.90", {20}}, {X, 15, "15.00", {40, 30, 20}},
               {X, 12, "12.00", {40, 30, 20}}, {Co60, 1.25, "1.25", {30, 20}}, {Cs137, 0.66, "0.66", {30, 20}},
               {elektrony, 6, "6.00", {}},     {X_FFF, 6, "6.00", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.energyTag);
    auto d = DataSet(c.energy, c.radiation);
    // The file's ENERGY tag is set to the data set's energy, so the energy check passes and only
    // the size filter acts.
    const QByteArray tag = QByteArray("ENERGY=") + c.energyTag;
    QString msg;
    int lines = 0;
    ASSERT_TRUE(Import(*d, PTW_MC2, Mutated("mc2_depth_doses.mcc", {{"ENERGY=6.00", tag.constData()}}), msg, &lines))
        << msg.toStdString();
    ASSERT_EQ(lines, int(c.omitted.size()));
    for (size_t i = 0; i < c.omitted.size(); ++i) {
      EXPECT_EQ(lastLines_[i], QStringLiteral("Class: TDozimetrickaData, function: NactiKrivyHD; Warrning: DDC %1x%1mm is omitted")
                                   .arg(c.omitted[i])
                                   .toStdString());
    }
    EXPECT_EQ(d->KolHD.Count(), 5 - int(c.omitted.size()));
  }
}

// Each check names the scan, the tag line as read and the value that failed. The SSD of later
// scans must equal the first scan's SSD: the swapped file reports 1000 <> 900. SCAN_CURVETYPE
// counts case, and ENERGY is refused with a comma. Without its trailing blank, without its number
// or without END_SCAN_DATA, the file structure fails before any checks.
TEST_F(DosimetricDataDepthDoseImport, FailedChecksNameTheScanTheTagAndItsValue) {
  const struct {
    QString file;
    double energy;
    std::string message;
  } cases[] = {
      {Fixture("mc2_gantry90.mcc"), 6, "PTW MC^2 data error \t\t(Error: Scan 3; GANTRY=90.0) - 90.0 > 0"},
      {Mutated("mc2_circular.mcc", {{"ENERGY=6.00", "ENERGY=6.1"}}), 6,
       "PTW MC^2 data error \t\t(Error: Scan 1; ENERGY=6.1) - 6.1 differs too much from 6.0"},
      {Fixture("mc2_nine_points.mcc"), 6,
       "PTW MC^2 data error \t\t(Error: Scan 1 - Depth dose data, too less points (<10))"},
      {Fixture("mc2_ssd_mixed.mcc"), 6, "PTW MC^2 data error \t\t(Error: Scan 2; SSD=900.00) - 900 <> 1000"},
      {Mutated("mc2_ssd_mixed.mcc", {{"SSD=1000.00", "SSD=T"}, {"SSD=900.00", "SSD=1000.00"}, {"SSD=T", "SSD=900.00"}}), 6,
       "PTW MC^2 data error \t\t(Error: Scan 2; SSD=1000.00) - 1000 <> 900"},
      {Mutated("mc2_circular.mcc", {{"SSD=1000.00", "SSD=950.00"}}), 6,
       "PTW MC^2 data error \t\t(Error: Scan 1; SSD=950.00) - 950 <> 1000"},
      {Mutated("mc2_circular.mcc", {{"SCAN_CURVETYPE=PDD", "SCAN_CURVETYPE=pdd"}}), 6,
       "PTW MC^2 data error \t\t(Error: Scan 1; SCAN_CURVETYPE=pdd) - pdd <> PDD"},
      {Mutated("mc2_circular.mcc", {{"LINAC=Linac1", "LINAC=Linac2"}}), 6,
       "PTW MC^2 data error \t\t(Error: Scan 1; LINAC=Linac2) - Linac2 <> Linac1"},
      {Mutated("mc2_circular.mcc", {{"COLL_ANGLE=0.00", "COLL_ANGLE=0.5"}}), 6,
       "PTW MC^2 data error \t\t(Error: Scan 1; COLL_ANGLE=0.5) - 0.5 > 0"},
      {Mutated("mc2_circular.mcc", {{"WEDGE=", "BLOCK=1\r\n\t\tWEDGE="}}), 6,
       "PTW MC^2 data error \t\t(Error: Scan 1; BLOCK=1) - 1 > 0"},
      {Mutated("mc2_circular.mcc", {{"ENERGY=6.00", "ENERGY=6,0"}}), 6,
       "PTW MC^2 data error \t\t(Error: Scan 1; ENERGY=6,0) - '6,0' is not a valid floating point value"},
      {Mutated("mc2_circular.mcc", {{"BEGIN_SCAN_DATA", "BEGIN_SCAN_DATA "}}), 6,
       "Data file error: Missing BEGIN_SCAN_DATA"},
      {Mutated("mc2_circular.mcc", {{"BEGIN_SCAN  1", "BEGIN_SCAN"}}), 6,
       "PTW MC^2 data error- can not get number of scan"},
      {Mutated("mc2_circular.mcc", {{"END_SCAN_DATA", ""}}), 6, "PTW MC^2 data error- probably too short data file"},
  };
  // On every failure the message goes both to `msg` and, after the class and function prefix, to a
  // single error line. The curves already in the data set stay, even when earlier scans in the
  // file were read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto d = FilledDataSet(c.energy);
    const QByteArray before = StreamOf(d->KolHD);
    QString msg;
    int lines = 0;
    EXPECT_FALSE(Import(*d, PTW_MC2, c.file, msg, &lines));
    EXPECT_EQ(msg.toStdString(), c.message);
    ASSERT_EQ(lines, 1);
    EXPECT_EQ(lastLines_[0], "Class: TDozimetrickaData, function: NactiKrivyHD; Error: " + c.message);
    EXPECT_EQ(StreamOf(d->KolHD), before);  // also the curves read before the bad scan are not kept
    EXPECT_EQ(d->Zmenena_p(), DateTimeToOle(QDateTime(QDate(2024, 3, 5), QTime(7, 4, 9))));
  }
}

// An energy within 0.05 of 6.0 passes, and so does a LINAC name in another case. A successful
// import replaces the filled curve and its SSD 950, so only the file's sizes and SSD remain.
TEST_F(DosimetricDataDepthDoseImport, ChecksThatPass) {
  const struct {
    QString file;
    std::vector<std::pair<double, QString>> sizes;
    int ssd;
  } cases[] = {
      // GANTRY -90 and BLOCK 0 pass (only values above 0 are refused); no BLOCK passes.
      {Fixture("mc2_depth_doses.mcc"), {{100, "None"}, {200, "W45"}, {40, "None"}, {30, "None"}}, 1000},
      {Mutated("mc2_circular.mcc", {{"ENERGY=6.00", "ENERGY=6.05"}}), {{89, "None"}}, 1000},  // CIRCULAR 100 mm
      {Mutated("mc2_circular.mcc", {{"ENERGY=6.00", "ENERGY=5.95"}}), {{89, "None"}}, 1000},
      {Fixture("mc2_same_size.mcc"), {{100, "None"}}, 900},  // SSDr - Href is accepted too
      {Mutated("mc2_circular.mcc", {{"LINAC=Linac1", "LINAC=LINAC1"}}), {{89, "None"}}, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    auto d = FilledDataSet();
    QString msg;
    ASSERT_TRUE(Import(*d, PTW_MC2, c.file, msg)) << msg.toStdString();
    EXPECT_EQ(Sizes(d->KolHD), c.sizes);
    EXPECT_EQ(d->KolHD.SSD, c.ssd);
  }
  // Of two curves of one size and wedge the later one stays: its maximum lies at 20 mm.
  auto d = DataSet();
  QString msg;
  ASSERT_TRUE(Import(*d, PTW_MC2, Fixture("mc2_same_size.mcc"), msg));
  ASSERT_EQ(d->KolHD.Count(), 1);
  EXPECT_EQ(d->KolHD.ItemAs<THD>(0)->Get_Dmax(), 20);
}

// The MP3 fixture gives plain, wedged (w2) and applicator (Apl10) curves. The second curve is
// normalised to its maximum, so the point at 5 mm is 0.75.
TEST_F(DosimetricDataDepthDoseImport, MP3ExportWithPaddedNamesWedgesAndApplicators) {
  auto d = DataSet(6, X, kMP3Owner);
  QString msg;
  ASSERT_TRUE(Import(*d, PTW, Fixture("mp3_cax.txt"), msg)) << msg.toStdString();
  EXPECT_EQ(Sizes(d->KolHD), (std::vector<std::pair<double, QString>>{{100, "None"}, {133, "w2"}, {100, "Apl10"}}));
  const TFunkceR& c = d->KolHD.ItemAs<THD>(1)->KrivkaHD;
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c[1], (THFunkceR{5, 0.75}));
  EXPECT_DOUBLE_EQ(c[9].x, 200);

  // A name shorter than 21 characters keeps its blanks: it matches only a name with them.
  auto plain = DataSet(6, X, "Linac1");
  EXPECT_FALSE(Import(*plain, PTW, Fixture("mp3_padded.txt"), msg));
  EXPECT_EQ(msg, "Treatment unit name error - Linac1                <> Linac1");
  // Upper case against the file's "Linac1" still matches, so case is ignored, but the blanks must
  // be there.
  auto padded = DataSet(6, X, "LINAC1               ");
  ASSERT_TRUE(Import(*padded, PTW, Fixture("mp3_padded.txt"), msg)) << msg.toStdString();  // ends without END_GROUP
  EXPECT_EQ(padded->KolHD.Count(), 1);
}

// Each case makes a single edit to the MP3 fixture. The first curve's SSD must equal the data
// set's reference SSD, and later curves must match the first curve's SSD. The gantry must be zero,
// and the text after the last point must be a whole number.
TEST_F(DosimetricDataDepthDoseImport, MP3Failures) {
  const QByteArray name = kMP3Owner;
  const struct {
    std::pair<const char*, const char*> edit;
    std::string message;
  } cases[] = {
      {{"BEGIN_EXPORT", "BEGIN EXPORT"}, "Error in reading MP3 data - BEGIN_EXPORT <> BEGIN EXPORT"},
      {{"01 CAX 1 1000 0.0 0 100 100 6.0", "01 PRX 1 1000 0.0 0 100 100 6.0"}, "Type curve error - CAX <> PRX"},
      {{"01 CAX 1 1000 0.0 0 100 100 6.0", "01 CAX 1 1000 0.0 0 100 100 6.1"},
       "MP3 data error. Energy mismatch, 6.1 differs too much from 6.0"},
      {{"01 CAX 1 1000 0.0 0 100 100 6.0", "01 CAX 1 950 0.0 0 100 100 6.0"}, "MP3 data error. OK = 950 <> SSDr = 1000"},
      {{"01 CAX 1 1000 0.0 2 200 100 6.0", "01 CAX 1 900 0.0 2 200 100 6.0"}, "SSD error. OK = 900 <> SSD = 1000"},
      {{"0.0\r\n0 0 0", "90.0\r\n0 0 0"}, "Gantry angle has to be zero."},
      {{"2000 400\r\nEND_CURVE\r\nEND_GROUP", "2000 4x0\r\nEND_CURVE\r\nEND_GROUP"},
       "MP3 data error - the end of the point list is not a whole number: 4x0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto d = FilledDataSet(6, kMP3Owner);
    const QByteArray before = StreamOf(d->KolHD);
    QString msg;
    int lines = 0;
    EXPECT_FALSE(Import(*d, PTW, Mutated("mp3_cax.txt", {c.edit}), msg, &lines));
    EXPECT_EQ(msg.toStdString(), c.message);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(StreamOf(d->KolHD), before);
  }
}

// The same checks run for VEMRA_Data. A read error is wrapped in parentheses after "Not loaded or
// no data inside". A file with only a header yields no blocks. The ID must be DDC, and the SSD of
// later blocks must equal the first block's. A curve with no points, or with no value above zero
// to divide by, fails the import.
TEST_F(DosimetricDataDepthDoseImport, VemraDataFile) {
  auto d = DataSet();
  QString msg;
  ASSERT_TRUE(Import(*d, VEMRA, Fixture("vemra_depth_doses.txt"), msg)) << msg.toStdString();
  EXPECT_EQ(Sizes(d->KolHD), (std::vector<std::pair<double, QString>>{{100, "None"}, {200, "None"}}));
  EXPECT_EQ(d->KolHD.ItemAs<THD>(0)->KrivkaHD[2], (THFunkceR{15, 1.0}));

  const struct {
    QString file;
    std::string message;
  } cases[] = {
      {Fixture("vemra_unit_code3.txt"), "VEMRA data error - Not loaded or no data inside (Vemra_Data error (3))"},
      {Write("header.txt", "VEMRA_Data\n"), "VEMRA data error - Not loaded or no data inside"},
      {Fixture("vemra_profiles.txt"), "VEMRA data error. Energy mismatch, 9.0 <> 6.0"},
      {Write("id.txt", "VEMRA_Data\nLinac1 X 6\nXPRF 100 100\n1000\n1\n0 1\nEOG\n"), "VEMRA data error. DDC <> XPRF"},
      {Write("name.txt", "VEMRA_Data\nLinac2 X 6\nDDC 100 100\n1000\n1\n0 1\nEOG\n"), "VEMRA data error Linac2 <> Linac1"},
      {Write("ssdr.txt", "VEMRA_Data\nLinac1 X 6\nDDC 100 100\n950\n1\n0 1\nEOG\n"), "VEMRA data error. SSDr, 950 <> 1000"},
      {Write("ssd.txt", "VEMRA_Data\nLinac1 X 6\nDDC 100 100\n900\n1\n0 1\nEOG\nLinac1 X 6\nDDC 50 50\n1000\n1\n0 1\nEOG\n"),
       "VEMRA data error. SSD, 1000 <> 900"},
      {Write("points.txt", "VEMRA_Data\nLinac1 X 6\nDDC 100 100\n1000\n1\nEOG\n"), "Depth dose curve 100x100mm None holds no points"},
      {Write("zero.txt", "VEMRA_Data\nLinac1 X 6\nDDC 100 100\n1000\n1\n0 0\n10 0\nEOG\n"),
       "Depth dose curve 100x100mm None has no positive value to normalise to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto d = FilledDataSet();
    const QByteArray before = StreamOf(d->KolHD);
    int lines = 0;
    EXPECT_FALSE(Import(*d, VEMRA, c.file, msg, &lines));
    EXPECT_EQ(msg.toStdString(), c.message);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(StreamOf(d->KolHD), before);
  }
  // The file's single-precision energy equals a data set energy that double precision cannot hold.
  auto e62 = DataSet(6.2);
  ASSERT_TRUE(Import(*e62, VEMRA, Write("e62.txt", "VEMRA_Data\nLinac1 X 6.2\nDDC 100 100\n1000\n1\n0 1\nEOG\n"), msg))
      << msg.toStdString();
}

class DosimetricDataDepthDoseImportScanner : public DataDirectoryFixture {
 protected:
  // A fixed clock and a reset of the desktop messages before and after each test, so messages are
  // counted per test only.
  void SetUp() override {
    DataDirectoryFixture::SetUp();
    vemra_clock::SetSource([] { return QDateTime(QDate(2024, 3, 5), QTime(7, 4, 9)); });
    QuietDesktop().Reset();
  }
  void TearDown() override {
    vemra_clock::SetSource({});
    QuietDesktop().Reset();
    DataDirectoryFixture::TearDown();
  }
  // Always x.txt in the data directory, so every conversion writes the same x.mcc beside it.
  QString Export(const QByteArray& bytes) const {
    QFile f(dir_.path() + "/x.txt");
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  }
  // A depth scan of 10 rows in millimetres.
  static QByteArray DepthExport(int size) {
    QByteArray t = "File Scan Count\t1\r\nBEGIN SCAN\r\nSummary Scan Type\tDepth Scan\r\nDelivery System\tLinac1\r\n"
                   "Summary Energy (MV/MeV)\t6\r\nSource to Surface Distance\t1000\r\n";
    t += "Summary FieldSize X\t" + QByteArray::number(size) + "\r\nSummary FieldSize Y\t" + QByteArray::number(size) + "\r\n";
    t += "BEGIN DOSE TABLE\r\nh\r\nh\r\n";
    for (int k = 0; k < 10; ++k) t += "1\t0\t0\t" + QByteArray::number(10 * k) + "\t" + QByteArray::number(50 + k) + "\r\n";
    return t + "END DOSE TABLE\r\nEND SCAN\r\n";
  }
};

// Converting a scanner export leaves x.mcc beside it, and a later import overwrites that file. An
// x.mcc whose PROGRAM is another program is left byte for byte. The import then fails with one
// error line and one desktop message, and the curves stay as they were.
TEST_F(DosimetricDataDepthDoseImportScanner, ExportIsConvertedBesideItselfAndImported) {
  auto d = DataSet();
  QString msg;
  ASSERT_TRUE(d->NactiKrivkyHD(SUN, Export(DepthExport(100)), msg)) << msg.toStdString();
  ASSERT_EQ(d->KolHD.Count(), 1);
  EXPECT_EQ(d->KolHD.ItemAs<THD>(0)->VelikostPole, 100);
  EXPECT_EQ(d->KolHD.ItemAs<THD>(0)->KrivkaHD.back(), (THFunkceR{90, 1.0}));
  EXPECT_TRUE(QFile::exists(dir_.path() + "/x.mcc"));

  // A second import replaces the earlier conversion.
  ASSERT_TRUE(d->NactiKrivkyHD(SUN, Export(DepthExport(200)), msg)) << msg.toStdString();
  EXPECT_EQ(d->KolHD.ItemAs<THD>(0)->VelikostPole, 200);

  // A foreign x.mcc beside the export stays as it is, and the import fails with a message.
  const QByteArray foreign = "BEGIN_SCAN_DATA\r\n\tBEGIN_SCAN  1\r\n\t\tPROGRAM=Another program\r\n";
  {
    QFile f(dir_.path() + "/x.mcc");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(foreign);
  }
  const QByteArray before = StreamOf(d->KolHD);
  error_output::Capture cap;
  EXPECT_FALSE(d->NactiKrivkyHD(SUN, Export(DepthExport(100)), msg));
  EXPECT_EQ(msg, "The scanner export " + dir_.path() + "/x.txt could not be converted");
  EXPECT_EQ(cap.count(), 1);
  EXPECT_EQ(ReadBytes(dir_.path() + "/x.mcc"), foreign);
  EXPECT_EQ(StreamOf(d->KolHD), before);
  EXPECT_EQ(QuietDesktop().messages().size(), 1u);
}

// When the machine collection cannot be read, no conversion is written. Two error lines appear:
// the collection's own line and the import's.
TEST_F(DosimetricDataDepthDoseImportScanner, UnreadableMachineCollectionFailsTheImport) {
  WriteFile("not a machine collection");
  auto d = DataSet();
  QString msg;
  error_output::Capture cap;
  EXPECT_FALSE(d->NactiKrivkyHD(SUN, Export(DepthExport(100)), msg));
  EXPECT_TRUE(msg.startsWith("The machine collection cannot be read")) << msg.toStdString();
  EXPECT_FALSE(QFile::exists(dir_.path() + "/x.mcc"));
  EXPECT_EQ(cap.count(), 2);  // the collection's own line and the import's
}

// Seed 55 makes the random bytes the same on every run. The other inputs come from the fixtures:
// one is cut short, one loses END_DATA, one claims 2147483647 points but gives only three pairs,
// and one has a negative count. Others hold a nan point, an infinite field size or a 10 MB line.
TEST_F(DosimetricDataDepthDoseImport, BadInputNeverCrashesAndChangesNothing) {
  QByteArray random(4096, '\0');
  QRandomGenerator gen(55);
  for (char& c : random) c = char(gen.bounded(256));
  QByteArray longLine = "BEGIN_SCAN_DATA\r\n" + QByteArray(10 * 1024 * 1024, 'A') + "\r\n";
  const QByteArray mc2 = ReadBytes(Fixture("mc2_circular.mcc"));
  const QByteArray mp3 = ReadBytes(Fixture("mp3_cax.txt"));
  const QByteArray vemra = ReadBytes(Fixture("vemra_depth_doses.txt"));
  QByteArray noEnd = mc2;
  noEnd.replace("\t\tEND_DATA\r\n", "");
  QByteArray hugeCount = mp3;
  hugeCount.replace("6.0 0 0 10", "6.0 0 0 2147483647");
  hugeCount.truncate(hugeCount.indexOf("150 1000"));
  QByteArray negative = mp3;
  negative.replace("6.0 0 0 10", "6.0 0 0 -3");
  QByteArray nan = mc2;
  nan.replace("\t\t\t5.00\t\t75.0", "\t\t\t5.00\t\tnan");
  QByteArray inf = mc2;
  inf.replace("FIELD_INPLANE=100.00", "FIELD_INPLANE=1e999");

  const struct {
    const char* what;
    TTypExperDat kind;
    QByteArray bytes;
  } cases[] = {
      {"empty MC2", PTW_MC2, ""},
      {"empty MP3", PTW, ""},
      {"empty VEMRA_Data", VEMRA, ""},
      {"random MC2", PTW_MC2, random},
      {"random MP3", PTW, random},
      {"random VEMRA_Data", VEMRA, random},
      {"cut inside a scan", PTW_MC2, mc2.left(mc2.indexOf("FIELD_TYPE"))},
      {"cut inside a data block", PTW_MC2, mc2.left(mc2.indexOf("\t\t\t50.00"))},
      {"cut inside an MP3 point list", PTW, mp3.left(mp3.indexOf("500 850"))},
      {"cut inside a VEMRA_Data block", VEMRA, vemra.left(vemra.indexOf("5.0 86.5"))},
      {"BEGIN_DATA without END_DATA", PTW_MC2, noEnd},
      {"MP3 count 2147483647 with three pairs", PTW, hugeCount},
      {"MP3 negative count", PTW, negative},
      {"10 MB line MC2", PTW_MC2, longLine},
      {"10 MB line MP3", PTW, "BEGIN_EXPORT\r\na\r\nb\r\nc\r\n" + QByteArray(10 * 1024 * 1024, '1') + "\r\n"},
      {"nan as a value", PTW_MC2, nan},
      {"1e999 as a field size", PTW_MC2, inf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // PTW cases get the MP3 owner, so the name check does not decide the result.
    auto d = FilledDataSet(6, c.kind == PTW ? kMP3Owner : "Linac1");
    const QByteArray before = StreamOf(d->KolHD);
    QString msg;
    int lines = 0;
    // Every case must fail with a message and one error line and leave the curves unchanged. The
    // same file name is rewritten for each case.
    EXPECT_FALSE(Import(*d, c.kind, Write("bad", c.bytes), msg, &lines));
    EXPECT_FALSE(msg.isEmpty());
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(StreamOf(d->KolHD), before);
  }

  // A 70 MB file is refused unread; a missing one is reported.
  QFile big(Temp("big.mcc"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(70LL * 1024 * 1024));
  big.close();
  for (TTypExperDat kind : {PTW_MC2, PTW, VEMRA}) {
    auto d = FilledDataSet();
    const QByteArray before = StreamOf(d->KolHD);
    QString msg;
    int lines = 0;
    EXPECT_FALSE(Import(*d, kind, Temp("big.mcc"), msg, &lines));
    EXPECT_NE(msg.indexOf("too large"), -1) << msg.toStdString();
    EXPECT_EQ(lines, 1);
    EXPECT_FALSE(Import(*d, kind, Temp("missing.mcc"), msg, &lines));
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(StreamOf(d->KolHD), before);
  }
}

// Saving, loading and saving again must give the same bytes. The loaded set keeps the four
// imported curves and SSD 1000.
TEST_F(DosimetricDataDepthDoseImport, ImportedDataSetGoesThroughItsStreamUnchanged) {
  auto d = DataSet();
  QString msg;
  ASSERT_TRUE(d->NactiKrivkyHD(PTW_MC2, Fixture("mc2_depth_doses.mcc"), msg));
  const QByteArray bytes = record_test::SaveBytes(*d);
  auto loaded = record_test::LoadBytes<TDozimetrickaData>(bytes);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(record_test::SaveBytes(*loaded), bytes);
  EXPECT_EQ(loaded->KolHD.Count(), 4);
  EXPECT_EQ(loaded->KolHD.SSD, 1000);
}

}  // namespace
