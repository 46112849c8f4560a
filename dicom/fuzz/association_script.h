#pragma once
// Drives the association engine with what a peer sends, without a socket, and checks what the
// engine wrote back against the rules every exchange must keep, whatever the peer sent. Shared by
// the association fuzzer and the protocol tests.

#include "core/patient_info.h"
#include "dicom/association_engine.h"
#include "dicom/dataset_lookup.h"
#include "dicom/upper_layer.h"

#include <string>
#include <vector>

namespace association_script {

class SilentObserver : public TAssociationObserver {
 public:
  void LogLine(const QString&, TLogTarget) override {}
  void StatusText(const QString& text) override { lastStatus = text; }
  void VerificationAnswer(const QString&) override {}
  QString lastStatus;
};

// Keeps every PDU the engine writes; a write of several pieces is split back into its PDUs.
class RecordingLink : public TAssociationLink {
 public:
  void Write(std::span<const ByteView> pieces) override {
    for (const ByteView piece : pieces) written.emplace_back(piece.begin(), piece.end());
  }
  std::vector<ByteArray> written;
};

// Feeds bytes as the TCP client would read them: PDU heads checked, lengths honoured; bytes that
// end inside a PDU are a read that timed out. When the bytes are used up and the engine still
// waits, the peer closes.
inline void Feed(TAssociationEngine& engine, ByteView bytes) {
  size_t p = 0;
  while (!engine.Ended()) {
    if (bytes.size() - p < 6) {
      if (p == bytes.size()) {
        engine.OnClosed();
      } else {
        engine.OnNoData();
      }
      return;
    }
    uint32_t length = 0;
    const TPduHead head = CheckPduHead(bytes.subspan(p, 6), length);
    if (head == TPduHead::TooLong) return engine.OnTooLong(length);
    if (head != TPduHead::Valid) return engine.OnInvalidHead(head);
    if (length > bytes.size() - p - 6) return engine.OnNoData();
    engine.OnPdu(bytes.subspan(p, 6 + size_t(length)));
    p += 6 + size_t(length);
  }
}

// A 16-bit value of a command set, or -1.
inline int CommandOf(const ByteArray& command, uint16_t element) {
  const ByteArray v = ReadDCMDataImpl(command, DicomTag(0x0000, element));
  return v.size() >= 2 ? int(v[0] | v[1] << 8) : -1;
}

// The rules; an empty text when all hold, else the first one broken.
inline std::string Check(const TAssociationEngine& engine, const RecordingLink& link, const TVemraList& list) {
  if (!engine.Ended()) return "the engine still waits after the peer's last word";
  if (link.written.empty() || link.written[0].empty() || link.written[0][0] != 0x01) {
    return "the association request does not come first";
  }
  int requests = 0;
  bool releaseSent = false, abortSent = false;
  ByteArray command;  // the fragments of the command being written (one PDV per PDU)
  for (size_t k = 1; k < link.written.size(); ++k) {
    const ByteArray& pdu = link.written[k];
    if (pdu.size() < 6) return "a PDU shorter than its head was written";
    if (abortSent) return "something was written after the abort";
    switch (pdu[0]) {
      case 0x04:
        if (releaseSent) return "P-DATA-TF written after the release request";
        if (pdu.size() < 12) return "a P-DATA-TF without a PDV was written";
        if ((pdu[11] & 0x01) == 0) break;  // a data-set fragment
        command.insert(command.end(), pdu.begin() + 12, pdu.end());
        if ((pdu[11] & 0x02) != 0) {
          ++requests;
          const int field = CommandOf(command, 0x0100);
          if (field != 0x0001 && field != 0x0030) return "a command that is no C-STORE or C-ECHO request";
          if (field == 0x0001) {
            const ByteArray uid = ReadDCMDataImpl(command, DicomTag(0x0000, 0x1000));
            if (uid.empty() || uid[0] == 0) return "C-STORE request without an instance UID";
          }
          command.clear();
        }
        break;
      case 0x05:
        if (releaseSent) return "a second release request";
        releaseSent = true;
        break;
      case 0x06:
        break;
      case 0x07:
        abortSent = true;
        break;
      default:
        return "a PDU of type " + std::to_string(pdu[0]) + " was written";
    }
  }
  if (requests > list.Count()) return "more requests than objects";
  if (engine.Delivered() > requests) return "more objects delivered than requests sent";
  if (engine.Outcome() == TAssociationOutcome::Success) {
    if (engine.Delivered() != list.Count()) return "success without every object delivered";
    if (abortSent) return "success after an abort";
    if (!releaseSent && !engine.ReleaseConfirmed()) return "success without a release";
  }
  return {};
}

}  // namespace association_script
