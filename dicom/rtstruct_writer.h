#pragma once
// The RT Structure Set writer: the structures of one CT study with their transverse contours as
// one RT Structure Set data set, handed back inside one data-transfer packet (P-DATA-TF, one PDV,
// last data-set fragment). The destination's application code (TDICOMKomunikace::Aplikace)
// selects small variants for the receiving system; its Latin-1 flag (Filtruj) chooses
// "ISO_IR 100" with plain ASCII texts or "ISO_IR 192" with UTF-8 texts.
//
// Besides the study's own structures the object can carry two structures made for the run: the
// plan's transverse bolus contours as "Bolus_tmp" and, for destination code 11, the first beam's
// central point as the isocentre marker "I_tmp_for_VSim". They are written after the study's
// structures and never enter the study: the study is left exactly as it was found. A study that
// already holds a structure of such a name when it would be added ends the run.
//
// Every failure gives an empty packet and one line on the error output
// ("Unit: YDICOMProcedures, function: DICOM_RT_Structure_Set; Error: " + message).

#include "dicom/byte_buffer.h"

#include <QString>

#include <cstdint>
#include <string_view>

class TCTStudy;
class TOzarovaciPlan;
class TDICOMKomunikace;

// Data receives the packet, or is empty after a failure; the result says which.
// PCID: the RT Structure Set Storage presentation context; TrSynt: implicit or explicit VR little
// endian; Plan may be nil; RoiSelection: one field per structure of the study, separated by ";",
// a structure written when its field is exactly "1", every structure when the text is empty;
// Destination nil counts as code 0 with Latin-1. Reserved is accepted and not used.
bool DICOM_RT_Structure_Set(ByteArray& Data, uint8_t PCID, std::string_view TrSynt, const QString& GivenName,
                            const QString& FamilyName, const QString& PatientID, const QString& Reserved,
                            const TCTStudy* Study, const TOzarovaciPlan* Plan, const QString& RoiSelection,
                            const TDICOMKomunikace* Destination);
