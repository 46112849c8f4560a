#pragma once
// What the remote calculation checks and decides before it touches the plan: the pencil-beam
// server's address and the first beam dose's grid.

#include <chrono>
#include <cstdint>
#include <string>

#include <QString>

#include "dosecalc/proto/dose_service.pb.h"

namespace dose_service {

// More nodes than a 1 GiB message of floats can carry is never a real grid.
inline constexpr uint64_t kMaxServiceNodes = (uint64_t(1) << 30) / 4;

// The pencil-beam server's host: a dotted IPv4 address in 127.0.0.0/8 is replaced by the
// machine's own address `localAddress` when that is known; a host name ("localhost" too) and any
// other address are used as given.
QString PencilBeamHost(const QString& configured, const QString& localAddress);

// Checks the grid of a beam dose before a plan grid is made from it: size against its pixel
// bytes and kMaxServiceNodes ("Voxel fields of different dimensions !"), spacing positive,
// finite and equal on the three axes, origin finite ("Uncorrected pixel size !"). Throws
// EVemraError with the message.
void CheckBeamDoseGrid(const zarn::dosecalc::TBeamDose& dose);

// Sleeps for `ms` on the calling thread.
void SleepFor(std::chrono::milliseconds ms);

// The timing of a remote calculation. Inactivity: the wait gives up when no message of the stream
// has come for this long. Pause: takes the pause after the stream's end (ExtraWaitMs of the beam
// count). Process-wide, read when a calculation starts; tests shorten the limit and record the
// pause instead of sleeping through it.
struct TRemoteCalculationLimits {
  std::chrono::milliseconds Inactivity = std::chrono::minutes(10);
  void (*Pause)(std::chrono::milliseconds) = SleepFor;
};
TRemoteCalculationLimits& RemoteCalculationLimits();

}  // namespace dose_service
