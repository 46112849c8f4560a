#pragma once
// The program's one window: the acceptance-test page "Export to Linac" (test family, pattern,
// parameters, patient, destination, the four previews) and the page "System Configuration"
// (DICOM services, linacs, department, language). It reads the configuration file when it is
// first shown, fills its lists from the configured linacs, and writes the file back before every
// page switch and at close. Every handler catches its own failures: they are logged and, where
// a person is waiting for the answer, shown in the system's message box.

#include "app/configuration.h"
#include "app/event_log.h"
#include "app/test_plan_generator.h"
#include "dicom/association_client.h"
#include "core/canvas.h"
#include "core/persistent.h"
#include "core/types.h"

#include <QMargins>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QSpinBox;
class QSplitter;
class QTabBar;
class QTableWidget;
class QTabWidget;
class QToolButton;
class TAcceleratedPaintBox;
class TBeam;
class TCTStudy;
class TOzarovaciPlan;
class TDICOMKomunikace;
class TOzrJednotka;
class TRadioGroup;
class TStatusBar;
class TXOzarovac;

// Reads the configuration at start-up; true when it gave at least one linac. The default reads
// the file; tests hand in a configuration filled in code.
using TConfigReader = std::function<bool(TQuolvaneConfiguration&)>;

class TQuolvaneForm : public QWidget {
  Q_OBJECT

 public:
  // localIPAddress: the machine's own address, offered for the program's own DICOM node.
  explicit TQuolvaneForm(const QString& localIPAddress, TConfigReader reader = {}, QWidget* parent = nullptr);
  ~TQuolvaneForm() override;

  // --- Handlers ---
  void FormShow();             // start-up, once, when the window is first shown
  void Timer1Timer();          // the first plan, once, about a second after start-up
  void Timer2Timer();          // clears the status texts five seconds after an export
  void PageControl1Changing(); // writes the configuration before every page switch
  void PageControl1Change();   // the export page lists the destinations anew
  void RadioGroup3Click();     // language switch
  void ListBox1Click() {}      // the export reads the selection itself
  void BitBtn2Click();         // "Create Default Data"
  void FormClose();            // shutdown, once

  // --- Machine lists ---
  // Fills the machine, energy and compatible-machine lists; false when no usable machine exists.
  bool NaplnListBoxOzarovacu();
  void FillEnergyList();
  void FillCompatibleMachines();

  // --- Event log and status bar ---
  void AppendLogLine(const QString& line);
  // Shows the text in panel `panel` of the status bar, sized to it; empty clears the panel.
  void SetStatusText(const QString& text, int32_t panel);

  void SetCaptions();
  // The library's progress, as the desktop's progress sink reports it (GUI thread). The send's
  // progress bar shows it only while the phantom is built or a plan is sent or saved: the plans
  // built for the previews leave the bar at 0, so it never reads as a send done before there was
  // one. maximum <= 0 empties the bar.
  void ShowLibraryProgress(int32_t position, int32_t maximum);
  // Leaf-bank names by the MLC's axis, the leading bank shown, the wedge family only with a wedge.
  void ShowMachineChoices();

  // The one way the window refuses what was typed or pasted into an edit: a beep, the edit light
  // pink with the focus, and the reason (InputRefusal's sentence, or a range) in a warning box.
  // The caller changes nothing.
  void RefuseInput(QLineEdit* edit, const QString& reason);
  // The edit light pink while its text is refused, and exactly its own style again once kept.
  void MarkRefused(QLineEdit* edit, bool refused);

  // The configuration read at start-up (none before), and the event log.
  TQuolvaneConfiguration* Configuration() const { return config_.get(); }
  TEventLog* EventLog() const { return log_.get(); }
  // Start-up found no usable machine, or could not open its settings: the window closes itself.
  bool StartupFailed() const { return startupFailed_; }

  // --- Selection and working values ---
  TXOzarovac* Ozar = nullptr;       // selected machine
  TOzrJednotka* OzrJed = nullptr;   // selected energy
  TDICOMKomunikace* SelDCMS = nullptr;
  QString DefaultPac() const { return config_ ? config_->DefaultPac : QString(); }
  std::string TrSynt;               // transfer syntax of the export
  std::unique_ptr<TVemraList> KolExpDat;  // objects queued for the DICOM association
  TArrOfString IDD;
  QString VSys;
  QString DcmAnswer;
  bool AtLeastOnePass = false;
  bool ZapisDoMemo = false;
  int32_t indx = -1;
  int32_t sgm = 0, sgmMax = 0;
  TPoint Shift1, Shift2;
  int32_t LX1 = 0, LY1 = 0, LX2 = 0, LY2 = 0;
  TPointR FSize{100, 100};
  double GapW = 20, GapDist = 0;
  double UhCol = 0, UhPocG = 0, UhKoncG = 0;
  double DoseRate = 0, FMUs = 100;
  int32_t FSgm = 0;
  bool FjeArc = false;
  std::array<std::unique_ptr<TXCanvas>, 4> XCanvas;  // over AcceleratedPaintBox1 .. 4
  bool progressShown_ = false;  // ShowLibraryProgress drives ProgressBar1
  std::optional<double> shownGantry_;  // degrees, of the beam the views show; none before a plan

  // --- Controls (object names as the names below) ---
  QTabBar* TabControl1;
  TRadioGroup* RadioGroup2;
  QTabWidget* PageControl1;
  // Both halves of the window: on a screen smaller than the design's window it scrolls, and a
  // control that takes the keyboard is scrolled into view.
  QScrollArea* ContentScroll;
  QWidget* ExportToLinac_TabSheet;
  QWidget* TabSheet_Configuration;
  QTimer* Timer1;
  QTimer* Timer2;

  // Previews: the normal pair, then the maximised pair on Panel2.
  TAcceleratedPaintBox* AcceleratedPaintBox1;
  TAcceleratedPaintBox* AcceleratedPaintBox2;
  TAcceleratedPaintBox* AcceleratedPaintBox3;
  TAcceleratedPaintBox* AcceleratedPaintBox4;
  TStatusBar* StatusBar2;
  TStatusBar* StatusBar3;
  QScrollBar* ScrollBar1;
  QScrollBar* ScrollBar2;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  QToolButton* SpeedButton3;
  QToolButton* SpeedButton4;
  QToolButton* SpeedButton5;
  QToolButton* SpeedButton6;
  QSplitter* Splitter1;
  QSplitter* Splitter2;
  QFrame* Panel2;
  QLabel* Panel30;
  QLabel* Panel11;

  // Export page.
  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11;
  QLabel *Label13, *Label19, *Label25, *Label26, *Label27, *Label29, *Label30, *Label31;
  QComboBox* ComboBox1;  // machines
  QComboBox* ComboBox2;  // energies
  QComboBox* ComboBox3;  // compatible machines
  QLabel* SegmentCountCaption;  // number of segments
  QLabel* DoseRateCaption;
  QFrame *Panel5, *Panel21, *Panel33, *Panel25, *Panel26, *Panel19, *Panel27, *Panel28, *Panel4, *Panel34, *Panel35;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit13, *Edit14, *Edit15, *Edit16, *Edit19, *Edit20;
  QCheckBox *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5, *CheckBox6, *CheckBox7;
  TRadioGroup* RadioGroup1;   // moving leaf bank
  QLineEdit *Edit5, *Edit6, *Edit7;  // patient ID, given name, family name
  QCheckBox* CheckBox8;       // save the patient as default
  QLineEdit *Edit17, *Edit18; // field ID and caption
  QListWidget* ListBox1;      // destinations
  QCheckBox* CheckBox1;       // save to disk
  QPushButton* BitBtn1;       // send
  QPushButton* CancelSendButton;  // cancel of a running send or verification
  QProgressBar* ProgressBar1;
  TStatusBar* StatusBar4;
  QListWidget* ListBox4;      // the multi-field plan
  QToolButton *SpeedButton7, *SpeedButton8, *SpeedButton9;
  QPushButton* BitBtn3;       // add to the multi-field plan

  // Configuration page: DICOM services.
  QLabel *LK3, *LK4, *LK5, *LK6, *LK7, *LK8, *LK12, *LK13;
  QTableWidget* AdvStringGrid5;  // the own node; row 0 is the header row
  QTableWidget* AdvStringGrid1;  // the destinations; row r shows service r
  QLineEdit *EC5, *EC6, *EC7, *EC8;
  QComboBox* ComboBox5;
  QPushButton *BBK1, *BBK2, *BBK3, *BBK4, *BitBtn8, *BitBtn9, *BitBtn12;
  QPlainTextEdit* Memo1;
  QLabel* Panel90;
  QLabel* Image3;
  // Configuration page: linacs, department, language.
  QLabel *Label12, *Label14, *Label15, *Label16, *Label17, *Label22;
  QTableWidget* AdvStringGrid2;  // the linacs; row i + 1 shows linac i
  QLabel* AliasesCaption;        // beam matched aliases
  QPushButton *BitBtn6, *BitBtn7, *BBK5, *BBK6, *BBK7, *BBK10, *BBK11, *BBK12, *BBK13;
  QLineEdit *Edit8, *Edit9, *Edit10, *Edit11, *Edit12;
  QComboBox* ComboBox4;
  QListWidget *ListBox2, *ListBox3;
  QSpinBox* UpDown1;
  TRadioGroup* RadioGroup3;  // language
  QPushButton* BitBtn2;      // create default data

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void moveEvent(QMoveEvent* e) override;

  virtual void BuildPhantomStudy();
  virtual bool VytvorExportniPlan();

  // --- Phantom study and test-plan generator ---
 public:
  std::unique_ptr<TCTStudy> CTStudie;       // the phantom, from the first Timer1Timer on
  std::unique_ptr<TOzarovaciPlan> OzarPlan; // the plan of the current test
  int32_t dm = 0;                           // decimals of the lengths shown
  void NewPlanUID(TOzarovaciPlan& plan);
  // The generator's inputs from the window's controls and fields, in one place.
  TGeneratorInputs GeneratorInputs() const;
  // The same with the MU last applied, not judged from its edit: what the MU edit's own judge
  // builds its trial plan of.
  TGeneratorInputs ChoiceInputs() const;
  // Why the last build gave no plan, in the language of the user interface; empty after a build.
  const QString& BuildFailure() const { return buildFailure_; }
  // Shows the last build's failure on the status line, or takes a failure shown there away once a
  // plan is built.
  void ShowBuildFailure();

  // --- Field previews ---
 public:
  // Draws one beam's-eye view (XCanvas[0]: the normal one, any other: the maximised one) and
  // fills its status bar; draws one gantry view (XCanvas[2]: normal, any other: maximised). No
  // canvas: a beep. A failure is shown in a message box and may leave the view partly drawn.
  void DrawBeamsEyeView(TXCanvas* canvas);
  void DrawGantryView(TXCanvas* canvas);
  // One step forward or back through the segments (or the beams of the asymmetric light fields),
  // with wrap-around; the gantry captions follow and all four views are redrawn.
  void StepSegment(bool forward);
  // All four views, always in the order normal and maximised beam's-eye view, then gantry views.
  virtual void RedrawPreviews();
  void SpeedButton1Click();  // maximise
  void SpeedButton2Click();  // restore
  // Mouse over beam's-eye view 1 (normal) or 2 (maximised): a right click re-centres, a drag
  // with the left button pans.
  void PreviewMouseDown(int32_t view, Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys);
  void PreviewMouseMove(int32_t view, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys, int32_t X, int32_t Y);
  // A click on a gantry view: the left button steps forward, any other back.
  void GantryViewMouseDown(Qt::MouseButton button);

 private:
  void ConnectPreviews();
  // View 0 to 3 (XCanvas' order) drawn again after its paint box took a new size.
  void RedrawResizedView(size_t view);
  bool StepByBeam() const;  // the asymmetric light fields: the steps run over the beams
  bool BeamPick() const;    // the beam-pick pattern: the shown beam is beam sgm
  double ShownGantryAngle(const TBeam& beam) const;
  // "Gantry" in the current language on both gantry panels, with the angle of the beam shown.
  void ShowGantryCaption();
  void ShowDrawingFailure(const QString& message);
  void ReportPreviewFailure(const char* method, const std::string& message);

  // --- Parameter editing, pattern lists and defaults, the multi-field plan ---
 public:
  // The text number of the MU box's caption for the family and pattern: what one typed MU counts.
  static int32_t MUBoxText(int32_t tab, int32_t pattern);
  // The pattern list of the current family (item 0 selected, then its defaults and a new plan).
  virtual void FillPatternList();
  // The list's title and the current family's pattern names in the current language; the chosen
  // pattern, its parameters and the plan stay as they are.
  void ShowPatternNames();
  // The default parameters of the current family and pattern; then the plan is built and drawn.
  virtual void ApplyPatternDefaults();
  void TabControl1Change();
  void RadioGroup2Click();
  void RadioGroup1Click();
  // Key filter of the nine parameter edits: a key outside the edit's set beeps and becomes 0.
  void FilterParameterKey(QLineEdit* edit, char16_t& key);
  // Validity colour after a key release; Enter (13) with valid text applies the edit.
  void CheckParameterEdit(QLineEdit* edit, int32_t key);
  // Stores a valid edit's value (clamped where the edit has limits) and rebuilds the plan.
  void ApplyParameterEdit(QLineEdit* edit);
  // Reads every parameter edit into the working values at once: no clamps, no messages.
  void ReadParameterEdits();
  void UpdateArcDirection();
  void Edit20KeyPress(char16_t& key);
  void Edit20KeyUp();
  void Edit20Exit();
  void CheckBox5Click();
  void CheckBox6Click();
  void CheckBox7Click();
  // "All 4 main angles" of the gantry or of the collimator ticked or unticked: rebuild and redraw.
  void AllMainAnglesClick();
  void ComboBox1Change();
  void ComboBox2Change();
  // Whether the edit shows its text as valid (cream), the sign that it may be applied.
  static bool IsEditValid(const QLineEdit* edit);
  // What one of the nine parameter edits' text stands for when the edit accepts it, before the
  // clamps its apply makes: a readable finite number within the edit's range (the dose rate also
  // takes the empty text, as 0); none for a text the edit refuses.
  std::optional<double> AcceptedParameter(const QLineEdit* edit) const;
  // The sentence telling what the edit accepts, which its refusal shows.
  QString ParameterRange(const QLineEdit* edit) const;
  // The first parameter edit on view whose text it does not accept (refused, or out of its range
  // and not yet left); none when every one is accepted. Send refuses it, so no plan leaves with a
  // value other than the one the screen shows.
  QLineEdit* RefusedParameterEdit() const;
  // The multi-field plan, from the first "Add" on; its beams are listed in ListBox4.
  std::unique_ptr<TOzarovaciPlan> OzarPlan_Multi;
  void BitBtn3Click();
  void ListBox4Click();
  void SpeedButton7Click() { MoveMultiFieldBeam(true); }
  void SpeedButton8Click() { MoveMultiFieldBeam(false); }
  void SpeedButton9Click();
  void MoveMultiFieldBeam(bool up);
  void ListMultiFieldPlan();

 private:
  // Connects the parameter edits, the choice controls and the multi-field controls.
  void ConnectEditing();
  void ShowExportPage();
  bool tabChangeInCode_ = false;
  QObject* parameterEditEvents_ = nullptr;  // the parameter edits' event filter, a child of the window
  // The least gap width of the current pattern on the selected unit's MLC, mm.
  double MinimumGapWidth() const;
  // Refuses the edit's text through RefuseInput, telling its range. The edit is then not valid,
  // and stays so without being refused again until its text changes.
  void RefuseParameter(QLineEdit* edit);
  QLineEdit* refusingEdit_ = nullptr;  // the edit a refusal is giving the focus back to, meanwhile
  // Writes into a parameter edit the text of the value the plan is built with (a pattern's
  // default, the field size the generator rounds or cuts to): the edit shows it valid and reads it,
  // even where the same text was refused before with other values around it.
  void PutParameterText(QLineEdit* edit, const QString& text);
  // Why the gap width or the field size along the leaves' motion cannot take `typed` (the value
  // read from the edit's text), where the selected pattern divides the field by the gap width:
  // the value, as its apply clamps it, would leave the pattern no strip with the other value as
  // it stands. The sentence names the edit and the whole millimetres it can take now; empty when
  // the value is accepted, for any other edit and for any other pattern.
  QString StripRefusalOf(const QLineEdit* edit, double typed) const;
  // Why the MU edit cannot take `mu` (the MU a typed value stands for) on the motorised-wedge
  // family: the emulated wedge of the plan would lose steps. The sentence names the edit, the MU
  // and the least whole MU from which on every whole MU keeps them all; empty when the value is
  // accepted and on other families.
  QString WedgeRefusalOf(double mu) const;
  // --- end of parameter editing ---

  // --- Send and save, verification, DICOM services and linac editor ---
 public:
  void BitBtn1Click();   // Send: the plan as an RT Plan to the chosen service, or to a file
  void SendDicomEcho();  // verification (C-ECHO) of service indx
  // Cancel of a running send or verification: the association ends with an A-ABORT.
  void CancelAssociation();
  // Whether a send or verification is running (its association on the worker thread).
  bool AssociationRunning() const { return associationRunning_; }
  // The association's waits; tests shorten them.
  TAssociationTimeouts AssociationTimeouts;
  // The association's reports, as the window shows them.
  void AssociationLogLine(const QString& line, TLogTarget target);
  void AssociationStatusText(const QString& text);
  void AssociationVerificationAnswer(const QString& answer);
  // DICOM services on the configuration page.
  void AdvStringGrid5Click();
  void AdvStringGrid1Click();
  void UpdateServiceButtons();
  void ComboBox5Click();
  void BBK1Click();
  void BBK2Click();
  void BBK3Click();
  void BBK4Click();
  void BitBtn8Click();
  void BitBtn9Click();
  void BitBtn12Click();
  void AdvStringGrid1ButtonClick(int32_t column, int32_t row);
  void SetEchoButtonTexts();
  bool IsServiceEntryInvalid(const QString& name, const QString& aet, const QString& address, const QString& port) const;
  // What an edit of the services, the department or the patient holds that its field cannot keep
  // whole (in the configuration file, and in the plan): the edit to correct and why, as a
  // sentence for the user; no edit when everything is kept.
  struct TEditRefusal {
    QLineEdit* Edit = nullptr;
    QString Reason;
  };
  // The trimmed fields of a service, judged in the editor's order: name, AE title, port, address.
  TEditRefusal ServiceEntryRefusal(const QString& name, const QString& aet, const QString& address,
                                   const QString& port) const;
  // The patient edits, trimmed, as the plan and the stored default patient need them: no
  // separator of the file or of a DICOM value, the ID in the plan's character set, and each
  // within its element's 64 characters as the plan writes it (the two names together,
  // transliterated, with the sign between them). `only` judges that edit alone (a name together
  // with the other name).
  TEditRefusal PatientRefusal(QLineEdit* only = nullptr) const;
  // The department edit, trimmed, into the configuration and the common settings (the next plan
  // carries it) when the user has changed it since it was shown or last applied. Refused, the
  // configured one stays and the user is told why, after `lead` when one is given; false then.
  bool ApplyDepartment(const QString& lead);
  // The configured department in its edit, whole, and pink when the plan cannot carry it (a file
  // edited by hand).
  void ShowDepartment();
  // The department the plan to `destination` would carry (the common settings'), when that plan
  // writes it and cannot keep it whole (a file edited by hand): its edit and why; no edit else.
  TEditRefusal PlanDepartmentRefusal(const TDICOMKomunikace* destination) const;
  // The field caption edit, trimmed, as the beam's name in the plan: written in plain ASCII, so
  // refused like the department (no '\', a spelling for every character, 64 characters written).
  TEditRefusal CaptionRefusal() const;
  // The same judge for `name`, a beam name made of the caption (a beam's own angles in its suffix).
  TEditRefusal CaptionRefusal(const QString& name) const;
  // The patient edits as the default patient (given#family#ID); refused likewise.
  bool StoreDefaultPatient(const QString& lead);
  // Writes the editor into the service being edited (BBK2Click, without a lead); refused likewise.
  bool ChangeService(const QString& lead);
  // The echo button of destination row `row`; nil when the row has none.
  QPushButton* EchoButton(int32_t row) const;
  // The linac editor on the configuration page.
  void AdvStringGrid2Click();
  void BBK5Click();
  void BBK6Click();
  void BBK7Click();
  void BitBtn6Click();
  void BitBtn7Click();
  void Edit8Change();
  void BBK10Click();
  void ListBox2Click();
  void BBK11Click();
  void Edit12Change();
  void BBK12Click();
  void ListBox3Click();
  void BBK13Click();
  void Edit11KeyUp();
  void ComboBox4Change();
  void UpDown1Changing();
  void Edit10Exit();
  // The gap typed into Edit9: the arrows of UpDown1 follow it, and it is what Add and Change apply.
  void Edit9Change();

 protected:
  virtual void FillServiceGrids();
  virtual void FillLinacGrid();
  virtual void ShowDefaultPatient();

 private:
  void ConnectSendAndConfiguration();  // the handlers of this block on their controls
  bool refusalShown_ = false;          // RefuseInput's box is up
  void EndAssociation();               // after every association: Send enabled, cursor restored
  // Runs one association for KolExpDat to the node on a worker thread, the window handling its
  // events (and the association's reports, through queued calls) until the worker ends. Send and
  // every echo button stay disabled meanwhile; Cancel and closing the window abort it.
  TAssociationResult RunAssociation(const TDICOMKomunikace& node);
  void SetAssociationControls(bool running);
  // The one place that sets whether Send, the echo buttons, "Save to disk", "Create Default Data"
  // and Cancel can be pressed: from whether an association runs, whether a press of Send is
  // being handled and whether a pattern is chosen.
  void UpdateAssociationControls();
  // A press that cannot act while an association runs says so in the status line; true then.
  bool RefusedWhileAssociationRuns();
  void ShowSendFailure(const QString& message);
  // The editor's values for the linac at `index` of the collection (-1: a new linac), or none
  // after the user was told why they cannot be taken (LinacEditorRefusal, a name another linac
  // has, a gap typed that is no gap); nothing changes then.
  std::optional<TLinacEditorValues> AcceptedEditorValues(int32_t index);
  TLinacEditorValues EditorValues() const;

 private:
  void BuildControls();
  // Gives the window the design's client size, centred on the available area of its screen (the
  // screen less the desktop's panels), when the area holds it with `frame` around it; otherwise
  // the largest size the area holds, centred. The whole frame stays within the area either way.
  void FitToScreen(const QMargins& frame);
  // Fits the window again once the window system tells its real frame, when that frame differs
  // from the one it was fitted with: a window still where it was fitted, or one whose real frame
  // would leave the area; a window the user moved or resized and left on the area stays.
  void FitToRealFrame();
  QWidget* BuildExportPage();
  QWidget* BuildConfigurationPage();
  QWidget* BuildPreviews();

  void CreateCommonData();
  // Opens the log and the configuration in the per-user folder, carrying a configuration of the
  // current folder over on the first start. False when the folder cannot be made or the carrying
  // over failed: the user is told, and there is no configuration to write.
  bool OpenUserFiles();
  void ResetStationInfo();
  // Deletes the station file of the working directory, whatever its letter case.
  void DeleteStationFile();
  void ListDestinations();
  // Writes the configuration, true when it was written; a failure is shown to the user (once per
  // cause) as well as logged.
  bool WriteConfigurationTelling();
  // Runs a handler's work: a failure is logged and shown, never passed to the event loop.
  void Guarded(const char* method, const std::function<void()>& work);
  void ReportFailure(const QString& method, const QString& message);

  QString localIPAddress_;
  TConfigReader reader_;
  std::unique_ptr<TEventLog> log_;
  std::unique_ptr<TQuolvaneConfiguration> config_;
  bool shown_ = false;
  bool closed_ = false;
  QMargins fittedFrame_;                       // the frame FitToScreen last fitted the window with
  QRect fittedAt_;                             // and where it put the window: frame corner, client size
  QMetaObject::Connection focusFollower_;      // scrolls the control with the keyboard into view
  bool startupFailed_ = false;
  bool switchingInCode_ = false;
  int32_t currentPage_ = 0;
  bool associationRunning_ = false;
  bool sendPressRunning_ = false;  // BitBtn1Click is handling a press
  bool patternChosen_ = true;      // Send needs a chosen pattern
  QString buildFailure_;           // why the last build gave no plan
  QString shownBuildFailure_;      // the status text that tells it, while the status line shows it
  QString toldWriteFailure_;       // the last configuration write failure shown to the user
  bool cancelRequested_ = false;  // the user cancelled the running (or last) association
  TAssociationClient* runningClient_ = nullptr;  // the running association's client, on the GUI thread
  std::thread associationWorker_;
};
