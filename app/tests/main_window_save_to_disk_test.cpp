// Send with "Save to disk": the plan built anew, numbered and captioned as typed, given a new UID
// and written as a bare RT Plan data set into the patient's folder under the working directory.
// CTest label: send-and-save peer
#include "app/input_rules.h"
#include "app/tests/send_save_support.h"
#include "beam/beam.h"
#include "core/error_output.h"
#include "machines/machine_collection.h"
#include "machines/treatment_machine.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProgressBar>

namespace {

using namespace send_save;

// What pydicom reads from a bare data set: the SOP Instance UID, then per beam its number, its
// description (the caption, for destination code 12)
// and Beam Dose as written.
const char* kReadPlan = R"(
import sys, pydicom
ds = pydicom.dcmread(sys.argv[1])  # a DICOM file: no force needed
print(ds.SOPInstanceUID)
doses = {int(r.ReferencedBeamNumber): r.get("BeamDose") for r in ds.FractionGroupSequence[0].ReferencedBeamSequence}
for b in ds.BeamSequence:
    d = doses.get(int(b.BeamNumber))
    print("%s|%s|%s" % (b.BeamNumber, b.get("BeamDescription", ""), "" if d is None else d.original_string))
)";

struct ReadPlan {
  std::string uid;
  std::vector<std::string> beams;  // "number|name|dose"
};

ReadPlan ReadWithPydicom(const QString& file) {
  int status = 0;
  const std::string out = Python(kReadPlan, {file.toStdString()}, status);
  EXPECT_EQ(status, 0) << out;
  ReadPlan r;
  std::istringstream in(out);
  std::getline(in, r.uid);
  for (std::string line; std::getline(in, line);) r.beams.push_back(line);
  return r;
}

QByteArray FileBytes(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every regular file under the folder, recursively (the log and configuration files aside).
QStringList DataFiles(const QString& folder) {
  QStringList out;
  for (const auto& e : fs::recursive_directory_iterator(folder.toStdString())) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name.rfind("RTP_", 0) == 0) out << QString::fromStdString(e.path().string());
  }
  return out;
}

using MainWindowSaveToDisk = SendSaveFixture;

TEST_F(MainWindowSaveToDisk, PlanIsSavedAsBareDataSetInThePatientsFolder) {
  TQuolvaneForm& w = StartWithPhantom();
  w.CheckBox1->setChecked(true);
  w.Edit5->setText(u"123456/1234"_qs);
  w.Timer2->setInterval(50);
  ASSERT_EQ(w.ListBox1->currentRow(), 0);  // the default destination: Latin-1, no meta information

  QStringList saved;
  for (int press = 0; press < 2; ++press) {
    w.BitBtn1Click();
    ASSERT_NE(w.OzarPlan, nullptr);
    const QString file = QDir::current().filePath(u"1234561234/RTP_"_qs + w.OzarPlan->SOPI_UID_p() + u".dcm"_qs);
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    saved << file;
    // The status line names the whole path of the file written.
    EXPECT_EQ(Status(w), LanguageText(3120).arg(file));
    EXPECT_TRUE(w.BitBtn1->isEnabled());
    EXPECT_FALSE(desktop_.busy());
    EXPECT_EQ(w.ProgressBar1->value(), 0);
    EXPECT_EQ(w.ProgressBar1->maximum(), 100);
  }
  // Each press gives the plan a new UID: two files.
  EXPECT_NE(saved[0], saved[1]);
  EXPECT_EQ(DataFiles(QDir::currentPath()).size(), 2);
  // The status empties when the timer fires.
  EXPECT_TRUE(PumpUntil([&] { return Status(w).isEmpty(); }));

  // A DICOM file: 128 zero bytes, "DICM", the meta group (its length, version 00 01, the SOP class
  // and instance of the plan, the transfer syntax sent), then the data set as sent, whose first
  // element is (0008,0005) "ISO_IR 100".
  const QByteArray bytes = FileBytes(saved[1]);
  ASSERT_GT(bytes.size(), 144);
  EXPECT_EQ(bytes.left(128), QByteArray(128, '\0'));
  EXPECT_EQ(bytes.mid(128, 4), QByteArray("DICM"));
  const QByteArray meta = bytes.mid(132, 12 + int(uint8_t(bytes[140]) | uint8_t(bytes[141]) << 8));
  EXPECT_TRUE(meta.contains(QByteArray("\x02\x00\x01\x00OB\x00\x00\x02\x00\x00\x00\x00\x01", 14)));
  EXPECT_TRUE(meta.contains(QByteArray("\x02\x00\x02\x00UI\x1E\x00" "1.2.840.10008.5.1.4.1.1.481.5\0", 38)));
  EXPECT_TRUE(meta.contains(QByteArray("\x02\x00\x10\x00UI\x12\x00" "1.2.840.10008.1.2\0", 26)));
  EXPECT_TRUE(meta.contains(w.OzarPlan->SOPI_UID_p().toLatin1()));
  const std::vector<uint8_t> inner = DataSetOfPart10File(saved[1].toStdString());
  ASSERT_GE(inner.size(), 18u);
  EXPECT_EQ(std::string(inner.begin(), inner.begin() + 18), std::string("\x08\x00\x05\x00\x0A\x00\x00\x00ISO_IR 100", 18));

  if (HaveTool("dcmdump")) {
    for (const QString& f : saved) {
      int status = 0;
      const std::string dump = RunTool("dcmdump +f " + Quote(f.toStdString()), status);
      EXPECT_EQ(status, 0) << dump;
      EXPECT_NE(dump.find("RTPlanStorage"), std::string::npos) << dump;
    }
  }
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  TempFolder dir("send-save-disk");
  const rtplan_checks::Result checks =
      rtplan_checks::Run({{saved[0].toStdString(), 12}, {saved[1].toStdString(), 12}}, AllowList(dir));
  EXPECT_TRUE(checks.Clean()) << checks.Report();
  const ReadPlan read = ReadWithPydicom(saved[1]);
  EXPECT_EQ(read.uid, w.OzarPlan->SOPI_UID_p().toStdString());
  ASSERT_EQ(read.beams.size(), 1u);
  EXPECT_EQ(read.beams[0], w.Edit17->text().toStdString() + "|" + w.Edit18->text().toStdString() + "|0.000");
}

TEST_F(MainWindowSaveToDisk, PatientIdWithoutDigitsSavesIntoTheWorkingDirectory) {
  TQuolvaneForm& w = StartWithPhantom();
  w.CheckBox1->setChecked(true);
  w.Edit5->setText(u"abc/-"_qs);
  w.BitBtn1Click();
  ASSERT_NE(w.OzarPlan, nullptr);
  EXPECT_TRUE(QFile::exists(QDir::current().filePath(u"RTP_"_qs + w.OzarPlan->SOPI_UID_p() + u".dcm"_qs)));
  EXPECT_EQ(DataFiles(QDir::currentPath()).size(), 1);
}

// The typed field ID and caption against the numbers the builder proposes. The caption is every
// beam's name in the plan, in plain spelling: a caption the plan cannot write as shown is refused
// with the reason, and nothing is saved.
TEST_F(MainWindowSaveToDisk, FieldNumbersAndCaptionFollowWhatWasTyped) {
  struct Case {
    const char* name;
    bool fourGantryAngles;
    QString fieldId;
    std::vector<int32_t> numbers;  // none: refused, nothing saved
    QString caption = u"Star shot"_qs;
    QString written{};  // the Beam Name pydicom reads, when it is not the caption itself
    QString refusal{};  // the box of a refused caption
  };
  const Case cases[] = {
      {"four beams from 5", true, u"5"_qs, {5, 6, 7, 8}},
      {"one beam, builder proposed another number", false, u"5"_qs, {5}},
      {"field ID with blanks around it", true, u" 12 "_qs, {12, 13, 14, 15}},
      {"not a whole number", false, u"5a"_qs, {}},
      {"not a whole number, four beams", true, u"x"_qs, {}},
      {"the last beam's number would overflow", true, u"2147483646"_qs, {}},
      {"the largest number on one beam", false, u"2147483647"_qs, {2147483647}},
      {"a caption of German letters", true, u"5"_qs, {5, 6, 7, 8}, u"Strahlenfeld Größe 10"_qs,
       u"Strahlenfeld Grosse 10"_qs},
      {"a Greek caption", true, u"5"_qs, {}, u"Πεδίο 10"_qs, {},
       LanguageText(3145).arg(CharacterDescription(0x3A0))},
      {"a caption of two values", true, u"5"_qs, {}, u"Star\\shot"_qs, {},
       LanguageText(3139).arg(CharacterDescription(u'\\'))},
      {"a caption longer than a beam name", false, u"5"_qs, {}, QString(63, u'S') + u'ß', {},
       LanguageText(3175).arg(65).arg(64)},
  };
  TQuolvaneForm& w = StartWithPhantom();
  w.CheckBox1->setChecked(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& f : DataFiles(QDir::currentPath())) QFile::remove(f);
    w.CheckBox2->setChecked(c.fourGantryAngles);
    w.Edit17->setText(c.fieldId);
    w.Edit18->setText(c.caption);
    desktop_.Reset();
    w.BitBtn1Click();
    EXPECT_TRUE(w.BitBtn1->isEnabled());
    EXPECT_FALSE(desktop_.busy());
    const QStringList files = DataFiles(QDir::currentPath());
    if (!c.refusal.isEmpty()) {
      EXPECT_TRUE(files.isEmpty());
      ASSERT_EQ(desktop_.messages().size(), 1u);
      EXPECT_EQ(desktop_.messages()[0].Text, c.refusal);
      EXPECT_TRUE(ShowsRefused(w.Edit18));
      EXPECT_EQ(w.Edit18->text(), c.caption);
      continue;
    }
    EXPECT_FALSE(ShowsRefused(w.Edit18));
    if (c.numbers.empty()) {
      EXPECT_TRUE(files.isEmpty());
      EXPECT_NE(Status(w), LanguageText(1589));
      EXPECT_FALSE(Status(w).isEmpty());
      EXPECT_EQ(w.Edit17->text(), c.fieldId.trimmed());  // what the user typed stays
      continue;
    }
    ASSERT_EQ(files.size(), 1);
    ASSERT_EQ(w.OzarPlan->PocetPoli(), int32_t(c.numbers.size()));
    EXPECT_EQ(w.Edit17->text(), c.fieldId.trimmed());
    EXPECT_EQ(w.Edit18->text(), c.caption);
    for (int32_t k = 0; k < w.OzarPlan->PocetPoli(); ++k) {
      EXPECT_EQ(w.OzarPlan->Pole(k)->Cislo_p(), c.numbers[size_t(k)]);
      EXPECT_EQ(w.OzarPlan->Pole(k)->Nazev_p(), c.caption);
    }
    if (c.fourGantryAngles && rtplan_checks::Available()) {
      const ReadPlan read = ReadWithPydicom(files[0]);
      ASSERT_EQ(read.beams.size(), c.numbers.size());
      const std::string written = (c.written.isEmpty() ? c.caption : c.written).toStdString();
      for (size_t k = 0; k < c.numbers.size(); ++k) {
        EXPECT_EQ(read.beams[k], std::to_string(c.numbers[k]) + "|" + written + "|0.000");
      }
    }
  }
}

// A plan the limits check lets pass but the writer refuses (every beam of weight 0, so none to
// export; MU typed as "0.0" no longer make one, they give the designed 100).
class ZeroWeightForm : public TQuolvaneForm {
 public:
  using TQuolvaneForm::TQuolvaneForm;

 protected:
  bool VytvorExportniPlan() override {
    const bool built = TQuolvaneForm::VytvorExportniPlan();
    for (int32_t k = 0; built && OzarPlan && k < OzarPlan->PocetPoli(); ++k) OzarPlan->Pole(k)->setVahovyFaktor_p(0);
    return built;
  }
};

// A writer that refuses the plan: no file, not an empty one, and the writer's reason in a box and
// the log (its line still reaches the error output).
TEST_F(MainWindowSaveToDisk, FailedEncodingWritesNoFile) {
  TQuolvaneForm& w = StartWithPhantom<ZeroWeightForm>();
  w.CheckBox1->setChecked(true);
  error_output::Capture errors;
  w.BitBtn1Click();
  ASSERT_NE(w.OzarPlan, nullptr) << "the plan is built; only its encoding fails";
  EXPECT_EQ(errors.count(), 1) << errors.all();
  const QString reason = LanguageText(3161).arg(QString::fromStdString(errors.line(0)));
  const auto messages = desktop_.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, reason);
  EXPECT_EQ(Status(w), reason);
  EXPECT_EQ(LogLines().filter(u"BitBtn1Click"_qs), QStringList{ErrorLogLine(u"BitBtn1Click"_qs, reason)});
  EXPECT_TRUE(DataFiles(QDir::currentPath()).isEmpty());
  EXPECT_FALSE(QDir(QDir::current().filePath(u"1234567890"_qs)).exists() &&
               !QDir(QDir::current().filePath(u"1234567890"_qs)).isEmpty(QDir::Files));
  EXPECT_TRUE(w.BitBtn1->isEnabled());
}

// "Save the patient as default" acts once: the default patient is stored, the tick cleared.
TEST_F(MainWindowSaveToDisk, PatientAsDefaultIsStoredOnce) {
  TQuolvaneForm& w = StartWithPhantom();
  w.CheckBox1->setChecked(true);
  w.CheckBox8->setChecked(true);
  w.Edit6->setText(u" Jana "_qs);
  w.Edit7->setText(u"Nováková"_qs);
  w.Edit5->setText(u"987/65"_qs);
  w.BitBtn1Click();
  EXPECT_FALSE(w.CheckBox8->isChecked());
  EXPECT_EQ(w.DefaultPac(), u"Jana#Nováková#987/65"_qs);
  TEventLog log;
  TQuolvaneConfiguration read(log, kTestLocalIP);
  ASSERT_TRUE(read.ReadConfigFile());
  EXPECT_EQ(read.DefaultPac, u"Jana#Nováková#987/65"_qs);
  EXPECT_EQ(DataFiles(QDir::currentPath()).size(), 1);
}

}  // namespace

namespace {

using namespace send_save;

// The multi-field plan on Send: Yes sends the collected fields as they are, under a new UID; No
// (or a box closed without a choice) builds and sends the export plan; fields that share a
// number are refused before anything is encoded.
TEST_F(MainWindowSaveToDisk, MultiFieldPlanIsSentOnYesAndTheExportPlanOnNo) {
  TQuolvaneForm& w = StartWithPhantom();
  w.CheckBox1->setChecked(true);
  // Send without a multi-field plan asks nothing.
  w.BitBtn1Click();
  EXPECT_TRUE(desktop_.messages().empty());
  ASSERT_EQ(DataFiles(QDir::currentPath()).size(), 1);
  QFile::remove(DataFiles(QDir::currentPath())[0]);

  const auto add = [&](const QString& number, const QString& caption) {
    w.Edit17->setText(number);
    w.Edit18->setText(caption);
    w.BitBtn3Click();
  };
  add(u"7"_qs, u"First"_qs);
  add(u"9"_qs, u"Second"_qs);
  ASSERT_NE(w.OzarPlan_Multi, nullptr);
  ASSERT_EQ(w.OzarPlan_Multi->PocetPoli(), 2);
  w.Edit17->setText(u"30"_qs);
  w.Edit18->setText(u"Export"_qs);

  struct Case {
    const char* name;
    int32_t answer;
    bool multi;  // the multi-field plan is the one saved
  };
  const Case cases[] = {
      {"yes", kAnswerYes, true},
      {"no", kAnswerNo, false},
      {"closed without a choice", kAnswerCancel, false},
      {"yes again: another new UID", kAnswerYes, true},
  };
  QStringList multiUids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& f : DataFiles(QDir::currentPath())) QFile::remove(f);
    desktop_.Reset();
    desktop_.ScriptAnswers({c.answer});
    const QString uidBefore = w.OzarPlan_Multi->SOPI_UID_p();
    w.BitBtn1Click();
    const auto messages = desktop_.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, LanguageText(3132));
    EXPECT_EQ(LanguageTextIn(Eng, 3132), u"Send the selected multiple fields?"_qs);
    EXPECT_TRUE(messages[0].Caption.isEmpty());
    EXPECT_EQ(messages[0].Typ, 1);  // Yes and No
    EXPECT_EQ(desktop_.impossibleAnswers(), 0);
    const QStringList files = DataFiles(QDir::currentPath());
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(Status(w), LanguageText(3120).arg(files[0]));
    const TOzarovaciPlan& sent = c.multi ? *w.OzarPlan_Multi : *w.OzarPlan;
    EXPECT_TRUE(files[0].endsWith(u"RTP_"_qs + sent.SOPI_UID_p() + u".dcm"_qs)) << files[0].toStdString();
    if (c.multi) {
      EXPECT_NE(w.OzarPlan_Multi->SOPI_UID_p(), uidBefore);
      EXPECT_NE(w.OzarPlan_Multi->SOPI_UID_p(), w.OzarPlan->SOPI_UID_p());
      multiUids << w.OzarPlan_Multi->SOPI_UID_p();
      // The collected fields keep the numbers and captions they were added with.
      EXPECT_EQ(w.OzarPlan_Multi->Pole(0)->Cislo_p(), 7);
      EXPECT_EQ(w.OzarPlan_Multi->Pole(0)->Nazev_p(), u"First"_qs);
      EXPECT_EQ(w.OzarPlan_Multi->Pole(1)->Cislo_p(), 9);
      EXPECT_EQ(w.OzarPlan_Multi->Pole(1)->Nazev_p(), u"Second"_qs);
      EXPECT_EQ(w.Edit17->text(), u"30"_qs);  // the export page is left alone
    } else {
      EXPECT_EQ(w.OzarPlan_Multi->SOPI_UID_p(), uidBefore);
      ASSERT_EQ(w.OzarPlan->PocetPoli(), 1);
      EXPECT_EQ(w.OzarPlan->Pole(0)->Cislo_p(), 30);
      EXPECT_EQ(w.OzarPlan->Pole(0)->Nazev_p(), u"Export"_qs);
    }
    if (c.multi && rtplan_checks::Available()) {
      const ReadPlan read = ReadWithPydicom(files[0]);
      EXPECT_EQ(read.uid, w.OzarPlan_Multi->SOPI_UID_p().toStdString());
      EXPECT_EQ(read.beams, (std::vector<std::string>{"7|First|0.000", "9|Second|0.000"}));
    }
  }
  ASSERT_EQ(multiUids.size(), 2);
  EXPECT_NE(multiUids[0], multiUids[1]);

  // After every field is deleted the plan is empty: Send asks nothing.
  for (int row = 0; row < w.ListBox4->count(); ++row) w.ListBox4->item(row)->setSelected(true);
  w.SpeedButton9Click();
  ASSERT_EQ(w.OzarPlan_Multi->PocetPoli(), 0);
  desktop_.Reset();
  w.BitBtn1Click();
  EXPECT_TRUE(desktop_.messages().empty());
}

TEST_F(MainWindowSaveToDisk, MultiFieldPlanWithTwoFieldsOfOneNumberIsRefused) {
  TQuolvaneForm& w = StartWithPhantom();
  w.CheckBox1->setChecked(true);
  w.Edit17->setText(u"11"_qs);
  w.Edit18->setText(u"Ellipse"_qs);
  w.BitBtn3Click();
  w.Edit17->setText(u"12"_qs);
  w.BitBtn3Click();
  w.Edit17->setText(u"11"_qs);
  w.Edit18->setText(u"Ellipse again"_qs);
  w.BitBtn3Click();
  ASSERT_NE(w.OzarPlan_Multi, nullptr);
  ASSERT_EQ(w.OzarPlan_Multi->PocetPoli(), 3);

  desktop_.ScriptAnswers({kAnswerYes});
  error_output::Capture errors;
  w.BitBtn1Click();
  EXPECT_EQ(Status(w), LanguageText(3101).arg(11));
  EXPECT_TRUE(DataFiles(QDir::currentPath()).isEmpty());
  EXPECT_EQ(errors.count(), 0) << "refused before the writer is called: " << errors.all();
  EXPECT_TRUE(w.BitBtn1->isEnabled());
  EXPECT_FALSE(desktop_.busy());
  EXPECT_EQ(w.ProgressBar1->value(), 0);
  EXPECT_EQ(w.ProgressBar1->maximum(), 100);
  // The plan keeps its fields as they were added; the user can mend and send again.
  EXPECT_EQ(w.OzarPlan_Multi->PocetPoli(), 3);

  // The same refusal on the network road: nothing is connected, so no peer is needed.
  w.CheckBox1->setChecked(false);
  desktop_.ScriptAnswers({kAnswerYes});
  w.BitBtn1Click();
  EXPECT_EQ(Status(w), LanguageText(3101).arg(11));
  EXPECT_TRUE(w.BitBtn1->isEnabled());
}

}  // namespace
