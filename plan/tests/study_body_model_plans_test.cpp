// What building and discarding the body model does to the plans of the study.
// CTest label: study-plans
#include "beam/tests/study_plan_linac.h"
#include "core/common_settings.h"
#include "core/dose_grids.h"
#include "core/error_output.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "ct/tests/bodymodel_build_support.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace bodymodel_build_test;

// Each test runs against a fresh global TCommonData and gets the saved one back in TearDown, so
// settings changed by one test never reach another.
class StudyBodyModelPlans : public testing::Test {
 protected:
  void SetUp() override {
    // The old settings are moved out before the new ones go in; TearDown moves them back, so SetUp
    // and TearDown must stay paired.
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
  }
  void TearDown() override { CommonData = std::move(saved_); }

  // A study that has its model, and two approved plans with a known normalisation.
  std::unique_ptr<TCTStudy> StudyWithPlans(uint16_t ct = 1000) {
    auto s = RectStudy({{0, true, 1.0, ct}, {5, true, 1.0, ct}, {10, true, 1.0, ct}});
    // The model is built before the plans are added, so this first build cannot change their
    // states.
    EXPECT_TRUE(s->VytvorModelTela(nullptr, false));
    for (const char* name : {"A", "B"}) {
      auto linac = study_plan_test::MakeLinac();
      auto plan = std::make_unique<TOzarovaciPlan>(s.get(), linac.get(), name, QString("1.2.3.") + name, _klasik, nullptr);
      // Both plans and the study start approved, and the plans start with NormH 2.5, so each test
      // can see whether a build or a discard moves them to working and resets NormH to -1.
      plan->Stav = approved;
      plan->setNormH_p(2.5);
      s->AddPlanObject(std::move(plan));
    }
    s->setStav_p(approved);
    return s;
  }

  // Reads item i of the study's plan list as a plan.
  static TOzarovaciPlan* Plan(TCTStudy& s, int i) { return s.Plany_p().ItemAs<TOzarovaciPlan>(i); }

 private:
  std::unique_ptr<TCommonData> saved_;
};

TEST_F(StudyBodyModelPlans, RefusedBuildKeepsModelAndPlans) {
  auto s = StudyWithPlans();
  const TModelTela* old = s->ModelTela_p();
  // A table of a single point makes the build refuse at once with one error line, so the old model
  // pointer, both plans' approval and NormH 2.5, and the study's state all stay as they were.
  s->setCTN_RED_p({{0, 1.0}});
  error_output::Capture errors;
  EXPECT_FALSE(s->VytvorModelTela(nullptr, false));
  EXPECT_EQ(errors.count(), 1);
  EXPECT_EQ(s->ModelTela_p(), old);
  ASSERT_EQ(s->PocetPlanu(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Plan(*s, i)->Stav_p(), approved);
    EXPECT_EQ(Plan(*s, i)->NormH_p(), 2.5);
  }
  EXPECT_EQ(s->Stav_p(), approved);
}

TEST_F(StudyBodyModelPlans, WorkerFailureKeepsPlansWorkingWithoutDose) {
  auto s = StudyWithPlans(1500);
  // Here the build gets as far as the model calculation and fails there: the old model is dropped
  // as well, and plans and study fall back to working with NormH -1.
  s->setCTN_RED_p({{0, 0.0}, {1100, 1.1}, {3000, std::nan("")}});
  error_output::Capture errors;
  EXPECT_FALSE(s->VytvorModelTela(nullptr, false));
  // Only the last captured line is checked, since the failure may write others before it.
  EXPECT_EQ(errors.line(errors.count() - 1), "Class: TCTStudy, Function: VytvorModelTela; Error: 3D model calculation error!");
  EXPECT_EQ(s->ModelTela_p(), nullptr);
  ASSERT_EQ(s->PocetPlanu(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Plan(*s, i)->Stav_p(), working);
    EXPECT_EQ(Plan(*s, i)->NormH_p(), -1.0);
  }
  EXPECT_EQ(s->Stav_p(), working);
}

TEST_F(StudyBodyModelPlans, NewModelPutsPlansIntoWorking) {
  auto s = StudyWithPlans();
  ASSERT_TRUE(s->VytvorModelTela(nullptr, false));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Plan(*s, i)->Stav_p(), working);
  EXPECT_EQ(s->Stav_p(), approved);  // the study's own state is not the builder's
}

TEST_F(StudyBodyModelPlans, NewModelRebuildsAVoxelGridAtItsSize) {
  auto s = StudyWithPlans();
  TOzarovaciPlan* a = Plan(*s, 0);
  // Only plan A gets a grid, over the study box at 2.5 mm; after the rebuild A has a grid at that
  // voxel size again with its dose reset, while B, without a grid, keeps NormH 2.5.
  ASSERT_TRUE(a->InicializaceVoxelField(2.5, s->p_3DRect()));
  a->setNormH_p(2.5);
  ASSERT_TRUE(s->VytvorModelTela(nullptr, false));
  ASSERT_NE(a->VoxelField_p(), nullptr);
  EXPECT_EQ(a->VoxelField_p()->VoxelSize, 2.5);
  EXPECT_EQ(a->NormH_p(), -1.0);  // its dose was reset
  EXPECT_EQ(Plan(*s, 1)->VoxelField_p(), nullptr);
  EXPECT_EQ(Plan(*s, 1)->NormH_p(), 2.5);  // no grid: only its state changes
}

TEST_F(StudyBodyModelPlans, DiscardResetsDoses) {
  auto s = StudyWithPlans();
  // Discarding the model moves the study and every plan to working and resets every plan's NormH
  // to -1.
  s->ZrusModeltela();
  EXPECT_EQ(s->ModelTela_p(), nullptr);
  EXPECT_EQ(s->Stav_p(), working);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Plan(*s, i)->Stav_p(), working);
    EXPECT_EQ(Plan(*s, i)->NormH_p(), -1.0);
  }
}

}  // namespace
