// The window on the screens physicists work at: each screen of the table is a fresh start of the
// program on a desktop of that size (and scale factor), in English and in Czech. The window opens
// with its whole frame on the screen, at the design's size where the screen holds it; every
// control of both pages, and of the maximised previews, is on the screen or can be scrolled into
// view inside a viewport that is; Send is brought into view and pressed with "Save to disk", and
// the plan is saved; a click on the visible part of a button half out of view presses it.
// CTest label: window-layout
#include "app/tests/send_save_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

namespace {

constexpr QSize kDesignedClient(1800, 911);

struct ScreenCase {
  const char* name;
  QSize pixels;  // the screen in device pixels
  double scale;  // the desktop's scale factor
  QSize logical;  // the available area the program must see, in its own pixels
};

// The design's desktop as the control; an area that holds the design's window with the window
// system's thin frame but not with a style's title bar (a full HD screen less a tall panel); the
// common clinic screens; laptops at 125 % and 150 %; and the least area the window must still
// serve (a 1280 x 720 screen less a panel of 40 lines).
const ScreenCase kScreens[] = {
    {"1920x1080", {1920, 1080}, 1.0, {1920, 1080}},
    {"1920x920", {1920, 920}, 1.0, {1920, 920}},
    {"1600x900", {1600, 900}, 1.0, {1600, 900}},
    {"1366x768", {1366, 768}, 1.0, {1366, 768}},
    {"1280x1024", {1280, 1024}, 1.0, {1280, 1024}},
    {"1280x720", {1280, 720}, 1.0, {1280, 720}},
    {"1280x680", {1280, 680}, 1.0, {1280, 680}},
    {"1920x1080 at 125 %", {1920, 1080}, 1.25, {1536, 864}},
    {"1920x1080 at 150 %", {1920, 1080}, 1.5, {1280, 720}},
};

class MainWindowScreens : public ::testing::Test {};

// Each case is the program's window started in a process of its own on a screen of that size:
// the test program itself runs the one-screen check below on the offscreen platform given that
// screen, with the window system's frame around its windows.
TEST_F(MainWindowScreens, TheWindowOpensOnTheScreenAndEveryControlCanBeReached) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Run {
    QString what;
    QString output;
    std::unique_ptr<QProcess> process;
  };
  std::vector<Run> runs;
  for (const ScreenCase& screen : kScreens) {
    const QString config = dir.filePath(QString::fromLatin1(screen.name).replace(u' ', u'_').remove(u'%') + u".json"_qs);
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral(R"({ "synchronousWindowSystemEvents": false, "windowFrameMargins": true,
  "screens": [ { "name": "Screen", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96, "dpr": 1 } ] })")
                .arg(screen.pixels.width())
                .arg(screen.pixels.height())
                .toUtf8());
    f.close();
    for (const char* language : {"Eng", "Cz"}) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen:configfile="_qs + config);
      env.insert(u"QT_SCALE_FACTOR"_qs, QString::number(screen.scale));
      env.insert(u"VEMRA_SCREEN_CASE"_qs, QString::fromLatin1(language) + u',' + QString::number(screen.logical.width()) +
                                              u',' + QString::number(screen.logical.height()));
      auto p = std::make_unique<QProcess>();
      p->setProcessEnvironment(env);
      // Into a file each: a child never waits on a pipe that nobody reads while another is awaited.
      const QString output = dir.filePath(QString::number(runs.size()) + u".out"_qs);
      p->setProcessChannelMode(QProcess::MergedChannels);
      p->setStandardOutputFile(output);
      p->start(u"/proc/self/exe"_qs, {u"--gtest_also_run_disabled_tests"_qs,
                                      u"--gtest_filter=MainWindowOnOneScreen.DISABLED_*"_qs});
      runs.push_back({QString::fromLatin1(screen.name) + u' ' + QString::fromLatin1(language), output, std::move(p)});
    }
    // A few windows at a time: each builds its phantom and plan.
    if (runs.size() % 4 == 0) {
      for (Run& r : runs) {
        if (r.process->state() != QProcess::NotRunning) r.process->waitForFinished(180000);
      }
    }
  }
  for (Run& r : runs) {
    SCOPED_TRACE(r.what.toStdString());
    if (r.process->state() != QProcess::NotRunning) {
      ASSERT_TRUE(r.process->waitForFinished(180000));
    }
    QFile f(r.output);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString output = QString::fromLocal8Bit(f.readAll());
    EXPECT_EQ(r.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(r.process->exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test"_qs)) << output.toStdString();
  }
}

// One start of the program on the screen the environment gives (see above).
class MainWindowOnOneScreen : public SendSaveFixture {
 protected:
  // Where a widget (or a part of it) lies on the desktop.
  static QRect OnDesktop(const QWidget* w, const QRect& part) { return QRect(w->mapToGlobal(part.topLeft()), part.size()); }
  static QRect OnDesktop(const QWidget* w) { return OnDesktop(w, w->rect()); }

  // The control, or the part of it, brought into view as the user brings it: by giving it the
  // keyboard where it takes it, else by scrolling to it. Described when it is then not wholly
  // within the scroll area's viewport, or the viewport not within the screen's available area.
  static QString NotReachable(TQuolvaneForm& w, QWidget* c, const QRect& part, const QString& what) {
    if (c->isEnabled() && (c->focusPolicy() & Qt::TabFocus) && part == c->rect()) {
      c->clearFocus();  // a control the user scrolled away from is brought back as it takes the keyboard
      c->setFocus(Qt::TabFocusReason);
    } else {
      w.ContentScroll->ensureWidgetVisible(c, 0, 0);
    }
    Pump();
    const QRect area = w.screen()->availableGeometry();
    const QRect viewport = OnDesktop(w.ContentScroll->viewport());
    const QRect shown = OnDesktop(c, part);
    if (!area.contains(viewport)) return what + u": the viewport lies beyond the screen"_qs;
    // A control larger than the viewport shows as much of itself as the viewport holds.
    const QRect seen = shown & viewport;
    if (seen.width() < std::min(shown.width(), viewport.width()) || seen.height() < std::min(shown.height(), viewport.height())) {
      return what + u" at "_qs + QString::number(shown.x()) + u',' + QString::number(shown.y()) + u' ' +
             QString::number(shown.width()) + u'x' + QString::number(shown.height()) + u" is not in view"_qs;
    }
    return {};
  }

  // Every visible button, edit, box, list and tab within `part` of the window (all of it: the shown
  // page and the left half).
  static QStringList Unreachable(TQuolvaneForm& w, QWidget* part = nullptr) {
    QStringList out;
    for (QWidget* c : (part ? part : w.ContentScroll->widget())->findChildren<QWidget*>()) {
      if (!c->isVisible()) continue;
      const QString name = c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className()) : c->objectName();
      if (auto* tabs = qobject_cast<QTabBar*>(c)) {
        for (int i = 0; i < tabs->count(); ++i) {
          const QString problem = NotReachable(w, tabs, tabs->tabRect(i), name + u" tab "_qs + tabs->tabText(i));
          if (!problem.isEmpty()) out << problem;
        }
        continue;
      }
      const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c) ||
                           qobject_cast<QAbstractItemView*>(c) || qobject_cast<QAbstractSpinBox*>(c) ||
                           qobject_cast<QScrollBar*>(c);
      // The scroll area's own bars are checked apart; the bars inside lists come with their list.
      if (!control || c->parentWidget() == w.ContentScroll || qobject_cast<QAbstractItemView*>(c->parentWidget()) ||
          (c->parentWidget() && qobject_cast<QAbstractItemView*>(c->parentWidget()->parentWidget()))) {
        continue;
      }
      const QString problem = NotReachable(w, c, c->rect(), name);
      if (!problem.isEmpty()) out << problem;
    }
    return out;
  }
};

TEST_F(MainWindowOnOneScreen, DISABLED_OpensWithinTheScreenAndEveryControlCanBeReached) {
  const QStringList spec = qEnvironmentVariable("VEMRA_SCREEN_CASE").split(u',');
  ASSERT_EQ(spec.size(), 3) << "VEMRA_SCREEN_CASE: language,width,height";
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  ASSERT_EQ(area.size(), QSize(spec[1].toInt(), spec[2].toInt())) << "the screen the case names";

  TQuolvaneForm& w = StartWithPhantom();
  if (spec[0] == u"Cz"_qs) SwitchLanguage(w, Cz);
  Pump();
  ASSERT_NE(w.windowHandle(), nullptr);
  const QMargins frame = w.windowHandle()->frameMargins();
  ASSERT_FALSE(frame.isNull()) << "the platform draws a frame around the window";

  // Where it opens: on the design's size, centred, where the screen holds it; otherwise as large
  // as the area allows. Its whole frame on the screen either way.
  EXPECT_TRUE(area.contains(w.frameGeometry()))
      << w.frameGeometry().x() << ',' << w.frameGeometry().y() << ' ' << w.frameGeometry().width() << 'x'
      << w.frameGeometry().height() << " on " << area.width() << 'x' << area.height();
  const QSize room = area.size().shrunkBy(frame);
  if (kDesignedClient.width() <= room.width() && kDesignedClient.height() <= room.height()) {
    EXPECT_EQ(w.size(), kDesignedClient);
    EXPECT_EQ(w.pos(), area.center() - QRect(QPoint(0, 0), kDesignedClient).center());
  } else {
    EXPECT_EQ(w.size(), kDesignedClient.boundedTo(room));
  }
  // Maximizing and resizing by hand can reach every size down to the least area.
  EXPECT_LE(w.minimumSizeHint().width(), QSize(1280, 680).shrunkBy(frame).width());
  EXPECT_LE(w.minimumSizeHint().height(), QSize(1280, 680).shrunkBy(frame).height());

  // What the window cannot show scrolls, with its bars on the screen.
  const QSize needed = w.ContentScroll->widget()->minimumSizeHint();
  const QSize shown = w.ContentScroll->viewport()->size();
  for (QScrollBar* bar : {w.ContentScroll->horizontalScrollBar(), w.ContentScroll->verticalScrollBar()}) {
    const bool along = bar->orientation() == Qt::Horizontal;
    if ((along ? needed.width() : needed.height()) > (along ? shown.width() : shown.height())) {
      EXPECT_TRUE(bar->isVisible()) << (along ? "horizontal" : "vertical");
      EXPECT_TRUE(area.contains(OnDesktop(bar))) << (along ? "horizontal" : "vertical");
    }
  }
  // On the design's desktop nothing scrolls, on either page.
  const auto scrollsOnTheDesignsDesktop = [&](const char* what) {
    if (area.size() == QSize(1920, 1080)) {
      EXPECT_FALSE(w.ContentScroll->horizontalScrollBar()->isVisible()) << what;
      EXPECT_FALSE(w.ContentScroll->verticalScrollBar()->isVisible()) << what;
    }
  };

  // Every control of both pages.
  for (const int page : {1, 0}) {
    w.PageControl1->setCurrentIndex(page);
    Pump();
    scrollsOnTheDesignsDesktop(page == 0 ? "export page" : "configuration page");
    const QStringList unreachable = Unreachable(w);
    EXPECT_TRUE(unreachable.isEmpty()) << "page " << page << ", " << unreachable.size() << " out of reach:\n"
                                       << unreachable.join(u'\n').toStdString();
  }
  // The previews maximised over the left half ("Maximize"), and back ("Restore"): each button
  // brought into view and pressed where the user sees it, and every control of the maximised
  // previews within reach.
  const auto press = [&](QAbstractButton* b) {
    b->setFocus(Qt::TabFocusReason);
    Pump();
    const QRect at = OnDesktop(b);
    EXPECT_TRUE(OnDesktop(w.ContentScroll->viewport()).contains(at)) << b->objectName().toStdString();
    EXPECT_TRUE(area.contains(at)) << b->objectName().toStdString();
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    Pump();
  };
  press(w.SpeedButton1);
  ASSERT_TRUE(w.Panel2->isVisible()) << "the previews are maximised";
  scrollsOnTheDesignsDesktop("maximised previews");
  const QStringList maximised = Unreachable(w, w.Panel2);
  EXPECT_TRUE(maximised.isEmpty()) << "maximised previews, " << maximised.size() << " out of reach:\n"
                                   << maximised.join(u'\n').toStdString();
  press(w.SpeedButton2);
  EXPECT_FALSE(w.Panel2->isVisible()) << "the previews are back beside the parameters";

  // "Save to disk" and Send, each brought into view and pressed.
  w.Edit5->setText(u"55/66"_qs);
  press(w.CheckBox1);
  press(w.BitBtn1);
  EXPECT_TRUE(w.CheckBox1->isChecked());
  const QStringList saved = QDir(QDir::current().filePath(u"5566"_qs)).entryList(QDir::Files);
  EXPECT_EQ(saved.size(), 1) << Status(w).toStdString();

  // A click on the part of a button that shows, the rest of it below the view, presses it: the
  // view does not move under the pointer between the press and the release. On the least area
  // the lowest button of the page can be brought there.
  QWidget* content = w.ContentScroll->widget();
  QAbstractButton* lowest = nullptr;
  for (QAbstractButton* b : content->findChildren<QAbstractButton*>()) {
    if (!b->isVisible() || !b->isEnabled() || qobject_cast<QTabBar*>(b->parentWidget())) continue;
    if (!lowest || b->mapTo(content, b->rect().bottomLeft()).y() > lowest->mapTo(content, lowest->rect().bottomLeft()).y()) {
      lowest = b;
    }
  }
  ASSERT_NE(lowest, nullptr);
  QScrollBar* vertical = w.ContentScroll->verticalScrollBar();
  const int top = lowest->mapTo(content, QPoint(0, 0)).y(), view = w.ContentScroll->viewport()->height();
  const int showingItsTop = std::clamp(top + 6 - view, 0, vertical->maximum());
  if (top - showingItsTop < view - 3 && top + lowest->height() - showingItsTop > view) {
    vertical->setValue(showingItsTop);
    Pump();
    const QRect before = OnDesktop(lowest);
    const QPoint pointer(before.center().x(), OnDesktop(w.ContentScroll->viewport()).bottom() - 2);
    ASSERT_TRUE(before.contains(pointer)) << lowest->objectName().toStdString();
    int clicks = 0;
    const auto counted = QObject::connect(lowest, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mousePress(lowest, Qt::LeftButton, Qt::NoModifier, lowest->mapFromGlobal(pointer));
    Pump();
    EXPECT_EQ(OnDesktop(lowest), before) << lowest->objectName().toStdString() << " moved under the pointer";
    QTest::mouseRelease(lowest, Qt::LeftButton, Qt::NoModifier, lowest->mapFromGlobal(pointer));
    Pump();
    QObject::disconnect(counted);
    EXPECT_EQ(clicks, 1) << lowest->objectName().toStdString();
  } else {
    EXPECT_NE(area.size(), QSize(1280, 680)) << "the lowest button, " << lowest->objectName().toStdString()
                                             << ", cannot be half in view";
  }
}

}  // namespace
