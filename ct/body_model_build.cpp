// Building the body model from the study's slices, body outline and CT-number-to-density curve
// with worker threads, and discarding it.

#include "ct/body_model_build.h"

#include "core/desktop.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/parallel_for.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "geometry/points.h"
#include "geometry/prepared_contour.h"
#include "geometry/tabulated_functions.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

namespace {

// One curve prepared for whole rows of voxel centres. Away from the curve, whether a point is
// inside does not depend on the direction of the ray that counts the crossings, so a row is
// classified from the crossings of the row's line with the edges. Centres within a hair of an
// edge (measured across the row and along it), and rows that pass within a hair of a vertex, take
// the exact test, whose boundary rules (PointInsideContour) then decide: elsewhere both answers
// are far from any rounding, so the result equals the exact test everywhere.
class RowCurve {
 public:
  explicit RowCurve(const ArrayOfRPoints& C) : exact_(C, int(C.size()) - 1) {
    if (C.size() < 3) return;  // no area: never inside
    ring_ = C;
    if (!SamePointR(C.front(), C.back(), 0.001)) {
      ring_.push_back(C.front());  // closed for the test
    } else if (C.front().X != C.back().X || C.front().Y != C.back().Y) {
      pointwise_ = true;  // the exact test reads such a ring as it stands: leave it to that test
    }
    usable_ = true;
  }

  // inside[i] for the centres x0 + (i + 0.5) dx, i = 0 .. inside.size() - 1, on the line y.
  void Row(double y, double x0, double dx, std::vector<char>& inside) const {
    const int64_t n = int64_t(inside.size());
    std::fill(inside.begin(), inside.end(), char(0));
    if (!usable_ || n == 0) return;
    crossings_.clear();
    exact_marks_.assign(size_t(n), 0);
    const auto centre = [&](int64_t i) { return x0 + (double(i) + 0.5) * dx; };
    if (pointwise_) {
      for (int64_t i = 0; i < n; ++i) inside[size_t(i)] = exact_.Inside(TPointR{centre(i), y});
      return;
    }
    for (size_t s = 1; s < ring_.size(); ++s) {
      const TPointR& a = ring_[s - 1];
      const TPointR& b = ring_[s];
      if (std::fabs(a.Y - y) <= kHair || std::fabs(b.Y - y) <= kHair) {
        for (int64_t i = 0; i < n; ++i) inside[size_t(i)] = exact_.Inside(TPointR{centre(i), y});
        return;
      }
      if ((a.Y < y) == (b.Y < y)) continue;
      const double c = a.X + (y - a.Y) * (b.X - a.X) / (b.Y - a.Y);
      crossings_.push_back(c);
      // Centres whose distance from this edge, across or along the row, is within the hair.
      const double h = kHair * std::max(1.0, std::fabs((b.X - a.X) / (b.Y - a.Y)));
      const double lo = std::floor((c - h - x0) / dx - 0.5) - 1, hi = std::ceil((c + h - x0) / dx - 0.5) + 1;
      if (!(hi >= 0) || !(lo < double(n))) continue;
      for (int64_t i = int64_t(std::max(lo, 0.0)); i <= int64_t(std::min(hi, double(n - 1))); ++i) exact_marks_[size_t(i)] = 1;
    }
    std::sort(crossings_.begin(), crossings_.end());
    size_t left = 0;  // crossings left of the current centre
    for (int64_t i = 0; i < n; ++i) {
      const double x = centre(i);
      while (left < crossings_.size() && crossings_[left] < x) ++left;
      inside[size_t(i)] = exact_marks_[size_t(i)] ? char(exact_.Inside(TPointR{x, y})) : char(left % 2 == 1);
    }
  }

 private:
  static constexpr double kHair = 1e-7;  // mm; far above the rounding of a crossing or an edge test
  PreparedContour exact_;
  ArrayOfRPoints ring_;
  bool usable_ = false;
  bool pointwise_ = false;
  mutable std::vector<double> crossings_;
  mutable std::vector<char> exact_marks_;
};

// Point-in-outline for the voxel centres of a row: the answers of
// TObrysStruktury::UvnitrStruktury (holes cut out when the outline has them).
class PreparedOutline {
 public:
  explicit PreparedOutline(const TObrysStruktury& o) : emental_(o.Emental) {
    curves_.reserve(size_t(o.PocetKrivek()));
    for (int32_t i = 0; i < o.PocetKrivek(); ++i) {
      const TKrivkaObrysu& k = o.Krivka(i);
      curves_.emplace_back(k.BodyKrivky);
      inner_.push_back(k.VnitrniKr);
      if (outer_ < 0 && !k.VnitrniKr) outer_ = i;
    }
  }

  void Row(double y, double x0, double dx, std::vector<char>& inside) const {
    std::fill(inside.begin(), inside.end(), char(0));
    curveRow_.resize(inside.size());
    if (!emental_) {
      for (const RowCurve& c : curves_) {
        c.Row(y, x0, dx, curveRow_);
        for (size_t i = 0; i < inside.size(); ++i) inside[i] |= curveRow_[i];
      }
      return;
    }
    if (outer_ < 0) return;
    curves_[size_t(outer_)].Row(y, x0, dx, inside);
    for (size_t c = 0; c < curves_.size(); ++c) {
      if (!inner_[c]) continue;
      curves_[c].Row(y, x0, dx, curveRow_);
      for (size_t i = 0; i < inside.size(); ++i) inside[i] &= char(!curveRow_[i]);
    }
  }

 private:
  bool emental_;
  std::vector<RowCurve> curves_;
  std::vector<bool> inner_;
  int32_t outer_ = -1;
  mutable std::vector<char> curveRow_;
};

constexpr uint16_t kFixationMark = 20000;

// Density x 1000 of CT value ct through the table, as a voxel value; throws when it cannot be
// stored in a voxel of its kind.
uint16_t VoxelValue(const TFunkceR& table, double ct, bool fixation) {
  const int32_t v = Round(1000.0 * InterpolateFunkceR(table, int(table.size()) - 1, ct));
  if (fixation) {
    if (v < 0 || v + kFixationMark > 65535) throw EVemraError("fixation density out of the model's range");
    return uint16_t(v + kFixationMark);
  }
  if (v < 0 || v >= kFixationMark) throw EVemraError("tissue density out of the model's range");
  return uint16_t(v);
}

}  // namespace

// --- The worker ---------------------------------------------------------------------------------

TThread_ModelTela::TThread_ModelTela(const TCTStudy& CTStudy, TModelTela& ModTel, bool NFixace, const QString& IDTel,
                                     const T3DRect& _3DRct, const TFunkceR& CTNtoRED, const T3DPointR& PozStl,
                                     int32_t CV, int32_t PJ, std::atomic<int32_t>* PlanesDone)
    : CTS(CTStudy),
      MT(ModTel),
      Fixace(NFixace),
      IDT(IDTel),
      _3DRect(_3DRct),
      CTN_RED(CTNtoRED),
      Stul(PozStl),
      CisloVlakna(CV),
      PocetJader(PJ),
      planesDone_(PlanesDone) {
  const TMaticeRelElHust& m = MT.MaticeRelElHust_p();
  Kmax = int32_t(m.size());
  if (!m.empty()) {
    Jmax = int32_t(m[0].size()) - 1;
    if (!m[0].empty()) Imax = int32_t(m[0][0].size()) - 1;
  }
}

TThread_ModelTela::~TThread_ModelTela() {
  if (thread_.joinable()) thread_.join();
}

void TThread_ModelTela::Start() {
  thread_ = std::thread([this] { Execute(); });
}

int32_t TThread_ModelTela::WaitFor() {
  if (thread_.joinable()) thread_.join();
  return returnValue_;
}

void TThread_ModelTela::Execute() {
  try {
    if (PocetJader < 1 || CisloVlakna < 0) throw EVemraError("invalid worker number");
    if (CTN_RED.empty()) throw EVemraError("empty CT-to-density table");
    const int32_t planes = Kmax;
    for (int32_t k = CisloVlakna; k < Kmax; k += PocetJader) {
      FillPlane(k);
      if (planesDone_) Desktop().Progress(planesDone_->fetch_add(1) + 1, planes);
    }
  } catch (const std::exception& e) {
    returnValue_ = 1;
    chyba_ = e.what();
    ReportError("Class", "TThread_ModelTela", "Function", "Execute", chyba_);
  } catch (...) {
    returnValue_ = 1;
    chyba_ = "unknown failure";
    ReportError("Class", "TThread_ModelTela", "Function", "Execute", chyba_);
  }
}

void TThread_ModelTela::FillPlane(int32_t k) {
  const T3DPointR& P = MT.Pocatek_p();
  const T3DPointR& V = MT.RozVoxelu_p();
  const bool couch = std::isfinite(Stul.y);
  const double ymin = couch ? Stul.y : _3DRect.LB.y;
  const double ymax = _3DRect.RT.y + 10.0;

  const double z = P.z + k * V.z;
  int32_t ind = -1;
  const TCTRez* rez = CTS.NejblizsiTrRez(z, ind);
  if (!rez) return;
  const TObrysStruktury* outline = rez->ZiskejObrysStruktury(IDT);
  if (!outline) return;
  const TCTMaticeObjekt* ct = rez->GetCTMatici(CTM_R);
  if (!ct) throw EVemraError("a slice with a body outline has no CT image");
  const PreparedOutline body(*outline);

  TCTMatice& plane = MT.MaticeRelElHust_p()[size_t(k)];
  std::vector<char> inside(size_t(Imax + 1));
  for (int32_t j = 0; j <= Jmax; ++j) {
    std::vector<uint16_t>& row = plane[size_t(j)];
    const double y = P.y + (j + 0.5) * V.y;
    if (y < ymin || y > ymax) {
      std::fill(row.begin(), row.end(), uint16_t(0));
      continue;
    }
    body.Row(y, P.x, V.x, inside);
    const bool fixationRow = Fixace && couch && y > Stul.y;
    for (int32_t i = 0; i <= Imax; ++i) {
      const bool in = inside[size_t(i)];
      if (!in && !fixationRow) {
        row[size_t(i)] = 0;
        continue;
      }
      const TPointR q{P.x + (i + 0.5) * V.x, y};
      const uint16_t value = ct->GetValueOfMatrix(q);
      if (in) {
        row[size_t(i)] = VoxelValue(CTN_RED, value == 0 ? 1.0 : double(value), false);
      } else if (value >= 101) {
        row[size_t(i)] = VoxelValue(CTN_RED, double(value), true);
      } else {
        row[size_t(i)] = 0;
      }
    }
  }
}

// --- The study ----------------------------------------------------------------------------------

namespace {

void ReportStudyError(const char* routine, const std::string& message) {
  ReportError("Class", "TCTStudy", "Function", routine, message);
}

}  // namespace

bool TCTStudy::VytvorModelTela(TProgressBar*, bool Fixace) {
  bool oldModelFreed = false;
  try {
    const bool curveValid = CTN_RED.size() > 1 && CTN_RED[1].f > 0;
    if (!KuzeVeVsechRezech() || !curveValid) {
      throw EVemraError("Skin is not in all slices or \"CTN_RED curve is not valid!");
    }
    ModelTela.reset();
    oldModelFreed = true;
    Spocti3DRect();

    const QString body = Struktury->IDStrukturyTelo();
    const TSchemaKrivekStruktury scheme = ZjistiSchemaKrivek(body, false);  // interpolated curves counted
    const int32_t Min = scheme.Min, Max = scheme.Max;
    const double z0 = Rez(Min)->Souradnice_p();
    const double z1 = Rez(Max)->Souradnice_p();

    // The grid: the smallest left and bottom edges, the largest counts and the coarsest pixels
    // of the body's slices.
    const auto image = [&](int32_t s) -> const TCTMaticeObjekt& {
      const TCTMaticeObjekt* m = Rez(s)->GetCTMatici(CTM_R);
      if (!m || m->Rows() == 0 || m->Columns() == 0) throw EVemraError("a slice of the body has no CT image");
      return *m;
    };
    const TCTMaticeObjekt& first = image(Min);
    double left = first.RectMM().Left, bottom = first.RectMM().Bottom;
    int32_t columns = first.Columns(), rows = first.Rows();
    double px = first.PixelSize_p().X, py = first.PixelSize_p().Y;
    double zStep = 2147483647.0;
    for (int32_t s = Min + 1; s <= Max; ++s) {
      const TCTMaticeObjekt& m = image(s);
      zStep = std::min(zStep, std::fabs(Rez(s)->Souradnice_p() - Rez(s - 1)->Souradnice_p()));
      left = std::min(left, m.RectMM().Left);
      bottom = std::min(bottom, m.RectMM().Bottom);
      columns = std::max(columns, m.Columns());
      rows = std::max(rows, m.Rows());
      px = std::max(px, m.PixelSize_p().X);
      py = std::max(py, m.PixelSize_p().Y);
    }
    const double vz = std::min(zStep, 5.0);
    if (!(vz > 0) || !(px > 0) || !(py > 0)) throw EVemraError("slices share a coordinate or have no pixel size");
    const double planes = std::ceil(std::fabs(z1 - z0) / vz) + 1;
    if (!(planes <= 65535)) throw EVemraError("too many planes for the body model");

    auto model = std::make_unique<TModelTela>(T3DPointR{left, bottom, z0}, T3DPointR{px, py, vz},
                                              T3Dim{uint32_t(columns), uint32_t(rows), uint32_t(planes)});
    model->setOwner_p(this);
    const int32_t Kmax = int32_t(planes);
    Desktop().Progress(0, Kmax);

    const int32_t n = std::min(std::max(1, WorkerCount()), Kmax);
    std::atomic<int32_t> done{0};
    std::vector<std::unique_ptr<TThread_ModelTela>> workers;
    workers.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
      workers.push_back(
          std::make_unique<TThread_ModelTela>(*this, *model, Fixace, body, _3DRect, CTN_RED, Stul, i, n, &done));
    }
    for (auto& w : workers) w->Start();
    int32_t sum = 0;
    for (auto& w : workers) sum += w->WaitFor();
    workers.clear();
    if (sum != 0) throw EVemraError("3D model calculation error!");

    ModelTela = std::move(model);
    PlanyPoNovemModeluTela();
    return true;
  } catch (const std::exception& e) {
    ReportStudyError("VytvorModelTela", e.what());
  } catch (...) {
    ReportStudyError("VytvorModelTela", "unknown failure");
  }
  // Refused before the old model was touched: everything stays. Otherwise the study is left
  // without a model, and its plans lose their calculated doses instead of being deleted.
  if (oldModelFreed) {
    ModelTela.reset();
    try {
      ResetDDplanu();
    } catch (const std::exception& e) {
      ReportStudyError("VytvorModelTela", e.what());
    }
    Stav = working;
  }
  return false;
}

void TCTStudy::ZrusModeltela() {
  if (!ModelTela) return;
  ModelTela.reset();
  ResetDDplanu();
  Stav = working;
}

void TCTStudy::ZrusStul() { Stul = InfinitePoint3DR; }

void TCTStudy::RozsireniModeluTela(TProgressBar*, const TRectR&) {}
