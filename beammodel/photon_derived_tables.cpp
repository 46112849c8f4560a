// The tables and values a photon model derives from fluence maps of square fields: the TAR at the
// reference depth by field side, the normalising TAR of a calculation beam, and head-scatter
// factors corrected to the model's own phantom scatter.

#include "beammodel/field_fluence_maps.h"
#include "beammodel/photon_dose.h"
#include "beammodel/wedge_config_records.h"
#include "core/error_output.h"
#include "geometry/tabulated_functions.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <array>
#include <cmath>

using photon_dose::DepthRow;

namespace {

// Sides (mm) of the square fields of the reference-depth TAR table; side 0 is the zero field.
constexpr std::array<double, 17> kTarHrefSides = {0, 10, 20, 30, 40, 50, 60, 80, 100, 120, 140, 160, 180, 200, 250, 300, 400};

// The square field of side a centred on the axis, as edge coordinates.
TRozmeryPole SquareField(double a) { return TRozmeryPole{-a / 2, a / 2, a / 2, -a / 2}; }

// Small fields get the finer grid.
double GridForSide(double a) { return a < 50 ? 1 : 2; }

std::string SideText(double a) { return std::to_string(int(std::lround(a))) + " mm"; }

}  // namespace

void TModelzareniX::VypocetTabulky_TAR_Href() {
  const int32_t href = Href();
  const double tar0 = DepthRow(TAR_0, href, "zero-field TAR table");
  TFunkceR t;
  t.reserve(kTarHrefSides.size());
  t.push_back({0, tar0});
  for (size_t k = 1; k < kTarHrefSides.size(); ++k) {
    const double s = kTarHrefSides[k];
    std::unique_ptr<TFluencniMapa> map = VytvorFluencniMapu(*this, SquareField(s), nullptr, nullptr, nullptr, GridForSide(s));
    if (!map) throw EVemraError("The fluence map of the square field of " + SideText(s) + " cannot be made");
    // The open-field modification is taken out, and the map set to 1 on the axis.
    for (size_t i = 0; i < map->Mapa.size(); ++i) {
      std::vector<double>& row = map->Mapa[i];
      for (size_t j = 0; j < row.size(); ++j) row[j] = std::min(1.0, row[j] / GetOFLP(map->GetPoint(int32_t(i), int32_t(j))));
    }
    map->Normalizace(map->NactiHodnotu(TPointR{0, 0}, 0));
    const double S = ScrRad(href, TPointR{0, 0}, 1, *map, kModelScatterRayStep);
    if (S < 0) throw EVemraError("The scatter of the square field of " + SideText(s) + " cannot be calculated");
    t.push_back({s, tar0 + S});
  }
  TabTAR_href = std::move(t);
}

double TModelzareniX::VypocetTAR_Href(double a, const TKlFiltr* w, TMLeaf* MLC) const {
  try {
    const int32_t href = Href();
    // Measured at a fixed source-surface distance, the field of the map is that of the surface.
    const double f = GeomExpDat() == _SADg ? 1.0 : double(SSDr()) / double(SSDr() + href);
    const std::unique_ptr<TFluencniMapa> map = VytvorFluencniMapu(*this, SquareField(a), w, MLC, nullptr, GridForSide(a));
    if (!map) throw EVemraError("Error at function \"VytvorFluencniMapu\"");
    const TPointR P{0, 0};
    // The primary on the axis as the point dose takes it, averaged over the primary kernel: the
    // fluence of the axis cell alone overstates it in fields a few kernel lengths wide, so that
    // every point dose of a small field would come out low.
    const double primary = VypocetPrimarnihoZareni(*map, P, href);
    const double S = ScrRad(href, P, f, *map, kModelScatterRayStep);
    if (S < 0) throw EVemraError("Error at function \"ScrRad\"");
    double result;
    if (!w) {
      result = primary + S;
    } else {
      const double e = (href - Hm) * SpekD.SpktrDif(GetIdenKl(w), P);
      // The open part of a partly wedged beam carries no spectral factor here.
      const double wedged = w->TF == 1 ? std::exp(e) : w->TF * std::exp(e) + (1 - w->TF);
      result = primary * wedged + S;
    }
    if (std::abs(result) < 1e-10) throw EVemraError("Class: TModelzareniX, Collision Kerma of field is zero");
    return result;
  } catch (const std::exception& e) {
    ReportClassError("TModelzareniX", "PrimarniNormalizace", e.what());
    return -1;
  }
}

TFunkceR TModelzareniX::VypocetIdealizovanychHSF() const {
  if (!DozimData) throw EVemraError("The photon beam model holds no measured data");
  const TFunkceR& OF = DozimData->OFT_X;
  const int32_t href = Href();
  const double k = GeomExpDat() == _SADg ? 1.0 : double(SSDr() + href) / double(SSDr());
  // Primary plus scatter on the axis of the square field of side `side` (mm) at the reference depth.
  auto axisDose = [&](double side) {
    const std::unique_ptr<TFluencniMapa> map = VytvorFluencniMapu(*this, SquareField(side), nullptr, nullptr, nullptr, 2);
    if (!map) throw EVemraError("The fluence map of the square field of " + SideText(side) + " cannot be made");
    const double S = ScrRad(href, TPointR{0, 0}, 1 / k, *map, kModelScatterRayStep);
    if (S < 0) throw EVemraError("The scatter of the square field of " + SideText(side) + " cannot be calculated");
    return PrRad(nullptr, href, TPointR{0, 0}, *map) + S;
  };
  const double ref = axisDose(100 * k);
  TFunkceR result;
  result.reserve(DozimData->HScT.size());
  for (const THFunkceR& p : DozimData->HScT) {
    if (p.x <= 10) {
      result.push_back(p);
      continue;
    }
    if (OF.empty()) throw EVemraError("The measured data hold no output factors");
    const double of = InterpolateFunkceR(OF, int(OF.size()) - 1, p.x);
    result.push_back({p.x, of * ref / axisDose(k * p.x)});
  }
  return result;
}
