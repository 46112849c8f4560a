// CTest label: collection

#include "core/error_output.h"
#include "machines/machine_collection.h"
#include "machines/tests/machines_test_util.h"

#include <gtest/gtest.h>

namespace {

// Builds a machine with no units, given a name, an in-service flag and a serial number.
std::unique_ptr<TXOzarovac> Machine(const QString& name, int32_t active = 1, const QString& sn = "") {
  auto m = std::make_unique<TXOzarovac>();
  m->Nazev = name;
  m->Aktivni = active;
  m->SerNum = sn;
  return m;
}

// Returns the raw unit pointer, which stays valid while the machine, or the collection it moves
// into, owns the unit.
TOzrJednotka* AddUnit(TXOzarovac& m, const QString& code, TZareni z, bool approved) {
  auto u = std::make_unique<TOzrJednotka>(&m);
  u->KodZareni = code;
  u->Zareni = z;
  u->Schvalen = approved;
  TOzrJednotka* raw = u.get();
  m.KolekceOzrJed.Add(std::move(u));
  return raw;
}

// AddOzarovac takes the pointer by reference; the assertion makes every caller's machine actually
// land in the collection.
void Append(TKolekceOzarovacu& c, std::unique_ptr<TXOzarovac> m) { ASSERT_TRUE(c.AddOzarovac(m)); }

TEST(MachineCollection, LookUpsByNameAndSerialNumber) {
  TKolekceOzarovacu c;
  Append(c, Machine("Linac A", 1, "1"));
  Append(c, Machine("Linac B", 1, "2"));
  EXPECT_EQ(c.GetOzarovac("Linac B"), c.Ozarovac(1));
  EXPECT_EQ(c.GetOzarovac("linac b"), nullptr);  // exact
  EXPECT_EQ(c.GetIndexOzr("LINAC B"), 1);        // without regard to case
  EXPECT_EQ(c.GetIndexOzr("Linac C"), -1);
  EXPECT_EQ(c.GetOzarovacExt("Linac A", "1"), c.Ozarovac(0));
  EXPECT_EQ(c.GetOzarovacExt("Linac A", "2"), nullptr);

  // Names are compared without regard to case. On rejection the caller keeps the machine (dup is
  // still non-null) and the count stays at 2.
  auto dup = Machine("LINAC a");
  EXPECT_FALSE(c.AddOzarovac(dup));
  EXPECT_NE(dup, nullptr);
  EXPECT_EQ(c.Count(), 2);
}

TEST(MachineCollection, UnitLookUpTakesTheLastMachineOfThatName) {
  TKolekceOzarovacu c;
  auto a = Machine("L");
  TOzrJednotka* first = AddUnit(*a, "X06", X, true);
  // Add skips the duplicate-name check that AddOzarovac makes.
  c.Add(std::move(a));  // two machines of one name can come from a stored file
  auto b = Machine("L");
  TOzrJednotka* second = AddUnit(*b, "X06", X, true);
  c.Add(std::move(b));
  EXPECT_NE(first, second);
  // GetOzrJed searches only the last machine named "L", so the unit of the first machine is never
  // returned.
  EXPECT_EQ(c.GetOzrJed("L", "X06"), second);
  EXPECT_EQ(c.GetOzrJed("L", "x06"), nullptr);  // codes exactly
  AddUnit(*c.Ozarovac(0), "X10", X, true);
  EXPECT_EQ(c.GetOzrJed("L", "X10"), nullptr);  // the last machine has no such unit
}

TEST(MachineCollection, NameListsAndCounts) {
  TKolekceOzarovacu c;
  // An empty collection gives no value for the name and unit lists, but an empty list for the
  // approved names.
  EXPECT_FALSE(c.GetSeznamOzarovacu().has_value());
  EXPECT_TRUE(c.GetSeznamSchvalenychOzarovacu().isEmpty());
  EXPECT_FALSE(c.GetKolekceOzrJedn().has_value());

  auto zeta = Machine("zeta");
  AddUnit(*zeta, "X06", X, true);
  AddUnit(*zeta, "C", Co60, false);
  Append(c, std::move(zeta));
  auto alpha = Machine("Alpha");
  AddUnit(*alpha, "X06", X, true);
  Append(c, std::move(alpha));
  auto idle = Machine("Beta", 0);  // approved units, not in service
  AddUnit(*idle, "X06", X, true);
  Append(c, std::move(idle));
  auto unapproved = Machine("Gamma");
  AddUnit(*unapproved, "X06", X, false);
  Append(c, std::move(unapproved));
  c.Add(Machine("ALPHA"));  // a duplicate name as a stored file may hold it

  // Insertion order is kept, and the later "ALPHA" is left out of the names.
  EXPECT_EQ(c.GetSeznamOzarovacu(), (QStringList{"zeta", "Alpha", "Beta", "Gamma"}));
  // Only in-service machines with an approved unit appear here, and in a different order from
  // insertion.
  EXPECT_EQ(c.GetSeznamSchvalenychOzarovacu(), (QStringList{"Alpha", "zeta"}));
  // The count is zeta's X06, Alpha's X06 and Beta's X06: Beta's counts although Beta is out of
  // service, while Gamma's unapproved unit does not.
  EXPECT_EQ(c.PocetSchvalenychSvazku(), 3);
  EXPECT_TRUE(c.ExistujeKobaltovyOzarovac());  // an approved machine with an unapproved Co-60 unit
  auto units = c.GetKolekceOzrJedn();
  ASSERT_TRUE(units);
  // The five units run in machine order: zeta X06, zeta C, Alpha X06, Beta X06, Gamma X06; "ALPHA"
  // has none.
  ASSERT_EQ(units->size(), 5u);
  EXPECT_EQ((*units)[1]->ID(), "C");
  EXPECT_EQ((*units)[2]->Owner, c.Ozarovac(1));

  // Taking zeta out of service leaves no machine with a Co-60 unit in service.
  c.Ozarovac(0)->Aktivni = 0;
  EXPECT_FALSE(c.ExistujeKobaltovyOzarovac());
}

TEST(MachineCollection, AddingUnitsThroughTheirMachine) {
  TKolekceOzarovacu c;
  Append(c, Machine("L"));
  auto u = std::make_unique<TOzrJednotka>(c.Ozarovac(0));
  u->KodZareni = "X06";
  // AddOzrJed adds through the unit's owner. It rejects a code already on that machine regardless
  // of case, and a unit whose owner is not in the collection.
  EXPECT_TRUE(c.AddOzrJed(u));
  auto dup = std::make_unique<TOzrJednotka>(c.Ozarovac(0));
  dup->KodZareni = "x06";
  EXPECT_FALSE(c.AddOzrJed(dup));
  TXOzarovac outside;
  auto stray = std::make_unique<TOzrJednotka>(&outside);
  stray->KodZareni = "X10";
  EXPECT_FALSE(c.AddOzrJed(stray));
  EXPECT_EQ(c.Ozarovac(0)->PocetSvazku(), 1);
}

TEST(MachineCollection, RemovingByName) {
  TKolekceOzarovacu c;
  Append(c, Machine("A"));
  Append(c, Machine("B"));
  TXOzarovac other;
  other.Nazev = "b";
  // Removal matches the exact name, so "b" finds nothing.
  EXPECT_FALSE(c.OdebratOzarovac(&other));
  other.Nazev = "B";
  EXPECT_TRUE(c.OdebratOzarovac(&other));  // the machine of that name, not the object
  EXPECT_TRUE(c.OdebratOzarovac(c.Ozarovac(0)));
  EXPECT_EQ(c.Count(), 0);
}

TEST(MachineCollection, CopiesKeepTheirIdentifierAndOwnTheirMachines) {
  TKolekceOzarovacu c;
  c.IDKolekce = "Old department";
  auto m = Machine("L");
  AddUnit(*m, "X06", X, true);
  Append(c, std::move(m));
  std::unique_ptr<TKolekceOzarovacu> copies[] = {c.Copy(), c.CopyWithoutDozData()};
  for (const auto& k : copies) {
    ASSERT_TRUE(k);
    EXPECT_EQ(k->IDKolekce, "Old department");
    ASSERT_EQ(k->Count(), 1);
    // Each copy holds its own machine objects, with units rebound to them, yet saves to the same
    // bytes as the source.
    EXPECT_NE(k->Ozarovac(0), c.Ozarovac(0));
    EXPECT_EQ(k->Ozarovac(0)->Svazek(0)->Owner, k->Ozarovac(0));
    EXPECT_EQ(SaveBytes(*k), SaveBytes(c));
  }
}

TEST(MachineCollection, RecordIsTheListThenTheIdentifier) {
  TKolekceOzarovacu c;
  c.IDKolekce = "D";
  c.CollNum1 = 3;
  // An empty collection saves CollNum1, three zero 16-bit values, then the identifier.
  EXPECT_EQ(SaveBytes(c), Bytes().u16(3).u16(0).u16(0).u16(0).str("D").bytes());
  const QByteArray saved = SaveBytes(c);
  TStreamReader r(saved);
  // Loading with the machine class reference restores both the identifier and CollNum1.
  auto l = TKolekceOzarovacu::Load(ClassRefOf<TXOzarovac>(), r);
  EXPECT_EQ(l->IDKolekce, "D");
  EXPECT_EQ(l->CollNum1, 3);
}

}  // namespace
