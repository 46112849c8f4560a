/*
 * Builds the synthetic phantom study: the same closed rectangular body outline on every slice,
 * then the density matrices, couch, patient position, state, body model, date and a new UID.
 */
#include "app/phantom_study.h"

#include "core/clock.h"
#include "core/numeric.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"

namespace {
constexpr int32_t kWidth = 50;
constexpr int32_t kHeight = 160;
constexpr int32_t kLength = 50;
constexpr int32_t kSliceDistance = 5;
}  // namespace

std::unique_ptr<TCTStudy> BuildPhantom(TProgressBar* progress) {
  auto study = std::make_unique<TCTStudy>();
  // hw = 25 and hh = 80, so the outline spans 50 by 160; the first corner repeats at the end to
  // close it.
  const double hw = Round(kWidth / 2.0), hh = Round(kHeight / 2.0);
  const ArrayOfRPoints outline{{-hw, -hh}, {-hw, hh}, {hw, hh}, {hw, -hh}, {-hw, -hh}};
  const int32_t half = Round(kLength / 2.0);
  // Round(50 / 5) + 1 = 11 slices, at -25, -20, ... 25.
  const int32_t slices = Round(double(kLength) / kSliceDistance) + 1;
  for (int32_t s = 0; s < slices; ++s) {
    auto rez = std::make_unique<TCTRez>(study.get());
    rez->setSouradnice_p(-half + s * kSliceDistance);
    const QString body = study->Struktury_p()->ZiskejStrukturuTelo()->Popis_p();
    auto o = std::make_unique<TObrysStruktury>(body, true, false, std::make_unique<TVemraList>());
    o->PridaniKrivky(outline, 0);
    rez->PridejObrysStruktury(o);
    study->AddRez(std::move(rez));
  }
  // The matrices once every outline is in: each is sized from the body's box over all slices.
  for (int32_t s = 0; s < study->PocetRezu(); ++s) study->Rez(s)->VypocetSyntetickeMaticeHustot(*study->Struktury_p());
  study->setStul_p({0, -80, 0});
  study->setPolohaPac_p(HFS);
  study->Spocti3DRect();
  study->setStav_p(approved);
  study->ZrusModeltela();
  study->VytvorModelTela(progress, false);
  study->setDatum_p(DateTimeToOle(vemra_clock::Now()));
  study->VytvorNoveUID(0, nullptr, QString());
  return study;
}
