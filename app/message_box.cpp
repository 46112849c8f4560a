#include "app/message_box.h"

#include "core/language_text.h"
#include "core/stream.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

namespace {

const QColor kCream(255, 251, 240);
const QColor kButtonShadow(160, 160, 160);
constexpr int kWidth = 443, kHeight = 133;
constexpr int kListWidth = 990, kListHeight = 300;

QFont Tahoma(int pixels) {
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(pixels);
  return f;
}

QWidget* Panel(QWidget* parent, const QColor& colour) {
  auto* w = new QWidget(parent);
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, colour);
  w->setPalette(p);
  return w;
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
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, kButtonShadow);
  setPalette(p);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* upper = new QHBoxLayout;
  upper->setContentsMargins(0, 0, 0, 0);
  upper->setSpacing(0);
  outer->addLayout(upper, 1);

  Panel3 = Panel(this, kCream);
  Panel3->setFixedWidth(70);
  auto* iconLayout = new QVBoxLayout(Panel3);
  iconLayout->setContentsMargins(15, 22, 15, 22);
  Image1 = new QLabel(Panel3);
  Image1->setFixedSize(40, 40);
  iconLayout->addWidget(Image1, 0, Qt::AlignTop);
  iconLayout->addStretch(1);
  upper->addWidget(Panel3);

  Panel1 = Panel(this, kCream);
  auto* textLayout = new QVBoxLayout(Panel1);
  textLayout->setContentsMargins(0, 6, 12, 0);
  Label1 = new QLabel(Panel1);
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Label1->setFont(Tahoma(15));
  textLayout->addWidget(Label1);
  upper->addWidget(Panel1, 1);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setFont(Tahoma(12));
  Memo1->hide();
  upper->addWidget(Memo1, 1);

  Panel2 = new QWidget(this);
  Panel2->setFixedHeight(49);
  auto* buttons = new QHBoxLayout(Panel2);
  buttons->setContentsMargins(0, 11, 3 + 6, 7);
  buttons->setSpacing(6);
  buttons->addStretch(1);
  auto makeButton = [this, buttons](int32_t answer) {
    auto* b = new QPushButton(Panel2);
    b->setFixedSize(115, 31);
    b->setFont(Tahoma(12));
    b->setAutoDefault(false);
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
  Place(posX, posY, false);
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
  Place(posX, posY, true);
}

void THMessageBox::Place(int32_t posX, int32_t posY, bool list) {
  if (posY != -1) {
    move(posX, posY);
    return;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect area;
  switch (posX) {
    case 0: case 1: case 2: case 3: case 4:
      return;  // the designed or the window system's default position
    case 5: area = screen->geometry(); break;
    case 6: area = screen->virtualGeometry(); break;
    case 7: {
      QWidget* main = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) main = w;
      }
      area = main ? main->frameGeometry() : screen->geometry();
      break;
    }
    case 8: area = parentWidget() ? parentWidget()->window()->frameGeometry() : screen->geometry(); break;
    default: area = list ? screen->virtualGeometry() : screen->geometry(); break;
  }
  move(area.center() - QPoint(width() / 2, height() / 2));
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
  if (!BitBtn3->isHidden() && BitBtn3->isEnabled()) BitBtn3->setFocus();
}

QPixmap THMessageBox::IconPicture(int32_t picType) {
  if (picType < 1 || picType > 4) return {};
  QPixmap pm(40, 40);
  pm.fill(kCream);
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
