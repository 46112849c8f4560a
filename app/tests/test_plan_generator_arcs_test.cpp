// An arc typed from an angle back to the same direction (0 -> 360, 90 -> 450, 0 -> 0) is written as
// a whole turn: the gantry steps of the written control points, followed in the written direction
// of rotation, add up to 360 degrees and never step back.
// CTest label: generator
#include "app/tests/generator_test_support.h"
#include "dicom/dataset_lookup.h"
#include "dicom/tests/rtplan_test_support.h"
#include "dicom/upper_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

using TestPlanGeneratorArcs = TestPlanGenerator;

TEST_F(TestPlanGeneratorArcs, SameStartAndStopIsAWholeTurnInTheWrittenPlan) {
  rtplan_test::Environment env;
  const struct { const char* start; const char* stop; bool cw; } arcs[] = {
      {"0", "360", true}, {"0", "360", false}, {"90", "450", false}, {"270", "270", true}};
  std::unique_ptr<TXOzarovac> linacs[] = {default_linacs::Talvex(), default_linacs::Calvaro()};
  const std::string_view ts = kImplicitVRLittleEndian;
  for (auto& m : linacs) {
    for (const auto& arc : arcs) {
      for (int32_t pattern : {0, 1, 5, 6}) {
        const std::string name = m->Nazev.toStdString() + " pattern " + std::to_string(pattern) + " " + arc.start +
                                 " -> " + arc.stop + (arc.cw ? " CW" : " CC");
        SCOPED_TRACE(name);
        pattern_defaults::Row row{};
        for (const auto& r : pattern_defaults::All(*m))
          if (r.tab == 2 && r.pattern == pattern) row = r;
        auto in = Inputs(*m, row);
        in.FjeArc = true;
        in.Edit1 = QString::fromLatin1(arc.start);
        in.Edit4 = QString::fromLatin1(arc.stop);
        in.ArcCW = arc.cw;
        ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
        const auto dest = rtplan_test::Destination(12);
        const ByteArray packet = rtplan_test::Write(plan.get(), dest.get());
        ASSERT_FALSE(packet.empty());
        const ByteArray ds = DataSetFromPData(packet);
        const auto beams = rtplan_test::Items(ReadDCMData(ds, ts, DicomTag(0x300A, 0x00B0)));
        ASSERT_EQ(beams.size(), 1u);
        const auto points = rtplan_test::Items(ReadDCMData(beams[0], ts, DicomTag(0x300A, 0x0111)));
        ASSERT_GE(points.size(), 3u);
        EXPECT_EQ(rtplan_test::Value(points[0], ts, DicomTag(0x300A, 0x011F)), arc.cw ? "CW" : "CC");
        const double first = std::strtod(arc.start, nullptr);
        double turned = 0, previous = 0;
        for (size_t i = 0; i < points.size(); ++i) {
          const double g = std::strtod(rtplan_test::Value(points[i], ts, DicomTag(0x300A, 0x011E)).c_str(), nullptr);
          if (i == 0) {
            EXPECT_NEAR(g, std::fmod(first, 360.0), 0.05);
          } else {
            // The step in the written direction, within [0, 360): stepping back would show as
            // nearly a whole turn and push the sum far past 360.
            const double step = std::fmod((arc.cw ? g - previous : previous - g) + 720.0, 360.0);
            EXPECT_LT(step, 90.0) << "control point " << i;
            turned += step;
          }
          previous = g;
        }
        EXPECT_NEAR(turned, 360.0, 0.2);
      }
    }
  }
}

// An arc end typed beyond a turn, or below -180 degrees, names the gantry position it names within
// one turn: the written arc starts, turns and ends as the arc typed within one turn does, never
// more than a whole turn (a linac delivers no arc of several turns), and an end many turns out
// builds a plan rather than failing.
TEST_F(TestPlanGeneratorArcs, AnglesBeyondATurnMakeTheArcTheyMakeWithinOne) {
  rtplan_test::Environment env;
  auto m = default_linacs::Talvex();
  const std::string_view ts = kImplicitVRLittleEndian;
  struct TWritten {
    std::string direction;
    size_t points = 0;
    double first = 0, turned = 0;
  };
  const auto written = [&](const char* start, const char* stop, bool cw) {
    TWritten w;
    auto in = Inputs(*m, 2, 0);
    in.FjeArc = true;
    in.Edit1 = QString::fromLatin1(start);
    in.Edit4 = QString::fromLatin1(stop);
    in.ArcCW = cw;
    if (!Run(in)) {
      ADD_FAILURE() << "no plan: " << log.join('\n').toStdString();
      return w;
    }
    const auto dest = rtplan_test::Destination(12);
    const ByteArray packet = rtplan_test::Write(plan.get(), dest.get());
    const auto beams = rtplan_test::Items(ReadDCMData(DataSetFromPData(packet), ts, DicomTag(0x300A, 0x00B0)));
    if (beams.size() != 1u) {
      ADD_FAILURE() << "beams: " << beams.size();
      return w;
    }
    const auto points = rtplan_test::Items(ReadDCMData(beams[0], ts, DicomTag(0x300A, 0x0111)));
    w.points = points.size();
    w.direction = rtplan_test::Value(points[0], ts, DicomTag(0x300A, 0x011F));
    double previous = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      const double g = std::strtod(rtplan_test::Value(points[i], ts, DicomTag(0x300A, 0x011E)).c_str(), nullptr);
      if (i == 0) w.first = g;
      else w.turned += std::fmod((w.direction == "CW" ? g - previous : previous - g) + 720.0, 360.0);
      previous = g;
    }
    return w;
  };
  // Typed: start and stop as the user may type them; within: the same ends within one turn.
  const struct { const char* start; const char* stop; const char* startWithin; const char* stopWithin; bool cw; } arcs[] = {
      {"270", "810", "270", "90", true},     {"270", "450", "270", "90", true},  {"-450", "90", "270", "90", true},
      {"270", "-270", "270", "90", true},    {"-270", "170", "90", "170", false}, {"270", "2250", "270", "90", true},
      {"3600", "-3510", "0", "90", false},   {"-3420", "3600", "180", "0", true}, {"-3420", "3600", "180", "0", false},
      {"900", "1170", "180", "90", false},
  };
  for (const auto& a : arcs) {
    SCOPED_TRACE(std::string(a.start) + " -> " + a.stop + (a.cw ? " CW" : " CC"));
    const TWritten typed = written(a.start, a.stop, a.cw);
    const TWritten within = written(a.startWithin, a.stopWithin, a.cw);
    ASSERT_GE(within.points, 3u);
    EXPECT_EQ(typed.points, within.points);
    EXPECT_EQ(typed.direction, within.direction);
    EXPECT_NEAR(typed.first, within.first, 0.05);
    EXPECT_NEAR(typed.turned, within.turned, 0.05);
    EXPECT_LE(typed.turned, 360.2);
  }
}
