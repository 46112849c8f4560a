// Building a photon model from a measured data set: the data set's own checks, then the build
// steps in their order, each reading the results of the steps before it.

#include "beammodel/correction_tables.h"
#include "beammodel/photon_model.h"
#include "core/clock.h"
#include "core/error_output.h"
#include "geometry/tabulated_functions.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

constexpr double kLargestSize = 1000;    // mm: no field of a measured data set is larger
constexpr int32_t kDeepestProfile = 550;  // mm: the depth of the model's tables
constexpr size_t kMinFactorValues = 6;
constexpr size_t kMinHeadScatterValues = 3;

[[noreturn]] void Reject(const std::string& what) { throw EVemraError("The measured data: " + what); }

void CheckCurve(const TFunkceR& c, const std::string& what) {
  for (const THFunkceR& e : c) {
    if (!std::isfinite(e.x) || !std::isfinite(e.f)) Reject(what + " holds a value that is not a number");
  }
}

// A factor table by square side: the zero field is allowed.
void CheckFactorTable(const TFunkceR& t, const std::string& what) {
  CheckCurve(t, what);
  for (const THFunkceR& e : t) {
    if (e.x < 0 || e.x > kLargestSize) Reject(what + " holds a field size outside 0 .. 1000 mm");
  }
}

void CheckSize(double s, const std::string& what) {
  if (!std::isfinite(s) || !(s > 0) || s > kLargestSize) Reject(what + " has a field size outside 0 .. 1000 mm");
}

void CheckDepth(int32_t h, const std::string& what) {
  if (h < 0 || h > kDeepestProfile) Reject(what + " lies at a depth outside 0 .. 550 mm");
}

// Every value the build reads is finite, every field size positive and at most 1000 mm and
// every profile depth within the model's tables: a NaN or an absurd size would otherwise pass
// the steps' own checks and end in the model, or size a table of gigabytes.
void CheckMeasuredData(const TDozimetrickaData& dd) {
  CheckFactorTable(dd.PScT, "the peak-scatter table");
  CheckFactorTable(dd.HScT, "the head-scatter table");
  CheckFactorTable(dd.OFT_X, "the output-factor table");
  for (int32_t i = 0; i < dd.KolKlFakt.Count(); ++i) {
    const TKlFaktory* f = dd.KolKlFakt.ItemAs<TKlFaktory>(i);
    if (!f) Reject("an item of the wedge-factor tables is not a table");
    CheckFactorTable(f->Faktory, "the wedge-factor table of " + f->KodKlinu.toStdString());
  }
  for (int32_t i = 0; i < dd.KolHD.Count(); ++i) {
    const THD* c = dd.KolHD.ItemAs<THD>(i);
    if (!c) Reject("an item of the depth doses is not a depth dose");
    CheckSize(c->VelikostPole, "a depth dose");
    CheckCurve(c->KrivkaHD, "a depth dose");
  }
  for (int32_t i = 0; i < dd.KolPrf.Count(); ++i) {
    const TProfilPole* p = dd.KolPrf.ItemAs<TProfilPole>(i);
    if (!p) Reject("an item of the profiles is not a profile");
    CheckSize(p->RozmeryPole.X, "a profile");
    CheckSize(p->RozmeryPole.Y, "a profile");
    CheckDepth(p->Hloubka, "a profile");
    CheckCurve(p->Krivka, "a profile");
  }
  auto checkBlockOrLeaves = [](const TProfil_B_MLC& p, const std::string& what) {
    CheckSize(p.VelikostPole.X, what);
    CheckSize(p.VelikostPole.Y, what);
    CheckDepth(p.h, what);
    CheckCurve(p.Profil, what);
  };
  if (dd.PrfBlk) checkBlockOrLeaves(*dd.PrfBlk, "the block profile");
  if (dd.KolPrfMLC) {
    for (int32_t i = 0; i < dd.KolPrfMLC->Count(); ++i) {
      const TProfil_B_MLC* p = dd.KolPrfMLC->ItemAs<TProfil_B_MLC>(i);
      if (!p) Reject("an item of the MLC profiles is not a profile");
      checkBlockOrLeaves(*p, "an MLC profile");
    }
  }
  if (dd.AbsD && !std::isfinite(dd.AbsD->D)) Reject("the absolute dose is not a number");
}

// A factor table by square side turned into one by equivalent radius.
TFunkceR ByRadius(const TFunkceR& t) {
  const double rootPi = std::sqrt(std::numbers::pi);
  TFunkceR out = t;
  for (THFunkceR& e : out) e.x /= rootPi;
  return out;
}

}  // namespace

bool TModelzareniX::VytvoreniModeluSvazku(std::unique_ptr<TVemraObject>& DD) {
  bool tookData = false;
  try {
    auto* dd = dynamic_cast<TDozimetrickaData*>(DD.get());
    if (!dd) throw EVemraError("Incompatible data (DD)");
    if (!Owner) throw EVemraError("The beam model belongs to no treatment unit");
    CheckMeasuredData(*dd);

    // 2. The model takes the data set over.
    DozimData.reset(dd);
    DD.release();
    tookData = true;
    BuildState.DavkovePrfPFS = dd->DavkovePrf;

    // 3. Reset; the building records of earlier builds stay in front of the new ones.
    Verse = QStringLiteral("3.2");
    PS.clear();
    HSF.clear();
    OutputFac.clear();
    TAR.clear();
    AbsDavka.reset();
    SpekD.ClearItems();
    FieldEdges.reset();
    OpModF.clear();
    DataKlinu.ClearItems();
    MFBloku.reset();
    KolekceFlPrfMLC.reset();
    Hm = 0;

    // 4 - 6. Factor curves by equivalent radius.
    if (dd->PScT.size() < kMinFactorValues) throw EVemraError("Too few values for the function \"Peak scatter\"");
    PS = ByRadius(dd->PScT);
    if (dd->HScT.size() >= kMinHeadScatterValues) HSF = ByRadius(dd->HScT);
    if (dd->OFT_X.size() < kMinFactorValues) throw EVemraError("Too few values for the function \"Output factors\"");
    OutputFac = ByRadius(dd->OFT_X);

    // 7. Wedge factors, one record per wedge of the unit.
    const TVemraList& wedges = Owner->Kliny_Aplikatory_p();
    if (wedges.Count() != dd->KolKlFakt.Count()) {
      throw EVemraError("Discrepancies in data. Number of declared wedges an number of wedge factors groups");
    }
    DataKlinu.ClearItems();
    for (int32_t i = 0; i < wedges.Count(); ++i) {
      const TKlFiltr* w = wedges.ItemAs<TKlFiltr>(i);
      if (!w) throw EVemraError("An item of the unit's wedge list is not a wedge");
      const TFunkceR factors = dd->KolKlFakt.GetKlFakt(w->Kod);
      if (factors.empty()) throw EVemraError("Missing wedge factors for wedge: " + w->Kod.toStdString());
      auto rec = std::make_unique<TDataKln>();
      rec->Kod = w->Kod;
      rec->ZaklPoz = w->OrientaceZ;
      rec->WFs = ByRadius(factors);
      DataKlinu.Add_DataKln(std::move(rec));
    }

    // 8. The TAR table; its record is this build's first.
    Tab_dSAR.clear();
    Tab_dPR.clear();
    const int32_t tarRecord = ZaznamKonfSvazku.Count();
    if (!VypocetTabulkyTAR(*dd)) throw EVemraError("Error in calculation function TAR ");

    // 9 - 12. Fluence profiles and attenuation of the open, wedged, blocked and MLC fields.
    if (!VypocetSpektralniDistOP(*dd)) throw EVemraError("Error in calculation fluence function \"open fields\"");
    if (!VypocetSpektralniDistWF(*dd)) throw EVemraError("Error in calculation fluence function \"wedge fields\"");
    if (Owner->SBD() > 0 && !VypocetFluenPrfBlok(*dd)) {
      throw EVemraError("Error in calculation fluence function \"blocks\"");
    }
    if (Owner->MultileafCol_p()) {
      const TXOzarovac* machine = Owner->Ozr();
      if (!machine || !machine->MLC) throw EVemraError("The unit uses the MLC of a machine that holds none");
      if (machine->MLC->Add) {
        if (!dd->KolPrfMLC) throw EVemraError("Missing data for MLC");
        if (!VypocetFluenPrf_MLC(*dd)) throw EVemraError("Error in calculation fluence function \"MLC\"");
      }
    }

    // 13. The output-factor check goes to this build's TAR record.
    TZaznamKonfSvazku* rec = ZaznamKonfSvazku.ItemAs<TZaznamKonfSvazku>(tarRecord);
    if (!rec) throw EVemraError("The TAR record of the build is missing");
    rec->MaxGama = MaxGamaOutputFactors();
    rec->Vyhovuje = rec->MaxGama < 1;

    // 14 - 17. Calibration, effective energy, correction table, reference-depth TAR.
    if (!dd->AbsD) throw EVemraError("Missing absolute dose data");
    AbsDavka = dd->AbsD->Copy();
    Estr = INVRFLINP(WaterMassAttenuationTable, 15, 10 * Mi);
    NacteniTabulkyProGETAR();
    VypocetTabulky_TAR_Href();

    // 18.
    Vytvoren = DateTimeToOle(vemra_clock::Now());
    setLastBuildFailed(false);
    return true;
  } catch (const std::exception& e) {
    if (tookData) setLastBuildFailed(true);
    ReportClassError("TModelzareniX", "VytvoreniModeluSvazku", e.what());
    return false;
  }
}
