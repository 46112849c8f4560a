// The DICOM services on the configuration page: the own node's grid and the destinations' grid,
// one service edited at a time (add, change, remove, reorder), the echo button of each
// destination; the department and the patient of the export page, with what each of these edits
// may hold; and the wiring of the send, the services and the linac editor to their controls.

#include "app/main_window.h"

#include "app/designed_colours.h"
#include "app/form_controls.h"
#include "app/input_rules.h"

#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
#include "dicom/dicom_nodes.h"
#include "dicom/destination_codes.h"
#include "geometry/text_routines.h"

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
#include <array>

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

bool ShowsSelection(const QTableWidget* g) { return g->selectionModel() && g->selectionModel()->hasSelection(); }

void ShowSelection(QTableWidget* g, int row) {
  g->setCurrentCell(row, 1);
  g->selectRow(row);
}

void HideSelection(QTableWidget* g) { g->clearSelection(); }

// What each field may hold. Every field refuses what the configuration file cannot carry (control
// characters, tabs, line breaks, ';'); a service's fields are joined there by ',', the default
// patient's by '#'. What goes into the plan refuses what its DICOM element cannot hold as one
// value: '\' separates values, '^' and '=' the components and groups of a person's name, and a
// long string (LO, and Patient's Name) keeps 64 characters.
constexpr int32_t kLongStringLength = 64;
constexpr TFieldRules kServiceNameRules{.refuseComma = true, .maxLength = 40};
constexpr TFieldRules kServiceFieldRules{.refuseComma = true};
// DICOM's AE title: at most 16 characters of plain ASCII (judged apart), without '\'.
constexpr TFieldRules kAETitleRules{.refuseComma = true, .refuseBackslash = true, .maxLength = 16};
// The address edit takes a host name of at most this many characters.
constexpr int32_t kLongestHostName = 253;
// The names and the department are written in plain ASCII (WrittenLength): a character the plan
// would write as "?" is refused where it is typed.
constexpr TFieldRules kPlainSpelledTextRules{.refuseBackslash = true, .asciiSpelledOnly = true,
                                       .maxLength = kLongStringLength};
constexpr TFieldRules kNamePartRules{.refuseHash = true, .refuseCaret = true, .refuseEquals = true,
                                     .refuseBackslash = true, .asciiSpelledOnly = true};
// The ID is written as typed, in the plan's character set.
constexpr TFieldRules kPatientIDRules{.refuseHash = true, .refuseBackslash = true, .latin1Only = true,
                                      .maxLength = kLongStringLength};

// A name or the department as the plan writes it: its Latin-1 data sets carry them in plain
// ASCII, where a few letters become two (Щ is "SC", ß "ss") and some none.
qsizetype WrittenLength(const QString& text) { return TransliterateToAscii(text, true).size(); }

QString AETitleRefusal(const QString& aet) {
  if (aet.isEmpty()) return LanguageText(3170);
  if (QString refusal = InputRefusal(aet, kAETitleRules); !refusal.isEmpty()) return refusal;
  for (const uint c : aet.toUcs4()) {
    if (c > 0x7E) return LanguageText(3171).arg(CharacterDescription(char32_t(c)));
  }
  return QString();
}

QString PortRefusal(const QString& port) {
  if (port.isEmpty()) return LanguageText(3173);
  if (QString refusal = InputRefusal(port, kServiceFieldRules); !refusal.isEmpty()) return refusal;
  const bool digits =
      port.size() <= 5 && std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
  const int32_t p = digits ? port.toInt() : 0;
  return p >= 1 && p <= 65535 ? QString() : LanguageText(3172).arg(port);
}

QString AddressRefusal(const QString& address) {
  return address.isEmpty() ? LanguageText(3174) : InputRefusal(address, kServiceFieldRules);
}

// Why each of a service's fields (trimmed) cannot be kept, in the editor's order: name, AE title,
// port, address; empty where it can.
std::array<QString, 4> ServiceFieldRefusals(const QString& name, const QString& aet, const QString& port,
                                            const QString& address) {
  return {InputRefusal(name, kServiceNameRules), AETitleRefusal(aet), PortRefusal(port), AddressRefusal(address)};
}

std::array<QLineEdit*, 4> ServiceEdits(const TQuolvaneForm& w) { return {w.EC5, w.EC6, w.EC7, w.EC8}; }

// Why a text the plan writes in plain spelling, as one long string (the department, a field
// caption, which is every beam's name), cannot be written as shown; empty when it can.
QString PlainSpelledTextRefusal(const QString& text) {
  if (QString refusal = InputRefusal(text, kPlainSpelledTextRules); !refusal.isEmpty()) return refusal;
  const qsizetype written = WrittenLength(text);
  return written > kLongStringLength ? LanguageText(3175).arg(written).arg(kLongStringLength) : QString();
}

// The reason after what it refuses, when the refusal has a lead (at close, where the user did not
// ask for the change).
QString WithLead(const QString& lead, const QString& reason) { return lead.isEmpty() ? reason : lead + u' ' + reason; }

// The service editor's fields as Add and Change take them.
TQuolvaneForm::TEditRefusal EditorRefusal(const TQuolvaneForm& w) {
  return w.ServiceEntryRefusal(w.EC5->text().trimmed(), w.EC6->text().trimmed(), w.EC8->text().trimmed(),
                               w.EC7->text().trimmed());
}

// Live, while the user types or pastes: each edit of the service editor pink while refused.
void MarkServiceEdits(TQuolvaneForm& w) {
  const std::array<QLineEdit*, 4> edits = ServiceEdits(w);
  const std::array<QString, 4> refusals = ServiceFieldRefusals(
      w.EC5->text().trimmed(), w.EC6->text().trimmed(), w.EC7->text().trimmed(), w.EC8->text().trimmed());
  for (size_t k = 0; k < edits.size(); ++k) w.MarkRefused(edits[k], !refusals[k].isEmpty());
}

void MarkPatientEdits(TQuolvaneForm& w) {
  for (QLineEdit* e : {w.Edit6, w.Edit7, w.Edit5}) w.MarkRefused(e, w.PatientRefusal(e).Edit != nullptr);
}

// A stored text shown whole in its edit, which takes `limit` characters from the user: a longer
// stored text widens the edit rather than being cut without a word (and is refused with the reason
// where it would go on).
void ShowStored(QLineEdit* edit, const QString& text, int limit) {
  edit->setMaxLength(std::max(limit, int(text.size())));
  edit->setText(text);
}

// A service in the editor as the file gave it: a name, AE title or address longer than its edit
// takes (a file edited by hand) is shown whole and pink, so that Change refuses it with the reason
// instead of keeping it cut.
void ShowService(TQuolvaneForm& w, const TDICOMKomunikace& s) {
  ShowStored(w.EC5, s.ServiceName, kServiceNameRules.maxLength);
  ShowStored(w.EC6, s.AET, kAETitleRules.maxLength);
  w.EC7->setText(QString::number(s.Port));
  ShowStored(w.EC8, s.Add, kLongestHostName);
}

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

  // The field caption, the beam's name in the plan: pink while it cannot be kept (also when the
  // generator's caption replaces a refused one); judged with the reason when it is left, except
  // for the Send button, which judges it as it is pressed.
  connect(Edit18, &QLineEdit::textChanged, this, [this] { MarkRefused(Edit18, CaptionRefusal().Edit != nullptr); });
  connect(Edit18, &QLineEdit::editingFinished, this, [this] {
    if (closed_ || QApplication::focusWidget() == BitBtn1 || !Edit18->isVisible()) return;
    if (const TEditRefusal refused = CaptionRefusal(); refused.Edit) RefuseInput(refused.Edit, refused.Reason);
  });

  // The department and the patient: pink while what is typed or pasted cannot be kept; judged
  // with the reason on the screen when the department or a patient edit is left.
  connect(Edit10, &QLineEdit::textEdited, this,
          [this] { MarkRefused(Edit10, !PlainSpelledTextRefusal(Edit10->text().trimmed()).isEmpty()); });
  for (QLineEdit* e : {Edit6, Edit7, Edit5}) {
    connect(e, &QLineEdit::textEdited, this, [this] { MarkPatientEdits(*this); });
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      // As the window goes, the edit loses the focus: the close has judged the patient already.
      if (closed_) return;
      // Left for the Send button, which judges the patient as it is pressed and says why: one
      // press, one box. Left with its page, the edit is out of view and a box over the other page
      // would name no field the user sees: it stays pink, and Send (or the close, when the patient
      // is to be the default) says why.
      if (QApplication::focusWidget() == BitBtn1 || !e->isVisible()) return;
      if (const TEditRefusal refused = PatientRefusal(e); refused.Edit) RefuseInput(refused.Edit, refused.Reason);
    });
  }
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
    ShowService(*this, *SelDCMS);
    BBK4->setEnabled(true);
  }
  MarkServiceEdits(*this);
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
    ShowService(*this, *SelDCMS);
    ComboBox5->setCurrentIndex(DestinationCodeOf(SelDCMS) == TDestinationCode::InformationSystem ? 0 : 1);
  } else {
    BBK3->setEnabled(false);
  }
  for (QPushButton* b : {BBK1, BBK2, BBK4}) b->setEnabled(false);
  MarkServiceEdits(*this);
  Memo1->clear();
  DcmAnswer = LanguageText(2267);
  LK8->show();
  ComboBox5->show();
}

// ---------------------------------------------------------------------------------------------
// Editing one service

TQuolvaneForm::TEditRefusal TQuolvaneForm::ServiceEntryRefusal(const QString& name, const QString& aet,
                                                               const QString& address, const QString& port) const {
  const std::array<QLineEdit*, 4> edits = ServiceEdits(*this);
  const std::array<QString, 4> refusals = ServiceFieldRefusals(name, aet, port, address);
  for (size_t k = 0; k < edits.size(); ++k) {
    if (!refusals[k].isEmpty()) return {edits[k], refusals[k]};
  }
  return {};
}

bool TQuolvaneForm::IsServiceEntryInvalid(const QString& name, const QString& aet, const QString& address,
                                          const QString& port) const {
  return ServiceEntryRefusal(name, aet, address, port).Edit != nullptr;
}

void TQuolvaneForm::UpdateServiceButtons() {
  // The edit that cannot be kept shows it; Add and Change stay pressable, so that they say why.
  MarkServiceEdits(*this);
  BBK1->setEnabled(ShowsSelection(AdvStringGrid1));
  BBK2->setEnabled(true);
}

void TQuolvaneForm::ComboBox5Click() { BBK2->setEnabled(true); }

void TQuolvaneForm::BBK4Click() {
  EC8->setText(config_ ? config_->LocalIPAddress() : QString());
  MarkServiceEdits(*this);
  BBK2->setEnabled(true);
}

void TQuolvaneForm::BBK1Click() {
  Guarded("BBK1Click", [this] {
    Panel90->clear();
    FillWithButtonFace(Panel90);
    Memo1->clear();
    DcmAnswer = LanguageText(2267);
    if (const TEditRefusal refused = EditorRefusal(*this); refused.Edit) {
      RefuseInput(refused.Edit, refused.Reason);
    } else if (config_) {
      auto s = std::make_unique<TDICOMKomunikace>();
      s->ServiceName = EC5->text().trimmed();
      s->AET = EC6->text().trimmed();
      s->Port = EC7->text().trimmed().toInt();
      s->Add = EC8->text().trimmed();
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

void TQuolvaneForm::BBK2Click() { ChangeService(QString()); }

bool TQuolvaneForm::ChangeService(const QString& lead) {
  bool changed = false;
  Guarded("BBK2Click", [&] {
    Panel90->clear();
    FillWithButtonFace(Panel90);
    Memo1->clear();
    DcmAnswer = LanguageText(2267);
    if (const TEditRefusal refused = EditorRefusal(*this); refused.Edit) {
      RefuseInput(refused.Edit, WithLead(lead, refused.Reason));
    } else if (!config_ || !SelDCMS) {
      Desktop().Beep();
      VmRMessageBox(LanguageText(1820), QString(), 0, kWarningIcon, -1, -1);
    } else {
      SelDCMS->ServiceName = EC5->text().trimmed();
      SelDCMS->AET = EC6->text().trimmed();
      SelDCMS->Port = EC7->text().trimmed().toInt();
      SelDCMS->Add = EC8->text().trimmed();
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
      changed = true;
    }
    SetEchoButtonTexts();
  });
  return changed;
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
  // A stored patient the plan cannot carry is shown whole and refused at Send with the reason.
  ShowStored(Edit6, field(0), kLongStringLength - 1);
  ShowStored(Edit7, field(1), kLongStringLength - 1);
  ShowStored(Edit5, field(2), kLongStringLength);
  MarkPatientEdits(*this);
}

TQuolvaneForm::TEditRefusal TQuolvaneForm::PatientRefusal(QLineEdit* only) const {
  const QString given = Edit6->text().trimmed(), family = Edit7->text().trimmed(), id = Edit5->text().trimmed();
  const std::array<std::pair<QLineEdit*, QString>, 3> fields{{
      {Edit6, InputRefusal(given, kNamePartRules)},
      {Edit7, InputRefusal(family, kNamePartRules)},
      {Edit5, InputRefusal(id, kPatientIDRules)},
  }};
  for (const auto& [edit, refusal] : fields) {
    if ((!only || only == edit) && !refusal.isEmpty()) return {edit, refusal};
  }
  if (only == Edit5) return {};
  // Patient's Name as the plan writes it: family^given.
  const qsizetype written = WrittenLength(family) + 1 + WrittenLength(given);
  if (written <= kLongStringLength) return {};
  return {only ? only : Edit6, LanguageText(3176).arg(written).arg(kLongStringLength)};
}

bool TQuolvaneForm::StoreDefaultPatient(const QString& lead) {
  if (!config_) return false;
  if (const TEditRefusal refused = PatientRefusal(); refused.Edit) {
    RefuseInput(refused.Edit, WithLead(lead, refused.Reason));
    return false;
  }
  config_->DefaultPac = Edit6->text().trimmed() + u'#' + Edit7->text().trimmed() + u'#' + Edit5->text().trimmed();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Department

bool TQuolvaneForm::ApplyDepartment(const QString& lead) {
  // Only what the user typed or pasted since the department was shown or applied is pending.
  if (!config_ || !Edit10->isModified()) return true;
  const QString department = Edit10->text().trimmed();
  if (const QString refusal = PlainSpelledTextRefusal(department); !refusal.isEmpty()) {
    RefuseInput(Edit10, WithLead(lead, refusal));
    return false;
  }
  config_->Pracoviste = department;
  // The plan writer takes the department from the common settings: the next plan carries it.
  if (CommonData) CommonData->setDepartment(department);
  Edit10->setModified(false);
  MarkRefused(Edit10, false);
  return true;
}

void TQuolvaneForm::ShowDepartment() {
  if (!config_) return;
  // Longer than the edit takes, it is shown whole, not cut; it is written back as it was unless
  // the user changes it, and refused at Send where the plan would carry it.
  ShowStored(Edit10, config_->Pracoviste, kLongStringLength);
  MarkRefused(Edit10, !PlainSpelledTextRefusal(config_->Pracoviste).isEmpty());
}

TQuolvaneForm::TEditRefusal TQuolvaneForm::CaptionRefusal() const { return CaptionRefusal(Edit18->text().trimmed()); }

TQuolvaneForm::TEditRefusal TQuolvaneForm::CaptionRefusal(const QString& name) const {
  const QString refusal = PlainSpelledTextRefusal(name);
  if (refusal.isEmpty()) return {};
  // A name other than the edit's own text is told by its name, quoted as the language quotes.
  return {Edit18, name == Edit18->text().trimmed() ? refusal : LanguageText(3209).arg(name, refusal)};
}

TQuolvaneForm::TEditRefusal TQuolvaneForm::PlanDepartmentRefusal(const TDICOMKomunikace* destination) const {
  if (!CommonData || !WritesInstitution(DestinationCodeOf(destination))) return {};
  const QString refusal = PlainSpelledTextRefusal(CommonData->Department());
  if (refusal.isEmpty()) return {};
  return {Edit10, LanguageText(3181) + u' ' + refusal};
}
