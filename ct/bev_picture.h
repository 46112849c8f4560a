#pragma once
// What the beam's-eye view of one beam shows: the field outlines, the structures projected into
// the picture plane, the block and MLC bitmaps, the plan's points and a dose plane. A beam owns
// at most one picture; the picture is never stored. Its contents are computed elsewhere; here
// are the fields, the values of a new picture, the copy and the release.

#include "core/dose_grids.h"
#include "core/persistent.h"
#include "core/types.h"

#include <QImage>

#include <cstdint>
#include <memory>

class TBeam;
class TCTStudy;

// The dose plane of the view.
struct TBevDD {
  std::unique_ptr<T2D_DoseField> DD;  // owned; may be none
  int32_t Typ = 0;
  double dist = -4294967295.0;
  bool Valid = true;
};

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
  void setPodklad_p(TBeVRezPodklad v) { Podklad = v; }
  TBeam* Beam_p() const { return Beam; }
  const ArrayOfRPoints& RMax_p() const { return RMax; }
  const TRectR& MMRect_p() const { return MMRect; }
  QImage* BlckBMP_p() const { return BlckBMP.get(); }
  void setBlckBMP_p(std::unique_ptr<QImage> v) { BlckBMP = std::move(v); }
  QImage* MlcBMP_p() const { return MLCBMP.get(); }
  void setMlcBMP_p(std::unique_ptr<QImage> v) { MLCBMP = std::move(v); }
};
