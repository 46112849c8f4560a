#pragma once
// The main window in a test: its own temporary working directory (from the configuration
// fixture), the quiet desktop whose messages and beeps the test reads, the station object put
// back afterwards, and a window shown headless with the test's local address; and the table of
// captions that every language test reads.

#include "app/form_controls.h"
#include "app/main_window.h"
#include "app/tests/app_config_support.h"
#include "core/desktop.h"
#include "core/station_info.h"
#include "app/tests/widget_application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

#include <functional>
#include <memory>
#include <vector>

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

// Every control of the captions table, as the test reads it back, with the text it must show.
struct CaptionCase {
  const char* control;
  std::function<QString(TQuolvaneForm&)> shown;
  std::function<QString(TJazyk)> expected;
};

inline std::vector<CaptionCase> CaptionCases() {
  const auto text = [](TextNumber n) { return [n](TJazyk l) { return LanguageTextIn(l, n); }; };
  const auto label = [](const char* name) {
    return [name](TQuolvaneForm& w) { return w.findChild<QLabel*>(QString::fromLatin1(name))->text(); };
  };
  const auto button = [](const char* name) {
    return [name](TQuolvaneForm& w) { return w.findChild<QAbstractButton*>(QString::fromLatin1(name))->text(); };
  };
  const auto cell = [](const char* grid, int column) {
    return [grid, column](TQuolvaneForm& w) {
      const QTableWidgetItem* item = w.findChild<QTableWidget*>(QString::fromLatin1(grid))->item(0, column);
      return item ? item->text() : QString();
    };
  };
  std::vector<CaptionCase> cases;
  const std::pair<int, TextNumber> gridColumns[] = {{1, 1550}, {2, 1553}, {3, 1552}, {4, 1551}, {5, 2272}};
  for (const char* grid : {"AdvStringGrid1", "AdvStringGrid5"}) {
    for (const auto& [column, n] : gridColumns) cases.push_back({grid, cell(grid, column), text(n)});
  }
  cases.push_back({"AdvStringGrid2", cell("AdvStringGrid2", 1), text(208)});
  const std::pair<const char*, TextNumber> buttons[] = {
      {"BBK1", 653},  {"BBK2", 719},  {"BBK3", 615},     {"BBK5", 653},      {"BBK6", 719},      {"BBK7", 615},
      {"BBK10", 653}, {"BBK11", 2079}, {"BBK12", 653},   {"BBK13", 2079},    {"BitBtn1", 1582},  {"BitBtn2", 1543},
      {"BitBtn3", 653}, {"CheckBox1", 699}, {"CheckBox2", 2349}, {"CheckBox3", 2349}, {"CheckBox4", 2351},
      {"CheckBox5", 882}, {"CheckBox8", 2655}, {"SpeedButton1", 3122}, {"SpeedButton2", 3123}};
  for (const auto& [name, n] : buttons) cases.push_back({name, button(name), text(n)});
  const std::pair<const char*, TextNumber> labels[] = {
      {"LK3", 1645},    {"LK12", 773},    {"LK13", 774},    {"LK4", 1551},    {"LK5", 1550},    {"LK6", 1553},
      {"LK7", 1552},    {"LK8", 2372},    {"Label1", 2223}, {"Label2", 1157}, {"Label3", 2160}, {"Label6", 1169},
      {"Label7", 753},  {"Label8", 751},  {"Label9", 752},  {"Label10", 84},  {"Label11", 1450}, {"Label12", 1596},
      {"Label13", 2160}, {"Label14", 174}, {"Label15", 208}, {"Label16", 383}, {"Label17", 141}, {"Label19", 1072},
      {"Label22", 383}, {"Label25", 1981}, {"Label26", 2516}, {"Label29", 923}, {"Label30", 922}, {"Label31", 1502},
      {"DoseRateCaption", 3124}, {"SegmentCountCaption", 3125}, {"AliasesCaption", 3126}};
  for (const auto& [name, n] : labels) cases.push_back({name, label(name), text(n)});
  cases.push_back({"BBK4", button("BBK4"), [](TJazyk) { return u"IP"_qs; }});
  cases.push_back({"BBK4 hint", [](TQuolvaneForm& w) { return w.BBK4->toolTip(); }, text(2512)});
  cases.push_back({"BitBtn12", button("BitBtn12"),
                   [](TJazyk l) { return LanguageTextIn(l, 2267) + u". "_qs + LanguageTextIn(l, 1221); }});
  // The monitor-unit label of the first family: what one typed MU counts (the only entry that
  // depends on the chosen family and pattern).
  cases.push_back({"Label4", label("Label4"), text(3111)});
  cases.push_back({"Label5", label("Label5"), [](TJazyk l) { return LanguageTextIn(l, 1852) + u'/' + LanguageTextIn(l, 1853); }});
  cases.push_back({"Label27", label("Label27"), [](TJazyk l) { return u'(' + LanguageTextIn(l, 87) + u')'; }});
  const TextNumber tabs[] = {2386, 2387, 2388, 2485};
  for (int i = 0; i < 4; ++i) {
    cases.push_back({"TabControl1", [i](TQuolvaneForm& w) { return w.TabControl1->tabText(i); }, text(tabs[i])});
  }
  cases.push_back({"RadioGroup1", [](TQuolvaneForm& w) { return w.RadioGroup1->title(); }, text(2517)});
  cases.push_back({"RadioGroup1 item 0", [](TQuolvaneForm& w) { return w.RadioGroup1->Item(0)->text(); }, text(2518)});
  cases.push_back({"RadioGroup1 item 1", [](TQuolvaneForm& w) { return w.RadioGroup1->Item(1)->text(); }, text(2519)});
  cases.push_back({"RadioGroup3", [](TQuolvaneForm& w) { return w.RadioGroup3->title(); }, text(466)});
  for (int i = 0; i < 2; ++i) {
    cases.push_back({"RadioGroup3 item", [i](TQuolvaneForm& w) { return w.RadioGroup3->Item(i)->text(); },
                     [i](TJazyk l) { return LanguageTextIn(l, 476).split(u'/').value(i); }});
  }
  cases.push_back({"PageControl1 page 0", [](TQuolvaneForm& w) { return w.PageControl1->tabText(0); }, text(1845)});
  cases.push_back({"PageControl1 page 1", [](TQuolvaneForm& w) { return w.PageControl1->tabText(1); }, text(467)});
  return cases;
}
