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

constexpr std::string_view kRTStructureSetStorage = "1.2.840.10008.5.1.4.1.1.481.3";
constexpr std::string_view kDetachedStudyManagement = "1.2.840.10008.3.1.2.3.2";
constexpr std::string_view kCTImageStorage = "1.2.840.10008.5.1.4.1.1.2";
constexpr std::string_view kMRImageStorage = "1.2.840.10008.5.1.4.1.1.4";

const QString kIsocentreName = QStringLiteral("I_tmp_for_VSim");
const QString kBolusName = QStringLiteral("Bolus_tmp");

std::string Std(const QString& s) { return s.toStdString(); }

bool IsContourSlice(const TCTRez& r) { return !r.Rekonstrukce_p() && r.TypeOfSlice() == transverzalni; }

// One curve to write on one slice.
struct TCurveOnSlice {
  const TCTRez* slice;
  size_t sliceIndex;
  const ArrayOfRPoints* points;
};

// One structure as the three ROI sequences see it.
struct TRoi {
  int32_t number = 0;  // place in the structure list, from 1
  QString name;
  TTypyStruktur type = Nothing;
  TColor color = 0;
  std::vector<TCurveOnSlice> curves;  // slice by slice, each slice's curves in list order
};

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
  const TCTRez& r = *S.Rez(int32_t(i));
  if (!r.SOPInst_UID_p().isEmpty()) return r.SOPInst_UID_p();
  return S.Rez(0)->SOPInst_UID_p() + u'.' + QString::number(i);
}

std::string_view ImageClass(const TCTRez& r) { return r.kV_p() < 0.0f ? kMRImageStorage : kCTImageStorage; }

class TStructureSetRun {
 public:
  TStructureSetRun(const TCTStudy& study, const TOzarovaciPlan* plan, uint8_t app) : S(study), P(plan), A(app) {}

  // The structures of the study (selected ones with a transverse curve) and the run's own.
  std::vector<TRoi> Collect(const QString& selection) {
    const TStructury* set = S.Struktury_p();
    const int32_t count = set ? set->Count() : 0;
    const bool isocentre = P && A == 11 && P->PocetPoli() > 0 && P->Pole(0);
    const TVemraList* bolus = P && P->Bolus_p() ? P->Bolus_p()->Kontura.get() : nullptr;
    const bool withBolus = bolus && bolus->Count() > 0;
    if (count == 0 && !(P && A == 11)) throw EVemraError("No structures, no transfer.");
    // The run never touches a structure it did not make.
    if (isocentre && set && set->ExistujeTatoStruktura(kIsocentreName)) {
      throw EVemraError("The study already holds a structure named \"" + Std(kIsocentreName) + "\"");
    }
    if (withBolus && set && set->ExistujeTatoStruktura(kBolusName)) {
      throw EVemraError("The study already holds a structure named \"" + Std(kBolusName) + "\"");
    }

    const QStringList fields = selection.split(u';');
    std::vector<TRoi> rois;
    for (int32_t i = 0; i < count; ++i) {
      const TStructura* s = set->Struktura(i);
      if (!s) throw EVemraError("The structure set holds an empty entry at place " + std::to_string(i + 1));
      const bool selected = selection.isEmpty() || (i < fields.size() && fields[i] == u"1");
      if (!selected || S.IndexRezuSelStruktury(s->Popis_p()) < 0) continue;
      TRoi roi{i + 1, s->Popis_p(), s->GetTypStruktury(), s->Color_p(), {}};
      for (int32_t k = 0; k < S.PocetRezu(); ++k) {
        const TCTRez* r = S.Rez(k);
        if (!r || !IsContourSlice(*r)) continue;
        const TObrysStruktury* o = r->ZiskejObrysStruktury(s->Popis_p());
        if (!o) continue;
        for (int32_t c = 0; c < o->PocetKrivek(); ++c) roi.curves.push_back({r, size_t(k), &o->Krivka(c).BodyKrivky});
      }
      rois.push_back(std::move(roi));
    }
    int32_t next = count + 1;
    if (isocentre) {
      const T3DPointR& cps = P->Pole(0)->BodCPS_p();
      isocentrePoint_ = {{cps.x, cps.y}};
      TRoi roi{next++, kIsocentreName, SIsoc, TColor(0x0000FFFF), {}};
      // Written when a transverse slice takes the point; its curve only from a contour slice.
      int32_t at = -1;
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
        if (!k || k->TypRezu != transverzalni) continue;
        int32_t at = -1;
        const TCTRez* r = S.NejblizsiTrRez(k->Sour, at);
        if (!r) continue;
        // One bolus contour per slice: the first nearest to it.
        bool taken = false;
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
      if (!placed.empty()) rois.push_back(std::move(roi));
    }
    return rois;
  }

 private:
  const TCTStudy& S;
  const TOzarovaciPlan* P;
  uint8_t A;
  ArrayOfRPoints isocentrePoint_;
};

// The points of a curve as Contour Data; the number written, 0 when the curve is not written.
size_t ContourData(const TCurveOnSlice& c, TTypyStruktur type, uint8_t app, std::string& data) {
  const size_t points = c.points->size();
  if (points < 1 || (!IsPointType(type) && points < 4)) return 0;
  const size_t n = app == 16 ? points - 1 : points;
  data.clear();
  for (size_t i = 0; i < n; ++i) {
    const T3DPointR p = SlicePointTo3D((*c.points)[i], c.slice->IdentifikaceRezu_p(), TRectR{});
    const T3DPointR d = c.slice->ShiftBodu_VmrToDicom(p);
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z) || d.x == NoPoint3DR.x) {
      throw EVemraError("A contour point has no patient coordinates");
    }
    if (i > 0) data += '\\';
    data += FixedText(d.x, 5, 2) + '\\' + FixedText(d.y, 5, 2) + '\\' + FixedText(d.z, 5, 2);
  }
  return n;
}

ByteArray WriteStructureSet(uint8_t PCID, std::string_view TrSynt, const QString& GivenName, const QString& FamilyName,
                            const QString& PatientID, const TCTStudy* Study, const TOzarovaciPlan* Plan,
                            const QString& RoiSelection, const TDICOMKomunikace* Destination) {
  const bool latin1 = Destination ? Destination->Filtruj : true;
  const uint8_t A = Destination ? Destination->Aplikace : 0;
  if (!Study) throw EVemraError("There is no study, so no transfer, sorry.");
  const TCTStudy& S = *Study;
  TStructureSetRun run(S, Plan, A);
  const std::vector<TRoi> rois = run.Collect(RoiSelection);
  if (S.PocetRezu() <= 0 || !S.Rez(0) || S.Rez(0)->SOPInst_UID_p().isEmpty()) {
    throw EVemraError("SOP Instance UID does not exist. No transfer, sorry.");
  }
  for (int32_t i = 0; i < S.PocetRezu(); ++i) {
    if (!S.Rez(i)) throw EVemraError("The study's slice " + std::to_string(i) + " is missing");
  }
  const TCTRez& first = *S.Rez(0);
  const QDateTime now = vemra_clock::Now();
  const QDateTime studyDate = OleToDateTime(S.Datum_p());
  const std::string idComponent = UIDComponent(Std(DigitsOfString(PatientID)));

  TDataSetWriter out(TrSynt, latin1);

  const QString setUID = S.Struktury_p() ? S.Struktury_p()->SOPI_UID_p() : QString();
  const std::string seriesUID = Std(setUID) + ".1";
  CheckBuiltUID(seriesUID, "(0020,000E)");
  std::string studyUID = Std(S.SOPI_UID_P());
  if (studyUID.empty()) {
    studyUID = UIDRoot() + "." + idComponent;
    CheckBuiltUID(studyUID, "(0020,000D)");
  }
  std::string imageSeries = Std(first.SerI_UID_p());
  if (imageSeries.empty()) {
    // Cut to 62 characters after the last whole component, then the series number.
    std::string base = UIDRoot() + "." + idComponent;
    if (base.size() > 62) {
      const size_t dot = base[62] == '.' ? 62 : base.substr(0, 62).rfind('.');
      base = base.substr(0, dot == std::string::npos ? 0 : dot);
    }
    imageSeries = base + ".3";
    CheckBuiltUID(imageSeries, "(3006,0014)");
  }

  if (A != 11) {
    out.Add("(0008,0012)", "DA", DicomDate(now));
    out.Add("(0008,0013)", "TM", DicomTime(now));
    out.Add("(0008,0014)", "UI", InstanceCreatorUID());
  }
  out.Add("(0008,0016)", "UI", kRTStructureSetStorage);
  out.Add("(0008,0018)", "UI", setUID);
  out.Add("(0008,0020)", "DA", DicomDate(studyDate));
  out.Add("(0008,0021)", "DA", "");
  out.Add("(0008,0030)", "TM", DicomTime(studyDate));
  out.Add("(0008,0031)", "TM", "");
  out.Add("(0008,0050)", "SH", "");
  out.Add("(0008,0060)", "CS", "RTSTRUCT");
  out.Add("(0008,0070)", "LO", A == 8 ? "Philips" : "K+L");
  out.AddFitted("(0008,0080)", "LO", WriterSettings().Department());
  out.Add("(0008,0090)", "PN", "");
  if (A != 11) out.AddFitted("(0008,1010)", "SH", GetComputerNameText());
  if (A == 11) out.AddFitted("(0008,1030)", "LO", S.Popis_p());
  out.Add("(0008,103E)", "LO", "");
  out.AddFitted("(0008,1070)", "PN", S.Schvalil_p());
  out.Add("(0008,1090)", "LO", QStringLiteral("TPS VemrA, version ") + ProjectVersion());
  if (A != 11) out.AddReference("(0008,1110)", kDetachedStudyManagement, S.SOPI_UID_P());
  out.AddFitted("(0010,0010)", "PN", FamilyName + u'^' + GivenName);
  out.Add("(0010,0020)", "LO", PatientID);
  out.Add("(0010,0030)", "DA", DatumNarozeniZRodnehoCisla(PatientID));
  out.Add("(0010,0040)", "CS", PatientSexOfBirthNumber(PatientID));
  out.Add("(0010,1010)", "AS", VekPacientaDICOM(PatientID));
  out.Add("(0018,1020)", "LO", "");
  out.Add("(0018,1030)", "LO", "");
  if (A == 11) {
    std::string_view position = "HFS";
    switch (S.PolohaPac_p()) {
      case HFP: position = "HFP"; break;
      case FFS: position = "FFS"; break;
      case FFP: position = "FFP"; break;
      default: break;
    }
    out.Add("(0018,5100)", "CS", position);
  }
  out.Add("(0020,000D)", "UI", studyUID);
  out.Add("(0020,000E)", "UI", seriesUID);
  out.AddFitted("(0020,0010)", "SH", S.Popis_p());
  out.Add("(0020,0011)", "IS", "3");
  out.Add("(0020,0013)", "IS", A == 3 || A == 11 ? "1" : "");
  out.AddFitted("(3006,0002)", "SH", A != 3 && Plan ? Plan->Nazev_p() : S.Popis_p());
  out.Add("(3006,0004)", "LO", "");
  if (A != 11) out.Add("(3006,0006)", "ST", "");
  out.Add("(3006,0008)", "DA", DicomDate(now));
  out.Add("(3006,0009)", "TM", DicomTime(now));

  // Referenced Frame of Reference: every contour slice of the study.
  out.BeginSequence("(3006,0010)");
  out.BeginItem();
  out.Add("(0020,0052)", "UI", first.Fr_UID_p());
  out.BeginSequence("(3006,0012)");
  out.BeginItem();
  out.Add("(0008,1150)", "UI", kDetachedStudyManagement);
  out.Add("(0008,1155)", "UI", S.SOPI_UID_P());
  out.BeginSequence("(3006,0014)");
  out.BeginItem();
  out.Add("(0020,000E)", "UI", imageSeries);
  out.BeginSequence("(3006,0016)");
  for (int32_t i = 0; i < S.PocetRezu(); ++i) {
    const TCTRez& r = *S.Rez(i);
    if (!IsContourSlice(r)) continue;
    out.BeginItem();
    out.Add("(0008,1150)", "UI", ImageClass(r));
    out.Add("(0008,1155)", "UI", ImageInstance(S, size_t(i)));
    if (A == 11) out.Add("(0008,1160)", "IS", "0");
    out.EndItem();
  }
  out.EndSequence();
  out.EndItem();
  out.EndSequence();
  out.EndItem();
  out.EndSequence();
  out.EndItem();
  out.EndSequence();

  out.BeginSequence("(3006,0020)");
  for (const TRoi& roi : rois) {
    out.BeginItem();
    out.Add("(3006,0022)", "IS", IntegerText(roi.number));
    out.Add("(3006,0024)", "UI", first.Fr_UID_p());
    out.AddFitted("(3006,0026)", "LO", roi.name);
    if (A != 11) out.Add("(3006,002C)", "DS", "");
    out.Add("(3006,0036)", "CS", A == 11 ? "SEMIAUTOMATIC" : "");
    out.EndItem();
  }
  out.EndSequence();

  out.BeginSequence("(3006,0039)");
  std::string data;
  for (const TRoi& roi : rois) {
    out.BeginItem();
    int32_t red = 0, green = 0, blue = 0;
    SplitColorRGB(roi.color, red, green, blue);
    out.Add("(3006,002A)", "IS", JoinValues({IntegerText(red), IntegerText(green), IntegerText(blue)}));
    // The Contour Sequence only when a curve is written: an empty one is no valid sequence.
    bool open = false;
    for (const TCurveOnSlice& c : roi.curves) {
      const size_t n = ContourData(c, roi.type, A, data);
      if (n == 0) continue;
      if (!open) out.BeginSequence("(3006,0040)");
      open = true;
      out.BeginItem();
      out.BeginSequence("(3006,0016)");
      out.BeginItem();
      out.Add("(0008,1150)", "UI", ImageClass(*c.slice));
      out.Add("(0008,1155)", "UI", ImageInstance(S, c.sliceIndex));
      if (A == 11) out.Add("(0008,1160)", "IS", "0");
      out.EndItem();
      out.EndSequence();
      out.Add("(3006,0042)", "CS", IsPointType(roi.type) ? "POINT" : "CLOSED_PLANAR");
      out.Add("(3006,0046)", "IS", IntegerText(int64_t(n)));
      out.Add("(3006,0050)", "DS", data);
      out.EndItem();
    }
    if (open) out.EndSequence();
    out.Add("(3006,0084)", "IS", IntegerText(roi.number));
    out.EndItem();
  }
  out.EndSequence();

  out.BeginSequence("(3006,0080)");
  for (const TRoi& roi : rois) {
    out.BeginItem();
    out.Add("(3006,0082)", "IS", IntegerText(roi.number));
    out.Add("(3006,0084)", "IS", IntegerText(roi.number));
    if (A == 11) {
      out.Add("(3006,0085)", "SH", SameTextIgnoringAsciiCase(roi.name, kIsocentreName) ? QStringLiteral("RPVemra2000")
                                                                                         : InterpretedType(roi));
    }
    out.Add("(3006,00A4)", "CS", InterpretedType(roi));
    out.Add("(3006,00A6)", "PN", "");
    out.EndItem();
  }
  out.EndSequence();
  const ByteArray dataSet = out.TakeDataSet();
  return PDataPacket(dataSet, PCID);
}

}  // namespace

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
