// The dose-service client against a real grpc++ server on the loopback, and the collector of a
// calculation's streamed beam doses.
// CTest label: dose-service
#include <gtest/gtest.h>

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <future>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "dosecalc/dose_service_client.h"
#include "dosecalc/proto/dose_service.grpc.pb.h"
#include "dosecalc/tests/dose_service_server.h"

namespace zd = zarn::dosecalc;
using dose_service_test::BeamDose;
using dose_service_test::ConstantDose;
using dose_service_test::EndStatus;
using dose_service_test::FreeLoopbackPort;
using dose_service_test::Progress;
using dose_service_test::Server;
using dose_service_test::kInternal;
using namespace std::chrono_literals;

namespace {

// One beam with id 3, the id that the script in SixCallsGiveTheirFields answers with; its plan id,
// calibration and uncertainty are read back from the server to show the request arrives field by
// field.
zd::TPlan_ SmallPlan() {
  zd::TPlan_ p;
  p.set_plan_id("Plan A");
  p.set_calibration(zd::CALIBRATION_DOSE_TO_WATER);
  p.set_uncertainty(zd::UNCERTAINTY_FINE);
  p.add_beams()->set_beam_id(3);
  return p;
}

}  // namespace

// Each unary call meets a server loaded with canned answers, then one streamed calculation runs
// against the same server.
TEST(DoseServiceClient, SixCallsGiveTheirFields) {
  Server server;
  server.models = {dose_service_test::Model("6X", "Ostrel HD", "6.0", "MLC120", 120),
                   dose_service_test::Model("10X", "Ostrel HD", "10", "MLC120", 120)};
  server.version.set_git_sha("abc123");
  server.version.set_git_tms("2026-12-01");
  server.cpuUsage = 0.375;
  // A negative answer is given so the test shows it comes back as the value itself, not as a
  // thrown error.
  server.killAnswer = -1;
  zd::TCalculationQueueData q;
  q.set_calculation_id(4);
  q.set_plan_id("P");
  q.set_progress(60);
  server.queue = {q};
  // One progress message at 100 with a single dose for beam 3, so a wait for one beam is enough.
  server.SetScript({Progress(100, {ConstantDose(3, 1.f)})});

  zd::TBeamDoseCollector collector;  // outlives the client, whose reader thread feeds it
  // Default constructor arguments; the time-out test shows these bounds are milliseconds, connect
  // first and receive second.
  zd::TDoseCalcService_Client client("127.0.0.1", server.port());
  EXPECT_EQ(client.BasePath(), "/zarn.dosecalc.DoseCalcService/");
  EXPECT_EQ(client.ConnectTimeout(), 10000);
  EXPECT_EQ(client.ReceiveTimeout(), 15000);

  const auto models = client.ListBeamModels({});
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].beam_model_id(), "6X");
  EXPECT_EQ(models[1].energy(), "10");
  EXPECT_EQ(models[1].n_leaves(), 120u);
  EXPECT_DOUBLE_EQ(client.SystemInfo({}), 0.375);
  EXPECT_EQ(client.KillServer({}), -1);
  EXPECT_EQ(client.ZarnVersion({}).git_sha(), "abc123");
  const auto queue = client.CalculationQueue({});
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].calculation_id(), 4u);
  EXPECT_EQ(queue[0].progress(), 60u);

  client.CalculatePlan(SmallPlan(), collector.Callback());
  // Waits for one beam; the two-minute bound only ends a failing run, and no callback is passed.
  EXPECT_EQ(collector.Wait(1, 2min, nullptr, 20ms), zd::TBeamDoseCollector::TWaitEnd::AllBeams);
  const auto doses = collector.Take();
  ASSERT_EQ(doses.size(), 1u);
  EXPECT_EQ(doses[0].beam_id(), 3u);
  // Pixels are raw bytes, four per float as LargeGridPassesTheLimit shows, so 32 bytes are eight
  // values.
  EXPECT_EQ(doses[0].dose().pixels().size(), 32u);
  // Read only after the stream delivered its dose, by which time the server has stored the
  // request.
  const auto got = server.received();
  EXPECT_EQ(got.plan_id(), "Plan A");
  EXPECT_EQ(got.uncertainty(), zd::UNCERTAINTY_FINE);
  EXPECT_EQ(got.calibration(), zd::CALIBRATION_DOSE_TO_WATER);
}

// A generic stub calls the method by its full path string, bypassing the client, so the prefix the
// client reports as BasePath plus the method name is shown to be what the server registers.
TEST(DoseServiceClient, LiteralPathReachesServer) {
  Server server;
  server.version.set_git_sha("literal");
  auto channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(server.port()), grpc::InsecureChannelCredentials());
  grpc::TemplatedGenericStub<zd::TEmpty, zd::TZarnVersion> stub(channel);
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + 5s);
  zd::TEmpty request;
  zd::TZarnVersion answer;
  // The promise carries the callback's status to this thread; get blocks until UnaryCall's
  // callback runs, which the 5 s deadline bounds.
  std::promise<grpc::Status> done;
  stub.UnaryCall(&context, "/zarn.dosecalc.DoseCalcService/ZarnVersion", grpc::StubOptions(), &request, &answer,
                 [&](grpc::Status s) { done.set_value(s); });
  auto status = done.get_future().get();
  ASSERT_TRUE(status.ok()) << status.error_message();
  EXPECT_EQ(answer.git_sha(), "literal");
}

TEST(DoseServiceClient, TimeOutsGiveErrors) {
  {
    SCOPED_TRACE("server too slow for the receive time-out");
    Server server;
    // The server answers after 1500 ms while the client's receive bound is 200 ms.
    server.unaryDelayMs = 1500;
    zd::TDoseCalcService_Client client("127.0.0.1", server.port(), false, 2000, 200);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client.SystemInfo({}), std::runtime_error);
    // Returning under 1400 ms shows the client gave up on its own bound rather than waiting for
    // the slow answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1400ms);
  }
  {
    SCOPED_TRACE("no server on the port");
    // Nothing listens on the port; connect bound 300 ms, receive 2000 ms, so ending under 1900 ms
    // shows the connect bound ended the call.
    zd::TDoseCalcService_Client client("127.0.0.1", FreeLoopbackPort(), false, 300, 2000);
    const auto start = std::chrono::steady_clock::now();
    try {
      client.ListBeamModels({});
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("No connection"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1900ms);
    // After the failed call, an explicit connect fails too, and a calculation throws instead of
    // opening a stream, so the null callback is never reached.
    EXPECT_FALSE(client.Connect(100));
    EXPECT_THROW(client.CalculatePlan(SmallPlan(), nullptr), std::runtime_error);
  }
  // With the third argument true the constructor itself throws, unlike the cases above where only
  // the calls fail.
  EXPECT_THROW(zd::TDoseCalcService_Client("127.0.0.1", 1, true), std::runtime_error);
}

TEST(DoseServiceClient, ConnectAndDisconnect) {
  Server server;
  zd::TDoseCalcService_Client client("127.0.0.1", server.port());
  // Connected takes a wait in milliseconds; a fresh client reports false until something connects
  // it.
  EXPECT_FALSE(client.Connected(50));  // nothing opened yet
  EXPECT_TRUE(client.Connect(1000));
  EXPECT_TRUE(client.Connected(500));
  client.Disconnect();
  EXPECT_FALSE(client.Connected(50));
  // The server's CPU usage is left at its default, so 0.0 shows the call reached it after the
  // reconnect.
  EXPECT_DOUBLE_EQ(client.SystemInfo({}), 0.0);  // a later call connects again
}

// What the collector takes from a stream, message by message.
TEST(DoseServiceClientCollector, TakesEachBeamOnce) {
  struct Case {
    const char* name;
    std::vector<dose_service_test::ScriptStep> script;
    std::vector<uint32_t> beams;  // beam_ids held at the end, in arrival order
    uint32_t progress;
  };
  // Builds one message at progress 40 holding two doses, the first valued 1 and the second 2, so
  // the value test below catches a second dose being kept.
  auto two = [](uint32_t a, uint32_t b) {
    auto s = Progress(40, {ConstantDose(a, 1.f)});
    *s.message.add_beam_doses() = ConstantDose(b, 2.f);
    return s;
  };
  const std::vector<Case> cases = {
      {"progress 0 drops its beam dose", {Progress(0, {ConstantDose(1, 1.f)}), Progress(30)}, {}, 30},
      {"only the first beam dose of a message", {two(1, 2)}, {1}, 40},
      {"consecutive repeat", {Progress(10, {ConstantDose(1, 1.f)}), Progress(20, {ConstantDose(1, 5.f)})}, {1}, 20},
      {"non-consecutive repeat",
       {Progress(10, {ConstantDose(1, 1.f)}), Progress(20, {ConstantDose(2, 1.f)}), Progress(30, {ConstantDose(1, 9.f)})},
       {1, 2}, 30},
      {"progress without dose keeps doses", {Progress(50, {ConstantDose(2, 1.f)}), Progress(90)}, {2}, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server server;
    server.SetScript(c.script);
    zd::TBeamDoseCollector collector;  // outlives the client, whose reader thread feeds it
    zd::TDoseCalcService_Client client("127.0.0.1", server.port());
    client.CalculatePlan(SmallPlan(), collector.Callback());
    // 99 beams are never reached and the script does not stall, so the wait can only end when the
    // stream closes.
    EXPECT_EQ(collector.Wait(99, 2min, nullptr, 10ms), zd::TBeamDoseCollector::TWaitEnd::StreamClosed);
    EXPECT_EQ(collector.Progress(), c.progress);
    const auto doses = collector.Take();
    std::vector<uint32_t> ids;
    for (const auto& d : doses) ids.push_back(d.beam_id());
    EXPECT_EQ(ids, c.beams);
    // Every first copy carries 1; repeats and second doses of a message carry other values.
    for (const auto& d : doses) {
      float v;
      // Reads the first float of the raw pixel bytes; only first copies of each beam carry 1.
      std::memcpy(&v, d.dose().pixels().data(), 4);
      EXPECT_EQ(v, 1.f);
    }
  }
}

TEST(DoseServiceClientCollector, MessageWithoutDataIsIgnored) {
  zd::TBeamDoseCollector collector;
  auto m = Progress(50, {ConstantDose(1, 1.f)}).message;
  // With the second flag false the message counts for nothing, not even its progress; with it true
  // the same message gives one dose and progress 50.
  collector.OnMessage(m, false, false);
  EXPECT_EQ(collector.Count(), 0u);
  EXPECT_EQ(collector.Progress(), 0u);
  collector.OnMessage(m, true, false);
  EXPECT_EQ(collector.Count(), 1u);
  EXPECT_EQ(collector.Progress(), 50u);
  // Reset clears both the held doses and the closed state.
  collector.Reset();
  EXPECT_EQ(collector.Count(), 0u);
  EXPECT_FALSE(collector.Closed());
}

TEST(DoseServiceClientCollector, WaitEndsInEachWay) {
  using End = zd::TBeamDoseCollector::TWaitEnd;
  struct Case {
    const char* name;
    std::vector<dose_service_test::ScriptStep> script;
    bool stall;
    EndStatus status;
    size_t n;
    End end;
    size_t count;
  };
  // Each way the wait ends: all n beams; progress 100 with no dose; a closed stream with an error
  // before n beams; and a stalled server, where 300 ms without messages ends the wait.
  const std::vector<Case> cases = {
      {"every beam", {Progress(50, {ConstantDose(1, 1.f)}), Progress(100, {ConstantDose(2, 1.f)})}, true, EndStatus{}, 2,
       End::AllBeams, 2},
      {"100 without dose", {Progress(20), Progress(100)}, true, EndStatus{}, 2, End::ProgressWithoutDose, 0},
      {"stream ends with error status", {Progress(50, {ConstantDose(1, 1.f)})}, false,
       EndStatus{kInternal, "boom"}, 3, End::StreamClosed, 1},
      {"server stalls", {Progress(50, {ConstantDose(1, 1.f)})}, true, EndStatus{}, 3, End::Inactive, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server server;
    server.SetScript(c.script);
    server.stallAfterScript = c.stall;
    server.endStatus = c.status;
    zd::TBeamDoseCollector collector;
    int passes = 0;
    {
      zd::TDoseCalcService_Client client("127.0.0.1", server.port());
      collector.Reset();
      client.CalculatePlan(SmallPlan(), collector.Callback());
      const auto start = std::chrono::steady_clock::now();
      // The callback counts passes of the wait loop; the stalled case must see at least one before
      // ending Inactive.
      EXPECT_EQ(collector.Wait(c.n, 300ms, [&](uint32_t) { ++passes; }, 20ms), c.end);
      // The 5 s bound only catches a wait that never ends.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
      // The error status is the client's once the close has been seen.
      EXPECT_EQ(client.StreamError(), c.status.code == 0 ? "" : "CalculatePlan: gRPC error 13: boom");
    }  // the client goes first, cancelling a stalled stream and joining its reader
    EXPECT_EQ(collector.Count(), c.count);
    if (c.end == End::Inactive) {
      EXPECT_GT(passes, 0);
    }
  }
}

TEST(DoseServiceClientCollector, ExtraWait) {
  // 1000 divided by the count in integer arithmetic, so 3 gives 333, and 0 gives 0 rather than a
  // division by zero.
  EXPECT_EQ(zd::ExtraWaitMs(1), 1000);
  EXPECT_EQ(zd::ExtraWaitMs(4), 250);
  EXPECT_EQ(zd::ExtraWaitMs(3), 333);
  EXPECT_EQ(zd::ExtraWaitMs(0), 0);
}

// The client leaves scope while the server stalls: its destructor must cancel the stream, which
// the server sees, and join the reader, after which the collector holds the one dose and reports
// closed.
TEST(DoseServiceClient, FreedDuringStreamJoinsReader) {
  Server server;
  server.SetScript({Progress(10, {ConstantDose(1, 1.f)})});
  server.stallAfterScript = true;
  zd::TBeamDoseCollector collector;
  {
    zd::TDoseCalcService_Client client("127.0.0.1", server.port());
    client.CalculatePlan(SmallPlan(), collector.Callback());
    // Polls up to 200 times 5 ms, about one second, until the first dose arrives, so the client is
    // freed mid-stream and not before it starts.
    for (int i = 0; i < 200 && collector.Count() == 0; ++i) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(server.WaitCancelled(3s));
  EXPECT_EQ(collector.Count(), 1u);
  EXPECT_TRUE(collector.Closed());
}

TEST(DoseServiceClient, LargeGridPassesTheLimit) {
  // 6 MB of floats, above grpc's default 4 MB receive limit.
  Server server;
  // 128 x 128 x 96 = 1572864 floats, each valued its own index, times 4 bytes gives 6291456 bytes,
  // so the client must accept messages above grpc's default limit.
  server.SetScript({Progress(100, {BeamDose(1, 128, 128, 96, [](uint32_t i, uint32_t, uint32_t) { return float(i); })})});
  zd::TBeamDoseCollector collector;  // outlives the client, whose reader thread feeds it
  zd::TDoseCalcService_Client client("127.0.0.1", server.port());
  client.CalculatePlan(SmallPlan(), collector.Callback());
  // The wait ends when the answer is in; the bound only ends a failed run, since under a
  // sanitizer or on a loaded machine the 6 MB answer takes minutes.
  EXPECT_EQ(collector.Wait(1, 10min, nullptr, 20ms), zd::TBeamDoseCollector::TWaitEnd::AllBeams);
  const auto doses = collector.Take();
  ASSERT_EQ(doses.size(), 1u);
  EXPECT_EQ(doses[0].dose().pixels().size(), 128u * 128 * 96 * 4);
}
