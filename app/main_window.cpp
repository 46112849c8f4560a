#include "app/main_window.h"

#include "app/designed_colours.h"
#include "app/form_controls.h"
#include "app/input_rules.h"
#include "app/paint_box.h"
#include "app/user_folder.h"
#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
#include "core/station_info.h"
#include "core/text_scanner.h"
#include "dicom/data_elements.h"
#include "dicom/dicom_nodes.h"
#include "machines/machine_collection.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "ct/study.h"
#include "plan/plan.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

// The status panels under a beam's-eye view share the view's width: the segment and its MU, the
// leaves and angles, the MU totals.
const std::vector<int32_t> kPreviewPanelWidths = {100, 150, 120};
const std::vector<int32_t> kPreviewPanelStretches = {5, 7, 6};

template <class W, class... Args>
W* Named(QWidget* parent, const char* name, Args&&... args) {
  W* w = new W(std::forward<Args>(args)..., parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QLabel* Caption(QWidget* parent, const char* name, const QString& text = {}) {
  QLabel* l = Named<QLabel>(parent, name);
  l->setText(text);
  return l;
}

QLineEdit* ParameterEdit(QWidget* parent, const char* name, const QString& text) {
  QLineEdit* e = Named<QLineEdit>(parent, name);
  e->setText(text);
  e->setAlignment(Qt::AlignCenter);
  e->setStyleSheet(DesignedEditStyle(TDesignedColour::Cream));
  e->setMaximumWidth(80);
  return e;
}

QFrame* Panel(QWidget* parent, const char* name) {
  QFrame* f = Named<QFrame>(parent, name);
  f->setFrameShape(QFrame::NoFrame);
  return f;
}

// A grid whose row 0 is its header row, as the grids of the configuration page show it.
QTableWidget* Grid(QWidget* parent, const char* name, int rows, int columns) {
  QTableWidget* g = Named<QTableWidget>(parent, name, rows, columns);
  g->horizontalHeader()->hide();
  g->verticalHeader()->hide();
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  return g;
}

void SetCell(QTableWidget* g, int row, int column, const QString& text) {
  QTableWidgetItem* item = g->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    item->setTextAlignment(Qt::AlignCenter);
    if (row == 0) item->setFlags(Qt::ItemIsEnabled);
    g->setItem(row, column, item);
  }
  item->setText(text);
}

void AddRow(QGridLayout* grid, int row, QWidget* label, QWidget* field, QWidget* extra = nullptr) {
  grid->addWidget(label, row, 0);
  grid->addWidget(field, row, 1);
  if (extra) grid->addWidget(extra, row, 2);
}

}  // namespace

TQuolvaneForm::TQuolvaneForm(const QString& localIPAddress, TConfigReader reader, QWidget* parent)
    : QWidget(parent), localIPAddress_(localIPAddress), reader_(std::move(reader)) {
  setObjectName(u"QuolvaneForm"_qs);
  BuildControls();
  FitToScreen(WindowFrameRoom(*this));
}

TQuolvaneForm::~TQuolvaneForm() {
  // Nothing of this window may run once its destructor has begun: QWidget's destructor deletes
  // the controls after this class's members are gone, and an edit losing the focus or a list
  // emptying as it goes would reach the half-destroyed window through the parameter edits'
  // filter or through a connection to the window.
  delete parameterEditEvents_;
  parameterEditEvents_ = nullptr;
  for (TAcceleratedPaintBox* box : {AcceleratedPaintBox1, AcceleratedPaintBox2, AcceleratedPaintBox3, AcceleratedPaintBox4}) {
    box->OnResize = nullptr;
  }
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
  QObject::disconnect(focusFollower_);
  // A running association must not outlive the window it reports to.
  CancelAssociation();
  if (associationWorker_.joinable()) associationWorker_.join();
  // The canvases draw on the paint boxes' pictures: they go first.
  for (auto& c : XCanvas) c.reset();
}

// ---------------------------------------------------------------------------------------------
// Controls

void TQuolvaneForm::BuildControls() {
  Timer1 = Named<QTimer>(this, "Timer1");
  Timer1->setInterval(1000);
  Timer1->setSingleShot(false);
  connect(Timer1, &QTimer::timeout, this, &TQuolvaneForm::Timer1Timer);
  Timer2 = Named<QTimer>(this, "Timer2");
  Timer2->setInterval(5000);
  connect(Timer2, &QTimer::timeout, this, &TQuolvaneForm::Timer2Timer);

  // Both halves lie in one scroll area that fills the window: where the window is at least as
  // large as the halves need, nothing scrolls and they lie as they always did.
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  ContentScroll = Named<QScrollArea>(this, "ContentScroll");
  ContentScroll->setFrameShape(QFrame::NoFrame);
  ContentScroll->setWidgetResizable(true);
  // A click on the window's blank room leaves the keyboard where it was, as it always did: an
  // edit is left only for another control.
  ContentScroll->setFocusPolicy(Qt::NoFocus);
  frame->addWidget(ContentScroll);
  QWidget* content = Named<QWidget>(ContentScroll, "Content");
  ContentScroll->setWidget(content);
  // A control that takes the keyboard, by Tab or from the program (a refused edit), is brought
  // into view. One taking it from a mouse press is left where the user sees it: moving it under
  // the pointer before the release would turn the click on its visible part into no click.
  focusFollower_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (!now || !ContentScroll->widget()->isAncestorOf(now)) return;
    if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
    // The whole control as far as the view holds it (a grid's header row too, not only its
    // current cell), then its cursor or current item.
    const QRect at(now->mapTo(ContentScroll->widget(), QPoint(0, 0)), now->size());
    const QSize view = ContentScroll->viewport()->size();
    ContentScroll->ensureVisible(at.center().x(), at.center().y(), std::min(at.width() / 2 + 10, view.width() / 2),
                                 std::min(at.height() / 2 + 10, view.height() / 2));
    ContentScroll->ensureWidgetVisible(now, 10, 10);
  });

  auto* root = new QHBoxLayout(content);
  // The margins a window's own layout has, which the halves always had around them.
  root->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this),
                           style()->pixelMetric(QStyle::PM_LayoutTopMargin, nullptr, this),
                           style()->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, this),
                           style()->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, this));
  // Left half: test family, pattern list and the previews; the maximised previews lie over it.
  QFrame* left = Panel(content, "LeftPanel");
  auto* leftGrid = new QGridLayout(left);
  leftGrid->setContentsMargins(0, 0, 0, 0);
  QWidget* normal = new QWidget(left);
  auto* normalBox = new QVBoxLayout(normal);
  normalBox->setContentsMargins(0, 0, 0, 0);
  TabControl1 = Named<QTabBar>(normal, "TabControl1");
  for (int i = 0; i < 4; ++i) TabControl1->addTab(QString());
  RadioGroup2 = Named<TRadioGroup>(normal, "RadioGroup2");
  normalBox->addWidget(TabControl1);
  normalBox->addWidget(RadioGroup2);
  normalBox->addWidget(BuildPreviews(), 1);
  leftGrid->addWidget(normal, 0, 0);
  leftGrid->addWidget(Panel2, 0, 0);
  root->addWidget(left, 1);

  PageControl1 = Named<QTabWidget>(content, "PageControl1");
  ExportToLinac_TabSheet = BuildExportPage();
  TabSheet_Configuration = BuildConfigurationPage();
  PageControl1->addTab(ExportToLinac_TabSheet, QString());
  PageControl1->addTab(TabSheet_Configuration, QString());
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
    const bool byUser = !switchingInCode_ && page != currentPage_;
    currentPage_ = page;
    if (!byUser) return;
    // The configuration is written as the page changes; the switch is always allowed.
    PageControl1Changing();
    PageControl1Change();
  });
  root->addWidget(PageControl1, 1);

  connect(RadioGroup3, &TRadioGroup::Click, this, &TQuolvaneForm::RadioGroup3Click);
  connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &TQuolvaneForm::BitBtn2Click);
  ConnectPreviews();
  ConnectEditing();  // parameter edits, pattern choices and the multi-field plan
  ConnectSendAndConfiguration();
}

QWidget* TQuolvaneForm::BuildPreviews() {
  QWidget* host = new QWidget;
  auto* box = new QHBoxLayout(host);
  box->setContentsMargins(0, 0, 0, 0);
  const auto paintBox = [](QWidget* parent, const char* name) {
    auto* b = Named<TAcceleratedPaintBox>(parent, name);
    b->SetColor(0);
    b->setMinimumSize(50, 50);
    return b;
  };
  const auto zoom = [](QWidget* parent, const char* name) {
    QScrollBar* s = Named<QScrollBar>(parent, name, Qt::Vertical);
    s->setRange(10, 200);
    s->setValue(10);
    s->setPageStep(0);
    return s;
  };
  const auto gantryCaption = [](QWidget* parent, const char* name) {
    QLabel* l = Caption(parent, name);
    l->setAlignment(Qt::AlignCenter);
    return l;
  };
  const auto button = [](QWidget* parent, const char* name, const QString& text) {
    QToolButton* b = Named<QToolButton>(parent, name);
    b->setText(text);
    return b;
  };

  // The normal pair: the beam's-eye view, and beside it its zoom, the buttons and the gantry view.
  Splitter1 = Named<QSplitter>(host, "Splitter1", Qt::Horizontal);
  QWidget* bevHost = new QWidget(Splitter1);
  auto* bevBox = new QVBoxLayout(bevHost);
  bevBox->setContentsMargins(0, 0, 0, 0);
  AcceleratedPaintBox1 = paintBox(bevHost, "AcceleratedPaintBox1");
  StatusBar2 = Named<TStatusBar>(bevHost, "StatusBar2");
  StatusBar2->SetPanelWidths(kPreviewPanelWidths, Qt::AlignHCenter, kPreviewPanelStretches);
  bevBox->addWidget(AcceleratedPaintBox1, 1);
  bevBox->addWidget(StatusBar2);
  QWidget* column = new QWidget(Splitter1);
  auto* columnBox = new QGridLayout(column);
  ScrollBar1 = zoom(column, "ScrollBar1");
  SpeedButton1 = button(column, "SpeedButton1", QString());
  SpeedButton3 = button(column, "SpeedButton3", u"<"_qs);
  SpeedButton4 = button(column, "SpeedButton4", u">"_qs);
  Panel30 = gantryCaption(column, "Panel30");
  AcceleratedPaintBox3 = paintBox(column, "AcceleratedPaintBox3");
  AcceleratedPaintBox3->setFixedSize(150, 167);
  columnBox->addWidget(ScrollBar1, 0, 0, 4, 1);
  columnBox->addWidget(SpeedButton1, 0, 1, 1, 2);
  columnBox->addWidget(SpeedButton3, 1, 1);
  columnBox->addWidget(SpeedButton4, 1, 2);
  columnBox->addWidget(Panel30, 2, 1, 1, 2);
  columnBox->addWidget(AcceleratedPaintBox3, 3, 1, 1, 2);
  Splitter1->setStretchFactor(0, 1);
  box->addWidget(Splitter1);

  // The maximised pair, over the whole left half while shown.
  Panel2 = Panel(nullptr, "Panel2");
  Panel2->setAutoFillBackground(true);
  auto* maxBox = new QVBoxLayout(Panel2);
  Splitter2 = Named<QSplitter>(Panel2, "Splitter2", Qt::Vertical);
  QWidget* maxBev = new QWidget(Splitter2);
  auto* maxBevBox = new QGridLayout(maxBev);
  AcceleratedPaintBox2 = paintBox(maxBev, "AcceleratedPaintBox2");
  ScrollBar2 = zoom(maxBev, "ScrollBar2");
  StatusBar3 = Named<TStatusBar>(maxBev, "StatusBar3");
  StatusBar3->SetPanelWidths(kPreviewPanelWidths, Qt::AlignHCenter, kPreviewPanelStretches);
  maxBevBox->addWidget(AcceleratedPaintBox2, 0, 0);
  maxBevBox->addWidget(ScrollBar2, 0, 1);
  maxBevBox->addWidget(StatusBar3, 1, 0, 1, 2);
  QWidget* maxBelow = new QWidget(Splitter2);
  auto* maxBelowBox = new QGridLayout(maxBelow);
  Panel11 = gantryCaption(maxBelow, "Panel11");
  AcceleratedPaintBox4 = paintBox(maxBelow, "AcceleratedPaintBox4");
  SpeedButton2 = button(maxBelow, "SpeedButton2", QString());
  SpeedButton5 = button(maxBelow, "SpeedButton5", u"<"_qs);
  SpeedButton6 = button(maxBelow, "SpeedButton6", u">"_qs);
  maxBelowBox->addWidget(Panel11, 0, 0);
  maxBelowBox->addWidget(AcceleratedPaintBox4, 1, 0, 3, 1);
  maxBelowBox->addWidget(SpeedButton2, 1, 1, 1, 2);
  maxBelowBox->addWidget(SpeedButton5, 2, 1);
  maxBelowBox->addWidget(SpeedButton6, 2, 2);
  // The room below the caption and the buttons is the gantry view's.
  Panel11->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  maxBelowBox->setRowStretch(3, 1);
  // The gantry view keeps a third of the maximised page, never a thin strip.
  Splitter2->setStretchFactor(0, 2);
  Splitter2->setStretchFactor(1, 1);
  maxBox->addWidget(Splitter2);
  Panel2->hide();
  return host;
}

QWidget* TQuolvaneForm::BuildExportPage() {
  QWidget* page = new QWidget;
  page->setObjectName(u"ExportToLinac_TabSheet"_qs);
  auto* pageBox = new QVBoxLayout(page);

  auto* machines = new QGridLayout;
  Label1 = Caption(page, "Label1");
  Label2 = Caption(page, "Label2");
  Label3 = Caption(page, "Label3");
  ComboBox1 = Named<QComboBox>(page, "ComboBox1");
  ComboBox2 = Named<QComboBox>(page, "ComboBox2");
  ComboBox3 = Named<QComboBox>(page, "ComboBox3");
  AddRow(machines, 0, Label1, ComboBox1);
  AddRow(machines, 1, Label2, ComboBox2);
  AddRow(machines, 2, Label3, ComboBox3);
  pageBox->addLayout(machines);

  // The test parameters, all on Panel5.
  Panel5 = Panel(page, "Panel5");
  auto* params = new QVBoxLayout(Panel5);
  Label19 = Caption(Panel5, "Label19");
  params->addWidget(Label19);

  Panel21 = Panel(Panel5, "Panel21");
  auto* angles = new QGridLayout(Panel21);
  Label25 = Caption(Panel21, "Label25");
  Edit1 = ParameterEdit(Panel21, "Edit1", u"0"_qs);
  Label5 = Caption(Panel21, "Label5");
  Edit4 = ParameterEdit(Panel21, "Edit4", u"0"_qs);
  Label26 = Caption(Panel21, "Label26");
  Edit2 = ParameterEdit(Panel21, "Edit2", u"0"_qs);
  Panel33 = Panel(Panel21, "Panel33");
  auto* allAngles = new QVBoxLayout(Panel33);
  allAngles->setContentsMargins(0, 0, 0, 0);
  CheckBox2 = Named<QCheckBox>(Panel33, "CheckBox2");
  CheckBox3 = Named<QCheckBox>(Panel33, "CheckBox3");
  allAngles->addWidget(CheckBox2);
  allAngles->addWidget(CheckBox3);
  angles->addWidget(Label25, 0, 0);
  angles->addWidget(Edit1, 0, 1);
  angles->addWidget(Label5, 0, 2);
  angles->addWidget(Edit4, 0, 3);
  angles->addWidget(Label26, 1, 0);
  angles->addWidget(Edit2, 1, 1);
  angles->addWidget(Panel33, 0, 4, 2, 1);
  Label5->hide();  // the stop angle belongs to arcs only
  Edit4->hide();
  params->addWidget(Panel21);

  Panel25 = Panel(Panel5, "Panel25");
  auto* field = new QHBoxLayout(Panel25);
  Label29 = Caption(Panel25, "Label29");
  Edit13 = ParameterEdit(Panel25, "Edit13", u"100"_qs);
  Edit14 = ParameterEdit(Panel25, "Edit14", u"100"_qs);
  field->addWidget(Label29);
  field->addWidget(new QLabel(u"X"_qs, Panel25));
  field->addWidget(Edit13);
  field->addWidget(new QLabel(u"Y"_qs, Panel25));
  field->addWidget(Edit14);
  field->addWidget(new QLabel(u"mm"_qs, Panel25));
  params->addWidget(Panel25);

  Panel26 = Panel(Panel5, "Panel26");
  auto* gap = new QHBoxLayout(Panel26);
  Label30 = Caption(Panel26, "Label30");
  Edit15 = ParameterEdit(Panel26, "Edit15", u"100"_qs);
  Panel19 = Panel(Panel26, "Panel19");
  auto* distance = new QHBoxLayout(Panel19);
  Label31 = Caption(Panel19, "Label31");
  Edit20 = ParameterEdit(Panel19, "Edit20", u"30"_qs);
  distance->addWidget(Label31);
  distance->addWidget(Edit20);
  distance->addWidget(new QLabel(u"mm"_qs, Panel19));
  gap->addWidget(Label30);
  gap->addWidget(Edit15);
  gap->addWidget(new QLabel(u"mm"_qs, Panel26));
  gap->addWidget(Panel19);
  params->addWidget(Panel26);

  Panel27 = Panel(Panel5, "Panel27");
  auto* mu = new QHBoxLayout(Panel27);
  Label4 = Caption(Panel27, "Label4");
  Edit3 = ParameterEdit(Panel27, "Edit3", u"20"_qs);
  mu->addWidget(Label4);
  mu->addWidget(Edit3);
  params->addWidget(Panel27);

  Panel28 = Panel(Panel5, "Panel28");
  auto* segments = new QHBoxLayout(Panel28);
  Edit16 = ParameterEdit(Panel28, "Edit16", u"20"_qs);
  SegmentCountCaption = Caption(Panel28, "SegmentCountCaption");
  segments->addWidget(SegmentCountCaption);
  segments->addWidget(Edit16);
  params->addWidget(Panel28);

  Panel4 = Panel(Panel5, "Panel4");
  auto* detector = new QHBoxLayout(Panel4);
  CheckBox4 = Named<QCheckBox>(Panel4, "CheckBox4");
  detector->addWidget(CheckBox4);
  params->addWidget(Panel4);

  Panel34 = Panel(Panel5, "Panel34");
  auto* arc = new QHBoxLayout(Panel34);
  CheckBox5 = Named<QCheckBox>(Panel34, "CheckBox5");
  CheckBox6 = Named<QCheckBox>(Panel34, "CheckBox6");
  CheckBox6->setText(u"CW"_qs);
  CheckBox6->setChecked(true);
  CheckBox6->hide();
  CheckBox7 = Named<QCheckBox>(Panel34, "CheckBox7");
  CheckBox7->setText(u"CCW"_qs);
  CheckBox7->hide();
  arc->addWidget(CheckBox5);
  arc->addWidget(CheckBox6);
  arc->addWidget(CheckBox7);
  params->addWidget(Panel34);

  RadioGroup1 = Named<TRadioGroup>(Panel5, "RadioGroup1");
  RadioGroup1->SetItems({u"X1 leaf bank"_qs, u"X2 leaf bank"_qs});
  params->addWidget(RadioGroup1);

  Panel35 = Panel(Panel5, "Panel35");
  auto* doseRate = new QHBoxLayout(Panel35);
  Edit19 = ParameterEdit(Panel35, "Edit19", QString());
  Label27 = Caption(Panel35, "Label27");
  DoseRateCaption = Caption(Panel35, "DoseRateCaption");
  doseRate->addWidget(DoseRateCaption);
  doseRate->addWidget(Edit19);
  doseRate->addWidget(Label27);
  params->addWidget(Panel35);
  pageBox->addWidget(Panel5);

  // Patient, field and destination.
  auto* patient = new QGridLayout;
  Label7 = Caption(page, "Label7");
  Label8 = Caption(page, "Label8");
  Label9 = Caption(page, "Label9");
  Label10 = Caption(page, "Label10");
  Label11 = Caption(page, "Label11");
  // No edit holds more than its element of the plan keeps: Patient ID 64 characters, the two
  // names together 64 with the sign between them (so each at most 63).
  Edit5 = Named<QLineEdit>(page, "Edit5");
  Edit5->setMaxLength(64);
  Edit6 = Named<QLineEdit>(page, "Edit6");
  Edit6->setMaxLength(63);
  Edit7 = Named<QLineEdit>(page, "Edit7");
  Edit7->setMaxLength(63);
  Edit17 = Named<QLineEdit>(page, "Edit17");
  Edit18 = Named<QLineEdit>(page, "Edit18");
  CheckBox8 = Named<QCheckBox>(page, "CheckBox8");
  AddRow(patient, 0, Label8, Edit6);
  AddRow(patient, 1, Label9, Edit7);
  AddRow(patient, 2, Label7, Edit5, CheckBox8);
  AddRow(patient, 3, Label10, Edit17);
  AddRow(patient, 4, Label11, Edit18);
  pageBox->addLayout(patient);

  auto* send = new QGridLayout;
  Label6 = Caption(page, "Label6");
  ListBox1 = Named<QListWidget>(page, "ListBox1");
  ListBox1->setMaximumHeight(80);
  CheckBox1 = Named<QCheckBox>(page, "CheckBox1");
  BitBtn1 = Named<QPushButton>(page, "BitBtn1");
  CancelSendButton = Named<QPushButton>(page, "CancelSendButton");
  CancelSendButton->setEnabled(false);
  ProgressBar1 = Named<QProgressBar>(page, "ProgressBar1");
  ProgressBar1->setValue(0);
  send->addWidget(Label6, 0, 0);
  send->addWidget(ListBox1, 1, 0, 3, 1);
  send->addWidget(CheckBox1, 1, 1);
  send->addWidget(BitBtn1, 2, 1);
  send->addWidget(CancelSendButton, 3, 1);
  send->addWidget(ProgressBar1, 4, 0, 1, 2);
  pageBox->addLayout(send);

  // The multi-field plan.
  auto* multi = new QGridLayout;
  Label13 = Caption(page, "Label13");
  ListBox4 = Named<QListWidget>(page, "ListBox4");
  ListBox4->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListBox4->setMaximumHeight(100);
  SpeedButton7 = Named<QToolButton>(page, "SpeedButton7");
  SpeedButton7->setArrowType(Qt::UpArrow);
  SpeedButton8 = Named<QToolButton>(page, "SpeedButton8");
  SpeedButton8->setArrowType(Qt::DownArrow);
  SpeedButton9 = Named<QToolButton>(page, "SpeedButton9");
  SpeedButton9->setText(u"X"_qs);
  for (QToolButton* b : {SpeedButton7, SpeedButton8, SpeedButton9}) b->setEnabled(false);
  BitBtn3 = Named<QPushButton>(page, "BitBtn3");
  multi->addWidget(SpeedButton7, 0, 0);
  multi->addWidget(SpeedButton8, 0, 1);
  multi->addWidget(SpeedButton9, 0, 2);
  multi->addWidget(ListBox4, 1, 0, 1, 4);
  multi->addWidget(BitBtn3, 2, 0, 1, 2);
  pageBox->addLayout(multi);
  Label13->hide();  // the compatible machines are labelled by Label3 on this page

  // Tight margins inside the page, so the whole page fits the window's height.
  for (QLayout* l : page->findChildren<QLayout*>()) {
    l->setContentsMargins(2, 1, 2, 1);
    l->setSpacing(3);
  }
  pageBox->addStretch(1);
  StatusBar4 = Named<TStatusBar>(page, "StatusBar4");
  // The first panel, where the outcome of a send stands, takes the page's remaining width.
  StatusBar4->SetPanelWidths({300, 300, 100}, Qt::AlignLeft, {1, 0, 0});
  pageBox->addWidget(StatusBar4);
  return page;
}

QWidget* TQuolvaneForm::BuildConfigurationPage() {
  QWidget* page = new QWidget;
  page->setObjectName(u"TabSheet_Configuration"_qs);
  auto* pageBox = new QVBoxLayout(page);

  // DICOM services.
  LK3 = Caption(page, "LK3");
  pageBox->addWidget(LK3);
  LK12 = Caption(page, "LK12");
  AdvStringGrid5 = Grid(page, "AdvStringGrid5", 2, 6);
  AdvStringGrid5->setMaximumHeight(70);
  LK13 = Caption(page, "LK13");
  AdvStringGrid1 = Grid(page, "AdvStringGrid1", 2, 6);
  Panel90 = Caption(page, "Panel90");
  Panel90->setFrameShape(QFrame::Panel);
  Image3 = Caption(page, "Image3");
  Image3->setFixedSize(16, 16);
  Image3->hide();
  BitBtn8 = Named<QPushButton>(page, "BitBtn8");
  BitBtn8->setText(u"\u25B2"_qs);
  BitBtn8->setEnabled(false);
  BitBtn9 = Named<QPushButton>(page, "BitBtn9");
  BitBtn9->setText(u"\u25BC"_qs);
  BitBtn9->setEnabled(false);
  auto* grids = new QGridLayout;
  grids->addWidget(LK12, 0, 0);
  grids->addWidget(AdvStringGrid5, 1, 0);
  grids->addWidget(LK13, 2, 0);
  grids->addWidget(AdvStringGrid1, 3, 0, 2, 1);
  grids->addWidget(BitBtn8, 3, 1);
  grids->addWidget(BitBtn9, 4, 1);
  grids->addWidget(Panel90, 5, 0);
  pageBox->addLayout(grids);

  auto* service = new QGridLayout;
  LK4 = Caption(page, "LK4");
  LK5 = Caption(page, "LK5");
  LK6 = Caption(page, "LK6");
  LK7 = Caption(page, "LK7");
  LK8 = Caption(page, "LK8");
  EC5 = Named<QLineEdit>(page, "EC5");
  EC5->setMaxLength(40);
  EC6 = Named<QLineEdit>(page, "EC6");
  EC6->setMaxLength(16);  // an AE title
  EC7 = Named<QLineEdit>(page, "EC7");
  EC7->setMaxLength(5);  // 1 to 65535
  EC8 = Named<QLineEdit>(page, "EC8");
  EC8->setMaxLength(253);  // the longest host name
  ComboBox5 = Named<QComboBox>(page, "ComboBox5");
  ComboBox5->addItems({u"Korvyn"_qs, u"Other"_qs});
  BBK1 = Named<QPushButton>(page, "BBK1");
  BBK2 = Named<QPushButton>(page, "BBK2");
  BBK3 = Named<QPushButton>(page, "BBK3");
  BBK4 = Named<QPushButton>(page, "BBK4");
  BBK4->setEnabled(false);
  BitBtn12 = Named<QPushButton>(page, "BitBtn12");
  Memo1 = Named<QPlainTextEdit>(page, "Memo1");
  Memo1->setReadOnly(true);
  Memo1->hide();
  AddRow(service, 0, LK4, EC5, BBK1);
  AddRow(service, 1, LK5, EC6, BBK2);
  AddRow(service, 2, LK6, EC7, BBK3);
  AddRow(service, 3, LK7, EC8, BBK4);
  AddRow(service, 4, LK8, ComboBox5, BitBtn12);
  service->addWidget(Memo1, 5, 0, 1, 3);
  pageBox->addLayout(service);

  // Linacs.
  auto* linacs = new QGridLayout;
  AdvStringGrid2 = Grid(page, "AdvStringGrid2", 1, 2);
  // A row chosen with the keys is chosen as by a click: the editor shows the linac that Change
  // and Remove then act on. (The program chooses rows without this signal, and loads or keeps the
  // editor itself.)
  connect(AdvStringGrid2, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow) {
    if (row != previousRow) AdvStringGrid2Click();
  });
  BitBtn6 = Named<QPushButton>(page, "BitBtn6");
  BitBtn6->setText(u"\u25B2"_qs);
  BitBtn6->setEnabled(false);
  BitBtn7 = Named<QPushButton>(page, "BitBtn7");
  BitBtn7->setText(u"\u25BC"_qs);
  BitBtn7->setEnabled(false);
  BBK5 = Named<QPushButton>(page, "BBK5");
  BBK6 = Named<QPushButton>(page, "BBK6");
  BBK7 = Named<QPushButton>(page, "BBK7");
  linacs->addWidget(AdvStringGrid2, 0, 0, 3, 1);
  linacs->addWidget(BitBtn6, 0, 1);
  linacs->addWidget(BitBtn7, 1, 1);
  auto* linacButtons = new QHBoxLayout;
  linacButtons->addWidget(BBK5);
  linacButtons->addWidget(BBK6);
  linacButtons->addWidget(BBK7);
  linacs->addLayout(linacButtons, 3, 0, 1, 2);

  auto* editor = new QGridLayout;
  Label15 = Caption(page, "Label15");
  Edit11 = Named<QLineEdit>(page, "Edit11");
  Label14 = Caption(page, "Label14");
  ComboBox4 = Named<QComboBox>(page, "ComboBox4");
  ComboBox4->addItems({u"Ostrel HD (160 MLC leaves)"_qs, u"Talvex (80 MLC Leaves)"_qs, u"Calvaro (MR Linac)"_qs});
  ListBox2 = Named<QListWidget>(page, "ListBox2");
  Edit8 = Named<QLineEdit>(page, "Edit8");
  Edit8->setMaxLength(16);  // an alias is the machine name a plan carries: 16 characters
  BBK10 = Named<QPushButton>(page, "BBK10");
  BBK11 = Named<QPushButton>(page, "BBK11");
  Label16 = Caption(page, "Label16");
  Label22 = Caption(page, "Label22");
  ListBox3 = Named<QListWidget>(page, "ListBox3");
  Edit12 = Named<QLineEdit>(page, "Edit12");
  Edit12->setMaxLength(40);
  BBK12 = Named<QPushButton>(page, "BBK12");
  BBK13 = Named<QPushButton>(page, "BBK13");
  Label12 = Caption(page, "Label12");
  Edit9 = Named<QLineEdit>(page, "Edit9");
  Edit9->setText(u"5"_qs);
  // Typed or set by the arrows, the gap is one value.
  connect(Edit9, &QLineEdit::textEdited, this, [this] { Edit9Change(); });
  UpDown1 = Named<QSpinBox>(page, "UpDown1");
  UpDown1->setRange(0, 10);
  UpDown1->setValue(5);
  Label17 = Caption(page, "Label17");
  Edit10 = Named<QLineEdit>(page, "Edit10");
  Edit10->setMaxLength(64);  // the plan's Institution Name
  AddRow(editor, 0, Label15, Edit11);
  AddRow(editor, 1, Label14, ComboBox4);
  AliasesCaption = Caption(page, "AliasesCaption");
  editor->addWidget(AliasesCaption, 2, 0);
  editor->addWidget(ListBox2, 2, 1, 2, 1);
  editor->addWidget(Edit8, 4, 1);
  editor->addWidget(BBK10, 4, 2);
  editor->addWidget(BBK11, 3, 2);
  editor->addWidget(Label16, 5, 0);
  editor->addWidget(ListBox3, 5, 1, 2, 1);
  editor->addWidget(Label22, 7, 0);
  editor->addWidget(Edit12, 7, 1);
  editor->addWidget(BBK12, 7, 2);
  editor->addWidget(BBK13, 6, 2);
  AddRow(editor, 8, Label12, Edit9, UpDown1);
  AddRow(editor, 9, Label17, Edit10);
  auto* linacHalf = new QHBoxLayout;
  linacHalf->addLayout(linacs, 1);
  linacHalf->addLayout(editor, 1);
  pageBox->addLayout(linacHalf);

  for (QLayout* l : page->findChildren<QLayout*>()) {
    l->setContentsMargins(2, 1, 2, 1);
    l->setSpacing(3);
  }
  RadioGroup3 = Named<TRadioGroup>(page, "RadioGroup3");
  RadioGroup3->SetItems({u"English"_qs, u"Czech"_qs});
  RadioGroup3->SetItemIndex(0);
  BitBtn2 = Named<QPushButton>(page, "BitBtn2");
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(RadioGroup3);
  bottom->addStretch(1);
  bottom->addWidget(BitBtn2);
  pageBox->addLayout(bottom);
  pageBox->addStretch(1);
  return page;
}

// ---------------------------------------------------------------------------------------------
// Failures

void TQuolvaneForm::ReportFailure(const QString& method, const QString& message) {
  AppendLogLine(ErrorLogLine(method, message));
  VmRMessageBox(message, QString(), 0, 4, -1, -1);
}

void TQuolvaneForm::Guarded(const char* method, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    ReportFailure(QString::fromLatin1(method), QString::fromStdString(e.what()));
  } catch (...) {
    ReportFailure(QString::fromLatin1(method), u"unknown failure"_qs);
  }
}

void TQuolvaneForm::AppendLogLine(const QString& line) {
  if (log_) {
    log_->AppendLogLine(line);
  } else {
    TEventLog().AppendLogLine(line);  // before start-up: the log of the per-user folder
  }
}

bool TQuolvaneForm::WriteConfigurationTelling() {
  if (!config_) return false;
  if (config_->WriteConfigFile()) {
    toldWriteFailure_.clear();
    return true;
  }
  // The write has logged its failure; the user must not believe the settings were saved. One box
  // per cause: the same failure at every page switch is told once.
  if (config_->WriteError() == toldWriteFailure_) return false;
  toldWriteFailure_ = config_->WriteError();
  VmRMessageBox(LanguageText(417) + u' ' + config_->WriteError(), QString(), 0, 4, -1, -1);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void TQuolvaneForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FitToRealFrame();
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TQuolvaneForm::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  FitToRealFrame();
}

void TQuolvaneForm::FitToScreen(const QMargins& frame) {
  static constexpr QSize kDesignedClient(1800, 911);
  fittedFrame_ = frame;
  const QScreen* screen = windowHandle() && windowHandle()->screen() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    resize(kDesignedClient);
    return;
  }
  const QRect area = screen->availableGeometry();
  const QSize room = area.size().shrunkBy(frame);
  const bool designFits = kDesignedClient.width() <= room.width() && kDesignedClient.height() <= room.height();
  resize(designFits ? kDesignedClient : kDesignedClient.boundedTo(room));
  const QSize whole = size().grownBy(frame);
  // The design centres the client area; a smaller window is centred frame and all.
  const QPoint centred = designFits ? area.center() - rect().center()
                                    : area.topLeft() + QPoint((area.width() - whole.width()) / 2, (area.height() - whole.height()) / 2);
  // The frame's top-left corner is what moves a window; the whole frame stays on the area.
  move(FrameCornerWithin(centred, whole, area));
  fittedAt_ = QRect(pos(), size());
}

void TQuolvaneForm::FitToRealFrame() {
  const QWindow* handle = windowHandle();
  if (!handle || !isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
  const QMargins frame = handle->frameMargins();
  if (frame.isNull() || frame == fittedFrame_) return;
  // A window still where it was fitted is fitted again with its real frame: one fitted with a
  // title bar taller than the real frame would stay smaller than the design, or off centre,
  // where the area holds the design.
  const bool asFitted = pos() == fittedAt_.topLeft() && size() == fittedAt_.size();
  fittedFrame_ = frame;
  if (asFitted || !handle->screen() || !handle->screen()->availableGeometry().contains(frameGeometry())) FitToScreen(frame);
}

void TQuolvaneForm::closeEvent(QCloseEvent* e) {
  // Closing during a send aborts it and waits for the worker before anything is torn down.
  CancelAssociation();
  if (associationWorker_.joinable()) associationWorker_.join();
  if (!closed_) {
    closed_ = true;
    FormClose();
  }
  QWidget::closeEvent(e);
}

void TQuolvaneForm::FormShow() {
  Guarded("FormShow", [this] {
    bool read = true;
    VemrAInfo.reset();

    FSize = TPointR{100, 100};
    Shift1 = Shift2 = TPoint{};
    LX1 = LY1 = LX2 = LY2 = 0;
    GapW = 20;
    UhCol = UhPocG = UhKoncG = 0;
    FMUs = 100;
    FSgm = 0;
    DoseRate = 0;
    for (auto& c : XCanvas) c.reset();
    OzrJed = nullptr;
    Ozar = nullptr;
    SelDCMS = nullptr;
    KolExpDat.reset();
    IDD.clear();
    DcmAnswer.clear();
    ZapisDoMemo = false;

    for (QToolButton* b : {SpeedButton3, SpeedButton4, SpeedButton5, SpeedButton6}) b->setToolTip(LanguageText(963));

    TrSynt = std::string(kImplicitVRLittleEndian);
    CommonData.reset();

    if (!OpenUserFiles()) {
      // Without its settings the window would run on defaults and write them where they were
      // never read: it closes with the message on the screen.
      startupFailed_ = true;
      QTimer::singleShot(0, this, [this] { close(); });
      return;
    }
    indx = -1;
    try {
      read = reader_ ? reader_(*config_) : config_->ReadConfigFile();
    } catch (const std::exception& e) {
      // A reading cut short leaves a partial configuration: it counts as no reading, so the
      // window starts from the defaults instead of writing the partial state back later.
      AppendLogLine(ErrorLogLine(u"FormCreate"_qs, QString::fromStdString(e.what())));
      read = false;
    }
    if (!read) {
      // A damaged file was kept aside: the user learns why the window shows the defaults.
      if (const TConfigDamage& damage = config_->Damage(); !damage.Fault.isEmpty()) {
        const QString text = damage.KeptAs.isEmpty()
                                 ? LanguageText(3135).arg(config_->FileName(), damage.Fault, damage.KeepFailure)
                                 : LanguageText(3134).arg(config_->FileName(), damage.Fault, damage.KeptAs);
        VmRMessageBox(text, QString(), 0, 2, -1, -1);
      }
      config_->CreateDefaultConfiguration();
    }

    ResetStationInfo();
    CreateCommonData();
    if (!read) WriteConfigurationTelling();

    FillServiceGrids();
    FillLinacGrid();
    ShowDefaultPatient();

    ShowDepartment();
    // The configured language is the language of the captions from the start.
    if (config_->Jazyk == Eng || config_->Jazyk == Cz) {
      RadioGroup3->SetItemIndex(config_->Jazyk == Eng ? 0 : 1);
      SetLanguage(config_->Jazyk == Eng ? u"Eng"_qs : u"Cz"_qs);
    }

    if (!NaplnListBoxOzarovacu()) {
      // No usable machine: the window closes once the event loop comes round.
      startupFailed_ = true;
      QTimer::singleShot(0, this, [this] { close(); });
    } else {
      SetCaptions();
      TAcceleratedPaintBox* boxes[4] = {AcceleratedPaintBox1, AcceleratedPaintBox2, AcceleratedPaintBox3, AcceleratedPaintBox4};
      for (size_t i = 0; i < 4; ++i) XCanvas[i] = std::make_unique<TXCanvas>(boxes[i]->Canvas_p());
      ListDestinations();
      Ozar = config_->KolekceOzr ? config_->KolekceOzr->GetOzarovac(ComboBox1->currentText()) : nullptr;
      OzrJed = Ozar ? Ozar->GetSvazek(ComboBox2->currentText()) : nullptr;
      Panel2->hide();
      Timer1->start();
    }

    switchingInCode_ = true;
    PageControl1->setCurrentIndex(0);
    currentPage_ = 0;
    switchingInCode_ = false;
  });
}

bool TQuolvaneForm::OpenUserFiles() {
  QString failure;
  try {
    const QDir folder(MakeUserConfigurationFolder());
    log_ = std::make_unique<TEventLog>(folder.filePath(QString::fromLatin1(kLogFileName)));
    config_ = std::make_unique<TQuolvaneConfiguration>(folder.filePath(QString::fromLatin1(kConfigFileName)), *log_,
                                                       localIPAddress_);
    // Settings a user kept in the folder the program was started from are carried over once.
    failure = config_->TakeOver(QDir::current().filePath(QString::fromLatin1(kConfigFileName)));
  } catch (const std::exception& e) {
    failure = QString::fromStdString(e.what());
    // There is no log to write it to.
    error_output::WriteLine(ErrorLogLine(u"FormCreate"_qs, failure));
  }
  if (failure.isEmpty()) return true;
  // Nothing may write the defaults over settings that were not taken over.
  config_.reset();
  VmRMessageBox(LanguageText(417) + u' ' + failure, QString(), 0, 4, -1, -1);
  return false;
}

void TQuolvaneForm::DeleteStationFile() {
  // A station file left read-only by its writer is deleted all the same.
  QDir here = QDir::current();
  here.setFilter(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : here.entryList()) {
    if (name.compare(QString::fromLatin1(kStationFileName), Qt::CaseInsensitive) != 0) continue;
    QFile f(here.filePath(name));
    f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
    if (!f.remove()) AppendLogLine(ErrorLogLine(u"ResetStationInfo"_qs, u"Cannot delete "_qs + f.fileName() + u": "_qs + f.errorString()));
  }
}

void TQuolvaneForm::ResetStationInfo() {
  DeleteStationFile();
  // No station file is read or written: the start-up values serve.
  VemrAInfo = std::make_unique<TVemrAInfo>();
}

void TQuolvaneForm::RefuseInput(QLineEdit* edit, const QString& reason) {
  // The box takes the focus from the edit, which can end its editing and so ask for the same
  // refusal again: one refusal is shown at a time.
  if (refusalShown_) return;
  const QScopedValueRollback shown(refusalShown_, true);
  Desktop().Beep();
  if (edit) {
    MarkRefused(edit, true);
    edit->setFocus();
  }
  VmRMessageBox(reason, QString(), 0, 2, -1, -1);
  // The box took the activation: the edit has the focus again once it is gone.
  if (edit) edit->setFocus();
}

void TQuolvaneForm::MarkRefused(QLineEdit* edit, bool refused) {
  static constexpr const char* kOwnStyle = "styleBeforeRefusal";
  if (!edit || refused == ShowsRefused(edit)) return;
  if (refused) {
    edit->setProperty(kOwnStyle, edit->styleSheet());
    edit->setStyleSheet(DesignedEditStyle(TDesignedColour::RefusedPink));
  } else {
    edit->setStyleSheet(edit->property(kOwnStyle).toString());
  }
}

void TQuolvaneForm::CreateCommonData() {
  CommonData = std::make_unique<TCommonData>();
  CommonData->VytvoreniInstHodnot();
  CommonData->setDepartment(config_->Pracoviste);
  CommonData->setJazyk_p(config_->Jazyk);
  CommonData->SetLengthUnit(mm);
}

void TQuolvaneForm::Timer1Timer() {
  Timer1->stop();
  Timer1->setInterval(0);
  Guarded("Timer1Timer", [this] {
    Ozar = config_ && config_->KolekceOzr ? config_->KolekceOzr->GetOzarovac(ComboBox1->currentText()) : nullptr;
    BuildPhantomStudy();
    if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
    if (ComboBox2->count() > 0) ComboBox2->setCurrentIndex(0);
    Desktop().ProcessEvents();
    Desktop().ProcessEvents();
    ApplyPatternDefaults();
    Desktop().ProcessEvents();
    Desktop().ProcessEvents();
  });
}

void TQuolvaneForm::Timer2Timer() {
  Timer2->stop();
  for (int32_t panel = 0; panel < 3; ++panel) SetStatusText(QString(), panel);
}

void TQuolvaneForm::FormClose() {
  try {
    Timer1->stop();
    Timer2->stop();
    if (config_) {
      // Every edit still pending is kept before the file is written, or the user is told why
      // not: the department, the service being edited (as Change would apply it) and the
      // patient when it is to be the default.
      ApplyDepartment(LanguageText(3178));
      if (BBK2->isEnabled()) ChangeService(LanguageText(3179));
      if (CheckBox8->isChecked()) StoreDefaultPatient(LanguageText(3177));
      // A failed write is logged by the write itself, and shown while the window still stands:
      // the changes made since the start are lost, and the user must know it.
      if (!config_->WriteConfigFile()) {
        VmRMessageBox(LanguageText(3137).arg(config_->FileName(), config_->WriteError()), QString(), 0, 4, -1, -1);
      }
      config_->KolekceOzr.reset();
    }
    Ozar = nullptr;
    OzrJed = nullptr;
    CommonData.reset();
    VemrAInfo.reset();
    DeleteStationFile();
    for (auto& c : XCanvas) c.reset();
  } catch (...) {
    // Shutdown reports nothing.
  }
}

// ---------------------------------------------------------------------------------------------
// Pages and language

void TQuolvaneForm::PageControl1Changing() {
  Guarded("PageControl1Changing", [this] { WriteConfigurationTelling(); });
}

void TQuolvaneForm::PageControl1Change() {
  Guarded("PageControl1Change", [this] {
    if (PageControl1->currentWidget() == ExportToLinac_TabSheet) ListDestinations();
  });
}

void TQuolvaneForm::ListDestinations() {
  ListBox1->clear();
  if (!config_) return;
  // Entry 0 is the program's own node, never a destination.
  for (size_t i = 1; i < config_->DCMSList.size(); ++i) ListBox1->addItem(config_->DCMSList[i]->ServiceName);
  if (ListBox1->count() > 0) ListBox1->setCurrentRow(0);
}

void TQuolvaneForm::RadioGroup3Click() {
  Guarded("RadioGroup3Click", [this] {
    if (!config_) return;
    QString code;
    switch (RadioGroup3->ItemIndex()) {
      case 0: config_->Jazyk = Eng; code = u"Eng"_qs; break;
      case 1: config_->Jazyk = Cz; code = u"Cz"_qs; break;
      default: break;
    }
    if (CommonData) CommonData->setJazyk_p(config_->Jazyk);
    SetLanguage(code);
    SetCaptions();
  });
}

void TQuolvaneForm::SetCaptions() {
  const auto grid = [](QTableWidget* g) {
    SetCell(g, 0, 1, LanguageText(1550));
    SetCell(g, 0, 2, LanguageText(1553));
    SetCell(g, 0, 3, LanguageText(1552));
    SetCell(g, 0, 4, LanguageText(1551));
    SetCell(g, 0, 5, LanguageText(2272));
  };
  grid(AdvStringGrid1);
  grid(AdvStringGrid5);
  SetCell(AdvStringGrid2, 0, 1, LanguageText(208));
  BBK1->setText(LanguageText(653));
  BBK2->setText(LanguageText(719));
  BBK3->setText(LanguageText(615));
  BBK5->setText(LanguageText(653));
  BBK6->setText(LanguageText(719));
  BBK7->setText(LanguageText(615));
  BBK4->setText(u"IP"_qs);
  BBK4->setToolTip(LanguageText(2512));
  BBK10->setText(LanguageText(653));
  BBK11->setText(LanguageText(2079));
  BBK12->setText(LanguageText(653));
  BBK13->setText(LanguageText(2079));
  LK3->setText(LanguageText(1645));
  LK12->setText(LanguageText(773));
  LK13->setText(LanguageText(774));
  LK4->setText(LanguageText(1551));
  LK5->setText(LanguageText(1550));
  LK6->setText(LanguageText(1553));
  LK7->setText(LanguageText(1552));
  LK8->setText(LanguageText(2372));
  TabControl1->setTabText(0, LanguageText(2386));
  TabControl1->setTabText(1, LanguageText(2387));
  TabControl1->setTabText(2, LanguageText(2388));
  TabControl1->setTabText(3, LanguageText(2485));
  BitBtn1->setText(LanguageText(1582));
  CancelSendButton->setText(LanguageText(701));
  BitBtn2->setText(LanguageText(1543));
  BitBtn3->setText(LanguageText(653));
  BitBtn12->setText(LanguageText(2267) + u". "_qs + LanguageText(1221));
  Label1->setText(LanguageText(2223));
  Label2->setText(LanguageText(1157));
  Label3->setText(LanguageText(2160));
  Label4->setText(LanguageText(MUBoxText(TabControl1->currentIndex(), RadioGroup2->ItemIndex())));
  Label5->setText(LanguageText(1852) + u'/' + LanguageText(1853));
  Label6->setText(LanguageText(1169));
  Label7->setText(LanguageText(753));
  Label8->setText(LanguageText(751));
  Label9->setText(LanguageText(752));
  Label10->setText(LanguageText(84));
  Label11->setText(LanguageText(1450));
  Label12->setText(LanguageText(1596));
  Label13->setText(LanguageText(2160));
  Label14->setText(LanguageText(174));
  Label15->setText(LanguageText(208));
  Label16->setText(LanguageText(383));
  Label17->setText(LanguageText(141));
  Label19->setText(LanguageText(1072));
  Label22->setText(LanguageText(383));
  Label25->setText(LanguageText(1981));
  Label26->setText(LanguageText(2516));
  Label27->setText(u'(' + LanguageText(87) + u')');
  Label29->setText(LanguageText(923));
  Label30->setText(LanguageText(922));
  Label31->setText(LanguageText(1502));
  CheckBox1->setText(LanguageText(699));
  CheckBox2->setText(LanguageText(2349));
  CheckBox4->setText(LanguageText(2351));
  CheckBox5->setText(LanguageText(882));
  CheckBox8->setText(LanguageText(2655));
  CheckBox3->setText(CheckBox2->text());
  SpeedButton1->setText(LanguageText(3122));
  SpeedButton2->setText(LanguageText(3123));
  DoseRateCaption->setText(LanguageText(3124));
  SegmentCountCaption->setText(LanguageText(3125));
  AliasesCaption->setText(LanguageText(3126));
  ShowGantryCaption();
  RadioGroup1->setTitle(LanguageText(2517));
  ShowMachineChoices();
  RadioGroup3->setTitle(LanguageText(466));
  ScanSetText(LanguageText(476));
  RadioGroup3->Item(0)->setText(ScanFieldTo(u'/'));
  RadioGroup3->Item(1)->setText(ScanFieldTo(u'/'));
  PageControl1->setTabText(0, LanguageText(1845));
  PageControl1->setTabText(1, LanguageText(467));
  // The echo buttons speak the new language too; an answer they showed belongs to the old one.
  SetEchoButtonTexts();
  for (QTableWidget* g : {AdvStringGrid1, AdvStringGrid5, AdvStringGrid2}) FitColumnsToHeaders(g);
  // The family's patterns in the new language; the chosen pattern and its parameters stay.
  if (RadioGroup2->Count() > 0) {
    ShowPatternNames();
    // The views' status lines are drawn in the new language; the plan is the same.
    if (OzarPlan && XCanvas[0]) RedrawPreviews();
  } else {
    FillPatternList();
  }
}

// ---------------------------------------------------------------------------------------------
// Machine lists

bool TQuolvaneForm::NaplnListBoxOzarovacu() {
  bool failed = true;
  bool raised = false;
  try {
    ComboBox1->clear();
    ComboBox2->clear();
    ComboBox3->clear();
    TKolekceOzarovacu* collection = config_ ? config_->KolekceOzr.get() : nullptr;
    if (collection && collection->Count() > 0) {
      failed = false;
      for (int32_t i = 0; i < collection->Count(); ++i) {
        Ozar = collection->Ozarovac(i);
        if (Ozar->MLC) ComboBox1->addItem(Ozar->Nazev);
      }
      if (ComboBox1->count() == 0) {
        Desktop().Beep();
        failed = true;
        throw EVemraError("No treatment unit has configured MLC.");
      }
      ComboBox1->setCurrentIndex(0);
      Ozar = collection->GetOzarovac(ComboBox1->currentText());
      FillEnergyList();
      if (ComboBox2->count() == 0) {
        Desktop().Beep();
        failed = true;
        throw EVemraError("No beam has configured MLC or all beams are electron beams.");
      }
      FillCompatibleMachines();
    }
  } catch (const std::exception& e) {
    raised = true;
    failed = true;
    AppendLogLine(ErrorLogLine(u"NaplnListBoxOzarovacu"_qs, QString::fromStdString(e.what())));
  }
  if (failed && !raised) VmRMessageBox(LanguageText(1702), QString(), 0, 4, -1, -1);
  return !failed;
}

void TQuolvaneForm::FillEnergyList() {
  ComboBox2->clear();
  OzrJed = nullptr;
  if (Ozar) {
    for (int32_t i = 0; i < Ozar->PocetSvazku(); ++i) {
      const TOzrJednotka* unit = Ozar->Svazek(i);
      if (unit->Zareni != elektrony) ComboBox2->addItem(unit->KodZareni);
    }
  }
  // With no unit listed no unit is selected, so no plan is built on another machine's unit.
  if (ComboBox2->count() > 0) {
    ComboBox2->setCurrentIndex(0);
    OzrJed = Ozar->GetSvazek(ComboBox2->currentText());
  }
  for (int32_t panel = 0; panel < 3; ++panel) SetStatusText(QString(), panel);
}

void TQuolvaneForm::FillCompatibleMachines() {
  ComboBox3->clear();
  if (!Ozar) return;
  if (!Ozar->SeznamOzr.isEmpty()) {
    ComboBox3->addItems(Ozar->SeznamOzr);
  } else {
    ComboBox3->addItem(Ozar->Nazev);
  }
  ComboBox3->setCurrentIndex(0);
}

// ---------------------------------------------------------------------------------------------
// Status bar

void TQuolvaneForm::SetStatusText(const QString& text, int32_t panel) {
  if (panel < 0 || panel >= StatusBar4->PanelCount()) return;
  // The panel keeps its width whatever the text: the window keeps the size the user gave it, and
  // a text too long for the panel is shown elided with the whole text in the panel's tooltip.
  StatusBar4->SetPanelText(panel, text);
}

// ---------------------------------------------------------------------------------------------
// Configuration page

void TQuolvaneForm::BitBtn2Click() {
  Guarded("BitBtn2Click", [this] {
    if (!config_ || RefusedWhileAssociationRuns()) return;
    // The user's services and linacs are lost at one click: the user says so first.
    if (VmRMessageBox(LanguageText(3136), QString(), 1, 3, -1, -1) != kAnswerYes) return;
    // The machines are replaced: nothing may point into the old ones meanwhile.
    Ozar = nullptr;
    OzrJed = nullptr;
    config_->CreateDefaultConfiguration();
    // Read back, so every machine and unit is the one the file gives; a file that could not be
    // written is not read, since reading an old file or none would bring the user's lists back or
    // leave none at all, and the defaults stay as they were made.
    if (WriteConfigurationTelling()) config_->ReadConfigFile();
    Ozar = config_->KolekceOzr && config_->KolekceOzr->Count() > 0 ? config_->KolekceOzr->Ozarovac(0) : nullptr;
    FillEnergyList();
    FillCompatibleMachines();
    FillServiceGrids();
    FillLinacGrid();
    ShowDefaultPatient();
    // The defaults carry no department: the page and the next plan show what the file now holds.
    ShowDepartment();
    if (CommonData) CommonData->setDepartment(config_->Pracoviste);
    if (VytvorExportniPlan()) RedrawPreviews();
  });
}
