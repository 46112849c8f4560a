// Dose planes of a plan on the water block: slice planes on the grid's nodes and over the study's
// box, beam's-eye-view planes through a point and at a distance from the focus, the preparation
// of a slice's node planes, the failures, and the physics of a calculated four-field box and of
// one open field.
//
// Most cases fill the grid directly with a dose that is linear in x, y and z: trilinear
// interpolation reproduces such a dose exactly, so every pixel has a closed-form value.
// CTest label: dose-planes
#include "core/error_output.h"
#include "core/progress_bar.h"
#include "ct/bev_picture.h"
#include "dosecalc/tests/calc_beam_support.h"
#include "dosecalc/tests/planes_dvh_support.h"
#include "machines/segment_sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace calc_beam_test;
using namespace planes_dvh_test;

namespace {

constexpr const char* kPlaneLine = "Class: TOzarovaciPlan, method: _2D_DoseField; Error: ";

class PlanDosePlanes : public GridFixture {};

// The node-grid slice plane, by kind: dimensions, origin and every pixel against the nodes.
TEST_F(PlanDosePlanes, SlicePlaneOnTheNodes) {
  FillLinear();
  plan().NormH = 2;
  const struct {
    const char* name;
    TypRoviny kind;
    double s;
    uint32_t nu, nv;
    TPointR origin;
    std::function<T3DPointR(double u, double v, double s)> point;
    bool zero;
  } cases[] = {
      // the last z plane uses the last pair of planes, with all weight on the last
      {"transverse on the last plane", transverzalni, 50, 11, 11, {-50, -110}, [](double u, double v, double s) { return T3DPointR{u, v, s}; }, false},
      {"transverse between planes", transverzalni, 43, 11, 11, {-50, -110}, [](double u, double v, double s) { return T3DPointR{u, v, s}; }, false},
      {"sagittal on the first column", sagitalni, -50, 11, 11, {-50, -110}, [](double u, double v, double s) { return T3DPointR{s, v, u}; }, false},
      {"frontal half-way", frontalni, -105, 11, 11, {-50, -50}, [](double u, double v, double s) { return T3DPointR{u, s, v}; }, false},
      {"transverse beyond the grid", transverzalni, 200, 11, 11, {-50, -110}, [](double u, double v, double s) { return T3DPointR{u, v, s}; }, true},
      {"transverse a hair below the grid", transverzalni, -50 - 1e-9, 11, 11, {-50, -110}, [](double u, double v, double s) { return T3DPointR{u, v, s}; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rez = Slice(c.kind, c.s);
    error_output::Capture lines;
    const auto p = plan()._2D_DoseField(*rez);
    ASSERT_TRUE(p) << lines.all();
    EXPECT_EQ(lines.count(), 0);
    EXPECT_EQ(p->Dim.X, c.nu);
    EXPECT_EQ(p->Dim.Y, c.nv);
    EXPECT_EQ(p->Orig.X, c.origin.X);
    EXPECT_EQ(p->Orig.Y, c.origin.Y);
    EXPECT_EQ(p->Grid, 10);
    for (uint32_t v = 0; v < c.nv; ++v) {
      for (uint32_t u = 0; u < c.nu; ++u) {
        const T3DPointR P = c.point(c.origin.X + 10 * u, c.origin.Y + 10 * v, c.s);
        const double expected = c.zero ? 0 : Linear(P) / 2;
        ASSERT_NEAR(p->DoseField[v * c.nu + u], expected, 1e-12 * std::fabs(expected)) << u << "," << v;
      }
    }
  }
}

// A corner with no dose fails the whole plane, even for a pixel on a node of weight 1, and the
// line names the first such pixel in row order.
TEST_F(PlanDosePlanes, AnUncalculatedCornerFailsThePlane) {
  FillLinear();
  plan().NormH = 1;
  Node(3, 4, 10).Status = C_Wait;
  const auto rez = Slice(transverzalni, 50);
  error_output::Capture lines;
  EXPECT_EQ(plan()._2D_DoseField(*rez), nullptr);
  ASSERT_GE(lines.count(), 1);
  // The first pixel whose cell holds node (3, 4) is (2, 3): x -30, y -80.
  EXPECT_EQ(lines.line(lines.count() - 1), std::string(kPlaneLine) + "D<0 at point P=(-30.0,-80.0,50.0)");
  EXPECT_EQ(lines.all().find("_2DVypocet"), std::string::npos);
}

// The plane over the study's box: the pixel count rule, pixels at the cells' centres, the dose
// there (0 beyond the grid), and 0 over a bolus voxel.
TEST_F(PlanDosePlanes, SlicePlaneOverTheStudyBox) {
  FillLinear();
  plan().NormH = 4;
  study()._3DRect = T3DRect{{-50, -110, -50}, {50, -10, 50}};
  const auto rez = Slice(transverzalni, 12.5);
  const struct {
    double G;
    uint32_t n;
  } cases[] = {{3, 34}, {2.5, 40}, {10, 10}, {100, 1}, {150, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.G);
    const auto p = plan()._2D_DoseField(*rez, c.G);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Dim.X, c.n);
    EXPECT_EQ(p->Dim.Y, c.n);
    EXPECT_NEAR(p->Orig.X, -50 + c.G / 2, 1e-9);
    for (uint32_t v = 0; v < c.n; ++v) {
      for (uint32_t u = 0; u < c.n; ++u) {
        const T3DPointR P{-50 + c.G / 2 + u * c.G, -110 + c.G / 2 + v * c.G, 12.5};
        const bool inGrid = P.x <= 50 && P.y <= -10;
        const double expected = inGrid ? Linear(P) / 4 : 0;
        ASSERT_NEAR(p->DoseField[v * c.n + u], expected, 1e-12 * std::fabs(expected) + 1e-15) << u << "," << v;
      }
    }
  }
  // A bolus mark under one pixel makes that pixel 0, its neighbours keep their dose.
  const T3DPointR P{-50 + 5 + 3 * 10, -110 + 5 + 4 * 10, 12.5};
  MarkBodyVoxel(P, 21000);
  const auto p = plan()._2D_DoseField(*rez, 10);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->DoseField[4 * 10 + 3], 0);
  EXPECT_NEAR(p->DoseField[4 * 10 + 2], Linear({P.x - 10, P.y, P.z}) / 4, 1e-9);
  EXPECT_NEAR(p->DoseField[5 * 10 + 3], Linear({P.x, P.y + 10, P.z}) / 4, 1e-9);
}

// Every bad input: nil and exactly one line in the method's form.
TEST_F(PlanDosePlanes, BadInputGivesNilAndOneLine) {
  FillLinear();
  plan().NormH = 1;
  const auto onNodes = [&](TypRoviny k) { return [this, k] { return plan()._2D_DoseField(*Slice(k, 0)); }; };
  const auto overBox = [&](TypRoviny k, double G) { return [this, k, G] { return plan()._2D_DoseField(*Slice(k, 0), G); }; };
  const struct {
    const char* name;
    std::function<void()> spoil;
    std::function<std::unique_ptr<T2D_DoseField>()> call;
    const char* message;
  } cases[] = {
      {"oblique slice", [] {}, onNodes(sikma), "Dose plane of an oblique or portal-film slice is not available"},
      {"portal-film slice over the box", [] {}, overBox(portfilm, 5), "Dose plane of an oblique or portal-film slice is not available"},
      {"NormH -1", [this] { plan().NormH = -1; }, onNodes(transverzalni), "NormH<=0 !"},
      {"NormH 0 over the box", [this] { plan().NormH = 0; }, overBox(frontalni, 5), "NormH<=0 !"},
      {"NormH infinite", [this] { plan().NormH = INFINITY; }, onNodes(sagitalni), "NormH<=0 !"},
      {"no grid", [this] { plan().VoxelField.reset(); }, onNodes(transverzalni), "Voxel field is not valid !"},
      {"no grid over the box", [this] { plan().VoxelField.reset(); }, overBox(transverzalni, 5), "Voxel field is not valid !"},
      {"grid without nodes", [this] { plan().VoxelField->DoseField.clear(); }, onNodes(transverzalni), "Voxel field is not valid !"},
      {"no study", [this] { plan().Owner = nullptr; }, overBox(transverzalni, 5), "No CT study assigned to \"OzarPlan\"!"},
      {"study without slices", [this] { plan().Owner = &empty_; }, overBox(transverzalni, 5), "No CT study assigned to \"OzarPlan\"!"},
      {"study box missing", [this] { study()._3DRect = T3DRect{{7, 7, 7}, {7, 7, 7}}; }, overBox(transverzalni, 5), "TCTStudy - \"3DRect\" is missing!"},
      {"step 0", [] {}, overBox(transverzalni, 0), "Grid size must be a positive number"},
      {"step NaN", [] {}, overBox(transverzalni, NAN), "Grid size must be a positive number"},
  };
  const T3DRect box = study().p_3DRect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    study()._3DRect = box;
    ResetGrid();
    FillLinear();
    plan().NormH = 1;
    c.spoil();
    error_output::Capture lines;
    EXPECT_EQ(c.call(), nullptr);
    ASSERT_EQ(lines.count(), 1) << lines.all();
    EXPECT_EQ(lines.line(0), std::string(kPlaneLine) + c.message);
    plan().Owner = &study();
  }
}

// The beam's-eye-view plane through a point: spanned by the beam system's x and z axes, at the
// picture's rectangle with the grid's step; 0 outside the grid and over marked material.
TEST_F(PlanDosePlanes, BeamsEyeViewPlaneThroughAPoint) {
  FillLinear();
  plan().NormH = 2;
  plan().DavkoveBody->AddICRUPoint({0, -60, 0}, "ICRU");
  TBeam* b = AddBeam(rig().Square(100));
  WithPicture(*b, TRectR{-30, 70, 80, -40});
  const T3DPointR O{0, -60, 0};
  error_output::Capture lines;
  auto p = plan()._2D_DoseField(b, -1, O);
  ASSERT_TRUE(p) << lines.all();
  EXPECT_EQ(p->Dim.X, 12u);  // (80 - -30) / 10 + 1
  EXPECT_EQ(p->Dim.Y, 12u);
  EXPECT_EQ(p->Orig.X, -30);
  EXPECT_EQ(p->Orig.Y, -40);
  for (uint32_t v = 0; v < p->Dim.Y; ++v) {
    for (uint32_t u = 0; u < p->Dim.X; ++u) {
      // Gantry 0: the beam system is the patient system, the plane is y = -60.
      const T3DPointR P{-30.0 + 10 * u, -60, -40.0 + 10 * v};
      const bool inGrid = P.x <= 50 && P.z <= 50;
      ASSERT_NEAR(p->DoseField[v * 12 + u], inGrid ? Linear(P) / 2 : 0, 1e-9) << u << "," << v;
    }
  }
  // A bolus mark under a pixel zeroes it.
  MarkBodyVoxel({-30 + 10 * 4, -60, -40 + 10 * 5}, 21000);
  p = plan()._2D_DoseField(b, -1, O);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->DoseField[5 * 12 + 4], 0);
  EXPECT_GT(p->DoseField[5 * 12 + 3], 0);
}

// The distance overload puts the plane on the central axis dist from the focus, towards the
// reference point; a segment index out of range uses the start gantry angle.
TEST_F(PlanDosePlanes, BeamsEyeViewPlaneAtADistanceFromTheFocus) {
  FillLinear();
  plan().NormH = 1;
  plan().DavkoveBody->AddICRUPoint({0, -60, 0}, "ICRU");
  TBeam* b = AddBeam(WithSegments(rig().Square(100), {0.0, 90.0}));
  WithPicture(*b, TRectR{-40, 40, 40, -40});
  const T3DPointR F = b->VypocetOhniska(0, 0);
  ASSERT_NEAR(F.x, 0, 1e-9);
  ASSERT_NEAR(F.z, 0, 1e-9);
  const auto through = plan()._2D_DoseField(b, -1, T3DPointR{0, -60, 0});
  ASSERT_TRUE(through);
  for (const int seg : {-1, 0, 2, 99}) {
    SCOPED_TRACE(seg);
    const auto p = plan()._2D_DoseField(b, seg, F.y + 60);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->DoseField.size(), through->DoseField.size());
    for (size_t i = 0; i < p->DoseField.size(); ++i) ASSERT_NEAR(p->DoseField[i], through->DoseField[i], 1e-9) << i;
  }
  // Segment 1 turns the gantry by 90 degrees: another plane.
  const auto turned = plan()._2D_DoseField(b, 1, F.y + 60);
  ASSERT_TRUE(turned);
  double diff = 0;
  for (size_t i = 0; i < turned->DoseField.size(); ++i) diff += std::fabs(turned->DoseField[i] - through->DoseField[i]);
  EXPECT_GT(diff, 1);
}

TEST_F(PlanDosePlanes, BeamsEyeViewBadInput) {
  FillLinear();
  plan().NormH = 1;
  TBeam* b = AddBeam(rig().Square(100));
  const struct {
    const char* name;
    std::function<std::unique_ptr<T2D_DoseField>()> call;
    const char* message;
  } cases[] = {
      {"no picture", [&] { return plan()._2D_DoseField(b, -1, T3DPointR{0, -60, 0}); }, "Beam has no beam's-eye-view picture"},
      {"no picture, by distance", [&] { return plan()._2D_DoseField(b, -1, 1000.0); }, "Beam has no beam's-eye-view picture"},
      {"no beam", [&] { return plan()._2D_DoseField(nullptr, -1, T3DPointR{0, -60, 0}); }, "Beam is missing"},
      {"no beam, by distance", [&] { return plan()._2D_DoseField(nullptr, 0, 1000.0); }, "Beam is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    error_output::Capture lines;
    EXPECT_EQ(c.call(), nullptr);
    ASSERT_EQ(lines.count(), 1) << lines.all();
    EXPECT_EQ(lines.line(0), std::string(kPlaneLine) + c.message);
  }
}

// The node planes a slice needs: the pair around it, the last pair for the last plane, the
// nearest border plane for a slice outside; nothing calculated without beams.
TEST_F(PlanDosePlanes, PreparingASliceCalculatesItsNodePlanes) {
  const struct {
    const char* name;
    TypRoviny kind;
    double s;
    std::function<bool(int i, int j, int k)> expected;
  } cases[] = {
      {"transverse on the last plane", transverzalni, 50, [](int, int, int k) { return k >= 9; }},
      {"transverse between planes", transverzalni, -33, [](int, int, int k) { return k == 1 || k == 2; }},
      {"transverse above the grid", transverzalni, 200, [](int, int, int k) { return k == 10; }},
      {"transverse below the grid", transverzalni, -200, [](int, int, int k) { return k == 0; }},
      {"sagittal", sagitalni, -45, [](int i, int, int) { return i <= 1; }},
      {"frontal on the last row", frontalni, -10, [](int, int j, int) { return j >= 9; }},
      {"oblique: nothing", sikma, 0, [](int, int, int) { return false; }},
  };
  plan().DavkoveBody->AddICRUPoint({0, -60, 0}, "ICRU");
  AddBeam(rig().Square(100));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGrid();
    error_output::Capture lines;
    ASSERT_TRUE(plan()._2DVypocet(*Slice(c.kind, c.s), nullptr)) << lines.all();
    for (int k = 0; k < 11; ++k)
      for (int j = 0; j < 11; ++j)
        for (int i = 0; i < 11; ++i) ASSERT_EQ(Node(i, j, k).Status, c.expected(i, j, k) ? C_Calculated : C_Wait) << i << "," << j << "," << k;
  }
}

TEST_F(PlanDosePlanes, PreparingASliceWithoutBeamsCalculatesNothing) {
  error_output::Capture lines;
  ASSERT_TRUE(plan()._2DVypocet(*Slice(transverzalni, 0), nullptr));
  EXPECT_EQ(lines.count(), 0);
  for (int k = 0; k < 11; ++k) EXPECT_EQ(Node(5, 5, k).Status, k == 5 || k == 6 ? C_Calculate : C_Wait) << k;
  // Without a grid it makes one over the study's box with the common settings' voxel size.
  plan().VoxelField.reset();
  CommonData->setVoxelSize_p(20);
  ASSERT_TRUE(plan()._2DVypocet(*Slice(transverzalni, 0), nullptr));
  ASSERT_TRUE(plan().VoxelField);
  EXPECT_EQ(plan().VoxelField->VoxelSize, 20);
}

// The line of a failed preparation is written only when no bar is given or its Tag is 0.
TEST_F(PlanDosePlanes, PreparationLineFollowsTheTag) {
  plan().VoxelField.reset();
  plan().Owner = nullptr;  // the grid cannot be made
  for (const int tag : {0, 1}) {
    SCOPED_TRACE(tag);
    TProgressBar bar;
    bar.setTag(tag);
    for (TProgressBar* given : {&bar, static_cast<TProgressBar*>(nullptr)}) {
      error_output::Capture lines;
      EXPECT_FALSE(plan()._2DVypocet(*Slice(transverzalni, 0), given));
      const bool written = !given || tag == 0;
      ASSERT_GE(lines.count(), 1);
      EXPECT_EQ(lines.line(lines.count() - 1) == "Class: TOzarovaciPlan, method: _2DVypocet; Error: Inicialization of voxel field fault!", written)
          << lines.all();
      EXPECT_EQ(lines.all().find("_2DVypocet") != std::string::npos, written);
    }
  }
  plan().Owner = &study();
}

}  // namespace
