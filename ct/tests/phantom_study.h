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
#include "ct/study_lookup_interim.h"
#include "geometry/contour_tests.h"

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

// The density matrix of a slice: 1 mm pixels over the outline's box widened by 15 mm in x and by
// 100 mm in y, density x 1000 at the pixel centres inside the outline.
inline std::unique_ptr<TCTMaticeObjekt> DensityMatrix(const ArrayOfRPoints& outline) {
  const double hw = Round(kWidth / 2.0), hh = Round(kHeight / 2.0);
  TRectR r;
  r.Left = -hw - 15;
  r.Right = hw + 15;
  r.Bottom = -hh - 100;
  r.Top = hh + 100;
  auto m = std::make_unique<TCTMaticeObjekt>(r, TPointR{1.0, 1.0});
  for (int32_t i = 0; i < m->Rows(); ++i) {
    for (int32_t j = 0; j < m->Columns(); ++j) {
      const TPointR c{r.Left + j + 0.5, r.Bottom + i + 0.5};
      if (PointInsideContour(outline, int(outline.size()) - 1, c)) m->SetValueOfMatrix(i, j, 1000);
    }
  }
  return m;
}

// Slices, outlines, matrices, couch, patient position, study box and state; no body model.
inline std::unique_ptr<TCTStudy> BuildWithoutModel() {
  auto study = std::make_unique<TCTStudy>();
  const ArrayOfRPoints outline = Outline();
  const QString body = study->Struktury_p()->ZiskejStrukturuTelo()->Popis_p();
  const int32_t half = Round(kLength / 2.0);
  const int32_t slices = Round(double(kLength) / kSliceDistance) + 1;
  for (int32_t s = 0; s < slices; ++s) {
    auto rez = std::make_unique<TCTRez>(study.get());
    rez->setSouradnice_p(-half + s * kSliceDistance);
    auto o = std::make_unique<TObrysStruktury>(body, true, false, std::make_unique<TVemraList>());
    o->PridaniKrivky(outline, 0);
    rez->PridejObrysStruktury(o);
    rez->SetCTMatici(DensityMatrix(outline), CTM_R);
    study->AddRez(std::move(rez));
  }
  study->setStul_p({0, kCouchY, 0});
  study->setPolohaPac_p(HFS);
  study_lookup::Spocti3DRect(*study);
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
