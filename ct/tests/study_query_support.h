#pragma once
// Small studies for the study's queries: transverse slices at given coordinates, square and
// rectangular outlines, and the phantom's body rectangle.

#include "ct/study.h"

#include <QString>

#include <initializer_list>
#include <memory>

namespace study_query {

inline ArrayOfRPoints Rectangle(double l, double b, double r, double t) { return {{l, b}, {r, b}, {r, t}, {l, t}}; }

// A transverse (or other) slice at z with a 1 mm raw image over the given extent.
inline TCTRez& AddSlice(TCTStudy& s, double z, TypRoviny plane = transverzalni, TRectR extent = {-50, 50, 50, -50}) {
  auto r = std::make_unique<TCTRez>();
  r->setTypeOfSlice(plane);
  r->setSouradnice_p(z);
  r->SetCTMatici(std::make_unique<TCTMaticeObjekt>(extent, TPointR{1, 1}), CTM_R);
  TCTRez* raw = r.get();
  s.AddRez(std::move(r));
  return *raw;
}

// Adds curve `id` to the slice's outline of `name`, creating the outline when needed.
inline void AddCurve(TCTRez& r, const QString& name, const ArrayOfRPoints& curve, int32_t id = 1, bool interpolated = false) {
  if (!r.ExistujeObrysStruktury(name)) {
    auto o = std::make_unique<TObrysStruktury>(name, false, false);
    r.PridejObrysStruktury(o);
  }
  TObrysStruktury* o = r.ZiskejObrysStruktury(name);
  o->PridaniKrivky(curve, id);
  o->GetKrivku(id)->Interpol = interpolated;
}

inline QString BodyName(const TCTStudy& s) { return s.Struktury_p()->IDStrukturyTelo(); }

// A study with transverse slices at the given coordinates, each outlined with the body
// rectangle x -25..25, y -80..80 (the phantom's).
inline std::unique_ptr<TCTStudy> Phantom(std::initializer_list<double> zs) {
  auto s = std::make_unique<TCTStudy>();
  for (double z : zs) AddCurve(AddSlice(*s, z), BodyName(*s), Rectangle(-25, -80, 25, 80));
  return s;
}

inline void AddStructure(TCTStudy& s, const QString& name, TTypyStruktur type, double density) {
  s.Struktury_p()->Add(std::make_unique<TStructura>(name, uint8_t(type), 0, density, true));
}

}  // namespace study_query
