// CTest label: main-window

#include "app/form_controls.h"
#include "app/tests/app_shell_support.h"
#include "core/common_settings.h"
#include "core/language_text.h"
#include "core/persistent.h"
#include "core/text_scanner.h"
#include "machines/machine_collection.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QPushButton>
#include <QToolButton>
#include <QProgressBar>

#include <csignal>
#include <sys/resource.h>

namespace {

// Texts of all rows, top to bottom, for comparing whole lists.
QStringList ListItems(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

// The lists a first start writes: the machines in order, the first machine's beam codes, and its
// four aliases.
const QStringList kDefaultMachines = {u"Ostrel HD"_qs, u"Talvex"_qs, u"Calvaro"_qs};
const QStringList kOstrelCodes = {u"X06"_qs, u"X10"_qs, u"X15"_qs, u"X06 FFF"_qs, u"X10 FFF"_qs};
const QStringList kFourAliases = {u"1_LU"_qs, u"2_LU"_qs, u"3_LU"_qs, u"4_LU"_qs};

// While alive, files can grow to no more than `bytes`; a write beyond fails instead of
// stopping the process.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored before the limit is lowered, because a write past the limit would otherwise
  // end the process; with the signal ignored, the write fails with EFBIG instead. Only the soft
  // limit (rlim_cur) is lowered, so the destructor can raise it again.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved_;
    lower.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  // The limit is restored before the handler, so no write in between can exceed the low limit
  // while the signal still has its default action.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  // The limits and the SIGXFSZ handler as they were at construction, both restored by the
  // destructor.
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

using MainWindowStartup = AppShellFixture;

// A first start writes the default configuration with a byte order mark. A second start must read
// it back to the same state, writing nothing, showing no box, beeping never and logging nothing.
TEST_F(MainWindowStartup, FirstStartWritesTheDefaultsAndASecondStartReadsThemBack) {
  TQuolvaneForm& first = Start();
  EXPECT_FALSE(first.StartupFailed());
  ASSERT_TRUE(QFileInfo::exists(config().FileName()));
  const QByteArray written = Bytes(config().FileName());
  // The three bytes are the UTF-8 byte order mark.
  EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF"));

  // Run on both windows, so the built-in defaults and the defaults read back from the file must
  // agree.
  const auto expectDefaults = [&](TQuolvaneForm& w) {
    EXPECT_EQ(Items(w.ComboBox1), kDefaultMachines);
    EXPECT_EQ(Items(w.ComboBox2), kOstrelCodes);
    EXPECT_EQ(Items(w.ComboBox3), kFourAliases);
    ASSERT_NE(w.Ozar, nullptr);
    EXPECT_EQ(w.Ozar->Nazev, u"Ostrel HD"_qs);
    ASSERT_NE(w.OzrJed, nullptr);
    EXPECT_EQ(w.OzrJed->KodZareni, u"X06"_qs);
    // Entry 0, the program's own node, is no destination.
    EXPECT_EQ(ListItems(w.ListBox1), QStringList{u"Korvyn"_qs});
    EXPECT_EQ(w.ListBox1->currentRow(), 0);
    EXPECT_EQ(w.DefaultPac(), QString::fromLatin1(kDefaultPatient));
    ASSERT_FALSE(w.Configuration()->DCMSList.empty());
    // Entry 0, the own node, carries the local address the fixture configures.
    EXPECT_EQ(w.Configuration()->DCMSList[0]->Add, kTestLocalIP);
    for (const auto& c : w.XCanvas) EXPECT_NE(c, nullptr);
    // The start-up armed its timer; on a slow machine it has fired already and set its interval
    // to 0 as it does then.
    EXPECT_TRUE(w.Timer1->isActive() || w.Timer1->interval() == 0);
    EXPECT_FALSE(w.Panel2->isVisible());
    EXPECT_EQ(w.PageControl1->currentIndex(), 0);
    for (const QToolButton* b : {w.SpeedButton3, w.SpeedButton4, w.SpeedButton5, w.SpeedButton6}) {
      EXPECT_EQ(b->toolTip(), LanguageText(963));
    }
    ASSERT_NE(CommonData, nullptr);
    EXPECT_EQ(CommonData->UnitOfLength(), mm);
  };
  expectDefaults(first);
  Close(first);

  TQuolvaneForm& second = Start();
  expectDefaults(second);
  // Read, not rebuilt: a unit of the file has the energy of its code.
  ASSERT_NE(second.Ozar, nullptr);
  // For example, the code X10 FFF yields Energie 10 and Zareni X_FFF.
  EXPECT_EQ(second.Ozar->GetSvazek(u"X10 FFF"_qs)->Energie, 10);
  EXPECT_EQ(second.Ozar->GetSvazek(u"X10 FFF"_qs)->Zareni, X_FFF);
  EXPECT_EQ(Bytes(config().FileName()), written);  // a good reading writes nothing
  EXPECT_TRUE(desktop_.messages().empty());
  EXPECT_EQ(desktop_.beeps(), 0);
  // An empty log means neither start recorded an error.
  EXPECT_TRUE(LogLines().isEmpty());
  Close(second);
}

// Each case variant of the station file name, even read-only, is removed at start and again at
// close. The station info is never loaded (Nacteno stays false), and no .vmr file remains.
TEST_F(MainWindowStartup, StationFileIsDeletedAtStartAndAtCloseAndNeverWritten) {
  const auto leaveStationFile = [&](const QString& name) {
    Write(name, QByteArray("old station", 11));
    // Read-only for the owner, so removal is also checked on a file the program could not write.
    ASSERT_TRUE(QFile::setPermissions(name, QFileDevice::ReadOwner));
  };
  for (const QString& name : {u"VemrAInfo.vmr"_qs, u"VemraInfo.vmr"_qs, u"VEMRAINFO.VMR"_qs}) {
    SCOPED_TRACE(name.toStdString());
    leaveStationFile(name);
    TQuolvaneForm& w = Start();
    EXPECT_FALSE(QFileInfo::exists(name));
    ASSERT_NE(VemrAInfo, nullptr);
    EXPECT_FALSE(VemrAInfo->Nacteno);
    leaveStationFile(name);
    Close(w);
    EXPECT_FALSE(QFileInfo::exists(name));
    // Closing frees both globals; the next iteration's Start creates them again.
    EXPECT_EQ(VemrAInfo, nullptr);
    EXPECT_EQ(CommonData, nullptr);
    EXPECT_TRUE(QDir::current().entryList({u"*.vmr"_qs}, QDir::Files | QDir::Hidden).isEmpty());
  }
}

// The machine collections that leave no usable machine, and one with electrons among X-rays.
TEST_F(MainWindowStartup, MachineListsNeedAnMLCMachineWithXRays) {
  // Each case edits the default collection before the window starts. It gives the expected beeps,
  // whether box 1702 appears, the one error log line if any, and the codes ComboBox2 must list; an
  // empty code list means the start must fail.
  struct Case {
    const char* what;
    std::function<void(TKolekceOzarovacu&)> edit;
    int beeps;
    bool box1702;
    QString logLine;
    QStringList energies;
  };
  // Removes machines from the end until one is left, so each case edits only the first machine.
  const auto onlyFirst = [](TKolekceOzarovacu& c) {
    while (c.Count() > 1) c.OdebratOzarovac(c.Ozarovac(c.Count() - 1));
  };
  const Case cases[] = {
      {"no machine", [](TKolekceOzarovacu& c) { while (c.Count() > 0) c.OdebratOzarovac(c.Ozarovac(0)); }, 0, true, {}, {}},
      {"no MLC",
       [&](TKolekceOzarovacu& c) {
         onlyFirst(c);
         c.Ozarovac(0)->MLC.reset();
       },
       1, false, ErrorLogLine(u"NaplnListBoxOzarovacu"_qs, u"No treatment unit has configured MLC."_qs), {}},
      {"only electrons",
       [&](TKolekceOzarovacu& c) {
         onlyFirst(c);
         // Every beam becomes electrons, leaving no X-ray beam.
         for (int32_t i = 0; i < c.Ozarovac(0)->PocetSvazku(); ++i) c.Ozarovac(0)->Svazek(i)->Zareni = elektrony;
       },
       1, false,
       ErrorLogLine(u"NaplnListBoxOzarovacu"_qs, u"No beam has configured MLC or all beams are electron beams."_qs), {}},
      {"electrons among X-rays",
       [&](TKolekceOzarovacu& c) {
         onlyFirst(c);
         // Beams 0 and 2, X06 and X15 in the default order, become electrons. That leaves X10, X06
         // FFF and X10 FFF, and X10 becomes the selected unit.
         c.Ozarovac(0)->Svazek(0)->Zareni = elektrony;
         c.Ozarovac(0)->Svazek(2)->Zareni = elektrony;
       },
       0, false, {}, {u"X10"_qs, u"X06 FFF"_qs, u"X10 FFF"_qs}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop_.Reset();
    // Each case starts with no log file, so LogLines holds only this start's line.
    QFile::remove(log().FileName());
    // The reader builds the defaults in memory, applies the case's edit and returns true, as if
    // the file had been read.
    TQuolvaneForm& w = Start([&](TQuolvaneConfiguration& config) {
      config.CreateDefaultConfiguration();
      c.edit(*config.KolekceOzr);
      return true;
    });
    // A case with no codes expects a failed start. For example, "no MLC" gives failure, one beep,
    // one log line and no box.
    const bool fails = c.energies.isEmpty();
    EXPECT_EQ(w.StartupFailed(), fails);
    EXPECT_EQ(w.isVisible(), !fails);  // a failed start closes the window by itself
    EXPECT_EQ(desktop_.beeps(), c.beeps);
    const auto messages = desktop_.messages();
    if (c.box1702) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].Text, LanguageText(1702));
      EXPECT_EQ(messages[0].Caption, QString());
      EXPECT_EQ(messages[0].Obr, 4);
    } else {
      EXPECT_TRUE(messages.empty());
    }
    EXPECT_EQ(LogLines(), c.logLine.isEmpty() ? QStringList() : QStringList{c.logLine});
    EXPECT_EQ(Items(w.ComboBox2), c.energies);
    // A good start arms the timer; on a slow machine it has fired already (interval 0).
    EXPECT_EQ(w.Timer1->isActive() || w.Timer1->interval() == 0, !fails);
    if (!fails) {
      EXPECT_EQ(w.OzrJed->KodZareni, u"X10"_qs);
      // Only a started window is closed here; a failed start has already closed itself.
      Close(w);
    }
  }
}

// The reader half-fills the configuration and then throws. The start logs the error once, drops
// the half-read values, writes the defaults to the file and shows no box.
TEST_F(MainWindowStartup, ReadingCutShortStartsFromTheDefaultsAndWritesThem) {
  TQuolvaneForm& w = Start([](TQuolvaneConfiguration& config) -> bool {
    config.Pracoviste = u"Half read"_qs;
    config.KolekceOzr = std::make_unique<TKolekceOzarovacu>(false);
    throw EVemraError("Number of linacs: 'two' is not a valid integer value");
  });
  EXPECT_FALSE(w.StartupFailed());
  EXPECT_EQ(LogLines(), QStringList{ErrorLogLine(u"FormCreate"_qs, u"Number of linacs: 'two' is not a valid integer value"_qs)});
  EXPECT_EQ(Items(w.ComboBox1), kDefaultMachines);
  // Pracoviste was set before the throw and is now empty, so the defaults replace the half-read
  // values rather than merge with them.
  EXPECT_TRUE(w.Configuration()->Pracoviste.isEmpty());
  // In the file, a tab follows the tag, and each value ends with a semicolon and CR LF.
  EXPECT_TRUE(Bytes(config().FileName()).contains("<Number of linacs>\t3;\r\n"));
  EXPECT_TRUE(desktop_.messages().empty());
  Close(w);
}

using MainWindowStatusBar = AppShellFixture;

// The status bar has fixed widths of 300, 300 and 100. A text too long is elided and shown whole
// in the tooltip, out-of-range indices are ignored, and Timer2 clears all panels.
TEST_F(MainWindowStatusBar, PanelsKeepTheirWidthElideLongTextsAndIgnoreIndicesBeyondThem) {
  TQuolvaneForm& w = Start();
  TStatusBar* bar = w.StatusBar4;
  ASSERT_EQ(bar->PanelCount(), 3);
  const std::vector<int32_t> widths = {bar->PanelWidth(0), bar->PanelWidth(1), bar->PanelWidth(2)};
  EXPECT_EQ(widths, (std::vector<int32_t>{300, 300, 100}));
  const auto shownWidths = [&] {
    return std::vector<int32_t>{bar->Panel(0)->width(), bar->Panel(1)->width(), bar->Panel(2)->width()};
  };
  // The widths as laid out on screen, compared again after the event loop has run, so any relayout
  // would show.
  const std::vector<int32_t> shownBefore = shownWidths();
  const QString longText = u"Building the phantom study. Body model"_qs;
  // 400 wide characters cannot fit the 100-wide third panel, so the text must be elided.
  const QString tooLong = QString(400, u'W');

  // A text that fits is shown whole; one that does not is elided, whole in the tooltip; neither
  // changes any panel's width.
  w.SetStatusText(longText, 0);
  EXPECT_EQ(bar->PanelText(0), longText);
  EXPECT_EQ(bar->Panel(0)->text(), longText);
  EXPECT_TRUE(bar->Panel(0)->toolTip().isEmpty());
  w.SetStatusText(tooLong, 2);
  EXPECT_EQ(bar->PanelText(2), tooLong);
  EXPECT_NE(bar->Panel(2)->text(), tooLong);
  // U+2026, the horizontal ellipsis, ends an elided text.
  EXPECT_TRUE(bar->Panel(2)->text().endsWith(QChar(0x2026)));
  EXPECT_EQ(bar->Panel(2)->toolTip(), tooLong);
  EXPECT_EQ((std::vector<int32_t>{bar->PanelWidth(0), bar->PanelWidth(1), bar->PanelWidth(2)}), widths);
  // Pump lets any pending relayout happen before the shown widths are compared.
  Pump();
  EXPECT_EQ(shownWidths(), shownBefore);

  // Indices beyond the three panels change nothing.
  for (int32_t index : {3, 4, -1}) {
    SCOPED_TRACE(index);
    // -1 is included along with 3 and 4: a negative index is ignored, not wrapped.
    w.SetStatusText(u"ignored"_qs, index);
    EXPECT_EQ((std::vector<int32_t>{bar->PanelWidth(0), bar->PanelWidth(1), bar->PanelWidth(2)}), widths);
    for (int32_t p = 0; p < 3; ++p) EXPECT_NE(bar->PanelText(p), u"ignored"_qs);
  }

  // An empty text clears the panel and its tooltip; so does the five-second timer for all three.
  w.SetStatusText(QString(), 2);
  EXPECT_TRUE(bar->PanelText(2).isEmpty());
  EXPECT_TRUE(bar->Panel(2)->toolTip().isEmpty());
  w.SetStatusText(longText, 1);
  // The timer is started first and its handler then called directly, so the next check shows the
  // handler stops it.
  w.Timer2->start();
  w.Timer2Timer();
  EXPECT_FALSE(w.Timer2->isActive());
  for (int32_t p = 0; p < 3; ++p) {
    // Clearing leaves each panel's width as it was.
    EXPECT_EQ(bar->PanelWidth(p), widths[size_t(p)]) << p;
    EXPECT_TRUE(bar->PanelText(p).isEmpty()) << p;
  }
  Close(w);
}

using MainWindowLanguage = AppShellFixture;

// Clicking the second language item switches to Czech: the current language and the common data
// change, and every caption from CaptionCases is redone. A page switch writes Cz to the file, and
// switching back to English is written at close.
TEST_F(MainWindowLanguage, LanguageSwitchRecaptionsEveryControlAndReachesTheFile) {
  TQuolvaneForm& w = Start();
  const auto cases = CaptionCases();
  const auto expectLanguage = [&](TJazyk language) {
    for (const CaptionCase& c : cases) {
      SCOPED_TRACE(c.control);
      const QString expected = c.expected(language);
      // An empty expected caption would let an empty control pass the comparison.
      EXPECT_FALSE(expected.isEmpty());
      EXPECT_EQ(c.shown(w), expected);
    }
  };
  expectLanguage(Eng);

  w.RadioGroup3->Item(1)->click();
  EXPECT_EQ(CurrentLanguage(), Cz);
  EXPECT_EQ(CommonData->Jazyk_p(), Cz);
  expectLanguage(Cz);
  // The Czech captions really differ: the switch is not the English table read twice.
  EXPECT_NE(w.BitBtn2->text(), LanguageTextIn(Eng, 1543));

  w.PageControl1->setCurrentIndex(1);  // the page switch writes the configuration
  EXPECT_TRUE(Bytes(config().FileName()).contains("<Language>\tCz;\r\n"));

  w.RadioGroup3->Item(0)->click();
  expectLanguage(Eng);
  Close(w);
  EXPECT_TRUE(Bytes(config().FileName()).contains("<Language>\tEng;\r\n"));
}

// Czech in the configuration selects the second radio item and captions BitBtn1 in Czech before
// any switch.
TEST_F(MainWindowLanguage, ConfiguredLanguageCaptionsTheWindowFromTheStart) {
  TQuolvaneForm& w = Start([](TQuolvaneConfiguration& config) {
    config.CreateDefaultConfiguration();
    config.Jazyk = Cz;
    return true;
  });
  EXPECT_EQ(w.RadioGroup3->ItemIndex(), 1);
  EXPECT_EQ(w.BitBtn1->text(), LanguageTextIn(Cz, 1582));
  Close(w);
}

using MainWindowConfigWrites = AppShellFixture;

// The page switch and the close each write the configuration. A change made after the switch must
// be in the file after closing.
TEST_F(MainWindowConfigWrites, PageSwitchAndCloseWriteTheFile) {
  Close(Start());  // leaves the default file
  TQuolvaneForm& w = Start();
  w.Configuration()->Pracoviste = u"Radiotherapy B"_qs;
  w.PageControl1->setCurrentIndex(1);
  EXPECT_TRUE(Bytes(config().FileName()).contains("<Department>\tRadiotherapy B;\r\n"));
  // Back on the export page the destinations are listed anew from the services.
  w.Configuration()->DCMSList[1]->ServiceName = u"Second OIS"_qs;
  w.PageControl1->setCurrentIndex(0);
  EXPECT_EQ(ListItems(w.ListBox1), QStringList{u"Second OIS"_qs});
  w.Configuration()->Pracoviste = u"Radiotherapy C"_qs;
  Close(w);
  EXPECT_TRUE(Bytes(config().FileName()).contains("<Department>\tRadiotherapy C;\r\n"));
  EXPECT_TRUE(desktop_.messages().empty());
}

// The default patient is stored at close only when CheckBox8 is ticked. Edit6, Edit7 and Edit5
// give the parts in that order, each trimmed of spaces and tabs and joined with '#'; for example,
// "12 34  " becomes 12 34, keeping the inner space. Unticked, the default patient stays.
TEST_F(MainWindowConfigWrites, CloseStoresTheTrimmedPatientOnlyWhenAskedTo) {
  struct Case {
    bool ticked;
    const char* stored;
  } cases[] = {{true, "<Default Patient>\tJana#Nov\xC3\xA1k#12 34;\r\n"},
               {false, "<Default Patient>\tChecks#Acceptance#1234567890;\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticked);
    QFile::remove(config().FileName());
    TQuolvaneForm& w = Start();
    w.Edit6->setText(u"  Jana "_qs);
    w.Edit7->setText(u"\tNov\u00E1k"_qs);
    w.Edit5->setText(u"12 34  "_qs);
    w.CheckBox8->setChecked(c.ticked);
    Close(w);
    EXPECT_TRUE(Bytes(config().FileName()).contains(c.stored));
  }
}

// The file holds one machine, one service and an old patient. BitBtn2, answered yes, writes the
// defaults and reads them back: the file then holds three linacs and the default patient.
// ComboBox2 and ComboBox3 show the new first machine's codes and aliases, while ComboBox1 keeps
// the old machine.
TEST_F(MainWindowConfigWrites, CreateDefaultDataRebuildsTheListsFromTheFileItWroteAndRead) {
  Write(config().FileName(),
        ConfigText({u"<Language>\tEng;"_qs, u"<Department>\tOld;"_qs, u"<Number of dicom services>\t1;"_qs,
                    u"<DCMS_1>\tOWN,OWN_AE,104,10.0.0.1,12;"_qs, u"<Lenght unit>\tmm;"_qs, u"<Dose unit>\tGy;"_qs,
                    u"<Number of linacs>\t1;"_qs, u"<LU_1 begin>"_qs, u"<LU Name>\tLinac A;"_qs,
                    u"<LU Type>\tTalvex;"_qs, u"<Beam matched aliases>\tA_LU;"_qs, u"<Number of X enegies>\t1;"_qs,
                    u"<X_1 begin>"_qs, u"<Beam code>\tX08;"_qs, u"<X_1 end>"_qs, u"<LU_1 end>"_qs,
                    u"<Default Patient>\tOld#Patient#1;"_qs}));
  TQuolvaneForm& w = Start();
  ASSERT_EQ(Items(w.ComboBox1), QStringList{u"Linac A"_qs});
  EXPECT_EQ(Items(w.ComboBox3), QStringList{u"A_LU"_qs});

  desktop_.ScriptAnswers({kAnswerYes});  // yes, replace the services and linacs
  w.BitBtn2->click();
  const QByteArray file = Bytes(config().FileName());
  EXPECT_TRUE(file.contains("<Number of linacs>\t3;\r\n"));
  EXPECT_TRUE(file.contains("<Default Patient>\tChecks#Acceptance#1234567890;\r\n"));
  EXPECT_EQ(Items(w.ComboBox1), QStringList{u"Linac A"_qs});  // the machine list is left as it was
  EXPECT_EQ(Items(w.ComboBox2), kOstrelCodes);
  EXPECT_EQ(Items(w.ComboBox3), kFourAliases);
  ASSERT_NE(w.Ozar, nullptr);
  // Ozar points into the collection read back, not at an object left over from before.
  EXPECT_EQ(w.Ozar, w.Configuration()->KolekceOzr->Ozarovac(0));
  // The units are the reader's: the built-in defaults carry no energy, the file's code does.
  ASSERT_NE(w.OzrJed, nullptr);
  // Energy 6 comes from the code X06 as read back.
  EXPECT_EQ(w.OzrJed->Energie, 6);
  EXPECT_EQ(w.Ozar->GetSvazek(u"X06 FFF"_qs)->Zareni, X_FFF);
  EXPECT_EQ(w.DefaultPac(), QString::fromLatin1(kDefaultPatient));
  // The question asked first is the only box.
  ASSERT_EQ(desktop_.messages().size(), 1u);
  EXPECT_EQ(desktop_.messages()[0].Text, LanguageText(3136));
  Close(w);
}

using MainWindowRulings = AppShellFixture;

// With files capped at 512 bytes, the write triggered by the page switch fails. The result is one
// box starting with text 417, one log line, and the old file left byte for byte. After the cap is
// lifted, the close writes successfully.
TEST_F(MainWindowRulings, PageSwitchWhoseWriteFailsTellsTheUserAndKeepsTheOldFile) {
  Close(Start());
  TQuolvaneForm& w = Start();
  const QByteArray old = Bytes(config().FileName());
  // The old file exceeds the cap, so the capped write cannot fit, and a truncated file would
  // differ from it.
  ASSERT_GT(old.size(), 512);
  QFile::remove(log().FileName());
  w.Configuration()->Pracoviste = u"Never stored"_qs;
  {
    // Scoped to the switch alone, so the cap is lifted before the checks and the close.
    const FileSizeLimit limit(512);
    w.PageControl1->setCurrentIndex(1);
  }
  EXPECT_EQ(w.PageControl1->currentIndex(), 1);  // the switch itself is allowed
  const auto messages = desktop_.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].Text.startsWith(LanguageText(417)));
  EXPECT_EQ(messages[0].Obr, 4);
  const QStringList log = LogLines();
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].startsWith(u"Class: TQuolvanForm, method: WriteConfigFile; Error:"_qs));
  // The failed write left the file as it was, not cut at 512 bytes.
  EXPECT_EQ(Bytes(config().FileName()), old);

  // The close writes again, and now the write succeeds.
  desktop_.Reset();
  Close(w);
  EXPECT_TRUE(Bytes(config().FileName()).contains("<Department>\tNever stored;\r\n"));
  EXPECT_TRUE(desktop_.messages().empty());
}

// The same cap at first start: no file is left, one box is shown and one line logged, and the
// defaults in memory serve. The close then writes the file without a box.
TEST_F(MainWindowRulings, StartUpWhoseWriteFailsTellsTheUserAndGoesOn) {
  TQuolvaneForm* w = nullptr;
  {
    const FileSizeLimit limit(512);
    // A pointer is kept, because the window is started inside the block that holds the cap.
    w = &Start();
  }
  EXPECT_FALSE(QFileInfo::exists(config().FileName()));
  ASSERT_EQ(desktop_.messages().size(), 1u);
  EXPECT_EQ(LogLines().size(), 1);
  EXPECT_EQ(Items(w->ComboBox1), kDefaultMachines);  // the defaults in memory serve
  Close(*w);
  EXPECT_TRUE(QFileInfo::exists(config().FileName()));  // shutdown reports nothing
  EXPECT_EQ(desktop_.messages().size(), 1u);
}

// A window whose phantom study cannot be built.
class FailingPhantomForm : public TQuolvaneForm {
 public:
  using TQuolvaneForm::TQuolvaneForm;

 protected:
  // Throws from the step that builds the phantom study, which Timer1's handler runs.
  void BuildPhantomStudy() override { throw EVemraError("the phantom study could not be built"); }
};

// An exception thrown inside Timer1's handler must end in one message box and one log line naming
// Timer1Timer, and never pass through the event loop.
TEST_F(MainWindowRulings, ExceptionInsideAHandlerReachesTheMessageBoxNotTheEventLoop) {
  FailingPhantomForm& w = Start<FailingPhantomForm>();
  // The start-up armed the timer; on a slow machine it has fired already (interval 0).
  ASSERT_TRUE(w.Timer1->isActive() || w.Timer1->interval() == 0);
  // Restarting with 0 makes the timer fire at the next turn of the event loop instead of waiting
  // out its interval.
  if (w.Timer1->isActive()) w.Timer1->start(0);
  // Runs through the event loop: an exception escaping the handler would end the test here.
  ASSERT_TRUE(PumpUntil([&] { return !w.Timer1->isActive(); }));
  // One more pump, so anything the handler queued runs before the checks.
  Pump();
  const auto messages = desktop_.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, u"the phantom study could not be built"_qs);
  EXPECT_EQ(LogLines(), QStringList{ErrorLogLine(u"Timer1Timer"_qs, u"the phantom study could not be built"_qs)});
  EXPECT_FALSE(w.Timer1->isActive());  // the timer's work runs once
  Close(w);
}

}  // namespace
