// The RT Plan writer with the plan services it calls: the bolus switched into the body model for
// the beam doses and out again, and the table-top setup displacements of the patient setups.
// CTest label: rt-plan-writer
#include "core/error_output.h"
#include "ct/body_model.h"
#include "ct/structures.h"
#include "dicom/rt_writer_frame.h"
#include "dicom/tests/rtplan_test_support.h"
#include "machines/bolus.h"

#include <gtest/gtest.h>

namespace {

using namespace rtplan_test;

constexpr std::string_view kImpl = kImplicitVRLittleEndian;

class RtplanWriterServices : public ::testing::Test {
 protected:
  Environment env_;
  PlanOnPhantom p_;
};

// After every run, written or failed, the bolus voxels of the body model are empty again.
TEST_F(RtplanWriterServices, BolusIsSwitchedOutOfTheBodyModelAgain) {
  p_.study->ZrusModeltela();
  p_.study->VytvorModelTela(nullptr, false);
  ASSERT_NE(p_.study->ModelTela_p(), nullptr);
  auto bolus = std::make_unique<TBolus>();
  bolus->Zapnuto = true;
  bolus->Hustota = 1000;
  bolus->Indexy = {{1, 2, 3}, {2, 2, 3}};
  p_.plan->setBolus_p(std::move(bolus));
  auto& m = p_.study->ModelTela_p()->MaticeRelElHust_p();
  struct Case {
    const char* what;
    bool doseGrid;
    int lines;
  };
  // The failed run: a beam's dose without calculation beams (two lines), then the writer's.
  for (const Case& c : {Case{"written", false, 0}, Case{"failed", true, 3}}) {
    SCOPED_TRACE(c.what);
    m[3][2][1] = 777;
    m[3][2][2] = 777;
    if (c.doseGrid) p_.plan->VoxelField = std::make_unique<TVoxelField>();
    error_output::Capture log;
    const ByteArray packet = Write(p_.plan.get(), nullptr, kImpl);
    EXPECT_EQ(packet.empty(), c.doseGrid);
    EXPECT_EQ(log.count(), c.lines) << log.all();
    EXPECT_EQ(m[3][2][1], 0);
    EXPECT_EQ(m[3][2][2], 0);
    EXPECT_TRUE(p_.plan->Bolus_p()->Zapnuto);
  }
}

// With a simulation-isocentre structure, codes 15 and 17 write each beam's table position.
TEST_F(RtplanWriterServices, SetupDisplacementsForCodesFifteenAndSeventeen) {
  p_.study->Struktury_p()->Add(std::make_unique<TStructura>(QStringLiteral("SimIso"), uint8_t(SIsoc), 0xFF, 1.0, true));
  p_.plan->Pole(0)->BodCP = {3, -12.6, 4.5};
  p_.plan->Pole(1)->BodCP = {-7.5, 20.5, -2};
  for (int a : {0, 15, 17}) {
    SCOPED_TRACE(a);
    const auto dest = Destination(uint8_t(a));
    const ByteArray ds = DataSetFromPData(Write(p_.plan.get(), dest.get(), kImpl));
    const auto setups = Items(ReadDCMData(ds, kImpl, DicomTag(0x300A, 0x0180)));
    ASSERT_EQ(setups.size(), 3u);
    for (size_t k = 0; k < setups.size(); ++k) {
      if (a == 0) {
        EXPECT_FALSE(Present(setups[k], kImpl, DicomTag(0x300A, 0x01D2)));
        continue;
      }
      const auto t = p_.plan->NaplnStul_Universal(p_.plan->Pole(int32_t(k)), true);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(Value(setups[k], kImpl, DicomTag(0x300A, 0x01D2)), RoundedText(t->StulVert));
      EXPECT_EQ(Value(setups[k], kImpl, DicomTag(0x300A, 0x01D4)), RoundedText(t->StulLong));
      EXPECT_EQ(Value(setups[k], kImpl, DicomTag(0x300A, 0x01D6)), RoundedText(t->StulLat));
    }
  }
}

}  // namespace
