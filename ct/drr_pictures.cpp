// The DRR's own pictures: drawn on a view, printed, and the empty export picture.

#include "core/canvas.h"
#include "ct/beam_images.h"

#include <QPainter>

#include <utility>

namespace {

constexpr TColor kGrey = 0x808080;
// The value printing gives to the background, so that it prints white.
constexpr uint16_t kPrintedBackground = 10000;

}  // namespace

void TDRR::Vykresleni(TXCanvas& Canvas, double Pruhlednost) const {
  if (!CTMatice) return;
  const uint8_t opacity = OpacityFromTransparency(Pruhlednost);
  auto mirrored = CTMatice->Copy();
  mirrored->Zrcadleni('X');
  // Into the matrix's own extent, not the mirrored copy's.
  Canvas.StretchDraw(CTMatice->RectMM(), mirrored->VytvorBitmapu(kGrey, true), opacity);
}

void TDRR::VytisteniQR(TXCanvas& Canvas) const {
  if (!CTMatice) return;
  auto copy = CTMatice->Copy();
  for (auto& row : copy->Matice_p())
    for (uint16_t& v : row)
      if (v == 0) v = kPrintedBackground;
  TRectR extent = copy->RectMM();
  std::swap(extent.Top, extent.Bottom);
  const TRect r = Canvas.GetPXRect(extent);
  copy->Zrcadleni('X');
  Canvas.Canvas_p()->StretchDraw(r, copy->VytvorBitmapu(kGrey, true));
}

std::unique_ptr<QImage> TDRR::ExportTBitmap() const {
  if (!CTMatice) return nullptr;
  auto img = std::make_unique<QImage>(2 * CTMatice->Columns(), 2 * CTMatice->Rows(), QImage::Format_RGB888);
  img->fill(0);
  return img;
}
