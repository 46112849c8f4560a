#pragma once
// The planning image study of one patient: the ordered slices, the structure set, the plans made
// on it, the body model, the optional clinical profile, the CT-number-to-density curve, the
// couch position and the patient position. The study owns all of these.
//
// The study stores its plans as stored objects: ct/ includes nothing of plan/, and what the
// study asks of its plans is implemented with the plan.

#include "core/persistent.h"
#include "core/types.h"
#include "ct/clinical_profile.h"
#include "ct/slice.h"
#include "ct/structures.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class TModelTela;
class TDRR;
class TSimImg;

class TCTStudy : public TVemraObject {
 public:
  // --- Fields, in the order of the data model ---
  double Datum = 0;  // OLE date
  QString Popis;
  QString Vypracoval;
  QString Schvalil;
  QString SOPI_UID;
  QString Diagnoza;
  T3DPointR Stul = InfinitePoint3DR;  // couch position; +infinity while not given
  TPolohaPacienta PolohaPac = unknown;
  TStavObjektu Stav = working;
  std::unique_ptr<TStructury> Struktury;     // always present
  TVemraList Rezy;                           // TCTRez, owned; transverse first, by coordinate
  std::unique_ptr<TModelTela> ModelTela;     // or none
  T3DRect _3DRect;                           // box of the study, mm
  TVemraList Plany;                          // the plans (TOzarovaciPlan), owned
  std::unique_ptr<TClinicalProfile> KlinProfil;  // or none
  TFunkceR CTN_RED;                          // CT number (x) to relative electron density (f)
  TColor PETPaleta = 0x0000FF;
  TColor NMRPaleta = 0x808080;
  TColor USPaleta = 0x808080;

  // Create: an empty study dated today with one body structure, no slices, plans or model, the
  // default curve and no couch position. A failure throws to the caller.
  TCTStudy();
  ~TCTStudy() override;
  TCTStudy(const TCTStudy&) = delete;
  TCTStudy& operator=(const TCTStudy&) = delete;

  // Replaces CTN_RED by (0, 0.0), (1100, 1.1), (3000, 2.012).
  void SetDefaultCTN_RED();

  // --- Ownership of the parts ---
  // Appends the slice and makes this study its owner.
  void AddRez(std::unique_ptr<TCTRez> Rez);
  TCTRez* Rez(int32_t i) const { return Rezy.ItemAs<TCTRez>(i); }
  int32_t PocetRezu() const { return Rezy.Count(); }
  // Takes the model over and makes this study its owner; none frees the old one.
  void setModelTela(std::unique_ptr<TModelTela> Model);
  // Appends a plan (a TOzarovaciPlan); the plan's owner is set by the plan side.
  void AddPlanObject(std::unique_ptr<TVemraObject> Plan) { Plany.Add(std::move(Plan)); }
  int32_t PocetPlanu() const { return Plany.Count(); }
  void setClinicalProfile(std::unique_ptr<TClinicalProfile> v) { KlinProfil = std::move(v); }

  // --- Properties ---
  double Datum_p() const { return Datum; }
  void setDatum_p(double v) { Datum = v; }
  const QString& Popis_p() const { return Popis; }
  void setPopis_p(const QString& v) { Popis = v; }
  TVemraList& Rezy_p() { return Rezy; }
  const TVemraList& Rezy_p() const { return Rezy; }
  const T3DPointR& Stul_p() const { return Stul; }
  void setStul_p(const T3DPointR& v) { Stul = v; }
  TPolohaPacienta PolohaPac_p() const { return PolohaPac; }
  void setPolohaPac_p(TPolohaPacienta v) { PolohaPac = v; }
  const QString& Vypracoval_p() const { return Vypracoval; }
  void setVypracoval_p(const QString& v) { Vypracoval = v; }
  const QString& Schvalil_p() const { return Schvalil; }
  void setSchvalil_p(const QString& v) { Schvalil = v; }
  const QString& SOPI_UID_P() const { return SOPI_UID; }
  void setSOPI_UID_P(const QString& v) { SOPI_UID = v; }
  const QString& Diagnoza_p() const { return Diagnoza; }
  void setDiagnoza_p(const QString& v) { Diagnoza = v; }
  TStavObjektu Stav_p() const { return Stav; }
  void setStav_p(TStavObjektu v) { Stav = v; }
  TStructury* Struktury_p() const { return Struktury.get(); }
  TVemraList& Plany_p() { return Plany; }
  const TVemraList& Plany_p() const { return Plany; }
  const T3DRect& p_3DRect() const { return _3DRect; }
  TClinicalProfile* ClinicalProfile_p() const { return KlinProfil.get(); }
  uint16_t IDN() const { return ObjType; }
  const TFunkceR& CTN_RED_p() const { return CTN_RED; }
  void setCTN_RED_p(const TFunkceR& v) { CTN_RED = v; }
  TModelTela* ModelTela_p() const { return ModelTela.get(); }
  TColor PETPaleta_p() const { return PETPaleta; }
  void setPETPaleta_p(TColor v) { PETPaleta = v; }
  TColor NMRPaleta_p() const { return NMRPaleta; }
  void setNMRPaleta_p(TColor v) { NMRPaleta = v; }
  TColor USPaleta_p() const { return USPaleta; }
  void setUSPaleta_p(TColor v) { USPaleta = v; }

  // --- Patient coordinates, display coordinates and DICOM UIDs ---
  // DICOM patient point to planning point and back, from the first slice's geometry and the
  // patient position; DoShift false leaves out the image offset (directions and sizes). A study
  // without slices or raw matrix gives NoPoint3DR and one error line.
  T3DPointR Shift_DcmToVmr(const T3DPointR& Bod) const;
  T3DPointR Shift_VmrToDcm(const T3DPointR& Bod, bool DoShift) const;
  // Voxel counts per axis in DICOM axis order; 2147483647 in each after an error line.
  T3Dim Dim_VmrToDcm(const T3Dim& Dim) const;
  // Planning point to the display coordinates of the common settings, and back; the overloads
  // with one coordinate convert the coordinate of a slice plane's axis.
  T3DPointR Bod_VmrToScreen(const T3DPointR& Bod) const;
  double Bod_VmrToScreen(double sour, TypRoviny rovina) const;
  T3DPointR Bod_ScreenToVmr(const T3DPointR& Bod) const;
  double Bod_ScreenToVmr(double sour, TypRoviny rovina) const;
  // CT number of a relative electron density through CTN_RED (0 at or below its first point).
  uint16_t GetCTN(double RED) const;
  // Slices prepared for a Monte-Carlo calculation of a plan: there are none.
  std::unique_ptr<TVemraList> CTStudieProMonteCarlo(const TVemraObject* OP) const;
  // Typ 0 renews every UID of the study, its slices, plans and beam images; 1..8 make one UID of
  // that kind for DcmObject (a slice for 2..4, a plan for 6, a TDRR for 7, a TSimImg for 8); any
  // other Typ changes nothing. Gives the UID made (the study's for Typ 0), empty when none. A UID
  // longer than 64 characters is never written: its object keeps the old one, one error line.
  QString VytvorNoveUID(int32_t Typ, TVemraObject* DcmObject, const QString& ID);

 private:
  // What the UIDs need of a plan, answered with the plan: whether the object is a plan, its UID,
  // and the DRR and simulator image of each of its beams in list order (none where absent).
  static bool JePlan(const TVemraObject* Plan);
  static void SetPlanUID(TVemraObject& Plan, const QString& UID);
  static std::vector<std::pair<TDRR*, TSimImg*>> ObrazyPoliPlanu(const TVemraObject& Plan);
};
