#pragma once
// What the beam's-eye view of one beam shows: the field outlines, the structures projected into
// the picture plane, the block and MLC bitmaps, the plan's points and a dose plane. A beam owns
// at most one picture; the picture is never stored. Its contents are computed elsewhere; here
// are the fields, the values of a new picture, the copy and the release.

#include "core/dose_grids.h"
#include "core/persistent.h"
#include "core/types.h"
#include "geometry/transforms3d.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class TBeam;
class TReportImage;
class TXCanvas;
class TCTStudy;
class TStructura;

// The dose plane of the view.
struct TBevDD {
  std::unique_ptr<T2D_DoseField> DD;  // owned; may be none
  int32_t Typ = 0;
  double dist = -4294967295.0;
  bool Valid = true;
};

// A cross in the picture plane: two lines, point 0 to 1 and point 2 to 3.
using TCtvericeBoduReal = std::array<TPointR, 4>;
// The outline of every leaf in the picture plane: per bank, per leaf pair a closed rectangle.
using TObrazekMLCX = std::array<D2ArrayOfRPoints, 2>;

// What a drawing is for: an animation frame, a still picture, or burning into an image.
enum TDruhVykresleni : uint8_t { Animace, Statik, Vypaleni };

// A point of the picture plane not yet computed.
inline constexpr TPointR kBevPointNotComputed{-4294967295.0, -4294967295.0};

class TBevRez : public TVemraObject {
 public:
  TBeVRezPodklad Podklad = _nic;  // background of the two bitmaps
  TBeam* Beam = nullptr;          // the beam of the picture; not owned
  ArrayOfRPoints RP;              // jaw rectangle in the picture plane, 5 points
  ArrayOfRPoints RMax;            // maximal field outline (5 points), or (radius, 0) for a round applicator
  // Extent of the body outline: Left smallest x, Right largest x, Bottom smallest y, Top largest y.
  TRectR MMRect{2147483647.0, -2147483648.0, -2147483648.0, 2147483647.0};
  TRectR MMRectMlc;               // extent of the maximal field outline and of both bitmaps
  D3ArrayOfRPoints ObrysStruktury3D;  // per structure of the study: the projected slice contours
  std::unique_ptr<QImage> BlckBMP;
  std::unique_ptr<QImage> MLCBMP;
  TCTStudy* CTS = nullptr;        // the study of the beam's plan; not owned
  D3ArrayOfRPoints ObrysStruktury2D;  // per structure: its envelope outlines in the picture plane
  double RefDist = 0;             // focus to exit point
  D2ArrayOfRPoints TempKr;        // a working curve set carried with the picture
  TPointR BEV_ICRU = kBevPointNotComputed;
  ArrayOfRPoints BEV_DP;          // the plan's dose points, in the order of its list
  TPointR BEV_RB = kBevPointNotComputed;
  TBevDD BEV_Dose;

  // Init: the picture of beam Owner (none allowed); its study is the owner of the beam's plan.
  // Nothing is computed until the picture is updated.
  explicit TBevRez(TBeam* Owner);
  ~TBevRez() override;
  TBevRez(const TBevRez&) = delete;
  TBevRez& operator=(const TBevRez&) = delete;

  // A new picture for beam B with copies of the outlines, extents, reference distance, working
  // curves, bitmaps and dose plane; the plan's points and the background as a new picture has
  // them. None after an error line.
  std::unique_ptr<TBevRez> Copy(TBeam* B) const;
  // Empties the outline sets and the working curves and frees both bitmaps and the dose plane.
  void Destroy();

  TBeVRezPodklad Podklad_p() const { return Podklad; }
  // A new background recomputes both bitmaps; the current value changes nothing.
  void setPodklad_p(TBeVRezPodklad v);

  // --- Contents ---
  // Recomputes the picture for segment NoSeg of the beam's sequence, or for the beam as a whole
  // with -1; a number past the last segment shows segment 0. The beam's start gantry angle and
  // central-axis points are as before the call, also after a failure. A beam without plan or a
  // plan without study writes one line and leaves the picture as it was.
  void UpDate(int32_t NoSeg);
  // Recomputes the plan's dose points and ICRU point in the picture plane of frame, source
  // OtOhnisko and exit point OtBodVystupu (both already in the beam frame).
  void UpdateDBody(const T3DTransformace& Transf, const T3DPointR& OtOhnisko, const T3DPointR& OtBodVystupu);
  // The body outline for the dose plane, at the unit's reference distance; empty without body.
  D2ArrayOfRPoints GetObrysTelaProDD();
  // The envelope outlines of the first structure named Nazev (letter case ignored); empty when
  // none is so named.
  D2ArrayOfRPoints GetObrysStruktury2D(const QString& Nazev) const;

  // The beam frame of a picture: points of the study relative to the beam's entry point, turned
  // so that the central axis runs along y; F and E are the source and exit point in it.
  struct Frame {
    T3DTransformace Transf;
    T3DPointR Origin;
    T3DPointR F, E;
    T3DPointR ToBeam(const T3DPointR& P) const;
    // The picture point of study point P; with clamp, t and each coordinate limited to
    // +-2147483647.
    TPointR Project(const T3DPointR& P, bool clamp) const;
  };
  // Projects structure S (list position k) into Result (dose-plane mode) or into its entries of
  // both outline sets; IsocZ is the z of the beam's isocentre.
  void TvorbaBEVObrysu(D2ArrayOfRPoints& Result, bool DDMode, const TStructura& S, int32_t k, const Frame& Fr,
                       double IsocZ);
  TBeam* Beam_p() const { return Beam; }
  const ArrayOfRPoints& RMax_p() const { return RMax; }
  const TRectR& MMRect_p() const { return MMRect; }
  QImage* BlckBMP_p() const { return BlckBMP.get(); }
  void setBlckBMP_p(std::unique_ptr<QImage> v) { BlckBMP = std::move(v); }
  QImage* MlcBMP_p() const { return MLCBMP.get(); }
  void setMlcBMP_p(std::unique_ptr<QImage> v) { MLCBMP = std::move(v); }

  // --- Drawing: scaling onto a surface, then the picture's own contents ---
  // The body extent with 10 % margins onto PaintRect, zoomed by Zvetseni and panned; the
  // picture's y grows downward.
  void ScalePaintBox(TXCanvas& XCanvas, const TRect& PaintRect, double Zvetseni, int32_t Horz, int32_t Vert) const;
  // The same with the extent turned back by the collimator angle.
  void ScalePaintBox_Rot_0(TXCanvas& XCanvas, const TRect& PaintRect, double Zvetseni, int32_t Horz,
                           int32_t Vert) const;
  // A square of Meritko / F_print times the smaller printable side about the central axis onto the
  // report image's client rectangle.
  void ScaleQuickRep(const TReportImage& QRImg, TXCanvas& XCanvas, double Meritko, double F_print) const;
  // The enlarged body extent onto the whole bitmap.
  void ScaleBitmap(const QImage& Bitmap, TXCanvas& XCanvas) const;
  // Curves of more than two points as open polylines with the current pen; the 2D form first
  // turns a copy back by UhelNatoceni.
  static void VykresleniObrysu3D(TXCanvas& Canvas, const D2ArrayOfRPoints& Obrys);
  static void VykresleniObrysu2D(TXCanvas& Canvas, const ArrayOfRPoints& Obrys, double UhelNatoceni);
  // Structure outlines, the simulated-isocentre cross and the visible simulator curves; a failure
  // gives one error line and keeps what was drawn.
  void Zobrazeni(TXCanvas& Canvas, bool Pseudo3D, int32_t ShowBevKrivky, bool QuickRep) const;
  void Zobrazeni_Rot_0(TXCanvas& Canvas, bool Pseudo3D, int32_t ShowBevKrivky, bool QuickRep) const;
  // The block or MLC bitmap over MMRectMlc, its first row uppermost, Transp per cent transparent.
  void VykresleniBlckBMP(TXCanvas& Canvas, uint8_t Transp) const;
  void VykresleniMlcBMP(TXCanvas& Canvas, uint8_t Transp) const;
  // The markers and initials of the plan's dose points and ICRU point.
  void VykresleniDBodu(TXCanvas& Canvas, double zoom, bool vykresluj) const;
  // The patient's sides at the left and upper edges of the picture of segment sgm.
  void StranyPacienta(int32_t PolohaPac, int32_t sgm, QString& SLeft, QString& SUp) const;
};
