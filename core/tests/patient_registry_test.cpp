// CTest label: settings

#include "core/error_output.h"
#include "core/language_text.h"
#include "core/patient_info.h"
#include "core/patient_registry.h"
#include "core/station_info.h"

#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using record_test::Int32;
using record_test::Utf16;

using std::chrono::milliseconds;

// Tests the registry file of patients in the patient directory: storing adds or replaces the entry
// with the same ID, removal and locking edit that file, and a missing, damaged or held registry is
// left as it was with at most one error line. Each fixture test points the station info at its own
// temporary directory and swaps the retry wait for a recorder, so a registry held by another
// process (LockHolder) gives counted waits instead of sleeps. The record tests check one patient's
// stored bytes, older record forms, the shown workstation name and the exported patient
// information. Double gives a double's eight bytes in machine order, for building expected
// records.
QByteArray Double(double v) { return QByteArray(reinterpret_cast<const char*>(&v), 8); }

// A file that cannot be opened reads as a fixed text, so a missing registry never compares equal
// to an empty one.
QByteArray ReadFile(const QString& fn) {
  QFile f(fn);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Only ID and surname are set; every other field keeps its default, which is why Entries compares
// just these two.
TDataPacienta Patient(const char* id, const char* surname = "Novak") {
  TDataPacienta p;
  p.setID_p(id);
  p.setPrijmeni_p(surname);
  return p;
}

// Another process holding the registry's lock until it is told to let go.
class LockHolder {
 public:
  // Forks a child that opens the file, takes an exclusive flock, reports through the ready pipe
  // and then blocks on the release pipe; the constructor returns only after that report, so
  // locked() is settled at once.
  explicit LockHolder(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    // If a pipe cannot be made, no child starts: locked() stays false and Release does nothing.
    if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready_[0]);
      ::close(release_[1]);
      // The file must already exist; a missing one gives a negative descriptor and reports
      // failure.
      const int fd = ::open(path.constData(), O_RDWR);
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
      (void)!::write(ready_[1], &ok, 1);
      char c;
      (void)!::read(release_[0], &c, 1);  // returns when the parent closes its end
      ::_exit(0);
    }
    ::close(ready_[1]);
    ::close(release_[0]);
    char ok = 0;
    // If the child exits without writing, its write end closes, read returns 0 and locked_ stays
    // false.
    locked_ = ::read(ready_[0], &ok, 1) == 1 && ok == 1;
    ::close(ready_[0]);
  }
  ~LockHolder() { Release(); }
  bool locked() const { return locked_; }
  // Closing the parent's write end ends the child's blocking read; the child exits, its descriptor
  // and lock go with it, and waitpid makes sure the lock is gone before Release returns.
  void Release() {
    if (pid_ <= 0) return;
    ::close(release_[1]);
    ::waitpid(pid_, nullptr, 0);
    // A second call, such as the one from the destructor, then returns at once.
    pid_ = -1;
  }

 private:
  // -1 marks a pipe end that was never opened.
  int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool locked_ = false;
};

// Each test gets a fresh temporary patient directory, and each retry wait the registry asks for is
// recorded instead of slept, with onWait run after the wait is recorded so a test can act between
// attempts.
class PatientRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage("Eng");
    VemrAInfo = std::make_unique<TVemrAInfo>();
    VemrAInfo->setPacDir_p(dir.path());
    // The hook captures this, so TearDown clears it before the fixture is destroyed.
    patient_registry::SetRetryWait([this](milliseconds wait) {
      waits.push_back(wait);
      if (onWait) onWait();
    });
  }
  void TearDown() override {
    patient_registry::SetRetryWait(nullptr);
    VemrAInfo.reset();
  }

  QString Registry() const { return dir.filePath("Pacienti.vmr"); }

  // The entries of the registry file: ID and surname.
  std::vector<std::pair<QString, QString>> Entries() const {
    const QByteArray bytes = ReadFile(Registry());
    TStreamReader r(bytes);
    auto list = TVemraList::LoadWhole(ClassRefOf<TDataPacienta>(), r);
    std::vector<std::pair<QString, QString>> out;
    // Entries come in file order, so tests also check where a replaced entry ends up.
    for (int i = 0; i < list->Count(); ++i) {
      auto* p = list->ItemAs<TDataPacienta>(i);
      out.emplace_back(p->ID_p(), p->Prijmeni_p());
    }
    return out;
  }
  using Entry = std::pair<QString, QString>;

  QTemporaryDir dir;
  std::vector<milliseconds> waits;
  std::function<void()> onWait;
};

TEST_F(PatientRegistry, StoreAddsOrReplacesByID) {
  EXPECT_TRUE(Patient("A1").UlozeniDoKolekceNaDisku());
  EXPECT_EQ(Entries(), (std::vector<Entry>{{"A1", "Novak"}}));
  EXPECT_TRUE(Patient("A1", "Svoboda").UlozeniDoKolekceNaDisku());
  EXPECT_EQ(Entries(), (std::vector<Entry>{{"A1", "Svoboda"}}));
  EXPECT_TRUE(Patient("B2", "Dvorak").UlozeniDoKolekceNaDisku());
  EXPECT_TRUE(Patient("a1", "Lower").UlozeniDoKolekceNaDisku());  // IDs compare exactly
  EXPECT_TRUE(Patient("A1", "Cerny").UlozeniDoKolekceNaDisku());   // the replaced entry moves to the end
  EXPECT_EQ(Entries(), (std::vector<Entry>{{"B2", "Dvorak"}, {"a1", "Lower"}, {"A1", "Cerny"}}));
  // With nothing holding the file no attempt is retried.
  EXPECT_TRUE(waits.empty());
  // No *.tmp file is left in the directory after the stores.
  EXPECT_EQ(QDir(dir.path()).entryList({"*.tmp"}, QDir::Files), QStringList{});
}

TEST_F(PatientRegistry, RemoveCases) {
  error_output::Capture cap;
  EXPECT_FALSE(Patient("A1").ZruseniVKolekciNaDisku());
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Class: TDataPacienta, function: ZruseniVKolekciNaDisku; Error: File \"Pacienti.vmr\" is missing !");

  ASSERT_TRUE(Patient("A1").UlozeniDoKolekceNaDisku());
  ASSERT_TRUE(Patient("B2").UlozeniDoKolekceNaDisku());
  const QByteArray two = ReadFile(Registry());
  EXPECT_TRUE(Patient("C3").ZruseniVKolekciNaDisku());  // not there: the list is written unchanged
  EXPECT_EQ(ReadFile(Registry()), two);
  EXPECT_TRUE(Patient("A1").ZruseniVKolekciNaDisku());
  EXPECT_TRUE(Patient("B2").ZruseniVKolekciNaDisku());
  EXPECT_TRUE(Entries().empty());
  const QByteArray empty = ReadFile(Registry());
  // A list with no entries is just its 8-byte header.
  EXPECT_EQ(empty.size(), 8);
  EXPECT_FALSE(Patient("B2").ZruseniVKolekciNaDisku());  // empty registry: false, nothing written
  EXPECT_EQ(ReadFile(Registry()), empty);
  // Still one line: the false on an empty registry logs nothing.
  EXPECT_EQ(cap.count(), 1);
}

TEST_F(PatientRegistry, LockCases) {
  TDataPacienta a = Patient("A1");
  error_output::Capture cap;
  EXPECT_FALSE(a.ZamceniOdemceniVKolekciNaDisku(5, "WS5"));
  EXPECT_EQ(cap.count(), 1);

  ASSERT_TRUE(a.UlozeniDoKolekceNaDisku());
  ASSERT_TRUE(a.ZruseniVKolekciNaDisku());
  // The ID is absent from the empty list, so only the file is rewritten; the object keeps station
  // 0.
  EXPECT_TRUE(a.ZamceniOdemceniVKolekciNaDisku(5, "WS5"));  // empty registry: written back, record unchanged
  EXPECT_EQ(a.Stanice_p(), 0);
  EXPECT_EQ(ReadFile(Registry()).size(), 8);

  ASSERT_TRUE(Patient("B2").UlozeniDoKolekceNaDisku());
  ASSERT_TRUE(a.UlozeniDoKolekceNaDisku());
  EXPECT_TRUE(a.ZamceniOdemceniVKolekciNaDisku(5, "WS5"));
  EXPECT_EQ(a.Stanice_p(), 5);
  const QByteArray bytes = ReadFile(Registry());
  TStreamReader r(bytes);
  auto list = TVemraList::LoadWhole(ClassRefOf<TDataPacienta>(), r);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->ItemAs<TDataPacienta>(0)->Stanice_p(), 0);
  // Only the entry with the locked ID changes; the other keeps station 0.
  EXPECT_EQ(list->ItemAs<TDataPacienta>(1)->Stanice_p(), 5);
  EXPECT_EQ(list->ItemAs<TDataPacienta>(1)->JmenoStanice_p(), "WS5");
  EXPECT_EQ(cap.count(), 1);
}

// A trailing slash or backslash on the directory reaches the same file; an empty directory or no
// station info fails with one error line each and leaves the file alone.
TEST_F(PatientRegistry, PatientDirectoryForms) {
  VemrAInfo->setPacDir_p(dir.path() + "/");
  ASSERT_TRUE(Patient("A1").UlozeniDoKolekceNaDisku());
  VemrAInfo->setPacDir_p(dir.path() + "\\");
  ASSERT_TRUE(Patient("B2").UlozeniDoKolekceNaDisku());
  EXPECT_EQ(Entries().size(), 2u);

  error_output::Capture cap;
  VemrAInfo->setPacDir_p("");
  EXPECT_FALSE(Patient("C3").UlozeniDoKolekceNaDisku());
  VemrAInfo.reset();
  EXPECT_FALSE(Patient("C3").UlozeniDoKolekceNaDisku());
  EXPECT_EQ(cap.count(), 2);
  EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(PatientRegistry, DamagedRegistryIsNeverWrittenBack) {
  ASSERT_TRUE(Patient("A1").UlozeniDoKolekceNaDisku());
  ASSERT_TRUE(Patient("B2").UlozeniDoKolekceNaDisku());
  QByteArray damaged = ReadFile(Registry());
  // Ten bytes off the end cuts into the last entry, so the list cannot be read whole.
  damaged.chop(10);  // the second entry is cut
  {
    QFile f(Registry());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(damaged);
  }
  error_output::Capture cap;
  EXPECT_FALSE(Patient("C3").UlozeniDoKolekceNaDisku());
  EXPECT_FALSE(Patient("A1").ZruseniVKolekciNaDisku());
  EXPECT_FALSE(Patient("A1").ZamceniOdemceniVKolekciNaDisku(1, "WS1"));
  EXPECT_EQ(cap.count(), 3);
  EXPECT_EQ(ReadFile(Registry()), damaged);
}

// Storing again keeps the group write right set on the shared file.
TEST_F(PatientRegistry, SharedFileKeepsItsAccessRights) {
  ASSERT_TRUE(Patient("A1").UlozeniDoKolekceNaDisku());
  const auto shared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup;
  ASSERT_TRUE(QFile::setPermissions(Registry(), shared));
  const QFile::Permissions before = QFileInfo(Registry()).permissions();
  ASSERT_TRUE(Patient("B2").UlozeniDoKolekceNaDisku());
  EXPECT_EQ(QFileInfo(Registry()).permissions(), before);
  EXPECT_TRUE(QFileInfo(Registry()).permissions() & QFile::WriteGroup);
}

TEST_F(PatientRegistry, RegistryHeldByAnotherProcessFailsAfterTheRetries) {
  ASSERT_TRUE(Patient("A1").UlozeniDoKolekceNaDisku());
  const QByteArray before = ReadFile(Registry());
  LockHolder holder(Registry());
  ASSERT_TRUE(holder.locked());

  TDataPacienta p = Patient("B2");
  struct Case { const char* routine; std::function<bool()> run; } cases[] = {
      {"UlozeniDoKolekceNaDisku", [&] { return p.UlozeniDoKolekceNaDisku(); }},
      {"ZruseniVKolekciNaDisku", [&] { return p.ZruseniVKolekciNaDisku(); }},
      {"ZamceniOdemceniVKolekciNaDisku", [&] { return p.ZamceniOdemceniVKolekciNaDisku(2, "WS2"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.routine);
    waits.clear();
    error_output::Capture cap;
    EXPECT_FALSE(c.run());
    // Ten recorded waits of 400 ms each before giving up; since the hook does not sleep, the test
    // runs at once.
    EXPECT_EQ(waits, std::vector<milliseconds>(10, milliseconds(400)));
    ASSERT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.line(0), std::string("Class: TDataPacienta, function: ") + c.routine +
                               "; Error: Error open file \"Pacienti.vmr\" !");
    EXPECT_EQ(ReadFile(Registry()), before);
  }
  // A failed lock leaves the object's station unchanged.
  EXPECT_EQ(p.Stanice_p(), 0);
}

TEST_F(PatientRegistry, RegistryReleasedDuringTheRetriesIsStored) {
  ASSERT_TRUE(Patient("A1").UlozeniDoKolekceNaDisku());
  LockHolder holder(Registry());
  ASSERT_TRUE(holder.locked());
  onWait = [&] {
    // The hook runs after the wait is recorded, so releasing at size 3 lets the next attempt
    // succeed with exactly three waits.
    if (waits.size() == 3) holder.Release();
  };
  EXPECT_TRUE(Patient("B2").UlozeniDoKolekceNaDisku());
  EXPECT_EQ(waits.size(), 3u);
  EXPECT_EQ(Entries(), (std::vector<Entry>{{"A1", "Novak"}, {"B2", "Novak"}}));
}

TEST(PatientRegistryRecord, StoredForm) {
  TDataPacienta p;
  p.setID_p("7");
  p.setSex_p(zena);
  p.setDatumNarozeni_p(20000.0);
  p.setStanice_p(4);
  p.setStudieSchvaleny_p(2);
  TStreamWriter w;
  p.Save(w);
  // The sex is stored as one byte and the date as an eight-byte double, followed by five 32-bit
  // values.
  const QByteArray stored = QByteArray(2, '\0') + Utf16("7") + QByteArray(20, '\0') + QByteArray(1, 2) +
                            Double(20000.0) + Int32(4) + Int32(0) + Int32(1) + Int32(2) + Int32(0);
  EXPECT_EQ(w.bytes(), stored);

  TStreamReader r(stored);
  auto back = TDataPacienta::Load(r);
  EXPECT_EQ(back->ID_p(), "7");
  EXPECT_EQ(back->Sex_p(), zena);
  EXPECT_EQ(back->DatumNarozeni_p(), 20000.0);
  EXPECT_EQ(back->StudieSchvaleny_p(), 2);
  // A copy saves the same bytes, so copying keeps every stored field.
  auto copy = back->Copy();
  TStreamWriter wc;
  copy->Save(wc);
  EXPECT_EQ(wc.bytes(), stored);

  // A record without the approval state (marker 0, or ending before the marker) gives 0.
  for (const QByteArray& older : {stored.left(stored.size() - 12) + Int32(0), stored.left(stored.size() - 12)}) {
    TStreamReader ro(older);
    EXPECT_EQ(TDataPacienta::Load(ro)->StudieSchvaleny_p(), 0);
  }
  EXPECT_EQ(TDataPacienta().StudieSchvaleny_p(), -1);
}

TEST(PatientRegistryRecord, WorkstationName) {
  SetLanguage("Eng");
  TDataPacienta p;
  p.setJmenoStanice_p("Console");
  // The name shows only while the record holds a station number.
  EXPECT_EQ(p.JmenoStanice_p(), "");  // no lock
  p.setStanice_p(4);
  EXPECT_EQ(p.JmenoStanice_p(), "Console");
  p.setJmenoStanice_p("");
  // With no name stored, language text 1935 is shown followed by the station number.
  EXPECT_EQ(p.JmenoStanice_p(), LanguageText(1935) + " 4");
}

TEST(PatientRegistryRecord, ExportedPatientInformation) {
  // After trimming, a single word is the family name; with more words the first is middle and the
  // second family, a double space leaving the family empty, and further words are dropped.
  struct Case { const char* surname; const char* middle; const char* family; } cases[] = {
      {" Aaa Bbb Ccc ", "Aaa", "Bbb"},
      {"Aaa", "", "Aaa"},
      {"Aaa  Bbb", "Aaa", ""},
      {" \t ", "", ""},
      {"", "", ""},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.surname);
    TDataPacienta p;
    p.setPrijmeni_p(c.surname);
    auto info = p.ExportPacInfo();
    EXPECT_EQ(info->MidleName, c.middle);
    EXPECT_EQ(info->SecondName, c.family);
  }

  // The other text fields are exported trimmed of surrounding whitespace.
  TDataPacienta p;
  p.setID_p("ID-1");
  p.setJmeno_p("  Jana\t");
  p.setTitul_p(" MUDr. ");
  p.setID2_p("x2 ");
  p.setDiagnoza_p("\nC61");
  p.setSex_p(zena);
  p.setDatumNarozeni_p(30000.0);
  p.setStanice_p(3);
  p.setStudieSchvaleny_p(1);
  auto info = p.ExportPacInfo();
  EXPECT_EQ(info->FirstName, "Jana");
  EXPECT_EQ(info->Titul, "MUDr.");
  EXPECT_EQ(info->ID2, "x2");
  EXPECT_EQ(info->Diagnoza, "C61");
  EXPECT_EQ(info->Sex, zena);
  EXPECT_EQ(info->DatumNarozeni, 30000.0);
  EXPECT_EQ(info->Stanice, 3);
  EXPECT_EQ(info->JmenoStanice, "");  // the stored name, not the shown one
  EXPECT_EQ(info->StudieSchvaleny, 1);
}

}  // namespace
