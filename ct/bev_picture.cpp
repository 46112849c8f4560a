// The beam's-eye-view picture: copy and release. Its constructor reads the beam's plan and lives
// with the plan.

#include "ct/bev_picture.h"

#include "core/error_output.h"

TBevRez::~TBevRez() { Destroy(); }

// Releases outlines, temporary curves, bitmaps and the dose plane; the rectangles and distances
// stay.
void TBevRez::Destroy() {
  ObrysStruktury3D.clear();
  ObrysStruktury2D.clear();
  TempKr.clear();
  BlckBMP.reset();
  MLCBMP.reset();
  BEV_Dose.DD.reset();
}

// The constructor reads B's plan, and the source's fields then overwrite that state. Bitmaps are
// deep-copied through QImage::copy. Any exception is reported and gives nullptr.
std::unique_ptr<TBevRez> TBevRez::Copy(TBeam* B) const {
  try {
    auto c = std::make_unique<TBevRez>(B);
    c->RP = RP;
    c->RMax = RMax;
    c->MMRect = MMRect;
    c->MMRectMlc = MMRectMlc;
    c->ObrysStruktury3D = ObrysStruktury3D;
    c->ObrysStruktury2D = ObrysStruktury2D;
    c->RefDist = RefDist;
    c->TempKr = TempKr;
    if (BlckBMP) c->BlckBMP = std::make_unique<QImage>(BlckBMP->copy());
    if (MLCBMP) c->MLCBMP = std::make_unique<QImage>(MLCBMP->copy());
    c->BEV_Dose.Typ = BEV_Dose.Typ;
    c->BEV_Dose.dist = BEV_Dose.dist;
    c->BEV_Dose.Valid = BEV_Dose.Valid;
    if (BEV_Dose.DD) {
      c->BEV_Dose.DD = BEV_Dose.DD->Copy();
      // A dose plane that copies to nothing counts as a failure of the whole copy.
      if (!c->BEV_Dose.DD) throw EVemraError("The dose plane could not be copied");
    }
    return c;
  } catch (const std::exception& e) {
    ReportClassError("TBevRez", "Copy", e.what());
    return nullptr;
  }
}
