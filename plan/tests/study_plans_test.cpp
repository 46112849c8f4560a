// The plans of a study (look-up, storing, deleting, sum plans), the plan's approval field, kind,
// states and locking, and the bookkeeping of its dose grid, with the dose calculation still
// unavailable.
// CTest label: study-plans
#include "beam/beam.h"
#include "beam/tests/study_plan_linac.h"
#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "ct/tests/study_query_support.h"
#include "machines/blocks.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using study_plan_test::MakeLinac;
using namespace study_query;

namespace {

// rfind starting at position 0 can only match at the start, so this is true exactly when s begins
// with prefix; an empty prefix always matches.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class StudyQueryFixture : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    CommonData->setVoxelSize_p(2.5);
    QuietDesktop().Reset();
  }
  void TearDown() override {
    QuietDesktop().Reset();
    CommonData = std::move(saved_);
  }

  // A plan of the study with n beams numbered 1..n, in the study's list.
  TOzarovaciPlan* AddPlan(TCTStudy& study, const QString& name, int beams = 0, TTypPlanu kind = _klasik) {
    // Every plan gets its own linac from MakeLinac, and every beam gets the code "X06" and a
    // number from 1 to beams, in order.
    auto linac = MakeLinac();
    auto plan = std::make_unique<TOzarovaciPlan>(&study, linac.get(), name, "1.2.3", kind, nullptr);
    for (int i = 1; i <= beams; ++i) {
      auto b = std::make_unique<TBeam>(plan.get());
      b->setOzarKod_p("X06");
      b->setCislo_p(i);
      plan->KolekcePoli->Add(std::move(b));
    }
    // The raw pointer has to be taken before the move, since plan is empty afterwards; it stays
    // valid while the study holds the plan.
    TOzarovaciPlan* raw = plan.get();
    study.AddPlanObject(std::move(plan));
    return raw;
  }

  // A sum plan has no linac and a record naming its members; VytvorPropojeniSumacnihoPlanu links
  // it only to the members the study holds at that moment.
  TOzarovaciPlan* AddSumPlan(TCTStudy& study, const QString& name, const std::vector<QString>& members) {
    auto record = std::make_unique<TSouctovyPlan>(int32_t(members.size()));
    record->SeznamPlanu = members;
    auto plan = std::make_unique<TOzarovaciPlan>(&study, nullptr, name, "1.2.4", _sumacni, std::move(record));
    TOzarovaciPlan* raw = plan.get();
    study.AddPlanObject(std::move(plan));
    study.VytvorPropojeniSumacnihoPlanu(name);
    return raw;
  }

  // Beam pointers in plan order, so tests compare identity, for example a sum plan's borrowed
  // beams with its member's own.
  static std::vector<TBeam*> Beams(const TOzarovaciPlan& p) {
    std::vector<TBeam*> v;
    for (int32_t i = 0; i < p.PocetPoli(); ++i) v.push_back(p.Pole(i));
    return v;
  }

 private:
  std::unique_ptr<TCommonData> saved_;
};

// --- Plans of the study ---

using StudyPlans = StudyQueryFixture;

// GetPlan folds only A-Z and returns the first match; GetSumacniPlan folds any letter but only
// finds sum plans.
TEST_F(StudyPlans, NameComparisons) {
  TCTStudy s;
  TOzarovaciPlan* first = AddPlan(s, "Plan A");
  AddPlan(s, "plan a");
  TOzarovaciPlan* accented = AddPlan(s, QString::fromUtf8("Plán"));
  TOzarovaciPlan* sum = AddSumPlan(s, QString::fromUtf8("Součet"), {"Plan A"});
  EXPECT_EQ(s.GetPlan("PLAN A"), first);  // the first of two equal names
  EXPECT_EQ(s.GetPlan(QString::fromUtf8("plán")), accented);
  EXPECT_EQ(s.GetPlan(QString::fromUtf8("PLÁN")), nullptr);  // only A-Z fold
  EXPECT_EQ(s.GetSumacniPlan(QString::fromUtf8("SOUČET")), sum);  // any letter folds
  EXPECT_EQ(s.GetSumacniPlan("Plan A"), nullptr);  // not a sum plan
  EXPECT_EQ(s.GetPlan("none"), nullptr);
}

// The member lookup is case-insensitive ("a" finds A, "b" finds B) and returns the later sum plan
// when two name the member; a sum plan's own name or an unknown name gives nullptr.
TEST_F(StudyPlans, SumPlanHoldingAPlan) {
  TCTStudy s;
  AddPlan(s, "A", 1);
  AddPlan(s, "B", 1);
  AddSumPlan(s, "S1", {"a", "B"});
  TOzarovaciPlan* s2 = AddSumPlan(s, "S2", {"A"});
  EXPECT_EQ(s.PlanJeObsazen_v_SumPlanu("A"), s2);  // the later of two
  EXPECT_EQ(s.PlanJeObsazen_v_SumPlanu("b"), s.GetPlan("S1"));
  EXPECT_EQ(s.PlanJeObsazen_v_SumPlanu("S1"), nullptr);
  EXPECT_EQ(s.PlanJeObsazen_v_SumPlanu("missing"), nullptr);
}

TEST_F(StudyPlans, DeletingAMemberDeletesItsSumPlanAndPacksTheList) {
  TCTStudy s;
  AddPlan(s, "A", 1);
  TOzarovaciPlan* b = AddPlan(s, "B", 2);
  TOzarovaciPlan* s1 = AddSumPlan(s, "S1", {"A", "B"});
  AddSumPlan(s, "S2", {"A", "B"});
  AddPlan(s, "C");
  // S1 borrows A's one beam and B's two, hence three.
  ASSERT_EQ(s1->PocetPoli(), 3);
  error_output::Capture lines;
  // The name is folded, so "a" deletes A; of the two sum plans naming A only the later, S2, goes
  // with it, while S1 stays and is relinked to the members left. The list is packed to B, S1, C
  // with no null gaps.
  s.ZrusPlan("a");
  ASSERT_EQ(s.PocetPlanu(), 3);  // A and the later sum plan S2 are gone
  for (int32_t i = 0; i < s.PocetPlanu(); ++i) EXPECT_NE(s.Plan(i), nullptr);
  EXPECT_EQ(s.Plan(0), b);
  EXPECT_EQ(s.Plan(1), s1);
  // The sum plan left over borrows only beams that still exist.
  EXPECT_EQ(Beams(*s1), Beams(*b));
  s.ZrusPlan("nothing");
  EXPECT_EQ(s.PocetPlanu(), 3);
  s.ZrusPlan("S1");  // a sum plan alone: its members stay
  EXPECT_EQ(s.PocetPlanu(), 2);
  EXPECT_EQ(b->PocetPoli(), 2);
  EXPECT_EQ(lines.count(), 0);
}

// A stored plan whose name matches an existing one ignoring case takes that plan's index, and
// every sum plan naming it is relinked to the new plan's beams.
TEST_F(StudyPlans, StoringReplacesByNameInPlace) {
  TCTStudy s;
  AddPlan(s, "A");
  AddPlan(s, "B", 1);
  TOzarovaciPlan* sum = AddSumPlan(s, "S", {"B"});
  auto linac = MakeLinac();
  auto replacement = std::make_unique<TOzarovaciPlan>(&s, linac.get(), "b", "9.9", _klasik, nullptr);
  for (int i = 1; i <= 2; ++i) {
    auto beam = std::make_unique<TBeam>(replacement.get());
    beam->setCislo_p(i);
    replacement->KolekcePoli->Add(std::move(beam));
  }
  TOzarovaciPlan* raw = replacement.get();
  s.UlozPlan(std::move(replacement));
  ASSERT_EQ(s.PocetPlanu(), 3);
  EXPECT_EQ(s.Plan(1), raw);
  EXPECT_EQ(Beams(*sum), Beams(*raw));  // the sum plan borrows the new plan's beams

  // Storing the object the study already holds, wrapped in a new unique_ptr: it stays at index 1
  // with its two beams. A plan with a new name is appended at the end, giving four.
  s.UlozPlan(std::unique_ptr<TOzarovaciPlan>(raw));  // the very object: nothing is freed
  EXPECT_EQ(s.Plan(1), raw);
  EXPECT_EQ(raw->PocetPoli(), 2);
  s.UlozPlan(std::make_unique<TOzarovaciPlan>(&s, nullptr, "New", "", _klasik, nullptr));
  EXPECT_EQ(s.PocetPlanu(), 4);
  EXPECT_EQ(s.Plan(3)->Nazev, "New");
}

TEST_F(StudyPlans, StoringARenamedStoredPlanNeverHoldsItTwice) {
  TCTStudy s;
  AddPlan(s, "A", 1);
  AddPlan(s, "B");
  TOzarovaciPlan* c = AddPlan(s, "C", 2);
  TOzarovaciPlan* sum = AddSumPlan(s, "S", {"A"});
  error_output::Capture lines;

  c->Nazev = "D";  // a new name: it stays where it is
  // The renamed plan keeps its own index 2 and the count stays at four, so the study never holds
  // the same object twice.
  s.UlozPlan(std::unique_ptr<TOzarovaciPlan>(c));
  ASSERT_EQ(s.PocetPlanu(), 4);
  EXPECT_EQ(s.Plan(2), c);

  c->Nazev = "a";  // the name of an earlier plan: that plan goes, this one takes its place
  // Under A's name the plan replaces A at index 0 and leaves its own slot, so four plans become
  // three: c, B, S.
  s.UlozPlan(std::unique_ptr<TOzarovaciPlan>(c));
  ASSERT_EQ(s.PocetPlanu(), 3);
  EXPECT_EQ(s.Plan(0), c);
  EXPECT_EQ(s.Plan(1)->Nazev, "B");
  EXPECT_EQ(s.Plan(2), sum);
  EXPECT_EQ(Beams(*sum), Beams(*c));  // the sum plan borrows the surviving plan's beams
  EXPECT_EQ(lines.count(), 0);
}

TEST_F(StudyPlans, SumPlanRebuildSkipsMissingMembersAndIsIdempotent) {
  TCTStudy s;
  TOzarovaciPlan* a = AddPlan(s, "A", 2);
  TOzarovaciPlan* b = AddPlan(s, "B", 1);
  // The name "gone" matches no plan and is skipped; the beams come in member order, A's two and
  // then B's one.
  TOzarovaciPlan* sum = AddSumPlan(s, "S", {"A", "gone", "B"});
  const std::vector<TBeam*> expected{a->Pole(0), a->Pole(1), b->Pole(0)};
  EXPECT_EQ(Beams(*sum), expected);
  // B's beam was numbered 1, which A's beams already used in the sum plan, so it is renumbered to
  // 3, the smallest free number, on the member's beam itself.
  EXPECT_EQ(b->Pole(0)->Cislo_p(), 3);  // a number the sum plan had already: the smallest free
  // Linking again by the folded name "s" gives the same beams and numbers, and members keep their
  // own beams.
  s.VytvorPropojeniSumacnihoPlanu("s");
  EXPECT_EQ(Beams(*sum), expected);
  EXPECT_EQ(b->Pole(0)->Cislo_p(), 3);
  EXPECT_EQ(a->PocetPoli(), 2);  // the members keep their beams
}

// A sum plan naming another sum plan does not take that plan's beams: S1 borrows only A's beam and
// S2, naming only S1, has none.
TEST_F(StudyPlans, SumPlansNamingEachOtherAreNoMembers) {
  TCTStudy s;
  TOzarovaciPlan* a = AddPlan(s, "A", 1);
  TOzarovaciPlan* s1 = AddSumPlan(s, "S1", {"S2", "A"});
  TOzarovaciPlan* s2 = AddSumPlan(s, "S2", {"S1"});
  EXPECT_EQ(Beams(*s1), Beams(*a));
  EXPECT_EQ(s2->PocetPoli(), 0);
  // A's NormH is set so that the reset through S1 shows on A as -1, even though S1 and S2 name
  // each other.
  a->NormH = 3;
  s1->ResetDoseField();  // ends, and reaches the real member
  s2->ZeroDoseField();
  EXPECT_EQ(a->NormH, -1);
}

TEST_F(StudyPlans, SumPlanTotalDoseFromItsMembers) {
  TCTStudy s;
  TOzarovaciPlan* a = AddPlan(s, "A");
  TOzarovaciPlan* b = AddPlan(s, "B");
  a->CelkovaDavka = 60;
  a->ReferencUroven = 1;
  b->CelkovaDavka = 10;
  b->ReferencUroven = 0.5;
  TOzarovaciPlan* sum = AddSumPlan(s, "S", {"A", "B", "missing"});
  // The total is each present member's CelkovaDavka divided by its ReferencUroven: 60 / 1 + 10 /
  // 0.5 = 80; "missing" adds nothing and a sum plan without members totals 0.
  EXPECT_DOUBLE_EQ(sum->CelkovaDavka_p(), 80);
  TOzarovaciPlan* empty = AddSumPlan(s, "E", {});
  EXPECT_EQ(empty->CelkovaDavka_p(), 0);

  // A stored sum plan joining its study takes its total as its normalisation.
  sum->Owner = nullptr;
  // With Owner cleared as in a loaded plan, setOwner_p makes the sum plan's NormH its total of 80.
  // A classic plan given the same study again keeps NormH 5; given another study, it is reset to
  // -1.
  sum->setOwner_p(&s);
  EXPECT_DOUBLE_EQ(sum->NormH, 80);
  TCTStudy other;
  a->NormH = 5;
  a->setOwner_p(&s);
  EXPECT_EQ(a->NormH, 5);
  a->setOwner_p(&other);
  EXPECT_EQ(a->NormH, -1);
}

TEST_F(StudyPlans, ResetOfAllPlans) {
  TCTStudy s;
  TOzarovaciPlan* a = AddPlan(s, "A", 1);
  a->setStav_p(locked);
  a->NormH = 3;
  // Resetting all plans moves a locked plan back to working, unlocks its beams and sets NormH to
  // -1.
  s.ResetDDplanu();
  EXPECT_EQ(a->Stav, working);
  EXPECT_FALSE(a->Pole(0)->Zamceno_p());
  EXPECT_EQ(a->NormH, -1);
}

TEST_F(StudyPlans, PlansAfterAChangeOfAnatomy) {
  {
    TCTStudy s;
    // Mode 0 on a study without plans shows no message; with plans it deletes them all and shows
    // message 2283 under caption 1228.
    s.PlanyPodleAnatomie(0, "");
    EXPECT_TRUE(QuietDesktop().messages().empty());
    AddPlan(s, "A");
    AddPlan(s, "B");
    s.PlanyPodleAnatomie(0, "");
    EXPECT_EQ(s.PocetPlanu(), 0);
    ASSERT_EQ(QuietDesktop().messages().size(), 1u);
    EXPECT_EQ(QuietDesktop().messages()[0].Text, LanguageText(2283));
    EXPECT_EQ(QuietDesktop().messages()[0].Caption, LanguageText(1228));
  }
  QuietDesktop().Reset();
  {
    TCTStudy s;
    AddSlice(s, 0);
    AddSlice(s, 5);
    TOzarovaciPlan* on = AddPlan(s, "On", 2);
    on->Pole(0)->setBodCPS_p({0, 0, 40});
    // Slices lie at z 0 and 5: "On" has a beam at z 5.05, which keeps it, while "Off" has its only
    // beam at z 2.5 and is deleted; the sum plan is relinked to On's beams and one message is
    // shown.
    on->Pole(1)->setBodCPS_p({0, 0, 5.05});  // one beam on a slice keeps the plan
    TOzarovaciPlan* off = AddPlan(s, "Off", 1);
    off->Pole(0)->setBodCPS_p({0, 0, 2.5});
    AddPlan(s, "Empty");  // without beams never deleted
    TOzarovaciPlan* sum = AddSumPlan(s, "S", {"On", "Off"});
    s.PlanyPodleAnatomie(1, "");
    EXPECT_EQ(s.PocetPlanu(), 3);
    EXPECT_EQ(s.GetPlan("Off"), nullptr);
    EXPECT_EQ(Beams(*sum), Beams(*on));
    EXPECT_EQ(QuietDesktop().messages().size(), 1u);
  }
  QuietDesktop().Reset();
  {
    TCTStudy s;
    TOzarovaciPlan* kept = AddPlan(s, "Imp", 0, _import);
    kept->Stav = approved;
    TOzarovaciPlan* reset = AddPlan(s, "Cl");
    reset->Stav = locked;
    reset->VoxelField = std::make_unique<TVoxelField>(5.0, T3DPointR{}, T3Dim{1, 1, 1});
    // Mode 2 asks about the approved imported plan with a question (Typ 1, Obr 3) that gets the
    // scripted answer, and it stays approved; the locked classic plan goes to working and loses
    // its grid.
    QuietDesktop().ScriptAnswers({6});
    s.PlanyPodleAnatomie(2, "");
    EXPECT_EQ(kept->Stav, approved);
    EXPECT_EQ(reset->Stav, working);
    EXPECT_EQ(reset->VoxelField, nullptr);
    const auto m = QuietDesktop().messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].Text, LanguageText(446) + " Imp - " + LanguageText(110) + QChar(13) + LanguageText(2289) + "?");
    EXPECT_EQ(m[0].Typ, 1);
    EXPECT_EQ(m[0].Obr, 3);
    // The second message comes because the grid's voxel size of 5 differs from the settings' 2.5
    // set in SetUp.
    EXPECT_EQ(m[1].Text, LanguageText(2284));  // the grid's voxel size differed from the settings'
  }
  QuietDesktop().Reset();
  {
    TCTStudy s;
    TOzarovaciPlan* with = AddPlan(s, "With");
    with->KolekceHistogramu->Add(std::make_unique<THistogram>("PTV", 1));
    with->KolekceHistogramu->Add(std::make_unique<THistogram>("ptv", 1));
    with->KolekceHistogramu->Add(std::make_unique<THistogram>("Lung", 1));
    with->Stav = approved;
    TOzarovaciPlan* without = AddPlan(s, "Without");
    without->Stav = approved;
    // Mode 3 removes the histogram whose name is exactly "PTV"; "ptv" differs in case and stays.
    // Only a plan that lost a histogram goes to working, and no message is shown.
    s.PlanyPodleAnatomie(3, "PTV");
    ASSERT_EQ(with->KolekceHistogramu->Count(), 2);
    EXPECT_EQ(with->KolekceHistogramu->Histogram(0)->NazevStr, "ptv");
    EXPECT_EQ(with->Stav, working);
    EXPECT_EQ(without->Stav, approved);
    EXPECT_TRUE(QuietDesktop().messages().empty());
  }
}

// --- Approval field, kind, states and locking ---

using StudyPlansPlanStates = StudyQueryFixture;

TEST_F(StudyPlansPlanStates, ApprovalField) {
  TCTStudy s;
  TOzarovaciPlan* p = AddPlan(s, "P");
  // The field Schvalil packs approver, phantom, original plan UID and kind, in that order, joined
  // by "$"; the setters fill the parts that are missing, and the kind part is empty for _klasik
  // and _import.
  const struct {
    const char* what;
    std::function<void(TOzarovaciPlan&)> edit;
    const char* field;
    const char* approver;
    const char* phantom;
    TTypPlanu kind;
    int beeps;
  } cases[] = {
      {"empty", [](TOzarovaciPlan&) {}, "", "", "", _klasik, 1},
      {"phantom into empty", [](TOzarovaciPlan& q) { q.setJmenoFantomu_p("Water"); }, "$Water$$", "", "Water", _klasik, 1},
      {"approver after", [](TOzarovaciPlan& q) { q.setSchvalil_p("Dr X"); }, "Dr X$Water$$", "Dr X", "Water", _klasik, 1},
      {"uid", [](TOzarovaciPlan& q) { q.setUIDOrigPlanu_p("1.2"); }, "Dr X$Water$1.2$", "Dr X", "Water", _klasik, 1},
      {"kind", [](TOzarovaciPlan& q) { q.setTypOrigPlanu_p(_IMRT); }, "Dr X$Water$1.2$_IMRT", "Dr X", "Water", _IMRT, 0},
      {"kind replaced", [](TOzarovaciPlan& q) { q.setTypOrigPlanu_p(_IMAT); }, "Dr X$Water$1.2$_IMAT", "Dr X", "Water", _IMAT, 0},
      {"import is empty", [](TOzarovaciPlan& q) { q.setTypOrigPlanu_p(_import); }, "Dr X$Water$1.2$", "Dr X", "Water", _klasik, 1},
      {"name alone", [](TOzarovaciPlan& q) { q.Schvalil = "Dr Y"; }, "Dr Y", "Dr Y", "", _klasik, 1},
      {"three dollars", [](TOzarovaciPlan& q) { q.Schvalil = "$$$"; }, "$$$", "", "", _klasik, 1},
      {"five parts read", [](TOzarovaciPlan& q) { q.Schvalil = "a$b$c$_portal$e"; }, "a$b$c$_portal$e", "a", "b", _portal, 0},
      {"five parts cut", [](TOzarovaciPlan& q) { q.setJmenoFantomu_p("B"); }, "a$B$c$_portal", "a", "B", _portal, 0},
      {"case matters", [](TOzarovaciPlan& q) { q.Schvalil = "$$$_imrt"; }, "$$$_imrt", "", "", _klasik, 1},
  };
  // The cases run in order on one plan, each starting from the field the previous one left. The
  // desktop is reset after the edit, so the beeps come from the reads alone: one when the kind
  // part cannot be read as a kind, as with "_imrt", whose case differs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.edit(*p);
    QuietDesktop().Reset();
    EXPECT_EQ(p->Schvalil, c.field);
    EXPECT_EQ(p->Schvalil_p(), c.approver);
    EXPECT_EQ(p->JmenoFantomu_p(), c.phantom);
    EXPECT_EQ(p->TypOrigPlanu_p(), c.kind);
    EXPECT_EQ(QuietDesktop().beeps(), c.beeps);
  }
}

TEST_F(StudyPlansPlanStates, ApproverDateAndAuthorReachSumPlanAndMembers) {
  TCTStudy s;
  TOzarovaciPlan* a = AddPlan(s, "A");
  TOzarovaciPlan* b = AddPlan(s, "B");
  a->Schvalil = "old$PhA$1.1$_IMRT";
  TOzarovaciPlan* sum = AddSumPlan(s, "S", {"A", "B", "missing"});
  // The approver set on the sum plan is written into every present member's field, keeping that
  // member's other parts; B's empty field becomes "Boss$$$".
  sum->setSchvalil_p("Boss");
  EXPECT_EQ(a->Schvalil, "Boss$PhA$1.1$_IMRT");
  EXPECT_EQ(b->Schvalil, "Boss$$$");
  b->setSchvalil_p("Deputy");
  EXPECT_EQ(sum->Schvalil, "Deputy");  // the bare approver as the whole field
  // The date goes from the sum plan to its members, and the author from a member up to the sum
  // plan.
  sum->setDatum_p(45000);
  EXPECT_EQ(a->Datum, 45000);
  a->setVypracoval_p("Author");
  EXPECT_EQ(sum->Vypracoval, "Author");
  EXPECT_EQ(b->Vypracoval, "");  // written directly: nothing goes further
}

TEST_F(StudyPlansPlanStates, LockingPropagatesOverSumPlans) {
  TCTStudy s;
  TOzarovaciPlan* a = AddPlan(s, "A", 1);
  TOzarovaciPlan* b = AddPlan(s, "B", 1);
  TOzarovaciPlan* sum = AddSumPlan(s, "S", {"A", "B"});
  // Approving a plan locks its beams.
  b->setStav_p(approved);
  EXPECT_TRUE(b->Pole(0)->Zamceno_p());
  a->setStav_p(locked);
  EXPECT_EQ(sum->Stav, working);
  b->setStav_p(locked);
  // The sum plan becomes locked only once every member is locked, and goes back to working when
  // any member does; unlocking A also unlocks its beam.
  EXPECT_EQ(sum->Stav, locked);
  a->setStav_p(working);
  EXPECT_EQ(sum->Stav, working);
  EXPECT_FALSE(a->Pole(0)->Zamceno_p());

  sum->setStav_p(approved);  // only its own state: the borrowed beams keep their locks
  EXPECT_EQ(sum->Stav, approved);
  EXPECT_FALSE(a->Pole(0)->Zamceno_p());
  EXPECT_TRUE(b->Pole(0)->Zamceno_p());

  TOzarovaciPlan* withMissing = AddSumPlan(s, "T", {"B", "missing"});
  b->setStav_p(locked);
  // With one member name missing, the sum plan stays working even though B is locked.
  EXPECT_EQ(withMissing->Stav, working);  // a missing member counts as not locked
}

TEST_F(StudyPlansPlanStates, ChangeOfKind) {
  TCTStudy s;
  TOzarovaciPlan* p = AddPlan(s, "P", 3);
  for (int i = 0; i < 3; ++i) {
    p->Pole(i)->setKlin_p(std::make_unique<TKlFiltr>());
    p->Pole(i)->setBlocks_p(std::make_unique<TBlocks>());
    p->Pole(i)->setVahovyFaktor_p(0.3);
  }
  // A change to _IMRT removes every beam's wedge and blocks, sets each weight to 1 and gives each
  // of the three beams 30 arc steps.
  p->ZmenaTypuPlanu(_IMRT);
  EXPECT_EQ(p->TypPlanu, _IMRT);
  EXPECT_EQ(p->KolekceIMRTObjemu->ArcSteps, (std::vector<int32_t>{30, 30, 30}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p->Pole(i)->Klin_p(), nullptr);
    EXPECT_EQ(p->Pole(i)->Blocks_p(), nullptr);
    EXPECT_EQ(p->Pole(i)->VahovyFaktor_p(), 1.0);
  }

  p->Pole(0)->setTechnikaOzareni_p(KYV);
  for (int i = 0; i < 2; ++i) p->Pole(i)->setIMRTSequence_p(std::make_unique<TIMRTSequence>(true));
  // Back to _klasik, the arc beam (KYV) gets an empty static sequence and the static beam loses
  // its sequence; a plan without beams just changes its kind.
  p->ZmenaTypuPlanu(_klasik);
  EXPECT_EQ(p->TypPlanu, _klasik);
  ASSERT_NE(p->Pole(0)->IMRTSequence_p(), nullptr);  // the arc beam: an empty static sequence
  EXPECT_EQ(p->Pole(0)->IMRTSequence_p()->PocetSeg, 0);
  EXPECT_FALSE(p->Pole(0)->IMRTSequence_p()->Dynamicky);
  EXPECT_EQ(p->Pole(1)->IMRTSequence_p(), nullptr);

  TOzarovaciPlan* empty = AddPlan(s, "E");
  empty->ZmenaTypuPlanu(_portal);
  EXPECT_EQ(empty->TypPlanu, _portal);
}

TEST_F(StudyPlansPlanStates, GantryDifference) {
  TCTStudy s;
  TOzarovaciPlan* p = AddPlan(s, "P", 2);
  // The gantry angles are stored in radians and the difference is returned in whole degrees, with
  // the order of the beams not mattering: 45 and 135.4 give 90.
  constexpr double deg = std::numbers::pi / 180;
  const struct {
    double g1, g2, expected;
  } cases[] = {{350, 10, 20}, {0, 180, 180}, {10, 350, 20}, {90, 270, 180}, {0, 0, 0}, {45, 135.4, 90}, {720, 10, 10},
               // Negative angles count their whole turns too: never a negative difference.
               {-300, 170, 110}, {-60, 60, 120}, {-400, 10, 50}, {-720, 180, 180}, {-10, 350, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.g1);
    p->Pole(0)->Uhel.PocG = c.g1 * deg;
    p->Pole(1)->Uhel.PocG = c.g2 * deg;
    EXPECT_EQ(p->GetRozdilUhluG(0, 1), c.expected);
    EXPECT_EQ(p->GetRozdilUhluG(1, 0), c.expected);
  }
  error_output::Capture lines;
  // A beam index that does not exist gives -1 with one error line; the same index twice on a
  // one-beam plan also gives -1, but without a line.
  EXPECT_EQ(p->GetRozdilUhluG(0, 5), -1);
  ASSERT_EQ(lines.count(), 1);
  EXPECT_TRUE(StartsWith(lines.line(0), "Class: TOzarovaciPlan, Function: GetRozdilUhluG; Error: "));
  EXPECT_EQ(AddPlan(s, "One", 1)->GetRozdilUhluG(0, 0), -1);
  EXPECT_EQ(lines.count(), 1);
}

TEST_F(StudyPlansPlanStates, PortalBeamMonitorUnits) {
  TCTStudy s;
  TOzarovaciPlan* p = AddPlan(s, "P", 1, _portal);
  TBeam* b = p->Pole(0);
  b->setMU_Time_p(std::make_unique<TMU_Cas>());
  const struct {
    bool wedge;
    double o, w, o2, w2;
  } cases[] = {{false, 0, 40, 40, 0}, {false, 0, 5e-7, 0, 5e-7}, {true, 30, 0, 0, 30}, {true, 5e-7, 0, 5e-7, 0}};
  for (const auto& c : cases) {
    b->setKlin_p(c.wedge ? std::make_unique<TKlFiltr>() : nullptr);
    b->MU_Time_p()->MUo = c.o;
    b->MU_Time_p()->MUw = c.w;
    p->AlignPortalBeamMU(b);
    EXPECT_EQ(b->MU_Time_p()->MUo, c.o2);
    EXPECT_EQ(b->MU_Time_p()->MUw, c.w2);
  }
  // A classic plan's MU are never moved.
  p->TypPlanu = _klasik;  // only portal plans
  b->setKlin_p(nullptr);
  b->MU_Time_p()->MUw = 7;
  p->AlignPortalBeamMU(b);
  EXPECT_EQ(b->MU_Time_p()->MUw, 7);
}

TEST_F(StudyPlansPlanStates, TableTopKeptOnlyAtTheCouchHeight) {
  auto s = Phantom({0, 5, 10});
  TOzarovaciPlan* p = AddPlan(*s, "P");
  EXPECT_TRUE(p->KontrolaTableTopBolus());  // none: nothing to check
  const auto withTableTop = [&](double top) {
    auto t = std::make_unique<TTableTopBolus>();
    t->Kvadr.RT.y = top;
    p->setTableTopBolus_p(std::move(t));
  };
  withTableTop(-100);
  // Without a body model there is no couch to compare with, so the table top is removed and the
  // check fails.
  EXPECT_FALSE(p->KontrolaTableTopBolus());  // no body model, no couch
  EXPECT_EQ(p->TableTopBolus_p(), nullptr);

  s->setModelTela(std::make_unique<TModelTela>(T3DPointR{-50, -100, 0}, T3DPointR{2, 2, 5}, T3Dim{50, 100, 3}));
  s->Stul = T3DPointR{0, -98, 0};
  // With the couch at y -98 and 2 mm model voxels in y, tops at -100 and -96 are kept, while -95.9
  // is removed and fails the check.
  for (const auto& [top, kept] : {std::pair{-100.0, true}, {-96.0, true}, {-95.9, false}}) {
    SCOPED_TRACE(top);
    withTableTop(top);
    EXPECT_EQ(p->KontrolaTableTopBolus(), kept);
    EXPECT_EQ(p->TableTopBolus_p() != nullptr, kept);
  }
}

TEST_F(StudyPlansPlanStates, RemovalFromAVerificationPlanTakesTheFailurePath) {
  TCTStudy s;
  // Verification and portal plans recompute the dose per fraction after each removal; with no beam
  // model that calculation fails, so DavkaNaFrakci becomes 0 and each removal writes three lines.
  // A classic plan only loses the objects and writes nothing.
  for (TTypPlanu kind : {_verifikacni, _portal, _klasik}) {
    SCOPED_TRACE(int(kind));
    TOzarovaciPlan* p = AddPlan(s, QString::number(int(kind)), 1, kind);
    p->DavkoveBody->AddICRUPoint({0, 0, 0}, "ICRU");
    p->DavkaNaFrakci = 2;
    p->setTableTopBolus_p(std::make_unique<TTableTopBolus>());
    p->setBolus_p(std::make_unique<TBolus>());
    error_output::Capture lines;
    p->VymazStulZOzarPlanu();
    p->VymazBolusZOzarPlanu();
    EXPECT_EQ(p->TableTopBolus_p(), nullptr);
    EXPECT_EQ(p->Bolus_p(), nullptr);
    if (kind == _klasik) {
      EXPECT_EQ(p->DavkaNaFrakci, 2);
      EXPECT_EQ(lines.count(), 0);
      continue;
    }
    EXPECT_EQ(p->DavkaNaFrakci, 0);
    // Per removal: the beam without a beam model has no calculation beam (two lines), then the
    // removal's line.
    ASSERT_EQ(lines.count(), 6) << lines.all();
    EXPECT_EQ(lines.line(1), "Class: TOzarovaciPlan, Function: InicializaceVypSvz; Error: Error calculation flunce map");
    EXPECT_EQ(lines.line(2), "Class: TOzarovaciPlan, procedure: VymazStulZOzarPlanu; Calculation error: DoseInPointFromAllFields");
    EXPECT_EQ(lines.line(5), "Class: TOzarovaciPlan, procedure: VymazBolusZOzarPlanu; Calculation error: DoseInPointFromAllFields");
    p->VymazStulZOzarPlanu();  // nothing left to remove: nothing happens
    EXPECT_EQ(lines.count(), 6);
  }
}

// The histograms are recalculated from the plan's grid: always, or only those whose nodes were
// found already (the others go). A structure the study no longer holds loses its histogram.
TEST_F(StudyPlansPlanStates, HistogramRecalculationRecalculates) {
  auto s = Phantom({0, 5, 10});
  for (const char* id : {"A", "C"}) {
    AddStructure(*s, id, ROI, 1.0);
    // Structures A and C are squares 14 mm wide around the centre on every slice of the phantom at
    // z 0, 5 and 10.
    for (int32_t i = 0; i < s->PocetRezu(); ++i) AddCurve(*s->Rez(i), id, Rectangle(-7, -7, 7, 7));
  }
  TOzarovaciPlan* p = AddPlan(*s, "P");
  // The grid of 5 mm from -20 puts nodes at -5, 0 and 5 inside each square, on three planes,
  // giving 27; a dose of 1.5 with NormH 1, ReferencUroven 1 and a total dose of 2 gives Dmax 3.
  p->VoxelField = std::make_unique<TVoxelField>(5, T3DPointR{-20, -20, 0}, T3Dim{9, 9, 3});
  p->VoxelField->DoseField.assign(243, TDoseElement{C_Calculated, {}, 1.5});
  p->setCelkovaDavka_p(2);
  p->ReferencUroven = 1;
  p->NormH = 1;
  const auto fill = [&] {
    p->KolekceHistogramu->ClearItems();
    for (const char* id : {"A", "B", "C"}) p->KolekceHistogramu->Add(std::make_unique<THistogram>(id, 1));
    // B's structure does not exist, but its two nodes found before keep its histogram in every
    // recalculation.
    p->KolekceHistogramu->Histogram(1)->Voxels = {1, 2};  // B: nodes found before, no structure now
  };
  fill();
  {
    error_output::Capture lines;
    p->PrepocitatHistogramy(true);
    ASSERT_EQ(p->KolekceHistogramu->Count(), 3) << lines.all();
    EXPECT_EQ(lines.count(), 0);
    for (const char* id : {"A", "B", "C"}) {
      SCOPED_TRACE(id);
      const THistogram* h = p->GetHistogram(id);
      ASSERT_TRUE(h);
      EXPECT_EQ(h->Nstr, id[0] == 'B' ? 2 : 27);  // 3 x 3 nodes on each of the 3 planes
      EXPECT_DOUBLE_EQ(h->Dmax, 3);
      ASSERT_EQ(h->Integralni.size(), 101u);
      EXPECT_EQ(h->Integralni[100], h->Nstr);
    }
  }
  fill();
  {
    error_output::Capture lines;
    // With false, only histograms that already have nodes are recalculated and the others are
    // removed, so only B stays.
    p->PrepocitatHistogramy(false);
    ASSERT_EQ(p->KolekceHistogramu->Count(), 1);
    EXPECT_EQ(lines.count(), 0);
    EXPECT_EQ(p->GetHistogram("B")->Nstr, 2);
  }
  fill();
  p->KolekceHistogramu->Histogram(0)->Voxels = {0};
  // A's earlier node list of one node is kept; C's structure is deleted, so its histogram is
  // dropped with one error line.
  s->Struktury_p()->ZruseniStruktury("C");
  {
    error_output::Capture lines;
    p->PrepocitatHistogramy(true);
    EXPECT_EQ(p->KolekceHistogramu->Count(), 2);  // A and B; C's structure is gone
    EXPECT_EQ(p->GetHistogram("C"), nullptr);
    EXPECT_EQ(p->GetHistogram("A")->Nstr, 1);  // its node list from before is kept
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), "Class: TOzarovaciPlan, Function: VypocetStruktura; Error: Structure (C)=nil");
  }
}

TEST_F(StudyPlansPlanStates, ExternalDoseFlagNeedsAnExternalDose) {
  TCTStudy s;
  TOzarovaciPlan* p = AddPlan(s, "P");
  // The flag stays false while there is no grid with an external dose, and it can be set only once
  // the grid holds one.
  p->setVypExtDD_p(true);
  EXPECT_FALSE(p->VypExtDD_p());
  p->VoxelField = std::make_unique<TVoxelField>(1.0, T3DPointR{}, T3Dim{1, 1, 1});
  p->VoxelField->DoseFieldExter.resize(1);
  p->setVypExtDD_p(true);
  EXPECT_TRUE(p->VypExtDD_p());
  p->setVypExtDD_p(false);
  EXPECT_FALSE(p->VypExtDD_p());
}

// --- Dose grid ---

using StudyPlansDoseGrid = StudyQueryFixture;

// A study whose body model of 1 mm voxels (10 x 10 x 3, z planes 0, 1, 2) holds body tissue
// (1000) everywhere except column 0 (air) and column 9 (a bolus mark, 21000).
std::unique_ptr<TCTStudy> ModelStudy() {
  auto s = Phantom({0, 1, 2});
  auto m = std::make_unique<TModelTela>(T3DPointR{0, 0, 0}, T3DPointR{1, 1, 1}, T3Dim{10, 10, 3});
  for (auto& plane : m->MaticeRelElHust_p())
    for (auto& row : plane)
      for (size_t i = 0; i < row.size(); ++i) row[i] = i == 0 ? 0 : i == 9 ? 21000 : 1000;
  s->setModelTela(std::move(m));
  return s;
}

TEST_F(StudyPlansDoseGrid, VoxelCountsOfABox) {
  auto s = ModelStudy();
  TOzarovaciPlan* p = AddPlan(*s, "P");
  const struct {
    double ex, ez, vs;
    uint32_t nx, nz;
    double origZ;
  } cases[] = {{100.0, 0, 2.5, 40, 1, 0}, {100.1, 0, 2.5, 41, 1, 0}, {5, 2.5, 2.5, 2, 1, 0},
               {5, 3.75, 2.5, 2, 2, 1.25}, {5, 1, 2.5, 2, 1, 0},     {0, 0, 1, 0, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ex);
    ASSERT_TRUE(p->InicializaceVoxelField(c.vs, T3DRect{{0, 0, 0}, {c.ex, 5, c.ez}}));
    const TVoxelField& g = *p->VoxelField_p();
    EXPECT_EQ(g.Dim.X, c.nx);
    EXPECT_EQ(g.Dim.Z, c.nz);
    EXPECT_EQ(g.Orig.x, c.vs / 2);
    EXPECT_EQ(g.Orig.z, c.origZ);
    EXPECT_EQ(g.DoseField.size(), size_t(g.Dim.X) * g.Dim.Y * g.Dim.Z);
  }
}

TEST_F(StudyPlansDoseGrid, BodyMarkingFromTheBodyModel) {
  auto s = ModelStudy();
  TOzarovaciPlan* p = AddPlan(*s, "P");
  // Nodes at x 0.5 to 11.5 across the 10 model columns: column 0 is air, column 9 is the bolus
  // mark and nodes 10 and 11 fall outside, so these four are C_OutOfBody and the rest are C_Wait,
  // all with zero dose.
  ASSERT_TRUE(p->InicializaceVoxelField(1.0, T3DPointR{0.5, 0.5, 0}, T3Dim{12, 1, 1}));
  std::vector<TDoseElementStatus> states;
  for (const TDoseElement& e : p->VoxelField_p()->DoseField) {
    states.push_back(e.Status);
    EXPECT_EQ(e.D, 0);
  }
  std::vector<TDoseElementStatus> expected(12, C_Wait);
  expected[0] = expected[9] = expected[10] = expected[11] = C_OutOfBody;  // air, bolus mark, outside
  EXPECT_EQ(states, expected);

  // Over the study box: the phantom's body x -25..25, y -80..80, z 0..2.
  ASSERT_TRUE(p->InicializaceVoxelField(10.0, true));
  EXPECT_EQ(p->VoxelField_p()->Dim, (T3Dim{5, 16, 1}));
  EXPECT_EQ(p->VoxelField_p()->Orig, (T3DPointR{-20, -75, 0}));
}

TEST_F(StudyPlansDoseGrid, RefusedGridsLeaveNoGrid) {
  auto model = ModelStudy();
  TCTStudy noSlices;
  auto noBox = ModelStudy();
  // Replacing the slices with one that has no body leaves the study box empty.
  noBox->Rezy_p().ClearItems();
  AddSlice(*noBox, 0);  // one slice without body: the study box stays empty
  const struct {
    const char* what;
    TCTStudy* study;
    std::function<bool(TOzarovaciPlan&)> init;
    std::string line;
  } cases[] = {
      {"no slices", &noSlices, [](TOzarovaciPlan& q) { return q.InicializaceVoxelField(2.5, true); },
       "Class: TOzarovaciPlan, Function: InicializaceDavkovehoPole Error: No CT study assigned to \"OzarPlan\" !"},
      {"tiny voxel", model.get(), [](TOzarovaciPlan& q) { return q.InicializaceVoxelField(9e-5, true); },
       "Class: TOzarovaciPlan, Function: InicializaceDavkovehoPole Error: Voxel size too small or not correctly set !"},
      {"tiny voxel, box", model.get(), [](TOzarovaciPlan& q) { return q.InicializaceVoxelField(0.0, T3DRect{}); },
       "Class: TOzarovaciPlan, Function: InicializaceDavkovehoPole Error: Voxel size too small or not correctly set !"},
      {"tiny voxel, dimensions", model.get(),
       [](TOzarovaciPlan& q) { return q.InicializaceVoxelField(-1.0, T3DPointR{}, T3Dim{1, 1, 1}); },
       "Class: TOzarovaciPlan, Function: InicializaceVoxelField Error: Voxel size too small or not correctly set"},
      {"empty study box", noBox.get(), [](TOzarovaciPlan& q) { return q.InicializaceVoxelField(2.5, true); },
       "Class: TOzarovaciPlan, Function: InicializaceDavkovehoPole Error: Error in function TCTStudy.Spocti3DRect !"},
      {"infinite voxel", model.get(),
       [](TOzarovaciPlan& q) { return q.InicializaceVoxelField(std::numeric_limits<double>::infinity(), true); },
       "Class: TOzarovaciPlan, Function: InicializaceDavkovehoPole Error: Voxel size too small or not correctly set !"},
      // Dimensions whose product overflows 64 bits (a peer's dose grid, say) are refused, not
      // allocated short.
      {"overflowing dimensions", model.get(),
       [](TOzarovaciPlan& q) { return q.InicializaceVoxelField(1.0, T3DPointR{}, T3Dim{1u << 31, 1u << 31, 4}); },
       "Class: TOzarovaciPlan, Function: InicializaceVoxelField Error: The dose grid of 2147483648 x 2147483648 x 4 "
       "voxels is too large"},
      {"overflowing box", model.get(),
       [](TOzarovaciPlan& q) { return q.InicializaceVoxelField(1.0, T3DRect{{0, 0, 0}, {2e8, 2e8, 2e8}}); },
       "Class: TOzarovaciPlan, Function: InicializaceDavkovehoPole Error: The dose grid of 200000000 x 200000000 x "
       "200000000 voxels is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TOzarovaciPlan* p = AddPlan(*c.study, c.what);
    // Each plan starts with a grid, so a refused call is also seen to free the old grid and write
    // exactly one line.
    p->VoxelField = std::make_unique<TVoxelField>(1.0, T3DPointR{}, T3Dim{1, 1, 1});
    error_output::Capture lines;
    EXPECT_FALSE(c.init(*p));
    EXPECT_EQ(p->VoxelField_p(), nullptr);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), c.line);
  }
}

TEST_F(StudyPlansDoseGrid, ResetsByPlanKind) {
  auto s = ModelStudy();
  TOzarovaciPlan* a = AddPlan(*s, "A", 1);
  TOzarovaciPlan* b = AddPlan(*s, "B", 0, _import);
  TOzarovaciPlan* sum = AddSumPlan(*s, "S", {"A", "B"});
  // Three nodes from x 0.5: the first lies in the air column and stays C_OutOfBody, and only the
  // other two are given a calculated dose.
  ASSERT_TRUE(a->InicializaceVoxelField(1.0, T3DPointR{0.5, 0.5, 0}, T3Dim{3, 1, 1}));
  for (TDoseElement& e : a->VoxelField->DoseField) {
    if (e.Status != C_OutOfBody) {
      e.Status = C_Calculated;
      e.D = 2;
    }
  }
  a->Pole(0)->setMU_Time_p(std::make_unique<TMU_Cas>());
  a->NormH = b->NormH = sum->NormH = 9;
  a->VypExtDD = true;
  a->KolekceHistogramu->Add(std::make_unique<THistogram>("H", 1));
  a->KolekceHistogramu->Histogram(0)->Voxels = {1};
  a->KolekceHistogramu->Histogram(0)->Integralni = {1, 0.5};
  sum->KolekceHistogramu->Add(std::make_unique<THistogram>("H", 1));
  sum->KolekceHistogramu->Histogram(0)->Voxels = {1};
  sum->KolekceHistogramu->Histogram(0)->Integralni = {1, 0.5};

  // Zeroing an imported plan's dose keeps its NormH.
  b->ZeroDoseField();
  EXPECT_EQ(b->NormH, 9);  // an imported plan keeps its normalisation

  error_output::Capture lines;
  // Resetting a plan sets NormH to -1, clears the external dose flag and its beams' MU, removes
  // every calculated dose and empties its histograms' nodes.
  a->ResetDoseField();
  EXPECT_EQ(a->NormH, -1);
  EXPECT_FALSE(a->VypExtDD);
  EXPECT_EQ(a->Pole(0)->MU_Time_p(), nullptr);
  for (const TDoseElement& e : a->VoxelField_p()->DoseField) {
    EXPECT_NE(e.Status, C_Calculated);
    EXPECT_EQ(e.D, 0);
  }
  EXPECT_TRUE(a->KolekceHistogramu->Histogram(0)->Voxels.empty());
  // The sum plan's histograms are emptied but keep their voxels; its beams are rebuilt.
  EXPECT_TRUE(sum->KolekceHistogramu->Histogram(0)->Integralni.empty());
  EXPECT_EQ(sum->KolekceHistogramu->Histogram(0)->Voxels, (std::vector<int32_t>{1}));
  EXPECT_EQ(Beams(*sum), Beams(*a));

  // A sum plan resets its working members only.
  a->NormH = 4;
  b->NormH = 4;
  b->Stav = approved;
  // B is approved, so a reset through the sum plan changes only A.
  sum->ResetDoseField();
  EXPECT_EQ(sum->NormH, -1);
  EXPECT_EQ(a->NormH, -1);
  EXPECT_EQ(b->NormH, 4);
  EXPECT_EQ(lines.count(), 0);

  // Zeroing a sum plan zeroes every member, whatever its state.
  sum->ZeroDoseField();
  EXPECT_EQ(b->NormH, 4);  // imported: kept
  a->NormH = 4;
  a->TypPlanu = _IMRT;
  // After the change to _IMRT, zeroing the sum plan resets A again, while imported B keeps its
  // NormH.
  sum->ZeroDoseField();
  EXPECT_EQ(a->NormH, -1);
  EXPECT_EQ(lines.count(), 0);

  a->UvolniVoxelField();
  EXPECT_EQ(a->VoxelField_p(), nullptr);
}

TEST_F(StudyPlansDoseGrid, GridRebuiltWithTheBodyModelAndDroppedWithAChangeOfStudy) {
  auto s = ModelStudy();
  TOzarovaciPlan* p = AddPlan(*s, "P");
  // With false the grid covers the body model's box, whose corner is at 0, so the first node is at
  // 1.25.
  ASSERT_TRUE(p->InicializaceVoxelField(2.5, false));  // over the body model's box
  EXPECT_EQ(p->VoxelField_p()->Orig.x, 1.25);
  TCTStudy other;
  // Giving the plan the study it already has keeps its grid; another study drops the grid and
  // resets NormH.
  p->setOwner_p(s.get());
  EXPECT_NE(p->VoxelField_p(), nullptr);
  p->setOwner_p(&other);
  EXPECT_EQ(p->VoxelField_p(), nullptr);
  EXPECT_EQ(p->NormH, -1);
}

}  // namespace

namespace {

TEST_F(StudyPlansDoseGrid, FirstAssignmentOfAStoredPlanTakesNormHFromItsGrid) {
  auto s = ModelStudy();
  // A stored plan with a calculated grid joins a study: Pencil_Beam keeps the grid and reads NormH
  // 1.5 at the ICRU point, while Monte_Carlo drops the grid and sets NormH to -1, both without
  // lines.
  for (TModelVypoctu model : {Pencil_Beam, Monte_Carlo}) {
    SCOPED_TRACE(int(model));
    TOzarovaciPlan* p = AddPlan(*s, QString::number(int(model)));
    p->ModelVypoctu = model;
    p->DavkoveBody->AddICRUPoint({2, 2, 0}, "ICRU");
    ASSERT_TRUE(p->InicializaceVoxelField(1.0, T3DPointR{0.5, 0.5, 0}, T3Dim{5, 5, 1}));
    for (TDoseElement& e : p->VoxelField->DoseField) {
      if (e.Status == C_Wait) e.Status = C_Calculated;  // a stored calculated grid
      e.D = 1.5;
    }
    // A cleared Owner marks the plan as loaded, which makes setOwner_p treat this as its first
    // assignment.
    p->Owner = nullptr;  // as loaded
    error_output::Capture lines;
    p->setOwner_p(s.get());
    EXPECT_EQ(p->Owner_p(), s.get());
    if (model == Pencil_Beam) {
      EXPECT_EQ(p->NormH, 1.5);  // read from the grid at the ICRU point
      EXPECT_NE(p->VoxelField_p(), nullptr);
      EXPECT_EQ(lines.count(), 0) << lines.all();
    } else {
      EXPECT_EQ(p->NormH, -1);
      EXPECT_EQ(p->VoxelField_p(), nullptr);  // another model's dose is not kept
      EXPECT_EQ(lines.count(), 0);
    }
  }
}

}  // namespace
