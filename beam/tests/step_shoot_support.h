#pragma once
// Beams on the modelled default linacs with a fluence map to sequence, maps of given shapes, and
// the numpy peer the step-and-shoot tests check against.

#include "beam/step_shoot.h"
#include "beam/tests/modelled_linacs.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace step_shoot_test {

// A machine with the analytic photon model on its first unit, which is used with the MLC (so the
// leaves may cross the axis as far as the MLC lets them), and a beam on it whose leaves are open
// to the jaws. The machine must outlive the beam.
struct Linac {
  std::unique_ptr<TXOzarovac> machine;
  std::unique_ptr<TBeam> beam;
  TMLC& mlc() const { return *machine->MLC; }
};

inline Linac Make(std::unique_ptr<TXOzarovac> machine, const TRozmeryPole& jaws = {100, 100, 100, 100}) {
  Linac l;
  l.machine = modelled_linacs::WithModel(std::move(machine));
  l.machine->Svazek(0)->MultileafCol = true;
  l.beam = modelled_linacs::OpenBeam(*l.machine, jaws);
  return l;
}

// A map of cols x rows cells of `grid` mm, its lower-left cell corner at (left, bottom), each
// cell the value of f at its centre.
inline std::unique_ptr<TFluencniMapa> MapOf(double left, double bottom, double grid, uint32_t cols, uint32_t rows,
                                            const std::function<double(double, double)>& f) {
  auto m = std::make_unique<TFluencniMapa>(TPointR{left, bottom}, TPointR{grid, grid}, T2Dim{cols, rows});
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j) m->Mapa[i][j] = f(left + (j + 0.5) * grid, bottom + (i + 0.5) * grid);
  return m;
}

// The map row (y) of leaf pair i.
inline double PairY(const TBeam& b, int32_t i) { return -step_shoot::PairCentre(*b.MLeaf, i); }

inline std::string Num(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

constexpr const char* kPython = "/usr/bin/python3";

inline bool PythonWithNumpy() {
  if (!QFile::exists(kPython)) return false;
  QProcess p;
  p.start(kPython, {"-c", "import numpy"});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs script on the file holding `input`; its standard output, or empty after a failure
// (reported as a test failure).
inline std::string RunPython(const char* script, const std::string& input, const QString& dir) {
  const QString path = dir + "/cases.txt";
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(input.data(), qint64(input.size()));
  f.close();
  QProcess p;
  p.start(kPython, {"-c", script, path});
  if (!p.waitForFinished(300000) || p.exitCode() != 0) {
    ADD_FAILURE() << "python failed: " << p.readAllStandardError().toStdString();
    return {};
  }
  return p.readAllStandardOutput().toStdString();
}

// The deliverability peer. Per case: the mode (0: independent segments, a cell counting when it
// lies wholly in the opening; 1: the same with a pair open no wider than the minimum gap counted
// as closed; 2: control points, leaves and jaws moving linearly between consecutive ones, each
// interval's weight spread evenly over it, sampled 64 times, a cell counting when its centre is
// open), N, width, m, interleaving, FlStep, reach, rows, cols, left, bottom, grid, the limits
// (lim.X, lim.Y per pair), the map, the map the delivery must match, then per segment the weight,
// jaws and both banks. Every segment's leaves must lie within their travel, limits and reach,
// no pair may close below the minimum gap, the X jaws must cover every open pair, the Y jaws
// every open pair of independent segments, and without interleaving neighbouring opposite tips
// must overlap by the minimum gap. It prints per case: the structural faults found, their kinds, the largest
// deviation in cells whose neighbours share their level, the largest anywhere, the segment count
// and the mean deviation.
inline constexpr const char* kDeliverScript = R"PY(
import sys
import numpy as np
for line in open(sys.argv[1]):
    t = [float(v) for v in line.split()]
    k = 0
    def take(n):
        global k
        v = t[k:k + n]; k += n
        return np.array(v)
    mode, N, width, m, inter, step, reachX, rows, cols, left, bottom, grid = take(12)
    mode, N, rows, cols, inter = int(mode), int(N), int(rows), int(cols), inter > 0.5
    limX = take(N); limY = take(N)
    F = take(rows * cols).reshape(rows, cols)
    want = take(rows * cols).reshape(rows, cols)
    nseg = int(take(1)[0])
    faults = []
    total = np.zeros((rows, cols))
    xc = left + (np.arange(cols) + 0.5) * grid
    yc = bottom + (np.arange(rows) + 0.5) * grid
    lower = -N * width / 2 + np.arange(N) * width
    u = -yc
    pr = np.floor((u + N * width / 2) / width).astype(int)
    inside = (pr >= 0) & (pr < N)
    pr = np.clip(pr, 0, N - 1)
    prev = None
    for s in range(nseg):
        w, X1, X2, Y1, Y2 = take(5)
        b0 = take(N); b1 = take(N)
        gap = b0 + b1
        if np.any(b0 > limX + 1e-9) or np.any(b1 > limX + 1e-9): faults.append("travel")
        if np.any(b0 < limY - 1e-9) or np.any(b1 < limY - 1e-9): faults.append("limit")
        if np.any(b0 < -reachX - 1e-9) or np.any(b1 < -reachX - 1e-9): faults.append("reach")
        if np.any(gap < m - 1e-9): faults.append("crossing or below minimum gap")
        isopen = gap > m + 1e-9
        for p in range(N):
            if not isopen[p]: continue
            # Control points park the pairs beyond the tracked Y jaws open like the outermost
            # pair within them: the jaws shield those.
            if mode < 2 and (lower[p] + width <= -Y1 + 1e-6 or lower[p] >= Y2 - 1e-6):
                faults.append("open pair outside Y jaws")
            if -b0[p] < -X1 - 1e-6 or b1[p] > X2 + 1e-6: faults.append("open pair outside X jaws")
            if not inter and p > 0 and isopen[p - 1]:
                if b1[p] + b0[p - 1] < m - 1e-9 or b1[p - 1] + b0[p] < m - 1e-9: faults.append("overlap")
        cur = (np.array([X1, X2, Y1, Y2]), b0, b1)
        if mode < 2:
            B0 = b0[pr][:, None]; B1 = b1[pr][:, None]
            op = (xc - grid / 2 >= -B0 - 1e-9) & (xc + grid / 2 <= B1 + 1e-9) & \
                 (xc - grid / 2 >= -X1 - 1e-9) & (xc + grid / 2 <= X2 + 1e-9)
            op &= (inside & (u >= -Y1) & (u <= Y2))[:, None]
            if mode == 1: op &= isopen[pr][:, None]
            total += np.where(op, w, 0.0)
        elif prev is not None:
            S = 64
            for j in range(S):
                x = (j + 0.5) / S
                J = prev[0] + x * (cur[0] - prev[0])
                c0 = prev[1] + x * (cur[1] - prev[1]); c1 = prev[2] + x * (cur[2] - prev[2])
                B0 = c0[pr][:, None]; B1 = c1[pr][:, None]
                op = (B0 + B1 > m + 1e-6) & (xc > -B0) & (xc < B1) & (xc > -J[0]) & (xc < J[1])
                op &= (inside & (u > -J[2]) & (u < J[3]))[:, None]
                total += np.where(op, w / S, 0.0)
        prev = cur
    lo = F.min()
    level = np.floor((F - lo - 0.1 * step) / step + 1e-9)
    same = np.ones_like(F, dtype=bool)
    same[1:, :] &= level[1:, :] == level[:-1, :]
    same[:-1, :] &= level[:-1, :] == level[1:, :]
    same[:, 1:] &= level[:, 1:] == level[:, :-1]
    same[:, :-1] &= level[:, :-1] == level[:, 1:]
    dev = np.abs(total - want)
    inner = float(dev[same].max()) if same.any() else 0.0
    print(len(faults), sorted(set(faults)), inner, float(dev.max()), nseg, float(dev.mean()))
)PY";

// One case line for kDeliverScript: the beam's map and sequence in the frame of the map (along
// the leaf travel and across it), `want` the map the delivery must match (the beam's map when
// empty).
inline std::string DeliverCaseLine(const TBeam& b, int mode, double step, const D2DoubleArr& want = {}) {
  const TIMRTSequence& q = *b.IMRTSequence;
  const TMLC& mlc = *b.MLeaf->MLC;
  const TFluencniMapa& map = *b.FluencniMapa;
  const int32_t N = mlc.NumberOfLeafs;
  const TPointR reach = b.OzrJed->Presah_Ext();
  std::string s = std::to_string(mode) + " " + std::to_string(N) + " " + Num(mlc.GetSirkaListku(0)) + " " +
                  Num(mlc.MinMezera) + " " + (mlc.Interleaving ? "1" : "0") + " " + Num(step) + " " +
                  Num(mlc.Axis == OsaY ? reach.Y : reach.X) + " " + std::to_string(map.Mapa.size()) + " " +
                  std::to_string(map.Mapa.empty() ? 0 : map.Mapa[0].size()) + " " + Num(map.MMRect.Left) + " " +
                  Num(map.MMRect.Bottom) + " " + Num(map.Grid.X);
  for (int32_t i = 0; i < N; ++i) s += " " + std::to_string(mlc.GetLimityListku(i).X);
  for (int32_t i = 0; i < N; ++i) s += " " + std::to_string(mlc.GetLimityListku(i).Y);
  for (const auto& row : map.Mapa)
    for (double v : row) s += " " + Num(v);
  for (const auto& row : want.empty() ? map.Mapa : want)
    for (double v : row) s += " " + Num(v);
  s += " " + std::to_string(q.PocetSeg);
  for (int32_t k = 0; k < q.PocetSeg; ++k) {
    TRozmeryPole r = q.Kolimace[size_t(k)].Rozmer;
    // Into the leaves' frame: on a Y-travelling MLC the jaws along the travel are Y1 and Y2, those
    // across the rows X1 (the row-0 side) and X2.
    if (mlc.Axis == OsaY) r = {r.Y1, r.Y2, r.X1, r.X2};
    s += " " + Num(q.WSegs[size_t(k)]) + " " + Num(r.X1) + " " + Num(r.X2) + " " + Num(r.Y1) + " " + Num(r.Y2);
    for (int bank = 0; bank < 2; ++bank)
      for (double v : q.TMLK[size_t(k)].banks[bank]) s += " " + Num(v);
  }
  return s + "\n";
}

// One line of kDeliverScript's answer.
struct DeliverResult {
  int faults = -1;
  std::string line;
  std::string kinds;  // the fault kinds as the peer prints them: "[]", "['overlap']", ...
  double inner = 0, any = 0, mean = 0;
  int segments = 0;
};

inline DeliverResult ParseDeliverLine(const std::string& line) {
  DeliverResult r;
  r.line = line;
  std::istringstream head(line);
  head >> r.faults;
  const size_t open = line.find('['), close = line.rfind(']');
  if (open == std::string::npos || close == std::string::npos) return r;
  r.kinds = line.substr(open, close - open + 1);
  std::istringstream tail(line.substr(close + 1));
  tail >> r.inner >> r.any >> r.segments >> r.mean;
  return r;
}

}  // namespace step_shoot_test
