#pragma once
// The fixture of the dose-plane and histogram tests: a plan on the water block with a 10 mm grid
// of 11 x 11 x 11 nodes from (-50, -110, -50) to (50, -10, 50), all inside the block, and helpers
// to fill it, to make slices, beams with a beam's-eye-view picture or segments, and to mark a
// body-model voxel as bolus.

#include "core/common_settings.h"
#include "core/dose_grids.h"
#include "ct/bev_picture.h"
#include "ct/body_model.h"
#include "ct/slice.h"
#include "dosecalc/tests/calc_beam_support.h"
#include "machines/segment_sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>

namespace planes_dvh_test {

inline constexpr double kStep = 10;
inline const T3DPointR kOrigin{-50, -110, -50};
inline constexpr uint32_t kNodes = 11;

// A dose linear in x, y and z, positive over the grid: trilinear interpolation reproduces it.
inline double Linear(const T3DPointR& P) { return 3 + 0.011 * P.x + 0.007 * P.y + 0.013 * P.z; }

class GridFixture : public ::testing::Test {
 public:
  void SetUp() override {
    rig_ = std::make_unique<calc_beam_test::Rig>(water_block::Build());
    plan().DavkoveBody->AddICRUPoint({0, -60, 0}, "ICRU");
    ResetGrid();
  }
  void TearDown() override { rig_.reset(); }

  calc_beam_test::Rig& rig() const { return *rig_; }
  TOzarovaciPlan& plan() const { return *rig_->plan; }
  TCTStudy& study() const { return *rig_->study; }

  // The grid anew: nodes in the body C_Wait with dose 0.
  void ResetGrid() {
    plan().Owner = &study();
    ASSERT_TRUE(plan().InicializaceVoxelField(kStep, kOrigin, T3Dim{kNodes, kNodes, kNodes}));
  }
  TDoseElement& Node(int i, int j, int k) const {
    return plan().VoxelField->DoseField[size_t(i + kNodes * (j + kNodes * k))];
  }
  T3DPointR NodePoint(int i, int j, int k) const { return {kOrigin.x + kStep * i, kOrigin.y + kStep * j, kOrigin.z + kStep * k}; }
  // Every node calculated with the linear dose.
  void FillLinear() const {
    for (int k = 0; k < int(kNodes); ++k)
      for (int j = 0; j < int(kNodes); ++j)
        for (int i = 0; i < int(kNodes); ++i) Node(i, j, k) = TDoseElement{C_Calculated, {}, Linear(NodePoint(i, j, k))};
  }
  std::unique_ptr<TCTRez> Slice(TypRoviny kind, double s) const {
    auto r = std::make_unique<TCTRez>(&study());
    r->setTypeOfSlice(kind);
    r->setSouradnice_p(s);
    return r;
  }
  // Writes v into the body-model voxel that holds P.
  void MarkBodyVoxel(const T3DPointR& P, uint16_t v) const {
    TModelTela& m = *study().ModelTela_p();
    const auto i = size_t(std::floor((P.x - m.Pocatek_p().x) / m.RozVoxelu_p().x));
    const auto j = size_t(std::floor((P.y - m.Pocatek_p().y) / m.RozVoxelu_p().y));
    const auto k = size_t(std::nearbyint((P.z - m.Pocatek_p().z) / m.RozVoxelu_p().z));
    m.MaticeRelElHust_p()[k][j][i] = v;
    ASSERT_EQ(m.RelElHust_1000(P), v);
  }
  TBeam* AddBeam(std::unique_ptr<TBeam> b) const {
    TBeam* raw = b.get();
    b->Cislo = plan().PocetPoli() + 1;
    EXPECT_TRUE(plan().AddField(b));
    return raw;
  }
  // A picture whose rectangle is given, without drawing anything.
  static void WithPicture(TBeam& b, const TRectR& r) {
    b.setBevRez_p(std::make_unique<TBevRez>(&b));
    b.BevRez_p()->MMRect = r;
  }
  // One segment per gantry angle (degrees), each with the beam's own field and map.
  static std::unique_ptr<TBeam> WithSegments(std::unique_ptr<TBeam> b, std::initializer_list<double> gantries) {
    auto S = std::make_unique<TIMRTSequence>(false);
    for (size_t k = 0; k < gantries.size(); ++k) {
      S->AddSegment(b->Kolimace_p(), PTMLK{}, 0, 0, 0, 0, 0, 0);
      S->FMS.push_back(b->FluencniMapa_p()->Copy());
    }
    S->WSegs.assign(gantries.size(), float(1.0 / double(gantries.size())));
    S->Gantry.clear();
    for (const double g : gantries) S->Gantry.push_back(float(g * calc_beam_test::kDeg));
    b->setIMRTSequence_p(std::move(S));
    return b;
  }

 protected:
  std::unique_ptr<calc_beam_test::Rig> rig_;
  TCTStudy empty_;  // a study without slices
};

}  // namespace planes_dvh_test
