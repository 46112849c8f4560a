#pragma once
// Fitted data of one wedge of a photon model (wedge factors, its own edge-profile set, profiles
// along the wedge direction, a correction table), the wedge identification the attenuation
// look-up needs, and the records that tell how each fit of a beam model went.

#include "beammodel/fluence_profiles.h"
#include "core/accessories.h"
#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <memory>

// The identification of a wedge; Kod "None" without a wedge.
TIdenKl GetIdenKl(const TKlFiltr* Filtr);

class TDataKln : public TVemraObject {
 public:
  QString Kod;                 // the wedge's code
  TPoziceKlinu ZaklPoz = WIN;  // position in which the wedge data were measured
  TOsa WD = OsaX;              // axis of the wedge direction
  TFunkceR WFs;                // wedge factors against the equivalent radius of the field
  TFunkceR KorPrKl;            // correction table derived by the builder
  TFPrfL_Svazek FPrfLWF;       // edge-profile set of the wedged field
  TKolekceFPrfWD FPrf_WD;      // profiles along the wedge direction, one per field width
  TFunkceR FPrf_PWD;           // a further profile of the wedged field derived by the builder

  static std::unique_ptr<TDataKln> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TDataKln> Copy() const;

  // Shifts of the wedge's own edge-profile set, on the axis across the measuring position.
  TShf GetShift(const TRozmeryPole& Pole) const;
  // The profile along the wedge direction for the field's width across position PozKl,
  // interpolated between the stored widths; mirrored when PozKl faces the other way than the
  // measuring position. Empty without profiles. Throws EVemraError when a profile is shorter
  // than the first or empty.
  TFunkceR GetFlPWD(TPoziceKlinu PozKl, const TRozmeryPole& Pole) const;
  // One value of the same family at x (not mirrored), held at the narrowest width's value below
  // it; -1 without profiles. Throws EVemraError for an empty profile.
  double GetFlValueWD(double x, const TRozmeryPole& Pole) const;
  // Wedge factor at equivalent radius r; -1 without a table.
  double GetWF(double r) const;
};

// The wedge records (TDataKln items) of a photon model. Codes compared exactly unless stated.
class TKolekceDatKln : public TVemraList {
 public:
  static std::unique_ptr<TKolekceDatKln> Load(TStreamReader& F);
  // Takes the record over, replacing the first of the same code. A record the list already
  // holds stays where it is (the pointer is released, not freed).
  void Add_DataKln(std::unique_ptr<TDataKln> FPrfWF);
  // The stored record of the code; nullptr when none.
  TDataKln* GetDataKln(const QString& KodKlinu) const;
  bool Del_DataKln(const QString& KodKlinu);
  // The first record whose code equals OldCode without regard to case gets NewCode.
  void RenameWedge(const QString& OldCode, const QString& NewCode);
  std::unique_ptr<TKolekceDatKln> Copy() const;
};

// The outcome of fitting one function of a beam model.
class TZaznamKonfSvazku : public TVemraObject {
 public:
  QString Funkce;       // the function fitted
  QString Svzk;         // the field it was fitted for
  int32_t PocetIt = 0;  // iterations made
  double MaxGama = 0;   // largest gamma left; -1 where no comparison applies
  bool Vyhovuje = false;
  // Working values of the builder's stop rule; not stored.
  double AvG = 0;
  double AvGi_1 = 0;
  double ItErr = 1.0;

  static std::unique_ptr<TZaznamKonfSvazku> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TZaznamKonfSvazku> Copy() const;
};

// The configuration records (TZaznamKonfSvazku items) of a photon model.
class TKolekceZaznamu : public TVemraList {
 public:
  static std::unique_ptr<TKolekceZaznamu> Load(TStreamReader& F);
  // The stored record of the field, compared without regard to case; nullptr when none.
  TZaznamKonfSvazku* GetZaznam(const QString& Svzk) const;
  // Appends a new record of no iterations for the function fitted on the field; the collection
  // keeps it, the reference stays valid while the record is in the collection.
  TZaznamKonfSvazku& AddRecord(const QString& Funkce, const QString& Svzk);
};
