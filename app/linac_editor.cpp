// The linac editor on the configuration page: the grid of the configured linacs, one linac
// loaded into the editor at a time (name, type, beam-matched aliases, X-ray energy codes, minimum
// leaf gap), and the buttons that add, change, remove and reorder linacs. What the editor takes
// comes back whole from the configuration file and reaches the plan whole; anything else is
// refused at the press that would take it, with the reason, before anything changes. The
// editor's values become a machine through ApplyLinacEditor, which takes them as a whole or not
// at all.

#include "app/main_window.h"
#include "app/designed_colours.h"
#include "app/form_controls.h"
#include "app/input_rules.h"

#include "core/desktop.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
#include "core/text_compare.h"
#include "machines/machine_collection.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>

#include <algorithm>

namespace {

QStringList Items(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// Adds the edit's trimmed text to the list when the list may take it: blanks only, a text
// `refusal` refuses, or one the list holds already (ignoring case, as the list compares) is
// refused with the reason and the list stays as it was. True when added.
bool AddListItem(TQuolvaneForm& w, QListWidget* list, QLineEdit* edit, QString (*refusal)(const QString&)) {
  const QString t = edit->text().trimmed();
  QString why = t.isEmpty() ? LanguageText(3153) : refusal(t);
  if (why.isEmpty()) {
    const QStringList items = Items(list);
    if (std::any_of(items.cbegin(), items.cend(), [&](const QString& s) { return s.compare(t, Qt::CaseInsensitive) == 0; })) {
      why = LanguageText(3152).arg(t);
    }
  }
  if (!why.isEmpty()) {
    w.RefuseInput(edit, why);
    return false;
  }
  list->addItem(t);
  edit->clear();
  return true;
}

QString AliasRefusal(const QString& alias) { return InputRefusal(alias, AliasRules()); }

void ListClick(QListWidget* list, QLineEdit* edit, QPushButton* add, QPushButton* remove) {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty()) {
    edit->clear();
    add->setEnabled(false);
    remove->setEnabled(false);
  } else {
    edit->setText(selected.front()->text());
    add->setEnabled(false);
    remove->setEnabled(true);
  }
}

// True when an item was removed.
bool RemoveSelectedItem(QListWidget* list, QLineEdit* edit, QPushButton* remove) {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  bool removed = false;
  if (!selected.isEmpty()) {
    delete list->takeItem(list->row(selected.front()));
    edit->clear();
    removed = true;
  }
  remove->setEnabled(false);
  return removed;
}

void EditChange(QLineEdit* edit, QPushButton* add) {
  edit->setStyleSheet(DesignedEditStyle(TDesignedColour::White));
  add->setEnabled(!edit->text().isEmpty());
}

// Shows the refusal at the edit of the value refused; an alias or energy code of the lists is
// selected first, so the edit shows it and Remove can take it away.
void ShowEditorRefusal(TQuolvaneForm& w, const TLinacEditorRefusal& refusal) {
  const auto selectItem = [](QListWidget* list, int32_t item) {
    if (item >= 0 && item < list->count()) list->setCurrentRow(item);
  };
  switch (refusal.Field) {
    case TLinacEditorField::Name: w.RefuseInput(w.Edit11, refusal.Reason); break;
    case TLinacEditorField::Alias:
      selectItem(w.ListBox2, refusal.Item);
      w.RefuseInput(w.Edit8, refusal.Reason);
      break;
    case TLinacEditorField::EnergyCode:
      selectItem(w.ListBox3, refusal.Item);
      w.RefuseInput(w.Edit12, refusal.Reason);
      break;
    case TLinacEditorField::Gap: w.RefuseInput(w.Edit9, refusal.Reason); break;
  }
}

// Makes the row the grid's chosen row as the program does, without the reload of the editor that
// a row chosen by the user brings: the caller loads the editor itself, or keeps it (a move).
void ChooseRow(QTableWidget* g, int row) {
  const QSignalBlocker quiet(g);
  g->setCurrentCell(row, 1);
  g->selectRow(row);
}

void SetCentredCell(QTableWidget* g, int row, int column, const QString& text) {
  QTableWidgetItem* item = g->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    g->setItem(row, column, item);
  }
  item->setTextAlignment(Qt::AlignCenter);
  item->setText(text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The grid

void TQuolvaneForm::FillLinacGrid() {
  Edit11->clear();
  ListBox2->clear();
  ListBox3->clear();
  Edit8->clear();
  Edit12->clear();
  const TKolekceOzarovacu* linacs = config_ ? config_->KolekceOzr.get() : nullptr;
  const int32_t n = linacs ? linacs->Count() : 0;
  {
    // Rows that go may move the chosen row: the editor is loaded below, once the grid is whole.
    const QSignalBlocker quiet(AdvStringGrid2);
    for (int r = 1; r < AdvStringGrid2->rowCount(); ++r) {
      for (int c = 0; c < AdvStringGrid2->columnCount(); ++c) delete AdvStringGrid2->takeItem(r, c);
    }
    AdvStringGrid2->setRowCount(n + 1);
    for (int32_t i = 0; i < n; ++i) {
      SetCentredCell(AdvStringGrid2, i + 1, 1, linacs->Ozarovac(i)->Nazev);
      AdvStringGrid2->setRowHeight(i + 1, 21);
    }
  }
  for (int c = 0; c < AdvStringGrid2->columnCount(); ++c) {
    if (QTableWidgetItem* header = AdvStringGrid2->item(0, c)) header->setTextAlignment(Qt::AlignCenter);
  }
  AdvStringGrid2->resizeColumnsToContents();
  AdvStringGrid2->setColumnWidth(0, std::max(AdvStringGrid2->columnWidth(0), AdvStringGrid1->columnWidth(0)));
  FitColumnsToHeaders(AdvStringGrid2);
  BitBtn6->setEnabled(n >= 2);
  BitBtn7->setEnabled(n >= 2);
  if (n == 0) {
    BBK7->setEnabled(false);
  } else {
    ChooseRow(AdvStringGrid2, 1);
    AdvStringGrid2Click();
  }
  int32_t height = AdvStringGrid2->rowHeight(0) + 6;
  if (n >= 1) height += n * AdvStringGrid2->rowHeight(1);
  AdvStringGrid2->setFixedHeight(height);
}

void TQuolvaneForm::AdvStringGrid2Click() {
  for (QPushButton* b : {BBK5, BBK6, BBK7, BBK10, BBK11, BBK12, BBK13}) b->setEnabled(false);
  ListBox2->clear();
  Edit8->clear();
  ListBox3->clear();
  Edit12->clear();
  for (QPushButton* b : {BBK10, BBK11, BBK12, BBK13}) b->setEnabled(false);
  // The pink of a refusal goes once another linac is loaded, or the user edits the value again.
  MarkRefused(Edit11, false);
  MarkRefused(Edit9, false);
  const int32_t r = AdvStringGrid2->currentRow();
  TKolekceOzarovacu* linacs = config_ ? config_->KolekceOzr.get() : nullptr;
  if (r < 1 || !linacs || r > linacs->Count()) return;
  TXOzarovac* L = linacs->Ozarovac(r - 1);
  BBK7->setEnabled(true);
  Edit11->setText(L->Nazev);
  ListBox2->addItems(L->SeznamOzr);
  if (L->MLC) {
    if (L->MLC->Axis == OsaY) {
      ComboBox4->setCurrentIndex(2);
    } else if (L->MLC->NumberOfLeafs == 40) {
      ComboBox4->setCurrentIndex(1);
    } else if (L->MLC->NumberOfLeafs == 80) {
      ComboBox4->setCurrentIndex(0);
    }
    // Loading the linac is no edit: the change button stays as it is.
    const QSignalBlocker quiet(UpDown1);
    UpDown1->setValue(L->MLC->MinMezera);
    // The linac's own gap, also one the arrows cannot show (a file may hold any number): the
    // typed gap is what Change applies, so a gap the editor does not take is named at Change,
    // not silently replaced by the nearest end of the arrows' range.
    Edit9->setText(QString::number(L->MLC->MinMezera));
    if (L->MLC->VzdPodClonou == 0) L->MLC->VzdPodClonou = L->MLC->MinMezera;
  }
  for (int32_t k = 0; k < L->PocetSvazku(); ++k) ListBox3->addItem(L->Svazek(k)->KodZareni);
}

// ---------------------------------------------------------------------------------------------
// Add, change, remove, move

TLinacEditorValues TQuolvaneForm::EditorValues() const {
  TLinacEditorValues v;
  v.Name = Edit11->text().trimmed();
  v.Aliases = Items(ListBox2);
  // The gap typed is the gap: the arrows only write it into the edit.
  v.MinGap = MinGapOfText(Edit9->text()).value_or(UpDown1->value());
  if (ComboBox4->currentIndex() >= 0) v.TypeIndex = ComboBox4->currentIndex();
  v.EnergyCodes = Items(ListBox3);
  return v;
}

std::optional<TLinacEditorValues> TQuolvaneForm::AcceptedEditorValues(int32_t index) {
  TLinacEditorValues v = EditorValues();
  // A new linac without energies gets the energy "6".
  if (index < 0 && v.EnergyCodes.isEmpty()) v.EnergyCodes = {u"6"_qs};
  TLinacEditorRefusal refusal = LinacEditorRefusal(v);
  const TKolekceOzarovacu* linacs = config_ ? config_->KolekceOzr.get() : nullptr;
  if (refusal.Reason.isEmpty() && linacs) {
    // The export page and the collection find a linac by its name: two of one name would make
    // one of them unreachable, and the other planned and removed in its place.
    const QString name = LinacNameOf(v);
    for (int32_t i = 0; i < linacs->Count(); ++i) {
      if (i != index && SameTextIgnoringCase(linacs->Ozarovac(i)->Nazev, name)) {
        refusal = {LanguageText(3154).arg(name), TLinacEditorField::Name, -1};
        break;
      }
    }
  }
  if (refusal.Reason.isEmpty() && !MinGapOfText(Edit9->text())) {
    refusal = {MinGapRefusal(Edit9->text()), TLinacEditorField::Gap, -1};
  }
  if (refusal.Reason.isEmpty()) return v;
  ShowEditorRefusal(*this, refusal);
  return std::nullopt;
}

void TQuolvaneForm::BBK5Click() {
  Guarded("BBK5Click", [this] {
    if (!config_) return;
    const std::optional<TLinacEditorValues> values = AcceptedEditorValues(-1);
    if (!values) return;
    const TLinacEditorResult result = config_->AddLinac(*values);
    // The values were judged above: only a fault of the program is left (and logged).
    if (!result.Applied) throw EVemraError("The linac could not be added; nothing was changed");
    BBK5->setEnabled(false);
    BBK6->setEnabled(false);
    FillLinacGrid();
    const int last = AdvStringGrid2->rowCount() - 1;
    ChooseRow(AdvStringGrid2, last);
    NaplnListBoxOzarovacu();
    AdvStringGrid2Click();
  });
}

void TQuolvaneForm::BBK6Click() {
  Guarded("BBK6Click", [this] {
    const int32_t r = AdvStringGrid2->currentRow();
    TKolekceOzarovacu* linacs = config_ ? config_->KolekceOzr.get() : nullptr;
    if (r < 1 || !linacs || r > linacs->Count()) return;
    const std::optional<TLinacEditorValues> values = AcceptedEditorValues(r - 1);
    if (!values) return;
    if (!ApplyLinacEditor(*linacs->Ozarovac(r - 1), *values, *log_).Applied) {
      throw EVemraError("The linac could not be changed; nothing was changed");
    }
    FillLinacGrid();
    ChooseRow(AdvStringGrid2, r);
    AdvStringGrid2Click();
    BBK5->setEnabled(false);
    BBK6->setEnabled(false);
    NaplnListBoxOzarovacu();
  });
}

void TQuolvaneForm::BBK7Click() {
  Guarded("BBK7Click", [this] {
    // Remove stays disabled after a removal until the user chooses a row, so the second press of
    // a double click removes nothing more.
    if (!BBK7->isEnabled()) return;
    const int32_t r = AdvStringGrid2->currentRow();
    TKolekceOzarovacu* linacs = config_ ? config_->KolekceOzr.get() : nullptr;
    if (r >= 1 && linacs && r <= linacs->Count()) {
      if (linacs->Count() == 1) {
        RefuseInput(nullptr, LanguageText(3155).arg(linacs->Ozarovac(0)->Nazev));
        return;
      }
      // The selection of the export page may be the linac removed: the lists below choose again.
      Ozar = nullptr;
      OzrJed = nullptr;
      // The chosen row's linac, by its place: a file may hold two linacs of one name.
      linacs->DeleteItem(r - 1);
    }
    FillLinacGrid();
    NaplnListBoxOzarovacu();
    BBK7->setEnabled(false);
  });
}

void TQuolvaneForm::BitBtn6Click() {
  Guarded("BitBtn6Click", [this] {
    const int32_t r = AdvStringGrid2->currentRow();
    TKolekceOzarovacu* linacs = config_ ? config_->KolekceOzr.get() : nullptr;
    if (r < 2 || !linacs || r > linacs->Count()) return;
    // Exchanged as objects: the machine chosen on the export page stays the same object.
    linacs->Exchange(r - 1, r - 2);
    for (int c = 1; c < AdvStringGrid2->columnCount(); ++c) {
      const QString t = AdvStringGrid2->item(r, c) ? AdvStringGrid2->item(r, c)->text() : QString();
      SetCentredCell(AdvStringGrid2, r, c, AdvStringGrid2->item(r - 1, c) ? AdvStringGrid2->item(r - 1, c)->text() : QString());
      SetCentredCell(AdvStringGrid2, r - 1, c, t);
    }
    ChooseRow(AdvStringGrid2, r - 1);
  });
}

void TQuolvaneForm::BitBtn7Click() {
  Guarded("BitBtn7Click", [this] {
    const int32_t r = AdvStringGrid2->currentRow();
    TKolekceOzarovacu* linacs = config_ ? config_->KolekceOzr.get() : nullptr;
    if (r < 1 || !linacs || r >= linacs->Count() || r >= AdvStringGrid2->rowCount() - 1) return;
    linacs->Exchange(r - 1, r);
    for (int c = 1; c < AdvStringGrid2->columnCount(); ++c) {
      const QString t = AdvStringGrid2->item(r, c) ? AdvStringGrid2->item(r, c)->text() : QString();
      SetCentredCell(AdvStringGrid2, r, c, AdvStringGrid2->item(r + 1, c) ? AdvStringGrid2->item(r + 1, c)->text() : QString());
      SetCentredCell(AdvStringGrid2, r + 1, c, t);
    }
    ChooseRow(AdvStringGrid2, r + 1);
  });
}

// ---------------------------------------------------------------------------------------------
// Aliases and energies

void TQuolvaneForm::Edit8Change() { EditChange(Edit8, BBK10); }
void TQuolvaneForm::Edit12Change() { EditChange(Edit12, BBK12); }

void TQuolvaneForm::BBK10Click() {
  if (AddListItem(*this, ListBox2, Edit8, AliasRefusal)) BBK6->setEnabled(true);
}
void TQuolvaneForm::BBK12Click() {
  if (AddListItem(*this, ListBox3, Edit12, BeamCodeRefusal)) BBK6->setEnabled(true);
}

void TQuolvaneForm::ListBox2Click() { ListClick(ListBox2, Edit8, BBK10, BBK11); }
void TQuolvaneForm::ListBox3Click() { ListClick(ListBox3, Edit12, BBK12, BBK13); }

void TQuolvaneForm::BBK11Click() {
  if (RemoveSelectedItem(ListBox2, Edit8, BBK11)) BBK6->setEnabled(true);
}
void TQuolvaneForm::BBK13Click() {
  if (RemoveSelectedItem(ListBox3, Edit12, BBK13)) BBK6->setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Name, type, gap, department

void TQuolvaneForm::Edit11KeyUp() {
  MarkRefused(Edit11, false);
  const QString t = Edit11->text().trimmed();
  const int32_t r = AdvStringGrid2->currentRow();
  const TKolekceOzarovacu* linacs = config_ ? config_->KolekceOzr.get() : nullptr;
  if (r < 1 || !linacs || r > linacs->Count()) {
    BBK5->setEnabled(!t.isEmpty() && (!linacs || linacs->GetIndexOzr(t) < 0));
    return;
  }
  const bool add = !t.isEmpty() && t.compare(linacs->Ozarovac(r - 1)->Nazev, Qt::CaseInsensitive) != 0;
  BBK5->setEnabled(add);
  if (!BBK6->isEnabled()) BBK6->setEnabled(add);
}

void TQuolvaneForm::ComboBox4Change() { BBK6->setEnabled(true); }
void TQuolvaneForm::UpDown1Changing() {
  MarkRefused(Edit9, false);
  BBK6->setEnabled(true);
}

void TQuolvaneForm::Edit9Change() {
  // The arrows follow the gap typed; a text that is no gap is refused when Add or Change takes it.
  if (const std::optional<int32_t> gap = MinGapOfText(Edit9->text())) {
    const QSignalBlocker quiet(UpDown1);
    UpDown1->setValue(*gap);
  }
  UpDown1Changing();
}

void TQuolvaneForm::Edit10Exit() {
  // The close has applied the department already (or told why not); the edit losing the focus as
  // the window goes asks nothing more.
  if (closed_) return;
  // Left with its page, the edit is out of view: the refusal says what it concerns.
  ApplyDepartment(Edit10->isVisible() ? QString() : LanguageText(3178));
}
