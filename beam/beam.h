#pragma once
// One treatment field of a plan: the machine and treatment unit it is delivered with, its
// technique, jaws and collimator angle, gantry and table angles, the central-axis points derived
// from them, and what it owns: wedge, electron applicator, MU record, leaf set, block set,
// segment sequence, projection images, fluence map and beam's-eye-view picture.
//
// A beam normally belongs to a plan, whose machine collection resolves its machine and unit; the
// beam sees its plan through TBeamOwner. A beam without a plan is a free-standing copy: it keeps
// machine name and radiation code as text and has a unit only when one is handed to it through
// OzrJed_p.
//
// Lengths in mm, angles in radians.

#include "beam/beam_owner.h"
#include "core/accessories.h"
#include "core/persistent.h"
#include "core/types.h"
#include "ct/beam_images.h"
#include "ct/bev_picture.h"
#include "geometry/envelopes.h"
#include "machines/blocks.h"
#include "machines/fluence_map.h"
#include "machines/leaf_positions.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_unit.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TOzarovaciPlan;
class TModelTela;
class TCTStudy;
class TXOzarovac;

enum TTvar : uint8_t { _symetricke, _asymetricke };

// Name of the treatment machine and radiation code of its unit.
struct TOzar {
  QString NazevOzarovace;
  QString KodZareni;
};

struct TUhly {
  double PocG = 0, KoncG = 0;      // start and end gantry angle
  double PocStul = 0, KoncStul = 0;  // start and end table angle
  int32_t SmerKyvu = 1;            // arc direction, 1 clockwise
};

// One segment of a motorised wedge emulated by the MLC (see TBeam::ZyraWedgeSequence).
struct TZyraWedgeSegment {
  float MU = 0;
  float X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;  // jaws, opening coordinates
  PTMLK TMLK;                            // leaf positions, or empty
  bool MotWedge = false;                 // delivered with the motorised wedge in the beam
};
using TZyraWedgeSequence = std::vector<TZyraWedgeSegment>;

// The start or the end angle of an arc (a static beam always uses the start).
enum TUhelKyvu : uint8_t { pocatecni, koncovy };
class TCTRez;
class TXCanvas;
class TDataPacienta;

// The beam in slice views: the edge numbers (1..4) of the two field crossings, the shielded
// flags of the pieces between successive crossings, one trapezoid of a shielded piece (entry
// edge [0], [1], exit edge [2], [3]; the bar's upper corners), and the platform's cursor numbers.
using TCisloHrany = std::array<uint8_t, 2>;
using TUvnitrX = std::vector<bool>;
using TInsideX = std::vector<TUvnitrX>;
struct TLichobeznikBloku {
  TCtvericeBoduReal LichIB{};
  TDvojiceBoduReal SrafIB{};
};
using TObrIBX = std::vector<TLichobeznikBloku>;
using TObrazekBlokuPoleX = std::vector<TObrIBX>;
using TCursor = int32_t;
inline constexpr TCursor crDefault = 0, crSizeAll = -22, crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8,
                         crSizeWE = -9, crLeaf = 110;

class TBeam : public TVemraObject {
 public:
  // --- Fields, in the order of the data model ---
  TBeamOwner* Owner = nullptr;      // the plan, as the beam sees it; not owned; none when free-standing
  TIdentifikaceRezu Rez;            // the slice the central point lies in
  TOzar Ozar;
  int32_t Cislo = 1;
  QString Nazev;
  TTvar Tvar = _symetricke;
  TTechnikaOzareni TechnikaOzareni = SAD;
  TKolimace Kolimace{{50, 50, 50, 50}, 0};
  double OK = 0;  // source to skin along the central axis
  double OS = 0;  // source to exit
  T3DPointR BodVstupuCP[2];   // entry points: start (or only) and end gantry angle
  T3DPointR BodVystupuCP[2];  // exit points
  T3DPointR BodVstupuCPU[2];  // entry points as shown to and edited by the user
  T3DPointR BodCP;            // isocentre of the field
  T3DPointR BodCPS;           // central point the central-axis geometry is computed from
  T3DPointR Focus[2];         // source at the start and end gantry angle
  TUhly Uhel;
  std::unique_ptr<TKlFiltr> Klin;
  std::unique_ptr<TElAplikator> Aplikator;
  double VahovyFaktor = 1.0;
  double KoefSumPlanu = -1.0;  // not computed
  double XZaloha = 1.0;        // reserve, only copied and stored
  double FKolimZav = 1.0;      // collimator and tray factor
  int32_t PocetFrakci = -1;    // not set
  std::unique_ptr<TMLeaf> MLeaf;
  std::unique_ptr<TBlocks> Blocks;
  std::unique_ptr<TIMRTSequence> IMRTSequence;
  std::unique_ptr<TDRR> DRR;
  std::unique_ptr<TDRR> DRN;
  std::unique_ptr<TSimImg> SimImg;
  std::unique_ptr<TMU_Cas> MU_Time;
  std::unique_ptr<TFluencniMapa> FluencniMapa;
  TOzrJednotka* OzrJed = nullptr;  // belongs to the machine in the plan's collection
  bool Visible = true;
  bool Zamceno = false;
  std::unique_ptr<TBevRez> BevRez;  // never stored
  double FluenceStep = 0;           // of the last sequencing run; never stored

  // Create: a beam with the defaults; with an owner the machine name is that of the first
  // machine of the owner's collection (an owner with an empty collection throws EVemraError).
  explicit TBeam(TBeamOwner* NOwner = nullptr);
  ~TBeam() override;
  TBeam(const TBeam&) = delete;
  TBeam& operator=(const TBeam&) = delete;

  // Reads the record: no owner, no unit, visible and unlocked. A record that ends early, or a
  // sub-record announced by its flag that cannot be read, throws EStreamError (EVemraError) to
  // the caller; nothing half-built is returned.
  static std::unique_ptr<TBeam> Load(TStreamReader& F);
  // Writes the record. A DRR of a single segment (SegNo above 0) is not stored: its flag is
  // written 0 and the beam keeps the image.
  void Save(TStreamWriter& F) const override;
  // A deep copy for plan NOwner, or a free-standing one for none. None, with nothing created,
  // when NOwner's collection lacks the beam's machine or that machine lacks the beam's unit;
  // none after an error line when an owned part cannot be copied. Copying a leaf set resets the
  // source's openings (TMLeaf::Kopie).
  std::unique_ptr<TBeam> Copy(TBeamOwner* NOwner);

  // --- Machine and unit ---
  const QString& OzarJmeno_p() const { return Ozar.NazevOzarovace; }
  // With an owner the name of the owner's machine of that name, or empty when there is none;
  // without owner N itself. The unit is not changed.
  void SetOzarJmeno(const QString& N);
  const QString& OzarKod_p() const { return Ozar.KodZareni; }
  // Without owner the code is stored. With an owner: when the owner's machine of the beam's
  // machine name has a unit of that code, the code is stored, the unit becomes it and a leaf set
  // is linked to that machine's MLC; otherwise nothing changes.
  void setOzarKod_p(const QString& code);
  TOzrJednotka* OzrJed_p() const { return OzrJed; }
  // Nothing on an owned beam. Without owner the unit is stored when its machine's name and its
  // code match the beam's (letter case ignored); otherwise the beam has no unit.
  void setOzrJed_p(TOzrJednotka* unit);
  TOzarovaciPlan* Owner_p() const { return Owner ? Owner->BeamPlan() : nullptr; }
  // SetOwner: refused, with one error line and the owner left none, when the plan's collection
  // has no machine of the beam's machine name. The unit is not re-resolved here.
  void setOwner_p(TBeamOwner* plan);

  // --- Identity and collimation ---
  const TIdentifikaceRezu& Rez_p() const { return Rez; }
  void setRez_p(const TIdentifikaceRezu& v) { Rez = v; }
  int32_t Cislo_p() const { return Cislo; }
  void setCislo_p(int32_t v) { Cislo = v; }
  const QString& Nazev_p() const { return Nazev; }
  void setNazev_p(const QString& v) { Nazev = v; }
  TTvar Tvar_p() const { return Tvar; }
  void setTvar_p(TTvar v) { Tvar = v; }
  TTechnikaOzareni TechnikaOzareni_p() const { return TechnikaOzareni; }
  void setTechnikaOzareni_p(TTechnikaOzareni v) { TechnikaOzareni = v; }
  const TKolimace& Kolimace_p() const { return Kolimace; }
  // Copies the jaws and the angle, then gives every segment the same collimator angle.
  void setKolimace_p(const TKolimace& k);
  const TRozmeryPole& RozmeryPole_p() const { return Kolimace.Rozmer; }
  void setRozmeryPole_p(const TRozmeryPole& v) { Kolimace.Rozmer = v; }
  double RP_X1() const { return Kolimace.Rozmer.X1; }
  void setRP_X1(double v) { Kolimace.Rozmer.X1 = v; }
  double RP_X2() const { return Kolimace.Rozmer.X2; }
  void setRP_X2(double v) { Kolimace.Rozmer.X2 = v; }
  double RP_Y1() const { return Kolimace.Rozmer.Y1; }
  void setRP_Y1(double v) { Kolimace.Rozmer.Y1 = v; }
  double RP_Y2() const { return Kolimace.Rozmer.Y2; }
  void setRP_Y2(double v) { Kolimace.Rozmer.Y2 = v; }
  double UhelKol_p() const { return Kolimace.Uhel; }
  // SetUhly with the new collimator angle: the gantry and table angles pass once more through
  // ApplyAngles; the segments' collimator angles stay.
  void setUhelKol_p(double angle);

  // --- Angles ---
  const TUhly& Uhel_p() const { return Uhel; }
  // Stores all five members as given, then gives every segment the start gantry angle.
  void setUhel_p(const TUhly& U);
  double PocG_p() const { return Uhel.PocG; }
  void setPocG_p(double v) { ApplyAngles(v, Uhel.KoncG, Uhel.PocStul, Uhel.KoncStul, int8_t(Uhel.SmerKyvu)); }
  double KoncG_p() const { return Uhel.KoncG; }
  void setKoncG_p(double v) { ApplyAngles(Uhel.PocG, v, Uhel.PocStul, Uhel.KoncStul, int8_t(Uhel.SmerKyvu)); }
  double PocStul_p() const { return Uhel.PocStul; }
  void setPocStul_p(double v) { ApplyAngles(Uhel.PocG, Uhel.KoncG, v, Uhel.KoncStul, int8_t(Uhel.SmerKyvu)); }
  double KoncStul_p() const { return Uhel.KoncStul; }
  void setKoncStul_p(double v) { ApplyAngles(Uhel.PocG, Uhel.KoncG, Uhel.PocStul, v, int8_t(Uhel.SmerKyvu)); }
  int32_t SmerKyvu_p() const { return Uhel.SmerKyvu; }
  void setSmerKyvu_p(int32_t v) { ApplyAngles(Uhel.PocG, Uhel.KoncG, Uhel.PocStul, Uhel.KoncStul, int8_t(v)); }
  // The common angle setter: stores the four angles and the direction (a signed 8-bit value);
  // off an arc the end gantry angle follows the start angle and every segment gets it.
  void ApplyAngles(double PocG, double KoncG, double PocStul, double KoncStul, int8_t SmerKyvu);
  // Collimator angle, then ApplyAngles with the current end table angle and direction.
  void SetUhly(double PUhelRamene, double KUhelRamene, double UhelStolu, double UhelKolimatoru);
  // Every segment's gantry angle (collimator angle); nothing without segments.
  void SetSegmentGantry(double a);
  void SetSegmentCollimatorAngle(double a);

  // --- Points (index 1 start, 2 end; other indices throw EVemraError) ---
  double OK_p() const { return OK; }
  void setOK_p(double v) { OK = v; }
  double OS_p() const { return OS; }
  void setOS_p(double v) { OS = v; }
  const T3DPointR& BodCP_p() const { return BodCP; }
  void setBodCP_p(const T3DPointR& v) { BodCP = v; }
  const T3DPointR& BodCPS_p() const { return BodCPS; }
  void setBodCPS_p(const T3DPointR& v) { BodCPS = v; }
  T3DPointR GetBodVstupuCP(int i) const { return BodVstupuCP[Slot(i)]; }
  T3DPointR GetBodVystupuCP(int i) const { return BodVystupuCP[Slot(i)]; }
  T3DPointR GetBodVstupuCPU(int i) const { return BodVstupuCPU[Slot(i)]; }
  void SetBodVstupuCPU(int i, const T3DPointR& P) { BodVstupuCPU[Slot(i)] = P; }
  T3DPointR GetFocus(int i) const { return Focus[Slot(i)]; }
  void SetFocus(int i, const T3DPointR& P) { Focus[Slot(i)] = P; }

  // --- Accessories; Klin_p, Aplikator_p and Blocks_p free what they replace ---
  TKlFiltr* Klin_p() const { return Klin.get(); }
  void setKlin_p(std::unique_ptr<TKlFiltr> v) { Klin = std::move(v); }
  TElAplikator* Aplikator_p() const { return Aplikator.get(); }
  void setAplikator_p(std::unique_ptr<TElAplikator> v) { Aplikator = std::move(v); }
  TBlocks* Blocks_p() const { return Blocks.get(); }
  // Frees the previous set and the fluence map, then stores the new set. A set on a unit whose
  // radiation is not electrons takes the unit's tray factor into FKolimZav; none sets it to 1.
  void setBlocks_p(std::unique_ptr<TBlocks> v);

  // --- Plain properties. The writers of owned parts hand the previous object back ---
  double VahovyFaktor_p() const { return VahovyFaktor; }
  void setVahovyFaktor_p(double v) { VahovyFaktor = v; }
  double KoefSumPlanu_p() const { return KoefSumPlanu; }
  void setKoefSumPlanu_p(double v) { KoefSumPlanu = v; }
  double FKolimZav_p() const { return FKolimZav; }
  void setFKolimZav_p(double v) { FKolimZav = v; }
  int32_t PocetFrakci_p() const { return PocetFrakci; }
  void setPocetFrakci_p(int32_t v) { PocetFrakci = v; }
  bool Visible_p() const { return Visible; }
  void setVisible_p(bool v) { Visible = v; }
  bool Zamceno_p() const { return Zamceno; }
  void setZamceno_p(bool v) { Zamceno = v; }
  TMLeaf* MLeaf_p() const { return MLeaf.get(); }
  std::unique_ptr<TMLeaf> setMLeaf_p(std::unique_ptr<TMLeaf> v) { return Swap(MLeaf, std::move(v)); }
  TIMRTSequence* IMRTSequence_p() const { return IMRTSequence.get(); }
  std::unique_ptr<TIMRTSequence> setIMRTSequence_p(std::unique_ptr<TIMRTSequence> v) { return Swap(IMRTSequence, std::move(v)); }
  TDRR* DRR_p() const { return DRR.get(); }
  std::unique_ptr<TDRR> setDRR_p(std::unique_ptr<TDRR> v) { return Swap(DRR, std::move(v)); }
  TDRR* DRN_p() const { return DRN.get(); }
  std::unique_ptr<TDRR> setDRN_p(std::unique_ptr<TDRR> v) { return Swap(DRN, std::move(v)); }
  TSimImg* SimImg_p() const { return SimImg.get(); }
  std::unique_ptr<TSimImg> setSimImg_p(std::unique_ptr<TSimImg> v) { return Swap(SimImg, std::move(v)); }
  TMU_Cas* MU_Time_p() const { return MU_Time.get(); }
  std::unique_ptr<TMU_Cas> setMU_Time_p(std::unique_ptr<TMU_Cas> v) { return Swap(MU_Time, std::move(v)); }
  TFluencniMapa* FluencniMapa_p() const { return FluencniMapa.get(); }
  std::unique_ptr<TFluencniMapa> setFluencniMapa_p(std::unique_ptr<TFluencniMapa> v) { return Swap(FluencniMapa, std::move(v)); }
  TBevRez* BevRez_p() const { return BevRez.get(); }
  std::unique_ptr<TBevRez> setBevRez_p(std::unique_ptr<TBevRez> v) { return Swap(BevRez, std::move(v)); }
  double FluenceStep_p() const { return FluenceStep; }
  void setFluenceStep_p(double v) { FluenceStep = v; }

  // --- Release of one owned part ---
  void UvolniFlMapu();
  void UvolniDRR();  // DRR, DRN and the simulator image
  void UvolniBloky();  // FKolimZav stays
  void UvolniMLC();
  void UvolniMU() { MU_Time.reset(); }
  void UvolniKlin() { Klin.reset(); }

  // --- Beam geometry and the MLC core: angles, focus, central axis, field limits, outlines,
  // jaws and leaves from each other, leaf positions for export ---
  // Unit vector from a point of the central axis towards the source for gantry G and table S.
  static T3DPointR SmerKeZdroji(double G, double S);
  void SetVstupuCPU(int32_t i, const T3DPointR& P);  // an index above 2 is taken as 2
  void SetTypPole(TTvar TvarPole, TTechnikaOzareni Technika);
  double GetStulDegNorm() const;  // +infinity without a unit
  void KontrolaUhluKolimatoru();
  void KontrolaKlinu();
  void ZarovnaniUhluGantryAStolu();
  T3DPointR AxisPointFromCPS(double G, double S, double d) const;
  T3DPointR VypocetOhniska(double UhelG, double UhelS) const;
  T3DPointR BodIsocentraProSimulator() const;
  T3DPointR VypocetIsocentraZBoduCPS(double UhelG, double UhelS) const;
  // Recomputes the whole central-axis geometry from CPoint; a failure writes one line and
  // leaves the geometry computed up to it (Varianta 1 also resets the user entry points).
  void NaplneniBoduCPPoleObecne(const T3DPointR& CPoint, int32_t Varianta);
  void NastavBodVstupu_Vystupu();
  void NaplneniBoduCPPoleProSegment(const T3DPointR& CPoint, int32_t Segment, T3DPointR& FocusOut,
                                    T3DPointR& BodVstupu, T3DPointR& BodVystupu);
  T3DPointR BodVstupuZLibBoduVTele(const T3DPointR& Bod_v_Tele) const;
  bool PoleJeSymetricke() const;
  double EkvCtverec() const;
  T3DPointR GetVstupCPP() const { return BodVstupuCP[0]; }
  T3DPointR GetVstupCPK() const { return BodVstupuCP[1]; }
  T3DPointR GetVystupCP() const { return BodVystupuCP[0]; }
  double UhlovySegment() const;
  double UhlovySegment(int32_t i) const;
  int32_t PocetParSvaz() const;  // -1 after an error line

  QString GetKodAOrientaciKlinu() const;
  QString GetKodKlinu() const;
  QString GetKodAplikatoru() const;
  TPointR MaxPole() const;
  TPointR MinPole() const;
  // True when nothing had to be corrected; edge names the jaws just moved (1 or 2 per axis).
  bool KontrolaVelikostiPole(const TPointR& edge, int32_t Segment);

  TRozmeryPole RozmeryPolePoldleMLC(const PTMLK& MLK, const TKolimace& Kolim) const;
  ArrayOfRPoints ObrysMLC_IMRT(bool DozSepPamel_Zapocitat, int32_t NoSeq, double& plocha);
  ArrayOfRPoints ObrysMLC_IMRT(bool DozSepPamel_Zapocitat, const PTMLK& D_MLK, const TKolimace& Kolim,
                               double& plocha) const;
  D2ArrayOfRPoints ObrysMLC_IMRT_Universal(bool Multi, bool DozSepPamel_Zapocitat, int32_t NoSeq,
                                           std::vector<double>& plocha, ArrOfPoint& Indexy);
  D2ArrayOfRPoints ObrysMLC_IMRT_Universal(bool Multi, bool DozSepPamel_Zapocitat, const PTMLK& D_MLK,
                                           const TKolimace& Kolim, std::vector<double>& plocha,
                                           ArrOfPoint& Indexy) const;
  PTMLK MLC_se_Separaci_Lamel(int32_t NoSeq);
  // Row class: 0 at least partly between the jaws across the leaves, 1 beyond the row-0 side,
  // 2 beyond the last-row side.
  int32_t ListekMeziClonamiY(int32_t ind, const TKolimace& Kolim) const;
  int32_t ListekMeziClonamiY(int32_t ind, int32_t Segment);
  int32_t ListekMeziClonamiY(int32_t ind, const TRozmeryPole& RP) const;

  void MLCPodleClon(int32_t Segment);
  void MLCPodleClon(int32_t Segment, const TRozmeryPole& RP, PTMLK& E_MLK);
  void MLCPodleJedneClony(int32_t Clona, bool shift, int32_t Segment);
  void ClonyZMLC(int32_t Segment, bool YClonyMax, bool MinMezeraNula);
  bool MLCJeObdelnik(int32_t Segment);
  TTvar TvarProVypocet(int32_t segment);
  int32_t KrajniListek(int32_t IndexListku, int32_t segment);
  void MLCHraniceZMLCObrysu(int32_t SSDr, int32_t NoSeq, TMLeaf* OutsideMLF);
  void KontrolaUhluGCT();

  void UpravPoziciListkuProExport(int32_t Segment);
  void UpravPoziciListkuProExport(PTMLK& E_MLK);

  // What the geometry asks of the owning plan: the study's body model, the plan's type and the
  // first machine of its collection; none without them.
  TModelTela* StudyBodyModel() const;
  std::optional<TTypPlanu> PlanType() const;
  TXOzarovac* PlanFirstMachine() const;

  // The leaves and jaws an MLC routine works on: the beam's, or segment Segment's when the beam
  // has segments and Segment >= 0. A number past the last segment throws EVemraError.
  struct LeafSelection {
    PTMLK* leaves = nullptr;  // none when the beam has no leaf set
    TKolimace* kolimace = nullptr;
    int32_t segment = -1;     // -1: the beam
  };
  LeafSelection SelectLeaves(int32_t Segment);
  // --- end of beam geometry and the MLC core ---

  // --- Fluence maps: the beam's own map, the segment and interval maps of its sequence, the
  // envelope of the segments, the divergence factor and the depth of maximum on the axis ---
  // Builds FluencniMapa from the unit's beam model; none after one error line, and none for an
  // arc with a sequence.
  void CreateFluenceMap();
  // Releases the beam's map and rebuilds every map of the sequence's FMS, in parallel. False
  // after one error line, with FMS then emptied: a sequence never keeps a partial set of maps.
  bool CreateFluenceMapForIMRT();
  // The beam's leaves and jaws become the widest of all segments' (a sequence without segments
  // changes nothing).
  void SjednoceniSegmetu();
  double FaktorDiv() const;
  // The point on the central axis at depth hloubka (-1: the depth of the dose maximum) below
  // the entry point; (-4294967295.0, ...) after one error line.
  T3DPointR BodMaximaNaCP(double& hloubka, bool& JeToMaximum);
  // Leaves and jaws at the fraction x of the way from control point a to a + 1.
  bool GetParcSegment(int32_t a, double x, TMLeaf& leaf, TKolimace& out) const;
  // The fluence of interval a (control points a - 1 to a) of a sliding window, averaged over
  // intermediate positions; first adds the start sample. None on failure or for nothing to do.
  std::unique_ptr<TFluencniMapa> VypocetFM_SlW_seg(int32_t a, double Grid, bool first) const;
  void SetXJawsFromLeaves();
  // Largest leaf or jaw travel between control points k - 1 and k; -1 when there is none.
  double MaxDrList(int32_t k) const;
  // --- end of fluence maps ---

  // --- Leaf carriage and segment checks, the MLC-emulated motorised wedge, the beam against the slices ---
  // Stores the carriage of the beam (-1) or segment from its leaves, then pulls lagging leaves
  // into reach; true when nothing moved (and without a leaf set). A number past the last segment
  // throws EVemraError.
  bool VozikZMLC(int32_t Segment);
  // The largest bank-0 and bank-1 positions of E_MLK; throws EVemraError without a leaf set.
  TPoziceVoziku VozikZMLC(const PTMLK& E_MLK) const;
  bool VozikZMLC_AllSegements(bool PodleNejvetsiho);
  bool KontrolaListkuVeVoziku(int32_t Segment);
  // E_MLK corrected for the jaws RP and the carriage PV (unchanged without a carriage).
  PTMLK KontrolaListkuVeVoziku(const TRozmeryPole& RP, const TPoziceVoziku& PV, const PTMLK& E_MLK);
  bool KontrolaSegmentu();       // false after one error line
  bool KontrolaSlidingWindow();  // false after one error line

  bool ZyraWedgeEnabled(int32_t& middleLeaf, int32_t& chLeaf1, int32_t& chLeaf2, int32_t& TooAsym);
  // Element 0 is the segment with the motorised wedge, the rest the emulated part; empty when the
  // beam does not qualify or MUOmnWedge is below 2. The beam's own leaves are left as they were.
  TZyraWedgeSequence ZyraWedgeSequence(double MUMotWedge, double MUOpen, double MUOmnWedge, double& NazareneMU);

  // The beam against a CT slice. Factors carry jaws (reference SSDr), blocks (1000 mm) and leaf
  // sets (SHD) to the entry or central-point level; each is 1 without a unit.
  bool Rovnobeznost_CP_CTRez(const TCTRez& CTRez, double UhGantry, double UhStolu) const;
  // Not written for an oblique or portal-film slice, which no parallel axis has.
  void CP_CTDistAUhelOt(const TCTRez& CTR, TUhelKyvu UK, double& Dist, double& UhOt) const;
  double VstupniUhel(const TCTRez& PlanCTRez, TUhelKyvu UK) const;  // [0, 2 pi)
  static TPointR VstupBodZUhlu(double VstupUh, const TPointR& SmerBod);
  double ZmenseniPoleNaVstupu(const TCTRez& AktCTRez, TUhelKyvu UK) const;
  double ZvetseniPoleNaVystupu(const TCTRez& AktCTRez) const;
  double ZmenseniBlockuNaVstupu(const TCTRez& AktCTRez, TUhelKyvu UK) const;
  double ZvetseniBlockuNaVystupu(const TCTRez& AktCTRez) const;
  double ZmenseniMLCNaVstupu(const TCTRez& AktCTRez, TUhelKyvu UK) const;
  bool StejnyRez(const TCTRez& CTR) const;
  // The first slice of the list in the beam's plane within 0.1 mm of its coordinate, or none.
  TCTRez* CTRezZIdentifikatoru(const TVemraList& KolekceCTRezu) const;
  // --- end of leaf carriage, motorised wedge and slices ---

  // --- Beam's-eye view: what its picture asks of the beam's plan ---
  // The study of the beam's plan; none without plan or study.
  TCTStudy* PlanStudy() const;
  // Scale factors into the picture plane through the exit point of UK: jaws and leaves
  // (F_pole), blocks given at 1000 mm (F_bloky), back to distance dist (F_print), bolus
  // (F_bolus). On failure one line and the variables as they were.
  void ZoomFactors(double& F_pole, double& F_bloky, double& F_print, double& F_bolus, double dist,
                   TUhelKyvu UK) const;
  // The same through the exit point of segment Segment.
  void ZoomFactorsSegmentu(int32_t Segment, double& F_pole, double& F_bloky, double& F_print, double& F_bolus,
                           double dist);
  // Field corners (the first repeated) and cross (Cross 0 a small cross, 1 axes beyond the jaws,
  // else the diagonals) of segment Segment or of the beam, turned and scaled into the plane.
  void BevFieldPoints(int32_t Segment, double F_pole, int32_t Cross, TPeticeBoduReal& RohPole,
                      TCtvericeBoduReal& Kriz);
  // The outline of every leaf, per bank, of segment NoSeq or of the beam; empty without MLC.
  TObrazekMLCX SpoctiLamelyMLC(int32_t NoSeq, double F_pole);
  // One leaf (lamela.Y the pair, lamela.X 1 for bank 0, else bank 1), turned by the beam's
  // collimator angle; empty without MLC.
  ArrayOfRPoints SpoctiListek(int32_t SegNo, double F_Pole, const TPoint& lamela);
  // The field as projected on a canvas scaled to the picture plane: leaves, MLC openings ObrMLC
  // (at the reference distance, unturned), jaws, blocks, grid and cross. Zarizeni 1 is the
  // display. SelPole, when it is this beam, draws it in the selected colour. On failure one line
  // and the drawing stops.
  void VykresleniPoleBEV(TDruhVykresleni DruhVykresleni, int32_t Cross, TXCanvas& Canvas,
                         const TPeticeBoduReal& RohPole, const TCtvericeBoduReal& Kriz, bool Mrizka,
                         const D2ArrayOfRPoints& ObrMLC, double F_pole, double F_bloky, bool VykreslujLamely,
                         int32_t NoSeq, const TObrazekMLCX& ObrazekMLC, int32_t Zarizeni, const TBeam* SelPole);
  // The same turned back by the collimator angle, never as the selected beam.
  void VykresleniPoleBEV_Rot_0(TDruhVykresleni DruhVykresleni, int32_t Cross, TXCanvas& Canvas,
                               const TPeticeBoduReal& RohPole, const TCtvericeBoduReal& Kriz, bool Mrizka,
                               const D2ArrayOfRPoints& ObrMLC, double F_pole, double F_bloky, bool VykreslujLamely,
                               int32_t NoSeq, const TObrazekMLCX& ObrazekMLC, int32_t Zarizeni);
  void VykresleniPoleIMRT(TDruhVykresleni DruhVykresleni, int32_t Cross, TXCanvas& Canvas,
                          const TPeticeBoduReal& RohPole, const TCtvericeBoduReal& Kriz, bool Mrizka,
                          const D2ArrayOfRPoints& ObrMLC, double F_pole, int32_t Zarizeni, bool IMRTSeq);
  void VykresleniMLC(TDruhVykresleni DruhVykresleni, TXCanvas& Canvas, const D2ArrayOfRPoints& ObrMLC, double F_pole,
                     int32_t Zarizeni, const TBeam* SelPole);
  void VykresleniLamelMLC(TDruhVykresleni DruhVykresleni, TXCanvas& Canvas, const TObrazekMLCX& ObrazekMLC,
                          int32_t Zarizeni, const TBeam* SelPole);
  void VykresleniListku(TXCanvas& Canvas, int32_t SegNo, double F_p, const TPoint& lamela);
  void VykesleniClony(TXCanvas& Canvas, double F_p, int32_t clona);
  void VykresleniMrizky(bool CelaMrizka, TXCanvas& Canvas, double F_pole, bool ZobrazeniIMRT);
  // --- Step-and-shoot sequencing, the superposition of segment fluences and the refinement of
  // a static sequence ---
  // Crossing lists of the beam's fluence map at level, one per leaf pair, as grid indices of
  // step OptBLstep; no rows after one error line.
  D2IntegerArray KorenyVeFluencniMape(double level, double MinSeg, double OptBLstep);
  D2IntegerArray KorenyVeFluencniMapeIMAT(double level, double MinSeg, double OptBLstep);
  // Sequences the beam's fluence map into static segments (appends with add). False after one
  // error line: without add the beam is then left without a sequence, with add the segments
  // the run appended are removed and the sequence is as it was before.
  bool IMRTSequencerIIIR(double MinSegArea, double OptRes, double FlStep, bool add);
  // Sums of the segments (maps or apertures), weighted by head scatter; none after one error
  // line. The arc routines work on FMO and leave the sequence's DigOptFlMapa as it is.
  std::unique_ptr<TFluencniMapa> SuperpoziceFMS_IMRT();
  std::unique_ptr<TFluencniMapa> SuperpoziceFMS_IMAT(double uh1, double uh2, const TFluencniMapa* FMO);
  std::unique_ptr<TFluencniMapa> SuperpoziceSegmentu();
  std::unique_ptr<TFluencniMapa> SuperpoziceSegmentuKyvu(double uh1, double uh2);
  // What DigOptFlMapa (or FMO) asks for minus the aperture sum, which SPFM receives; cells
  // where the sum exceeds the map hold 0.
  std::unique_ptr<TFluencniMapa> VytvorSuperpADiffFluencniMapu(std::unique_ptr<TFluencniMapa>& SPFM);
  std::unique_ptr<TFluencniMapa> VytvorSuperpADiffFluencniMapuKyvu(std::unique_ptr<TFluencniMapa>& SPFM,
                                                                   const TFluencniMapa* FMO, double uh1, double uh2);
  // Segments added for the fluence still missing; -1 after one error line, 0 without sequence.
  int32_t DoplnSegmenty(double MinSegArea);
  // Deletes segments open on one side of the bank only; returns the count afterwards.
  int32_t SmazatExcentrickeSegmenty(int32_t MinPocSeg);
  // Moves every leaf tip within the jaws outward onto the grid of DigOptFlMapa.
  void DigitalizacePozicListku();
  // Red markers at the crossings of level No of NoLevels.
  void ZobrazKorenyVeFluencMape(TXCanvas& Canvas, double fPole, int32_t No, int32_t NoLevels);
  void ZobrazKorenyVeFluencMapeGridu(const TFluencniMapa* FM, TXCanvas& Canvas, double fPole, int32_t No,
                                     int32_t NoLevels, double OptRes);
  // --- end of step-and-shoot sequencing ---
  // --- Slice editing and the central point against the study's slices ---
  // Factors at the displayed entry point (jaws and blocks); 1 without a unit.
  double ZmenseniPoleNaVstupuU(const TCTRez& AktCTRez, TUhelKyvu UK) const;
  double ZmenseniBlockuNaVstupuU(const TCTRez& AktCTRez, TUhelKyvu UK) const;
  // The jaw factor at the depth of MousePoint, interpolated between the displayed entry point and
  // the central point; VzCP gets the point's offset across the axis. 1 without a unit and when
  // the displayed entry point and the central point coincide along the axis.
  double ZvetseniPoleVObecVzdalenosti(const TPointR& MousePoint, const TCTRez& AktCTRez, TUhelKyvu UK,
                                      double& VzCP) const;
  // The jaws after dragging edge hrana (1 Y1, 2 X1, 3 Y2, 4 X2) to MousePoint; the beam's own
  // jaws for any other edge, without a unit, or when the factor at that depth is degenerate.
  void NewFieldSize(const TCTRez& CTR, TUhelKyvu UK, uint8_t hrana, const TPointR& MousePoint, double& x1,
                    double& x2, double& y1, double& y2) const;
  // Gantry or table angle from a direction drawn in the slice, from SmerBod towards VstupBod.
  void VypocetUhluICE(const TCTRez& PlanCTRez, TUhelKyvu UK, const TPointR& VstupBod, const TPointR& SmerBod);
  void ResetToGantryAngle(double NomUhel);
  void ResetToColAngle(double NomUhel);

  // The transverse slice carrying a body outline nearest to the central point's z; none without.
  TCTRez* NejblizsiRezSObrysemTela() const;
  // Moves the central point off the outermost body slices (with a beep); nothing without a
  // contoured study of at least two transverse slices.
  void KontrolaCPKrajniRez();
  // The central point at the first of seven trial points beyond ImpIsoc that lies inside the
  // body; otherwise ImpIsoc itself, a beep and false.
  bool BodCPSzImpIsocentra(const T3DPointR& ImpIsoc);
  // Moves a central point lying outside the body outline of its slice into the slice centre
  // (after a warning box); nothing when the slice has no body outline.
  void CPLezi_v_tele();
  bool BodVstupuCP_Lezi_v_rezu(TUhelKyvu uh, const TCTRez& CTR) const;
  // --- end of slice editing and the central point ---

  // --- The beam in slice views: crossings with a slice, the drawing, what lies under the mouse ---
  // Crossing of the line through A and B with the segment C-D (ends admitted within 1e-14).
  static bool LineSegmentCrossing(const TPointR& A, const TPointR& B, const TPointR& C, const TPointR& D,
                                  TPointR& P);
  // The crossing of the axis line from VstupB towards SmerB with U1-U2: an exit at or beyond
  // SmerB, an entry otherwise.
  static void PrusecikCPUsecka(const TPointR& VstupB, const TPointR& SmerB, const TPointR& U1, const TPointR& U2,
                               TPointR& VstPrs, TPointR& VystPrs, bool& VstPrsNalezen, bool& VystPrsNalezen);
  // Axis entry and exit through the curves of structure telo (the image rectangle in sagittal and
  // frontal slices); writes the beam's entry and exit points of UK and, for SSD, its central point.
  void PrusecikCPCTRez(const QString& telo, const TCTRez& AktCTRez, const TPointR& VstupB, const TPointR& SmerB,
                       TUhelKyvu UK, TPointR& VstupPr, TPointR& VystupPr, int32_t& PocetPrusec);
  void PrusecPoleCTRez(const TCTRez& AkCTRez, double x1, double x2, double y1, double y2, TUhelKyvu UK,
                       int32_t& PocetPrusec, TDvojiceBoduReal& Prusecik, TCisloHrany& CisHrany) const;
  void PrusecikBlokyCTRez(const TCTRez& AkCTRez, const TDvojiceBoduReal& PrusPole, TUhelKyvu UK,
                          D2ArrayOfRPoints& PrusecBloku, TInsideX& Inside) const;
  void PrusecikMLCCTRez(const TCTRez& AkCTRez, const TDvojiceBoduReal& PrusPole, TUhelKyvu UK,
                        ArrayOfRPoints& PrusecMLC, TUvnitrX& Inside);

  TDvojiceBoduReal CPPoints(TXCanvas& Canvas, const TCTRez& AkCTRez, TUhelKyvu UK) const;
  bool FieldPoints(const TCTRez& AkCTRez, TUhelKyvu UK, TPointR& BodCisla, TCtvericeBoduReal& Lich,
                   TPeticeBoduReal& Kln, TObrazekBlokuPoleX& ObrBlokuPole, TObrIBX& ObrMLC, TCisloHrany& CisHrany);
  void BuildSliceFieldImage(const TCTRez& AkCTRez, TUhelKyvu UK, const TDvojiceBoduReal& PrusIn,
                            const TDvojiceBoduReal& PrusOut, const D2ArrayOfRPoints& PrusecBloku,
                            const TInsideX& InsideBloky, const ArrayOfRPoints& PrusecMLC, const TUvnitrX& InsideMLC,
                            TPointR& BodCisla, TCtvericeBoduReal& Lich, TPeticeBoduReal& Kln,
                            TObrazekBlokuPoleX& ObrBlokuPole, TObrIBX& ObrMLC) const;
  TObrazekBlokuPoleX SliceBlockImages(const TCTRez& AkCTRez, TUhelKyvu UK, const D2ArrayOfRPoints& PrusecBloku,
                                      const TInsideX& Inside, const TCtvericeBoduReal& Lich, const TPointR& P,
                                      const TPointR& Q) const;
  TObrIBX SliceMLCImages(const TCTRez& AkCTRez, TUhelKyvu UK, const ArrayOfRPoints& PrusecMLC, const TUvnitrX& Inside,
                         const TCtvericeBoduReal& Lich, const TPointR& P, const TPointR& Q) const;
  TPeticeBoduReal SliceWedgeOutline(const TCTRez& AkCTRez, TUhelKyvu UK, const TCtvericeBoduReal& Lich) const;
  int32_t SliceWedgeOrientation(const TCTRez& AkCTRez, TUhelKyvu UK) const;
  int32_t SliceWedgeSlopeOffset(const TCTRez& AkCTRez, TUhelKyvu UK, const TCtvericeBoduReal& Lich) const;
  void VykresleniPole(const TCTRez& AkCTRez, TDruhVykresleni DruhVykresleni, TXCanvas& Canvas,
                      const TPointR& BodCisla, const TCtvericeBoduReal& Lich, const TPeticeBoduReal& Kln,
                      const TObrazekBlokuPoleX& ObrBlokuPole, const TObrIBX& ObrMLC, int32_t Zarizeni,
                      const TDvojiceBoduReal& BodyCP, bool ZobrazJenCP, const TBeam* SelPole,
                      int32_t VirtSegmentKyvu);
  void VykresleniCP(const TCTRez& CTR, TDruhVykresleni DruhVykresleni, TXCanvas& Canvas,
                    const TDvojiceBoduReal& BodyCP, int32_t Zarizeni, const TBeam* SelPole,
                    int32_t VirtSegmentKyvu);
  void VykresleniSmeruKyvu(const TCTRez& CTR, TXCanvas& Canvas, const TDvojiceBoduReal& BodyCP, int32_t Zarizeni,
                           const TBeam* SelPole);
  void VykresleniBoduVstupu(TXCanvas& Canvas, const TCTRez& CTR, TUhelKyvu UK) const;

  TCursor AnalyzaPolohyKursoru(const TCTRez& CTR, const TCtvericeBoduReal& ZB, const TPointR& MousePoint,
                               bool& KursorNaVstupu, TUhelKyvu& UhK, bool& KursorVIsocentru,
                               bool& KursorNaHranePole, uint8_t& hrana) const;
  TCursor CursorAtEntryPoint(const TCTRez& CTR, int32_t d, const TPointR& MousePoint, bool& hit, TUhelKyvu& UhK) const;
  TCursor CursorAtIsocentre(const TCTRez& CTR, int32_t d, const TPointR& MousePoint, bool& hit) const;
  TCursor CursorAtFieldEdge(int32_t d, double UhOt, const TCtvericeBoduReal& ZB, const TPointR& MousePoint,
                            bool& KursorNaHranePole, uint8_t& hrana) const;
  static TCursor CursorAtEdgeBand(const TPointR& P0, const TPointR& P1, const TPointR& MousePoint, double d,
                                  bool& hit);
  static TCursor CursorAtBevCentre(double d, const TPointR& MousePoint, bool& hit);
  TCursor CursorAtBevFieldEdge(bool MLCMod, double d, double F_pole, const TPeticeBoduReal& RohPole,
                               const TPointR& MousePoint, bool& KursorNaHranePole, TPointR& hrana) const;
  TCursor BevEdgeCursor(const TPointR& hrana) const;
  TCursor CursorAtMLCBev(int32_t SegNo, double F_pole, double d, const TPointR& MousePoint, bool& CAMLC,
                         TPoint& lamela) const;
  // --- end of the beam in slice views ---
  // --- Sliding-window sequencing, arc control points and the leaf set from the sequence ---
  // Each sequencer replaces the sequence by a dynamic one; false after one error line, with the
  // beam then left without a sequence.
  bool IMRTSequencerSlidingWindow(double FlStep, const TFluencniMapa* DigOptFM);
  bool IMRTSequencerSlidingWindowII(double FlStep, bool DojezdClon);
  // The same run from right to left; the beam's map is as before afterwards, also after an error.
  bool IMRTSequencerSlidingWindowIIBack(double FlStep, bool DojezdClon);
  // Loads control point SqNo (0 when SqNo is past the last one) into the beam's leaves and jaws.
  void PosunLamelyNaDalsiSequenci(int32_t& SqNo);
  // Replaces the sequence of an arc beam by control points every step degrees whose leaves follow
  // the outline of structure Struct as seen from each gantry angle (lem: margin in mm, F_pole:
  // picture-plane scale). False, with the beam unchanged, for a static beam, an arc shorter than
  // half a step, and after one error line. Krivky is not used.
  bool Set_Arc_IMRT(const QString& Struct, int32_t TypSevreni, int32_t lem, double step, double F_pole,
                    const D2ArrayOfRPoints& Krivky);
  // Replaces the sequence by control points every step degrees along the arc, without shaping.
  void VytvoreniDynArcSegmentu(int32_t step);
  // The beam's leaf set becomes the envelope of the open pairs of all segments and the X jaws
  // follow it; a failure leaves the leaf set as it was.
  void MLCzIMRTSekvence();
  // Fits the leaves (Listky) or aperture blocks to the outline of structure Struct in the
  // beam's-eye view, grown by lem; curves are in the picture plane, F_zoom times the isocentre
  // plane. TypSevreni 1 conforms by each row's centre line, 2 so that nothing of the outline is
  // cut off, 3 so that nothing beyond it opens; any other value closes every row.
  void MLC_Bloky_PodleStruktury(bool Listky, const QString& Struct, int32_t TypSevreni, double lem, double F_zoom,
                                int32_t Segment);
  void MLC_Bloky_PodleStruktury(bool Listky, const D2ArrayOfRPoints& Struct, int32_t TypSevreni, double lem,
                                double F_zoom, int32_t Segment);
  // The jaws across the leaves set to the extent of Krv (divided by F) plus lem.
  void LamelyDleStruktury(const ArrayOfRPoints& Krv, double lem, double F);
  // The structure fit's two halves on given curves (throw on failure).
  void FitToCurves(bool Listky, const D2ArrayOfRPoints& curves, int32_t TypSevreni, double lem, double F_zoom,
                   int32_t Segment);
  void FitLeavesToCurves(const D2ArrayOfRPoints& curves, int32_t TypSevreni, double F_zoom, int32_t Segment);
  // --- end of sliding-window sequencing ---

  // --- Beam's-eye-view text block, cursor analysis and export image ---
  // Writes the text block of a beam's-eye view at pixel positions of the plain canvas under
  // Canvas: department, date, the current patient (not Pac), plan NazevPlanu, beam, jaws (kf
  // converts millimetres into unit Jd, dm decimals), offsets, angles and SFD. Zarizeni 1 is the
  // display. Merit is not used. Errors pass to the caller.
  void TiskParamBEV(TXCanvas& Canvas, const TDataPacienta* Pac, double SFD, double Merit, double kf, int32_t dm,
                    const QString& Jd, bool ZohledniBarvuPisma, const QString& NazevPlanu, int32_t Zarizeni) const;
  // What the mouse (picture-plane millimetres) is over in a beam's-eye-view window at zoom: a
  // field edge, the centre, or (MLCMod, plans other than IMRT and IMAT) a leaf; the cursor to show.
  TCursor AnalyzaPolohyKursoruBev(int32_t SegNo, double F_pole, double zoom, bool MLCMod,
                                  const TPeticeBoduReal& RohPole, const TPointR& MousePoint, bool& KursorVeStredu,
                                  bool& KursorNaHranePole, TPointR& hrana, bool& KursorNaMLC, TPoint& Lamela);
  // The export bitmap of the beam's DRR or simulator image with the structure outlines and the
  // field drawn in; it replaces the image's earlier one and belongs to the image. None for any
  // other object, and after one error line (a beam without picture among them).
  QImage* VytvorDCMBitmap(const TVemraObject* DRR_SimImg);
  // --- end of beam's-eye-view text block, cursor analysis and export image ---

  // --- Beam utilities: measurement points, assignment, opposed field (the block-cutter file is
  // dicom/block_export.h's) ---
  // The point (two for a wedged beam) proposed for a dose measurement, at least 10 mm inside the
  // field, in the beam's eye view turned by the collimator angle, and the result: where the ray
  // from the focus through each enters the body. Both empty for an arc, when no point qualifies,
  // and after one error line.
  TBodyProstoru MerBodyProPLD(ArrayOfRPoints& BodyDoProtokolu);
  // Makes this beam equal to Beam of the same machine, keeping its number, visibility, MU record
  // and owner; false for none, another machine, or after one error line.
  bool AsignBeam(TBeam* Beam);
  // Makes Beam, a copy of this beam on the same machine, the opposed field of this beam.
  void DusledneProtilehlePole(TBeam& Beam) const;
  // --- end of beam utilities ---

 private:
  static int Slot(int i);
  template <class T>
  static std::unique_ptr<T> Swap(std::unique_ptr<T>& field, std::unique_ptr<T> v) {
    std::unique_ptr<T> old = std::move(field);
    field = std::move(v);
    return old;
  }
  // Copies the owned parts that only a copy into a plan carries (unit set beforehand).
  void CopyPlanParts(TBeam& target);
};
