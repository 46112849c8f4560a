// The plan's calculation beams: the slots of static beams, arcs and segment sequences in beam
// order, empty slots of segments without a map, the failures that leave the list empty, the
// lists made for one beam or all, the equivalent radius, and an arc built by 1 and by 8 workers.
// CTest label: workers
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "dosecalc/dose_workers.h"
#include "dosecalc/tests/calc_beam_support.h"
#include "machines/blocks.h"
#include "machines/segment_sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace calc_beam_test;

namespace {

class WorkerCountScope {
 public:
  explicit WorkerCountScope(int n) { SetWorkerCount(n); }
  ~WorkerCountScope() { SetWorkerCount(0); }
};

constexpr const char* kInitLine = "Class: TOzarovaciPlan, Function: InicializaceVypSvz; Error: ";
constexpr const char* kCreateLine = "Class: TOzarovaciPlan, Function: CreateCBs; Error: ";

class PlanCalcBeams : public ::testing::Test {
 public:
  void SetUp() override {
    rig_.reset();  // the old rig gives its settings back first
    rig_ = std::make_unique<Rig>(water_block::Build());
  }
  void TearDown() override { rig_.reset(); }

  TBeam* Add(std::unique_ptr<TBeam> b) {
    TBeam* raw = b.get();
    EXPECT_TRUE(rig_->plan->AddField(b));
    return raw;
  }
  // An arc of `degrees` on the FFF unit: one sub-beam per 2 degrees.
  std::unique_ptr<TBeam> Arc(double degrees, int number) const {
    auto b = rig_->Beam(TRozmeryPole{50, 50, 50, 50}, 1000, 0, QStringLiteral("X06 FFF"));
    b->Cislo = number;
    b->TechnikaOzareni = KYV;
    b->ApplyAngles(350 * kDeg, std::fmod(350 + degrees, 360) * kDeg, 0, 0, 1);
    return b;
  }
  // A sliding-window beam of four intervals whose maps are given; interval `zero` (1-based) has
  // weight 0 and no map. With `ownMap` the beam keeps its own map as well.
  std::unique_ptr<TBeam> SlidingWindow(int number, int zero, bool ownMap) const {
    auto b = rig_->Square(80);
    b->Cislo = number;
    auto S = std::make_unique<TIMRTSequence>(true);
    for (int k = 0; k < 5; ++k) {
      S->AddSegment(TKolimace{TRozmeryPole{40, 40, 40, 40}, 0}, PTMLK{}, 0, 0, 0, 0, 0, 0);
      S->WSegs[size_t(k)] = k == 0 || k == zero ? 0.0f : 0.25f;
    }
    for (int i = 0; i < 4; ++i) S->FMS.push_back(i + 1 == zero ? nullptr : b->FluencniMapa_p()->Copy());
    b->setIMRTSequence_p(std::move(S));
    if (!ownMap) b->UvolniFlMapu();
    return b;
  }
  TOzarovaciPlan& plan() const { return *rig_->plan; }
  std::unique_ptr<Rig> rig_;
};

}  // namespace

// Beams of 1, 5 and 1 partial beams fill 7 slots in beam order; an arc's k-th sub-beam is found
// by its position after the arc's first.
TEST_F(PlanCalcBeams, SlotsFollowTheBeamsInOrder) {
  TBeam* first = Add(rig_->Square(100));
  TBeam* arc = Add(Arc(10, 2));
  auto last = rig_->Square(60);
  last->Cislo = 3;
  TBeam* third = Add(std::move(last));
  ASSERT_EQ(arc->PocetParSvaz(), 5);
  ASSERT_TRUE(plan().InicializaceVypSvz());
  const TCalBeams& l = plan().VypSvz_p();
  ASSERT_EQ(l.size(), 7u);
  for (size_t k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(l[k]);
    EXPECT_TRUE(l[k]->inicializovan);
    EXPECT_EQ(l[k]->Beam, k == 0 ? first : k == 6 ? third : arc);
  }
  EXPECT_EQ(plan().GetCalBeam(third, 0), l[6].get());
  EXPECT_EQ(plan().GetCalBeam(first, 3), l[0].get());  // not an arc: its only one
  for (int k = 0; k < 5; ++k) EXPECT_EQ(plan().GetCalBeam(arc, k), l[size_t(1 + k)].get()) << k;
  EXPECT_NEAR(l[2]->Gantry, (350 + 3) * kDeg, 1e-6);
  TBeam stranger;
  EXPECT_EQ(plan().GetCalBeam(&stranger, 0), nullptr);
  // Rebuilding frees the old list first; the reset empties it.
  ASSERT_TRUE(plan().InicializaceVypSvz());
  EXPECT_EQ(plan().VypSvz_p().size(), 7u);
  plan().ResetVypSvz();
  EXPECT_TRUE(plan().VypSvz_p().empty());
}

// A sliding window whose first interval has no map leaves its first slot empty: looked up by
// place, interval k is still slot k of the beam, not the k-th after its first filled slot.
TEST_F(PlanCalcBeams, SlotsByPlaceKeepAnEmptyFirstSlot) {
  Add(rig_->Square(100));
  TBeam* sw = Add(SlidingWindow(2, 1, false));
  ASSERT_TRUE(plan().InicializaceVypSvz());
  const TCalBeams& l = plan().VypSvz_p();
  ASSERT_EQ(l.size(), size_t(1 + sw->PocetParSvaz()));
  ASSERT_FALSE(l[1]);
  const std::vector<TCalBeam*> run = CalBeamsOfBeamByPlace(plan(), l, sw);
  ASSERT_EQ(run.size(), size_t(sw->PocetParSvaz()));
  for (size_t k = 0; k < run.size(); ++k) EXPECT_EQ(run[k], l[1 + k].get()) << k;
}

// An interval of weight 0 has no map: its slot stays empty at the beam's first slot + its index,
// the check passes it, the beam's run includes it and it adds nothing to a dose.
TEST_F(PlanCalcBeams, IntervalWithoutMapLeavesAnEmptySlot) {
  TBeam* first = Add(rig_->Square(100));
  TBeam* sw = Add(SlidingWindow(2, 3, false));
  ASSERT_EQ(sw->PocetParSvaz(), 4);
  ASSERT_TRUE(plan().InicializaceVypSvz());
  const TCalBeams& l = plan().VypSvz_p();
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0]->Beam, first);
  EXPECT_EQ(l[3], nullptr);  // first slot 1 + interval index 2
  const auto run = CalBeamsOfBeam(l, sw);
  ASSERT_EQ(run.size(), 4u);
  EXPECT_EQ(run[2], nullptr);
  const T3DPointR P{0, -50, 0};
  double expected = 0;
  for (const TCalBeam* cb : run)
    if (cb) expected += cb->DoseInPoint(P);
  TBodyDavek db{TBod_Davka{P, 0}};
  TObjektVypDav o(db, l);
  ASSERT_TRUE(o.Vypocet(sw));
  EXPECT_GT(db[0].D, 0);
  EXPECT_DOUBLE_EQ(db[0].D, expected);
}

// Every failure of the build leaves the list empty, with one line naming it.
TEST_F(PlanCalcBeams, FailedBuildLeavesTheListEmpty) {
  const struct {
    const char* name;
    std::function<void(PlanCalcBeams&)> setup;
    std::string message;
    int lines;  // the beam's own line of a map it could not make comes first
  } cases[] = {
      {"no beams", [](PlanCalcBeams&) {}, "No field", 1},
      {"photon map cannot be made",
       [](PlanCalcBeams& t) {
         auto b = t.rig_->Square(100);
         b->setOzarKod_p(QStringLiteral("X10"));  // a unit without a beam model
         b->UvolniFlMapu();
         t.Add(std::move(b));
       },
       "Error calculation flunce map", 2},
      {"sequence without maps",
       [](PlanCalcBeams& t) {
         auto b = t.rig_->Square(100);
         b->setIMRTSequence_p(std::make_unique<TIMRTSequence>(false));
         t.Add(std::move(b));
       },
       "Fluence map is missing-IMRT/IMAT", 1},
      {"electron beam with blocks and no map",
       [](PlanCalcBeams& t) {
         auto b = t.rig_->Electron();
         b->UvolniFlMapu();
         auto set = std::make_unique<TBlocks>();
         auto blok = std::make_unique<TBlok>();
         blok->Hranice = {{20, -200}, {200, -200}, {200, 200}, {20, 200}, {20, -200}};
         set->AddBlok(std::move(blok));
         b->setBlocks_p(std::move(set));
         b->OzrJed_p()->setModelSvazku_p(nullptr);  // nothing to make the map from
         t.Add(std::move(b));
       },
       "Fluence map for beam was not created", 2},
      {"calculation beam not built",
       [](PlanCalcBeams& t) {
         t.Add(t.rig_->Square(100));
         auto e = t.rig_->Electron(false);
         e->Cislo = 2;
         t.Add(std::move(e));
       },
       "Cal. beam no: 1was not inticialized", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setup(*this);
    // A list from before must not survive a failed rebuild.
    plan().VypSvz.push_back(nullptr);
    error_output::Capture cap;
    EXPECT_FALSE(plan().InicializaceVypSvz());
    EXPECT_TRUE(plan().VypSvz_p().empty());
    ASSERT_EQ(cap.count(), c.lines) << cap.all();
    EXPECT_EQ(cap.line(c.lines - 1), kInitLine + c.message);
  }
}

// A sum plan whose member plan cannot be found has no coefficients: the build fails and keeps
// nothing.
TEST_F(PlanCalcBeams, SumPlanFailsWithoutItsMember) {
  auto member = rig_->Square(100);
  plan().Souctovy = std::make_unique<TSouctovyPlan>(1);
  plan().Souctovy->SeznamPlanu[0] = QStringLiteral("missing");
  plan().KolekcePoliSumy.push_back(member.get());
  error_output::Capture cap;
  EXPECT_FALSE(plan().InicializaceVypSvz());
  EXPECT_TRUE(plan().VypSvz_p().empty());
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), std::string(kInitLine) + "VypocetKoefSumPlanu fault !");
  plan().KolekcePoliSumy.clear();
  plan().Souctovy.reset();
}

// CreateCBs: for one beam or all, leaving VypSvz alone; a sequence always goes segment by
// segment, so a beam with its own map but no map of segment 0 gets an empty slot there.
TEST_F(PlanCalcBeams, CreateCBsForOneBeamOrAll) {
  TBeam* a = Add(rig_->Square(100));
  TBeam* sw = Add(SlidingWindow(2, 1, true));
  TBeam* arc = Add(Arc(6, 3));
  ASSERT_EQ(sw->PocetParSvaz(), 1);
  TCalBeams all = plan().CreateCBs(nullptr);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0]->Beam, a);
  EXPECT_EQ(all[1], nullptr);  // segment 0 of the sequence has no map
  for (size_t k = 2; k < 5; ++k) EXPECT_EQ(all[k]->Beam, arc);
  EXPECT_TRUE(plan().VypSvz_p().empty());
  TCalBeams one = plan().CreateCBs(arc);
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[0]->Beam, arc);
  EXPECT_NEAR(one[1]->Gantry, all[3]->Gantry, 1e-12);
  // The plan's own list tries that beam's one calculation beam, which segment 0 cannot give.
  error_output::Capture cap;
  EXPECT_FALSE(plan().InicializaceVypSvz());
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), std::string(kInitLine) + "Cal. beam no: 1was not inticialized");
  FreeCalBeams(all);
  FreeCalBeams(one);
}

TEST_F(PlanCalcBeams, CreateCBsFailuresGiveAnEmptyList) {
  Add(rig_->Square(100));
  TBeam* e = Add([&] {
    auto b = rig_->Electron(false);
    b->Cislo = 2;
    return b;
  }());
  TBeam stranger;
  const struct {
    const char* name;
    TBeam* beam;
    std::string message;
  } cases[] = {
      {"a beam of another plan", &stranger, "No field !"},
      {"calculation beam not built", nullptr, "Cal. beam no: 1 was not inticialized"},
      {"only that beam", e, "Cal. beam no: 0 was not inticialized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    error_output::Capture cap;
    EXPECT_TRUE(plan().CreateCBs(c.beam).empty());
    ASSERT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.line(0), kCreateLine + c.message);
  }
}

// The equivalent radius: the first calculation beam's equivalent square over sqrt(pi); -1 for
// an arc with a sequence and for a beam without calculation beams.
TEST_F(PlanCalcBeams, EquivalentRadius) {
  TBeam* a = Add(rig_->Square(100));
  auto dyn = Arc(8, 2);
  dyn->setIMRTSequence_p(std::make_unique<TIMRTSequence>(true));
  TBeam* withSeq = dyn.get();
  EXPECT_EQ(plan().EquivalentRadius(a), -1);  // nothing built yet
  ASSERT_TRUE(plan().InicializaceVypSvz());
  const double ectv = plan().GetCalBeam(a, 0)->Ectv;
  EXPECT_NEAR(ectv, 100, 1.0);
  EXPECT_DOUBLE_EQ(plan().EquivalentRadius(a), ectv / std::sqrt(std::numbers::pi));
  EXPECT_EQ(plan().EquivalentRadius(withSeq), -1);
  EXPECT_EQ(plan().EquivalentRadius(nullptr), -1);
}

// The 36 sub-beams of an arc are the same whether 1 or 8 workers build them.
TEST_F(PlanCalcBeams, ArcBuiltByOneAndEightWorkersIsTheSame) {
  Add(Arc(72, 1));
  TCalBeams lists[2];
  const int counts[2] = {1, 8};
  for (int r = 0; r < 2; ++r) {
    WorkerCountScope w(counts[r]);
    ASSERT_TRUE(plan().InicializaceVypSvz());
    lists[r] = std::move(plan().VypSvz);
    plan().VypSvz.clear();
  }
  ASSERT_EQ(lists[0].size(), 36u);
  ASSERT_EQ(lists[1].size(), 36u);
  for (size_t k = 0; k < 36; ++k) {
    SCOPED_TRACE(k);
    const TCalBeam &x = *lists[0][k], &y = *lists[1][k];
    EXPECT_EQ(x.Ectv, y.Ectv);
    EXPECT_EQ(x.NorH, y.NorH);
    EXPECT_EQ(x.PP, y.PP);
    EXPECT_EQ(x.Dth, y.Dth);
    EXPECT_EQ(x.Gantry, y.Gantry);
    ASSERT_TRUE(x.FM && y.FM);
    EXPECT_EQ(x.FM->Mapa, y.FM->Mapa);
  }
  FreeCalBeams(lists[0]);
  FreeCalBeams(lists[1]);
}
