// On each default linac the window shows the numbers the saved plan holds: the MU the preview
// totals and the motorised wedge's steps, the beams' names at the four main angles, the angles of
// an arc through 0 degrees, the field across leaves that travel along Y, and the step the preview
// shows after Send. Each plan is saved through Send and read back with pydicom.
// CTest label: previews peer
#include "app/input_rules.h"
#include "app/test_plan_generator.h"
#include "app/tests/saved_plan_support.h"
#include "core/numeric.h"

#include <QApplication>
#include <QLabel>
#include <QSet>
#include <QToolButton>

#include <cmath>
#include <vector>

namespace {

using MainWindowShowsThePlan = SavedPlanWindow;

// The linac chosen in the machine list, as the user does; its pattern defaults are applied.
void UseLinac(TEditingForm& w, const char* name) {
  w.ComboBox1->setCurrentIndex(w.ComboBox1->findText(QString::fromLatin1(name)));
  w.ComboBox1Change();
  PumpEvents();
  ASSERT_EQ(w.Ozar ? w.Ozar->Nazev : QString(), QString::fromLatin1(name));
}

QString Tenth(double v) { return FixedDisplayText(v, 1); }

// A wedged MU that would leave the emulated motorised wedge without some of its steps is refused
// where it is left and at Send, naming the least whole MU from which on every whole MU keeps them
// all (32, 47 and 53 for the 50, 100 and 200 mm fields); nothing is rebuilt and the plan keeps the
// pattern's 200 MU. That least MU is taken: the saved beam delivers every step, two control points
// each (one per 10 mm strip of the field: 5, 11, 21), and the preview showed its meterset as the
// total and as the field's MU, beside the wedged MU typed.
TEST_F(MainWindowShowsThePlan, AWedgedMUThatLosesAStepIsRefusedAndTheTotalShownIsTheMeterset) {
  TEditingForm& w = OpenSavingTo(u"113"_qs);
  const QString folder = SavedFolder(u"113"_qs);
  UseLinac(w, "Talvex");
  const struct {
    int pattern, steps, least;
  } rows[] = {{0, 5, 32}, {1, 5, 32}, {2, 11, 47}, {3, 11, 47}, {4, 21, 53}, {5, 21, 53}};
  struct Shown {
    QString total, field;
  };
  std::vector<Shown> shown;
  QStringList files;
  for (const auto& r : rows) {
    SCOPED_TRACE("pattern " + std::to_string(r.pattern));
    Choose(w, 3, r.pattern);
    ASSERT_NE(w.OzarPlan, nullptr);
    ASSERT_EQ(w.FMUs, 200);
    const TOzarovaciPlan* plan = w.OzarPlan.get();
    const QString below = QString::number(r.least - 1);
    const QString refusal = LanguageText(3207).arg(below, QString::number(r.steps), QString::number(r.least));
    desktop_.Reset();
    w.builds = w.redraws = 0;
    Type(w.Edit3, below);
    Leave(w.Edit3);
    ASSERT_EQ(desktop_.messages().size(), 1u);
    EXPECT_EQ(desktop_.messages()[0].Text, refusal);
    EXPECT_EQ(w.builds, 0);
    EXPECT_EQ(w.redraws, 0);
    EXPECT_EQ(w.OzarPlan.get(), plan);
    EXPECT_EQ(w.FMUs, 200);
    EXPECT_TRUE(w.Edit3->hasFocus());
    EXPECT_TRUE(ShowsRefused(w.Edit3));
    const qsizetype saved = QDir(folder).entryList(QDir::Files).size();
    desktop_.Reset();
    w.BitBtn1Click();
    ASSERT_EQ(desktop_.messages().size(), 1u);
    EXPECT_EQ(desktop_.messages()[0].Text, refusal);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), saved);

    desktop_.Reset();
    Type(w.Edit3, QString::number(r.least));
    Leave(w.Edit3);
    EXPECT_TRUE(desktop_.messages().empty()) << desktop_.messages()[0].Text.toStdString();
    EXPECT_EQ(w.FMUs, r.least);
    shown.push_back({w.StatusBar2->PanelText(2), w.StatusBar2->PanelText(0)});
    files << Save(w, u"113"_qs);
  }
  const QStringList lines = ReadSaved(files);
  ASSERT_EQ(lines.size(), qsizetype(std::size(rows)));
  for (size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(lines[qsizetype(k)].toStdString());
    const QJsonObject read = QJsonDocument::fromJson(lines[qsizetype(k)].toUtf8()).object();
    const double meterset = read[u"meterset"_qs].toDouble();
    EXPECT_EQ(read[u"controlPoints"_qs].toInt(), 2 * rows[k].steps);
    EXPECT_LT(meterset, rows[k].least);
    EXPECT_EQ(shown[k].total, LanguageText(3110).arg(Tenth(meterset)));
    EXPECT_EQ(shown[k].field, LanguageText(3206).arg(Tenth(meterset), Tenth(rows[k].least)));
  }
  Close(w);
}

// "All 4 main angles" ticked or unticked rebuilds and redraws at once, so the preview's total is
// the saved plan's before Send. Every beam then carries its own angles in the name the generator
// ends with ",G<gantry>,C<collimator>", also under a caption the user typed with that ending; a
// caption without it is every beam's as typed; the numbers run on from the field ID. A caption
// that a beam's own angles would make longer than a beam name keeps is refused at Send.
TEST_F(MainWindowShowsThePlan, EveryBeamAtTheMainAnglesIsNamedByItsOwnAngles) {
  TEditingForm& w = OpenSavingTo(u"113"_qs);
  const QString folder = SavedFolder(u"113"_qs);
  Choose(w, 1, 0);  // adjoining strips: 10 segments of 20 MU
  const QString pattern = LanguageText(2368);
  const QString longCaption = QString(58, u'A') + u",G0,C0"_qs;  // 64 characters, the most a name keeps
  const struct {
    bool gantries, collimators;
    const char* gantry;
    QString caption;  // empty: as the generator writes it
    int beams;
    QString kept;  // the name before the angle suffix; empty: the caption as typed, whole
  } rows[] = {
      {true, false, "0", {}, 4, pattern},
      {false, true, "0", {}, 4, pattern},
      {true, true, "0", {}, 16, pattern},
      {false, true, "30", {}, 4, pattern},
      {true, false, "0", u"QA strips,G0,C0"_qs, 4, u"QA strips"_qs},
      {false, true, "30", u"QA strips"_qs, 4, {}},
      {false, true, "30", u"QA strips,G0,C0"_qs, 4, {}},  // the first beam stands at G30: no suffix of its
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.gantries ? "gantry " : "") + (r.collimators ? "collimator " : "") + r.gantry + " " +
                 r.caption.toStdString());
    Type(w.Edit1, QString::fromLatin1(r.gantry));
    Leave(w.Edit1);
    // The edit the Tab key went to is left (and applied) before the boxes are counted.
    w.CheckBox2->setFocus(Qt::TabFocusReason);
    Pump();
    w.builds = w.redraws = 0;
    int clicks = 0;
    for (const auto& [box, on] : {std::pair{w.CheckBox2, r.gantries}, std::pair{w.CheckBox3, r.collimators}}) {
      if (box->isChecked() == on) continue;
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
      Pump();
      ++clicks;
    }
    EXPECT_EQ(w.builds, clicks);
    EXPECT_EQ(w.redraws, clicks);
    ASSERT_NE(w.OzarPlan, nullptr);
    ASSERT_EQ(w.OzarPlan->PocetPoli(), r.beams);
    const QString total = w.StatusBar2->PanelText(2);
    if (!r.caption.isEmpty()) w.Edit18->setText(r.caption);
    const int32_t first = w.Edit17->text().toInt();
    const QString file = Save(w, u"113"_qs);
    ASSERT_FALSE(file.isEmpty());
    const QJsonArray beams = ReadSaved(file)[u"beams"_qs].toArray();
    ASSERT_EQ(beams.size(), r.beams);
    double sum = 0;
    QSet<QString> names;
    for (qsizetype k = 0; k < beams.size(); ++k) {
      const QJsonObject b = beams[k].toObject();
      SCOPED_TRACE(QJsonDocument(b).toJson(QJsonDocument::Compact).toStdString());
      EXPECT_EQ(b[u"number"_qs].toInt(), first + k);
      sum += b[u"meterset"_qs].toDouble();
      const QString suffix = u",G"_qs + QString::number(Round(b[u"gantries"_qs].toArray()[0].toDouble()) % 360) +
                             u",C"_qs + QString::number(Round(b[u"collimator"_qs].toDouble()) % 360);
      // Saved to disk for the program's own node, the caption is the beam's description.
      EXPECT_EQ(b[u"description"_qs].toString(), r.kept.isEmpty() ? r.caption : r.kept + suffix);
      names.insert(b[u"description"_qs].toString());
    }
    EXPECT_EQ(names.size(), r.kept.isEmpty() ? 1 : r.beams);
    EXPECT_EQ(total, LanguageText(3138).arg(Tenth(sum / r.beams), Tenth(sum)));
  }

  // 64 characters as typed; the beam at gantry 90 would be named with one more. The name is quoted
  // as each language quotes.
  w.CheckBox3->setChecked(false);
  w.CheckBox2->setChecked(true);
  Pump();
  for (const int language : {1, 0}) {  // Czech, then English again
    SCOPED_TRACE(language == 1 ? "Czech" : "English");
    w.RadioGroup3->SetItemIndex(language);
    w.RadioGroup3Click();
    Pump();
    w.Edit18->setText(longCaption);
    const qsizetype saved = QDir(folder).entryList(QDir::Files).size();
    desktop_.Reset();
    w.BitBtn1Click();
    ASSERT_EQ(desktop_.messages().size(), 1u);
    const QString name = QString(58, u'A') + u",G90,C0"_qs;
    EXPECT_EQ(desktop_.messages()[0].Text.toStdString(),
              LanguageText(3209).arg(name, LanguageText(3144).arg(65).arg(64)).toStdString());
    EXPECT_TRUE(ShowsRefused(w.Edit18));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), saved);
  }
  Close(w);
}

// An arc through 0 degrees either way: every control point's gantry angle in the preview's strip
// (whole degrees) and in the gantry caption (tenths) is the one the saved plan writes, within one
// turn, never 369 or -2.7.
TEST_F(MainWindowShowsThePlan, AnArcThroughZeroShowsTheAnglesThePlanWrites) {
  TEditingForm& w = OpenSavingTo(u"113"_qs);
  Choose(w, 2, 0);  // the sliding window
  w.CheckBox5->click();
  Pump();
  ASSERT_TRUE(w.FjeArc);
  const struct {
    const char *start, *stop;
  } rows[] = {{"270", "90"}, {"30", "330"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.start) + " to " + r.stop);
    Type(w.Edit1, QString::fromLatin1(r.start));
    Leave(w.Edit1);
    Type(w.Edit4, QString::fromLatin1(r.stop));
    Leave(w.Edit4);
    ASSERT_NE(w.OzarPlan, nullptr);
    const int32_t steps = w.OzarPlan->Pole(0)->IMRTSequence_p()->PocetSeg;
    QStringList strips, captions;
    for (int32_t s = 0; s < steps; ++s) {
      strips << w.StatusBar2->PanelText(1).section(u"G/Col "_qs, 1).section(u'/', 0, 0);
      captions << w.Panel30->text();
      QTest::mouseClick(w.SpeedButton4, Qt::LeftButton);
    }
    const QString file = Save(w, u"113"_qs);
    ASSERT_FALSE(file.isEmpty());
    const QJsonArray gantries = ReadSaved(file)[u"beams"_qs].toArray()[0].toObject()[u"gantries"_qs].toArray();
    ASSERT_EQ(gantries.size(), steps);
    bool throughZero = false;
    for (int32_t s = 0; s < steps; ++s) {
      const double written = gantries[s].toDouble();
      SCOPED_TRACE("control point " + std::to_string(s) + " at " + std::to_string(written));
      EXPECT_EQ(strips[s], QString::number(Round(written) % 360));
      EXPECT_EQ(captions[s], LanguageText(3121) + u": "_qs + Tenth(written) + QChar(0x00B0));
      throughZero = throughZero || (s > 0 && std::abs(written - gantries[s - 1].toDouble()) > 180);
    }
    EXPECT_TRUE(throughZero);
  }
  Close(w);
}

// Send builds the plan anew, which starts the preview at the first step: the views show it from
// there, and the step buttons move on from it, not from the step shown before.
TEST_F(MainWindowShowsThePlan, AfterSendThePreviewShowsTheStepTheButtonsMoveFrom) {
  TEditingForm& w = OpenSavingTo(u"113"_qs);
  Choose(w, 1, 0);  // adjoining strips, ten segments
  const auto shownSegment = [&] { return w.StatusBar2->PanelText(0).section(u';', 0, 0); };
  for (int k = 0; k < 4; ++k) QTest::mouseClick(w.SpeedButton4, Qt::LeftButton);
  EXPECT_EQ(shownSegment(), LanguageText(2253) + u" 5"_qs);
  const QImage fifth = w.AcceleratedPaintBox1->Picture();
  ASSERT_FALSE(Save(w, u"113"_qs).isEmpty());
  EXPECT_EQ(w.sgm, 0);
  EXPECT_EQ(shownSegment(), LanguageText(2253) + u" 1"_qs);
  EXPECT_NE(w.AcceleratedPaintBox1->Picture(), fifth);
  QTest::mouseClick(w.SpeedButton4, Qt::LeftButton);
  EXPECT_EQ(shownSegment(), LanguageText(2253) + u" 2"_qs);
  Close(w);
}

// Calvaro's leaves travel along Y: the field size X is the width across them, and the X edit shows
// the field the X jaws of the saved plan give (within the millimetre they are written to), also where the
// leaves' reach cuts it (300 on the adjoining strips, with the message, becomes 258: the reach of
// 109 mm and the 20 mm gap on each side) and where the pattern sets it (the separated gaps take
// 570 whatever is typed). The message is told once: the box it leaves the focus in is left
// without another (the X box, left, would take 258 to whole leaves, 258.3, beyond the reach
// again). The strip names the banks Y1 and Y2, as the leaf-bank choice does.
TEST_F(MainWindowShowsThePlan, AcrossLeavesAlongYTheFieldShownIsTheFieldSaved) {
  TEditingForm& w = OpenSavingTo(u"113"_qs);
  UseLinac(w, "Calvaro");
  EXPECT_EQ(w.RadioGroup1->Item(0)->text(), LanguageText(3118));
  const QString reach = LanguageText(2165) + u". "_qs + LanguageText(1457) + u"!"_qs;
  const struct {
    int tab, pattern;
    const char* typed;
    bool cut;
  } rows[] = {{1, 0, "300", true},  {1, 0, "100", false}, {1, 0, "10", false}, {1, 1, "100", false},
              {2, 0, "300", false}, {2, 0, "100", false}, {2, 0, "10", false}};
  struct Shown {
    std::string what;
    double x;
  };
  std::vector<Shown> shown;
  QStringList files;
  for (const auto& r : rows) {
    const std::string what = "tab " + std::to_string(r.tab) + " pattern " + std::to_string(r.pattern) + " X " + r.typed;
    SCOPED_TRACE(what);
    Choose(w, r.tab, r.pattern);
    desktop_.Reset();
    Type(w.Edit13, QString::fromLatin1(r.typed));
    Leave(w.Edit13);
    if (r.cut) {
      ASSERT_EQ(desktop_.messages().size(), 1u);
      EXPECT_EQ(desktop_.messages()[0].Text, reach);
      EXPECT_EQ(w.Edit13->text(), u"258.0"_qs);
      auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      ASSERT_NE(focused, nullptr);
      desktop_.Reset();
      Leave(focused);
      EXPECT_TRUE(desktop_.messages().empty()) << focused->objectName().toStdString();
      EXPECT_EQ(w.Edit13->text(), u"258.0"_qs);
    } else {
      EXPECT_TRUE(desktop_.messages().empty()) << desktop_.messages()[0].Text.toStdString();
    }
    EXPECT_TRUE(w.StatusBar2->PanelText(1).startsWith(u"Y1/Y2 "_qs)) << w.StatusBar2->PanelText(1).toStdString();
    shown.push_back({what, w.Edit13->text().toDouble()});
    files << Save(w, u"113"_qs);
  }
  const QStringList lines = ReadSaved(files);
  ASSERT_EQ(lines.size(), qsizetype(shown.size()));
  for (size_t k = 0; k < shown.size(); ++k) {
    SCOPED_TRACE(shown[k].what + ": " + lines[qsizetype(k)].toStdString());
    const QJsonArray x = QJsonDocument::fromJson(lines[qsizetype(k)].toUtf8())
                             .object()[u"beams"_qs]
                             .toArray()[0]
                             .toObject()[u"x"_qs]
                             .toArray();
    ASSERT_EQ(x.size(), 2);
    // The jaws are written in whole millimetres: 100.4 mm (14 leaves) as 50 on each side.
    EXPECT_NEAR(shown[k].x, x[1].toDouble() - x[0].toDouble(), 1.0);
  }
  Close(w);
}

}  // namespace
