#pragma once
// The RT Dose writer: a calculated dose of a treatment plan, either a 3D voxel grid (one frame per
// z plane, with a grid frame offset vector) or one 2D dose plane, as one RT Dose data set handed
// back inside one data-transfer packet (P-DATA-TF, one PDV, last data-set fragment).
//
// The doses are stored as unsigned 16-bit thousandths of the grid's unit; Dose Grid Scaling
// (3004,000E) turns them into gray. A dose that does not fit (a failed voxel carries -1) ends the
// run rather than be stored as a wrapped value.
//
// Every failure gives an empty packet and one line on the error output
// ("Unit: YDICOMProcedures, function: DICOM_RT_Dose;Error: " + message). The writer changes
// nothing outside itself.

#include "core/types.h"
#include "dicom/byte_buffer.h"

#include <QString>

#include <cstdint>
#include <string_view>
#include <variant>

class TOzarovaciPlan;
class TDICOMKomunikace;
class TVoxelField;
class T2D_DoseField;

// The dose description of one RT Dose object.
struct RDavkaDICOM {
  // 1: Pole is a 3D voxel grid; any other value: a 2D dose plane. 0 also writes the (empty)
  // Patient Orientation.
  int32_t Typ = 1;
  // The plane of a 2D dose (transverse, sagittal or frontal) and its coordinate in mm. Every
  // export gets a new SOP Instance UID, its series UID being that UID and ".1".
  TIdentifikaceRezu Rez;
  // Turns the grid's dose values into gray per fraction.
  double Faktor = 1.0;
  // 1: the coordinates of a 2D plane are taken relative to the central point of the first beam.
  int32_t VuciIzocentru = 0;
  // The beam whose dose this is; 0 or less for the dose of the whole plan.
  int32_t CisloPole = 0;
  // The dose grid, the caller's: a voxel grid for Typ 1, else a 2D plane.
  std::variant<const TVoxelField*, const T2D_DoseField*> Pole;
};

// Data receives the packet, or is empty after a failure; the result says which.
// PCID: the RT Dose Storage presentation context; TrSynt: implicit or explicit VR little endian;
// Summation "1" for the dose of the whole course, any other whole number for one fraction;
// Destination nil counts as Latin-1. Reserved1 and Reserved2 are accepted and not used.
bool DICOM_RT_Dose(ByteArray& Data, uint8_t PCID, std::string_view TrSynt, const TOzarovaciPlan* Plan,
                   const RDavkaDICOM& Davka, const QString& GivenName, const QString& FamilyName,
                   const QString& PatientID, const QString& Reserved1, const QString& Reserved2,
                   const QString& Summation, const TDICOMKomunikace* Destination);
