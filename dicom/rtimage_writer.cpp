// The RT Image writer: the image of the chosen variant, its scale to the isocentre plane, the
// common modules, the RT Image module with the beam's angles and isocentre, and the pixel rows.

#include "dicom/rtimage_writer.h"

#include "beam/beam.h"
#include "core/clock.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/shared_procedures.h"
#include "core/stream.h"
#include "ct/beam_images.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "dicom/data_elements.h"
#include "dicom/destination_codes.h"
#include "dicom/dicom_nodes.h"
#include "dicom/patient_values.h"
#include "dicom/rt_writer_frame.h"
#include "geometry/text_routines.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr std::string_view kRTImageStorage = "1.2.840.10008.5.1.4.1.1.481.1";
constexpr std::string_view kRTPlanStorage = "1.2.840.10008.5.1.4.1.1.481.5";
constexpr double kDegreesPerRadian = 180.0 / M_PI;

// Converts through QString::toStdString, so the text arrives as UTF-8.
std::string Std(const QString& s) { return s.toStdString(); }

// Gantry, collimator and table angles as DICOM has them, in [0, 360).
std::string Angle(double radians) { return DegreesText(radians * kDegreesPerRadian); }

// The slice the isocentre is written on: the beam's own transverse slice, else the nearest of
// the transverse slices at the head of the list (ties keep the earlier one).
const TCTRez& IsocentreSlice(const TBeam& beam, const TCTStudy& study, double z) {
  if (const TCTRez* own = beam.CTRezZIdentifikatoru(study.Rezy_p()); own && own->TypeOfSlice() == transverzalni) {
    return *own;
  }
  // The first slice is the fallback: when it is not transverse, the loop below stops at once and
  // it is returned whatever its type.
  const TCTRez* chosen = study.Rez(0);
  double best = 99999999.0;
  for (int32_t i = 0; i < study.PocetRezu(); ++i) {
    const TCTRez* r = study.Rez(i);
    // Only the unbroken run of transverse slices at the head of the list is searched; the first
    // null or non-transverse slice ends it. Example: transverse slices at z 0, 5 and 10 with the
    // isocentre at z 6.5 give distances 6.5, 1.5 and 3.5, so the slice at 5 is chosen.
    if (!r || r->TypeOfSlice() != transverzalni) break;
    const double d = std::fabs(r->Souradnice_p() - z);
    if (d < best) {
      best = d;
      chosen = r;
    }
  }
  if (!chosen) throw EVemraError("The study's first slice is missing");
  return *chosen;
}

// Builds the whole data set and wraps it in the packet, throwing on any failure. The burnt-in copy
// made here goes into the caller's burnt, so it outlives every throw below and is released in the
// caller's frame.
ByteArray WriteImage(bool sim, uint8_t PCID, std::string_view TrSynt, TBeam* Beam, TOzarovaciPlan* Plan,
                     const QString& GivenName, const QString& FamilyName, const QString& PatientID,
                     const QString& StudyIdentifier, const QString& StructureList,
                     const TDICOMKomunikace* Destination, std::unique_ptr<TCTMaticeObjekt>& burnt) {
  // A nil destination writes Latin-1 text; otherwise the destination's Filtruj flag decides.
  const bool latin1 = Destination ? Destination->Filtruj : true;
  const TDestinationCode A = DestinationCodeOf(Destination);
  if (!Plan) throw EVemraError("There is no plan, so no transfer, sorry.");
  TCTStudy* study = Plan->Owner_p();
  if (!study) throw EVemraError("The plan belongs to no study");
  if (!Beam) throw EVemraError("There is no beam");
  const QDateTime now = vemra_clock::Now();
  const QDateTime studyDate = OleToDateTime(study->Datum_p());
  // The patient's digits only feed the fallback Study Instance UID below.
  const std::string idComponent = UIDComponent(Std(DigitsOfString(PatientID)));

  TDataSetWriter out(TrSynt, latin1);

  // Checked here because the plan reference below reads the series UID of the first slice.
  if (study->PocetRezu() <= 0 || !study->Rez(0)) throw EVemraError("The study has no slices");
  // The kind only goes to FreshInstanceUID, and it differs between the simulator image and the
  // DRR.
  const int32_t kind = sim ? 8 : 7;
  TVemraObject* image = nullptr;
  const TCTMaticeObjekt* own = nullptr;  // the image's own matrix: pixel size and extent
  // These are the values actually written: the simulator image's own matrix, or for a DRR the
  // burnt-in copy. The copy's rows and columns set the image size, while the pixel spacing still
  // comes from own.
  const TCTMaticeObjekt* pixels = nullptr;
  double k = 1.0;
  std::string sad;
  if (sim) {
    TSimImg* s = Beam->SimImg.get();
    if (!s || !s->CTMatice) throw EVemraError("The beam has no simulator image");
    image = s;
    own = pixels = s->CTMatice.get();
    // Without a positive SAD, k stays 1 and sad stays empty. The spacing and position are then
    // written at the film's scale, and no SAD or SID element is written.
    if (s->SAD_p() > 0) {
      // Without a focus-film distance the scale to the isocentre plane is unknown.
      if (s->FFD_p() <= 0) {
        throw EVemraError("The simulator image has no focus-film distance (" + std::to_string(s->FFD_p()) +
                          " mm); its scale to the isocentre plane is unknown");
      }
      // k scales film distances to the isocentre plane: an SAD of 1000 mm over an FFD of 1400 mm
      // gives k of about 0.714, so a 0.5 mm pixel becomes 0.357 mm.
      k = double(s->SAD_p()) / double(s->FFD_p());
      sad = IntegerText(s->SAD_p());
    }
  } else {
    TDRR* d = Beam->DRR.get();
    if (!d || !d->CTMatice) throw EVemraError("The beam has no DRR");
    image = d;
    own = d->CTMatice.get();
    // With no unit or no machine, fad is 0, and the DRR is written at its own scale, like a
    // simulator image without SAD.
    const TXOzarovac* machine = Beam->OzrJed_p() ? Beam->OzrJed_p()->Ozr() : nullptr;
    const double fad = machine ? machine->FAD : 0.0;
    if (fad > 0.0) {
      if (d->SFD_p() <= 0) {
        throw EVemraError("The DRR has no source-film distance (" + std::to_string(d->SFD_p()) +
                          " mm); its scale to the isocentre plane is unknown");
      }
      k = fad / double(d->SFD_p());
      sad = RoundedText(fad);
    }
    // The copy is held by the caller's burnt, so it is released even if a later step throws.
    burnt = d->VytvoreniDCMMatice(study, Beam, StructureList);
    if (!burnt) throw EVemraError("The DRR's burnt-in copy could not be made");
    pixels = burnt.get();
  }
  const int32_t rows = pixels->Rows(), columns = pixels->Columns();
  if (rows <= 0 || columns <= 0) throw EVemraError("The image has no pixels");
  // Rows and Columns are 16-bit unsigned values in DICOM, so larger sizes cannot be written.
  if (rows > 65535 || columns > 65535) throw EVemraError("The image has more than 65535 rows or columns");
  // Each pixel takes two bytes, and the pixel data length is kept below 0xFFFFFFF0 with 4096 bytes
  // to spare; a 4096 by 4096 image needs 33,554,432 bytes and passes.
  if (int64_t(rows) * columns * 2 > int64_t(0xFFFFFFF0u) - 4096) throw EVemraError("The image is too large");
  bool beyond12Bits = false;
  // Every row is checked for length. The scan for a value above 4095 stops at the first one found,
  // since one such value is enough to declare 16 stored bits.
  for (int32_t i = 0; i < rows; ++i) {
    const auto& row = pixels->Matice[size_t(i)];
    if (int64_t(row.size()) < columns) throw EVemraError("Row " + std::to_string(i) + " of the image is short");
    for (int32_t j = 0; j < columns && !beyond12Bits; ++j) beyond12Bits = row[size_t(j)] > 4095;
  }
  // The larger of the two pixel sizes is written for both axes, scaled to the isocentre plane by
  // k.
  const double p = std::max(own->PixelSize_p().X, own->PixelSize_p().Y);
  const std::string spacing = FixedText(p * k, 7, 5);

  std::string studyUID = Std(study->SOPI_UID_P());
  // The study's own UID is kept when it is valid. Otherwise a UID is built from the UID root and
  // the patient's digits, then checked as a Study Instance UID.
  if (!IsValidUID(studyUID)) {
    studyUID = UIDRoot() + "." + idComponent;
    CheckBuiltUID(studyUID, dcm::StudyInstanceUID.tag);
  }
  // Every export is a new instance in a series of its own: an image exported again after a
  // change must not be taken for the one the archive already holds.
  const std::string instanceUID = FreshInstanceUID(kind, dcm::SOPInstanceUID.tag);
  // The series UID is the instance UID with .1 appended; it is checked again because this longer
  // value is built here.
  const std::string seriesUID = instanceUID + ".1";
  CheckBuiltUID(seriesUID, dcm::SeriesInstanceUID.tag);
  const std::string planReference =
      ReferenceUID(Plan->SOPI_UID_p(), study->Rez(0)->SerI_UID_p(), "", now, dcm::ReferencedSOPInstanceUID.tag);

  // The isocentre on its slice, in patient coordinates.
  T3DPointR iso = Beam->VypocetIsocentraZBoduCPS(Beam->Uhel.PocG, Beam->Uhel.PocStul);
  // The isocentre's z is moved onto the chosen slice before conversion, so the written position
  // lies in a slice of the study.
  const TCTRez& isoSlice = IsocentreSlice(*Beam, *study, iso.z);
  iso.z = isoSlice.Souradnice_p();
  const T3DPointR d = isoSlice.ShiftBodu_VmrToDicom(iso);
  // A non-finite coordinate, or an x equal to NoPoint3DR's, means the slice could not convert the
  // isocentre.
  if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z) || d.x == NoPoint3DR.x) {
    throw EVemraError("The isocentre has no patient coordinates");
  }
  // The destination code chooses between whole millimetres and two decimals.
  const std::string isocentre = WritesWholeNumberImageIsocentre(A)
                                    ? JoinValues({RoundedText(d.x), RoundedText(d.y), RoundedText(d.z)})
                                    : JoinValues({FixedText(d.x, 5, 2), FixedText(d.y, 5, 2), FixedText(d.z, 5, 2)});
  const TRectR rect = sim ? static_cast<TSimImg*>(image)->GetMMRect() : static_cast<TDRR*>(image)->GetMMRect();
  // The position is the rect's left edge and its bottom with the sign turned, both scaled by k.
  // Left -200 mm and Bottom -150 mm with k 0.714 give about -142.8 and 107.1.
  const std::string position = FixedText(k * rect.Left, 7, 2) + "\\" + FixedText(-k * rect.Bottom, 7, 2);
  const std::string sex(PatientSexOfBirthNumber(PatientID));
  // Series and Instance Number share this value: the beam number where the destination numbers
  // images by beam, else a fixed number per variant.
  const std::string number = NumbersImagesByBeam(A) ? IntegerText(Beam->Cislo_p()) : (sim ? "7" : "6");

  // Pixel data is written little endian, low byte first, for either transfer syntax; 0x0ABC
  // becomes the bytes BC 0A.
  ByteArray data;
  data.reserve(size_t(rows) * size_t(columns) * 2);
  for (int32_t i = 0; i < rows; ++i) {
    const auto& row = pixels->Matice[size_t(i)];
    for (int32_t j = 0; j < columns; ++j) {
      data.push_back(uint8_t(row[size_t(j)] & 0xFF));
      data.push_back(uint8_t(row[size_t(j)] >> 8));
    }
  }

  const QString version = ProjectVersion();
  out.Add(dcm::ImageType, sim ? "ORIGINAL\\SECONDARY\\SIMULATOR" : "DERIVED\\SECONDARY\\DRR");
  out.Add(dcm::InstanceCreationDate, DicomDate(now));
  out.Add(dcm::InstanceCreationTime, DicomTime(now));
  out.Add(dcm::InstanceCreatorUID, InstanceCreatorUID());
  out.Add(dcm::SOPClassUID, kRTImageStorage);
  out.Add(dcm::SOPInstanceUID, instanceUID);
  out.Add(dcm::StudyDate, DicomDate(studyDate));
  out.Add(dcm::ContentDate, "");
  out.Add(dcm::StudyTime, DicomTime(studyDate));
  out.Add(dcm::ContentTime, "");
  out.Add(dcm::AccessionNumber, "");
  out.Add(dcm::Modality, "RTIMAGE");
  out.Add(dcm::ConversionType, "WSD");
  out.Add(dcm::Manufacturer, "K+L");
  out.AddFitted(dcm::InstitutionName, WriterSettings().Department());
  out.Add(dcm::ReferringPhysicianName, "");
  out.Add(dcm::StationName, "");
  out.Add(dcm::StudyDescription, "");
  out.Add(dcm::SeriesDescription, "");
  out.Add(dcm::OperatorsName, "");
  out.Add(dcm::ManufacturerModelName, QStringLiteral("TPS VemrA, version ") + version);
  // A DICOM person name: the family name, a caret, then the given name.
  out.AddFitted(dcm::PatientName, FamilyName + u'^' + GivenName);
  out.Add(dcm::PatientID, PatientID);
  out.Add(dcm::PatientBirthDate, DatumNarozeniZRodnehoCisla(PatientID));
  out.Add(dcm::PatientSex, sex);
  out.Add(dcm::PatientAge, VekPacientaDICOM(PatientID));
  out.Add(dcm::PatientComments, "");
  out.Add(dcm::BodyPartExamined, "");
  out.Add(dcm::DateOfSecondaryCapture, DicomDate(now));
  out.Add(dcm::TimeOfSecondaryCapture, DicomTime(now));
  out.Add(dcm::SecondaryCaptureDeviceManufacturer, "K+L");
  out.Add(dcm::SoftwareVersions, version);
  out.Add(dcm::ProtocolName, "");
  out.Add(dcm::StudyInstanceUID, studyUID);
  out.Add(dcm::SeriesInstanceUID, seriesUID);
  // The destination code picks the Study ID: the caller's identifier, a fixed 1, or the first 64
  // characters of the study description.
  if (TakesStudyIDFromCaller(A)) out.AddFitted(dcm::StudyID, StudyIdentifier);
  else if (WritesStudyIDOne(A)) out.Add(dcm::StudyID, "1");
  else out.AddFitted(dcm::StudyID, study->Popis_p().left(64));
  out.Add(dcm::SeriesNumber, number);
  out.Add(dcm::InstanceNumber, number);
  out.Add(dcm::SamplesPerPixel, "1");
  out.Add(dcm::PhotometricInterpretation, "MONOCHROME2");
  out.Add(dcm::PlanarConfiguration, "0");
  out.Add(dcm::Rows, IntegerText(rows));
  out.Add(dcm::Columns, IntegerText(columns));
  out.Add(dcm::PixelSpacing, spacing + "\\" + spacing);
  out.Add(dcm::PixelAspectRatio, "1\\1");
  out.Add(dcm::BitsAllocated, "16");
  // A reader honours Bits Stored: values beyond 12 bits are declared as 16 bits, not masked.
  out.Add(dcm::BitsStored, beyond12Bits ? "16" : "12");
  // High Bit is always Bits Stored minus one.
  out.Add(dcm::HighBit, beyond12Bits ? "15" : "11");
  out.Add(dcm::PixelRepresentation, "0");
  out.AddFitted(dcm::RTImageLabel, QString::fromLatin1(sim ? "Sim of F.No. " : "DRR of F.No. ") +
                                         QString::number(Beam->Cislo_p()));
  out.Add(dcm::RTImageDescription, "");
  out.Add(dcm::RTImagePlane, "NORMAL");
  out.Add(dcm::XRayImageReceptorAngle, "");
  out.Add(dcm::ImagePlanePixelSpacing, spacing + "\\" + spacing);
  out.Add(dcm::RTImagePosition, position);
  if (WritesFixedMachineName(A)) out.Add(dcm::RadiationMachineName, "Linac");
  else out.AddFitted(dcm::RadiationMachineName, Beam->OzarJmeno_p());
  // SAD and SID carry the same value and are written only when the isocentre scale is known.
  if (!sad.empty()) {
    out.Add(dcm::RadiationMachineSAD, sad);
    out.Add(dcm::RTImageSID, sad);
  }
  out.Add(dcm::PrivateCreatorOfGroup3003, "");
  // The beam's angles are held in radians; Angle turns them into degrees.
  out.Add(dcm::GantryAngle, Angle(Beam->Uhel.PocG));
  out.Add(dcm::BeamLimitingDeviceAngle, Angle(Beam->Kolimace.Uhel));
  out.Add(dcm::PatientSupportAngle, Angle(Beam->Uhel.PocStul));
  out.Add(dcm::TableTopEccentricAngle, "0");
  out.Add(dcm::IsocenterPosition, isocentre);
  out.AddReference(dcm::ReferencedRTPlanSequence, kRTPlanStorage, QString::fromStdString(planReference));
  out.Add(dcm::ReferencedBeamNumber, IntegerText(Beam->Cislo_p()));
  out.AddBin(dcm::PixelData, data);
  const ByteArray dataSet = out.TakeDataSet();
  // The finished data set becomes one P-DATA-TF packet on the given presentation context.
  return PDataPacket(dataSet, PCID);
}

}  // namespace

bool DICOM_DRR_SimImg(ByteArray& Data, bool SimImg, uint8_t PCID, std::string_view TrSynt, TBeam* Beam,
                      TOzarovaciPlan* Plan, const QString& GivenName, const QString& FamilyName,
                      const QString& PatientID, const QString& /*Reserved1*/, const QString& StudyIdentifier,
                      const QString& /*Reserved2*/, const QString& StructureList, const TDICOMKomunikace* Destination) {
  // Cleared first, so a failure before any assignment still leaves Data empty.
  Data.clear();
  std::unique_ptr<TCTMaticeObjekt> burnt;  // the DRR's burnt-in copy, released on every road out
  try {
    Data = WriteImage(SimImg, PCID, TrSynt, Beam, Plan, GivenName, FamilyName, PatientID, StudyIdentifier,
                      StructureList, Destination, burnt);
    return true;
  } catch (const std::exception& e) {
    Data.clear();
    error_output::WriteLine("Unit: YDICOMProcedures, function: DICOM_DRR_SimImg; Error: " + std::string(e.what()));
  } catch (...) {
    Data.clear();
    error_output::WriteLine(
        std::string_view("Unit: YDICOMProcedures, function: DICOM_DRR_SimImg; Error: unknown failure"));
  }
  return false;
}
