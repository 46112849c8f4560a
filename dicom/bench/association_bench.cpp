// Sending speed of the association client: C-STORE requests of RT Plan data sets in one
// association to a storage service on the loopback interface, beside the storage client of an
// independent toolkit sending the same objects, as files, to the same service. Both ends of the
// independent toolkit run with TCP_NODELAY=1 in their environment (it reads it), as ours has Nagle's
// algorithm off: the comparison is with the peer at its best.
//
// Cases (arguments: object size in kB, objects per association, the service's maximum PDU length):
// 200 objects of 20 kB, and 20 objects of 1 MB to a service that announces its default maximum of
// 16 kB and one that announces 128 kB, the most it takes. Each client fills its PDUs to what the
// service announces; the ratio of the objects/s counters of the two clients at the same arguments
// is the figure to report.
#include "core/patient_info.h"
#include "dicom/association_client.h"
#include "dicom/data_elements.h"
#include "dicom/tests/peer_process.h"
#include "dicom/tests/sample_data_set.h"
#include "dicom/upper_layer.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace peer_process;

std::string InstanceUID(int k) { return "1.2.826.0.1.3680043.2.9." + std::to_string(k + 1); }

// The arguments of one case.
struct Case {
  size_t dataSetSize;
  int objects;
  int maximumPdu;
  explicit Case(const benchmark::State& state)
      : dataSetSize(size_t(state.range(0)) * 1024), objects(int(state.range(1))), maximumPdu(int(state.range(2))) {}
};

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

// One storage service per maximum PDU length for the whole run, storing into a temporary folder.
struct Service {
  TempFolder folder{"dicom-assoc-bench"};
  uint16_t port = FreeLoopbackPort();
  std::unique_ptr<Process> process;
  bool listening = false;

  explicit Service(int maximumPdu) {
    fs::create_directory(folder / "in");
    process = std::make_unique<Process>(
        std::vector<std::string>{"storescp", "-aet", "STORESCP", "-ta", "30", "-td", "30", "-pdu",
                                 std::to_string(maximumPdu), "-od", (folder / "in").string(), std::to_string(port)},
        folder / "storescp.log", std::vector<std::string>{"TCP_NODELAY=1"});
    listening = process->WaitListening(port, 10000);
  }
};

Service& TheService(int maximumPdu) {
  static std::map<int, std::unique_ptr<Service>> services;
  std::unique_ptr<Service>& s = services[maximumPdu];
  if (!s) s = std::make_unique<Service>(maximumPdu);
  return *s;
}

void BM_AssociationClient(benchmark::State& state) {
  if (!HaveTool("storescp")) return state.SkipWithError("storescp is not installed");
  const Case c(state);
  Service& service = TheService(c.maximumPdu);
  if (!service.listening) return state.SkipWithError("the storage service does not listen");
  std::vector<ByteArray> packets;
  for (int k = 0; k < c.objects; ++k) {
    const ByteArray ds = RTPlanDataSet(InstanceUID(k), c.dataSetSize);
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
    if (r.Outcome != TAssociationOutcome::Success || r.Delivered != c.objects) {
      return state.SkipWithError("the association failed");
    }
  }
  state.counters["objects/s"] = benchmark::Counter(c.objects, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Storescu(benchmark::State& state) {
  if (!HaveTool("storescp") || !HaveTool("storescu")) return state.SkipWithError("storescp or storescu is missing");
  const Case c(state);
  Service& service = TheService(c.maximumPdu);
  if (!service.listening) return state.SkipWithError("the storage service does not listen");
  TempFolder files("dicom-assoc-bench-files");
  for (int k = 0; k < c.objects; ++k) {
    const std::string uid = InstanceUID(k);
    const ByteArray file = FileOf(uid, RTPlanDataSet(uid, c.dataSetSize));
    std::ofstream f(files / ("RP" + std::to_string(k) + ".dcm"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  const std::string command =
      "env TCP_NODELAY=1 storescu -aec STORESCP +sd 127.0.0.1 " + std::to_string(service.port) + " " + files.path().string();
  for (auto _ : state) {
    if (RunBounded(command, 60) != 0) return state.SkipWithError("storescu failed");
  }
  state.counters["objects/s"] = benchmark::Counter(c.objects, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// Object size (kB), objects per association, the service's maximum PDU length.
void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kB", "objects", "pdu"})->Args({20, 200, 16384})->Args({1024, 20, 16384})->Args({1024, 20, 131072});
}

BENCHMARK(BM_AssociationClient)->Apply(Cases)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Storescu)->Apply(Cases)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
