/*
 * Persists and copies a couch and its table-top cross-sections, and computes the box they occupy.
 * A section may carry a density image, and a couch may carry a list of sections. Each optional
 * part is written behind a 1-or-0 flag, which Load reads back before deciding whether to read that
 * part. Copy failures are caught and reported, so callers of Copy must handle a null result.
 */
#include "machines/couch.h"

#include "core/error_output.h"
#include "machines/stored_records.h"

#include <algorithm>

std::unique_ptr<TTableTop> TTableTop::Load(TStreamReader& F) {
  auto t = std::make_unique<TTableTop>();
  t->LoadBase(F);
  F.readString(t->Nazev);
  F.read(t->zSour);
  F.readArray(t->Obrys);
  // This is the flag written by Save: above zero, a matrix record follows.
  if (F.get<int32_t>(0) > 0) t->Matrix = TCTMaticeObjekt::Load(F);
  F.readMarker();     // end marker, ignored
  return t;
}

void TTableTop::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(Nazev);
  F.write(zSour);
  F.writeArray(Obrys);
  F.write<int32_t>(Matrix ? 1 : 0);
  if (Matrix) Matrix->Save(F);
  // The closing zero is the end marker that Load skips.
  F.write<int32_t>(0);
}

std::unique_ptr<TTableTop> TTableTop::Copy() const {
  try {
    auto t = std::make_unique<TTableTop>();
    t->Nazev = Nazev;
    t->zSour = zSour;
    t->Obrys = Obrys;
    if (Matrix) t->Matrix = Matrix->Copy();
    return t;
  } catch (const std::exception& e) {
    // Any failure while copying, the matrix copy included, ends in this line and a null result
    // instead of an exception.
    error_output::WriteLine(std::string("Class: TTableTop, Function: Copy; ") + e.what());
    return nullptr;
  }
}

std::unique_ptr<TLUOzarStul> TLUOzarStul::Load(TStreamReader& F) {
  auto s = std::make_unique<TLUOzarStul>();
  s->LoadBase(F);
  F.readString(s->NazevOzr);
  F.readBool(s->Default);
  if (F.get<int32_t>(0) > 0) {
    s->TableTops = std::make_unique<TVemraList>();
    s->TableTops->LoadItems(ClassRefOf<TTableTop>(), F);
  }
  F.readMarker();  // end marker, ignored
  return s;
}

void TLUOzarStul::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(NazevOzr);
  F.writeBool(Default);
  F.write<int32_t>(TableTops ? 1 : 0);
  if (TableTops) TableTops->Save(F);
  F.write<int32_t>(0);
}

std::unique_ptr<TLUOzarStul> TLUOzarStul::Copy() const {
  try {
    auto s = std::make_unique<TLUOzarStul>();
    s->NazevOzr = NazevOzr;
    s->Default = Default;
    if (TableTops) {
      s->TableTops = std::make_unique<TVemraList>();
      CopyListItems<TTableTop>(*TableTops, *s->TableTops, [](const TTableTop& t) { return t.Copy(); });
    }
    return s;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TLUOzarStul, Function: Copy; ") + e.what());
    return nullptr;
  }
}

T3DRect TLUOzarStul::KvadrOpsany() const {
  if (!TableTops || TableTops->Count() == 0) return {};
  // Starts from extremes so that the first section sets each side; a section with an empty outline
  // still widens z, and x and y keep these values if no section has any points.
  T3DPointR lo{4294967295.0, 4294967295.0, 4294967295.0};
  T3DPointR hi{-4294967295.0, -4294967295.0, -4294967295.0};
  for (const auto& item : TableTops->items()) {
    const auto* t = dynamic_cast<const TTableTop*>(item.get());
    if (!t) continue;
    lo.z = std::min(lo.z, t->zSour);
    hi.z = std::max(hi.z, t->zSour);
    for (const TPointR& p : t->Obrys) {
      lo.x = std::min(lo.x, p.X);
      hi.x = std::max(hi.x, p.X);
      lo.y = std::min(lo.y, p.Y);
      hi.y = std::max(hi.y, p.Y);
    }
  }
  return {lo, hi};
}
