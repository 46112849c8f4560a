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
#include <numbers>
#include <string>
#include <vector>

namespace {

std::atomic<int> g_failingWorker{-1};

constexpr int kSamples = 300;     // samples per ray
constexpr double kStep = 2.0;     // mm between samples

T3DPointR Plus(const T3DPointR& a, const T3DPointR& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// One worker of the calculation: everything it reads is shared and read-only while it runs; it
// writes only the rows CisloVlakna, CisloVlakna + PocetJader, ... of CTMatice.
class TThread_Vypocet_DRR {
 public:
  TThread_Vypocet_DRR(const TModelTela& NModel, const std::vector<PreparedContour>& NC, const TRectR& NCTRect,
                      float NERTG, const T3DTransformace& NA1, const T3DPointR& NO, const T3DPointR& NCP, int NPJ,
                      int NT, TCTMaticeObjekt& NCTM, TProgressBar* PrB)
      : Model(NModel), Obrys(NC), MaxRectCT(NCTRect), Ohnisko(NO), CisloVlakna(NT), A1(NA1), PoSsRF(NCP),
        ERTG(NERTG), PocetJader(NPJ), CTMatice(NCTM), PB(PrB) {}

  // Computes the worker's rows; throws on any failure, which stops the rows at that point.
  void Execute() const {
    if (g_failingWorker.load(std::memory_order_relaxed) == CisloVlakna)
      throw EVemraError("worker " + std::to_string(CisloVlakna) + " stopped");
    const double psX = CTMatice.PixelSize_p().X, psY = CTMatice.PixelSize_p().Y;
    const double Left = CTMatice.RectMM().Left, Bottom = CTMatice.RectMM().Bottom;
    const int32_t rows = CTMatice.Rows(), columns = CTMatice.Columns();
    for (int32_t i = CisloVlakna; i < rows; i += PocetJader) {
      const double y = Bottom + (i + 0.5) * psY;
      for (int32_t j = 0; j < columns; ++j) {
        const double x = Left + (j + 0.5) * psX;
        const TPointR c{x, y};
        const bool inside = std::any_of(Obrys.begin(), Obrys.end(), [&](const PreparedContour& o) { return o.Inside(c); });
        uint16_t DRRV = 0;
        if (inside) {
          const T3DPointR Q = Plus(A1.Transformace(T3DPointR{x, 0, y}), PoSsRF);
          const uint16_t v = SampleRay(Q);
          DRRV = v > 1 ? v : 1;
        }
        CTMatice.SetValueOfMatrix(i, j, DRRV);
      }
      if (PB) PB->StepIt();
    }
  }

  // The mean density x 1000 of the body along 300 samples 2 mm apart from Q towards the focus,
  // with the contrast applied to each sample; 0 when no sample meets the body.
  uint16_t SampleRay(const T3DPointR& Q) const {
    const T3DPointR D{Ohnisko.x - Q.x, Ohnisko.y - Q.y, Ohnisko.z - Q.z};
    const double L = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
    if (!(L > 0)) return 0;
    const T3DPointR step{D.x * (kStep / L), D.y * (kStep / L), D.z * (kStep / L)};
    double sum = 0;
    int count = 0;
    for (int k = 1; k <= kSamples; ++k) {
      const T3DPointR P{Q.x + k * step.x, Q.y + k * step.y, Q.z + k * step.z};
      if (!(MaxRectCT.Left < P.x && P.x < MaxRectCT.Right && MaxRectCT.Bottom < P.y && P.y < MaxRectCT.Top)) continue;
      double v = Model.RelElHustDRR(P) * 1000;
      if (v > 0) {
        if ((ERTG > 1 && v > 1100) || (ERTG < 1 && v < 700)) v = v * ERTG;
        sum += v;
        ++count;
      }
    }
    if (count == 0) return 0;
    return uint16_t(std::clamp(Round(sum / count), 0, 65535));
  }

 private:
  const TModelTela& Model;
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

T3DPointR TDRR::PointOnBeamAxis(const TBeam& Beam) {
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
    auto image = CTMatice->Copy();
    const int n = std::max(1, std::min(WorkerCount(), std::max(image->Rows(), 1)));
    std::vector<TThread_Vypocet_DRR> workers;
    workers.reserve(size_t(n));
    for (int k = 0; k < n; ++k) workers.emplace_back(*model, outlines, ctBox, ertg, A1, F, PoSsRF, n, k, *image, PB);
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
