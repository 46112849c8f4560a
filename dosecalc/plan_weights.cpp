// Beam weights from monitor units that came from outside the calculation (portal and imported
// plans), and the way back to a consistent plan after its normalisation changed: the MU are
// discarded, recalculated for segmented plans with the minimum-MU warnings, or NormH set directly.

#include "beam/beam.h"
#include "beammodel/photon_model.h"
#include "core/accessories.h"
#include "core/dose_grids.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
#include "core/stream.h"
#include "ct/imrt_volumes.h"
#include "ct/study.h"
#include "dosecalc/calc_beam.h"
#include "dosecalc/monitor_unit_factors.h"
#include "machines/mlc.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

using namespace mu_factors;

namespace {

// The least MU an IMAT arc must give per radian of gantry travel (19/180 MU per degree).
constexpr double kMinMUPerRadian = 19 / std::numbers::pi;

// Throws with the beam's index instead of handing on a null beam.
TBeam& BeamAt(const TOzarovaciPlan& plan, int32_t i) {
  TBeam* B = plan.Pole(i);
  if (!B) throw EVemraError("Beam " + std::to_string(i) + " of the plan is missing");
  return *B;
}

// Throws when the beam carries no MU record.
const TMU_Cas& Record(const TBeam& B) {
  if (!B.MU_Time_p()) throw EVemraError("Beam " + std::to_string(B.Cislo) + " has no monitor units");
  return *B.MU_Time_p();
}

// The dose a beam's stored MU (or source time) give, in units of the reference dose: wedged
// part with its wedge factor plus the open part. An internal or motorised wedge's MU already
// carry their wedge share; any other wedge puts everything on the wedged value.
double StoredMUWeight(const TBeam& B, double OF, double F, double D, const std::function<double(const QString&)>& WF) {
  const TMU_Cas& mu = Record(B);
  const TKlFiltr* w = B.Klin_p();
  const bool source = B.OzrJed_p() && IsSource(B.OzrJed_p()->Zareni_p());
  double open = 0, wedged, wf = 1;
  // An internal or motorised wedge keeps the wedge factor at 1. With MUo=60 and MUw=40 the weight
  // is (40+60)·OF·F·D.
  if (w && (w->DruhKlinu == Interni || w->DruhKlinu == Zyrawedge)) {
    open = mu.MUo;
    wedged = mu.MUw;
  } else if (w) {
    // A source unit takes its times Twg or Top instead of the MU. WF is called only in this
    // branch, so its checks run only for these wedges.
    wedged = source ? mu.Twg : mu.MUw;
    wf = WF(w->Kod);
  } else {
    wedged = source ? mu.Top : mu.MUo;
  }
  return wedged * OF * wf * F * D + open * OF * F * D;
}

// Temporary calculation beams, freed whatever happens.
struct TTemporaryCalBeams {
  // The destructor frees whatever list is held, including when an exception leaves
  // ExternalPlan_FluenceMapCalc.
  TCalBeams list;
  ~TTemporaryCalBeams() { FreeCalBeams(list); }
};

}  // namespace

// Derives relative beam weights from the stored MU, with the first beam as reference at 1. For
// example, W0=0.99 and Wi=0.495 give a weight of 0.5. IMRT, dynamic-arc and IMAT plans return
// false without a message.
bool TOzarovaciPlan::VypocetVahPoli() {
  try {
    ResetVypSvz();
    if (TypPlanu == _IMRT || TypPlanu == _ArcDynamic || TypPlanu == _IMAT) return false;
    // Every weight is set to 1 before the calculation beams are first built.
    for (int32_t i = 0; i < PocetPoli(); ++i) BeamAt(*this, i).VahovyFaktor = 1;
    if (!InicializaceVypSvz()) throw EVemraError("Error InicializaceVypSvz");
    double W0 = 0;
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      TBeam& B = BeamAt(*this, i);
      // Portal images are taken with photons; an electron beam has none of the factors read here.
      if (IsElectronBeam(B)) throw EVemraError("Electron beam in a portal plan !");
      const TModelzareniX* model = PhotonModel(B);
      const double D = Calibration(model ? model->AbsDavka.get() : nullptr).D;
      const double r = EquivalentRadius(&B);
      const double OF = model->GetOutpuFactor(r);
      if (!(OF > 0)) throw EVemraError("Wrong output factor !");
      // The output factor and the wedge factor are both read at the beam's equivalent radius r. A
      // non-positive wedge factor throws.
      const double Wi = StoredMUWeight(B, OF, BlockFactor(B), D, [&](const QString& kod) {
        const double wf = model->GetWF(kod, r);
        if (!(wf > 0)) throw EVemraError("Wrong wedge factor !");
        return wf;
      });
      if (i == 0) {
        W0 = Wi;
        // !(W0 > 0) also rejects NaN, and isfinite rejects infinity, so the later divisions stay
        // finite.
        if (!(W0 > 0) || !std::isfinite(W0)) throw EVemraError("The first beam has no monitor units !");
      }
      B.VahovyFaktor = Wi / W0;
    }
    // The calculation beams are rebuilt after the weights changed.
    ResetVypSvz();
    if (!InicializaceVypSvz()) throw EVemraError("Error InicializaceVypSvz");
    return true;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, Function: VypocetVahPoli; ") + e.what());
    return false;
  }
}

// Turns imported MU into segment weights or beam weights. Segment weights are MU·0.01·OF·D per
// calculation beam, and plain beams are weighted from StoredMUWeight. On error it logs and returns
// false, and tmp frees any calculation beams still held.
bool TOzarovaciPlan::ExternalPlan_FluenceMapCalc() {
  static const char* const kMapError = "Class: TOzarovaciPlan; function ExternalPlan_FluenceMapCalc: error !";
  static const char* const kNoCBs = "Class: TOzarovaciPlan; function ExternalPlan_FluenceMapCalc: CBs=nil !";
  TTemporaryCalBeams tmp;
  try {
    ResetVypSvz();
    RozVyp = true;
    for (int32_t b = 0; b < PocetPoli(); ++b) {
      TBeam& B = BeamAt(*this, b);
      TIMRTSequence* seq = B.IMRTSequence_p();
      if (seq) {
        double total = 0;
        // The total is taken before any segment is zeroed, so MUo keeps the full imported sum.
        for (float m : seq->MUs) total += m;
        // WSegs is padded with zeros so that it is at least as long as MUs.
        if (seq->WSegs.size() < seq->MUs.size()) seq->WSegs.resize(seq->MUs.size(), 0.0f);
        size_t i0 = 0;
        // A dynamic sequence's first control point gets 0 MU and 0 weight, and weighting starts at
        // index 1.
        if (seq->Dynamicky) {
          if (!seq->WSegs.empty()) seq->WSegs[0] = 0;
          if (!seq->MUs.empty()) seq->MUs[0] = 0;
          i0 = 1;
        }
        // Imported MU below the delivery resolution are no segment at all.
        for (size_t i = i0; i < seq->MUs.size(); ++i) {
          if (std::fabs(double(seq->MUs[i])) <= 1e-4) {
            seq->MUs[i] = 0;
            seq->WSegs[i] = 0;
          } else {
            // A weight of 1 stands in until the calculation beam below sets the real weight.
            // Segments that no calculation beam reaches keep it.
            seq->WSegs[i] = 1;
          }
        }
        if (!B.MU_Time_p()) B.setMU_Time_p(std::make_unique<TMU_Cas>());
        B.MU_Time_p()->MUo = total;
        const TXOzarovac* machine = B.OzrJed_p() ? B.OzrJed_p()->Owner : nullptr;
        const TMLC* mlc = machine ? machine->MLC.get() : nullptr;
        // Only for an MLC without X jaws and without a backup collimator are the beam's MLC and
        // field rebuilt from the sequence's leaves.
        if (mlc && mlc->NoXJaw && !mlc->BackUpClona) {
          B.MLCzIMRTSekvence();
          seq->RozPoli_Z_Listku();
        }
        if (!B.CreateFluenceMapForIMRT()) throw EVemraError(kMapError);
        tmp.list = CreateCBs(&B);
        if (tmp.list.empty()) throw EVemraError(kNoCBs);
        for (size_t j = 0; j < tmp.list.size(); ++j) {
          const TCalBeam* cb = tmp.list[j].get();
          // Calculation beam j pairs with segment j+i0. In a dynamic sequence, beam 0 therefore
          // weights segment 1.
          const size_t k = j + i0;
          if (!cb || k >= seq->MUs.size() || !(seq->MUs[k] > 0)) continue;
          if (!cb->MZX) throw EVemraError("The segment's unit has no photon model");
          const double D = Calibration(cb->MZX->AbsDavka.get()).D;
          // For example, 50 MU with OF=1.01 and D=1 give 50·0.01·1.01·1=0.505.
          seq->WSegs[k] = float(double(seq->MUs[k]) * 0.01 * cb->GetOF() * D);
          if (seq->WSegs[k] == 0) throw EVemraError("Weight of segment:" + std::to_string(k) + " =0");
        }
        FreeCalBeams(tmp.list);
      } else {
        // The weight is set to 1 before the map and the calculation beams are built, and is
        // replaced at the end of this branch.
        B.VahovyFaktor = 1;
        B.CreateFluenceMap();
        if (!B.FluencniMapa_p()) throw EVemraError(kMapError);
        tmp.list = CreateCBs(&B);
        if (tmp.list.empty() || !tmp.list.front()) throw EVemraError(kNoCBs);
        const TCalBeam& cb = *tmp.list.front();
        const double OF = cb.GetOF();
        const double D = cb.GetD_100();
        // The unit's tray factor is used when the calculation beam has a unit; otherwise 1 is
        // used.
        const double F = BlockFactor(B, cb.OzrJed ? cb.OzrJed->TrayFactor_p() : 1.0);
        // The absolute dose of the beam's MU, D being per 100 MU as for the segments above:
        // without the 1/100 an open beam would weigh a hundred times its segmented neighbours.
        B.VahovyFaktor = 0.01 * StoredMUWeight(B, OF, F, D, [&](const QString& kod) {
          if (!cb.MZX) throw EVemraError("Wrong wedge factor !");
          // The wedge factor is read at the radius Ectv/√π of the calculation beam.
          return cb.MZX->GetWF(kod, cb.Ectv / std::sqrt(std::numbers::pi));
        });
        FreeCalBeams(tmp.list);
      }
    }
    InicializaceVypSvz();
    return true;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, Function: ExternalPlan_FluenceMapCalc; ") + e.what());
    return false;
  }
}

// Sets NormH again and recalculates the histograms, then discards every beam's MU. A sum plan is
// normalised to its total dose. Any other plan is normalised to the direct dose at its ICRU point,
// or -1 when it has none.
void TOzarovaciPlan::Renormalizace(bool VzdyPrepocitatHistogramy) {
  if (Souctovy) {
    NormH = CelkovaDavka_p();
  } else {
    const TDavkovyBod* icru = DavkoveBody ? DavkoveBody->ICRUPoint_p() : nullptr;
    // DavkaBod_BezLI can itself give 0 or -1, and that value becomes NormH.
    NormH = icru ? DavkaBod_BezLI(icru->P) : -1.0;
  }
  PrepocitatHistogramy(VzdyPrepocitatHistogramy);
  for (int32_t i = 0; i < PocetPoli(); ++i) {
    TBeam* B = Pole(i);
    if (!B) continue;
    if (TIMRTSequence* seq = B->IMRTSequence_p()) seq->ZeroMUs();
    B->UvolniMU();
  }
  // The sum plan holding this plan adds up doses that no longer hold.
  TOzarovaciPlan* sum = Owner ? Owner->PlanJeObsazen_v_SumPlanu(Nazev) : nullptr;
  // A plan that is its own sum plan is not cleared.
  if (!sum || sum == this) return;
  if (sum->VoxelField) sum->VoxelField->ZeroDoseField();
  if (TKolekceHistogramu* hs = sum->KolekceHistogramu.get()) {
    for (int32_t i = 0; i < hs->Count(); ++i) {
      THistogram* h = hs->Histogram(i);
      if (!h) continue;
      h->Integralni.clear();
      h->Diferencialni.clear();
      // The sum plan's dose field and every histogram are emptied, so they show nothing until they
      // are recalculated.
      h->Dmin = h->Dmax = h->Dstr = 0;
    }
  }
}

// Recalculates the MU of an IMRT, dynamic-arc or IMAT plan after renormalisation. It then counts
// segments that break the minimum-MU rule and warns once with the count. It returns false after
// reporting when the plan type is wrong or the MU calculation fails.
bool TOzarovaciPlan::PoIMRTrenormalizaci() {
  try {
    if (TypPlanu != _IMRT && TypPlanu != _ArcDynamic && TypPlanu != _IMAT)
      throw EVemraError("Not supported type treatment plan !");
    bool weighted = false;
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      TBeam& B = BeamAt(*this, i);
      TIMRTSequence* seq = B.IMRTSequence_p();
      if (seq) {
        seq->ZeroMUs();
        // weighted stays true only if the first beam has a sequence and every sequence reports
        // non-zero segment weights.
        weighted = i == 0 ? seq->WSegNotZero() : weighted && seq->WSegNotZero();
      }
      if (!seq || seq->FMS.empty()) B.CreateFluenceMapForIMRT();
    }
    if (!weighted || !IMRT_MU()) throw EVemraError("Calculation of MU fault !");
    int32_t N = 0;
    QString warning;
    if (TypPlanu == _IMRT && KolekceIMRTObjemu) {
      const double minMU = KolekceIMRTObjemu->MinPocetMU;
      for (int32_t i = 0; i < PocetPoli(); ++i) {
        if (const TIMRTSequence* seq = BeamAt(*this, i).IMRTSequence_p()) {
          // Every segment below MinPocetMU counts, including zeroed ones such as a dynamic
          // sequence's first control point.
          for (float m : seq->MUs) N += m < minMU ? 1 : 0;
        }
      }
      warning = QStringLiteral("minMU/Seg constraint violated now (%1x)").arg(N);
    } else if (TypPlanu == _IMAT) {
      for (int32_t i = 0; i < PocetPoli(); ++i) {
        const TBeam& B = BeamAt(*this, i);
        const TIMRTSequence* seq = B.IMRTSequence_p();
        if (!seq) continue;
        const bool increasing = B.Uhel.SmerKyvu == 1;
        // A negative PocetSeg counts as 0, and the shortest of the three lengths bounds the loop.
        const size_t n = std::min({size_t(std::max(seq->PocetSeg, 0)), seq->Gantry.size(), seq->MUs.size()});
        for (size_t l = 1; l < n; ++l) {
          const double a = seq->Gantry[l], b = seq->Gantry[l - 1];
          double travel;
          if (increasing) {
            // Travel wraps through 2π in the beam's direction. Going up from 6.2 to 0.1 rad gives
            // 0.1+2π-6.2≈0.183, and equal angles give a full turn.
            travel = a > b ? a - b : a + 2 * std::numbers::pi - b;
          } else {
            travel = a < b ? b - a : b + 2 * std::numbers::pi - a;
          }
          // The MU of control point l is spread over the travel that reaches it. For example, 1 MU
          // over 0.183 rad gives 5.46 MU/rad, below about 6.05, so it counts.
          if (seq->MUs[l] / travel < kMinMUPerRadian) ++N;
        }
      }
      warning = QStringLiteral("minMU/deg constraint violated!!! (%1x)").arg(N);
    }
    if (N > 0) VmRMessageBox(warning, LanguageText(1061), 0, 2, -1, -1);
    return true;
  } catch (const std::exception& e) {
    ReportError("Class", "TOzarovaciPlan", "method", "PoIMRTrenormalizaci", e.what());
    return false;
  }
}

// Only NormH changes here. Histograms, MU and sum plans are left as they are, unlike in
// Renormalizace.
void TOzarovaciPlan::RenormProVerifIsosdos(double NH) { NormH = NH; }
