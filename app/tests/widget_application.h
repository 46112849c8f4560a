#pragma once
// Widget tests need one QApplication: a suite starts it when no other test has, and the suite
// that started it frees it when it ends.

#include <QApplication>

namespace widget_application {

inline QApplication*& Started() {
  static QApplication* app = nullptr;
  return app;
}

inline void Start() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "qa-plans-tests";
  static char* argv[] = {name, nullptr};
  Started() = new QApplication(argc, argv);
}

inline void Stop() {
  delete Started();
  Started() = nullptr;
}

}  // namespace widget_application
