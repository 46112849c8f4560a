// The imports of the profiles of block- and MLC-shaped fields.

#include "beammodel/dosimetric_data.h"
#include "core/clock.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/text_compare.h"
#include "core/text_scanner.h"
#include "import/curve_files.h"
#include "import/import_frame.h"
#include "import/profile_reading.h"

#include <algorithm>
#include <cmath>

using namespace import_frame;
using namespace profile_reading;

namespace {

QString Tag(const TMC2StringList& scan, const char* tag) { return scan.GetTAG_String(QLatin1String(tag)); }

// Packs the checked values into a new profile; the curve is taken by value and moved in.
std::unique_ptr<TProfil_B_MLC> MakeProfile(double x, double y, int32_t depth, int32_t sfd, int32_t sbd, TFunkceR curve) {
  auto p = std::make_unique<TProfil_B_MLC>();
  p->VelikostPole = {x, y};
  p->h = depth;
  p->SFD = sfd;
  p->SBD = sbd;
  p->Profil = std::move(curve);
  return p;
}

// The gantry and collimator angles of an MP3 angle line must both be 0; an angle that cannot be
// read fails like one that is not 0.
void CheckAngles(const QString& line, const QString& gantryMessage, const QString& collimatorMessage) {
  TTextScanner scan;
  scan.setText(line);
  float gantry = 0, collimator = 0;
  // The line is read in order, gantry first, so an empty line, as when the angle line is missing,
  // fails with the gantry message.
  if (!scan.nextSingle(gantry) || gantry != 0) Fail(gantryMessage);
  if (!scan.nextSingle(collimator) || collimator != 0) Fail(collimatorMessage);
}

}  // namespace

// Reads a single block-shaped profile from an MC2, MP3 or VEMRA file and checks its header values
// against this object's settings; which values are checked depends on the format. It then
// normalises the profile at its largest value and stores it in PrfBlk. Each check reports through
// Fail with its own message, EMsg is cleared first and handed to GuardedImport, and the returned
// flag is GuardedImport's.
bool TDozimetrickaData::NactiProfil_Blok(TTypExperDat TypDat, const QString& Soubor_s_Daty, int32_t SBD, QString& EMsg) {
  EMsg.clear();
  const bool ok = GuardedImport("NactiProfil_Blok_MLC", &EMsg, [&] {
    // The SSD that the MC2 and MP3 files must state, derived once from GD_, SSDr_ and Href_.
    const int32_t expected = ExpectedSSD(GD_, SSDr_, Href_);
    // Filled by whichever branch runs and used together at the end of the lambda.
    double x = 0, y = 0;
    int32_t depth = 0, sfd = 0;
    TFunkceR curve;

    // A copy of TypDat handed to ReadableFile together with the file name; the branches below test
    // this copy.
    TTypExperDat kind = TypDat;
    QString file = ReadableFile(Soubor_s_Daty, kind, Owner_, Svazek_);

    if (kind == PTW_MC2) {
      const MC2Texts texts{QStringLiteral("MC^2 data error - BEGIN_SCAN_DATA <> "),
                           QStringLiteral("MC^2 data error - data file is probably too short"),
                           QStringLiteral("MC^2 data error - data file is probably too short"),
                           QStringLiteral("MC^2 data error - can not get scan number, ICTI(M)")};
      // The callback runs for each scan the reader delivers and overwrites x, y, depth, sfd and
      // curve, so when there are several scans the last one is kept.
      ReadMC2Scans(file, texts, true, [&](int32_t, const TMC2StringList& scan) {
        const QString type = Tag(scan, "SCAN_CURVETYPE");
        if (type != QLatin1String("CROSSPLANE_PROFILE") && type != QLatin1String("INPLANE_PROFILE")) {
          Fail(QStringLiteral("MC^2 data error - ") + type + QStringLiteral(" <> CROSSPLANE_PROFILE or INPLANE_PROFILE"));
        }
        const QString linac = Tag(scan, "LINAC");
        if (!SameTextIgnoringCase(linac, Owner_)) {
          Fail(QStringLiteral("MC^2 data error - Treatment unit mismatch, ") + linac + QStringLiteral(" <> ") + Owner_);
        }
        const float energy = float(TagNumber(Tag(scan, "ENERGY")));
        // Written as a negated <= so that a NaN difference also fails. The file's energy is
        // narrowed to float first, so 6.05 against 6.0 passes and 6.1 fails.
        if (!(std::fabs(double(energy) - Energie_) <= 0.06)) {
          Fail(QStringLiteral("MC^2 data error - Energy mismatch, ") + Fixed1(energy) + QStringLiteral(" too differnt from ") +
               Fixed1(Energie_));
        }
        const QString inplaneDir = Tag(scan, "INPLANE_AXIS_DIR");
        if (inplaneDir != QLatin1String("TARGET_GUN")) Fail(QStringLiteral("MC^2 data error - TARGET_GUN <> ") + inplaneDir);
        const QString crossDir = Tag(scan, "CROSSPLANE_AXIS_DIR");
        if (crossDir != QLatin1String("LEFT_RIGHT")) Fail(QStringLiteral("MC^2 data error - LEFT_RIGHT <> ") + crossDir);
        const QString modality = Tag(scan, "MODALITY");
        if (modality == QLatin1String("EL")) Fail(QStringLiteral("MC^2 data error - electrons not allowed, ") + modality);
        // The SSD text is rounded to a whole number: 1000.00 gives 1000, which must equal expected
        // exactly.
        sfd = Round(TagNumber(Tag(scan, "SSD")));
        if (sfd != expected) Fail(QStringLiteral("MC^2 data error - SSD mismatch, %1 <> %2").arg(sfd).arg(expected));
        const QString wedgeAngle = Tag(scan, "WEDGE_ANGLE");
        if (AboveZero(wedgeAngle)) Fail(QStringLiteral("MC^2 data error - Wedges not allowed, ") + wedgeAngle);
        const QString block = Tag(scan, "BLOCK");
        // Compared ignoring case, so BLOCK=block passes; the MLC import needs BLOCK to be exactly
        // MLC.
        if (block.compare(QLatin1String("Block"), Qt::CaseInsensitive) != 0) {
          Fail(QStringLiteral("MC^2 data error - Block <> ") + block);
        }
        const QString wedge = Tag(scan, "WEDGE");
        if (!wedge.isEmpty()) Fail(QStringLiteral("MC^2 data error - Wedges not allowed, ") + wedge);
        const QString inplane = Tag(scan, "FIELD_INPLANE");
        // Only a 150x150 field is accepted: FIELD_INPLANE must round to 150 and FIELD_CROSSPLANE
        // to the same value, and both x and y then take it.
        const int32_t side = Round(TagNumber(inplane));
        if (side != 150) Fail(QStringLiteral("MC^2 data error - FIELD_INPLANE, ") + inplane + QStringLiteral(" <> 150"));
        if (Round(TagNumber(Tag(scan, "FIELD_CROSSPLANE"))) != side) {
          Fail(QStringLiteral("MC^2 data error - FIELD_CROSSPLANE <> FIELD_INPLANE"));
        }
        x = y = side;
        const QString fieldType = Tag(scan, "FIELD_TYPE");
        if (fieldType != QLatin1String("RECTANGULAR")) {
          Fail(QStringLiteral("MC^2 data error - only RECTANGULAR field allowed, ") + fieldType);
        }
        // Either angle fails only when AboveZero reports its text as above zero.
        for (const char* tag : {"GANTRY", "COLL_ANGLE"}) {
          const QString v = Tag(scan, tag);
          if (AboveZero(v)) Fail(QStringLiteral("MC^2 data error - GANTRY, COLIMATOR_ANGLE must be zero, ") + v);
        }
        const QString offAxis =
            QStringLiteral("MC^2 data error  - SCAN_OFFAXIS_INPLANE, SCAN_OFFAXIS_CROSSPLANE must be zero, ");
        // These three tags and INCLINATION_ANGLE further down share the off-axis message.
        for (const char* tag : {"COLL_OFFSET_INPLANE", "COLL_OFFSET_CROSSPLANE", "SCAN_ANGLE"}) {
          const QString v = Tag(scan, tag);
          if (AboveZero(v)) Fail(offAxis + v);
        }
        const QString diagonal = Tag(scan, "SCAN_DIAGONAL");
        if (diagonal != QLatin1String("NOT_DIAGONAL")) Fail(QStringLiteral("MC^2 data error - Diagonals not allowed, ") + diagonal);
        // SCAN_DEPTH is rounded before the comparison, so 100.00 gives 100, which must equal
        // Href_.
        depth = Round(TagNumber(Tag(scan, "SCAN_DEPTH")));
        if (depth != Href_) Fail(QStringLiteral("MC^2 data error - Depth mismatch, %1 <> %2").arg(depth).arg(Href_));
        const QString inclination = Tag(scan, "INCLINATION_ANGLE");
        if (AboveZero(inclination)) Fail(offAxis + inclination);
        curve = scan.GetDataOrThrow();
        if (curve.empty()) Fail(QStringLiteral("MC^2 data error - No profile curve, it is missing or not possible to load"));
      });
      // Catches a file whose reader delivered no scan: the callback never ran, so curve is still
      // empty.
      if (curve.empty()) Fail(QStringLiteral("MC^2 data error - No profile curve, it is missing or not possible to load"));
    } else if (kind == PTW) {
      // Only the first curve of an MP3 file is used: its header line, angle line, flag line and
      // points. Nothing after them is read.
      TMP3Reader reader(ReadMeasuredDataLines(file));
      if (!reader.HasHeader()) Fail(QStringLiteral("MP3 Data error - BEGIN_EXPORT <> ") + reader.FirstLine());
      reader.SkipHead();
      QString line, angles;
      const QString noCurve = QStringLiteral("MP3 Data error - No profile curve, it is missing or not possible to load");
      // A file that ends, or reaches END_GROUP, before any header line has no curve.
      if (!reader.NextLine(line) || TMP3Reader::IsEndGroup(line)) Fail(noCurve);
      const TMP3Header h = TMP3Reader::ParseHeader(line);
      // Accepts a PRX or a PRY profile, in any letter case.
      if (h.Type.compare(QLatin1String("PRX"), Qt::CaseInsensitive) != 0 &&
          h.Type.compare(QLatin1String("PRY"), Qt::CaseInsensitive) != 0) {
        Fail(QStringLiteral("MP3 Data error - ") + h.Type + QStringLiteral(" <> PRX or PRY"));
      }
      if (h.Radiation == 2) Fail(QStringLiteral("MP3 Data error - electrons not suported"));
      // The header depth is scaled by 0.1 and rounded before the comparison, so 1000 gives 100.
      depth = Round(h.Depth * 0.1);
      if (depth != Href_) Fail(QStringLiteral("MP3 Data error - d<>Dref, %1 <> %2").arg(depth).arg(Href_));
      if (!(std::fabs(double(h.Energy) - Energie_) <= 0.06)) {
        Fail(QStringLiteral("MP3 data error - Energy mismatch, ") + Fixed1(h.Energy) + QStringLiteral(" too differnt from ") +
             Fixed1(Energie_));
      }
      // The header SSD must equal expected exactly, and it is then also the stored SFD.
      if (expected != h.SSD) Fail(QStringLiteral("MP3 Data error - SSD<>SSDref, %1 <> %2").arg(expected).arg(h.SSD));
      sfd = h.SSD;
      // x comes from Size6 and y from Size5.
      x = h.Size6;
      y = h.Size5;
      // A missing angle line leaves angles empty, which CheckAngles rejects with the gantry
      // message.
      if (!reader.NextLine(angles)) angles.clear();
      CheckAngles(angles, QStringLiteral("MP3 Data error - Gantry angle <> 0"),
                  QStringLiteral("MP3 Data error - Collimator angle <> 0)"));
      reader.SkipRestOfLine();  // the flag line
      // Positions are divided by 10 and kept as real numbers, so 30 gives 3.0 and 37 gives 3.7;
      // the values become doubles unchanged.
      for (const auto& [p, v] : reader.ReadPoints(h.N)) curve.push_back({p / 10.0, double(v)});
      if (curve.empty()) Fail(noCurve);
    } else {
      const QString noData = QStringLiteral("VEMRA data error - No VEMRA data, it is missing or not possible to load");
      const std::unique_ptr<TVemraList> list = ReadVemraRecords(file, noData);
      // Exactly one VEMRA record is required; none or several fail with the same message.
      if (list->Count() != 1) Fail(noData);
      const TVemraData& d = *list->ItemAs<TVemraData>(0);
      if (d.ID_Krivky != QLatin1String("XPRF")) Fail(QStringLiteral("VEMRA data error - ") + d.ID_Krivky + QStringLiteral(" <> XPRF"));
      if (d.NazevOzarovace != Owner_) {
        Fail(QStringLiteral("VEMRA data error - ") + d.NazevOzarovace + QStringLiteral(" <> ") + Owner_);
      }
      if (d.GetRadiation() == elektrony) Fail(QStringLiteral("VEMRA data error - Data are not valid for electrons)"));
      // Unlike the 0.06 tolerance of the other formats, both energies are narrowed to float and
      // must be equal.
      if (float(d.Energie) != float(Energie_)) {
        Fail(QStringLiteral("VEMRA data error - Energy mismatch, ") + Fixed1(d.Energie) + QStringLiteral(" <> ") +
             Fixed1(Energie_));
      }
      // This record gives its sizes, SSD and depth in centimetres.
      x = Round(d.SizeXAsRead * 10);
      y = Round(d.SizeYAsRead * 10);
      // Passes when x is 150 whatever y is, or when the field is square: 150x100 and 100x100 pass,
      // while 100x150 fails.
      if (x != 150 && x != y) Fail(QStringLiteral("VEMRA data error - Field size problem, X <> Y and X <> 150"));
      // SSD and depth are also in centimetres here, so 100 and 10 become 1000 and 100.
      sfd = Round(d.SSDAsRead * 10);
      depth = Round(d.DepthAsRead * 10);
      curve = d.Krivka;
      if (curve.empty()) Fail(QStringLiteral("VEMRA data error - No profile curve, it is missing or not possible to load"));
    }

    // Normalised at its largest value; the text names the profile with its sizes, as in "Block
    // profile 150x150mm at its largest value".
    Normalise(curve, Largest(curve), QStringLiteral("Block profile %1x%2mm at its largest value").arg(x).arg(y));
    // PrfBlk is assigned only here, after every check and the normalisation have run.
    PrfBlk = MakeProfile(x, y, depth, sfd, SBD, std::move(curve));
  });
  // Set after GuardedImport returns, so the change time moves whether or not the import succeeded.
  Zmenena_ = DateTimeToOle(vemra_clock::Now());
  return ok;
}

// Reads every MLC-shaped profile of an MC2, MP3 or VEMRA file into a new list, checking each one
// and accepting only square fields. Each profile is normalised at position 0 as it is added.
// Afterwards a lone 150x150 profile is renormalised at its largest value, or several profiles are
// sorted, and the list then replaces KolPrfMLC.
bool TDozimetrickaData::NactiProfil_MLC(TTypExperDat TypDat, const QString& Soubor_s_Daty, int32_t SBD, QString& EMsg) {
  EMsg.clear();
  const bool ok = GuardedImport("NactiProfiloveKrivky", &EMsg, [&] {
    const int32_t expected = ExpectedSSD(GD_, SSDr_, Href_);
    // A fresh list, so KolPrfMLC keeps its old profiles until the move at the end.
    auto read = std::make_unique<TVemraList>();
    auto add = [&](double x, double y, int32_t depth, int32_t sfd, TFunkceR curve) {
      // Each curve is scaled against its value at position 0 before it is stored; the text names
      // it, as in "MLC profile 100x100mm at position 0".
      Normalise(curve, ValueAt(curve, 0), QStringLiteral("MLC profile %1x%2mm at position 0").arg(x).arg(y));
      read->Add(MakeProfile(x, y, depth, sfd, SBD, std::move(curve)));
    };

    TTypExperDat kind = TypDat;
    QString file = ReadableFile(Soubor_s_Daty, kind, Owner_, Svazek_);

    if (kind == PTW_MC2) {
      const MC2Texts texts{QStringLiteral("MC^2 data error - BEGIN_SCAN_DATA <> "),
                           QStringLiteral("MC^2 data error - data file is probably too short"),
                           QStringLiteral("MC^2 data error - data file is probably too short, (ICTI(n))"),
                           QStringLiteral("MC^2 data error - can not get scan number, (ICTI(n))")};
      // Every scan delivered to the callback adds its own profile, rather than overwriting the
      // previous one.
      ReadMC2Scans(file, texts, false, [&](int32_t, const TMC2StringList& scan) {
        const QString type = Tag(scan, "SCAN_CURVETYPE");
        if (type != QLatin1String("CROSSPLANE_PROFILE") && type != QLatin1String("INPLANE_PROFILE")) {
          Fail(QStringLiteral("MC^2 data error. SCAN_CURVETYPE, ") + type +
               QStringLiteral(" <> CROSSPLANE_PROFILE or INPLANE_PROFILE"));
        }
        const QString linac = Tag(scan, "LINAC");
        if (!SameTextIgnoringCase(linac, Owner_)) {
          Fail(QStringLiteral("MC^2 data error  - Treatment unit mismatch, ") + linac + QStringLiteral(" <> ") + Owner_);
        }
        const float energy = float(TagNumber(Tag(scan, "ENERGY")));
        if (!(std::fabs(double(energy) - Energie_) <= 0.06)) {
          Fail(QStringLiteral("MC^2 data error - Energy mismatch, ") + Fixed1(energy) + QStringLiteral(" <> ") + Fixed1(Energie_));
        }
        const QString inplaneDir = Tag(scan, "INPLANE_AXIS_DIR");
        if (inplaneDir != QLatin1String("TARGET_GUN")) {
          Fail(QStringLiteral("MC^2 data error - INPLANE_AXIS_DIR, ") + inplaneDir + QStringLiteral(" <> TARGET_GUN"));
        }
        const QString crossDir = Tag(scan, "CROSSPLANE_AXIS_DIR");
        if (crossDir != QLatin1String("LEFT_RIGHT")) {
          Fail(QStringLiteral("MC^2 data error - LEFT_RIGHT_DIR, ") + crossDir + QStringLiteral(" <> LEFT_RIGHT"));
        }
        if (Tag(scan, "MODALITY") == QLatin1String("EL")) Fail(QStringLiteral("MC^2 data error - Electrons not supported)"));
        const int32_t ssd = Round(TagNumber(Tag(scan, "SSD")));
        if (ssd != expected) Fail(QStringLiteral("MC^2 data error - SSD mismatch %1 <> %2").arg(expected).arg(ssd));
        const QString block = Tag(scan, "BLOCK");
        // BLOCK must be exactly MLC, letter case included.
        if (block != QLatin1String("MLC")) Fail(QStringLiteral("MC^2 data error - MLC <> ") + block);
        if (!Tag(scan, "WEDGE").isEmpty()) Fail(QStringLiteral("MC^2 data error (Wedges not supported"));
        const int32_t x = Round(TagNumber(Tag(scan, "FIELD_INPLANE")));
        const int32_t y = Round(TagNumber(Tag(scan, "FIELD_CROSSPLANE")));
        // Only square fields: FIELD_INPLANE and FIELD_CROSSPLANE must round to the same whole
        // value.
        if (x != y) Fail(QStringLiteral("MC^2 Data error - incorrect field size only square fields accepted"));
        const QString fieldType = Tag(scan, "FIELD_TYPE");
        if (fieldType != QLatin1String("RECTANGULAR")) {
          Fail(QStringLiteral("MC^2 data error Circular fields not allowed, ") + fieldType);
        }
        for (const char* tag : {"GANTRY", "COLL_ANGLE"}) {
          const QString v = Tag(scan, tag);
          if (AboveZero(v)) Fail(QStringLiteral("MC^2 data error - Gantry and collimator angle must be 0, ") + v);
        }
        for (const char* tag : {"COLL_OFFSET_INPLANE", "COLL_OFFSET_CROSSPLANE", "SCAN_ANGLE"}) {
          const QString v = Tag(scan, tag);
          if (AboveZero(v)) Fail(QStringLiteral("MC^2 data error - SCAN_OFFAXIS, ") + v);
        }
        const QString diagonal = Tag(scan, "SCAN_DIAGONAL");
        if (diagonal != QLatin1String("NOT_DIAGONAL")) {
          Fail(QStringLiteral("MC^2 data error - Y profile or diagonal profile not supported, ") + diagonal);
        }
        const int32_t depth = Round(TagNumber(Tag(scan, "SCAN_DEPTH")));
        if (depth != Href_) Fail(QStringLiteral("MC^2 data error  - d<>Dref, %1 <> %2").arg(depth).arg(Href_));
        const QString inclination = Tag(scan, "INCLINATION_ANGLE");
        if (AboveZero(inclination)) Fail(QStringLiteral("MC^2 data error - SCAN_OFFAXIS, ") + inclination);
        TFunkceR curve = scan.GetDataOrThrow();
        if (curve.empty()) Fail(QStringLiteral("MC^2 data error - No profile curve, it is missing or other reading error"));
        add(x, y, depth, ssd, std::move(curve));
      });
    } else if (kind == PTW) {
      TMP3Reader reader(ReadMeasuredDataLines(file));
      if (!reader.HasHeader()) Fail(QStringLiteral("MP3 Data error - BEGIN_EXPORT <> ") + reader.FirstLine());
      reader.SkipHead();
      QString line, angles;
      // One profile per header line, until END_GROUP or the end of the lines.
      while (reader.NextLine(line)) {
        if (TMP3Reader::IsEndGroup(line)) break;
        // The first 21 characters of a header line are compared with Owner_, ignoring case.
        if (!SameTextIgnoringCase(line.left(21), Owner_)) {
          Fail(QStringLiteral("MP3 Data error - ") + line + QStringLiteral(" <> ") + Owner_);
        }
        const TMP3Header h = TMP3Reader::ParseHeader(line);
        // Only PRX is accepted here, whereas the block import also takes PRY.
        if (h.Type.compare(QLatin1String("PRX"), Qt::CaseInsensitive) != 0) {
          Fail(QStringLiteral("MP3 Data error - ") + line + QStringLiteral(" <> PRX"));
        }
        if (h.Size5 != h.Size6) Fail(QStringLiteral("MC^2 Data error - only square fields accepted "));
        if (h.Radiation == 2) Fail(QStringLiteral("MP3 Data error - electrons not suported"));
        const int32_t depth = Round(h.Depth * 0.1);
        if (depth != Href_) Fail(QStringLiteral("MP3 Data error (d<>Dref), %1 <> %2").arg(depth).arg(Href_));
        if (!(std::fabs(double(h.Energy) - Energie_) <= 0.06)) {
          Fail(QStringLiteral("MP3 data error - Energy mismatch, ") + Fixed1(h.Energy) + QStringLiteral(" too different from ") +
               Fixed1(Energie_));
        }
        if (expected != h.SSD) Fail(QStringLiteral("MP3 Data error - (SSD<>SSDr), %1 <> %2").arg(expected).arg(h.SSD));
        if (!reader.NextLine(angles)) angles.clear();
        CheckAngles(angles, QStringLiteral("MP3 Data error - Gantry angle <>0"),
                    QStringLiteral("MP3 Data error - Collimator angle <>0"));
        reader.SkipRestOfLine();  // the flag line
        TFunkceR curve;
        // Positions are divided by 10 and then rounded to whole numbers, so 37 gives 4 rather than
        // the 3.7 the block import keeps.
        for (const auto& [p, v] : reader.ReadPoints(h.N)) curve.push_back({double(Round(p / 10.0)), double(v)});
        // Two more lines after the points are skipped, so that the next NextLine reads the next
        // header line or END_GROUP.
        reader.SkipRestOfLine();
        reader.SkipRestOfLine();
        if (curve.empty()) Fail(QStringLiteral("MP3 Data error - No profile curve, it is missing or other reading error"));
        // Size5 and Size6 were checked equal above, so their order does not matter.
        add(h.Size5, h.Size6, depth, h.SSD, std::move(curve));
      }
    } else {
      const std::unique_ptr<TVemraList> list =
          ReadVemraRecords(file, QStringLiteral("VEMRA data error - No VEMRA data, it is missing or not possible to load"));
      // Every record must pass, so one bad record fails the whole import.
      for (int32_t i = 0; i < list->Count(); ++i) {
        const TVemraData& d = *list->ItemAs<TVemraData>(i);
        if (d.NazevOzarovace != Owner_) {
          Fail(QStringLiteral("VEMRA data error - Treatment unit mismatch ") + d.NazevOzarovace + QStringLiteral(" <> ") + Owner_);
        }
        if (d.ID_Krivky != QLatin1String("XPRF")) {
          Fail(QStringLiteral("VEMRA data error - Y profile or diagonal profile not supported, ") + d.ID_Krivky +
               QStringLiteral(" <> XPRF"));
        }
        if (float(d.Energie) != float(Energie_)) {
          Fail(QStringLiteral("VEMRA data error - Energy mismatch, ") + Fixed1(d.Energie) + QStringLiteral(" <> ") +
               Fixed1(Energie_));
        }
        // SSD and depth are taken from d.SSD and d.h as they stand and compared exactly; only the
        // field sizes are converted from centimetres.
        if (expected != d.SSD) Fail(QStringLiteral("VEMRA data error - SSD mismatch, %1 <> %2").arg(expected).arg(d.SSD));
        if (d.h != Href_) Fail(QStringLiteral("VEMRA data error - depth mismatch, %1 <> %2").arg(d.h).arg(Href_));
        // This record gives its field sizes in centimetres.
        const int32_t x = Round(d.SizeXAsRead * 10), y = Round(d.SizeYAsRead * 10);
        if (x != y) Fail(QStringLiteral("VEMRA Data error -only square fields accepted "));
        if (!d.Klin.isEmpty()) Fail(QStringLiteral("VEMRA data error - Wedges not supported"));
        if (d.Krivka.empty()) Fail(QStringLiteral("VEMRA data error - No profile curve, it is missing or other reading error"));
        // d is const, so add receives a copy of d.Krivka, and the record keeps its curve as read.
        add(x, y, d.h, d.SSD, d.Krivka);
      }
    }

    // A file with no profile at all fails here, whatever its format.
    if (read->Count() == 0) Fail(QStringLiteral("No MLC profile in the file"));
    if (read->Count() == 1) {
      TProfil_B_MLC& only = *read->ItemAs<TProfil_B_MLC>(0);
      // A lone profile must be 150 wide in X, within 1e-12.
      if (!(std::fabs(only.VelikostPole.X - 150) <= 1e-12)) {
        Fail(QStringLiteral("In case of only one profile the field size must be 150x150 mm"));
      }
      // It is then renormalised at its largest value, replacing the scaling at position 0 done by
      // add.
      Normalise(only.Profil, Largest(only.Profil), QStringLiteral("MLC profile 150x150mm at its largest value"));
    } else {
      // Insertion sort: the comparison takes profiles within half a unit as equal, which is no
      // strict ordering, and keeps the file order among them.
      auto& items = read->items();
      // Each item moves left only while its left neighbour compares greater, so items that compare
      // equal never pass each other; the cost grows with the square of the count.
      for (size_t i = 1; i < items.size(); ++i) {
        for (size_t j = i; j > 0; --j) {
          const auto& a = static_cast<const TProfil_B_MLC&>(*items[j - 1]);
          const auto& b = static_cast<const TProfil_B_MLC&>(*items[j]);
          if (PorovnejProfilyMLC(a, b) <= 0) break;
          std::swap(items[j - 1], items[j]);
        }
      }
    }
    // The single-profile or sorted list replaces KolPrfMLC.
    KolPrfMLC = std::move(read);
  });
  // As in the block import, the change time is set whether or not the import succeeded.
  Zmenena_ = DateTimeToOle(vemra_clock::Now());
  return ok;
}
