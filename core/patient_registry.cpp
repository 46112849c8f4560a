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

  // Creates a registry that does not exist yet (one attempt).
  static LockedRegistry Create(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw EVemraError("Error create file \"Pacienti.vmr\" !");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      throw EVemraError("Error create file \"Pacienti.vmr\" !");
    }
    return LockedRegistry(path, fd);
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
    TStreamReader F(bytes);
    return TVemraList::LoadWhole(ClassRefOf<TDataPacienta>(), F);
  }

  // Replaces the registry with the list while the lock is held; the file keeps its access rights
  // (the workstations of the installation share it).
  void WriteList(const TVemraList& list) const {
    TStreamWriter F;
    list.Save(F);
    struct stat st {};
    const bool haveMode = ::fstat(fd_, &st) == 0;
    WriteFileAtomically(path_, F.bytes());
    if (haveMode) ::chmod(QFile::encodeName(path_).constData(), st.st_mode & 07777);
  }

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
      LockedRegistry file = LockedRegistry::Create(path);
      TVemraList list;
      list.Add(Copy());
      file.WriteList(list);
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
