// What the user types or pastes into the DICOM services' editor, the department and the patient
// edits: either kept whole (the configuration written and read back gives it again; the saved
// plan gives pydicom exactly one value of it, and dciodvfy finds nothing the plain plan lacks) or
// refused with the reason on the screen, the edit light pink and nothing changed. What is still
// being edited when the window closes, and a port outside 1 to 65535 in the file.
// CTest label: send-and-save peer
#include "app/input_rules.h"
#include "app/tests/send_save_support.h"
#include "geometry/text_routines.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>

#include <array>
#include <sstream>

namespace {

using namespace send_save;

// The sentence that refuses a character in a field.
QString Refused(char32_t c) { return LanguageText(3139).arg(CharacterDescription(c)); }
// The sentence that refuses a character the plan could only write as "?".
QString Unspelled(char32_t c) { return LanguageText(3145).arg(CharacterDescription(c)); }

enum class How { Typed, Pasted };

void EnterOver(QLineEdit* edit, const QString& text, How how) {
  if (how == How::Typed) {
    TypeOver(edit, text);
  } else {
    PasteOver(edit, text);
  }
}

// A name or the department as the plan carries them: transliterated to plain ASCII.
QString Written(const QString& text) { return TransliterateToAscii(text.trimmed(), true); }

struct Service {
  QString name, aet, address;
  int32_t port;
  bool operator==(const Service&) const = default;
};

std::vector<Service> Services(const TDICOMServices& list) {
  std::vector<Service> out;
  for (const auto& s : list) out.push_back({s->ServiceName, s->AET, s->Add, s->Port});
  return out;
}

void PrintTo(const Service& s, std::ostream* os) {
  *os << s.name.toStdString() << "," << s.aet.toStdString() << "," << s.port << "," << s.address.toStdString();
}

void SelectDestination(TQuolvaneForm& w, int row) {
  w.AdvStringGrid1->setCurrentCell(row, 1);
  w.AdvStringGrid1Click();
}

// Every saved plan under the working directory.
QStringList SavedPlans() {
  QStringList out;
  for (const auto& e : fs::recursive_directory_iterator(QDir::currentPath().toStdString())) {
    if (e.is_regular_file() && e.path().filename().string().rfind("RTP_", 0) == 0) {
      out << QString::fromStdString(e.path().string());
    }
  }
  out.sort();
  return out;
}

class ServicesPatientInput : public SendSaveFixture {
 protected:
  // The configuration as the window wrote it to its file.
  TQuolvaneConfiguration& ReadBack() {
    readLog_ = std::make_unique<TEventLog>();
    read_ = std::make_unique<TQuolvaneConfiguration>(*readLog_, kTestLocalIP);
    EXPECT_TRUE(read_->ReadConfigFile());
    return *read_;
  }
  // The texts of the message boxes shown, one a line.
  std::string MessageTexts() const {
    QStringList out;
    for (const auto& m : desktop_.messages()) out << m.Text;
    return out.join(u'\n').toStdString();
  }
  static std::string Lines(const QStringList& texts) { return texts.join(u'\n').toStdString(); }

 private:
  std::unique_ptr<TEventLog> readLog_;
  std::unique_ptr<TQuolvaneConfiguration> read_;
};

// Each field of the service being edited, typed and pasted: Add and Change refuse what the file
// cannot carry or what names no service, with the reason on the edit that holds it; what Change
// keeps, the file gives back.
TEST_F(ServicesPatientInput, ServiceFieldsAreKeptWholeOrRefusedWithTheReason) {
  struct Case {
    QLineEdit* TQuolvaneForm::*edit;
    QString text;
    How how;
    QString reason;  // empty: kept
  };
  const Case cases[] = {
      {&TQuolvaneForm::EC5, u"Archiv, B"_qs, How::Typed, Refused(u',')},
      {&TQuolvaneForm::EC5, u"Archiv;B"_qs, How::Typed, Refused(u';')},
      {&TQuolvaneForm::EC5, u"Archiv\nB"_qs, How::Pasted, Refused(u'\n')},
      {&TQuolvaneForm::EC5, u"Archiv\tB"_qs, How::Pasted, Refused(u'\t')},
      {&TQuolvaneForm::EC5, u"Archiv\u0007"_qs, How::Pasted, Refused(0x07)},
      {&TQuolvaneForm::EC5, u"  Ústí #1 ^\\ = Ψ  "_qs, How::Typed, QString()},
      {&TQuolvaneForm::EC6, u"AR,CH"_qs, How::Typed, Refused(u',')},
      {&TQuolvaneForm::EC6, u"AR;CH"_qs, How::Pasted, Refused(u';')},
      {&TQuolvaneForm::EC6, u"AR\\CH"_qs, How::Typed, Refused(u'\\')},
      {&TQuolvaneForm::EC6, u"ARCHÍV"_qs, How::Typed, LanguageText(3171).arg(CharacterDescription(0xCD))},
      {&TQuolvaneForm::EC6, u"   "_qs, How::Typed, LanguageText(3170)},
      {&TQuolvaneForm::EC6, u"ABCDEFGHIJKLMNOP"_qs, How::Pasted, QString()},
      {&TQuolvaneForm::EC6, u"A B-C_9.+*/:"_qs, How::Typed, QString()},
      {&TQuolvaneForm::EC7, u"104;"_qs, How::Typed, Refused(u';')},
      {&TQuolvaneForm::EC7, u"1,04"_qs, How::Pasted, Refused(u',')},
      {&TQuolvaneForm::EC7, u"65536"_qs, How::Typed, LanguageText(3172).arg(u"65536"_qs)},
      {&TQuolvaneForm::EC7, u"0"_qs, How::Typed, LanguageText(3172).arg(u"0"_qs)},
      {&TQuolvaneForm::EC7, u"-104"_qs, How::Typed, LanguageText(3172).arg(u"-104"_qs)},
      {&TQuolvaneForm::EC7, QString(), How::Typed, LanguageText(3173)},
      {&TQuolvaneForm::EC7, u"65535"_qs, How::Typed, QString()},
      {&TQuolvaneForm::EC7, u" 4104"_qs, How::Pasted, QString()},
      {&TQuolvaneForm::EC8, u"10.0.0.5,6"_qs, How::Typed, Refused(u',')},
      {&TQuolvaneForm::EC8, u"host\r\nx"_qs, How::Pasted, Refused(u'\r')},
      {&TQuolvaneForm::EC8, QString(), How::Typed, LanguageText(3174)},
      {&TQuolvaneForm::EC8, u"archive.radiotherapy.hospital.example"_qs, How::Pasted, QString()},
  };
  TQuolvaneForm& w = Start();
  w.PageControl1->setCurrentIndex(1);
  const auto& list = w.Configuration()->DCMSList;
  for (const Case& c : cases) {
    QLineEdit* edit = w.*c.edit;
    SCOPED_TRACE(edit->objectName().toStdString() + " [" + c.text.toStdString() + "]");
    SelectDestination(w, 1);
    ASSERT_FALSE(ShowsRefused(edit));
    desktop_.Reset();
    const std::vector<Service> before = Services(list);
    EnterOver(edit, c.text, c.how);
    EXPECT_EQ(ShowsRefused(edit), !c.reason.isEmpty()) << "while it is in the edit";
    QTest::mouseClick(w.BBK2, Qt::LeftButton);  // Change
    if (c.reason.isEmpty()) {
      std::vector<Service> expected = before;
      Service& s = expected[1];
      const QString kept = c.text.trimmed();
      if (edit == w.EC5) s.name = kept;
      if (edit == w.EC6) s.aet = kept;
      if (edit == w.EC7) s.port = kept.toInt();
      if (edit == w.EC8) s.address = kept;
      EXPECT_EQ(Services(list), expected);
      EXPECT_EQ(desktop_.beeps(), 0);
      EXPECT_EQ(MessageTexts(), "");
      EXPECT_FALSE(ShowsRefused(edit));
      continue;
    }
    QTest::mouseClick(w.BBK1, Qt::LeftButton);  // Add
    EXPECT_EQ(Services(list), before);
    EXPECT_EQ(desktop_.beeps(), 2);
    EXPECT_EQ(MessageTexts(), Lines({c.reason, c.reason}));
    EXPECT_TRUE(ShowsRefused(edit));
  }
  // Leaving the page writes the file, which gives back exactly what the window holds.
  w.PageControl1->setCurrentIndex(0);
  EXPECT_EQ(Services(ReadBack().DCMSList), Services(list));
  EXPECT_EQ(Services(list)[1], (Service{u"Ústí #1 ^\\ = Ψ"_qs, u"A B-C_9.+*/:"_qs,
                                        u"archive.radiotherapy.hospital.example"_qs, 4104}));
}

// The department, typed and pasted and then left: kept, it is the configuration's department and
// the common settings' at once (the next plan carries it) and the file's; refused, both stay.
TEST_F(ServicesPatientInput, DepartmentIsKeptWholeOrRefusedWithTheReason) {
  struct Case {
    QString text;
    How how;
    QString kept;    // what the department becomes
    QString reason;  // empty: kept
  };
  const QString shcha32 = QString(32, QChar(0x0429));  // "Щ": 32 letters, 64 as the plan writes them
  const Case cases[] = {
      {u"Radioterapie; B"_qs, How::Typed, QString(), Refused(u';')},
      {u"Onko\\logie"_qs, How::Typed, QString(), Refused(u'\\')},
      {u"Onko\nlogie"_qs, How::Pasted, QString(), Refused(u'\n')},
      {u"Radioterapie\tB"_qs, How::Pasted, QString(), Refused(u'\t')},
      {shcha32 + QChar(0x0429), How::Typed, QString(), LanguageText(3175).arg(66).arg(64)},
      {u"Ακτινοθεραπεία Αθηνών"_qs, How::Typed, QString(), Unspelled(0x391)},
      {u"Radioterapie 2 €"_qs, How::Pasted, QString(), Unspelled(0x20AC)},
      // ß is written as two letters: 64 characters on the screen, 65 in the plan.
      {QString(63, u'D') + u'ß', How::Pasted, QString(), LanguageText(3175).arg(65).arg(64)},
      {u"Strålbehandling Malmö"_qs, How::Typed, u"Strålbehandling Malmö"_qs, QString()},
      {u" Oddělení radiační onkologie, Ústí n. L. #1 ^= "_qs, How::Typed,
       u"Oddělení radiační onkologie, Ústí n. L. #1 ^="_qs, QString()},
      {shcha32, How::Pasted, shcha32, QString()},
      {QString(64, u'D'), How::Pasted, QString(64, u'D'), QString()},
      // The edit takes the first 64 characters of a longer text: what it shows is what is kept.
      {QString(70, u'E'), How::Pasted, QString(64, u'E'), QString()},
      {u"Radioterapie"_qs, How::Typed, u"Radioterapie"_qs, QString()},
  };
  TQuolvaneForm& w = Start();
  w.PageControl1->setCurrentIndex(1);
  QString department = w.Configuration()->Pracoviste;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    desktop_.Reset();
    EnterOver(w.Edit10, c.text, c.how);
    EXPECT_EQ(ShowsRefused(w.Edit10), !c.reason.isEmpty()) << "while it is in the edit";
    Leave(w.Edit10);
    if (c.reason.isEmpty()) {
      department = c.kept;
      EXPECT_EQ(desktop_.beeps(), 0);
      EXPECT_EQ(MessageTexts(), "");
    } else {
      EXPECT_EQ(desktop_.beeps(), 1);
      EXPECT_EQ(MessageTexts(), Lines({c.reason}));
    }
    EXPECT_EQ(ShowsRefused(w.Edit10), !c.reason.isEmpty());
    EXPECT_EQ(w.Configuration()->Pracoviste, department);
    ASSERT_NE(CommonData, nullptr);
    EXPECT_EQ(CommonData->Department(), department);
  }
  w.PageControl1->setCurrentIndex(0);
  EXPECT_EQ(ReadBack().Pracoviste, department);
}

// The patient typed or pasted, and the department typed on the configuration page, then Save to
// disk: refused, when the edit is left and again at Save, with nothing built or saved and the
// default patient as it was; kept, the saved plan gives pydicom exactly the typed names
// (transliterated, as the plan writes names), ID and institution, one value each, dciodvfy finds
// nothing the plain plan lacks, and the default patient is the one typed.
TEST_F(ServicesPatientInput, PatientAndDepartmentReachTheSavedPlanWholeOrAreRefused) {
  struct Case {
    QString given, family, id, department;
    How how;
    QLineEdit* TQuolvaneForm::*refused;  // nil: kept
    QString reason;
    // What pydicom reads as family name, given name and institution, written out by hand where
    // the spelling is the point; empty: the typed texts as the plan's spelling gives them.
    std::array<QString, 3> plan{};
    QString departmentReason{};  // the department typed is refused with this when it is left
  };
  const QString shcha32 = QString(32, QChar(0x0429));
  const QString family40 = u"Wolfeschlegelsteinhausenbergerdorff-Novák"_qs.left(40);
  const QString given23 = u"Anna Marie Terezie Jana"_qs;
  const QString id64 = u"7001011234/"_qs + QString(53, u'9');
  const Case cases[] = {
      // The plain plan: the default patient of a new configuration.
      {u"Checks"_qs, u"Acceptance"_qs, u"1234567890"_qs, u"Radioterapie"_qs, How::Typed, nullptr, QString()},
      {u"Jean-Luc"_qs, u"O'Brien-Smith"_qs, u"ABC 123/45"_qs, u"Onkologie, Brno #2 ^="_qs, How::Typed, nullptr,
       QString()},
      {u"Řehoř"_qs, u"Žluťoučký"_qs, u"é-7001"_qs, u"Oddělení radiační onkologie Ústí"_qs, How::Typed, nullptr,
       QString()},
      {u"Юрий"_qs, u"Щукин"_qs, u"RU-1"_qs, shcha32, How::Pasted, nullptr, QString()},
      {given23, family40, id64, QString(64, u'D'), How::Pasted, nullptr, QString()},
      {u" Anna\t"_qs, u"Nováková\u00A0"_qs, u" 7001 "_qs, u" Radioterapie "_qs, How::Pasted, nullptr, QString()},
      // Every Latin letter reaches the plan as its plain spelling, never as "?".
      {u"Jürgen"_qs, u"Müller-Lüdenscheidt"_qs, u"DE-1"_qs, u"Strahlentherapie Göttingen"_qs, How::Typed, nullptr,
       QString(), {u"Muller-Ludenscheidt"_qs, u"Jurgen"_qs, u"Strahlentherapie Gottingen"_qs}},
      {u"Åsa"_qs, u"Øster-Æbelø"_qs, u"SE-1"_qs, u"Strålbehandling Malmö"_qs, How::Pasted, nullptr, QString(),
       {u"Oster-AEbelo"_qs, u"Asa"_qs, u"Stralbehandling Malmo"_qs}},
      {u"Łucja"_qs, u"Wałęsa-Źróbek"_qs, u"PL-1"_qs, u"Oddział Radioterapii, Łódź"_qs, How::Typed, nullptr, QString(),
       {u"Walesa-Zrobek"_qs, u"Lucja"_qs, u"Oddzial Radioterapii, Lodz"_qs}},
      // A department the plan cannot spell is refused as it is left: the next plan carries the
      // one before it.
      {u"Ödön"_qs, u"Szűcs"_qs, u"HU-1"_qs, u"Ακτινοθεραπεία"_qs, How::Typed, nullptr, QString(),
       {u"Szucs"_qs, u"Odon"_qs, u"Oddzial Radioterapii, Lodz"_qs}, Unspelled(0x391)},
      {u"An#na"_qs, u"Nováková"_qs, u"7001"_qs, QString(), How::Typed, &TQuolvaneForm::Edit6, Refused(u'#')},
      {u"Ann=Eve"_qs, u"Nováková"_qs, u"7001"_qs, QString(), How::Typed, &TQuolvaneForm::Edit6, Refused(u'=')},
      {u"An;na"_qs, u"Nováková"_qs, u"7001"_qs, QString(), How::Typed, &TQuolvaneForm::Edit6, Refused(u';')},
      {u"Anna\nMarie"_qs, u"Nováková"_qs, u"7001"_qs, QString(), How::Pasted, &TQuolvaneForm::Edit6, Refused(u'\n')},
      {u"Anna"_qs, u"Fam^ily"_qs, u"7001"_qs, QString(), How::Typed, &TQuolvaneForm::Edit7, Refused(u'^')},
      {u"Anna"_qs, u"Fam\\ily"_qs, u"7001"_qs, QString(), How::Typed, &TQuolvaneForm::Edit7, Refused(u'\\')},
      {u"Anna"_qs, u"Nová\tková"_qs, u"7001"_qs, QString(), How::Pasted, &TQuolvaneForm::Edit7, Refused(u'\t')},
      {u"Anna"_qs, u"Nováková"_qs, u"70#01"_qs, QString(), How::Typed, &TQuolvaneForm::Edit5, Refused(u'#')},
      {u"Anna"_qs, u"Nováková"_qs, u"70\\01"_qs, QString(), How::Typed, &TQuolvaneForm::Edit5, Refused(u'\\')},
      {u"Anna"_qs, u"Nováková"_qs, u"ŘČ7001"_qs, QString(), How::Typed, &TQuolvaneForm::Edit5,
       LanguageText(3143).arg(CharacterDescription(0x158))},
      // The two names together, as the plan writes them: one character too many.
      {given23 + u'e', family40, u"7001"_qs, QString(), How::Typed, &TQuolvaneForm::Edit6,
       LanguageText(3176).arg(65).arg(64)},
      {u"Jan"_qs, shcha32, u"7001"_qs, QString(), How::Typed, &TQuolvaneForm::Edit6, LanguageText(3176).arg(68).arg(64)},
      // ß is two letters in the plan: 64 characters typed, 65 written.
      {given23.left(22) + u'ß', family40, u"7001"_qs, QString(), How::Typed, &TQuolvaneForm::Edit6,
       LanguageText(3176).arg(65).arg(64)},
      // Letters of other scripts and symbols have no plain spelling.
      {u"Αλέξης"_qs, u"Nováková"_qs, u"7001"_qs, QString(), How::Typed, &TQuolvaneForm::Edit6, Unspelled(0x391)},
      {u"Anna"_qs, u"Παπαδοπούλου"_qs, u"7001"_qs, QString(), How::Pasted, &TQuolvaneForm::Edit7, Unspelled(0x3A0)},
      {u"Anna"_qs, u"Nováková ©"_qs, u"7001"_qs, QString(), How::Typed, &TQuolvaneForm::Edit7, Unspelled(0xA9)},
  };
  ASSERT_EQ(family40.size(), 40);
  ASSERT_EQ(given23.size(), 23);
  TQuolvaneForm& w = StartWithPhantom();
  // Institution Name is written for the second information system's code.
  w.Configuration()->DCMSList.at(1)->Aplikace = 1;
  w.CheckBox1->setChecked(true);
  w.CheckBox8->setChecked(true);
  struct Saved {
    QString file;
    std::string read;  // what pydicom must read
  };
  std::vector<Saved> saved;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.toStdString() + " / " + c.family.toStdString() + " / " + c.id.toStdString());
    if (!c.department.isEmpty()) {
      w.PageControl1->setCurrentIndex(1);
      desktop_.Reset();
      const QString before = w.Configuration()->Pracoviste;
      TypeOver(w.Edit10, c.department);
      Leave(w.Edit10);
      EXPECT_EQ(MessageTexts(), c.departmentReason.isEmpty() ? "" : Lines({c.departmentReason}));
      if (!c.departmentReason.isEmpty()) {
        EXPECT_EQ(w.Configuration()->Pracoviste, before);
        EXPECT_EQ(ReadBack().Pracoviste, before);
      }
      w.PageControl1->setCurrentIndex(0);
    }
    desktop_.Reset();
    w.CheckBox8->setChecked(true);
    const QString defaultBefore = w.DefaultPac();
    const QStringList plansBefore = SavedPlans();
    EnterOver(w.Edit6, c.given, c.how);
    EnterOver(w.Edit7, c.family, c.how);
    EnterOver(w.Edit5, c.id, c.how);
    if (c.refused) {
      QLineEdit* edit = w.*c.refused;
      EXPECT_TRUE(ShowsRefused(edit)) << "while it is in the edit";
      Leave(edit);
      EXPECT_EQ(MessageTexts(), Lines({c.reason}));
      const TOzarovaciPlan* plan = w.OzarPlan.get();
      const QString uid = plan ? plan->SOPI_UID_p() : QString();
      QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
      EXPECT_EQ(MessageTexts(), Lines({c.reason, c.reason}));
      EXPECT_EQ(desktop_.beeps(), 2);
      EXPECT_TRUE(ShowsRefused(edit));
      EXPECT_EQ(SavedPlans(), plansBefore);
      EXPECT_EQ(w.OzarPlan.get(), plan) << "nothing was built";
      EXPECT_EQ(plan ? plan->SOPI_UID_p() : QString(), uid);
      EXPECT_TRUE(w.CheckBox8->isChecked());
      EXPECT_EQ(w.DefaultPac(), defaultBefore);
      continue;
    }
    for (QLineEdit* e : {w.Edit6, w.Edit7, w.Edit5}) {
      EXPECT_FALSE(ShowsRefused(e)) << e->objectName().toStdString();
      Leave(e);
    }
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(MessageTexts(), "");
    EXPECT_EQ(desktop_.beeps(), 0);
    QStringList plans = SavedPlans();
    for (const QString& p : plansBefore) plans.removeOne(p);
    ASSERT_EQ(plans.size(), 1);
    EXPECT_EQ(w.DefaultPac(), c.given.trimmed() + u'#' + c.family.trimmed() + u'#' + c.id.trimmed());
    EXPECT_EQ(ReadBack().DefaultPac, w.DefaultPac());
    const std::array<QString, 3> plan =
        c.plan[0].isEmpty() ? std::array{Written(c.family), Written(c.given), Written(c.department)} : c.plan;
    for (const QString& written : plan) EXPECT_FALSE(written.contains(u'?')) << written.toStdString();
    saved.push_back(
        {plans[0],
         (u"1|1|1|"_qs + plan[0] + u'|' + plan[1] + u'|' + c.id.trimmed() + u'|' + plan[2]).toStdString()});
  }
  ASSERT_EQ(saved.size(), 10u);

  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  const char* kRead = R"(
import sys, pydicom
sys.stdout.reconfigure(encoding="utf-8")
for p in sys.argv[1:]:
    ds = pydicom.dcmread(p)
    vm = [ds[k].VM for k in ("PatientName", "PatientID", "InstitutionName")]
    name = ds.PatientName if vm[0] == 1 else pydicom.valuerep.PersonName("")
    print("|".join([str(v) for v in vm] + [name.family_name, name.given_name, str(ds.PatientID), str(ds.InstitutionName)]))
)";
  std::vector<std::string> args;
  std::string expected;
  for (const Saved& s : saved) {
    args.push_back(s.file.toStdString());
    expected += s.read + "\n";
  }
  int status = 0;
  const std::string out = Python(kRead, args, status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, expected);

  TempFolder dir("services-patient-input");
  std::vector<rtplan_checks::File> files;
  for (const Saved& s : saved) files.push_back({s.file.toStdString(), 1});
  const rtplan_checks::Result checks = rtplan_checks::Run(files, AllowList(dir));
  ASSERT_TRUE(checks.ran) << checks.Report();
  // The plain plan's findings, if any, are the only ones any other plan may have.
  const auto plain = checks.failures.find(files[0].path);
  for (const auto& [file, findings] : checks.failures) {
    for (const std::string& f : findings) {
      const bool inPlain = plain != checks.failures.end() &&
                           std::find(plain->second.begin(), plain->second.end(), f) != plain->second.end();
      EXPECT_TRUE(inPlain) << file << ": " << f;
    }
  }
}

// A refused patient edit left for the Send button: the press judges the patient and says why,
// once; the edit's end of editing does not say it first. Left for any other control, the edit
// says why itself.
TEST_F(ServicesPatientInput, RefusedPatientLeftForSendIsToldOnce) {
  struct Case {
    QLineEdit* TQuolvaneForm::*edit;
    QString text;
    QString reason;
  };
  const Case cases[] = {
      {&TQuolvaneForm::Edit6, u"An#na"_qs, Refused(u'#')},
      {&TQuolvaneForm::Edit7, u"Fam^ily"_qs, Refused(u'^')},
      {&TQuolvaneForm::Edit5, u"70\\01"_qs, Refused(u'\\')},
  };
  TQuolvaneForm& w = StartWithPhantom();
  w.CheckBox1->setChecked(true);
  w.activateWindow();
  for (const Case& c : cases) {
    QLineEdit* edit = w.*c.edit;
    SCOPED_TRACE(edit->objectName().toStdString());
    const QString original = edit->text();
    const QStringList plansBefore = SavedPlans();
    edit->setFocus();
    Pump();
    ASSERT_TRUE(edit->hasFocus());
    desktop_.Reset();
    TypeOver(edit, c.text);
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(MessageTexts(), Lines({c.reason}));
    EXPECT_EQ(desktop_.beeps(), 1);
    EXPECT_TRUE(ShowsRefused(edit));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(SavedPlans(), plansBefore);

    desktop_.Reset();
    TypeOver(edit, c.text + u'x');
    QTest::mouseClick(w.Edit18, Qt::LeftButton);
    EXPECT_EQ(MessageTexts(), Lines({c.reason}));
    EXPECT_EQ(desktop_.beeps(), 1);
    EXPECT_TRUE(edit->hasFocus());

    TypeOver(edit, original);
    EXPECT_FALSE(ShowsRefused(edit));
  }
}

// An edit left as the user turns to the other page, where it is out of view: the department's
// refusal says that the department is not saved, once, and nothing changes; a refused patient
// edit shows no box over the configuration page (it would name a field the user cannot see) and
// stays pink, and Send says why.
TEST_F(ServicesPatientInput, EditsLeftWithTheirPageSayWhatIsRefused) {
  TQuolvaneForm& w = StartWithPhantom();
  w.CheckBox1->setChecked(true);
  w.activateWindow();
  QTabBar* pages = w.PageControl1->tabBar();
  const auto turnTo = [&](int page) {
    QTest::mouseClick(pages, Qt::LeftButton, {}, pages->tabRect(page).center());
    Pump();
    ASSERT_EQ(w.PageControl1->currentIndex(), page);
  };
  turnTo(1);
  const QString department = w.Configuration()->Pracoviste;
  w.Edit10->setFocus();
  Pump();
  ASSERT_TRUE(w.Edit10->hasFocus());
  desktop_.Reset();
  TypeOver(w.Edit10, u"Onko\\logie"_qs);
  turnTo(0);
  EXPECT_EQ(MessageTexts(), Lines({LanguageText(3178) + u' ' + Refused(u'\\')}));
  EXPECT_EQ(desktop_.beeps(), 1);
  EXPECT_TRUE(ShowsRefused(w.Edit10));
  EXPECT_EQ(w.Configuration()->Pracoviste, department);
  EXPECT_EQ(CommonData->Department(), department);
  EXPECT_EQ(ReadBack().Pracoviste, department);

  const QStringList plansBefore = SavedPlans();
  w.Edit6->setFocus();
  Pump();
  ASSERT_TRUE(w.Edit6->hasFocus());
  desktop_.Reset();
  TypeOver(w.Edit6, u"An#na"_qs);
  turnTo(1);
  EXPECT_EQ(MessageTexts(), "");
  EXPECT_EQ(desktop_.beeps(), 0);
  EXPECT_TRUE(ShowsRefused(w.Edit6));
  turnTo(0);
  QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(MessageTexts(), Lines({Refused(u'#')}));
  EXPECT_EQ(SavedPlans(), plansBefore);
}

// A service of a file edited by hand whose name or AE title is longer than its edit takes: the
// editor shows each whole and pink, and Change refuses it with the reason, field by field,
// instead of keeping it cut to the edit; corrected, it is kept.
TEST_F(ServicesPatientInput, StoredServiceFieldsLongerThanTheirEditsAreShownWhole) {
  const QString name41 = u"Archive of the department of radiotherapy"_qs;
  const QString aet20 = u"ARCHIVE_RADIOTHERAP"_qs + u'Y';
  const QString address = u"archive.example"_qs;
  ASSERT_EQ(name41.size(), 41);
  ASSERT_EQ(aet20.size(), 20);
  QStringList lines = TestConfigLines({{u"M1"_qs, u"Talvex"_qs, u"A"_qs, 40, "no", 5, 5, {u"X06"_qs}}});
  const qsizetype count = lines.indexOf(u"<Number of dicom services>\t1;"_qs);
  ASSERT_GE(count, 0);
  lines[count] = u"<Number of dicom services>\t2;"_qs;
  lines[count + 1] = u"<DCMS_1>\tOwn,"_qs + aet20 + u",104,10.0.0.5,0;"_qs;
  lines.insert(count + 2, u"<DCMS_2>\t"_qs + name41 + u',' + aet20 + u",104,"_qs + address + u",12;"_qs);
  Write(config().FileName(), ConfigText(lines));

  TQuolvaneForm& w = Start();
  w.PageControl1->setCurrentIndex(1);
  const auto& list = w.Configuration()->DCMSList;
  ASSERT_EQ(list.size(), 2u);
  w.AdvStringGrid5Click();
  EXPECT_EQ(w.EC6->text(), aet20) << "the own node";
  EXPECT_TRUE(ShowsRefused(w.EC6));
  SelectDestination(w, 1);
  EXPECT_EQ(w.EC5->text(), name41);
  EXPECT_EQ(w.EC6->text(), aet20);
  EXPECT_TRUE(ShowsRefused(w.EC5));
  EXPECT_TRUE(ShowsRefused(w.EC6));
  const std::vector<Service> before = Services(list);

  struct Step {
    QLineEdit* TQuolvaneForm::*edit;
    QString text;
    QString reason;  // empty: kept
  };
  const Step steps[] = {
      {&TQuolvaneForm::EC7, u"4104"_qs, LanguageText(3144).arg(41).arg(40)},
      {&TQuolvaneForm::EC5, name41.left(40), LanguageText(3144).arg(20).arg(16)},
      {&TQuolvaneForm::EC6, aet20.left(16), QString()},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text.toStdString());
    desktop_.Reset();
    TypeOver(w.*step.edit, step.text);
    QTest::mouseClick(w.BBK2, Qt::LeftButton);
    EXPECT_EQ(MessageTexts(), step.reason.isEmpty() ? "" : Lines({step.reason}));
    if (!step.reason.isEmpty()) {
      EXPECT_EQ(Services(list), before);
    }
  }
  const Service kept{name41.left(40), aet20.left(16), address, 4104};
  EXPECT_EQ(Services(list)[1], kept);
  w.PageControl1->setCurrentIndex(0);
  EXPECT_EQ(Services(ReadBack().DCMSList)[1], kept);
}

// A department of a file edited by hand that the plan cannot carry whole: the edit shows it whole
// and pink, and Send refuses it with the reason where the plan to the chosen service writes
// Institution Name, building and saving nothing; the plan to a service that does not write it is
// saved. Corrected on the page, the department goes into the plan.
TEST_F(ServicesPatientInput, StoredDepartmentThePlanCannotCarryIsRefusedAtSend) {
  const QString shcha33 = QString(33, QChar(0x0429));
  struct Case {
    QString department;
    QString reason;
  };
  const Case cases[] = {
      {u"Ακτινοθεραπεία"_qs, Unspelled(0x391)},
      {u"Onko\\logie"_qs, Refused(u'\\')},
      {u"Onko\u0007logie"_qs, Refused(0x07)},
      {QString(65, u'D'), LanguageText(3144).arg(65).arg(64)},
      {shcha33, LanguageText(3175).arg(66).arg(64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.department.toStdString());
    QStringList lines = TestConfigLines({{u"M1"_qs, u"Talvex"_qs, u"A"_qs, 40, "no", 5, 5, {u"X06"_qs}}});
    const qsizetype count = lines.indexOf(u"<Number of dicom services>\t1;"_qs);
    ASSERT_GE(count, 0);
    lines[count] = u"<Number of dicom services>\t2;"_qs;
    lines.insert(count + 2, u"<DCMS_2>\tArchive,ARCH,104,127.0.0.1,1;"_qs);
    const qsizetype at = lines.indexOf(u"<Department>\tRadioterapie;"_qs);
    ASSERT_GE(at, 0);
    lines[at] = u"<Department>\t"_qs + c.department + u';';
    Write(config().FileName(), ConfigText(lines));

    TQuolvaneForm& w = StartWithPhantom();
    EXPECT_EQ(w.Edit10->text(), c.department);
    EXPECT_TRUE(ShowsRefused(w.Edit10));
    w.CheckBox1->setChecked(true);
    w.ListBox1->setCurrentRow(0);
    TDICOMKomunikace& destination = *w.Configuration()->DCMSList.at(1);
    const QStringList plansBefore = SavedPlans();
    desktop_.Reset();
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(MessageTexts(), Lines({LanguageText(3181) + u' ' + c.reason}));
    EXPECT_EQ(desktop_.beeps(), 1);
    EXPECT_EQ(SavedPlans(), plansBefore);

    destination.Aplikace = 12;  // its plans carry no Institution Name
    desktop_.Reset();
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(MessageTexts(), "");
    EXPECT_EQ(SavedPlans().size(), plansBefore.size() + 1);

    destination.Aplikace = 1;
    w.PageControl1->setCurrentIndex(1);
    TypeOver(w.Edit10, u"Radioterapie"_qs);
    Leave(w.Edit10);
    EXPECT_FALSE(ShowsRefused(w.Edit10));
    w.PageControl1->setCurrentIndex(0);
    desktop_.Reset();
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(MessageTexts(), "");
    EXPECT_EQ(SavedPlans().size(), plansBefore.size() + 2);
    Close(w);
  }
}

// A default patient of a file edited by hand whose name the plan cannot spell: the edit shows it
// whole and pink, and Send refuses it with the reason, saving nothing; corrected, the plan is saved.
TEST_F(ServicesPatientInput, StoredPatientThePlanCannotSpellIsRefusedAtSend) {
  QStringList lines = TestConfigLines({{u"M1"_qs, u"Talvex"_qs, u"A"_qs, 40, "no", 5, 5, {u"X06"_qs}}});
  const qsizetype at = lines.indexOf(u"<Default Patient>\tJan#Novak#42;"_qs);
  ASSERT_GE(at, 0);
  lines[at] = u"<Default Patient>\tΑλέξης#Müller#GR-1;"_qs;
  Write(config().FileName(), ConfigText(lines));

  TQuolvaneForm& w = StartWithPhantom();
  EXPECT_EQ(w.Edit6->text(), u"Αλέξης"_qs);
  EXPECT_TRUE(ShowsRefused(w.Edit6));
  EXPECT_FALSE(ShowsRefused(w.Edit7));
  w.CheckBox1->setChecked(true);
  const QStringList plansBefore = SavedPlans();
  desktop_.Reset();
  QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(MessageTexts(), Lines({Unspelled(0x391)}));
  EXPECT_EQ(desktop_.beeps(), 1);
  EXPECT_EQ(SavedPlans(), plansBefore);

  TypeOver(w.Edit6, u"Alexis"_qs);
  EXPECT_FALSE(ShowsRefused(w.Edit6));
  desktop_.Reset();
  QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(MessageTexts(), "");
  EXPECT_EQ(SavedPlans().size(), plansBefore.size() + 1);
  Close(w);
}

// What is still being edited when the window closes is kept before the file is written (the
// department typed and never left, the service's field typed without Change, the patient to be
// the default), or, when it cannot be kept, the file keeps what it had and each refusal is told
// with what it concerns.
TEST_F(ServicesPatientInput, ClosingKeepsEveryPendingEditOrTellsWhyNot) {
  struct Case {
    QString given, aet, department;
    QStringList told;  // none: all kept
  };
  const Case cases[] = {
      {u"Eva"_qs, u"NEWAE"_qs, u"Onkologie Brno"_qs, {}},
      {u"An#na"_qs, u"AR,CH"_qs, u"Onko\\logie"_qs,
       {LanguageText(3178) + u' ' + Refused(u'\\'), LanguageText(3179) + u' ' + Refused(u','),
        LanguageText(3177) + u' ' + Refused(u'#')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.toStdString());
    QFile::remove(config().FileName());
    TQuolvaneForm& w = Start();
    TypeOver(w.Edit6, c.given);
    TypeOver(w.Edit7, u"Svobodová"_qs);
    TypeOver(w.Edit5, u"8557011234"_qs);
    w.CheckBox8->setChecked(true);
    w.PageControl1->setCurrentIndex(1);
    SelectDestination(w, 1);
    TypeOver(w.EC6, c.aet);
    TypeOver(w.Edit10, c.department);
    const TQuolvaneConfiguration& before = ReadBack();
    const QString department = before.Pracoviste, aet = before.DCMSList.at(1)->AET, patient = before.DefaultPac;
    desktop_.Reset();
    Close(w);
    EXPECT_EQ(MessageTexts(), Lines(c.told));
    EXPECT_EQ(desktop_.beeps(), int(c.told.size()));
    const bool kept = c.told.isEmpty();
    const TQuolvaneConfiguration& read = ReadBack();
    EXPECT_EQ(read.Pracoviste, kept ? c.department : department);
    EXPECT_EQ(read.DCMSList.at(1)->AET, kept ? c.aet : aet);
    EXPECT_EQ(read.DefaultPac, kept ? c.given + u"#Svobodová#8557011234"_qs : patient);
  }
}

// A port outside 1 to 65535 in the file: the file is damaged (kept as .bad, the user told, the
// defaults in use), so no service of the window has it. A port that reaches the association all
// the same is refused before any connection: nothing goes to its low 16 bits (86846 would be
// 21310).
TEST_F(ServicesPatientInput, PortOutsideTheTcpRangeDamagesTheFileAndReachesNobody) {
  QStringList lines = TestConfigLines({{u"M1"_qs, u"Talvex"_qs, u"A"_qs, 40, "no", 5, 5, {u"X06"_qs}}});
  const qsizetype count = lines.indexOf(u"<Number of dicom services>\t1;"_qs);
  ASSERT_GE(count, 0);
  lines[count] = u"<Number of dicom services>\t2;"_qs;
  lines.insert(count + 2, u"<DCMS_2>\tArchive,ARCH,86846,127.0.0.1,12;"_qs);
  const QByteArray file = ConfigText(lines);
  Write(config().FileName(), file);

  TQuolvaneForm& w = Start();
  EXPECT_EQ(Bytes(config().FileName() + u".bad"_qs), file);
  EXPECT_EQ(MessageTexts(), Lines({LanguageText(3134).arg(config().FileName(),
                                                         u"DICOM service port: 86846 is outside 1 to 65535"_qs,
                                                         config().FileName() + u".bad"_qs)}));
  auto& list = w.Configuration()->DCMSList;
  for (const auto& s : list) EXPECT_TRUE(s->Port >= 1 && s->Port <= 65535) << s->Port;
  EXPECT_EQ(Services(list), Services(ReadBack().DCMSList)) << "the defaults are written";

  ASSERT_GE(list.size(), 2u);
  list[1]->Add = u"127.0.0.1"_qs;
  list[1]->Port = 86846;
  desktop_.Reset();
  ASSERT_NE(w.EchoButton(1), nullptr);
  w.EchoButton(1)->click();
  const QString refusal = LanguageText(3180).arg(86846).arg(u"127.0.0.1"_qs);
  EXPECT_EQ(MessageTexts(), Lines({refusal}));
  EXPECT_TRUE(LogLines().contains(u"No connection to "_qs + list[1]->AET + u" (127.0.0.1). Reason: "_qs + refusal));
}

}  // namespace
