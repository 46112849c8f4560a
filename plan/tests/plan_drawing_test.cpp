// The plan drawn into a slice view, by pixel probes: bolus, beams, isocentre cross-hairs, entry
// crosses, dose points with their labels and the table top; and the exchange of two beams.
// CTest label: isodoses
#include "core/canvas.h"
#include "core/error_output.h"
#include "core/image_matrix.h"
#include "core/tests/paint_surface.h"
#include "ct/clinical_profile.h"
#include "geometry/points.h"
#include "machines/bolus.h"
#include "machines/couch.h"
#include "plan/tests/plot_isodose_support.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

using paint_surface::PlaneSurface;
using paint_surface::Surface;
using plot_isodose::Rgb;

// On screen, kAqua is the cross-hair colour for an isocentre in the slice, and kSkyBlue is used
// for one off the slice when dashing is asked for.
constexpr TColor kAqua = 0xFFFF00, kSkyBlue = 0xF0CAA6;
// A grey fill, so Drawn also detects white or black ink.
const QRgb kBackground = qRgb(128, 128, 128);

std::unique_ptr<TKonturaBolusu> Contour(double sour, const ArrayOfRPoints& pts) {
  auto k = std::make_unique<TKonturaBolusu>();
  k->Sour = sour;
  // The plan draws only transverse bolus contours.
  k->TypRezu = transverzalni;
  k->Bod = pts;
  return k;
}

// A closed square of half-side h around (cx, cy).
ArrayOfRPoints Square(double cx, double cy, double h) {
  return {{cx - h, cy - h}, {cx - h, cy + h}, {cx + h, cy + h}, {cx + h, cy - h}, {cx - h, cy - h}};
}

class PlanDrawing : public plot_isodose::Fixture {
 protected:
  TCTRez& Slice0() { return *study_->Rez(5); }  // z = 0
  // Each collimator side is set to 40, and the beam's control-point geometry is filled around iso.
  TBeam& BeamAt(const T3DPointR& iso, double gantryDeg = 0, TTechnikaOzareni technique = SAD) {
    TBeam& b = AddBeam(QStringLiteral("X06"), technique, gantryDeg);
    b.Kolimace.Rozmer = {40, 40, 40, 40};
    b.NaplneniBoduCPPoleObecne(iso, 1);
    return b;
  }
  // The colour of the shared pen for a curve kind on a device, with 1 the screen and 2 the
  // printer.
  QRgb Pen(TypyKrivek kind, int32_t device) { return Rgb(CommonData->GetPenForCurve(kind, device).Color); }
  static void FillBackground(Surface& s) { s.painter().fillRect(QRect(0, 0, 400, 400), QColor(kBackground)); }
  // Whether any pixel within r pixels of plane point p differs from the background.
  static bool Drawn(PlaneSurface& s, const TPointR& p, int r = 3) {
    const QImage& img = s.Done();
    const TPoint c = s.Pixel(p);
    for (int dx = -r; dx <= r; ++dx)
      for (int dy = -r; dy <= r; ++dy)
        if (img.valid(c.X + dx, c.Y + dy) && img.pixel(c.X + dx, c.Y + dy) != kBackground) return true;
    return false;
  }
};

TEST_F(PlanDrawing, APlanWithoutBeamsDrawsItsBolusAndDosePointsOnly) {
  auto bolus = std::make_unique<TBolus>();
  bolus->Zapnuto = true;
  bolus->Kontura = std::make_unique<TVemraList>();
  bolus->Kontura->Add(Contour(0, {{-30, 90}, {30, 90}}));
  plan_->setBolus_p(std::move(bolus));
  plan_->DavkoveBody->AddDosePoint({10, 20, 0}, QStringLiteral("Alpha"));
  for (const bool showDP : {false, true}) {
    SCOPED_TRACE(showDP);
    PlaneSurface s;
    FillBackground(s);
    plan_->Vykresleni(s.x(), Slice0(), 1, nullptr, true, false, true, showDP, 1);
    // (0, 90) lies on the bolus contour from (-30, 90) to (30, 90).
    EXPECT_EQ(s.At(TPointR{0, 90}), Pen(KBolus, 1));
    EXPECT_EQ(Drawn(s, {10, 20}), showDP);
    EXPECT_EQ(s.Count(Rgb(kAqua)), 0) << "no isocentre without beams";
    EXPECT_FALSE(Drawn(s, {0, 0}, 8)) << "no isocentre marker";
    EXPECT_FALSE(Drawn(s, {0, 80}, 8)) << "no entry cross";
  }
  // A bolus switched off, or a slice other than transverse, draws none.
  plan_->Bolus_p()->Zapnuto = false;
  // This surface has no background fill, so Untouched means no paint was put on it at all.
  PlaneSurface off;
  plan_->Vykresleni(off.x(), Slice0(), 1, nullptr, true, false, true, false, 1);
  EXPECT_TRUE(off.Untouched());
}

TEST_F(PlanDrawing, IsocentresWithinATenthOfAMillimetreShareOneCrossHair) {
  struct Case {
    const char* name;
    T3DPointR second;
    size_t isocentres;
    int verticalLines;  // seen 1.5 mm below the centre at 100 pixels per millimetre
  };
  // At 100 px/mm the two isocentres in the 0.11 mm x case lie 11 pixels apart. The z-only case
  // gives two isocentres with the same x, so their vertical lines meet in one run.
  const Case cases[] = {
      {"identical", {0, 0, 0}, 1, 1},
      {"0.1 mm in every coordinate", {0.1, 0.1, 0.1}, 1, 1},
      {"0.11 mm in x", {0.11, 0, 0}, 2, 2},
      {"0.11 mm in z only", {0, 0, 0.11}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan_->KolekcePoli->ClearItems();
    BeamAt({0, 0, 0});
    BeamAt(c.second);
    EXPECT_EQ(plan_->GetKolekciIsocenter().size(), c.isocentres);
    Surface s(400, 400);
    // Maps ±2 mm onto 400 pixels, so pixel row 350 is at y = -1.5 mm.
    s.x().NastavTransformaci(TRectR{-2, 2, 2, -2}, TRect{0, 0, 400, 400});
    plan_->VykresleniIsoc(s.x(), Slice0(), 1, 1, false, 1);
    const QImage& img = s.Done();
    int runs = 0;
    // A run starts at an aqua pixel whose left neighbour is not aqua, or at the image's left edge.
    for (int x = 0; x < 400; ++x) runs += img.pixel(x, 350) == Rgb(kAqua) && (x == 0 || img.pixel(x - 1, 350) != Rgb(kAqua));
    EXPECT_EQ(runs, c.verticalLines);
  }
}

TEST_F(PlanDrawing, IsocentreOffTheSliceIsDashedWithDashCara) {
  struct Case {
    const char* name;
    double z;
    int32_t device;
    bool dash;
    TColor colour;
    bool dashed;
  };
  // Up to 0.1 mm from the slice counts as in it. Further away, the screen switches to kSkyBlue
  // when dashing is asked for, while the printer keeps colour 0 and only dashes.
  const Case cases[] = {
      {"0.1 mm away", 0.1, 1, true, kAqua, false},
      {"0.2 mm away", 0.2, 1, true, kSkyBlue, true},
      {"0.2 mm away, no dashing asked", 0.2, 1, false, kAqua, false},
      {"printer, in the slice", 0.1, 2, true, 0, false},
      {"printer, off the slice", 0.2, 2, true, 0, true},
      {"printer", 0.2, 2, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan_->KolekcePoli->ClearItems();
    BeamAt({30, 40, c.z});
    PlaneSurface s;
    plan_->VykresleniIsoc(s.x(), Slice0(), c.device, 1, c.dash, 1);
    // The horizontal line well away from the centre's marker.
    const auto [inked, samples] = s.Along({-190, 40}, {0, 40});
    int inColour = 0;
    for (int x = -190; x <= 0; ++x) inColour += s.At(TPointR{double(x), 40}) == Rgb(c.colour);
    EXPECT_EQ(inColour, inked) << "every inked pixel has the line's colour";
    if (c.dashed) {
      // Dashed means more than a quarter of the samples are inked but at least 10 are left blank.
      EXPECT_GT(inked, samples / 4);
      EXPECT_LT(inked, samples - 10);
    } else {
      EXPECT_EQ(inked, samples);
    }
    // The vertical line is sampled above the centre, from y = 190 down to 50.
    EXPECT_EQ(s.Along({30, 190}, {30, 50}).first > 0, true) << "the vertical line";
  }
}

TEST_F(PlanDrawing, DosePointsWithinHalfASliceSpacing) {
  // Slices 5 mm apart: the tolerance is 2.5 mm, strictly.
  const double offsets[] = {2.4, 2.5, -2.5, -2.49, 0};
  for (const double dz : offsets) {
    SCOPED_TRACE(dz);
    plan_->DavkoveBody->ClearItems();
    plan_->DavkoveBody->AddDosePoint({-30, 50, dz}, QStringLiteral("P"));
    PlaneSurface s;
    FillBackground(s);
    plan_->VykresleniDavkovychBodu(s.x(), Slice0(), 1, 1);
    EXPECT_EQ(Drawn(s, {-30, 50}, 12), std::fabs(dz) < 2.5);
  }
  // The ICRU point on the same test.
  plan_->DavkoveBody->ClearItems();
  plan_->DavkoveBody->AddICRUPoint({40, -50, 2.5}, QStringLiteral("ICRU"));
  PlaneSurface s;
  FillBackground(s);
  plan_->VykresleniDavkovychBodu(s.x(), Slice0(), 1, 1);
  // The ICRU point at 2.5 mm is left out as well.
  EXPECT_FALSE(Drawn(s, {40, -50}, 12));
}

// A study of one slice draws neither a dose point nor an ICRU point, and reports no error.
TEST_F(PlanDrawing, AStudyOfOneTransverseSliceDrawsNoDosePoint) {
  TCTStudy single;
  auto slice = std::make_unique<TCTRez>(&single);
  TCTRez& only = *slice;
  single.AddRez(std::move(slice));
  TOzarovaciPlan plan(&single, nullptr, QStringLiteral("S"), QStringLiteral("1.2"), _klasik, nullptr);
  plan.DavkoveBody->AddDosePoint({0, 0, 0}, QStringLiteral("P"));
  plan.DavkoveBody->AddICRUPoint({5, 5, 0}, QStringLiteral("ICRU"));
  error_output::Capture cap;
  PlaneSurface s;
  plan.VykresleniDavkovychBodu(s.x(), only, 1, 1);
  EXPECT_TRUE(s.Untouched());
  EXPECT_EQ(cap.count(), 0);
}

// The picture of one dose point or ICRU point named `name` at (-50, 0).
QImage PointPicture(TOzarovaciPlan& plan, TCTRez& slice, const QString& name, bool icru) {
  // A fresh collection, so the picture holds this one point only.
  plan.DavkoveBody = std::make_unique<TKolekceDavkovychBodu>();
  if (icru) {
    plan.DavkoveBody->AddICRUPoint({-50, 0, 0}, name);
  } else {
    plan.DavkoveBody->AddDosePoint({-50, 0, 0}, name);
  }
  PlaneSurface s;
  s.painter().fillRect(QRect(0, 0, 400, 400), QColor(kBackground));
  s.x().SetBkMode(BkModeTransparent);  // as the slice view sets it
  plan.VykresleniDavkovychBodu(s.x(), slice, 1, 1);
  // Done returns a reference into s, which dies here, so the image is copied.
  return s.Done().copy();
}

TEST_F(PlanDrawing, LabelsAreTheFirstCharactersOfTheName) {
  struct Case {
    const char* name;
    bool icru;
    QString a, b;
    bool same;
  };
  // Dose points are labelled with the first character of the name, so "Alpha" draws like "A". ICRU
  // points use the first four, so "ICRU_7_1" draws like "ICRU" but "ICR" does not.
  const Case cases[] = {
      {"dose point: first character", false, "Alpha", "A", true},
      {"dose point: another letter", false, "Alpha", "B", false},
      {"ICRU point: first four", true, "ICRU_7_1", "ICRU", true},
      {"ICRU point: shorter name whole", true, "ICR", "ICRU", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PointPicture(*plan_, Slice0(), c.a, c.icru) == PointPicture(*plan_, Slice0(), c.b, c.icru), c.same);
  }
}

TEST_F(PlanDrawing, LabelShadowLiesBelowAndRight) {
  for (const bool icru : {false, true}) {
    SCOPED_TRACE(icru);
    // A blank name gives the point without any visible label, so the difference between the two
    // pictures is the label alone.
    const QImage marker = PointPicture(*plan_, Slice0(), QStringLiteral(" "), icru);
    const QImage label = PointPicture(*plan_, Slice0(), QStringLiteral("HHHH"), icru);
    // The label's own pixels are where the two pictures differ: bright ones (white or yellow,
    // whatever the glyph smoothing) are the text, dark ones its shadow.
    int textRight = -1, textBottom = -1, shadowRight = -1, shadowBottom = -1, textLeft = 400;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 400; ++x) {
        const QRgb p = label.pixel(x, y);
        if (p == marker.pixel(x, y)) continue;
        const int brightest = std::max({qRed(p), qGreen(p), qBlue(p)});
        if (brightest >= 200) {
          textRight = std::max(textRight, x);
          textBottom = std::max(textBottom, y);
          textLeft = std::min(textLeft, x);
        } else if (brightest <= 60) {
          shadowRight = std::max(shadowRight, x);
          shadowBottom = std::max(shadowBottom, y);
        }
      }
    ASSERT_GE(textRight, 0);
    // The shadow extends exactly one pixel right of and one pixel below the text.
    EXPECT_EQ(shadowRight, textRight + 1);
    EXPECT_EQ(shadowBottom, textBottom + 1);
    EXPECT_GT(textLeft, 150) << "the label stands right of the point at x = 150";
  }
}

TEST_F(PlanDrawing, OnlyTheFirstBolusContourExactlyInTheSlice) {
  auto bolus = std::make_unique<TBolus>();
  bolus->Zapnuto = true;
  bolus->Kontura = std::make_unique<TVemraList>();
  // 1e-9 from the slice is not exactly in it. The third square is also at 0 but is skipped,
  // because only the first match is drawn. Each probe sits on a square's left edge.
  bolus->Kontura->Add(Contour(1e-9, Square(-100, 100, 10)));
  bolus->Kontura->Add(Contour(0, Square(0, 100, 10)));
  bolus->Kontura->Add(Contour(0, Square(100, 100, 10)));
  plan_->setBolus_p(std::move(bolus));
  PlaneSurface s;
  plan_->VykresleniBolusu(s.x(), Slice0(), 1);
  EXPECT_FALSE(s.Inked(TPointR{-110, 100}));
  EXPECT_EQ(s.At(TPointR{-10, 100}), Pen(KBolus, 1));
  EXPECT_FALSE(s.Inked(TPointR{90, 100}));
}

// --- Table top ---

std::unique_ptr<TTableTop> Section(double z, double hw, double depth, uint16_t value) {
  auto t = std::make_unique<TTableTop>();
  t->zSour = z;
  t->Obrys = {{-hw, -depth}, {-hw, 0}, {hw, 0}, {hw, -depth}, {-hw, -depth}};
  // The density matrix covers the outline with a 10 mm margin on every side, in 1 mm cells filled
  // with value.
  t->Matrix = std::make_unique<TCTMaticeObjekt>(TRectR{-hw - 10, 10, hw + 10, -depth - 10}, TPointR{1, 1});
  for (auto& row : t->Matrix->Matice) std::fill(row.begin(), row.end(), value);
  return t;
}

class PlanDrawingTableTop : public PlanDrawing {
 protected:
  // One section at z 0, 200 wide and 30 deep with value 1000. Adding it to the plan must create
  // the table-top bolus that the tests draw.
  void SetUp() override {
    PlanDrawing::SetUp();
    auto couch = std::make_unique<TLUOzarStul>();
    couch->TableTops = std::make_unique<TVemraList>();
    couch->TableTops->Add(Section(0, 100, 30, 1000));
    Machine().OzarStul = std::move(couch);
    ASSERT_TRUE(plan_->PridejStulDoOzrPlanu());
    ASSERT_NE(plan_->TableTopBolus_p(), nullptr);
  }
  // A point inside the table top's box, away from its outline, and one on its upper edge.
  static constexpr TPointR kInside{50, -95};
  static constexpr TPointR kEdge{-50, -80};
};

TEST_F(PlanDrawingTableTop, DrawnOnTransverseSlicesOfItsStudy) {
  TTableTopBolus& top = *plan_->TableTopBolus_p();
  ASSERT_EQ(top.Kvadr.RT.y, phantom_study::kCouchY);
  top.Zapnuto = true;
  // The image takes the slice's display window: 1000 of 0..2000 is a middle grey.
  Slice0().GetCTMatici(CTM_R)->CTWindow = TCTWindow{pozitiv, {}, 0, 2000};
  PlaneSurface s;
  plan_->VykresleniTableTop(s.x(), &Slice0(), 1);
  EXPECT_EQ(s.At(kEdge), Pen(KBolus, 1));
  const QRgb inside = s.At(kInside);
  EXPECT_NE(inside, paint_surface::kWhite) << "the density image fills the box";
  // Equal channels: the density image is drawn in grey.
  EXPECT_EQ(qRed(inside), qGreen(inside));
  EXPECT_EQ(qGreen(inside), qBlue(inside));
  EXPECT_FALSE(s.Inked(TPointR{50, -60})) << "nothing above the box";
}

TEST_F(PlanDrawingTableTop, SwitchedOffIsADottedOutlineWithoutImage) {
  plan_->TableTopBolus_p()->Zapnuto = false;
  PlaneSurface s;
  plan_->VykresleniTableTop(s.x(), &Slice0(), 1);
  EXPECT_FALSE(s.Inked(kInside));
  const auto [inked, samples] = s.Along({-90, -80}, {90, -80});
  // Dotted: more than a fifth of the samples along the upper edge are inked, but at least 20 are
  // left blank.
  EXPECT_GT(inked, samples / 5);
  EXPECT_LT(inked, samples - 20) << "dotted";
}

TEST_F(PlanDrawingTableTop, NothingOnOtherSlices) {
  plan_->TableTopBolus_p()->Zapnuto = true;
  auto sagittal = SliceWithImage(sagitalni, 0, TRectR{-30, 100, 30, -100});
  auto frontal = SliceWithImage(frontalni, -90, TRectR{-40, 30, 40, -30});
  auto other = phantom_study::Build();
  const std::pair<const char*, const TCTRez*> cases[] = {
      {"sagittal", sagittal.get()}, {"frontal", frontal.get()}, {"another study's slice", other->Rez(5)}, {"none", nullptr}};
  for (const auto& [name, slice] : cases) {
    SCOPED_TRACE(name);
    PlaneSurface s;
    plan_->VykresleniTableTop(s.x(), slice, 1);
    EXPECT_TRUE(s.Untouched());
  }
}

// --- Entry crosses and the beams ---

TEST_F(PlanDrawing, EntryCrossesTurnWithTheGantry) {
  auto profile = std::make_unique<TClinicalProfile>();
  // This colour is used only for the selected beam, and only while the study has a clinical
  // profile.
  profile->setAktBarva_p(0x00336699);
  struct Case {
    const char* name;
    double gantryDeg;
    bool selected, withProfile;
    TColor colour;  // 1: the field pen
  };
  const Case cases[] = {
      {"gantry 0", 0, false, false, 1},
      {"gantry 45", 45, false, false, 1},
      {"gantry 30, selected, profile", 30, true, true, 0x00336699},
      {"selected without profile", 0, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan_->KolekcePoli->ClearItems();
    TBeam& b = BeamAt({0, 0, 0}, c.gantryDeg);
    if (c.withProfile) study_->setClinicalProfile(profile->Copy());
    // Otherwise the cross is drawn in the field pen, which also covers a selected beam when there
    // is no profile.
    const TColor colour = c.colour == 1 ? CommonData->GetPenForCurve(KPole, 1).Color : c.colour;
    PlaneSurface s;
    plan_->VykresleniBoduVstupu(s.x(), Slice0(), 1, c.selected ? &b : nullptr);
    const T3DPointR e3 = b.GetBodVstupuCP(1);
    const TPointR e{e3.x, e3.y};
    const double a = c.gantryDeg * plan_services::kDeg;
    // Turns an offset from the entry point by the gantry angle. The arms run diagonally at ±4, and
    // the axis points at 4.5 fall in the gaps between them.
    const auto turned = [&](double dx, double dy) { return RotatePoint2D(a, e, TPointR{e.X + dx, e.Y + dy}); };
    for (const TPointR& arm : {turned(4, 4), turned(-4, -4), turned(4, -4), turned(-4, 4)})
      EXPECT_TRUE(s.Inked(arm)) << arm.X << ", " << arm.Y;
    EXPECT_GT(s.Count(Rgb(colour)), 10);
    // Every inked pixel has the one colour.
    EXPECT_EQ(s.Count(Rgb(colour)), s.Inked()) << "in the one colour";
    EXPECT_FALSE(s.Inked(turned(0, 4.5))) << "between the arms";
    EXPECT_FALSE(s.Inked(turned(4.5, 0))) << "between the arms";
    // Removed so that the next case starts without a profile.
    study_->setClinicalProfile(nullptr);
  }
}

TEST_F(PlanDrawing, AnArcDrawsItsEndCrossToo) {
  // An arc from gantry 300 to 60. Its second control point is the end, which gets its own cross.
  TBeam& b = AddBeam(QStringLiteral("X06"), KYV, 300);
  TUhly u = b.Uhel_p();
  u.KoncG = 60 * plan_services::kDeg;
  b.setUhel_p(u);
  b.NaplneniBoduCPPoleObecne({0, 0, 0}, 1);
  const T3DPointR start = b.GetBodVstupuCP(1), end = b.GetBodVstupuCP(2);
  ASSERT_GT(std::hypot(start.x - end.x, start.y - end.y), 20);
  PlaneSurface s;
  plan_->VykresleniBoduVstupu(s.x(), Slice0(), 1, nullptr);
  for (const auto& [p, g] : {std::pair{start, 300.0}, std::pair{end, 60.0}}) {
    const TPointR e{p.x, p.y};
    // Each cross is turned by the gantry angle at its own end of the arc.
    const TPointR arm = RotatePoint2D(g * plan_services::kDeg, e, TPointR{e.X + 4, e.Y + 4});
    EXPECT_TRUE(s.Inked(arm)) << g;
  }
  // A static beam of the same start draws one cross only.
  b.TechnikaOzareni = SAD;
  PlaneSurface one;
  plan_->VykresleniBoduVstupu(one.x(), Slice0(), 1, nullptr);
  EXPECT_FALSE(one.Inked(TPointR{end.x, end.y}));
}

TEST_F(PlanDrawing, HideFieldsLeavesOnlyTheCentralAxes) {
  BeamAt({0, 0, 0});
  // Within the body's height: the field edges lie beside the axis (x = 0), the axis on it. The
  // beam's number is drawn either way, beyond the body.
  for (const bool hide : {false, true}) {
    SCOPED_TRACE(hide);
    PlaneSurface s;
    plan_->Vykresleni(s.x(), Slice0(), 1, nullptr, false, hide, false, false, 1);
    const QImage& img = s.Done();
    int besideAxis = 0, onAxis = 0;
    for (int y = 200 - 60; y <= 200 + 60; ++y)
      for (int x = 0; x < 400; ++x) {
        if (img.pixel(x, y) == paint_surface::kWhite) continue;
        (std::abs(x - 200) <= 2 ? onAxis : besideAxis)++;
      }
    // Both with and without hiding, the central axis is drawn on pixel column 200 ± 2.
    EXPECT_GT(onAxis, 40);
    if (hide) {
      EXPECT_EQ(besideAxis, 0);
    } else {
      EXPECT_GT(besideAxis, 100);
    }
  }
}

TEST_F(PlanDrawing, VisibleBeamsOnlyAndTheirMarkers) {
  TBeam& b = BeamAt({0, 0, 0});
  PlaneSurface shown;
  plan_->Vykresleni(shown.x(), Slice0(), 1, nullptr, true, false, true, false, 1);
  EXPECT_GT(shown.Count(Rgb(kAqua)), 300) << "the cross-hair";
  const T3DPointR e = b.GetBodVstupuCP(1);
  EXPECT_TRUE(shown.Inked(TPointR{e.x + 4, e.y + 4})) << "the entry cross";
  // With the beam hidden, nothing of it is drawn: no field, cross-hair or entry cross.
  b.setVisible_p(false);
  PlaneSurface hidden;
  plan_->Vykresleni(hidden.x(), Slice0(), 1, nullptr, false, false, true, false, 1);
  EXPECT_TRUE(hidden.Untouched());
}

// --- Exchange of two beams ---

TEST_F(PlanDrawing, ExchangingBeamsMovesTheSameObjects) {
  for (int n = 1; n <= 3; ++n) AddBeam().setNazev_p(QStringLiteral("B%1").arg(n));
  TBeam* first = plan_->Pole(0);
  TBeam* second = plan_->Pole(1);
  TBeam* third = plan_->Pole(2);
  // The beam objects move, not their contents. The middle one stays where it is.
  ASSERT_TRUE(plan_->ProhodPoradiPoli(0, 2));
  EXPECT_EQ(plan_->Pole(0), third);
  EXPECT_EQ(plan_->Pole(1), second);
  EXPECT_EQ(plan_->Pole(2), first);
  // The pointers taken before still name their beams.
  EXPECT_EQ(first->Cislo_p(), 1);
  EXPECT_EQ(first->Nazev_p(), QStringLiteral("B1"));
  EXPECT_EQ(third->Cislo_p(), 3);
  EXPECT_EQ(third->Nazev_p(), QStringLiteral("B3"));
  EXPECT_EQ(first->Owner_p(), plan_);

  // Exchanging a beam with itself succeeds and changes nothing.
  ASSERT_TRUE(plan_->ProhodPoradiPoli(1, 1));
  EXPECT_EQ(plan_->Pole(0), third);
  EXPECT_EQ(plan_->Pole(1), second);
  EXPECT_EQ(plan_->Pole(2), first);

  error_output::Capture cap;
  // An index outside 0..2 fails, reports one error for each call and leaves the order as it was.
  EXPECT_FALSE(plan_->ProhodPoradiPoli(0, 3));
  EXPECT_FALSE(plan_->ProhodPoradiPoli(-1, 0));
  EXPECT_EQ(cap.count(), 2);
  EXPECT_EQ(plan_->Pole(0), third);
  EXPECT_EQ(plan_->Pole(2), first);
}

}  // namespace
