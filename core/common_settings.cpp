/*
 * Holds the installation-wide settings record kept in the global CommonData: units, limits, user
 * lists with rights per profile, pens and fonts per drawing element, isodose display levels,
 * anatomical name groups and calculation-server data. TCommonData::Load and Save read and write
 * the fields in one fixed order, so a field added or moved must change in both. LoadSettingsFile
 * falls back to the defaults of VytvoreniInstHodnot when reading fails. User and anatomical-name
 * records have a current form marked by ObjType and an older fixed-width form that Load still
 * reads, while Save writes only the current one. The helpers for units and passwords read the
 * global and return empty or leave their outputs unchanged while it is null.
 */
#include "core/common_settings.h"

#include "core/error_output.h"
#include "core/language_text.h"
#include "core/text_compare.h"
#include "core/text_scanner.h"
#include "geometry/text_routines.h"

#include <algorithm>
#include <cstring>

std::unique_ptr<TCommonData> CommonData;

namespace {

// ObjType of the current form of the user and anatomical-name records.
constexpr uint16_t kCurrentForm = 2017;
// Characters of the scrambled password field, the same in both record forms; the name and profile
// widths apply to the older form only.
constexpr int kPasswordWidth = 20;
constexpr int kOldNameWidth = 256;
constexpr int kOldProfileWidth = 236;
// Rights per profile: Save writes exactly this many, and Load pads shorter stored lists to it.
constexpr int32_t kRightsCount = 11;

// Generic user names of the profiles, by profile code 0..3 (planner, physician, physicist,
// administrator), in the current language.
constexpr TextNumber kGenericUserTexts[] = {1777, 1778, 1779, 1783};

// Entry i of a comma-separated list of unit names; empty when the list has fewer entries.
QString UnitName(const QString& names, int i) {
  // Example: with names "mm,cm,in", index 1 gives "cm", while index 3 or -1 gives an empty text.
  if (i < 0) return {};
  const QStringList entries = SplitText(names, u',');
  return i < entries.size() ? entries[i] : QString();
}
// Unit names come from language texts, so they follow the current language.
QString LengthUnitName(int i) { return UnitName(LanguageText(1178), i); }
QString DoseUnitName(int i) { return UnitName(LanguageText(1177), i); }

void SaveListOrEmpty(const TVemraList* list, TStreamWriter& F) {
  if (list) {
    list->Save(F);
  } else {
    TVemraList().Save(F);  // an object built without its lists still writes a readable record
  }
}

// Used to start each default profile list with its one generic user.
std::unique_ptr<TVemraList> ListOf(std::unique_ptr<TVemraObject> first) {
  auto list = std::make_unique<TVemraList>();
  list->Add(std::move(first));
  return list;
}

std::unique_ptr<TUzivatel> User(const QString& name, const QString& password) {
  auto u = std::make_unique<TUzivatel>();
  u->setJmeno_p(name);
  u->setHeslo_p(password);
  return u;
}

// Each name becomes its own TAnatomNazev in the group's list, in the order given.
std::unique_ptr<TSkupAnatomNazvu> Group(const QString& caption, std::initializer_list<const char*> names) {
  auto g = std::make_unique<TSkupAnatomNazvu>();
  g->setCaption_p(caption);
  for (const char* n : names) {
    auto a = std::make_unique<TAnatomNazev>();
    a->setNazev_p(QString::fromUtf8(n));
    g->KolekceAnNazvu_p().Add(std::move(a));
  }
  return g;
}

RPen Pen(TColor colour, int32_t width) {
  RPen p;
  p.Color = colour;
  p.Mode = pmCopy;
  p.Style = psSolid;
  p.Width = width;
  return p;
}

void ClearFontPadding(RFont& f) {
  // Padding is zeroed so a stored record carries no leftover memory and equal settings write equal
  // bytes.
  std::memset(f.pad1_, 0, sizeof f.pad1_);
  std::memset(f.pad2_, 0, sizeof f.pad2_);
}

// The stored 56-byte calculation-server block, read field by field (its Booleans may hold any byte).
TCommonMC ParseCommonMC(const uint8_t* b) {
  TCommonMC mc;
  // Offsets come from TCommonMC itself, so the stored block follows the struct's in-memory layout;
  // numbers are copied byte for byte and flag bytes become true or false.
  std::memcpy(&mc.EnabledMC, b + offsetof(TCommonMC, EnabledMC), 4);
  std::memcpy(&mc.DefaultCalc, b + offsetof(TCommonMC, DefaultCalc), 4);
  mc.DoseToMedium = b[offsetof(TCommonMC, DoseToMedium)] != 0;
  mc.MCperform = TUncertainty(b[offsetof(TCommonMC, MCperform)]);
  std::memcpy(mc.ServerIP_MC, b + offsetof(TCommonMC, ServerIP_MC), sizeof mc.ServerIP_MC);
  std::memcpy(mc.ServerIP_PB, b + offsetof(TCommonMC, ServerIP_PB), sizeof mc.ServerIP_PB);
  std::memcpy(&mc.Port_MC, b + offsetof(TCommonMC, Port_MC), 4);
  std::memcpy(&mc.Port_PB, b + offsetof(TCommonMC, Port_PB), 4);
  mc.GPU = b[offsetof(TCommonMC, GPU)] != 0;
  return mc;
}

constexpr TColor kDefaultIsodoseColours[10] = {0xFF8000, 0xFF0000, 0x804000, 0x800040, 0x80FF80,
                                               0x00FFFF, 0x8000FF, 0x0000FF, 0xBF00FF, 0xFF50FF};

}  // namespace

// --- Users and anatomical names ----------------------------------------------------------

TUzivatel::TUzivatel() { inicializovan = false; }

std::unique_ptr<TUzivatel> TUzivatel::Load(TStreamReader& F) {
  auto o = std::make_unique<TUzivatel>();
  o->LoadBase(F);
  // LoadBase has read ObjType: kCurrentForm selects length-prefixed strings ended by a marker, any
  // other value the older fixed-width ANSI fields.
  if (o->ObjType == kCurrentForm) {
    F.readString(o->Jmeno);
    F.readString(o->Profil);
    o->Heslo = ReadScrambledFixedString(F, kPasswordWidth);
    F.readMarker();
  } else {
    o->Jmeno = ReadFixedAnsiString(F, kOldNameWidth);
    o->Profil = ReadFixedAnsiString(F, kOldProfileWidth);
    // Both forms end with the same scrambled password field.
    o->Heslo = ReadScrambledFixedString(F, kPasswordWidth);
  }
  return o;
}

void TUzivatel::Save(TStreamWriter& F) const {
  // Always written in the current form, whatever form was read; the leading kCurrentForm is the
  // ObjType that Load tests.
  F.write<uint16_t>(kCurrentForm);
  F.writeString(Jmeno);
  F.writeString(Profil);
  WriteScrambledFixedString(F, Heslo, kPasswordWidth);
  F.write<int32_t>(0);
}

TAnatomNazev::TAnatomNazev() { inicializovan = false; }

std::unique_ptr<TAnatomNazev> TAnatomNazev::Load(TStreamReader& F) {
  auto o = std::make_unique<TAnatomNazev>();
  o->LoadBase(F);
  if (o->ObjType == kCurrentForm) {
    F.readString(o->Nazev);
    F.readMarker();
  } else {
    o->Nazev = ReadFixedAnsiString(F, kOldNameWidth);
  }
  return o;
}

void TAnatomNazev::Save(TStreamWriter& F) const {
  F.write<uint16_t>(kCurrentForm);
  F.writeString(Nazev);
  F.write<int32_t>(0);
}

// The name list exists from construction, so Save can write it without a null check.
TSkupAnatomNazvu::TSkupAnatomNazvu() : KolekceAnNazvu(std::make_unique<TVemraList>()) { inicializovan = false; }

std::unique_ptr<TSkupAnatomNazvu> TSkupAnatomNazvu::Load(TStreamReader& F) {
  auto o = std::make_unique<TSkupAnatomNazvu>();
  o->LoadBase(F);
  if (o->ObjType == kCurrentForm) {
    F.readString(o->Caption);
    F.readMarker();
  } else {
    o->Caption = ReadFixedAnsiString(F, kOldNameWidth);
  }
  // The name list follows the caption in both forms and replaces the empty list the constructor
  // made.
  o->KolekceAnNazvu = TVemraList::LoadWhole(ClassRefOf<TAnatomNazev>(), F);
  return o;
}

void TSkupAnatomNazvu::Save(TStreamWriter& F) const {
  F.write<uint16_t>(kCurrentForm);
  F.writeString(Caption);
  F.write<int32_t>(0);
  // The list comes after the closing zero, the order in which Load reads it.
  KolekceAnNazvu->Save(F);
}

// --- Construction and defaults -------------------------------------------------------------

TCommonData::TCommonData() = default;
TCommonData::~TCommonData() = default;

std::unique_ptr<TCommonData> TCommonData::Init(const QString& reservedText, int32_t reservedValue) {
  auto o = std::make_unique<TCommonData>();
  o->ReservedText = reservedText;
  o->ReservedValue = reservedValue;
  // All four rights lists start as 11 zeros, so Right and SetRight can index them before any load.
  for (auto* rights : {&o->PravoLab, &o->PravoDok, &o->PravoDokJr, &o->PravoFyz}) rights->assign(kRightsCount, 0);
  // Two empty addresses: the archive at 0 and the report at 1.
  o->Adresar = QStringList{QString(), QString()};
  return o;
}

void TCommonData::VytvoreniInstHodnot() {
  Jazyk = Eng;
  JednotkyDavek = Gy;
  JednotkyDelky = cm;
  MaxPocetTomoRez = 100;
  MaxPocetPlanu = 10;
  MaxPocetPoli = 20;
  HledatVArchivu = 1;
  MaxPocetPacientu = 100;
  // Cleared before the default users are made, so each default user gets an empty password, which
  // KontrolaHesla accepts for any text.
  Heslo.clear();
  HesloPhyz.clear();

  for (auto* rights : {&PravoLab, &PravoDok, &PravoDokJr, &PravoFyz}) {
    // Every profile gets rights 0, 1 and 2; the physicist also gets 7, 8 and 9.
    rights->assign(kRightsCount, 0);
    (*rights)[0] = (*rights)[1] = (*rights)[2] = 1;
  }
  PravoFyz[7] = PravoFyz[8] = PravoFyz[9] = 1;
  Laborant = ListOf(User("Planner", Heslo));
  Doktor = ListOf(User("Physician", Heslo));
  DoktorJr = ListOf(User("PhysicianJr", Heslo));
  Fyzik = ListOf(User("Physicist", HesloPhyz));
  // The administrator stands apart from the profile lists and shares the physicist password.
  SuperUser = User("Administrator", HesloPhyz);

  struct SlotColours { TColor display, printer; };
  static constexpr SlotColours kPens[11] = {
      {0x00FF00, 0x00FF00}, {0x000080, 0x000080}, {0xF0CAA6, 0xF0CAA6}, {0x00FFFF, 0x00FFFF},
      {0xC0DCC0, 0xC0DCC0}, {0xFF0000, 0xFF0000}, {0xFFFFFF, 0x000000}, {0xC0C0C0, 0xC0C0C0},
      {0xFF00FF, 0xFF00FF}, {0xFFFFFF, 0x000000}, {0x000000, 0xFFFFFF}};
  // Display pens get width 0 and printer pens width 1, with colours from the table, one pair per
  // slot.
  for (int slot = 0; slot < 11; ++slot) {
    Cary[slot].Display = Pen(kPens[slot].display, 0);
    Cary[slot].Printer = Pen(kPens[slot].printer, 1);
  }

  // All 13 font kinds share one display font; the printer copy differs only in its colour, chosen
  // by kind.
  for (int kind = 0; kind < 13; ++kind) {
    RFont font;
    font.setName("Times New Roman");
    font.Size = 10;
    font.Pitch = fpDefault;
    font.Color = 0xFFFFFF;
    Pisma[kind].Display = font;
    switch (TypyPismen(kind)) {
      case Jmeno: font.Color = 0xFF0000; break;
      case Meritko: font.Color = 0x0000FF; break;
      case MaximalniDavka:
      case TumorD: font.Color = 0xFF00FF; break;
      default: font.Color = 0x000000; break;
    }
    Pisma[kind].Printer = font;
  }
  StetecProBlok = bsClear;

  ParamIsodoz = std::make_unique<TParametryZobrazeniIsodos>();
  // Ten isodose levels with values 10, 20 up to 100, each with the same pen for display and
  // printer in the default colour of its number.
  for (int i = 1; i <= 10; ++i) {
    const TColor c = GetVychoziBarvuIsodos(i);
    ParamIsodoz->Add({i * 10.0, RPenForDevice{Pen(c, 0), Pen(c, 0)}});
  }

  KolekceSkupinAN = std::make_unique<TVemraList>();
  KolekceSkupinAN->Add(Group("Head and neck", {"Left eye", "Right eye", "Brain", "Spinal cord"}));
  KolekceSkupinAN->Add(Group("Chest", {"Heart", "Left lung", "Right lung", "Spinal cord"}));
  KolekceSkupinAN->Add(Group("Belly", {"Bladder", "Prostate", "Rectum", "Left kidney", "Right kidney"}));
  KolekceSkupinAN->Add(Group("Miscellaneous", {"Bolus - plastic", "Bolus - tissue ekv.", "Air"}));

  KorekceNaNehom = TKorekceNaNehomogenity::GBPL;
  VoxelSize = 2.5;
  MinRefIsod = 80;
  DRRtoVerif = 0;
  ExportniVarovani = 5;
  ExportniDavka = 20;
  FractScheme = 124;
  CoordS = 0;
  SmazatDICOMPoZadani = false;
  KontrolaRefBodu = false;
  UDI_Matrix.clear();
  CeskeID = 0;
  Adresar = QStringList{QString(), QString()};

  // The GPU flag survives the reset; every other calculation-server field returns to its default,
  // with the finest uncertainty.
  const bool gpu = MCdata.GPU;
  MCdata = TCommonMC{};
  MCdata.MCperform = UNCERTAINTY_FINE;
  MCdata.GPU = gpu;
}

// --- Stored record ---------------------------------------------------------------------------

std::unique_ptr<TCommonData> TCommonData::Load(TStreamReader& F) {
  auto o = std::make_unique<TCommonData>();
  // Fields are read in exactly the order Save writes them, each read advancing the stream.
  F.readEnum8(o->Jazyk);
  F.readString(o->NazevPracoviste);
  F.readString(o->ReservedText);
  F.read(o->IDSeparator);
  F.read(o->ReservedValue);
  F.readEnum8(o->JednotkyDavek);
  F.readEnum8(o->JednotkyDelky);
  F.read(o->MaxPocetTomoRez);
  F.read(o->MaxPocetPlanu);
  F.read(o->MaxPocetPoli);
  F.read(o->HledatVArchivu);
  F.read(o->XX2);
  F.read(o->XX3);
  F.read(o->XX4);
  F.read(o->MaxPocetPacientu);
  F.readString(o->Heslo);
  F.readString(o->HesloPhyz);

  // Rights: N entries per profile (a count below 1 reads as none), then at least 11.
  const size_t n = F.checkedCount(F.get<int32_t>(0), 4 * sizeof(int32_t));
  // Each list is read raw at the stored length; a longer list keeps its extra entries and a
  // shorter one is padded with zeros. Example: a stored count of 8 gives 8 read values then 3
  // zeros.
  for (auto* rights : {&o->PravoLab, &o->PravoDok, &o->PravoDokJr, &o->PravoFyz}) {
    rights->assign(n, 0);
    F.readRaw(rights->data(), n * sizeof(int32_t));
    if (rights->size() < size_t(kRightsCount)) rights->resize(kRightsCount, 0);
  }

  // Four user lists in profile order, then the administrator as a single record.
  o->Laborant = TVemraList::LoadWhole(ClassRefOf<TUzivatel>(), F);
  o->Doktor = TVemraList::LoadWhole(ClassRefOf<TUzivatel>(), F);
  o->DoktorJr = TVemraList::LoadWhole(ClassRefOf<TUzivatel>(), F);
  o->Fyzik = TVemraList::LoadWhole(ClassRefOf<TUzivatel>(), F);
  o->SuperUser = TUzivatel::Load(F);

  F.read(o->Cary);
  // Padding read from the file is cleared so it never reaches a later Save.
  for (auto& slot : o->Cary) ClearPenPadding(slot);
  F.read(o->Pisma);
  for (auto& kind : o->Pisma) {
    ClearFontPadding(kind.Display);
    ClearFontPadding(kind.Printer);
  }
  F.readEnum8(o->StetecProBlok);
  o->ParamIsodoz = TParametryZobrazeniIsodos::Load(F);
  F.readEnum8(o->KorekceNaNehom);
  o->KolekceSkupinAN = TVemraList::LoadWhole(ClassRefOf<TSkupAnatomNazvu>(), F);
  F.read(o->VoxelSize);
  F.read(o->MinRefIsod);
  F.read(o->DRRtoVerif);
  F.read(o->ExportniVarovani);
  F.read(o->ExportniDavka);
  F.read(o->FractScheme);
  // A stored 244 is read as 124; Save maps it the same way.
  if (o->FractScheme == 244) o->FractScheme = 124;
  F.read(o->CoordS);
  F.readBool(o->SmazatDICOMPoZadani);
  F.readBool(o->KontrolaRefBodu);
  F.readString(o->UDI_Matrix);
  F.read(o->CeskeID);

  // Addresses: with fewer than two stored entries the device-identifier text leads the list.
  const int32_t m = F.get<int32_t>(0);
  // Example: no stored addresses give {UDI_Matrix, ""}; one stored address "X" gives {UDI_Matrix,
  // "X"}, so a single entry becomes the report address.
  if (m < 1) {
    o->Adresar = QStringList{o->UDI_Matrix, QString()};
  } else {
    const size_t count = F.checkedCount(m, 4);
    for (size_t i = 0; i < count; ++i) {
      QString entry;
      // A missing entry throws, which LoadSettingsFile turns into the default settings.
      if (!F.readString(entry)) throw EStreamError("Settings record ends inside its address list");
      o->Adresar.append(entry);
    }
    if (count == 1) o->Adresar.prepend(o->UDI_Matrix);
  }

  // The calculation-server block is read whole and then parsed field by field.
  uint8_t mc[sizeof(TCommonMC)];
  if (!F.readRaw(mc, sizeof mc)) throw EStreamError("Settings record ends before its last field");
  o->MCdata = ParseCommonMC(mc);
  return o;
}

void TCommonData::Save(TStreamWriter& F) {
  // Save normalises the object itself here, which is why it is not const.
  if (FractScheme == 244) FractScheme = 124;
  F.writeEnum8(Jazyk);
  F.writeString(NazevPracoviste);
  F.writeString(ReservedText);
  F.write(IDSeparator);
  F.write(ReservedValue);
  F.writeEnum8(JednotkyDavek);
  F.writeEnum8(JednotkyDelky);
  F.write(MaxPocetTomoRez);
  F.write(MaxPocetPlanu);
  F.write(MaxPocetPoli);
  F.write(HledatVArchivu);
  F.write(XX2);
  F.write(XX3);
  F.write(XX4);
  F.write(MaxPocetPacientu);
  F.writeString(Heslo);
  F.writeString(HesloPhyz);

  // Always 11 rights per profile; Right writes 0 for an index past a shorter list.
  F.write<int32_t>(kRightsCount);
  for (const auto* rights : {&PravoLab, &PravoDok, &PravoDokJr, &PravoFyz}) {
    for (int32_t i = 0; i < kRightsCount; ++i) F.write<int32_t>(Right(*rights, i));
  }

  for (const auto* list : {Laborant.get(), Doktor.get(), DoktorJr.get(), Fyzik.get()}) SaveListOrEmpty(list, F);
  if (SuperUser) {
    SuperUser->Save(F);
  } else {
    // Without an administrator a default user record still fills its place, so Load finds one.
    TUzivatel().Save(F);
  }

  // Slots are copied before their padding is cleared, so Cary itself is unchanged.
  for (RPenForDevice slot : Cary) {
    ClearPenPadding(slot);
    F.write(slot);
  }
  for (RFontForDevice kind : Pisma) {
    ClearFontPadding(kind.Display);
    ClearFontPadding(kind.Printer);
    F.write(kind);
  }
  F.writeEnum8(StetecProBlok);
  if (ParamIsodoz) {
    ParamIsodoz->Save(F);
  } else {
    TParametryZobrazeniIsodos().Save(F);
  }
  F.writeEnum8(KorekceNaNehom);
  SaveListOrEmpty(KolekceSkupinAN.get(), F);
  F.write(VoxelSize);
  F.write(MinRefIsod);
  F.write(DRRtoVerif);
  F.write(ExportniVarovani);
  F.write(ExportniDavka);
  F.write(FractScheme);
  F.write(CoordS);
  F.writeBool(SmazatDICOMPoZadani);
  F.writeBool(KontrolaRefBodu);
  F.writeString(UDI_Matrix);
  F.write(CeskeID);
  // The stored count equals the entries written, so any number of addresses is kept.
  F.write<int32_t>(int32_t(Adresar.size()));
  for (const QString& entry : Adresar) F.writeString(entry);
  TCommonMC mc = MCdata;
  // Padding is zeroed in the copy only, as for pens and fonts.
  std::memset(mc.pad1_, 0, sizeof mc.pad1_);
  std::memset(mc.pad2_, 0, sizeof mc.pad2_);
  F.write(mc);
  F.write<int32_t>(0);
}

std::unique_ptr<TCommonData> TCommonData::LoadSettingsFile(const QString& fileName) {
  // Any std::exception from reading or parsing is reported as one error line and ends in defaults.
  try {
    const QByteArray bytes = ReadWholeFile(fileName);
    TStreamReader F(bytes);
    return Load(F);
  } catch (const std::exception& e) {
    ReportClassError("TCommonData", "LoadSettingsFile", e.what());
  }
  auto defaults = std::make_unique<TCommonData>();
  // Defaults come from VytvoreniInstHodnot, not Init, so users, pens, fonts and isodose levels are
  // present.
  defaults->VytvoreniInstHodnot();
  return defaults;
}

// --- Units -----------------------------------------------------------------------------------

QString TCommonData::LengthUnit() const { return LengthUnitName(JednotkyDelky <= inch ? int(JednotkyDelky) : -1); }

// The dose unit's index is its offset from Gy in the enumeration.
QString TCommonData::DoseUnit() const { return DoseUnitName(int(JednotkyDavek) - int(Gy)); }

float TCommonData::LengthFactor() const {
  // Millimetres per length unit: 1 for mm, 10 for cm, 25.4 for inch and 0 for any other value.
  switch (JednotkyDelky) {
    case mm: return 1.0f;
    case cm: return 10.0f;
    case inch: return 25.4f;
    default: return 0.0f;
  }
}

float TCommonData::DoseFaktor() const {
  // Display units per gray: 1 for Gy, 100 for cGy and 0 for any other value.
  switch (JednotkyDavek) {
    case Gy: return 1.0f;
    case cGy: return 100.0f;
    default: return 0.0f;
  }
}

int32_t TCommonData::LengthDecimal_p() const {
  switch (JednotkyDelky) {
    case mm: return 0;
    case cm: return 1;
    default: return 2;
  }
}

int32_t TCommonData::DoseDecimal_p() const { return JednotkyDavek == Gy ? 2 : 0; }

void TCommonData::DelkoveJednotky(QString& name, int32_t& decimals, float& Kf) {
  if (!CommonData) return;
  switch (CommonData->JednotkyDelky) {
    // Kf here is units per millimetre, the inverse of LengthFactor: 25 mm times 0.1 shows as 2.5
    // cm. Outputs stay unchanged for an unknown unit.
    case mm: name = LengthUnitName(0), decimals = 0, Kf = 1.0f; break;
    case cm: name = LengthUnitName(1), decimals = 1, Kf = 0.1f; break;
    case inch: name = LengthUnitName(2), decimals = 2, Kf = 0.03937f; break;
    default: break;
  }
}

void TCommonData::DavkoveJednotky(QString& name, int32_t& decimals, float& Kf) {
  if (!CommonData) return;
  switch (CommonData->JednotkyDavek) {
    // For doses Kf equals DoseFaktor: 2 Gy times 100 shows as 200 cGy.
    case Gy: name = DoseUnitName(0), decimals = 2, Kf = 1.0f; break;
    case cGy: name = DoseUnitName(1), decimals = 0, Kf = 100.0f; break;
    default: break;
  }
}

// --- Users and rights ------------------------------------------------------------------------

int32_t TCommonData::Right(const std::vector<int32_t>& rights, int32_t i) {
  // An index outside the list reads as 0, no right, just as SetRight ignores it.
  return i >= 0 && size_t(i) < rights.size() ? rights[size_t(i)] : 0;
}

void TCommonData::SetRight(std::vector<int32_t>& rights, int32_t i, int32_t v) {
  if (i >= 0 && size_t(i) < rights.size()) rights[size_t(i)] = v;
}

QString TCommonData::AdmPassword() const { return SuperUser ? SuperUser->Heslo_p() : QString(); }

void TCommonData::setAdmPassword(const QString& v) {
  if (SuperUser) SuperUser->setHeslo_p(v);
}

std::vector<TCommonData::Profile> TCommonData::Profiles() const {
  // The four profiles in the fixed order that FindUser counts users by; the administrator is not
  // among them.
  return {{Laborant.get(), kProfilPlanner, &PravoLab},
          {Doktor.get(), kProfilPhysician, &PravoDok},
          {DoktorJr.get(), kProfilJuniorPhysician, &PravoDokJr},
          {Fyzik.get(), kProfilPhysicist, &PravoFyz}};
}

TUzivatel* TCommonData::FindUser(const QString& text, bool byProfile, int32_t& ind) const {
  int32_t position = 0;
  for (const Profile& p : Profiles()) {
    if (!p.list) continue;
    // position counts users across all lists, so the first physician after two planners has index
    // 2; null lists add nothing.
    for (int32_t i = 0; i < p.list->Count(); ++i, ++position) {
      auto* u = p.list->ItemAs<TUzivatel>(i);
      // Matching ignores case, for names and profile names alike.
      if (u && SameTextIgnoringCase(byProfile ? u->Profil_p() : u->Jmeno_p(), text)) {
        ind = position;
        return u;
      }
    }
  }
  // When nothing matches, ind is the total number of users minus one, -1 with no users.
  ind = position - 1;
  return nullptr;
}

TUzivatel* TCommonData::UzivatelPodleJmena(const QString& JmenoU, int32_t& ind) const {
  return FindUser(JmenoU, false, ind);
}

TUzivatel* TCommonData::UzivatelPodleNazvuProfilu(const QString& NazevP, int32_t& ind) const {
  return FindUser(NazevP, true, ind);
}

int32_t TCommonData::TypUzivatelePodleJmena(const QString& UserName) const {
  // The generic names of the current language are checked first and give codes 0 to 3 in the order
  // of kGenericUserTexts; only then are user names looked up, giving their list's profile code.
  for (int32_t code = 0; code < 4; ++code) {
    if (SameTextIgnoringCase(UserName, LanguageText(kGenericUserTexts[code]))) return code;
  }
  for (const Profile& p : Profiles()) {
    if (!p.list) continue;
    for (int32_t i = 0; i < p.list->Count(); ++i) {
      auto* u = p.list->ItemAs<TUzivatel>(i);
      if (u && SameTextIgnoringCase(u->Jmeno_p(), UserName)) return p.code;
    }
  }
  return -1;
}

bool TCommonData::UzivatelMaPravo(int32_t Uzivatel, int32_t CisloPrava) const {
  if (Uzivatel < 0) return false;
  // The administrator's rights are fixed: right 8 alone.
  if (Uzivatel == kProfilAdministrator || Uzivatel > kProfilJuniorPhysician) return CisloPrava == 8;
  for (const Profile& p : Profiles()) {
    // Only a stored value of exactly 1 grants the right; a code matching no profile has none.
    if (p.code == Uzivatel) return Right(*p.rights, CisloPrava) == 1;
  }
  return false;
}

bool TCommonData::ObecnyUzivatel(const QString& UserName) const {
  for (TextNumber text : kGenericUserTexts) {
    // Unlike TypUzivatelePodleJmena these comparisons respect case, and the four fixed names below
    // match in any language.
    if (UserName == LanguageText(text)) return true;
  }
  for (const char* fixed : {"Physicient", "Planner", "Physicist", "Administrator"}) {
    if (UserName == QLatin1String(fixed)) return true;
  }
  return false;
}

std::optional<QStringList> TCommonData::NamesWithRight(int32_t Pravo, bool genericOnly) const {
  QStringList names;
  for (const Profile& p : Profiles()) {
    // Profiles without the right, or without a list, add nothing.
    if (!p.list || Right(*p.rights, Pravo) != 1) continue;
    // The first user of each list is taken as its generic user: genericOnly lists just that one,
    // otherwise only the users after it.
    if (genericOnly) {
      if (p.list->Count() > 0) {
        if (auto* u = p.list->ItemAs<TUzivatel>(0)) names.append(u->Jmeno_p());
      }
    } else if (p.list->Count() > 1) {
      for (int32_t i = 1; i < p.list->Count(); ++i) {
        if (auto* u = p.list->ItemAs<TUzivatel>(i)) names.append(u->Jmeno_p());
      }
    }
  }
  // Right 8 also lists the administrator, matching UzivatelMaPravo.
  if (Pravo == 8 && SuperUser) names.append(SuperUser->Jmeno_p());
  // An empty result becomes nullopt rather than an empty list.
  if (names.isEmpty()) return std::nullopt;
  return names;
}

std::optional<QStringList> TCommonData::JmennySeznamSDanymPravem(int32_t Pravo) const { return NamesWithRight(Pravo, false); }

std::optional<QStringList> TCommonData::ObecnySeznamSDanymPravem(int32_t Pravo) const { return NamesWithRight(Pravo, true); }

bool TCommonData::KontrolaHesla(const QString& User, const QString& Passw) {
  if (!CommonData) return false;
  int32_t ind = 0;
  const TUzivatel* u = CommonData->UzivatelPodleJmena(User, ind);
  // An unknown user never passes.
  if (!u) return false;
  // An empty stored password accepts any text: installations without passwords rely on it
  // (the acceptance-test application has no login at all).
  if (u->Heslo_p().isEmpty()) return true;
  // A stored password must match exactly, case included.
  return Passw == u->Heslo_p();
}

QString TCommonData::HesloPodleJmena(const QString& JmenoU) {
  if (!CommonData) return {};
  int32_t ind = 0;
  const TUzivatel* u = CommonData->UzivatelPodleJmena(JmenoU, ind);
  return u ? u->Heslo_p() : QString();
}

// --- Pens, fonts and colours -----------------------------------------------------------------

RPen TCommonData::GetPenForCurve(uint8_t Prvek, int32_t DT) const {
  const RPenForDevice& pens = PenSlot(PenIndexForCurve(TypyKrivek(Prvek)));
  // Any DT other than 1 selects the printer pen.
  return DT == 1 ? pens.Display : pens.Printer;
}

void TCommonData::SetPenForCurve(TypyKrivek Prvek, int32_t DT, const RPen& Pen) {
  // The slot is the one GetPenForCurve reads for the same kind of curve.
  RPenForDevice& pens = Cary[PenIndexForCurve(Prvek)];
  // Only colour, mode, style and width are copied into the slot.
  RPen& target = DT == 1 ? pens.Display : pens.Printer;
  target.Color = Pen.Color;
  target.Mode = Pen.Mode;
  target.Style = Pen.Style;
  target.Width = Pen.Width;
}

TColor TCommonData::GetColorCurve(TypyKrivek Prvek) const { return PenSlot(PenIndexForCurve(Prvek)).Display.Color; }

namespace {
// Curve kind whose pens draw a structure type; nic for a type without pens of its own.
TypyKrivek CurveOfStructure(TTypyStruktur s) {
  switch (s) {
    case Body: return KTelo;
    case TV: return KCilObj;
    case ROI: return KOblZajmu;
    case Marker: return KZnacka;
    case SIsoc: return KIsocentrum;
    default: return nic;
  }
}
}  // namespace

RPen TCommonData::GetPenForStructure(TTypyStruktur Struct, int32_t DT) const {
  return GetPenForCurve(CurveOfStructure(Struct), DT);
}

void TCommonData::SetPenForStructure(TTypyStruktur Struct, int32_t DT, const RPen& Pen) {
  // IMRT_body has no slot of its own: its pen is not stored (it would overwrite the slot of nic).
  if (Struct > Nothing) return;
  // Structures use the pen slots of their curve kinds, so a structure and its curve share one pen.
  SetPenForCurve(CurveOfStructure(Struct), DT, Pen);
}

void TCommonData::GetFont(TypyPismen Prvek, int32_t DT, RFont& Font) const {
  // Kinds beyond ObText leave Font unchanged; PixelsPerInch is not copied, so Font keeps its own.
  if (Prvek > ObText) return;
  const RFont& stored = DT == 1 ? Pisma[Prvek].Display : Pisma[Prvek].Printer;
  Font.Color = stored.Color;
  Font.Height = stored.Height;
  std::copy(std::begin(stored.Name), std::end(stored.Name), std::begin(Font.Name));
  Font.Pitch = stored.Pitch;
  Font.Size = stored.Size;
  Font.Style = stored.Style;
}

void TCommonData::SetFont(TypyPismen Prvek, int32_t DT, const RFont& Font) {
  if (Prvek > ObText) return;
  RFont& stored = DT == 1 ? Pisma[Prvek].Display : Pisma[Prvek].Printer;
  stored.Color = Font.Color;
  stored.Height = Font.Height;
  stored.setName(Font.name());
  stored.Pitch = Font.Pitch;
  // Unlike GetFont, SetFont also stores PixelsPerInch.
  stored.PixelsPerInch = Font.PixelsPerInch;
  stored.Size = Font.Size;
  stored.Style = Font.Style;
}

TColor TCommonData::GetIsodoseColor(int32_t CI, int32_t DT) const {
  // CI numbers levels from 1; past the last level the colour is 0 and nothing is looked up.
  if (!ParamIsodoz || CI > ParamIsodoz->PocetIsodos()) return 0;
  const TPropertiesOfIsodose level = ParamIsodoz->GetIsodose(CI - 1);
  return DT == 1 ? level.Pen.Display.Color : level.Pen.Printer.Color;
}

RPen TCommonData::GetPenForIsodose(int32_t CI, int32_t DT) const {
  // Past the last level a default RPen comes back.
  if (!ParamIsodoz || CI > ParamIsodoz->PocetIsodos()) return RPen{};
  const TPropertiesOfIsodose level = ParamIsodoz->GetIsodose(CI - 1);
  return DT == 1 ? level.Pen.Display : level.Pen.Printer;
}

void TCommonData::SetPenForIsodose(int32_t CI, int32_t DT, const RPen& Pen) {
  if (!ParamIsodoz || CI > ParamIsodoz->PocetIsodos()) return;
  RPenForDevice pens = ParamIsodoz->GetIsodose(CI - 1).Pen;  // a number below 1 is reported there
  (DT == 1 ? pens.Display : pens.Printer) = Pen;
  // The pen goes back into the list under the same 1-based number.
  ParamIsodoz->SetPenForIsodose(CI, pens);
}

void TCommonData::SetIsodoseColor(int32_t CI, int32_t DT, TColor Cl) {
  if (!ParamIsodoz || CI > ParamIsodoz->PocetIsodos()) return;
  // The colour is changed through the level's value rather than its number, with DT passed on as
  // given.
  ParamIsodoz->ChangeColor(DT, ParamIsodoz->GetValue(CI), Cl);
}

// Only numbers 1 to 10 have default colours; any other gives 0.
TColor TCommonData::GetVychoziBarvuIsodos(int32_t i) { return i >= 1 && i <= 10 ? kDefaultIsodoseColours[i - 1] : 0; }

// --- Other properties ------------------------------------------------------------------------

QString TCommonData::FractScheme_p() const {
  QString pattern;
  // The low seven bits become text, highest first: 5 gives "0000101".
  for (int bit = 6; bit >= 0; --bit) pattern.append((FractScheme >> bit) & 1 ? u'1' : u'0');
  return pattern;
}

void TCommonData::setFractScheme_p(const QString& pattern) {
  FractScheme = 0;
  int bit = 0;
  // Read from the right, at most eight characters, any character but '1' counting as 0: "101"
  // gives 5, and a longer text loses its leftmost characters.
  for (qsizetype i = pattern.size() - 1; i >= 0 && bit < 8; --i, ++bit) {
    if (pattern[i] == u'1') FractScheme |= uint8_t(1u << bit);
  }
}

// value(0) gives an empty text while the list is empty.
QString TCommonData::AdrArchivu_p() const { return Adresar.value(0); }

void TCommonData::setAdrArchivu_p(const QString& v) {
  while (Adresar.size() < 2) Adresar.append(QString());
  // The list is first grown to two entries so both addresses have their place.
  Adresar[0] = v;
}

// Reads as empty while fewer than two entries exist.
QString TCommonData::AdrReportu_p() const { return Adresar.size() < 2 ? QString() : Adresar[1]; }

void TCommonData::setAdrReportu_p(const QString& v) {
  while (Adresar.size() < 2) Adresar.append(QString());
  Adresar[1] = v;
}
