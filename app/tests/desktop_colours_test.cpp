// What the window shows reads on a light and on a dark desktop. Every widget the program colours
// (each parameter edit, a refused edit on either page, the distance edit while its typed text is
// valid, the linac editor's edits, the echo's panel in both colours, the message box's text and
// its list) is drawn with a text colour that stands at least 4.5:1 against its background
// (WCAG 2), measured from its rendered picture, under the style's own light palette and under a
// dark palette given to the application. The designed backgrounds are the same on both;
// a selection inside a cream edit stays readable; what the program does not colour keeps the
// desktop's own colours, so a dark desktop keeps its dark edits, and a disabled parameter edit
// keeps the desktop's disabled text on its cream.
// CTest label: window-layout
#include "app/input_rules.h"
#include "app/message_box.h"
#include "app/tests/send_save_support.h"
#include "dicom/tests/dicom_assoc_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace {

using namespace send_save;

// The relative luminance of an sRGB colour and the contrast ratio of two colours, as WCAG 2
// defines them.
double Luminance(const QColor& c) {
  const auto linear = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string Describe(const QColor& c) {
  return "rgb(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " + std::to_string(c.blue()) + ")";
}

// What a picture shows in an area: the background is its most frequent colour, the text the colour
// that stands out most against it (the glyphs' cores, not their smoothed edges).
struct Reading {
  QColor background, text;
  double contrast = 1;
};

Reading Read(const QImage& picture, const QRect& area) {
  std::map<QRgb, int> counts;
  const QRect inside = area & picture.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[picture.pixel(x, y) | 0xFF000000];
  }
  Reading r;
  if (counts.empty()) return r;
  const auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  r.background = QColor::fromRgb(most->first);
  for (const auto& [rgb, n] : counts) {
    const double c = Contrast(QColor::fromRgb(rgb), r.background);
    if (c > r.contrast) {
      r.contrast = c;
      r.text = QColor::fromRgb(rgb);
    }
  }
  return r;
}

QImage Picture(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The widget as drawn, less the frame its style draws around it (whose dark or light lines are
// no text).
Reading ReadWidget(QWidget* w) {
  constexpr int kFrame = 4;
  const QImage picture = Picture(w);
  return Read(picture, picture.rect().adjusted(kFrame, kFrame, -kFrame, -kFrame));
}

// A dark desktop's palette, as a dark style gives it: light texts on dark grounds, mid-grey
// disabled texts, a strong blue selection with white text.
QPalette DarkPalette() {
  QPalette p = QApplication::style()->standardPalette();
  const QColor window(53, 53, 53), text(240, 240, 240), base(45, 45, 45), disabled(127, 127, 127);
  for (const auto role : {QPalette::Window, QPalette::Button}) p.setColor(role, window);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(role, text);
    p.setColor(QPalette::Disabled, role, disabled);
  }
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Highlight, QColor(21, 83, 158));
  p.setColor(QPalette::HighlightedText, Qt::white);
  return p;
}

// The application's palette for a scope; the one before comes back afterwards.
class ScopedPalette {
 public:
  explicit ScopedPalette(const QPalette& p) : saved_(QApplication::palette()) { QApplication::setPalette(p); }
  ~ScopedPalette() { QApplication::setPalette(saved_); }
  ScopedPalette(const ScopedPalette&) = delete;
  ScopedPalette& operator=(const ScopedPalette&) = delete;

 private:
  QPalette saved_;
};

const QColor kCream(255, 251, 240), kPink(255, 221, 221), kWhite(255, 255, 255), kGreen(0x9D, 0xD8, 0x72);
constexpr double kLeast = 4.5;

class DesktopColours : public SendSaveFixture {
 protected:
  // One echo to destination 1 from its grid button, answered with success by a scripted peer
  // that then releases (`released`) or aborts.
  static void Echo(TQuolvaneForm& w, bool released) {
    using namespace assoc_test;
    FakePeer peer([released](PeerSide& side) {
      Accept(side);
      const Message m = side.ReadMessage();
      ASSERT_TRUE(m.complete);
      side.Send(EchoResponse(0x0000));
      if (released) {
        AnswerRelease(side);
      } else {
        side.ReadPdu();
        side.Send(kAbortFromPeer);
      }
    });
    SetDestination(w, u"FAKEPEER"_qs, peer.port());
    w.AssociationTimeouts = {3000, kPeerWaitMs};
    ASSERT_NE(w.EchoButton(1), nullptr);
    w.EchoButton(1)->click();
    peer.Received();
    Pump();
  }
};

TEST_F(DesktopColours, EveryColouredWidgetReadsOnALightAndADarkDesktop) {
  ASSERT_NEAR(Contrast(Qt::black, Qt::white), 21.0, 1e-9);
  ASSERT_NEAR(Contrast(QColor(118, 118, 118), Qt::white), 4.54, 0.01);

  struct Row {
    const char* what;
    // Brings the widget into the state the row reads and answers it (or null when it cannot).
    std::function<QWidget*(TQuolvaneForm&)> widget;
    QColor designed;                                  // the program's own background, on every desktop
    QPalette::ColorRole desktop = QPalette::NoRole;   // or the desktop's background it keeps
    // A disabled edit shows a value that does not apply: its text is the desktop's disabled text,
    // as on the design's desktop, not a text that must read.
    bool disabled = false;
  };
  std::unique_ptr<THMessageBox> box;
  // The export page with a family's pattern chosen, and one of its edits as the pattern shows it.
  const auto choose = [](TQuolvaneForm& w, int tab, int item) {
    w.PageControl1->setCurrentIndex(0);
    ChoosePattern(w, tab, item);
    Pump();
  };
  const auto onPattern = [&](int tab, int item, QLineEdit* TQuolvaneForm::*edit) {
    return [=](TQuolvaneForm& w) -> QWidget* {
      choose(w, tab, item);
      return w.*edit;
    };
  };
  const std::vector<Row> rows = {
      {"gantry angle (Edit1)", onPattern(0, 0, &TQuolvaneForm::Edit1), kCream},
      {"collimator angle (Edit2)", onPattern(0, 0, &TQuolvaneForm::Edit2), kCream},
      {"MU per field (Edit3)", onPattern(0, 0, &TQuolvaneForm::Edit3), kCream},
      {"field size X (Edit13)", onPattern(0, 0, &TQuolvaneForm::Edit13), kCream},
      {"field size Y (Edit14)", onPattern(0, 0, &TQuolvaneForm::Edit14), kCream},
      {"gap width (Edit15)", onPattern(1, 1, &TQuolvaneForm::Edit15), kCream},
      {"distance between gaps (Edit20)", onPattern(1, 1, &TQuolvaneForm::Edit20), kCream},
      {"segment count (Edit16)", onPattern(1, 3, &TQuolvaneForm::Edit16), kCream},
      {"arc stop angle (Edit4)",
       [&](TQuolvaneForm& w) -> QWidget* {
         choose(w, 2, 0);
         w.CheckBox5->setChecked(true);
         Pump();
         return w.Edit4->isVisible() ? w.Edit4 : nullptr;
       },
       kCream},
      {"dose rate (Edit19)",
       [&](TQuolvaneForm& w) -> QWidget* {
         choose(w, 0, 0);
         if (w.Edit19->text().isEmpty()) w.Edit19->setText(u"600"_qs);
         return w.Edit19;
       },
       kCream},
      {"collimator angle of the fixed leaf test (disabled, Edit2)",
       [&](TQuolvaneForm& w) -> QWidget* {
         choose(w, 1, 4);
         return w.Edit2->isEnabled() ? nullptr : w.Edit2;
       },
       kCream, QPalette::NoRole, true},
      {"field size X refused while typed (Edit13)",
       [&](TQuolvaneForm& w) -> QWidget* {
         choose(w, 0, 0);
         TypeOver(w.Edit13, u"1.2.3"_qs);
         return ShowsRefused(w.Edit13) ? w.Edit13 : nullptr;
       },
       kPink},
      {"distance between gaps while its typed text is valid (Edit20)",
       [&](TQuolvaneForm& w) -> QWidget* {
         choose(w, 1, 1);
         TypeOver(w.Edit20, u"50"_qs);
         return w.Edit20;
       },
       QColor(), QPalette::Base},
      {"patient ID, not coloured (Edit5)",
       [&](TQuolvaneForm& w) -> QWidget* {
         w.PageControl1->setCurrentIndex(0);
         w.Edit5->setText(u"11100"_qs);
         return w.Edit5;
       },
       QColor(), QPalette::Base},
      {"given name refused while typed (Edit6)",
       [&](TQuolvaneForm& w) -> QWidget* {
         w.PageControl1->setCurrentIndex(0);
         TypeOver(w.Edit6, u"A\u00B5"_qs);
         return ShowsRefused(w.Edit6) ? w.Edit6 : nullptr;
       },
       kPink},
      {"linac alias typed (Edit8)",
       [&](TQuolvaneForm& w) -> QWidget* {
         w.PageControl1->setCurrentIndex(1);
         w.Edit8->setText(u"TB1"_qs);
         return w.Edit8;
       },
       kWhite},
      {"linac energy code typed (Edit12)",
       [&](TQuolvaneForm& w) -> QWidget* {
         w.PageControl1->setCurrentIndex(1);
         w.Edit12->setText(u"X20"_qs);
         return w.Edit12;
       },
       kWhite},
      {"echo panel after an echo without success (Panel90)",
       [&](TQuolvaneForm& w) -> QWidget* {
         w.PageControl1->setCurrentIndex(1);
         Echo(w, false);
         return w.Panel90->text() == LanguageText(2270) ? w.Panel90 : nullptr;
       },
       QColor(), QPalette::Button},
      {"echo panel after a successful echo (Panel90)",
       [&](TQuolvaneForm& w) -> QWidget* {
         w.PageControl1->setCurrentIndex(1);
         Echo(w, true);
         return w.Panel90->text() == LanguageText(2269) ? w.Panel90 : nullptr;
       },
       kGreen},
      {"message box text (Panel1)",
       [&](TQuolvaneForm&) -> QWidget* {
         box = std::make_unique<THMessageBox>();
         box->NaplnData(u"The value 1.2.3 is no number: type digits and one decimal point."_qs, u"Check"_qs, 2, 2, 100, 200);
         box->show();
         Pump();
         return box->Panel1;
       },
       kCream},
      {"message box list (Memo1)",
       [&](TQuolvaneForm&) -> QWidget* {
         box = std::make_unique<THMessageBox>();
         box->NaplnList({u"Gantry 0: 100 MU"_qs, u"Gantry 90: 100 MU"_qs}, u"Check"_qs, 2, 2, 100, 200);
         box->show();
         Pump();
         return box->Memo1->viewport();
       },
       QColor(), QPalette::Base},
  };

  const QPalette light = QApplication::style()->standardPalette();
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark desktop" : "light desktop");
    const QPalette desktop = dark ? DarkPalette() : light;
    const ScopedPalette given(desktop);
    TQuolvaneForm& w = StartWithPhantom();
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      QWidget* widget = row.widget(w);
      ASSERT_NE(widget, nullptr) << "the state the row reads is not reached";
      ASSERT_TRUE(widget->isVisible());
      const Reading r = ReadWidget(widget);
      if (row.disabled) {
        EXPECT_EQ(Describe(r.text), Describe(desktop.color(QPalette::Disabled, QPalette::Text))) << "the text drawn";
      } else {
        EXPECT_GE(r.contrast, kLeast) << Describe(r.text) << " on " << Describe(r.background);
      }
      const QColor background = row.designed.isValid() ? row.designed : desktop.color(row.desktop);
      EXPECT_EQ(Describe(r.background), Describe(background)) << "the background drawn";
      box.reset();
    }

    // A selection inside a cream edit: the desktop's own selection pair, readable.
    if (dark) {
      choose(w, 0, 0);
      QLineEdit* edit = w.Edit13;
      edit->selectAll();
      Pump();
      const QImage picture = Picture(edit);
      const QRgb highlight = desktop.color(QPalette::Highlight).rgb();
      QRect selection;
      for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
          if ((picture.pixel(x, y) | 0xFF000000) == highlight) selection |= QRect(x, y, 1, 1);
        }
      }
      ASSERT_FALSE(selection.isEmpty()) << "the selection is drawn in the desktop's highlight";
      const Reading r = Read(picture, selection);
      EXPECT_EQ(Describe(r.background), Describe(desktop.color(QPalette::Highlight)));
      EXPECT_GE(r.contrast, kLeast) << Describe(r.text) << " on " << Describe(r.background);
      EXPECT_EQ(Describe(ReadWidget(w.Edit14).background), Describe(kCream)) << "beside it, the cream edit";
    }
    Destroy(w);
    Pump();
  }
}

}  // namespace
