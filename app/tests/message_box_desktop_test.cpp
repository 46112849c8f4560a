// The desktop's calls passed to the GUI thread never outlive it.
// CTest label: dialogs
#include "app/message_box.h"
#include "app/tests/widget_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>

#include <memory>
#include <thread>

namespace {

class MessageBoxDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widget_application::Start(); }
  static void TearDownTestSuite() { widget_application::Stop(); }

  // Progress, cursor and beeps asked for from a worker thread: all queued to the GUI thread.
  static void CallFromWorker(TQtDesktop& desktop, int calls) {
    std::thread worker([&desktop, calls] {
      for (int i = 1; i <= calls; ++i) {
        desktop.Progress(i, calls);
        desktop.SetBusyCursor(i % 2 == 1);
        desktop.Beep();
      }
      desktop.SetBusyCursor(true);
    });
    worker.join();
  }
};

TEST_F(MessageBoxDesktop, QueuedCallsRunWhileTheDesktopLives) {
  TQtDesktop desktop;
  int seen = 0, last = 0;
  desktop.SetProgressSink([&](int32_t position, int32_t) {
    ++seen;
    last = position;
  });
  CallFromWorker(desktop, 50);
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, 50);
  EXPECT_EQ(last, 50);
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
}

TEST_F(MessageBoxDesktop, QueuedCallsAreDroppedWithTheDesktop) {
  auto seen = std::make_shared<int>(0);
  {
    TQtDesktop desktop;
    desktop.SetProgressSink([seen](int32_t, int32_t) { ++*seen; });
    CallFromWorker(desktop, 200);
  }
  // Run what is still queued: nothing reaches the freed desktop (AddressSanitizer would see it).
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(*seen, 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
