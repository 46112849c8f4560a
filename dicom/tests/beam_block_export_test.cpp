// The block-cutter file of a beam: the whole file against bytes written out by hand, the block
// sections for each arrangement of blocks, the names it is given and where it goes, that it
// appears whole or not at all, and that numbers carry a point under a decimal-comma locale.
// CTest label: block-export peer
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "beam/tests/study_plan_linac.h"
#include "core/clock.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/persistent.h"
#include "core/station_info.h"
#include "dicom/block_export.h"
#include "dicom/dicom_nodes.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

namespace {

// Multiplying by this turns degrees into radians, so `30 * kDeg` on the beam is written back out
// as "30.0" in the file. That shows the export converts radians back to degrees with one decimal.
constexpr double kDeg = std::numbers::pi / 180;
// SetUp installs this fixed instant as the clock source, so the date and time stamps in the file
// can be predicted by the golden test.
const QDateTime kNow(QDate(2025, 3, 7), QTime(9, 8, 7));

// The set takes ownership of the returned block through AddBlok. In the cases below, `negative`
// true is what sends a block into the aperture shape rather than the shielding list.
std::unique_ptr<TBlok> Block(bool negative, ArrayOfRPoints outline) {
  auto b = std::make_unique<TBlok>();
  b->Negativ = negative;
  b->Hranice = std::move(outline);
  return b;
}

// Shielding (25, 40)..(-5, -10), a square aperture of 60 mm, a shielding triangle.
ArrayOfRPoints Shield() { return {{25, 40}, {25, -10}, {-5, -10}, {-5, 40}, {25, 40}}; }
// Outlines are closed, with the first point repeated at the end. The shape and polygon sections
// write all five points, while a shielding block drops the closing one (size - 1).
ArrayOfRPoints Aperture() { return {{-30, -30}, {-30, 30}, {30, 30}, {30, -30}, {-30, -30}}; }
// Four points, three written as a block. The y value 12.34 mm becomes -1.234 cm, printed as
// "-1.2".
ArrayOfRPoints Triangle() { return {{0, 0}, {10, 0}, {0, 12.34}, {0, 0}}; }

// Swaps the global settings and station objects for fresh ones around each test and restores them
// afterwards. Exports therefore never see another test's department, data directory or clock.
class BeamBlockExport : public ::testing::Test {
 protected:
  // Station info points at data_, so the communication settings file is looked up under
  // CommunicationSettingsPath(data_.path()). The target directory passed to the export is
  // separate.
  void SetUp() override {
    ASSERT_TRUE(data_.isValid() && target_.isValid());
    savedCommon_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    CommonData->setDepartment(QStringLiteral("Oddělení radioterapie"));
    savedInfo_ = std::move(VemrAInfo);
    VemrAInfo = std::make_unique<TVemrAInfo>();
    VemrAInfo->setVemraDir_p(data_.path());
    vemra_clock::SetSource([] { return kNow; });
    machine_ = default_linacs::Talvex();
    electronMachine_ = study_plan_test::MakeLinac();
  }
  // Restores in the reverse order of SetUp. An empty source returns the clock to its normal time.
  void TearDown() override {
    vemra_clock::SetSource({});
    VemrAInfo = std::move(savedInfo_);
    CommonData = std::move(savedCommon_);
  }

  // A free-standing photon beam of "Talvex" X06 with the three blocks of the golden file.
  std::unique_ptr<TBeam> PhotonBeam() {
    // Each value here is traced into the golden file in tenths. OK 920 gives "<ssd>92.0". Jaws
    // {50, 60, 40, 70} give jawX1 -5.0, jawX2 6.0, width 11.0, jawY1 -4.0, jawY2 7.0, length 11.0.
    // SBD 650 gives trayDistance 65.0. Zeslabeni 0.05 gives "0.050". Cislo 3 is both the beam
    // number and the file name's suffix.
    auto b = std::make_unique<TBeam>();
    b->SetOzarJmeno(QStringLiteral("Talvex"));
    b->setOzarKod_p(QStringLiteral("X06"));
    b->setOzrJed_p(machine_->GetSvazek(QStringLiteral("X06")));
    b->Cislo = 3;
    b->Nazev = QStringLiteral("AP pole");
    b->Tvar = _asymetricke;
    b->TechnikaOzareni = SAD;
    b->Kolimace = TKolimace{{50, 60, 40, 70}, 90 * kDeg};
    b->OK = 920;
    b->Uhel.PocG = 30 * kDeg;
    b->Uhel.PocStul = 10 * kDeg;
    auto set = std::make_unique<TBlocks>();
    set->Popis = QStringLiteral("Plexi 1");
    set->SBD = 650;
    set->Zeslabeni = 0.05;
    set->AddBlok(Block(false, Shield()));
    set->AddBlok(Block(true, Aperture()));
    set->AddBlok(Block(false, Triangle()));
    b->Blocks = std::move(set);
    return b;
  }

  // Empties the set first so that each case alone decides the blocks. The beam's Blocks must not
  // be null.
  void SetBlocks(TBeam& b, std::vector<std::unique_ptr<TBlok>> blocks) {
    b.Blocks->KolBloku_p().ClearItems();
    for (auto& k : blocks) b.Blocks->AddBlok(std::move(k));
  }

  // For "855115/1234", mid(0, 6) is "855115" and mid(7, 4) is "1234": the slash at index 6 is
  // skipped. The "JN" initials match the given and family names that Export passes.
  QString FileName(const QString& rc = QStringLiteral("855115/1234"), int number = 3) const {
    return "JN_" + rc.mid(0, 6) + "_" + rc.mid(7, 4) + "_" + LanguageText(133) + QString::number(number) + ".scm";
  }

  // Exports into the target directory and reads the file back as lines.
  QStringList Export(TBeam& b, const QString& rc = QStringLiteral("855115/1234")) {
    // Captures the error output written during the export, so a successful export must log nothing
    // at all.
    error_output::Capture log;
    EXPECT_TRUE(ExportBloku(b, QStringLiteral("Jan"), QStringLiteral("Novák"), rc, target_.path())) << log.all();
    EXPECT_EQ(log.count(), 0) << log.all();
    // The file is found by the same rc and beam number the export was given.
    QFile f(target_.path() + "/" + FileName(rc, b.Cislo));
    if (!f.open(QIODevice::ReadOnly)) {
      ADD_FAILURE() << "no file " << f.fileName().toStdString();
      return {};
    }
    // Lines end with CRLF and the file ends with "<endPlan>" without one, so the last list element
    // is "<endPlan>" itself. The end-of-file check in the arrangement test relies on this.
    return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
  }

  // The lines between the tray transmission and the end of the beam: the block sections.
  static QStringList BlockSections(const QStringList& lines) {
    // "<trayTransmission>0" is the last line before any block section, so the slice returned
    // starts right after it.
    const qsizetype a = lines.indexOf(QStringLiteral("<trayTransmission>0"));
    const qsizetype b = lines.indexOf(QStringLiteral("<endBeam>"));
    // A marker line instead of an empty list, so a file missing either line never equals an
    // expected empty section list.
    if (a < 0 || b < a) return {QStringLiteral("<malformed>")};
    return lines.mid(a + 1, b - a - 1);
  }

  // data_ holds the station data and settings; target_ receives the exported files.
  QTemporaryDir data_, target_;
  // machine_ supplies the photon unit X06; electronMachine_ supplies E09 for the electron cases.
  std::unique_ptr<TXOzarovac> machine_, electronMachine_;

 private:
  // The globals in place before SetUp, moved back by TearDown.
  std::unique_ptr<TCommonData> savedCommon_;
  std::unique_ptr<TVemrAInfo> savedInfo_;
};

TEST_F(BeamBlockExport, GoldenFileOfAnApertureAndTwoShieldingBlocks) {
  auto b = PhotonBeam();
  ASSERT_NE(b->OzrJed_p(), nullptr);
  error_output::Capture log;
  ASSERT_TRUE(ExportBloku(*b, QStringLiteral("Jan"), QStringLiteral("Novák"), QStringLiteral("855115/1234"),
                             target_.path()))
      << log.all();
  EXPECT_EQ(log.count(), 0) << log.all();

  const QString path = target_.path() + "/" + FileName();
  // The stamps use the system locale's short date and long time formats. The expected bytes follow
  // whatever locale the test runs under, as long as the export uses the same formats.
  const QByteArray date = QLocale::system().toString(kNow.date(), QLocale::ShortFormat).toLatin1();
  const QByteArray time = QLocale::system().toString(kNow.time(), QLocale::LongFormat).toLatin1();
  // "<fileName>" is followed by the length of the path in Latin-1 bytes, then the path itself.
  const QByteArray p = path.toLatin1();
  // Every text value is preceded by a line with its length: 9 for the nine-character patient name,
  // 21 for the institute. A department character outside Latin-1 is written as "?". Y is turned
  // over, so Shield's (25, 40) becomes X 2.5, Y -4.0.
  QByteArray expected =
      "<VEMRA_2000TaggedASCII>1.0\r\n"
      "<fileName>" + QByteArray::number(p.size()) + "\r\n" + p + "\r\n"
      "<DateStamp>" + date + "\r\n"
      "<TimeStamp>" + time + "\r\n"
      "<fileCreatedBy>15\r\nVEMRA 2000 ver.\r\n"
      "<fileVersionNumber>3\r\n2.3\r\n"
      "<beginSession>\r\n<number>1\r\n<date>" + date + "\r\n<time>" + time + "\r\n"
      "<beginApproval>\r\n<endApproval>\r\n<endSession>\r\n"
      "<beginPatient>\r\n<patientName>9\r\nJan Nov\xE1k\r\n"
      "<instituteName>21\r\nOdd?len\xED radioterapie\r\n"
      "<patientId>11\r\n855115/1234\r\n<patientInitials>2\r\nJN\r\n<patientSex>U\r\n<patientBirthDate>\r\n"
      "<beginStudy>\r\n<patientPosition>HFS\r\n<endStudy>\r\n"
      "<beginCase>\r\n<name>15\r\nExport of bloks\r\n<endCase>\r\n<endPatient>\r\n"
      "<beginPlan>\r\n<number>1\r\n<label>6\r\nExport\r\n<numBeams>1\r\n<doseMode>RELATIVE\r\n"
      "<beginPrescription>\r\n<number>-999\r\n<prescribedPercentage>100\r\n<fractionDose>100\r\n"
      "<numFractions>1\r\n<treatmentStartDate>\r\n<endPrescription>\r\n"
      "<beginNormalization>\r\n<normalizationMode>Unnormalized\r\n<endNormalization>\r\n"
      "<beginBeam>\r\n<number>3\r\n<name>7\r\nAP pole\r\n<treatmnetUnitName>10\r\nTalvex_X06\r\n"
      "<modality>PHOTONS\r\n<energy>06\r\n<technique>SAD\r\n"
      "<isocenterX>0\r\n<isocenterY>0\r\n<isocenterZ>0\r\n"
      "<couchAngle>10.0\r\n<sad>100.0\r\n<ssd>92.0\r\n<gantryAngle>30.0\r\n"
      "<totalMU>100\r\n<openMU>100\r\n<wedgeMU>0\r\n<inhomogeneity>OFF\r\n"
      "<beginPrimaryCollimator>\r\n<type>AA\r\n<width>11.0\r\n<jawX1>-5.0\r\n<jawX2>6.0\r\n"
      "<length>11.0\r\n<jawY1>-4.0\r\n<jawY2>7.0\r\n<endPrimaryCollimator>\r\n"
      "<collimatorAngle>90.0\r\n<trayName>14\r\nStandard plexi\r\n<trayDistance>65.0\r\n<trayTransmission>0\r\n"
      // The aperture: all five points, the closing one included.
      "<beginShape>\r\n<shapeBlockName>7\r\nPlexi 1\r\n<transmission>0.050\r\n<shapeType>POLYGON\r\n"
      "<numCorners>5\r\n"
      "<cornerPointX>-3.0\r\n<cornerPointY>3.0\r\n<cornerPointX>-3.0\r\n<cornerPointY>-3.0\r\n"
      "<cornerPointX>3.0\r\n<cornerPointY>-3.0\r\n<cornerPointX>3.0\r\n<cornerPointY>3.0\r\n"
      "<cornerPointX>-3.0\r\n<cornerPointY>3.0\r\n"
      "<endShape>\r\n"
      // The shielding blocks keep their indexes in the set: 0 and 2; y turned over.
      "<numBlocks>2\r\n"
      "<beginBlock>\r\n<number>0\r\n<blockName>7\r\nPlexi 1\r\n<transmission>0.050\r\n<numCorners>4\r\n"
      "<cornerPointX>2.5\r\n<cornerPointY>-4.0\r\n<cornerPointX>2.5\r\n<cornerPointY>1.0\r\n"
      "<cornerPointX>-0.5\r\n<cornerPointY>1.0\r\n<cornerPointX>-0.5\r\n<cornerPointY>-4.0\r\n"
      "<blockOffsetX>0\r\n<blockOffsetY>0\r\n<blockRotation>0\r\n<endBlock>\r\n"
      "<beginBlock>\r\n<number>2\r\n<blockName>7\r\nPlexi 1\r\n<transmission>0.050\r\n<numCorners>3\r\n"
      "<cornerPointX>0.0\r\n<cornerPointY>0.0\r\n<cornerPointX>1.0\r\n<cornerPointY>0.0\r\n"
      "<cornerPointX>0.0\r\n<cornerPointY>-1.2\r\n"
      "<blockOffsetX>0\r\n<blockOffsetY>0\r\n<blockRotation>0\r\n<endBlock>\r\n"
      "<beginPolygon>\r\n<numCorners>5\r\n"
      "<cornerPointX>-3.0\r\n<cornerPointY>3.0\r\n<cornerPointX>-3.0\r\n<cornerPointY>-3.0\r\n"
      "<cornerPointX>3.0\r\n<cornerPointY>-3.0\r\n<cornerPointX>3.0\r\n<cornerPointY>3.0\r\n"
      "<cornerPointX>-3.0\r\n<cornerPointY>3.0\r\n"
      "<endPolygon>\r\n<endBeam>\r\n<endPlan>";
  // Compared as std::string so that a mismatch prints both files in full.
  const QByteArray written = ReadWholeFile(path);
  EXPECT_EQ(written.toStdString(), expected.toStdString());
  // Only the finished file is in the directory: no temporary file stays behind.
  EXPECT_EQ(QDir(target_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{FileName()});
}

TEST_F(BeamBlockExport, BlockSectionsForEachArrangementOfBlocks) {
  // Turns millimetres into centimetres with one decimal and negates y. Adding 0.0 turns -0.0 into
  // +0.0, so a zero y prints "0.0" as the golden file does, not "-0.0".
  auto corners = [](const ArrayOfRPoints& c, size_t n) {
    QStringList l;
    for (size_t i = 0; i < n; ++i)
      l << "<cornerPointX>" + QString::number(c[i].X / 10, 'f', 1) << "<cornerPointY>" + QString::number(-c[i].Y / 10 + 0.0, 'f', 1);
    return l;
  };
  // Mirrors a shielding block: its index in the set, the set's name and transmission, and its
  // corners without the closing point.
  auto block = [&](int index, const ArrayOfRPoints& c) {
    return QStringList{"<beginBlock>", "<number>" + QString::number(index), "<blockName>7", "Plexi 1",
                       "<transmission>0.050", "<numCorners>" + QString::number(c.size() - 1)} +
           corners(c, c.size() - 1) + QStringList{"<blockOffsetX>0", "<blockOffsetY>0", "<blockRotation>0", "<endBlock>"};
  };
  // The aperture is written with all five corners, as the shape and again as the closing polygon.
  const QStringList shape = QStringList{"<beginShape>", "<shapeBlockName>7", "Plexi 1", "<transmission>0.050",
                                        "<shapeType>POLYGON", "<numCorners>5"} +
                            corners(Aperture(), 5) + QStringList{"<endShape>"};
  const QStringList polygon = QStringList{"<beginPolygon>", "<numCorners>5"} + corners(Aperture(), 5) +
                              QStringList{"<endPolygon>"};

  struct Case {
    const char* what;
    std::vector<std::pair<bool, ArrayOfRPoints>> blocks;
    QStringList sections;
  };
  // An empty first outline yields no sections at all, not even "<numBlocks>0", and the later
  // Shield is dropped too. An empty outline in the middle cuts off everything after it.
  const std::vector<Case> cases = {
      {"no blocks", {}, {}},
      {"the first block has no outline", {{false, {}}, {false, Shield()}}, {}},
      {"a single shielding block", {{false, Shield()}}, QStringList{"<numBlocks>1"} + block(0, Shield())},
      {"a single aperture alone", {{true, Aperture()}}, shape + polygon},
      {"blocks after one without outline are left out",
       {{false, Shield()}, {false, {}}, {false, Triangle()}},
       QStringList{"<numBlocks>1"} + block(0, Shield())},
      // The last aperture is the shape; an earlier one is written as a block.
      {"two apertures", {{true, Triangle()}, {true, Aperture()}},
       shape + QStringList{"<numBlocks>1"} + block(0, Triangle()) + polygon},
  };
  // A fresh beam for each case, so the blocks of one case never carry over into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = PhotonBeam();
    std::vector<std::unique_ptr<TBlok>> blocks;
    for (const auto& [negative, outline] : c.blocks) blocks.push_back(Block(negative, outline));
    SetBlocks(*b, std::move(blocks));
    const QStringList lines = Export(*b);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(BlockSections(lines), c.sections);
    // Whatever the blocks, the file still closes with the beam and plan end lines.
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{"<endBeam>", "<endPlan>"}));
  }
}

// Checks the beam lines that depend on the unit's modality, the technique and the jaw shape.
TEST_F(BeamBlockExport, BeamLinesFollowModalityTechniqueAndJawShape) {
  const QStringList asymmetric = {"<type>AA",  "<width>11.0",  "<jawX1>-5.0", "<jawX2>6.0",
                                  "<length>11.0", "<jawY1>-4.0", "<jawY2>7.0"};
  struct Case {
    const char* what;
    bool electrons;
    TTechnikaOzareni technique;
    TTvar shape;
    QStringList expected;  // lines that must appear in this order, each directly after the previous
  };
  // Arc and tube-applicator beams are both written as SAD. A shape value that is neither symmetric
  // nor asymmetric leaves the collimator section empty.
  const std::vector<Case> cases = {
      {"photon SSD", false, SSD, _asymetricke, {"<modality>PHOTONS", "<energy>06", "<technique>SSD"}},
      {"arc", false, KYV, _asymetricke, {"<technique>SAD"}},
      {"tube applicator", false, Tubus, _asymetricke, {"<technique>SAD"}},
      {"electrons", true, SAD, _asymetricke,
       {"<modality>ELECTRONS", "<energy>09", "<technique>SAD"}},
      {"electron tray", true, SAD, _asymetricke, {"<trayName>10", "Applicator", "<trayDistance>65.0"}},
      {"photon tray", false, SAD, _asymetricke, {"<trayName>14", "Standard plexi", "<trayDistance>65.0"}},
      {"symmetric jaws", false, SAD, _symetricke,
       {"<beginPrimaryCollimator>", "<type>SS", "<width>11.0", "<length>11.0", "<endPrimaryCollimator>"}},
      {"asymmetric jaws", false, SAD, _asymetricke,
       QStringList{"<beginPrimaryCollimator>"} + asymmetric + QStringList{"<endPrimaryCollimator>"}},
      {"another shape value", false, SAD, TTvar(2), {"<beginPrimaryCollimator>", "<endPrimaryCollimator>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = PhotonBeam();
    if (c.electrons) {
      b->SetOzarJmeno(QStringLiteral("Linac A"));
      b->setOzarKod_p(QStringLiteral("E09"));
      b->setOzrJed_p(electronMachine_->GetSvazek(QStringLiteral("E09")));
      ASSERT_NE(b->OzrJed_p(), nullptr);
    }
    b->TechnikaOzareni = c.technique;
    b->Tvar = c.shape;
    const QStringList lines = Export(*b);
    // Finds the first occurrence of the leading line and requires the rest to follow it directly.
    // Each leading line chosen occurs once in the file.
    const qsizetype at = lines.indexOf(c.expected.front());
    ASSERT_GE(at, 0) << c.expected.front().toStdString();
    EXPECT_EQ(lines.mid(at, c.expected.size()), c.expected);
  }
}

TEST_F(BeamBlockExport, FileNameAndDirectory) {
  // The birth number's slash is the seventh character: the name takes 1-6 and 8-11.
  auto b = PhotonBeam();
  // With "123456/1234" the name parts are "123456" and "1234".
  Export(*b, QStringLiteral("123456/1234"));
  EXPECT_TRUE(QFile::exists(target_.path() + "/JN_123456_1234_" + LanguageText(133) + "3.scm"));

  // An empty directory argument: the block-cutter directory of the settings.
  QTemporaryDir cutter;
  // Saved where station info points (data_), so the export can read the block-cutter directory
  // from it.
  TKomunikacniStruktura settings;
  settings.setVyrezavacka_p(cutter.path());
  ASSERT_TRUE(settings.Save(CommunicationSettingsPath(data_.path())));
  error_output::Capture log;
  // An empty directory argument makes the export use the settings' directory.
  ASSERT_TRUE(ExportBloku(*b, QStringLiteral("Jan"), QStringLiteral("Novák"), QStringLiteral("855115/1234"),
                             QString()))
      << log.all();
  EXPECT_TRUE(QFile::exists(cutter.path() + "/" + FileName()));
  // Nothing also lands in the directory used by the other tests.
  EXPECT_FALSE(QFile::exists(target_.path() + "/" + FileName()));
}

TEST_F(BeamBlockExport, NamePartsNeverLeaveTheDirectory) {
  QTemporaryDir outer;
  const QString inner = outer.path() + "/a/b";
  ASSERT_TRUE(QDir().mkpath(inner));
  auto b = PhotonBeam();
  error_output::Capture log;
  // Traced: the initials of "/J" and "\P" become "__". "../../x".mid(0, 6) becomes ".._.._" and
  // mid(7, 4) is empty. That gives "___.._.._" + "_" + "_": separators turn into '_' and the file
  // stays in inner.
  ASSERT_TRUE(ExportBloku(*b, QStringLiteral("/J"), QStringLiteral("\\P"), QStringLiteral("../../x"), inner))
      << log.all();
  const QStringList inside = QDir(inner).entryList(QDir::Files);
  ASSERT_EQ(inside.size(), 1);
  EXPECT_EQ(inside[0], "___.._.._" "_" "_" + LanguageText(133) + "3.scm");
  // Neither parent directory receives a file.
  EXPECT_TRUE(QDir(outer.path()).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(QDir(outer.path() + "/a").entryList(QDir::Files).isEmpty());
}

// Each early failure writes exactly one line that starts with the unit and method prefix, and
// leaves no file, hidden or not.
TEST_F(BeamBlockExport, FailuresWriteOneLineAndLeaveNoFile) {
  const std::string prefix = "Unit: TBeam, method: ExportBloku; Error: ";
  struct Case {
    const char* what;
    std::function<void(TBeam&)> spoil;
    QString given;
  };
  const std::vector<Case> cases = {
      {"no unit", [](TBeam& b) { b.setOzrJed_p(nullptr); }, QStringLiteral("Jan")},
      {"no block set", [](TBeam& b) { b.Blocks.reset(); }, QStringLiteral("Jan")},
      {"empty given name", [](TBeam&) {}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = PhotonBeam();
    c.spoil(*b);
    error_output::Capture log;
    EXPECT_FALSE(ExportBloku(*b, c.given, QStringLiteral("Novák"), QStringLiteral("855115/1234"), target_.path()));
    ASSERT_EQ(log.count(), 1) << log.all();
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(log.line(0).rfind(prefix, 0), 0u) << log.line(0);
    EXPECT_TRUE(QDir(target_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
}

// Without readable communication settings the export fails with text 157, even when a target
// directory is given.
TEST_F(BeamBlockExport, WithoutCommunicationSettingsText157) {
  const std::string line = "Unit: TBeam, method: ExportBloku; Error: " + LanguageText(157).toStdString();
  auto b = PhotonBeam();
  {
    // No station information: no data directory to read the settings from.
    VemrAInfo.reset();
    // With no station info, this is the only line written.
    error_output::Capture log;
    EXPECT_FALSE(ExportBloku(*b, QStringLiteral("Jan"), QStringLiteral("Novák"), QStringLiteral("1"), target_.path()));
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.line(0), line);
  }
  {
    // A damaged settings file: the reader's own line, then the export's.
    VemrAInfo = std::make_unique<TVemrAInfo>();
    VemrAInfo->setVemraDir_p(data_.path());
    QFile f(CommunicationSettingsPath(data_.path()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x01\x00", 2);
    f.close();
    // The settings reader may log lines of its own first, so only the last line is compared.
    error_output::Capture log;
    EXPECT_FALSE(ExportBloku(*b, QStringLiteral("Jan"), QStringLiteral("Novák"), QStringLiteral("1"), target_.path()));
    ASSERT_GE(log.count(), 1);
    EXPECT_EQ(log.line(log.count() - 1), line);
  }
  // Neither failure leaves a file behind.
  EXPECT_TRUE(QDir(target_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(BeamBlockExport, LateFailureKeepsTheEarlierFileByteIdentical) {
  const QString path = target_.path() + "/" + FileName();
  const QByteArray earlier = "an earlier description\r\n<endPlan>";
  // An existing file under the same name, which a failed export must not touch.
  WriteFileAtomically(path, earlier);
  // The unit is missing only when the beam lines are reached, half way through the file.
  auto b = PhotonBeam();
  b->setOzrJed_p(nullptr);
  error_output::Capture log;
  EXPECT_FALSE(ExportBloku(*b, QStringLiteral("Jan"), QStringLiteral("Novák"), QStringLiteral("855115/1234"),
                              target_.path()));
  // The failure comes after writing has begun, yet the earlier file keeps its bytes and no
  // temporary file stays next to it.
  EXPECT_EQ(log.count(), 1);
  EXPECT_EQ(ReadWholeFile(path), earlier);
  EXPECT_EQ(QDir(target_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{FileName()});

  // A directory standing at the file's name: nothing can be put there, and nothing is left.
  QTemporaryDir other;
  // A directory holding the file's name blocks the final placement; the check is that no partial
  // or temporary file is left.
  ASSERT_TRUE(QDir(other.path()).mkdir(FileName()));
  auto c = PhotonBeam();
  EXPECT_FALSE(ExportBloku(*c, QStringLiteral("Jan"), QStringLiteral("Novák"), QStringLiteral("855115/1234"),
                              other.path()));
  EXPECT_TRUE(QDir(other.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Builds cs_CZ.UTF-8 into a temporary directory and makes the C library find it there.
class CzechNumericLocale {
 public:
  // Records LOCPATH, the C numeric locale and Qt's default before Enter changes them, so the
  // destructor can put all three back even after a failed Enter. The name returned by setlocale is
  // copied, because the next setlocale call may overwrite its buffer.
  CzechNumericLocale() {
    const char* old = std::getenv("LOCPATH");
    hadLocpath_ = old != nullptr;
    if (old) oldLocpath_ = old;
    savedNumeric_ = std::setlocale(LC_NUMERIC, nullptr);
    savedDefault_ = QLocale();
  }
  ~CzechNumericLocale() {
    std::setlocale(LC_NUMERIC, savedNumeric_.c_str());
    QLocale::setDefault(savedDefault_);
    if (hadLocpath_) setenv("LOCPATH", oldLocpath_.c_str(), 1);
    else unsetenv("LOCPATH");
  }
  // False with the reason when the locale cannot be made or switched to.
  bool Enter(const QString& dir, std::string& why) {
    // localedef compiles cs_CZ into dir. Success is judged by the LC_NUMERIC file appearing, with
    // a wait of up to 120 s, rather than by the exit code.
    QProcess p;
    p.start(QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("cs_CZ"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
             dir + QStringLiteral("/cs_CZ.UTF-8")});
    if (!p.waitForFinished(120000) || !QFileInfo::exists(dir + "/cs_CZ.UTF-8/LC_NUMERIC")) {
      why = "localedef failed: " + p.readAllStandardError().toStdString();
      return false;
    }
    // LOCPATH makes the C library look for the locale in dir, so no system-wide install is needed.
    setenv("LOCPATH", dir.toLocal8Bit().constData(), 1);
    if (!std::setlocale(LC_NUMERIC, "cs_CZ.UTF-8")) {
      why = "setlocale refused cs_CZ.UTF-8";
      return false;
    }
    // Qt's default locale is switched as well, so both C and Qt number formatting would use a
    // comma.
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
    return true;
  }
  std::string savedNumeric() const { return savedNumeric_; }

 private:
  bool hadLocpath_ = false;
  std::string oldLocpath_, savedNumeric_;
  QLocale savedDefault_;
};

TEST_F(BeamBlockExport, NumbersCarryAPointUnderADecimalCommaLocale) {
  QTemporaryDir locales;
  ASSERT_TRUE(locales.isValid());
  CzechNumericLocale czech;
  std::string why;
  ASSERT_TRUE(czech.Enter(locales.path(), why)) << why;
  // These asserts prove the comma is really in force; otherwise the checks below would show
  // nothing.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));

  auto b = PhotonBeam();
  // 923.4 mm gives 92.34 cm, which is written as "92.3".
  b->OK = 923.4;
  const QStringList lines = Export(*b);
  const QRegularExpression numeric(QStringLiteral("^<(couchAngle|sad|ssd|gantryAngle|width|jawX1|jawX2|length|"
                                                  "jawY1|jawY2|collimatorAngle|trayDistance|transmission|"
                                                  "cornerPointX|cornerPointY)>-?[0-9]+\\.[0-9]+$"));
  int checked = 0;
  for (const QString& l : lines) {
    EXPECT_FALSE(l.contains(u',')) << l.toStdString();
    if (numeric.match(l).hasMatch()) ++checked;
  }
  // 12 beam and jaw values, 3 transmissions (shape and two blocks), and corners 5 + 4 + 3 + 5 =
  // 17, giving 49 lines.
  EXPECT_EQ(checked, 12 + 3 + 2 * 17);  // beam and jaw values, three transmissions, 17 corner pairs
  EXPECT_TRUE(lines.contains(QStringLiteral("<ssd>92.3")));
  // The process's locales are as they were set, untouched by the export.
  EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
  EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
}

}  // namespace
