#include "dicom/association_client.h"

#include "core/error_output.h"
#include "core/language_text.h"
#include "core/patient_info.h"

#include <algorithm>
#include <climits>

namespace {

using Clock = std::chrono::steady_clock;

// The engine writes through the TCP client, each write bounded by the answer wait. Whatever we
// sent last is answered within one wait from then: PDUs that answer nothing (data after our
// release request, data-set fragments, a command that never ends) do not buy the peer a new wait.
class TcpLink : public TAssociationLink {
 public:
  TcpLink(TTcpClient& tcp, int waitMs) : tcp_(tcp), waitMs_(waitMs) {}
  void Write(std::span<const ByteView> pieces) override {
    tcp_.WriteAll(pieces, waitMs_);
    answerDue_ = Clock::now() + std::chrono::milliseconds(std::max(waitMs_, 0));
  }
  Clock::time_point AnswerDue() const { return answerDue_; }

 private:
  TTcpClient& tcp_;
  int waitMs_;
  Clock::time_point answerDue_ = Clock::now();
};

int MsLeft(Clock::time_point due) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
  return int(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

TAssociationResult TAssociationClient::Run(std::unique_ptr<TVemraList>& KolExpDat, const TDICOMKomunikace& destination,
                                           const TDICOMKomunikace& ownNode, std::string_view TrSynt) {
  TAssociationResult result;
  if (!KolExpDat || KolExpDat->Count() == 0) {
    result.Error = "The export list is empty";
    ReportClassError("TAssociationClient", "Run", result.Error.toStdString());
    return result;
  }
  const QString aet = destination.AET, host = destination.Add;
  try {
    tcp_.Connect(host.toStdString(), destination.Port, timeouts_.ConnectMs);
  } catch (const std::exception& e) {
    result.Error = QString::fromStdString(e.what());
    return result;
  }
  result.Connected = true;

  TcpLink link(tcp_, timeouts_.AnswerWaitMs);
  TAssociationEngine engine(observer_, link, *KolExpDat, aet, host);
  try {
    engine.Start(ownNode.AET.toLatin1().toStdString(), TrSynt);
    while (!engine.Ended()) {
      if (cancel_) {
        engine.OnCancelled();
        break;
      }
      ReadPdu(engine, link.AnswerDue());
    }
  } catch (const std::exception& e) {
    result.Error = QString::fromStdString(e.what());
    try {
      engine.OnBroken(result.Error);
    } catch (...) {
    }
  }

  // Clean-up, on every way out. The line says that our side closed a connection that was still
  // open; after the peer's close there is nothing left to close.
  tcp_.Disconnect();
  result.Outcome = engine.Outcome();
  result.Delivered = engine.Delivered();
  result.ReleaseConfirmed = engine.ReleaseConfirmed();
  try {
    if (!engine.PeerClosed()) observer_.LogLine("Disconnected from DICOM Client " + aet + "/" + host, TLogTarget::LogFileAndMemo);
    if (const TDCMObj* first = KolExpDat->ItemAs<TDCMObj>(0); first && first->DCMTyp == ECHO_R) {
      observer_.VerificationAnswer(result.Outcome == TAssociationOutcome::Success ? LanguageText(2269)
                                                                                  : LanguageText(2270));
    }
  } catch (const std::exception& e) {
    if (result.Error.isEmpty()) result.Error = QString::fromStdString(e.what());
  } catch (...) {
  }
  KolExpDat.reset();
  return result;
}

void TAssociationClient::ReadPdu(TAssociationEngine& engine, std::chrono::steady_clock::time_point answerDue) {
  // The wait for the peer is cut into short slices, so that a cancel from another thread is seen
  // while the peer stays silent.
  constexpr int kSliceMs = 50;
  while (tcp_.InputBufferIsEmpty()) {
    if (cancel_) return engine.OnCancelled();
    const int left = MsLeft(answerDue);
    if (tcp_.WaitForData(std::min(left, kSliceMs))) break;
    if (left <= kSliceMs) return engine.OnNoData();
  }
  uint8_t head[6];
  switch (tcp_.ReadExactly(head, sizeof head, MsLeft(answerDue))) {
    case TTcpClient::TReadResult::Closed: return engine.OnClosed();
    case TTcpClient::TReadResult::TimedOut: return engine.OnNoData();
    case TTcpClient::TReadResult::Done: break;
  }
  uint32_t length = 0;
  switch (const TPduHead check = CheckPduHead(ByteView(head, sizeof head), length)) {
    case TPduHead::Valid: break;
    case TPduHead::TooLong: return engine.OnTooLong(length);
    default: return engine.OnInvalidHead(check);
  }
  ByteArray pdu(head, head + sizeof head);
  pdu.resize(sizeof head + length);
  switch (tcp_.ReadExactly(pdu.data() + sizeof head, length, MsLeft(answerDue))) {
    case TTcpClient::TReadResult::Closed: return engine.OnClosed();
    case TTcpClient::TReadResult::TimedOut: return engine.OnNoData();
    case TTcpClient::TReadResult::Done: break;
  }
  engine.OnPdu(pdu);
}
