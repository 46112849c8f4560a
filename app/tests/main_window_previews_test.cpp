// CTest label: previews

// The field previews on the window, probed pixel by pixel on the drawn pictures (no
// antialiasing): black without a plan, the central cross, leaves and jaw lines at the scale of the
// zoom, turned with the collimator, the gantry pointer, panning, the status texts and the steps.
#include "app/tests/main_window_previews_support.h"

#include "core/language_text.h"

using namespace previews_test;

// Before a plan exists every view is black; without canvases a redraw only beeps, once a view.
TEST_F(MainWindowPreviewsViews, BlackWithoutAPlanAndABeepWithoutCanvas) {
  auto m = default_linacs::Talvex();
  PreviewForm& w = Window(*m);
  w.OzarPlan.reset();
  TAcceleratedPaintBox* boxes[] = {w.AcceleratedPaintBox1, w.AcceleratedPaintBox2, w.AcceleratedPaintBox3,
                                   w.AcceleratedPaintBox4};
  for (auto* b : boxes) b->FillClientRect(0xFFFFFF);
  w.RedrawPreviews();
  for (auto* b : boxes) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_EQ(Count(b, kBlack), b->Picture().width() * b->Picture().height());
  }
  EXPECT_EQ(desktop_.beeps(), 0);
  std::array<std::unique_ptr<TXCanvas>, 4> kept;
  for (size_t i = 0; i < 4; ++i) kept[i] = std::move(w.XCanvas[i]);
  w.RedrawPreviews();
  EXPECT_EQ(desktop_.beeps(), 4);
  EXPECT_TRUE(desktop_.messages().empty());
  for (size_t i = 0; i < 4; ++i) w.XCanvas[i] = std::move(kept[i]);
}

// A static sequence on the normal view: the white centre cross, blue leaves outlined in light
// pink, the X1 jaw line at cx - X1 k with the tips of the fitted leaves on it; zoom 10 on 312
// pixels is 0.624 px/mm and zoom 200 is 12.48 px/mm.
TEST_F(MainWindowPreviewsViews, CrossLeavesAndJawsAtTheScaleOfTheZoom) {
  auto m = default_linacs::Talvex();
  PreviewForm& w = Window(*m);
  Build(w, 1, 3, "4", {60, 100}, 20);
  const TAcceleratedPaintBox* box = w.AcceleratedPaintBox1;
  const int cx = 156, cy = 156;
  EXPECT_EQ(At(box, cx, cy), kWhite);
  EXPECT_EQ(At(box, cx - 9, cy), kWhite);
  EXPECT_EQ(At(box, cx, cy + 9), kWhite);
  EXPECT_NE(At(box, cx - 13, cy - 13), kWhite);

  // Zoom 10: X1 = 30 mm lies 18.72 px left of the centre, Y1 = 50 mm 31.2 px below it.
  const int x1 = int(std::lround(cx - 30 * 0.624));
  EXPECT_GT(LineNear(box, x1), 100);
  EXPECT_LT(LineNear(box, x1 - 6), 10) << "only where the Y lines cross";
  EXPECT_GT(RowNear(box, int(std::lround(cy + 50 * 0.624))), 100);
  // A leaf of bank 1 between the Y jaws: blue inside, light pink at the boundary between pairs
  // (y = 0); the leaf ends at the jaw line and the field beyond is black.
  const int leafX = int(std::lround(cx - 60 * 0.624));
  EXPECT_EQ(At(box, leafX, cy + 3), kBlue);
  EXPECT_EQ(At(box, leafX, cy), kPink);
  EXPECT_EQ(At(box, x1 - 3, cy + 3), kBlue);
  EXPECT_EQ(At(box, x1 + 3, cy + 3), kBlack);

  // Zoom 200 through the scroll bar on a field whose X1 is 10 mm: 124.8 px left of the centre.
  Build(w, 1, 3, "4", {20, 100}, 20);
  w.ScrollBar1->setValue(200);
  EXPECT_EQ(At(box, cx, cy), kWhite);
  const int x1at200 = int(std::lround(cx - 10 * 12.48));
  EXPECT_GT(LineNear(box, x1at200), 100);
  EXPECT_LT(LineNear(box, x1at200 - 6), 10);
  EXPECT_EQ(At(box, x1at200 - 4, cy + 20), kBlue);
  EXPECT_EQ(At(box, x1at200 + 4, cy + 20), kBlack);
  w.ScrollBar1->setValue(10);
  EXPECT_GT(LineNear(box, int(std::lround(cx - 10 * 0.624))), 100);
}

// A machine whose leaves travel along Y is shown smaller: D = 6500 on the normal view, 11000 on
// the maximised one.
TEST_F(MainWindowPreviewsViews, YTravelMlcUsesItsOwnScale) {
  auto m = default_linacs::Calvaro();
  PreviewForm& w = Window(*m);
  Build(w, 1, 3, "4", {100, 60}, 4);
  // X jaws 50 mm: normal 10 * 312 / 6500 px/mm, maximised 10 * 300 / 11000.
  const double kNormal = 10.0 * 312 / 6500, kMax = 10.0 * 300 / 11000;
  EXPECT_GT(LineNear(w.AcceleratedPaintBox1, int(std::lround(156 - 50 * kNormal))), 100);
  EXPECT_GT(LineNear(w.AcceleratedPaintBox2, int(std::lround(200 - 50 * kMax))), 100);
  EXPECT_LT(LineNear(w.AcceleratedPaintBox1, int(std::lround(156 - 50 * 10.0 * 312 / 5000))), 10);
}

// At collimator 90 degrees jaw lines and leaves both turn a quarter turn counter-clockwise: the X1
// side moves below the centre, and the leaf tips still meet the jaw line.
TEST_F(MainWindowPreviewsViews, CollimatorTurnsJawsAndLeavesTogether) {
  auto m = default_linacs::Talvex();
  PreviewForm& w = Window(*m);
  Build(w, 1, 3, "4", {60, 100}, 2, "0", 90);
  const TAcceleratedPaintBox* box = w.AcceleratedPaintBox1;
  const int cx = 156, cy = 156;
  const int x1 = int(std::lround(30 * 0.624)), y1 = int(std::lround(50 * 0.624));
  EXPECT_GT(RowNear(box, cy + x1), 100) << "the X1 line below the centre";
  EXPECT_GT(RowNear(box, cy - x1), 100);
  EXPECT_GT(LineNear(box, cx + y1), 100) << "the Y1 line right of the centre";
  EXPECT_LT(LineNear(box, cx - x1), 10) << "no vertical line where X1 stood";
  // Bank 1 leaves below the X1 line, the field above it black.
  EXPECT_EQ(At(box, cx + 3, int(std::lround(cy + 60 * 0.624))), kBlue);
  EXPECT_EQ(At(box, cx + 3, cy + x1 + 3), kBlue);
  EXPECT_EQ(At(box, cx + 3, cy + x1 - 3), kBlack);
  EXPECT_EQ(At(box, cx - 3, int(std::lround(cy + 60 * 0.624))), kBlue);

  // Asymmetric jaws tell the two turns apart: the first light field has X2 at 100 mm, the rest
  // at 200 mm; a counter-clockwise quarter turn puts X2 above the centre, with the tips of bank 2.
  Build(w, 0, 7, "100", {400, 400}, 0, "0", 90);
  const TRozmeryPole& jaws = w.OzarPlan->Pole(0)->Kolimace_p().Rozmer;
  ASSERT_EQ(jaws.X2, 100.0);
  ASSERT_EQ(jaws.X1, 200.0);
  const int x2 = int(std::lround(100 * 0.624));
  EXPECT_GT(RowNear(box, cy - x2), 100);
  EXPECT_LT(RowNear(box, cy + x2), 10);
  EXPECT_EQ(At(box, cx + 3, cy - x2 - 3), kBlue);
  EXPECT_EQ(At(box, cx + 3, cy - x2 + 3), kBlack);
}

// The gantry pointer points to the segment's gantry angle: up at 0, right at 90 degrees.
TEST_F(MainWindowPreviewsViews, GantryPointer) {
  auto m = default_linacs::Talvex();
  PreviewForm& w = Window(*m);
  for (const char* gantry : {"0", "90"}) {
    SCOPED_TRACE(gantry);
    Build(w, 1, 3, "4", {60, 100}, 2, gantry);
    const TAcceleratedPaintBox* box = w.AcceleratedPaintBox3;
    ASSERT_EQ(box->width(), 150);
    const int cx = 75, cy = 83, r = 51;
    int right = 0, left = 0, up = 0, down = 0;
    for (int y = 0; y < box->height(); ++y) {
      for (int x = 0; x < box->width(); ++x) {
        if (At(box, x, y) != kRed) continue;
        right += x > cx + 15;
        left += x < cx - 15;
        up += y < cy - 15;
        down += y > cy + 15;
      }
    }
    if (std::string(gantry) == "90") {
      EXPECT_GT(right, 40);
      EXPECT_EQ(left + up + down, 0);
      EXPECT_EQ(At(box, cx + r + 8, cy), kRed) << "the tip beyond the disc";
    } else {
      EXPECT_GT(up, 40);
      EXPECT_EQ(left + right + down, 0);
    }
    EXPECT_EQ(At(box, cx - r + 10, cy + 20), 0xFFDDDDDD) << "the grey disc";
    EXPECT_EQ(At(box, 2, 2), kBlack);
    EXPECT_EQ(w.Panel30->text(), u"Gantry: %1.0\u00B0"_qs.arg(gantry));
  }
}

// Dragging with the left button moves the picture with the mouse, a right click restores it;
// the maximised view pans on its own.
TEST_F(MainWindowPreviewsViews, PanAndRestore) {
  auto m = default_linacs::Talvex();
  PreviewForm& w = Window(*m);
  Build(w, 1, 3, "4", {60, 100}, 2);
  TAcceleratedPaintBox* box = w.AcceleratedPaintBox1;
  const auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), QPointF(box->mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &e);
  };
  send(QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::NoButton);
  send(QEvent::MouseMove, {130, 120}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(w.Shift1, (TPoint{-30, -20}));
  EXPECT_EQ(w.Shift2, (TPoint{}));
  EXPECT_EQ(At(box, 186, 176), kWhite) << "the cross moved with the mouse";
  EXPECT_NE(At(box, 156 + 5, 156), kWhite);
  // With a key held the mouse does not pan, but the last position follows.
  w.PreviewMouseMove(1, Qt::LeftButton, Qt::ShiftModifier, 10, 10);
  EXPECT_EQ(w.Shift1, (TPoint{-30, -20}));
  EXPECT_EQ(w.LX1, 10);
  // A left click does not restore; a right click does.
  send(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(w.Shift1, (TPoint{-30, -20}));
  send(QEvent::MouseButtonPress, {50, 50}, Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(w.Shift1, (TPoint{}));
  EXPECT_EQ(At(box, 156, 156), kWhite);
  EXPECT_NE(At(box, 186, 176), kWhite);
  // The maximised view.
  w.PreviewMouseMove(2, Qt::NoButton, Qt::NoModifier, 0, 0);
  w.PreviewMouseMove(2, Qt::LeftButton, Qt::NoModifier, 7, -5);
  EXPECT_EQ(w.Shift2, (TPoint{-7, 5}));
  EXPECT_EQ(w.Shift1, (TPoint{}));
  EXPECT_EQ(At(w.AcceleratedPaintBox2, 207, 145), kWhite);
}

// The status texts and the steps: a beam without sequence, a static sequence with wrap-around, a
// dynamic one counted in control points, and the steps over the beams of the light fields.
TEST_F(MainWindowPreviewsViews, StatusTextsAndSteps) {
  auto m = default_linacs::Talvex();
  PreviewForm& w = Window(*m);

  Build(w, 0, 0, "100", {60, 100});
  const TRozmeryPole& jaws = w.OzarPlan->Pole(0)->Kolimace_p().Rozmer;
  EXPECT_EQ(w.StatusBar2->PanelText(0), u"MU 100.0"_qs);
  EXPECT_EQ(w.StatusBar2->PanelText(1), u"X1/X2 %1/%2"_qs.arg(std::lround(jaws.X1)).arg(std::lround(jaws.X2)));
  EXPECT_EQ(w.StatusBar2->PanelText(2), LanguageText(3110).arg(u"100.0"_qs));
  EXPECT_EQ(w.StatusBar3->PanelText(0), u"MU 100.0"_qs);
  w.StepSegment(true);
  EXPECT_EQ(w.sgm, 0);

  Build(w, 1, 3, "4", {60, 100}, 20);
  const QString segment = LanguageText(2253);
  EXPECT_EQ(w.StatusBar2->PanelText(0), segment + u" 1; MU 4.0"_qs);
  EXPECT_EQ(w.StatusBar2->PanelText(1), u"X1/X2 30/30;    G/Col 0/0"_qs);
  w.StepSegment(false);
  EXPECT_EQ(w.sgm, 19);
  EXPECT_EQ(w.StatusBar2->PanelText(0), segment + u" 20; MU 80.0"_qs);
  EXPECT_EQ(w.StatusBar3->PanelText(0), segment + u" 20; MU 80.0"_qs);
  w.SpeedButton4->click();
  EXPECT_EQ(w.sgm, 0);
  w.SpeedButton6->click();
  EXPECT_EQ(w.sgm, 1);
  w.SpeedButton5->click();
  EXPECT_EQ(w.sgm, 0);
  // A click on a gantry view: left forward, any other button back.
  w.GantryViewMouseDown(Qt::RightButton);
  EXPECT_EQ(w.sgm, 19);
  w.GantryViewMouseDown(Qt::LeftButton);
  EXPECT_EQ(w.sgm, 0);

  Build(w, 2, 6, "200", {200, 220}, 0, "0", 0);
  EXPECT_EQ(w.StatusBar2->PanelText(0), u"C.point 0; MU 0.0"_qs);
  EXPECT_EQ(w.StatusBar2->PanelText(1), u"X1/X2 100/100;    G/Col 0/0"_qs);
  w.StepSegment(true);
  EXPECT_EQ(w.StatusBar2->PanelText(0), u"C.point 1; MU 200.0"_qs);
  EXPECT_EQ(w.StatusBar2->PanelText(1), u"X1/X2 10/10;    G/Col 0/0"_qs);

  // A dynamic arc: the gantry caption and the status follow the control point.
  w.CheckBox6->setChecked(false);
  w.FjeArc = true;
  w.Edit4->setText(u"90"_qs);
  Build(w, 2, 6, "200", {200, 220}, 0, "0", 0);
  w.StepSegment(true);
  w.StepSegment(true);
  EXPECT_EQ(w.Panel30->text(), u"Gantry: 20.0\u00B0"_qs);
  EXPECT_EQ(w.Panel11->text(), w.Panel30->text());
  EXPECT_TRUE(w.StatusBar2->PanelText(1).endsWith(u"G/Col 20/0"_qs)) << w.StatusBar2->PanelText(1).toStdString();
  w.FjeArc = false;

  Build(w, 0, 7, "100", {400, 400});
  const int32_t beams = w.OzarPlan->PocetPoli();
  ASSERT_GT(beams, 2);
  const QString field = LanguageText(133);
  EXPECT_TRUE(w.StatusBar2->PanelText(0).startsWith(field + u" 1; MU "_qs));
  w.StepSegment(false);
  EXPECT_EQ(w.sgm, beams - 1);
  EXPECT_TRUE(w.StatusBar2->PanelText(0).startsWith(field + u" %1; MU "_qs.arg(beams)));
  w.StepSegment(true);
  EXPECT_EQ(w.sgm, 0);
  EXPECT_TRUE(desktop_.messages().empty());
}

// A view asked for a step that its beam does not have: the message of the failure in a box, no
// exception out of the drawing; the beam-pick pattern shows its beam's collimator angle.
TEST_F(MainWindowPreviewsViews, FailedDrawingIsShownAndBeamPickShowsTheCollimator) {
  auto m = default_linacs::Talvex();
  PreviewForm& w = Window(*m);
  Build(w, 1, 3, "4", {60, 100}, 3);
  w.sgm = 7;
  EXPECT_NO_THROW(w.RedrawPreviews());
  ASSERT_EQ(desktop_.messages().size(), 4u);
  EXPECT_TRUE(desktop_.messages()[0].Text.contains(u"7"_qs));
  EXPECT_EQ(desktop_.messages()[0].Caption, QString());

  Build(w, 0, 8, "100", {100, 100}, 0, "0", 0);
  w.OzarPlan->Pole(0)->setUhelKol_p(3 * std::numbers::pi / 2);
  w.RedrawPreviews();
  EXPECT_EQ(w.Edit2->text(), u"270"_qs);
}

// Maximise shows the maximised panel and draws on it; restore hides it.
TEST_F(MainWindowPreviewsViews, MaximiseAndRestore) {
  auto m = default_linacs::Talvex();
  PreviewForm& w = Window(*m);
  Build(w, 1, 3, "4", {60, 100}, 2);
  w.AcceleratedPaintBox2->FillClientRect(0xFFFFFF);
  w.SpeedButton1->click();
  EXPECT_TRUE(w.Panel2->isVisible());
  EXPECT_EQ(At(w.AcceleratedPaintBox2, 200, 150), kWhite);
  EXPECT_EQ(At(w.AcceleratedPaintBox2, 5, 5), kBlack);
  w.SpeedButton2->click();
  EXPECT_FALSE(w.Panel2->isVisible());
  EXPECT_NE(w.OzarPlan, nullptr);
}

// Numbers shown on the window: fixed-point with the locale's decimal separator, no negative zero,
// an exponent from 100000 on.
TEST(MainWindowPreviewsText, FixedDisplayText) {
  const QLocale saved;
  const struct { double value; int decimals; const char* dot; const char* comma; } rows[] = {
      {100, 1, "100.0", "100,0"}, {-0.04, 1, "0.0", "0,0"}, {59.96, 0, "60", "60"},
      {7.5, 1, "7.5", "7,5"},     {-12.24, 1, "-12.2", "-12,2"}, {359.99, 1, "360.0", "360,0"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.dot);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(FixedDisplayText(r.value, r.decimals), QString::fromLatin1(r.dot));
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
    EXPECT_EQ(FixedDisplayText(r.value, r.decimals), QString::fromLatin1(r.comma));
  }
  QLocale::setDefault(QLocale::c());
  EXPECT_TRUE(FixedDisplayText(123456, 1).contains(u'E'));
  QLocale::setDefault(saved);
}

// "Create Default Data" rebuilds the plan on the machines read back and redraws the previews.
TEST_F(MainWindowPreviewsViews, CreateDefaultDataRedrawsThePreviews) {
  auto m = default_linacs::Talvex();
  PreviewForm& w = Window(*m);
  Build(w, 1, 3, "4", {60, 100}, 2);
  for (auto* b : {w.AcceleratedPaintBox1, w.AcceleratedPaintBox3}) b->FillClientRect(0x00FF00);
  desktop_.ScriptAnswers({kAnswerYes});  // yes, replace the services and linacs
  w.BitBtn2Click();
  ASSERT_NE(w.OzarPlan, nullptr);
  EXPECT_EQ(w.Ozar->Nazev, u"Ostrel HD"_qs);
  EXPECT_EQ(At(w.AcceleratedPaintBox1, 156, 156), kWhite);
  EXPECT_EQ(At(w.AcceleratedPaintBox1, 1, 1), kBlack);
  EXPECT_GE(InRow(w.AcceleratedPaintBox3, 83 - 30, kRed), 2) << "the two sides of the pointer, up";
  EXPECT_EQ(w.StatusBar2->PanelText(0), LanguageText(2253) + u" 1; MU 4.0"_qs);
}
