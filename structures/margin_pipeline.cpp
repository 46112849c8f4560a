// The margin pipeline of the study: structures filled into slice matrices, grown or shrunk by the
// margin workers, merged into the result matrices and cut to restricting structures.

#include "structures/margin_engine.h"

#include "core/error_output.h"
#include "core/language_text.h"
#include "core/memo.h"
#include "core/numeric.h"
#include "core/parallel_for.h"
#include "ct/slice.h"
#include "geometry/points.h"
#include "geometry/prepared_contour.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

constexpr std::string_view kMarginError = "Margin Calculation error";

void ReportMarginError(std::string_view routine, std::string_view message) {
  ReportError("class", "TCTStudy", "procedure", routine, message);
}

bool SameShape(const T2D_DoseField& a, const T2D_DoseField& b) {
  return a.Orig == b.Orig && a.Dim.X == b.Dim.X && a.Dim.Y == b.Dim.Y && a.Grid == b.Grid &&
         a.DoseField.size() == b.DoseField.size();
}

// Every matrix present, holding its Dim's values, all of one shape, one per list slice.
void CheckMatrices(const TCTStudy::TMarginSlices& list, const std::vector<const TArr_2D_DoseField*>& arrays) {
  const T2D_DoseField* first = nullptr;
  for (const TArr_2D_DoseField* array : arrays) {
    if (array->size() != list.size()) throw std::invalid_argument("Matrix count differs from the slice count");
    for (const auto& m : *array) {
      if (!m) throw std::invalid_argument("Missing margin matrix");
      if (uint64_t(m->DoseField.size()) != uint64_t(m->Dim.X) * m->Dim.Y) {
        throw std::invalid_argument("Margin matrix values do not match its dimensions");
      }
      if (!first) first = m.get();
      if (!SameShape(*first, *m)) throw std::invalid_argument("Margin matrices differ in shape");
    }
  }
  for (const TCTRez* rez : list) {
    if (!rez) throw std::invalid_argument("Missing slice in the margin slice list");
  }
}

int32_t MarginWorkers() { return std::max(1, WorkerCount()); }

// Runs body(0) ... body(n - 1), each but the first on a thread of its own, and waits for all;
// answers how many failed. When fewer threads can be had, this thread runs the shares of those
// that did not start.
int32_t RunWorkers(int32_t n, const std::function<void(int32_t)>& body) {
  std::vector<int32_t> failed(size_t(n), 0);
  auto run = [&](int32_t k) {
    try {
      body(k);
    } catch (...) {
      failed[size_t(k)] = 1;
    }
  };
  std::vector<std::thread> threads;
  try {
    for (int32_t k = 1; k < n; ++k) threads.emplace_back(run, k);
  } catch (...) {
    for (int32_t k = int32_t(threads.size()) + 1; k < n; ++k) run(k);
  }
  run(0);
  for (auto& t : threads) t.join();
  int32_t count = 0;
  for (int32_t f : failed) count += f;
  return count;
}

// Whether equal margins may take the distance transform: the search windows reach at least the
// margin in every direction, so the search would look at every cell that can change the result.
bool UsesDistanceTransform(int32_t Typ, const TCTStudy::TMarginSlices& list, const TDvojiceBodu3DR& Lem, int32_t lxi,
                           int32_t hxi, int32_t lyi, int32_t hyi, const TArr_2D_DoseField& M1_3D) {
  const double size = margin_engine::UniformMarginSize(Typ, Lem);
  if (Typ < 1 || Typ > 4 || size < 0) return false;
  if (!margin_engine::TDistanceMargin::Applicable(list, M1_3D, size)) return false;
  const margin_engine::TCellWindows need = margin_engine::CellWindows(Typ, Lem, M1_3D.front()->Grid);
  return lxi >= need.lxi && hxi >= need.hxi && lyi >= need.lyi && hyi >= need.hyi;
}

// Sets the memo's last line (a step's line) to `text` followed by the "done" text.
void MarkDone(TMemo* memo, const QString& text) {
  if (memo) memo->SetLine(memo->Count() - 1, text + LanguageText(2091));
}

int32_t AddLine(TMemo* memo, const QString& text) { return memo ? memo->Add(text) : -1; }

// The cells first..last (of n) whose points can lie between lo and hi, one cell to spare on each
// side. Bounds are clamped while still in floating point: a far-off or non-finite curve point
// must not wrap the integer range (a NaN bound keeps the whole range and lets the cell test
// decide).
void CellRange(double lo, double hi, double origin, double g, int64_t n, int64_t& first, int64_t& last) {
  const double a = std::floor((lo - origin) / g) - 1, b = std::ceil((hi - origin) / g) + 1;
  first = a > 0 ? (a < double(n) ? int64_t(a) : n) : 0;
  last = b < double(n - 1) ? (b > -1 ? int64_t(b) : -1) : n - 1;
}

}  // namespace

margin_engine::TCellWindows margin_engine::CellWindows(int32_t Typ, const TDvojiceBodu3DR& m, double grid) {
  auto window = [grid](double component) { return Trunc(std::fabs(component) / grid) + 1; };
  const bool grow = Typ == 1 || Typ == 3;
  return {window(grow ? m[1].x : m[0].x), window(grow ? m[0].x : m[1].x), window(grow ? m[1].y : m[0].y),
          window(grow ? m[0].y : m[1].y)};
}

bool TCTStudy::PrepareMaticiProLem_ParallelLoop(const QString& ID, double value, const TMarginSlices& CTRList,
                                                TArr_2D_DoseField& M1_3D, TProgressBar*, TMemo*) {
  std::string failure;
  bool ok = true;
  try {
    CheckMatrices(CTRList, {&M1_3D});
    const TSchemaKrivekStruktury scheme = ZjistiSchemaKrivek(ID, false);
    if (scheme.Min > scheme.Max) return true;
    ok = ParallelFor(
        size_t(scheme.Max - scheme.Min + 1),
        [&](size_t a) {
          margin_engine::RunMarginFaultHook(margin_engine::TMarginStep::FillIteration, int32_t(a));
          const TCTRez* rez = TrRez(scheme.Min + int32_t(a));
          const double z = rez->Souradnice_p();
          T2D_DoseField* M = nullptr;
          for (size_t p = 0; p < CTRList.size() && !M; ++p) {
            if (std::fabs(CTRList[p]->Souradnice_p() - z) <= 0.1) M = M1_3D[p].get();
          }
          if (!M || M->Dim.X == 0 || M->Dim.Y == 0) return;
          const int64_t columns = M->Dim.X, rows = M->Dim.Y;
          for (int32_t idk : scheme.Index) {
            const ArrayOfRPoints curve = rez->ZiskejKrivkuStruktury(ID, idk);
            if (curve.empty()) continue;
            const TRectR box = BoundingRectR(curve);
            const PreparedContour inside(curve, int(curve.size()) - 1);
            // Only the cells whose point can lie in the curve's rectangle are tested; the
            // rectangle test itself then decides with bounds included, as for every cell.
            const double g = M->Grid;
            int64_t c0, c1, r0, r1;
            CellRange(box.Left, box.Right, M->Orig.X, g, columns, c0, c1);
            CellRange(box.Bottom, box.Top, M->Orig.Y, g, rows, r0, r1);
            for (int64_t r = r0; r <= r1; ++r) {
              for (int64_t c = c0; c <= c1; ++c) {
                const int32_t k = int32_t(c + r * columns);
                const TPointR P = M->GetPixel(k);
                if (PointInRectR(box, P) && inside.Inside(P)) {
                  std::atomic_ref<double>(M->DoseField[size_t(k)]).store(value, std::memory_order_relaxed);
                }
              }
            }
          }
        },
        0, &failure);
  } catch (const std::exception& e) {
    ok = false;
    failure = e.what();
  }
  if (!ok) ReportMarginError("PrepareMaticiProLem_ParallelLoop", failure);
  return ok;
}

bool TCTStudy::PrepareMaticiProLem(int32_t Typ, const TMarginSlices& CTRList, const TDvojiceBodu3DR& Lem,
                                   const QString& ID, const T3DRect& Zar, int32_t lxi, int32_t hxi, int32_t lyi,
                                   int32_t hyi, TArr_2D_DoseField& Mref_3D, TArr_2D_DoseField& M1_3D,
                                   TProgressBar* PB, TMemo* Memo) {
  try {
    CheckMatrices(CTRList, {&Mref_3D, &M1_3D});
    const int32_t n = MarginWorkers();
    margin_engine::TMarginProgress shown;
    int32_t failed = 0;
    if (UsesDistanceTransform(Typ, CTRList, Lem, lxi, hxi, lyi, hyi, M1_3D)) {
      // Equal margins: the same cells from the distance transform, in two phases.
      margin_engine::TDistanceMargin margin(Typ, CTRList, margin_engine::UniformMarginSize(Typ, Lem), Zar, M1_3D);
      const int32_t line = Memo ? Memo->Count() - 1 : -1;
      const QString text = Memo ? Memo->Line(line) : QString();
      const int32_t count = int32_t(CTRList.size());
      failed = RunWorkers(n, [&](int32_t k) {
        margin_engine::RunMarginFaultHook(margin_engine::TMarginStep::GrowWorker, k);
        margin.InPlane(k, n, [&](int32_t s) { shown.Show(Round(100.0 * s / count), Memo, line, text); });
      });
      if (failed == 0) failed = RunWorkers(n, [&](int32_t k) { margin.AcrossSlices(k, n); });
    } else {
      std::vector<std::unique_ptr<TThread_Vypocet_Lemu>> workers;
      for (int32_t k = 0; k < n; ++k) {
        workers.push_back(std::make_unique<TThread_Vypocet_Lemu>(Typ, this, &CTRList, Lem, ID, Zar, lxi, hxi, lyi,
                                                                 hyi, &Mref_3D, &M1_3D, n, k, PB, Memo, &shown));
      }
      failed = RunWorkers(n, [&](int32_t k) {
        if (workers[size_t(k)]->Execute() != 0) throw std::runtime_error(std::string(kMarginError));
      });
    }
    if (failed > 0) throw std::runtime_error(std::string(kMarginError));
    return true;
  } catch (const std::exception& e) {
    ReportMarginError("PrepareMaticiProLem", e.what());
    return false;
  }
}

void TCTStudy::VypocetLemuStruktur(int32_t Typ, const TMarginSlices& CTRList, const TLem& Lem, const TID_Data& IDs,
                                   double grid, TArr_2D_DoseField& Mref_3D, TArr_2D_DoseField& M1_3D,
                                   TProgressBar* PB, TMemo* Memo) {
  // Everything is checked before the first matrix changes.
  if (Typ < 1 || Typ > 4) throw std::invalid_argument("Margin type must be 1 to 4");
  if (!(grid > 0) || !std::isfinite(grid)) throw std::invalid_argument("Cell size must be a positive finite number");
  if (Lem.size() < IDs.size()) throw std::invalid_argument("Fewer margins than structures");
  for (size_t i = 0; i < IDs.size(); ++i) {
    for (const T3DPointR& p : Lem[i]) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        throw std::invalid_argument("Margin is not a finite number");
      }
      // Trunc of |margin| / cell size must give a window; larger margins than this are no margin.
      if (std::fabs(p.x) / grid > 1e6 || std::fabs(p.y) / grid > 1e6 || std::fabs(p.z) > 1e6) {
        throw std::invalid_argument("Margin too large for the cell size");
      }
    }
  }
  CheckMatrices(CTRList, {&Mref_3D, &M1_3D});

  const double A = (Typ == 1 || Typ == 2) ? 1.0 : 0.8;
  const double B = (Typ == 1 || Typ == 2) ? 0.8 : 1.0;

  for (size_t i = 0; i < IDs.size(); ++i) {
    const TDvojiceBodu3DR& m = Lem[i];
    const QString& ID = IDs[i];
    const margin_engine::TCellWindows w = margin_engine::CellWindows(Typ, m, grid);
    for (auto& M : M1_3D) std::fill(M->DoseField.begin(), M->DoseField.end(), B);
    const T3DRect box = KvadrOpsany(ID, -1);

    const QString filling = LanguageText(833) + QStringLiteral(" - ") + ID + QStringLiteral("...");
    AddLine(Memo, filling);
    if (!PrepareMaticiProLem_ParallelLoop(ID, A, CTRList, M1_3D, PB, Memo)) {
      throw std::runtime_error(std::string(kMarginError));
    }
    MarkDone(Memo, filling);

    const QString computing = LanguageText(676) + QStringLiteral(" - ") + ID + QStringLiteral("...");
    AddLine(Memo, computing);
    if (!PrepareMaticiProLem(Typ, CTRList, m, ID, box, w.lxi, w.hxi, w.lyi, w.hyi, Mref_3D, M1_3D, PB, Memo)) {
      throw std::runtime_error(std::string(kMarginError));
    }
    for (size_t k = 0; k < Mref_3D.size(); ++k) {
      std::vector<double>& result = Mref_3D[k]->DoseField;
      const std::vector<double>& work = M1_3D[k]->DoseField;
      for (size_t l = 0; l < result.size(); ++l) {
        if (std::fabs(work[l]) == A) result[l] = A;
      }
    }
    MarkDone(Memo, computing);
  }
}

bool TCTStudy::OmezeniTelaLemem(const TID_Data& IDOmez, const TMarginSlices& CTRList, TArr_2D_DoseField& Mref_3D,
                                TProgressBar* PB, TMemo* Memo) {
  try {
    CheckMatrices(CTRList, {&Mref_3D});
    const int32_t n = MarginWorkers();
    margin_engine::TMarginProgress shown;
    for (size_t i = 0; i < IDOmez.size(); ++i) {
      const QString text = LanguageText(676) + QStringLiteral(" - ") + IDOmez[i] + QStringLiteral("...");
      AddLine(Memo, text);
      std::vector<std::unique_ptr<TThread_Omez_Lem_Telem>> workers;
      for (int32_t k = 0; k < n; ++k) {
        workers.push_back(std::make_unique<TThread_Omez_Lem_Telem>(this, IDOmez, int32_t(i), &CTRList, &Mref_3D, n, k,
                                                                   PB, Memo, &shown));
      }
      const int32_t failed = RunWorkers(n, [&](int32_t k) {
        if (workers[size_t(k)]->Execute() != 0) throw std::runtime_error(std::string(kMarginError));
      });
      if (failed > 0) throw std::runtime_error(std::string(kMarginError));
      MarkDone(Memo, text);
    }
    return true;
  } catch (const std::exception& e) {
    ReportMarginError("OmezeniTelaLemem", e.what());
    return false;
  }
}
