/*
 * Reads, writes, copies and queries a study's structure data: outline curves, per-slice outlines
 * that own a list of curves, structure definitions and the structure set that owns those
 * definitions. Each record is written as fields in a fixed order followed by int32 markers, and
 * Load reads the same order back, so any change to one side must be mirrored in the other. Copy
 * methods catch exceptions, write one error line and return null. The list copies give up entirely
 * when one item fails. Lookups within an outline go by curve number through Krivka, which throws
 * on a non-curve item. Lookups in the set go by name with ASCII case ignored and skip items that
 * are not structures.
 */
#include "ct/structures.h"

#include "core/error_output.h"
#include "core/numeric.h"
#include "core/text_compare.h"
#include "ct/curve_union.h"
#include "geometry/contour_tests.h"
#include "geometry/points.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Joins the context prefix and the exception text into one line on the error output; the catch
// blocks below report through it.
void WriteError(const char* prefix, const std::exception& e) { error_output::WriteLine(std::string(prefix) + e.what()); }

}  // namespace

// --- TKrivkaObrysu --------------------------------------------------------------------------

TKrivkaObrysu::TKrivkaObrysu(int32_t NewID, const ArrayOfRPoints& Curve, bool NUvnitr)
    : ID(NewID), VnitrniKr(NUvnitr), BodyKrivky(Curve) {}

std::unique_ptr<TKrivkaObrysu> TKrivkaObrysu::Load(TStreamReader& F) {
  auto k = std::make_unique<TKrivkaObrysu>();
  k->LoadBase(F);
  F.read(k->ID);
  F.readBool(k->Interpol);
  F.readArray(k->BodyKrivky);
  // A marker of 0 ends records written before inner curves existed.
  if (F.readMarker() != 0) {
    // A nonzero marker means the inner-curve flag and one more int32 follow, as Save writes them;
    // a record ending at a 0 marker keeps VnitrniKr false from the default constructor.
    F.readBool(k->VnitrniKr);
    F.get<int32_t>();  // end marker, value ignored
  }
  return k;
}

void TKrivkaObrysu::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.write(ID);
  F.writeBool(Interpol);
  F.writeArray(BodyKrivky);
  // Always 1, so Load reads the flag back; the 0 written after the flag is the end marker Load
  // skips.
  F.write<int32_t>(1);
  F.writeBool(VnitrniKr);
  F.write<int32_t>(0);
}

std::unique_ptr<TKrivkaObrysu> TKrivkaObrysu::Copy() const {
  try {
    // The constructor leaves Interpol false, so it is copied on the next line.
    auto k = std::make_unique<TKrivkaObrysu>(ID, BodyKrivky, VnitrniKr);
    k->Interpol = Interpol;
    return k;
  } catch (const std::exception& e) {
    WriteError("Class: TKrivkaObrysu, Function: Copy; Error: ", e);
    return nullptr;
  }
}

// --- TObrysStruktury ------------------------------------------------------------------------

TObrysStruktury::TObrysStruktury(const QString& ID, bool Cr, bool Em, std::unique_ptr<TVemraList> KK)
    : IDStruktury(ID), Emental(Em), Cara(Cr) {
  // Moves the items out of *KK; the emptied list object is destroyed with the unique_ptr when the
  // constructor ends.
  if (KK) Krivky = std::move(*KK);
}

std::unique_ptr<TObrysStruktury> TObrysStruktury::Load(TStreamReader& F) {
  auto o = std::make_unique<TObrysStruktury>();
  o->LoadBase(F);
  F.readString(o->IDStruktury);
  // The stream holds Cara before Emental.
  F.readBool(o->Cara);
  F.readBool(o->Emental);
  // Each item is read through TKrivkaObrysu's class reference, then one int32 that Save writes as
  // 0.
  o->Krivky.LoadItems(ClassRefOf<TKrivkaObrysu>(), F);
  F.get<int32_t>();  // end marker, value ignored
  return o;
}

void TObrysStruktury::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(IDStruktury);
  F.writeBool(Cara);
  F.writeBool(Emental);
  Krivky.Save(F);
  F.write<int32_t>(0);
}

TKrivkaObrysu& TObrysStruktury::Krivka(int32_t i) const {
  auto* k = Krivky.ItemAs<TKrivkaObrysu>(i);
  if (!k) throw EVemraError("The outline of " + IDStruktury.toStdString() + " holds an item that is not a curve");
  return *k;
}

namespace {

// A curve of an outline's list copied with the curve's own handler: an item that is not a curve
// fails there, with the curve's line.
std::unique_ptr<TKrivkaObrysu> CopyCurveItem(const TVemraObject* item) {
  // A non-curve or null slot still logs under TKrivkaObrysu's prefix. The null return then makes
  // Copy throw, so a failed curve yields two error lines: this one and the outline's.
  if (const auto* k = dynamic_cast<const TKrivkaObrysu*>(item)) return k->Copy();
  WriteError("Class: TKrivkaObrysu, Function: Copy; Error: ",
             EVemraError(item ? "The item is not an outline curve" : "The list holds an empty slot"));
  return nullptr;
}

}  // namespace

std::unique_ptr<TObrysStruktury> TObrysStruktury::Copy() const {
  try {
    auto o = std::make_unique<TObrysStruktury>(IDStruktury, Cara, Emental);
    // The three collection numbers are carried over before any curve is added.
    o->Krivky.CollNum1 = Krivky.CollNum1;
    o->Krivky.CollNum2 = Krivky.CollNum2;
    o->Krivky.CollNum3 = Krivky.CollNum3;
    for (const auto& item : Krivky.items()) {
      auto k = CopyCurveItem(item.get());
      if (!k) throw EVemraError("A curve of " + IDStruktury.toStdString() + " could not be copied");
      o->Krivky.Add(std::move(k));
    }
    return o;
  } catch (const std::exception& e) {
    WriteError("Class: TObrysStruktury, Function: Copy; Error: ", e);
    return nullptr;
  }
}

TRectR TObrysStruktury::RamecekObrStr(int32_t IDKr) const {
  try {
    TRectR r{};
    // first keeps the zero-initialised r out of the union: without it, one curve spanning x
    // 10..20, y 5..8 would come back as x 0..20, y 0..8.
    bool first = true;
    for (int32_t i = 0; i < PocetKrivek(); ++i) {
      const TKrivkaObrysu& k = Krivka(i);
      // With IDKr -1 every curve is taken. Otherwise only curves with that number are taken, and
      // several may share it.
      if (IDKr != -1 && k.ID != IDKr) continue;
      const TRectR b = BoundingRectR(k.BodyKrivky);
      if (first) {
        r = b;
        first = false;
      } else {
        r.Left = std::min(r.Left, b.Left);
        r.Bottom = std::min(r.Bottom, b.Bottom);
        r.Right = std::max(r.Right, b.Right);
        r.Top = std::max(r.Top, b.Top);
      }
    }
    return r;
  } catch (const std::exception& e) {
    WriteError("Class: TObrysStruktury, function: RamecekObrStr; Error: ", e);
    return {};
  }
}

bool TObrysStruktury::UvnitrStruktury(const TPointR& P) const {
  try {
    const auto inside = [&](const TKrivkaObrysu& k) {
      // The second argument is the index of the last point, so an empty curve passes -1.
      return PointInsideContour(k.BodyKrivky, int(k.BodyKrivky.size()) - 1, P);
    };
    // Without Emental the curves act as a union: P inside any one of them gives true, whatever its
    // VnitrniKr.
    if (!Emental) {
      for (int32_t i = 0; i < PocetKrivek(); ++i) {
        if (inside(Krivka(i))) return true;
      }
      return false;
    }
    const TKrivkaObrysu* outer = nullptr;
    // The loop stops at the first curve not flagged inner; later outer curves are never tested.
    for (int32_t i = 0; i < PocetKrivek() && !outer; ++i) {
      if (!Krivka(i).VnitrniKr) outer = &Krivka(i);
    }
    // Without any outer curve the result is false, even when P lies within an inner one.
    if (!outer || !inside(*outer)) return false;
    for (int32_t i = 0; i < PocetKrivek(); ++i) {
      const TKrivkaObrysu& k = Krivka(i);
      if (k.VnitrniKr && inside(k)) return false;
    }
    return true;
  } catch (const std::exception& e) {
    // Reached when Krivka meets a non-curve item; the point then counts as outside.
    WriteError("Class: TObrysStruktury, Function: UvnitrStruktury; Error: ", e);
    return false;
  }
}

ArrayOfRPoints TObrysStruktury::VyberKrivku(int32_t ID) const {
  const TKrivkaObrysu* k = GetKrivku(ID);
  return k ? k->BodyKrivky : ArrayOfRPoints{};
}

TKrivkaObrysu* TObrysStruktury::GetKrivku(int32_t ID) const {
  for (int32_t i = 0; i < PocetKrivek(); ++i) {
    TKrivkaObrysu& k = Krivka(i);
    if (k.ID == ID) return &k;
  }
  return nullptr;
}

void TObrysStruktury::PridaniKrivky(const ArrayOfRPoints& Kr, int32_t Idk) {
  // Searches upward from 1 for the first number no curve uses: with curves 1, 2 and 4 the new
  // curve gets 3.
  if (Idk <= 0) {
    Idk = 1;
    while (GetKrivku(Idk)) ++Idk;
  }
  // An existing number keeps its curve object, so its VnitrniKr and Interpol stay unchanged.
  if (TKrivkaObrysu* k = GetKrivku(Idk)) {
    k->BodyKrivky = Kr;
  } else {
    Krivky.Add(std::make_unique<TKrivkaObrysu>(Idk, Kr, false));
  }
}

void TObrysStruktury::ZrusKrivky() { Krivky.ClearItems(); }

void TObrysStruktury::ZrusKrivku(int32_t ID) {
  // Compacting first keeps Krivka from throwing on an empty slot while the loop scans.
  CompactCurves();
  for (int32_t i = 0; i < PocetKrivek(); ++i) {
    if (Krivka(i).ID == ID) {
      Krivky.DeleteItem(i);
      return;
    }
  }
}

void TObrysStruktury::CompactCurves() {
  // Removes every null entry; the later items move down, so indices taken before this call no
  // longer hold.
  std::erase_if(Krivky.items(), [](const auto& item) { return !item; });
}

TRectR TObrysStruktury::RectangleOpsany() const {
  if (PocetKrivek() == 0) return {};
  TRectR r{2147483647.0, -2147483648.0, -2147483648.0, 2147483647.0};
  for (int32_t i = 0; i < PocetKrivek(); ++i) {
    for (const TPointR& p : Krivka(i).BodyKrivky) {
      r.Left = std::min(r.Left, p.X);
      r.Bottom = std::min(r.Bottom, p.Y);
      r.Right = std::max(r.Right, p.X);
      r.Top = std::max(r.Top, p.Y);
    }
  }
  return r;
}

void TObrysStruktury::SjednoceniKrivek() {
  if (PocetKrivek() < 2) return;
  bool merged = true;
  while (merged) {
    merged = false;
    // j runs from the end, so deleting curve j leaves positions 0..j-1 unchanged for the inner
    // loop and for the next j.
    for (int32_t j = PocetKrivek() - 1; j >= 1; --j) {
      TKrivkaObrysu& p = Krivka(j);
      if (p.BodyKrivky.size() < 4) continue;
      for (int32_t i = j - 1; i >= 0; --i) {
        TKrivkaObrysu& q = Krivka(i);
        if (q.BodyKrivky.size() < 4) continue;
        ArrayOfRPoints u;
        // A false result skips the pair; q's points are replaced only when the union succeeds.
        if (!UniteCurves(p.BodyKrivky, q.BodyKrivky, u)) continue;
        // For example, p numbered 5 overlapping q numbered 2: the union goes into q's slot under
        // number 2, and p is removed.
        const int32_t id = std::min(p.ID, q.ID);
        q.BodyKrivky = std::move(u);
        q.ID = id;
        Krivky.DeleteItem(j);
        merged = true;
        // After a merge this j is finished. The outer while pass repeats the search, because the
        // united curve has new points and may now merge with curves it did not merge with before.
        break;
      }
    }
  }
}

void TObrysStruktury::UsporadejKrivkyPodleID() {
  CompactCurves();
  const int32_t n = PocetKrivek();
  // An exchange sort: after pass i, position i holds a smallest number of positions i..n-1.
  for (int32_t i = 0; i + 1 < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      if (Krivka(j).ID < Krivka(i).ID) Krivky.Exchange(i, j);
    }
  }
}

// --- TStructura -----------------------------------------------------------------------------

namespace {

// Relative density as the stored thousandths; a value no Int32 holds is refused.
int32_t StoredDensity(double density) {
  try {
    // Any exception from the rounding is rethrown as EVemraError naming the density, so no value
    // gets stored; a density of 1.2 is stored as 1200.
    return Round(density * 1000);
  } catch (const std::exception& e) {
    throw EVemraError("Density " + std::to_string(density) + " cannot be stored: " + e.what());
  }
}

}  // namespace

TStructura::TStructura(const QString& Description, uint8_t NewTOS, TColor NewColor, double NewDensity, bool Drawing)
    : Popis(Description), TypStruktury(NewTOS), Hustota(StoredDensity(NewDensity)), Kresleni(Drawing) {
  Pen.Color = NewColor;
  Pen.Mode = pmCopy;
  Pen.Style = psSolid;
  Pen.Width = 1;
}

std::unique_ptr<TStructura> TStructura::Load(TStreamReader& F) {
  auto s = std::make_unique<TStructura>();
  s->LoadBase(F);
  F.readString(s->Popis);
  F.read(s->TypStruktury);
  F.read(s->Pen.Color);
  F.readEnum8(s->Pen.Mode);
  F.readEnum8(s->Pen.Style);
  // Two bytes between the enum bytes and the width, which Save writes as zeros; the values read
  // are discarded.
  uint8_t padding[2];
  F.readRaw(padding, sizeof padding);
  F.read(s->Pen.Width);
  F.read(s->Hustota);
  F.readBool(s->Kresleni);
  F.readBool(s->JakoPovrch);
  F.readBool(s->Transparent);
  // Only a positive marker introduces the three reserve doubles and an end int32; otherwise
  // RB1..RB3 keep 0.
  if (F.readMarker() > 0) {
    F.read(s->RB1);
    F.read(s->RB2);
    F.read(s->RB3);
    F.get<int32_t>();  // end marker, value ignored
  }
  return s;
}

void TStructura::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(Popis);
  F.write(TypStruktury);
  F.write(Pen.Color);
  F.writeEnum8(Pen.Mode);
  F.writeEnum8(Pen.Style);
  F.writeZeros(2);
  F.write(Pen.Width);
  F.write(Hustota);
  F.writeBool(Kresleni);
  F.writeBool(JakoPovrch);
  F.writeBool(Transparent);
  F.write<int32_t>(1);
  F.write(RB1);
  F.write(RB2);
  F.write(RB3);
  F.write<int32_t>(0);
}

std::unique_ptr<TStructura> TStructura::Copy() const {
  try {
    auto s = std::make_unique<TStructura>();
    // Assigne copies only TStructura's own fields; the TVemraObject part of the new object is left
    // as constructed.
    s->Assigne(*this);
    return s;
  } catch (const std::exception& e) {
    WriteError("Class: TStructura, Function: Copy; Error: ", e);
    return nullptr;
  }
}

TTypyStruktur TStructura::GetTypStruktury() const {
  // A byte up to Nothing's ordinal maps straight to the enum; any larger byte reads as IMRT_body,
  // so callers never get an out-of-range enum value.
  return TypStruktury <= uint8_t(Nothing) ? TTypyStruktur(TypStruktury) : IMRT_body;
}

void TStructura::Assigne(const TStructura& Source) {
  Popis = Source.Popis;
  TypStruktury = Source.TypStruktury;
  Pen = Source.Pen;
  Hustota = Source.Hustota;
  Kresleni = Source.Kresleni;
  JakoPovrch = Source.JakoPovrch;
  Transparent = Source.Transparent;
  RB1 = Source.RB1;
  RB2 = Source.RB2;
  RB3 = Source.RB3;
}

// --- TStructury -----------------------------------------------------------------------------

std::unique_ptr<TStructury> TStructury::Load(const VemraClassRef& classRef, TStreamReader& F) {
  auto s = std::make_unique<TStructury>();
  F.readString(s->SOPI_UID);
  // Unlike the other records, the set has no base header. The stream holds the UID, an int32, then
  // the list's items.
  F.get<int32_t>();  // written 0, ignored
  s->LoadItems(classRef, F);
  return s;
}

void TStructury::Save(TStreamWriter& F) const {
  F.writeString(SOPI_UID);
  F.write<int32_t>(0);
  TVemraList::Save(F);
}

namespace {

// A structure of a set copied with the structure's own handler: an item that is not a
// structure fails there, with the structure's line.
std::unique_ptr<TStructura> CopyStructureItem(const TVemraObject* item) {
  if (const auto* s = dynamic_cast<const TStructura*>(item)) return s->Copy();
  WriteError("Class: TStructura, Function: Copy; Error: ",
             EVemraError(item ? "The item is not a structure" : "The list holds an empty slot"));
  return nullptr;
}

}  // namespace

std::unique_ptr<TStructury> TStructury::Copy() const {
  auto c = std::make_unique<TStructury>();
  c->SOPI_UID = SOPI_UID;
  c->CollNum1 = CollNum1;
  c->CollNum2 = CollNum2;
  c->CollNum3 = CollNum3;
  // Stops at the first item that cannot be copied. The partly filled c is freed on return, so the
  // caller never receives a set with a gap.
  for (const auto& item : items_) {
    auto s = CopyStructureItem(item.get());
    if (!s) return nullptr;  // the structure's own line tells why
    c->Add(std::move(s));
  }
  return c;
}

bool TStructury::ExistujeTatoStruktura(const QString& IDStr) const { return ZiskejStrukturu(IDStr) != nullptr; }

TStructura* TStructury::ZiskejStrukturu(const QString& IDStr) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TStructura* s = Struktura(i);
    if (s && SameTextIgnoringAsciiCase(s->Popis, IDStr)) return s;
  }
  return nullptr;
}

double TStructury::HustotaStruktury(const QString& IDStr) const {
  double d = std::numeric_limits<double>::quiet_NaN();
  for (int32_t i = 0; i < Count(); ++i) {
    const TStructura* s = Struktura(i);
    // There is no break: a later match overwrites d, so the last structure of that name wins. A
    // stored value of 1250 gives 1.25.
    if (s && SameTextIgnoringAsciiCase(s->Popis, IDStr)) d = s->Hustota * 0.001;
  }
  return d;
}

TTypyStruktur TStructury::TypStruktury(const QString& IDStr) const {
  const TStructura* s = ZiskejStrukturu(IDStr);
  // Unlike GetTypStruktury, a byte above SIsoc gives Nothing here, not IMRT_body.
  if (!s || s->TypStruktury > uint8_t(SIsoc)) return Nothing;
  return TTypyStruktur(s->TypStruktury);
}

void TStructury::ZruseniStruktury(const QString& ID) {
  for (int32_t i = 0; i < Count(); ++i) {
    const TStructura* s = Struktura(i);
    if (s && SameTextIgnoringAsciiCase(s->Popis, ID)) {
      // Only the first structure of that name is removed.
      DeleteItem(i);
      return;
    }
  }
}

void TStructury::ProhodPoradiStruktur(const QString& ID1, const QString& ID2) {
  if (!ExistujeTatoStruktura(ID1) || !ExistujeTatoStruktura(ID2)) return;
  int32_t p1 = -1, p2 = -1;
  // There is no break, so p1 and p2 end on the last match of each name.
  for (int32_t i = 0; i < Count(); ++i) {
    const TStructura* s = Struktura(i);
    if (!s) continue;
    if (SameTextIgnoringAsciiCase(s->Popis, ID1)) p1 = i;
    if (SameTextIgnoringAsciiCase(s->Popis, ID2)) p2 = i;
  }
  // Equal positions arise when one structure matches both names, for example when ID1 and ID2
  // differ only in case.
  if (p1 == p2) return;
  // The copy holds p1's content before its slot is overwritten, and if Copy fails nothing has
  // moved yet. With A at 0 and B at 2, B ends at 0 and a copy of A at 2.
  auto copy = Struktura(p1)->Copy();
  if (!copy) return;  // the set stays as it was
  items_[size_t(p1)] = std::move(items_[size_t(p2)]);
  items_[size_t(p2)] = std::move(copy);
}

TStructura* TStructury::FirstOfByte(uint8_t b) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TStructura* s = Struktura(i);
    if (s && s->TypStruktury == b) return s;
  }
  return nullptr;
}

QString TStructury::IDStrukturyTelo() const {
  const TStructura* s = FirstOfByte(uint8_t(Body));
  return s ? s->Popis : QString();
}

QString TStructury::IDSimIsoc() const {
  const TStructura* s = FirstOfByte(uint8_t(SIsoc));
  return s ? s->Popis : QString();
}

QString TStructury::IDIMRTBody() const {
  const TStructura* s = FirstOfByte(uint8_t(IMRT_body));
  return s ? s->Popis : QString();
}

TStructura* TStructury::ZiskejStrukturuTelo() const { return FirstOfByte(uint8_t(Body)); }

TStructura* TStructury::ZiskejStrukturuSimIsoc() const { return FirstOfByte(uint8_t(SIsoc)); }

bool TStructury::ExistujeTentoTypStruktury(TTypyStruktur Typ) const { return FirstOfByte(uint8_t(Typ)) != nullptr; }

std::vector<TStructura*> TStructury::SeznamStrukturDanehoTypu(TTypyStruktur Typ) const {
  std::vector<TStructura*> out;
  for (int32_t i = 0; i < Count(); ++i) {
    TStructura* s = Struktura(i);
    if (s && s->TypStruktury == uint8_t(Typ)) out.push_back(s);
  }
  return out;
}

QString TStructury::GetNazevStrukturyTelo() const {
  QString name;
  for (int32_t i = 0; i < Count(); ++i) {
    const TStructura* s = Struktura(i);
    // Compares through GetTypStruktury and keeps the last match, while IDStrukturyTelo takes the
    // first match by raw byte. The two can name different structures when several are typed Body.
    if (s && s->GetTypStruktury() == Body) name = s->Popis;
  }
  return name;
}

QString TStructury::GetNazevRefBodu() const {
  QString name;
  for (int32_t i = 0; i < Count(); ++i) {
    const TStructura* s = Struktura(i);
    // Same scan as GetNazevStrukturyTelo, for SIsoc; the last match wins.
    if (s && s->GetTypStruktury() == SIsoc) name = s->Popis;
  }
  return name;
}
