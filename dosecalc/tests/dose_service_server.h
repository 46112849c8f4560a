#pragma once
// A real dose-calculation server for the tests: grpc++ from the same schema, listening on
// 127.0.0.1 at a port the system chooses, serving all six calls. CalculatePlan keeps the request
// it received and streams a scripted list of messages, then ends with a scripted status or stalls
// until the call is cancelled. Shut down with a bounded deadline when the test ends.
// The grpc++ side lives in dose_service_server.cpp, compiled once: a test that only scripts the
// server includes only the message headers.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dosecalc/proto/dose_service.pb.h"

namespace dose_service_test {

namespace zd = zarn::dosecalc;

struct ScriptStep {
  zd::TBeamDoseResult message;
  int delayMs = 0;  // before the message is sent
};

inline zd::TBeamModel Model(const std::string& id, const std::string& machine, const std::string& energy,
                            const std::string& mlcType, uint32_t leaves) {
  zd::TBeamModel m;
  m.set_beam_model_id(id);
  m.set_machine_name(machine);
  m.set_energy(energy);
  m.set_commissioning_date("2026-01-01");
  m.set_mlc_type(mlcType);
  m.set_n_leaves(leaves);
  return m;
}

// A beam dose of nx × ny × nz floats: value(i, j, k) of the server's voxel, x fastest.
inline zd::TBeamDose BeamDose(uint32_t beamId, uint32_t nx, uint32_t ny, uint32_t nz,
                              const std::function<float(uint32_t, uint32_t, uint32_t)>& value,
                              double spacing = 2.0, double ox = -10, double oy = -10, double oz = -10,
                              const std::string& manufacturer = "test server") {
  zd::TBeamDose d;
  d.set_beam_id(beamId);
  d.set_manufacturer(manufacturer);
  auto* img = d.mutable_dose();
  img->mutable_origin()->set_x(ox);
  img->mutable_origin()->set_y(oy);
  img->mutable_origin()->set_z(oz);
  img->mutable_spacing()->set_x(spacing);
  img->mutable_spacing()->set_y(spacing);
  img->mutable_spacing()->set_z(spacing);
  img->mutable_size()->set_x(nx);
  img->mutable_size()->set_y(ny);
  img->mutable_size()->set_z(nz);
  std::string pixels(size_t(nx) * ny * nz * 4, '\0');
  size_t at = 0;
  for (uint32_t k = 0; k < nz; ++k)
    for (uint32_t j = 0; j < ny; ++j)
      for (uint32_t i = 0; i < nx; ++i, at += 4) {
        const float v = value(i, j, k);
        std::memcpy(pixels.data() + at, &v, 4);  // little-endian machine
      }
  if (!pixels.empty()) img->set_pixels(pixels);
  return d;
}

// A 2 x 2 x 2 beam dose of one value everywhere.
inline zd::TBeamDose ConstantDose(uint32_t beamId, float v = 1) {
  return BeamDose(beamId, 2, 2, 2, [v](uint32_t, uint32_t, uint32_t) { return v; });
}

// A loopback port on which nothing listens.
inline int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

inline ScriptStep Progress(uint32_t progress, std::vector<zd::TBeamDose> doses = {}, int delayMs = 0) {
  ScriptStep s;
  s.message.set_progress(progress);
  for (auto& d : doses) *s.message.add_beam_doses() = std::move(d);
  s.delayMs = delayMs;
  return s;
}

// The status a CalculatePlan stream ends with: gRPC's status code (0: OK) and its message.
struct EndStatus {
  int code = 0;
  std::string message;
};
inline constexpr int kResourceExhausted = 8, kInternal = 13, kUnavailable = 14;

class Server {
 public:
  // Scripted answers (set before the client calls).
  std::vector<zd::TBeamModel> models;
  zd::TZarnVersion version;
  double cpuUsage = 0;
  int32_t killAnswer = 0;
  std::vector<zd::TCalculationQueueData> queue;
  EndStatus endStatus;
  bool stallAfterScript = false;
  int unaryDelayMs = 0;

  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The messages a CalculatePlan stream sends. Set and read under a lock: the hand-over to
  // grpc++'s threads goes through queues the thread sanitizer cannot follow, and a multi-megabyte
  // answer read without it costs the sanitizer a report per word.
  void SetScript(std::vector<ScriptStep> script);
  std::vector<ScriptStep> Script() const;

  int port() const;
  void Stop();
  zd::TPlan_ received() const;
  int calculateCalls() const;
  // Waits (bounded) until a CalculatePlan stream has been cancelled by its client.
  bool WaitCancelled(std::chrono::milliseconds limit);

 private:
  class Service;  // the grpc++ service answering from the fields above
  mutable std::mutex scriptMutex_;
  std::vector<ScriptStep> script_;
  std::unique_ptr<Service> service_;
};

// --- Density decoding, for the translation tests ---
// The request's density as the servers read it: 16-bit words (pencil beam) or 32-bit floats
// (Monte Carlo), little-endian, x fastest. Empty when the pixels do not hold size.x × size.y ×
// size.z values of that width.
inline std::vector<uint16_t> DensityWords(const zd::TImage3& img) {
  const uint64_t n = uint64_t(img.size().x()) * img.size().y() * img.size().z();
  if (img.pixels().size() != n * 2) return {};
  std::vector<uint16_t> out(n);
  for (uint64_t i = 0; i < n; ++i)
    out[i] = uint16_t(uint8_t(img.pixels()[2 * i]) | (uint16_t(uint8_t(img.pixels()[2 * i + 1])) << 8));
  return out;
}
inline std::vector<float> DensityFloats(const zd::TImage3& img) {
  const uint64_t n = uint64_t(img.size().x()) * img.size().y() * img.size().z();
  if (img.pixels().size() != n * 4) return {};
  std::vector<float> out(n);
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= uint32_t(uint8_t(img.pixels()[4 * i + size_t(b)])) << (8 * b);
    std::memcpy(&out[i], &u, 4);
  }
  return out;
}

}  // namespace dose_service_test
