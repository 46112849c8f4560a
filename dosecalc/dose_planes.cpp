// Dose planes of a plan: the plane of a transverse, sagittal or frontal slice on the voxel grid's
// own nodes or on a chosen step over the study's box, and the plane across a beam's central axis
// through a point or at a distance from the focus; and the calculation of the node planes a slice
// needs. Every plane is in units of NormH.

#include "core/dose_grids.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/progress_bar.h"
#include "ct/bev_picture.h"
#include "ct/body_model.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "dosecalc/plan_grid_access.h"
#include "geometry/transforms3d.h"
#include "machines/segment_sequence.h"
#include "plan/plan.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {

constexpr uint16_t kMarkedMaterial = 20000;  // bolus, table top and fixation devices and above

void ReportPlaneError(const char* routine, const std::string& message) {
  ReportError("Class", "TOzarovaciPlan", "method", routine, message);
}

TVoxelField& ValidGrid(const TOzarovaciPlan& plan) {
  TVoxelField* g = plan.VoxelField_p();
  if (!g || g->DoseField.empty() || !(g->VoxelSize > 0)) throw EVemraError("Voxel field is not valid !");
  return *g;
}

const TModelTela& BodyModel(const TOzarovaciPlan& plan) {
  const TModelTela* m = plan.Owner_p() ? plan.Owner_p()->ModelTela_p() : nullptr;
  if (!m) throw EVemraError("Body model of the study is missing");
  return *m;
}

std::string Fixed1(double v) { return QString::number(v, 'f', 1).toStdString(); }

// The interpolated dose at P; a failed interpolation fails the whole plane, naming the point.
double PixelDose(TOzarovaciPlan& plan, const T3DPointR& P) {
  const double d = plan.Davka_v_Bodu_LI(P);
  if (d < 0) throw EVemraError("D<0 at point P=(" + Fixed1(P.x) + "," + Fixed1(P.y) + "," + Fixed1(P.z) + ")");
  return d;
}

// A relative plane needs a positive finite normalisation: any other value would turn the doses
// negative or infinite.
void Normalise(T2D_DoseField& plane, double normH) {
  if (!(normH > 0) || !std::isfinite(normH)) throw EVemraError("NormH<=0 !");
  for (double& d : plane.DoseField) d /= normH;
}

// A body-tissue voxel: neither outside the body nor marked material.
bool InTissue(const TModelTela& model, const T3DPointR& P) {
  const uint16_t v = model.RelElHust_1000(P);
  return v > 0 && v < kMarkedMaterial;
}

// Pixels along an extent E at step G: one more when the cells do not end exactly at E.
uint32_t PixelCount(double E, double G) {
  const int32_t n = Trunc(E / G);
  return uint32_t(std::max(0, std::fabs(n * G - E) < 1e-12 ? n : n + 1));
}

double GantryOf(const TBeam& beam, int32_t SegInd) {
  const TIMRTSequence* seq = beam.IMRTSequence_p();
  if (seq && SegInd >= 0 && SegInd <= seq->PocetSeg - 1 && size_t(SegInd) < seq->Gantry.size()) {
    return seq->Gantry[size_t(SegInd)];
  }
  return beam.Uhel_p().PocG;
}

// Fills each pixel's value from the 3D point of its column u and row v.
void FillPlane(T2D_DoseField& plane, const std::function<T3DPointR(uint32_t, uint32_t)>& point,
               const std::function<double(const T3DPointR&)>& value) {
  for (uint32_t v = 0; v < plane.Dim.Y; ++v) {
    for (uint32_t u = 0; u < plane.Dim.X; ++u) plane.DoseField[size_t(v) * plane.Dim.X + u] = value(point(u, v));
  }
}

}  // namespace

std::unique_ptr<T2D_DoseField> TOzarovaciPlan::_2D_DoseField(const TCTRez& CTR) {
  try {
    const TVoxelField& g = ValidGrid(*this);
    const double s = CTR.Souradnice_p(), vs = g.VoxelSize;
    const T3DPointR& o = g.Orig;
    const uint32_t nx = g.Dim.X, ny = g.Dim.Y, nz = g.Dim.Z;
    std::unique_ptr<T2D_DoseField> plane;
    std::function<T3DPointR(uint32_t, uint32_t)> point;
    // In-plane positions are the grid's own nodes, so only the position across the slice is
    // interpolated.
    switch (CTR.TypeOfSlice()) {
      case transverzalni:
        plane = std::make_unique<T2D_DoseField>(TPointR{o.x, o.y}, T2Dim{nx, ny}, vs);
        point = [&](uint32_t u, uint32_t v) { return T3DPointR{o.x + u * vs, o.y + v * vs, s}; };
        break;
      case sagitalni:
        plane = std::make_unique<T2D_DoseField>(TPointR{o.z, o.y}, T2Dim{nz, ny}, vs);
        point = [&](uint32_t u, uint32_t v) { return T3DPointR{s, o.y + v * vs, o.z + u * vs}; };
        break;
      case frontalni:
        plane = std::make_unique<T2D_DoseField>(TPointR{o.x, o.z}, T2Dim{nx, nz}, vs);
        point = [&](uint32_t u, uint32_t v) { return T3DPointR{o.x + u * vs, s, o.z + v * vs}; };
        break;
      default:
        throw EVemraError("Dose plane of an oblique or portal-film slice is not available");
    }
    FillPlane(*plane, point, [&](const T3DPointR& P) { return PixelDose(*this, P); });
    Normalise(*plane, NormH);
    return plane;
  } catch (const std::exception& e) {
    ReportPlaneError("_2D_DoseField", e.what());
    return nullptr;
  }
}

std::unique_ptr<T2D_DoseField> TOzarovaciPlan::_2D_DoseField(const TCTRez& CTR, double GridSize) {
  try {
    if (!Owner || Owner->PocetRezu() == 0) throw EVemraError("No CT study assigned to \"OzarPlan\"!");
    const T3DRect& box = Owner->p_3DRect();
    const T3DPointR& lb = box.LB;
    const double ex = box.RT.x - lb.x, ey = box.RT.y - lb.y, ez = box.RT.z - lb.z;
    if (std::fabs(ex) < 1e-12 && std::fabs(ey) < 1e-12 && std::fabs(ez) < 1e-12) {
      throw EVemraError("TCTStudy - \"3DRect\" is missing!");
    }
    if (!(GridSize > 0) || !std::isfinite(GridSize)) throw EVemraError("Grid size must be a positive number");
    ValidGrid(*this);
    const TModelTela& model = BodyModel(*this);
    const double G = GridSize, s = CTR.Souradnice_p();
    const T3DPointR c{lb.x + G / 2, lb.y + G / 2, lb.z + G / 2};  // the first cell's centre
    std::unique_ptr<T2D_DoseField> plane;
    std::function<T3DPointR(uint32_t, uint32_t)> point;
    switch (CTR.TypeOfSlice()) {
      case transverzalni:
        plane = std::make_unique<T2D_DoseField>(TPointR{c.x, c.y}, T2Dim{PixelCount(ex, G), PixelCount(ey, G)}, G);
        point = [&](uint32_t u, uint32_t v) { return T3DPointR{c.x + u * G, c.y + v * G, s}; };
        break;
      case sagitalni:
        plane = std::make_unique<T2D_DoseField>(TPointR{c.z, c.y}, T2Dim{PixelCount(ez, G), PixelCount(ey, G)}, G);
        point = [&](uint32_t u, uint32_t v) { return T3DPointR{s, c.y + v * G, c.z + u * G}; };
        break;
      case frontalni:
        plane = std::make_unique<T2D_DoseField>(TPointR{c.x, c.z}, T2Dim{PixelCount(ex, G), PixelCount(ez, G)}, G);
        point = [&](uint32_t u, uint32_t v) { return T3DPointR{c.x + u * G, s, c.z + v * G}; };
        break;
      default:
        throw EVemraError("Dose plane of an oblique or portal-film slice is not available");
    }
    FillPlane(*plane, point, [&](const T3DPointR& P) { return InTissue(model, P) ? PixelDose(*this, P) : 0.0; });
    Normalise(*plane, NormH);
    return plane;
  } catch (const std::exception& e) {
    ReportPlaneError("_2D_DoseField", e.what());
    return nullptr;
  }
}

std::unique_ptr<T2D_DoseField> TOzarovaciPlan::_2D_DoseField(TBeam* Beam, int32_t SegInd, const T3DPointR& O) {
  try {
    if (!Beam) throw EVemraError("Beam is missing");
    if (!Beam->BevRez_p()) throw EVemraError("Beam has no beam's-eye-view picture");
    TVoxelField& g = ValidGrid(*this);
    const TModelTela& model = BodyModel(*this);
    const T3DTransformace T = T3DTransformace::InitInvMat(GantryOf(*Beam, SegInd), -Beam->Uhel_p().PocStul);
    const TRectR r = Beam->BevRez_p()->MMRect_p();
    const double vs = g.VoxelSize;
    if (!(r.Right >= r.Left) || !(r.Top >= r.Bottom)) throw EVemraError("Beam's-eye-view picture has no extent");
    const T2Dim dim{uint32_t(Trunc((r.Right - r.Left) / vs) + 1), uint32_t(Trunc((r.Top - r.Bottom) / vs) + 1)};
    auto plane = std::make_unique<T2D_DoseField>(TPointR{r.Left, r.Bottom}, dim, vs);
    const auto point = [&](uint32_t u, uint32_t v) {
      return FromLocalCoordinates(&T, nullptr, O, T3DPointR{r.Left + u * vs, 0, r.Bottom + v * vs});
    };

    // First pass: the cell of every tissue pixel is requested, so one calculation serves all.
    const int32_t nx = int32_t(g.Dim.X), ny = int32_t(g.Dim.Y), nz = int32_t(g.Dim.Z);
    FillPlane(*plane, point, [&](const T3DPointR& P) {
      if (!InTissue(model, P)) return 0.0;
      const double fx = (P.x - g.Orig.x) / vs, fy = (P.y - g.Orig.y) / vs, fz = (P.z - g.Orig.z) / vs;
      if (!(fx > -1 && fx < nx) || !(fy > -1 && fy < ny) || !std::isfinite(fz)) return 0.0;
      int32_t ix = int32_t(fx), iy = int32_t(fy);
      int32_t iz = std::max(0, int32_t(std::clamp(fz, -1.0, double(nz))));
      if (nx > 1) ix = std::min(ix, nx - 2);
      if (ny > 1) iy = std::min(iy, ny - 2);
      if (nz > 1) iz = std::min(iz, nz - 2);
      for (int n = 0; n < 8; ++n) {
        TDoseElement& e = g.DoseField[size_t(g.GetIndex(ix + (n & 1), iy + ((n >> 1) & 1), iz + (n >> 2)))];
        if (e.Status == C_Wait) e = TDoseElement{C_Calculate, {}, 0.0};
      }
      return 0.0;
    });
    if (!Vypocet(nullptr)) throw EVemraError("Error dose distribution calculation!");
    FillPlane(*plane, point, [&](const T3DPointR& P) { return InTissue(model, P) ? PixelDose(*this, P) : 0.0; });
    Normalise(*plane, NormH);
    return plane;
  } catch (const std::exception& e) {
    ReportPlaneError("_2D_DoseField", e.what());
    return nullptr;
  }
}

std::unique_ptr<T2D_DoseField> TOzarovaciPlan::_2D_DoseField(TBeam* Beam, int32_t SegInd, double dist) {
  T3DPointR O;
  try {
    if (!Beam) throw EVemraError("Beam is missing");
    if (!std::isfinite(dist)) throw EVemraError("Distance from the focus is not a number");
    const double gantry = GantryOf(*Beam, SegInd), table = Beam->Uhel_p().PocStul;
    const T3DTransformace A = T3DTransformace::Init(gantry, -table);
    const T3DTransformace back = T3DTransformace::InitInvMat(gantry, -table);
    // The focus lies on the beam system's positive y axis: dist towards the reference point.
    T3DPointR F = ToLocalCoordinates(&A, nullptr, T3DPointR{0, 0, 0}, Beam->VypocetOhniska(gantry, table));
    F.y -= dist;
    O = FromLocalCoordinates(&back, nullptr, T3DPointR{0, 0, 0}, F);
  } catch (const std::exception& e) {
    ReportPlaneError("_2D_DoseField", e.what());
    return nullptr;
  }
  return _2D_DoseField(Beam, SegInd, O);
}

bool TOzarovaciPlan::_2DVypocet(const TCTRez& CTR, TProgressBar* PrgBar) {
  try {
    if (!plan_grid::EnsureGrid(*this)) throw EVemraError("Inicialization of voxel field fault!");
    TVoxelField& g = *VoxelField;
    const double s = CTR.Souradnice_p(), vs = g.VoxelSize;
    const int32_t nx = int32_t(g.Dim.X), ny = int32_t(g.Dim.Y), nz = int32_t(g.Dim.Z);
    const auto request = [&](int32_t i, int32_t j, int32_t k) {
      TDoseElement& e = g.DoseField[size_t(g.GetIndex(i, j, k))];
      if (e.Status == C_Wait) e = TDoseElement{C_Calculate, {}, 0.0};
    };
    // The first of the two node planes enclosing the slice, lowered so the second stays on the
    // grid; each visited index is clamped to its axis.
    const auto first = [&](double origin, int32_t n) {
      const int32_t i0 = Trunc((s - origin) / vs);
      return i0 == n - 1 ? n - 2 : i0;
    };
    switch (CTR.TypeOfSlice()) {
      case transverzalni: {
        const int32_t k0 = nz == 1 ? 0 : first(g.Orig.z, nz);
        for (int32_t k = k0; k <= (nz == 1 ? k0 : k0 + 1); ++k)
          for (int32_t j = 0; j < ny; ++j)
            for (int32_t i = 0; i < nx; ++i) request(i, j, k);
        break;
      }
      case sagitalni: {
        const int32_t i0 = first(g.Orig.x, nx);
        for (int32_t k = 0; k < nz; ++k)
          for (int32_t j = 0; j < ny; ++j)
            for (int32_t i = i0; i <= i0 + 1; ++i) request(i, j, k);
        break;
      }
      case frontalni: {
        const int32_t j0 = first(g.Orig.y, ny);
        for (int32_t k = 0; k < nz; ++k)
          for (int32_t j = j0; j <= j0 + 1; ++j)
            for (int32_t i = 0; i < nx; ++i) request(i, j, k);
        break;
      }
      default:
        break;
    }
    if (PocetPoli() == 0) return true;
    if (!Vypocet(PrgBar)) throw EVemraError("2D dose distribution calculation error !");
    return true;
  } catch (const std::exception& e) {
    if (!PrgBar || PrgBar->Tag() == 0) ReportPlaneError("_2DVypocet", e.what());
    return false;
  }
}
