#pragma once
// The window's Send and echo against real peers: the window with its phantom built and a plan
// pattern chosen, short association waits, a storage service (storescp) and a throw-away archive
// (Orthanc) on free loopback ports, and small readers of what they received.

#include "app/form_controls.h"
#include "app/tests/app_shell_support.h"
#include "core/language_text.h"
#include "dicom/tests/peer_process.h"
#include "dicom/tests/rtplan_checks.h"
#include "plan/plan.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>

#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace send_save {

namespace fs = std::filesystem;
using peer_process::HaveTool;
using peer_process::Process;
using peer_process::TempFolder;

// Waits of the peers and the association in these tests: long where an answer comes.
inline constexpr int kPeerWaitMs = 10000;

inline std::string ReadText(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A command's standard output (standard error joined), and its exit status.
inline std::string RunTool(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen(("timeout 60 " + command + " 2>&1").c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  status = pclose(p);
  return out;
}

// A short Python program (no single quotes in it) run by the system's interpreter, with
// arguments; its output.
inline std::string Python(const std::string& program, const std::vector<std::string>& args, int& status) {
  std::string command = "/usr/bin/python3 -c " + Quote(program);
  for (const auto& a : args) command += " " + Quote(a);
  return RunTool(command, status);
}

// The data set of a file as a storage service writes it: preamble, "DICM", file meta information
// (group 0002, explicit VR, led by its group length), then the data set.
inline std::vector<uint8_t> DataSetOfPart10File(const fs::path& path) {
  const std::string bytes = ReadText(path);
  if (bytes.size() < 144 || bytes.compare(128, 4, "DICM") != 0) return {};
  if (bytes.compare(132, 6, std::string("\x02\x00\x00\x00UL", 6)) != 0) return {};
  const auto b = [&](size_t k) { return uint32_t(uint8_t(bytes[k])); };
  const uint32_t metaLength = b(140) | b(141) << 8 | b(142) << 16 | b(143) << 24;
  const size_t start = 144 + size_t(metaLength);
  if (start > bytes.size()) return {};
  return std::vector<uint8_t>(bytes.begin() + long(start), bytes.end());
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The shared allow-list and the application's own entry: the phantom study has no description,
// which Study ID (type 2, so allowed empty) carries.
inline std::string AllowList(const TempFolder& dir) {
  const std::string allow = (dir / "allow.tsv").string();
  std::ifstream shared(rtplan_checks::AllowListPath());
  std::ofstream out(allow);
  out << shared.rdbuf()
      << "Missing attribute or value that would be needed to build DICOMDIR - Study ID\t*\t"
         "the phantom study has no description, which Study ID carries\n";
  return allow;
}

// storescp as the clinic's service, writing what it receives into a folder.
class StorageService {
 public:
  explicit StorageService(const std::string& aet = "KVNAMER") : port_(peer_process::FreeLoopbackPort()) {
    fs::create_directory(folder_ / "in");
    process_ = std::make_unique<Process>(
        std::vector<std::string>{"storescp", "--aetitle", aet, "--bit-preserving", "-ta", "10", "-td", "10", "-ts", "10",
                                 "--output-directory", (folder_ / "in").string(), std::to_string(port_)},
        folder_ / "storescp.log");
    listening_ = process_->WaitListening(port_, kPeerWaitMs);
  }
  bool listening() const { return listening_; }
  uint16_t port() const { return port_; }
  std::string Output() const { return ReadText(folder_ / "storescp.log"); }
  std::vector<fs::path> Received() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder_ / "in")) out.push_back(e.path());
    return out;
  }

 private:
  TempFolder folder_{"send-save-storescp"};
  uint16_t port_;
  std::unique_ptr<Process> process_;
  bool listening_ = false;
};

inline std::string ArchiveProgram() {
  for (const char* path : {"/usr/sbin/Orthanc", "/usr/bin/Orthanc"}) {
    if (fs::exists(path)) return path;
  }
  return HaveTool("Orthanc") ? "Orthanc" : "";
}

// A throw-away archive: its own storage and index, no plugins, no access from other hosts. Its
// web interface is read through Python's urllib.
class Archive {
 public:
  explicit Archive(const std::string& program)
      : dicomPort_(peer_process::FreeLoopbackPort()), httpPort_(peer_process::FreeLoopbackPort()) {
    {
      std::ofstream f(folder_ / "config.json");
      f << "{\n"
        << "  \"Name\": \"VemraSendSave\",\n"
        << "  \"StorageDirectory\": \"" << (folder_ / "storage").string() << "\",\n"
        << "  \"IndexDirectory\": \"" << (folder_ / "index").string() << "\",\n"
        << "  \"DicomAet\": \"ARCHIVE\",\n"
        << "  \"DicomPort\": " << dicomPort_ << ",\n"
        << "  \"HttpPort\": " << httpPort_ << ",\n"
        << "  \"RemoteAccessAllowed\": false,\n"
        << "  \"AuthenticationEnabled\": false,\n"
        << "  \"Plugins\": []\n"
        << "}\n";
    }
    process_ = std::make_unique<Process>(std::vector<std::string>{program, (folder_ / "config.json").string()},
                                         folder_ / "archive.log");
    if (!process_->WaitListening(dicomPort_, 30000)) return;
    for (int tries = 0; tries < 100 && !ready_; ++tries) {
      int status = 0;
      ready_ = Get("/system", status).find("\"Version\"") != std::string::npos && status == 0;
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  bool ready() const { return ready_; }
  uint16_t dicomPort() const { return dicomPort_; }
  std::string Output() const { return ReadText(folder_ / "archive.log"); }

  // The body of a GET on the loopback interface, bounded in time.
  std::string Get(const std::string& path, int& status) const {
    return Python(
        "import sys, urllib.request\n"
        "print(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())\n",
        {"http://127.0.0.1:" + std::to_string(httpPort_) + path}, status);
  }

 private:
  TempFolder folder_{"send-save-archive"};
  uint16_t dicomPort_, httpPort_;
  std::unique_ptr<Process> process_;
  bool ready_ = false;
};

// A loopback port that refuses every connection for as long as the object lives: a socket holds
// it bound without listening, so no other program can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "cannot bind a loopback port";
      return;
    }
    port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

}  // namespace send_save

// The window in the tests of this label: started, its phantom built, the first non-segmented
// pattern chosen, and its association waits shortened.
class SendSaveFixture : public AppShellFixture {
 protected:
  template <class Form = TQuolvaneForm>
  Form& StartWithPhantom() {
    Form& w = Start<Form>();
    EXPECT_FALSE(w.StartupFailed());
    w.Timer1->start(0);
    EXPECT_TRUE(PumpUntil([&] { return !w.Timer1->isActive(); }));
    Pump();
    w.TabControl1->setCurrentIndex(0);
    w.RadioGroup2->SetItems({LanguageText(2360)});
    w.RadioGroup2->SetItemIndex(0);
    w.Edit1->setText(u"0"_qs);
    w.Edit2->setText(u"0"_qs);
    w.Edit3->setText(u"100"_qs);
    w.FSize = {60, 60};
    // What the builder proposed for the pattern before the user pressed Send.
    w.Edit17->setText(u"11100"_qs);
    w.Edit18->setText(LanguageText(2360) + u",G0,C0"_qs);
    w.AssociationTimeouts = {3000, send_save::kPeerWaitMs};
    return w;
  }

  // Destination 1 becomes the given service, and is chosen on the export page.
  static void SetDestination(TQuolvaneForm& w, const QString& aet, uint16_t port, uint8_t application = 12) {
    TDICOMKomunikace& d = *w.Configuration()->DCMSList.at(1);
    d.AET = aet;
    d.Add = u"127.0.0.1"_qs;
    d.Port = port;
    d.Aplikace = application;
    w.ListBox1->setCurrentRow(0);
  }

  static QString Status(const TQuolvaneForm& w) { return w.StatusBar4->PanelText(0); }

  // The user's choices: the language on the configuration page, a linac, a family's pattern.
  static void SwitchLanguage(TQuolvaneForm& w, TJazyk language) {
    w.RadioGroup3->SetItemIndex(language == Cz ? 1 : 0);
    w.RadioGroup3Click();
    Pump();
  }
  static void ChooseMachine(TQuolvaneForm& w, const QString& name) {
    const int i = w.ComboBox1->findText(name);
    ASSERT_GE(i, 0) << name.toStdString();
    w.ComboBox1->setCurrentIndex(i);
    w.ComboBox1Change();
  }
  static void ChoosePattern(TQuolvaneForm& w, int tab, int pattern) {
    w.TabControl1->setCurrentIndex(tab);  // the family's list and its first pattern
    Pump();
    w.RadioGroup2->SetItemIndex(pattern);
    w.RadioGroup2Click();
  }
};

// --- What the user types or pastes into an edit ---

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

namespace send_save {

// Typed over the edit's text: the text selected, then each character a key press carrying it (an
// empty text is a Backspace on the selection). Keys give only printable characters, as a keyboard.
inline void TypeOver(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
  for (const uint c : text.toUcs4()) {
    const char32_t character = char32_t(c);
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString::fromUcs4(&character, 1), Qt::NoModifier);
  }
}

// Pasted over the edit's text through the clipboard, as the user pastes what another program
// copied (line breaks, tabs and all).
inline void PasteOver(QLineEdit* edit, const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  edit->selectAll();
  edit->paste();
}

// The end of editing as the user ends it: Enter.
inline void Leave(QLineEdit* edit) { QTest::keyClick(edit, Qt::Key_Return); }

}  // namespace send_save
