// The grid seam of the dose planes and histograms. The interpolation and the local calculation
// are kept here in their plain form until the plan's own point-dose and calculation routines
// take their place: interpolation between the eight nodes of the point's cell, and the voxel
// workers run over the requested nodes with NormH taken at the ICRU point.

#include "dosecalc/plan_grid_access.h"

#include "core/common_settings.h"
#include "core/dose_grids.h"
#include "core/error_output.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "dosecalc/dose_workers.h"
#include "plan/plan.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace plan_grid {

double InterpolatedDose(TOzarovaciPlan& plan, const T3DPointR& P) {
  try {
    const TVoxelField* g = plan.VoxelField_p();
    if (!g || g->DoseField.empty()) throw EVemraError("Voxel field is not valid !");
    const TModelTela* model = plan.Owner_p() ? plan.Owner_p()->ModelTela_p() : nullptr;
    if (!model || model->RelElHust_1000_I(P) == 0) return 0;
    const double vs = g->VoxelSize;
    const T3DPointR& o = g->Orig;
    const int32_t nx = int32_t(g->Dim.X), ny = int32_t(g->Dim.Y), nz = int32_t(g->Dim.Z);
    if (P.x < o.x || P.y < o.y || P.z < o.z || P.x > o.x + vs * (nx - 1) || P.y > o.y + vs * (ny - 1) ||
        P.z > o.z + vs * (nz - 1)) {
      return 0;
    }
    int32_t ix = int32_t((P.x - o.x) / vs), iy = int32_t((P.y - o.y) / vs), iz = int32_t((P.z - o.z) / vs);
    if (nx > 1) ix = std::min(ix, nx - 2);
    if (ny > 1) iy = std::min(iy, ny - 2);
    if (nz > 1) iz = std::min(iz, nz - 2);
    const TDoseElement* c[8];
    for (int n = 0; n < 8; ++n) c[n] = &g->DoseField[size_t(g->GetIndex(ix + (n & 1), iy + ((n >> 1) & 1), iz + (n >> 2)))];
    int outside = 0;
    double sum = 0;
    for (const TDoseElement* e : c) {
      if (e->Status == C_OutOfBody) {
        ++outside;
      } else if (e->Status != C_Calculated) {
        throw EVemraError("Dose calculation at point error!");
      } else {
        sum += e->D;
      }
    }
    double d;
    if (outside == 8) {
      d = 0;
    } else if (outside > 0) {
      d = sum / (8 - outside);
    } else {
      const double fx = (P.x - (o.x + ix * vs)) / vs, fy = (P.y - (o.y + iy * vs)) / vs, fz = (P.z - (o.z + iz * vs)) / vs;
      const auto face = [&](int b) {
        return fy * (fx * c[b + 3]->D + (1 - fx) * c[b + 2]->D) + (1 - fy) * (fx * c[b + 1]->D + (1 - fx) * c[b]->D);
      };
      d = fz * face(4) + (1 - fz) * face(0);
    }
    if (std::fabs(d) <= 1e-6) d = 0;
    if (d < 0) throw EVemraError("Dose calculation at point error!");
    return d;
  } catch (const std::exception& e) {
    ReportError("Class", "TOzarovaciPlan", "Function", "Davka_v_Bodu_LI", e.what());
    return -1;
  }
}

bool CalculateRequested(TOzarovaciPlan& plan, TProgressBar* bar) {
  TVoxelField* g = plan.VoxelField_p();
  if (!g) return false;
  if (plan.VypSvz_p().empty() && !plan.InicializaceVypSvz()) return false;
  std::vector<int32_t> nodes;
  for (size_t i = 0; i < g->DoseField.size(); ++i) {
    if (g->DoseField[i].Status == C_Calculate) nodes.push_back(int32_t(i));
  }
  if (nodes.empty()) return true;
  try {
    TObjektVypDav o(*g, nodes, plan.VypSvz_p(), bar);
    if (!o.Vypocet(nullptr)) throw EVemraError("Calculation of dose distribution error !");
    for (const int32_t i : nodes) {
      if (g->DoseField[size_t(i)].Status == C_Error) throw EVemraError("Calculation of dose distribution error !");
      g->DoseField[size_t(i)].Status = C_Calculated;
    }
    if (plan.TypPlanu == _sumacni) {
      plan.NormH = plan.CelkovaDavka_p();
    } else {
      const TDavkovyBod* icru = plan.DavkoveBody_p() ? plan.DavkoveBody_p()->ICRUPoint_p() : nullptr;
      if (!icru) throw EVemraError("NormH<=0 !");
      TBodyDavek point{TBod_Davka{icru->P, 0}};
      TObjektVypDav p(point, plan.VypSvz_p());
      plan.NormH = p.Vypocet(nullptr) ? point[0].D : -1;
    }
    if (!(plan.NormH > 0)) throw EVemraError("NormH<=0 !");
    return true;
  } catch (const std::exception& e) {
    for (const int32_t i : nodes) g->DoseField[size_t(i)] = TDoseElement{C_Calculate, {}, 0.0};
    ReportError("Class", "TOzarovaciPlan", "Function", "Vypocet", e.what());
    return false;
  }
}

bool CalculateOnService(TOzarovaciPlan&, TProgressBar*) {
  ReportClassError("TOzarovaciPlan", "VypoctiRVQplan", "dose calculation not available");
  return false;
}

bool EnsureGrid(TOzarovaciPlan& plan) {
  const TVoxelField* g = plan.VoxelField_p();
  if (g && !g->DoseField.empty()) return true;
  const double vs = g ? g->VoxelSize : CommonData ? CommonData->VoxelSize_p() : 0;
  return plan.InicializaceVoxelField(vs, true);
}

}  // namespace plan_grid
