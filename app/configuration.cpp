#include "app/configuration.h"

#include "app/user_folder.h"

#include "core/common_settings.h"
#include "core/persistent.h"
#include "core/stream.h"
#include "core/text_compare.h"
#include "core/text_scanner.h"
#include "dicom/destination_codes.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <limits>

namespace {

// The language codes of the file, by TJazyk; UA has none.
constexpr std::array<const char16_t*, 9> kLanguageCodes = {u"Eng", u"Cz", u"Rus", u"Pol", u"Span",
                                                          u"Bul", u"",   u"Gr",  u"Fr"};
// The language a file's code names (ASCII case ignored), `otherwise` for any other code.
TJazyk LanguageOfCode(const QString& text, TJazyk otherwise) {
  for (size_t l = 0; l < kLanguageCodes.size(); ++l) {
    const QStringView code(kLanguageCodes[l]);
    if (!code.isEmpty() && SameTextIgnoringAsciiCase(text, code)) return TJazyk(l);
  }
  return otherwise;
}

// Leaf pairs beyond this are no MLC but a damaged file; refused before the leaf table is sized.
constexpr int32_t kMaxLeafPairs = 1000;

// A decimal integer with an optional sign; blanks around it are allowed. Throws otherwise.
int32_t ConfigInteger(const QString& text, const char* what) {
  const QString t = text.trimmed();
  bool ok = false;
  const qlonglong v = t.toLongLong(&ok, 10);
  bool digitsOnly = !t.isEmpty();
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QChar c = t[i];
    if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == u'-' || c == u'+') && t.size() > 1)) digitsOnly = false;
  }
  if (!ok || !digitsOnly || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    throw EVemraError(std::string(what) + ": '" + text.toStdString() + "' is not a valid integer value");
  }
  return int32_t(v);
}

// A count of blocks or lines: more than the file has lines cannot come from a real file, and
// would only make the reader loop or allocate without end.
int32_t ConfigCount(const QString& text, const char* what, const QStringList& lines) {
  const int32_t n = ConfigInteger(text, what);
  if (n > lines.size()) {
    throw EVemraError(std::string(what) + ": " + std::to_string(n) + " is more than the file's " +
                      std::to_string(lines.size()) + " lines can hold");
  }
  return n;
}

std::optional<int32_t> OptionalInteger(const TConfigValue& v, const char* what) {
  if (v.Value.isEmpty()) return std::nullopt;
  return ConfigInteger(v.Value, what);
}

QString KeyLine(const QString& key, const QString& value) { return u'<' + key + u">\t"_qs + value + u';'; }
QString MarkerLine(const QString& marker) { return u'<' + marker + u'>'; }

}  // namespace

TConfigValue FindConfigValue(const QStringList& lines, const QString& key, int32_t start) {
  for (int32_t i = std::max(start, 0); i < lines.size(); ++i) {
    const QString& line = lines[i];
    const qsizetype close = line.indexOf(u'>');
    const QStringView head = QStringView(line).left(close < 0 ? line.size() : close);
    if (head.size() < 2 || !SameTextIgnoringAsciiCase(head.mid(1), key)) continue;
    if (close < 0) return TConfigValue{QString(), i};
    const qsizetype semicolon = line.indexOf(u';', close + 1);
    QString value = line.mid(close + 1, semicolon < 0 ? -1 : semicolon - close - 1);
    value.replace(u'\t', u' ');
    return TConfigValue{TrimBlanksAndControls(value), i};
  }
  return TConfigValue{};
}

QStringList ConfigFileLines(const QByteArray& bytes) {
  QByteArrayView view(bytes);
  if (view.startsWith("\xEF\xBB\xBF")) view = view.sliced(3);
  const QString text = QString::fromUtf8(view);
  QStringList lines;
  qsizetype begin = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != u'\r' && c != u'\n') continue;
    lines.append(text.mid(begin, i - begin));
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    begin = i + 1;
  }
  if (begin < text.size()) lines.append(text.mid(begin));
  return lines;
}

TQuolvaneConfiguration::TQuolvaneConfiguration(TEventLog& log, const QString& localIPAddress)
    : TQuolvaneConfiguration(UserConfigurationFile(kConfigFileName), log, localIPAddress) {}

TQuolvaneConfiguration::TQuolvaneConfiguration(const QString& fileName, TEventLog& log, const QString& localIPAddress)
    : QLV_ConfigFName(fileName), log_(log), localIPAddress_(localIPAddress) {}

void TQuolvaneConfiguration::ResetFields() {
  KolekceOzr.reset();
  DCMSList.clear();
  jD = u"cm"_qs;
  jGy = u"Gy"_qs;
  kf = 0.1;
  dm = 1;
  Jazyk = Eng;
  Pracoviste.clear();
}

void TQuolvaneConfiguration::SetDefaultServices() {
  DCMSList.clear();
  auto own = std::make_unique<TDICOMKomunikace>();
  own->AET = u"QLV_DCMS"_qs;
  own->Add = localIPAddress_;
  own->Port = 104;
  own->ServiceName = u"QLV_DCMS"_qs;
  own->Sluzba = DCM_Server;
  DCMSList.push_back(std::move(own));
  auto destination = std::make_unique<TDICOMKomunikace>();
  destination->AET = u"KVNAMER"_qs;
  destination->Add = QString::fromLatin1(kPlaceholderDestinationAddress);
  destination->Port = 104;
  destination->ServiceName = u"Korvyn"_qs;
  destination->Aplikace = uint8_t(TDestinationCode::InformationSystem);
  destination->Sluzba = DCM_Export;
  DCMSList.push_back(std::move(destination));
}

TJazyk ConfiguredLanguage(const QString& fileName) {
  try {
    return LanguageOfCode(FindConfigValue(ConfigFileLines(ReadWholeFile(fileName)), u"Language"_qs, 0).Value, Eng);
  } catch (const std::exception&) {
    return Eng;  // no file to read the language from
  }
}

QString TQuolvaneConfiguration::TakeOver(const QString& oldFile) {
  if (QLV_ConfigFName.isEmpty() || QFileInfo::exists(QLV_ConfigFName) || !QFileInfo::exists(oldFile)) return QString();
  try {
    // Byte for byte, so a damaged file is judged by the reading as it would have been where it was.
    WriteFileAtomically(QLV_ConfigFName, ReadWholeFile(oldFile));
  } catch (const std::exception& e) {
    const QString message = u"The configuration file "_qs + oldFile + u" could not be copied to "_qs + QLV_ConfigFName +
                            u": "_qs + QString::fromStdString(e.what());
    log_.AppendLogLine(ErrorLogLine(u"FormCreate"_qs, message));
    return message;
  }
  log_.AppendLogLine(u"Configuration file "_qs + oldFile + u" copied to "_qs + QLV_ConfigFName +
                     u"; the copy is read from now on"_qs);
  return QString();
}

bool TQuolvaneConfiguration::ReadConfigFile() {
  ResetFields();
  damage_ = {};
  const QFileInfo info(QLV_ConfigFName);
  if (!info.exists()) return false;
  QByteArray bytes;
  try {
    bytes = ReadWholeFile(QLV_ConfigFName);
  } catch (const std::exception& e) {
    log_.AppendLogLine(ErrorLogLine(u"FormCreate"_qs, QString::fromStdString(e.what())));
    return false;
  }
  try {
    return ReadLines(ConfigFileLines(bytes));
  } catch (const std::exception& e) {
    // Nothing the user wrote may be lost: the file is kept as it is before the defaults replace it.
    QString message = QString::fromStdString(e.what());
    damage_.Fault = message;
    const QString bad = QLV_ConfigFName + u".bad"_qs;
    try {
      WriteFileAtomically(bad, bytes);
      message += u"; the file is kept as "_qs + bad;
      damage_.KeptAs = bad;
    } catch (const std::exception& copyError) {
      damage_.KeepFailure = QString::fromStdString(copyError.what());
      message += u"; the file could not be kept: "_qs + damage_.KeepFailure;
    }
    log_.AppendLogLine(ErrorLogLine(u"FormCreate"_qs, message));
    return false;
  }
}

bool TQuolvaneConfiguration::ReadLines(const QStringList& lines) {
  if (lines.size() < 5) return false;
  int32_t anchor = 0;
  const auto find = [&](const QString& key) { return FindConfigValue(lines, key, anchor); };
  const auto moveTo = [&](const TConfigValue& v) {
    if (v.Index >= 0) anchor = v.Index;
  };

  Jazyk = LanguageOfCode(find(u"Language"_qs).Value, Jazyk);
  Pracoviste = find(u"Department"_qs).Value;

  bool readLinacs = false;
  const TConfigValue services = find(u"Number of dicom services"_qs);
  if (services.Value.isEmpty()) {
    SetDefaultServices();
  } else {
    const int32_t n = ConfigCount(services.Value, "Number of dicom services", lines);
    TConfigValue last = services;
    for (int32_t i = 1; i <= n; ++i) {
      last = find(u"DCMS_"_qs + QString::number(i));
      const QStringList fields = SplitText(last.Value, u',');
      const auto field = [&](qsizetype k) { return k < fields.size() ? fields[k] : QString(); };
      auto s = std::make_unique<TDICOMKomunikace>();
      s->ServiceName = field(0);
      s->AET = field(1);
      s->Port = ConfigInteger(field(2), "DICOM service port");
      // A port outside 1 to 65535 names no service (taken modulo 65536 it would name another):
      // the file is damaged, as with a port that is no number.
      if (s->Port < 1 || s->Port > 65535) {
        throw EVemraError("DICOM service port: " + std::to_string(s->Port) + " is outside 1 to 65535");
      }
      s->Add = field(3);
      if (field(4).isEmpty()) {
        s->Aplikace = uint8_t(TDestinationCode::InformationSystem);
      } else {
        const int32_t code = ConfigInteger(field(4), "DICOM service application");
        if (code < 0 || code > 255) throw EVemraError("DICOM service application: " + std::to_string(code) + " is out of range");
        s->Aplikace = uint8_t(code);
      }
      s->Sluzba = i == 1 ? DCM_Server : DCM_Export;
      DCMSList.push_back(std::move(s));
    }
    moveTo(last);
    readLinacs = true;
  }

  if (readLinacs) {
    if (find(u"Lenght unit"_qs).Value == u"mm"_qs) {
      jD = u"mm"_qs;
      kf = 1.0;
      dm = 0;
    }
    const TConfigValue dose = find(u"Dose unit"_qs);
    if (dose.Value == u"cGy"_qs) jGy = u"cGy"_qs;
    moveTo(dose);

    const TConfigValue linacs = find(u"Number of linacs"_qs);
    // A file that ends after its services and units has lost its linacs: taken as a file without
    // linacs, the defaults would be written over the services it still holds.
    if (linacs.Index < 0) throw EVemraError("The file is cut short: the number of linacs is missing");
    const int32_t n = linacs.Value.isEmpty() ? 0 : ConfigCount(linacs.Value, "Number of linacs", lines);
    // A plan needs a linac, and the program writes none without one: a file without a linac is
    // damaged, and taken as it stands it would let the defaults replace its services unseen.
    if (n < 1) {
      throw EVemraError("The file holds no linac: the number of linacs is " +
                        (linacs.Value.isEmpty() ? std::string("empty") : linacs.Value.toStdString()));
    }
    moveTo(linacs);
    auto collection = std::make_unique<TKolekceOzarovacu>(false);
    for (int32_t i = 1; i <= n; ++i) {
      const QString lu = u"LU_"_qs + QString::number(i);
      // A file cut short holds fewer sections than it announces, or ends inside one: read as it
      // stands, it would lose linacs without a word, and the next write would make that final.
      const TConfigValue begin = find(lu + u" begin"_qs);
      if (begin.Index < 0) {
        throw EVemraError("The file is cut short: section " + lu.toStdString() + " of the " + std::to_string(n) +
                          " linacs is missing");
      }
      moveTo(begin);

      TLinacBlock block;
      block.Name = find(u"LU Name"_qs).Value;
      block.Type = find(u"LU Type"_qs).Value;
      block.Aliases = find(u"Beam matched aliases"_qs).Value;
      block.LeafPairs = OptionalInteger(find(u"Number of leaf pairs"_qs), "Number of leaf pairs");
      if (block.LeafPairs && (*block.LeafPairs < 0 || *block.LeafPairs > kMaxLeafPairs)) {
        throw EVemraError("Number of leaf pairs: " + std::to_string(*block.LeafPairs) + " is out of range");
      }
      const QString backup = find(u"Backup jaws under leaves"_qs).Value;
      if (!backup.isEmpty()) block.BackupJaws = backup;
      block.MinGap = OptionalInteger(find(u"Min gap between leaves"_qs), "Min gap between leaves");
      const TConfigValue underJaws = find(u"Min gap between leaves under jaws"_qs);
      block.MinGapUnderJaws = OptionalInteger(underJaws, "Min gap between leaves under jaws");
      TConfiguredMachine m = MachineFromConfiguration(block);
      moveTo(underJaws);

      const TConfigValue energies = find(u"Number of X enegies"_qs);
      if (energies.Value.isEmpty()) {
        AddDefaultUnit(m);
      } else {
        const int32_t count = ConfigCount(energies.Value, "Number of X enegies", lines);
        for (int32_t j = 1; j <= count; ++j) {
          // A missing unit block leaves the anchor on the previous unit's code, which it takes.
          moveTo(find(u"X_"_qs + QString::number(j) + u" begin"_qs));
          const TConfigValue code = find(u"Beam code"_qs);
          moveTo(code);
          AddConfiguredUnit(m, code.Value);
        }
      }
      AddMotorisedWedges(*m.Machine);
      const TConfigValue end = find(lu + u" end"_qs);
      if (end.Index < 0) throw EVemraError("The file is cut short: section " + lu.toStdString() + " has no end");
      moveTo(end);
      if (m.Machine->PocetSvazku() > 0) collection->Add(std::move(m.Machine));
    }
    if (collection->Count() == 0) throw EVemraError("The file holds no linac with an X-ray energy");
    KolekceOzr = std::move(collection);
  }

  DefaultPac = find(u"Default Patient"_qs).Value;
  if (DefaultPac.isEmpty()) DefaultPac = QString::fromLatin1(kDefaultPatient);
  return KolekceOzr != nullptr;
}

bool TQuolvaneConfiguration::WriteConfigFile() {
  try {
    if (!CommonData) throw EVemraError("There are no common settings to take the units from");
    if (QLV_ConfigFName.isEmpty()) throw EVemraError("There is no per-user configuration folder to write the file into");
    QStringList lines;
    const QString stars(42, u'*');
    lines << stars << u"*Quolvane configuration file*"_qs << stars;
    lines << KeyLine(u"Language"_qs, size_t(Jazyk) < kLanguageCodes.size() ? QString::fromUtf16(kLanguageCodes[Jazyk]) : QString());
    lines << KeyLine(u"Department"_qs, Pracoviste);
    lines << MarkerLine(u"Dicom begin"_qs);
    lines << KeyLine(u"Number of dicom services"_qs, QString::number(DCMSList.size()));
    lines << u"\t\t*Caption,AET,Port,IP,Application*"_qs;
    for (size_t i = 0; i < DCMSList.size(); ++i) {
      const TDICOMKomunikace& s = *DCMSList[i];
      lines << KeyLine(u"DCMS_"_qs + QString::number(i + 1), s.ServiceName + u',' + s.AET + u',' + QString::number(s.Port) +
                                                              u',' + s.Add + u',' + QString::number(s.Aplikace));
    }
    lines << MarkerLine(u"Dicom end"_qs);
    lines << KeyLine(u"Lenght unit"_qs, CommonData->LengthUnit());
    lines << KeyLine(u"Dose unit"_qs, CommonData->DoseUnit());
    lines << MarkerLine(u"Linacs begin"_qs);
    const int32_t machines = KolekceOzr ? KolekceOzr->Count() : 0;
    lines << KeyLine(u"Number of linacs"_qs, QString::number(machines));
    for (int32_t i = 0; i < machines; ++i) {
      const TXOzarovac& m = *KolekceOzr->Ozarovac(i);
      const QString lu = u"LU_"_qs + QString::number(i + 1);
      const TMLC* mlc = m.MLC.get();
      lines << MarkerLine(lu + u" begin"_qs);
      lines << KeyLine(u"LU Name"_qs, m.Nazev);
      // A machine without an MLC writes its collimator keys empty: the reader then takes the
      // MLC that a linac of its name has.
      QString type;
      if (mlc) type = mlc->Axis == OsaY ? u"Calvaro"_qs : mlc->NumberOfLeafs == 40 ? u"Talvex"_qs : u"Ostrel"_qs;
      lines << KeyLine(u"LU Type"_qs, type);
      lines << KeyLine(u"Beam matched aliases"_qs, m.SeznamOzr.join(u','));
      lines << MarkerLine(u"Collimator begin"_qs);
      lines << KeyLine(u"Number of leaf pairs"_qs, mlc ? QString::number(mlc->NumberOfLeafs) : QString());
      lines << KeyLine(u"Backup jaws under leaves"_qs, mlc ? (mlc->BackUpClona ? u"yes"_qs : u"no"_qs) : QString());
      lines << KeyLine(u"Min gap between leaves"_qs, mlc ? QString::number(mlc->MinMezera) : QString());
      lines << KeyLine(u"Min gap between leaves under jaws"_qs, mlc ? QString::number(mlc->VzdPodClonou) : QString());
      lines << MarkerLine(u"Collimator end"_qs);
      lines << KeyLine(u"Number of X enegies"_qs, QString::number(m.PocetSvazku()));
      for (int32_t j = 0; j < m.PocetSvazku(); ++j) {
        const QString x = u"X_"_qs + QString::number(j + 1);
        lines << MarkerLine(x + u" begin"_qs) << KeyLine(u"Beam Code"_qs, m.Svazek(j)->KodZareni) << MarkerLine(x + u" end"_qs);
      }
      lines << MarkerLine(lu + u" end"_qs);
    }
    lines << MarkerLine(u"Linacs end"_qs);
    lines << KeyLine(u"Default Patient"_qs, DefaultPac);

    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
    WriteFileAtomically(QLV_ConfigFName, bytes);
    writeError_.clear();
    return true;
  } catch (const std::exception& e) {
    writeError_ = QString::fromStdString(e.what());
    log_.AppendLogLine(ErrorLogLine(u"WriteConfigFile"_qs, QString::fromStdString(e.what())));
    return false;
  }
}

void TQuolvaneConfiguration::CreateDefaultConfiguration() {
  ResetFields();
  SetDefaultServices();

  // The linacs are built by the reader's own rules from the blocks the file will hold, so that
  // the first session works with the very machines every later session reads back: full units,
  // the largest field, the Y-travel limit of the reader.
  struct DefaultLinac {
    const char16_t* name;
    double fad;  // not in the file: a reading leaves it unset
    const char16_t* type;
    const char16_t* aliases;
    int32_t pairs;
    bool backup;
    int32_t underJaws;
    QStringList codes;
  };
  const DefaultLinac linacs[] = {
      {u"Ostrel HD", 1000, u"Ostrel", u"1_LU,2_LU,3_LU,4_LU", 80, false, 20,
       {u"X06"_qs, u"X10"_qs, u"X15"_qs, u"X06 FFF"_qs, u"X10 FFF"_qs}},
      {u"Talvex", 1000, u"Talvex", u"1_LU,2_LU,3_LU,4_LU", 40, true, 5, {u"X06"_qs, u"X10"_qs, u"X15"_qs, u"X18"_qs}},
      {u"Calvaro", 1435, u"Calvaro", u"1_LU", 80, false, 20, {u"X07 FFF"_qs}},
  };

  KolekceOzr = std::make_unique<TKolekceOzarovacu>(false);
  for (const DefaultLinac& d : linacs) {
    TLinacBlock block;
    block.Name = QString::fromUtf16(d.name);
    block.Type = QString::fromUtf16(d.type);
    block.Aliases = QString::fromUtf16(d.aliases);
    block.LeafPairs = d.pairs;
    block.BackupJaws = d.backup ? u"yes"_qs : u"no"_qs;
    block.MinGap = 5;
    block.MinGapUnderJaws = d.underJaws;
    TConfiguredMachine m = MachineFromConfiguration(block);
    m.Machine->FAD = d.fad;
    for (const QString& code : d.codes) AddConfiguredUnit(m, code);
    AddMotorisedWedges(*m.Machine);
    KolekceOzr->Add(std::move(m.Machine));
  }
  DefaultPac = QString::fromLatin1(kDefaultPatient);
}

TLinacEditorResult TQuolvaneConfiguration::AddLinac(const TLinacEditorValues& values) {
  auto machine = std::make_unique<TXOzarovac>();
  // What the reader gives every linac, so the new one is the linac the file gives back.
  machine->Vyrobce = u"Ombrix"_qs;
  machine->VerSyst = u"Korvyn"_qs;
  machine->MLC = std::make_unique<TMLC>();
  machine->MLC->Axis = OsaX;
  machine->MLC->Dynamicky = true;
  machine->MLC->Interleaving = true;
  machine->MLC->FMLCD = 371;
  const TLinacEditorResult result = ApplyLinacEditor(*machine, values, log_);
  if (result.Applied) {
    if (!KolekceOzr) KolekceOzr = std::make_unique<TKolekceOzarovacu>(false);
    KolekceOzr->Add(std::move(machine));
  }
  return result;
}
