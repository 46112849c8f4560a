#pragma once
// The calculation beam: one partial beam of a treatment beam (the whole static beam, one segment
// of its sequence, or one sub-beam of an arc) frozen for the local pencil-beam calculation, with
// its point-dose kernel and the inhomogeneity corrections (none, path length, Batho power law,
// and the voxel-based ETAR and MCKC).
//
// Beam coordinates: origin BodCP; a patient point minus BodCP turned by A1 and then by A2. The
// central axis is the y axis with the focus at positive y, x runs along the X jaws and z along
// the Y jaws. Lengths in mm, angles in radians.
//
// A calculation beam is built once and only read afterwards (the sum-plan coefficient is set
// once by the plan after building): any number of threads may call DoseInPoint, the corrections
// and the getters at once. It owns its rotations, its copies of the fluence map and of the
// leaves and its correction voxels; the beam, its wedge and blocks, the unit, the beam models
// and the body model are borrowed and must outlive it.

#include "core/persistent.h"
#include "core/types.h"
#include "geometry/transforms3d.h"
#include "plan/calc_beam.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TBeam;
class TBlocks;
class TFluencniMapa;
class TKlFiltr;
class TMLeaf;
class TModelTela;
class TModelZareniE;
class TModelzareniX;
class TOzrJednotka;
class TOzarovaciPlan;

// One voxel of the body sampled for the ETAR and MCKC corrections.
struct TVoxelForIC {
  T3DPointR Q;       // centre, beam coordinates
  T3DRect Vox;       // the voxel's box, beam coordinates
  float RozVox = 0;  // not used
  float Ro = 0;      // mean relative electron density
  float hom_1 = 0;   // homogeneous primary term
  float hom_2 = 0;   // homogeneous scatter term
};
using TVoxelsForIC = std::vector<TVoxelForIC>;

// Lateral attenuation coefficient (per mm) and bone-correction exponent by TPR20/10.
double MCkoefAt(double TPR20_10);
double K_kostAt(double TPR20_10);
// The edge of the correction voxels for the requested precision: 20, 15, 10, else 5 mm.
double VoxelSizeFor(TUncertainty u);
// The sector angle of the scatter integration (whole degrees) for an equivalent square (mm).
int32_t SectorAngleFor(double Ectv);

class TCalBeam : public TVemraObject {
 public:
  TBeam* Beam = nullptr;          // not owned
  const TModelTela* Telo = nullptr;  // body model of the plan's study; not owned
  QString ID;                     // position in the plan's list
  TZareni Zareni = X;
  const TKlFiltr* Klin = nullptr;  // the beam's wedge; none for segments
  double OK = 0;                  // source to skin on the central axis
  double _vf = 0;                 // weight of the partial beam
  std::unique_ptr<T3DTransformace> A1;  // patient to beam: gantry and table
  std::unique_ptr<T3DTransformace> A2;  // collimator
  T3DPointR Ohnisko;              // focus, patient coordinates
  T3DPointR OhniskoB;             // focus, beam coordinates
  T3DPointR BodCP;                // isocentre, origin of the beam coordinates
  std::unique_ptr<TFluencniMapa> FM;  // own copy of the relative fluence map
  TKorekceNaNehomogenity KN = TKorekceNaNehomogenity::none;
  double sqrPref = 0;             // square of the photon model's reference distance
  double NorH = 0;                // weight times the reciprocal reference dose
  double PP = 0;                  // photon normalisation product NorH x sqrPref (x sum-plan coefficient)
  double Ectv = 0;                // equivalent square at the reference plane (photons)
  std::unique_ptr<TMLeaf> MLC;    // own leaf positions, or none
  const TBlocks* Blocks = nullptr;  // the beam's blocks; none for arcs and segments
  int32_t Hm = 0;                 // depth of dose maximum
  bool KruhApl = false;           // the electron applicator is round
  TOzrJednotka* OzrJed = nullptr;
  const TModelzareniX* MZX = nullptr;  // photon model, none for electrons
  const TModelZareniE* MZE = nullptr;  // electron model, none for photons
  std::unique_ptr<T3DTransformace> _A1;  // inverse of A1
  std::unique_ptr<T3DTransformace> _A2;  // inverse of A2
  TRozmeryPole RP;                // the field in beam coordinates: X1 and Y2 negated
  double Gantry = 0, Kolimator = 0, Stul = 0;
  bool RozVyp = false;            // photon points outside the map are calculated up to _Rmax
  T3DPointR BodVstCP, BodVystCP;  // central-axis entry and exit, patient coordinates
  TVoxelsForIC VoxelsForIC;
  double VoxSize = 0;
  double Rpr_max = 0;
  double Mi_2 = 0;
  T3DPointR Pvst;                 // central-axis entry, beam coordinates
  double K_kost = 0;
  double MCkoef = 0;
  int32_t Lem = 0;
  bool GETAR = false;
  int32_t RmaxF = 0;              // 10 x the TAR table's radius columns
  double _Rmax = 0;
  int32_t Dth = 0;                // sector angle of the scatter integration, degrees
  // The unit's reference distance, collimator distance and reference depth, read once.
  int32_t OKr = 0;
  int32_t OC = 0;
  int32_t Href = 0;
  TUncertainty MCperform = UNCERTAINTY_EXTRA_FAST;  // the plan's requested precision

  // Builds the calculation beam of partial beam i of B at list position j. Never throws: a
  // failure leaves inicializovan false and the object as far as it was built.
  TCalBeam(TBeam& B, int32_t j, int32_t i);
  ~TCalBeam() override;
  TCalBeam(const TCalBeam&) = delete;
  TCalBeam& operator=(const TCalBeam&) = delete;
  static TCalBeamPtr Create(TBeam& B, int32_t j, int32_t i);

  // Relative dose at P (patient coordinates), >= 0; -1 when the calculation failed.
  double DoseInPoint(const T3DPointR& P) const noexcept;
  // Correction factor at P (Pl: P in beam coordinates; h: depth, already raised to Hm; Sh:
  // scatter at h); -1 on failure.
  double InhomogeneityCorrection(const T3DPointR& Pl, const T3DPointR& P, int32_t h, double Sh) const noexcept;
  // Batho power-law factor; 1 for shallow points; -1 on error (one error line).
  double BPL(const T3DPointR& P, double Rekv) const noexcept;
  // Primary at depth through density rho, smoothed by lateral transport over the map.
  double TransportedPrimary(const TFluencniMapa& map, TPointR P, int32_t depth, double rho) const;

  double GetOF() const;
  double GetHSF() const;
  // Throws EVemraError "The object of the absorbed dose is not specified !" without the record.
  double GetD_100() const;
  void SetKoefSumPln(double Koef) { PP *= Koef; }
  // Releases what the calculation beam owns and forgets the body model; logs, never throws.
  void Free() noexcept;

  // Construction steps, public for their own checks.
  double EquivalentSquare() const;       // -1 on error
  double ReferenceNormalisation() const; // -1 on error
  bool ClearFluenceOffBody();            // false on error
  void PrepareVoxelsForIC() noexcept;

 private:
  void Build(TBeam& B, int32_t j, int32_t i);
  void PartialBeam(TBeam& B, int32_t i);
  void GeometryFromTemporaryBeam(TBeam& B);
  double PhotonDose(const T3DPointR& P, const T3DPointR& Pl, double s) const;
  double ElectronDose(const T3DPointR& P, const T3DPointR& Pl, double s) const;
  double Correction(const T3DPointR& Pl, const T3DPointR& P, int32_t h, double Sh) const;
  double VoxelCorrection(const T3DPointR& Pl, const T3DPointR& P, int32_t h, double Sh, double s, double Rekv) const;
};

// The run of entries of beam B (its own and the empty slots among them); empty when B has none.
// The entries are the list's own objects: the result is a view, not an owner.
std::vector<TCalBeam*> CalBeamsOfBeam(const TCalBeams& list, const TBeam* B);
// The calculation beam of partial beam k of B (for an arc the k-th after B's first); none when
// B has no entry.
TCalBeam* CalBeamOfBeam(const TCalBeams& list, const TBeam* B, int32_t k);
// The calculation beams of B by their place in the plan's list: partial beam i of B is entry i of
// B's run, an empty slot where a segment has no map. Looking the run up from the first entry that
// names B, as CalBeamsOfBeam does, would shift every later segment by one when B's first segment
// is empty. A list not built from the plan's beams as they stand falls back to CalBeamsOfBeam.
std::vector<TCalBeam*> CalBeamsOfBeamByPlace(const TOzarovaciPlan& plan, const TCalBeams& list, const TBeam* B);
