// Building calculation beams: the partial beams of static beams, sequences and arcs, their
// weights, angles and geometry, the sector angle, the fluence clean-up, the list routines and
// the constructions that must fail without throwing.
// CTest label: calculation-beam
#include "core/error_output.h"
#include "geometry/points.h"
#include "ct/tests/phantom_study.h"
#include "dosecalc/tests/calc_beam_support.h"
#include "machines/segment_sequence.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace calc_beam_test;

namespace {

void ExpectNear(const T3DPointR& p, const T3DPointR& q, double e) {
  EXPECT_NEAR(p.x, q.x, e);
  EXPECT_NEAR(p.y, q.y, e);
  EXPECT_NEAR(p.z, q.z, e);
}

class CalcBeamBuild : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rig_ = new Rig(water_block::Build()); }
  static void TearDownTestSuite() {
    delete rig_;
    rig_ = nullptr;
  }
  static Rig* rig_;
};
Rig* CalcBeamBuild::rig_ = nullptr;

TEST_F(CalcBeamBuild, StaticBeamFreezesTheBeamsGeometryAndField) {
  auto b = rig_->Beam(TRozmeryPole{30, 70, 60, 40});
  b->VahovyFaktor = 0.7;
  ASSERT_NE(b->FluencniMapa_p(), nullptr);
  TCalBeam cb(*b, 3, 0);
  ASSERT_TRUE(cb.inicializovan);
  EXPECT_EQ(cb.ID, QStringLiteral("3"));
  EXPECT_EQ(cb.Beam, b.get());
  EXPECT_DOUBLE_EQ(cb._vf, 0.7);
  // The field in beam coordinates: X1 and Y2 negated.
  EXPECT_EQ(cb.RP.X1, -30);
  EXPECT_EQ(cb.RP.X2, 70);
  EXPECT_EQ(cb.RP.Y1, 60);
  EXPECT_EQ(cb.RP.Y2, -40);
  EXPECT_EQ(cb.Ohnisko, b->GetFocus(1));
  EXPECT_EQ(cb.BodVstCP, b->GetBodVstupuCP(1));
  EXPECT_EQ(cb.BodVystCP, b->GetBodVystupuCP(1));
  EXPECT_EQ(cb.OK, b->OK);
  EXPECT_EQ(cb.Hm, photon_dose_test::kHm);
  EXPECT_DOUBLE_EQ(cb.sqrPref, 1000.0 * 1000.0);  // data measured isocentrically
  EXPECT_DOUBLE_EQ(cb.PP, cb.NorH * cb.sqrPref);
  EXPECT_EQ(cb.RmaxF, 10 * photon_dose_test::kColumns);
  EXPECT_EQ(cb.Dth, SectorAngleFor(cb.Ectv));
  // The focus lies on the beam's axis, above the origin of the beam system.
  EXPECT_NEAR(cb.OhniskoB.x, 0, 1e-9);
  EXPECT_NEAR(cb.OhniskoB.z, 0, 1e-9);
  EXPECT_GT(cb.OhniskoB.y, 0);
  // The calculation beam has its own copies of the map and the leaves.
  ASSERT_NE(cb.FM, nullptr);
  EXPECT_NE(cb.FM.get(), b->FluencniMapa_p());
  EXPECT_EQ(cb.MLC != nullptr, b->MLeaf_p() != nullptr);
  if (cb.MLC) {
    EXPECT_NE(cb.MLC.get(), b->MLeaf_p());
  }
  // The sum-plan coefficient scales the normalisation product once.
  const double pp = cb.PP;
  cb.SetKoefSumPln(0.5);
  EXPECT_DOUBLE_EQ(cb.PP, pp * 0.5);
}

TEST_F(CalcBeamBuild, EquivalentSquareOfSquareFieldsIsTheirSide) {
  for (double side : {50.0, 100.0, 200.0}) {
    SCOPED_TRACE(side);
    auto b = rig_->Square(side);
    TCalBeam cb(*b, 0, 0);
    ASSERT_TRUE(cb.inicializovan);
    EXPECT_NEAR(cb.Ectv, side, 0.03 * side);
  }
  // A rectangle 40 x 160 mm: below its area's square (80 mm), above its short side.
  auto b = rig_->Beam(TRozmeryPole{20, 20, 80, 80});
  TCalBeam cb(*b, 0, 0);
  ASSERT_TRUE(cb.inicializovan);
  EXPECT_GT(cb.Ectv, 50);
  EXPECT_LT(cb.Ectv, 80);
}

TEST(CalcBeamBuildSectorAngle, FollowsTheRoundedTenthOfTheEquivalentSquare) {
  const struct {
    double ectv;
    int32_t dth;
  } cases[] = {{0, 10},    {104.9, 10}, {105, 10},  {105.1, 12}, {115, 12}, {150, 12}, {154.9, 12}, {155, 18},
               {155.1, 18}, {250, 18},  {254.9, 18}, {255, 20},  {400, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ectv);
    EXPECT_EQ(SectorAngleFor(c.ectv), c.dth);
  }
}

// A dynamic arc of five control points gives four partial beams: partial beam i is the interval
// ending at control point i + 1, with its weight and the gantry angle in the interval's middle.
TEST_F(CalcBeamBuild, DynamicSequencePartialBeams) {
  auto b = rig_->Square(100);
  b->TechnikaOzareni = KYV;
  auto S = std::make_unique<TIMRTSequence>(true);
  const float gantry[] = {float(350 * kDeg), float(354 * kDeg), float(358 * kDeg), float(2 * kDeg), float(6 * kDeg)};
  const float weights[] = {0, 0.1f, 0.2f, 0.3f, 0.4f};
  for (int k = 0; k < 5; ++k) {
    TKolimace kol{TRozmeryPole{50.0 + k, 50, 50, 50}, 0};
    S->AddSegment(kol, PTMLK{}, gantry[k], 0, 0, 0, 0, 0);
    S->WSegs[size_t(k)] = weights[k];
  }
  for (int k = 0; k < 4; ++k) S->FMS.push_back(b->FluencniMapa_p()->Copy());
  b->setIMRTSequence_p(std::move(S));
  const TIMRTSequence& seq = *b->IMRTSequence_p();
  ASSERT_EQ(b->PocetParSvaz(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    TCalBeam cb(*b, i, i);
    EXPECT_TRUE(cb.inicializovan);
    EXPECT_FLOAT_EQ(float(cb._vf), weights[i + 1]);
    double expected = gantry[i] + 0.5 * seq.UhlovySegment(i + 1);
    if (expected > 2 * std::numbers::pi) expected -= 2 * std::numbers::pi;
    if (expected < 0) expected += 2 * std::numbers::pi;
    EXPECT_NEAR(cb.Gantry, expected, 1e-9);
    EXPECT_GE(cb.Gantry, 0);
    EXPECT_LE(cb.Gantry, 2 * std::numbers::pi);
    const TRozmeryPole rp = seq.VelPoleSW_seg(i + 1);
    EXPECT_EQ(cb.RP.X1, -rp.X1);
    EXPECT_EQ(cb.RP.X2, rp.X2);
    // Segments carry no wedge and no blocks; the geometry is the temporary beam's at that angle.
    EXPECT_EQ(cb.Klin, nullptr);
    EXPECT_EQ(cb.Blocks, nullptr);
    const T3DPointR dir = TBeam::SmerKeZdroji(cb.Gantry, 0);
    const T3DPointR toFocus{cb.Ohnisko.x - cb.BodCP.x, cb.Ohnisko.y - cb.BodCP.y, cb.Ohnisko.z - cb.BodCP.z};
    const double len = std::sqrt(toFocus.x * toFocus.x + toFocus.y * toFocus.y + toFocus.z * toFocus.z);
    ExpectNear(T3DPointR{toFocus.x / len, toFocus.y / len, toFocus.z / len}, dir, 1e-6);
  }
  // The temporary beams are gone: the plan holds no new beam.
  EXPECT_EQ(rig_->plan->PocetPoli(), 0);
}

// A 20 degree arc on the FFF unit in its fixed 2 degree steps: ten sub-beams of a tenth of the
// weight each, the angles in the middle of each step, wrapped across 0 degrees.
TEST_F(CalcBeamBuild, ArcWithoutSequenceSplitsWeightAndAngle) {
  const struct {
    double start, end;
  } arcs[] = {{100, 120}, {350, 10}};
  for (const auto& arc : arcs) {
    SCOPED_TRACE(arc.start);
    auto b = rig_->Beam(TRozmeryPole{50, 50, 50, 50}, 1000, 0, QStringLiteral("X06 FFF"));
    ASSERT_EQ(b->OzrJed_p()->Zareni_p(), X_FFF);
    b->TechnikaOzareni = KYV;
    b->ApplyAngles(arc.start * kDeg, arc.end * kDeg, 0, 0, 1);
    b->VahovyFaktor = 1;
    ASSERT_EQ(b->PocetParSvaz(), 10);
    const double first = ArcFirstAngle(float(arc.start * kDeg), float(arc.end * kDeg));
    for (int i = 0; i < 10; ++i) {
      TCalBeam cb(*b, i, i);
      EXPECT_TRUE(cb.inicializovan) << i;
      EXPECT_DOUBLE_EQ(cb._vf, 0.1);
      double expected = first + (i + 0.5) * 2 * kDeg;
      if (expected > 2 * std::numbers::pi) expected -= 2 * std::numbers::pi;
      EXPECT_NEAR(cb.Gantry, expected, 1e-6) << i;
      EXPECT_NEAR(std::fmod(cb.Gantry / kDeg + 360 - arc.start, 360), 1 + 2 * i, 1e-3) << i;
      EXPECT_EQ(cb.MLC, nullptr);
    }
  }
}

// Cells of the map whose isocentre-plane point lies outside the narrow phantom are kept only
// when their ray meets the body on its way from the focus.
TEST(CalcBeamBuildFluence, ClearFluenceOffBodyKeepsCellsWhoseRayMeetsTheBody) {
  Rig rig(phantom_study::Build());
  auto b = std::make_unique<TBeam>(rig.plan.get());
  b->setOzarKod_p(QStringLiteral("X06"));
  b->TechnikaOzareni = SAD;
  b->setKolimace_p(TKolimace{TRozmeryPole{100, 100, 20, 20}, 0});
  if (b->MLeaf) b->MLCPodleClon(-1);
  b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
  b->CreateFluenceMap();
  ASSERT_NE(b->FluencniMapa_p(), nullptr);
  TCalBeam cb(*b, 0, 0);
  ASSERT_TRUE(cb.inicializovan);
  const TFluencniMapa& before = *b->FluencniMapa_p();
  const TFluencniMapa& after = *cb.FM;
  const struct {
    double x;
    bool kept;
  } cases[] = {{0, true},    // in the body at the isocentre plane
               {-10, true},  //
               {26, true},   // outside at the isocentre plane, but the ray crosses the upper part
               {-26, true},  //
               {40, false},  // the ray misses the 50 mm wide box
               {-60, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    const TPointR p{c.x, 0};
    ASSERT_GT(before.BeamLetValue(p), 0.5);
    if (c.kept) {
      EXPECT_EQ(after.BeamLetValue(p), before.BeamLetValue(p));
    } else {
      EXPECT_EQ(after.BeamLetValue(p), 0);
    }
  }
}

TEST_F(CalcBeamBuild, ListRoutinesFindTheRunOfABeam) {
  // Calculation beams of beams without a plan fail at once but know their beam.
  TBeam a, b, c;
  TCalBeams list;
  list.push_back(TCalBeam::Create(a, 0, 0));
  list.push_back(TCalBeam::Create(b, 1, 0));
  list.push_back(nullptr);
  list.push_back(TCalBeam::Create(b, 3, 1));
  list.push_back(TCalBeam::Create(a, 4, 0));
  for (const auto& e : list) {
    if (e) {
      EXPECT_FALSE(e->inicializovan);
    }
  }
  const auto runB = CalBeamsOfBeam(list, &b);
  ASSERT_EQ(runB.size(), 3u);
  EXPECT_EQ(runB[0], list[1].get());
  EXPECT_EQ(runB[1], nullptr);
  EXPECT_EQ(runB[2], list[3].get());
  const auto runA = CalBeamsOfBeam(list, &a);
  ASSERT_EQ(runA.size(), 1u);
  EXPECT_EQ(runA[0], list[0].get());
  EXPECT_TRUE(CalBeamsOfBeam(list, &c).empty());
  EXPECT_EQ(CalBeamOfBeam(list, &c, 0), nullptr);
  EXPECT_EQ(CalBeamOfBeam(list, &b, 1), list[1].get());  // not an arc: the first entry
  b.TechnikaOzareni = KYV;
  EXPECT_EQ(CalBeamOfBeam(list, &b, 2), list[3].get());
  FreeCalBeams(list);
  EXPECT_TRUE(list.empty());
}

// Failures never throw out of the construction: the calculation beam is marked instead.
TEST_F(CalcBeamBuild, BadInputLeavesTheCalculationBeamUninitialised) {
  auto noMap = rig_->Square(100);
  noMap->UvolniFlMapu();
  EXPECT_FALSE(TCalBeam(*noMap, 0, 0).inicializovan);

  auto noApplicator = rig_->Electron(false);
  EXPECT_FALSE(TCalBeam(*noApplicator, 0, 0).inicializovan);
  auto electron = rig_->Electron(true);
  EXPECT_TRUE(TCalBeam(*electron, 0, 0).inicializovan);

  auto pastTheSequence = rig_->Square(100);
  EXPECT_TRUE(TCalBeam(*pastTheSequence, 0, 0).inicializovan);
  pastTheSequence->setIMRTSequence_p(std::make_unique<TIMRTSequence>(false));
  EXPECT_FALSE(TCalBeam(*pastTheSequence, 0, 5).inicializovan);

  // A study without a body model.
  Rig bare(phantom_study::BuildWithoutModel());
  auto b = bare.Square(100);
  EXPECT_FALSE(TCalBeam(*b, 0, 0).inicializovan);
}

// A model whose TAR does not grow with the field has a flat table at the reference depth: no
// side can be found for the beam, which must not be normalised by a made-up one.
TEST(CalcBeamBuildFluence, FlatReferenceTableFailsTheConstruction) {
  photon_dose_test::ModelOptions o;
  o.tar = [](int d, double) { return photon_dose_test::AnalyticTAR0(d) + 0.1; };
  Rig rig(water_block::Build(), &o);
  auto b = rig.Square(100);
  error_output::Capture log;
  TCalBeam cb(*b, 0, 0);
  EXPECT_FALSE(cb.inicializovan);
  EXPECT_LT(cb.EquivalentSquare(), 0);
}

// A photon beam that fails at its equivalent square already owns its rotations, its copy of the
// fluence map and its leaves: Free releases them, and the destructor after it frees nothing twice
// (run under AddressSanitizer to see a double or missed release).
TEST(CalcBeamBuildFluence, FreeOfAPhotonBeamStoppedAtItsEquivalentSquare) {
  photon_dose_test::ModelOptions o;
  o.tar = [](int d, double) { return photon_dose_test::AnalyticTAR0(d) + 0.1; };
  Rig rig(water_block::Build(), &o);
  auto b = rig.Square(100);
  error_output::Capture log;
  TCalBeamPtr half = TCalBeam::Create(*b, 0, 0);
  ASSERT_FALSE(half->inicializovan);
  EXPECT_EQ(log.count(), 1) << log.all();
  EXPECT_NE(half->A1, nullptr);
  EXPECT_NE(half->FM, nullptr);
  half->Free();
  EXPECT_EQ(half->A1, nullptr);
  EXPECT_EQ(half->FM, nullptr);
  EXPECT_EQ(half->MLC, nullptr);
  EXPECT_EQ(half->DoseInPoint(T3DPointR{0, -50, 0}), -1);
  half.reset();
  EXPECT_EQ(log.count(), 1) << log.all();
  // The beam it was built from keeps its own map.
  EXPECT_NE(b->FluencniMapa_p(), nullptr);
}

TEST_F(CalcBeamBuild, AbsoluteDoseRecordAndFactors) {
  auto b = rig_->Square(100);
  TCalBeam cb(*b, 0, 0);
  ASSERT_TRUE(cb.inicializovan);
  ASSERT_EQ(rig_->PhotonModel().AbsDose(), nullptr);
  try {
    cb.GetD_100();
    ADD_FAILURE() << "no error without the record";
  } catch (const EVemraError& e) {
    EXPECT_STREQ(e.what(), "The object of the absorbed dose is not specified !");
  }
  auto abs = std::make_unique<TAbsDavka>();
  abs->D = 0.8;
  rig_->PhotonModel().setAbsDose(std::move(abs));
  EXPECT_DOUBLE_EQ(cb.GetD_100(), 0.8);
  rig_->PhotonModel().setAbsDose(nullptr);
  EXPECT_NEAR(cb.GetHSF(), photon_dose_test::AnalyticHSF(cb.Ectv / std::sqrt(std::numbers::pi)), 1e-3);
  auto e = rig_->Electron();
  TCalBeam ce(*e, 0, 0);
  ASSERT_TRUE(ce.inicializovan);
  EXPECT_DOUBLE_EQ(ce.GetOF(), 1.0);  // applicator A10
  EXPECT_DOUBLE_EQ(ce.GetHSF(), 1.0);
}

// Free releases everything owned, also of a calculation beam whose construction stopped half-way;
// the destructor after it finds nothing twice.
TEST_F(CalcBeamBuild, FreeOfHalfBuiltCalculationBeams) {
  auto noApplicator = rig_->Electron(false);
  TCalBeamPtr half = TCalBeam::Create(*noApplicator, 0, 0);
  ASSERT_FALSE(half->inicializovan);
  EXPECT_NE(half->A1, nullptr);  // built up to the failure
  error_output::Capture log;
  half.reset();
  auto b = rig_->Square(100);
  TCalBeamPtr whole = TCalBeam::Create(*b, 0, 0);
  whole->Free();
  EXPECT_EQ(whole->FM, nullptr);
  EXPECT_EQ(whole->MLC, nullptr);
  EXPECT_EQ(whole->A1, nullptr);
  EXPECT_EQ(whole->Telo, nullptr);
  EXPECT_EQ(whole->DoseInPoint(T3DPointR{0, -50, 0}), -1);
  whole.reset();
  EXPECT_EQ(log.count(), 0) << log.all();
}

}  // namespace
