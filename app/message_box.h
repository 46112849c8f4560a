#pragma once
// The system's message box: up to three buttons (the first answers 6, the second 7, the third
// 2, whatever their captions), an icon, and a text or a scrollable list of lines. A text box is
// 443 x 133 pixels at least and grows until it shows its whole text. And the
// desktop of the application, which shows it and gives the library beeps, progress, event
// pumping and the busy cursor.

#include "core/desktop.h"

#include <QDialog>
#include <QPixmap>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScreen;
class QScrollArea;
class QWidget;

class THMessageBox : public QDialog {
  Q_OBJECT

 public:
  explicit THMessageBox(QWidget* owner = nullptr);

  // Text message; (posX, posY) is the top-left corner, or with posY -1 the placement code posX:
  // 0 as designed, 1 to 4 the window system's default, 5 centre of the screen, 6 centre of the
  // desktop, 7 centre of the main window, 8 centre of the owner, other codes the screen centre.
  // "The screen" is the primary one. The box is sized for the whole text on the screen it is
  // centred on (see TargetScreen) before it is placed.
  void NaplnData(const QString& Text, const QString& Cpt, int32_t Typ, int32_t Obr, int32_t posX, int32_t posY);
  // A list of lines in a larger, sizeable window (other placement codes: the desktop centre).
  void NaplnList(const QStringList& Text, const QString& Cpt, int32_t Typ, int32_t Obr, int32_t posX, int32_t posY);

  // The picture of icon 1 information, 2 warning, 3 question, 4 error (40 x 40); null otherwise.
  static QPixmap IconPicture(int32_t picType);

  int32_t TypOkna = 0;  // button set 0..6
  int32_t PicType = 0;  // icon 1..4, other values none
  int32_t PoziceX = 0;
  int32_t PoziceY = 0;

  QWidget* Panel1;        // the text area
  QWidget* Panel2;        // the button strip
  QWidget* Panel3;        // the icon strip
  QLabel* Image1;
  QLabel* Label1;
  QScrollArea* TextScroll;  // holds Label1; scrolls only a text that the largest box cannot hold
  QPlainTextEdit* Memo1;  // the list, shown instead of the text
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  QPushButton* BitBtn3;

 public slots:
  // A box closed by other means (Escape, the window system) answers 2.
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // The button that changes nothing, which has the keyboard when the box opens: the third
  // (Cancel) where it is shown, else the second (No), else the only one (OK).
  QPushButton* SafeButton() const;
  // Moves the box where (posX, posY) puts it, centring on `screen` (see TargetScreen); false
  // when the window system places it.
  bool Place(int32_t posX, int32_t posY, bool list, const QScreen* screen);
  // The screen the box shows on, and is sized for, at (posX, posY): for a top-left corner the screen
  // there; for a code the screen whose centre it takes (the primary one), the one at the desktop's
  // centre, the main window's, the owner's, or the one the window system puts it on.
  QScreen* TargetScreen(int32_t posX, int32_t posY) const;
  // Gives the box the client size its text needs on `screen` (see message_box.cpp).
  void FitToText(const QScreen* screen);
  // Moves a grown box back within the screen's available area, its buttons included.
  void KeepOnScreen(const QScreen* screen);
  void SetButtonsAndIcon();
};

// The desktop of the application. The message box and the event pump work on the GUI thread;
// beeps, progress and the cursor asked for from another thread are passed to the GUI thread.
// Calls passed on and not yet run when the desktop goes are dropped with it. Create and destroy
// the desktop on the GUI thread, after every thread that uses it has stopped calling it.
class TQtDesktop : public TDesktop {
 public:
  TQtDesktop();
  ~TQtDesktop() override;
  TQtDesktop(const TQtDesktop&) = delete;
  TQtDesktop& operator=(const TQtDesktop&) = delete;

  void Beep() override;
  // Shows a THMessageBox modally. From another thread it fails: nobody may wait on the window
  // while the window may be waiting for that thread.
  int32_t ShowMessage(const TMessageRequest& m) override;
  void Progress(int32_t position, int32_t maximum) override;
  void ProcessEvents() override;
  void SetBusyCursor(bool busy) override;

  // Where progress goes (the main window's progress bar); called on the GUI thread.
  void SetProgressSink(std::function<void(int32_t, int32_t)> sink);

 private:
  // Runs f on the GUI thread: at once when already there, otherwise queued on context_, so that a
  // call still queued when the desktop goes is dropped with it.
  void OnGui(std::function<void()> f);

  std::unique_ptr<QObject> context_;
  std::function<void(int32_t, int32_t)> progress_;
  bool busy_ = false;
};
