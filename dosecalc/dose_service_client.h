#pragma once
// The client of the remote dose-calculation service (plain HTTP/2 gRPC, no TLS), and the collector
// that gathers the beam doses a plan calculation streams back.
//
// One client per calculation. Unary calls wait at most the receive time-out; a call without a
// connection within the connect time-out, or without an answer, throws std::runtime_error with the
// client's error text. CalculatePlan returns at once and reads the stream on the client's own
// reader thread; freeing the client cancels the call and joins that thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dosecalc/proto/dose_service.pb.h"

namespace grpc {
class Channel;
class ClientContext;
}  // namespace grpc

namespace zarn::dosecalc {

// (message, has data, closed). Runs on the client's reader thread.
using TCalculatePlanCallback = std::function<void(const TBeamDoseResult&, bool, bool)>;

class IDoseCalcService_Client {
 public:
  virtual ~IDoseCalcService_Client() = default;
  virtual std::vector<TBeamModel> ListBeamModels(const std::vector<bool>& adummy) = 0;
  virtual void CalculatePlan(const TPlan_& aPlan_, TCalculatePlanCallback aCalculatePlanCallback) = 0;
  virtual double SystemInfo(const std::vector<bool>& adummy) = 0;
  virtual int32_t KillServer(const std::vector<bool>& adummy) = 0;
  virtual TZarnVersion ZarnVersion(const std::vector<bool>& adummy) = 0;
  virtual std::vector<TCalculationQueueData> CalculationQueue(const std::vector<bool>& adummy) = 0;
};

// Host, port and the two time-outs over one plaintext channel; calls go to BasePath() + method.
class TBaseGrpcClient {
 public:
  TBaseGrpcClient(std::string host, int port, bool tls, int connectTimeoutMs, int receiveTimeoutMs);
  virtual ~TBaseGrpcClient();
  TBaseGrpcClient(const TBaseGrpcClient&) = delete;
  TBaseGrpcClient& operator=(const TBaseGrpcClient&) = delete;

  virtual std::string BasePath() const = 0;

  const std::string& Host() const { return host_; }
  int Port() const { return port_; }
  int ConnectTimeout() const { return connectTimeoutMs_; }
  int ReceiveTimeout() const { return receiveTimeoutMs_; }

  // Opens the HTTP/2 connection, waiting at most waitMs; true when connected.
  bool Connect(int waitMs);
  // Whether the connection is up, waiting at most probeMs for it.
  bool Connected(int probeMs);
  // Drops the connection (a later call connects again).
  void Disconnect();
  // The client's error text of the last stream when the server ended it with an error status
  // ("CalculatePlan: gRPC error 13: ..."; a stream the client cancels itself ends so too); empty
  // while it runs and when it ended normally. Set before the stream's closing callback, so a
  // waiter that has seen the close can read it.
  std::string StreamError() const;

 protected:
  // One unary call: serialised request in, serialised answer out; throws on any failure.
  std::string Unary(const std::string& method, const google::protobuf::Message& request);
  // Starts a server-streaming call read on the reader thread; each message goes to onMessage.
  void StartStream(const std::string& method, const google::protobuf::Message& request,
                   std::function<void(const std::string* bytes, bool closed)> onMessage);
  // Cancels a running stream and joins its reader thread.
  void StopStream();

 private:
  std::shared_ptr<grpc::Channel> ChannelFor();
  void EnsureConnected(std::shared_ptr<grpc::Channel>& channel);

  std::string host_;
  int port_;
  int connectTimeoutMs_;
  int receiveTimeoutMs_;
  std::mutex channelMutex_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<grpc::ClientContext> streamContext_;
  std::thread reader_;
  mutable std::mutex streamErrorMutex_;
  std::string streamError_;  // written by the reader thread
};

class TDoseCalcService_Client : public TBaseGrpcClient, public IDoseCalcService_Client {
 public:
  static constexpr int DefaultConnectTimeout = 10000;
  static constexpr int DefaultReceiveTimeout = 15000;
  TDoseCalcService_Client(std::string host, int port, bool tls = false,
                          int connectTimeoutMs = DefaultConnectTimeout,
                          int receiveTimeoutMs = DefaultReceiveTimeout);
  ~TDoseCalcService_Client() override;

  std::string BasePath() const override { return "/zarn.dosecalc.DoseCalcService/"; }

  std::vector<TBeamModel> ListBeamModels(const std::vector<bool>& adummy) override;
  void CalculatePlan(const TPlan_& aPlan_, TCalculatePlanCallback aCalculatePlanCallback) override;
  double SystemInfo(const std::vector<bool>& adummy) override;
  int32_t KillServer(const std::vector<bool>& adummy) override;
  TZarnVersion ZarnVersion(const std::vector<bool>& adummy) override;
  std::vector<TCalculationQueueData> CalculationQueue(const std::vector<bool>& adummy) override;
};

// The beam doses a calculation streams back, shared by the reader thread (OnMessage) and the
// thread that waits (Wait, Progress, Count, Take); every access holds the one lock.
class TBeamDoseCollector {
 public:
  // The stream callback: ignores a message without data or of progress 0; takes the first beam
  // dose of a message unless a dose of that beam_id is already held; keeps the progress.
  void OnMessage(const TBeamDoseResult& message, bool hasData, bool closed);
  TCalculatePlanCallback Callback();

  enum class TWaitEnd { AllBeams, ProgressWithoutDose, StreamClosed, Inactive };
  // Waits until n beam doses are held, progress 100 arrived with no beam dose, the stream closed,
  // or no message came for `inactivity`; calls `between` (progress in per cent) every `step`.
  TWaitEnd Wait(size_t n, std::chrono::milliseconds inactivity,
                const std::function<void(uint32_t progress)>& between,
                std::chrono::milliseconds step = std::chrono::milliseconds(500));

  void Reset();
  uint32_t Progress() const;
  size_t Count() const;
  bool Closed() const;
  std::vector<TBeamDose> Take();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  TBeamDoseResult result_;
  bool closed_ = false;
  std::chrono::steady_clock::time_point lastMessage_ = std::chrono::steady_clock::now();
};

// The extra wait after the end of the stream: Trunc(1000 / n) ms (0 beams: none).
int ExtraWaitMs(size_t beamCount);

}  // namespace zarn::dosecalc
