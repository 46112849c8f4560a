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
#include "core/dose_grids.h"
#include "geometry/margins.h"

#include <QString>

#include <cstdint>
#include <memory>

class TModelTela;
class TMemo;
class TProgressBar;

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

  // --- Margin engine: structures filled into slice matrices, grown or shrunk, merged, restricted
  // and traced back into outlines (implemented in structures/) ---
  // The margin slice list: consecutive transverse slices in ascending z; matrix p of every matrix
  // array belongs to list position p.
  using TMarginSlices = std::vector<TCTRez*>;
  // Writes `value` into every cell of M1_3D inside a curve of the structure (holes included).
  // False after the error line when an iteration failed; cells written before stay written.
  bool PrepareMaticiProLem_ParallelLoop(const QString& ID, double value, const TMarginSlices& CTRList,
                                        TArr_2D_DoseField& M1_3D, TProgressBar* PB, TMemo* Memo);
  // Grows (Typ 1, 3) or shrinks (2, 4) the working matrices by the margin with one worker per
  // processor. False after the error line when a worker failed.
  bool PrepareMaticiProLem(int32_t Typ, const TMarginSlices& CTRList, const TDvojiceBodu3DR& Lem, const QString& ID,
                           const T3DRect& Zar, int32_t lxi, int32_t hxi, int32_t lyi, int32_t hyi,
                           TArr_2D_DoseField& Mref_3D, TArr_2D_DoseField& M1_3D, TProgressBar* PB, TMemo* Memo);
  // Applies one margin type for every listed structure to the result matrices. Throws on bad
  // input (before any matrix is touched) and when a step failed.
  void VypocetLemuStruktur(int32_t Typ, const TMarginSlices& CTRList, const TLem& Lem, const TID_Data& IDs, double grid,
                           TArr_2D_DoseField& Mref_3D, TArr_2D_DoseField& M1_3D, TProgressBar* PB, TMemo* Memo);
  // Sets every result cell outside the restricting structures to 0.8. False after the error line
  // when a step failed; the structures after the failing one are not applied.
  bool OmezeniTelaLemem(const TID_Data& IDOmez, const TMarginSlices& CTRList, TArr_2D_DoseField& Mref_3D,
                        TProgressBar* PB, TMemo* Memo);
  // Joins the open pieces of torn outlines in place; joined pieces are left as empty entries.
  void PospojovaniRoztrhanychObrysu(double grid, D2ArrayOfRPoints& NK2D_Result);
  // The outline step of one slice: the 90 % isolines of M, joined, closed, smoothed with
  // `window`, optionally rid of axis-collinear points, and added to the structure's outline on
  // Rez under the next free curve numbers. Gives the curves added.
  D2ArrayOfRPoints OutlineFromMarginMatrix(const QString& ID, TCTRez& Rez, const T2D_DoseField& M, double grid,
                                           int32_t window, bool removeCollinear);
};
