#pragma once
// One beam quality of a treatment machine: radiation kind and energy under a short code, with
// what planning needs of the machine for a beam of that quality (collimator, wedges or electron
// applicators, distances, field limits, reach across the axis, approval) and its beam model.

#include "core/accessories.h"
#include "core/persistent.h"
#include "core/types.h"
#include "machines/unit_beam_model.h"

#include <QString>

#include <memory>
#include <vector>

class TXOzarovac;

// The five flattening-filter-free coefficients a to e.
struct FFF_const {
  double a = 0, b = 0, c = 0, d = 0, e = 0;
};

class TOzrJednotka : public TVemraObject {
 public:
  TXOzarovac* Owner = nullptr;  // the machine the unit belongs to; not owned
  QString KodZareni;            // the unit's code, such as "X06"
  TZareni Zareni = X;
  double Energie = 0;
  TClona Clona = symetricka;
  bool MultileafCol = false;    // the unit is used with the machine's MLC
  // Wedge filters (TKlFiltr) for every radiation but electrons, applicators (TElAplikator) for
  // electrons: set Zareni before filling it.
  TVemraList Kliny_Aplikatory;
  int32_t OKr = 0;   // reference source-surface distance, mm
  int32_t OC = 0;    // source to collimator, mm
  int32_t SAD = 0;   // source to axis, mm
  int32_t OBT = 0;   // source to block tray, mm
  int32_t Href = 0;  // reference depth, mm
  VTGeometrieExpDat GED = _SSDg;
  TPointR MaxPole;   // largest field, mm
  TPointR MinPole;   // smallest field, mm
  TPointR Presah;    // how far the field edges may cross the central axis, mm
  double RepRate = 0;
  double MaxRepRate = 0;
  double TrayFactor = 1.0;
  QString DefaultKod;
  std::vector<double> FFF_koef;  // a to e when set, else empty
  std::unique_ptr<TUnitBeamModel> ModelSvazku;
  bool Schvalen = false;
  double Datum = 0;  // date of the approval (OLE date)
  QString Podpis;

  explicit TOzrJednotka(TXOzarovac* Ozr = nullptr) : Owner(Ozr) {}  // Init / Create
  ~TOzrJednotka() override;
  // Reads the record; the owner stays unset (the machine's loader sets it). A stream error, a
  // damaged accessory or a model that cannot be read passes to the caller.
  static std::unique_ptr<TOzrJednotka> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // A copy for the machine Own, the model without its measured data; none after an error line.
  std::unique_ptr<TOzrJednotka> Copy(TXOzarovac* Own) const;
  // The same with the model's measured data and configuration records.
  std::unique_ptr<TOzrJednotka> FullCopy(TXOzarovac* Own) const;

  // Properties through which the rest of the system reaches the fields.
  TXOzarovac* Ozr() const { return Owner; }
  void setOzr(TXOzarovac* o) { Owner = o; }
  const QString& ID() const { return KodZareni; }
  void setID(const QString& v) { KodZareni = v; }
  TZareni Zareni_p() const { return Zareni; }
  void setZareni_p(TZareni v) { Zareni = v; }
  double Energie_p() const { return Energie; }
  void setEnergie_p(double v) { Energie = v; }
  TClona Clona_p() const { return Clona; }
  void setClona_p(TClona v) { Clona = v; }
  bool MultileafCol_p() const { return MultileafCol; }
  void setMultileafCol_p(bool v) { MultileafCol = v; }
  TVemraList& Kliny_Aplikatory_p() { return Kliny_Aplikatory; }
  const TVemraList& Kliny_Aplikatory_p() const { return Kliny_Aplikatory; }
  int32_t SSDr() const { return OKr; }
  void setSSDr(int32_t v) { OKr = v; }
  int32_t SDD() const { return OC; }
  void setSDD(int32_t v) { OC = v; }
  int32_t SAD_p() const { return SAD; }
  void setSAD_p(int32_t v) { SAD = v; }
  int32_t SBD() const { return OBT; }
  void setSBD(int32_t v) { OBT = v; }
  int32_t Href_p() const { return Href; }
  void setHref_p(int32_t v) { Href = v; }
  VTGeometrieExpDat GED_p() const { return GED; }
  void setGED_p(VTGeometrieExpDat v) { GED = v; }
  TPointR MaxPole_p() const { return MaxPole; }
  void setMaxPole_p(TPointR v) { MaxPole = v; }
  TPointR MinPole_p() const { return MinPole; }
  void setMinPole_p(TPointR v) { MinPole = v; }
  TPointR Presah_p() const { return Presah; }
  void setPresah_p(TPointR v) { Presah = v; }
  double RepRate_p() const { return RepRate; }
  void setRepRate_p(double v) { RepRate = v; }
  double MaxRepRate_p() const { return MaxRepRate; }
  void setMaxRepRate_p(double v) { MaxRepRate = v; }
  double TrayFactor_p() const { return TrayFactor; }
  void setTrayFactor_p(double v) { TrayFactor = v; }
  const QString& DefaultKod_p() const { return DefaultKod; }
  void setDefaultKod_p(const QString& v) { DefaultKod = v; }
  const std::vector<double>& FFF_koef_p() const { return FFF_koef; }
  TUnitBeamModel* ModelSvazku_p() const { return ModelSvazku.get(); }
  void setModelSvazku_p(std::unique_ptr<TUnitBeamModel> m) { ModelSvazku = std::move(m); }
  bool Schvalen_p() const { return Schvalen; }
  void setSchvalen_p(bool v) { Schvalen = v; }
  double Datum_p() const { return Datum; }
  void setDatum_p(double v) { Datum = v; }
  const QString& Podpis_p() const { return Podpis; }
  void setPodpis_p(const QString& v) { Podpis = v; }

  // Accessory look-ups; codes and names compare without regard to case, the first match wins.
  // The wedge and applicator results are copies owned by the caller (wedges with TF 1.0).
  std::unique_ptr<TKlFiltr> Get_Wedge(const QString& ID) const;
  std::unique_ptr<TKlFiltr> Get_ZyraWedge() const;
  std::unique_ptr<TKlFiltr> Get_InterniWedge() const;
  double GetWA(const QString& ID) const;            // -1.0 when none
  int32_t GetNumOfWedge(const QString& ID) const;   // position counted from 1; 0 when none
  std::unique_ptr<TElAplikator> Get_Aplikator(const QString& ID) const;
  // By effective field: each coordinate of EPole rounded (halves to even) equals EFS.
  std::unique_ptr<TElAplikator> Get_Aplikator(TPoint EFS) const;
  // The stored applicator itself (not a copy: the caller must not free it) of field 100 x 100.
  TElAplikator* GetElAplikator10x10() const;
  double GetRFS_Aplikator(double FS) const;  // -1.0 when none
  std::unique_ptr<TVemraList> CopyKliny_Aplikatory() const;

  void SetFFF_koef(double a, double b, double c, double d, double e) { FFF_koef = {a, b, c, d, e}; }
  void SetFFF_koef(const FFF_const& t) { SetFFF_koef(t.a, t.b, t.c, t.d, t.e); }

  // The reach across the central axis, extended by how far the leaves of the machine's MLC may
  // travel beyond it when the unit uses the MLC.
  TPointR Presah_Ext() const;

 private:
  template <class T>
  T* AccessoryAt(int32_t i) const;
  TKlFiltr* FirstWedge(const QString* code, TDruhKlinu kind, int32_t* position) const;
  std::unique_ptr<TOzrJednotka> CopyWith(TXOzarovac* Own, bool withMeasuredData) const;
};
