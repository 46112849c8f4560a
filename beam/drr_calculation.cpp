// The DRR calculation: one ray per pixel from the image plane towards the focus through the
// study's body model, rows dealt out to worker threads by worker index.

#include "beam/drr_calculation.h"

#include "beam/beam.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/parallel_for.h"
#include "core/progress_bar.h"
#include "ct/beam_images.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "geometry/prepared_contour.h"
#include "geometry/transforms3d.h"
#include "machines/segment_sequence.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

std::atomic<int> g_failingWorker{-1};

constexpr int kSamples = 300;     // samples per ray
constexpr double kStep = 2.0;     // mm between samples
constexpr int kTileRows = 2;      // rays traced and sampled as one tile: rows of the worker
constexpr int kRaysAbreast = 16;  // by columns

T3DPointR Plus(const T3DPointR& a, const T3DPointR& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// A ray from Q towards the focus: its 2 mm step, the run of sample numbers that can read tissue
// of the body model (first > last when none can), and the sum and count of its samples so far.
struct Ray {
  T3DPointR Q, step;
  int first = 1, last = 0;
  double sum = 0;
  int count = 0;
};

// The body model's density at a point as the projection images read it (TModelTela::
// RelElHustDRR: nearest voxel in x and y, linear between planes, marked material as 0), with the
// same arithmetic, so the same value to the last bit, but without a call and the nested look-up
// per sample: the rows are found through one table of row pointers. It also knows the box of the
// voxels that hold tissue, outside which every sample reads 0.
class DensitySampler {
 public:
  DensitySampler(const TModelTela& m, int workers)
      : origin_(m.Pocatek_p()), voxel_(m.RozVoxelu_p()), nx_(m.Rozmery_p().X), ny_(m.Rozmery_p().Y),
        nz_(m.Rozmery_p().Z), zMin_(m.Zmin_p()), zMax_(m.Zmax_p()), x_(voxel_.x, nx_), y_(voxel_.y, ny_),
        z_(voxel_.z, nz_) {
    const TMaticeRelElHust& planes = m.MaticeRelElHust_p();
    if (planes.size() != size_t(nz_)) throw EVemraError("The body model's planes do not match its dimensions");
    rows_.reserve(size_t(nz_) * ny_);
    for (const TCTMatice& plane : planes) {
      if (plane.size() != size_t(ny_)) throw EVemraError("The body model's rows do not match its dimensions");
      for (const auto& row : plane) {
        if (row.size() != size_t(nx_)) throw EVemraError("The body model's columns do not match its dimensions");
        rows_.push_back(row.data());
      }
    }
    FindTissue(workers);
  }

  // Whether a sample at P can read tissue: whether RelElHustDRR reads a voxel at P, decided
  // exactly as it decides, and that voxel or the one of the next plane lies in the box of the
  // voxels that hold tissue. Every other sample reads 0 and is not counted.
  bool MayMeetTissue(const T3DPointR& P) const {
    const double fi = Floor((P.x - origin_.x) / voxel_.x), fj = Floor((P.y - origin_.y) / voxel_.y),
                 fk = Floor((P.z - origin_.z) / voxel_.z);
    // Also false for NaN; whole numbers below the dimensions are exact indices.
    return fi >= tissue_.iLo && fi <= tissue_.iHi && fj >= tissue_.jLo && fj <= tissue_.jHi && P.z >= zMin_ &&
           P.z <= zMax_ && fk >= 0 && fk >= tissue_.kLo - 1 && fk <= tissue_.kHi;
  }

  bool HasTissue() const { return tissue_.iLo <= tissue_.iHi; }

  // Where such samples lie, with a voxel to spare: limits in x, y and z (mm).
  void TissueExtent(double& xLow, double& xHigh, double& yLow, double& yHigh, double& zLow, double& zHigh) const {
    const auto span = [](double o, double v, double a, double b, double& low, double& high) {
      low = std::min(o + a * v, o + b * v);
      high = std::max(o + a * v, o + b * v);
    };
    span(origin_.x, voxel_.x, tissue_.iLo - 1, tissue_.iHi + 2, xLow, xHigh);
    span(origin_.y, voxel_.y, tissue_.jLo - 1, tissue_.jHi + 2, yLow, yHigh);
    span(origin_.z, voxel_.z, tissue_.kLo - 2, tissue_.kHi + 2, zLow, zHigh);
    zLow = std::max(zLow, zMin_);
    zHigh = std::min(zHigh, zMax_);
  }

  // Adds the samples of each of the m rays within its run to the ray's sum: RelElHustDRR x 1000
  // at Q + k step, with the contrast `ertg`, when positive. The rays are taken one after the
  // other (neighbouring rays of a tile read mostly the voxels the last one left in the cache);
  // each ray's loop keeps everything it reads in locals, which the compiler can keep in
  // registers.
  void Sample(Ray* rays, int m, float ertg) const {
    const bool exactXY = x_.margin == 0 && y_.margin == 0;
    for (int t = 0; t < m; ++t) {
      if (rays[t].first > rays[t].last) continue;
      if (exactXY)
        SampleRay<true>(rays[t], ertg);
      else
        SampleRay<false>(rays[t], ertg);
    }
  }

 private:
  // One ray's run. ExactXY: both in-plane voxel sizes are powers of two, whose quotients the
  // product with the reciprocal gives exactly.
  template <bool ExactXY>
  void SampleRay(Ray& r, float ertg) const {
    const double ox = origin_.x, oy = origin_.y, oz = origin_.z, vz = voxel_.z;
    const Axis ax = x_, ay = y_, az = z_;
    const size_t ny = ny_, top = size_t(nz_) - 1;
    const uint16_t* const* rows = rows_.data();
    const bool up = ertg > 1, down = ertg < 1;
    const double contrast = ertg;
    const double qx = r.Q.x, qy = r.Q.y, qz = r.Q.z, sx = r.step.x, sy = r.step.y, sz = r.step.z;
    double sum = r.sum;
    int count = r.count;
    for (int k = r.first; k <= r.last; ++k) {
      const double px = qx + k * sx, py = qy + k * sy, pz = qz + k * sz;
      const size_t i = ExactXY ? ax.ExactIndex(px - ox) : ax.Index(px - ox);
      const size_t j = ExactXY ? ay.ExactIndex(py - oy) : ay.Index(py - oy);
      const size_t kk = az.Index(pz - oz);
      const double a = Tissue(rows[kk * ny + j][i]);
      double v;
      if (kk == top) {
        v = a * 0.001 * 1000;
      } else {
        const double b = Tissue(rows[(kk + 1) * ny + j][i]);
        // Equal neighbours add a zero (of either sign) to a: the same value without the division.
        v = a == b ? a * 0.001 * 1000 : (a + (b - a) / vz * (pz - (oz + double(int64_t(kk)) * vz))) * 0.001 * 1000;
      }
      if (v > 0) {
        if ((up && v > 1100) || (down && v < 700)) v = v * contrast;
        sum += v;
        ++count;
      }
    }
    r.sum = sum;
    r.count = count;
  }

  // Floor(d / size) along one axis without the division where that is safe. d * (1 / size)
  // differs from the rounded quotient by less than 4e-16 of it, so its floor is the quotient's
  // whenever it lies farther than `margin` from a whole number; only then is the division
  // skipped. A size that is a power of two has an exact reciprocal: the product is the rounded
  // quotient itself and no margin is needed.
  struct Axis {
    Axis(double size, uint32_t n) : size(size), reciprocal(1 / size) {
      int e = 0;
      margin = std::frexp(std::fabs(size), &e) == 0.5 ? 0.0 : (double(n) + 2) * 1e-15;
      high = 1 - margin;
    }
    // For a d whose quotient's floor is an index of the axis (0 <= floor < n).
    size_t Index(double d) const {
      const double q = d * reciprocal;
      const double t = double(int64_t(q));  // q > -1 here: truncation is the floor when q >= 0
      const double f = q - t;
      if (f >= margin && f <= high) return size_t(t);
      return size_t(Floor(d / size));
    }
    // The same for a size whose reciprocal is exact (margin 0): the product is the quotient.
    size_t ExactIndex(double d) const { return size_t(int64_t(d * reciprocal)); }
    double size, reciprocal, margin, high;
  };

  // Densities from 20000 up mark fixation material outside the body, which the image leaves out.
  static double Tissue(uint32_t v) { return double(v < 20000 ? v : 0u); }
  static bool IsTissue(uint16_t v) { return uint16_t(v - 1) < 19999; }  // 1 ... 19999
  // Whether kBlock voxels from v hold tissue: a loop of fixed length without an early exit, which
  // the compiler turns into a few vector instructions.
  static constexpr size_t kBlock = 32;
  static bool BlockHasTissue(const uint16_t* v) {
    unsigned any = 0;
    for (size_t i = 0; i < kBlock; ++i) any |= unsigned(IsTissue(v[i]));
    return any != 0;
  }

  // The box of the voxels that hold tissue; empty (iLo > iHi) when none does. Each row is read
  // from both ends up to its first and last tissue only; the planes are shared by `workers`.
  void FindTissue(int workers) {
    std::vector<TissueBox> planes(nz_);
    ParallelFor(
        nz_,
        [&](size_t k) {
          TissueBox& box = planes[k];
          for (size_t j = 0; j < ny_; ++j) {
            const uint16_t* row = rows_[k * ny_ + j];
            size_t first = 0;
            while (first + kBlock <= nx_ && !BlockHasTissue(row + first)) first += kBlock;
            while (first < nx_ && !IsTissue(row[first])) ++first;
            if (first == nx_) continue;
            size_t last = nx_ - 1;
            while (!IsTissue(row[last])) --last;
            box.Add(double(first), double(j), double(k));
            box.Add(double(last), double(j), double(k));
          }
        },
        workers);
    for (const TissueBox& box : planes)
      if (box.iLo <= box.iHi) {
        tissue_.Add(box.iLo, box.jLo, box.kLo);
        tissue_.Add(box.iHi, box.jHi, box.kHi);
      }
  }

  // std::floor without the library call: exact for every value the indices can take, and for
  // larger or non-finite values a value the range checks reject as floor would be.
  static double Floor(double r) {
    if (!(r > -4503599627370496.0 && r < 4503599627370496.0)) return r;  // 2^52: already whole, or NaN
    const double t = double(int64_t(r));
    return t > r ? t - 1 : t;
  }

  T3DPointR origin_, voxel_;
  uint32_t nx_, ny_, nz_;
  double zMin_, zMax_;
  Axis x_, y_, z_;
  std::vector<const uint16_t*> rows_;
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  struct TissueBox {
    double iLo = kNone, iHi = -kNone, jLo = kNone, jHi = -kNone, kLo = kNone, kHi = -kNone;
    void Add(double i, double j, double k) {
      iLo = std::min(iLo, i), iHi = std::max(iHi, i);
      jLo = std::min(jLo, j), jHi = std::max(jHi, j);
      kLo = std::min(kLo, k), kHi = std::max(kHi, k);
    }
  };
  TissueBox tissue_;
};

// Where a sample can count: inside the CT box and the box of the body model's tissue, each
// widened by a voxel.
struct SampleBox {
  double xLow, xHigh, yLow, yHigh, zLow, zHigh;
};

// One worker of the calculation: everything it reads is shared and read-only while it runs; it
// writes only the rows CisloVlakna, CisloVlakna + PocetJader, ... of CTMatice.
class TThread_Vypocet_DRR {
 public:
  TThread_Vypocet_DRR(const DensitySampler& NModel, const SampleBox& NBox, const std::vector<PreparedContour>& NC,
                      const TRectR& NCTRect, float NERTG, const T3DTransformace& NA1, const T3DPointR& NO,
                      const T3DPointR& NCP, int NPJ, int NT, TCTMaticeObjekt& NCTM, TProgressBar* PrB)
      : Density(NModel), Box(NBox), Obrys(NC), MaxRectCT(NCTRect), Ohnisko(NO), CisloVlakna(NT), A1(NA1),
        PoSsRF(NCP), ERTG(NERTG), PocetJader(NPJ), CTMatice(NCTM), PB(PrB) {}

  // Computes the worker's rows; throws on any failure, which stops the rows at that point. The
  // pixels are taken in tiles of a few of the worker's rows by a few columns, whose rays are
  // traced first and then sampled one after the other.
  void Execute() const {
    if (g_failingWorker.load(std::memory_order_relaxed) == CisloVlakna)
      throw EVemraError("worker " + std::to_string(CisloVlakna) + " stopped");
    const double psX = CTMatice.PixelSize_p().X, psY = CTMatice.PixelSize_p().Y;
    const double Left = CTMatice.RectMM().Left, Bottom = CTMatice.RectMM().Bottom;
    const int32_t rows = CTMatice.Rows(), columns = CTMatice.Columns();
    for (int32_t i0 = CisloVlakna; i0 < rows; i0 += kTileRows * PocetJader) {
      int32_t tileRows[kTileRows];
      int nRows = 0;
      for (int32_t i = i0; i < rows && nRows < kTileRows; i += PocetJader) tileRows[nRows++] = i;
      for (int32_t j0 = 0; j0 < columns; j0 += kRaysAbreast) {
        const int nColumns = std::min(kRaysAbreast, columns - j0);
        Ray rays[kTileRows * kRaysAbreast];
        bool inside[kTileRows * kRaysAbreast];
        for (int r = 0, t = 0; r < nRows; ++r) {
          const double y = Bottom + (tileRows[r] + 0.5) * psY;
          for (int g = 0; g < nColumns; ++g, ++t) {
            const double x = Left + (j0 + g + 0.5) * psX;
            const TPointR c{x, y};
            inside[t] = std::any_of(Obrys.begin(), Obrys.end(), [&](const PreparedContour& o) { return o.Inside(c); });
            if (!inside[t]) continue;
            rays[t] = Trace(Plus(A1.Transformace(T3DPointR{x, 0, y}), PoSsRF));
          }
        }
        const int m = nRows * nColumns;
        Density.Sample(rays, m, ERTG);
        for (int r = 0, t = 0; r < nRows; ++r)
          for (int g = 0; g < nColumns; ++g, ++t) {
            uint16_t DRRV = 0;
            if (inside[t]) {
              const uint16_t v = Mean(rays[t]);
              DRRV = v > 1 ? v : 1;
            }
            CTMatice.SetValueOfMatrix(tileRows[r], j0 + g, DRRV);
          }
      }
      if (PB)
        for (int r = 0; r < nRows; ++r) PB->StepIt();
    }
  }

  // The mean density x 1000 of the body along 300 samples 2 mm apart from Q towards the focus,
  // with the contrast applied to each sample; 0 when no sample meets the body. One ray alone:
  // Execute samples its tiles of rays the same way.
  uint16_t SampleRay(const T3DPointR& Q) const {
    Ray r = Trace(Q);
    Density.Sample(&r, 1, ERTG);
    return Mean(r);
  }

 private:
  // Only the samples that can read tissue are visited; the others read 0 and would not count.
  // They form one run (each coordinate of Q + k step moves one way with k, and every test bounds
  // one coordinate), found from an estimate by the exact tests at its ends.
  Ray Trace(const T3DPointR& Q) const {
    Ray r;
    r.Q = Q;
    if (!Density.HasTissue()) return r;
    const T3DPointR D{Ohnisko.x - Q.x, Ohnisko.y - Q.y, Ohnisko.z - Q.z};
    const double L = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
    if (!(L > 0)) return r;
    r.step = {D.x * (kStep / L), D.y * (kStep / L), D.z * (kStep / L)};
    double first = 1, last = kSamples;
    Narrow(Q.x, r.step.x, Box.xLow, Box.xHigh, first, last);
    Narrow(Q.y, r.step.y, Box.yLow, Box.yHigh, first, last);
    Narrow(Q.z, r.step.z, Box.zLow, Box.zHigh, first, last);
    if (first > last) return r;
    int kFirst = int(first), kLast = int(last);
    while (kFirst <= kLast && !Counts(Sample(Q, r.step, kFirst))) ++kFirst;
    while (kLast > kFirst && !Counts(Sample(Q, r.step, kLast))) --kLast;
    r.first = kFirst;
    r.last = kLast;
    return r;
  }

  static uint16_t Mean(const Ray& r) {
    if (r.count == 0) return 0;
    return uint16_t(std::clamp(Round(r.sum / r.count), 0, 65535));
  }

  static T3DPointR Sample(const T3DPointR& Q, const T3DPointR& step, int k) {
    return {Q.x + k * step.x, Q.y + k * step.y, Q.z + k * step.z};
  }

  // Whether a sample can read tissue: strictly inside the CT box in x and y, and reading a voxel
  // of the model next to the box of its tissue.
  bool Counts(const T3DPointR& P) const {
    return MaxRectCT.Left < P.x && P.x < MaxRectCT.Right && MaxRectCT.Bottom < P.y && P.y < MaxRectCT.Top &&
           Density.MayMeetTissue(P);
  }

  // Limits the sample numbers [first, last] to those whose coordinate q + k s can lie in
  // [low, high], with one sample to spare on either side against rounding.
  static void Narrow(double q, double s, double low, double high, double& first, double& last) {
    if (s == 0) {
      if (!(q >= low && q <= high)) first = last + 1;
      return;
    }
    double a = (low - q) / s, b = (high - q) / s;
    if (a > b) std::swap(a, b);
    if (!(a <= b)) {  // NaN: keep every sample
      return;
    }
    first = std::max(first, std::ceil(std::max(a, -1.0 * kSamples)) - 1);
    last = std::min(last, std::floor(std::min(b, 2.0 * kSamples)) + 1);
  }

  const DensitySampler& Density;
  const SampleBox Box;
  const std::vector<PreparedContour>& Obrys;
  const TRectR MaxRectCT;
  const T3DPointR Ohnisko;
  const int CisloVlakna;
  const T3DTransformace& A1;
  const T3DPointR PoSsRF;
  const float ERTG;
  const int PocetJader;
  TCTMaticeObjekt& CTMatice;
  TProgressBar* PB;
};

// Sets the beam's start gantry angle and rebuilds its central-axis points, when it differs.
void TurnGantry(TBeam& beam, double angle) {
  if (std::fabs(beam.PocG_p() - angle) <= 1e-10) return;
  beam.setPocG_p(angle);
  beam.NaplneniBoduCPPoleObecne(beam.BodCPS_p(), 1);
}

// Restores the progress bar's step whatever happens.
class StepGuard {
 public:
  explicit StepGuard(TProgressBar* pb) : pb_(pb), step_(pb ? pb->Step() : 0) {
    if (pb_) pb_->setStep(1);
  }
  ~StepGuard() {
    if (pb_) pb_->setStep(step_);
  }
  StepGuard(const StepGuard&) = delete;
  StepGuard& operator=(const StepGuard&) = delete;

 private:
  TProgressBar* pb_;
  int32_t step_;
};

}  // namespace

namespace drr_calculation {
void FailWorkerForTests(int worker) { g_failingWorker.store(worker, std::memory_order_relaxed); }
}  // namespace drr_calculation

T3DPointR PointOnBeamAxis(const TBeam& Beam) {
  const double G = Beam.PocG_p(), S = Beam.PocStul_p(), d = Beam.OK_p();
  const T3DPointR E = Beam.GetBodVstupuCP(1);
  const double turn = 2 * std::numbers::pi - S;
  return {E.x + Round(d * std::sin(G) * std::cos(turn)), E.y + Round(d * std::cos(G)),
          E.z + Round(d * std::sin(G) * std::sin(turn))};
}

void TDRR::Vypocet(TCTStudy* CTS, TBeam* Beam, int32_t IRTG, int32_t SegNo, TProgressBar* PB) {
  double startAngle = 0;
  std::vector<float> segmentAngles;  // turning the gantry sets every segment's angle: kept here
  bool turned = false;
  try {
    if (!Beam) throw EVemraError("The DRR has no beam");
    startAngle = Beam->PocG_p();
    if (!CTS) throw EVemraError("The DRR has no study");
    if (!CTMatice) throw EVemraError("The DRR has no image matrix");
    const TModelTela* model = CTS->ModelTela_p();
    if (!model || !model->ModelIsOK()) throw EVemraError("The study has no body model");
    const float ertg = float(IRTG / 1000.0);

    const TIMRTSequence* seq = Beam->IMRTSequence_p();
    if (!seq) SegNo = -1;
    if (SegNo >= 0 && seq->PocetSeg >= 1) {
      if (SegNo >= seq->PocetSeg) SegNo = 0;
      if (size_t(SegNo) >= seq->Gantry.size()) throw EVemraError("The sequence holds no gantry angle of segment " + std::to_string(SegNo));
      segmentAngles = seq->Gantry;
      turned = true;
      TurnGantry(*Beam, seq->Gantry[size_t(SegNo)]);
    }

    const T3DPointR F = PointOnBeamAxis(*Beam);
    const T3DTransformace A1 = T3DTransformace::InitInvMat(Beam->PocG_p(), -Beam->PocStul_p());
    const T3DPointR PoSsRF = Plus(F, A1.Transformace(T3DPointR{0, -double(SFD), 0}));
    const T3DRect& box = CTS->p_3DRect();
    const TRectR ctBox{box.LB.x, box.RT.y, box.RT.x, box.LB.y};

    std::vector<PreparedContour> outlines;
    outlines.reserve(ObrTela.size());
    for (const ArrayOfRPoints& o : ObrTela)
      if (!o.empty()) outlines.emplace_back(o, int(o.size()) - 1);

    // The workers fill a new matrix of the same geometry: the image changes only when every row
    // was computed.
    const DensitySampler density(*model, WorkerCount());
    SampleBox sampleBox{};
    density.TissueExtent(sampleBox.xLow, sampleBox.xHigh, sampleBox.yLow, sampleBox.yHigh, sampleBox.zLow, sampleBox.zHigh);
    sampleBox.xLow = std::max(sampleBox.xLow, ctBox.Left);
    sampleBox.xHigh = std::min(sampleBox.xHigh, ctBox.Right);
    sampleBox.yLow = std::max(sampleBox.yLow, ctBox.Bottom);
    sampleBox.yHigh = std::min(sampleBox.yHigh, ctBox.Top);
    auto image = CTMatice->Copy();
    const int n = std::max(1, std::min(WorkerCount(), std::max(image->Rows(), 1)));
    std::vector<TThread_Vypocet_DRR> workers;
    workers.reserve(size_t(n));
    for (int k = 0; k < n; ++k) workers.emplace_back(density, sampleBox, outlines, ctBox, ertg, A1, F, PoSsRF, n, k, *image, PB);
    {
      StepGuard step(PB);
      if (!ParallelFor(size_t(n), [&](size_t k) { workers[k].Execute(); }, n))
        throw EVemraError("DRR Calculation error");
    }

    image->SpoctiMaxCT();
    image->NastavSirokeOkno(CTM_R, -1);
    ERTG = ertg;
    CTMatice = std::move(image);
    DRRT_ = VytvoreniDRRTextury();
  } catch (const std::exception& e) {
    ReportError("class", "TDRR", "procedure", "Vypocet", e.what());
  }
  if (Beam && std::fabs(Beam->PocG_p() - startAngle) > 1e-10) TurnGantry(*Beam, startAngle);
  if (turned && Beam->IMRTSequence_p() && Beam->IMRTSequence_p()->Gantry.size() == segmentAngles.size())
    Beam->IMRTSequence_p()->Gantry = segmentAngles;
}
