#pragma once
// Markers drawn on the millimetre canvas: a filled round point marker and a triangular arrow.

#include "core/canvas.h"
#include "core/types.h"

#include <cstdint>

// A filled circle at P in Color, with a larger disc of OuterColor behind it unless OuterColor is
// -1. The radii come from the width of the canvas's view rectangle divided by Zoom; they are
// whole pixels and at least 1 (Zoom above 99) or 2. The canvas's pen and brush are restored.
void DrawPointMarker(TXCanvas& Canvas, const TPointR& P, TColor Color, TColor OuterColor, double Zoom);

// The closed outline of a triangle 15 mm long and 10 mm wide with its apex at P, drawn with the
// current pen. It points down from the apex; Direction 1001, 1002 and 1003 turn it by -90, +90
// and 180 degrees about P.
void DrawArrowMarker(const TPointR& P, int32_t Direction, TXCanvas& Canvas);
