// The beam's-eye views of a plan's beams, and what a picture asks of the plan its beam lies in.

#include "beam/beam.h"
#include "core/dose_points.h"
#include "core/error_output.h"
#include "ct/bev_picture.h"
#include "ct/study.h"
#include "plan/plan.h"

// Gives each beam a BEV picture, creating it if it is missing, and refreshes every picture. It
// returns at once only when the plan has neither a beams list nor the sum flag.
void TOzarovaciPlan::InicializaceBEVs() {
  if (!KolekcePoli && !Souctovy) return;
  for (int32_t i = 0; i < PocetPoli(); ++i) {
    TBeam* beam = Pole(i);
    if (!beam) continue;
    // The point is saved before the fill and the update and written back at the end, so BodCPS_p
    // is the same after the call as before, whatever those steps do to it.
    const T3DPointR isocentre = beam->BodCPS_p();
    if (!beam->BevRez_p()) {
      beam->NaplneniBoduCPPoleObecne(isocentre, 1);
      beam->setBevRez_p(std::make_unique<TBevRez>(beam));
    }
    beam->BevRez_p()->UpDate(-1);
    beam->setBodCPS_p(isocentre);
  }
}

// Only beams that already have a picture get the new background; no picture is created here, so
// InicializaceBEVs must run first.
void TOzarovaciPlan::UpdateBEVs(TBeVRezPodklad podklad) {
  for (int32_t i = 0; i < PocetPoli(); ++i) {
    TBeam* beam = Pole(i);
    if (!beam || !beam->BevRez_p()) continue;
    beam->BevRez_p()->setPodklad_p(podklad);
    beam->BevRez_p()->UpDate(-1);
  }
}

// CTS is the study reached through beam, then plan, then the plan's owner; it is null if any link
// in that chain is missing.
TBevRez::TBevRez(TBeam* Owner) : Beam(Owner) {
  const TOzarovaciPlan* plan = Owner ? Owner->Owner_p() : nullptr;
  CTS = plan ? plan->Owner_p() : nullptr;
}

// Rebuilds BEV_DP from scratch on each call, adding one projected point for each non-null dose
// point, in list order. It is left empty when the plan has no dose points. BEV_ICRU is written
// only when an ICRU point exists; otherwise it keeps its earlier value.
void TBevRez::UpdateDBody(const T3DTransformace& Transf, const T3DPointR& OtOhnisko, const T3DPointR& OtBodVystupu) {
  try {
    BEV_DP.clear();
    const TOzarovaciPlan* plan = Beam ? Beam->Owner_p() : nullptr;
    const TKolekceDavkovychBodu* points = plan ? plan->DavkoveBody_p() : nullptr;
    if (!points) return;
    const Frame fr{Transf, Beam->GetBodVstupuCP(1), OtOhnisko, OtBodVystupu};
    for (int32_t i = 0; i < points->Count(); ++i) {
      const TDavkovyBod* p = points->ZiskejDavkovyBod(i);
      if (p) BEV_DP.push_back(fr.Project(p->P, false));
    }
    if (const TDavkovyBod* icru = points->ICRUPoint_p()) BEV_ICRU = fr.Project(icru->P, false);
  } catch (const std::exception& e) {
    ReportError("Class", "TBevRez", "method", "UpdateDBody", e.what());
  }
}
