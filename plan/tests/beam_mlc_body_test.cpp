// The central-axis geometry of beams in a plan on the shared acceptance-test phantom: a water box
// 50 mm wide (x), 160 mm high (y) and 50 mm long (z) centred on the origin, with its body model.
// CTest label: beam-shaping
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "ct/study.h"
#include "ct/body_model.h"
#include "ct/tests/phantom_study.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr double kDeg = std::numbers::pi / 180;

void ExpectNear(const T3DPointR& p, const T3DPointR& q, double e) {
  EXPECT_NEAR(p.x, q.x, e);
  EXPECT_NEAR(p.y, q.y, e);
  EXPECT_NEAR(p.z, q.z, e);
}

class BeamMlcBody : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    study_ = phantom_study::Build();
    ASSERT_NE(study_->ModelTela_p(), nullptr);
    auto machine = default_linacs::OstrelHD();
    plan_ = std::make_unique<TOzarovaciPlan>(study_.get(), machine.get(), QStringLiteral("P"),
                                             QStringLiteral("1.2.3"), _klasik, nullptr);
  }
  void TearDown() override {
    plan_.reset();
    study_.reset();
    CommonData = std::move(saved_);
  }

  std::unique_ptr<TBeam> Beam(TTechnikaOzareni technique, double gantry) {
    auto b = std::make_unique<TBeam>(plan_.get());
    b->setOzarKod_p(QStringLiteral("X06"));
    b->TechnikaOzareni = technique;
    b->setPocG_p(gantry * kDeg);
    return b;
  }

  std::unique_ptr<TCTStudy> study_;
  std::unique_ptr<TOzarovaciPlan> plan_;

 private:
  std::unique_ptr<TCommonData> saved_;
};

// An isocentric beam from above with the isocentre in the middle of the box: the entry search
// walks in 1 mm steps, so the points lie within 1 mm of the box's faces.
TEST_F(BeamMlcBody, IsocentricBeamFromAbove) {
  auto b = Beam(SAD, 0);
  error_output::Capture log;
  b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
  EXPECT_EQ(log.count(), 0) << log.all();
  ExpectNear(b->Focus[0], T3DPointR{0, 1000, 0}, 1e-9);
  ExpectNear(b->BodVstupuCP[0], T3DPointR{0, 80, 0}, 1.0);
  ExpectNear(b->BodVystupuCP[0], T3DPointR{0, -80, 0}, 1.0);
  const double depth = b->BodVstupuCP[0].DistanceFrom(T3DPointR{0, 0, 0});
  EXPECT_DOUBLE_EQ(b->OK, 1000 - depth);
  EXPECT_NEAR(b->OK, 920, 1.0);
  EXPECT_NEAR(b->OS, 1080, 1.0);
  EXPECT_DOUBLE_EQ(b->OS, b->OK + b->BodVstupuCP[0].DistanceFrom(b->BodVystupuCP[0]));
  ExpectNear(b->BodCP, T3DPointR{0, 0, 0}, 0);
  EXPECT_EQ(b->BodVstupuCPU[0], b->BodVstupuCP[0]);
  EXPECT_EQ(b->Rez.Rovina, transverzalni);
  EXPECT_EQ(b->Rez.Souradnice, 0);
  ExpectNear(b->VypocetIsocentraZBoduCPS(0, 0), T3DPointR{0, 0, 0}, 0);

  // Variant 0 leaves the user's entry points alone.
  b->SetBodVstupuCPU(1, T3DPointR{1, 2, 3});
  b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 10}, 0);
  EXPECT_EQ(b->GetBodVstupuCPU(1), (T3DPointR{1, 2, 3}));
  EXPECT_EQ(b->Rez.Souradnice, 10);
}

TEST_F(BeamMlcBody, LateralBeamEntersTheSideOfTheBox) {
  auto b = Beam(SAD, 90);
  b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
  ExpectNear(b->Focus[0], T3DPointR{1000, 0, 0}, 1e-9);
  ExpectNear(b->BodVstupuCP[0], T3DPointR{25, 0, 0}, 1.0);
  ExpectNear(b->BodVystupuCP[0], T3DPointR{-25, 0, 0}, 1.0);
  EXPECT_NEAR(b->OK, 975, 1.0);
}

TEST_F(BeamMlcBody, CentralPointOnTheSkinMovesToTheMiddle) {
  auto b = Beam(SAD, 0);
  b->NaplneniBoduCPPoleObecne(T3DPointR{0, 79.5, 0}, 1);
  ASSERT_LT(b->BodVstupuCP[0].DistanceFrom(T3DPointR{0, 79.5, 0}), 1.0);
  ExpectNear(b->BodCPS, T3DPointR{0, 0, 0}, 1.0);
  // The isocentre stays where it was asked.
  ExpectNear(b->BodCP, T3DPointR{0, 79.5, 0}, 0);
}

TEST_F(BeamMlcBody, SsdBeamHasItsIsocentreOnTheSkinAtTheUnitsDistance) {
  auto b = Beam(SSD, 0);
  b->OK = 1000;
  b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
  EXPECT_EQ(b->BodCP, b->BodVstupuCP[0]);
  EXPECT_EQ(b->VypocetIsocentraZBoduCPS(0, 0), b->BodCP);
  ExpectNear(b->Focus[0], T3DPointR{0, b->BodVstupuCP[0].y + 1000, 0}, 1e-9);
  b->OK = 900;
  const T3DPointR iso = b->VypocetIsocentraZBoduCPS(0, 0);
  ExpectNear(iso, T3DPointR{0, b->BodVstupuCP[0].y - 100, 0}, 1e-9);
}

TEST_F(BeamMlcBody, SegmentGeometryAndSegmentsPastTheSequence) {
  auto b = Beam(SAD, 0);
  b->IMRTSequence = std::make_unique<TIMRTSequence>(false);
  b->IMRTSequence->AddSegment(b->Kolimace, PTMLK{}, float(90 * kDeg), 1, 0, 0, 0, 0);
  b->IMRTSequence->AddSegment(b->Kolimace, PTMLK{}, float(90 * kDeg), 1, 0, 0, 0, 0);
  T3DPointR f, in, out;
  error_output::Capture log;
  b->NaplneniBoduCPPoleProSegment(T3DPointR{0, 0, 0}, 1, f, in, out);
  EXPECT_EQ(log.count(), 0);
  ExpectNear(in, T3DPointR{25, 0, 0}, 1.0);
  ExpectNear(f, T3DPointR{1000, 0, 0}, 1e-3);
  T3DPointR f2{7, 7, 7}, in2{8, 8, 8}, out2{9, 9, 9};
  b->NaplneniBoduCPPoleProSegment(T3DPointR{0, 0, 0}, 2, f2, in2, out2);
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0).rfind("Class: TBeam, procedure: NaplneniBoduCPPoleProSegment; Error: Segment 2", 0), 0u);
  EXPECT_EQ(f2, (T3DPointR{7, 7, 7}));
  EXPECT_EQ(in2, (T3DPointR{8, 8, 8}));
}

TEST_F(BeamMlcBody, EntryThroughAPointInTheBody) {
  auto b = Beam(SAD, 0);
  b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
  // The ray from the source-side point (0, 1000, 0) through the point enters the top face.
  const double t = 920.0 / 1020.0;
  ExpectNear(b->BodVstupuZLibBoduVTele(T3DPointR{10, -20, 5}), T3DPointR{10 * t, 80, 5 * t}, 1.0);
  EXPECT_EQ(b->BodVstupuZLibBoduVTele(T3DPointR{200, 0, 0}), NoPoint3DR);
}

// A unit without source-skin distance leaves no positive OK: the routine stops with its line,
// the points found so far kept, OS and the focus as they were.
TEST_F(BeamMlcBody, NoPositiveSourceSkinDistanceStopsWithALine) {
  auto b = Beam(SAD, 0);
  b->OzrJed->OKr = 0;
  b->OS = 1234;
  b->Focus[0] = T3DPointR{5, 6, 7};
  error_output::Capture log;
  b->NaplneniBoduCPPoleObecne(T3DPointR{0, 10, 0}, 1);
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0), "Class: TBeam, procedure: NaplneniBoduCPPoleObecne; Error: Calculation OK<0 !");
  EXPECT_EQ(b->BodCP, (T3DPointR{0, 10, 0}));
  EXPECT_LE(b->OK, 0);
  EXPECT_EQ(b->OS, 1234);
  EXPECT_EQ(b->Focus[0], (T3DPointR{5, 6, 7}));
}

}  // namespace
