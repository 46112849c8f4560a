#pragma once
// Plans on the shared test linacs for the plan-services tests: approved MLC units, beams with a
// leaf set of the plan's own MLC, and the common settings and quiet desktop a plan needs.

#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "core/desktop.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "machines/treatment_machine.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <memory>

namespace beams_lock_test {

// Every unit approved and used with the machine's MLC, so the unit look-ups of a change of
// machine and the MLC reach see them.
inline std::unique_ptr<TXOzarovac> Approved(std::unique_ptr<TXOzarovac> m) {
  for (int32_t i = 0; i < m->PocetSvazku(); ++i) {
    m->Svazek(i)->Schvalen = true;
    m->Svazek(i)->MultileafCol = m->MLC != nullptr;
  }
  return m;
}

// A linac with `pairs` leaves of `width` mm travelling along X (limits 200 out, -125 in), the
// given minimum gap, no back-up jaw, and one approved 6 MV unit "X06" at 1000 mm.
inline std::unique_ptr<TXOzarovac> Linac(const QString& name, int32_t pairs, float width, int32_t minGap) {
  auto m = default_linacs::BareMachine(name, 1000);
  m->MLC = default_linacs::BareMlc(OsaX, pairs, false, minGap);
  m->MLC->MinMezera = minGap;
  default_linacs::SetXTable(*m->MLC, width, {});
  default_linacs::AddUnits(*m, {QStringLiteral("X06")}, 1000, TPointR{400, 400}, false);
  return Approved(std::move(m));
}

class PlanFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    QuietDesktop().Reset();
  }
  void TearDown() override {
    QuietDesktop().Reset();
    CommonData = std::move(saved_);
  }

  // A new plan on a copy of the machine.
  TOzarovaciPlan& NewPlan(const TXOzarovac& machine, TTypPlanu type = _klasik) {
    plan_ = std::make_unique<TOzarovaciPlan>(&study_, &machine, QStringLiteral("P"), QStringLiteral("1.2.3"), type,
                                             nullptr);
    return *plan_;
  }

  // A beam of the plan numbered n on unit `code` of its first machine, not yet in the list; with
  // a leaf set of every pair at 0 when the machine has an MLC.
  std::unique_ptr<TBeam> MakeBeam(TOzarovaciPlan& p, int32_t n, const QString& code = QStringLiteral("X06")) {
    auto b = std::make_unique<TBeam>(&p);
    b->setOzarKod_p(code);
    EXPECT_NE(b->OzrJed_p(), nullptr) << code.toStdString();
    b->setCislo_p(n);
    if (TMLC* mlc = p.KolOzr_p()->Ozarovac(0)->MLC.get()) {
      b->MLeaf = std::make_unique<TMLeaf>(*mlc);
      b->MLeaf->TMLK.banks[0].assign(size_t(mlc->NumberOfLeafs), 0.0);
      b->MLeaf->TMLK.banks[1].assign(size_t(mlc->NumberOfLeafs), 0.0);
    }
    return b;
  }

  // The same beam appended to the plan's list.
  TBeam& AddBeam(TOzarovaciPlan& p, int32_t n, const QString& code = QStringLiteral("X06")) {
    std::unique_ptr<TBeam> b = MakeBeam(p, n, code);
    TBeam& ref = *b;
    p.KolekcePoli->Add(std::move(b));
    return ref;
  }

  // The shared phantom: a change of machine rebuilds the beams' views, which need a body model.
  std::unique_ptr<TCTStudy> phantom_ = phantom_study::Build();
  TCTStudy& study_ = *phantom_;
  std::unique_ptr<TOzarovaciPlan> plan_;

 private:
  std::unique_ptr<TCommonData> saved_;
};

}  // namespace beams_lock_test
