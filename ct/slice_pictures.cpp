// The pictures of a slice: one matrix or a four-quadrant picture of several modalities on a
// millimetre canvas, and the patient-side labels at the edges of the view.

#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/language_text.h"
#include "core/numeric.h"
#include "ct/slice.h"
#include "ct/study.h"

#include <QLocale>

#include <cmath>

namespace {

constexpr TColor kGrey = 8421504;

// The colour a kind is shown in: the study's palettes for the painted, MR and PET matrices.
TColor PictureColour(const TCTStudy* study, TypMatice kind) {
  if (!study) return kGrey;
  switch (kind) {
    case CTPaint_T: return study->USPaleta_p();
    case NMR_T: return study->NMRPaleta_p();
    case PET_T: return study->PETPaleta_p();
    default: return kGrey;
  }
}

// Spacing between the first and last pixel centres; a single pixel uses its own size.
TPointR Spacing(const TCTMaticeObjekt& m) {
  const TRectR& r = m.RectMM();
  const double across = m.Columns() > 1 ? (r.Right - r.Left) / (m.Columns() - 1) : m.PixelSize_p().X;
  const double up = m.Rows() > 1 ? (r.Top - r.Bottom) / (m.Rows() - 1) : m.PixelSize_p().Y;
  return {across, up};
}

// A pixel index computed in floating point; anything not finite or out of the int range reads
// as outside the matrix.
int32_t IndexOrOutside(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 2.0e9) return -1;
  return Round(v);
}

}  // namespace

bool TCTRez::ZobrazeniMatice(TXCanvas& Canvas, TypMatice Source, bool Mirroring, double Pruhlednost) const {
  // The body-model view is built for this call and freed when `m` goes.
  TViewMatrix m = GetCTMatici(Source);
  if (!m) m = TViewMatrix(CTMaticeRaw.get());
  if (!m) return false;
  const QImage picture = m->VytvorBitmapu(PictureColour(Owner, Source), Mirroring);
  Canvas.StretchDraw(m->RectMM(), picture, OpacityFromTransparency(Pruhlednost));
  return true;
}

bool TCTRez::ZobrazeniMaticeQ(const TPointR& Centre, TXCanvas& Canvas, const TSchemaKukatka& Source, bool Mirroring,
                              double Pruhlednost) const {
  bool ct = false, mr = false, pet = false, paint = false;
  for (TypMatice k : Source) {
    switch (k) {
      case CTraw_T: case CT_T: case CTahe_T: ct = true; break;
      case NMR_T: mr = true; break;
      case PET_T: pet = true; break;
      case CTPaint_T: paint = true; break;
    }
  }
  TypMatice base;
  if (ct && CTMaticeRaw) base = CTraw_T;
  else if (mr && NMRMatice) base = NMR_T;
  else if (pet && PETMatice) base = PET_T;
  else if (paint && CTMaticePaint) base = CTPaint_T;
  else return false;
  const QImage picture = BuildSliceBitmap(Centre, Source, base, Mirroring);
  Canvas.StretchDraw(GetMMRect(), picture, OpacityFromTransparency(Pruhlednost));
  return true;
}

QImage TCTRez::BuildSliceBitmap(const TPointR& Centre, const TSchemaKukatka& Source, TypMatice BaseKind,
                                bool Mirroring) const {
  auto matrixOf = [this](TypMatice k) -> const TCTMaticeObjekt* {
    switch (k) {
      case CTPaint_T: return CTMaticePaint.get();
      case NMR_T: return NMRMatice.get();
      case PET_T: return PETMatice.get();
      case CTraw_T: case CT_T: return CTMaticeRaw.get();
      case CTahe_T: return CTMaticeRaw.get();  // the raw matrix, as the base choice counts it CT
    }
    return nullptr;
  };
  const TCTMaticeObjekt* m0 = BaseKind == CTPaint_T || BaseKind == NMR_T || BaseKind == PET_T ? matrixOf(BaseKind)
                                                                                              : CTMaticeRaw.get();
  if (!m0 || m0->Rows() == 0 || m0->Columns() == 0) return QImage();
  const int32_t width = m0->Columns(), height = m0->Rows();
  QImage img(width, height, QImage::Format_RGB888);
  if (img.isNull()) throw EVemraError("The four-quadrant picture is too large");

  const TRectR r0 = m0->RectMM();
  const TPointR s0 = Spacing(*m0);
  const int32_t sr = Round(height * (1 - (Centre.Y - r0.Top - s0.Y) / (r0.Bottom - r0.Top)));
  const int32_t sc = Round(width * (Centre.X - r0.Left - s0.X) / (r0.Right - r0.Left));

  struct Quadrant {
    const TCTMaticeObjekt* m;
    TColor colour;
    bool same;  // the base matrix itself: pixels are read one to one
    TPointR spacing;
  };
  std::array<Quadrant, 4> q{};
  for (size_t k = 0; k < 4; ++k) {
    const TypMatice kind = Source[k];
    const bool rawGrey = kind == CTraw_T || kind == CT_T || kind == CTahe_T;
    q[k].m = matrixOf(kind);
    q[k].colour = rawGrey ? kGrey : PictureColour(Owner, kind);
    q[k].same = q[k].m == m0;
    q[k].spacing = q[k].m ? Spacing(*q[k].m) : TPointR{1, 1};
  }

  for (int32_t t = height - 1; t >= 0; --t) {
    const int32_t i = Mirroring ? height - 1 - t : t;
    uint8_t* line = img.scanLine(t);
    for (int32_t j = 0; j < width; ++j) {
      const size_t k = i > sr ? (j < sc ? 0 : 1) : (j < sc ? 2 : 3);
      const Quadrant& Q = q[k];
      uint8_t g = 0;
      if (Q.m) {
        uint16_t v = 0;
        if (Q.same) {
          v = Q.m->GetValueOfMatrix(i, j);
        } else {
          const TRectR rq = Q.m->RectMM();
          const int32_t qi = IndexOrOutside(i * s0.Y / Q.spacing.Y + (r0.Bottom - rq.Bottom) / Q.spacing.Y);
          const int32_t qj = IndexOrOutside(j * s0.X / Q.spacing.X + (r0.Left - rq.Left) / Q.spacing.X);
          v = qi < 0 || qj < 0 ? 0 : Q.m->GetValueOfMatrix(qi, qj);
        }
        g = Q.m->GetOdstinSedi(v);
      }
      const uint32_t c = PictureColourOfGrey(Q.colour, g);
      line[3 * j] = uint8_t(c >> 16);
      line[3 * j + 1] = uint8_t(c >> 8);
      line[3 * j + 2] = uint8_t(c);
    }
  }
  return img;
}

void TCTRez::DrawPatientSideLabels(TXCanvas& Canvas, int32_t PolohaPac, int32_t Zarizeni) const {
  QString left, up;
  if (PolohaPac >= 0 && PolohaPac <= 7) {
    StranyPacienta(PolohaPac, left, up);
    if (IdentifikaceRezu.Rovina == transverzalni || IdentifikaceRezu.Rovina == sikma) up.clear();
  } else {
    double f = 1;
    int32_t decimals = 0;
    if (CommonData) {
      f = CommonData->LengthFactor();
      decimals = CommonData->LengthDecimal_p();
    }
    double c = IdentifikaceRezu.Souradnice / f;
    if (IdentifikaceRezu.Rovina == transverzalni) c = -c;
    left = QLocale().toString(c, 'f', decimals);
  }
  if (CommonData) {
    RFont font = Canvas.Font();  // keeps the canvas's pixels per inch, which the settings do not give
    CommonData->GetFont(StranaPacienta, Zarizeni, font);
    Canvas.SetFont(font);
  }
  const TRect v = Canvas.GetViewRect();
  TPaintCanvas* surface = Canvas.Canvas_p();
  surface->TextOut(2, Round((v.Top + v.Bottom) * 0.5), left);
  if (!up.isEmpty()) surface->TextOut(Round((v.Left + v.Right) * 0.5), 2, up);
}
