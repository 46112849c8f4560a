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
#include "geometry/margins.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TModelTela;
class TProgressBar;  // the platform's progress bar, or none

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
  // --- Body model: building, discarding and density overrides ---
  // Builds a new body model from the transverse slices, the body outline and CTN_RED, one worker
  // per processor (WorkerCount), never more than planes. Progress goes to the desktop. A study
  // refused by the check of its body outlines and curve keeps its model and plans; a failure
  // after the old model was freed leaves no model and resets the plans' doses.
  bool VytvorModelTela(TProgressBar* PB, bool Fixace);
  // Frees the model, resets every plan's calculated dose and puts the study into working; nothing
  // without a model.
  void ZrusModeltela();
  // Forgets the couch position.
  void ZrusStul();
  // Growing the model to a wider rectangle: no effect.
  void RozsireniModeluTela(TProgressBar* PB, const TRectR& NewRect);
  // Sets the density inside structure IDOblasti to Ro (holes, fixation and outside voxels left
  // alone). VynechOblast: structures excluded when the region is the body; LimitBox: no limit
  // when its first point's x is -4294967295.0; UpperLimit and LowerLimit both 0: no limits.
  bool ZmenaHustotyOblasti(const QString& IDOblasti, const TID_Data& VynechOblast, const TDvojiceBodu3DR& LimitBox,
                           double Ro, double UpperLimit, double LowerLimit, TProgressBar* PB);
  // Restores the CT-derived density inside structure IDOblasti.
  bool ZmenaHustotyOblasti(const QString& IDOblasti, const TDvojiceBodu3DR& LimitBox, TProgressBar* PB);
  // After a new body model: every plan working, and a plan with a voxel dose grid gets its dose
  // reset and its grid rebuilt at the same voxel size. Implemented with the plan.
  void PlanyPoNovemModeluTela();
  // Every plan working with its calculated dose reset (interim until the study's own plan-list
  // reset lands). Implemented with the plan.
  void ResetDosesOfPlans();

  // --- Outline editing and clean-up (implemented with the structure algorithms) ---
  // CRS lists transverse slice positions; empty means every transverse slice.
  void VyhlazeniStruktury(TCTRez* CTRez, const QString& IDStr, int32_t IDKr);
  bool ZruseniBezprizornichObrysu();
  void KopieStruktury(const QString& SourceID, const QString& DestID);
  void PosunStruktur(int32_t ShiftX, int32_t ShiftY);
  void SjednoceniKrivekStruktury(const QString& IDStr, const std::vector<int32_t>& CRS);
  void VymazaniMiniObrysu(const QString& ID, double diam);
  // Marks every curve lying inside another curve of the same outline as a hole and sets the
  // outline's Emental accordingly; Indexy comes back empty.
  void KontrolaEmentalu(const QString& ID, std::vector<int32_t>& Indexy, const std::vector<int32_t>& CRS);
  void VymazaniVnitrnichKrivek(const QString& ID, const std::vector<int32_t>& CRS);
};
