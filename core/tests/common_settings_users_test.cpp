// CTest label: settings

#include "core/common_settings.h"
#include "core/language_text.h"

#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using record_test::RawBytes;
using record_test::Int32;
using record_test::Utf16;

// A fixed 8-bit field of the older records: the text, a zero byte, zeros up to the width.
QByteArray Fixed(const char* s, int width) {
  // The padding makes the field exactly width bytes, so Fixed("Jan", 256) gives three text bytes
  // and 253 zeros; the older record below adds up to 514 bytes only with these exact widths.
  QByteArray out(s);
  out.append(QByteArray(width - out.size(), '\0'));
  return out;
}

// The global settings in their defaults, as the application builds them.
class CommonSettingsUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language is chosen before the defaults are built, so any text they take from the
    // language tables matches what the cases read back through LanguageText.
    SetLanguage("Eng");
    // Each test gets a new global object, so users added by one test never reach another.
    CommonData = std::make_unique<TCommonData>();
    // VytvoreniInstHodnot fills in the default users and rights that every expectation below
    // starts from.
    CommonData->VytvoreniInstHodnot();
  }
  // PasswordCheck resets the global object itself; resetting it again here is harmless.
  void TearDown() override { CommonData.reset(); }

  TCommonData& d() { return *CommonData; }

  // The list takes ownership through the unique_ptr. An empty password is the default, and
  // KontrolaHesla accepts any text for an empty stored password.
  void AddUser(TVemraList* list, const char* name, const char* password = "") {
    auto u = std::make_unique<TUzivatel>();
    u->setJmeno_p(name);
    u->setHeslo_p(password);
    list->Add(std::move(u));
  }
};

TEST_F(CommonSettingsUsers, ProfileOfAUserName) {
  // Name matching ignores case, so "physicianjr" gives the same code 4 as "PhysicianJr". An
  // unknown name and an empty name both give -1.
  struct Case { QString name; int32_t code; } cases[] = {
      {"PHYSICIST", 2}, {"PhysicianJr", 4}, {"physicianjr", 4}, {"Nobody", -1}, {"", -1},
      {LanguageText(1777).toUpper(), 0}, {LanguageText(1783), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(d().TypUzivatelePodleJmena(c.name), c.code);
  }
  // A user added to the Doktor_p list gets code 1, so the code comes from the list the name is
  // found in.
  AddUser(d().Doktor_p(), "User2");
  EXPECT_EQ(d().TypUzivatelePodleJmena("user2"), 1);
}

TEST_F(CommonSettingsUsers, RightsOfProfiles) {
  // A profile of -1 and rights of 11 or -1 are outside the table, so they are refused without
  // error.
  struct Case { int32_t profile, right; bool granted; } cases[] = {
      {3, 8, true}, {7, 8, true}, {3, 0, false}, {2, 7, true}, {0, 7, false}, {-1, 0, false},
      {0, 2, true}, {4, 1, true}, {1, 9, false}, {2, 9, true}, {2, 11, false}, {2, -1, false},
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.profile) + "/" + std::to_string(c.right));
    EXPECT_EQ(d().UzivatelMaPravo(c.profile, c.right), c.granted);
  }
  // Writing 1 for right 7 grants it to profile 0, which the table above had refused.
  d().setPravoLab_p(7, 1);
  EXPECT_TRUE(d().UzivatelMaPravo(0, 7));
  d().setPravoLab_p(11, 1);  // outside 0..10: not written
  EXPECT_EQ(d().PravoLab_p(11), 0);
}

TEST_F(CommonSettingsUsers, GenericUserNames) {
  EXPECT_TRUE(d().ObecnyUzivatel("Planner"));
  EXPECT_TRUE(d().ObecnyUzivatel("Physicient"));
  EXPECT_TRUE(d().ObecnyUzivatel("Administrator"));
  // Tying the result to the language text keeps this check valid whatever spelling the active
  // language gives.
  EXPECT_EQ(d().ObecnyUzivatel("planner"), LanguageText(1777) == "planner");
  EXPECT_EQ(d().ObecnyUzivatel("Physician"), LanguageText(1778) == "Physician");
  EXPECT_TRUE(d().ObecnyUzivatel(LanguageText(1778)));
  EXPECT_FALSE(d().ObecnyUzivatel("PhysicianJr"));
}

TEST_F(CommonSettingsUsers, NameListsByRight) {
  // Before any user is added, the named list is an empty optional, not an empty list.
  EXPECT_FALSE(d().JmennySeznamSDanymPravem(0).has_value());
  EXPECT_EQ(d().ObecnySeznamSDanymPravem(0), (QStringList{"Planner", "Physician", "PhysicianJr", "Physicist"}));
  EXPECT_EQ(d().ObecnySeznamSDanymPravem(8), (QStringList{"Physicist", "Administrator"}));
  // No default user holds right 5, so the result is an empty optional here too.
  EXPECT_FALSE(d().ObecnySeznamSDanymPravem(5).has_value());

  AddUser(d().Doktor_p(), "User2");
  AddUser(d().Fyzik_p(), "Marie");
  // Names come in list order: the Doktor_p list first, then the Fyzik_p list. For right 8,
  // Administrator follows them.
  EXPECT_EQ(d().JmennySeznamSDanymPravem(0), (QStringList{"User2", "Marie"}));
  EXPECT_EQ(d().JmennySeznamSDanymPravem(8), (QStringList{"Marie", "Administrator"}));
}

TEST_F(CommonSettingsUsers, UsersByNameAndProfileText) {
  AddUser(d().Doktor_p(), "User2");
  // The profile text of the first Fyzik_p user is what UzivatelPodleNazvuProfilu matches below.
  d().Fyzik_p()->ItemAs<TUzivatel>(0)->setProfil_p("Medical physics");
  // Starting at -7 shows that the lookup writes ind and does not just leave it.
  int32_t ind = -7;
  TUzivatel* u = d().UzivatelPodleJmena("USER2", ind);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->Jmeno_p(), "User2");
  // ind counts positions across all the profile lists, so the added user ends up at 2.
  EXPECT_EQ(ind, 2);
  EXPECT_EQ(d().UzivatelPodleJmena("Administrator", ind), nullptr);  // in no profile list
  // When no user matches, ind holds the last position visited, 4 for the five listed users.
  EXPECT_EQ(ind, 4);                                                 // five users in the lists
  // Profile text is matched without regard to case.
  u = d().UzivatelPodleNazvuProfilu("medical PHYSICS", ind);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->Jmeno_p(), "Physicist");
  EXPECT_EQ(ind, 4);
}

TEST_F(CommonSettingsUsers, PasswordCheck) {
  AddUser(d().Doktor_p(), "User2", "Secret");
  // KontrolaHesla is static: it reads the global settings, not an object passed in.
  struct Case { const char* user; const char* password; bool accepted; } cases[] = {
      {"Planner", "anything", true},  // an empty stored password accepts any text
      {"Planner", "", true},
      {"User2", "Secret", true},
      {"user2", "Secret", true},      // the name is found without regard to case
      {"User2", "secret", false},     // the password is not
      {"User2", "", false},
      {"Nobody", "", false},
      {"Administrator", "", false},   // not in a profile list
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    EXPECT_EQ(TCommonData::KontrolaHesla(c.user, c.password), c.accepted);
  }
  // The lookup by name ignores case. An unknown name gives an empty password, not an error.
  EXPECT_EQ(TCommonData::HesloPodleJmena("USER2"), "Secret");
  EXPECT_EQ(TCommonData::HesloPodleJmena("Nobody"), "");
  // Setting the admin password also sets the password of SuperUser_p.
  d().setAdmPassword("root");
  EXPECT_EQ(d().AdmPassword(), "root");
  EXPECT_EQ(d().SuperUser_p()->Heslo_p(), "root");

  // The check uses the global settings, whatever object it is called on.
  TCommonData other;
  other.VytvoreniInstHodnot();
  CommonData.reset();
  // With the global object gone, even a default user with an empty password is refused.
  EXPECT_FALSE(other.KontrolaHesla("Planner", ""));
}

TEST_F(CommonSettingsUsers, UnitNamesFromTheLanguageTexts) {
  // Each unit family is one comma-separated language text. The expectations below index it by
  // unit: 0 to 2 for lengths, 0 and 1 for doses.
  const QStringList lengths = LanguageText(1178).split(','), doses = LanguageText(1177).split(',');
  ASSERT_EQ(lengths.size(), 3);
  ASSERT_EQ(doses.size(), 2);
  EXPECT_EQ(d().LengthUnit(), lengths[1]);  // cm
  EXPECT_EQ(d().DoseUnit(), doses[0]);      // Gy

  QString name = "untouched";
  int32_t decimals = -1;
  float kf = -1;
  // For inch, DelkoveJednotky gives the third length name, 2 decimals and a factor of 0.03937.
  d().SetLengthUnit(inch);
  TCommonData::DelkoveJednotky(name, decimals, kf);
  EXPECT_EQ(name, lengths[2]);
  EXPECT_EQ(decimals, 2);
  EXPECT_FLOAT_EQ(kf, 0.03937f);
  // For cGy, DavkoveJednotky gives the second dose name, 0 decimals and a factor of 100.
  d().SetDoseUnit(cGy);
  TCommonData::DavkoveJednotky(name, decimals, kf);
  EXPECT_EQ(name, doses[1]);
  EXPECT_EQ(decimals, 0);
  EXPECT_EQ(kf, 100.0f);

  // A unit of the other kind leaves the outputs as they were and has no name.
  d().SetLengthUnit(Gy);
  d().SetDoseUnit(mm);
  name = "untouched";
  decimals = -1;
  kf = -1;
  TCommonData::DelkoveJednotky(name, decimals, kf);
  TCommonData::DavkoveJednotky(name, decimals, kf);
  EXPECT_EQ(name, "untouched");
  EXPECT_EQ(decimals, -1);
  EXPECT_EQ(kf, -1.0f);
  // The name getters answer an empty string for a unit of the wrong kind.
  EXPECT_EQ(d().LengthUnit(), "");
  EXPECT_EQ(d().DoseUnit(), "");
}

TEST(CommonSettingsUserRecord, OlderFormLoadsFromFixedFieldsAndSavesInTheCurrentForm) {
  // The older record is 2 + 256 + 236 + 20 = 514 bytes of fixed fields; atEnd below shows the
  // loader consumes all of them.
  const QByteArray older = RawBytes({0x01, 0x00}) + Fixed("Jan", 256) + Fixed("Fyz", 236) + QByteArray(20, '\0');
  TStreamReader r(older);
  auto u = TUzivatel::Load(r);
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(u->Jmeno_p(), "Jan");
  EXPECT_EQ(u->Profil_p(), "Fyz");
  EXPECT_EQ(u->Heslo_p(), "");

  TStreamWriter w;
  u->Save(w);
  const QByteArray b = w.bytes();
  // 46 bytes in the current form: the 2-byte header, two 10-byte text fields, then 20 and 4 more
  // bytes.
  ASSERT_EQ(b.size(), 2 + 10 + 10 + 20 + 4);
  EXPECT_EQ(b.left(22), RawBytes({0xE1, 0x07}) + Utf16("Jan") + Utf16("Fyz"));
  EXPECT_EQ(b[22], 0);  // the empty password ends at once
  EXPECT_EQ(b.right(4), Int32(0));
}

TEST(CommonSettingsUserRecord, PasswordIsStoredScrambledAndReadsBack) {
  TUzivatel u;
  u.setJmeno_p("Eva");
  u.setHeslo_p("Secret7");
  TStreamWriter w;
  u.Save(w);
  // The plain password text never appears in the saved bytes, yet loading restores it exactly.
  EXPECT_FALSE(w.bytes().contains("Secret7"));
  TStreamReader r(w.bytes());
  auto back = TUzivatel::Load(r);
  // Save writes the current form, so the loaded record carries ObjType 2017.
  EXPECT_EQ(back->ObjType, 2017);
  EXPECT_EQ(back->Jmeno_p(), "Eva");
  EXPECT_EQ(back->Heslo_p(), "Secret7");
  EXPECT_TRUE(r.atEnd());
}

TEST(CommonSettingsUserRecord, AnatomicalGroupsInBothForms) {
  // An older group of one name: each fixed text field is 256 bytes, with a list header between the
  // group and its item.
  const QByteArray older = RawBytes({0x00, 0x00}) + Fixed("Chest", 256)  // group, older form
                           + RawBytes({0, 0, 1, 0, 0, 0, 0, 0})           // list of one name
                           + RawBytes({0x05, 0x00}) + Fixed("Heart", 256);
  TStreamReader r(older);
  auto g = TSkupAnatomNazvu::Load(r);
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(g->Caption_p(), "Chest");
  ASSERT_EQ(g->KolekceAnNazvu_p().Count(), 1);
  EXPECT_EQ(g->KolekceAnNazvu_p().ItemAs<TAnatomNazev>(0)->Nazev_p(), "Heart");

  TStreamWriter w;
  g->Save(w);
  const QByteArray current = RawBytes({0xE1, 0x07}) + Utf16("Chest") + Int32(0) + RawBytes({0, 0, 1, 0, 0, 0, 0, 0}) +
                             RawBytes({0xE1, 0x07}) + Utf16("Heart") + Int32(0);
  // Saving turns both the group and its item into the current form.
  EXPECT_EQ(w.bytes(), current);
  TStreamReader again(current);
  TStreamWriter w2;
  TSkupAnatomNazvu::Load(again)->Save(w2);
  // Loading the current form and saving it again reproduces the same bytes, so the conversion is
  // stable.
  EXPECT_EQ(w2.bytes(), current);

  // A name list cut inside an item is passed on as an error, not kept half read.
  const QByteArray cutBytes = current.left(current.size() - 6);
  TStreamReader cut(cutBytes);
  EXPECT_THROW(TSkupAnatomNazvu::Load(cut), EStreamError);
}

}  // namespace
