// CTest label: dialogs

#include "app/message_box.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
#include "app/tests/widget_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <thread>

namespace {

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

}  // namespace
