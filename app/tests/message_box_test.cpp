// CTest label: dialogs

#include "app/message_box.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
#include "app/tests/message_box_support.h"
#include "app/tests/widget_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <set>
#include <thread>

namespace {

using namespace message_box_test;

// A per-user settings file of a physicist with a long login, as the program names it.
const QString kUserFile = u"/home/medical.physicist.radiotherapy/.config/qa-plans/QLV_ConfigFile.txt"_qs;

// Text n of `language` with its arguments filled as the program fills them, each as long as it
// comes: the settings file above, the reader's and the writer's reasons (which name the file
// again), a field caption of 16 characters, the longest leaf description, a saved plan's path.
QString FilledAsTheProgramFills(TJazyk language, TextNumber n) {
  const auto text = [language](TextNumber k) { return LanguageTextIn(language, k); };
  const QString writeError = u"Cannot create a temporary file for "_qs + kUserFile + u": Not a directory"_qs;
  const QString readError = u"The file is cut short: section LU_12 of the 12 linacs is missing"_qs;
  QString device;  // the longest of the four descriptions a limit refusal names
  for (const QString& d : {text(3105).arg(80).arg(2), text(3106).arg(u"X2"_qs), text(3107).arg(80),
                           text(3108).arg(79).arg(2).arg(80).arg(1)}) {
    if (d.size() > device.size()) device = d;
  }
  QString reason;  // the longest reason of a failed connection
  for (const QString& r : {text(3129), text(3130).arg(10000), text(3131)}) {
    if (r.size() > reason.size()) reason = r;
  }
  // The longest name of a character refused: a control character, or a letter beyond the plan's
  // character set with a five-digit code point, in quotes.
  const QString control = text(3142).arg(u"009F"_qs);
  const QString emoji = u"\u201C\U0001F600\u201D (U+1F600)"_qs;
  const QString refused = control.size() > emoji.size() ? control : emoji;
  // A linac's name as long as a physicist writes one, and an energy code as long as its edit takes.
  const QString linac = u"Ostrel HD radiotherapy linac, bunker 12B"_qs;
  const QString code = u"X06 FFF flattening filter free, 6 MV"_qs;
  switch (n) {
    case 3101: return text(n).arg(2147483647);
    case 3102: return text(n).arg(u"FFF"_qs);
    case 3103: case 3104:
      return text(n).arg(u"2147483647"_qs, u"MLCSoftEpid 12mm"_qs, u"999"_qs, device, u"-200.00"_qs, u"200.00"_qs);
    case 3105: return text(n).arg(80).arg(2);
    case 3106: return text(n).arg(u"X2"_qs);
    case 3107: return text(n).arg(80);
    case 3108: return text(n).arg(79).arg(2).arg(80).arg(1);
    case 3110: return text(n).arg(u"99999.9"_qs);
    case 3120:
      return text(n).arg(u"/home/medical.physicist.radiotherapy/qa-plans/1234561234/"
                         "RTP_1.2.826.0.1.3680043.2.1125.6.20261215195058123456.dcm"_qs);
    case 3128: return text(n).arg(u"archive.radiotherapy.hospital.example:11112"_qs, reason);
    case 3130: return text(n).arg(10000);
    case 3134: return text(n).arg(kUserFile, readError, kUserFile + u".bad"_qs);
    case 3135: return text(n).arg(kUserFile, readError, u"Cannot create a temporary file for "_qs + kUserFile +
                                                           u".bad: Permission denied"_qs);
    case 3137: return text(n).arg(kUserFile, writeError);
    case 3138: return text(n).arg(u"99999.9"_qs, u"99999.9"_qs);
    case 3139: return text(n).arg(refused);
    case 3142: return text(n).arg(u"009F"_qs);
    case 3143: case 3145: case 3171: return text(n).arg(emoji);
    case 3144: return text(n).arg(99999).arg(64);
    case 3150: return text(n).arg(code);
    case 3151: return text(n).arg(u"X99999999999999999999"_qs, u"99999999999999999999"_qs, u"50"_qs);
    case 3152: return text(n).arg(code);
    case 3154: case 3155: case 3159: return text(n).arg(linac);
    case 3156: return text(n).arg(u"12.5 mm"_qs).arg(0).arg(10);
    case 3157: return text(n).arg(linac, text(3144).arg(linac.size()).arg(16));
    case 3160: return text(n).arg(linac, code, text(3202).arg(u"99999.5"_qs, u"99999.5"_qs));
    case 3161:
      return text(n).arg(u"Unit: YDICOMProcedures, function DICOM_RTPlan_Universal; Error: Beam 2147483647: Invalid "
                         "floating point value for integer conversion"_qs);
    case 3172: return text(n).arg(u"99999"_qs);
    case 3175: return text(n).arg(128).arg(64);
    case 3176: return text(n).arg(253).arg(64);
    case 3180: return text(n).arg(-2147483647 - 1).arg(u"archive.radiotherapy.hospital.example"_qs);
    case 3190: return text(n).arg(u"-3600"_qs, u"3600"_qs);
    case 3191: return text(n).arg(u"100"_qs, u"1"_qs, u"9999"_qs);
    case 3192: return text(n).arg(u"1"_qs, u"10000"_qs);
    case 3193: return text(n).arg(100000);
    case 3194: return text(n).arg(u"10"_qs, u"400"_qs);
    case 3195: return text(n).arg(u"99.9"_qs);
    case 3196: return text(n).arg(u"2147483647"_qs, u"MLCSoftEpid 12mm"_qs, u"-1.0000E+308"_qs);
    case 3197: return text(n).arg(u"2147483647"_qs, u"MLCSoftEpid 12mm"_qs, u"-1.0000E+308"_qs, u"1"_qs, u"10000"_qs);
    case 3198: return text(n).arg(u"2147483647"_qs, u"MLCSoftEpid 12mm"_qs, u"1.0000E+308"_qs, u"9999"_qs);
    case 3199: return text(n).arg(u"11"_qs, u"99999"_qs, u"99999.5"_qs);
    case 3200: case 3204: return text(n).arg(u"X"_qs, u"99999"_qs, u"99999.5"_qs);
    case 3201: return text(n).arg(u"99999.5"_qs, u"11"_qs);
    case 3202: return text(n).arg(u"99999.5"_qs, u"99999.5"_qs);
    case 3203: return text(n).arg(u"the windows cannot be counted: check the field size and the gap width"_qs);
    case 3205: return text(n).arg(text(3202).arg(u"99999.5"_qs, u"99999.5"_qs));
    case 3206: return text(n).arg(u"99999.9"_qs, u"99999.9"_qs);
    case 3207: return text(n).arg(u"9998.99"_qs, u"32"_qs, u"9999"_qs);
    case 3208: return text(n).arg(u"9998.99"_qs, u"31"_qs, u"32"_qs, u"9999"_qs);
    case 3209: {
      // A caption of the 64 characters a beam name keeps, ending ",G0,C0": a beam's own angles make 68.
      const QString name = QString(58, u'W') + u",G270,C270"_qs;
      return text(n).arg(name, text(3144).arg(name.size()).arg(64));
    }
    case 3210: return text(n).arg(QFileInfo(kUserFile).path());
    default: return text(n);
  }
}

class MessageBox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widget_application::Start(); }
  static void TearDownTestSuite() { widget_application::Stop(); }
  void TearDown() override { SetLanguage(u"Eng"_qs); }

  // Shows the box modally and presses what `press` picks once it is up; gives the answer.
  static int Answer(THMessageBox& box, std::function<void(THMessageBox&)> press) {
    QTimer::singleShot(0, &box, [&box, press] { press(box); });
    return box.exec();
  }

  // The test entry's second screen, 800 x 600 to the right of the 1920 x 1080 primary one.
  static QScreen* SmallScreen() {
    for (QScreen* s : QGuiApplication::screens()) {
      if (s->geometry().size() == QSize(800, 600)) return s;
    }
    return nullptr;
  }

  // A library error of `sentences` sentences: some 65 characters each, in ordinary words.
  static QString Sentences(int sentences) {
    QString text;
    for (int k = 1; k <= sentences; ++k) {
      text += u"The data set ends inside element (300A,011C) of control point "_qs + QString::number(k) + u". "_qs;
    }
    return text.trimmed();
  }
};

TEST_F(MessageBox, ButtonSetsShowTheirCaptions) {
  struct Case { int32_t typ; const char16_t* b1; const char16_t* b2; const char16_t* b3; } cases[] = {
      {0, u"OK", nullptr, nullptr},
      {1, u"Yes", u"No", nullptr},
      {2, u"Yes", u"No", u"Cancel"},
      {3, u"OK", nullptr, u"Cancel"},
      {4, nullptr, nullptr, u"Close"},
      {5, u"Overwrite", u"Skip", u"Cancel"},   // the second caption stops at the '/'
      {6, u"Yes", u"No to all", u"Cancel"},
      {9, u"OK", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typ);
    THMessageBox box;
    box.NaplnData(u"Is the phantom in place?"_qs, u"Check"_qs, c.typ, 3, -1, -1);
    box.show();
    QPushButton* buttons[3] = {box.BitBtn1, box.BitBtn2, box.BitBtn3};
    const char16_t* captions[3] = {c.b1, c.b2, c.b3};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(buttons[i]->isVisible(), captions[i] != nullptr) << i;
      if (captions[i]) {
        EXPECT_EQ(buttons[i]->text(), QString::fromUtf16(captions[i])) << i;
      }
    }
    if (box.BitBtn3->isVisible()) {
      EXPECT_EQ(box.focusWidget(), box.BitBtn3);
    }
    EXPECT_EQ(box.windowTitle(), u"Check"_qs);
    EXPECT_EQ(box.Label1->text(), u"Is the phantom in place?"_qs);
    box.hide();
  }
}

TEST_F(MessageBox, CaptionsFollowTheLanguage) {
  SetLanguage(u"Cz"_qs);
  THMessageBox box;
  box.NaplnData(u"Text"_qs, QString(), 2, 0, -1, -1);
  box.show();
  EXPECT_EQ(box.BitBtn1->text(), u"Ano"_qs);
  EXPECT_EQ(box.BitBtn2->text(), u"Ne"_qs);
  EXPECT_EQ(box.BitBtn3->text(), u"Storno"_qs);
}

// The keyboard starts on the button that changes nothing, whatever the text: Cancel where it is
// shown, No on a yes/no question, the only button of a message; Space answers it at once, and a
// text that scrolls does not take the focus.
TEST_F(MessageBox, KeyboardFocusStartsOnAButton) {
  QString longList;
  for (int k = 0; k < 200; ++k) longList += u"leaf "_qs + QString::number(k) + u'\n';
  for (const QString& text : {u"Done."_qs, longList}) {
    for (const int32_t typ : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(typ) + (text.size() > 10 ? " long" : " short"));
      THMessageBox box;
      box.NaplnData(text, QString(), typ, 4, -1, -1);
      QWidget* focused = nullptr;
      EXPECT_EQ(Answer(box, [&focused](THMessageBox& b) {
                  QCoreApplication::processEvents();  // the box's activation gives the focus
                  focused = QApplication::focusWidget();
                  if (focused) {
                    QTest::keyClick(focused, Qt::Key_Space);
                    if (b.isVisible()) b.reject();  // Space did not answer
                  } else {
                    b.reject();
                  }
                }),
                typ == 0 ? kAnswerYes : typ == 1 ? kAnswerNo : kAnswerCancel);
      EXPECT_EQ(focused, typ == 0 ? box.BitBtn1 : typ == 1 ? box.BitBtn2 : box.BitBtn3);
    }
  }
}

// Enter and the keypad's Enter press the button that has the keyboard, which shows the default
// look, in every button set: on opening the one that changes nothing (a "Create default data"
// question pressed at once by habit answers No), after Tab the next visible button. Escape
// answers 2 as closing does. An Enter still held from before the box opened repeats its press;
// the box stays until a new press. A list box answers Enter the same way, also with the keyboard
// on the list.
TEST_F(MessageBox, EnterAnswersTheButtonWithTheFocus) {
  struct Case {
    int32_t typ;
    int32_t onOpening;  // the answer of the button that has the keyboard when the box opens
    int32_t afterTab;   // and of the one Tab moves it to
  } cases[] = {{0, 6, 6}, {1, 7, 6}, {2, 2, 6}, {3, 2, 6}, {4, 2, 2}, {5, 2, 6}, {6, 2, 6}, {9, 6, 6}};
  enum class Keys { Return, KeypadEnter, TabThenReturn, Escape, HeldThenNewPress };
  struct Way { const char* name; Keys keys; } ways[] = {{"Return", Keys::Return},
                                                       {"keypad Enter", Keys::KeypadEnter},
                                                       {"Tab, Return", Keys::TabThenReturn},
                                                       {"Escape", Keys::Escape},
                                                       {"held Return, new press", Keys::HeldThenNewPress}};
  const auto button = [](THMessageBox& b, int32_t answer) {
    return answer == kAnswerYes ? b.BitBtn1 : answer == kAnswerNo ? b.BitBtn2 : b.BitBtn3;
  };
  for (const bool list : {false, true}) {
    for (const Case& c : cases) {
      for (const Way& way : ways) {
        SCOPED_TRACE(std::to_string(c.typ) + " " + way.name + (list ? " list" : ""));
        THMessageBox box;
        if (list) {
          box.NaplnList({u"leaf 1"_qs, u"leaf 2"_qs}, QString(), c.typ, 2, -1, -1);
        } else {
          box.NaplnData(u"Replace every service and linac by the defaults?"_qs, QString(), c.typ, 3, -1, -1);
        }
        bool stayedAfterHeldKey = false;
        QStringList defaultLook;  // the visible buttons that look like the default one when Enter comes
        const auto lookedAt = [&](THMessageBox& b) {
          defaultLook.clear();
          for (QPushButton* p : {b.BitBtn1, b.BitBtn2, b.BitBtn3}) {
            if (p->isVisible() && p->isDefault()) defaultLook << p->text();
          }
        };
        const int answer = Answer(box, [&](THMessageBox& b) {
          QCoreApplication::processEvents();
          QWidget* focused = QApplication::focusWidget();
          if (!focused) return b.reject();
          switch (way.keys) {
            case Keys::Return:
              lookedAt(b);
              QTest::keyClick(focused, Qt::Key_Return);
              break;
            case Keys::KeypadEnter:
              lookedAt(b);
              QTest::keyClick(focused, Qt::Key_Enter, Qt::KeypadModifier);
              break;
            case Keys::TabThenReturn:
              QTest::keyClick(focused, Qt::Key_Tab);
              lookedAt(b);
              QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
              break;
            case Keys::Escape: QTest::keyClick(focused, Qt::Key_Escape); break;
            case Keys::HeldThenNewPress: {
              QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_qs, true);
              QApplication::sendEvent(focused, &repeated);
              QCoreApplication::processEvents();
              stayedAfterHeldKey = b.isVisible();
              QTest::keyRelease(focused, Qt::Key_Return);
              lookedAt(b);
              QTest::keyClick(focused, Qt::Key_Return);
              break;
            }
          }
          if (b.isVisible()) b.done(-1);  // the keys did not answer
        });
        const int32_t expected = way.keys == Keys::Escape          ? kAnswerCancel
                                 : way.keys == Keys::TabThenReturn ? c.afterTab
                                                                   : c.onOpening;
        EXPECT_EQ(answer, expected);
        if (way.keys == Keys::HeldThenNewPress) {
          EXPECT_TRUE(stayedAfterHeldKey);
        }
        if (way.keys != Keys::Escape) {
          EXPECT_EQ(defaultLook, QStringList{button(box, expected)->text()});
        }
      }
    }
  }
  // With the keyboard on the list (a click there), Enter answers the button that changes nothing.
  THMessageBox box;
  box.NaplnList({u"leaf 1"_qs, u"leaf 2"_qs}, QString(), 1, 3, -1, -1);
  EXPECT_EQ(Answer(box, [](THMessageBox& b) {
              QCoreApplication::processEvents();
              QTest::mouseClick(b.Memo1->viewport(), Qt::LeftButton);
              EXPECT_EQ(QApplication::focusWidget(), b.Memo1);
              QTest::keyClick(b.Memo1, Qt::Key_Return);
              if (b.isVisible()) b.done(-1);
            }),
            kAnswerNo);
}

TEST_F(MessageBox, ButtonsAnswerByPositionNotCaption) {
  struct Case { int32_t typ; int button; int answer; } cases[] = {
      {1, 1, 6}, {1, 2, 7}, {2, 3, 2}, {3, 1, 6}, {3, 3, 2}, {4, 3, 2}, {5, 2, 7}, {0, 1, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.typ) + "/" + std::to_string(c.button));
    THMessageBox box;
    box.NaplnData(u"Question"_qs, QString(), c.typ, 3, -1, -1);
    EXPECT_EQ(Answer(box, [&c](THMessageBox& b) {
                (c.button == 1 ? b.BitBtn1 : c.button == 2 ? b.BitBtn2 : b.BitBtn3)->click();
              }),
              c.answer);
  }
  THMessageBox closed;
  closed.NaplnData(u"Question"_qs, QString(), 1, 3, -1, -1);
  EXPECT_EQ(Answer(closed, [](THMessageBox& b) { b.close(); }), 2);  // closed any other way
  THMessageBox escaped;
  escaped.NaplnData(u"Question"_qs, QString(), 1, 3, -1, -1);
  EXPECT_EQ(Answer(escaped, [](THMessageBox& b) { b.reject(); }), 2);
}

TEST_F(MessageBox, IconByPictureType) {
  struct Case { int32_t pic; QColor at; QPoint where; } cases[] = {
      {1, QColor(0, 90, 200), {6, 20}},     // information: blue disc
      {2, QColor(255, 204, 0), {8, 33}},    // warning: yellow triangle
      {3, QColor(0, 90, 200), {6, 20}},     // question: blue disc
      {4, QColor(204, 0, 0), {6, 20}},      // error: red disc
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pic);
    THMessageBox box;
    box.NaplnData(u"x"_qs, QString(), 0, c.pic, -1, -1);
    box.show();
    EXPECT_TRUE(box.Panel3->isVisible());
    const QImage img = box.Image1->pixmap().toImage();
    ASSERT_EQ(img.size(), QSize(40, 40));
    EXPECT_EQ(img.pixelColor(c.where), c.at);
    EXPECT_EQ(img.pixelColor(20, 20) == c.at, false) << "the mark is drawn over the shape";
  }
  for (int32_t pic : {0, 5, -1}) {
    SCOPED_TRACE(pic);
    THMessageBox box;
    box.NaplnData(u"x"_qs, QString(), 0, pic, -1, -1);
    box.show();
    EXPECT_FALSE(box.Panel3->isVisible());
  }
}

TEST_F(MessageBox, Placement) {
  THMessageBox fixed;
  fixed.NaplnData(u"x"_qs, QString(), 0, 0, 100, 200);
  EXPECT_EQ(fixed.pos(), QPoint(100, 200));
  EXPECT_EQ(fixed.PoziceX, 100);
  EXPECT_EQ(fixed.PoziceY, 200);
  EXPECT_EQ(fixed.size(), QSize(443, 133));

  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  THMessageBox centred;
  centred.NaplnData(u"x"_qs, QString(), 0, 0, 9, -1);
  EXPECT_LE((centred.geometry().center() - screen->geometry().center()).manhattanLength(), 2);

  THMessageBox list;
  list.NaplnList({u"line 1"_qs, u"line 2"_qs}, u"Log"_qs, 4, 1, 9, -1);
  EXPECT_EQ(list.size(), QSize(990, 300));
  EXPECT_LE((list.geometry().center() - screen->virtualGeometry().center()).manhattanLength(), 2);
  list.show();
  EXPECT_TRUE(list.Memo1->isVisible());
  EXPECT_FALSE(list.Panel1->isVisible());
  EXPECT_EQ(list.Memo1->toPlainText(), u"line 1\nline 2"_qs);
  EXPECT_FALSE(list.BitBtn1->isVisible());
  EXPECT_TRUE(list.BitBtn3->isVisible());
}

TEST_F(MessageBox, QtDesktopShowsTheBoxOnTheGuiThreadOnly) {
  TQtDesktop qt;
  TScopedDesktop use(&qt);
  QString seen;
  QTimer::singleShot(0, [&seen] {
    auto* box = qobject_cast<THMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen = box->Label1->text();
    box->BitBtn2->click();
  });
  EXPECT_EQ(VmRMessageBox(u"Replace the aperture block?"_qs, QString(), 1, 3, -1, -1), 7);
  EXPECT_EQ(seen, u"Replace the aperture block?"_qs);

  error_output::Capture errors;
  int32_t fromWorker = -1;
  std::thread worker([&fromWorker] { fromWorker = VmRMessageBox(u"x"_qs, QString(), 0, 2, -1, -1); });
  worker.join();
  EXPECT_EQ(fromWorker, 0);
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.line(0),
            "Unit: XVemraProcedury, function: VmRMessageBox; Error: The message box can be shown from the GUI "
            "thread only");
}

// Every text of both languages, its arguments as long as the program makes them, in a warning box
// on a desktop of 1920 x 1080: the whole wrapped text shows without scrolling, and the box lies on
// the screen, centred as its placement asks. The designed 443 x 133 cut six or seven of each.
TEST_F(MessageBox, EveryTextOfBothLanguagesShowsWhole) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->geometry(), QRect(0, 0, 1920, 1080)) << "the test entry's desktop";
  const QSize designedLabel(443 - 70 - 12, 133 - 49 - 6);
  QStringList faults;
  for (const TJazyk language : {Eng, Cz}) {
    std::set<TextNumber> cutByTheDesignedBox;
    int shown = 0;
    for (const TextNumber n : LanguageTextNumbers(language)) {
      const QString text = FilledAsTheProgramFills(language, n);
      const QString where = (language == Cz ? u"Cz "_qs : u"Eng "_qs) + QString::number(n) + u": "_qs;
      if (text.contains(QRegularExpression(u"%[0-9]"_qs))) faults << where + u"an argument is left unfilled"_qs;
      THMessageBox box;
      box.NaplnData(text, QString(), 0, 2, -1, -1);
      box.show();
      ++shown;
      if (box.Label1->heightForWidth(designedLabel.width()) > designedLabel.height() ||
          box.Label1->minimumSizeHint().width() > designedLabel.width()) {
        cutByTheDesignedBox.insert(n);
      }
      for (const QString& f : BoxFaults(box)) faults << where + f;
      if ((box.frameGeometry().center() - screen->geometry().center()).manhattanLength() > 2) {
        faults << where + u"the box "_qs + Describe(box.frameGeometry()) + u" is not centred on the screen"_qs;
      }
      box.hide();
    }
    EXPECT_GT(shown, 200);
    // The texts a physicist met cut: the damaged or unsaved settings, and the limits refusal.
    for (const TextNumber n : {3103, 3104, 3134, 3135, 3137}) {
      EXPECT_TRUE(cutByTheDesignedBox.count(n)) << n << (language == Cz ? " Czech" : " English");
    }
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join(u'\n').toStdString();
}

// A text that fits the designed box keeps it: 443 x 133 where it was put, the icon, the label and
// the buttons where they always were, nothing to scroll, and the label's pixels exactly those of
// its text drawn straight into its place on the cream panel.
TEST_F(MessageBox, ATextThatFitsKeepsTheDesignedBox) {
  const QString texts[] = {u"Is the phantom in place?"_qs,
                           u"The gantry turns through every angle of the arc; the collimator stays at zero and "
                           "the couch at its isocentric position. Is the phantom in place?"_qs};
  for (const QString& text : texts) {
    for (const int32_t pic : {2, 0}) {
      SCOPED_TRACE(text.size() * 10 + pic);
      THMessageBox box;
      box.NaplnData(text, u"Check"_qs, 2, pic, 100, 200);
      box.show();
      QCoreApplication::processEvents();
      EXPECT_EQ(box.size(), QSize(443, 133));
      EXPECT_EQ(box.pos(), QPoint(100, 200));
      const auto inBox = [&box](const QWidget* w) { return QRect(w->mapTo(&box, QPoint()), w->size()); };
      const int left = pic ? 70 : 0;
      const QRect label(left, 6, 443 - left - 12, 133 - 49 - 6);
      EXPECT_EQ(inBox(box.Label1), label);
      if (pic) {
        EXPECT_EQ(inBox(box.Image1), QRect(15, 22, 40, 40));
      }
      EXPECT_EQ(inBox(box.BitBtn3), QRect(443 - 9 - 115, 133 - 49 + 11, 115, 31));
      EXPECT_EQ(inBox(box.BitBtn2), QRect(443 - 9 - 2 * 115 - 6, 133 - 49 + 11, 115, 31));
      EXPECT_EQ(inBox(box.BitBtn1), QRect(443 - 9 - 3 * 115 - 12, 133 - 49 + 11, 115, 31));
      EXPECT_FALSE(Scrolls(box));
      EXPECT_FALSE(box.TextScroll->verticalScrollBar()->isVisible());

      QImage drawn(label.size(), QImage::Format_RGB32);
      drawn.fill(box.Panel1->palette().color(QPalette::Window));
      QPainter painter(&drawn);
      painter.setFont(box.Label1->font());
      painter.setPen(box.Label1->palette().color(QPalette::WindowText));
      painter.drawText(QRect(QPoint(), label.size()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
      painter.end();
      EXPECT_TRUE(box.grab(label).toImage().convertToFormat(QImage::Format_RGB32) == drawn);
    }
  }
}

// A library error of 600 characters, shown by the desktop over a dialog on a screen of 800 x 600 and
// centred over it (placement code 8, as a dialog shows the library's errors).
// As one paragraph the box grows until it holds it; as a list of lines it is taller than the
// screen, so the text scrolls. Either way the box stays on that screen, and each of its three
// buttons is pressed where it stands on the desktop and gives its answer.
TEST_F(MessageBox, ALongLibraryErrorOnASmallScreen) {
  QScreen* small = SmallScreen();
  ASSERT_NE(small, nullptr) << "the test entry's second screen";
  QWidget owner;
  owner.setGeometry(QRect(small->geometry().topLeft() + QPoint(100, 100), QSize(400, 300)));
  owner.show();
  ASSERT_EQ(owner.screen(), small);

  const QString prefix = u"Unit: XDicomRTPlanReader, function: ReadFile; Error: The RT Plan "_qs + kUserFile +
                         u" cannot be read: "_qs;
  QString paragraph = prefix, list = prefix;
  for (int k = 1; paragraph.size() < 600; ++k) {
    paragraph += u"the data set ends inside element (300A,011C) of control point "_qs + QString::number(k) + u"; "_qs;
  }
  list += u"these leaves do not move:"_qs;
  for (int k = 1; list.size() < 600; ++k) list += u"\nleaf "_qs + QString::number(k);
  paragraph.truncate(600);
  list.truncate(600);

  ShownBoxes shown;
  for (const QString& error : {paragraph, list}) {
    for (const int32_t answer : {kAnswerYes, kAnswerNo, kAnswerCancel}) {
      owner.activateWindow();  // the window asking, which a closed box does not give back here
      QCoreApplication::processEvents();
      ASSERT_EQ(QApplication::activeWindow(), &owner);
      shown.ScriptAnswers({answer});
      EXPECT_EQ(VmRMessageBox(error, u"RT Plan"_qs, 2, 4, 8, -1), answer);
    }
  }
  ASSERT_EQ(shown.boxes().size(), 6u);
  for (size_t k = 0; k < 6; ++k) {
    const ShownBox& box = shown.boxes()[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(box.Text.size(), 600);
    EXPECT_TRUE(box.Faults.isEmpty()) << box.Faults.join(u'\n').toStdString();
    EXPECT_TRUE(small->availableGeometry().contains(box.Frame)) << Describe(box.Frame).toStdString();
    EXPECT_EQ(box.Scrolled, k >= 3) << Describe(box.Frame).toStdString();
  }
}

// A text that makes the box grow shows whole, never scrolled, whatever the icon: with an icon of 1
// to 4 beside the 70 px strip, with any other value across the strip's room. The box is as tall as
// the wrapped text needs, keeps the label's margins and the button strip, and stays centred on the
// screen. Rows: a long paragraph, the same as the label reads it as rich text, a file name wider
// than the designed label, and an empty text, which keeps the designed box.
TEST_F(MessageBox, AGrownBoxShowsItsWholeTextWithOrWithoutAnIcon) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_EQ(screen->geometry(), QRect(0, 0, 1920, 1080)) << "the test entry's desktop";
  const QString paragraph = Sentences(25);
  const QString richLooking = u"<b>RT Plan</b>: "_qs + paragraph;
  ASSERT_TRUE(Qt::mightBeRichText(richLooking));
  const QString fileName = u"Cannot write RTP_1.2.826.0.1.3680043.2.1125.6.20261215195058123456.20261215195058.dcm"_qs;
  for (const QString& text : {paragraph, richLooking, fileName, QString()}) {
    for (const int32_t pic : {1, 2, 4, 0, 5, -1}) {
      SCOPED_TRACE(text.left(20).toStdString() + " icon " + std::to_string(pic));
      THMessageBox box;
      box.NaplnData(text, QString(), 2, pic, -1, -1);
      box.show();
      QCoreApplication::processEvents();
      const int left = pic >= 1 && pic <= 4 ? 70 : 0;
      EXPECT_EQ(box.Panel3->isVisible(), left == 70);
      const QStringList faults = BoxFaults(box);
      EXPECT_TRUE(faults.isEmpty()) << Describe(box.frameGeometry()).toStdString() << "\n"
                                    << faults.join(u'\n').toStdString();
      const QRect label(box.Label1->mapTo(&box, QPoint()), box.Label1->size());
      EXPECT_EQ(Describe(label).toStdString(),
                Describe(QRect(left, 6, box.width() - left - 12, box.height() - 49 - 6)).toStdString());
      EXPECT_EQ(box.height(), std::max(133, box.Label1->heightForWidth(label.width()) + 49 + 6));
      if (text.isEmpty()) {
        EXPECT_EQ(box.size(), QSize(443, 133));
      } else if (text == fileName) {
        ASSERT_GT(box.Label1->minimumSizeHint().width(), 443 - 12) << "the name is wider than any designed label";
        EXPECT_GT(box.width(), 443);
      } else {
        EXPECT_GT(box.height(), 133);
      }
      EXPECT_LE((box.frameGeometry().center() - screen->geometry().center()).manhattanLength(), 2)
          << Describe(box.frameGeometry()).toStdString();
      box.hide();
    }
  }
}

// Where each placement code puts the box on a desktop of two screens, its owner on the second one:
// a box of the designed size exactly where the designed box always went (5, other codes and 7
// without a main window: the primary screen's centre; 6 the desktop's; 8 the owner's), and a grown
// box centred on the same point, sized for and kept on the screen that holds it. The list form
// keeps its places too.
TEST_F(MessageBox, PlacementCodesOnTwoScreens) {
  QScreen* primary = QGuiApplication::primaryScreen();
  QScreen* small = SmallScreen();
  ASSERT_NE(small, nullptr) << "the test entry's second screen";
  for (QWidget* w : QApplication::topLevelWidgets()) {
    ASSERT_FALSE(qobject_cast<QMainWindow*>(w) && w->isVisible()) << "no main window is shown";
  }
  QWidget owner;
  owner.setGeometry(QRect(small->geometry().topLeft() + QPoint(100, 100), QSize(400, 300)));
  owner.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(owner.screen(), small);

  struct Case { int32_t code; QPoint centre; const QScreen* screen; } cases[] = {
      {5, primary->geometry().center(), primary},
      {-1, primary->geometry().center(), primary},
      {9, primary->geometry().center(), primary},
      {7, primary->geometry().center(), primary},
      {6, primary->virtualGeometry().center(), primary},
      {8, owner.frameGeometry().center(), small},
  };
  const QString tall = Sentences(12);  // taller than the designed box, within either screen
  for (const auto& c : cases) {
    for (const QString& text : {u"Is the phantom in place?"_qs, tall}) {
      SCOPED_TRACE(std::to_string(c.code) + (text == tall ? " tall" : " short"));
      THMessageBox box(&owner);
      box.NaplnData(text, QString(), 2, 3, c.code, -1);
      if (text != tall) {  // exactly where the designed box went
        EXPECT_EQ(Describe(box.geometry()).toStdString(),
                  Describe(QRect(c.centre - QPoint(443 / 2, 133 / 2), QSize(443, 133))).toStdString());
      }
      box.show();
      QCoreApplication::processEvents();
      EXPECT_EQ(box.screen()->name().toStdString(), c.screen->name().toStdString());
      EXPECT_LE((box.frameGeometry().center() - c.centre).manhattanLength(), 2)
          << Describe(box.frameGeometry()).toStdString();
      const QStringList faults = BoxFaults(box);
      EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
      EXPECT_EQ(box.height() > 133, text == tall);
      box.hide();
    }
  }

  THMessageBox list(&owner);
  list.NaplnList({u"line 1"_qs, u"line 2"_qs}, u"Log"_qs, 4, 1, 5, -1);
  const QPoint listAt = primary->geometry().center() - QPoint(990 / 2, 300 / 2);
  EXPECT_EQ(list.pos(), listAt) << list.pos().x() << "," << list.pos().y();
}

// Codes 1 to 4 leave the place to the window system, which puts a box without an owner on the
// screen under the mouse: a grown box is sized for that screen, whatever the primary one holds.
TEST_F(MessageBox, TheWindowSystemsPlacementKeepsAGrownBoxOnItsScreen) {
  QScreen* small = SmallScreen();
  ASSERT_NE(small, nullptr) << "the test entry's second screen";
  const QPoint mouse = QCursor::pos();
  QCursor::setPos(small->geometry().center());
  for (const int32_t code : {1, 4}) {
    SCOPED_TRACE(code);
    THMessageBox box;
    box.NaplnData(Sentences(40), QString(), 2, 2, code, -1);
    box.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(box.screen()->name().toStdString(), small->name().toStdString());
    const QStringList faults = BoxFaults(box, true);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    box.hide();
  }
  QCursor::setPos(mouse);
  QCoreApplication::processEvents();  // the moves it reports go with this application, not the next
}

}  // namespace
