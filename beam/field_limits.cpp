// What the machine allows the beam's field: the wedge and applicator texts, the largest and
// smallest field, and the field-size check that pulls the jaws back into those limits.

#include "beam/beam.h"
#include "beam/mlc_rows.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "machines/treatment_machine.h"

#include <algorithm>

using namespace mlc_rows;

namespace {

// Maps a wedge position to its language text; a value outside the four listed cases gives an empty
// string.
QString PositionText(TPoziceKlinu p) {
  switch (p) {
    case WIN:
      return LanguageText(152);
    case WOUT:
      return LanguageText(153);
    case WRight:
      return LanguageText(154);
    case WLeft:
      return LanguageText(155);
  }
  return QString();
}

// A beam whose plan type is unknown counts as not being in a portal plan.
bool InPortalPlan(const TBeam& b) {
  const std::optional<TTypPlanu> t = b.PlanType();
  return t && *t == _portal;
}

}  // namespace

// No unit or an electron beam gives empty text, a photon beam without a wedge gives a fixed
// language text, and otherwise the wedge code, two spaces and the position text; any
// std::exception is reported and gives empty text.
QString TBeam::GetKodAOrientaciKlinu() const {
  try {
    if (!OzrJed || OzrJed->Zareni_p() == elektrony) return QString();
    if (!Klin) return LanguageText(915);
    return Klin->Kod + QStringLiteral("  ") + PositionText(Klin->Pozice);
  } catch (const std::exception& e) {
    ReportClassError("TBeam", "GetKodAOrientaciKlinu", e.what());
    return QString();
  }
}

QString TBeam::GetKodKlinu() const {
  try {
    if (!OzrJed || OzrJed->Zareni_p() == elektrony) return QString();
    if (!Klin) return LanguageText(915);
    return Klin->Kod;
  } catch (const std::exception& e) {
    ReportClassError("TBeam", "GetKodKlinu", e.what());
    return QString();
  }
}

// Applicator text exists only for electron beams, the reverse of the wedge texts above.
QString TBeam::GetKodAplikatoru() const {
  try {
    if (!OzrJed || OzrJed->Zareni_p() != elektrony) return QString();
    return Aplikator ? Aplikator->NazevApl : LanguageText(166);
  } catch (const std::exception& e) {
    ReportClassError("TBeam", "GetKodAplikatoru", e.what());
    return QString();
  }
}

// Each later rule replaces the earlier one: unit maximum, then the wedge maximum, then the
// applicator field for electrons. Unlike the text getters, this throws when there is no unit.
TPointR TBeam::MaxPole() const {
  if (!OzrJed) throw EVemraError("The beam has no treatment unit");
  TPointR M = OzrJed->MaxPole_p();
  if (Klin) M = Klin->GetMaxF();
  if (OzrJed->Zareni_p() == elektrony && Aplikator) M = Aplikator->EPole;
  // A portal image is taken with at most 240 mm in either direction.
  if (InPortalPlan(*this)) {
    M.X = std::min(M.X, 240.0);
    M.Y = std::min(M.Y, 240.0);
  }
  return M;
}

// A virtual wedge raises only the Y minimum and keeps the unit's X minimum; an electron applicator
// replaces both.
TPointR TBeam::MinPole() const {
  if (!OzrJed) throw EVemraError("The beam has no treatment unit");
  TPointR m = OzrJed->MinPole_p();
  if (Klin && Klin->DruhKlinu == Virtualni) m.Y = 60;
  if (OzrJed->Zareni_p() == elektrony && Aplikator) m = Aplikator->EPole;
  return m;
}

// Each component of edge names the moved jaw on its axis: 1 for the first, 2 for the second, 0 for
// none. Returns true only when no jaw had to change; a correction or an error returns false and
// beeps. Example without MLC, asymmetric: m.X = 30, X1 = 10, X2 = 5 and edge.X = 2 give X2 = 30 -
// 10 = 20.
bool TBeam::KontrolaVelikostiPole(const TPointR& edge, int32_t Segment) {
  bool changed = false;
  try {
    if (!OzrJed) throw EVemraError("The beam has no treatment unit");
    const TXOzarovac* machine = OzrJed->Ozr();
    // Leaf data is dropped when the machine has no MLC, so the MLC branch below is skipped.
    if ((!machine || !machine->MLC) && MLeaf) MLeaf.reset();
    const LeafSelection s = SelectLeaves(Segment);
    TRozmeryPole w = s.kolimace->Rozmer;
    const TPointR M = MaxPole(), m = MinPole(), P = OzrJed->Presah_Ext();
    const int ex = int(edge.X), ey = int(edge.Y);

    // With no moved edge the shortfall is split evenly: m.Y = 60, Y1 = Y2 = 20 grows each by 10 to
    // 30.
    if (Klin && Klin->DruhKlinu == Virtualni && m.Y > w.Y1 + w.Y2) {
      if (ey == 1) w.Y1 = m.Y - w.Y2;
      else if (ey == 2) w.Y2 = m.Y - w.Y1;
      else if (ex == 0 && ey == 0) {
        const double grow = (m.Y - (w.Y1 + w.Y2)) / 2;
        w.Y1 += grow;
        w.Y2 += grow;
      }
      changed = true;
    }

    auto lower = [&changed](double& v, double limit) {
      if (v < limit) {
        v = limit;
        changed = true;
      }
    };
    auto upper = [&changed](double& v, double limit) {
      if (v > limit) {
        v = limit;
        changed = true;
      }
    };

    // Each MLC limit is the leaf rectangle clipped to half the largest field; a portal plan uses
    // 120 mm per side, half its 240 mm cap. A jaw may cross the axis by up to the unit's
    // overtravel, hence the lower bound -P.
    if (MLeaf) {
      TRectR R = MLeaf->MaxMLCRect();
      R.Top = std::min(R.Top, M.Y / 2);
      R.Bottom = std::min(R.Bottom, M.Y / 2);
      R.Left = std::min(R.Left, M.X / 2);
      R.Right = std::min(R.Right, M.X / 2);
      if (InPortalPlan(*this)) R = TRectR{120, 120, 120, 120};
      upper(w.X1, R.Left);
      upper(w.X2, R.Right);
      upper(w.Y1, R.Bottom);
      upper(w.Y2, R.Top);
      lower(w.X1, -P.X);
      lower(w.X2, -P.X);
      lower(w.Y1, -P.Y);
      lower(w.Y2, -P.Y);
      const double g = MLeaf->MinVzdalenostListku();
      // The leaf gap applies along the leaves, the overlap test across them.
      const bool alongX = MLeaf->MLC->Axis == OsaX;
      double& A1 = alongX ? w.X1 : w.Y1;
      double& A2 = alongX ? w.X2 : w.Y2;
      double& C1 = alongX ? w.Y1 : w.X1;
      double& C2 = alongX ? w.Y2 : w.X2;
      const int ea = alongX ? ex : ey, ec = alongX ? ey : ex;
      // Example: gap 5, A1 = 1, A2 = 2 and the second edge moved give A2 = 5 - 1 = 4.
      if (g > A1 + A2) {
        if (ea == 1) A1 = g - A2;
        else if (ea == 2) A2 = g - A1;
        changed = true;
      }
      if (C1 + C2 < 0) {
        // Only a negative sum is corrected here: the moved jaw is set so that the two jaws meet.
        if (ec == 1) C1 = -C2;
        else if (ec == 2) C2 = -C1;
        changed = true;
      }
      // Indices 0 to 3 are passed for X1, X2, Y1 and Y2, so only the leaves beside a moved jaw
      // follow it.
      if (ex == 1) MLCPodleJedneClony(0, false, Segment);
      else if (ex == 2) MLCPodleJedneClony(1, false, Segment);
      if (ey == 1) MLCPodleJedneClony(2, false, Segment);
      else if (ey == 2) MLCPodleJedneClony(3, false, Segment);
      UpravPoziciListkuProExport(Segment);
    } else if (PoleJeSymetricke()) {
      if (w.X1 > M.X / 2) {
        w.X1 = w.X2 = M.X / 2;
        changed = true;
      }
      if (w.Y1 > M.Y / 2) {
        w.Y1 = w.Y2 = M.Y / 2;
        changed = true;
      }
      if (w.X1 < m.X / 2) {
        w.X1 = w.X2 = m.X / 2;
        changed = true;
      }
      if (w.Y1 < m.Y / 2) {
        w.Y1 = w.Y2 = m.Y / 2;
        changed = true;
      }
    } else {
      upper(w.X1, M.X / 2);
      upper(w.X2, M.X / 2);
      upper(w.Y1, M.Y / 2);
      upper(w.Y2, M.Y / 2);
      lower(w.X1, -P.X);
      lower(w.X2, -P.X);
      lower(w.Y1, -P.Y);
      lower(w.Y2, -P.Y);
      if (m.X > w.X1 + w.X2) {
        if (ex == 1) w.X1 = m.X - w.X2;
        else if (ex == 2) w.X2 = m.X - w.X1;
        changed = true;
      }
      if (m.Y > w.Y1 + w.Y2) {
        if (ey == 1) w.Y1 = m.Y - w.Y2;
        else if (ey == 2) w.Y2 = m.Y - w.Y1;
        changed = true;
      }
    }
    // The leaf routines above may not move the jaws: the corrected ones are written back.
    SelectLeaves(s.segment).kolimace->Rozmer = w;
    if (changed) Desktop().Beep();
    return !changed;
  } catch (const std::exception& e) {
    ReportClassError("TBeam", "KontrolaVelikostiPole", e.what());
    Desktop().Beep();
    return false;
  }
}
