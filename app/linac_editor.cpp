// The linac editor on the configuration page: the grid of the configured linacs, one linac
// loaded into the editor at a time (name, type, beam-matched aliases, X-ray energy codes, minimum
// leaf gap), and the buttons that add, change, remove and reorder linacs. The editor's values
// become a machine through ApplyLinacEditor, which takes them as a whole or not at all.

#include "app/main_window.h"
#include "app/form_controls.h"

#include "core/desktop.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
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

constexpr const char* kPinkEdit = "QLineEdit { background-color: rgb(255, 221, 221); }";
constexpr const char* kWhiteEdit = "QLineEdit { background-color: rgb(255, 255, 255); }";

QStringList Items(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// Adds the edit's trimmed text to the list unless the list holds it already (ignoring case);
// a refusal beeps, turns the edit pink and gives it the focus. True when added.
bool AddUniqueItem(QListWidget* list, QLineEdit* edit) {
  const QString t = edit->text().trimmed();
  const QStringList items = Items(list);
  const bool present = std::any_of(items.cbegin(), items.cend(),
                                   [&](const QString& s) { return s.compare(t, Qt::CaseInsensitive) == 0; });
  if (t.isEmpty() || present) {
    Desktop().Beep();
    edit->setStyleSheet(QString::fromLatin1(kPinkEdit));
    edit->setFocus();
    return false;
  }
  list->addItem(t);
  edit->clear();
  return true;
}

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
  edit->setStyleSheet(QString::fromLatin1(kWhiteEdit));
  add->setEnabled(!edit->text().isEmpty());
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
  for (int r = 1; r < AdvStringGrid2->rowCount(); ++r) {
    for (int c = 0; c < AdvStringGrid2->columnCount(); ++c) delete AdvStringGrid2->takeItem(r, c);
  }
  AdvStringGrid2->setRowCount(n + 1);
  for (int32_t i = 0; i < n; ++i) {
    SetCentredCell(AdvStringGrid2, i + 1, 1, linacs->Ozarovac(i)->Nazev);
    AdvStringGrid2->setRowHeight(i + 1, 21);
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
    AdvStringGrid2->setCurrentCell(1, 1);
    AdvStringGrid2->selectRow(1);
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
    Edit9->setText(QString::number(UpDown1->value()));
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
  v.MinGap = UpDown1->value();
  if (ComboBox4->currentIndex() >= 0) v.TypeIndex = ComboBox4->currentIndex();
  v.EnergyCodes = Items(ListBox3);
  return v;
}

bool TQuolvaneForm::ApplyEditorTelling(TXOzarovac& machine) {
  const TLinacEditorResult result = ApplyLinacEditor(machine, EditorValues(), *log_);
  if (result.Applied) return true;
  Desktop().Beep();
  if (!result.FailedCode.isEmpty()) VmRMessageBox(LanguageText(3102).arg(result.FailedCode), QString(), 0, 2, -1, -1);
  return false;
}

void TQuolvaneForm::BBK5Click() {
  Guarded("BBK5Click", [this] {
    if (!config_) return;
    if (ListBox3->count() == 0) ListBox3->addItem(u"6"_qs);
    const TLinacEditorResult result = config_->AddLinac(EditorValues());
    if (!result.Applied) {
      Desktop().Beep();
      if (!result.FailedCode.isEmpty()) VmRMessageBox(LanguageText(3102).arg(result.FailedCode), QString(), 0, 2, -1, -1);
      return;
    }
    BBK5->setEnabled(false);
    BBK6->setEnabled(false);
    FillLinacGrid();
    const int last = AdvStringGrid2->rowCount() - 1;
    AdvStringGrid2->setCurrentCell(last, 1);
    AdvStringGrid2->selectRow(last);
    NaplnListBoxOzarovacu();
    AdvStringGrid2Click();
  });
}

void TQuolvaneForm::BBK6Click() {
  Guarded("BBK6Click", [this] {
    const int32_t r = AdvStringGrid2->currentRow();
    TKolekceOzarovacu* linacs = config_ ? config_->KolekceOzr.get() : nullptr;
    if (r < 1 || !linacs || r > linacs->Count()) return;
    if (!ApplyEditorTelling(*linacs->Ozarovac(r - 1))) return;
    FillLinacGrid();
    AdvStringGrid2->setCurrentCell(r, 1);
    AdvStringGrid2->selectRow(r);
    AdvStringGrid2Click();
    BBK5->setEnabled(false);
    BBK6->setEnabled(false);
    NaplnListBoxOzarovacu();
  });
}

void TQuolvaneForm::BBK7Click() {
  Guarded("BBK7Click", [this] {
    const int32_t r = AdvStringGrid2->currentRow();
    TKolekceOzarovacu* linacs = config_ ? config_->KolekceOzr.get() : nullptr;
    if (r >= 1 && linacs && r <= linacs->Count()) {
      // The selection of the export page may be the linac removed: the lists below choose again.
      Ozar = nullptr;
      OzrJed = nullptr;
      linacs->OdebratOzarovac(linacs->Ozarovac(r - 1));
    }
    FillLinacGrid();
    NaplnListBoxOzarovacu();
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
    AdvStringGrid2->setCurrentCell(r - 1, 1);
    AdvStringGrid2->selectRow(r - 1);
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
    AdvStringGrid2->setCurrentCell(r + 1, 1);
    AdvStringGrid2->selectRow(r + 1);
  });
}

// ---------------------------------------------------------------------------------------------
// Aliases and energies

void TQuolvaneForm::Edit8Change() { EditChange(Edit8, BBK10); }
void TQuolvaneForm::Edit12Change() { EditChange(Edit12, BBK12); }

void TQuolvaneForm::BBK10Click() {
  if (AddUniqueItem(ListBox2, Edit8)) BBK6->setEnabled(true);
}
void TQuolvaneForm::BBK12Click() {
  if (AddUniqueItem(ListBox3, Edit12)) BBK6->setEnabled(true);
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
void TQuolvaneForm::UpDown1Changing() { BBK6->setEnabled(true); }

void TQuolvaneForm::Edit10Exit() {
  // The close has applied the department already (or told why not); the edit losing the focus as
  // the window goes asks nothing more.
  if (closed_) return;
  // Left with its page, the edit is out of view: the refusal says what it concerns.
  ApplyDepartment(Edit10->isVisible() ? QString() : LanguageText(3178));
}
