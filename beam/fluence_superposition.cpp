// What a segment sequence delivers: the sum of its segments' fluence maps or of their
// apertures, each weighted by the segment's weight and the head scatter of its opening, and the
// difference between what was asked for and what the apertures deliver.

#include "beam/mlc_rows.h"
#include "beam/step_shoot.h"
#include "beammodel/photon_model.h"
#include "core/error_output.h"
#include "core/numeric.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

using namespace mlc_rows;

namespace {

// Throws instead of returning null, so callers get a reference and the public methods turn the
// throw into a logged null result.
const TModelzareniX& PhotonModel(const TBeam& b) {
  if (!b.OzrJed) throw EVemraError("The beam has no treatment unit");
  const auto* m = dynamic_cast<const TModelzareniX*>(b.OzrJed->ModelSvazku_p());
  if (!m) throw EVemraError("The treatment unit has no photon beam model");
  return *m;
}

const TIMRTSequence& SequenceOf(const TBeam& b) {
  if (!b.IMRTSequence) throw EVemraError("The beam has no segment sequence");
  return *b.IMRTSequence;
}

// Head-scatter weight of segment i: the factor of the circle with the segment's area.
double HeadScatter(const TModelzareniX& model, const TIMRTSequence& q, int32_t i) {
  const double area = q.SegsArea.at(size_t(i));
  const double h = model.GetHSc(std::sqrt(std::max(area, 0.0) / std::numbers::pi));
  // The model's "no factors" answer must not weight the sum.
  if (h < 0) throw EVemraError("The photon beam model has no head-scatter factors");
  return h;
}

// The result has the template's grid and extent with every cell set to zero. A missing or empty
// template throws instead.
std::unique_ptr<TFluencniMapa> ZeroedCopy(const TFluencniMapa* templ) {
  if (!templ) throw EVemraError("No template fluence map");
  auto r = templ->Copy();
  if (!r || !r->HasValues()) throw EVemraError("The template fluence map has no values");
  r->Nulovani();
  return r;
}

// Gantry angle g inside the window (uh1, uh2) for arc direction dir.
bool InWindow(double g, double uh1, double uh2, int32_t dir) {
  constexpr double e = 0.001;
  if (dir == 1) {
    if (uh1 < uh2) return uh1 < g && g <= uh2 + e;
    return uh1 < g || g <= uh2 + e;
  }
  if (uh1 > uh2) return uh2 - e <= g && g < uh1;
  return g < uh1 || g >= uh2 - e;
}

double GantryOf(const TIMRTSequence& q, int32_t i) { return q.Gantry.at(size_t(i)); }

// Returns null for a negative or out-of-range index. MapOf(q, i - 1) at i = 0 is therefore null
// rather than an error.
const TFluencniMapa* MapOf(const TIMRTSequence& q, int32_t k) {
  return k >= 0 && size_t(k) < q.FMS.size() ? q.FMS[size_t(k)].get() : nullptr;
}

// The aperture sum over `templ`'s grid: the whole sequence, or the arc segments 1 .. n - 1 in
// the window (those with a map of their interval only), divided by the mean (whole sequence)
// or the sum (window) of the head-scatter weights.
std::unique_ptr<TFluencniMapa> ApertureSum(const TBeam& beam, const TFluencniMapa* templ, bool window, double uh1,
                                           double uh2) {
  const TIMRTSequence& q = SequenceOf(beam);
  const TModelzareniX& model = PhotonModel(beam);
  const TMLC& mlc = MlcOf(beam.MLeaf.get());
  auto R = ZeroedCopy(templ);
  const int32_t n = std::max(q.PocetSeg, 0), N = std::max(mlc.NumberOfLeafs, 0);
  const double gx = R->Grid.X, gy = R->Grid.Y, left = R->MMRect.Left, bottom = R->MMRect.Bottom;
  const int32_t rows = int32_t(R->Mapa.size()), cols = int32_t(R->Mapa[0].size());
  constexpr double e = 1e-14;
  double H = 0;
  // In window mode, segment 0 is skipped because it has no interval of its own.
  for (int32_t i = window ? 1 : 0; i < n; ++i) {
    if (window && !InWindow(GantryOf(q, i), uh1, uh2, beam.Uhel.SmerKyvu)) continue;
    const double h = HeadScatter(model, q, i);
    H += h;
    const double weight = double(q.WSegs.at(size_t(i))) * h;
    // A windowed segment without an interval map still adds its head scatter to H, but it adds
    // nothing to the cells.
    const bool delivers = !window || MapOf(q, i - 1);
    const PTMLK& m = q.TMLK.at(size_t(i));
    CheckBanks(m, N);
    const JawRoles J = RolesOf(mlc.Axis, q.Kolimace.at(size_t(i)).Rozmer);
    for (int32_t p = 0; p < N; ++p) {
      const double c = step_shoot::PairCentre(*beam.MLeaf, p), w = mlc.GetSirkaListku(p);
      // Pairs whose centre lies outside the jaws across the leaves are skipped. The row's
      // coordinate is -c.
      if (!(c <= J.JA2 && -c <= J.JA1)) continue;
      const double b0 = m.banks[0][size_t(p)], b1 = m.banks[1][size_t(p)];
      // The row index is taken from the pair's centre and clamped into the grid.
      const int32_t row = std::clamp(Round((-c - bottom) / gy - 0.5), 0, rows - 1);
      for (int32_t j = R->PXRect.Left; j <= R->PXRect.Right; ++j) {
        const double xc = left + (j + 0.5) * gx;
        // A cell counts as open only when it lies wholly between both leaf tips and both jaws.
        // With gx = 1 and b1 = 5, the cell centred at 4.5 ends at 5 and is open. The cell centred
        // at 5.5 ends at 6 and is closed.
        const bool open = xc - gx / 2 >= -b0 - e && xc + gx / 2 <= b1 + e && xc - gx / 2 >= -J.JL1 - e &&
                          xc + gx / 2 <= J.JL2 + e;
        const double v = open && delivers ? weight : 0.0;
        const int32_t col = std::clamp(Round((xc - left) / gx - 0.5), 0, cols - 1);
        const double present = R->Mapa[size_t(row)][size_t(col)];
        // The running sum is read from the single cell at the pair's centre row. It is rounded to
        // float and written over the whole rectangle of the pair's width, so every row under the
        // pair takes that value.
        R->UlozHodnotu(TRectR{xc - gx / 2, -c + w / 2, xc + gx / 2, -c - w / 2}, double(float(present + v)));
      }
    }
  }
  // Window sums are divided by the summed head scatter, and whole-sequence sums by its mean over n
  // segments.
  R->Normalizace(window ? H : (n > 0 ? H / n : 0));
  return R;
}

// What templ asks for minus the sum SPFM, as a single-precision value, never below 0.
std::unique_ptr<TFluencniMapa> Difference(const TFluencniMapa& templ, const TFluencniMapa& SPFM) {
  auto D = ZeroedCopy(&templ);
  const int32_t tr = int32_t(templ.Mapa.size()) - 1, tc = int32_t(templ.Mapa[0].size()) - 1;
  const int32_t sr = int32_t(SPFM.Mapa.size()) - 1, sc = int32_t(SPFM.Mapa[0].size()) - 1;
  for (int32_t i = D->PXRect.Bottom; i <= D->PXRect.Top; ++i) {
    for (int32_t j = D->PXRect.Left; j <= D->PXRect.Right; ++j) {
      const float d = float(templ.Mapa[size_t(std::clamp(i, 0, tr))][size_t(std::clamp(j, 0, tc))] -
                            SPFM.Mapa[size_t(std::clamp(i, 0, sr))][size_t(std::clamp(j, 0, sc))]);
      D->UlozHodnotu(i, j, d > 0 ? double(d) : 0.0);
    }
  }
  return D;
}

}  // namespace

// Sums the per-segment or per-interval maps built by CreateFluenceMapForIMRT on the DigOptFlMapa
// grid. Each is weighted by WSegs times the segment's head scatter, and the total is divided by
// the mean head scatter. A segment without a map, or with a weight of 1e-12 or less in size, adds
// nothing but still counts in the mean.
std::unique_ptr<TFluencniMapa> TBeam::SuperpoziceFMS_IMRT() {
  try {
    const TIMRTSequence& q = SequenceOf(*this);
    const TModelzareniX& model = PhotonModel(*this);
    auto R = ZeroedCopy(q.DigOptFlMapa.get());
    const int32_t n = std::max(q.PocetSeg, 0);
    double H = 0;
    for (int32_t i = 0; i < n; ++i) {
      const double h = HeadScatter(model, q, i);
      H += h;
      const double w = double(q.WSegs.at(size_t(i))) * h;
      // The start control point of a dynamic sequence has no interval of its own.
      const TFluencniMapa* map = q.Dynamicky ? MapOf(q, i - 1) : MapOf(q, i);
      if (map && std::fabs(w) > 1e-12) R->Add(map, w);
    }
    R->Normalizace(n > 0 ? H / n : 0);
    return R;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: TBeam, method: SuperpoziceFMS_IMRT; Error: ") + e.what());
    return nullptr;
  }
}

std::unique_ptr<TFluencniMapa> TBeam::SuperpoziceFMS_IMAT(double uh1, double uh2, const TFluencniMapa* FMO) {
  try {
    const TIMRTSequence& q = SequenceOf(*this);
    const TModelzareniX& model = PhotonModel(*this);
    auto R = ZeroedCopy(FMO);
    double H = 0;
    for (int32_t i = 1; i < q.PocetSeg; ++i) {
      if (!InWindow(GantryOf(q, i), uh1, uh2, Uhel.SmerKyvu)) continue;
      const double h = HeadScatter(model, q, i);
      H += h;
      const double w = double(q.WSegs.at(size_t(i))) * h;
      const TFluencniMapa* map = MapOf(q, i - 1);
      if (map && std::fabs(w) > 1e-12) R->Add(map, w);
    }
    // Divided by the sum of head scatter over the window, not by its mean.
    R->Normalizace(H);
    return R;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: TBeam, method: SuperpoziceFMS_IMAT; Error: ") + e.what());
    return nullptr;
  }
}

std::unique_ptr<TFluencniMapa> TBeam::SuperpoziceSegmentu() {
  try {
    return ApertureSum(*this, SequenceOf(*this).DigOptFlMapa.get(), false, 0, 0);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: TBeam, method: SuperpoziceSegmentu; Error: ") + e.what());
    return nullptr;
  }
}

std::unique_ptr<TFluencniMapa> TBeam::SuperpoziceSegmentuKyvu(double uh1, double uh2) {
  try {
    return ApertureSum(*this, SequenceOf(*this).DigOptFlMapa.get(), true, uh1, uh2);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: TBeam, method: SuperpoziceSegmentuKyvu; Error: ") + e.what());
    return nullptr;
  }
}

// SPFM is reset first and then receives the aperture sum. The return value is the requested map
// minus that sum. If the difference fails after the sum was formed, SPFM keeps the sum while the
// result is null.
std::unique_ptr<TFluencniMapa> TBeam::VytvorSuperpADiffFluencniMapu(std::unique_ptr<TFluencniMapa>& SPFM) {
  try {
    SPFM.reset();
    SPFM = SuperpoziceSegmentu();
    if (!SPFM) throw EVemraError("The aperture sum could not be formed");
    return Difference(*SequenceOf(*this).DigOptFlMapa, *SPFM);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: VytvorSuperpADiffFluencniMapu; Error: ") + e.what());
    return nullptr;
  }
}

std::unique_ptr<TFluencniMapa> TBeam::VytvorSuperpADiffFluencniMapuKyvu(std::unique_ptr<TFluencniMapa>& SPFM,
                                                                       const TFluencniMapa* FMO, double uh1,
                                                                       double uh2) {
  try {
    SPFM.reset();
    if (!FMO) throw EVemraError("No template fluence map");
    // The aperture sum over the gantry window goes on FMO's grid, and it is subtracted from FMO
    // itself.
    SPFM = ApertureSum(*this, FMO, true, uh1, uh2);
    return Difference(*FMO, *SPFM);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: VytvorSuperpADiffFluencniMapuKyvu; Error: ") +
                            e.what());
    return nullptr;
  }
}
