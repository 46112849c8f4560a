#pragma once
// The association client: carries the objects of an export list to one DICOM service over one TCP
// connection, as association requester. Association request; per object one C-STORE request with
// its data set, or one C-ECHO request; release. Every step is a line of the event log, outcomes are
// status texts, and a verification ends with its answer; all three go to an observer (the main
// window).
//
// The final status text and the answer tell the truth: the success text comes only when every
// object was delivered and the association was released; a store answered with A900h is shown as a
// warning.

#include "core/persistent.h"
#include "dicom/byte_buffer.h"
#include "dicom/dicom_nodes.h"
#include "dicom/tcp_client.h"

#include <QString>

#include <cstdint>
#include <memory>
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
  Success,  // every object delivered with status 0000h or B000h to BFFFh, association released
  Warning,  // as Success, but at least one store answered A900h
  Failure,  // anything else
};

struct TAssociationResult {
  bool Connected = false;      // false: the connection could not be made, nothing was sent
  TAssociationOutcome Outcome = TAssociationOutcome::Failure;
  int Delivered = 0;           // objects answered with a success or warning status
  bool ReleaseConfirmed = false;  // the peer answered the release request
  QString Error;               // the connection's failure, for the caller to show
};

struct TAssociationTimeouts {
  int ConnectMs = 3000;
  int AnswerWaitMs = 30000;  // for each message from the peer and each write to it
};

// The largest PDU accepted from a peer; a longer one is a protocol error.
inline constexpr uint32_t kMaxPeerPduLength = 4u * 1024 * 1024;

// Texts of the system's own (log lines and status texts without a number).
inline constexpr std::string_view kTimeOutStatusText = "Time Out or no valid DICOM data received";
inline constexpr std::string_view kNotSupportedRequestStatusText = "s1";
inline constexpr std::string_view kNotSupportedDataStatusText = "Destination Dicom Client does not support offered data";
inline constexpr std::string_view kDataCreatingErrorStatusText = "Dicom data creating error";
inline constexpr std::string_view kStoredWithWarningStatusText = "stored with error A900h";

class TAssociationClient {
 public:
  explicit TAssociationClient(TAssociationObserver& observer, TAssociationTimeouts timeouts = {})
      : observer_(observer), timeouts_(timeouts) {}

  // Connects to the destination (its Add_p and the low 16 bits of its Port_p) and runs one
  // association for the objects of KolExpDat (TDCMObj items, in list order), offering TrSynt.
  // The calling AE title is the own node's. When the association ran, the list is freed and
  // KolExpDat is nil; a connection that could not be made leaves it.
  //
  // Kinds sent: RT_Plan_T and RT_Plan_V with their encoded packet, ECHO_R as a C-ECHO. Any other
  // kind has no packet and ends the association as a program error.
  TAssociationResult Run(std::unique_ptr<TVemraList>& KolExpDat, const TDICOMKomunikace& destination,
                         const TDICOMKomunikace& ownNode, std::string_view TrSynt);

 private:
  enum class TEnd { GoOn, End };
  enum class TReadStatus { Pdu, NoData, Closed, TooLong };

  TReadStatus ReadPdu(ByteArray& pdu);
  TEnd React(const ByteArray& pdu);
  TEnd Answer(const ByteArray& pdu);
  TEnd SendExportObject();
  void Release(const QString& reason);
  void Ended();
  void Fail(const QString& statusText);

  void Log(const QString& line, TLogTarget target = TLogTarget::LogFileAndMemo);
  void Write(ByteView bytes);
  QString Peer() const;  // "AET/host"
  const TDCMObj* Object(int i) const;  // nil outside the list or for another kind of item

  TAssociationObserver& observer_;
  TAssociationTimeouts timeouts_;
  TTcpClient tcp_;

  // One run.
  TVemraList* list_ = nullptr;
  QString aet_, host_;
  int i_ = 0;
  ByteArray associateAC_;
  uint32_t oversizedLength_ = 0;
  bool failed_ = false;
  bool warning_ = false;
  bool releaseConfirmed_ = false;
  bool releaseSent_ = false;
  bool completed_ = false;  // every object delivered and the association ended
};
