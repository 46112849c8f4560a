// The electron model's dose functions: central-axis dose, off-axis ratio from the pencil-beam
// profiles, look-ups, output factors, the fluence factor of blocks and the depth dose under a
// block. Every function here only reads the model; the calculation threads call them at once.

#include "beammodel/electron_model.h"

#include "core/accessories.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/text_compare.h"
#include "geometry/contour_tests.h"
#include "geometry/tabulated_functions.h"
#include "machines/fluence_map.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int kPencilBeamReach = 50;  // the profiles run 0..50 mm from the pencil beam

// A division by zero or an invalid operation is a failure, not an infinity or a NaN.
double Finite(double v) {
  if (!std::isfinite(v)) throw EVemraError("Invalid floating point operation");
  return v;
}

// Returns row i of table t, or throws when i lies outside the table or the row holds fewer than
// minLength values, so an index taken from a depth can never read past the table; a minLength of 0
// accepts any row, even an empty one.
const std::vector<double>& RowAt(const D2DoubleArr& t, int32_t i, size_t minLength, const char* table) {
  if (i < 0 || size_t(i) >= t.size() || t[size_t(i)].size() < minLength) {
    throw EVemraError(std::string("Index ") + std::to_string(i) + " outside the table " + table);
  }
  return t[size_t(i)];
}

int32_t UnitSSDr(const TOzrJednotka* unit) {
  if (!unit) throw EVemraError("The model has no treatment unit");
  return unit->SSDr();
}

// The index limited to 0..size - 1 (size > 0).
size_t Limited(int32_t i, size_t size) { return i < 0 ? 0 : std::min(size_t(i), size - 1); }

}  // namespace

double TModelZareniE::DcpOrThrow(TPointR FieldSize, double h, double SDL, double T, bool Kruh) const {
  const double X = FieldSize.X, Y = FieldSize.Y;
  const double r = Finite(Kruh ? T * 0.5 * X : T * 0.564 * 2 * X * Y / (X + Y));
  int32_t k = Trunc(r / 10);
  // Capping k keeps k + 1 inside the row; a larger radius extends the line through the last two
  // columns. When there is no table, GetRmax is −1, so k becomes −2 and the check below throws.
  if (k > GetRmax() - 1) k = GetRmax() - 1;
  if (h < 0) throw EVemraError("Negative depth");
  const int32_t row = h >= MaxH ? MaxH : Round(h);
  const std::vector<double>& t = RowAt(TFRD, row, 0, "TFRD");
  if (k < 0 || size_t(k) + 1 >= t.size()) throw EVemraError("Radius " + std::to_string(r) + " outside the table TFRD");
  const double value = t[size_t(k)] + (t[size_t(k) + 1] - t[size_t(k)]) * (r / 10 - k);
  if (SDL == 0) throw EVemraError("Division by zero");
  const double q = (UnitSSDr(Owner) + Href) / SDL;
  return Finite(q * q * value);
}

// Writes the reason to the error output and returns −1 on any failure.
double TModelZareniE::Dcp(TPointR FieldSize, double h, double SDL, double T, bool Kruh) const {
  try {
    return DcpOrThrow(FieldSize, h, SDL, T, Kruh);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TModelZareniE, function: D_P; ") + e.what());
    return -1;
  }
}

// S0 sums the pencil-beam profile over the offsets −50..50 mm that fall inside the field when the
// samples are centred on the axis. S sums the same offsets taken along the line from the axis
// through P, counting only samples whose point lies inside the field. With a fluence map, each
// counted sample is weighted by the map at that point scaled by F. The result is S / S0. A depth
// rounding beyond MaxH throws.
double TModelZareniE::AOROrThrow(TPointR P, TPointR FieldSize, double SSD, double h, bool Kruh, double F,
                                 const TFluencniMapa* FM) const {
  if (VirSSD == 0) throw EVemraError("Division by zero");
  // The magnification and the sample positions are single precision.
  const float M = float(Finite((SSD + h) / VirSSD));
  if (h < 0) throw EVemraError("Negative depth");
  const std::vector<double>& p = RowAt(PenBeamPrf, Round(h), kPencilBeamReach + 1, "PenBeamPrf");
  const double len = std::sqrt(P.X * P.X + P.Y * P.Y);
  // A point on the axis has no direction, so the samples run along x.
  const double ux = len > 0 ? P.X / len : 1.0;
  const double uy = len > 0 ? P.Y / len : 0.0;
  const double hx = 0.5 * FieldSize.X * double(M);
  const double hy = 0.5 * FieldSize.Y * double(M);
  double S0 = 0, S = 0;
  for (int i = -kPencilBeamReach; i <= kPencilBeamReach; ++i) {
    const double pi = p[size_t(std::abs(i))];
    const float ox = float(i * ux), oy = float(i * uy);
    // For a circle, hx is the radius, so the offset itself is compared.
    if (Kruh ? std::abs(i) <= hx : std::fabs(ox) <= hx && std::fabs(oy) <= hy) S0 += pi;
    const float qx = float(P.X + double(ox)), qy = float(P.Y + double(oy));
    const bool inside = Kruh ? std::sqrt(double(qx) * qx + double(qy) * qy) < hx : std::fabs(qx) <= hx && std::fabs(qy) <= hy;
    if (!inside) continue;
    S += FM ? pi * FM->NactiHodnotu(TPointR{F * qx, F * qy}, 0) : pi;
  }
  if (S0 == 0) throw EVemraError("Division by zero");
  const double a = Finite(S / S0);
  // A negative ratio is returned as 0.
  return a < 0 ? 0 : a;
}

double TModelZareniE::AOR(TPointR P, TPointR FieldSize, double SSD, double h, bool Kruh, double F,
                          const TFluencniMapa* FM) const {
  try {
    return AOROrThrow(P, FieldSize, SSD, h, Kruh, F, FM);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TModelZareniE, function: AOR; ") + e.what());
    return NotFoundValue;
  }
}

// A depth outside the table is moved to its nearest end; with no table the result is 0.
double TModelZareniE::GetWPenBeamPrf(int32_t h) const {
  return WPenBeamPrf.empty() ? 0 : WPenBeamPrf[Limited(h, WPenBeamPrf.size())];
}

// Both the depth and the column are moved into range; with no table, or an empty row, the result
// is 0.
double TModelZareniE::GetTFR(int32_t h, int32_t r) const {
  if (TFRD.empty()) return 0;
  const std::vector<double>& row = TFRD[Limited(h, TFRD.size())];
  return row.empty() ? 0 : row[Limited(r, row.size())];
}

int32_t TModelZareniE::GetRmax() const { return TFRD.empty() ? -1 : int32_t(TFRD[0].size()) - 1; }

// Codes are compared ignoring case, and the first match wins; −1 when no applicator matches.
double TModelZareniE::GetOF(const QString& Kod) const {
  for (const TOutFacApl& a : OutFactApl) {
    if (SameTextIgnoringCase(a.Kod, Kod)) return a.OutFac;
  }
  return -1;
}

double TModelZareniE::GetOF(double r) const {
  return OutputFac.empty() ? -1 : InterpolateFunkceR(OutputFac, int(OutputFac.size()) - 1, r);
}

// P is scaled by ONB / SSDr into the block plane. The fluence is stopped (0) by the first block
// whose contour holds the point, or by a negative block whose contour does not hold it; otherwise
// it is 1. Empty slots and contours are skipped, and any failure gives −1.
double TModelZareniE::FluenceModifBloky(const TVemraList* KolBloku, TPointR P, int32_t ONB) const {
  try {
    if (!KolBloku || KolBloku->Count() == 0) return 1;
    const int32_t ssd = UnitSSDr(Owner);
    if (ssd == 0) throw EVemraError("Division by zero");
    const double s = double(ONB) / ssd;
    const TPointR Q{s * P.X, s * P.Y};
    for (int32_t i = 0; i < KolBloku->Count(); ++i) {
      const TVemraObject* item = KolBloku->Item(i);
      if (!item) continue;  // an empty slot
      const auto* b = dynamic_cast<const TBlok*>(item);
      if (!b) throw EVemraError("The block list holds an object that is not a block");
      if (b->Hranice.empty()) continue;
      const bool inside = PointInsideContour(b->Hranice, int(b->Hranice.size()) - 1, Q);
      if (inside != b->Negativ) return 0;
    }
    return 1;
  } catch (const std::exception& e) {
    ReportClassError("TModelzareniE", "FluenceModifBloky", e.what());
    return -1;
  }
}

// The whole table is built before HDB is replaced, so a failure partway leaves the previous table
// in place.
bool TModelZareniE::HDpodBlokem(const VFunkce& Cur) {
  try {
    if (Cur.empty() || MaxH < 0) return false;
    std::vector<double> hdb(size_t(MaxH) + 1);
    for (int32_t h = 0; h <= MaxH; ++h) hdb[size_t(h)] = InterpolateVFunkce(Cur, int(Cur.size()) - 1, float(h));
    HDB = std::move(hdb);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A negative depth gives 0; a depth beyond the table gives its last value.
float TModelZareniE::GetHDB(int32_t h) const {
  if (HDB.empty() || h < 0) return 0;
  return float(HDB[std::min(size_t(h), HDB.size() - 1)]);
}
