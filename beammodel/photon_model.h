#pragma once
// The photon beam model of one treatment-unit energy (X, X_FFF, Co-60, Cs-137): the TAR table
// with its derived tables, factor curves, fitted fluence profiles, attenuation matrices, wedge
// data, the correction table of the MCKC inhomogeneity correction, and the measured data it was
// built from. The treatment unit owns it and stores it inside its own record; after loading, the
// unit links it (Owner_p), lets it derive its attenuation (SetMi) and completes its tables.
// Beams and the dose calculation then only read it, from several threads at once.

#include "beammodel/correction_tables.h"
#include "beammodel/dosimetric_data.h"
#include "beammodel/fluence_profiles.h"
#include "beammodel/spectral_records.h"
#include "beammodel/wedge_config_records.h"
#include "core/accessories.h"
#include "core/types.h"
#include "machines/unit_beam_model.h"

#include <QString>

#include <memory>
#include <vector>

class TFluencniMapa;
class TMLeaf;
class TOzrJednotka;

using TTAR = D2DoubleArr;

// The version text that Init and Save give a photon model.
inline constexpr const char* kPhotonModelVersion = "3.2: photons";

class TModelzareniX : public TUnitBeamModel {
 public:
  double Vytvoren = 0;      // when the model was built (OLE date)
  mutable QString Verse;    // version text; Save upgrades an old one to "3.2: photons"
  int32_t Hm = 0;           // depth of dose maximum, mm
  int32_t VnePole = 40;     // margin (mm) around a field for its fluence map
  TTAR TAR;                 // [depth 0..550 mm][radius 10 j mm, j = 0..RmaxF div 10]; column 0: zero field
  std::vector<double> TAR_0;  // zero-field TAR by depth
  TFunkceR PS;              // peak-scatter factor by equivalent field radius (mm)
  TFunkceR HSF;             // head-scatter factor by equivalent field radius
  TFunkceR OutputFac;       // output factor by equivalent field radius
  std::unique_ptr<TAbsDavka> AbsDavka;
  TKolekceDatSpektrDistr SpekD;
  std::unique_ptr<TFPrfL_Svazek> FieldEdges;
  std::vector<double> OpModF;  // open-field modification factor by distance from the axis, 1 mm steps
  TKolekceDatKln DataKlinu;
  std::unique_ptr<TFPrfMLC_B> MFBloku;
  std::unique_ptr<TKolekceFlPrfMLC> KolekceFlPrfMLC;
  std::unique_ptr<TTabulkaProMCKC> TabulkaProGETAR;
  std::vector<double> Tab_dPR;  // primary-kernel weights by distance, 1 mm steps
  D2DoubleArr Tab_dSAR;         // scatter ring contributions [depth 0..550][ring 0..RmaxF div 10 - 1]
  std::vector<double> TabulkaSin;  // sin(i degrees), i = 0..359
  std::vector<double> TabulkaCos;  // cos(i degrees)

  // Init: an empty model for the unit Own (may be none).
  explicit TModelzareniX(TOzrJednotka* Own = nullptr);
  ~TModelzareniX() override;

  // Reads one model record of any stored version and derives what loading derives. The owner
  // stays unset. Throws on a damaged or cut record and on one without field-edge profiles.
  static std::unique_ptr<TModelzareniX> Load(TStreamReader& F);
  // Writes the current version. Throws, writing nothing, for a model whose record could not be
  // read back (no field-edge profiles, a TAR or scatter table of the wrong shape); a model
  // without derived tables is written with the derived-table flag 0.
  void Save(TStreamWriter& F) const override;
  // A copy for the unit Own without the measured data and the building records; nullptr after
  // one error line on failure.
  std::unique_ptr<TModelzareniX> Kopie(TOzrJednotka* Own) const;
  // Kopie with copies of the measured data and of every building record.
  std::unique_ptr<TModelzareniX> FullCopy(TOzrJednotka* Own) const;

  // Derived tables.
  // Effective attenuation and energy from the zero-field TAR; builds the correction table when
  // the model holds none or is older than version 3.2. Never throws (one error line).
  void SetMi();
  // Primary-kernel weights for X and X_FFF units (emptied for others); false on failure.
  bool VypocetTabulky_dPr();
  // Scatter-air ratio at radius R (mm) and depth h (mm).
  double SAR(double R, int32_t h) const;
  // Scatter ring table; left empty without an owner or after a failure.
  void VypocetTab_dSAR();
  // TAR at the reference depth by square field side (17 sides from 0 to 400 mm). Throws when a
  // field's fluence map or its scatter cannot be made.
  void VypocetTabulky_TAR_Href();
  // TAR at the reference depth on the axis of the square field of side a with the optional
  // wedge and leaf set, its primary averaged over the kernel as a point dose takes it: the
  // normalisation of a calculation beam. -1 after one error line.
  double VypocetTAR_Href(double a, const TKlFiltr* w, TMLeaf* MLC) const;
  // The measured head-scatter factors corrected to the model's own phantom scatter. Throws
  // without measured data.
  TFunkceR VypocetIdealizovanychHSF() const;

  // Dose at a point of a fluence map's plane, depth h in whole mm (0..550).
  // Zero-field TAR at h times the fluence around P averaged with the primary kernel (photon
  // beams inside the map) or the fluence at P (Co-60, Cs-137, points outside the map). Throws
  // on a depth outside the table, without an owner or without kernel weights.
  double VypocetPrimarnihoZareni(const TFluencniMapa& FM, TPointR P, int32_t h) const;
  // Primary dose with the spectral correction for depth and off-axis position; w is the beam's
  // wedge or none. Never below 1e-12, which is also the result of a failure.
  double PrRad(const TKlFiltr* w, int32_t h, TPointR P, const TFluencniMapa& FluencniMapa) const;
  // Scatter dose summed over 10 mm rings along rays DTh degrees apart; F carries a point of the
  // calculation plane into the map's plane. -1 on failure.
  double ScrRad(int32_t h, TPointR P, double F, const TFluencniMapa& FluencniMapa, int32_t DTh) const;
  // Contribution to P of the beamlet of size BS centred at Q, radius Rbeamlet and weight FV.
  // Owner tells (and is set once) that P's own beamlet has given its primary part. -1 on failure.
  double DoseFromBeamlet(TPointR P, TPointR Q, int32_t h, TPointR BS, double Rbeamlet, double FV,
                         bool& Owner) const;

  // Factors (equivalent field radius r in mm).
  double GetOutpuFactor(double r) const;  // -1 without output factors
  double GetHSc(double r) const;          // -1 without head-scatter factors
  // The largest head-scatter factor over the openings of the leaf set (-1 without openings); the
  // leaf set keeps ECtv at the last opening's equivalent square.
  double GetHSc(TMLeaf& MLeaf) const;
  // Wedge factor of the wedge with code WID; throws EVemraError when the model has no data for it.
  double GetWF(const QString& WID, double r) const;
  // Open-field modification factor at P (mm from the axis); throws EVemraError without factors.
  double GetOFLP(TPointR P) const;
  // The model holds data for the wedge code (exact, case-sensitive).
  bool KlKonf(const QString& IDKlin) const;

  // Properties. The four owner-derived ones throw EVemraError while the model has no owner.
  TOzrJednotka* Owner_p() const { return Owner; }
  void setOwner_p(TOzrJednotka* o) { Owner = o; }
  VTGeometrieExpDat GeomExpDat() const;
  int32_t Href() const;
  double NominalniEner() const;
  int32_t SSDr() const;
  const TFunkceR& PS_p() const { return PS; }
  void setPS_p(const TFunkceR& v) { PS = v; }
  const TFunkceR& HSF_p() const { return HSF; }
  void setHSF_p(const TFunkceR& v) { HSF = v; }
  const TFunkceR& OF_p() const { return OutputFac; }
  void setOF_p(const TFunkceR& v) { OutputFac = v; }
  TAbsDavka* AbsDose() const { return AbsDavka.get(); }
  void setAbsDose(std::unique_ptr<TAbsDavka> v) { AbsDavka = std::move(v); }
  const TKolekceZaznamu& ZaznamKonfSvazku_p() const { return ZaznamKonfSvazku; }
  const TDozimetrickaData* DozimData_P() const { return DozimData.get(); }
  double Estr_p() const { return Estr; }
  const std::vector<double>& TabulkaSin_p() const { return TabulkaSin; }
  const std::vector<double>& TabulkaCos_p() const { return TabulkaCos; }
  double TPR20_10_p() const { return TPR_20_10; }
  const D2DoubleArr& Tab_dSAR_p() const { return Tab_dSAR; }
  const TFunkceR& TabTAR_Href_p() const { return TabTAR_href; }
  double Mi_p() const { return Mi; }
  int32_t RmaxF_p() const { return RmaxF; }
  int32_t Hbu_p() const { return Hbu; }
  double Tcl_p() const { return Tcl; }

  // The treatment unit's hook.
  void AttachLoaded(TOzrJednotka& unit) override;
  void CompleteLoaded() override;
  std::unique_ptr<TUnitBeamModel> CopyForUnit(TOzrJednotka& own) const override;
  std::unique_ptr<TUnitBeamModel> FullCopyForUnit(TOzrJednotka& own) const override;

  // Building the model from measured data: the wedge fits, the output-factor check, the build.
  // Commissions the model of its owner from the data set DD (a TDozimetrickaData). A data set
  // of another class, a model without owner or a data set with a value no step can use stays
  // with the caller and the model is unchanged; otherwise the model takes DD, also when a later
  // step fails (the model is then marked as not to be written). False after the failing step's
  // line and one line of its own.
  bool VytvoreniModeluSvazku(std::unique_ptr<TVemraObject>& DD);
 private:
  // One iteration of the fluence data of the unit's wedge Kl from the wedged profiles of DD;
  // replaces the wedge's record. On failure every wedge record goes, after one error line.
  bool VypocetFlenPrfKl(TDozimetrickaData& DD, const TKlFiltr& Kl, int32_t Iter);
  // The fluence data and attenuation matrix of every wedge of the unit, iterated to convergence;
  // appends one build record per wedge. False after one error line.
  bool VypocetSpektralniDistWF(TDozimetrickaData& DD);
  // The largest deviation of the model's output factors from the measured ones, in units of 2 %.
  // Throws on the way (no measured data, a map that cannot be made, no reference dose).
  double MaxGamaOutputFactors() const;
  friend struct PhotonBuildAccess;  // the tests' window on the wedge and check steps
 public:

 private:
  // Tcl := the collimator transmission of the field-edge profiles; throws without them.
  double SetTcl();
  // Builds TabulkaProGETAR from the department's correction-table file; never throws.
  void NacteniTabulkyProGETAR();
  double TPR2010FromTAR() const;
  void FillAngleTables();
  std::unique_ptr<TModelzareniX> CopyOrThrow(TOzrJednotka* Own) const;
  const TOzrJednotka& OwnerOrThrow() const;
  void CheckStorable() const;

  // Build steps (the model build calls them in its order).
  // The TAR table, its zero-field column, TPR20/10, the attenuation coefficients and the primary
  // kernel from the open-field depth doses of DD, whose open curves it normalises in place.
  // Appends its build record; false after one error line, the table then zero.
  bool VypocetTabulkyTAR(TDozimetrickaData& DD);
  // One step of fitting a fluence profile to the measured profile DPrf of the field Pole at
  // depth h: the first approximation (Iter 1) or one correction of the current fluence. Druh is
  // the profile kind 0..4. Empty after one error line on failure.
  TFunkceR PFS(TPointR Pole, const TKlFiltr* Kl, TOsa Osa, double h, uint8_t Druh, const TFunkceR& DPrf,
               int32_t Iter, TMLeaf* MLf);

  // Fluence-profile fits of the open field, the block edge and the leaf ends.
  // One iteration of the open-field fit: OpModF and FieldEdges from the open profiles at Href.
  // False after one error line; a FieldEdges already replaced stays the model's.
  bool VypocetFluncnichPrf_OP(const TDozimetrickaData& DD, int32_t Iter);
  // The radial open-field fluence from the largest field's diagonal profile, averaged with the
  // other fields' X and Y profiles, 1 on the axis; empty after one error line.
  std::vector<double> VypoceFluenPrf_Diag(const TKolekceProfiluPoli& KolPrf, int32_t Iter);
  // The 81-point edge profiles of one field across its X and its Y edges, with their shift
  // entries (half side, 0); both profiles empty after one error line.
  void VypocetFluenPrfLamel(const TProfilPole& PrfX, const TProfilPole& PrfY, int32_t Iter, TFunkceR& FPrfX,
                            TFunkceR& FPrfY, THFunkceR& ShiftX, THFunkceR& ShiftY);
  // The open-field fit iterated to convergence, the open-field attenuation matrix from the
  // deepest diagonal profile and the edge profiles moved onto their 50 % points; appends its
  // build record. False after one error line, the attenuation matrices then removed.
  bool VypocetSpektralniDistOP(const TDozimetrickaData& DD);
  // The block-edge profile MFBloku fitted to the measured block profile; appends its build
  // record. False after one error line, MFBloku then none.
  bool VypocetFluenPrfBlok(const TDozimetrickaData& DD);
  // The leaf-end profiles KolekceFlPrfMLC fitted to the measured MLC profiles; appends its build
  // record when there is something to fit. False after one error line, KolekceFlPrfMLC then none.
  bool VypocetFluenPrf_MLC(const TDozimetrickaData& DD);

  // What one build's profile fits count: the largest point gamma and the running average since
  // the last reset (0: none counted yet), and whether the measured profiles are dose profiles.
  // They belong to the model being built, so builds of two models never meet; one model is not
  // built twice at once.
  struct TBuildState {
    double MaxGamaPFS = 0;
    double AvGPFS = 0;
    bool DavkovePrfPFS = true;
  };
  TBuildState BuildState;

  friend struct PhotonFittingAccess;  // the tests' window on the build steps

  mutable int32_t RmaxF = 0;  // largest radius of the TAR table, mm
  TFunkceR TabTAR_href;       // TAR at the reference depth by square field side
  TOzrJednotka* Owner = nullptr;  // not owned, not stored
  int32_t Hbu = 0;            // build-up depth, mm
  std::unique_ptr<TDozimetrickaData> DozimData;
  TKolekceZaznamu ZaznamKonfSvazku;
  double Estr = 0;       // effective photon energy, MeV
  double Mi = 0;         // effective linear attenuation coefficient, per mm
  double TPR_20_10 = 0;  // quality index
  double Tcl = 0;        // collimator transmission
};
