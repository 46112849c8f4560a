#pragma once
// The main window in a test: its own temporary working directory (from the configuration
// fixture), the quiet desktop whose messages and beeps the test reads, the station object put
// back afterwards, and a window shown headless with the test's local address.

#include "app/main_window.h"
#include "app/tests/app_config_support.h"
#include "core/desktop.h"
#include "core/station_info.h"
#include "app/tests/widget_application.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>

class AppShellFixture : public AppConfigFixture {
 protected:
  static void SetUpTestSuite() { widget_application::Start(); }
  static void TearDownTestSuite() { widget_application::Stop(); }

  void SetUp() override {
    AppConfigFixture::SetUp();
    savedStation_ = std::move(VemrAInfo);
    desktop_.Reset();
  }
  void TearDown() override {
    windows_.clear();
    VemrAInfo = std::move(savedStation_);
    AppConfigFixture::TearDown();
  }

  // A window shown in the working directory; the events of its start-up have run.
  template <class Form = TQuolvaneForm>
  Form& Start(TConfigReader reader = {}) {
    auto w = std::make_unique<Form>(kTestLocalIP, std::move(reader));
    Form& form = *w;
    windows_.push_back(std::move(w));
    form.show();
    Pump();
    return form;
  }
  // Closes the window as the user would; its shutdown runs.
  static void Close(QWidget& w) {
    w.close();
    Pump();
  }
  // Destroys the window at once, without closing it first, as the end of the program does.
  void Destroy(const QWidget& w) {
    std::erase_if(windows_, [&](const std::unique_ptr<TQuolvaneForm>& p) { return p.get() == &w; });
  }
  static void Pump() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  // Runs the event loop until `done` holds or a generous bound passes; false on the bound.
  static bool PumpUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > 10000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }

  static QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }

  TQuietDesktop desktop_;
  TScopedDesktop scoped_{&desktop_};

 private:
  std::vector<std::unique_ptr<TQuolvaneForm>> windows_;
  std::unique_ptr<TVemrAInfo> savedStation_;
};
