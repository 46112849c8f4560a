// The surface around one structure: per slice the outline of the in-plane margins of the curves
// of nearby slices, closed beyond the ends of each curve's runs by shrunk and shifted caps.

#include "structures/margin_structures.h"

#include "core/error_output.h"
#include "ct/slice.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"
#include "geometry/envelopes.h"
#include "geometry/margins.h"
#include "geometry/points.h"
#include "geometry/polygon_boolean.h"
#include "geometry/prepared_contour.h"
#include "geometry/transforms3d.h"
#include "plan/isolines.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

// Returns a function-local static hook shared by SetSurfaceFaultHook, which replaces it, and
// BuildSurface, which calls it (when set) with each slice index before that slice's layer is
// built.
margin_structures::TSurfaceFaultHook& FaultHook() {
  static margin_structures::TSurfaceFaultHook hook;
  return hook;
}

// The curves one in-plane margin gave: one region, read even-odd among themselves.
struct TGathered {
  // Each curve is prepared with its point count less one, and boxes[k] is the bounding box of
  // curves[k], so the two vectors stay index-aligned.
  std::vector<PreparedContour> curves;
  std::vector<TRectR> boxes;
  // The union of all boxes, used by InsideGroup to turn away far points before any curve is
  // tested.
  TRectR box;
};

// Even-odd rule: each curve holding P flips the answer, so a point inside an outer curve and an
// inner one (two flips) counts as outside, and the inner curve acts as a hole.
bool InsideGroup(const TGathered& g, const TPointR& P) {
  if (!PointInRectR(g.box, P)) return false;
  bool inside = false;
  for (size_t k = 0; k < g.curves.size(); ++k) {
    if (PointInRectR(g.boxes[k], P) && g.curves[k].Inside(P)) inside = !inside;
  }
  return inside;
}

// Top takes the maximum and Bottom the minimum, so y grows upward in these rectangles.
TRectR Union(const TRectR& a, const TRectR& b) {
  return {std::min(a.Left, b.Left), std::max(a.Top, b.Top), std::max(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

// The outline of the union of the gathered regions, traced through a mask of 1.0 inside and 0.8
// outside.
D2ArrayOfRPoints TraceGathered(const TCTStudy& study, const std::vector<TGathered>& groups) {
  // groups must not be empty, since front() is read first; BuildSurface calls this only with at
  // least one group.
  TRectR box = groups.front().box;
  for (const TGathered& g : groups) box = Union(box, g.box);
  const double step = margin_structures::SurfaceCellSize(box.Right - box.Left, box.Top - box.Bottom);
  // A border of two cells on every side keeps the regions off the mask edge, so their traced
  // outlines can close.
  const double x0 = box.Left - 2 * step, y0 = box.Bottom - 2 * step;
  const double w = box.Right - box.Left + 4 * step, h = box.Top - box.Bottom + 4 * step;
  // Example: a 100 x 60 box gives cell 0.5 (the 60 side is under 80), w = 102 and h = 62, so nx =
  // 205 and ny = 125.
  const double nx = std::trunc(w / step) + 1, ny = std::trunc(h / step) + 1;
  // Written negated so that a NaN count also throws.
  if (!(nx * ny <= double(margin_structures::kMaxMarginCells))) throw std::runtime_error("Surface mask too large");
  T2D_DoseField mask({x0, y0}, T2Dim{uint32_t(nx), uint32_t(ny)}, step);
  for (size_t k = 0; k < mask.DoseField.size(); ++k) {
    const TPointR P = mask.GetPixel(int32_t(k));
    bool inside = false;
    for (const TGathered& g : groups) {
      if (InsideGroup(g, P)) {
        inside = true;
        break;
      }
    }
    mask.DoseField[k] = inside ? 1.0 : 0.8;
  }
  D2ArrayOfRPoints outlines = VypocetIsodosy(90, mask);
  // The const_cast is there because PospojovaniRoztrhanychObrysu is called on a non-const study;
  // it joins torn outlines using the cell size.
  if (!outlines.empty()) const_cast<TCTStudy&>(study).PospojovaniRoztrhanychObrysu(step, outlines);
  for (ArrayOfRPoints& c : outlines) {
    // Curves under three points are emptied here rather than erased; BuildSurface then drops them
    // with every curve under four points.
    if (c.size() < 3) {
      c.clear();
      continue;
    }
    // If the ends are more than 1 mm apart, a point is appended so that the next line closes the
    // curve without losing its last vertex; otherwise the last vertex is moved onto the first.
    if (DistancePointToPoint(c.back(), c.front()) > 1.0) c.push_back(c.back());
    c.back() = c.front();
  }
  return outlines;
}

bool Degenerate(const ArrayOfRPoints& c) {
  if (c.size() < 4) return true;
  const TRectR r = BoundingRectR(c);
  // Negated comparisons, so a box with NaN sides also counts as degenerate.
  return !(r.Right - r.Left > 1e-9) || !(r.Top - r.Bottom > 1e-9);
}

}  // namespace

void margin_structures::SetSurfaceFaultHook(TSurfaceFaultHook hook) { FaultHook() = std::move(hook); }

// The smaller side decides: 150 x 100 gives 1.0, and 70 x 200 gives 0.5.
double margin_structures::SurfaceCellSize(double dx, double dy) {
  if (dx < 80 || dy < 80) return 0.5;
  if (dx < 120 || dy < 120) return 1.0;
  if (dx < 140 || dy < 140) return 1.5;
  return 2.0;
}

void margin_structures::BuildSurface(const TCTStudy& study, const TDvojiceBodu3DR& Lem, const QString& ID,
                                     TSurface& out) {
  // Reset first, so an early return leaves an empty surface.
  out = {};
  TempObalka& S = out.Obalka;
  // The mean of the four absolute in-plane margins; for x and y values 2, 4, 6 and 8 it is 5.
  const double m = (std::fabs(Lem[0].x) + std::fabs(Lem[0].y) + std::fabs(Lem[1].x) + std::fabs(Lem[1].y)) / 4;
  const TSchemaKrivekStruktury schema = study.ZjistiSchemaKrivek(ID, false);
  // Min above Max means the structure has no curves, and the surface stays empty.
  if (schema.Min > schema.Max) return;
  const int32_t nTr = study.GetNumberTrCT();
  // Throws out_of_range for an index outside the study or a missing slice;
  // PovrchKolemJedneStruktury catches it.
  auto slice = [&](int32_t i) -> const TCTRez& {
    const TCTRez* r = (i >= 0 && i < nTr) ? study.Rez(i) : nullptr;
    if (!r) throw std::out_of_range("Slice " + std::to_string(i) + " is missing");
    return *r;
  };
  auto z = [&](int32_t i) { return slice(i).Souradnice_p(); };

  // Per-slice layers.
  for (int32_t i = schema.Min; i <= schema.Max; ++i) {
    if (FaultHook()) FaultHook()(i);
    const double zi = z(i);
    std::vector<TGathered> groups;
    D2ArrayOfRPoints plain;
    for (size_t k = 0; k < schema.Index.size(); ++k) {
      for (const TPoint& run : schema.Usek[k]) {
        for (int32_t r = run.X; r <= run.Y; ++r) {
          // Curves of slices within m + 0.1 of this slice in z contribute, so an in-plane margin
          // also reaches neighbouring slices.
          if (!(std::fabs(z(r) - zi) <= m + 0.1)) continue;
          const ArrayOfRPoints curve = slice(r).ZiskejKrivkuStruktury(ID, schema.Index[k]);
          if (curve.empty()) continue;
          // A margin of at most 0.1 takes the curves as drawn, and the mask tracing is skipped for
          // them.
          if (!(m > 0.1)) {
            plain.push_back(curve);
            continue;
          }
          TGathered g;
          for (const ArrayOfRPoints& c : Lm2D(Lem, D2ArrayOfRPoints{curve})) {
            if (c.size() < 3) continue;
            g.boxes.push_back(BoundingRectR(c));
            g.curves.emplace_back(c, int(c.size()) - 1);
          }
          if (g.curves.empty()) continue;
          g.box = g.boxes.front();
          for (const TRectR& b : g.boxes) g.box = Union(g.box, b);
          groups.push_back(std::move(g));
        }
      }
    }
    D2ArrayOfRPoints outlines = m > 0.1 ? (groups.empty() ? D2ArrayOfRPoints{} : TraceGathered(study, groups)) : plain;
    std::erase_if(outlines, [](const ArrayOfRPoints& c) { return c.size() < 4; });
    if (outlines.empty()) continue;
    D2ArrayOfRPoints layer;
    for (const ArrayOfRPoints& c : outlines) layer.push_back(SmoothCurve(c, 1, 3, true));
    // RegionCurves counts the margin curves of each layer and stays parallel to Povrch and Sour;
    // the cap layers added below record 0.
    out.RegionCurves.push_back(layer.size());
    S.Povrch.push_back(std::move(layer));
    S.Sour.push_back(zi);
  }

  // Caps beyond the ends of each run.
  const bool several = schema.Index.size() > 1;
  for (size_t k = 0; k < schema.Index.size(); ++k) {
    const int32_t id = schema.Index[k];
    auto curveOn = [&](int32_t r) {
      return (r >= 0 && r < nTr) ? slice(r).ZiskejKrivkuStruktury(ID, id) : ArrayOfRPoints{};
    };
    // True when curve k on slice mine crosses, on slice theirs, a curve of another number whose
    // run goes on past mine toward theirs. That end then counts as a branch and gets no cap.
    auto crossesOther = [&](int32_t mine, int32_t theirs, bool atStart) {
      ArrayOfRPoints own = curveOn(mine);
      for (size_t o = 0; o < schema.Index.size(); ++o) {
        if (o == k) continue;
        for (const TPoint& run : schema.Usek[o]) {
          const bool covers = atStart ? (run.X < mine && mine <= run.Y) : (run.X <= mine && mine < run.Y);
          if (!covers) continue;
          ArrayOfRPoints other = slice(theirs).ZiskejKrivkuStruktury(ID, schema.Index[o]);
          ArrayOfRPoints a = own;
          if (a.empty() || other.empty()) continue;
          ArrayOfRPoints crossings;
          ArrOfPoint indices;
          ContourCrossings(a, other, crossings, indices);
          if (!crossings.empty()) return true;
        }
      }
      return false;
    };
    // The edge direction at slice `edge`, from its inward neighbours `in1` and `in2`.
    auto direction = [&](int32_t edge, int32_t in1, int32_t in2, TPointR& lateral, double& dz) {
      const TPointR c0 = ContourVertexMean(curveOn(edge));
      auto point = [&](int32_t r) {
        const bool exists = r >= 0 && r < nTr;
        const ArrayOfRPoints c = curveOn(r);
        const TPointR xy = c.empty() ? c0 : ContourVertexMean(c);
        return T3DPointR{xy.X, xy.Y, exists ? z(r) : z(edge)};
      };
      const T3DPointR P0{c0.X, c0.Y, z(edge)}, P1 = point(in1), P2 = point(in2);
      const T3DPointR d1 = UnitDirection3D(P1, P0), d2 = UnitDirection3D(P2, P1);
      lateral = {(d1.x + d2.x) / 2, (d1.y + d2.y) / 2};
      dz = d1.z;
    };
    bool startBranch = false, endBranch = false;
    for (const TPoint& run : schema.Usek[k]) {
      const int32_t X = run.X, Y = run.Y;
      const double zFirst = z(X), zLast = z(Y);
      // Once set for one run, startBranch and endBranch stay true for the later runs of the same
      // curve number.
      if (several && !startBranch) startBranch = crossesOther(X, X - 1, true);
      if (several && !endBranch) endBranch = crossesOther(Y, Y + 1, false);
      TPointR latStart{0, 0}, latEnd{0, 0};
      double dzStart = 0, dzEnd = 0;
      if (!startBranch) direction(X, X + 1, X + 2, latStart, dzStart);
      if (!endBranch) direction(Y, Y - 1, Y - 2, latEnd, dzEnd);
      for (int32_t s = 0; s < nTr; ++s) {
        const double w = z(s);
        // Takes the z margin of the nearer end. With zFirst 10, zLast 30 and w 6, |30 - 6| > |10 -
        // 6|, so Lem[0].z is used.
        const double A = std::fabs(zLast - w) > std::fabs(zFirst - w) ? Lem[1].z : Lem[0].z;
        if (!(A > 0)) continue;
        const bool below = w < zFirst && zFirst - w <= A + 0.1;
        const bool above = w > zLast && w - zLast <= A + 0.1;
        if (!(below && !startBranch) && !(above && !endBranch)) continue;
        const double zEdge = below ? zFirst : zLast;
        const TPointR own = ContourVertexMean(curveOn(below ? X : Y));
        const ArrayOfRPoints* source = nullptr;
        double best = 4294967295.0;
        // The source is the curve, in the layer at the end's z, whose vertex mean lies nearest
        // this curve's own centre.
        for (size_t l = 0; l < S.Sour.size(); ++l) {
          if (!(std::fabs(S.Sour[l] - zEdge) <= 0.1)) continue;
          for (const ArrayOfRPoints& c : S.Povrch[l]) {
            const double d = DistancePointToPoint(ContourVertexMean(c), own);
            if (d < best) {
              best = d;
              source = &c;
            }
          }
        }
        if (!source) continue;
        const double dzw = below ? zFirst - w : w - zLast;
        // Shrinks the cap with its distance from the end. With m = 3 and dzw = 4, f = 3 / 5 = 0.6.
        const double f = m / std::sqrt(m * m + dzw * dzw);
        const TPointR lateral = below ? latStart : latEnd;
        const double dz = below ? dzStart : dzEnd;
        // Without an axial component the cap takes no lateral shift.
        const double t = dz != 0 ? (below ? (w - zFirst) / dz : (w - zLast) / dz) : 0.0;
        ArrayOfRPoints cap = ExtrapolaceObrysu({t * lateral.X, t * lateral.Y}, *source, f);
        if (!cap.empty()) Prekrizeni(cap);
        if (Degenerate(cap)) continue;
        // The cap joins a layer within 0.1 of w, or else starts a new layer at w.
        size_t target = S.Sour.size();
        for (size_t l = 0; l < S.Sour.size() && target == S.Sour.size(); ++l) {
          if (std::fabs(S.Sour[l] - w) <= 0.1) target = l;
        }
        if (target == S.Sour.size()) {
          S.Povrch.emplace_back();
          S.Sour.push_back(w);
          out.RegionCurves.push_back(0);
        }
        S.Povrch[target].push_back(std::move(cap));
      }
    }
  }
}

// Any std::exception from BuildSurface is reported and sets *Failed, and whatever layers were
// built before the throw are still returned.
TempObalka TCTStudy::PovrchKolemJedneStruktury(const TDvojiceBodu3DR& Lem, const QString& IDPodkladu, TProgressBar*,
                                               const std::vector<int32_t>&, bool* Failed) const {
  margin_structures::TSurface surface;
  if (Failed) *Failed = false;
  try {
    margin_structures::BuildSurface(*this, Lem, IDPodkladu, surface);
  } catch (const std::exception& e) {
    ReportError("Class", "TCTStudy", "method", "PovrchKolemJedneStruktury", e.what());
    if (Failed) *Failed = true;
  }
  return std::move(surface.Obalka);
}
