// The plan's 3D dose: the local calculation of the requested grid nodes, the whole-plan
// calculation by the plan's calculation model, the external dose switch and the dose per fraction
// of a verification plan.
//
// A failed local calculation puts the nodes it took up back to dose 0 and C_Calculate: the
// workers add onto the stored dose, so a partial dose left there would be added to by the next
// run, and nodes calculated by earlier runs keep their valid doses.

#include "beam/beam.h"
#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/dose_grids.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/progress_bar.h"
#include "core/stream.h"
#include "ct/study.h"
#include "dosecalc/dose_workers.h"
#include "dosecalc/plan_dose_switch.h"
#include "plan/plan.h"

#include <QString>

#include <chrono>
#include <cmath>
#include <string>

namespace {

constexpr const char* kDistributionError = "Calculation of dose distribution error !";

// ", P=(x,y,z)" with one decimal each.
std::string PositionText(const T3DPointR& P) {
  return (QStringLiteral(", P=(") + QString::number(P.x, 'f', 1) + ',' + QString::number(P.y, 'f', 1) + ',' +
          QString::number(P.z, 'f', 1) + ')')
      .toStdString();
}

bool Quiet(const TProgressBar* bar) { return bar && bar->Tag() != 0; }

}  // namespace

void TOzarovaciPlan::PrepareVerificationDose() {
  if (TypPlanu != _verifikacni && TypPlanu != _portal) return;
  if (TypPlanu == _portal && PocetPoli() > 1 && !VypocetVahPoli()) throw EVemraError("Error VypocetVahPoli");
  const TDavkovyBod* icru = DavkoveBody ? DavkoveBody->ICRUPoint_p() : nullptr;
  if (!icru) throw EVemraError("The plan has no ICRU point");
  const double d = DoseInPointFromAllFields(icru->P);
  if (d < 0) {
    DavkaNaFrakci = 0;
    throw EVemraError(LanguageText(1006).toStdString());
  }
  DavkaNaFrakci = d;
}

bool TOzarovaciPlan::Vypocet(TProgressBar* PrgBar) {
  std::vector<int32_t> ind;
  std::string message;
  bool beamStep = false;  // the failure came while the beams were calculated or checked
  int32_t lastBeam = -1;
  TPlanDoseSwitch sw;
  try {
    if (VypSvz.empty() && !InicializaceVypSvz()) return false;
    PrepareVerificationDose();
    TVoxelField* vf = VoxelField.get();
    if (vf) {
      for (size_t n = 0; n < vf->DoseField.size(); ++n)
        if (vf->DoseField[n].Status == C_Calculate) ind.push_back(int32_t(n));
    }
    if (ind.empty()) return true;

    const int64_t work = int64_t(ind.size()) * (Souctovy ? int64_t(std::max(PocetPoli(), 1)) : 1);
    TProgressBar* bar = nullptr;
    if (PrgBar) {
      PrgBar->setTag(0);
      if (work / 100 >= 1 && work <= INT32_MAX) {
        bar = PrgBar;
        bar->setMin(0);
        bar->setMax(int32_t(work));
        bar->setStep(int32_t(work / 100));
        bar->setPosition(0);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    TObjektVypDav obj(*vf, ind, VypSvz, bar);
    if (Souctovy) {
      beamStep = true;
      for (int32_t i = 0; i < PocetPoli(); ++i) {
        TBeam* B = Pole(i);
        if (!B || std::fabs(B->VahovyFaktor_p()) <= 1e-10) continue;
        lastBeam = B->Cislo_p();
        sw.FollowBeam(*B, this);
        if (!obj.Vypocet(B)) throw EVemraError(kDistributionError);
      }
    } else {
      sw.Follow(this);
      if (!obj.Vypocet(nullptr)) throw EVemraError("");  // the dose object has written its line
    }
    sw.End();
    for (int32_t n : ind)
      if (vf->DoseField[size_t(n)].Status == C_Error) throw EVemraError(kDistributionError);
    beamStep = false;
    for (int32_t n : ind) vf->DoseField[size_t(n)].Status = C_Calculated;

    if (TypPlanu == _sumacni) {
      NormH = CelkovaDavka_p();
    } else {
      const TDavkovyBod* icru = DavkoveBody ? DavkoveBody->ICRUPoint_p() : nullptr;
      NormH = icru ? DavkaBod_BezLI(icru->P) : -1.0;
    }
    if (!(NormH > 0)) throw EVemraError("NormH<=0 !");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    error_output::WriteLine(QStringLiteral("Calculation time: ") + QString::number(double(ms.count()) * 0.001, 'g', 15) +
                            QStringLiteral(" s"));
    return true;
  } catch (const std::exception& e) {
    message = e.what();
  }
  sw.End();
  if (!message.empty() && Souctovy && beamStep && lastBeam >= 0) message += " Beam: " + std::to_string(lastBeam);
  if (TVoxelField* vf = VoxelField.get()) {
    // The first node in error is named; every node of this run goes back to be calculated anew.
    for (int32_t n : ind) {
      if (vf->DoseField[size_t(n)].Status == C_Error) {
        if (!message.empty()) message += PositionText(vf->GetVoxel(n));
        break;
      }
    }
    for (int32_t n : ind) vf->DoseField[size_t(n)] = TDoseElement{C_Calculate, {}, 0.0};
  }
  if (!message.empty()) ReportError("Class", "TOzarovaciPlan", "Function", "Vypocet", message);
  return false;
}

bool TOzarovaciPlan::_3DVypocet(TProgressBar* PrgBar) {
  if (PocetPoli() == 0) return false;
  error_output::WriteLine(QStringLiteral("Calculation of plan: ") + Nazev);
  try {
    if (!VoxelField || VoxelField->DoseField.empty()) {
      const double VS = CommonData ? CommonData->VoxelSize_p() : 0.0;
      if (!InicializaceVoxelField(VS, true)) throw EVemraError("Inicialization of voxel field fault");
    }
    for (TDoseElement& e : VoxelField->DoseField) {
      if (e.Status == C_Wait) {
        e.Status = C_Calculate;
        e.D = 0;
      }
    }
    Desktop().ProcessEvents();
    switch (ModelVypoctu) {
      case Pencil_Beam:
        if (!Vypocet(PrgBar)) throw EVemraError("Calculation of dose distribution fault");
        break;
      case Monte_Carlo:
        if (!VypoctiRVQplan(PrgBar, false)) throw EVemraError("_ExterniMC_calculation");
        return true;
      case Server_PB:
        if (!VypocetPBServ(PrgBar, VypExtDD)) throw EVemraError("PB server_calculation");
        return true;
      default:
        return false;
    }
    if (VypExtDD) {
      TVoxelField& g = *VoxelField;
      const double f = TypPlanu == _sumacni ? 1.0 : NormH / CelkovaDavka;
      // A total dose of 0 would write infinite doses into the grid.
      if (!std::isfinite(f) || g.DoseFieldExter.size() != g.DoseField.size()) throw EVemraError("Voxel field fault");
      for (size_t n = 0; n < g.DoseField.size(); ++n)
        if (g.DoseField[n].Status != C_OutOfBody) g.DoseField[n].D += f * g.DoseFieldExter[n].D;
    }
    return true;
  } catch (const std::exception& e) {
    if (!Quiet(PrgBar)) ReportError("Class", "TOzarovaciPlan", "Function", "_3DVypocet", e.what());
    return false;
  }
}

bool TOzarovaciPlan::_SwitchExternalDD(bool On_Off, TProgressBar* PrgBar) {
  try {
    if (!VoxelField || VoxelField->DoseField.empty() || VoxelField->DoseFieldExter.size() != VoxelField->DoseField.size())
      throw EVemraError("Voxel field fault");
    const bool noBeams = PocetPoli() == 0;
    if (!VoxelField->JeKompletneSpocteno() || noBeams) {
      // The reset clears the flag, which this switch leaves to its callers; the calculation then
      // runs without adding the external dose, which is added below.
      const bool flag = VypExtDD;
      ZeroDoseField();
      _3DVypocet(PrgBar);
      VypExtDD = flag;
    }
    TVoxelField& g = *VoxelField;
    if (!On_Off && noBeams) {
      // Taking the external dose out of a plan without beams leaves nothing calculated.
      NormH = -1;
      for (TDoseElement& e : g.DoseField) {
        if (e.Status != C_OutOfBody) e = TDoseElement{C_Wait, {}, 0.0};
      }
      return true;
    }
    const double normH = On_Off && noBeams ? CelkovaDavka_p() : NormH;
    const double f = normH / CelkovaDavka_p();
    // An unknown normalisation or a total dose of 0 has no finite factor: nothing is changed.
    if (!std::isfinite(f) || f < 0) throw EVemraError("Voxel field fault");
    const double s = On_Off ? 1.0 : -1.0;
    if (On_Off) {
      ReprezentaceDavky = _CelkovaDavka;
      if (noBeams) {
        NormH = normH;
        for (TDoseElement& e : g.DoseField) {
          if (e.Status != C_OutOfBody) e = TDoseElement{C_Calculated, {}, 0.0};
        }
      }
    }
    for (size_t n = 0; n < g.DoseField.size(); ++n) {
      double& D = g.DoseField[n].D;
      D += s * f * g.DoseFieldExter[n].D;
      if (D < 0) D = 0;
    }
    return true;
  } catch (const std::exception& e) {
    if (!Quiet(PrgBar)) ReportError("Class", "TOzarovaciPlan", "Function", "_SwitchExternalDD", e.what());
    return false;
  }
}

std::unique_ptr<TVoxelField> TOzarovaciPlan::VoxelFieldWithoutExternalDose() const {
  if (!VoxelField) return nullptr;
  std::unique_ptr<TVoxelField> g = VoxelField->Copy();
  if (!g || !VypExtDD || Souctovy || g->DoseFieldExter.size() != g->DoseField.size()) return g;
  const double f = NormH / CelkovaDavka_p();
  if (!std::isfinite(f)) return g;
  for (size_t n = 0; n < g->DoseField.size(); ++n) {
    double& D = g->DoseField[n].D;
    D -= f * g->DoseFieldExter[n].D;
    if (D < 0) D = 0;
  }
  return g;
}
