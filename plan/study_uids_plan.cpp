// What the study's UIDs need of its plans: the plan's own UID and the images of its beams.

#include "ct/beam_images.h"
#include "ct/study.h"
#include "plan/plan.h"

bool TCTStudy::JePlan(const TVemraObject* Plan) { return dynamic_cast<const TOzarovaciPlan*>(Plan) != nullptr; }

void TCTStudy::SetPlanUID(TVemraObject& Plan, const QString& UID) {
  if (auto* p = dynamic_cast<TOzarovaciPlan*>(&Plan)) p->setSOPI_UID_p(UID);
}

std::vector<std::pair<TDRR*, TSimImg*>> TCTStudy::ObrazyPoliPlanu(const TVemraObject& Plan) {
  std::vector<std::pair<TDRR*, TSimImg*>> images;
  const auto* p = dynamic_cast<const TOzarovaciPlan*>(&Plan);
  if (!p) return images;
  for (int32_t k = 0; k < p->PocetPoli(); ++k) {
    const TBeam* b = p->Pole(k);
    images.emplace_back(b ? b->DRR_p() : nullptr, b ? b->SimImg_p() : nullptr);
  }
  return images;
}
