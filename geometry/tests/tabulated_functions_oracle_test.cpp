// Cross-check of interpolation, inverse look-up and linear regression against numpy/scipy.
// The cases are written to a temporary file, an inline Python script computes the reference
// values independently, and the two are compared within 1e-9 relative plus a small floor.
// CTest label: tabulated-functions peer slow
#include "geometry/tabulated_functions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Interpreter the reference values come from. When it is absent, PythonWithNumpy makes the test
// skip rather than fail.
constexpr const char* kPython = "/usr/bin/python3";

// Each input line: kind, n, x[0..n-1], f[0..n-1], m, q[0..m-1]. Kinds: "interp" (f at q),
// "inverse" (x at f = q, strictly monotonic f), "linreg" (a, b, r), "origin" (b, q).
const char* kScript = R"PY(
import sys
import numpy as np
from scipy import stats

def extrapolated_interp(xs, fs, q):
    if q < xs[0]:
        return fs[0] + (q - xs[0]) * (fs[1] - fs[0]) / (xs[1] - xs[0])
    if q > xs[-1]:
        return fs[-2] + (q - xs[-2]) * (fs[-1] - fs[-2]) / (xs[-1] - xs[-2])
    return float(np.interp(q, xs, fs))

out = []
for line in open(sys.argv[1]):
    t = line.split()
    kind, n = t[0], int(t[1])
    xs = np.array([float(v) for v in t[2:2 + n]])
    fs = np.array([float(v) for v in t[2 + n:2 + 2 * n]])
    m = int(t[2 + 2 * n])
    qs = [float(v) for v in t[3 + 2 * n:3 + 2 * n + m]]
    if kind == "interp":
        out.append(" ".join(repr(extrapolated_interp(xs, fs, q)) for q in qs))
    elif kind == "inverse":
        if fs[-1] < fs[0]:
            out.append(" ".join(repr(extrapolated_interp(fs[::-1], xs[::-1], q)) for q in qs))
        else:
            out.append(" ".join(repr(extrapolated_interp(fs, xs, q)) for q in qs))
    elif kind == "linreg":
        res = stats.linregress(xs, fs)
        out.append("%r %r %r" % (res.intercept, res.slope, res.rvalue))
    elif kind == "origin":
        sol, resid, rank, sv = np.linalg.lstsq(xs.reshape(-1, 1), fs, rcond=None)
        b = float(sol[0])
        s = np.sqrt(np.sum((fs - b * xs) ** 2) / (n - 1))
        out.append("%r %r" % (b, 1 - s / (np.sqrt(np.sum(xs * xs)) * b)))
print("\n".join(out))
)PY";

// The kind picks both the Python branch and the C++ routine. The fits have no queries and are
// written with a query count of 0.
struct Case {
  std::string kind;
  TFunkceR table;
  std::vector<double> queries;
};

// The interpreter must exist and must import numpy and scipy within 60 s, exiting normally with
// code 0. Anything else makes the test skip instead of reporting mismatches.
bool PythonWithNumpy() {
  if (!QFile::exists(kPython)) return false;
  QProcess p;
  p.start(kPython, {"-c", "import numpy, scipy"});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Seventeen significant digits let a double round-trip exactly through text, so Python reads the
// very values the C++ routines received.
std::string Num(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

// Ascending distinct x with uneven spacing and a wiggly f.
TFunkceR RandomTable(std::mt19937& rng, int n) {
  // The smallest step of 0.05 keeps x strictly ascending and distinct, which np.interp and the
  // two-point extrapolation both rely on.
  std::uniform_real_distribution<double> step(0.05, 7.0), val(-50.0, 150.0);
  TFunkceR t(n);
  double x = std::uniform_real_distribution<double>(-100.0, 100.0)(rng);
  for (auto& e : t) {
    e = {x, val(rng)};
    x += step(rng);
  }
  return t;
}

// Keeps RandomTable's x and overwrites f with steps of at least 0.01 in one direction. The result
// is strictly monotonic, which the inverse kind needs.
TFunkceR RandomMonotonic(std::mt19937& rng, int n, bool rising) {
  TFunkceR t = RandomTable(rng, n);
  std::uniform_real_distribution<double> rise(0.01, 9.0);
  double f = std::uniform_real_distribution<double>(-20.0, 20.0)(rng);
  for (auto& e : t) {
    e.f = f;
    f += rising ? rise(rng) : -rise(rng);
  }
  return t;
}

// x centred on zero, f close to a straight line: the well-conditioned tables the fits serve.
TFunkceR RandomLine(std::mt19937& rng, int n, bool through_origin) {
  std::uniform_real_distribution<double> coef(-5.0, 5.0), noise(-0.5, 0.5);
  // The slope is one draw in [-5, 5] plus 6 or minus 6, the sign taken from a second draw, so its
  // magnitude always lies in [1, 11]. For example, -4 with a non-negative second draw gives b = 2.
  // This keeps the origin fit's quality, which divides by b, away from zero.
  const double a = through_origin ? 0.0 : coef(rng), b = coef(rng) + (coef(rng) >= 0 ? 6 : -6);
  TFunkceR t(n);
  for (int i = 0; i < n; ++i) {
    // x is spread evenly over -10..10 with a jitter of ±0.05. Callers pass n >= 3, so n - 1 is
    // never zero.
    const double x = -10.0 + 20.0 * i / (n - 1) + noise(rng) * 0.1;
    t[i] = {x, a + b * x + noise(rng)};
  }
  return t;
}

// Queries reach 30 % of the span past each end, so both extrapolation branches are exercised. For
// example, lo 0 and hi 10 give queries in -3..13.
std::vector<double> Queries(std::mt19937& rng, double lo, double hi, int m) {
  const double span = hi - lo;
  std::uniform_real_distribution<double> q(lo - 0.3 * span, hi + 0.3 * span);
  std::vector<double> out(m);
  for (auto& v : out) v = q(rng);
  return out;
}

void ExpectClose(double ours, double ref, const std::string& what) {
  // A relative 1e-9 plus a floor of 1e-11, so a reference at or near zero does not demand
  // bit-exact agreement.
  EXPECT_LE(std::fabs(ours - ref), 1e-9 * std::fabs(ref) + 1e-11) << what << ": ours " << Num(ours) << ", reference " << Num(ref);
}

TEST(TabulatedFunctionsOracle, AgreesWithNumpyAndScipy) {
  if (!PythonWithNumpy()) GTEST_SKIP() << "python3 with numpy and scipy is not available";

  // A fixed seed makes every case, and any failure, reproducible.
  std::mt19937 rng(20240611);
  std::vector<Case> cases;
  for (int k = 0; k < 40; ++k) {
    // Sizes 2..31. Two entries is the least the extrapolation formulas on both sides can use.
    TFunkceR t = RandomTable(rng, 2 + k % 30);
    cases.push_back({"interp", t, Queries(rng, t.front().x, t.back().x, 25)});
  }
  for (int k = 0; k < 20; ++k) {
    TFunkceR t = RandomMonotonic(rng, 3 + k % 15, k % 2 == 0);
    // Bounds come from min and max because odd k gives a falling table.
    const double lo = std::min(t.front().f, t.back().f), hi = std::max(t.front().f, t.back().f);
    cases.push_back({"inverse", t, Queries(rng, lo, hi, 20)});
  }
  // Sizes 3, 10, ..., 136, all at least the three points the fits need.
  for (int k = 0; k < 20; ++k) cases.push_back({"linreg", RandomLine(rng, 3 + k * 7, false), {}});
  for (int k = 0; k < 20; ++k) cases.push_back({"origin", RandomLine(rng, 3 + k * 7, true), {}});

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The file lives inside the temporary directory and is removed with it when the test ends.
  const QString path = dir.filePath("cases.txt");
  {
    std::string text;
    for (const Case& c : cases) {
      // Same token order the script parses: kind, n, n x values, n f values, m, m queries.
      text += c.kind + " " + std::to_string(c.table.size());
      for (const auto& e : c.table) text += " " + Num(e.x);
      for (const auto& e : c.table) text += " " + Num(e.f);
      text += " " + std::to_string(c.queries.size());
      for (double q : c.queries) text += " " + Num(q);
      text += "\n";
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The enclosing block destroys f, closing the file before Python opens it.
    f.write(text.data(), qint64(text.size()));
  }

  QProcess p;
  p.start(kPython, {"-c", kScript, path});
  // The script must finish within 120 s. Its stderr is printed when it exits with a non-zero code.
  ASSERT_TRUE(p.waitForFinished(120000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  std::istringstream out(p.readAllStandardOutput().toStdString());

  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    // Each routine takes the index of the last entry, not the count.
    const int high = int(c.table.size()) - 1;
    SCOPED_TRACE(testing::Message() << "case " << k << " (" << c.kind << ", " << c.table.size() << " entries)");
    std::string line;
    // The script prints one line per case in input order, so line k belongs to case k.
    ASSERT_TRUE(std::getline(out, line));
    std::istringstream ref(line);
    std::vector<double> r;
    for (double v; ref >> v;) r.push_back(v);
    if (c.kind == "interp" || c.kind == "inverse") {
      ASSERT_EQ(r.size(), c.queries.size());
      for (size_t j = 0; j < r.size(); ++j) {
        // Interpolation reads f at x. The inverse reads x at a given f, and the script reverses
        // falling tables to match it.
        const double ours = c.kind == "interp" ? InterpolateFunkceR(c.table, high, c.queries[j])
                                               : INVRFLINP(c.table, high, c.queries[j]);
        ExpectClose(ours, r[j], c.kind + " at " + Num(c.queries[j]));
      }
    } else if (c.kind == "linreg") {
      double a = 0, b = 0, rr = 0;
      // Outputs are intercept, slope and correlation, in the order of the script's linregress
      // fields.
      ASSERT_TRUE(RGLWEP(c.table, high, a, b, rr));
      ASSERT_EQ(r.size(), 3u);
      ExpectClose(a, r[0], "intercept");
      ExpectClose(b, r[1], "slope");
      ExpectClose(rr, r[2], "correlation");
    } else {
      double b = 0, q = 0;
      // The quality compared here is the script's 1 - s / (sqrt(Σx²) · b), where s is the residual
      // spread with n - 1 degrees of freedom.
      ASSERT_TRUE(RegressionThroughOrigin(c.table, high, b, q));
      ASSERT_EQ(r.size(), 2u);
      ExpectClose(b, r[0], "slope through the origin");
      ExpectClose(q, r[1], "quality");
    }
  }
}

}  // namespace
