// The beam in slice views where its plan decides: the selected beam's colour from the study's
// clinical profile, and the plans whose field edges are never grabbed.
// CTest label: beam-images
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/tests/paint_surface.h"
#include "ct/clinical_profile.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <memory>

namespace {

using paint_surface::EnsureGuiApplication;

// Each test gets a fresh global CommonData, the phantom study and a plan holding one 6 MV beam
// whose collimator is 40, 60, 50 and 30 mm; TearDown restores the saved settings.
class BeamSlicesPlan : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    paint_surface::UseTestFont(*CommonData);
    study_ = phantom_study::Build();
    auto machine = default_linacs::Talvex();
    plan_ = std::make_unique<TOzarovaciPlan>(study_.get(), machine.get(), QStringLiteral("P"),
                                             QStringLiteral("1.2.3"), _klasik, nullptr);
    auto b = std::make_unique<TBeam>(plan_.get());
    b->setOzarKod_p(QStringLiteral("X06"));
    b->Kolimace.Rozmer = {40, 60, 50, 30};
    b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
    beam_ = b.get();
    plan_->KolekcePoli->Add(std::move(b));
  }
  void TearDown() override {
    // The plan is released before the study it was built on.
    plan_.reset();
    study_.reset();
    CommonData = std::move(saved_);
  }

  // The pen colour the axis is drawn with when the beam is the selected one.
  TColor AxisColour() {
    EnsureGuiApplication();
    QImage img(100, 100, QImage::Format_RGB32);
    QPainter painter(&img);
    TPaintCanvas paint(painter, TCanvasKind::GDI);
    TXCanvas canvas(paint);
    TCTRez* slice = study_->Rez(5);
    const TDvojiceBoduReal axis = beam_->CPPoints(canvas, *slice, pocatecni);
    // Passing beam_ again as the selected beam makes the axis take the selected colour, which is
    // then read back from the canvas pen.
    beam_->VykresleniCP(*slice, Statik, canvas, axis, 1, beam_, -1);
    return canvas.Pen().Color;
  }

  std::unique_ptr<TCTStudy> study_;
  std::unique_ptr<TOzarovaciPlan> plan_;
  TBeam* beam_ = nullptr;

 private:
  std::unique_ptr<TCommonData> saved_;
};

TEST_F(BeamSlicesPlan, SelectedBeamTakesTheProfileColour) {
  const TColor field = CommonData->GetPenForCurve(KPole, 1).Color;
  // Without a clinical profile, the selected axis uses the display pen (index 1) of the field
  // curve kind.
  EXPECT_EQ(AxisColour(), field);  // a study without clinical profile
  auto profile = std::make_unique<TClinicalProfile>();
  profile->setAktBarva_p(0x00112233);
  study_->setClinicalProfile(std::move(profile));
  EXPECT_EQ(AxisColour(), TColor(0x00112233));
}

TEST_F(BeamSlicesPlan, NoEdgeOfIntensityModulatedOrDynamicArcPlans) {
  TPeticeBoduReal roh;
  TCtvericeBoduReal kriz;
  // roh receives the beam's-eye-view field corners, which the edge checks below test the cursor
  // against.
  beam_->BevFieldPoints(-1, 1, 1, roh, kriz);
  bool edge = false;
  TPointR hrana;
  beam_->MLeaf.reset();
  // With the leaves gone, the jaws bound the field: X1 = 40 puts the left edge at x -40, where the
  // cursor is.
  beam_->CursorAtBevFieldEdge(false, 3, 1, roh, {-40, 0}, edge, hrana);
  EXPECT_TRUE(edge);  // a conventional plan: the X1 jaw
  for (TTypPlanu type : {_IMRT, _IMAT}) {
    plan_->setTypPlanu_p(type);
    beam_->CursorAtBevFieldEdge(false, 3, 1, roh, {-40, 0}, edge, hrana);
    EXPECT_FALSE(edge);
    // When no edge is grabbed, hrana comes back with X at 0.
    EXPECT_EQ(hrana.X, 0);
  }
  // In a slice a dynamic-arc plan's field edge is never grabbed.
  TCTRez* slice = study_->Rez(5);
  const TPointR P = Point3DToSlice2D(beam_->GetBodVstupuCPU(1), *slice);
  const TPointR Q = Point3DToSlice2D(beam_->BodCPS, *slice);
  // zb is the field's trapezoid in the slice: 40 mm either side of the entry point P and 45 mm
  // either side of the central point Q.
  const TCtvericeBoduReal zb{TPointR{P.X - 40, P.Y}, TPointR{P.X + 40, P.Y}, TPointR{Q.X - 45, Q.Y},
                             TPointR{Q.X + 45, Q.Y}};
  // This is the midpoint of the left side: x = ((P.X - 40) + (Q.X - 45)) / 2 = (P.X + Q.X) / 2 -
  // 42.5.
  const TPointR onLeft{(P.X + Q.X) / 2 - 42.5, (P.Y + Q.Y) / 2};
  bool entry = false, centre = false;
  TUhelKyvu uk = pocatecni;
  uint8_t h = 0;
  // The same cursor grabs the edge in a conventional plan but not in a dynamic-arc plan.
  plan_->setTypPlanu_p(_klasik);
  beam_->AnalyzaPolohyKursoru(*slice, zb, onLeft, entry, uk, centre, edge, h);
  EXPECT_TRUE(edge);
  plan_->setTypPlanu_p(_ArcDynamic);
  beam_->AnalyzaPolohyKursoru(*slice, zb, onLeft, entry, uk, centre, edge, h);
  EXPECT_FALSE(edge);
}

}  // namespace
