// CTest label: collection

#include "core/error_output.h"
#include "machines/treatment_machine.h"
#include "machines/tests/machines_test_util.h"

#include <gtest/gtest.h>

namespace {

// Tests TOzrJednotka, the treatment unit of a machine: its saved record, its accessory list, its
// lookups and reach, its copies and its beam-model hooks. Wedge, Applicator, PhotonUnitWithWedges
// and ElectronUnit build units whose single accessory list holds wedges for photon units and
// applicators for electron units. FakeModel overrides the TUnitBeamModel hooks to record when a
// loaded unit attaches and completes it and how copies are made. ReadFake with SetBeamModelReaders
// supplies the readers the loader picks by radiation. TreatmentUnitModel resets those readers and
// the static FailCopies after each test.
std::unique_ptr<TKlFiltr> Wedge(const QString& code, TDruhKlinu kind, double wa, double tf = 0.8) {
  auto k = std::make_unique<TKlFiltr>();
  k->Kod = code;
  k->DruhKlinu = kind;
  k->wa = wa;
  k->TF = tf;
  return k;
}

std::unique_ptr<TElAplikator> Applicator(const QString& name, TPointR vel, TPointR eff, int32_t shape = 0) {
  auto a = std::make_unique<TElAplikator>();
  a->NazevApl = name;
  a->VelPole = vel;
  a->EPole = eff;
  a->TvarApl = shape;
  return a;
}

// Wedge positions, 1-based: W15 1, W30 2, ZyraW 3, INT 4; each keeps the default TF of 0.8.
std::unique_ptr<TOzrJednotka> PhotonUnitWithWedges() {
  auto u = std::make_unique<TOzrJednotka>();
  u->KodZareni = "X06";
  u->Kliny_Aplikatory.Add(Wedge("W15", Externi, 15));
  u->Kliny_Aplikatory.Add(Wedge("W30", Externi, 30));
  u->Kliny_Aplikatory.Add(Wedge("ZyraW", Zyrawedge, 60));
  u->Kliny_Aplikatory.Add(Wedge("INT", Interni, 60));
  return u;
}

// A10's 90 x 110 effective field and A15's slightly unequal one are what the field-size lookups
// below work on.
std::unique_ptr<TOzrJednotka> ElectronUnit() {
  auto u = std::make_unique<TOzrJednotka>();
  u->KodZareni = "E09";
  u->Zareni = elektrony;
  u->Kliny_Aplikatory.Add(Applicator("A06", {60, 60}, {58, 58}));
  u->Kliny_Aplikatory.Add(Applicator("A10", {100, 100}, {90, 110}));
  u->Kliny_Aplikatory.Add(Applicator("A15", {150, 150}, {100.4, 99.6}));
  return u;
}

TEST(TreatmentUnit, NewUnitDefaults) {
  TXOzarovac m;
  TOzrJednotka u(&m);
  EXPECT_EQ(u.Ozr(), &m);
  EXPECT_EQ(u.Zareni, X);
  EXPECT_EQ(u.TrayFactor, 1.0);
  EXPECT_EQ(u.Kliny_Aplikatory.Count(), 0);
  EXPECT_FALSE(u.Schvalen);
  EXPECT_EQ(u.ModelSvazku, nullptr);
  EXPECT_TRUE(u.FFF_koef.empty());
}

TEST(TreatmentUnit, SavedRecordHasTheStoredLayout) {
  TOzrJednotka u;
  u.KodZareni = "X6";
  u.Energie = 6;
  u.Clona = asymetricka;
  u.MultileafCol = true;
  u.Kliny_Aplikatory.Add(Wedge("W", Zyrawedge, 60, 1.0));
  u.OKr = 1000;
  u.OC = 450;
  u.SAD = 1000;
  u.OBT = 650;
  u.Href = 15;
  u.GED = _SADg;
  u.MaxPole = {400, 400};
  u.MinPole = {10, 10};
  u.Presah = {100, 20};
  u.RepRate = 600;
  u.Schvalen = true;
  u.Datum = 45000.5;
  u.Podpis = "JN";
  u.TrayFactor = 0.97;
  u.MaxRepRate = 1400;
  u.DefaultKod = "T";
  u.SetFFF_koef(FFF_const{1, 2, 3, 4, 5});
  Bytes e;
  // Version, code, radiation, energy, jaw type and MLC flag, then the one-item accessory list.
  e.u16(0).str("X6").u8(X).f64(6).u8(asymetricka).u8(1);
  e.list(1).u16(0).u8(Zyrawedge).str("W").u8(WIN).u8(Jedna).f64(60).f64(0).f64(0).u8(WIN).f64(1.0).i32(0);
  // OKr, OC, SAD, OBT and Href as ints, then the GED byte.
  e.i32(1000).i32(450).i32(1000).i32(650).i32(15).u8(_SADg);
  e.f64(400).f64(400).f64(10).f64(10).f64(100).f64(20).f64(600);
  e.i32(0);  // no model
  // Approval byte, date, signature, tray factor, maximum rate and DefaultKod.
  e.u8(1).f64(45000.5).str("JN").f64(0.97).f64(1400).str("T");
  // Marker 1, then the count and the five FFF coefficients, then the closing 0.
  e.i32(1).i32(5).f64(1).f64(2).f64(3).f64(4).f64(5).i32(0);
  const QByteArray saved = SaveBytes(u);
  ASSERT_EQ(saved, e.bytes());

  TStreamReader r(saved);
  auto l = TOzrJednotka::Load(r);
  EXPECT_TRUE(r.atEnd());
  // Loaded on its own, a unit has no owner.
  EXPECT_EQ(l->Owner, nullptr);
  EXPECT_EQ(l->ID(), "X6");
  // SDD and SBD report OC and OBT.
  EXPECT_EQ(l->SDD(), 450);
  EXPECT_EQ(l->SBD(), 650);
  EXPECT_EQ(l->Href_p(), 15);
  EXPECT_EQ(l->Presah_p(), (TPointR{100, 20}));
  EXPECT_EQ(l->FFF_koef, (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_EQ(l->Podpis, "JN");
  ASSERT_EQ(l->Kliny_Aplikatory.Count(), 1);
  EXPECT_EQ(l->Kliny_Aplikatory.ItemAs<TKlFiltr>(0)->Kod, "W");
  EXPECT_EQ(SaveBytes(*l), saved);
}

TEST(TreatmentUnit, AccessoriesAreReadAsTheRadiationSays) {
  const QByteArray saved = SaveBytes(*ElectronUnit());
  TStreamReader r(saved);
  auto l = TOzrJednotka::Load(r);
  EXPECT_TRUE(r.atEnd());
  ASSERT_EQ(l->Kliny_Aplikatory.Count(), 3);
  // The electron unit's list is read back as applicators.
  for (int i = 0; i < 3; ++i) EXPECT_NE(l->Kliny_Aplikatory.ItemAs<TElAplikator>(i), nullptr);
  EXPECT_EQ(l->Kliny_Aplikatory.ItemAs<TElAplikator>(1)->EPole, (TPointR{90, 110}));

  // A list of the wrong class would be read back as something else: it is refused.
  auto wrong = ElectronUnit();
  wrong->Zareni = X;
  TStreamWriter w;
  // Saving refuses applicators in a photon unit's list, and a wedge in an electron unit's list,
  // because loading picks the class by radiation.
  EXPECT_THROW(wrong->Save(w), EVemraError);
  wrong->Zareni = elektrony;
  wrong->Kliny_Aplikatory.Add(Wedge("W", Externi, 15));
  EXPECT_THROW(wrong->Save(w), EVemraError);
}

TEST(TreatmentUnit, RecordWithoutLaterFieldsHasNoFlatteningFilterFreeCoefficients) {
  TOzrJednotka u;
  u.SetFFF_koef(1, 2, 3, 4, 5);
  QByteArray saved = SaveBytes(u);
  // Cut the chain behind DefaultKod: marker 0 and nothing else.
  saved.chop(4 + 4 + 5 * 8 + 4);
  saved.append(QByteArray(4, '\0'));
  TStreamReader r(saved);
  auto l = TOzrJednotka::Load(r);
  // Without the later part of the chain, the coefficients stay empty.
  EXPECT_TRUE(l->FFF_koef.empty());
  EXPECT_TRUE(r.atEnd());
}

TEST(TreatmentUnit, DamagedRecordsFail) {
  const QByteArray good = SaveBytes(*PhotonUnitWithWedges());
  // Cutting the last three bytes leaves the final field incomplete.
  const QByteArray cut = good.left(good.size() - 3);
  TStreamReader rc(cut);
  EXPECT_THROW(TOzrJednotka::Load(rc), EStreamError);
  QByteArray badRadiation = good;
  // Offset 12: the version 2, the code's length 4 and "X06" at 2 bytes a character.
  badRadiation[2 + 4 + 6] = 9;  // the radiation byte behind the code "X06"
  TStreamReader rb(badRadiation);
  EXPECT_THROW(TOzrJednotka::Load(rb), EStreamError);
}

TEST(TreatmentUnit, WedgeLookUps) {
  const auto unit = PhotonUnitWithWedges();
  const TOzrJednotka& u = *unit;
  // Get_Wedge ignores case and returns a copy with TF set to 1.0, as the next lines show.
  auto w = u.Get_Wedge("w30");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Kod, "W30");
  EXPECT_EQ(w->TF, 1.0);
  EXPECT_EQ(u.Kliny_Aplikatory.ItemAs<TKlFiltr>(1)->TF, 0.8);  // the stored wedge keeps its factor
  EXPECT_EQ(u.Get_Wedge("W45"), nullptr);
  // GetNumOfWedge gives the 1-based position (W30 is item 1, so 2), or 0 when the code is absent.
  EXPECT_EQ(u.GetNumOfWedge("W30"), 2);
  EXPECT_EQ(u.GetNumOfWedge("W45"), 0);
  EXPECT_EQ(u.GetWA("w15"), 15);
  // GetWA returns the wedge's wa, or -1 for an unknown code.
  EXPECT_EQ(u.GetWA("W45"), -1.0);
  ASSERT_TRUE(u.Get_ZyraWedge());
  EXPECT_EQ(u.Get_ZyraWedge()->Kod, "ZyraW");
  // Get_ZyraWedge also returns a copy with TF 1.0, although ZyraW was built with 0.8.
  EXPECT_EQ(u.Get_ZyraWedge()->TF, 1.0);
  EXPECT_EQ(u.Get_InterniWedge()->Kod, "INT");
  EXPECT_EQ(TOzrJednotka().Get_ZyraWedge(), nullptr);
  EXPECT_EQ(u.Get_Aplikator("W30"), nullptr);  // not an electron unit
  EXPECT_EQ(u.GetElAplikator10x10(), nullptr);
  EXPECT_EQ(u.GetRFS_Aplikator(100), -1.0);

  const auto electron = ElectronUnit();
  const TOzrJednotka& e = *electron;
  // Wedge lookups on the electron unit find none of its applicators.
  EXPECT_EQ(e.Get_Wedge("A10"), nullptr);
  EXPECT_EQ(e.GetNumOfWedge("A10"), 0);
  EXPECT_EQ(e.GetWA("A10"), -1.0);
  EXPECT_EQ(e.Get_ZyraWedge(), nullptr);
}

TEST(TreatmentUnit, ApplicatorLookUps) {
  const auto electron = ElectronUnit();
  const TOzrJednotka& e = *electron;
  auto a = e.Get_Aplikator("a10");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->NazevApl, "A10");
  // Get_Aplikator returns a copy of the stored applicator.
  EXPECT_NE(a.get(), e.Kliny_Aplikatory.Item(1));
  EXPECT_EQ(e.GetElAplikator10x10(), e.Kliny_Aplikatory.Item(1));  // the stored object itself

  // Lookup by field size goes by the effective field EPole. Offsets of 0.4 or 0.5 mm from 100 on
  // each axis match; a 1.5 mm offset does not.
  struct ByField { TPointR eff; bool found; } byField[] = {
      {{100.4, 99.6}, true}, {{100.5, 99.5}, true}, {{101.5, 100}, false}, {{99.5, 100.5}, true}};
  for (auto c : byField) {
    SCOPED_TRACE(testing::Message() << c.eff.X << " " << c.eff.Y);
    TOzrJednotka u;
    u.Zareni = elektrony;
    u.Kliny_Aplikatory.Add(Applicator("A", {100, 100}, c.eff));
    EXPECT_EQ(u.Get_Aplikator(TPoint{100, 100}) != nullptr, c.found);
  }

  // For A10 (effective 90 x 110), the expected 99 equals 2·90·110/(90+110); for A06 (58 x 58) it
  // is 58, and shape 2 expects 90 instead. A requested size 0.01 off still finds the applicator,
  // while 0.02 off gives -1.
  struct Rfs { double fs; int32_t shape; double expected; } rfs[] = {
      {100.0, 0, 0.564 * 99.0}, {100.0, 2, 90.0}, {100.01, 0, 0.564 * 99.0}, {100.02, 0, -1.0}, {60.0, 0, 0.564 * 58.0}};
  for (auto c : rfs) {
    SCOPED_TRACE(c.fs);
    auto u = ElectronUnit();
    // Changes only the shape of A10, the applicator that a requested size of 100 selects.
    u->Kliny_Aplikatory.ItemAs<TElAplikator>(1)->TvarApl = c.shape;
    EXPECT_NEAR(u->GetRFS_Aplikator(c.fs), c.expected, 1e-9);
  }
  TOzrJednotka empty;
  empty.Zareni = elektrony;
  // An electron unit without applicators gives -1.
  EXPECT_EQ(empty.GetRFS_Aplikator(100), -1.0);
}

TEST(TreatmentUnit, ReachExtendedByTheLeavesPositiveOnBothAxes) {
  // The cases show that when the unit uses the MLC, a negative innermost limit L gives a reach of
  // -L on the MLC axis wherever that exceeds Presah; otherwise Presah is returned as stored.
  struct Case {
    TOsa axis;
    int32_t innermost;  // smallest inward limit of the pairs
    bool useMlc;
    TPointR presah, expected;
  } cases[] = {
      {OsaX, -125, true, {0, 0}, {125, 0}},
      {OsaY, -109, true, {0, 0}, {0, 109}},
      {OsaX, -125, false, {0, 0}, {0, 0}},
      {OsaX, -125, true, {150, 20}, {150, 20}},  // a larger reach of the jaws stays
      {OsaX, 5, true, {0, 0}, {0, 0}},           // leaves that cannot reach the axis
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.axis) << " " << c.innermost << " " << c.useMlc);
    TXOzarovac m;
    m.MLC = std::make_unique<TMLC>();
    m.MLC->Axis = c.axis;
    m.MLC->setPocetL_p(3);
    m.MLC->SetLimityListku(0, {200, 40});
    m.MLC->SetLimityListku(1, {200, c.innermost});
    m.MLC->SetLimityListku(2, {200, 30});
    TOzrJednotka u(&m);
    u.MultileafCol = c.useMlc;
    u.Presah = c.presah;
    EXPECT_EQ(u.Presah_Ext(), c.expected);
  }
  // A machine without an MLC leaves Presah unchanged even when the unit is set to use one.
  TXOzarovac noMlc;
  TOzrJednotka u(&noMlc);
  u.MultileafCol = true;
  u.Presah = {3, 4};
  EXPECT_EQ(u.Presah_Ext(), (TPointR{3, 4}));
}

TEST(TreatmentUnit, CopyTakesEveryFieldAndTheNewOwner) {
  TXOzarovac other;
  const auto unit = PhotonUnitWithWedges();
  TOzrJednotka& u = *unit;
  u.Energie = 10;
  u.Schvalen = true;
  u.Podpis = "AB";
  u.Presah = {1, 2};
  u.SetFFF_koef(1, 2, 3, 4, 5);
  u.DefaultKod = "D";
  // Copy takes the new owner passed in and carries over every saved field.
  auto c = u.Copy(&other);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Owner, &other);
  EXPECT_EQ(SaveBytes(*c), SaveBytes(u));
  // The wedges are copied rather than shared: changing the source leaves the copy's code as W15.
  u.Kliny_Aplikatory.ItemAs<TKlFiltr>(0)->Kod = "changed";
  EXPECT_EQ(c->Kliny_Aplikatory.ItemAs<TKlFiltr>(0)->Kod, "W15");
  // FullCopy keeps all four accessories too; it differs in how the beam model is copied, as the
  // model tests check.
  auto f = u.FullCopy(nullptr);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Kliny_Aplikatory.Count(), 4);
}

// A stand-in model that records what the unit asks of it.
class FakeModel : public TUnitBeamModel {
 public:
  // Written by Save after the base fields, and read back by ReadFake.
  int32_t Value = 0;
  TOzrJednotka* AttachedTo = nullptr;
  bool Completed = false;
  // Whether FFF_koef was already filled when CompleteLoaded ran, which shows completion comes
  // after the whole record is read.
  bool FlatteningKnownWhenCompleted = false;
  bool FullCopy = false;
  // Static, so it stays set across tests until TearDown clears it.
  static bool FailCopies;

  void Save(TStreamWriter& F) const override {
    // ReadFake reads ObjType and then Value, which matches this order.
    TVemraObject::Save(F);
    F.write(Value);
  }
  void AttachLoaded(TOzrJednotka& unit) override { AttachedTo = &unit; }
  void CompleteLoaded() override {
    Completed = true;
    FlatteningKnownWhenCompleted = AttachedTo && !AttachedTo->FFF_koef.empty();
  }
  std::unique_ptr<TUnitBeamModel> CopyForUnit(TOzrJednotka& own) const override { return Clone(own, false); }
  std::unique_ptr<TUnitBeamModel> FullCopyForUnit(TOzrJednotka& own) const override { return Clone(own, true); }

 private:
  std::unique_ptr<TUnitBeamModel> Clone(TOzrJednotka& own, bool full) const {
    // Returning null makes the unit's Copy and FullCopy fail.
    if (FailCopies) return nullptr;
    auto m = std::make_unique<FakeModel>();
    m->Value = Value;
    m->AttachedTo = &own;
    m->FullCopy = full;
    return m;
  }
};
bool FakeModel::FailCopies = false;

// The sign shows which reader ran: the photon reader keeps Value, the electron reader negates it.
std::unique_ptr<TUnitBeamModel> ReadFake(TStreamReader& F, int32_t sign) {
  auto m = std::make_unique<FakeModel>();
  F.read(m->ObjType);
  F.read(m->Value);
  m->Value *= sign;
  return m;
}

class TreatmentUnitModel : public testing::Test {
 protected:
  void TearDown() override {
    // The readers and FailCopies are shared by all tests; leaving them set would change later
    // tests.
    SetBeamModelReaders({});
    FakeModel::FailCopies = false;
  }
  static std::unique_ptr<TOzrJednotka> UnitWithModel(TZareni z) {
    auto u = std::make_unique<TOzrJednotka>();
    u->KodZareni = "U";
    u->Zareni = z;
    // The FFF coefficients follow the model in the record, so CompleteLoaded sees them only if it
    // runs after the record is read.
    u->SetFFF_koef(1, 2, 3, 4, 5);
    auto m = std::make_unique<FakeModel>();
    m->Value = 42;
    u->ModelSvazku = std::move(m);
    return u;
  }
};

TEST_F(TreatmentUnitModel, RecordWhoseModelTheLibraryCannotReadFailsToLoad) {
  // The stand-in's record is far shorter than a real photon model's.
  const QByteArray saved = SaveBytes(*UnitWithModel(X));
  TStreamReader r(saved);
  EXPECT_THROW(TOzrJednotka::Load(r), EVemraError);
}

TEST_F(TreatmentUnitModel, ModelIsReadByRadiationLinkedAndCompletedAfterTheRecord) {
  // Index 0 serves the photon radiations (X and Co60 here) and index 1 serves electrons, as the
  // Value signs checked below show.
  SetBeamModelReaders({[](TStreamReader& F) { return ReadFake(F, 1); }, [](TStreamReader& F) { return ReadFake(F, -1); }});
  for (TZareni z : {X, elektrony, Co60}) {
    SCOPED_TRACE(int(z));
    const QByteArray saved = SaveBytes(*UnitWithModel(z));
    TStreamReader r(saved);
    auto u = TOzrJednotka::Load(r);
    EXPECT_TRUE(r.atEnd());
    auto* m = dynamic_cast<FakeModel*>(u->ModelSvazku_p());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Value, z == elektrony ? -42 : 42);
    EXPECT_EQ(m->AttachedTo, u.get());
    EXPECT_TRUE(m->Completed);
    EXPECT_TRUE(m->FlatteningKnownWhenCompleted);
    EXPECT_EQ(u->FFF_koef.size(), 5u);
  }
}

TEST_F(TreatmentUnitModel, CopiesCopyTheModelForTheNewUnitOrFail) {
  const auto unit = UnitWithModel(X);
  const TOzrJednotka& u = *unit;
  // Copy asks the model for CopyForUnit with the new unit, so the copied model is attached to the
  // copy.
  auto c = u.Copy(nullptr);
  ASSERT_TRUE(c);
  auto* m = dynamic_cast<FakeModel*>(c->ModelSvazku.get());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->AttachedTo, c.get());
  EXPECT_FALSE(m->FullCopy);
  auto f = u.FullCopy(nullptr);
  EXPECT_TRUE(dynamic_cast<FakeModel*>(f->ModelSvazku.get())->FullCopy);

  FakeModel::FailCopies = true;
  error_output::Capture cap;
  // A failing model copy makes the whole unit copy null and writes one error line.
  EXPECT_EQ(u.Copy(nullptr), nullptr);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0).rfind("Class: TOzrJednotka, function: Copy; Error: ", 0), 0u) << cap.line(0);
  EXPECT_EQ(u.FullCopy(nullptr), nullptr);
  // FullCopy reports its failure too, which adds a second line.
  EXPECT_EQ(cap.count(), 2);
}

}  // namespace
