#pragma once
// Helpers of the association tests: an observer that records what the client reports, test data
// sets and export lists, the messages a peer sends, and a scripted peer on the loopback interface.

#include "core/patient_info.h"
#include "dicom/association_client.h"
#include "dicom/data_elements.h"
#include "dicom/tests/sample_data_set.h"
#include "dicom/upper_layer.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Readable texts in the test output.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace assoc_test {

inline const std::string kVerificationClass = "1.2.840.10008.1.1";

struct LoggedLine {
  QString text;
  TLogTarget target;
};

class RecordingObserver : public TAssociationObserver {
 public:
  void LogLine(const QString& line, TLogTarget target) override { lines.push_back({line, target}); }
  void StatusText(const QString& text) override { statuses.push_back(text); }
  void VerificationAnswer(const QString& answer) override { answers.push_back(answer); }

  // The lines of the log file, in order.
  QStringList FileLines() const {
    QStringList out;
    for (const auto& l : lines) {
      if (l.target == TLogTarget::LogFileAndMemo) out << l.text;
    }
    return out;
  }
  QStringList MemoLines() const {
    QStringList out;
    for (const auto& l : lines) out << l.text;
    return out;
  }
  QString LastStatus() const { return statuses.isEmpty() ? QString() : statuses.back(); }

  std::vector<LoggedLine> lines;
  QStringList statuses;
  QStringList answers;
};

// The data set as a writer hands it over: one P-DATA-TF, last data-set fragment.
inline ByteArray Packet(const ByteArray& dataSet, uint8_t context = kRTPlanContext) {
  ByteArray p = CreatePDataHeader(dataSet.size(), context, kLastDataSetFragment);
  AppendByteArray(p, dataSet);
  return p;
}

inline std::unique_ptr<TDCMObj> ExportObject(TTypDICOM_Dat kind, int32_t context, ByteArray data = {}) {
  auto o = std::make_unique<TDCMObj>();
  o->DCMTyp = kind;
  o->PCID = context;
  o->Data = std::move(data);
  return o;
}

inline std::unique_ptr<TVemraList> ListOf(std::vector<std::unique_ptr<TDCMObj>> objects) {
  auto list = std::make_unique<TVemraList>();
  for (auto& o : objects) list->Add(std::move(o));
  return list;
}

inline TDICOMKomunikace Node(const QString& aet, const QString& host, int32_t port, TSluzba role) {
  TDICOMKomunikace n;
  n.AET = aet;
  n.Add = host;
  n.Port = port;
  n.Sluzba = role;
  return n;
}

// --- messages of a peer --------------------------------------------------------------------------

inline void PutBE16(ByteArray& b, uint16_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
inline void PutBE32(ByteArray& b, uint32_t v) {
  b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}
inline void PutText(ByteArray& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

struct ContextAnswer {
  uint8_t id;
  uint8_t result;  // 0 accepted
  std::string transferSyntax;
};

// Every context the client offers, accepted with implicit VR little endian.
inline std::vector<ContextAnswer> AllAccepted() {
  std::vector<ContextAnswer> out;
  for (uint8_t id = 1; id <= 23; id += 2) out.push_back({id, 0, kImplicit});
  return out;
}

// The user-information item: the maximum length (51h), or the given sub-items in their order.
inline ByteArray MaximumLengthSubItem(uint32_t maximumLength) {
  ByteArray b{0x51, 0, 0, 4};
  PutBE32(b, maximumLength);
  return b;
}

inline ByteArray AssociateAC(const std::vector<ContextAnswer>& contexts, uint32_t maximumLength,
                             const ByteArray& userSubItems = {}) {
  ByteArray body;
  PutBE16(body, 1);
  PutBE16(body, 0);
  PutText(body, "FAKEPEER        ");
  PutText(body, "VEMRA           ");
  body.insert(body.end(), 32, 0);
  body.insert(body.end(), {0x10, 0});
  PutBE16(body, 21);
  PutText(body, "1.2.840.10008.3.1.1.1");
  for (const auto& c : contexts) {
    body.insert(body.end(), {0x21, 0});
    PutBE16(body, uint16_t(4 + 4 + c.transferSyntax.size()));
    body.insert(body.end(), {c.id, 0, c.result, 0, 0x40, 0});
    PutBE16(body, uint16_t(c.transferSyntax.size()));
    PutText(body, c.transferSyntax);
  }
  const ByteArray user = userSubItems.empty() ? MaximumLengthSubItem(maximumLength) : userSubItems;
  body.insert(body.end(), {0x50, 0});
  PutBE16(body, uint16_t(user.size()));
  body.insert(body.end(), user.begin(), user.end());
  ByteArray pdu{0x02, 0};
  PutBE32(pdu, uint32_t(body.size()));
  pdu.insert(pdu.end(), body.begin(), body.end());
  return pdu;
}

inline const ByteArray kAssociateRJ{0x03, 0, 0, 0, 0, 4, 0, 1, 1, 1};
inline const ByteArray kReleaseRQ{0x05, 0, 0, 0, 0, 4, 0, 0, 0, 0};
inline const ByteArray kReleaseRP{0x06, 0, 0, 0, 0, 4, 0, 0, 0, 0};
inline const ByteArray kAbortFromPeer{0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0};

inline void PutCommandElement(ByteArray& b, uint16_t element, const ByteArray& value) {
  b.insert(b.end(), {0, 0, uint8_t(element), uint8_t(element >> 8)});
  const uint32_t n = uint32_t(value.size());
  b.insert(b.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
  b.insert(b.end(), value.begin(), value.end());
}
inline ByteArray US(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
inline ByteArray UI(std::string s) {
  if (s.size() % 2) s.push_back('\0');
  return ByteArray(s.begin(), s.end());
}

// A response command set (C-STORE-RSP 8001h, C-ECHO-RSP 8030h) answering message respondedTo;
// withStatus false leaves the status element out.
inline ByteArray ResponseCommand(uint16_t commandField, const std::string& sopClass, uint16_t status,
                                 bool withStatus = true, uint16_t respondedTo = 1) {
  ByteArray elements;
  PutCommandElement(elements, 0x0002, UI(sopClass));
  PutCommandElement(elements, 0x0100, US(commandField));
  PutCommandElement(elements, 0x0120, US(respondedTo));
  PutCommandElement(elements, 0x0800, US(0x0101));
  if (withStatus) PutCommandElement(elements, 0x0900, US(status));
  ByteArray command;
  const uint32_t n = uint32_t(elements.size());
  PutCommandElement(command, 0x0000, {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
  command.insert(command.end(), elements.begin(), elements.end());
  return command;
}

// One PDV item of a P-DATA-TF.
struct Pdv {
  uint8_t context;
  uint8_t control;  // bit 0 command, bit 1 last fragment
  ByteArray bytes;
};

// One P-DATA-TF holding the PDV items in order.
inline ByteArray PData(const std::vector<Pdv>& items) {
  ByteArray body;
  for (const auto& item : items) {
    PutBE32(body, uint32_t(item.bytes.size() + 2));
    body.insert(body.end(), {item.context, item.control});
    body.insert(body.end(), item.bytes.begin(), item.bytes.end());
  }
  ByteArray pdu{0x04, 0};
  PutBE32(pdu, uint32_t(body.size()));
  pdu.insert(pdu.end(), body.begin(), body.end());
  return pdu;
}

// The command cut into command fragments of the given sizes (the last one takes the rest).
inline std::vector<Pdv> CommandFragments(uint8_t context, const ByteArray& command, std::vector<size_t> sizes) {
  std::vector<Pdv> out;
  size_t at = 0;
  for (size_t k = 0; k <= sizes.size(); ++k) {
    const size_t n = k < sizes.size() ? std::min(sizes[k], command.size() - at) : command.size() - at;
    const bool last = k == sizes.size();
    out.push_back({context, uint8_t(last ? 0x03 : 0x01),
                   ByteArray(command.begin() + long(at), command.begin() + long(at + n))});
    at += n;
  }
  return out;
}

inline ByteArray Response(uint8_t context, uint16_t commandField, const std::string& sopClass, uint16_t status,
                          bool withStatus = true, uint16_t respondedTo = 1) {
  return PData({{context, 0x03, ResponseCommand(commandField, sopClass, status, withStatus, respondedTo)}});
}
inline ByteArray StoreResponse(uint16_t status) { return Response(kRTPlanContext, 0x8001, kRTPlanClass, status); }
inline ByteArray EchoResponse(uint16_t status) {
  return Response(kVerificationContext, 0x8030, kVerificationClass, status);
}

// The value of a command element (group 0000) in implicit VR; empty when absent.
inline ByteArray CommandValue(const ByteArray& command, uint16_t element) {
  for (size_t p = 0; p + 8 <= command.size();) {
    const uint16_t e = uint16_t(command[p + 2] | command[p + 3] << 8);
    const uint32_t n = uint32_t(command[p + 4]) | uint32_t(command[p + 5]) << 8 | uint32_t(command[p + 6]) << 16 |
                       uint32_t(command[p + 7]) << 24;
    if (p + 8 + n > command.size()) break;
    if (e == element) return ByteArray(command.begin() + long(p + 8), command.begin() + long(p + 8 + n));
    p += 8 + n;
  }
  return {};
}

// --- the scripted peer ---------------------------------------------------------------------------

// One DIMSE message as the peer reassembled it from P-DATA-TF PDUs.
struct Message {
  ByteArray command, dataSet;
  std::vector<ByteArray> pdus;
  bool complete = false;
};

// The peer's end of one connection. Every wait is bounded (10 s), so a test never hangs.
class PeerSide {
 public:
  static constexpr int kWaitMs = 10000;
  PeerSide(int fd, std::vector<ByteArray>& received) : fd_(fd), received_(received) {}

  // One whole PDU, recorded; empty when the client closed or nothing came in time.
  ByteArray ReadPdu() {
    ByteArray head(6);
    if (!ReadExactly(head.data(), 6)) return {};
    const uint32_t n = uint32_t(head[2]) << 24 | uint32_t(head[3]) << 16 | uint32_t(head[4]) << 8 | head[5];
    if (n > 64u * 1024 * 1024) {
      ADD_FAILURE() << "absurd PDU length from the client";
      return {};
    }
    ByteArray pdu = head;
    pdu.resize(6 + n);
    if (!ReadExactly(pdu.data() + 6, n)) return {};
    received_.push_back(pdu);
    return pdu;
  }

  // A command and, when one is announced, its data set.
  Message ReadMessage() {
    Message m;
    bool commandDone = false;
    for (;;) {
      ByteArray pdu = ReadPdu();
      if (pdu.empty() || pdu[0] != 0x04 || pdu.size() < 12) return m;
      m.pdus.push_back(pdu);
      const uint8_t control = pdu[11];
      ByteArray& target = (control & 1) ? m.command : m.dataSet;
      target.insert(target.end(), pdu.begin() + 12, pdu.end());
      if ((control & 1) && (control & 2)) {
        commandDone = true;
        if (CommandValue(m.command, 0x0800) == US(0x0101)) break;
      }
      if (!(control & 1) && (control & 2)) break;
    }
    m.complete = commandDone;
    return m;
  }

  void Send(const ByteArray& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t r = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (r <= 0) return;  // the client is gone; what it saw is what the test checks
      sent += size_t(r);
    }
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool closed() const { return fd_ < 0; }

  // Reads and records until the client closes.
  void DrainUntilClosed() {
    while (!closed() && !ReadPdu().empty()) {
    }
  }

 private:
  bool ReadExactly(uint8_t* dst, size_t n) {
    size_t got = 0;
    while (got < n) {
      pollfd p{fd_, POLLIN, 0};
      if (fd_ < 0 || ::poll(&p, 1, kWaitMs) <= 0) return false;
      const ssize_t r = ::recv(fd_, dst + got, n - got, 0);
      if (r <= 0) return false;
      got += size_t(r);
    }
    return true;
  }

  int fd_;
  std::vector<ByteArray>& received_;
};

// Listens on 127.0.0.1 (a free port), accepts one connection and runs the script on it; afterwards
// it records what the client still sends until the client closes.
class FakePeer {
 public:
  using Script = std::function<void(PeerSide&)>;

  explicit FakePeer(Script script) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "cannot listen on the loopback interface";
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, PeerSide::kWaitMs) <= 0) return;  // the client never came
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      PeerSide side(fd, received_);
      script(side);
      side.DrainUntilClosed();
      side.Close();
    });
  }
  ~FakePeer() {
    Join();
    if (listener_ >= 0) ::close(listener_);
  }
  uint16_t port() const { return port_; }

  // Waits for the peer to finish; the PDUs it received, in order.
  const std::vector<ByteArray>& Received() {
    Join();
    return received_;
  }
  // The types of the PDUs received, in order.
  std::vector<int> ReceivedTypes() {
    std::vector<int> out;
    for (const auto& p : Received()) out.push_back(p[0]);
    return out;
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::vector<ByteArray> received_;
};

// --- one run against the scripted peer ------------------------------------------------------------

inline const QString P = "FAKEPEER/127.0.0.1";
inline const std::string kUID1 = "1.2.826.0.1.3680043.2.1", kUID2 = "1.2.826.0.1.3680043.2.2";

// Waits used by the tests: long enough never to trip on a loaded machine where an answer comes,
// short where the test is about an answer that never comes.
inline constexpr int kPatientMs = 5000;
inline constexpr int kShortMs = 200;

struct RunResult {
  RecordingObserver observer;
  TAssociationResult result;
  bool listFreed = false;
};

inline RunResult RunAgainst(FakePeer& peer, std::unique_ptr<TVemraList> list, int answerWaitMs = kPatientMs) {
  RunResult r;
  TAssociationClient client(r.observer, {kPatientMs, answerWaitMs});
  const TDICOMKomunikace destination = Node("FAKEPEER", "127.0.0.1", peer.port(), DCM_Export);
  const TDICOMKomunikace own = Node("VEMRA", "127.0.0.1", 104, DCM_Server);
  r.result = client.Run(list, destination, own, kImplicitVRLittleEndian);
  r.listFreed = list == nullptr;
  return r;
}

inline std::unique_ptr<TVemraList> TwoPlans() {
  std::vector<std::unique_ptr<TDCMObj>> objects;
  objects.push_back(ExportObject(RT_Plan_T, kRTPlanContext, Packet(RTPlanDataSet(kUID1, 3000))));
  objects.push_back(ExportObject(RT_Plan_V, kRTPlanContext, Packet(RTPlanDataSet(kUID2, 500))));
  return ListOf(std::move(objects));
}

inline std::unique_ptr<TVemraList> OnePlan(size_t size = 1000) {
  std::vector<std::unique_ptr<TDCMObj>> objects;
  objects.push_back(ExportObject(RT_Plan_T, kRTPlanContext, Packet(RTPlanDataSet(kUID1, size))));
  return ListOf(std::move(objects));
}

inline std::unique_ptr<TVemraList> Echo() {
  std::vector<std::unique_ptr<TDCMObj>> objects;
  objects.push_back(ExportObject(ECHO_R, kVerificationContext));
  return ListOf(std::move(objects));
}

inline QString Connected() { return P + " connected"; }
inline QString RequestSent() { return "A-ASSOCIATE request to " + P + " sent"; }
inline QString ACReceived() { return "A-ASSOCIATE-AC request from " + P + " received"; }
inline QString DataSent() { return "P-DATA request to " + P + " sent"; }
inline QString AnswerLine(const char* status) { return "P-DATA answer from " + P + "; Error: " + status + " received"; }
inline QString ReleaseSent() { return "A-RELEASE-RQ request to " + P + " sent"; }
inline QString RPReceived() { return "A-RELEASE-RP request from " + P + " received"; }
inline QString Disconnected() { return "Disconnected from DICOM Client " + P; }
inline QString NoData() { return "No data from FAKEPEER (127.0.0.1) received. Reason: Time Out or no valid DICOM data"; }
inline QString AbortNoData() { return "A-ABORT request to " + P + " sent. Reason: Time Out or no valid DICOM data"; }

inline QString S(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// Association request, then the acceptance.
inline void Accept(PeerSide& peer, uint32_t maximum = 16384, const std::vector<ContextAnswer>& contexts = AllAccepted()) {
  const ByteArray request = peer.ReadPdu();
  ASSERT_FALSE(request.empty());
  ASSERT_EQ(request[0], 0x01);
  peer.Send(AssociateAC(contexts, maximum));
}

inline void AnswerRelease(PeerSide& peer) {
  const ByteArray rq = peer.ReadPdu();
  ASSERT_FALSE(rq.empty());
  EXPECT_EQ(rq, kReleaseRQ);
  peer.Send(kReleaseRP);
}

// A peer that accepts, answers one verification with success and releases.
inline void AnswerOneEcho(PeerSide& peer) {
  Accept(peer);
  const Message m = peer.ReadMessage();
  ASSERT_TRUE(m.complete);
  peer.Send(EchoResponse(0x0000));
  AnswerRelease(peer);
}

// Sends one RT Plan data set to a peer that announces `maximum` as the largest PDU it receives,
// stores it and releases; gives the run and the message as the peer received it, PDU by PDU.
struct SentToMaximum {
  RunResult run;
  Message message;
};

inline SentToMaximum SendToPeerAnnouncing(uint32_t maximum, const ByteArray& dataSet) {
  SentToMaximum sent;
  FakePeer peer([&](PeerSide& s) {
    Accept(s, maximum);
    sent.message = s.ReadMessage();
    s.Send(StoreResponse(0));
    AnswerRelease(s);
  });
  std::vector<std::unique_ptr<TDCMObj>> objects;
  objects.push_back(ExportObject(RT_Plan_T, kRTPlanContext, Packet(dataSet)));
  sent.run = RunAgainst(peer, ListOf(std::move(objects)));
  peer.Received();
  return sent;
}

}  // namespace assoc_test
