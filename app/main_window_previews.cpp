// The field previews: the beam's-eye view of the jaws and leaves of the shown segment (or beam),
// with zoom and pan, the gantry view with a pointer at that segment's gantry angle, the stepping
// through segments or beams, and the handlers that drive them. Each view exists twice, a normal
// and a maximised one; all four are redrawn together, always in the same order.

#include "app/form_controls.h"
#include "app/main_window.h"
#include "app/paint_box.h"
#include "beam/beam.h"
#include "core/desktop.h"
#include "core/language_text.h"
#include "core/numeric.h"
#include "core/shared_procedures.h"
#include "core/stream.h"
#include "dicom/rtplan_writer.h"
#include "geometry/points.h"
#include "machines/leaf_positions.h"
#include "machines/mlc.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_machine.h"
#include "plan/plan.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Colours as the canvas takes them (blue in the high byte).
constexpr TColor kBlack = 0x000000, kBlue = 0xFF0000, kLightPink = 0xDDDDFF, kWhite = 0xFFFFFF,
                 kLightGrey = 0xDDDDDD, kRed = 0x0000FF;

RPen Pen(TColor color, TPenStyle style, int32_t width) {
  RPen p;
  p.Color = color;
  p.Mode = pmCopy;
  p.Style = style;
  p.Width = width;
  return p;
}

RBrush Brush(TColor color) {
  RBrush b;
  b.Color = color;
  b.Style = bsSolid;
  return b;
}

// Beam i of the plan; a missing one is a failure of the drawing that asked for it.
TBeam& BeamAt(TOzarovaciPlan& plan, int32_t i) {
  TBeam* b = i >= 0 && i < plan.PocetPoli() ? plan.Pole(i) : nullptr;
  if (!b) throw EVemraError("List index out of bounds (" + std::to_string(i) + ")");
  return *b;
}

// The sequence of a beam when it has segments.
const TIMRTSequence* Segments(const TBeam& b) {
  const TIMRTSequence* seq = b.IMRTSequence_p();
  return seq && seq->PocetSeg > 0 ? seq : nullptr;
}

// The MU the beam delivers: the meterset the plan writes. A motorised wedge delivers what its
// sequence gives, which is not the wedged MU typed.
double MUOf(TBeam& b) { return BeamMeterset(b).Total(); }

QString MUText(TBeam& b) { return FixedDisplayText(MUOf(b), 1); }

// The wedged MU typed for a beam with the motorised wedge; none for any other beam.
std::optional<double> TypedWedgedMU(const TBeam& b) {
  const TKlFiltr* wedge = b.Klin_p();
  if (!wedge || wedge->DruhKlinu != Zyrawedge || !b.MU_Time_p()) return std::nullopt;
  return b.MU_Time_p()->MUw;
}

QString Whole(double v) { return QString::number(Round(v)); }

}  // namespace

bool TQuolvaneForm::StepByBeam() const { return TabControl1->currentIndex() == 0 && RadioGroup2->ItemIndex() == 7; }

bool TQuolvaneForm::BeamPick() const { return TabControl1->currentIndex() == 0 && RadioGroup2->ItemIndex() == 8; }

void TQuolvaneForm::ShowDrawingFailure(const QString& message) {
  VmRMessageBox(message, QString(), 0, 0, -1, -1);
}

// ---------------------------------------------------------------------------------------------
// Beam's-eye view

void TQuolvaneForm::DrawBeamsEyeView(TXCanvas* canvas) {
  if (!canvas) {
    Desktop().Beep();
    return;
  }
  const bool normal = canvas == XCanvas[0].get();
  TAcceleratedPaintBox* box = normal ? AcceleratedPaintBox1 : AcceleratedPaintBox2;
  TStatusBar* status = normal ? StatusBar2 : StatusBar3;
  const TPoint pan = normal ? Shift1 : Shift2;
  const QScrollBar* zoom = normal ? ScrollBar1 : ScrollBar2;
  try {
    if (!OzarPlan || !OzrJed || !Ozar) {
      box->FillClientRect(kBlack);
      box->update();
      return;
    }

    // What is shown: jaws, leaves and collimator angle of one beam, segment or control point.
    TBeam* beam = nullptr;
    TRozmeryPole jaws;
    const PTMLK* banks = nullptr;
    double collimator = 0;
    int32_t segment = 0;
    const auto middle = [&](int bank) {
      if (!banks || banks->banks[bank].empty()) throw EVemraError("the beam has no leaf positions");
      const auto& b = banks->banks[bank];
      const size_t mid = banks->banks[0].size() / 2;
      return Whole(b.at(std::min(mid, b.size() - 1)));
    };
    const auto leavesOf = [](const TBeam& b) -> const PTMLK* { return b.MLeaf_p() ? &b.MLeaf_p()->TMLK : nullptr; };
    // The banks as the leaf-bank choice names them, by the axis the leaves travel along.
    const QString banksLabel = Ozar->MLC && Ozar->MLC->Axis == OsaY ? u"Y1/Y2 "_qs : u"X1/X2 "_qs;
    if (StepByBeam() || BeamPick()) {
      beam = &BeamAt(*OzarPlan, sgm);
      jaws = beam->Kolimace_p().Rozmer;
      banks = leavesOf(*beam);
      collimator = beam->Kolimace_p().Uhel;
      status->SetPanelText(0, LanguageText(133) + u" "_qs + QString::number(sgm + 1) + u"; MU "_qs + MUText(*beam));
      status->SetPanelText(1, banksLabel + middle(0) + u"/"_qs + middle(1));
      if (BeamPick()) Edit2->setText(Whole(collimator / kDeg));
    } else {
      beam = &BeamAt(*OzarPlan, 0);
      const TIMRTSequence* seq = Segments(*beam);
      if (!seq) {
        jaws = beam->Kolimace_p().Rozmer;
        banks = leavesOf(*beam);
        collimator = beam->Kolimace_p().Uhel;
        // A motorised wedge delivers other MU than the wedged MU typed: both are shown, the typed
        // ones named as their box is.
        const QString field = MUText(*beam);
        const std::optional<double> wedged = TypedWedgedMU(*beam);
        const QString typed = wedged ? FixedDisplayText(*wedged, 1) : field;
        status->SetPanelText(0, typed != field ? LanguageText(3206).arg(field, typed) : u"MU "_qs + field);
        status->SetPanelText(1, u"X1/X2 "_qs + Whole(jaws.X1) + u"/"_qs + Whole(jaws.X2));
        status->SetPanelText(2, QString());
      } else {
        segment = sgm;
        const size_t s = size_t(segment);
        if (segment < 0 || s >= seq->Kolimace.size() || s >= seq->TMLK.size() || s >= seq->Gantry.size() ||
            s >= seq->MUs.size())
          throw EVemraError("List index out of bounds (" + std::to_string(segment) + ")");
        jaws = seq->Kolimace[s].Rozmer;
        banks = &seq->TMLK[s];
        collimator = seq->Kolimace[s].Uhel;
        double cumulative = 0;
        for (size_t i = 0; i <= s; ++i) cumulative += seq->MUs[i];
        const QString mu = u"; MU "_qs + FixedDisplayText(cumulative, 1);
        status->SetPanelText(0, seq->Dynamicky ? u"C.point "_qs + QString::number(segment) + mu
                                               : LanguageText(2253) + u" "_qs + QString::number(segment + 1) + mu);
        status->SetPanelText(1, banksLabel + middle(0) + u"/"_qs + middle(1) + u";    G/Col "_qs +
                                    WholeDegreesInOneTurn(double(seq->Gantry[s])) + u"/"_qs +
                                    WholeDegreesInOneTurn(collimator));
      }
    }

    // The MU the beam in view will deliver, and with several beams the plan's sum, before
    // anything is sent: the MU box counts per segment, step or dwell in most patterns. The text
    // stays bounded however many beams the plan holds.
    double total = 0;
    for (int32_t k = 0; k < OzarPlan->PocetPoli(); ++k) {
      if (TBeam* b = OzarPlan->Pole(k)) total += MUOf(*b);
    }
    status->SetPanelText(2, OzarPlan->PocetPoli() > 1
                                ? LanguageText(3138).arg(MUText(*beam), FixedDisplayText(total, 1))
                                : LanguageText(3110).arg(MUText(*beam)));

    const TObrazekMLCX leaves = beam->SpoctiLamelyMLC(segment, 1);

    box->FillClientRect(kBlack);
    const int32_t W = box->width(), H = box->height();
    const double D = Ozar->MLC && Ozar->MLC->Axis == OsaY ? (normal ? 6500.0 : 11000.0) : 5000.0;
    const double k = zoom->value() * double(std::min(W, H)) / D;
    const double cx = W / 2 - pan.X, cy = H / 2 - pan.Y;
    canvas->SetBkMode(BkModeTransparent);

    // Leaves: the outlines come with y pointing down.
    canvas->SetBrush(Brush(kBlue));
    canvas->SetPen(Pen(kLightPink, psSolid, 1));
    for (const D2ArrayOfRPoints& bank : leaves) {
      for (const ArrayOfRPoints& outline : bank) {
        if (outline.size() < 4) continue;
        std::array<TPointR, 5> p;
        for (size_t i = 0; i < 4; ++i) p[i] = {outline[i].X * k + cx, -outline[i].Y * k - cy};
        p[4] = p[0];
        canvas->Polygon(p);
      }
    }

    // Jaws, turned with the collimator (a counter-clockwise turn on the screen).
    canvas->SetPen(Pen(kWhite, psDash, 2));
    const double x1 = -jaws.X1, x2 = jaws.X2, y1 = -jaws.Y1, y2 = jaws.Y2;
    const auto line = [&](TPointR a, TPointR b) {
      a = RotatePoint2D(-collimator, TPointR{0, 0}, a);
      b = RotatePoint2D(-collimator, TPointR{0, 0}, b);
      canvas->MoveTo(a.X * k + cx, a.Y * k - cy);
      canvas->LineTo(b.X * k + cx, b.Y * k - cy);
    };
    line({x1, 1000 * cy}, {x1, -1000 * cy});
    line({x2, 1000 * cy}, {x2, -1000 * cy});
    line({-1000 * cx, y1}, {1000 * cx, y1});
    line({-1000 * cx, y2}, {1000 * cx, y2});

    // The central cross, not turned.
    canvas->SetPen(Pen(kWhite, psSolid, 2));
    canvas->MoveTo(cx - 10, -cy);
    canvas->LineTo(cx + 10, -cy);
    canvas->MoveTo(cx, -(cy + 10));
    canvas->LineTo(cx, -(cy - 10));
    box->update();
  } catch (const std::exception& e) {
    box->update();
    ShowDrawingFailure(QString::fromStdString(e.what()));
  } catch (...) {
    box->update();
    ShowDrawingFailure(u"The beam's-eye view could not be drawn"_qs);
  }
}

// ---------------------------------------------------------------------------------------------
// Gantry view

double TQuolvaneForm::ShownGantryAngle(const TBeam& beam) const {
  const TIMRTSequence* seq = Segments(beam);
  if (!seq) return beam.PocG_p();
  if (sgm < 0 || size_t(sgm) >= seq->Gantry.size()) throw EVemraError("List index out of bounds (" + std::to_string(sgm) + ")");
  return seq->Gantry[size_t(sgm)];
}

void TQuolvaneForm::DrawGantryView(TXCanvas* canvas) {
  if (!canvas) {
    Desktop().Beep();
    return;
  }
  TAcceleratedPaintBox* box = canvas == XCanvas[2].get() ? AcceleratedPaintBox3 : AcceleratedPaintBox4;
  try {
    if (!OzarPlan || !OzrJed || !Ozar) {
      box->FillClientRect(kBlack);
      box->update();
      return;
    }
    const double a = ShownGantryAngle(BeamAt(*OzarPlan, 0));

    box->FillClientRect(kBlack);
    canvas->SetBkMode(BkModeTransparent);
    const int32_t W = box->width(), H = box->height();
    const double cx = W / 2, cy = H / 2;
    const double r = (std::min(W, H) - 48) / 2.0;
    canvas->SetBrush(Brush(kLightGrey));
    canvas->SetPen(Pen(kBlue, psSolid, 3));
    canvas->Ellipse(TRectR{cx - r, r - cy, cx + r, -cy - r});

    // The pointer, from above the circle down to the centre, turned clockwise by the angle.
    std::array<TPointR, 5> p = {TPointR{cx, r - cy + 10}, TPointR{cx - 10, -10 - cy}, TPointR{cx, -cy},
                                TPointR{cx + 10, -10 - cy}, TPointR{cx, r - cy + 10}};
    for (TPointR& q : p) q = RotatePoint2D(a, TPointR{cx, -cy}, q);
    canvas->SetPen(Pen(kRed, psSolid, 2));
    canvas->Polyline(p);
    box->update();
  } catch (const std::exception& e) {
    box->update();
    ShowDrawingFailure(QString::fromStdString(e.what()));
  } catch (...) {
    box->update();
    ShowDrawingFailure(u"The gantry view could not be drawn"_qs);
  }
}

// ---------------------------------------------------------------------------------------------
// Stepping and redrawing

void TQuolvaneForm::RedrawPreviews() {
  DrawBeamsEyeView(XCanvas[0].get());
  DrawBeamsEyeView(XCanvas[1].get());
  DrawGantryView(XCanvas[2].get());
  DrawGantryView(XCanvas[3].get());
}

void TQuolvaneForm::StepSegment(bool forward) {
  try {
    if (!OzarPlan) return;
    const bool byBeam = StepByBeam();
    const int32_t index = byBeam ? sgm : 0;
    TBeam* b = index >= 0 && index < OzarPlan->PocetPoli() ? OzarPlan->Pole(index) : nullptr;
    if (!b) return;
    sgm += forward ? 1 : -1;
    // A sequence without segments has no step to go to: the view stays at step 0.
    int32_t last = 0;
    if (b->IMRTSequence_p()) {
      last = std::max(b->IMRTSequence_p()->PocetSeg - 1, 0);
    } else if (byBeam) {
      last = OzarPlan->PocetPoli() - 1;
    }
    if (sgm > last) sgm = 0;
    if (sgm < 0) sgm = last;
    // The caption follows the beam now shown.
    const TBeam& shown = byBeam ? BeamAt(*OzarPlan, sgm) : *b;
    shownGantry_ = ShownGantryAngle(shown) / kDeg;
    ShowGantryCaption();
  } catch (const std::exception& e) {
    ReportPreviewFailure("StepSegment", e.what());
    return;
  }
  RedrawPreviews();
}

void TQuolvaneForm::ShowGantryCaption() {
  QString caption = LanguageText(3121);
  // As the plan writes it, within one turn.
  if (shownGantry_) caption += u": "_qs + FixedDisplayText(DegreesInOneTurn(*shownGantry_ * kDeg), 1) + QChar(0x00B0);
  Panel30->setText(caption);
  Panel11->setText(caption);
}

void TQuolvaneForm::ReportPreviewFailure(const char* method, const std::string& message) {
  AppendLogLine(u"Class: TQuolvanForm, method: "_qs + QString::fromLatin1(method) + u"; Error:"_qs +
                QString::fromStdString(message));
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TQuolvaneForm::SpeedButton1Click() {
  Panel2->show();
  Panel2->raise();
  // The maximised views take their size before they are drawn.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (VytvorExportniPlan()) RedrawPreviews();
}

void TQuolvaneForm::SpeedButton2Click() {
  Panel2->hide();
  if (VytvorExportniPlan()) RedrawPreviews();
}

void TQuolvaneForm::PreviewMouseDown(int32_t view, Qt::MouseButton button, Qt::MouseButtons buttons,
                                     Qt::KeyboardModifiers keys) {
  if (buttons != Qt::RightButton || keys != Qt::NoModifier) return;
  (view == 1 ? Shift1 : Shift2) = TPoint{};
  DrawBeamsEyeView(XCanvas[view == 1 ? 0 : 1].get());
}

void TQuolvaneForm::PreviewMouseMove(int32_t view, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys, int32_t X,
                                     int32_t Y) {
  TPoint& shift = view == 1 ? Shift1 : Shift2;
  int32_t& lx = view == 1 ? LX1 : LX2;
  int32_t& ly = view == 1 ? LY1 : LY2;
  if (buttons == Qt::LeftButton && keys == Qt::NoModifier) {
    shift.X += lx - X;
    shift.Y += ly - Y;
    DrawBeamsEyeView(XCanvas[view == 1 ? 0 : 1].get());
  }
  lx = X;
  ly = Y;
}

void TQuolvaneForm::GantryViewMouseDown(Qt::MouseButton button) { StepSegment(button == Qt::LeftButton); }

void TQuolvaneForm::ConnectPreviews() {
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { Guarded("SpeedButton1Click", [this] { SpeedButton1Click(); }); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { Guarded("SpeedButton2Click", [this] { SpeedButton2Click(); }); });
  for (QToolButton* b : {SpeedButton3, SpeedButton5}) connect(b, &QToolButton::clicked, this, [this] { StepSegment(false); });
  for (QToolButton* b : {SpeedButton4, SpeedButton6}) connect(b, &QToolButton::clicked, this, [this] { StepSegment(true); });
  for (QSplitter* s : {Splitter1, Splitter2}) connect(s, &QSplitter::splitterMoved, this, [this] { RedrawPreviews(); });
  connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { DrawBeamsEyeView(XCanvas[0].get()); });
  connect(ScrollBar2, &QScrollBar::valueChanged, this, [this] { DrawBeamsEyeView(XCanvas[1].get()); });
  const std::array<TAcceleratedPaintBox*, 2> views = {AcceleratedPaintBox1, AcceleratedPaintBox2};
  for (int32_t v = 1; v <= 2; ++v) {
    TAcceleratedPaintBox* box = views[size_t(v - 1)];
    box->setMouseTracking(true);  // the last position is kept with no button held too
    box->OnMouseDown = [this, v](const TPaintBoxMouse& m) { PreviewMouseDown(v, m.Button, m.Buttons, m.Keys); };
    box->OnMouseMove = [this, v](const TPaintBoxMouse& m) { PreviewMouseMove(v, m.Buttons, m.Keys, m.X, m.Y); };
  }
  for (TAcceleratedPaintBox* box : {AcceleratedPaintBox3, AcceleratedPaintBox4})
    box->OnMouseDown = [this](const TPaintBoxMouse& m) { GantryViewMouseDown(m.Button); };
  // A view that changed its size is drawn again for it at once: a picture kept from the old size
  // would show the field off centre or cut.
  const std::array<TAcceleratedPaintBox*, 4> all = {AcceleratedPaintBox1, AcceleratedPaintBox2, AcceleratedPaintBox3,
                                                    AcceleratedPaintBox4};
  for (size_t v = 0; v < all.size(); ++v) {
    all[v]->OnResize = [this, v](TAcceleratedPaintBox*) { RedrawResizedView(v); };
  }
}

void TQuolvaneForm::RedrawResizedView(size_t view) {
  // Before the first plan, and once the window is closing, there is nothing to draw.
  TXCanvas* canvas = view < XCanvas.size() ? XCanvas[view].get() : nullptr;
  if (!canvas || !OzarPlan) return;
  if (view < 2) {
    DrawBeamsEyeView(canvas);
  } else {
    DrawGantryView(canvas);
  }
}
