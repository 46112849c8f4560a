// The plan's dose at one point: interpolated in the grid (with or without calculating the nodes
// around the point first), calculated directly from all beams or from one beam, from the monitor
// units, and the steepest dose gradient at a grid node.

#include "beam/beam.h"
#include "core/dose_grids.h"
#include "core/error_output.h"
#include "core/stream.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "dosecalc/dose_workers.h"
#include "dosecalc/plan_dose_switch.h"
#include "dosecalc/plan_grid_access.h"
#include "plan/plan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

// A grid's node counts as signed numbers, for index arithmetic.
struct TDims {
  int32_t X, Y, Z;
  explicit TDims(const T3Dim& d) : X(int32_t(d.X)), Y(int32_t(d.Y)), Z(int32_t(d.Z)) {}
};

bool Finite(const T3DPointR& P) { return std::isfinite(P.x) && std::isfinite(P.y) && std::isfinite(P.z); }

// Trunc((x - origin) / step), held within a range an int can carry whatever x is.
int32_t CellIndex(double x, double origin, double step) {
  const double t = std::trunc((x - origin) / step);
  return int32_t(std::clamp(t, -1e9, 1e9));
}

int32_t Clamp(int32_t v, int32_t n) { return std::clamp(v, 0, std::max(n - 1, 0)); }

// The cell's lower index on an axis of n nodes: lowered so its upper node stays on the grid.
int32_t LowerCorner(int32_t i, int32_t n) { return n > 1 && i > n - 2 ? n - 2 : i; }

}  // namespace

// Interpolates the dose at P from the grid nodes that are already calculated, and calculates none
// itself. It returns 0 when P is off the grid or where the body model gives 0, and -1 after
// reporting when the grid is invalid or a surrounding node is neither calculated nor marked out of
// body.
double TOzarovaciPlan::Davka_v_Bodu_LI(const T3DPointR& P) {
  try {
    const TVoxelField* vf = VoxelField.get();
    if (!vf || vf->DoseField.empty() || int64_t(vf->DoseField.size()) != vf->VoxelCount() || !(vf->VoxelSize > 0))
      throw EVemraError("Voxel field is not valid !");
    const TModelTela* model = Owner ? Owner->ModelTela_p() : nullptr;
    // A point that the body model scores 0 gives 0 at once, before the grid is indexed.
    if (!Finite(P) || !model || model->RelElHust_1000_I(P) == 0) return 0;
    const double VS = vf->VoxelSize;
    const T3DPointR& O = vf->Orig;
    const TDims N{vf->Dim};
    // Points on the far faces pass. Take N.X=5, VS=2 and O.x=0 with P.x=8: CellIndex gives 4,
    // LowerCorner lowers it to 3, and fx=(8-6)/2=1, so all the weight goes to node 4.
    if (P.x < O.x || P.y < O.y || P.z < O.z || P.x > O.x + VS * (N.X - 1) || P.y > O.y + VS * (N.Y - 1) ||
        P.z > O.z + VS * (N.Z - 1))
      return 0;
    const int32_t ix = LowerCorner(CellIndex(P.x, O.x, VS), N.X);
    const int32_t iy = LowerCorner(CellIndex(P.y, O.y, VS), N.Y);
    const int32_t iz = LowerCorner(CellIndex(P.z, O.z, VS), N.Z);
    // Corner n takes x from bit 0, y from bit 1 and z from bit 2, so c[5] is (ix+1, iy, iz+1).
    // Clamp keeps an axis of one node on node 0.
    std::array<const TDoseElement*, 8> c{};
    for (int32_t n = 0; n < 8; ++n) {
      const int32_t i = Clamp(ix + (n & 1), N.X), j = Clamp(iy + ((n >> 1) & 1), N.Y), k = Clamp(iz + (n >> 2), N.Z);
      c[size_t(n)] = &vf->DoseField[size_t(i + int64_t(N.X) * (j + int64_t(N.Y) * k))];
    }
    // Every corner must be calculated or out of body. Any other status throws, so a caller must
    // calculate the nodes first, as DavkaBod does.
    int32_t out = 0;
    double inside = 0;
    for (const TDoseElement* e : c) {
      if (e->Status == C_OutOfBody) {
        ++out;
      } else if (e->Status != C_Calculated) {
        throw EVemraError("Dose calculation at point error!");
      } else {
        inside += e->D;
      }
    }
    double r;
    if (out == 8) {
      r = 0;
    } else if (out > 0) {
      r = inside / (8 - out);
    } else {
      // The fractions run 0..1 from the lower corner of the cell, which LowerCorner may have
      // shifted down by one node.
      const double fx = (P.x - (O.x + ix * VS)) / VS, fy = (P.y - (O.y + iy * VS)) / VS, fz = (P.z - (O.z + iz * VS)) / VS;
      const auto D = [&](int n) { return c[size_t(n)]->D; };
      // Corners 0-3 lie in plane iz and corners 4-7 in plane iz+1. Each plane is bilinear in x and
      // y, and fz blends the two planes.
      const double lower = fy * (fx * D(3) + (1 - fx) * D(2)) + (1 - fy) * (fx * D(1) + (1 - fx) * D(0));
      const double upper = fy * (fx * D(7) + (1 - fx) * D(6)) + (1 - fy) * (fx * D(5) + (1 - fx) * D(4));
      r = fz * upper + (1 - fz) * lower;
    }
    // Magnitudes up to 1e-6 count as 0. A clearly negative or NaN result fails the test below, and
    // the catch turns it into -1.
    if (std::fabs(r) <= 1e-6) return 0;
    if (!(r >= 0)) throw EVemraError("Dose calculation at point error!");
    return r;
  } catch (const std::exception& e) {
    ReportError("Class", "TOzarovaciPlan", "Function", "Davka_v_Bodu_LI", e.what());
    return -1;
  }
}

// Makes sure the grid exists and marks the waiting nodes of P's cell for calculation. It runs the
// calculation only if it marked something, then interpolates with Davka_v_Bodu_LI. Failures return
// -1 without a report.
double TOzarovaciPlan::DavkaBod(const T3DPointR& P) {
  try {
    if (!plan_grid::EnsureGrid(*this)) return -1;
    TVoxelField& g = *VoxelField;
    if (!Finite(P) || !(g.VoxelSize > 0)) return 0;
    const TDims N{g.Dim};
    // CellIndex truncates towards zero, so a point less than one step below the origin still gets
    // index 0.
    int32_t ix = CellIndex(P.x, g.Orig.x, g.VoxelSize), iy = CellIndex(P.y, g.Orig.y, g.VoxelSize);
    // Only x and y are range-checked here. z is clamped below into 0..N.Z-2, and Davka_v_Bodu_LI
    // checks all three axes later.
    if (ix < 0 || ix > N.X - 1 || iy < 0 || iy > N.Y - 1) return 0;
    ix = LowerCorner(ix, N.X);
    iy = LowerCorner(iy, N.Y);
    // On a single-plane grid only k=0 is visited.
    int32_t iz = 0, nz = 1;
    if (N.Z > 1) {
      iz = std::clamp(CellIndex(P.z, g.Orig.z, g.VoxelSize), 0, N.Z - 2);
      nz = 2;
    }
    bool marked = false;
    for (int32_t dk = 0; dk < nz; ++dk) {
      for (int32_t dj = 0; dj < 2; ++dj) {
        for (int32_t di = 0; di < 2; ++di) {
          const int32_t n = g.GetIndex(Clamp(ix + di, N.X), Clamp(iy + dj, N.Y), Clamp(iz + dk, N.Z));
          // An index that GetIndex places outside the dose field is skipped.
          if (n < 0 || size_t(n) >= g.DoseField.size()) continue;
          TDoseElement& e = g.DoseField[size_t(n)];
          // Only C_Wait nodes are marked. Their dose is cleared as in Gradient.
          if (e.Status == C_Wait) {
            e.Status = C_Calculate;
            e.D = 0;
            marked = true;
          }
        }
      }
    }
    if (marked && !Vypocet(nullptr)) return -1;
    return Davka_v_Bodu_LI(P);
  } catch (const std::exception&) {
    return -1;
  }
}

// Calculates P directly from every beam without the grid. One dose point goes through the same
// calculation object for each beam, and the value it holds afterwards is returned. A missing beam
// or a failed beam calculation gives -1.
double TOzarovaciPlan::DavkaBod_BezLI(const T3DPointR& P) {
  try {
    // Nothing to calculate: building the calculation beams would fail with "No field".
    if (PocetPoli() == 0) return 0;
    // The calculation beams are built on first use only.
    if (VypSvz.empty() && !InicializaceVypSvz()) return -1;
    TBodyDavek point{TBod_Davka{P, 0.0}};
    TObjektVypDav obj(point, VypSvz);
    TPlanDoseSwitch sw;
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      TBeam* B = Pole(i);
      if (!B) return -1;
      // The switch is pointed at each beam before that beam is calculated.
      sw.FollowBeam(*B, this);
      if (!obj.Vypocet(B)) return -1;
    }
    return point[0].D;
  } catch (const std::exception&) {
    return -1;
  }
}

// Dose at P from one beam alone. A beam whose weight is not positive gives 0. VypSvz is used as it
// stands and is not initialised here. Errors are reported under the name DoseFromField and return
// -1.
double TOzarovaciPlan::DavkaBodOdPole(TBeam* Beam, const T3DPointR& P) {
  TPlanDoseSwitch sw;
  try {
    if (!Beam) throw EVemraError("No beam");
    sw.FollowBeam(*Beam, this);
    if (!(Beam->VahovyFaktor_p() > 0)) return 0;
    TBodyDavek point{TBod_Davka{P, 0.0}};
    TObjektVypDav obj(point, VypSvz);
    if (!obj.Vypocet(Beam)) throw EVemraError("Error calculation of dose at point \"P\"");
    return point[0].D;
  } catch (const std::exception& e) {
    ReportError("Class", "TOzarovaciPlan", "Function", "DoseFromField", e.what());
    return -1;
  }
}

// Sums the MU-based dose at P over the beams. Beams with a sequence use the segmented calculation
// and the others the conformal one, so beams of 50 and 30 give 80. Beams of weight exactly 0 are
// skipped.
double TOzarovaciPlan::DoseInPointFromAllFields(const T3DPointR& P) {
  try {
    if (PocetPoli() == 0) return 0;
    if (VypSvz.empty() && !InicializaceVypSvz()) return -1;
    TPlanDoseSwitch sw;
    double sum = 0;
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      TBeam* B = Pole(i);
      if (!B) return -1;
      if (B->VahovyFaktor_p() == 0) continue;
      sw.FollowBeam(*B, this);
      const double c = B->IMRTSequence_p() ? MU_DoseInPointSegField(B, P) : DoseInPointFromConformField_MU(B, P);
      // A beam result of -1 (within 1e-6) aborts the sum.
      if (std::fabs(c + 1) <= 1e-6) return -1;
      sum += c;
    }
    return sum;
  } catch (const std::exception&) {
    return -1;
  }
}

// Steepest dose difference between node l and its 26 neighbours, per NormH and voxel size. The
// neighbours that are not yet calculated are calculated first. It returns -1 on an invalid grid,
// on a failed calculation or when NormH is not positive.
float TOzarovaciPlan::Gradient(int32_t l) {
  try {
    if (!VoxelField || VoxelField->DoseField.empty() || int64_t(VoxelField->DoseField.size()) != VoxelField->VoxelCount())
      return -1;
    TVoxelField& g = *VoxelField;
    const TDims N{g.Dim};
    l = std::clamp<int32_t>(l, 0, int32_t(g.DoseField.size()) - 1);
    const int32_t plane = N.X * N.Y;
    // For example, with N.X=10 and N.Y=20 a plane holds 200 nodes, and l=2345 gives k=11,
    // j=145/10=14 and i=5.
    const int32_t k = l / plane, j = (l % plane) / N.X, i = l % N.X;
    bool marked = false;
    for (int32_t c = k - 1; c <= k + 1; ++c) {
      for (int32_t b = j - 1; b <= j + 1; ++b) {
        for (int32_t a = i - 1; a <= i + 1; ++a) {
          if (a < 0 || b < 0 || c < 0 || a >= N.X || b >= N.Y || c >= N.Z) continue;
          TDoseElement& e = g.DoseField[size_t(a + N.X * (b + int64_t(N.Y) * c))];
          // Calculated and out-of-body nodes keep their dose. Only the others are queued.
          if (e.Status != C_Calculated && e.Status != C_OutOfBody) {
            // The workers add onto the stored dose, so a node to be calculated starts from 0.
            e.Status = C_Calculate;
            e.D = 0;
            marked = true;
          }
        }
      }
    }
    if (marked && !Vypocet(nullptr)) return -1;
    if (!(NormH > 0)) return -1;
    const double D0 = g.DoseField[size_t(l)].D;
    double best = 0;
    for (int32_t c = k - 1; c <= k + 1; ++c) {
      for (int32_t b = j - 1; b <= j + 1; ++b) {
        for (int32_t a = i - 1; a <= i + 1; ++a) {
          const double Dn = g.DoseField[size_t(g.GetIndex(a, b, c))].D;
          // Each neighbour, diagonal ones included, is divided by the same VoxelSize. For example,
          // D0=50, Dn=40, NormH=100 and VoxelSize=2 give 10/200=0.05.
          best = std::max(best, std::fabs(D0 - Dn) / (NormH * g.VoxelSize));
        }
      }
    }
    return float(best);
  } catch (const std::exception&) {
    return -1;
  }
}
