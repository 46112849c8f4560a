// The beam on its own: its stored record, its defaults, what its writers do, its copy without a
// plan, and what it asks of an owner that stands in for the plan. Cases that need a plan are with
// the plan's tests.
// CTest label: records
#include "beam/beam.h"
#include "beam/tests/beam_records.h"
#include "beam/tests/study_plan_linac.h"
#include "core/error_output.h"
#include "core/tests/record_test_support.h"
#include "machines/machine_collection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using record_test::Bytes;
using record_test::SaveBytes;
using study_plan_test::MakeLinac;

namespace {

QByteArray MinimalBeamRecord() { return study_plan_test::BeamRecord("M1", "X6"); }

// Loads the golden record and checks its stored fields one by one. Saving it must then give back
// exactly the same bytes. With no owner, the beam keeps the machine name and code as text only,
// and the unit link stays null.
TEST(Beam, MinimalGoldenRecordLoadsToItsValuesAndSavesItsBytes) {
  const QByteArray golden = MinimalBeamRecord();
  std::unique_ptr<TBeam> b = record_test::LoadBytes<TBeam>(golden);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Rez.Rovina, sagitalni);
  EXPECT_EQ(b->Rez.Souradnice, -12.5);
  EXPECT_EQ(b->OzarJmeno_p(), "M1");
  EXPECT_EQ(b->OzarKod_p(), "X6");
  EXPECT_EQ(b->Cislo, 3);
  EXPECT_EQ(b->Nazev, "AP");
  EXPECT_EQ(b->Tvar, _asymetricke);
  EXPECT_EQ(b->TechnikaOzareni, SSD);
  EXPECT_EQ(b->Kolimace.Rozmer.X1, 10);
  EXPECT_EQ(b->Kolimace.Rozmer.Y2, 40);
  EXPECT_EQ(b->Kolimace.Uhel, 0.5);
  EXPECT_EQ(b->OK, 900);
  EXPECT_EQ(b->OS, 1100);
  EXPECT_EQ(b->GetBodVstupuCP(2).z, 1.5);
  EXPECT_EQ(b->GetBodVystupuCP(1).x, 2);
  EXPECT_EQ(b->GetBodVstupuCPU(2).y, 5.25);
  EXPECT_EQ(b->BodCP.z, 9);
  EXPECT_EQ(b->BodCPS.x, 10);
  EXPECT_EQ(b->Uhel.PocG, 0.1);
  EXPECT_EQ(b->Uhel.KoncStul, 0.4);
  EXPECT_EQ(b->Uhel.SmerKyvu, -1);
  EXPECT_EQ(b->VahovyFaktor, 0.75);
  EXPECT_EQ(b->FKolimZav, 0.95);
  EXPECT_EQ(b->PocetFrakci, -1);
  EXPECT_EQ(b->GetFocus(2).z, 6);
  EXPECT_EQ(b->Owner_p(), nullptr);
  EXPECT_EQ(b->OzrJed_p(), nullptr);
  EXPECT_TRUE(b->Visible);
  EXPECT_FALSE(b->Zamceno);
  // The minimal record has none of the optional parts, so every one of these pointers must load
  // back empty.
  EXPECT_FALSE(b->Klin || b->Aplikator || b->MU_Time || b->MLeaf || b->Blocks || b->IMRTSequence || b->DRR ||
               b->DRN || b->SimImg || b->FluencniMapa || b->BevRez);
  // Comparing bytes after the value checks makes any change in field order or width in the writer
  // fail here, even if every value still loads.
  EXPECT_EQ(SaveBytes(*b), golden);
}

// Checks the defaults of a beam without an owner: all four jaws at 50, direction 1, -1 for the sum
// coefficient and for the fraction count, number 1, SAD technique and both factors 1.0. No golden
// bytes exist for these defaults, so the check is save, load and save again.
TEST(Beam, FreeStandingDefaultsRoundTrip) {
  TBeam b(nullptr);
  EXPECT_TRUE(b.OzarJmeno_p().isEmpty());
  EXPECT_EQ(b.OzrJed_p(), nullptr);
  for (double jaw : {b.RP_X1(), b.RP_X2(), b.RP_Y1(), b.RP_Y2()}) EXPECT_EQ(jaw, 50);
  EXPECT_EQ(b.SmerKyvu_p(), 1);
  EXPECT_EQ(b.KoefSumPlanu_p(), -1.0);
  EXPECT_EQ(b.PocetFrakci_p(), -1);
  EXPECT_EQ(b.Cislo_p(), 1);
  EXPECT_EQ(b.TechnikaOzareni_p(), SAD);
  EXPECT_EQ(b.VahovyFaktor_p(), 1.0);
  EXPECT_EQ(b.FKolimZav_p(), 1.0);
  const QByteArray bytes = SaveBytes(b);
  auto back = record_test::LoadBytes<TBeam>(bytes);
  ASSERT_NE(back, nullptr);
  // Comparing the second save with the first catches any default that the loader would replace
  // with a value of its own.
  EXPECT_EQ(SaveBytes(*back), bytes);
}

// A beam holding all ten optional parts.
std::unique_ptr<TBeam> FullBeam(TXOzarovac& linac) {
  // The beam has no owner. Each part goes in through its own writer, so these writers work without
  // a plan. The leaf set is built on the linac's MLC, which is why the caller passes the linac in.
  auto b = std::make_unique<TBeam>(nullptr);
  b->SetOzarJmeno("Linac A");
  b->setOzarKod_p("X06");
  auto wedge = std::make_unique<TKlFiltr>();
  wedge->Kod = "W30";
  wedge->wa = 30;
  b->setKlin_p(std::move(wedge));
  auto app = std::make_unique<TElAplikator>();
  app->NazevApl = "A10";
  b->setAplikator_p(std::move(app));
  auto mu = std::make_unique<TMU_Cas>();
  mu->MUo = 123.5;
  b->setMU_Time_p(std::move(mu));
  auto leaves = std::make_unique<TMLeaf>(*linac.MLC);
  // The two banks get ten leaves each, at 15 and at 25. This lets the round trip tell the banks
  // apart: it reads bank 1, leaf 9 back as 25.
  leaves->TMLK.banks[0].assign(10, 15.0);
  leaves->TMLK.banks[1].assign(10, 25.0);
  b->setMLeaf_p(std::move(leaves));
  auto blocks = std::make_unique<TBlocks>();
  blocks->Popis = "tray";
  blocks->SBD = 650;
  b->setBlocks_p(std::move(blocks));
  auto seq = std::make_unique<TIMRTSequence>(false);
  PTMLK banks;
  banks.banks[0].assign(10, 5.0);
  banks.banks[1].assign(10, 6.0);
  // Adds a single segment with both carriages left unset, so the loaded sequence must report a
  // segment count of 1.
  seq->AddSegment(TKolimace{{20, 20, 20, 20}, 0}, banks, 0.0f, 1.0, 400.0, 50.0, kCarriageUnset, kCarriageUnset);
  b->setIMRTSequence_p(std::move(seq));
  auto drr = std::make_unique<TDRR>();
  drr->SOPI_UID = "1.2.3";
  drr->SFD = 1500;
  b->setDRR_p(std::move(drr));
  // The DRN slot holds a second TDRR with its own UID, which shows that the two images are stored
  // and loaded apart.
  auto drn = std::make_unique<TDRR>();
  drn->SOPI_UID = "1.2.4";
  b->setDRN_p(std::move(drn));
  auto sim = std::make_unique<TSimImg>(std::make_unique<TCTMaticeObjekt>(TRectR{-10, 10, 10, -10}, TPointR{1, 1},
                                                                        TPoint{20, 20}),
                                       1000);
  sim->SOPI_UID = "1.2.5";
  b->setSimImg_p(std::move(sim));
  b->setFluencniMapa_p(std::make_unique<TFluencniMapa>(TRozmeryPole{20, 20, 20, 20}, 5.0));
  return b;
}

// Every one of the ten parts must come back after a save and load, with a sample value checked in
// several of them. Saving the loaded beam must then give the first bytes exactly.
TEST(Beam, AllTenSubRecordsRoundTripByteForByte) {
  auto linac = MakeLinac();
  auto b = FullBeam(*linac);
  const QByteArray bytes = SaveBytes(*b);
  auto back = record_test::LoadBytes<TBeam>(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->Klin && back->Aplikator && back->MU_Time && back->MLeaf && back->Blocks && back->IMRTSequence &&
              back->DRR && back->DRN && back->SimImg && back->FluencniMapa);
  EXPECT_EQ(back->Klin->Kod, "W30");
  EXPECT_EQ(back->MU_Time->MUo, 123.5);
  EXPECT_EQ(back->MLeaf->TMLK.banks[1][9], 25.0);
  EXPECT_EQ(back->IMRTSequence->PocetSeg, 1);
  EXPECT_EQ(back->DRN->SOPI_UID, "1.2.4");
  EXPECT_EQ(SaveBytes(*back), bytes);
}

// A DRR with a segment number above 0 is left out of the record. Its bytes then equal those of a
// beam without a DRR, and it loads back as null. With segment 0 the DRR is stored, so the record
// grows and the DRR returns.
TEST(Beam, SegmentDrrIsNotStoredAndStaysWithTheBeam) {
  for (int seg : {0, 2}) {
    SCOPED_TRACE(seg);
    TBeam b(nullptr);
    const QByteArray without = SaveBytes(b);
    auto drr = std::make_unique<TDRR>();
    drr->setSegNo_p(seg);
    TDRR* held = drr.get();
    b.setDRR_p(std::move(drr));
    const QByteArray bytes = SaveBytes(b);
    EXPECT_EQ(b.DRR_p(), held);  // saving never changes the beam
    auto back = record_test::LoadBytes<TBeam>(bytes);
    ASSERT_NE(back, nullptr);
    if (seg > 0) {
      EXPECT_EQ(bytes, without);
      EXPECT_EQ(back->DRR_p(), nullptr);
    } else {
      EXPECT_GT(bytes.size(), without.size());
      EXPECT_NE(back->DRR_p(), nullptr);
    }
  }
}

// A copy with no plan keeps the machine name, the code, a new wedge object and the applicator. It
// drops the unit link and every other part.
TEST(Beam, CopyWithoutPlanKeepsTextWedgeAndApplicatorOnly) {
  auto linac = MakeLinac();
  auto b = FullBeam(*linac);
  // The unit is bound before copying, so the test shows that the copy loses the link even when the
  // source has one.
  b->setOzrJed_p(linac->GetSvazek(QStringLiteral("X06")));
  ASSERT_NE(b->OzrJed_p(), nullptr);
  auto c = b->Copy(nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->OzarJmeno_p(), "Linac A");
  EXPECT_EQ(c->OzarKod_p(), "X06");
  EXPECT_EQ(c->OzrJed_p(), nullptr);
  ASSERT_NE(c->Klin_p(), nullptr);
  EXPECT_NE(c->Klin_p(), b->Klin_p());
  ASSERT_NE(c->Aplikator_p(), nullptr);
  EXPECT_FALSE(c->MLeaf || c->Blocks || c->IMRTSequence || c->DRR || c->DRN || c->SimImg || c->FluencniMapa ||
               c->MU_Time || c->BevRez);
}

// The writer keeps a unit only if it belongs to the machine named on the beam and carries the
// beam's code. Both are compared without regard to case, so "linac a" and "x06" are accepted. A
// null unit is refused as well.
TEST(Beam, OzrJedAcceptsOnlyTheBeamsMachineAndCodeIgnoringCase) {
  auto linac = MakeLinac();
  auto other = MakeLinac(QStringLiteral("Linac B"));
  struct Case {
    const char* name;
    const char* code;
    TOzrJednotka* unit;
    bool accepted;
  } cases[] = {
      {"linac a", "x06", linac->GetSvazek(QStringLiteral("X06")), true},
      {"Linac A", "X06", other->GetSvazek(QStringLiteral("X06")), false},  // another machine
      {"Linac A", "X06", linac->GetSvazek(QStringLiteral("E09")), false},  // another code
      {"Linac A", "X06", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.code);
    TBeam b(nullptr);
    b.SetOzarJmeno(c.name);
    b.setOzarKod_p(c.code);
    b.setOzrJed_p(linac->GetSvazek(QStringLiteral("X06")));  // a previous unit is dropped on refusal
    b.setOzrJed_p(c.unit);
    EXPECT_EQ(b.OzrJed_p(), c.accepted ? c.unit : nullptr);
  }
}

// Setting or clearing blocks always drops the fluence map and may rewrite the collimator factor.
// X06 without blocks gives 1.0 and X06 with blocks gives 0.97. E09 with blocks keeps the 0.5 that
// was set before.
TEST(Beam, BlocksSetTrayFactorAndDropTheFluenceMap) {
  auto linac = MakeLinac();
  struct Case {
    const char* code;
    bool blocks;
    double expected;
  } cases[] = {{"X06", false, 1.0}, {"X06", true, 0.97}, {"E09", true, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + (c.blocks ? " blocks" : " none"));
    TBeam b(nullptr);
    b.SetOzarJmeno("Linac A");
    b.setOzarKod_p(c.code);
    b.setOzrJed_p(linac->GetSvazek(QString::fromLatin1(c.code)));
    ASSERT_NE(b.OzrJed_p(), nullptr);
    // The factor is set before the blocks so that each case shows whether the blocks writer
    // overwrote it.
    b.setFKolimZav_p(0.5);
    b.setFluencniMapa_p(std::make_unique<TFluencniMapa>(TRozmeryPole{20, 20, 20, 20}, 5.0));
    // In the case without blocks, a null still goes through the writer, and the fluence map is
    // dropped all the same.
    b.setBlocks_p(c.blocks ? std::make_unique<TBlocks>() : nullptr);
    EXPECT_EQ(b.FKolimZav_p(), c.expected);
    EXPECT_EQ(b.FluencniMapa_p(), nullptr);
    EXPECT_EQ(b.Blocks_p() != nullptr, c.blocks);
  }
}

// setMLeaf_p hands back the set it replaces. The first call returns null. The second returns the
// first object itself, which the beam no longer holds.
TEST(Beam, LeafSetWriterHandsThePreviousSetBack) {
  auto linac = MakeLinac();
  TBeam b(nullptr);
  auto first = std::make_unique<TMLeaf>(*linac->MLC);
  TMLeaf* firstRaw = first.get();
  EXPECT_EQ(b.setMLeaf_p(std::move(first)), nullptr);
  std::unique_ptr<TMLeaf> back = b.setMLeaf_p(std::make_unique<TMLeaf>(*linac->MLC));
  EXPECT_EQ(back.get(), firstRaw);
  EXPECT_NE(b.MLeaf_p(), firstRaw);
}

// On a beam with segments, setUhelKol_p changes only the beam's own collimator angle, and each
// segment stays at 0.1. Only setKolimace_p carries the angle into every segment. ApplyAngles
// writes the start gantry into each segment.
TEST(Beam, CollimatorAngleOnSegmentsOnlyThroughKolimace) {
  auto withSegments = [] {
    auto b = std::make_unique<TBeam>(nullptr);
    auto seq = std::make_unique<TIMRTSequence>(false);
    PTMLK banks;
    for (int i = 0; i < 2; ++i) seq->AddSegment(TKolimace{{20, 20, 20, 20}, 0.1}, banks, 0.2f, 1, 1, 1, 0, 0);
    b->setIMRTSequence_p(std::move(seq));
    // The start gantry is 1.0 and the end 2.0 with direction 1. The default technique is not an
    // arc, so the end angle becomes 1.0.
    b->ApplyAngles(1.0, 2.0, 0, 0, 1);
    return b;
  };
  auto a = withSegments();
  a->setUhelKol_p(0.7);
  EXPECT_EQ(a->UhelKol_p(), 0.7);
  for (const TKolimace& k : a->IMRTSequence->Kolimace) EXPECT_EQ(k.Uhel, 0.1);
  for (float g : a->IMRTSequence->Gantry) EXPECT_EQ(g, 1.0f);
  EXPECT_EQ(a->KoncG_p(), 1.0);  // not an arc: the end angle follows the start

  auto k = withSegments();
  k->setKolimace_p(TKolimace{{30, 30, 30, 30}, 0.7});
  for (const TKolimace& s : k->IMRTSequence->Kolimace) EXPECT_EQ(s.Uhel, 0.7);
}

// With the KYV technique, the end angle and direction are kept as given, and changing the
// direction leaves the end at 1.5. A default beam given the same angles ends at its start, 0.5.
TEST(Beam, ArcKeepsItsEndAngleAndDirection) {
  TBeam arc(nullptr);
  arc.setTechnikaOzareni_p(KYV);
  arc.ApplyAngles(0.5, 1.5, 0, 0, -1);
  EXPECT_EQ(arc.PocG_p(), 0.5);
  EXPECT_EQ(arc.KoncG_p(), 1.5);
  EXPECT_EQ(arc.SmerKyvu_p(), -1);
  arc.setSmerKyvu_p(1);
  EXPECT_EQ(arc.KoncG_p(), 1.5);
  EXPECT_EQ(arc.SmerKyvu_p(), 1);

  TBeam fixed(nullptr);
  fixed.ApplyAngles(0.5, 1.5, 0, 0, -1);
  EXPECT_EQ(fixed.KoncG_p(), 0.5);
}

// Every cut of a record must make a bare TBeam::Load throw. The same cut wrapped as the only item
// of a list gives a list that exists but is uninitialised and empty. The list's own error is the
// last line of output, and there are at most two lines.
TEST(Beam, CutRecordFailsAloneAndGivesTheListsOneLine) {
  auto linac = MakeLinac();
  const QByteArray full = SaveBytes(*FullBeam(*linac));
  const QByteArray minimal = MinimalBeamRecord();
  for (const QByteArray* record : {&minimal, &full}) {
    // The minimal record is cut at every length. The full one is cut every 37 bytes only.
    for (qsizetype n = 0; n < record->size(); n += (record == &full ? 37 : 1)) {
      SCOPED_TRACE(n);
      {
        TStreamReader r(record->constData(), size_t(n));
        EXPECT_THROW(TBeam::Load(r), EVemraError);
      }
      // This is a list header that claims one beam, followed by the cut bytes, so the list loader
      // runs out of input inside its only item.
      const QByteArray listed = Bytes().list(1).raw(record->left(n)).bytes();
      error_output::Capture lines;
      TStreamReader r(listed);
      auto list = TVemraList::Load(ClassRefOf<TBeam>(), r);
      ASSERT_NE(list, nullptr);
      EXPECT_FALSE(list->inicializovan());
      EXPECT_EQ(list->Count(), 0);
      // The leaf set reports its own failure before the list does.
      ASSERT_GE(lines.count(), 1);
      // An rfind at position 0 checks that the last line starts with the list's error prefix.
      EXPECT_EQ(lines.line(lines.count() - 1).rfind("Class: TVemrAList, constructor: Load; Error: ", 0), 0u);
      EXPECT_LE(lines.count(), 2) << lines.all();
    }
  }
}

TEST(Beam, HugeStringCountIsRefused) {
  QByteArray bytes = MinimalBeamRecord();
  // The machine name's count claims two gigabytes of text.
  bytes.replace(18, 4, record_test::Int32(0x7FFFFFF0));
  TStreamReader r(bytes);
  // The loader must throw on the oversized count instead of going on to read the text.
  EXPECT_THROW(TBeam::Load(r), EVemraError);
}


// An owner that is not a plan: machines of its own, no study, a fixed plan type.
class StandInOwner : public TBeamOwner {
 public:
  // The plan type is fixed at construction. The machines start as an empty collection and are
  // filled only through Add.
  explicit StandInOwner(TTypPlanu type) : type_(type) {}
  TKolekceOzarovacu* BeamMachines() const override { return machines_.get(); }
  TCTStudy* BeamStudy() const override { return nullptr; }
  TTypPlanu BeamPlanType() const override { return type_; }
  TOzarovaciPlan* BeamPlan() override { return nullptr; }
  // An ASSERT inside a void function returns from Add alone, so a refused machine fails the test
  // while the test body goes on.
  void Add(std::unique_ptr<TXOzarovac> m) { ASSERT_TRUE(machines_->AddOzarovac(m)); }

 private:
  std::unique_ptr<TKolekceOzarovacu> machines_ = std::make_unique<TKolekceOzarovacu>();
  TTypPlanu type_;
};

// A beam made with an owner takes the owner's first machine as its name. The owner answers the
// plan type, and a null study gives a null body model. A code with a unit on the named machine
// binds that unit. A code without one is refused and keeps the old code. An unknown machine name
// clears the name.
TEST(Beam, OwnerResolvesMachineAndUnitAndAnswersPlanType) {
  StandInOwner owner(_IMRT);
  owner.Add(MakeLinac(QStringLiteral("Linac A")));
  owner.Add(MakeLinac(QStringLiteral("Linac B")));
  TBeam b(&owner);
  EXPECT_EQ(b.OzarJmeno_p(), "Linac A");  // the owner's first machine
  EXPECT_EQ(b.PlanFirstMachine(), owner.BeamMachines()->Ozarovac(0));
  EXPECT_EQ(b.PlanType(), std::optional<TTypPlanu>(_IMRT));
  EXPECT_EQ(b.PlanStudy(), nullptr);
  EXPECT_EQ(b.StudyBodyModel(), nullptr);

  b.SetOzarJmeno(QStringLiteral("Linac B"));
  EXPECT_EQ(b.OzarJmeno_p(), "Linac B");
  b.setOzarKod_p(QStringLiteral("X06"));
  ASSERT_NE(b.OzrJed_p(), nullptr);
  EXPECT_EQ(b.OzrJed_p(), owner.BeamMachines()->GetOzrJed(QStringLiteral("Linac B"), QStringLiteral("X06")));
  b.setOzarKod_p(QStringLiteral("X18"));  // no such unit: nothing changes
  EXPECT_EQ(b.OzarKod_p(), "X06");
  b.SetOzarJmeno(QStringLiteral("Linac C"));
  EXPECT_TRUE(b.OzarJmeno_p().isEmpty());

  // With no owner, there is neither a plan type nor a first machine.
  TBeam free(nullptr);
  EXPECT_FALSE(free.PlanType().has_value());
  EXPECT_EQ(free.PlanFirstMachine(), nullptr);
}

// Constructing a beam on an owner without machines throws. A copy onto an owner lacking the beam's
// machine is null, while a copy onto the same owner shares its unit.
TEST(Beam, OwnerWithoutTheBeamsMachineIsRefused) {
  StandInOwner owner(_klasik), other(_klasik), empty(_klasik);
  owner.Add(MakeLinac(QStringLiteral("Linac A")));
  other.Add(MakeLinac(QStringLiteral("Linac B")));
  EXPECT_THROW(TBeam{&empty}, EVemraError);

  TBeam b(&owner);
  b.setOzarKod_p(QStringLiteral("X06"));
  auto copy = b.Copy(&owner);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Owner, &owner);
  EXPECT_EQ(copy->OzrJed_p(), b.OzrJed_p());
  EXPECT_EQ(b.Copy(&other), nullptr);

  error_output::Capture lines;
  // Moving to an owner without the beam's machine clears the owner and writes exactly one error
  // line. Moving back to the right owner restores it and writes nothing more.
  b.setOwner_p(&other);
  EXPECT_EQ(b.Owner, nullptr);
  EXPECT_EQ(lines.count(), 1);
  b.setOwner_p(&owner);
  EXPECT_EQ(b.Owner, &owner);
  EXPECT_EQ(lines.count(), 1);
}

}  // namespace
