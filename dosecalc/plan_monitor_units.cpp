// Monitor units and treatment times: the prescription of a conventional plan spread over its
// beams by weight and divided by each beam's calibrated output, the segment MU of segmented plans
// scaled so that the ICRU point gets the dose per fraction, and the way back from stored MU to
// the absolute dose at a point.

#include "beam/beam.h"
#include "beammodel/electron_model.h"
#include "beammodel/photon_model.h"
#include "core/accessories.h"
#include "core/clock.h"
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "core/stream.h"
#include "dosecalc/calc_beam.h"
#include "dosecalc/monitor_unit_factors.h"
#include "machines/blocks.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <cmath>
#include <numbers>
#include <string>

namespace mu_factors {

// dynamic_cast gives null when the unit's model is of the other kind.
const TModelzareniX* PhotonModel(const TBeam& B) {
  return B.OzrJed_p() ? dynamic_cast<const TModelzareniX*>(B.OzrJed_p()->ModelSvazku_p()) : nullptr;
}

const TModelZareniE* ElectronModel(const TBeam& B) {
  return B.OzrJed_p() ? dynamic_cast<const TModelZareniE*>(B.OzrJed_p()->ModelSvazku_p()) : nullptr;
}

bool IsElectronBeam(const TBeam& B) { return B.OzrJed_p() && B.OzrJed_p()->Zareni_p() == elektrony; }

bool IsSource(TZareni z) { return z == Cs137 || z == Co60; }

// Only non-null blocks count toward m. With T = 0.97, m = 1 gives 0.97 and m = 0.5 gives 0.985.
// Blocks all of weight 0 give 1.
double BlockFactor(const TBeam& B, double trayFactor) {
  const TBlocks* blocks = B.Blocks_p();
  if (!blocks || blocks->PocetBloku() == 0) return 1;
  double m = 0;
  for (int32_t i = 0; i < blocks->PocetBloku(); ++i) {
    if (blocks->GetBlok(i)) m = std::max(m, blocks->GetVahovyFaktor(i));
  }
  return m > 0 ? trayFactor + (1 - trayFactor) * (1 - m) : 1;
}

double BlockFactor(const TBeam& B) { return BlockFactor(B, B.OzrJed_p() ? B.OzrJed_p()->TrayFactor_p() : 1.0); }

// Half-lives are in days to match the day-based dates. A Co60 record calibrated 5.27 x 365.25 days
// before now gives exp(-ln 2) = 0.5, and a calibration date after now gives more than 1.
double DecayFactor(TZareni z, double calibrationDate, double now) {
  double halfLife;
  if (z == Cs137) {
    halfLife = 30 * 365.25;
  } else if (z == Co60) {
    halfLife = 5.27 * 365.25;
  } else {
    return 1;
  }
  return std::exp(std::numbers::ln2 * (calibrationDate - now) / halfLife);
}

// Other wedge kinds give 1, so the whole dose goes to the wedged part.
double WedgeFraction(const TKlFiltr* w) {
  return w && (w->DruhKlinu == Interni || w->DruhKlinu == Zyrawedge) ? w->TF : 1;
}

// The calibration record of a model; a record still at its unset value counts as none.
const TAbsDavka& Calibration(const TAbsDavka* a) {
  if (!a || !(a->D > 0)) throw EVemraError("The object of the absorbed dose is not specified !");
  return *a;
}

}  // namespace mu_factors

using namespace mu_factors;

namespace {

// OLE dates count days, which is the unit DecayFactor takes for the calibration date.
double Now() { return DateTimeToOle(vemra_clock::Now()); }

// Called on failure, so no beam keeps a record from a calculation that did not finish.
void ReleaseAllRecords(TOzarovaciPlan& plan) {
  for (int32_t i = 0; i < plan.PocetPoli(); ++i) {
    if (TBeam* B = plan.Pole(i)) B->UvolniMU();
  }
}

TBeam& BeamAt(const TOzarovaciPlan& plan, int32_t i) {
  TBeam* B = plan.Pole(i);
  if (!B) throw EVemraError("Beam " + std::to_string(i) + " of the plan is missing");
  return *B;
}

const TDavkovyBod* IcruPoint(const TOzarovaciPlan& plan) {
  return plan.DavkoveBody_p() ? plan.DavkoveBody_p()->ICRUPoint_p() : nullptr;
}

// An output or wedge factor that is not positive would give infinite or negative MU.
double CheckedOF(double OF) {
  if (!(OF > 0)) throw EVemraError("Wrong output factor !");
  return OF;
}

double CheckedWF(double WF) {
  if (!(WF > 0)) throw EVemraError("Wrong wedge factor !");
  return WF;
}

const QString& ApplicatorName(const TBeam& B) {
  if (!B.Aplikator_p()) throw EVemraError("Electron beam without applicator !");
  return B.Aplikator_p()->NazevApl;
}

}  // namespace

// Sum plans get no MU here and still pass. NormH is taken from the ICRU point only while it holds
// -1. Each beam's Db = weight x dose per fraction / (ReferencUroven x NormH) is divided by its
// calibrated output R. For example, Db = 2, R = 1, wedge fraction 0.6 and WF = 0.5 give 80 open MU
// and 240 wedged MU.
bool TOzarovaciPlan::VypocetOzrCasu() {
  if (Souctovy) return true;
  try {
    const TDavkovyBod* icru = IcruPoint(*this);
    if (!icru) throw EVemraError("ICRU point is not specified");
    if (NormH == -1) {
      const double n = DavkaBod_BezLI(icru->P);
      if (!(n > 0)) throw EVemraError("Error in function \"DavkaBod_BezLI\" !");
      NormH = n;
    }
    // A normalisation of 0 would put infinite MU on every beam.
    if (!(NormH > 0)) throw EVemraError("Error in function \"DavkaBod_BezLI\" !");
    const double now = Now();
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      TBeam& B = BeamAt(*this, i);
      // The old record is released before the new one is built. On a throw, every beam's record is
      // released.
      B.UvolniMU();
      auto mu = std::make_unique<TMU_Cas>();
      const double Db = B.VahovyFaktor * DavkaNaFrakci / (ReferencUroven * NormH);
      if (IsElectronBeam(B)) {
        const TModelZareniE* model = ElectronModel(B);
        const double D = Calibration(model ? model->AbsDavka.get() : nullptr).D;
        // model is not null here, because Calibration has already thrown for a beam without one.
        const double OF = CheckedOF(model->GetOF(ApplicatorName(B)));
        const double R = D * B.FKolimZav * OF;
        mu->MUo = Db * 100 / R;
      } else {
        const double F = BlockFactor(B);
        B.FKolimZav = F;
        const TModelzareniX* model = PhotonModel(B);
        const TAbsDavka& abs = Calibration(model ? model->AbsDavka.get() : nullptr);
        const double r = EquivalentRadius(&B);
        if (r < 0) throw EVemraError("Error Rekv<0");
        const TZareni z = B.OzrJed_p()->Zareni_p();
        const double K = DecayFactor(z, abs.Datum, now);
        const double OF = CheckedOF(model->GetOutpuFactor(r));
        const double R = abs.D * K * F * OF;
        // Cobalt and caesium outputs are per minute and their times are in seconds, hence 60 in
        // place of 100.
        const double unit = IsSource(z) ? 60 : 100;
        double open = Db * unit / R, wedged = 0;
        if (const TKlFiltr* w = B.Klin_p()) {
          const double f = WedgeFraction(w);
          const double WF = CheckedWF(model->GetWF(w->Kod, r));
          open = Db * unit * (1 - f) / R;
          wedged = Db * unit * f / (R * WF);
        }
        // Kinds other than sources, X and X_FFF keep zero MU, though their record still gets RD
        // and is marked initialised.
        if (IsSource(z)) {
          mu->Top = open;
          mu->Twg = wedged;
        } else if (z == X || z == X_FFF) {
          mu->MUo = open;
          mu->MUw = wedged;
        }
      }
      mu->RD = Db;
      mu->inicializovan = true;
      B.setMU_Time_p(std::move(mu));
    }
    return true;
  } catch (const std::exception& e) {
    ReleaseAllRecords(*this);
    error_output::WriteLine(std::string("Class: VypocetOzrCasu, Function: VypocetOzrCasu; ") + e.what());
    return false;
  }
}

// Nothing is done when every beam already has MU. Otherwise each sequence is set to 100 MU and the
// ICRU dose of all fields is taken at that setting. k = dose per fraction / that dose scales each
// positive segment MU, and their sum becomes MUo. For example, 0.5 Gy for a 2 Gy fraction gives k
// = 4.
bool TOzarovaciPlan::IMRT_MU() {
  try {
    if (MU_spocteno()) return true;
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      TBeam& B = BeamAt(*this, i);
      TIMRTSequence* seq = B.IMRTSequence_p();
      if (!seq) throw EVemraError("Beam " + std::to_string(B.Cislo) + " has no segment sequence");
      seq->SetMU(100);
      B.UvolniMU();
    }
    const TDavkovyBod* icru = IcruPoint(*this);
    if (!icru) throw EVemraError("ICRU point is not specified");
    const double Dicru = DoseInPointFromAllFields(icru->P);
    // A failed or empty ICRU dose would scale every segment by a meaningless factor.
    if (!(Dicru > 0) || !std::isfinite(Dicru)) throw EVemraError("The dose at the ICRU point is not positive");
    const double k = DavkaNaFrakci / Dicru;
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      TBeam& B = BeamAt(*this, i);
      // Not null here, because the first loop threw for any beam without a sequence.
      TIMRTSequence& seq = *B.IMRTSequence_p();
      size_t first = 0;
      // A dynamic sequence's first MU entry is set to 0 and left out of the sum.
      if (seq.Dynamicky && !seq.MUs.empty()) {
        seq.MUs[0] = 0;
        first = 1;
      }
      double sum = 0;
      for (size_t j = first; j < seq.MUs.size(); ++j) {
        if (seq.MUs[j] > 0) seq.MUs[j] = float(double(seq.MUs[j]) * k);
        sum += seq.MUs[j];
      }
      auto mu = std::make_unique<TMU_Cas>();
      mu->MUo = sum;
      mu->inicializovan = true;
      B.setMU_Time_p(std::move(mu));
    }
    return true;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, Function: IMRT_MU; ") + e.what());
    return false;
  }
}

// Each segment's relative dose is taken per unit segment weight, then multiplied by its dose per
// 100 MU, its MU and its output factor, and divided by 100. For example, d = 0.3, _vf = 0.5, D_100
// = 1, 50 MU and OF = 1 give 0.3. Slots are taken by place, so segment i meets MUs[i + i0] even
// after an empty slot.
double TOzarovaciPlan::MU_DoseInPointSegField(TBeam* Beam, const T3DPointR& P) {
  try {
    const TIMRTSequence* seq = Beam ? Beam->IMRTSequence_p() : nullptr;
    if (!seq) throw EVemraError("The beam has no segment sequence");
    if (!seq->MUsOK()) throw EVemraError("MU are not calculated !");
    const size_t i0 = seq->Dynamicky ? 1 : 0;
    const std::vector<TCalBeam*> run = CalBeamsOfBeamByPlace(*this, VypSvz, Beam);
    std::vector<double> dose(run.size(), 0.0);
    std::string error;
    const bool ok = ParallelFor(
        run.size(),
        [&](size_t i) {
          const TCalBeam* cb = run[i];
          // A segment of weight 0 delivers nothing; its kernel floor over the weight 0 is not a dose.
          if (!cb || cb->_vf == 0) return;
          if (i + i0 >= seq->MUs.size()) throw EVemraError("The sequence has fewer MU than segments");
          const double d = cb->DoseInPoint(P);
          if (d < 0) throw EVemraError("Dose calculation at point error!");
          // Each body writes only its own dose[i]; the sum is formed after the loop.
          dose[i] = d / cb->_vf * cb->GetD_100() * double(seq->MUs[i + i0]) * CheckedOF(cb->GetOF()) / 100;
        },
        0, &error);
    if (!ok) throw EVemraError(error);
    double sum = 0;
    for (double d : dose) sum += d;
    return sum;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: XOzarPlan, Function: MU_DoseInPointSegField; ") + e.what());
    return -1;
  }
}

// S sums the beam's relative doses, and S / weight gives the dose per unit weight. For electrons
// the result is D x MUo x OF / 100. For photons it is the open and wedged parts, per 100 MU or,
// for sources, decayed and per 60 s, times the block factor. Without a calibration record it gives
// -1 with no message.
double TOzarovaciPlan::DoseInPointFromConformField_MU(TBeam* Beam, const T3DPointR& P) {
  try {
    if (!Beam) throw EVemraError("No beam");
    const bool electrons = IsElectronBeam(*Beam);
    const TModelZareniE* modelE = electrons ? ElectronModel(*Beam) : nullptr;
    const TModelzareniX* modelX = electrons ? nullptr : PhotonModel(*Beam);
    const TAbsDavka* abs = modelE ? modelE->AbsDavka.get() : modelX ? modelX->AbsDavka.get() : nullptr;
    if (!abs) return -1;
    // A beam of weight 0 delivers nothing, and its relative dose per unit weight is undefined.
    if (Beam->VahovyFaktor == 0) return 0;
    double S = 0;
    for (const TCalBeam* cb : CalBeamsOfBeam(VypSvz, Beam)) {
      if (!cb) continue;
      const double d = cb->DoseInPoint(P);
      if (d < 0) throw EVemraError("Dose calculation at point error!");
      S += d;
    }
    const TMU_Cas* mu = Beam->MU_Time_p();
    if (electrons) {
      if (!mu) throw EVemraError("The beam has no monitor units");
      const double OF = CheckedOF(modelE->GetOF(ApplicatorName(*Beam)));
      return abs->D * mu->MUo * OF / 100 * S / Beam->VahovyFaktor;
    }
    const double r = EquivalentRadius(Beam);
    if (r < 0) throw EVemraError("Error r_ekv<0");
    const double OF = CheckedOF(modelX->GetOutpuFactor(r));
    const double F = BlockFactor(*Beam);
    const double WF = Beam->Klin_p() ? CheckedWF(modelX->GetWF(Beam->Klin_p()->Kod, r)) : 1.0;
    double Dw = 0, Do = 0;
    // A photon beam without an MU record gives dose 0, whereas an electron beam without one
    // throws.
    if (mu) {
      const TZareni z = Beam->OzrJed_p()->Zareni_p();
      if (IsSource(z)) {
        const double K = DecayFactor(z, abs->Datum, Now());
        Dw = K * abs->D * mu->Twg * OF * WF / 60;
        Do = K * abs->D * mu->Top * OF / 60;
      } else {
        Dw = abs->D * mu->MUw * OF * WF / 100;
        Do = abs->D * mu->MUo * OF / 100;
      }
    }
    return F * (Dw + Do) * S / Beam->VahovyFaktor;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, Function: DoseInPointFromConformField_MU; Error: ") +
                            e.what());
    return -1;
  }
}

// The result is empty unless the beam has a dynamic sequence of at least two segments and an MU
// record. A verification plan counts as its original kind. IMRT and IMAT give the first PocetSeg
// MU as stored. A dynamic arc gives PocetSeg - 1 interval values, each the mean of its two ends'
// MU fractions, rescaled to sum to T. For example, MUs 10, 30, 20 with T = 60 give 26.7 and 33.3.
// Other kinds give an empty result.
std::vector<double> TOzarovaciPlan::DynamiC_MU(TBeam* Beam) {
  std::vector<double> result;
  try {
    const TIMRTSequence* seq = Beam ? Beam->IMRTSequence_p() : nullptr;
    if (!seq || seq->PocetSeg <= 1 || !seq->Dynamicky || !Beam->MU_Time_p()) return result;
    TTypPlanu kind = TypPlanu;
    if (kind == _verifikacni) kind = TypOrigPlanu_p();
    const size_t n = size_t(seq->PocetSeg);
    if (seq->MUs.size() < n) throw EVemraError("The sequence has fewer MU than segments");
    if (kind == _IMRT || kind == _IMAT) {
      for (size_t i = 0; i < n; ++i) result.push_back(seq->MUs[i]);
    } else if (kind == _ArcDynamic) {
      const TMU_Cas& mu = *Beam->MU_Time_p();
      // T is the source time for cobalt and caesium units and the open MU otherwise.
      const double T = Beam->OzrJed_p() && IsSource(Beam->OzrJed_p()->Zareni_p()) ? mu.Top : mu.MUo;
      std::vector<double> v(n - 1);
      double S = 0;
      for (size_t i = 0; i + 1 < n; ++i) {
        v[i] = (seq->MUs[i] / T + seq->MUs[i + 1] / T) * 0.5;
        S += v[i];
      }
      if (!(S > 0) || !std::isfinite(S)) throw EVemraError("The arc's segments have no monitor units");
      for (size_t i = 0; i + 1 < n; ++i) result.push_back(T * v[i] / S);
    }
    return result;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, method: DynamiC_MU; Error: ") + e.what());
    return {};
  }
}
