// CTest label: network

// The association client against a scripted peer on the loopback interface: the normal road and
// every way an association can go wrong.
#include "core/error_output.h"
#include "core/language_text.h"
#include "dicom/tests/dicom_assoc_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <limits>

namespace {

using namespace assoc_test;

// The objects behind this answer still go.
bool GoesOn(uint16_t s) { return s == 0 || s == 0xA900 || (s >= 0xB000 && s <= 0xBFFF); }

}  // namespace

TEST(AssociationClient, StoreAnswersByStatus) {
  const struct {
    uint16_t status;
    // Either 2, when GoesOn lets the second plan follow the first answer, or 1, when the client
    // releases after it.
    int stores;  // C-STORE requests the peer sees
    QString finalStatus;
    TAssociationOutcome outcome;
    QStringList log;
  } cases[] = {
      {0x0000, 2, LanguageText(1589), TAssociationOutcome::Success,
       {Connected(), RequestSent(), ACReceived(), DataSent(), AnswerLine("0000"), DataSent(), AnswerLine("0000"),
        ReleaseSent(), RPReceived(), Disconnected()}},
      // Not stored, but the objects behind it still go.
      {0xA900, 2, LanguageText(2270) + " (A900h)", TAssociationOutcome::Failure,
       {Connected(), RequestSent(), ACReceived(), DataSent(), AnswerLine("A900"), DataSent(), AnswerLine("0000"),
        ReleaseSent(), RPReceived(), Disconnected()}},
      {0xB007, 2, LanguageText(1589), TAssociationOutcome::Success,
       {Connected(), RequestSent(), ACReceived(), DataSent(), AnswerLine("B007"), DataSent(), AnswerLine("0000"),
        ReleaseSent(), RPReceived(), Disconnected()}},
      {0xA700, 1, LanguageText(2270) + " (A700h)", TAssociationOutcome::Failure,
       {Connected(), RequestSent(), ACReceived(), DataSent(), AnswerLine("A700"), ReleaseSent(), RPReceived(),
        Disconnected()}},
      {0xC000, 1, LanguageText(2270) + " (C000h)", TAssociationOutcome::Failure,
       {Connected(), RequestSent(), ACReceived(), DataSent(), AnswerLine("C000"), ReleaseSent(), RPReceived(),
        Disconnected()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    std::vector<Message> messages;
    // The peer script mirrors the client: it reads the second store only for statuses after which
    // the client goes on. Otherwise it waits for the release and answers it.
    FakePeer peer([&](PeerSide& side) {
      Accept(side);
      messages.push_back(side.ReadMessage());
      side.Send(StoreResponse(c.status));
      if (GoesOn(c.status)) {
        messages.push_back(side.ReadMessage());
        side.Send(StoreResponse(0x0000));
      }
      AnswerRelease(side);
    });
    // RunResult holds what the observer recorded, the association result and whether the export
    // list was freed.
    RunResult r = RunAgainst(peer, TwoPlans());
    peer.Received();

    EXPECT_EQ(r.observer.FileLines(), c.log);
    EXPECT_EQ(r.observer.LastStatus(), c.finalStatus);
    // After any non-success status, the success text must not appear even as an intermediate
    // status.
    if (c.outcome != TAssociationOutcome::Success) {
      EXPECT_FALSE(r.observer.statuses.contains(LanguageText(1589))) << "no success text after a fault";
    }
    EXPECT_EQ(r.result.Outcome, c.outcome);
    EXPECT_TRUE(r.result.Connected);
    EXPECT_TRUE(r.result.ReleaseConfirmed);
    // Delivered counts stores that the peer confirmed. With A900h the first plan is not stored but
    // the second is, giving 1. B007h counts as stored, giving 2. With A700h or C000h the second
    // plan is never sent and the first failed, giving 0.
    EXPECT_EQ(r.result.Delivered, c.stores == 2 ? (c.status == 0xA900 ? 1 : 2) : 0);
    EXPECT_TRUE(r.listFreed);
    EXPECT_TRUE(r.observer.answers.isEmpty()) << "a store is no verification";

    ASSERT_EQ(int(messages.size()), c.stores);
    const std::string uids[] = {kUID1, kUID2};
    for (int k = 0; k < c.stores; ++k) {
      SCOPED_TRACE(k);
      EXPECT_TRUE(messages[size_t(k)].complete);
      // Checks the command field (0000,0100) for C-STORE-RQ, the affected SOP class (0000,0002)
      // and the affected SOP instance (0000,1000) of each received command.
      EXPECT_EQ(CommandValue(messages[size_t(k)].command, 0x0100), US(0x0001));
      EXPECT_EQ(CommandValue(messages[size_t(k)].command, 0x0002), UI(kRTPlanClass));
      EXPECT_EQ(CommandValue(messages[size_t(k)].command, 0x1000), UI(uids[k]));
      // TwoPlans is expected to build the first plan with size argument 3000 and the second with
      // 500, each under its own UID.
      EXPECT_EQ(messages[size_t(k)].dataSet, RTPlanDataSet(uids[k], k == 0 ? 3000 : 500));
    }
  }
}

TEST(AssociationClient, CommandAndDataSetBytesOnTheWire) {
  // The command of a store of "1.2.3.4", typed by hand: group length 94, affected class, C-STORE-RQ,
  // message ID 1, priority medium, a data set follows, affected instance.
  const ByteArray command = {
      0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x5E, 0x00, 0x00, 0x00,  //
      0x00, 0x00, 0x02, 0x00, 0x1E, 0x00, 0x00, 0x00, '1', '.', '2', '.', '8', '4', '0', '.', '1', '0', '0', '0',
      '8', '.', '5', '.', '1', '.', '4', '.', '1', '.', '1', '.', '4', '8', '1', '.', '5', 0x00,  //
      0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,                                    //
      0x00, 0x00, 0x10, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,                                    //
      0x00, 0x00, 0x00, 0x07, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,                                    //
      0x00, 0x00, 0x00, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,                                    //
      0x00, 0x00, 0x00, 0x10, 0x08, 0x00, 0x00, 0x00, '1', '.', '2', '.', '3', '.', '4', 0x00};
  // Twelve bytes of group-length element plus the group length of 94 give 106 bytes of command.
  ASSERT_EQ(command.size(), 12u + 94u);
  // Head of the one command PDU: length 6 + 106, PDV length 2 + 106, context 7, last command fragment.
  const ByteArray head = {0x04, 0x00, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00, 0x00, 0x6C, 0x07, 0x03};
  const ByteArray dataSet = RTPlanDataSet("1.2.3.4", 2000);
  std::vector<ByteArray> pdus;
  FakePeer peer([&](PeerSide& side) {
    Accept(side);
    // The whole message the client sent for the one store, kept as the PDUs it came in.
    pdus = side.ReadMessage().pdus;
    side.Send(StoreResponse(0));
    AnswerRelease(side);
  });
  std::vector<std::unique_ptr<TDCMObj>> objects;
  objects.push_back(ExportObject(RT_Plan_T, kRTPlanContext, Packet(dataSet)));
  RunResult r = RunAgainst(peer, ListOf(std::move(objects)));
  peer.Received();
  // One PDU for the command and one for the data set: a 2000-byte plan fits under the 16384-byte
  // peer maximum that Accept is expected to announce.
  ASSERT_EQ(pdus.size(), 2u);
  ByteArray expected = head;
  expected.insert(expected.end(), command.begin(), command.end());
  EXPECT_EQ(pdus[0], expected);
  EXPECT_EQ(pdus[1], Packet(dataSet)) << "a packet within the peer's maximum goes whole";
  EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Success);
}

TEST(AssociationClient, PeerEndsTheAssociation) {
  ByteArray peerRQ = AssociateAC(AllAccepted(), 16384);
  // Type 1 in the first byte makes the accept answer an association request instead, which a
  // client must not get.
  peerRQ[0] = 0x01;
  const struct {
    const char* what;
    FakePeer::Script script;
    QStringList log;
    QStringList memoOnly;
    QString finalStatus;
    TAssociationOutcome outcome;
    // DICOM PDU types in arrival order: 1 association request, 4 P-DATA, 5 release request, 6
    // release answer, 7 abort. A store is two P-DATA PDUs, the command and then the data set.
    std::vector<int> peerReceived;  // PDU types
  } cases[] = {
      {"association rejected",
       [](PeerSide& s) {
         s.ReadPdu();
         s.Send(kAssociateRJ);
       },
       {Connected(), RequestSent(), "A-ASSOCIATE-RJ request from " + P + " received", Disconnected()},
       {},
       LanguageText(1587),
       TAssociationOutcome::Failure,
       {1}},
      {"aborted instead of an answer",
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         s.Send(kAbortFromPeer);
       },
       {Connected(), RequestSent(), ACReceived(), DataSent(), "A-ABORT request from " + P + " received",
        Disconnected()},
       {},
       LanguageText(2270),
       TAssociationOutcome::Failure,
       {1, 4, 4}},
      {"release requested instead of an answer",
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         s.Send(kReleaseRQ);
       },
       {Connected(), RequestSent(), ACReceived(), DataSent(), "A-RELEASE-RQ request from " + P + " received",
        Disconnected()},
       {"A-RELEASE-RP request to " + P + " sent"},
       LanguageText(2270),
       TAssociationOutcome::Failure,
       {1, 4, 4, 6}},
      {"release requested after the last answer",
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         s.Send(StoreResponse(0));
         s.ReadPdu();  // our release request
         s.Send(kReleaseRQ);
       },
       {Connected(), RequestSent(), ACReceived(), DataSent(), AnswerLine("0000"), ReleaseSent(),
        "A-RELEASE-RQ request from " + P + " received", Disconnected()},
       {"A-RELEASE-RP request to " + P + " sent"},
       LanguageText(1589),
       TAssociationOutcome::Success,
       {1, 4, 4, 5, 6}},
      {"connection closed while the store waits for its answer",
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         s.Close();
       },
       {Connected(), RequestSent(), ACReceived(), DataSent(), "Connection closed by " + P},
       {},
       LanguageText(1584),
       TAssociationOutcome::Failure,
       {1, 4, 4}},
      {"connection closed instead of the release answer",
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         s.Send(StoreResponse(0));
         s.ReadPdu();
         s.Close();
       },
       {Connected(), RequestSent(), ACReceived(), DataSent(), AnswerLine("0000"), ReleaseSent(),
        "Connection closed by " + P},
       {},
       LanguageText(1589),
       TAssociationOutcome::Success,
       {1, 4, 4, 5}},
      {"association request from the peer",
       [peerRQ](PeerSide& s) {
         s.ReadPdu();
         s.Send(peerRQ);
       },
       {Connected(), RequestSent(), "Not supported dicom request from " + P + " received", Disconnected()},
       {},
       "s1",
       TAssociationOutcome::Failure,
       {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePeer peer(c.script);
    RunResult r = RunAgainst(peer, OnePlan());
    EXPECT_EQ(peer.ReceivedTypes(), c.peerReceived);
    EXPECT_EQ(r.observer.FileLines(), c.log);
    QStringList memoOnly;
    // Collects the lines written only to the memo, so that both targets are checked.
    for (const auto& l : r.observer.lines) {
      if (l.target == TLogTarget::MemoOnly) memoOnly << l.text;
    }
    EXPECT_EQ(memoOnly, c.memoOnly);
    EXPECT_EQ(r.observer.LastStatus(), c.finalStatus);
    EXPECT_EQ(r.result.Outcome, c.outcome);
    EXPECT_TRUE(r.listFreed);
  }
}

TEST(AssociationClient, BadOrMissingAnswers) {
  const ByteArray ac = AssociateAC(AllAccepted(), 16384);
  const struct {
    const char* what;
    FakePeer::Script script;
    QStringList log;
    QString finalStatus;
    // Compared against the tail of what the peer got. An empty list means the peer closed, and
    // only the absence of a release request is checked.
    std::vector<ByteArray> lastReceived;  // the last PDUs the peer gets (an abort names the cause)
  } cases[] = {
      {"first byte 8",
       [](PeerSide& s) {
         s.ReadPdu();
         // 8 is not a PDU type, since the types run from 1 to 7.
         s.Send({0x08, 0, 0, 0, 0, 4, 0, 0, 0, 0});
       },
       {Connected(), RequestSent(), "Invalid DICOM data from " + P + "received", NoData(), AbortNoData(), Disconnected()},
       S(kTimeOutStatusText),
       {{0x07, 0, 0, 0, 0, 4, 0, 0, 2, 1}}},
      {"second byte 1",
       [](PeerSide& s) {
         s.ReadPdu();
         // The second byte of a PDU header is reserved and must be zero.
         s.Send({0x02, 1, 0, 0, 0, 4, 0, 0, 0, 0});
       },
       {Connected(), RequestSent(), "Invalid DICOM data from " + P + "received", NoData(), AbortNoData(), Disconnected()},
       S(kTimeOutStatusText),
       {{0x07, 0, 0, 0, 0, 4, 0, 0, 2, 6}}},
      {"no answer to the request",
       [](PeerSide& s) { s.ReadPdu(); },
       {Connected(), RequestSent(), NoData(), AbortNoData(), Disconnected()},
       S(kTimeOutStatusText),
       {{0x07, 0, 0, 0, 0, 4, 0, 0, 2, 0}}},
      {"no answer to the store",
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
       },
       {Connected(), RequestSent(), ACReceived(), DataSent(), NoData(), AbortNoData(), Disconnected()},
       S(kTimeOutStatusText),
       {{0x07, 0, 0, 0, 0, 4, 0, 0, 2, 0}}},
      {"answer cut short, then silence",
       [ac](PeerSide& s) {
         s.ReadPdu();
         // Only the first 40 bytes of the accept answer are sent, so the client waits for the rest
         // until its time-out.
         s.Send(ByteArray(ac.begin(), ac.begin() + 40));
       },
       {Connected(), RequestSent(), NoData(), AbortNoData(), Disconnected()},
       S(kTimeOutStatusText),
       {{0x07, 0, 0, 0, 0, 4, 0, 0, 2, 0}}},
      {"answer cut short, then closed",
       [ac](PeerSide& s) {
         s.ReadPdu();
         s.Send(ByteArray(ac.begin(), ac.begin() + 40));
         // The same cut answer, but closed: the client sees the close, not a time-out, and aborts
         // nothing.
         s.Close();
       },
       {Connected(), RequestSent(), "Connection closed by " + P},
       LanguageText(1584),
       {}},
      {"header cut short, then closed",
       [](PeerSide& s) {
         s.ReadPdu();
         s.Send({0x02, 0x00, 0x00});
         s.Close();
       },
       {Connected(), RequestSent(), "Connection closed by " + P},
       LanguageText(1584),
       {}},
      {"PDU length beyond any sane size",
       [](PeerSide& s) {
         s.ReadPdu();
         // Bytes 2 to 5 hold the big-endian PDU length, here 2147483647, which the abort reason
         // quotes. The client aborts on the header alone, without waiting for a body.
         s.Send({0x04, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x00});
       },
       {Connected(), RequestSent(),
        "A-ABORT request to " + P + " sent. Reason: PDU of 2147483647 bytes is too long", Disconnected()},
       LanguageText(2270),
       {{0x07, 0, 0, 0, 0, 4, 0, 0, 2, 6}}},
      {"answer without command bytes",
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         // A P-DATA PDU of length 6 holding one PDV of length 2: only context and control bytes,
         // with no command bytes after them.
         s.Send({0x04, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x02, 0x07, 0x03});
       },
       {Connected(), RequestSent(), ACReceived(), DataSent(),
        "A-ABORT request to " + P + "sent. Reason: Wrong answer to the P-Data request", Disconnected()},
       LanguageText(2270),
       {{0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0}}},
      {"answer without a status",
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         // A well-formed store answer that carries no status element. The client logs "none",
         // treats it as a failure and still releases normally.
         s.Send(Response(kRTPlanContext, 0x8001, kRTPlanClass, 0, false));
         AnswerRelease(s);
       },
       {Connected(), RequestSent(), ACReceived(), DataSent(), "P-DATA answer from " + P + "; Error: none received",
        ReleaseSent(), RPReceived(), Disconnected()},
       LanguageText(2270),
       {kReleaseRQ}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePeer peer(c.script);
    // Only a silent peer needs the short wait.
    RunResult r = RunAgainst(peer, OnePlan(), c.finalStatus == S(kTimeOutStatusText) ? kShortMs : kPatientMs);
    const auto& received = peer.Received();
    EXPECT_EQ(r.observer.FileLines(), c.log);
    EXPECT_EQ(r.observer.LastStatus(), c.finalStatus);
    EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Failure);
    EXPECT_TRUE(r.result.Connected);
    EXPECT_TRUE(r.listFreed);
    // Without the abort or release at the end, the client would leave the peer hanging; the tail
    // comparison proves what was sent last.
    if (!c.lastReceived.empty()) {
      ASSERT_GE(received.size(), c.lastReceived.size());
      EXPECT_EQ(std::vector<ByteArray>(received.end() - long(c.lastReceived.size()), received.end()), c.lastReceived);
    } else {
      // For closed connections, the only check is that no type 5 release request was sent.
      for (const auto& pdu : received) EXPECT_NE(pdu[0], 0x05) << "nothing to release after a silent peer";
    }
  }
}

TEST(AssociationClient, RefusedContextReleasesAndSendsNothing) {
  const struct {
    const char* what;
    // Each answer is a context ID, a result and the accepted transfer syntax. Context 7 is the RT
    // Plan context offered; 1 and 21 are other offered contexts.
    std::vector<ContextAnswer> contexts;
  } cases[] = {
      {"user rejection", {{7, 1, ""}}},
      {"no reason", {{7, 2, ""}}},
      {"abstract syntax not supported", {{1, 0, kImplicit}, {7, 3, ""}, {21, 0, kImplicit}}},
      {"transfer syntaxes not supported", {{7, 4, ""}}},
      {"no item for the context", {{1, 0, kImplicit}, {21, 0, kImplicit}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ByteArray request;
    FakePeer peer([&](PeerSide& s) {
      request = s.ReadPdu();
      s.Send(AssociateAC(c.contexts, 16384));
      AnswerRelease(s);
    });
    RunResult r = RunAgainst(peer, TwoPlans());
    // Only the association request and the release request: no P-DATA and no abort.
    EXPECT_EQ(peer.ReceivedTypes(), (std::vector<int>{1, 5}));
    EXPECT_EQ(r.observer.FileLines(),
              (QStringList{Connected(), RequestSent(), ACReceived(),
                           ReleaseSent() + ". Reason: The client does not support offered data.", RPReceived(),
                           Disconnected()}));
    EXPECT_EQ(r.observer.LastStatus(), S(kNotSupportedDataStatusText));
    EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Failure);
    EXPECT_EQ(r.result.Delivered, 0);
    // The request offered the one transfer syntax in each of the twelve contexts.
    EXPECT_EQ(request.size(), 875u);
    // A transfer-syntax sub-item header: item type 40h, a reserved byte and a two-byte length of
    // 17, followed by kImplicit's bytes.
    ByteArray offer{0x40, 0x00, 0x00, 0x11};
    offer.insert(offer.end(), kImplicit.begin(), kImplicit.end());
    int offers = 0;
    // Each hit moves the search on by one byte, so no sub-item is counted twice.
    for (auto at = request.begin(); (at = std::search(at, request.end(), offer.begin(), offer.end())) != request.end();
         ++at) {
      ++offers;
    }
    EXPECT_EQ(offers, 12);
  }
}

TEST(AssociationClient, FragmentsKeepToThePeerMaximum) {
  const ByteArray dataSet = RTPlanDataSet(kUID1, 40000);
  // The peer's maximum, whatever we announced ourselves; no limit (0 or the top bit set) gives our
  // own bound of 1 MiB.
  for (uint32_t maximum : {0u, 64u, 4096u, 16384u, 65536u, 0x80000000u | 100u}) {
    SCOPED_TRACE(maximum);
    // For example, 0x80000064 is above the own bound and is capped to it, while 64 stays 64.
    const uint32_t limit = maximum == 0 || maximum > kOwnSendPduBound ? kOwnSendPduBound : maximum;
    // SendToPeerAnnouncing is expected to run one store against a peer announcing this maximum and
    // to return the reassembled message together with the run.
    const SentToMaximum sent = SendToPeerAnnouncing(maximum, dataSet);
    const Message& message = sent.message;
    EXPECT_EQ(sent.run.result.Outcome, TAssociationOutcome::Success);
    ASSERT_TRUE(message.complete);
    EXPECT_EQ(message.dataSet, dataSet);
    EXPECT_EQ(CommandValue(message.command, 0x1000), UI(kUID1));
    // Command fragments 01h ... 03h, then data-set fragments 00h ... 02h, none above the limit.
    std::vector<uint8_t> controls;
    for (const auto& pdu : message.pdus) {
      // Every PDU, with its 12 header bytes, stays at or under the limit. Byte 10 is the context
      // ID and byte 11 the control header.
      EXPECT_LE(pdu.size(), limit);
      EXPECT_EQ(pdu[10], kRTPlanContext);
      controls.push_back(pdu[11]);
    }
    // Only the 64-byte maximum splits the command: 64 minus 12 header bytes leaves 52 per PDU. For
    // example, a 106-byte command needs (106 + 51) / 52 = 3 PDUs.
    const size_t commandPdus = maximum == 64 ? (message.command.size() + 51) / 52 : 1;
    // Rounds up the data-set size divided by limit minus 12. For a 40000-byte set and a 4096
    // limit, this gives (40000 + 4083) / 4084 = 10 PDUs.
    const size_t dataPdus = (dataSet.size() + limit - 13) / (limit - 12);
    ASSERT_EQ(controls.size(), commandPdus + dataPdus);
    for (size_t k = 0; k < controls.size(); ++k) {
      const bool command = k < commandPdus;
      // Bit 0 marks a command fragment and bit 1 a last fragment. With one command PDU, the
      // controls run 3, 0, ..., 0, 2.
      const bool last = k == commandPdus - 1 || k == controls.size() - 1;
      EXPECT_EQ(controls[k], (command ? 1 : 0) | (last ? 2 : 0)) << k;
    }
  }
}

TEST(AssociationClient, PeerMaximumTooSmallForAnything) {
  // A maximum of 12 leaves 12 − 12 = 0 payload bytes per PDU, so neither command nor data can be
  // sent.
  for (uint32_t maximum : {1u, 12u}) {
    SCOPED_TRACE(maximum);
    FakePeer peer([&](PeerSide& s) { Accept(s, maximum); });
    RunResult r = RunAgainst(peer, OnePlan());
    // A protocol error: abort with a log line, nothing sent but the request and the abort.
    EXPECT_EQ(peer.ReceivedTypes(), (std::vector<int>{1, 7}));
    EXPECT_EQ(r.observer.FileLines(),
              (QStringList{Connected(), RequestSent(), ACReceived(),
                           "A-ABORT request to " + P + " sent. Reason: The maximum PDU length of the peer is too small.",
                           Disconnected()}));
    EXPECT_EQ(r.observer.LastStatus(), S(kNotSupportedDataStatusText));
    EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Failure);
  }
}

TEST(AssociationClient, ObjectsWithoutPacketReleaseAsProgramError) {
  const struct {
    const char* what;
    TTypDICOM_Dat kind;
    ByteArray data;
  } cases[] = {
      {"RT Plan whose encoding failed", RT_Plan_T, {}},
      {"RT Plan packet of a bare head", RT_Plan_V, CreatePDataHeader(0, kRTPlanContext, kLastDataSetFragment)},
      {"kind without a writer yet", RT_Dose, Packet(RTPlanDataSet(kUID2))},
      {"NMR data", NMR_Data, Packet(RTPlanDataSet(kUID2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePeer peer([&](PeerSide& s) {
      Accept(s);
      s.ReadMessage();  // the good first object
      s.Send(StoreResponse(0));
      AnswerRelease(s);
    });
    std::vector<std::unique_ptr<TDCMObj>> objects;
    objects.push_back(ExportObject(RT_Plan_T, kRTPlanContext, Packet(RTPlanDataSet(kUID1))));
    objects.push_back(ExportObject(c.kind, kRTPlanContext, c.data));
    objects.push_back(ExportObject(RT_Plan_T, kRTPlanContext, Packet(RTPlanDataSet(kUID2))));
    RunResult r = RunAgainst(peer, ListOf(std::move(objects)));
    // The first plan goes, the broken object stops the run, and the good third plan after it is
    // never sent.
    EXPECT_EQ(peer.ReceivedTypes(), (std::vector<int>{1, 4, 4, 5})) << "the object behind is not sent";
    EXPECT_EQ(r.observer.FileLines(),
              (QStringList{Connected(), RequestSent(), ACReceived(), DataSent(), AnswerLine("0000"),
                           ReleaseSent() + ". Reason: Program error.", RPReceived(), Disconnected()}));
    EXPECT_EQ(r.observer.LastStatus(), S(kDataCreatingErrorStatusText));
    EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Failure);
    EXPECT_EQ(r.result.Delivered, 1);
  }
}

TEST(AssociationClient, VerificationAnswerTellsTheTruth) {
  // C-ECHO-RQ on the Verification context, typed by hand: head, group length 56, class, 0030h,
  // message ID 1, no data set.
  const ByteArray echo = {0x04, 0x00, 0x00, 0x00, 0x00, 0x4A, 0x00, 0x00, 0x00, 0x46, 0x15, 0x03,  //
                          0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00,  //
                          0x00, 0x00, 0x02, 0x00, 0x12, 0x00, 0x00, 0x00, '1', '.', '2', '.', '8', '4', '0', '.',
                          '1', '0', '0', '0', '8', '.', '1', '.', '1', 0x00,  //
                          0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x30, 0x00,  //
                          0x00, 0x00, 0x10, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,  //
                          0x00, 0x00, 0x00, 0x08, 0x02, 0x00, 0x00, 0x00, 0x01, 0x01};
  // 12 bytes of PDU head, the 12-byte group-length element and the 56 bytes it counts: 12 + 12 +
  // 56 = 80.
  ASSERT_EQ(echo.size(), 80u);
  const struct {
    const char* what;
    std::function<void(PeerSide&, ByteArray&)> script;
    QString answer;
    QString finalStatus;
  } cases[] = {
      {"answered and released",
       [](PeerSide& s, ByteArray& got) {
         Accept(s);
         got = s.ReadPdu();
         s.Send(EchoResponse(0));
         AnswerRelease(s);
       },
       LanguageText(2269), LanguageText(1589)},
      {"answered with a failure",
       [](PeerSide& s, ByteArray& got) {
         Accept(s);
         got = s.ReadPdu();
         s.Send(EchoResponse(0xC001));
         AnswerRelease(s);
       },
       LanguageText(2270), LanguageText(2270) + " (C001h)"},
      {"verification refused",
       [](PeerSide& s, ByteArray&) {
         // The verification context 21 is refused, so no echo is sent and got stays empty.
         Accept(s, 16384, {{21, 3, ""}});
         AnswerRelease(s);
       },
       LanguageText(2270), S(kNotSupportedDataStatusText)},
      {"no answer",
       [](PeerSide& s, ByteArray& got) {
         Accept(s);
         got = s.ReadPdu();
       },
       LanguageText(2270), S(kTimeOutStatusText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ByteArray got;
    FakePeer peer([&](PeerSide& s) { c.script(s, got); });
    RunResult r = RunAgainst(peer, Echo(), c.finalStatus == S(kTimeOutStatusText) ? kShortMs : kPatientMs);
    peer.Received();
    // Every case yields exactly one verification answer text, whether the echo succeeded, failed,
    // was refused or went unanswered.
    EXPECT_EQ(r.observer.answers, QStringList{c.answer});
    EXPECT_EQ(r.observer.LastStatus(), c.finalStatus);
    // The echo bytes are compared only in cases where the peer read a PDU after accepting.
    if (!got.empty()) {
      EXPECT_EQ(got, echo);
    }
  }
}

TEST(AssociationClient, ConnectionThatCannotBeMade) {
  // A port that nobody listens on: bound, then released.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 lets the system choose a free port, getsockname reads which one, and close then leaves
  // it with no listener.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(s);

  RecordingObserver observer;
  TAssociationClient client(observer, {kPatientMs, kPatientMs});
  auto list = OnePlan();
  const auto result = client.Run(list, Node("NOBODY", "127.0.0.1", ntohs(a.sin_port), DCM_Export),
                                 Node("VEMRA", "127.0.0.1", 104, DCM_Server), kImplicitVRLittleEndian);
  // A failed connect produces an error text, a failure outcome and no log lines.
  EXPECT_FALSE(result.Connected);
  EXPECT_FALSE(result.Error.isEmpty());
  EXPECT_EQ(result.Outcome, TAssociationOutcome::Failure);
  // Even when the connection fails, the client leaves the caller's export list in place.
  EXPECT_NE(list, nullptr) << "the export list stays until the next send replaces it";
  EXPECT_TRUE(observer.lines.empty());

  // The top-level name .invalid is reserved and never resolves, so the failure here comes from
  // name resolution, not from connecting.
  const auto unresolved = client.Run(list, Node("NOBODY", "no-such-host.invalid", 104, DCM_Export),
                                     Node("VEMRA", "127.0.0.1", 104, DCM_Server), kImplicitVRLittleEndian);
  EXPECT_FALSE(unresolved.Connected);
  EXPECT_FALSE(unresolved.Error.isEmpty());
}

TEST(AssociationClient, ConnectTimeOut) {
  // A listener that never accepts, its queue filled: the next connection attempt gets no answer.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // A backlog of 0 gives the smallest accept queue the system allows. Because nothing accepts,
  // queued connections fill it.
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  std::vector<std::unique_ptr<TTcpClient>> fillers;
  bool full = false;
  // At most eight fillers are tried; the first one that fails to connect within kShortMs shows the
  // queue is full.
  for (int k = 0; k < 8 && !full; ++k) {
    auto f = std::make_unique<TTcpClient>();
    try {
      f->Connect("127.0.0.1", ntohs(a.sin_port), kShortMs);
      fillers.push_back(std::move(f));
    } catch (const ETcpError&) {
      full = true;
    }
  }
  // Where the system keeps accepting into the queue, no connect attempt can time out, so the test
  // is skipped.
  if (!full) {
    ::close(listener);
    GTEST_SKIP() << "this system accepts every connection into the queue";
  }
  RecordingObserver observer;
  TAssociationClient client(observer, {kShortMs, kPatientMs});
  auto list = OnePlan();
  const auto result = client.Run(list, Node("SLOW", "127.0.0.1", ntohs(a.sin_port), DCM_Export),
                                 Node("VEMRA", "127.0.0.1", 104, DCM_Server), kImplicitVRLittleEndian);
  ::close(listener);
  EXPECT_FALSE(result.Connected);
  // The error must name the missing answer in time, not a refusal.
  EXPECT_NE(result.Error.indexOf("no answer within"), -1) << result.Error.toStdString();
  EXPECT_NE(list, nullptr);
}

TEST(AssociationClient, EmptyExportListIsRefusedWithoutConnecting) {
  RecordingObserver observer;
  TAssociationClient client(observer);
  const TDICOMKomunikace own = Node("VEMRA", "127.0.0.1", 104, DCM_Server);
  for (bool withList : {false, true}) {
    SCOPED_TRACE(withList);
    // A null list and an empty list are both refused.
    std::unique_ptr<TVemraList> list = withList ? std::make_unique<TVemraList>() : nullptr;
    error_output::Capture cap;
    const auto result = client.Run(list, Node("X", "127.0.0.1", 1, DCM_Export), own, kImplicitVRLittleEndian);
    EXPECT_FALSE(result.Connected);
    // Each refusal writes exactly one error output and never connects or logs.
    EXPECT_EQ(cap.count(), 1);
    EXPECT_TRUE(observer.lines.empty());
  }
}

// A port outside 1 to 65535 names no service: the client refuses it before connecting and never
// takes it modulo 65536. A peer listens on port p; the destinations p + 65536 and p - 65536 (whose
// low 16 bits are p) and the ports that are no port at all reach nobody, and the peer sees only
// the one association on p itself.
TEST(AssociationClient, PortOutsideTheTcpRangeIsRefusedBeforeConnecting) {
  FakePeer peer(AnswerOneEcho);
  const int32_t p = peer.port();
  // The refused values include ports whose low 16 bits equal p, zero, negatives and both int32
  // extremes.
  const int32_t refused[] = {p + 65536, p - 65536, 86846, 65536, 0, -1, std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int32_t>::max()};
  const TDICOMKomunikace own = Node("VEMRA", "127.0.0.1", 104, DCM_Server);
  for (const int32_t port : refused) {
    SCOPED_TRACE(port);
    RecordingObserver observer;
    TAssociationClient client(observer, {kPatientMs, kPatientMs});
    auto list = Echo();
    const auto result = client.Run(list, Node("PEER", "127.0.0.1", port, DCM_Export), own, kImplicitVRLittleEndian);
    EXPECT_FALSE(result.Connected);
    // The error text names the refused port and host, filled into LanguageText(3180).
    EXPECT_EQ(result.Error, LanguageText(3180).arg(port).arg(u"127.0.0.1"_qs));
    EXPECT_NE(list, nullptr) << "nothing was sent: the list stays";
    EXPECT_TRUE(observer.lines.empty());

    // A bare TCP client must refuse the same port with the same text, so both paths share one
    // check.
    TTcpClient tcp;
    try {
      tcp.Connect("127.0.0.1", port, kPatientMs);
      ADD_FAILURE() << "connected";
    } catch (const ETcpError& e) {
      EXPECT_EQ(QString::fromStdString(e.what()), result.Error);
    }
    EXPECT_FALSE(tcp.Connected());
  }
  // The smallest and the largest port are ports: a host that does not exist is what refuses them.
  for (const int32_t port : {1, 65535}) {
    TTcpClient tcp;
    try {
      // Ports 1 and 65535 pass the range check, so the error comes from resolution. The trailing
      // dot makes the name absolute.
      tcp.Connect("no-such-host.invalid.", port, kShortMs);
      ADD_FAILURE() << "connected";
    } catch (const ETcpError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot be resolved"), std::string::npos) << e.what();
    }
  }

  RecordingObserver observer;
  TAssociationClient client(observer, {kPatientMs, kPatientMs});
  auto list = Echo();
  const auto result = client.Run(list, Node("PEER", "127.0.0.1", p, DCM_Export), own, kImplicitVRLittleEndian);
  EXPECT_TRUE(result.Connected);
  EXPECT_EQ(result.Outcome, TAssociationOutcome::Success);
  // The peer saw a single association: request, one echo P-DATA and the release. None of the
  // refused ports reached it.
  EXPECT_EQ(peer.ReceivedTypes(), (std::vector<int>{0x01, 0x04, 0x05}));
}
