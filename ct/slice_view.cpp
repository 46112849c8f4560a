// A slice view: its millimetre mapping, the outlines and markers of its structures, the
// millimetre frame, a small preview, the texture, pixel rows, values at points and printing.

#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/markers.h"
#include "core/numeric.h"
#include "core/shared_procedures.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "geometry/contour_tests.h"
#include "geometry/points.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>

namespace {

constexpr TColor kGrey = 8421504;

QString Number(double v, int32_t decimals) { return QLocale().toString(v, 'f', decimals); }

const TStructura& StructureAt(const TStructury& Strs, int32_t i) {
  const TStructura* s = Strs.Struktura(i);
  if (!s) throw EVemraError("The structure set holds an item that is not a structure");
  return *s;
}

const TKrivkaObrysu& CurveAt(const TObrysStruktury& o, int32_t i) {
  const auto* k = o.Krivky.ItemAs<TKrivkaObrysu>(i);
  if (!k) throw EVemraError("The outline of " + o.IDStruktury.toStdString() + " holds an item that is not a curve");
  return *k;
}

void Line(TXCanvas& c, double x1, double y1, double x2, double y2) {
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
}

}  // namespace

// Picks the matrix that sets the view: a transverse slice always uses the raw matrix, other planes
// use the one for TM, and CT_T or CTraw_T fall back to raw. A given MMR overrides the matrix. The
// shown rectangle adds 15% of each side as margin and is normalised so Top is the larger y. For
// example, a 200 mm wide extent from 0 to 200 shows -30 to 230.
TRectR TCTRez::MeritkoDisplej(const TRect& WR, const TRectR* MMR, TXCanvas& Canvas, double Zvetseni, int32_t HP,
                              int32_t VP, TypMatice TM) const {
  const TCTMaticeObjekt* m = CTMaticeRaw.get();
  if (IdentifikaceRezu.Rovina != transverzalni) {
    switch (TM) {
      case CTPaint_T: m = CTMaticePaint.get(); break;
      case NMR_T: m = NMRMatice.get(); break;
      case PET_T: m = PETMatice.get(); break;
      case CTahe_T: m = CTMaticeAHE.get(); break;
      default: break;
    }
  }
  // This throws only when there is neither an explicit rectangle nor a matrix. A missing matrix
  // with MMR given is fine.
  if (!MMR && !m) throw EVemraError("The slice has no matrix to scale the view to");
  const TRectR R = MMR ? *MMR : m->RectMM();
  const double w = std::fabs(R.Right - R.Left) * 0.15, h = std::fabs(R.Top - R.Bottom) * 0.15;
  const TRectR shown{std::min(R.Left, R.Right) - w, std::max(R.Top, R.Bottom) + h, std::max(R.Left, R.Right) + w,
                     std::min(R.Top, R.Bottom) - h};
  const int32_t W = WR.Right - WR.Left, H = WR.Bottom - WR.Top;
  // Zoom grows the pixel target equally on both sides, and HP and VP pan it. For example, W = 400
  // at Zvetseni 2 gives dx = 200, so the target spans 800 pixels, centred on the window minus the
  // pan.
  const int32_t dx = Round(W * (Zvetseni - 1) / 2), dy = Round(H * (Zvetseni - 1) / 2);
  const TRect px{WR.Left - HP - dx, WR.Top - VP - dy, WR.Right - HP + dx, WR.Bottom - VP + dy};
  Canvas.NastavTransformaci(shown, px);
  return shown;
}

// Draws nothing for a null structure, one not marked for drawing, or one without an outline in
// this slice. With OwnPen false and settings present, the settings pen for the structure type on
// device 2 replaces the structure's own pen. The curve whose ID equals Vynechat is skipped.
// VelikostCisel above zero labels each curve with its ID.
void TCTRez::VykresleniStruktury(TXCanvas& Canvas, const TStructura* s, bool OwnPen, int32_t Vynechat,
                                 int32_t VelikostCisel) const {
  try {
    if (!s || !s->Kresleni) return;
    const TObrysStruktury* o = ZiskejObrysStruktury(s->Popis);
    if (!o) return;
    RPen pen = s->Pen;
    if (!OwnPen && CommonData) pen = CommonData->GetPenForCurve(s->TypStruktury, 2);
    if (o->Cara) {
      for (int32_t k = 0; k < o->Krivky.Count(); ++k) {
        const TKrivkaObrysu& c = CurveAt(*o, k);
        if (c.ID == Vynechat) continue;
        RPen p = pen;
        // Interpolated curves keep the colour and width but are dashed, so they stand out from
        // drawn ones.
        if (c.Interpol) p.Style = psDash;
        Canvas.SetPen(p);
        Canvas.Polyline(c.BodyKrivky);
        if (VelikostCisel > 0 && !c.BodyKrivky.empty()) {
          Canvas.SetBkMode(BkModeOpaque);
          RFont f = Canvas.Font();
          f.Color = Canvas.Pen().Color;
          f.Size = VelikostCisel;
          // A negative height asks for a pixel height converted from points. For example, 10 pt at
          // 96 pixels per inch gives 10·96/72 = 13.3, rounded to -13. A font reporting no pixels
          // per inch is taken as 96.
          f.Height = -Round(VelikostCisel * double(f.PixelsPerInch > 0 ? f.PixelsPerInch : 96) / 72);
          f.Style |= 1;
          Canvas.SetFont(f);
          const TRectR R = BoundingRectR(c.BodyKrivky);
          const double y = (R.Top + R.Bottom) / 2;
          // The label sits on the horizontal line through the curve's vertical centre, 5 units
          // right of the last crossing, or right of the bounding box when there is no crossing.
          const ArrayOfRPoints cross = LineCrossingsThroughPoint(c.BodyKrivky, TPointR{R.Right + 5, y}, 0);
          const double x = cross.empty() ? R.Right + 5 : cross.back().X + 5;
          Canvas.TextOut(x, y, QString::number(c.ID));
        }
        // The background is reset after every curve, so the opaque mode set for a label never
        // leaks into the next polyline.
        Canvas.SetBkMode(BkModeTransparent);
      }
    } else {
      // Outlines not drawn as lines show each stored point as a marker. The colour is whatever pen
      // the canvas already holds, and the brush is made solid for the markers.
      RBrush b = Canvas.Brush();
      b.Style = bsSolid;
      Canvas.SetBrush(b);
      const TColor colour = Canvas.Pen().Color;
      for (int32_t k = 0; k < o->Krivky.Count(); ++k) {
        const TKrivkaObrysu& c = CurveAt(*o, k);
        if (c.ID == Vynechat) continue;
        for (const TPointR& p : c.BodyKrivky) DrawPointMarker(Canvas, p, colour, -1, 1.0);
      }
    }
  } catch (const std::exception& e) {
    // Any failure is logged and ends the drawing of this structure. It is not rethrown.
    error_output::WriteLine(std::string("Class: TCTRez, Procedure: VykresleniStruktury; ") + e.what());
  }
}

// Draws a marker's arrow at the first point of its first curve. Only the pen colour is taken from
// the structure, so the canvas's pen width and style stay.
void TCTRez::DrawStructureOutline(TXCanvas& Canvas, const TStructura& s) const {
  const TObrysStruktury* o = ZiskejObrysStruktury(s.Popis);
  if (!o || o->Krivky.Count() == 0) return;
  const TKrivkaObrysu& first = CurveAt(*o, 0);
  if (first.BodyKrivky.empty()) return;
  RPen p = Canvas.Pen();
  p.Color = s.Pen.Color;
  Canvas.SetPen(p);
  DrawArrowMarker(first.BodyKrivky.front(), s.Hustota, Canvas);
}

// Every structure is drawn with its own pen, no curve is skipped and no numbers are shown. Drawing
// switches are checked inside VykresleniStruktury.
void TCTRez::VykresleniStruktur(TXCanvas& XCanvas, const TStructury& Strs) const {
  for (int32_t i = 0; i < Strs.Count(); ++i) VykresleniStruktury(XCanvas, &StructureAt(Strs, i), true, 0, 0);
}

// The unnamed int is ignored. The left-out curve applies to the structure whose Popis matches
// VynechanaStr, while a marker is left out only when it is that very object. Types up to ROI are
// outlines. Other types, apart from markers, are not drawn.
void TCTRez::VykresleniStrukturAZnacek(TXCanvas& XCanvas, const TStructury& Strs, int32_t,
                                       const TStructura* VynechanaStr, int32_t CisloVynechaneKr,
                                       int32_t ZobrazitCislakrivek) const {
  try {
    for (int32_t i = 0; i < Strs.Count(); ++i) {
      const TStructura& s = StructureAt(Strs, i);
      if (!s.Kresleni) continue;
      const uint8_t t = s.TypStruktury;
      if (t <= ROI) {
        const bool leftOut = VynechanaStr && s.Popis == VynechanaStr->Popis;
        VykresleniStruktury(XCanvas, &s, true, leftOut ? CisloVynechaneKr : 0, ZobrazitCislakrivek);
      } else if (t == Marker && &s != VynechanaStr) {
        DrawStructureOutline(XCanvas, s);
      }
    }
  } catch (const std::exception& e) {
    // A bad item stops the whole loop, so structures after it are not drawn.
    error_output::WriteLine(std::string("Class: TCTRez, Procedure: ZobrazeniStrukturABodu; ") + e.what());
  }
}

// Like the structures-and-markers pass, but isocentres are also drawn, as a cross reaching 200
// canvas units each way from the first point. Patient-side labels are added only for a
// non-negative PolohaPac.
void TCTRez::VykresleniVseho(TXCanvas& XCanvas, const TStructury& Strs, int32_t PolohaPac, int32_t Zarizeni) const {
  try {
    for (int32_t i = 0; i < Strs.Count(); ++i) {
      const TStructura& s = StructureAt(Strs, i);
      if (!s.Kresleni) continue;
      const uint8_t t = s.TypStruktury;
      if (t <= ROI) {
        VykresleniStruktury(XCanvas, &s, true, 0, 0);
      } else if (t == Marker) {
        DrawStructureOutline(XCanvas, s);
      } else if (t == SIsoc) {
        const TObrysStruktury* o = ZiskejObrysStruktury(s.Popis);
        if (!o || o->Krivky.Count() == 0) continue;
        const TKrivkaObrysu& c = CurveAt(*o, 0);
        if (c.BodyKrivky.empty()) continue;
        if (CommonData) XCanvas.SetPen(CommonData->GetPenForCurve(KIsocentrum, Zarizeni));
        const TPointR p = c.BodyKrivky.front();
        Line(XCanvas, p.X - 200, p.Y, p.X + 200, p.Y);
        Line(XCanvas, p.X, p.Y - 200, p.X, p.Y + 200);
      }
    }
    if (PolohaPac >= 0) DrawPatientSideLabels(XCanvas, PolohaPac, Zarizeni);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TCTRez, Procedure: ZobrazeniStrukturABodu; ") + e.what());
  }
}

// Draws an L-shaped axis 21 units outside the left and bottom of MMR. Minor ticks come every 10
// units and labelled major ticks every 50, with labels scaled by the length unit factor. Pen and
// font come from the settings only when cl is 0 and settings exist; otherwise the canvas's current
// ones are used.
void TCTRez::VykresleniSourSyst(TXCanvas& Canvas, const TRectR& MMR, TColor cl, int32_t Zarizeni) const {
  Canvas.SetBkMode(BkModeTransparent);
  constexpr int32_t d = 21, t = 3;
  double f = 1;
  int32_t n = 0;
  QString unit;
  LengthUnitInfo(f, n, unit);
  if (cl == 0 && CommonData) {
    RPen pen = CommonData->GetPenForCurve(KSourSys, Zarizeni);
    pen.Color = 0;
    Canvas.SetPen(pen);
    RFont font = Canvas.Font();  // keeps the canvas's pixels per inch
    CommonData->GetFont(GrfPopis, Zarizeni, font);
    font.Color = 0;
    Canvas.SetFont(font);
  }
  const int32_t L = Round(MMR.Left), T = Round(MMR.Top), R = Round(MMR.Right), B = Round(MMR.Bottom);
  Canvas.MoveTo(L - d, T);
  Canvas.LineTo(L - d, B - d);
  Canvas.LineTo(R, B - d);
  const TypRoviny plane = IdentifikaceRezu.Rovina;
  for (int32_t i = L; i <= R; ++i) {
    // Sagittal labels run against the canvas x direction, so x = 30 is labelled -30.
    const int32_t c = plane == sagitalni ? -i : i;
    if (c % 50 == 0) {
      Line(Canvas, i, B - d - t, i, B - d + 2 * t);
      const QString label = Number(f * c, n);
      const int32_t w = Canvas.TextWidth(label);
      Canvas.TextOut(i - w / 2, B - d - 2 * t, label);
    } else if (i % 10 == 0) {
      Line(Canvas, i, B - d, i, B - d + t);
    }
  }
  for (int32_t i = B; i <= T; ++i) {
    // Frontal vertical labels are shifted by the frame's top and bottom. With B = 0 and T = 300,
    // the tick at i = 0 reads -300 and the top tick reads 0.
    const int32_t c = plane == frontalni ? i - T - B : i;
    if (c % 50 == 0) {
      Line(Canvas, L - d - t, i, L - d + 2 * t, i);
      const QString label = Number(f * c, n);
      const int32_t w = Canvas.TextWidth(label), h = Canvas.TextHeight(label);
      Canvas.TextOut(L - d - 3 * t - w, i + h / 2, label);
    } else if (c % 10 == 0) {
      Line(Canvas, L - d, i, L - d + t, i);
    }
  }
}

// Maps the whole slice rectangle into the box. The four bands between the box and the mapped
// rectangle are filled so that nothing behind shows, then the CT picture is drawn mirrored and
// opaque, and a plane-and-coordinate caption goes at the box's top-left corner.
void TCTRez::KresleniMalehoObrazkuProporc(TXCanvas& XCanvas, const TPoint& Umisteni, int32_t Sirka,
                                          int32_t Vyska) const {
  const TRect box{Umisteni.X, Umisteni.Y, Umisteni.X + Sirka, Umisteni.Y + Vyska};
  XCanvas.NastavTransformaci(GetMMRect(), box);
  const TRect P = XCanvas.GetPXRect(GetMMRect());
  TPaintCanvas* surface = XCanvas.Canvas_p();
  surface->Brush = RBrush{0, bsSolid, {}};
  surface->FillRect(TRect{box.Left, box.Top, P.Left + 1, box.Bottom});
  surface->FillRect(TRect{P.Right, box.Top, box.Right - 1, box.Bottom});
  surface->FillRect(TRect{P.Left, box.Top, P.Right, P.Top + 1});
  surface->FillRect(TRect{P.Left, P.Bottom - 1, P.Right, box.Bottom});
  ZobrazeniMatice(XCanvas, CT_T, true, 0);
  double f = 1;
  int32_t n = 0;
  QString unit;
  LengthUnitInfo(f, n, unit);
  QString label;
  const double z = IdentifikaceRezu.Souradnice;
  switch (IdentifikaceRezu.Rovina) {
    // Transverse coordinates are shown negated, matching the coordinate label in the patient-side
    // labels. Oblique slices get no caption.
    case transverzalni: label = "Tr  z= " + Number(-f * z, n) + " " + unit; break;
    case sagitalni: label = "Sg  x= " + Number(f * z, n) + " " + unit; break;
    case frontalni: label = "Fr  y= " + Number(f * z, n) + " " + unit; break;
    case sikma: break;
    case portfilm: label = LanguageText(802); break;
  }
  RFont font = XCanvas.Font();
  font.Color = 0xFFFFFF;
  XCanvas.SetFont(font);
  XCanvas.TextOut(XCanvas.PixelNaMM(Umisteni), label);
}

// Returns an empty texture when the slice lacks the chosen matrix. CTahe_T and other kinds fall
// back to the raw matrix.
TOwnedTexture TCTRez::VytvoreniTexturyRezu(TypMatice TM) const {
  const TCTMaticeObjekt* m = CTMaticeRaw.get();
  switch (TM) {
    case CTPaint_T: m = CTMaticePaint.get(); break;
    case NMR_T: m = NMRMatice.get(); break;
    case PET_T: m = PETMatice.get(); break;
    default: break;
  }
  if (!m) return TOwnedTexture{};
  // The picture family's texture, from a projection image holding a copy of the matrix.
  const TSimImg image(m->Copy(), 0);
  return image.VytvoreniSimImgTextury();
}

// Throws without a raw matrix. Otherwise the image is twice the matrix size in each direction.
QImage TCTRez::ExportCTRezu() const {
  if (!CTMaticeRaw) throw EVemraError("The slice has no raw matrix to export");
  QImage img(2 * CTMaticeRaw->Columns(), 2 * CTMaticeRaw->Rows(), QImage::Format_RGB888);
  img.fill(0);
  return img;
}

// Returns row i as 16-bit little-endian values. Only CTM_R divides by Rescale_a; other kinds,
// including those falling back to the raw matrix, are written as stored. For example, 2000 with a
// slope of 2 becomes 1000, written as bytes E8 03. The mask wraps negatives, so -1 becomes FF FF.
// A missing matrix gives an empty array, and a row outside the matrix throws.
QByteArray TCTRez::RadekCTMatice(int32_t i, TTypCTMatice TCTM, bool Zrcadleni) const {
  const TCTMaticeObjekt* m = CTMaticeRaw.get();
  double divisor = 1;
  switch (TCTM) {
    case CTM_R:
      divisor = Rescale_a;
      break;
    case CTM_Paint: m = CTMaticePaint.get(); break;
    case CTM_NMR: m = NMRMatice.get(); break;
    case CTM_PET: m = PETMatice.get(); break;
    default: break;
  }
  if (!m) return QByteArray();
  if (TCTM == CTM_R && (!std::isfinite(divisor) || divisor == 0))
    throw EVemraError("The slice's rescale slope is zero or not a number: its rows cannot be written");
  if (i < 0 || i >= m->Rows()) throw EVemraError("Row " + std::to_string(i) + " is outside the matrix");
  const TCTMatice& M = m->Matice_p();
  const int32_t cols = m->Columns();
  const auto& row = M[size_t(i)];
  const int32_t len = int32_t(row.size());
  QByteArray out(qsizetype(2) * cols, '\0');
  for (int32_t j = 0; j < len && j < cols; ++j) {
    const uint16_t v = uint16_t(Round64(row[size_t(j)] / divisor) & 0xFFFF);
    // Mirroring reverses the order using the stored row's length. The bound check drops any
    // position that would not fit in the 2·cols bytes.
    const qsizetype at = 2 * qsizetype(Zrcadleni ? len - 1 - j : j);
    if (at < 0 || at + 1 >= out.size()) continue;
    out[at] = char(uint8_t(v & 0xFF));
    out[at + 1] = char(uint8_t(v >> 8));
  }
  return out;
}

// The value at a millimetre point, or 0 when the slice has no such matrix.
int32_t TCTRez::CTNumberFromCTM_Paint(double x, double y) const {
  return CTMaticePaint ? CTMaticePaint->GetValueOfMatrix(TPointR{x, y}) : 0;
}

int32_t TCTRez::CTNumberFromCTM_R(double x, double y) const {
  return CTMaticeRaw ? CTMaticeRaw->GetValueOfMatrix(TPointR{x, y}) : 0;
}

int32_t TCTRez::CTNumberFromNMR_R(double x, double y) const {
  return NMRMatice ? NMRMatice->GetValueOfMatrix(TPointR{x, y}) : 0;
}

// GetCTMatici may build a view just for this call, which is released on return.
int32_t TCTRez::CTNumberFromSelMatrix(TypMatice TCTM, double x, double y) const {
  const TViewMatrix m = GetCTMatici(TCTM);
  return m ? m->GetValueOfMatrix(TPointR{x, y}) : 0;
}

// Prints a copy of the chosen matrix, so the slice's own data stays untouched. When a body outline
// is named and OdstranCernou is set, the copy is whitened: on transverse slices every pixel
// outside all body curves, and on other planes every value below 50, is set to 65535. Errors are
// logged, not rethrown.
void TCTRez::VykresleniBitmapyDoQuickReportu(TXCanvas& Canvas, TypMatice TM, const QString& IDTela,
                                             bool OdstranCernou) const {
  try {
    const TCTMaticeObjekt* m = CTMaticeRaw.get();
    TColor colour = kGrey;
    switch (TM) {
      case CTPaint_T:
        m = CTMaticePaint.get();
        colour = Owner ? Owner->USPaleta_p() : kGrey;
        break;
      case NMR_T:
        m = NMRMatice.get();
        colour = Owner ? Owner->NMRPaleta_p() : kGrey;
        break;
      case PET_T:
        m = PETMatice.get();
        colour = Owner ? Owner->PETPaleta_p() : kGrey;
        break;
      default: break;
    }
    if (!m) throw EVemraError("The slice has no matrix of the kind to print");
    std::unique_ptr<TCTMaticeObjekt> copy = m->Copy();
    const TObrysStruktury* body = IDTela.isEmpty() ? nullptr : ZiskejObrysStruktury(IDTela);
    if (body && OdstranCernou) {
      const bool transverse = IdentifikaceRezu.Rovina == transverzalni;
      std::vector<const ArrayOfRPoints*> curves;
      for (int32_t k = 0; k < body->Krivky.Count(); ++k) curves.push_back(&CurveAt(*body, k).BodyKrivky);
      for (int32_t i = 0; i < copy->Rows(); ++i) {
        for (int32_t j = 0; j < copy->Columns(); ++j) {
          bool white;
          if (transverse) {
            const TPointR p = copy->GetPointZIndexu(i, j);
            white = true;
            for (const ArrayOfRPoints* c : curves) {
              if (!c->empty() && PointInsideContour(*c, int(c->size()) - 1, p)) {
                white = false;
                break;
              }
            }
          } else {
            white = copy->GetValueOfMatrix(i, j) < 50;
          }
          if (white) copy->SetValueOfMatrix(i, j, 65535);
        }
      }
    }
    // Drawn mirrored and at full opacity regardless of any view transparency.
    Canvas.StretchDraw(copy->RectMM(), copy->VytvorBitmapu(colour, true), 255);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TCTRez, Procedure: VykresleniBitmapyDoQuickReportu; Error: ") +
                            e.what());
  }
}

// The bitmap goes first so that outlines and markers are drawn over it. BarvyObrazovky picks the
// structures' own pens (true) or the settings pens for device 2 (false). Without a structure set,
// only the bitmap is drawn and no body outline is used.
void TCTRez::TiskDoQuickReportu(TXCanvas& Canvas, bool Bitmapa, bool OdstranCernou, TypMatice TM,
                                const TStructury* Struktury, bool BarvyObrazovky) const {
  try {
    if (Bitmapa) {
      VykresleniBitmapyDoQuickReportu(Canvas, TM, Struktury ? Struktury->IDStrukturyTelo() : QString(),
                                      OdstranCernou);
    }
    if (!Struktury) return;
    for (int32_t i = 0; i < Struktury->Count(); ++i) {
      const TStructura& s = StructureAt(*Struktury, i);
      const uint8_t t = s.TypStruktury;
      if (t <= ROI) {
        VykresleniStruktury(Canvas, &s, BarvyObrazovky, 0, 0);
      } else if (t == Marker) {
        // Markers take the settings font and pen for device 2, keeping the canvas font's pixels
        // per inch.
        if (CommonData) {
          RFont font = Canvas.Font();  // keeps the canvas's pixels per inch
          CommonData->GetFont(Znacka, 2, font);
          Canvas.SetFont(font);
          Canvas.SetPen(CommonData->GetPenForCurve(KZnacka, 2));
        }
        DrawStructureOutline(Canvas, s);
      }
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TCTRez, Procedure: TiskDoQuickReportu; Error: ") + e.what());
  }
}
