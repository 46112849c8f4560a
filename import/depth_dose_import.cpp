// The depth-dose import of the dosimetric data set.

#include "beammodel/dosimetric_data.h"
#include "core/clock.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/numeric.h"
#include "core/text_compare.h"
#include "geometry/tabulated_functions.h"
#include "import/curve_files.h"
#include "import/import_frame.h"

#include <cmath>

using namespace import_frame;

namespace {

// Name passed to GuardedImport for this import.
constexpr char kLogName[] = "NactiKrivyHD";

// Normalises the curve to its largest value and stores it; a curve of the same size and wedge
// read earlier goes.
void StoreDepthDose(TKolekceKrvHD& target, int32_t size, const QString& wedge, TFunkceR curve) {
  // An empty wedge code is stored as "None" and is shown that way in messages too.
  const QString code = wedge.isEmpty() ? QStringLiteral("None") : wedge;
  if (curve.empty()) Fail(QStringLiteral("Depth dose curve %1x%1mm %2 holds no points").arg(size).arg(code));
  const double max = MaximumOfCurve(curve).f;
  // The negated test also refuses a NaN maximum, so a zero, negative or NaN peak never becomes the
  // divisor.
  if (!(max > 0) || !std::isfinite(max)) {
    Fail(QStringLiteral("Depth dose curve %1x%1mm %2 has no positive value to normalise to").arg(size).arg(code));
  }
  // Every value is divided by the maximum, so with a maximum of 200 a point of 150 becomes 0.75
  // and the peak becomes 1.
  for (THFunkceR& p : curve) p.f /= max;
  auto hd = std::make_unique<THD>();
  hd->VelikostPole = size;
  hd->KodKlinu = code;
  hd->KrivkaHD = std::move(curve);
  target.Add_CurveHD(std::move(hd));
}

// The SSD of the curve against the collection: the first curve sets it, the others must match.
void CheckCollectionSSD(TKolekceKrvHD& target, double ssd, const QString& message) {
  if (target.Count() == 0) {
    // Only the first curve sets the SSD, rounded; later curves are compared unrounded against that
    // whole number.
    target.SSD = Round(ssd);
  } else if (ssd != target.SSD) {
    Fail(message);
  }
}

}  // namespace

// Reads depth-dose curves of one kind: PTW MC2, PTW MP3, or otherwise VEMRA_Data. Each curve is
// checked against this data set's unit, energy and SSD, then normalised and stored. EMsg is
// cleared and handed to GuardedImport, whose result is returned.
bool TDozimetrickaData::NactiKrivkyHD(TTypExperDat TypDat, const QString& Soubor_s_Daty, QString& EMsg) {
  EMsg.clear();
  const bool ok = GuardedImport(kLogName, &EMsg, [&] {
    // Curves collect in this local collection, and KolHD is replaced only at the end of the
    // lambda, after every check. The collimator numbers and SSD are carried over from the current
    // KolHD.
    TKolekceKrvHD read;
    read.CollNum1 = KolHD.CollNum1;
    read.CollNum2 = KolHD.CollNum2;
    read.CollNum3 = KolHD.CollNum3;
    read.SSD = KolHD.SSD;

    TTypExperDat kind = TypDat;
    QString file = ReadableFile(Soubor_s_Daty, kind, Owner_, Svazek_);
    // An SSD is accepted when it equals SSDr_ or SSDr_ minus Href_; with SSDr_ 1000 and Href_ 100,
    // both 1000 and 900 pass.
    const auto ssdAccepted = [this](double ssd) { return ssd == SSDr_ || ssd == SSDr_ - Href_; };

    if (kind == PTW_MC2) {
      TMC2ScanReader reader(ReadMeasuredDataLines(file));
      if (!reader.HasHeader()) Fail(LanguageText(417) + QStringLiteral(" Missing BEGIN_SCAN_DATA"));
      TMC2StringList scan;
      int32_t n = 0;
      for (;;) {
        // Each call gives one scan in scan and its number in n, or a result that either ends the
        // loop or fails the import.
        const TMC2ScanReader::Result r = reader.Next(n, scan);
        if (r == TMC2ScanReader::Done) break;
        if (r == TMC2ScanReader::TooShort) Fail(QStringLiteral("PTW MC^2 data error- probably too short data file"));
        if (r == TMC2ScanReader::NoScanNumber) Fail(QStringLiteral("PTW MC^2 data error- can not get number of scan"));

        const QString head = QStringLiteral("PTW MC^2 data error \t\t(Error: Scan %1").arg(n);
        auto fail = [&](const char* tag, const QString& value, const QString& reason) {
          Fail(head + QStringLiteral("; ") + QLatin1String(tag) + u'=' + value + QStringLiteral(") - ") + reason);
        };
        // Parses a tag value with StrToFloatDot; a bad value becomes a message naming the scan and
        // tag, and the 0.0 only satisfies the return type.
        auto number = [&](const char* tag, const QString& value) {
          try {
            return StrToFloatDot(value);
          } catch (const std::exception& e) {
            fail(tag, value, MessageOf(e));
            return 0.0;
          }
        };
        // A tag that is absent or empty passes; a present value must be zero or negative, so
        // BLOCK=1 fails.
        auto notAboveZero = [&](const char* tag) {
          const QString v = scan.GetTAG_String(QLatin1String(tag));
          if (!v.isEmpty() && number(tag, v) > 0) fail(tag, v, v + QStringLiteral(" > 0"));
        };

        const QString curveType = scan.GetTAG_String(QStringLiteral("SCAN_CURVETYPE"));
        if (curveType != QLatin1String("PDD")) fail("SCAN_CURVETYPE", curveType, curveType + QStringLiteral(" <> PDD"));
        const QString linac = scan.GetTAG_String(QStringLiteral("LINAC"));
        if (!SameTextIgnoringCase(linac, Owner_)) fail("LINAC", linac, linac + QStringLiteral(" <> ") + Owner_);
        const QString energyText = scan.GetTAG_String(QStringLiteral("ENERGY"));
        const float energy = float(number("ENERGY", energyText));
        // The energy is narrowed to single precision and must lie within 0.06 of Energie_: for
        // 6.0, 6.05 passes and 6.1 fails. The negated form also fails on NaN.
        if (!(std::fabs(double(energy) - Energie_) <= 0.06)) {
          fail("ENERGY", energyText, Fixed1(energy) + QStringLiteral(" differs too much from ") + Fixed1(Energie_));
        }
        const QString ssdText = scan.GetTAG_String(QStringLiteral("SSD"));
        const double ssd = number("SSD", ssdText);
        if (!ssdAccepted(ssd)) fail("SSD", ssdText, Whole(ssd) + QStringLiteral(" <> ") + QString::number(SSDr_));
        // Later scans must repeat the SSD of the first stored scan, whose rounded SSD is set into
        // read.SSD below, just before its curve is stored.
        if (read.Count() > 0 && ssd != read.SSD) {
          fail("SSD", ssdText, Whole(ssd) + QStringLiteral(" <> ") + QString::number(read.SSD));
        }
        notAboveZero("BLOCK");
        const QString wedge = scan.GetTAG_String(QStringLiteral("WEDGE"));
        const QString inplaneText = scan.GetTAG_String(QStringLiteral("FIELD_INPLANE"));
        const double inplane = number("FIELD_INPLANE", inplaneText);
        const QString crossText = scan.GetTAG_String(QStringLiteral("FIELD_CROSSPLANE"));
        const double cross = number("FIELD_CROSSPLANE", crossText);
        const QString fieldType = scan.GetTAG_String(QStringLiteral("FIELD_TYPE"));
        int32_t size = 0;
        try {
          // Rectangular fields use both sides; any other FIELD_TYPE value is sized from
          // FIELD_INPLANE alone. An exception from either becomes a FIELD_TYPE message.
          size = fieldType == QLatin1String("RECTANGULAR") ? EquivalentSquare(cross, inplane)
                                                          : EquivalentSquareOfCircle(inplane);
        } catch (const std::exception& e) {
          fail("FIELD_TYPE", fieldType, MessageOf(e));
        }
        for (const char* tag : {"GANTRY", "COLL_ANGLE", "COLL_OFFSET_INPLANE", "COLL_OFFSET_CROSSPLANE", "INCLINATION_ANGLE"}) {
          notAboveZero(tag);
        }

        TFunkceR curve;
        try {
          curve = scan.GetDataOrThrow();
        } catch (const std::exception& e) {
          Fail(head + QStringLiteral(" - ") + MessageOf(e) + u')');
        }
        if (curve.size() < 10) Fail(head + QStringLiteral(" - Depth dose data, too less points (<10))"));
        if (read.Count() == 0) read.SSD = Round(ssd);
        StoreDepthDose(read, size, wedge, std::move(curve));
      }
    } else if (kind == PTW) {
      TMP3Reader reader(ReadMeasuredDataLines(file));
      if (!reader.HasHeader()) Fail(QStringLiteral("Error in reading MP3 data - BEGIN_EXPORT <> ") + reader.FirstLine());
      reader.SkipHead();
      QString line;
      while (reader.NextLine(line)) {
        if (TMP3Reader::IsEndGroup(line)) break;
        // The unit name is the first 21 characters of the header line, compared with Owner_
        // ignoring case.
        const QString name = line.left(21);
        if (!SameTextIgnoringCase(name, Owner_)) {
          Fail(QStringLiteral("Treatment unit name error - ") + name + QStringLiteral(" <> ") + Owner_);
        }
        const TMP3Header h = TMP3Reader::ParseHeader(line);
        if (h.Type.compare(QLatin1String("CAX"), Qt::CaseInsensitive) != 0) {
          Fail(QStringLiteral("Type curve error - CAX <> ") + h.Type);
        }
        const int32_t size = EquivalentSquare(h.Size5, h.Size6);
        if (!(std::fabs(double(h.Energy) - Energie_) <= 0.06)) {
          Fail(QStringLiteral("MP3 data error. Energy mismatch, ") + Fixed1(h.Energy) +
               QStringLiteral(" differs too much from ") + Fixed1(Energie_));
        }
        // The gantry angle is read here but tested only after both SSD checks, so an SSD mismatch
        // is reported first.
        const float gantry = float(reader.NextNumber("the gantry angle"));
        reader.SkipRestOfLine();
        if (!ssdAccepted(h.SSD)) {
          Fail(QStringLiteral("MP3 data error. OK = %1 <> SSDr = %2").arg(h.SSD).arg(SSDr_));
        }
        CheckCollectionSSD(read, h.SSD, QStringLiteral("SSD error. OK = %1 <> SSD = %2").arg(h.SSD).arg(read.SSD));
        if (gantry != 0) Fail(QStringLiteral("Gantry angle has to be zero."));
        const QString wedge = MP3WedgeCode(h.Radiation, h.Accessory);
        reader.SkipRestOfLine();  // the flag line
        TFunkceR curve;
        // Each position is multiplied by 0.1, so 155 becomes 15.5, and values are kept as read.
        for (const auto& [p, v] : reader.ReadPoints(h.N)) curve.push_back({p * 0.1, double(v)});
        StoreDepthDose(read, size, wedge, std::move(curve));
        // Two more lines after each curve's points are skipped before the next header line.
        reader.SkipRestOfLine();
        reader.SkipRestOfLine();
      }
    } else {
      std::unique_ptr<TVemraList> list;
      QString reason;
      // A read error is kept as text, so the single failure below names both the empty result and
      // its reason.
      try {
        list = ReadVemraDataFile(file);
      } catch (const std::exception& e) {
        reason = MessageOf(e);
      }
      if (!list || list->Count() == 0) {
        Fail(QStringLiteral("VEMRA data error - Not loaded or no data inside") +
             (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + u')'));
      }
      for (int32_t i = 0; i < list->Count(); ++i) {
        const TVemraData& d = *list->ItemAs<TVemraData>(i);
        if (!SameTextIgnoringCase(d.NazevOzarovace, Owner_)) {
          Fail(QStringLiteral("VEMRA data error ") + d.NazevOzarovace + QStringLiteral(" <> ") + Owner_);
        }
        // The file's energy is single precision: compared in it, 6.2 in the file is 6.2 here.
        if (float(d.Energie) != float(Energie_)) {
          Fail(QStringLiteral("VEMRA data error. Energy mismatch, ") + Fixed1(d.Energie) + QStringLiteral(" <> ") +
               Fixed1(Energie_));
        }
        if (d.ID_Krivky != QLatin1String("DDC")) Fail(QStringLiteral("VEMRA data error. DDC <> ") + d.ID_Krivky);
        // The field size comes from full widths, each the sum of two rounded half sizes: a 100 by
        // 100 field gives 50 + 50 each way.
        const int32_t size =
            EquivalentSquare(d.RozmeryPole.X1 + d.RozmeryPole.X2, d.RozmeryPole.Y1 + d.RozmeryPole.Y2);
        if (!ssdAccepted(d.SSD)) Fail(QStringLiteral("VEMRA data error. SSDr, %1 <> %2").arg(d.SSD).arg(SSDr_));
        CheckCollectionSSD(read, d.SSD, QStringLiteral("VEMRA data error. SSD, %1 <> %2").arg(d.SSD).arg(read.SSD));
        // d is const, so its curve is copied into StoreDepthDose, which normalises the copy and
        // leaves the list's curve as read.
        StoreDepthDose(read, size, d.Klin, d.Krivka);
      }
    }

    // Small fields are left out: below these sizes the curves are not measured reliably.
    int32_t limit = 0;
    // Electrons and any other radiation keep limit 0, so no curve of non-negative size is dropped
    // for them; Co60 and Cs137 drop curves below 40.
    if (Zareni_ == Co60 || Zareni_ == Cs137) limit = 40;
    // For X the limit depends on energy: at 6 a 20 mm curve is omitted and a 30 mm one is kept,
    // while from 12 upward the limit is 50.
    if (Zareni_ == X) limit = Energie_ < 12 ? 30 : 50;
    std::vector<std::string> omitted;
    // Omitted curves are only collected here; their warnings are written after KolHD has been
    // replaced.
    std::erase_if(read.items(), [&](const std::unique_ptr<TVemraObject>& item) {
      const int32_t c = Round(static_cast<const THD*>(item.get())->VelikostPole);
      if (c >= limit) return false;
      omitted.push_back(QStringLiteral("Class: TDozimetrickaData, function: NactiKrivyHD; Warrning: DDC %1x%1mm is omitted")
                            .arg(c)
                            .toStdString());
      return true;
    });
    KolHD = std::move(read);
    for (const std::string& line : omitted) error_output::WriteLine(line);
  });
  // Zmenena_ is stamped with the current time whether the import succeeded or not.
  Zmenena_ = DateTimeToOle(vemra_clock::Now());
  return ok;
}
