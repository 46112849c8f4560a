// The electron model's build on a data set whose depth doses cannot be ordered: a field size
// that no integer holds, stored before the good curves, must fail the build, not read a table
// of no curves.
// CTest label: electron-model
#include "beammodel/tests/electron_measured_data.h"
#include "core/error_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(ElectronModelDamagedSizes, ADepthDoseOfASizeNoIntegerHoldsFailsTheBuild) {
  using namespace electron_data;
  for (double size : {5.0e9, -5.0e9, 1.0e300}) {
    SCOPED_TRACE(size);
    Rig rig;
    auto d = DataSet();
    // The damaged curve first, as a file may hold it; the good curves follow, the largest last,
    // so the 10 x 10 cm curve is found and the table's radius is a real one.
    d->KolHD.ClearItems();
    d->KolHD.Add(Curve(size, [](double x) { return DepthDose(100, x); }));
    for (double s : kFieldSizes) d->KolHD.Add_CurveHD(Curve(s, [s](double x) { return DepthDose(s, x); }));
    error_output::Capture cap;
    EXPECT_FALSE(rig.Build(std::move(d)));
    ASSERT_EQ(cap.count(), 2) << cap.all();
    EXPECT_EQ(cap.line(0), "Class: TModelZareniE, function: CalculationOfTFR; Invalidate depth dose curve !");
    EXPECT_EQ(cap.line(1),
              "Class: TModelZareniE, function: VytvoreniModeluSvazku; Error: Error in calculation TPR table ! ");
    EXPECT_TRUE(rig.model->LastBuildFailed());
    for (const auto& row : rig.model->TFRD) {
      for (double v : row) EXPECT_TRUE(std::isfinite(v));
    }
  }
}

}  // namespace
