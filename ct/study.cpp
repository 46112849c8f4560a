// The study: construction with its defaults, the default density curve, and the parts it owns.

#include "ct/study.h"

#include "core/clock.h"
#include "core/common_settings.h"
#include "core/language_text.h"
#include "ct/body_model.h"

#include <cmath>

TCTStudy::TCTStudy() {
  ObjType = 0;
  // Flooring the OLE date drops the time of day, so the study is dated to the day only.
  Datum = std::floor(DateTimeToOle(vemra_clock::Now()));
  Stul = InfinitePoint3DR;
  PolohaPac = unknown;
  Stav = working;
  // Without common settings the body structure gets colour 0.
  const TColor bodyColour = CommonData ? CommonData->GetColorCurve(KTelo) : 0;
  Struktury = std::make_unique<TStructury>();
  Struktury->Add(std::make_unique<TStructura>(LanguageText(410), uint8_t(Body), bodyColour, 1.0, true));
  SetDefaultCTN_RED();
  _3DRect = T3DRect{};
  PETPaleta = 0x0000FF;
  NMRPaleta = 0x808080;
  USPaleta = 0x808080;
}

TCTStudy::~TCTStudy() {
  Struktury.reset();
  Rezy.ClearItems();
  Plany.ClearItems();
  KlinProfil.reset();
  ModelTela.reset();
}

// Three points: CT number 0 gives density 0.0, 1100 gives 1.1 and 3000 gives 2.012.
void TCTStudy::SetDefaultCTN_RED() { CTN_RED = {{0, 0.0}, {1100, 1.1}, {3000, 2.012}}; }

void TCTStudy::AddRez(std::unique_ptr<TCTRez> Rez) {
  // A null slice is ignored without any error.
  if (!Rez) return;
  Rez->setOwner_p(this);
  Rezy.Add(std::move(Rez));
}

void TCTStudy::setModelTela(std::unique_ptr<TModelTela> Model) {
  ModelTela = std::move(Model);
  // A null model just frees the old one and sets no owner.
  if (ModelTela) ModelTela->setOwner_p(this);
}
