#pragma once
// Two controls of the main window that Qt has no exact match for: a group of radio buttons with
// one selected item, and a status bar made of panels of given widths.

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMargins>
#include <QRect>
#include <QStringList>

#include <cstdint>
#include <vector>

class QButtonGroup;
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

// One panel of a status bar. Its text never sizes it: a text longer than the panel is shown
// elided, and the whole text stands in the panel's tooltip, so no text can widen the window.
class TStatusPanel : public QLabel {
  Q_OBJECT

 public:
  explicit TStatusPanel(QWidget* owner = nullptr);

  // The whole text, whatever part of it the panel shows.
  const QString& FullText() const { return fullText_; }
  void SetFullText(const QString& text);
  // What the panel shows of its text at its present width.
  bool ShowsWholeText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void ShowText();
  QString fullText_;
};

// Panels side by side, left-aligned text. A panel has its own width; a panel of stretch above 0
// takes that width as its least and shares the bar's remaining width by its stretch.
class TStatusBar : public QFrame {
  Q_OBJECT

 public:
  explicit TStatusBar(QWidget* owner = nullptr);

  // Replaces the panels with ones of these widths (and stretches, none by default).
  void SetPanelWidths(const std::vector<int32_t>& widths, Qt::Alignment alignment = Qt::AlignLeft,
                      const std::vector<int32_t>& stretches = {});
  int32_t PanelCount() const { return int32_t(panels_.size()); }
  TStatusPanel* Panel(int32_t i) const { return panels_.at(size_t(i)); }
  int32_t PanelWidth(int32_t i) const;
  void SetPanelWidth(int32_t i, int32_t width);
  // The panel's whole text (the panel may show it elided).
  QString PanelText(int32_t i) const;
  void SetPanelText(int32_t i, const QString& text);

 private:
  std::vector<TStatusPanel*> panels_;
  std::vector<bool> stretched_;
};

// The room the window system's frame takes around a window's client area: the frame the window
// has once shown; before that (the window system tells it only then), a title bar as the style
// draws one.
QMargins WindowFrameRoom(const QWidget& window);
// Where a window whose frame, client and all, is `whole` large goes instead of `wanted` (its
// frame's top-left corner) so that the whole frame lies within `area`; where the frame is larger
// than the area, its top-left corner lies on the area's.
QPoint FrameCornerWithin(const QPoint& wanted, const QSize& whole, const QRect& area);

class QTableWidget;
// Every column of a grid whose row 0 is its header row at least as wide as its header text in
// the grid's font, so no header reads cut in either language; a wider column stays as it is.
void FitColumnsToHeaders(QTableWidget* grid);
