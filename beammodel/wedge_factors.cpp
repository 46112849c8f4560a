/*
 * Computes the wedge factor at a point of a photon beam model. VytvorParProVypKl first builds
 * TParProVypKl once per wedge and field: the profile along the wedge direction, the geometry, the
 * attenuation coefficient and the path-correction table. GetWedgeFactor then combines these with
 * the open-field factor at each point. Solid wedges take their attenuation from a stored wedge
 * factor or correction table, virtual wedges fit it to their own profile, and Dynamicky and
 * Zyrawedge kinds use the profile directly. Both entry points turn a thrown exception into nullptr
 * or -1.
 */
#include "beammodel/wedge_factors.h"

#include "beammodel/photon_model.h"
#include "core/numeric.h"
#include "geometry/tabulated_functions.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
// Positive factors at or below this value are raised to it, so 0.001 becomes 0.005.
constexpr double kFloorFactor = 0.005;

bool AlongY(TPoziceKlinu p) { return p == WIN || p == WOUT; }

double Read(const TFunkceR& T, double x) { return InterpolateFunkceR(T, int(T.size()) - 1, x); }

// Parameters of an external or internal wedge: its geometry and the attenuation of the extra
// path that oblique rays take through it.
void SetSolidWedge(const TModelzareniX& M, const TKlFiltr& W, const TDataKln& K, const TRozmeryPole& RP,
                   TParProVypKl& R) {
  // L is the length of the largest field along the wedge direction, and T is half of L times
  // tan(wa): 300 mm at 45 degrees gives 150 mm.
  const double L = AlongY(W.OrientaceZ) ? W.MaxPole.Y : W.MaxPole.X;
  const double T = TloustkaKlinu(W);
  // A wedge without thickness would divide by zero below.
  if (!(T > 0) || !std::isfinite(T)) throw EVemraError("The wedge has no thickness");
  // The edge of the largest field is -L/2 for WIN or WRight and +L/2 otherwise. GetWedgeFactor
  // uses both its sign and its size.
  R.A = (W.Pozice == WIN || W.Pozice == WRight) ? -L / 2 : L / 2;
  // The caller must set TgKl before this call. With TgKl = tan(wa) this equals L·tan(wa), which is
  // 300 mm in the example, and at a 1000 mm reference distance SSD_Tr = (1000 - 300) / 1000 = 0.7.
  R.TmaxKl = (2 * T / std::tan(W.wa * kDegToRad)) * R.TgKl;
  const double ssd = M.SSDr();
  if (ssd <= 0) throw EVemraError("No reference distance");
  R.SSD_Tr = (ssd - R.TmaxKl) / ssd;
  // A stored correction table is read directly as the attenuation of the extra path, so the fitted
  // coefficient stays 0.
  if (!K.KorPrKl.empty()) {
    R.MiWKor = K.KorPrKl;
    R.MiW = 0;
    return;
  }
  if (K.WFs.empty()) throw EVemraError("The wedge has no wedge factors");
  const double a = RP.X2 - RP.X1, b = RP.Y1 - RP.Y2;
  // The equivalent square side 2ab/(a+b) is divided by sqrt(pi); a 100 x 100 mm field gives about
  // 56.4 mm.
  const double r = 2 * a * b / (a + b) / std::sqrt(std::numbers::pi);
  // A wedge factor of 0.5 over a 150 mm half thickness gives ln 2 / 150 per mm. A factor of 0 or
  // below gives a non-finite value, which the next line rejects.
  R.MiW = -std::log(Read(K.WFs, r)) / T;
  if (!std::isfinite(R.MiW)) throw EVemraError("Invalid wedge factor");
  const double H = AlongY(W.OrientaceZ) ? W.MaxPole.X / 2 : W.MaxPole.Y / 2;
  // t is the extra path of the most oblique ray, at half the largest field's width H. With H = 100
  // and ssd = 1000, t = 150 * (sqrt(1.01) - 1) = 0.748 mm, so m = 7 and the entries are spaced
  // t/7, the last at 6t/7. A path as short as 0.002 mm rounds m to 0 and leaves the table empty.
  const double t = T * (std::sqrt((H / ssd) * (H / ssd) + 1) - 1);
  const int32_t m = Round(10 * t);
  R.MiWKor.resize(size_t(std::max(m, 0)));
  for (int32_t i = 0; i < m; ++i) {
    const double x = i * t / m;
    R.MiWKor[size_t(i)] = {x, std::exp(-R.MiW * x)};
  }
}

// Attenuation coefficient of a virtual wedge, fitted to its own profile along the wedge
// direction as if a 60 degree wedge of that material produced it.
void SetVirtualWedge(const TModelzareniX& M, const TKlFiltr& W, TParProVypKl& R) {
  // Only the WIN and WOUT orientations have a fit; left or right throws, so no parameters are
  // built.
  if (W.OrientaceZ != WIN && W.OrientaceZ != WOUT) throw EVemraError("A virtual wedge turned left or right");
  const double tan60 = float(std::tan(double(1.0471976f)));
  // The sign of dtg flips with both the orientation and the position. Positions left or right
  // leave dtg unchanged.
  if (W.OrientaceZ == WIN) {
    if (W.Pozice == WIN) R.dtg = tan60 - R.TgKl;
    if (W.Pozice == WOUT) R.dtg = R.TgKl - tan60;
  } else {
    if (W.Pozice == WIN) R.dtg = R.TgKl - tan60;
    if (W.Pozice == WOUT) R.dtg = tan60 - R.TgKl;
  }
  const double ssd = M.SSDr();
  if (ssd <= 0) throw EVemraError("No reference distance");
  // There are eleven samples at f = -50, -40 … 50 mm. Each x is the path d·TgKl lengthened for the
  // ray's obliquity atan(|f| / ssd), and each y is the log of the profile at d, so R.FlPrfWD must
  // already be filled.
  TFunkceR pts(11);
  for (int c = 0; c <= 10; ++c) {
    const double f = 10.0 * c - 50;
    const double d = f - R.A;
    const double a = std::atan(std::fabs(f) / ssd);
    pts[size_t(c)] = {d * R.TgKl / std::cos(a), std::log(Read(R.FlPrfWD, d))};
  }
  double slope = 0, quality = 0;
  if (!RegressionThroughOrigin(pts, 10, slope, quality) || !std::isfinite(slope)) {
    throw EVemraError("No attenuation fits the virtual wedge");
  }
  // The magnitude is kept, whichever way the profile slopes.
  R.MiW = std::fabs(slope);
}

}  // namespace

// 60 degrees over a 300 mm length gives 0.5 * 300 * tan 60 = 259.8 mm. Any other orientation gives
// -1.
double TloustkaKlinu(const TKlFiltr& Kl) {
  const double t = std::tan(Kl.wa * kDegToRad);
  switch (Kl.OrientaceZ) {
    case WIN:
    case WOUT:
      return 0.5 * Kl.MaxPole.Y * t;
    case WLeft:
    case WRight:
      return 0.5 * Kl.MaxPole.X * t;
  }
  return -1;
}

std::unique_ptr<TParProVypKl> VytvorParProVypKl(const TModelzareniX& M, const TKlFiltr& W, const TRozmeryPole& RP) {
  try {
    const TDataKln* K = M.DataKlinu.GetDataKln(W.Kod);
    if (!K) return nullptr;
    auto R = std::make_unique<TParProVypKl>();
    R->FlPrfWD = K->GetFlPWD(W.Pozice, RP);
    // Every wedge kind reads this profile at each point.
    if (R->FlPrfWD.empty()) return nullptr;
    // Dynamicky and Zyrawedge need only the profile, so TgKl, MiW and the other parameters keep
    // their defaults.
    switch (W.DruhKlinu) {
      case Externi:
      case Interni:
        R->TgKl = std::tan(W.wa * kDegToRad);
        R->cosKl = std::cos(W.wa * kDegToRad);
        SetSolidWedge(M, W, *K, RP, *R);
        break;
      case Virtualni:
        R->TgKl = std::tan(W.wa * kDegToRad);
        R->cosKl = std::cos(W.wa * kDegToRad);
        SetVirtualWedge(M, W, *R);
        break;
      case Dynamicky:
      case Zyrawedge:
        break;
      default:
        return nullptr;
    }
    return R;
  } catch (const std::exception&) {
    return nullptr;
  }
}

double GetWedgeFactor(const TModelzareniX& M, const TKlFiltr* W, const TPointR& P, const TParProVypKl* R) {
  try {
    const double O = M.GetOFLP(P);
    double value = O;
    if (W) {
      if (!R || R->FlPrfWD.empty()) return -1;
      const double x = P.X, y = P.Y;
      // g is the coordinate along the wedge direction: x when the wedge is placed left or right, y
      // otherwise.
      const double g = (W->Pozice == WLeft || W->Pozice == WRight) ? x : y;
      const double p = Read(R->FlPrfWD, g);
      switch (W->DruhKlinu) {
        case Externi:
        case Interni: {
          const double ssd = M.SSDr();
          const double s = R->A > 0 ? 1 : (R->A < 0 ? -1 : 0);
          // l scales the point to where the ray enters the wedge, and u = ssd(1 - l) is the height
          // of that entry. With A = -150, tan 45 = 1, ssd = 1000 and g = 0, l = 850/1000 = 0.85,
          // so for P = (100, 0) the ray enters 150 mm up at (85, 0).
          const double l = std::min((ssd - std::fabs(R->A) * R->TgKl) / (ssd - s * g * R->TgKl), 1.0);
          double u = ssd * (1 - l);
          double bx = x * l, by = y * l;
          // An entry above the wedge's full height is pinned to TmaxKl, and the point is scaled by
          // SSD_Tr instead.
          if (u > R->TmaxKl) {
            u = R->TmaxKl;
            bx = x * R->SSD_Tr;
            by = y * R->SSD_Tr;
          }
          const double D1 = std::sqrt((x - bx) * (x - bx) + (y - by) * (y - by) + u * u);
          const double D2 = AlongY(W->Pozice) ? std::sqrt((y - by) * (y - by) + u * u)
                                              : std::sqrt((x - bx) * (x - bx) + u * u);
          // E is how much longer the oblique ray is than one crossing only along the wedge
          // direction: in the example sqrt(15^2 + 150^2) - 150, about 0.75 mm.
          const double E = D1 - D2;
          value = p * O;
          // A table of no entries stands for an extra path too short to attenuate.
          if (std::fabs(E) > 1e-10 && !R->MiWKor.empty()) value *= Read(R->MiWKor, E);
          // TF blends the open field (TF = 0) with the full solid-wedge value (TF = 1); TF = 0.25
          // gives 0.75·O + 0.25·value.
          if (W->DruhKlinu == Interni) value = (1 - W->TF) * O + W->TF * value;
          break;
        }
        case Dynamicky:
          value = O * p;
          break;
        case Zyrawedge:
          value = O * (1 - W->TF + W->TF * p);
          break;
        case Virtualni:
          // The profile is scaled by the attenuation difference, over distance g, between a 60
          // degree wedge and this angle.
          value = O * p * std::exp(R->MiW * g * R->dtg / R->cosKl);
          if (!std::isfinite(value)) return -1;
          break;
        default:
          return -1;
      }
    }
    // A negative value, such as -1 from the open-field look-up, is returned unchanged instead of
    // being raised to the floor.
    if (value < 0) return value;
    return value <= kFloorFactor ? kFloorFactor : value;
  } catch (const std::exception&) {
    return -1;
  }
}
