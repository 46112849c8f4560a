#include "dicom/association_client.h"

#include "core/error_output.h"
#include "core/language_text.h"
#include "core/patient_info.h"
#include "dicom/dataset_lookup.h"
#include "dicom/upper_layer.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kPduHeadSize = 6;
constexpr size_t kPDataHeadSize = 12;
constexpr uint32_t kStatusTag = DicomTag(0x0000, 0x0900);
constexpr uint32_t kSOPInstanceUIDTag = DicomTag(0x0008, 0x0018);

// A-ABORT fields: the service user gives up on an unusable answer; the protocol machine refuses a
// PDU whose length parameter is out of bounds.
constexpr uint8_t kAbortByUser = 0, kAbortReasonNone = 0;
constexpr uint8_t kAbortByProvider = 2, kAbortInvalidParameter = 6;

QString Text(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

QString Hex4(uint16_t status) { return QString("%1").arg(status, 4, 16, QChar('0')).toUpper(); }

// Success, or a warning that still counts as delivered.
bool IsDelivered(uint16_t status) { return status == 0x0000 || status == 0xA900 || (status >= 0xB000 && status <= 0xBFFF); }

}  // namespace

const TDCMObj* TAssociationClient::Object(int i) const {
  return i >= 0 && i < list_->Count() ? list_->ItemAs<TDCMObj>(i) : nullptr;
}

QString TAssociationClient::Peer() const { return aet_ + "/" + host_; }

void TAssociationClient::Log(const QString& line, TLogTarget target) { observer_.LogLine(line, target); }

void TAssociationClient::Write(ByteView bytes) { tcp_.WriteAll(bytes, timeouts_.AnswerWaitMs); }

void TAssociationClient::Fail(const QString& statusText) {
  failed_ = true;
  observer_.StatusText(statusText);
}

TAssociationResult TAssociationClient::Run(std::unique_ptr<TVemraList>& KolExpDat, const TDICOMKomunikace& destination,
                                           const TDICOMKomunikace& ownNode, std::string_view TrSynt) {
  TAssociationResult result;
  if (!KolExpDat || KolExpDat->Count() == 0) {
    result.Error = "The export list is empty";
    ReportClassError("TAssociationClient", "Run", result.Error.toStdString());
    return result;
  }
  list_ = KolExpDat.get();
  aet_ = destination.AET;
  host_ = destination.Add;
  i_ = 0;
  associateAC_.clear();
  failed_ = warning_ = releaseConfirmed_ = releaseSent_ = completed_ = false;

  try {
    tcp_.Connect(host_.toStdString(), uint16_t(destination.Port & 0xFFFF), timeouts_.ConnectMs);
  } catch (const std::exception& e) {
    result.Error = QString::fromStdString(e.what());
    return result;
  }
  result.Connected = true;

  try {
    Log(Peer() + " connected");
    const ByteArray request = CreateAssociateRQ(aet_.toLatin1().toStdString(), ownNode.AET.toLatin1().toStdString(), TrSynt);
    Log("A-ASSOCIATE request to " + Peer() + " sent");
    Write(request);
    for (bool goOn = true; goOn;) {
      ByteArray pdu;
      switch (ReadPdu(pdu)) {
        case TReadStatus::Pdu:
          goOn = React(pdu) == TEnd::GoOn;
          break;
        case TReadStatus::NoData:
          Log("No data from " + aet_ + " (" + host_ + "received. Reason: Time Out or no valid DICOM data");
          Fail(Text(kTimeOutStatusText));
          goOn = false;
          break;
        case TReadStatus::Closed:
          Log("Connection closed by " + Peer());
          // A peer that closes instead of answering the release has still taken every object.
          if (releaseSent_) {
            Ended();
          } else if (!failed_) {
            Fail(LanguageText(1584));
          }
          goOn = false;
          break;
        case TReadStatus::TooLong:
          Log("A-ABORT request to " + Peer() + " sent. Reason: PDU of " + QString::number(oversizedLength_) +
              " bytes is too long");
          Write(CreateAbort(kAbortByProvider, kAbortInvalidParameter));
          Fail(LanguageText(2270));
          goOn = false;
          break;
      }
    }
  } catch (const std::exception& e) {
    result.Error = QString::fromStdString(e.what());
    failed_ = true;
    try {
      Log("Association with " + Peer() + " broken: " + result.Error);
      observer_.StatusText(LanguageText(1584));
    } catch (...) {
    }
  }

  // Clean-up, on every way out.
  tcp_.Disconnect();
  result.Outcome = completed_ && !failed_ ? (warning_ ? TAssociationOutcome::Warning : TAssociationOutcome::Success)
                                          : TAssociationOutcome::Failure;
  result.Delivered = std::min(i_, list_->Count());
  result.ReleaseConfirmed = releaseConfirmed_;
  try {
    Log("Disconnected from DICOM Client " + Peer());
    if (const TDCMObj* first = Object(0); first && first->DCMTyp == ECHO_R) {
      observer_.VerificationAnswer(result.Outcome == TAssociationOutcome::Success ? LanguageText(2269)
                                                                                  : LanguageText(2270));
    }
  } catch (const std::exception& e) {
    if (result.Error.isEmpty()) result.Error = QString::fromStdString(e.what());
  } catch (...) {
  }
  KolExpDat.reset();
  list_ = nullptr;
  return result;
}

TAssociationClient::TReadStatus TAssociationClient::ReadPdu(ByteArray& pdu) {
  const int wait = timeouts_.AnswerWaitMs;
  if (tcp_.InputBufferIsEmpty() && !tcp_.WaitForData(wait)) return TReadStatus::NoData;
  uint8_t head[kPduHeadSize];
  switch (tcp_.ReadExactly(head, kPduHeadSize, wait)) {
    case TTcpClient::TReadResult::Closed: return TReadStatus::Closed;
    case TTcpClient::TReadResult::TimedOut: return TReadStatus::NoData;
    case TTcpClient::TReadResult::Done: break;
  }
  if (head[0] == 0 || head[0] > 7 || head[1] != 0) {
    Log("Invalid DICOM data from " + Peer() + "received");
    return TReadStatus::NoData;
  }
  const uint32_t length = ReadUint32BE(ByteView(head, kPduHeadSize), 2);
  if (length > kMaxPeerPduLength) {
    oversizedLength_ = length;
    return TReadStatus::TooLong;
  }
  pdu.assign(head, head + kPduHeadSize);
  pdu.resize(kPduHeadSize + length);
  switch (tcp_.ReadExactly(pdu.data() + kPduHeadSize, length, wait)) {
    case TTcpClient::TReadResult::Closed: return TReadStatus::Closed;
    case TTcpClient::TReadResult::TimedOut: return TReadStatus::NoData;
    case TTcpClient::TReadResult::Done: break;
  }
  return TReadStatus::Pdu;
}

TAssociationClient::TEnd TAssociationClient::React(const ByteArray& pdu) {
  switch (pdu[0]) {
    case 1:
      Log("Not supported dicom request from " + Peer() + " received");
      Fail(Text(kNotSupportedRequestStatusText));
      return TEnd::End;
    case 2:
      Log("A-ASSOCIATE-AC request from " + Peer() + " received");
      associateAC_ = pdu;
      return SendExportObject();
    case 3:
      Log("A-ASSOCIATE-RJ request from " + Peer() + " received");
      Fail(LanguageText(1587));
      return TEnd::End;
    case 4:
      return Answer(pdu);
    case 5:
      Log("A-RELEASE-RQ request from " + Peer() + " received");
      Log("A-RELEASE-RP request to " + Peer() + " sent", TLogTarget::MemoOnly);
      Write(CreateReleaseRP());
      releaseConfirmed_ = true;
      Ended();
      return TEnd::End;
    case 6:
      Log("A-RELEASE-RP request from " + Peer() + " received");
      releaseConfirmed_ = true;
      Ended();
      return TEnd::End;
    default:  // 7, the only type left that passes the header check
      Log("A-ABORT request from " + Peer() + " received");
      if (!failed_) Fail(LanguageText(2270));
      return TEnd::End;
  }
}

void TAssociationClient::Ended() {
  if (failed_) return;  // the failure already shown stays
  if (i_ >= list_->Count()) {
    completed_ = true;
    observer_.StatusText(warning_ ? Text(kStoredWithWarningStatusText) : LanguageText(1589));
  } else {
    Fail(LanguageText(2270));  // the peer ended the association before every object was delivered
  }
}

TAssociationClient::TEnd TAssociationClient::Answer(const ByteArray& pdu) {
  if (pdu.size() <= kPDataHeadSize) {
    Log("A-ABORT request to " + Peer() + "sent. Reason: Wrong answer to the P-Data request");
    Write(CreateAbort(kAbortByUser, kAbortReasonNone));
    Fail(LanguageText(2270));
    return TEnd::End;
  }
  const ByteArray status = ReadDCMDataImpl(ByteView(pdu).subspan(kPDataHeadSize), kStatusTag);
  if (status.size() < 2) {
    // An answer without a status cannot say that the object arrived.
    Log("P-DATA answer from " + Peer() + "; Error: none received");
    Release({});
    Fail(LanguageText(2270));
    return TEnd::GoOn;
  }
  const uint16_t code = ReadUint16LE(status, 0);
  Log("P-DATA answer from " + Peer() + "; Error: " + Hex4(code) + " received");
  if (!IsDelivered(code)) {
    Release({});
    Fail(LanguageText(2270) + " (" + Hex4(code) + "h)");
    return TEnd::GoOn;
  }
  if (code == 0xA900) {
    // Delivered, but the peer reports an error with the data: never a plain success.
    warning_ = true;
    Log("P-DATA answer from " + Peer() + "; Warning: " + Text(kStoredWithWarningStatusText));
  }
  ++i_;
  if (i_ < list_->Count()) {
    return SendExportObject();
  } else {
    Release({});
  }
  return TEnd::GoOn;
}

void TAssociationClient::Release(const QString& reason) {
  Log("A-RELEASE-RQ request to " + Peer() + " sent" + (reason.isEmpty() ? QString() : ". Reason: " + reason));
  Write(CreateReleaseRQ());
  releaseSent_ = true;
}

TAssociationClient::TEnd TAssociationClient::SendExportObject() {
  const TDCMObj* object = Object(i_);
  if (object == nullptr) {
    // A late association answer after the last object, or an item that is no export object.
    Release("Program error.");
    Fail(Text(kDataCreatingErrorStatusText));
    return TEnd::GoOn;
  }
  const uint8_t context = uint8_t(object->PCID);
  std::string transferSyntax;
  uint32_t peerMaximum = 0;
  if (ParseAssociateAC(associateAC_, object->PCID, transferSyntax, peerMaximum) != 0) {
    Release("The client does not support offered data.");
    Fail(Text(kNotSupportedDataStatusText));
    return TEnd::GoOn;
  }

  // Never more than the peer accepts, nor more than we announced ourselves.
  const uint32_t sendLimit = PduSendLimit(peerMaximum);
  if (sendLimit <= kPDataHeadSize) {
    // No PDU of that size can carry a byte of a command or a data set: a protocol error.
    Log("A-ABORT request to " + Peer() + " sent. Reason: The maximum PDU length of the peer is too small.");
    Write(CreateAbort(kAbortByUser, kAbortReasonNone));
    Fail(Text(kNotSupportedDataStatusText));
    return TEnd::End;
  }

  ByteArray message;
  TArrOfArrOfByte fragments;
  if (object->DCMTyp == ECHO_R) {
    message = CreateCEchoRQ(SopClassOfContext(context), context, kLastCommandFragment);
  } else {
    // Only the RT Plan kinds arrive encoded; the writers of the other kinds come later.
    const bool encoded = object->DCMTyp == RT_Plan_T || object->DCMTyp == RT_Plan_V;
    if (!encoded || object->Data.size() <= kPDataHeadSize) {
      Release("Program error.");
      Fail(Text(kDataCreatingErrorStatusText));
      return TEnd::GoOn;
    }
    const ByteView packet(object->Data);
    const std::string uid = BytesToAnsi(ReadDCMData(packet.subspan(kPDataHeadSize), transferSyntax, kSOPInstanceUIDTag));
    message = CreateCStoreRQ(SopClassOfContext(context), context, uid);
    fragments = FragmentPData(sendLimit, packet);
  }
  // The limit holds for commands too: a command longer than it goes in fragments.
  TArrOfArrOfByte commandParts = FragmentPData(sendLimit, message);

  std::vector<ByteView> pieces;
  pieces.reserve(commandParts.size() + fragments.size());
  for (const ByteArray& c : commandParts) pieces.emplace_back(c);
  for (const ByteArray& f : fragments) pieces.emplace_back(f);
  tcp_.WriteAll(pieces, timeouts_.AnswerWaitMs);
  Log("P-DATA request to " + Peer() + " sent");
  return TEnd::GoOn;
}
