// A lateral motorised wedge delivered as a sequence: one segment with the wedge in the beam, then
// open segments whose moving X jaw (and, without back-up jaws, the leaves) closes across the
// field in 10 mm strips, each strip's MU taken from a fixed cumulative table.

#include "beam/beam.h"
#include "beam/mlc_rows.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "machines/treatment_machine.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace mlc_rows;

namespace {

constexpr int32_t kNone = 2147483647;

// Cumulative percentages of the emulated-wedge MU, strip by strip; the 27-strip form uses the
// last 27 values.
constexpr std::array<float, 32> kT32 = {2.70f,  2.80f,  3.00f,  3.30f,  3.80f,  4.62f,  5.56f,  6.48f,
                                        7.41f,  9.26f,  11.11f, 12.96f, 14.81f, 16.67f, 18.52f, 21.30f,
                                        24.07f, 26.85f, 30.56f, 34.26f, 37.96f, 42.59f, 47.22f, 51.85f,
                                        56.48f, 62.04f, 67.59f, 73.15f, 79.63f, 86.11f, 92.59f, 100.00f};

struct WedgeForm {
  int32_t N;     // strips
  double H;      // half extent of the strip grid, mm
  double F;      // final share, percent
  // T[i], i from 1.
  float T(int32_t i) const { return kT32[size_t(32 - N + i - 1)]; }
};

constexpr WedgeForm kWithBackUp{27, 135.0, 10.5};
constexpr WedgeForm kWithoutBackUp{32, 160.0, 1.5};

// A multiple of 0.1, halves to the even tenth.
double RoundTenth(double x) { return Round(x * 10.0) / 10.0; }

// Restores the beam's own leaf set when the sequence had to work on a temporary one.
class LeafSetGuard {
 public:
  explicit LeafSetGuard(std::unique_ptr<TMLeaf>& slot) : slot_(slot) {}
  void Replace(std::unique_ptr<TMLeaf> temporary) {
    saved_ = std::move(slot_);
    slot_ = std::move(temporary);
    replaced_ = true;
  }
  ~LeafSetGuard() {
    if (replaced_) slot_ = std::move(saved_);
  }
  LeafSetGuard(const LeafSetGuard&) = delete;
  LeafSetGuard& operator=(const LeafSetGuard&) = delete;

 private:
  std::unique_ptr<TMLeaf>& slot_;
  std::unique_ptr<TMLeaf> saved_;
  bool replaced_ = false;
};

}  // namespace

bool TBeam::ZyraWedgeEnabled(int32_t& middleLeaf, int32_t& chLeaf1, int32_t& chLeaf2, int32_t& TooAsym) {
  chLeaf1 = kNone;
  chLeaf2 = kNone;
  TooAsym = 0;
  if (!Klin || Klin->Pozice == WIN || Klin->Pozice == WOUT) return false;
  const TMLC* machineMlc = OzrJed && OzrJed->Ozr() ? OzrJed->Ozr()->MLC.get() : nullptr;
  if (!machineMlc || machineMlc->BackUpClona) return true;
  if (!MLeaf || MLeaf->TMLK.banks[0].empty()) return true;

  const TMLC& mlc = MlcOf(MLeaf.get());
  const int32_t n = mlc.NumberOfLeafs;
  const PTMLK& m = MLeaf->TMLK;
  CheckBanks(m, n);
  const TRozmeryPole RP = RozmeryPolePoldleMLC(m, Kolimace);
  if (RP.X1 > 160 || RP.X2 > 160) return false;
  int32_t first = -1, last = -1;
  for (int32_t k = 0; k < n; ++k) {
    if (ListekMeziClonamiY(k, RP) != 0) continue;
    if (first < 0) first = k;
    last = k;
  }
  // A leaf set with no row between the jaws has no profile to emulate.
  if (first < 0) return false;
  const std::vector<double>& b = Klin->Pozice == WRight ? m.banks[0] : m.banks[1];

  double mx = b[size_t(first)];
  int32_t middle = first;
  for (int32_t k = first + 1; k <= last - 1; ++k) {
    if (b[size_t(k)] >= mx) {
      mx = b[size_t(k)];
      middle = k;
    } else {
      chLeaf1 = k;
      break;
    }
  }
  mx = b[size_t(last)];
  int32_t m2 = last;
  for (int32_t k = last - 1; k >= first + 1; --k) {
    if (b[size_t(k)] >= mx) {
      mx = b[size_t(k)];
      m2 = k;
    } else {
      chLeaf2 = k;
      break;
    }
  }
  // A profile that falls and rises again has more than one peak.
  if (chLeaf1 != kNone && chLeaf2 != kNone && chLeaf1 <= chLeaf2) return false;

  middleLeaf = middle;
  bool flat = true;
  for (int32_t k = first + 1; k <= last - 1; ++k)
    if (std::abs(b[size_t(k)] - b[size_t(first)]) > 0.1) flat = false;
  if (flat) return true;
  if (!OzrJed) throw EVemraError("The beam has no treatment unit");
  const double reach = OzrJed->Presah_Ext().Y;
  const int32_t h = n / 2 - 1;
  if (middle > h && std::abs(double(MLeaf->VzdalenostListku(std::min(middle, m2)))) > reach) {
    TooAsym = 1;
    return false;
  }
  if (m2 < h && std::abs(double(MLeaf->VzdalenostListku(std::max(middle, m2)))) > reach) {
    TooAsym = 2;
    return false;
  }
  return true;
}

TZyraWedgeSequence TBeam::ZyraWedgeSequence(double MUMotWedge, double MUOpen, double MUOmnWedge, double& NazareneMU) {
  const double givenNazareneMU = NazareneMU;
  try {
    int32_t middleLeaf = -1, ch1 = 0, ch2 = 0, asym = 0;
    if (!ZyraWedgeEnabled(middleLeaf, ch1, ch2, asym) || !(MUOmnWedge >= 2.0)) return {};
    const TMLC* machineMlc = OzrJed && OzrJed->Ozr() ? OzrJed->Ozr()->MLC.get() : nullptr;
    const bool backUp = !machineMlc || machineMlc->BackUpClona;
    const WedgeForm form = backUp ? kWithBackUp : kWithoutBackUp;
    const TPoziceKlinu side = Klin->Pozice;

    // Without a leaf set of its own the beam gets one opened to the jaws for the call.
    LeafSetGuard guard(MLeaf);
    if (machineMlc && (!MLeaf || MLeaf->TMLK.banks[0].empty())) {
      auto temporary = std::make_unique<TMLeaf>(*OzrJed->Ozr()->MLC);
      const size_t n = size_t(std::max(machineMlc->NumberOfLeafs, 0));
      temporary->TMLK.banks[0].assign(n, 0.0);
      temporary->TMLK.banks[1].assign(n, 0.0);
      guard.Replace(std::move(temporary));
      MLCPodleClon(-1);
      // The peak row of the opened set, which the leaves of the form without back-up jaws need.
      if (!ZyraWedgeEnabled(middleLeaf, ch1, ch2, asym)) return {};
    }
    const PTMLK beamLeaves = MLeaf ? MLeaf->TMLK : PTMLK{};
    const TRozmeryPole RP = RozmeryPolePoldleMLC(beamLeaves, Kolimace);

    const int32_t N = form.N;
    const double H = form.H;
    int32_t k1 = 0, k2 = 0;
    for (int32_t i = 1; i <= N - 1 && k1 == 0; ++i)
      if (10.0 * i - H > -RP.X1) k1 = i;
    for (int32_t i = N; i >= 2 && k2 == 0; --i)
      if (10.0 * (i - 1) - H < RP.X2) k2 = i;
    // A field wholly beyond the strip grid cannot be emulated.
    if (k1 == 0 || k2 == 0) return {};
    const int32_t K = std::max(k1, k2);
    if (side == WRight) {
      k1 = N + 1 - k1;
      k2 = N + 1 - k2;
    }
    if (k1 > k2) std::swap(k1, k2);

    TZyraWedgeSequence seq;
    TZyraWedgeSegment head;
    head.MU = float(MUMotWedge);
    head.X1 = float(RP.X1);
    head.X2 = float(RP.X2);
    head.Y1 = float(RP.Y1);
    head.Y2 = float(RP.Y2);
    head.MotWedge = true;
    if (!backUp) head.TMLK = beamLeaves;
    seq.push_back(head);
    NazareneMU = 0;

    // The working segment carries on from step to step, also past a step that is dropped.
    TZyraWedgeSegment work = head;
    work.MotWedge = false;
    for (int32_t i = k1; i <= k2; ++i) {
      if (side == WLeft) {
        if (i == k1) {
          work.X1 = float(RP.X1);
        } else {
          work.X1 = float(H - 10.0 * (i - 1));
          if (i == k2) work.X2 = 10.0f - work.X1;
        }
      } else {
        if (i == k1) {
          work.X2 = float(RP.X2);
        } else {
          work.X2 = float(10.0 * (K - (i - k1)) - H);
          if (i == k2) work.X1 = 10.0f - work.X2;
        }
      }
      if (!backUp && MLeaf) {
        const TMLC& mlc = MlcOf(MLeaf.get());
        const double g = MLeaf->MinVzdalenostListku();
        const TRozmeryPole jaws{work.X1, work.X2, work.Y1, work.Y2};
        PTMLK& m = work.TMLK;
        CheckBanks(m, mlc.NumberOfLeafs);
        for (int32_t r = 0; r < mlc.NumberOfLeafs; ++r) {
          double& b0 = m.banks[0][size_t(r)];
          double& b1 = m.banks[1][size_t(r)];
          const int32_t cls = ListekMeziClonamiY(r, jaws);
          if (cls == 0 && b0 + b1 <= 10.0) {
            // A closed row inside the field: the Y jaw on its side covers it.
            const double v = MLeaf->VzdalenostListku(r);
            const double w = mlc.GetSirkaListku(r);
            if (r <= middleLeaf)
              work.Y1 = float(v < 0 ? -v - w : -v);
            else
              work.Y2 = float(v < 0 ? v : v - w);
          } else if (cls == 0) {
            if (side == WLeft)
              b0 = work.X1 + b1 >= g ? work.X1 : g - b1;
            else
              b1 = work.X2 + b0 >= g ? work.X2 : g - b0;
          } else if (side == WLeft) {
            b0 = work.X1;
            b1 = 10.0 - b0;
          } else {
            b1 = work.X2;
            b0 = 10.0 - b1;
          }
        }
      }
      // The table is cumulative: what earlier strips left undelivered is still in the target.
      const double m = RoundTenth(double(form.T(i)) * 0.01 * MUOmnWedge - NazareneMU);
      double mu = 0;
      if (m < 0.9)
        mu = 0;
      else if (m <= 1.0)
        mu = 1.0;
      else
        mu = m;
      NazareneMU += mu;
      TZyraWedgeSegment segment = work;
      segment.MU = float(mu + (i == k1 ? MUOpen : 0.0));
      if (segment.MU >= 1.0f) seq.push_back(std::move(segment));
    }
    if (seq.size() < 2) {
      NazareneMU = givenNazareneMU;
      return {};
    }
    const double f = RoundTenth(form.F * 0.01 * (MUOmnWedge - NazareneMU));
    seq[1].MU = float(double(seq[1].MU) + f);
    for (TZyraWedgeSegment& s : seq)
      if (s.MU < 1.0f) s.MU = 0;
    NazareneMU += f;
    return seq;
  } catch (const std::exception& e) {
    NazareneMU = givenNazareneMU;
    ReportError("Class", "TBeam", "function", "ZyraWedgeSequence", e.what());
    return {};
  }
}
