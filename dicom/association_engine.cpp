/*
 * Plays the requesting side of one DICOM association, one step per event the client hands in.
 * Start sends the associate request; an accept leads to one C-STORE or C-ECHO per list object,
 * each sent only after the previous answer arrives; a release closes the run. State moves
 * Requested, Awaiting, Releasing, Ended, and every On handler returns at once once Ended. A
 * failure sets failed_ and shows one status text through the observer; most failure paths check
 * failed_ first, so the first text usually stays. Outcome is Success only when Finish completed,
 * nothing failed and every object was delivered.
 */
#include "dicom/association_engine.h"

#include "core/language_text.h"
#include "core/patient_info.h"
#include "dicom/data_dictionary.h"
#include "dicom/dataset_lookup.h"
#include "dicom/upper_layer.h"

#include <vector>

namespace {

constexpr size_t kPduHeadSize = 6;
// 6 bytes of PDU head plus 4 of PDV length, 1 of context ID and 1 of control header give 12, the
// bytes before the first fragment byte.
constexpr size_t kPDataHeadSize = 12;
constexpr uint32_t kCommandFieldTag = dcm::CommandField.Tag();
constexpr uint32_t kRespondedToTag = dcm::MessageIDBeingRespondedTo.Tag();
constexpr uint32_t kStatusTag = dcm::Status.Tag();
constexpr uint32_t kAffectedInstanceTag = dcm::AffectedSOPInstanceUID.Tag();
constexpr uint32_t kSOPInstanceUIDTag = dcm::SOPInstanceUID.Tag();

// Compared with the command field of each answer; answerField_ holds the one expected for the
// request in flight.
constexpr uint16_t kCStoreRsp = 0x8001, kCEchoRsp = 0x8030;
constexpr uint16_t kRequestMessageId = 1;  // every request the system sends carries message ID 1
// A status that is neither success nor fatal: the object is counted as not stored, but the
// remaining objects are still sent.
constexpr uint16_t kDataSetMismatch = 0xA900;

// The user gives up on an answer it cannot read.
constexpr uint8_t kAbortByUser = 0, kAbortReasonNone = 0;

QString Text(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// Four upper-case hex digits with leading zeros: 0xA900 gives "A900", 1 gives "0001".
QString Hex4(uint16_t value) { return QString("%1").arg(value, 4, 16, QChar('0')).toUpper(); }

// Warning codes count as delivered: 0xB007 passes, 0xA900 and 0xC000 do not.
bool IsSuccess(uint16_t status) { return status == 0x0000 || (status >= 0xB000 && status <= 0xBFFF); }

// UI values are padded to an even length with one zero byte (a space from some peers).
std::string_view Unpadded(std::string_view uid) {
  // Strips at most one pad byte, which is all even-length padding adds: "1.2.3\0" becomes "1.2.3".
  if (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) uid.remove_suffix(1);
  return uid;
}

// A 16-bit command value, or -1 when the element is missing or too short.
int CommandValue(ByteView command, uint32_t tag) {
  // The first two value bytes are read little-endian; a longer value is cut to them.
  const ByteArray v = ReadDCMDataImpl(command, tag);
  return v.size() >= 2 ? ReadUint16LE(v, 0) : -1;
}

// Used only in log text: -1 prints "none", 0x8001 prints "8001h".
QString Number(int value) { return value < 0 ? QString("none") : Hex4(uint16_t(value)) + "h"; }

}  // namespace

// length is set before any check, so a caller that gets TooLong can still log the size. Type 0 or
// above 7 fails first, then a non-zero reserved byte, then the length limit.
TPduHead CheckPduHead(ByteView head, uint32_t& length) {
  length = ReadUint32BE(head, 2);
  if (head[0] == 0 || head[0] > 7) return TPduHead::InvalidType;
  if (head[1] != 0) return TPduHead::InvalidReserved;
  if (length > kMaxPeerPduLength) return TPduHead::TooLong;
  return TPduHead::Valid;
}

TAssociationEngine::TAssociationEngine(TAssociationObserver& observer, TAssociationLink& link, const TVemraList& list,
                                       QString aet, QString host)
    : observer_(observer), link_(link), list_(list), aet_(std::move(aet)), host_(std::move(host)) {}

// Out-of-range indices give nullptr, which SendExportObject reports as a program error.
const TDCMObj* TAssociationEngine::Object(int i) const {
  return i >= 0 && i < list_.Count() ? list_.ItemAs<TDCMObj>(i) : nullptr;
}

QString TAssociationEngine::Peer() const { return aet_ + "/" + host_; }

void TAssociationEngine::Log(const QString& line, TLogTarget target) { observer_.LogLine(line, target); }

void TAssociationEngine::Write(ByteView bytes) { link_.Write(std::span<const ByteView>(&bytes, 1)); }

// Does not change state_; callers that must stop end the association or start a release
// themselves.
void TAssociationEngine::Fail(const QString& statusText) {
  failed_ = true;
  observer_.StatusText(statusText);
}

TAssociationOutcome TAssociationEngine::Outcome() const {
  return completed_ && !failed_ && delivered_ == list_.Count() ? TAssociationOutcome::Success
                                                               : TAssociationOutcome::Failure;
}

// offered_ is kept so every accept can be checked against it; state_ goes to Requested before the
// write, so the first reply is judged in the right state.
void TAssociationEngine::Start(std::string_view callingAETitle, std::string_view TrSynt) {
  offered_ = std::string(TrSynt);
  state_ = TState::Requested;
  Log(Peer() + " connected");
  const ByteArray request = CreateAssociateRQ(aet_.toLatin1().toStdString(), callingAETitle, offered_);
  Log("A-ASSOCIATE request to " + Peer() + " sent");
  Write(request);
}

// state_ is Ended before the write, so a write that throws on a dead connection still ends the
// association.
void TAssociationEngine::Abort(uint8_t source, uint8_t reason) {
  state_ = TState::Ended;
  try {
    Write(CreateAbort(source, reason));
  } catch (const std::exception&) {
    // The connection is already gone; the association ends either way.
  }
}

void TAssociationEngine::Unexpected(const QString& what) {
  Log("A-ABORT request to " + Peer() + " sent. Reason: Unexpected " + what);
  Abort(kAbortByProvider, kAbortUnexpectedPdu);
  if (!failed_) Fail(LanguageText(2270));
}

void TAssociationEngine::WrongAnswer() {
  Log("A-ABORT request to " + Peer() + "sent. Reason: Wrong answer to the P-Data request");
  Abort(kAbortByUser, kAbortReasonNone);
  if (!failed_) Fail(LanguageText(2270));
}

// An unknown PDU type is aborted as unrecognised; a non-zero reserved byte as an invalid
// parameter.
void TAssociationEngine::OnInvalidHead(TPduHead head) {
  if (Ended()) return;
  Log("Invalid DICOM data from " + Peer() + "received");
  Log("No data from " + aet_ + " (" + host_ + ") received. Reason: Time Out or no valid DICOM data");
  Log("A-ABORT request to " + Peer() + " sent. Reason: Time Out or no valid DICOM data");
  Abort(kAbortByProvider, head == TPduHead::InvalidType ? kAbortUnrecognisedPdu : kAbortInvalidParameter);
  Fail(LanguageText(3127));  // kTimeOutStatusText in English
}

void TAssociationEngine::OnCancelled() {
  if (Ended()) return;
  Log("A-ABORT request to " + Peer() + " sent. Reason: cancelled");
  Abort(kAbortByUser, kAbortReasonNone);
  Fail(LanguageText(3109));
}

void TAssociationEngine::OnNoData() {
  if (Ended()) return;
  Log("No data from " + aet_ + " (" + host_ + ") received. Reason: Time Out or no valid DICOM data");
  Log("A-ABORT request to " + Peer() + " sent. Reason: Time Out or no valid DICOM data");
  Abort(kAbortByProvider, kAbortReasonNotSpecified);
  Fail(LanguageText(3127));  // kTimeOutStatusText in English
}

void TAssociationEngine::OnTooLong(uint32_t length) {
  if (Ended()) return;
  TooLong("PDU of " + QString::number(length) + " bytes");
}

void TAssociationEngine::TooLong(const QString& what) {
  Log("A-ABORT request to " + Peer() + " sent. Reason: " + what + " is too long");
  Abort(kAbortByProvider, kAbortInvalidParameter);
  if (!failed_) Fail(LanguageText(2270));
}

// Only a close during Releasing can still succeed; in any other state the association ends as
// broken.
void TAssociationEngine::OnClosed() {
  if (Ended()) return;
  peerClosed_ = true;
  Log("Connection closed by " + Peer());
  if (state_ == TState::Releasing) {
    // A peer that closes instead of answering the release has still answered every request.
    Finish();
  } else {
    state_ = TState::Ended;
    if (!failed_) Fail(LanguageText(1584));
  }
}

void TAssociationEngine::OnBroken(const QString& error) {
  if (Ended()) return;
  state_ = TState::Ended;
  Log("Association with " + Peer() + " broken: " + error);
  Fail(LanguageText(1584));
}

// Dispatches on the PDU type byte. A buffer shorter than a head is handled like a time-out.
void TAssociationEngine::OnPdu(ByteView pdu) {
  if (Ended()) return;
  if (pdu.size() < kPduHeadSize) return OnNoData();
  switch (pdu[0]) {
    case 1:
      Log("Not supported dicom request from " + Peer() + " received");
      if (state_ == TState::Releasing) return Unexpected("A-ASSOCIATE-RQ");
      state_ = TState::Ended;
      return Fail(Text(kNotSupportedRequestStatusText));
    case 2:
      Log("A-ASSOCIATE-AC request from " + Peer() + " received");
      if (state_ != TState::Requested) return Unexpected("A-ASSOCIATE-AC");
      associateAC_.assign(pdu.begin(), pdu.end());
      return SendExportObject();
    case 3:
      Log("A-ASSOCIATE-RJ request from " + Peer() + " received");
      if (state_ != TState::Requested) return Unexpected("A-ASSOCIATE-RJ");
      state_ = TState::Ended;
      return Fail(LanguageText(1587));
    case 4:
      return PData(pdu);
    case 5:
      // The peer's own release request is confirmed and ends the run; Finish still fails if
      // objects remain unanswered.
      Log("A-RELEASE-RQ request from " + Peer() + " received");
      Log("A-RELEASE-RP request to " + Peer() + " sent", TLogTarget::MemoOnly);
      Write(CreateReleaseRP());
      releaseConfirmed_ = true;
      return Finish();
    case 6:
      Log("A-RELEASE-RP request from " + Peer() + " received");
      if (state_ != TState::Releasing) return Unexpected("A-RELEASE-RP");
      releaseConfirmed_ = true;
      return Finish();
    case 7:
      Log("A-ABORT request from " + Peer() + " received");
      state_ = TState::Ended;
      if (!failed_) Fail(LanguageText(2270));
      return;
    default:
      return OnInvalidHead(TPduHead::InvalidType);
  }
}

// Ended is set before the checks, so a failed or short run ends as well. A data-set mismatch marks
// the run complete yet failed, with the status code in the text.
void TAssociationEngine::Finish() {
  state_ = TState::Ended;
  if (failed_) return;  // the failure already shown stays
  if (i_ < list_.Count()) {
    Fail(LanguageText(2270));  // the peer ended the association before every object was answered
    return;
  }
  completed_ = true;
  if (dataSetMismatch_) {
    Fail(LanguageText(2270) + " (" + Hex4(kDataSetMismatch) + "h)");
  } else {
    observer_.StatusText(LanguageText(1589));
  }
}

// answerBytes_ adds up every P-DATA-TF PDU of one answer and is reset when a request or release is
// sent, so many small PDUs cannot exceed the limit together.
void TAssociationEngine::PData(ByteView pdu) {
  if (state_ == TState::Requested) return Unexpected("P-DATA-TF before the association was accepted");

  answerBytes_ += pdu.size();
  if (answerBytes_ > kMaxPeerPduLength) return TooLong("Answer of more than " + QString::number(kMaxPeerPduLength) + " bytes");

  if (state_ == TState::Releasing) {
    // After our release request only its answer matters; late data changes nothing.
    Log("P-DATA-TF from " + Peer() + " received after the release request; ignored");
    return;
  }

  // The PDV items, each bound checked: length, context ID, message control header, fragment.
  struct Pdv {
    uint8_t context, control;
    ByteView fragment;
  };
  std::vector<Pdv> items;
  // Each PDV is a 4-byte big-endian length followed by that many bytes, the first two being
  // context ID and control header. Length 10 gives an 8-byte fragment and moves p by 14. A length
  // under 2 or past the PDU end ends the association.
  for (size_t p = kPduHeadSize; p < pdu.size();) {
    if (pdu.size() - p < 4) return WrongAnswer();
    const uint32_t length = ReadUint32BE(pdu, p);
    if (length < 2 || length > pdu.size() - p - 4) return WrongAnswer();
    items.push_back({pdu[p + 4], pdu[p + 5], pdu.subspan(p + 6, length - 2)});
    p += 4 + size_t(length);
  }
  if (items.empty()) return WrongAnswer();

  bool complete = false;
  for (const Pdv& item : items) {
    // Control bit 0 marks a command fragment, bit 1 the last fragment of that command.
    if ((item.control & 0x01) == 0) continue;  // a data-set fragment: no answer carries one we read
    if (complete) return Unexpected("P-DATA-TF: a further command behind the answer");
    // The answer must use the presentation context of the request it answers.
    if (item.context != requestContext_) {
      return Unexpected("P-DATA-TF: command on presentation context " + QString::number(item.context) +
                        ", request on " + QString::number(requestContext_));
    }
    command_.insert(command_.end(), item.fragment.begin(), item.fragment.end());
    if (command_.size() > kMaxPeerPduLength) {
      return TooLong("Answer of more than " + QString::number(kMaxPeerPduLength) + " bytes");
    }
    complete = (item.control & 0x02) != 0;
  }
  // Without a last fragment command_ keeps its bytes, and the next PDU continues the same command.
  if (complete) Answer();
}

void TAssociationEngine::Answer() {
  // Clearing after the move leaves command_ empty for the next answer whatever the moved-from
  // vector holds.
  const ByteArray command = std::move(command_);
  command_.clear();
  if (command.empty()) return WrongAnswer();

  const int field = CommandValue(command, kCommandFieldTag);
  const int respondedTo = CommandValue(command, kRespondedToTag);
  // A missing element reads as -1, which never matches, so an answer without a command field or
  // message ID is unexpected.
  if (field != answerField_ || respondedTo != messageId_) {
    return Unexpected("P-DATA-TF: command field " + Number(field) + " answering message " +
                      (respondedTo < 0 ? QString("none") : QString::number(respondedTo)) + ", expected " +
                      Hex4(answerField_) + "h answering message " + QString::number(messageId_));
  }
  // Every request carries message ID 1, so a store answer that names its instance tells a late or
  // repeated answer to an earlier store from the answer to this one.
  if (const std::string named = BytesToAnsi(ReadDCMDataImpl(command, kAffectedInstanceTag));
      answerField_ == kCStoreRsp && !named.empty() && Unpadded(named) != Unpadded(requestInstance_)) {
    return Unexpected("P-DATA-TF: answer for instance " + Text(Unpadded(named)) + ", request for " +
                      Text(Unpadded(requestInstance_)));
  }

  // Fewer than two bytes means there is no readable status code.
  const ByteArray status = ReadDCMDataImpl(command, kStatusTag);
  if (status.size() < 2) {
    // An answer without a status cannot say that the object arrived.
    Log("P-DATA answer from " + Peer() + "; Error: none received");
    Release({});
    return Fail(LanguageText(2270));
  }
  const uint16_t code = ReadUint16LE(status, 0);
  Log("P-DATA answer from " + Peer() + "; Error: " + Hex4(code) + " received");
  if (IsSuccess(code)) {
    ++delivered_;
  } else if (code == kDataSetMismatch) {
    // Not stored; the objects behind it still go.
    dataSetMismatch_ = true;
  } else {
    Release({});
    return Fail(LanguageText(2270) + " (" + Hex4(code) + "h)");
  }
  // i_ also moves past a mismatched object; once every object has been answered a plain release
  // follows.
  ++i_;
  if (i_ < list_.Count()) return SendExportObject();
  Release({});
}

// answerBytes_ restarts so the release answer has its own byte limit.
void TAssociationEngine::Release(const QString& reason) {
  Log("A-RELEASE-RQ request to " + Peer() + " sent" + (reason.isEmpty() ? QString() : ". Reason: " + reason));
  state_ = TState::Releasing;
  answerBytes_ = 0;
  Write(CreateReleaseRQ());
}

// Checks the current object and the peer's accept for its context, builds the command and any data
// fragments, and sends them together.
void TAssociationEngine::SendExportObject() {
  const TDCMObj* object = Object(i_);
  if (object == nullptr) {
    // An item that is no export object.
    Release("Program error.");
    return Fail(Text(kDataCreatingErrorStatusText));
  }
  const uint8_t context = uint8_t(object->PCID);
  std::string accepted;
  uint32_t peerMaximum = 0;
  // A non-zero result means the peer did not accept this object's presentation context.
  if (ParseAssociateAC(associateAC_, object->PCID, accepted, peerMaximum) != 0) {
    Release("The client does not support offered data.");
    return Fail(Text(kNotSupportedDataStatusText));
  }
  if (Unpadded(accepted) != Unpadded(offered_)) {
    // A syntax we never offered: we could neither encode nor read the object in it.
    Log("Transfer syntax " + Text(Unpadded(accepted)) + " accepted by " + Peer() + " for presentation context " +
        QString::number(context) + " was not offered (offered " + Text(offered_) + ")");
    Release("The client does not support offered data.");
    return Fail(Text(kNotSupportedDataStatusText));
  }
  const std::string_view transferSyntax = Unpadded(offered_);

  // As much as the peer accepts in one PDU, never more.
  const uint32_t sendLimit = PduSendLimit(peerMaximum);
  // With at most 12 bytes per PDU no fragment byte fits, so the association is aborted.
  if (sendLimit <= kPDataHeadSize) {
    // No PDU of that size can carry a byte of a command or a data set: a protocol error.
    Log("A-ABORT request to " + Peer() + " sent. Reason: The maximum PDU length of the peer is too small.");
    Abort(kAbortByUser, kAbortReasonNone);
    return Fail(Text(kNotSupportedDataStatusText));
  }

  ByteArray message;
  TArrOfArrOfByte fragments;
  if (object->DCMTyp == ECHO_R) {
    message = CreateCEchoRQ(SopClassOfContext(context), context, kLastCommandFragment);
    answerField_ = kCEchoRsp;
  } else {
    // Only the RT Plan kinds arrive encoded; the writers of the other kinds come later.
    const bool encoded = object->DCMTyp == RT_Plan_T || object->DCMTyp == RT_Plan_V;
    // Data must be longer than the 12-byte head to contain a data set.
    if (!encoded || object->Data.size() <= kPDataHeadSize) {
      Release("Program error.");
      return Fail(Text(kDataCreatingErrorStatusText));
    }
    const ByteView packet(object->Data);
    const std::string uid = BytesToAnsi(ReadDCMData(packet.subspan(kPDataHeadSize), transferSyntax, kSOPInstanceUIDTag));
    // An empty UID, or one made only of zero bytes and spaces, finds no other character and is
    // refused.
    if (uid.find_first_not_of(std::string_view("\0 ", 2)) == std::string::npos) {
      // A store that names no instance would leave the peer with an object nobody can find.
      Release("Program error.");
      return Fail(Text(kDataCreatingErrorStatusText));
    }
    message = CreateCStoreRQ(SopClassOfContext(context), context, uid);
    fragments = FragmentPData(sendLimit, packet);
    answerField_ = kCStoreRsp;
    requestInstance_ = uid;
  }
  // The limit holds for commands too: a command longer than it goes in fragments.
  const TArrOfArrOfByte commandParts = FragmentPData(sendLimit, message);

  // Per-request state is reset before the write, so the answer is checked against this request and
  // not the last one.
  state_ = TState::Awaiting;
  requestContext_ = context;
  messageId_ = kRequestMessageId;
  command_.clear();
  answerBytes_ = 0;

  // Command fragments go before the data-set fragments in one link write, and the link starts the
  // answer wait when that write ends.
  std::vector<ByteView> pieces;
  pieces.reserve(commandParts.size() + fragments.size());
  for (const ByteArray& c : commandParts) pieces.emplace_back(c);
  for (const ByteArray& f : fragments) pieces.emplace_back(f);
  link_.Write(pieces);
  Log("P-DATA request to " + Peer() + " sent");
}
