// The study taking over a clinical profile with its structure template, and the default place
// of the reference point.

#include "ct/study.h"

#include "core/error_output.h"
#include "core/text_compare.h"

namespace {

bool SameName(const QString& a, const QString& b) { return SameTextIgnoringAsciiCase(a, b); }

// One template structure applied to the study's set by the mode of AssignKlinProfil.
void Apply(TCTStudy& s, const TStructura& t, int32_t SetStr) {
  TStructury& set = *s.Struktury;
  const TTypyStruktur typ = t.GetTypStruktury();
  switch (SetStr) {
    case 1: {  // display settings onto the study's structure of that name (its body for a body)
      TStructura* target = typ == Body ? set.ZiskejStrukturuTelo() : set.ZiskejStrukturu(t.Popis);
      if (!target) return;
      target->Pen = t.Pen;
      target->Kresleni = t.Kresleni;
      target->JakoPovrch = t.JakoPovrch;
      target->Transparent = t.Transparent;
      target->Hustota = t.Hustota;
      return;
    }
    case 2: {  // add what is missing
      bool missing = !set.ExistujeTatoStruktura(t.Popis);
      if (typ == Body) missing = missing && !set.ZiskejStrukturuTelo();
      if (typ == SIsoc) missing = !set.ZiskejStrukturuSimIsoc();
      if (missing) set.Add(t.Copy());
      return;
    }
    case 3: {  // replace
      if (typ == Body || typ == SIsoc) {
        const TStructura* own = typ == Body ? set.ZiskejStrukturuTelo() : set.ZiskejStrukturuSimIsoc();
        if (own && !SameName(own->Popis, t.Popis)) return;
        if (own) s.ZrusStrukturu(own->Popis);
      }
      if (set.ExistujeTatoStruktura(t.Popis)) s.ZrusStrukturu(t.Popis);
      set.Add(t.Copy());
      return;
    }
    default: return;
  }
}

}  // namespace

void TCTStudy::AssignKlinProfil(std::unique_ptr<TClinicalProfile> KlPr, int32_t SetStr) {
  if (!KlPr) return;
  KlinProfil = std::move(KlPr);
  const TStructury* templ = KlinProfil->Struktury_p();
  if (!templ) return;
  if (SetStr == 4) {
    // The copy comes first: a template that cannot be copied leaves the study's set as it was.
    std::unique_ptr<TStructury> copy = templ->Copy();
    if (copy) {
      ZruseniVsechStruktur(true);
      Struktury = std::move(copy);
    }
  } else {
    for (int32_t i = 0; i < templ->Count(); ++i) {
      const TStructura* t = templ->Struktura(i);
      if (t) Apply(*this, *t, SetStr);
    }
  }
  if (SetStr > 0) SetDefaultRefPoint();
}

void TCTStudy::SetDefaultRefPoint() {
  const TStructura* si = Struktury ? Struktury->ZiskejStrukturuSimIsoc() : nullptr;
  if (!si) return;
  const T3DPointR p = GetSimIsocCoordinates();
  constexpr double kNotGiven = -2147483648.0;
  if (p.x != kNotGiven && p.y != kNotGiven && p.z != kNotGiven) return;
  int32_t ind = -1;
  TCTRez* r = NejblizsiTrRez(0, ind);
  if (!r || !r->GetMMRect().Contains({0, 0})) return;
  auto o = std::make_unique<TObrysStruktury>(si->Popis, true, false);
  o->PridaniKrivky({{0, 0}}, 0);
  r->PridejObrysStruktury(o);
}
