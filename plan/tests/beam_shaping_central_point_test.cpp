// The central point of a plan's beam against the slices and body outline of the shared phantom
// (x -25..25, y -80..80, transverse slices at z = -25, -20, ..., 25), and the carriage positions
// of a plan saved and loaded again.
// CTest label: beam-shaping
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/tests/record_test_support.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "machines/machine_collection.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

class BeamShapingCentralPoint : public ::testing::Test {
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

  // A beam of a plan on `study`, gantry 0, central point at P with its axis geometry computed.
  TBeam& PlanBeam(TCTStudy& study, const T3DPointR& P, std::unique_ptr<TXOzarovac> machine = default_linacs::Talvex()) {
    plan_ = std::make_unique<TOzarovaciPlan>(&study, machine.get(), QStringLiteral("P"), QStringLiteral("1.2.3"),
                                             _klasik, nullptr);
    auto b = std::make_unique<TBeam>(plan_.get());
    b->setOzarKod_p(machine->Svazek(0)->KodZareni);
    EXPECT_NE(b->OzrJed_p(), nullptr);
    b->BodCPS = P;
    TBeam& ref = *b;
    plan_->KolekcePoli->Add(std::move(b));
    return ref;
  }

  static void RemoveBodyOutline(TCTStudy& study, int slice) {
    study.Rez(slice)->ZrusObrysStruktury(study.Struktury_p()->GetNazevStrukturyTelo());
  }

  std::unique_ptr<TOzarovaciPlan> plan_;

 private:
  std::unique_ptr<TCommonData> saved_;
};

TEST_F(BeamShapingCentralPoint, NearestBodySliceSkipsSlicesWithoutOutline) {
  auto study = phantom_study::Build();
  TBeam& b = PlanBeam(*study, {0, 0, 0});
  struct Case {
    double z;
    double slice;
  } cases[] = {{7, 5}, {7.5, 5}, {-100, -25}, {100, 25}, {-2.4, 0}};  // a tie keeps the first
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    b.BodCPS.z = c.z;
    TCTRez* r = b.NejblizsiRezSObrysemTela();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Souradnice_p(), c.slice);
  }
  RemoveBodyOutline(*study, 6);  // z = 5
  b.BodCPS.z = 6;
  EXPECT_EQ(b.NejblizsiRezSObrysemTela()->Souradnice_p(), 10);
  for (int i = 0; i < study->PocetRezu(); ++i) RemoveBodyOutline(*study, i);
  EXPECT_EQ(b.NejblizsiRezSObrysemTela(), nullptr);
}

// The central point is kept off the outermost body slices: it moves one slice inwards with a
// beep, and the axis geometry and the beam's slice follow it.
TEST_F(BeamShapingCentralPoint, CentralPointLeavesTheOutermostBodySlices) {
  struct Case {
    double z;
    std::vector<int> withoutOutline;
    double expected;  // NaN: not moved
  } cases[] = {
      {-25, {}, -20},
      {-26, {}, -20},           // nearest is the first slice
      {25, {}, 20},
      {0, {}, NAN},             // both neighbours outlined
      {0, {4}, 5},              // the lower neighbour lacks the body: upwards
      {0, {6}, -5},             // the upper one lacks it: downwards
      {0, {4, 6}, -5},          // both lack it: the second test decides
      {-15, {0, 1}, -10},       // the outermost outlined slice is not the study's first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.z << " " << c.withoutOutline.size());
    auto study = phantom_study::Build();
    for (int i : c.withoutOutline) RemoveBodyOutline(*study, i);
    TBeam& b = PlanBeam(*study, {3, 10, c.z});
    b.Rez = TIdentifikaceRezu{transverzalni, {}, c.z};
    QuietDesktop().Reset();
    b.KontrolaCPKrajniRez();
    if (std::isnan(c.expected)) {
      EXPECT_EQ(QuietDesktop().beeps(), 0);
      EXPECT_EQ(b.BodCPS.z, c.z);
      EXPECT_EQ(b.Rez.Souradnice, c.z);
      continue;
    }
    EXPECT_EQ(QuietDesktop().beeps(), 1);
    EXPECT_EQ(b.BodCPS.x, 3);
    EXPECT_EQ(b.BodCPS.y, 10);
    EXPECT_EQ(b.BodCPS.z, c.expected);
    EXPECT_EQ(b.Rez.Rovina, transverzalni);
    EXPECT_EQ(b.Rez.Souradnice, c.expected);
    // Gantry 0: the axis enters the phantom's top face straight above the point.
    EXPECT_NEAR(b.BodVstupuCP[0].x, 3, 1e-9);
    EXPECT_NEAR(b.BodVstupuCP[0].y, 80, 1.0);
    EXPECT_NEAR(b.BodVstupuCP[0].z, c.expected, 1e-9);
  }
}

TEST_F(BeamShapingCentralPoint, DegenerateStudiesLeaveTheCentralPoint) {
  // A single transverse slice, a study without a body outline, and a beam without a plan.
  auto single = std::make_unique<TCTStudy>();
  auto only = phantom_study::BuildWithoutModel();
  auto bare = std::make_unique<TCTStudy>();
  {
    auto rez = std::make_unique<TCTRez>(single.get());
    auto o = std::make_unique<TObrysStruktury>(single->Struktury_p()->GetNazevStrukturyTelo(), true, false,
                                               std::make_unique<TVemraList>());
    o->PridaniKrivky(phantom_study::Outline(), 0);
    rez->PridejObrysStruktury(o);
    single->AddRez(std::move(rez));
  }
  for (TCTStudy* study : {single.get(), bare.get()}) {
    TBeam& b = PlanBeam(*study, {40, 0, 0});
    b.Rez = TIdentifikaceRezu{transverzalni, {}, 0};
    error_output::Capture lines;
    QuietDesktop().Reset();
    b.KontrolaCPKrajniRez();
    if (study == bare.get()) b.CPLezi_v_tele();  // no slice at all
    EXPECT_EQ(b.BodCPS.x, 40);
    EXPECT_EQ(b.BodCPS.z, 0);
    EXPECT_EQ(QuietDesktop().beeps(), 0);
    EXPECT_TRUE(QuietDesktop().messages().empty());
    EXPECT_EQ(lines.count(), 0) << lines.all();
  }
  // Slices without a body outline: nothing to be outside of.
  for (int i = 0; i < only->PocetRezu(); ++i) RemoveBodyOutline(*only, i);
  TBeam& b = PlanBeam(*only, {40, 0, 0});
  b.CPLezi_v_tele();
  b.KontrolaCPKrajniRez();
  EXPECT_EQ(b.BodCPS.x, 40);
  EXPECT_TRUE(QuietDesktop().messages().empty());

  TBeam free;
  free.BodCPS = {40, 0, 0};
  free.KontrolaCPKrajniRez();
  free.CPLezi_v_tele();
  EXPECT_EQ(free.NejblizsiRezSObrysemTela(), nullptr);
  EXPECT_EQ(free.BodCPS.x, 40);
  EXPECT_FALSE(free.BodVstupuCP_Lezi_v_rezu(pocatecni, *only->Rez(5)));
  EXPECT_FALSE(free.BodCPSzImpIsocentra({0, 0, 0}));  // no body to place it in
  EXPECT_EQ(QuietDesktop().beeps(), 1);
}

// Seven trial points beyond the isocentre, away from the source: 200 mm, then halving to 3.125.
TEST_F(BeamShapingCentralPoint, ImportedIsocentrePlacedInsideTheBody) {
  auto study = phantom_study::Build();
  TBeam& b = PlanBeam(*study, {0, 0, 0});
  struct Case {
    double gantry, couch;
    T3DPointR iso;
    bool found;
    T3DPointR expected;
  } cases[] = {
      {0, 0, {0, 150, 0}, true, {0, -50, 0}},        // the first trial point is inside
      {kPi, 0, {0, 75, 0}, true, {0, 78.125, 0}},    // only the seventh is
      {kPi, 0, {0, 78, 0}, false, {0, 78, 0}},       // an eighth (79.5625) is never tried
      {0, 0, {500, 0, 0}, false, {500, 0, 0}},
      {kPi / 2, 0, {180, 10, 0}, true, {-20, 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gantry << " " << c.iso.x << " " << c.iso.y);
    b.Uhel.PocG = c.gantry;
    b.Uhel.PocStul = c.couch;
    QuietDesktop().Reset();
    EXPECT_EQ(b.BodCPSzImpIsocentra(c.iso), c.found);
    EXPECT_NEAR(b.BodCPS.x, c.expected.x, 1e-9);
    EXPECT_NEAR(b.BodCPS.y, c.expected.y, 1e-9);
    EXPECT_NEAR(b.BodCPS.z, c.expected.z, 1e-9);
    EXPECT_EQ(QuietDesktop().beeps(), c.found ? 0 : 1);
  }
  // Oblique gantry and couch: the first trial point lies 200 mm from the isocentre along the
  // axis, away from the source.
  b.Uhel.PocG = 0.4;
  b.Uhel.PocStul = 0.3;
  const T3DPointR dir = TBeam::SmerKeZdroji(0.4, 0.3);
  const T3DPointR iso{200 * dir.x, 5 + 200 * dir.y, 200 * dir.z};
  EXPECT_TRUE(b.BodCPSzImpIsocentra(iso));
  EXPECT_NEAR(b.BodCPS.x, 0, 1e-9);
  EXPECT_NEAR(b.BodCPS.y, 5, 1e-9);
  EXPECT_NEAR(b.BodCPS.z, 0, 1e-9);
}

TEST_F(BeamShapingCentralPoint, CentralPointOutsideTheBodyMovesToTheSliceCentre) {
  auto study = phantom_study::Build();
  TBeam& b = PlanBeam(*study, {0, 0, 0});
  struct Case {
    T3DPointR cps;
    double rez;
    bool moves;
    double z;  // of the slice used
  } cases[] = {
      {{10, -70, 0}, 0, false, 0},
      {{40, 0, 0}, 0, true, 0},
      {{0, 90, 5}, 0.5, true, 0},     // within 0.5 mm of the slice at 0
      {{40, 0, 0}, 0.6, true, 25},    // no slice matches: the study's last
      {{10, 0, 40}, 25, false, 25},   // inside the outline once projected into the slice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cps.x << " " << c.cps.y << " " << c.rez);
    b.BodCPS = c.cps;
    b.Rez = TIdentifikaceRezu{transverzalni, {}, c.rez};
    QuietDesktop().Reset();
    error_output::Capture lines;
    b.CPLezi_v_tele();
    EXPECT_EQ(lines.count(), 0) << lines.all();
    if (!c.moves) {
      EXPECT_TRUE(QuietDesktop().messages().empty());
      EXPECT_EQ(b.BodCPS.x, c.cps.x);
      EXPECT_EQ(b.BodCPS.z, c.cps.z);
      continue;
    }
    const auto m = QuietDesktop().messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].Text, LanguageText(630));
    EXPECT_TRUE(m[0].Caption.isEmpty());
    EXPECT_EQ(m[0].Obr, 2);  // warning
    EXPECT_EQ(m[0].Typ, 0);  // OK only
    // The centre of the density matrix, x -40..40 and y -180..180, in the slice used.
    EXPECT_EQ(b.BodCPS.x, 0);
    EXPECT_EQ(b.BodCPS.y, 0);
    EXPECT_EQ(b.BodCPS.z, c.z);
    EXPECT_NEAR(b.BodVstupuCP[0].y, 80, 1.0);  // axis geometry recomputed from the new point
    EXPECT_NEAR(b.BodVstupuCP[0].z, c.z, 1e-9);
  }
}

TEST_F(BeamShapingCentralPoint, EntryPointInASlice) {
  auto study = phantom_study::Build();
  TBeam& b = PlanBeam(*study, {0, 0, 0});
  b.BodVstupuCP[0] = {4, 80, 2.5};  // half way between the slices at 0 and 5: the lower is nearest
  b.BodVstupuCP[1] = {-4, 60, 20.5};
  auto slice = [](TypRoviny plane, double s) {
    auto r = std::make_unique<TCTRez>();
    r->setTypeOfSlice(plane);
    r->setSouradnice_p(s);
    return r;
  };
  EXPECT_TRUE(b.BodVstupuCP_Lezi_v_rezu(pocatecni, *study->Rez(5)));    // z 0
  EXPECT_FALSE(b.BodVstupuCP_Lezi_v_rezu(pocatecni, *study->Rez(6)));   // z 5: as near, not the nearest
  EXPECT_TRUE(b.BodVstupuCP_Lezi_v_rezu(koncovy, *study->Rez(9)));      // z 20
  EXPECT_FALSE(b.BodVstupuCP_Lezi_v_rezu(pocatecni, *slice(transverzalni, 0)));  // not the study's slice
  EXPECT_TRUE(b.BodVstupuCP_Lezi_v_rezu(pocatecni, *slice(sagitalni, 4.4)));
  EXPECT_FALSE(b.BodVstupuCP_Lezi_v_rezu(pocatecni, *slice(sagitalni, 4.5)));
  EXPECT_TRUE(b.BodVstupuCP_Lezi_v_rezu(koncovy, *slice(sagitalni, -4)));
  EXPECT_TRUE(b.BodVstupuCP_Lezi_v_rezu(pocatecni, *slice(frontalni, 79.6)));
  EXPECT_FALSE(b.BodVstupuCP_Lezi_v_rezu(koncovy, *slice(frontalni, 80)));
  EXPECT_FALSE(b.BodVstupuCP_Lezi_v_rezu(pocatecni, *slice(sikma, 2.5)));
}

// Carriage positions are not stored: the loaded plan sets them again from the leaves, the
// largest bank-0 and bank-1 position over every segment.
TEST_F(BeamShapingCentralPoint, PlanWithCarriageMlcGetsItsCarriagesBackOnLoading) {
  TCTStudy study;
  TBeam& b = PlanBeam(study, {0, 0, 0}, default_linacs::CarriageLinac());
  TMLC& mlc = *plan_->KolOzr_p()->Ozarovac(0)->MLC;
  b.MLeaf = std::make_unique<TMLeaf>(mlc);
  const size_t n = size_t(mlc.NumberOfLeafs);
  b.MLeaf->TMLK.banks[0].assign(n, 45);
  b.MLeaf->TMLK.banks[1].assign(n, 35);
  b.Kolimace.Rozmer = {60, 60, 200, 200};
  b.IMRTSequence = std::make_unique<TIMRTSequence>(false);
  PTMLK seg;
  seg.banks[0].assign(n, 40);
  seg.banks[1].assign(n, 30);
  seg.banks[0][7] = 60;  // the widest bank-0 leaf, in segment 0
  b.IMRTSequence->AddSegment(b.Kolimace, seg, 0.0f, 1, 0, 0, 1, 2);
  seg.banks[0].assign(n, 20);
  seg.banks[1].assign(n, 10);
  seg.banks[1][30] = 32;  // the widest bank-1 leaf, in segment 1
  b.IMRTSequence->AddSegment(b.Kolimace, seg, 0.0f, 1, 0, 0, 3, 4);
  b.MLeaf->PozVoz = TPoziceVoziku{1, 2};

  const QByteArray bytes = record_test::SaveBytes(*plan_);
  auto back = record_test::LoadBytes<TOzarovaciPlan>(bytes);
  ASSERT_EQ(back->PocetPoli(), 1);
  const TBeam& L = *back->Pole(0);
  ASSERT_NE(L.MLeaf, nullptr);
  ASSERT_NE(L.MLeaf->MLC, nullptr);
  ASSERT_NE(L.MLeaf->MLC->VozikMLC, nullptr);
  const TIMRTSequence& q = *L.IMRTSequence;
  ASSERT_EQ(q.PocetSeg, 2);
  ASSERT_EQ(q.PozVoz.size(), 2u);
  for (const TPoziceVoziku& p : q.PozVoz) {
    EXPECT_EQ(p.X1, 60);
    EXPECT_EQ(p.X2, 32);
  }
  EXPECT_EQ(L.MLeaf->PozVoz.X1, 60);
  EXPECT_EQ(L.MLeaf->PozVoz.X2, 32);
  // Every leaf lies within reach (50 mm inwards of its carriage), so none was moved.
  EXPECT_EQ(q.TMLK[0].banks[0][7], 60);
  EXPECT_EQ(q.TMLK[1].banks[0][0], 20);
  EXPECT_EQ(q.TMLK[1].banks[1][0], 10);
}

}  // namespace
