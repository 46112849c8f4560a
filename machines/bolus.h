#pragma once
// The bolus of a treatment plan: tissue-equivalent material laid on the patient, outlined by
// contours on the slices of the study.

#include "core/persistent.h"
#include "core/types.h"

#include <memory>

class TXCanvas;

// One contour of a bolus on one slice plane.
class TKonturaBolusu : public TVemraObject {
 public:
  double Sour = -9999.0;              // coordinate of the slice plane, mm; -9999: unset
  TypRoviny TypRezu = transverzalni;  // kind of that plane
  ArrayOfRPoints Bod;                 // points in the plane, mm

  TKonturaBolusu() = default;  // an empty contour
  static std::unique_ptr<TKonturaBolusu> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TKonturaBolusu> copy() const;
};

class TBolus : public TVemraObject {
 public:
  bool Zapnuto = false;
  uint16_t Verze = 2;
  uint16_t Hustota = 0;                 // physical density x 1000 (1000 = 1 g/cm3)
  std::unique_ptr<TVemraList> Kontura;  // contours (TKonturaBolusu), or none
  TPole3DIndexu Indexy;                 // body-model voxels the bolus fills

  TBolus() = default;  // an empty bolus: off, no contour list, no indexes
  // A stream error passes to the caller; nothing half-built is returned.
  static std::unique_ptr<TBolus> Load(TStreamReader& F);
  // A bolus without contour list is written with an empty one.
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TBolus> Copy() const;
  // Draws the contours that lie in the slice `rez` (same plane kind, same coordinate exactly)
  // as open polylines with the bolus pen of the device (1: display, other: printer); a bolus
  // that is off is drawn thin and dotted.
  void Zobrazeni(TXCanvas& Canvas, const TIdentifikaceRezu& rez, int32_t Zarizeni) const;
};

// Reads and writes a stored list of bolus contours (shared with the table-top bolus).
std::unique_ptr<TVemraList> LoadBolusContours(TStreamReader& F);
void SaveBolusContours(const TVemraList* contours, TStreamWriter& F);
std::unique_ptr<TVemraList> CopyBolusContours(const TVemraList& contours);
