#pragma once
// Inside the margin engine: the two kinds of margin worker, the study queries they need and the
// fault hook through which tests make a worker or a filling iteration fail.

#include "core/dose_grids.h"
#include "core/types.h"
#include "ct/study.h"
#include "geometry/margins.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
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
