/*
 * Reads, writes and copies the fitted data of each wedge and the fit-outcome records of a photon
 * model, and interpolates a wedge's profiles along the wedge direction to the width of a given
 * field. Load and Save of each record must keep the same field order, since the stream carries
 * values only. Each record chain ends with an int32 marker of 0, and the wedge record writes a
 * marker of 1 to announce its optional correction table. Both profile look-ups first sort the
 * stored profiles by width (EC) and then interpolate across widths point by point.
 */
#include "beammodel/wedge_config_records.h"

#include "beammodel/measured_data.h"
#include "beammodel/record_stream.h"
#include "core/text_compare.h"
#include "geometry/tabulated_functions.h"

#include <algorithm>

using namespace beammodel_stream;

namespace {

// WIN and WRight face one way, WOUT and WLeft the other.
bool FirstGroup(TPoziceKlinu p) { return p == WIN || p == WRight; }

// Positions WIN and WOUT take the field width across x; WLeft and WRight take it across y.
bool AcrossX(TPoziceKlinu p) { return p == WIN || p == WOUT; }

// Both differences are positive only when X2 > X1 and Y1 > Y2.
double FieldWidth(bool acrossX, const TRozmeryPole& Pole) { return acrossX ? Pole.X2 - Pole.X1 : Pole.Y1 - Pole.Y2; }

// The stored profiles ordered by width, the order interpolation between them needs.
std::vector<const TFPrfWD*> ProfilesByWidth(const TKolekceFPrfWD& list) {
  std::vector<const TFPrfWD*> out;
  for (int32_t j = 0; j < list.Count(); ++j) {
    const TFPrfWD* p = list.ItemAs<TFPrfWD>(j);
    // A null item or an empty profile aborts the whole look-up, because every stored width must
    // give a value at each point.
    if (!p || p->FPrfWDr.empty()) throw EVemraError("Empty profile along the wedge direction");
    out.push_back(p);
  }
  // The stable sort keeps profiles of equal width in their stored order, and the interpolation
  // across widths needs the widths ascending.
  std::stable_sort(out.begin(), out.end(), [](const TFPrfWD* a, const TFPrfWD* b) { return a->EC < b->EC; });
  return out;
}

}  // namespace

TIdenKl GetIdenKl(const TKlFiltr* Filtr) {
  TIdenKl id;
  if (!Filtr) {
    id.Kod = QStringLiteral("None");
    return id;
  }
  id.Kod = Filtr->Kod;
  id.Pozice = Filtr->Pozice;
  id.PoziceZ = Filtr->OrientaceZ;
  return id;
}

// --- TDataKln --------------------------------------------------------------------------------

std::unique_ptr<TDataKln> TDataKln::Load(TStreamReader& F) {
  auto o = std::make_unique<TDataKln>();
  o->LoadBase(F);
  NeedString(F, o->Kod);
  NeedEnum8(F, o->ZaklPoz);
  NeedEnum8(F, o->WD);
  NeedCurve(F, o->WFs);
  NeedCurve(F, o->FPrf_PWD);
  o->FPrfLWF = std::move(*TFPrfL_Svazek::Load(F));
  LoadItemsOf<TFPrfWD>(o->FPrf_WD, F);
  o->KorPrKl.clear();
  // The marker after the profiles is positive only when Save wrote a correction table. Clearing
  // the table first means a record without one loads with an empty table.
  if (F.readMarker() > 0) {
    NeedCurve(F, o->KorPrKl);
    F.readMarker();  // end of the record's chain; nothing follows yet
  }
  return o;
}

void TDataKln::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(Kod);
  F.writeEnum8(ZaklPoz);
  F.writeEnum8(WD);
  F.writeArray(WFs);
  F.writeArray(FPrf_PWD);
  FPrfLWF.Save(F);
  FPrf_WD.Save(F);
  // This mirrors Load: a lone 0 when there is no table, otherwise 1, the table and then the
  // closing 0.
  if (KorPrKl.empty()) {
    F.write<int32_t>(0);
    return;
  }
  F.write<int32_t>(1);
  F.writeArray(KorPrKl);
  F.write<int32_t>(0);
}

std::unique_ptr<TDataKln> TDataKln::Copy() const {
  auto c = std::make_unique<TDataKln>();
  c->Kod = Kod;
  c->ZaklPoz = ZaklPoz;
  c->WD = WD;
  c->WFs = WFs;
  c->KorPrKl = KorPrKl;
  c->FPrf_PWD = FPrf_PWD;
  c->FPrfLWF = std::move(*FPrfLWF.Copy());
  c->FPrf_WD = std::move(*FPrf_WD.Copy());
  return c;
}

TShf TDataKln::GetShift(const TRozmeryPole& Pole) const {
  return FPrfLWF.GetShift(AcrossX(ZaklPoz) ? OsaX : OsaY, Pole);
}

TFunkceR TDataKln::GetFlPWD(TPoziceKlinu PozKl, const TRozmeryPole& Pole) const {
  if (FPrf_WD.Count() == 0) return {};
  // The x grid comes from the first item as stored, not from the narrowest profile. The check
  // below only requires every profile to be at least this long, and values at the same index are
  // taken to belong to the same x.
  const TFunkceR& grid = FPrf_WD.ItemAs<TFPrfWD>(0)->FPrfWDr;  // the x values of the first stored
  const std::vector<const TFPrfWD*> profiles = ProfilesByWidth(FPrf_WD);
  for (const TFPrfWD* p : profiles) {
    if (p->FPrfWDr.size() < grid.size()) throw EVemraError("Profiles along the wedge direction differ in length");
  }
  const double W = FieldWidth(AcrossX(PozKl), Pole);
  const int high = int(profiles.size()) - 1;
  TFunkceR out(grid.size());
  TFunkceR table(profiles.size());
  // For each grid point a table of (width, value) pairs is built, one pair per profile, and read
  // at this field's width W. For example, widths 100 and 200 with values 0.9 and 0.8 are read at
  // 150 for a 150 mm field.
  for (size_t i = 0; i < grid.size(); ++i) {
    for (size_t j = 0; j < profiles.size(); ++j) table[j] = {profiles[j]->EC, profiles[j]->FPrfWDr[i].f};
    out[i] = {grid[i].x, InterpolateFunkceR(table, high, W)};
  }
  // For data measured at WIN, a wedge placed WOUT or WLeft is in the other group, so its curve is
  // mirrored in x.
  if (FirstGroup(PozKl) != FirstGroup(ZaklPoz)) out = MirrorCurveX(out);
  return out;
}

double TDataKln::GetFlValueWD(double x, const TRozmeryPole& Pole) const {
  if (FPrf_WD.Count() == 0) return -1;
  const std::vector<const TFPrfWD*> profiles = ProfilesByWidth(FPrf_WD);
  TFunkceR table(profiles.size());
  for (size_t j = 0; j < profiles.size(); ++j) {
    const TFunkceR& c = profiles[j]->FPrfWDr;
    table[j] = {profiles[j]->EC, InterpolateFunkceR(c, int(c.size()) - 1, x)};
  }
  // Here the width axis follows the measuring position ZaklPoz rather than the wedge's placement.
  const double W = FieldWidth(!(ZaklPoz == WLeft || ZaklPoz == WRight), Pole);
  // Below the narrowest stored width, the narrowest profile's value is returned instead of an
  // extrapolated one.
  if (W < table.front().x) return table.front().f;
  return InterpolateFunkceR(table, int(table.size()) - 1, W);
}

double TDataKln::GetWF(double r) const {
  if (WFs.empty()) return -1;
  // A single entry serves every radius.
  if (WFs.size() == 1) return WFs.front().f;
  return InterpolateFunkceR(WFs, int(WFs.size()) - 1, r);
}

// --- TKolekceDatKln --------------------------------------------------------------------------

std::unique_ptr<TKolekceDatKln> TKolekceDatKln::Load(TStreamReader& F) { return LoadList<TKolekceDatKln, TDataKln>(F); }

void TKolekceDatKln::Add_DataKln(std::unique_ptr<TDataKln> FPrfWF) {
  // Without the release, leaving this scope would destroy an object the list still holds.
  if (IndexOf(FPrfWF.get()) >= 0) {
    (void)FPrfWF.release();
    return;
  }
  // Any record of the same exact code is removed first, and the new record is then appended at the
  // end rather than put in its place.
  Del_DataKln(FPrfWF->Kod);
  Add(std::move(FPrfWF));
}

TDataKln* TKolekceDatKln::GetDataKln(const QString& KodKlinu) const {
  const int32_t i = FindIndex<TDataKln>(*this, [&](const TDataKln& d) { return d.Kod == KodKlinu; });
  return i < 0 ? nullptr : ItemAs<TDataKln>(i);
}

bool TKolekceDatKln::Del_DataKln(const QString& KodKlinu) {
  const int32_t i = FindIndex<TDataKln>(*this, [&](const TDataKln& d) { return d.Kod == KodKlinu; });
  if (i < 0) return false;
  DeleteItem(i);
  return true;
}

void TKolekceDatKln::RenameWedge(const QString& OldCode, const QString& NewCode) {
  // Unlike GetDataKln and Del_DataKln, this match ignores case, so it can rename a record that an
  // exact look-up would miss.
  const int32_t i = FindIndex<TDataKln>(*this, [&](const TDataKln& d) { return SameTextIgnoringCase(d.Kod, OldCode); });
  if (i >= 0) ItemAs<TDataKln>(i)->Kod = NewCode;
}

std::unique_ptr<TKolekceDatKln> TKolekceDatKln::Copy() const { return CopyList<TKolekceDatKln, TDataKln>(*this); }

// --- TZaznamKonfSvazku, TKolekceZaznamu ------------------------------------------------------

std::unique_ptr<TZaznamKonfSvazku> TZaznamKonfSvazku::Load(TStreamReader& F) {
  auto o = std::make_unique<TZaznamKonfSvazku>();
  o->ItErr = 0;  // a loaded record starts its working values at 0
  o->LoadBase(F);
  NeedString(F, o->Funkce);
  NeedString(F, o->Svzk);
  Need(F, o->PocetIt);
  Need(F, o->MaxGama);
  NeedBool(F, o->Vyhovuje);
  F.readMarker();  // end of the record's chain; nothing follows yet
  return o;
}

void TZaznamKonfSvazku::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(Funkce);
  F.writeString(Svzk);
  F.write(PocetIt);
  F.write(MaxGama);
  F.writeBool(Vyhovuje);
  F.write<int32_t>(0);
}

std::unique_ptr<TZaznamKonfSvazku> TZaznamKonfSvazku::Copy() const {
  auto c = std::make_unique<TZaznamKonfSvazku>();
  c->Funkce = Funkce;
  c->Svzk = Svzk;
  c->PocetIt = PocetIt;
  c->MaxGama = MaxGama;
  c->ItErr = ItErr;
  c->Vyhovuje = Vyhovuje;
  return c;
}

std::unique_ptr<TKolekceZaznamu> TKolekceZaznamu::Load(TStreamReader& F) {
  return LoadList<TKolekceZaznamu, TZaznamKonfSvazku>(F);
}

TZaznamKonfSvazku* TKolekceZaznamu::GetZaznam(const QString& Svzk) const {
  const int32_t i = FindIndex<TZaznamKonfSvazku>(*this, [&](const TZaznamKonfSvazku& z) { return SameTextIgnoringCase(z.Svzk, Svzk); });
  return i < 0 ? nullptr : ItemAs<TZaznamKonfSvazku>(i);
}

TZaznamKonfSvazku& TKolekceZaznamu::AddRecord(const QString& Funkce, const QString& Svzk) {
  auto z = std::make_unique<TZaznamKonfSvazku>();
  z->Funkce = Funkce;
  z->Svzk = Svzk;
  z->PocetIt = 0;
  // The reference is taken before the move because z is empty afterwards; it refers to the object
  // the list now owns.
  TZaznamKonfSvazku& R = *z;
  Add(std::move(z));
  return R;
}
