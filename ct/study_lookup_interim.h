#pragma once
// Slice and structure look-ups of the study that the body-model builder, the density overrides
// and the outline clean-up read. Interim: these give the study queries' answers until the study
// carries those queries itself; then each call here is replaced by the study's own and this file
// goes.

#include "core/types.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"

#include <algorithm>
#include <cmath>

namespace study_lookup {

// Transverse slices come first in the slice list: one more than the last transverse position.
inline int32_t GetNumberTrCT(const TCTStudy& S) {
  for (int32_t i = S.PocetRezu() - 1; i >= 0; --i) {
    if (S.Rez(i) && S.Rez(i)->TypeOfSlice() == transverzalni) return i + 1;
  }
  return 0;
}

// The transverse slice nearest to z, a tie to the lower position; none and -1 without slices.
inline TCTRez* NejblizsiTrRez(const TCTStudy& S, double z, int32_t& ind) {
  const int32_t n = GetNumberTrCT(S);
  ind = -1;
  if (n == 0) return nullptr;
  ind = 0;
  double d = std::fabs(z - S.Rez(0)->Souradnice_p());
  for (int32_t i = 1; i < n; ++i) {
    const double di = std::fabs(z - S.Rez(i)->Souradnice_p());
    if (!(di < d)) break;
    d = di;
    ind = i;
  }
  return S.Rez(ind);
}

// First and last transverse position holding a counted curve of the structure (interpolated
// curves counted); Max < Min when there is none.
inline void BodyRange(const TCTStudy& S, const QString& IDStr, int32_t& Min, int32_t& Max) {
  Min = 999999;
  Max = -1;
  const int32_t n = GetNumberTrCT(S);
  for (int32_t r = 0; r < n; ++r) {
    const TObrysStruktury* o = S.Rez(r)->ZiskejObrysStruktury(IDStr);
    if (!o) continue;
    for (int32_t c = 0; c < o->PocetKrivek(); ++c) {
      if (!o->Krivka(c).BodyKrivky.empty()) {
        Min = std::min(Min, r);
        Max = std::max(Max, r);
      }
    }
  }
}

// The body outline exists on every transverse slice of its range, which spans three slices.
inline bool KuzeVeVsechRezech(const TCTStudy& S) {
  if (S.PocetRezu() == 0) return false;
  const QString body = S.Struktury_p()->IDStrukturyTelo();
  int32_t Min = 0, Max = 0;
  BodyRange(S, body, Min, Max);
  if (Max - Min < 2) return false;
  for (int32_t r = Min; r <= Max; ++r) {
    if (S.Rez(r)->TypeOfSlice() == transverzalni && !S.Rez(r)->ExistujeObrysStruktury(body)) return false;
  }
  return true;
}

// 3D box of a structure (all curves for IDKr -1); the inverted start box when it has none.
inline T3DRect KvadrOpsany(const TCTStudy& S, const QString& IDStr, int32_t IDKr) {
  T3DRect b;
  b.LB = {2147483647.0, 2147483647.0, 2147483647.0};
  b.RT = {-2147483648.0, -2147483648.0, -2147483648.0};
  if (!S.Struktury_p()->ExistujeTatoStruktura(IDStr)) return b;
  const int32_t n = GetNumberTrCT(S);
  for (int32_t r = 0; r < n; ++r) {
    const TObrysStruktury* o = S.Rez(r)->ZiskejObrysStruktury(IDStr);
    if (!o || o->PocetKrivek() == 0) continue;
    const double z = S.Rez(r)->Souradnice_p();
    const TRectR q = o->RamecekObrStr(IDKr);
    b.LB = {std::min(b.LB.x, q.Left), std::min(b.LB.y, q.Bottom), std::min(b.LB.z, z)};
    b.RT = {std::max(b.RT.x, q.Right), std::max(b.RT.y, q.Top), std::max(b.RT.z, z)};
  }
  return b;
}

// The study box: the body's box when the body is outlined on all slices of its range, else zero.
inline void Spocti3DRect(TCTStudy& S) {
  const QString body = S.Struktury_p()->IDStrukturyTelo();
  if (KuzeVeVsechRezech(S) && !body.isEmpty()) {
    S._3DRect = KvadrOpsany(S, body, -1);
  } else {
    S._3DRect = T3DRect{};
  }
}

// Removes the structure's outline from every slice, then its definition.
inline void ZrusStrukturu(TCTStudy& S, const QString& IDStr) {
  for (int32_t r = 0; r < S.PocetRezu(); ++r) S.Rez(r)->ZrusObrysStruktury(IDStr);
  if (S.Struktury_p()->ExistujeTatoStruktura(IDStr)) S.Struktury_p()->ZruseniStruktury(IDStr);
}

}  // namespace study_lookup
