// Density overrides of the body model inside a structure: setting a density, and restoring the
// density the CT image gives.

#include "core/desktop.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/text_compare.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "geometry/tabulated_functions.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// A limit box whose first corner has this x counts as no box; InLimitBox looks at no other
// coordinate to decide that.
constexpr double kNoLimitBox = -4294967295.0;
// Voxel values from this mark up, like 0, are not tissue to IsTissue, so neither override touches
// them, and neither override writes a value that reaches the mark.
constexpr uint16_t kFixationMark = 20000;

// Both overloads report every failure through this, under one class and function name.
void ReportOverrideError(const std::string& message) {
  ReportError("Class", "TCTStudy", "Function", "ZmenaHusotyOblasti", message);
}

// Whether p lies in the limit box, edges included; every point does when no box is given.
bool InLimitBox(const TDvojiceBodu3DR& box, const T3DPointR& p) {
  if (box[0].x == kNoLimitBox) return true;
  const auto between = [](double a, double b, double v) { return std::min(a, b) <= v && v <= std::max(a, b); };
  return between(box[0].x, box[1].x, p.x) && between(box[0].y, box[1].y, p.y) && between(box[0].z, box[1].z, p.z);
}

// Only x and y are compared, edges included; the caller has already chosen the slice, so z plays
// no part.
bool InRect(const TRectR& r, const T3DPointR& p) {
  return r.Left <= p.x && p.x <= r.Right && r.Bottom <= p.y && p.y <= r.Top;
}

bool IsTissue(uint16_t v) { return v > 0 && v < kFixationMark; }

}  // namespace

// Writes the rounded thousandfold of Ro into every tissue voxel whose point lies in the limit box
// and in the structure's contour on the nearest slice. For the body structure only, it skips
// voxels inside any VynechOblast structure. Gives false without a model or after a reported
// failure; any refusal of Ro comes before a voxel is changed.
bool TCTStudy::ZmenaHustotyOblasti(const QString& IDOblasti, const TID_Data& VynechOblast,
                                   const TDvojiceBodu3DR& LimitBox, double Ro, double UpperLimit,
                                   double LowerLimit, TProgressBar*) {
  try {
    if (!ModelTela) return false;
    const double wanted = Ro * 1000.0;
    // The range keeps the rounded value within 0 to one below kFixationMark: Ro 1.04 gives 1040,
    // while Ro 19.9995 would round to the mark itself and is refused, as are NaN and infinities.
    if (!std::isfinite(wanted) || wanted < -0.5 || wanted >= kFixationMark - 0.5) {
      throw EVemraError("the density cannot be stored as body tissue");
    }
    const uint16_t newValue = uint16_t(Round(wanted));

    std::vector<int32_t> holes;
    KontrolaEmentalu(IDOblasti, holes, {});
    const T3DRect box = KvadrOpsany(IDOblasti, -1);
    // Both limits within 1e-6 of zero switch the value window off.
    const bool noLimits = std::fabs(UpperLimit) < 1e-6 && std::fabs(LowerLimit) < 1e-6;
    const bool isBody = SameTextIgnoringAsciiCase(IDOblasti, Struktury->IDStrukturyTelo());

    TModelTela& M = *ModelTela;
    TMaticeRelElHust& values = M.MaticeRelElHust_p();
    const T3Dim dims = M.Rozmery_p();
    const double vz = M.RozVoxelu_p().z;
    Desktop().Progress(0, int32_t(dims.Z));
    int32_t done = 0;
    for (int32_t k = 0; k < int32_t(dims.Z); ++k) {
      const double z = M.Pocatek_p().z + k * vz;
      // Slices up to one voxel spacing beyond the structure's z extent are still scanned; the
      // other overload takes the extent exactly.
      if (z < box.LB.z - vz || z > box.RT.z + vz) continue;
      // Progress advances only for scanned slices, against the count of all slices.
      Desktop().Progress(++done, int32_t(dims.Z));
      int32_t ind = -1;
      // Each voxel plane takes the contours of the nearest transverse slice; a plane whose slice
      // lacks the structure is left alone.
      const TCTRez* rez = NejblizsiTrRez(z, ind);
      const TObrysStruktury* region = rez ? rez->ZiskejObrysStruktury(IDOblasti) : nullptr;
      if (!region) continue;
      const TRectR rect = region->RamecekObrStr(-1);
      std::vector<const TObrysStruktury*> excluded;
      if (isBody) {
        for (const QString& id : VynechOblast) {
          if (const TObrysStruktury* o = rez->ZiskejObrysStruktury(id)) excluded.push_back(o);
        }
      }
      for (int32_t j = 0; j < int32_t(dims.Y); ++j) {
        for (int32_t i = 0; i < int32_t(dims.X); ++i) {
          const T3DPointR p = M.BodMatice(i, j, k);
          // The rectangle and box tests come first as cheap rejections before the contour test.
          if (!InRect(rect, p) || !InLimitBox(LimitBox, p)) continue;
          const TPointR q{p.x, p.y};
          if (!region->UvnitrStruktury(q)) continue;
          uint16_t& v = values[size_t(k)][size_t(j)][size_t(i)];
          if (!IsTissue(v)) continue;
          if (std::any_of(excluded.begin(), excluded.end(), [&](const TObrysStruktury* o) { return o->UvnitrStruktury(q); })) {
            continue;
          }
          if (!noLimits && !(v <= 1000.0 * UpperLimit || v >= 1000.0 * LowerLimit)) continue;
          v = newValue;
        }
      }
    }
    return true;
  } catch (const std::exception& e) {
    ReportOverrideError(e.what());
  } catch (...) {
    ReportOverrideError("unknown failure");
  }
  return false;
}

// Restores each tissue voxel inside the structure from the CT value under its centre on the
// nearest slice, through the CTN_RED table; there are no exclusions and no value window. A failure
// inside the scan leaves the voxels already written changed.
bool TCTStudy::ZmenaHustotyOblasti(const QString& IDOblasti, const TDvojiceBodu3DR& LimitBox, TProgressBar*) {
  try {
    if (!ModelTela) return false;
    if (CTN_RED.empty()) throw EVemraError("empty CT-to-density table");
    const T3DRect box = KvadrOpsany(IDOblasti, -1);

    TModelTela& M = *ModelTela;
    TMaticeRelElHust& values = M.MaticeRelElHust_p();
    const T3Dim dims = M.Rozmery_p();
    Desktop().Progress(0, int32_t(dims.Z));
    int32_t done = 0;
    for (int32_t k = 0; k < int32_t(dims.Z); ++k) {
      const double z = M.Pocatek_p().z + k * M.RozVoxelu_p().z;
      if (z < box.LB.z || z > box.RT.z) continue;
      Desktop().Progress(++done, int32_t(dims.Z));
      int32_t ind = -1;
      const TCTRez* rez = NejblizsiTrRez(z, ind);
      const TObrysStruktury* region = rez ? rez->ZiskejObrysStruktury(IDOblasti) : nullptr;
      if (!region) continue;
      // A missing CT image is an error only once a tissue voxel inside the region needs it.
      const TCTMaticeObjekt* ct = rez->GetCTMatici(CTM_R);
      const TRectR rect = region->RamecekObrStr(-1);
      for (int32_t j = 0; j < int32_t(dims.Y); ++j) {
        for (int32_t i = 0; i < int32_t(dims.X); ++i) {
          const T3DPointR p = M.BodMatice(i, j, k);
          if (!InRect(rect, p) || !InLimitBox(LimitBox, p)) continue;
          if (!region->UvnitrStruktury(TPointR{p.x, p.y})) continue;
          uint16_t& v = values[size_t(k)][size_t(j)][size_t(i)];
          if (!IsTissue(v)) continue;
          if (!ct) throw EVemraError("the region's slice has no CT image");
          // The CT value of the pixel that holds the voxel centre: the model's grid and the
          // slice's pixels need not coincide.
          const T3DPointR c = M.BodStreduVoxelu(i, j, k);
          const uint16_t value = ct->GetValueOfMatrix(TPointR{c.x, c.y});
          // A pixel value of 0 is looked up as 1.
          const double density = InterpolateFunkceR(CTN_RED, int(CTN_RED.size()) - 1, value == 0 ? 1.0 : double(value));
          const int32_t restored = Round(1000.0 * density);
          // Density 1.02 gives 1020; a result below 0 or at the mark throws.
          if (restored < 0 || restored >= kFixationMark) throw EVemraError("tissue density out of the model's range");
          v = uint16_t(restored);
        }
      }
    }
    return true;
  } catch (const std::exception& e) {
    ReportOverrideError(e.what());
  } catch (...) {
    ReportOverrideError("unknown failure");
  }
  return false;
}
