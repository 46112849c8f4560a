// The beam's-eye-view picture: the study's structures projected through the source onto the
// plane at the beam's exit point, run by run, with their envelopes.

#include "core/error_output.h"
#include "ct/bev_picture.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "geometry/curves.h"
#include "geometry/envelopes.h"
#include "geometry/polygon_boolean.h"

#include <algorithm>
#include <cmath>

namespace {

// INT32 max as a double: projected coordinates are kept within the 32-bit integer range.
constexpr double kLimit = 2147483647.0;

double Clamp(double v) { return std::clamp(v, -kLimit, kLimit); }

}  // namespace

T3DPointR TBevRez::Frame::ToBeam(const T3DPointR& P) const { return ToLocalCoordinates(&Transf, nullptr, Origin, P); }

// Intersects the ray from the source F through the point, in beam coordinates, with the plane y =
// E.y. For example, with F.y = 0, E.y = 1000 and q.y = 500, t = 2 and the offsets from F double. A
// point level with the source gives an infinite t, which clamping bounds to ±kLimit.
TPointR TBevRez::Frame::Project(const T3DPointR& P, bool clamp) const {
  const T3DPointR q = ToBeam(P);
  const T3DPointR d{q.x - F.x, q.y - F.y, q.z - F.z};
  double t = (E.y - F.y) / d.y;
  if (!clamp) return {F.x + t * d.x, F.z + t * d.z};
  t = Clamp(t);
  return {Clamp(F.x + t * d.x), Clamp(F.z + t * d.z)};
}

// In DDMode only Result gets the envelopes. Otherwise the projected curves are appended to
// ObrysStruktury3D[k] and the envelopes are merged into ObrysStruktury2D[k], both of which must
// already hold an entry k. Errors are reported, not rethrown.
void TBevRez::TvorbaBEVObrysu(D2ArrayOfRPoints& Result, bool DDMode, const TStructura& S, int32_t k, const Frame& Fr,
                              double IsocZ) {
  try {
    Result.clear();
    if (!CTS) throw EVemraError("The picture has no study");
    TSchemaKrivekStruktury_3D schema = CTS->ZjistiSchemaKrivek_pro3D(S.Popis_p(), false);
    // A structure with more than ten curve indices yields nothing.
    if (schema.Index.size() > 10) return;
    const bool transitions = !schema.Predel.empty();
    for (size_t id = 0; id < schema.Index.size() && id < schema.Usek.size(); ++id) {
      std::vector<TPoint>& runs = schema.Usek[id];
      // Runs that end before they start are dropped; a run starting where the one before ends
      // joins it.
      for (size_t r = runs.size(); r-- > 0;)
        if (runs[r].X > runs[r].Y) runs.erase(runs.begin() + std::ptrdiff_t(r));
      // Walking backwards keeps erasing from shifting unvisited runs; for example (2,5),(5,8)
      // becomes (2,8).
      for (size_t r = runs.size(); r-- > 1;)
        if (runs[r].X == runs[r - 1].Y) {
          runs[r - 1].Y = runs[r].Y;
          runs.erase(runs.begin() + std::ptrdiff_t(r));
        }
      const int32_t curveId = schema.Index[id];
      for (const TPoint& run : runs) {
        const int32_t a = run.X, b = run.Y;
        D2ArrayOfRPoints set;
        for (int32_t s = a; s <= b; ++s) {
          int32_t n = -1;
          // A transition entry (a+1, 0) on the first slice, or (b-1, 1) on the last, names the
          // neighbour slice whose curve stands in when this slice has none.
          for (const TPoint& t : schema.Predel) {
            if (s == a && t.X == a + 1 && t.Y == 0) { n = s + 1; break; }
            if (s != a && s == b && t.X == b - 1 && t.Y == 1) { n = s - 1; break; }
          }
          const TCTRez* slice = CTS->Rez(s);
          if (!slice) throw EVemraError("The study has no slice " + std::to_string(s));
          const double zs = slice->IdentifikaceRezu.Souradnice;
          auto curveOf = [&](const TCTRez* r) {
            const TObrysStruktury* o = r ? r->ZiskejObrysStruktury(S.Popis_p()) : nullptr;
            return o ? o->VyberKrivku(curveId) : ArrayOfRPoints{};
          };
          ArrayOfRPoints curve = curveOf(slice);
          double z = zs;
          if (n >= 0 && curve.empty()) {
            const TCTRez* other = CTS->Rez(n);
            curve = curveOf(other);
            const double zn = other ? other->IdentifikaceRezu.Souradnice : zs;
            // A borrowed curve is moved one spacing outward only when three spacings exceed the
            // distance to the isocentre. For example, zs = 10, zn = 12.5 and IsocZ = 15 give 7.5 >
            // 5, so z = 7.5.
            if (3 * std::abs(zs - zn) > std::abs(IsocZ - zs)) z = zs + (zs - zn);
          }
          ArrayOfRPoints projected;
          projected.reserve(curve.size());
          for (const TPointR& p : curve) projected.push_back(Fr.Project(T3DPointR{p.X, p.Y, z}, true));
          if (!DDMode) ObrysStruktury3D[size_t(k)].push_back(projected);
          set.push_back(std::move(projected));
        }
        double yMin = 0, yMax = 0;
        // The envelope of a run is built from the extremes of all its projected curves together.
        const ArrayOfRPoints extremes = OutlineFromCurveExtremes(set, yMin, yMax);
        ArrayOfRPoints W = Obalka_Obrysu(set, extremes, yMin, yMax);
        if (!transitions && !DDMode) W = SmoothCurve(W, 1, 3, true);
        // Envelopes of three points or fewer are dropped.
        if (W.size() <= 3) continue;
        if (DDMode) {
          Result.push_back(std::move(W));
        } else {
          D2ArrayOfRPoints& entry = ObrysStruktury2D[size_t(k)];
          entry.push_back(std::move(W));
          // Uniting with the earlier envelopes merges overlapping runs into one set.
          entry = UnionOfCurveSet(entry);
        }
      }
    }
  } catch (const std::exception& e) {
    // Result keeps whatever envelopes were added before the failure.
    ReportError("Class", "TBevRez", "method", "TvorbaBEVObrysu", e.what());
  }
}

// Finds the structure by case-insensitive name; its position in the study's list is the index into
// ObrysStruktury2D. An absent name or an index past the end gives an empty set.
D2ArrayOfRPoints TBevRez::GetObrysStruktury2D(const QString& Nazev) const {
  if (!CTS || !CTS->Struktury_p()) return {};
  const TStructury& list = *CTS->Struktury_p();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TStructura* s = list.Struktura(i);
    if (s && s->Popis_p().compare(Nazev, Qt::CaseInsensitive) == 0)
      return size_t(i) < ObrysStruktury2D.size() ? ObrysStruktury2D[size_t(i)] : D2ArrayOfRPoints{};
  }
  return {};
}
