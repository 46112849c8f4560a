// The CT/MR image writer: the matrix of the chosen kind, the common modules, the image geometry
// by the patient position, the rescale, and the pixel rows mirrored as the position asks.

#include "dicom/ct_image_writer.h"

#include "core/clock.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/shared_procedures.h"
#include "core/stream.h"
#include "ct/body_model.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "dicom/data_elements.h"
#include "dicom/destination_codes.h"
#include "dicom/dicom_nodes.h"
#include "dicom/patient_values.h"
#include "dicom/rt_writer_frame.h"
#include "geometry/envelopes.h"
#include "geometry/text_routines.h"
#include "plan/plan.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr std::string_view kCTImageStorage = "1.2.840.10008.5.1.4.1.1.2";
constexpr std::string_view kMRImageStorage = "1.2.840.10008.5.1.4.1.1.4";
constexpr int32_t kSide512 = 512;

std::string Std(const QString& s) { return s.toStdString(); }

// The expected row and column directions of an image by patient position; a slice whose
// directions point the other way is written mirrored.
struct TReferenceOrientation {
  int rx, ry, rz, cx, cy, cz;
};
constexpr TReferenceOrientation kReference[8] = {
    {1, 0, 0, 0, -1, 0},   // HFS
    {-1, 0, 0, 0, 1, 0},   // HFP
    {-1, 0, 0, 0, -1, 0},  // FFS
    {1, 0, 0, 0, 1, 0},    // FFP
    {0, 1, 0, 1, 0, 0},    // HFDR
    {0, -1, 0, -1, 0, 0},  // HFDL
    {0, -1, 0, 1, 0, 0},   // FFDR
    {0, 1, 0, -1, 0, 0},   // FFDL
};
constexpr const char* kPositionText[8] = {"HFS", "HFP", "FFS", "FFP", "HFDR", "HFDL", "FFDR", "FFDL"};

bool Decubitus(TPolohaPacienta p) { return p == HFDR || p == HFDL || p == FFDR || p == FFDL; }
bool FeetFirst(TPolohaPacienta p) { return p == FFS || p == FFP || p == FFDR || p == FFDL; }

bool OrientationUnset(const QString& o) {
  return o.compare(TCTRez::kNoOrientationLoaded, Qt::CaseInsensitive) == 0 ||
         o.compare(TCTRez::kNoOrientationNew, Qt::CaseInsensitive) == 0;
}

// Writes the default orientation of the position into the slice; the element's text.
std::string DefaultOrientation(TCTRez& slice, TPolohaPacienta position) {
  switch (position) {
    case HFS: case FFS: slice.setSVRadek_p({1, 0, 0}); slice.setSVSloupec_p({0, 1, 0}); break;
    case HFP: case FFP: slice.setSVRadek_p({1, 0, 0}); slice.setSVSloupec_p({0, -1, 0}); break;
    case HFDR: case FFDR: slice.setSVRadek_p({0, 1, 0}); slice.setSVSloupec_p({-1, 0, 0}); break;
    default: slice.setSVRadek_p({0, -1, 0}); slice.setSVSloupec_p({1, 0, 0}); break;  // HFDL, FFDL
  }
  const T3DPointR& r = slice.SVRadek_p();
  const T3DPointR& c = slice.SVSloupec_p();
  if (Decubitus(position)) return "0\\" + RoundedText(r.y) + "\\0\\" + RoundedText(c.x) + "\\0\\0";
  return RoundedText(r.x) + "\\0\\0\\0\\" + RoundedText(c.y) + "\\0";
}

// The stored value of pixel p under the rescale (as the image row encoder computes it); a value
// beyond 16 bits ends the run rather than be stored wrapped.
uint16_t StoredValue(uint16_t p, float slope, float intercept, int32_t row, int32_t column) {
  int64_t s = Round64((double(p) - 1000.0 - double(intercept)) / double(slope));
  if (s < 0) s = std::max<int64_t>(Round64(double(p) / double(slope)), 0);
  if (s > 65535) {
    throw EVemraError("The pixel at row " + std::to_string(row) + ", column " + std::to_string(column) +
                      " would be stored as " + std::to_string(s) + ", beyond 16 bits");
  }
  return uint16_t(s);
}

// Image Position (Patient): where the centre of the first transmitted pixel lies in the patient,
// through the same slice transform that places the dose, the contours and the dose points, so
// that every object of the study agrees in space with the image.
std::string FirstPixelPosition(const TCTRez& slice, const TCTMaticeObjekt& matrix, bool mirrorRows,
                               bool mirrorColumns) {
  const int32_t row = mirrorRows ? matrix.Rows() - 1 : 0;
  const int32_t column = mirrorColumns ? matrix.Columns() - 1 : 0;
  const TRectR& e = matrix.RectMM();
  const TPointR centre{e.Left + (column + 0.5) * matrix.PixelSize_p().X, e.Bottom + (row + 0.5) * matrix.PixelSize_p().Y};
  // Oblique slices and portal films have no plane of their own: their pixels lie at the slice's z.
  T3DPointR planning = SlicePointTo3D(centre, slice);
  if (planning.x == NoPoint3DR.x) planning = {centre.X, centre.Y, slice.Souradnice_p()};
  const T3DPointR p = slice.ShiftBodu_VmrToDicom(planning);
  if (p.x == NoPoint3DR.x || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
    throw EVemraError("The slice's first pixel has no patient coordinates");
  }
  return PatientPositionText(p);
}

ByteArray WriteSlice(uint8_t PCID, std::string_view TrSynt, TCTRez* Slice, TCTStudy* Study,
                     const TOzarovaciPlan* Plan, const QString& GivenName, const QString& FamilyName,
                     const QString& PatientID, const TDICOMKomunikace* Destination, TypMatice Kind) {
  const bool latin1 = Destination ? Destination->Filtruj : true;
  const TDestinationCode A = DestinationCodeOf(Destination);
  if (!Study) throw EVemraError("There is no study, so no transfer, sorry.");
  if (!Slice) throw EVemraError("There is no slice, so no transfer, sorry.");
  if (Study->PocetRezu() <= 0 || !Study->Rez(0) || Study->Rez(0)->SOPInst_UID_p().isEmpty()) {
    throw EVemraError("SOP Instance UID does not exist. No transfer, sorry !");
  }
  const TCTStudy& S = *Study;
  TCTRez& R = *Slice;
  const QDateTime now = vemra_clock::Now();
  const QDateTime studyDate = OleToDateTime(S.Datum_p());
  const std::string idComponent = UIDComponent(Std(DigitsOfString(PatientID)));

  // The frame's test, with this writer's own message.
  if (TrSynt != kImplicitVRLittleEndian && TrSynt != kExplicitVRLittleEndian) {
    throw EVemraError("Not supported Transfer Syntax");
  }
  TDataSetWriter out(TrSynt, latin1);
  // The position, the z of the image and the mirroring all depend on the patient position.
  const TPolohaPacienta position = S.PolohaPac_p();
  if (position > FFDL) throw EVemraError("The study's patient position is not known");

  int32_t index = -1;
  for (int32_t i = 0; i < S.PocetRezu(); ++i) {
    if (S.Rez(i) == Slice) index = i;
  }
  if (index < 0 && S.PocetRezu() >= 2) throw EVemraError("The slice is not one of the study's slices");
  if (Kind != CTraw_T && Kind != CT_T && Kind != CTPaint_T && Kind != NMR_T) {
    throw EVemraError("The matrix kind " + std::to_string(int(Kind)) + " cannot be written as an image");
  }
  const bool mr = Kind == NMR_T;
  const TCTRez& first = *S.Rez(0);

  std::string instance = Std(R.SOPInst_UID_p());
  if (instance.empty()) {
    if (index >= 0) {
      instance = Std(first.SOPInst_UID_p()) + "." + IntegerText(index);
      CheckBuiltUID(instance, dcm::SOPInstanceUID.tag);
    }
  }
  std::string studyUID = Std(S.SOPI_UID_P());
  if (studyUID.empty()) {
    studyUID = UIDRoot() + "." + idComponent;
    CheckBuiltUID(studyUID, dcm::StudyInstanceUID.tag);
  }
  std::string thickness;
  if (S.PocetRezu() == 1) {
    thickness = IntegerText(R.TlRezu_p());
  } else {
    const int32_t at = index == 0 ? 1 : index;
    const TCTRez* before = S.Rez(at - 1);
    const TCTRez* self = S.Rez(at);
    if (!before || !self) throw EVemraError("The study's slice list has an empty entry");
    thickness = FixedText(std::fabs(self->Souradnice_p() - before->Souradnice_p()), 10, 1);
  }
  std::string imageType = "ORIGINAL\\PRIMARY\\";
  switch (R.TypeOfSlice()) {
    case transverzalni: imageType += "AXIAL\\TPS_VEMRA_2000"; break;
    case sagitalni: imageType += "SAGITAL\\TPS_VEMRA_2000"; break;
    case frontalni: imageType += "FRONTAL\\TPS_VEMRA_2000"; break;
    default: imageType += "LOCALIZER\\TPS_VEMRA_2000"; break;
  }
  const std::string sex(PatientSexOfBirthNumber(PatientID));
  const double z = FeetFirst(position) ? R.Souradnice_p() : -R.Souradnice_p();
  const std::string zText = FixedText(z, 6, 1);

  // The orientation first: an unset one is written into the slice, and the mirroring and the
  // image position follow the directions the slice then holds.
  const QString orientation =
      OrientationUnset(R.Dcm_ImgO_p()) ? QString::fromStdString(DefaultOrientation(R, position)) : R.Dcm_ImgO_p();
  // The matrix: the slice's own, or one this run makes (and releases on every road out).
  std::unique_ptr<TCTMaticeObjekt> made;
  const TCTMaticeObjekt* matrix = nullptr;
  switch (Kind) {
    case CTraw_T: matrix = R.GetCTMatici(CTM_R); break;
    case CTPaint_T: matrix = R.CTMaticePaint.get(); break;
    case NMR_T:
      if (R.NMRMatice) made = R.NMRMatice->Copy();
      matrix = made.get();
      break;
    default: {  // CT_T
      if (!R.CTMaticeRaw) throw EVemraError("The slice has no CT matrix to rebuild from the body model");
      if (!S.ModelTela_p()) throw EVemraError("The study has no body model");
      made = S.ModelTela_p()->CTM(R, Plan);
      if (!made) throw EVemraError("The body model gave no image of the slice");
      for (auto& row : made->Matice) {
        for (uint16_t& v : row) v = S.GetCTN(double(v) / 1000.0);
      }
      matrix = made.get();
      break;
    }
  }
  if (!matrix) throw EVemraError("The slice has no matrix of the chosen kind");
  const int32_t rows = matrix->Rows(), columns = matrix->Columns();
  if (rows <= 0 || columns <= 0) throw EVemraError("The slice's matrix has no pixels");
  for (const auto& row : matrix->Matice) {
    if (int32_t(row.size()) < columns) throw EVemraError("A row of the slice's matrix is short");
  }
  std::string spacing =
      JoinValues({FixedText(matrix->PixelSize_p().X, 6, 5), FixedText(matrix->PixelSize_p().Y, 6, 5)});
  std::unique_ptr<TCTMaticeObjekt> resampled;
  if (ResamplesImagesTo512(A) && (rows != kSide512 || columns != kSide512)) {
    resampled = matrix->Copy();
    resampled->ZmenaRozliseni(kSide512);
    // A matrix already 512 pixels along its longer side is not resampled: its shorter side is
    // filled with zeros, as the resampling fills the part beyond the image.
    resampled->Matice.resize(size_t(kSide512));
    for (auto& row : resampled->Matice) row.resize(size_t(kSide512), 0);
    const std::string s = FixedText(matrix->PixelSize_p().X * std::max(rows, columns) / double(kSide512), 6, 5);
    spacing = s + "\\" + s;
    matrix = resampled.get();
  }
  const TReferenceOrientation& T = kReference[position];
  const T3DPointR& rd = R.SVRadek_p();
  const T3DPointR& cd = R.SVSloupec_p();
  const bool mirrorColumns = Decubitus(position) ? rd.y * T.ry < 0 : rd.x * T.rx < 0;
  const bool mirrorRows = Decubitus(position) ? cd.x * T.cx < 0 : cd.y * T.cy < 0;

  const std::string positionText = FirstPixelPosition(R, *matrix, mirrorRows, mirrorColumns);

  const QString version = ProjectVersion();
  out.Add(dcm::ImageType, imageType);
  out.Add(dcm::InstanceCreationDate, DicomDate(now));
  out.Add(dcm::InstanceCreationTime, DicomTime(now));
  out.Add(dcm::SOPClassUID, mr ? kMRImageStorage : kCTImageStorage);
  out.Add(dcm::SOPInstanceUID, instance);
  out.Add(dcm::StudyDate, DicomDate(studyDate));
  out.Add(dcm::StudyTime, DicomTime(studyDate));
  out.Add(dcm::AccessionNumber, "");
  out.Add(dcm::Modality, mr ? "MR" : "CT");
  out.Add(dcm::Manufacturer, "K+L");
  out.AddFitted(dcm::InstitutionName, WriterSettings().Department());
  out.Add(dcm::ReferringPhysicianName, "");
  out.AddFitted(dcm::StationName, GetComputerNameText());
  out.AddFitted(dcm::SeriesDescription, S.Popis_p().left(64));
  out.AddFitted(dcm::PerformingPhysicianName, S.Schvalil_p());
  out.Add(dcm::ManufacturerModelName, QStringLiteral("TPS VemrA, ") + version);
  out.AddFitted(dcm::PatientName, FamilyName + u'^' + GivenName);
  out.Add(dcm::PatientID, PatientID);
  out.Add(dcm::PatientBirthDate, DatumNarozeniZRodnehoCisla(PatientID));
  out.Add(dcm::PatientSex, sex);
  out.Add(dcm::ContrastBolusAgent, "");
  out.AddFitted(dcm::BodyPartExamined, R.Lokalizace_p());
  out.Add(dcm::SliceThickness, thickness);
  if (!mr) out.Add(dcm::KVP, FixedText(R.kV_p(), 6, 1));
  out.Add(dcm::SoftwareVersions, version);
  if (!mr) out.Add(dcm::GantryDetectorTilt, "0");
  out.Add(dcm::PatientPosition, kPositionText[position]);
  out.Add(dcm::StudyInstanceUID, studyUID);
  out.Add(dcm::SeriesInstanceUID, R.SerI_UID_p());
  if (WritesStudyIDOne(A)) out.Add(dcm::StudyID, "1");
  else out.AddFitted(dcm::StudyID, S.Popis_p().left(64));
  out.Add(dcm::SeriesNumber, "2");
  out.Add(dcm::AcquisitionNumber, "1");
  out.Add(dcm::InstanceNumber, IntegerText(int64_t(index) + 1));
  out.Add(dcm::ImagePositionPatient, positionText);
  out.Add(dcm::ImageOrientationPatient, orientation);
  out.Add(dcm::FrameOfReferenceUID, R.Fr_UID_p());
  out.Add(dcm::PositionReferenceIndicator, "");
  out.Add(dcm::SliceLocation, zText);
  out.Add(dcm::ImageComments, "");
  out.Add(dcm::SamplesPerPixel, "1");
  out.Add(dcm::PhotometricInterpretation, "MONOCHROME2");

  const int32_t outRows = matrix->Rows(), outColumns = matrix->Columns();
  out.Add(dcm::Rows, IntegerText(outRows));
  out.Add(dcm::Columns, IntegerText(outColumns));
  out.Add(dcm::PixelSpacing, spacing);
  out.Add(dcm::BitsAllocated, "16");
  out.Add(dcm::BitsStored, "16");
  out.Add(dcm::HighBit, "15");
  out.Add(dcm::PixelRepresentation, "0");
  out.Add(dcm::WindowCenter, IntegerText(R.WndCenter_p()));
  out.Add(dcm::WindowWidth, IntegerText(R.WndWidth_p()));
  if (std::fabs(R.Rescale_a_p()) <= 0.001f) R.setRescale_a_p(1.0f);
  if (!mr) {
    out.Add(dcm::RescaleIntercept, FixedText(R.Rescale_b_p(), 6, 3));
    out.Add(dcm::RescaleSlope, FixedText(R.Rescale_a_p(), 6, 3));
  }
  const float slope = mr ? 1.0f : R.Rescale_a_p();
  const float intercept = mr ? 0.0f : R.Rescale_b_p();
  if (!std::isfinite(slope) || !std::isfinite(intercept)) throw EVemraError("The slice's rescale is not a number");

  ByteArray data;
  data.reserve(size_t(outRows) * size_t(outColumns) * 2);
  for (int32_t i = 0; i < outRows; ++i) {
    const int32_t source = mirrorRows ? outRows - 1 - i : i;
    const auto& row = matrix->Matice[size_t(source)];
    for (int32_t j = 0; j < outColumns; ++j) {
      const int32_t column = mirrorColumns ? outColumns - 1 - j : j;
      const uint16_t v = StoredValue(row[size_t(column)], slope, intercept, source, column);
      data.push_back(uint8_t(v & 0xFF));
      data.push_back(uint8_t(v >> 8));
    }
  }
  out.AddBin(dcm::PixelData, data);
  const ByteArray dataSet = out.TakeDataSet();
  return PDataPacket(dataSet, PCID);
}

}  // namespace

bool DICOM_RT_CTRez(ByteArray& Data, uint8_t PCID, std::string_view TrSynt, TCTRez* Slice, TCTStudy* Study,
                    const TOzarovaciPlan* Plan, const QString& GivenName, const QString& FamilyName,
                    const QString& PatientID, const QString& /*Reserved1*/, const QString& /*Reserved2*/,
                    const TDICOMKomunikace* Destination, TypMatice Kind) {
  Data.clear();
  try {
    Data = WriteSlice(PCID, TrSynt, Slice, Study, Plan, GivenName, FamilyName, PatientID, Destination, Kind);
    return true;
  } catch (const std::exception& e) {
    Data.clear();
    error_output::WriteLine("Unit: YDICOMProcedures, function: DICOM_RT_CTRez; Error: " + std::string(e.what()));
  } catch (...) {
    Data.clear();
    error_output::WriteLine(std::string_view("Unit: YDICOMProcedures, function: DICOM_RT_CTRez; Error: unknown failure"));
  }
  return false;
}
