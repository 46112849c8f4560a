// The beam's central point against the slices and body outline of its plan's study: the body
// slice nearest to it, keeping it off the outermost body slices, placing it inside the body from
// an imported isocentre, moving it into the slice centre when it lies outside the body, and
// whether an entry point lies in a slice.

#include "beam/beam.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/numeric.h"
#include "core/shared_procedures.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "geometry/contour_tests.h"
#include "geometry/transforms3d.h"

#include <cmath>

namespace {

constexpr int32_t kIconWarning = 2;

// The body outline of a slice under the study's body name; none without either.
const TObrysStruktury* BodyOutline(const TCTRez& slice, const QString& body) {
  return body.isEmpty() ? nullptr : slice.ZiskejObrysStruktury(body);
}

QString BodyName(const TCTStudy& study) {
  return study.Struktury_p() ? study.Struktury_p()->GetNazevStrukturyTelo() : QString();
}

}  // namespace

TCTRez* TBeam::NejblizsiRezSObrysemTela() const {
  const TCTStudy* study = PlanStudy();
  if (!study) return nullptr;
  const QString body = BodyName(*study);
  // The z of the central point is compared with transverse coordinates only: the coordinate of a
  // sagittal or frontal slice is an x or a y.
  TCTRez* nearest = nullptr;
  double best = 4294967295.0;
  for (int32_t i = 0; i < study->GetNumberTrCT(); ++i) {
    TCTRez* r = study->Rez(i);
    if (!r || !BodyOutline(*r, body)) continue;
    const double d = std::abs(r->Souradnice_p() - BodCPS.z);
    if (d < best) {
      best = d;
      nearest = r;
    }
  }
  return nearest;
}

void TBeam::KontrolaCPKrajniRez() {
  TCTStudy* study = PlanStudy();
  const TCTRez* nearest = NejblizsiRezSObrysemTela();
  if (!study || !nearest) return;
  const QString body = BodyName(*study);
  const int32_t a = study->GetIndexRezu(nearest), n = study->GetNumberTrCT();
  const auto contoured = [&](int32_t i) {
    const TCTRez* r = i >= 0 && i < n ? study->Rez(i) : nullptr;
    return r && BodyOutline(*r, body);
  };
  int32_t t = -1;
  if (a == 0) {
    t = 1;
  } else if (a == n - 1) {
    t = a - 1;
  } else {
    if (!contoured(a - 1)) t = a + 1;
    if (!contoured(a + 1)) t = a - 1;
  }
  // A study of a single transverse slice has nowhere to move the point to.
  if (t < 0 || t >= n) return;
  const TCTRez* target = study->Rez(t);
  Desktop().Beep();
  BodCPS.z = target->Souradnice_p();
  NaplneniBoduCPPoleObecne(BodCPS, 1);
  Rez.Rovina = target->TypeOfSlice();
  Rez.Souradnice = target->Souradnice_p();
}

bool TBeam::BodCPSzImpIsocentra(const T3DPointR& ImpIsoc) {
  const TCTStudy* study = PlanStudy();
  const QString body = study && study->Struktury_p() ? study->Struktury_p()->IDStrukturyTelo() : QString();
  if (study && !body.isEmpty()) {
    // Points beyond the isocentre, away from the source: 200 mm, then halving down to 3.125 mm.
    const T3DTransformace turn = T3DTransformace::InitInvMat(Uhel.PocG, -Uhel.PocStul);
    double d = -400;
    do {
      d /= 2;
      const T3DPointR off = turn.Transformace(T3DPointR{0, d, 0});
      const T3DPointR candidate{ImpIsoc.x + off.x, ImpIsoc.y + off.y, ImpIsoc.z + off.z};
      if (study->BodUvnitrStruktury(candidate, body)) {
        BodCPS = candidate;
        return true;
      }
    } while (d <= -5);
  }
  Desktop().Beep();
  BodCPS = ImpIsoc;
  return false;
}

void TBeam::CPLezi_v_tele() {
  try {
    const TCTStudy* study = PlanStudy();
    if (!study || study->PocetRezu() < 1) return;
    const TCTRez* slice = nullptr;
    for (int32_t i = 0; i < study->PocetRezu() && !slice; ++i) {
      const TCTRez* r = study->Rez(i);
      if (r && r->TypeOfSlice() == Rez.Rovina && std::abs(r->Souradnice_p() - Rez.Souradnice) <= 0.5) slice = r;
    }
    if (!slice) slice = study->Rez(study->PocetRezu() - 1);
    if (!slice) throw EVemraError("The study's last slice is missing");
    const TObrysStruktury* outline = BodyOutline(*slice, BodyName(*study));
    // Without a body outline there is nothing to be outside of.
    if (!outline || outline->PocetKrivek() < 1) return;
    const TPointR p = Point3DToSlice2D(BodCPS, *slice);
    for (int32_t k = 0; k < outline->PocetKrivek(); ++k) {
      const ArrayOfRPoints& curve = outline->Krivka(k).BodyKrivky;
      if (PointInsideContour(curve, int(curve.size()) - 1, p)) return;
    }
    VmRMessageBox(LanguageText(630), QString(), 0, kIconWarning, -1, -1);
    const TRectR r = slice->GetMMRect();
    const TPointR centre{double(Round((r.Left + r.Right) / 2)), double(Round((r.Top + r.Bottom) / 2))};
    BodCPS = SlicePointTo3D(centre, *slice);
    NaplneniBoduCPPoleObecne(BodCPS, 1);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: CPLezi_v_tele; error: ") + e.what());
  }
}

bool TBeam::BodVstupuCP_Lezi_v_rezu(TUhelKyvu uh, const TCTRez& CTR) const {
  const T3DPointR& P = BodVstupuCP[uh == koncovy ? 1 : 0];
  const double s = CTR.Souradnice_p();
  switch (CTR.TypeOfSlice()) {
    case sagitalni: return std::abs(s - P.x) < 0.5;
    case frontalni: return std::abs(s - P.y) < 0.5;
    case transverzalni: {
      const TCTStudy* study = PlanStudy();
      int32_t index = -1;
      return study && study->NejblizsiTrRez(P.z, index) == &CTR && std::abs(s - P.z) < 3;
    }
    default: return false;
  }
}
