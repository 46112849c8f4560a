// A picture of the main window for a person to look at, not a test: scripts/screenshot runs it
// on a virtual X screen. It waits, bounded, for the first plan and its previews and saves the
// whole screen as a PNG at the path VEMRA_SCREENSHOT names.
// CTest label: main-window
#include "app/tests/app_editing_support.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace {

using MainWindowScreenshot = AppEditingFixture;

TEST_F(MainWindowScreenshot, DISABLED_MainWindowWithTheFirstPlan) {
  const QString path = qEnvironmentVariable("VEMRA_SCREENSHOT");
  ASSERT_FALSE(path.isEmpty()) << "VEMRA_SCREENSHOT names no file";
  TEditingForm& w = Start<TEditingForm>();
  ASSERT_FALSE(w.StartupFailed());
  ASSERT_TRUE(PumpUntil([&] { return w.OzarPlan != nullptr && ObservePreviews(w).ShowsAPlan(); }))
      << "the first plan was not built and drawn in the previews in time";
  // Let the window paint what was drawn.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QPixmap shot = screen->grabWindow(0);
  ASSERT_FALSE(shot.isNull()) << "the screen could not be grabbed";
  ASSERT_TRUE(shot.save(path, "PNG")) << path.toStdString();
  Close(w);
}

}  // namespace
