/*
 * Holds a photon beam model's TAR table and its derived tables, and stores, loads and copies them.
 * Load reads the stream into a model with no owner and derives TAR_0, TPR20/10, Hbu and the
 * collimator transmission. AttachLoaded then sets the treatment unit and the attenuation.
 * CompleteLoaded runs after the whole unit is read and builds the tables that older versions lack.
 * Save writes the same fields in the same order, with flags and markers that Load reads to know
 * which optional parts follow. The accessors that read unit data throw while no owner is set.
 */
#include "beammodel/photon_model.h"

#include "beammodel/model_copies.h"
#include "beammodel/record_stream.h"
#include "core/clock.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/tabulated_functions.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace beammodel_stream;

namespace {

// Rows are depths in whole millimetres, so row 200 is 200 mm deep.
constexpr size_t kTarRows = 551;  // depths 0..550 mm

// Kernel coefficient mu (per mm) of the primary kernel against TPR20/10.
const TFunkceR PrimaryKernelMuTable = {{0.67, 0.584}, {0.732, 0.366}, {0.78, 0.249}};

// Character i of a version text; a missing one counts as below every digit.
QChar VersionChar(const QString& v, qsizetype i) { return i < v.size() ? v[i] : QChar(0); }

// Versions before 3.2 lack the tables that loading must then rebuild.
bool MinorBelow2(const QString& v) { return VersionChar(v, 2) < QChar('2'); }

// Rows of `cols` doubles, no counts.
void ReadRows(TStreamReader& F, D2DoubleArr& t, size_t rows, size_t cols) {
  // The element count is checked before the table is allocated, so a damaged count fails before
  // any memory is taken.
  F.checkedCount(int64_t(rows * cols), sizeof(double));
  t.assign(rows, std::vector<double>(cols));
  for (auto& row : t) {
    // A short read throws; rows of zero columns read nothing.
    if (cols > 0 && !F.readRaw(row.data(), cols * sizeof(double))) ThrowCut();
  }
}

// No sizes are written; the reader derives the columns from RmaxF, so rows must all hold RmaxF/10
// + 1 values.
void WriteRows(TStreamWriter& F, const D2DoubleArr& t) {
  for (const auto& row : t) {
    if (!row.empty()) F.writeRaw(row.data(), row.size() * sizeof(double));
  }
}

bool HasShape(const D2DoubleArr& t, size_t rows, size_t cols) {
  return t.size() == rows && std::all_of(t.begin(), t.end(), [&](const auto& r) { return r.size() == cols; });
}

template <class T>
std::unique_ptr<T> CopyOrNull(const std::unique_ptr<T>& p) {
  // A null source gives a null copy rather than an error.
  return p ? p->Copy() : nullptr;
}

}  // namespace

TModelzareniX::TModelzareniX(TOzrJednotka* Own) : Verse(kPhotonModelVersion), Owner(Own) {
  // Default depth of the open-field attenuation, in mm; the TAR build later checks it lies below
  // Hm and within 550 mm.
  SpekD.Dmes = 300;
  FillAngleTables();
  Vytvoren = DateTimeToOle(vemra_clock::Now());
}

TModelzareniX::~TModelzareniX() = default;

// Entry i holds the sine or cosine of i whole degrees.
void TModelzareniX::FillAngleTables() {
  TabulkaSin.resize(360);
  TabulkaCos.resize(360);
  for (int i = 0; i < 360; ++i) {
    TabulkaSin[size_t(i)] = std::sin(i * std::numbers::pi / 180.0);
    TabulkaCos[size_t(i)] = std::cos(i * std::numbers::pi / 180.0);
  }
}

// Needs at least 201 rows and enough columns for index 5.64, which reads between columns 5 and 6.
double TModelzareniX::TPR2010FromTAR() const {
  // The TARs at 200 and 100 mm at the radius 56.4 mm of the circle as large as a 100 x 100 field.
  return InterpolateArrayAtIndex(TAR[200], 5.64) / InterpolateArrayAtIndex(TAR[100], 5.64);
}

// --- Stream ----------------------------------------------------------------------------------

std::unique_ptr<TModelzareniX> TModelzareniX::Load(TStreamReader& F) {
  auto m = std::make_unique<TModelzareniX>();
  m->LoadBase(F);
  Need(F, m->Vytvoren);
  NeedString(F, m->Verse);
  Need(F, m->Hm);
  NeedValue<int32_t>(F);  // reserved
  // Only versions past 3.0 store RmaxF; older ones had a fixed 250 mm, that is 26 columns.
  if (VersionChar(m->Verse, 0) > QChar('3') || VersionChar(m->Verse, 2) > QChar('0')) {
    Need(F, m->RmaxF);
    if (m->RmaxF < 0) throw EStreamError("Negative largest radius of the TAR table");
  } else {
    m->RmaxF = 250;
  }
  const size_t cols = size_t(m->RmaxF / 10 + 1);
  ReadRows(F, m->TAR, kTarRows, cols);
  NeedCurve(F, m->PS);
  NeedCurve(F, m->HSF);
  NeedCurve(F, m->OutputFac);
  if (NeedFlag(F)) m->AbsDavka = TAbsDavka::Load(F);
  if (NeedFlag(F)) {
    // The scatter table holds one column fewer than the TAR table: one per ring between
    // consecutive TAR columns.
    ReadRows(F, m->Tab_dSAR, kTarRows, cols - 1);
    if (!F.readArray(m->Tab_dPR)) ThrowCut();
    if (!F.readArray(m->TabTAR_href)) ThrowCut();
    NeedValue<int32_t>(F);  // reserved
  } else {
    m->Tab_dSAR.clear();
    m->Tab_dPR.clear();
    m->TabTAR_href.clear();
  }
  m->SpekD = std::move(*TKolekceDatSpektrDistr::Load(F));
  if (NeedFlag(F)) m->FieldEdges = TFPrfL_Svazek::Load(F);
  if (!F.readArray(m->OpModF)) ThrowCut();
  m->DataKlinu = std::move(*TKolekceDatKln::Load(F));
  if (NeedFlag(F)) m->MFBloku = TFPrfMLC_B::Load(F);
  // 0 means no leaf profiles, 1 the older single profile and 2 or more a stored collection.
  const int32_t mlcMarker = NeedValue<int32_t>(F);
  if (mlcMarker == 1) {
    // The older form held one leaf-end profile: it becomes the only member of a collection.
    auto single = TFPrfMLC_B::Load(F);
    auto c = std::make_unique<TKolekceFlPrfMLC>();
    c->ZS = single->ZS_p();
    single->setEC(150);
    c->KolekceFlPrfMLC.Add(std::move(single));
    c->Shifts = {{0, 0}};
    m->KolekceFlPrfMLC = std::move(c);
  } else if (mlcMarker >= 2) {
    m->KolekceFlPrfMLC = TKolekceFlPrfMLC::Load(F);
  }
  // Matches the 8 zero bytes Save writes.
  F.skip(8);  // reserved
  if (NeedFlag(F)) {
    m->DozimData = TDozimetrickaData::LoadOrThrow(F);
  }
  // A count of zero means no records follow.
  if (NeedValue<int32_t>(F) != 0) m->ZaznamKonfSvazku = std::move(*TKolekceZaznamu::Load(F));
  if (NeedFlag(F)) {
    m->TabulkaProGETAR = TTabulkaProMCKC::Load(F);
    NeedValue<int32_t>(F);  // end word
  }

  // Left null until AttachLoaded; until then the owner accessors throw.
  m->Owner = nullptr;
  m->VnePole = 40;
  m->FillAngleTables();
  m->Hbu = Round(m->Hm * 0.875);
  m->TPR_20_10 = m->TPR2010FromTAR();
  m->TAR_0.resize(kTarRows);
  // ReadRows guarantees 551 rows of at least one column, since RmaxF is not negative.
  for (size_t i = 0; i < kTarRows; ++i) m->TAR_0[i] = m->TAR[i][0];
  if (!m->FieldEdges) throw EVemraError("The photon beam model holds no field-edge profiles");
  m->SetTcl();
  return m;
}

// Fails while the field-edge profiles are absent; Load and CheckStorable both depend on them.
double TModelzareniX::SetTcl() {
  if (!FieldEdges) throw EVemraError("Missing fluence profiles !");
  Tcl = FieldEdges->TransmiseClonou();
  return Tcl;
}

void TModelzareniX::CheckStorable() const {
  // Applies the same 250 mm substitution as Save, so the check sees the column count that will be
  // written.
  const int32_t rmax = (RmaxF == 0 && Verse.compare("3.0: photons", Qt::CaseInsensitive) == 0) ? 250 : RmaxF;
  if (rmax < 0) throw EVemraError("The photon beam model has a negative TAR radius");
  const size_t cols = size_t(rmax / 10 + 1);
  if (!HasShape(TAR, kTarRows, cols)) {
    throw EVemraError("The TAR table of the photon beam model needs 551 rows of " + std::to_string(cols) + " values");
  }
  // An empty scatter table is allowed: Save then writes its flag 0 and no derived tables.
  if (!Tab_dSAR.empty() && !HasShape(Tab_dSAR, kTarRows, cols - 1)) {
    throw EVemraError("The scatter table of the photon beam model does not match its TAR table");
  }
  // Loading derives the collimator transmission from these profiles and fails without them.
  if (!FieldEdges) throw EVemraError("The photon beam model holds no field-edge profiles");
  // Evaluated as Load will evaluate it on reading, before anything is written.
  FieldEdges->TransmiseClonou();
}

void TModelzareniX::Save(TStreamWriter& F) const {
  CheckLastBuildSucceeded();
  CheckStorable();
  // The substitution and the version raise change the model itself, not only the stream.
  if (Verse.compare("3.0: photons", Qt::CaseInsensitive) == 0 && RmaxF == 0) RmaxF = 250;
  if (MinorBelow2(Verse)) Verse = kPhotonModelVersion;

  TVemraObject::Save(F);
  F.write(Vytvoren);
  F.writeString(Verse);
  F.write(Hm);
  // Reserved word that Load reads and discards.
  F.write<int32_t>(0);
  F.write(RmaxF);
  WriteRows(F, TAR);
  F.writeArray(PS);
  F.writeArray(HSF);
  F.writeArray(OutputFac);
  WriteFlag(F, AbsDavka != nullptr);
  if (AbsDavka) AbsDavka->Save(F);
  // Without the scatter table none of the derived tables is written: the flag 0 tells the reader.
  WriteFlag(F, !Tab_dSAR.empty());
  if (!Tab_dSAR.empty()) {
    WriteRows(F, Tab_dSAR);
    F.writeArray(Tab_dPR);
    F.writeArray(TabTAR_href);
    F.write<int32_t>(0);
  }
  SpekD.Save(F);
  WriteFlag(F, FieldEdges != nullptr);
  if (FieldEdges) FieldEdges->Save(F);
  F.writeArray(OpModF);
  DataKlinu.Save(F);
  WriteFlag(F, MFBloku != nullptr);
  if (MFBloku) MFBloku->Save(F);
  // Only 2 is written for a collection; the single-profile form 1 is only read.
  F.write<int32_t>(KolekceFlPrfMLC ? 2 : 0);
  if (KolekceFlPrfMLC) KolekceFlPrfMLC->Save(F);
  F.writeZeros(8);
  WriteFlag(F, DozimData != nullptr);
  if (DozimData) DozimData->Save(F);
  // Load reads the record collection only when this count is not zero.
  F.write<int32_t>(ZaznamKonfSvazku.Count());
  if (ZaznamKonfSvazku.Count() > 0) ZaznamKonfSvazku.Save(F);
  // With a table the stream ends 1, the table, 0; without it only 0, which Load reads as the flag
  // meaning no table.
  if (TabulkaProGETAR) {
    F.write<int32_t>(1);
    TabulkaProGETAR->Save(F);
  }
  F.write<int32_t>(0);
}

// --- Copies ----------------------------------------------------------------------------------

std::unique_ptr<TModelzareniX> TModelzareniX::CopyOrThrow(TOzrJednotka* Own) const {
  // The constructor fills the angle tables and a new creation time, which is then overwritten with
  // this model's.
  auto c = std::make_unique<TModelzareniX>(Own);
  c->setLastBuildFailed(LastBuildFailed());
  c->TAR = TAR;
  c->TAR_0 = TAR_0;
  c->PS = PS;
  c->HSF = HSF;
  c->OutputFac = OutputFac;
  c->OpModF = OpModF;
  c->AbsDavka = CopyOrNull(AbsDavka);
  c->FieldEdges = CopyOrNull(FieldEdges);
  c->MFBloku = CopyOrNull(MFBloku);
  c->KolekceFlPrfMLC = CopyOrNull(KolekceFlPrfMLC);
  if (TabulkaProGETAR) {
    c->TabulkaProGETAR = TabulkaProGETAR->Copy();
    // Unlike the other members, a failed copy of this table throws rather than leaving it null.
    if (!c->TabulkaProGETAR) throw EVemraError("The correction table cannot be copied");
  }
  c->TabTAR_href = TabTAR_href;
  c->Tab_dSAR = Tab_dSAR;
  c->Tab_dPR = Tab_dPR;
  c->SpekD = std::move(*SpekD.Copy());
  c->DataKlinu = std::move(*DataKlinu.Copy());
  c->Vytvoren = Vytvoren;
  c->Verse = Verse;
  c->Hm = Hm;
  c->VnePole = VnePole;
  c->RmaxF = RmaxF;
  c->Hbu = Hbu;
  c->TPR_20_10 = TPR_20_10;
  c->Estr = Estr;
  c->Mi = Mi;
  c->Tcl = Tcl;
  return c;
}

// Errors are reported and give null instead of an exception.
std::unique_ptr<TModelzareniX> TModelzareniX::Kopie(TOzrJednotka* Own) const {
  try {
    return CopyOrThrow(Own);
  } catch (const std::exception& e) {
    ReportClassError("TModelzareniX", "Copy", e.what());
    return nullptr;
  }
}

std::unique_ptr<TModelzareniX> TModelzareniX::FullCopy(TOzrJednotka* Own) const {
  try {
    auto c = CopyOrThrow(Own);
    // Adds the measured data and build records, which CopyOrThrow leaves out.
    CopyMeasuredDataAndRecords(DozimData, ZaznamKonfSvazku, c->DozimData, c->ZaznamKonfSvazku);
    return c;
  } catch (const std::exception& e) {
    ReportClassError("TModelzareniX", "FullCopy", e.what());
    return nullptr;
  }
}

// --- Owner -----------------------------------------------------------------------------------

const TOzrJednotka& TModelzareniX::OwnerOrThrow() const {
  if (!Owner) throw EVemraError("The photon beam model has no treatment unit");
  return *Owner;
}

VTGeometrieExpDat TModelzareniX::GeomExpDat() const { return OwnerOrThrow().GED_p(); }
int32_t TModelzareniX::Href() const { return OwnerOrThrow().Href_p(); }
double TModelzareniX::NominalniEner() const { return OwnerOrThrow().Energie_p(); }
int32_t TModelzareniX::SSDr() const { return OwnerOrThrow().SSDr(); }

// SetMi needs the owner to know the radiation kind, so the owner is set first.
void TModelzareniX::AttachLoaded(TOzrJednotka& unit) {
  Owner = &unit;
  SetMi();
}

void TModelzareniX::CompleteLoaded() {
  // Only an empty primary table is rebuilt; other versions keep what the stream held.
  if (Tab_dPR.empty()) VypocetTabulky_dPr();
  // Versions before 3.2 lack the scatter and reference-depth tables; they read the unit's
  // radiation and distances, so they are made once the whole unit has been read.
  if (MinorBelow2(Verse)) {
    VypocetTab_dSAR();
    VypocetTabulky_TAR_Href();
  }
}

std::unique_ptr<TUnitBeamModel> TModelzareniX::CopyForUnit(TOzrJednotka& own) const { return Kopie(&own); }
std::unique_ptr<TUnitBeamModel> TModelzareniX::FullCopyForUnit(TOzrJednotka& own) const { return FullCopy(&own); }

// --- Derived tables --------------------------------------------------------------------------

void TModelzareniX::SetMi() {
  // The attenuation per mm from the zero-field TARs. Cs137 or Co60: ln(TAR_0[100])/(Hm-100); Hm 5
  // and TAR_0[100] 0.5 give 0.0073. Otherwise -ln(TAR_0[200]/TAR_0[100])/100; 0.5 and 0.8 give
  // 0.0047.
  try {
    if (TAR_0.size() <= 200) throw EVemraError("The zero-field TAR table is too short");
    const TZareni z = OwnerOrThrow().Zareni_p();
    if (z == Cs137 || z == Co60) {
      Mi = std::log(TAR_0[100]) / (Hm - 100);
    } else {
      Mi = -std::log(TAR_0[200] / TAR_0[100]) / 100;
    }
    // The table is searched with 10 Mi, the attenuation per cm.
    Estr = INVRFLINP(WaterMassAttenuationTable, 15, 10 * Mi);
  } catch (const std::exception& e) {
    ReportClassError("TModelzareniX", "SetMi", e.what());
    // On failure the correction table is left as it was.
    return;
  }
  const bool older = VersionChar(Verse, 0) <= QChar('3') && MinorBelow2(Verse);
  // Rebuilt when absent or when the version is older than 3.2.
  if (!TabulkaProGETAR || older) {
    TabulkaProGETAR.reset();
    NacteniTabulkyProGETAR();
  }
}

void TModelzareniX::NacteniTabulkyProGETAR() {
  // Afterwards the table is either computed from the file or null; an empty source or failed
  // calculation resets it.
  TabulkaProGETAR = std::make_unique<TTabulkaProMCKC>();
  try {
    const auto source = ReadCorrectionTableFile();
    if (source->TPR_Values.empty() || !TabulkaProGETAR->Vypocet(TPR_20_10, Mi, *source)) TabulkaProGETAR.reset();
  } catch (const std::exception& e) {
    TabulkaProGETAR.reset();
    ReportClassError("TModelzareniX", "NacteniTabulkyProGETAR", e.what());
  }
}

bool TModelzareniX::VypocetTabulky_dPr() {
  try {
    const TZareni z = OwnerOrThrow().Zareni_p();
    // Only X and X_FFF beams have a primary kernel; for other radiations the empty table counts as
    // success.
    if (z != X && z != X_FFF) {
      Tab_dPR.clear();
      return true;
    }
    // A TPR20/10 not yet set is taken from the TAR table.
    if (TPR_20_10 <= 0) {
      if (TAR.size() <= 200) throw EVemraError("The TAR table is too short");
      TPR_20_10 = TPR2010FromTAR();
    }
    // Interpolated between the three tabulated beam qualities.
    const double mu = InterpolateFunkceR(PrimaryKernelMuTable, 2, TPR_20_10);
    if (!(mu > 0)) throw EVemraError("No primary kernel for this beam quality");
    // Real beams need a few tens of entries; a kernel metres long means a damaged TAR table.
    const double entries = -std::log(0.005) / mu + 1;
    if (!(entries <= 10000)) throw EVemraError("The primary kernel of this beam quality is implausibly long");
    const int32_t n = Trunc(entries);
    std::vector<double> t(static_cast<size_t>(n));
    const double step = 1 - std::exp(-mu);
    // Entry i is exp(-mu i) - exp(-mu (i+1)), so the n entries sum to 1 - exp(-mu n), at least
    // 0.995.
    for (int32_t i = 0; i < n; ++i) t[size_t(i)] = std::exp(-mu * i) * step;
    Tab_dPR = std::move(t);
    return true;
  } catch (const std::exception&) {
    // On failure Tab_dPR keeps its previous contents.
    return false;
  }
}

// The TAR at radius R mm less the zero-field TAR at depth h; column index R/10, so R 25 reads
// between columns 2 and 3.
double TModelzareniX::SAR(double R, int32_t h) const {
  if (h < 0 || size_t(h) >= TAR.size() || size_t(h) >= TAR_0.size() || TAR[size_t(h)].empty()) {
    throw EVemraError("Depth " + std::to_string(h) + " mm lies outside the TAR table");
  }
  return InterpolateArrayAtIndex(TAR[size_t(h)], R / 10) - TAR_0[size_t(h)];
}

void TModelzareniX::VypocetTab_dSAR() {
  // Cleared first, so no owner or any failure leaves the table empty.
  Tab_dSAR.clear();
  if (!Owner) return;
  try {
    if (TAR.empty() || TAR[0].empty()) throw EVemraError("No TAR table");
    if (OpModF.empty()) throw EVemraError("No open-field modification factors");
    const double ssd = SSDr();
    const size_t rings = TAR[0].size() - 1;
    const int32_t lastK = int32_t(OpModF.size()) - 1;
    D2DoubleArr t(TAR.size(), std::vector<double>(rings));
    for (size_t i = 0; i < TAR.size(); ++i) {
      for (size_t j = 0; j < rings; ++j) {
        // The increment across ring j, from radius 10j to 10j+10 mm; increments below 1e-6 stay 0.
        const double d = SAR(10.0 * j + 10, int32_t(i)) - SAR(10.0 * j, int32_t(i));
        if (d < 1e-6) continue;
        // The ring's mid radius projected back from depth i to the surface.
        const int32_t k = std::min(Round(ssd / (ssd + i) * (10.0 * j + 5)), lastK);
        if (k < 0) throw EVemraError("Negative distance in the open-field factors");
        t[i][j] = d / OpModF[size_t(k)];
      }
    }
    Tab_dSAR = std::move(t);
  } catch (const std::exception&) {
    Tab_dSAR.clear();
  }
}
