#include "app/configured_linacs.h"

#include "core/accessories.h"
#include "core/language_text.h"
#include "core/text_compare.h"
#include "core/text_scanner.h"

#include <array>

namespace {

// First travel limit of the outer leaves, from the edge inwards; every other leaf has 200 mm.
constexpr std::array<int32_t, 4> kOuterLimits40 = {164, 175, 184, 195};
constexpr std::array<int32_t, 8> kOuterLimits80 = {161, 167, 173, 178, 183, 185, 192, 197};
constexpr int32_t kInnerLimitX = 200;
constexpr int32_t kSecondLimitX = -125;
constexpr int32_t kFirstLimitY = 110;
constexpr float kYTravelWidth = 7.175f;

template <size_t N>
int32_t FirstLimit(const std::array<int32_t, N>& outer, int32_t leaf, int32_t pairs) {
  const int32_t fromEdge = std::min(leaf, pairs - 1 - leaf);
  return fromEdge < int32_t(N) ? outer[size_t(fromEdge)] : kInnerLimitX;
}

bool NameIs(const QString& name, const char16_t* what) { return SameTextIgnoringAsciiCase(name, QStringView(what)); }

bool IsFortyPairName(const QString& name) { return NameIs(name, u"Talvex") || NameIs(name, u"Merrow"); }

QString DigitsOf(const QString& code) {
  QString digits;
  for (const QChar c : code) {
    if (c >= u'0' && c <= u'9') digits += c;
  }
  return digits;
}

// The reach of the MLC across its leaves: the Y-travel leaves reach 220 mm whatever their count,
// leaves along X the sum of their widths.
double LargestFieldAcrossLeaves(const TMLC& mlc) {
  if (mlc.Axis == OsaY) return 220.0;
  double widths = 0;
  for (int32_t k = 0; k < mlc.PocetL_p(); ++k) widths += mlc.GetSirkaListku(k);
  return widths;
}

// A unit of the owner with the fields every unit built here shares, not yet appended: the
// distances of the MLC's travel and the leaf table's largest field.
std::unique_ptr<TOzrJednotka> NewUnit(TXOzarovac& owner, const TMLC* mlc, const QString& code, TPointR maxPole) {
  auto unit = std::make_unique<TOzrJednotka>(&owner);
  const int32_t distance = mlc && mlc->Axis == OsaY ? 1435 : 1000;
  unit->KodZareni = code;
  unit->setSSDr(distance);
  unit->SAD = distance;
  unit->MaxPole = maxPole;
  unit->Clona = asymetricka;
  return unit;
}

// The unit of a configured beam code: energy and radiation by the code's rules.
std::unique_ptr<TOzrJednotka> ConfiguredUnit(TXOzarovac& owner, const TMLC* mlc, const QString& code, TPointR maxPole) {
  auto unit = NewUnit(owner, mlc, code, maxPole);
  unit->Energie = EnergyOfBeamCode(code);
  unit->Zareni = RadiationOfBeamCode(code);
  return unit;
}

// Whether the code's digits stand together, so that they read as one number.
bool DigitsInOneRun(const QString& code) {
  qsizetype first = -1, last = -1, count = 0;
  for (qsizetype i = 0; i < code.size(); ++i) {
    if (code[i] < u'0' || code[i] > u'9') continue;
    if (first < 0) first = i;
    last = i;
    ++count;
  }
  return count == 0 || last - first + 1 == count;
}

}  // namespace

TPointR ApplyLeafTable(TMLC& mlc, TLeafTable table) {
  mlc.SetLeafsLength();
  const int32_t pairs = mlc.PocetL_p();
  for (int32_t k = 0; k < pairs; ++k) {
    switch (table) {
      case TLeafTable::Pairs40:
        mlc.SetSirkaListku(k, 10.0f);
        mlc.SetLimityListku(k, TPoint{FirstLimit(kOuterLimits40, k, pairs), kSecondLimitX});
        break;
      case TLeafTable::Pairs80:
        mlc.SetSirkaListku(k, 5.0f);
        mlc.SetLimityListku(k, TPoint{FirstLimit(kOuterLimits80, k, pairs), kSecondLimitX});
        break;
      case TLeafTable::YTravel:
        mlc.SetSirkaListku(k, kYTravelWidth);
        mlc.SetLimityListku(k, TPoint{kFirstLimitY, kYTravelLimit});
        break;
    }
  }
  return table == TLeafTable::YTravel ? TPointR{574, 220} : TPointR{400, 400};
}

std::unique_ptr<TKlFiltr> MotorisedWedge() {
  auto w = std::make_unique<TKlFiltr>();
  w->DruhKlinu = Zyrawedge;
  w->Kod = u"ZyraW"_qs;
  w->OrientaceZ = WLeft;
  w->PocetPozic = Dve;
  w->wa = 60;
  w->MaxPole = TPointR{270, 300};
  return w;
}

TConfiguredMachine MachineFromConfiguration(const TLinacBlock& block) {
  auto machine = std::make_unique<TXOzarovac>();
  machine->Vyrobce = u"Ombrix"_qs;
  machine->VerSyst = u"Korvyn"_qs;
  machine->Nazev = block.Name;

  // The aliases end at the first empty field.
  for (const QString& alias : SplitText(block.Aliases, u',')) {
    if (alias.isEmpty()) break;
    machine->SeznamOzr.append(alias);
  }

  auto mlc = std::make_unique<TMLC>();
  mlc->Axis = NameIs(block.Type, u"Calvaro") ? OsaY : OsaX;
  mlc->Dynamicky = true;
  mlc->Interleaving = true;
  mlc->MinMezera = 5;
  mlc->VzdPodClonou = 5;
  mlc->FMLCD = 371;
  mlc->NumberOfLeafs = 80;

  // Without the collimator keys the machine's name decides, not its type.
  const bool calvaroName = NameIs(block.Name, u"Calvaro");
  if (block.LeafPairs) {
    mlc->NumberOfLeafs = *block.LeafPairs;
  } else if (IsFortyPairName(block.Name)) {
    mlc->NumberOfLeafs = 40;
  } else if (calvaroName) {
    mlc->Axis = OsaY;
  }
  if (block.BackupJaws) {
    mlc->BackUpClona = *block.BackupJaws == u"yes"_qs;
  } else if (IsFortyPairName(block.Name)) {
    mlc->BackUpClona = true;
  } else {
    mlc->BackUpClona = false;
    if (calvaroName) mlc->Axis = OsaY;
  }
  if (block.MinGap) mlc->MinMezera = *block.MinGap;
  if (block.MinGapUnderJaws) mlc->VzdPodClonou = *block.MinGapUnderJaws;

  TLeafTable table = TLeafTable::YTravel;
  if (mlc->NumberOfLeafs == 40) {
    table = TLeafTable::Pairs40;
  } else if (mlc->NumberOfLeafs == 80 && mlc->Axis == OsaX) {
    table = TLeafTable::Pairs80;
  } else {
    mlc->Axis = OsaY;  // any other count is a Y-travel MLC with that many pairs
  }
  const TPointR maxPole = ApplyLeafTable(*mlc, table);

  mlc->MaxMLCField_Y = LargestFieldAcrossLeaves(*mlc);

  machine->MLC = std::move(mlc);
  return TConfiguredMachine{std::move(machine), maxPole};
}

double EnergyOfBeamCode(const QString& code) {
  const QString digits = DigitsOf(code);
  if (digits.isEmpty() || digits == u"0"_qs) return 6;
  return digits.toDouble();
}

TZareni RadiationOfBeamCode(const QString& code) {
  QString fs;
  for (const QChar c : code) {
    if (c == u'F' || c == u'f') fs += c;
  }
  return SameTextIgnoringAsciiCase(fs, u"FFF") || SameTextIgnoringAsciiCase(fs, u"FF") ? X_FFF : X;
}

void AddConfiguredUnit(const TConfiguredMachine& m, const QString& code) {
  m.Machine->KolekceOzrJed.Add(ConfiguredUnit(*m.Machine, m.Machine->MLC.get(), code, m.MaxPole));
}

void AddDefaultUnit(const TConfiguredMachine& m) {
  m.Machine->KolekceOzrJed.Add(NewUnit(*m.Machine, m.Machine->MLC.get(), u"X06"_qs, m.MaxPole));
}

void AddMotorisedWedges(TXOzarovac& machine) {
  if (!machine.MLC || !machine.MLC->BackUpClona) return;
  for (int32_t j = 0; j < machine.PocetSvazku(); ++j) machine.Svazek(j)->Kliny_Aplikatory.Add(MotorisedWedge());
}

TFieldRules MachineNameRules() {
  TFieldRules rules;
  rules.refuseBackslash = true;
  rules.latin1Only = true;
  rules.maxLength = 16;
  return rules;
}

TFieldRules AliasRules() {
  TFieldRules rules = MachineNameRules();
  rules.refuseComma = true;
  return rules;
}

QString BeamCodeRefusal(const QString& code) {
  if (const QString refusal = InputRefusal(code, TFieldRules{}); !refusal.isEmpty()) return refusal;
  const QString digits = DigitsOf(code);
  if (digits.isEmpty()) return LanguageText(3102).arg(code);
  if (!DigitsInOneRun(code)) return LanguageText(3150).arg(code);
  if (EnergyOfBeamCode(code) > kMaxNominalEnergy) {
    // The digits as they stand: a value of twenty digits is shown exactly, not rounded.
    qsizetype lead = 0;
    while (lead + 1 < digits.size() && digits[lead] == u'0') ++lead;
    return LanguageText(3151).arg(code, digits.mid(lead), QString::number(kMaxNominalEnergy));
  }
  return QString();
}

std::optional<int32_t> MinGapOfText(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.size() > 9) return std::nullopt;
  for (const QChar c : t) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  const int32_t gap = t.toInt();
  if (gap > kMaxMinGap) return std::nullopt;
  return gap;
}

QString MinGapRefusal(const QString& text) {
  if (MinGapOfText(text)) return QString();
  return LanguageText(3156).arg(text.trimmed()).arg(0).arg(kMaxMinGap);
}

QString LinacNameOf(const TLinacEditorValues& values) {
  const QString name = values.Name.trimmed();
  return name.isEmpty() ? u"Ombrix Linac"_qs : name;
}

TLinacEditorRefusal LinacEditorRefusal(const TLinacEditorValues& values) {
  const QString name = LinacNameOf(values);
  if (QString why = InputRefusal(name, TFieldRules{}); !why.isEmpty()) return {why, TLinacEditorField::Name, -1};
  // Without aliases the plan names the machine by the linac's own name.
  if (values.Aliases.isEmpty()) {
    if (const QString why = InputRefusal(name, MachineNameRules()); !why.isEmpty()) {
      return {LanguageText(3157).arg(name, why), TLinacEditorField::Name, -1};
    }
  }
  for (qsizetype i = 0; i < values.Aliases.size(); ++i) {
    if (QString why = InputRefusal(values.Aliases[i], AliasRules()); !why.isEmpty()) {
      return {why, TLinacEditorField::Alias, int32_t(i)};
    }
  }
  // The file drops a linac without units: it would be gone at the next start.
  if (values.EnergyCodes.isEmpty()) return {LanguageText(3162), TLinacEditorField::EnergyCode, -1};
  for (qsizetype i = 0; i < values.EnergyCodes.size(); ++i) {
    if (QString why = BeamCodeRefusal(values.EnergyCodes[i].trimmed()); !why.isEmpty()) {
      return {why, TLinacEditorField::EnergyCode, int32_t(i)};
    }
  }
  if (QString why = MinGapRefusal(QString::number(values.MinGap)); !why.isEmpty()) return {why, TLinacEditorField::Gap, -1};
  return {};
}

TLinacEditorResult ApplyLinacEditor(TXOzarovac& machine, const TLinacEditorValues& values, TEventLog& log) {
  TLinacEditorResult result;
  try {
    result.Refusal = LinacEditorRefusal(values);
    if (!result.Refusal.Reason.isEmpty()) throw EVemraError(result.Refusal.Reason.toStdString());
    if (!machine.MLC) throw EVemraError("The linac has no MLC");
    // Everything is built aside first and taken over only when all of it could be built.
    auto mlc = machine.MLC->Copy();
    mlc->MinMezera = values.MinGap;
    TPointR maxPole{0, 0};
    const int32_t type = values.TypeIndex.value_or(-1);
    if (type >= 0 && type <= 2) {
      mlc->Axis = type == 2 ? OsaY : OsaX;
      mlc->NumberOfLeafs = type == 1 ? 40 : 80;
      mlc->VzdPodClonou = type == 1 ? values.MinGap : 20;
      mlc->BackUpClona = type == 1;
      const TLeafTable table = type == 0 ? TLeafTable::Pairs80 : type == 1 ? TLeafTable::Pairs40 : TLeafTable::YTravel;
      maxPole = ApplyLeafTable(*mlc, table);
      // A new collimator brings its own reach; the old one's would misplace every leaf.
      mlc->MaxMLCField_Y = LargestFieldAcrossLeaves(*mlc);
    }

    // The units by the reader's rules, so that a plan made now is the plan made after the file
    // is written and read again.
    std::vector<std::unique_ptr<TOzrJednotka>> units;
    for (const QString& item : values.EnergyCodes) {
      auto unit = ConfiguredUnit(machine, mlc.get(), item.trimmed(), maxPole);
      if (mlc->BackUpClona) unit->Kliny_Aplikatory.Add(MotorisedWedge());
      units.push_back(std::move(unit));
    }

    machine.Nazev = LinacNameOf(values);
    machine.SeznamOzr = values.Aliases;
    machine.MLC = std::move(mlc);
    machine.KolekceOzrJed.items().clear();
    for (auto& unit : units) machine.KolekceOzrJed.Add(std::move(unit));
    result.Applied = true;
  } catch (const std::exception& e) {
    log.AppendLogLine(ErrorLogLine(u"ApplyLinacEditor"_qs, QString::fromStdString(e.what())));
  }
  return result;
}
