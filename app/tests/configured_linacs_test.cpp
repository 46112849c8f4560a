// CTest label: configuration

#include "app/configuration.h"
#include "app/configured_linacs.h"
#include "app/tests/app_config_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Each code goes through two paths that must agree: the free functions EnergyOfBeamCode and
// RadiationOfBeamCode, and the unit that AddConfiguredUnit builds. The cases pin the reading
// rules. "X10FF" and "FFX18" are flattening-filter free, but "X6F" is not. Letters are matched in
// any case. "XFFFF" and the empty code have no digits and read as 6 MV X. "X0" reads as 6, "X00"
// as 0, and "X1 0" as 10.
TEST(ConfiguredLinacs, BeamCodes) {
  // Each row holds the code and the energy and radiation expected from it, kept as a UTF-16
  // literal so that it can become a QString in the loop.
  struct Case { const char16_t* code; double energy; TZareni radiation; } cases[] = {
      {u"X06", 6, X},       {u"X06 FFF", 6, X_FFF}, {u"X10FF", 10, X_FFF}, {u"XFFFF", 6, X},
      {u"X0", 6, X},        {u"X00", 0, X},         {u"x10 fff", 10, X_FFF}, {u"X6F", 6, X},
      {u"", 6, X},          {u"X1 0", 10, X},       {u"FFX18", 18, X_FFF},   {u"X10 fFf", 10, X_FFF},
  };
  for (const Case& c : cases) {
    const QString code = QString::fromUtf16(c.code);
    // The code is traced so that a failing row names the code that broke it.
    SCOPED_TRACE(code.toStdString());
    EXPECT_EQ(EnergyOfBeamCode(code), c.energy);
    EXPECT_EQ(RadiationOfBeamCode(code), c.radiation);
    // The unit the reader builds from the code.
    TLinacBlock block;
    // The block carries only a name, so the one unit added to it shows what the reader makes of
    // the code alone.
    block.Name = u"Ostrel HD"_qs;
    // The machine has to exist before AddConfiguredUnit can append a unit to it.
    TConfiguredMachine m = MachineFromConfiguration(block);
    AddConfiguredUnit(m, code);
    // This is an ASSERT, not an EXPECT, so Svazek(0) is never read when no unit was added.
    ASSERT_EQ(m.Machine->PocetSvazku(), 1);
    // The unit keeps the code as given: for "x10 fff" it stores that text, not a normalised form.
    EXPECT_EQ(m.Machine->Svazek(0)->KodZareni, code);
    EXPECT_EQ(m.Machine->Svazek(0)->Energie, c.energy);
    EXPECT_EQ(m.Machine->Svazek(0)->Zareni, c.radiation);
  }
}

// Each row builds a machine from a block and checks the collimator and unit geometry it receives.
// The rows show that a lower-case type is still recognised. Where the collimator keys are missing,
// the block's name decides the result: for example, name calvaro with keys missing gives the
// Y-axis 80-pair collimator even though the type says Ostrel.
TEST(ConfiguredLinacs, CollimatorFromBlock) {
  struct Case {
    const char* what;
    TLinacBlock block;
    TOsa axis;
    int32_t pairs;
    float width;
    int32_t firstLimit0;  // first limit of leaf 0
    int32_t secondLimit;
    bool backup;
    // This is the reach across the leaves, 220 for the Y-axis collimators and 400 for the X-axis
    // ones in these rows.
    double maxMLCFieldY;
    int32_t distance;
    // This is the largest field each unit gets, copied to both units.
    TPointR maxPole;
  };
  const Case cases[] = {
      {"Calvaro type in small letters, 80 pairs", {u"MR"_qs, u"calvaro"_qs, {}, 80, u"no"_qs, {}, {}},
       OsaY, 80, 7.175f, 110, -109, false, 220, 1435, {574, 220}},
      {"Calvaro type, 40 pairs", {u"MR"_qs, u"CALVARO"_qs, {}, 40, u"no"_qs, {}, {}},
       OsaY, 40, 10.0f, 164, -125, false, 220, 1435, {400, 400}},
      {"Talvex type, 60 pairs", {u"T"_qs, u"Talvex"_qs, {}, 60, u"yes"_qs, {}, {}},
       OsaY, 60, 7.175f, 110, -109, true, 220, 1435, {574, 220}},
      {"Ostrel type, 80 pairs", {u"O"_qs, u"Ostrel"_qs, {}, 80, u"no"_qs, {}, {}},
       OsaX, 80, 5.0f, 161, -125, false, 400, 1000, {400, 400}},
      {"name Talvex, collimator keys missing", {u"Talvex"_qs, u"Ostrel"_qs, {}, {}, {}, {}, {}},
       OsaX, 40, 10.0f, 164, -125, true, 400, 1000, {400, 400}},
      {"name merrow, collimator keys missing", {u"merrow"_qs, {}, {}, {}, {}, {}, {}},
       OsaX, 40, 10.0f, 164, -125, true, 400, 1000, {400, 400}},
      {"name Calvaro, collimator keys missing", {u"calvaro"_qs, u"Ostrel"_qs, {}, {}, {}, {}, {}},
       OsaY, 80, 7.175f, 110, -109, false, 220, 1435, {574, 220}},
      {"name Calvaro, collimator keys given", {u"Calvaro"_qs, u"Ostrel"_qs, {}, 80, u"no"_qs, {}, {}},
       OsaX, 80, 5.0f, 161, -125, false, 400, 1000, {400, 400}},
      {"name Talvex, 80 pairs given", {u"Talvex"_qs, {}, {}, 80, {}, {}, {}},
       OsaX, 80, 5.0f, 161, -125, true, 400, 1000, {400, 400}},
      {"backup Yes is not yes", {u"O"_qs, {}, {}, 80, u"Yes"_qs, {}, {}},
       OsaX, 80, 5.0f, 161, -125, false, 400, 1000, {400, 400}},
      {"0 pairs", {u"O"_qs, {}, {}, 0, u"no"_qs, {}, {}},
       OsaY, 0, 0, 0, 0, false, 220, 1435, {574, 220}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TConfiguredMachine m = MachineFromConfiguration(c.block);
    // Two units are added before the wedges, so AddMotorisedWedges has both to work on.
    AddConfiguredUnit(m, u"X06"_qs);
    AddConfiguredUnit(m, u"X10"_qs);
    AddMotorisedWedges(*m.Machine);
    const TMLC& mlc = *m.Machine->MLC;
    EXPECT_EQ(mlc.Axis, c.axis);
    EXPECT_EQ(mlc.NumberOfLeafs, c.pairs);
    // This is an ASSERT so that the width and limit checks below never index leaves that do not
    // exist.
    ASSERT_EQ(mlc.PocetL_p(), c.pairs);
    // With 0 pairs, c.pairs - 1 would be -1, so the per-leaf checks are skipped.
    if (c.pairs > 0) {
      EXPECT_FLOAT_EQ(mlc.GetSirkaListku(0), c.width);
      EXPECT_FLOAT_EQ(mlc.GetSirkaListku(c.pairs - 1), c.width);
      // Checking the first and last leaf shows that the width and limits are set for the whole
      // bank, not just for leaf 0.
      EXPECT_EQ(mlc.GetLimityListku(0), (TPoint{c.firstLimit0, c.secondLimit}));
      EXPECT_EQ(mlc.GetLimityListku(c.pairs - 1), (TPoint{c.firstLimit0, c.secondLimit}));
    }
    // Only the exact text "yes" turns the backup on. "Yes" gives false, as the dedicated row
    // shows.
    EXPECT_EQ(mlc.BackUpClona, c.backup);
    EXPECT_DOUBLE_EQ(mlc.MaxMLCField_Y, c.maxMLCFieldY);
    // The blocks here leave both gap keys empty, and both read back as 5.
    EXPECT_EQ(mlc.MinMezera, 5);
    EXPECT_EQ(mlc.VzdPodClonou, 5);
    for (int32_t j = 0; j < 2; ++j) {
      const TOzrJednotka& u = *m.Machine->Svazek(j);
      EXPECT_EQ(u.SSDr(), c.distance);
      EXPECT_EQ(u.SAD, c.distance);
      EXPECT_EQ(u.MaxPole, c.maxPole);
      // A unit gets one motorised wedge exactly when the collimator has a backup, and none
      // otherwise.
      EXPECT_EQ(u.Kliny_Aplikatory.Count(), c.backup ? 1 : 0);
    }
    if (c.backup) {
      // Each unit gets its own wedge object, so the two units' items must be different pointers.
      EXPECT_NE(m.Machine->Svazek(0)->Kliny_Aplikatory.Item(0), m.Machine->Svazek(1)->Kliny_Aplikatory.Item(0));
    }
  }
}

// The alias list is split on commas, and reading stops at the first empty field. "1_LU,,2_LU"
// keeps only 1_LU, and ",1_LU" keeps nothing. A trailing comma adds nothing.
TEST(ConfiguredLinacs, AliasesAndGaps) {
  struct Case { const char16_t* value; QStringList aliases; } cases[] = {
      {u"1_LU,,2_LU", {u"1_LU"_qs}},
      {u"", {}},
      {u",1_LU", {}},
      {u"1_LU,2_LU,", {u"1_LU"_qs, u"2_LU"_qs}},
      {u"a b, c", {u"a b"_qs, u" c"_qs}},  // fields are not trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.value).toStdString());
    TLinacBlock block;
    block.Aliases = QString::fromUtf16(c.value);
    // MinGapUnderJaws of 0 is kept as 0, not replaced by the 5 that an unset key gives.
    block.MinGap = 7;
    block.MinGapUnderJaws = 0;
    TConfiguredMachine m = MachineFromConfiguration(block);
    EXPECT_EQ(m.Machine->SeznamOzr, c.aliases);
    EXPECT_EQ(m.Machine->MLC->MinMezera, 7);
    EXPECT_EQ(m.Machine->MLC->VzdPodClonou, 0);
    // The manufacturer and system strings come out the same whatever the block holds.
    EXPECT_EQ(m.Machine->Vyrobce, u"Ombrix"_qs);
    EXPECT_EQ(m.Machine->VerSyst, u"Korvyn"_qs);
  }
}

using ConfiguredLinacsEditor = AppConfigFixture;

// ApplyLinacEditor works in place on linac 1 of the default configuration. Type indices 0 to 2
// each give their own collimator, distance and largest field. No index, or an out-of-range 7,
// keeps the existing MLC and leaves the units' MaxPole at zero.
TEST_F(ConfiguredLinacsEditor, TypesGiveTheirCollimators) {
  struct Case {
    // The index is optional so that the case with no type selected can be tested.
    std::optional<int32_t> type;
    TOsa axis;
    int32_t pairs;
    // This is the distance under the jaws that each type sets: 20, 8 or 20, against the 5 that
    // stays when there is no type.
    int32_t underJaws;
    bool backup;
    TPoint limit0;
    TPointR maxPole;
    int32_t distance;
    double maxMLCFieldY;  // the reach across the leaves follows the collimator
  };
  const Case cases[] = {
      {0, OsaX, 80, 20, false, {161, -125}, {400, 400}, 1000, 400},
      {1, OsaX, 40, 8, true, {164, -125}, {400, 400}, 1000, 400},
      {2, OsaY, 80, 20, false, {110, -109}, {574, 220}, 1435, 220},
      // No type: the MLC stays as it was (the default Talvex's) and the units get no field.
      {std::nullopt, OsaX, 40, 5, true, {164, -125}, {0, 0}, 1000, 400},
      {7, OsaX, 40, 5, true, {164, -125}, {0, 0}, 1000, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.value_or(-1));
    // The configuration is rebuilt for each row because the editor changes the machine in place.
    config().CreateDefaultConfiguration();
    TXOzarovac& m = *config().KolekceOzr->Ozarovac(1);
    TLinacEditorValues v;
    // The surrounding spaces are trimmed away, as the check on Nazev shows.
    v.Name = u"  Linac 2 "_qs;
    v.Aliases = {u"A"_qs, u"B"_qs};
    v.MinGap = 8;
    v.TypeIndex = c.type;
    // " X06 " is trimmed to "X06" before it is read, and the stored KodZareni shows this.
    v.EnergyCodes = {u" X06 "_qs, u"X10 FFF"_qs};
    const TLinacEditorResult r = ApplyLinacEditor(m, v, log());
    EXPECT_TRUE(r.Applied);
    EXPECT_TRUE(r.Refusal.Reason.isEmpty());
    EXPECT_EQ(m.Nazev, u"Linac 2"_qs);
    EXPECT_EQ(m.SeznamOzr, v.Aliases);
    EXPECT_EQ(m.MLC->MinMezera, 8);
    EXPECT_EQ(m.MLC->Axis, c.axis);
    EXPECT_EQ(m.MLC->NumberOfLeafs, c.pairs);
    EXPECT_EQ(m.MLC->PocetL_p(), c.pairs);
    EXPECT_EQ(m.MLC->VzdPodClonou, c.underJaws);
    EXPECT_EQ(m.MLC->BackUpClona, c.backup);
    EXPECT_EQ(m.MLC->GetLimityListku(0), c.limit0);
    EXPECT_DOUBLE_EQ(m.MLC->MaxMLCField_Y, c.maxMLCFieldY);
    ASSERT_EQ(m.PocetSvazku(), 2);
    for (int32_t j = 0; j < 2; ++j) {
      const TOzrJednotka& u = *m.Svazek(j);
      // The rebuilt units point back to the machine that owns them.
      EXPECT_EQ(u.Owner, &m);
      // The reader's rules: "X10 FFF" is flattening-filter free in the editor as after a reading.
      EXPECT_EQ(u.Zareni, j == 0 ? X : X_FFF);
      EXPECT_EQ(u.SAD, c.distance);
      EXPECT_EQ(u.SSDr(), c.distance);
      EXPECT_EQ(u.MaxPole, c.maxPole);
      EXPECT_EQ(u.Clona, asymetricka);
      EXPECT_EQ(u.Kliny_Aplikatory.Count(), c.backup ? 1 : 0);
    }
    EXPECT_EQ(m.Svazek(0)->KodZareni, u"X06"_qs);
    EXPECT_EQ(m.Svazek(0)->Energie, 6);
    EXPECT_EQ(m.Svazek(1)->Energie, 10);
  }
  // No successful edit writes to the log.
  EXPECT_TRUE(LogLines().isEmpty());
}

// An all-blank name with no aliases falls back to the default linac name.
TEST_F(ConfiguredLinacsEditor, EmptyNameAndTheReadersEnergyFallback) {
  config().CreateDefaultConfiguration();
  TXOzarovac& m = *config().KolekceOzr->Ozarovac(0);
  TLinacEditorValues v;
  v.Name = u"   "_qs;
  v.TypeIndex = 0;
  // "X0" goes through the same reading as in the reader, so it gives 6 MV rather than 0.
  v.EnergyCodes = {u"X0"_qs};
  ASSERT_TRUE(ApplyLinacEditor(m, v, log()).Applied);
  EXPECT_EQ(m.Nazev, u"Ombrix Linac"_qs);
  EXPECT_TRUE(m.SeznamOzr.isEmpty());
  ASSERT_EQ(m.PocetSvazku(), 1);
  EXPECT_EQ(m.Svazek(0)->Energie, 6);  // "X0" reads as 6 MV, in the editor as after a reading
}

// A single unreadable code among valid ones refuses the whole edit. The name, aliases, MLC object
// and units all stay as they were.
TEST_F(ConfiguredLinacsEditor, CodeWithoutDigitsChangesNothing) {
  config().CreateDefaultConfiguration();
  TXOzarovac& m = *config().KolekceOzr->Ozarovac(1);
  // Pointers are taken before the edit so the test can prove the objects were not replaced, not
  // just that they look equal.
  const TMLC* mlcBefore = m.MLC.get();
  const TOzrJednotka* unitBefore = m.Svazek(0);
  const QString name = m.Nazev;
  const QStringList aliases = m.SeznamOzr;

  TLinacEditorValues v;
  v.Name = u"Changed"_qs;
  v.Aliases = {u"Z"_qs};
  v.MinGap = 9;
  v.TypeIndex = 2;
  v.EnergyCodes = {u"X06"_qs, u"XFFF"_qs, u"X10"_qs};
  const TLinacEditorResult r = ApplyLinacEditor(m, v, log());
  EXPECT_FALSE(r.Applied);
  // The refusal quotes the offending code, and Item is its index in EnergyCodes: "XFFF" is at
  // index 1.
  EXPECT_EQ(r.Refusal.Reason, LanguageText(3102).arg(u"XFFF"_qs));
  EXPECT_EQ(r.Refusal.Field, TLinacEditorField::EnergyCode);
  EXPECT_EQ(r.Refusal.Item, 1);
  EXPECT_EQ(m.Nazev, name);
  EXPECT_EQ(m.SeznamOzr, aliases);
  EXPECT_EQ(m.MLC.get(), mlcBefore);
  EXPECT_EQ(m.MLC->Axis, OsaX);
  EXPECT_EQ(m.MLC->NumberOfLeafs, 40);
  EXPECT_EQ(m.MLC->MinMezera, 5);
  EXPECT_EQ(m.MLC->PocetL_p(), 40);
  // The default linac's four units survive, even though the edit listed only three codes.
  ASSERT_EQ(m.PocetSvazku(), 4);
  EXPECT_EQ(m.Svazek(0), unitBefore);
  const QStringList lines = LogLines();
  ASSERT_EQ(lines.size(), 1);
  // Exactly one log line records the refusal and names the code.
  EXPECT_TRUE(lines[0].startsWith(u"Class: TQuolvanForm, method: ApplyLinacEditor; Error:"_qs));
  EXPECT_TRUE(lines[0].contains(u"XFFF"_qs));

  // A linac being added with that code is not added.
  v.EnergyCodes = {u"XFFF"_qs};
  // AddLinac runs the same check, so the collection keeps its three linacs and a second log line
  // is written.
  const TLinacEditorResult added = config().AddLinac(v);
  EXPECT_FALSE(added.Applied);
  EXPECT_EQ(added.Refusal.Item, 0);
  EXPECT_EQ(config().KolekceOzr->Count(), 3);
  EXPECT_EQ(LogLines().size(), 2);
}

// AddLinac creates the collection when there is none yet. A bare "6" reads as 6 MV.
TEST_F(ConfiguredLinacsEditor, AddLinacAppends) {
  TLinacEditorValues v;
  v.Name = u"New"_qs;
  v.EnergyCodes = {u"6"_qs};
  const TLinacEditorResult r = config().AddLinac(v);  // into no collection yet
  ASSERT_TRUE(r.Applied);
  ASSERT_TRUE(config().KolekceOzr);
  ASSERT_EQ(config().KolekceOzr->Count(), 1);
  const TXOzarovac& m = *config().KolekceOzr->Ozarovac(0);
  EXPECT_EQ(m.Nazev, u"New"_qs);
  // No TypeIndex is given, so these are the collimator defaults a new linac starts with.
  EXPECT_EQ(m.MLC->Axis, OsaX);
  EXPECT_TRUE(m.MLC->Dynamicky);
  EXPECT_TRUE(m.MLC->Interleaving);
  EXPECT_EQ(m.MLC->FMLCD, 371);
  ASSERT_EQ(m.PocetSvazku(), 1);
  EXPECT_EQ(m.Svazek(0)->Energie, 6);
}

// What the editor takes: everything that comes back whole from the file and reaches the plan
// whole. A refusal names the value refused (by field and place) and says why.
TEST(ConfiguredLinacs, WhatTheEditorRefuses) {
  const QString longName = u"Linac of the east wing"_qs;  // 22 characters
  struct Case {
    const char* what;
    std::function<void(TLinacEditorValues&)> edit;
    std::optional<TLinacEditorField> field;  // none: taken
    // This is the index within the refused list, or -1 when the refusal concerns the field as a
    // whole.
    int32_t item;
    QString reason;
  };
  // This is shared by the name cases, because without aliases the name has to meet the alias
  // rules.
  const auto noAliases = [](TLinacEditorValues& v) { v.Aliases.clear(); };
  // The bounds the rows pin are these. Energies run up to 50 MV, with leading zeros allowed, and
  // twenty digits are refused by range, not by overflow. Aliases allow at most 16 Latin-1
  // characters, with no comma or backslash. The gap runs from 0 to 10.
  const Case cases[] = {
      {"as loaded", [](TLinacEditorValues&) {}, std::nullopt, -1, {}},
      {"FFF code and X0", [](auto& v) { v.EnergyCodes = {u"X07 FFF"_qs, u"X0"_qs, u"x18 ff"_qs}; }, std::nullopt, -1, {}},
      {"50 MV with leading zeros", [](auto& v) { v.EnergyCodes = {u"X050"_qs}; }, std::nullopt, -1, {}},
      {"X00 reads as 0 MV, as the reader reads it", [](auto& v) { v.EnergyCodes = {u"X00"_qs}; }, std::nullopt, -1, {}},
      {"digits in two places", [](auto& v) { v.EnergyCodes = {u"X06"_qs, u"X6.5"_qs}; }, TLinacEditorField::EnergyCode, 1,
       LanguageText(3150).arg(u"X6.5"_qs)},
      {"digits before and after", [](auto& v) { v.EnergyCodes = {u"6X1"_qs}; }, TLinacEditorField::EnergyCode, 0,
       LanguageText(3150).arg(u"6X1"_qs)},
      {"51 MV", [](auto& v) { v.EnergyCodes = {u"X51"_qs}; }, TLinacEditorField::EnergyCode, 0,
       LanguageText(3151).arg(u"X51"_qs, u"51"_qs, u"50"_qs)},
      {"twenty digits", [](auto& v) { v.EnergyCodes = {u"X00099999999999999999999"_qs}; }, TLinacEditorField::EnergyCode, 0,
       LanguageText(3151).arg(u"X00099999999999999999999"_qs, u"99999999999999999999"_qs, u"50"_qs)},
      {"no digits", [](auto& v) { v.EnergyCodes = {u"XFFF"_qs}; }, TLinacEditorField::EnergyCode, 0,
       LanguageText(3102).arg(u"XFFF"_qs)},
      {"';' in a code", [](auto& v) { v.EnergyCodes = {u"X06;"_qs}; }, TLinacEditorField::EnergyCode, 0,
       InputRefusal(u";"_qs, {})},
      {"no energy", [](auto& v) { v.EnergyCodes.clear(); }, TLinacEditorField::EnergyCode, -1, LanguageText(3162)},
      {"',' in an alias", [](auto& v) { v.Aliases = {u"1_LU,2_LU"_qs}; }, TLinacEditorField::Alias, 0,
       InputRefusal(u","_qs, AliasRules())},
      {"a letter beyond Latin-1", [](auto& v) { v.Aliases = {u"1_LU"_qs, u"Čáslav"_qs}; }, TLinacEditorField::Alias, 1,
       LanguageText(3143).arg(CharacterDescription(U'Č'))},
      {"Latin-1 letters", [](auto& v) { v.Aliases = {u"Ölbronn Süd"_qs}; }, std::nullopt, -1, {}},
      {"an alias of 17", [](auto& v) { v.Aliases = {u"ABCDEFGHIJKLMNOPQ"_qs}; }, TLinacEditorField::Alias, 0,
       LanguageText(3144).arg(17).arg(16)},
      {"an alias of 16", [](auto& v) { v.Aliases = {u"ABCDEFGHIJKLMNOP"_qs}; }, std::nullopt, -1, {}},
      {"a backslash", [](auto& v) { v.Aliases = {u"A\\B"_qs}; }, TLinacEditorField::Alias, 0,
       LanguageText(3139).arg(CharacterDescription(U'\\'))},
      {"a long name beyond Latin-1, with aliases", [&](auto& v) { v.Name = longName + u" Č"_qs; }, std::nullopt, -1, {}},
      {"a tab in the name", [](auto& v) { v.Name = u"A\tB"_qs; }, TLinacEditorField::Name, -1, LanguageText(3139).arg(LanguageText(3141))},
      {"a line break in the name", [](auto& v) { v.Name = u"A\nB"_qs; }, TLinacEditorField::Name, -1,
       LanguageText(3139).arg(LanguageText(3140))},
      {"a long name without aliases",
       [&](auto& v) {
         // With the aliases cleared, the 22-character name is measured against the 16-character
         // alias limit.
         noAliases(v);
         v.Name = longName;
       },
       TLinacEditorField::Name, -1, LanguageText(3157).arg(longName, LanguageText(3144).arg(22).arg(16))},
      {"Čáslav without aliases",
       [&](auto& v) {
         // Without aliases, a name beyond Latin-1 is refused, wrapped in text 3157 around the
         // alias reason.
         noAliases(v);
         v.Name = u"Čáslav"_qs;
       },
       TLinacEditorField::Name, -1, LanguageText(3157).arg(u"Čáslav"_qs, LanguageText(3143).arg(CharacterDescription(U'Č')))},
      {"no name and no aliases: Ombrix Linac",
       [&](auto& v) {
         // An empty name and no aliases are taken, because the default name applies.
         noAliases(v);
         v.Name.clear();
       },
       std::nullopt, -1, {}},
      {"gap 10", [](auto& v) { v.MinGap = 10; }, std::nullopt, -1, {}},
      {"gap 11", [](auto& v) { v.MinGap = 11; }, TLinacEditorField::Gap, -1, LanguageText(3156).arg(u"11"_qs).arg(0).arg(10)},
      {"gap -1", [](auto& v) { v.MinGap = -1; }, TLinacEditorField::Gap, -1, LanguageText(3156).arg(u"-1"_qs).arg(0).arg(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLinacEditorValues v;
    // These base values are valid on their own, which the "as loaded" row confirms.
    v.Name = u"Talvex B"_qs;
    v.Aliases = {u"1_LU"_qs, u"2_LU"_qs};
    v.TypeIndex = 1;
    v.EnergyCodes = {u"X06"_qs, u"X10"_qs};
    c.edit(v);
    // LinacEditorRefusal only checks the values. No machine is needed or changed.
    const TLinacEditorRefusal r = LinacEditorRefusal(v);
    EXPECT_EQ(r.Reason, c.reason);
    // Rows that are taken are checked only through their empty Reason.
    if (c.field) {
      EXPECT_FALSE(r.Reason.isEmpty());
      EXPECT_EQ(r.Field, *c.field);
      EXPECT_EQ(r.Item, c.item);
    }
  }
}

// MinGapOfText trims the text and takes only plain ASCII digits, with leading zeros allowed, in
// the range 0 to 10. Signs, decimals, units, blanks, digits outside ASCII and overflowing numbers
// all give no value.
TEST(ConfiguredLinacs, GapTyped) {
  struct Case { const char16_t* text; std::optional<int32_t> gap; } cases[] = {
      {u"0", 0}, {u"8", 8}, {u" 7 ", 7}, {u"010", 10}, {u"10", 10}, {u"11", {}}, {u"-1", {}}, {u"+5", {}},
      {u"7.5", {}}, {u"5 mm", {}}, {u"", {}}, {u"  ", {}}, {u"abc", {}}, {u"\u0663", {}}, {u"99999999999", {}},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(MinGapOfText(text), c.gap);
    // A refusal is empty exactly when a gap is read.
    EXPECT_EQ(MinGapRefusal(text).isEmpty(), c.gap.has_value());
  }
  // The refusal quotes the trimmed text, so " 7.5 " appears as "7.5".
  EXPECT_EQ(MinGapRefusal(u" 7.5 "_qs), LanguageText(3156).arg(u"7.5"_qs).arg(0).arg(10));
}

}  // namespace
