#pragma once
// Two controls of the main window that Qt has no exact match for: a group of radio buttons with
// one selected item, and a status bar made of panels of given widths.

#include <QFrame>
#include <QGroupBox>
#include <QStringList>

#include <cstdint>
#include <vector>

class QButtonGroup;
class QLabel;
class QRadioButton;
class QVBoxLayout;

// Radio buttons, one per item, in a captioned frame; -1 when no item is selected.
class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit TRadioGroup(QWidget* owner = nullptr);

  void SetItems(const QStringList& items);  // the selection is cleared
  int32_t Count() const { return int32_t(buttons_.size()); }
  QRadioButton* Item(int32_t i) const { return buttons_.at(size_t(i)); }
  int32_t ItemIndex() const;
  // Selects an item in code (out of range: no item); Click is not emitted.
  void SetItemIndex(int32_t i);

 signals:
  // The user chose an item.
  void Click();

 private:
  QButtonGroup* group_;
  QVBoxLayout* layout_;
  std::vector<QRadioButton*> buttons_;
};

// Panels side by side, each of its own width, left-aligned text.
class TStatusBar : public QFrame {
  Q_OBJECT

 public:
  explicit TStatusBar(QWidget* owner = nullptr);

  // Replaces the panels with ones of these widths.
  void SetPanelWidths(const std::vector<int32_t>& widths, Qt::Alignment alignment = Qt::AlignLeft);
  int32_t PanelCount() const { return int32_t(panels_.size()); }
  QLabel* Panel(int32_t i) const { return panels_.at(size_t(i)); }
  int32_t PanelWidth(int32_t i) const;
  void SetPanelWidth(int32_t i, int32_t width);
  QString PanelText(int32_t i) const;
  void SetPanelText(int32_t i, const QString& text);

 private:
  std::vector<QLabel*> panels_;
};
