#pragma once
// The body model of a study: a regular 3D grid of relative electron densities x 1000 over the
// patient, read by the beams, the projection images and the dose calculation.
//
// One unsigned 16-bit value per voxel:
//   0              outside the body (air, or not part of the model)
//   1 ... 19999    body tissue, relative electron density x 1000
//   20000 and up   fixation device, bolus or table top outside the body: density x 1000 + 20000
//
// Grid: in x and y Pocatek is the outer corner of voxel 0 (column i spans
// [Pocatek.x + i * RozVoxelu.x, Pocatek.x + (i + 1) * RozVoxelu.x)); in z the planes are sample
// planes (plane k lies at Pocatek.z + k * RozVoxelu.z) and a point belongs to the nearest one.
// The model's box runs from Pocatek to the low corner of the last voxel, so the last column and
// row are reached only by points exactly on the box's high faces.
//
// Record: ObjType word, Pocatek (3 doubles), RozVoxelu (3 doubles), Rozmery (X, Y, Z as unsigned
// 32-bit), then for each plane k and each row j the X words of that row; 62 bytes of header.
//
// The queries read only and keep no state between calls: any number of threads may call them at
// once while nobody writes the values.

#include "core/persistent.h"
#include "core/stream.h"
#include "core/types.h"
#include "core/image_matrix.h"

#include <cstdint>
#include <memory>

class TCTRez;
class TCTStudy;
class TOzarovaciPlan;
class TBolus;
class TTableTopBolus;

class TModelTela : public TVemraObject {
 public:
  // Create: the geometry, and Z planes of Y rows of X zero values. Throws EVemraError for a
  // model of more voxels than a stored record may hold (it could not be loaded again).
  TModelTela(const T3DPointR& NPocatek, const T3DPointR& NRozVoxelu, const T3Dim& NRoz);
  TModelTela(const TModelTela&) = delete;
  TModelTela& operator=(const TModelTela&) = delete;
  TModelTela(TModelTela&&) = default;

  // Reads the record. A record cut anywhere before its last value, with a dimension of 0, or
  // whose dimensions ask for more values than a record may hold or than the stream still holds,
  // gives one error line and no model; nothing is allocated for it.
  static std::unique_ptr<TModelTela> Load(TStreamReader& F);
  // Throws EVemraError when the values no longer have the model's dimensions.
  void Save(TStreamWriter& F) const override;
  // Same geometry and values, the owner unset; none after an error line.
  std::unique_ptr<TModelTela> Copy() const;
  // Every voxel size non-zero, every dimension non-zero, values present.
  bool ModelIsOK() const;

  // --- Values at a point (millimetres) ---
  // Raw value of the nearest voxel; 0 outside the box.
  uint16_t RelElHust_1000(const T3DPointR& P) const noexcept;
  // Body tissue only: the raw value, 0 for marked material.
  uint16_t RelElHust_1000_I(const T3DPointR& P) const noexcept;
  // Density of the nearest voxel; marked material keeps its density (single precision).
  double RelElHust(const T3DPointR& P) const noexcept;
  // Tissue density of the nearest voxel (single precision).
  double RelElHust_I(const T3DPointR& P) const noexcept;
  // For projection images: nearest in x and y, linear between planes, marked material as 0.
  double RelElHustDRR(const T3DPointR& P) const noexcept;
  // Density x 1000 linear between planes, marked material at its density; indices taken toward
  // zero; 0 outside, -1 when P gives no index.
  int32_t RelElHustLI_1000(const T3DPointR& P) const noexcept;

  // --- Rays (1 mm steps for entry, exit and depth; 2 mm for radiological depth and the body test) ---
  // First body point on the ray from B towards A, starting SDD mm from B (0.3 of the way when SDD
  // is 0); A when the walk fails or probes no point.
  T3DPointR BodVstupu(const T3DPointR& A, const T3DPointR& B, double SDD) const noexcept;
  // Where the ray from B towards A crosses into the body: the walk of BodVstupu, then halving the
  // last step (from the last sample that is not tissue to the first that is) to 0.01 mm. The point
  // returned is tissue, at most 0.01 mm beyond the crossing. When the walk's first sample is
  // already tissue, that sample. When the walk reaches A without meeting tissue but A is tissue
  // (A less than a millimetre below the surface), the crossing between the last sample and A;
  // otherwise, without any tissue, as BodVstupu.
  T3DPointR SurfaceCrossing(const T3DPointR& A, const T3DPointR& B, double SDD) const noexcept;
  // Last body point on the ray from B through A, found walking back from beyond A; A on failure.
  T3DPointR BodVystupu(const T3DPointR& A, const T3DPointR& B) const noexcept;
  // Depth of P below the body surface along the ray from F (search from SDD mm), plus the water
  // equivalent of marked material crossed (a whole millimetre at its density for each 1 mm sample
  // in it), mm, rounded, at most 550. The depth is measured from where the ray crosses the surface
  // (found as by SurfaceCrossing), or from the first sample when that is already tissue.
  int32_t HloubkaBodu(const T3DPointR& P, const T3DPointR& F, int32_t SDD) const noexcept;
  // Radiological depth of P along the ray from F, from its SurfaceCrossing, mm, at most 550; -1 on
  // failure.
  int32_t RadHloubkaBodu(const T3DPointR& P, const T3DPointR& F, int32_t SDD) const noexcept;
  // Mean tissue density in the box of edge vs mm around X, cut at the grid's edges; 0 outside
  // the body.
  double PrumHustota_v_Bodu(const T3DPointR& X, double vs) const noexcept;
  // Mean tissue density from P towards F until the radiological path reaches d; -1 for d below 1
  // and when P itself lies outside the body.
  double PrumernaHustotaPoPaprsku(const T3DPointR& P, const T3DPointR& F, double d) const noexcept;
  // Millimetres from P towards F in which the radiological path reaches d; -1 for d below 1.
  double VzdDoRadVzd(const T3DPointR& P, const T3DPointR& F, double d) const noexcept;
  // Radiological path from A to B sampled every Krok mm; -Krok on failure (and for a step that is
  // not positive, which would never end).
  double RadiologVzdBodu(const T3DPointR& A, const T3DPointR& B, double Krok) const noexcept;
  // Whether the ray from F towards P meets body tissue between D mm from F and P.
  bool PaprsekProchaziTelem(const T3DPointR& P, const T3DPointR& F, double D) const noexcept;

  // --- Grid ---
  T3DPointR BodMatice(int32_t i, int32_t j, int32_t k) const noexcept;
  T3DPointR BodStreduVoxelu(int32_t i, int32_t j, int32_t k) const noexcept;
  // (i, j, k) of the voxel holding P by the nearest-voxel rule, without bounds check. An axis
  // whose index cannot be represented (P not finite, or beyond the 32-bit range) gives INT32_MIN.
  T3DIndexy IndexyMatice(const T3DPointR& P) const noexcept;
  // (k, j, i) of linear voxel number i, clamped to the last voxel; (0, 0, 0) for an empty model.
  TIndex GetIndex(uint32_t i) const noexcept;

  // --- Images on a slice ---
  // The model on slice Rez in the geometry of its raw CT image (each pixel density x 1000,
  // marked material at its density); none when the slice has no raw image. An oblique slice
  // gives an all-zero image.
  std::unique_ptr<TCTMaticeObjekt> CTM(const TCTRez& Rez) const;
  // As CTM(Rez); on a transverse slice a switched-on bolus and table top (either may be none)
  // are drawn in by their model indices on this plane.
  std::unique_ptr<TCTMaticeObjekt> CTM(const TCTRez& Rez, const TBolus* Bolus, const TTableTopBolus* TableTop) const;
  // As CTM(Rez) with the plan's bolus and table top; implemented with the plan (plan/).
  std::unique_ptr<TCTMaticeObjekt> CTM(const TCTRez& Rez, const TOzarovaciPlan* OPl) const;

  // --- Properties ---
  // The values are written in place by the builder and by the bolus and table-top switches;
  // their shape (Z planes of Y rows of X) must not change.
  TMaticeRelElHust& MaticeRelElHust_p() { return MaticeRelElHust; }
  const TMaticeRelElHust& MaticeRelElHust_p() const { return MaticeRelElHust; }
  const T3DPointR& Pocatek_p() const { return Pocatek; }
  const T3DPointR& RozVoxelu_p() const { return RozVoxelu; }
  const T3Dim& Rozmery_p() const { return Rozmery; }
  const T3DRect& _3DRect_p() const { return D3Rect; }
  double Zmin_p() const { return Zmin; }
  double Zmax_p() const { return Zmax; }
  TCTStudy* Owner_p() const { return Owner; }
  void setOwner_p(TCTStudy* v) { Owner = v; }

 private:
  TModelTela() = default;  // the state a record is read into
  // Zmin, Zmax and the box from the geometry.
  void UpdateBounds();
  // The value of voxel (i, j, k); the caller has checked the indices.
  uint16_t At(int64_t i, int64_t j, int64_t k) const { return MaticeRelElHust[size_t(k)][size_t(j)][size_t(i)]; }
  // The walk of BodVstupu: its last sample Q (A when it took none); Sampled when it took a sample
  // that is not tissue; when Q is tissue and not the walk's first sample, Crossed is set and
  // Before is the sample before it.
  struct TEntryWalk {
    T3DPointR Q, Before;
    bool Sampled = false, Crossed = false;
  };
  TEntryWalk EntryWalk(const T3DPointR& A, const T3DPointR& B, double SDD) const noexcept;
  // The body side of the surface between a point that is not tissue and one that is, within
  // 0.01 mm, by halving on the tissue look-up.
  T3DPointR RefineCrossing(T3DPointR outside, T3DPointR inside) const noexcept;
  // Tissue value at Q: 0 outside the body and for marked material.
  uint16_t Tissue(const T3DPointR& Q) const noexcept;
  // Density of raw value v with the mark removed, single precision.
  static double Density(uint16_t v) noexcept;

  T3DPointR Pocatek;
  T3DPointR RozVoxelu;
  T3Dim Rozmery;
  TMaticeRelElHust MaticeRelElHust;
  double Zmin = 0;
  double Zmax = 0;
  TCTStudy* Owner = nullptr;  // the study that owns the model; not owned, not stored, not copied
  T3DRect D3Rect;
};
