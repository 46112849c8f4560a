// The iterative fits that give a photon model its fluence description from measured profiles:
// the open field (the off-axis modification table, the jaw-edge profiles and the open-field
// attenuation matrix), the block edge and the leaf ends. Each iteration fits every profile with
// the fluence-profile step against the model the iteration before left; the build records tell
// how the fits went.

#include "beammodel/edge_fluence.h"
#include "beammodel/field_fluence_maps.h"
#include "beammodel/photon_dose.h"
#include "beammodel/photon_model.h"
#include "beammodel/profile_procedures.h"
#include "beammodel/wedge_config_records.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/curves.h"
#include "geometry/tabulated_functions.h"
#include "machines/fluence_map.h"
#include "machines/leaf_positions.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMaxIterations = 100;
constexpr double kConvergence = 0.001;  // relative change of the average gamma
// Entry j of an 81-point edge profile lies at x = j - 40 mm, so entry 40 is at x = 0 and entry 80
// is at +40 mm.
constexpr int32_t kEdgePoints = 81;     // x = -40 .. 40 mm
constexpr double kEdgeReach = 40;
constexpr double kLowestFluence = 0.005;
constexpr double kRadiusStep = 20;       // mm, radii of the attenuation table
constexpr double kMatrixStep = 10;       // mm, grid of the attenuation matrix
// Passed to ScrRad as DTh, so each scatter sum runs along 36 rays.
constexpr int32_t kScatterRays = 10;     // degrees between the scatter rays
constexpr double kMapGrid = 2;           // mm
constexpr double kMinAveragedHalf = 10;  // mm: smaller fields are not averaged into the diagonal

// The wedge code under which open-field profiles are stored and under which the open-field
// attenuation matrix is filed.
const QString kNone = QStringLiteral("None");

// Formats a number for error messages with up to ten significant digits.
std::string Num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

// "Field: 150x100 mm; " - the label that opens a field's messages.
std::string FieldLabel(TPointR s) {
  char b[96];
  std::snprintf(b, sizeof b, "Field: %.0fx%.0f mm; ", s.X, s.Y);
  return b;
}

// Interpolates F at x over all of its points.
double At(const TFunkceR& F, double x) { return InterpolateFunkceR(F, int(F.size()) - 1, x); }

// The open-field modification at the distance d (mm) from the axis, the entry of d rounded.
double OpenFieldAt(const std::vector<double>& T, double d) {
  d = std::abs(d);
  // The first check keeps NaN, infinity and distances far past the table away from the rounding
  // and the size_t conversion. The second check catches a distance that rounds to one entry past
  // the end. Example: with 301 entries (0..300 mm), 300.4 mm reads entry 300 and 300.6 mm throws.
  if (!std::isfinite(d) || d > double(T.size()) + 1) {
    throw EVemraError("No open-field modification factor at " + Num(d) + " mm from the axis (the table ends at " +
                      std::to_string(int64_t(T.size()) - 1) + " mm)");
  }
  const size_t i = size_t(Round(d));
  if (i >= T.size()) {
    throw EVemraError("No open-field modification factor at " + Num(d) + " mm from the axis (the table ends at " +
                      std::to_string(int64_t(T.size()) - 1) + " mm)");
  }
  const double v = T[i];
  // Callers in this file divide by the result, so a zero or negative entry is refused rather than
  // returned.
  if (!(v > 0) || !std::isfinite(v)) {
    throw EVemraError("The open-field modification factor at " + std::to_string(i) + " mm is not positive");
  }
  return v;
}

// The relative change of the average gamma; a previous value of 0 never counts as converged.
bool Converged(double avG, double avGPrevious) {
  // Example: a previous average of 0.5000 and a new one of 0.5004 give a relative change of
  // 0.0008, which is below 0.001, so the fit counts as converged.
  if (avGPrevious == 0) return false;
  return std::abs(avG - avGPrevious) / avGPrevious < kConvergence;
}

// Divides by the value at -40 mm (the open side), limits to 0.005 .. 1 and makes the profile
// never increase from the open side into the shadow.
void NormaliseShadowProfile(std::vector<double>& Q, const char* what) {
  // Q must hold the 81 edge points: index 0 is x = -40 mm and index 40 is x = 0.
  const double q0 = Q.front();
  if (!(q0 > 0) || !std::isfinite(q0)) {
    throw EVemraError(std::string("The fitted ") + what + " profile is not positive at -40 mm");
  }
  for (double& v : Q) v = std::clamp(v / q0, kLowestFluence, 1.0);
  // After the clamp Q[0] is 1. This pass makes entries 0..40 non-increasing and the next pass
  // carries that on to entry 80, so the whole profile falls from the open side toward +40 mm.
  for (size_t i = 40; i >= 1; --i) Q[i - 1] = std::max(Q[i - 1], Q[i]);
  for (size_t i = 41; i < Q.size(); ++i) Q[i] = std::min(Q[i], Q[i - 1]);
}

// Turns an 81-point table into a profile whose entry i sits at x = i - 40 mm.
TFunkceR ProfileOf(const std::vector<double>& Q) {
  TFunkceR P(Q.size());
  for (size_t i = 0; i < Q.size(); ++i) P[i] = {double(i) - kEdgeReach, Q[i]};
  return P;
}

// The position where the profile takes 0.5; throws when it never does.
double HalfPoint(const TFunkceR& P, const std::string& what) {
  if (P.size() < 2) throw EVemraError(what + " has too few points");
  // INVRFLINP looks for the abscissa where the profile equals 0.5; NotFoundValue means it found no
  // crossing.
  const double s = INVRFLINP(P, int(P.size()) - 1, 0.5);
  if (s == NotFoundValue || !std::isfinite(s)) throw EVemraError(what + " never takes the value 0.5");
  return s;
}

// Every point x takes the value the profile had at x + s.
void ShiftProfile(TFunkceR& P, double s) {
  // The copy is read while P is rewritten, so every point reads the unshifted profile. Example:
  // with s = 1.5, the point at x = 0 takes the old value at 1.5 mm, so a 50 % point that was at
  // 1.5 mm ends up at 0.
  const TFunkceR old = P;
  for (THFunkceR& e : P) e.f = At(old, e.x + s);
}

// A fitted fluence must be a usable table before it is read.
void RequireUsable(const TFunkceR& F, const std::string& what) {
  // A NaN or infinite point would pass unnoticed through the interpolations that follow, so any
  // single one of them stops the step.
  for (const THFunkceR& e : F) {
    if (!std::isfinite(e.x) || !std::isfinite(e.f)) throw EVemraError(what + " holds a value that is not a number");
  }
}

}  // namespace

// --- Open field: one iteration -----------------------------------------------------------------

bool TModelzareniX::VypocetFluncnichPrf_OP(const TDozimetrickaData& DD, int32_t Iter) {
  // The counters restart for this iteration; the PFS fits below count into them.
  TBuildState& st = BuildState;
  try {
    st.MaxGamaPFS = 0;
    st.AvGPFS = 0;
    const int32_t href = Href();
    // The profiles must have been measured at the source distance this geometry implies. Example:
    // SSDr 1000 and Href 100 in SAD geometry require SFD 900; in SSD geometry they require 1000.
    const int32_t OK = GeomExpDat() == _SADg ? SSDr() - href : SSDr();
    if (DD.KolPrf.SFD != OK) throw EVemraError("KDPrf.SFD<>OK");
    const ArrayOfRPoints sizes = DD.KolPrf.GetProfilesFieldSizes(kNone, href);
    if (sizes.size() < 3) throw EVemraError("Incomplete data dose profiles (Number of profiles<3)");

    std::vector<double> M = VypoceFluenPrf_Diag(DD.KolPrf, Iter);
    if (M.empty()) throw EVemraError("Function VypoceFluenPrf_Diag fault");
    // The edge fits below divide by OpModF. On the first iteration OpModF takes the diagonal
    // fluence undivided; on later iterations it keeps the previous iteration's result until the
    // end of this method.
    if (Iter == 1) OpModF = M;  // the first edge profiles read the first approximation

    auto E = std::make_unique<TFPrfL_Svazek>();
    // Fields go in the reverse of the order GetProfilesFieldSizes returns. Each field adds its X
    // and Y edge profiles at Href and shift entries (half side, 0). The collected set replaces
    // FieldEdges before the diagonal is corrected.
    for (auto it = sizes.rbegin(); it != sizes.rend(); ++it) {
      const TPointR size = *it;
      const std::unique_ptr<TProfilPole> X = DD.KolPrf.GetProfilPole(size, kNone, href, OsaX);
      const std::unique_ptr<TProfilPole> Y = DD.KolPrf.GetProfilPole(size, kNone, href, OsaY);
      if (!X || !Y) throw EVemraError(FieldLabel(size) + "Incomplete data dose profiles");
      TFunkceR FPrfX, FPrfY;
      THFunkceR ShiftX, ShiftY;
      VypocetFluenPrfLamel(*X, *Y, Iter, FPrfX, FPrfY, ShiftX, ShiftY);
      if (FPrfX.empty() || FPrfY.empty()) {
        throw EVemraError(FieldLabel(size) + "Function \"VypocetFluenPrfLamel\" fault");
      }
      E->Add_Shift(OsaX, ShiftX);
      E->Add_Shift(OsaY, ShiftY);
      E->Add_FPrfL(size, FPrfX, FPrfY);
    }
    FieldEdges = std::move(E);

    // The diagonal of the largest field crosses its edges: the fluence there is the edge
    // profiles' part, not the modification's.
    const TPointR mp = OwnerOrThrow().MaxPole_p();
    const double d = std::hypot(mp.X, mp.Y);
    if (!(d > 0)) throw EVemraError("The largest field of the unit has no size");
    const TRozmeryPole R{-mp.X / 2, mp.X / 2, mp.Y / 2, -mp.Y / 2};
    // The edge profiles are taken for the equivalent side 2XY/(X+Y); for example, a 400 x 400 mm
    // field gives 400 mm.
    const std::unique_ptr<TFlPrfLP> LP = VytvorFlPrfLP(*this, R, 2 * mp.X * mp.Y / (mp.X + mp.Y), nullptr);
    if (!LP) throw EVemraError("No edge profiles for the largest field");
    const TFieldEdgeFactors edges(*this, R, nullptr, *LP, nullptr);
    for (size_t i = 0; i < M.size(); ++i) {
      // The unit vector (mp.X/d, mp.Y/d) walks the diagonal in 1 mm steps, matching the 1 mm
      // entries of M.
      const double e = edges.At({double(i) * mp.X / d, double(i) * mp.Y / d});
      if (!(e > 0) || !std::isfinite(e)) {
        throw EVemraError("The edge factor at " + std::to_string(i) + " mm on the diagonal is not positive");
      }
      // Dividing out the edge factor leaves in OpModF only the part that does not belong to the
      // edge profiles.
      M[i] /= e;
    }
    OpModF = std::move(M);
    return true;
  } catch (const std::exception& e) {
    ReportClassError("TModelzareniX", "VypocetFluncnichPrf_OP", e.what());
    return false;
  }
}

std::vector<double> TModelzareniX::VypoceFluenPrf_Diag(const TKolekceProfiluPoli& KolPrf, int32_t Iter) {
  try {
    const int32_t href = Href();
    const TPointR mp = OwnerOrThrow().MaxPole_p();
    // The largest field's diagonal profile at Href is fitted first. Its own depth h is then also
    // used to look up the axis profiles.
    const std::unique_ptr<TProfilPole> P = KolPrf.GetProfilPole(mp, kNone, href, Uhlopricka);
    if (!P) throw EVemraError("No diagonal profile");
    const int32_t h = P->Hloubka;
    const TFunkceR F = PFS(P->RozmeryPole, nullptr, Uhlopricka, h, 0, P->Krivka, Iter, nullptr);
    if (F.empty()) throw EVemraError("Calculation of fluence profile fault (diagonal profile)");
    RequireUsable(F, "The diagonal fluence");
    const TPointR ps = P->RozmeryPole;
    // M reaches 40 mm past the field's corner along the diagonal, since 40 mm along each axis is
    // 40√2 mm on the diagonal. Example: 400 x 400 mm gives round(565.7) = 566, half of it 283,
    // plus 56.6, so n = 340 and M has entries 0..340 mm.
    const int32_t n = Round(Round(std::hypot(ps.X, ps.Y)) * 0.5 + kEdgeReach * std::numbers::sqrt2);
    if (n < 0) throw EVemraError("The diagonal profile's field has no size");
    std::vector<double> M(size_t(n) + 1);
    for (size_t i = 0; i < M.size(); ++i) M[i] = At(F, double(i));

    const ArrayOfRPoints sizes = KolPrf.GetProfilesFieldSizes(kNone, href);
    if (sizes.empty()) throw EVemraError("Only diagonal profile");
    for (const TPointR& size : sizes) {
      for (const TOsa axis : {OsaX, OsaY}) {
        const int32_t half = Round((axis == OsaX ? size.X : size.Y) / 2);
        // Axis profiles of every field with a half side of at least 10 mm are fitted. Each one
        // averages its fluence from the axis to 40 mm inside the edge into M; for example, a 100 x
        // 100 field adds k = 0..10 mm. Half sides of 10..39 mm are fitted but add no point. The
        // average is a running one, so each later profile weighs as much as all earlier ones
        // together.
        if (half < kMinAveragedHalf) continue;
        const std::unique_ptr<TProfilPole> Q = KolPrf.GetProfilPole(size, kNone, h, axis);
        if (!Q) throw EVemraError(FieldLabel(size) + "Incomplete data dose profiles");
        const TFunkceR G = PFS(size, nullptr, axis, h, 0, Q->Krivka, Iter, nullptr);
        if (G.empty()) throw EVemraError("Calculation of fluence profile fault");
        RequireUsable(G, "The fluence along an axis");
        for (int32_t k = 0; k <= half - int32_t(kEdgeReach) && k <= n; ++k) M[size_t(k)] = (M[size_t(k)] + At(G, k)) / 2;
      }
    }

    // Only the first max(side) entries are smoothed; for example, a 400 x 400 field gives min(341,
    // 400), which is all of M.
    const size_t m = std::min(M.size(), size_t(std::max(Round(std::max(mp.X, mp.Y)), 0)));
    if (m > 0) {
      const std::vector<double> smoothed = SmoothCurve(std::vector<double>(M.begin(), M.begin() + std::ptrdiff_t(m)), 4, 5);
      std::copy(smoothed.begin(), smoothed.end(), M.begin());
    }
    // M is normalised to 1 on the axis, and negative values become 0.
    const double axis = M[0];
    if (!(axis != 0) || !std::isfinite(axis)) throw EVemraError("The diagonal fluence on the axis is 0");
    for (double& v : M) v = std::max(v / axis, 0.0);
    return M;
  } catch (const std::exception& e) {
    ReportClassError("TModelZareniX", "VypoceFluenPrf_Diag", e.what());
    return {};
  }
}

void TModelzareniX::VypocetFluenPrfLamel(const TProfilPole& PrfX, const TProfilPole& PrfY, int32_t Iter,
                                         TFunkceR& FPrfX, TFunkceR& FPrfY, THFunkceR& ShiftX, THFunkceR& ShiftY) {
  // The outputs are cleared first, so any failure leaves both empty, which is what the caller
  // tests for.
  FPrfX.clear();
  FPrfY.clear();
  try {
    const TOzrJednotka& unit = OwnerOrThrow();
    const bool fff = unit.Zareni_p() == X_FFF;
    const int32_t href = Href();
    for (const TOsa axis : {OsaX, OsaY}) {
      const TProfilPole& prf = axis == OsaX ? PrfX : PrfY;
      TFunkceR C = prf.Krivka;
      const TPointR size = prf.RozmeryPole;
      const std::string label = FieldLabel(size);
      const double side = axis == OsaX ? size.X : size.Y;
      const double half = side / 2;
      if (C.empty()) throw EVemraError(label + "Missing measurement curve");
      // Flattened beams get S = -1 and a 3 mm tolerance. FFF beams get the renormalisation value
      // and a 4 mm tolerance.
      double S = -1, tolerance = 3;
      if (fff) {
        const std::vector<double>& k = unit.FFF_koef_p();
        if (k.size() != 5) throw EVemraError("The flattening-filter-free unit has no renormalisation coefficients");
        // S is a rational function of the field side and Href, both in cm (0.1 × mm): (k0 +
        // k1·side + k2·href) / (1 + k3·side + k4·href).
        S = (k[0] + 0.1 * side * k[1] + 0.1 * href * k[2]) / (1 + 0.1 * side * k[3] + 0.1 * href * k[4]);
        if (!std::isfinite(S)) throw EVemraError(label + "The renormalisation value is not a number");
        tolerance = 4;
      }
      // C is a copy, so symmetrising it leaves the measured curve unchanged.
      SymmetrizeProfile(C, true, S, fff);
      // Only the first iteration compares the width at 0.5 with the nominal side. In SSD geometry
      // the nominal side is projected to depth Href. Example: SSDr 1000, Href 100 and a 100 mm
      // side expect 110 mm, so a width outside 107..113 mm stops the fit.
      if (Iter == 1) {
        const double w = ProfileWidth(C, S, 0.5, fff);
        const double k = GeomExpDat() == _SSDg ? double(SSDr() + href) / SSDr() : 1.0;
        if (std::abs(w - 2 * half * k) > tolerance) {
          throw EVemraError(label + "Too big difference between nominal " + "and radiation field size");
        }
      }
      const TFunkceR F = PFS(size, nullptr, axis, href, 3, C, Iter, nullptr);
      if (F.empty()) throw EVemraError(label + "Calculation of fluence profile fault");
      RequireUsable(F, label + "The edge fluence");
      // The fitted fluence's first point must lie at least 25 mm from the half side.
      if (std::abs(half - F.front().x) < 25) throw EVemraError(label + "Inappropriate dose profile");

      std::vector<double> E(kEdgePoints);
      for (int32_t j = 0; j < kEdgePoints; ++j) {
        // Entry j samples u = j - 40 - half, covering the edge at -half from 40 mm outside (j = 0)
        // to 40 mm inside (j = 80). OpenFieldAt reads |u|, so OpModF must reach half + 40 mm.
        // Points with u ≥ 0 occur only for sides up to 80 mm and are set to 1.
        const double u = j - kEdgeReach - half;
        E[size_t(j)] = u < 0 ? std::min(1.0, At(F, u) / OpenFieldAt(OpModF, u)) : 1.0;
      }
      const double last = E.back();
      if (!(last > 0) || !std::isfinite(last)) throw EVemraError(label + "The edge fluence at +40 mm is not positive");
      // The profile is normalised to the point 40 mm inside and then made non-decreasing from the
      // shadow (entry 0) to the open side (entry 80). This is the reverse orientation of
      // NormaliseShadowProfile.
      for (double& v : E) v = std::clamp(v / last, kLowestFluence, 1.0);
      for (size_t j = 40; j >= 1; --j) E[j - 1] = std::min(E[j - 1], E[j]);
      for (size_t j = 40; j < 80; ++j) E[j + 1] = std::max(E[j + 1], E[j]);
      const TFunkceR smooth = SmoothCurve(ProfileOf(E), 2);
      if (axis == OsaX) {
        FPrfX = smooth;
        // The 0 shift stands until the open-field step adds entries holding the 50 % shift.
        ShiftX = {size.X / 2, 0};
      } else {
        FPrfY = smooth;
        ShiftY = {size.Y / 2, 0};
      }
    }
  } catch (const std::exception& e) {
    FPrfX.clear();
    FPrfY.clear();
    ReportError("Class", "TModelZareniX", "procedure", "VypocetFluenPrfLamel", e.what());
  }
}

// --- Open field: the whole step ----------------------------------------------------------------

bool TModelzareniX::VypocetSpektralniDistOP(const TDozimetrickaData& DD) {
  TBuildState& st = BuildState;
  // Z stays null until the record exists, so a failure before then leaves no record to mark.
  TZaznamKonfSvazku* Z = nullptr;
  bool result = false;
  try {
    const int32_t href = Href();
    const int32_t OK = GeomExpDat() == _SADg ? SSDr() - href : SSDr();
    if (DD.KolPrf.SFD != OK) throw EVemraError("KDPrf.SFD<>OK");
    Z = &ZaznamKonfSvazku.AddRecord(QStringLiteral("Fluence profiles"), QStringLiteral("Open Field"));
    // Both averages start at 1, so the first iteration is compared with 1. It stops at once only
    // if its average gamma is within 0.1 % of 1.
    Z->AvG = 1;
    Z->AvGi_1 = 1;
    st.MaxGamaPFS = 0;

    const std::unique_ptr<TProfilPole> P = DD.KolPrf.GetOPrfProSPD();
    if (!P) throw EVemraError("No open diagonal profile");
    TMatMi* matrix = nullptr;
    TFunkceR A, C;
    TRozmeryPole rect{};
    double G = 0;
    int32_t Dmes = 0;
    // The attenuation matrix is built only when this open profile was measured deeper than Href.
    // Otherwise the loop only fits the open field.
    if (P->Hloubka > href) {
      const double X = P->RozmeryPole.X, Y = P->RozmeryPole.Y;
      Dmes = P->Hloubka;
      SpekD.Dmes = Dmes;
      // A new matrix for "None", filled with Mi0, goes into SpekD. The pointer is then fetched
      // from SpekD, which owns the matrix after the move.
      auto mat = std::make_unique<TMatMi>();
      mat->WID = kNone;
      mat->MMI.fill(SpekD.Mi0);
      matrix = mat.get();
      SpekD.AddDataSpktDistr(std::move(mat));
      matrix = SpekD.GetMatMi(kNone);
      // Radii up to the half diagonal of the field shrunk by 40 mm at each edge; a field too
      // small for a second radius keeps the axis alone.
      const int32_t n = std::max(Trunc(std::hypot(X - 80, Y - 80) * 0.5 / kRadiusStep), 1);
      // Example: a 400 x 400 mm field gives hypot(320, 320)/2/20 = 11.3, so 11 radii: 0, 20 .. 200
      // mm.
      for (int32_t i = 0; i < n; ++i) A.push_back({kRadiusStep * i, 0});
      C = P->Krivka;
      if (C.empty()) throw EVemraError("The open diagonal profile has no points");
      rect = {-X / 2, X / 2, Y / 2, -Y / 2};
      // G scales from the measurement plane at depth Dmes to the map plane. Example: SSDr 1000, OK
      // 900 and Dmes 200 give G = 1000/1100 ≈ 0.909, so a map radius of 200 mm is 220 mm in the
      // measured profile.
      G = double(SSDr()) / double(OK + Dmes);
    }

    for (int32_t l = 1; l <= kMaxIterations; ++l) {
      st.MaxGamaPFS = 0;
      st.AvGPFS = 0;
      // Each pass refits the open field against the model the previous pass left. It then rebuilds
      // Tab_dSAR, which ScrRad reads.
      if (!VypocetFluncnichPrf_OP(DD, l)) throw EVemraError("Error runing function \"VypocetFluncnichPrf\"");
      Z->MaxGama = st.MaxGamaPFS;
      Z->AvGi_1 = Z->AvG;
      Z->AvG = st.AvGPFS;
      Z->PocetIt = l;
      VypocetTab_dSAR();
      if (Tab_dSAR.empty()) throw EVemraError("Calculation of Tab_dSAR fault");

      if (matrix) {
        // The measured field is mapped from the current fit on a 2 mm grid. T0 is the calculated
        // total dose on the axis at Dmes.
        const std::unique_ptr<TFluencniMapa> map = VytvorFluencniMapu(*this, rect, nullptr, nullptr, nullptr, kMapGrid);
        if (!map) throw EVemraError("Error at function \"VytvorFluencniMapu\"");
        const double s0 = ScrRad(Dmes, {0, 0}, G, *map, kScatterRays);
        if (s0 < 0) throw EVemraError("Error in \"ScrRad\" on the axis");
        const double T0 = PrRad(nullptr, Dmes, {0, 0}, *map) + s0;
        const double D = OK + Dmes;
        A[0].f = SpekD.Mi0;
        for (size_t i = 1; i < A.size(); ++i) {
          // Each radius is placed on the diagonal at r. rho is the point's distance from the
          // source, and t is the slant depth Dmes·rho/D.
          const double r = A[i].x / G;
          const TPointR p{r / std::numbers::sqrt2, r / std::numbers::sqrt2};
          const double rho = std::hypot(r, D);
          const double t = Dmes * rho / D;
          const double S = ScrRad(Dmes, p, G, *map, kScatterRays);
          if (S < 0) throw EVemraError("Error in \"ScrRad\" at the radius " + Num(A[i].x) + " mm");
          // The measured primary is the measured relative profile times the axis total, minus the
          // calculated scatter. The factor (rho/D)² removes the inverse-square fall-off.
          const double Pm = (At(C, r) * T0 - S) * (rho / D) * (rho / D);
          const double Pc = VypocetPrimarnihoZareni(*map, {G * p.X, G * p.Y}, Round(t));
          if (!(Pm > 0) || !(Pc > 0) || !std::isfinite(Pm) || !std::isfinite(Pc)) {
            throw EVemraError("The primary dose at the radius " + Num(A[i].x) + " mm is not positive (measured " +
                              Num(Pm) + ", calculated " + Num(Pc) + ")");
          }
          // A slant depth equal to Hm would divide by zero below.
          if (t == Hm) throw EVemraError("The slant depth at the radius " + Num(A[i].x) + " mm equals the depth of maximum");
          // Example: Pm/Pc = 0.99 and t - Hm = 200 mm give ln 0.99 = -0.01005, so A = Mi0 + 5.0e-5
          // per mm. A measured primary below the calculated one therefore raises the attenuation.
          A[i].f = SpekD.Mi0 - std::log(Pm / Pc) / (t - Hm);
        }
        const double reach = A.back().x + kMatrixStep;
        for (int32_t a = 0; a < kMatMiSide; ++a) {
          for (int32_t b = 0; b < kMatMiSide; ++b) {
            // Cell (a, b) lies (a - 25, b - 25) × 10 mm from the centre cell, with its radius
            // capped at 10 mm past the last radius. Example: cell (28, 29) is at hypot(30, 40) =
            // 50 mm.
            const double rho = std::min(std::hypot(kMatrixStep * (a - 25), kMatrixStep * (b - 25)), reach);
            matrix->MMI[size_t(a * kMatMiSide + b)] = At(A, rho);
          }
        }
      }
      Desktop().ProcessEvents();
      // The loop stops at convergence, or after one pass when the measured profiles are not dose
      // profiles.
      if (!st.DavkovePrfPFS || Converged(Z->AvG, Z->AvGi_1)) break;
    }

    // Every edge profile moves onto its 50 % point; the shift goes to the entry of the
    // profile's own half side along the axis.
    const ArrayOfRPoints sizes = DD.KolPrf.GetProfilesFieldSizes(kNone, href);
    for (int32_t j = 0; j < FieldEdges->KolekceFPrfL.Count(); ++j) {
      TFPrfL* e = FieldEdges->GetFlPrf(j);
      const TPointR* own = nullptr;
      for (const TPointR& s : sizes) {
        // The matching field is found by recomputing 2XY/(X+Y) with the same formula and comparing
        // exactly. When several fields share an EC, the last one wins.
        if (2.0 * s.X * s.Y / (s.X + s.Y) == e->EC) own = &s;
      }
      if (!own) throw EVemraError("No measured field for the edge profile of EC " + Num(e->EC) + " mm");
      const double sx = HalfPoint(e->FPrfX, "The X edge profile of EC " + Num(e->EC) + " mm");
      const double sy = HalfPoint(e->FPrfY, "The Y edge profile of EC " + Num(e->EC) + " mm");
      ShiftProfile(e->FPrfX, sx);
      ShiftProfile(e->FPrfY, sy);
      FieldEdges->Add_Shift(OsaX, {own->X / 2, sx});
      FieldEdges->Add_Shift(OsaY, {own->Y / 2, sy});
    }
    result = true;
  } catch (const std::exception& e) {
    SpekD.ClearItems();
    ReportClassError("TModelzareniX", "VypocetSpektralniDistOP", e.what());
    result = false;
  }
  // The record passes only when the step succeeded and the largest gamma is at most 1.
  if (Z) Z->Vyhovuje = result && Z->MaxGama <= 1;
  return result;
}

// --- Block edge --------------------------------------------------------------------------------

bool TModelzareniX::VypocetFluenPrfBlok(const TDozimetrickaData& DD) {
  TBuildState& st = BuildState;
  try {
    const TProfil_B_MLC* B = DD.PrfBlk.get();
    if (!B) throw EVemraError("Error: Missing measured data (block)");
    if (B->Profil.empty()) throw EVemraError("Missing measurement curve of block (dose profile in axis X)");
    const TPointR S = B->VelikostPole;
    const double h = B->h;
    TFunkceR M = B->Profil;
    // The measured curve is normalised to 1 at -40 mm, the open side.
    const double m40 = At(M, -kEdgeReach);
    if (!(m40 > 0) || !std::isfinite(m40)) throw EVemraError("The measured block profile is not positive at -40 mm");
    for (THFunkceR& e : M) e.f /= m40;

    TZaznamKonfSvazku* R = &ZaznamKonfSvazku.AddRecord(QStringLiteral("Fluence profiles"), QStringLiteral("Block Field"));
    // AvG starts at 0, so the first convergence test compares with 0, which never converges. At
    // least two passes therefore run, unless the profiles are not dose profiles.
    R->AvG = 0;
    R->AvGi_1 = 1.0;
    st.MaxGamaPFS = 0;

    for (int32_t it = 1; it <= kMaxIterations; ++it) {
      st.MaxGamaPFS = 0;
      st.AvGPFS = 0;
      auto P = std::make_unique<TFPrfMLC_B>();
      P->setZS_p(0);
      // Kind 1 fits the normalised block curve against the current MFBloku.
      TFunkceR F = PFS(S, nullptr, OsaX, h, 1, M, it, nullptr);
      if (F.empty()) throw EVemraError("Calculation of fluence profile fault");
      RequireUsable(F, "The block fluence");
      R->MaxGama = st.MaxGamaPFS;
      R->AvGi_1 = R->AvG;
      R->AvG = st.AvGPFS;
      R->PocetIt = it;
      // The open-field modification is divided out relative to its value 40 mm off axis, leaving
      // the block's own shadow. OpModF must already hold the open-field fit, or OpenFieldAt
      // throws.
      const double at40 = OpenFieldAt(OpModF, kEdgeReach);
      for (THFunkceR& e : F) e.f *= at40 / OpenFieldAt(OpModF, e.x);
      F = SmoothCurve(F, 3);
      std::vector<double> Q(kEdgePoints);
      for (int32_t i = 0; i < kEdgePoints; ++i) Q[size_t(i)] = std::min(1.0, At(F, i - kEdgeReach));
      NormaliseShadowProfile(Q, "block");
      P->FPrf = ProfileOf(Q);
      // ZS extrapolates the slope of the last 10 mm to 20 mm past +40 mm. Example: Q[80] = 0.02
      // and Q[70] = 0.025 give 0.02 - 0.01 = 0.01.
      P->setZS_p(Q[80] + 20 * (Q[80] - Q[70]) / 10);
      // MFBloku is replaced on each pass, so the next pass fits against it.
      MFBloku = std::move(P);
      if (!st.DavkovePrfPFS || Converged(R->AvG, R->AvGi_1)) {
        // Without dose profiles no gamma is reported, and the record passes.
        if (!st.DavkovePrfPFS) R->MaxGama = 0;
        R->Vyhovuje = R->MaxGama <= 1;
        break;
      }
      Desktop().ProcessEvents();
    }
    return true;
  } catch (const std::exception& e) {
    MFBloku.reset();
    ReportClassError("TModelzareniX", "VypocetFluenPrfBlok", e.what());
    return false;
  }
}

// --- Leaf ends ---------------------------------------------------------------------------------

bool TModelzareniX::VypocetFluenPrf_MLC(const TDozimetrickaData& DD) {
  TBuildState& st = BuildState;
  try {
    const TOzrJednotka& unit = OwnerOrThrow();
    TMLC* mlc = unit.Ozr() ? unit.Ozr()->MLC.get() : nullptr;
    if (!mlc) throw EVemraError("The machine of the unit has no MLC record");
    // Without measured MLC profiles the step changes nothing and succeeds, unless the MLC has Add
    // or BackUpClona set.
    if (!DD.KolPrfMLC) {
      if (mlc->Add || mlc->BackUpClona) throw EVemraError("No measured data (MLC)");
      return true;
    }
    const int32_t N = DD.KolPrfMLC->Count();
    std::vector<const TProfil_B_MLC*> profiles;
    // Every item is checked before the record is appended, so a bad item leaves no record.
    for (int32_t j = 0; j < N; ++j) {
      const TProfil_B_MLC* B = DD.KolPrfMLC->ItemAs<TProfil_B_MLC>(j);
      if (!B) throw EVemraError("Item " + std::to_string(j) + " of the MLC profiles is not an MLC profile");
      if (B->Profil.empty()) throw EVemraError("Missing measurement curve of MLC profile " + std::to_string(j));
      profiles.push_back(B);
    }
    TZaznamKonfSvazku* R = &ZaznamKonfSvazku.AddRecord(QStringLiteral("Fluence profiles"), QStringLiteral("MLC Field"));
    R->AvG = 0;
    R->AvGi_1 = 1.0;
    st.MaxGamaPFS = 0;
    const TPointR maxPole = unit.MaxPole_p();

    for (int32_t it = 1; it <= kMaxIterations; ++it) {
      auto C = std::make_unique<TKolekceFlPrfMLC>();
      C->Shifts.assign(size_t(N), THFunkceR{});
      TMLeaf L(*mlc);
      st.MaxGamaPFS = 0;
      st.AvGPFS = 0;
      for (int32_t j = 0; j < N; ++j) {
        const TProfil_B_MLC& B = *profiles[size_t(j)];
        const double h = B.h;
        std::vector<double> Q(kEdgePoints);
        double EC;
        TRozmeryPole E;
        // With two or more profiles, each profile is its own field. EC is its equivalent side, the
        // leaves open to its size, and the kind 4 fit uses a field as wide as the largest X, with
        // the profile's Y.
        if (N >= 2) {
          const double X = B.VelikostPole.X, Y = B.VelikostPole.Y;
          EC = 2 * X * Y / (X + Y);
          E = {X / 2, X / 2, Y / 2, Y / 2};
          if (!L.MLCzPole(E)) throw EVemraError("Function TMLeaf.MLCzPole fault");
          const TFunkceR F = PFS({maxPole.X, Y}, nullptr, OsaX, h, 4, B.Profil, it, &L);
          if (F.empty()) throw EVemraError("Error in function \"PFS\"");
          RequireUsable(F, "The leaf-end fluence");
          for (int32_t k = 0; k < kEdgePoints; ++k) {
            // Entry k samples d = k - 40 + X/2, from 40 mm inside the leaf end (k = 0) to 40 mm
            // outside it (k = 80), divided by the open-field modification. Values of d below 0,
            // past the axis, give 1.
            const double d = k - kEdgeReach + X / 2;
            Q[size_t(k)] = d >= 0 ? std::min(1.0, At(F, d) / OpenFieldAt(OpModF, d)) : 1.0;
          }
        } else {
          // A single profile is fitted as a 150 x 150 mm field with kind 2. It is normalised at
          // -40 mm and corrected for the open field relative to 40 mm, as the block profile is.
          EC = 100;
          E = {75, 0, 75, 75};
          if (!L.MLCzPole(E)) throw EVemraError("Function TMLeaf.MLCzPole fault");
          TFunkceR M = B.Profil;
          const double m40 = At(M, -kEdgeReach);
          if (!(m40 > 0) || !std::isfinite(m40)) throw EVemraError("The measured MLC profile is not positive at -40 mm");
          for (THFunkceR& e : M) e.f /= m40;
          TFunkceR F = PFS({150, 150}, nullptr, OsaX, h, 2, M, it, &L);
          if (F.empty()) throw EVemraError("Error in function \"PFS\"");
          RequireUsable(F, "The leaf-end fluence");
          const double at40 = OpenFieldAt(OpModF, kEdgeReach);
          for (THFunkceR& e : F) e.f *= at40 / OpenFieldAt(OpModF, e.x);
          for (int32_t k = 0; k < kEdgePoints; ++k) Q[size_t(k)] = At(F, k - kEdgeReach);
        }
        NormaliseShadowProfile(Q, "leaf-end");
        auto item = std::make_unique<TFPrfMLC_B>();
        item->FPrf = SmoothCurve(ProfileOf(Q), 2);
        item->setEC(EC);
        if (j == 0) {
          const TFunkceR& q = item->FPrf;
          // ZS comes from the first profile: the slope of the last 10 mm extrapolated 30 mm past
          // +40 mm, but never below 0.005. Example: 0.02 and 0.025 give 0.02 - 0.015 = 0.005.
          C->ZS = std::max(kLowestFluence, q[80].f + 30 * (q[80].f - q[70].f) / 10);
        }
        C->Shifts[size_t(j)] = {E.X2, 0};
        C->KolekceFlPrfMLC.Add(std::move(item));
      }
      // The collection is replaced on each pass, so the next fit sees the current leaf-end
      // profiles.
      KolekceFlPrfMLC = std::move(C);
      R->MaxGama = st.MaxGamaPFS;
      R->AvGi_1 = R->AvG;
      R->AvG = st.AvGPFS;
      if (!st.DavkovePrfPFS || Converged(R->AvG, R->AvGi_1)) {
        R->MaxGama = st.MaxGamaPFS;
        R->AvGi_1 = R->AvG;
        R->AvG = st.AvGPFS;
        // The record takes its iteration count only when the loop stops early.
        R->PocetIt = it;
        if (!st.DavkovePrfPFS) R->MaxGama = 0;
        R->Vyhovuje = R->MaxGama <= 1;
        break;
      }
      Desktop().ProcessEvents();
    }

    // Only with two or more profiles is each leaf-end profile moved onto its 50 % point, with the
    // shift going into its own entry. A single profile keeps a shift of 0.
    if (N >= 2) {
      TKolekceFlPrfMLC& K = *KolekceFlPrfMLC;
      for (int32_t j = 0; j < K.PocetProfilu(); ++j) {
        TFPrfMLC_B* p = K.KolekceFlPrfMLC.ItemAs<TFPrfMLC_B>(j);
        const double s = HalfPoint(p->FPrf, "The leaf-end profile " + std::to_string(j));
        K.Shifts[size_t(j)].f = s;
        ShiftProfile(p->FPrf, s);
      }
    }
    return true;
  } catch (const std::exception& e) {
    KolekceFlPrfMLC.reset();
    ReportClassError("TModelzareniX", "VypocetFluenPrf_MLC", e.what());
    return false;
  }
}
