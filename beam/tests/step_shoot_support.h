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

}  // namespace step_shoot_test
