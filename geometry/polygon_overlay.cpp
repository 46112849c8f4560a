#include "geometry/polygon_overlay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace polygon_overlay {

namespace {

struct Segment {
  TPointR a, b;
  int label;  // 0 first set, 1 second set
};

struct Split {
  int segment;
  double u;  // place along the segment, 0 at a, 1 at b
  TPointR p;
};

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// The length of (x, y): the plain root where the squares can neither overflow nor underflow.
double Length(double x, double y) {
  const double q = x * x + y * y;
  return q > 1e-290 && q < 1e290 ? std::sqrt(q) : std::hypot(x, y);
}

// Rounds coordinates to a binary grid, so that rounding is exact and equal places compare equal.
struct Grid {
  double step = 1;
  double Snap(double v) const { return std::nearbyint(v / step) * step; }
  TPointR Snap(const TPointR& p) const { return {Snap(p.X), Snap(p.Y)}; }
};

bool Less(const TPointR& p, const TPointR& q) { return p.X < q.X || (p.X == q.X && p.Y < q.Y); }

// Runs of consecutive segments of one ring along which x and y each change in one sense only. The
// box of any stretch of such a run is the box of its first and last points, and two segments of
// one run never meet except where they join.
struct Chain {
  int first, last;  // segments first..last
};

std::vector<Chain> MonotoneChains(const std::vector<Segment>& S, const std::vector<int>& ringStarts) {
  std::vector<Chain> chains;
  for (size_t r = 0; r + 1 < ringStarts.size(); ++r) {
    int first = ringStarts[r], sx = 0, sy = 0;
    for (int k = first; k < ringStarts[r + 1]; ++k) {
      const int dx = (S[size_t(k)].b.X > S[size_t(k)].a.X) - (S[size_t(k)].b.X < S[size_t(k)].a.X);
      const int dy = (S[size_t(k)].b.Y > S[size_t(k)].a.Y) - (S[size_t(k)].b.Y < S[size_t(k)].a.Y);
      if ((sx != 0 && dx != 0 && dx != sx) || (sy != 0 && dy != 0 && dy != sy)) {
        chains.push_back({first, k - 1});
        first = k;
        sx = sy = 0;
      }
      if (dx != 0) sx = dx;
      if (dy != 0) sy = dy;
    }
    chains.push_back({first, ringStarts[r + 1] - 1});
  }
  return chains;
}

struct Box {
  double x0, x1, y0, y1;
};

Box StretchBox(const std::vector<Segment>& S, int first, int last) {
  const TPointR& p = S[size_t(first)].a;
  const TPointR& q = S[size_t(last)].b;
  return {std::min(p.X, q.X), std::max(p.X, q.X), std::min(p.Y, q.Y), std::max(p.Y, q.Y)};
}

bool Apart(const Box& a, const Box& b, double slack) {
  return a.x1 + slack < b.x0 || b.x1 + slack < a.x0 || a.y1 + slack < b.y0 || b.y1 + slack < a.y0;
}

// Every pair of segments, one from each stretch, whose boxes come within `slack`: the longer
// stretch is halved until both are single segments, and stretches whose boxes lie apart are
// dropped whole. The visit answers whether to go on; false stops the search.
template <class Visit>
bool StretchPairs(const std::vector<Segment>& S, int a0, int a1, int b0, int b1, double slack, Visit& visit) {
  if (Apart(StretchBox(S, a0, a1), StretchBox(S, b0, b1), slack)) return true;
  if (a0 == a1 && b0 == b1) return visit(a0, b0);
  if (a1 - a0 >= b1 - b0) {
    const int m = a0 + (a1 - a0) / 2;
    return StretchPairs(S, a0, m, b0, b1, slack, visit) && StretchPairs(S, m + 1, a1, b0, b1, slack, visit);
  }
  const int m = b0 + (b1 - b0) / 2;
  return StretchPairs(S, a0, a1, b0, m, slack, visit) && StretchPairs(S, a0, a1, m + 1, b1, slack, visit);
}

// The pairs of segments that can meet: the monotone chains swept from left to right by their
// boxes, and each pair of chains whose boxes meet searched by halving. The cost follows the
// number of chains and of segment pairs whose boxes meet, not the product of the counts. False
// when the visit stopped the search.
template <class Visit>
bool CandidatePairs(const std::vector<Segment>& S, const std::vector<int>& ringStarts, double slack, Visit visit) {
  const std::vector<Chain> chains = MonotoneChains(S, ringStarts);
  std::vector<Box> box(chains.size());
  std::vector<int> order(chains.size());
  for (size_t c = 0; c < chains.size(); ++c) {
    box[c] = StretchBox(S, chains[c].first, chains[c].last);
    order[c] = int(c);
  }
  std::sort(order.begin(), order.end(), [&](int c, int d) { return box[size_t(c)].x0 < box[size_t(d)].x0; });
  std::vector<int> active;
  const auto ordered = [&](int s, int t) { return s < t ? visit(s, t) : visit(t, s); };
  for (const int c : order) {
    const Box& bc = box[size_t(c)];
    std::erase_if(active, [&](int d) { return box[size_t(d)].x1 + slack < bc.x0; });
    for (const int d : active) {
      if (Apart(bc, box[size_t(d)], slack)) continue;
      if (!StretchPairs(S, chains[size_t(c)].first, chains[size_t(c)].last, chains[size_t(d)].first, chains[size_t(d)].last,
                        slack, ordered)) {
        return false;
      }
    }
    active.push_back(c);
  }
  return true;
}

// Where the segments s and t meet: crossings, an end of one lying on the other, and the ends of
// collinear overlaps, each recorded as a cut of the segment it lies inside.
void Meet(const std::vector<Segment>& S, int si, int ti, double eps, const Grid& grid, std::vector<Split>& out) {
  const Segment& s = S[size_t(si)];
  const Segment& t = S[size_t(ti)];
  const TPointR a = s.a, b = s.b, c = t.a, d = t.b;
  const double sx = b.X - a.X, sy = b.Y - a.Y, tx = d.X - c.X, ty = d.Y - c.Y;
  const double ls = Length(sx, sy), lt = Length(tx, ty);
  // Signed distances of each end from the other segment's line.
  const double dc = Cross(sx, sy, c.X - a.X, c.Y - a.Y) / ls, dd = Cross(sx, sy, d.X - a.X, d.Y - a.Y) / ls;
  const double da = Cross(tx, ty, a.X - c.X, a.Y - c.Y) / lt, db = Cross(tx, ty, b.X - c.X, b.Y - c.Y) / lt;
  const bool zc = std::fabs(dc) <= eps, zd = std::fabs(dd) <= eps, za = std::fabs(da) <= eps, zb = std::fabs(db) <= eps;
  // Cuts the segment (index k, from p0 with direction (vx, vy) and length len) at the point p
  // known to lie on its line, when p lies strictly inside it.
  const auto cutAt = [&](int k, const TPointR& p0, double vx, double vy, double len, const TPointR& p) {
    const double along = ((p.X - p0.X) * vx + (p.Y - p0.Y) * vy) / len;
    if (along > eps && along < len - eps) {
      out.push_back({k, along / len, p});
      return true;
    }
    return false;
  };
  if ((zc && zd) || (za && zb)) {
    cutAt(si, a, sx, sy, ls, c);
    cutAt(si, a, sx, sy, ls, d);
    cutAt(ti, c, tx, ty, lt, a);
    cutAt(ti, c, tx, ty, lt, b);
    return;
  }
  bool touched = false;
  if (zc) touched |= cutAt(si, a, sx, sy, ls, c);
  if (zd) touched |= cutAt(si, a, sx, sy, ls, d);
  if (za) touched |= cutAt(ti, c, tx, ty, lt, a);
  if (zb) touched |= cutAt(ti, c, tx, ty, lt, b);
  if (touched || zc || zd || za || zb) return;
  if ((dc > 0) == (dd > 0) || (da > 0) == (db > 0)) return;
  const double u = da / (da - db);
  const TPointR X = grid.Snap(TPointR{a.X + u * sx, a.Y + u * sy});
  const double v = ((X.X - c.X) * tx + (X.Y - c.Y) * ty) / (lt * lt);
  out.push_back({si, u, X});
  out.push_back({ti, v, X});
}

// A piece of a segment between its cuts.
struct Piece {
  TPointR p, q;
  int label;
};

// An edge of the planar graph between two nodes, lo < hi.
struct Edge {
  int lo, hi;
  int w[2];  // winding added to the left of lo->hi, per set
};

// The working arrays of one overlay, kept per thread from one call to the next: large arrays
// taken fresh from the system every call cost more in first touches than the work done in them.
struct Workspace {
  std::vector<Segment> S;
  std::vector<int> ringStarts;
  std::vector<Split> cuts;
  std::vector<Piece> pieces;
  std::vector<TPointR> nodes;
  std::vector<int> startNode, endNode;
  std::vector<std::pair<TPointR, int>> starts;
  std::vector<Edge> edges, raw, sortedEdges;
  std::vector<int> first, around, place, fill, face, faceStart, component, pending, queue, ring, stack, stackPlace;
  std::vector<std::array<int, 2>> faceWinding;
  std::vector<char> known, touches, kept, used;
};

}  // namespace

double DoubleSignedArea(const ArrayOfRPoints& C) {
  double s = 0;
  for (size_t i = 0; i < C.size(); ++i) {
    const TPointR& p = C[i];
    const TPointR& q = C[(i + 1) % C.size()];
    s += p.X * q.Y - q.X * p.Y;
  }
  return s;
}

Result Compute(std::span<const ArrayOfRPoints> A, std::span<const ArrayOfRPoints> B, FillRule rule, size_t pairBudget) {
  Result result;
  thread_local Workspace ws;
  // --- The grid and the segments -------------------------------------------------------------
  double extent = 1;
  for (const std::span<const ArrayOfRPoints>* set : {&A, &B}) {
    for (const ArrayOfRPoints& ring : *set) {
      for (const TPointR& p : ring) {
        if (!std::isfinite(p.X) || !std::isfinite(p.Y)) throw std::invalid_argument("A contour point is not a number");
        extent = std::max({extent, std::fabs(p.X), std::fabs(p.Y)});
      }
    }
  }
  int exponent = 0;
  std::frexp(extent, &exponent);
  Grid grid;
  grid.step = std::ldexp(1.0, std::max(exponent - 42, -30));
  const double eps = 2 * grid.step;

  std::vector<Segment>& S = ws.S;
  S.clear();
  std::vector<int>& ringStarts = ws.ringStarts;  // where each ring's segments begin in S, and S's end
  ringStarts.clear();
  {
    size_t points = 0;
    for (const std::span<const ArrayOfRPoints>* set : {&A, &B})
      for (const ArrayOfRPoints& ring : *set) points += ring.size();
    S.reserve(points);
  }
  for (int label = 0; label < 2; ++label) {
    for (const ArrayOfRPoints& ring : label == 0 ? A : B) {
      if (ring.size() < 2) continue;
      const size_t start = S.size();
      ringStarts.push_back(int(start));
      TPointR first = grid.Snap(ring[0]), prev = first;
      for (size_t i = 1; i <= ring.size(); ++i) {
        const TPointR p = i < ring.size() ? grid.Snap(ring[i]) : first;
        if (p.X != prev.X || p.Y != prev.Y) S.push_back({prev, p, label});
        prev = p;
      }
      if (S.size() - start < 2) {  // a ring of fewer than two distinct points
        S.resize(start);
        ringStarts.pop_back();
      }
    }
  }
  if (S.empty()) return result;
  ringStarts.push_back(int(S.size()));

  // --- Cuts ----------------------------------------------------------------------------------
  std::vector<Split>& cuts = ws.cuts;
  cuts.clear();
  size_t pairs = 0;
  const bool searched = CandidatePairs(S, ringStarts, 2 * eps, [&](int s, int t) {
    Meet(S, s, t, eps, grid, cuts);
    return pairBudget == 0 || ++pairs <= pairBudget;
  });
  if (!searched) {
    result.complete = false;
    return result;
  }
  std::sort(cuts.begin(), cuts.end(), [](const Split& p, const Split& q) {
    return p.segment != q.segment ? p.segment < q.segment : p.u < q.u;
  });

  // --- Pieces between the cuts, nodes and merged edges ------------------------------------------
  std::vector<Piece>& pieces = ws.pieces;
  pieces.clear();
  pieces.reserve(S.size() + cuts.size());
  for (size_t k = 0, c = 0; k < S.size(); ++k) {
    TPointR from = S[k].a;
    for (; c < cuts.size() && cuts[c].segment == int(k); ++c) {
      const TPointR& p = cuts[c].p;
      if (p.X != from.X || p.Y != from.Y) {
        pieces.push_back({from, p, S[k].label});
        from = p;
      }
    }
    if (S[k].b.X != from.X || S[k].b.Y != from.Y) pieces.push_back({from, S[k].b, S[k].label});
  }
  // Nodes: the distinct piece ends, numbered in (x, y) order. A piece ends where the next one
  // of its ring starts, so sorting the starts finds them all; the end of a ring's last piece is
  // looked up.
  std::vector<TPointR>& nodes = ws.nodes;
  nodes.clear();
  std::vector<int>& startNode = ws.startNode;
  std::vector<int>& endNode = ws.endNode;
  startNode.resize(pieces.size());
  endNode.resize(pieces.size());
  {
    std::vector<std::pair<TPointR, int>>& starts = ws.starts;
    starts.resize(pieces.size());
    for (size_t k = 0; k < pieces.size(); ++k) starts[k] = {pieces[k].p, int(k)};
    std::sort(starts.begin(), starts.end(), [](const auto& e, const auto& f) { return Less(e.first, f.first); });
    nodes.reserve(starts.size());
    for (const auto& [p, k] : starts) {
      if (nodes.empty() || p.X != nodes.back().X || p.Y != nodes.back().Y) nodes.push_back(p);
      startNode[size_t(k)] = int(nodes.size()) - 1;
    }
    for (size_t k = 0; k < pieces.size(); ++k) {
      const TPointR& q = pieces[k].q;
      if (k + 1 < pieces.size() && pieces[k + 1].p.X == q.X && pieces[k + 1].p.Y == q.Y) {
        endNode[k] = startNode[k + 1];
        continue;
      }
      const auto at = std::lower_bound(nodes.begin(), nodes.end(), q, Less);
      if (at == nodes.end() || at->X != q.X || at->Y != q.Y) throw std::logic_error("A ring of the overlay does not close");
      endNode[k] = int(at - nodes.begin());
    }
  }

  std::vector<Edge>& edges = ws.edges;
  edges.clear();
  {
    std::vector<Edge>& raw = ws.raw;
    raw.clear();
    raw.reserve(pieces.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
      const int u = startNode[k], v = endNode[k];
      if (u == v) continue;
      Edge e{std::min(u, v), std::max(u, v), {0, 0}};
      e.w[pieces[k].label] = u < v ? 1 : -1;
      raw.push_back(e);
    }
    // In (lo, hi) order: counted out by lo, then each node's few edges put in order of hi.
    std::vector<int>& byLo = ws.fill;
    byLo.assign(nodes.size() + 1, 0);
    for (const Edge& e : raw) ++byLo[size_t(e.lo) + 1];
    for (size_t v = 1; v < byLo.size(); ++v) byLo[v] += byLo[v - 1];
    std::vector<Edge>& sorted = ws.sortedEdges;
    sorted.resize(raw.size());
    for (const Edge& e : raw) sorted[size_t(byLo[size_t(e.lo)]++)] = e;
    for (size_t v = 0, from = 0; v < nodes.size(); ++v) {
      const size_t to = size_t(byLo[v]);
      std::sort(sorted.begin() + ptrdiff_t(from), sorted.begin() + ptrdiff_t(to), [](const Edge& e, const Edge& f) { return e.hi < f.hi; });
      from = to;
    }
    for (const Edge& e : sorted) {
      if (!edges.empty() && edges.back().lo == e.lo && edges.back().hi == e.hi) {
        edges.back().w[0] += e.w[0];
        edges.back().w[1] += e.w[1];
      } else {
        edges.push_back(e);
      }
    }
    // Edges run along both ways as often cancel: they bound nothing.
    edges.erase(std::remove_if(edges.begin(), edges.end(), [](const Edge& e) { return e.w[0] == 0 && e.w[1] == 0; }),
                edges.end());
  }
  if (edges.empty()) return result;

  // --- Half-edges around each node, in counter-clockwise order ------------------------------
  const int H = int(edges.size()) * 2;  // half-edge 2e runs lo->hi, 2e+1 hi->lo
  const auto origin = [&](int h) { return (h & 1) ? edges[size_t(h >> 1)].hi : edges[size_t(h >> 1)].lo; };
  const auto target = [&](int h) { return (h & 1) ? edges[size_t(h >> 1)].lo : edges[size_t(h >> 1)].hi; };
  const auto winding = [&](int h, int label) { return (h & 1) ? -edges[size_t(h >> 1)].w[label] : edges[size_t(h >> 1)].w[label]; };
  std::vector<int>& first = ws.first;
  std::vector<int>& around = ws.around;
  std::vector<int>& place = ws.place;
  first.assign(nodes.size() + 1, 0);
  around.resize(size_t(H));
  place.resize(size_t(H));
  for (int h = 0; h < H; ++h) ++first[size_t(origin(h)) + 1];
  for (size_t v = 1; v < first.size(); ++v) first[v] += first[v - 1];
  {
    std::vector<int>& fill = ws.fill;
    fill.assign(first.begin(), first.end() - 1);
    for (int h = 0; h < H; ++h) around[size_t(fill[size_t(origin(h))]++)] = h;
  }
  const auto direction = [&](int h) {
    const TPointR& p = nodes[size_t(origin(h))];
    const TPointR& q = nodes[size_t(target(h))];
    return TPointR{q.X - p.X, q.Y - p.Y};
  };
  const auto lower = [](const TPointR& d) { return d.Y < 0 || (d.Y == 0 && d.X < 0); };
  for (size_t v = 0; v + 1 < first.size(); ++v) {
    std::sort(around.begin() + first[v], around.begin() + first[v + 1], [&](int g, int h) {
      const TPointR dg = direction(g), dh = direction(h);
      const bool lg = lower(dg), lh = lower(dh);
      if (lg != lh) return !lg;
      const double c = Cross(dg.X, dg.Y, dh.X, dh.Y);
      return c != 0 ? c > 0 : g < h;
    });
    for (int k = first[v]; k < first[v + 1]; ++k) place[size_t(around[size_t(k)])] = k;
  }
  // The next half-edge round the face on the left of h: at h's target, the first one clockwise
  // from the way back.
  const auto next = [&](int h) {
    const int back = h ^ 1;
    const int v = origin(back);
    const int k = place[size_t(back)] == first[size_t(v)] ? first[size_t(v) + 1] - 1 : place[size_t(back)] - 1;
    return around[size_t(k)];
  };

  // --- Faces and their winding numbers ------------------------------------------------------
  std::vector<int>& face = ws.face;
  face.assign(size_t(H), -1);
  std::vector<int>& faceStart = ws.faceStart;  // per face, one half-edge of it; next() walks round the rest
  faceStart.clear();
  for (int h = 0; h < H; ++h) {
    if (face[size_t(h)] >= 0) continue;
    const int f = int(faceStart.size());
    faceStart.push_back(h);
    for (int g = h; face[size_t(g)] < 0; g = next(g)) face[size_t(g)] = f;
  }
  // Connected pieces of the graph, each named by its left-most, lowest node (nodes are sorted
  // by x, then y, and each piece is searched from its first node).
  std::vector<int>& component = ws.component;
  component.assign(nodes.size(), -1);
  {
    std::vector<int>& pending = ws.pending;
    for (int v = 0; v < int(nodes.size()); ++v) {
      if (component[size_t(v)] >= 0 || first[size_t(v)] == first[size_t(v) + 1]) continue;
      component[size_t(v)] = v;
      pending.assign(1, v);
      while (!pending.empty()) {
        const int u = pending.back();
        pending.pop_back();
        for (int k = first[size_t(u)]; k < first[size_t(u) + 1]; ++k) {
          const int t = target(around[size_t(k)]);
          if (component[size_t(t)] < 0) {
            component[size_t(t)] = v;
            pending.push_back(t);
          }
        }
      }
    }
  }
  std::vector<std::array<int, 2>>& faceWinding = ws.faceWinding;
  std::vector<char>& known = ws.known;
  std::vector<int>& queue = ws.queue;
  faceWinding.assign(faceStart.size(), {0, 0});
  known.assign(faceStart.size(), 0);
  for (int r = 0; r < int(nodes.size()); ++r) {
    if (component[size_t(r)] != r) continue;
    const int v = r;
    // The face round the component, seen from its left-most node, lies on the left of the
    // half-edge leaving it highest towards the left.
    int outer = around[size_t(first[size_t(v)])];
    double best = -10;
    for (int k = first[size_t(v)]; k < first[size_t(v) + 1]; ++k) {
      const TPointR d = direction(around[size_t(k)]);
      const double angle = std::atan2(d.Y, d.X);
      if (angle > best) {
        best = angle;
        outer = around[size_t(k)];
      }
    }
    // Its winding numbers come from the other components only: a ray from the node to the left.
    // Only an edge starting left of the node can reach the ray, and edges are sorted by their
    // first node, which is their left end.
    const TPointR q = nodes[size_t(v)];
    std::array<int, 2> w{0, 0};
    for (const Edge& e : edges) {
      if (e.lo >= v) break;
      if (component[size_t(e.lo)] == r) continue;
      const TPointR& p0 = nodes[size_t(e.lo)];
      const TPointR& p1 = nodes[size_t(e.hi)];
      const bool up = p0.Y <= q.Y && q.Y < p1.Y, down = p1.Y <= q.Y && q.Y < p0.Y;
      if (!up && !down) continue;
      if (p0.X + (q.Y - p0.Y) * (p1.X - p0.X) / (p1.Y - p0.Y) >= q.X) continue;
      for (int label = 0; label < 2; ++label) w[size_t(label)] += down ? e.w[label] : -e.w[label];
    }
    const int f0 = face[size_t(outer)];
    faceWinding[size_t(f0)] = w;
    known[size_t(f0)] = 1;
    queue.assign(1, f0);
    while (!queue.empty()) {
      const int f = queue.back();
      queue.pop_back();
      int h = faceStart[size_t(f)];
      do {
        const int g = face[size_t(h ^ 1)];
        if (!known[size_t(g)]) {
          known[size_t(g)] = 1;
          for (int label = 0; label < 2; ++label) {
            faceWinding[size_t(g)][size_t(label)] = faceWinding[size_t(f)][size_t(label)] - winding(h, label);
          }
          queue.push_back(g);
        }
        h = next(h);
      } while (h != faceStart[size_t(f)]);
    }
  }

  // --- Where the sets meet ------------------------------------------------------------------
  std::vector<char>& touches = ws.touches;  // bit 1: an edge of A, bit 2: an edge of B
  touches.assign(nodes.size(), 0);
  for (const Edge& e : edges) {
    const char bits = char((e.w[0] != 0 ? 1 : 0) | (e.w[1] != 0 ? 2 : 0));
    touches[size_t(e.lo)] |= bits;
    touches[size_t(e.hi)] |= bits;
  }
  for (const char t : touches) result.meetingPlaces += t == 3;
  result.setsMeet = result.meetingPlaces > 0;
  for (const std::array<int, 2>& w : faceWinding) result.secondOutsideFirst = result.secondOutsideFirst || (w[1] != 0 && w[0] == 0);

  // --- The boundary of the kept faces, traced into rings ------------------------------------
  const auto in = [&](int f) { return rule(faceWinding[size_t(f)][0], faceWinding[size_t(f)][1]); };
  std::vector<char>& kept = ws.kept;
  std::vector<char>& used = ws.used;
  kept.assign(size_t(H), 0);
  used.assign(size_t(H), 0);
  for (int h = 0; h < H; ++h) kept[size_t(h)] = in(face[size_t(h)]) && !in(face[size_t(h ^ 1)]);
  std::vector<int>& ring = ws.ring;
  std::vector<int>& stack = ws.stack;
  std::vector<int>& stackPlace = ws.stackPlace;
  stackPlace.assign(nodes.size(), -1);
  // A loop of nodes as a closed ring of points, starting where the two sets meet when it passes
  // such a place.
  const auto addLoop = [&](std::vector<int>::const_iterator from, std::vector<int>::const_iterator to) {
    const auto meet = std::find_if(from, to, [&](int v) { return touches[size_t(v)] == 3; });
    ArrayOfRPoints loop;
    loop.reserve(size_t(to - from) + 1);
    for (auto it = meet; it != to; ++it) loop.push_back(nodes[size_t(*it)]);
    for (auto it = from; it != meet; ++it) loop.push_back(nodes[size_t(*it)]);
    loop.push_back(loop.front());
    result.rings.push_back(std::move(loop));
  };
  for (int h0 = 0; h0 < H; ++h0) {
    if (!kept[size_t(h0)] || used[size_t(h0)]) continue;
    ring.clear();
    int h = h0;
    do {
      used[size_t(h)] = 1;
      ring.push_back(origin(h));
      const int back = h ^ 1;
      const int v = origin(back);
      const int lo = first[size_t(v)], n = first[size_t(v) + 1] - lo;
      int k = place[size_t(back)] - lo, g = -1;
      for (int step = 0; step < n; ++step) {
        k = k == 0 ? n - 1 : k - 1;
        if (kept[size_t(around[size_t(lo + k)])]) {
          g = around[size_t(lo + k)];
          break;
        }
      }
      if (g < 0) throw std::logic_error("A result boundary ends at a node");
      h = g;
    } while (h != h0 && !used[size_t(h)]);
    if (h != h0) throw std::logic_error("A result boundary does not close");
    // A ring that passes a node twice is split there into rings that do not touch themselves.
    stack.clear();
    for (const int v : ring) {
      const int at = stackPlace[size_t(v)];
      if (at < 0) {
        stackPlace[size_t(v)] = int(stack.size());
        stack.push_back(v);
        continue;
      }
      addLoop(stack.begin() + at, stack.end());
      for (size_t k = size_t(at) + 1; k < stack.size(); ++k) stackPlace[size_t(stack[k])] = -1;
      stack.resize(size_t(at) + 1);
    }
    for (const int v : stack) stackPlace[size_t(v)] = -1;
    addLoop(stack.begin(), stack.end());
  }
  return result;
}

}  // namespace polygon_overlay
