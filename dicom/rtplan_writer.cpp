// The RT Plan writer: preparation of the run, the common modules, the plan-level RT modules and the
// closing modules. The beam sequence is written by WriteBeamSequence at its place.

#include "dicom/rtplan_writer.h"

#include "beam/beam.h"
#include "core/clock.h"
#include "core/common_settings.h"
#include "core/current_patient.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/patient_registry.h"
#include "core/shared_procedures.h"
#include "core/stream.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "dicom/data_elements.h"
#include "dicom/dicom_nodes.h"
#include "dicom/patient_values.h"
#include "dicom/rtplan_run.h"
#include "geometry/text_routines.h"
#include "plan/plan.h"

#include <QStringList>

#include <cmath>
#include <set>

namespace {

// Builds one RT Plan data set from a treatment plan and wraps it in a data packet.
// DICOM_RTPlan_Universal runs WritePlan inside a try block. WritePlan checks the plan, study,
// slices and ICRU point, picks the export beams and settles the UIDs, then has a TRTPlanWriter
// fill one TDataSetWriter module by module in a fixed order, with WriteBeamSequence between the
// fraction group and the patient setups. TRTPlanRun holds what these steps share, and
// FractionGroup fills its Doses and Metersets before the beam sequence is written. TRunGuard
// undoes the run's changes to the bolus and the UIDs whether the run returns or throws, and any
// exception ends as an error line, an empty Data and false.
constexpr std::string_view kRTPlanStorage = "1.2.840.10008.5.1.4.1.1.481.5";
constexpr std::string_view kRTStructureSetStorage = "1.2.840.10008.5.1.4.1.1.481.3";
constexpr std::string_view kDetachedStudyManagement = "1.2.840.10008.3.1.2.3.2";


bool ValidUID(const QString& uid) { return IsValidUID(uid.toStdString()); }

// A study whose patient position is not one of the eight would misplace the patient: the run ends.
std::string_view PatientPositionText(TPolohaPacienta p) {
  // kNames is indexed directly by p, so any value above FFDL is refused before the lookup.
  static constexpr std::string_view kNames[] = {"HFS", "HFP", "FFS", "FFP", "HFDR", "HFDL", "FFDR", "FFDL"};
  if (p > FFDL) throw EVemraError("The study's patient position is not known");
  return kNames[p];
}

const TCommonData& Settings() { return WriterSettings(); }

// (0010,0040) from the birth number or the current patient record.
std::string_view PatientSex(const QString& patientID) {
  // With the CzechoSlov setting, the third character of the ID decides the sex. For example,
  // "755101…" has '5', which is above 1, so it gives "F", while '0' or '1' gives "M". An ID
  // shorter than three characters or with a non-digit there throws.
  if (Settings().CzechoSlov()) {
    if (patientID.size() < 3 || patientID[2] < u'0' || patientID[2] > u'9') {
      throw EVemraError("The patient ID \"" + patientID.toStdString() + "\" is not a birth number");
    }
    return patientID[2].unicode() - u'0' > 1 ? "F" : "M";
  }
  return PatientSexOfRecord();
}

// The fields of the plan's ICRU identifier "I_<study>_<plan>": the study and the plan number.
std::pair<QString, QString> IcruNumbers(const TOzarovaciPlan& plan) {
  // QStringList::value gives an empty string for a missing field. For example, "I_3_2" gives {"3",
  // "2"}, while "I_3" gives {"3", ""}.
  const QStringList fields = plan.IDN_ICRU_Point().split(u'_');
  return {fields.value(1), fields.value(2)};
}

// The ICRU numbers of the plan label: both numbers run together, "00" read as "100".
QString IcruLabelNumbers(const TOzarovaciPlan& plan) {
  // For example, study "3" and plan "2" give "32", and "0" with "0" gives "100". Two empty fields
  // give an empty label, not "100".
  const auto [study, number] = IcruNumbers(plan);
  const QString both = study + number;
  return both == u"00" ? QStringLiteral("100") : both;
}

// Restores, whatever the outcome, what the run changes only for its own length.
class TRunGuard {
 public:
  // The body is caught because an exception leaving a destructor during unwinding would terminate
  // the program. A failure is only reported.
  ~TRunGuard() {
    try {
      if (plan && plan->Bolus_p() && plan->Bolus_p()->Zapnuto) plan->ZapniBolus(false);
      // WritePlan sets restoreUIDs only after saving the three old UIDs, so the old values are put
      // back even when making the temporary ones failed partway.
      if (restoreUIDs && !studyUID.isEmpty()) {
        study->setSOPI_UID_P(studyUID);
        if (study->Struktury_p()) study->Struktury_p()->setSOPI_UID_p(structureUID);
        plan->setSOPI_UID_p(planUID);
      }
    } catch (const std::exception& e) {
      ReportError("Unit", "YDICOMProcedures", "function", "DICOM_RTPlan_Universal", e.what());
    }
  }
  // WritePlan sets plan and study as soon as each is known, so later checks that throw still get
  // the bolus switched off.
  TOzarovaciPlan* plan = nullptr;
  TCTStudy* study = nullptr;
  bool restoreUIDs = false;
  QString studyUID, structureUID, planUID;
};

// Each public member writes one part of the data set into out, in the order WritePlan calls them.
// It holds references, so the run and the writer must outlive it.
class TRTPlanWriter {
 public:
  TRTPlanWriter(TRTPlanRun& run, TDataSetWriter& out) : r(run), out(out) {}

  void CommonModules(const QString& givenName, const QString& familyName, const QString& patientID,
                     bool fullSystem, const QString& referenceUID, const QString& idDigits);
  void GeneralPlan(const QString& seriesText);
  void DoseReferences();
  void ToleranceTable();
  void FractionGroup();
  void PatientSetups();
  void References(const QString& referenceUID);
  void Approval();

 private:
  TRTPlanRun& r;
  TDataSetWriter& out;
  // The plan's OLE date, converted on each call. It is used for the plan date and time and for the
  // review date and time.
  QDateTime PlanDate() const { return OleToDateTime(r.Plan->Datum_p()); }
  void ComputeDoses();
};

void TRTPlanWriter::CommonModules(const QString& givenName, const QString& familyName, const QString& patientID,
                                  bool fullSystem, const QString& referenceUID, const QString& idDigits) {
  TOzarovaciPlan& P = *r.Plan;
  TCTStudy& S = *r.Study;
  const QDateTime now = vemra_clock::Now();
  const QDateTime studyDate = OleToDateTime(S.Datum_p());
  // The study description is cut to 64 characters once. It is reused for the study and series
  // descriptions, the protocol name and possibly the study ID.
  const QString description = out.Text(S.Popis_p()).left(64);
  const QString patientName = out.Text(familyName) + u'^' + out.Text(givenName);

  out.Add(dcm::InstanceCreationDate, DicomDate(now));
  out.Add(dcm::InstanceCreationTime, DicomTime(now));
  out.Add(dcm::InstanceCreatorUID, InstanceCreatorUID());
  out.Add(dcm::SOPClassUID, kRTPlanStorage);
  // An invalid plan UID is replaced through the study before it is written. An empty result means
  // no UID could be made, and the run ends.
  if (!ValidUID(P.SOPI_UID_p())) {
    if (S.VytvorNoveUID(6, &P, idDigits).isEmpty()) throw EVemraError("No new plan UID could be made");
  }
  out.Add(dcm::SOPInstanceUID, P.SOPI_UID_p());
  out.Add(dcm::StudyDate, DicomDate(studyDate));
  out.Add(dcm::StudyTime, DicomTime(studyDate));
  out.Add(dcm::AccessionNumber, "");
  out.Add(dcm::Modality, "RTPLAN");
  out.Add(dcm::Manufacturer, NamesPairingSystemAsManufacturer(r.A) ? "Philips" : "K_L");
  if (WritesInstitution(r.A)) out.AddFitted(dcm::InstitutionName, Settings().Department());
  out.Add(dcm::ReferringPhysicianName, "");
  if (WritesStudyAndSeriesDescription(r.A)) {
    out.AddCut(dcm::StudyDescription, description);
    out.AddCut(dcm::SeriesDescription, QStringLiteral("RTPlan for ") + description);
  }
  out.AddFitted(dcm::OperatorsName, P.Vypracoval_p());
  if (WritesDiagnosisCodes(r.A)) {
    const QString codes = DiagnosisCodes(S.Diagnoza_p());
    if (!codes.isEmpty()) out.AddFitted(dcm::AdmittingDiagnosesDescription, codes);
  }
  // Without the full system both version elements are still written, but with an empty value.
  out.Add(dcm::ManufacturerModelName,
          fullSystem ? QStringLiteral("TPS VemrA, version ") + GetVersion(QStringLiteral("YVemra_2000.exe")) : QString());
  if (WritesReferencedStudy(r.A)) {
    out.AddReference(dcm::ReferencedStudySequence, kDetachedStudyManagement, S.SOPI_UID_P());
    out.AddReference(dcm::ReferencedPerformedProcedureStepSequence, kDetachedStudyManagement, S.SOPI_UID_P());
  }
  out.AddCut(dcm::PatientName, patientName);
  out.AddCut(dcm::PatientID, patientID);
  out.Add(dcm::PatientBirthDate, DatumNarozeniZRodnehoCisla(patientID));
  out.Add(dcm::PatientSex, PatientSex(patientID));
  // These destinations get the current patient's second ID when there is one, falling back to the
  // given patient ID. The others get the age derived from the patient ID.
  if (WritesOtherPatientIdentity(r.A)) {
    const TDataPacienta* patient = CurrentPatient();
    out.AddCut(dcm::OtherPatientIDs, patient && !patient->ID2_p().isEmpty() ? patient->ID2_p() : patientID);
    out.AddCut(dcm::OtherPatientNames, patientName);
  } else {
    out.Add(dcm::PatientAge, VekPacientaDICOM(patientID));
  }
  if (WritesPatientComments(r.A)) out.Add(dcm::PatientComments, "");
  out.Add(dcm::SoftwareVersions, fullSystem ? GetVersion(QStringLiteral("YVEMRA_2000.exe")) : QString());
  if (WritesProtocolAndPatientPosition(r.A)) {
    out.AddCut(dcm::ProtocolName, description);
    out.Add(dcm::PatientPosition, PatientPositionText(S.PolohaPac_p()));
  }
  // The study's own UID is used only when it is valid and the destination does not ask for the
  // reference UID. Otherwise referenceUID is used, which WritePlan may have taken from the
  // structure set.
  out.Add(dcm::StudyInstanceUID,
          !TakesReferenceAsStudyUID(r.A) && ValidUID(S.SOPI_UID_P()) ? S.SOPI_UID_P() : referenceUID);
  // Some destinations take the plan's SOP instance UID as the series UID. The others get one made
  // by the plan.
  out.Add(dcm::SeriesInstanceUID, TakesPlanAsSeriesUID(r.A) ? P.SOPI_UID_p() : P.Vytvor_SeriesUID(6));
  out.AddCut(dcm::StudyID, WritesStudyIDOne(r.A) ? QStringLiteral("1") : description);
  out.Add(dcm::SeriesNumber, "4");
  out.Add(dcm::InstanceNumber, "1");
  // An empty frame of reference of the first slice is built from the UID root, the patient digits
  // and ".1". For example, digits "123" give "<root>.123.1".
  const QString frame = r.FirstSlice->Fr_UID_p();
  out.Add(dcm::FrameOfReferenceUID,
          frame.isEmpty() ? QString::fromStdString(UIDRoot()) + u'.' + idDigits + QStringLiteral(".1") : frame);
  out.Add(dcm::PositionReferenceIndicator, "");
}

void TRTPlanWriter::GeneralPlan(const QString& seriesText) {
  TOzarovaciPlan& P = *r.Plan;
  const QString name = out.Text(P.Nazev_p());
  QString label = name;
  // The first matching destination rule wins. For example, ICRU identifier "I_3_2" and name
  // "Pelvis" give "32" or "32 Pelvis".
  if (LabelsPlanByIcruNumbers(r.A)) label = IcruLabelNumbers(P);
  else if (LabelsPlanByIcruNumbersAndName(r.A)) label = IcruLabelNumbers(P) + u' ' + name;
  out.AddCut(dcm::RTPlanLabel, label);
  out.AddCut(dcm::RTPlanName, LeavesPlanNameEmpty(r.A) ? QString() : name);
  // seriesText is the first slice's series UID cut to 62 characters. The destination may empty it
  // or replace it with a fixed text.
  QString description = seriesText;
  if (LeavesPlanDescriptionEmpty(r.A)) description.clear();
  else if (WritesFixedPlanDescription(r.A)) description = QStringLiteral("VemrA RTP");
  out.Add(dcm::RTPlanDescription, description);
  out.Add(dcm::RTPlanDate, DicomDate(PlanDate()));
  out.Add(dcm::RTPlanTime, DicomTime(PlanDate()));
  // Only destinations whose intent follows the plan kind get VERIFICATION or PORTAL. All others,
  // and all other plan kinds, get CURATIVE.
  std::string_view intent = "CURATIVE";
  if (IntentFollowsPlanKind(r.A) && P.TypPlanu_p() == _verifikacni) intent = "VERIFICATION";
  else if (IntentFollowsPlanKind(r.A) && P.TypPlanu_p() == _portal) intent = "PORTAL";
  out.Add(dcm::PlanIntent, intent);
  out.Add(dcm::RTPlanGeometry, "PATIENT");
  if (WritesPrescriptionDescription(r.A)) out.Add(dcm::PrescriptionDescription, "Plan: RxA");
}

void TRTPlanWriter::DoseReferences() {
  TOzarovaciPlan& P = *r.Plan;
  const TCTStudy& S = *r.Study;
  const TKolekceDavkovychBodu& points = *P.DavkoveBody_p();
  // Entry 0 is the ICRU point and the dose points follow in list order. ComputeDoses builds the
  // same list, so reference number k+1 matches column k of Doses.
  std::vector<const TDavkovyBod*> refs{points.ICRUPoint_p()};
  for (int32_t i = 0; i < points.Count(); ++i) refs.push_back(points.ItemAs<TDavkovyBod>(i));

  out.BeginSequence(dcm::DoseReferenceSequence);
  for (size_t k = 0; k < refs.size(); ++k) {
    const TDavkovyBod* point = refs[k];
    // A null entry throws, including a null ICRU point.
    if (!point) throw EVemraError("The plan's dose point list holds an empty entry");
    const bool icru = k == 0;
    // The transverse slice nearest the point; the first of equally near ones.
    const TCTRez* slice = S.Rez(0);
    double best = 99999999.0;
    for (int32_t i = 0; i < S.PocetRezu(); ++i) {
      const TCTRez* s = S.Rez(i);
      if (!s || s->TypeOfSlice() != transverzalni) continue;
      const double dist = std::fabs(s->Souradnice_p() - point->P.z);
      if (dist < best) {
        best = dist;
        slice = s;
      }
    }
    out.BeginItem();
    out.Add(dcm::DoseReferenceNumber, IntegerText(int64_t(k) + 1));
    // Coordinates are given exactly where the type says COORDINATES; destinations that take no
    // patient coordinates get a SITE reference without them.
    const bool coordinates = WritesDoseReferenceCoordinates(r.A);
    out.Add(dcm::DoseReferenceStructureType, coordinates ? "COORDINATES" : "SITE");
    QString description = point->Nazev;
    // Only the ICRU reference gets a description other than the point's name, and only for these
    // two destination rules.
    if (icru && DescribesIcruReferenceByIdentifier(r.A)) {
      description = P.IDN_ICRU_Point();
    } else if (icru && DescribesIcruReferenceByStudyAndPlan(r.A)) {
      const auto [study, number] = IcruNumbers(P);
      description = study + number + u' ' + P.Nazev_p();
    }
    // The text conversion runs on the chosen description before the prefix is added, so the prefix
    // is never altered.
    description = out.Text(description);
    if (PrefixesDoseReferenceNames(r.A)) description.prepend(QStringLiteral("DRef_"));
    out.AddCut(dcm::DoseReferenceDescription, description);
    if (coordinates) {
      // The point keeps its x and y but takes the z of the chosen slice. That slice then converts
      // the point to DICOM patient coordinates.
      const T3DPointR d = slice->ShiftBodu_VmrToDicom({point->P.x, point->P.y, slice->Souradnice_p()});
      // An x equal to NoPoint3DR marks a failed conversion. That, or any non-finite coordinate,
      // ends the run instead of writing a bad position.
      if (d.x == NoPoint3DR.x || !std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) {
        throw EVemraError("The dose point \"" + point->Nazev.toStdString() + "\" has no patient coordinates");
      }
      const bool whole = WritesWholeNumberCoordinates(r.A);
      auto number = [&](double v) { return whole ? RoundedText(v) : FixedText(v, 5, 2); };
      out.Add(dcm::DoseReferencePointCoordinates, JoinValues({number(d.x), number(d.y), number(d.z)}));
    }
    // Only the ICRU reference is a target and carries the plan's total dose as its prescription.
    out.Add(dcm::DoseReferenceType, icru ? "TARGET" : "ORGAN_AT_RISK");
    if (icru) out.Add(dcm::TargetPrescriptionDose, FixedText(P.CelkovaDavka_p(), 5, 3));
    out.EndItem();
  }
  out.EndSequence();
}

void TRTPlanWriter::ToleranceTable() {
  // Destinations that want a tolerance table get one fixed table, numbered and labelled 1.
  if (!WritesToleranceTable(r.A)) return;
  out.BeginSequence(dcm::ToleranceTableSequence);
  out.BeginItem();
  out.Add(dcm::ToleranceTableNumber, "1");
  out.Add(dcm::ToleranceTableLabel, "1");
  out.EndItem();
  out.EndSequence();
}

// d(b, j) of every export beam, all 0 without a dose grid; a point dose that cannot be calculated
// ends the run rather than put a negative dose into the plan.
void TRTPlanWriter::ComputeDoses() {
  TOzarovaciPlan& P = *r.Plan;
  const TKolekceDavkovychBodu& points = *P.DavkoveBody_p();
  std::vector<const TDavkovyBod*> refs{points.ICRUPoint_p()};
  for (int32_t i = 0; i < points.Count(); ++i) refs.push_back(points.ItemAs<TDavkovyBod>(i));
  const size_t beams = r.ExportBeams.size();
  // Doses is sized to export beams by references and zeroed first. Without a voxel field the early
  // return leaves every dose at 0, after the bolus has been switched on.
  r.Doses.assign(beams, std::vector<double>(refs.size(), 0.0));
  if (P.Bolus_p() && P.Bolus_p()->Zapnuto) P.ZapniBolus(true);
  if (!P.VoxelField_p()) return;

  const double D = P.DavkaNaFrakci_p();
  // The negated test catches negative shares and NaN alike.
  const auto checked = [](double share, const TDavkovyBod& point) {
    if (!(share >= 0)) {
      throw EVemraError("The dose at the point \"" + point.Nazev.toStdString() + "\" could not be calculated");
    }
    return share;
  };
  std::vector<double> target(refs.size());
  // The ICRU target is the full dose per fraction. A dose point's target is that dose scaled by
  // its share. For example, D = 2, a share of 0.5 and a divisor of 1 give 1.
  target[0] = D / r.DoseDivisor;
  for (size_t j = 1; j < refs.size(); ++j) target[j] = D * checked(P.DavkaBod_BezLI(refs[j]->P), *refs[j]) / r.DoseDivisor;
  std::vector<std::vector<double>> raw(beams, std::vector<double>(refs.size()));
  for (size_t b = 0; b < beams; ++b) {
    for (size_t j = 0; j < refs.size(); ++j) {
      raw[b][j] = D * checked(P.DavkaBodOdPole(r.ExportBeam(b), refs[j]->P), *refs[j]) / r.DoseDivisor;
    }
  }
  // BeamDoseTable combines the per-beam raw doses with the targets into the table the fraction
  // group and run keep.
  r.Doses = BeamDoseTable(raw, target);
}

void TRTPlanWriter::FractionGroup() {
  TOzarovaciPlan& P = *r.Plan;
  // Doses and metersets are computed before the empty check, but nothing of the fraction group is
  // written until the check passes.
  ComputeDoses();
  r.Metersets.clear();
  for (size_t k = 0; k < r.ExportBeams.size(); ++k) r.Metersets.push_back(BeamMeterset(*r.ExportBeam(k)));
  if (r.ExportBeams.empty()) throw EVemraError("No beam has a weight above 0, so no transfer, sorry.");

  out.BeginSequence(dcm::FractionGroupSequence);
  out.BeginItem();
  out.Add(dcm::FractionGroupNumber, "1");
  out.Add(dcm::NumberOfFractionsPlanned, IntegerText(P.PocetFrakci_p()));
  out.Add(dcm::NumberOfFractionPatternDigitsPerDay, "1");
  out.Add(dcm::RepeatFractionCycleLength, "1");
  out.Add(dcm::FractionPattern, Settings().FractScheme_p());
  out.Add(dcm::NumberOfBeams, IntegerText(int64_t(r.ExportBeams.size())));
  out.Add(dcm::NumberOfBrachyApplicationSetups, "0");
  out.BeginSequence(dcm::ReferencedBeamSequence);
  for (size_t k = 0; k < r.ExportBeams.size(); ++k) {
    out.BeginItem();
    // Column 0 of Doses is the ICRU point's dose for this export entry.
    out.Add(dcm::BeamDose, FixedText(r.Doses[k][0], 5, 3));
    out.Add(dcm::BeamMeterset, FixedText(r.Metersets[k].Total(), 8, 6));
    out.Add(dcm::ReferencedBeamNumber, r.BeamNumberText(k));
    out.EndItem();
  }
  out.EndSequence();
  // This is the first export beam's number, which is the setup number PatientSetups gives its
  // first item when it writes one setup per beam.
  out.Add(dcm::ReferencedPatientSetupNumber, IntegerText(r.ExportBeam(0)->Cislo_p()));
  out.EndItem();
  out.EndSequence();
}

void TRTPlanWriter::PatientSetups() {
  TOzarovaciPlan& P = *r.Plan;
  const TCTStudy& S = *r.Study;
  const bool single = WritesSingleSetup(r.A);
  // Single-setup destinations get one item, numbered 1, built from the first export beam. The
  // others get one item per export entry.
  const size_t items = single ? 1 : r.ExportBeams.size();
  // Table displacements are written only when the study's structures include one of type SIsoc.
  const bool displacements =
      WritesSetupDisplacements(r.A) && S.Struktury_p() && S.Struktury_p()->ExistujeTentoTypStruktury(SIsoc);
  out.BeginSequence(dcm::PatientSetupSequence);
  for (size_t k = 0; k < items; ++k) {
    TBeam* beam = r.ExportBeam(k);
    out.BeginItem();
    out.Add(dcm::PatientPosition, PatientPositionText(S.PolohaPac_p()));
    out.Add(dcm::PatientSetupNumber, single ? std::string("1") : IntegerText(beam->Cislo_p()));
    if (WritesSetupTechnique(r.A)) {
      // The technique comes from the plan's first beam, not the export beam. SSD or Tubus gives
      // FIXED_SSD.
      const TBeam* first = P.Pole(0);
      const bool ssd = first && (first->TechnikaOzareni_p() == SSD || first->TechnikaOzareni_p() == Tubus);
      out.Add(dcm::SetupTechnique, ssd ? "FIXED_SSD" : "ISOCENTRIC");
    }
    if (WritesLaserSetupDevice(r.A)) {
      out.BeginSequence(dcm::SetupDeviceSequence);
      out.BeginItem();
      out.Add(dcm::SetupDeviceType, "LASER_POINTER");
      out.Add(dcm::SetupDeviceLabel, "  ");
      out.Add(dcm::SetupDeviceParameter, "0");
      out.Add(dcm::SetupReferenceDescription, "RPvemra2000");
      out.EndItem();
      out.EndSequence();
    }
    if (displacements) {
      // A table position is computed per beam. A null result ends the run rather than write a
      // setup without displacements.
      const std::unique_ptr<TPoziceStolu> table = P.NaplnStul_Universal(beam, true);
      if (!table) throw EVemraError("No table position could be made for beam " + std::to_string(beam->Cislo_p()));
      out.Add(dcm::TableTopVerticalSetupDisplacement, RoundedText(table->StulVert));
      out.Add(dcm::TableTopLongitudinalSetupDisplacement, RoundedText(table->StulLong));
      out.Add(dcm::TableTopLateralSetupDisplacement, RoundedText(table->StulLat));
    }
    out.EndItem();
  }
  out.EndSequence();
}

void TRTPlanWriter::References(const QString& referenceUID) {
  const TOzarovaciPlan& P = *r.Plan;
  const bool verification = P.TypPlanu_p() == _verifikacni;
  // A referenced plan is written only for verification and portal plans, pointing at the plan's
  // original UID. The structure set reference below is always written.
  if (WritesReferencedPlan(r.A) && (verification || P.TypPlanu_p() == _portal)) {
    out.BeginSequence(dcm::ReferencedRTPlanSequence);
    out.BeginItem();
    out.Add(dcm::ReferencedSOPClassUID, kRTPlanStorage);
    out.Add(dcm::ReferencedSOPInstanceUID, P.UIDOrigPlanu_p());
    out.Add(dcm::RTPlanRelationship, verification ? "VERIFIED_PLAN" : "POSITIONED_PLAN");
    out.EndItem();
    out.EndSequence();
  }
  out.AddReference(dcm::ReferencedStructureSetSequence, kRTStructureSetStorage, referenceUID);
}

void TRTPlanWriter::Approval() {
  const QString approver = out.Text(r.Plan->Schvalil_p());
  // An approver name that is empty after text conversion counts as unapproved, and no review
  // elements follow.
  if (approver.isEmpty()) {
    out.Add(dcm::ApprovalStatus, "UNAPPROVED");
    return;
  }
  out.Add(dcm::ApprovalStatus, "APPROVED");
  out.Add(dcm::ReviewDate, DicomDate(PlanDate()));
  out.Add(dcm::ReviewTime, DicomTime(PlanDate()));
  out.AddCut(dcm::ReviewerName, approver);
}

ByteArray WritePlan(TRunGuard& guard, uint8_t PCID, std::string_view TrSynt, TOzarovaciPlan* Plan, double DoseDivisor,
                    const QString& GivenName, const QString& FamilyName, const QString& PatientID,
                    const QString& MachineName, const TDICOMKomunikace* Destination,
                    const TTablePositions* TablePositions, int32_t FieldSize, bool FullSystem) {
  // The calculation initialisation runs before the null check, so it is guarded by its own Plan
  // test.
  if (FullSystem && Plan && Plan->VypSvz_p().empty()) Plan->InicializaceVypSvz();
  TRTPlanRun run;
  run.A = DestinationCodeOf(Destination);
  // Without a destination the text is filtered as Latin-1. Otherwise the destination's Filtruj
  // flag decides.
  const bool latin1 = Destination ? Destination->Filtruj : true;
  if (!Plan) throw EVemraError("Treatment Plan is nil, so no transfer, sorry.");
  if (Plan->PocetPoli() <= 0) throw EVemraError("Treatment Plan has no field, so no transfer, sorry.");
  guard.plan = Plan;
  run.Plan = Plan;
  run.Study = Plan->Owner_p();
  if (!run.Study) throw EVemraError("The plan belongs to no study");
  guard.study = run.Study;
  if (run.Study->PocetRezu() <= 0 || !run.Study->Rez(0)) throw EVemraError("The study has no slices");
  run.FirstSlice = run.Study->Rez(0);
  run.DoseDivisor = DoseDivisor;
  run.MachineName = MachineName;
  run.TablePositions = TablePositions;
  run.FieldSize = FieldSize;
  if (!Plan->DavkoveBody_p() || !Plan->DavkoveBody_p()->ICRUPoint_p()) {
    throw EVemraError("The plan has no ICRU point, so no transfer, sorry.");
  }

  // The export beams: weight above 0; for beams in pairs an even count, the last beam doubled.
  std::set<int32_t> numbers;
  for (int32_t i = 0; i < Plan->PocetPoli(); ++i) {
    TBeam* beam = Plan->Pole(i);
    // A weight of 0, a negative weight or NaN leaves the beam out, since the negated test also
    // fails for NaN.
    if (!beam || !(beam->VahovyFaktor_p() > 0.0)) continue;
    // Beam references of the receiving system would be ambiguous.
    if (!numbers.insert(beam->Cislo_p()).second) {
      throw EVemraError("Two beams have the number " + std::to_string(beam->Cislo_p()) + ", so no transfer, sorry.");
    }
    run.ExportBeams.push_back(i);
  }
  // For example, export indices 0, 2 and 3 become 0, 2, 3, 3. Because the indices were unique
  // before this step, a repeated last index marks the doubled entry.
  if (DoublesLastOfOddBeamCount(run.A) && run.ExportBeams.size() % 2 == 1)
    run.ExportBeams.push_back(run.ExportBeams.back());

  QString idDigits = DigitsOfString(PatientID);
  // The digits go into made UIDs, and "123" stands in when the ID has none.
  if (idDigits.isEmpty()) idDigits = QStringLiteral("123");

  TCTStudy& S = *run.Study;
  if (SendsVerificationUnderTemporaryUID(run.A) && Plan->TypPlanu_p() == _verifikacni) {
    guard.studyUID = S.SOPI_UID_P();
    guard.structureUID = S.Struktury_p() ? S.Struktury_p()->SOPI_UID_p() : QString();
    guard.planUID = Plan->SOPI_UID_p();
    guard.restoreUIDs = true;
    if (S.VytvorNoveUID(1, nullptr, idDigits).isEmpty() || S.VytvorNoveUID(5, nullptr, idDigits).isEmpty() ||
        S.VytvorNoveUID(6, Plan, idDigits).isEmpty()) {
      throw EVemraError("No temporary UIDs could be made for the verification plan");
    }
  }

  // The reference UID is the structure set's valid UID first, then the study's valid UID, and last
  // a newly made one. Only an empty result throws.
  QString referenceUID;
  if (S.Struktury_p() && ValidUID(S.Struktury_p()->SOPI_UID_p())) referenceUID = S.Struktury_p()->SOPI_UID_p();
  else if (ValidUID(S.SOPI_UID_P())) referenceUID = S.SOPI_UID_P();
  else referenceUID = S.VytvorNoveUID(1, nullptr, idDigits);
  if (referenceUID.isEmpty()) throw EVemraError("No study UID could be made");
  if (!ValidUID(run.FirstSlice->SerI_UID_p()) && S.VytvorNoveUID(2, run.FirstSlice, idDigits).isEmpty()) {
    throw EVemraError("No series UID could be made for the first slice");
  }
  const QString seriesText = run.FirstSlice->SerI_UID_p().left(62);

  TDataSetWriter out(TrSynt, latin1);
  TRTPlanWriter w(run, out);
  // The calls must stay in this order because it is the order of the elements in the data set.
  // FractionGroup must also run before WriteBeamSequence, since it fills the run's Doses and
  // Metersets.
  w.CommonModules(GivenName, FamilyName, PatientID, FullSystem, referenceUID, idDigits);
  w.GeneralPlan(seriesText);
  w.DoseReferences();
  w.ToleranceTable();
  w.FractionGroup();
  WriteBeamSequence(out, run);
  w.PatientSetups();
  w.References(referenceUID);
  w.Approval();
  const ByteArray dataSet = out.TakeDataSet();
  return PDataPacket(dataSet, PCID);
}

}  // namespace

TBeam* TRTPlanRun::ExportBeam(size_t k) const {
  // Both an index past the export list and a missing plan beam throw instead of returning null.
  if (k >= ExportBeams.size()) throw EVemraError("No beam to export at place " + std::to_string(k));
  TBeam* beam = Plan->Pole(ExportBeams[k]);
  if (!beam) throw EVemraError("The plan has no beam at place " + std::to_string(ExportBeams[k]));
  return beam;
}

bool TRTPlanRun::IsDoubledEntry(size_t k) const {
  // This is true only for the last entry, equal to the one before, when the destination doubles
  // odd counts. For example, in 0, 2, 3, 3 only k = 3 qualifies.
  return DoublesLastOfOddBeamCount(A) && k > 0 && k + 1 == ExportBeams.size() && ExportBeams[k] == ExportBeams[k - 1];
}

QString DiagnosisCodes(const QString& diagnosis) {
  QString value;
  for (const QString& raw : diagnosis.split(u';')) {
    const QString field = raw.trimmed();
    // Reading stops at the first empty field, so an empty diagnosis gives an empty value.
    if (field.isEmpty()) break;
    qsizetype end = 1;
    while (end < field.size() && (field[end].isDigit() || field[end] == u'.') && field[end].unicode() < 128) ++end;
    // With no digits after the first character, its first two characters are kept. For example,
    // "C50.9 breast;D05" gives "C50.9;D05;", and "Tumor" gives "Tu;".
    const QString code = end > 1 ? field.left(end) : field.left(2);
    value += code.trimmed() + u';';
  }
  return value;
}

bool DICOM_RTPlan_Universal(ByteArray& Data, uint8_t PCID, std::string_view TrSynt, TOzarovaciPlan* Plan,
                            double DoseDivisor, const QString& GivenName, const QString& FamilyName,
                            const QString& PatientID, const QString& /*Reserved*/, const QString& /*ServiceName*/,
                            const QString& MachineName, const TDICOMKomunikace* Destination,
                            const TTablePositions* TablePositions, int32_t FieldSize, bool FullSystem) {
  // Data is empty unless the run succeeds. Because guard is declared inside the try block, its
  // destructor restores the plan before either handler runs.
  Data.clear();
  try {
    TRunGuard guard;
    Data = WritePlan(guard, PCID, TrSynt, Plan, DoseDivisor, GivenName, FamilyName, PatientID, MachineName,
                     Destination, TablePositions, FieldSize, FullSystem);
    return true;
  } catch (const std::exception& e) {
    Data.clear();
    error_output::WriteLine("Unit: YDICOMProcedures, function DICOM_RTPlan_Universal; Error: " + std::string(e.what()));
  } catch (...) {
    Data.clear();
    error_output::WriteLine(std::string_view("Unit: YDICOMProcedures, function DICOM_RTPlan_Universal; Error: unknown failure"));
  }
  return false;
}
