// The beam's-eye view's text block and the analysis of what the mouse is over in it.

#include "beam/beam.h"
#include "core/canvas.h"
#include "core/clock.h"
#include "core/common_settings.h"
#include "core/current_patient.h"
#include "core/language_text.h"
#include "core/numeric.h"
#include "core/patient_registry.h"
#include "geometry/text_routines.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <QLocale>

#include <cmath>
#include <numbers>

namespace {

// Display colours of the lines (red in the low byte).
constexpr TColor kLightPink = 0xDDDDFF;   // red 255, green 221, blue 221
constexpr TColor kYellow = 0x00FFFF;      // red 255, green 255, blue 0
constexpr TColor kLightGreen = 0xCCFFCC;  // red 204, green 255, blue 204
// What a black printer font becomes when the caller asks for coloured text.
constexpr TColor kPrintedForBlack = 30975;  // red 255, green 120, blue 0

// Fixed notation of v with `decimals` decimals after rounding to `significant` digits, in the
// locale's format (a value too large for fixed notation falls back to the exponent form).
QString Fixed(double v, int significant, int decimals) {
  const QLocale locale;
  if (!std::isfinite(v)) return locale.toString(v);
  if (v != 0 && std::fabs(v) >= std::pow(10.0, significant)) return locale.toString(v, 'e', significant - 1);
  const double rounded = QString::number(v, 'g', significant).toDouble();
  return locale.toString(rounded, 'f', std::max(decimals, 0));
}

double Degrees(double radians) { return radians * 180 / std::numbers::pi; }

// The plain canvas with the font of one text kind and device, and the colour rule of the block.
class TextBlock {
 public:
  TextBlock(TXCanvas& canvas, bool colourForBlack, int32_t device)
      : canvas_(canvas), colourForBlack_(colourForBlack), device_(device) {}

  // The font of `kind` on the canvas; its size as the settings give it. The canvas's own font is
  // the starting point so that its pixels per inch, which the settings do not give, stay.
  int32_t UseFont(TypyPismen kind) {
    RFont font = canvas_.Font();
    if (CommonData) CommonData->GetFont(kind, device_, font);
    canvas_.SetFont(font);
    return font.Size;
  }
  void Write(int32_t x, int32_t y, TColor displayColour, const QString& text) {
    TCanvasFont& f = canvas_.Canvas_p()->Font;
    if (device_ == 1)
      f.Color = displayColour;
    else if (colourForBlack_ && f.Color == 0)
      f.Color = kPrintedForBlack;
    canvas_.Canvas_p()->TextOut(x, y, StripCzechDiacritics(text, device_));
  }

 private:
  TXCanvas& canvas_;
  bool colourForBlack_;
  int32_t device_;
};

}  // namespace

void TBeam::TiskParamBEV(TXCanvas& Canvas, const TDataPacienta* /*Pac: the current patient is shown*/,
                         double SFD, double /*Merit*/, double kf, int32_t dm, const QString& Jd,
                         bool ZohledniBarvuPisma, const QString& NazevPlanu, int32_t Zarizeni) const {
  TextBlock block(Canvas, ZohledniBarvuPisma, Zarizeni);
  const QString blank = QStringLiteral(" ");

  block.UseFont(Pracoviste);
  const QString department = CommonData ? CommonData->Department() : QString();
  const QString line1 = LanguageText(768) + blank + department;
  block.Write(0, 2, kLightPink, line1);

  const int32_t dateSize = block.UseFont(Datum);
  const QString date = QLocale().toString(vemra_clock::Now().date(), QLocale::ShortFormat);
  block.Write(dateSize * int32_t(line1.size()) + 10, 2, kYellow, LanguageText(769) + blank + date);

  const int32_t nameSize = block.UseFont(Jmeno);
  const TDataPacienta* patient = CurrentPatient();
  QString who = LanguageText(771) + blank;
  if (patient)
    who += patient->Titul_p() + blank + patient->Prijmeni_p() + blank + patient->Jmeno_p() + blank + blank +
           patient->ID_p();
  else
    who += blank + blank + blank + blank;
  int32_t y = 2 + nameSize + 5;
  block.Write(0, y, kLightGreen, who);

  const int32_t L = block.UseFont(ObText) + 5;
  y += L;
  block.Write(0, y, kLightGreen, NazevPlanu);
  y += L;
  block.Write(0, y, kLightGreen, LanguageText(133) + QStringLiteral(": ") + QString::number(Cislo) +
                                     QStringLiteral(". ") + Nazev);
  y += L;
  block.Write(5, y, kLightGreen, LanguageText(1072) + QStringLiteral(":"));

  const TRozmeryPole& r = Kolimace.Rozmer;
  const TOzrJednotka* unit = OzrJed;
  const TXOzarovac* machine = unit ? unit->Ozr() : nullptr;
  const double sign = machine && machine->Norma == 1 ? -1 : 1;
  const TClona jaws = unit ? unit->Clona_p() : nodef;
  auto jaw = [&](const char* label, double v) {
    y += L;
    block.Write(10, y, kLightGreen, QString::fromLatin1(label) + Fixed(kf * v, 6, dm) + blank + Jd);
  };
  const bool splitX = jaws == X_asymetricka || jaws == asymetricka;
  const bool splitY = jaws == Y_asymetricka || jaws == asymetricka;
  if (jaws == symetricka || jaws == X_asymetricka || jaws == Y_asymetricka || jaws == asymetricka) {
    if (splitX) {
      jaw("X1: ", sign * r.X1);
      jaw("X2: ", r.X2);
    } else {
      jaw("X: ", r.X1 + r.X2);
    }
    if (splitY) {
      jaw("Y1: ", sign * r.Y1);
      jaw("Y2: ", r.Y2);
    } else {
      jaw("Y: ", r.Y1 + r.Y2);
    }
  }
  y += L;  // one empty line below the jaw block

  // The offset of the field's centre from the axis, the same under both display conventions.
  if (std::fabs(r.X2 - r.X1) > 1) {
    y += L;
    block.Write(10, y, kLightGreen, QStringLiteral("Offs X: ") + Fixed(kf * (r.X2 - r.X1) / 2, 6, dm) + blank + Jd);
  }
  if (std::fabs(r.Y2 - r.Y1) > 1) {
    y += L;
    block.Write(10, y, kLightGreen, QStringLiteral("Offs Y: ") + Fixed(kf * (r.Y2 - r.Y1) / 2, 6, dm) + blank + Jd);
  }
  y += L;
  block.Write(5, y, kLightGreen, LanguageText(777) + QStringLiteral(": ") + Fixed(Degrees(Kolimace.Uhel), 5, 1));
  y += L;
  block.Write(5, y, kLightGreen, LanguageText(602) + QStringLiteral(": ") + Fixed(Degrees(Uhel.PocG), 5, 1));
  y += L;
  block.Write(0, y, kLightGreen, LanguageText(778) + QStringLiteral(": ") + Fixed(kf * SFD, 5, 1) + blank + Jd);
}

TCursor TBeam::AnalyzaPolohyKursoruBev(int32_t SegNo, double F_pole, double zoom, bool MLCMod,
                                       const TPeticeBoduReal& RohPole, const TPointR& MousePoint,
                                       bool& KursorVeStredu, bool& KursorNaHranePole, TPointR& hrana,
                                       bool& KursorNaMLC, TPoint& Lamela) {
  KursorVeStredu = false;
  KursorNaHranePole = false;
  KursorNaMLC = false;
  TCursor cursor = CursorAtBevFieldEdge(MLCMod, 3 / zoom, F_pole, RohPole, MousePoint, KursorNaHranePole, hrana);
  if (!KursorNaHranePole) cursor = CursorAtBevCentre(7 / zoom, MousePoint, KursorVeStredu);
  const std::optional<TTypPlanu> type = PlanType();
  const bool shaped = type && (*type == _IMRT || *type == _IMAT);
  if (MLCMod && !KursorVeStredu && !KursorNaHranePole && MLeaf && !shaped)
    cursor = CursorAtMLCBev(SegNo, F_pole, 3 / zoom, MousePoint, KursorNaMLC, Lamela);
  return cursor;
}
