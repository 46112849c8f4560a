#pragma once
// Widget tests need one QApplication: a suite starts it when no other test has, and the suite
// that started it frees it when it ends. It takes the mouse wheel as the program's does.

#include "app/wheel_guard.h"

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
  InstallWheelGuard(*Started());
}

inline void Stop() {
  delete Started();
  Started() = nullptr;
}

}  // namespace widget_application
