// The point (two for a wedged beam) that a beam's printed protocol proposes for a dose
// measurement: in a flat part of the field, at least 10 mm from every field edge, and where the
// ray from the focus through it enters the body.

#include "beam/beam.h"
#include "core/error_output.h"
#include "ct/body_model.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"
#include "geometry/points.h"
#include "geometry/transforms3d.h"

#include <algorithm>

namespace {

constexpr double kMinEdgeDistance = 10;  // mm
constexpr double kSearchStep = 10;       // mm
constexpr int kMaxTests = 6;
constexpr double kFlatBand = 0.9;
constexpr double kWedgeSpread = 20;  // mm either side of the point

// P lies inside the outline and at least kMinEdgeDistance from each of its edges.
bool ClearOfEdges(const ArrayOfRPoints& outline, const TPointR& P) {
  if (outline.size() < 3) return false;
  if (!PointInsideContour(outline, int(outline.size()) - 1, P)) return false;
  double nearest = 4294967295.0;
  const size_t n = outline.size();
  for (size_t i = 0; i < n; ++i) {
    // The edge back to the first point counts when the outline does not repeat it.
    const TPointR& a = outline[i];
    const TPointR& b = outline[(i + 1) % n];
    nearest = std::min(nearest, DistancePointToSegment(P, a, b));
  }
  return nearest >= kMinEdgeDistance;
}

}  // namespace

TBodyProstoru TBeam::MerBodyProPLD(ArrayOfRPoints& BodyDoProtokolu) {
  BodyDoProtokolu.clear();
  try {
    if (TechnikaOzareni == KYV) return {};
    TCTStudy* study = PlanStudy();
    TModelTela* body = StudyBodyModel();
    if (!study || !body) throw EVemraError("The beam's study has no body model");

    TPointR P{0, 0};
    if (PlanType() == _IMRT) {
      // The map must be flat within the band over two cells each way around the axis, where
      // the point is then taken.
      if (!FluencniMapa || !FluencniMapa->HasValues()) throw EVemraError("The beam has no fluence map");
      const TFluencniMapa& map = *FluencniMapa;
      const double c0 = map.NactiHodnotu(TPointR{0, 0}, 0);
      // No fluence on the axis is no place to measure.
      bool flat = c0 > 0;
      for (int j = -2; j <= 2 && flat; ++j) {
        for (int k = -2; k <= 2 && flat; ++k) {
          const double v = map.NactiHodnotu(TPointR{j * map.Grid.X, k * map.Grid.Y}, 0);
          if (v < kFlatBand * c0 || v > c0 / kFlatBand) flat = false;
        }
      }
      if (!flat) return {};
    } else {
      ArrayOfRPoints outline;
      if (MLeaf) {
        double area = 0;
        outline = ObrysMLC_IMRT(false, -1, area);
      } else {
        TCTRez* slice = CTRezZIdentifikatoru(study->Rezy_p());
        if (!slice) throw EVemraError("The beam's slice is not in its study");
        const double f = ZmenseniPoleNaVstupu(*slice, pocatecni);
        const TRozmeryPole& j = Kolimace.Rozmer;
        outline = {{-j.X1 * f, -j.Y1 * f}, {-j.X1 * f, j.Y2 * f}, {j.X2 * f, j.Y2 * f}, {j.X2 * f, -j.Y1 * f},
                   {-j.X1 * f, -j.Y1 * f}};
      }
      // The axis first, then the vertex mean of the outline and downwards from it.
      const TPointR mean = outline.empty() ? TPointR{0, 0} : ContourVertexMean(outline);
      bool found = false;
      for (int test = 0; test < kMaxTests; ++test) {
        if (test > 0) P = TPointR{mean.X, mean.Y - kSearchStep * (test - 1)};
        if (ClearOfEdges(outline, P)) {
          found = true;
          break;
        }
      }
      if (!found) return {};
    }

    ArrayOfRPoints points;
    if (Klin && (Klin->Pozice == WLeft || Klin->Pozice == WRight)) {
      points = {{P.X - kWedgeSpread, P.Y}, {P.X + kWedgeSpread, P.Y}};
    } else if (Klin) {
      points = {{P.X, P.Y - kWedgeSpread}, {P.X, P.Y + kWedgeSpread}};
    } else {
      points = {P};
    }
    for (TPointR& p : points) p = RotatePoint2D(Kolimace.Uhel, TPointR{0, 0}, p);

    // Into the patient: the beam system has its origin at the entry point, the axis along y and
    // the picture's x and y along x and z, as the beam's-eye view projects the study.
    const T3DTransformace back = T3DTransformace::InitInvMat(Uhel.PocG, -Uhel.PocStul);
    const T3DPointR entry = GetBodVstupuCP(1);
    const T3DPointR focus = GetFocus(1);
    TBodyProstoru result;
    result.reserve(points.size());
    for (const TPointR& p : points) {
      const T3DPointR space = FromLocalCoordinates(&back, nullptr, entry, T3DPointR{p.X, 0, p.Y});
      result.push_back(body->BodVstupu(space, focus, 0));
    }
    BodyDoProtokolu = std::move(points);
    return result;
  } catch (const std::exception& e) {
    BodyDoProtokolu.clear();
    ReportError("Class", "TBeam", "method", "MerBodyProPLD", e.what());
  }
  return {};
}
