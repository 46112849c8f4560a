// Every parameter edit of the four families under hostile input, typed and pasted: negative,
// zero, tiny (down to a MU text too small for a double, which only reads as 0), huge and
// non-finite spellings, comma and point. Each input is either refused where the edit is left
// (pink, the range it takes in a box, nothing rebuilt) or saved; either way the plan then saved to
// disk, read back with pydicom, carries exactly what the edits accepted.
// CTest label: editing peer
#include "app/input_rules.h"
#include "app/test_plan_generator.h"
#include "app/tests/app_editing_support.h"
#include "app/tests/saved_plan_support.h"
#include "app/tests/send_save_support.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr double kAny = std::numeric_limits<double>::quiet_NaN();
constexpr double kNotSet = -1;  // Dose Rate Set empty or 0

// What the saved file must carry; kAny is not looked at. Jaws as written: in whole millimetres for
// the asymmetric jaws every pattern sets; leaves to a tenth; angles in [0, 360) to a tenth.
struct Saved {
  double meterset = kAny;
  double doseRate = kAny;
  double gantry = kAny;      // first control point
  double gantryLast = kAny;  // last control point that carries a gantry angle
  double collimator = kAny;
  double halfY = kAny;       // the Y jaws, each this far from the axis
  double opening = kAny;     // the leaf pair next above the axis, at the first control point
  int controlPoints = -1;
  const char* rotation = nullptr;  // of the gantry, at the first control point
  // The motorised wedge writes the meterset its sequence delivers, not the wedged MU typed: cases
  // with one key carry one meterset.
  const char* metersetOf = nullptr;
};

// One input into one edit: the edit first holds `base` (applied), then the input is typed over
// or pasted over its whole text and the edit is left.
struct Case {
  QLineEdit* TQuolvaneForm::*edit;
  const char* base;
  QString input;
  bool paste;
  QString shown;    // the edit's text after the input
  QString refusal;  // the range its refusal tells; empty when the value is accepted
  Saved saved;
};

// A family's pattern on a machine, and its cases.
struct Family {
  const char* machine;
  int tab, pattern;
  bool arc;
  std::vector<Case> cases;
};

using MainWindowParameterLimits = SavedPlanWindow;

TEST_F(MainWindowParameterLimits, HostileInputIsRefusedOrSavedAsAccepted) {
  TEditingForm& w = OpenSavingTo(u"104"_qs);
  const QString folder = SavedFolder(u"104"_qs);

  const QString angles = LanguageText(3190).arg(u"-3600"_qs, u"3600"_qs);
  const QString mu = LanguageText(3191).arg(u"100"_qs, u"1"_qs, u"9999"_qs);
  const QString rate = LanguageText(3192).arg(u"1"_qs, u"10000"_qs);
  const QString segments = LanguageText(3193).arg(u"1000"_qs);
  const QString size = LanguageText(3194).arg(u"10"_qs, u"400"_qs);
  const QString gap = LanguageText(3195).arg(u"6"_qs);  // the default linacs' minimum gap is 5
  // The arc of the dynamic family: 270 to 90 clockwise in 20 steps, however its ends are typed.
  const Saved kHalfTurn{.gantry = 270, .gantryLast = 90, .controlPoints = 21, .rotation = "CW"};
  // Too large for a double: it reads as no number at all.
  const QString overflow = u"1"_qs + QString(400, u'0');
  // Too small for a double: it reads as 0, yet is no 0.
  const QString underflow = u"0."_qs + QString(400, u'0') + u"1"_qs;
  using F = TQuolvaneForm;

  const Family families[] = {
      {"Ostrel HD", 0, 0, false, {  // the elliptic field
           // MU: zero in any spelling is the designed 100.
           {&F::Edit3, "50", u"-100"_qs, false, u"100"_qs, {}, {.meterset = 100}},
           {&F::Edit3, "50", u"-100"_qs, true, u"50"_qs, {}, {.meterset = 50}},
           {&F::Edit3, "50", u"0"_qs, false, u"0"_qs, {}, {.meterset = 100}},
           {&F::Edit3, "50", u"0.0"_qs, false, u"0.0"_qs, {}, {.meterset = 100}},
           {&F::Edit3, "50", u"00"_qs, true, u"00"_qs, {}, {.meterset = 100}},
           {&F::Edit3, "50", u"0,0001"_qs, false, u"0,0001"_qs, mu, {.meterset = 50}},
           {&F::Edit3, "50", underflow, true, underflow, mu, {.meterset = 50}},
           {&F::Edit3, "50", u"9999"_qs, false, u"9999"_qs, {}, {.meterset = 9999}},
           {&F::Edit3, "50", u"10000"_qs, false, u"10000"_qs, mu, {.meterset = 50}},
           {&F::Edit3, "50", u"99999999999"_qs, true, u"99999999999"_qs, mu, {.meterset = 50}},
           {&F::Edit3, "50", u"1e308"_qs, false, u"1308"_qs, {}, {.meterset = 1308}},
           {&F::Edit3, "50", u"1e308"_qs, true, u"50"_qs, {}, {.meterset = 50}},
           {&F::Edit3, "50", u"nan"_qs, false, u"50"_qs, {}, {.meterset = 50}},
           {&F::Edit3, "50", u"inf"_qs, true, u"50"_qs, {}, {.meterset = 50}},
           {&F::Edit3, "50", overflow, false, overflow, mu, {.meterset = 50}},
           {&F::Edit3, "50", u"12,5"_qs, false, u"12,5"_qs, {}, {.meterset = 12.5}},
           {&F::Edit3, "50", u"12.5"_qs, true, u"12.5"_qs, {}, {.meterset = 12.5}},
           // Dose rate: empty or 0 is not set.
           {&F::Edit19, "600", u"-100"_qs, false, u"100"_qs, {}, {.doseRate = 100}},
           {&F::Edit19, "600", u"-100"_qs, true, u"600"_qs, {}, {.doseRate = 600}},
           {&F::Edit19, "600", u"0"_qs, false, u"0"_qs, {}, {.doseRate = kNotSet}},
           {&F::Edit19, "600", u"0,5"_qs, false, u"0,5"_qs, rate, {.doseRate = 600}},
           {&F::Edit19, "600", u"10000"_qs, true, u"10000"_qs, {}, {.doseRate = 10000}},
           {&F::Edit19, "600", u"10001"_qs, false, u"10001"_qs, rate, {.doseRate = 600}},
           {&F::Edit19, "600", u"99999"_qs, false, u"99999"_qs, rate, {.doseRate = 600}},
           {&F::Edit19, "600", u"1e308"_qs, true, u"600"_qs, {}, {.doseRate = 600}},
           {&F::Edit19, "600", overflow, true, overflow, rate, {.doseRate = 600}},
           {&F::Edit19, "600", underflow, true, underflow, rate, {.doseRate = 600}},
           {&F::Edit19, "600", u"300,0"_qs, false, u"300,0"_qs, {}, {.doseRate = 300}},
           // The plan carries whole MU/min: a fraction would be saved as another rate.
           {&F::Edit19, "600", u"600,7"_qs, false, u"600,7"_qs, rate, {.doseRate = 600}},
           {&F::Edit19, "600", u"1.4"_qs, true, u"1.4"_qs, rate, {.doseRate = 600}},
           {&F::Edit19, "600", u"9999.5"_qs, false, u"9999.5"_qs, rate, {.doseRate = 600}},
           {&F::Edit19, "600", u"1"_qs, true, u"1"_qs, {}, {.doseRate = 1}},
           // Angles: ten turns either way, brought into one.
           {&F::Edit1, "0", u"-100"_qs, false, u"-100"_qs, {}, {.gantry = 260}},
           {&F::Edit1, "0", u"-100"_qs, true, u"-100"_qs, {}, {.gantry = 260}},
           {&F::Edit1, "0", u"720"_qs, false, u"720"_qs, {}, {.gantry = 0}},
           {&F::Edit1, "0", u"-3600"_qs, true, u"-3600"_qs, {}, {.gantry = 0}},
           {&F::Edit1, "0", u"3600,5"_qs, false, u"3600,5"_qs, angles, {.gantry = 0}},
           {&F::Edit1, "0", u"-3601"_qs, true, u"-3601"_qs, angles, {.gantry = 0}},
           {&F::Edit1, "0", u"99999999999"_qs, false, u"99999999999"_qs, angles, {.gantry = 0}},
           {&F::Edit1, "0", u"1e308"_qs, false, u"1308"_qs, {}, {.gantry = 228}},
           {&F::Edit1, "0", u"nan"_qs, true, u"0"_qs, {}, {.gantry = 0}},
           {&F::Edit1, "0", overflow, false, overflow, angles, {.gantry = 0}},
           {&F::Edit1, "0", u"0,0001"_qs, false, u"0,0001"_qs, {}, {.gantry = 0}},
           {&F::Edit1, "0", u"12,5"_qs, false, u"12,5"_qs, {}, {.gantry = 12.5}},
           {&F::Edit2, "0", u"-90"_qs, false, u"-90"_qs, {}, {.collimator = 270}},
           {&F::Edit2, "0", u"3601"_qs, true, u"3601"_qs, angles, {.collimator = 0}},
           {&F::Edit2, "0", u"-inf"_qs, true, u"0"_qs, {}, {.collimator = 0}},
           {&F::Edit2, "0", u"12.5"_qs, true, u"12.5"_qs, {}, {.collimator = 12.5}},
       }},
      {"Ostrel HD", 0, 8, false, {  // the open field: the leaves follow the jaws
           // Field size: clamped to 10 to 400 mm and written back. Across the leaves it is the
           // opening of the pairs (to a tenth), along them the Y jaws (to whole millimetres).
           {&F::Edit13, "60", u"-80"_qs, true, u"60"_qs, {}, {.opening = 60}},
           {&F::Edit13, "60", u"-80"_qs, false, u"80"_qs, {}, {.opening = 80}},
           {&F::Edit13, "60", u"0"_qs, false, u"0"_qs, {}, {.opening = 10}},
           {&F::Edit13, "60", u"99999999999"_qs, false, u"99999999999"_qs, {}, {.opening = 400}},
           {&F::Edit13, "60", u"1e308"_qs, false, u"1308"_qs, {}, {.opening = 400}},
           {&F::Edit13, "60", overflow, false, overflow, size, {.opening = 60}},
           {&F::Edit13, "60", u"130,2"_qs, false, u"130,2"_qs, {}, {.opening = 130.2}},
           {&F::Edit14, "60", u"0,0001"_qs, false, u"0,0001"_qs, {}, {.halfY = 5}},
           {&F::Edit14, "60", u"401"_qs, true, u"401"_qs, {}, {.halfY = 200}},
           {&F::Edit14, "60", u"inf"_qs, true, u"60"_qs, {}, {.halfY = 30}},
           {&F::Edit14, "60", u"129"_qs, false, u"129"_qs, {}, {.halfY = 64}},  // 64.5 written to the even 64
       }},
      {"Ostrel HD", 1, 3, false, {  // small-MU segments: 4 MU each, 25 of them
           {&F::Edit16, "25", u"0"_qs, false, u"0"_qs, {}, {.meterset = 4, .controlPoints = 2}},
           {&F::Edit16, "25", u"7,5"_qs, false, u"7,5"_qs, {}, {.meterset = 32, .controlPoints = 16}},
           {&F::Edit16, "25", u"-5"_qs, true, u"25"_qs, {}, {.meterset = 100, .controlPoints = 50}},
           {&F::Edit16, "25", u"-5"_qs, false, u"5"_qs, {}, {.meterset = 20, .controlPoints = 10}},
           {&F::Edit16, "25", u"1e308"_qs, false, u"1308"_qs, segments, {.meterset = 100, .controlPoints = 50}},
           {&F::Edit16, "25", u"1e2"_qs, false, u"12"_qs, {}, {.meterset = 48, .controlPoints = 24}},
           {&F::Edit16, "25", u"1000"_qs, true, u"1000"_qs, {}, {.meterset = 4000, .controlPoints = 2000}},
           {&F::Edit16, "25", u"1000,5"_qs, false, u"1000,5"_qs, {}, {.meterset = 4000, .controlPoints = 2000}},
           {&F::Edit16, "25", u"1001"_qs, false, u"1001"_qs, segments, {.meterset = 100, .controlPoints = 50}},
           {&F::Edit16, "25", u"99999999999"_qs, true, u"99999999999"_qs, segments,
            {.meterset = 100, .controlPoints = 50}},
           {&F::Edit16, "25", overflow, false, overflow, segments, {.meterset = 100, .controlPoints = 50}},
           {&F::Edit3, "4", u"0"_qs, false, u"0"_qs, {}, {.meterset = 2500, .controlPoints = 50}},
           {&F::Edit3, "4", u"0,5"_qs, true, u"0,5"_qs, mu, {.meterset = 100, .controlPoints = 50}},
       }},
      {"Ostrel HD", 1, 0, false, {  // adjoining strips: every segment opens one strip of the gap
           {&F::Edit15, "20", u"-20"_qs, true, u"20"_qs, {}, {.opening = 20}},
           {&F::Edit15, "20", u"12,5"_qs, false, u"12,5"_qs, {}, {.opening = 12.5}},
           {&F::Edit15, "20", u"12.5"_qs, true, u"12.5"_qs, {}, {.opening = 12.5}},
           {&F::Edit15, "20", u"nan"_qs, false, u"20"_qs, {}, {.opening = 20}},
           {&F::Edit15, "20", overflow, false, overflow, gap, {.opening = 20}},
       }},
      {"Ostrel HD", 1, 1, false, {  // separated gaps: the distance edit is read, never applied
           {&F::Edit20, "30", u"-5"_qs, true, u"30"_qs, {}, {}},
           {&F::Edit20, "30", u"1,5"_qs, true, u"30"_qs, {}, {}},
       }},
      {"Ostrel HD", 2, 0, true, {  // the dynamic strips as an arc from 270 to 90 clockwise, half a turn
           {&F::Edit4, "90", u"3601"_qs, false, u"3601"_qs, angles, kHalfTurn},
           {&F::Edit4, "90", u"-inf"_qs, true, u"90"_qs, {}, kHalfTurn},
           {&F::Edit4, "90", u"450"_qs, false, u"450"_qs, {}, kHalfTurn},
           {&F::Edit4, "90", u"-270"_qs, true, u"-270"_qs, {}, kHalfTurn},
           {&F::Edit4, "90", u"810"_qs, false, u"810"_qs, {}, kHalfTurn},
           {&F::Edit4, "90", u"3330"_qs, true, u"3330"_qs, {}, kHalfTurn},
           {&F::Edit1, "270", u"-90"_qs, true, u"-90"_qs, {}, kHalfTurn},
           {&F::Edit1, "270", u"-450"_qs, false, u"-450"_qs, {}, kHalfTurn},
           {&F::Edit1, "270", u"-3601"_qs, false, u"-3601"_qs, angles, kHalfTurn},
           {&F::Edit3, "200", u"0,0"_qs, false, u"0,0"_qs, {}, {.meterset = 100}},
           {&F::Edit3, "200", u"-200"_qs, true, u"200"_qs, {}, {.meterset = 200}},
       }},
      {"Talvex", 3, 0, false, {  // the motorised wedge
           {&F::Edit3, "200", u"100"_qs, false, u"100"_qs, {}, {.metersetOf = "100 wedged MU"}},
           {&F::Edit3, "200", u"0"_qs, false, u"0"_qs, {}, {.metersetOf = "100 wedged MU"}},
           {&F::Edit3, "200", u"200"_qs, true, u"200"_qs, {}, {.metersetOf = "200 wedged MU"}},
           {&F::Edit3, "200", u"-50"_qs, true, u"200"_qs, {}, {.metersetOf = "200 wedged MU"}},
           {&F::Edit3, "200", u"10000"_qs, false, u"10000"_qs, mu, {.metersetOf = "200 wedged MU"}},
           {&F::Edit19, "", u"99999"_qs, false, u"99999"_qs, rate, {.doseRate = kNotSet}},
       }},
  };

  struct Pending {
    std::string what;
    Saved saved;
  };
  std::vector<Pending> pending;
  QStringList files;
  const auto shown = [this] {
    QStringList texts;
    for (const TMessageRequest& m : desktop_.messages()) texts << m.Text;
    return texts.join(u" | "_qs).toStdString();
  };
  for (const Family& f : families) {
    SCOPED_TRACE(std::string(f.machine) + " tab " + std::to_string(f.tab) + " pattern " + std::to_string(f.pattern));
    if (w.ComboBox1->currentText() != QString::fromLatin1(f.machine)) {
      w.ComboBox1->setCurrentIndex(w.ComboBox1->findText(QString::fromLatin1(f.machine)));
      w.ComboBox1Change();
      Pump();
    }
    Choose(w, f.tab, f.pattern);
    if (f.arc != w.FjeArc) {
      w.CheckBox5->click();
      Pump();
    }
    for (const Case& c : f.cases) {
      QLineEdit* edit = w.*c.edit;
      const std::string what = edit->objectName().toStdString() + (c.paste ? " pasted " : " typed ") + c.input.left(20).toStdString();
      SCOPED_TRACE(what);
      edit->setText(QString::fromLatin1(c.base));
      w.ApplyParameterEdit(edit);
      edit->setFocus(Qt::TabFocusReason);
      Pump();
      const TOzarovaciPlan* before = w.OzarPlan.get();
      desktop_.Reset();
      w.builds = 0;
      edit->selectAll();
      if (c.paste) {
        QApplication::clipboard()->setText(c.input);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        // A paste the edit's key set refuses beeps once and leaves the text as it was.
        if (c.shown != c.input) {
          EXPECT_EQ(desktop_.beeps(), 1);
        }
      } else {
        QTest::keyClicks(edit, c.input);
      }
      EXPECT_EQ(edit->text(), c.shown);

      // Left for a control that is no parameter edit, as with the mouse.
      desktop_.Reset();
      QTest::mouseClick(w.Edit17, Qt::LeftButton);
      Pump();
      if (!c.refusal.isEmpty()) {
        ASSERT_EQ(desktop_.messages().size(), 1u);
        EXPECT_EQ(desktop_.messages()[0].Text, c.refusal);
        EXPECT_EQ(desktop_.beeps(), 1);
        EXPECT_EQ(w.builds, 0);
        EXPECT_EQ(w.OzarPlan.get(), before);
        EXPECT_TRUE(edit->hasFocus());
        EXPECT_FALSE(TQuolvaneForm::IsEditValid(edit));
        EXPECT_TRUE(ShowsRefused(edit));  // light pink
      } else {
        EXPECT_TRUE(desktop_.messages().empty()) << shown();
        EXPECT_TRUE(TQuolvaneForm::IsEditValid(edit) || edit == w.Edit20);
      }

      if (!c.refusal.isEmpty()) {
        // Send refuses while the edit shows a text it does not take, with the same box: no plan
        // leaves with a value other than the one on the screen.
        const qsizetype filesBefore = QDir(folder).entryList(QDir::Files).size();
        desktop_.Reset();
        w.BitBtn1Click();
        ASSERT_EQ(desktop_.messages().size(), 1u);
        EXPECT_EQ(desktop_.messages()[0].Text, c.refusal);
        EXPECT_EQ(desktop_.beeps(), 1);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), filesBefore);
        EXPECT_TRUE(edit->hasFocus());
        // The user takes the text back: the plan carries the value applied before.
        edit->setText(QString::fromLatin1(c.base));
        w.ApplyParameterEdit(edit);
      }

      // Saved: a refused text never reaches the plan.
      desktop_.Reset();
      w.BitBtn1Click();
      ASSERT_NE(w.OzarPlan, nullptr);
      EXPECT_TRUE(desktop_.messages().empty()) << shown();
      const QString file = QDir(folder).filePath(u"RTP_"_qs + w.OzarPlan->SOPI_UID_p() + u".dcm"_qs);
      ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
      files << file;
      pending.push_back({what, c.saved});
    }
  }

  {
    // Switching the arc on reads every edit at once: there too a MU text that only reads as 0 is
    // no 0, and the plan keeps the MU applied before (not the designed 100).
    SCOPED_TRACE("the arc switched on over a refused MU text");
    Choose(w, 2, 0);  // the sliding window at its 200 MU
    if (w.FjeArc) {
      w.CheckBox5->click();
      Pump();
    }
    ASSERT_EQ(w.FMUs, 200);
    w.Edit3->setFocus(Qt::TabFocusReason);
    Pump();
    w.Edit3->selectAll();
    QApplication::clipboard()->setText(underflow);
    QTest::keyClick(w.Edit3, Qt::Key_V, Qt::ControlModifier);
    desktop_.Reset();
    QTest::mouseClick(w.Edit17, Qt::LeftButton);
    Pump();
    ASSERT_EQ(desktop_.messages().size(), 1u);
    EXPECT_EQ(desktop_.messages()[0].Text, mu);
    w.CheckBox5->click();
    Pump();
    EXPECT_TRUE(w.FjeArc);
    EXPECT_EQ(w.FMUs, 200);
    ASSERT_NE(w.OzarPlan, nullptr);
    EXPECT_EQ(w.OzarPlan->Pole(0)->MU_Time_p()->MUo, 200);
    w.Edit3->setText(u"200"_qs);
  }

  const QStringList lines = ReadSaved(files);
  ASSERT_EQ(lines.size(), qsizetype(pending.size()));
  std::map<std::string, double> metersets;
  for (size_t k = 0; k < pending.size(); ++k) {
    SCOPED_TRACE(pending[k].what + ": " + lines[qsizetype(k)].toStdString());
    const QJsonObject read = QJsonDocument::fromJson(lines[qsizetype(k)].toUtf8()).object();
    const Saved& e = pending[k].saved;
    const auto near = [&](const char* key, double expected, double tolerance) {
      if (std::isnan(expected)) return;
      EXPECT_NEAR(read[QLatin1String(key)].toDouble(), expected, tolerance) << key;
    };
    near("meterset", e.meterset, 1e-6 * std::max(1.0, e.meterset));
    near("gantry", e.gantry, 1e-9);
    near("gantryLast", e.gantryLast, 1e-9);
    near("collimator", e.collimator, 1e-9);
    near("opening", e.opening, 1e-9);
    if (e.doseRate == kNotSet) {
      EXPECT_TRUE(read[u"doseRate"_qs].isNull() || read[u"doseRate"_qs].toDouble() == 0) << lines[qsizetype(k)].toStdString();
    } else {
      near("doseRate", e.doseRate, 0);
    }
    if (!std::isnan(e.halfY)) {
      EXPECT_EQ(read[u"y"_qs].toArray().at(0).toDouble(), -e.halfY);
      EXPECT_EQ(read[u"y"_qs].toArray().at(1).toDouble(), e.halfY);
    }
    if (e.controlPoints >= 0) {
      EXPECT_EQ(read[u"controlPoints"_qs].toInt(), e.controlPoints);
    }
    if (e.rotation) {
      EXPECT_EQ(read[u"rotation"_qs].toString(), QString::fromLatin1(e.rotation));
    }
    if (e.metersetOf) {
      const double m = read[u"meterset"_qs].toDouble();
      EXPECT_GT(m, 0);
      const auto [first, added] = metersets.emplace(e.metersetOf, m);
      if (!added) {
        EXPECT_EQ(m, first->second) << e.metersetOf;
      }
    }
  }
  Close(w);
}

// A gap width or a field size along the leaves' motion that would leave the pattern no strip (no
// two half gaps for the half-gap steps) is refused when it is left with Tab, with the box that names
// the edit and the whole millimetres it takes now: nothing is rebuilt or redrawn, the other edit
// and the field keep their values (no field size becomes 0), Send refuses it again and saves
// nothing; taken back, the plan saved carries the field as before. A gap or field the pattern can
// take is built, rounded to whole strips as designed. On the default Ostrel HD the leaves travel
// along X and reach 125 mm across the axis, the largest field is 400 mm and the least leaf gap 5 mm
// (a gap of at least 6 mm).
TEST_F(MainWindowParameterLimits, AGapOrFieldThatLeavesNoStripIsRefusedWhereItIsTyped) {
  TEditingForm& w = OpenSavingTo(u"110"_qs);
  const QString folder = SavedFolder(u"110"_qs);
  using F = TQuolvaneForm;
  const auto gapRange = [](const char* from, const char* to, const char* field) {
    return LanguageText(3199).arg(QLatin1String(from), QLatin1String(to), QLatin1String(field));
  };
  const auto fieldLeast = [](const char* least, const char* gap) {
    return LanguageText(3200).arg(u"X"_qs, QLatin1String(least), QLatin1String(gap));
  };
  struct StripCase {
    int tab, pattern;  // with the pattern's defaults
    QLineEdit* F::*edit;
    const char* typed;
    QString refusal;  // empty: taken
    double halfX;     // half the field of the plan saved then, where its first strip starts
  } cases[] = {
      // Adjoining strips, field 200 x 220, gap 20: one strip while the gap is narrower than the
      // field (the half field then lies nearer one strip than none), so up to 199 mm.
      {1, 0, &F::Edit15, "500", gapRange("6", "199", "200"), 100},
      {1, 0, &F::Edit15, "200", gapRange("6", "199", "200"), 100},
      {1, 0, &F::Edit15, "150", {}, 150},  // one strip each side: the field 300 as designed
      {1, 0, &F::Edit13, "10", fieldLeast("21", "20"), 100},
      {1, 0, &F::Edit13, "20", fieldLeast("21", "20"), 100},
      {1, 0, &F::Edit13, "21", {}, 20},
      {1, 0, &F::Edit13, "230", {}, 120},  // six strips of 20 each side: 240
      // Sliding window, the same field and gap: the leaves must also reach the window's far edge
      // less the least leaf gap, 125 >= w - 5, so up to 130 mm.
      {2, 0, &F::Edit15, "500", gapRange("6", "130", "200"), 100},
      {2, 0, &F::Edit15, "131", gapRange("6", "130", "200"), 100},
      {2, 0, &F::Edit15, "130", {}, 130},
      {2, 0, &F::Edit13, "10", fieldLeast("21", "20"), 100},
      // Adjoining strips of the dynamic family, field 160, gap 10: up to 159 mm.
      {2, 2, &F::Edit15, "160", gapRange("6", "159", "160"), 80},
      {2, 2, &F::Edit15, "159", {}, 159},
      // Half-gap steps, field 160, gap 20: two half gaps while the half field lies nearer two than
      // one, 80 - w/2 > w - 80, so below 106.7 mm.
      {2, 3, &F::Edit15, "107", gapRange("6", "106", "160"), 80},
      {2, 3, &F::Edit15, "106", {}, 106},
      {2, 4, &F::Edit13, "30", fieldLeast("31", "20"), 80},
  };
  struct Pending {
    std::string what;
    double halfX;
  };
  std::vector<Pending> pending;
  QStringList files;
  for (const StripCase& c : cases) {
    QLineEdit* edit = w.*c.edit;
    const std::string what = "tab " + std::to_string(c.tab) + " pattern " + std::to_string(c.pattern) + " " +
                             edit->objectName().toStdString() + " " + c.typed;
    SCOPED_TRACE(what);
    Choose(w, c.tab, c.pattern);
    w.RadioGroup2Click();  // the pattern's defaults again
    Pump();
    edit->setFocus(Qt::TabFocusReason);  // the edit left before applies and rebuilds first
    Pump();
    // The plan and values as they stand once that rebuild is done: a new plan may take the old
    // one's address or another.
    ASSERT_NE(w.OzarPlan, nullptr);
    const TPointR field = w.FSize;
    const double gap = w.GapW;
    QLineEdit* other = edit == w.Edit15 ? w.Edit13 : w.Edit15;
    const QString before = edit->text(), otherBefore = other->text();
    const TOzarovaciPlan* plan = w.OzarPlan.get();
    desktop_.Reset();
    w.builds = w.redraws = 0;
    Type(edit, QString::fromLatin1(c.typed));
    Leave(edit);
    if (!c.refusal.isEmpty()) {
      ASSERT_EQ(desktop_.messages().size(), 1u);
      EXPECT_EQ(desktop_.messages()[0].Text, c.refusal);
      EXPECT_EQ(w.builds, 0);
      EXPECT_EQ(w.redraws, 0);
      EXPECT_EQ(w.OzarPlan.get(), plan);
      EXPECT_TRUE(edit->hasFocus());
      EXPECT_TRUE(ShowsRefused(edit));
      EXPECT_EQ(edit->text(), QString::fromLatin1(c.typed));
      EXPECT_EQ(other->text(), otherBefore);
      EXPECT_EQ(w.FSize.X, field.X);
      EXPECT_EQ(w.FSize.Y, field.Y);
      EXPECT_EQ(w.GapW, gap);
      // Send says the same and saves nothing.
      const qsizetype filesBefore = QDir(folder).entryList(QDir::Files).size();
      desktop_.Reset();
      w.BitBtn1Click();
      ASSERT_EQ(desktop_.messages().size(), 1u);
      EXPECT_EQ(desktop_.messages()[0].Text, c.refusal);
      EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), filesBefore);
      // Switching the arc on reads every edit at once, but not a text refused.
      if (c.tab == 2) {
        w.CheckBox5->click();
        Pump();
        EXPECT_EQ(w.FSize.X, field.X);
        EXPECT_EQ(w.GapW, gap);
        EXPECT_NE(w.OzarPlan, nullptr);
        w.CheckBox5->click();
        Pump();
      }
      Type(edit, before);
      Leave(edit);
    } else {
      EXPECT_TRUE(desktop_.messages().empty()) << desktop_.messages()[0].Text.toStdString();
      EXPECT_EQ(w.FSize.X, 2 * c.halfX);
    }
    EXPECT_NE(w.Edit13->text(), u"0"_qs);
    desktop_.Reset();
    w.BitBtn1Click();
    ASSERT_NE(w.OzarPlan, nullptr);
    ASSERT_TRUE(desktop_.messages().empty()) << desktop_.messages()[0].Text.toStdString();
    const QString file = QDir(folder).filePath(u"RTP_"_qs + w.OzarPlan->SOPI_UID_p() + u".dcm"_qs);
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    files << file;
    pending.push_back({what, c.halfX});
  }
  const QStringList lines = ReadSaved(files);
  ASSERT_EQ(lines.size(), qsizetype(pending.size()));
  for (size_t k = 0; k < pending.size(); ++k) {
    SCOPED_TRACE(pending[k].what + ": " + lines[qsizetype(k)].toStdString());
    // The leaf pair next above the axis at the first control point: the leading bank at the
    // field's edge.
    const QJsonArray pair = QJsonDocument::fromJson(lines[qsizetype(k)].toUtf8()).object()[u"pair"_qs].toArray();
    ASSERT_EQ(pair.size(), 2);
    EXPECT_NEAR(pair.at(0).toDouble(), -pending[k].halfX, 0.05);
  }
  Close(w);
}

// A length refused, then replaced by the program with the value the plan is built with: the
// pattern's defaults, the field the generator writes back after a rebuild (another leaf bank, a
// gap that rounds the field to whole strips), also where the default reads as the text refused
// with another gap. The edit shows the value valid, and Send saves the plan instead of refusing
// the value on the screen with the edit's range.
TEST_F(MainWindowParameterLimits, ARefusedLengthGivesWayToTheValueTheProgramWrites) {
  TEditingForm& w = OpenSavingTo(u"110"_qs);
  using F = TQuolvaneForm;
  const struct {
    const char* what;
    QLineEdit* F::*edit;
    std::function<void()> refuse;   // leaves the edit refused, pink
    std::function<void()> replace;  // the program writes the edit's text
    const char* shown;              // the edit's text then
    double field;                   // the field the plan is built with then
  } rows[] = {
      {"gap 500, then the sliding window's defaults", &F::Edit15,
       [&] {
         Type(w.Edit15, u"500"_qs);
         Leave(w.Edit15);
       },
       [&] { Choose(w, 2, 0); }, "20", 200},
      {"field 10, then the other leaf bank", &F::Edit13,
       [&] {
         Type(w.Edit13, u"10"_qs);
         Leave(w.Edit13);
       },
       [&] {
         QRadioButton* bank = w.RadioGroup1->Item(1 - w.RadioGroup1->ItemIndex());
         QTest::mouseClick(bank, Qt::LeftButton, {}, QPoint(8, bank->height() / 2));
         Pump();
       },
       "200", 200},
      {"field 10, then a gap of 150 that rounds the field to 300", &F::Edit13,
       [&] {
         Type(w.Edit13, u"10"_qs);
         Leave(w.Edit13);
       },
       [&] {
         Type(w.Edit15, u"150"_qs);
         Leave(w.Edit15);
       },
       "300", 300},
      {"field 200 refused at Send for a gap set in code, then the pattern's defaults", &F::Edit13,
       [&] {
         w.GapW = 500;
         w.RadioGroup1Click();
         Pump();
         w.BitBtn1Click();
       },
       [&] {
         w.RadioGroup2Click();
         Pump();
       },
       "200", 200},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    QLineEdit* edit = w.*r.edit;
    Choose(w, 1, 0);  // adjoining strips, field 200 x 220, gap 20
    w.RadioGroup2Click();
    Pump();
    desktop_.Reset();
    r.refuse();
    ASSERT_EQ(desktop_.messages().size(), 1u);
    ASSERT_TRUE(ShowsRefused(edit));
    desktop_.Reset();
    r.replace();
    EXPECT_TRUE(desktop_.messages().empty()) << desktop_.messages()[0].Text.toStdString();
    EXPECT_EQ(edit->text(), QString::fromLatin1(r.shown));
    EXPECT_FALSE(ShowsRefused(edit));
    EXPECT_TRUE(TQuolvaneForm::IsEditValid(edit));
    EXPECT_EQ(Background(edit), kCream);
    EXPECT_EQ(w.FSize.X, r.field);
    desktop_.Reset();
    w.BitBtn1Click();
    EXPECT_TRUE(desktop_.messages().empty()) << desktop_.messages()[0].Text.toStdString();
    ASSERT_NE(w.OzarPlan, nullptr);
    EXPECT_TRUE(QFile::exists(QDir(SavedFolder(u"110"_qs)).filePath(u"RTP_"_qs + w.OzarPlan->SOPI_UID_p() + u".dcm"_qs)));
  }
  Close(w);
}

// A field and gap that reach the generator without passing their edits (here a gap set in code,
// then the leaf bank switched, which rebuilds from the values kept) and leave the pattern no strip:
// the status line says why, and the field size is not rewritten. Send names the edit that cannot
// take its value with the gap kept, and saves nothing; the next plan built takes the reason off
// the status line.
TEST_F(MainWindowParameterLimits, APlanThatCannotBeBuiltSaysWhy) {
  TEditingForm& w = OpenSavingTo(u"110"_qs);
  const QString folder = SavedFolder(u"110"_qs);
  Choose(w, 1, 0);  // adjoining strips, field 200, gap 20
  ASSERT_NE(w.OzarPlan, nullptr);
  w.GapW = 500;
  desktop_.Reset();
  w.redraws = 0;
  w.RadioGroup1Click();
  Pump();
  const QString reason = LanguageText(3202).arg(u"200"_qs, u"500"_qs);
  EXPECT_EQ(w.OzarPlan, nullptr);
  EXPECT_EQ(w.redraws, 0);
  EXPECT_EQ(w.StatusBar4->PanelText(0), LanguageText(3205).arg(reason));
  EXPECT_EQ(w.Edit13->text(), u"200"_qs);
  EXPECT_EQ(w.FSize.X, 200);
  desktop_.Reset();
  w.BitBtn1Click();
  ASSERT_EQ(desktop_.messages().size(), 1u);
  EXPECT_EQ(desktop_.messages()[0].Text, LanguageText(3204).arg(u"X"_qs, u"500"_qs, u"400"_qs));
  EXPECT_TRUE(w.Edit13->hasFocus());
  EXPECT_FALSE(QDir(folder).exists() && !QDir(folder).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(w.Edit13->text(), u"200"_qs);
  w.RadioGroup2Click();  // the pattern's defaults again: gap 20
  Pump();
  ASSERT_NE(w.OzarPlan, nullptr);
  EXPECT_EQ(w.StatusBar4->PanelText(0), QString());
  Close(w);
}

// The segment count the window accepts at most is one each segment of which the saved plan
// carries at its MU: the file gives a segment its share of the beam's meterset by cumulative
// weights written to a millionth, so the more segments, the less exactly each. At the largest
// count (and one below, whose weights are no round decimals) every segment of 1 MU, as read back,
// lies within a thousandth of it.
// A value out of range typed and Send clicked at once: the edit's leaving says nothing, the press
// says why in one box, nothing is built or saved, and the edit keeps the focus, pink.
TEST_F(MainWindowParameterLimits, ARefusedValueLeftForSendIsToldOnceAndNothingLeaves) {
  TEditingForm& w = OpenSavingTo(u"104"_qs);
  const QString folder = SavedFolder(u"104"_qs);
  Type(w.Edit3, u"99999"_qs);
  desktop_.Reset();
  w.builds = 0;
  QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
  Pump();
  ASSERT_EQ(desktop_.messages().size(), 1u);
  EXPECT_EQ(desktop_.messages()[0].Text, LanguageText(3191).arg(u"100"_qs, u"1"_qs, u"9999"_qs));
  EXPECT_EQ(desktop_.beeps(), 1);
  EXPECT_EQ(w.builds, 0);
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(w.Edit3->hasFocus());
  EXPECT_TRUE(ShowsRefused(w.Edit3));
}

TEST_F(MainWindowParameterLimits, AtTheLargestSegmentCountEverySavedSegmentCarriesItsMU) {
  TEditingForm& w = OpenSavingTo(u"104"_qs);
  const QString folder = SavedFolder(u"104"_qs);
  Choose(w, 1, 3);  // small-MU segments
  Type(w.Edit3, u"1"_qs);
  Leave(w.Edit3);
  std::vector<std::string> files;
  const int32_t counts[] = {kMaxSegments - 1, kMaxSegments};
  for (const int32_t n : counts) {
    SCOPED_TRACE(n);
    desktop_.Reset();
    Type(w.Edit16, QString::number(n));
    Leave(w.Edit16);
    ASSERT_TRUE(desktop_.messages().empty()) << desktop_.messages()[0].Text.toStdString();
    ASSERT_EQ(w.FSgm, n);
    w.BitBtn1Click();
    ASSERT_NE(w.OzarPlan, nullptr);
    ASSERT_TRUE(desktop_.messages().empty()) << desktop_.messages()[0].Text.toStdString();
    const QString file = QDir(folder).filePath(u"RTP_"_qs + w.OzarPlan->SOPI_UID_p() + u".dcm"_qs);
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    files.push_back(file.toStdString());
  }
  // Each segment is the rise of the cumulative weight between a pair of control points.
  const char* kSegments = R"(
import sys, json, pydicom
for path in sys.argv[1:]:
    ds = pydicom.dcmread(path)
    points = ds.BeamSequence[0].ControlPointSequence
    meterset = float(ds.FractionGroupSequence[0].ReferencedBeamSequence[0].BeamMeterset)
    weights = [float(p.CumulativeMetersetWeight) for p in points]
    mu = [(b - a) * meterset for a, b in zip(weights, weights[1:]) if b != a]
    print(json.dumps({"points": len(points), "segments": len(mu), "meterset": meterset,
                      "least": min(mu), "most": max(mu)}))
)";
  int status = 0;
  const std::string out = send_save::Python(kSegments, files, status);
  ASSERT_EQ(status, 0) << out;
  const QStringList lines = QString::fromStdString(out).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << out;
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(lines[qsizetype(k)].toStdString());
    const QJsonObject read = QJsonDocument::fromJson(lines[qsizetype(k)].toUtf8()).object();
    const int32_t n = counts[k];
    EXPECT_EQ(read[u"points"_qs].toInt(), 2 * n);
    EXPECT_EQ(read[u"segments"_qs].toInt(), n);
    EXPECT_NEAR(read[u"meterset"_qs].toDouble(), n, 1e-6 * n);
    EXPECT_NEAR(read[u"least"_qs].toDouble(), 1, 1e-3);
    EXPECT_NEAR(read[u"most"_qs].toDouble(), 1, 1e-3);
  }
  Close(w);
}

}  // namespace
