// The DICOM services on the configuration page: the own node's grid and the destinations' grid,
// one service edited at a time (add, change, remove, reorder), the echo button of each
// destination, the default patient of the export page, and the wiring of the send, the services
// and the linac editor to their controls.

#include "app/main_window.h"

#include "app/form_controls.h"

#include "core/desktop.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
#include "dicom/dicom_nodes.h"
#include "dicom/destination_codes.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>

#include <algorithm>

namespace {

constexpr int32_t kWarningIcon = 2;

void SetCentredCell(QTableWidget* g, int row, int column, const QString& text) {
  QTableWidgetItem* item = g->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    item->setTextAlignment(Qt::AlignCenter);
    g->setItem(row, column, item);
  }
  item->setText(text);
}

QString CellText(const QTableWidget* g, int row, int column) {
  const QTableWidgetItem* item = g->item(row, column);
  return item ? item->text() : QString();
}

// The cells of a service's row: AE title, port, address, name.
void WriteServiceRow(QTableWidget* g, int row, const QString& first, const TDICOMKomunikace& s) {
  SetCentredCell(g, row, 0, first);
  SetCentredCell(g, row, 1, s.AET);
  SetCentredCell(g, row, 2, QString::number(s.Port));
  SetCentredCell(g, row, 3, s.Add);
  SetCentredCell(g, row, 4, s.ServiceName);
}

void SizeColumnsToContents(QTableWidget* g, int32_t margin) {
  g->resizeColumnsToContents();
  for (int c = 0; c < g->columnCount(); ++c) g->setColumnWidth(c, g->columnWidth(c) + margin);
}

int32_t TextWidth(const QWidget* w, const QString& text) { return QFontMetrics(w->font()).horizontalAdvance(text); }

void SetButtonFace(QLabel* panel) {
  QPalette p = panel->palette();
  p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
  panel->setPalette(p);
  panel->setAutoFillBackground(true);
}

bool ShowsSelection(const QTableWidget* g) { return g->selectionModel() && g->selectionModel()->hasSelection(); }

void ShowSelection(QTableWidget* g, int row) {
  g->setCurrentCell(row, 1);
  g->selectRow(row);
}

void HideSelection(QTableWidget* g) { g->clearSelection(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Wiring

void TQuolvaneForm::ConnectSendAndConfiguration() {
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(CancelSendButton, &QPushButton::clicked, this, [this] { CancelAssociation(); });

  connect(AdvStringGrid5, &QTableWidget::cellClicked, this, [this] { AdvStringGrid5Click(); });
  connect(AdvStringGrid1, &QTableWidget::cellClicked, this, [this] { AdvStringGrid1Click(); });
  for (QLineEdit* e : {EC5, EC6, EC7, EC8}) connect(e, &QLineEdit::textEdited, this, [this] { UpdateServiceButtons(); });
  connect(ComboBox5, &QComboBox::activated, this, [this] { ComboBox5Click(); });
  connect(BBK1, &QPushButton::clicked, this, [this] { BBK1Click(); });
  connect(BBK2, &QPushButton::clicked, this, [this] { BBK2Click(); });
  connect(BBK3, &QPushButton::clicked, this, [this] { BBK3Click(); });
  connect(BBK4, &QPushButton::clicked, this, [this] { BBK4Click(); });
  connect(BitBtn8, &QPushButton::clicked, this, [this] { BitBtn8Click(); });
  connect(BitBtn9, &QPushButton::clicked, this, [this] { BitBtn9Click(); });
  connect(BitBtn12, &QPushButton::clicked, this, [this] { BitBtn12Click(); });

  connect(AdvStringGrid2, &QTableWidget::cellClicked, this, [this] { AdvStringGrid2Click(); });
  connect(BBK5, &QPushButton::clicked, this, [this] { BBK5Click(); });
  connect(BBK6, &QPushButton::clicked, this, [this] { BBK6Click(); });
  connect(BBK7, &QPushButton::clicked, this, [this] { BBK7Click(); });
  connect(BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
  connect(BitBtn7, &QPushButton::clicked, this, [this] { BitBtn7Click(); });
  connect(Edit8, &QLineEdit::textChanged, this, [this] { Edit8Change(); });
  connect(BBK10, &QPushButton::clicked, this, [this] { BBK10Click(); });
  connect(ListBox2, &QListWidget::itemSelectionChanged, this, [this] { ListBox2Click(); });
  connect(BBK11, &QPushButton::clicked, this, [this] { BBK11Click(); });
  connect(Edit12, &QLineEdit::textChanged, this, [this] { Edit12Change(); });
  connect(BBK12, &QPushButton::clicked, this, [this] { BBK12Click(); });
  connect(ListBox3, &QListWidget::itemSelectionChanged, this, [this] { ListBox3Click(); });
  connect(BBK13, &QPushButton::clicked, this, [this] { BBK13Click(); });
  connect(Edit11, &QLineEdit::textEdited, this, [this] { Edit11KeyUp(); });
  connect(ComboBox4, &QComboBox::activated, this, [this] { ComboBox4Change(); });
  connect(UpDown1, &QSpinBox::valueChanged, this, [this] {
    Edit9->setText(QString::number(UpDown1->value()));
    UpDown1Changing();
  });
  connect(Edit10, &QLineEdit::editingFinished, this, [this] { Edit10Exit(); });
}

// ---------------------------------------------------------------------------------------------
// The two grids

void TQuolvaneForm::FillServiceGrids() {
  if (!config_ || config_->DCMSList.empty()) return;
  const TDICOMServices& list = config_->DCMSList;

  AdvStringGrid5->setRowCount(2);
  WriteServiceRow(AdvStringGrid5, 1, u"  "_qs, *list[0]);
  AdvStringGrid5->setCurrentCell(1, 1);
  AdvStringGrid5Click();
  SizeColumnsToContents(AdvStringGrid5, 5);

  // Destinations: at least one (empty) row under the header.
  for (int r = 1; r < AdvStringGrid1->rowCount(); ++r) {
    for (int c = 0; c < AdvStringGrid1->columnCount(); ++c) {
      AdvStringGrid1->removeCellWidget(r, c);
      delete AdvStringGrid1->takeItem(r, c);
    }
  }
  const int count = list.size() > 1 ? int(list.size()) : int(list.size()) + 1;
  AdvStringGrid1->setRowCount(count);
  for (int r = 1; r < count && size_t(r) < list.size(); ++r) {
    WriteServiceRow(AdvStringGrid1, r, QString::number(r), *list[size_t(r)]);
    auto* button = new QPushButton(LanguageText(2267));
    button->setObjectName(u"EchoButton"_qs + QString::number(r));
    if (!Image3->pixmap().isNull()) button->setIcon(QIcon(Image3->pixmap()));
    connect(button, &QPushButton::clicked, this, [this, r] { AdvStringGrid1ButtonClick(5, r); });
    AdvStringGrid1->setCellWidget(r, 5, button);
  }
  if (list.size() > 1) {
    ShowSelection(AdvStringGrid1, count - 1);
    AdvStringGrid1Click();
    SizeColumnsToContents(AdvStringGrid1, 5);
  }

  const int32_t echo = TextWidth(AdvStringGrid1, LanguageText(2268)) + 40;
  AdvStringGrid1->setColumnWidth(5, echo);
  AdvStringGrid5->setColumnWidth(5, echo);
  for (int c = 0; c <= 3; ++c) {
    const int32_t w = std::max(AdvStringGrid1->columnWidth(c), AdvStringGrid5->columnWidth(c));
    AdvStringGrid1->setColumnWidth(c, w);
    AdvStringGrid5->setColumnWidth(c, w);
  }
  BitBtn8->setEnabled(AdvStringGrid1->rowCount() > 2);
  BitBtn9->setEnabled(AdvStringGrid1->rowCount() > 2);
  FitColumnsToHeaders(AdvStringGrid1);
  FitColumnsToHeaders(AdvStringGrid5);
  // Echo buttons made anew while an association runs are born disabled like the old ones.
  UpdateAssociationControls();
}

QPushButton* TQuolvaneForm::EchoButton(int32_t row) const {
  if (row < 1 || row >= AdvStringGrid1->rowCount()) return nullptr;
  return qobject_cast<QPushButton*>(AdvStringGrid1->cellWidget(row, 5));
}

void TQuolvaneForm::AdvStringGrid5Click() {
  for (QPushButton* b : {BBK1, BBK2, BBK3, BBK4}) b->setEnabled(false);
  HideSelection(AdvStringGrid1);
  ShowSelection(AdvStringGrid5, 1);
  if (config_ && !config_->DCMSList.empty()) {
    SelDCMS = config_->DCMSList[0].get();
    EC5->setText(SelDCMS->ServiceName);
    EC6->setText(SelDCMS->AET);
    EC7->setText(QString::number(SelDCMS->Port));
    EC8->setText(SelDCMS->Add);
    BBK4->setEnabled(true);
  }
  LK8->hide();
  ComboBox5->hide();
}

void TQuolvaneForm::AdvStringGrid1Click() {
  const int32_t r = AdvStringGrid1->currentRow();
  if (config_ && config_->DCMSList.size() > 1 && r >= 1 && size_t(r) < config_->DCMSList.size()) {
    BBK3->setEnabled(true);
    ShowSelection(AdvStringGrid1, r);
    HideSelection(AdvStringGrid5);
    SelDCMS = config_->DCMSList[size_t(r)].get();
    EC5->setText(SelDCMS->ServiceName);
    EC6->setText(SelDCMS->AET);
    EC7->setText(QString::number(SelDCMS->Port));
    EC8->setText(SelDCMS->Add);
    ComboBox5->setCurrentIndex(DestinationCodeOf(SelDCMS) == TDestinationCode::InformationSystem ? 0 : 1);
  } else {
    BBK3->setEnabled(false);
  }
  for (QPushButton* b : {BBK1, BBK2, BBK4}) b->setEnabled(false);
  Memo1->clear();
  DcmAnswer = LanguageText(2267);
  LK8->show();
  ComboBox5->show();
}

// ---------------------------------------------------------------------------------------------
// Editing one service

bool TQuolvaneForm::IsServiceEntryInvalid(const QString& name, const QString& aet, const QString& address,
                                          const QString& port) const {
  if (name.size() > 40) return true;
  // An AE title: 1 to 16 characters of printable ASCII, no backslash (the value separator).
  if (aet.isEmpty() || aet.size() > 16) return true;
  for (const QChar c : aet) {
    if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == u'\\') return true;
  }
  if (address.isEmpty()) return true;
  if (port.isEmpty() || port.size() > 5) return true;
  for (const QChar c : port) {
    if (c < u'0' || c > u'9') return true;
  }
  const int32_t p = port.toInt();
  return p < 1 || p > 65535;
}

void TQuolvaneForm::UpdateServiceButtons() {
  if (IsServiceEntryInvalid(EC5->text().trimmed(), EC6->text().trimmed(), EC8->text().trimmed(), EC7->text().trimmed())) {
    BBK1->setEnabled(false);
    BBK2->setEnabled(false);
    return;
  }
  BBK1->setEnabled(ShowsSelection(AdvStringGrid1));
  BBK2->setEnabled(true);
}

void TQuolvaneForm::ComboBox5Click() { BBK2->setEnabled(true); }

void TQuolvaneForm::BBK4Click() {
  EC8->setText(config_ ? config_->LocalIPAddress() : QString());
  BBK2->setEnabled(true);
}

void TQuolvaneForm::BBK1Click() {
  Guarded("BBK1Click", [this] {
    Panel90->clear();
    SetButtonFace(Panel90);
    Memo1->clear();
    DcmAnswer = LanguageText(2267);
    const QString name = EC5->text().trimmed(), aet = EC6->text().trimmed(), port = EC7->text().trimmed(),
                  address = EC8->text().trimmed();
    if (!config_ || IsServiceEntryInvalid(name, aet, address, port)) {
      Desktop().Beep();
      VmRMessageBox(LanguageText(1820), QString(), 0, kWarningIcon, -1, -1);
    } else {
      auto s = std::make_unique<TDICOMKomunikace>();
      s->ServiceName = name;
      s->AET = aet;
      s->Port = port.toInt();
      s->Add = address;
      s->Sluzba = DCM_Export;
      // Whatever the application choice shows; a change sets it.
      s->Aplikace = uint8_t(TDestinationCode::InformationSystem);
      config_->DCMSList.push_back(std::move(s));
      FillServiceGrids();
      BBK1->setEnabled(false);
      BBK2->setEnabled(false);
      BBK3->setEnabled(config_->DCMSList.size() > 2);
    }
    SetEchoButtonTexts();
    // The two grids' columns line up only when both show a vertical scroll bar or neither does.
    AdvStringGrid5->setVerticalScrollBarPolicy(AdvStringGrid1->verticalScrollBar()->isVisible() ? Qt::ScrollBarAlwaysOn
                                                                                                 : Qt::ScrollBarAlwaysOff);
  });
}

void TQuolvaneForm::BBK2Click() {
  Guarded("BBK2Click", [this] {
    Panel90->clear();
    SetButtonFace(Panel90);
    Memo1->clear();
    DcmAnswer = LanguageText(2267);
    const QString name = EC5->text().trimmed(), aet = EC6->text().trimmed(), port = EC7->text().trimmed(),
                  address = EC8->text().trimmed();
    if (aet.isEmpty()) {
      Desktop().Beep();
      EC6->setFocus();
    } else if (!config_ || !SelDCMS || IsServiceEntryInvalid(name, aet, address, port)) {
      Desktop().Beep();
      VmRMessageBox(LanguageText(1820), QString(), 0, kWarningIcon, -1, -1);
      EC6->setFocus();
    } else {
      SelDCMS->ServiceName = name;
      SelDCMS->AET = aet;
      SelDCMS->Port = port.toInt();
      SelDCMS->Add = address;
      const bool ownNode = !config_->DCMSList.empty() && SelDCMS == config_->DCMSList[0].get();
      // The own node has no application: its choice is hidden while the own node is edited.
      if (!ownNode) {
        const TDestinationCode code = ComboBox5->currentIndex() > 0 ? TDestinationCode::SecondInformationSystem
                                                                    : TDestinationCode::InformationSystem;
        SelDCMS->Aplikace = uint8_t(code);
      }
      if (ownNode) {
        WriteServiceRow(AdvStringGrid5, 1, u"  "_qs, *SelDCMS);
        ShowSelection(AdvStringGrid5, 1);
        HideSelection(AdvStringGrid1);
        BBK4->setEnabled(true);
      } else {
        const int32_t row = AdvStringGrid1->currentRow();
        FillServiceGrids();
        if (row >= 1 && row < AdvStringGrid1->rowCount()) {
          ShowSelection(AdvStringGrid1, row);
          // The editor shows the row selected again, so a further change edits that service.
          AdvStringGrid1Click();
        }
        HideSelection(AdvStringGrid5);
        BBK4->setEnabled(false);
      }
      BBK1->setEnabled(false);
      BBK2->setEnabled(false);
      BBK3->setEnabled(config_->DCMSList.size() > 2);
    }
    SetEchoButtonTexts();
  });
}

void TQuolvaneForm::BBK3Click() {
  Guarded("BBK3Click", [this] {
    const int32_t r = AdvStringGrid1->currentRow();
    if (config_ && config_->DCMSList.size() > 2 && ShowsSelection(AdvStringGrid1) && r >= 1 &&
        size_t(r) < config_->DCMSList.size()) {
      if (SelDCMS == config_->DCMSList[size_t(r)].get()) SelDCMS = nullptr;
      config_->DCMSList.erase(config_->DCMSList.begin() + r);
      FillServiceGrids();
    } else {
      Desktop().Beep();
    }
    BBK3->setEnabled(false);
  });
}

void TQuolvaneForm::BitBtn8Click() {
  Guarded("BitBtn8Click", [this] {
    const int32_t r = AdvStringGrid1->currentRow();
    if (config_ && r >= 2 && size_t(r) < config_->DCMSList.size()) {
      // Swapped as objects, so the service being edited stays the one it was.
      std::swap(config_->DCMSList[size_t(r)], config_->DCMSList[size_t(r - 1)]);
      for (int c = 1; c <= 4; ++c) {
        const QString t = CellText(AdvStringGrid1, r, c);
        SetCentredCell(AdvStringGrid1, r, c, CellText(AdvStringGrid1, r - 1, c));
        SetCentredCell(AdvStringGrid1, r - 1, c, t);
      }
      ShowSelection(AdvStringGrid1, r - 1);
      SetEchoButtonTexts();
    }
  });
}

void TQuolvaneForm::BitBtn9Click() {
  Guarded("BitBtn9Click", [this] {
    const int32_t r = AdvStringGrid1->currentRow();
    if (config_ && r >= 1 && r < AdvStringGrid1->rowCount() - 1 && size_t(r + 1) < config_->DCMSList.size()) {
      std::swap(config_->DCMSList[size_t(r)], config_->DCMSList[size_t(r + 1)]);
      for (int c = 1; c <= 4; ++c) {
        const QString t = CellText(AdvStringGrid1, r, c);
        SetCentredCell(AdvStringGrid1, r, c, CellText(AdvStringGrid1, r + 1, c));
        SetCentredCell(AdvStringGrid1, r + 1, c, t);
      }
      ShowSelection(AdvStringGrid1, r + 1);
      SetEchoButtonTexts();
    }
  });
}

void TQuolvaneForm::BitBtn12Click() {
  Memo1->setVisible(Memo1->isHidden());
  Memo1->clear();
  ZapisDoMemo = !Memo1->isHidden();
}

// ---------------------------------------------------------------------------------------------
// Echo buttons

void TQuolvaneForm::AdvStringGrid1ButtonClick(int32_t column, int32_t row) {
  Guarded("AdvStringGrid1ButtonClick", [&] {
    // The running association's row and answer stay as they are.
    if (RefusedWhileAssociationRuns()) return;
    Memo1->clear();
    indx = -1;
    if (column != 5 || row < 1) return;
    indx = row;
    DcmAnswer = LanguageText(2268);
    if (QPushButton* b = EchoButton(row)) b->setText(DcmAnswer);
    const int32_t width =
        std::max({AdvStringGrid1->columnWidth(5), TextWidth(AdvStringGrid1, DcmAnswer) + 30, AdvStringGrid5->columnWidth(5)});
    AdvStringGrid1->setColumnWidth(5, width);
    AdvStringGrid5->setColumnWidth(5, width);
    Desktop().ProcessEvents();
    SendDicomEcho();
  });
}

void TQuolvaneForm::SetEchoButtonTexts() {
  DcmAnswer = LanguageText(2267);
  AdvStringGrid5->setColumnWidth(5, TextWidth(AdvStringGrid5, DcmAnswer) + 58);
  for (int r = 1; r < AdvStringGrid1->rowCount(); ++r) {
    if (QPushButton* b = EchoButton(r)) b->setText(DcmAnswer);
  }
  AdvStringGrid1->setColumnWidth(5, AdvStringGrid5->columnWidth(5));
}

// ---------------------------------------------------------------------------------------------
// Default patient

void TQuolvaneForm::ShowDefaultPatient() {
  const QStringList fields = DefaultPac().split(u'#');
  const auto field = [&](qsizetype k) { return k < fields.size() ? fields[k] : QString(); };
  Edit6->setText(field(0));
  Edit7->setText(field(1));
  Edit5->setText(field(2));
}
