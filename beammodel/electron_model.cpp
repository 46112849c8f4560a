/*
 * Reads, writes and copies the electron beam model. Load reads the fields in exactly the order
 * Save writes them, and it sizes the depth-radius and pencil-beam tables from MaxH and Rmax. Save
 * therefore first refuses any model whose tables do not match those two values. CopyOrThrow builds
 * a fresh model for a unit and carries the tables and scalars over. Copy and FullCopy wrap it and
 * turn any exception into one error line and nullptr, and FullCopy also adds the measured data and
 * configuration records.
 */
#include "beammodel/electron_model.h"

#include "beammodel/model_copies.h"
#include "beammodel/record_stream.h"
#include "core/clock.h"
#include "core/error_output.h"
#include "core/numeric.h"

#include <algorithm>
#include <cmath>

using namespace beammodel_stream;

namespace {

constexpr size_t kPencilBeamColumns = 51;  // lateral distances 0..50 mm

void CheckRange(bool ok, const char* what) {
  if (!ok) throw EStreamError(std::string("Invalid ") + what + " in an electron beam model");
}

// Each row is an allocation of its own, so millions of short rows would cost many times the
// record's size; no beam has tables anywhere near this long.
constexpr size_t kMaxTableSide = 65536;

// Reads a rows x cols table of raw doubles; the record stores no sizes, so the caller derives
// both. The count passes the reader's check before any row is allocated, and a short read throws
// through ThrowCut.
void ReadRows(TStreamReader& F, D2DoubleArr& t, size_t rows, size_t cols) {
  if (rows > kMaxTableSide || cols > kMaxTableSide) {
    throw EStreamError("A table of an electron beam model has more than " + std::to_string(kMaxTableSide) +
                       " rows or columns");
  }
  F.checkedCount(int64_t(rows) * int64_t(cols), sizeof(double));
  t.assign(rows, std::vector<double>(cols));
  for (auto& row : t) {
    if (!F.readRaw(row.data(), cols * sizeof(double))) ThrowCut();
  }
}

// True only when t has exactly rows rows, each of cols entries; an empty table matches rows 0.
bool HasShape(const D2DoubleArr& t, size_t rows, size_t cols) {
  return t.size() == rows && std::all_of(t.begin(), t.end(), [&](const auto& r) { return r.size() == cols; });
}

}  // namespace

TModelZareniE::TModelZareniE(TOzrJednotka* Own) : Verse(kElectronModelVersion), Owner(Own) {
  FillAngleTables();
  Vytvoren = DateTimeToOle(vemra_clock::Now());
}

TModelZareniE::~TModelZareniE() = default;

void TModelZareniE::FillAngleTables() {
  // Entries 1..36 cover a full turn in 10-degree steps, each at its step's middle: i = 1 gives 5
  // degrees, Round(87.16) = 87 for the sine and Round(996.19) = 996 for the cosine.
  for (int i = 1; i <= 36; ++i) {
    const double a = (i - 0.5) * 0.17453292519943295;  // (i - 0.5) * 10 degrees
    TabulkaSinuE[size_t(i)] = Round(1000 * std::sin(a));
    TabulkaCosinuE[size_t(i)] = Round(1000 * std::cos(a));
  }
}

size_t TModelZareniE::RadiusColumns() const {
  // One column per 10 mm of radius, counting radius 0: Rmax 120 gives Round(12) + 1 = 13 columns;
  // a negative rounded value gives none.
  const int32_t m = Round(Rmax * 0.1);
  return m < 0 ? 0 : size_t(m) + 1;
}

std::unique_ptr<TModelZareniE> TModelZareniE::Load(TStreamReader& F) {
  auto m = std::make_unique<TModelZareniE>();
  m->LoadBase(F);
  // The unit attaches itself later through AttachLoaded; KVirtOK is not in the record and starts
  // at 0.
  m->Owner = nullptr;
  m->KVirtOK = 0;
  Need(F, m->Vytvoren);
  NeedString(F, m->Verse);
  Need(F, m->Rextr);
  Need(F, m->Rmax);
  Need(F, m->Href);
  Need(F, m->H50);
  Need(F, m->Dx);
  Need(F, m->MaxH);
  // Both checks come before the size_t casts below, which would wrap a negative value into a huge
  // size.
  CheckRange(m->MaxH >= 0, "largest depth");
  CheckRange(m->Rmax >= 0, "largest radius");
  const size_t rows = size_t(m->MaxH) + 1;
  ReadRows(F, m->TFRD, rows, m->RadiusColumns());
  ReadRows(F, m->PenBeamPrf, rows, kPencilBeamColumns);
  F.checkedCount(int64_t(rows), sizeof(double));
  m->WPenBeamPrf.resize(rows);
  if (!F.readRaw(m->WPenBeamPrf.data(), rows * sizeof(double))) ThrowCut();
  Need(F, m->VirSSD);
  if (!F.readArray(m->HDB)) ThrowCut();
  NeedCurve(F, m->OutputFac);
  const int32_t n = NeedValue<int32_t>(F);
  m->OutFactApl.resize(F.checkedCount(n, sizeof(int32_t) + sizeof(double)));
  for (TOutFacApl& a : m->OutFactApl) {
    NeedString(F, a.Kod);
    Need(F, a.OutFac);
  }
  // Each optional part is preceded by a flag, matching WriteFlag in Save.
  if (NeedFlag(F)) m->AbsDavka = TAbsDavka::Load(F);
  if (NeedFlag(F)) {
    m->DozimData = TDozimetrickaData::LoadOrThrow(F);
  }
  // A positive count announces a configuration-record collection; the count itself is not used
  // further.
  if (NeedValue<int32_t>(F) > 0) m->ZaznamKonfSvazku = std::move(*TKolekceZaznamu::Load(F));
  // Save ends the record with an int32 zero; its value is not checked here.
  NeedValue<int32_t>(F);  // end
  return m;
}

void TModelZareniE::CheckStorable() const {
  CheckLastBuildSucceeded();
  const size_t rows = MaxH >= 0 ? size_t(MaxH) + 1 : 0;
  if (MaxH < 0 || Rmax < 0 || !HasShape(TFRD, rows, RadiusColumns()) || !HasShape(PenBeamPrf, rows, kPencilBeamColumns) ||
      WPenBeamPrf.size() != rows) {
    throw EVemraError("The tables of the electron beam model do not match its depth " + std::to_string(MaxH) +
                      " mm and radius " + std::to_string(Rmax) + " mm: the model has not been built");
  }
}

void TModelZareniE::Save(TStreamWriter& F) const {
  // Checked before anything is written, so a refused model leaves the stream untouched.
  CheckStorable();
  TVemraObject::Save(F);
  F.write(Vytvoren);
  F.writeString(Verse);
  F.write(Rextr);
  F.write(Rmax);
  F.write(Href);
  F.write(H50);
  F.write(Dx);
  F.write(MaxH);
  // Rows go out raw with no sizes; Load recovers them from MaxH and Rmax written just above.
  for (const auto& row : TFRD) F.writeRaw(row.data(), row.size() * sizeof(double));
  for (const auto& row : PenBeamPrf) F.writeRaw(row.data(), row.size() * sizeof(double));
  F.writeRaw(WPenBeamPrf.data(), WPenBeamPrf.size() * sizeof(double));
  F.write(VirSSD);
  F.writeArray(HDB);
  F.writeArray(OutputFac);
  F.write<int32_t>(int32_t(OutFactApl.size()));
  for (const TOutFacApl& a : OutFactApl) {
    F.writeString(a.Kod);
    F.write(a.OutFac);
  }
  WriteFlag(F, AbsDavka != nullptr);
  if (AbsDavka) AbsDavka->Save(F);
  WriteFlag(F, DozimData != nullptr);
  if (DozimData) DozimData->Save(F);
  F.write<int32_t>(ZaznamKonfSvazku.Count());
  if (ZaznamKonfSvazku.Count() > 0) ZaznamKonfSvazku.Save(F);
  F.write<int32_t>(0);
}

std::unique_ptr<TModelZareniE> TModelZareniE::CopyOrThrow(TOzrJednotka* Own) const {
  // The constructor gives the copy the unit Own, fresh angle tables, the current date and the
  // model version; Vytvoren, Verse, DozimData and ZaznamKonfSvazku are not carried over.
  auto c = std::make_unique<TModelZareniE>(Own);
  c->TFRD = TFRD;
  c->PenBeamPrf = PenBeamPrf;
  c->WPenBeamPrf = WPenBeamPrf;
  c->HDB = HDB;
  c->OutputFac = OutputFac;
  c->OutFactApl = OutFactApl;
  c->Rextr = Rextr;
  c->H50 = H50;
  c->Rmax = Rmax;
  c->MaxH = MaxH;
  c->Href = Href;
  c->Dx = Dx;
  c->VirSSD = VirSSD;
  c->KVirtOK = KVirtOK;
  if (AbsDavka) c->AbsDavka = AbsDavka->Copy();
  // Carrying the failed-build mark keeps the copy of an unbuilt model from being saved too.
  c->setLastBuildFailed(LastBuildFailed());
  return c;
}

std::unique_ptr<TModelZareniE> TModelZareniE::Copy(TOzrJednotka* Own) const {
  try {
    return CopyOrThrow(Own);
  } catch (const std::exception& e) {
    ReportClassError("TModelZareniE", "Copy", e.what());
    return nullptr;
  }
}

std::unique_ptr<TModelZareniE> TModelZareniE::FullCopy(TOzrJednotka* Own) const {
  try {
    auto c = CopyOrThrow(Own);
    // The measured data and records are copied after the plain copy succeeds; a throw here
    // discards the half-built copy.
    CopyMeasuredDataAndRecords(DozimData, ZaznamKonfSvazku, c->DozimData, c->ZaznamKonfSvazku);
    return c;
  } catch (const std::exception& e) {
    ReportClassError("TModelZareniE", "FullCopy", e.what());
    return nullptr;
  }
}

std::unique_ptr<TUnitBeamModel> TModelZareniE::CopyForUnit(TOzrJednotka& own) const { return Copy(&own); }
std::unique_ptr<TUnitBeamModel> TModelZareniE::FullCopyForUnit(TOzrJednotka& own) const { return FullCopy(&own); }
