// The contents of a beam's-eye-view picture on the acceptance-test phantom (a water box 50 mm
// wide, 160 mm high, 50 mm long), checked against projections computed here by hand.
// CTest label: eye-view
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "core/dose_points.h"
#include "core/error_output.h"
#include "core/image_matrix.h"
#include "core/parallel_for.h"
#include "ct/beam_images.h"
#include "ct/bev_picture.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "machines/blocks.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <set>

namespace {

constexpr double kDeg = std::numbers::pi / 180;

class BevPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    study_ = phantom_study::Build();
    auto machine = default_linacs::OstrelHD();
    plan_ = std::make_unique<TOzarovaciPlan>(study_.get(), machine.get(), QStringLiteral("P"),
                                             QStringLiteral("1.2.3"), _klasik, nullptr);
  }
  void TearDown() override {
    SetWorkerCount(0);
    plan_.reset();
    study_.reset();
    CommonData = std::move(saved_);
  }

  // A beam of the plan at gantry angle `gantry` (degrees) with its axis through the origin and a
  // picture; with `mlc` a leaf set shaping the jaws.
  TBeam& PlanBeam(double gantry, bool mlc, const TRozmeryPole& jaws = {50, 50, 50, 50}) {
    auto b = std::make_unique<TBeam>(plan_.get());
    b->setOzarKod_p(QStringLiteral("X06"));
    b->setPocG_p(gantry * kDeg);
    b->Kolimace.Rozmer = jaws;
    if (mlc) {
      TMLC& m = *b->OzrJed_p()->Ozr()->MLC;
      b->MLeaf = std::make_unique<TMLeaf>(m);
      b->MLeaf->TMLK.banks[0].assign(size_t(m.NumberOfLeafs), 0.0);
      b->MLeaf->TMLK.banks[1].assign(size_t(m.NumberOfLeafs), 0.0);
      b->MLeaf->MLCzPole(jaws);
    }
    b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
    b->setBevRez_p(std::make_unique<TBevRez>(b.get()));
    TBeam& ref = *b;
    plan_->KolekcePoli->Add(std::move(b));
    return ref;
  }

  // Distance from the source to the exit plane, measured on the beam as computed.
  static double ExitDistance(const TBeam& b) { return b.GetFocus(1).DistanceFrom(b.GetBodVystupuCP(1)); }

  std::unique_ptr<TCTStudy> study_;
  std::unique_ptr<TOzarovaciPlan> plan_;

 private:
  std::unique_ptr<TCommonData> saved_;
};

// The box seen from above: its top face (920 mm from the source) is the widest shadow, enlarged
// to the exit plane by (exit distance) / 920 in both directions.
TEST_F(BevPicture, BoxFromAboveProjectsItsTopFace) {
  TBeam& b = PlanBeam(0, false);
  error_output::Capture log;
  b.BevRez_p()->UpDate(-1);
  ASSERT_EQ(log.count(), 0) << log.all();
  const TBevRez& v = *b.BevRez_p();
  const double D = ExitDistance(b);
  EXPECT_NEAR(D, 1080, 1.0);
  const double h = 25 * D / 920;
  EXPECT_NEAR(v.MMRect.Left, -h, 1e-6);
  EXPECT_NEAR(v.MMRect.Right, h, 1e-6);
  EXPECT_NEAR(v.MMRect.Bottom, -h, 1e-6);
  EXPECT_NEAR(v.MMRect.Top, h, 1e-6);
  EXPECT_NEAR(v.RefDist, D, 1e-9);
  // One projected curve per slice of the body, and an envelope around them.
  EXPECT_EQ(v.ObrysStruktury3D[0].size(), size_t(study_->PocetRezu()));
  EXPECT_FALSE(v.ObrysStruktury2D[0].empty());
  EXPECT_EQ(v.GetObrysStruktury2D(study_->Struktury_p()->Struktura(0)->Popis_p().toUpper()).size(),
            v.ObrysStruktury2D[0].size());
  EXPECT_TRUE(v.GetObrysStruktury2D(QStringLiteral("no such structure")).empty());
}

// The body outline for a dose plane is carried back from the exit plane to the unit's reference
// distance: the top face's shadow becomes 25 x 1000 / 920 wide on either side of the axis.
TEST_F(BevPicture, BodyOutlineForTheDosePlaneAtTheReferenceDistance) {
  TBeam& b = PlanBeam(0, false);
  b.BevRez_p()->UpDate(-1);
  const D2ArrayOfRPoints body = b.BevRez_p()->GetObrysTelaProDD();
  ASSERT_FALSE(body.empty());
  double lo = 1e9, hi = -1e9, bottom = 1e9, top = -1e9;
  for (const ArrayOfRPoints& c : body)
    for (const TPointR& p : c) {
      lo = std::min(lo, p.X);
      hi = std::max(hi, p.X);
      bottom = std::min(bottom, p.Y);
      top = std::max(top, p.Y);
    }
  const double h = 25 * 1000.0 / 920;
  EXPECT_NEAR(lo, -h, 0.5);
  EXPECT_NEAR(hi, h, 0.5);
  // Across, the envelope ends at its last sampling line inside the outline (at most 5 mm apart).
  EXPECT_GE(bottom, -h - 1e-9);
  EXPECT_LE(top, h + 1e-9);
  EXPECT_GT(bottom, -h - 5);
  EXPECT_LT(top, h + 5);
  EXPECT_GT(top - bottom, 2 * h - 5);
}

// From the side the near face is x = 25 (975 mm from the source): 160 mm of height and 50 mm of
// length, enlarged by (exit distance) / 975.
TEST_F(BevPicture, BoxFromTheSideProjectsItsOtherFaces) {
  TBeam& b = PlanBeam(90, false);
  b.BevRez_p()->UpDate(-1);
  const TBevRez& v = *b.BevRez_p();
  const double k = ExitDistance(b) / 975;
  EXPECT_NEAR(ExitDistance(b), 1025, 1.0);
  EXPECT_NEAR(std::abs(v.MMRect.Left), 80 * k, 1e-6);
  EXPECT_NEAR(std::abs(v.MMRect.Right), 80 * k, 1e-6);
  EXPECT_NEAR(v.MMRect.Bottom, -25 * k, 1e-6);
  EXPECT_NEAR(v.MMRect.Top, 25 * k, 1e-6);
}

TEST_F(BevPicture, DosePointsAndIcruPointAreProjected) {
  TBeam& b = PlanBeam(0, false);
  b.BevRez_p()->UpDate(-1);
  EXPECT_TRUE(b.BevRez_p()->BEV_DP.empty());
  if (!plan_->DavkoveBody) plan_->DavkoveBody = std::make_unique<TKolekceDavkovychBodu>();
  plan_->DavkoveBody->AddDosePoint(T3DPointR{10, 0, 5}, QStringLiteral("A"));
  plan_->DavkoveBody->AddDosePoint(T3DPointR{-4, 40, -8}, QStringLiteral("B"));
  plan_->DavkoveBody->AddICRUPoint(T3DPointR{0, -40, 0}, QStringLiteral("ICRU"));
  b.BevRez_p()->UpDate(-1);
  const double D = ExitDistance(b);
  const TBevRez& v = *b.BevRez_p();
  ASSERT_EQ(v.BEV_DP.size(), 2u);
  // A point at height y is 1000 - y from the source.
  EXPECT_NEAR(std::abs(v.BEV_DP[0].X), 10 * D / 1000, 1e-9);
  EXPECT_NEAR(std::abs(v.BEV_DP[0].Y), 5 * D / 1000, 1e-9);
  EXPECT_NEAR(std::abs(v.BEV_DP[1].X), 4 * D / 960, 1e-9);
  EXPECT_NEAR(std::abs(v.BEV_DP[1].Y), 8 * D / 960, 1e-9);
  // The two points lie on opposite sides of the axis in both directions.
  EXPECT_LT(v.BEV_DP[0].X * v.BEV_DP[1].X, 0);
  EXPECT_LT(v.BEV_DP[0].Y * v.BEV_DP[1].Y, 0);
  EXPECT_NEAR(v.BEV_ICRU.X, 0, 1e-9);
  EXPECT_NEAR(v.BEV_ICRU.Y, 0, 1e-9);
}

TEST_F(BevPicture, WithoutBodyTheExtentIsTheDefaultSquare) {
  TBeam& b = PlanBeam(0, false);
  study_->Struktury_p()->Struktura(0)->setTypStruktury_p(uint8_t(ROI));
  b.BevRez_p()->UpDate(-1);
  const TRectR r = b.BevRez_p()->MMRect;
  EXPECT_EQ(r.Left, -350);
  EXPECT_EQ(r.Top, 350);
  EXPECT_EQ(r.Right, 350);
  EXPECT_EQ(r.Bottom, -350);
}

// Segment 1 is at gantry 90; a number past the last of three segments shows segment 0. The
// beam's start angle, its axis points and the segments' own angles are as before every call.
TEST_F(BevPicture, SegmentsShowTheirGantryAndLeaveTheBeamAsItWas) {
  TBeam& b = PlanBeam(0, true);
  b.IMRTSequence = std::make_unique<TIMRTSequence>(false);
  for (double g : {0.0, 90.0, 0.0}) b.IMRTSequence->AddSegment(b.Kolimace, b.MLeaf->TMLK, float(g * kDeg), 1, 0, 0, 0, 0);
  const double G0 = b.PocG_p();
  const T3DPointR in = b.GetBodVstupuCP(1), out = b.GetBodVystupuCP(1), focus = b.GetFocus(1), cps = b.BodCPS;
  const std::vector<float> angles = b.IMRTSequence->Gantry;

  error_output::Capture log;
  b.BevRez_p()->UpDate(1);
  const TRectR side = b.BevRez_p()->MMRect;
  b.BevRez_p()->UpDate(5);
  const TRectR past = b.BevRez_p()->MMRect;
  b.BevRez_p()->UpDate(0);
  const TRectR first = b.BevRez_p()->MMRect;
  EXPECT_EQ(log.count(), 0) << log.all();

  EXPECT_NEAR(side.Top - side.Bottom, 50 * 1025.0 / 975, 2.0);  // the box's length from the side
  EXPECT_NEAR(side.Right - side.Left, 160 * 1025.0 / 975, 3.0);
  EXPECT_EQ(past.Left, first.Left);
  EXPECT_EQ(past.Top, first.Top);
  EXPECT_EQ(b.PocG_p(), G0);
  EXPECT_EQ(b.GetBodVstupuCP(1), in);
  EXPECT_EQ(b.GetBodVystupuCP(1), out);
  EXPECT_EQ(b.GetFocus(1), focus);
  EXPECT_EQ(b.BodCPS, cps);
  EXPECT_EQ(b.IMRTSequence->Gantry, angles);
}

TEST_F(BevPicture, BeamWithoutPlanWritesItsLineAndKeepsThePicture) {
  auto machine = default_linacs::OstrelHD();
  TBeam lone;
  lone.setOzrJed_p(machine->Svazek(0));
  lone.setPocG_p(30 * kDeg);
  TBevRez view(&lone);
  error_output::Capture log;
  view.UpDate(-1);
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0).rfind("Class: TBevRez, method: Update; Error: ", 0), 0u) << log.line(0);
  EXPECT_EQ(view.MMRect.Left, 2147483647.0);
  EXPECT_TRUE(view.ObrysStruktury3D.empty());
  EXPECT_EQ(lone.PocG_p(), 30 * kDeg);
}

// A structure outlined by eleven separate squares on one slice has eleven curve IDs and gets no
// outline; with ten it is projected.
TEST_F(BevPicture, MoreThanTenCurveIdsGiveNoOutline) {
  TBeam& b = PlanBeam(0, false);
  for (int count : {10, 11}) {
    SCOPED_TRACE(count);
    const QString name = QStringLiteral("Squares%1").arg(count);
    study_->Struktury_p()->Add(std::make_unique<TStructura>(name, uint8_t(ROI), TColor(255), 1.0, true));
    auto o = std::make_unique<TObrysStruktury>(name, true, false, std::make_unique<TVemraList>());
    for (int i = 0; i < count; ++i) {
      const double x = -22 + 4 * i;
      o->PridaniKrivky({{x, 0}, {x + 2, 0}, {x + 2, 2}, {x, 2}, {x, 0}}, i + 1);
    }
    study_->Rez(5)->PridejObrysStruktury(o);
    b.BevRez_p()->UpDate(-1);
    const int32_t k = study_->Struktury_p()->Count() - 1;
    EXPECT_EQ(b.BevRez_p()->ObrysStruktury3D[size_t(k)].empty(), count > 10);
  }
}

// 1 px/mm bitmaps: inside the MLC aperture black, outside blue; pixel row 0 at the smallest y.
// The jaws are asymmetric across the leaves (y from -10 to 50) so that a flipped bitmap shows.
TEST_F(BevPicture, MlcBitmapMarksTheApertureWithRowZeroAtTheSmallestY) {
  TBeam& b = PlanBeam(0, true, {30, 30, 50, 10});
  error_output::Capture log;
  b.BevRez_p()->UpDate(-1);
  ASSERT_EQ(log.count(), 0) << log.all();
  const TBevRez& v = *b.BevRez_p();
  ASSERT_NE(v.MLCBMP, nullptr);
  const QImage& img = *v.MLCBMP;
  const TRectR R = v.MMRectMlc;
  EXPECT_EQ(img.width(), int(std::lround(R.Right - R.Left)) + 1);
  EXPECT_EQ(img.height(), int(std::lround(R.Top - R.Bottom)) + 1);
  double F = 1, Fb = 1, Fp = 1, Fo = 1;
  b.ZoomFactors(F, Fb, Fp, Fo, 1000, pocatecni);
  auto at = [&](double x, double y) {
    return img.pixelColor(int(std::lround(x * F - R.Left)), int(std::lround(y * F - R.Bottom)));
  };
  const QColor black(0, 0, 0), blue(0, 0, 255);
  EXPECT_EQ(at(0, 0), black);
  EXPECT_EQ(at(0, 40), black);
  EXPECT_EQ(at(0, -30), blue);
  EXPECT_EQ(at(40, 0), blue);
  EXPECT_EQ(at(-40, 0), blue);
  EXPECT_EQ(at(0, 60), blue);
}

// Setting the background it already has recomputes nothing; another value recomputes the bitmap.
TEST_F(BevPicture, SameBackgroundRecomputesNothing) {
  TBeam& b = PlanBeam(0, true);
  b.BevRez_p()->UpDate(-1);
  QImage* img = b.BevRez_p()->MLCBMP.get();
  ASSERT_NE(img, nullptr);
  img->setPixelColor(0, 0, Qt::red);
  b.BevRez_p()->setPodklad_p(_nic);
  EXPECT_EQ(b.BevRez_p()->MLCBMP->pixelColor(0, 0), QColor(Qt::red));
  b.BevRez_p()->setPodklad_p(_Sim);  // no simulator image: the bitmap stays plain
  EXPECT_EQ(b.BevRez_p()->Podklad_p(), _Sim);
  EXPECT_EQ(b.BevRez_p()->MLCBMP->pixelColor(0, 0), QColor(0, 0, 255));
}

// Blocks: an ordinary block's shadow in block colour on black; an inverse block makes the rest
// block-coloured and leaves its own outline black.
TEST_F(BevPicture, BlockBitmapShowsShadowsAndInverseBlocks) {
  for (bool inverse : {false, true}) {
    SCOPED_TRACE(inverse);
    TBeam& b = PlanBeam(0, true);
    auto blocks = std::make_unique<TBlocks>();
    auto blok = std::make_unique<TBlok>();
    blok->Negativ = inverse;
    blok->Hranice = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}};
    blocks->AddBlok(std::move(blok));
    b.setBlocks_p(std::move(blocks));
    b.BevRez_p()->UpDate(-1);
    const TBevRez& v = *b.BevRez_p();
    ASSERT_NE(v.BlckBMP, nullptr);
    double F = 1, Fb = 1, Fp = 1, Fo = 1;
    b.ZoomFactors(F, Fb, Fp, Fo, 1000, pocatecni);
    const TRectR R = v.MMRectMlc;
    auto at = [&](double x, double y) {
      return v.BlckBMP->pixelColor(int(std::lround(x * Fb - R.Left)), int(std::lround(y * Fb - R.Bottom)));
    };
    const TColor c = CommonData->GetPenForCurve(KBlok, 1).Color;
    const QColor Cb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    const QColor black(0, 0, 0);
    EXPECT_EQ(at(0, 0), inverse ? black : Cb);
    EXPECT_EQ(at(30, 0), inverse ? Cb : black);
    EXPECT_EQ(at(0, -30), inverse ? Cb : black);
  }
}

// With the DRR as background the open pixels take its grey level and nothing else changes; one
// worker and all workers give the same bitmap.
TEST_F(BevPicture, BackgroundFillsOnlyOpenPixelsAlikeWithAnyWorkerCount) {
  TBeam& b = PlanBeam(0, true, {30, 30, 50, 10});
  auto drr = std::make_unique<TDRR>();
  auto m = std::make_unique<TCTMaticeObjekt>(TRectR{-300, 300, 300, -300}, TPointR{2, 2});
  m->CTWindow.LowLevel = 0;
  m->CTWindow.HighLevel = 1200;
  for (int i = 0; i < 300; ++i)
    for (int j = 0; j < 300; ++j) m->SetValueOfMatrix(i, j, uint16_t(1 + 3 * i + j));
  const TCTMaticeObjekt& bg = *m;
  drr->setCTMatice_p(std::move(m));
  b.setDRR_p(std::move(drr));
  b.BevRez_p()->UpDate(-1);
  const QImage plain = *b.BevRez_p()->MLCBMP;

  SetWorkerCount(1);
  b.BevRez_p()->setPodklad_p(_DRR);
  const QImage one = *b.BevRez_p()->MLCBMP;
  b.BevRez_p()->setPodklad_p(_nic);
  SetWorkerCount(0);
  b.BevRez_p()->setPodklad_p(_DRR);
  const QImage all = *b.BevRez_p()->MLCBMP;
  EXPECT_EQ(one, all);

  const TRectR R = b.BevRez_p()->MMRectMlc;
  std::set<int> greys;
  for (int r = 0; r < plain.height(); ++r)
    for (int c = 0; c < plain.width(); ++c) {
      const QColor p = plain.pixelColor(c, r), q = all.pixelColor(c, r);
      if (p == QColor(0, 0, 255)) {
        ASSERT_EQ(q, p) << c << "," << r;
        continue;
      }
      const int g = bg.GetOdstinSedi(TPointR{R.Left + c, R.Top - (plain.height() - 1 - r)});
      ASSERT_EQ(q, QColor(g, g, g)) << c << "," << r;
      greys.insert(g);
    }
  EXPECT_GT(greys.size(), 10u);  // the background varies, so a shifted row would show
}

// An electron beam with a round applicator: RMax is one point (the radius), MMRectMlc still the
// applicator's square.
TEST_F(BevPicture, RoundApplicatorGivesAOnePointOutline) {
  TBeam& b = PlanBeam(0, false);
  b.OzrJed_p()->Zareni = elektrony;
  auto apl = std::make_unique<TElAplikator>();
  apl->TvarApl = 2;
  apl->EPole = TPointR{100, 100};
  b.setAplikator_p(std::move(apl));
  b.BevRez_p()->UpDate(-1);
  const TBevRez& v = *b.BevRez_p();
  double F = 1, Fb = 1, Fp = 1, Fo = 1;
  b.ZoomFactors(F, Fb, Fp, Fo, 1000, pocatecni);
  ASSERT_EQ(v.RMax.size(), 1u);
  EXPECT_NEAR(v.RMax[0].X, 50 * F, 1e-9);
  EXPECT_NEAR(v.MMRectMlc.Right - v.MMRectMlc.Left, 100 * F, 1e-9);
  EXPECT_NEAR(v.MMRectMlc.Top - v.MMRectMlc.Bottom, 100 * F, 1e-9);
}

// A structure that branches: its trunk (curve 1) is outlined on every slice, its branch (curve 2)
// on slices 5 to 8 only. The count grows at slice 5 and shrinks after slice 8, so the branch's
// run is widened to slices 4 to 9, and those two end slices, which lack the branch, borrow it
// from their neighbour (5 and 8). The borrowed curve stands on the end slice itself, or one
// slice spacing further out when the isocentre lies within three spacings of that slice. The
// oracle is a reference structure with the branch's square on every slice: its projection on
// slice s is what a curve at that slice's z must give.
TEST_F(BevPicture, TransitionSlicesBorrowTheNeighboursCurve) {
  const ArrayOfRPoints trunk = {{-20, -20}, {-10, -20}, {-10, -10}, {-20, -10}, {-20, -20}};
  const ArrayOfRPoints branch = {{5, -10}, {15, -10}, {15, 0}, {5, 0}, {5, -10}};
  auto add = [&](const QString& name) {
    study_->Struktury_p()->Add(std::make_unique<TStructura>(name, uint8_t(ROI), TColor(255), 1.0, true));
    return study_->Struktury_p()->Count() - 1;
  };
  const int32_t kBranching = add(QStringLiteral("Branching"));
  const int32_t kReference = add(QStringLiteral("Reference"));
  for (int32_t s = 0; s < study_->PocetRezu(); ++s) {
    auto o = std::make_unique<TObrysStruktury>(QStringLiteral("Branching"), true, false, std::make_unique<TVemraList>());
    o->PridaniKrivky(trunk, 1);
    if (s >= 5 && s <= 8) o->PridaniKrivky(branch, 2);
    study_->Rez(s)->PridejObrysStruktury(o);
    auto r = std::make_unique<TObrysStruktury>(QStringLiteral("Reference"), true, false, std::make_unique<TVemraList>());
    r->PridaniKrivky(branch, 1);
    study_->Rez(s)->PridejObrysStruktury(r);
  }
  ASSERT_EQ(study_->PocetRezu(), 11);  // z = -25 + 5 s

  // Slice 4 is at z -5, slice 9 at z 20.
  struct Case {
    const char* name;
    double isocZ;
    int32_t firstFrom, lastFrom;  // the slice whose z the borrowed curves stand at
  } cases[] = {
      {"isocentre at 0: near slice 4, 20 mm from slice 9", 0, 3, 9},
      {"isocentre at 20: 25 mm from slice 4, on slice 9", 20, 4, 10},
      {"isocentre at 5: exactly three spacings from slice 9", 5, 3, 9},
  };
  TBeam& b = PlanBeam(0, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b.NaplneniBoduCPPoleObecne(T3DPointR{0, 0, c.isocZ}, 1);
    error_output::Capture log;
    b.BevRez_p()->UpDate(-1);
    ASSERT_EQ(log.count(), 0) << log.all();
    const D2ArrayOfRPoints& ref = b.BevRez_p()->ObrysStruktury3D[size_t(kReference)];
    const D2ArrayOfRPoints& got = b.BevRez_p()->ObrysStruktury3D[size_t(kBranching)];
    ASSERT_EQ(ref.size(), 11u);
    // The trunk on all 11 slices, then the branch's run of slices 4 to 9.
    ASSERT_EQ(got.size(), 11u + 6u);
    auto expectSame = [](const ArrayOfRPoints& a, const ArrayOfRPoints& e) {
      ASSERT_EQ(a.size(), e.size());
      for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].X, e[i].X, 1e-9) << i;
        EXPECT_NEAR(a[i].Y, e[i].Y, 1e-9) << i;
      }
    };
    // Neighbouring slices project differently, so a wrong z shows.
    ASSERT_GT(std::abs(ref[3][0].Y - ref[4][0].Y), 1.0);
    {
      SCOPED_TRACE("first slice of the run");
      expectSame(got[11], ref[size_t(c.firstFrom)]);
    }
    for (int32_t s = 5; s <= 8; ++s) {
      SCOPED_TRACE(s);
      expectSame(got[size_t(11 + s - 4)], ref[size_t(s)]);
    }
    {
      SCOPED_TRACE("last slice of the run");
      expectSame(got[16], ref[size_t(c.lastFrom)]);
    }
  }
}

}  // namespace
