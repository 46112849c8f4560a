// CTest label: network peer

// The association client against an independent DICOM storage service run as a separate program
// on the loopback interface.
#include "core/language_text.h"
#include "dicom/tests/dicom_assoc_support.h"
#include "dicom/tests/peer_process.h"

#include <gtest/gtest.h>

namespace {

using namespace assoc_test;
using namespace peer_process;

// One wait, in milliseconds, used for two things: how long the service gets to start listening,
// and the second time-out given to the client in RunAgainst.
constexpr int kWaitMs = 10000;

// The storage service with its bounded time-outs, on a free port, writing into a folder.
class StorageService {
 public:
  // folder_ is not in the initializer list, so it is built before the body runs and the "in"
  // directory can be created at once; the port is picked before the service starts.
  explicit StorageService(const std::vector<std::string>& options) : port_(FreeLoopbackPort()) {
    fs::create_directory(folder_ / "in");
    // The service's own title STORESCP is the called title that RunAgainst uses. The three
    // 10-second time-outs keep the service from waiting without end, and files it receives are
    // written into "in", where Received looks for them.
    std::vector<std::string> args{"storescp", "-aet", "STORESCP", "-ta", "10", "-td", "10", "-ts", "10",
                                  "-od",      (folder_ / "in").string()};
    // Caller options go between the fixed ones and the port, so the port stays the last argument.
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(std::to_string(port_));
    process_ = std::make_unique<Process>(args, folder_ / "storescp.log");
    // listening_ stays false if nothing listens on the port within kWaitMs; each test asserts it
    // and prints the service log on failure.
    listening_ = process_->WaitListening(port_, kWaitMs);
  }
  bool listening() const { return listening_; }
  uint16_t port() const { return port_; }
  const TempFolder& folder() const { return folder_; }
  std::string Output() const {
    std::ifstream f(folder_ / "storescp.log");
    // Reads the whole log. If the file cannot be opened, the stream fails and an empty string
    // comes back.
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::vector<fs::path> Received() const {
    std::vector<fs::path> out;
    // Lists every entry in "in" in directory order, which is unspecified, so the tests only check
    // the count or take the only file.
    for (const auto& e : fs::directory_iterator(folder_ / "in")) out.push_back(e.path());
    return out;
  }

 private:
  TempFolder folder_;
  uint16_t port_;
  std::unique_ptr<Process> process_;
  bool listening_ = false;
};

struct ServiceRun {
  RecordingObserver observer;
  TAssociationResult result;
};

ServiceRun RunAgainst(const StorageService& service, std::unique_ptr<TVemraList> list) {
  ServiceRun r;
  TAssociationClient client(r.observer, {3000, kWaitMs});
  // The service is the called node; the calling node is named VEMRA on port 104, but nothing
  // listens there in these tests.
  r.result = client.Run(list, Node("STORESCP", "127.0.0.1", service.port(), DCM_Export),
                        Node("VEMRA", "127.0.0.1", 104, DCM_Server), kImplicitVRLittleEndian);
  return r;
}

ByteArray ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return ByteArray(std::istreambuf_iterator<char>(f), {});
}

class AssociationClientStorescp : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("storescp")) GTEST_SKIP() << "storescp is not installed";
  }
};

}  // namespace

TEST_F(AssociationClientStorescp, VerificationLogsEveryStepInOrder) {
  StorageService service({});
  ASSERT_TRUE(service.listening()) << service.Output();
  std::vector<std::unique_ptr<TDCMObj>> objects;
  objects.push_back(ExportObject(ECHO_R, kVerificationContext));
  ServiceRun r = RunAgainst(service, ListOf(std::move(objects)));
  const QString p = "STORESCP/127.0.0.1";
  // The full log of one echo on the file target, from connect to disconnect; the "Error: 0000"
  // line is the peer's success status.
  EXPECT_EQ(r.observer.FileLines(),
            (QStringList{p + " connected", "A-ASSOCIATE request to " + p + " sent",
                         "A-ASSOCIATE-AC request from " + p + " received", "P-DATA request to " + p + " sent",
                         "P-DATA answer from " + p + "; Error: 0000 received", "A-RELEASE-RQ request to " + p + " sent",
                         "A-RELEASE-RP request from " + p + " received", "Disconnected from DICOM Client " + p}))
      << service.Output();
  EXPECT_EQ(r.observer.answers, QStringList{LanguageText(2269)});
  EXPECT_EQ(r.observer.LastStatus(), LanguageText(1589));
  EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Success);
  EXPECT_TRUE(r.result.ReleaseConfirmed);
}

TEST_F(AssociationClientStorescp, FragmentedStoreArrivesBitForBit) {
  // A small maximum PDU on the service side forces the 50000-byte data set into many P-DATA
  // fragments, and bit-preserving storage lets the stored bytes be compared with the ones sent.
  StorageService service({"-pdu", "4096", "--bit-preserving"});
  ASSERT_TRUE(service.listening()) << service.Output();
  const std::string uid = "1.2.826.0.1.3680043.2.50000";
  const ByteArray dataSet = RTPlanDataSet(uid, 50000);
  // Guards the premise: without a data set this large, no fragmentation would be tested.
  ASSERT_GE(dataSet.size(), 49990u);
  std::vector<std::unique_ptr<TDCMObj>> objects;
  objects.push_back(ExportObject(RT_Plan_T, kRTPlanContext, Packet(dataSet)));
  ServiceRun r = RunAgainst(service, ListOf(std::move(objects)));
  EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Success) << service.Output();
  EXPECT_EQ(r.observer.LastStatus(), LanguageText(1589));

  const auto files = service.Received();
  ASSERT_EQ(files.size(), 1u) << service.Output();
  const ByteArray file = ReadFile(files[0]);
  // Preamble, "DICM", then the file meta information whose group length is its first element.
  ASSERT_GT(file.size(), 144u);
  ASSERT_EQ(std::string(file.begin() + 128, file.begin() + 132), "DICM");
  ASSERT_EQ(ByteArray(file.begin() + 132, file.begin() + 140), (ByteArray{0x02, 0x00, 0x00, 0x00, 'U', 'L', 0x04, 0x00}));
  // Reads the four group-length bytes little-endian; for example, bytes C0 00 00 00 give 192.
  const size_t metaLength = size_t(file[140]) | size_t(file[141]) << 8 | size_t(file[142]) << 16 | size_t(file[143]) << 24;
  // 144 is 128 bytes of preamble, 4 of "DICM" and 12 of the group-length element, so the data set
  // starts at 144 plus the meta length.
  ASSERT_LE(144 + metaLength, file.size());
  const ByteArray stored(file.begin() + long(144 + metaLength), file.end());
  EXPECT_EQ(stored.size(), dataSet.size());
  EXPECT_TRUE(stored == dataSet) << "the stored data set differs from the one sent";
}

TEST_F(AssociationClientStorescp, ServiceThatDoesNotTakeRTPlans) {
  TempFolder config;
  {
    std::ofstream f(config / "no-plans.cfg");
    // The profile accepts only Verification and CT Image Storage with implicit little endian, so
    // the RT Plan context the client offers is refused while the association itself succeeds.
    f << "[[TransferSyntaxes]]\n[Implicit]\nTransferSyntax1 = LittleEndianImplicit\n\n"
         "[[PresentationContexts]]\n[NoPlans]\n"
         "PresentationContext1 = VerificationSOPClass\\Implicit\n"
         "PresentationContext2 = CTImageStorage\\Implicit\n\n"
         "[[Profiles]]\n[NoRTPlan]\nPresentationContexts = NoPlans\n";
  }
  StorageService service({"-xf", (config / "no-plans.cfg").string(), "NoRTPlan"});
  ASSERT_TRUE(service.listening()) << service.Output();
  std::vector<std::unique_ptr<TDCMObj>> objects;
  objects.push_back(ExportObject(RT_Plan_T, kRTPlanContext, Packet(RTPlanDataSet("1.2.826.0.1.3680043.2.7"))));
  ServiceRun r = RunAgainst(service, ListOf(std::move(objects)));
  const QString p = "STORESCP/127.0.0.1";
  EXPECT_EQ(r.observer.FileLines(),
            (QStringList{p + " connected", "A-ASSOCIATE request to " + p + " sent",
                         "A-ASSOCIATE-AC request from " + p + " received",
                         "A-RELEASE-RQ request to " + p + " sent. Reason: The client does not support offered data.",
                         "A-RELEASE-RP request from " + p + " received", "Disconnected from DICOM Client " + p}))
      << service.Output();
  // The client releases without sending the plan, and the last status is the fixed not-supported
  // text, not a numbered language text.
  EXPECT_EQ(r.observer.LastStatus(), QString::fromLatin1(kNotSupportedDataStatusText.data(), qsizetype(kNotSupportedDataStatusText.size())));
  EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Failure);
  // Nothing was stored, matching the absent P-DATA lines in the log above.
  EXPECT_TRUE(service.Received().empty());
}
