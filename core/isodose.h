#pragma once
// Isodose levels with which doses are drawn: value, visibility and the display and printer pens
// of each level, kept sorted by value, plus the display mode (lines, bands, colour wash).
// Levels are stored in hundredths of a per cent and identified by value within one hundredth.

#include "core/persistent.h"
#include "core/types.h"

#include <memory>

// Zeroes the padding bytes of both pens (stored records carry zeros there).
void ClearPenPadding(RPenForDevice& pen);

class TParametryZobrazeniIsodos : public TVemraObject {
 public:
  TParametryZobrazeniIsodos() = default;  // no levels, mode krivky

  // Loading constructor: every level read is made visible, whatever the stream holds.
  static std::unique_ptr<TParametryZobrazeniIsodos> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // A new object with the same levels and mode; nullptr when the copy fails.
  std::unique_ptr<TParametryZobrazeniIsodos> Copy() const;

  const TISD& Isodosy_x100() const { return Isodosy; }
  void setIsodosy_x100(TISD levels) { Isodosy = std::move(levels); }
  TZobrazeniIsodos ZobrazeniIsodos_p() const { return ZobrazeniIsodos; }
  void setZobrazeniIsodos_p(TZobrazeniIsodos mode) { ZobrazeniIsodos = mode; }

  // Level numbers CI count from 1; indices i from 0.
  bool Add(const TPropertiesOfIsodose& Isodoza);
  bool ChangeValue(double OldValue, double NewValue);
  bool SwapValue(double Value1, double Value2, bool srt);
  bool SetValue(int32_t CI, double NewValue);
  bool ChangeColor(int32_t Device, double Isodosa, TColor NewColor);
  bool Delete(double Isodosa);
  bool Delete(int32_t ind);
  void DeleteAllIsd() { Isodosy.clear(); }
  int32_t PocetIsodos() const { return int32_t(Isodosy.size()); }
  double GetValue(int32_t CI) const;
  // The lowest level in hundredths of a per cent (not scaled); 0 with no levels.
  double GetValueLowestIsodose() const;
  TPropertiesOfIsodose GetIsodose(int32_t i) const;
  void SetPenForIsodose(int32_t CI, const RPenForDevice& Pen);
  bool ShodnyDispleyPrinter(int32_t CI) const;
  // Colour of a dose (per cent) for colour bands; -1 when no band holds it.
  TColor BarvaDavky(double D, bool ClrWsh) const;
  // Display colour of the first visible level of that value; -1 when there is none.
  TColor BarvaIsodozy(double Level) const;
  void Sort();

 private:
  int32_t FindLevel(double value) const;  // index of the first level of that value, or -1

  TISD Isodosy;
  TZobrazeniIsodos ZobrazeniIsodos = krivky;
};
