// Where a vertical line near the middle of each outline crosses it, slice by slice: one point
// sequence per curve, following concave outlines from the previous slice's choice.

#include "core/error_output.h"
#include "ct/study.h"
#include "geometry/curves.h"
#include "geometry/envelopes.h"
#include "geometry/points.h"
#include "machines/bolus.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <string>

namespace {

// The crossing at an even position (0, 2, ...) whose y lies nearest y; the first when none.
TPointR NearestEven(const ArrayOfRPoints& X, double y) {
  double best = 99999999;
  TPointR chosen = X.front();
  for (size_t k = 0; k < X.size(); k += 2) {
    const double d = std::fabs(X[k].Y - y);
    if (d < best) {
      best = d;
      chosen = X[k];
    }
  }
  return chosen;
}

// The crossings of outline C, relative to its box centre, with a vertical line moved 1 mm to
// the right while it meets the outline an odd number of times. Empty when nothing is met.
ArrayOfRPoints Crossings(const ArrayOfRPoints& C) {
  const ArrayOfRPoints S = SnapContourToGrid(C, 0.001);
  if (S.size() < 3) return {};
  const TRectR box = BoundingRectR(S);
  const TPointR c = RectRCentre(box);
  ArrayOfRPoints rel = S;
  for (TPointR& p : rel) {
    p.X -= c.X;
    p.Y -= c.Y;
  }
  // Past the right edge no crossing is left, so the search ends.
  const double reach = (box.Right - box.Left) / 2 + 1;
  for (double x = 0; x <= reach; x += 1) {
    ArrayOfRPoints X = CrossingsWithVerticalLine(rel, {x, 0});
    if (X.size() % 2 == 0) {
      std::sort(X.begin(), X.end(), [](const TPointR& a, const TPointR& b) { return a.Y < b.Y; });
      return X;
    }
  }
  return {};
}

}  // namespace

ArrayOfBodyProstoru TCTStudy::AnalyzaPocPrusecikuEkvidistObrysu(const QString& IDStr, const TBolus* Bolus) const {
  ArrayOfBodyProstoru result;
  try {
    // The outlines to analyse: per curve, per slice, the points and the z.
    std::vector<std::vector<std::pair<ArrayOfRPoints, double>>> curves;
    if (Bolus) {
      curves.emplace_back();
      if (Bolus->Kontura) {
        for (int32_t i = 0; i < Bolus->Kontura->Count(); ++i) {
          const TKonturaBolusu* k = Bolus->Kontura->ItemAs<TKonturaBolusu>(i);
          if (!k) throw EVemraError("the bolus contour list holds something else");
          curves.back().emplace_back(k->Bod, k->Sour);
        }
      }
    } else {
      const TSchemaKrivekStruktury s = ZjistiSchemaKrivek(IDStr, false);
      for (const int32_t ID : s.Index) {
        curves.emplace_back();
        for (int32_t i = s.Min; i <= s.Max; ++i) {
          curves.back().emplace_back(Rez(i)->ZiskejKrivkuStruktury(IDStr, ID), Rez(i)->Souradnice_p());
        }
      }
    }
    for (const auto& slices : curves) {
      result.emplace_back();
      TBodyProstoru& seq = result.back();
      ArrayOfRPoints firstCrossings;
      for (const auto& [outline, z] : slices) {
        if (outline.empty()) continue;
        const ArrayOfRPoints X = Crossings(outline);
        if (X.empty()) continue;
        if (seq.empty()) firstCrossings = X;
        if (seq.size() == 1) {
          // The first point is chosen again now that the second slice shows the way.
          const TPointR f = firstCrossings.size() >= 3 && X.size() == 2 ? NearestEven(firstCrossings, X.front().Y)
                                                                         : firstCrossings.front();
          seq[0].x = f.X;
          seq[0].y = f.Y;
        }
        const TPointR p = X.size() >= 3 && !seq.empty() ? NearestEven(X, seq.back().y) : X.front();
        seq.push_back({p.X, p.Y, z});
      }
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TCTStudy, function: AnalyzaPocPrusecikuEkvidistObrysu; Error: ") +
                            e.what());
  }
  return result;
}
