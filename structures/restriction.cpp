// One structure clipped by another on the transverse slices: exactly, curve by curve, with the
// polygon boolean, or through a sampled mask traced back into outlines.

#include "core/error_output.h"
#include "core/numeric.h"
#include "core/progress_bar.h"
#include "ct/study.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"
#include "geometry/points.h"
#include "plan/isolines.h"
#include "structures/mask_grid.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace {

// Whether slice position r is to be treated; CRS has been checked against the slice count.
bool Selected(const std::vector<int32_t>& CRS, int32_t r) {
  return CRS.empty() || std::find(CRS.begin(), CRS.end(), r) != CRS.end();
}

void CheckArguments(uint8_t Typ, const std::vector<int32_t>& CRS, int32_t n) {
  if (Typ < 1 || Typ > 3) throw EVemraError("unknown kind of restriction " + std::to_string(Typ));
  for (const int32_t r : CRS) {
    if (r < 0 || r >= n) throw EVemraError("slice position " + std::to_string(r) + " names no transverse slice");
  }
}

// A structure's curves on one slice resampled to about a point per millimetre, with the boxes
// of those kept (more than three points).
struct ResampledSet {
  D2ArrayOfRPoints curves;
  std::vector<TRectR> boxes;
};

ResampledSet Resampled(const TObrysStruktury* o) {
  ResampledSet s;
  if (!o) return s;
  for (int32_t c = 0; c < o->PocetKrivek(); ++c) {
    const ArrayOfRPoints& K = o->Krivka(c).BodyKrivky;
    if (K.empty()) continue;
    const int32_t n = Round(PolylineLength(K));
    if (n <= 3) continue;
    ArrayOfRPoints R = ObrysEkvidistBodu(K, n);
    if (R.size() <= 3) continue;
    s.boxes.push_back(BoundingRectR(R));
    s.curves.push_back(std::move(R));
  }
  return s;
}

bool InAny(const ResampledSet& s, const TPointR& P) {
  for (size_t k = 0; k < s.curves.size(); ++k) {
    if (PointInRectR(s.boxes[k], P) && PointInsideContour(s.curves[k], int(s.curves[k].size()) - 1, P)) return true;
  }
  return false;
}

// The progress bar's next position: one on, or back to the start at the end.
void Advance(TProgressBar* PB) {
  if (!PB) return;
  PB->setPosition(PB->Position() >= PB->Max() ? PB->Min() : PB->Position() + 1);
}

}  // namespace

void TCTStudy::OmezeniStrukturyStrukturou_FAST(uint8_t Typ, const QString& IDStr1, const QString& IDStr2,
                                               const std::vector<int32_t>& CRS) {
  try {
    const int32_t n = GetNumberTrCT();
    CheckArguments(Typ, CRS, n);
    for (int32_t r = 0; r < n; ++r) {
      if (!Selected(CRS, r)) continue;
      TCTRez& rez = *Rez(r);
      TObrysStruktury* O1 = rez.ZiskejObrysStruktury(IDStr1);
      const TObrysStruktury* O2 = rez.ZiskejObrysStruktury(IDStr2);
      if (!O1 || !O2 || O1 == O2) continue;
      // The curves held on arrival, each processed once; pieces added below are not.
      std::vector<TKrivkaObrysu*> arrived;
      for (int32_t c = 0; c < O1->PocetKrivek(); ++c) arrived.push_back(&O1->Krivka(c));
      for (TKrivkaObrysu* K : arrived) {
        const D2ArrayOfRPoints pieces = rez.OriznutiKrivkyStrukturou(Typ, O2, K->BodyKrivky);
        if (pieces.empty()) {
          for (int32_t c = 0; c < O1->PocetKrivek(); ++c) {
            if (&O1->Krivka(c) == K) {
              O1->Krivky_p().DeleteItem(c);
              break;
            }
          }
          continue;
        }
        // The first piece keeps the curve's number, every further one takes the next free one.
        K->BodyKrivky = pieces.front();
        for (size_t p = 1; p < pieces.size(); ++p) O1->PridaniKrivky(pieces[p], 0);
      }
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TCTStudy, Procedure: OmezeniStrukturyStrukturou; Error: ") + e.what());
  }
}

void TCTStudy::OmezeniStrukturyStrukturou_SLOW(uint8_t Typ, const QString& IDStr1, const QString& IDStr2,
                                               const std::vector<int32_t>& CRS, TProgressBar* PB) {
  const int32_t savedMax = PB ? PB->Max() : 0;
  try {
    const int32_t n = GetNumberTrCT();
    CheckArguments(Typ, CRS, n);
    if (PB) {
      PB->setMax(n);
      PB->setPosition(PB->Min());
    }
    for (int32_t r = 0; r < n; ++r) {
      TCTRez& rez = *Rez(r);
      TObrysStruktury* O1 = Selected(CRS, r) ? rez.ZiskejObrysStruktury(IDStr1) : nullptr;
      if (O1) {
        const ResampledSet A = Resampled(O1);
        const ResampledSet B = Resampled(rez.ZiskejObrysStruktury(IDStr2));
        D2ArrayOfRPoints outlines;
        if (!A.curves.empty()) {
          TRectR box = A.boxes.front();
          for (const TRectR& b : A.boxes) box = UnionRectR(box, b);
          for (const TRectR& b : B.boxes) box = UnionRectR(box, b);
          T2D_DoseField mask = MaskOverBox(box);
          const uint32_t nx = mask.Dim.X, ny = mask.Dim.Y;
          for (uint32_t j = 0; j < ny; ++j) {
            for (uint32_t i = 0; i < nx; ++i) {
              const TPointR P = mask.GetPixel(int32_t(j), int32_t(i));  // row j, column i
              bool inside = InAny(A, P);
              if (!B.curves.empty()) {
                if (Typ == 1) inside = inside || InAny(B, P);
                if (Typ == 2) inside = inside && InAny(B, P);
                if (Typ == 3) inside = inside && !InAny(B, P);
              }
              mask.SetDose(int32_t(j), int32_t(i), inside ? 1.0 : 0.8);
            }
          }
          outlines = VypocetIsodosy(90, mask);
        }
        O1->ZrusKrivky();
        for (const ArrayOfRPoints& K : outlines) O1->PridaniKrivky(SmoothCurve(K, 1, 3, true), 0);
      }
      Advance(PB);
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TCTStudy, procedure: OmezeniStrukturyStrukturouII; Error: ") +
                            e.what());
  }
  if (PB) PB->setMax(savedMax);
}
