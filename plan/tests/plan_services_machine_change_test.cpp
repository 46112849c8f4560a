// The change of a plan's machine: leaves carried to an MLC of twice or half the leaves, fields
// refitted on an MLC of another leaf width, beams the new machine cannot deliver deleted, and
// wedges, applicators and blocks checked against the new unit. A change that fails part-way
// leaves every beam bound to a live machine.
// CTest label: services
#include "core/error_output.h"
#include "plan/tests/plan_mlc_beams_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using beams_lock_test::Approved;
using beams_lock_test::Linac;

class PlanServicesMachineChange : public beams_lock_test::PlanFixture {
 protected:
  // The parts that the reset of a beam frees.
  static void GiveDeliveryParts(TBeam& b) {
    AddOneSegment(b);
    b.MU_Time = std::make_unique<TMU_Cas>();
    b.FluencniMapa = std::make_unique<TFluencniMapa>();
  }
  static void AddOneSegment(TBeam& b) {
    b.IMRTSequence = std::make_unique<TIMRTSequence>(false);
    b.IMRTSequence->AddSegment(b.Kolimace, b.MLeaf ? b.MLeaf->TMLK : PTMLK{}, 0, 1, 0, 0, 0, 0);
  }
  TXOzarovac& OnlyMachine() {
    EXPECT_EQ(plan_->KolOzr_p()->Count(), 1);
    return *plan_->KolOzr_p()->Ozarovac(0);
  }
};

// An electron unit with or without one applicator, approved.
std::unique_ptr<TOzrJednotka> ElectronUnit(TXOzarovac& m, const QString& code, bool applicator) {
  auto u = std::make_unique<TOzrJednotka>(&m);
  u->KodZareni = code;
  u->Zareni = elektrony;
  u->Energie = 6;
  u->OKr = 1000;
  u->SAD = 1000;
  u->Schvalen = true;
  if (applicator) {
    auto a = std::make_unique<TElAplikator>();
    a->NazevApl = QStringLiteral("A10");
    u->Kliny_Aplikatory.Add(std::move(a));
  }
  return u;
}

TEST_F(PlanServicesMachineChange, TwiceTheLeavesTakesEachLeafAndTheMeanOfNeighbours) {
  auto coarse = Linac("Coarse", 80, 10, 5);
  auto fine = Linac("Fine", 160, 5, 5);
  TOzarovaciPlan& p = NewPlan(*coarse);
  p.Stav = locked;
  TBeam& b = AddBeam(p, 1);
  for (size_t i = 0; i < 80; ++i) {
    b.MLeaf->TMLK.banks[0][i] = 10.0 * double(i + 1);  // leaves 0 and 1 at 10 and 20
    b.MLeaf->TMLK.banks[1][i] = 50;
  }
  AddOneSegment(b);
  for (size_t i = 0; i < 80; ++i) b.IMRTSequence->TMLK[0].banks[0][i] = double(i);

  error_output::Capture lines;
  p.ZmenOzarovac(fine.get());
  EXPECT_EQ(lines.count(), 0) << lines.all();
  TXOzarovac& now = OnlyMachine();
  EXPECT_EQ(now.Nazev, "Fine");
  EXPECT_NE(&now, fine.get());
  EXPECT_EQ(p.Stav_p(), working);
  ASSERT_EQ(p.PocetPoli(), 1);
  EXPECT_EQ(b.OzrJed_p()->Ozr(), &now);
  EXPECT_EQ(b.MLeaf->MLC, now.MLC.get());

  const auto& m = b.MLeaf->TMLK;
  ASSERT_EQ(m.banks[0].size(), 160u);
  EXPECT_EQ(m.banks[0][0], 10);
  EXPECT_EQ(m.banks[0][1], 15);
  EXPECT_EQ(m.banks[0][2], 20);
  for (size_t j = 0; j < 160; ++j) {
    SCOPED_TRACE(j);
    const double own = 10.0 * double(j / 2 + 1);
    const double expected = j % 2 == 0 || j == 159 ? own : own + 5;
    EXPECT_EQ(m.banks[0][j], expected);
    EXPECT_EQ(m.banks[1][j], 50);
  }
  ASSERT_NE(b.IMRTSequence_p(), nullptr) << "MLCs that match keep the segments";
  const auto& s = b.IMRTSequence->TMLK[0];
  ASSERT_EQ(s.banks[0].size(), 160u);
  EXPECT_EQ(s.banks[0][157], 78.5);
  EXPECT_EQ(s.banks[0][158], 79);
  EXPECT_EQ(s.banks[0][159], 79);
}

TEST_F(PlanServicesMachineChange, HalfTheLeavesAveragesPairsAndRecloseAPairClosedAtTheOldMinimumGap) {
  auto fine = Linac("Fine", 160, 5, 2);
  auto coarse = Linac("Coarse", 80, 10, 5);
  TOzarovaciPlan& p = NewPlan(*fine);
  TBeam& b = AddBeam(p, 1);
  auto& m = b.MLeaf->TMLK;
  for (size_t j = 0; j < 160; ++j) {
    m.banks[0][j] = double(j);
    m.banks[1][j] = 40;
  }
  // Old pairs 40 and 41 closed at the old minimum gap 2; 42 closed there but 43 at 3; 44 closed
  // and 45 open.
  const double rows[][2] = {{3, -1}, {5, -3}, {1, 1}, {7, -4}, {3, -1}, {10, 40}};
  for (size_t k = 0; k < 6; ++k) {
    m.banks[0][40 + k] = rows[k][0];
    m.banks[1][40 + k] = rows[k][1];
  }

  error_output::Capture lines;
  p.ZmenOzarovac(coarse.get());
  EXPECT_EQ(lines.count(), 0) << lines.all();
  ASSERT_EQ(m.banks[0].size(), 80u);
  EXPECT_EQ(m.banks[0][20], 4);
  EXPECT_EQ(m.banks[1][20], 1) << "closed again at the new minimum gap 5";
  EXPECT_EQ(m.banks[0][21], 4);
  EXPECT_EQ(m.banks[1][21], -1.5) << "a mean gap other than the old minimum stays";
  EXPECT_EQ(m.banks[0][22], 6.5);
  EXPECT_EQ(m.banks[1][22], 19.5);
  for (size_t i = 0; i < 80; ++i) {
    if (i >= 20 && i <= 22) continue;
    SCOPED_TRACE(i);
    EXPECT_EQ(m.banks[0][i], 2.0 * double(i) + 0.5);
    EXPECT_EQ(m.banks[1][i], 40);
  }
}

TEST_F(PlanServicesMachineChange, AnotherLeafWidthRefitsEveryBeamToFiftyMillimetreJaws) {
  auto from = Approved(default_linacs::OstrelHD());
  auto to = Approved(default_linacs::Calvaro());  // 80 pairs of 7.175 mm along Y, 1435 mm
  to->Kolimator = TPoint{90, 270};
  TOzarovaciPlan& p = NewPlan(*from);
  TBeam& sad = AddBeam(p, 1);
  TBeam& ssd = AddBeam(p, 2, QStringLiteral("X10"));
  sad.BodCP = T3DPointR{0, 0, 0};
  sad.BodVstupuCP[0] = T3DPointR{0, 60, 80};  // 100 mm from the isocentre
  sad.Kolimace = TKolimace{{20, 30, 40, 60}, std::numbers::pi};
  ssd.setTechnikaOzareni_p(SSD);
  ssd.Kolimace = TKolimace{{20, 30, 40, 60}, std::numbers::pi / 6};
  for (TBeam* b : {&sad, &ssd}) {
    b->MLeaf->TMLK.banks[0].assign(80, 33.0);
    GiveDeliveryParts(*b);
  }

  error_output::Capture lines;
  p.ZmenOzarovac(to.get());
  EXPECT_EQ(lines.count(), 0) << lines.all();
  TXOzarovac& now = OnlyMachine();
  // The SAD beam's distance is the new unit's minus the depth of its central point; the rebuilt
  // views put its entry point on the phantom's skin first.
  const T3DPointR& cp = sad.BodCP;
  const T3DPointR& entry = sad.BodVstupuCP[0];
  const double depth = std::sqrt((cp.x - entry.x) * (cp.x - entry.x) + (cp.y - entry.y) * (cp.y - entry.y) +
                                 (cp.z - entry.z) * (cp.z - entry.z));
  EXPECT_NEAR(sad.OK_p(), 1435 - depth, 1e-6);
  EXPECT_EQ(ssd.OK_p(), 1435);
  EXPECT_EQ(sad.UhelKol_p(), 0) << "180 degrees lies outside the new collimator range";
  EXPECT_DOUBLE_EQ(ssd.UhelKol_p(), std::numbers::pi / 6);

  // The open pairs are those whose band crosses (-50, 50) across the leaves.
  const double w = 7.175;
  for (TBeam* b : {&sad, &ssd}) {
    SCOPED_TRACE(b->Cislo_p());
    EXPECT_EQ(b->OzarKod_p(), "X07 FFF");
    EXPECT_EQ(b->RozmeryPole_p().X1, 50);
    EXPECT_EQ(b->RozmeryPole_p().X2, 50);
    EXPECT_EQ(b->RozmeryPole_p().Y1, 50);
    EXPECT_EQ(b->RozmeryPole_p().Y2, 50);
    ASSERT_NE(b->MLeaf_p(), nullptr);
    EXPECT_EQ(b->MLeaf_p()->MLC, now.MLC.get());
    EXPECT_FALSE(b->MLeaf_p()->Hranice.empty()) << "the leaf outline is stored";
    EXPECT_EQ(b->Tvar_p(), _asymetricke);
    for (int32_t k = 0; k < 80; ++k) {
      const double lower = (k - 40) * w, upper = lower + w;
      const bool open = upper > -50 && lower < 50;
      const auto& m = b->MLeaf_p()->TMLK;
      if (open) {
        EXPECT_EQ(m.banks[0][size_t(k)], 50) << k;
        EXPECT_EQ(m.banks[1][size_t(k)], 50) << k;
      } else {
        EXPECT_EQ(m.banks[0][size_t(k)] + m.banks[1][size_t(k)], 5) << k;
      }
    }
    EXPECT_EQ(b->IMRTSequence_p(), nullptr);
    EXPECT_EQ(b->MU_Time_p(), nullptr);
    EXPECT_EQ(b->FluencniMapa_p(), nullptr);
    EXPECT_NE(b->BevRez_p(), nullptr) << "the beam's-eye views are rebuilt on the new machine";
  }
}

TEST_F(PlanServicesMachineChange, SymmetricJawsOrNoMlcUnitGiveTheMatchingShape) {
  auto from = Approved(default_linacs::OstrelHD());
  auto to = Approved(default_linacs::Calvaro());
  to->Svazek(0)->Clona = symetricka;
  TOzarovaciPlan& p = NewPlan(*from);
  TBeam& b = AddBeam(p, 1);
  p.ZmenOzarovac(to.get());
  ASSERT_NE(b.MLeaf_p(), nullptr);
  EXPECT_EQ(b.Tvar_p(), _symetricke);

  // A unit that does not use the MLC leaves the beam without leaves and with its shape.
  auto third = Approved(default_linacs::Talvex());
  third->Svazek(0)->MultileafCol = false;
  b.setTvar_p(_asymetricke);
  p.ZmenOzarovac(third.get());
  EXPECT_EQ(b.MLeaf_p(), nullptr);
  EXPECT_EQ(b.Tvar_p(), _asymetricke);
}

TEST_F(PlanServicesMachineChange, ABeamWithoutAUnitOfItsFamilyIsDeletedAndAnEmptyPlanBecomesClassic) {
  auto from = Linac("L", 40, 10, 5);
  auto electrons = default_linacs::BareMachine(QStringLiteral("E"), 1000);
  electrons->MLC = default_linacs::BareMlc(OsaX, 40, false, 5);
  default_linacs::SetXTable(*electrons->MLC, 10, {});
  auto eu = ElectronUnit(*electrons, QStringLiteral("E06"), true);
  electrons->AddSvazek(eu);
  TOzarovaciPlan& p = NewPlan(*from, _IMRT);
  AddBeam(p, 1);

  error_output::Capture lines;
  p.ZmenOzarovac(electrons.get());
  EXPECT_EQ(lines.count(), 0) << lines.all();
  EXPECT_EQ(p.PocetPoli(), 0);
  EXPECT_EQ(p.TypPlanu_p(), _klasik);
  EXPECT_EQ(OnlyMachine().Nazev, "E");
}

TEST_F(PlanServicesMachineChange, ElectronApplicatorIsDroppedOnlyOnAUnitWithoutApplicators) {
  for (bool withList : {false, true}) {
    SCOPED_TRACE(withList);
    auto from = default_linacs::BareMachine(QStringLiteral("A"), 1000);
    auto fu = ElectronUnit(*from, QStringLiteral("E06"), true);
    from->AddSvazek(fu);
    auto to = default_linacs::BareMachine(QStringLiteral("B"), 1000);
    auto tu = ElectronUnit(*to, QStringLiteral("E07"), withList);
    to->AddSvazek(tu);
    TOzarovaciPlan& p = NewPlan(*from, _IMRT);
    TBeam& b = AddBeam(p, 1, QStringLiteral("E06"));
    b.Aplikator = std::make_unique<TElAplikator>();
    GiveDeliveryParts(b);

    p.ZmenOzarovac(to.get());
    EXPECT_EQ(b.OzarKod_p(), "E07");
    EXPECT_EQ(b.Aplikator_p() != nullptr, withList);
    EXPECT_EQ(b.IMRTSequence_p() != nullptr, withList) << "a lost applicator frees the sequence";
  }
}

// Talvex (40 pairs of 10 mm, motorised wedge on every unit) to a machine of 80 pairs of 5 mm:
// the leaves match, so only a lost accessory frees what was delivered with it, and from then on
// for every beam handled after it (the list is handled from its end).
TEST_F(PlanServicesMachineChange, LostWedgeOrBlocksFreeTheDeliveryOfThatBeamAndOfTheBeamsHandledAfterIt) {
  struct Case {
    const char* name;
    bool wedgeOnLast;   // the last beam (handled first) has a wedge the new unit lacks
    int32_t blockSbd;   // source-block distance of the first beam's blocks
    bool firstKeepsSequence, firstKeepsBlocks;
  };
  const Case cases[] = {
      {"nothing lost", false, 600, true, true},
      {"wedge lost on the last beam", true, 600, false, true},
      {"blocks lost on the first beam", false, 500, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto from = Approved(default_linacs::Talvex());
    for (int32_t i = 0; i < from->PocetSvazku(); ++i) from->Svazek(i)->OBT = 600;
    auto to = Approved(default_linacs::OstrelHD());
    for (int32_t i = 0; i < to->PocetSvazku(); ++i) to->Svazek(i)->OBT = 600;
    TOzarovaciPlan& p = NewPlan(*from, _IMRT);
    TBeam& first = AddBeam(p, 1);
    TBeam& last = AddBeam(p, 2);
    first.Blocks = std::make_unique<TBlocks>();
    first.Blocks->SBD = c.blockSbd;
    if (c.wedgeOnLast) last.Klin = default_linacs::MotorisedWedge();
    for (TBeam* b : {&first, &last}) GiveDeliveryParts(*b);

    error_output::Capture lines;
    p.ZmenOzarovac(to.get());
    EXPECT_EQ(lines.count(), 0) << lines.all();
    EXPECT_EQ(last.Klin_p(), nullptr);
    EXPECT_EQ(last.IMRTSequence_p() != nullptr, !c.wedgeOnLast);
    EXPECT_EQ(first.IMRTSequence_p() != nullptr, c.firstKeepsSequence);
    EXPECT_EQ(first.Blocks_p() != nullptr, c.firstKeepsBlocks);
  }
}

TEST_F(PlanServicesMachineChange, AMotorisedWedgeTakesTheNewUnitsWedgeCode) {
  auto from = Approved(default_linacs::Talvex());
  auto to = Approved(default_linacs::Talvex());
  to->Nazev = QStringLiteral("Talvex 2");
  for (int32_t i = 0; i < to->PocetSvazku(); ++i)
    to->Svazek(i)->Kliny_Aplikatory.ItemAs<TKlFiltr>(0)->Kod = QStringLiteral("MW60");
  TOzarovaciPlan& p = NewPlan(*from, _IMRT);
  TBeam& b = AddBeam(p, 1);
  b.Klin = default_linacs::MotorisedWedge();
  GiveDeliveryParts(b);

  p.ZmenOzarovac(to.get());
  ASSERT_NE(b.Klin_p(), nullptr);
  EXPECT_EQ(b.Klin_p()->Kod, "MW60");
  EXPECT_NE(b.IMRTSequence_p(), nullptr);
}

// A machine of the given leaf widths (mm) along the axis, one approved 6 MV unit using the MLC.
std::unique_ptr<TXOzarovac> WithWidths(const QString& name, TOsa axis, const std::vector<float>& widths) {
  auto m = default_linacs::BareMachine(name, 1000);
  m->MLC = default_linacs::BareMlc(axis, int32_t(widths.size()), false, 5);
  double sum = 0;
  for (size_t k = 0; k < widths.size(); ++k) {
    m->MLC->SetSirkaListku(int32_t(k), widths[k]);
    m->MLC->SetLimityListku(int32_t(k), TPoint{200, -125});
    sum += widths[k];
  }
  m->MLC->MaxMLCField_Y = sum;
  default_linacs::AddUnits(*m, {QStringLiteral("X06")}, 1000, TPointR{400, 400}, false);
  return Approved(std::move(m));
}

// Leaves are carried over only when each coarse leaf covers exactly the band of the two fine
// leaves that take its positions, on the same travel axis; otherwise the field is refitted.
TEST_F(PlanServicesMachineChange, LeavesAreCarriedOnlyBetweenMatchingBandsOnOneAxis) {
  struct Case {
    const char* name;
    std::vector<float> from, to;
    TOsa toAxis;
    bool carried;
  };
  const std::vector<float> coarse = {20, 10, 10, 20};
  const Case cases[] = {
      {"uniform, twice the leaves", {10, 10, 10, 10}, {5, 5, 5, 5, 5, 5, 5, 5}, OsaX, true},
      {"outer leaves wider, bands match", coarse, {10, 10, 5, 5, 5, 5, 10, 10}, OsaX, true},
      {"bands match, half the leaves", {10, 10, 5, 5, 5, 5, 10, 10}, coarse, OsaX, true},
      {"each leaf twice its namesake, bands apart", {10, 10, 20, 20}, {5, 5, 10, 10, 10, 10, 10, 10}, OsaX, false},
      {"other travel axis", {10, 10, 10, 10}, {5, 5, 5, 5, 5, 5, 5, 5}, OsaY, false},
      {"same count, other widths", {10, 10, 10, 10}, {8, 8, 8, 8}, OsaX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto from = WithWidths("From", OsaX, c.from);
    auto to = WithWidths("To", c.toAxis, c.to);
    TOzarovaciPlan& p = NewPlan(*from);
    TBeam& b = AddBeam(p, 1);
    b.Kolimace.Rozmer = TRozmeryPole{20, 30, 15, 15};
    b.MLeaf->TMLK.banks[0].assign(c.from.size(), 20.0);
    b.MLeaf->TMLK.banks[1].assign(c.from.size(), 30.0);

    error_output::Capture lines;
    p.ZmenOzarovac(to.get());
    EXPECT_EQ(lines.count(), 0) << lines.all();
    ASSERT_NE(b.MLeaf_p(), nullptr);
    EXPECT_EQ(b.MLeaf_p()->TMLK.banks[0].size(), c.to.size());
    EXPECT_EQ(b.RozmeryPole_p().X1, c.carried ? 20 : 50);
    EXPECT_EQ(b.MLeaf_p()->TMLK.banks[1][0], c.carried ? 30 : 50);
  }
}

TEST_F(PlanServicesMachineChange, APlanWithTwoMachinesIsNotChanged) {
  auto a = Linac("A", 40, 10, 5);
  auto b = Linac("B", 80, 5, 5);
  TOzarovaciPlan& p = NewPlan(*a);
  p.AddOzar(b.get());
  TBeam& beam = AddBeam(p, 1);
  TXOzarovac* before = p.KolOzr_p()->Ozarovac(0);
  p.Stav = locked;

  error_output::Capture lines;
  p.ZmenOzarovac(b.get());
  EXPECT_EQ(lines.count(), 0);
  EXPECT_EQ(p.Stav_p(), locked);
  EXPECT_EQ(p.KolOzr_p()->Count(), 2);
  EXPECT_EQ(p.KolOzr_p()->Ozarovac(0), before);
  EXPECT_EQ(beam.OzrJed_p()->Ozr(), before);
  EXPECT_EQ(beam.MLeaf_p()->TMLK.banks[0].size(), 40u);
}

// A failure inside the loop: the beams carried over stay on the new machine, the beams not yet
// reached still refer to the old one, which the plan keeps beside the new one; a later change
// then does nothing at all.
TEST_F(PlanServicesMachineChange, AFailurePartWayKeepsTheOldMachineAliveForTheBeamsNotYetCarriedOver) {
  auto coarse = Linac("Coarse", 40, 10, 5);
  auto fine = Linac("Fine", 80, 5, 5);
  TOzarovaciPlan& p = NewPlan(*coarse);
  TBeam& untouched = AddBeam(p, 1);
  TBeam& broken = AddBeam(p, 2);
  TBeam& carried = AddBeam(p, 3);
  for (TBeam* b : {&untouched, &carried}) {
    b->MLeaf->TMLK.banks[0].assign(40, 20.0);
    b->MLeaf->TMLK.banks[1].assign(40, 30.0);
  }
  broken.MLeaf->TMLK.banks[0].resize(10);  // cannot be carried over
  TXOzarovac* old = p.KolOzr_p()->Ozarovac(0);

  error_output::Capture lines;
  p.ZmenOzarovac(fine.get());
  ASSERT_EQ(lines.count(), 1);
  EXPECT_EQ(lines.line(0).rfind("Class: TOzarovaciPlan, method: ZmenOzarovac; Error: ", 0), 0u) << lines.line(0);

  ASSERT_EQ(p.KolOzr_p()->Count(), 2);
  EXPECT_EQ(p.KolOzr_p()->Ozarovac(0)->Nazev, "Fine");
  EXPECT_EQ(p.KolOzr_p()->Ozarovac(1), old);
  EXPECT_EQ(p.PocetPoli(), 3);
  // Every beam's unit and MLC belong to a machine the plan holds (and reading them is safe).
  for (TBeam* b : {&untouched, &broken, &carried}) {
    SCOPED_TRACE(b->Cislo_p());
    const TXOzarovac* owner = b->OzrJed_p()->Ozr();
    EXPECT_GE(p.KolOzr_p()->IndexOf(owner), 0);
    EXPECT_EQ(b->MLeaf_p()->MLC, owner->MLC.get());
    EXPECT_FALSE(owner->Nazev.isEmpty());
    EXPECT_EQ(b->MLeaf_p()->MLC->NumberOfLeafs, b->MLeaf_p()->MLC == old->MLC.get() ? 40 : 80);
  }
  EXPECT_EQ(untouched.OzrJed_p()->Ozr(), old);
  EXPECT_EQ(carried.OzrJed_p()->Ozr()->Nazev, "Fine");
  EXPECT_EQ(carried.MLeaf_p()->TMLK.banks[0].size(), 80u);
  EXPECT_EQ(untouched.MLeaf_p()->TMLK.banks[0].size(), 40u);

  // Two machines now: a second change does nothing and writes nothing.
  const PTMLK before = carried.MLeaf_p()->TMLK;
  error_output::Capture again;
  p.ZmenOzarovac(coarse.get());
  EXPECT_EQ(again.count(), 0);
  EXPECT_EQ(p.KolOzr_p()->Count(), 2);
  EXPECT_EQ(untouched.OzrJed_p()->Ozr(), old);
  EXPECT_EQ(carried.MLeaf_p()->TMLK.banks[0], before.banks[0]);
}

TEST_F(PlanServicesMachineChange, NoMachineToChangeToLeavesThePlanAsItWas) {
  auto a = Linac("A", 40, 10, 5);
  TOzarovaciPlan& p = NewPlan(*a);
  TBeam& b = AddBeam(p, 1);
  TXOzarovac* old = p.KolOzr_p()->Ozarovac(0);
  error_output::Capture lines;
  p.ZmenOzarovac(nullptr);
  EXPECT_EQ(lines.count(), 1);
  ASSERT_EQ(p.KolOzr_p()->Count(), 1);
  EXPECT_EQ(p.KolOzr_p()->Ozarovac(0), old);
  EXPECT_EQ(b.OzrJed_p()->Ozr(), old);
}

}  // namespace
