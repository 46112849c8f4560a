#include "machines/leaf_positions.h"
#include "machines/leaf_rows.h"

#include "core/error_output.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Sums in single precision as the stored edges are: each addition in double, the sum kept as a
// float.
inline float AddSingle(float sum, float w) { return float(double(sum) + double(w)); }

}  // namespace

TMLeaf::TMLeaf(TMLC& NMLC) : MLC(&NMLC) {
  const size_t n = size_t(std::max(NMLC.NumberOfLeafs, 0));
  TMLK.banks[0].assign(n, 0.0);
  TMLK.banks[1].assign(n, 0.0);
}

TMLeaf::TMLeaf() : SHD(0), PozVoz{0, 0} {}

std::unique_ptr<TMLeaf> TMLeaf::Load(TStreamReader& F) {
  try {
    std::unique_ptr<TMLeaf> m(new TMLeaf());
    m->LoadBase(F);
    F.read(m->ECtv);
    F.readArray(m->TMLK.banks[0]);
    F.readArray(m->TMLK.banks[1]);
    F.read(m->SHD);
    // The outline and a reserved point list are read over and dropped.
    int32_t count = 0;
    F.read(count);
    if (count < 0) throw EStreamError("Stored outline point count " + std::to_string(count) + " is negative");
    F.skip(F.checkedCount(count, sizeof(TPointR)) * sizeof(TPointR));
    count = 0;
    F.read(count);
    if (count > 0) F.skip(F.checkedCount(count, sizeof(TPointR)) * sizeof(TPointR));
    if (F.readMarker() > 0) {
      F.read(m->PozVoz.X1);
      F.read(m->PozVoz.X2);
      F.readMarker();  // end marker, ignored
    } else {
      m->PozVoz = {400.0, 400.0};
    }
    return m;
  } catch (const std::exception& e) {
    ReportError("Class", "TMLeaf", "constructor", "Load", e.what());
    return nullptr;
  }
}

void TMLeaf::Save(TStreamWriter& F) const {
  try {
    TVemraObject::Save(F);
    F.write(ECtv);
    F.writeArray(TMLK.banks[0]);
    F.writeArray(TMLK.banks[1]);
    F.write(SHD);
    F.write<int32_t>(0);  // the outline is not stored
    F.write<int32_t>(0);  // reserved point list
    F.write<int32_t>(1);
    F.write(PozVoz.X1);
    F.write(PozVoz.X2);
    F.write<int32_t>(0);
  } catch (const std::exception& e) {
    ReportError("Class", "TMLeaf", "procedure", "Save", e.what());
  }
}

std::unique_ptr<TMLeaf> TMLeaf::Kopie() {
  try {
    std::unique_ptr<TMLeaf> c(new TMLeaf());
    c->MLC = MLC;
    c->ECtv = ECtv;
    c->TMLK = TMLK;
    c->SHD = SHD;
    c->Hranice = Hranice;
    c->vX1 = vX1;
    c->vX2 = vX2;
    c->PozVoz = PozVoz;
    c->Transmise = Transmise;
    // The openings and working values of this set are stale once a copy carries the positions on.
    Otvory.clear();
    FlPrfGap.clear();
    Shifts.clear();
    Transmise = 0;
    ParamKonvx = 0;
    return c;
  } catch (const std::exception& e) {
    ReportError("Class", "TMLeaf", "function", "Copy", e.what());
    return nullptr;
  }
}

float TMLeaf::VzdalenostListku(int32_t i) const {
  const EdgeTable& t = edgeTable_;
  if (t.pins > 0 && MLC && t.mlc == MLC && t.rows == MLC->NumberOfLeafs && i >= 0 && size_t(i) < t.edges.size())
    return t.edges[size_t(i)];
  return SummedEdge(i);
}

TMLeaf::EdgeTablePin::EdgeTablePin(const TMLeaf& leaf) : leaf_(leaf) {
  EdgeTable& t = leaf.edgeTable_;
  if (t.pins++ > 0) return;
  t.mlc = leaf.MLC;
  t.edges.clear();
  // Only a table whose every width is there: otherwise each call sums (and fails) as before.
  if (!leaf.MLC || leaf.MLC->NumberOfLeafs <= 0 || leaf.MLC->PocetL_p() < leaf.MLC->NumberOfLeafs) return;
  t.rows = leaf.MLC->NumberOfLeafs;
  t.edges.resize(size_t(t.rows));
  // Each edge sums its own run of widths: the sums of neighbouring rows do not share a rounding.
  for (int32_t i = 0; i < t.rows; ++i) t.edges[size_t(i)] = leaf.SummedEdge(i);
}

TMLeaf::EdgeTablePin::~EdgeTablePin() {
  EdgeTable& t = leaf_.edgeTable_;
  if (--t.pins > 0) return;
  t.mlc = nullptr;
  t.rows = 0;
  t.edges.clear();
}

float TMLeaf::SummedEdge(int32_t i) const {
  if (!MLC) return 2147483648.0f;
  const int32_t n = MLC->NumberOfLeafs;
  const int32_t h = n / 2;
  const bool odd = n % 2 != 0;
  // The middle row of an odd count straddles the axis by half its width on either side.
  const float half = odd ? Width(h) / 2.0f : 0.0f;
  float sum = 0;
  if (i < h || (odd && i == h)) {
    for (int32_t k = i; k < h; ++k) sum = AddSingle(sum, Width(k));
    return float(-double(sum) - double(half));
  }
  for (int32_t k = odd ? h + 1 : h; k <= i; ++k) sum = AddSingle(sum, Width(k));
  return float(double(sum) + double(half));
}

int32_t TMLeaf::GetIndexLisku(double y) const {
  if (!MLC || MLC->NumberOfLeafs <= 0) return -1;
  const int32_t n = MLC->NumberOfLeafs;
  const double H = LeafStackHalfWidth(*MLC);
  if (y >= H) return n - 1;
  if (y <= -H) return 0;
  double lo = -H;
  for (int32_t r = 0; r < n; ++r) {
    const double hi = lo + Width(r);
    if (lo <= y && y < hi) return r;
    lo = hi;
  }
  return -1;
}

TIndexy TMLeaf::IndexListku(double poz) const {
  const auto& b1 = TMLK.banks[0];
  const auto& b2 = TMLK.banks[1];
  for (size_t r = 0; r < b1.size(); ++r) {
    if (std::fabs(-b1[r] - poz) <= 0.1) return {1, int32_t(r)};
  }
  for (size_t r = 0; r < b2.size(); ++r) {
    if (std::fabs(b2[r] - poz) <= 0.1) return {2, int32_t(r)};
  }
  return {-1, -1};
}

TRectR TMLeaf::MaxMLCRect() const {
  const int32_t n = MLC->NumberOfLeafs;
  const double maxPos = MLC->VozikMLC ? MLC->VozikMLC->MaxPos : 0.0;
  double a = 0;
  for (int32_t r = 0; r < n; ++r) a = std::max(a, MLC->GetLimityListku(r).X + maxPos);
  double eL = 0, eH = 0;
  if (n > 0) {
    eL = std::fabs(VzdalenostListku(0));
    eH = std::fabs(VzdalenostListku(n - 1));
  }
  if (MLC->Axis != OsaY) return TRectR{a, eH, a, eL};
  return TRectR{eL, a, eH, a};
}

TRectR TMLeaf::MinMLCRect() const {
  const int32_t n = MLC->NumberOfLeafs;
  const double minPos = MLC->VozikMLC ? MLC->VozikMLC->MinPos : 0.0;
  double b = 0;
  for (int32_t r = 0; r < n; ++r) b = std::max(b, MLC->GetLimityListku(r).Y + minPos);
  double iL = 0, iH = 0;
  if (n > 0) {
    iL = std::fabs(VzdalenostListku(0)) - Width(0);
    iH = std::fabs(VzdalenostListku(n - 1)) - Width(n - 1);
  }
  if (MLC->Axis != OsaY) return TRectR{b, iH, b, iL};
  return TRectR{iL, b, iH, b};
}

double TMLeaf::MinVzdalenostListku() const {
  const double m = MLC->MinMezera;
  if (!MLC->VozikMLC || MLC->NumberOfLeafs <= 0) return m;
  const double c = PozVoz.X1 + PozVoz.X2 + double(2 * int64_t(MLC->GetLimityListku(0).Y));
  return m > c ? m : c;
}

bool TMLeaf::BodMeziListky(const TPointR& P) const {
  const int32_t r = GetIndexLisku(-P.Y);
  if (r < 0 || size_t(r) >= TMLK.banks[0].size() || size_t(r) >= TMLK.banks[1].size()) return false;
  return -TMLK.banks[0][size_t(r)] <= P.X && P.X < TMLK.banks[1][size_t(r)];
}

int32_t TMLeaf::LeafRowPositionToField(int32_t i, const TRozmeryPole& RP) const {
  double b = -LeafStackHalfWidth(*MLC);
  for (int32_t k = 0; k < i; ++k) b += Width(k);
  const double c = b + Width(i);
  if (c <= -RP.Y1) return 1;
  if (RP.Y2 <= b) return 2;
  return 0;
}

bool TMLeaf::MLCzPole(const TRozmeryPole& RP) {
  const int32_t n = MLC->NumberOfLeafs;
  const double g = MinVzdalenostListku();
  const double P = MLC->VozikMLC ? MLC->VozikMLC->MaxPos : 0.0;
  auto& b1 = TMLK.banks[0];
  auto& b2 = TMLK.banks[1];
  // Every row gets a position, so a bank shorter than the collimator grows to its row count.
  if (b1.size() < size_t(std::max(n, 0))) b1.resize(size_t(n));
  if (b2.size() < size_t(std::max(n, 0))) b2.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    const TPoint L = MLC->GetLimityListku(i);
    double t1, t2;
    if (LeafRowPositionToField(i, RP) == 0) {
      t1 = RP.X1;
      t2 = RP.X2;
    } else {
      // Closed with the smallest gap at the X1 jaw, or at bank 2's innermost position.
      t1 = RP.X1;
      t2 = g - RP.X1;
      if (L.Y > t2) {
        t2 = L.Y;
        t1 = g - L.Y;
      }
    }
    const double outward = L.X + P;
    for (double* t : {&t1, &t2}) {
      if (*t > outward) *t = outward;
      if (*t < L.Y) *t = L.Y;
    }
    b1[size_t(i)] = t1;
    b2[size_t(i)] = t2;
  }
  const double a = RP.X1 + RP.X2, b = RP.Y1 + RP.Y2;
  ECtv = 2 * a * b / (a + b);
  return true;
}
