// Where a structure is outlined: the transverse slices holding its curves, the runs of
// consecutive slices per curve number, and the slices where the number of curves changes.

#include "ct/study.h"

#include <algorithm>

namespace {

// A curve counts when it has points and, when interpolated curves are left out, is not one.
bool Counts(const TKrivkaObrysu* k, bool Interpolace) {
  // Interpolace true leaves interpolated curves out; a null item or a curve without points never
  // counts.
  return k && !k->BodyKrivky.empty() && !(Interpolace && k->Interpol);
}

}  // namespace

// Index lists curve IDs in the order first met, and Usek at the same position holds that ID's runs
// of slices as {first, last} pairs; Min and Max enclose every slice with a counted curve.
TSchemaKrivekStruktury TCTStudy::ZjistiSchemaKrivek(const QString& NazevStr, bool Interpolace) const {
  TSchemaKrivekStruktury s;
  const int32_t n = GetNumberTrCT();
  for (int32_t r = 0; r < n; ++r) {
    const TCTRez* rez = Rezy.ItemAs<TCTRez>(r);
    const TObrysStruktury* o = rez ? rez->ZiskejObrysStruktury(NazevStr) : nullptr;
    if (!o) continue;
    for (int32_t c = 0; c < o->PocetKrivek(); ++c) {
      const TKrivkaObrysu* k = o->Krivky.ItemAs<TKrivkaObrysu>(c);
      if (!Counts(k, Interpolace)) continue;
      s.Min = std::min(s.Min, r);
      s.Max = std::max(s.Max, r);
      const auto it = std::find(s.Index.begin(), s.Index.end(), k->ID);
      if (it == s.Index.end()) {
        s.Index.push_back(k->ID);
        s.Usek.push_back({TPoint{r, r}});
        continue;
      }
      // Slices come in increasing order, so only the last run can change: a curve on r - 1 extends
      // it, a second curve with the same ID on r leaves it, any gap starts a new run; e.g. slices
      // 2, 3, 5 give {2,3} and {5,5}.
      std::vector<TPoint>& runs = s.Usek[size_t(it - s.Index.begin())];
      if (runs.back().Y + 1 == r) {
        runs.back().Y = r;
      } else if (runs.back().Y != r) {
        runs.push_back(TPoint{r, r});
      }
    }
  }
  return s;
}

TSchemaKrivekStruktury_3D TCTStudy::ZjistiSchemaKrivek_pro3D(const QString& NazevStr, bool Interpolace) const {
  TSchemaKrivekStruktury_3D s;
  static_cast<TSchemaKrivekStruktury&>(s) = ZjistiSchemaKrivek(NazevStr, Interpolace);
  ArrOfPoint& P = s.Predel;
  // c is the count on the last slice with an outline, so a change is recorded only after a slice
  // with at least one counted curve.
  int32_t c = 0;
  for (int32_t r = s.Min; r <= s.Max; ++r) {
    const TCTRez* rez = Rezy.ItemAs<TCTRez>(r);
    const TObrysStruktury* o = rez ? rez->ZiskejObrysStruktury(NazevStr) : nullptr;
    if (!o) continue;
    int32_t i = 0;
    for (int32_t k = 0; k < o->PocetKrivek(); ++k) {
      if (Counts(o->Krivky.ItemAs<TKrivkaObrysu>(k), Interpolace)) ++i;
    }
    // A drop is marked on the slice before it with Y 1, a rise on its own slice with Y 0; e.g.
    // counts 2, 2, 1 on slices 4, 5, 6 give {5,1}.
    if (c > 0 && i != c) P.push_back(i < c ? TPoint{r - 1, 1} : TPoint{r, 0});
    c = i;
  }
  if (P.empty()) return s;

  for (int32_t e = int32_t(P.size()) - 1; e >= 1; --e) {
    if (std::find(P.begin(), P.begin() + e, P[size_t(e)]) != P.begin() + e) P.erase(P.begin() + e);
  }
  // Later duplicates are gone; marks are now ordered by slice, with a rise before a drop on the
  // same slice.
  for (size_t a = 0; a < P.size(); ++a) {
    for (size_t b = a + 1; b < P.size(); ++b) {
      if (P[b].X < P[a].X || (P[b].X == P[a].X && P[a].Y == 1)) std::swap(P[a], P[b]);
    }
  }
  for (std::vector<TPoint>& runs : s.Usek) {
    for (int32_t u = int32_t(runs.size()) - 1; u >= 0; --u) {
      const int32_t m = runs[size_t(u)].X, o = runs[size_t(u)].Y;
      // Each mark inside a run splits it at the slice beside it, p + 1 after a drop and p - 1
      // before a rise, and both pieces keep that slice; e.g. {3,8} with {5,1} becomes {3,6} and
      // {6,8}.
      for (int32_t p = o; p >= m; --p) {
        for (int32_t e = int32_t(P.size()) - 1; e >= 0; --e) {
          if (P[size_t(e)].X != p) continue;
          const int32_t A = P[size_t(e)].Y == 1 ? p + 1 : p - 1;
          const TPoint added{A, runs[size_t(u)].Y};
          runs[size_t(u)].Y = A;
          runs.insert(runs.begin() + u + 1, added);
        }
      }
    }
    // The pieces are put in order of their first slice.
    for (size_t a = 0; a < runs.size(); ++a) {
      for (size_t b = a + 1; b < runs.size(); ++b) {
        if (runs[b].X < runs[a].X) std::swap(runs[a], runs[b]);
      }
    }
  }
  return s;
}

bool TCTStudy::StrukturaTypuZadana(TTypyStruktur Typ) const {
  if (!Struktury) return false;
  for (const TStructura* st : Struktury->SeznamStrukturDanehoTypu(Typ)) {
    const TSchemaKrivekStruktury s = ZjistiSchemaKrivek(st->Popis, false);
    // Interpolated curves count here, so a structure outlined only by interpolation also makes its
    // type entered.
    if (s.Max >= s.Min) return true;
  }
  return false;
}
