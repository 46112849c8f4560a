// Send and echo over the network from the window: a storage service, an archive that indexes what
// it stores, scripted peers that answer with a warning or abort, and a port where nothing listens.
// CTest label: send-and-save peer
#include "app/tests/send_save_support.h"
#include "dicom/tests/dicom_assoc_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTableWidget>

namespace {

using namespace send_save;

// Python script for the received file: pydicom reads it with force=True, so a bare data set with
// no Part 10 preamble is accepted too. It prints the SOP Instance UID followed by a newline.
const char* kReadUid = R"(
import sys, pydicom
print(pydicom.dcmread(sys.argv[1], force=True).SOPInstanceUID)
)";

// The lines the window's log file gained since `before` lines.
QStringList NewLines(const QStringList& now, qsizetype before) { return now.mid(before); }

// Each line starts with its expected beginning, in order, and there are exactly as many.
void ExpectLinesBeginWith(const QStringList& lines, const QStringList& beginnings) {
  // A count mismatch stops here, before the loop, so the loop never indexes past either list. The
  // message prints every line, one per row.
  ASSERT_EQ(lines.size(), beginnings.size()) << lines.join(u'\n').toStdString();
  for (qsizetype k = 0; k < lines.size(); ++k) {
    // EXPECT rather than ASSERT, so every differing line is reported with its index, not only the
    // first one.
    EXPECT_TRUE(lines[k].startsWith(beginnings[k])) << k << ": " << lines[k].toStdString();
  }
}

// The log lines written by one complete association with `peer`, in order: connect, associate
// request and acceptance, one data exchange answered with status 0000, then release request, reply
// and disconnect. The store and the echo both use this sequence. ExpectLinesBeginWith compares
// only prefixes, so whatever follows each beginning may vary.
QStringList AssociationLines(const QString& peer) {
  return {peer + u" connected"_qs,
          u"A-ASSOCIATE request to "_qs + peer,
          u"A-ASSOCIATE-AC request from "_qs + peer,
          u"P-DATA request to "_qs + peer,
          u"P-DATA answer from "_qs + peer + u"; Error: 0000"_qs,
          u"A-RELEASE-RQ request to "_qs + peer + u" sent"_qs,
          u"A-RELEASE-RP request from "_qs + peer,
          u"Disconnected from DICOM Client "_qs + peer};
}

// The background a status panel shows, read from its palette's Window role. The echo checks
// compare it with kSuccess and with the application's Button colour.
QColor PanelColor(const QLabel* panel) { return panel->palette().color(QPalette::Window); }
// The panel colour a successful echo must leave. Failures are only checked for not being this
// colour.
const QColor kSuccess(0x9D, 0xD8, 0x72);

using MainWindowSend = SendSaveFixture;

// Full send against a real storage service. The plan built from the phantom is received, reduced
// to its data set, parsed by dcmdump, run through the RT Plan checks, and its UID read back must
// match the window's plan.
TEST_F(MainWindowSend, SendToStorageServiceDeliversThePlanTheWindowCarries) {
  if (!HaveTool("storescp")) GTEST_SKIP() << "storescp is not installed";
  StorageService service;
  ASSERT_TRUE(service.listening()) << service.Output();
  TQuolvaneForm& w = StartWithPhantom();
  SetDestination(w, u"KVNAMER"_qs, service.port());
  // Timer2 empties the status bar, five seconds by default. At 50 ms, the PumpUntil below sees the
  // status cleared quickly.
  w.Timer2->setInterval(50);
  // Only log lines added after this count are compared, so lines from earlier in the start-up do
  // not disturb the expected sequence.
  const qsizetype before = LogLines().size();

  // The checks right after the click need no pumping: by the time BitBtn1Click returns, the
  // association has been opened, used and released.
  w.BitBtn1Click();
  ASSERT_NE(w.OzarPlan, nullptr);
  EXPECT_EQ(Status(w), LanguageText(1589));
  EXPECT_TRUE(w.BitBtn1->isEnabled());
  EXPECT_FALSE(desktop_.busy());
  EXPECT_EQ(w.KolExpDat, nullptr);  // freed when the association ended
  ExpectLinesBeginWith(NewLines(LogLines(), before), AssociationLines(u"KVNAMER/127.0.0.1"_qs));
  // The success text stays until Timer2 fires; PumpUntil runs the event loop until the status is
  // empty.
  EXPECT_TRUE(PumpUntil([&] { return Status(w).isEmpty(); }));

  const auto received = service.Received();
  ASSERT_EQ(received.size(), 1u) << service.Output();
  // Only the data set of the received file is kept, written below as a bare file for dcmdump, the
  // RT Plan checks and pydicom.
  const std::vector<uint8_t> dataSet = DataSetOfPart10File(received[0]);
  ASSERT_FALSE(dataSet.empty());
  TempFolder dir("send-save-storescp-checks");
  const std::string bare = (dir / "received.dcm").string();
  WriteBytes(bare, dataSet);
  if (HaveTool("dcmdump")) {
    int status = 0;
    const std::string dump = RunTool("dcmdump -f " + Quote(bare), status);
    // A nonzero exit from dcmdump fails the check and prints what it wrote.
    EXPECT_EQ(status, 0) << dump;
  }
  // The checks above have already run; a missing tool skips only the RT Plan and UID checks that
  // follow.
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  const rtplan_checks::Result checks = rtplan_checks::Run({{bare, 12}}, AllowList(dir));
  EXPECT_TRUE(checks.Clean()) << checks.Report();
  int status = 0;
  const std::string uid = Python(kReadUid, {bare}, status);
  // The script's print adds a newline, so the expected UID carries one too.
  EXPECT_EQ(uid, w.OzarPlan->SOPI_UID_p().toStdString() + "\n");
}

// Send to a local archive, then query its HTTP interface. Exactly one instance must be stored,
// with modality RTPLAN and the plan's SOP Instance UID.
TEST_F(MainWindowSend, SendToArchiveIndexesOneRtPlanOfThePlansUid) {
  const std::string program = ArchiveProgram();
  // An empty program path means no archive program was found, and the test is skipped.
  if (program.empty()) GTEST_SKIP() << "Orthanc is not installed (scripts/deps installs the orthanc package)";
  Archive archive(program);
  ASSERT_TRUE(archive.ready()) << archive.Output();
  TQuolvaneForm& w = StartWithPhantom();
  SetDestination(w, u"ARCHIVE"_qs, archive.dicomPort());
  w.BitBtn1Click();
  ASSERT_NE(w.OzarPlan, nullptr);
  EXPECT_EQ(Status(w), LanguageText(1589));

  int status = 0;
  // The instance ids come back as a JSON array; status 0 means the request succeeded.
  const std::string instances = archive.Get("/instances", status);
  ASSERT_EQ(status, 0) << instances;
  const std::string program_ = R"(
import sys, json
ids = json.loads(sys.argv[1])
print(len(ids))
)";
  // Python counts the array's entries. Exactly one means the send stored one instance and nothing
  // else.
  EXPECT_EQ(Python(program_, {instances}, status), "1\n") << instances;
  // Takes the text between the first pair of double quotes. For example, ["ab-12"] gives ab-12.
  // With one entry, as checked above, that is the only id.
  const std::string id = instances.substr(instances.find('"') + 1, instances.find('"', instances.find('"') + 1) - instances.find('"') - 1);
  const std::string tags = archive.Get("/instances/" + id + "/simplified-tags", status);
  ASSERT_EQ(status, 0) << tags;
  // Python prints Modality and SOPInstanceUID separated by a space and ending in a newline, which
  // the expected string rebuilds.
  const std::string read = Python(R"(
import sys, json
t = json.loads(sys.argv[1])
print(t.get("Modality"), t.get("SOPInstanceUID"))
)",
                                  {tags}, status);
  EXPECT_EQ(read, "RTPLAN " + w.OzarPlan->SOPI_UID_p().toStdString() + "\n");
}

// A store answered with A900h is no success: the client's own text, never 1589.
TEST_F(MainWindowSend, SendAnsweredWithA900hShowsTheFailure) {
  using namespace assoc_test;
  // The scripted peer accepts, reads one whole message and answers the store with status A900h,
  // echoing the request's id. It then releases normally, so only the store status is at fault.
  FakePeer peer([](PeerSide& side) {
    Accept(side);
    const Message m = side.ReadMessage();
    ASSERT_TRUE(m.complete);
    // The id is two bytes, assembled low byte first: bytes 0x05 0x00 give 5, which Response
    // carries back.
    const ByteArray id = CommandValue(m.command, 0x0110);
    ASSERT_EQ(id.size(), 2u);
    side.Send(Response(kRTPlanContext, 0x8001, kRTPlanClass, 0xA900, true, uint16_t(id[0] | id[1] << 8)));
    AnswerRelease(side);
  });
  TQuolvaneForm& w = StartWithPhantom();
  SetDestination(w, u"FAKEPEER"_qs, peer.port());
  w.BitBtn1Click();
  // The shown text is the client's failure text followed by the status in hex, in parentheses.
  EXPECT_EQ(Status(w), LanguageText(2270) + u" (A900h)"_qs);
  EXPECT_TRUE(w.BitBtn1->isEnabled());
  EXPECT_FALSE(desktop_.busy());
  // The status reaches the window only; the log file does not record it.
  EXPECT_FALSE(LogLines().join(u'\n').contains(u"A900h"_qs));
}

// A send that cannot connect keeps its export list, holding the one plan, in KolExpDat. The next
// press must build a new list rather than add to the kept one.
TEST_F(MainWindowSend, SendToPortWhereNothingListensKeepsTheExportList) {
  TQuolvaneForm& w = StartWithPhantom();
  // A free loopback port, so no listener answers and the connect fails.
  SetDestination(w, u"NOBODY"_qs, peer_process::FreeLoopbackPort());
  w.BitBtn1Click();
  // Some failure text must be shown; its wording is not fixed, only that it is not the success
  // text.
  EXPECT_FALSE(Status(w).isEmpty());
  EXPECT_NE(Status(w), LanguageText(1589));
  EXPECT_TRUE(w.BitBtn1->isEnabled());
  EXPECT_FALSE(desktop_.busy());
  ASSERT_NE(w.KolExpDat, nullptr);
  EXPECT_EQ(w.KolExpDat->Count(), 1);
  // Kept only as an address to compare with; it is never dereferenced after the second send.
  const TVemraList* kept = w.KolExpDat.get();
  // The next press starts from a list of its own.
  w.CheckBox1->setChecked(true);
  w.BitBtn1Click();
  EXPECT_TRUE(Status(w).startsWith(LanguageText(3120).arg(QString()))) << Status(w).toStdString();
  ASSERT_NE(w.KolExpDat, nullptr);
  // A different address shows a fresh list, and its count of 1 shows the earlier plan was not
  // carried over.
  EXPECT_NE(w.KolExpDat.get(), kept);
  EXPECT_EQ(w.KolExpDat->Count(), 1);
}

// Echo from the grid against the storage service, with the communication shown in the memo. The
// same association lines as a send appear, the success text goes to the button and the panel, the
// panel turns kSuccess, and nothing is stored.
TEST_F(MainWindowSend, EchoFromTheGridAgainstStorageService) {
  if (!HaveTool("storescp")) GTEST_SKIP() << "storescp is not installed";
  StorageService service;
  ASSERT_TRUE(service.listening()) << service.Output();
  TQuolvaneForm& w = Start();
  SetDestination(w, u"KVNAMER"_qs, service.port());
  // Timeouts in milliseconds: 3000 for the connect, and kPeerWaitMs for the peer's answers.
  w.AssociationTimeouts = {3000, kPeerWaitMs};
  // Switches ZapisDoMemo on, so the association's lines go to Memo1 as well as to the log file.
  w.BitBtn12Click();  // the communication is shown
  ASSERT_TRUE(w.ZapisDoMemo);
  const qsizetype before = LogLines().size();
  // EchoButton(1) is the button of grid row 1; clicking it sets indx to that row.
  ASSERT_NE(w.EchoButton(1), nullptr);
  w.EchoButton(1)->click();
  EXPECT_EQ(w.indx, 1);
  const QStringList lines = NewLines(LogLines(), before);
  ExpectLinesBeginWith(lines, AssociationLines(u"KVNAMER/127.0.0.1"_qs));
  EXPECT_EQ(w.EchoButton(1)->text(), LanguageText(2269));
  EXPECT_EQ(w.Panel90->text(), LanguageText(2269));
  EXPECT_EQ(PanelColor(w.Panel90), kSuccess);
  EXPECT_TRUE(w.BitBtn1->isEnabled());
  EXPECT_FALSE(desktop_.busy());
  // The memo holds the same lines and the answer.
  const QStringList memo = w.Memo1->toPlainText().split(u'\n');
  // Nine lines: the eight association lines, then the echo's answer text.
  ASSERT_EQ(memo.size(), 9) << w.Memo1->toPlainText().toStdString();
  EXPECT_EQ(memo.mid(0, 8), lines);
  EXPECT_EQ(memo[8], LanguageText(2269));
  // An echo sends no object, so the service has received no file.
  EXPECT_TRUE(service.Received().empty());
}

// The echo is answered, but the peer aborts instead of releasing: no success.
TEST_F(MainWindowSend, EchoAnsweredThenAbortedIsNoSuccess) {
  using namespace assoc_test;
  // The peer answers the echo with success but aborts instead of replying to the release. The
  // window must still count the exchange as failed.
  FakePeer peer([](PeerSide& side) {
    Accept(side);
    const Message m = side.ReadMessage();
    ASSERT_TRUE(m.complete);
    side.Send(EchoResponse(0x0000));
    const ByteArray release = side.ReadPdu();
    // The client's next PDU must be exactly the release request, compared byte for byte.
    EXPECT_EQ(release, kReleaseRQ);
    side.Send(kAbortFromPeer);
    side.Close();
  });
  TQuolvaneForm& w = Start();
  SetDestination(w, u"FAKEPEER"_qs, peer.port());
  w.AssociationTimeouts = {3000, kPeerWaitMs};
  w.EchoButton(1)->click();
  peer.Received();
  EXPECT_EQ(w.EchoButton(1)->text(), LanguageText(2270));
  EXPECT_EQ(w.Panel90->text(), LanguageText(2270));
  EXPECT_NE(PanelColor(w.Panel90), kSuccess);
  // A failure leaves the panel in the application's plain Button colour, not a colour of its own.
  EXPECT_EQ(PanelColor(w.Panel90), QApplication::palette().color(QPalette::Button));
  EXPECT_TRUE(w.BitBtn1->isEnabled());
  EXPECT_FALSE(desktop_.busy());
}

// Nothing listens on the port. The click must return within the 3000 ms connect wait plus one
// second of slack. Text 1584 goes to the panel and memo, while DcmAnswer and the button get 2270.
TEST_F(MainWindowSend, EchoToPortWhereNothingListensFailsWithinTheConnectWait) {
  TQuolvaneForm& w = Start();
  SetDestination(w, u"NOBODY"_qs, peer_process::FreeLoopbackPort());
  w.AssociationTimeouts = {3000, kPeerWaitMs};
  // BitBtn1 is disabled first, so the later check shows that the failed echo enables it again.
  w.BitBtn1->setEnabled(false);
  QElapsedTimer t;
  t.start();
  w.EchoButton(1)->click();
  EXPECT_LT(t.elapsed(), 3000 + 1000);
  EXPECT_EQ(w.Panel90->text(), LanguageText(1584));
  EXPECT_TRUE(w.Memo1->toPlainText().contains(LanguageText(1584)));
  EXPECT_EQ(w.DcmAnswer, LanguageText(2270));
  EXPECT_EQ(w.EchoButton(1)->text(), LanguageText(2270));
  EXPECT_NE(PanelColor(w.Panel90), kSuccess);
  EXPECT_TRUE(w.BitBtn1->isEnabled());
  EXPECT_FALSE(desktop_.busy());
  ASSERT_NE(w.KolExpDat, nullptr);  // kept until the next send or verification
}

}  // namespace

namespace {

// Peers that do not take the plan: the window shows the association's own text as it comes and
// never a success, and Send is enabled again with the cursor restored.
TEST_F(MainWindowSend, SendRefusedByPeersShowsTheAssociationsText) {
  using namespace assoc_test;
  // One case per refusing peer: the script, plus either the exact status text or empty when any
  // text but success will do.
  struct Case {
    const char* what;
    FakePeer::Script script;
    QString status;  // empty: any text but success
  };
  // Builds a script that accepts, answers the store with `status` while echoing the request's id,
  // and releases normally.
  const auto answerStore = [](uint16_t status) {
    return [status](PeerSide& s) {
      Accept(s);
      const Message m = s.ReadMessage();
      ASSERT_TRUE(m.complete);
      const ByteArray id = CommandValue(m.command, 0x0110);
      ASSERT_EQ(id.size(), 2u);
      s.Send(Response(kRTPlanContext, 0x8001, kRTPlanClass, status, true, uint16_t(id[0] | id[1] << 8)));
      AnswerRelease(s);
    };
  };
  // Four failures: the association is rejected; every context is accepted except RT Plan (result
  // 3); the store is refused with C000h; or the connection closes right after the store request.
  const Case cases[] = {
      {"association rejected", [](PeerSide& s) { s.ReadPdu(); s.Send(kAssociateRJ); }, LanguageText(1587)},
      {"RT Plan context refused",
       [](PeerSide& s) {
         std::vector<ContextAnswer> contexts = AllAccepted();
         for (auto& c : contexts) {
           // Only the RT Plan context is changed; every other context stays accepted.
           if (c.id == kRTPlanContext) c.result = 3;
         }
         Accept(s, 16384, contexts);
         AnswerRelease(s);
       },
       S(kNotSupportedDataStatusText)},
      {"store refused", answerStore(0xC000), LanguageText(2270) + u" (C000h)"_qs},
      {"connection closed after the store request",
       [](PeerSide& s) {
         Accept(s);
         s.ReadMessage();
         s.Close();
       },
       QString()},
  };
  // One window serves all cases, so each case also shows that the previous failure left Send
  // enabled and the window not busy.
  TQuolvaneForm& w = StartWithPhantom();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh peer for each case on its own port, which SetDestination then points the window at.
    FakePeer peer(c.script);
    SetDestination(w, u"FAKEPEER"_qs, peer.port());
    w.BitBtn1Click();
    peer.Received();
    if (!c.status.isEmpty()) {
      EXPECT_EQ(Status(w), c.status);
    }
    // Checked for every case, including the one with no fixed text.
    EXPECT_NE(Status(w), LanguageText(1589));
    EXPECT_TRUE(w.BitBtn1->isEnabled());
    EXPECT_FALSE(desktop_.busy());
    // Unlike an echo, a send leaves the panel colour alone whatever the outcome.
    EXPECT_NE(PanelColor(w.Panel90), kSuccess) << "a send colours nothing";
  }
}

}  // namespace
