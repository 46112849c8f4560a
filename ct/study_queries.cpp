// What the study answers about its slices and structures: the order of the slice list, the slice
// at or near a coordinate, neighbours with weights, boxes and extents, the special structures
// (body, reference point, IMRT body), structure volumes and the point-in-structure test.

#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/text_compare.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "geometry/contour_tests.h"
#include "geometry/points.h"
#include "machines/bolus.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr double kStartLow = 2147483647.0;
constexpr double kStartHigh = -2147483648.0;

void Report(const char* kind, const char* routine, const std::exception& e) {
  ReportError("Class", "TCTStudy", kind, routine, e.what());
}

T3DRect InvertedBox() {
  return T3DRect{{kStartLow, kStartLow, kStartLow}, {kStartHigh, kStartHigh, kStartHigh}};
}

// The outline of a structure on a slice when it holds at least one curve.
const TObrysStruktury* OutlineWithCurves(const TCTRez& r, const QString& name) {
  const TObrysStruktury* o = r.ZiskejObrysStruktury(name);
  // An outline that exists but holds no curve counts as absent, the same as a missing one.
  return o && o->PocetKrivek() > 0 ? o : nullptr;
}

// The first structure of that type byte; none when there is none.
TStructura* FirstOfType(const TStructury& set, TTypyStruktur Typ) {
  // Scans in set order, so with several structures of one type the lowest index wins; null entries
  // are skipped.
  for (int32_t i = 0; i < set.Count(); ++i) {
    TStructura* s = set.Struktura(i);
    if (s && s->TypStruktury == uint8_t(Typ)) return s;
  }
  return nullptr;
}

// A one-point outline (lines only, no holes) with curve 1 at P.
std::unique_ptr<TObrysStruktury> OnePointOutline(const QString& name, const TPointR& P) {
  auto o = std::make_unique<TObrysStruktury>(name, true, false);
  // Curve number 1 is the one GetSimIsocCoordinates and SetSimIsocCoordinates read and rewrite.
  o->PridaniKrivky(ArrayOfRPoints{P}, 1);
  return o;
}

}  // namespace

// --- Slice order and look-up ---

TCTRez* TCTStudy::TrRez(int32_t i) const {
  // Throws instead of returning null, so the loops below never dereference a missing slice and
  // each routine's own catch handles the failure.
  TCTRez* r = Rezy.ItemAs<TCTRez>(i);
  if (!r) throw EVemraError("Slice " + std::to_string(i) + " of the study is missing");
  return r;
}

// Returns one past the index of the last transverse slice. That equals the number of transverse
// slices only when they form the front of the list, as SetrideniRezu arranges: kinds T, T, S give
// 2, and no transverse slice gives 0.
int32_t TCTStudy::GetNumberTrCT() const {
  try {
    for (int32_t i = Rezy.Count() - 1; i >= 0; --i) {
      if (TrRez(i)->TypeOfSlice() == transverzalni) return i + 1;
    }
    return 0;
  } catch (const std::exception& e) {
    Report("Function", "GetNumberTrCT", e);
    return 0;
  }
}

void TCTStudy::SerazeniJednohoTypuRezu(TypRoviny Rovina, int32_t first, int32_t last) {
  try {
    auto& items = Rezy.items();
    // move erases and reinserts, shifting the slices between the two positions by one: A, B, C
    // with move(2, 0) becomes C, A, B.
    const auto move = [&](int32_t from, int32_t to) {
      auto item = std::move(items[size_t(from)]);
      items.erase(items.begin() + from);
      items.insert(items.begin() + to, std::move(item));
    };
    // Gathering takes the next slice of the kind after i, so that slices of equal coordinate
    // keep their order through the sort as well.
    for (int32_t i = first; i <= last; ++i) {
      // After this pass positions first..last hold slices of the plane Rovina, as far as enough
      // exist later in the list; a position with nothing left to pull stays as it is.
      if (TrRez(i)->TypeOfSlice() == Rovina) continue;
      for (int32_t k = i + 1; k < Rezy.Count(); ++k) {
        if (TrRez(k)->TypeOfSlice() == Rovina) {
          move(k, i);
          break;
        }
      }
    }
    // Moving a later slice in front of an equal one never happens: equal coordinates keep
    // their order.
    for (int32_t i = first; i < last; ++i) {
      for (int32_t j = i + 1; j <= last; ++j) {
        // For each position i, every later slice with a smaller coordinate is pulled to i, so i
        // ends with the smallest coordinate of i..last.
        if (TrRez(i)->Souradnice_p() > TrRez(j)->Souradnice_p()) move(j, i);
      }
    }
  } catch (const std::exception& e) {
    Report("Procedure", "SerazeniJednohoTypuRezu", e);
  }
}

void TCTStudy::SetrideniRezu() {
  try {
    // Only the transverse count is taken: that many transverse slices are gathered to the front
    // and sorted, and the other slices follow them in their previous relative order.
    int32_t n = 0;
    for (int32_t i = 0; i < Rezy.Count(); ++i) {
      if (TrRez(i)->TypeOfSlice() == transverzalni) ++n;
    }
    if (n > 0) SerazeniJednohoTypuRezu(transverzalni, 0, n - 1);
  } catch (const std::exception& e) {
    Report("Procedure", "SetrideniRezu", e);
  }
}

TCTRez* TCTStudy::NejblizsiTrRez(double z_sour, int32_t& ind) const {
  ind = -1;
  try {
    const int32_t n = GetNumberTrCT();
    if (n < 1) return nullptr;
    int32_t best = 0;
    double d = std::fabs(z_sour - TrRez(0)->Souradnice_p());
    for (int32_t i = 1; i < n; ++i) {
      const double di = std::fabs(z_sour - TrRez(i)->Souradnice_p());
      // The walk stops at the first slice that is no nearer, which finds the nearest only because
      // the transverse slices are sorted. With slices at 0, 5, 10 and z_sour 6 it stops at 10 and
      // returns index 1; equal distances keep the earlier slice.
      if (!(di < d)) break;
      d = di;
      best = i;
    }
    ind = best;
    return TrRez(best);
  } catch (const std::exception& e) {
    Report("Function", "NejblizsiTrRez", e);
    ind = -1;
    return nullptr;
  }
}

TCTRez* TCTStudy::GetRez(double z_sour) const {
  TCTRez* found = nullptr;
  for (int32_t i = 0; i < Rezy.Count(); ++i) {
    TCTRez* r = Rezy.ItemAs<TCTRez>(i);
    // Checks slices of every kind and keeps the last one within 0.1 of z_sour, not the nearest;
    // null when none is that close.
    if (r && std::fabs(r->Souradnice_p() - z_sour) <= 0.1) found = r;
  }
  return found;
}

bool TCTStudy::RezExistuje(TypRoviny Rovina, int32_t Sour) const {
  try {
    for (int32_t i = 0; i < Rezy.Count(); ++i) {
      const TCTRez* r = TrRez(i);
      // The coordinate must equal Sour exactly after conversion to double, so a slice at 12.5
      // never matches any Sour.
      if (r->TypeOfSlice() == Rovina && r->Souradnice_p() == double(Sour)) return true;
    }
    return false;
  } catch (const std::exception& e) {
    Report("Function", "RezExistuje", e);
    return false;
  }
}

int32_t TCTStudy::GetIndexRezu(const TCTRez* CTR) const { return CTR ? Rezy.IndexOf(CTR) : -1; }

TMinMax TCTStudy::GetZminZmax() const {
  const int32_t n = GetNumberTrCT();
  // Throws when empty, not caught here; relies on sorted order, taking the first and last
  // transverse slices as the extremes.
  if (n < 1) throw EVemraError("The study has no transverse slice");
  return TMinMax{TrRez(0)->Souradnice_p(), TrRez(n - 1)->Souradnice_p()};
}

void TCTStudy::SousediVaha(double sour, TCTRez*& CT1, TCTRez*& CT2, double& vaha1, double& vaha2) const {
  try {
    const int32_t n = GetNumberTrCT();
    if (n < 1) throw EVemraError("The study has no transverse slice");
    TCTRez* first = TrRez(0);
    TCTRez* last = TrRez(n - 1);
    const double zFirst = first->Souradnice_p(), zLast = last->Souradnice_p();
    // At or past either end both neighbours are the end slice; the weight is 1 only on an exact
    // match and 0 outside, so a coordinate outside the study gets no contribution.
    if (sour >= zLast || sour <= zFirst) {
      TCTRez* r = sour >= zLast ? last : first;
      const double z = r->Souradnice_p();
      CT1 = CT2 = r;
      vaha1 = sour == z ? 1.0 : 0.0;
      vaha2 = 0.0;
      return;
    }
    int32_t k = 0;
    // k ends at the last slice at or below sour; since sour lies strictly inside, slice k + 1
    // still lies within the transverse range.
    for (int32_t i = 0; i < n; ++i) {
      if (TrRez(i)->Souradnice_p() <= sour) k = i;
    }
    CT1 = TrRez(k);
    CT2 = TrRez(k + 1);
    const double zk = CT1->Souradnice_p(), zk1 = CT2->Souradnice_p();
    // Linear weights: slices at 5 and 10 with sour 7 give vaha1 = 1 - 2/5 = 0.6 and vaha2 = 0.4.
    vaha1 = 1.0 - (sour - zk) / (zk1 - zk);
    vaha2 = 1.0 - vaha1;
  } catch (const std::exception& e) {
    Report("Function", "SousediVaha", e);
    CT1 = CT2 = nullptr;
    vaha1 = vaha2 = 0.0;
  }
}

void TCTStudy::NMR_PETRezyExistuji(bool& NMR, bool& PET, bool& CTPaint) const {
  NMR = PET = CTPaint = false;
  try {
    const int32_t n = GetNumberTrCT();
    // Each flag becomes true when any transverse slice has that matrix.
    for (int32_t i = 0; i < n; ++i) {
      const TCTRez* r = TrRez(i);
      NMR = NMR || r->NMRMatice;
      PET = PET || r->PETMatice;
      CTPaint = CTPaint || r->CTMaticePaint;
    }
  } catch (const std::exception& e) {
    Report("Procedure", "NMR_PETRezyExistuji", e);
    NMR = PET = false;
  }
}

int32_t TCTStudy::Max_CTValue(TTypCTMatice TM) const {
  // The maximum starts at 0, so the result is never below 0 and stays 0 when no slice has a matrix
  // of kind TM; after an exception the largest value found so far is returned.
  int32_t m = 0;
  try {
    const int32_t n = GetNumberTrCT();
    for (int32_t i = 0; i < n; ++i) {
      if (const TCTMaticeObjekt* c = TrRez(i)->GetCTMatici(TM)) m = std::max(m, c->MaxCT_p());
    }
  } catch (const std::exception& e) {
    Report("Procedure", "Max_CTValue", e);
  }
  return m;
}

// --- Boxes ---

bool TCTStudy::KuzeVeVsechRezech() const {
  if (Rezy.Count() < 1 || !Struktury) return false;
  const QString body = Struktury->IDStrukturyTelo();
  const TSchemaKrivekStruktury s = ZjistiSchemaKrivek(body, false);
  // The body must span at least three slice indices (Max - Min of 2 or more): Min 4, Max 5 is
  // refused.
  if (s.Max - s.Min < 2) return false;
  for (int32_t i = s.Min; i <= s.Max; ++i) {
    const TCTRez* r = TrRez(i);
    // Within that range only transverse slices need a body outline; slices of other kinds are
    // passed over.
    if (r->TypeOfSlice() == transverzalni && !r->ExistujeObrysStruktury(body)) return false;
  }
  return true;
}

bool TCTStudy::ObrysTelaJeVeVsechRezech() const {
  if (!Struktury || !Struktury->ZiskejStrukturuTelo()) return false;
  const QString body = Struktury->IDStrukturyTelo();
  const TSchemaKrivekStruktury s = ZjistiSchemaKrivek(body, false);
  if (s.Max - s.Min < 2) return false;
  for (int32_t i = s.Min; i <= s.Max; ++i) {
    // Unlike KuzeVeVsechRezech, this needs the body structure to exist and every slice in the
    // range, of any kind, to hold a body outline with curves.
    if (!OutlineWithCurves(*TrRez(i), body)) return false;
  }
  return true;
}

T3DRect TCTStudy::KvadrOpsany(const QString& IDStr, int32_t IDKr) const {
  try {
    T3DRect box = InvertedBox();
    // An unknown structure returns the inverted box, not the all-zero one.
    if (!Struktury || !Struktury->ExistujeTatoStruktura(IDStr)) return box;
    const int32_t n = GetNumberTrCT();
    for (int32_t i = 0; i < n; ++i) {
      const TCTRez* r = TrRez(i);
      const TObrysStruktury* o = OutlineWithCurves(*r, IDStr);
      // A slice without the chosen curve would add its all-zero rectangle: it does not count.
      if (!o || (IDKr != -1 && !o->GetKrivku(IDKr))) continue;
      const double z = r->Souradnice_p();
      box.LB.z = std::min(box.LB.z, z);
      box.RT.z = std::max(box.RT.z, z);
      // An IDKr of -1 skips the curve check above and is passed through to RamecekObrStr
      // unchanged.
      const TRectR b = o->RamecekObrStr(IDKr);
      box.LB.x = std::min(box.LB.x, b.Left);
      box.RT.x = std::max(box.RT.x, b.Right);
      box.LB.y = std::min(box.LB.y, b.Bottom);
      box.RT.y = std::max(box.RT.y, b.Top);
    }
    return box;
  } catch (const std::exception& e) {
    Report("Procedure", "KvadrOpsany", e);
    // After an exception the all-zero box is returned, not the inverted one.
    return T3DRect{};
  }
}

void TCTStudy::Spocti3DRect() {
  try {
    // The stored box is the body box only when the body covers at least three slices; otherwise it
    // is the all-zero box, which GetCommonRect recomputes on its next call.
    if (KuzeVeVsechRezech() && Struktury->ZiskejStrukturuTelo()) {
      _3DRect = KvadrOpsany(Struktury->IDStrukturyTelo(), -1);
    } else {
      _3DRect = T3DRect{};
    }
  } catch (const std::exception& e) {
    Report("Procedure", "Spocti3DRect", e);
  }
}

TRectR TCTStudy::GetCommonRect() {
  try {
    if (Rezy.Count() < 1) return TRectR{};
    if (KuzeVeVsechRezech()) {
      // A box with zero extent on all three axes, such as the all-zero one from Spocti3DRect or a
      // flat loaded box, is recomputed before use.
      const auto zero = [](double a, double b) { return std::fabs(b - a) <= 1e-12; };
      if (zero(_3DRect.LB.x, _3DRect.RT.x) && zero(_3DRect.LB.y, _3DRect.RT.y) && zero(_3DRect.LB.z, _3DRect.RT.z)) {
        Spocti3DRect();
      }
      // The 3D box is returned as Left, Top, Right, Bottom, with Top taken from RT.y.
      return TRectR{_3DRect.LB.x, _3DRect.RT.y, _3DRect.RT.x, _3DRect.LB.y};
    }
    // Without a body outline in every slice, the result is the union of the transverse slices'
    // rectangles, starting from edges set at the opposite extremes.
    TRectR u{kStartLow, kStartHigh, kStartHigh, kStartLow};
    const int32_t n = GetNumberTrCT();
    for (int32_t i = 0; i < n; ++i) u = UnionRectR(u, TrRez(i)->GetMMRect());
    return u;
  } catch (const std::exception& e) {
    Report("Function", "GetCommonRect", e);
    return TRectR{};
  }
}

// --- Structures ---

int32_t TCTStudy::IndexRezuSelStruktury(const QString& IDStr) const {
  try {
    const int32_t n = GetNumberTrCT();
    for (int32_t i = 0; i < n; ++i) {
      // The first transverse slice whose outline holds curves; -1 when none does.
      if (OutlineWithCurves(*TrRez(i), IDStr)) return i;
    }
    return -1;
  } catch (const std::exception& e) {
    Report("Function", "IndexRezuSelStruktury", e);
    return -1;
  }
}

void TCTStudy::ZrusStrukturu(const QString& IDStr) {
  try {
    // Outlines go from slices of every kind, not only transverse ones, before the definition is
    // removed.
    for (int32_t i = 0; i < Rezy.Count(); ++i) TrRez(i)->ZrusObrysStruktury(IDStr);
    if (Struktury && Struktury->ExistujeTatoStruktura(IDStr)) Struktury->ZruseniStruktury(IDStr);
  } catch (const std::exception& e) {
    Report("Procedure", "ZrusStrukturu", e);
  }
}

void TCTStudy::ZruseniVsechStruktur(bool VcetneTela) {
  try {
    if (!Struktury) throw EVemraError("The study has no structure set");
    const QString body = Struktury->IDStrukturyTelo();
    for (int32_t i = 0; i < Rezy.Count(); ++i) {
      TCTRez* r = TrRez(i);
      // Deleting by index runs backwards so that a deletion does not shift items still to be
      // visited; the structure loop below does the same.
      for (int32_t o = r->PocetObrysu() - 1; o >= 0; --o) {
        if (VcetneTela || r->Obrys(o).IDStruktury != body) r->ObrysyStruktur_p().DeleteItem(o);
      }
    }
    for (int32_t s = Struktury->Count() - 1; s >= 0; --s) {
      const TStructura* st = Struktury->Struktura(s);
      // Null entries are deleted too; when the body is kept, it is matched by description against
      // the body identifier.
      if (VcetneTela || !st || st->Popis != body) Struktury->DeleteItem(s);
    }
    if (VcetneTela) {
      // When the body goes too, a fresh body structure is added under the old name, or
      // LanguageText(410) when that name is blank, so the set still holds a body afterwards.
      QString name = body.trimmed();
      if (name.isEmpty()) name = LanguageText(410);
      auto b = std::make_unique<TStructura>(name, uint8_t(Body), 0, 1.0, true);
      b->JakoPovrch = true;
      b->Transparent = true;
      b->Pen = RPen{};
      Struktury->Add(std::move(b));
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TCTStudy, Procedure:ZruseniVsechStruktur Error: ") + e.what());
  }
}

// --- Reference point and IMRT body ---

bool TCTStudy::ZadanoSimIsocentrum() const {
  // Only the first SIsoc structure is looked at, and its outline must hold curves on some
  // transverse slice.
  const TStructura* si = Struktury ? FirstOfType(*Struktury, SIsoc) : nullptr;
  if (!si) return false;
  const int32_t n = GetNumberTrCT();
  for (int32_t i = 0; i < n; ++i) {
    if (OutlineWithCurves(*TrRez(i), si->Popis)) return true;
  }
  return false;
}

T3DPointR TCTStudy::GetSimIsocCoordinates() const {
  // Every failure below returns this point, with all three coordinates at kStartHigh.
  const T3DPointR none{kStartHigh, kStartHigh, kStartHigh};
  const TStructura* si = Struktury ? FirstOfType(*Struktury, SIsoc) : nullptr;
  if (!si) return none;
  const int32_t n = GetNumberTrCT();
  for (int32_t i = 0; i < n; ++i) {
    const TCTRez* r = TrRez(i);
    // The first transverse slice holding an outline decides: x and y come from the first point of
    // curve 1, and z from that slice.
    const TObrysStruktury* o = r->ZiskejObrysStruktury(si->Popis);
    if (!o) continue;
    // An outline without a curve 1 (never made here) gives no point.
    const ArrayOfRPoints c = o->VyberKrivku(1);
    if (c.empty()) return none;
    return T3DPointR{c[0].X, c[0].Y, r->Souradnice_p()};
  }
  return none;
}

void TCTStudy::SetSimIsocCoordinates(const T3DPointR& NewSI) {
  const TStructura* si = Struktury ? FirstOfType(*Struktury, SIsoc) : nullptr;
  if (!si) return;
  const QString name = si->Popis;
  const int32_t n = GetNumberTrCT();
  int32_t target = -1;
  // The strict < keeps the first of equally near slices; when no slice is within 99999999, target
  // stays -1.
  double best = 99999999.0;
  for (int32_t i = 0; i < n; ++i) {
    const double d = std::fabs(TrRez(i)->Souradnice_p() - NewSI.z);
    if (d < best) {
      best = d;
      target = i;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    TCTRez* r = TrRez(i);
    // Every other transverse slice loses its outline, so the point ends up on one slice; with
    // target -1 it is removed from all of them.
    if (i != target) {
      r->ZrusObrysStruktury(name);
      continue;
    }
    if (TObrysStruktury* o = r->ZiskejObrysStruktury(name)) {
      // An existing curve 1 has its first point replaced; when curve 1 is missing or empty, a new
      // curve 1 is added.
      if (TKrivkaObrysu* k = o->GetKrivku(1); k && !k->BodyKrivky.empty()) {
        k->BodyKrivky[0] = TPointR{NewSI.x, NewSI.y};
      } else {
        o->PridaniKrivky(ArrayOfRPoints{TPointR{NewSI.x, NewSI.y}}, 1);
      }
    } else {
      auto added = OnePointOutline(name, TPointR{NewSI.x, NewSI.y});
      r->PridejObrysStruktury(added);
    }
  }
}

void TCTStudy::ZrusStrukturuTypu(TTypyStruktur Typ) {
  const TStructura* st = Struktury ? FirstOfType(*Struktury, Typ) : nullptr;
  if (!st) return;
  const QString name = st->Popis;
  try {
    const int32_t n = GetNumberTrCT();
    // Only the first transverse slice that holds an outline of the structure loses it; the search
    // stops there.
    for (int32_t i = 0; i < n; ++i) {
      TCTRez* r = TrRez(i);
      if (r->ExistujeObrysStruktury(name)) {
        r->ZrusObrysStruktury(name);
        break;
      }
    }
  } catch (const std::exception&) {
    // The definition goes all the same.
  }
  // Reached after the loop or after a swallowed exception, so the definition is removed by name in
  // both cases.
  Struktury->ZruseniStruktury(name);
}

void TCTStudy::ZrusSimulovaneIsocentrum() { ZrusStrukturuTypu(SIsoc); }

void TCTStudy::Zrus_IMRT_body() { ZrusStrukturuTypu(IMRT_body); }

bool TCTStudy::ZadaniRefBodu() {
  // Refused when there is no structure set or a reference point already exists; an empty study
  // throws from GetZminZmax.
  if (!Struktury || FirstOfType(*Struktury, SIsoc)) return false;
  // The slice is found first: a study without slices is refused before anything is added.
  const TMinMax z = GetZminZmax();
  int32_t ind = -1;
  // The point goes on the transverse slice nearest the middle of the study: Min 0 and Max 100 give
  // 50.
  TCTRez* r = NejblizsiTrRez((z.Min + z.Max) / 2, ind);
  if (!r) throw EVemraError("The study has no transverse slice");
  const QString name = QStringLiteral("Ref. point");
  auto s = std::make_unique<TStructura>(name, uint8_t(SIsoc), 0, 1.0, true);
  if (CommonData) s->Pen = CommonData->GetPenForStructure(SIsoc, 1);
  Struktury->Add(std::move(s));
  const TObrysStruktury* body = r->ZiskejObrysStruktury(Struktury->IDStrukturyTelo());
  // The point is the centre of the body outline's bounding rectangle on that slice, or of the
  // slice's own rectangle when no body outline is there.
  const TPointR centre = body ? RectRCentre(body->RectangleOpsany()) : RectRCentre(r->GetMMRect());
  auto o = OnePointOutline(name, centre);
  r->PridejObrysStruktury(o);
  return true;
}

void TCTStudy::Create_IMRT_body() {
  if (!Struktury || FirstOfType(*Struktury, IMRT_body)) return;
  // mn and mx collect the union of slice index ranges of all TV structures; ranges with Max below
  // Min are skipped, and when none remains the routine returns.
  int32_t mn = 999999, mx = -999999;
  for (TStructura* tv : Struktury->SeznamStrukturDanehoTypu(TV)) {
    const TSchemaKrivekStruktury s = ZjistiSchemaKrivek(tv->Popis, false);
    if (s.Max < s.Min) continue;
    mn = std::min(mn, s.Min);
    mx = std::max(mx, s.Max);
  }
  if (mx < mn) return;
  const int32_t n = GetNumberTrCT();
  int32_t lo = mn;
  const double zMin = TrRez(mn)->Souradnice_p();
  // Each loop widens the range outwards until it steps onto a slice more than 10 from the end
  // coordinate, and that slice stays in the range: slices spaced 3 below zMin 50 add 47, 44, 41
  // and 38.
  while (lo > 0) {
    --lo;
    if (std::fabs(TrRez(lo)->Souradnice_p() - zMin) > 10.0) break;
  }
  int32_t hi = mx;
  const double zMax = TrRez(mx)->Souradnice_p();
  while (hi < n - 1) {
    ++hi;
    if (std::fabs(TrRez(hi)->Souradnice_p() - zMax) > 10.0) break;
  }
  const QString body = Struktury->IDStrukturyTelo();
  // The name is "_" plus the body identifier, or "IMRT_body" when there is no body; without a body
  // only the empty definition is added.
  const QString name = body.isEmpty() ? QStringLiteral("IMRT_body") : QStringLiteral("_") + body;
  Struktury->Add(std::make_unique<TStructura>(name, uint8_t(IMRT_body), 0xFFFFFF, 1.0, true));
  if (body.isEmpty()) return;
  for (int32_t i = lo; i <= hi; ++i) {
    TCTRez* r = TrRez(i);
    const TObrysStruktury* o = r->ZiskejObrysStruktury(body);
    if (!o) continue;
    // Each slice in the range that has a body outline gets a renamed copy; a failed copy throws,
    // and the copies already added stay.
    std::unique_ptr<TObrysStruktury> c = o->Copy();
    if (!c) throw EVemraError("The body outline could not be copied");
    c->IDStruktury = name;
    r->PridejObrysStruktury(c);
  }
}

// --- Volume and point tests ---

double TCTStudy::SampleStructureVolume(const QString& IDStr, double step, bool halfEnds) const {
  // At least two slices are needed because the neighbour look-up below always reads a second
  // slice.
  if (Rezy.Count() < 2 || !Struktury || !Struktury->ExistujeTatoStruktura(IDStr)) return 0;
  const TSchemaKrivekStruktury s = ZjistiSchemaKrivek(IDStr, false);
  if (s.Max < s.Min) return 0;
  if (halfEnds && T3DRectVolume(KvadrOpsany(IDStr, -1)) == 0) return 0;
  const int32_t last = GetNumberTrCT() - 1;
  double V = 0;
  for (int32_t i = s.Min; i <= s.Max; ++i) {
    const TCTRez* r = TrRez(i);
    const TObrysStruktury* o = r->ZiskejObrysStruktury(IDStr);
    if (!o) continue;
    const double zi = r->Souradnice_p();
    // Each slice stands for a slab of half the distance to each neighbour; at the first or last
    // transverse slice its one neighbour is used twice. With slices at 0, 3, 6, index 1 gets 1.5 +
    // 1.5 = 3, and index 0 also gets 3.
    const double zp = TrRez(i == 0 ? 1 : i - 1)->Souradnice_p();
    const double zq = TrRez(i == last ? i - 1 : i + 1)->Souradnice_p();
    double b = std::fabs(zi - zp) / 2 + std::fabs(zi - zq) / 2;
    // With halfEnds, the first and last slices of the structure keep only their inner half: a
    // structure on slices 0, 3, 6 gets 1.5, 3, 1.5.
    if (halfEnds) {
      if (i == s.Min) {
        b = std::fabs(zi - zq) / 2;
      } else if (i == s.Max) {
        b = std::fabs(zi - zp) / 2;
      }
    }
    // The bounding rectangle grows by half a step on each side so the grid covers its edges; each
    // grid point inside counts as a step x step area.
    TRectR R = o->RectangleOpsany();
    R.Left -= step / 2;
    R.Bottom -= step / 2;
    R.Right += step / 2;
    R.Top += step / 2;
    int64_t count = 0;
    // Counting steps instead of adding them keeps the grid free of accumulated rounding.
    for (int64_t ix = 0;; ++ix) {
      const double x = R.Left + double(ix) * step;
      if (x > R.Right) break;
      for (int64_t iy = 0;; ++iy) {
        const double y = R.Bottom + double(iy) * step;
        if (y > R.Top) break;
        if (o->UvnitrStruktury(TPointR{x, y})) ++count;
      }
    }
    // Example: 400 points at step 0.5 on a slab of 3 add 400 x 0.25 x 3 = 300.
    V += double(count) * step * step * b;
  }
  return V;
}

double TCTStudy::ObjemStruktury(const QString& IDStr, bool) const {
  try {
    if (Rezy.Count() < 2 || !Struktury || !Struktury->ExistujeTatoStruktura(IDStr)) return 0;
    // A coarse pass with step 10 and full end slabs sizes the grid: step = V1 / 600000 clamped to
    // [0.2, 5]. V1 = 300000 gives 0.5 and V1 = 60000 gives 0.2; the final pass uses half end
    // slabs.
    const double V1 = SampleStructureVolume(IDStr, 10.0, false);
    const double step = std::clamp(V1 / 600000.0, 0.2, 5.0);
    return SampleStructureVolume(IDStr, step, true);
  } catch (const std::exception& e) {
    Report("Function", "ObjemStruktury", e);
    return 0;
  }
}

bool TCTStudy::BodUvnitrStruktury(const T3DPointR& Q, const QString& IDStr) const {
  try {
    if (IDStr.isEmpty() || !Struktury || !Struktury->ExistujeTatoStruktura(IDStr)) return false;
    const int32_t n = GetNumberTrCT();
    if (n < 1) return false;
    // A point outside the z range of the transverse slices is outside; within that range only the
    // nearest slice's outline is tested.
    if (Q.z < TrRez(0)->Souradnice_p() || Q.z > TrRez(n - 1)->Souradnice_p()) return false;
    int32_t ind = -1;
    const TCTRez* r = NejblizsiTrRez(Q.z, ind);
    if (!r) return false;
    Desktop().ProcessEvents();
    const TObrysStruktury* o = r->ZiskejObrysStruktury(IDStr);
    return o && o->UvnitrStruktury(TPointR{Q.x, Q.y});
  } catch (const std::exception& e) {
    Report("Function", "BodUvnitrStruktury", e);
    return false;
  }
}

void TCTStudy::Vytvor3DBodyDoBolusu(TBolus* Bolus) const {
  if (!Bolus || !Bolus->Kontura || !ModelTela) return;
  try {
    TPole3DIndexu& idx = Bolus->Indexy;
    // The index list is emptied first, so an empty contour list leaves it empty, and an exception
    // leaves it partly filled.
    idx.clear();
    const TVemraList& contours = *Bolus->Kontura;
    if (contours.Count() < 1) return;
    const auto contour = [&](int32_t i) {
      const auto* c = contours.ItemAs<TKonturaBolusu>(i);
      if (!c) throw EVemraError("Bolus contour " + std::to_string(i) + " is missing");
      return c;
    };
    const double z0 = contour(0)->Sour, z1 = contour(contours.Count() - 1)->Sour;
    // The first and last contours bound the z range, whichever order they are stored in.
    const double zLow = std::min(z0, z1), zHigh = std::max(z0, z1);
    const T3DPointR O = ModelTela->Pocatek_p(), S = ModelTela->RozVoxelu_p();
    const T3Dim D = ModelTela->Rozmery_p();
    // Voxel layer k lies at O.z + k * S.z; only layers inside the contour range are filled.
    for (uint32_t k = 0; k < D.Z; ++k) {
      const double z = O.z + k * S.z;
      if (z < zLow || z > zHigh) continue;
      const TKonturaBolusu* nearest = nullptr;
      double best = kStartLow;
      // Each layer uses the contour nearest in z; the strict < keeps the first of equally near
      // contours.
      for (int32_t c = 0; c < contours.Count(); ++c) {
        const double d = std::fabs(contour(c)->Sour - z);
        if (d < best) {
          best = d;
          nearest = contour(c);
        }
      }
      if (!nearest || nearest->Bod.empty()) continue;
      // The bounding rectangle filters cheaply before the point-in-contour test, which receives
      // the index of the contour's last point.
      const TRectR R = BoundingRectR(nearest->Bod);
      const int high = int(nearest->Bod.size()) - 1;
      for (uint32_t j = 0; j < D.Y; ++j) {
        const double y = O.y + j * S.y;
        if (y < R.Bottom || y > R.Top) continue;
        for (uint32_t i = 0; i < D.X; ++i) {
          const double x = O.x + i * S.x;
          if (x < R.Left || x > R.Right) continue;
          // Hits are stored as voxel indices: column i, row j, layer k.
          if (PointInsideContour(nearest->Bod, high, TPointR{x, y})) idx.push_back(T3DIndexy{int32_t(i), int32_t(j), int32_t(k)});
        }
      }
    }
    idx.shrink_to_fit();
  } catch (const std::exception& e) {
    Report("Procedure", "Vytvor3DBodyDoBolusu", e);
  }
}

// --- Couch ---

bool TCTStudy::ZadanaPolohaStolu() const { return std::isfinite(Stul.y) && Stul.y != 4294967295.0; }

bool TCTStudy::VypocetPolohyStolu() {
  const QString body = Struktury ? Struktury->GetNazevStrukturyTelo() : QString();
  bool found = false;
  double low = 0;
  // The couch goes to the lowest bottom edge over all slices, of any kind, whose body outline
  // holds curves; when none is found, Stul keeps its value and false is returned.
  for (int32_t i = 0; i < Rezy.Count(); ++i) {
    const TObrysStruktury* o = OutlineWithCurves(*TrRez(i), body);
    if (!o) continue;
    const double b = o->RamecekObrStr(-1).Bottom;
    if (!found || b < low) low = b;
    found = true;
  }
  if (found) Stul = T3DPointR{0, low, 0};
  return found;
}

void TCTStudy::ZobrazeniPolohyStolu(TXCanvas& Canvas, const TCTRez* CTRez, int32_t Zar) const {
  try {
    if (!CTRez || (CTRez->TypeOfSlice() != transverzalni && CTRez->TypeOfSlice() != sagitalni)) return;
    const TRectR R = CTRez->GetMMRect();
    const bool given = ZadanaPolohaStolu();
    // Without a given position nothing is drawn when Zar is 2; otherwise a dashed, unfilled band
    // is drawn at y = 0.
    if (!given && Zar == 2) return;
    const double y = given ? Stul.y : 0.0;
    RPen pen;
    pen.Mode = pmCopy;
    pen.Width = 1;
    RBrush brush;
    if (given) {
      pen.Color = Zar == 2 ? 0 : 0xF0CAA6;
      pen.Style = psSolid;
      brush.Color = pen.Color;
      brush.Style = bsSolid;
    } else {
      pen.Color = 0x648CFF;
      pen.Style = psDash;
      brush.Style = bsClear;
    }
    Canvas.SetPen(pen);
    Canvas.SetBrush(brush);
    // The band runs from 5 inside the slice's left edge to 5 inside its right edge, and from y
    // down to y - 5.
    const TPointR band[4] = {{R.Left + 5, y}, {R.Left + 5, y - 5}, {R.Right - 5, y - 5}, {R.Right - 5, y}};
    Canvas.Polygon(band);
  } catch (const std::exception& e) {
    Report("Procedure", "ZobrazeniPolohyStolu", e);
  }
}

void TCTStudy::TiskSimIzoc(TXCanvas& Canvas, const TCTRez* CTRez, int32_t Zar) const {
  if (!CTRez || !ZadanoSimIsocentrum() || CTRez->TypeOfSlice() != transverzalni) return;
  const T3DPointR si = GetSimIsocCoordinates();
  // Unless Zar is 2, the cross is drawn only on the slice whose coordinate equals the point's z
  // exactly; with Zar 2 it is drawn on every transverse slice.
  if (Zar != 2 && CTRez->Souradnice_p() != si.z) return;
  RPen pen = CommonData ? CommonData->GetPenForCurve(KIsocentrum, Zar) : RPen{};
  // Struktury is set here because ZadanoSimIsocentrum returned true; the pen takes the colour of
  // the reference point structure.
  if (const TStructura* s = FirstOfType(*Struktury, SIsoc)) pen.Color = s->Pen.Color;
  pen.Style = psDashDot;
  Canvas.SetPen(pen);
  // The cross has arms reaching 200 each way from the point.
  Canvas.MoveTo(si.x - 200, si.y);
  Canvas.LineTo(si.x + 200, si.y);
  Canvas.MoveTo(si.x, si.y - 200);
  Canvas.LineTo(si.x, si.y + 200);
}
