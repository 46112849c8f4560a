// The configuration page: the DICOM services' grids and editor with their validation and echo
// buttons, the linac grid and editor, and the page switch that writes both to the file.
// CTest label: send-and-save peer
#include "app/input_rules.h"
#include "app/tests/send_save_support.h"
#include "core/common_settings.h"
#include "dicom/tests/dicom_assoc_support.h"
#include "machines/machine_collection.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

namespace {

using namespace send_save;

// The default configuration with only the own node, or with no linac.
bool OwnNodeOnly(TQuolvaneConfiguration& c) {
  c.CreateDefaultConfiguration();
  // Truncating to one entry keeps only the own node and drops every destination, so the
  // destination grid shows just its header and one empty row, and no echo button exists.
  c.DCMSList.resize(1);
  return true;
}
bool NoLinacs(TQuolvaneConfiguration& c) {
  c.CreateDefaultConfiguration();
  // The default collection is replaced by a fresh one built with false; the linac grid is then
  // expected to keep only its header row, with the remove and move buttons disabled.
  c.KolekceOzr = std::make_unique<TKolekceOzarovacu>(false);
  return true;
}

// A cell with no item reads as empty text, so tests can compare empty cells directly instead of
// checking for a null item first.
QString Cell(const QTableWidget* g, int row, int column) {
  const QTableWidgetItem* item = g->item(row, column);
  return item ? item->text() : QString();
}

QStringList ListItems(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

QStringList Names(const TKolekceOzarovacu& c) {
  QStringList out;
  for (int32_t i = 0; i < c.Count(); ++i) out << c.Ozarovac(i)->Nazev;
  return out;
}

QStringList Codes(const TXOzarovac& m) {
  QStringList out;
  for (int32_t i = 0; i < m.PocetSvazku(); ++i) out << m.Svazek(i)->KodZareni;
  return out;
}

// The arguments come in the order name, AE title, port, address, which differs from
// IsServiceEntryInvalid and ServiceEntryRefusal (name, AE title, address, port); callers must swap
// the last two when passing a case to both.
void EditService(TQuolvaneForm& w, const QString& name, const QString& aet, const QString& port, const QString& address) {
  w.EC5->setText(name);
  w.EC6->setText(aet);
  w.EC7->setText(port);
  w.EC8->setText(address);
}

void SelectDestination(TQuolvaneForm& w, int row) {
  // setCurrentCell only moves the current cell and emits no click, so the click handler is called
  // by hand to load that row into the editor and SelDCMS.
  w.AdvStringGrid1->setCurrentCell(row, 1);
  w.AdvStringGrid1Click();
}

void SelectLinac(TQuolvaneForm& w, int row) {
  w.AdvStringGrid2->setCurrentCell(row, 1);
  w.AdvStringGrid2Click();
}

using MainWindowConfigPageServices = SendSaveFixture;

TEST_F(MainWindowConfigPageServices, OwnNodeOnlyShowsOneEmptyDestinationRow) {
  TQuolvaneForm& w = Start(OwnNodeOnly);
  // Row 0 is the header, so two rows mean the header plus the own node: with the default port 104
  // and the test's local address.
  EXPECT_EQ(w.AdvStringGrid5->rowCount(), 2);
  EXPECT_EQ(Cell(w.AdvStringGrid5, 1, 1), u"QLV_DCMS"_qs);
  EXPECT_EQ(Cell(w.AdvStringGrid5, 1, 2), u"104"_qs);
  EXPECT_EQ(Cell(w.AdvStringGrid5, 1, 3), kTestLocalIP);
  EXPECT_EQ(w.AdvStringGrid1->rowCount(), 2);
  EXPECT_TRUE(Cell(w.AdvStringGrid1, 1, 1).isEmpty());
  // The empty destination row gets no echo button, and the move, move and remove buttons stay
  // disabled with nothing to act on.
  EXPECT_EQ(w.EchoButton(1), nullptr);
  EXPECT_FALSE(w.BitBtn8->isEnabled());
  EXPECT_FALSE(w.BitBtn9->isEnabled());
  EXPECT_FALSE(w.BBK3->isEnabled());
  EXPECT_EQ(w.ListBox1->count(), 0);
  // The own node is loaded for editing; its application choice is hidden.
  EXPECT_EQ(w.SelDCMS, w.Configuration()->DCMSList[0].get());
  EXPECT_EQ(w.EC6->text(), u"QLV_DCMS"_qs);
  EXPECT_TRUE(w.ComboBox5->isHidden());

  // Add always stores code 12, whatever the choice shows; a change with the second choice 1.
  EditService(w, u"Archive"_qs, u"ARCH"_qs, u"11112"_qs, u"127.0.0.1"_qs);
  w.ComboBox5->setCurrentIndex(1);
  w.BBK1Click();
  auto& list = w.Configuration()->DCMSList;
  ASSERT_EQ(list.size(), 2u);
  // The combo showed its second choice, yet the stored code is 12 and the service is export; the
  // grid's column 4 shows the entered name.
  EXPECT_EQ(list[1]->Aplikace, 12);
  EXPECT_EQ(list[1]->Sluzba, DCM_Export);
  EXPECT_EQ(list[1]->Port, 11112);
  EXPECT_EQ(Cell(w.AdvStringGrid1, 1, 4), u"Archive"_qs);
  ASSERT_NE(w.EchoButton(1), nullptr);
  EXPECT_EQ(w.EchoButton(1)->text(), LanguageText(2267));
  EXPECT_FALSE(w.BBK3->isEnabled());  // the last destination cannot be removed
  SelectDestination(w, 1);
  // Loading the entry with code 12 shows the first choice; the change that follows stores the
  // second choice as code 1, and the selection and SelDCMS stay on row 1.
  EXPECT_EQ(w.ComboBox5->currentIndex(), 0);
  w.ComboBox5->setCurrentIndex(1);
  w.BBK2Click();
  EXPECT_EQ(list[1]->Aplikace, 1);
  EXPECT_EQ(w.AdvStringGrid1->currentRow(), 1);
  EXPECT_EQ(w.SelDCMS, list[1].get());
  // None of the steps above was refused, so nothing beeped.
  EXPECT_EQ(desktop_.beeps(), 0);
}

TEST_F(MainWindowConfigPageServices, OwnNodeChangeRewritesItsRowOnly) {
  TQuolvaneForm& w = Start();
  const QPushButton* button = w.EchoButton(1);
  ASSERT_NE(button, nullptr);
  // Clicking the own node's grid loads the own node, so the change below targets DCMSList[0] and
  // leaves entry 1 at port 104.
  w.AdvStringGrid5Click();
  w.EC7->setText(u"4104"_qs);
  w.ComboBox5->setCurrentIndex(1);
  w.BBK2Click();
  const auto& list = w.Configuration()->DCMSList;
  EXPECT_EQ(list[0]->Port, 4104);
  EXPECT_EQ(list[0]->Aplikace, 0) << "the own node has no application";
  EXPECT_EQ(list[1]->Port, 104);
  EXPECT_EQ(Cell(w.AdvStringGrid5, 1, 2), u"4104"_qs);
  EXPECT_EQ(w.EchoButton(1), button) << "the destination grid is not refilled";
  // The button states after a change are pinned here: BBK4 enabled and BBK2 disabled.
  EXPECT_TRUE(w.BBK4->isEnabled());
  EXPECT_FALSE(w.BBK2->isEnabled());
}

TEST_F(MainWindowConfigPageServices, MovesAndRemovalsOfDestinations) {
  TQuolvaneForm& w = Start();
  auto& list = w.Configuration()->DCMSList;
  // Each pass adds a destination whose name is its AE title in lower case; with the own node and
  // the default destination the list then holds 4 entries.
  for (const char* aet : {"SECOND", "THIRD"}) {
    EditService(w, QString::fromLatin1(aet).toLower(), QString::fromLatin1(aet), u"104"_qs, u"127.0.0.1"_qs);
    w.BBK1Click();
  }
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(w.BitBtn8->isEnabled());
  // Index 0 is the own node, so the order covers destinations only; the grid lambda below starts
  // at row 1 to skip the header, making the two lists comparable.
  const auto order = [&] {
    QStringList out;
    for (size_t i = 1; i < list.size(); ++i) out << list[i]->AET;
    return out;
  };
  const auto gridOrder = [&] {
    QStringList out;
    for (int r = 1; r < w.AdvStringGrid1->rowCount(); ++r) out << Cell(w.AdvStringGrid1, r, 1);
    return out;
  };
  const QStringList start{u"KVNAMER"_qs, u"SECOND"_qs, u"THIRD"_qs};
  ASSERT_EQ(order(), start);

  SelectDestination(w, 1);
  w.BitBtn8Click();  // the first destination up: nothing
  EXPECT_EQ(order(), start);
  SelectDestination(w, 3);
  w.BitBtn9Click();  // the last down: nothing
  EXPECT_EQ(order(), start);
  // A refused move at the end leaves the selection where it was.
  EXPECT_EQ(w.AdvStringGrid1->currentRow(), 3);

  SelectDestination(w, 2);
  // The pointer is kept to show that a move carries the edited entry along instead of reloading
  // another one.
  const TDICOMKomunikace* edited = w.SelDCMS;
  w.BitBtn8Click();
  EXPECT_EQ(order(), (QStringList{u"SECOND"_qs, u"KVNAMER"_qs, u"THIRD"_qs}));
  EXPECT_EQ(gridOrder(), order());
  // Only the entries move; the row number in column 0 stays with the row.
  EXPECT_EQ(Cell(w.AdvStringGrid1, 1, 0), u"1"_qs) << "column 0 keeps the numbering";
  EXPECT_EQ(w.AdvStringGrid1->currentRow(), 1);
  EXPECT_EQ(w.SelDCMS, edited);
  // The selection followed SECOND up to row 1, so this moves it back down and restores the
  // starting order.
  w.BitBtn9Click();
  EXPECT_EQ(order(), start);
  EXPECT_EQ(gridOrder(), start);

  SelectDestination(w, 2);
  // Removing row 2 drops SECOND, and the grid is refilled to match the list.
  w.BBK3Click();
  EXPECT_EQ(order(), (QStringList{u"KVNAMER"_qs, u"THIRD"_qs}));
  EXPECT_EQ(gridOrder(), order());
  SelectDestination(w, 1);
  w.BBK3Click();
  SelectDestination(w, 1);
  // With one destination left the remove is refused with a beep; that single refusal is the only
  // beep of the test.
  w.BBK3Click();  // the last destination stays
  EXPECT_EQ(order(), (QStringList{u"THIRD"_qs}));
  EXPECT_EQ(desktop_.beeps(), 1);
  EXPECT_FALSE(w.BBK3->isEnabled());
}

TEST_F(MainWindowConfigPageServices, EchoButtonOfRowTwoVerifiesEntryTwo) {
  using namespace assoc_test;
  FakePeer peer(AnswerOneEcho);
  TQuolvaneForm& w = Start();
  // Both timeouts are set explicitly so the unreachable entry and the fake peer cannot stall the
  // test for long.
  w.AssociationTimeouts = {3000, kPeerWaitMs};
  // Entry 1 points at a free loopback port where nothing listens, so a verification that went to
  // entry 1 instead of entry 2 would get no answer.
  SetDestination(w, u"NOBODY"_qs, peer_process::FreeLoopbackPort());  // entry 1: nobody listens
  EditService(w, u"peer"_qs, u"FAKEPEER"_qs, QString::number(peer.port()), u"127.0.0.1"_qs);
  w.BBK1Click();
  ASSERT_NE(w.EchoButton(2), nullptr);
  w.EchoButton(2)->click();
  EXPECT_EQ(w.indx, 2);
  // In the DICOM upper layer PDU type 0x01 is the association request, so the peer on entry 2's
  // port was the one contacted.
  EXPECT_EQ(peer.ReceivedTypes().front(), 0x01);
  EXPECT_EQ(w.EchoButton(2)->text(), LanguageText(2269));
  EXPECT_EQ(w.Panel90->text(), LanguageText(2269));
  // Only the clicked row takes the answer text; row 1 keeps the default caption.
  EXPECT_EQ(w.EchoButton(1)->text(), LanguageText(2267));
  // Loading another row resets the answer text.
  SelectDestination(w, 1);
  EXPECT_EQ(w.DcmAnswer, LanguageText(2267));
}

// A language switch re-captions the echo button of every destination row, including a row that
// still shows the answer of an earlier verification in the old language.
TEST_F(MainWindowConfigPageServices, LanguageSwitchRecaptionsTheEchoButtons) {
  TQuolvaneForm& w = Start();
  EditService(w, u"second"_qs, u"SECOND"_qs, u"104"_qs, u"127.0.0.1"_qs);
  w.BBK1Click();
  ASSERT_NE(w.EchoButton(2), nullptr);
  // Writing the answer text by hand stands for a verification done earlier in the old language.
  w.EchoButton(2)->setText(LanguageText(2269));  // what a verification left there
  // If the two texts were equal, the recaption checks below could pass without any recaption.
  ASSERT_NE(LanguageText(2269), LanguageText(2267));
  for (const TJazyk language : {Cz, Eng}) {
    SCOPED_TRACE(language == Cz ? "Cz" : "Eng");
    // Item 1 of the radio group selects Cz and item 0 Eng.
    w.RadioGroup3->Item(language == Cz ? 1 : 0)->click();
    ASSERT_EQ(CurrentLanguage(), language);
    for (int row = 1; row <= 2; ++row) EXPECT_EQ(w.EchoButton(row)->text(), LanguageTextIn(language, 2267)) << row;
    EXPECT_EQ(w.DcmAnswer, LanguageTextIn(language, 2267));
    // After the recaption both grids' column 5 keep the same width.
    EXPECT_EQ(w.AdvStringGrid1->columnWidth(5), w.AdvStringGrid5->columnWidth(5));
  }
}

TEST_F(MainWindowConfigPageServices, ServiceEntryValidation) {
  struct Case {
    const char* why;
    QString name, aet, address, port;
    bool invalid;
  };
  // 40 characters is the longest accepted name and 41 the shortest refused one, matching the first
  // two cases below.
  const QString ok40(40, u'n'), long41(41, u'n');
  const Case cases[] = {
      {"ordinary", u"Archive"_qs, u"ARCH"_qs, u"10.0.0.5"_qs, u"104"_qs, false},
      {"AE title of 16 and a name of 40", ok40, u"ABCDEFGHIJKLMNOP"_qs, u"host"_qs, u"1"_qs, false},
      {"largest port", u""_qs, u"A B"_qs, u"h"_qs, u"65535"_qs, false},
      {"name of 41", long41, u"ARCH"_qs, u"h"_qs, u"104"_qs, true},
      {"empty AE title", u"n"_qs, u""_qs, u"h"_qs, u"104"_qs, true},
      {"AE title of 17", u"n"_qs, u"ABCDEFGHIJKLMNOPQ"_qs, u"h"_qs, u"104"_qs, true},
      {"AE title with a backslash", u"n"_qs, u"AR\\CH"_qs, u"h"_qs, u"104"_qs, true},
      {"AE title with a control character", u"n"_qs, u"AR\tCH"_qs, u"h"_qs, u"104"_qs, true},
      {"AE title beyond ASCII", u"n"_qs, u"ARCHÍV"_qs, u"h"_qs, u"104"_qs, true},
      {"AE title with a comma", u"n"_qs, u"AR,CH"_qs, u"h"_qs, u"104"_qs, true},
      {"AE title with a semicolon", u"n"_qs, u"AR;CH"_qs, u"h"_qs, u"104"_qs, true},
      {"name with a comma", u"Archive, B"_qs, u"ARCH"_qs, u"h"_qs, u"104"_qs, true},
      {"address with a comma", u"n"_qs, u"ARCH"_qs, u"10.0.0.5,6"_qs, u"104"_qs, true},
      {"port with a semicolon", u"n"_qs, u"ARCH"_qs, u"h"_qs, u"104;"_qs, true},
      {"empty address", u"n"_qs, u"ARCH"_qs, u""_qs, u"104"_qs, true},
      {"port not a number", u"n"_qs, u"ARCH"_qs, u"h"_qs, u"10a"_qs, true},
      {"port 0", u"n"_qs, u"ARCH"_qs, u"h"_qs, u"0"_qs, true},
      {"port 65536", u"n"_qs, u"ARCH"_qs, u"h"_qs, u"65536"_qs, true},
      {"negative port", u"n"_qs, u"ARCH"_qs, u"h"_qs, u"-104"_qs, true},
      {"port with a sign", u"n"_qs, u"ARCH"_qs, u"h"_qs, u"+104"_qs, true},
      {"port far beyond 32 bits", u"n"_qs, u"ARCH"_qs, u"h"_qs, u"99999999999"_qs, true},
      {"empty port", u"n"_qs, u"ARCH"_qs, u"h"_qs, u""_qs, true},
  };
  TQuolvaneForm& w = Start();
  auto& list = w.Configuration()->DCMSList;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The argument order here is name, AE title, address, port.
    EXPECT_EQ(w.IsServiceEntryInvalid(c.name, c.aet, c.address, c.port), c.invalid);
    // The edits take at most what their fields keep (a name of 40, an AE title of 16, a port of
    // 5 characters): a longer text cannot be typed.
    if (!c.invalid || c.name.size() > 40 || c.aet.size() > 16 || c.port.size() > 5) continue;
    // Add and change refuse it with a beep and the reason, on the edit that holds it, and change
    // nothing.
    desktop_.Reset();
    const size_t count = list.size();
    SelectDestination(w, 1);
    // A copy of entry 1 before the edit, to prove that neither refused click changed it.
    const TDICOMKomunikace before = *list[1];
    EditService(w, c.name, c.aet, c.port, c.address);
    w.BBK1Click();
    EXPECT_EQ(list.size(), count);
    w.BBK2Click();
    EXPECT_EQ(list[1]->AET, before.AET);
    EXPECT_EQ(list[1]->Port, before.Port);
    EXPECT_EQ(list[1]->ServiceName, before.ServiceName);
    EXPECT_EQ(list[1]->Add, before.Add);
    // Two beeps: one for the refused add and one for the refused change.
    EXPECT_EQ(desktop_.beeps(), 2);
    const TQuolvaneForm::TEditRefusal refused = w.ServiceEntryRefusal(c.name, c.aet, c.address, c.port);
    ASSERT_NE(refused.Edit, nullptr);
    // The refusal names the edit that holds the bad value, and that edit shows the refused look.
    EXPECT_TRUE(ShowsRefused(refused.Edit));
    const auto messages = desktop_.messages();
    // One message per refused click, each with the same reason that ServiceEntryRefusal reports.
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& m : messages) EXPECT_EQ(m.Text, refused.Reason);
    // The typed keys show the edit refused, and leave add and change to say why.
    w.UpdateServiceButtons();
    EXPECT_TRUE(ShowsRefused(refused.Edit));
    // Both buttons stay enabled so that pressing them gives the reason instead of silently doing
    // nothing.
    EXPECT_TRUE(w.BBK1->isEnabled());
    EXPECT_TRUE(w.BBK2->isEnabled());
  }
  // No handler logged an error line for any of the cases above.
  EXPECT_TRUE(LogLines().filter(u"Error"_qs).isEmpty()) << "no handler raised";
}

using MainWindowConfigPageLinacs = SendSaveFixture;

TEST_F(MainWindowConfigPageLinacs, NoLinacsLeavesOnlyTheHeaderRow) {
  TQuolvaneForm& w = Start(NoLinacs);
  // Only the header row remains, so the remove and both move buttons are disabled.
  EXPECT_EQ(w.AdvStringGrid2->rowCount(), 1);
  EXPECT_FALSE(w.BBK7->isEnabled());
  EXPECT_FALSE(w.BitBtn6->isEnabled());
  EXPECT_FALSE(w.BitBtn7->isEnabled());
}

TEST_F(MainWindowConfigPageLinacs, GridLoadsEachLinacIntoTheEditor) {
  TQuolvaneForm& w = Start();
  const TKolekceOzarovacu& linacs = *w.Configuration()->KolekceOzr;
  ASSERT_EQ(Names(linacs), (QStringList{u"Ostrel HD"_qs, u"Talvex"_qs, u"Calvaro"_qs}));
  EXPECT_EQ(w.AdvStringGrid2->rowCount(), 4);
  // After filling the grid the first linac is selected and loaded, which enables the move up
  // button.
  EXPECT_EQ(w.AdvStringGrid2->currentRow(), 1) << "the first linac is loaded after the fill";
  EXPECT_TRUE(w.BitBtn6->isEnabled());
  struct Row {
    int row;
    int type;  // from the MLC: 80 pairs, 40 pairs, travel along y
  };
  for (const Row r : {Row{1, 0}, Row{2, 1}, Row{3, 2}}) {
    SCOPED_TRACE(r.row);
    // The combo is first set away from the expected type (2 for row 1, whose type is 0, otherwise
    // 0), so the check below proves that loading sets it.
    w.ComboBox4->setCurrentIndex(r.type == 0 ? 2 : 0);
    SelectLinac(w, r.row);
    const TXOzarovac& m = *linacs.Ozarovac(r.row - 1);
    EXPECT_EQ(w.Edit11->text(), m.Nazev);
    EXPECT_EQ(w.ComboBox4->currentIndex(), r.type);
    EXPECT_EQ(ListItems(w.ListBox2), m.SeznamOzr);
    EXPECT_EQ(ListItems(w.ListBox3), Codes(m));
    // The spin box shows the MLC's MinMezera of the loaded linac.
    EXPECT_EQ(w.UpDown1->value(), m.MLC->MinMezera);
    EXPECT_TRUE(w.BBK7->isEnabled());
    EXPECT_FALSE(w.BBK5->isEnabled());
    EXPECT_FALSE(w.BBK6->isEnabled()) << "loading is no edit";
  }
}

TEST_F(MainWindowConfigPageLinacs, EditorButtons) {
  TQuolvaneForm& w = Start();
  TKolekceOzarovacu& linacs = *w.Configuration()->KolekceOzr;

  // Moves at the ends do nothing; a move in the middle exchanges the rows.
  SelectLinac(w, 1);
  // Up on the first row and down on the last are refused without changing the order.
  w.BitBtn6Click();
  SelectLinac(w, 3);
  w.BitBtn7Click();
  EXPECT_EQ(Names(linacs), (QStringList{u"Ostrel HD"_qs, u"Talvex"_qs, u"Calvaro"_qs}));
  SelectLinac(w, 2);
  // Keeping the pointer shows that the move swaps the collection's entries themselves: the same
  // object ends at index 0.
  TXOzarovac* talvex = linacs.Ozarovac(1);
  w.BitBtn6Click();
  EXPECT_EQ(Names(linacs), (QStringList{u"Talvex"_qs, u"Ostrel HD"_qs, u"Calvaro"_qs}));
  EXPECT_EQ(Cell(w.AdvStringGrid2, 1, 1), u"Talvex"_qs);
  EXPECT_EQ(Cell(w.AdvStringGrid2, 2, 1), u"Ostrel HD"_qs);
  // The selection follows the moved linac up to row 1, so the down move below brings it back.
  EXPECT_EQ(w.AdvStringGrid2->currentRow(), 1);
  EXPECT_EQ(linacs.Ozarovac(0), talvex);
  w.BitBtn7Click();
  EXPECT_EQ(Names(linacs), (QStringList{u"Ostrel HD"_qs, u"Talvex"_qs, u"Calvaro"_qs}));

  // A duplicate energy, whatever its case, is refused with a beep, the pink edit, the focus and
  // the reason.
  w.PageControl1->setCurrentIndex(1);
  w.activateWindow();
  QApplication::setActiveWindow(&w);
  SelectLinac(w, 2);
  const QStringList codes = ListItems(w.ListBox3);
  // Spaces and lower case do not hide a duplicate: " x06 " matches an existing code and the
  // message names the trimmed "x06".
  w.Edit12->setText(u" x06 "_qs);
  // The add button stays enabled for a duplicate; the refusal comes only when it is pressed.
  EXPECT_TRUE(w.BBK12->isEnabled());
  w.BBK12Click();
  EXPECT_EQ(ListItems(w.ListBox3), codes);
  EXPECT_EQ(desktop_.beeps(), 1);
  ASSERT_EQ(desktop_.messages().size(), 1u);
  EXPECT_EQ(desktop_.messages()[0].Text, LanguageText(3152).arg(u"x06"_qs));
  EXPECT_TRUE(w.Edit12->styleSheet().contains(u"255, 221, 221"_qs));
  EXPECT_TRUE(w.Edit12->hasFocus());
  // A refused add does not count as an edit, so change stays disabled.
  EXPECT_FALSE(w.BBK6->isEnabled());
  w.Edit12->setText(u"X20"_qs);
  // A new text clears the pink back to white.
  EXPECT_TRUE(w.Edit12->styleSheet().contains(u"255, 255, 255"_qs));
  w.BBK12Click();
  // An accepted code is appended, the edit is cleared and change becomes enabled.
  EXPECT_EQ(ListItems(w.ListBox3), codes + QStringList{u"X20"_qs});
  EXPECT_TRUE(w.Edit12->text().isEmpty());
  EXPECT_TRUE(w.BBK6->isEnabled());

  // Change on the third linac: that row stays selected and loaded, the export lists follow.
  SelectLinac(w, 3);
  w.Edit11->setText(u"Calvaro B"_qs);
  // setText does not run the key handler, so it is called by hand to enable change.
  w.Edit11KeyUp();
  EXPECT_TRUE(w.BBK6->isEnabled());
  w.BBK6Click();
  EXPECT_EQ(linacs.Ozarovac(2)->Nazev, u"Calvaro B"_qs);
  // After the change the third row stays selected and loaded, and the grid shows the new name.
  EXPECT_EQ(w.AdvStringGrid2->currentRow(), 3);
  EXPECT_EQ(w.Edit11->text(), u"Calvaro B"_qs);
  EXPECT_EQ(Cell(w.AdvStringGrid2, 3, 1), u"Calvaro B"_qs);
  EXPECT_TRUE(ListItems(w.ListBox2).size() == linacs.Ozarovac(2)->SeznamOzr.size());
  EXPECT_TRUE(ListItems(w.ListBox3) == Codes(*linacs.Ozarovac(2)));
  QStringList machines;
  // The machine combo is refilled with the new name as well.
  for (int i = 0; i < w.ComboBox1->count(); ++i) machines << w.ComboBox1->itemText(i);
  EXPECT_TRUE(machines.contains(u"Calvaro B"_qs));

  // An energy code without digits: refused at its own Add, named, and the list and the machine
  // kept.
  SelectLinac(w, 2);
  const TXOzarovac& t = *linacs.Ozarovac(1);
  const QStringList before = Codes(t);
  desktop_.Reset();
  // A code without digits is refused by the add itself; the message names the code and also
  // contains X06.
  w.Edit12->setText(u"XFFF"_qs);
  w.BBK12Click();
  EXPECT_EQ(ListItems(w.ListBox3), before);
  // Neither the list box nor the linac's units gained the code.
  EXPECT_EQ(Codes(t), before);
  EXPECT_EQ(desktop_.beeps(), 1);
  ASSERT_EQ(desktop_.messages().size(), 1u);
  EXPECT_EQ(desktop_.messages()[0].Text, LanguageText(3102).arg(u"XFFF"_qs));
  EXPECT_TRUE(desktop_.messages()[0].Text.contains(u"X06"_qs));

  // Add with the header row's name rules and an empty energy list: the energy "6".
  SelectLinac(w, 1);
  // Names are compared without case: the selected linac's own name in lower case still blocks add.
  w.Edit11->setText(u"ostrel hd"_qs);
  w.Edit11KeyUp();
  EXPECT_FALSE(w.BBK5->isEnabled()) << "the selected linac's own name";
  w.Edit11->setText(u"Nova"_qs);
  w.Edit11KeyUp();
  EXPECT_TRUE(w.BBK5->isEnabled());
  // With the energy list empty, the added linac gets the single code "6".
  w.ListBox3->clear();
  w.BBK5Click();
  ASSERT_EQ(linacs.Count(), 4);
  EXPECT_EQ(linacs.Ozarovac(3)->Nazev, u"Nova"_qs);
  EXPECT_EQ(Codes(*linacs.Ozarovac(3)), QStringList{u"6"_qs});
  // The new linac is appended as row 4 and loaded; add is disabled again because the edit now
  // holds the selected linac's own name.
  EXPECT_EQ(w.AdvStringGrid2->currentRow(), 4);
  EXPECT_EQ(w.Edit11->text(), u"Nova"_qs);
  EXPECT_FALSE(w.BBK5->isEnabled());

  // Remove the selected linac.
  w.BBK7Click();
  EXPECT_EQ(Names(linacs), (QStringList{u"Ostrel HD"_qs, u"Talvex"_qs, u"Calvaro B"_qs}));
  EXPECT_EQ(w.AdvStringGrid2->rowCount(), 4);
}

// After edits on the page, leaving it writes a file that reads back to the same services and
// linacs.
TEST_F(MainWindowConfigPageLinacs, PageSwitchWritesWhatThePageEdited) {
  TQuolvaneForm& w = Start();
  // The page is opened first so that switching back to page 0 below writes the configuration file.
  w.PageControl1->setCurrentIndex(1);
  EditService(w, u"Archive"_qs, u"ARCH"_qs, u"11112"_qs, u"127.0.0.1"_qs);
  w.BBK1Click();
  // Row 2 is the Archive just added; the second choice stores code 1 for it, checked after the
  // read.
  SelectDestination(w, 2);
  w.ComboBox5->setCurrentIndex(1);
  w.BBK2Click();
  SelectLinac(w, 2);
  w.Edit8->setText(u"5_LU"_qs);
  // BBK10 adds the text of Edit8 to the second linac's export list, and the energy code is then
  // added and committed with change.
  w.BBK10Click();
  w.Edit12->setText(u"X20"_qs);
  w.BBK12Click();
  w.BBK6Click();
  // The surrounding spaces are typed in on purpose; the value read back is trimmed.
  TypeOver(w.Edit10, u" Radioterapie B "_qs);
  w.Edit10Exit();
  w.PageControl1->setCurrentIndex(0);

  TEventLog log;
  // A fresh configuration reads the file that the page switch wrote, so equality with the window's
  // list proves the write.
  TQuolvaneConfiguration read(log, kTestLocalIP);
  ASSERT_TRUE(read.ReadConfigFile());
  const auto& mine = w.Configuration()->DCMSList;
  ASSERT_EQ(read.DCMSList.size(), mine.size());
  for (size_t i = 0; i < mine.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.DCMSList[i]->AET, mine[i]->AET);
    EXPECT_EQ(read.DCMSList[i]->Port, mine[i]->Port);
    EXPECT_EQ(read.DCMSList[i]->Add, mine[i]->Add);
    EXPECT_EQ(read.DCMSList[i]->ServiceName, mine[i]->ServiceName);
    // The application code is compared for destinations only; the own node has none.
    if (i > 0) {
      EXPECT_EQ(read.DCMSList[i]->Aplikace, mine[i]->Aplikace);
    }
  }
  EXPECT_EQ(read.DCMSList[2]->Aplikace, 1);
  EXPECT_EQ(read.Pracoviste, u"Radioterapie B"_qs);
  const TKolekceOzarovacu& linacs = *w.Configuration()->KolekceOzr;
  ASSERT_EQ(Names(*read.KolekceOzr), Names(linacs));
  for (int32_t i = 0; i < linacs.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Codes(*read.KolekceOzr->Ozarovac(i)), Codes(*linacs.Ozarovac(i)));
    EXPECT_EQ(read.KolekceOzr->Ozarovac(i)->SeznamOzr, linacs.Ozarovac(i)->SeznamOzr);
  }
  EXPECT_TRUE(linacs.Ozarovac(1)->SeznamOzr.contains(u"5_LU"_qs));
  EXPECT_TRUE(Codes(*linacs.Ozarovac(1)).contains(u"X20"_qs));
}

}  // namespace

namespace {

// "Create Default Data" replaces the services and the linacs: both grids and the default patient
// show the new ones, and the service being edited is one of the new list.
TEST_F(MainWindowConfigPageServices, CreateDefaultDataRefillsThePage) {
  TQuolvaneForm& w = Start();
  EditService(w, u"Archive"_qs, u"ARCH"_qs, u"11112"_qs, u"127.0.0.1"_qs);
  w.BBK1Click();
  SelectLinac(w, 3);
  w.BBK7Click();
  // These values are overwritten by the defaults below: the patient edit returns to its default.
  w.Edit5->setText(u"42"_qs);
  TypeOver(w.Edit10, u"Radiotherapy"_qs);
  // Leaving the edit commits the department to CommonData, so its later reset is observable there.
  Leave(w.Edit10);
  ASSERT_EQ(CommonData->Department(), u"Radiotherapy"_qs);
  // Before the replacement: one extra destination and one linac fewer, so each grid has header
  // plus two rows.
  ASSERT_EQ(w.AdvStringGrid1->rowCount(), 3);
  ASSERT_EQ(w.AdvStringGrid2->rowCount(), 3);
  desktop_.ScriptAnswers({kAnswerYes});  // yes, replace the services and linacs
  w.BitBtn2Click();
  const auto& list = w.Configuration()->DCMSList;
  // The defaults hold the own node and one destination, and SelDCMS points into the new list, not
  // at a removed entry.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(w.AdvStringGrid1->rowCount(), 2);
  EXPECT_EQ(Cell(w.AdvStringGrid1, 1, 1), u"KVNAMER"_qs);
  EXPECT_EQ(w.SelDCMS, list[1].get());
  EXPECT_EQ(w.AdvStringGrid2->rowCount(), 4);
  EXPECT_EQ(Cell(w.AdvStringGrid2, 3, 1), u"Calvaro"_qs);
  EXPECT_EQ(w.Edit5->text(), u"1234567890"_qs);
  EXPECT_EQ(w.Edit6->text(), u"Checks"_qs);
  EXPECT_EQ(w.Edit7->text(), u"Acceptance"_qs);
  // The defaults carry no department: the page, the next plan and the file agree on it.
  EXPECT_EQ(w.Configuration()->Pracoviste, QString());
  EXPECT_EQ(w.Edit10->text(), QString());
  EXPECT_EQ(CommonData->Department(), QString());
}

}  // namespace
