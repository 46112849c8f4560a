/*
 * Loads, saves, copies and draws a plan's bolus and its per-slice contours. TBolus owns an
 * optional list of TKonturaBolusu, and the three free functions that read, write and deep-copy
 * such a list serve its Kontura field. Drawing picks only the contours whose plane kind and
 * coordinate match the slice exactly.
 */
#include "machines/bolus.h"

#include "core/canvas.h"
#include "core/common_settings.h"
#include "machines/stored_records.h"

std::unique_ptr<TKonturaBolusu> TKonturaBolusu::Load(TStreamReader& F) {
  auto k = std::make_unique<TKonturaBolusu>();
  k->LoadBase(F);
  F.read(k->Sour);
  // The plane kind is stored as one byte, and Save writes it in the same 8-bit form.
  F.readEnum8(k->TypRezu);
  F.readArray(k->Bod);
  return k;
}

void TKonturaBolusu::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.write(Sour);
  F.writeEnum8(TypRezu);
  F.writeArray(Bod);
}

std::unique_ptr<TKonturaBolusu> TKonturaBolusu::copy() const {
  auto k = std::make_unique<TKonturaBolusu>();
  k->Sour = Sour;
  k->TypRezu = TypRezu;
  k->Bod = Bod;
  return k;
}

std::unique_ptr<TVemraList> LoadBolusContours(TStreamReader& F) {
  auto list = std::make_unique<TVemraList>();
  list->LoadItems(ClassRefOf<TKonturaBolusu>(), F);
  return list;
}

void SaveBolusContours(const TVemraList* contours, TStreamWriter& F) {
  if (contours) {
    contours->Save(F);
  } else {
    // An empty list is written in place of a missing one, so the reader always finds a list record
    // and Load gets back an empty list rather than none.
    TVemraList().Save(F);
  }
}

std::unique_ptr<TVemraList> CopyBolusContours(const TVemraList& contours) {
  auto list = std::make_unique<TVemraList>();
  CopyListItems<TKonturaBolusu>(contours, *list, [](const TKonturaBolusu& k) { return k.copy(); });
  return list;
}

std::unique_ptr<TBolus> TBolus::Load(TStreamReader& F) {
  auto b = std::make_unique<TBolus>();
  b->LoadBase(F);
  F.readBool(b->Zapnuto);
  F.read(b->Hustota);
  F.read(b->Verze);
  b->Kontura = LoadBolusContours(F);
  F.readArray(b->Indexy);
  return b;
}

void TBolus::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeBool(Zapnuto);
  F.write(Hustota);
  F.write(Verze);
  SaveBolusContours(Kontura.get(), F);
  F.writeArray(Indexy);
}

std::unique_ptr<TBolus> TBolus::Copy() const {
  auto b = std::make_unique<TBolus>();
  b->Zapnuto = Zapnuto;
  b->Hustota = Hustota;
  b->Verze = Verze;
  // A bolus without a contour list stays without one in the copy.
  if (Kontura) b->Kontura = CopyBolusContours(*Kontura);
  b->Indexy = Indexy;
  return b;
}

void TBolus::Zobrazeni(TXCanvas& Canvas, const TIdentifikaceRezu& rez, int32_t Zarizeni) const {
  if (!Kontura) return;
  for (const auto& item : Kontura->items()) {
    const auto* k = dynamic_cast<const TKonturaBolusu*>(item.get());
    if (!k || k->Sour != rez.Souradnice || k->TypRezu != rez.Rovina) continue;
    // The settings are checked only once a contour matches, so a slice without bolus contours
    // draws nothing and never throws here.
    if (!CommonData) throw EVemraError("The common settings are not set up: no bolus pen");
    RPen pen = CommonData->GetPenForCurve(KBolus, Zarizeni);
    if (!Zapnuto) {
      pen.Width = 0;
      pen.Style = psDot;
    }
    Canvas.SetPen(pen);
    Canvas.Polyline(k->Bod);
  }
}
