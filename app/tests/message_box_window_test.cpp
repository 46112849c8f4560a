// The window's message boxes as a physicist meets them on a desktop of 1920 x 1080, the settings in
// a per-user folder as long as a real one: the damaged settings at start, the settings that cannot
// be saved at close and a plan refused by the linac's limits each show their whole text.
// CTest label: dialogs
#include "app/input_rules.h"
#include "app/tests/message_box_support.h"
#include "app/tests/send_save_support.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {

using message_box_test::ShownBox;
using message_box_test::ShownBoxes;

class MessageBoxOfTheWindow : public SendSaveFixture {
 protected:
  MessageBoxOfTheWindow() { configHomeBelow_ = u"/home/medical.physicist/.config"_qs; }

  // Each box held its whole text without scrolling, on the screen; its texts.
  static QStringList WholeTexts(const std::vector<ShownBox>& boxes) {
    QStringList texts;
    for (const ShownBox& box : boxes) {
      EXPECT_TRUE(box.Faults.isEmpty()) << box.Text.toStdString() << "\n" << box.Faults.join(u'\n').toStdString();
      EXPECT_FALSE(box.Scrolled) << box.Text.toStdString();
      texts << box.Text;
    }
    return texts;
  }
};

// A settings file cut short: the box at start names the file, the reader's reason and the copy,
// and says that the defaults are in use, all of it in view.
TEST_F(MessageBoxOfTheWindow, DamagedSettingsAtStart) {
  const QString file = config().FileName();
  ASSERT_GE(file.size(), 60);
  const QStringList lines = UserConfiguration();
  Write(file, ConfigText(lines.mid(0, lines.indexOf(u"<LU_2 begin>"_qs))));
  ShownBoxes shown;
  TQuolvaneForm& w = Start();
  ASSERT_FALSE(w.StartupFailed());
  const QStringList texts = WholeTexts(shown.boxes());
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts[0].startsWith(LanguageText(3134).section(u'%', 0, 0) + file)) << texts[0].toStdString();
  EXPECT_TRUE(texts[0].contains(u"cut short"_qs)) << "the reader's reason";
  EXPECT_TRUE(texts[0].endsWith(file + u".bad"_qs + LanguageText(3134).section(u"%3"_qs, 1)));
  EXPECT_GT(shown.boxes()[0].Frame.height(), 133);
}

// The per-user folder turns into a file: the failure told on a page switch, and at close the box
// that names the file and the writer's reason, in English and in Czech.
TEST_F(MessageBoxOfTheWindow, SettingsThatCannotBeSavedAtClose) {
  const QString file = config().FileName();
  const QString folder = QFileInfo(file).absolutePath();
  for (const TJazyk language : {Eng, Cz}) {
    SCOPED_TRACE(language == Cz ? "Czech" : "English");
    TQuolvaneForm& w = Start();
    SwitchLanguage(w, language);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    Write(folder, "not a folder");
    {
      ShownBoxes shown;
      w.PageControl1->setCurrentIndex(1);
      Pump();
      Close(w);
      const QString reason = w.Configuration()->WriteError();
      EXPECT_TRUE(reason.contains(file)) << reason.toStdString();
      const QStringList texts = WholeTexts(shown.boxes());
      ASSERT_EQ(texts.size(), 2);
      EXPECT_TRUE(texts[0].startsWith(LanguageTextIn(language, 417))) << texts[0].toStdString();
      EXPECT_EQ(texts[1], LanguageTextIn(language, 3137).arg(file, reason));
    }
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
  }
}

// MLCSoftEpid on the linac whose leaves travel along Y, its field caption 16 characters long: the
// refusal names the beam, the control point, the leaves and the limit, whole, in both languages.
TEST_F(MessageBoxOfTheWindow, PlanRefusedByTheLimits) {
  TQuolvaneForm& w = StartWithPhantom();
  const QString caption = u"MLC soft EPID 12"_qs;
  ASSERT_EQ(caption.size(), 16);
  for (const TJazyk language : {Eng, Cz}) {
    SCOPED_TRACE(language == Cz ? "Czech" : "English");
    SwitchLanguage(w, language);
    ChooseMachine(w, u"Calvaro"_qs);
    ChoosePattern(w, 1, 4);
    w.Edit18->setText(caption);
    ShownBoxes shown;
    w.BitBtn1Click();
    Pump();
    const QStringList texts = WholeTexts(shown.boxes());
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains(u'"' + caption + u'"') || texts[0].contains(u"„"_qs + caption + u"“"_qs))
        << texts[0].toStdString();
    EXPECT_TRUE(texts[0].endsWith(LanguageTextIn(language, 3104).section(u"%6"_qs, 1)) ||
                texts[0].endsWith(LanguageTextIn(language, 3103).section(u"%6"_qs, 1)))
        << texts[0].toStdString();
  }
}

// Enter in an edit whose value is refused opens the refusal: the gap that leaves the adjoining
// strips no strip opens it as the key comes up, the Greek field caption as it goes down. An Enter
// still held repeats its press into the box, which stays; a new press answers it, and the edit
// keeps the keyboard, pink.
TEST_F(MessageBoxOfTheWindow, TheEnterThatOpenedARefusalDoesNotCloseIt) {
  TQuolvaneForm& w = StartWithPhantom();
  ChooseMachine(w, u"Ostrel HD"_qs);
  ChoosePattern(w, 1, 0);
  Pump();
  TQtDesktop desktop;
  TScopedDesktop scoped(&desktop);
  const struct {
    QLineEdit* edit;
    QString typed;
    QString refusal;
  } rows[] = {
      {w.Edit15, u"500"_qs, LanguageText(3199).arg(u"6"_qs, u"199"_qs, u"200"_qs)},
      {w.Edit18, u"\u0391\u03BA\u03C4\u03AF\u03BD\u03B1"_qs, LanguageText(3145).arg(u"\u201C\u0391\u201D (U+0391)"_qs)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.edit->objectName().toStdString());
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    r.edit->setFocus(Qt::TabFocusReason);
    Pump();
    send_save::TypeOver(r.edit, r.typed);
    QStringList seen;
    bool stayedWhileHeld = false, answered = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* box = qobject_cast<THMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || !seen.isEmpty()) return;
      seen << box->Label1->text();
      QWidget* focused = QApplication::focusWidget();
      ASSERT_NE(focused, nullptr);
      QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_qs, true);
      QApplication::sendEvent(focused, &repeated);
      QCoreApplication::processEvents();
      stayedWhileHeld = box->isVisible();
      if (!stayedWhileHeld) return;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      answered = !box->isVisible();
      if (!answered) box->done(-1);
    });
    look.start(5);
    QTest::keyPress(r.edit, Qt::Key_Return);
    QTest::keyRelease(QApplication::focusWidget() ? QApplication::focusWidget() : r.edit, Qt::Key_Return);
    Pump();
    look.stop();
    EXPECT_EQ(seen, QStringList{r.refusal});
    EXPECT_TRUE(stayedWhileHeld);
    EXPECT_TRUE(answered);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(w.focusWidget(), r.edit);  // the keyboard's place in the window once it is active again
    EXPECT_TRUE(ShowsRefused(r.edit));
  }
}

}  // namespace
