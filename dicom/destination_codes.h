#pragma once
// The destination application codes: the byte a DICOM node record carries (TDICOMKomunikace::
// Aplikace) to tell the writers which variant of each data set its receiving system takes. The
// stored value is the code itself; no node counts as General, and a byte that names no code here
// gets the general form.
//
// Below the codes, one predicate per behaviour of a writer that a code changes, named after what
// the writer then does, so that the writers read without a table of numbers. A predicate shared by
// several writers changes the same element in each. All are pure and constexpr.

#include "dicom/dicom_nodes.h"

#include <cstdint>
#include <initializer_list>

enum class TDestinationCode : uint8_t {
  General = 0,                    // the base form of every element
  SecondInformationSystem = 1,    // the node editor's second choice of information system
  UnnamedPlanNumberedImages = 2,  // no RT Plan Name; RT Images numbered by their beam
  ReferenceStudy = 3,             // the reference UID as study UID; labels from the ICRU point
  SquareImages512 = 4,            // CT and MR images resampled to 512 x 512
  TreatmentWithoutWedges = 6,     // every plan curative and every beam treatment; no wedges
  SingleSetup = 7,                // one patient setup for all beams
  BeamPairs = 8,                  // beams in pairs, an odd count made even
  IcruNamedPlan = 9,              // plan, ICRU dose reference and beams named by identifiers and numbers
  UnnamedPlan = 10,               // no RT Plan Name
  LaserSetupWholeNumbers = 11,    // whole-number geometry and a laser setup device
  InformationSystem = 12,         // the node list's default destination, an information system
  PlanSeries = 15,                // the plan's UID as series UID; table-top setup displacements
  OpenContours = 16,              // contours without their closing point
  WholeNumberCoordinates = 17,    // whole-number coordinates; table-top setup displacements
};

// The code of a node; General without one.
inline TDestinationCode DestinationCodeOf(const TDICOMKomunikace* node) {
  return node ? TDestinationCode(node->Aplikace) : TDestinationCode::General;
}

// Whether the code is one of the list.
constexpr bool IsDestinationCode(TDestinationCode a, std::initializer_list<TDestinationCode> codes) {
  for (const TDestinationCode c : codes) {
    if (a == c) return true;
  }
  return false;
}

// --- RT Plan writer: common modules ---
// Manufacturer (0008,0070) names the maker of the receiving system, not the planning system (RT
// Plan, RT Structure Set).
constexpr bool NamesPairingSystemAsManufacturer(TDestinationCode a) { return a == TDestinationCode::BeamPairs; }
// Institution Name (0008,0080) is written.
constexpr bool WritesInstitution(TDestinationCode a) { return a != TDestinationCode::InformationSystem; }
// Study and Series Description are written.
constexpr bool WritesStudyAndSeriesDescription(TDestinationCode a) { return a != TDestinationCode::InformationSystem; }
// Admitting Diagnoses Description is written.
constexpr bool WritesDiagnosisCodes(TDestinationCode a) { return a != TDestinationCode::InformationSystem; }
// The Referenced Study and Referenced Performed Procedure Step sequences are written.
constexpr bool WritesReferencedStudy(TDestinationCode a) {
  return !IsDestinationCode(a, {TDestinationCode::LaserSetupWholeNumbers, TDestinationCode::InformationSystem});
}
// Other Patient IDs and Other Patient Names are written in place of the patient's age.
constexpr bool WritesOtherPatientIdentity(TDestinationCode a) { return a == TDestinationCode::InformationSystem; }
// Patient Comments are written (empty).
constexpr bool WritesPatientComments(TDestinationCode a) { return a == TDestinationCode::InformationSystem; }
// Protocol Name and Patient Position are written at the top level.
constexpr bool WritesProtocolAndPatientPosition(TDestinationCode a) {
  return a == TDestinationCode::LaserSetupWholeNumbers;
}
// The Study Instance UID is the reference UID even when the study has a valid one.
constexpr bool TakesReferenceAsStudyUID(TDestinationCode a) { return a == TDestinationCode::ReferenceStudy; }
// The Series Instance UID is the plan's own UID.
constexpr bool TakesPlanAsSeriesUID(TDestinationCode a) { return a == TDestinationCode::PlanSeries; }
// Study ID is "1" (RT Plan, RT Image, CT and MR images).
constexpr bool WritesStudyIDOne(TDestinationCode a) { return a == TDestinationCode::LaserSetupWholeNumbers; }
// --- RT Plan writer: plan and dose references ---
// RT Plan Label is the ICRU point's numbers.
constexpr bool LabelsPlanByIcruNumbers(TDestinationCode a) { return a == TDestinationCode::ReferenceStudy; }
// RT Plan Label is the ICRU point's numbers and the plan's name.
constexpr bool LabelsPlanByIcruNumbersAndName(TDestinationCode a) {
  return IsDestinationCode(a, {TDestinationCode::IcruNamedPlan, TDestinationCode::InformationSystem});
}
// RT Plan Name is left empty.
constexpr bool LeavesPlanNameEmpty(TDestinationCode a) {
  return IsDestinationCode(a, {TDestinationCode::UnnamedPlanNumberedImages, TDestinationCode::TreatmentWithoutWedges,
                               TDestinationCode::IcruNamedPlan, TDestinationCode::UnnamedPlan});
}
// RT Plan Description is left empty.
constexpr bool LeavesPlanDescriptionEmpty(TDestinationCode a) {
  return IsDestinationCode(a, {TDestinationCode::SecondInformationSystem, TDestinationCode::InformationSystem});
}
// RT Plan Description is the planning system's fixed text.
constexpr bool WritesFixedPlanDescription(TDestinationCode a) { return a == TDestinationCode::LaserSetupWholeNumbers; }
// Plan Intent follows a verification or portal plan (otherwise it is always "CURATIVE").
constexpr bool IntentFollowsPlanKind(TDestinationCode a) { return a != TDestinationCode::TreatmentWithoutWedges; }
// Prescription Description is written.
constexpr bool WritesPrescriptionDescription(TDestinationCode a) { return a == TDestinationCode::InformationSystem; }
// Dose references are points with coordinates (otherwise sites without them).
constexpr bool WritesDoseReferenceCoordinates(TDestinationCode a) {
  return !IsDestinationCode(a, {TDestinationCode::SecondInformationSystem, TDestinationCode::InformationSystem});
}
// The ICRU dose reference is described by the ICRU point's identifier.
constexpr bool DescribesIcruReferenceByIdentifier(TDestinationCode a) { return a == TDestinationCode::IcruNamedPlan; }
// The ICRU dose reference is described by the study and ICRU numbers and the plan's name.
constexpr bool DescribesIcruReferenceByStudyAndPlan(TDestinationCode a) {
  return a == TDestinationCode::InformationSystem;
}
// Dose reference descriptions carry "DRef_" in front.
constexpr bool PrefixesDoseReferenceNames(TDestinationCode a) {
  return !IsDestinationCode(a, {TDestinationCode::IcruNamedPlan, TDestinationCode::InformationSystem});
}
// Dose reference and isocentre coordinates are written as whole numbers.
constexpr bool WritesWholeNumberCoordinates(TDestinationCode a) {
  return IsDestinationCode(a, {TDestinationCode::LaserSetupWholeNumbers, TDestinationCode::WholeNumberCoordinates});
}
// The tolerance table sequence is written.
constexpr bool WritesToleranceTable(TDestinationCode a) {
  return IsDestinationCode(a, {TDestinationCode::SecondInformationSystem, TDestinationCode::IcruNamedPlan});
}
// --- RT Plan writer: beam list, setups and references ---
// An odd count of export beams is made even by writing the last beam twice.
constexpr bool DoublesLastOfOddBeamCount(TDestinationCode a) { return a == TDestinationCode::BeamPairs; }
// A verification plan goes out under temporary study, structure-set and plan UIDs.
constexpr bool SendsVerificationUnderTemporaryUID(TDestinationCode a) {
  return a == TDestinationCode::InformationSystem;
}
// One patient setup, number "1", that every beam refers to.
constexpr bool WritesSingleSetup(TDestinationCode a) {
  return IsDestinationCode(a, {TDestinationCode::SingleSetup, TDestinationCode::BeamPairs});
}
// Setups carry the table-top setup displacements (when the study has a simulation isocentre).
constexpr bool WritesSetupDisplacements(TDestinationCode a) {
  return IsDestinationCode(a, {TDestinationCode::PlanSeries, TDestinationCode::WholeNumberCoordinates});
}
// Setups carry their technique.
constexpr bool WritesSetupTechnique(TDestinationCode a) {
  return IsDestinationCode(a, {TDestinationCode::SecondInformationSystem, TDestinationCode::InformationSystem});
}
// Setups carry a laser setup device.
constexpr bool WritesLaserSetupDevice(TDestinationCode a) { return a == TDestinationCode::LaserSetupWholeNumbers; }
// A verification or portal plan refers to its original plan.
constexpr bool WritesReferencedPlan(TDestinationCode a) { return a != TDestinationCode::TreatmentWithoutWedges; }
// --- RT Plan writer: beams ---
// The beams' wedges are written (otherwise left out with their positions and control points).
constexpr bool WritesWedges(TDestinationCode a) { return a != TDestinationCode::TreatmentWithoutWedges; }
// No X-jaw entry where leaves travelling along X without back-up jaws stand in for the jaws.
constexpr bool OmitsXJawsLeavesStandFor(TDestinationCode a) { return a == TDestinationCode::InformationSystem; }
// Asymmetric X jaws are written "ASYMX" (otherwise the X jaws are always "X").
constexpr bool WritesAsymmetricXJawType(TDestinationCode a) { return a != TDestinationCode::SecondInformationSystem; }
// Each beam carries the receiving system's manufacturer and institution.
constexpr bool WritesMakerPerBeam(TDestinationCode a) { return a == TDestinationCode::LaserSetupWholeNumbers; }
// Treatment Machine Name (RT Plan) and Radiation Machine Name (RT Image) are a fixed text.
constexpr bool WritesFixedMachineName(TDestinationCode a) { return a == TDestinationCode::BeamPairs; }
// Beam Name tells the beam's place in its pair and the pair's number.
constexpr bool NamesBeamsByPair(TDestinationCode a) { return a == TDestinationCode::BeamPairs; }
// Beam Name is the beam's number.
constexpr bool NamesBeamsByNumber(TDestinationCode a) {
  return IsDestinationCode(a, {TDestinationCode::IcruNamedPlan, TDestinationCode::InformationSystem});
}
// Beam Description is "Marked".
constexpr bool DescribesBeamsAsMarked(TDestinationCode a) { return a == TDestinationCode::BeamPairs; }
// Beam Description is the beam's name.
constexpr bool DescribesBeamsByName(TDestinationCode a) {
  return IsDestinationCode(a, {TDestinationCode::IcruNamedPlan, TDestinationCode::InformationSystem});
}
// Beam Description is "Beam" and the beam's number.
constexpr bool DescribesBeamsByNumber(TDestinationCode a) { return a == TDestinationCode::LaserSetupWholeNumbers; }
// A portal plan's beams are "OPEN_PORTFILM" (otherwise every beam is "TREATMENT").
constexpr bool WritesPortalDelivery(TDestinationCode a) {
  return !IsDestinationCode(a, {TDestinationCode::TreatmentWithoutWedges, TDestinationCode::IcruNamedPlan,
                                TDestinationCode::InformationSystem});
}
// Every beam refers to tolerance table 1.
constexpr bool RefersBeamsToToleranceTable(TDestinationCode a) {
  return IsDestinationCode(a, {TDestinationCode::IcruNamedPlan, TDestinationCode::InformationSystem});
}
// The leaf outline goes out as an aperture block.
constexpr bool WritesLeafOutlineAsBlock(TDestinationCode a) { return a == TDestinationCode::BeamPairs; }
// Block Tray ID is always "16".
constexpr bool WritesFixedTrayID(TDestinationCode a) { return a == TDestinationCode::SecondInformationSystem; }
// Applicator ID is always "Square".
constexpr bool WritesFixedApplicatorID(TDestinationCode a) { return a == TDestinationCode::InformationSystem; }
// A dose rate below 1 is written "0.0" (otherwise empty).
constexpr bool WritesZeroForLowDoseRate(TDestinationCode a) {
  return IsDestinationCode(a, {TDestinationCode::SecondInformationSystem, TDestinationCode::InformationSystem});
}
// Angles are written as whole numbers.
constexpr bool WritesWholeNumberAngles(TDestinationCode a) { return a == TDestinationCode::LaserSetupWholeNumbers; }
// Table Top Eccentric Axis Distance is written.
constexpr bool WritesTableTopEccentricDistance(TDestinationCode a) {
  return a == TDestinationCode::LaserSetupWholeNumbers;
}
// Table-top positions are written (otherwise empty).
constexpr bool WritesTableTopPositions(TDestinationCode a) { return a != TDestinationCode::TreatmentWithoutWedges; }

// --- RT Image writer ---
// The isocentre is written in whole millimetres.
constexpr bool WritesWholeNumberImageIsocentre(TDestinationCode a) {
  return a == TDestinationCode::LaserSetupWholeNumbers;
}
// Instance Number is the beam's number (otherwise a number for the kind of image).
constexpr bool NumbersImagesByBeam(TDestinationCode a) {
  return IsDestinationCode(
      a, {TDestinationCode::UnnamedPlanNumberedImages, TDestinationCode::ReferenceStudy, TDestinationCode::PlanSeries});
}
// Study ID is the study identifier the caller gives.
constexpr bool TakesStudyIDFromCaller(TDestinationCode a) { return a == TDestinationCode::PlanSeries; }

// --- CT and MR image writer ---
// Images are resampled to 512 x 512 pixels.
constexpr bool ResamplesImagesTo512(TDestinationCode a) { return a == TDestinationCode::SquareImages512; }

// --- RT Structure Set writer ---
// The plan's first isocentre goes out as a structure of its own (and a study without structures
// may then be sent).
constexpr bool AddsIsocentreStructure(TDestinationCode a) { return a == TDestinationCode::LaserSetupWholeNumbers; }
// Contours are written without their closing point.
constexpr bool OmitsClosingContourPoint(TDestinationCode a) { return a == TDestinationCode::OpenContours; }
// Instance Creation Date, Time and Creator UID are written.
constexpr bool WritesInstanceCreation(TDestinationCode a) { return a != TDestinationCode::LaserSetupWholeNumbers; }
// Station Name is written.
constexpr bool WritesStationName(TDestinationCode a) { return a != TDestinationCode::LaserSetupWholeNumbers; }
// Study Description is written.
constexpr bool WritesStructureStudyDescription(TDestinationCode a) {
  return a == TDestinationCode::LaserSetupWholeNumbers;
}
// The Referenced Study sequence is written.
constexpr bool WritesStructureReferencedStudy(TDestinationCode a) {
  return a != TDestinationCode::LaserSetupWholeNumbers;
}
// Patient Position is written.
constexpr bool WritesStructurePatientPosition(TDestinationCode a) {
  return a == TDestinationCode::LaserSetupWholeNumbers;
}
// Instance Number is "1" (otherwise empty).
constexpr bool NumbersStructureSetOne(TDestinationCode a) {
  return IsDestinationCode(a, {TDestinationCode::ReferenceStudy, TDestinationCode::LaserSetupWholeNumbers});
}
// Structure Set Label is the study's description even when a plan is given.
constexpr bool LabelsStructureSetByStudy(TDestinationCode a) { return a == TDestinationCode::ReferenceStudy; }
// Structure Set Description is written (empty).
constexpr bool WritesStructureSetDescription(TDestinationCode a) {
  return a != TDestinationCode::LaserSetupWholeNumbers;
}
// Contour images carry Referenced Frame Number "0".
constexpr bool WritesReferencedFrameNumber(TDestinationCode a) { return a == TDestinationCode::LaserSetupWholeNumbers; }
// ROI Volume is written (empty).
constexpr bool WritesROIVolume(TDestinationCode a) { return a != TDestinationCode::LaserSetupWholeNumbers; }
// ROI Generation Algorithm is "SEMIAUTOMATIC" (otherwise empty).
constexpr bool WritesGenerationAlgorithm(TDestinationCode a) {
  return a == TDestinationCode::LaserSetupWholeNumbers;
}
// Observations carry an ROI Observation Label.
constexpr bool LabelsObservations(TDestinationCode a) { return a == TDestinationCode::LaserSetupWholeNumbers; }
