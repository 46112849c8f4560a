// The DRR matrix an RT Image carries: the image with the field or MLC outline, the central axes
// with a millimetre graticule, the blocks and chosen structure outlines burnt in as lines.

#include "beam/beam.h"
#include "core/accessories.h"
#include "core/numeric.h"
#include "core/text_scanner.h"
#include "ct/beam_images.h"
#include "ct/bev_picture.h"
#include "geometry/points.h"
#include "machines/blocks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kBurnBlocks = QStringLiteral("@vypalit_bloky@");

TPointR Turned(double alpha, const TPointR& p) { return RotatePoint2D(alpha, TPointR{0, 0}, p); }

// Burns the polyline point k to point k + 1, each point scaled by f and turned by alpha.
void BurnPolyline(TCTMaticeObjekt& M, const ArrayOfRPoints& line, double f, double alpha, uint16_t V) {
  for (size_t k = 0; k + 1 < line.size(); ++k) {
    const TPointR a = Turned(alpha, TPointR{line[k].X * f, line[k].Y * f});
    const TPointR b = Turned(alpha, TPointR{line[k + 1].X * f, line[k + 1].Y * f});
    M.VypaleniUseckyDoCTMatice(a, b, V);
  }
}

void BurnTurned(TCTMaticeObjekt& M, double alpha, const TPointR& a, const TPointR& b, uint16_t V) {
  M.VypaleniUseckyDoCTMatice(Turned(alpha, a), Turned(alpha, b), V);
}

}  // namespace

std::unique_ptr<TCTMaticeObjekt> TDRR::VytvoreniDCMMatice(TCTStudy* /*CTS*/, TBeam* Beam, const QString& SeznamStr) {
  if (!CTMatice) throw EVemraError("The DRR has no image matrix");
  if (!Beam) throw EVemraError("The DRR has no beam");
  CTMatice->SpoctiMaxCT();
  const int32_t maximum = std::clamp(CTMatice->MaxCT_p(), 0, 65535);
  uint16_t V = uint16_t(maximum);
  auto result = CTMatice->Copy();

  // ZoomFactors leaves the variables alone when it fails: a line burnt at a made-up scale would
  // be a plausible but wrong picture, so the failure stops the matrix here.
  constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
  double F_pole = kUnset, F_bloky = kUnset, F_print = kUnset, F_bolus = kUnset;
  Beam->ZoomFactors(F_pole, F_bloky, F_print, F_bolus, 1000.0, pocatecni);
  if (!std::isfinite(F_pole) || !std::isfinite(F_bloky)) throw EVemraError("The beam gives no scale factors");
  TPeticeBoduReal RohPole;
  TCtvericeBoduReal Kriz;
  Beam->BevFieldPoints(-1, F_pole, 0, RohPole, Kriz);
  const double alpha = Beam->Kolimace_p().Uhel;

  // The field: the MLC outline, or the four sides of the jaws (already turned and scaled).
  if (Beam->MLeaf_p()) {
    double plocha = 0;
    BurnPolyline(*result, Beam->ObrysMLC_IMRT(false, -1, plocha), F_pole, alpha, V);
  } else {
    for (size_t k = 0; k + 1 < RohPole.size(); ++k) result->VypaleniUseckyDoCTMatice(RohPole[k], RohPole[k + 1], V);
  }

  // The axes and their ticks every 10 mm (scaled), 20 mm long every 50 mm, 10 mm otherwise.
  BurnTurned(*result, alpha, TPointR{-200 * F_pole, 0}, TPointR{200 * F_pole, 0}, V);
  BurnTurned(*result, alpha, TPointR{0, -200 * F_pole}, TPointR{0, 200 * F_pole}, V);
  for (int k = 0; k <= 40; ++k) {
    if (k == 20) continue;
    const double s = F_pole * (10 * k - 200);
    const double h = k % 5 == 0 ? 10 : 5;
    BurnTurned(*result, alpha, TPointR{s, h}, TPointR{s, -h}, V);
    BurnTurned(*result, alpha, TPointR{-h, s}, TPointR{h, s}, V);
  }

  if (!SeznamStr.isEmpty()) {
    TTextScanner scanner;
    scanner.setText(SeznamStr);
    for (QString field = scanner.fieldTo(';'); !field.isEmpty(); field = scanner.fieldTo(';')) {
      if (field == kBurnBlocks) {
        V = uint16_t(maximum);
        const TBlocks* blocks = Beam->Blocks_p();
        for (int32_t b = 0; blocks && b < blocks->PocetBloku(); ++b)
          if (const TBlok* blok = blocks->GetBlok(b)) BurnPolyline(*result, blok->Hranice, F_bloky, alpha, V);
      } else {
        V = uint16_t(std::clamp(Round(maximum / 2.0), 0, 65535));
        if (const TBevRez* bev = Beam->BevRez_p())
          for (const ArrayOfRPoints& outline : bev->GetObrysStruktury2D(field))
            BurnPolyline(*result, outline, 1.0, Beam->PocStul_p(), V);
      }
    }
  }
  return result;
}
