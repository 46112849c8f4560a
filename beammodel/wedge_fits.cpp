// Two steps of building a photon model from measured data for the wedges of the unit: the
// fluence data of one wedge (edge profiles across its open direction, the off-axis profile, the
// correction for the longer path of oblique rays and the fluence along the wedge direction per
// field size), and the wedge step that iterates it while deriving each wedge's attenuation
// matrix from the wedge's measured depth dose and profiles.

#include "beammodel/edge_fluence.h"
#include "beammodel/field_fluence_maps.h"
#include "beammodel/photon_dose.h"
#include "beammodel/photon_model.h"
#include "beammodel/wedge_config_records.h"
#include "beammodel/wedge_factors.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/curves.h"
#include "geometry/tabulated_functions.h"
#include "machines/fluence_map.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Derives each wedge's fluence data and attenuation matrix for the photon model from measured
// profiles and depth doses. VypocetFlenPrfKl fits three things for an external or internal wedge:
// an off-axis profile, a table correcting for the oblique path through the wedge, and one edge
// profile per field size. For any other kind of wedge it takes the model's open-field edges. It
// then builds a wedge-direction profile per size and replaces the wedge's entry in DataKlinu.
// VypocetSpektralniDistWF calls it per wedge with a rising iteration number until the average
// gamma in BuildState settles, refilling the wedge's matrix in SpekD after each pass. Finally it
// recentres solid wedges' edge profiles.
constexpr double kEdgeReach = 40;      // mm: edge profiles run from -40 to +40
constexpr int kEdgePoints = 81;
constexpr double kFloor = 0.005;       // least relative fluence of a fitted profile
constexpr double kAveragedHalfSide = 50;  // smaller fields are not averaged into the off-axis profile
constexpr double kInappropriateReach = 25;
constexpr int kLinePoints = 5;         // the off-axis profile's line goes through its last points
constexpr int kMaxIterations = 100;
constexpr double kConvergence = 0.001;
constexpr int32_t kWedgeDepthDoseField = 100;  // mm: the wedge's depth dose read for its matrix
constexpr double kMatrixStep = 10;             // mm between elements of an attenuation matrix
constexpr int32_t kScatterRayStep = 10;

std::string Std(const QString& s) { return s.toStdString(); }

// Whole-number text for labels, e.g. 99.6 gives "100".
std::string Fixed0(double v) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(0);
  s << v;
  return s.str();
}

// Up to ten significant digits, for the coordinates printed in error messages.
std::string Num(double v) {
  std::ostringstream s;
  s.precision(10);
  s << v;
  return s.str();
}

// Linear lookup across the whole table; the interpolation routine is given the index of the last
// point, not the count.
double At(const TFunkceR& F, double x) { return InterpolateFunkceR(F, int(F.size()) - 1, x); }

// Only external and internal wedges get fitted edge profiles and a path correction; every other
// kind reuses the open-field edges.
bool Solid(const TKlFiltr& Kl) { return Kl.DruhKlinu == Externi || Kl.DruhKlinu == Interni; }

// The wedge's gradient runs along Y for WIN and WOUT, along X for WLeft and WRight.
TOsa WedgeAxis(const TKlFiltr& Kl) { return Kl.OrientaceZ == WIN || Kl.OrientaceZ == WOUT ? OsaY : OsaX; }
// The axis along which the wedge's thickness does not change; edge profiles are fitted across it.
TOsa OpenAxis(const TKlFiltr& Kl) { return WedgeAxis(Kl) == OsaY ? OsaX : OsaY; }
double Side(TPointR s, TOsa Osa) { return Osa == OsaX ? s.X : s.Y; }
// 2XY/(X+Y): 100 x 200 mm gives 133.3 mm.
double EquivalentSquare(TPointR s) { return 2 * s.X * s.Y / (s.X + s.Y); }

// Prefix of every size-specific error message, with the sizes printed as whole millimetres.
std::string Label(TPointR s, const QString& Kod) {
  return "Field: " + Fixed0(s.X) + "x" + Fixed0(s.Y) + " mm, Wedge: " + Std(Kod) + "; ";
}

// The open-field modification at a whole distance from the axis; the table must reach it.
double OpenFactor(const std::vector<double>& OM, double d) {
  // The table is indexed by whole millimetres of |d|, so d = -12.6 reads entry 13. A distance past
  // the table's end, or a factor that is zero, negative or NaN, throws instead of being
  // extrapolated.
  const int32_t i = Round(std::abs(d));
  if (size_t(i) >= OM.size()) {
    throw EVemraError("The open-field modification factors end before " + std::to_string(i) + " mm");
  }
  const double v = OM[size_t(i)];
  if (!(v > 0)) throw EVemraError("The open-field modification factor at " + std::to_string(i) + " mm is not positive");
  return v;
}

}  // namespace

// --- Fluence data of one wedge ----------------------------------------------------------------

bool TModelzareniX::VypocetFlenPrfKl(TDozimetrickaData& DD, const TKlFiltr& Kl, int32_t Iter) {
  // Every failure below throws; the handler at the end clears all wedges' data, reports the error
  // and returns false.
  try {
    BuildState.MaxGamaPFS = 0;
    BuildState.AvGPFS = 0;
    const std::vector<double>& OM = OpModF;
    // Reference distance: SSDr less Href in SAD geometry, otherwise SSDr. The profiles must have
    // been measured at exactly this distance.
    const double E = GeomExpDat() == _SADg ? double(SSDr() - Href()) : double(SSDr());
    const int32_t href = Href();
    const QString& kod = Kl.Kod;

    if (DD.KolPrf.SFD != E) throw EVemraError("KDPrf.SFD<>OK (w=" + Std(kod) + ")");
    // Sizes of this wedge's profiles measured at depth href; the loops below walk this list from
    // the last entry to the first.
    const ArrayOfRPoints sizes = DD.KolPrf.GetProfilesFieldSizes(kod, href);
    if (sizes.empty()) throw EVemraError("Incomplete data dose profiles (w=" + Std(kod) + ")");
    const TOsa openAxis = OpenAxis(Kl), wedgeAxis = WedgeAxis(Kl);

    auto K = std::make_unique<TDataKln>();
    K->Kod = kod;
    // Any WFs already stored for this code survive the rebuild; the old entry itself is deleted
    // only at the end.
    if (const TDataKln* old = DataKlinu.GetDataKln(kod)) K->WFs = old->WFs;
    K->ZaklPoz = Kl.OrientaceZ;
    K->WD = wedgeAxis;

    // The fitted profile of one size along one axis; throws with the label when it is missing.
    auto fitted = [&](TPointR size, TOsa Osa, const std::string& missing, const std::string& failed) {
      const std::unique_ptr<TProfilPole> Q = DD.KolPrf.GetProfilPole(size, kod, href, Osa);
      if (!Q) throw EVemraError(missing);
      TFunkceR F = PFS(size, &Kl, Q->Osa, href, 0, Q->Krivka, Iter, nullptr);
      if (F.empty()) throw EVemraError(failed);
      return F;
    };
    const std::string incomplete = "Incomplete dose profiles data";

    if (!Solid(Kl)) {
      if (!FieldEdges) throw EVemraError("The model holds no open-field edge profiles");
      // Non-solid wedges take their own copy of the model's open-field edge profiles and skip the
      // off-axis, path and edge fitting.
      K->FPrfLWF = std::move(*FieldEdges->Copy());
    } else {
      const TPointR maxPole = Kl.MaxPole;
      // H is the half side of the largest field across the open axis.
      const double H = Side(maxPole, openAxis) / 2;
      const TFunkceR F = fitted(maxPole, openAxis, Label(maxPole, kod) + incomplete, "Error in function PFS");

      // The off-axis profile: the fit inside the field, a straight line through its last points
      // out to 40 mm beyond the edge.
      TFunkceR cut;
      {
        // Keeps the fitted points from the first one at x >= 0 up to and including the first at or
        // beyond H - 40. With a 200 mm field, that is the first point at or past 60 mm.
        auto it = std::find_if(F.begin(), F.end(), [](const THFunkceR& e) { return e.x >= 0; });
        for (bool reached = false; it != F.end() && !reached; ++it) {
          cut.push_back(*it);
          reached = it->x >= H - kEdgeReach;
        }
      }
      // The line is fitted through the last five kept points, or through all of them when there
      // are five or fewer.
      const size_t first = cut.size() > size_t(kLinePoints) ? cut.size() - size_t(kLinePoints) : 0;
      const TFunkceR tail(cut.begin() + std::ptrdiff_t(first), cut.end());
      double a = 0, b = 0, r = 0;
      if (!RGLWEP(tail, int(tail.size()) - 1, a, b, r)) throw EVemraError("Function RGLWEP fault (diagonal profile)");
      // The profile runs from 0 to about H + 40 mm in 5 mm steps. H = 100 gives n = 28 and points
      // 0..140; points beyond 60 mm come from the line, the rest from the fit.
      const int32_t n = Round((H + kEdgeReach) / 5);
      K->FPrf_PWD.resize(size_t(n) + 1);
      for (int32_t i = 0; i <= n; ++i) {
        const double x = 5.0 * i;
        K->FPrf_PWD[size_t(i)] = {x, x > H - kEdgeReach ? a + b * x : At(cut, x)};
      }

      // The smaller fields (not the largest) refine the inner part of the off-axis profile.
      double Hp = H;
      // Descends only to index 1, so sizes[0] is never averaged in. Hp ends as the half side of
      // sizes[1], even when that size is too small to average, or stays H with a single size. Each
      // averaging halves the weight of what came before, so the last size visited weighs most.
      for (size_t k = sizes.size(); k-- > 1;) {
        const double h = Side(sizes[k], openAxis) / 2;
        Hp = h;
        if (h < kAveragedHalfSide) continue;
        const TFunkceR G = fitted(sizes[k], openAxis, Label(sizes[k], kod) + incomplete, "Error in function PFS");
        for (THFunkceR& e : K->FPrf_PWD) {
          // Only points at least 40 mm inside this size's edge are averaged; the rest keep their
          // earlier values.
          if (e.x > h - kEdgeReach) break;
          e.f = (e.f + At(G, e.x)) / 2;
        }
      }

      // The correction for the extra wedge thickness that an oblique ray crosses.
      const double T = TloustkaKlinu(Kl);
      if (!(T > 0) || !std::isfinite(T)) throw EVemraError("The wedge " + Std(kod) + " has no thickness");
      if (!(E > 0)) throw EVemraError("The reference distance is not positive");
      // Extra thickness crossed by the ray reaching Hp at distance E, T(1/cos - 1). T = 30, Hp =
      // 100 and E = 1000 give about 0.15 mm and g = 1, a table step near 0.1 mm. When g is 0, the
      // table keeps only its first entry.
      const double Jmax = T * (std::sqrt((Hp / E) * (Hp / E) + 1) - 1);
      const int32_t g = Round(10 * Jmax);
      K->KorPrKl.resize(size_t(g) + 1);
      K->KorPrKl[0] = {0, 1};
      for (int32_t i = 1; i <= g; ++i) {
        const double J = i * Jmax / g;
        // Inverts the thickness formula: q is 1/cos of the ray that crosses J extra, and d = E*tan
        // is where that ray lands, so J = Jmax maps back to d = Hp. The correction is the off-axis
        // profile there with the open-field modification divided out.
        const double q = J / T + 1;
        const double d = E * std::sqrt(q * q - 1);
        K->KorPrKl[size_t(i)] = {J, At(K->FPrf_PWD, d) / OpenFactor(OM, d)};
      }

      // The edge profiles across the open axis, one per field size.
      for (size_t k = sizes.size(); k-- > 0;) {
        const TPointR size = sizes[k];
        const std::string label = Label(size, kod);
        const double h = Side(size, openAxis) / 2;
        const TFunkceR Fq = fitted(size, openAxis, label + incomplete, "Error in function PFS");
        // The fit must begin at least 25 mm away from the half side h, otherwise the profile is
        // refused.
        if (std::abs(h - Fq.front().x) < kInappropriateReach) throw EVemraError(label + "Inappropriate dose profile");
        TFunkceR edge(kEdgePoints);
        for (int j = 0; j < kEdgePoints; ++j) {
          // x runs from -40 to 40 mm in 1 mm steps around the edge at -h, with u = x - h. So x < 0
          // lies outside the field and x > 0 inside; points past the axis (u > 0) are set to 1.
          const double x = j - kEdgeReach, u = x - h;
          double v = 1;
          if (u <= 0) {
            const double J = T * (std::sqrt((u / E) * (u / E) + 1) - 1);
            const double c = At(K->KorPrKl, J);
            if (!(c > 0)) throw EVemraError(label + "The path correction of the wedge is not positive");
            // Divides out the open-field modification and the path correction so that only the
            // edge's shape remains, capped at 1.
            v = std::min(1.0, At(Fq, u) / (OpenFactor(OM, u) * c));
          }
          edge[size_t(j)] = {x, v};
        }
        // Normalises to the point 40 mm inside the edge, then clamps every value to [0.005, 1].
        const double last = edge.back().f;
        if (!(last > 0) || !std::isfinite(last)) throw EVemraError(label + "The edge profile does not reach the field");
        for (THFunkceR& e : edge) e.f = std::clamp(e.f / last, kFloor, 1.0);
        // From the centre entry (x = 0), values may only fall outward and only rise inward, so the
        // profile never decreases with x before smoothing.
        for (int j = 40; j >= 1; --j) edge[size_t(j - 1)].f = std::min(edge[size_t(j - 1)].f, edge[size_t(j)].f);
        for (int j = 40; j <= 79; ++j) edge[size_t(j + 1)].f = std::max(edge[size_t(j + 1)].f, edge[size_t(j)].f);
        edge = SmoothCurve(edge, 3);
        K->FPrfLWF.Add_FPrfL(size, edge, edge);
        // Records the edge at half side h with zero shift; the half-value shift is set after the
        // iterations.
        K->FPrfLWF.Add_Shift(openAxis, {h, 0});
      }
    }

    // The fluence along the wedge axis, one profile per field size, for every kind of wedge.
    BuildState.MaxGamaPFS = 0;
    // Zeroed again; the caller reads these after the return, so only what happens after this reset
    // reaches it.
    BuildState.AvGPFS = 0;
    for (size_t k = sizes.size(); k-- > 0;) {
      const TPointR size = sizes[k];
      const std::string label = Label(size, kod);
      const double EC = EquivalentSquare(size);
      // The field in edge coordinates, centred on the axis.
      const TRozmeryPole rect{-size.X / 2, size.X / 2, size.Y / 2, -size.Y / 2};
      const std::unique_ptr<TProfilPole> Q = DD.KolPrf.GetProfilPole(size, kod, href, wedgeAxis);
      if (!Q) throw EVemraError("Incomplete dose profiles date (w=" + Std(kod) + ")");
      // Every measured size must span exactly the wedge's largest field along the wedge axis,
      // compared as doubles without tolerance.
      if (Side(size, wedgeAxis) != Side(Kl.MaxPole, wedgeAxis)) {
        throw EVemraError(label + "Maximum size field in the " + "direction of the wedge is different" +
                          " from the field size of the" + " measured profile");
      }
      const double h = Side(size, wedgeAxis) / 2;
      const TFunkceR F = PFS(size, &Kl, Q->Osa, href, 0, Q->Krivka, Iter, nullptr);
      if (F.empty()) throw EVemraError(label + "Calculation of fluence profile fault");
      auto W = std::make_unique<TFPrfWD>();
      W->EC = Side(size, openAxis);
      // Points every 2 mm from -2t to 2t: h = 100 gives t = 70 and 141 points from -140 to 140 mm.
      const int32_t t = Round((h + kEdgeReach) / 2);
      W->FPrfWDr.resize(size_t(2 * t) + 1);
      std::unique_ptr<TFlPrfLP> LP = VytvorFlPrfLP(*this, rect, EC, nullptr);
      if (!LP) throw EVemraError(label + "The field-edge profiles of the field are missing");
      // The field-edge factors use the wedge's own edge profiles built or copied above, unshifted.
      LP->FlPrfLW = K->FPrfLWF.GetFlPrfL(EC, OsaX);
      LP->ShfW = {0, 0};
      const TFieldEdgeFactors edges(*this, rect, &Kl, *LP, nullptr);
      for (int32_t i = 0; i <= 2 * t; ++i) {
        const double x = -2.0 * t + 2.0 * i;
        // Outside the fitted range the end values repeat; the stored x stays unclamped.
        const double xc = std::clamp(x, F.front().x, F.back().x);
        const TPointR p = wedgeAxis == OsaY ? TPointR{0, xc} : TPointR{xc, 0};
        const double A = edges.At(p);
        if (!(A > 0)) throw EVemraError(label + "Error in function " + "\"VypocetFluenceOdLamel\"");
        // Fluence with the field-edge and open-field factors divided out, leaving the wedge's
        // transmission, floored at 0.005.
        W->FPrfWDr[size_t(i)] = {x, std::max(kFloor, At(F, xc) / (A * OpenFactor(OM, xc)))};
      }
      W->FPrfWDr = SmoothCurve(W->FPrfWDr, 3);
      // Rescaled so that the profile is 1 on the axis.
      const double axis = At(W->FPrfWDr, 0);
      if (!(axis > 0)) throw EVemraError(label + "The fluence on the axis is not positive");
      for (THFunkceR& e : W->FPrfWDr) e.f /= axis;
      K->FPrf_WD.Add_FPrfWD(std::move(W));
    }

    // The previous entry for this code is replaced only after everything has succeeded.
    DataKlinu.Del_DataKln(kod);
    DataKlinu.Add_DataKln(std::move(K));
    return true;
  } catch (const std::exception& e) {
    // Clears the data of every wedge, not only this one.
    DataKlinu.ClearItems();
    ReportClassError("TModelzareniX", "VypocetFlenPrfKl", e.what());
    return false;
  }
}

// --- Wedge fields: fluence data and attenuation matrices --------------------------------------

namespace {

// The points of one axis of a wedge's attenuation grid: 20 mm apart, symmetric about the axis,
// reaching at most 15 mm inside the edge of the wedge's largest field (rounded down to 20 mm).
std::vector<double> WedgeGridAxis(double side) {
  // For side = 200, hx = 85 is rounded down to 80, giving n = 9 and points -80..80 every 20 mm. A
  // half side under 15 mm leaves the single point 0; an hx of 400 or more is not rounded.
  double hx = side / 2 - 15;
  for (int k = 1; k <= 20; ++k) {
    if (20.0 * k > hx) {
      hx = 20.0 * (k - 1);
      break;
    }
  }
  // After rounding, hx/10 is even, so n is odd and the grid holds 0.
  const int32_t n = Round(hx / 10) + 1;
  std::vector<double> out(size_t(std::max(n, 1)));
  for (size_t i = 0; i < out.size(); ++i) out[i] = -10.0 * (double(out.size()) - 1) + 20.0 * double(i);
  return out;
}

}  // namespace

bool TModelzareniX::VypocetSpektralniDistWF(TDozimetrickaData& DD) {
  // Declared outside the try so the handler can delete a matrix already handed to SpekD for the
  // wedge that failed.
  QString current;          // the wedge being processed
  TMatMi* matrix = nullptr;  // the current wedge's matrix once SpekD holds it
  try {
    const TVemraList& wedges = OwnerOrThrow().Kliny_Aplikatory_p();
    for (int32_t iw = 0; iw < wedges.Count(); ++iw) {
      const TKlFiltr* item = wedges.ItemAs<TKlFiltr>(iw);
      if (!item) throw EVemraError("An item of the unit's wedge list is not a wedge");
      // A copy with TF 1 and Pozice set to the mounting orientation, so the fits see the wedge as
      // mounted.
      std::unique_ptr<TKlFiltr> W = item->Copy();
      W->TF = 1.0;
      W->Pozice = W->OrientaceZ;
      current = W->Kod;
      matrix = nullptr;
      const std::string kod = Std(W->Kod);

      // One record per wedge. AvG starts at 1, so the first convergence test compares the first
      // pass's average against 1.
      TZaznamKonfSvazku& R = ZaznamKonfSvazku.AddRecord(QStringLiteral("Fluence profiles"), QStringLiteral("Wedge field: ") + W->Kod);
      R.AvG = 1.0;
      R.AvGi_1 = 1.0;
      BuildState.MaxGamaPFS = 0;

      // Without a depth dose of the 100 mm field, the wedge gets no matrix, but its fluence
      // iterations still run.
      const std::unique_ptr<THD> D = DD.KolHD.Get_CurveHD(kWedgeDepthDoseField, W->Kod);
      double ssdRef = 0, mu0 = 0;
      int32_t d = 0;
      std::unique_ptr<TProfilPole> PX, PY;
      std::vector<double> gridX, gridY;
      TRozmeryPole F100{-50, 50, 50, -50}, Fmax;
      std::unique_ptr<TMatMi> T;
      if (D) {
        ssdRef = GeomExpDat() == _SADg ? double(SSDr() - Href()) : double(SSDr());
        // Exact comparison with the distance at which the profiles were measured.
        if (ssdRef != DD.KolPrf.SFD) throw EVemraError("SSD mismatch");
        d = SpekD.Dmes;
        mu0 = SpekD.Mi0;
        PX = DD.KolPrf.GetProfilPole(W->MaxPole, W->Kod, d, OsaX);
        PY = DD.KolPrf.GetProfilPole(W->MaxPole, W->Kod, d, OsaY);
        if (!PX || !PY) {
          throw EVemraError("Dose profile at depth=" + std::to_string(d) + " mm for " + "wedge=" + kod + " is missing");
        }
        if (D->KrivkaHD.empty() || PX->Krivka.empty() || PY->Krivka.empty()) {
          throw EVemraError("The measured curves of wedge " + kod + " are empty");
        }
        // d - Hm divides every attenuation coefficient below.
        if (d == Hm) throw EVemraError("The measuring depth equals the depth of maximum");
        gridX = WedgeGridAxis(W->MaxPole.X);
        gridY = WedgeGridAxis(W->MaxPole.Y);
        T = std::make_unique<TMatMi>();
        T->WID = W->Kod;
        Fmax = {-W->MaxPole.X / 2, W->MaxPole.X / 2, W->MaxPole.Y / 2, -W->MaxPole.Y / 2};
      }

      // The attenuation coefficients of the wedged beam on its axes, then the whole matrix.
      auto fill = [&](MatMi& mat) {
        const double ssdHd = DD.KolHD.SSD;
        const TPointR O{0, 0};
        auto positive = [&](double v, const std::string& what, TPointR p) {
          if (!(v > 0) || !std::isfinite(v)) {
            throw EVemraError("Wedge " + kod + ": the " + what + " at (" + Num(p.X) + ", " + Num(p.Y) +
                              ") mm is not positive");
          }
          return v;
        };
        auto scatter = [&](int32_t h, TPointR p, double f, const TFluencniMapa& m) {
          const double s = ScrRad(h, p, f, m, kScatterRayStep);
          if (s < 0) throw EVemraError("Error in function \"ScrRad\"");
          return s;
        };
        std::unique_ptr<TFluencniMapa> M1 = VytvorFluencniMapu(*this, F100, W.get(), nullptr, nullptr, 2.0);
        if (!M1) throw EVemraError("VytvorFluencniMapu");
        // Dose of the 100 mm field on the axis at Hm, primary plus scatter; Sd is the scatter at
        // d.
        const double Dm = VypocetPrimarnihoZareni(*M1, O, Hm) + scatter(Hm, O, SSDr() / (ssdHd + Hm), *M1);
        const double Sd = scatter(d, O, SSDr() / (ssdHd + d), *M1);
        const double Pd = positive(VypocetPrimarnihoZareni(*M1, O, d), "calculated primary dose", O);
        const double invSq = (ssdHd + d) / (ssdHd + Hm);
        const double Pm = positive(At(D->KrivkaHD, d) * Dm * invSq * invSq - Sd, "measured primary dose", O);
        // The measured primary is the depth-dose value at d times Dm, scaled by the squared
        // distance ratio, less the scatter. A measured primary above the calculated one lowers the
        // coefficient: mu0 = 0.005, Pm/Pd = 1.01 and d - Hm = 85 give about 0.00488.
        const double muAxis = mu0 - std::log(Pm / Pd) / (d - Hm);
        M1.reset();

        const double f2 = SSDr() / (ssdRef + d);
        std::unique_ptr<TFluencniMapa> M2 = VytvorFluencniMapu(*this, Fmax, W.get(), nullptr, nullptr, 2.0);
        if (!M2) throw EVemraError("VytvorFluencniMapu");
        // Axial dose of the largest field, with the primary rescaled from mu0 to muAxis over the
        // depth below Hm, plus scatter.
        const double Daxis = VypocetPrimarnihoZareni(*M2, O, d) * std::exp((mu0 - muAxis) * (d - Hm)) +
                             scatter(d, O, f2, *M2);
        auto axisValues = [&](const std::vector<double>& grid, const TFunkceR& prf, bool alongX) {
          TFunkceR out(grid.size());
          for (size_t i = 0; i < grid.size(); ++i) {
            const double x = grid[i];
            // The axis point takes the axial coefficient directly.
            if (x == 0) {
              out[i] = {x, muAxis};
              continue;
            }
            // xs is x divided by f2, L is the slant distance at depth, and ds is the depth along
            // that ray, rounded to whole mm for scatter and primary. The measured primary is
            // scaled by (L/(ssdRef+d))^2. The coefficient uses the same log ratio as on the axis,
            // over ds - Hm.
            const double xs = x / f2;
            const double L = std::sqrt(xs * xs + (ssdRef + d) * (ssdRef + d));
            const double ds = d * L / (ssdRef + d);
            const int32_t nds = Round(ds);
            const TPointR calc = alongX ? TPointR{xs, 0} : TPointR{0, xs};
            const TPointR inMap = alongX ? TPointR{x, 0} : TPointR{0, x};
            const double S = scatter(nds, calc, f2, *M2);
            const double c = L / (ssdRef + d);
            const double Pmeas = positive((At(prf, xs) * Daxis - S) * c * c, "measured primary dose", inMap);
            const double P = positive(VypocetPrimarnihoZareni(*M2, inMap, nds), "calculated primary dose", inMap);
            out[i] = {x, mu0 - std::log(Pmeas / P) / (ds - Hm)};
          }
          return out;
        };
        const TFunkceR muX = axisValues(gridX, PX->Krivka, true);
        const TFunkceR muY = axisValues(gridY, PY->Krivka, false);
        M2.reset();

        // The matrix is kMatMiSide square, with element (25, 25) on the axis, elements 10 mm
        // apart, a along X and b along Y. Positions are clamped to one step past the grid's ends.
        for (int a = 0; a < kMatMiSide; ++a) {
          for (int b = 0; b < kMatMiSide; ++b) {
            double& cell = mat[size_t(a * kMatMiSide + b)];
            if (a == 25 && b == 25) {
              cell = muAxis;
              continue;
            }
            double x = kMatrixStep * (a - 25), y = kMatrixStep * (b - 25);
            x = std::max(std::min(x, gridX.back() + kMatrixStep), gridX.front() - kMatrixStep);
            y = std::max(std::min(y, gridY.back() + kMatrixStep), gridY.front() - kMatrixStep);
            // w is the polar angle from the X axis divided by 90 degrees: muX alone on the X axis,
            // muY alone on the Y axis, an even mix at x = y = 30 mm (45 degrees, w = 0.5).
            // Clamping keeps 0 at 0, so only the skipped centre has x = y = 0.
            const double w = std::asin(std::abs(y) / std::sqrt(x * x + y * y)) / (std::numbers::pi / 2);
            cell = (1 - w) * At(muX, x) + w * At(muY, y);
          }
        }
        for (double v : mat) {
          if (!std::isfinite(v)) throw EVemraError("Wedge " + kod + ": the attenuation matrix holds a value that is not a number");
        }
      };

      // Each pass refits the wedge's fluence data with iteration number it and records its gamma.
      // The first pass with a depth dose hands T to SpekD and keeps a raw pointer; later passes
      // refill that matrix in place.
      for (int32_t it = 1;; ++it) {
        BuildState.MaxGamaPFS = 0;
        BuildState.AvGPFS = 0;
        if (!VypocetFlenPrfKl(DD, *W, it)) throw EVemraError("Error runing function \"VypocetFluenPrfKl\"");
        R.MaxGama = BuildState.MaxGamaPFS;
        R.AvGi_1 = R.AvG;
        R.AvG = BuildState.AvGPFS;
        R.PocetIt = it;
        if (D) {
          if (matrix) {
            fill(matrix->MMI);
          } else {
            fill(T->MMI);
            matrix = T.get();
            SpekD.AddDataSpktDistr(std::move(T));
          }
        }
        Desktop().ProcessEvents();
        // Relative change of the average gamma: 0.5 then 0.4997 gives 0.0006, below 0.001. The
        // loop also ends after one pass when DavkovePrfPFS is false, or after 100 passes.
        const double u = std::abs(R.AvG - R.AvGi_1) / R.AvGi_1;
        const bool converged = R.AvGi_1 != 0 && u < kConvergence;
        if (!BuildState.DavkovePrfPFS || converged || it >= kMaxIterations) break;
      }
      // The wedge passes when the largest gamma of its last pass is at most 1.
      R.Vyhovuje = R.MaxGama <= 1;

      // The solid wedge's edge profiles move so that their half-value points lie on the edge;
      // each shift goes to the entry of its own profile's half side along the open axis.
      if (Solid(*W)) {
        // After the iterations, each fitted edge profile is moved so that its 0.5 point sits at x
        // = 0.
        TDataKln* K = DataKlinu.GetDataKln(W->Kod);
        if (!K) throw EVemraError("The fluence data of wedge " + kod + " are missing");
        const TOsa openAxis = OpenAxis(*W);
        const ArrayOfRPoints sizes = DD.KolPrf.GetProfilesFieldSizes(W->Kod, Href());
        for (int32_t i = 0; i < K->FPrfLWF.KolekceFPrfL.Count(); ++i) {
          TFPrfL* p = K->FPrfLWF.GetFlPrf(i);
          if (!p || p->FPrfX.size() < 2) throw EVemraError("An edge profile of wedge " + kod + " is empty");
          // s is where the profile crosses 0.5, and resampling as f(x + s) puts that crossing at
          // 0. With s = -1.5, the new value at 0 is the old value at -1.5.
          const double s = INVRFLINP(p->FPrfX, int(p->FPrfX.size()) - 1, 0.5);
          if (s == NotFoundValue || !std::isfinite(s)) throw EVemraError("An edge profile of wedge " + kod + " never reaches 0.5");
          // The shift is recorded only when a measured size's equivalent square equals p->EC
          // exactly; the profile is moved in any case.
          const auto own = std::find_if(sizes.begin(), sizes.end(),
                                        [&](const TPointR& z) { return 2 * z.X * z.Y / (z.X + z.Y) == p->EC; });
          if (own != sizes.end()) K->FPrfLWF.Add_Shift(openAxis, {Side(*own, openAxis) / 2, s});
          const TFunkceR before = p->FPrfX;
          for (THFunkceR& e : p->FPrfX) e.f = At(before, e.x + s);
        }
      }
    }
    return true;
  } catch (const std::exception& e) {
    // matrix is non-null only once the current wedge's matrix is in SpekD. It is reset for each
    // wedge, so completed wedges keep their matrices.
    if (matrix) SpekD.DelDataSpktDistr(current);
    ReportClassError("TModelzareniX", "VypocetSpektralniDistWF", e.what());
    return false;
  }
}
