#pragma once
// The RT Plan writer: one treatment plan as one complete RT Plan data set, handed back inside one
// data-transfer packet (P-DATA-TF, one PDV, last data-set fragment) ready for the association or
// for saving. The destination's application code (TDICOMKomunikace::Aplikace, "A") selects small
// variants for the receiving system; its Latin-1 flag (Filtruj) chooses "ISO_IR 100" with plain
// ASCII texts or "ISO_IR 192" with UTF-8 texts.
//
// Every failure gives an empty packet and one line on the error output
// ("Unit: YDICOMProcedures, function DICOM_RTPlan_Universal; Error: " + message). Whatever the
// outcome, the run leaves the plan as it found it, except for UIDs that were missing or invalid
// and have been made (plan, study, first slice's series) and, with FullSystem, the plan's
// calculation beams.

#include "core/accessories.h"
#include "dicom/byte_buffer.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class TOzarovaciPlan;
class TBeam;
class TDICOMKomunikace;

using TTablePositions = std::vector<std::unique_ptr<TPoziceStolu>>;

// Data receives the packet, or is empty after a failure; the result says which.
// PCID: the RT Plan Storage presentation context; TrSynt: implicit or explicit VR little endian;
// DoseDivisor divides every beam and point dose (1.0 from the send workflow); MachineName, when
// not empty, replaces the machine's name; Destination nil counts as A = 0 with Latin-1;
// TablePositions (one per export beam) nil makes the writer compute them; FieldSize above 0 sets
// a square field in mm, 0 or more fits the leaves to the jaws, -1 neither; FullSystem prepares
// missing calculation beams and fills the software-version texts. Reserved and ServiceName are
// accepted and not used.
bool DICOM_RTPlan_Universal(ByteArray& Data, uint8_t PCID, std::string_view TrSynt, TOzarovaciPlan* Plan,
                            double DoseDivisor, const QString& GivenName, const QString& FamilyName,
                            const QString& PatientID, const QString& Reserved, const QString& ServiceName,
                            const QString& MachineName, const TDICOMKomunikace* Destination,
                            const TTablePositions* TablePositions, int32_t FieldSize, bool FullSystem);

// --- Pieces of the run that stand on their own ---

// Beam doses d(b, j) per fraction for every export beam b and reference j (0 the ICRU point, then
// the further dose points), from the unrounded doses raw[b][j] and the prescribed totals
// target[j]. Each value is rounded to hundredths (halves to even); then, per reference, when the
// rounded values do not add up to the target, the difference is taken from the last beam whose
// value exceeds it (walking back from the last beam; nothing changes when none does). The whole
// table is made before any of it is written, so a correction that falls on an earlier beam is
// written in that beam's Beam Dose.
std::vector<std::vector<double>> BeamDoseTable(const std::vector<std::vector<double>>& raw,
                                               const std::vector<double>& target);

// The meterset of one beam: open and wedged part (MU, or minutes for caesium and cobalt units),
// and for a static segment sequence whether the gantry or collimator angle changes between
// consecutive segments (by more than 0.01 rad).
struct TBeamMeterset {
  double MUo = 0;
  double MUw = 0;
  bool GantryChanges = false;
  bool CollimatorChanges = false;
  double Total() const { return MUo + MUw; }
};
TBeamMeterset BeamMeterset(TBeam& Beam);

// The diagnosis codes of a study's diagnosis text: fields split at ";" up to the first blank one,
// each reduced to its first character and the run of digits and points after it, each followed by
// ";" ("C50.9 breast; D05" -> "C50.9;D05;"). Empty when there is no field.
QString DiagnosisCodes(const QString& diagnosis);

// The leaf positions a control point's banks are written with, as held values (bank 1's tips at
// minus the value, bank 2's at plus), each in tenths of a millimetre: each leaf to the nearest
// tenth, halves outwards; a pair that rounding would narrow below its opening goes out by a tenth
// on each side that rounded inwards; a pair below the collimator's minimum gap (mm) is opened
// outwards to it. Rows beyond the shorter bank are dropped. Throws for a position that is not a
// finite number of a sane size.
PTMLK LeavesAsWritten(const PTMLK& leaves, double minimumGap);
