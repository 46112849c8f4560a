/*
 * Builds a compile-time table of DICOM data elements. Each dcm constant is a TDataElement made by
 * a consteval constructor, which rejects malformed tag text or an unlisted VR, so a bad entry
 * stops the build. Callers read the keyword, tag text and VR as string views. Tag() gives the
 * numeric tag by reading the two halves of the tag text back as hexadecimal. The entries run in
 * ascending order of group and then element; nothing enforces that order, and nothing checks that
 * two entries have different tags or that a keyword matches its constant's name.
 */
#pragma once
// The data dictionary of the toolkit: every data element that the writers, the RT Plan reader, the
// file writer and the association's command sets use, one constant entry each, named by its
// keyword in the DICOM data dictionary and carrying its tag and its value representation (VR).
// The writers add elements by entry, so that the VR of an element is written in one place.
//
// An entry is a constant of namespace dcm: a mistyped keyword does not compile, and an entry whose
// tag text or VR the encoders would refuse fails at compile time. Pixel Data, OB or OW in the
// dictionary, is entered as OW: the system writes 16-bit pixels. Group 3003 is a private group;
// its creator element has no keyword of the dictionary.

#include <cstdint>
#include <string_view>

// A literal type made of three views into string literals. Its constructor runs only at compile
// time, so every TDataElement has passed the checks below. Each view points at static storage that
// lasts for the whole run.
struct TDataElement {
  std::string_view keyword;
  std::string_view tag;  // "(gggg,eeee)", upper-case hexadecimal, as the encoders take it
  // One of the 23 codes listed in the constructor, two upper-case letters.
  std::string_view vr;

  // A throw reached in a consteval function is not a constant expression, so a bad entry fails to
  // compile at its own declaration and the thrown strings never reach a handler. The parameters
  // shadow the members, so the checks in the body read the arguments, which hold the same values.
  consteval TDataElement(std::string_view keyword, std::string_view tag, std::string_view vr)
      : keyword(keyword), tag(tag), vr(vr) {
    // The text must be exactly eleven characters, with the brackets and the comma at fixed places.
    // "(0028,0010)" passes, while "(28,10)" or "0028,0010" fails. An empty keyword also fails.
    if (keyword.empty() || tag.size() != 11 || tag[0] != '(' || tag[5] != ',' || tag[10] != ')') throw "tag text";
    // The eight digit positions skip the comma at index 5. Each must be 0-9 or A-F, so lower-case
    // hexadecimal such as "(0020,000d)" is refused.
    for (const size_t i : {1, 2, 3, 4, 6, 7, 8, 9}) {
      if (HexDigit(tag[i]) < 0) throw "tag digit";
    }
    // The VR codes an entry may carry. An element whose VR is not on this list, such as FD, cannot
    // be entered until its code is added here.
    constexpr std::string_view kKnown[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "IS", "LO", "LT", "OB",
                                           "OW", "PN", "SH", "SL", "SQ", "SS", "ST", "TM", "UI", "UL", "US",
                                           "UT"};
    bool known = false;
    // known turns true at the first match and stays true. An empty or three-letter vr never
    // matches.
    for (const std::string_view v : kKnown) known = known || v == vr;
    if (!known) throw "VR";
  }

  // The tag as one number, group in the low 16 bits (as DicomTag gives it).
  constexpr uint32_t Tag() const { return uint32_t(Hex4(1)) | uint32_t(Hex4(6)) << 16; }

 private:
  // Accepts upper-case hexadecimal only. The -1 for any other character is what the constructor
  // turns into a compile error.
  static constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Reads the four tag digits starting at index at (1 for the group, 6 for the element), most
  // significant digit first. For "(0028,0010)" it gives 0x0028 and 0x0010, so Tag() returns 0x0028
  // | 0x0010 << 16 = 0x00100028. The constructor has already refused any digit that would give -1,
  // so the OR never takes in a negative value.
  constexpr uint16_t Hex4(size_t at) const {
    uint16_t v = 0;
    for (size_t i = at; i < at + 4; ++i) v = uint16_t(v << 4 | HexDigit(tag[i]));
    return v;
  }
};

namespace dcm {

// Command elements of group 0000. The group length is UL, a 32-bit binary value; the command
// field, the message IDs, the priority, the data-set type and the status are US, 16-bit binary
// values; the two affected-SOP entries are UIDs.
inline constexpr TDataElement CommandGroupLength{"CommandGroupLength", "(0000,0000)", "UL"};
inline constexpr TDataElement AffectedSOPClassUID{"AffectedSOPClassUID", "(0000,0002)", "UI"};
inline constexpr TDataElement CommandField{"CommandField", "(0000,0100)", "US"};
inline constexpr TDataElement MessageID{"MessageID", "(0000,0110)", "US"};
inline constexpr TDataElement MessageIDBeingRespondedTo{"MessageIDBeingRespondedTo", "(0000,0120)", "US"};
inline constexpr TDataElement Priority{"Priority", "(0000,0700)", "US"};
inline constexpr TDataElement CommandDataSetType{"CommandDataSetType", "(0000,0800)", "US"};
inline constexpr TDataElement Status{"Status", "(0000,0900)", "US"};
inline constexpr TDataElement AffectedSOPInstanceUID{"AffectedSOPInstanceUID", "(0000,1000)", "UI"};

// File meta information, group 0002. The group length (UL) and the version (OB) take binary values
// rather than text; the rest are UIDs plus one short string (SH) for the implementation version
// name.
inline constexpr TDataElement FileMetaInformationGroupLength{"FileMetaInformationGroupLength", "(0002,0000)", "UL"};
inline constexpr TDataElement FileMetaInformationVersion{"FileMetaInformationVersion", "(0002,0001)", "OB"};
inline constexpr TDataElement MediaStorageSOPClassUID{"MediaStorageSOPClassUID", "(0002,0002)", "UI"};
inline constexpr TDataElement MediaStorageSOPInstanceUID{"MediaStorageSOPInstanceUID", "(0002,0003)", "UI"};
inline constexpr TDataElement TransferSyntaxUID{"TransferSyntaxUID", "(0002,0010)", "UI"};
inline constexpr TDataElement ImplementationClassUID{"ImplementationClassUID", "(0002,0012)", "UI"};
inline constexpr TDataElement ImplementationVersionName{"ImplementationVersionName", "(0002,0013)", "SH"};

// Group 0008. Each date (DA) has a matching time (TM): study, series, content and instance
// creation. UIDs are UI throughout.
inline constexpr TDataElement SpecificCharacterSet{"SpecificCharacterSet", "(0008,0005)", "CS"};
// Being CS, the element can hold several backslash-separated values, such as the
// ORIGINAL\PRIMARY\AXIAL... text of the CT writer, as one element.
inline constexpr TDataElement ImageType{"ImageType", "(0008,0008)", "CS"};
inline constexpr TDataElement InstanceCreationDate{"InstanceCreationDate", "(0008,0012)", "DA"};
inline constexpr TDataElement InstanceCreationTime{"InstanceCreationTime", "(0008,0013)", "TM"};
inline constexpr TDataElement InstanceCreatorUID{"InstanceCreatorUID", "(0008,0014)", "UI"};
inline constexpr TDataElement SOPClassUID{"SOPClassUID", "(0008,0016)", "UI"};
inline constexpr TDataElement SOPInstanceUID{"SOPInstanceUID", "(0008,0018)", "UI"};
inline constexpr TDataElement StudyDate{"StudyDate", "(0008,0020)", "DA"};
inline constexpr TDataElement SeriesDate{"SeriesDate", "(0008,0021)", "DA"};
inline constexpr TDataElement ContentDate{"ContentDate", "(0008,0023)", "DA"};
inline constexpr TDataElement StudyTime{"StudyTime", "(0008,0030)", "TM"};
inline constexpr TDataElement SeriesTime{"SeriesTime", "(0008,0031)", "TM"};
inline constexpr TDataElement ContentTime{"ContentTime", "(0008,0033)", "TM"};
inline constexpr TDataElement AccessionNumber{"AccessionNumber", "(0008,0050)", "SH"};
inline constexpr TDataElement Modality{"Modality", "(0008,0060)", "CS"};
inline constexpr TDataElement ConversionType{"ConversionType", "(0008,0064)", "CS"};
inline constexpr TDataElement Manufacturer{"Manufacturer", "(0008,0070)", "LO"};
inline constexpr TDataElement InstitutionName{"InstitutionName", "(0008,0080)", "LO"};
// The PN entries of the table (here, and the patient, operator, reviewer and interpreter names
// below) take person-name text; the CT writer forms PatientName as family name, ^, then given
// name.
inline constexpr TDataElement ReferringPhysicianName{"ReferringPhysicianName", "(0008,0090)", "PN"};
inline constexpr TDataElement StationName{"StationName", "(0008,1010)", "SH"};
inline constexpr TDataElement StudyDescription{"StudyDescription", "(0008,1030)", "LO"};
// The E of 103E is upper case, as the constructor's tag check demands for every letter digit in
// the table.
inline constexpr TDataElement SeriesDescription{"SeriesDescription", "(0008,103E)", "LO"};
inline constexpr TDataElement PerformingPhysicianName{"PerformingPhysicianName", "(0008,1050)", "PN"};
inline constexpr TDataElement OperatorsName{"OperatorsName", "(0008,1070)", "PN"};
inline constexpr TDataElement AdmittingDiagnosesDescription{"AdmittingDiagnosesDescription", "(0008,1080)", "LO"};
inline constexpr TDataElement ManufacturerModelName{"ManufacturerModelName", "(0008,1090)", "LO"};
// SQ entries carry no text value of their own; they name sequences whose items are made of other
// entries.
inline constexpr TDataElement ReferencedStudySequence{"ReferencedStudySequence", "(0008,1110)", "SQ"};
inline constexpr TDataElement ReferencedPerformedProcedureStepSequence{
    "ReferencedPerformedProcedureStepSequence", "(0008,1111)", "SQ"};
inline constexpr TDataElement ReferencedSOPClassUID{"ReferencedSOPClassUID", "(0008,1150)", "UI"};
inline constexpr TDataElement ReferencedSOPInstanceUID{"ReferencedSOPInstanceUID", "(0008,1155)", "UI"};
inline constexpr TDataElement ReferencedFrameNumber{"ReferencedFrameNumber", "(0008,1160)", "IS"};

// Patient module, group 0010. PatientID is LO, the birth date DA and the sex CS. PatientAge is AS,
// the only entry of that VR in the table.
inline constexpr TDataElement PatientName{"PatientName", "(0010,0010)", "PN"};
inline constexpr TDataElement PatientID{"PatientID", "(0010,0020)", "LO"};
inline constexpr TDataElement PatientBirthDate{"PatientBirthDate", "(0010,0030)", "DA"};
inline constexpr TDataElement PatientSex{"PatientSex", "(0010,0040)", "CS"};
inline constexpr TDataElement OtherPatientIDs{"OtherPatientIDs", "(0010,1000)", "LO"};
inline constexpr TDataElement OtherPatientNames{"OtherPatientNames", "(0010,1001)", "PN"};
inline constexpr TDataElement PatientAge{"PatientAge", "(0010,1010)", "AS"};
inline constexpr TDataElement PatientComments{"PatientComments", "(0010,4000)", "LT"};

// Group 0018. SliceThickness, KVP and GantryDetectorTilt are DS, decimal text; the CT writer fills
// them from FixedText or the literal "0".
inline constexpr TDataElement ContrastBolusAgent{"ContrastBolusAgent", "(0018,0010)", "LO"};
inline constexpr TDataElement BodyPartExamined{"BodyPartExamined", "(0018,0015)", "CS"};
inline constexpr TDataElement SliceThickness{"SliceThickness", "(0018,0050)", "DS"};
inline constexpr TDataElement KVP{"KVP", "(0018,0060)", "DS"};
// The secondary-capture date and time pair DA with TM, like the dates of group 0008.
inline constexpr TDataElement DateOfSecondaryCapture{"DateOfSecondaryCapture", "(0018,1012)", "DA"};
inline constexpr TDataElement TimeOfSecondaryCapture{"TimeOfSecondaryCapture", "(0018,1014)", "TM"};
inline constexpr TDataElement SecondaryCaptureDeviceManufacturer{
    "SecondaryCaptureDeviceManufacturer", "(0018,1016)", "LO"};
inline constexpr TDataElement SoftwareVersions{"SoftwareVersions", "(0018,1020)", "LO"};
inline constexpr TDataElement ProtocolName{"ProtocolName", "(0018,1030)", "LO"};
inline constexpr TDataElement GantryDetectorTilt{"GantryDetectorTilt", "(0018,1120)", "DS"};
// CS, which holds short codes; the CT writer writes the position codes it keeps, such as HFS or
// FFDL.
inline constexpr TDataElement PatientPosition{"PatientPosition", "(0018,5100)", "CS"};

// Group 0020. Both instance UIDs are UI; StudyID is SH, and the series, acquisition and instance
// numbers are IS, so the CT writer gives them as integer text.
inline constexpr TDataElement StudyInstanceUID{"StudyInstanceUID", "(0020,000D)", "UI"};
inline constexpr TDataElement SeriesInstanceUID{"SeriesInstanceUID", "(0020,000E)", "UI"};
inline constexpr TDataElement StudyID{"StudyID", "(0020,0010)", "SH"};
inline constexpr TDataElement SeriesNumber{"SeriesNumber", "(0020,0011)", "IS"};
inline constexpr TDataElement AcquisitionNumber{"AcquisitionNumber", "(0020,0012)", "IS"};
inline constexpr TDataElement InstanceNumber{"InstanceNumber", "(0020,0013)", "IS"};
inline constexpr TDataElement PatientOrientation{"PatientOrientation", "(0020,0020)", "CS"};
inline constexpr TDataElement ImagePositionPatient{"ImagePositionPatient", "(0020,0032)", "DS"};
// DS with six backslash-joined values; the CT writer checks a slice's own orientation text for
// exactly six fields before using it here.
inline constexpr TDataElement ImageOrientationPatient{"ImageOrientationPatient", "(0020,0037)", "DS"};
inline constexpr TDataElement FrameOfReferenceUID{"FrameOfReferenceUID", "(0020,0052)", "UI"};
inline constexpr TDataElement PositionReferenceIndicator{"PositionReferenceIndicator", "(0020,1040)", "LO"};
inline constexpr TDataElement SliceLocation{"SliceLocation", "(0020,1041)", "DS"};
// LT, a long text; the CT writer writes it empty.
inline constexpr TDataElement ImageComments{"ImageComments", "(0020,4000)", "LT"};

// Group 0028, the image pixel description. Counts and bit sizes are US binary numbers, yet the CT
// writer passes them as decimal text such as "16" or "512"; the window and rescale values are DS
// text.
inline constexpr TDataElement SamplesPerPixel{"SamplesPerPixel", "(0028,0002)", "US"};
inline constexpr TDataElement PhotometricInterpretation{"PhotometricInterpretation", "(0028,0004)", "CS"};
inline constexpr TDataElement PlanarConfiguration{"PlanarConfiguration", "(0028,0006)", "US"};
inline constexpr TDataElement NumberOfFrames{"NumberOfFrames", "(0028,0008)", "IS"};
// AT, whose value is itself a tag; it is the only AT entry in the table.
inline constexpr TDataElement FrameIncrementPointer{"FrameIncrementPointer", "(0028,0009)", "AT"};
inline constexpr TDataElement Rows{"Rows", "(0028,0010)", "US"};
inline constexpr TDataElement Columns{"Columns", "(0028,0011)", "US"};
inline constexpr TDataElement PixelSpacing{"PixelSpacing", "(0028,0030)", "DS"};
inline constexpr TDataElement PixelAspectRatio{"PixelAspectRatio", "(0028,0034)", "IS"};
inline constexpr TDataElement BitsAllocated{"BitsAllocated", "(0028,0100)", "US"};
inline constexpr TDataElement BitsStored{"BitsStored", "(0028,0101)", "US"};
inline constexpr TDataElement HighBit{"HighBit", "(0028,0102)", "US"};
inline constexpr TDataElement PixelRepresentation{"PixelRepresentation", "(0028,0103)", "US"};
// DS, which also accepts the whole-number text the CT writer gives for the window centre and
// width.
inline constexpr TDataElement WindowCenter{"WindowCenter", "(0028,1050)", "DS"};
inline constexpr TDataElement WindowWidth{"WindowWidth", "(0028,1051)", "DS"};
// The CT writer adds the intercept and slope for CT images only; MR images go without them.
inline constexpr TDataElement RescaleIntercept{"RescaleIntercept", "(0028,1052)", "DS"};
inline constexpr TDataElement RescaleSlope{"RescaleSlope", "(0028,1053)", "DS"};

// Group 3002, the RT image elements. Labels are SH, the description ST, the plane and the fluence
// mode CS, and the geometric values (angle, pixel spacing, position, SAD, SID) DS.
inline constexpr TDataElement RTImageLabel{"RTImageLabel", "(3002,0002)", "SH"};
inline constexpr TDataElement RTImageDescription{"RTImageDescription", "(3002,0004)", "ST"};
inline constexpr TDataElement RTImagePlane{"RTImagePlane", "(3002,000C)", "CS"};
inline constexpr TDataElement XRayImageReceptorAngle{"XRayImageReceptorAngle", "(3002,000E)", "DS"};
inline constexpr TDataElement ImagePlanePixelSpacing{"ImagePlanePixelSpacing", "(3002,0011)", "DS"};
inline constexpr TDataElement RTImagePosition{"RTImagePosition", "(3002,0012)", "DS"};
inline constexpr TDataElement RadiationMachineName{"RadiationMachineName", "(3002,0020)", "SH"};
inline constexpr TDataElement RadiationMachineSAD{"RadiationMachineSAD", "(3002,0022)", "DS"};
inline constexpr TDataElement RTImageSID{"RTImageSID", "(3002,0026)", "DS"};
inline constexpr TDataElement PrimaryFluenceModeSequence{"PrimaryFluenceModeSequence", "(3002,0050)", "SQ"};
inline constexpr TDataElement FluenceMode{"FluenceMode", "(3002,0051)", "CS"};
inline constexpr TDataElement FluenceModeID{"FluenceModeID", "(3002,0052)", "SH"};

// The only entry with an odd group number. Its value is text (LO).
inline constexpr TDataElement PrivateCreatorOfGroup3003{"PrivateCreatorOfGroup3003", "(3003,0010)", "LO"};

// Group 3004, the RT dose elements. Units, type and summation type are CS codes; the frame offsets
// and the grid scaling are DS.
inline constexpr TDataElement DoseUnits{"DoseUnits", "(3004,0002)", "CS"};
inline constexpr TDataElement DoseType{"DoseType", "(3004,0004)", "CS"};
inline constexpr TDataElement DoseSummationType{"DoseSummationType", "(3004,000A)", "CS"};
inline constexpr TDataElement GridFrameOffsetVector{"GridFrameOffsetVector", "(3004,000C)", "DS"};
inline constexpr TDataElement DoseGridScaling{"DoseGridScaling", "(3004,000E)", "DS"};

// Group 3006, the structure-set elements. ContourData is DS, so contour coordinates travel as
// decimal text; ROIDisplayColor is IS, whole numbers; ROIVolume is DS.
inline constexpr TDataElement StructureSetLabel{"StructureSetLabel", "(3006,0002)", "SH"};
inline constexpr TDataElement StructureSetName{"StructureSetName", "(3006,0004)", "LO"};
inline constexpr TDataElement StructureSetDescription{"StructureSetDescription", "(3006,0006)", "ST"};
inline constexpr TDataElement StructureSetDate{"StructureSetDate", "(3006,0008)", "DA"};
inline constexpr TDataElement StructureSetTime{"StructureSetTime", "(3006,0009)", "TM"};
inline constexpr TDataElement ReferencedFrameOfReferenceSequence{
    "ReferencedFrameOfReferenceSequence", "(3006,0010)", "SQ"};
inline constexpr TDataElement RTReferencedStudySequence{"RTReferencedStudySequence", "(3006,0012)", "SQ"};
inline constexpr TDataElement RTReferencedSeriesSequence{"RTReferencedSeriesSequence", "(3006,0014)", "SQ"};
inline constexpr TDataElement ContourImageSequence{"ContourImageSequence", "(3006,0016)", "SQ"};
inline constexpr TDataElement StructureSetROISequence{"StructureSetROISequence", "(3006,0020)", "SQ"};
inline constexpr TDataElement ROINumber{"ROINumber", "(3006,0022)", "IS"};
inline constexpr TDataElement ReferencedFrameOfReferenceUID{"ReferencedFrameOfReferenceUID", "(3006,0024)", "UI"};
inline constexpr TDataElement ROIName{"ROIName", "(3006,0026)", "LO"};
// IS, so each colour component is written as a whole number.
inline constexpr TDataElement ROIDisplayColor{"ROIDisplayColor", "(3006,002A)", "IS"};
inline constexpr TDataElement ROIVolume{"ROIVolume", "(3006,002C)", "DS"};
inline constexpr TDataElement ROIGenerationAlgorithm{"ROIGenerationAlgorithm", "(3006,0036)", "CS"};
inline constexpr TDataElement ROIContourSequence{"ROIContourSequence", "(3006,0039)", "SQ"};
inline constexpr TDataElement ContourSequence{"ContourSequence", "(3006,0040)", "SQ"};
inline constexpr TDataElement ContourGeometricType{"ContourGeometricType", "(3006,0042)", "CS"};
inline constexpr TDataElement NumberOfContourPoints{"NumberOfContourPoints", "(3006,0046)", "IS"};
inline constexpr TDataElement ContourData{"ContourData", "(3006,0050)", "DS"};
inline constexpr TDataElement RTROIObservationsSequence{"RTROIObservationsSequence", "(3006,0080)", "SQ"};
inline constexpr TDataElement ObservationNumber{"ObservationNumber", "(3006,0082)", "IS"};
inline constexpr TDataElement ReferencedROINumber{"ReferencedROINumber", "(3006,0084)", "IS"};
inline constexpr TDataElement ROIObservationLabel{"ROIObservationLabel", "(3006,0085)", "SH"};
inline constexpr TDataElement RTROIInterpretedType{"RTROIInterpretedType", "(3006,00A4)", "CS"};
// PN, like the other person names in the table.
inline constexpr TDataElement ROIInterpreter{"ROIInterpreter", "(3006,00A6)", "PN"};

// Group 300A, the RT plan elements and the largest group here. Counts (NumberOf...) and the
// numbers used for cross-reference are IS. Distances, doses, meterset values and angles are DS,
// except WedgeAngle. Types, directions and techniques are CS.
inline constexpr TDataElement RTPlanLabel{"RTPlanLabel", "(300A,0002)", "SH"};
inline constexpr TDataElement RTPlanName{"RTPlanName", "(300A,0003)", "LO"};
inline constexpr TDataElement RTPlanDescription{"RTPlanDescription", "(300A,0004)", "ST"};
inline constexpr TDataElement RTPlanDate{"RTPlanDate", "(300A,0006)", "DA"};
inline constexpr TDataElement RTPlanTime{"RTPlanTime", "(300A,0007)", "TM"};
inline constexpr TDataElement PlanIntent{"PlanIntent", "(300A,000A)", "CS"};
inline constexpr TDataElement RTPlanGeometry{"RTPlanGeometry", "(300A,000C)", "CS"};
inline constexpr TDataElement PrescriptionDescription{"PrescriptionDescription", "(300A,000E)", "ST"};
inline constexpr TDataElement DoseReferenceSequence{"DoseReferenceSequence", "(300A,0010)", "SQ"};
inline constexpr TDataElement DoseReferenceNumber{"DoseReferenceNumber", "(300A,0012)", "IS"};
inline constexpr TDataElement DoseReferenceStructureType{"DoseReferenceStructureType", "(300A,0014)", "CS"};
inline constexpr TDataElement DoseReferenceDescription{"DoseReferenceDescription", "(300A,0016)", "LO"};
inline constexpr TDataElement DoseReferencePointCoordinates{"DoseReferencePointCoordinates", "(300A,0018)", "DS"};
inline constexpr TDataElement DoseReferenceType{"DoseReferenceType", "(300A,0020)", "CS"};
inline constexpr TDataElement TargetPrescriptionDose{"TargetPrescriptionDose", "(300A,0026)", "DS"};
inline constexpr TDataElement TargetMaximumDose{"TargetMaximumDose", "(300A,0027)", "DS"};
inline constexpr TDataElement OrganAtRiskFullVolumeDose{"OrganAtRiskFullVolumeDose", "(300A,002A)", "DS"};
inline constexpr TDataElement OrganAtRiskMaximumDose{"OrganAtRiskMaximumDose", "(300A,002C)", "DS"};
// The tolerance table number and label come after the sequence entry that holds them, in element
// order.
inline constexpr TDataElement ToleranceTableSequence{"ToleranceTableSequence", "(300A,0040)", "SQ"};
inline constexpr TDataElement ToleranceTableNumber{"ToleranceTableNumber", "(300A,0042)", "IS"};
inline constexpr TDataElement ToleranceTableLabel{"ToleranceTableLabel", "(300A,0043)", "SH"};
inline constexpr TDataElement RTPlanRelationship{"RTPlanRelationship", "(300A,0055)", "CS"};
inline constexpr TDataElement FractionGroupSequence{"FractionGroupSequence", "(300A,0070)", "SQ"};
inline constexpr TDataElement FractionGroupNumber{"FractionGroupNumber", "(300A,0071)", "IS"};
inline constexpr TDataElement NumberOfFractionsPlanned{"NumberOfFractionsPlanned", "(300A,0078)", "IS"};
inline constexpr TDataElement NumberOfFractionPatternDigitsPerDay{
    "NumberOfFractionPatternDigitsPerDay", "(300A,0079)", "IS"};
inline constexpr TDataElement RepeatFractionCycleLength{"RepeatFractionCycleLength", "(300A,007A)", "IS"};
// LT, a long text, unlike the IS counts around it.
inline constexpr TDataElement FractionPattern{"FractionPattern", "(300A,007B)", "LT"};
inline constexpr TDataElement NumberOfBeams{"NumberOfBeams", "(300A,0080)", "IS"};
inline constexpr TDataElement BeamDose{"BeamDose", "(300A,0084)", "DS"};
inline constexpr TDataElement BeamMeterset{"BeamMeterset", "(300A,0086)", "DS"};
inline constexpr TDataElement NumberOfBrachyApplicationSetups{"NumberOfBrachyApplicationSetups", "(300A,00A0)", "IS"};
inline constexpr TDataElement BeamSequence{"BeamSequence", "(300A,00B0)", "SQ"};
inline constexpr TDataElement TreatmentMachineName{"TreatmentMachineName", "(300A,00B2)", "SH"};
inline constexpr TDataElement PrimaryDosimeterUnit{"PrimaryDosimeterUnit", "(300A,00B3)", "CS"};
inline constexpr TDataElement SourceAxisDistance{"SourceAxisDistance", "(300A,00B4)", "DS"};
inline constexpr TDataElement BeamLimitingDeviceSequence{"BeamLimitingDeviceSequence", "(300A,00B6)", "SQ"};
inline constexpr TDataElement RTBeamLimitingDeviceType{"RTBeamLimitingDeviceType", "(300A,00B8)", "CS"};
inline constexpr TDataElement SourceToBeamLimitingDeviceDistance{
    "SourceToBeamLimitingDeviceDistance", "(300A,00BA)", "DS"};
inline constexpr TDataElement NumberOfLeafJawPairs{"NumberOfLeafJawPairs", "(300A,00BC)", "IS"};
// DS, holding many boundary values in one element; NumberOfLeafJawPairs, just above, is IS.
inline constexpr TDataElement LeafPositionBoundaries{"LeafPositionBoundaries", "(300A,00BE)", "DS"};
inline constexpr TDataElement BeamNumber{"BeamNumber", "(300A,00C0)", "IS"};
inline constexpr TDataElement BeamName{"BeamName", "(300A,00C2)", "LO"};
inline constexpr TDataElement BeamDescription{"BeamDescription", "(300A,00C3)", "ST"};
inline constexpr TDataElement BeamType{"BeamType", "(300A,00C4)", "CS"};
inline constexpr TDataElement RadiationType{"RadiationType", "(300A,00C6)", "CS"};
inline constexpr TDataElement TreatmentDeliveryType{"TreatmentDeliveryType", "(300A,00CE)", "CS"};
inline constexpr TDataElement NumberOfWedges{"NumberOfWedges", "(300A,00D0)", "IS"};
inline constexpr TDataElement WedgeSequence{"WedgeSequence", "(300A,00D1)", "SQ"};
inline constexpr TDataElement WedgeNumber{"WedgeNumber", "(300A,00D2)", "IS"};
inline constexpr TDataElement WedgeType{"WedgeType", "(300A,00D3)", "CS"};
inline constexpr TDataElement WedgeID{"WedgeID", "(300A,00D4)", "SH"};
// IS, unlike every other angle in the table (gantry, collimator, table, receptor), which are DS,
// so it takes only whole numbers.
inline constexpr TDataElement WedgeAngle{"WedgeAngle", "(300A,00D5)", "IS"};
inline constexpr TDataElement WedgeFactor{"WedgeFactor", "(300A,00D6)", "DS"};
inline constexpr TDataElement WedgeOrientation{"WedgeOrientation", "(300A,00D8)", "DS"};
inline constexpr TDataElement NumberOfCompensators{"NumberOfCompensators", "(300A,00E0)", "IS"};
inline constexpr TDataElement MaterialID{"MaterialID", "(300A,00E1)", "SH"};
inline constexpr TDataElement NumberOfBoli{"NumberOfBoli", "(300A,00ED)", "IS"};
inline constexpr TDataElement NumberOfBlocks{"NumberOfBlocks", "(300A,00F0)", "IS"};
inline constexpr TDataElement TotalBlockTrayFactor{"TotalBlockTrayFactor", "(300A,00F2)", "DS"};
inline constexpr TDataElement BlockSequence{"BlockSequence", "(300A,00F4)", "SQ"};
inline constexpr TDataElement BlockTrayID{"BlockTrayID", "(300A,00F5)", "SH"};
inline constexpr TDataElement SourceToBlockTrayDistance{"SourceToBlockTrayDistance", "(300A,00F6)", "DS"};
inline constexpr TDataElement BlockType{"BlockType", "(300A,00F8)", "CS"};
inline constexpr TDataElement BlockDivergence{"BlockDivergence", "(300A,00FA)", "CS"};
inline constexpr TDataElement BlockNumber{"BlockNumber", "(300A,00FC)", "IS"};
inline constexpr TDataElement BlockName{"BlockName", "(300A,00FE)", "LO"};
inline constexpr TDataElement BlockThickness{"BlockThickness", "(300A,0100)", "DS"};
inline constexpr TDataElement BlockTransmission{"BlockTransmission", "(300A,0102)", "DS"};
inline constexpr TDataElement BlockNumberOfPoints{"BlockNumberOfPoints", "(300A,0104)", "IS"};
// DS, the block outline's coordinates as one multi-valued element; BlockNumberOfPoints, just
// above, is IS.
inline constexpr TDataElement BlockData{"BlockData", "(300A,0106)", "DS"};
inline constexpr TDataElement ApplicatorSequence{"ApplicatorSequence", "(300A,0107)", "SQ"};
inline constexpr TDataElement ApplicatorID{"ApplicatorID", "(300A,0108)", "SH"};
inline constexpr TDataElement ApplicatorType{"ApplicatorType", "(300A,0109)", "CS"};
inline constexpr TDataElement ApplicatorDescription{"ApplicatorDescription", "(300A,010A)", "LO"};
inline constexpr TDataElement CumulativeDoseReferenceCoefficient{
    "CumulativeDoseReferenceCoefficient", "(300A,010C)", "DS"};
inline constexpr TDataElement FinalCumulativeMetersetWeight{"FinalCumulativeMetersetWeight", "(300A,010E)", "DS"};
// The control point entries: the count and the index are IS, while energy, dose rate and the
// meterset weights are DS.
inline constexpr TDataElement NumberOfControlPoints{"NumberOfControlPoints", "(300A,0110)", "IS"};
inline constexpr TDataElement ControlPointSequence{"ControlPointSequence", "(300A,0111)", "SQ"};
inline constexpr TDataElement ControlPointIndex{"ControlPointIndex", "(300A,0112)", "IS"};
inline constexpr TDataElement NominalBeamEnergy{"NominalBeamEnergy", "(300A,0114)", "DS"};
inline constexpr TDataElement DoseRateSet{"DoseRateSet", "(300A,0115)", "DS"};
inline constexpr TDataElement WedgePositionSequence{"WedgePositionSequence", "(300A,0116)", "SQ"};
inline constexpr TDataElement WedgePosition{"WedgePosition", "(300A,0118)", "CS"};
inline constexpr TDataElement BeamLimitingDevicePositionSequence{
    "BeamLimitingDevicePositionSequence", "(300A,011A)", "SQ"};
// DS, one multi-valued element holding the positions of every leaf or jaw pair of a device.
inline constexpr TDataElement LeafJawPositions{"LeafJawPositions", "(300A,011C)", "DS"};
inline constexpr TDataElement GantryAngle{"GantryAngle", "(300A,011E)", "DS"};
// Each rotation direction is a CS code, kept beside the DS angle it belongs to.
inline constexpr TDataElement GantryRotationDirection{"GantryRotationDirection", "(300A,011F)", "CS"};
inline constexpr TDataElement BeamLimitingDeviceAngle{"BeamLimitingDeviceAngle", "(300A,0120)", "DS"};
inline constexpr TDataElement BeamLimitingDeviceRotationDirection{
    "BeamLimitingDeviceRotationDirection", "(300A,0121)", "CS"};
inline constexpr TDataElement PatientSupportAngle{"PatientSupportAngle", "(300A,0122)", "DS"};
inline constexpr TDataElement PatientSupportRotationDirection{"PatientSupportRotationDirection", "(300A,0123)", "CS"};
inline constexpr TDataElement TableTopEccentricAxisDistance{"TableTopEccentricAxisDistance", "(300A,0124)", "DS"};
inline constexpr TDataElement TableTopEccentricAngle{"TableTopEccentricAngle", "(300A,0125)", "DS"};
inline constexpr TDataElement TableTopEccentricRotationDirection{
    "TableTopEccentricRotationDirection", "(300A,0126)", "CS"};
inline constexpr TDataElement TableTopVerticalPosition{"TableTopVerticalPosition", "(300A,0128)", "DS"};
inline constexpr TDataElement TableTopLongitudinalPosition{"TableTopLongitudinalPosition", "(300A,0129)", "DS"};
inline constexpr TDataElement TableTopLateralPosition{"TableTopLateralPosition", "(300A,012A)", "DS"};
// DS, a position given as several backslash-joined decimal values.
inline constexpr TDataElement IsocenterPosition{"IsocenterPosition", "(300A,012C)", "DS"};
inline constexpr TDataElement SourceToSurfaceDistance{"SourceToSurfaceDistance", "(300A,0130)", "DS"};
inline constexpr TDataElement CumulativeMetersetWeight{"CumulativeMetersetWeight", "(300A,0134)", "DS"};
inline constexpr TDataElement PatientSetupSequence{"PatientSetupSequence", "(300A,0180)", "SQ"};
inline constexpr TDataElement PatientSetupNumber{"PatientSetupNumber", "(300A,0182)", "IS"};
inline constexpr TDataElement SetupTechnique{"SetupTechnique", "(300A,01B0)", "CS"};
inline constexpr TDataElement SetupDeviceSequence{"SetupDeviceSequence", "(300A,01B4)", "SQ"};
inline constexpr TDataElement SetupDeviceType{"SetupDeviceType", "(300A,01B6)", "CS"};
inline constexpr TDataElement SetupDeviceLabel{"SetupDeviceLabel", "(300A,01B8)", "SH"};
inline constexpr TDataElement SetupDeviceParameter{"SetupDeviceParameter", "(300A,01BC)", "DS"};
inline constexpr TDataElement SetupReferenceDescription{"SetupReferenceDescription", "(300A,01D0)", "ST"};
// The three setup displacements, vertical, longitudinal and lateral, are DS, the same as the
// table-top positions above them.
inline constexpr TDataElement TableTopVerticalSetupDisplacement{
    "TableTopVerticalSetupDisplacement", "(300A,01D2)", "DS"};
inline constexpr TDataElement TableTopLongitudinalSetupDisplacement{
    "TableTopLongitudinalSetupDisplacement", "(300A,01D4)", "DS"};
inline constexpr TDataElement TableTopLateralSetupDisplacement{"TableTopLateralSetupDisplacement", "(300A,01D6)", "DS"};
inline constexpr TDataElement BrachyTreatmentTechnique{"BrachyTreatmentTechnique", "(300A,0200)", "CS"};
// The last plan entry before the references of group 300C.
inline constexpr TDataElement ApplicationSetupSequence{"ApplicationSetupSequence", "(300A,0230)", "SQ"};

// Group 300C, references from one object to another. The sequences are SQ, and each referenced
// number is IS, matching the IS numbers of group 300A it points to: BeamNumber,
// FractionGroupNumber, DoseReferenceNumber, PatientSetupNumber, ToleranceTableNumber and
// WedgeNumber.
inline constexpr TDataElement ReferencedRTPlanSequence{"ReferencedRTPlanSequence", "(300C,0002)", "SQ"};
inline constexpr TDataElement ReferencedBeamSequence{"ReferencedBeamSequence", "(300C,0004)", "SQ"};
inline constexpr TDataElement ReferencedBeamNumber{"ReferencedBeamNumber", "(300C,0006)", "IS"};
inline constexpr TDataElement ReferencedFractionGroupSequence{"ReferencedFractionGroupSequence", "(300C,0020)", "SQ"};
inline constexpr TDataElement ReferencedFractionGroupNumber{"ReferencedFractionGroupNumber", "(300C,0022)", "IS"};
inline constexpr TDataElement ReferencedDoseReferenceSequence{"ReferencedDoseReferenceSequence", "(300C,0050)", "SQ"};
inline constexpr TDataElement ReferencedDoseReferenceNumber{"ReferencedDoseReferenceNumber", "(300C,0051)", "IS"};
inline constexpr TDataElement ReferencedStructureSetSequence{"ReferencedStructureSetSequence", "(300C,0060)", "SQ"};
inline constexpr TDataElement ReferencedPatientSetupNumber{"ReferencedPatientSetupNumber", "(300C,006A)", "IS"};
inline constexpr TDataElement ReferencedToleranceTableNumber{"ReferencedToleranceTableNumber", "(300C,00A0)", "IS"};
inline constexpr TDataElement ReferencedWedgeNumber{"ReferencedWedgeNumber", "(300C,00C0)", "IS"};

// Group 300E, approval. The status is a CS code, the review date DA, the time TM and the reviewer
// PN.
inline constexpr TDataElement ApprovalStatus{"ApprovalStatus", "(300E,0002)", "CS"};
inline constexpr TDataElement ReviewDate{"ReviewDate", "(300E,0004)", "DA"};
inline constexpr TDataElement ReviewTime{"ReviewTime", "(300E,0005)", "TM"};
inline constexpr TDataElement ReviewerName{"ReviewerName", "(300E,0008)", "PN"};

// The CT writer adds it with AddBin, two bytes per pixel with the low byte first, one row after
// another.
inline constexpr TDataElement PixelData{"PixelData", "(7FE0,0010)", "OW"};

}  // namespace dcm
