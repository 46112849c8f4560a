// The CT/MR image writer: the matrix of the chosen kind, the common modules, the image geometry
// by the slice transform, the rescale, and the pixel rows in the order that geometry says.

#include "dicom/ct_image_writer.h"

#include "core/clock.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/shared_procedures.h"
#include "core/stream.h"
#include "core/text_scanner.h"
#include "ct/body_model.h"
#include "ct/image_directions.h"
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

#include <QStringList>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kCTImageStorage = "1.2.840.10008.5.1.4.1.1.2";
constexpr std::string_view kMRImageStorage = "1.2.840.10008.5.1.4.1.1.4";
constexpr int32_t kSide512 = 512;

std::string Std(const QString& s) { return s.toStdString(); }

constexpr const char* kPositionText[8] = {"HFS", "HFP", "FFS", "FFP", "HFDR", "HFDL", "FFDR", "FFDL"};

bool FeetFirst(TPolohaPacienta p) { return p == FFS || p == FFP || p == FFDR || p == FFDL; }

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

T3DPointR Minus(const T3DPointR& a, const T3DPointR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
T3DPointR Scaled(const T3DPointR& a, double f) { return {a.x * f, a.y * f, a.z * f}; }
double Dot(const T3DPointR& a, const T3DPointR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Where the centre of matrix pixel (row, column) lies in the patient, through the same slice
// transform that places the dose, the contours and the dose points, so that every object of the
// study agrees in space with the image. The transform is affine, so an index one past the last
// pixel gives the step of an axis too.
T3DPointR PixelCentre(const TCTRez& slice, const TCTMaticeObjekt& matrix, int32_t row, int32_t column) {
  const TRectR& e = matrix.RectMM();
  const TPointR centre{e.Left + (column + 0.5) * matrix.PixelSize_p().X, e.Bottom + (row + 0.5) * matrix.PixelSize_p().Y};
  // Oblique slices and portal films have no plane of their own: their pixels lie at the slice's z.
  T3DPointR planning = SlicePointTo3D(centre, slice);
  if (planning.x == NoPoint3DR.x) planning = {centre.X, centre.Y, slice.Souradnice_p()};
  const T3DPointR p = slice.ShiftBodu_VmrToDicom(planning);
  if (p.x == NoPoint3DR.x || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
    throw EVemraError("The slice's pixels have no patient coordinates");
  }
  return p;
}

// One direction component as a DS text: a whole number as such, anything else to six decimals.
std::string DirectionText(double v) {
  const double whole = std::nearbyint(v);
  if (std::fabs(v - whole) <= 1e-6) return IntegerText(int64_t(whole));
  return FixedText(v, 6, 6);
}

// The geometry an image is written with: which way its rows and columns run against the matrix,
// the patient directions of its rows and columns, and their orientation text.
struct TWrittenGeometry {
  bool mirrorRows = false, mirrorColumns = false;
  T3DPointR row, column;  // the directions of the written rows and columns
  std::string orientation;
};

// The pixel order and the orientation both come from the slice transform: each written row runs
// the way the transform moves a point along the matrix's rows, turned round where that runs
// against the slice's own row direction (its defaults when its orientation was never given), and
// likewise the columns. So every pixel lies where Image Position and Image Orientation say, the
// place where the structures, the dose and the plan put that point. The slice's own orientation
// text is written when it gives these directions to the six decimals they are written to (as it
// stands for a tilted image, whose column the transform takes from that text); otherwise the
// directions themselves are. A text the transform reads as the plain axes but that is turned
// even a hundredth would put the far pixels of a 500 mm image millimetres from the structures.
TWrittenGeometry Geometry(const TCTRez& slice, const TCTMaticeObjekt& m, TPolohaPacienta position) {
  const T3DPointR origin = PixelCentre(slice, m, 0, 0);
  const T3DPointR alongRow = Scaled(Minus(PixelCentre(slice, m, 0, 1), origin), 1.0 / m.PixelSize_p().X);
  const T3DPointR alongColumn = Scaled(Minus(PixelCentre(slice, m, 1, 0), origin), 1.0 / m.PixelSize_p().Y);
  const TImageDirections own = ImageDirectionsOf(slice, position);
  TWrittenGeometry g;
  g.mirrorColumns = Dot(alongRow, own.Row) < 0;
  g.mirrorRows = Dot(alongColumn, own.Column) < 0;
  g.row = g.mirrorColumns ? Scaled(alongRow, -1) : alongRow;
  g.column = g.mirrorRows ? Scaled(alongColumn, -1) : alongColumn;
  const double want[6] = {g.row.x, g.row.y, g.row.z, g.column.x, g.column.y, g.column.z};
  for (double v : want) {
    if (!std::isfinite(v)) throw EVemraError("The slice's pixels have no patient directions");
  }
  if (OrientationIsSet(slice)) {
    const QStringList fields = slice.Dcm_ImgO_p().split(u'\\');
    bool agrees = fields.size() == 6;
    for (qsizetype k = 0; agrees && k < 6; ++k) {
      double v = 0;
      int32_t errorPosition = 0;
      StrToDoubleLoose(fields[k], v, errorPosition);
      agrees = errorPosition == 0 && std::fabs(v - want[k]) <= 1e-6;
    }
    if (agrees) {
      g.orientation = slice.Dcm_ImgO_p().toStdString();
      return g;
    }
  }
  std::vector<std::string> texts;
  for (double v : want) texts.push_back(DirectionText(v));
  g.orientation = JoinValues(texts);
  return g;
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
  std::unique_ptr<TCTMaticeObjekt> resampled;
  if (ResamplesImagesTo512(A) && (rows != kSide512 || columns != kSide512)) {
    resampled = matrix->Copy();
    resampled->ZmenaRozliseni(kSide512);
    // A matrix already 512 pixels along its longer side is not resampled: its shorter side is
    // filled with zeros, as the resampling fills the part beyond the image.
    resampled->Matice.resize(size_t(kSide512));
    for (auto& row : resampled->Matice) row.resize(size_t(kSide512), 0);
    matrix = resampled.get();
  }
  // The spacing of the pixels written, the one they were sampled at: between rows (along the
  // matrix's y), then between columns.
  const std::string spacing =
      JoinValues({FixedText(matrix->PixelSize_p().Y, 6, 5), FixedText(matrix->PixelSize_p().X, 6, 5)});
  // Nothing of the slice changes here: its orientation stays as it was given, or never given.
  const TWrittenGeometry geometry = Geometry(R, *matrix, position);
  const bool mirrorRows = geometry.mirrorRows, mirrorColumns = geometry.mirrorColumns;
  const std::string positionText = PatientPositionText(
      PixelCentre(R, *matrix, mirrorRows ? matrix->Rows() - 1 : 0, mirrorColumns ? matrix->Columns() - 1 : 0));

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
  out.Add(dcm::ImageOrientationPatient, geometry.orientation);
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
