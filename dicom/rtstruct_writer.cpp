// The RT Structure Set writer: the structures to write (the study's and the run's own), the
// common modules, the referenced frame of reference and the three ROI sequences.

#include "dicom/rtstruct_writer.h"

#include "beam/beam.h"
#include "core/clock.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/shared_procedures.h"
#include "core/stream.h"
#include "core/text_compare.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "dicom/data_elements.h"
#include "dicom/destination_codes.h"
#include "dicom/dicom_nodes.h"
#include "dicom/patient_values.h"
#include "dicom/rt_writer_frame.h"
#include "geometry/envelopes.h"
#include "geometry/text_routines.h"
#include "geometry/transforms3d.h"
#include "machines/bolus.h"
#include "plan/plan.h"

#include <QStringList>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Written as the SOP Class UID of the data set; the Detached Study Management class below is used
// where the study is referenced.
constexpr std::string_view kRTStructureSetStorage = "1.2.840.10008.5.1.4.1.1.481.3";
constexpr std::string_view kDetachedStudyManagement = "1.2.840.10008.3.1.2.3.2";
constexpr std::string_view kCTImageStorage = "1.2.840.10008.5.1.4.1.1.2";
constexpr std::string_view kMRImageStorage = "1.2.840.10008.5.1.4.1.1.4";

// The run's own structures carry these names; Collect refuses to run when the study already holds
// a structure of the same name, so two ROIs never share one.
const QString kIsocentreName = QStringLiteral("I_tmp_for_VSim");
const QString kBolusName = QStringLiteral("Bolus_tmp");

// Converts to UTF-8, as QString::toStdString does, for exception messages and for UIDs that are
// built as std::string.
std::string Std(const QString& s) { return s.toStdString(); }

// Only non-reconstructed transverse slices take contours and appear in the frame of reference's
// Contour Image Sequence, so every image a contour references is also listed there.
bool IsContourSlice(const TCTRez& r) { return !r.Rekonstrukce_p() && r.TypeOfSlice() == transverzalni; }

// One curve to write on one slice.
struct TCurveOnSlice {
  // slice and sliceIndex name the same slice: the pointer gives the geometry and image class, the
  // index gives ImageInstance.
  const TCTRez* slice;
  size_t sliceIndex;
  // Borrowed, not owned: it points into a study curve, a bolus contour or the run's
  // isocentrePoint_, so the study, the plan and the run must outlive the TRoi.
  const ArrayOfRPoints* points;
};

// One structure as the three ROI sequences see it.
struct TRoi {
  // Written as ROI Number, Referenced ROI Number and Observation Number alike, which links the
  // three sequences; unselected structures leave gaps.
  int32_t number = 0;  // place in the structure list, from 1
  QString name;
  TTypyStruktur type = Nothing;
  TColor color = 0;
  std::vector<TCurveOnSlice> curves;  // slice by slice, each slice's curves in list order
};

// These types are written as POINT contours and may have a single point; all others need at least
// four.
bool IsPointType(TTypyStruktur t) { return t == Marker || t == SIsoc; }

// (3006,00A4) by structure type; empty for the types the receiving systems do not know.
QString InterpretedType(const TRoi& roi) {
  switch (roi.type) {
    case Body: return QStringLiteral("EXTERNAL");
    case TV: {
      const QString head = roi.name.left(3).toUpper();
      if (roi.name.size() >= 3 && (head == u"PTV" || head == u"CTV" || head == u"GTV")) return head;
      return QStringLiteral("TREATED_VOLUME");
    }
    case ROI: return QStringLiteral("ORGAN");
    case Marker: return QStringLiteral("MARKER");
    case SIsoc: return QStringLiteral("ISOCENTER");
    default: return QString();
  }
}

// The image SOP instance of a slice; one without its own is named after the first slice.
QString ImageInstance(const TCTStudy& S, size_t i) {
  // A slice without its own UID gets the first slice's UID plus "." and its index, e.g.
  // "<first>.4" for index 4; the writer checks beforehand that the first slice has a UID.
  const TCTRez& r = *S.Rez(int32_t(i));
  if (!r.SOPInst_UID_p().isEmpty()) return r.SOPInst_UID_p();
  return S.Rez(0)->SOPInst_UID_p() + u'.' + QString::number(i);
}

// A negative kV marks an MR slice; every other slice is referenced as CT.
std::string_view ImageClass(const TCTRez& r) { return r.kV_p() < 0.0f ? kMRImageStorage : kCTImageStorage; }

// Holds the study, plan and destination code for Collect, and the storage of the isocentre point
// that the returned TRoi points to, so the run must live as long as its result.
class TStructureSetRun {
 public:
  TStructureSetRun(const TCTStudy& study, const TOzarovaciPlan* plan, TDestinationCode app)
      : S(study), P(plan), A(app) {}

  // The structures of the study (selected ones with a transverse curve) and the run's own.
  std::vector<TRoi> Collect(const QString& selection) {
    const TStructury* set = S.Struktury_p();
    const int32_t count = set ? set->Count() : 0;
    // The isocentre structure needs a destination that adds it and a first beam; its position
    // comes from that beam.
    const bool isocentre = P && AddsIsocentreStructure(A) && P->PocetPoli() > 0 && P->Pole(0);
    const TVemraList* bolus = P && P->Bolus_p() ? P->Bolus_p()->Kontura.get() : nullptr;
    const bool withBolus = bolus && bolus->Count() > 0;
    // A study without structures is still sent when the destination adds the isocentre structure.
    if (count == 0 && !(P && AddsIsocentreStructure(A))) throw EVemraError("No structures, no transfer.");
    // The run never touches a structure it did not make.
    if (isocentre && set && set->ExistujeTatoStruktura(kIsocentreName)) {
      throw EVemraError("The study already holds a structure named \"" + Std(kIsocentreName) + "\"");
    }
    if (withBolus && set && set->ExistujeTatoStruktura(kBolusName)) {
      throw EVemraError("The study already holds a structure named \"" + Std(kBolusName) + "\"");
    }

    // The selection holds one flag per place in the structure list, e.g. "1;0;1" picks places 1
    // and 3; places beyond the fields are not picked, and an empty selection picks all.
    const QStringList fields = selection.split(u';');
    std::vector<TRoi> rois;
    for (int32_t i = 0; i < count; ++i) {
      const TStructura* s = set->Struktura(i);
      if (!s) throw EVemraError("The structure set holds an empty entry at place " + std::to_string(i + 1));
      const bool selected = selection.isEmpty() || (i < fields.size() && fields[i] == u"1");
      // A structure the study reports no slice for (index below 0) is left out even when selected.
      if (!selected || S.IndexRezuSelStruktury(s->Popis_p()) < 0) continue;
      TRoi roi{i + 1, s->Popis_p(), s->GetTypStruktury(), s->Color_p(), {}};
      // Curves go in slice-list order, each slice's curves in their own order, and only from
      // contour slices.
      for (int32_t k = 0; k < S.PocetRezu(); ++k) {
        const TCTRez* r = S.Rez(k);
        if (!r || !IsContourSlice(*r)) continue;
        const TObrysStruktury* o = r->ZiskejObrysStruktury(s->Popis_p());
        if (!o) continue;
        for (int32_t c = 0; c < o->PocetKrivek(); ++c) roi.curves.push_back({r, size_t(k), &o->Krivka(c).BodyKrivky});
      }
      rois.push_back(std::move(roi));
    }
    // The run's own ROIs are numbered after the whole list, so they never collide with a study
    // place; the isocentre takes its number even when it is not written (e.g. 5 structures give
    // bolus 7).
    int32_t next = count + 1;
    if (isocentre) {
      // The first beam's x and y become a one-point curve; z only picks the nearest transverse
      // slice.
      const T3DPointR& cps = P->Pole(0)->BodCPS_p();
      isocentrePoint_ = {{cps.x, cps.y}};
      TRoi roi{next++, kIsocentreName, SIsoc, TColor(0x0000FFFF), {}};
      // Written when a transverse slice takes the point; its curve only from a contour slice.
      int32_t at = -1;
      // Without such a slice there is no isocentre ROI; on a reconstructed slice the ROI is
      // written with no contour.
      if (const TCTRez* r = S.NejblizsiTrRez(cps.z, at)) {
        if (IsContourSlice(*r)) roi.curves.push_back({r, size_t(at), &isocentrePoint_});
        rois.push_back(std::move(roi));
      }
    }
    if (withBolus) {
      TRoi roi{next++, kBolusName, ROI, TColor(0x0000FFFF), {}};
      std::vector<TCurveOnSlice> placed;
      for (int32_t c = 0; c < bolus->Count(); ++c) {
        const TKonturaBolusu* k = bolus->ItemAs<TKonturaBolusu>(c);
        // Only transverse bolus contours are placed.
        if (!k || k->TypRezu != transverzalni) continue;
        int32_t at = -1;
        const TCTRez* r = S.NejblizsiTrRez(k->Sour, at);
        if (!r) continue;
        // One bolus contour per slice: the first nearest to it.
        bool taken = false;
        // Linear check against slices already placed, so a later contour nearest the same slice is
        // dropped.
        for (const TCurveOnSlice& p : placed) taken = taken || p.slice == r;
        if (!taken) placed.push_back({r, size_t(at), &k->Bod});
      }
      // Slice by slice in list order, as the study's structures.
      for (int32_t k = 0; k < S.PocetRezu(); ++k) {
        const TCTRez* r = S.Rez(k);
        if (!r || !IsContourSlice(*r)) continue;
        for (const TCurveOnSlice& p : placed) {
          if (p.slice == r) roi.curves.push_back(p);
        }
      }
      // The ROI is kept once any contour was placed, even when none lands on a contour slice and
      // it ends up without curves.
      if (!placed.empty()) rois.push_back(std::move(roi));
    }
    return rois;
  }

 private:
  const TCTStudy& S;
  const TOzarovaciPlan* P;
  TDestinationCode A;
  ArrayOfRPoints isocentrePoint_;
};

// The points of a curve as Contour Data; the number written, 0 when the curve is not written.
size_t ContourData(const TCurveOnSlice& c, TTypyStruktur type, TDestinationCode app, std::string& data) {
  const size_t points = c.points->size();
  // Returns 0, so the curve is skipped, for an empty curve or a non-point curve of fewer than four
  // points.
  if (points < 1 || (!IsPointType(type) && points < 4)) return 0;
  // For destinations that omit the closing point the last stored point is left out: 5 stored
  // points are written as 4, and a one-point marker writes none.
  const size_t n = OmitsClosingContourPoint(app) ? points - 1 : points;
  data.clear();
  for (size_t i = 0; i < n; ++i) {
    // Each slice point is placed in 3D from the slice's identification, then shifted into DICOM
    // patient coordinates.
    const T3DPointR p = SlicePointTo3D((*c.points)[i], c.slice->IdentifikaceRezu_p(), TRectR{});
    const T3DPointR d = c.slice->ShiftBodu_VmrToDicom(p);
    // A non-finite result or the NoPoint3DR marker stops the whole run rather than writing a wrong
    // point.
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z) || d.x == NoPoint3DR.x) {
      throw EVemraError("A contour point has no patient coordinates");
    }
    if (i > 0) data += '\\';
    // Coordinates and points are joined with backslashes into one x\y\z\x\y\z… value.
    data += FixedText(d.x, 5, 2) + '\\' + FixedText(d.y, 5, 2) + '\\' + FixedText(d.z, 5, 2);
  }
  return n;
}

ByteArray WriteStructureSet(uint8_t PCID, std::string_view TrSynt, const QString& GivenName, const QString& FamilyName,
                            const QString& PatientID, const TCTStudy* Study, const TOzarovaciPlan* Plan,
                            const QString& RoiSelection, const TDICOMKomunikace* Destination) {
  // A nil destination counts as Latin-1.
  const bool latin1 = Destination ? Destination->Filtruj : true;
  const TDestinationCode A = DestinationCodeOf(Destination);
  if (!Study) throw EVemraError("There is no study, so no transfer, sorry.");
  const TCTStudy& S = *Study;
  TStructureSetRun run(S, Plan, A);
  // Structures are collected before the slice checks, so their errors are reported first.
  const std::vector<TRoi> rois = run.Collect(RoiSelection);
  // The first slice and its UID are required because ImageInstance names UID-less slices after it.
  if (S.PocetRezu() <= 0 || !S.Rez(0) || S.Rez(0)->SOPInst_UID_p().isEmpty()) {
    throw EVemraError("SOP Instance UID does not exist. No transfer, sorry.");
  }
  // Every later loop dereferences each slice, so any missing one stops the run here.
  for (int32_t i = 0; i < S.PocetRezu(); ++i) {
    if (!S.Rez(i)) throw EVemraError("The study's slice " + std::to_string(i) + " is missing");
  }
  const TCTRez& first = *S.Rez(0);
  const QDateTime now = vemra_clock::Now();
  const QDateTime studyDate = OleToDateTime(S.Datum_p());
  const std::string idComponent = UIDComponent(Std(DigitsOfString(PatientID)));

  TDataSetWriter out(TrSynt, latin1);

  const QString setUID = S.Struktury_p() ? S.Struktury_p()->SOPI_UID_p() : QString();
  // The series UID is the set UID plus ".1", checked as built.
  const std::string seriesUID = Std(setUID) + ".1";
  CheckBuiltUID(seriesUID, dcm::SeriesInstanceUID.tag);
  std::string studyUID = Std(S.SOPI_UID_P());
  // A study without a UID gets the root plus the patient-ID digits as component.
  if (studyUID.empty()) {
    studyUID = UIDRoot() + "." + idComponent;
    CheckBuiltUID(studyUID, dcm::StudyInstanceUID.tag);
  }
  std::string imageSeries = Std(first.SerI_UID_p());
  if (imageSeries.empty()) {
    // Cut to 62 characters after the last whole component, then the series number.
    std::string base = UIDRoot() + "." + idComponent;
    if (base.size() > 62) {
      // E.g. a 70-character base whose 63rd character is a dot is cut to 62; otherwise it is cut
      // at the last dot within the first 62, and with no dot the base is empty and the result is
      // ".3".
      const size_t dot = base[62] == '.' ? 62 : base.substr(0, 62).rfind('.');
      base = base.substr(0, dot == std::string::npos ? 0 : dot);
    }
    imageSeries = base + ".3";
    CheckBuiltUID(imageSeries, dcm::RTReferencedSeriesSequence.tag);
  }

  // Each optional element below is written only when its destination predicate holds for A.
  if (WritesInstanceCreation(A)) {
    out.Add(dcm::InstanceCreationDate, DicomDate(now));
    out.Add(dcm::InstanceCreationTime, DicomTime(now));
    out.Add(dcm::InstanceCreatorUID, InstanceCreatorUID());
  }
  out.Add(dcm::SOPClassUID, kRTStructureSetStorage);
  out.Add(dcm::SOPInstanceUID, setUID);
  // Study date and time come from the study's OLE date; the set's own date and time below use the
  // clock's now.
  out.Add(dcm::StudyDate, DicomDate(studyDate));
  out.Add(dcm::SeriesDate, "");
  out.Add(dcm::StudyTime, DicomTime(studyDate));
  out.Add(dcm::SeriesTime, "");
  out.Add(dcm::AccessionNumber, "");
  out.Add(dcm::Modality, "RTSTRUCT");
  out.Add(dcm::Manufacturer, NamesPairingSystemAsManufacturer(A) ? "Philips" : "K+L");
  out.AddFitted(dcm::InstitutionName, WriterSettings().Department());
  out.Add(dcm::ReferringPhysicianName, "");
  if (WritesStationName(A)) out.AddFitted(dcm::StationName, GetComputerNameText());
  if (WritesStructureStudyDescription(A)) out.AddFitted(dcm::StudyDescription, S.Popis_p());
  out.Add(dcm::SeriesDescription, "");
  out.AddFitted(dcm::OperatorsName, S.Schvalil_p());
  out.Add(dcm::ManufacturerModelName, QStringLiteral("TPS VemrA, version ") + ProjectVersion());
  if (WritesStructureReferencedStudy(A)) {
    out.AddReference(dcm::ReferencedStudySequence, kDetachedStudyManagement, S.SOPI_UID_P());
  }
  // Written as Family^Given, fitted to the element.
  out.AddFitted(dcm::PatientName, FamilyName + u'^' + GivenName);
  out.Add(dcm::PatientID, PatientID);
  // Birth date, sex and age are all derived from the patient ID.
  out.Add(dcm::PatientBirthDate, DatumNarozeniZRodnehoCisla(PatientID));
  out.Add(dcm::PatientSex, PatientSexOfBirthNumber(PatientID));
  out.Add(dcm::PatientAge, VekPacientaDICOM(PatientID));
  out.Add(dcm::SoftwareVersions, "");
  out.Add(dcm::ProtocolName, "");
  if (WritesStructurePatientPosition(A)) {
    // Anything but HFP, FFS or FFP is written as HFS.
    std::string_view position = "HFS";
    switch (S.PolohaPac_p()) {
      case HFP: position = "HFP"; break;
      case FFS: position = "FFS"; break;
      case FFP: position = "FFP"; break;
      default: break;
    }
    out.Add(dcm::PatientPosition, position);
  }
  out.Add(dcm::StudyInstanceUID, studyUID);
  out.Add(dcm::SeriesInstanceUID, seriesUID);
  out.AddFitted(dcm::StudyID, S.Popis_p());
  out.Add(dcm::SeriesNumber, "3");
  out.Add(dcm::InstanceNumber, NumbersStructureSetOne(A) ? "1" : "");
  // The label is required to hold a value: a plan without a name, or a study without a
  // description where that is the source, gives a fixed one.
  QString label = out.Text(!LabelsStructureSetByStudy(A) && Plan ? Plan->Nazev_p() : S.Popis_p());
  if (label.trimmed().isEmpty()) label = QStringLiteral("RTSTRUCT");
  out.AddCut(dcm::StructureSetLabel, label);
  out.Add(dcm::StructureSetName, "");
  if (WritesStructureSetDescription(A)) out.Add(dcm::StructureSetDescription, "");
  out.Add(dcm::StructureSetDate, DicomDate(now));
  out.Add(dcm::StructureSetTime, DicomTime(now));

  // Referenced Frame of Reference: every contour slice of the study.
  out.BeginSequence(dcm::ReferencedFrameOfReferenceSequence);
  out.BeginItem();
  out.Add(dcm::FrameOfReferenceUID, first.Fr_UID_p());
  out.BeginSequence(dcm::RTReferencedStudySequence);
  out.BeginItem();
  out.Add(dcm::ReferencedSOPClassUID, kDetachedStudyManagement);
  out.Add(dcm::ReferencedSOPInstanceUID, S.SOPI_UID_P());
  out.BeginSequence(dcm::RTReferencedSeriesSequence);
  out.BeginItem();
  out.Add(dcm::SeriesInstanceUID, imageSeries);
  out.BeginSequence(dcm::ContourImageSequence);
  for (int32_t i = 0; i < S.PocetRezu(); ++i) {
    const TCTRez& r = *S.Rez(i);
    if (!IsContourSlice(r)) continue;
    out.BeginItem();
    out.Add(dcm::ReferencedSOPClassUID, ImageClass(r));
    out.Add(dcm::ReferencedSOPInstanceUID, ImageInstance(S, size_t(i)));
    if (WritesReferencedFrameNumber(A)) out.Add(dcm::ReferencedFrameNumber, "0");
    out.EndItem();
  }
  out.EndSequence();
  out.EndItem();
  out.EndSequence();
  out.EndItem();
  out.EndSequence();
  out.EndItem();
  out.EndSequence();

  out.BeginSequence(dcm::StructureSetROISequence);
  // One item per collected ROI, in Collect order, including ROIs written without contours.
  for (const TRoi& roi : rois) {
    out.BeginItem();
    out.Add(dcm::ROINumber, IntegerText(roi.number));
    out.Add(dcm::ReferencedFrameOfReferenceUID, first.Fr_UID_p());
    out.AddFitted(dcm::ROIName, roi.name);
    if (WritesROIVolume(A)) out.Add(dcm::ROIVolume, "");
    out.Add(dcm::ROIGenerationAlgorithm, WritesGenerationAlgorithm(A) ? "SEMIAUTOMATIC" : "");
    out.EndItem();
  }
  out.EndSequence();

  out.BeginSequence(dcm::ROIContourSequence);
  std::string data;
  for (const TRoi& roi : rois) {
    out.BeginItem();
    int32_t red = 0, green = 0, blue = 0;
    // The display colour is written as the three components of the ROI colour.
    SplitColorRGB(roi.color, red, green, blue);
    out.Add(dcm::ROIDisplayColor, JoinValues({IntegerText(red), IntegerText(green), IntegerText(blue)}));
    // The Contour Sequence only when a curve is written: an empty one is no valid sequence.
    bool open = false;
    for (const TCurveOnSlice& c : roi.curves) {
      // data is reused for every curve and refilled by ContourData when it returns a count.
      const size_t n = ContourData(c, roi.type, A, data);
      if (n == 0) continue;
      // The sequence is opened at the first written curve and closed after the last.
      if (!open) out.BeginSequence(dcm::ContourSequence);
      open = true;
      out.BeginItem();
      out.BeginSequence(dcm::ContourImageSequence);
      out.BeginItem();
      out.Add(dcm::ReferencedSOPClassUID, ImageClass(*c.slice));
      out.Add(dcm::ReferencedSOPInstanceUID, ImageInstance(S, c.sliceIndex));
      if (WritesReferencedFrameNumber(A)) out.Add(dcm::ReferencedFrameNumber, "0");
      out.EndItem();
      out.EndSequence();
      out.Add(dcm::ContourGeometricType, IsPointType(roi.type) ? "POINT" : "CLOSED_PLANAR");
      // The count written is the one after any closing point was left out.
      out.Add(dcm::NumberOfContourPoints, IntegerText(int64_t(n)));
      out.Add(dcm::ContourData, data);
      out.EndItem();
    }
    if (open) out.EndSequence();
    // Links this item to the ROI of the same number in the Structure Set ROI Sequence.
    out.Add(dcm::ReferencedROINumber, IntegerText(roi.number));
    out.EndItem();
  }
  out.EndSequence();

  out.BeginSequence(dcm::RTROIObservationsSequence);
  for (const TRoi& roi : rois) {
    out.BeginItem();
    out.Add(dcm::ObservationNumber, IntegerText(roi.number));
    out.Add(dcm::ReferencedROINumber, IntegerText(roi.number));
    if (LabelsObservations(A)) {
      // The run's isocentre structure, matched by name ignoring ASCII case, gets a fixed label;
      // any other ROI is labelled with its interpreted type.
      out.Add(dcm::ROIObservationLabel, SameTextIgnoringAsciiCase(roi.name, kIsocentreName)
                                            ? QStringLiteral("RPVemra2000")
                                            : InterpretedType(roi));
    }
    out.Add(dcm::RTROIInterpretedType, InterpretedType(roi));
    out.Add(dcm::ROIInterpreter, "");
    out.EndItem();
  }
  out.EndSequence();
  const ByteArray dataSet = out.TakeDataSet();
  // The finished data set is wrapped in one data-transfer packet for the given presentation
  // context.
  return PDataPacket(dataSet, PCID);
}

}  // namespace

// Data is cleared first and is set only on success; any exception gives false, an empty Data and
// one line on the error output.
bool DICOM_RT_Structure_Set(ByteArray& Data, uint8_t PCID, std::string_view TrSynt, const QString& GivenName,
                            const QString& FamilyName, const QString& PatientID, const QString& /*Reserved*/,
                            const TCTStudy* Study, const TOzarovaciPlan* Plan, const QString& RoiSelection,
                            const TDICOMKomunikace* Destination) {
  Data.clear();
  try {
    Data = WriteStructureSet(PCID, TrSynt, GivenName, FamilyName, PatientID, Study, Plan, RoiSelection, Destination);
    return true;
  } catch (const std::exception& e) {
    Data.clear();
    error_output::WriteLine("Unit: YDICOMProcedures, function: DICOM_RT_Structure_Set; Error: " +
                            std::string(e.what()));
  } catch (...) {
    Data.clear();
    error_output::WriteLine(
        std::string_view("Unit: YDICOMProcedures, function: DICOM_RT_Structure_Set; Error: unknown failure"));
  }
  return false;
}
