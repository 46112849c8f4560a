#include "core/persistent.h"

#include "core/error_output.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

void TVemraObject::Save(TStreamWriter& F) const { F.write<uint16_t>(ObjType); }

void TVemraObject::LoadBase(TStreamReader& F) {
  inicializovan = true;
  F.read(ObjType);
}

void TVemraList::ReadHeaderAndItems(const VemraClassRef& classRef, TStreamReader& F) {
  uint16_t count = 0;
  F.read(CollNum1);
  F.read(count);
  F.read(CollNum2);
  F.read(CollNum3);
  // Each item needs at least its ObjType word: a count beyond that is a damaged header.
  F.checkedCount(count, 2);
  items_.reserve(items_.size() + size_t(count) + 1);
  for (int i = 0; i < count; ++i) {
    // An item the stream does not hold at all is a cut list, not an item with default fields:
    // a blank item written back would replace real data.
    if (F.atEnd()) {
      throw EStreamError("Stream ends before item " + std::to_string(i + 1) + " of " + std::to_string(count));
    }
    items_.push_back(classRef(F));
  }
}

void TVemraList::LoadInPlace(const VemraClassRef& classRef, TStreamReader& F) {
  ItemIndex = -1;
  try {
    ReadHeaderAndItems(classRef, F);
    inicializovan_ = true;
  } catch (const std::exception& e) {
    ReportError("Class", "TVemrAList", "constructor", "Load", e.what());
    inicializovan_ = false;
  }
}

void TVemraList::LoadItems(const VemraClassRef& classRef, TStreamReader& F) {
  ItemIndex = -1;
  ReadHeaderAndItems(classRef, F);
  inicializovan_ = true;
}

std::unique_ptr<TVemraList> TVemraList::Load(const VemraClassRef& classRef, TStreamReader& F) {
  auto list = std::make_unique<TVemraList>();
  list->LoadInPlace(classRef, F);
  return list;
}

std::unique_ptr<TVemraList> TVemraList::LoadWhole(const VemraClassRef& classRef, TStreamReader& F) {
  auto list = std::make_unique<TVemraList>();
  list->LoadItems(classRef, F);
  return list;
}

void TVemraList::Save(TStreamWriter& F) const {
  if (items_.size() > 65535) throw EVemraError("A stored list holds at most 65535 items");
  for (const auto& item : items_) {
    if (!item) throw EVemraError("A list with an empty slot cannot be stored");
  }
  F.write<uint16_t>(CollNum1);
  F.write<uint16_t>(uint16_t(items_.size()));
  F.write<uint16_t>(CollNum2);
  F.write<uint16_t>(CollNum3);
  for (const auto& item : items_) item->Save(F);
}

namespace {

// An advisory exclusive lock that our own processes honour while a file is read or replaced.
// The lock is on the file the name shows once it is held: a file another writer renamed away
// meanwhile is let go and the name opened again, so two holders never lock two different files.
class FileLock {
 public:
  explicit FileLock(const QString& fileName, bool create) : path_(QFile::encodeName(fileName)) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      created_ = false;
      bool gone = false;  // the name vanished between our two opens: try again
      if (create) {
        fd_ = ::open(path_.constData(), O_RDONLY | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
        created_ = fd_ >= 0;
        if (fd_ < 0 && errno == EEXIST) {
          fd_ = ::open(path_.constData(), O_RDONLY | O_CLOEXEC);
          if (fd_ < 0 && errno == ENOENT) {
            struct stat link {};
            if (::lstat(path_.constData(), &link) == 0) return;  // a dangling link: it is replaced, not followed
            gone = true;
          }
        }
      } else {
        fd_ = ::open(path_.constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0 && errno == ENOENT) return;  // nothing to lock and nothing to replace
      }
      if (gone) continue;
      if (fd_ < 0) throw EVemraError("Cannot open file " + fileName.toStdString() + ": " + std::strerror(errno));
      if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        Release();
        throw EVemraError("File " + fileName.toStdString() + " is in use by another program");
      }
      if (StillNamed()) return;
      Release();
    }
    throw EVemraError("File " + fileName.toStdString() + " is in use by another program");
  }
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes away the empty file this lock created, when what was to fill it failed.
  void RemoveIfCreated() {
    if (created_ && fd_ >= 0 && StillNamed()) ::unlink(path_.constData());
  }

 private:
  bool StillNamed() const {
    struct stat held {}, named {};
    return ::fstat(fd_, &held) == 0 && ::stat(path_.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
  }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  QByteArray path_;
  int fd_ = -1;
  bool created_ = false;
};

}  // namespace

QByteArray ReadWholeFile(const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) {
    throw EVemraError("Cannot open file " + fileName.toStdString() + ": " + f.errorString().toStdString());
  }
  QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    throw EVemraError("Cannot read file " + fileName.toStdString() + ": " + f.errorString().toStdString());
  }
  return bytes;
}

namespace {

std::string Reason() { return std::strerror(errno); }

// The folder that holds a file.
QByteArray FolderOf(const QByteArray& file) {
  const qsizetype slash = file.lastIndexOf('/');
  return slash > 0 ? file.left(slash) : QByteArray(slash == 0 ? "/" : ".");
}

// This host's name as it stands in a temporary file's name ('/' cannot stand in a name); empty
// when the system gives none.
const QByteArray& HostPart() {
  static const QByteArray part = [] {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return QByteArray();
    QByteArray host(name);
    host.replace('/', '_');
    return host;
  }();
  return part;
}

// A name for this writer's temporary file beside the target: the target's name, this host's name,
// a part no other writer picks (process, call and random bits) and ".tmp". The host and the
// process tell a later save on this host whether the writer is gone.
QByteArray TemporaryName(const QByteArray& target) {
  static std::atomic<uint64_t> calls{0};
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != ssize_t(sizeof random)) random = 0;
  char part[64];
  std::snprintf(part, sizeof part, ".%ld.%llu.%016llx.tmp", long(::getpid()),
                static_cast<unsigned long long>(calls.fetch_add(1)), static_cast<unsigned long long>(random));
  return target + '.' + (HostPart().isEmpty() ? QByteArray("_") : HostPart()) + part;
}

// The process id in a temporary file's name, or 0 when the name is not one: `prefix` (the
// target's name and this host's, "<target>.<host>.") followed by "<pid>.<call>.<16 hex digits>.tmp".
pid_t TemporaryFileOwner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(".tmp") || name.size() < prefix.size() + 4) return 0;
  std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  const auto field = [&rest]() {
    const size_t dot = rest.find('.');
    const std::string_view f = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    return f;
  };
  const std::string_view pid = field(), call = field(), random = field();
  const auto all = [](std::string_view f, const char* set) {
    return !f.empty() && f.find_first_not_of(set) == std::string_view::npos;
  };
  if (!rest.empty() || !all(pid, "0123456789") || pid.size() > 9 || !all(call, "0123456789") || random.size() != 16 ||
      !all(random, "0123456789abcdef")) {
    return 0;
  }
  return pid_t(std::stol(std::string(pid)));
}

// Removes the temporary files of the target that writers on this host left when they died (a
// killed save): only regular files whose process no longer exists. Files of other hosts and of
// live processes stay. Best effort: nothing here fails a save.
void RemoveStaleTemporaries(const QByteArray& target) {
  if (HostPart().isEmpty()) return;  // no host to tell this host's writers by
  const std::string prefix = (target.mid(target.lastIndexOf('/') + 1) + '.' + HostPart() + '.').toStdString();
  DIR* dir = ::opendir(FolderOf(target).constData());
  if (!dir) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t owner = TemporaryFileOwner(entry->d_name, prefix);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(dirFd, entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

void WriteAll(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  size_t left = size_t(bytes.size());
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EVemraError(n < 0 ? Reason() : std::string("nothing written"));
    p += n;
    left -= size_t(n);
  }
}

// Makes a rename or link in the folder survive a power cut.
void SyncFolder(const QByteArray& file) {
  const int fd = ::open(FolderOf(file).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void WriteFileAtomically(const QString& fileName, const QByteArray& bytes, TFilePlacement placement) {
  // A symbolic link stays a link: the file it points to is the one replaced.
  const QFileInfo info(fileName);
  const QString targetName =
      placement == TFilePlacement::Replace && info.isSymLink() && info.exists() ? info.canonicalFilePath()
                                                                                 : info.absoluteFilePath();
  const QByteArray target = QFile::encodeName(targetName);
  const std::string shown = fileName.toStdString();
  RemoveStaleTemporaries(target);

  // O_EXCL never opens an existing name, a symbolic link included.
  QByteArray tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = TemporaryName(target);
    fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw EVemraError("Cannot create a temporary file for " + shown + ": " + Reason());

  try {
    struct stat old {};
    if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0) {
      throw EVemraError("Cannot keep the access rights of " + shown + ": " + Reason());
    }
    try {
      WriteAll(fd, bytes);
    } catch (const EVemraError& e) {
      throw EVemraError("Cannot write file " + shown + ": " + e.what());
    }
    if (::fsync(fd) != 0) throw EVemraError("Cannot write file " + shown + ": " + Reason());
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) throw EVemraError("Cannot write file " + shown + ": " + Reason());

    if (placement == TFilePlacement::Replace) {
      if (::rename(tmp.constData(), target.constData()) != 0) {
        throw EVemraError("Cannot replace file " + shown + ": " + Reason());
      }
    } else {
      // link fails when the name exists: a file another writer created first is never replaced.
      if (::link(tmp.constData(), target.constData()) != 0) {
        throw EVemraError("Cannot create file " + shown + ": " + Reason());
      }
      ::unlink(tmp.constData());
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.constData());
    throw;
  }
  SyncFolder(target);
}

std::unique_ptr<TVemraList> TVemraList::NacteniKolekce(const QString& fileName, const VemraClassRef& classRef) {
  FileLock lock(fileName, /*create=*/true);  // a missing file is created empty and stays
  const QByteArray bytes = ReadWholeFile(fileName);
  TStreamReader F(bytes);
  auto list = std::make_unique<TVemraList>();
  list->ItemIndex = 0;
  list->inicializovan_ = false;
  list->ReadHeaderAndItems(classRef, F);
  return list;
}

void TVemraList::UlozeniKolekce(const QString& fileName) const {
  TStreamWriter F;
  Save(F);
  // A new file is created and locked first, as readers do, so it is never written unlocked.
  FileLock lock(fileName, /*create=*/true);
  try {
    WriteFileAtomically(fileName, F.bytes());
  } catch (...) {
    lock.RemoveIfCreated();
    throw;
  }
}

void TVemraList::Insert(int32_t i, std::unique_ptr<TVemraObject> item) {
  if (i < 0 || i > Count()) throw EVemraError("List index out of bounds (" + std::to_string(i) + ")");
  items_.insert(items_.begin() + i, std::move(item));
}

int32_t TVemraList::IndexOf(const TVemraObject* item) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == item) return int32_t(i);
  }
  return -1;
}

std::unique_ptr<TVemraObject> TVemraList::Extract(int32_t i) {
  if (i < 0 || i >= Count()) throw EVemraError("List index out of bounds (" + std::to_string(i) + ")");
  auto item = std::move(items_[size_t(i)]);
  items_.erase(items_.begin() + i);
  return item;
}

void TVemraList::Exchange(int32_t i, int32_t j) {
  if (i < 0 || j < 0 || i >= Count() || j >= Count()) throw EVemraError("List index out of bounds");
  std::swap(items_[size_t(i)], items_[size_t(j)]);
}

void TVemraList::Pack() {
  std::erase_if(items_, [](const auto& p) { return !p; });
  items_.shrink_to_fit();
}

void TVemraList::DeleteItem(int32_t i) {
  if (i < 0) throw EVemraError("List index out of bounds (" + std::to_string(i) + ")");
  if (i >= Count()) return;
  items_[size_t(i)].reset();
  Pack();
}

void TVemraList::ClearItems() {
  items_.clear();
  items_.shrink_to_fit();
}

void TVemraList::RemoveItem(int32_t i) {
  if (i < 0) throw EVemraError("List index out of bounds (" + std::to_string(i) + ")");
  if (i >= Count()) return;
  items_[size_t(i)].reset();
}

void TVemraList::RemoveItem(const TVemraObject* item) {
  if (!item) return;
  const int32_t i = IndexOf(item);
  if (i >= 0) items_[size_t(i)].reset();
}
