// Structures built from one structure: the internal target volume swept between two studies of
// the same patient, and the stretch of a structure along the slice axis.

#include "core/desktop.h"
#include "core/error_output.h"
#include "ct/study.h"
#include "geometry/contour_tests.h"
#include "geometry/envelopes.h"
#include "geometry/points.h"
#include "geometry/transforms3d.h"
#include "plan/isolines.h"
#include "structures/mask_grid.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

namespace {

// Ten steps give eleven sweep positions, l = 0, 0.1, …, 1, from the first study's curves to the
// second's.
constexpr int kSweepSteps = 10;

// Beeps, then shows the text with an OK button only; callers return right after it.
void Refuse(const char* text) {
  Desktop().Beep();
  TMessageRequest m;
  m.Text = QString::fromLatin1(text);
  m.Typ = 0;  // OK only
  Desktop().ShowMessage(m);
}

T3DPointR BoxCentre(const T3DRect& R) {
  return {(R.LB.x + R.RT.x) / 2, (R.LB.y + R.RT.y) / 2, (R.LB.z + R.RT.z) / 2};
}

// One side of the pairs: a curve and its z per pair.
struct Side {
  // curves[i] lies at z[i]; the two vectors always grow together.
  D2ArrayOfRPoints curves;
  std::vector<double> z;
};

// The curves of run [a, b] of study S, N of them: slice by slice when the run holds N slices,
// else stretched by blending the slices round evenly spaced target positions.
Side RunCurves(const TCTStudy& S, const QString& ID, int32_t k, int32_t a, int32_t b, int32_t N, double zShift) {
  // Yields exactly N curves. When the run holds N slices, they are taken as they are; otherwise
  // the ends are kept and interior curves are blended at evenly spaced positions.
  Side s;
  const double za = S.Rez(a)->Souradnice_p(), zb = S.Rez(b)->Souradnice_p();
  for (int32_t i = 0; i < N; ++i) {
    if (b - a + 1 == N) {
      s.curves.push_back(S.Rez(a + i)->ZiskejKrivkuStruktury(ID, k));
      s.z.push_back(S.Rez(a + i)->Souradnice_p() + zShift);
      continue;
    }
    if (i == 0 || i == N - 1) {
      const TCTRez& r = *S.Rez(i == 0 ? a : b);
      s.curves.push_back(r.ZiskejKrivkuStruktury(ID, k));
      s.z.push_back(r.Souradnice_p() + zShift);
      continue;
    }
    // For za = 0, zb = 30 and N = 7, the targets are 5, 10, …, 25 between the kept ends.
    const double zt = za + i * (zb - za) / (N - 1);
    int32_t ind = -1;
    S.NejblizsiTrRez(zt, ind);
    if (ind < 0) throw EVemraError("no transverse slice near the target position");
    // The nearest slice may lie above zt. Stepping down one slice makes lo ≤ zt < hi when z rises
    // with index.
    if (S.Rez(ind)->Souradnice_p() > zt) --ind;
    if (ind < 0 || ind + 1 >= S.GetNumberTrCT()) throw EVemraError("the target position lies outside the slices");
    const TCTRez& lo = *S.Rez(ind);
    const TCTRez& hi = *S.Rez(ind + 1);
    // w is zt's fraction of the way from lo to hi, used as the blend weight.
    const double w = (zt - lo.Souradnice_p()) / (hi.Souradnice_p() - lo.Souradnice_p());
    s.curves.push_back(InterpolaceKrivky(lo.ZiskejKrivkuStruktury(ID, k), hi.ZiskejKrivkuStruktury(ID, k), w));
    s.z.push_back(zt + zShift);
  }
  return s;
}

}  // namespace

void TCTStudy::VytvoreniITV(double zds, const TCTStudy* SecondCTS, const QString& Podklad_ID, const TStructura& ITV) {
  try {
    if (!SecondCTS) throw EVemraError("no second study");
    const TSchemaKrivekStruktury s1 = ZjistiSchemaKrivek(Podklad_ID, false);
    const TSchemaKrivekStruktury s2 = SecondCTS->ZjistiSchemaKrivek(Podklad_ID, false);
    // Refuse returns nothing, so each of these returns ends the method right after the message.
    if (s1.Min > s1.Max || s2.Min > s2.Max) return Refuse("Missing selected structure in one or both studies.");
    if (s1.Index.size() != s2.Index.size()) return Refuse("Indexes of curves are different in both studies.");
    if (s1.Index.size() > 1) return Refuse("Structure of curves is too complicated.");
    // Each study's own single curve; the new curves take this study's number.
    const int32_t k = s1.Index[0], k2 = s2.Index[0];
    const T3DPointR C1 = BoxCentre(KvadrOpsany(Podklad_ID, k));
    T3DPointR C2 = BoxCentre(SecondCTS->KvadrOpsany(Podklad_ID, k2));
    // zds moves the second study's centre into the first study's z. L is the distance between the
    // two centres, and dz is the z part of their unit direction, or 0 when the centres coincide.
    C2.z += zds;
    const double L = C1.DistanceFrom(C2);
    const double dz = L > 0 ? UnitDirection3D(C1, C2).z : 0.0;

    // Only the first run of each study's single curve is used.
    const TPoint run1 = s1.Usek[0][0], run2 = s2.Usek[0][0];
    // N is the longer run's slice count; the shorter run is stretched to match. Runs 3..7 and
    // 10..17 hold 5 and 8 slices, so N = 8.
    const int32_t N = std::max(run1.Y - run1.X, run2.Y - run2.X) + 1;
    const Side A = RunCurves(*this, Podklad_ID, k, run1.X, run1.Y, N, 0.0);
    const Side B = RunCurves(*SecondCTS, Podklad_ID, k2, run2.X, run2.Y, N, zds);

    const int32_t n = GetNumberTrCT();
    std::vector<D2ArrayOfRPoints> collected(size_t(std::max(n, 0)));
    for (int s = 0; s <= kSweepSteps; ++s) {
      const double l = double(s) / kSweepSteps;
      for (int32_t i = 0; i < N; ++i) {
        ArrayOfRPoints K = InterpolaceKrivky(A.curves[size_t(i)], B.curves[size_t(i)], l);
        if (K.empty()) continue;
        int32_t ind = -1;
        // Each swept curve goes to the slice nearest the first study's z plus l·L·dz, so the sweep
        // follows the z change between the centres.
        NejblizsiTrRez(A.z[size_t(i)] + l * L * dz, ind);
        if (ind >= 0) collected[size_t(ind)].push_back(std::move(K));
      }
    }
    // zMin and zMax span the z of both sides, with the shift included; slices outside this span
    // get nothing.
    double zMin = A.z.front(), zMax = A.z.front();
    for (const std::vector<double>* v : {&A.z, &B.z}) {
      for (const double z : *v) {
        zMin = std::min(zMin, z);
        zMax = std::max(zMax, z);
      }
    }
    for (int32_t r = 0; r < n; ++r) {
      TCTRez& rez = *Rez(r);
      const double z = rez.Souradnice_p();
      const D2ArrayOfRPoints& K = collected[size_t(r)];
      if (z < zMin || z > zMax || K.empty()) continue;
      // The mask box covers every curve collected for this slice.
      TRectR box = BoundingRectR(K.front());
      for (const ArrayOfRPoints& c : K) box = UnionRectR(box, BoundingRectR(c));
      T2D_DoseField mask = MaskOverBox(box);
      for (uint32_t j = 0; j < mask.Dim.Y; ++j) {
        for (uint32_t i = 0; i < mask.Dim.X; ++i) {
          const TPointR P = mask.GetPixel(int32_t(j), int32_t(i));  // row j, column i
          bool inside = false;
          for (const ArrayOfRPoints& c : K) {
            if (PointInsideContour(c, int(c.size()) - 1, P)) {
              inside = true;
              break;
            }
          }
          // Cells inside any collected curve get 1.0 and the rest 0.8. VypocetIsodosy(90, mask)
          // then traces the outline from these two values.
          mask.SetDose(int32_t(j), int32_t(i), inside ? 1.0 : 0.8);
        }
      }
      const D2ArrayOfRPoints outlines = VypocetIsodosy(90, mask);
      if (outlines.empty()) continue;
      TObrysStruktury* o = rez.ZiskejObrysStruktury(ITV.Popis);
      if (!o) {
        auto created = std::make_unique<TObrysStruktury>(ITV.Popis, true, false);
        o = created.get();
        rez.PridejObrysStruktury(created);
      }
      // Only the first traced outline is kept, numbered with this study's curve number k.
      o->PridaniKrivky(outlines.front(), k);
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TCTStudy, Function: VytvoreniITV;Error: ") + e.what());
  }
}

// Copies the outlines of IDPodkladu under Struct's ID. Slices within Lem of the lowest or highest
// drawn slice get a copy of that end slice's outline.
void TCTStudy::IMRTExpanzeStruktury(const TStructura& Struct, double Lem, const QString& IDPodkladu) {
  const TSchemaKrivekStruktury s = ZjistiSchemaKrivek(IDPodkladu, false);
  if (s.Min > s.Max) return;
  const int32_t n = GetNumberTrCT();
  auto copyOnto = [&](int32_t from, int32_t to) {
    const TObrysStruktury* o = Rez(from)->ZiskejObrysStruktury(IDPodkladu);
    if (!o) return;
    std::unique_ptr<TObrysStruktury> c = o->Copy();
    if (!c) throw EVemraError("an outline could not be copied");
    c->setIDStruktury_p(Struct.Popis);
    Rez(to)->PridejObrysStruktury(c);
  };
  const double zMin = Rez(s.Min)->Souradnice_p(), zMax = Rez(s.Max)->Souradnice_p();
  for (int32_t j = 0; j < s.Min; ++j) {
    // For zMin = 20 and Lem = 6, every lower-index slice with z from 14 to 26 receives the outline
    // of slice Min.
    if (std::fabs(Rez(j)->Souradnice_p() - zMin) <= Lem) copyOnto(s.Min, j);
  }
  // Slices from Min to Max receive their own outline, if they have one.
  for (int32_t j = s.Min; j <= s.Max; ++j) copyOnto(j, j);
  for (int32_t j = s.Max + 1; j < n; ++j) {
    if (std::fabs(Rez(j)->Souradnice_p() - zMax) <= Lem) copyOnto(s.Max, j);
  }
}
