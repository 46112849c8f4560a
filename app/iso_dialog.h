#pragma once
// The isocentre dialog of verification plans: the user picks one of the study's reference points
// (simulated isocentres, the phantom's zero point and centre, the centre or marker point of a
// structure) or types three coordinates. Coordinates are shown in the display coordinate system
// and the length unit of the settings and kept in planning coordinates in millimetres. And the
// isocentre chooser of the application, which shows it.

#include "core/types.h"
#include "plan/isocentre_chooser.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TOzarovaciPlan;

class TEditIsoForm : public QDialog {
  Q_OBJECT

 public:
  // FormCreate: the unit of the settings, no plan, the isocentre unset.
  explicit TEditIsoForm(QWidget* owner = nullptr);

  // Shows Isoc in the edits (with a plan; without one the edits are emptied) and makes it the
  // chosen isocentre.
  void NaplnIsoc(const T3DPointR& Isoc);
  // The chosen isocentre, planning coordinates, mm.
  const T3DPointR& NoveIsoc_p() const { return NoveIsoc; }

  TOzarovaciPlan* OzarPlan = nullptr;  // set by the creator before the dialog is shown

  float Kf = 1.0f;   // millimetres to the display unit
  QString Jed;       // name of the display unit
  QString BodNula;   // the phantom's zero point in the choice list
  QString StredFant; // the phantom's centre in the choice list
  int32_t dm = 0;    // decimals shown
  T3DPointR NulaFantomu{0, 0, 0};
  T3DRect Zaram;     // box of the last structure chosen by its centre

  QWidget* Panel1;
  QLabel* Label1;
  QLabel* Label3;
  QLabel* Label5;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QLineEdit* Edit3;
  QLabel* Label2;
  QLabel* Label4;
  QLabel* Label6;
  QWidget* Panel2;
  QLabel* Label7;
  QComboBox* ComboBox1;
  QPushButton* BitBtn1;  // OK
  QPushButton* BitBtn2;  // Cancel

 public slots:
  // FormClose for OK: refused while any coordinate is empty.
  void accept() override;

 protected:
  // FormShow: captions, then the choice list.
  void showEvent(QShowEvent* e) override;
  // Edit1KeyPress and EditExit of the three edits.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void NastavPopisky();
  void NaplnVolby();
  void ComboBox1Change();
  void EditExit();
  T3DPointR NactiIsocentrum() const;
  void ShowIsocentre();
  QString FormatCoordinate(double v) const;

  T3DPointR NoveIsoc{4294967295.0, 4294967295.0, 4294967295.0};
};

// The application's isocentre chooser: the dialog above, modal, without its Cancel button.
class TQtIsocentreChooser : public TIsocentreChooser {
 public:
  explicit TQtIsocentreChooser(QWidget* owner = nullptr) : owner_(owner) {}
  TIsocentreChoice ChooseIsocentre(TOzarovaciPlan& plan) override;

 private:
  QWidget* owner_;
};
