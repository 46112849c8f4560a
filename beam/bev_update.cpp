// The beam's-eye-view picture: the update that recomputes everything the picture shows for the
// beam or one of its segments, the field outlines and the two bitmaps.

#include "beam/beam.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/image_matrix.h"
#include "core/numeric.h"
#include "core/parallel_for.h"
#include "ct/study.h"
#include "geometry/points.h"
#include "machines/blocks.h"
#include "machines/mlc.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

// The beam's central-axis geometry, kept while a segment's gantry angle is shown.
struct AxisGeometry {
  TUhly Uhel;
  T3DPointR BodCPS, BodCP, Vstup[2], Vystup[2], VstupU[2], Focus[2];
  double OK = 0, OS = 0;
  TIdentifikaceRezu Rez;

  // Copies exactly the members PutBack writes, so a copy taken before UpDate turns the beam to a
  // segment's gantry angle can later restore the beam's whole axis geometry.
  explicit AxisGeometry(const TBeam& b)
      : Uhel(b.Uhel), BodCPS(b.BodCPS), BodCP(b.BodCP), Vstup{b.BodVstupuCP[0], b.BodVstupuCP[1]},
        Vystup{b.BodVystupuCP[0], b.BodVystupuCP[1]}, VstupU{b.BodVstupuCPU[0], b.BodVstupuCPU[1]},
        Focus{b.Focus[0], b.Focus[1]}, OK(b.OK), OS(b.OS), Rez(b.Rez) {}

  // Writes every saved member back, including the paired points and Rez, so the beam is left as
  // the constructor found it.
  void PutBack(TBeam& b) const {
    b.Uhel = Uhel;
    b.BodCPS = BodCPS;
    b.BodCP = BodCP;
    for (int i = 0; i < 2; ++i) {
      b.BodVstupuCP[i] = Vstup[i];
      b.BodVystupuCP[i] = Vystup[i];
      b.BodVstupuCPU[i] = VstupU[i];
      b.Focus[i] = Focus[i];
    }
    b.OK = OK;
    b.OS = OS;
    b.Rez = Rez;
  }
};

TBevRez::Frame FrameOf(const TBeam& b, double G) {
  // F and E are set after the frame exists because they go through the frame's own ToBeam, which
  // works from the transform and the point just given.
  TBevRez::Frame f{T3DTransformace::Init(G, -b.PocStul_p()), b.GetBodVstupuCP(1), {}, {}};
  f.F = f.ToBeam(b.GetFocus(1));
  f.E = f.ToBeam(b.GetBodVystupuCP(1));
  return f;
}

// Scans the study's structures in order and returns the first of type Body, skipping null entries;
// with no list or no Body the index comes back as -1 and the result is null.
const TStructura* FirstBody(const TCTStudy& study, int32_t& index) {
  const TStructury* list = study.Struktury_p();
  for (int32_t i = 0; list && i < list->Count(); ++i) {
    const TStructura* s = list->Struktura(i);
    if (s && s->GetTypStruktury() == Body) {
      index = i;
      return s;
    }
  }
  index = -1;
  return nullptr;
}

TRectR ExtentOf(const ArrayOfRPoints& pts) {
  // The sides start past any real coordinate (Left and Bottom high, Right and Top low), so the
  // first point sets all four; an empty array returns this inverted rectangle unchanged.
  TRectR r{2147483647.0, -2147483648.0, -2147483648.0, 2147483647.0};
  for (const TPointR& p : pts) {
    r.Left = std::min(r.Left, p.X);
    r.Right = std::max(r.Right, p.X);
    r.Bottom = std::min(r.Bottom, p.Y);
    r.Top = std::max(r.Top, p.Y);
  }
  return r;
}

// The lowest byte is red, the next green, the third blue, and any higher bits are dropped; for
// example 0x0000FF gives pure red.
QColor ColorOf(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The image matrix the open parts of a bitmap show, or none.
const TCTMaticeObjekt* BackgroundOf(const TBeam& b, TBeVRezPodklad podklad) {
  // The DRR is used only for _DRR and the simulator image only for _Sim; any other choice, or a
  // beam without that image, gives null and the bitmap keeps its drawn colours.
  if (podklad == _DRR && b.DRR_p()) return b.DRR_p()->CTMatice_p();
  if (podklad == _Sim && b.SimImg_p()) return b.SimImg_p()->CTMatice_p();
  return nullptr;
}

// A bitmap over MMRectMlc at one pixel per millimetre, row 0 at the smallest y, filled with fill.
QImage NewBitmap(const TRectR& R, QColor fill) {
  // abs lets an inverted rectangle still give a size; the sentinel rectangle of an empty extent
  // spans far more than 1e5 and is refused here rather than allocated.
  const double w = std::abs(R.Right - R.Left), h = std::abs(R.Top - R.Bottom);
  if (!std::isfinite(w) || !std::isfinite(h) || w > 1e5 || h > 1e5)
    throw EVemraError("The picture's field extent is not usable for a bitmap");
  // One pixel more than the extent on each axis, so both edges get a pixel: Left -50 and Right 50
  // give 101 columns.
  QImage img(Round(w) + 1, Round(h) + 1, QImage::Format_RGB888);
  if (img.isNull()) throw EVemraError("The bitmap could not be made");
  img.fill(fill);
  return img;
}

// Each outline turned by alpha about the origin, scaled by f and put into pixels of R.
QPolygonF PixelPolygon(const ArrayOfRPoints& outline, double alpha, double f, const TRectR& R) {
  QPolygonF poly;
  poly.reserve(qsizetype(outline.size()));
  for (const TPointR& p : outline) {
    const TPointR q = RotatePoint2D(alpha, TPointR{0, 0}, p);
    // Shifting by R.Left and R.Bottom puts the rectangle's low corner at pixel (0, 0), so image
    // row 0 is the smallest y; FillOpenPixels reads the rows in that same order.
    poly << QPointF(Round(q.X * f - R.Left), Round(q.Y * f - R.Bottom));
  }
  return poly;
}

void FillPolygon(QPainter& painter, const QPolygonF& poly, QColor c) {
  // A pen of the fill colour and width 0 keeps the outline from adding a differently coloured
  // border around the filled shape.
  painter.setPen(QPen(c, 0));
  painter.setBrush(c);
  painter.drawPolygon(poly);
}

// The open (pure black) pixels of every row take the background's grey level at their point.
void FillOpenPixels(QImage& img, const TCTMaticeObjekt& bg, const TRectR& R) {
  const int h = img.height(), w = img.width();
  uchar* bits = img.bits();  // detaches once, before the workers share the rows
  const qsizetype stride = img.bytesPerLine();
  std::string error;
  const bool ok = ParallelFor(size_t(h), [&](size_t r) {
    // Worker r writes only image row h - 1 - r, whose y is R.Top - r; because row 0 holds the
    // smallest y, both describe the same row.
    uchar* row = bits + stride * (h - 1 - qsizetype(r));
    const double y = R.Top - double(r);
    for (int c = 0; c < w; ++c) {
      uchar* px = row + 3 * c;
      // Only pixels exactly (0, 0, 0) are open; every coloured pixel, such as a block or the MLC's
      // blue, stays as drawn.
      if (px[0] || px[1] || px[2]) continue;
      const uint8_t g = bg.GetOdstinSedi(TPointR{R.Left + c, y});
      px[0] = px[1] = px[2] = g;
    }
  }, 0, &error);
  // ParallelFor reports a failure through its return value and the error text, which is rethrown
  // here so the caller's catch clears the bitmap.
  if (!ok) throw EVemraError(error);
}

// The picture's MMRect, RP, RMax and MMRectMlc for jaws and leaves scaled by F_pole; true when the
// body has an outline.
bool ComputeFieldOutlines(TBevRez& bev, double F_pole) {
  // Both rectangles start inverted, so MMRect can be told apart only if no body outline and no
  // fallback set it, and MMRectMlc is always recomputed below.
  const TRectR empty{2147483647.0, -2147483648.0, -2147483648.0, 2147483647.0};
  bev.MMRect = empty;
  bev.MMRectMlc = empty;
  bool body = false;
  int32_t k = -1;
  // The body's outlines are those UpDate stored in ObrysStruktury3D under the body's structure
  // index; an index past the array or an empty entry counts as no body.
  if (bev.CTS && FirstBody(*bev.CTS, k) && size_t(k) < bev.ObrysStruktury3D.size() &&
      !bev.ObrysStruktury3D[size_t(k)].empty()) {
    ArrayOfRPoints all;
    for (const ArrayOfRPoints& c : bev.ObrysStruktury3D[size_t(k)]) all.insert(all.end(), c.begin(), c.end());
    if (!all.empty()) {
      bev.MMRect = ExtentOf(all);
      body = true;
    }
  }
  // With no body outline the extent falls back to the square from -350 to 350 on both axes.
  if (!body) bev.MMRect = TRectR{-350, 350, 350, -350};

  const TBeam& b = *bev.Beam;
  const TKolimace& kol = b.Kolimace_p();
  const double a = kol.Uhel;
  const double X1 = kol.Rozmer.X1, X2 = kol.Rozmer.X2, Y1 = kol.Rozmer.Y1, Y2 = kol.Rozmer.Y2;
  // A closed jaw rectangle whose last point repeats the first: X1 lies on the negative x side, Y2
  // on the negative y side. For X1 = X2 = 50, Y1 = Y2 = 40 and F_pole 1 the corners are (-50,
  // -40), (50, -40), (50, 40), (-50, 40).
  bev.RP = {{-X1 * F_pole, -Y2 * F_pole}, {X2 * F_pole, -Y2 * F_pole}, {X2 * F_pole, Y1 * F_pole},
            {-X1 * F_pole, Y1 * F_pole}, {-X1 * F_pole, -Y2 * F_pole}};
  for (TPointR& p : bev.RP) p = RotatePoint2D(a, TPointR{0, 0}, p);

  ArrayOfRPoints corners;
  bool round = false;
  TPointR roundPoint;
  if (b.MLeaf_p() && b.MLeaf_p()->MLC) {
    const TRectR R = b.MLeaf_p()->MaxMLCRect();
    // Left and Top of the MLC's largest rectangle are negated to give the negative-side corners;
    // scaling and turning happen below together with the other branch.
    corners = {{-R.Left, -R.Top}, {R.Right, -R.Top}, {R.Right, R.Bottom}, {-R.Left, R.Bottom}};
  } else {
    if (!b.OzrJed_p()) throw EVemraError("The beam has no treatment unit");
    double hx = b.OzrJed_p()->MaxPole_p().X / 2, hy = b.OzrJed_p()->MaxPole_p().Y / 2;
    const TElAplikator* apl = b.Aplikator_p();
    // Electrons with an applicator take the applicator's field size instead of the unit's largest
    // field.
    if (b.OzrJed_p()->Zareni == elektrony && apl) {
      hx = apl->EPole.X / 2;
      hy = apl->EPole.Y / 2;
      if (apl->TvarApl > 1) {
        round = true;
        // Already scaled and never turned: for a round applicator RMax holds only this point, at
        // half the applicator's X size.
        roundPoint = {0.5 * apl->EPole.X * F_pole, 0};
      }
    }
    corners = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
  }
  // Each corner is scaled by F_pole first and then turned by the collimator angle, matching RP.
  for (TPointR& p : corners) p = RotatePoint2D(a, TPointR{0, 0}, TPointR{p.X * F_pole, p.Y * F_pole});
  corners.push_back(corners.front());
  // MMRectMlc is the extent of the largest field, which sets the size of both bitmaps.
  bev.MMRectMlc = ExtentOf(corners);
  bev.RMax = round ? ArrayOfRPoints{roundPoint} : corners;
  return body;
}

// The picture's block bitmap at one pixel per millimetre over MMRectMlc, the blocks scaled by
// ZoomF; an earlier bitmap stays when the beam has no blocks.
void Spocti_BlckBMP(TBevRez& bev, double ZoomF) {
  try {
    const TBeam& b = *bev.Beam;
    const TBlocks* blocks = b.Blocks_p();
    if (!blocks || blocks->PocetBloku() < 1) return;
    // Cleared before building, so a failure below leaves no bitmap rather than one from an earlier
    // beam state.
    bev.BlckBMP.reset();
    const TCTMaticeObjekt* bg = BackgroundOf(b, bev.Podklad);
    const QColor Cb = ColorOf(CommonData->GetPenForCurve(KBlok, 1).Color);
    const double a = b.Kolimace_p().Uhel;
    auto img = std::make_unique<QImage>(NewBitmap(bev.MMRectMlc, Qt::black));
    {
      // The inner block ends the painter before the pixels are read and the image is moved out.
      QPainter painter(img.get());
      for (int32_t i = 0; i < blocks->PocetBloku(); ++i) {
        const TBlok* blok = blocks->GetBlok(i);
        if (!blok) continue;
        const QPolygonF poly = PixelPolygon(blok->Hranice, a, ZoomF, bev.MMRectMlc);
        if (blok->Negativ) {
          // A negative block paints the whole bitmap in the block colour and then punches its own
          // outline black, so it also covers any block drawn before it.
          painter.fillRect(QRect(0, 0, img->width(), img->height()), Cb);
          FillPolygon(painter, poly, Qt::black);
        } else {
          FillPolygon(painter, poly, Cb);
        }
      }
    }
    if (bg) FillOpenPixels(*img, *bg, bev.MMRectMlc);
    // Stored only after every step succeeded; the catch below leaves the bitmap empty and reports
    // the error instead of rethrowing it.
    bev.BlckBMP = std::move(img);
  } catch (const std::exception& e) {
    bev.BlckBMP.reset();
    ReportError("class", "TBevRez", "procedure", "Spocti_BlckBMP", e.what());
  }
}

// The picture's MLC bitmap the same way, the openings of segment NoSeq scaled by ZoomF; an
// earlier bitmap stays when the beam has no MLC.
void Spocti_MlcBMP(TBevRez& bev, int32_t NoSeq, double ZoomF) {
  try {
    TBeam& b = *bev.Beam;
    if (!b.MLeaf_p()) return;
    bev.MLCBMP.reset();
    const TCTMaticeObjekt* bg = BackgroundOf(b, bev.Podklad);
    std::vector<double> areas;
    ArrOfPoint indices;
    // NoSeq is -1 when UpDate shows the whole beam and whenever setPodklad_p redraws.
    const D2ArrayOfRPoints openings = b.ObrysMLC_IMRT_Universal(true, false, NoSeq, areas, indices);
    const double a = b.Kolimace_p().Uhel;
    // Blue marks the closed area; only the openings painted black take the background's grey
    // afterwards.
    auto img = std::make_unique<QImage>(NewBitmap(bev.MMRectMlc, QColor(0, 0, 255)));
    {
      QPainter painter(img.get());
      for (const ArrayOfRPoints& o : openings)
        FillPolygon(painter, PixelPolygon(o, a, ZoomF, bev.MMRectMlc), Qt::black);
    }
    if (bg) FillOpenPixels(*img, *bg, bev.MMRectMlc);
    bev.MLCBMP = std::move(img);
  } catch (const std::exception& e) {
    bev.MLCBMP.reset();
    ReportError("class", "TBevRez", "procedure", "Spocti_MlcBMP", e.what());
  }
}

}  // namespace

void TBevRez::UpDate(int32_t NoSeg) {
  TBeam* beam = Beam;
  if (!beam) {
    ReportError("Class", "TBevRez", "method", "Update", "The picture has no beam");
    return;
  }
  // Taken before anything changes, so the last line can put the beam back even when an exception
  // interrupted the update.
  const AxisGeometry saved(*beam);
  try {
    if (!beam->Owner_p()) throw EVemraError("The beam has no plan");
    TCTStudy* study = beam->PlanStudy();
    if (!study) throw EVemraError("The beam's plan has no study");
    CTS = study;
    const TStructury* list = study->Struktury_p();
    const int32_t count = list ? list->Count() : 0;
    // Every structure gets an empty outline slot, so the slots line up with the study's structure
    // indices, which ComputeFieldOutlines relies on.
    ObrysStruktury3D.assign(size_t(count), {});
    ObrysStruktury2D.assign(size_t(count), {});

    const TIMRTSequence* seq = beam->IMRTSequence_p();
    if (!seq) NoSeg = -1;
    double G = saved.Uhel.PocG;
    if (NoSeg >= 0 && seq && seq->PocetSeg > 0) {
      // A segment number past the sequence falls back to the first segment.
      if (NoSeg >= seq->PocetSeg) NoSeg = 0;
      if (size_t(NoSeg) >= seq->Gantry.size()) throw EVemraError("The sequence holds no gantry angle of the segment");
      G = seq->Gantry[size_t(NoSeg)];
      if (std::abs(G - saved.Uhel.PocG) > 1e-10) {
        // Only the start angle moves: the segments keep their own gantry angles.
        beam->Uhel.PocG = G;
        if (beam->TechnikaOzareni != KYV) beam->Uhel.KoncG = G;
        // Recomputes the central-axis points for the new gantry angle around the saved isocentre
        // point.
        beam->NaplneniBoduCPPoleObecne(saved.BodCPS, 1);
      }
    }

    const Frame fr = FrameOf(*beam, G);
    // RefDist is the straight distance from the focus to the exit point in the beam frame.
    RefDist = std::sqrt((fr.E.x - fr.F.x) * (fr.E.x - fr.F.x) + (fr.E.y - fr.F.y) * (fr.E.y - fr.F.y) +
                        (fr.E.z - fr.F.z) * (fr.E.z - fr.F.z));
    for (int32_t k = 0; k < count; ++k) {
      const TStructura* s = list->Struktura(k);
      if (!s) continue;
      switch (s->GetTypStruktury()) {
        case Body:
        case TV:
        case ROI:
          // Body outlines are always made; targets and ROIs only when their drawing flag is set.
          if (s->GetTypStruktury() == Body || s->Kresleni_p()) {
            D2ArrayOfRPoints unused;
            TvorbaBEVObrysu(unused, false, *s, k, fr, beam->BodCPS.z);
          }
          break;
        case Marker:
        case SIsoc:
          // Every marker or simulator-isocentre structure writes the same projected point, so
          // BEV_RB ends up as the last one's.
          BEV_RB = fr.Project(study->GetSimIsocCoordinates(), false);
          break;
        default:
          break;
      }
    }
    UpdateDBody(fr.Transf, fr.F, fr.E);

    double F_pole = 1, F_bloky = 1, F_print = 1, F_bolus = 1;
    // The whole beam uses its start-angle factors; a shown segment uses that segment's own.
    if (NoSeg < 0)
      beam->ZoomFactors(F_pole, F_bloky, F_print, F_bolus, 1000.0, pocatecni);
    else
      beam->ZoomFactorsSegmentu(NoSeg, F_pole, F_bloky, F_print, F_bolus, 1000.0);
    // Must run before the bitmaps, which are sized and placed by the MMRectMlc set here.
    ComputeFieldOutlines(*this, F_pole);
    Spocti_MlcBMP(*this, NoSeg, F_pole);
    Spocti_BlckBMP(*this, F_bloky);
  } catch (const std::exception& e) {
    ReportError("Class", "TBevRez", "method", "Update", e.what());
  }
  // The beam's angle differs from the saved one only when a segment's angle was applied, so only
  // then is the geometry restored.
  if (std::abs(beam->Uhel.PocG - saved.Uhel.PocG) > 1e-10) saved.PutBack(*beam);
}

void TBevRez::setPodklad_p(TBeVRezPodklad v) {
  if (v == Podklad) return;
  Podklad = v;
  if (!Beam) return;
  double F_pole = 1, F_bloky = 1, F_print = 1, F_bolus = 1;
  // The redraw always uses the whole beam's start-angle factors, as for segment -1.
  Beam->ZoomFactors(F_pole, F_bloky, F_print, F_bolus, 1000.0, pocatecni);
  if (Beam->Blocks_p()) {
    // Cleared here because Spocti_BlckBMP returns early for a block list with no blocks, which
    // would otherwise leave the old bitmap.
    BlckBMP.reset();
    Spocti_BlckBMP(*this, F_bloky);
  }
  if (Beam->MLeaf_p()) {
    MLCBMP.reset();
    Spocti_MlcBMP(*this, -1, F_pole);
  }
}

D2ArrayOfRPoints TBevRez::GetObrysTelaProDD() {
  D2ArrayOfRPoints result;
  // CTS is set only by UpDate, so the outline is empty until the picture has been updated once.
  if (!Beam || !CTS) return result;
  int32_t k = -1;
  const TStructura* body = FirstBody(*CTS, k);
  if (!body) return result;
  const Frame fr = FrameOf(*Beam, Beam->PocG_p());
  TvorbaBEVObrysu(result, true, *body, k, fr, Beam->BodCPS.z);
  if (!Beam->OzrJed_p()) throw EVemraError("The beam has no treatment unit");
  const double d = std::sqrt((fr.E.x - fr.F.x) * (fr.E.x - fr.F.x) + (fr.E.y - fr.F.y) * (fr.E.y - fr.F.y) +
                             (fr.E.z - fr.F.z) * (fr.E.z - fr.F.z));
  // Scales the outline from the focus-to-exit distance to the unit's SSDr; for example SSDr 1000
  // and a distance of 800 enlarge it by 1.25.
  const double f = Beam->OzrJed_p()->SSDr() / d;
  for (ArrayOfRPoints& c : result)
    for (TPointR& p : c) p = {p.X * f, p.Y * f};
  return result;
}
