// CTest label: collection

#include "core/language_text.h"
#include "core/text_scanner.h"
#include "machines/treatment_machine.h"
#include "machines/tests/machines_test_util.h"

#include <gtest/gtest.h>

namespace {

// Tests the treatment-machine record and the unit-lookup rules of TXOzarovac. Unit and AddUnit
// build units, approved by default, whose owner is the given machine. Reload round-trips a machine
// through SaveBytes and Load and checks that the whole record is consumed. The layout tests write
// the expected bytes with Bytes, then edit saved records at byte offsets taken from that layout,
// so any change in a field's width moves those offsets. The remaining tests cover collimator
// limits, lookup by radiation and energy, unit order, ownership on add and copy, and IMRT
// approval.
std::unique_ptr<TOzrJednotka> Unit(TXOzarovac* m, const QString& code, TZareni z, double energy, bool approved = true) {
  auto u = std::make_unique<TOzrJednotka>(m);
  u->KodZareni = code;
  u->Zareni = z;
  u->Energie = energy;
  u->Schvalen = approved;
  return u;
}

void AddUnit(TXOzarovac& m, const QString& code, TZareni z, double energy, bool approved = true) {
  m.KolekceOzrJed.Add(Unit(&m, code, z, energy, approved));
}

QStringList Codes(const TXOzarovac& m) { return m.SeznamSvazku(); }

std::unique_ptr<TXOzarovac> Reload(const TXOzarovac& m) {
  const QByteArray saved = SaveBytes(m);
  TStreamReader r(saved);
  auto l = TXOzarovac::Load(r);
  EXPECT_TRUE(r.atEnd());
  return l;
}

TEST(TreatmentMachine, NewMachineDefaults) {
  TXOzarovac m;
  EXPECT_TRUE(m.PodporaIMRT);
  EXPECT_FALSE(m.Dynamik);
  EXPECT_EQ(m.Aktivni, 0);
  EXPECT_EQ(m.MLC, nullptr);
  EXPECT_EQ(m.OzarStul, nullptr);
  EXPECT_EQ(m.PocetSvazku(), 0);
  EXPECT_EQ(m.JednotkaExpozice, MU);
}

TEST(TreatmentMachine, SavedRecordHasTheStoredLayout) {
  TXOzarovac m;
  m.Nazev = "L1";
  m.Vyrobce = "O";
  m.SeznamOzr = {"A", "BC"};
  m.Kolimator = {90, 270};
  m.FAD = 1000;
  m.VerSyst = "K";
  m.VypocetMU2 = true;
  m.PresnostMU = 2;
  m.Norma = 1;
  m.Dynamik = true;
  m.JednotkaExpozice = Sec;
  m.Aktivni = 1;
  m.Typ = "T";
  m.SerNum = "S";
  m.RelSourStolu = true;
  m.PosledniZmena = "Z";
  m.PodporaIMRT = false;
  m.OzarStul = std::make_unique<TLUOzarStul>();
  m.OzarStul->NazevOzr = "L1";
  Bytes e;
  // Version, name, maker, alias count and aliases, the collimator limits as two ints, then FAD.
  e.u16(0).str("L1").str("O").i32(2).str("A").str("BC").i32(90).i32(270).f64(1000);
  e.i32(0);  // no MLC
  // VerSyst, VypocetMU2, PresnostMU, Norma, Dynamik, the exposure unit byte and Aktivni.
  e.str("K").u8(1).i32(2).i32(1).u8(1).u8(Sec).i32(1);
  e.list(0);
  e.str("T").str("S").u8(1).str("Z");
  // Marker 1 opens the chain after the last-change text, followed by the IMRT byte 0 and the image
  // flag 0.
  e.i32(1).u8(0).i32(0);
  // Marker 1 and couch-present 1, then the couch record: its version, its name, a byte and two
  // ints; the closing 0 of the chain follows.
  e.i32(1).i32(1).u16(0).str("L1").u8(0).i32(0).i32(0);  // couch without table tops
  e.i32(0);
  const QByteArray saved = SaveBytes(m);
  ASSERT_EQ(saved, e.bytes());

  auto l = Reload(m);
  EXPECT_EQ(SaveBytes(*l), saved);
  EXPECT_EQ(l->SeznamOzr, (QStringList{"A", "BC"}));
  EXPECT_EQ(l->Kolimator, (TPoint{90, 270}));
  EXPECT_FALSE(l->PodporaIMRT);
  ASSERT_TRUE(l->OzarStul);
  EXPECT_EQ(l->OzarStul->TableTops, nullptr);
}

TEST(TreatmentMachine, EmptyLastChangeLoadsAsTheMomentOfReading) {
  TXOzarovac m;
  m.OzarStul = std::make_unique<TLUOzarStul>();
  m.PodporaIMRT = false;
  auto l = Reload(m);
  // An empty last-change text is replaced on load by a bracketed text made at reading time, so
  // only its shape can be checked.
  EXPECT_TRUE(l->PosledniZmena.startsWith(" (")) << l->PosledniZmena.toStdString();
  EXPECT_TRUE(l->PosledniZmena.endsWith(")"));
  EXPECT_GT(l->PosledniZmena.size(), 3);
  EXPECT_TRUE(l->OzarStul);
  EXPECT_FALSE(l->PodporaIMRT);
}

TEST(TreatmentMachine, RecordEndingAfterTheLastChangeHasNoCouchAndSupportsImrt) {
  TXOzarovac m;
  m.PosledniZmena = "x";
  m.PodporaIMRT = false;
  m.OzarStul = std::make_unique<TLUOzarStul>();
  QByteArray saved = SaveBytes(m);
  // Keep everything up to the last-change text, then end the chain.
  const qsizetype chain = 4 + 1 + 4 + 4 + 4 + (2 + 4 + 1 + 4 + 4) + 4;
  // 36 bytes from the end: marker 4, IMRT byte 1, image flag 4, marker 4, couch flag 4, then the
  // couch record with an empty name, 15 (2 + 4 + 1 + 4 + 4), and the closing 4.
  saved.chop(chain);
  saved.append(QByteArray(4, '\0'));
  TStreamReader r(saved);
  auto l = TXOzarovac::Load(r);
  EXPECT_TRUE(r.atEnd());
  // Fields missing from a shortened chain keep their load defaults: IMRT support on and no couch.
  EXPECT_TRUE(l->PodporaIMRT);
  EXPECT_EQ(l->OzarStul, nullptr);
  EXPECT_EQ(l->PosledniZmena, "x");
}

TEST(TreatmentMachine, StoredImageIsReadAndDropped) {
  TXOzarovac m;
  m.PosledniZmena = "x";
  m.OzarStul = std::make_unique<TLUOzarStul>();
  m.OzarStul->NazevOzr = "couch";
  const QByteArray plain = SaveBytes(m);
  // The image flag sits behind the marker and the IMRT byte that follow the last-change text.
  const qsizetype flag = plain.size() - (4 + 4 + 4 + (2 + 4 + 2 * 5 + 1 + 4 + 4) + 4);
  const TCTMaticeObjekt image(TRectR{0, 2, 2, 0}, TPointR{1, 1});
  // Replaces the zero flag with a 1 followed by a saved image; re-saving gives the plain bytes, so
  // the image is read but not kept.
  QByteArray withImage = plain.left(flag) + Bytes().i32(1).bytes() + SaveBytes(image) + plain.mid(flag + 4);
  TStreamReader r(withImage);
  auto l = TXOzarovac::Load(r);
  EXPECT_TRUE(r.atEnd());
  ASSERT_TRUE(l->OzarStul);
  EXPECT_EQ(l->OzarStul->NazevOzr, "couch");
  EXPECT_EQ(SaveBytes(*l), plain);
}

TEST(TreatmentMachine, UnitsBelongToTheLoadedMachineAndGammaUnitsDropAliases) {
  for (TZareni z : {X, Co60, Cs137}) {
    SCOPED_TRACE(int(z));
    TXOzarovac m;
    m.SeznamOzr = {"A1", "A2"};
    AddUnit(m, "U1", X, 6);
    AddUnit(m, "U2", z, 1.25);
    auto l = Reload(m);
    ASSERT_EQ(l->PocetSvazku(), 2);
    EXPECT_EQ(l->Svazek(0)->Owner, l.get());
    EXPECT_EQ(l->Svazek(1)->Owner, l.get());
    // A Co60 or Cs137 unit clears the alias list on load; with only X units the aliases stay.
    EXPECT_EQ(l->SeznamOzr.isEmpty(), z != X);
  }
}

TEST(TreatmentMachine, DamagedUnitFailsTheMachine) {
  TXOzarovac m;
  AddUnit(m, "U1", X, 6);
  QByteArray saved = SaveBytes(m);
  // The unit list header sits behind the fields before it; claim a second unit that is not there.
  const qsizetype header = saved.indexOf(QByteArray::fromHex("000001000000000000"));
  ASSERT_GT(header, 0);
  // Raises the byte the test treats as the unit count to 2, so the reader runs past the single
  // stored unit and the machine load throws.
  saved[header + 3] = 2;
  TStreamReader r(saved);
  EXPECT_THROW(TXOzarovac::Load(r), EStreamError);
}

TEST(TreatmentMachine, CollimatorLimits) {
  // The cases show that limits 0/360, or two equal limits, allow any angle, even one out of range.
  // Otherwise angles up to the first limit and from the second onward are allowed, ends included.
  // The gap between them is refused, and so are angles below 0 or above 360.
  struct Case { TPoint lim; double angle; bool allowed; } cases[] = {
      {{0, 360}, 400, true}, {{0, 360}, -5, true}, {{90, 270}, 45, true}, {{90, 270}, 300, true},
      {{90, 270}, 180, false}, {{90, 270}, 90, true}, {{90, 270}, 270, true}, {{90, 270}, 90.001, false},
      {{90, 270}, 360.5, false}, {{90, 270}, -1, false}, {{120, 120}, 200, true}, {{0, 0}, 33, true},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.lim.X << "/" << c.lim.Y << " at " << c.angle);
    TXOzarovac m;
    m.Kolimator = c.lim;
    EXPECT_EQ(m.KolimatorVMezich(c.angle), c.allowed);
  }
}

TEST(TreatmentMachine, UnitByRadiationAndEnergy) {
  TXOzarovac m;
  AddUnit(m, "X06", X, 6);
  AddUnit(m, "X10", X, 10);
  AddUnit(m, "E06", elektrony, 6);
  AddUnit(m, "F07", X_FFF, 7, false);
  EXPECT_EQ(m.GetSvazek(X, 6.0)->ID(), "X06");
  EXPECT_EQ(m.GetSvazek(X, 8.0)->ID(), "X06");  // equally near: the first wins
  EXPECT_EQ(m.GetSvazek(elektrony, 9)->ID(), "E06");
  EXPECT_EQ(m.GetSvazek(Co60, 1.25)->ID(), "X06");  // gamma and X form one family
  EXPECT_EQ(m.GetSvazek(X, 110.0), nullptr);        // energies 100 apart are too far
  // 109.9 is 99.9 from X10, just under the distance of 100 that the line before refuses.
  EXPECT_EQ(m.GetSvazek(X, 109.9)->ID(), "X10");
  EXPECT_EQ(m.GetSvazek(X_FFF, 7)->ID(), "X06");    // the FFF unit is not approved
  // Lookup by code ignores case; turning X06 off leaves X10 as the only approved X unit near 6.
  m.GetSvazek("x06")->Schvalen = false;
  EXPECT_EQ(m.GetSvazek(X, 6.0)->ID(), "X10");
  EXPECT_EQ(m.GetSvazek("e06")->ID(), "E06");
  EXPECT_EQ(m.GetSvazek("X15"), nullptr);
  // The duplicate check ignores case and also sees unapproved units.
  EXPECT_TRUE(m.DuplicitaID_Svazku("f07"));
  // Only approved units, in stored order: X06 was turned off and F07 was added unapproved.
  EXPECT_EQ(m.SeznamSchvalenychSvazku(), (QStringList{"X10", "E06"}));
}

TEST(TreatmentMachine, FirstAndLowestUnits) {
  TXOzarovac m;
  EXPECT_EQ(m.GetSvazek_1(), nullptr);
  EXPECT_EQ(m.GetLowestXSvazek(), nullptr);
  AddUnit(m, "F06", X_FFF, 6);
  AddUnit(m, "E09", elektrony, 9);
  EXPECT_EQ(m.GetSvazek_1()->ID(), "E09");       // FFF units are never the first choice
  EXPECT_EQ(m.GetLowestXSvazek()->ID(), "F06");  // none qualifies: the first unit
  AddUnit(m, "X18", X, 18);
  AddUnit(m, "X06b", X, 6, false);
  AddUnit(m, "X10", X, 10);
  AddUnit(m, "X10b", X, 10);
  AddUnit(m, "C", Co60, 1250);
  // An X unit is preferred over the electron unit added before it.
  EXPECT_EQ(m.GetSvazek_1()->ID(), "X18");
  // X06b is unapproved, and X10 comes before X10b at the same energy, so X10 is returned.
  EXPECT_EQ(m.GetLowestXSvazek()->ID(), "X10");
}

TEST(TreatmentMachine, StandardUnitOrder) {
  struct Unit_ { QString code; TZareni z; double e; };
  // The cases show photon units (X, FFF and Co60) ordered by energy ahead of electron units
  // ordered by energy, with equal energies keeping their insertion order.
  struct Case { std::vector<Unit_> units; QStringList expected; } cases[] = {
      {{{"E9", elektrony, 9}, {"X10", X, 10}, {"X6", X, 6}, {"E6", elektrony, 6}}, {"X6", "X10", "E6", "E9"}},
      {{{"E12", elektrony, 12}, {"E6", elektrony, 6}, {"E9", elektrony, 9}}, {"E6", "E9", "E12"}},
      {{{"X18", X, 18}, {"F7", X_FFF, 7}, {"C", Co60, 1.25}}, {"C", "F7", "X18"}},
      {{{"X6a", X, 6}, {"E6", elektrony, 6}, {"X6b", X, 6}}, {"X6a", "X6b", "E6"}},
      {{{"X6", X, 6}}, {"X6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.join(",").toStdString());
    TXOzarovac m;
    for (const auto& u : c.units) AddUnit(m, u.code, u.z, u.e);
    m.SetrideniSvazku();
    EXPECT_EQ(Codes(m), c.expected);
  }
}

TEST(TreatmentMachine, AddingAndRemovingUnits) {
  TXOzarovac m;
  auto u = Unit(nullptr, "X06", X, 6);
  TOzrJednotka* raw = u.get();
  // AddSvazek takes ownership and empties the caller's pointer on success.
  EXPECT_TRUE(m.AddSvazek(u));
  EXPECT_EQ(u, nullptr);
  EXPECT_EQ(raw->Owner, nullptr);  // the owner is not changed
  auto dup = Unit(&m, "x06", X, 10);
  // The code check ignores case, so x06 duplicates X06 even with a different energy.
  EXPECT_FALSE(m.AddSvazek(dup));
  EXPECT_NE(dup, nullptr);  // refused: the caller keeps it
  EXPECT_EQ(m.PocetSvazku(), 1);
  // Removing a unit the machine does not hold returns false.
  EXPECT_FALSE(m.OdebratSvazek(dup.get()));
  EXPECT_TRUE(m.OdebratSvazek(raw));
  EXPECT_EQ(m.PocetSvazku(), 0);
}

TEST(TreatmentMachine, ApprovalAndImrt) {
  TXOzarovac m;
  AddUnit(m, "X06", X, 6);
  EXPECT_TRUE(m.MaOzarovacSchvalenySvazek());
  EXPECT_FALSE(m.JeOzarovacSchvalen());  // not in service
  // A non-zero Aktivni such as 7 is taken as in service.
  m.Aktivni = 7;
  EXPECT_TRUE(m.JeOzarovacSchvalen());
  EXPECT_FALSE(m.UmoznujeIMRT());  // no MLC
  m.MLC = std::make_unique<TMLC>();
  EXPECT_FALSE(m.UmoznujeIMRT());  // the unit does not use it
  m.Svazek(0)->MultileafCol = true;
  // IMRT needs an MLC, a unit using it, PodporaIMRT and photon radiation; each of the next changes
  // breaks one of these.
  EXPECT_TRUE(m.UmoznujeIMRT());
  m.PodporaIMRT = false;
  EXPECT_FALSE(m.UmoznujeIMRT());
  m.PodporaIMRT = true;
  m.Svazek(0)->Zareni = elektrony;
  EXPECT_FALSE(m.UmoznujeIMRT());
}

TEST(TreatmentMachine, RadiationNamesFromTheLanguageText) {
  TXOzarovac m;
  EXPECT_FALSE(m.GetListOfRadiations().has_value());
  AddUnit(m, "E06", elektrony, 6);
  AddUnit(m, "X06", X, 6);
  AddUnit(m, "X10", X, 10);
  AddUnit(m, "F07", X_FFF, 7);
  // The language text is a comma list of five radiation names indexed by TZareni value.
  const QStringList names = SplitText(LanguageText(1180), ',');
  ASSERT_EQ(names.size(), 5);
  // Each radiation appears once, in the order of its first unit; a machine without units gives no
  // list at all.
  EXPECT_EQ(m.GetListOfRadiations(), (QStringList{names[elektrony], names[X], names[X_FFF]}));
}

TEST(TreatmentMachine, CopiesOwnTheirPartsAndUnits) {
  TXOzarovac m;
  m.Nazev = "L";
  m.SeznamOzr = {"A"};
  m.Aktivni = 1;
  m.PosledniZmena = "z";
  m.MLC = std::make_unique<TMLC>();
  m.MLC->setPocetL_p(2);
  m.MLC->SetSirkaListku(0, 5);
  m.MLC->SetSirkaListku(1, 5);
  m.OzarStul = std::make_unique<TLUOzarStul>();
  m.OzarStul->TableTops = std::make_unique<TVemraList>();
  m.OzarStul->TableTops->Add(std::make_unique<TTableTop>());
  AddUnit(m, "X06", X, 6);
  AddUnit(m, "X10", X, 10);

  // CopyOzarovac copies the machine without its units.
  auto bare = m.CopyOzarovac();
  EXPECT_EQ(bare->PocetSvazku(), 0);
  std::unique_ptr<TXOzarovac> copies[] = {m.Copy(), m.CopyAll()};
  for (const auto& c : copies) {
    ASSERT_TRUE(c);
    EXPECT_EQ(SaveBytes(*c), SaveBytes(m));
    ASSERT_EQ(c->PocetSvazku(), 2);
    // Units in a copy are owned by the copy, and the MLC and couch are separate objects rather
    // than shared ones.
    EXPECT_EQ(c->Svazek(1)->Owner, c.get());
    EXPECT_NE(c->MLC.get(), m.MLC.get());
    EXPECT_NE(c->OzarStul.get(), m.OzarStul.get());
    EXPECT_EQ(c->OzarStul->TableTops->Count(), 1);
  }
}

}  // namespace
