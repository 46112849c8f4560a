#include "beammodel/edge_fluence.h"

#include "beammodel/photon_model.h"
#include "core/numeric.h"
#include "core/stream.h"
#include "geometry/tabulated_functions.h"
#include "machines/leaf_positions.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Profiles reach 1 at this distance inside an edge.
constexpr double kReach = 40;

// An edge profile read forwards (value at a distance) and backwards (distance of a value).
class Edge {
 public:
  explicit Edge(const TPreparedCurve* C) : C_(C) {
    if (!C) throw EVemraError("Missing edge profile");
  }
  double operator()(double d) const { return C_->At(d); }
  // The value 1 beyond the profile's reach.
  double Within(double d) const { return d < kReach ? (*this)(d) : 1.0; }
  double Inv(double v) const {
    const double d = C_->Inverse(v);
    if (d == NotFoundValue) throw EVemraError("The edge profile is flat");
    return d;
  }

 private:
  const TPreparedCurve* C_;
};

struct Field {
  double X1, X2, Y1, Y2;
};

// The jaws alone, or a wedge that does not modify the edges: each factor multiplies both edges
// of its axis; outside the field the value at the edge is carried outwards along the profile.
double OpenRule(const TFlPrfLP& LP, const TPreparedCurve* LX, const TPreparedCurve* LY, const Field& F, double x,
                double y) {
  const Edge Xp(LX), Yp(LY);
  const double sx1 = LP.ShfX.shf1, sx2 = LP.ShfX.shf2, sy1 = LP.ShfY.shf1, sy2 = LP.ShfY.shf2;
  const double dL = x - F.X1 - sx1, dR = F.X2 - x - sx2;
  const double dT = F.Y1 - y - sy1, dB = y - F.Y2 - sy2;
  const double mx = std::min(dL, dR), my = std::min(dT, dB);
  const double w = F.X2 - F.X1, h = F.Y1 - F.Y2;
  const bool inX = F.X1 <= x && x <= F.X2, inY = F.Y2 <= y && y <= F.Y1;
  if (inX && inY) return Xp.Within(dL) * Xp.Within(dR) * Yp.Within(dT) * Yp.Within(dB);
  if (inY) {
    const bool left = x <= F.X1;
    const double sN = left ? sx1 : sx2, sF = left ? sx2 : sx1;
    const double fx = (w < kReach ? Xp(w - sF) : 1.0) * Xp(-sN);
    const double v = fx * Yp.Within(dT) * Yp.Within(dB);
    return Xp(Xp.Inv(v) + mx);
  }
  if (inX) {
    const bool below = y < F.Y2;
    const double sN = below ? sy2 : sy1, sF = below ? sy1 : sy2;
    const double fy = (h < kReach ? Yp(h - sF) : 1.0) * Yp(-sN);
    const double v = Xp.Within(dL) * Xp.Within(dR) * fy;
    return Yp(Yp.Inv(v) + my);
  }
  const double sNx = x <= F.X1 ? sx1 : sx2, sNy = y <= F.Y2 ? sy2 : sy1;
  const double fx = (w < kReach ? Xp(w - (dR > dL ? sx2 : sx1)) : 1.0) * Xp(sNx);
  const double fy = (h < kReach ? Yp(h - (dB > dT ? sy2 : sy1)) : 1.0) * Yp(sNy);
  const double v = fx * fy;
  const double r = std::sqrt(mx * mx + my * my);
  return std::min(Xp(1.5 * Xp.Inv(v) - r), Yp(1.5 * Yp.Inv(v) - r));
}

// An external or internal wedge: across the wedge direction its own edge profile, along it the
// jaw profile at one end and the wedge's profile at the other, the same ends for every position
// of the wedge turned with its field; only the nearer edge of each pair counts.
double WedgeRule(const TFlPrfLP& LP, const TPreparedCurve* X, const TPreparedCurve* Y, const TPreparedCurve* Wd,
                 const TKlFiltr& W, const Field& F, double x, double y) {
  const Edge LX(X), LY(Y), LW(Wd);
  const Edge* Xp;
  const Edge* Yp;
  double dL, dR, dT, dB, sNx, sNy;
  if (W.Pozice == WIN || W.Pozice == WOUT) {
    dL = x - F.X1 - LP.ShfX.shf1;
    dR = F.X2 - x - LP.ShfX.shf2;
    dT = F.Y1 - y - LP.ShfY.shf1;
    dB = y - F.Y2 - LP.ShfY.shf2;
    Xp = &LW;
    const bool nearY2 = F.Y1 - y > y - F.Y2;
    Yp = (W.Pozice == WIN) == nearY2 ? &LY : &LW;
    sNx = dR > dL ? LP.ShfX.shf1 : LP.ShfX.shf2;
    sNy = dB > dT ? LP.ShfY.shf1 : LP.ShfY.shf2;
  } else {
    dT = F.Y1 - y - LP.ShfW.shf1;
    dB = y - F.Y2 - LP.ShfW.shf2;
    dL = x - F.X1 - LP.ShfW.shf1;
    dR = F.X2 - x - LP.ShfW.shf2;
    Yp = &LW;
    // The wedge turned with the field: WRight is WIN and WLeft is WOUT turned a quarter, so the
    // X1 edge of WRight takes the jaw profile as the Y2 edge of WIN does.
    const bool nearX1 = F.X2 - x > x - F.X1;
    Xp = (W.Pozice == WRight) == nearX1 ? &LX : &LW;
    sNx = dR > dL ? LP.ShfX.shf1 : LP.ShfX.shf2;
    sNy = dB > dT ? LP.ShfW.shf1 : LP.ShfW.shf2;
  }
  const double mx = std::min(dL, dR), my = std::min(dT, dB);
  const double gx = Xp->Within(mx), gy = Yp->Within(my);
  const bool inX = F.X1 <= x && x <= F.X2, inY = F.Y2 <= y && y <= F.Y1;
  if (inX && inY) return gx * gy;
  if (inY) {
    const double v = (*Xp)(-sNx) * gy;
    return (*Xp)(Xp->Inv(v) + mx);
  }
  if (inX) {
    const double v = (*Yp)(-sNy) * gx;
    return (*Yp)(Yp->Inv(v) + my);
  }
  const double r = 1.1 * std::sqrt(mx * mx + my * my);
  const double v = (*Xp)(-sNx) * (*Yp)(-sNy);
  return std::min((*Xp)(Xp->Inv(v) - r), (*Yp)(Yp->Inv(v) - r));
}

}  // namespace

std::unique_ptr<TFlPrfLP> VytvorFlPrfLP(const TModelzareniX& M, const TRozmeryPole& RP, double EC, const TKlFiltr* W) {
  try {
    // Checked first: the look-up would report a missing set on its own.
    if (!M.FieldEdges || M.FieldEdges->KolekceFPrfL.Count() == 0) return nullptr;
    const TFPrfL_Svazek& edges = *M.FieldEdges;
    auto R = std::make_unique<TFlPrfLP>();
    const double e = std::max(EC, double(M.Hm));
    R->LX_OF = edges.GetFlPrfL(e, OsaX);
    if (R->LX_OF.empty()) return nullptr;
    R->ShfX = edges.GetShift(OsaX, RP);
    R->LY_OF = edges.GetFlPrfL(e, OsaY);
    if (R->LY_OF.empty()) return nullptr;
    R->ShfY = edges.GetShift(OsaY, RP);
    if (W && (W->DruhKlinu == Externi || W->DruhKlinu == Interni)) {
      const TDataKln* K = M.DataKlinu.GetDataKln(W->Kod);
      if (!K || K->FPrfLWF.KolekceFPrfL.Count() == 0) return nullptr;
      R->FlPrfLW = K->FPrfLWF.GetFlPrfL(EC, OsaX);
      if (R->FlPrfLW.empty()) return nullptr;
      R->ShfW = K->GetShift(RP);
    }
    R->Transmise = edges.TransmiseClonou();
    return R;
  } catch (const std::exception&) {
    return nullptr;
  }
}

TFieldEdgeFactors::TFieldEdgeFactors(const TModelzareniX& M, const TRozmeryPole& RP, const TKlFiltr* W,
                                     const TFlPrfLP& LP, const TMLeaf* MLf)
    : LP_(&LP), W_(W), F_(RP), solidWedge_(W && (W->DruhKlinu == Externi || W->DruhKlinu == Interni)) {
  if (MLf && MLf->MLC && MLf->MLC->NoXJaw) {
    // No jaws along the leaves: the largest field stands in for them, along Y when the
    // leaves travel along Y.
    const TOzrJednotka* unit = M.Owner_p();
    if (!unit) {
      noUnit_ = true;
    } else if (MLf->MLC->Axis == OsaY) {
      F_.Y1 = unit->MaxPole_p().Y;
      F_.Y2 = -unit->MaxPole_p().Y;
    } else {
      F_.X1 = -unit->MaxPole_p().X;
      F_.X2 = unit->MaxPole_p().X;
    }
  }
  // A profile too short to read stays unprepared: the points that need it fail.
  const auto prepare = [](std::optional<TPreparedCurve>& C, const TFunkceR& T) {
    if (T.size() >= 2) C.emplace(T, int(T.size()) - 1);
  };
  prepare(LX_, LP.LX_OF);
  prepare(LY_, LP.LY_OF);
  prepare(LW_, LP.FlPrfLW);
}

double TFieldEdgeFactors::At(const TPointR& P) const {
  try {
    if (noUnit_) return -1;
    const Field F{F_.X1, F_.X2, F_.Y1, F_.Y2};
    const double x = P.X, y = P.Y;
    if (x - F.X1 >= kReach && F.X2 - x >= kReach && F.Y1 - y >= kReach && y - F.Y2 >= kReach) return 1;
    const auto curve = [](const std::optional<TPreparedCurve>& C) { return C ? &*C : nullptr; };
    const double value = solidWedge_ ? WedgeRule(*LP_, curve(LX_), curve(LY_), curve(LW_), *W_, F, x, y)
                                     : OpenRule(*LP_, curve(LX_), curve(LY_), F, x, y);
    if (std::isnan(value)) return -1;
    return std::max(value, LP_->Transmise);
  } catch (const std::exception&) {
    return -1;
  }
}

double GetFieldEdgeFactor(const TModelzareniX& M, const TPointR& P, const TRozmeryPole& RP, const TKlFiltr* W,
                          const TFlPrfLP& LP, const TMLeaf* MLf) {
  return TFieldEdgeFactors(M, RP, W, LP, MLf).At(P);
}
