#include "core/station_info.h"

#include "core/error_output.h"
#include "core/persistent.h"
#include "geometry/text_routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

std::unique_ptr<TVemrAInfo> VemrAInfo;

namespace {

// A station string: a 32-bit count of UTF-16 units taken as unsigned, then the units. False at a
// clean end of the stream; a count beyond the bytes that remain is a damaged record.
bool ReadStationString(TStreamReader& F, QString& s) {
  uint32_t n = 0;
  if (!F.read(n)) return false;
  s.clear();
  if (n == 0) return true;
  const size_t count = F.checkedCount(int64_t(n), 2);
  QString out(qsizetype(count), Qt::Uninitialized);
  F.readRaw(out.data(), count * 2);
  s = std::move(out);
  return true;
}

void MarkReadOnly(const QString& fileName) {
  // The station file stays read-only between writes (there is no hidden attribute here).
  if (QFileInfo::exists(fileName)) QFile::setPermissions(fileName, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
}

QString InDirectory(const QString& dir, const QString& name) { return dir + u'/' + name; }

}  // namespace

TVemrAInfo::TVemrAInfo() = default;

std::unique_ptr<TVemrAInfo> TVemrAInfo::Load(TStreamReader& FS) {
  auto o = std::make_unique<TVemrAInfo>();
  // Only what the record holds: no start-up values.
  o->UserGroup = 0;
  o->CisloDigitizeru = 0;
  o->TypCTPodkladu = 0;

  const bool first = ReadStationString(FS, o->VemrADir) && ReadStationString(FS, o->DirectCT) &&
                     ReadStationString(FS, o->GraphCT) && ReadStationString(FS, o->Blocks) &&
                     ReadStationString(FS, o->ExportPac) && ReadStationString(FS, o->ExportDRR) &&
                     ReadStationString(FS, o->PacDir) && ReadStationString(FS, o->Tapeta) &&
                     ReadStationString(FS, o->UserName) && FS.read(o->UserGroup) && FS.read(o->Stanice) &&
                     ReadStationString(FS, o->JmenoStanice) && FS.readBool(o->StretchMainForm) &&
                     ReadStationString(FS, o->ExterniProgram) && ReadStationString(FS, o->NazevExtProg);
  if (!first) throw EStreamError("Station record ends before its fifteenth item");
  if (FS.atEnd()) return o;  // the older, shorter record

  const bool later = ReadStationString(FS, o->ComPort) && FS.read(o->CisloDigitizeru) && FS.read(o->CisloMonitoru) &&
                     FS.read(o->x1) && FS.read(o->x2) && FS.read(o->TimeCheck) && FS.readBool(o->PodkladImpl) &&
                     FS.read(o->TypCTPodkladu);
  if (!later) throw EStreamError("Station record ends inside its later items");
  return o;
}

std::unique_ptr<TVemrAInfo> TVemrAInfo::LoadStationFile(const QString& fileName) {
  try {
    const QByteArray bytes = ReadWholeFile(fileName);
    TStreamReader F(bytes);
    auto o = Load(F);
    o->Nacteno = true;
    return o;
  } catch (const std::exception& e) {
    ReportClassError("TVemrAInfo", "LoadStationFile", e.what());
  }
  return std::make_unique<TVemrAInfo>();
}

void TVemrAInfo::Save(TStreamWriter& FS) const {
  for (const QString* s : {&VemrADir, &DirectCT, &GraphCT, &Blocks, &ExportPac, &ExportDRR, &PacDir, &Tapeta, &UserName}) {
    FS.writeString(*s);
  }
  FS.write(UserGroup);
  FS.write(Stanice);
  FS.writeString(JmenoStanice);
  FS.writeBool(StretchMainForm);
  FS.writeString(ExterniProgram);
  FS.writeString(NazevExtProg);
  FS.writeString(ComPort);
  FS.write(CisloDigitizeru);
  FS.write(CisloMonitoru);
  FS.write(x1);
  FS.write(x2);
  FS.write(TimeCheck);
  FS.writeBool(PodkladImpl);
  FS.write(TypCTPodkladu);
}

void TVemrAInfo::Ulozeni() {
  if (!DirectoryReachable(VemrADir_local, true)) return;
  const QString fileName = InDirectory(VemrADir_local, kStationFileName);
  TStreamWriter F;
  Save(F);
  try {
    // A new file replaces the old one whole, so a failed write never leaves a half record.
    WriteFileAtomically(fileName, F.bytes());
  } catch (...) {
    MarkReadOnly(fileName);
    throw;
  }
  MarkReadOnly(fileName);
}

void TVemrAInfo::Install(int32_t CS, const QString& Dir, const QString& LD) {
  VemrADir = Dir;
  VemrADir_local = LD;
  Stanice = CS;
  JmenoStanice = "Station" + QString::number(CS);
  PacDir = InDirectory(Dir, "PAC");
  Tapeta = InDirectory(Dir, "DefaultTapeta.bmp");
  Ulozeni();
}

bool TVemrAInfo::BackupDiffers(const TVemrAInfo& a, const TVemrAInfo& b) {
  return a.VemrADir != b.VemrADir || a.DirectCT != b.DirectCT || a.GraphCT != b.GraphCT || a.Blocks != b.Blocks ||
         a.ExportPac != b.ExportPac || a.ExportDRR != b.ExportDRR || a.Tapeta != b.Tapeta || a.Stanice != b.Stanice ||
         a.JmenoStanice != b.JmenoStanice || a.ExterniProgram != b.ExterniProgram || a.NazevExtProg != b.NazevExtProg ||
         a.StretchMainForm != b.StretchMainForm || a.ComPort != b.ComPort || a.CisloDigitizeru != b.CisloDigitizeru ||
         !(a.TimeCheck == b.TimeCheck) || a.PodkladImpl != b.PodkladImpl || a.TypCTPodkladu != b.TypCTPodkladu;
}

int32_t TVemrAInfo::UlozeniZalozniKopie() const {
  try {
    if (!VemrAInfo) return -1;
    const TVemrAInfo& station = *VemrAInfo;
    if (station.Stanice <= 0) return 1;
    if (!DirectoryReachable(station.VemrADir, true)) return 2;
    const QString dir = InDirectory(station.VemrADir, "station" + QString::number(station.Stanice));
    if (!DirectoryReachable(dir, true) && !QDir().mkdir(dir)) return 3;
    const QString backup = InDirectory(dir, kStationBackupName);
    // A damaged backup loads as the start-up values (with one error line) and so gets replaced.
    const bool needed = !QFileInfo::exists(backup) || BackupDiffers(*LoadStationFile(backup), station);
    if (needed) {
      // The old backup is replaced only by a complete copy: a missing station file leaves it.
      WriteFileAtomically(backup, ReadWholeFile(InDirectory(VemrADir_local, kStationFileName)));
    }
    return 0;
  } catch (...) {
    return -1;
  }
}
