// The last check of a photon model build: the output factors the finished model gives on the
// axis at the reference depth, against the measured ones.

#include "beammodel/field_fluence_maps.h"
#include "beammodel/photon_dose.h"
#include "beammodel/photon_model.h"
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "geometry/tabulated_functions.h"
#include "machines/fluence_map.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kSmallestCompared = 10;  // mm: head-scatter entries up to this size are skipped
constexpr double kFineGridBelow = 100;    // mm: smaller fields get 1 mm cells
constexpr int32_t kScatterRayStep = 10;

}  // namespace

double TModelzareniX::MaxGamaOutputFactors() const {
  const TDozimetrickaData* dd = DozimData.get();
  if (!dd) throw EVemraError("The model holds no measured data");
  double m = 1;
  switch (GeomExpDat()) {
    case _SADg:
      break;
    case _SSDg:
      m = double(SSDr() + Href()) / SSDr();
      break;
    default:
      throw EVemraError("Unknown geometry of the measured data");
  }
  const TFunkceR& OF = dd->OFT_X;
  const TFunkceR& HS = dd->HScT;
  const int32_t href = Href();

  // The doses on the axis of a square field of side s (at the surface for SSD set-ups).
  auto axisDose = [&](double s, double grid) {
    const double e = s * m / 2;
    std::unique_ptr<TFluencniMapa> M = VytvorFluencniMapu(*this, TRozmeryPole{-e, e, e, -e}, nullptr, nullptr, nullptr, grid);
    if (!M) throw EVemraError("Error at function \"VytvorFluencniMapu\"");
    const double S = ScrRad(href, {0, 0}, 1 / m, *M, kScatterRayStep);
    if (S < 0) throw EVemraError("Error in function \"ScrRad\"");
    return PrRad(nullptr, href, {0, 0}, *M) + S;
  };

  int32_t k = int32_t(HS.size()) - 1;
  while (k > 0 && HS[size_t(k)].x > kSmallestCompared) --k;
  const int32_t k0 = k + 1;

  const double Dref = axisDose(100, 2.0);
  if (!(Dref > 0) || !std::isfinite(Dref)) throw EVemraError("The reference dose of the model is not positive");

  const size_t count = HS.size() > size_t(k0) ? HS.size() - size_t(k0) : 0;
  if (count > 0 && OF.empty()) throw EVemraError("No measured output factors");
  // Each size on its own worker; the largest deviation and the first failure in table order are
  // taken afterwards, so the answer does not depend on the number of workers.
  std::vector<double> deviation(count, 0);
  std::vector<std::string> failure(count);
  ParallelFor(count, [&](size_t j) {
    try {
      const THFunkceR& e = HS[size_t(k0) + j];
      const double s = e.x, hsf = e.f;
      const double OFm = InterpolateFunkceR(OF, int(OF.size()) - 1, s);
      if (!(OFm > 0)) throw EVemraError("The measured output factor of the " + std::to_string(s) + " mm field is not positive");
      const double OFc = hsf * axisDose(s, s < kFineGridBelow ? 1.0 : 2.0) / Dref;
      deviation[j] = std::abs(OFc - OFm) * 50 / OFm;
      if (!std::isfinite(deviation[j])) throw EVemraError("The output factor of the model is not a number");
    } catch (const std::exception& ex) {
      failure[j] = ex.what();
      if (failure[j].empty()) failure[j] = "Error in the output-factor check";
    }
  });
  double result = 0;
  for (size_t j = 0; j < count; ++j) {
    if (!failure[j].empty()) throw EVemraError(failure[j]);
    result = std::max(result, deviation[j]);
  }
  return result;
}
