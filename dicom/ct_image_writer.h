#pragma once
// The CT/MR image writer: one slice of a study (its raw CT matrix, the image rebuilt from the
// body model, the painted matrix or the MR matrix) as one CT Image or MR Image data set,
// positioned and mirrored by the study's patient position, handed back inside one data-transfer
// packet (P-DATA-TF, one PDV, last data-set fragment). Destinations of code 4 receive 512 x 512
// pixels.
//
// Every failure gives an empty packet and one line on the error output
// ("Unit: YDICOMProcedures, function: DICOM_RT_CTRez; Error: " + message). Two changes to the
// slice outlast a run: an unset image orientation becomes the default of the study's position,
// and a rescale slope within 0.001 of zero becomes 1.0.

#include "core/types.h"
#include "dicom/byte_buffer.h"

#include <QString>

#include <cstdint>
#include <string_view>

class TCTRez;
class TCTStudy;
class TOzarovaciPlan;
class TDICOMKomunikace;

// Data receives the packet, or is empty after a failure; the result says which.
// PCID: the CT or MR Image Storage presentation context; TrSynt: implicit or explicit VR little
// endian; Plan (may be nil) gives the bolus and table top of the body-model image; Kind is
// CTraw_T, CT_T, CTPaint_T or NMR_T (an MR image). Reserved1 and Reserved2 are accepted and not
// used. Destination nil counts as Latin-1 and code 0.
bool DICOM_RT_CTRez(ByteArray& Data, uint8_t PCID, std::string_view TrSynt, TCTRez* Slice, TCTStudy* Study,
                    const TOzarovaciPlan* Plan, const QString& GivenName, const QString& FamilyName,
                    const QString& PatientID, const QString& Reserved1, const QString& Reserved2,
                    const TDICOMKomunikace* Destination, TypMatice Kind);
