// The margin workers and the study queries they share with the margin pipeline.

#include "structures/margin_engine.h"

#include "core/memo.h"
#include "core/numeric.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "geometry/contour_tests.h"
#include "geometry/prepared_contour.h"
#include "geometry/transforms3d.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace margin_engine {

namespace {
// Guards g_hook, which is set by SetMarginFaultHook and read by RunMarginFaultHook from any
// worker.
std::mutex g_hook_lock;
TMarginFaultHook g_hook;
}  // namespace

void SetMarginFaultHook(TMarginFaultHook hook) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_hook = std::move(hook);
}

// Copies the hook under the lock and calls the copy only after releasing it. A hook that throws or
// runs long therefore never holds the lock, and a concurrent SetMarginFaultHook cannot destroy the
// function while it runs. With no hook installed, nothing is called.
void RunMarginFaultHook(TMarginStep step, int32_t index) {
  TMarginFaultHook hook;
  {
    std::lock_guard<std::mutex> guard(g_hook_lock);
    hook = g_hook;
  }
  if (hook) hook(step, index);
}

// The first check, outside the lock, cheaply drops most calls. The second check, under the lock,
// keeps the shown percentage strictly rising when workers race. For example, if workers at 40 and
// 35 both pass the first check and 40 stores first, 35 then sees 40 and returns. The memo line is
// rewritten as the captured text followed by the percentage.
void TMarginProgress::Show(int32_t percent, TMemo* memo, int32_t line, const QString& text) {
  if (percent <= shown_.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (percent <= shown_.load(std::memory_order_relaxed)) return;
  shown_.store(percent, std::memory_order_relaxed);
  if (memo) memo->SetLine(line, text + QString::number(percent) + QStringLiteral("%"));
}

}  // namespace margin_engine

namespace {

using margin_engine::TMarginStep;

// Cells are read and written as whole 8-byte values: neighbouring workers read the slices that
// others write, and a changed cell never equals a value the search looks for.
inline double Load(const double& cell) {
  return std::atomic_ref<const double>(cell).load(std::memory_order_relaxed);
}
inline void Store(double& cell, double v) { std::atomic_ref<double>(cell).store(v, std::memory_order_relaxed); }

// Without a memo the index is -1 and the text is empty; each worker captures both at construction,
// and Show later rewrites that line.
int32_t MemoLastIndex(const TMemo* memo) { return memo ? memo->Count() - 1 : -1; }
QString MemoLine(const TMemo* memo, int32_t index) { return memo ? memo->Line(index) : QString(); }

}  // namespace

// --- Growing and shrinking ---------------------------------------------------------------------

TThread_Vypocet_Lemu::TThread_Vypocet_Lemu(int32_t NTyp, const TCTStudy* NCTS, const TCTStudy::TMarginSlices* NCTRList,
                                           const TDvojiceBodu3DR& NLem, const QString& NID, const T3DRect& NZar,
                                           int32_t Nlxi, int32_t Nhxi, int32_t Nlyi, int32_t Nhyi,
                                           TArr_2D_DoseField* NMref_3D, TArr_2D_DoseField* NM1_3D, int32_t NPJ,
                                           int32_t NCV, TProgressBar* PrB, TMemo* Mem,
                                           margin_engine::TMarginProgress* numH_Ext)
    : Typ(NTyp), CTS(NCTS), CTRList(NCTRList), Mref_3D(NMref_3D), M1_3D(NM1_3D), Lem(NLem), ID(NID), Zar(NZar),
      lxi(Nlxi), hxi(Nhxi), lyi(Nlyi), hyi(Nhyi), PocetJader(NPJ), CisloVlakna(NCV), PB(PrB), Memo(Mem),
      memS(MemoLine(Mem, MemoLastIndex(Mem))), memCount(MemoLastIndex(Mem)), memH_0(numH_Ext) {}

// A failure thrown anywhere in Run, including by the fault hook, becomes the result 1; a normal
// finish gives 0.
int32_t TThread_Vypocet_Lemu::Execute() {
  try {
    Run();
    return 0;
  } catch (...) {
    return 1;
  }
}

void TThread_Vypocet_Lemu::Run() {
  margin_engine::RunMarginFaultHook(TMarginStep::GrowWorker, CisloVlakna);
  if (Typ < 1 || Typ > 4) return;
  // Typ 1 and 3 grow and Typ 2 and 4 shrink, with the inside and outside values swapped between
  // 1/2 and 3/4. Typ 1 turns 0.8 cells near a 1.0 cell into -1. Typ 2 turns 1.0 cells near a 0.8
  // cell into -0.8. The new value is always negative, so it never matches a source or target
  // value. Any other Typ has already returned.
  const bool grow = Typ == 1 || Typ == 3;
  const double A = (Typ == 1 || Typ == 2) ? 1.0 : 0.8;
  const double B = (Typ == 1 || Typ == 2) ? 0.8 : 1.0;
  const double changed = grow ? -A : -B;
  const double source = grow ? A : B;
  const double target = grow ? B : A;

  const TCTStudy::TMarginSlices& list = *CTRList;
  const int32_t count = int32_t(list.size());
  // An empty slice list or no workers means there is nothing to do.
  if (count == 0 || PocetJader < 1) return;
  // The study's transverse slices come first in its slice list, by ascending z.
  const int32_t studyCount = CTS->GetNumberTrCT();
  auto studySlice = [this](int32_t i) { return CTS->Rez(i); };
  const double zFirst = list.front()->Souradnice_p(), zLast = list.back()->Souradnice_p();
  const T3DPointR m0 = Lem[0], m1 = Lem[1];
  // Reach below and above the slice: grow looks for sources below within m1.z (they reach up),
  // shrink for background below within |m0.z| (the structure's bottom margin).
  const double below = grow ? m1.z : std::fabs(m0.z);
  const double above = grow ? m0.z : std::fabs(m1.z);

  // Workers take interleaved slices; for example, with 4 workers, worker 1 handles slices 1, 5, 9
  // and so on.
  for (int32_t s = CisloVlakna; s < count; s += PocetJader) {
    memH_0->Show(Round(100.0 * s / count), Memo, memCount, memS);
    T2D_DoseField& Matrix_1 = *(*M1_3D)[size_t(s)];
    const double zs = list[size_t(s)]->Souradnice_p();

    // i moves up to the first study slice that is within `below` of zs (with 0.1 mm tolerance) and
    // not under the list's first slice. j moves down to the last slice within `above` that is not
    // over the list's last slice.
    int32_t i = -1, j = -1;
    CTS->NejblizsiTrRez(zs - below, i);
    while (i >= 0 && i < studyCount &&
           (zs - studySlice(i)->Souradnice_p() > below + 0.1 || studySlice(i)->Souradnice_p() < zFirst)) {
      ++i;
    }
    CTS->NejblizsiTrRez(zs + above, j);
    while (j >= 0 && (studySlice(j)->Souradnice_p() - zs > above + 0.1 || studySlice(j)->Souradnice_p() > zLast)) {
      --j;
    }
    int32_t kFirst = s, kLast = s;
    // When j < i, no study slice is in reach and only slice s itself is searched. Otherwise the
    // study range i..j is mapped to list positions by finding slice i in the list and counting j -
    // i entries on. The run must fit inside the list, or the worker throws.
    if (!(j < i)) {
      kFirst = -1;
      for (int32_t p = 0; p < count; ++p) {
        if (list[size_t(p)] == studySlice(i)) {
          kFirst = p;
          break;
        }
      }
      kLast = kFirst + (j - i);
      if (kFirst < 0 || kLast >= count) throw std::runtime_error("Margin slice list is not a run of study slices");
    }

    // While shrinking, a slice lying within the bottom or top margin of the box Zar loses every
    // target cell without a search. For example, with Zar.LB.z = 10 and m0.z = -3, slices below z
    // = 12.9 are cleared.
    const bool wholeSlice = !grow && (zs < Zar.LB.z + std::fabs(m0.z) - 0.1 || zs > Zar.RT.z - std::fabs(m1.z) + 0.1);
    const int32_t cells = int32_t(Matrix_1.DoseField.size());
    double* cell = Matrix_1.DoseField.data();
    for (int32_t ii = 0; ii < cells; ++ii) {
      if (Load(cell[ii]) != target) continue;
      if (wholeSlice) {
        Store(cell[ii], changed);
        continue;
      }
      const TIndexy rc = Matrix_1.GetIndexy(ii);
      const TPointR tp = Matrix_1.GetPixel(ii);
      const T3DPointR T{tp.X, tp.Y, zs};
      bool found = false;
      // Each slice in reach is searched over columns rc.j-lxi..rc.j+hxi and rows
      // rc.i-lyi..rc.i+hyi; a negative index from GetIndex marks a cell off the grid and is
      // skipped.
      for (int32_t k = kFirst; k <= kLast && !found; ++k) {
        const T2D_DoseField& Mk = *(*M1_3D)[size_t(k)];
        const double zk = list[size_t(k)]->Souradnice_p();
        const double* other = Mk.DoseField.data();
        for (int32_t c = rc.j - lxi; c <= rc.j + hxi && !found; ++c) {
          for (int32_t r = rc.i - lyi; r <= rc.i + hyi; ++r) {
            const int32_t w = Mk.GetIndex(r, c);
            if (w < 0 || Load(other[w]) != source) continue;
            const TPointR sp = Mk.GetPixel(w);
            const T3DPointR S{sp.X, sp.Y, zk};
            // Growing measures from source to target and shrinking from target to background. The
            // sign of each component of u picks the m0 or m1 margin on that axis. For u = (0.6,
            // 0.8, 0) with mx = 5 and my = 10, reach = sqrt(9 + 64) ≈ 8.54.
            const T3DPointR u = grow ? UnitDirection3D(S, T) : UnitDirection3D(T, S);
            const double mx = std::fabs(u.x < 0 ? m0.x : m1.x);
            const double my = std::fabs(u.y < 0 ? m0.y : m1.y);
            const double mz = std::fabs(u.z < 0 ? m0.z : m1.z);
            const double reach = std::sqrt(u.x * mx * u.x * mx + u.y * my * u.y * my + u.z * mz * u.z * mz);
            // A cell at the margin, within rounding, is inside.
            if (T.DistanceFrom(S) <= reach + 1e-9) {
              Store(cell[ii], changed);
              found = true;
              break;
            }
          }
        }
      }
    }
  }
}

// --- Restriction -------------------------------------------------------------------------------

TThread_Omez_Lem_Telem::TThread_Omez_Lem_Telem(const TCTStudy* NCTS, const TID_Data& NIDOmez, int32_t NIndOmez,
                                               const TCTStudy::TMarginSlices* NCTRList, TArr_2D_DoseField* NMref_3D,
                                               int32_t NPJ, int32_t NCV, TProgressBar* PrB, TMemo* Mem,
                                               margin_engine::TMarginProgress* numH_Ext)
    : CTS(NCTS), IDOmez(NIDOmez), IndOmez(NIndOmez), CTRList(NCTRList), Mref_3D(NMref_3D), PocetJader(NPJ),
      CisloVlakna(NCV), PB(PrB), Memo(Mem), memS(MemoLine(Mem, MemoLastIndex(Mem))), memCount(MemoLastIndex(Mem)),
      memH_0(numH_Ext) {}

int32_t TThread_Omez_Lem_Telem::Execute() {
  try {
    Run();
    return 0;
  } catch (...) {
    return 1;
  }
}

// A scheme with Min > Max means the structure has no curves, so nothing is restricted. On a slice
// where it has curves, cells above 0.8 that lie outside every one of them drop to 0.8. A curve
// nested in another therefore excludes nothing.
void TThread_Omez_Lem_Telem::Run() {
  margin_engine::RunMarginFaultHook(TMarginStep::RestrictWorker, CisloVlakna);
  const QString& id = IDOmez.at(size_t(IndOmez));
  const TSchemaKrivekStruktury scheme = CTS->ZjistiSchemaKrivek(id, false);
  if (scheme.Min > scheme.Max || PocetJader < 1) return;
  const int32_t length = int32_t(Mref_3D->size());
  auto hasCurve = [](const TObrysStruktury* o) { return o && o->PocetKrivek() >= 1; };

  for (int32_t s = CisloVlakna; s < length; s += PocetJader) {
    // With a single slice, no percentage is shown, which also avoids dividing by zero.
    if (length > 1) memH_0->Show(Round(100.0 * s / (length - 1)), Memo, memCount, memS);
    T2D_DoseField& Matrix_1 = *(*Mref_3D)[size_t(s)];
    const TCTRez* rez = (*CTRList).at(size_t(s));
    const TObrysStruktury* outline = rez->ZiskejObrysStruktury(id);
    double* cell = Matrix_1.DoseField.data();
    const int32_t cells = int32_t(Matrix_1.DoseField.size());
    if (hasCurve(outline)) {
      std::vector<PreparedContour> curves;
      curves.reserve(size_t(outline->PocetKrivek()));
      for (int32_t c = 0; c < outline->PocetKrivek(); ++c) {
        const ArrayOfRPoints& pts = outline->Krivka(c).BodyKrivky;
        curves.emplace_back(pts, int(pts.size()) - 1);
      }
      for (int32_t kk = 0; kk < cells; ++kk) {
        if (!(Load(cell[kk]) > 0.8)) continue;
        const TPointR p = Matrix_1.GetPixel(kk);
        bool inside = false;
        for (const PreparedContour& curve : curves) {
          if (curve.Inside(p)) {
            inside = true;
            break;
          }
        }
        if (!inside) Store(cell[kk], 0.8);
      }
      continue;
    }
    // On a slice without the restricting structure, the slice is kept if any listed structure has
    // a curve there. Otherwise every cell becomes 0.8.
    bool otherHere = false;
    if (IDOmez.size() > 1) {
      for (const QString& other : IDOmez) otherHere = otherHere || hasCurve(rez->ZiskejObrysStruktury(other));
    }
    if (otherHere) continue;
    for (int32_t kk = 0; kk < cells; ++kk) Store(cell[kk], 0.8);
  }
}
