// The TAR step of the photon model build: its checks of the depth doses, the shape of the table
// it builds, and the round trip on the depth doses that the known model M0 implies.
// CTest label: fitting peer
#include "beammodel/tests/commissioning_test_model.h"
#include "core/error_output.h"
#include "geometry/tabulated_functions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>

using namespace commissioning_test;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
const std::string kLine = "Class: TModelzareniX, function: VypocetTabulkyTAR; Error: ";

// M0 as the build leaves it before its TAR step: the table and its column emptied.
M0 FreshModel() {
  M0 m = MakeM0();
  m.model().TAR.clear();
  m.model().TAR_0.clear();
  return m;
}

// Runs the step and returns the error lines it wrote.
struct StepRun {
  bool ok = false;
  int lines = 0;
  std::string first;
};
StepRun RunStep(TModelzareniX& m, TDozimetrickaData& dd) {
  error_output::Capture cap;
  StepRun r;
  r.ok = PhotonFittingAccess::VypocetTabulkyTAR(m, dd);
  r.lines = cap.count();
  if (r.lines > 0) r.first = cap.line(0);
  return r;
}

// A data set of M0's open depth doses of the given sides only, and wedged curves if asked.
std::unique_ptr<TDozimetrickaData> DataOf(std::initializer_list<double> sides, int wedged = 0) {
  auto dd = MakeMeasuredData();
  auto all = dd->KolHD.Get_KolHD("");
  TKolekceKrvHD kept;
  kept.SSD = dd->KolHD.SSD;
  for (const THD* c : all) {
    for (double s : sides) {
      if (c->VelikostPole == s) kept.Add_CurveHD(c->Copy());
    }
  }
  for (int i = 0; i < wedged; ++i) {
    auto w = all.front()->Copy();
    w->KodKlinu = "W60";
    w->VelikostPole = 100.0 + 10 * i;
    kept.Add_CurveHD(std::move(w));
  }
  dd->KolHD = std::move(kept);
  return dd;
}

THD* Curve(TDozimetrickaData& dd, double side) {
  for (THD* c : dd.KolHD.Get_KolHD("None")) {
    if (c->VelikostPole == side) return c;
  }
  return nullptr;
}

void EndAt(TDozimetrickaData& dd, double side, double depth) {
  TFunkceR& k = Curve(dd, side)->KrivkaHD;
  while (k.back().x > depth) k.pop_back();
  if (k.back().x < depth) k.push_back({depth, DepthDose(side, int(depth)) * 100});
}

}  // namespace

// --- Checks and failures ---------------------------------------------------------------------

TEST(PhotonModelTarFit, ChecksOfTheDepthDoses) {
  const std::string five = "Too few depth dose curves to calculate the TAR table (<5)";
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TDozimetrickaData>()> data;
    std::function<void(TModelzareniX&)> model;  // a change of the model, if any
    std::string message;                         // empty: passes
  };
  const std::vector<Case> cases = {
      {"five open curves of 50 to 300 mm", [] { return DataOf({50, 100, 150, 200, 300}); }, nullptr, ""},
      {"four open curves", [] { return DataOf({50, 100, 200, 300}); }, nullptr, five},
      {"four open and two wedged curves", [] { return DataOf({50, 100, 200, 300}, 2); }, nullptr,
       "Too few depth dose curves to calculate the TAR table  (<5)"},
      {"a 250 mm largest field", [] { return DataOf({50, 100, 150, 200, 250}); }, nullptr,
       "Depth dose curve for field size 300x300 mm (or bigger) must be measured"},
      {"a zero dose at the surface of the 100 mm field",
       [] {
         auto dd = MakeMeasuredData();
         Curve(*dd, 100)->KrivkaHD.front().f = 0;
         return dd;
       },
       nullptr, "Not suitable depth dose curve (square=100 mm)"},
      {"a curve ending at 150 mm",
       [] {
         auto dd = MakeMeasuredData();
         EndAt(*dd, 150, 150);
         return dd;
       },
       nullptr, " Maximum depth of measurement DDC have to be higher then 20 cm;"},
      {"a curve ending at 199.5 mm (counts as 200)",
       [] {
         auto dd = MakeMeasuredData();
         EndAt(*dd, 80, 199.5);
         return dd;
       },
       nullptr, ""},
      {"a curve ending at 199.4 mm",
       [] {
         auto dd = MakeMeasuredData();
         EndAt(*dd, 80, 199.4);
         return dd;
       },
       nullptr, " Maximum depth of measurement DDC have to be higher then 20 cm;"},
      {"an attenuation depth of 600 mm", [] { return MakeMeasuredData(); },
       [](TModelzareniX& m) { m.SpekD.Dmes = 600; }, "The depth of the open-field attenuation (600 mm) lies outside 16..550 mm"},
      {"an attenuation depth at the maximum", [] { return MakeMeasuredData(); },
       [](TModelzareniX& m) { m.SpekD.Dmes = kHm; }, "The depth of the open-field attenuation (15 mm) lies outside 16..550 mm"},
      {"no peak-scatter factors", [] { return MakeMeasuredData(); }, [](TModelzareniX& m) { m.PS.clear(); },
       "No peak-scatter factors"},
      {"depth doses without their SSD",
       [] {
         auto dd = MakeMeasuredData();
         dd->KolHD.SSD = 0;
         return dd;
       },
       nullptr, "The source-surface distances of the depth doses must be positive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M0 m = FreshModel();
    if (c.model) c.model(m.model());
    auto dd = c.data();
    const StepRun r = RunStep(m.model(), *dd);
    EXPECT_EQ(r.ok, c.message.empty());
    if (c.message.empty()) {
      EXPECT_EQ(r.lines, 0) << r.first;
    } else {
      EXPECT_EQ(r.lines, 1);
      EXPECT_EQ(r.first, kLine + c.message);
    }
    // One record per run, whatever the outcome.
    const TKolekceZaznamu& recs = m.model().ZaznamKonfSvazku_p();
    ASSERT_EQ(recs.Count(), 1);
    const auto* rec = recs.ItemAs<TZaznamKonfSvazku>(0);
    EXPECT_EQ(rec->Funkce, "TAR");
    EXPECT_EQ(rec->Svzk, "DDC");
    EXPECT_EQ(rec->PocetIt, 0);
    EXPECT_EQ(rec->MaxGama, -1);
    EXPECT_EQ(rec->Vyhovuje, r.ok);
    // Never a value that is not a number, whatever failed.
    for (const auto& row : m.model().TAR) {
      for (double v : row) ASSERT_TRUE(std::isfinite(v));
    }
    EXPECT_TRUE(std::isfinite(m.model().SpekD.Mi0));
    EXPECT_TRUE(std::isfinite(m.model().TPR20_10_p()));
    EXPECT_TRUE(std::isfinite(m.model().Mi_p()));
  }
}

TEST(PhotonModelTarFit, FailedStepLeavesAnEmptyOrAZeroTable) {
  {
    SCOPED_TRACE("fails before the table is made");
    M0 m = FreshModel();
    auto dd = DataOf({50, 100, 200, 300});
    EXPECT_FALSE(RunStep(m.model(), *dd).ok);
    EXPECT_TRUE(m.model().TAR.empty());
  }
  {
    SCOPED_TRACE("fails after the table is made");
    M0 m = FreshModel();
    m.model().SpekD.Dmes = 600;
    auto dd = MakeMeasuredData();
    EXPECT_FALSE(RunStep(m.model(), *dd).ok);
    ASSERT_EQ(m.model().TAR.size(), 551u);
    EXPECT_EQ(m.model().RmaxF_p(), 280);
    for (const auto& row : m.model().TAR) {
      ASSERT_EQ(row.size(), 29u);
      for (double v : row) ASSERT_EQ(v, 0.0);
    }
    EXPECT_EQ(m.model().Hm, kHm);  // set before the failure, kept
    // The curves keep the normalisation applied so far: the last one, to their maximum.
    for (const THD* c : dd->KolHD.Get_KolHD("None")) EXPECT_DOUBLE_EQ(MaximumOfCurve(c->KrivkaHD).f, 1.0);
  }
  {
    SCOPED_TRACE("a second build keeps the first record in front");
    M0 m = FreshModel();
    auto bad = DataOf({50, 100, 200, 300});
    auto good = MakeMeasuredData();
    EXPECT_FALSE(RunStep(m.model(), *bad).ok);
    EXPECT_TRUE(RunStep(m.model(), *good).ok);
    const TKolekceZaznamu& recs = m.model().ZaznamKonfSvazku_p();
    ASSERT_EQ(recs.Count(), 2);
    EXPECT_FALSE(recs.ItemAs<TZaznamKonfSvazku>(0)->Vyhovuje);
    EXPECT_TRUE(recs.ItemAs<TZaznamKonfSvazku>(1)->Vyhovuje);
  }
}

TEST(PhotonModelTarFit, CurvesMeasuredBeyondTheTableAreReadTo550) {
  // Curves measured to 600 mm: nothing beyond the table is read or written.
  M0 m = FreshModel();
  auto dd = MakeMeasuredData();
  for (THD* c : dd->KolHD.Get_KolHD("None")) {
    for (int d = kMeasuredDepth + 1; d <= 600; ++d) c->KrivkaHD.push_back({double(d), 100 * DepthDose(c->VelikostPole, d)});
  }
  ASSERT_TRUE(RunStep(m.model(), *dd).ok);
  ASSERT_EQ(m.model().TAR.size(), 551u);
  // Row 550 comes from the measurement itself, not from an extension.
  const double r = 56.4;
  EXPECT_NEAR(InterpolateArrayAtIndex(m.model().TAR[550], r / 10) / AnalyticTAR(550, r), 1, 0.02);
}

// --- The table on M0's depth doses -------------------------------------------------------------

TEST(PhotonModelTarFit, TableShapeOnM0) {
  M0 m = FreshModel();
  auto dd = DataOf({50, 80, 100, 150, 200, 300});
  ASSERT_TRUE(RunStep(m.model(), *dd).ok);
  const TModelzareniX& x = m.model();
  EXPECT_EQ(x.RmaxF_p(), 210);
  EXPECT_EQ(x.Hm, kHm);
  ASSERT_EQ(x.TAR.size(), 551u);
  const int D = kMeasuredDepth;
  // R = 300 mm / 10 / sqrt(pi) = 16.93: columns 0 to 16 measured, 17 to 21 extended.
  for (int d = 0; d <= D; ++d) {
    const auto& T = x.TAR[size_t(d)];
    ASSERT_EQ(T.size(), 22u);
    // Strictly rising; a column that would not rise is lifted by 0.0001 (the 50 mm field's
    // extrapolation to the zero field makes the first columns of the shallow rows flat).
    for (int k = 1; k <= 16; ++k) ASSERT_GT(T[size_t(k)], T[size_t(k - 1)]) << "d " << d << " k " << k;
    for (int k = 17; k <= 21; ++k) {
      SCOPED_TRACE(testing::Message() << "d " << d << " k " << k);
      if (d <= kHm) {
        // Held at the value for the radius 169.3 mm.
        ASSERT_EQ(T[size_t(k)], T[17]);
      } else {
        const double a = (T[size_t(k - 1)] - T[0]) / (k - 1);
        const double b = a - (T[size_t(k - 2)] - T[0]) / (k - 2);
        ASSERT_DOUBLE_EQ(T[size_t(k)], std::max(T[size_t(k - 1)], T[0] + k * (a + b)));
      }
    }
  }
  // The zero-field column, and every open curve ending with the maximum 1.
  ASSERT_EQ(x.TAR_0.size(), 551u);
  for (size_t d = 0; d < 551; ++d) ASSERT_EQ(x.TAR_0[d], x.TAR[d][0]);
  for (const THD* c : dd->KolHD.Get_KolHD("None")) EXPECT_EQ(MaximumOfCurve(c->KrivkaHD).f, 1.0);
}

namespace {

bool PythonWithScipy() {
  if (!QFile::exists(kPython)) return false;
  QProcess p;
  p.start(kPython, {"-c", "import numpy, scipy"});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Fits ln TAR on rows D-50..D of every column with scipy and prints exp(a + b d) for rows
// D+1..550, one column a line.
const char* kExtensionScript = R"PY(
import sys
import numpy as np
from scipy import stats
rows = [[float(v) for v in line.split()] for line in open(sys.argv[1])]
D = int(sys.argv[2])
t = np.array(rows)
out = []
for k in range(t.shape[1]):
    d = np.arange(D - 50, D + 1, dtype=float)
    fit = stats.linregress(d, np.log(t[D - 50:D + 1, k]))
    deep = np.arange(D + 1, 551, dtype=float)
    out.append(" ".join(repr(float(v)) for v in np.exp(fit.intercept + fit.slope * deep)))
print("\n".join(out))
)PY";

std::string Num(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

}  // namespace

TEST(PhotonModelTarFit, RoundTripOnM0) {
  M0 m = FreshModel();
  auto dd = MakeMeasuredData();
  ASSERT_TRUE(RunStep(m.model(), *dd).ok);
  TModelzareniX& x = m.model();
  const M0 ref = MakeM0();
  ASSERT_EQ(x.RmaxF_p(), 280);
  ASSERT_EQ(x.Hm, kHm);

  // Over the measured columns (R = 400 mm / 10 / sqrt(pi) = 22.57) from Hm to D. The table is
  // read across field sizes by straight lines: columns 3 and beyond (sides from 53 mm) lie
  // between measured fields and come back within 0.5 %; columns 0 to 2 (sides 0, 18 and 35 mm)
  // lie below the smallest field, 50 mm, and are extrapolated from the 50 and 60 mm fields along
  // a scatter that bends strongly at small radii: 12.9 %, 5.9 % and 2.2 % at the deepest rows.
  const double bound[3] = {0.135, 0.065, 0.025};
  for (int d = kHm; d <= kMeasuredDepth; ++d) {
    for (int k = 0; k <= 22; ++k) {
      const double dev = std::abs(x.TAR[size_t(d)][size_t(k)] / AnalyticTAR(d, 10.0 * k) - 1);
      ASSERT_LE(dev, k < 3 ? bound[k] : 0.005) << "d " << d << " r " << 10 * k;
    }
  }
  EXPECT_NEAR(x.TPR20_10_p(), ref.model().TPR20_10_p(), 0.002);
  EXPECT_EQ(x.Hbu_p(), ref.model().Hbu_p());
  EXPECT_EQ(x.Tab_dPR.size(), ref.model().Tab_dPR.size());
  EXPECT_EQ(x.SpekD.Mi0, -std::log(x.TAR[300][0]) / (300 - kHm));
  // Mi as the model's own routine derives it from the zero-field column; against M0 it carries
  // that column's extrapolation (0.00463 against 0.005 per mm).
  const double mi = x.Mi_p();
  {
    error_output::Capture quiet;  // the correction table's file is not part of this test
    x.SetMi();
    ref.model().SetMi();
  }
  EXPECT_EQ(mi, x.Mi_p());
  EXPECT_NEAR(ref.model().Mi_p(), 0.005, 1e-12);
  EXPECT_NEAR(mi / ref.model().Mi_p(), 1, 0.08);

  // The extension beyond 300 mm against scipy's regression on the same 51 rows.
  if (!PythonWithScipy()) GTEST_SKIP() << "python3 with numpy and scipy is not available";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("tar.txt");
  {
    std::string text;
    for (int d = 0; d <= kMeasuredDepth; ++d) {
      for (double v : x.TAR[size_t(d)]) text += Num(v) + " ";
      text += "\n";
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), qint64(text.size()));
  }
  QProcess py;
  py.start(kPython, {"-c", kExtensionScript, path, QString::number(kMeasuredDepth)});
  ASSERT_TRUE(py.waitForFinished(120000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  std::istringstream out(py.readAllStandardOutput().toStdString());
  for (size_t k = 0; k < 29; ++k) {
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    std::istringstream vals(line);
    for (int d = kMeasuredDepth + 1; d <= 550; ++d) {
      double v = 0;
      ASSERT_TRUE(vals >> v);
      ASSERT_NEAR(x.TAR[size_t(d)][k] / v, 1, 1e-9) << "d " << d << " r " << 10 * k;
    }
  }
}
