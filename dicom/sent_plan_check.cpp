// The check of a sent RT Plan: the exported data set is read back into a temporary plan and
// compared with the plan it was written from; every difference appends a short code.

#include "dicom/sent_plan_check.h"

#include "core/error_output.h"
#include "dicom/rtplan_reader.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <QString>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// A distance or angle with one decimal, at most five significant digits and '.' as the
// separator: from ten thousand on no decimal is significant (12345.67 gives "12346.0"), and a
// value too large for five digits falls back to exponent form rather than pretending to a
// precision it has not.
QString OneDecimal(double v) {
  if (std::isnan(v)) return QStringLiteral("NAN");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  if (std::fabs(v) >= 1e4) {
    const double whole = std::round(v);  // halves away from zero, as the decimals below round
    if (std::fabs(whole) >= 1e5) return QString::number(v, 'E', 4);
    return QString::number(whole, 'f', 1);
  }
  return QString::number(v, 'f', 1);
}

// A text without the blanks and control characters at either end that the reader trims from
// every value, nor the white space the writer trims from a text it writes: a name that went
// through both compares by what is left.
QString Trimmed(const QString& s) {
  const auto cut = [](QChar c) { return c.unicode() <= 32 || c.isSpace(); };
  qsizetype b = 0, e = s.size();
  while (b < e && cut(s[b])) ++b;
  while (e > b && cut(s[e - 1])) --e;
  return s.mid(b, e - b);
}

QString BeforeFirstDot(const QString& name) {
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  return Trimmed(dot < 0 ? name : name.left(dot));
}

bool Within(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

double Distance(const T3DPointR& a, const T3DPointR& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class TBeamComparison {
 public:
  TBeamComparison(const TBeam& checked, const TBeam& read, QString& err) : c_(checked), r_(read), err_(err) {
    prefix_ = QStringLiteral("B.N.") + QString::number(checked.Cislo) + QLatin1Char('.');
  }

  void Run() {
    const TTechnikaOzareni t = c_.TechnikaOzareni;
    const bool central = t == SAD || t == KYV;
    const bool arc = t == KYV;
    if (central && c_.Rez.Rovina != r_.Rez.Rovina) Add("Beam.Rez_p.Rovina/");
    if (central && c_.Rez.Souradnice != r_.Rez.Souradnice) Add("Beam.Rez_p.Souradnice/");
    if (c_.OzarJmeno_p() != r_.OzarJmeno_p()) Add("Beam.OzarJmeno_p/");
    if (c_.OzarKod_p() != r_.OzarKod_p()) Add("Beam.OzarKod_p/");
    if (c_.Cislo != r_.Cislo) Add("Beam.Cislo_p/");
    if (Trimmed(c_.Nazev) != Trimmed(r_.Nazev)) Add("Beam.Nazev_p/");
    // The reader cannot tell a symmetric field from an asymmetric one with equal jaws.
    if (c_.Tvar != r_.Tvar && !(c_.Tvar == _symetricke && r_.Tvar == _asymetricke)) Add("Beam.Tvar_p/");
    if (c_.TechnikaOzareni != r_.TechnikaOzareni) Add("Beam.TechnikaOzareni_p/");
    if (!c_.IMRTSequence_p()) {
      const TRozmeryPole& a = c_.Kolimace.Rozmer;
      const TRozmeryPole& b = r_.Kolimace.Rozmer;
      if (!Within(a.X1, b.X1, 1) || !Within(a.X2, b.X2, 1) || !Within(a.Y1, b.Y1, 1) || !Within(a.Y2, b.Y2, 1)) {
        Add("Beam.Kolimace_p.Rozmer/");
      }
      if (!Within(c_.Kolimace.Uhel, r_.Kolimace.Uhel, 1)) Add("Beam.Kolimace_p.Uhel/");
    }
    if (central) {
      Value(c_.OK, r_.OK, "Beam.OK_p: diff ");
      Value(c_.OS, r_.OS, "Beam.OS_p: diff ");
      Point(c_.GetBodVstupuCP(1), r_.GetBodVstupuCP(1), "Beam.BodVstupuCP_p[1]: diff ");
      if (arc) Point(c_.GetBodVstupuCP(2), r_.GetBodVstupuCP(2), "Beam.BodVstupuCP_p[2]: diff ");
      Point(c_.GetBodVystupuCP(1), r_.GetBodVystupuCP(1), "Beam.BodVystupuCP_p[1]: diff ");
      if (arc) Point(c_.GetBodVystupuCP(2), r_.GetBodVystupuCP(2), "Beam.BodVystupuCP_p[2]: diff ");
      Point(c_.BodCP, r_.BodCP, "Beam.BodCP_p/: diff ");
      Point(c_.BodCPS, r_.BodCPS, "Beam.BodCPS_p/: diff ");
    }
    Point(c_.GetFocus(1), r_.GetFocus(1), "Beam.Focus_p[1]/: diff ");
    if (arc) Point(c_.GetFocus(2), r_.GetFocus(2), "Beam.Focus_p[2]/: diff ");
    Value(c_.Uhel.PocG, r_.Uhel.PocG, "Beam.Uhel_p.PocG/: diff ");
    if (arc) Value(c_.Uhel.KoncG, r_.Uhel.KoncG, "Beam.Uhel_p.KoncG/: diff ");
    Value(c_.Uhel.PocStul, r_.Uhel.PocStul, "Beam.Uhel_p.PocStul_p/: diff ");
    if (arc && c_.Uhel.SmerKyvu != r_.Uhel.SmerKyvu) Add("Beam.Uhel_p.Smerkyvu/");
    if (!Within(c_.VahovyFaktor, r_.VahovyFaktor, 0.5)) Add("Beam.VahovyFaktor_p/");
    if (c_.PocetFrakci != r_.PocetFrakci) Add("Beam.PocetFrakci_p/");
    CompareMonitorUnits();
    const QString unitC = c_.OzrJed_p() ? c_.OzrJed_p()->ID() : QString();
    const QString unitR = r_.OzrJed_p() ? r_.OzrJed_p()->ID() : QString();
    if (unitC != unitR) Add("Beam.OzrJed_p.ID/");
  }

 private:
  void Add(const char* code) { err_ += prefix_ + QLatin1String(code); }
  void AddDiff(const char* code, double d) { err_ += prefix_ + QLatin1String(code) + OneDecimal(d) + QLatin1Char('/'); }

  void Value(double a, double b, const char* code) {
    if (!Within(a, b, 1)) AddDiff(code, std::fabs(a - b));
  }
  void Point(const T3DPointR& a, const T3DPointR& b, const char* code) {
    if (!Within(a.x, b.x, 1) || !Within(a.y, b.y, 1) || !Within(a.z, b.z, 1)) AddDiff(code, Distance(a, b));
  }

  void CompareMonitorUnits() {
    const TMU_Cas* a = c_.MU_Time_p();
    const TMU_Cas* b = r_.MU_Time_p();
    // A beam that was sent carries its monitor units; one without them cannot be checked.
    if (!a) throw std::runtime_error("beam " + std::to_string(c_.Cislo) + " has no monitor units or times");
    if (!b) return Add("Beam.MU_Time_p/");
    const TZareni z = c_.OzrJed_p() ? c_.OzrJed_p()->Zareni_p() : X;
    const bool timed = z == Cs137 || z == Co60;
    const bool same = timed ? Within(a->Top, b->Top, 1) && Within(a->Twg, b->Twg, 1)
                            : Within(a->MUo, b->MUo, 1) && Within(a->MUw, b->MUw, 1);
    if (!same) Add("Beam.MU_Time_p/");
  }

  const TBeam& c_;
  const TBeam& r_;
  QString& err_;
  QString prefix_;
};

}  // namespace

bool KontrolaOdeslanehoRTP(const TOzarovaciPlan& Plan, std::span<const uint8_t> ExpRTP, std::string_view TrSynt,
                           QString& Err) {
  Err.clear();
  try {
    if (!Plan.Owner) throw std::runtime_error("the plan has no study");
    const TXOzarovac* machine = Plan.KolOzr && Plan.KolOzr->Count() > 0 ? Plan.KolOzr->Ozarovac(0) : nullptr;
    if (!machine) throw std::runtime_error("the plan has no treatment machine");
    auto read = std::make_unique<TOzarovaciPlan>(Plan.Owner, machine, Plan.Nazev, QString(), _klasik, nullptr);
    T3DPointR isocentre{};
    double second = 0, dose = 0;
    const bool loaded = OzarPlan_Z_DCMRTPlanu(ExpRTP, TrSynt, read.get(), Plan.Owner, isocentre, second, dose);
    read->UpravaPlanuPredZamcenim_Odemcenim(Plan.Stav == locked);
    if (!loaded) {
      Err = QStringLiteral("Cannot load exported RTP back to Vemra/");
      return false;
    }
    const TOzarovaciPlan& r = *read;
    if (BeforeFirstDot(Plan.Nazev) != BeforeFirstDot(r.Nazev)) Err += QStringLiteral("OzarPlan.Nazev/");
    if (Trimmed(Plan.Vypracoval) != Trimmed(r.Vypracoval)) Err += QStringLiteral("OzarPlan.Vypracoval/");
    if (Plan.TypPlanu != r.TypPlanu) Err += QStringLiteral("OzarPlan.TypPlanu/");
    if (Plan.DavkaNaFrakci != r.DavkaNaFrakci) Err += QStringLiteral("OzarPlan.DavkaNaFrakci/");
    if (Plan.CelkovaDavka != r.CelkovaDavka_p()) Err += QStringLiteral("OzarPlan.CelkovaDavka/");
    if (Plan.PocetFrakci != r.PocetFrakci) Err += QStringLiteral("OzarPlan.PocetFrakci/");
    if (Plan.ReferencUroven != r.ReferencUroven) Err += QStringLiteral("OzarPlan.ReferencniUroven/");
    if (Plan.PocetPoli() != r.PocetPoli()) {
      Err += QStringLiteral("OzarPlan.KolekcePoli.Count/");
    } else {
      for (int32_t i = 0; i < Plan.PocetPoli(); ++i) {
        const TBeam* c = Plan.Pole(i);
        const TBeam* b = r.Pole(i);
        if (!c || !b) throw std::runtime_error("beam " + std::to_string(i) + " is missing from its list");
        TBeamComparison(*c, *b, Err).Run();
      }
    }
    return Err.isEmpty();
  } catch (const std::exception& e) {
    error_output::WriteLine(
        QStringLiteral("Unit: XOzarPlan, procedure TOzarovaciPlan.KontrolaOdeslanehoRTP; error: ") +
        QString::fromStdString(e.what()));
    return false;
  }
}
