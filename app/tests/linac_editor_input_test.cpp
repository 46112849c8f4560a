// The linac editor keeps what the user types, or refuses it and says why: every value it takes
// comes back whole from the configuration file and reaches the plan whole; every other value is
// refused at the press that would take it (beep, light pink edit with the focus, the reason in a
// box) and changes nothing. Removal removes the linac chosen, once, and never the last one; Send
// and Save to disk say why when no plan can be built or encoded.
// CTest label: send-and-save peer
#include "app/input_rules.h"
#include "app/tests/send_save_support.h"
#include "machines/machine_collection.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <sstream>

namespace {

using namespace send_save;

// Everything of the configuration that a restart must give back: the department and, in order,
// every linac with its aliases, collimator, gap and units (code, energy, radiation).
QStringList Snapshot(const TQuolvaneConfiguration& c) {
  QStringList out{u"department "_qs + c.Pracoviste};
  if (!c.KolekceOzr) return out;
  for (int32_t i = 0; i < c.KolekceOzr->Count(); ++i) {
    const TXOzarovac& m = *c.KolekceOzr->Ozarovac(i);
    QString s = m.Nazev + u" | "_qs + m.SeznamOzr.join(u'|');
    if (const TMLC* mlc = m.MLC.get()) {
      s += u" | axis "_qs + (mlc->Axis == OsaY ? u"Y"_qs : u"X"_qs) + u", pairs "_qs + QString::number(mlc->NumberOfLeafs) +
           u", backup "_qs + QString::number(mlc->BackUpClona) + u", gap "_qs + QString::number(mlc->MinMezera) +
           u", under jaws "_qs + QString::number(mlc->VzdPodClonou);
    }
    for (int32_t j = 0; j < m.PocetSvazku(); ++j) {
      const TOzrJednotka& u = *m.Svazek(j);
      s += u" | "_qs + u.KodZareni + u' ' + QString::number(u.Energie) + u" MV "_qs + (u.Zareni == X_FFF ? u"FFF"_qs : u"X"_qs);
    }
    out << s;
  }
  return out;
}

// The configuration as the next start reads it from the file.
QStringList SnapshotOfTheFile() {
  TEventLog log;
  TQuolvaneConfiguration read(log, kTestLocalIP);
  EXPECT_TRUE(read.ReadConfigFile());
  return Snapshot(read);
}

// What a refusal must leave as it was: the configuration, and the export page's lists with their
// chosen items and the very machine and energy objects chosen there.
QStringList State(const TQuolvaneForm& w) {
  QStringList out = Snapshot(*w.Configuration());
  for (const QComboBox* box : {w.ComboBox1, w.ComboBox2, w.ComboBox3}) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    out << items.join(u'|') + u", chosen "_qs + QString::number(box->currentIndex());
  }
  out << u"machine "_qs + QString::number(quintptr(w.Ozar), 16) + u", energy "_qs + QString::number(quintptr(w.OzrJed), 16);
  return out;
}

QStringList Names(const TKolekceOzarovacu& c) {
  QStringList out;
  for (int32_t i = 0; i < c.Count(); ++i) out << c.Ozarovac(i)->Nazev;
  return out;
}

// A click on the linac's row, as the user chooses it.
void SelectLinac(TQuolvaneForm& w, int row) {
  const QRect cell = w.AdvStringGrid2->visualItemRect(w.AdvStringGrid2->item(row, 1));
  QTest::mouseClick(w.AdvStringGrid2->viewport(), Qt::LeftButton, {}, cell.center());
  ASSERT_EQ(w.AdvStringGrid2->currentRow(), row);
}

// The edit's text replaced by keys typed one by one (each character as the key's text, so letters
// beyond ASCII come as a keyboard gives them), or by the clipboard's text pasted with Ctrl+V.
void Type(QLineEdit* e, const QString& text) {
  e->setFocus(Qt::TabFocusReason);
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Backspace);
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
}
void Paste(QLineEdit* e, const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  e->setFocus(Qt::TabFocusReason);
  e->selectAll();
  QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
}

// Presses a button as the user does; a disabled button does nothing.
void Press(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

class LinacEditorInput : public SendSaveFixture {
 protected:
  // A window on the default configuration, on its configuration page, active, with the second
  // linac (Talvex: aliases 1_LU to 4_LU, energies X06 to X18, gap 5) chosen.
  TQuolvaneForm& OpenEditor() {
    TQuolvaneForm& w = Start();
    EXPECT_FALSE(w.StartupFailed());
    w.PageControl1->setCurrentIndex(1);
    w.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    SelectLinac(w, 2);
    desktop_.Reset();
    return w;
  }

  // The press refused the value: one beep, one warning box with the reason, the edit light pink
  // with the focus, and the linacs and the export page's choice as they were (State).
  void ExpectRefused(const TQuolvaneForm& w, QLineEdit* edit, const QString& reason, const QStringList& before) {
    EXPECT_EQ(desktop_.beeps(), 1);
    const auto messages = desktop_.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, reason);
    EXPECT_EQ(messages[0].Obr, 2);
    if (edit) {
      EXPECT_TRUE(ShowsRefused(edit));
      EXPECT_EQ(QApplication::focusWidget(), edit);
    }
    EXPECT_EQ(State(w), before);
  }
};

// The table of hostile inputs, typed and pasted into each edit of the editor. Each is refused with
// its reason and changes nothing, or kept: the value as the edit showed it is the linac's, and
// the file written then reads back to exactly the window's linacs, order and department.
TEST_F(LinacEditorInput, HostileInputsAreRefusedOrKeptWhole) {
  enum Edit { Name, Alias, Energy, Gap };
  struct Case {
    const char* what;
    Edit edit;
    QString text;
    bool paste;
    bool withoutAliases;  // the linac's aliases removed in the editor first
    QString reason;       // empty: kept
  };
  const auto character = [](char32_t c) { return LanguageText(3139).arg(CharacterDescription(c)); };
  const auto letter = [](char32_t c) { return LanguageText(3143).arg(CharacterDescription(c)); };
  const QString longName = u"Linac of the east wing"_qs;
  const Case cases[] = {
      {"name with ';'", Name, u"Talvex;B"_qs, false, false, character(U';')},
      {"name with a pasted line", Name, u"Talvex\n<Number of leaf pairs>\t60"_qs, true, false, character(U'\n')},
      {"name with a pasted tab", Name, u"Talvex\tB"_qs, true, false, character(U'\t')},
      {"name with a control character", Name, u"Talvex\u0001"_qs, true, false, character(U'\u0001')},
      {"another linac's name in other letters", Name, u"ostrel HD"_qs, false, false, LanguageText(3154).arg(u"ostrel HD"_qs)},
      {"Czech name, aliases kept", Name, u"Čáslav"_qs, false, false, {}},
      {"long name with ',' and '\\', aliases kept", Name, longName + u", A\\B"_qs, true, false, {}},
      {"alias with ';'", Alias, u"5_LU;"_qs, false, false, character(U';')},
      {"alias with ','", Alias, u"5_LU,6_LU"_qs, false, false, character(U',')},
      {"alias with a pasted line", Alias, u"5_LU\n6"_qs, true, false, character(U'\n')},
      {"alias beyond Latin-1", Alias, u"Čáslav"_qs, false, false, letter(U'Č')},
      {"alias with '\\'", Alias, u"AB\\C"_qs, false, false, character(U'\\')},
      {"alias of blanks", Alias, u"   "_qs, false, false, LanguageText(3153)},
      {"alias listed, in other letters", Alias, u"1_lu"_qs, false, false, LanguageText(3152).arg(u"1_lu"_qs)},
      {"alias in Latin-1", Alias, u"Ölbronn"_qs, false, false, {}},
      {"alias of 20 pasted: the edit keeps 16", Alias, u"ABCDEFGHIJKLMNOPQRST"_qs, true, false, {}},
      {"energy X6.5", Energy, u"X6.5"_qs, false, false, LanguageText(3150).arg(u"X6.5"_qs)},
      {"energy 6X1", Energy, u"6X1"_qs, false, false, LanguageText(3150).arg(u"6X1"_qs)},
      {"energy X51", Energy, u"X51"_qs, false, false, LanguageText(3151).arg(u"X51"_qs, u"51"_qs, u"50"_qs)},
      {"energy of twenty digits", Energy, u"X99999999999999999999"_qs, true, false,
       LanguageText(3151).arg(u"X99999999999999999999"_qs, u"99999999999999999999"_qs, u"50"_qs)},
      {"energy without digits", Energy, u"XFFF"_qs, false, false, LanguageText(3102).arg(u"XFFF"_qs)},
      {"energy with ';'", Energy, u"X20;"_qs, false, false, character(U';')},
      {"energy with a pasted tab", Energy, u"X08\tFFF"_qs, true, false, character(U'\t')},
      {"energy listed, in other letters", Energy, u"x06"_qs, false, false, LanguageText(3152).arg(u"x06"_qs)},
      {"energy X07 FFF", Energy, u"X07 FFF"_qs, false, false, {}},
      {"energy X0", Energy, u"X0"_qs, false, false, {}},
      {"gap 8", Gap, u"8"_qs, false, false, {}},
      {"gap 0 pasted", Gap, u"0"_qs, true, false, {}},
      {"gap 11", Gap, u"11"_qs, false, false, LanguageText(3156).arg(u"11"_qs).arg(0).arg(10)},
      {"gap -1", Gap, u"-1"_qs, false, false, LanguageText(3156).arg(u"-1"_qs).arg(0).arg(10)},
      {"gap 7.5", Gap, u"7.5"_qs, false, false, LanguageText(3156).arg(u"7.5"_qs).arg(0).arg(10)},
      {"gap empty", Gap, QString(), false, false, LanguageText(3156).arg(QString()).arg(0).arg(10)},
      {"Czech name without aliases", Name, u"Čáslav B"_qs, false, true,
       LanguageText(3157).arg(u"Čáslav B"_qs, letter(U'Č'))},
      {"long name without aliases", Name, longName, false, true,
       LanguageText(3157).arg(longName, LanguageText(3144).arg(22).arg(16))},
      {"name of 16 without aliases", Name, u"Talvex East 1234"_qs, false, true, {}},
  };
  TQuolvaneForm& w = OpenEditor();
  QLineEdit* const edits[] = {w.Edit11, w.Edit8, w.Edit12, w.Edit9};
  QPushButton* const addButtons[] = {nullptr, w.BBK10, w.BBK12, nullptr};
  const TKolekceOzarovacu& linacs = *w.Configuration()->KolekceOzr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelectLinac(w, 2);
    if (c.withoutAliases) {
      for (int guard = 0; w.ListBox2->count() > 0 && guard < 10; ++guard) {
        w.ListBox2->item(0)->setSelected(true);
        ASSERT_TRUE(w.BBK11->isEnabled());
        Press(w.BBK11);
      }
      ASSERT_EQ(w.ListBox2->count(), 0);
    }
    desktop_.Reset();
    const QStringList before = State(w);
    QLineEdit* edit = edits[c.edit];
    if (c.paste) {
      Paste(edit, c.text);
    } else {
      Type(edit, c.text);
    }
    const QString shown = edit->text();
    if (addButtons[c.edit]) {
      ASSERT_TRUE(addButtons[c.edit]->isEnabled());
      Press(addButtons[c.edit]);
      if (!c.reason.isEmpty()) {
        ExpectRefused(w, edit, c.reason, before);
        EXPECT_EQ(edit->text(), shown) << "the refused text stays to be mended";
        continue;
      }
    }
    ASSERT_TRUE(w.BBK6->isEnabled());
    Press(w.BBK6);
    if (!c.reason.isEmpty()) {
      ExpectRefused(w, edit, c.reason, before);
      continue;
    }
    EXPECT_EQ(desktop_.beeps(), 0);
    EXPECT_TRUE(desktop_.messages().empty());
    const TXOzarovac& m = *linacs.Ozarovac(1);
    switch (c.edit) {
      case Name: EXPECT_EQ(m.Nazev, shown.trimmed()); break;
      case Alias: EXPECT_EQ(m.SeznamOzr.last(), shown.trimmed()); break;
      case Energy: EXPECT_EQ(m.Svazek(m.PocetSvazku() - 1)->KodZareni, shown.trimmed()); break;
      case Gap: EXPECT_EQ(m.MLC->MinMezera, shown.toInt()); break;
    }
    ASSERT_TRUE(w.Configuration()->WriteConfigFile());
    EXPECT_EQ(SnapshotOfTheFile(), Snapshot(*w.Configuration()));
  }
  // What was kept, as the next start reads it.
  const QStringList kept = SnapshotOfTheFile();
  ASSERT_EQ(kept.size(), 4);
  EXPECT_EQ(kept[2], u"Talvex East 1234 |  | axis X, pairs 40, backup 1, gap 0, under jaws 0 | X06 6 MV X | X10 10 MV X"
                     " | X15 15 MV X | X18 18 MV X | X07 FFF 7 MV FFF | X0 6 MV X"_qs)
      << "no alias: the aliases were removed for the last name";
  EXPECT_TRUE(LogLines().filter(u"Error"_qs).isEmpty()) << LogLines().join(u'\n').toStdString();
}

// The gap typed into its field is what Change applies and the file keeps; the arrows write their
// value into the field, and typing moves the arrows' value with it.
TEST_F(LinacEditorInput, GapTypedReachesTheLinacAndTheFile) {
  TQuolvaneForm& w = OpenEditor();
  const TXOzarovac& talvex = *w.Configuration()->KolekceOzr->Ozarovac(1);
  ASSERT_EQ(talvex.MLC->MinMezera, 5);
  Type(w.Edit9, u"8"_qs);
  EXPECT_EQ(w.UpDown1->value(), 8);
  EXPECT_TRUE(w.BBK6->isEnabled()) << "typing the gap is an edit";
  Press(w.BBK6);
  EXPECT_EQ(talvex.MLC->MinMezera, 8);
  EXPECT_EQ(talvex.MLC->VzdPodClonou, 8) << "the 40-pair type takes the gap under the jaws too";
  EXPECT_EQ(w.Edit9->text(), u"8"_qs) << "the changed linac is loaded again";

  ASSERT_EQ(w.UpDown1->value(), 8) << w.UpDown1->text().toStdString();
  w.UpDown1->stepUp();
  EXPECT_EQ(w.Edit9->text(), u"9"_qs);
  Press(w.BBK6);
  EXPECT_EQ(talvex.MLC->MinMezera, 9);

  // A refused gap turns the edit pink until it is typed again.
  Type(w.Edit9, u"12"_qs);
  Press(w.BBK6);
  EXPECT_TRUE(ShowsRefused(w.Edit9));
  EXPECT_EQ(talvex.MLC->MinMezera, 9);
  Type(w.Edit9, u"3"_qs);
  EXPECT_FALSE(ShowsRefused(w.Edit9));
  EXPECT_TRUE(w.Edit9->styleSheet().isEmpty()) << "the edit's own look comes back";
  Press(w.BBK6);

  w.PageControl1->setCurrentIndex(0);  // leaving the page writes the file
  EXPECT_TRUE(Bytes(w.Configuration()->FileName()).contains("<LU Name>\tTalvex;\r\n<LU Type>\tTalvex;"));
  TEventLog log;
  TQuolvaneConfiguration read(log, kTestLocalIP);
  ASSERT_TRUE(read.ReadConfigFile());
  EXPECT_EQ(read.KolekceOzr->Ozarovac(1)->MLC->MinMezera, 3);
  EXPECT_EQ(read.KolekceOzr->Ozarovac(1)->MLC->VzdPodClonou, 3);
}

// Add and Change refuse a name another linac has, whatever its letter case; Remove removes the
// linac of the row chosen, once per choice of a row, and never the last linac.
TEST_F(LinacEditorInput, UniqueNamesAndRemoval) {
  TQuolvaneForm& w = OpenEditor();
  TKolekceOzarovacu& linacs = *w.Configuration()->KolekceOzr;
  const QStringList defaults{u"Ostrel HD"_qs, u"Talvex"_qs, u"Calvaro"_qs};

  // Add under another linac's name, with a linac chosen (its own name differs).
  SelectLinac(w, 3);
  const QStringList before = State(w);
  Type(w.Edit11, u"TALVEX"_qs);
  ASSERT_TRUE(w.BBK5->isEnabled());
  Press(w.BBK5);
  ExpectRefused(w, w.Edit11, LanguageText(3154).arg(u"TALVEX"_qs), before);
  // Change to it.
  desktop_.Reset();
  Press(w.BBK6);
  ExpectRefused(w, w.Edit11, LanguageText(3154).arg(u"TALVEX"_qs), before);
  // Typing again takes the pink away; a new name is added after the last linac.
  Type(w.Edit11, u"Nova"_qs);
  EXPECT_FALSE(ShowsRefused(w.Edit11));
  desktop_.Reset();
  Press(w.BBK5);
  EXPECT_TRUE(desktop_.messages().empty());
  ASSERT_EQ(Names(linacs), defaults + QStringList{u"Nova"_qs});
  EXPECT_EQ(linacs.Ozarovac(3)->MLC->Axis, OsaY) << "the type of the linac loaded when Add was pressed";
  EXPECT_EQ(w.AdvStringGrid2->currentRow(), 4);
  EXPECT_EQ(w.ComboBox1->findText(u"Nova"_qs), 3);

  // Remove: the chosen row's linac; a double click removes it alone.
  SelectLinac(w, 2);
  ASSERT_TRUE(w.BBK7->isEnabled());
  QTest::mouseDClick(w.BBK7, Qt::LeftButton);
  Press(w.BBK7);
  Pump();
  EXPECT_EQ(Names(linacs), (QStringList{u"Ostrel HD"_qs, u"Calvaro"_qs, u"Nova"_qs}));
  EXPECT_FALSE(w.BBK7->isEnabled()) << "until the user chooses a row";
  EXPECT_EQ(w.ComboBox1->findText(u"Talvex"_qs), -1);
  SelectLinac(w, 3);
  Press(w.BBK7);
  SelectLinac(w, 1);
  Press(w.BBK7);
  ASSERT_EQ(Names(linacs), QStringList{u"Calvaro"_qs});
  EXPECT_TRUE(desktop_.messages().empty());

  // The last linac stays, with the reason.
  SelectLinac(w, 1);
  const QStringList last = State(w);
  Press(w.BBK7);
  ExpectRefused(w, nullptr, LanguageText(3155).arg(u"Calvaro"_qs), last);
  EXPECT_EQ(w.AdvStringGrid2->rowCount(), 2);
  EXPECT_EQ(w.ComboBox1->count(), 1);
}

// A file written by an older program may hold two linacs of one name: Remove removes the row
// chosen, not the first of that name.
TEST_F(LinacEditorInput, RemoveTakesTheRowChosenWhateverTheNames) {
  Write(config().FileName(), ConfigText(TestConfigLines({{u"Twin"_qs, u"Ostrel"_qs, u"A"_qs, 80, "no", 5, 20, {u"X06"_qs}},
                                                         {u"Twin"_qs, u"Talvex"_qs, u"B"_qs, 40, "yes", 5, 5, {u"X10"_qs}}})));
  TQuolvaneForm& w = Start();
  ASSERT_FALSE(w.StartupFailed());
  const TKolekceOzarovacu& linacs = *w.Configuration()->KolekceOzr;
  ASSERT_EQ(linacs.Count(), 2);
  SelectLinac(w, 2);
  Press(w.BBK7);
  ASSERT_EQ(linacs.Count(), 1);
  EXPECT_EQ(linacs.Ozarovac(0)->MLC->NumberOfLeafs, 80);
}

// A linac that an older file holds may have an alias or an energy code the editor does not take.
// The file is read as it stands; Change names the first such value, selects it in its list for
// Remove, and changes nothing until it is mended.
TEST_F(LinacEditorInput, ValuesOfAnOlderFileAreNamedAtChange) {
  const QString longAlias = u"Linac A, east wing"_qs.remove(u',');  // 17 characters
  Write(config().FileName(),
        ConfigText(TestConfigLines({{u"Old"_qs, u"Ostrel"_qs, u"1_LU,"_qs + longAlias, 80, "no", 5, 20, {u"X06"_qs, u"X6.5"_qs}}})));
  TQuolvaneForm& w = Start();
  ASSERT_FALSE(w.StartupFailed());
  w.PageControl1->setCurrentIndex(1);
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  const TXOzarovac& old = *w.Configuration()->KolekceOzr->Ozarovac(0);
  ASSERT_EQ(old.SeznamOzr, (QStringList{u"1_LU"_qs, longAlias}));
  EXPECT_EQ(old.Svazek(1)->Energie, 65) << "the reader reads the file as it always did";
  SelectLinac(w, 1);
  desktop_.Reset();
  const QStringList before = State(w);

  Type(w.Edit9, u"6"_qs);
  Press(w.BBK6);
  ExpectRefused(w, w.Edit8, LanguageText(3144).arg(17).arg(16), before);
  ASSERT_EQ(w.ListBox2->selectedItems().size(), 1);
  EXPECT_EQ(w.ListBox2->selectedItems()[0]->text(), longAlias);
  ASSERT_TRUE(w.BBK11->isEnabled());
  Press(w.BBK11);

  desktop_.Reset();
  Press(w.BBK6);
  ExpectRefused(w, w.Edit12, LanguageText(3150).arg(u"X6.5"_qs), before);
  EXPECT_EQ(w.Edit12->text(), u"X6.5"_qs);
  ASSERT_TRUE(w.BBK13->isEnabled());
  Press(w.BBK13);

  desktop_.Reset();
  Press(w.BBK6);
  EXPECT_TRUE(desktop_.messages().empty());
  EXPECT_EQ(old.SeznamOzr, QStringList{u"1_LU"_qs});
  ASSERT_EQ(old.PocetSvazku(), 1);
  EXPECT_EQ(old.MLC->MinMezera, 6);
}

// A gap an older file holds beyond the arrows' range is shown as it stands and named at Change:
// renaming the linac never moves its gap to the nearest end of that range without a word.
TEST_F(LinacEditorInput, GapOfAnOlderFileIsShownAndNamedAtChange) {
  Write(config().FileName(),
        ConfigText(TestConfigLines({{u"Wide"_qs, u"Ostrel"_qs, u"1_LU"_qs, 80, "no", 25, 20, {u"X06"_qs}},
                                    {u"Negative"_qs, u"Ostrel"_qs, u"2_LU"_qs, 80, "no", -3, 20, {u"X06"_qs}}})));
  TQuolvaneForm& w = Start();
  ASSERT_FALSE(w.StartupFailed());
  w.PageControl1->setCurrentIndex(1);
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  const TKolekceOzarovacu& linacs = *w.Configuration()->KolekceOzr;
  const struct {
    int row;
    QString gap;
  } cases[] = {{1, u"25"_qs}, {2, u"-3"_qs}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap.toStdString());
    SelectLinac(w, c.row);
    EXPECT_EQ(w.Edit9->text(), c.gap);
    desktop_.Reset();
    const QStringList before = State(w);
    const QString name = u"Renamed "_qs + QString::number(c.row);
    Type(w.Edit11, name);
    Press(w.BBK6);
    ExpectRefused(w, w.Edit9, LanguageText(3156).arg(c.gap).arg(0).arg(10), before);

    Type(w.Edit9, u"9"_qs);
    desktop_.Reset();
    Press(w.BBK6);
    EXPECT_TRUE(desktop_.messages().empty());
    EXPECT_EQ(linacs.Ozarovac(c.row - 1)->Nazev, name);
    EXPECT_EQ(linacs.Ozarovac(c.row - 1)->MLC->MinMezera, 9);
  }
}

// A row chosen with the keys is chosen as by a click: the editor shows its linac, and Change and
// Remove act on that linac with what the editor shows. Moving a linac keeps what the editor holds.
TEST_F(LinacEditorInput, ARowChosenWithTheKeysIsTheLinacEdited) {
  TQuolvaneForm& w = OpenEditor();  // Talvex chosen by a click
  const TKolekceOzarovacu& linacs = *w.Configuration()->KolekceOzr;
  const QStringList defaults = Snapshot(*w.Configuration());
  w.AdvStringGrid2->setFocus();
  QTest::keyClick(w.AdvStringGrid2, Qt::Key_Down);
  ASSERT_EQ(w.AdvStringGrid2->currentRow(), 3);
  EXPECT_EQ(w.Edit11->text(), u"Calvaro"_qs);
  ASSERT_EQ(w.ListBox3->count(), 1);
  EXPECT_EQ(w.ListBox3->item(0)->text(), u"X07 FFF"_qs);

  Type(w.Edit11, u"Calvaro B"_qs);
  Press(w.BBK6);
  EXPECT_TRUE(desktop_.messages().empty());
  QStringList expected = defaults;
  expected[3].replace(0, 7, u"Calvaro B"_qs);
  EXPECT_EQ(Snapshot(*w.Configuration()), expected) << "Calvaro renamed, and nothing else changed";

  // Remove stays disabled after a removal until a row is chosen, with the keys as well.
  QTest::keyClick(w.AdvStringGrid2, Qt::Key_Up);
  ASSERT_EQ(w.AdvStringGrid2->currentRow(), 2);
  EXPECT_EQ(w.Edit11->text(), u"Talvex"_qs);
  Press(w.BBK7);
  ASSERT_EQ(Names(linacs), (QStringList{u"Ostrel HD"_qs, u"Calvaro B"_qs}));
  EXPECT_FALSE(w.BBK7->isEnabled());
  w.AdvStringGrid2->setFocus();
  QTest::keyClick(w.AdvStringGrid2, Qt::Key_Down);
  ASSERT_EQ(w.AdvStringGrid2->currentRow(), 2);
  EXPECT_EQ(w.Edit11->text(), u"Calvaro B"_qs);
  EXPECT_TRUE(w.BBK7->isEnabled());

  // A move takes the linac's row with it and leaves the editor as it was, edits included.
  Type(w.Edit11, u"Calvaro C"_qs);
  Press(w.BitBtn6);
  ASSERT_EQ(Names(linacs), (QStringList{u"Calvaro B"_qs, u"Ostrel HD"_qs}));
  EXPECT_EQ(w.AdvStringGrid2->currentRow(), 1);
  EXPECT_EQ(w.Edit11->text(), u"Calvaro C"_qs);
  Press(w.BBK6);
  EXPECT_EQ(Names(linacs), (QStringList{u"Calvaro C"_qs, u"Ostrel HD"_qs}));
}

// A file that holds no linac is damaged: it is kept beside the configuration, the user is told,
// and the defaults are in use.
TEST_F(LinacEditorInput, AFileWithoutLinacsAtStart) {
  QStringList lines = TestConfigLines({});
  const QByteArray bytes = ConfigText(lines);
  Write(config().FileName(), bytes);
  TQuolvaneForm& w = Start();
  ASSERT_FALSE(w.StartupFailed());
  const QString bad = w.Configuration()->FileName() + u".bad"_qs;
  EXPECT_EQ(Bytes(bad), bytes);
  const auto messages = desktop_.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, LanguageText(3134).arg(w.Configuration()->FileName(),
                                                     u"The file holds no linac: the number of linacs is 0"_qs, bad));
  EXPECT_EQ(Names(*w.Configuration()->KolekceOzr), (QStringList{u"Ostrel HD"_qs, u"Talvex"_qs, u"Calvaro"_qs}));
  EXPECT_EQ(w.AdvStringGrid2->rowCount(), 4);
}

// What pydicom reads of a saved plan: per beam its fluence mode and its identifier, the nominal
// energy of its first control point, and the machine's name (in UTF-8, whatever the locale).
const char* kReadBeams = R"(
import sys, pydicom
sys.stdout.reconfigure(encoding="utf-8")
ds = pydicom.dcmread(sys.argv[1])
for b in ds.BeamSequence:
    f = b.PrimaryFluenceModeSequence[0]
    print("%s|%s|%s|%s" % (f.FluenceMode, f.get("FluenceModeID", ""), b.ControlPointSequence[0].NominalBeamEnergy,
                           b.TreatmentMachineName))
)";

// The whole data set as pydicom reads it, but for what differs by design from one save to the
// next (UIDs, dates, times); texts beyond ASCII escaped, so no locale of the machine matters.
const char* kDataSetText = R"(
import sys, pydicom
def walk(d, indent):
    for e in d:
        if e.VR in ("UI", "DA", "TM", "DT"):
            continue
        if e.VR == "SQ":
            print(indent + str(e.tag))
            for item in e.value:
                walk(item, indent + "  ")
        else:
            print(indent + str(e.tag) + " " + ascii(e.value))
walk(pydicom.dcmread(sys.argv[1]), "")
)";

// The plan of a linac added with "X07 FFF" and "X0", and of a linac changed to another type with
// an alias of 16 Latin-1 letters, is the plan the same linac gives after the configuration is
// written and read by the next start: fluence mode, nominal energy, machine name and every other
// value alike.
TEST_F(LinacEditorInput, PlanBeforeAndAfterARestartAgree) {
  const QString alias = u"\u00D6lbronn S\u00FCd 1234"_qs;  // 16 characters, two beyond ASCII
  struct Saved {
    std::vector<std::string> beams;     // fluence mode|its ID|energy|machine name, per plan
    std::vector<std::string> dataSets;  // the whole data set, per plan
  };
  const auto savePlans = [&](TQuolvaneForm& w) {
    Saved saved;
    for (const QString& machine : {u"Nova"_qs, u"Talvex"_qs}) {
      ChooseMachine(w, machine);
      for (int energy = 0; energy < w.ComboBox2->count(); ++energy) {
        SCOPED_TRACE(machine.toStdString() + " " + std::to_string(energy));
        w.ComboBox2->setCurrentIndex(energy);
        w.ComboBox2Change();
        w.CheckBox1->setChecked(true);
        desktop_.Reset();
        w.BitBtn1Click();
        EXPECT_TRUE(desktop_.messages().empty());
        const QString file = QDir::current().filePath(u"1234567890/RTP_"_qs + w.OzarPlan->SOPI_UID_p() + u".dcm"_qs);
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
        int status = 0;
        const std::string out = Python(kReadBeams, {file.toStdString()}, status);
        EXPECT_EQ(status, 0) << out;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) saved.beams.push_back(line);
        saved.dataSets.push_back(Python(kDataSetText, {file.toStdString()}, status));
        EXPECT_EQ(status, 0) << saved.dataSets.back();
      }
    }
    return saved;
  };

  TQuolvaneForm& first = StartWithPhantom();
  first.PageControl1->setCurrentIndex(1);
  SelectLinac(first, 1);  // Ostrel HD: the 80-pair type
  first.Edit11->setText(u"Nova"_qs);
  first.ListBox2->clear();
  first.ListBox3->clear();
  for (const QString& code : {u"X07 FFF"_qs, u"X0"_qs}) {
    first.Edit12->setText(code);
    first.BBK12Click();
  }
  first.BBK5Click();
  ASSERT_EQ(first.Configuration()->KolekceOzr->Count(), 4);
  // Talvex becomes a Y-travel linac known to the plans by one alias, with the gap typed.
  SelectLinac(first, 2);
  first.ComboBox4->setCurrentIndex(2);
  first.ComboBox4Change();
  first.ListBox2->clear();
  first.Edit8->setText(alias);
  first.BBK10Click();
  first.Edit9->setText(u"3"_qs);
  desktop_.Reset();
  first.BBK6Click();
  ASSERT_TRUE(desktop_.messages().empty()) << desktop_.messages()[0].Text.toStdString();
  const Saved before = savePlans(first);
  ASSERT_EQ(before.beams.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(before.beams.begin(), before.beams.begin() + 3),
            (std::vector<std::string>{"NON_STANDARD|FFF|7|Nova", "STANDARD||6|Nova", "STANDARD||6|" + alias.toStdString()}));
  EXPECT_NE(before.dataSets[2].find("(300a, 00b2) '\\xd6lbronn S\\xfcd 1234'"), std::string::npos)
      << "the alias whole, in the plan's character set:\n" << before.dataSets[2];
  Close(first);  // writes the configuration

  TQuolvaneForm& second = StartWithPhantom();
  const Saved after = savePlans(second);
  EXPECT_EQ(after.beams, before.beams);
  ASSERT_EQ(after.dataSets.size(), before.dataSets.size());
  for (size_t k = 0; k < before.dataSets.size(); ++k) EXPECT_EQ(after.dataSets[k], before.dataSets[k]) << "plan " << k;
}

// Send and Save to disk that cannot build a plan, or cannot encode it, say why in a box and in
// the log, and write and send nothing.
TEST_F(LinacEditorInput, SaveAndSendWithoutAPlanSayWhy) {
  const std::vector<TTestLinac> linacs = {
      {u"Ostrel"_qs, u"Ostrel"_qs, u"1_LU"_qs, 80, "no", 5, 20, {u"X06"_qs}},
      // A code the editor refuses, as a file may hold it: the reader takes it as 1e20 MV.
      {u"Big"_qs, u"Ostrel"_qs, u"2_LU"_qs, 80, "no", 5, 20, {u"X99999999999999999999"_qs}},
  };
  Write(config().FileName(), ConfigText(TestConfigLines(linacs)));
  TQuolvaneForm& w = StartWithPhantom();
  RefusingPort refusing;
  w.Configuration()->DCMSList[0]->Add = u"127.0.0.1"_qs;  // none chosen: the own node
  w.Configuration()->DCMSList[0]->Port = refusing.port();
  const QString folder = QDir::current().filePath(u"42"_qs);

  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::function<QString()> reason;
  };
  const Case cases[] = {
      {"an energy the plan cannot carry", [&] { ChooseMachine(w, u"Big"_qs); },
       [&] {
         return LanguageText(3161).arg(
             u"Unit: YDICOMProcedures, function DICOM_RTPlan_Universal; Error: "_qs);
       }},
      {"a linac whose units are all electrons",
       [&] {
         ChooseMachine(w, u"Ostrel"_qs);
         for (int32_t j = 0; j < w.Ozar->PocetSvazku(); ++j) w.Ozar->Svazek(j)->Zareni = elektrony;
         w.ComboBox1Change();
         ASSERT_EQ(w.OzrJed, nullptr);
       },
       [] { return LanguageText(3159).arg(u"Ostrel"_qs); }},
      {"no linac chosen",
       [&] {
         w.Ozar = nullptr;
         w.OzrJed = nullptr;
       },
       [] { return LanguageText(3158); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    for (const bool save : {true, false}) {
      SCOPED_TRACE(save ? "Save to disk" : "Send");
      w.CheckBox1->setChecked(save);
      desktop_.Reset();
      const qsizetype logLines = LogLines().size();
      w.BitBtn1Click();
      const auto messages = desktop_.messages();
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_TRUE(messages[0].Text.startsWith(c.reason())) << messages[0].Text.toStdString();
      EXPECT_EQ(messages[0].Obr, 4);
      const QStringList lines = LogLines().mid(logLines);
      EXPECT_EQ(lines, QStringList{ErrorLogLine(u"BitBtn1Click"_qs, messages[0].Text)});
      EXPECT_FALSE(QDir(folder).exists() && !QDir(folder).isEmpty(QDir::Files)) << "nothing written";
      EXPECT_EQ(Status(w), messages[0].Text);
      EXPECT_TRUE(w.BitBtn1->isEnabled());
    }
  }
}

}  // namespace
