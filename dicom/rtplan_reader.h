#pragma once
// The RT Plan reader: one RT Plan data set (implicit or explicit VR little endian, no PDU header)
// read back into an existing treatment plan. It works on the encoded bytes with the data-set
// look-up; every item of a sequence is read within its own bounds, so an element an item lacks
// is absent for that item and never taken from a neighbour.
//
// The bytes may come from outside. The whole data set is walked once before anything is read:
// an element, sequence or item that does not fit the bytes, an undefined length without its
// delimiter or nesting beyond the look-up's bound refuses the data set with the plan untouched.
// Counts (leaf pairs, control points, block points) are checked against the data before
// anything is sized by them.
//
// What the reader or the machine cannot take is refused before the plan changes: an object that
// is not an RT Plan of beams (another SOP class, or a brachytherapy plan), fraction groups that
// differ in their beams or fractions, an MLC whose leaf-pair count is not the machine's or on a
// unit without MLC, and (outside portal mode) an energy no unit has. Nothing is read partly and
// passed off as the plan.
//
// Every failure gives false and one line on the error output ("Unit: YDICOMProcedures,
// procedure: OzarPlan_Z_DCMRTPlanu; Error: " + message); the plan keeps what was read so far and
// the out values keep what they held. The reader uses the calling thread's text scanner: one
// reading per thread at a time.
//
// After the beams are read, passes turn the raw control points into the plan's own
// representation: a motorised-wedge field sent as segments becomes a wedged beam, segment
// sequences are cleaned and told static, dynamic or arc (technique SAD or KYV, plan kind _IMAT
// for an arc), every beam gets its central-axis points and MLC outline, and the unit's collimator
// kind finishes the jaws (nearest electron applicator, symmetric jaws).

#include "core/types.h"
#include "dicom/byte_buffer.h"

#include <string_view>

class TOzarovaciPlan;
class TCTStudy;

// Fills Plan (whose machine collection must hold a machine; beams are of its first machine) from
// DataSet encoded in TrSynt. Isocentre: the last isocentre read, in planning coordinates (the
// unset mark 4294967295 when none); BeamDoseSum: the beam doses of the first fraction group
// summed; DosePerFraction: the plan's dose per fraction after reading (0 without a target).
bool OzarPlan_Z_DCMRTPlanu(ByteView DataSet, std::string_view TrSynt, TOzarovaciPlan* Plan, TCTStudy* Study,
                           T3DPointR& Isocentre, double& BeamDoseSum, double& DosePerFraction);

// Whether Specific Character Set (0008,0005) is exactly "ISO_IR 192", letter case aside.
bool JeUTF8CharacterSet(ByteView DataSet, std::string_view TrSynt);
