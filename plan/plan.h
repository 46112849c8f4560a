#pragma once
// The treatment plan of one CT study: kind, state and authorship, the prescription, dose points,
// bolus and table top, the beams, IMRT objectives, histograms, isodose settings, the 3D dose
// grid, the plan's own copies of the treatment machines and the calculation settings.
//
// An ordinary plan owns its beams. A sum plan has no beams of its own: its list refers to the
// member plans' beams without owning them. The dose-calculation methods of the class are
// implemented with the dose calculation.

#include "beam/beam.h"
#include "core/dose_grids.h"
#include "core/dose_points.h"
#include "core/isodose.h"
#include "core/persistent.h"
#include "core/types.h"
#include "ct/imrt_volumes.h"
#include "ct/simulation_curve.h"
#include "machines/bolus.h"
#include "machines/machine_collection.h"
#include "machines/table_top_bolus.h"
#include "machines/treatment_machine.h"
#include "plan/calc_beam.h"
#include "plan/histograms.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class TCTStudy;
class TCTRez;
class TProgressBar;  // the platform's progress bar, or none
namespace zarn::dosecalc {
class TPlan_;
class TBeamDose;
class IDoseCalcService_Client;
}  // namespace zarn::dosecalc

class TOzarovaciPlan : public TVemraObject, public TBeamOwner {
 public:
  // --- Fields, in the order of the data model ---
  TCTStudy* Owner = nullptr;  // not owned; none right after Load until the study assigns it
  QString Nazev;              // the plan's identifier within its study
  QString SOPI_UID;
  QString Vypracoval;
  QString Schvalil;           // approver, phantom, source-plan UID and kind joined by "$"
  double Datum = 0;           // OLE date
  TTypPlanu TypPlanu = _klasik;
  std::unique_ptr<TSouctovyPlan> Souctovy;  // only for a sum plan
  TStavObjektu Stav = working;
  double DavkaNaFrakci = 0;
  double CelkovaDavka = 0;
  int32_t PocetFrakci = 0;
  double ReferencUroven = 0;  // 1.0 = 100 %
  std::unique_ptr<TKolekceDavkovychBodu> DavkoveBody;
  std::unique_ptr<TBolus> Bolus;
  // The beams of an ordinary plan, owned.
  std::unique_ptr<TVemraList> KolekcePoli;
  // The beams of a sum plan: the member plans' beams, borrowed.
  std::vector<TBeam*> KolekcePoliSumy;
  std::unique_ptr<TKolekceIMRTObjemu> KolekceIMRTObjemu;
  std::unique_ptr<TKolekceHistogramu> KolekceHistogramu;
  std::unique_ptr<TParametryZobrazeniIsodos> ParamZobIsodos;
  std::unique_ptr<TVoxelField> VoxelField;
  std::unique_ptr<TKolekceOzarovacu> KolOzr;
  TKorekceNaNehomogenity TypKorNaNeh = TKorekceNaNehomogenity::none;
  bool StulRelat = false;  // stored as a 32-bit LongBool
  TReprezentaceDavky ReprezentaceDavky = _procenta;
  double XXXXX = 0;        // plan number within the study
  std::unique_ptr<TVemraList> SimulKrivky;  // TSimulKrivka, or none
  QString PopisNormalizace;
  std::unique_ptr<TTableTopBolus> TableTopBolus;
  bool VypExtDD = false;
  bool Sablona = false;
  bool RozVyp = false;
  TModelVypoctu ModelVypoctu = Pencil_Beam;
  TMCparam MCparam{false, TUncertainty(0)};
  TCalBeams VypSvz;
  double NormH = -1.0;
  bool GPU = false;

  // Init: a new plan for study NOwner (which must exist) with a copy of machine Ozarovac (none
  // allowed) and, for a sum plan, the sum-plan record NSouctovy, which the plan takes over.
  // A failure throws to the caller.
  TOzarovaciPlan(TCTStudy* NOwner, const TXOzarovac* Ozarovac, const QString& Name, const QString& SI_UID,
                 TTypPlanu NTP, std::unique_ptr<TSouctovyPlan> NSouctovy);
  ~TOzarovaciPlan() override;
  TOzarovaciPlan(const TOzarovaciPlan&) = delete;
  TOzarovaciPlan& operator=(const TOzarovaciPlan&) = delete;

  // Reads the record. Never throws: a failure writes one line and gives the plan as far as it
  // was read, the rest at the defaults of a loaded plan. A stored list that fails ends reading.
  static std::unique_ptr<TOzarovaciPlan> Load(TStreamReader& F);
  // Writes the record; the plan is not changed (an empty normalisation text is written as "X").
  void Save(TStreamWriter& F) const override;
  // A deep copy for study NOwner named "<name>_copy" with a number of its own; none for a sum
  // plan and after an error line on failure.
  std::unique_ptr<TOzarovaciPlan> Copy(TCTStudy* NOwner) const;

  // --- Beams ---
  int32_t PocetPoli() const;
  // Beam at list position i (either kind of plan); none outside the list.
  TBeam* Pole(int32_t i) const;
  // Copies of all beams for plan NOwner, in order; none after an error line.
  std::unique_ptr<TVemraList> KopieKolekcePoli(TOzarovaciPlan* NOwner) const;

  // --- Properties ---
  TCTStudy* Owner_p() const { return Owner; }
  // A change of study frees the dose grid and makes NormH unknown.
  void setOwner_p(TCTStudy* v);
  const QString& Nazev_p() const { return Nazev; }
  void setNazev_p(const QString& v) { Nazev = v; }
  const QString& SOPI_UID_p() const { return SOPI_UID; }
  void setSOPI_UID_p(const QString& v) { SOPI_UID = v; }
  const QString& Vypracoval_p() const { return Vypracoval; }
  double Datum_p() const { return Datum; }
  TTypPlanu TypPlanu_p() const { return TypPlanu; }
  void setTypPlanu_p(TTypPlanu v) { TypPlanu = v; }
  TStavObjektu Stav_p() const { return Stav; }
  TSouctovyPlan* Souctovy_p() const { return Souctovy.get(); }
  double ReferencUroven_p() const { return ReferencUroven; }
  void setReferencUroven_p(double v) { ReferencUroven = v; }
  TKolekceDavkovychBodu* DavkoveBody_p() const { return DavkoveBody.get(); }
  TBolus* Bolus_p() const { return Bolus.get(); }
  void setBolus_p(std::unique_ptr<TBolus> v) { Bolus = std::move(v); }
  TVemraList* KolekcePoli_p() const { return KolekcePoli.get(); }
  TKolekceIMRTObjemu* KolekceIMRTObjemu_p() const { return KolekceIMRTObjemu.get(); }
  TKolekceHistogramu* KolekceHistogramu_p() const { return KolekceHistogramu.get(); }
  TParametryZobrazeniIsodos* ParamZobIsodos_p() const { return ParamZobIsodos.get(); }
  TVoxelField* VoxelField_p() const { return VoxelField.get(); }
  TKolekceOzarovacu* KolOzr_p() const { return KolOzr.get(); }
  // What its beams ask of the plan: the machine collection, the study, the plan type, the plan.
  TKolekceOzarovacu* BeamMachines() const override { return KolOzr.get(); }
  TCTStudy* BeamStudy() const override { return Owner; }
  TTypPlanu BeamPlanType() const override { return TypPlanu; }
  TOzarovaciPlan* BeamPlan() override { return this; }
  TKorekceNaNehomogenity TypKorNaNeh_p() const { return TypKorNaNeh; }
  // Sets the correction and that of every existing calculation beam.
  void setTypKorNaNeh_p(TKorekceNaNehomogenity v);
  bool StulRelat_p() const { return StulRelat; }
  void setStulRelat_p(bool v) { StulRelat = v; }
  bool Sablona_p() const { return Sablona; }
  void setSablona_p(bool v) { Sablona = v; }
  TReprezentaceDavky ReprezentaceDavky_p() const { return ReprezentaceDavky; }
  void setReprezentaceDavky_p(TReprezentaceDavky v) { ReprezentaceDavky = v; }
  TVemraList* SimulKrivky_p() const { return SimulKrivky.get(); }
  const QString& PopisNormalizace_p() const { return PopisNormalizace; }
  void setPopisNormalizace_p(const QString& v) { PopisNormalizace = v; }
  TTableTopBolus* TableTopBolus_p() const { return TableTopBolus.get(); }
  void setTableTopBolus_p(std::unique_ptr<TTableTopBolus> v) { TableTopBolus = std::move(v); }
  bool VypExtDD_p() const { return VypExtDD; }
  // The plan number rounded to the nearest integer (halves to even).
  int32_t ICP_p() const;
  bool RozVyp_p() const { return RozVyp; }
  void setRozVyp_p(bool v) { RozVyp = v; }
  TModelVypoctu ModelVypoctu_p() const { return ModelVypoctu; }
  void setModelVypoctu_p(TModelVypoctu v) { ModelVypoctu = v; }
  double NormH_p() const { return NormH; }
  void setNormH_p(double v) { NormH = v; }
  const TCalBeams& VypSvz_p() const { return VypSvz; }
  const TMCparam& MCparam_p() const { return MCparam; }
  bool GPU_p() const { return GPU; }
  void setGPU_p(bool v) { GPU = v; }

  // --- Prescription ---
  // The total dose; for a sum plan the sum over its members (found through the study) of their
  // stored total over their reference level.
  double CelkovaDavka_p() const;
  // Each stores its value and keeps total = fractions x dose per fraction where the other
  // operand is positive.
  void setCelkovaDavka_p(double x);
  double DavkaNaFrakci_p() const { return DavkaNaFrakci; }
  void setDavkaNaFrakci_p(double x);
  int32_t PocetFrakci_p() const { return PocetFrakci; }
  void setPocetFrakci_p(int32_t Value);

  // The first free plan number of the study from 1 upwards, else the largest + 2; 1 without
  // study or plans.
  void AssignPlanNumber();
  // Drops the IMRT objectives whose structure the study does not hold, then orders the rest.
  void PackIMRTObjectives();

  // --- Dose calculation (implemented with the dose calculation) ---
  bool InicializaceVypSvz();
  void ResetVypSvz() { FreeCalBeams(VypSvz); }
  // Relative dose at P from beam B by direct calculation (VypSvz must be built); -1 on failure.
  double DavkaBodOdPole(TBeam* B, const T3DPointR& P);
  // Relative dose at P from all beams by direct calculation; -1 on failure.
  double DavkaBod_BezLI(const T3DPointR& P);
  // Absolute dose at P from the monitor units of the beams of non-zero weight; -1 on failure.
  double DoseInPointFromAllFields(const T3DPointR& P);
  // Relative dose at P interpolated in the grid, calculating the nodes around P first; -1 on failure.
  double DavkaBod(const T3DPointR& P);
  void ResetDoseField();
  // Adds (true) or takes out (false) the external dose; false after one error line.
  bool _SwitchExternalDD(bool on, TProgressBar* ProgressBar);
  bool _3DVypocet(TProgressBar* ProgressBar);
  bool VypocetStruktura(const QString& IDStr, TProgressBar* ProgressBar);
  std::unique_ptr<T2D_DoseField> _2D_DoseField(const TCTRez& Rez);

  // --- Properties, states, locking and the dose-grid bookkeeping ---
  // The approval field: approver, phantom, source-plan UID and source-plan kind joined by "$".
  QString Schvalil_p() const;
  // Also the members of a sum plan (their own other parts kept), or the bare approver as the
  // whole field of the sum plan that holds this plan.
  void setSchvalil_p(const QString& v);
  QString JmenoFantomu_p() const;
  void setJmenoFantomu_p(const QString& v);
  QString UIDOrigPlanu_p() const;
  void setUIDOrigPlanu_p(const QString& v);
  // Any text that names no kind beeps and reads _klasik.
  TTypPlanu TypOrigPlanu_p() const;
  void setTypOrigPlanu_p(TTypPlanu v);
  // Locks the beams for every state but working; a member plan recomputes its sum plan's state.
  void setStav_p(TStavObjektu v);
  void setDatum_p(double v);
  void setVypracoval_p(const QString& v);
  // True only with a dose grid carrying an external dose.
  void setVypExtDD_p(bool v);
  void setMCparam_p(const TMCparam& v) { MCparam = v; }
  void ZmenaTypuPlanu(TTypPlanu TypPl);
  // Keeps the table top only where it lies at the study's couch height; false when removed.
  bool KontrolaTableTopBolus();
  // Gantry difference of the beams at positions k and l, whole degrees 0..180; -1 on failure.
  double GetRozdilUhluG(int32_t k, int32_t l) const;
  void AlignPortalBeamMU(TBeam* Beam);
  void SetSumPlanCoefOfBeam(const TBeam* Beam, double Koef);
  void VymazStulZOzarPlanu();
  void VymazBolusZOzarPlanu();
  void PrepocitatHistogramy(bool VzdyPrepocitatHistogramy);
  // A new dose grid over the study's box (MinRect) or the body model's box, over Rect, or with
  // the given first voxel and dimensions; voxels in the body C_Wait, others C_OutOfBody. On
  // failure one line, false, and no grid.
  bool InicializaceVoxelField(double VS, bool MinRect);
  bool InicializaceVoxelField(double VS, const T3DRect& Rect);
  bool InicializaceVoxelField(double VS, const T3DPointR& Origin, const T3Dim& Dim);
  void UvolniVoxelField() { VoxelField.reset(); }
  void ZeroDoseField();
  void ZeroHistograms();

  // --- Plan services: bolus and table top in the body model, couch positions, verification
  // plans, series UIDs and the ICRU identifier ---
  // Writes the bolus into the study's body model (20000 + relative electron density x 1000, or 0
  // for a density that rounds to none) or takes it out; nothing without a bolus or its voxels.
  void ZapniBolus(bool zapnout);
  // The couch position record of Beam for export, owned by the caller; none after one error line.
  std::unique_ptr<TPoziceStolu> NaplnStul_Universal(const TBeam* Beam, bool RBPosun) const;
  // Writes the table top's listed voxels into the body model with their densities, or zeros them.
  void ZapniStul(bool zapnout);
  // The points of the first bolus contour lying exactly in slice CTR; empty when none does.
  ArrayOfRPoints KonturaBolusu(const TCTRez& CTR) const;
  // Places the couch's table top of the plan's first machine under the patient at the study's
  // couch height, one contour per transverse slice. True also when there is no couch; false,
  // with no table top left, on failure.
  bool PridejStulDoOzrPlanu();
  // Moves the table top by Diff.Y along the couch and Diff.X sideways; a move that would leave
  // the slices uncovered (along) or the study's sides more than 200 mm (across) beeps and is
  // skipped. A move clears the voxel list.
  void PosunStulPodPacientem(const TPointR& Diff);
  // Lists the body-model voxels inside Stul's box with the table-top density of those inside
  // its section's outline (0 for the others); empty for fewer than two contours or no model.
  void Vytvor3DBodyStolu(TTableTopBolus* Stul);
  // The plan's UID with ".10", ".11" or ".12" for object kinds 6, 7 and 8; empty for any other.
  QString Vytvor_SeriesUID(int32_t TypObj) const;
  // "I_<study number>_<plan number>".
  QString IDN_ICRU_Point() const;
  // Makes the plan a verification plan on the isocentre the user chooses: every beam on it, the
  // ICRU point there, the dose per fraction from it, no table top and no bolus. Gives the
  // isocentre and in ind the index of its slice; the unset point after one error line (the
  // steps done by then stay done).
  T3DPointR InicializaceVerifplanu(int32_t& ind);
  // Whether two beams have isocentres more than 0.1 mm apart.
  bool RuznaIsocentra() const;
  // Whether some beam's unit gives electrons.
  bool MaElektronovePole() const;
  // The inhomogeneity correction the beams' models support: 0 electrons only, 3 photons with
  // correction tables, 2 gamma with them, 1 none (also without beams); -1 after one error line
  // when a beam's unit has no beam model.
  int32_t PodporaKorNaNeh() const;
  // --- end of plan services ---
  // --- Beam's-eye views ---
  // Gives every beam without a view a new one (its central-axis points from its isocentre
  // first) and updates every view; each beam's isocentre is left as it was.
  void InicializaceBEVs();
  // Sets the background of every existing view and updates it.
  void UpdateBEVs(TBeVRezPodklad podklad);

  // --- Beams collection, change of machine and the lock adjustment ---
  // The first beam numbered IP, which also becomes the list's current item; none when no beam
  // has that number.
  TBeam* GetField(int32_t IP);
  // An ordinary plan takes B over unless a beam of that number is there already; on false B
  // stays with the caller.
  bool AddField(std::unique_ptr<TBeam>& B);
  // A sum plan refers to B, a beam of a member plan: a number the sum plan has already becomes
  // the smallest free one, and the member's calculation beams are freed. False for an ordinary
  // plan, which owns its beams.
  bool AddField(TBeam* B);
  // Puts B in the slot at Ind, freeing the beam that was there, and resets the dose. False (B
  // stays with the caller) outside the list or on a sum plan.
  bool SetField(int32_t Ind, std::unique_ptr<TBeam>& B);
  THistogram* GetHistogram(const QString& IDStr) const;
  // Adds a copy of the machine unless one of that name is there; none adds nothing.
  void AddOzar(const TXOzarovac* Ozr);
  // Moves a plan that holds exactly one machine to a copy of Ozr, carrying every beam over.
  // A failure part-way keeps the old machine in the collection beside the new one, so the beams
  // not yet carried over still refer to a live machine.
  void ZmenOzarovac(const TXOzarovac* Ozr);
  // Closes the leaf pairs under the jaws and sets the jaws along the leaves of every MLC beam
  // and segment, before the plan is locked (true) or after it is unlocked (false).
  void UpravaPlanuPredZamcenim_Odemcenim(bool zamknout);

  // --- The plan's calculation beams (built with the dose calculation) ---
  // A new list for beam B, or for all beams with none: empty after one error line; VypSvz is
  // left alone and the caller owns the result.
  TCalBeams CreateCBs(TBeam* B);
  // Beam's calculation beam in VypSvz (for an arc its k-th sub-beam); none when absent.
  TCalBeam* GetCalBeam(const TBeam* Beam, int32_t k) const;
  // Ectv of the beam's first calculation beam over sqrt(pi); -1 for an arc with a segment
  // sequence, or when VypSvz holds no calculation beam of B in that first position.
  double EquivalentRadius(const TBeam* B) const;
  // Applies the sum-plan coefficients to the calculation beams of a sum plan; false on failure.
  bool VypocetKoefSumPlanu();
  // --- Plan dose: local calculation, point doses, normalisation and calculation checks ---
  // Calculates every grid node in C_Calculate with the local engine and sets NormH.
  bool Vypocet(TProgressBar* PrgBar);
  // Verification and portal plans: the dose per fraction from the ICRU point; throws on failure.
  void PrepareVerificationDose();
  // Relative dose at P interpolated in the calculated grid; calculates nothing; -1 on failure.
  double Davka_v_Bodu_LI(const T3DPointR& P);
  // Largest dose difference per millimetre between node l and its neighbours over NormH.
  float Gradient(int32_t l);
  bool MU_spocteno() const;
  bool Calculation_MU();
  bool IMRT_ArcPlanVporadku();
  bool TestujNormBod();
  bool ZyraWedges_vPoradku();
  bool MusimSpocist(const TCTRez& CTR) const;
  // The grid as the plan's record stores it: the dose without the added external dose.
  std::unique_ptr<TVoxelField> VoxelFieldWithoutExternalDose() const;
  // The dose service (the Monte-Carlo and the pencil-beam server) and the monitor units.
  bool VypoctiRVQplan(TProgressBar* PrgBar, bool DD_ex);
  bool VypocetPBServ(TProgressBar* PrgBar, bool DD_ex);
  bool VypocetOzrCasu();
  bool IMRT_MU();
  double MU_DoseInPointSegField(TBeam* Beam, const T3DPointR& P);
  double DoseInPointFromConformField_MU(TBeam* Beam, const T3DPointR& P);
  bool VypocetVahPoli();

  // --- Dose planes and dose-volume histograms (built with the dose calculation) ---
  // Planes are in units of NormH and owned by the caller; none after one error line. The slice
  // planes only read calculated nodes; the beam's-eye-view planes calculate the nodes they need.
  std::unique_ptr<T2D_DoseField> _2D_DoseField(const TCTRez& CTR, double GridSize);
  std::unique_ptr<T2D_DoseField> _2D_DoseField(TBeam* Beam, int32_t SegInd, const T3DPointR& O);
  std::unique_ptr<T2D_DoseField> _2D_DoseField(TBeam* Beam, int32_t SegInd, double dist);
  // Calculates the two node planes around the slice (creating the grid when missing).
  bool _2DVypocet(const TCTRez& CTR, TProgressBar* PrgBar);
  // Statistics of the given nodes on the histogram's dose scale; the out-values are set only on
  // success (Hst: 101 integral or differential counts).
  bool VypocetVoxely(const std::vector<int32_t>& Voxels, std::vector<double>& Hst, double& Dmx, double& Dmn,
                     double& Dag, bool Integr, TProgressBar* PrgBar);
  // Weighted share in percent of the IMRT objectives' nodes violating their dose-volume
  // constraints; -1 when it cannot be scored.
  double GetTotalCV(bool TotVol, bool TVs);

  // The check of a sent RT Plan against this plan: KontrolaOdeslanehoRTP, dicom/sent_plan_check.h.

  // --- Monitor units per interval, imported MU, renormalisation ---
  // MU of each interval of a dynamic sequence; empty when not applicable or after one error line.
  std::vector<double> DynamiC_MU(TBeam* Beam);
  // Segment and beam weights of an imported plan from its MU, its maps and calculation beams.
  bool ExternalPlan_FluenceMapCalc();
  // NormH anew, histograms recalculated, MU discarded, the holding sum plan's dose zeroed.
  void Renormalizace(bool VzdyPrepocitatHistogramy);
  // MU of a segmented plan recalculated after renormalisation, with the minimum-MU warnings.
  bool PoIMRTrenormalizaci();
  void RenormProVerifIsosdos(double NH);

  // The dose service: the grid the pencil-beam server is asked to fill.
  bool InicializaceDavkovehoPole(double VS, const T3DRect& B);
  // The plan translated into the service's request, one translation per server type; a failed
  // translation gives an empty plan_id. The plan's voxel dose filled from the servers' beam doses.
  zarn::dosecalc::TPlan_ ConvertToPBSPplanVmr(zarn::dosecalc::IDoseCalcService_Client& client);
  zarn::dosecalc::TPlan_ ConvertToRVQplan(zarn::dosecalc::IDoseCalcService_Client& client);
  bool NaplnDDzRVQ(const std::vector<zarn::dosecalc::TBeamDose>& BD, bool DD_ex);
  // --- Isodose lines, colour wash and the plan drawn into a slice view ---
  // Each routine first sets MaxD.D to -1 and MaxD.P to the no-point value; once a plane exists
  // D is its maximum (0 when no value is positive) and P the first grid point holding it.
  // Isodose lines: one entry per isodose level, empty for a hidden level or one without curves.
  // Empty when the plane has no positive dose, and after one error line on failure.
  D3ArrayOfRPoints IsodosniKrivky(const TCTRez& CTR, TMaxDose& MaxD);
  // The lines of a given plane (the caller's), every coordinate and MaxD.P multiplied by FZ.
  D3ArrayOfRPoints IsodosniKrivky(const T2D_DoseField* DD, double FZ, TMaxDose& MaxD);
  // Pictures (RGB888, one pixel per millimetre, owned by the caller): a null image when the plane
  // has no positive dose, and after one error line on failure (also for a slice without the
  // chosen image or a study without body model).
  // The colour wash of a slice over its image, or over black with Verifikace.
  QImage IsodosniPlochy(const TCTRez& CTR, TypMatice TM, TMaxDose& MaxD, bool Verifikace, bool ColorWash);
  // The same with the given levels: only a dose above their lowest level is coloured.
  QImage IsodosniPlochy(const TCTRez& CTR, TypMatice TM, const TParametryZobrazeniIsodos& ParIsd, TMaxDose& MaxD,
                        bool ColorWash);
  // The colour wash of a beam plane over the beam's radiograph; SR gets the plane's extent times FZ.
  QImage IsodosniPlochy(const T2D_DoseField* DD, const TBeam* Beam, double FZ, TMaxDose& MaxD, TRect& SR,
                        bool ColorWash);
  // The isodose bands filled as polygons, later levels over earlier ones, over the slice image
  // wherever no band lies. Verifikace changes nothing.
  QImage IsodosniPlochy_B(const TCTRez& CTR, TypMatice TM, TMaxDose& MaxD, bool Verifikace);
  // Zarizeni 1 is the display, any other value the printer. No drawing routine throws.
  void Vykresleni(TXCanvas& CanvasX, const TCTRez& CTR, int32_t Zarizeni, const TBeam* SelPole, bool ShowIsc,
                  bool HideFields, bool ShowCPV, bool ShowDP, double Zoom);
  void VykresleniBoduVstupu(TXCanvas& CanvasX, const TCTRez& CTR, int32_t Zarizeni, const TBeam* SelPole);
  // The distinct isocentres (within 0.1 mm in each coordinate), in the order of the first beam
  // that has each; empty without beams.
  TBodyProstoru GetKolekciIsocenter() const;
  void VykresleniIsoc(TXCanvas& CanvasX, const TCTRez& CTR, int32_t Zarizeni, double Zoom, bool DashCara,
                      int32_t wdth);
  void VykresleniDavkovychBodu(TXCanvas& CanvasX, const TCTRez& CTR, int32_t Zarizeni, double Zoom);
  void VykresleniBolusu(TXCanvas& CanvasX, const TCTRez& CTR, int32_t Zarizeni);
  // Nothing without a slice.
  void VykresleniTableTop(TXCanvas& CanvasX, const TCTRez* CTR, int32_t Zarizeni);
  // Exchanges the beams at list positions i and j: the same beam objects change places. False
  // (nothing changed) for a position outside the list.
  bool ProhodPoradiPoli(int32_t i, int32_t j);
 private:
  TOzarovaciPlan() = default;  // the state a record is read into, and the start of a copy
  void LoadBody(TStreamReader& F);
};
