#pragma once
// The projection images a beam carries: the simulator (or portal) image and the digitally
// reconstructed radiograph. Their records inside the beam's stream, construction and copy, and
// the small pictures made from their image matrix (bitmaps, the 256 x 256 texture).

#include "core/image_matrix.h"
#include "core/persistent.h"
#include "core/types.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

class TXCanvas;
class TBeam;
class TCTStudy;
class TProgressBar;

// A texture with the picture it owns: Textura.Bmp points at Obraz (or is none with no picture).
struct TOwnedTexture {
  RDRRTextura Textura;
  std::unique_ptr<QImage> Obraz;
};

// The canvas opacity for a view's transparency in per cent: Round((1 - T / 100) * 255), halves
// to even, kept within 0..255.
uint8_t OpacityFromTransparency(double Pruhlednost);

class TSimImg : public TVemraObject {
 public:
  QString SOPI_UID;
  std::unique_ptr<TCTMaticeObjekt> CTMatice;  // always present
  int32_t FFD = 0;                            // source-film distance, mm
  int32_t SAD_Ozr = 0;                        // source-axis distance of the machine, mm; 0 not set
  std::unique_ptr<QImage> DCMBitmap;          // cached DICOM bitmap; never stored

  TSimImg() = default;  // the state a record is read into
  // Init: takes the matrix over. Throws EVemraError without a matrix.
  TSimImg(std::unique_ptr<TCTMaticeObjekt> CTMO, int32_t F);

  // Reads the record; a damaged record passes its failure to the caller.
  static std::unique_ptr<TSimImg> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // The same UID and distances and a copy of the matrix; no cached bitmap.
  std::unique_ptr<TSimImg> Copy() const;

  // --- Pictures (each returned picture belongs to the caller) ---
  // The picture over the matrix's extent, with the opacity of the transparency in per cent.
  void Vykresleni(TXCanvas& Canvas, double Pruhlednost) const;
  // Printing: the matrix fully opaque in the pixel rectangle of its extent.
  void Vytisteni(TXCanvas& Canvas) const;
  // Maps the matrix's extent onto the pixels of Bitmap.
  void ScaleDCMBitmap(const QImage& Bitmap, TXCanvas& XCanvas) const;
  QImage ExportBitmapy() const;
  // A black 24-bit picture of the matrix size.
  QImage PrazdnaBitmapa() const;
  QImage VytvoreniDCMBitmapy() const;
  TOwnedTexture VytvoreniSimImgTextury() const;

  QString GetDCM_Property() const { return QStringLiteral("MONOCHROME1"); }
  TRectR GetMMRect() const;
  void SetMMRect(const TRectR& NewValue);
  TCTWindow GetCTOkno() const;
  void SetCTOkno(const TCTWindow& NewValue);

  const QString& SOPI_UID_p() const { return SOPI_UID; }
  void setSOPI_UID_p(const QString& v) { SOPI_UID = v; }
  TCTMaticeObjekt* CTMatice_p() const { return CTMatice.get(); }
  QImage* DCMBitmap_p() const { return DCMBitmap.get(); }
  void setDCMBitmap_p(std::unique_ptr<QImage> v) { DCMBitmap = std::move(v); }
  int32_t FFD_p() const { return FFD; }
  void setFFD_p(int32_t v) { FFD = v; }
  int32_t SAD_p() const { return SAD_Ozr; }
  void setSAD_p(int32_t v) { SAD_Ozr = v; }
};

// A DRR. A DRR whose Init failed (or whose record carries no matrix) has no matrix: its
// pictures are empty, its extent and display window all zero, and setting a window does nothing.
class TDRR : public TVemraObject {
 public:
  QString SOPI_UID;
  std::unique_ptr<TCTMaticeObjekt> CTMatice;  // mean relative electron density x 1000; may be none
  ArrayOfRPoints Obrys;                       // the first outline given to Init
  int32_t SFD = 0;                            // focus to image plane, mm
  float ERTG = 0;                             // contrast factor of the calculation
  std::unique_ptr<QImage> DCMBitmap;          // cached DICOM bitmap; never stored
  TTypCTMatice TypCTMat = CTM_R;              // never stored
  std::unique_ptr<TVemraList> SimulKrivky;    // TSimulKrivka, owned; may be none
  D2ArrayOfRPoints ObrTela;                   // body outlines in the image plane; never stored
  int32_t SegNo = 0;                          // segment of the beam's sequence; never stored

  TDRR() = default;  // the state a record is read into
  // Init: an empty 1 mm matrix over the bounding rectangle of the outlines, display window
  // 0..1000. A failure (no outlines among them) writes one error line and leaves the DRR without
  // matrix, with empty outlines and SFD 0.
  TDRR(const D2ArrayOfRPoints& Contour, int32_t FFD, int32_t SgNo);

  // Reads the record and builds the texture; a damaged record passes its failure to the caller.
  static std::unique_ptr<TDRR> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // UID, matrix, outline, SFD, ERTG and the curves, with a new texture; SegNo 0, no body outlines.
  std::unique_ptr<TDRR> Copy() const;

  // --- Pictures ---
  // The texture of the matrix; the empty texture without a matrix.
  TOwnedTexture VytvoreniDRRTextury() const;
  void ScaleDCMBitmap(const QImage& Bitmap, TXCanvas& XCanvas) const;
  QImage VytvoreniDCMBitmapy() const;

  TRectR GetMMRect() const;
  TCTWindow GetCTOkno() const;
  void SetCTOkno(const TCTWindow& NewValue);

  const QString& SOPI_UID_p() const { return SOPI_UID; }
  void setSOPI_UID_p(const QString& v) { SOPI_UID = v; }
  const RDRRTextura& DRRT_p() const { return DRRT_.Textura; }
  QImage* DCMBitmap_p() const { return DCMBitmap.get(); }
  void setDCMBitmap_p(std::unique_ptr<QImage> v) { DCMBitmap = std::move(v); }
  int32_t SFD_p() const { return SFD; }
  void setSFD_p(int32_t v) { SFD = v; }
  TCTMaticeObjekt* CTMatice_p() const { return CTMatice.get(); }
  void setCTMatice_p(std::unique_ptr<TCTMaticeObjekt> v) { CTMatice = std::move(v); }
  TVemraList* SimulKrivky_p() const { return SimulKrivky.get(); }
  void setSimulKrivky_p(std::unique_ptr<TVemraList> v) { SimulKrivky = std::move(v); }
  int32_t SegNo_p() const { return SegNo; }
  void setSegNo_p(int32_t v) { SegNo = v; }

  // --- DRR calculation and DRR pictures (calculation and burnt-in matrix implemented in beam/) ---
  // Fills the matrix with one ray per pixel inside the body outlines (the mean density x 1000 of
  // the body along 600 mm of path next to the image plane, at least 1; 0 outside), computed by
  // WorkerCount() workers that deal out the rows; IRTG is the contrast in thousandths, SegNo the
  // segment whose gantry angle is used. PB (none allowed) advances by one per row; its range is
  // the caller's. The window becomes (0, maximum) and the texture is rebuilt. A failure of any
  // worker, a DRR without matrix, or a study without body model writes one line and leaves the
  // image, window and texture as they were. The beam's start gantry angle is restored always.
  void Vypocet(TCTStudy* CTS, TBeam* Beam, int32_t IRTG, int32_t SegNo, TProgressBar* PB);
  // A copy of the matrix with the field (or MLC) outline, the axes with their millimetre ticks and
  // the blocks ("@vypalit_bloky@") and named structures of SeznamStr (fields separated by ";")
  // burnt in; the caller owns it. CTS is not used. Errors pass to the caller.
  std::unique_ptr<TCTMaticeObjekt> VytvoreniDCMMatice(TCTStudy* CTS, TBeam* Beam, const QString& SeznamStr);
  // The image over its extent with the opacity of the transparency in per cent; nothing without
  // a matrix.
  void Vykresleni(TXCanvas& Canvas, double Pruhlednost) const;
  // Printing: background pixels white, the image mirrored into the pixel rectangle of its extent.
  void VytisteniQR(TXCanvas& Canvas) const;
  // A black 24-bit picture of twice the matrix size, owned by the caller.
  std::unique_ptr<QImage> ExportTBitmap() const;

 private:
  TOwnedTexture DRRT_;  // the texture of the image, with its picture
};
