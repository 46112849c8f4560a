// The plan's beams collection: look-up by number, addition (an ordinary plan refuses a number it
// has, a sum plan renumbers), replacement of a beam, histogram look-up and addition of a machine.
// CTest label: services
#include "core/error_output.h"
#include "plan/tests/plan_mlc_beams_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using beams_lock_test::Linac;

class PlanServicesBeamList : public beams_lock_test::PlanFixture {};

std::vector<int32_t> Numbers(const TOzarovaciPlan& p) {
  std::vector<int32_t> n;
  for (int32_t i = 0; i < p.PocetPoli(); ++i) n.push_back(p.Pole(i)->Cislo_p());
  return n;
}

TEST_F(PlanServicesBeamList, GetFieldFindsTheFirstOfItsNumberAndMakesItCurrent) {
  auto m = Linac("L", 40, 10, 5);
  TOzarovaciPlan& p = NewPlan(*m);
  AddBeam(p, 1);
  TBeam& firstTwo = AddBeam(p, 2);
  AddBeam(p, 2);
  p.KolekcePoli->ItemIndex = 0;

  EXPECT_EQ(p.GetField(2), &firstTwo);
  EXPECT_EQ(p.KolekcePoli->ItemIndex, 1);
  error_output::Capture lines;
  EXPECT_EQ(p.GetField(7), nullptr);
  EXPECT_EQ(p.KolekcePoli->ItemIndex, 1) << "a number no beam has leaves the current item";
  EXPECT_EQ(lines.count(), 0);
}

TEST_F(PlanServicesBeamList, AnOrdinaryPlanRefusesANumberItHasAndTheBeamStaysWithTheCaller) {
  auto m = Linac("L", 40, 10, 5);
  TOzarovaciPlan& p = NewPlan(*m);
  std::unique_ptr<TBeam> one = MakeBeam(p, 1), two = MakeBeam(p, 2), again = MakeBeam(p, 2);
  TBeam* twoRaw = two.get();
  EXPECT_TRUE(p.AddField(one));
  EXPECT_TRUE(p.AddField(two));
  EXPECT_EQ(one, nullptr) << "the plan took the beam over";

  error_output::Capture lines;
  EXPECT_FALSE(p.AddField(again));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Cislo_p(), 2) << "a refused beam is not renumbered";
  EXPECT_EQ(Numbers(p), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(p.Pole(1), twoRaw);
  EXPECT_EQ(lines.count(), 0) << "a refusal is an answer, not a failure";

  // A raw beam is for a sum plan only: the ordinary plan keeps its list and writes its line.
  EXPECT_FALSE(p.AddField(again.get()));
  std::unique_ptr<TBeam> none;
  EXPECT_FALSE(p.AddField(none));
  ASSERT_EQ(lines.count(), 2);
  EXPECT_EQ(lines.line(0).rfind("Class: TOzarovaciPlan, Function: AddField Error: ", 0), 0u) << lines.line(0);
  EXPECT_EQ(p.PocetPoli(), 2);
}

TEST_F(PlanServicesBeamList, ASumPlanRenumbersATakenNumberToTheSmallestFreeOne) {
  auto m = Linac("L", 40, 10, 5);
  TOzarovaciPlan& member = NewPlan(*m);
  TBeam& b1 = AddBeam(member, 1);
  TBeam& b2 = AddBeam(member, 2);
  TBeam& b4 = AddBeam(member, 4);
  TBeam& other2 = AddBeam(member, 2);
  TBeam& free7 = AddBeam(member, 7);
  TOzarovaciPlan sum(&study_, nullptr, "S", "1.9", _sumacni, std::make_unique<TSouctovyPlan>(1));

  for (TBeam* b : {&b1, &b2, &b4}) ASSERT_TRUE(sum.AddField(b));
  member.VypSvz.emplace_back();  // an empty slot stands for a calculation beam here

  // A free number is kept and the member's calculation beams stay.
  ASSERT_TRUE(sum.AddField(&free7));
  EXPECT_EQ(free7.Cislo_p(), 7);
  EXPECT_EQ(member.VypSvz.size(), 1u);

  // A taken number becomes the smallest free one, and the member's calculation beams go.
  ASSERT_TRUE(sum.AddField(&other2));
  EXPECT_EQ(other2.Cislo_p(), 3);
  EXPECT_TRUE(member.VypSvz.empty());
  EXPECT_EQ(Numbers(sum), (std::vector<int32_t>{1, 2, 4, 7, 3}));
  EXPECT_EQ(sum.Pole(4), &other2) << "the sum plan refers to the member's own beam";

  // The sum plan never takes a beam over.
  error_output::Capture lines;
  std::unique_ptr<TBeam> owned = MakeBeam(member, 9);
  EXPECT_FALSE(sum.AddField(owned));
  EXPECT_NE(owned, nullptr);
  EXPECT_EQ(lines.count(), 1);
  EXPECT_EQ(sum.PocetPoli(), 5);
}

TEST_F(PlanServicesBeamList, SetFieldReplacesTheSlotAtItsIndexAndResetsTheDose) {
  auto m = Linac("L", 40, 10, 5);
  TOzarovaciPlan& p = NewPlan(*m);
  AddBeam(p, 1);
  AddBeam(p, 2).MU_Time = std::make_unique<TMU_Cas>();
  p.setNormH_p(5);
  std::unique_ptr<TBeam> replacement = MakeBeam(p, 8);
  TBeam* raw = replacement.get();

  EXPECT_TRUE(p.SetField(0, replacement));
  EXPECT_EQ(replacement, nullptr);
  EXPECT_EQ(p.Pole(0), raw);
  EXPECT_EQ(Numbers(p), (std::vector<int32_t>{8, 2}));
  EXPECT_EQ(p.NormH_p(), -1.0) << "the dose was reset";
  EXPECT_EQ(p.Pole(1)->MU_Time_p(), nullptr);

  error_output::Capture lines;
  std::unique_ptr<TBeam> outside = MakeBeam(p, 9);
  for (int32_t ind : {-1, 2}) {
    SCOPED_TRACE(ind);
    EXPECT_FALSE(p.SetField(ind, outside));
    EXPECT_NE(outside, nullptr);
  }
  ASSERT_EQ(lines.count(), 2);
  EXPECT_EQ(lines.line(0).rfind("Class: TOzarovaciPlan, Function: SetField Error: ", 0), 0u) << lines.line(0);
  EXPECT_EQ(Numbers(p), (std::vector<int32_t>{8, 2}));
}

TEST_F(PlanServicesBeamList, HistogramLookUpIgnoresCase) {
  auto m = Linac("L", 40, 10, 5);
  TOzarovaciPlan& p = NewPlan(*m);
  auto h = std::make_unique<THistogram>();
  h->NazevStr = QStringLiteral("Rectum");
  THistogram* raw = h.get();
  p.KolekceHistogramu->Add(std::move(h));
  EXPECT_EQ(p.GetHistogram(QStringLiteral("RECTUM")), raw);
  EXPECT_EQ(p.GetHistogram(QStringLiteral("Bladder")), nullptr);
}

TEST_F(PlanServicesBeamList, AddOzarAddsACopyOnceByName) {
  auto m = Linac("L", 40, 10, 5);
  auto other = Linac("M", 40, 10, 5);
  TOzarovaciPlan& p = NewPlan(*m);
  error_output::Capture lines;

  p.AddOzar(other.get());
  ASSERT_EQ(p.KolOzr_p()->Count(), 2);
  EXPECT_NE(p.KolOzr_p()->Ozarovac(1), other.get()) << "the plan holds its own copy";
  EXPECT_EQ(p.KolOzr_p()->Ozarovac(1)->Nazev, "M");
  EXPECT_EQ(p.KolOzr_p()->Ozarovac(1)->PocetSvazku(), 1);

  other->Nazev = QStringLiteral("m");  // the same name in other letters
  p.AddOzar(other.get());
  p.AddOzar(nullptr);
  EXPECT_EQ(p.KolOzr_p()->Count(), 2);
  EXPECT_EQ(lines.count(), 0);
}

}  // namespace
