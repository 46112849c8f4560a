// CTest label: network

// The association client against peers that speak legal but unusual DICOM, and some that do not:
// an answer counts only when it answers our request, split answers are joined, the accepted
// transfer syntax must be the one offered, and nothing goes out after our release request.
#include "core/language_text.h"
#include "dicom/fuzz/association_script.h"
#include "dicom/tests/dicom_assoc_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace {

using namespace assoc_test;

// The exact bytes the peer must receive last whenever the client aborts for an unexpected PDU.
// Each case in WhatDoesNotAnswerOurRequestAborts and StoreAnswerNamingAnotherInstanceAborts
// compares `Received().back()` against them.
const ByteArray kUnexpectedAbort{0x07, 0, 0, 0, 0, 4, 0, 0, 2, 2};

// Builds the log line the client writes when it aborts for something unexpected, so the cases only
// name what was unexpected.
QString AbortLine(const QString& what) { return "A-ABORT request to " + P + " sent. Reason: Unexpected " + what; }

// The bare command of a store answer for the RT plan class, not yet wrapped in a PDU. Tests can
// therefore cut it into fragments, repeat it or pack it beside another command.
ByteArray StoreCommand(uint16_t status) { return ResponseCommand(0x8001, kRTPlanClass, status); }

// Makes n RT plan objects on the RT plan context with distinct instance UIDs ending in 1 to n.
// Each data set is 800 bytes, since the second argument of RTPlanDataSet is the data set size
// (DataPdusFillThePeerMaximum asserts this for 1200000).
std::unique_ptr<TVemraList> Plans(int n) {
  std::vector<std::unique_ptr<TDCMObj>> objects;
  for (int k = 0; k < n; ++k) {
    const std::string uid = "1.2.826.0.1.3680043.2.3." + std::to_string(k + 1);
    objects.push_back(ExportObject(RT_Plan_T, kRTPlanContext, Packet(RTPlanDataSet(uid, 800))));
  }
  return ListOf(std::move(objects));
}

// A list holding one echo request on the verification context, so a run sends a C-ECHO instead of
// stores.
std::unique_ptr<TVemraList> Verification() {
  std::vector<std::unique_ptr<TDCMObj>> objects;
  objects.push_back(ExportObject(ECHO_R, kVerificationContext));
  return ListOf(std::move(objects));
}

// Sends each PDU in order on the peer's side, with no read in between.
void SendAll(PeerSide& s, const std::vector<ByteArray>& pdus) {
  for (const auto& p : pdus) s.Send(p);
}

}  // namespace

// A PDU that answers nothing we asked aborts the association; nothing counts as delivered.
TEST(AssociationClientProtocolAnswers, WhatDoesNotAnswerOurRequestAborts) {
  // Built once so the repeated-acceptance case can capture it by value in its lambda.
  const ByteArray ac = AssociateAC(AllAccepted(), 16384);
  const struct {
    const char* what;
    bool echo;
    FakePeer::Script script;
    std::vector<int> peerReceived;
    QStringList log;
  } cases[] = {
      {"store answer before the acceptance", false,
       [](PeerSide& s) {
         // Only the association request is read, so the store answer that follows arrives before
         // any acceptance has been sent.
         s.ReadPdu();
         s.Send(StoreResponse(0));
       },
       {1, 7},
       {Connected(), RequestSent(), AbortLine("P-DATA-TF before the association was accepted"), Disconnected()}},
      {"echo answer before the acceptance", true,
       [](PeerSide& s) {
         s.ReadPdu();
         s.Send(EchoResponse(0));
       },
       {1, 7},
       {Connected(), RequestSent(), AbortLine("P-DATA-TF before the association was accepted"), Disconnected()}},
      {"C-ECHO-RSP for message 99 where the store is answered", false,
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         // An echo answer with message ID 99 arrives where a store answer to message 1 is awaited.
         // The abort line names both command fields and both message IDs.
         s.Send(Response(kRTPlanContext, 0x8030, kVerificationClass, 0, true, 99));
       },
       {1, 4, 4, 7},
       {Connected(), RequestSent(), ACReceived(), DataSent(),
        AbortLine("P-DATA-TF: command field 8030h answering message 99, expected 8001h answering message 1"),
        Disconnected()}},
      {"store answer for another message", false,
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         s.Send(Response(kRTPlanContext, 0x8001, kRTPlanClass, 0, true, 2));
       },
       {1, 4, 4, 7},
       {Connected(), RequestSent(), ACReceived(), DataSent(),
        AbortLine("P-DATA-TF: command field 8001h answering message 2, expected 8001h answering message 1"),
        Disconnected()}},
      {"store answer without command field or message ID", false,
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         // The command holds only a status element, so the client finds neither a command field
         // nor a message ID and logs "none" for both.
         ByteArray command;
         PutCommandElement(command, 0x0900, US(0));
         s.Send(PData({{kRTPlanContext, 0x03, command}}));
       },
       {1, 4, 4, 7},
       {Connected(), RequestSent(), ACReceived(), DataSent(),
        AbortLine("P-DATA-TF: command field none answering message none, expected 8001h answering message 1"),
        Disconnected()}},
      {"store answer on another presentation context", false,
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         // A correct store answer, but on the CT image context (1) while the request went on
         // context 7; the context alone triggers the abort.
         s.Send(Response(kCTImageContext, 0x8001, kRTPlanClass, 0));
       },
       {1, 4, 4, 7},
       {Connected(), RequestSent(), ACReceived(), DataSent(),
        AbortLine("P-DATA-TF: command on presentation context 1, request on 7"), Disconnected()}},
      {"echo answer on the store's context", true,
       [](PeerSide& s) {
         Accept(s);
         s.ReadPdu();
         // The echo request went on context 21, so an echo answer on the RT plan context does not
         // answer it even though it is an echo answer.
         s.Send(Response(kRTPlanContext, 0x8030, kVerificationClass, 0));
       },
       {1, 4, 7},
       {Connected(), RequestSent(), ACReceived(), DataSent(),
        AbortLine("P-DATA-TF: command on presentation context 7, request on 21"), Disconnected()}},
      {"a second answer behind the first in one PDU", false,
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         // Two complete store answers in one PDU. The first would answer the store; the one behind
         // it is what aborts.
         s.Send(PData({{kRTPlanContext, 0x03, StoreCommand(0)}, {kRTPlanContext, 0x03, StoreCommand(0)}}));
       },
       {1, 4, 4, 7},
       {Connected(), RequestSent(), ACReceived(), DataSent(),
        AbortLine("P-DATA-TF: a further command behind the answer"), Disconnected()}},
      {"acceptance repeated twenty times", false,
       [ac](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         // The client aborts at the first repeated acceptance, so its log shows one extra
         // ACReceived line and the other nineteen PDUs are never taken as requests.
         for (int k = 0; k < 20; ++k) s.Send(ac);
       },
       {1, 4, 4, 7},
       {Connected(), RequestSent(), ACReceived(), DataSent(), ACReceived(), AbortLine("A-ASSOCIATE-AC"),
        Disconnected()}},
      {"rejection after the acceptance", false,
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         s.Send(kAssociateRJ);
       },
       {1, 4, 4, 7},
       {Connected(), RequestSent(), ACReceived(), DataSent(), "A-ASSOCIATE-RJ request from " + P + " received",
        AbortLine("A-ASSOCIATE-RJ"), Disconnected()}},
      {"release answer to a release never requested", false,
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         // A release answer while no release was requested is itself the unexpected PDU; the
         // client logs RPReceived before aborting.
         s.Send(kReleaseRP);
       },
       {1, 4, 4, 7},
       {Connected(), RequestSent(), ACReceived(), DataSent(), RPReceived(), AbortLine("A-RELEASE-RP"),
        Disconnected()}},
  };
  // Every case ends the same way: an abort last, a failure outcome, nothing delivered, and success
  // text never shown as a status.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePeer peer(c.script);
    // Echo cases run against a verification list and store cases against one RT plan, so the
    // awaited command differs between them.
    RunResult r = RunAgainst(peer, c.echo ? Verification() : Plans(1));
    EXPECT_EQ(peer.ReceivedTypes(), c.peerReceived);
    EXPECT_EQ(peer.Received().back(), kUnexpectedAbort);
    EXPECT_EQ(r.observer.FileLines(), c.log);
    EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Failure);
    EXPECT_EQ(r.result.Delivered, 0);
    EXPECT_EQ(r.observer.LastStatus(), LanguageText(2270));
    EXPECT_FALSE(r.observer.statuses.contains(LanguageText(1589)));
    // Only an echo run reports an answer to the caller, and then it is the failure text. A store
    // run reports none.
    EXPECT_EQ(r.observer.answers, c.echo ? QStringList{LanguageText(2270)} : QStringList{});
  }
}

// Every store carries message ID 1: an answer naming another instance answers an earlier store (or
// none of ours), whatever its message ID says.
TEST(AssociationClientProtocolAnswers, StoreAnswerNamingAnotherInstanceAborts) {
  // Two instances sent in one association; both stores carry message ID 1, so only the instance
  // UID tells their answers apart.
  const std::string uid1 = "1.2.826.0.1.3680043.2.3.1", uid2 = "1.2.826.0.1.3680043.2.3.2";
  // Builds a full store answer PDU naming the given instance UID and status, so the answer can
  // name an instance other than the one stored.
  auto answerFor = [](const std::string& uid, uint16_t status) {
    ByteArray elements;
    PutCommandElement(elements, 0x0002, UI(kRTPlanClass));
    PutCommandElement(elements, 0x0100, US(0x8001));
    PutCommandElement(elements, 0x0120, US(1));
    PutCommandElement(elements, 0x0800, US(0x0101));
    PutCommandElement(elements, 0x0900, US(status));
    PutCommandElement(elements, 0x1000, UI(uid));
    ByteArray command;
    // The group-length element must hold the byte count of the elements that follow. It is written
    // little-endian, low byte first: n = 0x1234 gives 34 12 00 00.
    const uint32_t n = uint32_t(elements.size());
    PutCommandElement(command, 0x0000, {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
    AppendByteArray(command, elements);
    return PData({{kRTPlanContext, 0x03, command}});
  };
  const struct {
    const char* what;
    std::vector<ByteArray> firstAnswer;  // to the first store
    ByteArray secondAnswer;              // to the second, when the client sends it
    std::vector<int> peerReceived;
    int delivered;
    QString lastLine;  // the line before the disconnection
  } cases[] = {
      {"the first answer repeated, taken for the second store's",
       {answerFor(uid1, 0), answerFor(uid1, 0)},
       answerFor(uid2, 0xA700),
       {1, 4, 4, 4, 4, 7},
       1,
       AbortLine("P-DATA-TF: answer for instance " + S(uid1) + ", request for " + S(uid2))},
      {"an answer for an instance never sent",
       {answerFor("1.2.3.4", 0)},
       {},
       {1, 4, 4, 7},
       0,
       AbortLine("P-DATA-TF: answer for instance 1.2.3.4, request for " + S(uid1))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The script sends the first answers, then waits for a second store. If the client aborted
    // instead, the read is incomplete and the script stops without answering.
    FakePeer peer([&](PeerSide& s) {
      Accept(s);
      s.ReadMessage();
      SendAll(s, c.firstAnswer);
      const Message second = s.ReadMessage();
      // In the "never sent" case the client aborts on the first answer, so no second store arrives
      // and the second answer is never sent.
      if (!second.complete) return;
      s.Send(c.secondAnswer);
      const ByteArray rq = s.ReadPdu();
      // Answers a release only if the client asked for one; in these cases it aborts, so no
      // release answer is sent.
      if (rq == kReleaseRQ) s.Send(kReleaseRP);
    });
    // Two plans: the repeated answer for instance 1 reaches the client while it waits for instance
    // 2's answer. One object is already delivered, so delivered is 1, not 0.
    RunResult r = RunAgainst(peer, Plans(2));
    EXPECT_EQ(peer.ReceivedTypes(), c.peerReceived);
    EXPECT_EQ(peer.Received().back(), kUnexpectedAbort);
    EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Failure);
    EXPECT_EQ(r.result.Delivered, c.delivered);
    EXPECT_EQ(r.observer.LastStatus(), LanguageText(2270));
    const QStringList lines = r.observer.FileLines();
    // The last line is the disconnection, so the abort line sits just before it.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], c.lastLine);
  }
  // The instance named as sent (padded to even length) is this store's answer.
  FakePeer peer([&](PeerSide& s) {
    Accept(s);
    s.ReadMessage();
    s.Send(answerFor(uid1, 0));
    s.ReadMessage();
    s.Send(answerFor(uid2, 0));
    AnswerRelease(s);
  });
  // With each answer naming its own instance, both stores count and the association ends in a
  // normal release.
  RunResult r = RunAgainst(peer, Plans(2));
  EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Success);
  EXPECT_EQ(r.result.Delivered, 2);
  EXPECT_EQ(r.observer.LastStatus(), LanguageText(1589));
}

// DICOM lets a peer cut its answer's command into fragments, in one PDU or several.
TEST(AssociationClientProtocolAnswers, SplitAnswersAreJoined) {
  // The store answer's command, cut in the cases below; the RT plan context carries it.
  const ByteArray store = StoreCommand(0);
  const ByteArray echo = ResponseCommand(0x8030, kVerificationClass, 0);
  // Wraps each fragment in its own P-DATA-TF PDU, turning one answer into as many PDUs as
  // fragments.
  auto onePduEach = [](const std::vector<Pdv>& items) {
    std::vector<ByteArray> out;
    for (const auto& item : items) out.push_back(PData({item}));
    return out;
  };
  std::vector<ByteArray> byteByByte;
  for (size_t k = 0; k < store.size(); ++k) {
    // Control 3 marks the last command fragment and 1 one that is not last, so only the final byte
    // closes the command.
    byteByByte.push_back(PData({{kRTPlanContext, uint8_t(k + 1 == store.size() ? 3 : 1), {store[k]}}}));
  }
  const struct {
    const char* what;
    bool echo;
    std::vector<ByteArray> answer;
  } cases[] = {
      {"three PDVs in one PDU", false, {PData(CommandFragments(kRTPlanContext, store, {10, 30}))}},
      {"three PDUs", false, onePduEach(CommandFragments(kRTPlanContext, store, {10, 30}))},
      {"one byte per PDU", false, byteByByte},
      {"an empty first fragment", false, {PData(CommandFragments(kRTPlanContext, store, {0}))}},
      {"a data-set fragment first", false,
       {PData({{kRTPlanContext, 0x02, {1, 2, 3, 4}}, {kRTPlanContext, 0x03, store}})}},
      {"data-set fragments between the command's", false,
       {PData({{kRTPlanContext, 0x01, ByteArray(store.begin(), store.begin() + 20)}, {kRTPlanContext, 0x00, {9, 9}}}),
        PData({{kRTPlanContext, 0x02, {}}, {kRTPlanContext, 0x03, ByteArray(store.begin() + 20, store.end())}})}},
      {"a split echo answer", true, onePduEach(CommandFragments(kVerificationContext, echo, {7, 7, 7}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Store cases send two plans, so each split answer must be joined twice, the second time after
    // the first answer was complete.
    const int objects = c.echo ? 1 : 2;
    FakePeer peer([&](PeerSide& s) {
      Accept(s);
      for (int k = 0; k < objects; ++k) {
        s.ReadMessage();
        // The same fragmented answer answers every store, since each store carries message ID 1 on
        // the same context.
        SendAll(s, c.answer);
      }
      AnswerRelease(s);
    });
    RunResult r = RunAgainst(peer, c.echo ? Verification() : Plans(objects));
    // Echo runs send one data PDU, the command only; store runs send two per object, command and
    // data set.
    EXPECT_EQ(peer.ReceivedTypes(), c.echo ? (std::vector<int>{1, 4, 5}) : (std::vector<int>{1, 4, 4, 4, 4, 5}));
    QStringList log{Connected(), RequestSent(), ACReceived()};
    // Each object gives a sent line and an answer line with status 0000, so the joined answer must
    // parse as a success.
    for (int k = 0; k < objects; ++k) log << DataSent() << AnswerLine("0000");
    log << ReleaseSent() << RPReceived() << Disconnected();
    EXPECT_EQ(r.observer.FileLines(), log);
    EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Success);
    EXPECT_EQ(r.result.Delivered, objects);
    EXPECT_EQ(r.observer.LastStatus(), LanguageText(1589));
    if (c.echo) {
      // A successful echo reports the success text as its answer.
      EXPECT_EQ(r.observer.answers, QStringList{LanguageText(2269)});
    }
  }
}

// A data set that does not match its SOP class was not stored: the objects behind it still go, but
// the run is a failure that names the code.
TEST(AssociationClientProtocolAnswers, A900IsAFailureOfThatObject) {
  const struct {
    std::vector<uint16_t> statuses;
    int delivered;
  } cases[] = {
      {{0xA900, 0x0000, 0x0000}, 2},
      {{0x0000, 0x0000, 0xA900}, 2},
      {{0xA900, 0xB000, 0xA900}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delivered);
    FakePeer peer([&](PeerSide& s) {
      Accept(s);
      // Every store is answered, so all three objects are sent even after an A900h answer.
      for (uint16_t status : c.statuses) {
        s.ReadMessage();
        s.Send(StoreResponse(status));
      }
      AnswerRelease(s);
    });
    RunResult r = RunAgainst(peer, Plans(3));
    EXPECT_EQ(peer.ReceivedTypes(), (std::vector<int>{1, 4, 4, 4, 4, 4, 4, 5}));
    QStringList log{Connected(), RequestSent(), ACReceived()};
    for (uint16_t status : c.statuses) {
      // Formats the status as four upper-case hex digits: 0xA900 gives "A900", 0 gives "0000".
      log << DataSent() << AnswerLine(QString("%1").arg(status, 4, 16, QChar('0')).toUpper().toLatin1().constData());
    }
    log << ReleaseSent() << RPReceived() << Disconnected();
    EXPECT_EQ(r.observer.FileLines(), log);
    EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Failure);
    EXPECT_EQ(r.result.Delivered, c.delivered);
    // The final status names A900h even in the third case, where a B000h answer came between the
    // two A900h answers.
    EXPECT_EQ(r.observer.LastStatus(), LanguageText(2270) + " (A900h)");
    EXPECT_FALSE(r.observer.statuses.contains(LanguageText(1589)));
  }
}

// After our release request only the release answer (or an abort) ends the association; late
// answers count for nothing and no request follows.
TEST(AssociationClientProtocolRelease, NothingIsSentAfterOurReleaseRequest) {
  const ByteArray ac = AssociateAC(AllAccepted(), 16384);
  // Logged once for every P-DATA-TF PDU that arrives after the release request, whatever it
  // carries.
  const QString ignored = "P-DATA-TF from " + P + " received after the release request; ignored";
  const struct {
    const char* what;
    int objects;
    FakePeer::Script script;
    std::vector<int> peerReceived;
    QStringList log;
    TAssociationOutcome outcome;
    int delivered;
    QString finalStatus;
  } cases[] = {
      {"a late answer, then the release answer", 1,
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         // This answer is the valid one. The second, sent after the release request, is logged as
         // ignored and does not raise the delivered count above 1.
         s.Send(StoreResponse(0));
         s.ReadPdu();
         s.Send(StoreResponse(0));
         s.Send(kReleaseRP);
       },
       {1, 4, 4, 5},
       {Connected(), RequestSent(), ACReceived(), DataSent(), AnswerLine("0000"), ReleaseSent(), ignored, RPReceived(),
        Disconnected()},
       TAssociationOutcome::Success, 1, LanguageText(1589)},
      {"a refusal, then answers for objects never sent", 3,
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         // A refusal of the first object makes the client release at once, so objects 2 and 3 are
         // never sent. The three later answers cannot count, and delivered stays 0.
         s.Send(StoreResponse(0xA700));
         s.ReadPdu();
         for (int k = 0; k < 3; ++k) s.Send(StoreResponse(0));
         s.Send(kReleaseRP);
       },
       {1, 4, 4, 5},
       {Connected(), RequestSent(), ACReceived(), DataSent(), AnswerLine("A700"), ReleaseSent(), ignored, ignored,
        ignored, RPReceived(), Disconnected()},
       TAssociationOutcome::Failure, 0, LanguageText(2270) + " (A700h)"},
      {"an answer without status, then split answers", 2,
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         // The fifth argument false leaves the status out, so the answer is logged as having none
         // and the run fails.
         s.Send(Response(kRTPlanContext, 0x8001, kRTPlanClass, 0, false));
         s.ReadPdu();
         // The split answer comes in three PDUs, one per fragment, and each PDU gets its own
         // ignored line.
         for (const auto& item : CommandFragments(kRTPlanContext, StoreCommand(0), {5, 5})) s.Send(PData({item}));
         s.Send(kReleaseRP);
       },
       {1, 4, 4, 5},
       {Connected(), RequestSent(), ACReceived(), DataSent(), "P-DATA answer from " + P + "; Error: none received",
        ReleaseSent(), ignored, ignored, ignored, RPReceived(), Disconnected()},
       TAssociationOutcome::Failure, 0, LanguageText(2270)},
      {"the peer's release request crossing ours", 1,
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         s.Send(StoreResponse(0));
         s.ReadPdu();
         // The peer's own release request crossing ours. The client answers it rather than
         // aborting, and the run still counts as success.
         s.Send(kReleaseRQ);
       },
       {1, 4, 4, 5, 6},
       {Connected(), RequestSent(), ACReceived(), DataSent(), AnswerLine("0000"), ReleaseSent(),
        "A-RELEASE-RQ request from " + P + " received", Disconnected()},
       TAssociationOutcome::Success, 1, LanguageText(1589)},
      {"an acceptance instead of the release answer", 1,
       [ac](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         s.Send(StoreResponse(0));
         s.ReadPdu();
         // An acceptance in place of the release answer aborts. The object answered earlier stays
         // delivered, so delivered is 1 with a failure outcome.
         s.Send(ac);
       },
       {1, 4, 4, 5, 7},
       {Connected(), RequestSent(), ACReceived(), DataSent(), AnswerLine("0000"), ReleaseSent(), ACReceived(),
        AbortLine("A-ASSOCIATE-AC"), Disconnected()},
       TAssociationOutcome::Failure, 1, LanguageText(2270)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePeer peer(c.script);
    RunResult r = RunAgainst(peer, Plans(c.objects));
    EXPECT_EQ(peer.ReceivedTypes(), c.peerReceived);
    EXPECT_EQ(r.observer.FileLines(), c.log);
    EXPECT_EQ(r.result.Outcome, c.outcome);
    EXPECT_EQ(r.result.Delivered, c.delivered);
    EXPECT_EQ(r.observer.LastStatus(), c.finalStatus);
  }
}

// Answers the bounds of which do not hold: the abort of an unusable answer, or of one too long.
TEST(AssociationClientProtocolAnswers, MalformedPDataAborts) {
  // A command fragment that is never the last, in PDUs just under the size limit.
  const ByteArray bigFragment = PData({{kRTPlanContext, 0x01, ByteArray(kMaxPeerPduLength / 2, 0)}});
  // The abort line for any P-DATA-TF that cannot be read as an answer, shared by the first five
  // cases.
  const QString wrong = "A-ABORT request to " + P + "sent. Reason: Wrong answer to the P-Data request";
  const struct {
    const char* what;
    std::vector<ByteArray> answer;
    QString abortLine;
    ByteArray abort;
  } cases[] = {
      {"PDV running past its PDU", {{0x04, 0, 0, 0, 0, 10, 0, 0, 0, 100, 7, 3, 0, 0, 0, 0}}, wrong,
       {0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0}},
      {"PDV of one byte", {{0x04, 0, 0, 0, 0, 5, 0, 0, 0, 1, 7}}, wrong, {0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0}},
      {"PDV head cut", {{0x04, 0, 0, 0, 0, 3, 0, 0, 0}}, wrong, {0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0}},
      {"P-DATA-TF without PDV", {{0x04, 0, 0, 0, 0, 0}}, wrong, {0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0}},
      {"an empty last command fragment alone", {PData({{kRTPlanContext, 0x03, {}}})}, wrong,
       {0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0}},
      {"a command that grows past the limit", {bigFragment, bigFragment, bigFragment},
       "A-ABORT request to " + P + " sent. Reason: Answer of more than 4194304 bytes is too long",
       {0x07, 0, 0, 0, 0, 4, 0, 0, 2, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePeer peer([&](PeerSide& s) {
      Accept(s);
      // The script never answers the second store: in every case the client must abort on the
      // first answer.
      s.ReadMessage();
      SendAll(s, c.answer);
    });
    // Two plans, yet delivered stays 0 and the peer sees only one store before the abort.
    RunResult r = RunAgainst(peer, Plans(2));
    EXPECT_EQ(peer.ReceivedTypes(), (std::vector<int>{1, 4, 4, 7}));
    EXPECT_EQ(peer.Received().back(), c.abort);
    EXPECT_EQ(r.observer.FileLines(),
              (QStringList{Connected(), RequestSent(), ACReceived(), DataSent(), c.abortLine, Disconnected()}));
    EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Failure);
    EXPECT_EQ(r.result.Delivered, 0);
  }
}

// The object is read and sent in the syntax we offered; a peer that accepts another one cannot be
// served, and a UID padded to even length is the same syntax.
TEST(AssociationClientProtocolAssociation, AcceptedTransferSyntaxMustBeTheOffered) {
  const struct {
    const char* what;
    std::string accepted;
    bool served;
  } cases[] = {
      {"implicit VR", kImplicit, true},
      {"implicit VR padded with a zero byte", kImplicit + std::string(1, '\0'), true},
      {"implicit VR padded with a space", kImplicit + " ", true},
      {"explicit VR", "1.2.840.10008.1.2.1", false},
      {"JPEG baseline", "1.2.840.10008.1.2.4.50", false},
      {"empty", "", false},
      {"implicit VR padded twice", kImplicit + std::string(2, '\0'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every context is accepted in the syntax offered except the one the case changes, so only the
    // RT plan store is affected.
    std::vector<ContextAnswer> contexts = AllAccepted();
    contexts[3].transferSyntax = c.accepted;  // context 7, RT Plan Storage
    Message message;
    FakePeer peer([&](PeerSide& s) {
      s.ReadPdu();
      s.Send(AssociateAC(contexts, 16384));
      // A served case expects one store and answers it; an unserved case expects the client to go
      // straight to release.
      if (c.served) {
        message = s.ReadMessage();
        s.Send(StoreResponse(0));
      }
      AnswerRelease(s);
    });
    RunResult r = RunAgainst(peer, Plans(1));
    if (c.served) {
      EXPECT_EQ(peer.ReceivedTypes(), (std::vector<int>{1, 4, 4, 5}));
      // The store command names the instance UID of the data set sent, checked as it arrives at
      // the peer.
      EXPECT_EQ(CommandValue(message.command, 0x1000), UI("1.2.826.0.1.3680043.2.3.1"));
      EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Success);
      EXPECT_EQ(r.observer.LastStatus(), LanguageText(1589));
    } else {
      // The client releases instead of sending; no store PDU appears between the association
      // request and the release request.
      EXPECT_EQ(peer.ReceivedTypes(), (std::vector<int>{1, 5})) << "no C-STORE in a syntax never offered";
      std::string shown = c.accepted;
      // The client drops one trailing zero or space before logging the syntax. With two zero bytes
      // one remains, so that case is shown with a zero byte and is not served.
      if (!shown.empty() && (shown.back() == '\0' || shown.back() == ' ')) shown.pop_back();
      EXPECT_EQ(r.observer.FileLines(),
                (QStringList{Connected(), RequestSent(), ACReceived(),
                             "Transfer syntax " + QString::fromLatin1(shown) + " accepted by " + P +
                                 " for presentation context 7 was not offered (offered 1.2.840.10008.1.2)",
                             ReleaseSent() + ". Reason: The client does not support offered data.", RPReceived(),
                             Disconnected()}));
      // A refused syntax ends with the not-supported status rather than a timeout or failure text.
      EXPECT_EQ(r.observer.LastStatus(), QString::fromLatin1(kNotSupportedDataStatusText));
      EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Failure);
    }
  }
}

TEST(AssociationClientProtocolAssociation, StoreWithoutInstanceUIDIsAProgramError) {
  // Builds one implicit-VR element from a tag, VR and text value, to assemble data sets by hand.
  auto element = [](const char* tag, const char* vr, const std::string& value) {
    return CreateDCMElement(tag, vr, QString::fromStdString(value), kImplicit, true);
  };
  const ByteArray classElement = element("(0008,0016)", "UI", kRTPlanClass);
  const ByteArray patientElement = element("(0010,0020)", "LO", "1234561234");
  // One data set lacks the instance UID element; the other has it with only two zero bytes of
  // padding. Both must be treated alike.
  ByteArray noUID = classElement, paddingOnly = classElement;
  AppendByteArray(noUID, patientElement);
  // The UID value is raw zero bytes, so the binary builder is used rather than text.
  AppendByteArray(paddingOnly, CreateDCMElementBin("(0008,0018)", "UI", ByteArray{0, 0}, kImplicit));
  AppendByteArray(paddingOnly, patientElement);
  for (const ByteArray& ds : {noUID, paddingOnly}) {
    FakePeer peer([](PeerSide& s) {
      Accept(s);
      AnswerRelease(s);
    });
    std::vector<std::unique_ptr<TDCMObj>> objects;
    objects.push_back(ExportObject(RT_Plan_T, kRTPlanContext, Packet(ds)));
    RunResult r = RunAgainst(peer, ListOf(std::move(objects)));
    // The client releases without sending a store, and the log gives the program-error reason.
    EXPECT_EQ(peer.ReceivedTypes(), (std::vector<int>{1, 5}));
    EXPECT_EQ(r.observer.FileLines(), (QStringList{Connected(), RequestSent(), ACReceived(),
                                                   ReleaseSent() + ". Reason: Program error.", RPReceived(),
                                                   Disconnected()}));
    // The status is the data-creating error text, not a transport failure.
    EXPECT_EQ(r.observer.LastStatus(), QString::fromLatin1(kDataCreatingErrorStatusText));
    EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Failure);
  }
}

// DICOM sets no order for the user-information sub-items: the maximum length is found among them.
TEST(AssociationClientProtocolAssociation, UserInformationInAnyOrder) {
  // A user-information sub-item: type byte, zero byte, 16-bit big-endian length, then the text.
  auto subItem = [](uint8_t type, const std::string& value) {
    ByteArray b{type, 0};
    PutBE16(b, uint16_t(value.size()));
    PutText(b, value);
    return b;
  };
  // The unknown sub-item type must be skipped by its length, so the maximum behind it is still
  // found.
  const ByteArray implementation = subItem(0x52, "1.2.3.4.5.6"), version = subItem(0x55, "OTHER_1"),
                  unknown = subItem(0x58, std::string(6, 'x')), maximum = MaximumLengthSubItem(4096);
  const struct {
    const char* what;
    std::vector<ByteArray> subItems;
  } cases[] = {
      {"class UID and version first", {implementation, version, maximum}},
      {"an unknown sub-item first", {unknown, maximum, version}},
      {"maximum length first", {maximum, implementation}},
  };
  // 10000 bytes, more than the 4096 maximum, so the data set must span several PDUs and each PDU's
  // size is checked.
  const ByteArray dataSet = RTPlanDataSet("1.2.826.0.1.3680043.2.3.1", 10000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ByteArray user;
    for (const auto& s : c.subItems) user.insert(user.end(), s.begin(), s.end());
    Message message;
    FakePeer peer([&](PeerSide& s) {
      s.ReadPdu();
      // The maximum length comes only from the user sub-items passed here, placed at the position
      // each case sets.
      s.Send(AssociateAC(AllAccepted(), 0, user));
      message = s.ReadMessage();
      s.Send(StoreResponse(0));
      AnswerRelease(s);
    });
    std::vector<std::unique_ptr<TDCMObj>> objects;
    objects.push_back(ExportObject(RT_Plan_T, kRTPlanContext, Packet(dataSet)));
    RunResult r = RunAgainst(peer, ListOf(std::move(objects)));
    EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Success);
    EXPECT_EQ(r.observer.LastStatus(), LanguageText(1589));
    // The data set arrives unchanged after being cut to the peer's maximum.
    EXPECT_EQ(message.dataSet, dataSet);
    for (const auto& pdu : message.pdus) EXPECT_LE(pdu.size(), 4096u) << "the peer's maximum holds";
  }
  // Without a maximum-length sub-item the answer is unusable.
  FakePeer peer([&](PeerSide& s) {
    s.ReadPdu();
    ByteArray user = implementation;
    user.insert(user.end(), version.begin(), version.end());
    // Implementation and version sub-items but no maximum: the client treats the acceptance as
    // unusable, releases without a store and reports not-supported.
    s.Send(AssociateAC(AllAccepted(), 0, user));
    AnswerRelease(s);
  });
  RunResult r = RunAgainst(peer, Plans(1));
  EXPECT_EQ(peer.ReceivedTypes(), (std::vector<int>{1, 5}));
  EXPECT_EQ(r.observer.LastStatus(), QString::fromLatin1(kNotSupportedDataStatusText));
}

// Data-set PDUs are filled to the peer's maximum, whatever we announce to receive (16384): a 1.2 MB
// object goes to peers of 16 kB, 128 kB and no limit (0, or the top bit set), which our own bound
// of 1 MiB holds. Every PDU but the object's last is exactly the limit.
TEST(AssociationClientProtocolAssociation, DataPdusFillThePeerMaximum) {
  // 1200000 bytes, larger than one PDU at every maximum tried, so the split and the last partial
  // PDU are both exercised.
  const ByteArray dataSet = RTPlanDataSet("1.2.826.0.1.3680043.2.3.9", 1200000);
  ASSERT_EQ(dataSet.size(), 1200000u);
  const struct {
    uint32_t maximum;
    size_t full, fullPdus, lastPdu;  // PDU sizes, head included
  } cases[] = {
      // 73 × 16372 data bytes, then 4844.
      {16384, 16384, 73, 12 + 4844},
      // 9 × 131060, then 20460.
      {131072, 131072, 9, 12 + 20460},
      // 1048564, then 151436.
      {0, 1048576, 1, 12 + 151436},
      {0x80000000u | 100u, 1048576, 1, 12 + 151436},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maximum);
    const SentToMaximum sent = SendToPeerAnnouncing(c.maximum, dataSet);
    const Message& message = sent.message;
    EXPECT_EQ(sent.run.result.Outcome, TAssociationOutcome::Success);
    ASSERT_TRUE(message.complete);
    EXPECT_EQ(message.dataSet, dataSet);
    // The command in one PDU, then the data set.
    ASSERT_EQ(message.pdus.size(), 1 + c.fullPdus + 1);
    // Byte 11 is the PDV control byte: 6 bytes of PDU head, 4 of PDV length, 1 of context ID. The
    // command travels as one last command fragment.
    EXPECT_EQ(message.pdus[0][11], kLastCommandFragment);
    for (size_t k = 1; k < message.pdus.size(); ++k) {
      SCOPED_TRACE(k);
      const ByteArray& pdu = message.pdus[k];
      // Each PDU head is 12 bytes, 6 for the PDU and 6 for the PDV. At 16384 that leaves 16372
      // data bytes; 73 × 16372 = 1195156, and 1200000 − 1195156 = 4844 in the last PDU.
      const bool last = k + 1 == message.pdus.size();
      EXPECT_EQ(pdu.size(), last ? c.lastPdu : c.full);
      // The PDU and PDV lengths as received.
      EXPECT_EQ(ReadUint32BE(pdu, 2), pdu.size() - 6);
      EXPECT_EQ(ReadUint32BE(pdu, 6), pdu.size() - 10);
      // Every data PDU but the last carries a non-last data-set fragment, so the object is one
      // data set across PDUs.
      EXPECT_EQ(pdu[11], last ? kLastDataSetFragment : kDataSetFragment);
    }
  }
}

// Endings say why: the peer gets an abort naming the cause, and the disconnection line is written
// once, only when our side closes a connection that was still open.
TEST(AssociationClientProtocolEndings, AbortsNameTheCause) {
  const struct {
    const char* what;
    // Silence and the cut-short PDU both lead to a wait that runs out; the short wait keeps these
    // cases fast.
    ByteArray sent;  // after the association request; empty: silence
    ByteArray abort;
  } cases[] = {
      {"silence", {}, {0x07, 0, 0, 0, 0, 4, 0, 0, 2, 0}},
      {"type 0", {0x00, 0, 0, 0, 0, 4, 0, 0, 0, 0}, {0x07, 0, 0, 0, 0, 4, 0, 0, 2, 1}},
      {"type 8", {0x08, 0, 0, 0, 0, 4, 0, 0, 0, 0}, {0x07, 0, 0, 0, 0, 4, 0, 0, 2, 1}},
      {"type FFh", {0xFF, 0, 0, 0, 0, 4, 0, 0, 0, 0}, {0x07, 0, 0, 0, 0, 4, 0, 0, 2, 1}},
      {"reserved byte set", {0x02, 0x80, 0, 0, 0, 4, 0, 0, 0, 0}, {0x07, 0, 0, 0, 0, 4, 0, 0, 2, 6}},
      {"a PDU cut short", {0x02, 0, 0, 0, 0, 40, 0, 1}, {0x07, 0, 0, 0, 0, 4, 0, 0, 2, 0}},
  };
  // Each case ends in an abort whose bytes depend on the cause. The disconnection line must appear
  // once and last.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePeer peer([&](PeerSide& s) {
      s.ReadPdu();
      if (!c.sent.empty()) s.Send(c.sent);
    });
    // kShortMs shortens the client's wait, since silence and the cut-short PDU end only when that
    // wait runs out.
    RunResult r = RunAgainst(peer, Plans(1), kShortMs);
    EXPECT_EQ(peer.ReceivedTypes(), (std::vector<int>{1, 7}));
    EXPECT_EQ(peer.Received().back(), c.abort);
    // Written exactly once: the client closes a connection that is still open.
    EXPECT_EQ(r.observer.FileLines().count(Disconnected()), 1);
    EXPECT_EQ(r.observer.FileLines().back(), Disconnected());
    EXPECT_EQ(r.observer.LastStatus(), QString::fromLatin1(kTimeOutStatusText));
  }
  // The peer closed: nothing of ours to close, no line.
  FakePeer closing([](PeerSide& s) {
    Accept(s);
    s.ReadMessage();
    // The peer closes while the client waits for the store answer. The client has nothing left to
    // close, so no disconnection line is written.
    s.Close();
  });
  RunResult r = RunAgainst(closing, Plans(1));
  EXPECT_EQ(r.observer.FileLines().count(Disconnected()), 0);
  // The last line reports that the peer closed instead.
  EXPECT_EQ(r.observer.FileLines().back(), "Connection closed by " + P);
}

// A peer that keeps sending what answers nothing (data-set fragments in place of the store's answer,
// late data in place of the release answer) gets one wait for the answer, not one per PDU.
TEST(AssociationClientProtocolEndings, WhatAnswersNothingBuysNoNewWait) {
  // Well past the client's wait in all, each gap well inside it.
  static constexpr int kWaitMs = 300, kGapMs = 50, kPdus = 40;
  // Sends the same PDU 40 times 50 ms apart: about 2000 ms in all, well past the 300 ms wait. If
  // each PDU renewed the wait, the client would never time out.
  auto trickle = [](PeerSide& s, const ByteArray& pdu) {
    for (int k = 0; k < kPdus; ++k) {
      s.Send(pdu);
      std::this_thread::sleep_for(std::chrono::milliseconds(kGapMs));
    }
  };
  const struct {
    const char* what;
    FakePeer::Script script;
    std::vector<int> peerReceived;
    int delivered;
  } cases[] = {
      {"data-set fragments, then the store's answer",
       [&](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         // Data-set fragments answer no store. The store answer arrives only after the trickle, by
         // which time the client has timed out, so delivered is 0.
         trickle(s, PData({{kRTPlanContext, 0x00, {1, 2}}}));
         s.Send(StoreResponse(0));
         if (s.ReadPdu() == kReleaseRQ) s.Send(kReleaseRP);
       },
       {1, 4, 4, 7},
       0},
      {"late answers, then the release answer",
       [&](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         // The store is answered at once, so delivered is 1. Only the wait for the release answer
         // is flooded.
         s.Send(StoreResponse(0));
         s.ReadPdu();
         trickle(s, StoreResponse(0));
         s.Send(kReleaseRP);
       },
       {1, 4, 4, 5, 7},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePeer peer(c.script);
    RunResult r = RunAgainst(peer, Plans(1), kWaitMs);
    EXPECT_EQ(peer.ReceivedTypes(), c.peerReceived);
    // Both cases end with the same abort after one wait, shown by the timeout status and the
    // no-data line.
    EXPECT_EQ(peer.Received().back(), (ByteArray{0x07, 0, 0, 0, 0, 4, 0, 0, 2, 0}));
    EXPECT_EQ(r.result.Outcome, TAssociationOutcome::Failure);
    EXPECT_EQ(r.result.Delivered, c.delivered);
    EXPECT_EQ(r.observer.LastStatus(), QString::fromLatin1(kTimeOutStatusText));
    EXPECT_TRUE(r.observer.FileLines().contains(NoData()));
    EXPECT_EQ(r.observer.FileLines().back(), Disconnected());
  }
}

// The engine alone, without a socket: random sequences of what a peer may send, legal or not,
// never make it send after its release request, send a store without instance, count an object the
// peer did not acknowledge, or report success without a release.
TEST(AssociationClientProtocolEngine, HostilePduSequencesKeepTheRules) {
  using namespace association_script;
  // A store answer command cut below into fragments, so a run can send a half command or one split
  // across PDUs.
  const ByteArray store = StoreCommand(0);
  // Accepts every context only in explicit VR, never offered, so a run can receive an acceptance
  // the client must not serve.
  std::vector<ContextAnswer> explicitAccepted = AllAccepted();
  for (auto& c : explicitAccepted) c.transferSyntax = "1.2.840.10008.1.2.1";
  const std::vector<ByteArray> vocabulary = {
      AssociateAC(AllAccepted(), 16384),
      AssociateAC(AllAccepted(), 64),
      AssociateAC(explicitAccepted, 16384),
      kAssociateRJ,
      kReleaseRQ,
      kReleaseRP,
      kAbortFromPeer,
      StoreResponse(0),
      StoreResponse(0xA900),
      StoreResponse(0xA700),
      StoreResponse(0xB007),
      EchoResponse(0),
      Response(kRTPlanContext, 0x8001, kRTPlanClass, 0, false),
      Response(kRTPlanContext, 0x8001, kRTPlanClass, 0, true, 7),
      Response(kCTImageContext, 0x8001, kRTPlanClass, 0),
      PData(CommandFragments(kRTPlanContext, store, {9})),
      PData({CommandFragments(kRTPlanContext, store, {9})[0]}),
      PData({CommandFragments(kRTPlanContext, store, {9})[1]}),
      PData({{kRTPlanContext, 0x02, {1, 2}}}),
      {0x04, 0, 0, 0, 0, 10, 0, 0, 0, 100, 7, 3, 0, 0, 0, 0},
      {0x01, 0, 0, 0, 0, 2, 0, 0},
  };
  // A fixed seed makes the 3000 sequences the same in every run, so the run number in a failure
  // reproduces it.
  std::mt19937 random(20261214);
  int successes = 0;
  for (int run = 0; run < 3000; ++run) {
    // Kinds 0 to 2 send one to three plans; kind 3 sends an echo.
    const int kind = int(random() % 4);
    auto list = kind == 3 ? Verification() : Plans(kind + 1);
    // Half the runs begin as an association that works, so that the later steps are reached.
    ByteArray bytes = random() % 2 ? vocabulary[0] : ByteArray{};
    // One to eight PDUs from the vocabulary, joined into one byte stream fed to the engine at
    // once.
    const int length = 1 + int(random() % 8);
    for (int k = 0; k < length; ++k) {
      const ByteArray& pdu = vocabulary[random() % vocabulary.size()];
      bytes.insert(bytes.end(), pdu.begin(), pdu.end());
    }
    SilentObserver observer;
    RecordingLink link;
    // The engine runs against a recording link instead of a socket. Check then compares what it
    // sent with the list to find any broken rule.
    TAssociationEngine engine(observer, link, *list, "PEER", "127.0.0.1");
    engine.Start("VEMRA", kImplicit);
    Feed(engine, bytes);
    // An empty string means every rule held; otherwise it describes the rule broken.
    const std::string broken = Check(engine, link, *list);
    ASSERT_EQ(broken, "") << "run " << run;
    if (engine.Outcome() == TAssociationOutcome::Success) ++successes;
  }
  // Guards against sequences that only ever fail: the success rules must be reached and checked at
  // least once.
  EXPECT_GT(successes, 0) << "the sequences should reach a good ending now and then";
}
