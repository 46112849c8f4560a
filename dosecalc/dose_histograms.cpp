// Dose-volume histograms of a plan: the nodes of a structure found once and kept with its
// histogram, their doses brought up to date by the plan's calculation model, the statistics and
// the 101-bin integral and differential counts on the plan's total-dose scale; the same for any
// list of nodes; and the weighted violation of an IMRT plan's dose-volume constraints.

#include "core/dose_grids.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/progress_bar.h"
#include "core/types.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "dosecalc/plan_grid_access.h"
#include "plan/plan.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kBins = 101;
const char* const kCalculationFault = "Calculation of dose distribution fault !";

bool Quiet(const TProgressBar* bar) { return bar && bar->Tag() != 0; }

// The factor that puts a node dose in the unit of the plan's total dose.
double DoseScale(const TOzarovaciPlan& plan) {
  if (plan.TypPlanu == _sumacni) return 1;
  if (!(plan.NormH > 0) || !std::isfinite(plan.NormH)) throw EVemraError("NormH<=0 !");
  const double k = plan.CelkovaDavka_p() / (plan.ReferencUroven * plan.NormH);
  if (!std::isfinite(k) || k < 0) throw EVemraError("Dose scale of the plan is not valid (total dose or reference level)");
  return k;
}

void CheckIndices(const TVoxelField& g, const std::vector<int32_t>& nodes) {
  for (const int32_t i : nodes) {
    if (i < 0 || size_t(i) >= g.DoseField.size()) throw EVemraError("Voxel index out of the voxel field");
  }
}

// Brings the nodes' doses up to date by the plan's calculation model. `anyList` is false for a
// list of nodes that is not a structure's (the pencil-beam server plan fails there).
void UpdateDoses(TOzarovaciPlan& plan, const std::vector<int32_t>& nodes, bool structure, TProgressBar* bar) {
  TVoxelField& g = *plan.VoxelField;
  bool ok = true;
  switch (plan.ModelVypoctu) {
    case Pencil_Beam: {
      bool requested = false;
      for (const int32_t i : nodes) {
        TDoseElement& e = g.DoseField[size_t(i)];
        if (e.Status == C_Wait) {
          e = TDoseElement{C_Calculate, {}, 0.0};
          requested = true;
        }
      }
      if (requested) ok = plan.Vypocet(bar);
      break;
    }
    case Monte_Carlo: {
      const bool waiting = std::any_of(g.DoseField.begin(), g.DoseField.end(),
                                       [](const TDoseElement& e) { return e.Status == C_Wait; });
      if (waiting) ok = plan.VypoctiRVQplan(bar, false);
      break;
    }
    case Server_PB:
      ok = structure;  // the doses are taken as they are
      break;
    default:
      ok = false;
  }
  if (!ok) throw EVemraError(kCalculationFault);
}

struct Statistics {
  double Dmin = 0, Dmax = 0, Dstr = 0;
  std::vector<double> integral = std::vector<double>(kBins, 0.0);
  std::vector<double> differential = std::vector<double>(kBins, 0.0);
};

// Node l of the integral counts the scaled doses at or above l x w, node l of the differential
// ones those in [l x w, (l + 1) x w), w = Dmax / 100, each level compared exactly as written.
// An empty list gives zeros.
Statistics Bin(const TVoxelField& g, const std::vector<int32_t>& nodes, double k) {
  Statistics s;
  if (nodes.empty()) return s;
  double lo = 2147483647.0, hi = -2147483648.0, sum = 0;
  for (const int32_t i : nodes) {
    const TDoseElement& e = g.DoseField[size_t(i)];
    if (e.Status == C_Error) throw EVemraError(kCalculationFault);
    lo = std::min(lo, e.D);
    hi = std::max(hi, e.D);
    sum += e.D;
  }
  s.Dmin = k * lo;
  s.Dmax = k * hi;
  s.Dstr = k * sum / double(nodes.size());
  const double w = s.Dmax / 100;
  // The levels l x w rise with l, so each node has a highest level it reaches (-1: none).
  std::vector<int64_t> reached(kBins + 1, 0);
  for (const int32_t i : nodes) {
    const double d = k * g.DoseField[size_t(i)].D;
    int b = 100;
    if (w > 0) {
      const double q = d / w;
      b = q >= 100 ? 100 : q < 0 ? -1 : int(q);
      while (b < 100 && d >= (b + 1) * w) ++b;
      while (b >= 0 && d < b * w) --b;
    } else if (!(d >= 0)) {
      b = -1;
    }
    if (b < 0) continue;
    ++reached[size_t(b)];
    if (d < (b + 1) * w) s.differential[size_t(b)] += 1;
  }
  double above = 0;
  for (int l = 100; l >= 0; --l) {
    above += double(reached[size_t(l)]);
    s.integral[size_t(l)] = above;
  }
  return s;
}

// Finds the grid nodes of a structure: a box test first, the outline test only inside the box.
// The body's nodes are those in the body outside every target volume.
std::vector<int32_t> FindNodes(const TCTStudy& study, const TVoxelField& g, const TStructura& str) {
  const QString id = str.Popis_p();
  struct Region {
    QString id;
    T3DRect box;
  };
  const bool body = str.GetTypStruktury() == Body;
  std::vector<Region> regions;
  if (body) {
    for (const TStructura* tv : study.Struktury_p()->SeznamStrukturDanehoTypu(TV)) {
      regions.push_back({tv->Popis_p(), study.KvadrOpsany(tv->Popis_p(), -1)});
    }
  } else {
    regions.push_back({id, study.KvadrOpsany(id, -1)});
  }
  std::vector<int32_t> nodes;
  const auto test = [&](size_t j) {
    if (g.DoseField[j].Status == C_OutOfBody) return;
    const T3DPointR P = g.GetVoxel(int32_t(j));
    bool inside = false;
    for (const Region& r : regions) {
      if (PointIn3DRect(r.box, P) && study.BodUvnitrStruktury(P, r.id)) {
        inside = true;
        break;
      }
    }
    if (inside != body) nodes.push_back(int32_t(j));
  };
  if (body) {
    for (size_t j = 0; j < g.DoseField.size(); ++j) test(j);
    return nodes;
  }
  // Any other structure: only the nodes of the index ranges around its box (one node to spare
  // on each side) can lie in it; the box test itself stays exact. Visited in index order.
  const T3DRect& b = regions[0].box;
  const auto range = [&](double lo, double hi, double orig, uint32_t n, int64_t& first, int64_t& last) {
    const double a = std::floor((lo - orig) / g.VoxelSize) - 1, z = std::ceil((hi - orig) / g.VoxelSize) + 1;
    first = int64_t(std::clamp(a, 0.0, double(n)));
    last = int64_t(std::clamp(z, -1.0, double(n) - 1));
    return std::isfinite(a) && std::isfinite(z) && first <= last;
  };
  int64_t i0, i1, j0, j1, k0, k1;
  if (!range(b.LB.x, b.RT.x, g.Orig.x, g.Dim.X, i0, i1) || !range(b.LB.y, b.RT.y, g.Orig.y, g.Dim.Y, j0, j1) ||
      !range(b.LB.z, b.RT.z, g.Orig.z, g.Dim.Z, k0, k1)) {
    return nodes;
  }
  for (int64_t k = k0; k <= k1; ++k)
    for (int64_t j = j0; j <= j1; ++j)
      for (int64_t i = i0; i <= i1; ++i) test(size_t(i + int64_t(g.Dim.X) * (j + int64_t(g.Dim.Y) * k)));
  return nodes;
}

// The nested searches of the constraint score, on an integral histogram of N nodes.
struct IntegralHistogram {
  const std::vector<double>& counts;
  double N;
  double w;
  double Volume(int bin) const { return counts[size_t(bin)] * 100 / N; }
  int StartBin(double D) const {
    const double q = D / w;
    if (!std::isfinite(q) || q < 0) throw EVemraError("Constraint dose is not valid");
    return q > 100 ? 100 : Round(q);
  }
};

void ReportNested(const char* routine, const std::string& message) {
  ReportError("Class", "TOzarovaciPlan", "method", std::string("GetTotalCV (") + routine + ")", message);
}

// The first level at or above D where at most V % of the volume remains; -1 after a line.
double GetHorMez(const IntegralHistogram& h, double D, double V) {
  try {
    if (!(h.w > 0)) throw EVemraError("Structure Max Dose = 0");
    int bin = h.StartBin(D);
    while (h.Volume(bin) > V && bin < 100) ++bin;
    return bin * h.w;
  } catch (const std::exception& e) {
    ReportNested("GetHorMez", e.what());
    return -1;
  }
}

// The highest level at or below D that at least V % of the volume reaches; -1 after a line.
double GetDolMez(const IntegralHistogram& h, double D, double V) {
  try {
    if (!(h.w > 0)) throw EVemraError("TV Max Dose = 0");
    int bin = h.StartBin(D);
    while (V > h.Volume(bin) && bin > 0) --bin;
    return bin * h.w;
  } catch (const std::exception& e) {
    ReportNested("GetDolMez", e.what());
    return -1;
  }
}

}  // namespace

bool TOzarovaciPlan::VypocetStruktura(const QString& IDStr, TProgressBar* PrgBar) {
  try {
    if (!KolekceHistogramu) KolekceHistogramu = std::make_unique<TKolekceHistogramu>();
    THistogram* h = GetHistogram(IDStr);
    if (!h || h->Voxels.empty()) {
      if (!Owner || !Owner->Struktury_p()) throw EVemraError("No CT study assigned to \"OzarPlan\"!");
      const TStructura* str = Owner->Struktury_p()->ZiskejStrukturu(IDStr);
      if (!str) throw EVemraError("Structure (" + IDStr.toStdString() + ")=nil");
      if (!plan_grid::EnsureGrid(*this)) throw EVemraError("Inicialization of voxel field fault !");
      if (!h) {
        auto created = std::make_unique<THistogram>(IDStr, Owner->ObjemStruktury(IDStr, true));
        h = created.get();
        KolekceHistogramu->Add(std::move(created));
      }
      h->Voxels = FindNodes(*Owner, *VoxelField, *str);
      h->Nstr = int32_t(h->Voxels.size());
    }
    if (!VoxelField || VoxelField->DoseField.empty()) throw EVemraError("Voxel field is not valid !");
    CheckIndices(*VoxelField, h->Voxels);
    UpdateDoses(*this, h->Voxels, true, PrgBar);
    CheckIndices(*VoxelField, h->Voxels);  // a remote calculation brings its own grid
    Statistics s = Bin(*VoxelField, h->Voxels, DoseScale(*this));
    h->Nstr = int32_t(h->Voxels.size());
    h->Dmin = s.Dmin;
    h->Dmax = s.Dmax;
    h->Dstr = s.Dstr;
    h->Integralni = std::move(s.integral);
    h->Diferencialni = std::move(s.differential);
    return true;
  } catch (const std::exception& e) {
    // No histogram with stale statistics stays behind, also not one from before the call.
    if (KolekceHistogramu) KolekceHistogramu->DelHistogram(IDStr);
    if (!Quiet(PrgBar)) ReportError("Class", "TOzarovaciPlan", "Function", "VypocetStruktura", e.what());
    return false;
  }
}

bool TOzarovaciPlan::VypocetVoxely(const std::vector<int32_t>& Voxels, std::vector<double>& Hst, double& Dmx,
                                   double& Dmn, double& Dag, bool Integr, TProgressBar* PrgBar) {
  try {
    if (Voxels.empty()) throw EVemraError("Voxels=nil");
    if (!VoxelField || VoxelField->DoseField.empty()) throw EVemraError("Voxel field is not valid !");
    CheckIndices(*VoxelField, Voxels);
    UpdateDoses(*this, Voxels, false, PrgBar);
    CheckIndices(*VoxelField, Voxels);  // a remote calculation brings its own grid
    Statistics s = Bin(*VoxelField, Voxels, DoseScale(*this));
    Hst = Integr ? std::move(s.integral) : std::move(s.differential);
    Dmx = s.Dmax;
    Dmn = s.Dmin;
    Dag = s.Dstr;
    return true;
  } catch (const std::exception& e) {
    if (!Quiet(PrgBar)) ReportError("Class", "TOzarovaciPlan", "Function", "VypocetVoxely", e.what());
    return false;
  }
}

double TOzarovaciPlan::GetTotalCV(bool TotVol, bool TVs) {
  try {
    if ((TypPlanu != _IMRT && TypPlanu != _IMAT) || !KolekceIMRTObjemu || !KolekceHistogramu) return -1;
    const TDavkovyBod* icru = DavkoveBody ? DavkoveBody->ICRUPoint_p() : nullptr;
    if (!icru) throw EVemraError("ICRU point is missing");
    // A failed (-1) or zero dose at the ICRU point would scale every node to nonsense.
    const double icruDose = DavkaBod_BezLI(icru->P);
    if (!(icruDose > 0) || !std::isfinite(icruDose)) throw EVemraError("Dose at the ICRU point is not positive");
    const double k = CelkovaDavka_p() / icruDose;
    double result = -1, weights = 0;
    std::vector<char> violating;  // per grid node, for the objective being scored
    for (int32_t o = 0; o < KolekceIMRTObjemu->Count(); ++o) {
      const TIMRTObjem* obj = KolekceIMRTObjemu->ItemAs<TIMRTObjem>(o);
      if (!obj || !obj->Vybran || (obj->TypStr == uint8_t(TV)) != TVs) continue;
      if (obj->Contraints.empty()) continue;
      std::vector<double> own;
      const std::vector<double>* hist = nullptr;
      const std::vector<int32_t>* nodes = nullptr;
      double dmax = 0;
      if (TotVol) {
        const THistogram* h = GetHistogram(obj->IDStr);
        if (!h) throw EVemraError("Histogram of a Structure not calculated");
        hist = &h->Integralni;
        nodes = &h->Voxels;
        dmax = h->Dmax;
      } else {
        double dmin = 0, mean = 0;
        if (!VypocetVoxely(obj->Voxels, own, dmax, dmin, mean, true, nullptr)) {
          throw EVemraError("VypocetVoxely function not successful");
        }
        hist = &own;
        nodes = &obj->Voxels;
      }
      if (nodes->empty() || hist->size() != size_t(kBins)) throw EVemraError("Histogram not calculated");
      if (!VoxelField || VoxelField->DoseField.empty()) throw EVemraError("Voxel field is not valid !");
      CheckIndices(*VoxelField, *nodes);
      const IntegralHistogram ih{*hist, double(nodes->size()), dmax / 100};
      violating.assign(VoxelField->DoseField.size(), 0);
      int64_t count = 0;
      // Each node counts once per objective, however many constraints it violates.
      const auto addBetween = [&](double low, double high) {
        for (const int32_t i : *nodes) {
          const TDoseElement& e = VoxelField->DoseField[size_t(i)];
          if (e.Status != C_Calculated) throw EVemraError("Dose not calculated yet");
          const double d = k * e.D;
          if (low < d && d < high && !violating[size_t(i)]) {
            violating[size_t(i)] = 1;
            ++count;
          }
        }
      };
      for (size_t c = 0; c < obj->Contraints.size(); ++c) {
        const double D = obj->Contraints[c].X, V = obj->Contraints[c].Y;
        if (c == 0 && obj->TypStr == uint8_t(TV)) {
          const double L = GetDolMez(ih, D, V);
          if (L != -1 && L < D) addBetween(L, D);
        } else {
          const double U = GetHorMez(ih, D, V);
          if (U != -1 && U > D) addBetween(D, U);
        }
      }
      weights += obj->W;
      if (result == -1) result = 0;
      result += obj->W * double(count) / double(nodes->size());
    }
    if (result > -1) {
      if (weights == 0) throw EVemraError("weight sum = 0");
      result = result * 100 / weights;
    }
    return result;
  } catch (const std::exception& e) {
    ReportError("Class", "TOzarovaciPlan", "Function", "GetTotalCV", e.what());
    return -1;
  }
}
