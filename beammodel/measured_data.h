#pragma once
// Measured (commissioning) data of one beam: depth-dose curves, profiles of symmetric and
// asymmetric fields, profiles of block and MLC fields and wedge-factor tables, each with the list
// that holds, stores and looks them up. Lengths and depths are millimetres. Wedge codes ("None"
// for the open field) are compared without regard to case unless a routine says otherwise.
//
// Every Load reads one record and throws EStreamError when the stream ends inside it; the
// lists' Load lets a failing item propagate (the bytes after it cannot be trusted).

#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <memory>
#include <vector>

// One measured depth-dose curve.
class THD : public TVemraObject {
 public:
  QString KodKlinu = QStringLiteral("None");
  double VelikostPole = -1;  // side of the equivalent square field, mm
  TFunkceR KrivkaHD;         // depth (mm) against relative dose

  static std::unique_ptr<THD> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // A new curve; an empty wedge code becomes "None".
  std::unique_ptr<THD> Copy() const;

  // Depth of the first point with the largest dose; 0 for an empty curve.
  double Get_Dmax() const;
  // Depth beyond the maximum at which the dose falls to 0.5, read on the points from the third
  // after the maximum on (extrapolated when the curve stays above 0.5); -1 when fewer than two
  // points remain for the search.
  double Get_D50() const;
};

// The wedge-factor table of one wedge.
class TKlFaktory : public TVemraObject {
 public:
  QString KodKlinu;
  TFunkceR Faktory;  // field size against wedge factor

  static std::unique_ptr<TKlFaktory> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TKlFaktory> Copy() const;
};

// One measured profile of a symmetric rectangular field.
class TProfilPole : public TVemraObject {
 public:
  QString KodKlinu;
  TOsa Osa = OsaX;
  TPointR RozmeryPole;  // field size X, Y
  int32_t Hloubka = 0;  // measuring depth
  TFunkceR Krivka;      // off-axis position against relative value

  TProfilPole() = default;
  TProfilPole(const QString& KK, TOsa OsaPole, TPointR RP, int32_t h);
  static std::unique_ptr<TProfilPole> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TProfilPole> Copy() const;

  // Equivalent square 2XY / (X + Y), rounded half to even; 0 for a field of no size.
  int32_t GetEC() const;
};

// One profile of an asymmetric field (jaw positions X1, X2, Y1, Y2).
class TDPrfAsymPole : public TVemraObject {
 public:
  TOsa Osa = OsaX;
  TRozmeryPole RP;
  int32_t Hloubka = 0;
  TFunkceR Krivka;

  TDPrfAsymPole() = default;
  TDPrfAsymPole(TOsa OsaPole, const TRozmeryPole& NRP, int32_t h);
  static std::unique_ptr<TDPrfAsymPole> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TDPrfAsymPole> Copy() const;
};

// The profile of a field shaped by a block or by the MLC.
class TProfil_B_MLC : public TVemraObject {
 public:
  TPointR VelikostPole;  // field size X, Y
  int32_t h = 0;         // measuring depth
  int32_t SFD = 0;       // source-to-surface distance of the measurement
  int32_t SBD = 0;       // source-to-block-tray distance
  TFunkceR Profil;

  static std::unique_ptr<TProfil_B_MLC> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TProfil_B_MLC> Copy() const;

  // Area-to-perimeter ratio 0.5 XY / (X + Y); 0 for a field of no size.
  double Ectv() const;
};

// Comparators for sorting: ascending rounded field size, and ascending Ectv (profiles whose Ectv
// differ by at most one half compare equal).
int PorovnejKrivkyHD(const THD& a, const THD& b);
int PorovnejProfilyMLC(const TProfil_B_MLC& a, const TProfil_B_MLC& b);

// Wedge-factor tables (TKlFaktory items).
class TKolKlFakt : public TVemraList {
 public:
  static std::unique_ptr<TKolKlFakt> Load(TStreamReader& F);
  // A copy of the table of the first record of the wedge; empty when none.
  TFunkceR GetKlFakt(const QString& Klin) const;
  // The stored table itself (changes through it change the record); nullptr when none.
  TFunkceR* GetKlFaktLink(const QString& Klin);
  // Deletes the first record of the wedge.
  void DelKlFakt(const QString& Klin);
  std::unique_ptr<TKolKlFakt> Copy() const;
};

// Depth-dose curves (THD items) and the SSD they were measured at.
class TKolekceKrvHD : public TVemraList {
 public:
  int32_t SSD = 0;

  static std::unique_ptr<TKolekceKrvHD> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const;
  std::unique_ptr<TKolekceKrvHD> Copy() const;

  // Takes the curve over; the first stored curve of exactly the same size and wedge goes.
  void Add_CurveHD(std::unique_ptr<THD> KHD);
  // A copy of the first curve of exactly that size (of the wedge, any wedge when Klin is empty).
  std::unique_ptr<THD> Get_CurveHD(int32_t Velikostpole, const QString& Klin) const;
  // The stored curves of the wedge (all curves when KodKlinu is empty), ascending by rounded size,
  // list order kept among equal sizes. The list still owns them.
  std::vector<THD*> Get_KolHD(const QString& KodKlinu) const;
  void Del_KolHD_Klinu(const QString& KodKlinu);
  // Depth of maximum of the 100 mm field, interpolated over the depths of maximum of every curve;
  // -1 with fewer than two curves.
  double Get_Dmax() const;
};

// Profiles of symmetric fields (TProfilPole items) and their SSD.
class TKolekceProfiluPoli : public TVemraList {
 public:
  int32_t SFD = 0;

  static std::unique_ptr<TKolekceProfiluPoli> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const;
  std::unique_ptr<TKolekceProfiluPoli> Copy() const;

  // A copy of the first profile of the wedge, axis, and depth and sizes within 0.01; the curve is
  // mirrored for OsaY. nullptr when none.
  std::unique_ptr<TProfilPole> GetProfilPole(TPointR RP, const QString& KK, int32_t h, TOsa OsaP) const;
  // The deepest open-field diagonal profile (depth above 0, the first of equal depths), a copy.
  std::unique_ptr<TProfilPole> GetOPrfProSPD() const;
  // As GetProfilPole whatever the wedge and axis (electron beams); mirrored when stored for OsaY.
  std::unique_ptr<TProfilPole> GetElProfilPole(TPointR RP, int32_t h) const;
  // Distinct field sizes of the wedge's non-diagonal profiles at depth h, from the largest
  // equivalent square to the smallest.
  ArrayOfRPoints GetProfilesFieldSizes(const QString& KK, int32_t h) const;
  // The depth of every profile, ascending, repeats kept.
  std::vector<double> GetDepthsOfElProfiles() const;
  // Field size of the first profile; (0, 0) when there is none.
  TPointR GetFieldSizeOfElProfiles() const;
  // Takes the profile over after deleting a stored one of the same wedge, size, depth and axis.
  void AddProfilPole(std::unique_ptr<TProfilPole> PrfP);
  // Deletes the first profile of exactly that size, depth and axis whose wedge code equals KK
  // with regard to case. True when one was deleted.
  bool DelProfilPole(const QString& KK, TPointR RP, int32_t Hl, TOsa OsaP);
  void DelProfilyKlinu(const QString& KK);
};

// Profiles of asymmetric fields (TDPrfAsymPole items) and their SSD.
class TKolekceDPrfAsymPoli : public TVemraList {
 public:
  int32_t SFD = 0;

  static std::unique_ptr<TKolekceDPrfAsymPoli> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const;
  std::unique_ptr<TKolekceDPrfAsymPoli> Copy() const;

  // The stored profiles of that axis, in list order (the list still owns them).
  std::vector<TDPrfAsymPole*> GetDPrfPoli(TOsa Osa) const;
  // Takes the profile over after deleting every stored one of the same axis and jaws.
  void AddProfilPole(std::unique_ptr<TDPrfAsymPole> PrfP);
};

