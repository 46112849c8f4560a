#pragma once
// The shared checks of written RT Plans, for every test that writes one (writer, generator, send
// and save, reader): save the data sets as bare files, then one call runs the checker script
// (pydicom: counts, unique beam numbers, references, device positions, leaf pairs, weights,
// angles, DS and UID texts) and dciodvfy against the checked-in allow-list over all of them at
// once.
//
//   rtplan_checks::TempFolder dir;                       // or any folder
//   files.push_back({rtplan_checks::SaveBare(packet, dir / "a0.dcm"), 0});
//   const rtplan_checks::Result r = rtplan_checks::Run(files);
//   EXPECT_TRUE(r.Clean()) << r.Report();
//
// Other folders' tests reach the script and the allow-list through PROJECT_SOURCE_DIR.

#include "dicom/byte_buffer.h"
#include "dicom/tests/peer_process.h"
#include "dicom/upper_layer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace rtplan_checks {

using peer_process::TempFolder;

inline std::string ScriptPath() { return std::string(PROJECT_SOURCE_DIR) + "/dicom/tests/data/rtplan_check.py"; }
inline std::string AllowListPath() {
  return std::string(PROJECT_SOURCE_DIR) + "/dicom/tests/data/rtplan_dciodvfy_allow.tsv";
}

// Whether the checker can run here: python3 with pydicom, and dciodvfy.
inline bool Available() {
  return std::system("/usr/bin/python3 -c 'import pydicom' >/dev/null 2>&1") == 0 &&
         peer_process::HaveTool("dciodvfy");
}

// The data set of a writer's packet as a bare file (no preamble, no meta information); the path.
inline std::string SaveBare(ByteView packet, const std::filesystem::path& path) {
  const ByteArray ds = DataSetFromPData(packet);
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(ds.data()), std::streamsize(ds.size()));
  return path.string();
}

// The shared allow-list with a test's own entries after it (lines PATTERN<TAB>CODES<TAB>REASON),
// written into the folder; its path.
inline std::string AllowListWith(const std::filesystem::path& folder, const std::string& entries) {
  const std::filesystem::path allow = folder / "allow.tsv";
  std::ifstream shared(AllowListPath());
  std::ofstream out(allow);
  out << shared.rdbuf() << entries;
  return allow.string();
}

// A saved file and the destination code it was written for.
struct File {
  std::string path;
  int code = 0;
};

struct Result {
  bool ran = false;
  std::string output;                                      // the script's whole output
  std::map<std::string, std::vector<std::string>> failures;  // per file, the findings
  std::vector<std::string> unusedEntries;                  // allow-list entries nothing matched

  bool Clean() const { return ran && failures.empty(); }
  std::string Report() const { return output; }
};

// Runs a shell command with its error output joined to its output; status is pclose's, -1 when
// the command could not be started.
inline std::string RunTool(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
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

inline Result Run(const std::vector<File>& files, const std::string& allowList = AllowListPath()) {
  Result r;
  std::string command = "/usr/bin/python3 '" + ScriptPath() + "' '" + allowList + "'";
  for (const File& f : files) command += " '" + f.path + ":" + std::to_string(f.code) + "'";
  int status = 0;
  r.output = RunTool(command, status);
  r.ran = status == 0;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("FAIL\t", 0) == 0) {
      const size_t tab = line.find('\t', 5);
      r.failures[line.substr(5, tab - 5)].push_back(tab == std::string::npos ? "" : line.substr(tab + 1));
    } else if (line.rfind("UNUSED\t", 0) == 0) {
      r.unusedEntries.push_back(line.substr(7));
    }
  }
  return r;
}

}  // namespace rtplan_checks
