// The main window started on the phantom for the field-preview tests: the window with its machine
// selected and both beam's-eye views square, a pattern built from typed parameters, and pixel
// counts on the drawn pictures (no antialiasing). One test thread; owns the window it starts.
#pragma once

#include "app/form_controls.h"
#include "app/paint_box.h"
#include "app/tests/app_shell_support.h"
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/language_text.h"
#include "machines/segment_sequence.h"
#include "plan/plan.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>

#include <cmath>
#include <numbers>

namespace previews_test {

constexpr QRgb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kBlue = 0xFF0000FF, kPink = 0xFFFFDDDD, kRed = 0xFFFF0000;

class PreviewForm : public TQuolvaneForm {
 public:
  using TQuolvaneForm::TQuolvaneForm;
  using TQuolvaneForm::VytvorExportniPlan;
};

class MainWindowPreviewsViews : public AppShellFixture {
 protected:
  // A started window with its phantom, the machine m selected and both beam's-eye views square.
  PreviewForm& Window(TXOzarovac& m) {
    PreviewForm& w = Start<PreviewForm>();
    EXPECT_FALSE(w.StartupFailed());
    w.Timer1->start(0);
    EXPECT_TRUE(PumpUntil([&] { return !w.Timer1->isActive(); }));
    Pump();
    w.Ozar = &m;
    w.OzrJed = m.Svazek(0);
    // The maximised view takes its size while its panel is shown.
    w.Panel2->show();
    w.AcceleratedPaintBox1->setFixedSize(312, 312);
    w.AcceleratedPaintBox2->setFixedSize(400, 300);
    Pump();
    w.Panel2->hide();
    Pump();
    EXPECT_EQ(w.AcceleratedPaintBox2->Picture().size(), QSize(400, 300));
    return w;
  }

  // Builds the pattern on the window and redraws the previews.
  static void Build(PreviewForm& w, int tab, int pattern, const char* mu = "100", TPointR field = {60, 100},
                    int segments = 0, const char* gantry = "0", double collimator = 0) {
    w.TabControl1->setCurrentIndex(tab);
    QStringList items;
    for (int i = 0; i < 9; ++i) items << u"Pattern %1"_qs.arg(i);
    w.RadioGroup2->SetItems(items);
    w.RadioGroup2->SetItemIndex(pattern);
    w.Edit1->setText(QString::fromLatin1(gantry));
    w.Edit2->setText(QString::number(collimator));
    w.Edit3->setText(QString::fromLatin1(mu));
    w.UhCol = collimator;
    w.FSize = field;
    w.FSgm = segments;
    ASSERT_TRUE(w.VytvorExportniPlan());
    w.RedrawPreviews();
  }

  static QRgb At(const TAcceleratedPaintBox* box, int x, int y) { return box->Picture().pixel(x, y) | 0xFF000000; }
  // Pixels of colour c in column x (rows y0 .. y1) or row y (columns x0 .. x1).
  static int InColumn(const TAcceleratedPaintBox* box, int x, QRgb c, int y0 = 0, int y1 = -1) {
    const QImage& im = box->Picture();
    if (y1 < 0) y1 = im.height() - 1;
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += At(box, x, y) == c;
    return n;
  }
  static int InRow(const TAcceleratedPaintBox* box, int y, QRgb c, int x0 = 0, int x1 = -1) {
    const QImage& im = box->Picture();
    if (x1 < 0) x1 = im.width() - 1;
    int n = 0;
    for (int x = x0; x <= x1; ++x) n += At(box, x, y) == c;
    return n;
  }
  static int Count(const TAcceleratedPaintBox* box, QRgb c) {
    int n = 0;
    for (int y = 0; y < box->Picture().height(); ++y) n += InRow(box, y, c);
    return n;
  }
  // A vertical dashed jaw line of width 2 about column x: many white pixels in x - 1 .. x + 1.
  static int LineNear(const TAcceleratedPaintBox* box, int x) {
    int best = 0;
    for (int d = -1; d <= 1; ++d) best = std::max(best, InColumn(box, x + d, kWhite));
    return best;
  }
  static int RowNear(const TAcceleratedPaintBox* box, int y) {
    int best = 0;
    for (int d = -1; d <= 1; ++d) best = std::max(best, InRow(box, y + d, kWhite));
    return best;
  }
};

}  // namespace previews_test
