#pragma once
// The association requester's reaction to what its peer sends, without a socket: it is handed whole
// PDUs (and the ways a read can fail) one by one, and writes its own PDUs through a link. The
// association client (dicom/association_client.h) runs it over TCP; tests and the fuzzer drive it
// directly.
//
// An answer counts only when it answers the request we have outstanding: the matching command
// field and message ID, on the request's presentation context. Anything that does not fit the
// state of the exchange is an unexpected PDU and aborts the association. The final status text
// and the outcome tell the truth: the success text comes only when every object was stored with
// a success status and the association was released.

#include "core/persistent.h"
#include "dicom/byte_buffer.h"

#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class TDCMObj;

// Where a log line goes: the event log (the log file, and the memo while it is shown), or only the
// memo.
enum class TLogTarget { LogFileAndMemo, MemoOnly };

class TAssociationObserver {
 public:
  virtual ~TAssociationObserver() = default;
  virtual void LogLine(const QString& line, TLogTarget target) = 0;
  // The outcome text of the export page's status bar (panel 0).
  virtual void StatusText(const QString& text) = 0;
  // At the end of a verification: the answer for the verified service's row.
  virtual void VerificationAnswer(const QString& answer) = 0;
};

enum class TAssociationOutcome {
  Success,  // every object answered with status 0000h or B000h to BFFFh, association released
  Failure,  // anything else
};

struct TAssociationResult {
  bool Connected = false;      // false: the connection could not be made, nothing was sent
  TAssociationOutcome Outcome = TAssociationOutcome::Failure;
  int Delivered = 0;           // objects answered with a success or warning status
  bool ReleaseConfirmed = false;  // the peer answered the release request
  QString Error;               // the connection's failure, for the caller to show
};

// The largest PDU, and the largest answer command, accepted from a peer; more is a protocol error.
inline constexpr uint32_t kMaxPeerPduLength = 4u * 1024 * 1024;

// The status text of a peer that sent nothing valid in time, as it reads in English; the engine
// takes it from the text table, so it follows the user's language.
inline constexpr std::string_view kTimeOutStatusText = "Time Out or no valid DICOM data received";

// Texts of the system's own (log lines and status texts without a number).
inline constexpr std::string_view kNotSupportedRequestStatusText = "s1";
inline constexpr std::string_view kNotSupportedDataStatusText = "Destination Dicom Client does not support offered data";
inline constexpr std::string_view kDataCreatingErrorStatusText = "Dicom data creating error";

// A-ABORT source and reasons of the protocol machine.
inline constexpr uint8_t kAbortByProvider = 2;
inline constexpr uint8_t kAbortReasonNotSpecified = 0, kAbortUnrecognisedPdu = 1, kAbortUnexpectedPdu = 2,
                         kAbortInvalidParameter = 6;

// The 6-byte head of a PDU as read from the peer.
enum class TPduHead { Valid, InvalidType, InvalidReserved, TooLong };
// length: the PDU's length field (the bytes that follow the head).
TPduHead CheckPduHead(ByteView head, uint32_t& length);

// What the engine needs of the connection. Write sends every byte of the pieces, in order, or
// throws when the connection breaks.
class TAssociationLink {
 public:
  virtual ~TAssociationLink() = default;
  virtual void Write(std::span<const ByteView> pieces) = 0;
};

class TAssociationEngine {
 public:
  // list: TDCMObj items, in the order they are sent; it must outlive the engine. aet and host name
  // the peer in the log lines.
  TAssociationEngine(TAssociationObserver& observer, TAssociationLink& link, const TVemraList& list, QString aet,
                     QString host);

  // Logs the connected line and sends the association request offering TrSynt.
  void Start(std::string_view callingAETitle, std::string_view TrSynt);

  // The reactions to what one read gave. Each of them does nothing once the association ended.
  void OnPdu(ByteView pdu);           // a whole PDU whose head passed CheckPduHead
  void OnInvalidHead(TPduHead head);  // InvalidType or InvalidReserved
  void OnTooLong(uint32_t length);    // a PDU (or an answer) longer than kMaxPeerPduLength
  void OnNoData();                    // nothing, or not the whole PDU, within the wait
  void OnClosed();                    // the peer closed the connection
  void OnBroken(const QString& error);  // the connection failed under a read or a write
  void OnCancelled();                 // the user cancelled: A-ABORT as service user, status "cancelled"

  bool Ended() const { return state_ == TState::Ended; }
  // One of the reads returned the peer's close: the connection is not ours to close any more.
  bool PeerClosed() const { return peerClosed_; }
  TAssociationOutcome Outcome() const;
  int Delivered() const { return delivered_; }
  bool ReleaseConfirmed() const { return releaseConfirmed_; }

 private:
  enum class TState { Requested, Awaiting, Releasing, Ended };

  void PData(ByteView pdu);
  void Answer();
  void SendExportObject();
  void Release(const QString& reason);
  void Unexpected(const QString& what);
  void WrongAnswer();
  void TooLong(const QString& what);
  void Abort(uint8_t source, uint8_t reason);
  void Finish();
  void Fail(const QString& statusText);

  void Log(const QString& line, TLogTarget target = TLogTarget::LogFileAndMemo);
  void Write(ByteView bytes);
  QString Peer() const;                // "AET/host"
  const TDCMObj* Object(int i) const;  // nil outside the list or for another kind of item

  TAssociationObserver& observer_;
  TAssociationLink& link_;
  const TVemraList& list_;
  QString aet_, host_;
  std::string offered_;  // the transfer syntax of the request

  TState state_ = TState::Requested;
  int i_ = 0;            // the object being sent; objects before it were answered
  int delivered_ = 0;    // objects answered with a success status
  ByteArray associateAC_;
  // The request outstanding: its context, the command field of its answer, its message ID.
  uint8_t requestContext_ = 0;
  uint16_t answerField_ = 0;
  uint16_t messageId_ = 0;
  std::string requestInstance_;  // the SOP instance UID of the last store request
  ByteArray command_;        // command fragments of the answer so far
  uint64_t answerBytes_ = 0;  // P-DATA bytes received since the request (or our release request)
  bool failed_ = false;
  bool dataSetMismatch_ = false;  // an object was answered A900h
  bool releaseConfirmed_ = false;
  bool peerClosed_ = false;
  bool completed_ = false;  // every object answered and the association ended
};
