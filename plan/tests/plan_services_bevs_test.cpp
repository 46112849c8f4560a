// The beam's-eye views of a plan's beams: created for every beam, updated, and the isocentres
// left where they were.
// CTest label: services
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "ct/bev_picture.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>

namespace {

constexpr double kDeg = std::numbers::pi / 180;

class PlanServicesBevs : public ::testing::Test {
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
    plan_.reset();
    study_.reset();
    CommonData = std::move(saved_);
  }

  TBeam* AddBeam(double gantry, const T3DPointR& isocentre) {
    auto b = std::make_unique<TBeam>(plan_.get());
    b->setOzarKod_p(QStringLiteral("X06"));
    b->setPocG_p(gantry * kDeg);
    b->setBodCPS_p(isocentre);
    TBeam* raw = b.get();
    plan_->KolekcePoli->Add(std::move(b));
    return raw;
  }

  std::unique_ptr<TCTStudy> study_;
  std::unique_ptr<TOzarovaciPlan> plan_;

 private:
  std::unique_ptr<TCommonData> saved_;
};

TEST_F(PlanServicesBevs, EveryBeamGetsAViewAndKeepsItsIsocentre) {
  // The third isocentre lies on the skin: computing the axis moves the central point to the
  // middle of the body, and the routine must put it back.
  const T3DPointR isocentres[] = {{0, 0, 0}, {3, -2, 5}, {0, 79.5, 0}};
  TBeam* beams[] = {AddBeam(0, isocentres[0]), AddBeam(90, isocentres[1]), AddBeam(0, isocentres[2])};
  beams[1]->NaplneniBoduCPPoleObecne(isocentres[1], 1);
  beams[1]->setBevRez_p(std::make_unique<TBevRez>(beams[1]));
  TBevRez* kept = beams[1]->BevRez_p();

  error_output::Capture log;
  plan_->InicializaceBEVs();
  EXPECT_EQ(log.count(), 0) << log.all();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TBevRez* view = beams[i]->BevRez_p();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Beam, beams[i]);
    EXPECT_EQ(view->CTS, study_.get());
    EXPECT_EQ(view->ObrysStruktury3D.size(), size_t(study_->Struktury_p()->Count()));
    EXPECT_EQ(beams[i]->BodCPS_p(), isocentres[i]);
  }
  EXPECT_EQ(beams[1]->BevRez_p(), kept);  // an existing view is updated, not replaced
  // The new views' axes were computed from the isocentre: entry on the top face.
  EXPECT_NEAR(beams[0]->GetBodVstupuCP(1).y, 80, 1.0);
}

TEST_F(PlanServicesBevs, PlanWithoutBeamsChangesNothing) {
  error_output::Capture log;
  plan_->InicializaceBEVs();
  plan_->KolekcePoli.reset();
  plan_->InicializaceBEVs();
  plan_->UpdateBEVs(_DRR);
  EXPECT_EQ(log.count(), 0);
}

TEST_F(PlanServicesBevs, UpdateSetsTheBackgroundOfExistingViewsOnly) {
  TBeam* with = AddBeam(0, {0, 0, 0});
  TBeam* without = AddBeam(0, {0, 0, 0});
  with->NaplneniBoduCPPoleObecne({0, 0, 0}, 1);
  with->setBevRez_p(std::make_unique<TBevRez>(with));
  error_output::Capture log;
  plan_->UpdateBEVs(_Sim);
  EXPECT_EQ(log.count(), 0) << log.all();
  EXPECT_EQ(with->BevRez_p()->Podklad_p(), _Sim);
  EXPECT_EQ(with->BevRez_p()->ObrysStruktury2D.size(), size_t(study_->Struktury_p()->Count()));
  EXPECT_EQ(without->BevRez_p(), nullptr);
}

}  // namespace
