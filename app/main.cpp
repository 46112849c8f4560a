// The acceptance-test application: one window, run until it is closed.

#include "app/iso_dialog.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/user_folder.h"
#include "core/desktop.h"
#include "geometry/text_routines.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[]) {
  // A write beyond the file-size limit then fails with EFBIG, which every writer reports as it
  // does a full disk, instead of ending the program before anything is written or said.
  std::signal(SIGXFSZ, SIG_IGN);

  QApplication app(argc, argv);
  SetApplicationIdentity();  // names the per-user folder of the settings and the log

  // The library's message boxes, beeps and progress go to this desktop.
  TQtDesktop desktop;
  const TScopedDesktop installed(&desktop);

  TQuolvaneForm window(GetLocalIPAddress());
  // Verification plans ask for their isocentre through this dialog.
  TQtIsocentreChooser isocentreChooser(&window);
  const TScopedIsocentreChooser chooserInstalled(&isocentreChooser);
  desktop.SetProgressSink([&window](int32_t position, int32_t maximum) { window.ShowLibraryProgress(position, maximum); });
  window.show();
  return app.exec();
}
