/*
 * Stores and evaluates fluence profiles indexed by the equivalent field size EC: jaw-edge
 * profiles, leaf-end profiles and a further keyed set. Each record type has a Load that reads its
 * fields in the order its Save writes them, and a Copy of its data fields. TFPrfL_Svazek keeps its
 * profiles ascending by EC, so a value at a point can be interpolated across field sizes, and it
 * holds per-axis shift tables read by jaw position. TKolekceFlPrfMLC picks or interpolates a
 * leaf-end profile for a requested size.
 */
#include "beammodel/fluence_profiles.h"

#include "beammodel/record_stream.h"
#include "core/error_output.h"
#include "geometry/tabulated_functions.h"

#include <algorithm>
#include <cmath>

using namespace beammodel_stream;

namespace {

// Stored profiles cover -40 ... +40 mm in 1 mm steps.
constexpr int kProfilePoints = 81;
constexpr double kProfileHalfWidth = 40.0;
constexpr double kMinFluence = 0.005;

// Interpolates over the whole curve, throwing rather than reading an empty one.
double ReadCurve(const TFunkceR& c, double x) {
  if (c.empty()) throw EVemraError("Empty fluence profile");
  return InterpolateFunkceR(c, int(c.size()) - 1, x);
}

// A shift table read at d, held at its end values outside its range.
double ReadShift(const TFunkceR& t, double d) {
  // The table must hold at least one point; GetShift reads it only when it is not empty.
  if (d <= t.front().x) return t.front().f;
  if (d >= t.back().x) return t.back().f;
  return InterpolateFunkceR(t, int(t.size()) - 1, d);
}

const TFunkceR& JawCurve(const TFPrfL& p, TJaws jaw) { return jaw == JX ? p.FPrfX : p.FPrfY; }

}  // namespace

// --- TFPrfL ----------------------------------------------------------------------------------

std::unique_ptr<TFPrfL> TFPrfL::Load(TStreamReader& F) {
  auto o = std::make_unique<TFPrfL>();
  o->LoadBase(F);
  Need(F, o->EC);
  NeedCurve(F, o->FPrfX);
  NeedCurve(F, o->FPrfY);
  return o;
}

void TFPrfL::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.write(EC);
  F.writeArray(FPrfX);
  F.writeArray(FPrfY);
}

std::unique_ptr<TFPrfL> TFPrfL::Copy() const {
  auto c = std::make_unique<TFPrfL>();
  c->EC = EC;
  c->FPrfX = FPrfX;
  c->FPrfY = FPrfY;
  return c;
}

// --- TFPrfL_Svazek ---------------------------------------------------------------------------

std::unique_ptr<TFPrfL_Svazek> TFPrfL_Svazek::Load(TStreamReader& F) {
  auto o = std::make_unique<TFPrfL_Svazek>();
  o->LoadBase(F);
  NeedCurve(F, o->ShiftX);
  NeedCurve(F, o->ShiftY);
  LoadItemsOf<TFPrfL>(o->KolekceFPrfL, F);
  return o;
}

void TFPrfL_Svazek::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeArray(ShiftX);
  F.writeArray(ShiftY);
  KolekceFPrfL.Save(F);
}

std::unique_ptr<TFPrfL_Svazek> TFPrfL_Svazek::Copy() const {
  auto c = std::make_unique<TFPrfL_Svazek>();
  c->ShiftX = ShiftX;
  c->ShiftY = ShiftY;
  c->KolekceFPrfL = std::move(*CopyList<TVemraList, TFPrfL>(KolekceFPrfL));
  return c;
}

void TFPrfL_Svazek::Add_FPrfL(TPointR Pole, const TFunkceR& FPrfX, const TFunkceR& FPrfY) {
  // The equivalent size 2XY / (X + Y): a 50 x 200 mm field gives 20000 / 250 = 80 mm, and a square
  // gives its side.
  const double ec = 2.0 * Pole.X * Pole.Y / (Pole.X + Pole.Y);
  // Only an exactly equal EC counts as the same profile, which is then replaced.
  const int32_t i = FindIndex<TFPrfL>(KolekceFPrfL, [&](const TFPrfL& p) { return p.EC == ec; });
  if (i >= 0) KolekceFPrfL.DeleteItem(i);
  auto p = std::make_unique<TFPrfL>();
  p->EC = ec;
  p->FPrfX = FPrfX;
  p->FPrfY = FPrfY;
  KolekceFPrfL.Add(std::move(p));
  // Ascending by the exact EC: a strict order that also satisfies the comparison by rounded
  // difference, under which profiles within half a millimetre have no order of their own.
  std::stable_sort(KolekceFPrfL.items().begin(), KolekceFPrfL.items().end(), [](const auto& a, const auto& b) {
    return static_cast<const TFPrfL&>(*a).EC < static_cast<const TFPrfL&>(*b).EC;
  });
}

bool TFPrfL_Svazek::Del_FPrfL(double EC) {
  // Exact comparison: the EC must be passed as stored, or nothing is deleted and the result is
  // false.
  const int32_t i = FindIndex<TFPrfL>(KolekceFPrfL, [&](const TFPrfL& p) { return p.EC == EC; });
  if (i < 0) return false;
  KolekceFPrfL.DeleteItem(i);
  return true;
}

void TFPrfL_Svazek::Add_Shift(TOsa Osa, THFunkceR Shift) {
  if (Osa != OsaX && Osa != OsaY) return;
  TFunkceR& table = Osa == OsaX ? ShiftX : ShiftY;
  // An entry at exactly the same x is overwritten in place; a new one is appended and the table
  // re-sorted by x.
  auto it = std::find_if(table.begin(), table.end(), [&](const THFunkceR& e) { return e.x == Shift.x; });
  if (it != table.end()) {
    *it = Shift;
    return;
  }
  table.push_back(Shift);
  std::stable_sort(table.begin(), table.end(), [](const THFunkceR& a, const THFunkceR& b) { return a.x < b.x; });
}

void TFPrfL_Svazek::Null_Shift() {
  ShiftX.clear();
  ShiftY.clear();
}

TShf TFPrfL_Svazek::GetShift(TOsa Osa, const TRozmeryPole& Pole) const {
  // X1 and Y2 lie on the negative side, so they are negated into distances: the field X1 = -50, X2
  // = 70 reads ShiftX at 50 and at 70, one shift for each jaw.
  if (Osa == OsaX && !ShiftX.empty()) return {ReadShift(ShiftX, -Pole.X1), ReadShift(ShiftX, Pole.X2)};
  if (Osa == OsaY && !ShiftY.empty()) return {ReadShift(ShiftY, Pole.Y1), ReadShift(ShiftY, -Pole.Y2)};
  return {0, 0};
}

double TFPrfL_Svazek::ValueOrThrow(double x, TJaws Jaw, double EC) const {
  // x above +40 mm returns 1 directly; x below -40 mm is read at -40.
  if (x > kProfileHalfWidth) return 1;
  x = std::max(x, -kProfileHalfWidth);
  const int32_t n = KolekceFPrfL.Count();
  if (n == 0) throw EVemraError("Missing fluence profiles !");
  double v;
  // A single profile is read at x whatever EC is asked for.
  if (n == 1) {
    v = ReadCurve(JawCurve(*KolekceFPrfL.ItemAs<TFPrfL>(0), Jaw), x);
  } else {
    thread_local TFunkceR table;  // no allocation per call in the dose loops
    table.resize(size_t(n));
    // One (EC, value at x) pair per profile, taken in the collection's order, which Add_FPrfL
    // keeps ascending; the pairs are then interpolated at EC.
    for (int32_t j = 0; j < n; ++j) {
      const TFPrfL& p = *KolekceFPrfL.ItemAs<TFPrfL>(j);
      table[size_t(j)] = {p.EC, ReadCurve(JawCurve(p, Jaw), x)};
    }
    v = InterpolateFunkceR(table, n - 1, EC);
  }
  return std::clamp(v, kMinFluence, 1.0);
}

double TFPrfL_Svazek::GetValue_FL(double x, TJaws Jaw, double EC) const {
  try {
    return ValueOrThrow(x, Jaw, EC);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class:  TFPrfL_Svazek, Function: GetValue_FL; Error: ") + e.what());
    return -1;
  }
}

TFunkceR TFPrfL_Svazek::GetFlPrfL(double EC, TOsa Osa) const {
  try {
    const int32_t n = KolekceFPrfL.Count();
    if (n == 0) throw EVemraError("Missing fluence profiles !");
    // The stored curve for X or Y; an empty one for any other axis.
    const auto storedCurve = [&](int32_t i) -> TFunkceR {
      const TFPrfL& p = *KolekceFPrfL.ItemAs<TFPrfL>(i);
      return Osa == OsaX ? p.FPrfX : Osa == OsaY ? p.FPrfY : TFunkceR{};
    };
    if (n == 1) return storedCurve(0);
    // At or above the largest stored size the largest profile is returned as stored, without the
    // normalisation below.
    if (EC >= KolekceFPrfL.ItemAs<TFPrfL>(n - 1)->EC) return storedCurve(n - 1);
    if (Osa != OsaX && Osa != OsaY) return {};
    const TJaws jaw = Osa == OsaX ? JX : JY;
    TFunkceR out(kProfilePoints);
    // 81 samples at x = i - 40 mm: i = 0 gives -40 and i = 80 gives +40.
    for (int i = 0; i < kProfilePoints; ++i) {
      const double x = i - kProfileHalfWidth;
      out[size_t(i)] = {x, ValueOrThrow(x, jaw, EC)};
    }
    // Every sample is divided by the value at +40 mm, so the curve ends at exactly 1.
    const double norm = out.back().f;
    for (THFunkceR& p : out) p.f /= norm;
    // A running maximum makes the curve non-decreasing from -40 towards +40.
    for (size_t i = 1; i < out.size(); ++i) out[i].f = std::max(out[i].f, out[i - 1].f);
    return out;
  } catch (const std::exception&) {
    error_output::WriteLine(std::string_view("Class: TFPrfL_Svazek, Method: GetFlPrfL; Error: Error during calculation flunce value !"));
    return {};
  }
}

TFPrfL* TFPrfL_Svazek::GetFlPrf(int32_t i) const {
  return i < 0 || i >= KolekceFPrfL.Count() ? nullptr : KolekceFPrfL.ItemAs<TFPrfL>(i);
}

double TFPrfL_Svazek::TransmiseClonou() const {
  // Uses the first profile, which is the smallest EC when the collection is sorted, and returns
  // the lower of its first X and Y values; throws instead of reporting.
  const TFPrfL* p = GetFlPrf(0);
  if (!p) throw EVemraError("Missing fluence profiles !");
  if (p->FPrfX.empty() || p->FPrfY.empty()) throw EVemraError("Empty fluence profile");
  return std::min(p->FPrfX.front().f, p->FPrfY.front().f);
}

// --- TFPrfMLC_B ------------------------------------------------------------------------------

std::unique_ptr<TFPrfMLC_B> TFPrfMLC_B::Load(TStreamReader& F) {
  auto o = std::make_unique<TFPrfMLC_B>();
  o->LoadBase(F);
  Need(F, o->ZS);
  NeedCurve(F, o->FPrf);
  // Save writes an int32 zero in this curve's place.
  SkipCurve(F);  // a curve no longer used; written empty
  return o;
}

void TFPrfMLC_B::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.write(ZS);
  F.writeArray(FPrf);
  F.write<int32_t>(0);
}

std::unique_ptr<TFPrfMLC_B> TFPrfMLC_B::Copy() const {
  auto c = std::make_unique<TFPrfMLC_B>();
  c->ZS = ZS;
  c->FPrf = FPrf;
  return c;
}

// --- TKolekceFlPrfMLC ------------------------------------------------------------------------

std::unique_ptr<TKolekceFlPrfMLC> TKolekceFlPrfMLC::Load(TStreamReader& F) {
  auto o = std::make_unique<TKolekceFlPrfMLC>();
  o->LoadBase(F);
  Need(F, o->ZS);
  NeedCurve(F, o->Shifts);
  LoadItemsOf<TFPrfMLC_B>(o->KolekceFlPrfMLC, F);
  F.readMarker();  // end of the record's chain; nothing follows yet
  return o;
}

void TKolekceFlPrfMLC::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.write(ZS);
  F.writeArray(Shifts);
  KolekceFlPrfMLC.Save(F);
  F.write<int32_t>(0);
}

std::unique_ptr<TKolekceFlPrfMLC> TKolekceFlPrfMLC::Copy() const {
  auto c = std::make_unique<TKolekceFlPrfMLC>();
  c->ZS = ZS;
  c->Shifts = Shifts;
  c->KolekceFlPrfMLC = std::move(*CopyList<TVemraList, TFPrfMLC_B>(KolekceFlPrfMLC));
  return c;
}

std::unique_ptr<TFPrfMLC_B> TKolekceFlPrfMLC::GetFlPrfMLC(double Ectv) const {
  const int32_t n = KolekceFlPrfMLC.Count();
  if (n == 0) throw EVemraError("Missing leaf-end fluence profiles");
  // A single profile is copied whatever size is asked; otherwise the first profile in collection
  // order within 1 mm of Ectv is copied.
  if (n == 1) return KolekceFlPrfMLC.ItemAs<TFPrfMLC_B>(0)->Copy();
  const int32_t near = FindIndex<TFPrfMLC_B>(KolekceFlPrfMLC, [&](const TFPrfMLC_B& p) { return std::fabs(Ectv - p.EC()) <= 1.0; });
  if (near >= 0) return KolekceFlPrfMLC.ItemAs<TFPrfMLC_B>(near)->Copy();

  std::vector<const TFPrfMLC_B*> profiles;
  for (int32_t j = 0; j < n; ++j) {
    const TFPrfMLC_B* p = KolekceFlPrfMLC.ItemAs<TFPrfMLC_B>(j);
    // Interpolation reads point i of every profile, so each needs the 81 samples; a shorter one
    // throws before anything is built.
    if (p->FPrf.size() < size_t(kProfilePoints)) throw EVemraError("A leaf-end fluence profile holds fewer than 81 points");
    profiles.push_back(p);
  }
  // Interpolation needs the sizes ascending, whatever order the builder added the profiles in.
  std::stable_sort(profiles.begin(), profiles.end(), [](const auto* a, const auto* b) { return a->EC() < b->EC(); });
  auto out = std::make_unique<TFPrfMLC_B>();
  out->setEC(Ectv);
  out->FPrf.resize(kProfilePoints);
  TFunkceR table(profiles.size());
  for (int i = 0; i < kProfilePoints; ++i) {
    // Point i takes only the f of each profile's i-th sample and gets its own x of i - 40: with
    // sizes 50 and 100 and Ectv 75, each point is interpolated between the two profiles' values at
    // 75.
    for (int32_t j = 0; j < n; ++j) table[size_t(j)] = {profiles[size_t(j)]->EC(), profiles[size_t(j)]->FPrf[size_t(i)].f};
    out->FPrf[size_t(i)] = {i - kProfileHalfWidth, InterpolateFunkceR(table, n - 1, Ectv)};
  }
  return out;
}

// --- TFPrfWD, TKolekceFPrfWD -----------------------------------------------------------------

std::unique_ptr<TFPrfWD> TFPrfWD::Load(TStreamReader& F) {
  auto o = std::make_unique<TFPrfWD>();
  o->LoadBase(F);
  Need(F, o->EC);
  NeedCurve(F, o->FPrfWDr);
  return o;
}

void TFPrfWD::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.write(EC);
  F.writeArray(FPrfWDr);
}

std::unique_ptr<TFPrfWD> TFPrfWD::Copy() const {
  auto c = std::make_unique<TFPrfWD>();
  c->EC = EC;
  c->FPrfWDr = FPrfWDr;
  return c;
}

std::unique_ptr<TKolekceFPrfWD> TKolekceFPrfWD::Load(TStreamReader& F) { return LoadList<TKolekceFPrfWD, TFPrfWD>(F); }

void TKolekceFPrfWD::Add_FPrfWD(std::unique_ptr<TFPrfWD> FPrfWD) {
  // An object already in the list is already owned by it, so the pointer gives it up without
  // deleting it and nothing changes.
  if (IndexOf(FPrfWD.get()) >= 0) {
    (void)FPrfWD.release();
    return;
  }
  // Any entry with exactly the same EC is replaced; the new one is appended at the end, with no
  // re-sort.
  const int32_t i = FindIndex<TFPrfWD>(*this, [&](const TFPrfWD& p) { return p.EC == FPrfWD->EC; });
  if (i >= 0) DeleteItem(i);
  Add(std::move(FPrfWD));
}

std::unique_ptr<TKolekceFPrfWD> TKolekceFPrfWD::Copy() const { return CopyList<TKolekceFPrfWD, TFPrfWD>(*this); }
