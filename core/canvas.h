#pragma once
// Drawing in millimetres.
//
// TPaintCanvas is the plain canvas of the window system: integer device coordinates, a pen, a
// brush, a font, a pen position and the drawing calls, over a QPainter that it does not own. It
// comes in two kinds, a GDI-like canvas (pixels, no antialiasing) and a Direct2D-like canvas
// (device-independent units, antialiased, smooth picture scaling, opacity); the millimetre canvas
// follows different rules on the two.
//
// TXCanvas maps millimetres of the plane being shown (y pointing up) to canvas units with one scale
// for both axes, centres the millimetre rectangle in the pixel rectangle it is given and forwards
// each drawing call to the plain canvas. It does not own the canvas.

#include "core/types.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

class QPainter;

enum class TCanvasKind : uint8_t { GDI, Direct2D };

// Background modes of text and hatched brushes, and fill modes of polygons (window-system values).
inline constexpr int32_t BkModeTransparent = 1, BkModeOpaque = 2;
inline constexpr int32_t FillModeAlternate = 1, FillModeWinding = 2;

// The font of a plain canvas. The glyph height is Height in canvas units (negative: character
// height, positive: cell height); the point size is derived from it through PixelsPerInch.
struct TCanvasFont {
  TColor Color = 0;
  int32_t Height = -11;
  QString Name = QStringLiteral("Tahoma");
  TFontPitch Pitch = fpDefault;
  int32_t PixelsPerInch = 96;
  TFontStyles Style = 0;

  int32_t Size() const;              // -Height * 72 / PixelsPerInch, rounded
  void SetSize(int32_t points);      // Height := -points * PixelsPerInch / 72, rounded
};

class TPaintCanvas {
 public:
  // The painter must be active on its device for as long as the canvas draws.
  TPaintCanvas(QPainter& painter, TCanvasKind kind);

  TCanvasKind Kind() const { return kind_; }
  bool IsDirect2D() const { return kind_ == TCanvasKind::Direct2D; }
  QPainter& Painter() const { return *painter_; }
  // Device pixels per canvas unit: the device's pixel ratio on Direct2D, 1 on GDI.
  TPointR DpiScale() const;

  // Drawing state, changed freely by the owner. Pen modes other than copy are kept but drawn as copy.
  RPen Pen{0, pmCopy, psSolid, {}, 1};
  RBrush Brush{0xFFFFFF, bsSolid, {}};
  TCanvasFont Font;
  TPoint PenPos;
  int32_t CopyMode = 0x00CC0020;  // source copy; kept for the owner, pictures are always copied

  // Returns the previous mode.
  int32_t SetBkMode(int32_t mode);
  int32_t BkMode() const { return bkMode_; }
  void SetPolyFillMode(int32_t mode) { fillMode_ = mode; }
  int32_t PolyFillMode() const { return fillMode_; }

  void MoveTo(int32_t x, int32_t y) { PenPos = {x, y}; }
  void LineTo(int32_t x, int32_t y);
  void Polyline(std::span<const TPoint> points);
  // Start point, then three points per cubic segment; any other count draws nothing.
  void PolyBezier(std::span<const TPoint> points);
  void Polygon(std::span<const TPoint> points);
  // counts[0 .. polygons - 1] points each, in one fill under the polygon fill mode. Inconsistent
  // counts draw nothing.
  void PolyPolygon(std::span<const TPoint> points, std::span<const int32_t> counts, int32_t polygons);
  // Boxes include their Left and Top edges and exclude Right and Bottom.
  void FillRect(const TRect& r);
  void Rectangle(const TRect& r);
  void Ellipse(const TRect& r);
  // The picture stretched into the box; a box given right-to-left or bottom-to-top mirrors it.
  void StretchDraw(const TRect& r, const QImage& graphic, uint8_t opacity = 255);
  void Draw(int32_t x, int32_t y, const QImage& graphic, uint8_t opacity = 255);
  // Text with its top-left corner at (x, y).
  void TextOut(int32_t x, int32_t y, const QString& text);
  TSize TextExtent(const QString& text) const;

 private:
  void UsePen(bool withBrush);
  QPainter* painter_;
  TCanvasKind kind_;
  int32_t bkMode_ = BkModeOpaque;
  int32_t fillMode_ = FillModeAlternate;
};

// An RPen onto the pen of a GDI canvas: colour, style and width; the mode is always copy.
void ApplyRPenToPen(const RPen& Source, RPen& Pen);
// An RPen onto the pen of a Direct2D canvas: colour, style, width at least 1; no mode.
void ApplyRPenToD2DPen(const RPen& Source, RPen& Pen);

class TXCanvas {
 public:
  // Until NastavTransformaci the mapping is x_px = round(x), y_px = round(-y).
  explicit TXCanvas(TPaintCanvas& Cnvs);

  // --- Mapping ---
  void NastavTransformaci(const TRectR& MMR, const TRect& PXR);
  // Throws std::range_error when the mapped point does not fit in 32 bits. The drawing calls
  // below never throw: a point they cannot map costs that call alone, with one error line.
  TPoint MMnaPixel(const TPointR& P) const;
  TPoint MMnaPixel(const TPoint& P) const;  // whole millimetres
  // A point in device pixels back to millimetres, without rounding.
  TPointR PixelNaMM(const TPoint& P) const;
  TRect GetPXRect(const TRectR& MMRect) const;
  TRect GetPXRect(const TRect& MMRect) const;  // whole millimetres
  TRectR GetMMRect() const { return MMRectR; }
  TRect GetViewRect() const { return PixelRect; }
  TPointR GetPixelSize() const { return TPointR{1 / PixelPerMM.X, 1 / PixelPerMM.Y}; }
  // Throws std::range_error when the moved pixel rectangle does not fit in 32 bits.
  void SetOrigin(const TPointR& NewOrig);
  TPointR GetOrigin() const { return TPointR{MMRectR.Left, MMRectR.Top}; }

  // --- Drawing ---
  void MoveTo(double X, double Y) { MoveTo(TPointR{X, Y}); }
  void MoveTo(const TPointR& P);
  void LineTo(double X, double Y) { LineTo(TPointR{X, Y}); }
  void LineTo(const TPointR& P);
  void Polyline(std::span<const TPointR> Points);
  void PolyBezier(std::span<const TPointR> Points);
  void Polygon(std::span<const TPointR> Points);
  void PolyPolygon(std::span<const TPointR> Points, std::span<const int32_t> lpPolyCounts, int32_t aCount);
  void SetPolyFillMode(int32_t iPolyFillMode);
  void FillRect(const TRectR& Rect);
  void Rectangle(const TRectR& Rect);
  void Rectangle(double X1, double Y1, double X2, double Y2) { Rectangle(TRectR{X1, Y1, X2, Y2}); }
  void RectBorder(const TRectR& Rect);
  void Cross(const TPointR& O, int32_t Size);
  void Ellipse(const TRectR& Rect);
  void Ellipse(double X1, double Y1, double X2, double Y2) { Ellipse(TRectR{X1, Y1, X2, Y2}); }
  void StretchDraw(const TRectR& Rect, const QImage& Graphic, uint8_t Pruhlednost);
  void Draw(double X, double Y, const QImage& Graphic, uint8_t Pruhlednost);
  void TextOut(double X, double Y, const QString& Text) { TextOut(TPointR{X, Y}, Text); }
  void TextOut(const TPointR& P, const QString& Text);
  int32_t TextWidth(const QString& Text) const;   // whole millimetres
  int32_t TextHeight(const QString& S) const;     // whole millimetres
  int32_t SetBkMode(int32_t Mode);

  // --- Properties ---
  RPen Pen() const;
  void SetPen(const RPen& P);
  RBrush Brush() const;
  void SetBrush(const RBrush& B);
  RFont Font() const;
  void SetFont(const RFont& F);
  TPaintCanvas* Canvas_p() const { return D2DCanvas ? D2DCanvas : GDICanvas; }
  // A canvas of the other kind replaces the current one; one of the same kind is ignored.
  void SetCanvas_p(TPaintCanvas& Cnvs);
  void SetCopyMode(int32_t Mode);
  TPointR PixelPerMM_p() const { return PixelPerMM; }
  TPaintCanvas* D2DCanvas_p() const { return D2DCanvas; }
  TPaintCanvas* GDICanvas_p() const { return GDICanvas; }
  // The painter of the GDI canvas, or none on Direct2D.
  QPainter* GDIHandle() const;
  TRectR MMRectR_p() const { return MMRectR; }
  TRect PixelRect_p() const { return PixelRect; }
  TPointR g_DPIScale_p() const { return g_DPIScale; }

 private:
  std::vector<TPoint> MapPoints(std::span<const TPointR> points) const;
  // One coordinate mapped to device units, rounded, in 64 bits; throws when not finite.
  int64_t MMnaPixelX(double X) const;
  int64_t MMnaPixelY(double Y) const;
  // A device coordinate as the plain canvas takes it; throws std::range_error beyond 32 bits.
  static int32_t Narrow(int64_t v);

  TPaintCanvas* GDICanvas = nullptr;
  TPaintCanvas* D2DCanvas = nullptr;
  TPointR PixelPerMM{1, 1};
  TRectR MMRectR;
  TRect PixelRect;
  TPointR g_DPIScale;
};
