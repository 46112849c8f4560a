// The beam's MLC and geometry routines that ask the owning plan: leaf parking for export, the
// field limits of a portal plan, and the central axis of a plan whose study has no body model.
// CTest label: beam-shaping
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "ct/study.h"
#include "machines/machine_collection.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class BeamMlcPlan : public ::testing::Test {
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

  // A plan of the given type on a copy of `machine`, with one beam on its first unit and a leaf
  // set of the plan's MLC; jaws as given.
  TBeam& PlanBeam(std::unique_ptr<TXOzarovac> machine, TTypPlanu type, const TRozmeryPole& jaws) {
    plan_ = std::make_unique<TOzarovaciPlan>(&study_, machine.get(), QStringLiteral("P"), QStringLiteral("1.2.3"),
                                             type, nullptr);
    auto b = std::make_unique<TBeam>(plan_.get());
    b->setOzarKod_p(machine->Svazek(0)->KodZareni);
    EXPECT_NE(b->OzrJed_p(), nullptr);
    TXOzarovac* own = b->OzrJed_p()->Ozr();
    if (own->MLC) {
      b->MLeaf = std::make_unique<TMLeaf>(*own->MLC);
      b->MLeaf->TMLK.banks[0].assign(size_t(own->MLC->NumberOfLeafs), 0.0);
      b->MLeaf->TMLK.banks[1].assign(size_t(own->MLC->NumberOfLeafs), 0.0);
    }
    b->Kolimace.Rozmer = jaws;
    TBeam& ref = *b;
    plan_->KolekcePoli->Add(std::move(b));
    return ref;
  }

  TMLC& PlanMlc() { return *plan_->KolOzr_p()->Ozarovac(0)->MLC; }

  TCTStudy study_;
  std::unique_ptr<TOzarovaciPlan> plan_;

 private:
  std::unique_ptr<TCommonData> saved_;
};

// A field on 80 pairs of 5 mm with a 5 mm minimum gap: rows below the field close around the
// centre of the lowest open pair, rows above around the highest; the leaf-set form closes them at
// the open pair's bank-0 tip.
TEST_F(BeamMlcPlan, ClosedRowsParkNextToTheOpening) {
  TBeam& b = PlanBeam(default_linacs::OstrelHD(), _klasik, {30, 70, 50, 50});
  b.MLCPodleClon(-1);  // rows 30 .. 49 open from -30 to 70
  PTMLK before = b.MLeaf->TMLK;
  b.UpravPoziciListkuProExport(-1);
  const PTMLK& m = b.MLeaf->TMLK;
  for (int k : {0, 10, 29, 50, 79}) {
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(m.banks[0][size_t(k)], (30.0 - 70.0) / 2 + 2.5);
    EXPECT_DOUBLE_EQ(m.banks[1][size_t(k)], 5 - ((30.0 - 70.0) / 2 + 2.5));
  }
  EXPECT_EQ(m.banks[0][30], 30);
  EXPECT_EQ(m.banks[1][49], 70);

  b.UpravPoziciListkuProExport(before);
  EXPECT_EQ(before.banks[0][0], 30);
  EXPECT_EQ(before.banks[1][0], 5 - 30);
  EXPECT_EQ(before.banks[0][79], 30);
  EXPECT_EQ(before.banks[1][30], 70);
  EXPECT_EQ(QuietDesktop().beeps(), 0);
  EXPECT_TRUE(QuietDesktop().messages().empty());
}

TEST_F(BeamMlcPlan, LockedBeamParksWithTheGapUnderTheJaws) {
  TBeam& b = PlanBeam(default_linacs::Talvex(), _klasik, {40, 40, 50, 50});
  PlanMlc().VzdPodClonou = 10;
  b.MLCPodleClon(-1);
  b.Zamceno = true;
  b.UpravPoziciListkuProExport(-1);
  EXPECT_DOUBLE_EQ(b.MLeaf->TMLK.banks[0][0], 5);
  EXPECT_DOUBLE_EQ(b.MLeaf->TMLK.banks[1][0], 5);
}

// A parked pair that would put bank 1 past its inward limit moves as a whole onto the limit; a
// carriage shifts that limit by its bank-1 position.
TEST_F(BeamMlcPlan, ParkedPairsStopAtTheOvertravelLimit) {
  {
    TBeam& b = PlanBeam(default_linacs::Talvex(), _klasik, {160, -110, 50, 50});
    for (auto& bank : b.MLeaf->TMLK.banks) std::fill(bank.begin(), bank.end(), 2.5);
    for (int k = 15; k <= 24; ++k) {
      b.MLeaf->TMLK.banks[0][size_t(k)] = 160;
      b.MLeaf->TMLK.banks[1][size_t(k)] = -110;
    }
    b.UpravPoziciListkuProExport(-1);
    // Around the centre: bank 0 at 137.5 would put bank 1 at -132.5, past -125.
    EXPECT_DOUBLE_EQ(b.MLeaf->TMLK.banks[1][0], -125);
    EXPECT_DOUBLE_EQ(b.MLeaf->TMLK.banks[0][0], 130);
  }
  {
    TBeam& b = PlanBeam(default_linacs::CarriageLinac(), _klasik, {80, -20, 50, 50});
    b.MLeaf->PozVoz = TPoziceVoziku{-60, 30};
    for (auto& bank : b.MLeaf->TMLK.banks) std::fill(bank.begin(), bank.end(), 2.5);
    for (int k = 15; k <= 24; ++k) {
      b.MLeaf->TMLK.banks[0][size_t(k)] = 80;
      b.MLeaf->TMLK.banks[1][size_t(k)] = -20;
    }
    b.UpravPoziciListkuProExport(-1);
    // The limit -50 of the leaf, shifted by the carriage at 30: -20.
    EXPECT_DOUBLE_EQ(b.MLeaf->TMLK.banks[1][0], -20);
    EXPECT_DOUBLE_EQ(b.MLeaf->TMLK.banks[0][0], 25);
  }
}

TEST_F(BeamMlcPlan, VerificationPlansAndImrtSegmentsAreLeftAlone) {
  for (TTypPlanu type : {_verifikacni, _IMRT}) {
    SCOPED_TRACE(int(type));
    TBeam& b = PlanBeam(default_linacs::OstrelHD(), type, {30, 70, 50, 50});
    b.MLCPodleClon(-1);
    b.IMRTSequence = std::make_unique<TIMRTSequence>(false);
    b.IMRTSequence->AddSegment(b.Kolimace, b.MLeaf->TMLK, 0, 1, 0, 0, 0, 0);
    const PTMLK before = b.MLeaf->TMLK;
    b.UpravPoziciListkuProExport(0);
    EXPECT_EQ(b.IMRTSequence->TMLK[0].banks[0], before.banks[0]);
    EXPECT_EQ(b.IMRTSequence->TMLK[0].banks[1], before.banks[1]);
    PTMLK copy = before;
    b.UpravPoziciListkuProExport(copy);
    EXPECT_EQ(copy.banks[0], before.banks[0]);
  }
}

// A closed row inside the field of a virtual-wedge beam opens by 1 mm, with one beep and one
// message however many rows open.
TEST_F(BeamMlcPlan, VirtualWedgeOpensClosedInnerRowsAndSaysSoOnce) {
  TBeam& b = PlanBeam(default_linacs::OstrelHD(), _klasik, {30, 30, 50, 50});
  b.MLCPodleClon(-1);
  for (int k : {35, 40}) b.MLeaf->TMLK.banks[0][size_t(k)] = b.MLeaf->TMLK.banks[1][size_t(k)] = 2.5;
  b.Klin = std::make_unique<TKlFiltr>();
  b.Klin->DruhKlinu = Virtualni;
  b.UpravPoziciListkuProExport(-1);
  EXPECT_DOUBLE_EQ(b.MLeaf->TMLK.banks[1][35], 3.5);
  EXPECT_DOUBLE_EQ(b.MLeaf->TMLK.banks[1][40], 3.5);
  EXPECT_DOUBLE_EQ(b.MLeaf->TMLK.banks[1][41], 30);
  EXPECT_EQ(QuietDesktop().beeps(), 1);
  const auto messages = QuietDesktop().messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, QStringLiteral("Check field size of beams with virtual wedge"));
  EXPECT_EQ(messages[0].Caption, QString());
  EXPECT_EQ(messages[0].Typ, 0);
  // The leaf-set form has no wedge rule.
  PTMLK copy = b.MLeaf->TMLK;
  copy.banks[1][35] = 2.5;
  b.UpravPoziciListkuProExport(copy);
  EXPECT_DOUBLE_EQ(copy.banks[1][35], 2.5);
  EXPECT_EQ(QuietDesktop().messages().size(), 1u);
}

// Without interleaving a closed inner row is moved clear of its neighbours' opposite leaves.
TEST_F(BeamMlcPlan, WithoutInterleavingClosedRowsKeepClearOfTheirNeighbours) {
  TBeam& b = PlanBeam(default_linacs::OstrelHD(), _klasik, {100, 100, 50, 50});
  PlanMlc().Interleaving = false;
  PTMLK& m = b.MLeaf->TMLK;
  for (auto& bank : m.banks) std::fill(bank.begin(), bank.end(), 2.5);
  for (int k = 36; k <= 44; ++k) {
    m.banks[0][size_t(k)] = 50;
    m.banks[1][size_t(k)] = -30;  // open from -50 to -30
  }
  m.banks[0][40] = -40;  // closed at x = 40 .. 45, overlapping the neighbours' bank-1 leaves
  m.banks[1][40] = 45;
  b.UpravPoziciListkuProExport(-1);
  EXPECT_DOUBLE_EQ(m.banks[0][40], 35);
  EXPECT_DOUBLE_EQ(m.banks[1][40], 45);
  // With interleaving nothing is moved.
  PlanMlc().Interleaving = true;
  m.banks[0][40] = -40;
  b.UpravPoziciListkuProExport(-1);
  EXPECT_DOUBLE_EQ(m.banks[0][40], -40);
}

TEST_F(BeamMlcPlan, PortalPlansLimitTheField) {
  TBeam& b = PlanBeam(default_linacs::Talvex(), _portal, {150, 50, 50, 130});
  EXPECT_EQ(b.MaxPole(), (TPointR{240, 240}));
  b.Klin = std::make_unique<TKlFiltr>();
  b.Klin->MaxPole = TPointR{300, 200};
  EXPECT_EQ(b.MaxPole(), (TPointR{240, 200}));
  b.Klin.reset();
  b.MLCPodleClon(-1);
  EXPECT_FALSE(b.KontrolaVelikostiPole(TPointR{0, 0}, -1));
  EXPECT_EQ(b.Kolimace.Rozmer.X1, 120);
  EXPECT_EQ(b.Kolimace.Rozmer.Y2, 120);
  EXPECT_EQ(b.Kolimace.Rozmer.X2, 50);
  TBeam& c = PlanBeam(default_linacs::Talvex(), _klasik, {50, 50, 50, 50});
  c.Klin = std::make_unique<TKlFiltr>();
  c.Klin->MaxPole = TPointR{300, 200};
  EXPECT_EQ(c.MaxPole(), (TPointR{300, 200}));
}

TEST_F(BeamMlcPlan, CentralAxisOfAStudyWithoutBodyModelFailsWithALine) {
  TBeam& b = PlanBeam(default_linacs::OstrelHD(), _klasik, {50, 50, 50, 50});
  error_output::Capture log;
  b.NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0),
            "Class: TBeam, procedure: NaplneniBoduCPPoleObecne; Error: The plan's study has no body model");
}

}  // namespace
