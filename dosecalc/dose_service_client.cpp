// The dose-service client: a thin layer over grpc++ that calls BasePath() + method with the
// serialised messages, and the collector of a calculation's streamed beam doses.

#include "dosecalc/dose_service_client.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/client_unary_call.h>
#include <grpcpp/impl/codegen/sync_stream.h>

#include <stdexcept>

#include "core/types.h"

namespace zarn::dosecalc {

// The service's enumerations travel as the library's own ordinals.
static_assert(int(TUncertainty::UNCERTAINTY_EXTRA_FAST) == int(::UNCERTAINTY_EXTRA_FAST) &&
              int(TUncertainty::UNCERTAINTY_FAST) == int(::UNCERTAINTY_FAST) &&
              int(TUncertainty::UNCERTAINTY_FINE) == int(::UNCERTAINTY_FINE) &&
              int(TUncertainty::UNCERTAINTY_EXTRA_FINE) == int(::UNCERTAINTY_EXTRA_FINE) &&
              int(TUncertainty::UNCERTAINTY_COMMISSIONING) == int(::UNCERTAINTY_COMMISSIONING) &&
              int(TUncertainty::UNCERTAINTY_ULTIMATE) == int(::UNCERTAINTY_ULTIMATE));
// A reordering on either side of these enumerations now fails the build, rather than silently
// sending one wedge orientation as another.
static_assert(int(WEDGE_ORIENTATION_IN) == int(::WIN) && int(WEDGE_ORIENTATION_OUT) == int(::WOUT) &&
              int(WEDGE_ORIENTATION_LEFT) == int(::WLeft) && int(WEDGE_ORIENTATION_RIGHT) == int(::WRight));
// The same build-time check keeps each inhomogeneity correction's ordinal equal to the one the
// service sends.
static_assert(int(none_) == int(TKorekceNaNehomogenity::none) && int(PBC_) == int(TKorekceNaNehomogenity::PBC) &&
              int(GBPL_) == int(TKorekceNaNehomogenity::GBPL) && int(ETAR_) == int(TKorekceNaNehomogenity::ETAR) &&
              int(MCKC_) == int(TKorekceNaNehomogenity::MCKC));

namespace {

// A 512 x 512 x 300 float grid is about 315 MB; the default 4 MB limit would refuse it.
constexpr int kMessageLimit = 1 << 30;

// Deadlines for gRPC calls and connection waits are system-clock time points, so a span in
// milliseconds is turned into "now plus ms", e.g. After(1000) is one second from the call.
std::chrono::system_clock::time_point After(int ms) {
  return std::chrono::system_clock::now() + std::chrono::milliseconds(ms);
}

// The code is the gRPC status number, so an unreachable server (UNAVAILABLE) reads "gRPC error 14:
// " followed by the status message.
std::string StatusText(const grpc::Status& status) {
  return "gRPC error " + std::to_string(static_cast<int>(status.error_code())) + ": " +
         status.error_message();
}

}  // namespace

// Only the settings are stored here; no channel exists until the first Connect, Unary or
// StartStream.
TBaseGrpcClient::TBaseGrpcClient(std::string host, int port, bool tls, int connectTimeoutMs,
                                 int receiveTimeoutMs)
    : host_(std::move(host)), port_(port), connectTimeoutMs_(connectTimeoutMs),
      receiveTimeoutMs_(receiveTimeoutMs) {
  // The servers speak plaintext HTTP/2 only.
  if (tls) throw std::runtime_error("TLS is not supported by the dose service");
}

// Stopping the stream joins the reader thread before the members it reads are destroyed.
TBaseGrpcClient::~TBaseGrpcClient() { StopStream(); }

// The channel is made once, under the mutex, and then returned on every call until Disconnect
// drops it; the raised size limits apply both to requests and to answers.
std::shared_ptr<grpc::Channel> TBaseGrpcClient::ChannelFor() {
  std::lock_guard lock(channelMutex_);
  if (!channel_) {
    grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(kMessageLimit);
    args.SetMaxSendMessageSize(kMessageLimit);
    // A fresh connection per client: never share one with another client of the same address.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    channel_ = grpc::CreateCustomChannel(host_ + ":" + std::to_string(port_),
                                         grpc::InsecureChannelCredentials(), args);
  }
  return channel_;
}

// Creates the channel if needed and reports whether it became ready within waitMs; a false result
// leaves the channel in place for a later try.
bool TBaseGrpcClient::Connect(int waitMs) {
  auto channel = ChannelFor();
  return channel->WaitForConnected(After(waitMs));
}

// The channel is copied under the lock so a Disconnect on another thread cannot free it during the
// probe; with no channel the answer is false without any wait, and a ready channel answers at
// once.
bool TBaseGrpcClient::Connected(int probeMs) {
  std::shared_ptr<grpc::Channel> channel;
  {
    std::lock_guard lock(channelMutex_);
    channel = channel_;
  }
  if (!channel) return false;
  if (channel->GetState(false) == GRPC_CHANNEL_READY) return true;
  return channel->WaitForConnected(After(probeMs));
}

// The stream goes first so its reader thread is joined; the next call then builds a fresh channel.
void TBaseGrpcClient::Disconnect() {
  StopStream();
  std::lock_guard lock(channelMutex_);
  channel_.reset();
}

// GetState(true) asks an idle channel to start connecting; the failure text names the limit, e.g.
// with 1000 ms it ends "within 1000 ms".
void TBaseGrpcClient::EnsureConnected(std::shared_ptr<grpc::Channel>& channel) {
  if (channel->GetState(true) == GRPC_CHANNEL_READY) return;
  if (!channel->WaitForConnected(After(connectTimeoutMs_)))
    throw std::runtime_error("No connection to " + host_ + ":" + std::to_string(port_) +
                             " within " + std::to_string(connectTimeoutMs_) + " ms");
}

// Each call has its own deadline of receiveTimeoutMs_ from its start; a failed status is thrown
// with the method name in front.
std::string TBaseGrpcClient::Unary(const std::string& method, const google::protobuf::Message& request) {
  auto channel = ChannelFor();
  EnsureConnected(channel);
  grpc::ClientContext context;
  context.set_deadline(After(receiveTimeoutMs_));
  const std::string path = BasePath() + method;
  grpc::ByteBuffer answer;
  // The request travels as its bytes; the answer is parsed by the caller into its own type.
  grpc::Slice slice(request.SerializeAsString());
  grpc::ByteBuffer sent(&slice, 1);
  const grpc::Status status = grpc::internal::BlockingUnaryCall<grpc::ByteBuffer, grpc::ByteBuffer>(
      channel.get(), grpc::internal::RpcMethod(path.c_str(), grpc::internal::RpcMethod::NORMAL_RPC),
      &context, sent, &answer);
  if (!status.ok()) throw std::runtime_error(method + ": " + StatusText(status));
  // The answer may arrive in several slices; they are joined in order into one byte string.
  std::vector<grpc::Slice> slices;
  if (!answer.Dump(&slices).ok()) throw std::runtime_error(method + ": unreadable answer");
  std::string bytes;
  for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return bytes;
}

// Any earlier stream is stopped first, so a client runs one stream at a time; the error text is
// cleared before the call so StreamError describes only this stream.
void TBaseGrpcClient::StartStream(const std::string& method, const google::protobuf::Message& request,
                                  std::function<void(const std::string*, bool)> onMessage) {
  StopStream();
  auto channel = ChannelFor();
  EnsureConnected(channel);
  {
    std::lock_guard lock(streamErrorMutex_);
    streamError_.clear();
  }
  streamContext_ = std::make_unique<grpc::ClientContext>();
  grpc::ClientContext* context = streamContext_.get();
  const std::string path = BasePath() + method;
  grpc::Slice slice(request.SerializeAsString());
  grpc::ByteBuffer sent(&slice, 1);
  // The call starts here, on the caller's thread, so a refused request is seen at once.
  std::shared_ptr<grpc::ClientReader<grpc::ByteBuffer>> reader(
      grpc::internal::ClientReaderFactory<grpc::ByteBuffer>::Create(
          channel.get(),
          grpc::internal::RpcMethod(path.c_str(), grpc::internal::RpcMethod::SERVER_STREAMING),
          context, sent));
  // The thread holds its own references to the reader and the channel, so both live while it
  // reads; onMessage runs on this thread, not the caller's.
  reader_ = std::thread([this, method, reader, onMessage = std::move(onMessage), channel]() {
    grpc::ByteBuffer message;
    while (reader->Read(&message)) {
      std::vector<grpc::Slice> slices;
      std::string bytes;
      // A message whose bytes cannot be dumped is still delivered, as an empty string.
      if (message.Dump(&slices).ok())
        for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
      onMessage(&bytes, false);
    }
    const grpc::Status status = reader->Finish();
    if (!status.ok()) {
      std::lock_guard lock(streamErrorMutex_);
      streamError_ = method + ": " + StatusText(status);
    }
    // The closing call comes after the error is stored, so a listener woken by the close can
    // already read StreamError.
    onMessage(nullptr, true);
  });
}

// A copy is returned under the lock because the reader thread writes this text.
std::string TBaseGrpcClient::StreamError() const {
  std::lock_guard lock(streamErrorMutex_);
  return streamError_;
}

// Cancelling makes the blocking Read return false so the join ends; the context is freed only
// after the join because the thread uses it. Without a stream nothing happens.
void TBaseGrpcClient::StopStream() {
  if (streamContext_) streamContext_->TryCancel();
  if (reader_.joinable()) reader_.join();
  streamContext_.reset();
}

TDoseCalcService_Client::TDoseCalcService_Client(std::string host, int port, bool tls,
                                                 int connectTimeoutMs, int receiveTimeoutMs)
    : TBaseGrpcClient(std::move(host), port, tls, connectTimeoutMs, receiveTimeoutMs) {}

// Stopping here joins the reader thread while the derived object is still whole, before the base
// destructor runs.
TDoseCalcService_Client::~TDoseCalcService_Client() { StopStream(); }

namespace {

// An empty vector gives a request with no entries.
TEmpty Dummy(const std::vector<bool>& adummy) {
  TEmpty e;
  for (bool b : adummy) e.add_dummy(b);
  return e;
}

// Bytes that do not parse are thrown as a damaged answer naming the method; an empty answer parses
// into default values.
template <class T>
T Parse(const std::string& method, const std::string& bytes) {
  T answer;
  if (!answer.ParseFromString(bytes)) throw std::runtime_error(method + ": damaged answer");
  return answer;
}

}  // namespace

// The models come back in the server's order.
std::vector<TBeamModel> TDoseCalcService_Client::ListBeamModels(const std::vector<bool>& adummy) {
  const auto list = Parse<TBeamModelList>("ListBeamModels", Unary("ListBeamModels", Dummy(adummy)));
  return {list.beam_models().begin(), list.beam_models().end()};
}

// hasData is false on the closing call and when the bytes fail to parse, and the message is then
// cleared; closed is true only on that last call.
void TDoseCalcService_Client::CalculatePlan(const TPlan_& aPlan_, TCalculatePlanCallback callback) {
  StartStream("CalculatePlan", aPlan_, [callback](const std::string* bytes, bool closed) {
    TBeamDoseResult message;
    bool hasData = false;
    if (bytes) hasData = message.ParseFromString(*bytes);
    if (!hasData) message.Clear();
    if (callback) callback(message, hasData, closed);
  });
}

double TDoseCalcService_Client::SystemInfo(const std::vector<bool>& adummy) {
  return Parse<TSystemInfo>("SystemInfo", Unary("SystemInfo", Dummy(adummy))).cpu_usage();
}

int32_t TDoseCalcService_Client::KillServer(const std::vector<bool>& adummy) {
  return Parse<TKillServerInfo>("KillServerInfo", Unary("KillServerInfo", Dummy(adummy))).killserver_info();
}

TZarnVersion TDoseCalcService_Client::ZarnVersion(const std::vector<bool>& adummy) {
  return Parse<TZarnVersion>("ZarnVersion", Unary("ZarnVersion", Dummy(adummy)));
}

std::vector<TCalculationQueueData> TDoseCalcService_Client::CalculationQueue(const std::vector<bool>& adummy) {
  const auto q = Parse<TCalculationQueue>("CalculationQueue", Unary("CalculationQueue", Dummy(adummy)));
  return {q.queue_data().begin(), q.queue_data().end()};
}

// --- The collector ---

void TBeamDoseCollector::OnMessage(const TBeamDoseResult& message, bool hasData, bool closed) {
  {
    // Every call, the closing one included, restarts the inactivity clock; messages with progress
    // 0 add nothing.
    std::lock_guard lock(mutex_);
    lastMessage_ = std::chrono::steady_clock::now();
    if (closed) closed_ = true;
    // Only a message's first beam dose is used; with doses arriving for beams A, B, A, two are
    // held. Progress is set to the latest non-zero value, so it can also go down.
    if (hasData && message.progress() != 0) {
      if (message.beam_doses_size() > 0) {
        const TBeamDose& first = message.beam_doses(0);
        // A beam's dose is taken once, wherever its repeat arrives.
        bool held = false;
        for (const auto& d : result_.beam_doses())
          if (d.beam_id() == first.beam_id()) held = true;
        if (!held) *result_.add_beam_doses() = first;
      }
      result_.set_progress(message.progress());
    }
    // Under the lock: a waiter that sees the end may free the collector right after.
    changed_.notify_all();
  }
}

// The callback keeps a pointer to this collector and takes no ownership of it.
TCalculatePlanCallback TBeamDoseCollector::Callback() {
  return [this](const TBeamDoseResult& m, bool hasData, bool closed) { OnMessage(m, hasData, closed); };
}

// The end is checked both before and after each wait of up to `step`, so a change is seen at once;
// inactivity counts from the last message or from Reset.
TBeamDoseCollector::TWaitEnd TBeamDoseCollector::Wait(size_t n, std::chrono::milliseconds inactivity,
                                                      const std::function<void(uint32_t)>& between,
                                                      std::chrono::milliseconds step) {
  for (;;) {
    uint32_t progress = 0;
    {
      std::unique_lock lock(mutex_);
      auto ended = [&]() -> std::optional<TWaitEnd> {
        const size_t count = static_cast<size_t>(result_.beam_doses_size());
        // All beams are checked before the close, so a stream that closes right after its last
        // dose still ends as AllBeams; n 0 never ends this way.
        if (count >= n && n > 0) return TWaitEnd::AllBeams;
        if (result_.progress() == 100 && count == 0) return TWaitEnd::ProgressWithoutDose;
        if (closed_) return TWaitEnd::StreamClosed;
        if (std::chrono::steady_clock::now() - lastMessage_ >= inactivity) return TWaitEnd::Inactive;
        return std::nullopt;
      };
      if (auto e = ended()) return *e;
      changed_.wait_for(lock, step);
      if (auto e = ended()) return *e;
      progress = result_.progress();
    }
    // Called outside the lock, so a slow callback does not hold up OnMessage on the reader thread.
    if (between) between(progress);
  }
}

// Called before each send: it empties the doses, clears the closed flag and starts the inactivity
// clock at this moment.
void TBeamDoseCollector::Reset() {
  std::lock_guard lock(mutex_);
  result_.Clear();
  result_.set_progress(0);
  closed_ = false;
  lastMessage_ = std::chrono::steady_clock::now();
}

uint32_t TBeamDoseCollector::Progress() const {
  std::lock_guard lock(mutex_);
  return result_.progress();
}

size_t TBeamDoseCollector::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(result_.beam_doses_size());
}

bool TBeamDoseCollector::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// The doses are moved out, so a second Take returns none; progress and the closed flag stay as
// they are.
std::vector<TBeamDose> TBeamDoseCollector::Take() {
  std::lock_guard lock(mutex_);
  std::vector<TBeamDose> doses(result_.beam_doses().begin(), result_.beam_doses().end());
  result_.clear_beam_doses();
  return doses;
}

// One second is shared among the beams, e.g. 4 beams give 250 ms; 0 beams give 0 with no division,
// and more than 1000 beams give 0 by integer division.
int ExtraWaitMs(size_t beamCount) { return beamCount == 0 ? 0 : static_cast<int>(1000 / beamCount); }

}  // namespace zarn::dosecalc
