/*
 * Implements reading, writing, copying and looking up the measured beam records and the lists that
 * hold them. Each Load reads fields in exactly the order its Save writes them, so the two must
 * change together or every later record in the stream is misread. Look-ups match wedge codes
 * without regard to case and sizes or depths within kSizeTolerance, and return either copies or
 * pointers the list still owns. Orderings rest on rounded sizes, and FitsRound guards them so that
 * damaged sizes give an empty result instead of an exception.
 */
#include "beammodel/measured_data.h"

#include "beammodel/record_stream.h"
#include "core/numeric.h"
#include "core/text_compare.h"
#include "geometry/tabulated_functions.h"

#include <algorithm>
#include <cmath>

using namespace beammodel_stream;

namespace {

// Sizes and depths within 0.01 of each other match: a stored X of 99.995 is found for a request of
// 100.
constexpr double kSizeTolerance = 0.01;

// Inclusive bound, so a difference of exactly 0.01 still matches.
bool Near(double a, double b) { return std::fabs(a - b) <= kSizeTolerance; }

// Whether Round takes the value: finite and within the 32-bit range.
bool FitsRound(double x) {
  // Round is probed for its std::range_error only; any other exception passes on to the caller.
  try {
    Round(x);
    return true;
  } catch (const std::range_error&) {
    return false;
  }
}

// 2XY / (X + Y); 0 for a field of no size.
double EquivalentSquare(double x, double y) { return x + y == 0 ? 0.0 : 2.0 * x * y / (x + y); }

// A copy of the profile, its curve mirrored about x = 0 when asked.
std::unique_ptr<TProfilPole> ProfileCopy(const TProfilPole& p, bool mirror) {
  auto c = p.Copy();
  // Only the copy is mirrored; the stored profile keeps its orientation.
  if (mirror) c->Krivka = MirrorCurveX(c->Krivka);
  return c;
}

}  // namespace

// --- THD -------------------------------------------------------------------------------------

std::unique_ptr<THD> THD::Load(TStreamReader& F) {
  auto o = std::make_unique<THD>();
  // Fields follow the base data in the order Save writes them: wedge code, size, curve.
  o->LoadBase(F);
  NeedString(F, o->KodKlinu);
  Need(F, o->VelikostPole);
  NeedCurve(F, o->KrivkaHD);
  return o;
}

void THD::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(KodKlinu);
  F.write(VelikostPole);
  F.writeArray(KrivkaHD);
}

std::unique_ptr<THD> THD::Copy() const {
  auto c = std::make_unique<THD>();
  // An empty code is skipped, so the copy keeps its default "None".
  if (!KodKlinu.isEmpty()) c->KodKlinu = KodKlinu;
  c->VelikostPole = VelikostPole;
  c->KrivkaHD = KrivkaHD;
  return c;
}

double THD::Get_Dmax() const { return KrivkaHD.empty() ? 0.0 : MaximumOfCurve(KrivkaHD).x; }

// Get_D50 searches only beyond the depth of maximum; it returns -1 instead of throwing on short
// curves.
double THD::Get_D50() const {
  const double dmax = Get_Dmax();
  size_t i = 0;
  while (i < KrivkaHD.size() && KrivkaHD[i].x <= dmax) ++i;
  // The two points right after the maximum are passed over.
  if (i + 2 + 2 > KrivkaHD.size()) return -1;
  // Example: 10 points with the maximum at index 2 give i = 3, so the search runs on indices 5 to
  // 9. Every point at the depth of maximum is passed over first, because the skip loop tests x <=
  // dmax.
  const TFunkceR run(KrivkaHD.begin() + std::ptrdiff_t(i + 2), KrivkaHD.end());
  // INVRFLINP searches the whole run, so its last index is size - 1.
  return INVRFLINP(run, int(run.size()) - 1, 0.5);
}

// --- TKlFaktory ----------------------------------------------------------------------------

std::unique_ptr<TKlFaktory> TKlFaktory::Load(TStreamReader& F) {
  auto o = std::make_unique<TKlFaktory>();
  o->LoadBase(F);
  NeedString(F, o->KodKlinu);
  NeedCurve(F, o->Faktory);
  return o;
}

void TKlFaktory::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(KodKlinu);
  F.writeArray(Faktory);
}

std::unique_ptr<TKlFaktory> TKlFaktory::Copy() const {
  auto c = std::make_unique<TKlFaktory>();
  c->KodKlinu = KodKlinu;
  c->Faktory = Faktory;
  return c;
}

// --- TProfilPole ---------------------------------------------------------------------------

TProfilPole::TProfilPole(const QString& KK, TOsa OsaPole, TPointR RP, int32_t h)
    : KodKlinu(KK), Osa(OsaPole), RozmeryPole(RP), Hloubka(h) {}

std::unique_ptr<TProfilPole> TProfilPole::Load(TStreamReader& F) {
  auto o = std::make_unique<TProfilPole>();
  o->LoadBase(F);
  NeedString(F, o->KodKlinu);
  NeedEnum8(F, o->Osa);
  Need(F, o->RozmeryPole);
  Need(F, o->Hloubka);
  NeedCurve(F, o->Krivka);
  return o;
}

void TProfilPole::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(KodKlinu);
  F.writeEnum8(Osa);
  F.write(RozmeryPole);
  F.write(Hloubka);
  F.writeArray(Krivka);
}

std::unique_ptr<TProfilPole> TProfilPole::Copy() const {
  // The constructor copies the identifying fields; only the curve is assigned afterwards.
  auto c = std::make_unique<TProfilPole>(KodKlinu, Osa, RozmeryPole, Hloubka);
  c->Krivka = Krivka;
  return c;
}

// Example: 100 x 200 gives 2 * 20000 / 300 = 133.33, returned as 133. Round throws
// std::range_error for a value outside 32 bits.
int32_t TProfilPole::GetEC() const { return Round(EquivalentSquare(RozmeryPole.X, RozmeryPole.Y)); }

// --- TDPrfAsymPole -------------------------------------------------------------------------

TDPrfAsymPole::TDPrfAsymPole(TOsa OsaPole, const TRozmeryPole& NRP, int32_t h) : Osa(OsaPole), RP(NRP), Hloubka(h) {}

std::unique_ptr<TDPrfAsymPole> TDPrfAsymPole::Load(TStreamReader& F) {
  auto o = std::make_unique<TDPrfAsymPole>();
  o->LoadBase(F);
  NeedEnum8(F, o->Osa);
  Need(F, o->RP);
  Need(F, o->Hloubka);
  NeedCurve(F, o->Krivka);
  return o;
}

void TDPrfAsymPole::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeEnum8(Osa);
  F.write(RP);
  F.write(Hloubka);
  F.writeArray(Krivka);
}

std::unique_ptr<TDPrfAsymPole> TDPrfAsymPole::Copy() const {
  auto c = std::make_unique<TDPrfAsymPole>(Osa, RP, Hloubka);
  c->Krivka = Krivka;
  return c;
}

// --- TProfil_B_MLC -------------------------------------------------------------------------

std::unique_ptr<TProfil_B_MLC> TProfil_B_MLC::Load(TStreamReader& F) {
  auto o = std::make_unique<TProfil_B_MLC>();
  o->LoadBase(F);
  Need(F, o->VelikostPole);
  Need(F, o->h);
  Need(F, o->SFD);
  Need(F, o->SBD);
  NeedCurve(F, o->Profil);
  // Save writes this marker as an int32 zero.
  F.readMarker();  // end of the record's chain; nothing follows yet
  return o;
}

void TProfil_B_MLC::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.write(VelikostPole);
  F.write(h);
  F.write(SFD);
  F.write(SBD);
  F.writeArray(Profil);
  // The trailing zero is what Load's readMarker consumes; without it every following record would
  // be read shifted.
  F.write<int32_t>(0);
}

std::unique_ptr<TProfil_B_MLC> TProfil_B_MLC::Copy() const {
  auto c = std::make_unique<TProfil_B_MLC>();
  c->VelikostPole = VelikostPole;
  c->h = h;
  c->SFD = SFD;
  c->SBD = SBD;
  c->Profil = Profil;
  return c;
}

// Example: 100 x 100 gives 2 * 10000 / 200 = 100, so Ectv is 25.
double TProfil_B_MLC::Ectv() const { return EquivalentSquare(VelikostPole.X, VelikostPole.Y) / 4.0; }

int PorovnejKrivkyHD(const THD& a, const THD& b) {
  // Taken in 64 bits: two sizes far apart would overflow the difference, and with it the sign.
  const int64_t d = int64_t(Round(a.VelikostPole)) - int64_t(Round(b.VelikostPole));
  return int(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

// Example: Ectv 25 and 25.4 differ by -0.4, which rounds to 0, so the two compare equal.
int PorovnejProfilyMLC(const TProfil_B_MLC& a, const TProfil_B_MLC& b) { return Round(a.Ectv() - b.Ectv()); }

// --- TKolKlFakt ----------------------------------------------------------------------------

std::unique_ptr<TKolKlFakt> TKolKlFakt::Load(TStreamReader& F) { return LoadList<TKolKlFakt, TKlFaktory>(F); }

TFunkceR TKolKlFakt::GetKlFakt(const QString& Klin) const {
  // FindIndex yields a negative index when no record matches, and the result is then an empty
  // table.
  const int32_t i = FindIndex<TKlFaktory>(*this, [&](const TKlFaktory& k) { return SameTextIgnoringCase(k.KodKlinu, Klin); });
  return i < 0 ? TFunkceR{} : ItemAs<TKlFaktory>(i)->Faktory;
}

TFunkceR* TKolKlFakt::GetKlFaktLink(const QString& Klin) {
  const int32_t i = FindIndex<TKlFaktory>(*this, [&](const TKlFaktory& k) { return SameTextIgnoringCase(k.KodKlinu, Klin); });
  return i < 0 ? nullptr : &ItemAs<TKlFaktory>(i)->Faktory;
}

void TKolKlFakt::DelKlFakt(const QString& Klin) {
  const int32_t i = FindIndex<TKlFaktory>(*this, [&](const TKlFaktory& k) { return SameTextIgnoringCase(k.KodKlinu, Klin); });
  if (i >= 0) DeleteItem(i);
}

std::unique_ptr<TKolKlFakt> TKolKlFakt::Copy() const { return CopyList<TKolKlFakt, TKlFaktory>(*this); }

// --- TKolekceKrvHD -------------------------------------------------------------------------

std::unique_ptr<TKolekceKrvHD> TKolekceKrvHD::Load(TStreamReader& F) {
  auto list = LoadList<TKolekceKrvHD, THD>(F);
  // SSD follows the items in the stream, matching Save.
  Need(F, list->SSD);
  return list;
}

void TKolekceKrvHD::Save(TStreamWriter& F) const {
  TVemraList::Save(F);
  F.write(SSD);
}

std::unique_ptr<TKolekceKrvHD> TKolekceKrvHD::Copy() const {
  auto c = CopyList<TKolekceKrvHD, THD>(*this);
  c->SSD = SSD;
  return c;
}

void TKolekceKrvHD::Add_CurveHD(std::unique_ptr<THD> KHD) {
  const int32_t i = FindIndex<THD>(*this, [&](const THD& c) {
    // The size is compared exactly, so a curve of 99.99 does not replace one of 100. Only the
    // first match goes, and the new curve is appended at the end.
    return c.VelikostPole == KHD->VelikostPole && SameTextIgnoringCase(c.KodKlinu, KHD->KodKlinu);
  });
  if (i >= 0) DeleteItem(i);
  Add(std::move(KHD));
}

std::unique_ptr<THD> TKolekceKrvHD::Get_CurveHD(int32_t Velikostpole, const QString& Klin) const {
  const int32_t i = FindIndex<THD>(*this, [&](const THD& c) {
    // The integer request is compared exactly, so a stored size of 99.5 is never found.
    return c.VelikostPole == double(Velikostpole) && (Klin.isEmpty() || SameTextIgnoringCase(c.KodKlinu, Klin));
  });
  return i < 0 ? nullptr : ItemAs<THD>(i)->Copy();
}

std::vector<THD*> TKolekceKrvHD::Get_KolHD(const QString& KodKlinu) const {
  std::vector<THD*> out;
  for (int32_t i = 0; i < Count(); ++i) {
    THD* c = ItemAs<THD>(i);
    if (c && (KodKlinu.isEmpty() || SameTextIgnoringCase(c->KodKlinu, KodKlinu))) out.push_back(c);
  }
  // Curves are ordered by their rounded size: a size that no integer holds (damaged data) leaves
  // no order, and the look-up finds nothing.
  if (!std::all_of(out.begin(), out.end(), [](const THD* c) { return FitsRound(c->VelikostPole); })) return {};
  // stable_sort keeps the list order among curves of equal rounded size.
  std::stable_sort(out.begin(), out.end(), [](const THD* a, const THD* b) { return PorovnejKrivkyHD(*a, *b) < 0; });
  return out;
}

void TKolekceKrvHD::Del_KolHD_Klinu(const QString& KodKlinu) {
  // Items that are not THD are kept; every curve of the wedge is removed, not just the first.
  std::erase_if(items(), [&](const auto& item) {
    const auto* c = dynamic_cast<const THD*>(item.get());
    return c && SameTextIgnoringCase(c->KodKlinu, KodKlinu);
  });
}

double TKolekceKrvHD::Get_Dmax() const {
  try {
    const std::vector<THD*> curves = Get_KolHD(QString());
    // Get_KolHD returns nothing for damaged sizes, which also lands here.
    if (curves.size() < 2) return -1;
    TFunkceR table;
    table.reserve(curves.size());
    // The table pairs each curve's size with its own depth of maximum, in ascending size as
    // Get_KolHD sorts them.
    for (const THD* c : curves) table.push_back({c->VelikostPole, c->Get_Dmax()});
    return InterpolateFunkceR(table, int(table.size()) - 1, 100.0);
  } catch (const std::exception&) {
    return -1;  // damaged curves: no depth of maximum to be had
  }
}

// --- TKolekceProfiluPoli -------------------------------------------------------------------

std::unique_ptr<TKolekceProfiluPoli> TKolekceProfiluPoli::Load(TStreamReader& F) {
  auto list = LoadList<TKolekceProfiluPoli, TProfilPole>(F);
  // SFD follows the items in the stream, matching Save.
  Need(F, list->SFD);
  return list;
}

void TKolekceProfiluPoli::Save(TStreamWriter& F) const {
  TVemraList::Save(F);
  F.write(SFD);
}

std::unique_ptr<TKolekceProfiluPoli> TKolekceProfiluPoli::Copy() const {
  auto c = CopyList<TKolekceProfiluPoli, TProfilPole>(*this);
  c->SFD = SFD;
  return c;
}

std::unique_ptr<TProfilPole> TKolekceProfiluPoli::GetProfilPole(TPointR RP, const QString& KK, int32_t h,
                                                                TOsa OsaP) const {
  const int32_t i = FindIndex<TProfilPole>(*this, [&](const TProfilPole& p) {
    // Depths are integers on both sides, so Near matches them only when they are equal.
    return SameTextIgnoringCase(p.KodKlinu, KK) && Near(p.Hloubka, h) && Near(p.RozmeryPole.X, RP.X) &&
           Near(p.RozmeryPole.Y, RP.Y) && p.Osa == OsaP;
  });
  return i < 0 ? nullptr : ProfileCopy(*ItemAs<TProfilPole>(i), OsaP == OsaY);
}

std::unique_ptr<TProfilPole> TKolekceProfiluPoli::GetOPrfProSPD() const {
  const TProfilPole* best = nullptr;
  for (int32_t i = 0; i < Count(); ++i) {
    const TProfilPole* p = ItemAs<TProfilPole>(i);
    if (!p || p->Osa != Uhlopricka || !SameTextIgnoringCase(p->KodKlinu, QStringLiteral("None")) || p->Hloubka <= 0) continue;
    // The strict > keeps the first of equal depths.
    if (!best || p->Hloubka > best->Hloubka) best = p;
  }
  // Returned unmirrored, as stored.
  return best ? best->Copy() : nullptr;
}

std::unique_ptr<TProfilPole> TKolekceProfiluPoli::GetElProfilPole(TPointR RP, int32_t h) const {
  const int32_t i = FindIndex<TProfilPole>(*this, [&](const TProfilPole& p) {
    // Wedge and axis are not compared, so the first profile of matching size and depth is taken.
    return Near(p.Hloubka, h) && Near(p.RozmeryPole.X, RP.X) && Near(p.RozmeryPole.Y, RP.Y);
  });
  if (i < 0) return nullptr;
  const TProfilPole& p = *ItemAs<TProfilPole>(i);
  return ProfileCopy(p, p.Osa == OsaY);
}

ArrayOfRPoints TKolekceProfiluPoli::GetProfilesFieldSizes(const QString& KK, int32_t h) const {
  ArrayOfRPoints out;
  for (int32_t i = 0; i < Count(); ++i) {
    const TProfilPole* p = ItemAs<TProfilPole>(i);
    // Diagonal profiles are left out.
    if (!p || !Near(p->Hloubka, h) || !SameTextIgnoringCase(p->KodKlinu, KK) || p->Osa == Uhlopricka) continue;
    const TPointR s = p->RozmeryPole;
    // The order needs the rounded equivalent square: a size without one (damaged data) leaves no
    // order, and the look-up finds nothing.
    if (!FitsRound(EquivalentSquare(s.X, s.Y))) return {};
    // A size already collected within 0.01 is skipped, so the first profile's size stands.
    if (std::any_of(out.begin(), out.end(), [&](const TPointR& e) { return Near(e.X, s.X) && Near(e.Y, s.Y); })) {
      continue;
    }
    const double ec = p->GetEC();
    // The entry goes before the first one with a smaller equivalent square, giving descending
    // order. Example: with entries of 200 and 100, a new 150 goes between them. The new value is
    // rounded while stored ones are not, so a new 133 goes after a stored 133.33.
    auto at = std::find_if(out.begin(), out.end(), [&](const TPointR& e) { return EquivalentSquare(e.X, e.Y) < ec; });
    out.insert(at, s);
  }
  return out;
}

std::vector<double> TKolekceProfiluPoli::GetDepthsOfElProfiles() const {
  std::vector<double> depths;
  depths.reserve(size_t(Count()));
  for (int32_t i = 0; i < Count(); ++i) {
    // Every profile counts, whatever its wedge and axis.
    if (const TProfilPole* p = ItemAs<TProfilPole>(i)) depths.push_back(p->Hloubka);
  }
  std::sort(depths.begin(), depths.end());
  return depths;
}

TPointR TKolekceProfiluPoli::GetFieldSizeOfElProfiles() const {
  const TProfilPole* p = Count() > 0 ? ItemAs<TProfilPole>(0) : nullptr;
  return p ? p->RozmeryPole : TPointR{};
}

void TKolekceProfiluPoli::AddProfilPole(std::unique_ptr<TProfilPole> PrfP) {
  // DelProfilPole compares the wedge with regard to case, so a stored profile that differs only in
  // case stays alongside the new one. The new profile is appended at the end.
  DelProfilPole(PrfP->KodKlinu, PrfP->RozmeryPole, PrfP->Hloubka, PrfP->Osa);
  Add(std::move(PrfP));
}

bool TKolekceProfiluPoli::DelProfilPole(const QString& KK, TPointR RP, int32_t Hl, TOsa OsaP) {
  const int32_t i = FindIndex<TProfilPole>(*this, [&](const TProfilPole& p) {
    // Size and depth are compared exactly here, not within the tolerance.
    return p.RozmeryPole == RP && p.Hloubka == Hl && p.KodKlinu == KK && p.Osa == OsaP;
  });
  if (i < 0) return false;
  DeleteItem(i);
  return true;
}

void TKolekceProfiluPoli::DelProfilyKlinu(const QString& KK) {
  // Unlike DelProfilPole, this ignores case.
  std::erase_if(items(), [&](const auto& item) {
    const auto* p = dynamic_cast<const TProfilPole*>(item.get());
    return p && SameTextIgnoringCase(p->KodKlinu, KK);
  });
}

// --- TKolekceDPrfAsymPoli ------------------------------------------------------------------

std::unique_ptr<TKolekceDPrfAsymPoli> TKolekceDPrfAsymPoli::Load(TStreamReader& F) {
  auto list = LoadList<TKolekceDPrfAsymPoli, TDPrfAsymPole>(F);
  // SFD follows the items, matching Save.
  Need(F, list->SFD);
  return list;
}

void TKolekceDPrfAsymPoli::Save(TStreamWriter& F) const {
  TVemraList::Save(F);
  F.write(SFD);
}

std::unique_ptr<TKolekceDPrfAsymPoli> TKolekceDPrfAsymPoli::Copy() const {
  auto c = CopyList<TKolekceDPrfAsymPoli, TDPrfAsymPole>(*this);
  c->SFD = SFD;
  return c;
}

std::vector<TDPrfAsymPole*> TKolekceDPrfAsymPoli::GetDPrfPoli(TOsa Osa) const {
  std::vector<TDPrfAsymPole*> out;
  for (int32_t i = 0; i < Count(); ++i) {
    // The pointers stay valid only while the list holds the records.
    if (TDPrfAsymPole* p = ItemAs<TDPrfAsymPole>(i); p && p->Osa == Osa) out.push_back(p);
  }
  return out;
}

void TKolekceDPrfAsymPoli::AddProfilPole(std::unique_ptr<TDPrfAsymPole> PrfP) {
  // r refers into PrfP's own record, so the erase must run before PrfP is moved into the list.
  const TRozmeryPole& r = PrfP->RP;
  std::erase_if(items(), [&](const auto& item) {
    const auto* p = dynamic_cast<const TDPrfAsymPole*>(item.get());
    // Jaws are compared exactly, and all matches are removed.
    return p && p->Osa == PrfP->Osa && p->RP.X1 == r.X1 && p->RP.X2 == r.X2 && p->RP.Y1 == r.Y1 && p->RP.Y2 == r.Y2;
  });
  Add(std::move(PrfP));
}
