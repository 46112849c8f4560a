#pragma once
// Helpers of the step-and-shoot crossing search, shared by the sequencer and its tests (not part
// of the beam's interface).

#include "beam/beam.h"

#include <cstdint>
#include <string_view>
#include <vector>

// A new list without the crossing pairs no wider than threshold: kind "Peak" examines the
// intervals above the level (entries 0-1, 2-3, ...), any other kind the gaps between them
// (entries 1-2, 3-4, ...), so that neighbouring intervals merge.
std::vector<float> DropNarrowCrossingPairs(const std::vector<float>& crossings, double threshold, std::string_view kind);
// The same, in place.
void DropNarrowCrossingPairsInPlace(std::vector<float>& crossings, double threshold, std::string_view kind);

// Widens in place every index pair (entries 0-1, 2-3, ...) whose width at grid step `step` is
// not above MinSeg: by one step on the right, or by as many steps on each side as half the
// shortfall needs when it exceeds a step.
void WidenNarrowLeafGaps(std::vector<int32_t>& indices, double MinSeg, double step);

namespace step_shoot {

// Centre of leaf pair i across the leaves (u); the fluence map's row of the pair is y = -centre.
double PairCentre(const TMLeaf& leaf, int32_t i);

// The profile of `map` under every leaf pair, sampled every 1 mm along the pair's centre line,
// with its largest value: a level above it crosses nothing.
struct PairProfile {
  TFunkceR f;
  double max = 0;
  bool changesOnly = false;     // f holds only the samples around changes (LevelProfiles)
  std::vector<uint32_t> runs;   // LevelProfiles: where each monotone run of f begins
};
std::vector<PairProfile> PairProfiles(const TBeam& beam, const TFluencniMapa& map);

// The profiles the sequencer's sweep over the levels reads: sampled as PairProfiles samples them,
// the same largest value, but each kept to its end samples and the two samples of every step
// whose value changes (a profile that is 0 throughout, beyond the map, keeps none). A run of
// equal samples crosses no level, so the crossings of any level are those of the whole profile,
// found in fewer steps. Not for the arc's merging of intervals, which interpolates the whole
// profile: CrossingsOf refuses them there.
std::vector<PairProfile> LevelProfiles(const TBeam& beam, const TFluencniMapa& map);

// The crossing lists of one level in the profiles of `map` (the beam's own map for the
// sequencer, another for a drawing); throws on failure.
D2IntegerArray CrossingsOf(const std::vector<PairProfile>& profiles, const TFluencniMapa& map, double level,
                           double MinSeg, double step, bool arc);

// The same into `result`, whose lists keep their storage from level to level.
void CrossingsInto(D2IntegerArray& result, const std::vector<PairProfile>& profiles, const TFluencniMapa& map,
                   double level, double MinSeg, double step, bool arc);

// The crossings of level L in one profile, as CurveLevelCrossings finds them in the whole
// profile (a LevelProfiles profile is searched run by run), into `out`.
void LevelCrossings(const PairProfile& profile, double L, std::vector<float>& out);

// The grid index of crossing x on the lines left + k * step: the nearer line, half-way taking the
// lower. A crossing at or beyond the last line the scan from the left edge reaches takes that
// line, so the lists keep whole pairs.
int32_t GridIndex(double x, double left, double right, double step);

// The same, the profiles taken from `map` first.
D2IntegerArray Crossings(const TBeam& beam, const TFluencniMapa& map, double level, double MinSeg, double step,
                         bool arc);

}  // namespace step_shoot
