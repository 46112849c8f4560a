// The body model's image on a slice: transverse, sagittal and frontal sampling, oblique slices,
// slices without raw image, and a bolus and table top drawn into transverse images.
// CTest label: body-model
#include "core/error_output.h"
#include "ct/body_model.h"
#include "ct/slice.h"
#include "machines/bolus.h"
#include "machines/table_top_bolus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Rows = std::vector<std::vector<uint16_t>>;

// Origin (-2, -1, 0), voxels 1 x 1 x 2, 4 columns, 3 rows, 2 planes: the box runs to (1, 1, 2).
// Values 1000 + 100 k + 10 j + i + 1; voxel (k1, j1, i2) is a mark of 21500 (density 1.5).
TModelTela SliceModel() {
  TModelTela m(T3DPointR{-2, -1, 0}, T3DPointR{1, 1, 2}, T3Dim{4, 3, 2});
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 4; ++i) m.MaticeRelElHust_p()[k][j][i] = uint16_t(1000 + 100 * k + 10 * j + i + 1);
    }
  }
  m.MaticeRelElHust_p()[1][1][2] = 21500;
  return m;
}

// A slice of the given plane with a raw image of cols x rows pixels over rect.
std::unique_ptr<TCTRez> Slice(TypRoviny plane, double coordinate, const TRectR& rect, const TPointR& pixel, int cols,
                              int rows) {
  auto s = std::make_unique<TCTRez>();
  s->setTypeOfSlice(plane);
  s->setSouradnice_p(coordinate);
  auto raw = std::make_unique<TCTMaticeObjekt>(rect, pixel, TPoint{cols, rows});
  raw->CTWindow_p() = TCTWindow{negativ, {}, 10, 20};
  raw->SetMaxCT_p(3000);
  for (auto& row : raw->Matice_p()) row.assign(size_t(cols), 777);  // raw CT numbers never show
  s->SetCTMatici(std::move(raw), CTM_R);
  return s;
}

// Transverse image on the model's own x-y grid: pixel (r, c) samples the centre of voxel (c, r).
// The box ends at the last voxel's low corner, so the last column and row read 0.
const TRectR kTransverseRect{-2, 2, 2, -1};

TEST(BodyModelSliceImage, TransverseSamplesPixelCentresOnTheNearestPlane) {
  const TModelTela m = SliceModel();
  struct Case {
    const char* what;
    double z;
    Rows pixels;
  };
  const Case cases[] = {
      {"z 2.9: plane 1", 2.9, {{1101, 1102, 1103, 0}, {1111, 1112, 1500, 0}, {0, 0, 0, 0}}},
      {"z 1: half-way, plane 0 (even)", 1.0, {{1001, 1002, 1003, 0}, {1011, 1012, 1013, 0}, {0, 0, 0, 0}}},
      {"z 3: half-way, plane 2 (none)", 3.0, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {"z -0.9: plane 0", -0.9, {{1001, 1002, 1003, 0}, {1011, 1012, 1013, 0}, {0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = Slice(transverzalni, c.z, kTransverseRect, {1, 1}, 4, 3);
    const auto img = m.CTM(*s);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Matice_p(), c.pixels);
    EXPECT_EQ(img->RectMM(), kTransverseRect);
    EXPECT_EQ(img->PixelSize_p(), (TPointR{1, 1}));
    EXPECT_EQ(img->CTWindow_p().CTColorMode, negativ);
    EXPECT_EQ(img->CTWindow_p().LowLevel, 10);
    EXPECT_EQ(img->CTWindow_p().HighLevel, 20);
    EXPECT_EQ(img->MaxCT_p(), 3000);
  }
}

TEST(BodyModelSliceImage, SagittalAndFrontalSampleGridCorners) {
  const TModelTela m = SliceModel();
  // Sagittal at x = -0.5 (column 1): y = Bottom + r, z = Left + 2 c.
  {
    const auto s = Slice(sagitalni, -0.5, TRectR{0, 2, 4, -1}, {2, 1}, 2, 3);
    const auto img = m.CTM(*s);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Matice_p(), (Rows{{1002, 1102}, {1012, 1112}, {1022, 1122}}));
  }
  // Frontal at y = 0.5 (row 1): x = Left + c, z = Top - 2 r.
  {
    const auto s = Slice(frontalni, 0.5, TRectR{-2, 2, 2, -2}, {1, 2}, 4, 2);
    const auto img = m.CTM(*s);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Matice_p(), (Rows{{1111, 1112, 1500, 1114}, {1011, 1012, 1013, 1014}}));
  }
}

TEST(BodyModelSliceImage, ObliqueSliceGivesZeroImageAndNoRawImageGivesNone) {
  const TModelTela m = SliceModel();
  for (TypRoviny plane : {sikma, portfilm}) {
    SCOPED_TRACE(int(plane));
    const auto s = Slice(plane, 1.0, kTransverseRect, {1, 1}, 4, 3);
    const auto img = m.CTM(*s);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Matice_p(), Rows(3, std::vector<uint16_t>(4, 0)));
    EXPECT_EQ(img->RectMM(), kTransverseRect);
    EXPECT_EQ(img->PixelSize_p(), (TPointR{1, 1}));
  }
  error_output::Capture errors;
  TCTRez bare;
  EXPECT_EQ(m.CTM(bare), nullptr);
  EXPECT_EQ(m.CTM(bare, nullptr, nullptr), nullptr);
  EXPECT_EQ(errors.count(), 0);
}

TEST(BodyModelSliceImage, BolusAndTableTopAreDrawnIntoTransverseImagesOnly) {
  const TModelTela m = SliceModel();
  TBolus bolus;
  bolus.Zapnuto = true;
  bolus.Hustota = 1200;
  bolus.Indexy = {{0, 0, 1}, {1, 2, 1}, {3, 0, 0}, {10, 1, 1}, {-1, 0, 1}};
  TTableTopBolus table;
  table.Zapnuto = true;
  table.Indexy = {{3, 2, 1, 21700}, {1, 2, 1, 900}, {2, 0, 0, 1234}, {0, 5, 1, 1}};
  const auto s = Slice(transverzalni, 2.9, kTransverseRect, {1, 1}, 4, 3);
  // The bolus first, then the table top over it; entries of plane 0 and outside the image skip.
  {
    const auto img = m.CTM(*s, &bolus, &table);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Matice_p(), (Rows{{1200, 1102, 1103, 0}, {1111, 1112, 1500, 0}, {0, 900, 0, 1700}}));
  }
  // Switched off, or absent: the model only.
  const Rows modelOnly{{1101, 1102, 1103, 0}, {1111, 1112, 1500, 0}, {0, 0, 0, 0}};
  bolus.Zapnuto = false;
  table.Zapnuto = false;
  EXPECT_EQ(m.CTM(*s, &bolus, &table)->Matice_p(), modelOnly);
  EXPECT_EQ(m.CTM(*s, nullptr, nullptr)->Matice_p(), modelOnly);
  // Not on a frontal slice.
  bolus.Zapnuto = true;
  table.Zapnuto = true;
  const auto f = Slice(frontalni, 0.5, TRectR{-2, 2, 2, -2}, {1, 2}, 4, 2);
  EXPECT_EQ(m.CTM(*f, &bolus, &table)->Matice_p(), m.CTM(*f)->Matice_p());
}

}  // namespace
