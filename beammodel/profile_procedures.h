#pragma once
// Procedures on measured dose profiles (x the off-axis position in mm, f the relative dose, x
// ascending) that the building of a photon model applies: normalising, the steepest edges, the
// width and the centre of a profile, and making it symmetric. Stateless; any thread may call
// them on its own profiles.
//
// Scale and FFF select how the field edges are found: a positive Scale multiplies the profile,
// normalised on the axis, by Scale/100 (the renormalisation value, in per cent, of a
// flattening-filter-free beam; callers pass -1 otherwise). For an FFF beam with a negative Scale
// the edges are the steepest gradients instead of the 50 % crossings.
//
// An empty profile stays empty and measures 0. A profile whose reference value (on the axis, or
// its maximum) is 0 or not finite cannot be normalised: its values stay as they are, and its
// width and centre are 0, the value of "no crossing" that the callers' tolerances refuse.

#include "core/types.h"

// Divides every f by the value on the axis (AtAxis, interpolated) or by the largest f, then
// multiplies by Scale/100 when Scale is positive.
void NormalizeProfile(TFunkceR& F, bool AtAxis, double Scale);

// X: the position of the steepest rise, Y: of the steepest fall, sampled every 0.1 mm from the
// first x; the middle of a run of equal extreme slopes. (0, 0) for an empty profile.
TPointR ProfileSteepestEdges(const TFunkceR& F);

// The distance between the two crossings of Level by the profile normalised on the axis (or
// between the steepest edges for FFF with a negative Scale); 0 unless there are exactly two.
double ProfileWidth(const TFunkceR& F, double Scale, double Level, bool FFF);

// The middle of the rising 50 % crossing left of the axis and the falling one right of it (or
// of the steepest edges for FFF with a negative Scale); 0 when either is missing or lies at 0.
double ProfileCentre(const TFunkceR& F, double Scale, bool FFF);

// Replaces F by a profile symmetric about 0 (about its centre first, with Centre) on whole
// millimetres: each value the mean of the two sides where both reach, else the side that does.
void SymmetrizeProfile(TFunkceR& F, bool Centre, double Scale, bool FFF);
