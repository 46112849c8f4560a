#pragma once
// One image slice of a study: its plane and coordinate, the image matrices of the modalities
// that cover it, the display windows per modality, the DICOM identity and geometry of the image
// it came from, and the outlines of the structures on it (at most one per structure name).

#include "core/image_matrix.h"
#include "core/persistent.h"
#include "core/types.h"
#include "ct/beam_images.h"
#include "ct/structures.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class TBolus;
class TCTStudy;
class TXCanvas;

// The kinds shown in the four quadrants of a slice view: upper-left, upper-right, lower-left,
// lower-right.
using TSchemaKukatka = std::array<TypMatice, 4>;

// The matrix a view shows: either one that the slice keeps, or one built for the caller (the
// body-model view), which this object then owns and frees.
class TViewMatrix {
 public:
  TViewMatrix() = default;
  explicit TViewMatrix(TCTMaticeObjekt* kept) : kept_(kept) {}
  explicit TViewMatrix(std::unique_ptr<TCTMaticeObjekt> built) : built_(std::move(built)) {}

  TCTMaticeObjekt* get() const { return built_ ? built_.get() : kept_; }
  TCTMaticeObjekt* operator->() const { return get(); }
  TCTMaticeObjekt& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  // Whether the matrix was built for the caller rather than kept by the slice.
  bool built() const { return built_ != nullptr; }

 private:
  TCTMaticeObjekt* kept_ = nullptr;
  std::unique_ptr<TCTMaticeObjekt> built_;
};

class TCTRez : public TVemraObject {
 public:
  // --- Fields, in the order of the data model ---
  bool Rekonstrukce = false;  // made from other slices (sagittal or frontal reslice)
  TIdentifikaceRezu IdentifikaceRezu;
  TVemraList ObrysyStruktur;  // TObrysStruktury, owned
  std::unique_ptr<TCTMaticeObjekt> CTMaticeRaw;    // as acquired (or synthetic)
  std::unique_ptr<TCTMaticeObjekt> CTMaticeAHE;    // contrast-enhanced view, never stored
  std::unique_ptr<TCTMaticeObjekt> CTMaticePaint;  // painted densities
  std::unique_ptr<TCTMaticeObjekt> PETMatice;
  std::unique_ptr<TCTMaticeObjekt> NMRMatice;
  bool AHEKontrast = false;
  QString Popis;
  QString SOPI_UID;
  QString FR_UID;
  QString SerI_UID;
  TPointR LeftTop;  // DICOM position of the first transmitted pixel, mm
  TPoint xxxx;      // reserve, kept as stored
  TImageDevice ImgDev = CT_Dev;
  float Rescale_a = 1.0f;
  float Rescale_b = -1024.0f;
  float kV = 0;
  int32_t TlRezu = 0;  // slice thickness, mm
  QString Lokalizace;
  T3DPointR SVRadek{1, 0, 0};    // DICOM row direction cosines
  T3DPointR SVSloupec{0, 1, 0};  // DICOM column direction cosines
  TCTStudy* Owner = nullptr;     // the owning study; not owned, not stored
  int32_t WndCenter = 750, WndWidth = 1500;
  QString Dcm_ImgO = QStringLiteral("0\\0\\0\\0\\0\\0");  // DICOM image orientation as read
  int32_t WndCenterCTPaint = 750, WndWidthCTPaint = 1500;
  int32_t WndCenterNMR = 750, WndWidthNMR = 1500;
  int32_t WndCenterPET = 750, WndWidthPET = 1500;
  QString NazevSerie;  // series description; copied, not stored

  // Init: an empty transverse slice at 0 owned by the study NOwner.
  explicit TCTRez(TCTStudy* NOwner = nullptr) : Owner(NOwner) {}
  ~TCTRez() override;

  // Reads the record; the owner stays unset (the study sets it). A damaged record passes its
  // failure to the caller; nothing half-built is returned.
  static std::unique_ptr<TCTRez> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // A deep copy with the same owner, with the outlines only when KopieStruktur; none after an
  // error line (an outline that cannot be copied fails the whole copy).
  std::unique_ptr<TCTRez> Copy(bool KopieStruktur) const;

  // --- Matrices ---
  // CTM_Paint, CTM_NMR and CTM_PET their own slots, every other kind the raw matrix. The slice
  // keeps the matrix.
  TCTMaticeObjekt* GetCTMatici(TTypCTMatice TCTM) const;
  // CT_T a matrix built from the owning study's body model (none without owner or model);
  // CTPaint_T, NMR_T and PET_T their slots; every other value the raw matrix.
  TViewMatrix GetCTMatici(TypMatice TCTM) const;
  // Puts CTM into the slot of kind TCTM (CTM_AHE the contrast slot, CTM_Paint, CTM_NMR, CTM_PET
  // their own, every other kind the raw slot) and frees what the slot held; none empties it.
  // Handing in the matrix the slot already holds changes nothing.
  void SetCTMatici(std::unique_ptr<TCTMaticeObjekt> CTM, TTypCTMatice TCTM);
  // Extent of the first matrix in the order raw, contrast, PET, MR, painted; all zero without.
  TRectR RectMM() const;
  // Extent of the first matrix in the order raw, MR, PET, painted; all zero without.
  TRectR GetMMRect() const;
  // The raw extent, or when TKM.CT_T is 0 the first wanted one present of MR, PET, painted.
  TRectR GetMMRect(const TKombinaceMatic& TKM) const;
  // Switches the contrast-enhanced view on, building it from the raw matrix the first time.
  // Throws EVemraError without a raw matrix; a failure leaves the view off.
  bool SetAHE();
  // Switches the view off; the contrast matrix stays for a later SetAHE.
  void DeleteAHE() { AHEKontrast = false; }

  // Points 0..n turned in place about the origin by a (radians, counter-clockwise, y up).
  static void RotatePoints(ArrayOfRPoints& Points, int32_t n, double a);
  // Points 0..n moved in place by (-offset.X, -offset.Y).
  static void ShiftPoints(ArrayOfRPoints& Points, int32_t n, const TPointR& offset);

  // --- Outlines: finding ---
  // The first outline of that structure name; none when there is none. The slice keeps it.
  TObrysStruktury* ZiskejObrysStruktury(const QString& IDStr) const;
  bool ExistujeObrysStruktury(const QString& IDStr) const { return ZiskejObrysStruktury(IDStr) != nullptr; }
  ArrayOfRPoints ZiskejKrivkuStruktury(const QString& IDStr, int32_t IDKr) const;
  bool KrivkaJeInterpolovana(const QString& IDStr, int32_t IDKr) const;
  // The outline and curve under Bod: among the outlines that contain it, the one whose first
  // containing curve lies nearest on average. IDKrivky changes only when one is found.
  TObrysStruktury* VybranaKrivkaStruktury(const TPointR& Bod, int32_t& IDKrivky) const;
  // Whether the integer point lies in the plane of the slice (coordinate rounded, halves to
  // even); oblique and portal-film slices hold none.
  bool BodJeVRovineRezu(const T3DPoint& B) const;

  // --- Outlines: adding, replacing, removing ---
  // Takes ObrStr over unless an outline of that name is already there; then ObrStr stays with
  // the caller, except when it is that very outline (the slice keeps its single ownership).
  void PridejObrysStruktury(std::unique_ptr<TObrysStruktury>& ObrStr);
  // Frees the outline of that name and puts ObrStr in its place; without one ObrStr stays with
  // the caller.
  void NahradObrysStruktury(std::unique_ptr<TObrysStruktury>& ObrStr);
  void ZrusObrysStruktury(const QString& IDStr);
  // Removes the curve, and the outline when that leaves it without curves.
  void ZrusKrivkuStruktury(const QString& IDStr, int32_t IDKr);
  // Sets the interpolation flag of curve IDKr, or of every curve for IDKr 0 or below.
  void SetInterpolaceProKrivku(const QString& IDStr, int32_t IDKr, bool Interpolace);

  // --- Outlines: edits ---
  // Smooths curve IDKr (every curve for 0) as closed curves; a curve left with fewer than four
  // points is deleted, and the outline when it is left without curves.
  void SmoothKrivkyStruktury(const QString& IDStr, int32_t IDKr);
  // Horz negates every x, Vert every y, of every outline.
  void ZrcadleniStruktur(bool Horz, bool Vert);
  // Moves every outline (All), or the outlines of drawn structures only.
  void PosunutiStruktur(double ShiftX, double ShiftY, bool All);
  // Makes each curve of a drawn structure ShiftX wider and ShiftY taller, its left and bottom
  // edges fixed; a curve of zero width or height stays.
  void ZvetseniStruktur(double ShiftX, double ShiftY);
  // Makes each curve of a drawn structure ShiftX narrower and ShiftY lower, its right and top
  // edges fixed; a curve of zero width or height stays.
  void ZmenseniStruktur(double ShiftX, double ShiftY);
  // Turns the curves of drawn structures about Center, counter-clockwise with y up.
  void RotaceStruktur(const TPointR& Center, double AngleRad);
  // One pass of unions over the curves of one outline; a pair merges when its union is one
  // curve, the earlier curve keeping its number and flags.
  void SlouceniKrivekObrysu(const QString& IDStr);
  // NK combined with the region of every curve of OT (at least three points, inner curves
  // included) by kind Typ: 1 NK merged with each curve it overlaps, 2 the pieces of NK inside
  // any curve, 3 NK minus every curve. Empty after an error line and for any other Typ.
  D2ArrayOfRPoints OriznutiKrivkyStrukturou(uint8_t Typ, const TObrysStruktury* OT, const ArrayOfRPoints& NK) const;

  // Outline at list position i; throws when the list holds something else there.
  TObrysStruktury& Obrys(int32_t i) const;
  int32_t PocetObrysu() const { return ObrysyStruktur.Count(); }

  // --- Properties ---
  TypRoviny TypeOfSlice() const { return IdentifikaceRezu.Rovina; }
  void setTypeOfSlice(TypRoviny v) { IdentifikaceRezu.Rovina = v; }
  double Souradnice_p() const { return IdentifikaceRezu.Souradnice; }
  void setSouradnice_p(double v) { IdentifikaceRezu.Souradnice = v; }
  bool Rekonstrukce_p() const { return Rekonstrukce; }
  void setRekonstrukce_p(bool v) { Rekonstrukce = v; }
  const QString& Popis_p() const { return Popis; }
  void setPopis_p(const QString& v) { Popis = v; }
  bool AHE() const { return AHEKontrast; }
  TVemraList& ObrysyStruktur_p() { return ObrysyStruktur; }
  const TVemraList& ObrysyStruktur_p() const { return ObrysyStruktur; }
  const QString& Fr_UID_p() const { return FR_UID; }
  void setFr_UID_p(const QString& v) { FR_UID = v; }
  const QString& SerI_UID_p() const { return SerI_UID; }
  void setSerI_UID_p(const QString& v) { SerI_UID = v; }
  const QString& SOPInst_UID_p() const { return SOPI_UID; }
  void setSOPInst_UID_p(const QString& v) { SOPI_UID = v; }
  TPointR PuvodniLevyHorni() const { return LeftTop; }
  void setPuvodniLevyHorni(const TPointR& v) { LeftTop = v; }
  TImageDevice ImgDev_p() const { return ImgDev; }
  void setImgDev_p(TImageDevice v) { ImgDev = v; }
  const QString& Lokalizace_p() const { return Lokalizace; }
  void setLokalizace_p(const QString& v) { Lokalizace = v; }
  float Rescale_a_p() const { return Rescale_a; }
  void setRescale_a_p(float v) { Rescale_a = v; }
  float Rescale_b_p() const { return Rescale_b; }
  void setRescale_b_p(float v) { Rescale_b = v; }
  int32_t TlRezu_p() const { return TlRezu; }
  void setTlRezu_p(int32_t v) { TlRezu = v; }
  float kV_p() const { return kV; }
  void setkV_p(float v) { kV = v; }
  const T3DPointR& SVRadek_p() const { return SVRadek; }
  void setSVRadek_p(const T3DPointR& v) { SVRadek = v; }
  const T3DPointR& SVSloupec_p() const { return SVSloupec; }
  void setSVSloupec_p(const T3DPointR& v) { SVSloupec = v; }
  TCTStudy* Owner_p() const { return Owner; }
  void setOwner_p(TCTStudy* v) { Owner = v; }
  const TIdentifikaceRezu& IdentifikaceRezu_p() const { return IdentifikaceRezu; }
  void setIdentifikaceRezu_p(const TIdentifikaceRezu& v) { IdentifikaceRezu = v; }
  const QString& NazevSerie_p() const { return NazevSerie; }
  void setNazevSerie_p(const QString& v) { NazevSerie = v; }
  int32_t WndCenter_p() const { return WndCenter; }
  void setWndCenter_p(int32_t v) { WndCenter = v; }
  int32_t WndWidth_p() const { return WndWidth; }
  void setWndWidth_p(int32_t v) { WndWidth = v; }
  const QString& Dcm_ImgO_p() const { return Dcm_ImgO; }
  void setDcm_ImgO_p(const QString& v) { Dcm_ImgO = v; }
  int32_t WndCenterCTPaint_p() const { return WndCenterCTPaint; }
  void setWndCenterCTPaint_p(int32_t v) { WndCenterCTPaint = v; }
  int32_t WndWidthCTPaint_p() const { return WndWidthCTPaint; }
  void setWndWidthCTPaint_p(int32_t v) { WndWidthCTPaint = v; }
  int32_t WndCenterNMR_p() const { return WndCenterNMR; }
  void setWndCenterNMR_p(int32_t v) { WndCenterNMR = v; }
  int32_t WndWidthNMR_p() const { return WndWidthNMR; }
  void setWndWidthNMR_p(int32_t v) { WndWidthNMR = v; }
  int32_t WndCenterPET_p() const { return WndCenterPET; }
  void setWndCenterPET_p(int32_t v) { WndCenterPET = v; }
  int32_t WndWidthPET_p() const { return WndWidthPET; }
  void setWndWidthPET_p(int32_t v) { WndWidthPET = v; }

  // --- DICOM patient coordinates and slice geometry ---
  // A DICOM patient point of this slice's image in planning coordinates, and back, by the owning
  // study's patient position. Without raw matrix or study: one error line and NoPoint3DR.
  T3DPointR ShiftBodu_DicomToVmr(const T3DPointR& Bod) const;
  T3DPointR ShiftBodu_VmrToDicom(const T3DPointR& Bod) const;
  // Whether the image orientation is tilted; then cos4 and cos5 receive the y and z components
  // of the column direction (both 0 otherwise).
  bool JeSikmy(double& cos4, double& cos5) const;
  // X 1 when the row direction flag is set, Y 1 when the column direction flag is set.
  TPoint DicomMirroring_xy() const;
  // The texts naming the patient's side at the left and top edges of a view of this slice;
  // both empty for a position outside 0..7.
  void StranyPacienta(int32_t PolohaPac, QString& SLeft, QString& SUp) const;
  // Moves the slice by -shift along planning z (sagittal and frontal slices need a raw matrix).
  void PosunutiRezuVeSmeruZ(double shift);
  // Mirrors every matrix and, with a set given, the outlines of its structures ('X'/'x' negates
  // y, 'Y'/'y' negates x). A failure writes its line; what was mirrored before it stays.
  void ZrcadleniRezu(char MirrorAxis, const TStructury* Struktury);
  // Turns the raw, MR, PET and painted matrices by Ag thousandths of a degree, the outlines the
  // other way with the raw matrix (transverse slices only).
  void NatoceniRezu(int32_t Ag);
  // Shifts the content of the raw, MR, PET and painted matrices by -Shift, the outlines with them.
  void PosunRezu(const TPointR& Shift);
  // Moves the extents (not the contrast view's) and every outline of a transverse slice by -Shift.
  void PosunMMRect(const TPointR& Shift);
  // Resamples every matrix onto NewRectR, each with its own pixel size; the image position moves
  // with the raw extent's left and bottom edges. Throws without a raw matrix.
  void RozsireniRezu(const TRectR& NewRectR);
  // Plausibility of a found body outline (its box holds the raw extent's centre on a transverse
  // slice and exceeds 50 x 50 mm) and of a structure outline against the previous slice's.
  bool OtestujObrysTela(const ArrayOfRPoints& Obrys, const ArrayOfRPoints& PredchObrys) const;
  static bool OtestujObrysStruktury(const ArrayOfRPoints& Obrys, const ArrayOfRPoints& PredchObrys);
  // Transforms of transverse slices, Ag in thousandths of a degree. The raw-matrix forms move the
  // outlines too and catch their failures; the others act on CTM_Paint, CTM_NMR or CTM_PET only.
  void RotationOfCTMatrix(int32_t Ag);
  void TranslationOfCTMatrix(const TPointR& Shift);
  void RotationOfNMR_PETMatrix(int32_t Ag, TTypCTMatice TCTM);
  void TranslationOfNMR_PETMatrix(const TPointR& Shift, TTypCTMatice TCTM);
  // Turns one matrix by Uhel radians about StredOt in the slice's plane, its extent enlarged to
  // the turned corners (one more row and column than the extent spans in pixels).
  void RotaceCTMatice(TTypCTMatice TCTM, double Uhel, const TPointR& StredOt);

  // --- Synthetic density matrices (relative density x 1000, pixels addressed by centre) ---
  // A new raw matrix from the body outline and the target and region structures whose density
  // differs from the body's; false (slice unchanged) without a body outline on this slice.
  bool VypocetSyntetickeMaticeHustot(const TStructury& Str);
  // Paints one region structure's stored density into the raw matrix, inside the body only.
  bool VypocetSyntetickeMaticeHustot(const TStructura& Str);
  // The raw matrix: 1000 inside the body outline, 0 outside (all 0 without a body outline).
  bool VypocetCTMaticeHustotZObrysuTela();

  // The texts of an image orientation that was never given: that of a new slice, and that of
  // a slice read from a record without one.
  inline static const QString kNoOrientationNew = QStringLiteral("0\\0\\0\\0\\0\\0");
  inline static const QString kNoOrientationLoaded = QStringLiteral("\\0\\0\\0\\0\\0\\0");

  // --- Pictures: matrix pictures, side labels, views, previews, textures, pixel rows, printing ---
  // One matrix stretched over its extent with the opacity of transparency Pruhlednost (per
  // cent); false when the slice has no matrix to show.
  bool ZobrazeniMatice(TXCanvas& Canvas, TypMatice Source, bool Mirroring, double Pruhlednost) const;
  // The four-quadrant picture split at Centre; false without a base matrix.
  bool ZobrazeniMaticeQ(const TPointR& Centre, TXCanvas& Canvas, const TSchemaKukatka& Source, bool Mirroring,
                        double Pruhlednost) const;
  // The 24-bit four-quadrant bitmap over the base matrix of kind BaseKind (none without it).
  QImage BuildSliceBitmap(const TPointR& Centre, const TSchemaKukatka& Source, TypMatice BaseKind,
                          bool Mirroring) const;
  // The patient's sides at the left and top edges of the canvas's view rectangle, in pixels.
  void DrawPatientSideLabels(TXCanvas& Canvas, int32_t PolohaPac, int32_t Zarizeni) const;
  // Maps the view: the matrix extent (or *MMR) with 15 % margins onto WR zoomed and panned.
  // Throws EVemraError without MMR when the slice lacks the matrix it chooses.
  TRectR MeritkoDisplej(const TRect& WR, const TRectR* MMR, TXCanvas& Canvas, double Zvetseni, int32_t HP,
                        int32_t VP, TypMatice TM) const;
  void VykresleniStruktur(TXCanvas& XCanvas, const TStructury& Strs) const;
  void VykresleniStrukturAZnacek(TXCanvas& XCanvas, const TStructury& Strs, int32_t Zarizeni,
                                 const TStructura* VynechanaStr, int32_t CisloVynechaneKr,
                                 int32_t ZobrazitCislakrivek) const;
  void VykresleniVseho(TXCanvas& XCanvas, const TStructury& Strs, int32_t PolohaPac, int32_t Zarizeni) const;
  // One structure's outline on this slice; failures give one error line.
  void VykresleniStruktury(TXCanvas& Canvas, const TStructura* s, bool OwnPen, int32_t Vynechat,
                           int32_t VelikostCisel) const;
  // The arrow of a marker structure at the first point of its first curve.
  void DrawStructureOutline(TXCanvas& Canvas, const TStructura& s) const;
  // Millimetre frame with ticks every 10 mm and labelled ticks every 50 mm.
  void VykresleniSourSyst(TXCanvas& Canvas, const TRectR& MMR, TColor cl, int32_t Zarizeni) const;
  // A small preview in a pixel box, margins black, labelled by plane in white.
  void KresleniMalehoObrazkuProporc(TXCanvas& XCanvas, const TPoint& Umisteni, int32_t Sirka, int32_t Vyska) const;
  // The 256 x 256 texture of one matrix; no picture without the matrix.
  TOwnedTexture VytvoreniTexturyRezu(TypMatice TM) const;
  // A black 24-bit picture twice the raw matrix size. Throws EVemraError without raw matrix.
  QImage ExportCTRezu() const;
  // Row i as 16-bit little-endian pixels; empty without the matrix. Throws EVemraError when the
  // raw matrix is asked for and Rescale_a is zero or not finite.
  QByteArray RadekCTMatice(int32_t i, TTypCTMatice TCTM, bool Zrcadleni) const;
  int32_t CTNumberFromCTM_Paint(double x, double y) const;
  int32_t CTNumberFromCTM_R(double x, double y) const;
  int32_t CTNumberFromNMR_R(double x, double y) const;
  int32_t CTNumberFromSelMatrix(TypMatice TCTM, double x, double y) const;
  void TiskDoQuickReportu(TXCanvas& Canvas, bool Bitmapa, bool OdstranCernou, TypMatice TM,
                          const TStructury* Struktury, bool BarvyObrazovky) const;
  void VykresleniBitmapyDoQuickReportu(TXCanvas& Canvas, TypMatice TM, const QString& IDTela,
                                       bool OdstranCernou) const;

 private:
  // The owning study's structure set; none while the slice has no owning study.
  const TStructury* StrukturyVlastnika() const;
  // This slice's matrix from the owning study's body model (same extent and pixel size as the
  // raw matrix, each pixel the relative density x 1000 at its centre); none without study or
  // body model.
  std::unique_ptr<TCTMaticeObjekt> MaticeZModeluTela() const;
  // Whether the owning study's set draws the structure of that name; a name it does not hold,
  // and a slice without study, count as not drawn.
  bool StrukturaSeKresli(const QString& IDStr) const;
  // Deletes the curve at position j of outline o, and the outline when it is left empty.
  // True when the outline was removed.
  bool DeleteCurveAt(TObrysStruktury& o, int32_t j);
};

// A point of the slice's plane in 3D, and back (frontal slices are mirrored about the middle
// height of the slice's extent); oblique and portal-film slices give NoPoint3DR / NoPointR.
T3DPointR SlicePointTo3D(const TPointR& P, const TCTRez& slice);
TPointR Point3DToSlice2D(const T3DPointR& P, const TCTRez& slice);
// Draws the bolus contours that lie in the slice's plane, as TBolus::Zobrazeni does for the
// slice's identification.
void Zobrazeni(const TBolus& Bolus, TXCanvas& Canvas, const TCTRez& CTR, int32_t Zarizeni);
