#pragma once
// Encoding of single data elements in implicit and explicit VR little endian, the transfer syntaxes
// the toolkit knows, and the system's UID prefix and UID check.
//
// A tag is given as its text "(gggg,eeee)" in hexadecimal. An item is written by passing
// "(FFFE,E000)" as both tag and VR, a delimiter by passing "(FFFE,E00D)" or "(FFFE,E0DD)" likewise.
// Sequences and items are written with length 0; the caller patches the last four bytes of the
// encoded SQ element or item (always its 32-bit length) once the contents are appended.
//
// Errors (EVemraError): a tag text without hexadecimal digits at the group and element positions,
// an SS/US/SL/UL value that is not an integer in the VR's range, a value too long for its length
// field, a VR the encoders do not know, and a value for a VR that cannot carry it (SQ, items and
// delimiters, AT/FL/FD as text, an AS/DA/AT/FL/FD value of the wrong size).

#include "dicom/byte_buffer.h"

#include <QString>

#include <string>
#include <string_view>

inline constexpr std::string_view kImplicitVRLittleEndian = "1.2.840.10008.1.2";
inline constexpr std::string_view kExplicitVRLittleEndian = "1.2.840.10008.1.2.1";
inline constexpr std::string_view kJpegLosslessFirstOrder = "1.2.840.10008.1.2.4.70";  // listed, never encoded

// The transfer syntaxes the system knows, in the order of its table.
inline constexpr std::string_view kKnownTransferSyntaxes[] = {kImplicitVRLittleEndian, kExplicitVRLittleEndian,
                                                              kJpegLosslessFirstOrder};

inline constexpr std::string_view kItemTag = "(FFFE,E000)";
inline constexpr std::string_view kItemDelimitationTag = "(FFFE,E00D)";
inline constexpr std::string_view kSequenceDelimitationTag = "(FFFE,E0DD)";

// One element from a text value. With eightBit set the text is written one byte per character in
// Latin-1 (data sets declaring "ISO_IR 100"), otherwise as UTF-8 ("ISO_IR 192"). SH values are cut
// to 16 characters, PN and LO values to 64. Numbers arrive already formatted as text.
// With a transfer syntax other than the two little-endian ones the result is the 4 tag bytes.
ByteArray CreateDCMElement(std::string_view tag, std::string_view vr, const QString& value,
                           std::string_view transferSyntax, bool eightBit);

// One element from value bytes (pixel data as OW, a tag pointer as AT). SH values are cut to 16
// bytes, PN and LO values to 64.
ByteArray CreateDCMElementBin(std::string_view tag, std::string_view vr, ByteView value,
                              std::string_view transferSyntax);

// "2.999.7305.20261214.10101.2.": the prefix of the system's implementation UIDs.
std::string DicomUIDPrefix();

// Not empty, digits and full stops only, a digit first and last, no two full stops in a row.
bool IsValidUID(std::string_view uid);
