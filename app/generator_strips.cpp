// How many strips of the gap width a pattern makes of the field along the leaves' motion: one
// count that the patterns build with and that the window judges a typed gap or field size by, so
// that a value the window takes is one the pattern can build.

#include "app/generator_patterns.h"

#include "core/language_text.h"
#include "core/stream.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <cmath>
#include <string>

namespace {

// How a pattern divides the field: by the gap width or by half of it; the margin by which a half
// field may pass the leaf reach before the pattern cuts the field; and whether the field rounds
// up to one more strip only where the leaves reach that strip's far edge less the minimum leaf gap
// (otherwise where they reach the near edge of it).
struct TDivision {
  double unit;
  double margin;
  bool upToFarEdge;
  const char* what;
};

}  // namespace

int32_t TruncCount(double value, const char* what) {
  if (!std::isfinite(value) || value < -1e9 || value > 1e9)
    throw EVemraError(std::string("the ") + what + " cannot be counted: check the field size and the gap width");
  return int32_t(std::trunc(value));
}

int32_t StripsNeeded(int32_t tab, int32_t pattern) {
  if ((tab == 1 && pattern == 0) || (tab == 2 && (pattern == 0 || pattern == 2))) return 1;
  if (tab == 2 && (pattern == 3 || pattern == 4)) return 2;
  return 0;
}

bool BeyondLeafReach(double size, double margin, double reach) { return size / 2 - margin > reach + 1e-9; }

int32_t StripCount(int32_t tab, int32_t pattern, const TStripGeometry& g) {
  const double w = g.gap, D = g.minLeafGap, L = g.reach, M = g.maxField;
  TDivision d{};
  if (tab == 1 && pattern == 0) {
    d = {w, w, false, "strips"};
  } else if (tab == 2 && pattern == 0) {
    d = {w, D, true, "windows"};
  } else if (tab == 2 && pattern == 2) {
    d = {w, w, false, "strips"};
  } else if (tab == 2 && (pattern == 3 || pattern == 4)) {
    d = {w / 2, D, true, "half gaps"};
  } else {
    throw EVemraError("pattern " + std::to_string(pattern) + " of family " + std::to_string(tab) +
                      " does not divide the field by the gap width");
  }
  double S = g.motionX ? g.field.X : g.field.Y;
  // The static strips check the reach on the X size whatever the MLC's axis: a cut there changes
  // the motion-axis size only where the leaves travel along X.
  const double checked = tab == 1 ? g.field.X : S;
  if (BeyondLeafReach(checked, d.margin, L) && (tab != 1 || g.motionX)) S = (L + d.margin) * 2;
  int32_t G = TruncCount(S / 2 / d.unit, d.what);
  const double farEdge = (G + 1) * d.unit;
  if (std::abs(S / 2 - G * d.unit) > std::abs(S / 2 - farEdge) && M / 2 >= farEdge &&
      L >= (d.upToFarEdge ? farEdge - D : G * d.unit)) {
    ++G;
  }
  return G;
}

TStripGeometry TGeneratorRun::StripGeometry() const {
  return {out->FSize, MotionX(), in->GapW, LeafReach(), MaxMotionField(), MinLeafGap()};
}

void TGeneratorRun::RequireStrips(int32_t count, const char* logText) const {
  if (count >= StripsNeeded(in->Tab, in->Pattern)) return;
  const double size = MotionX() ? out->FSize.X : out->FSize.Y;
  throw EPatternRefusal(logText, StripRefusal(size, in->GapW));
}

QString StripRefusal(double motionSize, double gap) {
  return LanguageText(3202).arg(QString::number(motionSize), QString::number(gap));
}

bool DividesFieldByGap(int32_t tab, int32_t pattern) { return StripsNeeded(tab, pattern) > 0; }

bool MakesStrips(const TGeneratorInputs& in) {
  const int32_t needed = StripsNeeded(in.Tab, in.Pattern);
  if (needed == 0) return true;
  const TXOzarovac* machine = in.OzrJed ? in.OzrJed->Ozr() : nullptr;
  const TMLC* mlc = machine ? machine->MLC.get() : nullptr;
  if (!mlc || mlc->NumberOfLeafs <= 0) return true;  // no plan is built at all: nothing to judge
  if (!std::isfinite(in.FSize.X) || !std::isfinite(in.FSize.Y) || !std::isfinite(in.GapW) || in.GapW <= 0) return false;
  const bool motionX = mlc->Axis == OsaX;
  const TPointR largest = in.OzrJed->MaxPole_p();
  // The generator's beams carry no wedge or applicator, so the largest field is the unit's. The
  // least gap of opposing leaves is the MLC's own: on an MLC with a carriage it follows where the
  // carriage stands, which only a built beam knows, and is never less; a larger least gap only cuts
  // the field wider and lets it round up sooner, so there the judgement errs towards refusing.
  const TStripGeometry g{in.FSize, motionX, in.GapW, -double(mlc->GetLimityListku(0).Y),
                         motionX ? largest.X : largest.Y, double(mlc->MinMezera)};
  try {
    return StripCount(in.Tab, in.Pattern, g) >= needed;
  } catch (const EVemraError&) {
    return false;  // a quotient too large to count
  }
}
