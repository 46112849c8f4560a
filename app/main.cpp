// The acceptance-test application: one window, run until it is closed.

#include "app/configuration_lock.h"
#include "app/iso_dialog.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/user_folder.h"
#include "app/wheel_guard.h"
#include "core/desktop.h"
#include "geometry/text_routines.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A request to end the program (SIGTERM: a shutdown, the end of the session, `kill`) closes its
// window as the user would, so the close writes the settings the window keeps until then and
// releases the configuration's lock. A request that comes while the window is being built waits
// until the program waits for the user (closed halfway, the window would be shown again and never
// closed). While a box waits for an answer (or a menu is open), the request ends the program at
// once, as the system's default does: no answer is made up for the user.
class TTermination {
 public:
  explicit TTermination(QApplication& app) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
      char byte = 0;
      while (::read(pipe_[0], &byte, 1) > 0) {
      }
      if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        ::signal(SIGTERM, SIG_DFL);
        ::raise(SIGTERM);
      }
      requested_ = true;
      if (waiting_) QApplication::closeAllWindows();
    });
    struct sigaction action {};
    action.sa_handler = [](int) {
      const int saved = errno;
      const char byte = 0;
      (void)!::write(pipe_[1], &byte, 1);
      errno = saved;
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
  }
  // Called once the program's own event loop runs: a request closes the window from now on, and
  // one that came before does so now.
  static void WaitingForTheUser() {
    waiting_ = true;
    if (requested_) QApplication::closeAllWindows();
  }

 private:
  static inline int pipe_[2] = {-1, -1};
  static inline bool requested_ = false;
  static inline bool waiting_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  // A write beyond the file-size limit then fails with EFBIG, which every writer reports as it
  // does a full disk, instead of ending the program before anything is written or said.
  std::signal(SIGXFSZ, SIG_IGN);

  QApplication app(argc, argv);
  SetApplicationIdentity();  // names the per-user folder of the settings and the log
  const TTermination termination(app);
  // Before the first control is made: a turn of the wheel scrolls the window and changes no value
  // the pointer passes over.
  InstallWheelGuard(app);

  // The library's message boxes, beeps and progress go to this desktop.
  TQtDesktop desktop;
  const TScopedDesktop installed(&desktop);

  // One program per configuration folder: a second one would write back its older copy of the
  // settings over what this one saved. Held until the window has closed.
  const std::unique_ptr<TConfigurationLock> lock = LockUserConfiguration();
  if (lock && lock->State() == TConfigurationLock::TState::HeldByAnother) {
    RefuseSecondStart(*lock);
    return EXIT_FAILURE;
  }

  TQuolvaneForm window(GetLocalIPAddress());
  // Verification plans ask for their isocentre through this dialog.
  TQtIsocentreChooser isocentreChooser(&window);
  const TScopedIsocentreChooser chooserInstalled(&isocentreChooser);
  desktop.SetProgressSink([&window](int32_t position, int32_t maximum) { window.ShowLibraryProgress(position, maximum); });
  window.show();
  QTimer::singleShot(0, &app, &TTermination::WaitingForTheUser);
  return app.exec();
}
