/*
 * Keeps a beam's segments as parallel per-segment arrays indexed by segment number, with PocetSeg
 * as the count. It stores and restores them as one record, deep-copies them, and adds, copies,
 * removes, swaps and reverses segments in step across every array. It derives segment MUs from
 * weights, finds segments by MU, and works out the union field, leaf shape and gantry turn of a
 * moving interval. It removes weak segments only through DelSegment, so the arrays stay aligned.
 * In a dynamic sequence segment 0 is given no MU or weight and is skipped by the checks that weigh
 * segments.
 */
#include "machines/segment_sequence.h"

#include "core/desktop.h"
#include "core/error_output.h"
#include "core/numeric.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace {

constexpr double kPi = std::numbers::pi;

// The shortest stored fluence map: header, both rectangles, grid and row count.
constexpr size_t kMinMapRecord = 2 + 32 + 16 + 8 + 4;

// The first index with the smallest key among 0 .. n - 1; -1 for n = 0.
template <class Key>
int32_t FirstMinIndex(size_t n, Key key) {
  // The strict < keeps the earliest of equal keys: keys {3, 1, 1} give 1.
  int32_t best = n > 0 ? 0 : -1;
  for (size_t k = 1; k < n; ++k) {
    if (key(k) < key(size_t(best))) best = int32_t(k);
  }
  return best;
}

template <class T>
void EraseAt(std::vector<T>& v, int32_t i) {
  // An index outside the vector, including -1 wrapped to a huge size_t, changes nothing, so an
  // optional array left empty stays empty.
  if (size_t(i) < v.size()) v.erase(v.begin() + i);
}

template <class T>
void SwapAt(std::vector<T>& v, int32_t i, int32_t j) {
  // A vector too short for either index is left alone, so empty optional arrays survive a swap.
  if (size_t(i) < v.size() && size_t(j) < v.size()) std::swap(v[size_t(i)], v[size_t(j)]);
}

template <class T>
void ReadBlock(TStreamReader& F, std::vector<T>& v, size_t n) {
  // The stored bytes are copied straight into the elements, n of them, with no conversion.
  v.resize(n);
  F.readRaw(v.data(), n * sizeof(T));
}

}  // namespace

TIMRTSequence::TIMRTSequence(bool dynam) : Dynamicky(dynam) { inicializovan = false; }

// --- Persistence and copying --------------------------------------------------------------

std::unique_ptr<TIMRTSequence> TIMRTSequence::Load(TStreamReader& F) {
  auto q = std::make_unique<TIMRTSequence>(false);
  q->LoadBase(F);
  F.readBool(q->Dynamicky);
  // A count below 1 ends the read before any array and clears Dynamicky whatever was stored.
  const int32_t n = F.get<int32_t>(0);
  if (n < 1) {
    q->Dynamicky = false;
    return q;
  }
  // Every segment carries at least its jaws, MU and weight.
  const size_t count = F.checkedCount(n, sizeof(TKolimace) + 2 * sizeof(float));
  q->PocetSeg = n;
  const int32_t leaves = F.get<int32_t>(0);
  if (leaves < 0) throw EStreamError("The stored segment sequence has a negative leaf count");
  if (leaves > 0) {
    // Multiplied in 64 bits so a large segment or leaf count cannot wrap before the byte check.
    F.checkedCount(int64_t(n) * leaves * 2, sizeof(double));
    q->TMLK.resize(count);
    for (PTMLK& segment : q->TMLK) {
      for (auto& bank : segment.banks) ReadBlock(F, bank, size_t(leaves));
    }
  }
  ReadBlock(F, q->Kolimace, count);
  ReadBlock(F, q->MUs, count);
  // Matches the zero SaveRecord writes in the same place.
  F.get<int32_t>(0);  // reserved
  F.read(q->DoseMU);
  ReadBlock(F, q->WSegs, count);
  const int32_t angles = F.get<int32_t>(0);
  if (angles > 0) ReadBlock(F, q->Gantry, F.checkedCount(angles, sizeof(float)));
  // Carriage positions are not in the record, so each segment gets the unset pair.
  q->PozVoz.assign(count, TPoziceVoziku{kCarriageUnset, kCarriageUnset});
  // SaveRecord always writes 1 here, so a zero marker means the areas and maps are absent.
  if (F.readMarker() > 0) {
    const int32_t areas = F.get<int32_t>(0);
    if (areas > 0) ReadBlock(F, q->SegsArea, F.checkedCount(areas, sizeof(double)));
    const int32_t maps = F.get<int32_t>(0);
    if (maps > 0) {
      // Each stored map takes at least kMinMapRecord bytes, which bounds how many maps the
      // remaining bytes can hold.
      q->FMS.resize(F.checkedCount(maps, kMinMapRecord));
      for (auto& entry : q->FMS) {
        auto map = TFluencniMapa::Load(F);
        // An entry stays empty unless the loaded map has values.
        if (map->HasValues()) entry = std::move(map);
      }
    }
    F.get<int32_t>(0);  // end marker
  }
  return q;
}

void TIMRTSequence::CheckStorable() const {
  const size_t n = size_t(PocetSeg);
  if (Kolimace.size() < n || MUs.size() < n || WSegs.size() < n) {
    throw EVemraError("The segment sequence has fewer jaw settings, MUs or weights than segments");
  }
  if (TMLK.empty()) return;
  // Segment 0's first bank fixes the leaf count written for every bank; a longer bank is cut to
  // it, and a shorter one is refused here.
  const size_t leaves = TMLK[0].banks[0].size();
  if (leaves == 0) return;
  if (TMLK.size() < n) throw EVemraError("The segment sequence has fewer leaf settings than segments");
  for (size_t s = 0; s < n; ++s) {
    for (const auto& bank : TMLK[s].banks) {
      if (bank.size() < leaves) {
        throw EVemraError("Segment " + std::to_string(s) + " has fewer leaves than segment 0");
      }
    }
  }
}

void TIMRTSequence::Save(TStreamWriter& Out) const {
  // With no segments SaveRecord stops after the count, so there is nothing to check.
  if (PocetSeg > 0) CheckStorable();
  // Built apart and appended whole: a map that cannot be stored throws half-way through, and
  // must leave nothing of the record behind.
  TStreamWriter F;
  SaveRecord(F);
  Out.writeRaw(F.bytes().constData(), F.size());
}

void TIMRTSequence::SaveRecord(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeBool(Dynamicky);
  F.write<int32_t>(PocetSeg);
  if (PocetSeg <= 0) return;
  const size_t n = size_t(PocetSeg);
  // No leaf banks store a leaf count of 0, and Load then leaves TMLK empty.
  const size_t leaves = TMLK.empty() ? 0 : TMLK[0].banks[0].size();
  F.write<int32_t>(int32_t(leaves));
  if (leaves > 0) {
    for (size_t s = 0; s < n; ++s) {
      for (const auto& bank : TMLK[s].banks) F.writeRaw(bank.data(), leaves * sizeof(double));
    }
  }
  F.writeRaw(Kolimace.data(), n * sizeof(TKolimace));
  F.writeRaw(MUs.data(), n * sizeof(float));
  F.write<int32_t>(0);  // reserved
  F.write(DoseMU);
  F.writeRaw(WSegs.data(), n * sizeof(float));
  F.writeArray(Gantry);
  F.write<int32_t>(1);  // the areas and maps follow
  F.writeArray(SegsArea);
  F.write<int32_t>(int32_t(FMS.size()));
  for (const auto& map : FMS) {
    if (map) {
      map->Save(F);
    } else {
      // An absent map is written as a default map, so the stored count still matches FMS.
      TFluencniMapa().Save(F);
    }
  }
  F.write<int32_t>(0);  // end marker
}

std::unique_ptr<TIMRTSequence> TIMRTSequence::Copy() const {
  auto c = std::make_unique<TIMRTSequence>(Dynamicky);
  c->PocetSeg = PocetSeg;
  // The copy of an empty sequence carries none of the source's arrays.
  if (PocetSeg <= 0) return c;
  c->TMLK = TMLK;
  c->Kolimace = Kolimace;
  c->FMS.reserve(FMS.size());
  // Each map is copied through its own Copy; absent entries stay absent.
  for (const auto& map : FMS) c->FMS.push_back(map ? map->Copy() : nullptr);
  if (DigOptFlMapa) c->DigOptFlMapa = DigOptFlMapa->Copy();
  c->DoseMU = DoseMU;
  c->MUs = MUs;
  c->WSegs = WSegs;
  c->SegsArea = SegsArea;
  c->WSegsPredchozi = WSegsPredchozi;
  c->Gantry = Gantry;
  c->PozVoz = PozVoz;
  return c;
}

// --- Building and editing segments --------------------------------------------------------

int32_t TIMRTSequence::AddSegment(const TKolimace& Kol, const PTMLK& LP, float G, double SgFl, double SgAr,
                                  double SgMU, double PozVozX1, double PozVozX2) {
  // A negative count is taken as 0, so the first appended segment gets index 0.
  const int32_t n = std::max(PocetSeg, 0) + 1;
  const size_t last = size_t(n - 1);
  PTMLK banks = LP;  // the segment's own copy, taken before LP could move with TMLK
  // Every per-segment array except WSegsPredchozi grows to n, including optional ones that were
  // empty.
  TMLK.resize(size_t(n));
  Kolimace.resize(size_t(n));
  MUs.resize(size_t(n));
  WSegs.resize(size_t(n));
  SegsArea.resize(size_t(n));
  Gantry.resize(size_t(n));
  PozVoz.resize(size_t(n));
  TMLK[last] = std::move(banks);
  Kolimace[last] = Kol;
  MUs[last] = float(SgMU);
  WSegs[last] = float(SgFl);
  SegsArea[last] = SgAr;
  Gantry[last] = G;
  PozVoz[last] = TPoziceVoziku{PozVozX1, PozVozX2};
  PocetSeg = n;
  return n;
}

bool TIMRTSequence::CopyAndAddSegment(int32_t i) {
  if (i < 0 || i > PocetSeg - 1) return false;
  const size_t n = size_t(PocetSeg) + 1, from = size_t(i), to = n - 1;
  TMLK.resize(n);
  Kolimace.resize(n);
  MUs.resize(n);
  WSegs.resize(n);
  SegsArea.resize(n);
  Gantry.resize(n);
  PozVoz.resize(n);
  // Source and target are named by index after the resize, so reallocation cannot leave a stale
  // reference.
  TMLK[to] = TMLK[from];
  Kolimace[to] = Kolimace[from];
  MUs[to] = MUs[from];
  WSegs[to] = WSegs[from];
  SegsArea[to] = SegsArea[from];
  Gantry[to] = Gantry[from];
  PozVoz[to] = PozVoz[from];
  PocetSeg = int32_t(n);
  return true;
}

int32_t TIMRTSequence::DelSegment(int32_t i) {
  // An index out of range returns the count unchanged.
  if (i < 0 || i > PocetSeg - 1) return PocetSeg;
  EraseAt(TMLK, i);
  EraseAt(Kolimace, i);
  EraseAt(MUs, i);
  EraseAt(WSegs, i);
  EraseAt(SegsArea, i);
  EraseAt(WSegsPredchozi, i);
  EraseAt(Gantry, i);
  EraseAt(PozVoz, i);
  --PocetSeg;
  const size_t n = size_t(PocetSeg);
  // The required arrays end with exactly PocetSeg entries, padded with defaults if one was short;
  // optional arrays are resized only when they hold entries, so an empty one stays empty.
  TMLK.resize(n);
  Kolimace.resize(n);
  MUs.resize(n);
  WSegs.resize(n);
  SegsArea.resize(n);
  if (!WSegsPredchozi.empty()) WSegsPredchozi.resize(n);
  if (!Gantry.empty()) Gantry.resize(n);
  if (!PozVoz.empty()) PozVoz.resize(n);
  return PocetSeg;
}

bool TIMRTSequence::ChangeSegments(int32_t i, int32_t j) {
  if (i < 0 || j < 0 || i > PocetSeg - 1 || j > PocetSeg - 1) return false;
  SwapAt(TMLK, i, j);
  SwapAt(Kolimace, i, j);
  SwapAt(MUs, i, j);
  SwapAt(WSegs, i, j);
  SwapAt(SegsArea, i, j);
  SwapAt(WSegsPredchozi, i, j);
  SwapAt(Gantry, i, j);
  SwapAt(PozVoz, i, j);
  return true;
}

void TIMRTSequence::ObratitPoradiSegmentu() {
  // Swaps pairs from both ends inward; with 5 segments it swaps 0 with 4 and 1 with 3, leaving 2
  // in place.
  for (int32_t k = 0; k < PocetSeg / 2; ++k) ChangeSegments(k, PocetSeg - 1 - k);
}

void TIMRTSequence::RoundTMLK() {
  for (PTMLK& segment : TMLK) {
    for (auto& bank : segment.banks) {
      for (double& v : bank) v = Round(v);
    }
  }
}

void TIMRTSequence::RozPoli_Z_Listku() {
  // Only segments that have both leaf banks and jaws are updated; an empty bank leaves its jaw
  // unchanged.
  const size_t n = std::min(TMLK.size(), Kolimace.size());
  for (size_t s = 0; s < n; ++s) {
    const auto& banks = TMLK[s].banks;
    TRozmeryPole& jaws = Kolimace[s].Rozmer;
    if (!banks[0].empty()) jaws.X1 = *std::max_element(banks[0].begin(), banks[0].end());
    if (!banks[1].empty()) jaws.X2 = *std::max_element(banks[1].begin(), banks[1].end());
  }
}

// --- Monitor units and weights ------------------------------------------------------------

double TIMRTSequence::GetTotalMU() const {
  double sum = 0;
  for (float v : MUs) sum += v;
  return sum;
}

double TIMRTSequence::GetTotalWSegs() const {
  double sum = 0;
  for (float v : WSegs) sum += v;
  return sum;
}

void TIMRTSequence::ResetWSegs(float WforSeg) {
  if (WSegs.empty()) return;
  std::fill(WSegs.begin(), WSegs.end(), WforSeg);
  // A dynamic segment 0 is the starting configuration and carries no weight.
  if (Dynamicky) WSegs[0] = 0;
}

void TIMRTSequence::SetMU(float MU) {
  SetVMU(MU);
  // SetVMU keeps the beam MU; SetMU clears it after the segment MUs are derived.
  DoseMU = 0;
}

void TIMRTSequence::SetVMU(float VMU) {
  DoseMU = VMU;
  MUs.clear();
  if (WSegs.empty()) return;
  MUs.resize(WSegs.size());
  // Each MU is the beam MU times the weight: 200 MU and weight 0.25 give 50. MUs takes the length
  // of WSegs, not PocetSeg.
  for (size_t k = 0; k < WSegs.size(); ++k) MUs[k] = float(double(VMU) * double(WSegs[k]));
  if (Dynamicky) MUs[0] = 0;
}

void TIMRTSequence::ZeroMUs() {
  DoseMU = 0;
  std::fill(MUs.begin(), MUs.end(), 0.0f);
}

void TIMRTSequence::ZeroMUs(double SetWSegs) {
  // MUs are zeroed at the length of WSegs before the weights are reset.
  SetVMU(0);
  ResetWSegs(float(SetWSegs));
}

bool TIMRTSequence::MUsOK() const {
  if (MUs.empty()) return false;
  for (size_t k = Dynamicky ? 1 : 0; k < MUs.size(); ++k) {
    // A weighted segment needs a positive MU; a NaN MU fails because the test is negated. Entries
    // beyond WSegs are not checked.
    if (k < WSegs.size() && WSegs[k] > 0 && !(MUs[k] > 0)) return false;
  }
  return true;
}

bool TIMRTSequence::WSegNotZero() const {
  return std::any_of(WSegs.begin(), WSegs.end(), [](float w) { return w > 0 && std::fabs(double(w)) > 1e-5; });
}

// --- Finding segments by MU ---------------------------------------------------------------

int32_t TIMRTSequence::GetMinMUind(bool MimoSeg0) const {
  // With MimoSeg0 and segment 0 the smallest, the next strictly larger MU is taken: MUs {2, 5, 3}
  // give 2. If none is larger, the answer is -1.
  const int32_t k = FirstMinIndex(MUs.size(), [&](size_t i) { return MUs[i]; });
  if (!MimoSeg0 || k != 0) return k;
  const int32_t above = GetMinMUindAboveMinMU(MUs[0]);
  return above == 0 ? -1 : above;
}

int32_t TIMRTSequence::GetMinMUindAboveMinMU(double MinMU) const {
  if (MUs.empty()) return -1;
  int32_t best = -1;
  // Takes the smallest MU strictly above MinMU, earliest on ties.
  for (size_t k = 0; k < MUs.size(); ++k) {
    if (MUs[k] > MinMU && (best < 0 || MUs[k] < MUs[size_t(best)])) best = int32_t(k);
  }
  if (best >= 0) return best;
  // With none above, MUs {4, 1} give -1 for MinMU 5 but 0 for MinMU 4.
  return MUs[0] < MinMU ? -1 : 0;
}

// --- Sliding-window and arc geometry ------------------------------------------------------

TRozmeryPole TIMRTSequence::VelPoleSW_seg(int32_t i) const {
  if (i < 1) return TRozmeryPole{};
  const TRozmeryPole& a = Kolimace.at(size_t(i - 1)).Rozmer;
  const TRozmeryPole& b = Kolimace.at(size_t(i)).Rozmer;
  // The interval's field takes, for each side, the larger of the two segments' positions.
  return TRozmeryPole{std::max(a.X1, b.X1), std::max(a.X2, b.X2), std::max(a.Y1, b.Y1), std::max(a.Y2, b.Y2)};
}

PTMLK TIMRTSequence::TvarMLC_SWSg(int32_t i, double MinD) const {
  PTMLK out;
  if (i < 1) return out;
  const PTMLK& prev = TMLK.at(size_t(i - 1));
  const PTMLK& cur = TMLK.at(size_t(i));
  out.banks[0].resize(cur.banks[0].size());
  out.banks[1].resize(cur.banks[1].size());
  for (size_t k = 0; k < cur.banks[0].size(); ++k) {
    const double p1 = prev.banks[0].at(k), p2 = prev.banks[1].at(k);
    const double c1 = cur.banks[0][k], c2 = cur.banks[1].at(k);
    // A row counts as open if either segment's gap exceeds MinD; p1 = 5, p2 = -3, c1 = 1, c2 = 2
    // with MinD 2.5 is open through the current gap 3 and gives 5 and 2. A closed row keeps the
    // current positions.
    const bool open = p1 + p2 > MinD || c1 + c2 > MinD;
    out.banks[0][k] = open ? std::max(p1, c1) : c1;
    out.banks[1][k] = open ? std::max(p2, c2) : c2;
  }
  return out;
}

double TIMRTSequence::UhlovySegment(int32_t i) const {
  // i must be at least 1; .at throws for i = 0, where i - 1 wraps.
  const double a = Gantry.at(size_t(i)), p = Gantry.at(size_t(i - 1));
  // The angles are single precision: so are the quarter bounds, or 90 and 360 degrees (which
  // round up when stored) would fall outside their own inclusive bounds.
  auto within = [](double x, float lo, float hi) { return double(lo) <= x && x <= double(hi); };
  const float quarter = float(kPi / 2), threeQuarters = float(3 * kPi / 2), turn = float(2 * kPi);
  // Across 0: the short way round, signed by the direction of rotation.
  if (within(a, 0, quarter) && within(p, threeQuarters, turn)) return 2 * kPi - p + a;
  // From 10 to 350 degrees this gives about -20 degrees.
  if (within(a, threeQuarters, turn) && within(p, 0, quarter)) return (a - 2 * kPi) - p;
  return a - p;
}

double TIMRTSequence::MaxPlochaSeg() const {
  // A dynamic segment 0 has no area of its own, so it is skipped; -1 when no segment remains to
  // compare.
  const size_t first = Dynamicky ? 1 : 0;
  if (SegsArea.size() <= first) return -1;
  return *std::max_element(SegsArea.begin() + ptrdiff_t(first), SegsArea.end());
}

double TIMRTSequence::Get1stArcStepSize(bool limited) const {
  try {
    if (Gantry.size() < 2) return -1;
    auto normalised = [](double a) {
      if (!std::isfinite(a)) throw EVemraError("Gantry angle is not a finite number");
      const double turn = 2 * kPi;
      if (a >= turn) a -= Trunc(a / turn) * turn;
      if (a < 0) a -= Trunc(a / turn) * turn;
      if (a > kPi) a -= turn;
      return a;
    };
    // Differences over 180 degrees are folded: angles of 359 and 1 degrees normalise to about -1
    // and 1, a 2-degree step.
    double x = std::fabs(normalised(Gantry[0]) - normalised(Gantry[1])) / kPi * 180;
    if (x > 180) x = 360 - x;
    if (limited && (x < 1 || x > 60.001)) {
      Desktop().Beep();
      return 30;
    }
    return x;
  } catch (const std::exception& e) {
    ReportError("Form", "TIMRTSequence", "method", "Get1stArcStepSize", e.what());
    return -1;
  }
}

// --- Removing weak segments ---------------------------------------------------------------

bool TIMRTSequence::AreasCover(size_t n, const char* routine) const {
  if (SegsArea.size() >= n) return true;
  ReportClassError("TIMRTSequence", routine,
                   "The segment sequence has " + std::to_string(SegsArea.size()) + " opening areas for " +
                       std::to_string(n) + " segments");
  return false;
}

int32_t TIMRTSequence::DoseClearSegments(float Dmin, int32_t MinPocSeg) {
  // Nothing is removed when MinPocSeg already reaches the count.
  if (MinPocSeg >= PocetSeg || MUs.empty()) return PocetSeg;
  size_t k = 0;
  // Only entries of segments can be deleted: an MU beyond the last segment would stop the scan
  // forever.
  while (k < std::min(MUs.size(), SegmentCount())) {
    // After a deletion k stays put, since the next segment moves into it. MUs {1, 5, 0.5} with
    // Dmin 2 and MinPocSeg 1 delete index 0, keep 5, delete 0.5 and stop at 1 segment.
    if (Dmin > MUs[k]) {
      DelSegment(int32_t(k));
      if (PocetSeg <= MinPocSeg) break;
    } else {
      ++k;
    }
  }
  return PocetSeg;
}

int32_t TIMRTSequence::ClearMinMUSegment(int32_t CountToDel) {
  for (int32_t pass = 0; pass < CountToDel && !MUs.empty(); ++pass) {
    // There is no lower bound on the count here; a smallest MU beyond the last segment makes that
    // pass delete nothing.
    DelSegment(FirstMinIndex(MUs.size(), [&](size_t k) { return MUs[k]; }));
  }
  return PocetSeg;
}

int32_t TIMRTSequence::ClearMinWSegSegment(int32_t CountToDel) {
  // At most PocetSeg - 1 passes, so at least one segment remains.
  const int32_t passes = std::min(CountToDel, PocetSeg - 1);
  for (int32_t pass = 0; pass < passes && !WSegs.empty(); ++pass) {
    DelSegment(FirstMinIndex(WSegs.size(), [&](size_t k) { return WSegs[k]; }));
  }
  return PocetSeg;
}

int32_t TIMRTSequence::ClearMinWASegment(int32_t CountToDel) {
  if (!AreasCover(std::min(WSegs.size(), SegmentCount()), "ClearMinWASegment")) return PocetSeg;
  const int32_t passes = std::min(CountToDel, PocetSeg - 1);
  for (int32_t pass = 0; pass < passes && !WSegs.empty(); ++pass) {
    // Segments are weighed by weight times opening area.
    DelSegment(FirstMinIndex(std::min(WSegs.size(), SegmentCount()), [&](size_t k) { return WxArea(int32_t(k)); }));
  }
  return PocetSeg;
}

int32_t TIMRTSequence::ClearLowWSegSegments() {
  if (WSegs.empty()) return PocetSeg;
  // The limit is a fifth of the largest weight; walking down keeps deletions from shifting indices
  // not yet visited.
  const double limit = 0.2 * double(*std::max_element(WSegs.begin(), WSegs.end()));
  for (int32_t k = int32_t(WSegs.size()) - 1; k >= 0; --k) {
    if (limit > WSegs[size_t(k)]) DelSegment(k);
  }
  return PocetSeg;
}

int32_t TIMRTSequence::ClearLowWASegBelowMinMU(int32_t CountToDel, double MinMU, bool MimoSeg0) {
  if (MUs.empty()) return PocetSeg;
  if (!AreasCover(MUs.size(), "ClearLowWASegBelowMinMU")) return PocetSeg;
  const int32_t passes = std::min(CountToDel, PocetSeg - 1);
  for (int32_t pass = 0; pass < passes; ++pass) {
    // The start is the smallest MU, which may lie above MinMU; the inner loop moves to any segment
    // below MinMU with a smaller MU times area.
    int32_t c = GetMinMUind(MimoSeg0);
    if (c == -1) break;
    for (int32_t k = 0; k < int32_t(MUs.size()); ++k) {
      if (MinMU > MUs[size_t(k)] && MUxArea(c) > MUxArea(k)) c = k;
    }
    // Only segments below the minimum MU are removed; none left ends the clean-up.
    if (!(MinMU > MUs[size_t(c)])) break;
    DelSegment(c);
  }
  return PocetSeg;
}

int32_t TIMRTSequence::ClearLowWASegUsingMinMU(double MinMU, int32_t MinPocSeg, bool MimoSeg0) {
  if (MinPocSeg >= PocetSeg) return PocetSeg;
  if (MUs.empty()) return -1;
  if (!AreasCover(MUs.size(), "ClearLowWASegUsingMinMU")) return -1;
  // The reference is the smallest MU above MinMU, or above segment 0's MU when segment 0 is
  // excluded.
  int32_t r = GetMinMUindAboveMinMU(MinMU);
  if (MimoSeg0 && r == 0) {
    r = GetMinMUindAboveMinMU(MUs[0]);
    if (r == 0) r = -1;
  }
  if (r == -1) return -1;
  // Among segments above MinMU, the one with the smallest MU times area sets the limit.
  for (int32_t k = 0; k < int32_t(MUs.size()); ++k) {
    if (MUs[size_t(k)] > MinMU && MUxArea(r) > MUxArea(k)) r = k;
  }
  const double limit = MUxArea(r);
  while (PocetSeg > MinPocSeg) {
    int32_t weak = -1;
    // Only entries of segments can be deleted: one beyond the last segment would never go.
    for (int32_t k = MimoSeg0 ? 1 : 0; k < int32_t(std::min(MUs.size(), SegmentCount())); ++k) {
      // The first segment below MinMU weighing less than the limit goes; the loop repeats until
      // none qualifies or MinPocSeg is reached.
      if (MinMU > MUs[size_t(k)] && limit > MUxArea(k)) {
        weak = k;
        break;
      }
    }
    if (weak < 0) break;
    DelSegment(weak);
  }
  return PocetSeg;
}
