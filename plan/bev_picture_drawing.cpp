// The beam's-eye-view picture on a surface: the mapping onto a paint box, a bitmap or a report
// image, and the picture's own contents (outlines, isocentre cross, simulator curves, block and
// MLC bitmaps, dose points) and the patient-side labels of its edges.

#include "beam/beam.h"
#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/dose_points.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/markers.h"
#include "core/numeric.h"
#include "core/report_image.h"
#include "ct/beam_images.h"
#include "ct/bev_picture.h"
#include "ct/simulation_curve.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "geometry/points.h"
#include "machines/segment_sequence.h"
#include "plan/plan.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Turns a point by angle a about the origin.
TPointR Turned(double a, const TPointR& p) { return RotatePoint2D(a, TPointR{0, 0}, p); }

// Whether the collimator angle is far enough from 0 and 2 pi to turn the picture by it.
bool Turns(double alpha) { return std::fabs(alpha) > 0.01 && std::fabs(alpha - 2 * kPi) > 0.01; }

// The extent with 10 % margins as whole millimetres, its Top the smaller y.
TRectR Enlarged(const TRectR& e) {
  // Margins of 10 % of the width and height: Left -50, Right 50 gives dx = 10 and edges -60 and
  // 60. Min and max give the same result for swapped edges.
  const double dx = 0.1 * std::fabs(e.Right - e.Left), dy = 0.1 * std::fabs(e.Top - e.Bottom);
  return TRectR{double(Round(std::min(e.Left, e.Right) - dx)), double(Round(std::min(e.Top, e.Bottom) - dy)),
                double(Round(std::max(e.Left, e.Right) + dx)), double(Round(std::max(e.Top, e.Bottom) + dy))};
}

TRect Zoomed(const TRect& r, double Zvetseni, int32_t Horz, int32_t Vert) {
  // Grows the rectangle by half of (Zvetseni - 1) times its size on each side, then shifts it by
  // Horz and Vert. A 0..1000 box at zoom 2 gives kx = 500, so -500..1500; zoom 1 only shifts it.
  const int32_t kx = Round((r.Right - r.Left) * (Zvetseni - 1) / 2), ky = Round((r.Bottom - r.Top) * (Zvetseni - 1) / 2);
  return TRect{r.Left - kx - Horz, r.Top - ky - Vert, r.Right + kx - Horz, r.Bottom + ky - Vert};
}

// Throws instead of returning null; every caller here catches and logs the error.
const TStructura& StructureAt(const TStructury& set, int32_t k) {
  const TStructura* s = set.Struktura(k);
  if (!s) throw EVemraError("The structure set holds an item that is not a structure");
  return *s;
}

RPen StructurePen(const TStructura& s, bool QuickRep) {
  // The structure's own pen is forced to copy mode so it overwrites what lies beneath.
  if (QuickRep && CommonData) return CommonData->GetPenForCurve(s.TypStruktury, 2);
  RPen p = s.Pen;
  p.Mode = pmCopy;
  return p;
}

void DrawBitmap(TXCanvas& Canvas, const QImage* bmp, const TRectR& r, uint8_t Transp) {
  if (!bmp) return;
  // Top the smaller y: the first row (smallest y) is drawn uppermost, as the vector drawing.
  Canvas.StretchDraw(TRectR{r.Left, r.Bottom, r.Right, r.Top}, *bmp, uint8_t(std::clamp(Round((1 - Transp / 100.0) * 255), 0, 255)));
}

// The class of an angle in radians: 0, 90, 180 or 270, or none.
std::optional<int> AngleClass(double radians) {
  // Degrees to nine decimals: an angle entered as 30 degrees and kept in radians comes back as
  // 29.999999999999996 and must not fall into the class that ends at 30.
  double d = std::round(radians * 180 / kPi * 1e9) / 1e9;
  // One wrap each way brings the usual range into 0..360.
  if (d > 360) d -= 360;
  if (d < 0) d += 360;
  // The classes are open intervals 60 degrees wide around each right angle. The gaps between them,
  // such as 30..60 including both ends, give no class: 30 and 45 both return none, while 360 falls
  // into class 0.
  if (d > 330 || d < 30) return 0;
  if (d > 60 && d < 120) return 90;
  if (d > 240 && d < 300) return 270;
  if (d > 150 && d < 210) return 180;
  return std::nullopt;
}

// Left / up text numbers per position, gantry class and table class (0, 90, 180, 270).
constexpr TextNumber kSides[8][4][4][2] = {
    {{{2, 3}, {2002, 2}, {1, 2002}, {3, 1}}, {{16, 3}, {16, 2}, {16, 2002}, {16, 1}},
     {{1, 3}, {3, 2}, {2, 2002}, {2002, 1}}, {{17, 3}, {17, 2}, {17, 2002}, {17, 1}}},  // HFS
    {{{1, 3}, {2002, 1}, {2, 2002}, {3, 2}}, {{16, 3}, {16, 1}, {16, 2002}, {16, 2}},
     {{2, 3}, {3, 1}, {1, 2002}, {2002, 2}}, {{17, 3}, {17, 1}, {17, 2002}, {17, 2}}},  // HFP
    {{{1, 2002}, {3, 1}, {2, 3}, {2002, 2}}, {{16, 2002}, {16, 1}, {16, 3}, {16, 2}},
     {{2, 2002}, {2002, 1}, {1, 3}, {3, 2}}, {{17, 2002}, {17, 1}, {17, 3}, {17, 2}}},  // FFS
    {{{2, 2002}, {3, 2}, {1, 3}, {2002, 1}}, {{17, 2002}, {17, 2}, {17, 3}, {17, 1}},
     {{1, 2002}, {2002, 2}, {2, 3}, {3, 1}}, {{16, 2002}, {16, 2}, {16, 3}, {16, 1}}},  // FFP
    {{{16, 3}, {2002, 16}, {17, 2002}, {3, 17}}, {{1, 3}, {1, 16}, {1, 2002}, {1, 17}},
     {{17, 3}, {3, 16}, {16, 2002}, {2002, 17}}, {{2, 3}, {2, 16}, {2, 2002}, {2, 17}}},  // HFDR
    {{{17, 3}, {2002, 17}, {16, 2002}, {3, 16}}, {{2, 3}, {2, 17}, {2, 2002}, {2, 16}},
     {{16, 3}, {3, 17}, {17, 2002}, {2002, 16}}, {{1, 3}, {1, 17}, {1, 2002}, {1, 16}}},  // HFDL
    {{{17, 2002}, {3, 17}, {16, 3}, {2002, 16}}, {{1, 2002}, {1, 17}, {1, 3}, {1, 16}},
     {{16, 2002}, {2002, 17}, {17, 3}, {3, 16}}, {{2, 2002}, {2, 17}, {2, 3}, {2, 16}}},  // FFDR
    {{{16, 2002}, {3, 16}, {17, 3}, {2002, 17}}, {{2, 2002}, {2, 16}, {2, 3}, {2, 17}},
     {{17, 2002}, {2002, 16}, {16, 3}, {3, 17}}, {{1, 2002}, {1, 16}, {1, 3}, {1, 17}}},  // FFDL
};

// A point counts as not computed only when both coordinates equal the sentinel.
bool Computed(const TPointR& p) { return p.X != kBevPointNotComputed.X || p.Y != kBevPointNotComputed.Y; }

void Label(TXCanvas& Canvas, const TPointR& at, const QString& text, TColor colour) {
  RFont f = Canvas.Font();
  f.Color = colour;
  f.Size = 8;
  // An 8-point size as a negative pixel height: at 96 ppi, 8 * 96 / 72 = 10.67 gives -11. A font
  // reporting no resolution is taken as 96 ppi.
  f.Height = -Round(8.0 * (f.PixelsPerInch > 0 ? f.PixelsPerInch : 96) / 72);
  Canvas.SetFont(f);
  Canvas.TextOut(at, text);
}

}  // namespace

void TBevRez::ScalePaintBox(TXCanvas& XCanvas, const TRect& PaintRect, double Zvetseni, int32_t Horz,
                            int32_t Vert) const {
  // The 10 % enlarged extent is mapped onto the zoomed and shifted paint box.
  XCanvas.NastavTransformaci(Enlarged(MMRect), Zoomed(PaintRect, Zvetseni, Horz, Vert));
}

void TBevRez::ScalePaintBox_Rot_0(TXCanvas& XCanvas, const TRect& PaintRect, double Zvetseni, int32_t Horz,
                                  int32_t Vert) const {
  TRectR e = MMRect;
  const double alpha = Beam ? Beam->UhelKol_p() : 0;
  // With the collimator turning the picture, the extent becomes the rounded bounding box of the
  // four turned corners of MMRect. Here Top holds the larger y; Enlarged puts it back as the
  // smaller.
  if (Turns(alpha)) {
    const TPointR corners[4] = {{MMRect.Left, MMRect.Bottom}, {MMRect.Left, MMRect.Top}, {MMRect.Right, MMRect.Top},
                                {MMRect.Right, MMRect.Bottom}};
    const TPointR first = Turned(alpha, corners[0]);
    // Starts from the first turned corner as an empty rectangle that the others widen.
    e = TRectR{double(Round(first.X)), double(Round(first.Y)), double(Round(first.X)), double(Round(first.Y))};
    for (int k = 1; k < 4; ++k) {
      const TPointR p = Turned(alpha, corners[k]);
      e.Left = Round(std::min(e.Left, p.X));
      e.Right = Round(std::max(e.Right, p.X));
      e.Bottom = Round(std::min(e.Bottom, p.Y));
      e.Top = Round(std::max(e.Top, p.Y));
    }
  }
  XCanvas.NastavTransformaci(Enlarged(e), Zoomed(PaintRect, Zvetseni, Horz, Vert));
}

void TBevRez::ScaleQuickRep(const TReportImage& QRImg, TXCanvas& XCanvas, double Meritko, double F_print) const {
  // The side in millimetres that the image covers: Meritko / F_print times the shorter printable
  // side. Meritko 1, F_print 2 and a 200 side give s = 100, so a square from -50 to 50 centred on
  // the origin.
  const double s = Meritko / F_print * std::min(QRImg.PrintableWidth(), QRImg.PrintableHeight());
  const double h = Round(s / 2);
  XCanvas.NastavTransformaci(TRectR{-h, -h, h, h}, QRImg.ClientRect());
}

void TBevRez::ScaleBitmap(const QImage& Bitmap, TXCanvas& XCanvas) const {
  // The last pixel indices, width - 1 and height - 1, bound the target.
  XCanvas.NastavTransformaci(Enlarged(MMRect), TRect{0, 0, Bitmap.width() - 1, Bitmap.height() - 1});
}

void TBevRez::VykresleniObrysu3D(TXCanvas& Canvas, const D2ArrayOfRPoints& Obrys) {
  // Contours of two points or fewer are skipped.
  for (const ArrayOfRPoints& c : Obrys)
    if (c.size() > 2) Canvas.Polyline(c);
}

void TBevRez::VykresleniObrysu2D(TXCanvas& Canvas, const ArrayOfRPoints& Obrys, double UhelNatoceni) {
  if (Obrys.size() <= 2) return;
  // An angle of exactly 0 draws the stored outline without a turned copy.
  if (UhelNatoceni == 0) {
    Canvas.Polyline(Obrys);
    return;
  }
  ArrayOfRPoints turned;
  turned.reserve(Obrys.size());
  for (const TPointR& p : Obrys) turned.push_back(Turned(UhelNatoceni, p));
  Canvas.Polyline(turned);
}

void TBevRez::Zobrazeni(TXCanvas& Canvas, bool Pseudo3D, int32_t ShowBevKrivky, bool QuickRep) const {
  // Any exception is written to the error output, leaving a partly drawn picture instead of
  // passing the error to the painter.
  try {
    const TStructury* set = CTS ? CTS->Struktury_p() : nullptr;
    const D3ArrayOfRPoints& outlines = Pseudo3D ? ObrysStruktury3D : ObrysStruktury2D;
    // Outlines are indexed by the structure's position in the set; structures past the stored
    // outlines draw nothing.
    for (int32_t k = 0; set && k < set->Count(); ++k) {
      const TStructura& s = StructureAt(*set, k);
      if (!s.Kresleni) continue;
      RPen pen = StructurePen(s, QuickRep);
      // The isocentre is not an outline. It is drawn as a dash-dot cross through BEV_RB, reaching
      // 1000 units each way.
      if (s.TypStruktury == SIsoc) {
        if (!Computed(BEV_RB)) continue;  // a picture never updated has no isocentre yet
        pen.Style = psDashDot;
        pen.Width = 2;
        Canvas.SetPen(pen);
        Canvas.MoveTo(-1000, BEV_RB.Y);
        Canvas.LineTo(1000, BEV_RB.Y);
        Canvas.MoveTo(BEV_RB.X, -1000);
        Canvas.LineTo(BEV_RB.X, 1000);
        continue;
      }
      Canvas.SetPen(pen);
      if (size_t(k) < outlines.size()) VykresleniObrysu3D(Canvas, outlines[size_t(k)]);
    }
    const TDRR* drr = Beam ? Beam->DRR_p() : nullptr;
    const TVemraList* curves = drr ? drr->SimulKrivky_p() : nullptr;
    // Simulation curves are drawn only when ShowBevKrivky is at least 1 and the beam has a DRR
    // with a curve list.
    if (ShowBevKrivky >= 1 && curves) {
      for (int32_t i = 0; i < curves->Count(); ++i) {
        const auto* c = curves->ItemAs<TSimulKrivka>(i);
        if (!c) throw EVemraError("The DRR's curve list holds an item that is not a simulation curve");
        if (!c->Visible) continue;
        Canvas.SetPen(RPen{c->Color, pmCopy, psSolid, {}, 1});
        Canvas.Polyline(c->Krivka);
      }
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBevRez, method: Zobrazeni; Error: ") + e.what());
  }
}

// Draws only outlines, with no isocentre cross or curves; the third argument is not read.
void TBevRez::Zobrazeni_Rot_0(TXCanvas& Canvas, bool Pseudo3D, int32_t, bool QuickRep) const {
  try {
    const TStructury* set = CTS ? CTS->Struktury_p() : nullptr;
    const D3ArrayOfRPoints& outlines = Pseudo3D ? ObrysStruktury3D : ObrysStruktury2D;
    const double alpha = Beam ? Beam->UhelKol_p() : 0;
    for (int32_t k = 0; set && k < set->Count(); ++k) {
      const TStructura& s = StructureAt(*set, k);
      if (!s.Kresleni) continue;
      Canvas.SetPen(StructurePen(s, QuickRep));
      if (size_t(k) >= outlines.size()) continue;
      // A copy is turned, so the stored outlines keep the collimator-relative coordinates.
      D2ArrayOfRPoints copy = outlines[size_t(k)];
      if (Turns(alpha))
        for (ArrayOfRPoints& c : copy)
          for (TPointR& p : c) p = Turned(alpha, p);
      VykresleniObrysu3D(Canvas, copy);
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBevRez, method: Zobrazeni_Rot_0; Error: ") + e.what());
  }
}

void TBevRez::VykresleniBlckBMP(TXCanvas& Canvas, uint8_t Transp) const {
  // Both bitmaps are drawn into MMRectMlc.
  DrawBitmap(Canvas, BlckBMP.get(), MMRectMlc, Transp);
}

void TBevRez::VykresleniMlcBMP(TXCanvas& Canvas, uint8_t Transp) const {
  DrawBitmap(Canvas, MLCBMP.get(), MMRectMlc, Transp);
}

void TBevRez::VykresleniDBodu(TXCanvas& Canvas, double zoom, bool vykresluj) const {
  if (!vykresluj) return;
  const TOzarovaciPlan* plan = Beam ? Beam->Owner_p() : nullptr;
  const TKolekceDavkovychBodu* points = plan ? plan->DavkoveBody_p() : nullptr;
  if (!points) return;
  constexpr TColor kWhite = 0xFFFFFF, kYellow = 0x00FFFF, kBlack = 0;
  // Only the points the picture holds: a list grown since the last update is not read past them.
  const int32_t n = std::min<int32_t>(points->Count(), int32_t(BEV_DP.size()));
  for (int32_t i = 0; i < n; ++i) {
    const TDavkovyBod* d = points->ZiskejDavkovyBod(i);
    if (!d) continue;
    const TPointR P = BEV_DP[size_t(i)];
    DrawPointMarker(Canvas, P, kWhite, kBlack, zoom);
    // The first letter of the point's name, drawn black and then white one offset up-left, giving
    // the white text a dark edge. The offsets are divided by zoom.
    const QString initial = d->Nazev.left(1);
    Label(Canvas, TPointR{P.X + 4 / zoom, P.Y}, initial, kBlack);
    Label(Canvas, TPointR{P.X + 3 / zoom, P.Y + 1 / zoom}, initial, kWhite);
  }
  // The ICRU point is drawn only when one is set and the last update placed it: yellow, with up to
  // four letters of its name.
  if (const TDavkovyBod* icru = points->ICRUPoint_p(); icru && Computed(BEV_ICRU)) {
    const TPointR P = BEV_ICRU;
    DrawPointMarker(Canvas, P, kYellow, kBlack, zoom);
    const QString name = icru->Nazev.left(4);
    Label(Canvas, TPointR{P.X + 5 / zoom, P.Y}, name, kBlack);
    Label(Canvas, TPointR{P.X + 4 / zoom, P.Y + 1 / zoom}, name, kYellow);
  }
}

void TBevRez::StranyPacienta(int32_t PolohaPac, int32_t sgm, QString& SLeft, QString& SUp) const {
  // Cleared first, so every early return leaves both labels empty.
  SLeft.clear();
  SUp.clear();
  // Only positions 0..7, the rows of kSides, have labels.
  if (PolohaPac < 0 || PolohaPac >= 8 || !Beam) return;
  const std::optional<int> table = AngleClass(Beam->Uhel_p().PocStul);
  double gantry = Beam->Uhel_p().PocG;
  const TIMRTSequence* seq = Beam->IMRTSequence.get();
  // For an IMRT sequence, a valid segment index takes that segment's gantry angle; otherwise the
  // beam's own angle is used.
  if (seq && seq->PocetSeg >= 1 && sgm >= 0 && sgm < seq->PocetSeg && size_t(sgm) < seq->Gantry.size())
    gantry = seq->Gantry[size_t(sgm)];
  const std::optional<int> g = AngleClass(gantry);
  // Without a table class there are no labels at all. A gantry without a class still gets the
  // table fallback below.
  if (!table) return;
  const int ti = *table / 90;
  if (g) {
    // Row by position, then gantry class / 90, then table class / 90: HFS at gantry 90 and table 0
    // reads {16, 3}.
    const TextNumber* cell = kSides[PolohaPac][*g / 90][ti];
    SLeft = LanguageText(cell[0]);
    SUp = LanguageText(cell[1]);
  }
  // The head-to-feet direction from the table alone fills what is still empty.
  const bool headFirst = PolohaPac == HFS || PolohaPac == HFP || PolohaPac == HFDR || PolohaPac == HFDL;
  const TextNumber towardsHead = headFirst ? 3 : 2002, towardsFeet = headFirst ? 2002 : 3;
  // Each table class fills only one of the two labels. Text numbers 3 and 2002 swap between
  // head-first and feet-first positions.
  switch (ti) {
    case 0: if (SUp.isEmpty()) SUp = LanguageText(towardsHead); break;
    case 1: if (SLeft.isEmpty()) SLeft = LanguageText(towardsFeet); break;
    case 2: if (SUp.isEmpty()) SUp = LanguageText(towardsFeet); break;
    case 3: if (SLeft.isEmpty()) SLeft = LanguageText(towardsHead); break;
  }
}
