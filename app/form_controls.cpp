#include "app/form_controls.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(QWidget* owner) : QGroupBox(owner), group_(new QButtonGroup(this)), layout_(new QVBoxLayout(this)) {
  group_->setExclusive(true);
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
    group_->addButton(b, int(buttons_.size()));
    layout_->addWidget(b);
    buttons_.push_back(b);
  }
}

int32_t TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int32_t i) {
  if (i >= 0 && i < Count()) {
    buttons_[size_t(i)]->setChecked(true);
    return;
  }
  // An exclusive group cannot uncheck its last button; lift the rule for the moment.
  group_->setExclusive(false);
  for (QRadioButton* b : buttons_) b->setChecked(false);
  group_->setExclusive(true);
}

TStatusBar::TStatusBar(QWidget* owner) : QFrame(owner) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addStretch(1);
}

void TStatusBar::SetPanelWidths(const std::vector<int32_t>& widths, Qt::Alignment alignment) {
  auto* box = static_cast<QHBoxLayout*>(layout());
  for (QLabel* p : panels_) delete p;
  panels_.clear();
  for (int32_t w : widths) {
    auto* p = new QLabel(this);
    p->setFrameShape(QFrame::Panel);
    p->setFrameShadow(QFrame::Sunken);
    p->setAlignment(alignment | Qt::AlignVCenter);
    p->setFixedWidth(w);
    box->insertWidget(box->count() - 1, p);
    panels_.push_back(p);
  }
}

// Panels keep a fixed width, set whether or not the bar is shown.
int32_t TStatusBar::PanelWidth(int32_t i) const { return Panel(i)->maximumWidth(); }

void TStatusBar::SetPanelWidth(int32_t i, int32_t width) { Panel(i)->setFixedWidth(width); }

QString TStatusBar::PanelText(int32_t i) const { return Panel(i)->text(); }

void TStatusBar::SetPanelText(int32_t i, const QString& text) { Panel(i)->setText(text); }
