#pragma once
// The plan the RT Plan benchmarks write and read: the shared phantom without body model, one
// linac that lives as long as the plan, and square MLC beams of 100 MU added by number and size.
#include "beam/beam.h"
#include "core/accessories.h"
#include "core/common_settings.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "machines/treatment_machine.h"
#include "plan/plan.h"

#include <memory>

namespace rtplan_bench {

struct PlanSetup {
  std::unique_ptr<TCTStudy> study = phantom_study::BuildWithoutModel();
  std::unique_ptr<TXOzarovac> machine;
  std::unique_ptr<TOzarovaciPlan> plan;

  explicit PlanSetup(std::unique_ptr<TXOzarovac> linac) : machine(std::move(linac)) {
    if (!CommonData) CommonData = std::make_unique<TCommonData>();
    CommonData->setFractScheme_p(QStringLiteral("1111100"));
    study->setSOPI_UID_P(QStringLiteral("1.2.826.1.1"));
    plan = std::make_unique<TOzarovaciPlan>(study.get(), machine.get(), QStringLiteral("Bench"),
                                            QStringLiteral("1.2.826.1.6"), _klasik, nullptr);
    plan->setPocetFrakci_p(1);
    plan->setDavkaNaFrakci_p(2.0);
    plan->DavkoveBody_p()->AddICRUPoint({0, 0, 0}, QStringLiteral("ICRU"));
  }

  TBeam& Add(int32_t number, double w) {
    auto b = std::make_unique<TBeam>(plan.get());
    b->setOzarKod_p(QStringLiteral("X06"));
    b->setCislo_p(number);
    auto t = std::make_unique<TMU_Cas>();
    t->MUo = 100;
    b->setMU_Time_p(std::move(t));
    b->setRozmeryPole_p({w, w, w, w});
    b->setMLeaf_p(std::make_unique<TMLeaf>(*b->OzrJed_p()->Ozr()->MLC));
    b->MLCPodleClon(-1);
    TBeam& ref = *b;
    plan->KolekcePoli->Add(std::move(b));
    return ref;
  }
};

}  // namespace rtplan_bench
