// The grpc++ side of the tests' dose-calculation server: one service object per server, answering
// from the server's scripted fields on grpc++'s own threads.

#include "dosecalc/tests/dose_service_server.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "dosecalc/proto/dose_service.grpc.pb.h"

namespace dose_service_test {

// Reads the owner's public fields directly. The script is the exception and comes through Script()
// under its lock. The received plan, the call count and the cancelled flag live here, guarded by
// mutex_ or kept atomic.
class Server::Service final : public zd::DoseCalcService::Service {
 public:
  explicit Service(const Server& owner) : owner_(owner) {
    grpc::ServerBuilder builder;
    // Port 0 lets the system choose; grpc++ writes the chosen port into port_ only once
    // BuildAndStart has run.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
    // A 1 GiB limit each way lets multi-megabyte densities and beam doses pass grpc's much smaller
    // default receive limit.
    builder.SetMaxReceiveMessageSize(1 << 30);
    builder.SetMaxSendMessageSize(1 << 30);
    builder.RegisterService(this);
    server_ = builder.BuildAndStart();
  }
  ~Service() override { Stop(); }

  int port() const { return port_; }

  // Safe to call twice, since server_ is reset after the first call. stopping_ is set before
  // Shutdown so the waits in Delay and Sleep end early instead of running into the 2-second
  // deadline.
  void Stop() {
    if (!server_) return;
    stopping_ = true;
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
    server_->Wait();
    server_.reset();
  }

  // Returned as a copy under the lock, because CalculatePlan overwrites received_ on a grpc++
  // thread.
  zd::TPlan_ received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  int calculateCalls() const { return calculateCalls_.load(); }
  // cancelled_ is never reset, so after one cancelled stream every later wait returns true at
  // once.
  bool WaitCancelled(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cancelledCv_.wait_for(lock, limit, [&] { return cancelled_; });
  }

  grpc::Status ListBeamModels(grpc::ServerContext*, const zd::TEmpty*, zd::TBeamModelList* out) override {
    Delay();
    for (const auto& m : owner_.models) *out->add_beam_models() = m;
    return grpc::Status::OK;
  }
  grpc::Status SystemInfo(grpc::ServerContext*, const zd::TEmpty*, zd::TSystemInfo* out) override {
    Delay();
    out->set_cpu_usage(owner_.cpuUsage);
    return grpc::Status::OK;
  }
  grpc::Status KillServerInfo(grpc::ServerContext*, const zd::TEmpty*, zd::TKillServerInfo* out) override {
    Delay();
    out->set_killserver_info(owner_.killAnswer);
    return grpc::Status::OK;
  }
  grpc::Status ZarnVersion(grpc::ServerContext*, const zd::TEmpty*, zd::TZarnVersion* out) override {
    Delay();
    *out = owner_.version;
    return grpc::Status::OK;
  }
  grpc::Status CalculationQueue(grpc::ServerContext*, const zd::TEmpty*, zd::TCalculationQueue* out) override {
    Delay();
    for (const auto& q : owner_.queue) *out->add_queue_data() = q;
    return grpc::Status::OK;
  }
  grpc::Status CalculatePlan(grpc::ServerContext* context, const zd::TPlan_* plan,
                             grpc::ServerWriter<zd::TBeamDoseResult>* writer) override {
    {
      std::lock_guard lock(mutex_);
      received_ = *plan;
    }
    // The count rises only after the plan is stored, so a test that sees the count rise can read
    // that request.
    ++calculateCalls_;
    // The server thread's own copy: nothing it sends is shared with the test's thread.
    for (const auto& step : owner_.Script()) {
      if (!Sleep(context, step.delayMs)) return Cancelled();
      if (!writer->Write(step.message)) return Cancelled();
    }
    if (owner_.stallAfterScript) {
      // Stalls in 10 ms slices until the client cancels or the server stops.
      while (Sleep(context, 10)) {
      }
      return Cancelled();
    }
    const EndStatus& end = owner_.endStatus;
    // For example, code kUnavailable (14) becomes grpc's UNAVAILABLE status carrying end.message.
    return end.code == 0 ? grpc::Status::OK : grpc::Status(grpc::StatusCode(end.code), end.message);
  }

 private:
  // Sleeps in 10 ms slices; an unaryDelayMs of 25 sleeps at 0, 10 and 20, about 30 ms in all, and
  // stopping_ cuts it short.
  void Delay() {
    for (int t = 0; t < owner_.unaryDelayMs && !stopping_; t += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // False when the call was cancelled or the server stops.
  bool Sleep(grpc::ServerContext* context, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      if (context->IsCancelled() || stopping_) return false;
      // Slices of at most 5 ms bound how late a cancellation is noticed. With ms 0 the loop body
      // runs once and only checks, without sleeping.
      if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5)));
    } while (std::chrono::steady_clock::now() < end);
    // The flags are checked again after the last slice, so a cancel that arrives during it is
    // still reported.
    return !(context->IsCancelled() || stopping_);
  }
  grpc::Status Cancelled() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    cancelledCv_.notify_all();
    return grpc::Status::CANCELLED;
  }

  const Server& owner_;
  int port_ = 0;
  std::unique_ptr<grpc::Server> server_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable cancelledCv_;
  bool cancelled_ = false;
  zd::TPlan_ received_;
  std::atomic<int> calculateCalls_{0};
};

// The service starts listening here, before any scripted field is set. It holds a reference to
// this Server, and ~Server stops it before the members are destroyed.
Server::Server() : service_(std::make_unique<Service>(*this)) {}
Server::~Server() { Stop(); }
int Server::port() const { return service_->port(); }
void Server::SetScript(std::vector<ScriptStep> script) {
  std::lock_guard lock(scriptMutex_);
  script_ = std::move(script);
}
std::vector<ScriptStep> Server::Script() const {
  std::lock_guard lock(scriptMutex_);
  return script_;
}
void Server::Stop() { service_->Stop(); }
zd::TPlan_ Server::received() const { return service_->received(); }
int Server::calculateCalls() const { return service_->calculateCalls(); }
bool Server::WaitCancelled(std::chrono::milliseconds limit) { return service_->WaitCancelled(limit); }

}  // namespace dose_service_test
