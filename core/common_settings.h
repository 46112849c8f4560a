#pragma once
// The settings of the whole installation (language, department, units, size limits, users and
// rights, pens, fonts, default isodose levels, anatomical names, export options, fractionation
// week pattern, archive and report addresses, calculation-server settings), the user and
// anatomical-name records, and the one global instance `CommonData`.
//
// Passwords are kept in the stored form that existing settings files use (the settings record
// holds them plain, the user record lightly scrambled): these records are not protected. Code
// must never log or show a password.

#include "core/isodose.h"
#include "core/persistent.h"
#include "core/types.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// --- Users and anatomical names ----------------------------------------------------------

class TUzivatel : public TVemraObject {
 public:
  TUzivatel();  // empty strings; ObjType 0 and not initialised until loaded
  static std::unique_ptr<TUzivatel> Load(TStreamReader& F);
  // Always writes the current form (ObjType 2017), also for a user read from an older record.
  void Save(TStreamWriter& F) const override;

  const QString& Jmeno_p() const { return Jmeno; }
  void setJmeno_p(const QString& v) { Jmeno = v; }
  const QString& Profil_p() const { return Profil; }
  void setProfil_p(const QString& v) { Profil = v; }
  const QString& Heslo_p() const { return Heslo; }
  void setHeslo_p(const QString& v) { Heslo = v; }

 private:
  QString Jmeno, Profil, Heslo;
};

class TAnatomNazev : public TVemraObject {
 public:
  TAnatomNazev();
  static std::unique_ptr<TAnatomNazev> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;

  const QString& Nazev_p() const { return Nazev; }
  void setNazev_p(const QString& v) { Nazev = v; }

 private:
  QString Nazev;
};

class TSkupAnatomNazvu : public TVemraObject {
 public:
  TSkupAnatomNazvu();  // empty caption, empty name list
  static std::unique_ptr<TSkupAnatomNazvu> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;

  const QString& Caption_p() const { return Caption; }
  void setCaption_p(const QString& v) { Caption = v; }
  TVemraList& KolekceAnNazvu_p() { return *KolekceAnNazvu; }
  const TVemraList& KolekceAnNazvu_p() const { return *KolekceAnNazvu; }

 private:
  QString Caption;
  std::unique_ptr<TVemraList> KolekceAnNazvu;
};

// --- Common settings -----------------------------------------------------------------------

struct RFontForDevice { RFont Display, Printer; };
using TPisma = RFontForDevice[13];  // indexed by TypyPismen
static_assert(sizeof(TPisma) == 13936);

// Profile type codes of the user functions.
inline constexpr int32_t kProfilPlanner = 0, kProfilPhysician = 1, kProfilPhysicist = 2, kProfilAdministrator = 3,
                         kProfilJuniorPhysician = 4;

class TCommonData {
 public:
  // Plain construction: every field zero, empty or none. VytvoreniInstHodnot then fills the defaults.
  TCommonData();
  ~TCommonData();
  TCommonData(const TCommonData&) = delete;
  TCommonData& operator=(const TCommonData&) = delete;

  // The text and value are kept only for the two reserved fields of the stored record. Rights
  // arrays of 11 zeros, two empty addresses; no users, lists or isodose levels.
  static std::unique_ptr<TCommonData> Init(const QString& reservedText, int32_t reservedValue);
  // Fills every default and creates the owned lists, users, isodose levels and addresses anew.
  void VytvoreniInstHodnot();

  // The settings record (no header). Load throws EStreamError when the record is damaged or ends
  // before its last field; the record carries no version, so a shorter one is a damaged one.
  static std::unique_ptr<TCommonData> Load(TStreamReader& F);
  // Not const: a held fractionation byte of 244 is corrected to 124 before it is written.
  void Save(TStreamWriter& F);
  // Reads a settings file. A missing, unreadable or damaged file gives the defaults and one error
  // line; the file itself is left as it is.
  static std::unique_ptr<TCommonData> LoadSettingsFile(const QString& fileName);

  // Language, department and identifiers.
  TJazyk Jazyk_p() const { return Jazyk; }
  void setJazyk_p(TJazyk v) { Jazyk = v; }
  const QString& Department() const { return NazevPracoviste; }
  void setDepartment(const QString& v) { NazevPracoviste = v; }
  char IDOddelovac() const { return IDSeparator; }
  void setIDOddelovac(char v) { IDSeparator = v; }

  // Units.
  TJednotky UnitOfDose() const { return JednotkyDavek; }
  TJednotky UnitOfLength() const { return JednotkyDelky; }
  void SetLengthUnit(TJednotky U) { JednotkyDelky = U; }
  void SetDoseUnit(TJednotky U) { JednotkyDavek = U; }
  QString LengthUnit() const;  // name of the length unit in the current language; empty if none
  QString DoseUnit() const;
  float LengthFactor() const;  // millimetres per unit
  float DoseFaktor() const;
  int32_t LengthDecimal_p() const;
  int32_t DoseDecimal_p() const;
  // Name, decimals and units per millimetre (per gray) of the global settings' unit; the outputs
  // are left untouched when the stored unit is not one of its kind.
  static void DelkoveJednotky(QString& name, int32_t& decimals, float& Kf);
  static void DavkoveJednotky(QString& name, int32_t& decimals, float& Kf);

  // Size limits and small stored values.
  int32_t NumberOfSlices() const { return MaxPocetTomoRez; }
  void setNumberOfSlices(int32_t v) { MaxPocetTomoRez = v; }
  int32_t NumberOfPlanes() const { return MaxPocetPlanu; }
  void setNumberOfPlanes(int32_t v) { MaxPocetPlanu = v; }
  int32_t NumberOfBeams() const { return MaxPocetPoli; }
  void setNumberOfBeams(int32_t v) { MaxPocetPoli = v; }
  int32_t NumberOfPacients() const { return MaxPocetPacientu; }
  void setNumberOfPacients(int32_t v) { MaxPocetPacientu = v; }
  uint8_t HledatVArchivu_p() const { return HledatVArchivu; }
  void setHledatVArchivu_p(uint8_t v) { HledatVArchivu = v; }
  uint8_t XX2_p() const { return XX2; }
  void setXX2_p(uint8_t v) { XX2 = v; }
  uint8_t XX3_p() const { return XX3; }
  void setXX3_p(uint8_t v) { XX3 = v; }
  uint8_t XX4_p() const { return XX4; }
  void setXX4_p(uint8_t v) { XX4 = v; }

  // Passwords (never to be logged or shown).
  const QString& Pasword() const { return Heslo; }
  void setPasword(const QString& v) { Heslo = v; }
  const QString& PhyzPasword() const { return HesloPhyz; }
  void setPhyzPasword(const QString& v) { HesloPhyz = v; }
  QString AdmPassword() const;
  void setAdmPassword(const QString& v);

  // Rights 0..10 of the four profiles (1 = granted); other indices read 0 and are not written.
  int32_t PravoLab_p(int32_t i) const { return Right(PravoLab, i); }
  void setPravoLab_p(int32_t i, int32_t v) { SetRight(PravoLab, i, v); }
  int32_t PravoDok_p(int32_t i) const { return Right(PravoDok, i); }
  void setPravoDok_p(int32_t i, int32_t v) { SetRight(PravoDok, i, v); }
  int32_t PravoDokJr_p(int32_t i) const { return Right(PravoDokJr, i); }
  void setPravoDokJr_p(int32_t i, int32_t v) { SetRight(PravoDokJr, i, v); }
  int32_t PravoFyz_p(int32_t i) const { return Right(PravoFyz, i); }
  void setPravoFyz_p(int32_t i, int32_t v) { SetRight(PravoFyz, i, v); }

  // Users: position 0 of each profile list holds the profile's generic user.
  TVemraList* Laborant_p() const { return Laborant.get(); }
  TVemraList* Doktor_p() const { return Doktor.get(); }
  TVemraList* DoktorJr_p() const { return DoktorJr.get(); }
  TVemraList* Fyzik_p() const { return Fyzik.get(); }
  TUzivatel* SuperUser_p() const { return SuperUser.get(); }

  int32_t TypUzivatelePodleJmena(const QString& UserName) const;
  bool UzivatelMaPravo(int32_t Uzivatel, int32_t CisloPrava) const;
  bool ObecnyUzivatel(const QString& UserName) const;
  std::optional<QStringList> JmennySeznamSDanymPravem(int32_t Pravo) const;
  std::optional<QStringList> ObecnySeznamSDanymPravem(int32_t Pravo) const;
  TUzivatel* UzivatelPodleJmena(const QString& JmenoU, int32_t& ind) const;
  TUzivatel* UzivatelPodleNazvuProfilu(const QString& NazevP, int32_t& ind) const;
  // Both look the user up in the global settings, whatever object they are called on.
  static bool KontrolaHesla(const QString& User, const QString& Passw);
  static QString HesloPodleJmena(const QString& JmenoU);

  // Pens, fonts and colours; DT 1 is the display, any other value the printer.
  RPen GetPenForCurve(uint8_t Prvek, int32_t DT) const;
  void SetPenForCurve(TypyKrivek Prvek, int32_t DT, const RPen& Pen);
  TColor GetColorCurve(TypyKrivek Prvek) const;
  RPen GetPenForStructure(TTypyStruktur Struct, int32_t DT) const;
  void SetPenForStructure(TTypyStruktur Struct, int32_t DT, const RPen& Pen);
  void GetFont(TypyPismen Prvek, int32_t DT, RFont& Font) const;
  void SetFont(TypyPismen Prvek, int32_t DT, const RFont& Font);
  TBrushStyle BrushForBloc() const { return StetecProBlok; }
  void setBrushForBloc(TBrushStyle v) { StetecProBlok = v; }

  // Default isodose levels, counted from 1.
  TParametryZobrazeniIsodos* ParamIsodoz_p() const { return ParamIsodoz.get(); }
  TColor GetIsodoseColor(int32_t CI, int32_t DT) const;
  RPen GetPenForIsodose(int32_t CI, int32_t DT) const;
  void SetPenForIsodose(int32_t CI, int32_t DT, const RPen& Pen);
  void SetIsodoseColor(int32_t CI, int32_t DT, TColor Cl);
  static TColor GetVychoziBarvuIsodos(int32_t i);  // default colour of level i = 1..10; 0 otherwise

  TVemraList* KolekceSkupinAN_p() const { return KolekceSkupinAN.get(); }

  // Calculation defaults and export options.
  TKorekceNaNehomogenity KorekceNaNehom_p() const { return KorekceNaNehom; }
  void setKorekceNaNehom_p(TKorekceNaNehomogenity v) { KorekceNaNehom = v; }
  double VoxelSize_p() const { return VoxelSize; }
  void setVoxelSize_p(double v) { VoxelSize = v; }
  int32_t MinRefIsod_p() const { return MinRefIsod; }
  void setMinRefIsod_p(int32_t v) { MinRefIsod = v; }
  bool PrenosDRR() const { return DRRtoVerif != 0; }
  void setPrenosDRR(bool v) { DRRtoVerif = v ? 1 : 0; }
  int32_t ExportniVarovani_p() const { return ExportniVarovani; }
  void setExportniVarovani_p(int32_t v) { ExportniVarovani = v; }
  int32_t ExportniDavka_p() const { return ExportniDavka; }
  void setExportniDavka_p(int32_t v) { ExportniDavka = v; }

  // Fractionation week pattern as seven '0'/'1' characters, bits 6 down to 0.
  QString FractScheme_p() const;
  void setFractScheme_p(const QString& pattern);
  uint8_t CoordS_p() const { return CoordS; }
  void setCoordS_p(uint8_t v) { CoordS = v; }
  bool SmazatDICOMPoZadani_p() const { return SmazatDICOMPoZadani; }
  void setSmazatDICOMPoZadani_p(bool v) { SmazatDICOMPoZadani = v; }
  bool KontrolaRefBodu_p() const { return KontrolaRefBodu; }
  void setKontrolaRefBodu_p(bool v) { KontrolaRefBodu = v; }
  const QString& UDI_Matrix_p() const { return UDI_Matrix; }
  void setUDI_Matrix_p(const QString& v) { UDI_Matrix = v; }
  uint8_t CeskeID_p() const { return CeskeID; }
  void setCeskeID_p(uint8_t v) { CeskeID = v; }
  bool CzechoSlov() const { return CeskeID == 1; }  // patient IDs are Czech/Slovak birth numbers
  QString AdrArchivu_p() const;
  void setAdrArchivu_p(const QString& v);
  QString AdrReportu_p() const;
  void setAdrReportu_p(const QString& v);
  const QStringList& Adresar_p() const { return Adresar; }
  const TCommonMC& MCdata_p() const { return MCdata; }
  void setMCdata_p(const TCommonMC& v) { MCdata = v; }

 private:
  static int32_t Right(const std::vector<int32_t>& rights, int32_t i);
  static void SetRight(std::vector<int32_t>& rights, int32_t i, int32_t v);
  const RPenForDevice& PenSlot(uint8_t slot) const { return Cary[slot <= 10 ? slot : 10]; }
  // The four profile lists in search order with their profile codes.
  struct Profile { const TVemraList* list; int32_t code; const std::vector<int32_t>* rights; };
  std::vector<Profile> Profiles() const;
  TUzivatel* FindUser(const QString& text, bool byProfile, int32_t& ind) const;
  std::optional<QStringList> NamesWithRight(int32_t Pravo, bool genericOnly) const;

  TJazyk Jazyk = Eng;
  QString NazevPracoviste;
  QString ReservedText;  // stored, not interpreted
  char IDSeparator = 0;
  int32_t ReservedValue = 0;  // stored, not interpreted
  TJednotky JednotkyDavek = mm;
  TJednotky JednotkyDelky = mm;
  int32_t MaxPocetTomoRez = 0;
  int32_t MaxPocetPlanu = 0;
  int32_t MaxPocetPoli = 0;
  uint8_t HledatVArchivu = 0;
  uint8_t XX2 = 0, XX3 = 0, XX4 = 0;
  int32_t MaxPocetPacientu = 0;
  QString Heslo;
  QString HesloPhyz;
  std::vector<int32_t> PravoLab, PravoDok, PravoDokJr, PravoFyz;
  std::unique_ptr<TVemraList> Laborant, Doktor, DoktorJr, Fyzik;
  std::unique_ptr<TUzivatel> SuperUser;
  TCary Cary = {};
  TPisma Pisma = {};
  TBrushStyle StetecProBlok = bsSolid;
  std::unique_ptr<TParametryZobrazeniIsodos> ParamIsodoz;
  std::unique_ptr<TVemraList> KolekceSkupinAN;
  TKorekceNaNehomogenity KorekceNaNehom = TKorekceNaNehomogenity::none;
  double VoxelSize = 0;
  int32_t MinRefIsod = 0;
  int32_t DRRtoVerif = 0;  // a 32-bit boolean in the stored record
  int32_t ExportniVarovani = 0;
  int32_t ExportniDavka = 0;
  uint8_t FractScheme = 0;
  uint8_t CoordS = 0;
  bool SmazatDICOMPoZadani = false;
  bool KontrolaRefBodu = false;
  QString UDI_Matrix;
  uint8_t CeskeID = 0;
  QStringList Adresar;
  TCommonMC MCdata;
};

// The one settings object of the program, created at start-up.
extern std::unique_ptr<TCommonData> CommonData;
