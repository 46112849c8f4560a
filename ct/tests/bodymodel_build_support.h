#pragma once
// Small studies for the body-model builder tests: transverse slices with uniform CT images and a
// rectangular body outline.

#include "core/parallel_for.h"
#include "ct/body_model.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace bodymodel_build_test {

// Sets the worker count of the library's parallel work for one scope.
class ScopedWorkers {
 public:
  explicit ScopedWorkers(int n) { SetWorkerCount(n); }
  ~ScopedWorkers() { SetWorkerCount(0); }
};

// Voxel values of a model by value.
inline std::map<uint16_t, int64_t> Histogram(const TModelTela& m) {
  std::map<uint16_t, int64_t> h;
  for (const auto& plane : m.MaticeRelElHust_p())
    for (const auto& row : plane)
      for (uint16_t v : row) ++h[v];
  return h;
}

// A study of transverse slices at the coordinates zs, each with a matrix of pixel size px over
// the given extent filled with ct, and a rectangular body outline (x0..x1, y0..y1) on the slices
// flagged in withBody.
struct SliceSpec {
  double z;
  bool body = true;
  double px = 1.0;
  uint16_t ct = 1000;
};

inline std::unique_ptr<TCTStudy> RectStudy(const std::vector<SliceSpec>& slices, double x0 = -10, double x1 = 10,
                                    double y0 = -10, double y1 = 10, TRectR extent = {-20, 20, 20, -20}) {
  auto study = std::make_unique<TCTStudy>();
  const QString body = study->Struktury_p()->IDStrukturyTelo();
  const ArrayOfRPoints outline{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
  for (const SliceSpec& s : slices) {
    auto rez = std::make_unique<TCTRez>(study.get());
    rez->setSouradnice_p(s.z);
    if (s.body) {
      auto o = std::make_unique<TObrysStruktury>(body, true, false, std::make_unique<TVemraList>());
      o->PridaniKrivky(outline, 0);
      rez->PridejObrysStruktury(o);
    }
    auto m = std::make_unique<TCTMaticeObjekt>(extent, TPointR{s.px, s.px});
    for (auto& row : m->Matice) std::fill(row.begin(), row.end(), s.ct);
    rez->SetCTMatici(std::move(m), CTM_R);
    study->AddRez(std::move(rez));
  }
  return study;
}

// A closed rectangle from (x0, y0) to (x1, y1).
inline ArrayOfRPoints RectOutline(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
}

}  // namespace bodymodel_build_test
