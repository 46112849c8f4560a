// The plan's calculation beams: one per partial beam, in beam order, each beam a contiguous run
// of slots. The fluence maps still missing are made first on the calling thread; the partial
// beams of an arc or of a segment sequence are then built in parallel, each body writing only
// its own slot.

#include "beam/beam.h"
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "core/stream.h"
#include "dosecalc/calc_beam.h"
#include "machines/blocks.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

// Which partial beams of a segment loop have a map to be built from.
bool SegmentHasMap(const TIMRTSequence* seq, int32_t p) {
  return !seq || (size_t(p) < seq->FMS.size() && seq->FMS[size_t(p)]);
}

// Builds partial beams 0..n-1 of B into slots f..f+n-1 in parallel; a segment without its map
// leaves its slot empty.
void BuildRun(TCalBeams& list, TBeam& B, int32_t f, int32_t n) {
  const TIMRTSequence* seq = B.IMRTSequence_p();
  std::string error;
  const bool ok = ParallelFor(
      size_t(n),
      [&](size_t i) {
        const int32_t p = int32_t(i);
        list[size_t(f + p)] = SegmentHasMap(seq, p) ? TCalBeam::Create(B, f + p, p) : nullptr;
      },
      0, &error);
  if (!ok) throw EVemraError(error);
}

// The partial beams of B; a count that failed (its line is written) cannot be built.
int32_t PartialBeams(const TBeam& B) {
  const int32_t n = B.PocetParSvaz();
  if (n < 0) throw EVemraError("The partial beams of beam " + std::to_string(B.Cislo) + " could not be counted");
  return n;
}

TBeam& BeamAt(const TOzarovaciPlan& plan, int32_t b) {
  TBeam* B = plan.Pole(b);
  if (!B) throw EVemraError("Beam " + std::to_string(b) + " of the plan is missing");
  return *B;
}

bool IsElectronBeam(const TBeam& B) { return B.OzrJed_p() && B.OzrJed_p()->Zareni_p() == elektrony; }

}  // namespace

bool TOzarovaciPlan::InicializaceVypSvz() {
  try {
    if (!VypSvz.empty()) FreeCalBeams(VypSvz);
    const int32_t beams = PocetPoli();
    for (int32_t b = 0; b < beams; ++b) {
      TBeam& B = BeamAt(*this, b);
      if (IsElectronBeam(B)) {
        if (!B.Blocks_p() || B.Blocks_p()->PocetBloku() == 0) continue;
        if (!B.FluencniMapa_p()) B.CreateFluenceMap();
        if (!B.FluencniMapa_p()) throw EVemraError("Fluence map for beam was not created");
      } else if (TIMRTSequence* seq = B.IMRTSequence_p()) {
        if (seq->FMS.empty()) B.CreateFluenceMapForIMRT();
        if (seq->FMS.empty()) throw EVemraError("Fluence map is missing-IMRT/IMAT");
      } else {
        if (!B.FluencniMapa_p()) B.CreateFluenceMap();
        if (!B.FluencniMapa_p()) throw EVemraError("Error calculation flunce map");
      }
    }
    std::vector<int32_t> counts(size_t(beams), 0);
    int64_t N = 0;
    for (int32_t b = 0; b < beams; ++b) N += counts[size_t(b)] = PartialBeams(BeamAt(*this, b));
    if (N == 0) throw EVemraError("No field");
    VypSvz.resize(size_t(N));
    int32_t f = 0;
    for (int32_t b = 0; b < beams; ++b) {
      TBeam& B = BeamAt(*this, b);
      const int32_t n = counts[size_t(b)];
      const TIMRTSequence* seq = B.IMRTSequence_p();
      if (B.TechnikaOzareni_p() == KYV || (seq && !B.FluencniMapa_p())) {
        BuildRun(VypSvz, B, f, n);
      } else if (n > 0) {
        VypSvz[size_t(f)] = TCalBeam::Create(B, f, 0);
      }
      f += n;
    }
    for (size_t k = 0; k < VypSvz.size(); ++k) {
      if (VypSvz[k] && !VypSvz[k]->inicializovan)
        throw EVemraError("Cal. beam no: " + std::to_string(k) + "was not inticialized");
    }
    if (Souctovy && !VypocetKoefSumPlanu()) throw EVemraError("VypocetKoefSumPlanu fault !");
    return true;
  } catch (const std::exception& e) {
    ResetVypSvz();
    ReportError("Class", "TOzarovaciPlan", "Function", "InicializaceVypSvz", e.what());
    return false;
  }
}

TCalBeams TOzarovaciPlan::CreateCBs(TBeam* B) {
  TCalBeams vf;
  try {
    const int32_t beams = PocetPoli();
    std::vector<int32_t> counts(size_t(beams), 0);
    int64_t N = 0;
    for (int32_t b = 0; b < beams; ++b) {
      if (!B || &BeamAt(*this, b) == B) N += counts[size_t(b)] = PartialBeams(BeamAt(*this, b));
    }
    if (N == 0) throw EVemraError("No field !");
    vf.resize(size_t(N));
    int32_t i = 0;
    for (int32_t b = 0; b < beams; ++b) {
      TBeam& Beam = BeamAt(*this, b);
      if (B && &Beam != B) continue;
      const int32_t n = counts[size_t(b)];
      if (Beam.TechnikaOzareni_p() == KYV || Beam.IMRTSequence_p()) {
        BuildRun(vf, Beam, i, n);
      } else if (n > 0) {
        vf[size_t(i)] = TCalBeam::Create(Beam, i, 0);
      }
      i += n;
    }
    for (size_t k = 0; k < vf.size(); ++k) {
      if (vf[k] && !vf[k]->inicializovan)
        throw EVemraError("Cal. beam no: " + std::to_string(k) + " was not inticialized");
    }
  } catch (const std::exception& e) {
    FreeCalBeams(vf);
    ReportError("Class", "TOzarovaciPlan", "Function", "CreateCBs", e.what());
  }
  return vf;
}

std::vector<TCalBeam*> CalBeamsOfBeamByPlace(const TOzarovaciPlan& plan, const TCalBeams& list, const TBeam* B) {
  size_t first = list.size(), at = 0, n = 0;
  for (int32_t b = 0; b < plan.PocetPoli(); ++b) {
    const TBeam* other = plan.Pole(b);
    const int32_t count = other ? other->PocetParSvaz() : -1;
    if (count < 0) return CalBeamsOfBeam(list, B);
    if (other == B) first = at, n = size_t(count);
    at += size_t(count);
  }
  if (at != list.size() || first >= list.size()) return CalBeamsOfBeam(list, B);
  std::vector<TCalBeam*> run;
  for (size_t k = first; k < first + n; ++k) {
    if (list[k] && list[k]->Beam != B) return CalBeamsOfBeam(list, B);
    run.push_back(list[k].get());
  }
  return run;
}

TCalBeam* TOzarovaciPlan::GetCalBeam(const TBeam* Beam, int32_t k) const {
  // An arc's partial beams by place, so that an empty first slot does not shift the rest.
  if (Beam && Beam->TechnikaOzareni_p() == KYV && k >= 0) {
    const std::vector<TCalBeam*> run = CalBeamsOfBeamByPlace(*this, VypSvz, Beam);
    if (size_t(k) < run.size()) return run[size_t(k)];
  }
  return CalBeamOfBeam(VypSvz, Beam, k);
}

double TOzarovaciPlan::EquivalentRadius(const TBeam* B) const {
  if (!B) return -1;
  if (B->TechnikaOzareni_p() == KYV && B->IMRTSequence_p()) return -1;
  const std::vector<TCalBeam*> run = CalBeamsOfBeam(VypSvz, B);
  // Without a calculation beam in the first position the radius is unknown: the callers fail
  // with their own messages on a negative radius.
  if (run.empty() || !run.front()) return -1;
  return run.front()->Ectv / std::sqrt(std::numbers::pi);
}
