#pragma once
// The association client: carries the objects of an export list to one DICOM service over one TCP
// connection, as association requester. Association request; per object one C-STORE request with
// its data set, or one C-ECHO request; release. Every step is a line of the event log, outcomes are
// status texts, and a verification ends with its answer; all three go to an observer (the main
// window). The reaction to each PDU is the engine's (dicom/association_engine.h); this class reads
// the PDUs from the connection and hands them on.

#include "core/persistent.h"
#include "dicom/association_engine.h"
#include "dicom/dicom_nodes.h"
#include "dicom/tcp_client.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>

struct TAssociationTimeouts {
  int ConnectMs = 3000;
  int AnswerWaitMs = 30000;  // for the answer to each message we send, and for each write
};

class TAssociationClient {
 public:
  explicit TAssociationClient(TAssociationObserver& observer, TAssociationTimeouts timeouts = {})
      : observer_(observer), timeouts_(timeouts) {}

  // Connects to the destination (its Add_p and Port_p; a port outside 1 to 65535 is refused as a
  // connection that could not be made, before anything is sent) and runs one association for
  // the objects of KolExpDat (TDCMObj items, in list order), offering TrSynt.
  // The calling AE title is the own node's. When the association ran, the list is freed and
  // KolExpDat is nil; a connection that could not be made leaves it.
  //
  // Kinds sent: RT_Plan_T and RT_Plan_V with their encoded packet, ECHO_R as a C-ECHO. Any other
  // kind has no packet and ends the association as a program error.
  TAssociationResult Run(std::unique_ptr<TVemraList>& KolExpDat, const TDICOMKomunikace& destination,
                         const TDICOMKomunikace& ownNode, std::string_view TrSynt);

  // Asks a Run on another thread to end: while it waits for the peer it sends an A-ABORT as
  // service user and ends with the status text "cancelled" (a connect or a write under way ends
  // within its own wait first). Safe from any thread; once cancelled, the client stays so.
  void Cancel() { cancel_ = true; }

 private:
  // Reads one PDU and hands it, or what the read gave instead, to the engine; a PDU not there by
  // answerDue is a time-out.
  void ReadPdu(TAssociationEngine& engine, std::chrono::steady_clock::time_point answerDue);

  TAssociationObserver& observer_;
  TAssociationTimeouts timeouts_;
  TTcpClient tcp_;
  std::atomic<bool> cancel_{false};
};
