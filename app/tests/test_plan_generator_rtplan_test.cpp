// Every generated test plan written as an RT Plan for the two destinations the application offers
// (12 and 1) and saved as a bare data set passes the shared RT Plan checks (pydicom checks and
// dciodvfy against the allow-list, one checker run for all files); every run writes its plan.
// CTest label: generator peer
#include "app/tests/generator_test_support.h"
#include "core/error_output.h"
#include "dicom/tests/rtplan_checks.h"
#include "dicom/dataset_lookup.h"
#include "dicom/tests/rtplan_test_support.h"
#include "dicom/upper_layer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// On an arc every control point of every beam carries its gantry angle, within [0, 360); control
// point 0 carries the direction of rotation: the arc's own, none without an arc.
void ExpectGantryOfEveryControlPoint(const ByteArray& packet, bool arc, int32_t dir) {
  const std::string_view ts = kImplicitVRLittleEndian;
  const ByteArray ds = DataSetFromPData(packet);
  const auto beams = rtplan_test::Items(ReadDCMData(ds, ts, DicomTag(0x300A, 0x00B0)));
  ASSERT_FALSE(beams.empty());
  for (const ByteArray& beam : beams) {
    const auto points = rtplan_test::Items(ReadDCMData(beam, ts, DicomTag(0x300A, 0x0111)));
    ASSERT_GE(points.size(), 2u);
    for (size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE("control point " + std::to_string(i));
      const bool present = rtplan_test::Present(points[i], ts, DicomTag(0x300A, 0x011E));
      // Without an arc the angle is given once, at control point 0.
      if (!present && i > 0 && !arc) continue;
      ASSERT_TRUE(present);
      const double g = std::strtod(rtplan_test::Value(points[i], ts, DicomTag(0x300A, 0x011E)).c_str(), nullptr);
      EXPECT_TRUE(g >= 0 && g < 360) << g;
    }
    EXPECT_EQ(rtplan_test::Value(points[0], ts, DicomTag(0x300A, 0x011F)), !arc ? "NONE" : dir > 0 ? "CW" : "CC");
  }
}

}  // namespace

TEST_F(TestPlanGenerator, GeneratorEveryPatternIsAValidRtPlan) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  rtplan_test::Environment env;
  std::unique_ptr<TXOzarovac> linacs[] = {default_linacs::OstrelHD(), default_linacs::Talvex(),
                                          default_linacs::Calvaro()};
  rtplan_checks::TempFolder dir("generator-rtplan");
  std::vector<rtplan_checks::File> files;
  // The dynamic family also over arcs: across 0, through 180 against the clock, a whole turn.
  const struct { const char* start; const char* stop; bool cw; } arcs[] = {
      {"350", "80", false}, {"180", "270", false}, {"181", "179", true}};
  int n = 0, patterns = 0;
  for (auto& m : linacs) {
    for (const pattern_defaults::Row& r : pattern_defaults::All(*m)) {
      if (r.tab == 3 && !m->Svazek(0)->Get_ZyraWedge()) continue;
      const int variants = r.tab == 2 ? 1 + int(std::size(arcs)) : 1;
      for (int v = 0; v < variants; ++v) {
        const std::string name = m->Nazev.toStdString() + " tab " + std::to_string(r.tab) + " pattern " +
                                 std::to_string(r.pattern) + (v > 0 ? " arc " + std::to_string(v) : "");
        SCOPED_TRACE(name);
        auto in = Inputs(*m, r);
        if (v > 0) {
          in.FjeArc = true;
          in.Edit1 = QString::fromLatin1(arcs[v - 1].start);
          in.Edit4 = QString::fromLatin1(arcs[v - 1].stop);
          in.ArcCW = arcs[v - 1].cw;
        }
        ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
        if (v == 0) ++patterns;
        for (int a : {12, 1}) {
          error_output::Capture errors;
          const auto dest = rtplan_test::Destination(uint8_t(a));
          const ByteArray packet = rtplan_test::Write(plan.get(), dest.get());
          ASSERT_FALSE(packet.empty()) << name << " A = " << a << ": " << errors.all();
          if (r.tab == 2) ExpectGantryOfEveryControlPoint(packet, in.FjeArc, Beam().SmerKyvu_p());
          const std::string file = (dir / ("plan" + std::to_string(n++) + ".dcm")).string();
          files.push_back({rtplan_checks::SaveBare(packet, file), a});
        }
      }
    }
  }
  EXPECT_EQ(patterns, 2 * 21 + 27) << "every pattern on every linac, the wedges where there is one";
  // The shared allow-list and one entry of the application's own: the phantom study has no
  // description, which Study ID (type 2, so allowed empty) carries.
  const std::string allow = (dir / "allow.tsv").string();
  {
    std::ifstream shared(rtplan_checks::AllowListPath());
    std::ofstream out(allow);
    out << shared.rdbuf()
        << "Missing attribute or value that would be needed to build DICOMDIR - Study ID\t*\t"
           "the phantom study has no description, which Study ID carries\n";
  }
  const rtplan_checks::Result result = rtplan_checks::Run(files, allow);
  EXPECT_TRUE(result.Clean()) << result.Report();
}

// A motorised-wedge beam of 0 MU (made here by hand: MU typed as "0.0" give the designed 100) is
// refused by the writer (its weights would be 0/0) with an empty packet and one line naming the beam.
TEST_F(TestPlanGenerator, GeneratorWedgePatternOfZeroMuIsRefusedByTheWriter) {
  rtplan_test::Environment env;
  std::unique_ptr<TXOzarovac> linacs[] = {default_linacs::OstrelHD(), default_linacs::Talvex(),
                                          default_linacs::Calvaro()};
  int tested = 0;
  for (auto& m : linacs) {
    if (!m->Svazek(0)->Get_ZyraWedge()) continue;
    auto in = Inputs(*m, 3, 0);
    in.Edit3 = u"0.0"_qs;
    ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
    EXPECT_DOUBLE_EQ(Beam().MU_Time_p()->MUw, 100);
    Beam().MU_Time_p()->MUw = 0;
    for (int a : {12, 1}) {
      error_output::Capture errors;
      const auto dest = rtplan_test::Destination(uint8_t(a));
      EXPECT_TRUE(rtplan_test::Write(plan.get(), dest.get()).empty()) << "A = " << a;
      ASSERT_EQ(errors.count(), 1) << errors.all();
      EXPECT_NE(errors.line(0).find("Beam "), std::string::npos) << errors.line(0);
    }
    ++tested;
  }
  EXPECT_GE(tested, 1) << "a default linac has the motorised wedge";
}
