// The plan's dose grid: laying it over the study with its voxels marked in or out of the body,
// freeing it, and the resets that make a calculated dose invalid when the plan, its beams or its
// study change.

#include "core/error_output.h"
#include "core/stream.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "geometry/points.h"
#include "plan/plan.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

namespace {

// Voxel count along one axis of a box: whole voxels, one more for a remainder.
uint32_t AxisCount(double extent, double VS) {
  const double q = extent / VS;
  // A negative extent (box corners swapped), a non-finite quotient or one above kMaxStoredCount
  // throws before the conversion to uint32_t; an extent of 0 passes and gives 0 voxels.
  if (!std::isfinite(q) || q < 0 || q > double(kMaxStoredCount)) {
    throw EVemraError("The box of " + std::to_string(extent) + " mm gives no voxel count");
  }
  const auto n = uint32_t(std::trunc(q));
  // An exact multiple within 1e-12 mm keeps n, and any remainder adds one partial voxel. For
  // example, 100 mm at 3 mm gives q = 33.3 and n = 33, and 99 differs from 100, so the count is
  // 34; 99 mm gives exactly 33.
  return std::fabs(n * VS - extent) <= 1e-12 ? n : n + 1;
}

void CheckVoxelSize(double VS, const char* message) {
  // Written as !(VS >= 1e-4) so that a NaN size, for which every comparison is false, also throws;
  // infinity passes that test and is caught by isfinite.
  if (!(VS >= 1e-4) || !std::isfinite(VS)) throw EVemraError(message);
}

// Every voxel with dose 0; C_Wait where the study's body model holds body tissue at the voxel,
// C_OutOfBody elsewhere (outside the model and on added material).
std::unique_ptr<TVoxelField> MarkedGrid(const TCTStudy* study, double VS, const T3DPointR& Orig, const T3Dim& Dim) {
  // A null study and a study without a body model both end here with the same error.
  const TModelTela* model = study ? study->ModelTela_p() : nullptr;
  if (!model) throw EVemraError("The study has no body model");
  // Checked factor by factor: three 32-bit dimensions can overflow any integer product.
  int64_t count = 1;
  for (const uint32_t d : {Dim.X, Dim.Y, Dim.Z}) {
    // Before each multiply the count must not exceed kMaxStoredCount / d, so the product never
    // passes kMaxStoredCount. A zero dimension skips the test and makes the count 0, which gives
    // an empty grid.
    if (d != 0 && count > kMaxStoredCount / int64_t(d)) {
      throw EVemraError("The dose grid of " + std::to_string(Dim.X) + " x " + std::to_string(Dim.Y) + " x " +
                        std::to_string(Dim.Z) + " voxels is too large");
    }
    count *= d;
  }
  auto g = std::make_unique<TVoxelField>(VS, Orig, Dim);
  g->DoseField.resize(size_t(count));
  // n runs with X fastest, then Y, then Z, so voxel (i, j, k) sits at n = i + Dim.X * (j + Dim.Y *
  // k).
  size_t n = 0;
  for (uint32_t k = 0; k < Dim.Z; ++k) {
    for (uint32_t j = 0; j < Dim.Y; ++j) {
      for (uint32_t i = 0; i < Dim.X; ++i, ++n) {
        // Orig is the centre of the first voxel, so each sample is taken at a voxel centre.
        const uint16_t v = model->RelElHust_1000(T3DPointR{Orig.x + i * VS, Orig.y + j * VS, Orig.z + k * VS});
        g->DoseField[n].D = 0;
        // Both 0 and values of 20000 and above count as out of body; 20000 is the same bound the
        // isodose washes use for marked material.
        g->DoseField[n].Status = v > 0 && v < 20000 ? C_Wait : C_OutOfBody;
      }
    }
  }
  return g;
}

std::unique_ptr<TVoxelField> BoxGrid(const TCTStudy* study, double VS, const T3DRect& R) {
  T3Dim Dim{AxisCount(R.RT.x - R.LB.x, VS), AxisCount(R.RT.y - R.LB.y, VS), AxisCount(R.RT.z - R.LB.z, VS)};
  // A box that is flat in z gives Dim.Z = 0, which is raised to one layer; a zero X or Y still
  // leaves the grid empty.
  if (Dim.Z == 0) Dim.Z = 1;
  // The origin is half a voxel in from the lower corner, so LB.x = -100 with VS = 2 gives Orig.x =
  // -99. A single layer stays at the box's own z.
  const T3DPointR Orig{R.LB.x + VS / 2, R.LB.y + VS / 2, Dim.Z == 1 ? R.LB.z : R.LB.z + VS / 2};
  return MarkedGrid(study, VS, Orig, Dim);
}

void GridFailed(const char* routine, const std::exception& e) {
  error_output::WriteLine(std::string("Class: TOzarovaciPlan, Function: ") + routine + " Error: " + e.what());
}

}  // namespace

bool TOzarovaciPlan::InicializaceVoxelField(double VS, bool MinRect) {
  // The old grid is dropped before anything is checked, so every failure leaves the plan with no
  // grid rather than a stale one.
  VoxelField.reset();
  try {
    // The study must exist and hold at least one slice.
    if (!Owner || Owner->PocetRezu() < 1) throw EVemraError("No CT study assigned to \"OzarPlan\" !");
    CheckVoxelSize(VS, "Voxel size too small or not correctly set !");
    T3DRect box;
    if (MinRect) {
      // The study rectangle is computed only while it is still empty, and it is checked again
      // afterwards.
      if (T3DRectIsEmpty(Owner->p_3DRect())) Owner->Spocti3DRect();
      if (T3DRectIsEmpty(Owner->p_3DRect())) throw EVemraError("Error in function TCTStudy.Spocti3DRect !");
      box = Owner->p_3DRect();
    } else {
      if (!Owner->ModelTela_p()) throw EVemraError("The study has no body model");
      box = Owner->ModelTela_p()->_3DRect_p();
    }
    VoxelField = BoxGrid(Owner, VS, box);
    return true;
  } catch (const std::exception& e) {
    VoxelField.reset();
    GridFailed("InicializaceDavkovehoPole", e);
    return false;
  }
}

// No study check is made here; MarkedGrid throws when Owner is null or has no body model.
bool TOzarovaciPlan::InicializaceVoxelField(double VS, const T3DRect& Rect) {
  VoxelField.reset();
  try {
    CheckVoxelSize(VS, "Voxel size too small or not correctly set !");
    VoxelField = BoxGrid(Owner, VS, Rect);
    return true;
  } catch (const std::exception& e) {
    VoxelField.reset();
    GridFailed("InicializaceDavkovehoPole", e);
    return false;
  }
}

// Origin is taken as the centre of the first voxel and Dim as given, with no box rounding.
bool TOzarovaciPlan::InicializaceVoxelField(double VS, const T3DPointR& Origin, const T3Dim& Dim) {
  VoxelField.reset();
  try {
    CheckVoxelSize(VS, "Voxel size too small or not correctly set");
    VoxelField = MarkedGrid(Owner, VS, Origin, Dim);
    return true;
  } catch (const std::exception& e) {
    VoxelField.reset();
    GridFailed("InicializaceVoxelField", e);
    return false;
  }
}

namespace {

// Only the dose statistics and the two histograms are cleared; a null collection or a null entry
// is skipped.
void ResetImrtVolumes(TKolekceIMRTObjemu* volumes) {
  if (!volumes) return;
  for (int32_t i = 0; i < volumes->Count(); ++i) {
    if (TIMRTObjem* o = volumes->Objem(i)) {
      o->MaxD = o->MinD = o->AvgD = 0;
      o->MaxDC = o->MinDC = o->AvgDC = 0;
      o->HistComf.clear();
      o->HistOpt.clear();
    }
  }
}

// The member plans a sum plan names that its study holds. A sum plan is never a member: two
// sum plans naming each other would reset each other without end.
std::vector<TOzarovaciPlan*> MembersOf(const TOzarovaciPlan& sum) {
  std::vector<TOzarovaciPlan*> m;
  if (!sum.Souctovy || !sum.Owner_p()) return m;
  for (const QString& name : sum.Souctovy->SeznamPlanu) {
    // Names the study does not find are skipped, and so are sum plans, which keeps recursion
    // between plans one level deep.
    if (TOzarovaciPlan* p = sum.Owner_p()->GetPlan(name); p && p->TypPlanu != _sumacni) m.push_back(p);
  }
  return m;
}

}  // namespace

void TOzarovaciPlan::ResetDoseField() {
  VypExtDD = false;
  // Every plan type gets NormH = -1.0 here, unlike ZeroDoseField, which keeps it for imported
  // plans.
  NormH = -1.0;
  if (VoxelField) VoxelField->ZeroDoseField();
  try {
    // Histogram clearing also reaches the sum plan that holds this plan (see ZeroHistograms).
    ZeroHistograms();
    ResetVypSvz();
    switch (TypPlanu) {
      case _klasik:
        for (int32_t i = 0; i < PocetPoli(); ++i) {
          if (TBeam* b = Pole(i)) {
            b->UvolniMU();
            b->UvolniFlMapu();
          }
        }
        break;
      case _sumacni:
        for (TOzarovaciPlan* m : MembersOf(*this)) {
          // Only members in working state are touched. IMRT, dynamic arc and IMAT members keep
          // their MU, fluence maps and sequences through ZeroDoseField, while the other members
          // get this full reset.
          if (m->Stav != working) continue;
          if (m->TypPlanu == _IMRT || m->TypPlanu == _ArcDynamic || m->TypPlanu == _IMAT) {
            m->ZeroDoseField();
          } else {
            m->ResetDoseField();
          }
        }
        break;
      case _IMRT:
      case _ArcDynamic:
      case _IMAT:
        for (int32_t i = 0; i < PocetPoli(); ++i) {
          if (TBeam* b = Pole(i)) {
            b->UvolniMU();
            b->UvolniFlMapu();
            if (TIMRTSequence* s = b->IMRTSequence_p()) {
              s->UvolniFMS();
              s->ZeroMUs(0.0);
            }
          }
        }
        // After this, dynamic arc and IMAT plans hold no null entries in their beam list; IMRT
        // plans keep the list as it is.
        if (TypPlanu != _IMRT && KolekcePoli) {
          auto& items = KolekcePoli->items();
          items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
        }
        ResetImrtVolumes(KolekceIMRTObjemu.get());
        break;
      case _verifikacni:
      case _portal:
        for (int32_t i = 0; i < PocetPoli(); ++i) {
          if (TBeam* b = Pole(i)) {
            b->UvolniFlMapu();
            AlignPortalBeamMU(b);
          }
        }
        break;
      case _import:
        break;
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, method: ResetDoseField; Error: ") + e.what());
  }
}

void TOzarovaciPlan::ZeroDoseField() {
  VypExtDD = false;
  // Imported plans keep NormH.
  if (TypPlanu != _import) NormH = -1.0;
  if (VoxelField) VoxelField->ZeroDoseField();
  try {
    ResetVypSvz();
    ZeroHistograms();
    if (TypPlanu == _sumacni) {
      // Unlike ResetDoseField, every member is zeroed, whatever its state.
      for (TOzarovaciPlan* m : MembersOf(*this)) m->ZeroDoseField();
    } else if (TypPlanu == _verifikacni || TypPlanu == _portal) {
      for (int32_t i = 0; i < PocetPoli(); ++i) AlignPortalBeamMU(Pole(i));
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, method: ZeroDoseField; Error: ") + e.what());
  }
}

void TOzarovaciPlan::ZeroHistograms() {
  if (KolekceHistogramu) {
    for (int32_t i = 0; i < KolekceHistogramu->Count(); ++i) {
      if (THistogram* h = KolekceHistogramu->Histogram(i)) {
        h->Integralni.clear();
        h->Diferencialni.clear();
        h->Dmin = h->Dmax = h->Dstr = 0;
        h->Voxels.clear();
      }
    }
  }
  // Sum plans, and plans without a study, stop after their own histograms.
  if (TypPlanu == _sumacni || !Owner) return;
  TOzarovaciPlan* sum = Owner->PlanJeObsazen_v_SumPlanu(Nazev);
  if (!sum) return;
  sum->ResetVypSvz();
  // The sum plan's dose and histogram values are cleared, but its histograms' voxel lists are left
  // as they are.
  if (sum->VoxelField) sum->VoxelField->ZeroDoseField();
  if (sum->KolekceHistogramu) {
    for (int32_t i = 0; i < sum->KolekceHistogramu->Count(); ++i) {
      if (THistogram* h = sum->KolekceHistogramu->Histogram(i)) {
        h->Integralni.clear();
        h->Diferencialni.clear();
        h->Dmin = h->Dmax = h->Dstr = 0;
      }
    }
  }
  // After clearing, the study is asked to link the sum plan again, by its name.
  Owner->VytvorPropojeniSumacnihoPlanu(sum->Nazev);
}
