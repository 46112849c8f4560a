/*
 * Stores, copies and edits one measured data set. LoadOrThrow reads a fixed header and the
 * measured curves, then a version number that selects the layout of the tail. Save writes the same
 * header followed by the kVersion tail, so Save's order and case 6 of the load switch must stay in
 * step. Load and Copy catch failures, report one error line and return nullptr. Wedge edits first
 * collect the matches in all three lists and change them only after that succeeds; applicator
 * edits act on the first entry whose code matches, ignoring case.
 */
#include "beammodel/dosimetric_data.h"

#include "beammodel/record_stream.h"
#include "core/clock.h"
#include "core/error_output.h"
#include "core/text_compare.h"

#include <algorithm>

using namespace beammodel_stream;

namespace {

// Each applicator entry takes at least two string counts, a Double and an Int32.
constexpr size_t kMinAplEntryBytes = 4 + 4 + 8 + 4;

// Versions 1 and 3 store a single MLC profile; wrapping it keeps KolPrfMLC a list whichever
// version was read.
std::unique_ptr<TVemraList> OneProfileList(std::unique_ptr<TProfil_B_MLC> p) {
  auto list = std::make_unique<TVemraList>();
  list->Add(std::move(p));
  return list;
}

// The items of the wedge-keyed list that match (the first one only when asked). Everything that
// can fail happens here, before anything changes: a damaged list (an empty slot or an item of
// another class) fails the whole edit.
template <class T, class Pred>
std::vector<T*> Matching(const TVemraList& list, Pred pred, bool firstOnly) {
  std::vector<T*> out;
  for (int32_t i = 0; i < list.Count(); ++i) {
    T* item = list.ItemAs<T>(i);
    if (!item) throw EVemraError("The list holds an empty slot or a foreign item");
    // When firstOnly is set, every item is still visited after the first match, so a damaged slot
    // later in the list also fails the edit.
    if (pred(*item) && (out.empty() || !firstOnly)) out.push_back(item);
  }
  return out;
}

// Frees the given items and closes up the list; nothing here can fail.
template <class T>
void RemoveItems(TVemraList& list, const std::vector<T*>& gone) noexcept {
  if (gone.empty()) return;
  // The list's owning pointers are erased by identity, which frees the items.
  std::erase_if(list.items(), [&](const auto& item) {
    return std::any_of(gone.begin(), gone.end(), [&](const T* g) { return g == item.get(); });
  });
}

template <class T>
void SaveOptional(TStreamWriter& F, const std::unique_ptr<T>& o) {
  // A presence flag precedes the object; the NeedFlag checks in LoadOrThrow read it back.
  WriteFlag(F, o != nullptr);
  if (o) o->Save(F);
}

}  // namespace

TDozimetrickaData::TDozimetrickaData(const QString& Own, const QString& Svz, double E, TZareni Radiation,
                                     int32_t NSSDr, int32_t NHref, VTGeometrieExpDat NGD)
    : Owner_(Own), Svazek_(Svz), Energie_(E), Zareni_(Radiation), SSDr_(NSSDr), Href_(NHref), GD_(NGD) {
  // Both dates start at the same moment. In SAD geometry the profile collection's SFD is SSDr
  // minus Href, so SSDr 1000 and Href 100 give 900; in other geometries it is SSDr.
  Vytvorena_ = Zmenena_ = DateTimeToOle(vemra_clock::Now());
  KolHD.SSD = SSDr_;
  KolPrf.SFD = GD_ == _SADg ? SSDr_ - Href_ : SSDr_;
}

std::unique_ptr<TDozimetrickaData> TDozimetrickaData::Load(TStreamReader& F) {
  try {
    return LoadOrThrow(F);
  } catch (const std::exception& e) {
    ReportError("Class", "TDozimetrickaData", "constructor", "Load", e.what());
    return nullptr;
  }
}

std::unique_ptr<TDozimetrickaData> TDozimetrickaData::LoadOrThrow(TStreamReader& F) {
  // The private default constructor leaves the dates unset until the stream supplies them.
  std::unique_ptr<TDozimetrickaData> d(new TDozimetrickaData());
  d->LoadBase(F);
  NeedString(F, d->Owner_);
  NeedString(F, d->Svazek_);
  Need(F, d->Vytvorena_);
  Need(F, d->Zmenena_);
  Need(F, d->Energie_);
  NeedEnum8(F, d->Zareni_);
  Need(F, d->SSDr_);
  Need(F, d->Href_);
  NeedEnum8(F, d->GD_);
  NeedCurve(F, d->PScT);
  NeedCurve(F, d->HScT);
  // Only one output-factor curve is stored. Zareni_, read above, decides which member receives it,
  // the same choice Save makes through OutputFactors.
  NeedCurve(F, d->Zareni_ == elektrony ? d->OFT_E : d->OFT_X);

  const int32_t nApl = NeedValue<int32_t>(F);
  // The applicator count is checked against kMinAplEntryBytes per entry before resizing, so a
  // damaged count cannot ask for more entries than the stream could hold.
  d->OFApl.resize(F.checkedCount(nApl, kMinAplEntryBytes));
  for (TOFElApl& a : d->OFApl) {
    NeedString(F, a.Kod);
    NeedString(F, a.RozPole);
    Need(F, a.OutFact);
    Need(F, a.Hm);
  }
  if (NeedFlag(F)) d->AbsD = TAbsDavka::Load(F);
  // The three collections are held by value, so the loaded objects are moved into them.
  d->KolKlFakt = std::move(*TKolKlFakt::Load(F));
  d->KolHD = std::move(*TKolekceKrvHD::Load(F));
  d->KolPrf = std::move(*TKolekceProfiluPoli::Load(F));
  if (NeedFlag(F)) d->PrfBlk = TProfil_B_MLC::Load(F);

  // The tail grew over the years; each stored version keeps its own layout.
  switch (NeedValue<int32_t>(F)) {
    case 1:
      d->KolPrfMLC = OneProfileList(TProfil_B_MLC::Load(F));
      break;
    case 2:
      NeedBool(F, d->DavkovePrf);
      break;
    case 3:
      d->KolPrfMLC = OneProfileList(TProfil_B_MLC::Load(F));
      NeedBool(F, d->DavkovePrf);
      break;
    case 4:
      d->KolPrfMLC = LoadList<TVemraList, TProfil_B_MLC>(F);
      NeedBool(F, d->DavkovePrf);
      break;
    case 6:
      // In version 6 each of the three optional lists carries a presence flag, as SaveOptional
      // writes them.
      if (NeedFlag(F)) d->KolPrfMLC = LoadList<TVemraList, TProfil_B_MLC>(F);
      if (NeedFlag(F)) d->KolPrfAsym = TKolekceDPrfAsymPoli::Load(F);
      if (NeedFlag(F)) d->KolPrfMLC_A = TKolekceDPrfAsymPoli::Load(F);
      NeedValue<int32_t>(F);  // reserved
      NeedBool(F, d->DavkovePrf);
      break;
    default:  // 0, 5 and versions this program does not know: nothing follows
      break;
  }
  return d;
}

void TDozimetrickaData::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(Owner_);
  F.writeString(Svazek_);
  F.write(Vytvorena_);
  F.write(Zmenena_);
  F.write(Energie_);
  F.writeEnum8(Zareni_);
  F.write(SSDr_);
  F.write(Href_);
  F.writeEnum8(GD_);
  F.writeArray(PScT);
  F.writeArray(HScT);
  F.writeArray(OutputFactors());
  // The count is stored as int32, so a larger list fails before anything of it is written.
  if (OFApl.size() > size_t(INT32_MAX)) throw EVemraError("Too many applicator output factors");
  F.write<int32_t>(int32_t(OFApl.size()));
  for (const TOFElApl& a : OFApl) {
    F.writeString(a.Kod);
    F.writeString(a.RozPole);
    F.write(a.OutFact);
    F.write(a.Hm);
  }
  SaveOptional(F, AbsD);
  KolKlFakt.Save(F);
  KolHD.Save(F);
  KolPrf.Save(F);
  SaveOptional(F, PrfBlk);
  // Everything after the version word follows the version 6 layout, which case 6 of LoadOrThrow
  // reads.
  F.write<int32_t>(kVersion);
  SaveOptional(F, KolPrfMLC);
  SaveOptional(F, KolPrfAsym);
  SaveOptional(F, KolPrfMLC_A);
  F.write<int32_t>(0);  // reserved
  F.writeBool(DavkovePrf);
}

std::unique_ptr<TDozimetrickaData> TDozimetrickaData::DeepCopy() const {
  // The constructor stamps the copy with new creation and change dates and sets SSD and SFD from
  // the copied header.
  auto c = std::make_unique<TDozimetrickaData>(Owner_, Svazek_, Energie_, Zareni_, SSDr_, Href_, GD_);
  c->PScT = PScT;
  c->HScT = HScT;
  // Only the output-factor curve that matches the radiation is copied, the same one Save stores.
  if (Zareni_ == elektrony) {
    c->OFT_E = OFT_E;
  } else {
    c->OFT_X = OFT_X;
  }
  c->OFApl = OFApl;
  if (AbsD) c->AbsD = AbsD->Copy();
  c->KolKlFakt = std::move(*KolKlFakt.Copy());
  c->KolHD = std::move(*KolHD.Copy());
  c->KolPrf = std::move(*KolPrf.Copy());
  if (PrfBlk) c->PrfBlk = PrfBlk->Copy();
  if (KolPrfMLC) c->KolPrfMLC = CopyList<TVemraList, TProfil_B_MLC>(*KolPrfMLC);
  if (KolPrfAsym) c->KolPrfAsym = KolPrfAsym->Copy();
  if (KolPrfMLC_A) c->KolPrfMLC_A = KolPrfMLC_A->Copy();
  c->DavkovePrf = DavkovePrf;
  return c;
}

std::unique_ptr<TDozimetrickaData> TDozimetrickaData::Copy() const {
  try {
    return DeepCopy();
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Calss: TDozimetrickaData, Method: Copy; Error ") + e.what());
    return nullptr;
  }
}

void TDozimetrickaData::SmazNamData() {
  // KolPrfAsym and KolPrfMLC_A are left as they are.
  AbsD.reset();
  PrfBlk.reset();
  KolKlFakt.ClearItems();
  KolHD.ClearItems();
  KolPrf.ClearItems();
  KolPrfMLC.reset();
}

bool TDozimetrickaData::SmazatDataKlinu(const QString& KodKlinu) {
  try {
    const auto ofWedge = [&](const auto& item) { return SameTextIgnoringCase(item.KodKlinu, KodKlinu); };
    // All three searches finish before any removal, so a damaged list throws with nothing removed.
    // Only the first wedge-factor table is taken.
    const auto factors = Matching<TKlFaktory>(KolKlFakt, ofWedge, true);
    const auto depthDoses = Matching<THD>(KolHD, ofWedge, false);
    const auto profiles = Matching<TProfilPole>(KolPrf, ofWedge, false);
    RemoveItems(KolKlFakt, factors);
    RemoveItems(KolHD, depthDoses);
    RemoveItems(KolPrf, profiles);
    return true;
  } catch (const std::exception& e) {
    ReportError("Class", "TDozimetrickaData", "method", "SmazatDataKlinu", e.what());
    return false;
  }
}

void TDozimetrickaData::PrejmenujKlin(const QString& StrKod, const QString& NovyKod) {
  try {
    const auto ofWedge = [&](const auto& item) { return SameTextIgnoringCase(item.KodKlinu, StrKod); };
    // As in SmazatDataKlinu, the searches finish before any code changes. A failure is only
    // reported, since this method returns nothing.
    const auto factors = Matching<TKlFaktory>(KolKlFakt, ofWedge, true);
    const auto depthDoses = Matching<THD>(KolHD, ofWedge, false);
    const auto profiles = Matching<TProfilPole>(KolPrf, ofWedge, false);
    for (TKlFaktory* k : factors) k->KodKlinu = NovyKod;
    for (THD* c : depthDoses) c->KodKlinu = NovyKod;
    for (TProfilPole* p : profiles) p->KodKlinu = NovyKod;
  } catch (const std::exception& e) {
    ReportError("Class", "TDozimetrickaData", "method", "PrejmenujKlin", e.what());
  }
}

bool TDozimetrickaData::SmazatDataAplikatoru(const QString& KodApl) {
  try {
    auto it = std::find_if(OFApl.begin(), OFApl.end(), [&](const TOFElApl& a) { return SameTextIgnoringCase(a.Kod, KodApl); });
    // Only the first entry with the code is erased; any duplicates remain.
    if (it != OFApl.end()) OFApl.erase(it);
    return true;
  } catch (const std::exception& e) {
    ReportError("Class", "TDozimetrickaData", "method", "SmazatDataAplikatoru", e.what());
    return false;
  }
}

void TDozimetrickaData::PrejmenujAplikator(const QString& StrKod, const QString& NovyKod) {
  // Only the first matching entry is renamed.
  auto it = std::find_if(OFApl.begin(), OFApl.end(), [&](const TOFElApl& a) { return SameTextIgnoringCase(a.Kod, StrKod); });
  if (it != OFApl.end()) it->Kod = NovyKod;
}

TOFElApl TDozimetrickaData::GetOFElApl(const QString& Kod) const {
  auto it = std::find_if(OFApl.begin(), OFApl.end(), [&](const TOFElApl& a) { return SameTextIgnoringCase(a.Kod, Kod); });
  if (it != OFApl.end()) return *it;
  // An OutFact and Hm of -1 mark that no applicator matched.
  return TOFElApl{QString(), QString(), -1.0, -1};
}
