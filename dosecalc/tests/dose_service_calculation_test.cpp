// The remote calculation: the streamed wait against a real server on the loopback (its endings,
// the progress it shows, the events it pumps), and the plan's two calculation routines up to the
// translation (monitor units first, the server's address, a failed translation).
// CTest label: dose-service
#include <gtest/gtest.h>

#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/desktop.h"
#include "core/error_output.h"
#include "core/progress_bar.h"
#include "core/tests/record_test_support.h"
#include "machines/table_top_bolus.h"
#include "dosecalc/dose_service_calculation.h"
#include "dosecalc/dose_service_remote.h"
#include "dosecalc/tests/dose_service_convert_support.h"
#include "dosecalc/tests/dose_service_server.h"
#include "dosecalc/tests/plan_dose_support.h"

namespace zd = zarn::dosecalc;
using dose_service_test::BeamDose;
using dose_service_test::ConstantDose;
using dose_service_test::EndStatus;
using dose_service_test::FreeLoopbackPort;
using dose_service_test::Progress;
using dose_service_test::Server;
using dose_service_test::kInternal;
using dose_service_test::kResourceExhausted;
using dose_service_test::kUnavailable;
using namespace std::chrono_literals;

namespace {

constexpr const char* kRoutineLine = "Unit: XOzarPlan, Function: VypoctiRVQplan; ";

zd::TPlan_ Request(int beams) {
  zd::TPlan_ p;
  p.set_plan_id("P");
  for (int b = 1; b <= beams; ++b) p.add_beams()->set_beam_id(uint32_t(b));
  return p;
}

std::vector<uint32_t> Ids(const std::vector<zd::TBeamDose>& doses) {
  std::vector<uint32_t> ids;
  for (const auto& d : doses) ids.push_back(d.beam_id());
  return ids;
}

// Sets the remote calculation's timing for one test and restores it afterwards: the inactivity
// limit given, and the pause after the stream recorded in `pauses()` instead of slept through.
class RemoteLimitsScope {
 public:
  explicit RemoteLimitsScope(std::chrono::milliseconds inactivity = std::chrono::minutes(10))
      : saved_(dose_service::RemoteCalculationLimits()) {
    pauses().clear();
    dose_service::RemoteCalculationLimits().Inactivity = inactivity;
    dose_service::RemoteCalculationLimits().Pause = [](std::chrono::milliseconds ms) { pauses().push_back(ms); };
  }
  ~RemoteLimitsScope() { dose_service::RemoteCalculationLimits() = saved_; }
  RemoteLimitsScope(const RemoteLimitsScope&) = delete;
  RemoteLimitsScope& operator=(const RemoteLimitsScope&) = delete;
  static std::vector<std::chrono::milliseconds>& pauses() {
    static std::vector<std::chrono::milliseconds> taken;
    return taken;
  }

 private:
  dose_service::TRemoteCalculationLimits saved_;
};

// Counts the event pumps and the progress shown; keeps the last busy-cursor state.
class WatchingDesktop : public TQuietDesktop {
 public:
  void ProcessEvents() override { ++pumps; }
  void Progress(int32_t position, int32_t maximum) override {
    ++shown;
    lastPosition = position;
    lastMaximum = maximum;
  }
  void SetBusyCursor(bool b) override {
    busy = b;
    ++cursorChanges;
  }
  int pumps = 0, shown = 0, lastPosition = -1, lastMaximum = -1, cursorChanges = 0;
  bool busy = false;
};

// The wait ends when every beam has its dose, when progress 100 comes without a dose, when the
// stream closes, or after the inactivity limit; ending short of the beams says what broke: the
// client's error text for an error status, the limit for a silent server, else a fault.
TEST(DoseServiceCalculationStream, WaitEndings) {
  RemoteLimitsScope limits(400ms);
  const char* fault = "Server calculation fault !";
  struct Case {
    const char* name;
    size_t beams;
    std::vector<dose_service_test::ScriptStep> script;
    EndStatus end;
    bool stall;
    std::vector<uint32_t> ids;  // empty: the error below
    std::string error;
  };
  const std::vector<Case> cases = {
      {"every beam", 2, {Progress(30, {ConstantDose(1)}), Progress(60, {ConstantDose(2)})}, EndStatus{}, true, {1, 2}, ""},
      {"a beam repeated apart is taken once", 3,
       {Progress(20, {ConstantDose(1)}), Progress(40, {ConstantDose(2)}), Progress(60, {ConstantDose(1, 9)}), Progress(90, {ConstantDose(3)})},
       EndStatus{}, true, {1, 2, 3}, ""},
      {"progress 0 with a dose is dropped", 1, {Progress(0, {ConstantDose(1)}), Progress(100)}, EndStatus{}, true, {}, fault},
      {"progress 100 without a dose", 2, {Progress(50), Progress(100)}, EndStatus{}, true, {}, fault},
      {"stream ends with an error status", 2, {Progress(50, {ConstantDose(1)})},
       EndStatus{kInternal, "calculation aborted"}, false, {}, "CalculatePlan: gRPC error 13: calculation aborted"},
      {"stream ends with an error status before any message", 1, {},
       EndStatus{kResourceExhausted, "queue full"}, false, {}, "CalculatePlan: gRPC error 8: queue full"},
      {"stream ends early without error", 2, {Progress(50, {ConstantDose(1)})}, EndStatus{}, false, {}, fault},
      {"server stops answering", 2, {Progress(50, {ConstantDose(1)})}, EndStatus{}, true, {},
       "No message from the server within the inactivity limit of 400 ms !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteLimitsScope::pauses().clear();
    Server server;
    server.SetScript(c.script);
    server.endStatus = c.end;
    server.stallAfterScript = c.stall;
    zd::TBeamDoseCollector collector;
    zd::TDoseCalcService_Client client("127.0.0.1", server.port());
    const auto start = std::chrono::steady_clock::now();
    try {
      const auto doses = dose_service::CalculateBeamDoses(client, collector, Request(int(c.beams)), c.beams, nullptr, 1);
      EXPECT_EQ(Ids(doses), c.ids);
      if (!doses.empty()) {
        EXPECT_EQ(doses[0].dose().pixels(), ConstantDose(1).dose().pixels());  // the first of beam 1
      }
    } catch (const EVemraError& e) {
      EXPECT_TRUE(c.ids.empty()) << e.what();
      EXPECT_EQ(e.what(), c.error);
    }
    EXPECT_EQ(server.calculateCalls(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // bounded, not a timing claim
    // However the stream ended, the pause after it is taken once: Trunc(1000 / n) ms.
    EXPECT_EQ(RemoteLimitsScope::pauses(), std::vector{std::chrono::milliseconds(zd::ExtraWaitMs(c.beams))});
  }
}

// Without a recorder the pause after the stream is slept through: at least 1000 / 2 ms for two
// beams, however fast the server answers.
TEST(DoseServiceCalculationStream, PausesAfterTheStream) {
  Server server;
  server.SetScript({Progress(50, {ConstantDose(1)}), Progress(100, {ConstantDose(2)})});
  server.stallAfterScript = true;
  zd::TBeamDoseCollector collector;
  zd::TDoseCalcService_Client client("127.0.0.1", server.port());
  const auto start = std::chrono::steady_clock::now();
  const auto doses = dose_service::CalculateBeamDoses(client, collector, Request(2), 2, nullptr, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(Ids(doses), (std::vector<uint32_t>{1, 2}));
}

// The silent server's text names the limit in the largest whole unit.
TEST(DoseServiceCalculationStream, InactivityTextNamesTheLimit) {
  const std::string head = "No message from the server within the inactivity limit of ";
  EXPECT_EQ(dose_service::InactivityText(std::chrono::minutes(10)), head + "10 min !");
  EXPECT_EQ(dose_service::InactivityText(90s), head + "90 s !");
  EXPECT_EQ(dose_service::InactivityText(1500ms), head + "1500 ms !");
  EXPECT_EQ(dose_service::InactivityText(0ms), head + "0 ms !");
}

// A request without beams, or no beam expected, sends nothing.
TEST(DoseServiceCalculationStream, NoBeamToCalculate) {
  Server server;
  zd::TBeamDoseCollector collector;
  zd::TDoseCalcService_Client client("127.0.0.1", server.port());
  for (const auto& [beams, n] : {std::pair{0, size_t(1)}, std::pair{2, size_t(0)}}) {
    try {
      dose_service::CalculateBeamDoses(client, collector, Request(beams), n, nullptr, 1);
      ADD_FAILURE() << "sent";
    } catch (const EVemraError& e) {
      EXPECT_STREQ(e.what(), "No beam to calculate !");
    }
  }
  EXPECT_EQ(server.calculateCalls(), 0);
}

// Each pass of the wait shows the collector's progress on the bar and pumps the events the given
// number of times.
TEST(DoseServiceCalculationStream, WaitShowsProgressAndPumpsEvents) {
  RemoteLimitsScope limits;
  Server server;
  server.SetScript({Progress(40), Progress(80, {ConstantDose(1)}, 1200)});
  server.stallAfterScript = true;
  WatchingDesktop desk;
  TScopedDesktop scope(&desk);
  TProgressBar bar;
  bar.setMax(100);
  zd::TBeamDoseCollector collector;
  zd::TDoseCalcService_Client client("127.0.0.1", server.port());
  const auto doses = dose_service::CalculateBeamDoses(client, collector, Request(1), 1, &bar, 2);
  EXPECT_EQ(Ids(doses), std::vector<uint32_t>{1});
  EXPECT_GE(desk.shown, 2);  // the 1200 ms before the dose hold at least two passes
  EXPECT_EQ(desk.pumps, 2 * desk.shown);
  EXPECT_EQ(bar.Position(), 40);
  EXPECT_EQ(desk.lastPosition, 40);
}

TEST(DoseServiceCalculationStream, ShortStringOfTheSettings) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{9, '1', '0', '.', '0', '.', '0', '.', '1', '7'}, "10.0.0.17"},
           {{0, 'x'}, ""},
           {{3, 'a', 'b', 'c', 'd'}, "abc"},  // the length byte decides
           {{255, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o'}, "abcdefghijklmno"}}) {
    uint8_t s[16] = {};
    std::memcpy(s, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(dose_service::ShortStringText(s), QString::fromLatin1(c.text));
  }
}

// --- The plan's routines ---

void SetShortString(uint8_t (&f)[16], const char* text) {
  std::memset(f, 0, sizeof f);
  f[0] = uint8_t(std::strlen(text));
  std::memcpy(f + 1, text, f[0]);
}

class DoseServiceCalculationRoutine : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<calc_beam_test::Rig>(water_block::Build());
    plan_dose_test::FourFieldBox(plan());
    plan_dose_test::GridAround(plan(), 20, 20);
    // A calibrated model, so that the classic plan gets its monitor units.
    auto a = std::make_unique<TAbsDavka>();
    a->D = 1;
    rig_->PhotonModel(0).AbsDavka = std::move(a);
    rig_->PhotonModel(0).setOF_p({{0, 1}, {250, 1}});
    plan().setBolus_p(plan_dose_test::SurfaceBolus(*rig_->study, -20, 20));
    // A table top under the block.
    auto table = std::make_unique<TTableTopBolus>();
    table->Zapnuto = true;
    for (double x = -40; x <= 40; x += 2)
      for (double z = -40; z <= 40; z += 5) {
        const T3DIndexy i = rig_->study->ModelTela_p()->IndexyMatice({x, -325, z});
        table->Indexy.push_back(TTableIndexy{i.i, i.j, i.k, 21000});
      }
    plan().setTableTopBolus_p(std::move(table));
    model_ = plan_dose_test::ModelValues(*rig_->study);
  }
  TOzarovaciPlan& plan() const { return *rig_->plan; }
  // Both servers at one address.
  void Configure(const char* host, int port) {
    TCommonMC mc = CommonData->MCdata_p();
    SetShortString(mc.ServerIP_MC, host);
    SetShortString(mc.ServerIP_PB, host);
    mc.Port_MC = port;
    mc.Port_PB = port;
    CommonData->setMCdata_p(mc);
  }
  bool Run(bool pencil, TProgressBar* bar = nullptr, bool DD_ex = false) {
    // As a translation that fails part-way could leave them: bolus and table top in the model.
    plan().ZapniBolus(true);
    plan().ZapniStul(true);
    EXPECT_FALSE(BolusOut());
    return pencil ? plan().VypocetPBServ(bar, DD_ex) : plan().VypoctiRVQplan(bar, DD_ex);
  }
  bool BolusOut() const { return plan_dose_test::ModelValues(*rig_->study) == model_; }

  RemoteLimitsScope limits_;
  std::unique_ptr<calc_beam_test::Rig> rig_;
  TMaticeRelElHust model_;
};

// A classic plan gets its monitor units before anything is sent; when they cannot be calculated
// the routine fails with its line. The pencil-beam routine scales its doses by the dose per
// fraction.
TEST_F(DoseServiceCalculationRoutine, MonitorUnitsFirst) {
  Server server;
  Configure("localhost", server.port());
  plan().DavkoveBody = std::make_unique<TKolekceDavkovychBodu>();  // no ICRU point: no monitor units
  for (const bool pencil : {false, true}) {
    SCOPED_TRACE(pencil ? "pencil beam" : "Monte Carlo");
    WatchingDesktop desk;
    TScopedDesktop scope(&desk);
    error_output::Capture lines;
    EXPECT_FALSE(Run(pencil));
    ASSERT_GE(lines.count(), 1);
    EXPECT_EQ(lines.line(lines.count() - 1), std::string(kRoutineLine) + "Error Calculation MUs !");
    EXPECT_FALSE(desk.busy);
    EXPECT_GE(desk.cursorChanges, 2);
    EXPECT_TRUE(BolusOut());
  }
  EXPECT_EQ(server.calculateCalls(), 0);
}

// The pencil-beam server must answer within a second; the Monte-Carlo server must be configured.
TEST_F(DoseServiceCalculationRoutine, ServerNotReachable) {
  struct Case {
    const char* name;
    bool pencil;
    const char* host;
    int port;
    const char* message;
  };
  const int port = FreeLoopbackPort();
  for (const Case& c : {Case{"pencil beam, nothing listening", true, "localhost", port, "Connection with VemraCalServer was broken !"},
                        Case{"Monte Carlo without a port", false, "localhost", 0,
                             "The Monte-Carlo server is not configured (host localhost, port 0)"},
                        Case{"Monte Carlo without a host", false, "", port, nullptr}}) {
    SCOPED_TRACE(c.name);
    Configure(c.host, c.port);
    error_output::Capture lines;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Run(c.pencil));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);  // bounded, not a timing claim
    ASSERT_GE(lines.count(), 1);
    const std::string expected = c.message ? c.message
                                           : "The Monte-Carlo server is not configured (host , port " + std::to_string(port) + ")";
    EXPECT_EQ(lines.line(lines.count() - 1), std::string(kRoutineLine) + expected);
    EXPECT_TRUE(BolusOut());
    if (c.pencil) {
      EXPECT_EQ(plan().NormH, plan().DavkaNaFrakci);
    }
  }
}

// A translation that fails has written its own line: nothing is sent and nothing more is written;
// the bolus is out again.
TEST_F(DoseServiceCalculationRoutine, FailedTranslationStopsQuietly) {
  Server server;  // no beam models
  Configure("localhost", server.port());
  for (const bool pencil : {false, true}) {
    SCOPED_TRACE(pencil ? "pencil beam" : "Monte Carlo");
    error_output::Capture lines;
    EXPECT_FALSE(Run(pencil));
    EXPECT_GE(lines.count(), 1);
    EXPECT_EQ(lines.all().find(kRoutineLine), std::string::npos) << lines.all();
    EXPECT_TRUE(BolusOut());
  }
  EXPECT_EQ(server.calculateCalls(), 0);
}

}  // namespace

// --- The whole road through the translation, on a server that answers with scripted doses ---

namespace {

using dose_service_convert_test::ConvertRig;

// The plan's four-field box on the water block, its model calibrated, both servers at the rig's.
class DoseServiceCalculationRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = std::make_unique<ConvertRig>();
    auto a = std::make_unique<TAbsDavka>();
    a->D = 1;
    t_->rig.PhotonModel(0).AbsDavka = std::move(a);
    t_->rig.PhotonModel(0).setOF_p({{0, 1}, {250, 1}});
    plan_dose_test::FourFieldBox(plan());
    TCommonMC mc = CommonData->MCdata_p();
    SetShortString(mc.ServerIP_MC, "localhost");
    SetShortString(mc.ServerIP_PB, "localhost");
    mc.Port_MC = t_->server.port();
    mc.Port_PB = t_->server.port();
    CommonData->setMCdata_p(mc);
  }
  TOzarovaciPlan& plan() const { return t_->plan(); }
  Server& server() const { return t_->server; }
  // The Monte-Carlo server's models are chosen by the beams' leaf count.
  void LeavesForMonteCarlo() {
    for (int32_t b = 0; b < plan().PocetPoli(); ++b) {
      TBeam& B = *plan().Pole(b);
      B.MLeaf = std::make_unique<TMLeaf>(*B.OzrJed->Ozr()->MLC);
      B.MLCPodleClon(-1);
    }
  }
  RemoteLimitsScope limits_;
  std::unique_ptr<ConvertRig> t_;
};

// The four-field box calculated by the pencil-beam server, which answers each beam with the dose
// per MU the local engine gives for it at the centres of the service's voxels, equals the local
// calculation of the same plan on the same nodes, both over their own NormH.
TEST_F(DoseServiceCalculationRoad, PencilBeamServerAgreesWithTheLocalEngine) {
  CommonData->setVoxelSize_p(40);
  ASSERT_TRUE(plan().InicializaceVoxelField(40, true));
  ASSERT_TRUE(plan().Calculation_MU());
  const double normLocal = plan().NormH;
  ASSERT_GT(normLocal, 0);
  // The grid the server is asked to fill, as the translation gives it.
  const zd::TPlan_ preview = plan().ConvertToPBSPplanVmr(*t_->client);
  ASSERT_EQ(preview.voxelfldinfo_size(), 1);
  const zd::TVoxelFldInfo info = preview.voxelfldinfo(0);
  const double S = info.spacing().x();
  const uint32_t nx = info.size().x(), ny = info.size().y(), nz = info.size().z();
  ASSERT_GT(uint64_t(nx) * ny * nz, 0u);
  std::vector<dose_service_test::ScriptStep> script;
  uint32_t progress = 0;
  for (int32_t b = 0; b < plan().PocetPoli(); ++b) {
    TBeam* B = plan().Pole(b);
    const double mu = B->MU_Time_p()->MUo + B->MU_Time_p()->MUw;
    ASSERT_GT(mu, 0);
    const double perMU = plan().DavkaNaFrakci / (normLocal * plan().ReferencUroven * mu);
    auto dose = BeamDose(uint32_t(B->Cislo_p()), nx, ny, nz, [&](uint32_t i, uint32_t j, uint32_t k) {
      // The service's voxel centre, turned back into plan coordinates.
      const T3DPointR P{info.origin().x() + (i + 0.5) * S, -(info.origin().y() + (j + 0.5) * S),
                        -(info.origin().z() + (k + 0.5) * S)};
      return float(plan().DavkaBodOdPole(B, P) * perMU);
    }, S, info.origin().x(), info.origin().y(), info.origin().z());
    progress += 25;
    script.push_back(Progress(progress, {std::move(dose)}));
  }
  server().SetScript(std::move(script));

  plan().ModelVypoctu = Server_PB;
  plan().UvolniVoxelField();
  error_output::Capture lines;
  ASSERT_TRUE(plan()._3DVypocet(nullptr)) << lines.all();
  EXPECT_EQ(server().calculateCalls(), 1);
  EXPECT_EQ(dose_service_convert_test::BeamIds(server().received()), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(server().received().voxelfldinfo(0).SerializeAsString(), info.SerializeAsString());
  EXPECT_EQ(plan().NormH, plan().DavkaNaFrakci);
  const std::unique_ptr<TVoxelField> remote = plan().VoxelField->Copy();
  const double normRemote = plan().NormH;
  ASSERT_TRUE(remote->JeKompletneSpocteno());

  // The local engine on the very same nodes.
  plan().ModelVypoctu = Pencil_Beam;
  ASSERT_TRUE(plan().InicializaceVoxelField(remote->VoxelSize, remote->Orig, remote->Dim));
  plan().ResetVypSvz();
  ASSERT_TRUE(plan()._3DVypocet(nullptr));
  const TVoxelField& local = *plan().VoxelField;
  EXPECT_DOUBLE_EQ(plan().NormH, normLocal);
  ASSERT_EQ(local.DoseField.size(), remote->DoseField.size());
  int compared = 0;
  double largest = 0;
  for (size_t m = 0; m < local.DoseField.size(); ++m) {
    ASSERT_EQ(local.DoseField[m].Status, remote->DoseField[m].Status) << m;
    if (local.DoseField[m].Status != C_Calculated) continue;
    const double a = remote->DoseField[m].D / normRemote, b = local.DoseField[m].D / plan().NormH;
    largest = std::max(largest, b);
    EXPECT_NEAR(a, b, 1e-5 * std::max(b, 1e-3)) << m;
    ++compared;
  }
  EXPECT_GT(compared, 100);
  EXPECT_GT(largest, 0.5);  // the box's high-dose region is among the nodes
}

// A stream that ends short of the beams gives the routine's line with what broke: the client's
// error text for an error status, the inactivity limit for a server that falls silent, and
// "Server calculation fault !" for a stream closed normally. Nothing is calculated.
TEST_F(DoseServiceCalculationRoad, StreamEndSaysWhatBroke) {
  LeavesForMonteCarlo();
  auto grid = [](uint32_t beam) {
    return BeamDose(beam, 2, 2, 2, [](uint32_t, uint32_t, uint32_t) { return 0.01f; }, 10, -10, 10, -10);
  };
  // The limit counts from the request too, which is large for the pencil-beam server: only the
  // silent server gets a short one.
  struct Case {
    const char* name;
    EndStatus end;
    bool stall;
    std::chrono::milliseconds limit;
    const char* message;
  };
  const Case cases[] = {
      {"error status", EndStatus{kUnavailable, "worker lost"}, false, 20s,
       "CalculatePlan: gRPC error 14: worker lost"},
      {"silent server", EndStatus{}, true, 500ms, "No message from the server within the inactivity limit of 500 ms !"},
      {"closed normally", EndStatus{}, false, 20s, "Server calculation fault !"},
  };
  for (const Case& c : cases) {
    for (const bool pencil : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pencil ? ", pencil beam" : ", Monte Carlo"));
      RemoteLimitsScope limit(c.limit);
      server().SetScript({Progress(25, {grid(1)}), Progress(50, {grid(2)})});
      server().endStatus = c.end;
      server().stallAfterScript = c.stall;
      t_->Grid();
      error_output::Capture lines;
      EXPECT_FALSE(pencil ? plan().VypocetPBServ(nullptr, false) : plan().VypoctiRVQplan(nullptr, false));
      ASSERT_GE(lines.count(), 1);
      EXPECT_EQ(lines.line(lines.count() - 1), std::string(kRoutineLine) + c.message) << lines.all();
      int calculated = 0;
      for (const TDoseElement& e : plan().VoxelField->DoseField) calculated += e.Status == C_Calculated;
      EXPECT_EQ(calculated, 0);
    }
  }
}

// Past the translation: each way the server's answer can fail gives its message, the fill's line
// and then the routine's, and leaves nothing calculated; with DD_ex only the external field gets
// the doses; a request without beams is never sent.
TEST_F(DoseServiceCalculationRoad, ServerAnswersThroughTheRoutine) {
  LeavesForMonteCarlo();
  const char* fill = "Unit: XOzarPlan, Function: NaplnDDzRVQ; ";
  auto grid = [](uint32_t beam, float v = 0.01f) {  // on the rig's 10 mm grid of the study's box
    return BeamDose(beam, 2, 2, 2, [v](uint32_t, uint32_t, uint32_t) { return v; }, 10, -10, 10, -10);
  };
  auto marked = [&] {
    auto d = grid(2);
    d.set_manufacturer("error");
    return d;
  };
  auto anisotropic = [&] {
    auto d = grid(1);
    d.mutable_dose()->mutable_spacing()->set_z(2.5);
    return d;
  };
  auto shortPixels = [&] {
    auto d = grid(3);
    d.mutable_dose()->mutable_pixels()->resize(4 * 7);
    return d;
  };
  struct Case {
    const char* name;
    std::vector<zd::TBeamDose> doses;
    const char* message;  // of the fill
  };
  const std::vector<Case> cases = {
      {"manufacturer error", {grid(1), marked(), grid(3), grid(4)}, "Server calculation error !"},
      {"unknown beam number", {grid(1), grid(2), grid(3), grid(9)}, "No appropriate VemrA beams !"},
      {"pixels of another size", {grid(1), grid(2), shortPixels(), grid(4)}, "Voxel fields of different dimensions !"},
      {"spacing (10, 10, 2.5)", {anisotropic(), grid(2), grid(3), grid(4)}, "Uncorrected pixel size !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<dose_service_test::ScriptStep> script;
    for (size_t i = 0; i < c.doses.size(); ++i) script.push_back(Progress(uint32_t(20 * (i + 1)), {c.doses[i]}));
    server().SetScript(script);
    t_->Grid();
    error_output::Capture lines;
    EXPECT_FALSE(plan().VypoctiRVQplan(nullptr, false));
    ASSERT_GE(lines.count(), 2) << lines.all();
    EXPECT_EQ(lines.line(lines.count() - 2), std::string(fill) + c.message);
    EXPECT_EQ(lines.line(lines.count() - 1), std::string(kRoutineLine) + "NaplnDDzRVQ");
    int calculated = 0;
    for (const TDoseElement& e : plan().VoxelField->DoseField) calculated += e.Status == C_Calculated;
    EXPECT_EQ(calculated, 0);
  }

  // A good answer with DD_ex: the plan's own dose stays waiting.
  server().SetScript({Progress(25, {grid(1)}), Progress(50, {grid(2)}), Progress(75, {grid(3)}), Progress(100, {grid(4)})});
  t_->Grid();
  TProgressBar bar;
  error_output::Capture lines;
  ASSERT_TRUE(plan().VypoctiRVQplan(&bar, true)) << lines.all();
  EXPECT_EQ(bar.Max(), 100);
  const TVoxelField& g = *plan().VoxelField;
  EXPECT_EQ(g.Dim, (T3Dim{2, 2, 2}));
  ASSERT_EQ(g.DoseFieldExter.size(), 8u);
  double mu = 0;
  for (int32_t b = 0; b < plan().PocetPoli(); ++b) mu += plan().Pole(b)->MU_Time_p()->MUo + plan().Pole(b)->MU_Time_p()->MUw;
  for (size_t m = 0; m < 8; ++m) {
    EXPECT_EQ(g.DoseField[m].D, 0);
    if (g.DoseField[m].Status == C_OutOfBody) continue;
    EXPECT_EQ(g.DoseField[m].Status, C_Wait);
    EXPECT_EQ(g.DoseFieldExter[m].Status, C_Calculated);
    EXPECT_NEAR(g.DoseFieldExter[m].D, plan().NormH / plan().DavkaNaFrakci * mu * 0.01f, 1e-9);
  }

  // Beams without monitor units are left out of the pencil-beam request: nothing to send.
  const int calls = server().calculateCalls();
  plan().TypPlanu = _import;  // keeps the zero monitor units
  for (int32_t b = 0; b < plan().PocetPoli(); ++b) plan().Pole(b)->setMU_Time_p(std::make_unique<TMU_Cas>());
  t_->Grid();
  error_output::Capture none;
  EXPECT_FALSE(plan().VypocetPBServ(nullptr, false));
  ASSERT_GE(none.count(), 1);
  EXPECT_EQ(none.line(none.count() - 1), std::string(kRoutineLine) + "No beam to calculate !");
  EXPECT_EQ(server().calculateCalls(), calls);
}

}  // namespace

namespace {

// A histogram of a Monte-Carlo plan whose nodes still wait has the server calculate the plan: on
// the plan's own grid every node gets fractions x MU x dose per MU as its total dose.
TEST_F(DoseServiceCalculationRoad, MonteCarloHistogramHasTheServerCalculate) {
  for (int32_t b = 0; b < plan().PocetPoli(); ++b) {
    TBeam& B = *plan().Pole(b);
    B.MLeaf = std::make_unique<TMLeaf>(*B.OzrJed->Ozr()->MLC);
    B.MLCPodleClon(-1);
  }
  plan().ModelVypoctu = Monte_Carlo;
  t_->Grid();
  const TVoxelField& g = *plan().VoxelField;
  const double S = g.VoxelSize;
  const T3Dim N = g.Dim;
  // The server answers on the plan's grid: its voxel centres are the plan's nodes, mirrored.
  const double ox = g.Orig.x - S / 2, oy = S / 2 - g.Orig.y - N.Y * S, oz = S / 2 - g.Orig.z - N.Z * S;
  std::vector<dose_service_test::ScriptStep> script;
  for (uint32_t b = 1; b <= 4; ++b)
    script.push_back(Progress(25 * b, {BeamDose(b, N.X, N.Y, N.Z, [](uint32_t, uint32_t, uint32_t) { return 0.004f; },
                                                S, ox, oy, oz)}));
  server().SetScript(std::move(script));
  std::vector<int32_t> nodes;
  std::vector<T3DPointR> positions;
  for (size_t m = 0; m < g.DoseField.size() && nodes.size() < 200; m += 37) {
    if (g.DoseField[m].Status != C_Wait) continue;
    nodes.push_back(int32_t(m));
    positions.push_back(g.GetVoxel(int32_t(m)));
  }
  ASSERT_FALSE(nodes.empty());

  std::vector<double> Hst;
  double Dmx = 0, Dmn = 0, Dag = 0;
  error_output::Capture lines;
  ASSERT_TRUE(plan().VypocetVoxely(nodes, Hst, Dmx, Dmn, Dag, true, nullptr)) << lines.all();
  EXPECT_EQ(server().calculateCalls(), 1);
  EXPECT_EQ(plan().VoxelField->Dim, N);
  double mu = 0;
  for (int32_t b = 0; b < plan().PocetPoli(); ++b) mu += plan().Pole(b)->MU_Time_p()->MUo + plan().Pole(b)->MU_Time_p()->MUw;
  const double total = plan().PocetFrakci * mu * double(0.004f);
  EXPECT_NEAR(Dmx, total, 1e-9 * total);
  EXPECT_NEAR(Dmn, total, 1e-9 * total);
  EXPECT_NEAR(Dag, total, 1e-9 * total);
  // The server's grid is the plan's: the same nodes at the same places, now calculated.
  for (size_t n = 0; n < nodes.size(); ++n) {
    const T3DPointR P = plan().VoxelField->GetVoxel(nodes[n]);
    EXPECT_NEAR(P.x, positions[n].x, 1e-9);
    EXPECT_NEAR(P.y, positions[n].y, 1e-9);
    EXPECT_NEAR(P.z, positions[n].z, 1e-9);
    EXPECT_EQ(plan().VoxelField->DoseField[size_t(nodes[n])].Status, C_Calculated);
  }

  // A server that answers on a smaller grid leaves the nodes without a place: refused, never read.
  std::vector<dose_service_test::ScriptStep> smaller;
  for (uint32_t b = 1; b <= 4; ++b)
    smaller.push_back(Progress(25 * b, {BeamDose(b, 2, 2, 2, [](uint32_t, uint32_t, uint32_t) { return 1.f; }, S, ox, oy, oz)}));
  server().SetScript(std::move(smaller));
  t_->Grid();
  error_output::Capture refused;
  EXPECT_FALSE(plan().VypocetVoxely(nodes, Hst, Dmx, Dmn, Dag, true, nullptr));
  ASSERT_GE(refused.count(), 1);
  EXPECT_NE(refused.line(refused.count() - 1).find("Voxel index out of the voxel field"), std::string::npos) << refused.all();
}

}  // namespace
