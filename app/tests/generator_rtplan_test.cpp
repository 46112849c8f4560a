// Every generated test plan written as an RT Plan for the two destinations the application offers
// (12 and 1) and saved as a bare data set passes the shared RT Plan checks (pydicom checks and
// dciodvfy against the allow-list, one checker run for all files); every run writes its plan.

#include "app/tests/generator_test_support.h"
#include "core/error_output.h"
#include "dicom/tests/rtplan_checks.h"
#include "dicom/tests/rtplan_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

TEST_F(GeneratorFixture, GeneratorEveryPatternIsAValidRtPlan) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  rtplan_test::Environment env;
  struct Defaults { int32_t tab, pattern; const char* mu; double x, y, gap; int32_t sgm; };
  const Defaults rows[] = {
      {0, 0, "100", 60, 60, 20, 0},   {0, 1, "100", 100, 100, 20, 0}, {0, 2, "100", 100, 100, 20, 0},
      {0, 3, "100", 100, 100, 20, 0}, {0, 4, "100", 100, 100, 20, 0}, {0, 5, "100", 100, 100, 20, 0},
      {0, 6, "100", 100, 100, 20, 0}, {0, 7, "100", 400, 400, 20, 0}, {0, 8, "100", 100, 100, 20, 0},
      {1, 0, "20", 200, 220, 20, 0},  {1, 1, "100", 205, 400, 5, 0},  {1, 2, "20", 100, 100, 20, 0},
      {1, 3, "4", 100, 100, 20, 25},  {1, 4, "100", 400, 400, 20, 0},
      {3, 0, "200", 100, 100, 20, 0}, {3, 3, "200", 100, 100, 20, 0}, {3, 5, "200", 100, 100, 20, 0},
  };
  std::unique_ptr<TXOzarovac> linacs[] = {default_linacs::OstrelHD(), default_linacs::Talvex(),
                                          default_linacs::Calvaro()};
  rtplan_checks::TempFolder dir("generator-rtplan");
  std::vector<rtplan_checks::File> files;
  int n = 0;
  for (auto& m : linacs) {
    for (const Defaults& r : rows) {
      if (r.tab == 3 && !m->Svazek(0)->Get_ZyraWedge()) continue;
      const std::string name =
          m->Nazev.toStdString() + " tab " + std::to_string(r.tab) + " pattern " + std::to_string(r.pattern);
      SCOPED_TRACE(name);
      auto in = Inputs(*m, r.tab, r.pattern);
      in.Edit3 = QString::fromLatin1(r.mu);
      in.FSize = {r.x, r.y};
      in.GapW = r.gap;
      in.FSgm = r.sgm;
      ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
      for (int a : {12, 1}) {
        error_output::Capture errors;
        const auto dest = rtplan_test::Destination(uint8_t(a));
        const ByteArray packet = rtplan_test::Write(plan.get(), dest.get());
        ASSERT_FALSE(packet.empty()) << name << " A = " << a << ": " << errors.all();
        const std::string file = (dir / ("plan" + std::to_string(n++) + ".dcm")).string();
        files.push_back({rtplan_checks::SaveBare(packet, file), a});
      }
    }
  }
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

// A motorised-wedge pattern typed with MU "0.0" is built with 0 MU; the writer refuses it (its
// weights would be 0/0) with an empty packet and one line naming the beam.
TEST_F(GeneratorFixture, GeneratorWedgePatternOfZeroMuIsRefusedByTheWriter) {
  rtplan_test::Environment env;
  std::unique_ptr<TXOzarovac> linacs[] = {default_linacs::OstrelHD(), default_linacs::Talvex(),
                                          default_linacs::Calvaro()};
  int tested = 0;
  for (auto& m : linacs) {
    if (!m->Svazek(0)->Get_ZyraWedge()) continue;
    auto in = Inputs(*m, 3, 0);
    in.Edit3 = u"0.0"_qs;
    ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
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
