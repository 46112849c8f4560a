// Two steps of building a photon model from measured data: the TAR table from the open-field
// depth doses, and the step that fits a fluence profile to a measured profile, either as a first
// approximation or as one correction of the model's current fluence.

#include "beammodel/photon_fitting.h"

#include "beammodel/field_fluence_maps.h"
#include "beammodel/photon_dose.h"
#include "beammodel/profile_procedures.h"
#include "beammodel/wedge_config_records.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/parallel_for.h"
#include "geometry/tabulated_functions.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t kTarRows = 551;           // depths 0..550 mm
constexpr int32_t kLastTarDepth = kTarRows - 1;
constexpr int32_t kMinOpenCurves = 5;
constexpr double kLargestFieldNeeded = 300;  // mm
constexpr int32_t kMinMeasuredDepth = 200;   // mm
constexpr int32_t kFitRows = 50;             // the extension is fitted on the last 51 measured rows
constexpr double kRowRise = 0.0001;          // least rise of a TAR row from one column to the next
constexpr double kTprRadiusIndex = 5.64;     // column of the radius of a 100 mm square field

constexpr double kCorrectionPower = 1.6;
constexpr double kNoDose = 1e-14;
constexpr double kGammaFloor = 0.05;  // calculated relative doses below this get no gamma
constexpr double kDoseTolerance = 0.02, kDistanceTolerance = 2;  // gamma 1: 2 % or 2 mm
constexpr double kAgreement = 0.01;  // within 1 % no distance is sought
constexpr int32_t kScatterRayStep = 10;
constexpr double kEdgeWindow = 40;   // mm: the block and leaf profiles' reach
constexpr uint8_t kLastProfileKind = 4;

std::string Num(double v) {
  std::ostringstream s;
  s.precision(10);
  s << v;
  return s.str();
}

double RequireFinite(double v, const char* what) {
  if (!std::isfinite(v)) throw EVemraError(std::string(what) + " is not a finite number");
  return v;
}

std::string CurveName(const THD& c) {
  return "Not suitable depth dose curve (square=" + std::to_string(Round(c.VelikostPole)) + " mm)";
}

double At(const TFunkceR& F, double x) { return InterpolateFunkceR(F, int(F.size()) - 1, x); }

}  // namespace

// --- TAR table -------------------------------------------------------------------------------

bool TModelzareniX::VypocetTabulkyTAR(TDozimetrickaData& DD) {
  bool ok = false;
  try {
    // 1. Checks.
    if (DD.KolHD.Count() < kMinOpenCurves) throw EVemraError("Too few depth dose curves to calculate the TAR table (<5)");
    const std::vector<THD*> L = DD.KolHD.Get_KolHD(QStringLiteral("None"));
    if (int32_t(L.size()) < kMinOpenCurves) throw EVemraError("Too few depth dose curves to calculate the TAR table  (<5)");
    if (!(L.back()->VelikostPole >= kLargestFieldNeeded)) {
      throw EVemraError("Depth dose curve for field size 300x300 mm (or bigger) must be measured");
    }
    int32_t D = 0;
    bool first = true;
    for (const THD* c : L) {
      if (c->KrivkaHD.empty()) throw EVemraError(CurveName(*c));
      for (const THFunkceR& e : c->KrivkaHD) {
        if (e.f == 0 || !std::isfinite(e.f) || !std::isfinite(e.x)) throw EVemraError(CurveName(*c));
      }
      const int32_t last = Round(c->KrivkaHD.back().x);
      D = first ? last : std::min(D, last);
      first = false;
    }
    if (D < kMinMeasuredDepth) throw EVemraError(" Maximum depth of measurement DDC have to be higher then 20 cm;");
    // The table ends at 550 mm: deeper measurements are read only that far.
    D = std::min(D, kLastTarDepth);
    if (PS.empty()) throw EVemraError("No peak-scatter factors");
    const double ssd = DD.KolHD.SSD, ssdr = SSDr();
    if (!(ssd > 0) || !(ssdr > 0)) throw EVemraError("The source-surface distances of the depth doses must be positive");

    // 2. The table: the half diagonal of the largest field in whole centimetres.
    const double Smax = L.back()->VelikostPole;
    RmaxF = 10 * Trunc(std::numbers::sqrt2 * Smax * 0.05);
    const int32_t cols = RmaxF / 10 + 1;
    TAR.assign(size_t(kTarRows), std::vector<double>(size_t(cols), 0.0));

    // 3, 4. Depth of maximum; each curve relative to its value there.
    Hm = Round(DD.KolHD.Get_Dmax());
    for (THD* c : L) {
      const double v = At(c->KrivkaHD, Hm);
      if (!(v > 0) || !std::isfinite(v)) throw EVemraError(CurveName(*c));
      for (THFunkceR& e : c->KrivkaHD) e.f /= v;
    }

    // 5. Depth doses of the fields as they are at the surface, on the sides at depth d.
    const size_t n = L.size();
    std::vector<double> S(n);
    for (size_t i = 0; i < n; ++i) S[i] = L[i]->VelikostPole * ssd / ssdr;
    std::vector<TFunkceR> Q(size_t(D) + 1, TFunkceR(n));
    {
      TFunkceR T(n);
      for (int32_t d = 0; d <= D; ++d) {
        for (size_t i = 0; i < n; ++i) T[i] = {S[i], At(L[i]->KrivkaHD, d)};
        const double inverseSquare = std::pow((ssd + d) / (ssd + Hm), 2);
        for (size_t i = 0; i < n; ++i) Q[size_t(d)][i] = {S[i], inverseSquare * At(T, S[i] * ssd / (ssd + d))};
      }
    }

    // 6, 7. Rows: measured columns, then the columns beyond the largest field.
    const double sqrtPi = std::sqrt(std::numbers::pi);
    const double R = S.back() * 0.1 / sqrtPi;
    for (int32_t d = 0; d <= D; ++d) {
      std::vector<double>& T = TAR[size_t(d)];
      const TFunkceR& q = Q[size_t(d)];
      for (int32_t k = 0; k < cols; ++k) {
        double& t = T[size_t(k)];
        if (k <= R) {
          t = At(q, 10.0 * k * sqrtPi) * At(PS, 10.0 * k);
          if (k > 0 && T[size_t(k - 1)] >= t) t = T[size_t(k - 1)] + kRowRise;
        } else if (d > Hm) {
          if (k < 3) throw EVemraError("The largest field is too small to extend the TAR table");
          const double a = (T[size_t(k - 1)] - T[0]) / (k - 1);
          const double b = a - (T[size_t(k - 2)] - T[0]) / (k - 2);
          t = T[0] + k * (a + b);
          if (T[size_t(k - 1)] > t) t = T[size_t(k - 1)];
        } else {
          t = At(q, 10 * R * sqrtPi) * At(PS, 10 * R);
        }
      }
    }

    // 8. Beyond the deepest measurement: ln TAR straight in depth, fitted on the last 51 rows.
    for (int32_t k = 0; k < cols; ++k) {
      TFunkceR pts;
      pts.reserve(size_t(kFitRows) + 1);
      for (int32_t d = D - kFitRows; d <= D; ++d) {
        const double t = TAR[size_t(d)][size_t(k)];
        if (!(t > 0)) {
          throw EVemraError("Value of TAR<0 (h=" + std::to_string(d) + "; r=" + std::to_string(10 * k) + ")");
        }
        pts.push_back({double(d), std::log(t)});
      }
      double a = 0, b = 0, r = 0;
      if (!RGLWEP(pts, kFitRows, a, b, r)) throw EVemraError("Function \"RGLWEP\" fault");
      for (int32_t d = D + 1; d <= kLastTarDepth; ++d) TAR[size_t(d)][size_t(k)] = std::exp(a + b * d);
    }

    // 9. The open curves end with the maximum 1.
    for (THD* c : L) {
      const double m = MaximumOfCurve(c->KrivkaHD).f;
      if (!(m > 0)) throw EVemraError(CurveName(*c));
      for (THFunkceR& e : c->KrivkaHD) e.f /= m;
    }

    // 10 - 15. Quantities derived from the table.
    TPR_20_10 = RequireFinite(InterpolateArrayAtIndex(TAR[200], kTprRadiusIndex) /
                                  InterpolateArrayAtIndex(TAR[100], kTprRadiusIndex),
                              "TPR20/10");
    const int32_t Dmes = SpekD.Dmes;
    if (Dmes <= Hm || Dmes > kLastTarDepth) {
      throw EVemraError("The depth of the open-field attenuation (" + std::to_string(Dmes) + " mm) lies outside " +
                        std::to_string(Hm + 1) + ".." + std::to_string(kLastTarDepth) + " mm");
    }
    SpekD.Mi0 = RequireFinite(-std::log(TAR[size_t(Dmes)][0]) / (Dmes - Hm), "The attenuation on the axis");
    Hbu = Round(0.875 * Hm);
    if (!VypocetTabulky_dPr()) throw EVemraError("Error in function \"VypocetTabulky_dPr\"");
    TAR_0.resize(size_t(kTarRows));
    for (size_t d = 0; d < size_t(kTarRows); ++d) TAR_0[d] = TAR[d][0];
    const TZareni z = OwnerOrThrow().Zareni_p();
    const double mi = (z == Cs137 || z == Co60) ? std::log(TAR_0[100]) / (Hm - 100)
                                                : -std::log(TAR_0[200] / TAR_0[100]) / 100;
    Mi = RequireFinite(mi, "The effective attenuation");
    ok = true;
  } catch (const std::exception& e) {
    const size_t cols = size_t(std::max(RmaxF, 0) / 10 + 1);
    for (size_t d = 0; d < TAR.size() && d < size_t(kTarRows); ++d) {
      std::vector<double>& row = TAR[d];
      std::fill(row.begin(), row.begin() + std::ptrdiff_t(std::min(cols, row.size())), 0.0);
    }
    ReportClassError("TModelzareniX", "VypocetTabulkyTAR", e.what());
  }
  auto record = std::make_unique<TZaznamKonfSvazku>();
  record->Funkce = QStringLiteral("TAR");
  record->Svzk = QStringLiteral("DDC");
  record->PocetIt = 0;
  record->MaxGama = -1;
  record->Vyhovuje = ok;
  ZaznamKonfSvazku.Add(std::move(record));
  return ok;
}

// --- Fluence-profile fitting step --------------------------------------------------------------

TProfileFitGeometry ProfileFitGeometry(const TModelzareniX& M, double h) {
  const double ssdr = M.SSDr();
  double dist;
  switch (M.GeomExpDat()) {
    case _SSDg:
      dist = ssdr + h;
      break;
    case _SADg:
      dist = ssdr + h - M.Href();
      break;
    default:
      throw EVemraError("Unknown geometry of the measured data");
  }
  const double F = ssdr / dist;
  if (!(F > 0) || !std::isfinite(F)) throw EVemraError("The depth of the profile leaves no distance from the source");
  return {F, Round(dist)};
}

TPointR ProfilePoint(TOsa Osa, double x) {
  switch (Osa) {
    case OsaX:
      return {x, 0};
    case OsaY:
      return {0, x};
    case Uhlopricka:
      return {x / std::numbers::sqrt2, x / std::numbers::sqrt2};
    default:
      throw EVemraError("Unknown axis of the profile");
  }
}

TProfileFitRange ProfileFitRange(uint8_t Druh, TOsa Osa, TPointR Pole, const TKlFiltr* Kl, const TFunkceR& DPrf,
                                 double F) {
  switch (Druh) {
    case 1:
    case 2:
      return {-kEdgeWindow, kEdgeWindow / F};
    case 4:
      return {0, Pole.Y / 2 + 30};
    case 0:
    case 3:
      break;
    default:
      throw EVemraError("Unknown profile kind " + std::to_string(Druh));
  }
  if (DPrf.empty()) throw EVemraError("Dose profile is empty");
  auto alongSide = [&](double side) {
    if (Kl) return (side / 2) / F;
    return std::min((std::abs(DPrf.front().x) - 10) / F, (side / 2 + 30) / F);
  };
  switch (Osa) {
    case OsaX:
      return {0, alongSide(Pole.X)};
    case OsaY:
      return {0, alongSide(Pole.Y)};
    case Uhlopricka: {
      const double w = ProfileWidth(DPrf, -1, 0.5, false);
      return {0, std::min(std::hypot(Pole.X, Pole.Y) / 2 / F, w / 2 / F) - std::numbers::sqrt2 * kEdgeWindow / F};
    }
    default:
      throw EVemraError("Unknown axis of the profile");
  }
}

namespace {

// Primary and scatter dose at one measured point, or why they could not be had.
struct PointDose {
  bool inside = false;
  bool failed = false;
  double P = 0, S = 0, phi = 0;
  std::string error;
};

}  // namespace

TFunkceR TModelzareniX::PFS(TPointR Pole, const TKlFiltr* Kl, TOsa Osa, double h, uint8_t Druh, const TFunkceR& DPrf,
                            int32_t Iter, TMLeaf* MLf) {
  TBuildState& st = BuildState;
  try {
    if (DPrf.empty()) throw EVemraError("Dose profile is empty");
    if (Druh > kLastProfileKind) throw EVemraError("Unknown profile kind " + std::to_string(Druh));
    const TProfileFitGeometry g = ProfileFitGeometry(*this, h);
    const double F = g.F;
    const size_t n = DPrf.size();

    if (Iter == 1) {
      TFunkceR out(n);
      for (size_t i = 0; i < n; ++i) out[i] = {F * DPrf[i].x, DPrf[i].f};
      st.MaxGamaPFS = 0;
      if (st.DavkovePrfPFS) {
        st.AvGPFS = 3;
      } else {
        // A fluence measured in air falls with the square of the distance from the source.
        st.AvGPFS = 0;
        const double s2 = double(int64_t(SSDr()) * SSDr());
        for (size_t i = 0; i < n; ++i) out[i].f *= (s2 + DPrf[i].x * DPrf[i].x) / s2;
      }
      return out;
    }

    // The field's fluence map.
    const std::unique_ptr<TFluencniMapa> map =
        VytvorFluencniMapu(*this, TRozmeryPole{-Pole.X / 2, Pole.X / 2, Pole.Y / 2, -Pole.Y / 2}, Kl, MLf, nullptr,
                           MLf ? 1 : 2);
    if (!map) throw EVemraError("Error at function \"VytvorFluencniMapu\" 1");
    if (Druh == 1) {
      // Behind the block: the block-edge profile across the half field, its far value beyond it.
      if (!MFBloku || MFBloku->FPrf.empty()) throw EVemraError("No fluence profile for block");
      const TFunkceR& B = MFBloku->FPrf;
      for (size_t i = 0; i < map->Mapa.size(); ++i) {
        std::vector<double>& row = map->Mapa[i];
        for (size_t j = 0; j < row.size(); ++j) {
          const double x = map->GetPoint(int32_t(i), int32_t(j)).X;
          if (x > kEdgeWindow) {
            row[j] *= At(B, kEdgeWindow);
          } else if (x >= -kEdgeWindow) {
            row[j] *= At(B, x);
          }
        }
      }
    }
    const TProfileFitRange range = ProfileFitRange(Druh, Osa, Pole, Kl, DPrf, F);
    const double x0 = range.x0, L = range.L;

    const TIdenKl wedge = GetIdenKl(Kl);
    const double D = g.D;
    const TRectR& rect = map->MMRect;
    auto dose = [&](double x, PointDose& r) {
      const TPointR p = ProfilePoint(Osa, x);
      const TPointR Fp{F * p.X, F * p.Y};
      const double t = h / std::cos(std::atan(std::abs(x) / D));  // slant depth
      const int32_t ti = Round(t);
      r.P = VypocetPrimarnihoZareni(*map, Fp, ti) * std::exp(std::abs(t - Hm) * SpekD.SpktrDif(wedge, Fp));
      if (r.P < 0) throw EVemraError("Error in \"VypocetPrimarnihoZareni\"");
      r.S = ScrRad(ti, p, F, *map, kScatterRayStep);
      if (r.S < 0) throw EVemraError("Error in \"ScrRad\"");
    };

    PointDose ref;
    dose(x0, ref);
    const double T0 = ref.P + ref.S;
    if (!(T0 > 0) || !std::isfinite(T0)) throw EVemraError("The calculated dose at the normalisation point is not positive");

    // The doses at the measured points on the workers; the map, the model and the profile are
    // only read meanwhile, and each point's slot is written by its own worker.
    std::vector<PointDose> pts(n);
    std::string loopError;
    const bool loopOk = ParallelFor(n, [&](size_t i) {
      PointDose& r = pts[i];
      try {
        const TPointR p = ProfilePoint(Osa, DPrf[i].x);
        const TPointR Fp{F * p.X, F * p.Y};
        r.inside = rect.Left <= Fp.X && Fp.X <= rect.Right && rect.Bottom <= Fp.Y && Fp.Y <= rect.Top;
        if (!r.inside) return;
        dose(DPrf[i].x, r);
        r.phi = map->NactiHodnotu(Fp, 0);
      } catch (const std::exception& e) {
        r.failed = true;
        r.error = e.what();
      }
    }, 0, &loopError);
    if (!loopOk) throw EVemraError(loopError);

    // The gamma count and the corrected values, in point order on this thread.
    TFunkceR out(n);
    for (size_t i = 0; i < n; ++i) {
      const double x = DPrf[i].x, f = DPrf[i].f;
      out[i] = {F * x, 0};
      const PointDose& r = pts[i];
      if (r.failed) throw EVemraError(r.error);
      if (!r.inside) continue;
      if (std::abs(r.P + r.S) <= kNoDose) continue;
      if (!std::isfinite(f)) throw EVemraError("Measured value at x = " + Num(x) + " mm is not a number");
      const double rho = std::sqrt(x * x + D * D);
      const double c = (D / rho) * (D / rho) * (r.P + r.S) / T0;
      const double q = f / c;
      if (-L <= x && x <= L && c > kGammaFloor) {
        const double delta = std::abs(c / f - 1);
        double gamma;
        if (delta > kAgreement) {
          const std::vector<float> cross = CurveLevelCrossings(DPrf, c);
          double dta = 0;
          if (cross.size() == 2) {
            dta = std::min(std::abs(x - double(cross[0])), std::abs(x - double(cross[1])));
          } else if (cross.size() == 1 && Druh != 0) {
            dta = std::abs(x - double(cross[0]));
          }
          gamma = std::min(delta / kDoseTolerance, dta / kDistanceTolerance);
        } else {
          gamma = delta / kDoseTolerance;
        }
        st.MaxGamaPFS = std::max(st.MaxGamaPFS, gamma);
        st.AvGPFS = st.AvGPFS == 0 ? gamma : (st.AvGPFS + gamma) / 2;
      }
      if (q < 0) throw EVemraError("Negative measured value " + Num(f) + " at x = " + Num(x) + " mm");
      out[i].f = std::pow(q, kCorrectionPower) * r.phi;
    }

    // Relative to the value at x0; the points without a value take the nearest positive one.
    const double v0 = At(out, x0);
    if (!(v0 != 0) || !std::isfinite(v0)) throw EVemraError("The corrected fluence is zero at x = " + Num(x0) + " mm");
    for (THFunkceR& e : out) e.f /= v0;
    const auto firstPos = std::find_if(out.begin(), out.end(), [](const THFunkceR& e) { return e.f > 0; });
    if (firstPos == out.end()) {
      for (THFunkceR& e : out) e.f = out.front().f;
    } else {
      const auto lastPos = std::find_if(out.rbegin(), out.rend(), [](const THFunkceR& e) { return e.f > 0; });
      for (auto it = out.begin(); it != firstPos; ++it) it->f = firstPos->f;
      for (auto it = out.rbegin(); it != lastPos; ++it) it->f = lastPos->f;
    }
    return out;
  } catch (const std::exception& e) {
    ReportClassError("TModelzareniX", "PFS", e.what());
    return {};
  }
}
