#pragma once
// The anatomy of a study: closed outline curves, the outline of one structure on one slice, the
// definition of a structure and the structure set. A structure is identified everywhere by its
// name, compared with the case of the ASCII letters A-Z ignored; a curve within one outline by
// its number. Coordinates are millimetres in the slice plane, y up.

#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// One closed outline curve (the points may end with a copy of the first).
class TKrivkaObrysu : public TVemraObject {
 public:
  int32_t ID = 0;          // number within the structure's outline
  bool VnitrniKr = false;  // an inner curve: a hole of the structure
  bool Interpol = false;   // made by interpolation between slices, not drawn
  ArrayOfRPoints BodyKrivky;

  TKrivkaObrysu() = default;  // the state a record is read into
  // Init: the given number, a copy of the points, not interpolated.
  TKrivkaObrysu(int32_t NewID, const ArrayOfRPoints& Curve, bool NUvnitr);

  // Reads the record; a damaged record passes its failure to the caller, nothing half-built
  // is returned.
  static std::unique_ptr<TKrivkaObrysu> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // A new curve with the same fields (header word 0); none after an error line.
  std::unique_ptr<TKrivkaObrysu> Copy() const;

  int32_t ID_p() const { return ID; }
  void setID_p(int32_t v) { ID = v; }
  bool VnitrniKr_p() const { return VnitrniKr; }
  void setVnitrniKr_p(bool v) { VnitrniKr = v; }
  bool Interpol_p() const { return Interpol; }
  void setInterpol_p(bool v) { Interpol = v; }
  const ArrayOfRPoints& BodyKrivky_p() const { return BodyKrivky; }
  void setBodyKrivky_p(const ArrayOfRPoints& v) { BodyKrivky = v; }
};

// All outline curves of one structure on one slice.
class TObrysStruktury : public TVemraObject {
 public:
  QString IDStruktury;    // name of the structure
  bool Emental = false;   // inner curves are cut out of the structure
  bool Cara = false;      // drawn with lines
  TVemraList Krivky;      // the curves (TKrivkaObrysu), owned

  TObrysStruktury() = default;  // the state a record is read into
  // Init: the outline takes over the curve list KK when one is given, else starts empty.
  TObrysStruktury(const QString& ID, bool Cr, bool Em, std::unique_ptr<TVemraList> KK = nullptr);

  static std::unique_ptr<TObrysStruktury> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // The same name and flags and a copy of every curve, in order; none after an error line (a
  // curve that cannot be copied fails the whole copy).
  std::unique_ptr<TObrysStruktury> Copy() const;

  // Bounding rectangle of the curves numbered IDKr, or of all curves for -1; the all-zero
  // rectangle when none is taken (and after an error line).
  TRectR RamecekObrStr(int32_t IDKr) const;
  // Whether P lies inside the structure on this slice. Without Emental any curve decides; with
  // it, P must lie in the first outer curve and in no inner curve. False after an error line.
  bool UvnitrStruktury(const TPointR& P) const;
  // The points of the first curve with that number; empty when there is none.
  ArrayOfRPoints VyberKrivku(int32_t ID) const;
  // The first curve with that number; none when there is none. The outline keeps it.
  TKrivkaObrysu* GetKrivku(int32_t ID) const;
  // Replaces the points of curve Idk (its flags stay) or appends a new outer curve under that
  // number; Idk 0 or below takes the smallest free number from 1.
  void PridaniKrivky(const ArrayOfRPoints& Kr, int32_t Idk);
  void ZrusKrivky();
  // Frees the first curve with that number; nothing when there is none.
  void ZrusKrivku(int32_t ID);
  // Bounding rectangle of all points of all curves; all zero without curves. Curves without
  // points leave the start values (Left/Bottom 2147483647, Right/Top -2147483648).
  TRectR RectangleOpsany() const;
  // Unites curves of at least four points that overlap, pass after pass, until no pair merges;
  // the merged curve carries the smaller number.
  void SjednoceniKrivek();
  // Orders the curves by ascending number.
  void UsporadejKrivkyPodleID();

  int32_t PocetKrivek() const { return Krivky.Count(); }
  // Curve at list position i; throws when the list holds something else there.
  TKrivkaObrysu& Krivka(int32_t i) const;

  const QString& IDStruktury_p() const { return IDStruktury; }
  void setIDStruktury_p(const QString& v) { IDStruktury = v; }
  TVemraList& Krivky_p() { return Krivky; }
  const TVemraList& Krivky_p() const { return Krivky; }
  bool Cara_p() const { return Cara; }
  void setCara_p(bool v) { Cara = v; }
  bool Emental_p() const { return Emental; }
  void setEmental_p(bool v) { Emental = v; }

 private:
  // Drops the empty slots a list may have been left with.
  void CompactCurves();
};

// The definition of one structure.
class TStructura : public TVemraObject {
 public:
  QString Popis;              // the name: the structure's identifier
  uint8_t TypStruktury = 0;   // ordinal of TTypyStruktur as stored
  RPen Pen;
  int32_t Hustota = 0;        // density override: relative density x 1000
  bool Kresleni = false;      // shown; slice edits of drawn structures act on it
  bool JakoPovrch = false;    // drawn as a surface
  bool Transparent = false;
  double RB1 = 0, RB2 = 0, RB3 = 0;  // reserve values, kept as stored

  TStructura() = default;  // the state a record is read into
  // Init: copy-mode solid pen of width 1 in NewColor, density rounded to thousandths (halves to
  // even). Throws EVemraError for a density that cannot be stored.
  TStructura(const QString& Description, uint8_t NewTOS, TColor NewColor, double NewDensity, bool Drawing);

  static std::unique_ptr<TStructura> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TStructura> Copy() const;

  // The stored byte 0..5 as its type; any other byte is IMRT_body.
  TTypyStruktur GetTypStruktury() const;
  // Takes every field of Source.
  void Assigne(const TStructura& Source);

  uint8_t TypStruktury_p() const { return TypStruktury; }
  void setTypStruktury_p(uint8_t v) { TypStruktury = v; }
  const QString& Popis_p() const { return Popis; }
  void setPopis_p(const QString& v) { Popis = v; }
  const RPen& Pen_p() const { return Pen; }
  void setPen_p(const RPen& v) { Pen = v; }
  bool Kresleni_p() const { return Kresleni; }
  void setKresleni_p(bool v) { Kresleni = v; }
  bool JakoPovrch_p() const { return JakoPovrch; }
  void setJakoPovrch_p(bool v) { JakoPovrch = v; }
  bool Transparent_p() const { return Transparent; }
  void setTransparent_p(bool v) { Transparent = v; }
  int32_t Hustota_p() const { return Hustota; }
  void setHustota_p(int32_t v) { Hustota = v; }
  TColor Color_p() const { return Pen.Color; }
  void setColor_p(TColor v) { Pen.Color = v; }
  int32_t Width_p() const { return Pen.Width; }
  void setWidth_p(int32_t v) { Pen.Width = v; }
  TPenStyle Style_p() const { return Pen.Style; }
  void setStyle_p(TPenStyle v) { Pen.Style = v; }
};

// The structure set of a study, with the UID of its RT Structure Set.
class TStructury : public TVemraList {
 public:
  QString SOPI_UID;

  TStructury() = default;  // Create: empty, no UID
  // Reads the record, the structures through classRef. A damaged record passes its failure to
  // the caller; nothing half-built is returned.
  static std::unique_ptr<TStructury> Load(const VemraClassRef& classRef, TStreamReader& F);
  void Save(TStreamWriter& F) const;
  // The same UID and a copy of every structure, in order. None when a structure cannot be
  // copied (its own error line says why): a set never holds an empty entry.
  std::unique_ptr<TStructury> Copy() const;

  // Structure at list position i; none when the list holds something else there.
  TStructura* Struktura(int32_t i) const { return ItemAs<TStructura>(i); }

  // --- By name (case of A-Z ignored) ---
  bool ExistujeTatoStruktura(const QString& IDStr) const;
  TStructura* ZiskejStrukturu(const QString& IDStr) const;  // the first of that name
  // Density of the last structure of that name; NaN when none.
  double HustotaStruktury(const QString& IDStr) const;
  // Type of the first structure of that name, bytes 0..4 as themselves, else Nothing.
  TTypyStruktur TypStruktury(const QString& IDStr) const;
  void ZruseniStruktury(const QString& ID);
  // Exchanges the places of the last structures named ID1 and ID2; the ID1 structure becomes
  // a new object with the same content. Nothing unless both exist.
  void ProhodPoradiStruktur(const QString& ID1, const QString& ID2);

  // --- By type (on the stored byte) ---
  QString IDStrukturyTelo() const;  // first of byte 0
  QString IDSimIsoc() const;        // first of byte 4
  QString IDIMRTBody() const;       // first of byte 6
  TStructura* ZiskejStrukturuTelo() const;
  TStructura* ZiskejStrukturuSimIsoc() const;
  bool ExistujeTentoTypStruktury(TTypyStruktur Typ) const;
  // Every structure of that type byte, in set order (not owned); empty when none.
  std::vector<TStructura*> SeznamStrukturDanehoTypu(TTypyStruktur Typ) const;
  // Name of the last structure whose GetTypStruktury is Body, or SIsoc; empty when none.
  QString GetNazevStrukturyTelo() const;
  QString GetNazevRefBodu() const;

  const QString& SOPI_UID_p() const { return SOPI_UID; }
  void setSOPI_UID_p(const QString& v) { SOPI_UID = v; }

 private:
  TStructura* FirstOfByte(uint8_t b) const;
};
