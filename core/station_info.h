#pragma once
// The workstation the system runs on: the shared and local data directories, the directories of
// CT data, blocks, exports and patients, the logged-in user, the workstation number and name and a
// few display choices. One instance, the global `VemrAInfo`. It is written to the station file
// "VemraInfo.vmr" in the local data directory; a backup per workstation can be kept under the
// shared data directory.

#include "core/stream.h"

#include <QString>

#include <cstdint>
#include <memory>

class TVemrAInfo {
 public:
  TVemrAInfo();  // the start-up values: no user group (-1), no digitiser (-1), CT background kind 1

  // Loading constructor of the station record. Fields the record does not hold stay zero or
  // empty. A record may end after its fifteenth item (older stations); one that ends earlier, or
  // inside a later item, is damaged: EStreamError.
  static std::unique_ptr<TVemrAInfo> Load(TStreamReader& FS);
  // Reads a station file. A missing, unreadable or damaged file gives the start-up values and one
  // error line, and the file is left as it is; a loaded object has Nacteno set.
  static std::unique_ptr<TVemrAInfo> LoadStationFile(const QString& fileName);
  // Writes the station record, always in its full form.
  void Save(TStreamWriter& FS) const;

  // Writes "VemraInfo.vmr" in the local data directory, then marks it read-only. Nothing when
  // that directory cannot be reached. File errors reach the caller.
  void Ulozeni();
  void Install(int32_t CS, const QString& Dir, const QString& LD);
  // Refreshes this workstation's backup of the station file: 0 done (or not needed), 1 no
  // workstation number, 2 shared directory unreachable, 3 backup directory not creatable, -1 any
  // other failure. Never throws.
  int32_t UlozeniZalozniKopie() const;

  void SaveStatNum(int32_t NV) { Stanice = NV; }
  void SavePacDir(const QString& NV) { PacDir = NV; }
  void SaveTapeta(const QString& NV) { Tapeta = NV; }
  void SaveTimeCheck(double NV) { TimeCheck = NV; }

  bool ReadOnly_p() const { return ReadOnly; }
  void setReadOnly_p(bool v) { ReadOnly = v; }
  const QString& VemraDir_p() const { return VemrADir; }
  void setVemraDir_p(const QString& v) { VemrADir = v; }
  const QString& DirectCT_p() const { return DirectCT; }
  void setDirectCT_p(const QString& v) { DirectCT = v; }
  const QString& GraphCT_p() const { return GraphCT; }
  void setGraphCT_p(const QString& v) { GraphCT = v; }
  const QString& Blocks_p() const { return Blocks; }
  void setBlocks_p(const QString& v) { Blocks = v; }
  const QString& ExportPac_p() const { return ExportPac; }
  void setExportPac_p(const QString& v) { ExportPac = v; }
  const QString& ExportDRR_p() const { return ExportDRR; }
  void setExportDRR_p(const QString& v) { ExportDRR = v; }
  const QString& PacDir_p() const { return PacDir; }
  void setPacDir_p(const QString& v) { PacDir = v; }
  const QString& Tapeta_p() const { return Tapeta; }
  void setTapeta_p(const QString& v) { Tapeta = v; }
  const QString& UserName_p() const { return UserName; }
  void setUserName_p(const QString& v) { UserName = v; }
  int32_t UserGroup_p() const { return UserGroup; }
  void setUserGroup_p(int32_t v) { UserGroup = v; }
  int32_t Stanice_p() const { return Stanice; }
  void setStanice_p(int32_t v) { Stanice = v; }
  const QString& JmenoStanice_p() const { return JmenoStanice; }
  void setJmenoStanice_p(const QString& v) { JmenoStanice = v; }
  const QString& NameOfStanice_p() const { return JmenoStanice; }
  void setNameOfStanice_p(const QString& v) { JmenoStanice = v; }
  const QString& ExterniProgram_p() const { return ExterniProgram; }
  void setExterniProgram_p(const QString& v) { ExterniProgram = v; }
  const QString& NazevExtProg_p() const { return NazevExtProg; }
  void setNazevExtProg_p(const QString& v) { NazevExtProg = v; }
  bool StretchMainForm_p() const { return StretchMainForm; }
  void setStretchMainForm_p(bool v) { StretchMainForm = v; }
  const QString& ComPort_p() const { return ComPort; }
  void setComPort_p(const QString& v) { ComPort = v; }
  int8_t CisloDigitizeru_p() const { return CisloDigitizeru; }
  void setCisloDigitizeru_p(int8_t v) { CisloDigitizeru = v; }
  uint8_t CisloMonitoru_p() const { return CisloMonitoru; }
  void setCisloMonitoru_p(uint8_t v) { CisloMonitoru = v; }
  double TimeCheck_p() const { return TimeCheck; }
  void setTimeCheck_p(double v) { TimeCheck = v; }
  bool PodkladImpl_p() const { return PodkladImpl; }
  void setPodkladImpl_p(bool v) { PodkladImpl = v; }
  int32_t TypCTPodkladu_p() const { return TypCTPodkladu; }
  void setTypCTPodkladu_p(int32_t v) { TypCTPodkladu = v; }
  const QString& VemraDir_local_p() const { return VemrADir_local; }
  void setVemraDir_local_p(const QString& v) { VemrADir_local = v; }

  bool Nacteno = false;  // the object was loaded from a station file

 private:
  // True when the fields a backup must carry differ (PacDir, the user, the monitor and the spare
  // bytes are not compared).
  static bool BackupDiffers(const TVemrAInfo& a, const TVemrAInfo& b);

  bool ReadOnly = false;
  QString VemrADir;
  QString DirectCT;
  QString GraphCT;
  QString Blocks;
  QString ExportPac;
  QString ExportDRR;
  QString PacDir;
  QString Tapeta;
  QString UserName;
  int32_t UserGroup = -1;
  int32_t Stanice = 0;
  QString JmenoStanice;
  QString ExterniProgram;
  QString NazevExtProg;
  bool StretchMainForm = false;
  QString ComPort;
  int8_t CisloDigitizeru = -1;
  uint8_t CisloMonitoru = 0;
  uint8_t x1 = 0, x2 = 0;
  double TimeCheck = 0;
  bool PodkladImpl = false;
  int32_t TypCTPodkladu = 1;
  QString VemrADir_local;
};

// The one station object of the program, created at start-up.
extern std::unique_ptr<TVemrAInfo> VemrAInfo;

// Name of the station file in the local data directory, and of its backup.
inline constexpr const char* kStationFileName = "VemraInfo.vmr";
inline constexpr const char* kStationBackupName = "VemraInfo.bak";
