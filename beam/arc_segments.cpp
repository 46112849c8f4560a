// Arc control points at a fixed gantry step, and the beam's own leaf set rebuilt as the envelope
// of its segment sequence.

#include "beam/beam.h"
#include "beam/mlc_rows.h"
#include "core/error_output.h"
#include "machines/treatment_machine.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

using namespace mlc_rows;

namespace {
constexpr double kUnset = -4294967295.0;
}  // namespace

void TBeam::VytvoreniDynArcSegmentu(int32_t step) {
  try {
    IMRTSequence = std::make_unique<TIMRTSequence>(true);
    if (step <= 0) throw EVemraError("The gantry step must be positive");
    TIMRTSequence& q = *IMRTSequence;
    constexpr double pi = std::numbers::pi;
    const double s = step * pi / 180;
    double a0 = Uhel.PocG, a1 = Uhel.KoncG;
    // Any direction but clockwise runs counter-clockwise, so that the walk always ends.
    const int dir = Uhel.SmerKyvu == 1 ? 1 : -1;
    if (a0 > pi) a0 -= 2 * pi;
    if (a1 > pi) a1 -= 2 * pi;
    constexpr double tol = 1e-6;
    if (std::fabs(a0 - pi) <= tol && dir == 1) a0 = -pi;
    else if (std::fabs(a0 + pi) <= tol && dir == -1) a0 = pi;
    else if (std::fabs(a1 - pi) <= tol && dir == -1) a1 = -pi;
    else if (std::fabs(a1 + pi) <= tol && dir == 1) a1 = pi;
    PTMLK banks;
    if (MLeaf) {
      banks.banks[0].assign(MLeaf->TMLK.banks[0].size(), 0.0);
      banks.banks[1].assign(MLeaf->TMLK.banks[1].size(), 0.0);
    }
    bool hasPrev = false;
    double prev = 0;
    for (int64_t k = 0;; ++k) {
      double g = a0 + dir * double(k) * s;
      if ((dir == 1 && g < a1 + s) || (dir == -1 && g >= a1 - s)) {
        if ((dir == 1 && g > a1) || (dir == -1 && g < a1)) g = a1;
        const double stored = g < 0 ? g + 2 * pi : g;
        if (hasPrev && std::fabs(prev - g) < s / 3) {
          q.Gantry[size_t(q.PocetSeg - 1)] = float(stored);
        } else {
          q.AddSegment(Kolimace, banks, float(stored), 0, 0, 0, kUnset, kUnset);
        }
        prev = q.Gantry[size_t(q.PocetSeg - 1)];
        if (prev > pi) prev -= 2 * pi;
        hasPrev = true;
      }
      if ((dir == 1 && g >= a1) || (dir == -1 && g <= a1)) break;
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: VytvoreniDynArcSegmentu; error: ") + e.what());
  }
}

void TBeam::MLCzIMRTSekvence() {
  if (!IMRTSequence) return;
  try {
    TMLC* mlc = OzrJed && OzrJed->Owner && OzrJed->Owner->MLC ? OzrJed->Owner->MLC.get()
                                                                : (MLeaf ? MLeaf->MLC : nullptr);
    if (!mlc) throw EVemraError("The beam's machine has no MLC");
    // The new set is complete before it replaces the beam's: a failure keeps the old one.
    auto leaf = std::make_unique<TMLeaf>(*mlc);
    const int32_t n = std::max(mlc->NumberOfLeafs, 0);
    const double m = mlc->MinMezera;
    std::vector<double> b0(size_t(n), -1000.0), b1(size_t(n), -1000.0);
    const TIMRTSequence& q = *IMRTSequence;
    for (int32_t s = 0; s < q.PocetSeg; ++s) {
      const PTMLK& seg = q.TMLK.at(size_t(s));
      CheckBanks(seg, n);
      for (int32_t i = 0; i < n; ++i) {
        if (!(Gap(seg, i) > m)) continue;
        b0[size_t(i)] = std::max(b0[size_t(i)], seg.banks[0][size_t(i)]);
        b1[size_t(i)] = std::max(b1[size_t(i)], seg.banks[1][size_t(i)]);
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      if (std::fabs(b0[size_t(i)] + 1000.0) <= 1e-10 && std::fabs(b1[size_t(i)] + 1000.0) <= 1e-10)
        b0[size_t(i)] = b1[size_t(i)] = m * 0.5;
    }
    leaf->TMLK.banks[0] = std::move(b0);
    leaf->TMLK.banks[1] = std::move(b1);
    MLeaf = std::move(leaf);
    SetXJawsFromLeaves();
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("class: TBeam, method: MLCzIMRTSekvence; error: ") + e.what());
  }
}
