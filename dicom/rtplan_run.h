#pragma once
// The working values of one RT Plan writer run that its modules share: the plan-level part and the
// beam sequence read them. Internal to the writer.

#include "dicom/destination_codes.h"
#include "dicom/rt_writer_frame.h"
#include "dicom/rtplan_writer.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class TCTStudy;
class TCTRez;

struct TRTPlanRun {
  TDestinationCode A = TDestinationCode::General;  // application code of the destination
  TOzarovaciPlan* Plan = nullptr;
  TCTStudy* Study = nullptr;
  TCTRez* FirstSlice = nullptr;
  // Indices (in plan order) of the beams written; an odd list has its last entry twice when the
  // destination doubles it.
  std::vector<int32_t> ExportBeams;
  double DoseDivisor = 1.0;
  QString MachineName;
  const TTablePositions* TablePositions = nullptr;
  int32_t FieldSize = -1;
  // d(b, j): per export beam, the dose per fraction at the ICRU point (j = 0) and each dose point.
  std::vector<std::vector<double>> Doses;
  // Per export beam.
  std::vector<TBeamMeterset> Metersets;

  TBeam* ExportBeam(size_t k) const;
  // Whether export entry k is the doubled last beam.
  bool IsDoubledEntry(size_t k) const;
  // The beam number of export entry k as written in the beam item and its Referenced Beam item:
  // the doubled entry carries the number followed by "0". Throws when that would name
  // another beam.
  std::string BeamNumberText(size_t k) const;
};

// The Beam Sequence (300A,00B0), written between the fraction group and the patient setups.
void WriteBeamSequence(TDataSetWriter& out, const TRTPlanRun& run);
