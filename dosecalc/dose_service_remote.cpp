// The remote calculation's checks of its configuration and of what the server sends.

#include "dosecalc/dose_service_remote.h"

#include <cmath>
#include <thread>

#include <QStringList>

#include "core/stream.h"

namespace dose_service {

void SleepFor(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

TRemoteCalculationLimits& RemoteCalculationLimits() {
  static TRemoteCalculationLimits limits;
  return limits;
}

QString PencilBeamHost(const QString& configured, const QString& localAddress) {
  // Only a literal dotted address counts: four parts of one to three digits, each up to 255.
  const QStringList parts = configured.trimmed().split(QLatin1Char('.'));
  if (parts.size() != 4) return configured;
  for (const QString& p : parts) {
    if (p.isEmpty() || p.size() > 3) return configured;
    for (QChar c : p)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return configured;
    if (p.toInt() > 255) return configured;
  }
  if (parts[0].toInt() != 127) return configured;
  return localAddress.isEmpty() ? configured : localAddress;
}

void CheckBeamDoseGrid(const zarn::dosecalc::TBeamDose& dose) {
  const auto& img = dose.dose();
  const auto& s = img.spacing();
  const auto& o = img.origin();
  // Multiplied axis by axis against the maximum, so no product can wrap round.
  uint64_t nodes = 1;
  for (uint64_t n : {img.size().x(), img.size().y(), img.size().z()}) {
    if (n == 0 || n > kMaxServiceNodes / nodes) throw EVemraError("Voxel fields of different dimensions !");
    nodes *= n;
  }
  if (nodes * 4 != img.pixels().size()) throw EVemraError("Voxel fields of different dimensions !");
  for (double v : {s.x(), s.y(), s.z()})
    if (!(v > 0) || !std::isfinite(v)) throw EVemraError("Uncorrected pixel size !");
  if (s.x() != s.y() || s.y() != s.z()) throw EVemraError("Uncorrected pixel size !");
  for (double v : {o.x(), o.y(), o.z()})
    if (!std::isfinite(v)) throw EVemraError("Uncorrected pixel size !");
}

}  // namespace dose_service
