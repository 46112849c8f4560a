#pragma once
// The upper-layer protocol messages the system builds and reads as association requester, and the
// C-STORE and C-ECHO request commands. Every builder returns a new byte array. PDU headers, item
// headers and their lengths are big-endian; commands and data sets inside P-DATA-TF are implicit or
// explicit VR little endian.

#include "core/types.h"
#include "dicom/byte_buffer.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

inline constexpr std::string_view kApplicationContextName = "1.2.840.10008.3.1.1.1";
// What the system announces as its own maximum length received. It limits only the PDUs the peer
// sends us; what we send is limited by the peer's maximum (PduSendLimit).
inline constexpr uint32_t kOwnMaximumPduLength = 16384;
// The largest PDU the system ever sends: used when the peer sets no limit (0, or a value with the
// top bit set), and as a ceiling on what a peer may announce, so that no fragment grows without bound.
inline constexpr uint32_t kOwnSendPduBound = 1024 * 1024;
inline constexpr std::string_view kImplementationVersionName = "VemrA ver.3.0. ";

// The SOP classes offered, in the order of the presentation contexts; entry k (from 1) has the
// presentation context ID 2k - 1.
struct TSopClass {
  std::string_view name;
  std::string_view uid;
};
inline constexpr TSopClass kSopClasses[] = {
    {"CT Image Storage", "1.2.840.10008.5.1.4.1.1.2"},
    {"MR Image Storage", "1.2.840.10008.5.1.4.1.1.4"},
    {"RT Image Storage", "1.2.840.10008.5.1.4.1.1.481.1"},
    {"RT Plan Storage", "1.2.840.10008.5.1.4.1.1.481.5"},
    {"Secondary Capture Image Storage", "1.2.840.10008.5.1.4.1.1.7"},
    {"RT Structure Set Storage", "1.2.840.10008.5.1.4.1.1.481.3"},
    {"Computed Radiography Image Storage", "1.2.840.10008.5.1.4.1.1.1"},
    {"Positron Emission Tomography Image Storage", "1.2.840.10008.5.1.4.1.1.128"},
    {"RT Dose Storage", "1.2.840.10008.5.1.4.1.1.481.2"},
    {"Ultrasound Image Storage", "1.2.840.10008.5.1.4.1.1.6.1"},
    {"Verification SOP Class", "1.2.840.10008.1.1"},
    {"RT Ion Plan Storage", "1.2.840.10008.5.1.4.1.1.481.8"},
};
inline constexpr int kSopClassCount = int(std::size(kSopClasses));

// Presentation context IDs by SOP class.
inline constexpr uint8_t kCTImageContext = 1;
inline constexpr uint8_t kMRImageContext = 3;
inline constexpr uint8_t kRTImageContext = 5;
inline constexpr uint8_t kRTPlanContext = 7;
inline constexpr uint8_t kSecondaryCaptureContext = 9;
inline constexpr uint8_t kRTStructureSetContext = 11;
inline constexpr uint8_t kCRImageContext = 13;
inline constexpr uint8_t kPETImageContext = 15;
inline constexpr uint8_t kRTDoseContext = 17;
inline constexpr uint8_t kUltrasoundImageContext = 19;
inline constexpr uint8_t kVerificationContext = 21;
inline constexpr uint8_t kRTIonPlanContext = 23;

// The SOP class UID of a presentation context ID; empty for an ID the system does not offer.
std::string_view SopClassOfContext(int contextId);

// A-ASSOCIATE-RQ offering every SOP class with the one transfer syntax. AE titles (8-bit text) are
// padded with spaces to 16 bytes; a longer title is cut to 16.
ByteArray CreateAssociateRQ(std::string_view calledAETitle, std::string_view callingAETitle,
                            std::string_view transferSyntax);

// Reads an A-ASSOCIATE-AC for one presentation context. transferSyntax is cleared first.
//   0   the context was accepted: transferSyntax and maximumLength are set;
//   1..255 the context's result/reason byte (1 user rejection, 2 no reason, 3 abstract syntax not
//       supported, 4 transfer syntaxes not supported);
//  -1   no item for the context before the user information; maximumLength is set;
//  -4   the PDU ends before an item or field it announces;
//  -5   the accepted context carries no transfer-syntax sub-item;
//  -6   wrong application context, an unknown item type, or user information without a
//       maximum-length sub-item (its sub-items may come in any order).
// maximumLength is the peer's value as sent (0 and values with the top bit set mean no limit); pass
// it through PduSendLimit before fragmenting.
int ParseAssociateAC(ByteView pdu, int wantedContextId, std::string& transferSyntax, uint32_t& maximumLength);

// The largest PDU the system sends to a peer announcing peerMaximum: the peer's maximum, filled
// to the full, up to kOwnSendPduBound; kOwnSendPduBound when the peer sets no limit.
uint32_t PduSendLimit(uint32_t peerMaximum);

ByteArray CreateReleaseRQ();
ByteArray CreateReleaseRP();
ByteArray CreateAbort(uint8_t source, uint8_t reason);

// Message control header values of a PDV.
inline constexpr uint8_t kDataSetFragment = 0x00;
inline constexpr uint8_t kCommandFragment = 0x01;
inline constexpr uint8_t kLastDataSetFragment = 0x02;
inline constexpr uint8_t kLastCommandFragment = 0x03;

// The 12-byte head of a P-DATA-TF carrying one PDV of dataLength bytes.
ByteArray CreatePDataHeader(size_t dataLength, uint8_t contextId, uint8_t messageControlHeader);

// One P-DATA-TF (03h) with a C-STORE-RQ command, message ID 1, priority medium, a data set following.
ByteArray CreateCStoreRQ(std::string_view sopClassUID, uint8_t contextId, std::string_view sopInstanceUID);
// One P-DATA-TF with a C-ECHO-RQ command, message ID 1, no data set.
ByteArray CreateCEchoRQ(std::string_view sopClassUID, uint8_t contextId, uint8_t messageControlHeader);

// Cuts a one-PDV P-DATA-TF into PDUs of at most maximumLength bytes, head included, to be sent in
// order. 0, or a PDU that fits, gives the PDU whole. A maximum of 1 to 12 leaves no room for data:
// EVemraError.
TArrOfArrOfByte FragmentPData(uint32_t maximumLength, ByteView pdu);

// The data set carried by one or more P-DATA-TF PDUs up to the one marked last data-set fragment
// (02h); empty when the packet ends, or a PDU runs past it, before that one.
ByteArray DataSetFromPData(ByteView packet);
