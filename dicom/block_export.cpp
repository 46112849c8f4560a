// The block-cutter file of a beam: a tagged 8-bit text that a block-cutting machine reads from
// its directory. The whole file is composed in memory and put in place in one step, so the
// machine never sees a truncated description, and an earlier file of the name stays as it was
// when the export fails.

#include "dicom/block_export.h"

#include "beam/beam.h"
#include "core/common_settings.h"
#include "core/clock.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/persistent.h"
#include "core/shared_procedures.h"
#include "core/station_info.h"
#include "dicom/dicom_nodes.h"
#include "geometry/points.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// v rounded to `precision` significant digits, then written with `decimals` decimals and a
// point, whatever the locale (the machine reads a point). A value that rounds to zero is "0.0",
// never "-0.0".
QString FixedNumber(double v, int precision, int decimals) {
  if (!std::isfinite(v)) throw EVemraError("A value of the block-cutter file is not a finite number");
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision - 1);
  double rounded = 0;
  std::from_chars(buf, r.ptr, rounded);
  r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
  std::string s(buf, r.ptr);
  if (s.find_first_not_of("-0.") == std::string::npos && s.front() == '-') s.erase(0, 1);
  // More integer digits than the precision holds: scientific, as such a figure is shown.
  const size_t point = s.find('.');
  const size_t intDigits = (point == std::string::npos ? s.size() : point) - (s.front() == '-' ? 1 : 0);
  if (int(intDigits) > precision) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision - 1);
    s.assign(buf, r.ptr);
  }
  return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

QString F(double v) { return FixedNumber(v, 5, 1); }
QString G(double v) { return FixedNumber(v, 6, 3); }

// A part of the file name taken from typed text: a path separator or NUL would lead out of the
// directory, so each becomes "_".
QString FileNamePart(QString s) {
  for (QChar& c : s) {
    if (c == u'/' || c == u'\\' || c == QChar(0)) c = u'_';
  }
  return s;
}

class Lines {
 public:
  void Add(const QString& line) { lines_.append(line); }
  // A tag followed on the next line by a value of the announced length.
  void AddCounted(const QString& tag, const QString& value) {
    lines_.append(tag + QString::number(value.size()));
    lines_.append(value);
  }
  void AddPoint(const TPointR& p) {
    Add("<cornerPointX>" + F(p.X / 10));
    Add("<cornerPointY>" + F(-p.Y / 10));  // the machine's y axis points the other way
  }
  // CR LF between the lines, none after the last; Latin-1, "?" for what it cannot hold.
  QByteArray Bytes() const { return lines_.join(QStringLiteral("\r\n")).toLatin1(); }

 private:
  QStringList lines_;
};

}  // namespace

bool ExportBloku(const TBeam& Beam, const QString& J, const QString& P, const QString& RC, const QString& Dir) {
  try {
    std::unique_ptr<TKomunikacniStruktura> settings =
        VemrAInfo ? LoadCommunicationSettings(VemrAInfo->VemraDir_p()) : nullptr;
    if (!settings) throw EVemraError(LanguageText(157).toStdString());
    const QString dir = Dir.isEmpty() ? settings->Vyrezavacka_p() : Dir;
    if (dir.isEmpty()) throw EVemraError("No block-cutter directory is set");
    if (J.isEmpty() || P.isEmpty()) throw EVemraError("The patient's given and family name are needed");

    const QString initials = QString(J[0]) + P[0];
    const QString baseName = FileNamePart(initials + "_" + RC.mid(0, 6) + "_" + RC.mid(7, 4) + "_" +
                                          LanguageText(133) + QString::number(Beam.Cislo) + ".scm");
    const QString path = (dir.endsWith(u'/') ? dir : dir + u'/') + baseName;

    const QDateTime now = vemra_clock::Now();
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(now.date(), QLocale::ShortFormat);
    const QString time = locale.toString(now.time(), QLocale::LongFormat);
    const bool programHere = QFileInfo(QDir::current(), QStringLiteral("YVEMRA_2000.exe")).isFile();
    const QString version = programHere ? GetVersion(QStringLiteral("YVEMRA_2000.exe")) : QString();

    Lines out;
    out.Add("<VEMRA_2000TaggedASCII>1.0");
    out.AddCounted("<fileName>", path);
    out.Add("<DateStamp>" + date);
    out.Add("<TimeStamp>" + time);
    out.AddCounted("<fileCreatedBy>", "VEMRA 2000 ver." + version);
    out.Add("<fileVersionNumber>3");
    out.Add("2.3");
    out.Add("<beginSession>");
    out.Add("<number>1");
    out.Add("<date>" + date);
    out.Add("<time>" + time);
    out.Add("<beginApproval>");
    out.Add("<endApproval>");
    out.Add("<endSession>");
    out.Add("<beginPatient>");
    out.AddCounted("<patientName>", J + " " + P);
    out.AddCounted("<instituteName>", CommonData ? CommonData->Department() : QString());
    out.AddCounted("<patientId>", RC);
    out.AddCounted("<patientInitials>", initials);
    out.Add("<patientSex>U");
    out.Add("<patientBirthDate>");
    out.Add("<beginStudy>");
    out.Add("<patientPosition>HFS");
    out.Add("<endStudy>");
    out.Add("<beginCase>");
    out.AddCounted("<name>", "Export of bloks");
    out.Add("<endCase>");
    out.Add("<endPatient>");
    out.Add("<beginPlan>");
    out.Add("<number>1");
    out.AddCounted("<label>", "Export");
    out.Add("<numBeams>1");
    out.Add("<doseMode>RELATIVE");
    out.Add("<beginPrescription>");
    out.Add("<number>-999");
    out.Add("<prescribedPercentage>100");
    out.Add("<fractionDose>100");
    out.Add("<numFractions>1");
    out.Add("<treatmentStartDate>");
    out.Add("<endPrescription>");
    out.Add("<beginNormalization>");
    out.Add("<normalizationMode>Unnormalized");
    out.Add("<endNormalization>");
    out.Add("<beginBeam>");
    out.Add("<number>" + QString::number(Beam.Cislo));
    out.AddCounted("<name>", Beam.Nazev);
    out.AddCounted("<treatmnetUnitName>", Beam.Ozar.NazevOzarovace + "_" + Beam.Ozar.KodZareni);
    if (!Beam.OzrJed) throw EVemraError("The beam has no treatment unit");
    const bool electrons = Beam.OzrJed->Zareni_p() == elektrony;
    out.Add(electrons ? "<modality>ELECTRONS" : "<modality>PHOTONS");
    out.Add("<energy>" + Beam.Ozar.KodZareni.mid(1));
    out.Add(Beam.TechnikaOzareni == SSD ? "<technique>SSD" : "<technique>SAD");
    out.Add("<isocenterX>0");
    out.Add("<isocenterY>0");
    out.Add("<isocenterZ>0");
    out.Add("<couchAngle>" + F(Beam.Uhel.PocStul * kDegreesPerRadian));
    out.Add("<sad>" + F(100));
    out.Add("<ssd>" + F(Beam.OK / 10));
    out.Add("<gantryAngle>" + F(Beam.Uhel.PocG * kDegreesPerRadian));
    out.Add("<totalMU>100");
    out.Add("<openMU>100");
    out.Add("<wedgeMU>0");
    out.Add("<inhomogeneity>OFF");
    out.Add("<beginPrimaryCollimator>");
    const TRozmeryPole& j = Beam.Kolimace.Rozmer;
    if (Beam.Tvar == _symetricke) {
      out.Add("<type>SS");
      out.Add("<width>" + F((j.X1 + j.X2) / 10));
      out.Add("<length>" + F((j.Y1 + j.Y2) / 10));
    } else if (Beam.Tvar == _asymetricke) {
      out.Add("<type>AA");
      out.Add("<width>" + F((j.X1 + j.X2) / 10));
      out.Add("<jawX1>" + F(-j.X1 / 10));
      out.Add("<jawX2>" + F(j.X2 / 10));
      out.Add("<length>" + F((j.Y1 + j.Y2) / 10));
      out.Add("<jawY1>" + F(-j.Y1 / 10));
      out.Add("<jawY2>" + F(j.Y2 / 10));
    }
    out.Add("<endPrimaryCollimator>");
    out.Add("<collimatorAngle>" + F(Beam.Kolimace.Uhel * kDegreesPerRadian));
    if (electrons) {
      out.Add("<trayName>10");
      out.Add("Applicator");
    } else {
      out.Add("<trayName>14");
      out.Add("Standard plexi");
    }
    if (!Beam.Blocks) throw EVemraError("The beam has no block set");
    out.Add("<trayDistance>" + F(Beam.Blocks->SBD / 10.0));
    out.Add("<trayTransmission>0");

    // The blocks up to the first one without an outline; the last aperture among them is the
    // shape the machine cuts the field from.
    int32_t taken = 0;
    while (taken < Beam.Blocks->PocetBloku() && !Beam.Blocks->GetBlok(taken)->Hranice.empty()) ++taken;
    int32_t shape = -1;
    for (int32_t i = 0; i < taken; ++i) {
      if (Beam.Blocks->GetBlok(i)->Negativ) shape = i;
    }
    const QString transmission = G(Beam.Blocks->Zeslabeni);
    auto allCorners = [&](const ArrayOfRPoints& outline) {
      out.Add("<numCorners>" + QString::number(outline.size()));
      for (const TPointR& p : outline) out.AddPoint(p);
    };
    if (shape >= 0) {
      out.Add("<beginShape>");
      out.AddCounted("<shapeBlockName>", Beam.Blocks->Popis);
      out.Add("<transmission>" + transmission);
      out.Add("<shapeType>POLYGON");
      allCorners(Beam.Blocks->GetBlok(shape)->Hranice);
      out.Add("<endShape>");
    }
    if (taken > 1 || (taken == 1 && shape < 0)) {
      out.Add("<numBlocks>" + QString::number(shape >= 0 ? taken - 1 : taken));
      for (int32_t i = 0; i < taken; ++i) {
        if (i == shape) continue;
        // A closed outline repeats its first corner; the machine closes the polygon itself.
        ArrayOfRPoints corners = Beam.Blocks->GetBlok(i)->Hranice;
        if (corners.size() > 1 && SamePointR(corners.front(), corners.back(), 1e-9)) corners.pop_back();
        out.Add("<beginBlock>");
        out.Add("<number>" + QString::number(i));
        out.AddCounted("<blockName>", Beam.Blocks->Popis);
        out.Add("<transmission>" + transmission);
        out.Add("<numCorners>" + QString::number(corners.size()));
        for (const TPointR& p : corners) out.AddPoint(p);
        out.Add("<blockOffsetX>0");
        out.Add("<blockOffsetY>0");
        out.Add("<blockRotation>0");
        out.Add("<endBlock>");
      }
    }
    if (shape >= 0) {
      out.Add("<beginPolygon>");
      allCorners(Beam.Blocks->GetBlok(shape)->Hranice);
      out.Add("<endPolygon>");
    }
    out.Add("<endBeam>");
    out.Add("<endPlan>");

    WriteFileAtomically(path, out.Bytes());
    return true;
  } catch (const std::exception& e) {
    ReportError("Unit", "TBeam", "method", "ExportBloku", e.what());
  }
  return false;
}
