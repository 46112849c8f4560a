#include "machines/unit_beam_model.h"

namespace {
BeamModelReaders& Readers() {
  static BeamModelReaders readers;
  return readers;
}
}  // namespace

void SetBeamModelReaders(BeamModelReaders readers) { Readers() = std::move(readers); }

const BeamModelReaders& CurrentBeamModelReaders() { return Readers(); }
