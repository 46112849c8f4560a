/*
 * Loads, saves, copies and queries the attenuation matrices and their collection. CellIndex picks
 * the 10 mm grid cell, and the matrix methods interpolate linearly inside it. WedgeFrame turns a
 * field point into a wedge's own axes. The collection finds a matrix by code with FindIndex and
 * falls back to the open-field matrix for any code it lacks. Load and Save must keep the same
 * field order.
 */
#include "beammodel/spectral_records.h"

#include "beammodel/record_stream.h"

#include <cmath>

using namespace beammodel_stream;

namespace {

// Row and column index of the axis cell; kStep is the grid spacing in mm.
constexpr int kCentre = 25;
constexpr double kStep = 10.0;
const QString kOpenField = QStringLiteral("None");

// Floor(t / 10) held within -25 .. 24 (a NaN counts as below).
int CellIndex(double t) {
  // Example: t = -3 gives -1, t = -260 gives -25, t = 250 gives 24. The upper clamp at 24 keeps k
  // + 1 within the last index, 50.
  const double k = std::floor(t / kStep);
  if (!(k >= -kCentre)) return -kCentre;
  if (k > kCentre - 1) return kCentre - 1;
  return int(k);
}

// (u, v) of P in the frame of a wedge at position `pozice` with Z orientation `poziceZ`.
TPointR WedgeFrame(TPoziceKlinu pozice, TPoziceKlinu poziceZ, TPointR P) {
  const double X = P.X, Y = P.Y;
  // For each pair, either the point is unchanged or its axes are swapped and/or have their signs
  // flipped. Equal position and orientation give the point unchanged.
  switch (pozice) {
    case WIN:
      switch (poziceZ) {
        case WIN: return {X, Y};
        case WOUT: return {X, -Y};
        case WLeft: return {-Y, X};
        case WRight: return {Y, X};
      }
      break;
    case WOUT:
      switch (poziceZ) {
        case WIN: return {X, -Y};
        case WOUT: return {X, Y};
        case WLeft: return {Y, X};
        case WRight: return {-Y, X};
      }
      break;
    case WLeft:
      switch (poziceZ) {
        case WIN: return {Y, -X};
        case WOUT: return {Y, X};
        case WLeft: return {X, Y};
        case WRight: return {-X, Y};
      }
      break;
    case WRight:
      switch (poziceZ) {
        case WIN: return {Y, X};
        case WOUT: return {Y, -X};
        case WLeft: return {-X, Y};
        case WRight: return {X, Y};
      }
      break;
  }
  return P;  // a position byte outside the four known ones: the point as it is
}

}  // namespace

// --- TMatMi ----------------------------------------------------------------------------------

std::unique_ptr<TMatMi> TMatMi::Load(TStreamReader& F) {
  auto o = std::make_unique<TMatMi>();
  // The base fields come first, then the code, then the 2601 doubles, which is the order Save
  // writes.
  o->LoadBase(F);
  NeedString(F, o->WID);
  Need(F, o->MMI);
  return o;
}

void TMatMi::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(WID);
  F.write(MMI);
}

std::unique_ptr<TMatMi> TMatMi::Copy() const {
  auto c = std::make_unique<TMatMi>();
  c->WID = WID;
  c->MMI = MMI;
  return c;
}

double TMatMi::RadialValue(double r) const {
  const int k = CellIndex(r);
  // Only the centre column (y = 0) is read, from rows k and k + 1.
  const double m0 = MMI[size_t((k + kCentre) * kMatMiSide + kCentre)];
  const double m1 = MMI[size_t((k + 1 + kCentre) * kMatMiSide + kCentre)];
  // Example: r = 37 gives k = 3, so the result is m(30) + 0.7 (m(40) - m(30)). For r = 300, k is
  // clamped to 24 and the factor becomes 6, which extends the last step.
  return m0 + (m1 - m0) / kStep * (r - kStep * k);
}

double TMatMi::GridValue(double u, double v) const {
  const int i = CellIndex(u), j = CellIndex(v);
  const auto m = [&](int a, int b) { return MMI[size_t((a + kCentre) * kMatMiSide + b + kCentre)]; };
  // Interpolates along u on rows j and j + 1, then along v between those two results.
  const double g = m(i, j) + (m(i + 1, j) - m(i, j)) / kStep * (u - kStep * i);
  const double e = m(i, j + 1) + (m(i + 1, j + 1) - m(i, j + 1)) / kStep * (u - kStep * i);
  return g + (e - g) / kStep * (v - kStep * j);
}

// --- TKolekceDatSpektrDistr ------------------------------------------------------------------

std::unique_ptr<TKolekceDatSpektrDistr> TKolekceDatSpektrDistr::Load(TStreamReader& F) {
  auto list = LoadList<TKolekceDatSpektrDistr, TMatMi>(F);
  // Dmes and Mi0 follow the list's items in the stream.
  Need(F, list->Dmes);
  Need(F, list->Mi0);
  return list;
}

void TKolekceDatSpektrDistr::Save(TStreamWriter& F) const {
  TVemraList::Save(F);
  F.write(Dmes);
  F.write(Mi0);
}

std::unique_ptr<TKolekceDatSpektrDistr> TKolekceDatSpektrDistr::Copy() const {
  auto c = CopyList<TKolekceDatSpektrDistr, TMatMi>(*this);
  c->Dmes = Dmes;
  c->Mi0 = Mi0;
  return c;
}

TMatMi* TKolekceDatSpektrDistr::GetMatMi(const QString& WID) const {
  const int32_t i = FindIndex<TMatMi>(*this, [&](const TMatMi& m) { return m.WID == WID; });
  return i < 0 ? nullptr : ItemAs<TMatMi>(i);
}

bool TKolekceDatSpektrDistr::DelDataSpktDistr(const QString& WID) {
  const int32_t i = FindIndex<TMatMi>(*this, [&](const TMatMi& m) { return m.WID == WID; });
  if (i < 0) return false;
  DeleteItem(i);
  return true;
}

void TKolekceDatSpektrDistr::AddDataSpktDistr(std::unique_ptr<TMatMi> DataSpktDistr) {
  // The collection already owns this object, so the pointer is released rather than deleted twice,
  // and nothing changes.
  if (IndexOf(DataSpktDistr.get()) >= 0) {
    (void)DataSpktDistr.release();
    return;
  }
  // Removes only the first matrix with the same code before the new one is appended.
  DelDataSpktDistr(DataSpktDistr->WID);
  Add(std::move(DataSpktDistr));
}

double TKolekceDatSpektrDistr::SpktrDif(const TIdenKl& IDW, TPointR P) const {
  if (Count() == 0) return 0;
  // A wedge code with no matrix of its own falls through to the open-field matrix. That matrix is
  // read radially at the point's distance from the axis, without any frame turning.
  if (IDW.Kod != kOpenField) {
    if (const TMatMi* w = GetMatMi(IDW.Kod)) {
      const TPointR uv = WedgeFrame(IDW.Pozice, IDW.PoziceZ, P);
      return Mi0 - w->GridValue(uv.X, uv.Y);
    }
  }
  const TMatMi* open = GetMatMi(kOpenField);
  return open ? Mi0 - open->RadialValue(std::sqrt(P.X * P.X + P.Y * P.Y)) : 0.0;
}

double TKolekceDatSpektrDistr::Mi(const QString& WID, TPointR P) const {
  if (Count() == 0) return 0;
  if (WID != kOpenField) {
    if (const TMatMi* w = GetMatMi(WID)) return w->GridValue(P.X, P.Y);
  }
  const TMatMi* open = GetMatMi(kOpenField);
  return open ? open->RadialValue(std::sqrt(P.X * P.X + P.Y * P.Y)) : 0.0;
}
