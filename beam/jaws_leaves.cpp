// Jaws and leaves kept consistent with each other: the leaves opened to the jaws, the leaves
// following one moved jaw, the jaws fitted to the open leaves, the rectangle test, the edge rows,
// the outline stored as the leaf set's border and the angles brought into one turn.

#include "beam/beam.h"
#include "beam/mlc_rows.h"
#include "machines/treatment_machine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace mlc_rows;

namespace {

// The carriage reach is 0 when the MLC has no carriage.
double CarriageReach(const TMLC& mlc) { return mlc.VozikMLC ? mlc.VozikMLC->MaxPos : 0.0; }

// Keeps each leaf of row k inside its travel: at most LimX + the carriage's reach, at least LimY.
void ClampRow(const TMLC& mlc, PTMLK& m, int32_t k) {
  // Each leaf is held between L.Y and L.X plus the reach. With L.X 150, no carriage and L.Y -20, a
  // leaf at 170 becomes 150 and one at -30 becomes -20.
  const TPoint L = mlc.GetLimityListku(k);
  const double out = L.X + CarriageReach(mlc);
  for (auto& bank : m.banks) {
    double& v = bank[size_t(k)];
    v = std::max(std::min(v, out), double(L.Y));
  }
}

// Closes row k to the gap g with bank 0 at b0. The meeting point is first moved into the reach of
// both leaves (each between its inward limit and its outward limit plus the carriage), so that the
// later clamp of the row to its travel cannot pull a closed pair apart.
void CloseRow(const TMLC& mlc, PTMLK& m, int32_t k, double b0, double g) {
  const TPoint L = mlc.GetLimityListku(k);
  const double out = L.X + CarriageReach(mlc);
  const double lowest = std::max(double(L.Y), g - out), highest = std::min(out, g - double(L.Y));
  // Example with L.X 200, no carriage, L.Y -50, g 0.5 and b0 60: lowest is -50 and highest is
  // 50.5. Bank 0 becomes 50.5 and bank 1 becomes -50, and both are inside the travel. When no
  // meeting point is reachable, b0 is used as given.
  const double t0 = lowest <= highest ? std::clamp(b0, lowest, highest) : b0;
  m.banks[0][size_t(k)] = t0;
  m.banks[1][size_t(k)] = g - t0;
}

// Banks only grow, and new rows start at 0.
void ResizeToRows(PTMLK& m, int32_t n) {
  for (auto& bank : m.banks)
    if (bank.size() < size_t(n)) bank.resize(size_t(n), 0.0);
}

}  // namespace

void TBeam::MLCPodleClon(int32_t Segment) {
  if (!MLeaf) return;
  const LeafSelection s = SelectLeaves(Segment);
  MLCPodleClon(Segment, s.kolimace->Rozmer, *s.leaves);
}

// The openings come from RP while the rows are classed against the selected jaws. Rows between the
// jaws open to the jaw pair along the travel. Every other row is closed to the minimum gap,
// meeting at the bank-0 opening. The work is done on a copy and written back at the end.
void TBeam::MLCPodleClon(int32_t Segment, const TRozmeryPole& RP, PTMLK& E_MLK) {
  if (!MLeaf) return;
  const TMLC& mlc = MlcOf(MLeaf.get());
  const LeafSelection s = SelectLeaves(Segment);
  // The jaws are copied before E_MLK changes, since E_MLK may be the same leaf set that
  // SelectLeaves returns.
  const TKolimace classes = *s.kolimace;  // the rows are classed against the beam's or segment's jaws
  const int32_t n = mlc.NumberOfLeafs;
  PTMLK m = E_MLK;
  ResizeToRows(m, n);
  const double g = MLeaf->MinVzdalenostListku();
  const double o1 = mlc.Axis == OsaY ? RP.Y1 : RP.X1;
  const double o2 = mlc.Axis == OsaY ? RP.Y2 : RP.X2;
  for (int32_t k = 0; k < n; ++k) {
    if (ListekMeziClonamiY(k, classes) == 0) {
      m.banks[0][size_t(k)] = o1;
      m.banks[1][size_t(k)] = o2;
    } else {
      CloseRow(mlc, m, k, o1, g);
    }
    ClampRow(mlc, m, k);
  }
  E_MLK = std::move(m);
}

void TBeam::MLCPodleJedneClony(int32_t Clona, bool shift, int32_t Segment) {
  if (!MLeaf) return;
  const TMLC& mlc = MlcOf(MLeaf.get());
  if (Clona < 0 || Clona > 3) throw EVemraError("Jaw " + std::to_string(Clona) + " does not exist");
  const LeafSelection s = SelectLeaves(Segment);
  PTMLK& m = *s.leaves;
  const TKolimace kol = *s.kolimace;
  const int32_t n = mlc.NumberOfLeafs;
  CheckBanks(m, n);
  // sb is the bank facing the moved jaw: jaws 1 and 3 face bank 1, and jaws 0 and 2 face bank 0.
  // Js is that jaw's position along the leaf travel.
  const int sb = (Clona == 1 || Clona == 3) ? 1 : 0;
  const int ob = 1 - sb;
  const JawRoles J = RolesOf(mlc.Axis, kol.Rozmer);
  const double g = MLeaf->MinVzdalenostListku();
  // Nothing moves when the opening across the leaves is zero or the opening along the travel is
  // below the minimum gap.
  if (!(J.JA1 + J.JA2 > 1e-14) || J.JL1 + J.JL2 < g) return;
  const double Js = sb == 0 ? J.JL1 : J.JL2;

  int32_t first = -1, last = -1, firstOpen = -1, lastOpen = -1;
  std::vector<int32_t> cls(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    cls[size_t(k)] = ListekMeziClonamiY(k, kol);
    if (cls[size_t(k)] == 0) {
      if (first < 0) first = k;
      last = k;
    }
    // A row counts as open only when its gap exceeds the minimum by more than 0.001.
    if (Gap(m, k) > g + 0.001) {
      if (firstOpen < 0) firstOpen = k;
      lastOpen = k;
    }
  }
  // A shifted travel jaw sets the facing leaf of every row between the jaws exactly to the jaw.
  if (shift && Clona <= 1 && first >= 0)
    for (int32_t k = first; k <= last; ++k) m.banks[size_t(sb)][size_t(k)] = Js;

  // across is true when the moved jaw runs across the leaves. j maps it to 2 for the jaw at the
  // first row and 3 for the one at the last row.
  const bool across = (mlc.Axis == OsaY) ? Clona <= 1 : Clona >= 2;
  const int32_t j = Clona + (mlc.Axis == OsaY ? 2 : 0);
  const TPointR reach = OzrJed ? OzrJed->Presah_Ext() : TPointR{0, 0};
  double best = -1000;
  int32_t bestRow = -1;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t c = cls[size_t(k)];
    if (c == 0 && m.banks[size_t(sb)][size_t(k)] > best) {
      best = m.banks[size_t(sb)][size_t(k)];
      bestRow = k;
    }
    if (across) {
      if (shift && Clona <= 1) continue;
      if (c == 0) {
        const bool endRow = (j == 2 && k == first) || (j == 3 && k == last);
        // A closed edge row copies both leaves of the nearer open row, but only when the row's
        // band value e is within the unit's reach across the leaves.
        if (endRow && Gap(m, k) < g + 0.001 && firstOpen >= 0) {
          const RowBand b = BandOf(*MLeaf, k);
          const double e = b.v < 0 ? b.v + b.w : b.w - b.v;
          if (e <= reach.Y) {
            const int32_t src = std::abs(k - firstOpen) < std::abs(k - lastOpen) ? firstOpen : lastOpen;
            m.banks[0][size_t(k)] = m.banks[0][size_t(src)];
            m.banks[1][size_t(k)] = m.banks[1][size_t(src)];
          }
        }
      } else if (first >= 0) {
        // A row outside the jaws is closed at bank 0 of the first jaw row (class 1) or the last
        // jaw row.
        CloseRow(mlc, m, k, m.banks[0][size_t(c == 1 ? first : last)], g);
      }
    } else {
      double& o = m.banks[size_t(ob)][size_t(k)];
      // The opposite leaf is raised so the pair keeps at least the gap. With Js 30, g 1 and o -35,
      // o becomes -29.
      if (o + Js < g) o = g - Js;
      double& v = m.banks[size_t(sb)][size_t(k)];
      v = std::min(v, Js);
    }
  }
  // When no leaf between the jaws reaches a moved travel jaw, the most open one is set to it, so
  // the field edge still follows the jaw.
  if (Clona <= 1 && best > -1000 && best < Js && bestRow >= 0) m.banks[size_t(sb)][size_t(bestRow)] = Js;
  for (int32_t k = 0; k < n; ++k) ClampRow(mlc, m, k);
  if (Clona >= 2) UpravPoziciListkuProExport(Segment);
}

void TBeam::ClonyZMLC(int32_t Segment, bool YClonyMax, bool MinMezeraNula) {
  if (!MLeaf) return;
  const TMLC& mlc = MlcOf(MLeaf.get());
  if (!OzrJed) throw EVemraError("The beam has no treatment unit");
  if (!IMRTSequence || IMRTSequence->PocetSeg <= 0) Segment = -1;
  const LeafSelection s = SelectLeaves(Segment);
  const PTMLK& m = *s.leaves;
  const int32_t n = mlc.NumberOfLeafs;
  CheckBanks(m, n);
  const double g = MinMezeraNula ? 0.0 : MLeaf->MinVzdalenostListku();
  // MinMezeraNula counts any positive gap as open and skips the minimum-field step below.
  const OpenRows r = FindOpenRows(m, n, g);
  if (!r.any) return;
  // The beam's own jaws clip the edges, also for a segment.
  JawRoles J = OpenRowsRectangle(*MLeaf, m, r, Kolimace.Rozmer, !YClonyMax, OzrJed->Presah_Ext());
  if (!MinMezeraNula) {
    const TPointR mp = OzrJed->MinPole_p();
    // A field below the unit's minimum grows by half the deficit on each side. For example, 2 + 3
    // = 5 against a minimum of 10 gives d = 2.5, so the sides become 4.5 and 5.5.
    if (J.JL1 + J.JL2 < mp.X) {
      const double d = (mp.X - (J.JL1 + J.JL2)) / 2;
      J.JL1 += d;
      J.JL2 += d;
    }
    if (J.JA1 + J.JA2 < mp.Y) {
      const double d = (mp.Y - (J.JA1 + J.JA2)) / 2;
      J.JA1 += d;
      J.JA2 += d;
    }
  }
  s.kolimace->Rozmer = JawsOf(mlc.Axis, J);
  KontrolaVelikostiPole(TPointR{0, 0}, Segment);
}

bool TBeam::MLCJeObdelnik(int32_t Segment) {
  if (!MLeaf) return true;
  const TMLC& mlc = MlcOf(MLeaf.get());
  const LeafSelection s = SelectLeaves(Segment);
  const PTMLK& m = *s.leaves;
  const int32_t n = mlc.NumberOfLeafs;
  CheckBanks(m, n);
  const TRozmeryPole& r = s.kolimace->Rozmer;
  const bool y = mlc.Axis == OsaY;
  const double lo = y ? r.X1 : r.Y1, hi = y ? r.X2 : r.Y2;
  const double e0 = y ? r.Y2 : r.X1, e1 = y ? r.Y1 : r.X2;
  // Only rows inside the jaws across the leaves are tested. Each bank must lie within 0.1 of its
  // jaw edge.
  for (int32_t k = 0; k < n; ++k) {
    const double v = MLeaf->VzdalenostListku(k);
    const bool inside = (v < 0 && std::fabs(v) <= lo) || (v > 0 && v <= hi);
    if (!inside) continue;
    if (std::fabs(m.banks[0][size_t(k)] - e0) >= 0.1 || std::fabs(m.banks[1][size_t(k)] - e1) >= 0.1) return false;
  }
  return true;
}

TTvar TBeam::TvarProVypocet(int32_t segment) {
  // Without leaves, or when the leaves are not rectangular, the stored Tvar is returned. Otherwise
  // the beam's own jaws decide between symmetric and asymmetric, even when a segment is asked for.
  if (!MLeaf || !MLCJeObdelnik(segment)) return Tvar;
  const TRozmeryPole& r = Kolimace.Rozmer;
  return std::fabs(r.X1 - r.X2) <= 1e-14 && std::fabs(r.Y1 - r.Y2) <= 1e-14 ? _symetricke : _asymetricke;
}

int32_t TBeam::KrajniListek(int32_t IndexListku, int32_t segment) {
  // Without leaves no row is an edge row: the neutral answer, as the other leaf routines give.
  if (!MLeaf) return 0;
  const TMLC& mlc = MlcOf(MLeaf.get());
  const LeafSelection s = SelectLeaves(segment);
  const int32_t n = mlc.NumberOfLeafs;
  CheckBanks(*s.leaves, n);
  const OpenRows r = FindOpenRows(*s.leaves, n, MLeaf->MinVzdalenostListku());
  // Returns -11 when first and last open rows coincide, -1 for the first open row and 1 for the
  // last. Any other row gives 0.
  if (r.first == r.last) return -11;
  if (IndexListku == r.first) return -1;
  if (IndexListku == r.last) return 1;
  return 0;
}

void TBeam::MLCHraniceZMLCObrysu(int32_t SSDr, int32_t NoSeq, TMLeaf* OutsideMLF) {
  if (!MLeaf) return;
  if (SSDr == 0) throw EVemraError("The reference source-skin distance is 0");
  double area = 0;
  ArrayOfRPoints outline = ObrysMLC_IMRT(false, NoSeq, area);
  TMLeaf& target = OutsideMLF ? *OutsideMLF : *MLeaf;
  for (TPointR& p : outline) {
    // The outline is scaled from the SSDr plane to the leaf plane. With SHD 500 and SSDr 1000, a
    // coordinate of 40 becomes 20.
    p.X = p.X * target.SHD / SSDr;
    p.Y = p.Y * target.SHD / SSDr;
  }
  target.Hranice = std::move(outline);
}

void TBeam::KontrolaUhluGCT() {
  constexpr double kTwoPi = 2 * std::numbers::pi;
  // A single addition or subtraction of 2π is applied. So -0.5 becomes 2π - 0.5 and 7.0 becomes
  // about 0.717, and only angles within one turn of the range end up in [0, 2π).
  auto wrap = [](double& a) {
    if (a < 0) a += kTwoPi;
    else if (a >= kTwoPi) a -= kTwoPi;
  };
  wrap(Uhel.PocG);
  wrap(Uhel.KoncG);
  wrap(Uhel.PocStul);
  wrap(Uhel.KoncStul);
  wrap(Kolimace.Uhel);
}
