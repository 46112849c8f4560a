#pragma once
// The one image type of the planning library: a matrix of unsigned 16-bit pixels laid over a
// millimetre rectangle, with a pixel size, a display window and a maximum value. CT slices hold
// CT numbers shifted by +1000 (air 0, water 1000); MR, PET, DRR, simulator and portal images and
// the density images of table tops use the same object.
//
// Geometry: row i, column j sits at (ZarMM.Left + j * PixelSize.X, ZarMM.Bottom + i * PixelSize.Y);
// row 0 is the bottom edge and a pixel's value belongs to its lower-left corner for interpolation.
// All rows have the length of row 0.
//
// The object has no stored-object header: the objects that contain an image write its record
// inside their own.

#include "core/stream.h"
#include "core/types.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

// Kind of image: selects display windows and offsets.
enum TTypCTMatice : uint8_t { CTM_R, CTM_AHE, CTM_Paint, CTM_NMR, CTM_PET, CTM_Port, CTM_DRR, CTM_Sim };

class TCTMaticeObjekt {
 public:
  TRectR ZarMM;
  TPointR PixelSize;
  TCTWindow CTWindow;
  int32_t MaxCT = 0;
  TCTMatice Matice;

  // An image without pixels and with every field zero (the state a record is read into).
  TCTMaticeObjekt() = default;
  // An image of zero pixels covering MMRect with pixel size PS; the extent is rebuilt from its
  // left and bottom edges as a whole number of pixels. Throws EVemraError when the extent and
  // pixel size give no sensible pixel count.
  TCTMaticeObjekt(const TRectR& MMRect, const TPointR& PS);
  // RozMat.Y rows by RozMat.X columns of zero; extent and pixel size are stored unchanged.
  TCTMaticeObjekt(const TRectR& MMRect, const TPointR& PS, const TPoint& RozMat);

  // From a picture: one pixel per bitmap pixel, 1 mm square, the mean of each pixel's bytes
  // (8-, 24- and 32-bit formats; other formats give zero pixels). The top scan line becomes row 0.
  static std::unique_ptr<TCTMaticeObjekt> VytvorCTMaticiObjektZBitmapy(TTypCTMatice TM, const QImage& Bitmapa);

  // Reads the record. A record whose dimensions cannot be real (negative columns, more than
  // kMaxMatrixSide on a side, more pixels than the stream holds) throws EStreamError before
  // anything is allocated.
  static std::unique_ptr<TCTMaticeObjekt> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const;

  // A copy owned by the caller; the extent is rebuilt as by the first constructor.
  std::unique_ptr<TCTMaticeObjekt> Copy() const;
  // A new image over Rect with pixel size PxSz, each pixel taken from the pixel of this image
  // that contains its position (0 outside).
  std::unique_ptr<TCTMaticeObjekt> NovaCTMatice(const TPointR& PxSz, const TRectR& Rect) const;

  // --- Properties ---
  const TRectR& RectMM() const { return ZarMM; }
  // Stores the extent and derives the pixel size from the matrix size. An image without pixels
  // keeps its pixel size.
  void SetMMRect(const TRectR& Rect);
  const TPointR& PixelSize_p() const { return PixelSize; }
  // Rescales the extent about the millimetre origin by new / old pixel size, then stores the new
  // pixel size. An axis whose old pixel size is zero keeps its extent.
  void SetPixelSize_p(const TPointR& PS);
  TCTWindow& CTWindow_p() { return CTWindow; }
  const TCTWindow& CTWindow_p() const { return CTWindow; }
  TCTMatice& Matice_p() { return Matice; }
  const TCTMatice& Matice_p() const { return Matice; }
  int32_t MaxCT_p() const { return MaxCT; }
  void SetMaxCT_p(int32_t v) { MaxCT = v; }

  // --- Size ---
  int32_t Rows() const { return int32_t(Matice.size()); }
  int32_t Columns() const { return Matice.empty() ? 0 : int32_t(Matice[0].size()); }
  TSize RozmeryMatice() const;          // cx = columns, cy = rows
  int64_t PocetBoduMatice() const;      // rows * columns
  TRect GetPixelRect() const;           // (0, rows - 1, columns - 1, 0); zero without a matrix

  // --- Pixels ---
  void VynulovaniMatice();
  uint16_t GetValueOfMatrix(int32_t i, int32_t j) const;  // 0 outside the matrix
  uint16_t GetValueOfMatrix(const TPointR& P) const;      // the pixel containing P; 0 outside
  uint16_t BilinearniTransformace(const TPointR& P) const;
  uint16_t GetValueOfMatrix_interpol(const TPointR& P) const;
  void SetValueOfMatrix(int32_t i, int32_t j, uint16_t CTNumber);  // ignored outside
  void SetValueOfMatrix(const TPointR& P, uint16_t CTNumber);
  TPointR GetPointZIndexu(int32_t i, int32_t j) const;
  void SpoctiMaxCT();
  int32_t SpoctiMinCT() const;

  // --- Display ---
  uint8_t GetOdstinSedi(uint16_t CTNumber) const;
  uint8_t GetOdstinSedi(const TPointR& P) const;
  // Grey levels, one byte per pixel; scan line r shows row r.
  QImage Vytvor8bitBmp() const;
  // 32-bit picture through the window, grey or in one of the colour scales chosen by Clr (red 255,
  // yellow 65535, purple 8388736, cyan 16776960, blue 16711680; any other colour gives grey).
  // Scan line r shows row r, or row rows - 1 - r when Mirroring.
  QImage VytvorBitmapu(TColor Clr, bool Mirroring) const;
  // One row as DICOM pixel data: 2 bytes per column, little-endian. Throws EVemraError for a
  // rescale slope of zero or not finite.
  QByteArray GetRadekMatice(TypMatice TM, int32_t i, float Resc_a, float Resc_b, bool Zrcadleni) const;

  // --- Geometric operations (in place) ---
  void Zrcadleni(char MirrorAxis);  // 'Y' or 'y' mirrors left-right, any other top-bottom
  void RotaceCTMatice(double Uhel);  // radians, about the millimetre origin
  void PosunCTMatice(const TPointR& Shf);
  // Resamples to NRozliseni x NRozliseni square pixels. Throws EVemraError for a size below 1 or
  // above kMaxMatrixSide, and when the extent of an image with pixels gives no positive pixel
  // size; the image is unchanged then. An image without pixels becomes NRozliseni x NRozliseni
  // zeros (a size it already has on its longer side changes nothing).
  void ZmenaRozliseni(int32_t NRozliseni);
  // Local contrast stretch over a (2 * AHEDelta + 1) square neighbourhood.
  void VytvoreniMaticeAHE(int32_t AHEDelta);
  // Sets the pixels under the points of segment AB, at most 1 mm apart, to CTValue. An end
  // that is not finite (or a segment of 2^62 mm or more) changes nothing: one error line.
  void VypaleniUseckyDoCTMatice(const TPointR& A, const TPointR& B, uint16_t CTValue);

  // --- Windows ---
  void RenormalizaceCTMatice(TTypCTMatice TM);
  void NastavStandardniOkno(TTypCTMatice TM, const QString& cast);
  void NastavSirokeOkno(TTypCTMatice TM, int32_t SuperMax);

  // The largest side a matrix may have (rows or columns).
  static constexpr int32_t kMaxMatrixSide = 65535;
  // The maximum of a newly created image.
  static constexpr int32_t kNewImageMaxCT = 2500;
};

// Entry Grey of the colour scale that VytvorBitmapu uses for Clr, as 0xFFRRGGBB.
uint32_t PictureColourOfGrey(TColor Clr, uint8_t Grey);
