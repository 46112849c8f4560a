/*
 * Drives the main window through the shell fixture: each test starts a window with Start,
 * sometimes with a reader that fills, edits or rejects the configuration, acts on the window, and
 * checks what it left behind. Those traces are the combo and list contents, the bytes of the
 * configuration file, the quiet desktop's messages and beeps, and the log lines. The start-up
 * tests cover a first start writing the defaults and a second reading them, the station file's
 * removal, machine collections that leave nothing usable, and a reading that throws. The later
 * groups cover status-bar panel widths, captions in both languages, when the configuration file is
 * written, and how a failed write or a throwing handler is reported while the process goes on.
 */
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

// Collects the text of each line of the list in row order; an empty list gives an empty list.
QStringList ListItems(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

// The machines of the default configuration, in the order ComboBox1 must list them.
const QStringList kDefaultMachines = {u"Ostrel HD"_qs, u"Talvex"_qs, u"Calvaro"_qs};
// The beam codes of the first default machine, in the order ComboBox2 lists them when that machine
// is chosen.
const QStringList kOstrelCodes = {u"X06"_qs, u"X10"_qs, u"X15"_qs, u"X06 FFF"_qs, u"X10 FFF"_qs};
// The aliases ComboBox3 shows for the first default machine.
const QStringList kFourAliases = {u"1_LU"_qs, u"2_LU"_qs, u"3_LU"_qs, u"4_LU"_qs};

// While alive, files can grow to no more than `bytes`; a write beyond fails instead of
// stopping the process.
class FileSizeLimit {
 public:
  // Saves both limits, then ignores SIGXFSZ so that a write past the limit returns an error to the
  // writer instead of the signal ending the test process. Only the soft limit is lowered and the
  // hard limit is kept, so no privilege is needed.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved_;
    lower.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  // Puts back the saved limits and then the previous handler, so no write can meet the lowered
  // limit while the default handler is in force.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  // The soft and hard file-size limits in force before the constructor ran.
  rlimit saved_{};
  // The SIGXFSZ disposition that std::signal returned, restored by the destructor.
  void (*oldHandler_)(int) = nullptr;
};

using AppShellStartup = AppShellFixture;

// Both starts use the same working directory: the first finds no file and writes the defaults, and
// the second must read that file and show the same state.
TEST_F(AppShellStartup, FirstStartWritesTheDefaultsAndASecondStartReadsThemBack) {
  TQuolvaneForm& first = Start();
  EXPECT_FALSE(first.StartupFailed());
  ASSERT_TRUE(QFileInfo::exists(QString::fromLatin1(kConfigFileName)));
  const QByteArray written = Bytes(QString::fromLatin1(kConfigFileName));
  EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF"));

  // Run on both windows, so the defaults built in memory and the defaults read back from the file
  // must agree field by field. An ASSERT that fails inside this lambda only returns from the
  // lambda, so the test goes on.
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
    EXPECT_EQ(w.Configuration()->DCMSList[0]->Add, kTestLocalIP);
    // Each entry of XCanvas must have been created by the start-up.
    for (const auto& c : w.XCanvas) EXPECT_NE(c, nullptr);
    // The start-up armed its timer; on a slow machine it has fired already and set its interval
    // to 0 as it does then.
    EXPECT_TRUE(w.Timer1->isActive() || w.Timer1->interval() == 0);
    // At start the side panel is hidden and the first page is current.
    EXPECT_FALSE(w.Panel2->isVisible());
    EXPECT_EQ(w.PageControl1->currentIndex(), 0);
    for (const QToolButton* b : {w.SpeedButton3, w.SpeedButton4, w.SpeedButton5, w.SpeedButton6}) {
      EXPECT_EQ(b->toolTip(), LanguageText(963));
    }
    // The start creates the shared settings object, and its length unit is millimetres.
    ASSERT_NE(CommonData, nullptr);
    EXPECT_EQ(CommonData->UnitOfLength(), mm);
  };
  expectDefaults(first);
  // The close runs the shutdown write. Because `written` was taken before it, the byte comparison
  // after the second start also requires that write to reproduce the first file exactly.
  Close(first);

  TQuolvaneForm& second = Start();
  expectDefaults(second);
  // Read, not rebuilt: a unit of the file has the energy of its code.
  ASSERT_NE(second.Ozar, nullptr);
  // The energy and the kind of radiation are read from the file for the code, not taken from the
  // built-in defaults.
  EXPECT_EQ(second.Ozar->GetSvazek(u"X10 FFF"_qs)->Energie, 10);
  EXPECT_EQ(second.Ozar->GetSvazek(u"X10 FFF"_qs)->Zareni, X_FFF);
  EXPECT_EQ(Bytes(QString::fromLatin1(kConfigFileName)), written);  // a good reading writes nothing
  EXPECT_TRUE(desktop_.messages().empty());
  EXPECT_EQ(desktop_.beeps(), 0);
  EXPECT_TRUE(LogLines().isEmpty());
  Close(second);
}

// The station file is left read-only each time, so its deletion cannot depend on the file being
// writable. It is put back before the close, so the deletion at close is checked on its own. After
// the close, the station object and the shared settings are both gone.
TEST_F(AppShellStartup, StationFileIsDeletedAtStartAndAtCloseAndNeverWritten) {
  const auto leaveStationFile = [&](const QString& name) {
    // The eleven bytes are the whole of the given text.
    Write(name, QByteArray("old station", 11));
    ASSERT_TRUE(QFile::setPermissions(name, QFileDevice::ReadOwner));
  };
  // The names differ only in letter case; on a case-sensitive file system each one is a separate
  // file, and each must be removed.
  for (const QString& name : {u"VemrAInfo.vmr"_qs, u"VemraInfo.vmr"_qs, u"VEMRAINFO.VMR"_qs}) {
    SCOPED_TRACE(name.toStdString());
    leaveStationFile(name);
    TQuolvaneForm& w = Start();
    EXPECT_FALSE(QFileInfo::exists(name));
    ASSERT_NE(VemrAInfo, nullptr);
    // The start has created the station object, with its Nacteno flag false.
    EXPECT_FALSE(VemrAInfo->Nacteno);
    leaveStationFile(name);
    Close(w);
    EXPECT_FALSE(QFileInfo::exists(name));
    EXPECT_EQ(VemrAInfo, nullptr);
    EXPECT_EQ(CommonData, nullptr);
    EXPECT_TRUE(QDir::current().entryList({u"*.vmr"_qs}, QDir::Files | QDir::Hidden).isEmpty());
  }
}

// The machine collections that leave no usable machine, and one with electrons among X-rays.
TEST_F(AppShellStartup, MachineListsNeedAnMLCMachineWithXRays) {
  // `beeps`, `box1702` and `logLine` give what the desktop and the log must record. `energies` is
  // the expected content of ComboBox2; when it is empty, the start must fail.
  struct Case {
    const char* what;
    std::function<void(TKolekceOzarovacu&)> edit;
    int beeps;
    bool box1702;
    QString logLine;
    QStringList energies;
  };
  // Removes machines from the end until one is left, so the machine at index 0 is the one that
  // stays.
  const auto onlyFirst = [](TKolekceOzarovacu& c) {
    while (c.Count() > 1) c.OdebratOzarovac(c.Ozarovac(c.Count() - 1));
  };
  // The first three cases leave no usable machine and the start must fail. "no machine" is
  // reported only by the message box, with no beep and no log line; the other two give one beep
  // and one log line from NaplnListBoxOzarovacu.
  const Case cases[] = {
      {"no machine", [](TKolekceOzarovacu& c) { while (c.Count() > 0) c.OdebratOzarovac(c.Ozarovac(0)); }, 0, true, {}, {}},
      {"no MLC",
       [&](TKolekceOzarovacu& c) {
         onlyFirst(c);
         // The machine keeps its beams but loses its MLC.
         c.Ozarovac(0)->MLC.reset();
       },
       1, false, ErrorLogLine(u"NaplnListBoxOzarovacu"_qs, u"No treatment unit has configured MLC."_qs), {}},
      {"only electrons",
       [&](TKolekceOzarovacu& c) {
         onlyFirst(c);
         // Every beam of the remaining machine becomes an electron beam, so no X-ray beam is left.
         for (int32_t i = 0; i < c.Ozarovac(0)->PocetSvazku(); ++i) c.Ozarovac(0)->Svazek(i)->Zareni = elektrony;
       },
       1, false,
       ErrorLogLine(u"NaplnListBoxOzarovacu"_qs, u"No beam has configured MLC or all beams are electron beams."_qs), {}},
      {"electrons among X-rays",
       [&](TKolekceOzarovacu& c) {
         onlyFirst(c);
         // Turning beams 0 and 2 of the first default machine (X06 and X15) into electrons removes
         // them from the energy list. Of the five codes, X10, X06 FFF and X10 FFF remain, and X10,
         // now first, becomes the chosen unit.
         c.Ozarovac(0)->Svazek(0)->Zareni = elektrony;
         c.Ozarovac(0)->Svazek(2)->Zareni = elektrony;
       },
       0, false, {}, {u"X10"_qs, u"X06 FFF"_qs, u"X10 FFF"_qs}},
  };
  // Each case starts a new window in the same directory. The desktop record and the log file are
  // cleared first, so the counts belong to this case alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop_.Reset();
    QFile::remove(QString::fromLatin1(kLogFileName));
    // The reader builds the defaults and then edits the machine collection before the window sees
    // it; returning true reports a good reading.
    TQuolvaneForm& w = Start([&](TQuolvaneConfiguration& config) {
      config.CreateDefaultConfiguration();
      c.edit(*config.KolekceOzr);
      return true;
    });
    // Whether the start must fail is taken from the expected energies: an empty list means
    // failure.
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
    // Only a window that started is closed here; a failed start has already closed its window.
    if (!fails) {
      EXPECT_EQ(w.OzrJed->KodZareni, u"X10"_qs);
      Close(w);
    }
  }
}

// The reader fills part of the configuration and then throws. The window logs the error under
// FormCreate and drops the half-read values, so Pracoviste is empty. It then starts from the
// defaults and writes them, including three linacs, without showing a message.
TEST_F(AppShellStartup, ReadingCutShortStartsFromTheDefaultsAndWritesThem) {
  TQuolvaneForm& w = Start([](TQuolvaneConfiguration& config) -> bool {
    config.Pracoviste = u"Half read"_qs;
    config.KolekceOzr = std::make_unique<TKolekceOzarovacu>(false);
    throw EVemraError("Number of linacs: 'two' is not a valid integer value");
  });
  EXPECT_FALSE(w.StartupFailed());
  EXPECT_EQ(LogLines(), QStringList{ErrorLogLine(u"FormCreate"_qs, u"Number of linacs: 'two' is not a valid integer value"_qs)});
  EXPECT_EQ(Items(w.ComboBox1), kDefaultMachines);
  EXPECT_TRUE(w.Configuration()->Pracoviste.isEmpty());
  EXPECT_TRUE(Bytes(QString::fromLatin1(kConfigFileName)).contains("<Number of linacs>\t3;\r\n"));
  EXPECT_TRUE(desktop_.messages().empty());
  Close(w);
}

using AppShellStatusBar = AppShellFixture;

// A panel's width is the text's horizontal advance plus that of "XX". For example, the text "i"
// gives the width of "iXX".
TEST_F(AppShellStatusBar, PanelsTakeTheWidthOfTheirTextAndIgnoreIndicesBeyondThem) {
  TQuolvaneForm& w = Start();
  TStatusBar* bar = w.StatusBar4;
  ASSERT_EQ(bar->PanelCount(), 3);
  const QFontMetrics metrics(bar->font());
  const QString longText = u"Building the phantom study. Body model"_qs;

  w.SetStatusText(longText, 0);
  EXPECT_EQ(bar->PanelText(0), longText);
  EXPECT_EQ(bar->PanelWidth(0), metrics.horizontalAdvance(longText + u"XX"_qs));
  w.SetStatusText(u"i"_qs, 2);
  EXPECT_EQ(bar->PanelWidth(2), metrics.horizontalAdvance(u"iXX"_qs));

  // Indices beyond the three panels change nothing.
  const std::vector<int32_t> before = {bar->PanelWidth(0), bar->PanelWidth(1), bar->PanelWidth(2)};
  // The indices 3 and 4 lie past the last panel, and -1 lies before the first.
  for (int32_t index : {3, 4, -1}) {
    SCOPED_TRACE(index);
    w.SetStatusText(u"ignored"_qs, index);
    // The widths must be unchanged, and no panel may have taken the text.
    EXPECT_EQ((std::vector<int32_t>{bar->PanelWidth(0), bar->PanelWidth(1), bar->PanelWidth(2)}), before);
    for (int32_t p = 0; p < 3; ++p) EXPECT_NE(bar->PanelText(p), u"ignored"_qs);
  }

  // An empty text clears the panel back to 300 pixels; so does the five-second timer for all three.
  w.SetStatusText(QString(), 0);
  EXPECT_EQ(bar->PanelWidth(0), 300);
  EXPECT_TRUE(bar->PanelText(0).isEmpty());
  w.SetStatusText(longText, 1);
  // The timer is started and its handler is called directly rather than waited for. The handler
  // must stop the timer and clear all three panels, including panel 1, which was just filled.
  w.Timer2->start();
  w.Timer2Timer();
  EXPECT_FALSE(w.Timer2->isActive());
  for (int32_t p = 0; p < 3; ++p) {
    EXPECT_EQ(bar->PanelWidth(p), 300) << p;
    EXPECT_TRUE(bar->PanelText(p).isEmpty()) << p;
  }
  Close(w);
}

using AppShellCaptions = AppShellFixture;

// Every control of the captions table, as the test reads it back, with the text it must show.
struct CaptionCase {
  // The name shown in the trace when this case fails.
  const char* control;
  // Reads the caption from the live window.
  std::function<QString(TQuolvaneForm&)> shown;
  // Gives the expected caption for a language, looked up only when the test asks for that
  // language.
  std::function<QString(TJazyk)> expected;
};

// Each case pairs a reader that finds its control by object name with the expected text. The grids
// are read in row 0, columns 1 to 5, and AdvStringGrid1 and AdvStringGrid5 must carry the same
// five headers.
std::vector<CaptionCase> CaptionCases() {
  // The lookup by text number is deferred until the language is known, so one table serves every
  // language.
  const auto text = [](TextNumber n) { return [n](TJazyk l) { return LanguageTextIn(l, n); }; };
  const auto label = [](const char* name) {
    return [name](TQuolvaneForm& w) { return w.findChild<QLabel*>(QString::fromLatin1(name))->text(); };
  };
  const auto button = [](const char* name) {
    return [name](TQuolvaneForm& w) { return w.findChild<QAbstractButton*>(QString::fromLatin1(name))->text(); };
  };
  const auto cell = [](const char* grid, int column) {
    return [grid, column](TQuolvaneForm& w) {
      const QTableWidgetItem* item = w.findChild<QTableWidget*>(QString::fromLatin1(grid))->item(0, column);
      // A missing cell reads as an empty caption, which then fails the comparison with the
      // expected text.
      return item ? item->text() : QString();
    };
  };
  std::vector<CaptionCase> cases;
  const std::pair<int, TextNumber> gridColumns[] = {{1, 1550}, {2, 1553}, {3, 1552}, {4, 1551}, {5, 2272}};
  for (const char* grid : {"AdvStringGrid1", "AdvStringGrid5"}) {
    for (const auto& [column, n] : gridColumns) cases.push_back({grid, cell(grid, column), text(n)});
  }
  cases.push_back({"AdvStringGrid2", cell("AdvStringGrid2", 1), text(208)});
  const std::pair<const char*, TextNumber> buttons[] = {
      {"BBK1", 653},  {"BBK2", 719},  {"BBK3", 615},     {"BBK5", 653},      {"BBK6", 719},      {"BBK7", 615},
      {"BBK10", 653}, {"BBK11", 2079}, {"BBK12", 653},   {"BBK13", 2079},    {"BitBtn1", 1582},  {"BitBtn2", 1543},
      {"BitBtn3", 653}, {"CheckBox1", 699}, {"CheckBox2", 2349}, {"CheckBox3", 2349}, {"CheckBox4", 2351},
      {"CheckBox5", 882}, {"CheckBox8", 2655}};
  for (const auto& [name, n] : buttons) cases.push_back({name, button(name), text(n)});
  const std::pair<const char*, TextNumber> labels[] = {
      {"LK3", 1645},    {"LK12", 773},    {"LK13", 774},    {"LK4", 1551},    {"LK5", 1550},    {"LK6", 1553},
      {"LK7", 1552},    {"LK8", 2372},    {"Label1", 2223}, {"Label2", 1157}, {"Label3", 2160}, {"Label6", 1169},
      {"Label7", 753},  {"Label8", 751},  {"Label9", 752},  {"Label10", 84},  {"Label11", 1450}, {"Label12", 1596},
      {"Label13", 2160}, {"Label14", 174}, {"Label15", 208}, {"Label16", 383}, {"Label17", 141}, {"Label19", 1072},
      {"Label22", 383}, {"Label25", 1981}, {"Label26", 2516}, {"Label29", 923}, {"Label30", 922}, {"Label31", 1502}};
  for (const auto& [name, n] : labels) cases.push_back({name, label(name), text(n)});
  // The caption of BBK4 is the same "IP" in every language; only its tooltip is translated.
  cases.push_back({"BBK4", button("BBK4"), [](TJazyk) { return u"IP"_qs; }});
  cases.push_back({"BBK4 hint", [](TQuolvaneForm& w) { return w.BBK4->toolTip(); }, text(2512)});
  cases.push_back({"BitBtn12", button("BitBtn12"),
                   [](TJazyk l) { return LanguageTextIn(l, 2267) + u". "_qs + LanguageTextIn(l, 1221); }});
  // The monitor-unit label of the first family: what one typed MU counts.
  cases.push_back({"Label4", label("Label4"), text(3111)});
  cases.push_back({"Label5", label("Label5"), [](TJazyk l) { return LanguageTextIn(l, 1852) + u'/' + LanguageTextIn(l, 1853); }});
  cases.push_back({"Label27", label("Label27"), [](TJazyk l) { return u'(' + LanguageTextIn(l, 87) + u')'; }});
  const TextNumber tabs[] = {2386, 2387, 2388, 2485};
  for (int i = 0; i < 4; ++i) {
    cases.push_back({"TabControl1", [i](TQuolvaneForm& w) { return w.TabControl1->tabText(i); }, text(tabs[i])});
  }
  cases.push_back({"RadioGroup1", [](TQuolvaneForm& w) { return w.RadioGroup1->title(); }, text(2517)});
  cases.push_back({"RadioGroup1 item 0", [](TQuolvaneForm& w) { return w.RadioGroup1->Item(0)->text(); }, text(2518)});
  cases.push_back({"RadioGroup1 item 1", [](TQuolvaneForm& w) { return w.RadioGroup1->Item(1)->text(); }, text(2519)});
  cases.push_back({"RadioGroup3", [](TQuolvaneForm& w) { return w.RadioGroup3->title(); }, text(466)});
  for (int i = 0; i < 2; ++i) {
    // The single text 476 holds both item captions separated by '/': item 0 takes the first part
    // and item 1 the second. value(i) gives an empty string when a part is missing, which the
    // check for a non-empty expected text catches.
    cases.push_back({"RadioGroup3 item", [i](TQuolvaneForm& w) { return w.RadioGroup3->Item(i)->text(); },
                     [i](TJazyk l) { return LanguageTextIn(l, 476).split(u'/').value(i); }});
  }
  cases.push_back({"PageControl1 page 0", [](TQuolvaneForm& w) { return w.PageControl1->tabText(0); }, text(1845)});
  cases.push_back({"PageControl1 page 1", [](TQuolvaneForm& w) { return w.PageControl1->tabText(1); }, text(467)});
  return cases;
}

// Clicking item 1 switches to Czech, and both the current language and the shared settings must
// follow. The page switch then writes Cz to the file; switching back to English and closing must
// leave Eng there.
TEST_F(AppShellCaptions, LanguageSwitchRecaptionsEveryControlAndReachesTheFile) {
  TQuolvaneForm& w = Start();
  const auto cases = CaptionCases();
  const auto expectLanguage = [&](TJazyk language) {
    for (const CaptionCase& c : cases) {
      SCOPED_TRACE(c.control);
      const QString expected = c.expected(language);
      // Keeps an absent or empty text from passing by matching an empty caption.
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
  EXPECT_TRUE(Bytes(QString::fromLatin1(kConfigFileName)).contains("<Language>\tCz;\r\n"));

  w.RadioGroup3->Item(0)->click();
  expectLanguage(Eng);
  Close(w);
  EXPECT_TRUE(Bytes(QString::fromLatin1(kConfigFileName)).contains("<Language>\tEng;\r\n"));
}

// A language set in the configuration must select its radio item and caption the window before the
// user does anything.
TEST_F(AppShellCaptions, ConfiguredLanguageCaptionsTheWindowFromTheStart) {
  TQuolvaneForm& w = Start([](TQuolvaneConfiguration& config) {
    config.CreateDefaultConfiguration();
    config.Jazyk = Cz;
    return true;
  });
  EXPECT_EQ(w.RadioGroup3->ItemIndex(), 1);
  EXPECT_EQ(w.BitBtn1->text(), LanguageTextIn(Cz, 1582));
  Close(w);
}

using AppShellConfigWrites = AppShellFixture;

// The first start and close leave the default file, which includes a second destination service.
// Going back to page 0 must rebuild ListBox1 from the changed service name, and the close must
// store the latest department.
TEST_F(AppShellConfigWrites, PageSwitchAndCloseWriteTheFile) {
  Close(Start());  // leaves the default file
  TQuolvaneForm& w = Start();
  w.Configuration()->Pracoviste = u"Radiotherapy B"_qs;
  w.PageControl1->setCurrentIndex(1);
  EXPECT_TRUE(Bytes(QString::fromLatin1(kConfigFileName)).contains("<Department>\tRadiotherapy B;\r\n"));
  // Back on the export page the destinations are listed anew from the services.
  w.Configuration()->DCMSList[1]->ServiceName = u"Second OIS"_qs;
  w.PageControl1->setCurrentIndex(0);
  EXPECT_EQ(ListItems(w.ListBox1), QStringList{u"Second OIS"_qs});
  w.Configuration()->Pracoviste = u"Radiotherapy C"_qs;
  Close(w);
  EXPECT_TRUE(Bytes(QString::fromLatin1(kConfigFileName)).contains("<Department>\tRadiotherapy C;\r\n"));
  EXPECT_TRUE(desktop_.messages().empty());
}

// The file is removed before each case, so every window starts from the defaults. With CheckBox8
// ticked, the close trims the outer whitespace of each edit, keeps inner spaces such as in "12
// 34", and joins the parts with '#'. When it is clear, the default patient stays in the file.
TEST_F(AppShellConfigWrites, CloseStoresTheTrimmedPatientOnlyWhenAskedTo) {
  struct Case {
    bool ticked;
    const char* stored;
  } cases[] = {{true, "<Default Patient>\tJana#Nov\xC3\xA1k#12 34;\r\n"},
               {false, "<Default Patient>\tChecks#Acceptance#1234567890;\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticked);
    QFile::remove(QString::fromLatin1(kConfigFileName));
    TQuolvaneForm& w = Start();
    w.Edit6->setText(u"  Jana "_qs);
    w.Edit7->setText(u"\tNov\u00E1k"_qs);
    w.Edit5->setText(u"12 34  "_qs);
    w.CheckBox8->setChecked(c.ticked);
    Close(w);
    EXPECT_TRUE(Bytes(QString::fromLatin1(kConfigFileName)).contains(c.stored));
  }
}

// The file holds one linac with the code X08. BitBtn2 writes the default configuration and reads
// it back: the file then has three linacs and the default patient, and the energies and aliases
// come from the new first machine. ComboBox1 keeps the old list.
TEST_F(AppShellConfigWrites, CreateDefaultDataRebuildsTheListsFromTheFileItWroteAndRead) {
  Write(QString::fromLatin1(kConfigFileName),
        ConfigText({u"<Language>\tEng;"_qs, u"<Department>\tOld;"_qs, u"<Number of dicom services>\t1;"_qs,
                    u"<DCMS_1>\tOWN,OWN_AE,104,10.0.0.1,12;"_qs, u"<Lenght unit>\tmm;"_qs, u"<Dose unit>\tGy;"_qs,
                    u"<Number of linacs>\t1;"_qs, u"<LU_1 begin>"_qs, u"<LU Name>\tLinac A;"_qs,
                    u"<LU Type>\tTalvex;"_qs, u"<Beam matched aliases>\tA_LU;"_qs, u"<Number of X enegies>\t1;"_qs,
                    u"<X_1 begin>"_qs, u"<Beam code>\tX08;"_qs, u"<X_1 end>"_qs, u"<LU_1 end>"_qs,
                    u"<Default Patient>\tOld#Patient#1;"_qs}));
  TQuolvaneForm& w = Start();
  ASSERT_EQ(Items(w.ComboBox1), QStringList{u"Linac A"_qs});
  EXPECT_EQ(Items(w.ComboBox3), QStringList{u"A_LU"_qs});

  w.BitBtn2->click();
  const QByteArray file = Bytes(QString::fromLatin1(kConfigFileName));
  EXPECT_TRUE(file.contains("<Number of linacs>\t3;\r\n"));
  EXPECT_TRUE(file.contains("<Default Patient>\tChecks#Acceptance#1234567890;\r\n"));
  EXPECT_EQ(Items(w.ComboBox1), QStringList{u"Linac A"_qs});  // the machine list is left as it was
  EXPECT_EQ(Items(w.ComboBox2), kOstrelCodes);
  EXPECT_EQ(Items(w.ComboBox3), kFourAliases);
  ASSERT_NE(w.Ozar, nullptr);
  EXPECT_EQ(w.Ozar, w.Configuration()->KolekceOzr->Ozarovac(0));
  // The units are the reader's: the built-in defaults carry no energy, the file's code does.
  ASSERT_NE(w.OzrJed, nullptr);
  EXPECT_EQ(w.OzrJed->Energie, 6);
  EXPECT_EQ(w.Ozar->GetSvazek(u"X06 FFF"_qs)->Zareni, X_FFF);
  EXPECT_EQ(w.DefaultPac(), QString::fromLatin1(kDefaultPatient));
  EXPECT_TRUE(desktop_.messages().empty());
  Close(w);
}

using AppShellRulings = AppShellFixture;

// Making the old file longer than the limit ensures the rewrite is cut short. The file left
// untouched shows that a failed write does not replace the old file.
TEST_F(AppShellRulings, PageSwitchWhoseWriteFailsTellsTheUserAndKeepsTheOldFile) {
  Close(Start());
  TQuolvaneForm& w = Start();
  const QByteArray old = Bytes(QString::fromLatin1(kConfigFileName));
  ASSERT_GT(old.size(), 512);
  QFile::remove(QString::fromLatin1(kLogFileName));
  w.Configuration()->Pracoviste = u"Never stored"_qs;
  {
    const FileSizeLimit limit(512);
    // The braces end the limit straight after the switch, so the later close writes without it.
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
  EXPECT_EQ(Bytes(QString::fromLatin1(kConfigFileName)), old);

  // The close writes again, and now the write succeeds.
  desktop_.Reset();
  Close(w);
  EXPECT_TRUE(Bytes(QString::fromLatin1(kConfigFileName)).contains("<Department>\tNever stored;\r\n"));
  EXPECT_TRUE(desktop_.messages().empty());
}

// The limit covers only the start-up. The start must report one message and one log line, keep
// going on the defaults in memory, and leave no file; the close, outside the limit, then writes
// the file.
TEST_F(AppShellRulings, StartUpWhoseWriteFailsTellsTheUserAndGoesOn) {
  TQuolvaneForm* w = nullptr;
  {
    const FileSizeLimit limit(512);
    w = &Start();
  }
  EXPECT_FALSE(QFileInfo::exists(QString::fromLatin1(kConfigFileName)));
  ASSERT_EQ(desktop_.messages().size(), 1u);
  EXPECT_EQ(LogLines().size(), 1);
  EXPECT_EQ(Items(w->ComboBox1), kDefaultMachines);  // the defaults in memory serve
  Close(*w);
  EXPECT_TRUE(QFileInfo::exists(QString::fromLatin1(kConfigFileName)));  // shutdown reports nothing
  EXPECT_EQ(desktop_.messages().size(), 1u);
}

// A window whose phantom study cannot be built.
class FailingPhantomForm : public TQuolvaneForm {
 public:
  using TQuolvaneForm::TQuolvaneForm;

 protected:
  // Throws from inside the timer's work, so the test can see where the exception ends up.
  void BuildPhantomStudy() override { throw EVemraError("the phantom study could not be built"); }
};

TEST_F(AppShellRulings, ExceptionInsideAHandlerReachesTheMessageBoxNotTheEventLoop) {
  FailingPhantomForm& w = Start<FailingPhantomForm>();
  // The start-up armed the timer; on a slow machine it has fired already (interval 0).
  ASSERT_TRUE(w.Timer1->isActive() || w.Timer1->interval() == 0);
  // A timer still pending is restarted with interval 0, so it fires on the next pass of the loop
  // instead of after its full interval.
  if (w.Timer1->isActive()) w.Timer1->start(0);
  // Runs through the event loop: an exception escaping the handler would end the test here.
  ASSERT_TRUE(PumpUntil([&] { return !w.Timer1->isActive(); }));
  // Lets anything the handler queued run before the messages are read.
  Pump();
  const auto messages = desktop_.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, u"the phantom study could not be built"_qs);
  EXPECT_EQ(LogLines(), QStringList{ErrorLogLine(u"Timer1Timer"_qs, u"the phantom study could not be built"_qs)});
  EXPECT_FALSE(w.Timer1->isActive());  // the timer's work runs once
  Close(w);
}

}  // namespace
