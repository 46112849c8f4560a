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

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class TModelTela;
class TMemo;
class TProgressBar;  // the platform's progress bar, or none
class TDRR;
class TSimImg;
class TOzarovaciPlan;
class TBolus;
class TXCanvas;

// Slices, structures and queries: where a structure is outlined, slice by slice and curve by curve.
// Positions are list positions of transverse slices; a structure without curves has Max < Min.
struct TSchemaKrivekStruktury {
  std::vector<int32_t> Index;           // curve IDs in the order first met
  std::vector<std::vector<TPoint>> Usek;  // per ID its runs: X first, Y last position
  int32_t Min = 999999;
  int32_t Max = -1;
};
// With the division slices: X a position, Y 1 when the curve count drops after X, 0 when it
// rises at X.
struct TSchemaKrivekStruktury_3D : TSchemaKrivekStruktury {
  ArrOfPoint Predel;
};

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

  // --- Slices, structures and queries ---
  // Transverse slices first by ascending coordinate (equal coordinates keep their order), then
  // the others; every transverse query relies on that order.
  void SetrideniRezu();
  int32_t GetNumberTrCT() const;
  // Nearest transverse slice (a tie goes to the lower position); none and -1 without slices.
  TCTRez* NejblizsiTrRez(double z_sour, int32_t& ind) const;
  // The last slice of any plane whose coordinate is z_sour within 0.1 mm.
  TCTRez* GetRez(double z_sour) const;
  bool RezExistuje(TypRoviny Rovina, int32_t Sour) const;
  int32_t GetIndexRezu(const TCTRez* CTR) const;
  // First and last transverse coordinate; throws without a transverse slice.
  TMinMax GetZminZmax() const;
  void SousediVaha(double sour, TCTRez*& CT1, TCTRez*& CT2, double& vaha1, double& vaha2) const;
  void NMR_PETRezyExistuji(bool& NMR, bool& PET, bool& CTPaint) const;
  int32_t Max_CTValue(TTypCTMatice TM) const;
  TRectR GetCommonRect();
  void Spocti3DRect();
  bool ObrysTelaJeVeVsechRezech() const;
  // Box of a structure over the transverse slices (all curves for IDKr -1); the inverted start
  // box (LB 2147483647, RT -2147483648) when it has no curve.
  T3DRect KvadrOpsany(const QString& IDStr, int32_t IDKr) const;
  TSchemaKrivekStruktury ZjistiSchemaKrivek(const QString& NazevStr, bool Interpolace) const;
  TSchemaKrivekStruktury_3D ZjistiSchemaKrivek_pro3D(const QString& NazevStr, bool Interpolace) const;
  bool StrukturaTypuZadana(TTypyStruktur Typ) const;
  int32_t IndexRezuSelStruktury(const QString& IDStr) const;
  void ZrusStrukturu(const QString& IDStr);
  void ZruseniVsechStruktur(bool VcetneTela);
  bool ZadanoSimIsocentrum() const;
  T3DPointR GetSimIsocCoordinates() const;
  void SetSimIsocCoordinates(const T3DPointR& NewSI);
  T3DPointR SimIsocCoordinates_p() const { return GetSimIsocCoordinates(); }
  void setSimIsocCoordinates_p(const T3DPointR& v) { SetSimIsocCoordinates(v); }
  void ZrusSimulovaneIsocentrum();
  bool ZadaniRefBodu();
  void Create_IMRT_body();
  void Zrus_IMRT_body();
  // Volume in mm3, sampled on a grid; presahZ has no effect.
  double ObjemStruktury(const QString& IDStr, bool presahZ) const;
  bool BodUvnitrStruktury(const T3DPointR& Q, const QString& IDStr) const;
  void Vytvor3DBodyDoBolusu(TBolus* Bolus) const;
  // The couch position counts as given when its y is finite and not 4294967295.
  bool ZadanaPolohaStolu() const;
  bool VypocetPolohyStolu();
  void ZobrazeniPolohyStolu(TXCanvas& Canvas, const TCTRez* CTRez, int32_t Zar) const;
  void TiskSimIzoc(TXCanvas& Canvas, const TCTRez* CTRez, int32_t Zar) const;
  // The synthetic density matrix of every transverse slice, in slice order.
  void VypocetSyntetickychMaticVsechRezu();

  // --- Plans of the study (implemented with the plan) ---
  // The first plan of that name (case of A-Z ignored); none when there is none.
  TOzarovaciPlan* GetPlan(const QString& IDPl) const;
  TOzarovaciPlan* GetSumacniPlan(const QString& IDPln) const;
  // The last sum plan listing plan IDPln; none for a missing plan or a sum plan's own name.
  TOzarovaciPlan* PlanJeObsazen_v_SumPlanu(const QString& IDPln) const;
  // Takes the plan over: replaces (and frees) a plan of the same name in its place, or appends.
  void UlozPlan(std::unique_ptr<TOzarovaciPlan> OzrPlan);
  // Frees the plan of that name and the sum plan holding it.
  void ZrusPlan(const QString& IDPl);
  void VytvorPropojeniSumacnihoPlanu(const QString& IDPln);
  void ResetDDplanu();
  void PlanyPodleAnatomie(int32_t Typ, const QString& IdStr);
  TOzarovaciPlan* Plan(int32_t i) const;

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

  // --- Restriction, internal target volume, interpolation between slices, renumbering ---
  // The curves of structure IDStr at z_sourad, blended from the nearest outlined transverse
  // slices below and above (a slice exactly at z_sourad takes no part), or shifted copies of the
  // nearer outline's curves with KopieNejblizsiho; none outside the outlined range and after an
  // error line. The caller owns the list.
  std::unique_ptr<TVemraList> InterpolovanyObrys(double z_sourad, bool KopieNejblizsiho, const QString& IDStr) const;
  // The curves of structure IDStr at z_sourad resampled to 140 points and blended between the
  // outlines at or below and above; the nearest outline's curves outside the outlined range.
  D2ArrayOfRPoints InterpolovanyObrys(double z_sourad, const QString& IDStr) const;
  // Always false; Str is not touched.
  bool NutnoDinterpolovat(std::vector<QString>& Str) const;
  // Fills the slices without outline inside every ROI structure with one blended curve each;
  // true when a gap was found.
  bool Dointerpolovani();
  // Clears the interpolation mark of every curve of IDStr (of every structure when empty).
  void PotvrzeniInterpolaci(const QString& IDStr);
  // Structure IDStr1 clipped by IDStr2 (Typ 1 union, 2 intersection, 3 difference) on the
  // transverse slices of CRS (every one when empty). The fast variant clips each curve exactly
  // on slices holding both, keeping curve IDs; the slow one re-outlines structure 1 through a
  // mask on every selected slice holding it. A Typ outside 1..3 or a CRS position naming no
  // transverse slice is refused with one error line before anything changes.
  void OmezeniStrukturyStrukturou_FAST(uint8_t Typ, const QString& IDStr1, const QString& IDStr2,
                                       const std::vector<int32_t>& CRS);
  void OmezeniStrukturyStrukturou_SLOW(uint8_t Typ, const QString& IDStr1, const QString& IDStr2,
                                       const std::vector<int32_t>& CRS, TProgressBar* PB);
  // The internal target volume of structure Podklad_ID swept from this study's outlines to
  // SecondCTS's (moved by zds along z), written under ITV.Popis on this study's slices. A
  // structure missing in either study, or of more than one curve, is refused with a beep and a
  // box; nothing is written then.
  void VytvoreniITV(double zds, const TCTStudy* SecondCTS, const QString& Podklad_ID, const TStructura& ITV);
  // Copies the outlines of IDPodkladu to Struct.Popis, the first and last ones also onto the
  // slices within Lem mm beyond them; slices already holding Struct.Popis are left alone.
  void IMRTExpanzeStruktury(const TStructura& Struct, double Lem, const QString& IDPodkladu);
  // Renumbers the curves of structure ID so that each number follows one part of it from slice
  // to slice, starting from the slice with the most curves.
  void PrehazeniCiselKrivekObrysu(const QString& ID);
  // Renumbers each slice's curves on its own: by falling box size, each pair left to right.
  void PrehazeniCiselKrivekObrysu_Old(const QString& ID);
  // Per curve of structure IDStr (or of the bolus's contours when Bolus is given), slice by
  // slice, the crossing of a vertical line near the middle of the outline, relative to the
  // outline's box centre; concave outlines follow the previous slice's crossing. A failure ends
  // the analysis after one error line and gives the sequences built so far.
  ArrayOfBodyProstoru AnalyzaPocPrusecikuEkvidistObrysu(const QString& IDStr, const TBolus* Bolus) const;

  // --- Stream record and copy ---
  // Reads the record and repairs what loading must (owners, boluses, sum plans, plans whose
  // machine changed in the department); implemented with the plan, which builds the plans. Every
  // field of the record is required: a cut or damaged record throws and frees the half-built study.
  static std::unique_ptr<TCTStudy> Load(TStreamReader& F);
  // Reads the record with the plans built by PlanClassRef; sets the owners of the model and the
  // slices and the palettes, and repairs no plan.
  static std::unique_ptr<TCTStudy> LoadRecord(TStreamReader& F, const VemraClassRef& PlanClassRef);
  // An empty density curve is written as the default one, so the record stays readable.
  void Save(TStreamWriter& F) const override;
  // A deep copy without plans, in working state; none after an error line on failure.
  std::unique_ptr<TCTStudy> Copy(bool KopieStruktur) const;

  // --- Reconstructed slices ---
  // A new slice of plane TR at coordinate SR (mm) built from the transverse slices, owned by the
  // caller and not added to the study; none after an error line on failure.
  std::unique_ptr<TCTRez> RekonstrukceRezu(TypRoviny TR, double SR, bool ZobrStr, const TKombinaceMatic& TKM);
  std::unique_ptr<TCTRez> RekonstrukceRezu(TypRoviny TR, double SR, bool ZobrStr, const TSchemaKukatka& SchK);

  // --- Margin structures: a new structure's outlines from targets grown or shrunk, minus ROIs
  // grown or shrunk, cut to restricting structures or the body (implemented in structures/) ---
  // On 3D margin matrices: Struct must belong to the structure set; its name is the outlines'
  // ID. Margins pair with IDs by position; CRS lists transverse slice positions (empty: all).
  // Any failure leaves one error line and writes no curve.
  void DoplnPovrch(const TStructura& Struct, const TLem& LemTumPlus, const TLem& LemTumMinus, const TLem& LemROIPlus,
                   const TLem& LemROIMinus, const TID_Data& IDTumPlus, const TID_Data& IDTumMinus,
                   const TID_Data& IDROIPlus, const TID_Data& IDROIMinus, const TID_Data& IDOmez, TProgressBar* PB,
                   TMemo* Memo, const std::vector<int32_t>& CRS);
  // From per-slice surfaces; OmezTelo cuts the result to the body. Writes no memo line.
  void DoplnPovrch(const TStructura& Struct, TProgressBar* PB, const TLem& LemTumPlus, const TLem& LemTumMinus,
                   const TLem& LemROIPlus, const TLem& LemROIMinus, const TID_Data& IDTumPlus,
                   const TID_Data& IDTumMinus, const TID_Data& IDROIPlus, const TID_Data& IDROIMinus, bool OmezTelo,
                   TMemo* Memo, const std::vector<int32_t>& CRS);
  // The layers of a closed surface lying the margin Lem around structure IDPodkladu, with caps
  // beyond the ends of its runs. After a failure: its error line, the surface built so far, and
  // *Failed set when given.
  TempObalka PovrchKolemJedneStruktury(const TDvojiceBodu3DR& Lem, const QString& IDPodkladu, TProgressBar* PB,
                                       const std::vector<int32_t>& CRS, bool* Failed = nullptr) const;

 private:
  TCTRez* TrRez(int32_t i) const;
  void SerazeniJednohoTypuRezu(TypRoviny Rovina, int32_t first, int32_t last);
  bool KuzeVeVsechRezech() const;
  double SampleStructureVolume(const QString& IDStr, double step, bool halfEnds) const;
  // Deletes the outline of the first structure of that type from the first transverse slice
  // holding one, then the definition.
  void ZrusStrukturuTypu(TTypyStruktur Typ);

 public:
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
  // Takes the profile over (the old one is freed) and applies its structure template by SetStr:
  // 1 display settings, 2 add what is missing, 3 replace, 4 take over the whole set; any SetStr
  // above 0 ends by placing the reference point. None changes nothing.
  void AssignKlinProfil(std::unique_ptr<TClinicalProfile> KlPr, int32_t SetStr);
  // Puts the reference point at (0, 0) of the transverse slice nearest z = 0 when the study has a
  // reference-point structure without a position and that slice's extent holds the origin.
  void SetDefaultRefPoint();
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
