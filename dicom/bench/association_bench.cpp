// Sending speed of the association client: 200 C-STORE requests of a 20 kB RT Plan data set in one
// association to a storage service on the loopback interface, beside the storage client of an
// independent toolkit sending the same objects, as files, to the same service. Both ends of the
// independent toolkit run with TCP_NODELAY=1 in their environment (it reads it), as ours has Nagle's
// algorithm off: the comparison is with the peer at its best.
#include "core/patient_info.h"
#include "dicom/association_client.h"
#include "dicom/data_elements.h"
#include "dicom/tests/peer_process.h"
#include "dicom/tests/sample_data_set.h"
#include "dicom/upper_layer.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace peer_process;

constexpr int kObjects = 200;
constexpr size_t kDataSetSize = 20 * 1024;

std::string InstanceUID(int k) { return "1.2.826.0.1.3680043.2.9." + std::to_string(k + 1); }

ByteArray DataSet(const std::string& uid) { return RTPlanDataSet(uid, kDataSetSize); }

// The data set as a file: preamble, "DICM", file meta information in explicit VR, the data set.
ByteArray FileOf(const std::string& uid, const ByteArray& dataSet) {
  auto ui = [](const std::string& s) { return ByteArray(s.begin(), s.end()); };
  ByteArray meta;
  AppendByteArray(meta, CreateDCMElementBin("(0002,0001)", "OB", ByteArray{0x00, 0x01}, kExplicitVRLittleEndian));
  AppendByteArray(meta, CreateDCMElementBin("(0002,0002)", "UI", ui(kRTPlanClass), kExplicitVRLittleEndian));
  AppendByteArray(meta, CreateDCMElementBin("(0002,0003)", "UI", ui(uid), kExplicitVRLittleEndian));
  AppendByteArray(meta, CreateDCMElementBin("(0002,0010)", "UI", ui(kImplicit), kExplicitVRLittleEndian));
  AppendByteArray(meta, CreateDCMElementBin("(0002,0012)", "UI", ui(DicomUIDPrefix() + "0"), kExplicitVRLittleEndian));
  ByteArray file(128, 0);
  AppendAnsiText(file, "DICM");
  AppendByteArray(file, CreateDCMElement("(0002,0000)", "UL", QString::number(meta.size()), kExplicitVRLittleEndian, true));
  AppendByteArray(file, meta);
  AppendByteArray(file, dataSet);
  return file;
}

class QuietObserver : public TAssociationObserver {
 public:
  void LogLine(const QString& l, TLogTarget) override { if (getenv("BENCH_LOG")) fprintf(stderr, "%s\n", qPrintable(l)); }
  void StatusText(const QString&) override {}
  void VerificationAnswer(const QString&) override {}
};

// One storage service for the whole run, storing into a temporary folder.
struct Service {
  TempFolder folder{"dicom-assoc-bench"};
  uint16_t port = FreeLoopbackPort();
  std::unique_ptr<Process> process;
  bool listening = false;

  Service() {
    fs::create_directory(folder / "in");
    process = std::make_unique<Process>(
        std::vector<std::string>{"storescp", "-aet", "STORESCP", "-ta", "30", "-td", "30", "-od",
                                 (folder / "in").string(), std::to_string(port)},
        folder / "storescp.log", std::vector<std::string>{"TCP_NODELAY=1"});
    listening = process->WaitListening(port, 10000);
  }
};

Service& TheService() {
  static Service service;
  return service;
}

void BM_AssociationClient(benchmark::State& state) {
  if (!HaveTool("storescp")) return state.SkipWithError("storescp is not installed");
  Service& service = TheService();
  if (!service.listening) return state.SkipWithError("the storage service does not listen");
  std::vector<ByteArray> packets;
  for (int k = 0; k < kObjects; ++k) {
    const ByteArray ds = DataSet(InstanceUID(k));
    ByteArray packet = CreatePDataHeader(ds.size(), kRTPlanContext, kLastDataSetFragment);
    AppendByteArray(packet, ds);
    packets.push_back(std::move(packet));
  }
  QuietObserver observer;
  TAssociationClient client(observer);
  TDICOMKomunikace destination, own;
  destination.AET = "STORESCP";
  destination.Add = "127.0.0.1";
  destination.Port = service.port;
  destination.Sluzba = DCM_Export;
  own.AET = "VEMRA";
  for (auto _ : state) {
    state.PauseTiming();
    auto list = std::make_unique<TVemraList>();
    for (const ByteArray& p : packets) {
      auto o = std::make_unique<TDCMObj>();
      o->DCMTyp = RT_Plan_T;
      o->PCID = kRTPlanContext;
      o->Data = p;
      list->Add(std::move(o));
    }
    state.ResumeTiming();
    const TAssociationResult r = client.Run(list, destination, own, kImplicitVRLittleEndian);
    if (r.Outcome != TAssociationOutcome::Success || r.Delivered != kObjects) {
      return state.SkipWithError("the association failed");
    }
  }
  state.counters["objects/s"] = benchmark::Counter(kObjects, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Storescu(benchmark::State& state) {
  if (!HaveTool("storescp") || !HaveTool("storescu")) return state.SkipWithError("storescp or storescu is missing");
  Service& service = TheService();
  if (!service.listening) return state.SkipWithError("the storage service does not listen");
  TempFolder files("dicom-assoc-bench-files");
  for (int k = 0; k < kObjects; ++k) {
    const std::string uid = InstanceUID(k);
    const ByteArray file = FileOf(uid, DataSet(uid));
    std::ofstream f(files / ("RP" + std::to_string(k) + ".dcm"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  const std::string command =
      "env TCP_NODELAY=1 storescu -aec STORESCP +sd 127.0.0.1 " + std::to_string(service.port) + " " + files.path().string();
  for (auto _ : state) {
    if (RunBounded(command, 60) != 0) return state.SkipWithError("storescu failed");
  }
  state.counters["objects/s"] = benchmark::Counter(kObjects, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_AssociationClient)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Storescu)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
