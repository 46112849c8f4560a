// The study's stream record and its deep copy. The plans inside the record are built by a class
// reference the caller gives: the plan side loads whole studies and repairs their plans.

#include "core/error_output.h"
#include "ct/body_model.h"
#include "ct/study.h"

#include <memory>

namespace {

// Every field of the study record is required: a record that ends at any point before its end
// marker is damaged, not an older form.
template <class T>
T Need(TStreamReader& F) {
  T v{};
  if (!F.read(v)) throw EStreamError("The study record ends early");
  return v;
}

QString NeedString(TStreamReader& F) {
  if (F.remaining() < sizeof(int32_t)) throw EStreamError("The study record ends early");
  return F.getString();
}

void NeedMore(const TStreamReader& F) {
  if (F.atEnd()) throw EStreamError("The study record ends early");
}

// A list inside the record: the list reports its own failure once, and the study then fails,
// since nothing after a failed list can be trusted.
void LoadStudyList(TVemraList& into, const VemraClassRef& classRef, TStreamReader& F) {
  NeedMore(F);
  auto list = TVemraList::Load(classRef, F);
  if (!list->inicializovan()) throw EStreamError("A list of the study record could not be read");
  into = std::move(*list);
}

}  // namespace

std::unique_ptr<TCTStudy> TCTStudy::LoadRecord(TStreamReader& F, const VemraClassRef& PlanClassRef) {
  auto s = std::make_unique<TCTStudy>();
  NeedMore(F);
  s->LoadBase(F);
  s->Datum = Need<double>(F);
  s->Popis = NeedString(F);
  s->Vypracoval = NeedString(F);
  s->Schvalil = NeedString(F);
  s->SOPI_UID = NeedString(F);
  s->Diagnoza = NeedString(F);
  s->Stul = Need<T3DPointR>(F);
  s->PolohaPac = TPolohaPacienta(Need<uint8_t>(F));
  s->Stav = TStavObjektu(Need<uint8_t>(F));

  NeedMore(F);
  s->Struktury = TStructury::Load(ClassRefOf<TStructura>(), F);
  if (!s->Struktury) throw EStreamError("The structure set of the study could not be read");
  LoadStudyList(s->Rezy, ClassRefOf<TCTRez>(), F);
  LoadStudyList(s->Plany, PlanClassRef, F);

  T3DPointR lb = Need<T3DPointR>(F);
  const T3DPointR size = Need<T3DPointR>(F);
  s->_3DRect.LB = lb;
  s->_3DRect.RT = {lb.x + size.x, lb.y + size.y, lb.z + size.z};
  if (s->_3DRect.RT.z == s->_3DRect.LB.z) s->Spocti3DRect();

  if (Need<int32_t>(F) >= 1) {
    NeedMore(F);
    s->KlinProfil = TClinicalProfile::Load(F);
    if (!s->KlinProfil) throw EStreamError("The clinical profile of the study could not be read");
  }

  const int32_t n = Need<int32_t>(F);
  if (n <= 0) {
    // A count of 0 (or below) ends the record: the default curve and nothing more.
    s->SetDefaultCTN_RED();
  } else {
    const size_t count = F.checkedCount(n, sizeof(THFunkceR));
    s->CTN_RED.resize(count);
    if (!F.readRaw(s->CTN_RED.data(), count * sizeof(THFunkceR))) throw EStreamError("The study record ends early");
    if (Need<int32_t>(F) > 0) {
      NeedMore(F);
      s->ModelTela = TModelTela::Load(F);
      if (!s->ModelTela) throw EStreamError("The body model of the study could not be read");
      Need<int32_t>(F);  // end marker, its value ignored
    }
  }

  if (s->ModelTela) s->ModelTela->setOwner_p(s.get());
  for (int32_t i = 0; i < s->PocetRezu(); ++i) s->Rez(i)->setOwner_p(s.get());
  // The palettes are not stored.
  s->PETPaleta = 0x0000FF;
  s->NMRPaleta = 0x808080;
  s->USPaleta = 0x808080;
  return s;
}

void TCTStudy::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.write(Datum);
  F.writeString(Popis);
  F.writeString(Vypracoval);
  F.writeString(Schvalil);
  F.writeString(SOPI_UID);
  F.writeString(Diagnoza);
  F.write(Stul);
  F.writeEnum8(PolohaPac);
  F.writeEnum8(Stav);
  Struktury->Save(F);
  Rezy.Save(F);
  Plany.Save(F);
  F.write(_3DRect.LB);
  F.write(T3DPointR{_3DRect.RT.x - _3DRect.LB.x, _3DRect.RT.y - _3DRect.LB.y, _3DRect.RT.z - _3DRect.LB.z});
  F.write<int32_t>(KlinProfil ? 1 : 0);
  if (KlinProfil) KlinProfil->Save(F);
  // A count of 0 would end the record on loading and lose the body model after it.
  const TFunkceR defaultCurve = {{0, 0.0}, {1100, 1.1}, {3000, 2.012}};
  const TFunkceR& curve = CTN_RED.empty() ? defaultCurve : CTN_RED;
  F.write<int32_t>(int32_t(curve.size()));
  F.writeRaw(curve.data(), curve.size() * sizeof(THFunkceR));
  if (ModelTela) {
    F.write<int32_t>(1);
    ModelTela->Save(F);
  }
  F.write<int32_t>(0);
}

std::unique_ptr<TCTStudy> TCTStudy::Copy(bool KopieStruktur) const {
  try {
    auto c = std::make_unique<TCTStudy>();
    c->Datum = Datum;
    c->Popis = Popis;
    c->Vypracoval = Vypracoval;
    c->Schvalil = Schvalil;
    c->SOPI_UID = SOPI_UID;
    c->Diagnoza = Diagnoza;
    c->Stul = Stul;
    c->PolohaPac = PolohaPac;
    c->_3DRect = _3DRect;
    c->Stav = working;
    if (KlinProfil) {
      c->KlinProfil = KlinProfil->Copy();
      if (!c->KlinProfil) throw EVemraError("The clinical profile could not be copied");
    }
    c->CTN_RED = CTN_RED;
    for (int32_t i = 0; i < PocetRezu(); ++i) {
      auto r = Rez(i)->Copy(KopieStruktur);
      if (!r) throw EVemraError("A slice could not be copied");
      c->AddRez(std::move(r));
    }
    if (KopieStruktur) {
      if (c->Struktury->Count() > 0) c->Struktury->ZruseniStruktury(c->Struktury->Struktura(0)->Popis_p());
      for (int32_t i = 0; i < Struktury->Count(); ++i) {
        auto st = Struktury->Struktura(i)->Copy();
        if (!st) throw EVemraError("A structure could not be copied");
        c->Struktury->Add(std::move(st));
      }
    }
    if (ModelTela) {
      auto m = ModelTela->Copy();
      if (!m) throw EVemraError("The body model could not be copied");
      c->setModelTela(std::move(m));
    }
    c->PETPaleta = PETPaleta;
    c->NMRPaleta = NMRPaleta;
    c->USPaleta = USPaleta;
    return c;
  } catch (const std::exception& e) {
    ReportError("Class", "TCTStudy", "Function", "Copy", e.what());
    return nullptr;
  }
}
