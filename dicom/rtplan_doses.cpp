// The numbers of the fraction group: the beam-dose table and the beam metersets.

#include "beam/beam.h"
#include "core/numeric.h"
#include "core/stream.h"
#include "dicom/rtplan_writer.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_unit.h"

#include <cmath>

namespace {

// Hundredths, halves to even, in floating point.
double RoundToHundredths(double x) { return Round(x * 100) / 100.0; }

}  // namespace

// Each entry is rounded to hundredths; per column, the excess of the rounded sum over the target
// is taken from the last beam whose rounded dose exceeds it. Example: three beams of 1.006 round
// to 1.01, sum 3.03 against a target of 3.00, so the last beam becomes about 0.98.
std::vector<std::vector<double>> BeamDoseTable(const std::vector<std::vector<double>>& raw,
                                               const std::vector<double>& target) {
  std::vector<std::vector<double>> d(raw.size(), std::vector<double>(target.size(), 0.0));
  for (size_t j = 0; j < target.size(); ++j) {
    double total = 0;
    for (size_t b = 0; b < raw.size(); ++b) {
      if (raw[b].size() != target.size()) throw EVemraError("The dose table has rows of different lengths");
      d[b][j] = RoundToHundredths(raw[b][j]);
      total += d[b][j];
    }
    const double delta = total - target[j];
    if (delta == 0 || raw.empty()) continue;
    // Walks the beams from the last. If none exceeds the difference, the column stays as rounded;
    // a negative difference is added to the last beam whose dose exceeds it.
    for (size_t b = raw.size(); b-- > 0;) {
      if (d[b][j] > delta) {
        d[b][j] -= delta;
        break;
      }
    }
  }
  return d;
}

TBeamMeterset BeamMeterset(TBeam& Beam) {
  TBeamMeterset m;
  const TMU_Cas* mu = Beam.MU_Time_p();
  if (!mu) return m;
  const TOzrJednotka* unit = Beam.OzrJed_p();
  // For these units the times Top and Twg, divided by 60, stand for the metersets, and segment MU
  // values get the same division.
  const bool minutes = unit && (unit->Zareni_p() == Cs137 || unit->Zareni_p() == Co60);
  if (minutes) {
    m.MUo = mu->Top / 60;
    m.MUw = mu->Twg / 60;
  } else {
    m.MUo = mu->MUo;
    m.MUw = mu->MUw;
    if (Beam.Klin_p() && Beam.Klin_p()->DruhKlinu == Zyrawedge) {
      double delivered = 0;
      const TZyraWedgeSequence z = Beam.ZyraWedgeSequence(0.0, m.MUo, m.MUw, delivered);
      if (!z.empty()) m.MUw = delivered;
    }
  }
  if (const TIMRTSequence* s = Beam.IMRTSequence_p()) {
    const size_t n = size_t(std::max(s->PocetSeg, 0));
    if (s->MUs.size() < n) throw EVemraError("The segment sequence has fewer MU values than segments");
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
      // Static segments count at least 1 each, so MU values 0.4 and 5 sum to 6.
      double v = s->Dynamicky ? double(s->MUs[i]) : std::max(double(s->MUs[i]), 1.0);
      if (minutes) v /= 60;
      sum += v;
    }
    m.MUo = sum;
    m.MUw = 0;
    if (!s->Dynamicky) {
      // Neighbouring segments that differ by more than 0.01 in gantry or collimator angle set the
      // flags; indices past the end of the shorter arrays are skipped.
      for (size_t i = 1; i < n; ++i) {
        if (i < s->Gantry.size() && std::fabs(double(s->Gantry[i]) - double(s->Gantry[i - 1])) > 0.01) {
          m.GantryChanges = true;
        }
        if (i < s->Kolimace.size() && std::fabs(s->Kolimace[i].Uhel - s->Kolimace[i - 1].Uhel) > 0.01) {
          m.CollimatorChanges = true;
        }
      }
    }
  }
  return m;
}
