#include "machines/unit_beam_model.h"

#include <mutex>

namespace {

// Units may load on several threads while a test replaces the readers: every access is locked,
// and a load works on its own copy.
std::mutex& ReadersLock() {
  static std::mutex m;
  return m;
}

BeamModelReaders& Readers() {
  static BeamModelReaders readers = LibraryBeamModelReaders();
  return readers;
}

}  // namespace

void SetBeamModelReaders(BeamModelReaders readers) {
  const BeamModelReaders library = LibraryBeamModelReaders();
  if (!readers.photon) readers.photon = library.photon;
  if (!readers.electron) readers.electron = library.electron;
  const std::lock_guard<std::mutex> lock(ReadersLock());
  Readers() = std::move(readers);
}

BeamModelReaders CurrentBeamModelReaders() {
  const std::lock_guard<std::mutex> lock(ReadersLock());
  return Readers();
}
