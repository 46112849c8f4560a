// The plan drawn into a slice view on the millimetre canvas: bolus, beams, isocentre cross-hairs,
// entry-point crosses, dose points with their labels and the couch table top; the distinct
// isocentres of the plan and the exchange of two beams in the list.

#include "beam/beam.h"
#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/dose_points.h"
#include "core/error_output.h"
#include "core/image_matrix.h"
#include "core/markers.h"
#include "ct/bev_picture.h"
#include "ct/clinical_profile.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "geometry/points.h"
#include "machines/bolus.h"
#include "machines/couch.h"
#include "machines/machine_collection.h"
#include "machines/table_top_bolus.h"
#include "machines/treatment_machine.h"
#include "plan/plan.h"

#include <QImage>

#include <cmath>
#include <string>

namespace {

// TColor keeps red in the low byte, as PutColour reads it, so 0x00FFFF is yellow and 0xFFFF00 is
// aqua.
constexpr TColor kAqua = 0xFFFF00, kSkyBlue = 0xF0CAA6, kWhite = 0xFFFFFF, kYellow = 0x00FFFF, kGrey = 0x808080;
// Also the distance from a slice within which VykresleniIsoc counts an isocentre as lying in that
// slice.
constexpr double kSameIsocentre = 0.1;  // mm, in each coordinate
// Each cross-hair line runs 2000 mm from the isocentre on both sides, so it crosses the whole
// slice view.
constexpr double kLineReach = 2000;     // mm each way from an isocentre

void Report(const char* routine, const std::exception& e) {
  ReportError("Class", "TOzarovaciPlan", "method", routine, e.what());
}

// Only device 1 gets the display colours; any other value draws the isocentres in black.
bool Display(int32_t Zarizeni) { return Zarizeni == 1; }

// The coordinate of P along the normal of a transverse, sagittal or frontal slice.
bool NormalCoordinate(const T3DPointR& P, TypRoviny kind, double& c) {
  // Other slice kinds return false. VykresleniIsoc then treats the isocentre as lying in the
  // slice, while the dose points treat it as not near.
  switch (kind) {
    case transverzalni: c = P.z; return true;
    case sagitalni: c = P.x; return true;
    case frontalni: c = P.y; return true;
    default: return false;
  }
}

void Line(TXCanvas& canvas, const TPointR& a, const TPointR& b) {
  canvas.MoveTo(a);
  canvas.LineTo(b);
}

// A point's label: black first, then the colour one pixel up and left, so the black shows as a
// shadow below and to the right.
void Label(TXCanvas& canvas, const TPointR& P, const QString& text, double offset, TColor colour, double Zoom) {
  RFont f = canvas.Font();
  f.Size = 8;
  f.Color = 0;
  canvas.SetFont(f);
  // Offsets are in pixels and become millimetres through division by Zoom, so an offset of 4 at
  // Zoom 2 moves the label 2 mm.
  canvas.TextOut(TPointR{P.X + offset / Zoom, P.Y}, text);
  f.Color = colour;
  canvas.SetFont(f);
  canvas.TextOut(TPointR{P.X + offset / Zoom - 1 / Zoom, P.Y + 1 / Zoom}, text);
}

// The two diagonals of a 10 mm cross at P, turned by gantry angle a.
void EntryCross(TXCanvas& canvas, const TPointR& P, double a) {
  // Each corner is rotated about P by a, so the cross turns with the gantry.
  const auto at = [&](double dx, double dy) { return RotatePoint2D(a, P, TPointR{P.X + dx, P.Y + dy}); };
  Line(canvas, at(-5, -5), at(5, 5));
  Line(canvas, at(-5, 5), at(5, -5));
}

// The beam at one angle of its arc: the field when the slice cuts it, else the axis when it lies
// in the slice. Whether the field was drawn.
bool DrawBeamAt(TBeam& b, TXCanvas& canvas, const TCTRez& CTR, TUhelKyvu UK, int32_t Zarizeni, const TBeam* SelPole,
                bool HideFields, TDvojiceBoduReal& axis) {
  // The axis is filled even when nothing is drawn; the caller uses the start axis for the arc
  // direction.
  axis = b.CPPoints(canvas, CTR, UK);
  TPointR number;
  TCtvericeBoduReal trapezoid{};
  TPeticeBoduReal wedge{};
  TObrazekBlokuPoleX blocks;
  TObrIBX leaves;
  TCisloHrany edges{};
  if (b.FieldPoints(CTR, UK, number, trapezoid, wedge, blocks, leaves, edges)) {
    b.VykresleniPole(CTR, Statik, canvas, number, trapezoid, wedge, blocks, leaves, Zarizeni, axis, HideFields, SelPole, -1);
    return true;
  }
  // With no field cut, the axis is drawn only when it lies in this very slice.
  if (b.StejnyRez(CTR)) b.VykresleniCP(CTR, Statik, canvas, axis, Zarizeni, SelPole, -1);
  return false;
}

}  // namespace

void TOzarovaciPlan::Vykresleni(TXCanvas& CanvasX, const TCTRez& CTR, int32_t Zarizeni, const TBeam* SelPole,
                                bool ShowIsc, bool HideFields, bool ShowCPV, bool ShowDP, double Zoom) {
  try {
    // The bolus is drawn only on transverse slices and only when it is switched on.
    if (Bolus && Bolus->Zapnuto && CTR.TypeOfSlice() == transverzalni) VykresleniBolusu(CanvasX, CTR, Zarizeni);
    if (PocetPoli() > 0) {
      for (int32_t i = 0; i < PocetPoli(); ++i) {
        TBeam* b = Pole(i);
        if (!b || !b->Visible_p()) continue;
        TDvojiceBoduReal startAxis{};
        // The start angle is drawn for every beam; arcs (KYV) also draw their end angle, and the
        // arc direction is drawn, from the start axis, only when the end field was drawn.
        DrawBeamAt(*b, CanvasX, CTR, pocatecni, Zarizeni, SelPole, HideFields, startAxis);
        if (b->TechnikaOzareni_p() == KYV) {
          TDvojiceBoduReal endAxis{};
          if (DrawBeamAt(*b, CanvasX, CTR, koncovy, Zarizeni, SelPole, HideFields, endAxis))
            b->VykresleniSmeruKyvu(CTR, CanvasX, startAxis, Zarizeni, SelPole);
        }
      }
      // Isocentres and entry crosses need at least one beam, but dose points are drawn even for a
      // plan without beams.
      if (ShowIsc) VykresleniIsoc(CanvasX, CTR, Zarizeni, Zoom, false, 1);
      if (ShowCPV) VykresleniBoduVstupu(CanvasX, CTR, Zarizeni, SelPole);
    }
    if (ShowDP) VykresleniDavkovychBodu(CanvasX, CTR, Zarizeni, Zoom);
  } catch (const std::exception& e) {
    Report("Vykresleni", e);
  }
}

void TOzarovaciPlan::VykresleniBoduVstupu(TXCanvas& CanvasX, const TCTRez& CTR, int32_t Zarizeni,
                                          const TBeam* SelPole) {
  try {
    if (PocetPoli() == 0) return;
    const TColor field = CommonData->GetPenForCurve(KPole, Zarizeni).Color;
    // A study without clinical profile gives the selected beam the field colour like the others.
    const TClinicalProfile* profile = Owner ? Owner->ClinicalProfile_p() : nullptr;
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      const TBeam* b = Pole(i);
      if (!b || !b->Visible_p()) continue;
      RPen pen = CanvasX.Pen();
      // The selected beam takes the profile's current colour; every other beam takes the field pen
      // colour.
      pen.Color = b == SelPole && profile ? profile->AktBarva_p() : field;
      const bool axisInSlice = b->StejnyRez(CTR);
      // The start cross is drawn when the axis lies in the slice or when the start entry point
      // does.
      if (axisInSlice || b->BodVstupuCP_Lezi_v_rezu(pocatecni, CTR)) {
        CanvasX.SetPen(pen);
        // Entry point 1 belongs to the start angle and point 2 to the end angle; each cross turns
        // by its own gantry angle.
        EntryCross(CanvasX, Point3DToSlice2D(b->GetBodVstupuCP(1), CTR), b->Uhel_p().PocG);
      }
      if (b->TechnikaOzareni_p() == KYV && (axisInSlice || b->BodVstupuCP_Lezi_v_rezu(koncovy, CTR))) {
        CanvasX.SetPen(pen);
        EntryCross(CanvasX, Point3DToSlice2D(b->GetBodVstupuCP(2), CTR), b->Uhel_p().KoncG);
      }
    }
  } catch (const std::exception& e) {
    Report("VykresleniBoduVstupu", e);
  }
}

TBodyProstoru TOzarovaciPlan::GetKolekciIsocenter() const {
  TBodyProstoru list;
  try {
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      const TBeam* b = Pole(i);
      if (!b) continue;
      // Each beam's isocentre is taken at its start gantry and table angles.
      const T3DPointR p = b->VypocetIsocentraZBoduCPS(b->Uhel_p().PocG, b->Uhel_p().PocStul);
      bool known = false;
      // The first isocentre found within 0.1 mm in each coordinate is kept, and later ones within
      // that distance are dropped.
      for (const T3DPointR& q : list) known = known || Same3DPoint(p, q, kSameIsocentre);
      if (!known) list.push_back(p);
    }
  } catch (const std::exception& e) {
    Report("GetKolekciIsocenter", e);
    // A failure returns an empty list rather than the isocentres gathered so far.
    return {};
  }
  return list;
}

void TOzarovaciPlan::VykresleniIsoc(TXCanvas& CanvasX, const TCTRez& CTR, int32_t Zarizeni, double Zoom,
                                    bool DashCara, int32_t wdth) {
  try {
    if (PocetPoli() == 0) return;
    RPen pen = CanvasX.Pen();
    pen.Color = Display(Zarizeni) ? kAqua : 0;
    pen.Width = wdth;
    pen.Style = psSolid;
    for (const T3DPointR& isc : GetKolekciIsocenter()) {
      // In dashed mode a line is solid in its own slice and dashed elsewhere; on the display,
      // isocentres out of the slice also turn sky blue.
      if (DashCara) {
        double c = 0;
        const bool inSlice = !NormalCoordinate(isc, CTR.TypeOfSlice(), c) ||
                             std::fabs(c - CTR.Souradnice_p()) <= kSameIsocentre;
        pen.Style = inSlice ? psSolid : psDash;
        if (Display(Zarizeni)) pen.Color = inSlice ? kAqua : kSkyBlue;
      }
      CanvasX.SetPen(pen);
      const TPointR P = Point3DToSlice2D(isc, CTR);
      Line(CanvasX, {P.X - kLineReach, P.Y}, {P.X + kLineReach, P.Y});
      Line(CanvasX, {P.X, P.Y + kLineReach}, {P.X, P.Y - kLineReach});
      DrawPointMarker(CanvasX, P, pen.Color, 0, Zoom);
    }
  } catch (const std::exception& e) {
    Report("VykresleniIsoc", e);
  }
}

void TOzarovaciPlan::VykresleniDavkovychBodu(TXCanvas& CanvasX, const TCTRez& CTR, int32_t /*Zarizeni*/,
                                             double Zoom) {
  try {
    if (!DavkoveBody || !Owner) return;
    // Half the mean spacing of the transverse slices; a study of fewer than two has no spacing,
    // and no point is near enough to any slice.
    const int32_t n = Owner->GetNumberTrCT();
    if (n < 2) return;
    const TMinMax z = Owner->GetZminZmax();
    // For example, 51 transverse slices from z = -100 to 100 mm give t = 200 / (2 * 50) = 2 mm. A
    // point is drawn only when it is strictly closer than that to the slice, and the same
    // transverse spacing is used for sagittal and frontal slices.
    const double t = std::fabs(z.Max - z.Min) / (2.0 * (n - 1));
    const auto near = [&](const T3DPointR& P) {
      double c = 0;
      return NormalCoordinate(P, CTR.TypeOfSlice(), c) && std::fabs(c - CTR.Souradnice_p()) < t;
    };
    for (int32_t i = 0; i < DavkoveBody->Count(); ++i) {
      const TDavkovyBod* d = DavkoveBody->ZiskejDavkovyBod(i);
      if (!d || !near(d->P)) continue;
      const TPointR P = Point3DToSlice2D(d->P, CTR);
      DrawPointMarker(CanvasX, P, kWhite, 0, Zoom);
      // Ordinary points show the first letter of their name in white; the ICRU point below shows
      // four letters in yellow.
      Label(CanvasX, P, d->Nazev.left(1), 4, kWhite, Zoom);
    }
    // The ICRU point is drawn after the list, so it lies on top of any point at the same place.
    if (const TDavkovyBod* icru = DavkoveBody->ICRUPoint_p(); icru && near(icru->P)) {
      const TPointR P = Point3DToSlice2D(icru->P, CTR);
      DrawPointMarker(CanvasX, P, kYellow, 0, Zoom);
      Label(CanvasX, P, icru->Nazev.left(4), 5, kYellow, Zoom);
    }
  } catch (const std::exception& e) {
    Report("VykresleniDavkovychBodu", e);
  }
}

void TOzarovaciPlan::VykresleniBolusu(TXCanvas& CanvasX, const TCTRez& CTR, int32_t Zarizeni) {
  try {
    if (!Bolus || !Bolus->Kontura) return;
    CanvasX.SetPen(CommonData->GetPenForCurve(KBolus, Zarizeni));
    for (int32_t i = 0; i < Bolus->Kontura->Count(); ++i) {
      const auto* k = Bolus->Kontura->ItemAs<TKonturaBolusu>(i);
      // Coordinates are compared exactly, and only the first matching contour is drawn.
      if (!k || k->Sour != CTR.Souradnice_p()) continue;
      CanvasX.Polyline(k->Bod);
      return;
    }
  } catch (const std::exception& e) {
    Report("VykresleniBolusu", e);
  }
}

void TOzarovaciPlan::VykresleniTableTop(TXCanvas& CanvasX, const TCTRez* CTR, int32_t Zarizeni) {
  try {
    if (!TableTopBolus || !TableTopBolus->Kontura || !CTR || !Owner) return;
    if (CTR->TypeOfSlice() != transverzalni) return;
    const int32_t k = Owner->Rezy_p().IndexOf(CTR);
    // The table-top lists are indexed by the slice's position in the study.
    if (k < 0) return;  // a slice of another study
    const TTableTopBolus& top = *TableTopBolus;
    const bool hasContour = k < top.Kontura->Count();
    // The section picture needs the top switched on, a table-top index for this slice and a
    // contour at that index.
    if (top.Zapnuto && size_t(k) < top.IndexyTT.size() && hasContour) {
      const int32_t j = top.IndexyTT[size_t(k)];
      // The couch is taken from the first machine in the collection; a missing machine, couch or
      // section index skips the picture.
      const TXOzarovac* machine = KolOzr && KolOzr->Count() > 0 ? KolOzr->Ozarovac(0) : nullptr;
      const TLUOzarStul* couch = machine ? machine->OzarStul.get() : nullptr;
      const TTableTop* section =
          couch && couch->TableTops && j >= 0 && j < couch->TableTops->Count() ? couch->TableTops->ItemAs<TTableTop>(j)
                                                                                : nullptr;
      if (section && section->Matrix) {
        // The section takes the raw slice image's window, so its grey levels match the slice.
        if (const TCTMaticeObjekt* raw = CTR->GetCTMatici(CTM_R)) section->Matrix->CTWindow_p() = raw->CTWindow_p();
        const QImage picture = section->Matrix->VytvorBitmapu(kGrey, true);
        const T3DRect& box = top.Kvadr;
        // Top and bottom are given as RT.y and LB.y because y grows upwards in millimetres.
        CanvasX.StretchDraw(TRectR{box.LB.x, box.RT.y, box.RT.x, box.LB.y}, picture, 255);
      }
    }
    RPen pen = CommonData->GetPenForCurve(KBolus, Zarizeni);
    // A switched-off top is drawn as a thin dotted outline, but it is still drawn.
    if (!top.Zapnuto) {
      pen.Width = 0;
      pen.Style = psDot;
    }
    CanvasX.SetPen(pen);
    if (hasContour) {
      if (const auto* c = top.Kontura->ItemAs<TKonturaBolusu>(k)) CanvasX.Polyline(c->Bod);
    }
  } catch (const std::exception& e) {
    Report("VykresleniTableTop", e);
  }
}

bool TOzarovaciPlan::ProhodPoradiPoli(int32_t i, int32_t j) {
  try {
    const int32_t n = PocetPoli();
    // A position out of range is logged and gives false; swapping a beam with itself changes
    // nothing and succeeds.
    if (i < 0 || j < 0 || i >= n || j >= n) throw EVemraError("Beam position is out of the list");
    if (i == j) return true;
    // The beams themselves change places, so whoever holds them (calculation beams, a view's
    // selected beam) still holds live beams.
    if (Souctovy) {
      std::swap(KolekcePoliSumy[size_t(i)], KolekcePoliSumy[size_t(j)]);
    } else {
      KolekcePoli->Exchange(i, j);
    }
    return true;
  } catch (const std::exception& e) {
    Report("ProhodPoradiPoli", e);
    return false;
  }
}
