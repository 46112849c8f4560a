// Assigning one beam from another of the same machine, and the opposed field of a beam, on the
// shared phantom with the default linacs.
// CTest label: beam-setup
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/tests/record_test_support.h"
#include "ct/beam_images.h"
#include "ct/bev_picture.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>

namespace {

// kDeg turns the degrees used in the cases into the radians the beams store.
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

// Each test gets a fresh CommonData, which is restored afterwards, and builds the shared phantom
// study.
class BeamAssignOpposed : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    study_ = phantom_study::Build();
  }
  void TearDown() override {
    // Plans are released before their machines, because each plan was built on a raw machine
    // pointer.
    plans_.clear();
    machines_.clear();
    study_.reset();
    CommonData = std::move(saved_);
  }

  // Each plan is named "P" and keeps its machine alive in the fixture for the rest of the test.
  TOzarovaciPlan* Plan(std::unique_ptr<TXOzarovac> machine) {
    machines_.push_back(std::move(machine));
    plans_.push_back(std::make_unique<TOzarovaciPlan>(study_.get(), machines_.back().get(), QStringLiteral("P"),
                                                      QStringLiteral("1.2.3"), _klasik, nullptr));
    return plans_.back().get();
  }

  // An isocentric beam on the box centre, its leaves opened to asymmetric jaws.
  static std::unique_ptr<TBeam> Beam(TOzarovaciPlan* plan, const QString& unit, double gantry, double collimator,
                                     TRozmeryPole jaws = {30, 70, 20, 50}) {
    auto b = std::make_unique<TBeam>(plan);
    b->setOzarKod_p(unit);
    b->Tvar = _asymetricke;
    b->Kolimace = TKolimace{jaws, collimator * kDeg};
    b->setPocG_p(gantry * kDeg);
    // The leaf set is built from the unit's machine MLC and then opened to the jaws by
    // MLCPodleClon.
    b->setMLeaf_p(std::make_unique<TMLeaf>(*b->OzrJed_p()->Ozr()->MLC));
    b->MLCPodleClon(-1);
    // The central point lies on the box centre at the origin.
    b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
    return b;
  }

  static std::unique_ptr<TDRR> Image(int32_t ffd) {
    // Only ffd varies between images, so images built with different ffd have different records.
    return std::make_unique<TDRR>(D2ArrayOfRPoints{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, ffd, -1);
  }

  std::unique_ptr<TCTStudy> study_;

 private:
  std::unique_ptr<TCommonData> saved_;
  std::vector<std::unique_ptr<TXOzarovac>> machines_;
  std::vector<std::unique_ptr<TOzarovaciPlan>> plans_;
};

// --- Assignment ---

// The record the target must hold: the source's with the target's number and visibility, no MU.
QByteArray ExpectedRecord(TBeam& source, const TBeam& target) {
  // The copy becomes the expected target: the target's number and visibility, no MU record,
  // unlocked.
  auto copy = source.Copy(source.Owner_p());
  EXPECT_NE(copy, nullptr);
  if (!copy) return {};
  copy->Cislo = target.Cislo;
  copy->Visible = target.Visible;
  copy->MU_Time.reset();
  copy->Zamceno = false;
  // A copy gives its images new identities; the assigned ones keep the source's.
  copy->DRR = source.DRR ? source.DRR->Copy() : nullptr;
  copy->SimImg = source.SimImg ? source.SimImg->Copy() : nullptr;
  return record_test::SaveBytes(*copy);
}

// A source on another machine is refused, and so is null; both refusals log nothing and leave the
// target's record byte for byte.
TEST_F(BeamAssignOpposed, AssignmentFromAnotherMachineChangesNothing) {
  TOzarovaciPlan* talvex = Plan(default_linacs::Talvex());
  TOzarovaciPlan* ostrel = Plan(default_linacs::OstrelHD());
  auto target = Beam(talvex, QStringLiteral("X06"), 0, 0);
  auto source = Beam(ostrel, QStringLiteral("X06"), 90, 0);
  const QByteArray before = record_test::SaveBytes(*target);
  error_output::Capture log;
  EXPECT_FALSE(target->AsignBeam(source.get()));
  EXPECT_FALSE(target->AsignBeam(nullptr));
  EXPECT_EQ(log.count(), 0);
  EXPECT_EQ(record_test::SaveBytes(*target), before);
}

TEST_F(BeamAssignOpposed, AssignmentKeepsIdentityAndCopiesOrRecomputesImages) {
  TOzarovaciPlan* plan = Plan(default_linacs::Talvex());
  struct Case {
    const char* what;
    std::function<void(TBeam&)> change;  // what makes the source differ from the target
    bool geometryChanged;
  };
  // Weight and jaw or wedge changes keep the images. A new gantry angle or central point moves the
  // geometry, and the images are dropped.
  const std::vector<Case> cases = {
      {"weight only", [](TBeam& s) { s.VahovyFaktor = 0.5; }, false},
      {"jaws and wedge", [](TBeam& s) {
         s.Kolimace.Rozmer = {40, 40, 40, 40};
         s.MLCPodleClon(-1);
         s.setKlin_p(default_linacs::MotorisedWedge());
       }, false},
      {"gantry angle", [](TBeam& s) {
         s.setPocG_p(90 * kDeg);
         s.NaplneniBoduCPPoleObecne(s.BodCPS, 1);
       }, true},
      {"central point", [](TBeam& s) { s.NaplneniBoduCPPoleObecne(T3DPointR{5, 0, 10}, 1); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto target = Beam(plan, QStringLiteral("X06"), 0, 0);
    // The target's number, visibility, lock, MU and DRR are set so the test can see which of them
    // assignment keeps and which it resets.
    target->Cislo = 7;
    target->Visible = false;
    target->Zamceno = true;
    auto mu = std::make_unique<TMU_Cas>();
    mu->MUo = 123;
    target->setMU_Time_p(std::move(mu));
    target->setDRR_p(Image(1000));
    // The source uses X10 while the target uses X06, so the check on KodZareni shows the unit is
    // taken over.
    auto source = Beam(plan, QStringLiteral("X10"), 0, 0);
    source->Cislo = 2;
    source->Nazev = QStringLiteral("Zdroj");
    c.change(*source);
    source->setDRR_p(Image(1100));
    source->setDRN_p(Image(1200));
    source->setSimImg_p(std::make_unique<TSimImg>());
    auto sourceMu = std::make_unique<TMU_Cas>();
    sourceMu->MUo = 55;
    source->setMU_Time_p(std::move(sourceMu));

    error_output::Capture log;
    ASSERT_TRUE(target->AsignBeam(source.get())) << log.all();
    EXPECT_EQ(log.count(), 0) << log.all();
    EXPECT_EQ(target->Cislo, 7);
    EXPECT_FALSE(target->Visible);
    EXPECT_FALSE(target->Zamceno);
    EXPECT_EQ(target->Owner_p(), plan);
    // The MU record is released: neither the own one nor the source's fits the new field.
    EXPECT_EQ(target->MU_Time_p(), nullptr);
    ASSERT_NE(target->OzrJed_p(), nullptr);
    EXPECT_EQ(target->OzrJed_p()->KodZareni, QStringLiteral("X10"));
    ASSERT_NE(target->MLeaf_p(), nullptr);
    // The target gets its own leaf set, tied to its own machine's MLC.
    EXPECT_NE(target->MLeaf_p(), source->MLeaf_p());
    EXPECT_EQ(target->MLeaf_p()->MLC, target->OzrJed_p()->Ozr()->MLC.get());
    if (c.geometryChanged) {
      EXPECT_EQ(target->DRR_p(), nullptr);
      EXPECT_EQ(target->DRN_p(), nullptr);
      EXPECT_EQ(target->SimImg_p(), nullptr);
      // The central axis recomputed from the source's central point and angles.
      EXPECT_NEAR(target->GetBodVstupuCP(1).DistanceFrom(source->GetBodVstupuCP(1)), 0, 1e-9);
      EXPECT_NEAR(target->OK, source->OK, 1e-9);
    } else {
      ASSERT_NE(target->DRR_p(), nullptr);
      ASSERT_NE(target->DRN_p(), nullptr);
      ASSERT_NE(target->SimImg_p(), nullptr);
      // The images are copied, not shared: a separate object with equal bytes. The ffd of 1100
      // shows it is the source's image and not the target's old one.
      EXPECT_NE(target->DRR_p(), source->DRR_p());
      EXPECT_EQ(record_test::SaveBytes(*target->DRR_p()), record_test::SaveBytes(*source->DRR_p()));
      EXPECT_EQ(record_test::SaveBytes(*target->DRN_p()), record_test::SaveBytes(*source->DRN_p()));
      EXPECT_EQ(record_test::SaveBytes(*target->DRR_p()), record_test::SaveBytes(*Image(1100)));
    }
    if (c.geometryChanged) {
      // The source's images are released so that the expected record, which copies them, matches a
      // target that has none.
      source->UvolniDRR();
    }
    // Comparing hex strings makes a mismatch print readable bytes.
    EXPECT_EQ(record_test::SaveBytes(*target).toHex().toStdString(),
              ExpectedRecord(*source, *target).toHex().toStdString());
  }
}

TEST_F(BeamAssignOpposed, AssignmentRecomputesTheBeamsEyeViewForANewGantryAngle) {
  TOzarovaciPlan* plan = Plan(default_linacs::Talvex());
  auto target = Beam(plan, QStringLiteral("X06"), 0, 0);
  auto source = Beam(plan, QStringLiteral("X06"), 0, 0);
  // The source's beam's-eye view is built and updated at gantry 0, before its angle moves to 90.
  source->setBevRez_p(std::make_unique<TBevRez>(source.get()));
  source->BevRez_p()->UpDate(-1);
  source->setPocG_p(90 * kDeg);
  source->NaplneniBoduCPPoleObecne(source->BodCPS, 1);
  error_output::Capture log;
  ASSERT_TRUE(target->AsignBeam(source.get()));
  EXPECT_EQ(log.count(), 0) << log.all();
  ASSERT_NE(target->BevRez_p(), nullptr);
  EXPECT_NE(target->BevRez_p(), source->BevRez_p());
  // The target's view is a new object that points back at the target.
  EXPECT_EQ(target->BevRez_p()->Beam, target.get());
  // From the side the box is 50 mm wide: the entry lies on the face x = 25.
  EXPECT_NEAR(target->GetBodVstupuCP(1).x, 25, 1.0);
}

// --- Opposed field ---

struct Expected {
  TRozmeryPole jaws;
  bool banksExchanged;  // else rows reversed
};

// For each machine and collimator angle the opposed field's jaws, leaf banks, collimator, gantry
// and focus are checked, and its images must be gone.
TEST_F(BeamAssignOpposed, OpposedFieldMirrorsJawsAndLeaves) {
  TOzarovaciPlan* talvex = Plan(default_linacs::Talvex());    // leaves along X
  TOzarovaciPlan* calvaro = Plan(default_linacs::Calvaro());  // leaves along Y
  struct Case {
    const char* what;
    TOzarovaciPlan* plan;
    QString unit;
    double collimator;
    TRozmeryPole jaws;  // expected
    bool banksExchanged;
    double collimatorAfter;
  };
  const std::vector<Case> cases = {
      {"X leaves at 0", talvex, "X06", 0, {70, 30, 20, 50}, true, 0},
      {"X leaves at 90", talvex, "X06", 90, {30, 70, 50, 20}, false, 90},
      {"X leaves at 180", talvex, "X06", 180, {70, 30, 20, 50}, true, 180},
      {"X leaves at 270", talvex, "X06", 270, {30, 70, 50, 20}, false, 270},
      {"X leaves oblique 30: collimator turned", talvex, "X06", 30, {70, 30, 20, 50}, true, 330},
      {"Y leaves at 0", calvaro, "X07 FFF", 0, {70, 30, 20, 50}, false, 0},
      {"Y leaves at 90", calvaro, "X07 FFF", 90, {30, 70, 50, 20}, true, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = Beam(c.plan, c.unit, 20, c.collimator);
    // Uneven leaves within the jaws, the jaws fitted to them.
    PTMLK& m = a->MLeaf->TMLK;
    // Open leaf pairs are pulled in by k mod 3 and k mod 5, so rows differ and a reversal or bank
    // exchange shows.
    for (size_t k = 0; k < m.banks[0].size(); ++k) {
      if (m.banks[0][k] + m.banks[1][k] > 0) {
        m.banks[0][k] -= double(k % 3);
        m.banks[1][k] -= double(k % 5);
      }
    }
    // ClonyZMLC fits the jaws to the uneven leaves; j keeps those jaws as the reference.
    a->ClonyZMLC(-1, false, false);
    const TRozmeryPole j = a->Kolimace.Rozmer;
    a->setDRR_p(Image(1000));
    auto b = a->Copy(c.plan);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->DRR_p(), nullptr);
    error_output::Capture log;
    a->DusledneProtilehlePole(*b);
    EXPECT_EQ(log.count(), 0) << log.all();

    // Only the expected X1 is read. A value of 70 means the X jaws exchange and the Y jaws stay.
    // Any other value means the Y jaws exchange and the X jaws stay.
    const bool swapX = c.jaws.X1 == 70;
    EXPECT_DOUBLE_EQ(b->Kolimace.Rozmer.X1, swapX ? j.X2 : j.X1);
    EXPECT_DOUBLE_EQ(b->Kolimace.Rozmer.X2, swapX ? j.X1 : j.X2);
    EXPECT_DOUBLE_EQ(b->Kolimace.Rozmer.Y1, swapX ? j.Y1 : j.Y2);
    EXPECT_DOUBLE_EQ(b->Kolimace.Rozmer.Y2, swapX ? j.Y2 : j.Y1);
    const PTMLK& o = b->MLeaf->TMLK;
    const size_t n = m.banks[0].size();
    for (size_t k = 0; k < n; ++k) {
      for (int bank = 0; bank < 2; ++bank) {
        // With banks exchanged, row k takes the other bank's row k. Otherwise the row order
        // reverses within the same bank: with 60 rows, row 0 takes row 59.
        const double expected = c.banksExchanged ? m.banks[1 - bank][k] : m.banks[bank][n - 1 - k];
        EXPECT_DOUBLE_EQ(o.banks[bank][k], expected) << "row " << k << " bank " << bank;
      }
    }
    // Only the oblique collimator turns: 30 becomes 330. Right angles keep their value.
    EXPECT_NEAR(b->Kolimace.Uhel, c.collimatorAfter * kDeg, 1e-12);
    // Gantry 20 becomes 200, half a turn further on.
    EXPECT_NEAR(b->PocG_p(), 200 * kDeg, 1e-12);
    // The central axis recomputed from the other side.
    EXPECT_NEAR(b->GetFocus(1).DistanceFrom(T3DPointR{-a->GetFocus(1).x, -a->GetFocus(1).y, a->GetFocus(1).z}), 0,
                1e-6);
    // The images are dropped even though the copy carried a DRR.
    EXPECT_EQ(b->DRR_p(), nullptr);
    EXPECT_EQ(b->DRN_p(), nullptr);
    EXPECT_EQ(b->SimImg_p(), nullptr);
  }
}

TEST_F(BeamAssignOpposed, OpposedFieldWedgesAndBlocks) {
  TOzarovaciPlan* plan = Plan(default_linacs::Talvex());
  // A collimator that turns only to 100 degrees and from 350 on: 340 is out of reach.
  auto limited = default_linacs::Talvex();
  limited->Kolimator = TPoint{100, 350};
  TOzarovaciPlan* fixedCollimator = Plan(std::move(limited));
  // Builds a wedge of the given kind, number of positions and position.
  auto wedge = [](TDruhKlinu kind, TPocetPozicKlinu positions, TPoziceKlinu at) {
    auto w = std::make_unique<TKlFiltr>();
    w->DruhKlinu = kind;
    w->PocetPozic = positions;
    w->Pozice = at;
    return w;
  };
  struct Case {
    const char* what;
    TOzarovaciPlan* plan;
    double collimator;
    TDruhKlinu kind;
    TPocetPozicKlinu positions;
    TPoziceKlinu at, after;
    double collimatorAfter;
    // When negateX is true, block x coordinates are negated; otherwise y coordinates are.
    bool negateX;  // blocks; else y
  };
  const std::vector<Case> cases = {
      {"internal four-position wedge in", plan, 0, Interni, Ctyri, WIN, WOUT, 0, true},
      {"internal four-position wedge left", plan, 0, Interni, Ctyri, WLeft, WRight, 0, true},
      {"internal wedge at 90", plan, 90, Interni, Ctyri, WOUT, WIN, 90, false},
      {"internal wedge at 270", plan, 270, Interni, Ctyri, WRight, WLeft, 270, false},
      // An external wedge turns the collimator instead; its position stays.
      {"external wedge at 20", plan, 20, Externi, Ctyri, WIN, WIN, 340, true},
      {"single-position internal wedge at 90", plan, 90, Interni, Jedna, WLeft, WLeft, 270, true},
      {"external wedge, collimator cannot turn", fixedCollimator, 20, Externi, Ctyri, WIN, WOUT, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = Beam(c.plan, QStringLiteral("X06"), 0, c.collimator);
    a->setKlin_p(wedge(c.kind, c.positions, c.at));
    auto blocks = std::make_unique<TBlocks>();
    auto k = std::make_unique<TBlok>();
    // The block outline is closed by repeating its first point.
    k->Hranice = {{10, 20}, {30, 20}, {30, -5}, {10, 20}};
    blocks->AddBlok(std::move(k));
    a->setBlocks_p(std::move(blocks));
    auto b = a->Copy(c.plan);
    ASSERT_NE(b, nullptr);
    a->DusledneProtilehlePole(*b);
    // The wedge position on the opposed beam is checked against the case, and the original beam is
    // checked as unchanged.
    EXPECT_EQ(b->Klin_p()->Pozice, c.after);
    EXPECT_EQ(a->Klin_p()->Pozice, c.at) << "this beam stays as it was";
    EXPECT_NEAR(b->Kolimace.Uhel, c.collimatorAfter * kDeg, 1e-12);
    const ArrayOfRPoints& h = b->Blocks_p()->GetBlok(0)->Hranice;
    const ArrayOfRPoints& g = a->Blocks_p()->GetBlok(0)->Hranice;
    ASSERT_EQ(h.size(), g.size());
    for (size_t i = 0; i < h.size(); ++i) {
      EXPECT_EQ(h[i].X, c.negateX ? -g[i].X : g[i].X);
      EXPECT_EQ(h[i].Y, c.negateX ? g[i].Y : -g[i].Y);
    }
  }
}

// The opposed field of the opposed field is the beam again, on random beams.
TEST_F(BeamAssignOpposed, OpposedFieldTwiceIsTheBeam) {
  TOzarovaciPlan* talvex = Plan(default_linacs::Talvex());
  TOzarovaciPlan* calvaro = Plan(default_linacs::Calvaro());
  // The fixed seed gives the same 30 beams on every run.
  std::mt19937 rng(65);
  std::uniform_real_distribution<double> angle(0, 359), shift(-10, 10);
  const double collimators[] = {0, 90, 180, 270, 37};
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    // Odd trials use the machine with Y leaves, even trials the one with X leaves.
    const bool alongY = trial % 2;
    TOzarovaciPlan* plan = alongY ? calvaro : talvex;
    // Gantry angles are whole degrees. The collimator cycles through five angles, and every third
    // trial, starting at 0, uses the other jaws.
    auto a = Beam(plan, alongY ? QStringLiteral("X07 FFF") : QStringLiteral("X06"), std::round(angle(rng)),
                  collimators[trial % 5], trial % 3 ? TRozmeryPole{30, 70, 20, 50} : TRozmeryPole{60, 25, 45, 35});
    PTMLK& m = a->MLeaf->TMLK;
    for (size_t k = 0; k < m.banks[0].size(); ++k) {
      // Only leaf pairs open more than 20 are shifted, by whole steps between -10 and 10.
      if (m.banks[0][k] + m.banks[1][k] > 20) {
        m.banks[0][k] += std::round(shift(rng));
        m.banks[1][k] += std::round(shift(rng));
      }
    }
    a->ClonyZMLC(-1, false, false);
    auto w = std::make_unique<TKlFiltr>();
    w->DruhKlinu = trial % 3 ? Interni : Externi;
    w->PocetPozic = Ctyri;
    // The wedge position cycles through the first four values of TPoziceKlinu.
    w->Pozice = TPoziceKlinu(trial % 4);
    w->MaxPole = TPointR{400, 400};  // the wedge limits no field here
    a->setKlin_p(std::move(w));
    auto blocks = std::make_unique<TBlocks>();
    auto k = std::make_unique<TBlok>();
    // A random triangle near the origin, closed on the next line by repeating its first point.
    k->Hranice = {{shift(rng), shift(rng)}, {20 + shift(rng), shift(rng)}, {shift(rng), 20 + shift(rng)}};
    k->Hranice.push_back(k->Hranice.front());
    blocks->AddBlok(std::move(k));
    a->setBlocks_p(std::move(blocks));

    auto b = a->Copy(plan);
    ASSERT_NE(b, nullptr);
    a->DusledneProtilehlePole(*b);
    auto c = b->Copy(plan);
    ASSERT_NE(c, nullptr);
    b->DusledneProtilehlePole(*c);

    // Jaws, leaves, wedge and blocks are compared exactly, not within a tolerance.
    EXPECT_EQ(c->Kolimace.Rozmer.X1, a->Kolimace.Rozmer.X1);
    EXPECT_EQ(c->Kolimace.Rozmer.X2, a->Kolimace.Rozmer.X2);
    EXPECT_EQ(c->Kolimace.Rozmer.Y1, a->Kolimace.Rozmer.Y1);
    EXPECT_EQ(c->Kolimace.Rozmer.Y2, a->Kolimace.Rozmer.Y2);
    EXPECT_EQ(c->MLeaf->TMLK.banks[0], a->MLeaf->TMLK.banks[0]);
    EXPECT_EQ(c->MLeaf->TMLK.banks[1], a->MLeaf->TMLK.banks[1]);
    EXPECT_EQ(c->Klin_p()->Pozice, a->Klin_p()->Pozice);
    EXPECT_EQ(c->Blocks_p()->GetBlok(0)->Hranice, a->Blocks_p()->GetBlok(0)->Hranice);
    EXPECT_NEAR(c->Kolimace.Uhel, a->Kolimace.Uhel, 1e-12);
    // Gantry angles are compared modulo a full turn: std::remainder brings the difference into
    // [-pi, pi], so 0 and 2 pi count as equal.
    EXPECT_NEAR(std::remainder(c->PocG_p() - a->PocG_p(), 2 * kPi), 0, 1e-12);
    EXPECT_NEAR(std::remainder(c->KoncG_p() - a->KoncG_p(), 2 * kPi), 0, 1e-12);
    EXPECT_EQ(c->PocStul_p(), a->PocStul_p());
    EXPECT_NEAR(c->GetBodVstupuCP(1).DistanceFrom(a->GetBodVstupuCP(1)), 0, 1e-6);
  }
}

}  // namespace
