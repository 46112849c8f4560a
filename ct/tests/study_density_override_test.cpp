// Density overrides of the body model inside a structure, and the restore of the CT density.
// CTest label: body-model
#include "ct/tests/bodymodel_build_support.h"

#include "core/error_output.h"
#include "ct/body_model.h"
#include "ct/study.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace bodymodel_build_test;

constexpr double kNoBox = -4294967295.0;
const TDvojiceBodu3DR kNoLimitBox{T3DPointR{kNoBox, 0, 0}, T3DPointR{0, 0, 0}};

// Adds structure `name` of type ROI with the given curves on the slices at positions `slices`.
void AddRegion(TCTStudy& s, const QString& name, const std::vector<ArrayOfRPoints>& curves, const std::vector<int>& slices) {
  s.Struktury_p()->Add(std::make_unique<TStructura>(name, uint8_t(ROI), 0, 1.0, true));
  for (int r : slices) {
    auto o = std::make_unique<TObrysStruktury>(name, true, false, std::make_unique<TVemraList>());
    for (const ArrayOfRPoints& c : curves) o->PridaniKrivky(c, 0);
    s.Rez(r)->PridejObrysStruktury(o);
  }
}

// The study of the tests: body x, y -10..10 on slices 0, 5, 10, water everywhere, a model of
// 40 x 40 x 3 voxels of 1 mm from (-20, -20, 0). The region "Box" holds the voxel corners with
// x and y in -4..4 (81 voxels a plane).
std::unique_ptr<TCTStudy> OverrideStudy(double half = 10) {
  auto s = RectStudy({{0}, {5}, {10}}, -half, half, -half, half);
  AddRegion(*s, "Box", {RectOutline(-4.5, -4.5, 4.5, 4.5)}, {0, 1, 2});
  EXPECT_TRUE(s->VytvorModelTela(nullptr, false));
  return s;
}

uint16_t& At(TCTStudy& s, int i, int j, int k) { return s.ModelTela_p()->MaticeRelElHust_p()[size_t(k)][size_t(j)][size_t(i)]; }

// Voxels holding value v.
int64_t Count(const TCTStudy& s, uint16_t v) {
  const auto h = Histogram(*s.ModelTela_p());
  return h.count(v) ? h.at(v) : 0;
}

TEST(StudyDensityOverride, SetsTheRegionOnly) {
  auto s = OverrideStudy();
  error_output::Capture errors;
  ASSERT_TRUE(s->ZmenaHustotyOblasti("box", {}, kNoLimitBox, 1.5, 0, 0, nullptr));
  EXPECT_EQ(errors.count(), 0) << errors.all();
  EXPECT_EQ(Count(*s, 1500), 3 * 81);
  EXPECT_EQ(At(*s, 16, 16, 1), 1500);  // corner (-4, -4)
  EXPECT_EQ(At(*s, 24, 24, 1), 1500);  // corner (4, 4)
  EXPECT_EQ(At(*s, 15, 20, 1), 1000);  // corner (-5, 0)
  EXPECT_EQ(At(*s, 25, 20, 1), 1000);
}

TEST(StudyDensityOverride, FixationOutsideAndLimits) {
  // Inside the region: a fixation voxel, an outside voxel and tissue of 800, 1000 and 1300.
  struct Case {
    const char* name;
    double upper, lower;
    uint16_t at800, at1000, at1300;
  };
  const std::vector<Case> cases = {
      {"no limits: every tissue voxel", 0, 0, 2000, 2000, 2000},
      {"v <= 900 or v >= 1200", 0.9, 1.2, 2000, 1000, 2000},
      {"only v >= 1200", -1, 1.2, 800, 1000, 2000},
      {"limits within 1e-6 of 0 are none", 1e-7, -1e-7, 2000, 2000, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = OverrideStudy();
    At(*s, 18, 20, 1) = 20500;
    At(*s, 19, 20, 1) = 0;
    At(*s, 20, 20, 1) = 800;
    At(*s, 21, 20, 1) = 1300;
    ASSERT_TRUE(s->ZmenaHustotyOblasti("Box", {}, kNoLimitBox, 2.0, c.upper, c.lower, nullptr));
    EXPECT_EQ(At(*s, 18, 20, 1), 20500);
    EXPECT_EQ(At(*s, 19, 20, 1), 0);
    EXPECT_EQ(At(*s, 20, 20, 1), c.at800);
    EXPECT_EQ(At(*s, 22, 20, 1), c.at1000);
    EXPECT_EQ(At(*s, 21, 20, 1), c.at1300);
  }
}

TEST(StudyDensityOverride, HolesOfTheRegionAreLeftOut) {
  auto s = RectStudy({{0}, {5}, {10}});
  // A ring: the hole is listed first, so only the hole marking tells it from an island.
  AddRegion(*s, "Ring", {RectOutline(-2.5, -2.5, 2.5, 2.5), RectOutline(-8.5, -8.5, 8.5, 8.5)}, {0, 1, 2});
  ASSERT_TRUE(s->VytvorModelTela(nullptr, false));
  ASSERT_TRUE(s->ZmenaHustotyOblasti("Ring", {}, kNoLimitBox, 0.5, 0, 0, nullptr));
  EXPECT_EQ(Count(*s, 500), 3 * (17 * 17 - 5 * 5));
  EXPECT_EQ(At(*s, 20, 20, 0), 1000);
  EXPECT_TRUE(s->Rez(0)->ZiskejObrysStruktury("Ring")->Emental_p());
}

TEST(StudyDensityOverride, BodyWithExcludedStructuresAndLimitBox) {
  // A body of +-9.7 mm: no voxel centre or corner on its edges. Tissue: centres -9.5..9.5 (20 x 20).
  auto s = OverrideStudy(9.7);
  // The excluded list names the region and a structure that has no outline anywhere.
  s->Struktury_p()->Add(std::make_unique<TStructura>("Empty", uint8_t(ROI), 0, 1.0, true));
  const QString body = s->Struktury_p()->IDStrukturyTelo();
  ASSERT_TRUE(s->ZmenaHustotyOblasti(body, {"Box", "Empty"}, kNoLimitBox, 1.2, 0, 0, nullptr));
  // Changed: tissue voxels whose corner (-9..9 on both axes) lies in the body, less the region.
  EXPECT_EQ(Count(*s, 1200), 3 * (19 * 19 - 81));
  EXPECT_EQ(Count(*s, 1000), 3 * (81 + 20 * 20 - 19 * 19));

  // A box x from 0 to 20 (edges included), every y and z: the left half stays.
  auto t = OverrideStudy();
  const TDvojiceBodu3DR half{T3DPointR{20, -50, -50}, T3DPointR{0, 50, 50}};
  ASSERT_TRUE(t->ZmenaHustotyOblasti("Box", {}, half, 1.5, 0, 0, nullptr));
  EXPECT_EQ(Count(*t, 1500), 3 * 5 * 9);
  EXPECT_EQ(At(*t, 20, 20, 0), 1500);
  EXPECT_EQ(At(*t, 19, 20, 0), 1000);
}

TEST(StudyDensityOverride, BadInput) {
  // Without a model: false and no line. A density that cannot be body tissue: one line, nothing
  // changed.
  auto s = RectStudy({{0}, {5}, {10}});
  AddRegion(*s, "Box", {RectOutline(-4.5, -4.5, 4.5, 4.5)}, {0, 1, 2});
  {
    error_output::Capture errors;
    EXPECT_FALSE(s->ZmenaHustotyOblasti("Box", {}, kNoLimitBox, 1.5, 0, 0, nullptr));
    EXPECT_FALSE(s->ZmenaHustotyOblasti("Box", kNoLimitBox, nullptr));
    EXPECT_EQ(errors.count(), 0);
  }
  ASSERT_TRUE(s->VytvorModelTela(nullptr, false));
  const auto before = s->ModelTela_p()->MaticeRelElHust_p();
  for (double ro : {-1.0, 20.0, std::nan("")}) {
    SCOPED_TRACE(ro);
    error_output::Capture errors;
    EXPECT_FALSE(s->ZmenaHustotyOblasti("Box", {}, kNoLimitBox, ro, 0, 0, nullptr));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.line(0).rfind("Class: TCTStudy, Function: ZmenaHusotyOblasti; Error: ", 0), 0u);
    EXPECT_TRUE(s->ModelTela_p()->MaticeRelElHust_p() == before);
  }
  // A structure nobody outlined changes nothing and succeeds.
  EXPECT_TRUE(s->ZmenaHustotyOblasti("Nothing here", {}, kNoLimitBox, 1.5, 0, 0, nullptr));
  EXPECT_TRUE(s->ModelTela_p()->MaticeRelElHust_p() == before);
}

TEST(StudyDensityOverride, RestoreGivesTheCtDensityBack) {
  auto s = OverrideStudy();
  const auto built = s->ModelTela_p()->MaticeRelElHust_p();
  ASSERT_TRUE(s->ZmenaHustotyOblasti("Box", {}, kNoLimitBox, 1.7, 0, 0, nullptr));
  ASSERT_TRUE(s->ZmenaHustotyOblasti("Box", kNoLimitBox, nullptr));
  EXPECT_TRUE(s->ModelTela_p()->MaticeRelElHust_p() == built);
}

TEST(StudyDensityOverride, RestoreReadsThePixelHoldingTheVoxelCentre) {
  // The middle slice has 0.5 mm pixels whose CT rises by 2 per pixel column; the model takes the
  // coarser 1 mm grid of the others. Voxel column i has its centre in pixel column 2i + 1.
  auto s = RectStudy({{0}, {5, true, 0.5}, {10}});
  TCTMaticeObjekt* fine = s->Rez(1)->GetCTMatici(CTM_R);
  for (auto& row : fine->Matice)
    for (size_t c = 0; c < row.size(); ++c) row[c] = uint16_t(1000 + 2 * c);
  AddRegion(*s, "Box", {RectOutline(-4.5, -4.5, 4.5, 4.5)}, {0, 1, 2});
  ASSERT_TRUE(s->VytvorModelTela(nullptr, false));
  ASSERT_EQ(s->ModelTela_p()->RozVoxelu_p().x, 1.0);
  ASSERT_TRUE(s->ZmenaHustotyOblasti("Box", {}, kNoLimitBox, 1.7, 0, 0, nullptr));
  ASSERT_TRUE(s->ZmenaHustotyOblasti("Box", kNoLimitBox, nullptr));
  for (int i = 16; i <= 24; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(At(*s, i, 20, 1), 1000 + 2 * (2 * i + 1));
  }
}

TEST(StudyDensityOverride, RestoreReadsCtZeroAsOne) {
  auto s = RectStudy({{0, true, 1.0, 0}, {5, true, 1.0, 0}, {10, true, 1.0, 0}});
  AddRegion(*s, "Box", {RectOutline(-4.5, -4.5, 4.5, 4.5)}, {0, 1, 2});
  ASSERT_TRUE(s->VytvorModelTela(nullptr, false));
  ASSERT_TRUE(s->ZmenaHustotyOblasti("Box", {}, kNoLimitBox, 1.0, 0, 0, nullptr));
  ASSERT_TRUE(s->ZmenaHustotyOblasti("Box", kNoLimitBox, nullptr));
  EXPECT_EQ(Count(*s, 1), 3 * 20 * 20);
}

}  // namespace
