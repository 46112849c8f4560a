// The Send button and the verification of a service: the plan built anew (or the multi-field
// plan), given a new UID and the typed field numbers, encoded as an RT Plan, and either saved as a
// DICOM file in the patient's folder or stored at the chosen service over one association; and
// the window's side of the association's reports.

#include "app/main_window.h"

#include "app/designed_colours.h"
#include "app/form_controls.h"
#include "beam/beam.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/patient_info.h"
#include "core/persistent.h"
#include "core/shared_procedures.h"
#include "dicom/part10_file.h"
#include "dicom/rtplan_writer.h"
#include "dicom/upper_layer.h"
#include "geometry/text_routines.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

// The association's reports, handed from the worker thread to the window through queued calls:
// they run on the GUI thread in the order they were made, before the worker's end is seen.
class TWindowObserver final : public TAssociationObserver {
 public:
  explicit TWindowObserver(TQuolvaneForm& w) : w_(w) {}
  void LogLine(const QString& line, TLogTarget target) override {
    Post([line, target](TQuolvaneForm& w) { w.AssociationLogLine(line, target); });
  }
  void StatusText(const QString& text) override {
    Post([text](TQuolvaneForm& w) { w.AssociationStatusText(text); });
  }
  void VerificationAnswer(const QString& answer) override {
    Post([answer](TQuolvaneForm& w) { w.AssociationVerificationAnswer(answer); });
  }

 private:
  template <class F>
  void Post(F f) {
    TQuolvaneForm* w = &w_;
    QMetaObject::invokeMethod(w, [w, f] { f(*w); }, Qt::QueuedConnection);
  }
  TQuolvaneForm& w_;
};

// A whole decimal number, as the field ID must be; anything else is refused with the text typed.
int32_t FieldNumber(const QString& text) {
  bool ok = false;
  const int32_t n = text.toInt(&ok, 10);
  if (!ok) throw EVemraError("'" + text.toStdString() + "' is not a valid integer value");
  return n;
}

// Two beams of one number make an RT Plan whose beams cannot be told apart at delivery.
void RefuseSharedBeamNumbers(const TOzarovaciPlan& plan) {
  std::set<int32_t> seen;
  for (int32_t k = 0; k < plan.PocetPoli(); ++k) {
    const int32_t n = plan.Pole(k)->Cislo_p();
    if (!seen.insert(n).second) throw EVemraError(LanguageText(3101).arg(n).toStdString());
  }
}

// Why Send built no plan: no linac chosen, a linac without an X-ray energy, or a failure of the
// generator, told with the reason the generator gave (which the log holds too).
QString UnbuiltPlanReason(const TXOzarovac* machine, const TOzrJednotka* unit, const QString& failure) {
  if (!machine) return LanguageText(3158);
  if (!unit) return LanguageText(3159).arg(machine->Nazev);
  return LanguageText(3160).arg(machine->Nazev, unit->KodZareni, failure);
}

// The caption of beam `beam` of a plan of several beams: a caption that ends with the first beam's
// angle suffix, as the generator writes it, names each beam by its own angles; any other caption is
// every beam's as typed.
QString BeamCaption(const QString& caption, const TBeam& first, const TBeam& beam) {
  const QString suffix = AngleSuffix(first);
  return caption.endsWith(suffix) ? caption.chopped(suffix.size()) + AngleSuffix(beam) : caption;
}

// Lines of the error output, joined for the user.
QString JoinedLines(const std::vector<std::string>& lines) {
  QStringList out;
  for (const std::string& line : lines) out << QString::fromStdString(line);
  return out.join(u"; "_qs);
}

void ProgressNormal(QProgressBar* bar) {
  bar->setRange(0, 100);
  bar->setValue(0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The association's reports

void TQuolvaneForm::AssociationLogLine(const QString& line, TLogTarget target) {
  if (ZapisDoMemo) Memo1->appendPlainText(line);
  if (target == TLogTarget::LogFileAndMemo) AppendLogLine(line);
}

void TQuolvaneForm::AssociationStatusText(const QString& text) {
  SetStatusText(text, 0);
  SetStatusText(QString(), 1);
  SetStatusText(QString(), 2);
}

void TQuolvaneForm::AssociationVerificationAnswer(const QString& answer) {
  DcmAnswer = answer;
  if (QPushButton* b = EchoButton(indx)) b->setText(DcmAnswer);
  Panel90->setText(DcmAnswer);
  if (ZapisDoMemo) Memo1->appendPlainText(DcmAnswer);
}

void TQuolvaneForm::EndAssociation() {
  UpdateAssociationControls();
  Desktop().SetBusyCursor(false);
}

void TQuolvaneForm::SetAssociationControls(bool running) {
  associationRunning_ = running;
  UpdateAssociationControls();
}

void TQuolvaneForm::UpdateAssociationControls() {
  const bool running = associationRunning_;
  BitBtn1->setEnabled(!running && !sendPressRunning_ && patternChosen_);
  // The destination list, the plan's way out and the services must stay as the association took them.
  CheckBox1->setEnabled(!running);
  BitBtn2->setEnabled(!running);
  CancelSendButton->setEnabled(running);
  for (int32_t row = 1; row < AdvStringGrid1->rowCount(); ++row) {
    if (QPushButton* b = EchoButton(row)) b->setEnabled(!running);
  }
}

bool TQuolvaneForm::RefusedWhileAssociationRuns() {
  if (!associationRunning_) return false;
  AssociationStatusText(LanguageText(3133));
  return true;
}

void TQuolvaneForm::CancelAssociation() {
  if (!runningClient_) return;
  cancelRequested_ = true;
  runningClient_->Cancel();
}

TAssociationResult TQuolvaneForm::RunAssociation(const TDICOMKomunikace& node) {
  TAssociationResult result;
  if (associationWorker_.joinable()) {
    result.Error = u"A send is already running"_qs;
    return result;
  }
  TWindowObserver observer(*this);
  TAssociationClient client(observer, AssociationTimeouts);
  // The worker reads its own copies: the window's service list may change while it runs.
  const std::unique_ptr<TDICOMKomunikace> destination = node.Copy();
  const std::unique_ptr<TDICOMKomunikace> ownNode = config_->DCMSList[0]->Copy();
  QEventLoop loop;
  cancelRequested_ = false;
  SetAssociationControls(true);
  runningClient_ = &client;
  associationWorker_ = std::thread([&] {
    try {
      result = client.Run(KolExpDat, *destination, *ownNode, TrSynt);
    } catch (const std::exception& e) {
      result.Error = QString::fromStdString(e.what());
    } catch (...) {
      result.Error = u"The association failed"_qs;
    }
    // Queued behind every report the association made.
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec();
  // The loop also ends when the application quits; the worker is then cancelled and awaited.
  client.Cancel();
  if (associationWorker_.joinable()) associationWorker_.join();
  runningClient_ = nullptr;
  // Reports still queued (the loop ended early) are handled before the result is shown.
  QCoreApplication::sendPostedEvents(this);
  // A connection that was never made is in the log like a peer that never answered.
  if (!result.Connected && !result.Error.isEmpty()) {
    AssociationLogLine(u"No connection to "_qs + destination->AET + u" ("_qs + destination->Add + u"). Reason: "_qs + result.Error,
                       TLogTarget::LogFileAndMemo);
  }
  SetAssociationControls(false);
  return result;
}

// The status bar clears itself a few seconds later; the box stays until the user closes it.
void TQuolvaneForm::ShowSendFailure(const QString& message) {
  AssociationStatusText(message);
  UpdateAssociationControls();
  ProgressNormal(ProgressBar1);
  VmRMessageBox(message.isEmpty() ? LanguageText(1584) : message, QString(), 0, 4, -1, -1);
}

// ---------------------------------------------------------------------------------------------
// Send

void TQuolvaneForm::BitBtn1Click() {
  // One press at a time: the export list must not be replaced under a running press.
  if (RefusedWhileAssociationRuns() || sendPressRunning_) return;
  // A patient the plan cannot carry whole is refused before anything is built, sent or saved.
  if (const TEditRefusal refused = PatientRefusal(); refused.Edit) {
    RefuseInput(refused.Edit, refused.Reason);
    return;
  }
  // And a field caption the plan would not write as shown: it is the beam's name.
  if (const TEditRefusal refused = CaptionRefusal(); refused.Edit) {
    RefuseInput(refused.Edit, refused.Reason);
    return;
  }
  // And a test parameter the screen shows but the plan would not carry: the plan would leave
  // with the value applied before it.
  if (QLineEdit* refused = RefusedParameterEdit()) {
    RefuseParameter(refused);
    return;
  }
  // So is a department of a file edited by hand, where the plan to the chosen service carries it.
  const int32_t chosenRow = ListBox1->currentRow() + 1;
  const bool chosenExists = config_ && chosenRow >= 0 && size_t(chosenRow) < config_->DCMSList.size();
  if (const TEditRefusal refused = PlanDepartmentRefusal(chosenExists ? config_->DCMSList[size_t(chosenRow)].get() : nullptr);
      refused.Edit) {
    RefuseInput(refused.Edit, refused.Reason);
    return;
  }
  sendPressRunning_ = true;
  UpdateAssociationControls();
  Desktop().SetBusyCursor(true);
  AssociationStatusText(QString());
  progressShown_ = true;
  try {
    if (config_ && CheckBox8->isChecked()) {
      CheckBox8->setChecked(false);
      if (StoreDefaultPatient(QString())) WriteConfigurationTelling();
    }

    try {
      if (!config_ || config_->DCMSList.empty()) throw EVemraError("No DICOM service is configured");
      TOzarovaciPlan* plan = nullptr;
      // The collected fields go as they are, numbers and captions included, when the user says so.
      if (OzarPlan_Multi && OzarPlan_Multi->PocetPoli() > 0 &&
          VmRMessageBox(LanguageText(3132), QString(), 1, 0, -1, -1) == kAnswerYes) {
        ProgressNormal(ProgressBar1);
        NewPlanUID(*OzarPlan_Multi);
        plan = OzarPlan_Multi.get();
      }
      // Otherwise the export plan: built anew, then numbered and captioned as typed.
      const QString fieldId = Edit17->text().trimmed();
      const QString caption = Edit18->text().trimmed();
      if (!plan) {
        ProgressBar1->setRange(0, 0);
        Desktop().ProcessEvents();
      }
      // A beam's own angles can make the caption longer than a beam name keeps.
      TEditRefusal nameRefused;
      if (!plan && VytvorExportniPlan() && OzarPlan) {
        // As after every build, the previews show the plan from its first step, the step the
        // buttons move from.
        RedrawPreviews();
        if (Edit17->text().compare(fieldId, Qt::CaseInsensitive) != 0 ||
            Edit18->text().compare(caption, Qt::CaseInsensitive) != 0) {
          Edit17->setText(fieldId);
          Edit18->setText(caption);
          if (OzarPlan->PocetPoli() > 0) {
            OzarPlan->Pole(0)->setCislo_p(FieldNumber(fieldId));
            OzarPlan->Pole(0)->setNazev_p(caption);
          }
        }
        if (OzarPlan->PocetPoli() > 1) {
          const int32_t first = FieldNumber(fieldId);
          if (int64_t(first) + OzarPlan->PocetPoli() - 1 > std::numeric_limits<int32_t>::max()) {
            throw EVemraError("Field numbers from " + std::to_string(first) + " on do not fit the largest field number");
          }
          for (int32_t k = 0; k < OzarPlan->PocetPoli() && !nameRefused.Edit; ++k) {
            const QString name = BeamCaption(caption, *OzarPlan->Pole(0), *OzarPlan->Pole(k));
            nameRefused = CaptionRefusal(name);
            OzarPlan->Pole(k)->setCislo_p(first + k);
            OzarPlan->Pole(k)->setNazev_p(name);
          }
        }
        ProgressNormal(ProgressBar1);
        NewPlanUID(*OzarPlan);
        if (!nameRefused.Edit) plan = OzarPlan.get();
      }

      if (nameRefused.Edit) {
        RefuseInput(nameRefused.Edit, nameRefused.Reason);
      } else if (plan) {
        RefuseSharedBeamNumbers(*plan);
        // Nothing the machine cannot deliver leaves the system, by network or on disk.
        if (const QString refusal = DeliveryLimitsMessage(*plan); !refusal.isEmpty()) {
          throw EVemraError(refusal.toStdString());
        }
        KolExpDat = std::make_unique<TVemraList>();
        const int32_t chosen = ListBox1->currentRow() + 1;  // none chosen: the own node
        if (chosen < 0 || size_t(chosen) >= config_->DCMSList.size()) throw EVemraError("The chosen DICOM service does not exist");
        const TDICOMKomunikace& destination = *config_->DCMSList[size_t(chosen)];
        IDD = TArrOfString(10);
        IDD[0] = Edit6->text().trimmed();
        IDD[1] = Edit7->text().trimmed();
        IDD[2] = Edit5->text().trimmed();
        IDD[4] = u"0"_qs;
        IDD[5] = ComboBox3->currentText();
        IDD[6] = u"-1"_qs;
        IDD[9] = u"1"_qs;

        auto object = std::make_unique<TDCMObj>();
        object->DCMTyp = RT_Plan_T;
        object->PCID = kRTPlanContext;
        ByteArray packet;
        // The writer says why it gave no data only on the library's error output: this thread's
        // lines of the run are copied for the user and reach that output as they always do.
        QString writerSaid;
        {
          const error_output::ThreadCopy writerReport;
          DICOM_RTPlan_Universal(packet, kRTPlanContext, TrSynt, plan, 1.0, IDD[0], IDD[1], IDD[2], IDD[3],
                                 destination.ServiceName, IDD[5], &destination, nullptr, IDD[6].toInt(), false);
          writerSaid = JoinedLines(writerReport.lines());
        }
        // Nothing is written or stored without data: an empty file would be a file no reader can
        // read, and an empty store a plan the archive never gets.
        const ByteArray dataSet = DataSetFromPData(packet);
        if (dataSet.empty()) {
          throw EVemraError(LanguageText(3161).arg(writerSaid.isEmpty() ? LanguageText(1402) : writerSaid).toStdString());
        }
        object->Data = packet;
        KolExpDat->Add(std::move(object));

        if (CheckBox1->isChecked()) {
          const QString folder = QDir::current().filePath(DigitsOfString(IDD[2]));
          if (!DirectoryReachable(folder, true) && !QDir().mkpath(folder)) {
            throw EVemraError("Cannot create the folder " + folder.toStdString());
          }
          // A DICOM file other systems import: preamble and file meta group before the data set.
          const ByteArray file = Part10File(dataSet, TrSynt);
          const QString path = QDir(folder).absoluteFilePath(u"RTP_"_qs + plan->SOPI_UID_p() + u".dcm"_qs);
          WriteFileAtomically(path, QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())));
          AssociationStatusText(LanguageText(3120).arg(path));
          AppendLogLine(u"RT Plan saved to "_qs + path);
        } else {
          const TAssociationResult result = RunAssociation(destination);
          EndAssociation();
          if (!result.Connected || !result.Error.isEmpty()) {
            ShowSendFailure(result.Error);
          } else if (result.Outcome != TAssociationOutcome::Success && !cancelRequested_) {
            // The association ran and failed: its own status text is what the user must see.
            VmRMessageBox(StatusBar4->PanelText(0), QString(), 0, 4, -1, -1);
          }
        }
      } else {
        // No plan, no file and no store: the user learns why, as for every other failed send.
        throw EVemraError(UnbuiltPlanReason(Ozar, OzrJed, BuildFailure()).toStdString());
      }
    } catch (const std::exception& e) {
      const QString message = QString::fromStdString(e.what());
      AppendLogLine(ErrorLogLine(u"BitBtn1Click"_qs, message));
      ShowSendFailure(message);
    }
  } catch (...) {
    // Nothing of a failed report may leave the handler; the ending below still runs.
  }
  Desktop().SetBusyCursor(false);
  progressShown_ = false;
  ProgressNormal(ProgressBar1);
  sendPressRunning_ = false;
  UpdateAssociationControls();
  Timer2->start();
}

// ---------------------------------------------------------------------------------------------
// Verification

void TQuolvaneForm::SendDicomEcho() {
  if (RefusedWhileAssociationRuns()) return;
  try {
    Desktop().SetBusyCursor(true);
    FillWithButtonFace(Panel90);
    TAssociationResult result;
    if (config_ && indx >= 0 && size_t(indx) < config_->DCMSList.size()) {
      const TDICOMKomunikace& node = *config_->DCMSList[size_t(indx)];
      KolExpDat = std::make_unique<TVemraList>();
      auto object = std::make_unique<TDCMObj>();
      object->DCMTyp = ECHO_R;
      object->PCID = kVerificationContext;
      KolExpDat->Add(std::move(object));
      IDD = TArrOfString(10);
      result = RunAssociation(node);
    } else {
      result.Error = u"No DICOM service in row "_qs + QString::number(indx);
    }
    EndAssociation();

    if (result.Connected && result.Error.isEmpty()) {
      if (result.ReleaseConfirmed && result.Outcome == TAssociationOutcome::Success) {
        FillWithDesignedColour(Panel90, TDesignedColour::EchoGreen);
      } else if (!cancelRequested_) {
        const QString status = StatusBar4->PanelText(0);
        VmRMessageBox(status.isEmpty() ? LanguageText(2270) : status, QString(), 0, 4, -1, -1);
      }
      return;
    }

    // The connection could not be made, or the association failed on the way.
    VmRMessageBox(result.Error.isEmpty() ? LanguageText(1584) : result.Error, QString(), 0, 4, -1, -1);
    Panel90->setText(LanguageText(1584));
    Memo1->appendPlainText(LanguageText(1584));
    DcmAnswer = LanguageText(2270);
    QTableWidget* grid = indx >= 1 ? AdvStringGrid1 : AdvStringGrid5;
    if (indx >= 1) {
      if (QPushButton* b = EchoButton(indx)) b->setText(DcmAnswer);
    } else if (QTableWidgetItem* item = AdvStringGrid5->item(1, 5)) {
      item->setText(DcmAnswer);
    } else {
      auto* cell = new QTableWidgetItem(DcmAnswer);
      cell->setTextAlignment(Qt::AlignCenter);
      AdvStringGrid5->setItem(1, 5, cell);
    }
    const int32_t wanted = QFontMetrics(grid->font()).horizontalAdvance(DcmAnswer) + 30;
    if (wanted > grid->columnWidth(5)) grid->setColumnWidth(5, wanted);
    const int32_t width = std::max(AdvStringGrid1->columnWidth(5), AdvStringGrid5->columnWidth(5));
    AdvStringGrid1->setColumnWidth(5, width);
    AdvStringGrid5->setColumnWidth(5, width);
    Desktop().ProcessEvents();
  } catch (const std::exception& e) {
    EndAssociation();
    AppendLogLine(ErrorLogLine(u"SendDicomEcho"_qs, QString::fromStdString(e.what())));
  } catch (...) {
    EndAssociation();
  }
}
