// The openings that the leaves leave inside a jaw field, and how a point lies relative to the
// leaves and the openings. The photon beam model drives these routines while it computes the
// fluence of a shaped field.

#include "machines/leaf_positions.h"
#include "machines/leaf_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Distance in rows from row i to an opening's range ends.
int32_t RowDistance(const TOtvor& o, int32_t i) {
  return std::min(std::abs(o.IndexyL.i - i), std::abs(o.IndexyL.j - i));
}

}  // namespace

void TMLeaf::UvolniOtvory() {
  Otvory.clear();
  Imax = -1;
  FlPrfGap.clear();
  Shifts.clear();
  HSF_DS = 0;
  SfDS = 0;
  Transmise = 0;
  ParamKonvx = 0;
}

TPointR TMLeaf::LeafBandEdges(int32_t a) const {
  double upper = LeafStackHalfWidth(*MLC);
  for (int32_t k = 0; k < a; ++k) upper -= Width(k);
  return TPointR{upper, upper - Width(a)};
}

void TMLeaf::NaplnPodleTMLK(const TRozmeryPole& VP) {
  RP = VP;
  const int32_t n = MLC->NumberOfLeafs;
  const auto& t1 = TMLK.banks[0];
  const auto& t2 = TMLK.banks[1];
  Otvory.clear();
  if (n <= 0 || t1.size() < size_t(n) || t2.size() < size_t(n)) return;

  const bool odd = n % 2 != 0;
  const int32_t mid = odd ? n / 2 : n / 2 - 1;
  const double halfMid = odd ? double(Width(mid)) / 2 : 0.0;
  // Without X jaws and without back-up jaws nothing but the leaves limits the area along them.
  const bool noJaws = MLC->NoXJaw && !MLC->BackUpClona;
  const double xA = noJaws ? 400.0 : RP.X1;
  const double xB = noJaws ? 400.0 : RP.X2;

  int32_t first = -1, last = -1;
  for (int32_t r = 0; r < n; ++r) {
    if (LeafRowPositionToField(r, RP) != 0) continue;
    if (first < 0) first = r;
    last = r;
  }
  if (first < 0) return;
  bool anyOpen = false;
  for (int32_t r = first; r <= last && !anyOpen; ++r) anyOpen = t1[size_t(r)] + t2[size_t(r)] > 0.01;
  if (!anyOpen) return;

  vX1 = kInf;
  vX2 = -kInf;
  double largest = 0;

  // One opening over rows a to b; false when its outline could not be built.
  auto addOpening = [&](int32_t a, int32_t b) -> bool {
    TOtvor o;
    o.IndexyL = {a, b};
    double area = 0;
    for (int32_t j = a; j <= b; ++j) {
      double xl = std::min(std::max(-t1[size_t(j)], -xA), xB);
      double xh = std::max(std::min(t2[size_t(j)], xB), -xA);
      const double edge = VzdalenostListku(j);
      double yl, yh;
      if (j <= mid) {
        yl = edge;
        yh = yl + Width(j);
      } else {
        yh = edge;
        yl = yh - Width(j);
      }
      if (j == first && ((RP.Y1 >= 0 && edge < -RP.Y1) || (RP.Y1 < 0 && edge > -RP.Y1) ||
                         (RP.Y1 < 0 && j == mid && halfMid > 0 && halfMid > -RP.Y1))) {
        yl = -RP.Y1;
      }
      if (j == last && ((RP.Y2 >= 0 && edge > RP.Y2) || (RP.Y2 >= 0 && j == mid && halfMid > 0 && halfMid > RP.Y2) ||
                        (RP.Y2 < 0 && RP.Y2 > edge))) {
        yh = RP.Y2;
      }
      area += std::fabs(xl - xh) * std::fabs(yl - yh);
    }
    o.Plocha = area;
    o.BodyPlg = BuildOpeningPolygon(o);
    if (o.BodyPlg.empty()) return false;
    if (o.Plocha > largest) {
      largest = o.Plocha;
      Imax = int32_t(Otvory.size());
    }
    vX1 = std::min(vX1, o.X1);
    vX2 = std::max(vX2, o.X2);
    Otvory.push_back(std::move(o));
    return true;
  };

  bool started = false;
  int32_t start = 0;
  for (int32_t r = first; r <= last; ++r) {
    const double gap = t1[size_t(r)] + t2[size_t(r)];
    const bool shut = std::fabs(gap) <= 0.1 ||
                      (MLC->BackUpClona && (RP.X2 + t1[size_t(r)] <= 0 || RP.X1 + t2[size_t(r)] <= 0));
    int32_t endAt = -1;
    if (shut) {
      if (started) endAt = r - 1;
    } else {
      if (!started) {
        start = r;
        started = true;
      }
      // Rows whose leaf openings do not overlap along the leaves are separate openings.
      const bool split = r < n - 1 && (t1[size_t(r) + 1] + t2[size_t(r)] <= 0 || t2[size_t(r) + 1] + t1[size_t(r)] <= 0);
      if (split || r == last) endAt = r;
    }
    if (endAt >= 0) {
      started = false;
      if (!addOpening(start, endAt)) {
        Otvory.clear();
        return;
      }
    }
  }
}

TBodyPlg TMLeaf::BuildOpeningPolygon(TOtvor& Otvor) const {
  TBodyPlg plg;
  try {
    const int32_t s = Otvor.IndexyL.i, e = Otvor.IndexyL.j;
    const auto& t1 = TMLK.banks[0];
    const auto& t2 = TMLK.banks[1];
    const double K = ParamKonvx;
    Otvor.X1 = -kInf;
    Otvor.X2 = -kInf;
    plg.reserve(size_t(4 * (e - s + 1)));
    auto xl = [&](int32_t r) { return std::max(-t1.at(size_t(r)), -RP.X1); };
    auto xr = [&](int32_t r) { return std::min(t2.at(size_t(r)), RP.X2); };
    Otvor.Y1 = std::min(RP.Y1, LeafBandEdges(s).X);
    Otvor.Y2 = std::max(-RP.Y2, LeafBandEdges(e).Y);

    // Left side, from the top down. A run of rows whose bank-1 positions step by at most 0.1 mm
    // is one straight edge at the x of its top row.
    plg.push_back({{xl(s), Otvor.Y1}, true});
    double runX = xl(s);
    for (int32_t r = s + 1; r <= e; ++r) {
      const double prev = t1.at(size_t(r - 1)), cur = t1.at(size_t(r));
      if (std::fabs(cur - prev) <= 0.1) continue;
      const double y = LeafBandEdges(r).X;
      plg.push_back({{runX, y}, prev > cur + K});
      plg.push_back({{xl(r), y}, cur > prev + K});
      runX = xl(r);
    }
    plg.push_back({{runX, Otvor.Y2}, true});

    // Right side, from the bottom up, runs keeping the x of their bottom row.
    plg.push_back({{xr(e), Otvor.Y2}, true});
    runX = xr(e);
    for (int32_t r = e - 1; r >= s; --r) {
      const double prev = t2.at(size_t(r + 1)), cur = t2.at(size_t(r));
      if (std::fabs(cur - prev) <= 0.1) continue;
      const double y = LeafBandEdges(r).Y;
      plg.push_back({{runX, y}, prev > cur + K});
      plg.push_back({{xr(r), y}, cur > prev + K});
      runX = xr(r);
    }
    plg.push_back({{runX, Otvor.Y1}, true});

    double m1 = -kInf, m2 = -kInf;
    for (int32_t r = s; r <= e; ++r) {
      m1 = std::max(m1, t1.at(size_t(r)));
      m2 = std::max(m2, t2.at(size_t(r)));
    }
    Otvor.X1 = -m1;
    Otvor.X2 = m2;
  } catch (const std::exception&) {
    plg.clear();
  }
  return plg;
}

TIndexy TMLeaf::GetIndexy(int32_t i) const {
  const int32_t count = int32_t(Otvory.size());
  if (count == 0) return {-1, -1};
  if (count == 1) return {0, 0};
  int32_t own = -1;
  for (int32_t k = 0; k < count && own < 0; ++k) {
    if (Otvory[size_t(k)].IndexyL.i <= i && i <= Otvory[size_t(k)].IndexyL.j) own = k;
  }
  auto nearest = [&](int32_t skip) {
    int32_t best = -1, bestD = 0;
    for (int32_t k = 0; k < count; ++k) {
      if (k == skip) continue;
      const int32_t d = RowDistance(Otvory[size_t(k)], i);
      if (best < 0 || d < bestD) {
        best = k;
        bestD = d;
      }
    }
    return best;
  };
  if (own < 0) own = nearest(-1);
  return {own, nearest(own)};
}

bool TMLeaf::BodUvnitrOtvoru(const TPointR& P, int32_t il, const TOtvor& Otvor) const {
  return Otvor.X1 <= P.X && P.X <= Otvor.X2 && Otvor.Y2 <= P.Y && P.Y <= Otvor.Y1 &&
         -TMLK.banks[0][size_t(il)] <= P.X && P.X <= TMLK.banks[1][size_t(il)];
}

double TMLeaf::NearestOpeningVertex(const TOtvor& Otvor, const TPointR& P, TVrPlg& V) const {
  V = TVrPlg{};
  if (Otvor.BodyPlg.empty()) return -1;
  // The outline runs down one side and up the other, so the first of two equally near corners
  // would be the upper one on the left and the lower one on the right, and mirror-symmetric
  // fields would get different factors in mirror cells. A tie goes the same way on both sides:
  // to the convex corner, the one that limits the opening; between corners of one kind, to the
  // one nearer across the leaves, on the edge of the point's own leaf row. Where the nearest
  // corner changes from a concave to a convex one, in the middle of a leaf row, the factor
  // steps; that step belongs to the method.
  double best = kInf;
  for (const TVrPlg& v : Otvor.BodyPlg) {
    const double d = std::hypot(v.P.X - P.X, v.P.Y - P.Y);
    const bool wins = d < best || (d == best && (v.Konx != V.Konx ? v.Konx
                                                                  : std::fabs(v.P.Y - P.Y) < std::fabs(V.P.Y - P.Y)));
    if (wins) {
      best = d;
      V = v;
    }
  }
  return best;
}

std::vector<float> TMLeaf::OpeningLeafEdges(const TPointR& P, const TOtvor& Otvor) const {
  const int32_t s = Otvor.IndexyL.i, e = Otvor.IndexyL.j;
  if (s == e) return {float(Otvor.Y2), float(Otvor.Y1)};
  const auto& t1 = TMLK.banks[0];
  const auto& t2 = TMLK.banks[1];
  auto holds = [&](int32_t r) { return -t1[size_t(r)] < P.X && P.X < t2[size_t(r)]; };
  std::vector<float> E;
  float t = float(LeafBandEdges(e).X);
  bool inside = holds(e);
  if (inside) E.push_back(float(Otvor.Y2));
  for (int32_t r = e; r > s; --r) {
    const float bottom = float(double(t) - Width(r));
    if (inside != holds(r)) {
      E.push_back(bottom);
      inside = !inside;
    }
    t = float(double(t) + Width(r - 1));  // top of row r - 1
    // The opening's top row always ends the walk, whatever the rounding of the float sum.
    if (t >= Otvor.Y1 || r - 1 == s) {
      const float below = float(double(t) - Width(r - 1));
      if (inside) {
        E.push_back(holds(r - 1) ? float(Otvor.Y1) : below);
      } else if (holds(r - 1)) {
        E.push_back(below);
        E.push_back(float(Otvor.Y1));
      }
      break;
    }
  }
  if (!E.empty() && E[0] < Otvor.Y2) E[0] = float(Otvor.Y2);
  return E;
}

TPointInMLC TMLeaf::VzdalenostiBoduOdListku(const TPointR& P, int32_t il, const TOtvor& Otvor) const {
  TPointInMLC R;
  const double a = -TMLK.banks[0][size_t(il)];  // bank-1 tip
  const double b = TMLK.banks[1][size_t(il)];   // bank-2 tip
  const double gap = b - a;
  R.MmL = gap;
  R.PozL.x1 = TMLK.banks[0][size_t(il)];
  R.PozL.x2 = TMLK.banks[1][size_t(il)];
  R.XD[0] = R.XD[1] = kInf;
  R.YD[0] = R.YD[1] = kInf;
  R.Dmin = -1;

  if (MLC->DozSepLam > 0) {
    R.ListSv = std::fabs(gap) <= 0.1;
  } else if (MLC->BackUpClona && gap < 6) {
    R.ListSv = (a < -RP.X1 && b < -RP.X1) || (a > RP.X2 && b > RP.X2);
  }

  try {
    std::vector<float> E;
    if (Otvor.X1 < P.X && P.X < Otvor.X2) E = OpeningLeafEdges(P, Otvor);
    const bool outsideX = P.X < -RP.X1 || P.X > RP.X2;
    R.PodClonouY = P.Y < -RP.Y2 || P.Y > RP.Y1;
    R.PodClonouX = MLC->Add && outsideX;
    R.PodBackUpCln = MLC->BackUpClona && outsideX;
    TVrPlg V;
    const double D = NearestOpeningVertex(Otvor, P, V);
    R.Q = V;

    if (a < P.X && P.X < b) {
      R.P_podListkem = false;
      if (R.PodClonouY) return R;
      R.XD[0] = a - P.X;
      R.XD[1] = P.X - b;
      if (E.size() < 2) {
        R.err = true;
        return R;
      }
      for (size_t k = 0; k + 1 < E.size(); k += 2) {
        if (E[k] <= P.Y && P.Y <= E[k + 1]) {
          R.YD[0] = -std::fabs(E[k] - P.Y);
          R.YD[1] = -std::fabs(P.Y - E[k + 1]);
          break;
        }
      }
      if (D < std::fabs(R.XD[0]) && D < std::fabs(R.YD[0]) && D < std::fabs(R.XD[1]) && D < std::fabs(R.YD[1])) {
        R.Dmin = D;
      }
      return R;
    }

    R.P_podListkem = true;
    if (MLC->BackUpClona) {
      if (R.PozL.x1 > RP.X1) R.Shf.shf1 = R.PozL.x1 - RP.X1;
      if (R.PozL.x2 > RP.X2) R.Shf.shf2 = R.PozL.x2 - RP.X2;
    }
    R.Rada._1 = a >= P.X;
    R.Rada._2 = P.X >= b;
    if (!E.empty()) {
      double m = kInf;
      for (float v : E) m = std::min(m, std::fabs(v - P.Y));
      R.YD[0] = m;
      if (R.Q.Konx) R.YD[1] = -std::fabs(R.Q.P.X - P.X);
      if (MLC->BackUpClona && outsideX) R.YD[0] = 40.0;
    }
    if (R.Rada._1) {
      R.XD[0] = std::fabs(P.X - a);
    } else {
      R.XD[0] = std::fabs(P.X - b);
      R.PozL.x1 = TMLK.banks[1][size_t(il)];
    }
    if (R.Q.Konx) R.XD[1] = -std::fabs(R.Q.P.Y - P.Y);
    R.Dmin = D;
  } catch (const std::exception&) {
    R.err = true;
  }
  return R;
}
