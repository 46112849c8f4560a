/*
 * Stores 3D voxel doses with a calculation state per voxel, and 2D doses in a plane, and provides
 * index conversion, persistence, copying and interpolated read-out. Index arithmetic uses 64-bit
 * intermediates and refuses grids whose voxel count exceeds the int32_t range of the returned
 * indices. The 3D readers check that DoseField matches Dim before touching it, and otherwise
 * answer 0 or -1. Load and Save tie the stored count to Dim, writing twice the voxel count when an
 * external dose follows.
 */
#include "core/dose_grids.h"

#include "core/error_output.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The largest voxel count whose indices fit the int32_t returned by the index methods and the
// stored count.
constexpr int64_t kMaxIndexable = std::numeric_limits<int32_t>::max();

// Needs dim >= 1, and each caller rules out an empty axis before calling.
int64_t ClampToAxis(int64_t v, uint32_t dim) { return std::clamp<int64_t>(v, 0, int64_t(dim) - 1); }

bool InAxis(int64_t v, uint32_t dim) { return v >= 0 && v < int64_t(dim); }

double RoundTo3Decimals(double v) { return std::nearbyint(v * 1000.0) / 1000.0; }  // halves to even

}  // namespace

// --- TVoxelField ---

int64_t TVoxelField::VoxelCount() const {
  const uint64_t xy = uint64_t(Dim.X) * Dim.Y;  // cannot overflow
  // Dividing before multiplying catches the overflow, so a huge Z saturates to INT64_MAX instead
  // of wrapping; X*Y alone fits in 64 bits.
  if (xy != 0 && Dim.Z > uint64_t(std::numeric_limits<int64_t>::max()) / xy) return std::numeric_limits<int64_t>::max();
  return int64_t(xy * Dim.Z);
}

TVoxelField::TVoxelField(double NVS, const T3DPointR& NOrig, const T3Dim& NDim)
    : VoxelSize(NVS), Orig(NOrig), Dim(NDim) {}

std::unique_ptr<TVoxelField> TVoxelField::Load(TStreamReader& F) {
  auto o = std::make_unique<TVoxelField>();
  F.read(o->VoxelSize);
  F.read(o->Orig);
  F.read(o->Dim);
  int32_t n = 0;
  F.read(n);
  // A count below 1 means no dose arrays were stored, so the field comes back with both arrays
  // empty, as Save writes for an empty DoseField.
  if (n < 1) return o;
  // The arrays are sized by Dim, not by n; a Dim that the stream cannot back is a damaged record.
  const size_t v = F.checkedCount(o->VoxelCount(), sizeof(TDoseElement));
  auto readField = [&](TArrOfDoseElements& field) {
    field.resize(F.checkedCount(int64_t(v), sizeof(TDoseElement)));
    F.readRaw(field.data(), field.size() * sizeof(TDoseElement));
    for (auto& e : field) std::fill(std::begin(e.pad_), std::end(e.pad_), 0);  // padding is ignored
  };
  readField(o->DoseField);
  // The count n is v for DoseField alone and 2v with the external dose, matching Save, so any n
  // above v means a second array follows.
  if (int64_t(n) > int64_t(v)) readField(o->DoseFieldExter);
  return o;
}

void TVoxelField::Save(TStreamWriter& F) const {
  F.write(VoxelSize);
  F.write(Orig);
  F.write(Dim);
  if (DoseField.empty()) {
    F.write<int32_t>(0);
    return;
  }
  const int64_t v = VoxelCount();
  // Mismatched sizes are refused rather than written, because Load sizes both arrays from Dim and
  // would misread the rest of the stream.
  if (int64_t(DoseField.size()) != v || (!DoseFieldExter.empty() && int64_t(DoseFieldExter.size()) != v)) {
    throw EVemraError("Dose grid arrays do not match the grid dimensions");
  }
  // For example, a 10x10x10 grid with an external dose writes n = 2000.
  const int64_t n = DoseFieldExter.empty() ? v : 2 * v;
  if (n > kMaxIndexable) throw EVemraError("Dose grid too large for its stored count");
  F.write<int32_t>(int32_t(n));
  F.writeRaw(DoseField.data(), DoseField.size() * sizeof(TDoseElement));
  if (!DoseFieldExter.empty()) F.writeRaw(DoseFieldExter.data(), DoseFieldExter.size() * sizeof(TDoseElement));
}

std::unique_ptr<TVoxelField> TVoxelField::Copy() const {
  // A failed allocation of the copied arrays is reported below and yields nullptr instead of
  // propagating.
  try {
    auto o = std::make_unique<TVoxelField>(VoxelSize, Orig, Dim);
    o->DoseField = DoseField;
    o->DoseFieldExter = DoseFieldExter;
    return o;
  } catch (const std::exception& e) {
    ReportError("Class", "TVoxelField", "Function", "Copy", e.what());
    return nullptr;
  }
}

int32_t TVoxelField::GetIndexOfPoint(const T3DPointR& P) const {
  try {
    // Throwing routes both grid failures through the catch below, so the caller gets -1 and one
    // error line.
    if (Dim.X == 0 || Dim.Y == 0 || Dim.Z == 0) throw EVemraError("The dose grid has no voxels");
    if (VoxelCount() > kMaxIndexable) throw EVemraError("The dose grid has too many voxels to index");
    auto axis = [&](double p, double o, uint32_t dim) {
      // Floor rather than truncation, so a point below the origin gives a negative cell that the
      // clamp then moves to 0.
      const double t = std::floor((p - o) / VoxelSize);
      // A NaN or infinity, for example from VoxelSize 0, would make the integer conversion
      // undefined.
      if (!std::isfinite(t)) throw EVemraError("Invalid floating point value for integer conversion");
      return int64_t(std::clamp(t, 0.0, double(dim) - 1));
    };
    const int64_t i = axis(P.x, Orig.x, Dim.X), j = axis(P.y, Orig.y, Dim.Y), k = axis(P.z, Orig.z, Dim.Z);
    // For example, with Dim 4x3x2, cell (1,2,1) gives 1 + 4*(2 + 3*1) = 21; the sum fits int32_t
    // because VoxelCount was checked above.
    return int32_t(i + Dim.X * (j + int64_t(Dim.Y) * k));
  } catch (const std::exception& e) {
    ReportError("Class", "TVoxelField", "Function", "GetIndexOfPoint", e.what());
    return -1;
  }
}

int32_t TVoxelField::GetIndex(int32_t i, int32_t j, int32_t k) const {
  // Out-of-range indices are clamped, not rejected, so (-5, 0, 0) gives 0, the same as (0, 0, 0).
  if (Dim.X == 0 || Dim.Y == 0 || Dim.Z == 0 || VoxelCount() > kMaxIndexable) return -1;
  return int32_t(ClampToAxis(i, Dim.X) + Dim.X * (ClampToAxis(j, Dim.Y) + int64_t(Dim.Y) * ClampToAxis(k, Dim.Z)));
}

TIndex TVoxelField::GetIndexy(int32_t index) const {
  if (DoseField.empty() || Dim.X == 0 || Dim.Y == 0) return {-1, -1, -1};
  const uint64_t idx = uint64_t(std::clamp<int64_t>(index, 0, int64_t(DoseField.size()) - 1));
  const uint64_t plane = uint64_t(Dim.X) * Dim.Y;
  // For example, with Dim 4x3, index 21 gives 21/12 = 1, then 21%12/4 = 2, then 21%4 = 1, in that
  // order.
  return {int32_t(idx / plane), int32_t(idx % plane / Dim.X), int32_t(idx % Dim.X)};
}

T3DPointR TVoxelField::GetVoxel(int32_t index) const {
  // The check is against DoseField, not Dim, so a grid without doses has no voxel positions by
  // index.
  if (index < 0 || size_t(index) >= DoseField.size() || Dim.X == 0 || Dim.Y == 0) return InfinitePoint3DR;
  const TIndex ix = GetIndexy(index);
  return {Orig.x + ix.i * VoxelSize, Orig.y + ix.j * VoxelSize, Orig.z + ix.k * VoxelSize};
}

T3DPointR TVoxelField::GetVoxel(int32_t i, int32_t j, int32_t k) const {
  // Unlike GetIndex, nothing is clamped here: an index off its axis gives InfinitePoint3DR.
  if (!InAxis(i, Dim.X) || !InAxis(j, Dim.Y) || !InAxis(k, Dim.Z)) return InfinitePoint3DR;
  return {Orig.x + i * VoxelSize, Orig.y + j * VoxelSize, Orig.z + k * VoxelSize};
}

double TVoxelField::GetDose(int32_t i, int32_t j, int32_t k) const {
  if (!HasDoses() || !InAxis(i, Dim.X) || !InAxis(j, Dim.Y) || !InAxis(k, Dim.Z)) return 0;
  return D(i, j, k);
}

double TVoxelField::GetDose(const T3DPointR& P) const {
  if (!HasDoses()) return 0;
  // Cell index per axis, truncated toward zero (a point less than one voxel below the origin
  // falls in cell 0 and is extrapolated); a cell just past the last voxel reads the last one.
  int64_t n[3];
  double f[3];
  const double p[3] = {P.x, P.y, P.z}, o[3] = {Orig.x, Orig.y, Orig.z};
  const uint32_t dim[3] = {Dim.X, Dim.Y, Dim.Z};
  for (int a = 0; a < 3; ++a) {
    const double t = std::trunc((p[a] - o[a]) / VoxelSize);
    if (!std::isfinite(t) || t < 0 || t > double(dim[a])) return 0;
    n[a] = std::min<int64_t>(int64_t(t), int64_t(dim[a]) - 1);
    // For example, with VoxelSize 2, Orig 0, Dim 5 and p 9.0: t = 4, n = 4, f = 0.5, and the upper
    // neighbour clamps back to 4, so the result is voxel 4's dose.
    f[a] = (p[a] - (o[a] + double(n[a]) * VoxelSize)) / VoxelSize;
  }
  const int64_t i0 = n[0], j0 = n[1], k0 = n[2];
  const int64_t i1 = ClampToAxis(i0 + 1, Dim.X), j1 = ClampToAxis(j0 + 1, Dim.Y), k1 = ClampToAxis(k0 + 1, Dim.Z);
  const double fx = f[0], fy = f[1], fz = f[2];
  // The eight corners are weighted by products of f and 1-f per axis; where the upper neighbour
  // was clamped onto the lower one, that axis contributes a constant.
  return fz * (fy * (fx * D(i1, j1, k1) + (1 - fx) * D(i0, j1, k1)) + (1 - fy) * (fx * D(i1, j0, k1) + (1 - fx) * D(i0, j0, k1))) +
         (1 - fz) * (fy * (fx * D(i1, j1, k0) + (1 - fx) * D(i0, j1, k0)) + (1 - fy) * (fx * D(i1, j0, k0) + (1 - fx) * D(i0, j0, k0)));
}

namespace {
void Zero(TArrOfDoseElements& field) {
  for (auto& e : field) {
    e.D = 0;
    // Out-of-body voxels keep that state, which both JePoleVynulovano and JeKompletneSpocteno
    // accept.
    if (e.Status != C_OutOfBody) e.Status = C_Wait;
  }
}
}  // namespace

void TVoxelField::ZeroDoseField() { Zero(DoseField); }
void TVoxelField::ZeroDoseFieldExter() { Zero(DoseFieldExter); }

bool TVoxelField::JeKompletneSpocteno() const {
  return !DoseField.empty() && std::all_of(DoseField.begin(), DoseField.end(), [](const TDoseElement& e) {
    return e.Status == C_OutOfBody || e.Status == C_Calculated;
  });
}

bool TVoxelField::JePoleVynulovano() const {
  return std::all_of(DoseField.begin(), DoseField.end(),
                     [](const TDoseElement& e) { return e.Status == C_OutOfBody || e.Status == C_Wait; });
}

int32_t TVoxelField::PocetNespoctenychVoxelu() const {
  // Only C_Calculate is counted; voxels still in C_Wait are not.
  return int32_t(std::count_if(DoseField.begin(), DoseField.end(), [](const TDoseElement& e) { return e.Status == C_Calculate; }));
}

double TVoxelField::GetMaxDose() const {
  bool any = false;
  double m = 0;
  for (const auto& e : DoseField) {
    if (e.Status != C_Calculated) continue;
    // The first calculated voxel seeds m, so a field of all-negative doses still gives its true
    // maximum.
    if (!any || e.D > m) m = e.D;
    any = true;
  }
  return any ? m : -1;
}

// --- T2D_DoseField ---

T2D_DoseField::T2D_DoseField(const TPointR& NO, const T2Dim& ND, double NG)
    : Orig{RoundTo3Decimals(NO.X), RoundTo3Decimals(NO.Y)}, Dim(ND), Grid(RoundTo3Decimals(NG)) {
  // For example, 50000 x 50000 = 2.5e9 exceeds the int32_t range, so the constructor throws before
  // anything is allocated.
  const uint64_t count = uint64_t(Dim.X) * Dim.Y;
  if (count > uint64_t(kMaxIndexable)) throw EVemraError("2D dose grid too large");
  DoseField.assign(size_t(count), 0.0);
}

std::unique_ptr<T2D_DoseField> T2D_DoseField::Copy() const {
  try {
    // Fields are assigned directly, so the copy takes Orig and Grid as stored, without the
    // constructor's rounding or size check.
    auto o = std::make_unique<T2D_DoseField>();
    o->Orig = Orig;
    o->Dim = Dim;
    o->Grid = Grid;
    o->DoseField = DoseField;
    return o;
  } catch (const std::exception& e) {
    ReportError("Class", "T2D_DoseField", "Function", "Copy", e.what());
    return nullptr;
  }
}

int32_t T2D_DoseField::GetIndex(int32_t i, int32_t j) const {
  // Unlike the 3D GetIndex, nothing is clamped; row i runs along Dim.Y and column j along Dim.X.
  if (!InAxis(i, Dim.Y) || !InAxis(j, Dim.X) || uint64_t(Dim.X) * Dim.Y > uint64_t(kMaxIndexable)) return -1;
  return int32_t(j + int64_t(i) * Dim.X);
}

TIndexy T2D_DoseField::GetIndexy(int32_t k) const {
  if (Dim.X == 0) return {-1, -1};
  const int64_t w = Dim.X;
  // For example, with Dim.X 5, k 13 gives row 2 and column 3; k itself is not range-checked.
  return {int32_t(k / w), int32_t(k % w)};
}

TPointR T2D_DoseField::GetPixel(int32_t k) const {
  if (Dim.X == 0) return NoPointR;
  const int64_t w = Dim.X;
  return {Orig.X + double(k % w) * Grid, Orig.Y + double(k / w) * Grid};
}

// There is no check, so any i and j map to a position, even outside the grid.
TPointR T2D_DoseField::GetPixel(int32_t i, int32_t j) const { return {Orig.X + j * Grid, Orig.Y + i * Grid}; }

double T2D_DoseField::GetDose(int32_t i, int32_t j) const {
  const int32_t index = GetIndex(i, j);
  if (index < 0 || !HasDoses()) return -1;
  return DoseField[size_t(index)];
}

double T2D_DoseField::GetDose(const TPointR& P) const {
  if (!HasDoses()) return 0;
  // Truncation puts a point less than one step below the origin into cell 0; the upper test lets a
  // point reach one step past the last grid point.
  const double tc = std::trunc((P.X - Orig.X) / Grid), tr = std::trunc((P.Y - Orig.Y) / Grid);
  if (!std::isfinite(tc) || !std::isfinite(tr) || tc < 0 || tr < 0 || tc >= double(Dim.X) || tr >= double(Dim.Y)) {
    return 0;
  }
  // The last cell is the one before the last point; a single row or column has no second point,
  // so both corners along that axis are the same point.
  int64_t c = int64_t(tc), r = int64_t(tr);
  // For example, with Dim.X 5, Grid 1, Orig 0 and P.X 4.5: c drops from 4 to 3 and fx is 1.5,
  // extrapolating from columns 3 and 4.
  if (c == int64_t(Dim.X) - 1 && Dim.X >= 2) --c;
  if (r == int64_t(Dim.Y) - 1 && Dim.Y >= 2) --r;
  const int64_t c1 = std::min<int64_t>(c + 1, int64_t(Dim.X) - 1), r1 = std::min<int64_t>(r + 1, int64_t(Dim.Y) - 1);
  const double fx = (P.X - (Orig.X + double(c) * Grid)) / Grid, fy = (P.Y - (Orig.Y + double(r) * Grid)) / Grid;
  // The lambda takes (row, column), matching element col + row*Dim.X.
  auto d = [&](int64_t row, int64_t col) { return DoseField[size_t(col + row * int64_t(Dim.X))]; };
  return fy * (fx * d(r1, c1) + (1 - fx) * d(r1, c)) + (1 - fy) * (fx * d(r, c1) + (1 - fx) * d(r, c));
}

void T2D_DoseField::SetDose(int32_t i, int32_t j, double newD) {
  const int32_t index = GetIndex(i, j);
  // A write outside the grid, or into a field not sized to Dim, is ignored.
  if (index >= 0 && HasDoses()) DoseField[size_t(index)] = newD;
}

double T2D_DoseField::GetMaxDose() const {
  double m = -1;
  // Starting at -1 makes an empty grid give -1, and the result is never below -1.
  for (double d : DoseField) m = std::max(m, d);
  return m;
}
