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

std::string Std(const QString& s) { return s.toStdString(); }

// Gantry, collimator and table angles as DICOM has them, in [0, 360).
std::string Angle(double radians) { return DegreesText(radians * kDegreesPerRadian); }

// The slice the isocentre is written on: the beam's own transverse slice, else the nearest of
// the transverse slices at the head of the list (ties keep the earlier one).
const TCTRez& IsocentreSlice(const TBeam& beam, const TCTStudy& study, double z) {
  if (const TCTRez* own = beam.CTRezZIdentifikatoru(study.Rezy_p()); own && own->TypeOfSlice() == transverzalni) {
    return *own;
  }
  const TCTRez* chosen = study.Rez(0);
  double best = 99999999.0;
  for (int32_t i = 0; i < study.PocetRezu(); ++i) {
    const TCTRez* r = study.Rez(i);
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

ByteArray WriteImage(bool sim, uint8_t PCID, std::string_view TrSynt, TBeam* Beam, TOzarovaciPlan* Plan,
                     const QString& GivenName, const QString& FamilyName, const QString& PatientID,
                     const QString& StudyIdentifier, const QString& StructureList,
                     const TDICOMKomunikace* Destination, std::unique_ptr<TCTMaticeObjekt>& burnt) {
  const bool latin1 = Destination ? Destination->Filtruj : true;
  const uint8_t A = Destination ? Destination->Aplikace : 0;
  if (!Plan) throw EVemraError("There is no plan, so no transfer, sorry.");
  TCTStudy* study = Plan->Owner_p();
  if (!study) throw EVemraError("The plan belongs to no study");
  if (!Beam) throw EVemraError("There is no beam");
  const QDateTime now = vemra_clock::Now();
  const QDateTime studyDate = OleToDateTime(study->Datum_p());
  const std::string idComponent = UIDComponent(Std(DigitsOfString(PatientID)));

  TDataSetWriter out(TrSynt, latin1);

  if (study->PocetRezu() <= 0 || !study->Rez(0)) throw EVemraError("The study has no slices");
  const int32_t kind = sim ? 8 : 7;
  TVemraObject* image = nullptr;
  const TCTMaticeObjekt* own = nullptr;  // the image's own matrix: pixel size and extent
  const TCTMaticeObjekt* pixels = nullptr;
  double k = 1.0;
  std::string sad;
  if (sim) {
    TSimImg* s = Beam->SimImg.get();
    if (!s || !s->CTMatice) throw EVemraError("The beam has no simulator image");
    image = s;
    own = pixels = s->CTMatice.get();
    if (s->SAD_p() > 0) {
      // Without a focus-film distance the scale to the isocentre plane is unknown.
      if (s->FFD_p() <= 0) {
        throw EVemraError("The simulator image has no focus-film distance (" + std::to_string(s->FFD_p()) +
                          " mm); its scale to the isocentre plane is unknown");
      }
      k = double(s->SAD_p()) / double(s->FFD_p());
      sad = IntegerText(s->SAD_p());
    }
  } else {
    TDRR* d = Beam->DRR.get();
    if (!d || !d->CTMatice) throw EVemraError("The beam has no DRR");
    image = d;
    own = d->CTMatice.get();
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
    burnt = d->VytvoreniDCMMatice(study, Beam, StructureList);
    if (!burnt) throw EVemraError("The DRR's burnt-in copy could not be made");
    pixels = burnt.get();
  }
  const int32_t rows = pixels->Rows(), columns = pixels->Columns();
  if (rows <= 0 || columns <= 0) throw EVemraError("The image has no pixels");
  if (rows > 65535 || columns > 65535) throw EVemraError("The image has more than 65535 rows or columns");
  if (int64_t(rows) * columns * 2 > int64_t(0xFFFFFFF0u) - 4096) throw EVemraError("The image is too large");
  bool beyond12Bits = false;
  for (int32_t i = 0; i < rows; ++i) {
    const auto& row = pixels->Matice[size_t(i)];
    if (int64_t(row.size()) < columns) throw EVemraError("Row " + std::to_string(i) + " of the image is short");
    for (int32_t j = 0; j < columns && !beyond12Bits; ++j) beyond12Bits = row[size_t(j)] > 4095;
  }
  const double p = std::max(own->PixelSize_p().X, own->PixelSize_p().Y);
  const std::string spacing = FixedText(p * k, 7, 5);

  std::string studyUID = Std(study->SOPI_UID_P());
  if (!IsValidUID(studyUID)) {
    studyUID = UIDRoot() + "." + idComponent;
    CheckBuiltUID(studyUID, "(0020,000D)");
  }
  // Every export is a new instance in a series of its own: an image exported again after a
  // change must not be taken for the one the archive already holds.
  const std::string instanceUID = FreshInstanceUID(kind, "(0008,0018)");
  const std::string seriesUID = instanceUID + ".1";
  CheckBuiltUID(seriesUID, "(0020,000E)");
  const std::string planReference =
      ReferenceUID(Plan->SOPI_UID_p(), study->Rez(0)->SerI_UID_p(), "", now, "(0008,1155)");

  // The isocentre on its slice, in patient coordinates.
  T3DPointR iso = Beam->VypocetIsocentraZBoduCPS(Beam->Uhel.PocG, Beam->Uhel.PocStul);
  const TCTRez& isoSlice = IsocentreSlice(*Beam, *study, iso.z);
  iso.z = isoSlice.Souradnice_p();
  const T3DPointR d = isoSlice.ShiftBodu_VmrToDicom(iso);
  if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z) || d.x == NoPoint3DR.x) {
    throw EVemraError("The isocentre has no patient coordinates");
  }
  const std::string isocentre = A == 11 ? JoinValues({RoundedText(d.x), RoundedText(d.y), RoundedText(d.z)})
                                        : JoinValues({FixedText(d.x, 5, 2), FixedText(d.y, 5, 2), FixedText(d.z, 5, 2)});
  const TRectR rect = sim ? static_cast<TSimImg*>(image)->GetMMRect() : static_cast<TDRR*>(image)->GetMMRect();
  const std::string position = FixedText(k * rect.Left, 7, 2) + "\\" + FixedText(-k * rect.Bottom, 7, 2);
  const std::string sex(PatientSexOfBirthNumber(PatientID));
  const std::string number = (A == 2 || A == 3 || A == 15) ? IntegerText(Beam->Cislo_p()) : (sim ? "7" : "6");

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
  out.Add("(0008,0008)", "CS", sim ? "ORIGINAL\\SECONDARY\\SIMULATOR" : "DERIVED\\SECONDARY\\DRR");
  out.Add("(0008,0012)", "DA", DicomDate(now));
  out.Add("(0008,0013)", "TM", DicomTime(now));
  out.Add("(0008,0014)", "UI", InstanceCreatorUID());
  out.Add("(0008,0016)", "UI", kRTImageStorage);
  out.Add("(0008,0018)", "UI", instanceUID);
  out.Add("(0008,0020)", "DA", DicomDate(studyDate));
  out.Add("(0008,0023)", "DA", "");
  out.Add("(0008,0030)", "TM", DicomTime(studyDate));
  out.Add("(0008,0033)", "TM", "");
  out.Add("(0008,0050)", "SH", "");
  out.Add("(0008,0060)", "CS", "RTIMAGE");
  out.Add("(0008,0064)", "CS", "WSD");
  out.Add("(0008,0070)", "LO", "K+L");
  out.AddFitted("(0008,0080)", "LO", WriterSettings().Department());
  out.Add("(0008,0090)", "PN", "");
  out.Add("(0008,1010)", "SH", "");
  out.Add("(0008,1030)", "LO", "");
  out.Add("(0008,103E)", "LO", "");
  out.Add("(0008,1070)", "PN", "");
  out.Add("(0008,1090)", "LO", QStringLiteral("TPS VemrA, version ") + version);
  out.AddFitted("(0010,0010)", "PN", FamilyName + u'^' + GivenName);
  out.Add("(0010,0020)", "LO", PatientID);
  out.Add("(0010,0030)", "DA", DatumNarozeniZRodnehoCisla(PatientID));
  out.Add("(0010,0040)", "CS", sex);
  out.Add("(0010,1010)", "AS", VekPacientaDICOM(PatientID));
  out.Add("(0010,4000)", "LT", "");
  out.Add("(0018,0015)", "CS", "");
  out.Add("(0018,1012)", "DA", DicomDate(now));
  out.Add("(0018,1014)", "TM", DicomTime(now));
  out.Add("(0018,1016)", "LO", "K+L");
  out.Add("(0018,1020)", "LO", version);
  out.Add("(0018,1030)", "LO", "");
  out.Add("(0020,000D)", "UI", studyUID);
  out.Add("(0020,000E)", "UI", seriesUID);
  if (A == 15) out.AddFitted("(0020,0010)", "SH", StudyIdentifier);
  else if (A == 11) out.Add("(0020,0010)", "SH", "1");
  else out.AddFitted("(0020,0010)", "SH", study->Popis_p().left(64));
  out.Add("(0020,0011)", "IS", number);
  out.Add("(0020,0013)", "IS", number);
  out.Add("(0028,0002)", "US", "1");
  out.Add("(0028,0004)", "CS", "MONOCHROME2");
  out.Add("(0028,0006)", "US", "0");
  out.Add("(0028,0010)", "US", IntegerText(rows));
  out.Add("(0028,0011)", "US", IntegerText(columns));
  out.Add("(0028,0030)", "DS", spacing + "\\" + spacing);
  out.Add("(0028,0034)", "IS", "1\\1");
  out.Add("(0028,0100)", "US", "16");
  // A reader honours Bits Stored: values beyond 12 bits are declared as 16 bits, not masked.
  out.Add("(0028,0101)", "US", beyond12Bits ? "16" : "12");
  out.Add("(0028,0102)", "US", beyond12Bits ? "15" : "11");
  out.Add("(0028,0103)", "US", "0");
  out.AddFitted("(3002,0002)", "SH", QString::fromLatin1(sim ? "Sim of F.No. " : "DRR of F.No. ") +
                                         QString::number(Beam->Cislo_p()));
  out.Add("(3002,0004)", "ST", "");
  out.Add("(3002,000C)", "CS", "NORMAL");
  out.Add("(3002,000E)", "DS", "");
  out.Add("(3002,0011)", "DS", spacing + "\\" + spacing);
  out.Add("(3002,0012)", "DS", position);
  if (A == 8) out.Add("(3002,0020)", "SH", "Linac");
  else out.AddFitted("(3002,0020)", "SH", Beam->OzarJmeno_p());
  if (!sad.empty()) {
    out.Add("(3002,0022)", "DS", sad);
    out.Add("(3002,0026)", "DS", sad);
  }
  out.Add("(3003,0010)", "LO", "");
  out.Add("(300A,011E)", "DS", Angle(Beam->Uhel.PocG));
  out.Add("(300A,0120)", "DS", Angle(Beam->Kolimace.Uhel));
  out.Add("(300A,0122)", "DS", Angle(Beam->Uhel.PocStul));
  out.Add("(300A,0125)", "DS", "0");
  out.Add("(300A,012C)", "DS", isocentre);
  out.AddReference("(300C,0002)", kRTPlanStorage, QString::fromStdString(planReference));
  out.Add("(300C,0006)", "IS", IntegerText(Beam->Cislo_p()));
  out.AddBin("(7FE0,0010)", "OW", data);
  const ByteArray dataSet = out.TakeDataSet();
  return PDataPacket(dataSet, PCID);
}

}  // namespace

bool DICOM_DRR_SimImg(ByteArray& Data, bool SimImg, uint8_t PCID, std::string_view TrSynt, TBeam* Beam,
                      TOzarovaciPlan* Plan, const QString& GivenName, const QString& FamilyName,
                      const QString& PatientID, const QString& /*Reserved1*/, const QString& StudyIdentifier,
                      const QString& /*Reserved2*/, const QString& StructureList, const TDICOMKomunikace* Destination) {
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
