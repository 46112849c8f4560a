// Step-and-shoot sequencing: the crossings of a fluence level under each leaf pair, and the
// sweep over the levels from the bottom up that cuts each level into static MLC segments.

#include "beam/mlc_rows.h"
#include "beam/step_shoot.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/random_source.h"
#include "geometry/tabulated_functions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace mlc_rows;

namespace {

constexpr double kUnset = -4294967295.0;

// The snapshot of a sequence's segment arrays that an appending run restores on failure.
struct SegmentArrays {
  int32_t PocetSeg = 0;
  std::vector<PTMLK> TMLK;
  std::vector<TKolimace> Kolimace;
  std::vector<float> Gantry, MUs, WSegs, WSegsPredchozi;
  std::vector<double> SegsArea;
  std::vector<TPoziceVoziku> PozVoz;

  explicit SegmentArrays(const TIMRTSequence& q)
      : PocetSeg(q.PocetSeg), TMLK(q.TMLK), Kolimace(q.Kolimace), Gantry(q.Gantry), MUs(q.MUs), WSegs(q.WSegs),
        WSegsPredchozi(q.WSegsPredchozi), SegsArea(q.SegsArea), PozVoz(q.PozVoz) {}
  void RestoreInto(TIMRTSequence& q) {
    q.PocetSeg = PocetSeg;
    q.TMLK = std::move(TMLK);
    q.Kolimace = std::move(Kolimace);
    q.Gantry = std::move(Gantry);
    q.MUs = std::move(MUs);
    q.WSegs = std::move(WSegs);
    q.WSegsPredchozi = std::move(WSegsPredchozi);
    q.SegsArea = std::move(SegsArea);
    q.PozVoz = std::move(PozVoz);
  }
};

// The jaw along the leaf travel on the bank-1 side (X2 of an MLC travelling along X).
double& TravelJaw2(TOsa axis, TRozmeryPole& r) { return axis == OsaY ? r.Y2 : r.X2; }

// Without interdigitation a leaf may not pass the opposite leaf of a neighbouring pair: for rows
// i and i + 1 of which one lies at least partly between the jaws across the leaves, each right tip
// stays the minimum gap m beyond the other row's left tip. Open rows keep their tips. Closed rows
// tied together by the rule must stand at one position, so each such chain closes (at the gap m)
// where its open neighbours and its rows' travel limits allow, as near as may be to where the
// chain's row beside an open neighbour stood. False when no position is left.
bool MoveClosedRowsWithNeighbours(PTMLK& w, const TMLeaf& leaf, const JawRoles& J, double m) {
  const TMLC& mlc = *leaf.MLC;
  const int32_t n = std::max(mlc.NumberOfLeafs, 0);
  constexpr double kTol = 1e-6, kFar = 1e300;
  auto closed = [&](int32_t k) { return Gap(w, k) <= m + kTol; };
  auto between = [&](int32_t k) {
    const RowBand b = BandOf(leaf, k);
    return b.upper > -J.JA1 + kTol && b.lower < J.JA2 - kTol;
  };
  auto tied = [&](int32_t k) { return between(k) || between(k + 1); };  // rows k and k + 1
  auto left = [&](int32_t k) { return -w.banks[0][size_t(k)]; };
  auto right = [&](int32_t k) { return w.banks[1][size_t(k)]; };
  for (int32_t a = 0; a < n;) {
    if (!closed(a)) {
      ++a;
      continue;
    }
    int32_t b = a;
    while (b + 1 < n && closed(b + 1) && tied(b)) ++b;
    double lo = -kFar, hi = kFar, ref = left(a);
    bool bounded = false;
    for (int32_t o : {a - 1, b + 1}) {
      const int32_t link = o < a ? o : b;  // the lower row of the pair (chain end, o)
      if (o < 0 || o >= n || closed(o) || !tied(link)) continue;
      lo = std::max(lo, left(o));
      hi = std::min(hi, right(o) - m);
      if (!bounded) ref = left(o == a - 1 ? a : b);
      bounded = true;
    }
    if (bounded || b > a) {
      for (int32_t k = a; k <= b; ++k) {
        // Bank 0 at -c and bank 1 at c + m within [LimY, LimX].
        const TPoint lim = mlc.GetLimityListku(k);
        lo = std::max({lo, -double(lim.X), double(lim.Y) - m});
        hi = std::min({hi, -double(lim.Y), double(lim.X) - m});
      }
      if (lo > hi + 1e-9) return false;
      const double c = std::clamp(ref, lo, std::max(lo, hi));
      for (int32_t k = a; k <= b; ++k) {
        if (std::fabs(left(k) - c) <= 1e-9 && std::fabs(Gap(w, k) - m) <= 1e-9) continue;
        w.banks[0][size_t(k)] = -c;
        w.banks[1][size_t(k)] = m + c;
      }
    }
    a = b + 1;
  }
  return true;
}

}  // namespace

void DropNarrowCrossingPairsInPlace(std::vector<float>& crossings, double threshold, std::string_view kind) {
  // The pairs examined do not overlap, so each is judged before anything is moved over it.
  const size_t start = kind == "Peak" ? 0 : 1;
  size_t out = 0, j = 0;
  for (; j < start && j < crossings.size(); ++j) crossings[out++] = crossings[j];
  for (; j + 1 < crossings.size(); j += 2) {
    if (std::fabs(double(crossings[j]) - double(crossings[j + 1])) <= threshold + 1e-14) continue;
    crossings[out++] = crossings[j];
    crossings[out++] = crossings[j + 1];
  }
  for (; j < crossings.size(); ++j) crossings[out++] = crossings[j];
  crossings.resize(out);
}

std::vector<float> DropNarrowCrossingPairs(const std::vector<float>& crossings, double threshold,
                                           std::string_view kind) {
  std::vector<float> kept = crossings;
  DropNarrowCrossingPairsInPlace(kept, threshold, kind);
  return kept;
}

void WidenNarrowLeafGaps(std::vector<int32_t>& indices, double MinSeg, double step) {
  for (size_t j = 0; j + 1 < indices.size(); j += 2) {
    const double width = std::fabs(indices[j] * step - indices[j + 1] * step);
    if (width > MinSeg + 1e-14) continue;
    const double shortfall = MinSeg - width;
    if (shortfall > step + 1e-14) {
      const int32_t b = int32_t(std::ceil(shortfall * 0.5 / step));
      indices[j] -= b;
      indices[j + 1] += b;
    } else {
      indices[j + 1] += 1;
    }
  }
}

namespace step_shoot {

double PairCentre(const TMLeaf& leaf, int32_t i) {
  const double d = leaf.VzdalenostListku(i);
  const double w = leaf.MLC->GetSirkaListku(i);
  return d < 0 ? d + w / 2 : d - w / 2;
}

std::vector<PairProfile> PairProfiles(const TBeam& beam, const TFluencniMapa& map) {
  const TMLC& mlc = MlcOf(beam.MLeaf.get());
  const int32_t n = std::max(mlc.NumberOfLeafs, 0);
  std::vector<PairProfile> profiles(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    PairProfile& p = profiles[size_t(i)];
    p.f = map.Profil(-PairCentre(*beam.MLeaf, i), 1.0);
    p.max = -std::numeric_limits<double>::infinity();
    for (const auto& point : p.f) p.max = std::max(p.max, point.f);
  }
  return profiles;
}

namespace {

// Records the samples of a profile in order, keeping the end samples and both samples of every
// step whose value changes, the largest value, and where each monotone run of the kept samples
// begins (runs share their end samples; equal samples join the run before them).
struct ChangeRecorder {
  PairProfile& p;
  double prev = 0, prevX = 0;
  double max = -std::numeric_limits<double>::infinity();
  bool prevKept = false;
  int dir = 0;

  void Keep(double x, double v) {
    if (p.f.empty()) {
      p.runs.push_back(0);
    } else {
      const double last = p.f.back().f;
      const int d = v > last ? 1 : v < last ? -1 : 0;
      if (d != 0) {
        if (dir != 0 && d != dir) p.runs.push_back(uint32_t(p.f.size() - 1));
        dir = d;
      }
    }
    p.f.push_back({x, v});
  }
  void Add(int32_t k, double x, double v) {
    max = std::max(max, v);
    if (k == 0 || v != prev) {
      if (k > 0 && !prevKept) Keep(prevX, prev);
      Keep(x, v);
      prevKept = true;
    } else {
      prevKept = false;
    }
    prev = v;
    prevX = x;
  }
  // Samples k..last (at xk..xLast) that all read v.
  void Run(int32_t k, double xk, int32_t last, double xLast, double v) {
    Add(k, xk, v);
    if (last > k) {
      prevKept = false;
      prevX = xLast;
    }
  }
  void Finish() {
    if (!prevKept && !p.f.empty()) Keep(prevX, prev);
    p.max = max;
  }
};

// The kept samples of a whole profile.
PairProfile ChangesOf(const TFunkceR& whole) {
  PairProfile p;
  p.changesOnly = true;
  p.max = -std::numeric_limits<double>::infinity();
  ChangeRecorder rec{p};
  for (size_t j = 0; j < whole.size(); ++j) rec.Add(int32_t(j), whole[j].x, whole[j].f);
  rec.Finish();
  return p;
}

// Where the 1 mm samples of a map's profiles fall among its cells: the same for every row of one
// length, so it is found once.
struct SampleCells {
  int32_t cols = -1;          // row length it was found for
  int32_t inside = -1;        // last sample inside the map
  std::vector<int32_t> cell;  // per sample up to `inside`: the cell it interpolates from
  std::vector<int32_t> end;   // per cell: the first sample beyond it (cells grow with x)
};

// The profile of `map` along the line y = Y as TFluencniMapa::Profil(Y, 1.0) samples it (every
// 1 mm from the left edge, each sample inside the map interpolated along the nearest row and
// held at 0 or above), kept to the changes: see LevelProfiles. The samples of cells that
// interpolate between equal values all read that value, so a plateau is recorded at once. A map
// of unusual geometry (an empty row, a grid that is not a finite positive step) is sampled by
// Profil itself.
PairProfile ChangesAlong(const TFluencniMapa& map, double Y, SampleCells& cells) {
  constexpr double step = 1.0;
  const TRectR& R = map.MMRect;
  const int32_t n = Trunc((R.Right - R.Left) / step);
  const double G = map.Grid.X;
  const bool crossesMap = R.Bottom <= Y && Y <= R.Top;
  const bool plain = G > 0 && G < 1e300 && std::fabs(R.Left) < 1e300 && std::fabs(R.Right) < 1e300;
  auto X = [&](int32_t k) { return R.Left + k * step; };
  // The samples inside the map (a prefix: x never falls below the left edge).
  int32_t inside = -1;
  if (crossesMap) {
    inside = n;
    while (inside >= 0 && !(R.Left <= X(inside) && X(inside) <= R.Right)) --inside;
  }
  const std::vector<double>* row = nullptr;
  if (inside >= 0) {
    if (!map.HasValues()) throw EVemraError("The fluence map has no values");
    const int32_t rows = int32_t(map.Mapa.size());
    const double u = std::clamp((Y - R.Bottom) / map.Grid.Y - 0.5, -2.0, double(rows) + 1.0);
    row = &map.Mapa[size_t(std::clamp(Round(u), 0, rows - 1))];
    // Cell centres far enough from overflowing that the differences taken from them stay finite.
    if (row->empty() || !plain || !(G * (double(row->size()) + 2) < 1e300)) return ChangesOf(map.Profil(Y, step));
  }
  PairProfile p;
  p.changesOnly = true;
  p.max = -std::numeric_limits<double>::infinity();
  if (n < 0) return p;
  if (!row) {
    // Zero throughout: it crosses nothing and keeps no samples.
    p.max = 0;
    return p;
  }
  ChangeRecorder rec{p};
  p.runs.reserve(8);
  int32_t k = 0;
  {
    const std::vector<double>& r = *row;
    const int32_t cols = int32_t(r.size());
    if (cells.cols != cols || cells.inside != inside) {
      cells.cols = cols;
      cells.inside = inside;
      cells.cell.resize(size_t(inside) + 1);
      for (int32_t j = 0; j <= inside; ++j)
        cells.cell[size_t(j)] =
            std::clamp(Trunc(std::clamp((X(j) - R.Left) / G - 0.5, -2.0, double(cols) + 1.0)), 0, cols - 1);
      cells.end.assign(size_t(cols), inside + 1);
      int32_t c = 0;
      for (int32_t j = 0; j <= inside; ++j)
        for (; c < cols && cells.cell[size_t(j)] > c; ++c) cells.end[size_t(c)] = j;
    }
    int32_t changes = 0;
    for (int32_t c = 0; c + 1 < cols; ++c) changes += r[size_t(c)] != r[size_t(c + 1)];
    p.f.reserve(std::min(size_t(n) + 2, size_t(changes) * (size_t(std::min(G / step, 1e6)) + 4) + 4));
    while (k <= inside) {
      const int32_t c = cells.cell[size_t(k)];
      const int32_t c2 = std::min(c + 1, cols - 1);
      const double a = r[size_t(c)], b = r[size_t(c2)];
      if (a == b && std::isfinite(a)) {
        // Cells interpolating between equal values read that value at every sample: the whole
        // plateau at once.
        int32_t e = c;
        while (e + 1 < cols && r[size_t(e + 1)] == a) ++e;
        const int32_t next = cells.end[size_t(e == cols - 1 ? e : e - 1)];
        rec.Run(k, X(k), next - 1, X(next - 1), a > 0 ? a : 0.0);
        k = next;
        continue;
      }
      // The cell's samples are interpolated first and recorded after, so that the divisions
      // overlap.
      const int32_t next = cells.end[size_t(c)];
      const double xc = R.Left + (c + 0.5) * G, d = b - a;
      constexpr int32_t kChunk = 32;
      double v[kChunk];
      while (k < next) {
        const int32_t m = std::min(kChunk, next - k);
        for (int32_t j = 0; j < m; ++j) {
          const double w = a + d * (X(k + j) - xc) / G;
          v[j] = w > 0 ? w : 0.0;
        }
        for (int32_t j = 0; j < m; ++j) rec.Add(k + j, X(k + j), v[j]);
        k += m;
      }
    }
  }
  if (k <= n) rec.Run(k, X(k), n, X(n), 0.0);
  rec.Finish();
  return p;
}

// The same float CurveLevelCrossings forms for the crossing of level L in step i of f.
float CrossingIn(const TFunkceR& T, size_t i, double L) {
  const double fi = T[i].f, fn = T[i + 1].f;
  return float((L - fi) * (T[i + 1].x - T[i].x) / (fn - fi) + T[i].x);
}

}  // namespace

std::vector<PairProfile> LevelProfiles(const TBeam& beam, const TFluencniMapa& map) {
  const TMLC& mlc = MlcOf(beam.MLeaf.get());
  const int32_t n = std::max(mlc.NumberOfLeafs, 0);
  std::vector<PairProfile> profiles;
  profiles.reserve(size_t(n));
  SampleCells cells;
  for (int32_t i = 0; i < n; ++i) {
    profiles.push_back(ChangesAlong(map, -PairCentre(*beam.MLeaf, i), cells));
  }
  return profiles;
}

void LevelCrossings(const PairProfile& profile, double L, std::vector<float>& out) {
  out.clear();
  const TFunkceR& T = profile.f;
  if (!profile.changesOnly || T.size() < 2 || profile.runs.empty()) {
    out = CurveLevelCrossings(T, L);
    return;
  }
  // Each run of equal direction crosses L at most once, in the step where it passes L: the
  // crossings come in the order of the steps, as the scan over every step finds them.
  const size_t runs = profile.runs.size();
  for (size_t j = 0; j < runs; ++j) {
    const size_t s = profile.runs[j];
    const size_t e = j + 1 < runs ? profile.runs[j + 1] : T.size() - 1;
    const double fs = T[s].f, fe = T[e].f;
    size_t t;
    if (fs <= L && L < fe) {
      // Rising: the last sample not above L.
      t = size_t(std::upper_bound(T.begin() + long(s), T.begin() + long(e) + 1, L,
                                  [](double v, const THFunkceR& q) { return v < q.f; }) -
                 T.begin()) - 1;
    } else if (fe < L && L <= fs) {
      // Falling: the last sample not below L.
      t = size_t(std::partition_point(T.begin() + long(s), T.begin() + long(e) + 1,
                                      [L](const THFunkceR& q) { return q.f >= L; }) -
                 T.begin()) - 1;
    } else {
      continue;
    }
    const float x = CrossingIn(T, t, L);
    if (!out.empty() && out.back() == x) out.pop_back();
    else out.push_back(x);
  }
}

int32_t GridIndex(double x, double left, double right, double step) {
  // The first grid line beyond x, or the last one the scan from the left edge reaches: the lines
  // grow with k, so the scan's stopping point is found from an estimate.
  auto stops = [&](int32_t k) {
    const double g = left + k * step;
    return g > x || !(g < right - 1e-14);
  };
  int32_t k = 0;
  const double span = (std::min(x, right) - left) / step;
  if (std::isfinite(span) && span > 1 && span < 1e9) k = int32_t(span);
  else if (!(span <= 1)) k = -1;  // not a plain estimate: scan from the left edge
  if (k < 0) {
    k = 0;
    while (!stops(k)) ++k;
  } else {
    while (k > 0 && stops(k - 1)) --k;
    while (!stops(k)) ++k;
  }
  const double g = left + k * step;
  if (g > x) return (x - (g - step)) > (g - x) ? k : k - 1;
  return k;
}

namespace {

// The grid indices of one profile's crossings of `level` into `list` (x: working storage).
void CrossingIndices(const PairProfile& profile, double level, double MinSeg, double step, double left, double right,
                     bool arc, std::vector<float>& x, std::vector<int32_t>& list) {
  list.clear();
  // A profile crosses a level only where it reaches it (and then also 0.95 of it).
  if (profile.max < level) return;
  const TFunkceR& f = profile.f;
  if (arc && profile.changesOnly) throw EVemraError("The arc's crossings need the whole profiles");
  LevelCrossings(profile, level, x);
  if (x.size() % 2 != 0) LevelCrossings(profile, 0.95 * level, x);
  if (x.size() % 2 != 0) throw EVemraError("Error: Odd number of results");
  if (x.empty()) return;
  DropNarrowCrossingPairsInPlace(x, MinSeg, "Valey");
  if (arc) {
    DropNarrowCrossingPairsInPlace(x, MinSeg, "Peak");
    if (x.size() > 2) {
      // Shallow dips between two intervals merge their neighbours.
      std::vector<bool> drop(x.size(), false);
      const int high = int(f.size()) - 1;
      for (size_t j = 1; j + 1 < x.size(); j += 2) {
        const double mid = (double(x[j]) + double(x[j + 1])) / 2;
        if (InterpolateFunkceR(f, high, mid) > 0.75 * level) drop[j] = drop[j + 1] = true;
      }
      std::vector<float> kept;
      for (size_t j = 0; j < x.size(); ++j)
        if (!drop[j]) kept.push_back(x[j]);
      x = std::move(kept);
    }
  }
  for (float c : x) list.push_back(GridIndex(c, left, right, step));
  if (!arc) WidenNarrowLeafGaps(list, MinSeg, step);
}

}  // namespace

D2IntegerArray Crossings(const TBeam& beam, const TFluencniMapa& map, double level, double MinSeg, double step,
                         bool arc) {
  if (!(step > 0)) throw EVemraError("The grid step must be positive");
  return CrossingsOf(PairProfiles(beam, map), map, level, MinSeg, step, arc);
}

D2IntegerArray CrossingsOf(const std::vector<PairProfile>& profiles, const TFluencniMapa& map, double level,
                           double MinSeg, double step, bool arc) {
  D2IntegerArray result;
  CrossingsInto(result, profiles, map, level, MinSeg, step, arc);
  return result;
}

void CrossingsInto(D2IntegerArray& result, const std::vector<PairProfile>& profiles, const TFluencniMapa& map,
                   double level, double MinSeg, double step, bool arc) {
  if (!(step > 0)) throw EVemraError("The grid step must be positive");
  result.resize(profiles.size());
  std::vector<float> x;
  x.reserve(16);
  for (size_t i = 0; i < profiles.size(); ++i)
    CrossingIndices(profiles[i], level, MinSeg, step, map.MMRect.Left, map.MMRect.Right, arc, x, result[i]);
}

}  // namespace step_shoot

D2IntegerArray TBeam::KorenyVeFluencniMape(double level, double MinSeg, double OptBLstep) {
  try {
    if (!FluencniMapa) throw EVemraError("\"FluencniMapa=nil\" !");
    return step_shoot::Crossings(*this, *FluencniMapa, level, MinSeg, OptBLstep, false);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: KorenyVeFluencniMape; Error: ") + e.what());
    return {};
  }
}

D2IntegerArray TBeam::KorenyVeFluencniMapeIMAT(double level, double MinSeg, double OptBLstep) {
  try {
    if (!FluencniMapa) throw EVemraError("\"FluencniMapa=nil\" !");
    return step_shoot::Crossings(*this, *FluencniMapa, level, MinSeg, OptBLstep, true);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: KorenyVeFluencniMapeIMAT; Error: ") + e.what());
    return {};
  }
}

namespace {

// What the level sweep of the step-and-shoot sequencer works with: the run's settings, the crossing
// lists of the current level, the run of pairs an attempt cuts into a segment, and the working
// storage kept across the attempts.
struct LevelSweep {
  TBeam& beam;
  const TMLC& mlc;
  double MinSegArea = 0, OptRes = 0;
  int32_t N = 0;
  double m = 0;  // the minimum gap
  bool interleaving = false, noXJaw = false;
  int32_t g = 0;              // the minimum gap in grid steps
  double reachTravel = 0;     // the reach along the leaf travel
  double reachAcross = 0;     // and across the leaves
  double left = 0;            // the map's left edge: grid line 0
  std::vector<int32_t> L, R;  // per pair the grid lines of its left and right tips
  // The map's profiles under the pairs are the same at every level: they are sampled once.
  std::vector<step_shoot::PairProfile> profiles;
  D2IntegerArray lists;  // the crossing lists of the level; their storage is kept from level to level
  // The attempt's run of pairs, and the bank on whose side the rows beyond its low or high end are
  // parked (-1: none).
  int32_t imin = -1, imax = -1;
  int parkLowSide = -1, parkHighSide = -1;
  // The leaf set being built (every row rewritten per attempt) and the outline figures. The
  // segment's outlines are taken from the stored segment directly, without the copy the by-index
  // call makes.
  PTMLK work;
  std::vector<double> areas;
  ArrOfPoint rows;

  LevelSweep(TBeam& b, const TMLC& c) : beam(b), mlc(c) {}
  double X(int32_t k) const { return left + k * OptRes; }
  TIMRTSequence& q() const { return *beam.IMRTSequence; }
};

// The run's settings from the beam's MLC and unit, after the checks the run needs.
LevelSweep SweepSettings(TBeam& beam, const TMLC& mlc, double MinSegArea, double OptRes) {
  if (!beam.OzrJed) throw EVemraError("The beam has no treatment unit");
  if (!(OptRes > 0)) throw EVemraError("The grid step must be positive");
  LevelSweep s(beam, mlc);
  s.MinSegArea = MinSegArea;
  s.OptRes = OptRes;
  s.N = std::max(mlc.NumberOfLeafs, 0);
  s.m = mlc.MinMezera;
  s.interleaving = mlc.Interleaving;
  s.noXJaw = mlc.NoXJaw;
  s.g = int32_t(std::ceil(s.m / OptRes));
  const TPointR reachExt = beam.OzrJed->Presah_Ext();
  s.reachTravel = mlc.Axis == OsaY ? reachExt.Y : reachExt.X;
  s.reachAcross = mlc.Axis == OsaY ? reachExt.X : reachExt.Y;
  if (!beam.FluencniMapa) throw EVemraError("\"FluencniMapa=nil\" !");
  CheckBanks(beam.MLeaf->TMLK, s.N);
  s.L.assign(size_t(s.N), 0);
  s.R.assign(size_t(s.N), 0);
  return s;
}

// Finds the map's range of levels and starts the sequence: a new one, or the beam's own to append to.
void StartStaticSequence(TBeam& beam, double FlStep, bool add, double& mn, double& mx) {
  beam.FluencniMapa->GetMinMaxMapy(mn, mx);
  if (add && mn < 0) mn = 0;
  if (!add) beam.IMRTSequence.reset();
  beam.FluenceStep = FlStep;
  if (!beam.IMRTSequence) beam.IMRTSequence = std::make_unique<TIMRTSequence>(false);
  if (!(beam.FluenceStep > 1e-14)) throw EVemraError("Fluence Map error!");
}

// Samples the map's profiles under the pairs; after a failure, reported, there are none.
void SampleProfiles(LevelSweep& s) {
  try {
    s.profiles = step_shoot::LevelProfiles(s.beam, *s.beam.FluencniMapa);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: KorenyVeFluencniMape; Error: ") + e.what());
  }
}

// The crossing lists of a level, one per pair; after a failure, reported, they are empty.
void CrossLevel(LevelSweep& s, double level) {
  try {
    step_shoot::CrossingsInto(s.lists, s.profiles, *s.beam.FluencniMapa, level, s.m, s.OptRes, false);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: KorenyVeFluencniMape; Error: ") + e.what());
    for (auto& list : s.lists) list.clear();
  }
  s.lists.resize(size_t(s.N));
}

// The run: the first and last pair with an interval left; false when no pair has one.
bool FindRun(LevelSweep& s) {
  s.imin = -1;
  s.imax = -1;
  for (int32_t n = 0; n < s.N; ++n) {
    if (s.lists[size_t(n)].empty()) continue;
    if (s.imin < 0) s.imin = n;
    s.imax = n;
  }
  return s.imin >= 0;
}

// Takes each pair's first interval and cuts the run where neighbouring pairs cannot go together.
void CutRun(LevelSweep& s) {
  std::vector<int32_t>& L = s.L;
  std::vector<int32_t>& R = s.R;
  const bool interleaving = s.interleaving;
  const int32_t g = s.g;
  int32_t cut = s.imax;
  for (int32_t n = s.imin; n <= s.imax; ++n) {
    const std::vector<int32_t>& list = s.lists[size_t(n)];
    const size_t k = size_t(n);
    if (list.size() < 2) {
      if (n - 1 < cut && !interleaving) cut = n - 1;
      if (interleaving) {
        L[k] = L[k - 1];
        R[k] = L[k];
      }
      continue;
    }
    L[k] = list[0];
    R[k] = list[1];
    if (n > s.imin && g >= 0 && !interleaving &&
        (R[k] - L[k - 1] < g || R[k - 1] - L[k] < g || R[k] - L[k] < g) && n - 1 < cut)
      cut = n - 1;
  }
  s.imax = cut;
}

// Closes the pairs outside the run next to its end pairs.
void CloseOutsideRun(LevelSweep& s) {
  std::vector<int32_t>& L = s.L;
  std::vector<int32_t>& R = s.R;
  auto closingIndex = [&](int32_t n) {
    return -s.X(L[size_t(n)]) > s.X(R[size_t(n)]) ? R[size_t(n)] - s.g : L[size_t(n)];
  };
  const int32_t top = closingIndex(s.imax);
  if (top == -1) throw EVemraError("Error in closed leave position (imax).");
  for (int32_t n = s.imax + 1; n < s.N; ++n) L[size_t(n)] = R[size_t(n)] = top;
  const int32_t bottom = closingIndex(s.imin);
  if (bottom == -1) throw EVemraError("Error in closed leaf position (imin).");
  for (int32_t n = 0; n < s.imin; ++n) L[size_t(n)] = R[size_t(n)] = bottom;
}

// Moves a run end beyond the jaws' reach across the leaves in to a pair holding an extreme tip.
void ShortenRunToReach(LevelSweep& s) {
  // The rows beyond a moved end are parked on the side of the pair's extreme tip.
  s.parkLowSide = -1;
  s.parkHighSide = -1;
  if (s.noXJaw) return;
  const std::vector<int32_t>& L = s.L;
  const std::vector<int32_t>& R = s.R;
  const int32_t minL = *std::min_element(L.begin(), L.end());
  const int32_t maxR = *std::max_element(R.begin(), R.end());
  const int32_t axisIndex = Round(std::fabs(s.left) / s.OptRes);
  auto sideOf = [&](int32_t n) {
    const bool l = L[size_t(n)] == minL, r = R[size_t(n)] == maxR;
    if (l && !r) return 0;
    if (r && !l) return 1;
    return std::abs(axisIndex - minL) < std::abs(axisIndex - maxR) ? 0 : 1;
  };
  auto holdsExtreme = [&](int32_t n) { return L[size_t(n)] == minL || R[size_t(n)] == maxR; };
  const double dLow = s.beam.MLeaf->VzdalenostListku(s.imin), wLow = s.mlc.GetSirkaListku(s.imin);
  if (dLow > 0 && s.reachAcross < dLow - wLow) {
    int32_t n = s.imin;
    while (n <= s.imax && !holdsExtreme(n)) ++n;
    if (n > s.imax) throw EVemraError("No leaf pair of the run holds the extreme position");
    s.imin = n;
    s.parkLowSide = sideOf(n);
  }
  const double dHigh = s.beam.MLeaf->VzdalenostListku(s.imax), wHigh = s.mlc.GetSirkaListku(s.imax);
  if (dHigh < 0 && s.reachAcross < std::fabs(dHigh + wHigh)) {
    int32_t n = s.imax;
    while (n >= s.imin && !holdsExtreme(n)) --n;
    if (n < s.imin) throw EVemraError("No leaf pair of the run holds the extreme position");
    s.imax = n;
    s.parkHighSide = sideOf(n);
  }
}

// The working leaf set from the tips' grid lines; the run's intervals are consumed.
void TakeRunIntoWorkingLeaves(LevelSweep& s) {
  PTMLK& work = s.work;
  work.banks[0].resize(size_t(s.N));
  work.banks[1].resize(size_t(s.N));
  for (int32_t n = 0; n < s.N; ++n) {
    const size_t k = size_t(n);
    work.banks[0][k] = -s.X(s.L[k]);
    work.banks[1][k] = s.L[k] == s.R[k] ? -work.banks[0][k] : s.X(s.R[k]);
  }
  for (int32_t n = s.imin; n <= s.imax; ++n) {
    std::vector<int32_t>& list = s.lists[size_t(n)];
    if (list.size() >= 2) list.erase(list.begin(), list.begin() + 2);
    else list.clear();
  }
}

// Closes the openings smaller than MinSegArea inside the segment, and the rows beyond a closed end.
void CloseSmallOpenings(LevelSweep& s, int32_t seg) {
  TIMRTSequence& q = s.q();
  PTMLK& work = s.work;
  s.beam.ClonyZMLC(seg, true, true);
  s.beam.ObrysMLC_IMRT_Universal(true, false, q.TMLK[size_t(seg)], q.Kolimace[size_t(seg)], s.areas, s.rows);
  for (size_t o = 0; o < s.areas.size() && o < s.rows.size(); ++o) {
    if (!(s.areas[o] < s.MinSegArea)) continue;
    for (int32_t r = s.rows[o].X; r <= s.rows[o].Y; ++r) {
      if (r > 0) work.banks[0][size_t(r)] = work.banks[0][size_t(r - 1)];
      work.banks[1][size_t(r)] = -work.banks[0][size_t(r)];
    }
  }
  auto closed = [&](int32_t n) { return std::fabs(work.banks[1][size_t(n)] + work.banks[0][size_t(n)]) <= 1e-14; };
  if (closed(s.imin))
    for (int32_t n = 0; n < s.imin; ++n)
      for (int b = 0; b < 2; ++b) work.banks[b][size_t(n)] = work.banks[b][size_t(s.imin)];
  if (closed(s.imax))
    for (int32_t n = s.imax + 1; n < s.N; ++n)
      for (int b = 0; b < 2; ++b) work.banks[b][size_t(n)] = work.banks[b][size_t(s.imax)];
}

// The area of the segment's first opening; false when it has no outline.
bool SegmentArea(LevelSweep& s, int32_t seg, double& area) {
  TIMRTSequence& q = s.q();
  const D2ArrayOfRPoints outline =
      s.beam.ObrysMLC_IMRT_Universal(false, false, q.TMLK[size_t(seg)], q.Kolimace[size_t(seg)], s.areas, s.rows);
  area = s.areas.empty() ? 0 : s.areas[0];
  return !outline.empty();
}

// Stores the working leaves in the segment; deletes it (false) when nothing worth delivering is left.
bool KeepIfWorthDelivering(LevelSweep& s, int32_t seg) {
  TIMRTSequence& q = s.q();
  q.TMLK[size_t(seg)] = s.work;
  s.beam.ClonyZMLC(seg, true, true);
  double area = 0;
  const JawRoles jaws = RolesOf(s.mlc.Axis, q.Kolimace[size_t(seg)].Rozmer);
  if (!SegmentArea(s, seg, area) || area < s.MinSegArea || std::fabs(jaws.JA1 + jaws.JA2) < 10) {
    q.DelSegment(seg);
    return false;
  }
  return true;
}

// Parks closed pairs under a jaw at the minimum gap and widens narrower open pairs to that gap.
void SetClosedAndNarrowPairs(LevelSweep& s, int32_t seg) {
  const TMLC& mlc = s.mlc;
  const double m = s.m;
  TRozmeryPole& rp = s.q().Kolimace[size_t(seg)].Rozmer;
  for (int32_t n = 0; n < s.N; ++n) {
    const size_t k = size_t(n);
    double& b0 = s.work.banks[0][k];
    double& b1 = s.work.banks[1][k];
    if (std::fabs(b0 + b1) <= 1e-6) {
      if (s.interleaving && n >= s.imin && n <= s.imax) {
        const JawRoles j = RolesOf(mlc.Axis, rp);
        if (!s.noXJaw) {
          b0 = std::fabs(j.JL2 - b1) <= std::fabs(j.JL1 - b0) ? -j.JL2 : j.JL1 + 2 * m;
        } else {
          const int32_t r = vemra_random::Below(5);
          b0 = (Trunc((b0 - s.beam.MLeaf->TMLK.banks[1][k]) / s.OptRes) + r * s.g - 2) * s.OptRes;
        }
      }
      b1 = m - b0;
    } else if (b0 + b1 < m) {
      b1 = m - b0;
      double& x2 = TravelJaw2(mlc.Axis, rp);
      if (b1 > x2 && !s.noXJaw) x2 = std::max(b1, -s.reachTravel);
    }
  }
}

// Parks the rows beyond a run end moved in to the reach, twice the minimum gap past its tip.
void ParkRowsBeyondReach(LevelSweep& s) {
  auto park = [&](int32_t from, int side, int32_t dir) {
    const double v = s.work.banks[side][size_t(from)] + 2 * s.m;
    for (int32_t n = from + dir; n >= 0 && n < s.N; n += dir) {
      s.work.banks[side][size_t(n)] = v;
      s.work.banks[1 - side][size_t(n)] = s.m - v;
    }
  };
  if (s.parkLowSide >= 0) park(s.imin, s.parkLowSide, -1);
  else if (s.parkHighSide >= 0) park(s.imax, s.parkHighSide, +1);
}

// Stores the finished leaf set with its area; the segment goes when it opens too little.
void FinishSegment(LevelSweep& s, int32_t seg) {
  TIMRTSequence& q = s.q();
  q.TMLK[size_t(seg)] = s.work;
  double area = 0;
  if (!SegmentArea(s, seg, area) || area < s.MinSegArea) {
    q.DelSegment(seg);
    return;
  }
  q.SegsArea[size_t(seg)] = area;
}

// Makes a segment of weight w from the working leaves, or none when nothing worth delivering is left.
void MakeSegment(LevelSweep& s, double w) {
  TIMRTSequence& q = s.q();
  const int32_t added = q.AddSegment(s.beam.Kolimace, s.work, float(s.beam.Uhel.PocG), w, 0, 0, kUnset, kUnset);
  if (added < 1) return;
  const int32_t seg = added - 1;
  CloseSmallOpenings(s, seg);
  if (!KeepIfWorthDelivering(s, seg)) return;
  SetClosedAndNarrowPairs(s, seg);
  ParkRowsBeyondReach(s);
  // Without interdigitation, closed and parked rows move with their neighbours instead; a segment
  // that no position of its closed rows makes deliverable is not made.
  const JawRoles jaws = RolesOf(s.mlc.Axis, q.Kolimace[size_t(seg)].Rozmer);
  if (!s.interleaving && !MoveClosedRowsWithNeighbours(s.work, *s.beam.MLeaf, jaws, s.m)) {
    q.DelSegment(seg);
    return;
  }
  FinishSegment(s, seg);
}

// Cuts one level's intervals into segments of weight w, one run of pairs per attempt.
void SegmentLevel(LevelSweep& s, double w) {
  int32_t attempts = 0;
  bool levelDone = false;
  while (!levelDone && attempts < 101) {
    ++attempts;
    if (!FindRun(s)) break;
    CutRun(s);
    CloseOutsideRun(s);
    ShortenRunToReach(s);
    // A run of one pair ends the level; what it leaves is added by the refinement.
    if (s.imin >= s.imax) levelDone = true;
    TakeRunIntoWorkingLeaves(s);
    // A lone pair narrower than 10 mm makes no segment.
    if (s.imin == s.imax && Gap(s.work, s.imin) < 10) continue;
    MakeSegment(s, w);
  }
  if (attempts > 98) throw EVemraError("Infinite loop \"(prch>100)\" !");
}

}  // namespace

bool TBeam::IMRTSequencerIIIR(double MinSegArea, double OptRes, double FlStep, bool add) {
  if (!(FlStep > 0)) return true;
  std::optional<SegmentArrays> before;
  if (add && IMRTSequence) before.emplace(*IMRTSequence);
  try {
    const TMLC& mlc = MlcOf(MLeaf.get());
    // The run asks for row edges per row and segment; the collimator does not change meanwhile.
    const TMLeaf::EdgeTablePin pinnedEdges(*MLeaf);
    LevelSweep sweep = SweepSettings(*this, mlc, MinSegArea, OptRes);
    double mn = 0, mx = 0;
    StartStaticSequence(*this, FlStep, add, mn, mx);
    sweep.left = FluencniMapa->MMRect.Left;
    SampleProfiles(sweep);
    // Each level from the bottom up weighs what it adds to the levels below it.
    double level = mn + 0.1 * FlStep, delivered = 0;
    while (level <= mx) {
      const double w = level + 0.5 * FlStep - delivered;
      CrossLevel(sweep, level);
      SegmentLevel(sweep, w);
      delivered += w;
      level += FlStep;
    }
    if (!KontrolaSegmentu()) throw EVemraError("Segment limits error");
    return true;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: IMRTSequencerIIIR; Error: ") + e.what());
    // An appending run takes back only what it appended; a replacing run leaves no sequence.
    if (before && IMRTSequence) before->RestoreInto(*IMRTSequence);
    else IMRTSequence.reset();
    return false;
  }
}
