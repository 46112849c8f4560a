// CTest label: generator

// A dynamic pattern of the test plan generator whose segments carry 0 MU, written as an RT Plan
// for the two destinations the application offers: the writer refuses it, so no weight of 0/0 is
// written.
#include "app/tests/generator_test_support.h"
#include "core/error_output.h"
#include "dicom/tests/rtplan_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

// MU typed as "0.0" give the designed 100 MU. A plan of 0 MU per control point, made here by hand
// as the generator no longer makes one, is refused by the writer with an empty packet and one
// line, so no weight of 0/0 is ever written.
using TestPlanGeneratorRtplanDynamic = TestPlanGenerator;
TEST_F(TestPlanGeneratorRtplanDynamic, DynamicPatternOfZeroMuIsRefusedByTheWriter) {
  rtplan_test::Environment env;
  auto m = default_linacs::Talvex();
  for (int32_t pattern : {0, 5}) {
    SCOPED_TRACE(pattern);
    auto in = Inputs(*m, 2, pattern);
    in.Edit3 = u"0.0"_qs;
    ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
    EXPECT_GT(Beam().MU_Time_p()->MUo, 0.0);
    Beam().MU_Time_p()->MUo = 0;
    for (int32_t s = 0; s < Seq().PocetSeg; ++s) {
      EXPECT_GE(Seq().MUs[size_t(s)], 0.0f);
      EXPECT_FALSE(std::isnan(Seq().WSegs[size_t(s)]));
      Seq().MUs[size_t(s)] = 0;
    }
    for (int a : {12, 1}) {
      error_output::Capture errors;
      const auto dest = rtplan_test::Destination(uint8_t(a));
      EXPECT_TRUE(rtplan_test::Write(plan.get(), dest.get()).empty()) << "A = " << a;
      EXPECT_EQ(errors.count(), 1) << errors.all();
    }
  }
}
