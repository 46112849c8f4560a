// Verification plans on a new isocentre, the series UID of an exported object, the identifier of
// the ICRU point and three queries over the beams.

#include "beammodel/photon_model.h"
#include "core/clock.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "ct/bev_picture.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "machines/treatment_unit.h"
#include "plan/isocentre_chooser.h"
#include "plan/plan.h"

#include <cmath>
#include <string>

namespace {

constexpr T3DPointR kUnsetPoint{4294967295.0, 4294967295.0, 4294967295.0};

}  // namespace

// Moves every beam onto a newly chosen isocentre snapped to the nearest transverse slice, records
// it as an ICRU point, sets dose per fraction to the dose all fields give there and makes the plan
// a verification plan. A failure is reported and returns kUnsetPoint; steps already done are not
// undone.
T3DPointR TOzarovaciPlan::InicializaceVerifplanu(int32_t& ind) {
  try {
    // The pictures shown so far belong to the old isocentre.
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      TBeam* b = Pole(i);
      if (!b) continue;
      b->UvolniDRR();
      if (TBevRez* v = b->BevRez_p()) {
        v->MLCBMP.reset();
        v->BlckBMP.reset();
      }
    }

    // A failed choice throws with LanguageText(701); non-finite coordinates are rejected as well,
    // because z selects the slice.
    const TIsocentreChoice choice = IsocentreChooser().ChooseIsocentre(*this);
    if (!choice.Ok) throw EVemraError(LanguageText(701).toStdString());
    T3DPointR iso = choice.Isocentre;
    if (!std::isfinite(iso.x) || !std::isfinite(iso.y) || !std::isfinite(iso.z)) {
      throw EVemraError("The new isocentre is not well-defined!");
    }

    if (!Owner) throw EVemraError("The plan has no study");
    const TCTRez* slice = Owner->NejblizsiTrRez(iso.z, ind);
    if (!slice) throw EVemraError("The study has no transverse slice");
    // The isocentre takes the nearest slice's z, so the ICRU point and every beam lie on an
    // existing slice.
    iso.z = slice->Souradnice_p();
    const TIdentifikaceRezu rez = slice->IdentifikaceRezu_p();

    if (!DavkoveBody) throw EVemraError("The plan has no dose points");
    DavkoveBody->AddICRUPoint(iso, QStringLiteral("ICRU"));

    for (int32_t i = 0; i < PocetPoli(); ++i) {
      TBeam* b = Pole(i);
      if (!b) continue;
      b->setBodCPS_p(iso);
      b->setRez_p(rez);
      b->NaplneniBoduCPPoleObecne(iso, 1);
      // Fluence maps are kept only for IMRT, IMAT and imported plans.
      if (TypPlanu != _IMRT && TypPlanu != _IMAT && TypPlanu != _import) b->UvolniFlMapu();
    }

    const double d = DoseInPointFromAllFields(iso);
    // Written as !(d > 0) so that a NaN dose fails like zero or a negative one.
    if (!(d > 0)) {
      setDavkaNaFrakci_p(0);
      throw EVemraError(LanguageText(1006).toStdString());
    }
    setDavkaNaFrakci_p(d);

    VymazStulZOzarPlanu();
    VymazBolusZOzarPlanu();
    // (the beam's-eye views are rebuilt here once they can be)
    TypPlanu = _verifikacni;
    setStav_p(working);
    setDatum_p(DateTimeToOle(vemra_clock::Now()));
    return iso;
  } catch (const std::exception& e) {
    ReportError("Class", "TOzarovaciPlan", "method", "InicializaceVerifplanu", e.what());
    return kUnsetPoint;
  }
}

// Object types 6, 7 and 8 give SOPI_UID plus .10, .11 and .12; any other type gives an empty
// string.
QString TOzarovaciPlan::Vytvor_SeriesUID(int32_t TypObj) const {
  switch (TypObj) {
    case 6: return SOPI_UID + QStringLiteral(".10");
    case 7: return SOPI_UID + QStringLiteral(".11");
    case 8: return SOPI_UID + QStringLiteral(".12");
    default: return QString();
  }
}

// For study IDN 12 and ICP 3 this gives I_12_3; a missing study throws to the caller.
QString TOzarovaciPlan::IDN_ICRU_Point() const {
  if (!Owner) throw EVemraError("The plan has no study");
  return QStringLiteral("I_") + QString::number(Owner->IDN()) + QStringLiteral("_") + QString::number(ICP_p());
}

// Each pair of beams is compared once, with null beams skipped; the result is true as soon as two
// isocentres lie more than 0.1 apart.
bool TOzarovaciPlan::RuznaIsocentra() const {
  const int32_t n = PocetPoli();
  for (int32_t i = 0; i < n; ++i) {
    const TBeam* a = Pole(i);
    for (int32_t j = i + 1; a && j < n; ++j) {
      const TBeam* b = Pole(j);
      if (b && a->BodCPS.DistanceFrom(b->BodCPS) > 0.1) return true;
    }
  }
  return false;
}

bool TOzarovaciPlan::MaElektronovePole() const {
  for (int32_t i = 0; i < PocetPoli(); ++i) {
    const TBeam* b = Pole(i);
    if (b && b->OzrJed && b->OzrJed->Zareni_p() == elektrony) return true;
  }
  return false;
}

// Returns -1 if any beam lacks a beam model. Otherwise it returns 0 when all beams are electrons,
// then 3 if photons occur and all have a table, then 2 likewise for gamma, else 1; no beams gives
// 1.
int32_t TOzarovaciPlan::PodporaKorNaNeh() const {
  try {
    const int32_t n = PocetPoli();
    for (int32_t i = 0; i < n; ++i) {
      const TBeam* b = Pole(i);
      if (!b || !b->OzrJed || !b->OzrJed->ModelSvazku_p()) {
        throw EVemraError(("Beam model not created: " + (b ? b->OzarKod_p() : QString())).toStdString());
      }
    }
    const auto isGamma = [](TZareni z) { return z == Cs137 || z == Co60; };
    const auto isPhoton = [](TZareni z) { return z == X || z == X_FFF; };
    const auto hasTable = [](const TBeam& b) {
      const auto* m = dynamic_cast<const TModelzareniX*>(b.OzrJed->ModelSvazku_p());
      return m && m->TabulkaProGETAR;
    };
    bool E = false, G = false, P = false;
    for (int32_t i = 0; i < n; ++i) {
      const TZareni z = Pole(i)->OzrJed->Zareni_p();
      E = E || z == elektrony;
      G = G || isGamma(z);
      P = P || isPhoton(z);
    }
    // One non-electron beam clears E; one photon or gamma beam without a table clears its flag.
    // Two X beams with tables and a Co60 beam without one leave P true and G false, so 3 is
    // returned.
    for (int32_t i = 0; i < n; ++i) {
      const TBeam& b = *Pole(i);
      const TZareni z = b.OzrJed->Zareni_p();
      if (z != elektrony) E = false;
      if (isGamma(z) && !hasTable(b)) G = false;
      if (isPhoton(z) && !hasTable(b)) P = false;
    }
    if (E) return 0;
    if (P) return 3;
    if (G) return 2;
    return 1;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, procedure: PodporaKorNaNeh; ") + e.what());
    return -1;
  }
}
