#include "machines/unit_beam_model.h"

namespace {
BeamModelReaders& Readers() {
  static BeamModelReaders readers = LibraryBeamModelReaders();
  return readers;
}
}  // namespace

void SetBeamModelReaders(BeamModelReaders readers) {
  const BeamModelReaders library = LibraryBeamModelReaders();
  if (!readers.photon) readers.photon = library.photon;
  if (!readers.electron) readers.electron = library.electron;
  Readers() = std::move(readers);
}

const BeamModelReaders& CurrentBeamModelReaders() { return Readers(); }
