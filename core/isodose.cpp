/*
 * Keeps the isodose display parameters: loading and saving the level list, editing levels found by
 * value, and choosing a colour for a dose. Levels are stored as 16-bit hundredths of a per cent.
 * StoredLevel refuses values that field cannot hold, and FindLevel with SameLevel matches a value
 * to within one hundredth. Most edits end with Sort, which keeps the list ascending; BarvaDavky
 * depends on that order when it treats neighbouring levels as bands. Most editing methods catch
 * exceptions, write one error line and return false.
 */
#include "core/isodose.h"

#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/text_routines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr std::string_view kClass = "TParametryZobrazeniIsodos";
// A few of the object's lines carry two blanks after "Class:"; readers of the log match them.
constexpr std::string_view kClassWide = " TParametryZobrazeniIsodos";
// The stream record is the in-memory struct byte for byte: Save writes each RPropertiesOfIsodose
// whole, and Load steps through its block in steps of this size.
constexpr size_t kStoredLevelSize = sizeof(RPropertiesOfIsodose);

void Report(std::string_view fn, std::string_view message) { ReportError("Class", kClass, "Function", fn, message); }

// The stored hundredths of a level, refused when the 16-bit field cannot hold them (a wrapped
// value would silently become another level).
uint16_t StoredLevel(double value) {
  // Example: 95.5 % becomes 9550 and is kept; 700 % becomes 70000 and throws.
  const int32_t h = Round(value * 100);
  if (h < 0 || h > 65535) {
    throw EVemraError("Isodose level " + std::to_string(value) + " % is outside 0 to 655.35 %");
  }
  return uint16_t(h);
}

// Two values are one level when their hundredths differ by at most 1 (compared in single precision).
bool SameLevel(uint16_t stored, int32_t hundredths) {
  // Example: a stored 9550 matches 95.5 % and 95.51 %, but not 95.52 %.
  return std::fabs(float(stored) - float(hundredths)) <= 1.0f;
}

}  // namespace

void ClearPenPadding(RPenForDevice& pen) {
  std::memset(pen.Display.pad_, 0, sizeof pen.Display.pad_);
  std::memset(pen.Printer.pad_, 0, sizeof pen.Printer.pad_);
}

std::unique_ptr<TParametryZobrazeniIsodos> TParametryZobrazeniIsodos::Load(TStreamReader& F) {
  auto o = std::make_unique<TParametryZobrazeniIsodos>();
  o->LoadBase(F);
  // A count of zero or below leaves the list empty, and the display mode follows at once.
  const int32_t n = F.get<int32_t>(0);
  if (n >= 1) {
    const size_t count = F.checkedCount(n, kStoredLevelSize);
    // The whole block is read first and then copied field by field. The stored visibility byte is
    // ignored, X becomes true for any non-zero byte, and pen padding is zeroed again.
    std::vector<uint8_t> block(count * kStoredLevelSize);
    F.readRaw(block.data(), block.size());
    o->Isodosy.resize(count);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* b = block.data() + i * kStoredLevelSize;
      RPropertiesOfIsodose& r = o->Isodosy[i];
      std::memcpy(&r.Value, b + offsetof(RPropertiesOfIsodose, Value), sizeof r.Value);
      r.Visible = true;
      r.X = b[offsetof(RPropertiesOfIsodose, X)] != 0;
      std::memcpy(&r.Pen, b + offsetof(RPropertiesOfIsodose, Pen), sizeof r.Pen);
      ClearPenPadding(r.Pen);
    }
  }
  F.readEnum8(o->ZobrazeniIsodos);
  return o;
}

void TParametryZobrazeniIsodos::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.write<int32_t>(int32_t(Isodosy.size()));
  // Each level is taken by value, so clearing its padding leaves the member list untouched, as a
  // const method must.
  for (RPropertiesOfIsodose r : Isodosy) {
    ClearPenPadding(r.Pen);
    F.write(r);
  }
  F.writeEnum8(ZobrazeniIsodos);
}

std::unique_ptr<TParametryZobrazeniIsodos> TParametryZobrazeniIsodos::Copy() const {
  try {
    auto o = std::make_unique<TParametryZobrazeniIsodos>();
    o->Isodosy = Isodosy;
    o->ZobrazeniIsodos = ZobrazeniIsodos;
    return o;
  } catch (const std::exception&) {
    return nullptr;
  }
}

int32_t TParametryZobrazeniIsodos::FindLevel(double value) const {
  const int32_t h = Round(value * 100);
  for (size_t i = 0; i < Isodosy.size(); ++i) {
    if (SameLevel(Isodosy[i].Value, h)) return int32_t(i);
  }
  return -1;
}

bool TParametryZobrazeniIsodos::Add(const TPropertiesOfIsodose& Isodoza) {
  try {
    // Values of zero or below and values already present (within one hundredth) are refused. A new
    // level starts invisible with X off, and Sort moves it into place.
    if (Isodoza.Value <= 0) return false;
    if (FindLevel(Isodoza.Value) >= 0) return false;
    RPropertiesOfIsodose r;
    r.Value = StoredLevel(Isodoza.Value);
    r.Visible = false;
    r.X = false;
    r.Pen = Isodoza.Pen;
    Isodosy.push_back(r);
    Sort();
    return true;
  } catch (const std::exception& e) {
    Report("Add", e.what());
    return false;
  }
}

bool TParametryZobrazeniIsodos::ChangeValue(double OldValue, double NewValue) {
  try {
    // The new value must not exist yet. An OldValue that is not found changes nothing, yet the
    // call still returns true after the sort.
    if (Isodosy.empty() || FindLevel(NewValue) >= 0) return false;
    const int32_t i = FindLevel(OldValue);
    if (i >= 0) Isodosy[size_t(i)].Value = StoredLevel(NewValue);
    Sort();
    return true;
  } catch (const std::exception& e) {
    Report("ChangeValue", e.what());
    return false;
  }
}

bool TParametryZobrazeniIsodos::SwapValue(double Value1, double Value2, bool srt) {
  try {
    // Every match is marked before any value changes, so a level just set to Value2 is not matched
    // again as Value1. Example: swapping 50 and 80 sets each 50 % level to 8000 and each 80 %
    // level to 5000. With srt false the list can be left out of order.
    const int32_t h1 = Round(Value1 * 100), h2 = Round(Value2 * 100);
    std::vector<uint8_t> is1(Isodosy.size()), is2(Isodosy.size());
    bool any1 = false, any2 = false;
    for (size_t i = 0; i < Isodosy.size(); ++i) {
      is1[i] = SameLevel(Isodosy[i].Value, h1);
      is2[i] = SameLevel(Isodosy[i].Value, h2);
      any1 = any1 || is1[i];
      any2 = any2 || is2[i];
    }
    if (!any1 || !any2) return false;
    const uint16_t s1 = StoredLevel(Value1), s2 = StoredLevel(Value2);
    for (size_t i = 0; i < Isodosy.size(); ++i) {
      if (is1[i]) {
        Isodosy[i].Value = s2;
      } else if (is2[i]) {
        Isodosy[i].Value = s1;
      }
    }
    if (srt) Sort();
    return true;
  } catch (const std::exception& e) {
    Report("SwapValue", e.what());
    return false;
  }
}

bool TParametryZobrazeniIsodos::SetValue(int32_t CI, double NewValue) {
  try {
    // CI counts from 1, so level CI is element CI - 1. A NewValue that is already present is
    // refused.
    if (CI < 1 || CI > PocetIsodos() || FindLevel(NewValue) >= 0) return false;
    Isodosy[size_t(CI - 1)].Value = StoredLevel(NewValue);
    Sort();
    return true;
  } catch (const std::exception& e) {
    Report("SetValue", e.what());
    return false;
  }
}

bool TParametryZobrazeniIsodos::ChangeColor(int32_t Device, double Isodosa, TColor NewColor) {
  try {
    const int32_t i = FindLevel(Isodosa);
    if (i < 0) return false;
    RPenForDevice& pen = Isodosy[size_t(i)].Pen;
    (Device == 1 ? pen.Display : pen.Printer).Color = NewColor;
    return true;
  } catch (const std::exception& e) {
    Report("ChangeColor", e.what());
    return false;
  }
}

bool TParametryZobrazeniIsodos::Delete(double Isodosa) {
  try {
    const int32_t i = FindLevel(Isodosa);
    if (i < 0) return false;
    Isodosy.erase(Isodosy.begin() + i);
    return true;
  } catch (const std::exception& e) {
    Report("Delete", e.what());
    return false;
  }
}

bool TParametryZobrazeniIsodos::Delete(int32_t ind) {
  if (ind < 0 || ind >= PocetIsodos()) return false;
  Isodosy.erase(Isodosy.begin() + ind);
  return true;
}

double TParametryZobrazeniIsodos::GetValue(int32_t CI) const {
  if (CI < 1 || CI > PocetIsodos()) return 0;
  // Hundredths back to per cent: 9550 gives 95.5.
  return Isodosy[size_t(CI - 1)].Value * 0.01;
}

double TParametryZobrazeniIsodos::GetValueLowestIsodose() const {
  return Isodosy.empty() ? 0.0 : double(Isodosy.front().Value);
}

TPropertiesOfIsodose TParametryZobrazeniIsodos::GetIsodose(int32_t i) const {
  if (i < 0 || i >= PocetIsodos()) {
    ReportError("Class", kClassWide, "Function", "GetIsodose", "Isodose index is out of range !");
    // An index out of range gives a level of -1 and a default pen.
    return {-1, RPenForDevice{}};
  }
  const RPropertiesOfIsodose& r = Isodosy[size_t(i)];
  return {r.Value * 0.01, r.Pen};
}

void TParametryZobrazeniIsodos::SetPenForIsodose(int32_t CI, const RPenForDevice& Pen) {
  if (CI < 1 || CI > PocetIsodos()) return;
  Isodosy[size_t(CI - 1)].Pen = Pen;
}

bool TParametryZobrazeniIsodos::ShodnyDispleyPrinter(int32_t CI) const {
  if (CI < 1 || CI > PocetIsodos()) return false;
  const RPenForDevice& p = Isodosy[size_t(CI - 1)].Pen;
  // Only colour, style and width are compared.
  return p.Display.Color == p.Printer.Color && p.Display.Style == p.Printer.Style && p.Display.Width == p.Printer.Width;
}

TColor TParametryZobrazeniIsodos::BarvaDavky(double D, bool ClrWsh) const {
  if (Isodosy.empty()) {
    ReportError("Class", kClassWide, "Function", "BarvaDavky", "Properties of isodoses are not created!");
    return -1;
  }
  const RPropertiesOfIsodose& top = Isodosy.back();
  // A dose above the highest level gets that level's colour only when the level is visible.
  // Otherwise the loop looks for a band.
  if (D > top.Value * 0.01 && top.Visible) return top.Pen.Display.Color;
  // Each band runs from one level to the next. A band whose lower level is zero or invisible is
  // skipped, and a dose below the lowest level finds no band. A dose equal to a shared level falls
  // in the lower band, which is found first.
  for (size_t i = 1; i < Isodosy.size(); ++i) {
    const RPropertiesOfIsodose& L = Isodosy[i - 1];
    const RPropertiesOfIsodose& U = Isodosy[i];
    if (L.Value == 0 || !L.Visible) continue;
    const double b = L.Value * 0.01, c = U.Value * 0.01;
    if (!(b <= D && D <= c)) continue;
    if (!ClrWsh) return L.Pen.Display.Color;
    // Two levels of one value (possible only in a hand-made record) give the lower colour.
    const double t = c > b ? (D - b) / (c - b) : 0.0;
    int32_t lr, lg, lb, ur, ug, ub;
    SplitColorRGB(L.Pen.Display.Color, lr, lg, lb);
    SplitColorRGB(U.Pen.Display.Color, ur, ug, ub);
    auto blend = [t](int32_t l, int32_t u) { return Round((1 - t) * l + t * u); };
    return ComposeColorRGB(blend(lr, ur), blend(lg, ug), blend(lb, ub));
  }
  return -1;
}

TColor TParametryZobrazeniIsodos::BarvaIsodozy(double Level) const {
  try {
    if (Isodosy.empty()) throw EVemraError("Properties of isodoses are not created !");
    const int32_t h = Round(Level * 100);
    for (const RPropertiesOfIsodose& r : Isodosy) {
      // Invisible levels are passed over, so a level that exists but is hidden gives -1.
      if (r.Visible && SameLevel(r.Value, h)) return r.Pen.Display.Color;
    }
    return -1;
  } catch (const std::exception& e) {
    ReportError("Class", kClassWide, "Function", "BarvaIsodozy", e.what());
    return -1;
  }
}

void TParametryZobrazeniIsodos::Sort() {
  // Ascending; levels of equal value keep their order.
  std::stable_sort(Isodosy.begin(), Isodosy.end(),
                   [](const RPropertiesOfIsodose& a, const RPropertiesOfIsodose& b) { return a.Value < b.Value; });
}
