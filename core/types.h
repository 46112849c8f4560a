/*
 * Declares the shared vocabulary of the program: one-byte enumerations, points and rectangles in
 * integer, float and double precision, fixed-layout records for pens, brushes, fonts, dose
 * elements and server settings, vector aliases for larger arrays, and sentinel point values. The
 * double-precision points convert to and from their float counterparts and measure Euclidean
 * distance, and the rectangles test containment with their bounds included. Records kept as raw
 * blocks carry named padding fields, so every byte is accounted for, and the static_asserts after
 * them fail the build if a size or an offset drifts.
 */
#pragma once
// Program-wide enumerations and records. Every enumeration is stored as one byte holding its
// ordinal; records that are stored as raw blocks keep their exact byte layout (checked below).

#include <QString>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// Only declared, because RDRRTextura holds a pointer to a picture and needs no more of it here.
class QImage;

// --- Enumerations (ordinal 0 first) -------------------------------------------------------

enum TJazyk : uint8_t { Eng, Cz, Rus, Pol, Span, Bul, UA, Gr, Fr };
enum TJednotky : uint8_t { mm, cm, inch, Gy, cGy };
enum TypMatice : uint8_t { CTraw_T, CT_T, CTPaint_T, NMR_T, PET_T, CTahe_T };
enum TSex : uint8_t { neznamy, muz, zena };
enum TTypDICOM_Dat : uint8_t {
  DRR_ImgT, Sim_ImgT, CT_Data, CT_Data_M, RT_Plan_T, RT_Plan_V, RT_Structures, RT_Dose, ECHO_R, NMR_Data
};
enum TPocetPozicKlinu : uint8_t { Jedna, Dve, Ctyri };
enum TDruhKlinu : uint8_t { Externi, Interni, Dynamicky, Zyrawedge, Virtualni };
enum TJednotkyExpozice : uint8_t { MU, Sec, Minit };
enum TClona : uint8_t { symetricka, X_asymetricka, Y_asymetricka, asymetricka, tubusy, nodef };
enum TDoseElementStatus : uint8_t { C_OutOfBody, C_Wait, C_Calculate, C_Calculated, C_Error };
enum TPoziceKlinu : uint8_t { WIN, WOUT, WLeft, WRight };
enum TSluzba : uint8_t { DCM_Server, DCM_Export };
enum TOsa : uint8_t { OsaX, OsaY, Uhlopricka, OsaZ };
enum TZareni : uint8_t { Cs137, Co60, X, elektrony, X_FFF };
enum VTGeometrieExpDat : uint8_t { _SSDg, _SADg };
enum TTechnikaOzareni : uint8_t { SSD, SAD, KYV, Tubus };
enum TImageDevice : uint8_t { CT_Dev, NMR_Dev, PET_Dev, US_Dev, SCI_Dev };
enum TPolohaPacienta : uint8_t { HFS, HFP, FFS, FFP, HFDR, HFDL, FFDR, FFDL, unsupported, unknown };
enum TypRoviny : uint8_t { transverzalni, sagitalni, frontalni, sikma, portfilm };
enum TStavObjektu : uint8_t { working, approved, locked, erroneous };
// Ordinals are stored, so a new kind belongs at the end; PenIndexForCurve maps these kinds to pen
// slots in a different order, with nic sharing slot 10 with any unknown value.
enum TypyKrivek : uint8_t { KTelo, KCilObj, KOblZajmu, KBolus, KPole, KBlok, KGraf, KSourSys, KZnacka, KIsocentrum, nic };
enum TTypyStruktur : uint8_t { Body, TV, ROI, Marker, SIsoc, Nothing, IMRT_body };
// Scoped: `none` and the short codes would collide with other names at global scope.
enum class TKorekceNaNehomogenity : uint8_t { none, PBC, GBPL, ETAR, MCKC };
enum TZobrazeniIsodos : uint8_t { krivky, plochy, plochy_CWash };
enum TTypPlanu : uint8_t { _klasik, _sumacni, _IMRT, _verifikacni, _portal, _ArcDynamic, _IMAT, _import };
enum TReprezentaceDavky : uint8_t { _procenta, _DavkaNaFrakci, _CelkovaDavka };
enum TBeVRezPodklad : uint8_t { _nic, _DRR, _Sim };
enum TModelVypoctu : uint8_t { Pencil_Beam, Monte_Carlo, Server_PB, Other };
enum TSmer : uint8_t { SmerX, SmerY, SmerObc, SmerNed };
enum TypyPismen : uint8_t {
  Znacka, Jmeno, Pracoviste, Meritko, Mrizka, TypRezu, MaximalniDavka, TumorD, Datum, StranaPacienta, IsdPopis,
  GrfPopis, ObText
};
enum TCTColorMode : uint8_t { pozitiv, negativ };

// Requested statistical uncertainty of a Monte Carlo calculation on the dose service.
enum TUncertainty : uint8_t {
  UNCERTAINTY_EXTRA_FAST, UNCERTAINTY_FAST, UNCERTAINTY_FINE, UNCERTAINTY_EXTRA_FINE, UNCERTAINTY_COMMISSIONING,
  UNCERTAINTY_ULTIMATE
};

// Drawing-library kinds kept in the settings records (one byte each).
using TColor = int32_t;  // red in the low byte, then green, then blue
enum TPenMode : uint8_t {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, pmMergeNotPen, pmMaskNotPen,
  pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame, psUserStyle, psAlternate };
enum TBrushStyle : uint8_t { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
using TFontStyles = uint8_t;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
// The masks combine with |: bold and italic give 3, all four give 15.
inline constexpr TFontStyles fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

// --- Records ----------------------------------------------------------------------------

struct TPoint { int32_t X = 0, Y = 0; friend bool operator==(const TPoint&, const TPoint&) = default; };
// Integer rectangle; as in TRectR, Top is the larger y.
struct TPointF { float X = 0, Y = 0; };
// The window system's integer rectangle (Top is the smaller y on a device) and size.
struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};
struct TSize { int32_t cx = 0, cy = 0; friend bool operator==(const TSize&, const TSize&) = default; };
struct TPoint3D { float X = 0, Y = 0, Z = 0; };

struct TPointR {
  double X = 0, Y = 0;
  TPointF _TPointrToTpointf() const { return {float(X), float(Y)}; }
  friend bool operator==(const TPointR&, const TPointR&) = default;
};

struct T3DPointR {
  double x = 0, y = 0, z = 0;
  // Euclidean distance: from (0, 0, 0) to (1, 2, 2) it is sqrt(9) = 3. A NaN in any coordinate
  // makes the result NaN.
  double DistanceFrom(const T3DPointR& p) const { return std::sqrt((x - p.x) * (x - p.x) + (y - p.y) * (y - p.y) + (z - p.z) * (z - p.z)); }
  double DistanceFrom(const TPoint3D& p) const { return DistanceFrom(TPoint3DToT3DPointR(p)); }
  TPoint3D _3DPointRToPoint3D() const { return {float(x), float(y), float(z)}; }
  static T3DPointR TPoint3DToT3DPointR(const TPoint3D& p) { return {double(p.X), double(p.Y), double(p.Z)}; }
  friend bool operator==(const T3DPointR&, const T3DPointR&) = default;
};

struct T3DPoint { int32_t x = 0, y = 0, z = 0; };
struct T3Dim { uint32_t X = 0, Y = 0, Z = 0; friend bool operator==(const T3Dim&, const T3Dim&) = default; };
struct T2Dim { uint32_t X = 0, Y = 0; };
struct TIndexy { int32_t i = 0, j = 0; };
struct T3DIndexy { int32_t i = 0, j = 0, k = 0; };
// Fields run k, j, i, the reverse of T3DIndexy, so TIndex{1, 2, 3} sets k to 1 and i to 3.
struct TIndex { int32_t k = 0, j = 0, i = 0; };
// Three 4-byte indices, a 2-byte hust and 2 bytes of padding make the 16 bytes asserted below.
struct TTableIndexy { int32_t i = 0, j = 0, k = 0; uint16_t hust = 0; uint16_t pad_ = 0; };
struct TKombinaceMatic { uint8_t CT_T = 0, NMR_T = 0, PET_T = 0, US_T = 0; };
struct TIdenKl { QString Kod; TPoziceKlinu Pozice = WIN, PoziceZ = WIN; };
struct TMCparam { bool DoseToMedium = false; TUncertainty MCperform = UNCERTAINTY_EXTRA_FAST; };

// Calculation-server settings; the server addresses are a length byte and up to 15 characters.
struct TCommonMC {
  int32_t EnabledMC = 0;
  int32_t DefaultCalc = 0;
  bool DoseToMedium = false;
  TUncertainty MCperform = UNCERTAINTY_EXTRA_FAST;
  uint8_t ServerIP_MC[16] = {};
  uint8_t ServerIP_PB[16] = {};
  // pad1_ moves Port_MC from 42 to the 4-byte boundary at 44, after the addresses at 10 and 26;
  // with Port_PB at 48 and GPU at 52, pad2_ rounds the record up to 56 bytes.
  uint8_t pad1_[2] = {};
  int32_t Port_MC = 0;
  int32_t Port_PB = 0;
  bool GPU = false;
  uint8_t pad2_[3] = {};
};

struct TDoseElement {
  TDoseElementStatus Status = C_OutOfBody;
  // Seven padding bytes after the one-byte status put D on its 8-byte boundary at offset 8, for 16
  // bytes in all.
  uint8_t pad_[7] = {};
  double D = 0;
};

struct TMaxDose { TPointR P; double D = 0; };
struct TBod_Davka { T3DPointR P; double D = 0; };
struct RLeaf { int32_t Sirka = 0; TPoint Limity; };

struct TRectR {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  TPointR TopLeft() const { return {Left, Top}; }
  TPointR BottomRight() const { return {Right, Bottom}; }
  // Y grows upward, so Top must be the larger value: with Bottom above Top nothing is inside. Any
  // comparison with NaN is false, so a NaN coordinate is never inside.
  bool Contains(const TPointR& p) const { return Left <= p.X && p.X <= Right && Bottom <= p.Y && p.Y <= Top; }
  friend bool operator==(const TRectR&, const TRectR&) = default;
};

struct T3DRect {
  T3DPointR LB, RT;
  // LB must be the smallest corner and RT the largest; an infinite coordinate is outside any box
  // with finite bounds, and a box with LB above RT on any axis holds nothing.
  bool Contains(const T3DPointR& p) const {
    return LB.x <= p.x && p.x <= RT.x && LB.y <= p.y && p.y <= RT.y && LB.z <= p.z && p.z <= RT.z;
  }
};
// P lies in R with the bounds included on every axis; a NaN coordinate lies nowhere.
inline bool PointIn3DRect(const T3DRect& R, const T3DPointR& P) { return R.Contains(P); }

struct TFunkce { int32_t x = 0; float f = 0; };
struct THFunkceR { double x = 0, f = 0; friend bool operator==(const THFunkceR&, const THFunkceR&) = default; };
struct TShf { double shf1 = 0, shf2 = 0; };
struct TPoziceVoziku { double X1 = 0, X2 = 0; };
// In both carriage positions: a carriage position that is not set.
inline constexpr double kCarriageUnset = -4294967295.0;

struct TIdentifikaceRezu {
  TypRoviny Rovina = transverzalni;
  // Padding puts Souradnice at offset 8 after the one-byte plane kind, 16 bytes in all.
  uint8_t pad_[7] = {};
  double Souradnice = 0;
};

struct RPen {
  TColor Color = 0;
  TPenMode Mode = pmBlack;
  TPenStyle Style = psSolid;
  // Color fills bytes 0 to 3, Mode and Style 4 and 5, padding 6 and 7, so Width sits at offset 8
  // of 12.
  uint8_t pad_[2] = {};
  int32_t Width = 0;
};
struct RPenForDevice { RPen Display, Printer; };
struct RBrush { TColor Color = 0; TBrushStyle Style = bsSolid; uint8_t pad_[3] = {}; };

struct RFont {
  TColor Color = 0;
  int32_t Height = 0;
  // 256 UTF-16 units, 512 bytes from offset 8 to 519, which places Pitch at 520; setName uses at
  // most 255, so a zero always follows the name.
  char16_t Name[256] = {};
  TFontPitch Pitch = fpDefault;
  uint8_t pad1_[3] = {};
  // After Pitch and three padding bytes this sits at 524, Size at 528 and Style at 532, with three
  // more bytes closing the record at 536.
  int32_t PixelsPerInch = 0;
  int32_t Size = 0;
  TFontStyles Style = 0;
  uint8_t pad2_[3] = {};
  // Reads up to the first zero, or all 256 units when none is found.
  QString name() const;
  void setName(const QString& n);  // cut to 255 units, zero-terminated
};

struct TRozmeryPole { double X1 = 0, X2 = 0, Y1 = 0, Y2 = 0; };
struct TKolimace { TRozmeryPole Rozmer; double Uhel = 0; };
struct TMinMax { double Min = 0, Max = 0; };

struct TPropertiesOfIsodose { double Value = 0; RPenForDevice Pen; };
struct RPropertiesOfIsodose {
  uint16_t Value = 0;  // hundredths of a per cent
  bool Visible = false;
  bool X = false;
  // Value, Visible and X fill bytes 0 to 3, so Pen starts at 4 and the record is 28 bytes.
  RPenForDevice Pen;
};

struct TCTWindow {
  TCTColorMode CTColorMode = pozitiv;
  // Padding after the one-byte colour mode puts both levels on 4-byte boundaries, 12 bytes in all.
  uint8_t pad_[3] = {};
  int32_t LowLevel = 0;
  int32_t HighLevel = 0;
};

// Each assertion matches a layout worked out from the explicit padding; a changed field or a
// different packing stops the build here instead of misreading stored blocks.
static_assert(sizeof(TPointR) == 16 && sizeof(T3DPointR) == 24 && sizeof(T3Dim) == 12);
static_assert(sizeof(TTableIndexy) == 16 && sizeof(TMCparam) == 2 && sizeof(TCommonMC) == 56);
static_assert(offsetof(TCommonMC, ServerIP_PB) == 26 && offsetof(TCommonMC, Port_MC) == 44 && offsetof(TCommonMC, GPU) == 52);
static_assert(sizeof(TDoseElement) == 16 && offsetof(TDoseElement, D) == 8);
static_assert(sizeof(RLeaf) == 12 && sizeof(TRectR) == 32 && sizeof(TIdentifikaceRezu) == 16);
static_assert(sizeof(RPen) == 12 && offsetof(RPen, Width) == 8 && sizeof(RPenForDevice) == 24 && sizeof(RBrush) == 8);
static_assert(sizeof(RFont) == 536 && offsetof(RFont, Pitch) == 520 && offsetof(RFont, PixelsPerInch) == 524 &&
              offsetof(RFont, Style) == 532);
static_assert(sizeof(TKolimace) == 40 && sizeof(RPropertiesOfIsodose) == 28 && offsetof(RPropertiesOfIsodose, Pen) == 4);
static_assert(sizeof(TCTWindow) == 12);

// --- Arrays ------------------------------------------------------------------------------

using ArrOfPoint = std::vector<TPoint>;
using D2DoubleArr = std::vector<std::vector<double>>;
using D2IntegerArray = std::vector<std::vector<int32_t>>;
using TID_Data = std::vector<QString>;
using TArrOfString = std::vector<QString>;
using TArrOfArrOfByte = std::vector<std::vector<uint8_t>>;
using TCTMatice = std::vector<std::vector<uint16_t>>;  // rows first
using TBodyProstoru = std::vector<T3DPointR>;
using ArrayOfBodyProstoru = std::vector<TBodyProstoru>;
using TMaticeRelElHust = std::vector<TCTMatice>;
using TPole3DIndexu = std::vector<T3DIndexy>;
using TArrayIndexuStolu = std::vector<TTableIndexy>;
using ArrayOfRPoints = std::vector<TPointR>;
// A field rectangle's four corners and its closing point.
using TPeticeBoduReal = std::array<TPointR, 5>;
using D2ArrayOfRPoints = std::vector<ArrayOfRPoints>;
using D3ArrayOfRPoints = std::vector<D2ArrayOfRPoints>;
using TArrOfDoseElements = std::vector<TDoseElement>;
using TBodyDavek = std::vector<TBod_Davka>;
using ALeafs = std::vector<RLeaf>;
using VFunkce = std::vector<TFunkce>;
using TFunkceR = std::vector<THFunkceR>;
using TISD = std::vector<RPropertiesOfIsodose>;

struct PTMLK { std::vector<double> banks[2]; };
using TCary = RPenForDevice[11];
// Eleven pens of 24 bytes each; PenIndexForCurve returns 0 to 10, so every slot it gives indexes
// this array.
static_assert(sizeof(TCary) == 264);

// Texture of a projection image: its millimetre extent, the picture (not owned) and the
// focus-film distance.
struct RDRRTextura { TRectR ZarMM; QImage* Bmp = nullptr; int32_t FFD = 0; };

struct TempObalka { D3ArrayOfRPoints Povrch; std::vector<double> Sour; };

// --- Unit-level values -------------------------------------------------------------------

inline constexpr TPoint NoPoint{2147483647, 2147483647};
// 2147483647 is the largest int32, so these values convert back to int32 without overflow.
inline constexpr TPointR NoPointR{2147483647.0, 2147483647.0};
inline constexpr T3DPointR NoPoint3DR{2147483647.0, 2147483647.0, 2147483647.0};
inline constexpr T3DPointR InfinitePoint3DR{std::numeric_limits<double>::infinity(),
                                            std::numeric_limits<double>::infinity(),
                                            std::numeric_limits<double>::infinity()};

// Returns a full copy: every row vector is copied, so later changes to either matrix leave the
// other alone.
TCTMatice CopyCTMatice(const TCTMatice& m);
uint8_t PenIndexForCurve(TypyKrivek kind);
