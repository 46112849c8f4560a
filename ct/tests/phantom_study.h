#pragma once
// The acceptance-test phantom, built with library calls, shared by the tests of every folder that
// needs a study: a water box 50 mm wide (x) and 160 mm high (y) outlined on eleven transverse
// slices at z = -25, -20, ..., 25, each with a density matrix of 1 mm pixels over x -40..40 and
// y -180..180 (1000 inside the outline, 0 outside), the couch at y = -80, patient position HFS,
// the study approved, and the body model built without fixation.
//
// Include it; never copy it.

#include "core/numeric.h"
#include "core/types.h"
#include "ct/body_model.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"

#include <memory>

namespace phantom_study {

inline constexpr int32_t kWidth = 50;
inline constexpr int32_t kHeight = 160;
inline constexpr int32_t kLength = 50;
inline constexpr int32_t kSliceDistance = 5;
inline constexpr double kCouchY = -80.0;

// The closed rectangle (-25, -80), (-25, 80), (25, 80), (25, -80), (-25, -80).
inline ArrayOfRPoints Outline() {
  const double hw = Round(kWidth / 2.0), hh = Round(kHeight / 2.0);
  return {{-hw, -hh}, {-hw, hh}, {hw, hh}, {hw, -hh}, {-hw, -hh}};
}

// Slices, outlines, matrices, couch, patient position, study box and state; no body model. Another
// body outline, slice count or slice distance gives a block of water elsewhere (the matrices
// follow the outline's box).
inline std::unique_ptr<TCTStudy> BuildWithoutModel(const ArrayOfRPoints& outline = Outline(),
                                                   int32_t slices = Round(double(kLength) / kSliceDistance) + 1,
                                                   double sliceDistance = kSliceDistance) {
  auto study = std::make_unique<TCTStudy>();
  const QString body = study->Struktury_p()->ZiskejStrukturuTelo()->Popis_p();
  const double half = (slices - 1) * sliceDistance / 2;
  for (int32_t s = 0; s < slices; ++s) {
    auto rez = std::make_unique<TCTRez>(study.get());
    rez->setSouradnice_p(-half + s * sliceDistance);
    auto o = std::make_unique<TObrysStruktury>(body, true, false, std::make_unique<TVemraList>());
    o->PridaniKrivky(outline, 0);
    rez->PridejObrysStruktury(o);
    study->AddRez(std::move(rez));
  }
  // The matrices once every outline is in: each is sized from the body's box over all slices.
  for (int32_t s = 0; s < study->PocetRezu(); ++s) study->Rez(s)->VypocetSyntetickeMaticeHustot(*study->Struktury_p());
  study->setStul_p({0, kCouchY, 0});
  study->setPolohaPac_p(HFS);
  study->Spocti3DRect();
  study->setStav_p(approved);
  return study;
}

// The phantom with its body model, as the application builds it.
inline std::unique_ptr<TCTStudy> Build() {
  auto study = BuildWithoutModel();
  study->ZrusModeltela();
  study->VytvorModelTela(nullptr, false);
  return study;
}

}  // namespace phantom_study
