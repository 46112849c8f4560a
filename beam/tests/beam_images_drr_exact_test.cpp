// The DRR's ray loop against the plain definition of its pixel, bit for bit: every sample taken
// at Q + k * step through the body model's own RelElHustDRR, summed in order, with the contrast
// applied per sample. The loop finds the samples and the voxels its own faster way; the cases aim
// at what that way can get wrong: voxel sizes whose reciprocal is inexact, samples exactly on
// voxel boundaries and on the planes, a negative voxel size, a CT box that cuts the model, rays
// that leave through the model's ends, marked material and uniform stretches, tissue in a small
// part of the model and none at all.
// CTest label: drr
#include "beam/drr_calculation.h"
#include "beam/tests/view_drr_support.h"
#include "core/numeric.h"
#include "core/parallel_for.h"
#include "ct/beam_images.h"
#include "geometry/transforms3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

using view_drr::AxisBeam;
using view_drr::ModelStudy;

// The pixel as defined: 300 samples of 2 mm from Q towards the focus F, those strictly inside
// the CT box's x and y read from the body model, the positive ones (contrast applied) averaged.
uint16_t PlainRay(const TModelTela& model, const TRectR& box, const T3DPointR& F, const T3DPointR& Q, float ertg) {
  const T3DPointR D{F.x - Q.x, F.y - Q.y, F.z - Q.z};
  const double L = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
  const T3DPointR step{D.x * (2 / L), D.y * (2 / L), D.z * (2 / L)};
  double sum = 0;
  int count = 0;
  for (int k = 1; k <= 300; ++k) {
    const T3DPointR P{Q.x + k * step.x, Q.y + k * step.y, Q.z + k * step.z};
    if (!(box.Left < P.x && P.x < box.Right && box.Bottom < P.y && P.y < box.Top)) continue;
    double v = model.RelElHustDRR(P) * 1000;
    if (v > 0) {
      if ((ertg > 1 && v > 1100) || (ertg < 1 && v < 700)) v = v * ertg;
      sum += v;
      ++count;
    }
  }
  return count == 0 ? 0 : uint16_t(Round(sum / count));
}

struct Case {
  const char* what;
  uint16_t (*fill)(int, int, int);
  T3DPointR origin, voxel;
  T3Dim dims;
  T3DRect box;  // the study's box
  double gantry, couch;
  T3DPointR entry;
  double distance;
  int32_t irtg;
  TRectR image;  // the DRR's extent (Left, Top, Right, Bottom); the outline lies just inside it
  double pixel;
};

// Coarse blocks of one value (long stretches of equal neighbours along a ray) broken by a fine
// pattern, with marked material and empty voxels in between.
uint16_t Fill(int i, int j, int k) {
  if ((i * 7 + j * 3 + k * 5) % 23 == 0) return uint16_t(20000 + (i + j) % 300);  // marked
  if ((i / 9 + j / 7 + k) % 11 == 0) return 0;
  if ((i / 6 + j / 5 + k / 2) % 3 == 0) return uint16_t(400 + (i * 37 + j * 11 + k * 53) % 1500);
  return uint16_t(600 + 250 * ((i / 12 + j / 10 + k / 3) % 5));
}

// Neighbours that differ strongly in x and y, some of them empty: a sample given the wrong
// voxel changes its ray's pixel.
uint16_t Alternating(int i, int j, int k) {
  if (j % 5 == 0 && i % 2 == 0) return 0;
  return uint16_t(((i + j) % 2 ? 1900 : 300) + 7 * (k % 5));
}

// Tissue only in a small box inside the model, marked material and nothing around it: rays
// that meet the box's faces, the planes next to it included (they interpolate towards it).
uint16_t Boxed(int i, int j, int k) {
  if (i >= 20 && i < 50 && j >= 30 && j < 70 && k >= 8 && k < 15) return uint16_t(800 + (i * 13 + j * 7 + k * 29) % 900);
  return (i + j + k) % 4 == 0 ? uint16_t(20000 + i) : 0;
}

// Tissue of 19999, the largest density that is not a mark, only at the far end of the rows,
// planes and columns; marks of 20000 elsewhere.
uint16_t Corner(int i, int j, int k) {
  if (i >= 60 && j >= 70 && k >= 14) return 19999;
  return (i + j) % 2 == 0 ? uint16_t(20000) : 0;
}

// No tissue anywhere: marked material and empty voxels only.
uint16_t NoTissue(int i, int j, int k) { return (i + j + k) % 3 == 0 ? uint16_t(25000) : 0; }

TEST(BeamImagesDrrExact, EveryPixelIsThePlainSamplingOfItsRay) {
  const Case cases[] = {
      {"oblique rays, voxel sizes without an exact reciprocal", Fill, {-40.3, -60.1, -30.7}, {0.977, 1.13, 2.5}, {82, 106, 25},
       {{-41.3, -61.1, -30.7}, {39.8, 59.7, 29.3}}, 30, 15, {0.4, -0.3, 0.2}, 1000, 1500, {-40.25, 30.5, 40.75, -30.25}, 1},
      {"rays along the voxel boundaries and through the planes", Fill, {-50, -100, -50}, {1, 1, 2}, {100, 200, 51},
       {{-51, -101, -50}, {50, 100, 50}}, 0, 0, {0, 100, 0}, 900, 500, {-30.5, 20.5, 30.5, -20.5}, 1},
      {"samples on boundaries of 0.6 mm voxels", Fill, {-60, -100.2, -45}, {0.6, 0.6, 1.5}, {200, 334, 61},
       {{-61, -101.2, -45}, {60, 100.2, 45}}, 0, 0, {0, 100, 0}, 900, 1000, {-30.5, 20.5, 30.5, -20.5}, 1},
      {"negative voxel size, a box that cuts the model, rays out through its ends", Fill, {40.2, -50.3, -20.1}, {-0.8, 1, 2},
       {100, 100, 20}, {{-30, -40, -20.1}, {30, 45, 17.9}}, 90, 0, {0, 0, 0}, 1000, 1000, {-60.3, 40.1, 60.7, -40.4}, 1.3},
      {"gantry and couch past a half turn, fine pixels", Fill, {-30.7, -30.2, -24.9}, {0.9, 0.9, 3}, {70, 68, 17},
       {{-31.7, -31.2, -24.9}, {32.3, 31.9, 23.1}}, 250, 350, {0.3, 0.2, -0.1}, 950, 1500, {-20.2, 15.1, 20.3, -15.3}, 0.7},
      // 55 / 1.1 rounds to 49.99999999999999 but 55 times the rounded 1 / 1.1 to 50: the rays of
      // the column x = 0 run along the boundary x = 0 and every sample must read column 49, and
      // the central ray's samples meet y boundaries where the same happens.
      {"tissue in a small box of the model", Boxed, {-40.3, -60.1, -30.7}, {0.977, 1.13, 2.5}, {82, 106, 25},
       {{-41.3, -61.1, -30.7}, {39.8, 59.7, 29.3}}, 30, 15, {0.4, -0.3, 0.2}, 1000, 1500, {-40.25, 30.5, 40.75, -30.25}, 1},
      {"tissue only at the far corner of the model", Corner, {-40.3, -60.1, -30.7}, {0.977, 1.13, 2.5}, {82, 106, 25},
       {{-41.3, -61.1, -30.7}, {39.8, 59.7, 29.3}}, 30, 15, {0.4, -0.3, 0.2}, 1000, 1000, {-40.25, 30.5, 40.75, -30.25}, 1},
      {"no tissue at all", NoTissue, {-40.3, -60.1, -30.7}, {0.977, 1.13, 2.5}, {82, 106, 25},
       {{-41.3, -61.1, -30.7}, {39.8, 59.7, 29.3}}, 30, 15, {0.4, -0.3, 0.2}, 1000, 1000, {-40.25, 30.5, 40.75, -30.25}, 1},
      {"on boundaries where the rounded quotient and the product with the reciprocal part", Alternating,
       {-55.0, -100.0, -45.1}, {1.1, 1.1, 2.5}, {100, 182, 37}, {{-56, -101, -45.1}, {56, 101.2, 44.9}}, 0, 0, {0, 100, 0},
       900, 1000, {-30.5, 20.5, 30.5, -20.5}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto study = ModelStudy(c.origin, c.voxel, c.dims, c.fill);
    study->_3DRect = c.box;
    auto beam = AxisBeam(c.entry, c.distance, c.gantry, c.couch);
    const double e = 1e-3;  // the outline just inside the extent, off every pixel centre
    const TRectR outline{c.image.Left + e, c.image.Top - e, c.image.Right - e, c.image.Bottom + e};
    TDRR drr(D2ArrayOfRPoints{view_drr::Rect(outline.Left, outline.Bottom, outline.Right, outline.Top)}, 1300, 0);
    drr.CTMatice = std::make_unique<TCTMaticeObjekt>(c.image, TPointR{c.pixel, c.pixel});
    SetWorkerCount(2);
    drr.Vypocet(study.get(), beam.get(), c.irtg, 0, nullptr);
    SetWorkerCount(0);

    const TModelTela& model = *study->ModelTela_p();
    const TRectR box{c.box.LB.x, c.box.RT.y, c.box.RT.x, c.box.LB.y};
    const T3DPointR F = PointOnBeamAxis(*beam);
    const T3DTransformace A1 = T3DTransformace::InitInvMat(beam->PocG_p(), -beam->PocStul_p());
    const T3DPointR toPlane = A1.Transformace(T3DPointR{0, -1300.0, 0});
    const T3DPointR origin{F.x + toPlane.x, F.y + toPlane.y, F.z + toPlane.z};
    const TCTMaticeObjekt& m = *drr.CTMatice;
    int wrong = 0, sampled = 0;
    for (int32_t i = 0; i < m.Rows(); ++i)
      for (int32_t j = 0; j < m.Columns(); ++j) {
        const double x = m.RectMM().Left + (j + 0.5) * m.PixelSize_p().X;
        const double y = m.RectMM().Bottom + (i + 0.5) * m.PixelSize_p().Y;
        uint16_t expected = 0;
        if (outline.Contains({x, y})) {
          const T3DPointR a = A1.Transformace(T3DPointR{x, 0, y});
          const T3DPointR Q{a.x + origin.x, a.y + origin.y, a.z + origin.z};
          expected = std::max<uint16_t>(PlainRay(model, box, F, Q, float(c.irtg / 1000.0)), 1);
        }
        if (m.Matice_p()[size_t(i)][size_t(j)] != expected && ++wrong <= 5)
          ADD_FAILURE() << "row " << i << " column " << j << ": " << m.Matice_p()[size_t(i)][size_t(j)] << ", expected "
                        << expected;
        sampled += expected > 1;
      }
    EXPECT_EQ(wrong, 0);
    if (c.fill == NoTissue)
      EXPECT_EQ(sampled, 0);
    else if (c.fill == Corner)
      EXPECT_GT(sampled, 50);
    else
      EXPECT_GT(sampled, m.Rows() * m.Columns() / (c.fill == Boxed ? 10 : 3));  // the body fills much of the image
  }
}

}  // namespace
