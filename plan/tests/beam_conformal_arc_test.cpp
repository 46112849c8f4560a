// The conformal arc: control points whose leaves follow a structure's outline as the source sees
// it from each gantry angle, on the acceptance-test phantom (a water box 50 mm wide in x,
// 160 mm high in y, 50 mm long in z, centred on the origin).
// CTest label: beam-shaping peer
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "beam/tests/step_shoot_support.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "core/tests/record_test_support.h"
#include "ct/bev_picture.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kDeg = std::numbers::pi / 180;

class BeamConformalArc : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    study_ = phantom_study::Build();
    body_ = study_->Struktury_p()->ZiskejStrukturuTelo()->Popis_p();
    machine_ = default_linacs::OstrelHD();
    plan_ = std::make_unique<TOzarovaciPlan>(study_.get(), machine_.get(), QStringLiteral("P"),
                                             QStringLiteral("1.2.3"), _klasik, nullptr);
  }
  void TearDown() override {
    SetWorkerCount(0);
    plan_.reset();
    study_.reset();
    CommonData = std::move(saved_);
  }

  // A beam of the plan from gantry `from` to `to` (degrees), its axis through the origin, a leaf
  // set open to the jaws and an up-to-date picture.
  TBeam& PlanBeam(TTechnikaOzareni technique, double from, double to, int32_t dir = 1) {
    auto b = std::make_unique<TBeam>(plan_.get());
    b->setOzarKod_p(QStringLiteral("X06"));
    b->TechnikaOzareni = technique;
    b->setSmerKyvu_p(dir);
    b->setPocG_p(from * kDeg);
    b->setKoncG_p(to * kDeg);
    b->Kolimace.Rozmer = {100, 100, 100, 100};
    TMLC& m = *b->OzrJed_p()->Ozr()->MLC;
    b->MLeaf = std::make_unique<TMLeaf>(m);
    b->MLeaf->TMLK.banks[0].assign(size_t(m.NumberOfLeafs), 0.0);
    b->MLeaf->TMLK.banks[1].assign(size_t(m.NumberOfLeafs), 0.0);
    b->MLeaf->MLCzPole(b->Kolimace.Rozmer);
    b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
    b->setBevRez_p(std::make_unique<TBevRez>(b.get()));
    b->BevRez_p()->UpDate(-1);
    TBeam& ref = *b;
    plan_->KolekcePoli->Add(std::move(b));
    return ref;
  }

  // The fitting steps of one control point, run on their own on a beam at gantry g (radians).
  void FitAlone(TBeam& b, double g, int32_t typ, int32_t lem, double F) {
    b.Tvar = _asymetricke;
    b.setPocG_p(g);
    b.NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
    b.BevRez_p()->UpDate(-1);
    b.MLC_Bloky_PodleStruktury(true, body_, typ, lem, F, -1);
    b.ClonyZMLC(-1, true, false);
    b.MLCHraniceZMLCObrysu(b.OzrJed_p()->OKr, -1, nullptr);
    b.UpravPoziciListkuProExport(-1);
  }

  std::unique_ptr<TCTStudy> study_;
  std::unique_ptr<TXOzarovac> machine_;
  std::unique_ptr<TOzarovaciPlan> plan_;
  QString body_;

 private:
  std::unique_ptr<TCommonData> saved_;
};

TEST_F(BeamConformalArc, RefusedBuildsLeaveTheStoredBeamByteIdentical) {
  struct Case {
    const char* what;
    TTechnikaOzareni technique;
    double from, to, step;
    bool picture;
    const char* name;  // the structure; the body when empty
    int lines;
  } cases[] = {
      {"static beam", SAD, 0, 90, 45, true, "", 0},
      {"arc shorter than half a step", KYV, 0, 4, 10, true, "", 0},
      {"step not positive", KYV, 0, 90, 0, true, "", 1},
      {"no beam's-eye view", KYV, 0, 90, 45, false, "", 1},
      {"structure the study does not hold", KYV, 0, 90, 45, true, "no such structure", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBeam& b = PlanBeam(c.technique, c.from, c.to);
    if (!c.picture) b.setBevRez_p(nullptr);
    const QByteArray before = record_test::SaveBytes(b);
    const QString name = *c.name ? QString::fromLatin1(c.name) : body_;
    error_output::Capture log;
    EXPECT_FALSE(b.Set_Arc_IMRT(name, 2, 0, c.step, 1, {}));
    ASSERT_EQ(log.count(), c.lines) << log.all();
    if (c.lines) {
      EXPECT_EQ(log.line(0).rfind("Unit: TBeam, method: Set_Arc_IMRT; Error: ", 0), 0u);
    }
    EXPECT_EQ(record_test::SaveBytes(b), before);
  }
}

// A name the study does not hold gives no curves: neither leaves nor blocks change.
TEST_F(BeamConformalArc, UnknownStructureFitsNothing) {
  TBeam& b = PlanBeam(SAD, 0, 0);
  b.OzrJed_p()->OBT = 600;
  const QByteArray before = record_test::SaveBytes(b);
  error_output::Capture log;
  for (bool leaves : {true, false}) b.MLC_Bloky_PodleStruktury(leaves, QStringLiteral("no such structure"), 2, 5, 1, -1);
  EXPECT_EQ(log.count(), 0) << log.all();
  EXPECT_EQ(record_test::SaveBytes(b), before);
  // The body by its name does change the leaves: the check above is not vacuous.
  b.MLC_Bloky_PodleStruktury(true, body_, 2, 0, 1, -1);
  EXPECT_NE(record_test::SaveBytes(b), before);
}

TEST_F(BeamConformalArc, EachControlPointIsTheFitAtItsGantryAngle) {
  struct Case {
    double from, to, step;
    int32_t typ, lem;
    std::vector<double> gantry;  // degrees
  } cases[] = {
      {0, 90, 45, 2, 0, {0, 45, 90}},
      {90, 0, 45, 3, 5, {0, 45, 90}},    // the first angle is nearer the end: the ends swap
      {340, 20, 20, 2, 0, {340, 0, 20}},  // across 0, every angle within one turn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    TBeam& b = PlanBeam(KYV, c.from, c.to);
    TBeam& alone = PlanBeam(SAD, 0, 0);
    error_output::Capture log;
    ASSERT_TRUE(b.Set_Arc_IMRT(body_, c.typ, c.lem, c.step, 1, {})) << log.all();
    EXPECT_EQ(log.count(), 0) << log.all();
    ASSERT_NE(b.IMRTSequence_p(), nullptr);
    const TIMRTSequence& q = *b.IMRTSequence_p();
    EXPECT_TRUE(q.Dynamicky);
    EXPECT_EQ(b.Tvar, _asymetricke);
    ASSERT_EQ(size_t(q.PocetSeg), c.gantry.size());
    // The start angle is restored: the first control point's.
    EXPECT_NEAR(b.PocG_p(), c.gantry.front() * kDeg, 1e-6);
    for (int32_t k = 0; k < q.PocetSeg; ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(q.Gantry[size_t(k)] / kDeg, c.gantry[size_t(k)], 1e-3);
      EXPECT_EQ(q.WSegs[size_t(k)], 0.0f);
      FitAlone(alone, q.Gantry[size_t(k)], c.typ, c.lem, 1);
      EXPECT_EQ(q.TMLK[size_t(k)].banks[0], alone.MLeaf->TMLK.banks[0]);
      EXPECT_EQ(q.TMLK[size_t(k)].banks[1], alone.MLeaf->TMLK.banks[1]);
      const TRozmeryPole& j = q.Kolimace[size_t(k)].Rozmer;
      const TRozmeryPole& w = alone.Kolimace.Rozmer;
      EXPECT_EQ(j.X1, w.X1);
      EXPECT_EQ(j.X2, w.X2);
      EXPECT_EQ(j.Y1, w.Y1);
      EXPECT_EQ(j.Y2, w.Y2);
    }
  }
}

// The leaves open to the box's widest shadow in the picture plane: from above the top face
// (920 mm from the source, half-width 25), from the side the near face (975 mm, half-height 80).
TEST_F(BeamConformalArc, LeavesFollowTheBoxsShadowAroundTheArc) {
  TBeam& b = PlanBeam(KYV, 0, 90);
  const QByteArray focusBefore = QByteArray::number(b.GetFocus(1).x, 'g', 17) + " " +
                                 QByteArray::number(b.GetFocus(1).y, 'g', 17);
  ASSERT_TRUE(b.Set_Arc_IMRT(body_, 2, 0, 90, 1, {}));
  const TIMRTSequence& q = *b.IMRTSequence_p();
  ASSERT_EQ(q.PocetSeg, 2);
  const double want[] = {25.0 * 1080 / 920, 80.0 * 1025 / 975};
  for (int32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const PTMLK& m = q.TMLK[size_t(k)];
    const double left = *std::max_element(m.banks[0].begin(), m.banks[0].end());
    const double right = *std::max_element(m.banks[1].begin(), m.banks[1].end());
    EXPECT_NEAR(left, want[k], 0.2);
    EXPECT_NEAR(right, want[k], 0.2);
    EXPECT_NEAR(q.Kolimace[size_t(k)].Rozmer.X1, want[k], 0.2);
    EXPECT_NEAR(q.Kolimace[size_t(k)].Rozmer.X2, want[k], 0.2);
  }
  // The beam is back at its start angle, its axis where it was.
  EXPECT_NEAR(b.PocG_p(), 0, 1e-12);
  EXPECT_EQ(QByteArray::number(b.GetFocus(1).x, 'g', 17) + " " + QByteArray::number(b.GetFocus(1).y, 'g', 17),
            focusBefore);
}

// Every control point of conformal arcs passes the deliverability peer's checks as a segment of
// its own: leaves within travel and reach, no pair crossing or closer than the minimum gap, every
// open pair within the jaws.
TEST_F(BeamConformalArc, ControlPointsAreDeliverable) {
  if (!step_shoot_test::PythonWithNumpy()) GTEST_SKIP() << "python3 with numpy is not available";
  struct Case {
    double from, to, step;
    int32_t typ, lem;
    double F;
  } cases[] = {
      {0, 180, 15, 2, 0, 1}, {90, 0, 10, 3, 5, 1}, {300, 60, 20, 1, 0, 1.08}, {180, 270, 30, 2, 10, 1},
  };
  std::string input;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    TBeam& b = PlanBeam(KYV, c.from, c.to);
    // The unit shapes its fields with the leaves: they may cross the axis as far as the MLC lets
    // them, which is the reach the peer checks.
    b.OzrJed_p()->MultileafCol = true;
    error_output::Capture log;
    ASSERT_TRUE(b.Set_Arc_IMRT(body_, c.typ, c.lem, c.step, c.F, {})) << log.all();
    ASSERT_GE(b.IMRTSequence_p()->PocetSeg, 3);
    // The peer reads the sequence over a map; an arc has none, so an empty one stands in.
    b.FluencniMapa = step_shoot_test::MapOf(-100, -100, 5, 40, 40, [](double, double) { return 0.0; });
    input += step_shoot_test::DeliverCaseLine(b, 0, 1);
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::istringstream out(step_shoot_test::RunPython(step_shoot_test::kDeliverScript, input, dir.path()));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    const step_shoot_test::DeliverResult r = step_shoot_test::ParseDeliverLine(line);
    EXPECT_EQ(r.faults, 0) << line;
    EXPECT_EQ(r.kinds, "[]") << line;
  }
}

}  // namespace
