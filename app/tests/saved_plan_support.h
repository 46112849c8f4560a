#pragma once
// The export page under the user's hands with Send saving each plan to disk, and what pydicom
// reads back from the saved files: the window's numbers are judged against the plan a user would
// hand to the linac.

#include "app/tests/app_editing_support.h"
#include "app/tests/send_save_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <vector>

// Reads what the writer put into each saved plan: one line of JSON per file. The first beam in
// detail; every beam ("beams") with its number, name and description (which of them carries the
// field caption depends on the destination), meterset, control points, the gantry angle of each
// control point that carries one, its collimator angle and X jaws at the first.
inline const char* const kReadSaved = R"(
import sys, json, pydicom
for path in sys.argv[1:]:
    ds = pydicom.dcmread(path)
    beam = ds.BeamSequence[0]
    points = beam.ControlPointSequence
    first = points[0]
    devices = {d.RTBeamLimitingDeviceType: [float(v) for v in d.LeafJawPositions]
               for d in first.BeamLimitingDevicePositionSequence}
    opening = None
    pair = None
    for kind, p in devices.items():
        if kind.startswith("MLC"):
            n = len(p) // 2
            opening = p[n + n // 2] - p[n // 2]
            pair = [p[n // 2], p[n + n // 2]]
    rate = first.get("DoseRateSet")
    last = [p for p in points if "GantryAngle" in p][-1]
    y = devices.get("ASYMY", devices.get("Y"))
    metersets = {int(r.ReferencedBeamNumber): float(r.BeamMeterset)
                 for r in ds.FractionGroupSequence[0].ReferencedBeamSequence}
    beams = []
    for b in ds.BeamSequence:
        cps = b.ControlPointSequence
        jaws = {d.RTBeamLimitingDeviceType: [float(v) for v in d.LeafJawPositions]
                for d in cps[0].BeamLimitingDevicePositionSequence}
        beams.append({"number": int(b.BeamNumber), "name": str(b.BeamName),
                      "description": str(b.get("BeamDescription", "")),
                      "meterset": metersets.get(int(b.BeamNumber)),
                      "controlPoints": int(b.NumberOfControlPoints),
                      "gantries": [float(p.GantryAngle) for p in cps if "GantryAngle" in p],
                      "collimator": float(cps[0].BeamLimitingDeviceAngle),
                      "x": jaws.get("ASYMX", jaws.get("X"))})
    print(json.dumps({
        "meterset": float(ds.FractionGroupSequence[0].ReferencedBeamSequence[0].BeamMeterset),
        "doseRate": None if rate is None or str(rate) == "" else float(rate),
        "gantry": float(first.GantryAngle), "gantryLast": float(last.GantryAngle),
        "collimator": float(first.BeamLimitingDeviceAngle),
        "pair": pair, "y": y, "opening": opening, "devices": sorted(devices),
        "controlPoints": int(beam.NumberOfControlPoints),
        "rotation": str(first.get("GantryRotationDirection", "")),
        "beams": beams}))
)";

class SavedPlanWindow : public AppEditingFixture {
 protected:
  // The window, its Send saving each plan to disk in the folder named by the patient ID `id`.
  TEditingForm& OpenSavingTo(const QString& id) {
    TEditingForm& w = Open();
    w.CheckBox1->setChecked(true);
    w.Edit5->setText(id);
    return w;
  }
  static QString SavedFolder(const QString& id) { return QDir::current().filePath(id); }

  // Send pressed: the file it saved, or an empty text (with a failure) when it saved none.
  QString Save(TEditingForm& w, const QString& id) {
    desktop_.Reset();
    w.BitBtn1Click();
    Pump();
    EXPECT_TRUE(desktop_.messages().empty()) << desktop_.messages()[0].Text.toStdString();
    if (!w.OzarPlan) {
      ADD_FAILURE() << "no plan";
      return {};
    }
    const QString file = QDir(SavedFolder(id)).filePath(u"RTP_"_qs + w.OzarPlan->SOPI_UID_p() + u".dcm"_qs);
    if (!QFile::exists(file)) {
      ADD_FAILURE() << file.toStdString() << " was not saved";
      return {};
    }
    return file;
  }

  // What kReadSaved reads from each file: one line of JSON per file, in order; none when pydicom
  // failed.
  static QStringList ReadSaved(const QStringList& files) {
    std::vector<std::string> args;
    for (const QString& f : files) args.push_back(f.toStdString());
    int status = 0;
    const std::string out = send_save::Python(kReadSaved, args, status);
    EXPECT_EQ(status, 0) << out;
    return status == 0 ? QString::fromStdString(out).split(u'\n', Qt::SkipEmptyParts) : QStringList{};
  }
  // The same for one file, as a JSON object (empty when it could not be read).
  static QJsonObject ReadSaved(const QString& file) {
    const QStringList lines = ReadSaved(QStringList{file});
    return lines.size() == 1 ? QJsonDocument::fromJson(lines[0].toUtf8()).object() : QJsonObject{};
  }
};
