#pragma once
// Calculated doses on regular grids: the 3D voxel grid of a plan's dose calculation (each voxel
// with its calculation state) and a 2D grid of doses in one plane for isodoses and colour wash.

#include "core/stream.h"
#include "core/types.h"

#include <cstdint>
#include <memory>
#include <vector>

// Cubic voxels; voxel (i, j, k) is element i + Dim.X*(j + Dim.Y*k) and lies at Orig + (i, j, k)*VoxelSize.
class TVoxelField {
 public:
  double VoxelSize = 0;  // edge of the cubic voxel, millimetres
  T3DPointR Orig;        // position of voxel (0, 0, 0)
  T3Dim Dim;
  TArrOfDoseElements DoseField;       // empty, or Dim.X*Dim.Y*Dim.Z voxels
  TArrOfDoseElements DoseFieldExter;  // an external dose of the same size, or empty

  TVoxelField() = default;
  // Both dose arrays stay empty: the owner sizes DoseField and sets the states.
  TVoxelField(double NVS, const T3DPointR& NOrig, const T3Dim& NDim);

  // Throws EStreamError on a damaged record.
  static std::unique_ptr<TVoxelField> Load(TStreamReader& F);
  // Throws EVemraError when a dose array does not match Dim (it could not be read back).
  void Save(TStreamWriter& F) const;
  // nullptr and one error line on failure.
  std::unique_ptr<TVoxelField> Copy() const;

  // Number of voxels Dim describes (INT64_MAX when even that cannot count them).
  int64_t VoxelCount() const;

  // Voxel holding P, clamped into the grid; -1 and one error line for a point or grid that has none.
  int32_t GetIndexOfPoint(const T3DPointR& P) const;
  // Each index clamped into its axis; -1 for a grid with an empty axis.
  int32_t GetIndex(int32_t i, int32_t j, int32_t k) const;
  // Array index (clamped into DoseField) split into k, j, i; all -1 for an empty DoseField.
  TIndex GetIndexy(int32_t index) const;
  // Millimetre position of a voxel; InfinitePoint3DR outside the grid.
  T3DPointR GetVoxel(int32_t index) const;
  T3DPointR GetVoxel(int32_t i, int32_t j, int32_t k) const;
  // Dose of a voxel whatever its state; 0 outside the grid or without doses.
  double GetDose(int32_t i, int32_t j, int32_t k) const;
  // Trilinear read-out; 0 farther than one voxel outside the grid.
  double GetDose(const T3DPointR& P) const;

  // Dose 0 and state C_Wait for every voxel that is not C_OutOfBody.
  void ZeroDoseField();
  void ZeroDoseFieldExter();
  bool JeKompletneSpocteno() const;  // every voxel C_OutOfBody or C_Calculated; false when empty
  bool JePoleVynulovano() const;     // every voxel C_OutOfBody or C_Wait; true when empty
  int32_t PocetNespoctenychVoxelu() const;  // voxels in state C_Calculate
  double GetMaxDose() const;                // largest C_Calculated dose; -1 when there is none

 private:
  bool HasDoses() const { return !DoseField.empty() && int64_t(DoseField.size()) == VoxelCount(); }
  double D(int64_t i, int64_t j, int64_t k) const { return DoseField[size_t(i + Dim.X * (j + int64_t(Dim.Y) * k))].D; }
};

// Grid point (i, j) is row i (along y) and column j (along x): element j + i*Dim.X, at
// (Orig.X + j*Grid, Orig.Y + i*Grid).
class T2D_DoseField {
 public:
  TPointR Orig;  // rounded to 0.001 mm
  T2Dim Dim;
  double Grid = 0;  // step, rounded to 0.001 mm
  std::vector<double> DoseField;

  T2D_DoseField() = default;
  // Dim.X*Dim.Y zeros; throws EVemraError for a grid too large to index.
  T2D_DoseField(const TPointR& NO, const T2Dim& ND, double NG);

  // nullptr and one error line on failure.
  std::unique_ptr<T2D_DoseField> Copy() const;

  int32_t GetIndex(int32_t i, int32_t j) const;  // -1 outside the grid, no clamping
  TIndexy GetIndexy(int32_t k) const;           // (-1, -1) for a grid without columns
  TPointR GetPixel(int32_t k) const;            // NoPointR for a grid without columns
  TPointR GetPixel(int32_t i, int32_t j) const;
  double GetDose(int32_t i, int32_t j) const;  // -1 outside the grid or without doses
  // Bilinear read-out. Within one step beyond the first or the last point of an axis the dose is
  // extrapolated from the two nearest points; farther out it is 0. A grid of one row or one
  // column is read as constant across that axis.
  double GetDose(const TPointR& P) const;
  void SetDose(int32_t i, int32_t j, double newD);
  double GetMaxDose() const;  // -1 for an empty grid

 private:
  bool HasDoses() const { return !DoseField.empty() && uint64_t(DoseField.size()) == uint64_t(Dim.X) * Dim.Y; }
};

using TArr_2D_DoseField = std::vector<std::unique_ptr<T2D_DoseField>>;
