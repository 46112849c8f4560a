// A throw-away archive that indexes what it stores, for the association client's tests: run on the
// loopback interface with its own storage, read back over its web interface. Owns its process and
// folder; one test thread; fails by reporting test failures and returning empty answers.
#pragma once

#include "dicom/tests/dicom_assoc_support.h"
#include "dicom/tests/peer_process.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace archive_peer {

using namespace assoc_test;
using namespace peer_process;

constexpr int kWaitMs = 10000;

inline std::string ArchiveProgram() {
  for (const char* path : {"/usr/sbin/Orthanc", "/usr/bin/Orthanc"}) {
    if (fs::exists(path)) return path;
  }
  return HaveTool("Orthanc") ? "Orthanc" : "";
}

struct HttpAnswer {
  int status = 0;  // 0: no answer
  std::string body;
};

// One GET over HTTP/1.0 on the loopback interface, bounded in time.
inline HttpAnswer Get(uint16_t port, const std::string& path) {
  HttpAnswer answer;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return answer;
  }
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
    ::close(fd);
    return answer;
  }
  std::string reply;
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, size_t(n));
  }
  ::close(fd);
  const size_t headEnd = reply.find("\r\n\r\n");
  if (reply.compare(0, 5, "HTTP/") != 0 || headEnd == std::string::npos) return answer;
  answer.status = std::atoi(reply.c_str() + reply.find(' ') + 1);
  answer.body = reply.substr(headEnd + 4);
  return answer;
}

// The archive with a temporary configuration: its own storage and index, no plugins, no access
// from other hosts.
class Archive {
 public:
  explicit Archive(const std::string& program) : dicomPort_(FreeLoopbackPort()), httpPort_(FreeLoopbackPort()) {
    {
      std::ofstream f(folder_ / "config.json");
      f << "{\n"
        << "  \"Name\": \"VemraTest\",\n"
        << "  \"StorageDirectory\": \"" << (folder_ / "storage").string() << "\",\n"
        << "  \"IndexDirectory\": \"" << (folder_ / "index").string() << "\",\n"
        << "  \"DicomAet\": \"ORTHANC\",\n"
        << "  \"DicomPort\": " << dicomPort_ << ",\n"
        << "  \"HttpPort\": " << httpPort_ << ",\n"
        << "  \"RemoteAccessAllowed\": false,\n"
        << "  \"AuthenticationEnabled\": false,\n"
        << "  \"Plugins\": [],\n"
        << "  \"StorageCompression\": false\n"
        << "}\n";
    }
    process_ = std::make_unique<Process>(std::vector<std::string>{program, (folder_ / "config.json").string()},
                                         folder_ / "orthanc.log");
    // Ready when the DICOM port listens and the web interface answers; bounded tries.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    if (!process_->WaitListening(dicomPort_, 30000)) return;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Get(httpPort_, "/system").status == 200) {
        ready_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  bool ready() const { return ready_; }
  uint16_t dicomPort() const { return dicomPort_; }
  uint16_t httpPort() const { return httpPort_; }
  std::string Output() const {
    std::ifstream f(folder_ / "orthanc.log");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

 private:
  TempFolder folder_{"dicom-archive"};
  uint16_t dicomPort_, httpPort_;
  std::unique_ptr<Process> process_;
  bool ready_ = false;
};

// The quoted strings of a JSON list of identifiers.
inline std::vector<std::string> Identifiers(const std::string& json) {
  std::vector<std::string> out;
  for (size_t at = json.find('"'); at != std::string::npos; at = json.find('"', at)) {
    const size_t end = json.find('"', at + 1);
    if (end == std::string::npos) break;
    out.push_back(json.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return out;
}

// Sends the list to the archive over DICOM, as the application does.
inline TAssociationResult SendToArchive(const Archive& archive, std::unique_ptr<TVemraList> list,
                                 RecordingObserver& observer) {
  TAssociationClient client(observer, {3000, kWaitMs});
  return client.Run(list, Node("ORTHANC", "127.0.0.1", archive.dicomPort(), DCM_Export),
                    Node("VEMRA", "127.0.0.1", 104, DCM_Server), kImplicitVRLittleEndian);
}

// One instance as the archive gives it back: the whole file and the data set after its file meta
// information (preamble, "DICM", then the meta group whose group length is its first element).
struct ArchivedFile {
  std::string file;
  ByteArray dataSet;
};

// Every instance the archive holds; a failure to read one is reported and gives fewer files.
inline std::vector<ArchivedFile> ArchivedFiles(const Archive& archive) {
  std::vector<ArchivedFile> files;
  const HttpAnswer instances = Get(archive.httpPort(), "/instances");
  if (instances.status != 200) {
    ADD_FAILURE() << "listing the instances: " << instances.status << " " << archive.Output();
    return files;
  }
  for (const std::string& id : Identifiers(instances.body)) {
    const HttpAnswer answer = Get(archive.httpPort(), "/instances/" + id + "/file");
    const std::string& f = answer.body;
    if (answer.status != 200 || f.size() <= 144 || f.substr(128, 4) != "DICM" ||
        f.substr(132, 6) != std::string("\x02\x00\x00\x00UL", 6)) {
      ADD_FAILURE() << "instance " << id << " is not a DICOM file with a meta group length";
      continue;
    }
    const size_t metaLength = size_t(uint8_t(f[140])) | size_t(uint8_t(f[141])) << 8 |
                              size_t(uint8_t(f[142])) << 16 | size_t(uint8_t(f[143])) << 24;
    if (144 + metaLength > f.size()) {
      ADD_FAILURE() << "instance " << id << ": the meta group runs past the file's end";
      continue;
    }
    files.push_back({f, ByteArray(f.begin() + long(144 + metaLength), f.end())});
  }
  return files;
}

}  // namespace archive_peer
