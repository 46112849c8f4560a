// The window's side of trust: a plan its machine cannot deliver is neither saved nor sent and the
// user is told why in a message box; a failed send or echo raises the message box with the text
// the status bar shows, so that the failure stays in sight until it is acknowledged; a send runs
// on a worker while the window keeps handling events, and Cancel aborts it.
// CTest label: main-window peer
#include "app/tests/send_save_support.h"
#include "dicom/tests/dicom_assoc_support.h"
#include "beam/beam.h"
#include "machines/treatment_unit.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace send_save;
using MainWindowTrust = SendSaveFixture;

// Every file the saving wrote under the folder.
int PlanFiles(const QString& folder) {
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder.toStdString()))
    if (e.is_regular_file() && e.path().filename().string().rfind("RTP_", 0) == 0) ++n;
  return n;
}

TEST_F(MainWindowTrust, PlanBeyondTheMachinesLimitsIsRefusedByNameOnBothRoads) {
  TQuolvaneForm& w = StartWithPhantom();
  w.Edit17->setText(u"11"_qs);
  w.Edit18->setText(u"Too wide"_qs);
  w.BitBtn3Click();
  ASSERT_NE(w.OzarPlan_Multi, nullptr);
  ASSERT_EQ(w.OzarPlan_Multi->PocetPoli(), 1);
  TBeam& beam = *w.OzarPlan_Multi->Pole(0);
  ASSERT_NE(beam.OzrJed_p(), nullptr);
  // The X2 jaw a millimetre past half the largest field.
  TRozmeryPole jaws = beam.RozmeryPole_p();
  const double limit = beam.OzrJed_p()->MaxPole_p().X / 2;
  jaws.X2 = limit + 1;
  beam.setRozmeryPole_p(jaws);
  const QString expected = LanguageText(3103).arg(u"11"_qs, u"Too wide"_qs, u"0"_qs, LanguageText(3106).arg(u"X2"_qs),
                                                  FixedDisplayText(limit + 1, 2), FixedDisplayText(limit, 2));

  for (const bool toDisk : {true, false}) {
    SCOPED_TRACE(toDisk ? "save to disk" : "send");
    w.CheckBox1->setChecked(toDisk);
    // Nothing listens at the destination: a plan that got past the check would fail differently.
    SetDestination(w, u"NOBODY"_qs, peer_process::FreeLoopbackPort());
    desktop_.Reset();
    desktop_.ScriptAnswers({kAnswerYes});
    w.BitBtn1Click();
    EXPECT_EQ(Status(w), expected);
    const auto boxes = desktop_.messages();
    ASSERT_EQ(boxes.size(), 2u) << "the multi-field question, then the refusal";
    EXPECT_EQ(boxes[1].Text, expected);
    EXPECT_EQ(PlanFiles(QDir::currentPath()), 0);
    EXPECT_TRUE(w.BitBtn1->isEnabled());
    EXPECT_FALSE(desktop_.busy());
  }
}

TEST_F(MainWindowTrust, FailedSendAndEchoRaiseTheMessageBox) {
  TQuolvaneForm& w = StartWithPhantom();
  SetDestination(w, u"NOBODY"_qs, peer_process::FreeLoopbackPort());
  desktop_.Reset();
  w.BitBtn1Click();
  const QString status = Status(w);
  ASSERT_FALSE(status.isEmpty());
  EXPECT_NE(status, LanguageText(1589));
  auto boxes = desktop_.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, status);

  desktop_.Reset();
  w.EchoButton(1)->click();
  boxes = desktop_.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(boxes[0].Text.isEmpty());
  EXPECT_EQ(w.Panel90->text(), LanguageText(1584));
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// A peer that takes the association request and then says nothing until the test lets it. An
// event posted before the send starts runs while the peer is silent: it finds Send and Echo
// disabled and presses Cancel (or closes the window), which ends the send with an A-ABORT of
// source 0 (service user); the press returns only after the worker has ended.
TEST_F(MainWindowTrust, CancelOrCloseWhileThePeerIsSilentAbortsAsServiceUser) {
  using namespace assoc_test;
  for (const bool closeWindow : {false, true}) {
    SCOPED_TRACE(closeWindow ? "window closed" : "Cancel pressed");
    std::atomic<bool> mayAnswer{false};
    FakePeer peer([&](PeerSide& s) {
      s.ReadPdu();
      for (int i = 0; i < 1000 && !mayAnswer; ++i) std::this_thread::sleep_for(10ms);
    });
    TQuolvaneForm& w = StartWithPhantom();
    SetDestination(w, u"FAKEPEER"_qs, peer.port());
    ASSERT_NE(w.EchoButton(1), nullptr);
    bool ranWhileSilent = false, sendDisabled = false, echoDisabled = false, running = false;
    QTimer::singleShot(300, &w, [&] {
      ranWhileSilent = !mayAnswer;
      running = w.AssociationRunning();
      sendDisabled = !w.BitBtn1->isEnabled();
      echoDisabled = !w.EchoButton(1)->isEnabled();
      if (closeWindow) w.close();
      else w.CancelSendButton->click();
    });
    desktop_.Reset();
    w.BitBtn1Click();
    mayAnswer = true;
    EXPECT_TRUE(ranWhileSilent);
    EXPECT_TRUE(running);
    EXPECT_TRUE(sendDisabled);
    EXPECT_TRUE(echoDisabled);
    EXPECT_EQ(Status(w), LanguageText(3109));
    EXPECT_TRUE(desktop_.messages().empty()) << "a cancel the user asked for is no failure to confirm";
    EXPECT_FALSE(w.AssociationRunning());
    EXPECT_FALSE(w.CancelSendButton->isEnabled());
    if (!closeWindow) {
      EXPECT_TRUE(w.BitBtn1->isEnabled());
      EXPECT_TRUE(w.EchoButton(1)->isEnabled());
    }
    const std::vector<ByteArray>& got = peer.Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0][0], 0x01);
    EXPECT_EQ(got[1], (ByteArray{0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0})) << "A-ABORT, source 0, reason 0";
  }
}

// A peer that accepts and then never answers the store: the send ends after the answer wait with
// the association's own text, in the status bar and in a message box.
TEST_F(MainWindowTrust, SilentPeerAfterTheAssociationRaisesTheMessageBox) {
  using namespace assoc_test;
  FakePeer peer([](PeerSide& s) {
    Accept(s);
    s.ReadMessage();
  });
  TQuolvaneForm& w = StartWithPhantom();
  SetDestination(w, u"FAKEPEER"_qs, peer.port());
  w.AssociationTimeouts = {3000, 300};
  desktop_.Reset();
  w.BitBtn1Click();
  const QString status = Status(w);
  EXPECT_FALSE(status.isEmpty());
  EXPECT_NE(status, LanguageText(1589));
  const auto boxes = desktop_.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, status);
}

}  // namespace
