#include "app/message_box.h"

#include "app/designed_colours.h"
#include "app/form_controls.h"
#include "core/language_text.h"
#include "core/stream.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The designed client area, which is also the smallest; the strips around the text: the icon
// strip on the left, the label's top and right margins, the button strip along the bottom.
constexpr int kWidth = 443, kHeight = 133;
constexpr int kIconStrip = 70, kTextTop = 6, kTextRight = 12, kButtonStrip = 49;
constexpr int kListWidth = 990, kListHeight = 300;

QFont Tahoma(int pixels) {
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(pixels);
  return f;
}

QWidget* Panel(QWidget* parent, TDesignedColour colour) {
  auto* w = new QWidget(parent);
  FillWithDesignedColour(w, colour);
  return w;
}

// Icons 1 to 4 have a picture and the 70 px strip beside the text; any other value has neither.
bool HasIcon(int32_t picType) { return picType >= 1 && picType <= 4; }

QWidget* VisibleMainWindow() {
  QWidget* main = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) main = w;
  }
  return main;
}

bool OnGuiThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}


}  // namespace

THMessageBox::THMessageBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_DeleteOnClose, false);  // the caller reads the answer and owns the box
  setFont(Tahoma(15));
  FillWithDesignedColour(this, TDesignedColour::ButtonShadow);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* upper = new QHBoxLayout;
  upper->setContentsMargins(0, 0, 0, 0);
  upper->setSpacing(0);
  outer->addLayout(upper, 1);

  Panel3 = Panel(this, TDesignedColour::Cream);
  Panel3->setFixedWidth(kIconStrip);
  auto* iconLayout = new QVBoxLayout(Panel3);
  iconLayout->setContentsMargins(15, 22, 15, 22);
  Image1 = new QLabel(Panel3);
  Image1->setFixedSize(40, 40);
  iconLayout->addWidget(Image1, 0, Qt::AlignTop);
  iconLayout->addStretch(1);
  upper->addWidget(Panel3);

  Panel1 = Panel(this, TDesignedColour::Cream);
  auto* textLayout = new QVBoxLayout(Panel1);
  textLayout->setContentsMargins(0, kTextTop, kTextRight, 0);
  // A label that fits fills the view and is centred in it as it always was; the view paints
  // nothing of its own, so the panel's cream shows through.
  TextScroll = new QScrollArea(Panel1);
  TextScroll->setFrameShape(QFrame::NoFrame);
  TextScroll->setWidgetResizable(true);
  TextScroll->viewport()->setAutoFillBackground(false);
  TextScroll->setFocusPolicy(Qt::NoFocus);  // the keyboard stays on the buttons: Space answers
  Label1 = new QLabel;
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Label1->setFont(Tahoma(15));
  TextScroll->setWidget(Label1);
  Label1->setAutoFillBackground(false);
  textLayout->addWidget(TextScroll);
  upper->addWidget(Panel1, 1);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setFont(Tahoma(12));
  // Tab goes from button to button; a click still puts the keyboard on the list to scroll it,
  // and Enter there answers the button that changes nothing.
  Memo1->setFocusPolicy(Qt::ClickFocus);
  Memo1->installEventFilter(this);
  Memo1->hide();
  upper->addWidget(Memo1, 1);

  Panel2 = new QWidget(this);
  Panel2->setFixedHeight(kButtonStrip);
  auto* buttons = new QHBoxLayout(Panel2);
  buttons->setContentsMargins(0, 11, 3 + 6, 7);
  buttons->setSpacing(6);
  buttons->addStretch(1);
  auto makeButton = [this, buttons](int32_t answer) {
    auto* b = new QPushButton(Panel2);
    b->setFixedSize(115, 31);
    b->setFont(Tahoma(12));
    // The button with the focus is the one Enter and the keypad's Enter press, and looks it.
    b->setAutoDefault(true);
    b->installEventFilter(this);
    connect(b, &QPushButton::clicked, this, [this, answer] { done(answer); });
    buttons->addWidget(b);
    return b;
  };
  BitBtn1 = makeButton(kAnswerYes);
  BitBtn2 = makeButton(kAnswerNo);
  BitBtn3 = makeButton(kAnswerCancel);
  outer->addWidget(Panel2);

  setFixedSize(kWidth, kHeight);
}

void THMessageBox::NaplnData(const QString& Text, const QString& Cpt, int32_t Typ, int32_t Obr, int32_t posX,
                             int32_t posY) {
  Label1->setText(Text);
  setWindowTitle(Cpt);
  TypOkna = Typ;
  PicType = Obr;
  PoziceX = posX;
  PoziceY = posY;
  // The icon strip is in or out before the box is first laid out: a text view laid out narrower
  // than it ends up keeps the scroll bar it needed then, and would scroll a text that fits.
  Panel3->setVisible(HasIcon(PicType));
  QScreen* screen = TargetScreen(posX, posY);
  FitToText(screen);
  if (Place(posX, posY, false, screen)) KeepOnScreen(screen);
}

// The box keeps its designed 443 x 133 while the wrapped text fits there. A longer text makes it
// taller, as much as the text needs; where that would leave the screen's available area, the box
// grows wider instead, up to two-thirds of the screen's width, as little as holds the text. A
// text that even the widest box cannot hold gets the most the screen gives and scrolls inside
// it; the buttons stay in their strip below. A word that no line can hold (a long name without
// breaks) also widens the box, and scrolls sideways beyond the widest.
void THMessageBox::FitToText(const QScreen* screen) {
  const int besideText = (HasIcon(PicType) ? kIconStrip : 0) + kTextRight;
  const int aboveAndBelow = kTextTop + kButtonStrip;
  QSize most(kWidth, kHeight);
  if (screen) {
    const QRect available = screen->availableGeometry();
    const QRect client = available - WindowFrameRoom(*this);
    most = QSize(std::max(kWidth, std::min(client.width(), available.width() * 2 / 3)), std::max(kHeight, client.height()));
  }
  const int widestWord = Label1->minimumSizeHint().width();
  const auto heightAt = [&](int width) {
    return std::max(kHeight, Label1->heightForWidth(width - besideText) + aboveAndBelow);
  };
  // Greedy wrapping never needs more lines in a wider box, so the widths that fit are one range.
  const auto fits = [&](int width) { return width - besideText >= widestWord && heightAt(width) <= most.height(); };
  int width = kWidth;
  if (!fits(width)) {
    width = most.width();
    if (fits(width)) {
      int tooNarrow = kWidth;
      while (width - tooNarrow > 1) {
        const int middle = (tooNarrow + width) / 2;
        (fits(middle) ? width : tooNarrow) = middle;
      }
    }
  }
  setFixedSize(width, std::min(heightAt(width), most.height()));
}

QScreen* THMessageBox::TargetScreen(int32_t posX, int32_t posY) const {
  QScreen* primary = QGuiApplication::primaryScreen();
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  if (posY != -1) {
    if (QScreen* at = QGuiApplication::screenAt(QPoint(posX, posY))) return at;
    return owner ? owner->screen() : primary;
  }
  QScreen* found = nullptr;
  switch (posX) {
    case 0: case 1: case 2: case 3: case 4:
      // The window system puts the box over its owner; one without an owner, with several
      // screens, on the screen under the mouse.
      if (owner) return owner->screen();
      if (primary && primary->virtualSiblings().size() > 1) found = QGuiApplication::screenAt(QCursor::pos());
      break;
    case 6:  // the screen that holds the desktop's centre, where the box is centred
      if (primary) found = QGuiApplication::screenAt(primary->virtualGeometry().center());
      break;
    case 7:
      if (QWidget* main = VisibleMainWindow()) return main->screen();
      break;
    case 8:
      if (owner) return owner->screen();
      break;
    default: break;  // the screen's centre is the primary screen's, wherever the owner is
  }
  return found ? found : primary;
}

// Only a grown box is moved: a box of the designed size stays exactly where it was placed.
void THMessageBox::KeepOnScreen(const QScreen* screen) {
  if (!screen || size() == QSize(kWidth, kHeight)) return;
  const QRect available = screen->availableGeometry();
  const QMargins frame = WindowFrameRoom(*this);
  move(FrameCornerWithin(pos(), size().grownBy(frame), available));
}

void THMessageBox::NaplnList(const QStringList& Text, const QString& Cpt, int32_t Typ, int32_t Obr, int32_t posX,
                             int32_t posY) {
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(kListWidth, kListHeight);
  Panel1->hide();
  Memo1->setPlainText(Text.join(u'\n'));
  Memo1->show();
  setWindowTitle(Cpt);
  TypOkna = Typ;
  PicType = Obr;
  PoziceX = posX;
  PoziceY = posY;
  Place(posX, posY, true, TargetScreen(posX, posY));
}

bool THMessageBox::Place(int32_t posX, int32_t posY, bool list, const QScreen* screen) {
  if (posY != -1) {
    move(posX, posY);
    return true;
  }
  if (!screen) return false;
  QRect area;
  switch (posX) {
    case 0: case 1: case 2: case 3: case 4:
      return false;  // the designed or the window system's default position
    case 5: area = screen->geometry(); break;
    case 6: area = screen->virtualGeometry(); break;
    case 7: {
      const QWidget* main = VisibleMainWindow();
      area = main ? main->frameGeometry() : screen->geometry();
      break;
    }
    case 8: area = parentWidget() ? parentWidget()->window()->frameGeometry() : screen->geometry(); break;
    default: area = list ? screen->virtualGeometry() : screen->geometry(); break;
  }
  move(area.center() - QPoint(width() / 2, height() / 2));
  return true;
}

QPushButton* THMessageBox::SafeButton() const {
  const auto set = MessageBoxButtons(TypOkna);
  if (set[2].Visible) return BitBtn3;
  if (set[1].Visible) return BitBtn2;
  return BitBtn1;
}

void THMessageBox::SetButtonsAndIcon() {
  QPushButton* buttons[3] = {BitBtn1, BitBtn2, BitBtn3};
  const auto set = MessageBoxButtons(TypOkna);
  for (int i = 0; i < 3; ++i) {
    buttons[i]->setVisible(set[i].Visible);
    if (!set[i].Visible) continue;
    QString caption = LanguageText(set[i].Text);
    if (set[i].UpToSlash) caption = caption.section(u'/', 0, 0);
    buttons[i]->setText(caption);
  }
  // Enter answers the safe button wherever the keyboard is not on a button (the list).
  SafeButton()->setDefault(true);
  const QPixmap icon = IconPicture(PicType);
  Panel3->setVisible(!icon.isNull());
  Image1->setPixmap(icon);
}

void THMessageBox::reject() {
  done(kAnswerCancel);
}

void THMessageBox::showEvent(QShowEvent* e) {
  SetButtonsAndIcon();
  QDialog::showEvent(e);
  SafeButton()->setFocus();
}

// A key held down repeats its press: an Enter still held from the edit whose refusal opened the
// box is not the user's answer to it. Only a new press answers.
bool THMessageBox::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    const auto* k = static_cast<const QKeyEvent*>(e);
    if (k->isAutoRepeat() && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) return true;
  }
  return QDialog::eventFilter(watched, e);
}

QPixmap THMessageBox::IconPicture(int32_t picType) {
  if (picType < 1 || picType > 4) return {};
  QPixmap pm(40, 40);
  pm.fill(DesignedBackground(TDesignedColour::Cream));  // the icon strip's cream
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QColor blue(0, 90, 200), yellow(255, 204, 0), red(204, 0, 0);
  auto mark = [&p](const QColor& c, bool dotOnTop) {
    // A vertical bar with a dot: 'i' has the dot on top, '!' below.
    p.setBrush(c);
    p.drawRoundedRect(QRectF(17.5, dotOnTop ? 16 : 10, 5, 15), 1.5, 1.5);
    p.drawEllipse(QPointF(20, dotOnTop ? 11 : 30), 3, 3);
  };
  switch (picType) {
    case 1:
      p.setBrush(blue);
      p.drawEllipse(QRectF(1, 1, 38, 38));
      mark(Qt::white, true);
      break;
    case 2: {
      QPainterPath triangle;
      triangle.moveTo(20, 2);
      triangle.lineTo(39, 37);
      triangle.lineTo(1, 37);
      triangle.closeSubpath();
      p.setBrush(yellow);
      p.drawPath(triangle);
      p.translate(0, 2);
      mark(Qt::black, false);
      break;
    }
    case 3: {
      p.setBrush(blue);
      p.drawEllipse(QRectF(1, 1, 38, 38));
      QPen pen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      QPainterPath hook;
      hook.moveTo(13.5, 15);
      hook.cubicTo(13.5, 6.5, 26.5, 6.5, 26.5, 14);
      hook.cubicTo(26.5, 19, 20, 19, 20, 24.5);
      p.drawPath(hook);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(20, 31), 3, 3);
      break;
    }
    case 4: {
      p.setBrush(red);
      p.drawEllipse(QRectF(1, 1, 38, 38));
      p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(13, 13), QPointF(27, 27));
      p.drawLine(QPointF(27, 13), QPointF(13, 27));
      break;
    }
  }
  return pm;
}

// --- The application's desktop -------------------------------------------------------------

TQtDesktop::TQtDesktop() : context_(std::make_unique<QObject>()) {
  if (auto* app = QCoreApplication::instance()) context_->moveToThread(app->thread());
}

// Destroying the context removes the calls still posted to it; a busy cursor it set goes too.
TQtDesktop::~TQtDesktop() {
  context_.reset();
  if (busy_ && OnGuiThread()) QApplication::restoreOverrideCursor();
}

void TQtDesktop::OnGui(std::function<void()> f) {
  if (OnGuiThread()) {
    f();
  } else if (QCoreApplication::instance()) {
    QMetaObject::invokeMethod(context_.get(), std::move(f), Qt::QueuedConnection);
  }
}

void TQtDesktop::Beep() {
  OnGui([] { QApplication::beep(); });
}

int32_t TQtDesktop::ShowMessage(const TMessageRequest& m) {
  if (!OnGuiThread()) throw EVemraError("The message box can be shown from the GUI thread only");
  THMessageBox box(QApplication::activeWindow());
  if (m.IsList) {
    box.NaplnList(m.Lines, m.Caption, m.Typ, m.Obr, m.PosX, m.PosY);
  } else {
    box.NaplnData(m.Text, m.Caption, m.Typ, m.Obr, m.PosX, m.PosY);
  }
  const int answer = box.exec();
  return answer == kAnswerYes || answer == kAnswerNo ? answer : kAnswerCancel;
}

void TQtDesktop::Progress(int32_t position, int32_t maximum) {
  OnGui([this, position, maximum] {
    if (progress_) progress_(position, maximum);
  });
}

void TQtDesktop::ProcessEvents() {
  if (OnGuiThread()) QCoreApplication::processEvents();
}

void TQtDesktop::SetBusyCursor(bool busy) {
  OnGui([this, busy] {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  });
}

void TQtDesktop::SetProgressSink(std::function<void(int32_t, int32_t)> sink) {
  progress_ = std::move(sink);
}
