#include "ct/body_model.h"

#include "core/error_output.h"
#include "core/numeric.h"
#include "ct/slice.h"
#include "machines/bolus.h"
#include "machines/table_top_bolus.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr size_t kHeaderSize = 62;
// Values from this one up mark material outside the body (its density x 1000 + this).
constexpr uint16_t kMark = 20000;
// Most samples one ray walk may take. A real walk crosses a body model of at most a few metres
// in 1 mm steps; a walk asked to take more (a point kilometres away, a step that does not
// advance) fails as a walk instead of running for hours.
constexpr int64_t kMaxWalkSamples = 10'000'000;
// How closely the depth queries find where a ray crosses the body surface, mm.
constexpr double kCrossingTolerance = 0.01;

T3DPointR Add(const T3DPointR& a, const T3DPointR& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
T3DPointR Sub(const T3DPointR& a, const T3DPointR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
T3DPointR Scale(double t, const T3DPointR& a) { return {t * a.x, t * a.y, t * a.z}; }
double Length(const T3DPointR& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// Each component rounded to whole millimetres (halves to even); throws when one cannot be.
T3DPointR RoundComponents(const T3DPointR& a) { return {double(Round(a.x)), double(Round(a.y)), double(Round(a.z))}; }

// Whether a walk from t0 below 1 in steps of `step` ends within the allowed number of samples.
bool WalkIsBounded(double t0, double step) {
  if (!(step > 0) || !std::isfinite(t0)) return false;
  if (t0 >= 1 || std::isinf(step)) return true;
  return (1 - t0) / step <= double(kMaxWalkSamples);
}

// An already floored or truncated ratio as an index; false when it cannot be one.
bool AsIndex(double r, int64_t& out) {
  if (!(r >= -2147483648.0 && r < 2147483648.0)) return false;  // also NaN
  out = int64_t(r);
  return true;
}

}  // namespace

// --- Life cycle --------------------------------------------------------------------------

TModelTela::TModelTela(const T3DPointR& NPocatek, const T3DPointR& NRozVoxelu, const T3Dim& NRoz)
    : Pocatek(NPocatek), RozVoxelu(NRozVoxelu), Rozmery(NRoz) {
  const uint64_t xy = uint64_t(NRoz.X) * NRoz.Y;
  if (xy > uint64_t(kMaxStoredCount) || xy * NRoz.Z > uint64_t(kMaxStoredCount)) {  // xy * Z < 2^61 here
    throw EVemraError("A body model of " + std::to_string(NRoz.X) + " x " + std::to_string(NRoz.Y) + " x " +
                      std::to_string(NRoz.Z) + " voxels is too large");
  }
  MaticeRelElHust.assign(NRoz.Z, TCTMatice(NRoz.Y, std::vector<uint16_t>(NRoz.X, 0)));
  UpdateBounds();
}

void TModelTela::UpdateBounds() {
  Zmin = Pocatek.z;
  Zmax = Pocatek.z + (double(Rozmery.Z) - 1) * RozVoxelu.z;
  D3Rect.LB = Pocatek;
  D3Rect.RT = {Pocatek.x + (double(Rozmery.X) - 1) * RozVoxelu.x, Pocatek.y + (double(Rozmery.Y) - 1) * RozVoxelu.y, Zmax};
}

std::unique_ptr<TModelTela> TModelTela::Load(TStreamReader& F) {
  try {
    if (F.remaining() < kHeaderSize) {
      throw EStreamError("The body-model record ends inside its header (" + std::to_string(F.remaining()) + " of " +
                         std::to_string(kHeaderSize) + " bytes)");
    }
    std::unique_ptr<TModelTela> m(new TModelTela());
    m->LoadBase(F);
    F.read(m->Pocatek);
    F.read(m->RozVoxelu);
    F.read(m->Rozmery);
    const T3Dim n = m->Rozmery;
    const std::string dims = std::to_string(n.X) + " x " + std::to_string(n.Y) + " x " + std::to_string(n.Z);
    if (n.X == 0 || n.Y == 0 || n.Z == 0) throw EStreamError("Body-model dimensions " + dims + " include 0");
    const uint64_t xy = uint64_t(n.X) * n.Y;
    if (n.Z > uint64_t(kMaxStoredCount) || xy > uint64_t(kMaxStoredCount)) {
      throw EStreamError("Body-model dimensions " + dims + " exceed the allowed maximum");
    }
    // Both factors are at most 2^28: the product fits in 64 bits. Checked against the maximum and
    // against the bytes that remain before anything is allocated.
    F.checkedCount(int64_t(xy * n.Z), sizeof(uint16_t));
    m->MaticeRelElHust.resize(n.Z);
    for (TCTMatice& plane : m->MaticeRelElHust) {
      plane.resize(n.Y);
      for (std::vector<uint16_t>& row : plane) {
        row.resize(n.X);
        F.readRaw(row.data(), size_t(n.X) * sizeof(uint16_t));
      }
    }
    m->UpdateBounds();
    return m;
  } catch (const std::exception& e) {
    ReportClassError("TModelTela", "Load", e.what());
    return nullptr;
  }
}

void TModelTela::Save(TStreamWriter& F) const {
  if (MaticeRelElHust.size() != Rozmery.Z) throw EVemraError("The body model's values do not match its dimensions");
  for (const TCTMatice& plane : MaticeRelElHust) {
    if (plane.size() != Rozmery.Y) throw EVemraError("The body model's values do not match its dimensions");
    for (const auto& row : plane) {
      if (row.size() != Rozmery.X) throw EVemraError("The body model's values do not match its dimensions");
    }
  }
  TVemraObject::Save(F);
  F.write(Pocatek);
  F.write(RozVoxelu);
  F.write(Rozmery);
  for (const TCTMatice& plane : MaticeRelElHust) {
    for (const auto& row : plane) F.writeRaw(row.data(), row.size() * sizeof(uint16_t));
  }
}

std::unique_ptr<TModelTela> TModelTela::Copy() const {
  try {
    std::unique_ptr<TModelTela> m(new TModelTela());
    m->ObjType = ObjType;
    m->Pocatek = Pocatek;
    m->RozVoxelu = RozVoxelu;
    m->Rozmery = Rozmery;
    m->MaticeRelElHust.reserve(MaticeRelElHust.size());
    for (const TCTMatice& plane : MaticeRelElHust) m->MaticeRelElHust.push_back(CopyCTMatice(plane));
    m->UpdateBounds();
    return m;
  } catch (const std::exception& e) {
    ReportClassError("TModelTela", "Copy", e.what());
    return nullptr;
  }
}

bool TModelTela::ModelIsOK() const {
  for (double s : {RozVoxelu.x, RozVoxelu.y, RozVoxelu.z}) {
    if (!std::isfinite(s) || std::fabs(s) <= 1e-14) return false;
  }
  if (Rozmery.X == 0 || Rozmery.Y == 0 || Rozmery.Z == 0) return false;
  return !MaticeRelElHust.empty();
}

// --- Values at a point -------------------------------------------------------------------

uint16_t TModelTela::RelElHust_1000(const T3DPointR& Q) const noexcept {
  if (!D3Rect.Contains(Q)) return 0;
  const double i = std::floor((Q.x - Pocatek.x) / RozVoxelu.x);
  const double j = std::floor((Q.y - Pocatek.y) / RozVoxelu.y);
  const double k = std::nearbyint((Q.z - Pocatek.z) / RozVoxelu.z);  // halves to even
  // Inside the box the indices are in range but for rounding; anything else reads as 0.
  if (!(i >= 0 && i < double(Rozmery.X) && j >= 0 && j < double(Rozmery.Y) && k >= 0 && k < double(Rozmery.Z))) return 0;
  return At(int64_t(i), int64_t(j), int64_t(k));
}

uint16_t TModelTela::Tissue(const T3DPointR& Q) const noexcept {
  const uint16_t v = RelElHust_1000(Q);
  return v >= kMark ? 0 : v;
}

double TModelTela::Density(uint16_t v) noexcept {
  if (v == 0) return 0;
  const int w = v >= kMark ? v - kMark : v;
  return static_cast<float>(w * 0.001);
}

uint16_t TModelTela::RelElHust_1000_I(const T3DPointR& P) const noexcept { return Tissue(P); }

double TModelTela::RelElHust(const T3DPointR& P) const noexcept { return Density(RelElHust_1000(P)); }

double TModelTela::RelElHust_I(const T3DPointR& P) const noexcept { return static_cast<float>(Tissue(P) * 0.001); }

double TModelTela::RelElHustDRR(const T3DPointR& P) const noexcept {
  int64_t i, j, k;
  if (!AsIndex(std::floor((P.x - Pocatek.x) / RozVoxelu.x), i) || !AsIndex(std::floor((P.y - Pocatek.y) / RozVoxelu.y), j) ||
      !AsIndex(std::floor((P.z - Pocatek.z) / RozVoxelu.z), k)) {
    return 0;
  }
  if (i < 0 || i >= Rozmery.X || j < 0 || j >= Rozmery.Y || !(P.z >= Zmin && P.z <= Zmax)) return 0;
  if (k < 0 || k >= Rozmery.Z) return 0;  // only by rounding at the box's z faces
  const int64_t k2 = std::min<int64_t>(k + 1, int64_t(Rozmery.Z) - 1);
  const auto tissue = [](uint16_t v) { return v >= kMark ? 0.0 : double(v); };
  const double a = tissue(At(i, j, k));
  const double b = tissue(At(i, j, k2));
  if (k == k2) return a * 0.001;
  return (a + (b - a) / RozVoxelu.z * (P.z - (Pocatek.z + double(k) * RozVoxelu.z))) * 0.001;
}

int32_t TModelTela::RelElHustLI_1000(const T3DPointR& P) const noexcept {
  int64_t i, j, k;
  if (!AsIndex(std::trunc((P.x - Pocatek.x) / RozVoxelu.x), i) || !AsIndex(std::trunc((P.y - Pocatek.y) / RozVoxelu.y), j) ||
      !AsIndex(std::trunc((P.z - Pocatek.z) / RozVoxelu.z), k)) {
    return -1;
  }
  if (i < 0 || i >= Rozmery.X || j < 0 || j >= Rozmery.Y || !(P.z >= Zmin && P.z <= Zmax)) return 0;
  if (k < 0 || k >= Rozmery.Z) return 0;
  const int64_t k2 = std::min<int64_t>(k + 1, int64_t(Rozmery.Z) - 1);
  const auto unmarked = [](uint16_t v) { return v >= kMark ? double(v - kMark) : double(v); };
  const double a = unmarked(At(i, j, k));
  const double b = unmarked(At(i, j, k2));
  if (k == k2) return Round(a);
  const double w = (P.z - (Pocatek.z + double(k) * RozVoxelu.z)) / RozVoxelu.z;
  const double v = (1 - w) * a + w * b;
  if (!std::isfinite(v)) return -1;
  return Round(v);
}

// --- Rays --------------------------------------------------------------------------------

TModelTela::TEntryWalk TModelTela::EntryWalk(const T3DPointR& A, const T3DPointR& B, double SDD) const noexcept {
  TEntryWalk w;
  w.Q = A;
  const T3DPointR D = Sub(A, B);
  const double L = Length(D);
  if (!(L > 0)) return w;
  const double step = 1 / L;
  double t = SDD == 0 ? 0.3 : SDD / L;
  // A start beyond A probes no point: the ray reaches A without meeting the body.
  if (!WalkIsBounded(t, step)) return w;
  while (t <= 1) {
    const T3DPointR last = w.Q;
    w.Q = Add(B, Scale(t, D));
    t += step;
    if (Tissue(w.Q) != 0) {
      w.Before = last;
      w.Crossed = w.Sampled;
      break;
    }
    w.Sampled = true;
  }
  return w;
}

T3DPointR TModelTela::BodVstupu(const T3DPointR& A, const T3DPointR& B, double SDD) const noexcept {
  return EntryWalk(A, B, SDD).Q;
}

T3DPointR TModelTela::SurfaceCrossing(const T3DPointR& A, const T3DPointR& B, double SDD) const noexcept {
  const TEntryWalk w = EntryWalk(A, B, SDD);
  if (w.Crossed) return RefineCrossing(w.Before, w.Q);
  // A within a millimetre below the surface: the walk stops at A before it meets the body, and the
  // crossing lies between its last sample and A.
  if (w.Sampled && Tissue(A) != 0) return RefineCrossing(w.Q, A);
  return w.Q;
}

T3DPointR TModelTela::RefineCrossing(T3DPointR outside, T3DPointR inside) const noexcept {
  // Halving a 1 mm step seven times leaves 1/128 mm. The body side is kept, so the point returned
  // is tissue and lies at most that far beyond the crossing.
  for (int n = 0; n < 64 && outside.DistanceFrom(inside) > kCrossingTolerance; ++n) {
    const T3DPointR mid = Scale(0.5, Add(outside, inside));
    if (Tissue(mid) != 0) {
      inside = mid;
    } else {
      outside = mid;
    }
  }
  return inside;
}

T3DPointR TModelTela::BodVystupu(const T3DPointR& A, const T3DPointR& B) const noexcept {
  try {
    const T3DPointR D = Sub(A, B);
    const double L = Length(D);
    // A ray of no length would search beyond A for ever.
    if (!(L > 0) || !WalkIsBounded(0, 1 / L)) return A;
    const double step = 1 / L;
    T3DPointR S = Add(B, RoundComponents(Scale(2, D)));
    for (int64_t n = 1; Tissue(S) != 0; ++n) {
      if (n > kMaxWalkSamples) return A;
      S = Add(B, RoundComponents(Scale(2 + 0.1 * double(n), D)));
    }
    const T3DPointR Dback = Sub(A, S);
    T3DPointR Q = S;
    for (double t = step; t <= 1;) {
      Q = Add(S, RoundComponents(Scale(t, Dback)));
      t += step;
      if (Tissue(Q) != 0) break;
    }
    return Q;
  } catch (const std::exception&) {
    return A;
  }
}

int32_t TModelTela::HloubkaBodu(const T3DPointR& P, const T3DPointR& F, int32_t SDD) const noexcept {
  const T3DPointR D = Sub(P, F);
  const double L = Length(D);
  if (L == 0) return 0;  // no ray, no depth
  const double step = 1 / L;
  double t = double(SDD) / L;
  double sum = 0;
  if (!std::isfinite(L) || !WalkIsBounded(t, step)) {
    sum = -1;
  } else {
    bool found = false, sampled = false;
    T3DPointR Q, last;
    while (t < 1) {
      last = Q;
      t += step;
      Q = Add(F, Scale(t, D));
      const uint16_t v = RelElHust_1000(Q);
      if (v == 0 || v >= kMark) {
        // One millimetre of marked material at its density; air adds nothing.
        if (v != 0) sum += (v - kMark) * 0.001;
        sampled = true;
        continue;
      }
      found = true;
      break;
    }
    // The first tissue sample lies up to a millimetre below the surface; the depth is taken from
    // where the ray crosses it, unless the walk started inside the body.
    if (found) sum += P.DistanceFrom(sampled ? RefineCrossing(last, Q) : Q);
  }
  if (sum >= 550) return 550;
  return Round(sum);
}

int32_t TModelTela::RadHloubkaBodu(const T3DPointR& P, const T3DPointR& F, int32_t SDD) const noexcept {
  const T3DPointR E = SurfaceCrossing(P, F, double(SDD));
  const T3DPointR d = Sub(P, E);
  double L = Length(d);
  if (!std::isfinite(L)) return -1;
  if (L <= 1) L = 1;
  const double step = 2 / L;
  if (!WalkIsBounded(0, step)) return -1;
  double t = 0;
  int64_t n = 0, sum = 0;
  T3DPointR Q = E;
  while (t < 1) {
    ++n;
    sum += Tissue(Q);
    t += step;
    Q = Add(E, Scale(t, d));
  }
  const double r = std::nearbyint(double(sum) * 0.001 / double(n) * L);
  if (!std::isfinite(r)) return -1;
  return r >= 550 ? 550 : int32_t(r);
}

double TModelTela::PrumHustota_v_Bodu(const T3DPointR& X, double vs) const noexcept {
  if (Tissue(X) == 0) return 0;
  const double h = vs * 0.5;
  const T3DIndexy c = IndexyMatice(X);
  // Half-widths in voxels; a box edge below zero still holds the voxel at X.
  const auto half = [h](double size, uint32_t dim) -> int64_t {
    const double r = std::nearbyint(h / size);
    if (!(r > 0)) return 0;
    return r > double(dim) ? int64_t(dim) : int64_t(r);
  };
  const int64_t hi = half(RozVoxelu.x, Rozmery.X), hj = half(RozVoxelu.y, Rozmery.Y), hk = half(RozVoxelu.z, Rozmery.Z);
  const auto lo = [](int64_t v) { return std::max<int64_t>(v, 0); };
  const auto up = [](int64_t v, uint32_t dim) { return std::min<int64_t>(v, int64_t(dim) - 1); };
  int64_t sum = 0, count = 0;
  for (int64_t k = lo(c.k - hk); k <= up(c.k + hk, Rozmery.Z); ++k) {
    for (int64_t j = lo(c.j - hj); j <= up(c.j + hj, Rozmery.Y); ++j) {
      for (int64_t i = lo(c.i - hi); i <= up(c.i + hi, Rozmery.X); ++i) {
        const uint16_t v = At(i, j, k);
        if (v > 0 && v < kMark) {
          sum += v;
          ++count;
        }
      }
    }
  }
  return double(sum) * 0.001 / double(count);
}

double TModelTela::PrumernaHustotaPoPaprsku(const T3DPointR& P, const T3DPointR& F, double d) const noexcept {
  if (!(d >= 1)) return -1;
  const T3DPointR dir = Sub(F, P);
  const double step = 1 / Length(dir);
  double t = 0, sum = 0;
  int64_t n = 0;
  while (d > sum) {
    if (n >= kMaxWalkSamples) return -1;
    const uint16_t v = Tissue(Add(P, Scale(t, dir)));
    if (v == 0) break;
    sum += v * 0.001;
    ++n;
    t += step;
  }
  // No sample in the body, no mean.
  return n == 0 ? -1 : sum / double(n);
}

double TModelTela::VzdDoRadVzd(const T3DPointR& P, const T3DPointR& F, double d) const noexcept {
  if (!(d >= 1)) return -1;
  const T3DPointR dir = Sub(F, P);
  const double step = 1 / Length(dir);
  double t = 0, rad = 0;
  int64_t n = 0;
  while (d > rad) {
    if (n >= kMaxWalkSamples) return -1;
    const uint16_t v = Tissue(Add(P, Scale(t, dir)));
    if (v == 0) break;
    rad += v * 0.001;
    ++n;
    t += step;
  }
  return double(n);
}

double TModelTela::RadiologVzdBodu(const T3DPointR& A, const T3DPointR& B, double Krok) const noexcept {
  const T3DPointR dir = Sub(B, A);
  const double step = Krok / Length(dir);
  if (!(Krok > 0) || !WalkIsBounded(0, step)) return -Krok;
  double sum = 0;
  for (double t = 0; t < 1; t += step) sum += RelElHust(Add(A, Scale(t, dir)));
  return Krok * sum;
}

bool TModelTela::PaprsekProchaziTelem(const T3DPointR& P, const T3DPointR& F, double D) const noexcept {
  const T3DPointR dir = Sub(P, F);
  const double L = Length(dir);
  const double step = 2 / L;
  double t = D / L;
  if (!WalkIsBounded(t, step)) return false;
  for (; t < 1; t += step) {
    if (Tissue(Add(F, Scale(t, dir))) != 0) return true;
  }
  return false;
}

// --- Grid --------------------------------------------------------------------------------

T3DPointR TModelTela::BodMatice(int32_t i, int32_t j, int32_t k) const noexcept {
  return {Pocatek.x + i * RozVoxelu.x, Pocatek.y + j * RozVoxelu.y, Pocatek.z + k * RozVoxelu.z};
}

T3DPointR TModelTela::BodStreduVoxelu(int32_t i, int32_t j, int32_t k) const noexcept {
  return {Pocatek.x + (i + 0.5) * RozVoxelu.x, Pocatek.y + (j + 0.5) * RozVoxelu.y, Pocatek.z + k * RozVoxelu.z};
}

T3DIndexy TModelTela::IndexyMatice(const T3DPointR& P) const noexcept {
  const auto index = [](double r) -> int32_t {
    int64_t v;
    return AsIndex(r, v) ? int32_t(v) : INT32_MIN;
  };
  return {index(std::floor((P.x - Pocatek.x) / RozVoxelu.x)), index(std::floor((P.y - Pocatek.y) / RozVoxelu.y)),
          index(std::nearbyint((P.z - Pocatek.z) / RozVoxelu.z))};
}

TIndex TModelTela::GetIndex(uint32_t i) const noexcept {
  const uint64_t xy = uint64_t(Rozmery.X) * Rozmery.Y;
  const uint64_t all = xy * Rozmery.Z;
  if (all == 0) return {};
  const uint64_t n = std::min<uint64_t>(i, all - 1);
  const uint64_t r = n % xy;
  return {int32_t(n / xy), int32_t(r / Rozmery.X), int32_t(r % Rozmery.X)};
}

// --- Images on a slice -------------------------------------------------------------------

std::unique_ptr<TCTMaticeObjekt> TModelTela::CTM(const TCTRez& Rez) const { return CTM(Rez, nullptr, nullptr); }

std::unique_ptr<TCTMaticeObjekt> TModelTela::CTM(const TCTRez& Rez, const TBolus* Bolus, const TTableTopBolus* TableTop) const {
  const TCTMaticeObjekt* src = Rez.GetCTMatici(CTM_R);
  if (src == nullptr) return nullptr;
  try {
    auto img = std::make_unique<TCTMaticeObjekt>(src->RectMM(), src->PixelSize_p(), TPoint{src->Columns(), src->Rows()});
    img->CTWindow_p() = src->CTWindow_p();
    img->SetMaxCT_p(src->MaxCT_p());
    const TRectR& rc = src->RectMM();
    const double pw = src->PixelSize_p().X, ph = src->PixelSize_p().Y;
    const TIdentifikaceRezu& id = Rez.IdentifikaceRezu_p();
    TCTMatice& M = img->Matice_p();
    const auto pixel = [this](const T3DPointR& Q) { return uint16_t(Round(1000 * RelElHust(Q))); };
    const int32_t rows = img->Rows(), cols = img->Columns();
    // The plane of a transverse slice: the nearest model plane (halves to even).
    const double k = std::nearbyint((id.Souradnice - Pocatek.z) / RozVoxelu.z);
    switch (id.Rovina) {
      case transverzalni: {
        const double z = Pocatek.z + k * RozVoxelu.z;
        for (int32_t r = 0; r < rows; ++r) {
          for (int32_t c = 0; c < cols; ++c) M[r][c] = pixel({rc.Left + (c + 0.5) * pw, rc.Bottom + (r + 0.5) * ph, z});
        }
        break;
      }
      case sagitalni:
        for (int32_t r = 0; r < rows; ++r) {
          for (int32_t c = 0; c < cols; ++c) M[r][c] = pixel({id.Souradnice, rc.Bottom + r * ph, rc.Left + c * pw});
        }
        break;
      case frontalni:
        for (int32_t r = 0; r < rows; ++r) {
          for (int32_t c = 0; c < cols; ++c) M[r][c] = pixel({rc.Left + c * pw, id.Souradnice, rc.Top - r * ph});
        }
        break;
      default: break;
    }
    if (id.Rovina == transverzalni) {
      // Model indices address the image directly: the model shares the study's x-y grid.
      const auto put = [&](int32_t i, int32_t j, uint16_t v) {
        if (i >= 0 && i < cols && j >= 0 && j < rows) M[j][i] = v;
      };
      if (Bolus != nullptr && Bolus->Zapnuto) {
        for (const T3DIndexy& e : Bolus->Indexy) {
          if (double(e.k) == k) put(e.i, e.j, Bolus->Hustota);
        }
      }
      if (TableTop != nullptr && TableTop->Zapnuto) {
        for (const TTableIndexy& e : TableTop->Indexy) {
          if (double(e.k) == k) put(e.i, e.j, e.hust >= kMark ? uint16_t(e.hust - kMark) : e.hust);
        }
      }
    }
    return img;
  } catch (const std::exception& e) {
    ReportClassError("TModelTela", "CTM", e.what());
    return nullptr;
  }
}
