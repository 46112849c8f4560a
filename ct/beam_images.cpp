/*
 * Implements a simulator image (TSimImg) and a DRR image (TDRR), each built around an owned image
 * matrix that may be null. Extent, window and picture requests go to that matrix and give empty or
 * default values when it is absent. Screen drawing and DICOM bitmaps use a vertically mirrored
 * copy, while textures draw the grey picture upside down into a 256 by 256 image. Load reads
 * fields in the order Save writes them, and TDRR's Load and Copy rebuild its texture from the
 * matrix afterwards.
 */
#include "ct/beam_images.h"

#include "core/canvas.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "ct/simulation_curve.h"
#include "geometry/points.h"

#include <QPainter>

#include <algorithm>

namespace {

// Every picture is drawn from the matrix in grey.
constexpr TColor kGrey = 0x808080;

// The matrix turned upside down (rows reversed, extent mirrored about y = 0).
std::unique_ptr<TCTMaticeObjekt> MirroredCopy(const TCTMaticeObjekt& M) {
  // Mirrors a copy, so the stored matrix keeps its orientation for saving and extent queries.
  auto c = M.Copy();
  c->Zrcadleni('X');
  return c;
}

// The extent with Left <= Right and Bottom <= Top.
TRectR Normalised(const TRectR& r) {
  // Fields go Left, Top, Right, Bottom: {10, 0, 0, 5} becomes Left 0, Top 5, Right 10, Bottom 0.
  return TRectR{std::min(r.Left, r.Right), std::max(r.Top, r.Bottom), std::max(r.Left, r.Right),
                std::min(r.Top, r.Bottom)};
}

void ScaleToBitmap(const TCTMaticeObjekt& M, const QImage& Bitmap, TXCanvas& XCanvas) {
  // The device rectangle ends at the last pixel index, so a 512-pixel-wide bitmap maps to 0..511.
  XCanvas.NastavTransformaci(Normalised(M.RectMM()), TRect{0, 0, Bitmap.width() - 1, Bitmap.height() - 1});
}

// The grey picture of the matrix stretched upside down into a new black 256 x 256 picture.
TOwnedTexture TextureOf(const TCTMaticeObjekt& M, int32_t FilmDistance) {
  TOwnedTexture t;
  t.Obraz = std::make_unique<QImage>(256, 256, QImage::Format_RGB888);
  t.Obraz->fill(0);
  {
    const QImage grey = M.VytvorBitmapu(kGrey, true);
    // The painter lives only in this block, so it is destroyed, ending its painting, before the
    // image is handed on.
    QPainter painter(t.Obraz.get());
    TPaintCanvas canvas(painter, TCanvasKind::GDI);
    // Top 255 and Bottom 0 reverse the vertical direction relative to a device rectangle whose Top
    // is the smaller y.
    canvas.StretchDraw(TRect{0, 255, 255, 0}, grey);
  }
  t.Textura.ZarMM = M.RectMM();
  // Points into the image owned by t.Obraz; moving t moves only the unique_ptr, so this address
  // stays the same while the texture holds the image.
  t.Textura.Bmp = t.Obraz.get();
  t.Textura.FFD = FilmDistance;
  return t;
}

std::unique_ptr<TVemraList> CopyCurves(const TVemraList& L) {
  auto c = std::make_unique<TVemraList>();
  c->CollNum1 = L.CollNum1;
  c->CollNum2 = L.CollNum2;
  c->CollNum3 = L.CollNum3;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const auto* k = L.ItemAs<TSimulKrivka>(i);
    // An item of another type aborts the whole copy; the partial list is freed with its
    // unique_ptr.
    if (!k) throw EVemraError("The curve list of a DRR holds an item that is not a simulation curve");
    c->Add(k->Copy());
  }
  return c;
}

}  // namespace

uint8_t OpacityFromTransparency(double Pruhlednost) {
  // Maps a transparency percentage to opacity: 0 gives 255, 100 gives 0, and values beyond the
  // range are clamped, so 150 gives 0.
  return uint8_t(std::clamp(Round((1 - Pruhlednost / 100) * 255), 0, 255));
}

// --- TSimImg --------------------------------------------------------------------------------

TSimImg::TSimImg(std::unique_ptr<TCTMaticeObjekt> CTMO, int32_t F) : CTMatice(std::move(CTMO)), FFD(F) {
  if (!CTMatice) throw EVemraError("A simulator image needs an image matrix");
}

std::unique_ptr<TSimImg> TSimImg::Load(TStreamReader& F) {
  auto s = std::make_unique<TSimImg>();
  s->LoadBase(F);
  F.readString(s->SOPI_UID);
  F.read(s->FFD);
  F.read(s->SAD_Ozr);
  // Read only to stay in step with the 0 that Save writes here.
  F.get<int32_t>();  // written 0, ignored: the matrix follows whatever it holds
  s->CTMatice = TCTMaticeObjekt::Load(F);
  F.get<int32_t>();  // end marker, value ignored
  return s;
}

void TSimImg::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(SOPI_UID);
  F.write(FFD);
  F.write(SAD_Ozr);
  F.write<int32_t>(0);
  // The record always carries a matrix; an image without one stores an empty matrix.
  if (CTMatice) {
    CTMatice->Save(F);
  } else {
    TCTMaticeObjekt().Save(F);
  }
  F.write<int32_t>(0);
}

std::unique_ptr<TSimImg> TSimImg::Copy() const {
  auto c = std::make_unique<TSimImg>();
  c->SOPI_UID = SOPI_UID;
  // The matrix is deep-copied; a null matrix stays null.
  if (CTMatice) c->CTMatice = CTMatice->Copy();
  c->FFD = FFD;
  c->SAD_Ozr = SAD_Ozr;
  return c;
}

void TSimImg::Vykresleni(TXCanvas& Canvas, double Pruhlednost) const {
  if (!CTMatice) return;
  const uint8_t opacity = OpacityFromTransparency(Pruhlednost);
  // A mirrored copy is built on every draw and released at the end of this statement.
  const QImage picture = MirroredCopy(*CTMatice)->VytvorBitmapu(kGrey, true);
  // Into the matrix's own extent, not the mirrored copy's.
  Canvas.StretchDraw(CTMatice->RectMM(), picture, opacity);
}

void TSimImg::Vytisteni(TXCanvas& Canvas) const {
  if (!CTMatice) return;
  // Printing maps the millimetre extent to device pixels itself and uses the unmirrored matrix,
  // unlike the screen drawing.
  const TRect r = Canvas.GetPXRect(CTMatice->RectMM());
  Canvas.Canvas_p()->StretchDraw(r, CTMatice->VytvorBitmapu(kGrey, false));
}

void TSimImg::ScaleDCMBitmap(const QImage& Bitmap, TXCanvas& XCanvas) const {
  if (CTMatice) ScaleToBitmap(*CTMatice, Bitmap, XCanvas);
}

QImage TSimImg::ExportBitmapy() const { return CTMatice ? CTMatice->VytvorBitmapu(kGrey, true) : QImage(); }

QImage TSimImg::PrazdnaBitmapa() const {
  if (!CTMatice) return QImage();
  QImage img(CTMatice->Columns(), CTMatice->Rows(), QImage::Format_RGB888);
  img.fill(0);
  return img;
}

QImage TSimImg::VytvoreniDCMBitmapy() const { return CTMatice ? MirroredCopy(*CTMatice)->Vytvor8bitBmp() : QImage(); }

TOwnedTexture TSimImg::VytvoreniSimImgTextury() const { return CTMatice ? TextureOf(*CTMatice, FFD) : TOwnedTexture{}; }

TRectR TSimImg::GetMMRect() const { return CTMatice ? CTMatice->RectMM() : TRectR{}; }

void TSimImg::SetMMRect(const TRectR& NewValue) {
  if (CTMatice) CTMatice->SetMMRect(NewValue);
}

TCTWindow TSimImg::GetCTOkno() const { return CTMatice ? CTMatice->CTWindow_p() : TCTWindow{}; }

void TSimImg::SetCTOkno(const TCTWindow& NewValue) {
  if (CTMatice) CTMatice->CTWindow_p() = NewValue;
}

// --- TDRR -----------------------------------------------------------------------------------

TDRR::TDRR(const D2ArrayOfRPoints& Contour, int32_t FFD, int32_t SgNo) : ERTG(1.0f), TypCTMat(CTM_R), SegNo(SgNo) {
  // Any failure here, an empty contour set included, is logged and leaves the image with no
  // matrix, no outline and SFD 0 instead of propagating.
  try {
    if (Contour.empty()) throw EVemraError("ObrTela=nil");
    // The outline is the first contour, while the matrix spans the bounding rectangle of all of
    // them.
    Obrys = Contour.front();
    ObrTela = Contour;
    auto m = std::make_unique<TCTMaticeObjekt>(BoundingRectRSet(ObrTela), TPointR{1.0, 1.0});
    m->CTWindow_p() = TCTWindow{pozitiv, {}, 0, 1000};
    CTMatice = std::move(m);
    SFD = FFD;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("class: TDRR, constructor Init; Error: ") + e.what());
    CTMatice.reset();
    Obrys.clear();
    ObrTela.clear();
    SFD = 0;
  }
}

std::unique_ptr<TDRR> TDRR::Load(TStreamReader& F) {
  auto d = std::make_unique<TDRR>();
  d->LoadBase(F);
  F.readString(d->SOPI_UID);
  // Save writes 1 when a matrix follows and 0 when none does.
  if (F.get<int32_t>(0) >= 1) d->CTMatice = TCTMaticeObjekt::Load(F);
  F.readArray(d->Obrys);
  F.read(d->SFD);
  F.read(d->ERTG);
  // A chain marker of 0 or less ends the records of older writers here.
  if (F.readMarker() > 0) {
    // The curve count; the list is present only when the count is positive, matching Save below.
    if (F.get<int32_t>(0) > 0) {
      d->SimulKrivky = std::make_unique<TVemraList>();
      d->SimulKrivky->LoadItems(ClassRefOf<TSimulKrivka>(), F);
    }
    F.get<int32_t>();  // end marker, value ignored
  }
  // The texture is not in the stream; it is rebuilt from the loaded matrix.
  d->DRRT_ = d->VytvoreniDRRTextury();
  return d;
}

void TDRR::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(SOPI_UID);
  F.write<int32_t>(CTMatice ? 1 : 0);
  if (CTMatice) CTMatice->Save(F);
  F.writeArray(Obrys);
  F.write(SFD);
  F.write(ERTG);
  // Chain marker 1 tells Load that the curve section follows.
  F.write<int32_t>(1);
  const int32_t curves = SimulKrivky ? SimulKrivky->Count() : 0;
  F.write(curves);
  if (curves > 0) SimulKrivky->Save(F);
  F.write<int32_t>(0);
}

std::unique_ptr<TDRR> TDRR::Copy() const {
  auto c = std::make_unique<TDRR>();
  c->SOPI_UID = SOPI_UID;
  if (CTMatice) c->CTMatice = CTMatice->Copy();
  c->Obrys = Obrys;
  c->SFD = SFD;
  c->ERTG = ERTG;
  if (SimulKrivky) c->SimulKrivky = CopyCurves(*SimulKrivky);
  // Built from the copy's own matrix, so the copy's texture points into its own image, not the
  // source's.
  c->DRRT_ = c->VytvoreniDRRTextury();
  return c;
}

TOwnedTexture TDRR::VytvoreniDRRTextury() const { return CTMatice ? TextureOf(*CTMatice, SFD) : TOwnedTexture{}; }

void TDRR::ScaleDCMBitmap(const QImage& Bitmap, TXCanvas& XCanvas) const {
  if (CTMatice) ScaleToBitmap(*CTMatice, Bitmap, XCanvas);
}

QImage TDRR::VytvoreniDCMBitmapy() const { return CTMatice ? MirroredCopy(*CTMatice)->Vytvor8bitBmp() : QImage(); }

TRectR TDRR::GetMMRect() const { return CTMatice ? CTMatice->RectMM() : TRectR{}; }

TCTWindow TDRR::GetCTOkno() const { return CTMatice ? CTMatice->CTWindow_p() : TCTWindow{}; }

void TDRR::SetCTOkno(const TCTWindow& NewValue) {
  if (CTMatice) CTMatice->CTWindow_p() = NewValue;
}
