// The RT Dose writer: common modules, the image geometry of the grid, the dose modules, the
// references to the plan and the structure set, and the pixel data.

#include "dicom/rtdose_writer.h"

#include "beam/beam.h"
#include "core/clock.h"
#include "core/common_settings.h"
#include "core/dose_grids.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/shared_procedures.h"
#include "core/stream.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "dicom/data_elements.h"
#include "dicom/dicom_nodes.h"
#include "dicom/patient_values.h"
#include "dicom/rt_writer_frame.h"
#include "geometry/text_routines.h"
#include "plan/plan.h"

#include <array>
#include <cmath>
#include <string>

namespace {

constexpr std::string_view kRTDoseStorage = "1.2.840.10008.5.1.4.1.1.481.2";
constexpr std::string_view kRTPlanStorage = "1.2.840.10008.5.1.4.1.1.481.5";
constexpr std::string_view kRTStructureSetStorage = "1.2.840.10008.5.1.4.1.1.481.3";

std::string Std(const QString& s) { return s.toStdString(); }

// (0010,0040): from the birth number when patient IDs are birth numbers ("O" when its third
// character is no digit), else from the current patient record.
std::string_view DoseSex(const QString& patientID) {
  if (!WriterSettings().CzechoSlov()) return PatientSexOfRecord();
  if (patientID.size() <= 2) return "M";
  const QChar c = patientID[2];
  if (c < u'0' || c > u'9') return "O";
  return c.unicode() - u'0' > 1 ? "F" : "M";
}

// The stored value of one dose: thousandths, halves to even; a value outside 16 bits ends the run.
uint16_t StoredDose(double dose, const std::string& where) {
  const double t = dose * 1000;
  if (!(t >= -0.5 && t <= 65535.5) || Round(t) < 0 || Round(t) > 65535) {
    throw EVemraError("The dose " + std::to_string(dose) + " at " + where +
                      " cannot be stored as a 16-bit value");
  }
  return uint16_t(Round(t));
}

// Dose Grid Scaling: seven significant digits, at least five decimals, trailing zeros beyond the
// fifth dropped (0.001 -> "0.00100", 0.001234567 -> "0.001234567"), so that a small scaling keeps
// its digits.
std::string ScalingText(double scaling) {
  if (!(scaling > 0) || !std::isfinite(scaling)) {
    throw EVemraError("The dose grid scaling " + std::to_string(scaling) + " is not a positive number");
  }
  const int magnitude = int(std::floor(std::log10(scaling)));
  const int decimals = std::max(5, std::min(14, 6 - magnitude));
  std::string text = FixedText(scaling, 7, decimals);
  const size_t point = text.find('.');
  while (text.size() > point + 6 && text.back() == '0') text.pop_back();
  if (std::stod(text) <= 0) throw EVemraError("The dose grid scaling " + text + " is not a positive number");
  return text;
}

// Names a grid element in the message of a dose that cannot be stored.
std::string Where(const TVoxelField* voxels, const T2D_DoseField* plane, uint32_t e) {
  if (voxels) {
    const uint32_t i = e % voxels->Dim.X, j = (e / voxels->Dim.X) % voxels->Dim.Y, k = e / voxels->Dim.X / voxels->Dim.Y;
    return "voxel (" + std::to_string(i) + ", " + std::to_string(j) + ", " + std::to_string(k) + ")";
  }
  return "grid point (row " + std::to_string(e / plane->Dim.X) + ", column " + std::to_string(e % plane->Dim.X) + ")";
}

struct T3 {
  double x = 0, y = 0, z = 0;
};
T3 operator-(const T3DPointR& a, const T3DPointR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// One axis of the 3D writing order: which grid axis (0 x, 1 y, 2 z) and whether it runs down.
struct TLoop {
  int axis;
  bool down;
};

// The dose elements of a grid in the order they are stored: three nested loops (outer, middle,
// inner) over element indices, walked one element at a time, so that no list of indices the size
// of the grid is ever made. A plane is one loop over its elements in their own order.
class TCursor {
 public:
  TCursor() = default;
  TCursor(const uint32_t count[3], int64_t start, const int64_t step[3]) : at_(start) {
    for (int l = 0; l < 3; ++l) {
      n_[l] = count[l];
      step_[l] = step[l];
    }
  }
  uint32_t Next() {
    const uint32_t e = uint32_t(at_);
    at_ += step_[2];
    if (++c_[2] == n_[2]) {
      c_[2] = 0;
      at_ += step_[1] - step_[2] * int64_t(n_[2]);
      if (++c_[1] == n_[1]) {
        c_[1] = 0;
        at_ += step_[0] - step_[1] * int64_t(n_[1]);
        ++c_[0];
      }
    }
    return e;
  }

 private:
  uint32_t n_[3] = {1, 1, 1}, c_[3] = {0, 0, 0};
  int64_t step_[3] = {0, 0, 0}, at_ = 0;
};

// The geometry of the data set: what the image elements say and the order of the values.
struct TGrid {
  uint32_t columns = 0, rows = 0, frames = 1;
  double spacing = 0;
  std::string position, orientation, offsets;  // offsets: 3D only
  size_t values = 0;                             // stored values
  TCursor order;                                 // dose element of each stored value, in order
};

// The writing order by patient position and the first slice's direction flags: outer (always
// z), middle and inner loop.
std::array<TLoop, 3> WritingOrder(TPolohaPacienta position, bool xFlag) {
  switch (position) {
    case HFP:
      return xFlag ? std::array<TLoop, 3>{{{2, false}, {1, true}, {0, true}}}
                   : std::array<TLoop, 3>{{{2, true}, {1, true}, {0, false}}};
    case FFS: return {{{2, false}, {1, true}, {0, true}}};
    case HFDR: return {{{2, true}, {0, false}, {1, false}}};
    case HFDL: return {{{2, true}, {0, true}, {1, false}}};
    case FFDR: return {{{2, false}, {0, true}, {1, false}}};
    case FFDL: return {{{2, false}, {0, false}, {1, false}}};
    default: return {{{2, true}, {1, true}, {0, false}}};  // HFS, FFP and the unknown positions
  }
}

// A converted direction as whole direction cosines; a tilted image cannot describe the grid.
std::array<int, 3> AxisDirection(const T3& d, double v) {
  std::array<int, 3> out{};
  const double c[3] = {d.x / v, d.y / v, d.z / v};
  int nonZero = 0;
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(c[i])) throw EVemraError("The dose grid has no patient coordinates");
    const double r = std::nearbyint(c[i]);
    if (std::fabs(c[i] - r) > 1e-6 || std::fabs(r) > 1) {
      throw EVemraError("The first slice's image orientation is tilted; the dose grid cannot be placed");
    }
    out[size_t(i)] = int(r);
    nonZero += r != 0;
  }
  if (nonZero != 1) throw EVemraError("The first slice's image orientation is tilted; the dose grid cannot be placed");
  return out;
}

TGrid VoxelGrid(const TVoxelField& f, const TCTRez& first, TPolohaPacienta position) {
  if (!(f.VoxelSize > 0) || !std::isfinite(f.VoxelSize)) throw EVemraError("The dose grid has no voxel size");
  const uint32_t dim[3] = {f.Dim.X, f.Dim.Y, f.Dim.Z};
  if (dim[0] == 0 || dim[1] == 0 || dim[2] == 0) throw EVemraError("The dose grid has no voxels");
  if (dim[0] > 65535 || dim[1] > 65535) throw EVemraError("The dose grid has more than 65535 voxels along x or y");
  if (f.VoxelCount() > int64_t(0x7FFFFFFE / 2) || int64_t(f.DoseField.size()) != f.VoxelCount()) {
    throw EVemraError("The dose grid holds no dose for every voxel");
  }
  if (!first.CTMaticeRaw) throw EVemraError("The first slice has no image matrix to place the dose by");
  const TPoint flags = first.DicomMirroring_xy();
  const std::array<TLoop, 3> loops = WritingOrder(position, flags.X != 0);
  const double v = f.VoxelSize;

  TGrid g;
  g.columns = dim[loops[2].axis];
  g.rows = dim[loops[1].axis];
  g.frames = dim[2];
  g.spacing = v;

  // The voxel written first and the steps of the three loops, in voxel indices.
  int start[3], step[3][3] = {};
  for (const TLoop& l : loops) start[l.axis] = l.down ? int(dim[l.axis]) - 1 : 0;
  for (int k = 0; k < 3; ++k) step[k][loops[size_t(k)].axis] = loops[size_t(k)].down ? -1 : 1;
  const auto centre = [&](int i, int j, int k) {
    return first.ShiftBodu_VmrToDicom({f.Orig.x + i * v, f.Orig.y + j * v, f.Orig.z + k * v});
  };
  const T3DPointR p0 = centre(start[0], start[1], start[2]);
  const auto moved = [&](int loop) {
    return centre(start[0] + step[loop][0], start[1] + step[loop][1], start[2] + step[loop][2]) - p0;
  };
  const std::array<int, 3> col = AxisDirection(moved(2), v);
  const std::array<int, 3> row = AxisDirection(moved(1), v);
  const std::array<int, 3> frame = AxisDirection(moved(0), v);
  const std::array<int, 3> normal = {col[1] * row[2] - col[2] * row[1], col[2] * row[0] - col[0] * row[2],
                                     col[0] * row[1] - col[1] * row[0]};
  const int along = normal[0] * frame[0] + normal[1] * frame[1] + normal[2] * frame[2];
  if (along == 0) throw EVemraError("The dose planes do not follow the image orientation");

  g.position = PatientPositionText(p0);
  g.orientation = JoinValues({IntegerText(col[0]), IntegerText(col[1]), IntegerText(col[2]), IntegerText(row[0]),
                              IntegerText(row[1]), IntegerText(row[2])});
  std::vector<std::string> offsets;
  for (uint32_t i = 0; i < dim[2]; ++i) offsets.push_back(FixedText(along * double(i) * v, 8, 4));
  g.offsets = JoinValues(offsets);

  const int64_t stride[3] = {1, int64_t(dim[0]), int64_t(dim[0]) * dim[1]};
  int64_t firstElement = 0, loopStep[3];
  uint32_t count[3];
  for (int l = 0; l < 3; ++l) {
    const TLoop& loop = loops[size_t(l)];
    count[l] = dim[loop.axis];
    loopStep[l] = loop.down ? -stride[loop.axis] : stride[loop.axis];
    if (loop.down) firstElement += int64_t(dim[loop.axis] - 1) * stride[loop.axis];
  }
  g.values = size_t(f.VoxelCount());
  g.order = TCursor(count, firstElement, loopStep);
  return g;
}

// A 2D plane under its own convention: grid point (row 0, column 0) plus the shift, columns along
// the plane's x, rows along its y, in the plane's planning axes.
TGrid PlaneGrid(const T2D_DoseField& f, const TIdentifikaceRezu& plane, const T3DPointR& s) {
  if (!(f.Grid > 0) || !std::isfinite(f.Grid)) throw EVemraError("The dose plane has no grid step");
  if (f.Dim.X == 0 || f.Dim.Y == 0) throw EVemraError("The dose plane has no grid points");
  if (f.Dim.X > 65535 || f.Dim.Y > 65535) throw EVemraError("The dose plane has more than 65535 points along an axis");
  if (uint64_t(f.DoseField.size()) != uint64_t(f.Dim.X) * f.Dim.Y) {
    throw EVemraError("The dose plane holds no dose for every grid point");
  }
  TGrid g;
  g.columns = f.Dim.X;
  g.rows = f.Dim.Y;
  g.spacing = f.Grid;
  const double ox = f.Orig.X, oy = f.Orig.Y, c = plane.Souradnice;
  switch (plane.Rovina) {
    case transverzalni:
      g.position = PatientPositionText({ox + s.x, oy + s.y, c + s.z});
      g.orientation = "1\\0\\0\\0\\1\\0";
      break;
    case sagitalni:
      g.position = PatientPositionText({c + s.x, oy + s.y, ox + s.z});
      g.orientation = "0\\0\\1\\0\\1\\0";
      break;
    case frontalni:
      g.position = PatientPositionText({ox + s.x, c + s.y, oy + s.z});
      g.orientation = "1\\0\\0\\0\\0\\1";
      break;
    default: break;  // oblique planes and portal films: no position or orientation
  }
  g.values = f.DoseField.size();
  const uint32_t count[3] = {1, 1, uint32_t(g.values)};
  const int64_t step[3] = {0, 0, 1};
  g.order = TCursor(count, 0, step);
  return g;
}

ByteArray WriteDose(uint8_t PCID, std::string_view TrSynt, const TOzarovaciPlan* Plan, const RDavkaDICOM& D,
                    const QString& GivenName, const QString& FamilyName, const QString& PatientID,
                    const QString& Summation, const TDICOMKomunikace* Destination) {
  const bool latin1 = Destination ? Destination->Filtruj : true;
  if (!Plan) throw EVemraError("Treatment Plan is nil, so no transfer, sorry.");
  const TCTStudy* study = Plan->Owner_p();
  if (!study) throw EVemraError("The plan belongs to no study");
  const QString digits = DigitsOfString(PatientID);
  const std::string idComponent = UIDComponent(Std(digits));
  const QDateTime now = vemra_clock::Now();
  const QDateTime studyDate = OleToDateTime(study->Datum_p());
  const QString summation = Summation.trimmed();
  bool whole = false;
  const int summationValue = summation.toInt(&whole);
  if (!whole) throw EVemraError("The summation \"" + Std(Summation) + "\" is not a whole number");
  const bool course = summationValue == 1 && summation == u"1";

  TDataSetWriter out(TrSynt, latin1, PCID);

  if (study->PocetRezu() <= 0 || !study->Rez(0)) throw EVemraError("The study has no slices");
  const TCTRez& first = *study->Rez(0);
  TGrid grid;
  if (D.Typ == 1) {
    const TVoxelField* const* f = std::get_if<const TVoxelField*>(&D.Pole);
    if (!f || !*f) throw EVemraError("The dose description holds no voxel grid");
    grid = VoxelGrid(**f, first, study->PolohaPac_p());
  } else {
    const T2D_DoseField* const* f = std::get_if<const T2D_DoseField*>(&D.Pole);
    if (!f || !*f) throw EVemraError("The dose description holds no dose plane");
    T3DPointR s{0, 0, 0};
    if (D.VuciIzocentru == 1 && Plan->PocetPoli() > 0 && Plan->Pole(0)) {
      const T3DPointR& cps = Plan->Pole(0)->BodCPS_p();
      s = {-cps.x, -cps.y, -cps.z};
    }
    grid = PlaneGrid(**f, D.Rez, s);
  }

  switch (D.Rez.Rovina) {
    case transverzalni: case sagitalni: case frontalni: break;
    default: throw EVemraError("The dose plane is neither transverse, sagittal nor frontal");
  }
  // Every export is a new instance: a second dose of the same plan, or the same dose calculated
  // again, must not replace the first at the archive.
  const std::string sopUID = FreshInstanceUID(9, dcm::SOPInstanceUID.tag);
  const std::string seriesUID = sopUID + ".1";
  CheckBuiltUID(seriesUID, dcm::SeriesInstanceUID.tag);
  std::string studyUID = Std(study->SOPI_UID_P());
  if (studyUID.empty()) {
    studyUID = UIDRoot() + "." + idComponent;
    CheckBuiltUID(studyUID, dcm::StudyInstanceUID.tag);
  }
  std::string frameUID = Std(first.Fr_UID_p());
  if (frameUID.empty()) {
    frameUID = UIDRoot() + "." + idComponent + ".1";
    CheckBuiltUID(frameUID, dcm::FrameOfReferenceUID.tag);
  }
  const std::string planReference =
      ReferenceUID(Plan->SOPI_UID_p(), first.SerI_UID_p(), "", now, dcm::ReferencedRTPlanSequence.tag);
  const QString setUID = study->Struktury_p() ? study->Struktury_p()->SOPI_UID_p() : QString();
  const std::string setReference = ReferenceUID(setUID, setUID, "2.", now, dcm::ReferencedStructureSetSequence.tag);
  const std::string scaling =
      ScalingText(D.Faktor / 1000 * (course ? double(Plan->PocetFrakci_p()) : 1.0));

  // The version of this program, which is what the receiving system is told made the object.
  const QString version = ProjectVersion();
  out.Add(dcm::ImageType, "ORIGINAL\\PRIMARY\\DOSE");
  out.Add(dcm::InstanceCreationDate, DicomDate(now));
  out.Add(dcm::InstanceCreationTime, DicomTime(now));
  out.Add(dcm::InstanceCreatorUID, InstanceCreatorUID());
  out.Add(dcm::SOPClassUID, kRTDoseStorage);
  out.Add(dcm::SOPInstanceUID, sopUID);
  out.Add(dcm::StudyDate, DicomDate(studyDate));
  out.Add(dcm::StudyTime, DicomTime(studyDate));
  out.Add(dcm::AccessionNumber, "");
  out.Add(dcm::Modality, "RTDOSE");
  out.Add(dcm::Manufacturer, "K+L");
  out.AddFitted(dcm::InstitutionName, WriterSettings().Department());
  out.Add(dcm::ReferringPhysicianName, "");
  out.Add(dcm::StudyDescription, "");
  out.AddFitted(dcm::SeriesDescription, study->Popis_p());
  out.AddFitted(dcm::OperatorsName, Plan->Vypracoval_p());
  out.Add(dcm::ManufacturerModelName, QStringLiteral("TPS VemrA, version ") + version);
  out.AddFitted(dcm::PatientName, FamilyName + u'^' + GivenName);
  out.Add(dcm::PatientID, PatientID);
  out.Add(dcm::PatientBirthDate, DatumNarozeniZRodnehoCisla(PatientID));
  out.Add(dcm::PatientSex, DoseSex(PatientID));
  out.Add(dcm::PatientComments, "");
  out.Add(dcm::SliceThickness, FixedText(grid.spacing, 5, 4));
  out.Add(dcm::DateOfSecondaryCapture, DicomDate(now));
  out.Add(dcm::TimeOfSecondaryCapture, DicomTime(now));
  out.Add(dcm::SecondaryCaptureDeviceManufacturer, "K+L");
  out.Add(dcm::SoftwareVersions, version);
  out.Add(dcm::ProtocolName, "");
  out.Add(dcm::StudyInstanceUID, studyUID);
  out.Add(dcm::SeriesInstanceUID, seriesUID);
  out.AddFitted(dcm::StudyID, Plan->Nazev_p());
  out.Add(dcm::SeriesNumber, "8");
  out.Add(dcm::InstanceNumber, "1");
  if (D.Typ == 0) out.Add(dcm::PatientOrientation, "");
  out.Add(dcm::ImagePositionPatient, grid.position);
  out.Add(dcm::ImageOrientationPatient, grid.orientation);
  out.Add(dcm::FrameOfReferenceUID, frameUID);
  out.Add(dcm::PositionReferenceIndicator, "");
  out.Add(dcm::SamplesPerPixel, "1");
  out.Add(dcm::PhotometricInterpretation, "MONOCHROME2");
  if (D.Typ == 1) {
    out.Add(dcm::NumberOfFrames, IntegerText(grid.frames));
    const uint8_t pointer[] = {0x04, 0x30, 0x0C, 0x00};
    out.AddBin(dcm::FrameIncrementPointer, ByteView(pointer, sizeof pointer));
  }
  out.Add(dcm::Rows, IntegerText(grid.rows));
  out.Add(dcm::Columns, IntegerText(grid.columns));
  const std::string spacing = FixedText(grid.spacing, 7, 5);
  out.Add(dcm::PixelSpacing, spacing + "\\" + spacing);
  out.Add(dcm::BitsAllocated, "16");
  out.Add(dcm::BitsStored, "16");
  out.Add(dcm::HighBit, "15");
  out.Add(dcm::PixelRepresentation, "0");
  out.Add(dcm::DoseUnits, "GY");
  out.Add(dcm::DoseType, "PHYSICAL");
  std::string_view summationType = course ? "PLAN" : "FRACTION_SESSION";
  if (D.CisloPole >= 1) summationType = course ? "BEAM" : "BEAM_SESSION";
  out.Add(dcm::DoseSummationType, summationType);
  if (D.Typ == 1) out.Add(dcm::GridFrameOffsetVector, grid.offsets);
  out.Add(dcm::DoseGridScaling, scaling);

  out.BeginSequence(dcm::ReferencedRTPlanSequence);
  out.BeginItem();
  out.Add(dcm::ReferencedSOPClassUID, kRTPlanStorage);
  out.Add(dcm::ReferencedSOPInstanceUID, planReference);
  if (D.CisloPole >= 1) {
    out.BeginSequence(dcm::ReferencedFractionGroupSequence);
    out.BeginItem();
    out.BeginSequence(dcm::ReferencedBeamSequence);
    out.BeginItem();
    out.Add(dcm::ReferencedBeamNumber, IntegerText(D.CisloPole));
    out.EndItem();
    out.EndSequence();
    out.Add(dcm::ReferencedFractionGroupNumber, "1");
    out.EndItem();
    out.EndSequence();
  }
  out.EndItem();
  out.EndSequence();
  out.AddReference(dcm::ReferencedStructureSetSequence, kRTStructureSetStorage, QString::fromStdString(setReference));
  // The doses go straight into the packet, in the order of the grid; a dose that does not fit
  // ends the run (and the packet is dropped).
  const auto* voxels = D.Typ == 1 ? std::get<const TVoxelField*>(D.Pole) : nullptr;
  const auto* plane = D.Typ == 1 ? nullptr : std::get<const T2D_DoseField*>(D.Pole);
  TCursor order = grid.order;
  out.AddWords(dcm::PixelData, grid.values, [&](std::span<uint16_t> words) {
    for (uint16_t& w : words) {
      const uint32_t e = order.Next();
      const double dose = voxels ? voxels->DoseField[e].D : plane->DoseField[e];
      const double t = dose * 1000;
      w = t >= 0 && t <= 65535 ? uint16_t(std::nearbyint(t)) : StoredDose(dose, Where(voxels, plane, e));
    }
  });
  return out.TakePacket();
}

}  // namespace

bool DICOM_RT_Dose(ByteArray& Data, uint8_t PCID, std::string_view TrSynt, const TOzarovaciPlan* Plan,
                   const RDavkaDICOM& Davka, const QString& GivenName, const QString& FamilyName,
                   const QString& PatientID, const QString& /*Reserved1*/, const QString& /*Reserved2*/,
                   const QString& Summation, const TDICOMKomunikace* Destination) {
  Data.clear();
  try {
    Data = WriteDose(PCID, TrSynt, Plan, Davka, GivenName, FamilyName, PatientID, Summation, Destination);
    return true;
  } catch (const std::exception& e) {
    Data.clear();
    error_output::WriteLine("Unit: YDICOMProcedures, function: DICOM_RT_Dose;Error: " + std::string(e.what()));
  } catch (...) {
    Data.clear();
    error_output::WriteLine(std::string_view("Unit: YDICOMProcedures, function: DICOM_RT_Dose;Error: unknown failure"));
  }
  return false;
}
