// The export bitmap of a beam's DRR or simulator image: the image with the structure outlines
// and the field of the beam's-eye view drawn in, as an RT Image carries it.

#include "beam/beam.h"
#include "core/canvas.h"
#include "core/error_output.h"
#include "ct/beam_images.h"
#include "ct/bev_picture.h"

#include <QPainter>

#include <cmath>
#include <limits>
#include <vector>

QImage* TBeam::VytvorDCMBitmap(const TVemraObject* DRR_SimImg) {
  try {
    const bool drr = DRR_SimImg && DRR_SimImg == DRR.get();
    const bool sim = DRR_SimImg && DRR_SimImg == SimImg.get();
    if (!drr && !sim) return nullptr;
    // Checked first, so that a beam without picture leaves the image's export bitmap alone.
    if (!BevRez) throw EVemraError("The beam has no beam's-eye-view picture");
    QImage* bitmap = nullptr;
    if (drr) {
      DRR->setDCMBitmap_p(nullptr);
      DRR->setDCMBitmap_p(std::make_unique<QImage>(DRR->VytvoreniDCMBitmapy()));
      bitmap = DRR->DCMBitmap_p();
    } else {
      SimImg->setDCMBitmap_p(nullptr);
      SimImg->setDCMBitmap_p(std::make_unique<QImage>(SimImg->VytvoreniDCMBitmapy()));
      bitmap = SimImg->DCMBitmap_p();
    }
    if (!bitmap || bitmap->isNull()) throw EVemraError("The image has no picture to draw on");

    // ZoomFactors leaves the variables alone when it fails: no field is drawn at a made-up scale.
    constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
    double F_pole = kUnset, F_bloky = kUnset, F_print = kUnset, F_bolus = kUnset;
    ZoomFactors(F_pole, F_bloky, F_print, F_bolus, 1000.0, pocatecni);
    if (!std::isfinite(F_pole) || !std::isfinite(F_bloky)) throw EVemraError("The beam gives no scale factors");

    QPainter painter(bitmap);
    TPaintCanvas plain(painter, TCanvasKind::GDI);
    TXCanvas canvas(plain);
    if (drr)
      DRR->ScaleDCMBitmap(*bitmap, canvas);
    else
      SimImg->ScaleDCMBitmap(*bitmap, canvas);

    BevRez->Zobrazeni(canvas, false, 0, drr);

    TPeticeBoduReal RohPole;
    TCtvericeBoduReal Kriz;
    BevFieldPoints(-1, F_pole, 0, RohPole, Kriz);
    std::vector<double> plocha;
    ArrOfPoint indexy;
    const D2ArrayOfRPoints openings = ObrysMLC_IMRT_Universal(true, false, -1, plocha, indexy);
    const TObrazekMLCX leaves = SpoctiLamelyMLC(-1, F_pole);
    VykresleniPoleBEV(Statik, 0, canvas, RohPole, Kriz, false, openings, F_pole, F_bloky, false, -1, leaves, 1, nullptr);
    return bitmap;
  } catch (const std::exception& e) {
    ReportError("Unit", "TBeam", "method", "VytvorDCMBitmap", e.what());
    return nullptr;
  }
}
