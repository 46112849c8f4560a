#pragma once
// The application's configuration: the text file "QLV_ConfigFile.txt" in the per-user configuration
// folder (app/user_folder.h) with the language, the department, the DICOM services, the units, the linacs and the default
// patient, and the values read from it that the main window works with. Key lines are
// "<key>\tvalue;", marker lines "<marker>"; keys match from column 1 without regard to ASCII case.

#include "app/configured_linacs.h"
#include "app/event_log.h"
#include "core/types.h"
#include "dicom/dicom_nodes.h"
#include "machines/machine_collection.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

inline constexpr const char* kConfigFileName = "QLV_ConfigFile.txt";
inline constexpr const char* kDefaultPatient = "Checks#Acceptance#1234567890";
// The placeholder address of the default destination: a documentation address, no real host.
inline constexpr const char* kPlaceholderDestinationAddress = "192.0.2.1";

// The key lookup: from line `start` (inclusive) on, the first line whose text before its first
// '>', without its first character, equals the key ignoring ASCII case. The value is the text
// after that '>' up to the next ';' (the line's end without one), tabs made blanks, blanks and
// control characters trimmed from both ends. Index -1 and an empty value when no line matches.
struct TConfigValue {
  QString Value;
  int32_t Index = -1;
};
TConfigValue FindConfigValue(const QStringList& lines, const QString& key, int32_t start);

// The lines of a file's text: a leading byte-order mark skipped, split at CR LF, LF or CR, no
// empty line after a final line break.
QStringList ConfigFileLines(const QByteArray& bytes);

// The language the file names, read without writing anything (a damaged file is not kept aside);
// Eng when the file is missing, cannot be read or names no language.
TJazyk ConfiguredLanguage(const QString& fileName);

// What the last reading found wrong with the file: the fault (empty when the file was sound or
// missing), and where the damaged file was kept, or why it could not be.
struct TConfigDamage {
  QString Fault;
  QString KeptAs;
  QString KeepFailure;
};

class TQuolvaneConfiguration {
 public:
  // The file in the per-user configuration folder (no name when there is no such folder: nothing
  // is read and a write fails). localIPAddress is the machine's own address, given to the
  // program's own DICOM node whenever the defaults are built.
  TQuolvaneConfiguration(TEventLog& log, const QString& localIPAddress);
  TQuolvaneConfiguration(const QString& fileName, TEventLog& log, const QString& localIPAddress);

  // The first start after the settings moved to the per-user folder: when this configuration's
  // file does not exist and `oldFile` (the current folder's file) does, the old file's bytes are
  // copied unchanged into this one, the old file stays as it is, and one log line names both
  // paths. Once the file exists the old one is never read again. Gives why the copy failed (also
  // logged; nothing is created then), empty when it succeeded or there was nothing to copy.
  QString TakeOver(const QString& oldFile);
  // Reads the file into the fields, always starting from nothing; true when at least one linac
  // results. A malformed file (a number that is not one, DICOM services but no "Number of linacs"
  // after them, fewer linac sections than "Number of linacs", a linac section without its end, no
  // linac with an energy at all) stops the reading: it is kept beside the file as
  // "<file>.bad" (replacing an older one) with one log line naming the fault, and the reading is
  // false.
  bool ReadConfigFile();
  // The damage the last reading found (none after a sound or missing file).
  const TConfigDamage& Damage() const { return damage_; }
  // Writes the whole file from the fields, with the units of the global common settings. The old
  // file is replaced only by a complete new one; on failure it stays as it was, one log line is
  // written and the result is false.
  bool WriteConfigFile();
  // Why the last write failed (empty after a write that succeeded), for telling the user.
  const QString& WriteError() const { return writeError_; }
  // The default configuration in the fields (nothing is written): the program's own node and
  // one destination, three linacs, the default patient.
  void CreateDefaultConfiguration();
  // A new linac from the linac editor's values, appended to the linacs only when the values
  // could be applied to it.
  TLinacEditorResult AddLinac(const TLinacEditorValues& values);

  const QString& FileName() const { return QLV_ConfigFName; }
  const QString& LocalIPAddress() const { return localIPAddress_; }

  TJazyk Jazyk = Eng;
  QString Pracoviste;                            // department
  TDICOMServices DCMSList;                       // item 0 the own node, then the destinations
  std::unique_ptr<TKolekceOzarovacu> KolekceOzr; // none when no linac was read
  QString DefaultPac;                            // given name, family name and ID joined by '#'
  QString jD = u"cm"_qs;                         // length unit text
  QString jGy = u"Gy"_qs;                        // dose unit text
  double kf = 0.1;                               // length factor: 1.0 millimetres, 0.1 centimetres
  int32_t dm = 1;                                // decimals of lengths

 private:
  void ResetFields();
  bool ReadLines(const QStringList& lines);
  void SetDefaultServices();

  QString QLV_ConfigFName;
  TEventLog& log_;
  QString localIPAddress_;
  QString writeError_;
  TConfigDamage damage_;
};
