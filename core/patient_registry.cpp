#include "core/patient_registry.h"

#include "core/error_output.h"
#include "core/language_text.h"
#include "core/patient_info.h"
#include "core/station_info.h"
#include "core/text_scanner.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::function<void(std::chrono::milliseconds)>& RetryWait() {
  static std::function<void(std::chrono::milliseconds)> wait;
  return wait;
}

void WaitBeforeRetry() {
  if (RetryWait()) {
    RetryWait()(patient_registry::kRetryWait);
  } else {
    std::this_thread::sleep_for(patient_registry::kRetryWait);
  }
}

QString RegistryPath() {
  if (!VemrAInfo) throw EVemraError("Station information is not created");
  QString dir = VemrAInfo->PacDir_p();
  if (dir.endsWith(u'\\') || dir.endsWith(u'/')) dir.chop(1);
  if (dir.isEmpty()) throw EVemraError("Patient directory is not set");
  return dir + "/Pacienti.vmr";
}

// Skips one stored string; throws when the stream ends inside it.
void SkipString(TStreamReader& F) {
  int32_t n = 0;
  if (!F.read(n)) throw EStreamError("Patient entry ends before its last field");
  if (n > 0) F.skip(F.checkedCount(n, 2) * 2);
}

// Walks one patient entry and throws unless the stream holds all of it: the registry is written
// back whole, so an entry read with fields missing would be stored blank. An entry whose marker
// after the workstation name is below 1 ends at that marker.
void RequireWholeEntry(TStreamReader F) {
  auto need = [&F](size_t n) {
    if (F.remaining() < n) throw EStreamError("Patient entry ends before its last field");
    F.skip(n);
  };
  need(2);  // ObjType
  for (int k = 0; k < 6; ++k) SkipString(F);
  need(1 + 8 + 4);  // sex, birth date, workstation number
  SkipString(F);
  int32_t marker = 0;
  if (!F.read(marker)) throw EStreamError("Patient entry ends before its last field");
  if (marker >= 1) need(4 + 4);  // approval state, closing marker
}

// The list of a registry file, read only when the bytes hold exactly one whole list: its head,
// every entry its count gives, each entry whole, and nothing after the last one.
std::unique_ptr<TVemraList> ReadWholeRegistry(const QByteArray& bytes) {
  TStreamReader F(bytes);
  if (F.remaining() < 8) throw EStreamError("Registry ends inside its list head");
  auto list = TVemraList::LoadWhole(
      [](TStreamReader& R) -> std::unique_ptr<TVemraObject> {
        RequireWholeEntry(R);
        return TDataPacienta::Load(R);
      },
      F);
  if (!F.atEnd()) {
    throw EStreamError(std::to_string(F.remaining()) + " bytes follow the last of " + std::to_string(list->Count()) +
                       " entries of the registry");
  }
  return list;
}

QByteArray RegistryBytes(const TVemraList& list) {
  TStreamWriter F;
  list.Save(F);
  return F.bytes();
}

// The registry file held under its exclusive advisory lock; the lock goes with the descriptor.
class LockedRegistry {
 public:
  // Opens the existing registry, retrying while another process holds it.
  static LockedRegistry Open(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < patient_registry::kOpenAttempts; ++attempt) {
      const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
      if (fd >= 0) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
          // The holder may have replaced the file meanwhile: only the current file counts.
          if (IsCurrentFile(fd, name)) return LockedRegistry(path, fd);
          ::close(fd);
          continue;
        }
        ::close(fd);
      }
      WaitBeforeRetry();
    }
    throw EVemraError("Error open file \"Pacienti.vmr\" !");
  }

  LockedRegistry(LockedRegistry&& o) noexcept : path_(o.path_), fd_(o.fd_) { o.fd_ = -1; }
  LockedRegistry(const LockedRegistry&) = delete;
  LockedRegistry& operator=(const LockedRegistry&) = delete;
  ~LockedRegistry() {
    if (fd_ >= 0) ::close(fd_);
  }

  // The whole list, or an error: a registry that does not read whole is never written back.
  std::unique_ptr<TVemraList> ReadList() const {
    QByteArray bytes;
    char block[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EVemraError(std::string("Cannot read file \"Pacienti.vmr\": ") + std::strerror(errno));
      if (n == 0) break;
      bytes.append(block, n);
    }
    return ReadWholeRegistry(bytes);
  }

  // Replaces the registry with the list while the lock is held; the file keeps its access rights
  // (the workstations of the installation share it).
  void WriteList(const TVemraList& list) const { WriteFileAtomically(path_, RegistryBytes(list)); }

 private:
  LockedRegistry(QString path, int fd) : path_(std::move(path)), fd_(fd) {}

  static bool IsCurrentFile(int fd, const QByteArray& name) {
    struct stat held {}, current {};
    return ::fstat(fd, &held) == 0 && ::stat(name.constData(), &current) == 0 && held.st_dev == current.st_dev &&
           held.st_ino == current.st_ino;
  }

  QString path_;
  int fd_ = -1;
};

int32_t FirstWithID(const TVemraList& list, const QString& id) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    const auto* p = list.ItemAs<TDataPacienta>(i);
    if (p && p->ID_p() == id) return i;
  }
  return -1;
}

// Without leading and trailing blanks and control characters.
QString TrimmedText(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() <= 0x20) ++b;
  while (e > b && s[e - 1].unicode() <= 0x20) --e;
  return s.mid(b, e - b);
}

}  // namespace

void patient_registry::SetRetryWait(std::function<void(std::chrono::milliseconds)> wait) { RetryWait() = std::move(wait); }

TDataPacienta::TDataPacienta() = default;

std::unique_ptr<TDataPacienta> TDataPacienta::Load(TStreamReader& F) {
  auto o = std::make_unique<TDataPacienta>();
  o->LoadBase(F);
  for (QString* s : {&o->ID, &o->Jmen0, &o->Prijmeni, &o->Titul, &o->ID2, &o->Diagnoza}) F.readString(*s);
  F.readEnum8(o->Sex);
  F.read(o->DatumNarozeni);
  F.read(o->Stanice);
  F.readString(o->JmenoStanice);
  if (F.readMarker() < 1) {
    o->StudieSchvaleny = 0;
    return o;
  }
  F.read(o->StudieSchvaleny);
  F.readMarker();
  return o;
}

void TDataPacienta::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  for (const QString* s : {&ID, &Jmen0, &Prijmeni, &Titul, &ID2, &Diagnoza}) F.writeString(*s);
  F.writeEnum8(Sex);
  F.write(DatumNarozeni);
  F.write(Stanice);
  F.writeString(JmenoStanice);
  F.write<int32_t>(1);
  F.write(StudieSchvaleny);
  F.write<int32_t>(0);
}

std::unique_ptr<TDataPacienta> TDataPacienta::Copy() const {
  auto o = std::make_unique<TDataPacienta>();
  o->ID = ID;
  o->Jmen0 = Jmen0;
  o->Prijmeni = Prijmeni;
  o->Titul = Titul;
  o->ID2 = ID2;
  o->Diagnoza = Diagnoza;
  o->Sex = Sex;
  o->DatumNarozeni = DatumNarozeni;
  o->Stanice = Stanice;
  o->JmenoStanice = JmenoStanice;
  o->StudieSchvaleny = StudieSchvaleny;
  return o;
}

QString TDataPacienta::JmenoStanice_p() const {
  if (Stanice == 0) return {};
  if (!JmenoStanice.isEmpty()) return JmenoStanice;
  return LanguageText(1935) + u' ' + QString::number(Stanice);
}

bool TDataPacienta::UlozeniDoKolekceNaDisku() const {
  try {
    const QString path = RegistryPath();
    if (QFileInfo::exists(path)) {
      LockedRegistry file = LockedRegistry::Open(path);
      auto list = file.ReadList();
      const int32_t i = FirstWithID(*list, ID);
      if (i >= 0) list->DeleteItem(i);
      list->Add(Copy());
      file.WriteList(*list);
    } else {
      // The first list goes in whole or not at all, and never over a registry another
      // workstation created meanwhile: an empty registry file is always a damaged one.
      TVemraList list;
      list.Add(Copy());
      try {
        WriteFileAtomically(path, RegistryBytes(list), TFilePlacement::CreateNew);
      } catch (const EVemraError&) {
        throw EVemraError("Error create file \"Pacienti.vmr\" !");
      }
    }
    return true;
  } catch (const std::exception& e) {
    ReportClassError("TDataPacienta", "UlozeniDoKolekceNaDisku", e.what());
    return false;
  }
}

bool TDataPacienta::ZruseniVKolekciNaDisku() const {
  try {
    const QString path = RegistryPath();
    if (!QFileInfo::exists(path)) throw EVemraError("File \"Pacienti.vmr\" is missing !");
    LockedRegistry file = LockedRegistry::Open(path);
    auto list = file.ReadList();
    if (list->Count() == 0) return false;
    const int32_t i = FirstWithID(*list, ID);
    if (i >= 0) list->DeleteItem(i);
    file.WriteList(*list);
    return true;
  } catch (const std::exception& e) {
    ReportClassError("TDataPacienta", "ZruseniVKolekciNaDisku", e.what());
    return false;
  }
}

bool TDataPacienta::ZamceniOdemceniVKolekciNaDisku(int32_t Zamek, const QString& StatName) {
  try {
    const QString path = RegistryPath();
    if (!QFileInfo::exists(path)) throw EVemraError("File \"Pacienti.vmr\" is missing !");
    LockedRegistry file = LockedRegistry::Open(path);
    auto list = file.ReadList();
    if (list->Count() > 0) {
      Stanice = Zamek;
      const int32_t i = FirstWithID(*list, ID);
      if (i >= 0) {
        auto* entry = list->ItemAs<TDataPacienta>(i);
        entry->Stanice = Zamek;
        entry->JmenoStanice = StatName;
      }
    }
    file.WriteList(*list);
    return true;
  } catch (const std::exception& e) {
    ReportClassError("TDataPacienta", "ZamceniOdemceniVKolekciNaDisku", e.what());
    return false;
  }
}

std::unique_ptr<TPacInfo> TDataPacienta::ExportPacInfo() const {
  auto info = std::make_unique<TPacInfo>();
  info->FirstName = TrimmedText(Jmen0);
  // A surname of two or more words: the first is the middle name, the second the family name.
  const QString surname = TrimmedText(Prijmeni);
  if (!surname.isEmpty()) {
    const QStringList parts = SplitText(surname, u' ');
    if (parts.size() == 1) {
      info->SecondName = parts[0];
    } else if (parts.size() >= 2) {
      info->MidleName = parts[0];
      info->SecondName = parts[1];
    }
  }
  info->Titul = TrimmedText(Titul);
  info->ID2 = TrimmedText(ID2);
  info->Diagnoza = TrimmedText(Diagnoza);
  info->Sex = Sex;
  info->DatumNarozeni = DatumNarozeni;
  info->Stanice = Stanice;
  info->JmenoStanice = JmenoStanice;
  info->StudieSchvaleny = StudieSchvaleny;
  return info;
}
