// The procedures on measured profiles: normalisation, steepest edges, width, centre and the
// symmetric profile, on hand-made profiles and against an independent numpy computation.
// CTest label: fitting peer
#include "beammodel/profile_procedures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kPython = "/usr/bin/python3";

TFunkceR Sampled(double from, double to, double step, const std::function<double(double)>& f) {
  TFunkceR c;
  const int n = int(std::llround((to - from) / step));
  for (int i = 0; i <= n; ++i) {
    const double x = from + i * step;
    c.push_back({x, f(x)});
  }
  return c;
}

TFunkceR Points(std::initializer_list<std::pair<double, double>> pts) {
  TFunkceR c;
  for (auto [x, f] : pts) c.push_back({x, f});
  return c;
}

// A field 100 mm wide centred on `centre`: flat 1, linear penumbrae 20 mm wide, 0 outside; its
// 50 % crossings lie at centre -+ 50.
TFunkceR Trapezoid(double centre, double top = 1) {
  return Points({{centre - 100, 0},
                 {centre - 60, 0},
                 {centre - 40, top},
                 {centre + 40, top},
                 {centre + 60, 0},
                 {centre + 100, 0}});
}

}  // namespace

TEST(ProfileProcedures, NormalizeProfile) {
  const TFunkceR F = Points({{-10, 2}, {0, 4}, {10, 3}});
  struct Case {
    const char* name;
    bool atAxis;
    double scale;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {"on the axis", true, -1, {0.5, 1, 0.75}},
      {"on the axis, scale 100 as -1", true, 100, {0.5, 1, 0.75}},
      {"on the axis, scale 50 halves", true, 50, {0.25, 0.5, 0.375}},
      {"scale 0 as -1", true, 0, {0.5, 1, 0.75}},
      {"to the maximum", false, -1, {0.5, 1, 0.75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFunkceR G = F;
    NormalizeProfile(G, c.atAxis, c.scale);
    ASSERT_EQ(G.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(G[i].x, F[i].x);
      EXPECT_EQ(G[i].f, c.expected[i]);
    }
  }
  // The axis value is interpolated between the points around it; the maximum need not lie there.
  TFunkceR G = Points({{-5, 2}, {5, 4}, {20, 6}});
  NormalizeProfile(G, true, -1);
  EXPECT_DOUBLE_EQ(G[0].f, 2.0 / 3);
  EXPECT_DOUBLE_EQ(G[2].f, 2.0);
  G = Points({{-5, 2}, {5, 4}, {20, 6}});
  NormalizeProfile(G, false, -1);
  EXPECT_DOUBLE_EQ(G[0].f, 1.0 / 3);
}

TEST(ProfileProcedures, WidthAndCentre) {
  struct Case {
    const char* name;
    TFunkceR F;
    double scale;
    double level;
    double width, centre;
  };
  // A field whose axis dips below half: its only rising 50 % crossing lies right of the axis.
  const TFunkceR dip = Points({{-100, 1}, {0, 1}, {10, 0.2}, {30, 1}, {130, 1}, {150, 0}});
  const std::vector<Case> cases = {
      {"centred field", Trapezoid(0), -1, 0.5, 100, 0},
      {"field shifted by 7 mm", Trapezoid(7), -1, 0.5, 100, 7},
      {"field shifted by -12.5 mm", Trapezoid(-12.5), -1, 0.5, 100, -12.5},
      {"width at 20 %", Trapezoid(0), -1, 0.2, 112, 0},
      // Scaled to 200 %, the 50 % level lies a quarter up the penumbrae.
      {"scale 200 moves the level", Trapezoid(0), 200, 0.5, 110, 0},
      {"a half profile", Points({{-100, 0}, {-60, 0}, {-40, 1}, {50, 1}}), -1, 0.5, 0, 0},
      {"the left crossing right of the axis", dip, -1, 0.5, 0, 0},
      {"no value on the axis", Points({{-50, 0}, {0, 0}, {50, 1}}), -1, 0.5, 0, 0},
      {"one point", Points({{0, 1}}), -1, 0.5, 0, 0},
      {"empty", TFunkceR{}, -1, 0.5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TFunkceR before = c.F;
    EXPECT_NEAR(ProfileWidth(c.F, c.scale, c.level, false), c.width, 1e-5);
    if (c.level == 0.5) {
      EXPECT_NEAR(ProfileCentre(c.F, c.scale, false), c.centre, 1e-12);
    }
    ASSERT_EQ(c.F.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(c.F[i].f, before[i].f);
  }
}

TEST(ProfileProcedures, SteepestEdges) {
  struct Case {
    const char* name;
    TFunkceR F;
    double rise, fall;
  };
  const std::vector<Case> cases = {
      // Linear ramps of constant slope: the middle of each ramp.
      {"trapezoid", Trapezoid(0), -50, 50},
      {"shifted trapezoid", Trapezoid(30), -20, 80},
      // The steeper of two rises wins; with no fall, the flattest run is the falling edge.
      {"two rises", Points({{-100, 0}, {-80, 0.2}, {-70, 1}, {100, 1}}), -75, 15},
      {"empty", TFunkceR{}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPointR e = ProfileSteepestEdges(c.F);
    // Samples 0.1 mm apart, the window straddling a kink losing slope: within one step.
    EXPECT_NEAR(e.X, c.rise, 0.1);
    EXPECT_NEAR(e.Y, c.fall, 0.1);
  }
  // FFF with a negative scale measures between the steepest edges; a positive scale does not.
  const TFunkceR fff = Points({{-100, 0}, {-60, 0.1}, {-50, 0.9}, {0, 1}, {50, 0.9}, {60, 0.1}, {100, 0}});
  EXPECT_NEAR(ProfileWidth(fff, -1, 0.5, true), 110, 0.1);
  EXPECT_NEAR(ProfileCentre(fff, -1, true), 0, 0.1);
  EXPECT_NEAR(ProfileWidth(fff, 100, 0.5, true), 110, 1e-5);
  const TFunkceR shifted = Points({{-100, 0}, {-60, 0.1}, {-50, 0.9}, {20, 1}, {50, 0.9}, {60, 0.1}, {100, 0}});
  EXPECT_NEAR(ProfileCentre(shifted, -1, true), 0, 0.1);
  EXPECT_EQ(ProfileWidth({}, -1, 0.5, true), 0);
}

TEST(ProfileProcedures, Symmetrize) {
  {
    SCOPED_TRACE("-100.3 .. 99.7 mm, centring off");
    // A straight line: the mean of -k and k is the value on the axis, but +-100 take the left.
    TFunkceR F = Sampled(-100.3, 99.7, 1, [](double x) { return 1 + 0.001 * x; });
    SymmetrizeProfile(F, false, -1, false);
    ASSERT_EQ(F.size(), 201u);
    for (size_t i = 0; i < 201; ++i) {
      const double x = double(i) - 100;
      ASSERT_EQ(F[i].x, x);
      const double expected = std::abs(x) == 100 ? 1 - 0.1 : 1;
      EXPECT_NEAR(F[i].f, expected, 1e-12) << "at " << x;
    }
  }
  {
    SCOPED_TRACE("a shifted field, centring off and on");
    const TFunkceR P = Trapezoid(7);
    TFunkceR off = P, on = P;
    SymmetrizeProfile(off, false, -1, false);
    SymmetrizeProfile(on, true, -1, false);
    // Off: about x = 0; the field reaches 107 to the right, 93 to the left.
    ASSERT_EQ(off.size(), 2 * 107u + 1);
    // The trapezoid by hand: 0 beyond 60 mm from its centre, 1 within 40 mm, linear between.
    auto at = [](double x) { return std::clamp((60 - std::abs(x - 7)) / 20, 0.0, 1.0); };
    for (int k = 0; k <= 107; ++k) {
      const double expected = k <= 93 ? (at(-k) + at(k)) / 2 : at(k);
      EXPECT_NEAR(off[size_t(107 + k)].f, expected, 1e-12) << k;
      EXPECT_EQ(off[size_t(107 - k)].f, off[size_t(107 + k)].f);
    }
    // On: about the centre 7, where the trapezoid is symmetric: its own values come back.
    ASSERT_EQ(on.size(), 2 * 100u + 1);
    for (int k = -100; k <= 100; ++k) EXPECT_NEAR(on[size_t(k + 100)].f, at(k + 7), 1e-12) << k;
  }
  {
    SCOPED_TRACE("one side only");
    TFunkceR F = Points({{10, 1}, {30, 3}});
    SymmetrizeProfile(F, false, -1, false);
    ASSERT_EQ(F.size(), 61u);
    EXPECT_DOUBLE_EQ(F[30].f, 0);  // the axis value extrapolated
    EXPECT_DOUBLE_EQ(F[0].f, 3);
    EXPECT_DOUBLE_EQ(F[60].f, 3);
  }
  {
    SCOPED_TRACE("empty");
    TFunkceR F;
    SymmetrizeProfile(F, true, -1, false);
    EXPECT_TRUE(F.empty());
  }
}

TEST(ProfileProcedures, UnusableReferenceLeavesValues) {
  for (double axis : {0.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(axis);
    TFunkceR F = Points({{-10, 1}, {0, axis}, {10, 1}});
    const TFunkceR before = F;
    NormalizeProfile(F, true, 50);
    for (size_t i = 0; i < 3; ++i) {
      if (std::isnan(axis) && i == 1) continue;
      EXPECT_EQ(F[i].f, before[i].f);
    }
    EXPECT_EQ(ProfileWidth(before, -1, 0.5, false), 0);
    EXPECT_EQ(ProfileCentre(before, -1, false), 0);
  }
  TFunkceR empty;
  NormalizeProfile(empty, true, 100);
  NormalizeProfile(empty, false, 100);
  EXPECT_TRUE(empty.empty());
  const TPointR e = ProfileSteepestEdges(empty);
  EXPECT_EQ(e.X, 0);
  EXPECT_EQ(e.Y, 0);
}

// --- numpy oracle ----------------------------------------------------------------------------

namespace {

// Each input line: n, x[0..n-1], f[0..n-1]. Each output line: width, centre, then the values of
// the centred symmetric profile at -K..K.
const char* kScript = R"PY(
import sys, math
import numpy as np

def crossings(x, f, level):
    s = f - level
    out = []
    for i in range(len(x) - 1):
        a, b = s[i], s[i + 1]
        if (a <= 0 < b) or (b < 0 <= a):
            out.append(x[i] + (level - f[i]) * (x[i + 1] - x[i]) / (f[i + 1] - f[i]))
    return out

def value(x, f, q):
    if q < x[0]:
        return f[0] + (q - x[0]) * (f[1] - f[0]) / (x[1] - x[0])
    if q > x[-1]:
        return f[-2] + (q - x[-2]) * (f[-1] - f[-2]) / (x[-1] - x[-2])
    return float(np.interp(q, x, f))

out = []
for line in open(sys.argv[1]):
    t = [float(v) for v in line.split()]
    n = int(t[0])
    x = np.array(t[1:1 + n])
    f = np.array(t[1 + n:1 + 2 * n])
    g = f / value(x, f, 0.0)
    c = crossings(x, g, 0.5)
    width = abs(c[1] - c[0]) if len(c) == 2 else 0.0
    # Rising crossing left of the axis, falling one right of it.
    left = [i for i in range(n - 1) if x[i] <= 0 and g[i] <= 0.5 <= g[i + 1]]
    right = [i for i in range(n - 1) if x[i] >= 0 and g[i] >= 0.5 >= g[i + 1]]
    xl = x[left[0]] + (0.5 - g[left[0]]) * (x[left[0] + 1] - x[left[0]]) / (g[left[0] + 1] - g[left[0]]) if left else 0.0
    xr = x[right[0]] + (0.5 - g[right[0]]) * (x[right[0] + 1] - x[right[0]]) / (g[right[0] + 1] - g[right[0]]) if right else 0.0
    centre = (xl + xr) / 2 if xl != 0 and xr != 0 else 0.0
    xs = x - centre
    K = int(max(math.floor(-xs[0]), math.floor(xs[-1])))
    vals = []
    for k in range(-K, K + 1):
        a = abs(k)
        if a == 0:
            vals.append(value(xs, f, 0.0))
            continue
        l, r = xs[0] <= -a, xs[-1] >= a
        if l and r:
            vals.append((value(xs, f, -a) + value(xs, f, a)) / 2)
        else:
            vals.append(value(xs, f, -a) if l else value(xs, f, a))
    out.append(" ".join(repr(float(v)) for v in [width, centre] + vals))
print("\n".join(out))
)PY";

std::string Num(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

bool PythonWithNumpy() {
  if (!QFile::exists(kPython)) return false;
  QProcess p;
  p.start(kPython, {"-c", "import numpy"});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

TEST(ProfileProcedures, AgreeWithNumpyOnErrorFunctionProfiles) {
  if (!PythonWithNumpy()) GTEST_SKIP() << "python3 with numpy is not available";
  std::mt19937 rng(52130);
  std::uniform_real_distribution<double> width(40, 300), centre(-20, 20), sigma(1.5, 8), step(0.4, 2.5),
      offset(0, 1), noise(-0.002, 0.002), height(0.5, 120);
  std::vector<TFunkceR> profiles;
  for (int k = 0; k < 200; ++k) {
    const double w = width(rng), c = centre(rng), s = sigma(rng), dx = step(rng), a = height(rng);
    const double from = c - w / 2 - 40 - offset(rng) * dx;
    TFunkceR p;
    for (double x = from; x <= c + w / 2 + 40; x += dx) {
      const double f = 0.5 * (std::erf((x - c + w / 2) / s) - std::erf((x - c - w / 2) / s)) + 0.01;
      p.push_back({x, a * f * (1 + noise(rng))});
    }
    profiles.push_back(std::move(p));
  }

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("profiles.txt");
  {
    std::string text;
    for (const TFunkceR& p : profiles) {
      text += std::to_string(p.size());
      for (const auto& e : p) text += " " + Num(e.x);
      for (const auto& e : p) text += " " + Num(e.f);
      text += "\n";
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), qint64(text.size()));
  }
  QProcess py;
  py.start(kPython, {"-c", kScript, path});
  ASSERT_TRUE(py.waitForFinished(120000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  std::istringstream out(py.readAllStandardOutput().toStdString());

  for (size_t k = 0; k < profiles.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "profile " << k);
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    std::istringstream ref(line);
    std::vector<double> r;
    for (double v; ref >> v;) r.push_back(v);
    ASSERT_GE(r.size(), 3u);
    EXPECT_NEAR(ProfileWidth(profiles[k], -1, 0.5, false), r[0], 1e-4);
    EXPECT_GT(r[0], 0);  // the oracle found both crossings
    EXPECT_NEAR(ProfileCentre(profiles[k], -1, false), r[1], 1e-4);
    TFunkceR s = profiles[k];
    SymmetrizeProfile(s, true, -1, false);
    ASSERT_EQ(s.size(), r.size() - 2);
    double scale = 0;
    for (const auto& e : s) scale = std::max(scale, std::abs(e.f));
    for (size_t i = 0; i < s.size(); ++i) ASSERT_NEAR(s[i].f, r[i + 2], 1e-9 * scale) << "at " << s[i].x;
  }
}
