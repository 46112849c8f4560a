#pragma once
// A water block for the dose tests, built like the acceptance-test phantom: a square body
// outline 400 mm wide (x from -200 to 200) and 320 mm deep (y from -320 up to the surface at
// y = 0) on transverse slices every 5 mm from z = -200 to 200, synthetic density matrices
// (density x 1000, read through an identity CT-to-density curve), the couch under the block and
// the body model built from them. Enough for a 200 x 200 mm field from above to 300 mm depth.
//
// Optionally a 50 mm slab across the beam (y from -50 to -100) of lung (0.25) or bone (1.8),
// each a structure with its own density and its own outline on every slice. The matrices have
// 2 mm pixels, so the body model's voxel edges fall on the block's and the slab's faces. With
// `tight` the matrices and the body model end at the block's faces: the block is water to the
// edges of the model's box.
//
// Include it; never copy it.

#include "core/types.h"
#include "ct/body_model.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"

#include <memory>

namespace water_block {

inline constexpr double kHalfWidth = 200;  // x and z
inline constexpr double kDepth = 320;
inline constexpr double kSliceDistance = 5;
inline constexpr double kPixel = 2;
inline constexpr double kSlabTop = -50;
inline constexpr double kSlabBottom = -100;

enum class Slab { none, lung, bone };

inline double SlabDensity(Slab s) { return s == Slab::lung ? 0.25 : s == Slab::bone ? 1.8 : 1.0; }
inline QString SlabName(Slab s) { return s == Slab::lung ? QStringLiteral("Lung") : QStringLiteral("Bone"); }

// A closed rectangle outline.
inline ArrayOfRPoints Rectangle(double left, double bottom, double right, double top) {
  return {{left, bottom}, {left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

inline std::unique_ptr<TCTStudy> Build(Slab slab = Slab::none, bool tight = false) {
  auto study = std::make_unique<TCTStudy>();
  study->setCTN_RED_p(TFunkceR{{0, 0}, {3000, 3.0}});
  TStructury& set = *study->Struktury_p();
  const QString body = set.ZiskejStrukturuTelo()->Popis_p();
  if (slab != Slab::none) set.Add(std::make_unique<TStructura>(SlabName(slab), uint8_t(ROI), TColor(0), SlabDensity(slab), true));

  const double margin = tight ? 0 : 10;
  const TRectR extent{-kHalfWidth - margin, margin, kHalfWidth + margin, -kDepth - margin};
  const uint16_t slabValue = uint16_t(SlabDensity(slab) * 1000 + 0.5);
  const int32_t slices = int32_t(2 * kHalfWidth / kSliceDistance) + 1;
  for (int32_t s = 0; s < slices; ++s) {
    auto rez = std::make_unique<TCTRez>(study.get());
    rez->setSouradnice_p(-kHalfWidth + s * kSliceDistance);
    auto o = std::make_unique<TObrysStruktury>(body, true, false, std::make_unique<TVemraList>());
    o->PridaniKrivky(Rectangle(-kHalfWidth, -kDepth, kHalfWidth, 0), 0);
    rez->PridejObrysStruktury(o);
    if (slab != Slab::none) {
      auto so = std::make_unique<TObrysStruktury>(SlabName(slab), true, false, std::make_unique<TVemraList>());
      so->PridaniKrivky(Rectangle(-kHalfWidth, kSlabBottom, kHalfWidth, kSlabTop), 0);
      rez->PridejObrysStruktury(so);
    }
    auto m = std::make_unique<TCTMaticeObjekt>(extent, TPointR{kPixel, kPixel});
    for (int32_t i = 0; i < m->Rows(); ++i) {
      const double y = m->RectMM().Bottom + (i + 0.5) * kPixel;
      const bool inBlock = y > -kDepth && y < 0;
      const bool inSlab = slab != Slab::none && y > kSlabBottom && y < kSlabTop;
      for (int32_t j = 0; j < m->Columns(); ++j) {
        const double x = m->RectMM().Left + (j + 0.5) * kPixel;
        if (inBlock && x > -kHalfWidth && x < kHalfWidth) m->Matice[size_t(i)][size_t(j)] = inSlab ? slabValue : 1000;
      }
    }
    rez->CTMaticeRaw = std::move(m);
    study->AddRez(std::move(rez));
  }
  study->setStul_p({0, -kDepth, 0});
  study->setPolohaPac_p(HFS);
  study->Spocti3DRect();
  study->setStav_p(approved);
  study->VytvorModelTela(nullptr, false);
  return study;
}

}  // namespace water_block
