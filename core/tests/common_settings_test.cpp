// CTest label: settings

#include "core/common_settings.h"
#include "core/error_output.h"

#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace {

using record_test::RawBytes;
using record_test::Int32;
using record_test::Utf16;

// Every test that needs the defaulted record starts here. Without the VytvoreniInstHodnot call the
// object lacks the lists the defaults hold; compare `plain` in IsodoseColoursByLevelNumber, whose
// isodose colour reads 0.
std::unique_ptr<TCommonData> Defaults() {
  auto d = std::make_unique<TCommonData>();
  d->VytvoreniInstHodnot();
  return d;
}

// Serialises the whole record into one buffer. The byte offsets the tests use (44, 224, size - 81,
// size - 60) are positions in this buffer.
QByteArray SaveOf(TCommonData& d) {
  TStreamWriter w;
  d.Save(w);
  return w.bytes();
}

// Parses a buffer back through TCommonData::Load, so save and load can be chained for round-trip
// checks.
std::unique_ptr<TCommonData> LoadOf(const QByteArray& b) {
  TStreamReader r(b);
  return TCommonData::Load(r);
}

// The stored size of the defaulted record, from the record layout alone.
size_t DefaultRecordLength() {
  // A stored string is a 4-byte length plus two bytes per UTF-16 character: "Planner" gives 4 + 14
  // = 18, the 18 bytes compared at offset 234.
  auto str = [](const char* s) { return size_t(4 + 2 * std::strlen(s)); };
  // A user entry is two leading bytes, its name, an empty string, then 20 and 4 further bytes.
  // "Planner" gives 2 + 18 + 4 + 20 + 4 = 48.
  auto user = [&](const char* name) { return 2 + str(name) + str("") + 20 + 4; };
  // A one-user list is an 8-byte header and that user. These are the 8 bytes checked at offset 224
  // in DefaultRecordHeadAndTail.
  auto list1 = [&](const char* name) { return 8 + user(name); };
  // A group is two bytes, its caption, 4 + 8 bytes, then two bytes, a string and 4 bytes per name.
  // "Chest" alone gives 2 + 14 + 4 + 8 = 28.
  auto group = [&](const char* caption, std::initializer_list<const char*> names) {
    size_t n = 2 + str(caption) + 4 + 8;
    for (const char* name : names) n += 2 + str(name) + 4;
    return n;
  };
  // The header fields sum to 44, where the rights count sits. Adding the count and four arrays of
  // eleven 4-byte rights gives 44 + 4 + 176 = 224, where the planner list starts.
  return 1 + str("") + str("") + 1 + 4 + 1 + 1 + 3 * 4 + 4 + 4 + str("") + str("")  // header fields
         + 4 + 4 * 11 * 4                                                           // rights
         + list1("Planner") + list1("Physician") + list1("PhysicianJr") + list1("Physicist") + user("Administrator")
         + 11 * 24 + 13 * 2 * 536 + 1                                                // pens, fonts, brush
         + (2 + 4 + 10 * 28 + 1) + 1                                                 // isodoses, correction
         + 8 + group("Head and neck", {"Left eye", "Right eye", "Brain", "Spinal cord"}) +
         group("Chest", {"Heart", "Left lung", "Right lung", "Spinal cord"}) +
         group("Belly", {"Bladder", "Prostate", "Rectum", "Left kidney", "Right kidney"}) +
         group("Miscellaneous", {"Bolus - plastic", "Bolus - tissue ekv.", "Air"})  //
         + 8 + 4 + 4 + 4 + 4 + 1 + 1 + 1 + 1 + str("") + 1                           // options
         + 4 + 2 * str("") + 56 + 4;                                                 // addresses, servers, end
}

// Pins what the defaulting call fills in. The groups and names here follow the same order
// DefaultRecordLength counts, e.g. "Belly" at index 2 with "Right kidney" as its fifth name.
TEST(CommonSettings, DefaultedValues) {
  auto d = Defaults();
  EXPECT_EQ(d->LengthFactor(), 10.0f);
  EXPECT_EQ(d->LengthDecimal_p(), 1);
  EXPECT_EQ(d->DoseFaktor(), 1.0f);
  EXPECT_EQ(d->DoseDecimal_p(), 2);
  EXPECT_EQ(d->FractScheme_p(), "1111100");
  EXPECT_FALSE(d->CzechoSlov());
  EXPECT_EQ(d->AdrReportu_p(), "");
  EXPECT_EQ(d->Adresar_p().size(), 2);
  EXPECT_EQ(d->GetColorCurve(KTelo), 0x00FF00);
  EXPECT_EQ(d->BrushForBloc(), bsClear);
  EXPECT_EQ(d->KorekceNaNehom_p(), TKorekceNaNehomogenity::GBPL);
  EXPECT_EQ(d->VoxelSize_p(), 2.5);
  EXPECT_EQ(d->MCdata_p().MCperform, UNCERTAINTY_FINE);
  ASSERT_EQ(d->ParamIsodoz_p()->PocetIsodos(), 10);
  EXPECT_FALSE(d->ParamIsodoz_p()->Isodosy_x100()[0].Visible);
  ASSERT_EQ(d->KolekceSkupinAN_p()->Count(), 4);
  auto* belly = d->KolekceSkupinAN_p()->ItemAs<TSkupAnatomNazvu>(2);
  EXPECT_EQ(belly->Caption_p(), "Belly");
  EXPECT_EQ(belly->KolekceAnNazvu_p().Count(), 5);
  EXPECT_EQ(belly->KolekceAnNazvu_p().ItemAs<TAnatomNazev>(4)->Nazev_p(), "Right kidney");
}

// Each length unit sets both a factor and a decimal count. A unit from the other family (Gy for
// length, mm for dose) yields factor 0.
TEST(CommonSettings, UnitFactorsAndDecimals) {
  struct Case { TJednotky length; float factor; int32_t decimals; } lengths[] = {
      {mm, 1.0f, 0}, {cm, 10.0f, 1}, {inch, 25.4f, 2}, {Gy, 0.0f, 2}};
  auto d = Defaults();
  for (auto c : lengths) {
    SCOPED_TRACE(int(c.length));
    d->SetLengthUnit(c.length);
    EXPECT_EQ(d->LengthFactor(), c.factor);
    EXPECT_EQ(d->LengthDecimal_p(), c.decimals);
  }
  d->SetDoseUnit(cGy);
  EXPECT_EQ(d->DoseFaktor(), 100.0f);
  EXPECT_EQ(d->DoseDecimal_p(), 0);
  d->SetDoseUnit(mm);
  EXPECT_EQ(d->DoseFaktor(), 0.0f);
}

// The pen table as GetPenForCurve reads it, by curve kind: slot colours for display and printer.
TEST(CommonSettings, PenSlotTable) {
  // Slot 1 is read as the display pen and slot 2 as the printer pen. Kinds without an entry (nic,
  // 11, 200) fall to black on display and white on the printer.
  struct Case { uint8_t kind; TColor display, printer; } cases[] = {
      {KTelo, 0x00FF00, 0x00FF00},     {KCilObj, 0x000080, 0x000080}, {KOblZajmu, 0xF0CAA6, 0xF0CAA6},
      {KBolus, 0xC0DCC0, 0xC0DCC0},    {KPole, 0xFF0000, 0xFF0000},   {KBlok, 0xFFFFFF, 0x000000},
      {KGraf, 0xC0C0C0, 0xC0C0C0},     {KSourSys, 0x00FFFF, 0x00FFFF}, {KZnacka, 0xFF00FF, 0xFF00FF},
      {KIsocentrum, 0xFFFFFF, 0x000000}, {nic, 0x000000, 0xFFFFFF},   {11, 0x000000, 0xFFFFFF},
      {200, 0x000000, 0xFFFFFF},
  };
  auto d = Defaults();
  for (auto c : cases) {
    SCOPED_TRACE(int(c.kind));
    const RPen display = d->GetPenForCurve(c.kind, 1), printer = d->GetPenForCurve(c.kind, 2);
    EXPECT_EQ(display.Color, c.display);
    EXPECT_EQ(printer.Color, c.printer);
    EXPECT_EQ(display.Width, 0);
    EXPECT_EQ(printer.Width, 1);
    EXPECT_EQ(display.Mode, pmCopy);
    EXPECT_EQ(printer.Style, psSolid);
  }
}

// SetPenForCurve touches only the given kind and slot. GetColorCurve follows the display pen, so
// it reports the new colour too.
TEST(CommonSettings, SettingAPenChangesThePenOfThatKindOnly) {
  auto d = Defaults();
  RPen pen;
  pen.Color = 0x123456;
  pen.Mode = pmXor;
  pen.Style = psDash;
  pen.Width = 3;
  d->SetPenForCurve(KBolus, 1, pen);
  const RPen bolus = d->GetPenForCurve(KBolus, 1);
  EXPECT_EQ(bolus.Color, 0x123456);
  EXPECT_EQ(bolus.Mode, pmXor);
  EXPECT_EQ(bolus.Style, psDash);
  EXPECT_EQ(bolus.Width, 3);
  EXPECT_EQ(d->GetColorCurve(KBolus), 0x123456);
  EXPECT_EQ(d->GetPenForCurve(KSourSys, 1).Color, 0x00FFFF);
  EXPECT_EQ(d->GetPenForCurve(KBolus, 2).Color, 0xC0DCC0);  // the printer pen stays

  struct Case { TTypyStruktur s; TColor display; } structures[] = {
      {Body, 0x00FF00}, {TV, 0x000080}, {ROI, 0xF0CAA6}, {Marker, 0xFF00FF}, {SIsoc, 0xFFFFFF}, {Nothing, 0x000000},
      {IMRT_body, 0x000000}};
  for (auto c : structures) {
    SCOPED_TRACE(int(c.s));
    EXPECT_EQ(d->GetPenForStructure(c.s, 1).Color, c.display);
  }
  d->SetPenForStructure(ROI, 2, pen);
  EXPECT_EQ(d->GetPenForCurve(KOblZajmu, 2).Color, 0x123456);
  d->SetPenForStructure(IMRT_body, 1, pen);  // no slot of its own: nothing changes
  EXPECT_EQ(d->GetPenForCurve(nic, 1).Color, 0x000000);
}

TEST(CommonSettings, FractionationPattern) {
  // The last character is bit 0, so "0000011" is 3 and "1111100" is 64 + 32 + 16 + 8 + 4 = 124.
  // Any character other than '1' counts as 0: "1x1" gives 5.
  struct Case { const char* text; uint8_t bits; const char* shown; } cases[] = {
      {"1111100", 124, "1111100"}, {"1", 1, "0000001"}, {"0000011", 3, "0000011"}, {"", 0, "0000000"},
      {"1x1", 5, "0000101"},       {"10000001", 129, "0000001"},  // eight characters: bit 7 is kept but not shown
  };
  auto d = Defaults();
  for (auto c : cases) {
    SCOPED_TRACE(c.text);
    d->setFractScheme_p(c.text);
    EXPECT_EQ(d->FractScheme_p(), c.shown);
    const QByteArray b = SaveOf(*d);
    // The tail built in DefaultRecordHeadAndTail is 105 bytes and the week byte sits 24 bytes into
    // it, so it lies 105 - 24 = 81 bytes from the end.
    EXPECT_EQ(uint8_t(b[b.size() - 81]), c.bits);
  }
}

// GetFont copies name, size, colour and style from the slot but leaves the caller's PixelsPerInch
// as it was: 144 here, 300 below.
TEST(CommonSettings, FontsKeepTheCallersPixelsPerInch) {
  auto d = Defaults();
  RFont f;
  f.PixelsPerInch = 144;
  d->GetFont(Jmeno, 2, f);
  EXPECT_EQ(f.name(), "Times New Roman");
  EXPECT_EQ(f.Size, 10);
  EXPECT_EQ(f.Color, 0xFF0000);
  EXPECT_EQ(f.PixelsPerInch, 144);
  struct Case { TypyPismen kind; TColor printer; } printers[] = {
      {Znacka, 0}, {Meritko, 0x0000FF}, {MaximalniDavka, 0xFF00FF}, {TumorD, 0xFF00FF}, {ObText, 0}};
  for (auto c : printers) {
    d->GetFont(c.kind, 2, f);
    EXPECT_EQ(f.Color, c.printer);
    d->GetFont(c.kind, 1, f);
    EXPECT_EQ(f.Color, 0xFFFFFF);
  }

  RFont mine;
  mine.setName("Arial");
  mine.Color = 0x00AA00;
  mine.Height = -13;
  mine.Pitch = fpFixed;
  mine.PixelsPerInch = 96;
  mine.Size = 12;
  mine.Style = fsBold | fsItalic;
  d->SetFont(Datum, 1, mine);
  RFont back;
  back.PixelsPerInch = 300;
  d->GetFont(Datum, 1, back);
  EXPECT_EQ(back.name(), "Arial");
  EXPECT_EQ(back.Color, 0x00AA00);
  EXPECT_EQ(back.Height, -13);
  EXPECT_EQ(back.Pitch, fpFixed);
  EXPECT_EQ(back.Size, 12);
  EXPECT_EQ(back.Style, fsBold | fsItalic);
  EXPECT_EQ(back.PixelsPerInch, 300);
  d->GetFont(Datum, 2, back);
  EXPECT_EQ(back.name(), "Times New Roman");
}

// Levels are numbered from 1 to 10. Level 11 or above reads colour 0, and the static default table
// likewise answers 0 outside 1..10.
TEST(CommonSettings, IsodoseColoursByLevelNumber) {
  auto d = Defaults();
  EXPECT_EQ(d->GetIsodoseColor(1, 1), 0xFF8000);
  EXPECT_EQ(d->GetIsodoseColor(10, 2), 0xFF50FF);
  EXPECT_EQ(d->GetIsodoseColor(11, 1), 0);
  EXPECT_EQ(TCommonData::GetVychoziBarvuIsodos(5), 0x80FF80);
  EXPECT_EQ(TCommonData::GetVychoziBarvuIsodos(0), 0);
  EXPECT_EQ(TCommonData::GetVychoziBarvuIsodos(11), 0);

  RPen pen;
  pen.Color = 0x0A0B0C;
  pen.Width = 2;
  d->SetPenForIsodose(2, 2, pen);
  EXPECT_EQ(d->GetPenForIsodose(2, 2).Color, 0x0A0B0C);
  EXPECT_EQ(d->GetPenForIsodose(2, 2).Width, 2);
  EXPECT_EQ(d->GetPenForIsodose(2, 1).Color, 0xFF0000);  // the display pen stays
  d->SetIsodoseColor(3, 1, 0x111111);
  EXPECT_EQ(d->GetIsodoseColor(3, 1), 0x111111);
  EXPECT_EQ(d->GetIsodoseColor(3, 2), 0x804000);
  d->SetIsodoseColor(12, 1, 0x111111);  // beyond the list: nothing

  // A level number below 1 reaches the level list, which reports it.
  error_output::Capture cap;
  EXPECT_EQ(d->GetIsodoseColor(0, 1), 0);
  EXPECT_EQ(cap.count(), 1);

  // With no isodose list, reads give 0 and SetPenForIsodose is ignored, so the pen set just before
  // reads back as colour 0.
  TCommonData plain;  // no isodose list at all
  EXPECT_EQ(plain.GetIsodoseColor(1, 1), 0);
  plain.SetPenForIsodose(1, 1, pen);
  EXPECT_EQ(plain.GetPenForIsodose(1, 1).Color, 0);
}

// A freshly defaulted record must match the length derived from the layout alone. After one load
// the bytes are stable, so the third save equals the second.
TEST(CommonSettings, DefaultRecordRoundTripsAndHasItsLayoutLength) {
  auto d = Defaults();
  const QByteArray first = SaveOf(*d);
  EXPECT_EQ(size_t(first.size()), DefaultRecordLength());

  auto loaded = LoadOf(first);
  const QByteArray second = SaveOf(*loaded);
  ASSERT_EQ(second.size(), first.size());
  const QByteArray third = SaveOf(*LoadOf(second));
  EXPECT_EQ(third, second);

  // The first save holds the default levels invisible; loading makes them visible. Nothing else differs.
  int differing = 0;
  for (qsizetype i = 0; i < first.size(); ++i) {
    if (first[i] != second[i]) {
      ++differing;
      EXPECT_EQ(first[i], 0);
      EXPECT_EQ(second[i], 1);
    }
  }
  // Ten differing bytes means exactly the ten default isodose visibility flags, each 0 before
  // loading and 1 after.
  EXPECT_EQ(differing, 10);
}

TEST(CommonSettings, DefaultRecordHeadAndTail) {
  auto d = Defaults();
  const QByteArray b = SaveOf(*d);
  const QByteArray head = RawBytes({
      0x00,                                            // English
      0, 0, 0, 0, 0, 0, 0, 0,                          // department, reserved text
      0x00, 0, 0, 0, 0,                                // separator, reserved value
      0x03, 0x01,                                      // Gy, cm
      100, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0,          // slices, plans, beams
      1, 0, 0, 0,                                      // search the archive, three spare bytes
      100, 0, 0, 0,                                    // patients
      0, 0, 0, 0, 0, 0, 0, 0,                          // two passwords, empty
      11, 0, 0, 0,                                     // rights count
      1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,              // planner: rights 0, 1, 2
  });
  EXPECT_EQ(b.left(head.size()), head);
  // The physicist's rights also hold 7, 8 and 9.
  const QByteArray physicist = RawBytes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  // The rights arrays start at 48 and are 44 bytes each, so the physicist's array (the fourth)
  // begins at 48 + 3 * 44 = 180.
  EXPECT_EQ(b.mid(48 + 3 * 44, 44), physicist);
  // The planner list: header with one item, then the generic user in its current form.
  EXPECT_EQ(b.mid(224, 10), RawBytes({0, 0, 1, 0, 0, 0, 0, 0, 0xE1, 0x07}));
  EXPECT_EQ(b.mid(234, 18), Utf16("Planner"));

  // The tail is the last 105 bytes: voxel size, four 32-bit values, the week byte, identifiers,
  // the address list, the 56-byte server block and the trailing word.
  QByteArray tail = RawBytes({0, 0, 0, 0, 0, 0, 0x04, 0x40});  // voxel size 2.5
  tail += Int32(80) + Int32(0) + Int32(5) + Int32(20);      // reference isodose, DRR flag, export values
  tail += RawBytes({124, 0, 0, 0});                            // week pattern, coordinates, two flags
  tail += Int32(0) + RawBytes({0});                            // device identifier, birth-number flag
  tail += Int32(2) + Int32(0) + Int32(0);                   // two empty addresses
  tail += Int32(0) + Int32(0) + RawBytes({0, 2});              // servers: off, default 0, to water, fine
  tail += QByteArray(46, '\0');                             // addresses, ports, GPU, padding
  tail += Int32(0);                                         // the trailing word
  EXPECT_EQ(b.right(tail.size()), tail);
}

// A stored week byte of 244 loads as the default pattern. Setting an eight-digit pattern whose low
// seven digits equal 244's is saved as 124, and saving also resets the object's own pattern to
// "1111100".
TEST(CommonSettings, FractionationByte244ReadsAndSavesAs124) {
  auto d = Defaults();
  QByteArray b = SaveOf(*d);
  b[b.size() - 81] = char(244);
  EXPECT_EQ(LoadOf(b)->FractScheme_p(), "1111100");

  d->setFractScheme_p("11110100");
  EXPECT_EQ(d->FractScheme_p(), "1110100");
  const QByteArray saved = SaveOf(*d);
  EXPECT_EQ(uint8_t(saved[saved.size() - 81]), 124);
  EXPECT_EQ(d->FractScheme_p(), "1111100");
}

TEST(CommonSettings, ShortRightsArraysAreExtendedToEleven) {
  auto d = Defaults();
  const QByteArray b = SaveOf(*d);
  // A count of 8 with only the first 32 bytes of each array. Loading pads every array to eleven
  // with zeros, so the physicist keeps right 7 but loses 8 and 9.
  QByteArray eight = b.left(44) + Int32(8);
  for (int a = 0; a < 4; ++a) eight += b.mid(48 + a * 44, 32);
  eight += b.mid(224);
  auto loaded = LoadOf(eight);
  for (int i = 0; i <= 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(loaded->PravoLab_p(i), i <= 2 ? 1 : 0);
    EXPECT_EQ(loaded->PravoFyz_p(i), i <= 2 || i == 7 ? 1 : 0);
  }
  EXPECT_EQ(SaveOf(*loaded).mid(44, 4), Int32(11));

  // A negative count reads as no entries; all eleven are then zero.
  QByteArray none = b.left(44) + Int32(-3) + b.mid(224);
  auto empty = LoadOf(none);
  EXPECT_EQ(empty->PravoDok_p(0), 0);
  EXPECT_EQ(empty->PravoDok_p(10), 0);
  EXPECT_EQ(empty->Laborant_p()->Count(), 1);
}

TEST(CommonSettings, AddressListForms) {
  auto d = Defaults();
  d->setUDI_Matrix_p("UDI");
  d->setAdrArchivu_p("archive");
  d->setAdrReportu_p("report");
  const QByteArray b = SaveOf(*d);
  auto back = LoadOf(b);
  EXPECT_EQ(back->Adresar_p(), (QStringList{"archive", "report"}));
  EXPECT_EQ(back->UDI_Matrix_p(), "UDI");

  // The address list ends where the 60-byte server block begins. It holds a 4-byte count,
  // "archive" (4 + 14 bytes) and "report" (4 + 12 bytes).
  const qsizetype addresses = b.size() - 60 - (4 + 4 + 14 + 4 + 12);  // count, two entries
  const QByteArray head = b.left(addresses), tail = b.right(60);
  // With fewer than two stored entries the list becomes two long, its first entry the UDI text and
  // its second the stored one or empty. Three entries are kept, a negative-length string reads as
  // empty, and the server block after still loads.
  struct Case { QByteArray stored; QStringList list; } cases[] = {
      {Int32(0), {"UDI", ""}},
      {Int32(-1), {"UDI", ""}},
      {Int32(1) + Utf16("X"), {"UDI", "X"}},
      {Int32(3) + Utf16("a") + Int32(-2) + Utf16("c"), {"a", "", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list.join(',').toStdString());
    auto loaded = LoadOf(head + c.stored + tail);
    EXPECT_EQ(loaded->Adresar_p(), c.list);
    EXPECT_EQ(loaded->MCdata_p().MCperform, UNCERTAINTY_FINE);
  }
}

TEST(CommonSettings, CalculationServerBlockKeepsItsFields) {
  auto d = Defaults();
  TCommonMC mc;
  mc.EnabledMC = 1;
  mc.DefaultCalc = 2;
  mc.DoseToMedium = true;
  mc.MCperform = UNCERTAINTY_EXTRA_FINE;
  // A length byte of 9 followed by nine characters: the 10 bytes copied into ServerIP_MC.
  const char ip[] = "\x09" "10.0.0.17";
  std::memcpy(mc.ServerIP_MC, ip, 10);
  mc.Port_MC = 50051;
  mc.Port_PB = 50052;
  mc.GPU = true;
  d->setMCdata_p(mc);
  QByteArray b = SaveOf(*d);
  // The server block is the last 60 bytes. Two 32-bit values, the dose-to-medium byte at +8, the
  // precision byte, then the server text; the ports start at +44.
  const qsizetype at = b.size() - 60;
  EXPECT_EQ(b.mid(at, 12), Int32(1) + Int32(2) + RawBytes({1, 3}) + RawBytes({9, '1'}));
  EXPECT_EQ(b.mid(at + 44, 12), Int32(50051) + Int32(50052) + RawBytes({1, 0, 0, 0}));
  b[at + 8] = 7;     // any non-zero byte is true
  b[at + 42] = 0x55;  // padding is ignored
  auto back = LoadOf(b);
  EXPECT_TRUE(back->MCdata_p().DoseToMedium);
  EXPECT_EQ(std::memcmp(back->MCdata_p().ServerIP_MC, ip, 10), 0);
  EXPECT_EQ(back->MCdata_p().Port_PB, 50052);
  const QByteArray again = SaveOf(*back);
  EXPECT_EQ(again[at + 8], 1);
  EXPECT_EQ(again[at + 42], 0);
}

TEST(CommonSettings, DamagedSettingsFileLoadsDefaultsWithOneLineAndStaysUntouched) {
  auto d = Defaults();
  d->setDepartment("Radiotherapy");
  d->SetLengthUnit(mm);
  const QByteArray good = SaveOf(*d);
  QByteArray hugeRights = good;
  // The department "Radiotherapy" is 12 characters, so 24 bytes, which moves the rights count from
  // 44 to 68.
  hugeRights.replace(44 + 24, 4, Int32(0x7FFFFFFF));  // shifted by the department's 24 bytes

  QTemporaryDir dir;
  const QString fn = dir.filePath("settings.vmr");
  struct Case { const char* what; QByteArray bytes; } cases[] = {
      {"empty file", QByteArray()},
      {"cut inside a count", good.left(30)},
      {"cut inside the planner list", good.left(224 + 24 + 12)},
      {"cut inside the fonts", good.left(good.size() / 2)},
      {"ends before the server block", good.left(good.size() - 60)},
      {"cut inside the server block", good.left(good.size() - 30)},
      {"rights count beyond the bytes", hugeRights},
  };
  // Every damaged case must give the defaults (empty department, cm, one planner, ten levels) and
  // one error line. It must also leave the file's bytes unchanged on disk.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      QFile f(fn);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(c.bytes);
    }
    error_output::Capture cap;
    auto loaded = TCommonData::LoadSettingsFile(fn);
    EXPECT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.line(0).rfind("Class: TCommonData, function: LoadSettingsFile; Error: ", 0), 0u);
    EXPECT_EQ(loaded->Department(), "");
    EXPECT_EQ(loaded->UnitOfLength(), cm);
    EXPECT_EQ(loaded->Laborant_p()->Count(), 1);
    EXPECT_EQ(loaded->ParamIsodoz_p()->PocetIsodos(), 10);
    QFile f(fn);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), c.bytes);
  }

  // Without the trailing word the record is complete.
  {
    QFile f(fn);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(good.left(good.size() - 4));
  }
  error_output::Capture cap;
  auto loaded = TCommonData::LoadSettingsFile(fn);
  EXPECT_EQ(cap.count(), 0);
  EXPECT_EQ(loaded->Department(), "Radiotherapy");
  EXPECT_EQ(loaded->UnitOfLength(), mm);

  // A missing file also falls back to defaults with one more error line, and loading does not
  // create it.
  auto missing = TCommonData::LoadSettingsFile(dir.filePath("none.vmr"));
  EXPECT_EQ(cap.count(), 1);
  EXPECT_EQ(missing->UnitOfLength(), cm);
  EXPECT_FALSE(QFile::exists(dir.filePath("none.vmr")));
}

TEST(CommonSettings, ReservedFieldsAndObjectsWithoutListsStillWriteAReadableRecord) {
  // Init builds an object without lists. Its save still places the reserved text, a zero byte and
  // the value 42 right after the first byte, and loads back to empty lists and two empty
  // addresses.
  auto o = TCommonData::Init("reserved", 42);
  TStreamWriter w;
  o->Save(w);
  const QByteArray b = w.bytes();
  EXPECT_EQ(b.mid(1, 4 + 16 + 4 + 1 + 4), Utf16("") + Utf16("reserved") + RawBytes({0}) + Int32(42));
  auto back = LoadOf(b);
  EXPECT_EQ(back->Laborant_p()->Count(), 0);
  EXPECT_EQ(back->ParamIsodoz_p()->PocetIsodos(), 0);
  EXPECT_EQ(back->Adresar_p(), (QStringList{"", ""}));
  TStreamWriter again;
  back->Save(again);
  EXPECT_EQ(again.bytes(), b);
}

}  // namespace
