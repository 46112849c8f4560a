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

// The grid index of crossing x: the nearer grid line, half-way taking the lower. A crossing at
// or beyond the last grid line the scan reaches takes that line, so the lists keep whole pairs.
int32_t GridIndex(double x, double left, double right, double step) {
  for (int32_t k = 0;; ++k) {
    const double g = left + k * step;
    if (g > x) return (x - (g - step)) > (g - x) ? k : k - 1;
    if (!(g < right - 1e-14)) return k;
  }
}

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

std::vector<float> DropNarrowCrossingPairs(const std::vector<float>& crossings, double threshold,
                                           std::string_view kind) {
  const size_t start = kind == "Peak" ? 0 : 1;
  std::vector<bool> drop(crossings.size(), false);
  for (size_t j = start; j + 1 < crossings.size(); j += 2) {
    if (std::fabs(double(crossings[j]) - double(crossings[j + 1])) <= threshold + 1e-14) drop[j] = drop[j + 1] = true;
  }
  std::vector<float> kept;
  for (size_t j = 0; j < crossings.size(); ++j)
    if (!drop[j]) kept.push_back(crossings[j]);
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

D2IntegerArray Crossings(const TBeam& beam, const TFluencniMapa& map, double level, double MinSeg, double step,
                         bool arc) {
  if (!(step > 0)) throw EVemraError("The grid step must be positive");
  return CrossingsOf(PairProfiles(beam, map), map, level, MinSeg, step, arc);
}

D2IntegerArray CrossingsOf(const std::vector<PairProfile>& profiles, const TFluencniMapa& map, double level,
                           double MinSeg, double step, bool arc) {
  if (!(step > 0)) throw EVemraError("The grid step must be positive");
  const size_t n = profiles.size();
  D2IntegerArray result(n);
  for (size_t i = 0; i < n; ++i) {
    // A profile crosses a level only where it reaches it (and then also 0.95 of it).
    if (profiles[i].max < level) continue;
    const TFunkceR& profile = profiles[i].f;
    std::vector<float> x = CurveLevelCrossings(profile, level);
    if (x.size() % 2 != 0) x = CurveLevelCrossings(profile, 0.95 * level);
    if (x.size() % 2 != 0) throw EVemraError("Error: Odd number of results");
    if (x.empty()) continue;
    x = DropNarrowCrossingPairs(x, MinSeg, "Valey");
    if (arc) {
      x = DropNarrowCrossingPairs(x, MinSeg, "Peak");
      if (x.size() > 2) {
        // Shallow dips between two intervals merge their neighbours.
        std::vector<bool> drop(x.size(), false);
        const int high = int(profile.size()) - 1;
        for (size_t j = 1; j + 1 < x.size(); j += 2) {
          const double mid = (double(x[j]) + double(x[j + 1])) / 2;
          if (InterpolateFunkceR(profile, high, mid) > 0.75 * level) drop[j] = drop[j + 1] = true;
        }
        std::vector<float> kept;
        for (size_t j = 0; j < x.size(); ++j)
          if (!drop[j]) kept.push_back(x[j]);
        x = std::move(kept);
      }
    }
    std::vector<int32_t>& list = result[i];
    for (float c : x) list.push_back(GridIndex(c, map.MMRect.Left, map.MMRect.Right, step));
    if (!arc) WidenNarrowLeafGaps(list, MinSeg, step);
  }
  return result;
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

bool TBeam::IMRTSequencerIIIR(double MinSegArea, double OptRes, double FlStep, bool add) {
  if (!(FlStep > 0)) return true;
  std::optional<SegmentArrays> before;
  if (add && IMRTSequence) before.emplace(*IMRTSequence);
  try {
    const TMLC& mlc = MlcOf(MLeaf.get());
    if (!OzrJed) throw EVemraError("The beam has no treatment unit");
    if (!(OptRes > 0)) throw EVemraError("The grid step must be positive");
    const int32_t N = std::max(mlc.NumberOfLeafs, 0);
    const double m = mlc.MinMezera;
    const bool interleaving = mlc.Interleaving;
    const bool noXJaw = mlc.NoXJaw;
    const int32_t g = int32_t(std::ceil(m / OptRes));
    const TPointR reachExt = OzrJed->Presah_Ext();
    // Reach along the leaf travel and across the leaves.
    const double reachTravel = mlc.Axis == OsaY ? reachExt.Y : reachExt.X;
    const double reachAcross = mlc.Axis == OsaY ? reachExt.X : reachExt.Y;
    if (!FluencniMapa) throw EVemraError("\"FluencniMapa=nil\" !");
    CheckBanks(MLeaf->TMLK, N);
    std::vector<int32_t> L(size_t(N), 0), R(size_t(N), 0);
    double mn = 0, mx = 0;
    FluencniMapa->GetMinMaxMapy(mn, mx);
    if (add && mn < 0) mn = 0;
    if (!add) IMRTSequence.reset();
    FluenceStep = FlStep;
    if (!IMRTSequence) IMRTSequence = std::make_unique<TIMRTSequence>(false);
    if (!(FluenceStep > 1e-14)) throw EVemraError("Fluence Map error!");
    TIMRTSequence& q = *IMRTSequence;
    const double left = FluencniMapa->MMRect.Left;
    auto X = [&](int32_t k) { return left + k * OptRes; };

    // The map's profiles under the pairs are the same at every level: they are sampled once.
    std::vector<step_shoot::PairProfile> profiles;
    try {
      profiles = step_shoot::PairProfiles(*this, *FluencniMapa);
    } catch (const std::exception& e) {
      error_output::WriteLine(std::string("Class: TBeam, method: KorenyVeFluencniMape; Error: ") + e.what());
    }
    auto levelCrossings = [&](double level) -> D2IntegerArray {
      try {
        return step_shoot::CrossingsOf(profiles, *FluencniMapa, level, m, OptRes, false);
      } catch (const std::exception& e) {
        error_output::WriteLine(std::string("Class: TBeam, method: KorenyVeFluencniMape; Error: ") + e.what());
        return {};
      }
    };
    double level = mn + 0.1 * FlStep, delivered = 0;
    while (level <= mx) {
      const double w = level + 0.5 * FlStep - delivered;
      D2IntegerArray lists = levelCrossings(level);
      lists.resize(size_t(N));
      int32_t attempts = 0;
      bool levelDone = false;
      while (!levelDone && attempts < 101) {
        ++attempts;
        // 1. The run: the first and last pair with an interval left.
        int32_t imin = -1, imax = -1;
        for (int32_t n = 0; n < N; ++n) {
          if (lists[size_t(n)].empty()) continue;
          if (imin < 0) imin = n;
          imax = n;
        }
        if (imin < 0) break;
        // 2. Cut the run where neighbouring pairs cannot be delivered together.
        int32_t cut = imax;
        for (int32_t n = imin; n <= imax; ++n) {
          const std::vector<int32_t>& list = lists[size_t(n)];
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
          if (n > imin && g >= 0 && !interleaving &&
              (R[k] - L[k - 1] < g || R[k - 1] - L[k] < g || R[k] - L[k] < g) && n - 1 < cut)
            cut = n - 1;
        }
        imax = cut;
        // 4. Close the pairs outside the run next to its end pairs.
        auto closingIndex = [&](int32_t n) { return -X(L[size_t(n)]) > X(R[size_t(n)]) ? R[size_t(n)] - g : L[size_t(n)]; };
        const int32_t top = closingIndex(imax);
        if (top == -1) throw EVemraError("Error in closed leave position (imax).");
        for (int32_t n = imax + 1; n < N; ++n) L[size_t(n)] = R[size_t(n)] = top;
        const int32_t bottom = closingIndex(imin);
        if (bottom == -1) throw EVemraError("Error in closed leaf position (imin).");
        for (int32_t n = 0; n < imin; ++n) L[size_t(n)] = R[size_t(n)] = bottom;
        // 5. Rows beyond the reach of the jaws across the leaves are parked on one side.
        int parkLowSide = -1, parkHighSide = -1;
        if (!noXJaw) {
          const int32_t minL = *std::min_element(L.begin(), L.end());
          const int32_t maxR = *std::max_element(R.begin(), R.end());
          const int32_t axisIndex = Round(std::fabs(left) / OptRes);
          auto sideOf = [&](int32_t n) {
            const bool l = L[size_t(n)] == minL, r = R[size_t(n)] == maxR;
            if (l && !r) return 0;
            if (r && !l) return 1;
            return std::abs(axisIndex - minL) < std::abs(axisIndex - maxR) ? 0 : 1;
          };
          auto holdsExtreme = [&](int32_t n) { return L[size_t(n)] == minL || R[size_t(n)] == maxR; };
          const double dLow = MLeaf->VzdalenostListku(imin), wLow = mlc.GetSirkaListku(imin);
          if (dLow > 0 && reachAcross < dLow - wLow) {
            int32_t n = imin;
            while (n <= imax && !holdsExtreme(n)) ++n;
            if (n > imax) throw EVemraError("No leaf pair of the run holds the extreme position");
            imin = n;
            parkLowSide = sideOf(n);
          }
          const double dHigh = MLeaf->VzdalenostListku(imax), wHigh = mlc.GetSirkaListku(imax);
          if (dHigh < 0 && reachAcross < std::fabs(dHigh + wHigh)) {
            int32_t n = imax;
            while (n >= imin && !holdsExtreme(n)) --n;
            if (n < imin) throw EVemraError("No leaf pair of the run holds the extreme position");
            imax = n;
            parkHighSide = sideOf(n);
          }
        }
        // A run of one pair ends the level; what it leaves is added by the refinement.
        if (imin >= imax) levelDone = true;
        // 6. The working leaf set; the run's intervals are consumed.
        PTMLK work;
        work.banks[0].resize(size_t(N));
        work.banks[1].resize(size_t(N));
        for (int32_t n = 0; n < N; ++n) {
          const size_t k = size_t(n);
          work.banks[0][k] = -X(L[k]);
          work.banks[1][k] = L[k] == R[k] ? -work.banks[0][k] : X(R[k]);
        }
        for (int32_t n = imin; n <= imax; ++n) {
          std::vector<int32_t>& list = lists[size_t(n)];
          if (list.size() >= 2) list.erase(list.begin(), list.begin() + 2);
          else list.clear();
        }
        // 7. A lone pair narrower than 10 mm makes no segment.
        if (imin == imax && Gap(work, imin) < 10) continue;
        const int32_t added = q.AddSegment(Kolimace, work, float(Uhel.PocG), w, 0, 0, kUnset, kUnset);
        if (added < 1) continue;
        const int32_t s = added - 1;
        // 8. Openings smaller than MinSegArea are closed inside the segment.
        ClonyZMLC(s, true, true);
        {
          std::vector<double> areas;
          ArrOfPoint rows;
          ObrysMLC_IMRT_Universal(true, false, s, areas, rows);
          for (size_t o = 0; o < areas.size() && o < rows.size(); ++o) {
            if (!(areas[o] < MinSegArea)) continue;
            for (int32_t r = rows[o].X; r <= rows[o].Y; ++r) {
              if (r > 0) work.banks[0][size_t(r)] = work.banks[0][size_t(r - 1)];
              work.banks[1][size_t(r)] = -work.banks[0][size_t(r)];
            }
          }
          auto closed = [&](int32_t n) { return std::fabs(work.banks[1][size_t(n)] + work.banks[0][size_t(n)]) <= 1e-14; };
          if (closed(imin))
            for (int32_t n = 0; n < imin; ++n)
              for (int b = 0; b < 2; ++b) work.banks[b][size_t(n)] = work.banks[b][size_t(imin)];
          if (closed(imax))
            for (int32_t n = imax + 1; n < N; ++n)
              for (int b = 0; b < 2; ++b) work.banks[b][size_t(n)] = work.banks[b][size_t(imax)];
        }
        // 9. The segment goes when nothing worth delivering is left.
        q.TMLK[size_t(s)] = work;
        ClonyZMLC(s, true, true);
        auto segmentArea = [&](double& area) {
          std::vector<double> areas;
          ArrOfPoint rows;
          const D2ArrayOfRPoints outline = ObrysMLC_IMRT_Universal(false, false, s, areas, rows);
          area = areas.empty() ? 0 : areas[0];
          return !outline.empty();
        };
        double area = 0;
        const JawRoles jaws = RolesOf(mlc.Axis, q.Kolimace[size_t(s)].Rozmer);
        if (!segmentArea(area) || area < MinSegArea || std::fabs(jaws.JA1 + jaws.JA2) < 10) {
          q.DelSegment(s);
          continue;
        }
        // 10. Closed pairs are parked under a jaw at the minimum gap; open pairs narrower than
        // the minimum gap are widened to it.
        TRozmeryPole& rp = q.Kolimace[size_t(s)].Rozmer;
        for (int32_t n = 0; n < N; ++n) {
          const size_t k = size_t(n);
          double& b0 = work.banks[0][k];
          double& b1 = work.banks[1][k];
          if (std::fabs(b0 + b1) <= 1e-6) {
            if (interleaving && n >= imin && n <= imax) {
              const JawRoles j = RolesOf(mlc.Axis, rp);
              if (!noXJaw) {
                b0 = std::fabs(j.JL2 - b1) <= std::fabs(j.JL1 - b0) ? -j.JL2 : j.JL1 + 2 * m;
              } else {
                const int32_t r = vemra_random::Below(5);
                b0 = (Trunc((b0 - MLeaf->TMLK.banks[1][k]) / OptRes) + r * g - 2) * OptRes;
              }
            }
            b1 = m - b0;
          } else if (b0 + b1 < m) {
            b1 = m - b0;
            double& x2 = TravelJaw2(mlc.Axis, rp);
            if (b1 > x2 && !noXJaw) x2 = std::max(b1, -reachTravel);
          }
        }
        auto park = [&](int32_t from, int side, int32_t dir) {
          const double v = work.banks[side][size_t(from)] + 2 * m;
          for (int32_t n = from + dir; n >= 0 && n < N; n += dir) {
            work.banks[side][size_t(n)] = v;
            work.banks[1 - side][size_t(n)] = m - v;
          }
        };
        if (parkLowSide >= 0) park(imin, parkLowSide, -1);
        else if (parkHighSide >= 0) park(imax, parkHighSide, +1);
        // Without interdigitation, closed and parked rows move with their neighbours instead; a
        // segment that no position of its closed rows makes deliverable is not made.
        if (!interleaving && !MoveClosedRowsWithNeighbours(work, *MLeaf, RolesOf(mlc.Axis, rp), m)) {
          q.DelSegment(s);
          continue;
        }
        // 11. The finished segment, with its area.
        q.TMLK[size_t(s)] = work;
        if (!segmentArea(area) || area < MinSegArea) {
          q.DelSegment(s);
          continue;
        }
        q.SegsArea[size_t(s)] = area;
      }
      if (attempts > 98) throw EVemraError("Infinite loop \"(prch>100)\" !");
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
