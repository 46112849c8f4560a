#pragma once
// Envelopes of contours built from the extreme meets of horizontal lines, the scaling of a
// contour about its vertex mean, the contour between two contours at a weight, the choice of a
// contour's start vertex, and the computer's name. Stateless; safe to call from worker threads.
// Routines that catch their own failures write one line "unit YProc, function <name>; Error:
// <message>" and return what they hold at that moment.

#include "core/types.h"

#include <QString>

#include <array>
#include <string_view>

// The left-most (index 0) and right-most (index 1) meet of one horizontal line.
using TDvojiceBoduReal = std::array<TPointR, 2>;

// Whether the line at height y meets a segment of any curve (ends included). P[0] gets the
// left-most and P[1] the right-most meet; their X start at 99999 and -99999, and the Y members
// of a point that no curve improves are left as given.
bool Pruseciky_Y(const D2ArrayOfRPoints& K, double y, TDvojiceBoduReal& P);

// Left/right pairs into a closed outline: the points at odd positions in order, then those at
// even positions in reverse (for more than two points), closed by a copy of the first point.
void UpravObrysu(ArrayOfRPoints& W);

// Closed outline around two contours from the extreme meets of horizontal lines stepped over
// their height (at most 5 mm apart): the right-most meets upwards, the left-most downwards.
// Contours that lie at one height give the outline of that one line.
ArrayOfRPoints Obalka_Obrysu(const ArrayOfRPoints& A, const ArrayOfRPoints& B);

// The same around the curves K and the contour C, with lines a whole number of millimetres apart
// (at most 5) from below yMin to above yMax. Empty when yMax lies so far below yMin that no
// positive line spacing follows.
ArrayOfRPoints Obalka_Obrysu(const D2ArrayOfRPoints& K, const ArrayOfRPoints& C, double yMin, double yMax);

// Closed outline through the left-most points of the curves in order and their right-most
// points in reverse; yMin and yMax get the height range of all points (left as they were for
// an empty set).
ArrayOfRPoints OutlineFromCurveExtremes(const D2ArrayOfRPoints& K, double& yMin, double& yMax);

// Each point scaled by f about the vertex mean of C, then shifted. A one-point contour is its
// own mean.
ArrayOfRPoints ExtrapolaceObrysu(const TPointR& shift, const ArrayOfRPoints& C, double f);

// The contour at weight w between A (w = 0) and B (w = 1): both resampled to
// ContourResamplingCount points, their starts aligned on the middle line across their
// narrower extent, and blended point by point.
ArrayOfRPoints InterpolaceKrivky(const ArrayOfRPoints& A, const ArrayOfRPoints& B, double w);

// Makes a closed contour start at a chosen vertex: mode -1 the left-most (then lowest), -2 the
// lowest (then left-most), -3 the left-most crossing of the horizontal through the middle of
// its height (inserted as a vertex), -4 the lowest crossing of the vertical through the middle
// of its width (inserted), any other value that index. Indices outside 1..length-2 leave the
// order unchanged.
void AlignContourStart(ArrayOfRPoints& C, int mode);

// Meets of the vertical line x = Q.X with C taken as closed, by ascending y.
ArrayOfRPoints CrossingsWithVerticalLine(const ArrayOfRPoints& C, const TPointR& Q);

// The computer's network name; empty when the system cannot tell it.
QString GetComputerNameText();

// Writes the error line of these routines: "unit YProc, function <routine>; Error: <message>".
void ReportGeometryUnitError(std::string_view routine, std::string_view message) noexcept;
