#pragma once
// The fixture of the isodose-picture and plan-drawing tests: the plan on the shared phantom with a
// dose grid filled by the test (every node calculated, NormH set), isodose levels of the test's
// choosing, and conversions between the system's colour values and picture pixels.

#include "core/dose_grids.h"
#include "core/image_matrix.h"
#include "core/isodose.h"
#include "ct/body_model.h"
#include "ct/slice.h"
#include "plan/tests/plan_services_support.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>

namespace plot_isodose {

// A colour value (red in the low byte) as a picture pixel, and an RGB888 pixel back.
inline QRgb Rgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline QRgb Grey(int g) { return qRgb(g, g, g); }

struct Level {
  double percent;
  bool visible;
  TColor colour;
};

inline TISD MakeLevels(std::initializer_list<Level> levels) {
  TISD out;
  for (const Level& l : levels) {
    RPropertiesOfIsodose r;
    r.Value = uint16_t(std::lround(l.percent * 100));
    r.Visible = l.visible;
    r.Pen.Display = RPen{l.colour, pmCopy, psSolid, {}, 1};
    r.Pen.Printer = r.Pen.Display;
    out.push_back(r);
  }
  return out;
}

// The grid of the picture tests lies inside the phantom's body: nodes every 5 mm over x -20..20,
// y -60..60 and z -20..20.
inline constexpr double kStep = 5;
inline const T3DPointR kOrigin{-20, -60, -20};
inline const T3Dim kNodes{9, 25, 9};
inline constexpr double kNormH = 2.5;  // grid units of 100 %

class Fixture : public plan_services::PlanFixture {
 protected:
  // Every node calculated with relative dose f(P) (times NormH in the grid).
  void FillGrid(const std::function<double(const T3DPointR&)>& f) {
    ASSERT_TRUE(plan_->InicializaceVoxelField(kStep, kOrigin, kNodes));
    TVoxelField& g = *plan_->VoxelField;
    for (uint32_t k = 0; k < kNodes.Z; ++k)
      for (uint32_t j = 0; j < kNodes.Y; ++j)
        for (uint32_t i = 0; i < kNodes.X; ++i) {
          const T3DPointR P{kOrigin.x + kStep * i, kOrigin.y + kStep * j, kOrigin.z + kStep * k};
          g.DoseField[size_t(i + kNodes.X * (j + kNodes.Y * k))] = TDoseElement{C_Calculated, {}, f(P) * kNormH};
        }
    plan_->setNormH_p(kNormH);
  }
  void SetLevels(std::initializer_list<Level> levels) { plan_->ParamZobIsodos->setIsodosy_x100(MakeLevels(levels)); }

  // Writes v into the body-model voxel that holds P.
  void MarkBodyVoxel(const T3DPointR& P, uint16_t v) {
    TModelTela& m = *study_->ModelTela_p();
    const auto i = size_t(std::floor((P.x - m.Pocatek_p().x) / m.RozVoxelu_p().x));
    const auto j = size_t(std::floor((P.y - m.Pocatek_p().y) / m.RozVoxelu_p().y));
    const auto k = size_t(std::nearbyint((P.z - m.Pocatek_p().z) / m.RozVoxelu_p().z));
    m.MaticeRelElHust_p()[k][j][i] = v;
    ASSERT_EQ(m.RelElHust_1000(P), v);
  }

  // A slice of the study's kind and coordinate with a raw image over rect (1 mm pixels) whose
  // value rises along x, so that every column has its own grey.
  std::unique_ptr<TCTRez> SliceWithImage(TypRoviny kind, double s, const TRectR& rect) {
    auto r = std::make_unique<TCTRez>(study_.get());
    r->setTypeOfSlice(kind);
    r->setSouradnice_p(s);
    auto m = std::make_unique<TCTMaticeObjekt>(rect, TPointR{1, 1});
    for (auto& row : m->Matice)
      for (size_t c = 0; c < row.size(); ++c) row[c] = uint16_t(400 + 10 * c);
    m->CTWindow = TCTWindow{pozitiv, {}, 0, 2000};
    r->SetCTMatici(std::move(m), CTM_R);
    return r;
  }
};

}  // namespace plot_isodose
