#pragma once
// A study whose body model the test fills voxel by voxel, and a free-standing beam whose entry
// point, focus distance and angles the test sets: what the DRR calculation reads, without a plan.

#include "beam/beam.h"
#include "ct/body_model.h"
#include "ct/study.h"

#include <functional>
#include <memory>
#include <numbers>

namespace view_drr {

inline constexpr double kDeg = std::numbers::pi / 180;

// X x Y x Z voxels of size `voxel` from `origin`, value fill(i, j, k); the study's box is the
// model's box grown by `margin` in x and y.
inline std::unique_ptr<TCTStudy> ModelStudy(const T3DPointR& origin, const T3DPointR& voxel, const T3Dim& dims,
                                            const std::function<uint16_t(int, int, int)>& fill, double margin = 1) {
  auto study = std::make_unique<TCTStudy>();
  auto model = std::make_unique<TModelTela>(origin, voxel, dims);
  auto& v = model->MaticeRelElHust_p();
  for (uint32_t k = 0; k < dims.Z; ++k)
    for (uint32_t j = 0; j < dims.Y; ++j)
      for (uint32_t i = 0; i < dims.X; ++i) v[k][j][i] = fill(int(i), int(j), int(k));
  T3DRect box = model->_3DRect_p();
  box.LB.x -= margin;
  box.LB.y -= margin;
  box.RT.x += margin;
  box.RT.y += margin;
  study->_3DRect = box;
  study->setModelTela(std::move(model));
  return study;
}

// A beam without plan: entry point E, focus-entry distance d, start gantry and couch angles in
// degrees.
inline std::unique_ptr<TBeam> AxisBeam(const T3DPointR& E, double d, double gantry, double couch) {
  auto b = std::make_unique<TBeam>();
  b->setPocG_p(gantry * kDeg);
  b->setPocStul_p(couch * kDeg);
  b->BodVstupuCP[0] = E;
  b->OK = d;
  return b;
}

// A closed rectangle outline.
inline ArrayOfRPoints Rect(double left, double bottom, double right, double top) {
  return {{left, bottom}, {right, bottom}, {right, top}, {left, top}, {left, bottom}};
}

}  // namespace view_drr
