// The whole window as a physicist meets it on a desktop of 1920 x 1080 pixels: no text changes the
// window's size, every preview status panel holds its text, Send, Echo and "Save to disk" stay
// disabled while an association runs whatever else happens, damaged or unwritable settings are
// told, "Create Default Data" asks first, and the texts of a failed connection, a time-out and the
// multi-field question follow the language.
// CTest label: window-layout
#include "app/paint_box.h"
#include "app/tests/send_save_support.h"
#include "dicom/tests/dicom_assoc_support.h"
#include "machines/segment_sequence.h"
#include "plan/plan.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace send_save;
using namespace std::chrono_literals;

// The window with the service grids' refill within reach, as the configuration page runs it.
class WholeForm : public TQuolvaneForm {
 public:
  using TQuolvaneForm::TQuolvaneForm;
  using TQuolvaneForm::FillServiceGrids;
};

class MainWindowWhole : public SendSaveFixture {
 protected:
  // Every panel's whole text measured in the panel's font within the panel's room; the panels
  // that do not hold theirs, described.
  static QStringList PanelsCut(const TStatusBar* bar, const QString& where) {
    QStringList cut;
    for (int32_t p = 0; p < bar->PanelCount(); ++p) {
      const TStatusPanel* panel = bar->Panel(p);
      const int needed = QFontMetrics(panel->font()).horizontalAdvance(panel->FullText());
      if (needed > panel->contentsRect().width() || !panel->ShowsWholeText()) {
        cut << where + u" panel "_qs + QString::number(p) + u": \""_qs + panel->FullText() + u"\" needs "_qs +
                   QString::number(needed) + u" px of "_qs + QString::number(panel->contentsRect().width());
      }
    }
    return cut;
  }
  static int ShownSteps(const TQuolvaneForm& w) {
    if (!w.OzarPlan || w.OzarPlan->PocetPoli() == 0) return 0;
    if (w.TabControl1->currentIndex() == 0 && w.RadioGroup2->ItemIndex() == 7) return w.OzarPlan->PocetPoli();
    const TIMRTSequence* seq = w.OzarPlan->Pole(0)->IMRTSequence_p();
    return seq && seq->PocetSeg > 0 ? seq->PocetSeg : 1;
  }
  static std::array<QImage, 4> Pictures(const TQuolvaneForm& w) {
    return {w.AcceleratedPaintBox1->Picture().copy(), w.AcceleratedPaintBox2->Picture().copy(),
            w.AcceleratedPaintBox3->Picture().copy(), w.AcceleratedPaintBox4->Picture().copy()};
  }
};

// The test entry's screen is the desktop the window was made for; the window fits on it.
TEST_F(MainWindowWhole, WindowStartsWholeOnTheDesktop) {
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));
  TQuolvaneForm& w = StartWithPhantom();
  EXPECT_EQ(w.size(), QSize(1800, 911));
  EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(w.geometry()));
  for (QWidget* c : std::initializer_list<QWidget*>{w.BitBtn1, w.CheckBox1, w.CancelSendButton, w.Edit3, w.StatusBar4}) {
    const QRect onWindow(c->mapTo(&w, QPoint(0, 0)), c->size());
    EXPECT_TRUE(w.rect().contains(onWindow)) << c->objectName().toStdString();
  }
}

// A saved file's long path, a refusal and every text of the table in both languages leave the
// window as wide as it was; the whole text stands in the panel's tooltip and in the log.
TEST_F(MainWindowWhole, NoStatusTextChangesTheWindowsSize) {
  TQuolvaneForm& w = StartWithPhantom();
  const QSize size = w.size();

  // Save to disk from a working directory deep enough for a path of more than 200 characters.
  QString deep = QDir::currentPath();
  while (deep.size() < 180) deep += u"/folder_of_the_physicist"_qs;
  ASSERT_TRUE(QDir().mkpath(deep));
  ASSERT_TRUE(QDir::setCurrent(deep));
  w.Edit5->setText(u"123456/1234"_qs);
  w.CheckBox1->setChecked(true);
  desktop_.Reset();
  w.BitBtn1Click();
  Pump();
  const QStringList files = QDir(deep + u"/1234561234"_qs).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  const QString path = deep + u"/1234561234/"_qs + files[0];
  EXPECT_GE(path.size(), 200);
  EXPECT_EQ(Status(w), LanguageText(3120).arg(path));
  EXPECT_EQ(w.StatusBar4->Panel(0)->toolTip(), Status(w)) << "the panel is narrower than the path: whole in the tooltip";
  EXPECT_TRUE(LogLines().contains(u"RT Plan saved to "_qs + path));
  EXPECT_EQ(w.size(), size);

  // The MLC test on the linac whose leaves travel along Y is refused, in both languages.
  for (const TJazyk language : {Eng, Cz}) {
    SCOPED_TRACE(language == Cz ? "Czech" : "English");
    SwitchLanguage(w, language);
    ChooseMachine(w, u"Calvaro"_qs);
    ChoosePattern(w, 1, 4);
    desktop_.Reset();
    w.BitBtn1Click();
    Pump();
    const auto boxes = desktop_.messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, Status(w));
    EXPECT_TRUE(Status(w).contains(u"MLCSoftEpid"_qs)) << Status(w).toStdString();
    EXPECT_EQ(w.size(), size);
    w.SetStatusText(QString(), 0);
    Pump();
    EXPECT_EQ(w.size(), size);
  }

  // Every text the table holds, in every panel.
  for (const TJazyk language : {Eng, Cz}) {
    for (const TextNumber n : LanguageTextNumbers(language)) {
      for (int32_t panel = 0; panel < 3; ++panel) w.SetStatusText(LanguageTextIn(language, n), panel);
    }
  }
  Pump();
  EXPECT_EQ(w.size(), size);
  EXPECT_LE(w.minimumSizeHint().width(), size.width());
}

// Every default pattern on every default linac, every segment or beam of it: the three panels of
// both beam's-eye views show their whole text in English and in Czech, the normal view at the
// window's default size and the maximised one on its page. A five-digit total fits as well.
TEST_F(MainWindowWhole, PreviewStatusPanelsHoldTheirTexts) {
  TQuolvaneForm& w = StartWithPhantom();
  QStringList cut;
  int checked = 0;
  for (const TJazyk language : {Eng, Cz}) {
    SwitchLanguage(w, language);
    const QString lang = language == Cz ? u"Cz "_qs : u"Eng "_qs;
    w.SpeedButton1Click();  // the maximised page over the left half
    Pump();
    // The maximised page gives its room to the pictures: the panels stay one line high.
    EXPECT_EQ(w.StatusBar3->Panel(0)->height(), w.StatusBar2->Panel(0)->height());
    EXPECT_GT(w.AcceleratedPaintBox2->height(), w.AcceleratedPaintBox1->height());
    EXPECT_GT(w.AcceleratedPaintBox4->height(), w.AcceleratedPaintBox3->height());
    for (const QString& machine : Items(w.ComboBox1)) {
      ChooseMachine(w, machine);
      for (int tab = 0; tab < 4; ++tab) {
        if (!w.TabControl1->isTabEnabled(tab)) continue;
        w.TabControl1->setCurrentIndex(tab);
        Pump();
        for (int pattern = 0; pattern < w.RadioGroup2->Count(); ++pattern) {
          ChoosePattern(w, tab, pattern);
          const QString where = lang + machine + u" tab "_qs + QString::number(tab) + u" pattern "_qs + QString::number(pattern);
          const int steps = ShownSteps(w);
          EXPECT_GT(steps, 0) << where.toStdString();
          for (int s = 0; s < steps; ++s) {
            cut << PanelsCut(w.StatusBar2, where + u" step "_qs + QString::number(s) + u" normal"_qs)
                << PanelsCut(w.StatusBar3, where + u" step "_qs + QString::number(s) + u" maximised"_qs);
            ++checked;
            w.StepSegment(true);
          }
        }
      }
    }
    // A five-digit total with its decimal: one beam of many segments, and a beam at every gantry
    // angle of 9999 MU each.
    for (const bool allAngles : {false, true}) {
      if (allAngles) ChoosePattern(w, 0, 0); else ChoosePattern(w, 1, 3);  // 25 segments of the MU box's MU
      w.CheckBox2->setChecked(allAngles);
      w.Edit3->setText(allAngles ? u"9999"_qs : u"999"_qs);
      w.ApplyParameterEdit(w.Edit3);
      ASSERT_NE(w.OzarPlan, nullptr);
      double total = 0;
      for (int32_t k = 0; k < w.OzarPlan->PocetPoli(); ++k) total += w.OzarPlan->Pole(k)->MU_Time_p()->MUo + w.OzarPlan->Pole(k)->MU_Time_p()->MUw;
      EXPECT_GE(total, 10000);
      EXPECT_EQ(w.OzarPlan->PocetPoli() > 1, allAngles);
      EXPECT_TRUE(w.StatusBar2->PanelText(2).endsWith(FixedDisplayText(total, 1))) << w.StatusBar2->PanelText(2).toStdString();
      const QString where = lang + (allAngles ? u"five-digit total of many beams"_qs : u"five-digit total of one beam"_qs);
      cut << PanelsCut(w.StatusBar2, where + u" normal"_qs) << PanelsCut(w.StatusBar3, where + u" maximised"_qs);
      w.CheckBox2->setChecked(false);
    }
    // The most wedged MU, with the MU the wedge then delivers beside them; then back to the linac
    // and pattern the next language starts from.
    const QString machine = w.ComboBox1->currentText();
    ChooseMachine(w, u"Talvex"_qs);
    ChoosePattern(w, 3, 4);
    w.Edit3->setText(u"9999"_qs);
    w.ApplyParameterEdit(w.Edit3);
    EXPECT_TRUE(w.StatusBar2->PanelText(0).endsWith(FixedDisplayText(9999, 1) + u')')) << w.StatusBar2->PanelText(0).toStdString();
    cut << PanelsCut(w.StatusBar2, lang + u"the most wedged MU normal"_qs)
        << PanelsCut(w.StatusBar3, lang + u"the most wedged MU maximised"_qs);
    ChooseMachine(w, machine);
    ChoosePattern(w, 0, 0);
    w.SpeedButton2Click();
    Pump();
  }
  EXPECT_GT(checked, 200);
  EXPECT_TRUE(cut.isEmpty()) << cut.size() << " cut, the first ones:\n"
                             << cut.mid(0, 12).join(u'\n').toStdString();
}

// A resize draws the previews again for the new size: what they show is what a fresh drawing
// gives, not the old picture kept in a corner. Czech and back leaves them exactly as before.
TEST_F(MainWindowWhole, PreviewsFollowResizeAndLanguage) {
  TQuolvaneForm& w = StartWithPhantom();
  ChoosePattern(w, 1, 0);
  Pump();
  const auto before = Pictures(w);
  for (const QSize size : {QSize(1300, 760), QSize(1800, 911)}) {
    w.resize(size);
    Pump();
    const auto shown = Pictures(w);
    EXPECT_EQ(shown[0].size(), w.AcceleratedPaintBox1->size());
    w.RedrawPreviews();
    const auto fresh = Pictures(w);
    for (size_t v = 0; v < 4; ++v) EXPECT_TRUE(shown[v] == fresh[v]) << "view " << v << " at " << size.width();
  }
  for (size_t v = 0; v < 4; ++v) EXPECT_TRUE(Pictures(w)[v] == before[v]) << "view " << v << " back at the default size";

  SwitchLanguage(w, Cz);
  SwitchLanguage(w, Eng);
  const auto after = Pictures(w);
  for (size_t v = 0; v < 4; ++v) EXPECT_TRUE(after[v] == before[v]) << "view " << v << " after Czech and back";
}

// A send to a peer that stays silent: every way that used to give Send back (a family change,
// a pattern chosen, the phantom built anew, the service grids refilled, a press of Send, Echo or
// "Create Default Data") leaves Send, Echo, "Save to disk" and "Create Default Data" disabled, and
// a press that cannot act says why. Cancel gives them back.
TEST_F(MainWindowWhole, SendEchoAndSaveToDiskStayDisabledWhileAnAssociationRuns) {
  using namespace assoc_test;
  std::atomic<bool> mayEnd{false};
  FakePeer peer([&](PeerSide& s) {
    s.ReadPdu();
    for (int i = 0; i < 2000 && !mayEnd; ++i) std::this_thread::sleep_for(10ms);
  });
  WholeForm& w = StartWithPhantom<WholeForm>();
  SetDestination(w, u"SILENT"_qs, peer.port());
  ASSERT_NE(w.EchoButton(1), nullptr);
  const QByteArray configBefore = Bytes(w.Configuration()->FileName());

  QStringList enabled;  // what was found pressable, and after which step
  bool ran = false;
  const auto check = [&](const char* after) {
    const QString step = QString::fromLatin1(after);
    if (w.BitBtn1->isEnabled()) enabled << step + u": Send"_qs;
    if (!w.EchoButton(1) || w.EchoButton(1)->isEnabled()) enabled << step + u": Echo"_qs;
    if (w.CheckBox1->isEnabled()) enabled << step + u": Save to disk"_qs;
    if (w.BitBtn2->isEnabled()) enabled << step + u": Create Default Data"_qs;
    if (!w.CancelSendButton->isEnabled()) enabled << step + u": Cancel disabled"_qs;
  };
  QStringList refusals;
  QTimer::singleShot(300, &w, [&] {
    ran = w.AssociationRunning();
    check("start");
    w.TabControl1->setCurrentIndex(2);  // a family change
    check("family change");
    w.RadioGroup2->SetItemIndex(1);
    w.RadioGroup2Click();
    check("pattern chosen");
    w.Timer1Timer();  // the phantom built anew
    check("phantom built");
    w.FillServiceGrids();
    check("service grids refilled");
    desktop_.Reset();
    for (const auto& press : std::initializer_list<std::function<void()>>{
             [&] { w.BitBtn1Click(); }, [&] { w.AdvStringGrid1ButtonClick(5, 1); }, [&] { w.BitBtn2Click(); }}) {
      w.SetStatusText(QString(), 0);
      press();
      refusals << Status(w);
    }
    check("presses");
    EXPECT_TRUE(desktop_.messages().empty()) << "a refused press asks nothing";
    w.CancelSendButton->click();
  });
  desktop_.Reset();
  w.BitBtn1Click();
  mayEnd = true;
  EXPECT_TRUE(ran);
  EXPECT_TRUE(enabled.isEmpty()) << enabled.join(u'\n').toStdString();
  EXPECT_EQ(refusals, QStringList(3, LanguageText(3133)));
  EXPECT_EQ(Bytes(w.Configuration()->FileName()), configBefore) << "Create Default Data did nothing";
  EXPECT_EQ(Status(w), LanguageText(3109));
  // Back once the send was cancelled.
  EXPECT_FALSE(w.AssociationRunning());
  EXPECT_TRUE(w.BitBtn1->isEnabled());
  ASSERT_NE(w.EchoButton(1), nullptr);
  EXPECT_TRUE(w.EchoButton(1)->isEnabled());
  EXPECT_TRUE(w.CheckBox1->isEnabled());
  EXPECT_TRUE(w.BitBtn2->isEnabled());
  EXPECT_FALSE(w.CancelSendButton->isEnabled());
}

// A configuration cut short is kept as ".bad" and the defaults are used: a message box at start
// names the damaged file and its copy.
TEST_F(MainWindowWhole, DamagedConfigurationIsToldAtStart) {
  const QStringList lines = UserConfiguration();
  const QByteArray cut = ConfigText(lines.mid(0, lines.indexOf(u"<LU_2 begin>"_qs)));
  Write(config().FileName(), cut);
  TQuolvaneForm& w = Start();
  ASSERT_FALSE(w.StartupFailed());
  const QString file = config().FileName();
  EXPECT_EQ(Bytes(file + u".bad"_qs), cut);
  const auto boxes = desktop_.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].Text.startsWith(LanguageText(3134).section(u'%', 0, 0) + file)) << boxes[0].Text.toStdString();
  EXPECT_TRUE(boxes[0].Text.contains(file + u".bad"_qs));
  EXPECT_TRUE(boxes[0].Text.endsWith(LanguageText(3134).section(u"%3"_qs, 1)));
  // The defaults are in use: the placeholder destination, not the user's.
  EXPECT_EQ(w.ListBox1->count(), 1);
  EXPECT_EQ(w.Configuration()->DCMSList.at(1)->Add, QString::fromLatin1(kPlaceholderDestinationAddress));

  // A sound file brings no box.
  Close(w);
  Write(file, ConfigText(lines));
  desktop_.Reset();
  TQuolvaneForm& again = Start();
  EXPECT_TRUE(desktop_.messages().empty());
  EXPECT_EQ(Items(again.ComboBox1), (QStringList{u"M1"_qs, u"M2"_qs, u"M3"_qs}));
}

// "Create Default Data" asks first: No changes nothing, the file included; Yes replaces the
// services and the linacs.
TEST_F(MainWindowWhole, CreateDefaultDataAsksFirst) {
  Write(config().FileName(), ConfigText(UserConfiguration()));
  TQuolvaneForm& w = Start();
  ASSERT_EQ(Items(w.ComboBox1), (QStringList{u"M1"_qs, u"M2"_qs, u"M3"_qs}));
  const QByteArray before = Bytes(config().FileName());

  desktop_.Reset();
  desktop_.ScriptAnswers({kAnswerNo});
  w.BitBtn2->click();
  auto boxes = desktop_.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, LanguageText(3136));
  EXPECT_EQ(boxes[0].Typ, 1);  // Yes and No
  EXPECT_EQ(desktop_.impossibleAnswers(), 0);
  EXPECT_EQ(Bytes(config().FileName()), before);
  EXPECT_EQ(w.Configuration()->KolekceOzr->Ozarovac(0)->Nazev, u"M1"_qs);
  EXPECT_EQ(w.Configuration()->DCMSList.size(), 1u);

  desktop_.Reset();
  desktop_.ScriptAnswers({kAnswerYes});
  w.BitBtn2->click();
  ASSERT_EQ(desktop_.messages().size(), 1u);
  const QByteArray after = Bytes(config().FileName());
  EXPECT_NE(after, before);
  EXPECT_TRUE(after.contains("<LU Name>\tTalvex;\r\n"));
  EXPECT_FALSE(after.contains("<LU Name>\tM1;\r\n"));
  EXPECT_EQ(w.Configuration()->DCMSList.size(), 2u);
}

// The per-user folder turns into a file while the window runs (root writes into read-only
// folders, so a file where the folder must be is what stops every writer): three page switches
// bring one box, and closing brings one more that names the file and the reason.
TEST_F(MainWindowWhole, UnwritableConfigurationIsToldOncePerCauseAndAtClose) {
  TQuolvaneForm& w = Start();
  const QString file = config().FileName();
  const QString folder = QFileInfo(file).absolutePath();
  ASSERT_TRUE(QDir(folder).removeRecursively());
  Write(folder, "not a folder");
  desktop_.Reset();
  for (const int page : {1, 0, 1}) {
    w.PageControl1->setCurrentIndex(page);
    Pump();
  }
  auto boxes = desktop_.messages();
  ASSERT_EQ(boxes.size(), 1u) << "one cause, one box";
  EXPECT_TRUE(boxes[0].Text.startsWith(LanguageText(417))) << boxes[0].Text.toStdString();
  const QString reason = w.Configuration()->WriteError();
  EXPECT_FALSE(reason.isEmpty());

  desktop_.Reset();
  Close(w);
  boxes = desktop_.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, LanguageText(3137).arg(file, reason));
  ASSERT_TRUE(QFile::remove(folder));
  ASSERT_TRUE(QDir().mkpath(folder));
}

// "Create Default Data" answered Yes while the settings cannot be written: the defaults stay in
// the window (no file is read back in their place, neither an old one nor none), and the language
// is kept.
TEST_F(MainWindowWhole, CreateDefaultDataKeepsItsDefaultsWhenTheFileCannotBeWritten) {
  TQuolvaneForm& w = Start();
  const QString file = config().FileName();
  const QString folder = QFileInfo(file).absolutePath();
  const TJazyk language = w.Configuration()->Jazyk;
  ASSERT_TRUE(QDir(folder).removeRecursively());
  Write(folder, "not a folder");
  desktop_.Reset();
  w.PageControl1->setCurrentIndex(1);
  Pump();
  ASSERT_EQ(desktop_.messages().size(), 1u) << "the failure is told once";

  desktop_.Reset();
  desktop_.ScriptAnswers({kAnswerYes});
  w.BitBtn2->click();
  EXPECT_EQ(desktop_.messages().size(), 1u) << "only the question";
  EXPECT_EQ(w.Configuration()->DCMSList.size(), 2u);
  ASSERT_TRUE(w.Configuration()->KolekceOzr);
  EXPECT_GT(w.Configuration()->KolekceOzr->Count(), 0);
  EXPECT_FALSE(Items(w.ComboBox1).isEmpty());
  EXPECT_EQ(w.Configuration()->Jazyk, language);
  ASSERT_TRUE(QFile::remove(folder));
  ASSERT_TRUE(QDir().mkpath(folder));
}

// In Czech the boxes of a refused connection, of a time-out and the multi-field question are
// Czech; the log lines of both failures stand in the log in the same form in either language; the
// grids' headers fit their columns.
TEST_F(MainWindowWhole, TextsFollowTheLanguageAndFailuresAreLogged) {
  using namespace assoc_test;
  TQuolvaneForm& w = StartWithPhantom();
  for (const TJazyk language : {Cz, Eng}) {
    SCOPED_TRACE(language == Cz ? "Czech" : "English");
    SwitchLanguage(w, language);
    for (QTableWidget* grid : {w.AdvStringGrid1, w.AdvStringGrid5, w.AdvStringGrid2}) {
      for (int c = 0; c < grid->columnCount(); ++c) {
        const QTableWidgetItem* header = grid->item(0, c);
        if (!header) continue;
        EXPECT_LE(QFontMetrics(grid->font()).horizontalAdvance(header->text()) + 8, grid->columnWidth(c))
            << grid->objectName().toStdString() << " column " << c << ": " << header->text().toStdString();
      }
    }

    // A refused connection.
    {
      RefusingPort refusing;
      SetDestination(w, u"NOBODY"_qs, refusing.port());
      const qsizetype logBefore = LogLines().size();
      desktop_.Reset();
      w.BitBtn1Click();
      const QString message = LanguageTextIn(language, 3128).arg(u"127.0.0.1:"_qs + QString::number(refusing.port()),
                                                                  LanguageTextIn(language, 3129));
      auto boxes = desktop_.messages();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].Text, message);
      EXPECT_EQ(Status(w), message);
      EXPECT_EQ(LogLines().mid(logBefore), QStringList{u"No connection to NOBODY (127.0.0.1). Reason: "_qs + message});
    }

    // A peer that accepts and then says nothing.
    {
      FakePeer peer([](PeerSide& s) {
        Accept(s);
        s.ReadMessage();
      });
      SetDestination(w, u"FAKEPEER"_qs, peer.port());
      w.AssociationTimeouts = {3000, 300};
      const qsizetype logBefore = LogLines().size();
      desktop_.Reset();
      w.BitBtn1Click();
      auto boxes = desktop_.messages();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].Text, LanguageTextIn(language, 3127));
      EXPECT_TRUE(LogLines().mid(logBefore).contains(
          u"No data from FAKEPEER (127.0.0.1) received. Reason: Time Out or no valid DICOM data"_qs));
      w.AssociationTimeouts = {3000, kPeerWaitMs};
    }

    // The multi-field question, answered No: the export plan is saved instead.
    w.BitBtn3Click();
    ASSERT_NE(w.OzarPlan_Multi, nullptr);
    w.CheckBox1->setChecked(true);
    desktop_.Reset();
    desktop_.ScriptAnswers({kAnswerNo});
    w.BitBtn1Click();
    auto boxes = desktop_.messages();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, LanguageTextIn(language, 3132));
    w.CheckBox1->setChecked(false);
    w.OzarPlan_Multi.reset();
  }
  EXPECT_NE(LanguageTextIn(Cz, 3127), LanguageTextIn(Eng, 3127));
  EXPECT_NE(LanguageTextIn(Cz, 3128), LanguageTextIn(Eng, 3128));
  EXPECT_NE(LanguageTextIn(Cz, 3132), LanguageTextIn(Eng, 3132));
  EXPECT_EQ(LanguageTextIn(Eng, 3132), u"Send the selected multiple fields?"_qs);
}

}  // namespace
