/*
 * Three widget classes and three free helpers for the main window. TRadioGroup gives each button
 * an id equal to its position, so the group's checked id is the item index. TStatusBar builds
 * TStatusPanel labels into a horizontal layout ahead of a trailing stretch item, and records in a
 * parallel vector whether each panel stretches. Each panel keeps its whole text apart from what it
 * shows, and recomputes the shown text whenever its width or font changes.
 */
#include "app/form_controls.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QTableWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QStyle>
#include <QWindow>

#include <algorithm>

TRadioGroup::TRadioGroup(QWidget* owner) : QGroupBox(owner), group_(new QButtonGroup(this)), layout_(new QVBoxLayout(this)) {
  group_->setExclusive(true);
  // idClicked fires only on user clicks, not on setChecked, so SetItemIndex never emits Click.
  connect(group_, &QButtonGroup::idClicked, this, [this](int) { emit Click(); });
}

void TRadioGroup::SetItems(const QStringList& items) {
  for (QRadioButton* b : buttons_) {
    group_->removeButton(b);
    delete b;
  }
  buttons_.clear();
  for (const QString& text : items) {
    auto* b = new QRadioButton(text, this);
    // The id is the button's position, so checkedId() equals the item index, and it is -1 with
    // nothing checked.
    group_->addButton(b, int(buttons_.size()));
    layout_->addWidget(b);
    buttons_.push_back(b);
  }
}

int32_t TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int32_t i) {
  // An index inside [0, Count()) checks that button, and the exclusive group unchecks the others.
  if (i >= 0 && i < Count()) {
    buttons_[size_t(i)]->setChecked(true);
    return;
  }
  // An exclusive group cannot uncheck its last button; lift the rule for the moment.
  group_->setExclusive(false);
  for (QRadioButton* b : buttons_) b->setChecked(false);
  group_->setExclusive(true);
}

TStatusPanel::TStatusPanel(QWidget* owner) : QLabel(owner) {
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Sunken);
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // One line high whatever room the layout offers: a status bar never takes a picture's height.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TStatusPanel::SetFullText(const QString& text) {
  fullText_ = text;
  ShowText();
}

// Compares the shown text with the whole one, so it is false whenever ShowText elided it.
bool TStatusPanel::ShowsWholeText() const { return text() == fullText_; }

QSize TStatusPanel::sizeHint() const { return minimumSizeHint(); }

QSize TStatusPanel::minimumSizeHint() const {
  // The height of one line of text in the frame; the width is the one the panel was given.
  const int line = fontMetrics().height() + 2 * frameWidth() + 2;
  // Reporting minimumWidth as the width lets the width the bar sets decide, never the text.
  return QSize(minimumWidth(), line);
}

void TStatusPanel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  ShowText();
}

void TStatusPanel::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  if (e->type() == QEvent::FontChange) {
    updateGeometry();
    ShowText();
  }
}

void TStatusPanel::ShowText() {
  // The contents width less margins, indent and one spare pixel; with an advance of 120 and room
  // 100 the text is elided, and negative room is raised to 0.
  const int room = contentsRect().width() - 2 * margin() - indent() - 1;
  const QString shown = fontMetrics().horizontalAdvance(fullText_) <= room ? fullText_
                                                                           : fontMetrics().elidedText(fullText_, Qt::ElideRight, std::max(room, 0));
  // Skips setText when nothing changed, since a resize calls this again on every resize event.
  if (shown != text()) setText(shown);
  // The tooltip carries the whole text only while the panel shows it elided.
  setToolTip(shown == fullText_ ? QString() : fullText_);
}

TStatusBar::TStatusBar(QWidget* owner) : QFrame(owner) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addStretch(1);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TStatusBar::SetPanelWidths(const std::vector<int32_t>& widths, Qt::Alignment alignment,
                                const std::vector<int32_t>& stretches) {
  // The cast holds because the constructor installed a QHBoxLayout.
  auto* box = static_cast<QHBoxLayout*>(layout());
  for (QLabel* p : panels_) delete p;
  panels_.clear();
  stretched_.clear();
  bool anyStretch = false;
  for (size_t i = 0; i < widths.size(); ++i) {
    const int32_t stretch = i < stretches.size() ? stretches[i] : 0;
    auto* p = new TStatusPanel(this);
    p->setAlignment(alignment | Qt::AlignVCenter);
    if (stretch > 0) {
      p->setMinimumWidth(widths[i]);
      p->setMaximumWidth(QWIDGETSIZE_MAX);
      p->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      anyStretch = true;
    } else {
      p->setFixedWidth(widths[i]);
    }
    // Inserting at count() - 1 keeps the trailing stretch item last.
    box->insertWidget(box->count() - 1, p, stretch);
    panels_.push_back(p);
    stretched_.push_back(stretch > 0);
  }
  // Stretched panels take the room the trailing stretch would have taken.
  box->setStretch(box->count() - 1, anyStretch ? 0 : 1);
}

// Panels keep their width, set whether or not the bar is shown; a stretched panel its least width.
int32_t TStatusBar::PanelWidth(int32_t i) const { return stretched_.at(size_t(i)) ? Panel(i)->minimumWidth() : Panel(i)->maximumWidth(); }

void TStatusBar::SetPanelWidth(int32_t i, int32_t width) {
  // Uses the same stretched flag as PanelWidth, so a stretched panel keeps growing past the new
  // least width.
  if (stretched_.at(size_t(i))) {
    Panel(i)->setMinimumWidth(width);
  } else {
    Panel(i)->setFixedWidth(width);
  }
}

QString TStatusBar::PanelText(int32_t i) const { return Panel(i)->FullText(); }

void TStatusBar::SetPanelText(int32_t i, const QString& text) { Panel(i)->SetFullText(text); }

void FitColumnsToHeaders(QTableWidget* grid) {
  // Room around the text: the cell's padding and the grid line on both sides.
  constexpr int kPadding = 16;
  const QFontMetrics metrics(grid->font());
  for (int c = 0; c < grid->columnCount(); ++c) {
    // Columns with no item in row 0 keep their width.
    const QTableWidgetItem* header = grid->item(0, c);
    if (!header) continue;
    const int wanted = metrics.horizontalAdvance(header->text()) + kPadding;
    if (grid->columnWidth(c) < wanted) grid->setColumnWidth(c, wanted);
  }
}

QMargins WindowFrameRoom(const QWidget& window) {
  // Null frame margins mean the window has not been shown yet.
  if (const QWindow* handle = window.windowHandle(); handle && !handle->frameMargins().isNull()) return handle->frameMargins();
  return {0, window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window), 0, 0};
}

QPoint FrameCornerWithin(const QPoint& wanted, const QSize& whole, const QRect& area) {
  // std::max keeps the upper bound of std::clamp no lower than its lower bound; with an area from
  // 0 to 1919 and a frame 2000 wide, the bound becomes 0 and x becomes 0.
  return {std::clamp(wanted.x(), area.left(), std::max(area.left(), area.right() + 1 - whole.width())),
          std::clamp(wanted.y(), area.top(), std::max(area.top(), area.bottom() + 1 - whole.height()))};
}
