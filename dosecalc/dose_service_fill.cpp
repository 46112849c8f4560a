// The plan's voxel dose filled from the per-beam dose grids a dose server returns.
//
// The server's grid runs along plan x, -y and -z: its voxel (i, j, k) is the plan's node
// (i, N.y - 1 - j, N.z - 1 - k). Each beam's dose per monitor unit is weighted by the beam's
// monitor units (or times of a source unit) and by the plan's scale, and added node by node.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "beam/beam.h"
#include "core/dose_grids.h"
#include "core/error_output.h"
#include "core/stream.h"
#include "ct/study.h"
#include "dosecalc/dose_service_calculation.h"
#include "dosecalc/dose_service_remote.h"
#include "dosecalc/proto/dose_service.pb.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

namespace zd = zarn::dosecalc;

namespace {

// The monitor units of a beam, or the times of a caesium or cobalt unit.
double BeamWeight(const TBeam& B) {
  const TMU_Cas* mu = B.MU_Time_p();
  if (!mu) throw EVemraError("Beam " + std::to_string(B.Cislo_p()) + " has no monitor units");
  const TOzrJednotka* unit = B.OzrJed_p();
  const bool source = unit && (unit->Zareni_p() == Cs137 || unit->Zareni_p() == Co60);
  return source ? mu->Top + mu->Twg : mu->MUo + mu->MUw;
}

// The scale of a beam's dose in this plan: a sum plan counts the fractions of the member plan the
// beam belongs to, any other plan its normalisation over the dose per fraction.
double BeamScale(const TOzarovaciPlan& plan, const TBeam& B) {
  double f;
  if (plan.TypPlanu == _sumacni) {
    const TOzarovaciPlan* member = nullptr;
    if (plan.Souctovy && plan.Owner) {
      for (const QString& name : plan.Souctovy->SeznamPlanu) {
        const TOzarovaciPlan* p = plan.Owner->GetPlan(name);
        if (p && p == B.Owner_p()) {
          member = p;
          break;
        }
      }
    }
    // A beam of no member plan has no number of fractions to scale it by.
    if (!member) throw EVemraError("No appropriate VemrA beams !");
    f = member->PocetFrakci;
  } else {
    f = plan.NormH / plan.DavkaNaFrakci;
  }
  if (!std::isfinite(f)) throw EVemraError("Dose scale of the plan is not valid (NormH, dose per fraction)");
  return f;
}

const TBeam* BeamOfNumber(const TOzarovaciPlan& plan, uint32_t number) {
  for (int32_t i = 0; i < plan.PocetPoli(); ++i) {
    const TBeam* B = plan.Pole(i);
    if (B && int64_t(B->Cislo_p()) == int64_t(number)) return B;
  }
  throw EVemraError("No appropriate VemrA beams !");
}

}  // namespace

namespace dose_service {

void SwitchOutBolusAndTableTop(TOzarovaciPlan& plan) {
  std::vector<TOzarovaciPlan*> plans{&plan};
  for (int32_t i = 0; i < plan.PocetPoli(); ++i) {
    const TBeam* B = plan.Pole(i);
    if (B && B->Owner_p() && std::find(plans.begin(), plans.end(), B->Owner_p()) == plans.end())
      plans.push_back(B->Owner_p());
  }
  for (TOzarovaciPlan* p : plans) {
    if (p->Bolus_p() && p->Bolus_p()->Zapnuto) p->ZapniBolus(false);
    if (p->TableTopBolus_p() && p->TableTopBolus_p()->Zapnuto) p->ZapniStul(false);
  }
}

}  // namespace dose_service

bool TOzarovaciPlan::NaplnDDzRVQ(const std::vector<zd::TBeamDose>& BD, bool DD_ex) {
  bool replaced = false;  // the grid is the server's from here on
  bool result = false;
  try {
    if (BD.empty()) throw EVemraError("Server calculation fault !");
    if (BD[0].manufacturer() == "error") throw EVemraError("Server calculation error !");
    // Everything the grid is made from is checked before the plan's grid is replaced.
    dose_service::CheckBeamDoseGrid(BD[0]);
    const zd::TImage3& first = BD[0].dose();
    const T3DPointR O{first.origin().x(), first.origin().y(), first.origin().z()};
    const double S = first.spacing().x();
    const T3Dim N{first.size().x(), first.size().y(), first.size().z()};
    const T3DPointR node0{O.x + S / 2, S / 2 - (O.y + N.Y * S), S / 2 - (O.z + N.Z * S)};
    if (!InicializaceVoxelField(S, node0, N)) throw EVemraError("Inicialization of voxel field fault");
    replaced = true;
    TVoxelField& g = *VoxelField;
    if (DD_ex) g.DoseFieldExter = g.DoseField;
    TArrOfDoseElements& target = DD_ex ? g.DoseFieldExter : g.DoseField;
    const size_t nodes = g.DoseField.size();
    const size_t row = N.X;
    std::vector<float> values(row);
    std::vector<double> scratch(nodes);

    for (size_t b = 0; b < BD.size(); ++b) {
      const zd::TBeamDose& dose = BD[b];
      if (dose.manufacturer() == "error") throw EVemraError("Server calculation error !");
      const TBeam& B = *BeamOfNumber(*this, dose.beam_id());
      const zd::TImage3& img = dose.dose();
      if (img.pixels().size() != 4 * nodes || img.size().x() != N.X || img.size().y() != N.Y || img.size().z() != N.Z)
        throw EVemraError("Voxel fields of different dimensions !");
      // The server's rows in their order land on the plan's rows from the far y and z ends.
      const char* pixels = img.pixels().data();
      for (size_t k = 0; k < N.Z; ++k) {
        for (size_t j = 0; j < N.Y; ++j, pixels += 4 * row) {
          std::memcpy(values.data(), pixels, 4 * row);
          double* out = scratch.data() + row * ((N.Y - 1 - j) + N.Y * (N.Z - 1 - k));
          // A negative or NaN value means "no dose here": it adds nothing.
          for (size_t i = 0; i < row; ++i) out[i] = values[i] >= 0 ? double(values[i]) : 0.0;
        }
      }
      const double FW = BeamScale(*this, B) * BeamWeight(B);
      if (b == 0) {
        for (size_t m = 0; m < nodes; ++m)
          if (g.DoseField[m].Status != C_OutOfBody) target[m].Status = C_Calculated;
      }
      // A node outside the body keeps dose 0, as every calculation leaves it.
      for (size_t m = 0; m < nodes; ++m)
        if (g.DoseField[m].Status != C_OutOfBody) target[m].D += FW * scratch[m];
    }
    result = true;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: XOzarPlan, Function: NaplnDDzRVQ; ") + e.what());
    // No partial dose stays marked calculated.
    if (replaced && VoxelField) {
      if (DD_ex)
        VoxelField->DoseFieldExter.clear();
      else
        VoxelField->ZeroDoseField();
    }
  }
  dose_service::SwitchOutBolusAndTableTop(*this);
  return result;
}
