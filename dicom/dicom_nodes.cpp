/*
 * Reads and writes the communication settings as one flat byte stream: six directory paths, each a
 * 32-bit length followed by that many Latin-1 bytes, then a 32-bit node count and that many
 * fixed-width node records. The stream loaders throw EStreamError on short input, while the file
 * Save and LoadCommunicationSettings catch exceptions, write one error line and return false or
 * nil. Index 0 of the node list is the own node: lookup by AE title, deletion by index and the
 * client count skip it, and loading clears its SendThruServer.
 */
#include "dicom/dicom_nodes.h"

#include "core/error_output.h"
#include "core/persistent.h"
#include "geometry/text_routines.h"

#include <QFileInfo>

namespace {

// Field widths of the node record.
constexpr int kAETWidth = 17;
constexpr int kAddWidth = 21;
constexpr int kServiceNameWidth = 41;
constexpr int kXXWidth = 7;
// The older fields add up to this: 17 + 21 + 41 string bytes, 4 for Port, three flag bytes, 7 for
// XX, 2 for TS, 1 for Aplikace and the version byte; version 1 adds the 6-byte tail for 103.
constexpr size_t kRecordSizeOld = 97;   // up to and including the version byte
constexpr size_t kVersion1Tail = 6;     // DelNonNumID, Filtruj, 4 reserved bytes
constexpr uint8_t kRecordVersion = 1;

// A value that must be there: the settings never end cleanly inside a record or entry.
template <class T>
T Need(TStreamReader& F) {
  T v{};
  if (!F.read(v)) throw EStreamError("The communication settings end early");
  return v;
}

void NeedBytes(const TStreamReader& F, size_t n) {
  if (F.remaining() < n) throw EStreamError("The communication settings end early");
}

}  // namespace

std::unique_ptr<TDICOMKomunikace> TDICOMKomunikace::Load(TStreamReader& F) {
  // Checking the whole older layout up front means the fixed part of a record never ends midway;
  // the version-1 tail gets its own check at the version byte.
  NeedBytes(F, kRecordSizeOld);
  auto d = std::make_unique<TDICOMKomunikace>();
  d->AET = ReadFixedAnsiString(F, kAETWidth);
  d->Add = ReadFixedAnsiString(F, kAddWidth);
  d->ServiceName = ReadFixedAnsiString(F, kServiceNameWidth);
  d->Port = Need<int32_t>(F);
  d->Sluzba = Need<uint8_t>(F) == DCM_Export ? DCM_Export : DCM_Server;
  d->SendThruServer = Need<uint8_t>(F) != 0;
  d->ZmenStudyUID = Need<uint8_t>(F) != 0;
  d->XX = ReadFixedAnsiString(F, kXXWidth);
  // An empty ServiceName marks an older record whose caption lives in XX: it is moved over, XX
  // emptied and sending through the server turned off.
  if (d->ServiceName.isEmpty()) {
    d->ServiceName = d->XX;
    d->XX.clear();
    d->SendThruServer = false;
  }
  d->TS = Need<uint16_t>(F);
  // Out-of-range choices fall back to 1, e.g. a stored 0 or 7 reads as 1.
  if (d->TS == 0 || d->TS > 2) d->TS = 1;
  d->Aplikace = Need<uint8_t>(F);
  // A version byte other than 1 has no tail, and the two flags take the constructor defaults; Save
  // always writes version 1, so saving turns every record into 103 bytes.
  if (Need<uint8_t>(F) == kRecordVersion) {
    NeedBytes(F, kVersion1Tail);
    d->DelNonNumID = Need<uint8_t>(F) != 0;
    d->Filtruj = Need<uint8_t>(F) != 0;
    F.skip(4);
  } else {
    d->DelNonNumID = false;
    d->Filtruj = true;
  }
  return d;
}

// Must mirror Load field for field; Sluzba goes out as one byte, which Load reads back at the same
// position.
void TDICOMKomunikace::Save(TStreamWriter& F) const {
  WriteFixedAnsiString(F, AET, kAETWidth);
  WriteFixedAnsiString(F, Add, kAddWidth);
  WriteFixedAnsiString(F, ServiceName, kServiceNameWidth);
  F.write<int32_t>(Port);
  F.writeEnum8(Sluzba);
  F.writeBool(SendThruServer);
  F.writeBool(ZmenStudyUID);
  WriteFixedAnsiString(F, XX, kXXWidth);
  F.write<uint16_t>(TS);
  F.write<uint8_t>(Aplikace);
  F.write<uint8_t>(kRecordVersion);
  F.writeBool(DelNonNumID);
  F.writeBool(Filtruj);
  F.writeZeros(4);
}

std::unique_ptr<TDICOMKomunikace> TDICOMKomunikace::Copy() const {
  try {
    return std::make_unique<TDICOMKomunikace>(*this);
  } catch (const std::exception& e) {
    ReportClassError("TDICOMKomunikace", "Copy", e.what());
    return nullptr;
  }
}

std::unique_ptr<TKomunikacniStruktura> TKomunikacniStruktura::Load(TStreamReader& F) {
  auto s = std::make_unique<TKomunikacniStruktura>();
  for (QString& path : s->Adresare) {
    const int32_t n = Need<int32_t>(F);
    // A length below 1 leaves the slot empty and consumes nothing more, which is how Save writes
    // an empty path.
    if (n < 1) continue;
    const size_t count = F.checkedCount(n, 1);
    QByteArray bytes(qsizetype(count), '\0');
    F.readRaw(bytes.data(), count);
    path = QString::fromLatin1(bytes);
  }
  const int32_t nodes = Need<int32_t>(F);
  // A count below 1 leaves DICOM_Services nil rather than empty, so GetCountDCMClients reports -1.
  if (nodes < 1) return s;
  // Every record holds at least the older layout's bytes: a count the file cannot hold is damage.
  if (uint64_t(nodes) * kRecordSizeOld > F.remaining()) {
    throw EStreamError("The communication settings announce " + std::to_string(nodes) + " nodes but end early");
  }
  s->DICOM_Services = std::make_unique<TDICOMServices>();
  s->DICOM_Services->reserve(size_t(nodes));
  for (int32_t i = 0; i < nodes; ++i) s->DICOM_Services->push_back(TDICOMKomunikace::Load(F));
  s->DICOM_Services->front()->SendThruServer = false;
  return s;
}

void TKomunikacniStruktura::Save(TStreamWriter& F) const {
  for (const QString& path : Adresare) {
    const QByteArray bytes = path.toLatin1();
    F.write<int32_t>(int32_t(bytes.size()));
    if (!bytes.isEmpty()) F.writeRaw(bytes.constData(), size_t(bytes.size()));
  }
  F.write<int32_t>(DICOM_Services ? int32_t(DICOM_Services->size()) : 0);
  if (DICOM_Services) {
    for (const auto& d : *DICOM_Services) d->Save(F);
  }
}

bool TKomunikacniStruktura::Save(const QString& fileName) const {
  try {
    // The whole image is built in memory first, so a throw during serialisation leaves the
    // existing file untouched.
    TStreamWriter F;
    Save(F);
    WriteFileAtomically(fileName, F.bytes());
    return true;
  } catch (const std::exception& e) {
    ReportClassError("TKomunikacniStruktura", "Save", e.what());
    return false;
  }
}

QString TKomunikacniStruktura::GetAdr(int i) const {
  return i >= 0 && i < kDirectoryCount ? Adresare[size_t(i)] : QString();
}

void TKomunikacniStruktura::SetDirService(int i, const QString& path) {
  if (i >= 0 && i < kDirectoryCount) Adresare[size_t(i)] = path;
}

TDICOMKomunikace* TKomunikacniStruktura::GetDICOMServer() const {
  return DICOM_Services && !DICOM_Services->empty() ? DICOM_Services->front().get() : nullptr;
}

TDICOMKomunikace* TKomunikacniStruktura::GetDICOM_Service(const QString& aet) const {
  if (!DICOM_Services) return nullptr;
  // Starts at 1, so the own node is never returned even when its AE title matches.
  for (size_t i = 1; i < DICOM_Services->size(); ++i) {
    if ((*DICOM_Services)[i]->AET == aet) return (*DICOM_Services)[i].get();
  }
  return nullptr;
}

void TKomunikacniStruktura::SetDICOM_Service(std::unique_ptr<TDICOMKomunikace> ds) {
  if (!ds) return;
  // When there was no list, the appended record becomes node 0, the own node.
  if (!DICOM_Services) DICOM_Services = std::make_unique<TDICOMServices>();
  DICOM_Services->push_back(std::move(ds));
}

std::unique_ptr<TDICOMKomunikace> TKomunikacniStruktura::DeleteDICOM_Service(int i) {
  // Index 0 is refused; erase shifts later nodes down by one, changing their indices.
  if (!DICOM_Services || i < 1 || size_t(i) >= DICOM_Services->size()) return nullptr;
  auto taken = std::move((*DICOM_Services)[size_t(i)]);
  DICOM_Services->erase(DICOM_Services->begin() + i);
  return taken;
}

std::unique_ptr<TDICOMKomunikace> TKomunikacniStruktura::DeleteDICOM_Service(const TDICOMKomunikace* p) {
  // Only a record marked DCM_Export is taken, found by pointer identity, not by equal fields.
  if (!DICOM_Services || p == nullptr || p->Sluzba != DCM_Export) return nullptr;
  for (size_t i = 0; i < DICOM_Services->size(); ++i) {
    if ((*DICOM_Services)[i].get() == p) {
      auto taken = std::move((*DICOM_Services)[i]);
      DICOM_Services->erase(DICOM_Services->begin() + std::ptrdiff_t(i));
      return taken;
    }
  }
  return nullptr;
}

int TKomunikacniStruktura::GetCountDCMClients() const {
  return DICOM_Services && !DICOM_Services->empty() ? int(DICOM_Services->size()) - 1 : -1;
}

QString CommunicationSettingsPath(const QString& dataDirectory) {
  QString dir = dataDirectory;
  if (dir.endsWith('/') || dir.endsWith('\\')) dir.chop(1);
  return dir + '/' + QLatin1String(kCommunicationSettingsFile);
}

std::unique_ptr<TKomunikacniStruktura> LoadCommunicationSettings(const QString& dataDirectory) {
  const QString path = CommunicationSettingsPath(dataDirectory);
  try {
    // A missing file is not an error: it gives settings with six empty paths and no node list.
    if (!QFileInfo::exists(path)) return std::make_unique<TKomunikacniStruktura>();
    const QByteArray bytes = ReadWholeFile(path);
    TStreamReader F(bytes);
    // Bytes after the last node are left unread; exceptions from Load are reported with the path.
    return TKomunikacniStruktura::Load(F);
  } catch (const std::exception& e) {
    ReportError("Unit", "XKomunikace", "function", "LoadCommunicationSettings",
                path.toStdString() + ": " + e.what());
    return nullptr;
  }
}
