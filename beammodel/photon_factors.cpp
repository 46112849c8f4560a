/*
 * Reads factors from the model's tables: output and head-scatter factors by radius, the
 * head-scatter factor of a leaf field, wedge factors and the open-field modification factor by
 * distance from the axis. Missing wedge data or modification factors throw EVemraError.
 */
#include "beammodel/photon_model.h"

#include "core/numeric.h"
#include "geometry/tabulated_functions.h"
#include "machines/leaf_positions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// An empty curve gives -1; otherwise the whole curve is interpolated at r.
double CurveOrMinusOne(const TFunkceR& c, double r) { return c.empty() ? -1 : InterpolateFunkceR(c, int(c.size()) - 1, r); }

}  // namespace

double TModelzareniX::GetOutpuFactor(double r) const { return CurveOrMinusOne(OutputFac, r); }

double TModelzareniX::GetHSc(double r) const { return CurveOrMinusOne(HSF, r); }

double TModelzareniX::GetHSc(TMLeaf& MLeaf) const {
  double best = -1;
  for (const TOtvor& o : MLeaf.Otvory) {
    // MLeaf keeps the last opening's ECtv afterwards; ECtv/sqrt(pi) is the radius of a circle as
    // large as a square of side ECtv.
    MLeaf.ECtv = o.Ctv;
    best = std::max(best, GetHSc(MLeaf.ECtv / std::sqrt(std::numbers::pi)));
  }
  return best;
}

double TModelzareniX::GetWF(const QString& WID, double r) const {
  const TDataKln* d = DataKlinu.GetDataKln(WID);
  if (!d) throw EVemraError("The beam model holds no data of wedge " + WID.toStdString());
  return d->GetWF(r);
}

double TModelzareniX::GetOFLP(TPointR P) const {
  if (OpModF.empty()) throw EVemraError("The beam model holds no open-field modification factors");
  const double d = std::sqrt(P.X * P.X + P.Y * P.Y);
  const size_t last = OpModF.size() - 1;
  // Beyond the table the last entry holds; the test comes first so that Round sees no huge value.
  const size_t k = d >= double(last) ? last : size_t(Round(d));
  return OpModF[k];
}

bool TModelzareniX::KlKonf(const QString& IDKlin) const { return DataKlinu.GetDataKln(IDKlin) != nullptr; }
