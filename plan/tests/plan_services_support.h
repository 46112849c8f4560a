#pragma once
// A plan on the shared acceptance-test phantom (with its body model) with a copy of the
// "Ostrel HD" linac, for the plan services' tests: beams are added with a unit, technique and
// angles of the test's choosing. The settings are fresh for every test.

#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>

namespace plan_services {

inline constexpr double kDeg = std::numbers::pi / 180;

class PlanFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    study_ = phantom_study::Build();
    ASSERT_NE(study_->ModelTela_p(), nullptr);
    auto machine = default_linacs::OstrelHD();
    auto plan = std::make_unique<TOzarovaciPlan>(study_.get(), machine.get(), QStringLiteral("P"),
                                                 QStringLiteral("1.2.3"), _klasik, nullptr);
    plan_ = plan.get();
    study_->AddPlanObject(std::move(plan));
  }
  void TearDown() override {
    study_.reset();
    CommonData = std::move(saved_);
  }

  // A beam of the plan on unit `code` (none for an empty code), appended to its beams.
  TBeam& AddBeam(const QString& code = QStringLiteral("X06"), TTechnikaOzareni technique = SAD,
                 double gantryDeg = 0, double tableDeg = 0) {
    auto b = std::make_unique<TBeam>(plan_);
    if (!code.isEmpty()) b->setOzarKod_p(code);
    b->TechnikaOzareni = technique;
    b->setPocG_p(gantryDeg * kDeg);
    b->setPocStul_p(tableDeg * kDeg);
    b->setCislo_p(plan_->PocetPoli() + 1);
    TBeam& ref = *b;
    plan_->KolekcePoli->Add(std::move(b));
    return ref;
  }

  TXOzarovac& Machine() { return *plan_->KolOzr->Ozarovac(0); }

  std::unique_ptr<TCTStudy> study_;
  TOzarovaciPlan* plan_ = nullptr;

 private:
  std::unique_ptr<TCommonData> saved_;
};

}  // namespace plan_services
