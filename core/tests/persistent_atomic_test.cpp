// Files replaced whole: every writer has a temporary file of its own, never follows a link left
// at a temporary name, and keeps the old file's access rights.
// CTest label: persistence
#include "core/patient_registry.h"
#include "core/persistent.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray ReadFile(const QString& fn) {
  QFile f(fn);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

mode_t Mode(const QString& fn) {
  struct stat st {};
  return ::lstat(QFile::encodeName(fn).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Everything in the folder, hidden names included.
QStringList Contents(const QTemporaryDir& dir) {
  return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A collection of `count` patients whose names all carry `tag`: two such collections differ in
// every entry and in length.
TVemraList Collection(int count, const char* tag) {
  TVemraList list;
  for (int i = 0; i < count; ++i) {
    auto p = std::make_unique<TDataPacienta>();
    p->setID_p(QString::number(i));
    p->setPrijmeni_p(QString(tag).repeated(40));
    list.Add(std::move(p));
  }
  return list;
}

QByteArray Stored(const TVemraList& list) {
  TStreamWriter w;
  list.Save(w);
  return w.bytes();
}

TEST(PersistentAtomic, TwoProcessesSavingOneCollectionLeaveOneWholeFile) {
  QTemporaryDir dir;
  const QString file = dir.filePath("Collection.vmr");
  const TVemraList lists[2] = {Collection(300, "a"), Collection(200, "bb")};
  const QByteArray bytes[2] = {Stored(lists[0]), Stored(lists[1])};
  lists[0].UlozeniKolekce(file);

  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t pids[2];
  for (int k = 0; k < 2; ++k) {
    pids[k] = ::fork();
    if (pids[k] == 0) {
      ::close(go[1]);
      char c;
      (void)!::read(go[0], &c, 1);
      // Through the collection's own save (which may find the other writer holding the file)
      // and straight through the file replacement, which takes no lock at all.
      int saved = 0;
      for (int round = 0; round < 150; ++round) {
        try {
          if (round % 2) {
            lists[k].UlozeniKolekce(file);
          } else {
            WriteFileAtomically(file, bytes[k]);
          }
          ++saved;
        } catch (const EVemraError&) {
        }
      }
      ::_exit(saved > 0 ? 0 : 1);
    }
  }
  ::close(go[0]);
  ::close(go[1]);

  // While both write, every look at the file finds one whole collection.
  int looks = 0, mixed = 0;
  for (;;) {
    int status = 0;
    const bool running = ::waitpid(pids[0], &status, WNOHANG) == 0 || ::waitpid(pids[1], &status, WNOHANG) == 0;
    const QByteArray now = ReadFile(file);
    ++looks;
    if (now != bytes[0] && now != bytes[1]) ++mixed;
    if (!running) break;
  }
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  EXPECT_EQ(mixed, 0) << "of " << looks;
  const QByteArray last = ReadFile(file);
  EXPECT_TRUE(last == bytes[0] || last == bytes[1]);
  auto loaded = TVemraList::NacteniKolekce(file, ClassRefOf<TDataPacienta>());
  EXPECT_TRUE(loaded->Count() == 300 || loaded->Count() == 200);
  EXPECT_EQ(Contents(dir), QStringList{"Collection.vmr"});  // no temporary file stays
}

TEST(PersistentAtomic, ALinkAtATemporaryNameIsNotFollowed) {
  QTemporaryDir dir;
  const QString file = dir.filePath("Collection.vmr");
  const QString victim = dir.filePath("victim");
  {
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep");
  }
  WriteFileAtomically(file, "old");
  // Links at the names a writer with a fixed temporary name would use.
  for (const char* name : {"Collection.vmr.tmp", ".Collection.vmr.tmp", "Collection.tmp"}) {
    ASSERT_TRUE(QFile::link(victim, dir.filePath(name)));
  }
  for (int round = 0; round < 20; ++round) WriteFileAtomically(file, "new");
  EXPECT_EQ(ReadFile(file), "new");
  EXPECT_EQ(ReadFile(victim), "keep");
  for (const char* name : {"Collection.vmr.tmp", ".Collection.vmr.tmp", "Collection.tmp"}) {
    EXPECT_EQ(QFileInfo(dir.filePath(name)).symLinkTarget(), victim) << name;
  }
  EXPECT_EQ(Contents(dir).size(), 5);
}

TEST(PersistentAtomic, TheOldFilesAccessRightsAreKept) {
  QTemporaryDir dir;
  const QString file = dir.filePath("Collection.vmr");
  for (mode_t mode : {0600, 0640, 0660, 0664, 0444, 0755}) {
    SCOPED_TRACE(mode);
    WriteFileAtomically(file, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
    WriteFileAtomically(file, "new");
    EXPECT_EQ(Mode(file), mode);
    EXPECT_EQ(ReadFile(file), "new");
  }

  // Through a symbolic link: the link stays, the file it points to is replaced with its rights.
  const QString target = dir.filePath("real.vmr"), link = dir.filePath("link.vmr");
  WriteFileAtomically(target, "old");
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
  ASSERT_TRUE(QFile::link(target, link));
  WriteFileAtomically(link, "new");
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(Mode(target), mode_t(0640));

  // A new file gets the rights the process gives new files.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const QString fresh = dir.filePath("fresh.vmr");
  WriteFileAtomically(fresh, "x");
  EXPECT_EQ(Mode(fresh), mode_t(0666 & ~mask));
}

TEST(PersistentAtomic, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  QTemporaryDir dir;
  const QString file = dir.filePath("Collection.vmr");
  WriteFileAtomically(file, "old");

  // Only a new file: an existing one is never replaced.
  EXPECT_THROW(WriteFileAtomically(file, "new", TFilePlacement::CreateNew), EVemraError);
  EXPECT_EQ(ReadFile(file), "old");
  const QString created = dir.filePath("Created.vmr");
  WriteFileAtomically(created, "first", TFilePlacement::CreateNew);
  EXPECT_EQ(ReadFile(created), "first");

  // A folder in the way of the rename.
  const QString folder = dir.filePath("Folder.vmr");
  ASSERT_TRUE(QDir(dir.path()).mkdir("Folder.vmr"));
  EXPECT_THROW(WriteFileAtomically(folder, "new"), EVemraError);
  EXPECT_TRUE(QFileInfo(folder).isDir());
  // A folder that does not exist.
  EXPECT_THROW(WriteFileAtomically(dir.filePath("none/file.vmr"), "new"), EVemraError);

  EXPECT_EQ(Contents(dir), (QStringList{"Collection.vmr", "Created.vmr"}));
}

}  // namespace
