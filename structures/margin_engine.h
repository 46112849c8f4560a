#pragma once
// Inside the margin engine: the two kinds of margin worker, the study queries they need and the
// fault hook through which tests make a worker or a filling iteration fail.

#include "core/dose_grids.h"
#include "core/types.h"
#include "ct/study.h"
#include "geometry/margins.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TMemo;
class TProgressBar;

namespace margin_engine {

// The in-plane search windows in cells, Trunc(|component| / grid) + 1 each: growing types take
// the -x and -y windows from the +x and +y margins (a source on that side reaches across), the
// shrinking types from their own sides.
struct TCellWindows {
  int32_t lxi = 0, hxi = 0, lyi = 0, hyi = 0;
};
TCellWindows CellWindows(int32_t Typ, const TDvojiceBodu3DR& m, double grid);

// Closes the traced curves of the outline step: a curve of more than 2 points whose ends lie more
// than 1 mm apart gets one more point, then its last point is set to its first; curves of 2
// points or fewer are emptied; then every curve under 4 points is removed.
void CloseOutlineCurves(D2ArrayOfRPoints& curves);

// The last percentage shown in the memo by one run of workers. It only rises: the value and the
// memo line change together under a lock that no one holds longer than a text assignment.
class TMarginProgress {
 public:
  void Show(int32_t percent, TMemo* memo, int32_t line, const QString& text);
  int32_t Shown() const { return shown_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> shown_{0};
  std::mutex lock_;
};

// The steps a test can make fail: called at the start of each grow or shrink worker and each
// restriction worker with its number, and at the start of each filling iteration with its index.
enum class TMarginStep { GrowWorker, RestrictWorker, FillIteration };
using TMarginFaultHook = std::function<void(TMarginStep, int32_t)>;
// Installs the hook (empty: none). Only while no margin step runs.
void SetMarginFaultHook(TMarginFaultHook hook);
void RunMarginFaultHook(TMarginStep step, int32_t index);

// The size of the margin when all six are equal (growing types: the components themselves, which
// must not be negative; shrinking types: their magnitudes), else -1.
double UniformMarginSize(int32_t Typ, const TDvojiceBodu3DR& m);

// Room for LowerEnvelope's work, kept by a caller that calls it many times.
struct TEnvelopeScratch {
  std::vector<int32_t> owner;
  std::vector<double> from;
};

// out[q] = min over p of f[p] + (pos[q] - pos[p])^2 for positions in ascending order (equal
// positions allowed); an infinite f[p] is no source, and out is infinite where there is none.
void LowerEnvelope(const double* f, const double* pos, int32_t n, double* out, TEnvelopeScratch& scratch);

// Grows or shrinks one structure's working matrices by a margin equal on all six sides: a cell
// changes when a source cell lies within the margin (within 1e-9 mm) of its centre, the slices at
// their own z. The same cells as the search of TThread_Vypocet_Lemu, including the shrinking
// types' erosion of whole slices near the structure's box. Two phases, each shared by n workers
// writing only their own share: InPlane (worker k takes list positions k, k + n, ...) and, after
// every InPlane has ended, AcrossSlices (worker k takes blocks of cells k, k + n, ...).
class TDistanceMargin {
 public:
  TDistanceMargin(int32_t Typ, const TCTStudy::TMarginSlices& list, double margin, const T3DRect& Zar,
                  TArr_2D_DoseField& M1_3D);
  // Whether the list and matrices suit the transform: slices in ascending z, one matrix of cells
  // for each (all of one shape, as the pipeline checks), and a margin of fewer than some 60000 cells.
  static bool Applicable(const TCTStudy::TMarginSlices& list, const TArr_2D_DoseField& M1_3D, double margin);
  // `progress` is called with each own position before it is done.
  void InPlane(int32_t k, int32_t n, const std::function<void(int32_t)>& progress);
  void AcrossSlices(int32_t k, int32_t n);

 private:
  static constexpr size_t kChunk = 64;
  bool grow_;
  double reach2_ = 0;
  double source_ = 0, target_ = 0, changed_ = 0;
  const TCTStudy::TMarginSlices& list_;
  TArr_2D_DoseField& M_;
  int32_t columns_ = 0, rows_ = 0;
  double grid_ = 0;
  size_t cells_ = 0;
  std::vector<double> z_;            // slice positions from the first slice's
  std::vector<bool> wholeSlice_;     // shrinking: every target of the slice changes
  // Squared in-plane distance in cells to the nearest source of the slice; kNone beyond limit_.
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  uint32_t limit_ = 0;
  std::unique_ptr<uint32_t[]> squared_;
};

}  // namespace margin_engine

// Grows or shrinks one structure's working matrices on the worker's own list positions
// k, k + n, ... Cells the worker changes become -A (grow) or -B (shrink).
class TThread_Vypocet_Lemu {
 public:
  TThread_Vypocet_Lemu(int32_t NTyp, const TCTStudy* NCTS, const TCTStudy::TMarginSlices* NCTRList,
                       const TDvojiceBodu3DR& NLem, const QString& NID, const T3DRect& NZar, int32_t Nlxi,
                       int32_t Nhxi, int32_t Nlyi, int32_t Nhyi, TArr_2D_DoseField* NMref_3D,
                       TArr_2D_DoseField* NM1_3D, int32_t NPJ, int32_t NCV, TProgressBar* PrB, TMemo* Mem,
                       margin_engine::TMarginProgress* numH_Ext);
  // The thread body: 0 on success, 1 when a failure ended it (cells changed before stay changed).
  int32_t Execute();

 private:
  void Run();
  int32_t Typ;
  const TCTStudy* CTS;
  const TCTStudy::TMarginSlices* CTRList;
  TArr_2D_DoseField* Mref_3D;
  TArr_2D_DoseField* M1_3D;
  TDvojiceBodu3DR Lem;
  QString ID;
  T3DRect Zar;
  int32_t lxi, hxi, lyi, hyi;
  int32_t PocetJader, CisloVlakna;
  TProgressBar* PB;
  TMemo* Memo;
  QString memS;
  int32_t memCount;
  margin_engine::TMarginProgress* memH_0;
};

// Clears the result cells of the worker's own list positions that lie outside restricting
// structure IndOmez of IDOmez.
class TThread_Omez_Lem_Telem {
 public:
  TThread_Omez_Lem_Telem(const TCTStudy* NCTS, const TID_Data& NIDOmez, int32_t NIndOmez,
                         const TCTStudy::TMarginSlices* NCTRList, TArr_2D_DoseField* NMref_3D, int32_t NPJ,
                         int32_t NCV, TProgressBar* PrB, TMemo* Mem, margin_engine::TMarginProgress* numH_Ext);
  int32_t Execute();

 private:
  void Run();
  const TCTStudy* CTS;
  TID_Data IDOmez;
  int32_t IndOmez;
  const TCTStudy::TMarginSlices* CTRList;
  TArr_2D_DoseField* Mref_3D;
  int32_t PocetJader, CisloVlakna;
  TProgressBar* PB;
  TMemo* Memo;
  QString memS;
  int32_t memCount;
  margin_engine::TMarginProgress* memH_0;
};
