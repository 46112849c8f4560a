// The couch's table top set under the phantom: placed at the couch height, moved along and
// across, its body-model voxels listed and switched in and out; the bolus contour of a slice.
// CTest label: services
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/image_matrix.h"
#include "ct/body_model.h"
#include "ct/slice.h"
#include "machines/couch.h"
#include "plan/tests/plan_services_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A section of the table top: the rectangle x -hw..hw, y -depth..0 (its top at 0), with a
// density image holding `value` everywhere.
std::unique_ptr<TTableTop> Section(double z, double hw, double depth, uint16_t value) {
  auto t = std::make_unique<TTableTop>();
  t->zSour = z;
  t->Obrys = {{-hw, -depth}, {-hw, 0}, {hw, 0}, {hw, -depth}, {-hw, -depth}};
  t->Matrix = std::make_unique<TCTMaticeObjekt>(TRectR{-hw - 10, 10, hw + 10, -depth - 10}, TPointR{1, 1});
  for (auto& row : t->Matrix->Matice) std::fill(row.begin(), row.end(), value);
  return t;
}

class PlanServicesTableTop : public plan_services::PlanFixture {
 protected:
  void SetUp() override {
    PlanFixture::SetUp();
    // Two sections 100 mm apart: a wide thin one at the head end, a narrow deep one beyond.
    auto couch = std::make_unique<TLUOzarStul>();
    couch->TableTops = std::make_unique<TVemraList>();
    couch->TableTops->Add(Section(0, 250, 30, 500));
    couch->TableTops->Add(Section(100, 50, 50, 1500));
    Machine().OzarStul = std::move(couch);
    study_->setCTN_RED_p({{0, 0}, {2000, 2.0}});
    // A coarse model: x -100..100 (21), y -150..150 (31), z -25..25 (11) voxel centres.
    study_->setModelTela(std::make_unique<TModelTela>(T3DPointR{-100, -150, -25}, T3DPointR{10, 10, 5}, T3Dim{21, 31, 11}));
    QuietDesktop().Reset();
  }

  TTableTopBolus& Top() { return *plan_->TableTopBolus_p(); }
  const TKonturaBolusu& Contour(int32_t s) { return *Top().Kontura->ItemAs<TKonturaBolusu>(s); }
};

TEST_F(PlanServicesTableTop, PlacedAtTheCouchHeightOverEverySlice) {
  ASSERT_TRUE(plan_->PridejStulDoOzrPlanu());
  ASSERT_NE(plan_->TableTopBolus_p(), nullptr);
  EXPECT_TRUE(Top().Zapnuto);
  EXPECT_EQ(Top().OzarName, QStringLiteral("Ostrel HD"));
  // x from the sections, y lowered to the couch at -80, z from the study's first slice on.
  EXPECT_EQ(Top().Kvadr.LB, (T3DPointR{-250, -130, -25}));
  EXPECT_EQ(Top().Kvadr.RT, (T3DPointR{250, -80, 75}));
  ASSERT_EQ(Top().Kontura->Count(), 11);
  // The slice at the table top's start takes the first section, every later one the second.
  EXPECT_EQ(Top().IndexyTT, (std::vector<int32_t>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(Contour(0).Sour, -25);
  EXPECT_EQ(Contour(0).TypRezu, transverzalni);
  EXPECT_EQ(Contour(0).Bod[1], (TPointR{-250, -80}));
  EXPECT_EQ(Contour(10).Sour, 25);
  EXPECT_EQ(Contour(10).Bod[0], (TPointR{-50, -130}));
}

TEST_F(PlanServicesTableTop, PlacingWithoutCouchOrWithoutHeight) {
  Machine().OzarStul.reset();
  EXPECT_TRUE(plan_->PridejStulDoOzrPlanu());
  EXPECT_EQ(plan_->TableTopBolus_p(), nullptr);

  // A couch without sections or a study without couch height fails quietly, leaving none.
  Machine().OzarStul = std::make_unique<TLUOzarStul>();
  error_output::Capture log;
  EXPECT_FALSE(plan_->PridejStulDoOzrPlanu());
  EXPECT_EQ(plan_->TableTopBolus_p(), nullptr);
  Machine().OzarStul->TableTops = std::make_unique<TVemraList>();
  Machine().OzarStul->TableTops->Add(Section(0, 250, 30, 500));
  study_->ZrusStul();
  EXPECT_FALSE(plan_->PridejStulDoOzrPlanu());
  EXPECT_EQ(plan_->TableTopBolus_p(), nullptr);
  EXPECT_EQ(log.count(), 0) << log.all();
}

TEST_F(PlanServicesTableTop, MovesAlongAndAcrossWithinReach) {
  struct Case {
    TPointR diff;
    int beeps;
    double lbx, lbz;   // the box's lower corner after the move
    double pointX;     // first point of the first contour
    int32_t firstSection;
  };
  const Case cases[] = {
      {{0, -10}, 0, -250, -35, -50, 1},    // along: the first slice is now 10 mm into the top
      {{0, 10}, 1, -250, -25, -250, 0},    // would leave the first slice uncovered
      {{0, -60}, 1, -250, -25, -250, 0},   // would leave the last slice uncovered
      {{100, 0}, 0, -150, -25, -150, 0},   // across
      {{430, 0}, 1, -250, -25, -250, 0},   // beyond 200 mm past the study's side
      {{-430, 0}, 1, -250, -25, -250, 0},
      {{20, -10}, 0, -230, -35, -30, 1},   // both at once: the outlines move once, with the box
      {{430, -10}, 1, -250, -35, -50, 1},  // along done, across refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.diff.X << ", " << c.diff.Y);
    ASSERT_TRUE(plan_->PridejStulDoOzrPlanu());
    Top().Indexy.push_back({1, 1, 1, 20500, 0});
    QuietDesktop().Reset();
    error_output::Capture log;
    plan_->PosunStulPodPacientem(c.diff);
    EXPECT_EQ(log.count(), 0) << log.all();
    EXPECT_EQ(QuietDesktop().beeps(), c.beeps);
    EXPECT_EQ(Top().Kvadr.LB.x, c.lbx);
    EXPECT_EQ(Top().Kvadr.RT.x - Top().Kvadr.LB.x, 500);
    EXPECT_EQ(Top().Kvadr.LB.z, c.lbz);
    EXPECT_EQ(Top().Kvadr.RT.z - Top().Kvadr.LB.z, 100);
    EXPECT_EQ(Top().Kvadr.RT.y, -80);
    EXPECT_EQ(Contour(0).Bod[0].X, c.pointX);
    EXPECT_EQ(Contour(0).Bod[1].Y, -80);  // the top stays on the couch
    EXPECT_EQ(Top().IndexyTT[0], c.firstSection);
    const bool moved = c.lbx != -250 || c.lbz != -25;
    EXPECT_EQ(Top().Indexy.empty(), moved);
  }
}

TEST_F(PlanServicesTableTop, NoMoveWithoutCouchOrContours) {
  ASSERT_TRUE(plan_->PridejStulDoOzrPlanu());
  auto couch = std::move(Machine().OzarStul);
  plan_->PosunStulPodPacientem({100, -10});
  EXPECT_EQ(Top().Kvadr.LB.x, -250);
  Machine().OzarStul = std::move(couch);
  Top().Kontura->ClearItems();
  plan_->PosunStulPodPacientem({100, -10});
  EXPECT_EQ(Top().Kvadr.LB.x, -250);
  EXPECT_EQ(QuietDesktop().beeps(), 0);
}

// Every voxel centre in the box is listed; those inside the chosen section's outline carry
// 20000 + the density of its image (a vertical or upper edge counts inside, a lower one not).
TEST_F(PlanServicesTableTop, ListsTheVoxelsOfTheBoxWithTheSectionDensities) {
  ASSERT_TRUE(plan_->PridejStulDoOzrPlanu());
  error_output::Capture log;
  plan_->Vytvor3DBodyStolu(plan_->TableTopBolus_p());
  EXPECT_EQ(log.count(), 0) << log.all();
  const TArrayIndexuStolu& list = Top().Indexy;
  // 21 x columns, y -130..-80 (6 rows), all 11 planes.
  ASSERT_EQ(list.size(), 21u * 6u * 11u);
  EXPECT_EQ(list.front().i, 0);
  EXPECT_EQ(list.front().j, 2);  // y -130
  EXPECT_EQ(list.front().k, 0);
  EXPECT_EQ(list[1].i, 1);       // x runs innermost
  EXPECT_EQ(list.back().k, 10);
  int wide = 0, narrow = 0, empty = 0;
  for (const TTableIndexy& e : list) {
    if (e.hust == 20500) {
      ++wide;
      EXPECT_LT(e.k, 10);
    } else if (e.hust == 21500) {
      ++narrow;
      EXPECT_EQ(e.k, 10);  // zrel 50 lies midway between the sections: the later one
    } else {
      EXPECT_EQ(e.hust, 0);
      ++empty;
    }
  }
  EXPECT_EQ(wide, 10 * 21 * 3);   // y -100, -90, -80 (y -110 lies on the lower edge)
  // x -50..50, y -120..-80, and the two lower corners, which lie on the vertical edges too.
  EXPECT_EQ(narrow, 11 * 5 + 2);
  EXPECT_EQ(empty, int(list.size()) - wide - narrow);

  // Switched in: exactly the listed values; out: zeros.
  TMaticeRelElHust& m = study_->ModelTela_p()->MaticeRelElHust_p();
  m[5][15][10] = 1234;  // tissue outside the table top's box
  const uint16_t body = m[5][15][10];
  plan_->ZapniStul(true);
  for (const TTableIndexy& e : list) ASSERT_EQ(m[size_t(e.k)][size_t(e.j)][size_t(e.i)], e.hust);
  EXPECT_EQ(m[5][15][10], body);
  plan_->ZapniStul(false);
  for (const TTableIndexy& e : list) ASSERT_EQ(m[size_t(e.k)][size_t(e.j)][size_t(e.i)], 0);
  EXPECT_EQ(log.count(), 0) << log.all();
}

TEST_F(PlanServicesTableTop, SingleContourOrNoModelListsNothing) {
  ASSERT_TRUE(plan_->PridejStulDoOzrPlanu());
  Top().Indexy.push_back({1, 1, 1, 20500, 0});
  while (Top().Kontura->Count() > 1) Top().Kontura->DeleteItem(Top().Kontura->Count() - 1);
  plan_->Vytvor3DBodyStolu(plan_->TableTopBolus_p());
  EXPECT_TRUE(Top().Indexy.empty());
  ASSERT_TRUE(plan_->PridejStulDoOzrPlanu());
  study_->setModelTela(nullptr);
  plan_->Vytvor3DBodyStolu(plan_->TableTopBolus_p());
  EXPECT_TRUE(Top().Indexy.empty());
}

TEST_F(PlanServicesTableTop, SwitchingAListThatNoLongerFitsWritesNothing) {
  ASSERT_TRUE(plan_->PridejStulDoOzrPlanu());
  Top().Indexy = {{0, 0, 0, 20500, 0}, {21, 0, 0, 20500, 0}};  // x 21 is one past the model
  const TMaticeRelElHust before = study_->ModelTela_p()->MaticeRelElHust_p();
  error_output::Capture log;
  plan_->ZapniStul(true);
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0).rfind("Class: TOzarovaciPlan, method: ZapniStul; Error: ", 0), 0u) << log.line(0);
  EXPECT_EQ(study_->ModelTela_p()->MaticeRelElHust_p(), before);
}

TEST_F(PlanServicesTableTop, BolusContourOfASlice) {
  EXPECT_TRUE(plan_->KonturaBolusu(*study_->Rez(0)).empty());
  auto bolus = std::make_unique<TBolus>();
  plan_->setBolus_p(std::move(bolus));
  EXPECT_TRUE(plan_->KonturaBolusu(*study_->Rez(0)).empty());
  plan_->Bolus->Kontura = std::make_unique<TVemraList>();
  const auto add = [&](double sour, TypRoviny plane, ArrayOfRPoints pts) {
    auto k = std::make_unique<TKonturaBolusu>();
    k->Sour = sour;
    k->TypRezu = plane;
    k->Bod = std::move(pts);
    plan_->Bolus->Kontura->Add(std::move(k));
  };
  add(-25, sagitalni, {{9, 9}});
  add(-25.0001, transverzalni, {{8, 8}});
  add(-25, transverzalni, {{1, 2}, {3, 4}});
  add(-25, transverzalni, {{5, 6}});
  EXPECT_EQ(plan_->KonturaBolusu(*study_->Rez(0)), (ArrayOfRPoints{{1, 2}, {3, 4}}));
  EXPECT_TRUE(plan_->KonturaBolusu(*study_->Rez(1)).empty());
}

}  // namespace
