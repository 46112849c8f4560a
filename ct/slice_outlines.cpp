// The slice's structure outlines: finding, adding, replacing and removing them and their curves,
// and the edits of all outlines.

#include "ct/slice.h"

#include "core/error_output.h"
#include "core/numeric.h"
#include "core/text_compare.h"
#include "ct/curve_union.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"
#include "geometry/points.h"
#include "geometry/polygon_boolean.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

// Writes the prefix and the exception text as one line.
void WriteError(const char* prefix, const std::exception& e) { error_output::WriteLine(std::string(prefix) + e.what()); }

}  // namespace

TObrysStruktury& TCTRez::Obrys(int32_t i) const {
  auto* o = ObrysyStruktur.ItemAs<TObrysStruktury>(i);
  // Throwing instead of returning null means a foreign item aborts every loop over outlines in
  // this file. The loops that catch exceptions report it and stop.
  if (!o) throw EVemraError("The slice holds an item that is not a structure outline");
  return *o;
}

// --- Finding --------------------------------------------------------------------------------

TObrysStruktury* TCTRez::ZiskejObrysStruktury(const QString& IDStr) const {
  for (int32_t i = 0; i < PocetObrysu(); ++i) {
    TObrysStruktury& o = Obrys(i);
    // The first match wins, so of two IDs that differ only in ASCII case the earlier outline
    // always shadows the later one.
    if (SameTextIgnoringAsciiCase(o.IDStruktury, IDStr)) return &o;
  }
  return nullptr;
}

ArrayOfRPoints TCTRez::ZiskejKrivkuStruktury(const QString& IDStr, int32_t IDKr) const {
  const TObrysStruktury* o = ZiskejObrysStruktury(IDStr);
  // A missing outline gives an empty array. What an unknown curve ID gives is left to VyberKrivku.
  return o ? o->VyberKrivku(IDKr) : ArrayOfRPoints{};
}

bool TCTRez::KrivkaJeInterpolovana(const QString& IDStr, int32_t IDKr) const {
  const TObrysStruktury* o = ZiskejObrysStruktury(IDStr);
  const TKrivkaObrysu* k = o ? o->GetKrivku(IDKr) : nullptr;
  return k && k->Interpol;
}

// Among the outlines whose UvnitrStruktury accepts the point, this takes each one's first curve
// that contains it. It returns the outline whose curve has the smallest mean distance to the
// point: 12 against 8 picks the outline at 8.
TObrysStruktury* TCTRez::VybranaKrivkaStruktury(const TPointR& Bod, int32_t& IDKrivky) const {
  try {
    // Starts at the int32 maximum, so a mean distance at or above it is never chosen.
    double best = 2147483647.0;
    TObrysStruktury* found = nullptr;
    int32_t foundCurve = 0;
    for (int32_t i = 0; i < PocetObrysu(); ++i) {
      TObrysStruktury& o = Obrys(i);
      if (!o.UvnitrStruktury(Bod)) continue;
      for (int32_t j = 0; j < o.PocetKrivek(); ++j) {
        const TKrivkaObrysu& k = o.Krivka(j);
        if (!PointInsideContour(k.BodyKrivky, int(k.BodyKrivky.size()) - 1, Bod)) continue;
        const double d = PrumernaVzdalenostBoduOdBoduObrysu(k.BodyKrivky, Bod);
        if (d < best) {  // ties keep the earlier outline
          best = d;
          found = &o;
          foundCurve = k.ID;
        }
        break;  // only the outline's first containing curve counts
      }
    }
    // IDKrivky is written only on success, so on a miss or an error the caller's value is
    // unchanged.
    if (found) IDKrivky = foundCurve;
    return found;
  } catch (const std::exception& e) {
    WriteError("Class: TCTRez, function: VybranaKrivkaStruktury; ", e);
    return nullptr;
  }
}

bool TCTRez::BodJeVRovineRezu(const T3DPoint& B) const {
  switch (IdentifikaceRezu.Rovina) {
    // The rounded plane coordinate must equal the point's coordinate exactly: a coordinate of 12.4
    // matches z 12. Oblique and portfilm slices never match.
    case transverzalni: return Round(IdentifikaceRezu.Souradnice) == B.z;
    case sagitalni: return Round(IdentifikaceRezu.Souradnice) == B.x;
    case frontalni: return Round(IdentifikaceRezu.Souradnice) == B.y;
    default: return false;
  }
}

// --- Adding, replacing, removing -----------------------------------------------------------

void TCTRez::PridejObrysStruktury(std::unique_ptr<TObrysStruktury>& ObrStr) {
  if (!ObrStr) return;
  // An outline with an existing ID is not added, and the incoming one stays with the caller. When
  // it is the very object the list holds, the release stops the caller's pointer from deleting
  // what the list owns.
  if (const TObrysStruktury* held = ZiskejObrysStruktury(ObrStr->IDStruktury)) {
    if (held == ObrStr.get()) (void)ObrStr.release();  // the slice already owns it
    return;
  }
  ObrysyStruktur.Add(std::move(ObrStr));
}

void TCTRez::NahradObrysStruktury(std::unique_ptr<TObrysStruktury>& ObrStr) {
  if (!ObrStr) return;
  TObrysStruktury* old = ZiskejObrysStruktury(ObrStr->IDStruktury);
  // Only replaces an outline that already exists: an unknown ID is a no-op, and the caller keeps
  // its pointer.
  if (!old) return;
  if (old == ObrStr.get()) {
    (void)ObrStr.release();  // the slice already owns it
    return;
  }
  // The new outline takes the old one's place in the list, and the assignment destroys the old
  // one.
  ObrysyStruktur.items()[size_t(ObrysyStruktur.IndexOf(old))] = std::move(ObrStr);
}

void TCTRez::ZrusObrysStruktury(const QString& IDStr) {
  if (const TObrysStruktury* o = ZiskejObrysStruktury(IDStr)) ObrysyStruktur.DeleteItem(ObrysyStruktur.IndexOf(o));
}

void TCTRez::ZrusKrivkuStruktury(const QString& IDStr, int32_t IDKr) {
  TObrysStruktury* o = ZiskejObrysStruktury(IDStr);
  if (!o) return;
  o->ZrusKrivku(IDKr);
  // Removing the last curve removes the whole outline, so no empty outline remains.
  if (o->PocetKrivek() == 0) ObrysyStruktur.DeleteItem(ObrysyStruktur.IndexOf(o));
}

void TCTRez::SetInterpolaceProKrivku(const QString& IDStr, int32_t IDKr, bool Interpolace) {
  TObrysStruktury* o = ZiskejObrysStruktury(IDStr);
  if (!o) return;
  // A positive IDKr sets one curve, if it exists. Zero or a negative value sets every curve of the
  // outline.
  if (IDKr > 0) {
    if (TKrivkaObrysu* k = o->GetKrivku(IDKr)) k->Interpol = Interpolace;
    return;
  }
  for (int32_t j = 0; j < o->PocetKrivek(); ++j) o->Krivka(j).Interpol = Interpolace;
}

bool TCTRez::DeleteCurveAt(TObrysStruktury& o, int32_t j) {
  o.Krivky.DeleteItem(j);
  // A true return means the outline itself was deleted, and the caller's reference o is no longer
  // usable.
  if (o.PocetKrivek() > 0) return false;
  ObrysyStruktur.DeleteItem(ObrysyStruktur.IndexOf(&o));
  return true;
}

// --- Edits ----------------------------------------------------------------------------------

void TCTRez::SmoothKrivkyStruktury(const QString& IDStr, int32_t IDKr) {
  // IDKr 0 smooths every curve. Otherwise only curves with that ID are smoothed.
  TObrysStruktury* o = ZiskejObrysStruktury(IDStr);
  if (!o) return;
  int32_t j = 0;
  while (j < o->PocetKrivek()) {
    TKrivkaObrysu& k = o->Krivka(j);
    if (IDKr != 0 && k.ID != IDKr) {
      ++j;
      continue;
    }
    k.BodyKrivky = SmoothCurve(k.BodyKrivky, 1, 3, true);
    // A curve left with fewer than four points is deleted. j does not advance, because the next
    // curve shifts down into index j.
    if (k.BodyKrivky.size() >= 4) {
      ++j;
    } else if (DeleteCurveAt(*o, j)) {
      // Must return here, because o was deleted with its last curve.
      return;  // the outline is gone with its last curve
    }
  }
}

bool TCTRez::StrukturaSeKresli(const QString& IDStr) const {
  const TStructury* set = StrukturyVlastnika();
  const TStructura* s = set ? set->ZiskejStrukturu(IDStr) : nullptr;
  // False when there is no owner set, no such structure, or its Kresleni flag is off.
  return s && s->Kresleni;
}

namespace {

// Applies f to every point of every curve of the outlines that `take` accepts; the first
// failure writes the line and stops, the outlines edited before it stay edited.
void EditOutlines(const TCTRez& slice, const char* line, const std::function<bool(const TObrysStruktury&)>& take,
                  const std::function<void(ArrayOfRPoints&)>& edit) {
  // take runs once for each outline before that outline's curves. An exception from take or edit
  // ends the whole walk.
  try {
    for (int32_t i = 0; i < slice.PocetObrysu(); ++i) {
      TObrysStruktury& o = slice.Obrys(i);
      if (!take(o)) continue;
      for (int32_t j = 0; j < o.PocetKrivek(); ++j) edit(o.Krivka(j).BodyKrivky);
    }
  } catch (const std::exception& e) {
    WriteError(line, e);
  }
}

}  // namespace

void TCTRez::ZrcadleniStruktur(bool Horz, bool Vert) {
  // Mirrors every outline whatever its drawing flag, about the coordinate origin: Horz flips X and
  // Vert flips Y.
  EditOutlines(
      *this, "Class: TCTRez, Procedure: ZrcadleniStruktur; Error ", [](const TObrysStruktury&) { return true; },
      [&](ArrayOfRPoints& c) {
        for (TPointR& p : c) {
          if (Horz) p.X = -p.X;
          if (Vert) p.Y = -p.Y;
        }
      });
}

void TCTRez::PosunutiStruktur(double ShiftX, double ShiftY, bool All) {
  // With All false, only outlines of structures that are drawn move.
  EditOutlines(
      *this, "Class: TCTRez, Procedure: PosunutiStruktur; Error ",
      [&](const TObrysStruktury& o) { return All || StrukturaSeKresli(o.IDStruktury); },
      [&](ArrayOfRPoints& c) {
        for (TPointR& p : c) {
          p.X += ShiftX;
          p.Y += ShiftY;
        }
      });
}

// Stretching and shrinking scale each curve within its own bounding rectangle, so that the
// curve's extent changes by exactly the shift whatever numbers the curves carry.
void TCTRez::ZvetseniStruktur(double ShiftX, double ShiftY) {
  EditOutlines(
      *this, "Class: TCTRez, Procedure: ZvetseniStruktur; Error ",
      [&](const TObrysStruktury& o) { return StrukturaSeKresli(o.IDStruktury); },
      [&](ArrayOfRPoints& c) {
        const TRectR R = BoundingRectR(c);
        const double w = R.Right - R.Left, h = R.Top - R.Bottom;
        if (w == 0 || h == 0) return;
        for (TPointR& p : c) {
          // Left and bottom stay fixed. For x from 10 to 30 (w 20) and ShiftX 10, point 30 goes to
          // 10 + 1 * 30 = 40 while 10 stays. A curve with zero width or height is left entirely
          // unscaled, on both axes.
          p.X = R.Left + (p.X - R.Left) / w * (w + ShiftX);
          p.Y = R.Bottom + (p.Y - R.Bottom) / h * (h + ShiftY);
        }
      });
}

void TCTRez::ZmenseniStruktur(double ShiftX, double ShiftY) {
  EditOutlines(
      *this, "Class: TCTRez, Procedure: ZmenseniStruktur; Error ",
      [&](const TObrysStruktury& o) { return StrukturaSeKresli(o.IDStruktury); },
      [&](ArrayOfRPoints& c) {
        const TRectR R = BoundingRectR(c);
        const double w = R.Right - R.Left, h = R.Top - R.Bottom;
        if (w == 0 || h == 0) return;
        for (TPointR& p : c) {
          // Right and top stay fixed. For x from 10 to 30 and ShiftX 5, point 10 goes to 30 - 1 *
          // 15 = 15. A shift equal to the width collapses the curve onto its right edge, and a
          // larger one flips it.
          p.X = R.Right - (R.Right - p.X) / w * (w - ShiftX);
          p.Y = R.Top - (R.Top - p.Y) / h * (h - ShiftY);
        }
      });
}

void TCTRez::RotaceStruktur(const TPointR& Center, double AngleRad) {
  EditOutlines(
      *this, "Class: TCTRez, Procedure: RotaceStruktur; Error ",
      [&](const TObrysStruktury& o) { return StrukturaSeKresli(o.IDStruktury); },
      [&](ArrayOfRPoints& c) {
        for (TPointR& p : c) {
          const double dx = p.X - Center.X, dy = p.Y - Center.Y;
          const double r = std::sqrt(dx * dx + dy * dy);
          // The angle is added to each point's polar angle about Center. With Center at the
          // origin, point (1, 0) turned by pi/2 lands near (0, 1). Only drawn structures turn.
          const double phi = std::atan2(dy, dx) + AngleRad;
          p = {Center.X + r * std::cos(phi), Center.Y + r * std::sin(phi)};
        }
      });
}

void TCTRez::SlouceniKrivekObrysu(const QString& IDStr) {
  TObrysStruktury* o = ZiskejObrysStruktury(IDStr);
  if (!o || o->PocetKrivek() < 2) return;
  // Works from the last curve down, trying the nearest earlier curve first. On success the union
  // replaces curve b and curve a is deleted. Indices below a do not shift, and a merged curve b
  // can merge again when a reaches it.
  for (int32_t a = o->PocetKrivek() - 1; a >= 1; --a) {
    const TKrivkaObrysu& A = o->Krivka(a);
    for (int32_t b = a - 1; b >= 0; --b) {
      TKrivkaObrysu& B = o->Krivka(b);
      ArrayOfRPoints u;
      if (!UniteCurves(A.BodyKrivky, B.BodyKrivky, u)) continue;
      B.BodyKrivky = std::move(u);
      o->Krivky.DeleteItem(a);
      break;
    }
  }
}

D2ArrayOfRPoints TCTRez::OriznutiKrivkyStrukturou(uint8_t Typ, const TObrysStruktury* OT,
                                                  const ArrayOfRPoints& NK) const {
  D2ArrayOfRPoints result;
  try {
    // Typ 2 gives the parts of NK inside the structure, 3 gives NK minus it, and 1 grows NK by it.
    // Any other Typ, a null OT or an empty NK gives an empty result.
    if (!OT || NK.empty()) return result;
    // Every curve of OT is a region of its own, whatever its inner-curve mark: the structure is
    // what any of them covers.
    std::vector<const ArrayOfRPoints*> regions;
    for (int32_t i = 0; i < OT->PocetKrivek(); ++i) {
      const TKrivkaObrysu& C = OT->Krivka(i);
      // Curves with fewer than three points cannot bound a region and are left out.
      if (C.BodyKrivky.size() >= 3) regions.push_back(&C.BodyKrivky);
    }
    switch (Typ) {
      case 2: {
        // The pieces of NK inside any curve; pieces from overlapping curves merge.
        D2ArrayOfRPoints pieces;
        for (const ArrayOfRPoints* C : regions) {
          for (ArrayOfRPoints& p : PolygonBoolean(2, NK, *C)) pieces.push_back(std::move(p));
        }
        // With zero pieces or one there is nothing to merge, so they are kept as they are.
        result = pieces.size() > 1 ? UnionOfCurveSet(pieces) : pieces;
        break;
      }
      case 3: {
        // NK minus every curve in turn, each taken from every piece left.
        result = {NK};
        for (const ArrayOfRPoints* C : regions) {
          D2ArrayOfRPoints next;
          for (const ArrayOfRPoints& piece : result) {
            for (ArrayOfRPoints& p : PolygonBoolean(3, piece, *C)) next.push_back(std::move(p));
          }
          result = std::move(next);
          // Once nothing of NK is left, the remaining curves cannot change the result.
          if (result.empty()) break;
        }
        break;
      }
      case 1: {
        // NK grown by every curve it overlaps; a curve apart from it is not added.
        ArrayOfRPoints grown = NK;
        D2ArrayOfRPoints holes;
        for (const ArrayOfRPoints* C : regions) {
          // Overlap is tested by a non-empty intersection, so a curve that only lies apart from NK
          // is never joined.
          if (PolygonBoolean(2, grown, *C).empty()) continue;
          D2ArrayOfRPoints u = PolygonBoolean(1, grown, *C);
          if (u.empty()) continue;
          // The outer curve goes on growing; any hole the union encloses is kept beside it.
          size_t outer = 0;
          while (outer + 1 < u.size() && !ContourOrientation(u[outer])) ++outer;
          for (size_t k = 0; k < u.size(); ++k) {
            if (k != outer) holes.push_back(std::move(u[k]));
          }
          grown = std::move(u[outer]);
        }
        result.push_back(std::move(grown));
        for (ArrayOfRPoints& h : holes) result.push_back(std::move(h));
        break;
      }
      default:
        break;
    }
  } catch (const std::exception& e) {
    WriteError("Class: TCTRez, Procedure: OriznutiKrivkyStrukturou; Error: ", e);
    // A failure gives an empty result, the same as finding nothing.
    result.clear();
  }
  return result;
}
