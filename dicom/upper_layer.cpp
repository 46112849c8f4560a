/*
 * Builds and reads the DICOM upper-layer PDUs the association uses. The A-ASSOCIATE-RQ offers each
 * class in kSopClasses under context ID 2k+1, and SopClassOfContext inverts that mapping.
 * ParseAssociateAC reads the peer's answer for one context ID, giving the accepted transfer syntax
 * and the peer's maximum PDU length. Release, abort and command PDUs are fixed layouts. P-DATA-TF
 * traffic goes through CreatePDataHeader: CommandPData and FragmentPData build PDUs with it, and
 * DataSetFromPData joins received PDUs back into one data set. PDU and item lengths are written
 * big-endian; command elements are in implicit VR little endian.
 */
#include "dicom/upper_layer.h"

#include "core/stream.h"
#include "dicom/data_dictionary.h"
#include "dicom/data_elements.h"

#include <algorithm>

namespace {

// 12 = 6-byte PDU header + 4-byte PDV length + context ID + message control header, so with one
// PDV per PDU the data starts at offset 12.
constexpr size_t kPDataHeadSize = 12;

// An item or sub-item: type, a reserved byte, 16-bit length, contents.
void AppendItem(ByteArray& out, uint8_t type, ByteView contents) {
  out.push_back(type);
  out.push_back(0);
  // The 16-bit length counts only the contents, not the 4-byte head.
  AppendUint16BE(out, uint16_t(contents.size()));
  AppendByteArray(out, contents);
}

// Views the string's characters as bytes without copying, so the view is valid only while the
// string lives.
ByteView ViewOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The field is always exactly 16 bytes: "ANY" gets 13 trailing spaces, and a 17-character title
// loses its last character.
void AppendAETitle(ByteArray& out, std::string_view title) {
  title = title.substr(0, 16);
  AppendAnsiText(out, title);
  AppendByte(out, ' ', int(16 - title.size()));
}

// PDU type, reserved byte, 32-bit length, body.
ByteArray Pdu(uint8_t type, ByteView body) {
  ByteArray out{type, 0};
  // The length counts the body only, not the 6-byte header.
  AppendUint32BE(out, uint32_t(body.size()));
  AppendByteArray(out, body);
  return out;
}

// One command element in implicit VR little endian; numbers are given as decimal text.
void AppendCommandElement(ByteArray& out, const TDataElement& e, std::string_view value) {
  // As the tests expect, unsigned short values come out as two binary bytes ("48" gives 30h 00h),
  // and odd-length UIDs gain one zero pad byte.
  AppendByteArray(out, CreateDCMElementBin(e.tag, e.vr, ViewOf(value), kImplicitVRLittleEndian));
}

// The command group length in front of the elements, wrapped in one P-DATA-TF.
ByteArray CommandPData(const ByteArray& elements, uint8_t contextId, uint8_t messageControlHeader) {
  ByteArray command;
  // The group length counts only the elements behind it, e.g. 56 for the echo, while the P-DATA
  // lengths also count this 12-byte element.
  AppendCommandElement(command, dcm::CommandGroupLength, std::to_string(elements.size()));
  AppendByteArray(command, elements);
  ByteArray pdu = CreatePDataHeader(command.size(), contextId, messageControlHeader);
  AppendByteArray(pdu, command);
  return pdu;
}

}  // namespace

std::string_view SopClassOfContext(int contextId) {
  // Only odd IDs from 1 to 2*kSopClassCount - 1 have a class; e.g. 7 gives index 3, and 24 or -1
  // give an empty view.
  if (contextId < 1 || contextId % 2 == 0 || (contextId + 1) / 2 > kSopClassCount) return {};
  return kSopClasses[(contextId - 1) / 2].uid;
}

ByteArray CreateAssociateRQ(std::string_view calledAETitle, std::string_view callingAETitle,
                            std::string_view transferSyntax) {
  ByteArray body;
  AppendUint16BE(body, 0x0001);  // protocol version
  AppendByte(body, 0, 2);
  AppendAETitle(body, calledAETitle);
  AppendAETitle(body, callingAETitle);
  AppendByte(body, 0, 32);
  AppendItem(body, 0x10, ViewOf(kApplicationContextName));
  // Class k gets ID 2k+1, the mapping SopClassOfContext inverts, and every context offers just the
  // one transfer syntax given.
  for (int k = 0; k < kSopClassCount; ++k) {
    ByteArray context{uint8_t(2 * k + 1), 0, 0, 0};
    AppendItem(context, 0x30, ViewOf(kSopClasses[k].uid));
    AppendItem(context, 0x40, ViewOf(transferSyntax));
    AppendItem(body, 0x20, context);
  }
  ByteArray user, maximum;
  AppendUint32BE(maximum, kOwnMaximumPduLength);
  AppendItem(user, 0x51, maximum);
  // The implementation class UID is DicomUIDPrefix() with "0" appended.
  AppendItem(user, 0x52, ViewOf(DicomUIDPrefix() + "0"));
  AppendItem(user, 0x55, ViewOf(kImplementationVersionName));
  AppendItem(body, 0x50, user);
  return Pdu(0x01, body);
}

// Returns 0 when the wanted context was accepted and a maximum was found; the peer's nonzero
// result byte; -1 when the wanted context never appears before the user information; -4 when a
// length runs past the bytes; -5 when an accepted context lacks a 40h sub-item; -6 for another
// application context, an unknown item or user information without 51h. transferSyntax is cleared
// first, and maximumLength is written only when a 51h sub-item is read.
int ParseAssociateAC(ByteView pdu, int wantedContextId, std::string& transferSyntax, uint32_t& maximumLength) {
  transferSyntax.clear();
  const size_t n = pdu.size();
  // True when the bytes [at, at + count) lie inside the PDU.
  auto has = [n](size_t at, size_t count) { return at <= n && count <= n - at; };
  // 78 bytes reach the application context name: 6 header bytes, 68 fixed bytes and the 4-byte
  // item head, whose length field sits at 76.
  if (n < 78) return -4;
  const size_t nameLength = ReadUint16BE(pdu, 76);
  if (!has(78, nameLength)) return -4;
  const ByteView name = pdu.subspan(78, nameLength);
  if (!std::ranges::equal(name, ViewOf(kApplicationContextName))) return -6;
  size_t p = 78 + nameLength;
  bool accepted = false;
  for (;;) {
    if (!has(p, 1)) return -4;
    const uint8_t type = pdu[p];
    if (type == 0x21) {
      if (!has(p, 5)) return -4;
      const size_t itemLength = ReadUint16BE(pdu, p + 2);
      // Other contexts are skipped whole and their results ignored; if the skip goes past the end,
      // the next pass's check returns -4.
      if (pdu[p + 4] != wantedContextId) {
        p += 4 + itemLength;
        continue;
      }
      if (!has(p, 7)) return -4;
      // The peer's result is returned as the code, e.g. 3, with the syntax left empty even if the
      // item carries one.
      if (const uint8_t result = pdu[p + 6]; result != 0) {
        transferSyntax.clear();
        return result;
      }
      if (!has(p, 9)) return -4;
      if (pdu[p + 8] != 0x40) {
        transferSyntax.clear();
        return -5;
      }
      if (!has(p, 12)) return -4;
      const size_t tsLength = ReadUint16BE(pdu, p + 10);
      if (!has(p + 12, tsLength)) return -4;
      const ByteView ts = pdu.subspan(p + 12, tsLength);
      // The syntax stays set even when a later item gives an error code.
      transferSyntax.assign(ts.begin(), ts.end());
      accepted = true;
      p += 12 + tsLength;
    } else if (type == 0x50) {
      // The sub-items come in any order: find the maximum length among them.
      if (!has(p, 4)) return -4;
      // end is one past the user information item.
      const size_t end = p + 4 + ReadUint16BE(pdu, p + 2);
      if (!has(p + 4, end - p - 4)) return -4;
      for (size_t q = p + 4; q < end;) {
        if (end - q < 4) return -4;
        const size_t subLength = ReadUint16BE(pdu, q + 2);
        if (subLength > end - q - 4) return -4;
        if (pdu[q] == 0x51) {
          if (subLength < 4) return -4;
          maximumLength = ReadUint32BE(pdu, q + 4);
          // The first 51h sub-item ends the parse, so items after the user information are never
          // read. The wanted context must come before it, or -1 is returned with maximumLength
          // already written.
          return accepted ? 0 : -1;
        }
        q += 4 + subLength;
      }
      // No maximum length sub-item within the user information.
      return -6;
    } else {
      return -6;
    }
  }
}

uint32_t PduSendLimit(uint32_t peerMaximum) {
  // 0 and the values with the top bit set say no limit; every other maximum beyond our bound is held to it.
  return peerMaximum == 0 || peerMaximum > kOwnSendPduBound ? kOwnSendPduBound : peerMaximum;
}

ByteArray CreateReleaseRQ() { return Pdu(0x05, ByteArray(4, 0)); }

ByteArray CreateReleaseRP() { return Pdu(0x06, ByteArray(4, 0)); }

ByteArray CreateAbort(uint8_t source, uint8_t reason) { return Pdu(0x07, ByteArray{0, 0, source, reason}); }

ByteArray CreatePDataHeader(size_t dataLength, uint8_t contextId, uint8_t messageControlHeader) {
  // Keeps dataLength + 6 within the 32-bit PDU length field.
  if (dataLength > 0xFFFFFFFFu - 6) throw EVemraError("P-DATA-TF value too long");
  ByteArray out{0x04, 0};
  // E.g. 100 data bytes give a PDU length of 106 and a PDV length of 102.
  AppendUint32BE(out, uint32_t(dataLength + 6));
  AppendUint32BE(out, uint32_t(dataLength + 2));
  out.push_back(contextId);
  out.push_back(messageControlHeader);
  return out;
}

ByteArray CreateCStoreRQ(std::string_view sopClassUID, uint8_t contextId, std::string_view sopInstanceUID) {
  ByteArray elements;
  AppendCommandElement(elements, dcm::AffectedSOPClassUID, sopClassUID);
  AppendCommandElement(elements, dcm::CommandField, "1");  // C-STORE-RQ
  AppendCommandElement(elements, dcm::MessageID, "1");
  AppendCommandElement(elements, dcm::Priority, "0");  // medium
  AppendCommandElement(elements, dcm::CommandDataSetType, "0");  // a data set follows
  AppendCommandElement(elements, dcm::AffectedSOPInstanceUID, sopInstanceUID);
  return CommandPData(elements, contextId, kLastCommandFragment);
}

ByteArray CreateCEchoRQ(std::string_view sopClassUID, uint8_t contextId, uint8_t messageControlHeader) {
  ByteArray elements;
  AppendCommandElement(elements, dcm::AffectedSOPClassUID, sopClassUID);
  AppendCommandElement(elements, dcm::CommandField, "48");  // C-ECHO-RQ, 0030h
  AppendCommandElement(elements, dcm::MessageID, "1");
  AppendCommandElement(elements, dcm::CommandDataSetType, "257");  // no data set, 0101h
  return CommandPData(elements, contextId, messageControlHeader);
}

TArrOfArrOfByte FragmentPData(uint32_t maximumLength, ByteView pdu) {
  // A maximum of 0 means no limit, and a PDU that fits is returned as one copy. The input must be
  // one PDU holding a single PDV behind the 12-byte head.
  if (maximumLength == 0 || pdu.size() <= maximumLength) return {ByteArray(pdu.begin(), pdu.end())};
  if (maximumLength <= kPDataHeadSize) {
    throw EVemraError("The peer's maximum PDU length " + std::to_string(maximumLength) + " leaves no room for data");
  }
  const uint8_t contextId = pdu[10];
  // Each fragment keeps the command bit; only the last one also gets 02h.
  const uint8_t commandBit = pdu[11] & 0x01;
  const ByteView data = pdu.subspan(kPDataHeadSize);
  // E.g. a maximum of 100 gives chunks of 88, so 181 data bytes become 88, 88 and 5.
  const size_t chunk = maximumLength - kPDataHeadSize;
  TArrOfArrOfByte fragments;
  fragments.reserve((data.size() + chunk - 1) / chunk);
  for (size_t at = 0; at < data.size(); at += chunk) {
    const size_t length = std::min(chunk, data.size() - at);
    const bool last = at + length == data.size();
    ByteArray fragment = CreatePDataHeader(length, contextId, uint8_t(commandBit | (last ? 0x02 : 0x00)));
    AppendByteArray(fragment, data.subspan(at, length));
    fragments.push_back(std::move(fragment));
  }
  return fragments;
}

ByteArray DataSetFromPData(ByteView packet) {
  ByteArray out;
  const size_t n = packet.size();
  size_t p = 0;
  for (;;) {
    // p never passes n, because the check below rejects any PDU running past the packet.
    if (n - p < kPDataHeadSize) return {};
    // 64-bit, so a length near 2^32 plus 6 cannot wrap.
    const uint64_t size = uint64_t(ReadUint32BE(packet, p + 2)) + 6;
    if (size < kPDataHeadSize || size > n - p) return {};  // no PDV head, or runs past the packet
    AppendByteArray(out, packet.subspan(p + kPDataHeadSize, size_t(size) - kPDataHeadSize));
    // Data of every PDU before this one is appended whatever its control byte; a packet that ends
    // without a PDU marked kLastDataSetFragment gives an empty result.
    if (packet[p + 11] == kLastDataSetFragment) return out;
    p += size_t(size);
  }
}
