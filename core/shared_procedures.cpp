/*
 * Builds UID texts from a fixed organisation root and an installation number held in an atomic, so
 * any thread may read it. GetVersion and VmRMessageBox catch every failure, write one error line
 * and return an empty text or 0. LengthUnitInfo fills its outputs from small tables indexed by the
 * unit.
 */
#include "core/shared_procedures.h"

#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/stream.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <exception>

extern const char kProjectVersion[];  // generated from the project's version at configure time

namespace {
constexpr char kOrganisationRoot[] = "2.999.7305.20261214.10101";
std::atomic<uint32_t> g_installation{0};
}  // namespace

std::string UIDRoot() {
  return std::string(kOrganisationRoot) + ".2." + std::to_string(g_installation.load());
}

void SetInstallationNumber(uint32_t n) { g_installation = n; }
uint32_t InstallationNumber() { return g_installation.load(); }

std::string InstanceCreatorUID() {
  return std::string(kOrganisationRoot) + ".2";
}

QString ProjectVersion() {
  return QString::fromLatin1(kProjectVersion);
}

QString GetVersion(const QString& FileName) {
  try {
    const QFileInfo file(QDir::current(), FileName);
    // The name is resolved against the current directory; an empty name throws too and ends,
    // through the handlers below, as an empty text.
    if (FileName.isEmpty() || !file.isFile()) {
      throw EVemraError("unit XVemraProcedury, function GetVersion, file  " + FileName.toStdString() +
                        "does not exist");
    }
    // Only this program carries a version: ours.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    // Both paths are canonical, so a link to the running executable also counts as this program.
    if (file.canonicalFilePath() == self.canonicalFilePath()) return ProjectVersion();
    return {};
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string_view(e.what()));
  } catch (...) {
    error_output::WriteLine(std::string_view("unit XVemraProcedury, function GetVersion: unknown failure"));
  }
  return {};
}

void LengthUnitInfo(TJednotky unit, double& Factor, int32_t& Decimals, QString& Name) {
  // Millimetres per unit, kept in single precision as the settings keep it.
  constexpr float kMillimetresPer[] = {1.0f, 10.0f, 25.4f};
  constexpr int32_t kDecimals[] = {0, 1, 1};
  Factor = 1.0;
  Name.clear();
  // Any unit after inch leaves Factor 1.0, Name empty and Decimals as it was, and never indexes
  // the three-entry tables.
  if (unit > inch) return;
  // For inch the float 25.4f widens to about 25.3999996, so Factor comes out just above 1/25.4.
  Factor = 1.0 / double(kMillimetresPer[unit]);
  Decimals = kDecimals[unit];
  const QStringList names = LanguageText(1178).split(u',');
  // A text with fewer comma-separated fields than needed leaves Name empty.
  if (unit < names.size()) Name = names[unit];
}

void LengthUnitInfo(double& Factor, int32_t& Decimals, QString& Name) {
  // Without global settings all three outputs keep their values.
  if (CommonData) LengthUnitInfo(CommonData->UnitOfLength(), Factor, Decimals, Name);
}

int32_t VmRMessageBox(const QString& Text, const QString& Cpt, int32_t Typ, int32_t Obr, int32_t posX, int32_t posY) {
  try {
    TMessageRequest m;
    m.Text = Text;
    m.Caption = Cpt;
    m.Typ = Typ;
    m.Obr = Obr;
    m.PosX = posX;
    m.PosY = posY;
    return Desktop().ShowMessage(m);
  } catch (const std::exception& e) {
    // Any failure gives 0, which differs from every answer the box returns.
    ReportError("Unit", "XVemraProcedury", "function", "VmRMessageBox", e.what());
  } catch (...) {
    ReportError("Unit", "XVemraProcedury", "function", "VmRMessageBox", "unknown failure");
  }
  return 0;
}
