#include "app/configured_linacs.h"

#include "core/accessories.h"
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

// Sets the fields that every unit built here shares and appends it to the machine.
void AppendUnit(TXOzarovac& machine, std::unique_ptr<TOzrJednotka> unit, TPointR maxPole) {
  const int32_t distance = machine.MLC && machine.MLC->Axis == OsaY ? 1435 : 1000;
  unit->setSSDr(distance);
  unit->SAD = distance;
  unit->MaxPole = maxPole;
  unit->Clona = asymetricka;
  machine.KolekceOzrJed.Add(std::move(unit));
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
  auto unit = std::make_unique<TOzrJednotka>(m.Machine.get());
  unit->KodZareni = code;
  unit->Energie = EnergyOfBeamCode(code);
  unit->Zareni = RadiationOfBeamCode(code);
  AppendUnit(*m.Machine, std::move(unit), m.MaxPole);
}

void AddDefaultUnit(const TConfiguredMachine& m) {
  auto unit = std::make_unique<TOzrJednotka>(m.Machine.get());
  unit->KodZareni = u"X06"_qs;
  AppendUnit(*m.Machine, std::move(unit), m.MaxPole);
}

void AddMotorisedWedges(TXOzarovac& machine) {
  if (!machine.MLC || !machine.MLC->BackUpClona) return;
  for (int32_t j = 0; j < machine.PocetSvazku(); ++j) machine.Svazek(j)->Kliny_Aplikatory.Add(MotorisedWedge());
}

TLinacEditorResult ApplyLinacEditor(TXOzarovac& machine, const TLinacEditorValues& values, TEventLog& log) {
  TLinacEditorResult result;
  try {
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

    std::vector<std::unique_ptr<TOzrJednotka>> units;
    const int32_t distance = mlc->Axis == OsaY ? 1435 : 1000;
    for (const QString& item : values.EnergyCodes) {
      const QString code = item.trimmed();
      const QString digits = DigitsOf(code);
      if (digits.isEmpty()) {
        result.FailedCode = code;
        throw EVemraError("'" + code.toStdString() + "' has no digits to give an energy");
      }
      auto unit = std::make_unique<TOzrJednotka>(&machine);
      unit->KodZareni = code;
      unit->Energie = digits.toDouble();
      unit->setSSDr(distance);
      unit->SAD = distance;
      unit->MaxPole = maxPole;
      unit->Clona = asymetricka;
      if (mlc->BackUpClona) unit->Kliny_Aplikatory.Add(MotorisedWedge());
      units.push_back(std::move(unit));
    }

    const QString name = values.Name.trimmed();
    machine.Nazev = name.isEmpty() ? u"Ombrix Linac"_qs : name;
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
