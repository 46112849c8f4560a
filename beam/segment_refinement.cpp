// The refinement of a static segment sequence after the sequencer's first pass: segments for the
// fluence still missing, removal of segments open on one side only, leaf tips moved onto the
// fluence grid, and the markers of one level's crossings.

#include "beam/mlc_rows.h"
#include "beam/step_shoot.h"
#include "core/canvas.h"
#include "core/error_output.h"
#include "core/markers.h"
#include "core/numeric.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace mlc_rows;

namespace {

constexpr TColor kRed = 255;

// Both crossing-marker routines call this before drawing, so each point marker gets a solid
// outline and a solid fill in kRed.
void SetRedPenAndBrush(TXCanvas& Canvas) {
  RPen pen = Canvas.Pen();
  pen.Color = kRed;
  pen.Style = psSolid;
  Canvas.SetPen(pen);
  RBrush brush = Canvas.Brush();
  brush.Color = kRed;
  brush.Style = bsSolid;
  Canvas.SetBrush(brush);
}

}  // namespace

// Sequences only the fluence the current segments do not yet deliver. The difference map is put in
// place of the beam's own map for the single IMRTSequencerIIIR call, and the own map is put back
// in either case. Returns the number of segments appended, 0 without a sequence, or -1 after any
// exception, which is logged.
int32_t TBeam::DoplnSegmenty(double MinSegArea) {
  if (!IMRTSequence) return 0;
  std::unique_ptr<TFluencniMapa> own;
  bool swapped = false;
  try {
    // Taken before sequencing, so that the result counts only the segments appended. For example,
    // 12 before and 15 after gives 3.
    const int32_t start = IMRTSequence->PocetSeg;
    std::unique_ptr<TFluencniMapa> superposed;
    std::unique_ptr<TFluencniMapa> diff = VytvorSuperpADiffFluencniMapu(superposed);
    if (!diff) throw EVemraError("The difference map could not be formed");
    // Read while diff still owns the map, because the move below leaves diff empty.
    const double grid = diff->Grid.X;
    own = std::move(FluencniMapa);
    FluencniMapa = std::move(diff);
    // Set only once the swap is done, so the handler restores the own map only when it really was
    // taken out.
    swapped = true;
    const bool ok = IMRTSequencerIIIR(MinSegArea, grid, FluenceStep, true);
    // The own map is restored before ok is tested, so a failed pass also leaves the beam with its
    // own fluence.
    FluencniMapa = std::move(own);
    swapped = false;
    if (!ok) throw EVemraError("Error in method \"TBeam.IMRTSequencerIIIR\" !");
    return (IMRTSequence ? IMRTSequence->PocetSeg : 0) - start;
  } catch (const std::exception& e) {
    if (swapped) FluencniMapa = std::move(own);
    error_output::WriteLine(std::string("Unit: TBeam, method: DoplnSegmenty; Error: ") + e.what());
    return -1;
  }
}

// Walks the segments from the last to the first. It deletes each segment whose open pairs all lie
// in one half of the rows, and stops as soon as only MinPocSeg segments remain. Nothing is deleted
// when there are MinPocSeg segments or fewer. Returns the segment count that is left.
int32_t TBeam::SmazatExcentrickeSegmenty(int32_t MinPocSeg) {
  if (!IMRTSequence) return 0;
  TIMRTSequence& q = *IMRTSequence;
  int32_t count = q.PocetSeg;
  if (!(MinPocSeg < count) || q.TMLK.empty() || !MLeaf || !MLeaf->MLC) return count;
  const int32_t N = MLeaf->MLC->NumberOfLeafs;
  const double m = MLeaf->MLC->MinMezera;
  for (int32_t s = count - 1; s >= 0; --s) {
    const PTMLK& banks = q.TMLK.at(size_t(s));
    // Rows beyond the shorter bank or beyond NumberOfLeafs are never read.
    const int32_t pairs = std::min<int32_t>(N, int32_t(std::min(banks.banks[0].size(), banks.banks[1].size())));
    // These defaults make a segment with no pair wider than MinMezera fail the half test, so a
    // fully closed segment is always deleted when N is at least 2.
    int32_t first = N - 1, last = 0;
    for (int32_t p = 0; p < pairs; ++p) {
      if (std::fabs(Gap(banks, p)) > m) {
        first = p;
        break;
      }
    }
    for (int32_t p = pairs - 1; p >= 0; --p) {
      if (std::fabs(Gap(banks, p)) > m) {
        last = p;
        break;
      }
    }
    // An odd middle pair belongs to both halves.
    if (first > (N + 1) / 2 - 1 || last < N / 2) count = q.DelSegment(s);
    // DelSegment returns the new count. The walk stops once the count reaches MinPocSeg.
    if (count < MinPocSeg + 1) break;
  }
  return count;
}

// Snaps the leaf tips of each segment onto the grid of DigOptFlMapa, whose origin is the map's
// left edge. Only rows between that segment's jaws are snapped. The segment's aperture area is
// then recomputed. An error is logged, and any segments already processed stay snapped.
void TBeam::DigitalizacePozicListku() {
  if (!IMRTSequence || !IMRTSequence->DigOptFlMapa) return;
  try {
    TIMRTSequence& q = *IMRTSequence;
    const TMLC& mlc = MlcOf(MLeaf.get());
    const int32_t N = mlc.NumberOfLeafs;
    const double G = q.DigOptFlMapa->Grid.X, o = q.DigOptFlMapa->MMRect.Left;
    if (!(G > 0)) throw EVemraError("The fluence grid must be positive");
    for (int32_t s = 0; s < q.PocetSeg; ++s) {
      PTMLK& banks = q.TMLK.at(size_t(s));
      CheckBanks(banks, N);
      const JawRoles J = RolesOf(mlc.Axis, q.Kolimace.at(size_t(s)).Rozmer);
      for (int32_t p = 0; p < N; ++p) {
        const double d = MLeaf->VzdalenostListku(p);
        // Rows outside the segment's jaws are left where they are, because they deliver nothing to
        // the field.
        if (!(-d <= J.JA1 && d <= J.JA2)) continue;
        double& b0 = banks.banks[0][size_t(p)];
        double& b1 = banks.banks[1][size_t(p)];
        // Worked example with G = 2.5, o = -50 and b0 = 12: (-50 + 12) / 2.5 = -15.2, Trunc gives
        // -15, and -37.5 + 50 = 12.5. For b1 = 12: 62 / 2.5 = 24.8, ceil gives 25, and 62.5 - 50 =
        // 12.5.
        b0 = G * Trunc((o + b0) / G) - o;
        b1 = G * std::ceil((b1 - o) / G) + o;
      }
      double area = 0;
      // Moving the tips changes the aperture, so its stored area must be refreshed. The area is
      // written only where SegsArea already has a slot for this segment.
      ObrysMLC_IMRT(false, s, area);
      if (q.SegsArea.size() > size_t(s)) q.SegsArea[size_t(s)] = area;
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: TBeam, method: DigitalizacePozicListku; Error: ") + e.what());
  }
}

void TBeam::ZobrazKorenyVeFluencMape(TXCanvas& Canvas, double fPole, int32_t No, int32_t NoLevels) {
  try {
    if (!FluencniMapa || NoLevels < 1 || No < 1 || No > NoLevels) return;
    const TMLC& mlc = MlcOf(MLeaf.get());
    double mn = 0, mx = 0;
    FluencniMapa->GetMinMaxMapy(mn, mx);
    const double delta = (mx - mn) / NoLevels;
    if (!(delta > 1e-14)) return;
    // The markers stand at fPole x index: a 1 mm step on a map whose left edge is at 0 mm.
    const D2IntegerArray lists = KorenyVeFluencniMape((No - 1) * delta + 0.5 * delta + mn, mlc.MinMezera, 1.0);
    if (lists.empty()) return;
    SetRedPenAndBrush(Canvas);
    const int32_t N = mlc.NumberOfLeafs;
    // Only the first N crossing lists are drawn, one per leaf row.
    for (int32_t i = 0; i < int32_t(lists.size()) && i < N; ++i) {
      const double d = MLeaf->VzdalenostListku(i), w = mlc.GetSirkaListku(i);
      // The row offset moves by half a leaf width: downward for rows above N / 2 and upward for
      // the others.
      const double e = i > N / 2 ? d - w / 2 : d + w / 2;
      for (int32_t k : lists[size_t(i)]) DrawPointMarker(Canvas, TPointR{fPole * k, fPole * e}, kRed, -1, 1.0);
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: ZobrazKorenyVeFluencMape; Error: ") + e.what());
  }
}

// Variant for a given map FM. Here the levels are FluenceStep apart from the map minimum, rather
// than a fraction of the range. An out-of-range No returns without drawing, and that also covers
// NoLevels below 1.
void TBeam::ZobrazKorenyVeFluencMapeGridu(const TFluencniMapa* FM, TXCanvas& Canvas, double fPole, int32_t No,
                                          int32_t NoLevels, double OptRes) {
  if (!FM) return;
  try {
    if (!(FluenceStep > 1e-14) || No < 1 || No > NoLevels) return;
    const TMLC& mlc = MlcOf(MLeaf.get());
    double mn = 0, mx = 0;
    FM->GetMinMaxMapy(mn, mx);
    // For example, FluenceStep 0.5, mn 0 and No 3 give a level of 1.25.
    const double level = (No - 1) * FluenceStep + 0.5 * FluenceStep + mn;
    D2IntegerArray lists;
    try {
      // A failure in the crossing search is logged under the search's own name and ends the call
      // with nothing drawn.
      lists = step_shoot::Crossings(*this, *FM, level, mlc.MinMezera, OptRes, false);
    } catch (const std::exception& e) {
      error_output::WriteLine(std::string("Class: TBeam, method: KorenyVeFluencniMape; Error: ") + e.what());
      return;
    }
    SetRedPenAndBrush(Canvas);
    for (int32_t i = 0; i < int32_t(lists.size()); ++i) {
      const double c = step_shoot::PairCentre(*MLeaf, i);
      for (int32_t k : lists[size_t(i)])
        DrawPointMarker(Canvas, TPointR{fPole * (FM->MMRect.Left + k * OptRes), fPole * (-c)}, kRed, -1, 1.0);
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: ZobrazKorenyVeFluencMapeGridu; Error: ") + e.what());
  }
}
