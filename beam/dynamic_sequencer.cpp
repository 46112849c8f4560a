// Sliding-window sequencing: the fluence map of an IMRT beam turned into a dynamic sequence of
// control points (a simple plateau sweep, the leaf-trajectory sequencer with optional jaw
// tracking and its mirrored backward run), and the loading of one control point into the beam.

#include "beam/beam.h"
#include "beam/mlc_rows.h"
#include "core/error_output.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace mlc_rows;

namespace {

constexpr double kUnset = -4294967295.0;
constexpr double kNone = 99999999.0;
constexpr double kTol = 1e-14;

// One fluence row per leaf pair, sampled over the pair's band (mirrored in y, as the map's rows
// run the other way across the leaves) and over every column of the map.
struct Rows {
  std::vector<std::vector<double>> v;  // [pair][column]
  double left = 0, X = 0;              // left edge of column 0, column width
  int32_t cols = 0;
  double max = -kNone, min = kNone;
  double Edge(int32_t k) const { return left + k * X; }
};

Rows BuildRows(const TMLeaf& leaf, const TFluencniMapa& map) {
  Rows r;
  r.left = map.MMRect.Left;
  r.X = map.Grid.X;
  r.cols = map.HasValues() ? int32_t(map.Mapa[0].size()) : 0;
  if (r.cols < 1 || !(r.X > 0)) throw EVemraError("The fluence map holds no values");
  const int32_t n = RowCount(leaf);
  r.v.assign(size_t(n), std::vector<double>(size_t(r.cols), 0.0));
  for (int32_t i = 0; i < n; ++i) {
    const double d = leaf.VzdalenostListku(i), w = leaf.MLC->GetSirkaListku(i);
    const double lo = d >= 0 ? d - w : d, hi = d >= 0 ? d : d + w;
    for (int32_t k = 0; k < r.cols; ++k) {
      TRectR rr;
      rr.Left = r.Edge(k);
      rr.Right = r.Edge(k + 1);
      rr.Top = -lo;
      rr.Bottom = -hi;
      const double v = map.NactiPrumerHodnot(rr);
      r.v[size_t(i)][size_t(k)] = v;
      r.max = std::max(r.max, v);
      r.min = std::min(r.min, v);
    }
  }
  return r;
}

// Values not above the base become 0; the others the middle of their level of height s.
void Quantise(std::vector<double>& row, double b, double s, double max) {
  for (double& v : row) {
    if (v <= b + kTol) {
      v = 0;
      continue;
    }
    for (int64_t j = 0;; ++j) {
      const double lv = b + double(j) * s;
      if (lv > max) break;
      if (lv < v && v <= lv + s + kTol) {
        v = lv + s / 2;
        break;
      }
    }
  }
}

int32_t FirstPositive(const std::vector<double>& row) {
  for (size_t k = 0; k < row.size(); ++k)
    if (row[k] > kTol) return int32_t(k);
  return -1;
}

int32_t LastPositive(const std::vector<double>& row) {
  for (size_t k = row.size(); k-- > 0;)
    if (row[k] > kTol) return int32_t(k);
  return -1;
}

// The lowest and highest pair with fluence left; false when there is none.
bool OpenRange(const Rows& r, int32_t& first, int32_t& last) {
  first = int32_t(r.v.size());
  last = -1;
  for (size_t i = 0; i < r.v.size(); ++i)
    if (FirstPositive(r.v[i]) >= 0) {
      first = std::min(first, int32_t(i));
      last = int32_t(i);
    }
  return last >= 0;
}

// The jaws, by role, along the leaves over the columns holding fluence (the map's columns run
// along the travel) and across them over pairs first .. last. A jaw across the leaves goes no
// farther past the axis than its reach: for a field wholly to one side it stops at the reach and
// the rows it then uncovers are held closed (CopyOuterRows).
JawRoles SequenceJaws(const Rows& r, const TMLeaf& leaf, int32_t first, int32_t last, double reachAcross) {
  int32_t cmin = r.cols - 1, cmax = 0;
  for (int32_t i = first; i <= last; ++i) {
    const int32_t a = FirstPositive(r.v[size_t(i)]), b = LastPositive(r.v[size_t(i)]);
    if (a < 0) continue;
    cmin = std::min(cmin, a);
    cmax = std::max(cmax, b);
  }
  JawRoles j;
  j.JL1 = -r.Edge(cmin);
  j.JL2 = r.Edge(cmax + 1);
  // The low edge of pair first and the high edge of pair last: a pair's distance is its outer
  // edge, which for a pair beyond the axis is the edge away from the field's other side.
  const double dFirst = leaf.VzdalenostListku(first), dLast = leaf.VzdalenostListku(last);
  j.JA1 = -(dFirst < 0 ? dFirst : dFirst - leaf.MLC->GetSirkaListku(first));
  j.JA2 = dLast < 0 ? dLast + leaf.MLC->GetSirkaListku(last) : dLast;
  j.JA1 = std::max(j.JA1, -reachAcross);
  j.JA2 = std::max(j.JA2, -reachAcross);
  return j;
}

// A control point's collimation: the jaws by role turned into the machine's jaws.
TKolimace Collimation(TOsa axis, const JawRoles& j, double angle) {
  TKolimace k;
  k.Rozmer = JawsOf(axis, j);
  k.Uhel = angle;
  return k;
}

PTMLK EmptyBanks(int32_t n) {
  PTMLK m;
  m.banks[0].assign(size_t(n), 0.0);
  m.banks[1].assign(size_t(n), 0.0);
  return m;
}

// The pairs outside first .. last take the banks of the nearest pair inside. A pair that the jaws
// across the leaves J do not cover (they stopped at their reach) closes, at the minimum gap, at
// that pair's bank 0 instead: a copy of an open pair would deliver where the map has nothing.
void CopyOuterRows(PTMLK& m, int32_t first, int32_t last, const TMLeaf& leaf, const JawRoles& J, double gap) {
  const int32_t n = int32_t(m.banks[0].size());
  constexpr double kCover = 0.01;  // row edges and jaw positions agree to some 1e-5 mm
  for (int32_t i = 0; i < n; ++i) {
    const int32_t src = i < first ? first : i > last ? last : i;
    if (src == i) continue;
    const RowBand band = BandOf(leaf, i);
    if (band.upper > -J.JA1 + kCover && band.lower < J.JA2 - kCover) {
      m.banks[0][size_t(i)] = m.banks[0][size_t(src)];
      m.banks[1][size_t(i)] = gap - m.banks[0][size_t(src)];
      continue;
    }
    for (int b = 0; b < 2; ++b) m.banks[b][size_t(i)] = m.banks[b][size_t(src)];
  }
}

// A control point's area: the first outline of its leaves and jaws; false without outline.
bool FirstOutlineArea(TBeam& beam, int32_t s, double& area) {
  std::vector<double> areas;
  ArrOfPoint rows;
  const D2ArrayOfRPoints outline = beam.ObrysMLC_IMRT_Universal(false, false, s, areas, rows);
  area = areas.empty() ? 0 : areas[0];
  return !outline.empty() && !areas.empty();
}

// The checks and set-up both sequencers share: the beam's MLC must move dynamically and the
// step be positive; the beam then gets a new, empty dynamic sequence.
const TMLC& DynamicMlc(const TBeam& beam) {
  const TMLC& mlc = MlcOf(beam.MLeaf.get());
  if (!mlc.Dynamicky) throw EVemraError("MLC not capable of dynamic sequencing");
  return mlc;
}

void StartSequence(TBeam& beam, double FlStep) {
  beam.FluenceStep = FlStep;
  if (!(FlStep > kTol)) throw EVemraError("Fluence step too low");
}

// Per leaf pair: the trajectories of the second sequencer.
struct Trajectory {
  bool has = false;
  int32_t p = -1;                 // last positive column
  int32_t iL = 0, iR = 0;         // columns whose left edges the tips stand at
  double xL = 0, xR = 0;
  std::vector<double> A, B;       // cumulative fluence at which each tip passes each column
  std::vector<int32_t> C, D;      // columns where the left / right tip moves
  double end = 0;
  int32_t finished = 0;
};

// Fills one-column dips in rising stretches and levels one-column bumps in falling ones.
void RemoveSingleReversals(std::vector<double>& v, int32_t iL, int32_t p) {
  bool rising = true;
  for (int32_t k = iL + 1; k <= p + 1; ++k) {
    const double prev = v[size_t(k - 1)], cur = v[size_t(k)];
    if (k == iL + 1) {
      rising = !(cur < prev - kTol);
      continue;
    }
    if (cur < prev - kTol) {
      if (rising && k < p + 1 && v[size_t(k + 1)] >= prev - kTol) v[size_t(k)] = prev;
      else rising = false;
    } else {
      if (!rising && k < p + 1 && v[size_t(k + 1)] < prev - kTol) v[size_t(k)] = prev;
      else rising = true;
    }
  }
}

Trajectory BuildTrajectory(std::vector<double> v, const Rows& r) {
  Trajectory t;
  const int32_t iL = FirstPositive(v);
  if (iL < 0) return t;
  t.has = true;
  t.p = LastPositive(v);
  const int32_t p = t.p;
  v.resize(size_t(p + 2), 0.0);  // a column past the map counts as 0
  RemoveSingleReversals(v, iL, p);
  t.iL = iL;
  t.xL = r.Edge(iL);
  // The right tip starts at the first fall (a one-column dip is already filled), or at the
  // last column of the map.
  t.iR = iL;
  for (int32_t k = iL + 1; k <= p + 1; ++k) {
    if (v[size_t(k - 1)] > v[size_t(k)] + kTol || k == r.cols - 1) {
      t.iR = k;
      break;
    }
  }
  t.xR = r.Edge(t.iR);
  t.A.assign(size_t(p + 2), 0.0);
  t.B.assign(size_t(p + 2), 0.0);
  t.A[size_t(iL)] = v[size_t(iL)];
  for (int32_t k = iL + 1; k <= p + 1; ++k) {
    const double prev = v[size_t(k - 1)], cur = v[size_t(k)];
    if (cur < prev - kTol) {
      t.B[size_t(k)] = t.B[size_t(k - 1)] + prev - cur;
      t.A[size_t(k)] = t.A[size_t(k - 1)];
      t.D.push_back(k);
      if (k == p + 1) t.C.push_back(k);
    } else {
      t.A[size_t(k)] = t.A[size_t(k - 1)] + cur - prev;
      t.B[size_t(k)] = t.B[size_t(k - 1)];
      if (cur > prev + kTol || k == p + 1) t.C.push_back(k);
      if (k == p + 1) t.D.push_back(k);
    }
  }
  t.end = std::max(t.A[size_t(p + 1)], t.B[size_t(p + 1)]);
  return t;
}

int32_t NextEvent(const std::vector<int32_t>& list, int32_t after) {
  for (int32_t k : list)
    if (k > after) return k;
  return after;
}

// Without interleaving, neighbouring opposite tips keep the minimum gap.
void KeepNeighbourGap(PTMLK& m, const std::vector<Trajectory>& t, int32_t first, int32_t last, double gap) {
  for (int32_t i = first + 1; i <= last; ++i) {
    const Trajectory& a = t[size_t(i - 1)];
    const Trajectory& b = t[size_t(i)];
    if (b.xR - a.xL < gap) m.banks[1][size_t(i)] = std::max(m.banks[1][size_t(i)], a.xL + gap);
    if (a.xR - b.xL < gap) m.banks[1][size_t(i - 1)] = std::max(m.banks[1][size_t(i - 1)], b.xL + gap);
  }
}

// Leaves that may not pass their neighbours' opposite leaves: every right tip stays the minimum
// gap beyond the left tips beside it, so that the segment can be delivered. A run of closed pairs
// moves, still closed, to the right-most left tip beside it (closed pairs side by side must stand
// together); an open pair then opens as far as its neighbours ask.
void KeepClearOfNeighbours(PTMLK& m, int32_t first, int32_t last, double gap) {
  auto closed = [&](int32_t i) { return m.banks[0][size_t(i)] + m.banks[1][size_t(i)] <= gap + kTol; };
  for (int32_t s = first; s <= last;) {
    if (!closed(s)) {
      ++s;
      continue;
    }
    int32_t e = s;
    while (e + 1 <= last && closed(e + 1)) ++e;
    double c = -kNone;
    if (s > first) c = std::max(c, -m.banks[0][size_t(s - 1)]);
    if (e < last) c = std::max(c, -m.banks[0][size_t(e + 1)]);
    if (c > -kNone)
      for (int32_t i = s; i <= e; ++i) {
        m.banks[0][size_t(i)] = -c;
        m.banks[1][size_t(i)] = c + gap;
      }
    s = e + 1;
  }
  for (int32_t i = first + 1; i <= last; ++i) {
    double& here = m.banks[1][size_t(i)];
    double& below = m.banks[1][size_t(i - 1)];
    here = std::max(here, -m.banks[0][size_t(i - 1)] + gap);
    below = std::max(below, -m.banks[0][size_t(i)] + gap);
  }
}

// Jaws that follow the leaves also cover what the neighbour rule opened: otherwise the opening
// beyond them would deliver on a collimator without X jaws while the outline leaves it out.
void CoverOpenPairs(const PTMLK& m, int32_t first, int32_t last, double gap, JawRoles& J) {
  for (int32_t i = first; i <= last; ++i) {
    const double b0 = m.banks[0][size_t(i)], b1 = m.banks[1][size_t(i)];
    if (!(b0 + b1 > gap)) continue;
    J.JL1 = std::max(J.JL1, b0);
    J.JL2 = std::max(J.JL2, b1);
  }
}

}  // namespace

bool TBeam::IMRTSequencerSlidingWindow(double FlStep, const TFluencniMapa* DigOptFM) {
  try {
    IMRTSequence.reset();
    const TMLC& mlc = DynamicMlc(*this);
    if (!FluencniMapa || !DigOptFM) throw EVemraError("Fluence map not existing");
    double mn = 0, mx = 0;
    FluencniMapa->GetMinMaxMapy(mn, mx);
    const double base = mn + 0.1 * FlStep;
    const double m = mlc.MinMezera;
    StartSequence(*this, FlStep);
    IMRTSequence = std::make_unique<TIMRTSequence>(true);
    TIMRTSequence& q = *IMRTSequence;
    const int32_t N = RowCount(*MLeaf);
    Rows r = BuildRows(*MLeaf, *DigOptFM);
    for (auto& row : r.v) Quantise(row, base, FlStep, r.max);
    int32_t first = 0, last = 0;
    if (!OpenRange(r, first, last)) throw EVemraError("The fluence map has no fluence above the base");
    // Without a unit the jaws are not held to a reach.
    const double reachAcross = OzrJed ? AcrossLeaves(mlc.Axis, OzrJed->Presah_Ext()) : kNone;
    const JawRoles roles = SequenceJaws(r, *MLeaf, first, last, reachAcross);
    const TKolimace jaws = Collimation(mlc.Axis, roles, 0);
    // Every pair starts closed at the left edge of the field.
    std::vector<double> xL(size_t(N), -roles.JL1), xR = xL;
    std::vector<int32_t> iL(size_t(N), 0), iR(size_t(N), -1);
    for (;;) {
      for (int32_t i = first; i <= last; ++i) {
        const std::vector<double>& v = r.v[size_t(i)];
        const int32_t a = FirstPositive(v);
        if (a < 0) {
          // Used up: the pair closes at its left tip and takes no more fluence.
          xR[size_t(i)] = xL[size_t(i)];
          iR[size_t(i)] = -1;
          continue;
        }
        int32_t b = r.cols - 1;
        for (int32_t k = a + 1; k < r.cols; ++k)
          if (v[size_t(k - 1)] > v[size_t(k)] + kTol) {
            b = k - 1;
            break;
          }
        iL[size_t(i)] = a;
        iR[size_t(i)] = b;
        xL[size_t(i)] = r.Edge(a);
        xR[size_t(i)] = r.Edge(b + 1);
      }
      for (int32_t i = 0; i < N; ++i) {
        if (i >= first && i <= last) continue;
        const int32_t src = i < first ? first : last;
        xL[size_t(i)] = xR[size_t(i)] = xL[size_t(src)];
        iR[size_t(i)] = -1;
      }
      double wmin = kNone;
      for (int32_t i = first; i <= last; ++i)
        for (int32_t k = iL[size_t(i)]; k <= iR[size_t(i)]; ++k) {
          const double v = r.v[size_t(i)][size_t(k)];
          if (v > kTol && v < wmin) wmin = v;
        }
      if (!(wmin < kNone)) break;
      PTMLK banks = EmptyBanks(N);
      for (int32_t i = 0; i < N; ++i) {
        double right = xR[size_t(i)];
        if (std::fabs(right - xL[size_t(i)]) <= kTol) right += m;
        banks.banks[0][size_t(i)] = -xL[size_t(i)];
        banks.banks[1][size_t(i)] = right;
      }
      // The closed rows beyond the open range belong to the same chains as those inside it.
      if (!mlc.Interleaving) KeepClearOfNeighbours(banks, 0, N - 1, m);
      const int32_t s = q.AddSegment(jaws, banks, float(Uhel.PocG), wmin, 0, 0, kUnset, kUnset) - 1;
      double area = 0;
      ObrysMLC_IMRT(false, s, area);
      q.SegsArea[size_t(s)] = area;
      for (int32_t i = first; i <= last; ++i)
        for (int32_t k = iL[size_t(i)]; k <= iR[size_t(i)]; ++k) r.v[size_t(i)][size_t(k)] -= wmin;
      if (!OpenRange(r, first, last)) break;
    }
    if (!KontrolaSlidingWindow()) throw EVemraError("SlidingWindow limits error");
    return true;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: IMRTSequencerSlidingWindow; Error: ") + e.what());
    IMRTSequence.reset();
    return false;
  }
}

namespace {

// What the trajectory sequencer works with: the run's settings, the quantised rows, the pairs'
// trajectories, the range of pairs still open and the jaws as they stand.
struct TrajectoryRun {
  TBeam& beam;
  const TMLC& mlc;
  bool follow = false;  // the jaws along the leaf travel follow the leaves
  bool interleaving = false;
  int32_t N = 0;
  double m = 0;  // the minimum gap
  // The reach of the jaws along the leaf travel and of those across the leaves.
  double reachAlong = 0, reachAcross = 0;
  double angle = 0;  // the collimator angle
  Rows r;
  double max = 0;  // the largest row value before quantising
  int32_t first = 0, last = 0;
  JawRoles J;
  std::vector<Trajectory> t;
  double Tmax = 0;  // the fluence at which the last trajectory ends

  TrajectoryRun(TBeam& b, const TMLC& c) : beam(b), mlc(c) {}
  TIMRTSequence& q() const { return *beam.IMRTSequence; }
};

// The run's checks and settings, the beam's new empty dynamic sequence, the quantised rows and jaws.
TrajectoryRun StartTrajectoryRun(TBeam& beam, double FlStep, bool follow) {
  const TMLC& mlc = DynamicMlc(beam);
  if (!mlc.NoXJaw) follow = false;
  if (!beam.FluencniMapa) throw EVemraError("Fluence map is missing");
  if (!beam.OzrJed) throw EVemraError("The beam has no treatment unit");
  double mn0 = 0, max0 = 0;
  beam.FluencniMapa->GetMinMaxMapy(mn0, max0);
  const double t0 = 0.005 * max0;
  TrajectoryRun s(beam, mlc);
  s.follow = follow;
  s.m = mlc.MinMezera;
  s.reachAlong = AlongTravel(mlc.Axis, beam.OzrJed->Presah_Ext());
  s.reachAcross = AcrossLeaves(mlc.Axis, beam.OzrJed->Presah_Ext());
  StartSequence(beam, FlStep);
  if (!(mlc.MaxRychl > kTol)) throw EVemraError("vmax can not be 0 or lower");
  beam.IMRTSequence = std::make_unique<TIMRTSequence>(true);
  s.N = RowCount(*beam.MLeaf);
  s.interleaving = mlc.Interleaving;
  s.r = BuildRows(*beam.MLeaf, *beam.FluencniMapa);
  s.max = s.r.max;
  for (auto& row : s.r.v) Quantise(row, t0, FlStep, s.max);
  if (!OpenRange(s.r, s.first, s.last)) throw EVemraError("The fluence map has no fluence above the base");
  s.J = SequenceJaws(s.r, *beam.MLeaf, s.first, s.last, s.reachAcross);
  s.angle = beam.Kolimace.Uhel;
  return s;
}

// Builds the trajectories of the open pairs and finds where the last one ends.
void BuildTrajectories(TrajectoryRun& s) {
  s.t = std::vector<Trajectory>(size_t(s.N));
  s.Tmax = 0;
  for (int32_t i = s.first; i <= s.last; ++i) {
    s.t[size_t(i)] = BuildTrajectory(s.r.v[size_t(i)], s.r);
    if (s.t[size_t(i)].has) s.Tmax = std::max(s.Tmax, s.t[size_t(i)].end);
  }
}

// Keeps a pair without fluence closed under the left tip of the pair below it.
void PlaceEmptyRows(TrajectoryRun& s) {
  for (int32_t i = s.first + 1; i <= s.last; ++i)
    if (!s.t[size_t(i)].has) s.t[size_t(i)].xL = s.t[size_t(i)].xR = s.t[size_t(i - 1)].xL;
}

// Whether a pair has delivered all it takes once Tcum is delivered.
bool Finished(const Trajectory& tr, double Tcum) { return !tr.has || tr.iL == tr.p + 1 || Tcum >= tr.end - kTol; }

// Applies the neighbour rule without interdigitation and copies the open range's end rows outward.
void FinishBanks(TrajectoryRun& s, PTMLK& banks) {
  // Following jaws cover what the neighbour rule opens.
  if (!s.interleaving) {
    KeepNeighbourGap(banks, s.t, s.first, s.last, s.m);
    if (s.follow) CoverOpenPairs(banks, s.first, s.last, s.m, s.J);
  }
  CopyOuterRows(banks, s.first, s.last, *s.beam.MLeaf, s.J, s.m);
}

// Adds the first control point, before any fluence: each pair at the start of its trajectory.
void AddFirstControlPoint(TrajectoryRun& s) {
  PlaceEmptyRows(s);
  PTMLK banks = EmptyBanks(s.N);
  double X2 = -kNone;
  for (int32_t i = s.first; i <= s.last; ++i) {
    const Trajectory& tr = s.t[size_t(i)];
    banks.banks[0][size_t(i)] = -tr.xL;
    banks.banks[1][size_t(i)] = tr.xR - tr.xL >= s.m ? tr.xR : tr.xL + s.m;
    if (s.follow && tr.xR > X2) X2 = std::max(tr.xR, -s.reachAlong);
  }
  if (s.follow) s.J.JL2 = X2;
  FinishBanks(s, banks);
  const TKolimace jaws = Collimation(s.mlc.Axis, s.J, s.angle);
  const int32_t seg = s.q().AddSegment(jaws, banks, float(s.beam.Uhel.PocG), 0, 0, 0, kUnset, kUnset) - 1;
  double area = 0;
  FirstOutlineArea(s.beam, seg, area);
  s.q().SegsArea[size_t(seg)] = area;
}

// Moves the tips past the events the fluence delivered so far (Tcum) reaches; the next event's fluence.
double AdvanceTips(TrajectoryRun& s, double Tcum) {
  // No event left gives kNone; with interdigitation a finished pair closes.
  const Rows& r = s.r;
  double T = kNone;
  for (int32_t i = s.first; i <= s.last; ++i) {
    Trajectory& tr = s.t[size_t(i)];
    if (!tr.has || tr.C.empty() || tr.D.empty()) continue;
    if (tr.A[size_t(tr.iL)] <= Tcum + kTol && tr.iL < tr.p + 1) tr.iL = NextEvent(tr.C, tr.iL);
    tr.xL = r.Edge(tr.iL);
    if (tr.A[size_t(tr.iL)] < T && tr.iL < tr.p + 1 && tr.finished == 0) T = tr.A[size_t(tr.iL)];
    if (tr.B[size_t(tr.iR)] <= Tcum + kTol && tr.iR < tr.p + 1) tr.iR = NextEvent(tr.D, tr.iR);
    tr.xR = r.Edge(tr.iR);
    if (tr.B[size_t(tr.iR)] < T && tr.iR < tr.p + 1 && tr.finished == 0) T = tr.B[size_t(tr.iR)];
    if (Tcum >= tr.end - kTol && s.interleaving) {
      ++tr.finished;
      tr.iL = std::max(tr.iR - 2, 0);
      tr.iR = tr.iL;
      tr.xL = tr.xR = r.Edge(tr.iL);
    }
  }
  return T;
}

// Closes the jaws across the leaves over finished pairs at both ends of the open range, within reach.
void CloseJawsOverFinishedPairs(TrajectoryRun& s, double Tcum) {
  const TMLeaf& leaf = *s.beam.MLeaf;
  JawRoles& J = s.J;
  for (int32_t i = s.first; i <= s.last && Finished(s.t[size_t(i)], Tcum); ++i) {
    const double d = leaf.VzdalenostListku(i), w = s.mlc.GetSirkaListku(i);
    const bool atEdge = d < 0 ? std::fabs(J.JA1 + d) <= 0.1 : std::fabs(-J.JA1 - (d - w)) <= 0.1;
    if (!atEdge) break;
    if (J.JA1 - w < -s.reachAcross) {
      J.JA1 = -s.reachAcross;
      break;
    }
    J.JA1 -= w;
    if (i + 1 <= s.last) s.first = i + 1;
  }
  for (int32_t i = s.last; i >= s.first && Finished(s.t[size_t(i)], Tcum); --i) {
    const double d = leaf.VzdalenostListku(i), w = s.mlc.GetSirkaListku(i);
    const bool atEdge = d < 0 ? std::fabs(J.JA2 - (d + w)) <= 0.1 : std::fabs(J.JA2 - d) <= 0.1;
    if (!atEdge) break;
    if (J.JA2 - w < -s.reachAcross) {
      J.JA2 = -s.reachAcross;
      break;
    }
    J.JA2 -= w;
    if (i - 1 >= s.first) s.last = i - 1;
  }
}

// The next control point's banks from the tips as they stand; following jaws move with the leaves.
PTMLK ControlPointBanks(TrajectoryRun& s, double Tcum) {
  PlaceEmptyRows(s);
  const double m = s.m;
  PTMLK cp = EmptyBanks(s.N);
  double X1 = -kNone, X2b = -kNone;
  for (int32_t i = s.first; i <= s.last; ++i) {
    const Trajectory& tr = s.t[size_t(i)];
    double& b0 = cp.banks[0][size_t(i)];
    double& b1 = cp.banks[1][size_t(i)];
    if (tr.xR - tr.xL >= m) {
      b0 = -tr.xL;
      b1 = tr.xR;
    } else if (!s.interleaving) {
      b0 = -tr.xL;
      b1 = tr.xL + m;
    } else {
      b0 = m - tr.xL;
      b1 = tr.xL;
    }
    if (s.follow) {
      if (b0 > X1) X1 = std::max(b0, -s.reachAlong);
      const bool closed = tr.xR - tr.xL <= m;
      if (!closed && b1 > X2b) X2b = std::max(b1, -s.reachAlong);
      if (closed && Tcum < tr.end && tr.xR > X2b) X2b = std::max(tr.xR, -s.reachAlong);
    }
  }
  if (s.follow) {
    if (X1 > -kNone) s.J.JL1 = X1;
    if (X2b > -kNone) s.J.JL2 = X2b;
  }
  FinishBanks(s, cp);
  return cp;
}

// Adds the control point closing an interval of weight dT, unless too light or opening under 350 mm^2.
void AddControlPoint(TrajectoryRun& s, const PTMLK& cp, double dT) {
  if (!(dT >= 0.005 * s.max)) return;
  const TKolimace jaws = Collimation(s.mlc.Axis, s.J, s.angle);
  const int32_t seg = s.q().AddSegment(jaws, cp, float(s.beam.Uhel.PocG), dT, 0, 0, kUnset, kUnset) - 1;
  double area = 0;
  if (!FirstOutlineArea(s.beam, seg, area) || area < 350.0) s.q().DelSegment(seg);
  else s.q().SegsArea[size_t(seg)] = area;
}

// The map mirrored in x cell for cell: its last column's right edge becomes the first's left edge.
std::unique_ptr<TFluencniMapa> MirroredMap(const TFluencniMapa& o) {
  if (!o.HasValues()) throw EVemraError("The fluence map holds no values");
  const uint32_t cols = uint32_t(o.Mapa[0].size()), rows = uint32_t(o.Mapa.size());
  auto mirrored = std::make_unique<TFluencniMapa>(TPointR{-(o.MMRect.Left + cols * o.Grid.X), o.MMRect.Bottom},
                                                  o.Grid, T2Dim{cols, rows});
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j) mirrored->Mapa[i][j] = o.Mapa[i][cols - 1 - j];
  return mirrored;
}

// Turns a mirrored run's sequence back: the banks and the jaws along the leaf travel change sides.
void MirrorSequenceBack(TIMRTSequence& q, TOsa axis) {
  for (int32_t s = 0; s < q.PocetSeg; ++s) {
    TRozmeryPole& r = q.Kolimace[size_t(s)].Rozmer;
    JawRoles j = RolesOf(axis, r);
    std::swap(j.JL1, j.JL2);
    r = JawsOf(axis, j);
    std::swap(q.TMLK[size_t(s)].banks[0], q.TMLK[size_t(s)].banks[1]);
  }
}

}  // namespace

bool TBeam::IMRTSequencerSlidingWindowII(double FlStep, bool DojezdClon) {
  try {
    IMRTSequence.reset();
    TrajectoryRun run = StartTrajectoryRun(*this, FlStep, DojezdClon);
    BuildTrajectories(run);
    AddFirstControlPoint(run);
    // Each control point holds the leaves over the fluence interval up to the next event of any
    // pair's tips.
    double Tcum = 0;
    for (;;) {
      const double T = AdvanceTips(run, Tcum);
      CloseJawsOverFinishedPairs(run, Tcum);
      if (T < kNone) {
        const PTMLK cp = ControlPointBanks(run, Tcum);
        AddControlPoint(run, cp, T - Tcum);
        Tcum = T;
      }
      if (Tcum >= run.Tmax - kTol || !(T < kNone)) break;
    }
    if (!KontrolaSlidingWindow()) throw EVemraError("SlidingWindow limits error");
    return true;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: IMRTSequencerSlidingWindowII; Error: ") + e.what());
    IMRTSequence.reset();
    return false;
  }
}

bool TBeam::IMRTSequencerSlidingWindowIIBack(double FlStep, bool DojezdClon) {
  std::unique_ptr<TFluencniMapa> original;
  bool ok = false;
  try {
    IMRTSequence.reset();
    if (!FluencniMapa) throw EVemraError("Fluence map not existing");
    original = FluencniMapa->Copy();
    FluencniMapa = MirroredMap(*original);
    ok = IMRTSequencerSlidingWindowII(FlStep, DojezdClon);
    if (ok && IMRTSequence) MirrorSequenceBack(*IMRTSequence, MlcOf(MLeaf.get()).Axis);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: IMRTSequencerSlidingWindowIIBack; Error: ") + e.what());
    IMRTSequence.reset();
    ok = false;
  }
  if (original) FluencniMapa = std::move(original);
  return ok;
}

void TBeam::PosunLamelyNaDalsiSequenci(int32_t& SqNo) {
  try {
    if (!IMRTSequence || IMRTSequence->PocetSeg < 1) return;
    const TIMRTSequence& q = *IMRTSequence;
    if (SqNo >= q.PocetSeg) SqNo = 0;
    if (SqNo < 0) throw EVemraError("Segment number out of range");
    const TMLC& mlc = MlcOf(MLeaf.get());
    const int32_t n = std::max(mlc.NumberOfLeafs, 0);
    const PTMLK& src = q.TMLK.at(size_t(SqNo));
    CheckBanks(src, n);
    CheckBanks(MLeaf->TMLK, n);
    for (int b = 0; b < 2; ++b)
      std::copy(src.banks[b].begin(), src.banks[b].begin() + n, MLeaf->TMLK.banks[b].begin());
    Kolimace = q.Kolimace.at(size_t(SqNo));
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: TBeam, method: PosunLamelyNaDalsiSequenci; Error: ") + e.what());
  }
}
