// The plan's dose as pictures: isodose lines of a slice or of a given plane, the colour wash of a
// slice over its image or of a beam plane over the beam's radiograph, and the isodose bands filled
// as polygons over the slice image.

#include "core/canvas.h"
#include "core/dose_grids.h"
#include "core/error_output.h"
#include "core/image_matrix.h"
#include "core/isodose.h"
#include "core/numeric.h"
#include "core/parallel_for.h"
#include "ct/beam_images.h"
#include "ct/body_model.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "plan/isolines.h"
#include "plan/plan.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr char kLinesPrefix[] = "Class: TOzarovaciPlan, method: IsodosniKrivky; Error: ";
constexpr char kPicturesPrefix[] = "Class: TOzarovaciPlan, method IsodosniPlochy; Error: ";
constexpr char kNoLinesPlane[] = "D2PD=nil or D2PD.DoseField=nil";
constexpr char kNoPicturePlane[] = "Calculation of field T2D_DoseField fault !";
constexpr uint16_t kMarkedMaterial = 20000;  // bolus, table top and fixation devices and above

void Fail(const char* prefix, const char* message) { error_output::WriteLine(std::string(prefix) + message); }

void InitMax(TMaxDose& M) {
  M.D = -1;
  M.P = NoPointR;
}

// A plane that exists and holds one value per grid point.
bool HasValues(const T2D_DoseField* f) {
  return f && !f->DoseField.empty() && uint64_t(f->DoseField.size()) == uint64_t(f->Dim.X) * f->Dim.Y;
}

// The plane maximum from 0 upwards: the first grid point holding it wins; P stays the no-point
// value when no value is positive.
void FindMax(const T2D_DoseField& f, TMaxDose& M) {
  M.D = 0;
  for (size_t k = 0; k < f.DoseField.size(); ++k) {
    if (f.DoseField[k] > M.D) {
      M.D = f.DoseField[k];
      M.P = f.GetPixel(int32_t(k));
    }
  }
}

// A frontal plane's vertical axis runs opposite to its image's: mirrored within the rectangle.
double MirrorY(double y, const TRectR& r) { return r.Top - (y - r.Bottom); }

const TParametryZobrazeniIsodos& Levels(const TOzarovaciPlan& plan) {
  const TParametryZobrazeniIsodos* p = plan.ParamZobIsodos_p();
  if (!p) throw EVemraError("Isodose display parameters are missing");
  return *p;
}

// The colour of a dose (relative) on the levels, 0 for none. Levels without any entry colour
// nothing (asking them would report a fault for every pixel).
TColor DoseColour(const TParametryZobrazeniIsodos& levels, double dose, bool colorWash) {
  if (levels.PocetIsodos() == 0) return 0;
  const TColor c = levels.BarvaDavky(dose * 100, colorWash);
  return c >= 1 ? c : 0;
}

void PutColour(uchar* px, TColor c) {
  px[0] = uchar(c & 0xFF);
  px[1] = uchar((c >> 8) & 0xFF);
  px[2] = uchar((c >> 16) & 0xFF);
}

void PutGrey(uchar* px, uint8_t g) { px[0] = px[1] = px[2] = g; }

QImage NewPicture(int32_t width, int32_t height) {
  if (width < 1 || height < 1) throw EVemraError("The picture has no extent");
  QImage img(width, height, QImage::Format_RGB888);
  if (img.isNull()) throw EVemraError("The picture cannot be created");
  return img;
}

// The lines of every visible level on a plane that has a positive maximum, mapped by `map`.
template <class Map>
D3ArrayOfRPoints LinesOfLevels(const TParametryZobrazeniIsodos& levels, const T2D_DoseField& plane, Map map) {
  D3ArrayOfRPoints lines(size_t(levels.PocetIsodos()));
  for (int32_t L = 0; L < levels.PocetIsodos(); ++L) {
    if (!levels.Isodosy_x100()[size_t(L)].Visible) continue;
    D2ArrayOfRPoints curves = VypocetIsodosy(levels.GetValue(L + 1), plane);
    for (ArrayOfRPoints& curve : curves)
      for (TPointR& p : curve) p = map(p);
    lines[size_t(L)] = std::move(curves);
  }
  return lines;
}

// The lines of a slice's plane, MaxD set as the lines routine leaves it; throws with the lines'
// message when there is no plane.
D3ArrayOfRPoints SliceLines(TOzarovaciPlan& plan, const TCTRez& CTR, const T2D_DoseField* plane, TMaxDose& MaxD) {
  InitMax(MaxD);
  const TRectR rect = CTR.RectMM();
  if (!HasValues(plane)) throw EVemraError(kNoLinesPlane);
  FindMax(*plane, MaxD);
  if (MaxD.D <= 0) return {};
  const bool frontal = CTR.TypeOfSlice() == frontalni;
  if (frontal) MaxD.P.Y = MirrorY(MaxD.P.Y, rect);
  return LinesOfLevels(Levels(plan), *plane, [&](TPointR p) {
    if (frontal) p.Y = MirrorY(p.Y, rect);
    return p;
  });
}

// What the slice colour washes share: which levels colour a dose and whether a pixel without
// colour shows black.
struct WashRule {
  const TParametryZobrazeniIsodos* levels;
  double lowestPercent;  // a dose colours only above this (percent); -infinity for every dose
  bool blackWithoutColour;
};

QImage SliceWash(TOzarovaciPlan& plan, const TCTRez& CTR, TypMatice TM, TMaxDose& MaxD, bool ColorWash,
                 const WashRule* given, bool Verifikace) {
  const TRectR r = CTR.RectMM();
  InitMax(MaxD);
  const std::unique_ptr<T2D_DoseField> plane = plan._2D_DoseField(CTR);
  if (!HasValues(plane.get())) throw EVemraError(kNoPicturePlane);
  FindMax(*plane, MaxD);
  if (MaxD.D <= 0) return {};
  const TViewMatrix image = CTR.GetCTMatici(TM);
  if (!image) throw EVemraError("The slice has no image of the chosen kind");
  const TModelTela* model = plan.Owner_p() ? plan.Owner_p()->ModelTela_p() : nullptr;
  if (!model) throw EVemraError("The study has no body model");
  const bool frontal = CTR.TypeOfSlice() == frontalni;
  if (frontal) MaxD.P.Y = MirrorY(MaxD.P.Y, r);

  const WashRule own{&Levels(plan), -std::numeric_limits<double>::infinity(), Verifikace};
  const WashRule& rule = given ? *given : own;
  const int32_t height = Round(std::fabs(r.Top - r.Bottom)) + 1, width = Round(std::fabs(r.Right - r.Left)) + 1;
  QImage img = NewPicture(width, height);
  const double s = CTR.Souradnice_p();
  const TypRoviny kind = CTR.TypeOfSlice();
  for (int32_t i = 0; i < height; ++i) {
    uchar* line = img.scanLine(i);
    for (int32_t j = 0; j < width; ++j) {
      const TPointR P{r.Left + j, frontal ? r.Bottom + i : r.Top - i};
      const TPointR Q{r.Left + j, r.Top - i};
      const T3DPointR P3 = kind == sagitalni ? T3DPointR{s, P.Y, P.X}
                           : frontal         ? T3DPointR{P.X, s, P.Y}
                                             : T3DPointR{P.X, P.Y, s};
      const uint16_t e = model->RelElHust_1000(P3);
      TColor colour = 0;
      if (e > 0 && e < kMarkedMaterial) {
        const double dose = plane->GetDose(P);
        if (dose > 0 && dose * 100 > rule.lowestPercent) colour = DoseColour(*rule.levels, dose, ColorWash);
      }
      uchar* px = line + 3 * j;
      if (colour == 0) {
        PutGrey(px, rule.blackWithoutColour ? 0 : image->GetOdstinSedi(Q));
      } else {
        PutColour(px, colour);
      }
    }
  }
  return img;
}

}  // namespace

D3ArrayOfRPoints TOzarovaciPlan::IsodosniKrivky(const TCTRez& CTR, TMaxDose& MaxD) {
  try {
    InitMax(MaxD);
    const std::unique_ptr<T2D_DoseField> plane = _2D_DoseField(CTR);
    return SliceLines(*this, CTR, plane.get(), MaxD);
  } catch (const std::exception& e) {
    Fail(kLinesPrefix, e.what());
    return {};
  }
}

D3ArrayOfRPoints TOzarovaciPlan::IsodosniKrivky(const T2D_DoseField* DD, double FZ, TMaxDose& MaxD) {
  try {
    InitMax(MaxD);
    if (!HasValues(DD)) throw EVemraError(kNoLinesPlane);
    FindMax(*DD, MaxD);
    MaxD.P = {MaxD.P.X * FZ, MaxD.P.Y * FZ};
    if (MaxD.D <= 0) return {};
    return LinesOfLevels(Levels(*this), *DD, [FZ](const TPointR& p) { return TPointR{p.X * FZ, p.Y * FZ}; });
  } catch (const std::exception& e) {
    Fail(kLinesPrefix, e.what());
    return {};
  }
}

QImage TOzarovaciPlan::IsodosniPlochy(const TCTRez& CTR, TypMatice TM, TMaxDose& MaxD, bool Verifikace,
                                      bool ColorWash) {
  try {
    return SliceWash(*this, CTR, TM, MaxD, ColorWash, nullptr, Verifikace);
  } catch (const std::exception& e) {
    Fail(kPicturesPrefix, e.what());
    return {};
  }
}

QImage TOzarovaciPlan::IsodosniPlochy(const TCTRez& CTR, TypMatice TM, const TParametryZobrazeniIsodos& ParIsd,
                                      TMaxDose& MaxD, bool ColorWash) {
  try {
    // The lowest level is stored in hundredths of a per cent.
    const WashRule rule{&ParIsd, ParIsd.GetValueLowestIsodose() / 100, false};
    return SliceWash(*this, CTR, TM, MaxD, ColorWash, &rule, false);
  } catch (const std::exception& e) {
    Fail(kPicturesPrefix, e.what());
    return {};
  }
}

QImage TOzarovaciPlan::IsodosniPlochy(const T2D_DoseField* DD, const TBeam* Beam, double FZ, TMaxDose& MaxD,
                                      TRect& SR, bool ColorWash) {
  try {
    InitMax(MaxD);
    if (!HasValues(DD)) throw EVemraError(kNoPicturePlane);
    FindMax(*DD, MaxD);
    MaxD.P = {MaxD.P.X * FZ, MaxD.P.Y * FZ};
    if (MaxD.D <= 0) return {};
    const TParametryZobrazeniIsodos& levels = Levels(*this);
    const double threshold = levels.GetValueLowestIsodose() / 10000;  // relative dose
    const TCTMaticeObjekt* image = Beam && Beam->DRR_p() ? Beam->DRR_p()->CTMatice.get() : nullptr;
    const double x0 = DD->Orig.X, y0 = DD->Orig.Y;
    const double x1 = x0 + (DD->Dim.X - 1.0) * DD->Grid, y1 = y0 + (DD->Dim.Y - 1.0) * DD->Grid;
    SR = TRect{Round(x0 * FZ), Round(y1 * FZ), Round(x1 * FZ), Round(y0 * FZ)};
    const int32_t height = Round((DD->Dim.Y - 1.0) * DD->Grid) + 1, width = Round((DD->Dim.X - 1.0) * DD->Grid) + 1;
    QImage img = NewPicture(width, height);
    for (int32_t i = 0; i < height; ++i) {
      uchar* line = img.scanLine(i);
      for (int32_t j = 0; j < width; ++j) {
        const TPointR P{x0 + j, y0 + i};
        const double dose = DD->GetDose(P);
        uchar* px = line + 3 * j;
        if (dose > threshold) {
          PutColour(px, DoseColour(levels, dose, ColorWash));
        } else {
          PutGrey(px, image ? image->GetOdstinSedi(TPointR{P.X * FZ, P.Y * FZ}) : 0);
        }
      }
    }
    return img;
  } catch (const std::exception& e) {
    Fail(kPicturesPrefix, e.what());
    return {};
  }
}

QImage TOzarovaciPlan::IsodosniPlochy_B(const TCTRez& CTR, TypMatice TM, TMaxDose& MaxD, bool /*Verifikace*/) {
  try {
    InitMax(MaxD);
    const TRectR r = CTR.RectMM();
    const double k = 1;  // pixels per millimetre
    const double pixel = 1 / k;
    const TViewMatrix image = CTR.GetCTMatici(TM);
    if (!image) throw EVemraError("The slice has no image of the chosen kind");
    const std::unique_ptr<T2D_DoseField> plane = _2D_DoseField(CTR);
    if (!HasValues(plane.get())) throw EVemraError(kNoPicturePlane);
    // The lines come from the same plane; they leave MaxD as the lines routine does.
    const D3ArrayOfRPoints lines = SliceLines(*this, CTR, plane.get(), MaxD);
    if (MaxD.D <= 0) return {};

    const int32_t height = Round(k * (std::fabs(r.Top - r.Bottom) + 1));
    const int32_t width = Round(k * (std::fabs(r.Right - r.Left) + 1));
    QImage img = NewPicture(width, height);
    img.fill(Qt::black);
    {
      QPainter painter(&img);
      TPaintCanvas canvas(painter, TCanvasKind::GDI);
      canvas.Pen = RPen{0, pmCopy, psSolid, {}, 0};
      const TParametryZobrazeniIsodos& levels = Levels(*this);
      std::vector<TPoint> poly;
      for (size_t L = 0; L < lines.size(); ++L) {
        if (lines[L].empty()) continue;
        const TColor c = levels.GetIsodose(int32_t(L)).Pen.Display.Color;
        canvas.Pen.Color = c;
        canvas.Brush = RBrush{c, bsSolid, {}};
        for (const ArrayOfRPoints& curve : lines[L]) {
          poly.clear();
          for (const TPointR& p : curve) poly.push_back({Round(k * (p.X - r.Left)), Round(k * (r.Top - p.Y))});
          canvas.Polygon(poly);
        }
      }
    }
    // Grey underlay wherever no band was painted; every row belongs to one worker.
    std::string error;
    const TCTMaticeObjekt& grey = *image;
    uchar* const bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    const bool ok = ParallelFor(
        size_t(height),
        [&](size_t a) {
          uchar* line = bits + stride * (height - 1 - qsizetype(a));
          const double y = r.Bottom + double(a) * pixel;
          for (int32_t c = 0; c < width; ++c) {
            uchar* px = line + 3 * c;
            if (px[0] == 0 && px[1] == 0 && px[2] == 0) PutGrey(px, grey.GetOdstinSedi(TPointR{r.Left + c * pixel, y}));
          }
        },
        0, &error);
    if (!ok) throw EVemraError(error);
    return img;
  } catch (const std::exception& e) {
    Fail(kPicturesPrefix, e.what());
    return {};
  }
}
