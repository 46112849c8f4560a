// CTest label: generator peer

// The segment MUs of the test plan generator as the RT Plan carries them: the Beam Meterset of
// every segmented pattern, read back with pydicom, is the beam's designed MU to its last written
// digit, and every segment's share of it is what the generator stored. A dynamic pattern whose
// segments carry 0 MU, written for the two destinations the application offers, is refused by
// the writer, so no weight of 0/0 is written.
#include "app/tests/generator_test_support.h"
#include "core/error_output.h"
#include "dicom/tests/rtplan_checks.h"
#include "dicom/tests/rtplan_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// MU typed as "0.0" give the designed 100 MU; a text that only reads as 0 gives none. A plan of
// 0 MU per control point, made here by hand as the generator no longer makes one, is refused by
// the writer with an empty packet and one line, so no weight of 0/0 is ever written.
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
  // A text too small for a double is no number the generator reads (a number reader that gives 0
  // for it would build the designed 100 MU): no plan, and one log line naming the text.
  for (const QChar point : {u'.', u','}) {
    SCOPED_TRACE(std::string(1, char(point.unicode())));
    auto in = Inputs(*m, 2, 0);
    in.Edit3 = u"0"_qs + point + QString(400, u'0') + u"1"_qs;
    log.clear();
    EXPECT_FALSE(Run(in));
    EXPECT_EQ(plan, nullptr);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(in.Edit3)) << log[0].toStdString();
  }
}

namespace {

// Per file (arguments "path|MU typed|numerator|denominator"): the Beam Meterset as written, the
// designed meterset (the MU typed times the fraction) rounded as a meterset is written, to 8
// significant digits and at most 6 decimals, whether the two are one number, and the cumulative
// meterset weights.
const char* kReadMetersets = R"(
import sys, json, pydicom
from decimal import Decimal, ROUND_HALF_EVEN, getcontext
getcontext().prec = 50
for arg in sys.argv[1:]:
    path, mu, num, den = arg.split("|")
    ds = pydicom.dcmread(path, force=True)
    value = ds.FractionGroupSequence[0].ReferencedBeamSequence[0].BeamMeterset
    text = getattr(value, "original_string", None) or str(value)
    designed = Decimal(mu) * int(num) / int(den)
    places = min(6, 7 - designed.adjusted())
    expected = designed.quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_EVEN)
    weights = [float(p.CumulativeMetersetWeight) for p in ds.BeamSequence[0].ControlPointSequence]
    print(json.dumps({"meterset": text.strip(), "expected": str(expected),
                      "exact": Decimal(text.strip()) == expected, "weights": weights}))
)";

}  // namespace

// Every segmented pattern (the static strips, gaps, pyramid and small-MU segments; every dynamic
// pattern, with and without an arc) at MU typed on and off the binary grid, 9999 the largest and
// a hair above the 1 MU a static segment needs, which no segment's share may fall below: the
// Beam Meterset read back is the beam's designed MU exactly as the plan writes it (the MU typed
// times the steps, dwells or segments that each carry it, six sevenths of it for the pyramid),
// the MU the window shows for the beam is that meterset, the weights rise from 0 to 1, and each
// segment read back carries what the generator stored to the millionth of the meterset the
// weights are written to. Segments designed alike are stored alike, to two steps of the grid.
TEST_F(TestPlanGeneratorRtplanDynamic, BeamMetersetIsTheDesignedMUExactly) {
  if (std::system("/usr/bin/python3 -c 'import pydicom' >/dev/null 2>&1") != 0) GTEST_SKIP() << "pydicom not installed";
  rtplan_test::Environment env;
  rtplan_checks::TempFolder dir("generator-metersets");
  const auto dest = rtplan_test::Destination(12);
  auto m = default_linacs::Talvex();
  struct Written {
    std::string what;
    std::vector<float> mu;  // each segment's MU as stored
    bool dynamic;
    int32_t pattern;
    double meterset;
  };
  std::vector<Written> written;
  std::vector<std::string> args;
  for (const pattern_defaults::Row& row : pattern_defaults::All(*m)) {
    if (row.tab == 0 || row.tab == 3 || (row.tab == 1 && row.pattern == 4)) continue;
    for (const bool arc : {false, true}) {
      if (arc && row.tab != 2) continue;
      for (const char* typed : {"9999", "100", "12.5", "123.4", "1", "1.00000001"}) {
        const std::string what = "tab " + std::to_string(row.tab) + " pattern " + std::to_string(row.pattern) +
                                 (arc ? " arc" : "") + " MU " + typed;
        SCOPED_TRACE(what);
        auto in = Inputs(*m, row);
        in.Edit3 = QString::fromLatin1(typed);
        if (arc) {
          in.FjeArc = true;
          in.Edit1 = u"181"_qs;
          in.Edit4 = u"179"_qs;
          in.ArcCW = true;
        }
        ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
        TBeam& beam = Beam();
        const TIMRTSequence& seq = Seq();
        // The window shows the beam's MU: the meterset the writer adds up, to the last bit.
        EXPECT_EQ(beam.MU_Time_p()->MUo, BeamMeterset(beam).Total());
        // No segment is stored below what it may carry: nothing negative, and no static segment
        // below the 1 MU the writer would raise it to.
        for (int32_t s = 0; s < seq.PocetSeg; ++s) EXPECT_GE(seq.MUs[size_t(s)], seq.Dynamicky ? 0.0f : 1.0f) << s;
        const double mu = std::atof(typed);
        // The share of the MU typed that the beam carries: each static segment carries it whole;
        // the dynamic patterns as their MU box says (per field, per 7 levels, per phase), or once
        // per step or dwell.
        int32_t num = 1, den = 1;
        if (row.tab == 1) num = seq.PocetSeg;
        else if (row.pattern == 5) num = 6, den = 7;
        else if (row.pattern == 6) num = 3;
        else if (row.pattern != 0) num = int32_t(std::lround(beam.MU_Time_p()->MUo / mu));
        const std::string path = (dir / ("plan" + std::to_string(written.size()) + ".dcm")).string();
        const ByteArray packet = rtplan_test::Write(plan.get(), dest.get());
        ASSERT_FALSE(packet.empty());
        rtplan_checks::SaveBare(packet, path);
        args.push_back(path + "|" + typed + "|" + std::to_string(num) + "|" + std::to_string(den));
        written.push_back({what, std::vector<float>(seq.MUs.begin(), seq.MUs.begin() + seq.PocetSeg), seq.Dynamicky,
                           row.pattern, beam.MU_Time_p()->MUo});
      }
    }
  }
  std::string command = "/usr/bin/python3 -c '" + std::string(kReadMetersets) + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  int status = 0;
  const std::string out = rtplan_checks::RunTool(command, status);
  ASSERT_EQ(status, 0) << out;
  const QStringList lines = QString::fromStdString(out).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), qsizetype(written.size())) << out;
  for (size_t k = 0; k < written.size(); ++k) {
    const Written& w = written[k];
    SCOPED_TRACE(w.what + ": " + lines[qsizetype(k)].left(200).toStdString());
    const QJsonObject read = QJsonDocument::fromJson(lines[qsizetype(k)].toUtf8()).object();
    EXPECT_TRUE(read[u"exact"_qs].toBool()) << "written " << read[u"meterset"_qs].toString().toStdString()
                                            << ", designed " << read[u"expected"_qs].toString().toStdString();
    const double meterset = read[u"meterset"_qs].toString().toDouble();
    const QJsonArray weights = read[u"weights"_qs].toArray();
    const size_t n = w.mu.size();
    ASSERT_EQ(size_t(weights.size()), w.dynamic ? n : 2 * n);
    EXPECT_EQ(weights.first().toDouble(), 0.0);
    EXPECT_EQ(weights.last().toDouble(), 1.0);
    // Control point L of a dynamic sequence delivers segment L; a static segment s is delivered
    // between control points 2s and 2s + 1, and nothing between it and the next.
    const double tolerance = 1e-6 * meterset + 1e-9;
    for (qsizetype L = 1; L < weights.size(); ++L) {
      SCOPED_TRACE("control point " + std::to_string(L));
      const double rise = (weights[L].toDouble() - weights[L - 1].toDouble()) * meterset;
      const double stored = w.dynamic ? double(w.mu[size_t(L)]) : L % 2 == 1 ? double(w.mu[size_t(L / 2)]) : 0.0;
      EXPECT_NEAR(rise, stored, tolerance);
    }
    // Designed alike, stored alike: every segment that carries MU but the sliding window's first and
    // last (which carry its edge MU, each the same) within two steps of the grid at 9999 MU.
    std::vector<double> alike, edges;
    for (size_t s = 0; s < n; ++s) {
      if (w.mu[s] == 0) continue;
      const bool edge = w.dynamic && w.pattern == 0 && (s == 1 || s == n - 1);
      (edge ? edges : alike).push_back(w.mu[s]);
    }
    ASSERT_FALSE(alike.empty());
    const auto [least, most] = std::minmax_element(alike.begin(), alike.end());
    EXPECT_LE(*most - *least, std::ldexp(1.0, -9));
    if (!edges.empty()) {
      ASSERT_EQ(edges.size(), 2u);
      EXPECT_LE(std::abs(edges[0] - edges[1]), std::ldexp(1.0, -9));
    }
  }
}
