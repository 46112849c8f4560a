// The plan object with its beams and its study: construction, stream record, copies, plan
// numbers, prescription, the beam's copy into a plan, and a study destroyed with everything in it.
// CTest label: plans
#include "beam/beam.h"
#include "beam/tests/beam_records.h"
#include "beam/tests/study_plan_linac.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/tests/record_test_support.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <cmath>

using record_test::Bytes;
using record_test::SaveBytes;
using study_plan_test::BeamRecord;
using study_plan_test::MakeLinac;

namespace {

// Settings of the department for the plans made in a test, put back afterwards.
class PlanObject : public testing::Test {
 protected:
  // Replaces the global department settings with a fresh set for each test: department name, GBPL
  // correction and Monte Carlo defaults with GPU and dose to medium on.
  // StudyPlanInitTakesTheCommonSettings checks that a newly built plan takes each of these values.
  void SetUp() override {
    // The previous settings are kept here and moved back in TearDown; until the next line runs,
    // CommonData is empty.
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    CommonData->setDepartment("Radiotherapy");
    CommonData->setKorekceNaNehom_p(TKorekceNaNehomogenity::GBPL);
    TCommonMC mc;
    mc.EnabledMC = 1;
    // A new plan's ModelVypoctu comes from this value, so the init test expects Monte_Carlo.
    mc.DefaultCalc = int32_t(Monte_Carlo);
    mc.GPU = true;
    mc.DoseToMedium = true;
    mc.MCperform = UNCERTAINTY_FINE;
    CommonData->setMCdata_p(mc);
  }
  // Puts the saved settings back so that later tests see the global as it was before this test.
  void TearDown() override { CommonData = std::move(saved_); }

  // A plan of the study with the test linac and n beams numbered 1..n, in the study's list.
  TOzarovaciPlan* AddPlan(TCTStudy& study, const QString& name, int beams = 0) {
    // The linac is a local object destroyed when this function returns; the plan keeps its own
    // copy of the machine, as StudyPlanInitTakesTheCommonSettings shows by comparing pointers.
    auto linac = MakeLinac();
    auto plan = std::make_unique<TOzarovaciPlan>(&study, linac.get(), name, "1.2.3." + name, _klasik, nullptr);
    // Beams are numbered from 1 to n, and each one names unit X06 of the test linac.
    for (int i = 1; i <= beams; ++i) {
      auto b = std::make_unique<TBeam>(plan.get());
      b->setOzarKod_p("X06");
      b->setCislo_p(i);
      plan->KolekcePoli->Add(std::move(b));
    }
    // The raw pointer is taken before ownership moves to the study, and it stays valid only while
    // the study lives.
    TOzarovaciPlan* raw = plan.get();
    study.AddPlanObject(std::move(plan));
    return raw;
  }

 private:
  std::unique_ptr<TCommonData> saved_;
};

// --- Golden plan streams ---

struct PlanParts {
  // These defaults give the golden ordinary plan: working state, an empty beam list, an empty
  // machine list with an empty name, a first marker of 1, and the normalisation text "Nrm".
  int state = working;
  QByteArray beams = Bytes().list(0);
  QByteArray machines = Bytes().list(0).str("");
  int firstMarker = 1;
  QString text = "Nrm";
  bool textLengthZero = false;
};

QByteArray EmptyIsodoses() { return Bytes().u16(0).i32(0).u8(0); }

// An ordinary plan record written out field by field; its contained records are their classes'
// own forms.
QByteArray OrdinaryPlanRecord(const PlanParts& p) {
  // Header fields: a u16 0, name, SOP UID, two strings, a date as the double 45000, the plan kind
  // and an i32 0.
  Bytes b;
  b.u16(0).str("P1").str("1.2.9").str("Dr A").str("Chief$$$").f64(45000.0).u8(_klasik).i32(0);
  // State, dose per fraction 2.0, total 60, fractions 30 and reference level 1.0; the total
  // matches 2.0 × 30.
  b.u8(p.state).f64(2.0).f64(60).i32(30).f64(1.0);
  b.i32(0).list(0);  // dose points: no ICRU point, no items
  b.i32(0);          // no bolus
  b.raw(p.beams);
  b.list(0);                // IMRT objectives: none, so no settings follow
  b.list(0);                // histograms
  b.raw(EmptyIsodoses());   // isodose parameters
  b.i32(0);                 // no dose grid
  b.raw(p.machines);
  b.i32(1).u8(uint8_t(TKorekceNaNehomogenity::ETAR));  // StulRelat, correction
  // A first marker of 0 or less ends the record here, so the loaded plan keeps its defaults for
  // everything after it: representation _procenta, plan number 0 and tail defaults.
  b.i32(p.firstMarker);
  if (p.firstMarker <= 0) return b;
  b.u8(_DavkaNaFrakci).i32(8).f64(4.0).i32(1).i32(0);  // representation, plan number 4, no curves
  // A text length of 0 ends the record just after the plan number, so representation
  // _DavkaNaFrakci and number 4 are read, but the text and the tail stay at their defaults.
  if (p.textLengthZero) return b.i32(0);
  b.i32(p.text.size());
  // The text is written as its length followed by one u16 UTF-16 code unit per character.
  for (QChar c : p.text) b.u16(c.unicode());
  b.i32(1).i32(0);  // no table top
  // Tail: RozVyp, model, NormH, MC options, end marker.
  b.i32(1).u8(1).i32(1).u8(Server_PB).i32(1).f64(0.8).i32(1).u8(1).u8(UNCERTAINTY_FINE).i32(0);
  return b;
}

// A machine collection holding one test linac, serialised so that loaded beams can bind to its
// units.
QByteArray MachinesRecord() {
  TKolekceOzarovacu machines(false);
  auto linac = MakeLinac();
  EXPECT_TRUE(machines.AddOzarovac(linac));
  return SaveBytes(machines);
}

// Loading then saving must reproduce the golden bytes exactly. GPU comes out false although the
// common settings have it on, while the Monte Carlo fields come from the stream's tail.
TEST_F(PlanObject, StudyPlanGoldenOrdinaryPlanLoadsAndSavesItsBytes) {
  const QByteArray golden = OrdinaryPlanRecord({});
  error_output::Capture lines;
  auto p = record_test::LoadBytes<TOzarovaciPlan>(golden);
  EXPECT_EQ(lines.count(), 0) << lines.all();
  EXPECT_EQ(p->Nazev, "P1");
  EXPECT_EQ(p->SOPI_UID, "1.2.9");
  EXPECT_EQ(p->Schvalil, "Chief$$$");
  EXPECT_EQ(p->Datum, 45000.0);
  EXPECT_EQ(p->CelkovaDavka_p(), 60);
  EXPECT_EQ(p->PocetFrakci, 30);
  EXPECT_TRUE(p->StulRelat);
  EXPECT_EQ(p->TypKorNaNeh, TKorekceNaNehomogenity::ETAR);
  EXPECT_EQ(p->ReprezentaceDavky, _DavkaNaFrakci);
  EXPECT_EQ(p->ICP_p(), 4);
  EXPECT_EQ(p->PopisNormalizace, "Nrm");
  EXPECT_TRUE(p->RozVyp);
  EXPECT_EQ(p->ModelVypoctu, Server_PB);
  EXPECT_EQ(p->NormH, 0.8);
  EXPECT_TRUE(p->MCparam.DoseToMedium);
  EXPECT_EQ(p->MCparam.MCperform, UNCERTAINTY_FINE);
  EXPECT_FALSE(p->GPU);
  EXPECT_EQ(p->Owner_p(), nullptr);
  EXPECT_TRUE(p->VypSvz.empty());
  EXPECT_EQ(SaveBytes(*p), golden);
}

// Both truncated streams leave the normalisation text empty, no table top and default tail values;
// they differ only in whether the representation and the plan number were read.
TEST_F(PlanObject, StudyPlanStreamsEndingAtAMarker) {
  PlanParts noText;
  noText.textLengthZero = true;
  PlanParts firstZero;
  firstZero.firstMarker = 0;
  for (const PlanParts* parts : {&noText, &firstZero}) {
    SCOPED_TRACE(parts == &noText ? "text length 0" : "first marker 0");
    error_output::Capture lines;
    auto p = record_test::LoadBytes<TOzarovaciPlan>(OrdinaryPlanRecord(*parts));
    EXPECT_EQ(lines.count(), 0) << lines.all();
    EXPECT_TRUE(p->PopisNormalizace.isEmpty());
    EXPECT_EQ(p->TableTopBolus_p(), nullptr);
    EXPECT_FALSE(p->RozVyp);
    EXPECT_EQ(p->ModelVypoctu, Pencil_Beam);
    EXPECT_EQ(p->NormH, -1.0);
    EXPECT_FALSE(p->MCparam.DoseToMedium);
    EXPECT_EQ(p->MCparam.MCperform, TUncertainty(0));
    EXPECT_EQ(p->ReprezentaceDavky, parts == &noText ? _DavkaNaFrakci : _procenta);
    EXPECT_EQ(p->XXXXX, parts == &noText ? 4.0 : 0.0);
  }
}

// Loaded beams are locked only when the plan is approved or locked; in each state the beam is
// owned by the plan and bound to a unit of the plan's own machine copy.
TEST_F(PlanObject, StudyPlanStateDecidesWhetherLoadedBeamsAreLocked) {
  for (TStavObjektu state : {working, approved, locked, erroneous}) {
    SCOPED_TRACE(int(state));
    PlanParts parts;
    parts.state = state;
    parts.beams = Bytes().list(1).raw(BeamRecord("Linac A", "X06"));
    parts.machines = MachinesRecord();
    error_output::Capture lines;
    auto p = record_test::LoadBytes<TOzarovaciPlan>(OrdinaryPlanRecord(parts));
    EXPECT_EQ(lines.count(), 0) << lines.all();
    ASSERT_EQ(p->PocetPoli(), 1);
    TBeam* b = p->Pole(0);
    // Locked for approved and locked; unlocked for working and erroneous.
    EXPECT_EQ(b->Zamceno_p(), state == approved || state == locked);
    EXPECT_EQ(b->Owner_p(), p.get());
    ASSERT_NE(b->OzrJed_p(), nullptr);
    EXPECT_EQ(b->OzrJed_p()->Ozr(), p->KolOzr_p()->Ozarovac(0));
  }
}

// The beam names unit X18, which the test linac lacks, so binding fails. One error line results,
// the beam stays in the list, and the text read before binding is kept.
TEST_F(PlanObject, StudyPlanMlcBeamWithoutUnitEndsTheLoad) {
  auto linac = MakeLinac();
  const QByteArray leaves = SaveBytes(TMLeaf(*linac->MLC));
  PlanParts parts;
  parts.beams = Bytes().list(1).raw(BeamRecord("Linac A", "X18", leaves));
  parts.machines = MachinesRecord();
  error_output::Capture lines;
  auto p = record_test::LoadBytes<TOzarovaciPlan>(OrdinaryPlanRecord(parts));
  ASSERT_EQ(lines.count(), 1) << lines.all();
  EXPECT_EQ(lines.line(0), "Class: TOzarovaciPlan, method: Load; Error: Not successful assignment, B.OzrJed_p=nil");
  ASSERT_EQ(p->PocetPoli(), 1);
  EXPECT_EQ(p->PopisNormalizace, "Nrm");  // read before the beams were bound
}

// The stream is cut at points inside the beam record. Load still returns a plan: header fields are
// kept, there are no beams and no machine collection, and later fields are defaults.
TEST_F(PlanObject, StudyPlanCutInsideABeamGivesThePlansLineAndDefaults) {
  auto linac = MakeLinac();
  const QByteArray leaves = SaveBytes(TMLeaf(*linac->MLC));
  const QByteArray beam = BeamRecord("Linac A", "X06", leaves);
  PlanParts parts;
  parts.beams = Bytes().list(1).raw(beam);
  parts.machines = MachinesRecord();
  const QByteArray full = OrdinaryPlanRecord(parts);
  // Offsets of the beam record in the full stream and of its leaf bytes; the cuts fall 5 and 100
  // bytes into the beam, 3 bytes into the leaves and 2 bytes before the beam's end.
  const qsizetype beamStart = full.indexOf(beam);
  ASSERT_GT(beamStart, 0);
  const qsizetype leafStart = beamStart + beam.indexOf(leaves);
  for (qsizetype cut : {beamStart + 5, beamStart + 100, leafStart + 3, beamStart + beam.size() - 2}) {
    SCOPED_TRACE(cut);
    const QByteArray damaged = full.left(cut);
    error_output::Capture lines;
    TStreamReader r(damaged);
    auto p = TOzarovaciPlan::Load(r);
    ASSERT_NE(p, nullptr);
    // The bounds are strict, so a cut exactly at leafStart does not count as inside the leaves.
    const bool inLeaves = cut > leafStart && cut < leafStart + leaves.size();
    // A cut inside the leaf bytes gives one extra error line before the plan's own Load line, and
    // that Load line is always last.
    ASSERT_EQ(lines.count(), inLeaves ? 2 : 1) << lines.all();
    EXPECT_EQ(lines.line(lines.count() - 1).rfind("Class: TOzarovaciPlan, method: Load; Error: ", 0), 0u);
    EXPECT_EQ(p->Nazev, "P1");
    EXPECT_EQ(p->PocetFrakci, 30);
    EXPECT_EQ(p->PocetPoli(), 0);
    EXPECT_EQ(p->KolOzr_p(), nullptr);
    EXPECT_EQ(p->ReprezentaceDavky, _procenta);
    EXPECT_EQ(p->NormH, -1.0);
  }
}

TEST_F(PlanObject, StudyPlanInitTakesTheCommonSettings) {
  TCTStudy study;
  auto linac = MakeLinac();
  TOzarovaciPlan p(&study, linac.get(), "P", "1.2", _klasik, nullptr);
  EXPECT_EQ(p.Owner_p(), &study);
  EXPECT_EQ(p.Stav, working);
  EXPECT_EQ(p.DavkaNaFrakci, 2.0);
  EXPECT_EQ(p.CelkovaDavka, 0);
  EXPECT_EQ(p.ReferencUroven, 1.0);
  ASSERT_NE(p.DavkoveBody_p(), nullptr);
  ASSERT_NE(p.KolekceIMRTObjemu_p(), nullptr);
  EXPECT_EQ(p.TypKorNaNeh, TKorekceNaNehomogenity::GBPL);
  EXPECT_EQ(p.ModelVypoctu, Monte_Carlo);
  EXPECT_TRUE(p.GPU);
  EXPECT_TRUE(p.MCparam.DoseToMedium);
  EXPECT_EQ(p.MCparam.MCperform, UNCERTAINTY_FINE);
  EXPECT_EQ(p.KolOzr_p()->IDKolekce, "Radiotherapy");
  ASSERT_EQ(p.KolOzr_p()->Count(), 1);
  // The plan holds its own copy of the machine, not the linac passed in.
  EXPECT_NE(p.KolOzr_p()->Ozarovac(0), linac.get());
  EXPECT_EQ(p.ReprezentaceDavky, _procenta);
  EXPECT_EQ(p.ICP_p(), 1);
  EXPECT_EQ(p.NormH, -1.0);

  // A sum plan shows its dose as the total dose, not in percent.
  TOzarovaciPlan sum(&study, nullptr, "S", "1.3", _sumacni, std::make_unique<TSouctovyPlan>(0));
  EXPECT_EQ(sum.ReprezentaceDavky, _CelkovaDavka);
}

// An empty normalisation text is written as "X" and read back as "X", while the saved plan keeps
// its own text empty.
TEST_F(PlanObject, StudyPlanOrdinaryAndSumPlansRoundTrip) {
  TCTStudy study;
  TOzarovaciPlan* p = AddPlan(study, "P", 2);
  p->setPopisNormalizace_p("");
  const QByteArray bytes = SaveBytes(*p);
  EXPECT_TRUE(p->PopisNormalizace.isEmpty());  // written as "X", kept empty
  auto back = record_test::LoadBytes<TOzarovaciPlan>(bytes);
  EXPECT_EQ(back->PopisNormalizace, "X");
  ASSERT_EQ(back->PocetPoli(), 2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(back->Pole(i)->OzrJed_p(), nullptr);
    EXPECT_EQ(back->Pole(i)->OzrJed_p()->Ozr(), back->KolOzr_p()->Ozarovac(0));
  }
  EXPECT_FALSE(back->GPU);

  auto record = std::make_unique<TSouctovyPlan>(1);
  record->SeznamPlanu[0] = "P";
  TOzarovaciPlan sum(&study, nullptr, "S", "1.3", _sumacni, std::move(record));
  // The sum plan points at a beam of P but does not own it.
  sum.KolekcePoliSumy.push_back(p->Pole(0));
  const QByteArray sumBytes = SaveBytes(sum);
  auto sumBack = record_test::LoadBytes<TOzarovaciPlan>(sumBytes);
  ASSERT_NE(sumBack->Souctovy_p(), nullptr);
  EXPECT_EQ(sumBack->Souctovy_p()->SeznamPlanu.at(0), "P");
  // The loaded sum plan has no beams and an empty machine collection, and its dose per fraction
  // and reference level are 0; saving it again gives the same bytes.
  EXPECT_EQ(sumBack->PocetPoli(), 0);
  EXPECT_EQ(sumBack->KolOzr_p()->Count(), 0);
  EXPECT_EQ(sumBack->DavkaNaFrakci, 0);
  EXPECT_EQ(sumBack->ReferencUroven, 0);
  EXPECT_EQ(SaveBytes(*sumBack), sumBytes);
}

TEST_F(PlanObject, StudyPlanCopies) {
  TCTStudy study;
  TOzarovaciPlan* p = AddPlan(study, "P", 2);
  TOzarovaciPlan sum(&study, nullptr, "S", "1.3", _sumacni, std::make_unique<TSouctovyPlan>(0));
  // Copying a sum plan yields nothing.
  EXPECT_EQ(sum.Copy(&study), nullptr);

  // The copy gets the name suffix "_copy", an empty UID and new beam objects that it owns, each
  // bound to a unit of the copy's own machine.
  auto c = p->Copy(&study);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Nazev, "P_copy");
  EXPECT_TRUE(c->SOPI_UID.isEmpty());
  EXPECT_EQ(c->ICP_p(), 3);  // P holds 1 in the study: the next free number
  ASSERT_EQ(c->PocetPoli(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(c->Pole(i)->Owner_p(), c.get());
    EXPECT_EQ(c->Pole(i)->OzrJed_p()->Ozr(), c->KolOzr_p()->Ozarovac(0));
    EXPECT_NE(c->Pole(i), p->Pole(i));
  }
}

TEST_F(PlanObject, StudyPlanBeamCopyNeedsTheMachineAndTheUnit) {
  TCTStudy study;
  TOzarovaciPlan* p = AddPlan(study, "P", 1);
  TBeam* b = p->Pole(0);
  // The leaf set is built from the MLC of the plan's own machine copy.
  b->setMLeaf_p(std::make_unique<TMLeaf>(*p->KolOzr_p()->Ozarovac(0)->MLC));

  TOzarovaciPlan target(&study, MakeLinac().get(), "T", "", _klasik, nullptr);
  // The copied beam is bound to the target's machine copy: the unit found by code X06 and that
  // machine's MLC.
  auto c = b->Copy(&target);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->OzrJed_p(), target.KolOzr_p()->Ozarovac(0)->GetSvazek(QStringLiteral("X06")));
  ASSERT_NE(c->MLeaf_p(), nullptr);
  EXPECT_EQ(c->MLeaf_p()->MLC, target.KolOzr_p()->Ozarovac(0)->MLC.get());

  TOzarovaciPlan otherMachine(&study, MakeLinac("Linac B").get(), "O", "", _klasik, nullptr);
  // A target machine with another name gives no copy, and so does a machine without unit X06.
  EXPECT_EQ(b->Copy(&otherMachine), nullptr);

  auto photonsOnly = MakeLinac();
  photonsOnly->OdebratSvazek(photonsOnly->GetSvazek(QStringLiteral("X06")));
  TOzarovaciPlan noUnit(&study, photonsOnly.get(), "N", "", _klasik, nullptr);
  EXPECT_EQ(b->Copy(&noUnit), nullptr);
}

TEST_F(PlanObject, StudyPlanOwnerAndCodeOfAnOwnedBeam) {
  TCTStudy study;
  TOzarovaciPlan* p = AddPlan(study, "P", 1);
  TBeam* b = p->Pole(0);
  TOzrJednotka* x06 = b->OzrJed_p();
  ASSERT_NE(x06, nullptr);
  // For a beam owned by a plan, an unknown unit code and a null unit are both ignored, so code and
  // unit stay as they were.
  b->setOzarKod_p("X18");  // no such unit: nothing changes
  EXPECT_EQ(b->OzarKod_p(), "X06");
  EXPECT_EQ(b->OzrJed_p(), x06);
  b->setOzrJed_p(nullptr);  // an owned beam ignores it
  EXPECT_EQ(b->OzrJed_p(), x06);

  TOzarovaciPlan other(&study, MakeLinac("Linac B").get(), "O", "", _klasik, nullptr);
  error_output::Capture lines;
  // The other plan's machine collection has no machine of this beam's name, so the owner ends up
  // null and one error line is logged.
  b->setOwner_p(&other);
  EXPECT_EQ(b->Owner_p(), nullptr);
  ASSERT_EQ(lines.count(), 1);
  EXPECT_EQ(lines.line(0),
            "Class: TBeam, method: SetOwner; Error: KolOzar_p.GetOzarovac(Ozar.NazevOzarovace)=nil !");
}

TEST_F(PlanObject, StudyPlanAssignPlanNumber) {
  struct Case {
    std::vector<double> numbers;
    double expected;
  } cases[] = {{{1, 2, 4}, 3}, {{1, 2, 3}, 5}, {{}, 1}, {{4, 2}, 1}, {{2.5, 1}, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbers.size());
    TCTStudy study;
    // Each added plan gets a number at construction, and that number is then overwritten with the
    // case's value.
    for (double n : c.numbers) AddPlan(study, QString::number(n))->XXXXX = n;
    TOzarovaciPlan p(&study, nullptr, "new", "", _klasik, nullptr);
    EXPECT_EQ(p.XXXXX, c.expected);
  }
  // A plan without a study gets number 1.
  TOzarovaciPlan lone(nullptr, nullptr, "lone", "", _klasik, nullptr);
  EXPECT_EQ(lone.XXXXX, 1);
}

// Total = dose per fraction × fractions: default 2.0 × 30 = 60; a total of 45 over 30 fractions
// gives 1.5; with 0 fractions the total set directly (7) is kept; 1 × 5 = 5.
TEST_F(PlanObject, StudyPlanPrescription) {
  TOzarovaciPlan p(nullptr, nullptr, "P", "", _klasik, nullptr);
  p.setPocetFrakci_p(30);
  EXPECT_EQ(p.CelkovaDavka_p(), 60);
  p.setCelkovaDavka_p(45);
  EXPECT_EQ(p.DavkaNaFrakci_p(), 1.5);

  TOzarovaciPlan q(nullptr, nullptr, "Q", "", _klasik, nullptr);
  q.setPocetFrakci_p(0);
  q.setCelkovaDavka_p(7);
  q.setDavkaNaFrakci_p(3);  // no fractions: the total stays
  EXPECT_EQ(q.CelkovaDavka_p(), 7);

  TOzarovaciPlan g(nullptr, nullptr, "G", "", _klasik, nullptr);
  g.setDavkaNaFrakci_p(1);
  g.setPocetFrakci_p(5);
  EXPECT_EQ(g.CelkovaDavka_p(), 5);
}

// With no beams and no study, each dose method returns its failure value; three error lines appear
// in all, the first from InicializaceVypSvz.
TEST_F(PlanObject, StudyPlanDoseMethodsTakeTheirFailurePath) {
  TOzarovaciPlan p(nullptr, nullptr, "P", "", _klasik, nullptr);
  error_output::Capture lines;
  EXPECT_FALSE(p.InicializaceVypSvz());
  EXPECT_EQ(p.DavkaBodOdPole(nullptr, {}), -1.0);
  EXPECT_EQ(p.DoseInPointFromAllFields({}), 0.0);  // no beams: no dose, nothing to report
  EXPECT_EQ(p._2D_DoseField(TCTRez()), nullptr);
  EXPECT_EQ(lines.count(), 3);
  EXPECT_EQ(lines.line(0), "Class: TOzarovaciPlan, Function: InicializaceVypSvz; Error: No field");
}

// Builds a study with three slices, a body model, plan A (leaf set and beam's-eye view on its
// beams), plan B and a sum plan pointing at A's beams, then destroys it all with one reset.
TEST_F(PlanObject, StudyPlanStudyFreesEverythingItHolds) {
  // Run under -DSANITIZE=address: every part is freed exactly once.
  auto study = std::make_unique<TCTStudy>();
  for (int i = 0; i < 3; ++i) {
    auto rez = std::make_unique<TCTRez>();
    // Slices at z = 0, 5 and 10.
    rez->setSouradnice_p(i * 5.0);
    rez->SetCTMatici(std::make_unique<TCTMaticeObjekt>(TRectR{0, 10, 10, 0}, TPointR{1, 1}, TPoint{10, 10}), CTM_R);
    study->AddRez(std::move(rez));
  }
  study->setModelTela(std::make_unique<TModelTela>(T3DPointR{0, 0, 0}, T3DPointR{1, 1, 5}, T3Dim{10, 10, 3}));
  TOzarovaciPlan* a = AddPlan(*study, "A", 2);
  a->Pole(0)->setMLeaf_p(std::make_unique<TMLeaf>(*a->KolOzr_p()->Ozarovac(0)->MLC));
  a->Pole(1)->setBevRez_p(std::make_unique<TBevRez>(a->Pole(1)));
  AddPlan(*study, "B", 1);
  auto record = std::make_unique<TSouctovyPlan>(2);
  record->SeznamPlanu = {"A", "B"};
  auto sum = std::make_unique<TOzarovaciPlan>(study.get(), nullptr, "S", "", _sumacni, std::move(record));
  // These are references only; the beams stay owned by plan A.
  sum->KolekcePoliSumy = {a->Pole(0), a->Pole(1)};
  EXPECT_EQ(sum->CelkovaDavka_p(), 0);  // both members prescribe nothing yet
  study->AddPlanObject(std::move(sum));
  EXPECT_EQ(study->PocetPlanu(), 3);
  // Once the plan is in the study, the beam's-eye view refers to that study.
  EXPECT_EQ(a->Pole(1)->BevRez_p()->CTS, study.get());
  study.reset();
}

// The body-model image of a slice shows the plan's bolus density only while the bolus is switched
// on, and shows no bolus when no plan is given.
TEST_F(PlanObject, StudyPlanBodyModelImageDrawsASwitchedOnBolus) {
  TCTStudy study;
  auto rez = std::make_unique<TCTRez>();
  rez->SetCTMatici(std::make_unique<TCTMaticeObjekt>(TRectR{0, 4, 4, 0}, TPointR{1, 1}, TPoint{4, 4}), CTM_R);
  study.AddRez(std::move(rez));
  auto model = std::make_unique<TModelTela>(T3DPointR{0, 0, 0}, T3DPointR{1, 1, 1}, T3Dim{4, 4, 1});
  // Every voxel of the single layer starts at 1000.
  for (auto& row : model->MaticeRelElHust_p()[0]) row.assign(4, 1000);
  study.setModelTela(std::move(model));
  TOzarovaciPlan* p = AddPlan(study, "P");
  auto bolus = std::make_unique<TBolus>();
  bolus->Hustota = 1100;
  // Voxel indices (1, 2, 0) appear in the image as row 2, column 1, which is the cell checked
  // below.
  bolus->Indexy = {T3DIndexy{1, 2, 0}};
  p->setBolus_p(std::move(bolus));
  const TCTRez& slice = *study.Rez(0);

  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    p->Bolus_p()->Zapnuto = on;
    auto img = study.ModelTela_p()->CTM(slice, p);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Matice_p()[2][1], on ? 1100 : 1000);
    EXPECT_EQ(img->Matice_p()[0][0], 1000);
  }
  auto withoutPlan = study.ModelTela_p()->CTM(slice, static_cast<const TOzarovaciPlan*>(nullptr));
  ASSERT_NE(withoutPlan, nullptr);
  EXPECT_EQ(withoutPlan->Matice_p()[2][1], 1000);
}

}  // namespace
