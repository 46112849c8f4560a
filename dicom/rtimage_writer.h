#pragma once
// The RT Image writer: a beam's DRR (with field, MLC, blocks and chosen structures burnt into a
// copy of its pixels) or its simulator image, as one RT Image data set described in the plane
// through the isocentre, handed back inside one data-transfer packet (P-DATA-TF, one PDV, last
// data-set fragment).
//
// Every failure gives an empty packet and one line on the error output
// ("Unit: YDICOMProcedures, function: DICOM_DRR_SimImg; Error: " + message). The writer changes
// nothing outside itself; every export gets a new SOP Instance UID and a series of its own.

#include "dicom/byte_buffer.h"

#include <QString>

#include <cstdint>
#include <string_view>

class TBeam;
class TOzarovaciPlan;
class TDICOMKomunikace;

// Data receives the packet, or is empty after a failure; the result says which.
// SimImg: true writes the beam's simulator image, false its DRR. PCID: the RT Image Storage
// presentation context; TrSynt: implicit or explicit VR little endian. StudyIdentifier is the
// Study ID for destinations of code 15; Reserved1 and Reserved2 are accepted and not used.
// StructureList names the structures (and "@vypalit_bloky@" the blocks) burnt into the DRR.
// Destination nil counts as Latin-1 and code 0.
bool DICOM_DRR_SimImg(ByteArray& Data, bool SimImg, uint8_t PCID, std::string_view TrSynt, TBeam* Beam,
                      TOzarovaciPlan* Plan, const QString& GivenName, const QString& FamilyName,
                      const QString& PatientID, const QString& Reserved1, const QString& StudyIdentifier,
                      const QString& Reserved2, const QString& StructureList, const TDICOMKomunikace* Destination);
