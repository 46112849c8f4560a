#pragma once
// The clinic's DICOM services as node records, and the communication settings file that holds six
// directory paths and the node list. Both keep a fixed byte layout of their own (not the ObjType
// records of stored objects): a node is 103 bytes, or 97 in the older layout.

#include "core/stream.h"
#include "core/types.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// One DICOM service. The fields are its properties: AET_p, Add_p, ServiceName_p ... read and write
// them directly.
class TDICOMKomunikace {
 public:
  QString AET;          // AE title; 16 characters survive storage
  QString Add;          // host name or IP address; 20 characters survive storage
  QString ServiceName;  // caption; 40 characters survive storage
  int32_t Port = 0;
  TSluzba Sluzba = DCM_Server;  // the system's own node or a destination
  bool SendThruServer = false;  // forced off for the own node when the settings are read
  bool ZmenStudyUID = false;
  QString XX;                   // service name of the older layout; 6 characters survive storage
  uint16_t TS = 1;              // transfer-syntax choice, 1 or 2
  uint8_t Aplikace = 0;         // application code of the destination; steers the writers
  bool DelNonNumID = false;
  bool Filtruj = true;          // Latin-1 data sets with diacritics stripped; clear: UTF-8

  // Init: the defaults above.
  TDICOMKomunikace() = default;
  // Reads one record. Throws EStreamError when the stream ends inside it.
  static std::unique_ptr<TDICOMKomunikace> Load(TStreamReader& F);
  // Writes one 103-byte record (version 1).
  void Save(TStreamWriter& F) const;
  // A copy of all twelve fields; nil after one error line.
  std::unique_ptr<TDICOMKomunikace> Copy() const;
};

// The node list: item 0 the own node, the others destinations. Owns its records.
using TDICOMServices = std::vector<std::unique_ptr<TDICOMKomunikace>>;

class TKomunikacniStruktura {
 public:
  static constexpr int kDirectoryCount = 6;
  std::array<QString, kDirectoryCount> Adresare;  // directory paths by slot
  std::unique_ptr<TDICOMServices> DICOM_Services; // nil when there is no list

  // Init: six empty paths and no node list.
  TKomunikacniStruktura() = default;
  // Reads the settings layout. Throws EStreamError on a damaged or short stream.
  static std::unique_ptr<TKomunikacniStruktura> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const;
  // Replaces the file with the settings (a complete new file or none); false after one error line.
  bool Save(const QString& fileName) const;

  // Slot i (0 to 5); empty for another index. SetDirService ignores another index.
  QString GetAdr(int i) const;
  void SetDirService(int i, const QString& path);

  QString Vyrezavacka_p() const { return Adresare[0]; }  // block-cutter files
  void setVyrezavacka_p(const QString& s) { Adresare[0] = s; }
  QString RTPlansAdr_p() const { return Adresare[1]; }
  void setRTPlansAdr_p(const QString& s) { Adresare[1] = s; }
  // The verification-system directory is the RT plans directory, read and written alike.
  QString VemrAVerSystem_p() const { return Adresare[1]; }
  void setVemrAVerSystem_p(const QString& s) { Adresare[1] = s; }
  QString ScannerAdr_p() const { return Adresare[2]; }
  QString SCIAdr_p() const { return Adresare[2]; }
  QString CTAdr_p() const { return Adresare[3]; }
  void setCTAdr_p(const QString& s) { Adresare[3] = s; }
  QString NMRAdr_p() const { return Adresare[4]; }
  void setNMRAdr_p(const QString& s) { Adresare[4] = s; }
  QString Laser_Dir() const { return Adresare[5]; }
  TDICOMServices* DICOM_Services_p() const { return DICOM_Services.get(); }

  // Node 0, or nil without nodes.
  TDICOMKomunikace* GetDICOMServer() const;
  // The first destination (index 1 on) whose AE title equals aet exactly; nil when none.
  TDICOMKomunikace* GetDICOM_Service(const QString& aet) const;
  // Appends the record; the list (created when there is none) owns it.
  void SetDICOM_Service(std::unique_ptr<TDICOMKomunikace> ds);
  // Takes node i (i >= 1) out of the list and hands it to the caller; nil otherwise.
  std::unique_ptr<TDICOMKomunikace> DeleteDICOM_Service(int i);
  // Takes the first occurrence of a destination record out and hands it to the caller; nil when
  // the record is not in the list or is the own node.
  std::unique_ptr<TDICOMKomunikace> DeleteDICOM_Service(const TDICOMKomunikace* p);
  // The number of destinations; -1 without nodes.
  int GetCountDCMClients() const;
};

inline constexpr const char* kCommunicationSettingsFile = "KomSoubor.vmr";

// The settings file in a data directory; a closing '/' or '\' makes no difference.
QString CommunicationSettingsPath(const QString& dataDirectory);

// Reads the settings file of the data directory. A missing file gives empty settings. A file that
// cannot be read or is damaged gives nil and one error line; the file is left as it is.
std::unique_ptr<TKomunikacniStruktura> LoadCommunicationSettings(const QString& dataDirectory);
