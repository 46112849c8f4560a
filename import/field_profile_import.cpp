// The imports of field profiles: profiles of symmetric fields (open, wedged, diagonal) and of
// asymmetric fields.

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

// The function name that GuardedImport writes with the data set's error line when either profile
// import fails.
constexpr char kProfileLog[] = "NactiProfiloveKrivky";

QString Tag(const TMC2StringList& scan, const char* tag) { return scan.GetTAG_String(QLatin1String(tag)); }

bool IsElectronRecord(const TVemraData& d) { return d.GetRadiation() == elektrony; }

// Stores one profile of a symmetric field: an open rectangular field is passed over, the curve
// is put in ascending order and made 1 on the axis.
void StoreFieldProfile(TKolekceProfiluPoli& target, const QString& wedge, TOsa axis, double x, double y, int32_t depth,
                       TFunkceR curve, const QString& emptyMessage) {
  // An empty wedge name becomes "None", so open fields from all three formats get the same code.
  const QString code = wedge.isEmpty() ? QStringLiteral("None") : wedge;
  // The 0.01 tolerance decides which open fields are square: 100x100 is stored, while 100x200
  // returns here with nothing stored. Wedged fields are kept whatever their shape.
  if (code == QLatin1String("None") && std::fabs(x - y) > 0.01) return;
  // Fail throws, so an empty curve never reaches the sort or the normalisation.
  if (curve.empty()) Fail(emptyMessage);
  SortAscending(curve);
  // The reference is the curve's value at position 0, the beam axis. The text passed with it names
  // the field size, the wedge code and the depth of the profile.
  Normalise(curve, ValueAt(curve, 0),
            QStringLiteral("Profile %1x%2mm %3 at depth %4 mm at position 0").arg(x).arg(y).arg(code).arg(depth));
  // The collection takes ownership of the new profile, and the curve is moved into it rather than
  // copied.
  auto p = std::make_unique<TProfilPole>(code, axis, TPointR{x, y}, depth);
  p->Krivka = std::move(curve);
  target.AddProfilPole(std::move(p));
}

// The SSD of a profile against the collection: the first profile sets it, the others must match.
void CheckSFD(TKolekceProfiluPoli& target, int32_t ssd, const QString& message) {
  // Count() is the number of profiles already stored. A profile that StoreFieldProfile later drops
  // leaves it at 0, so the next profile sets SFD again. When nothing is stored at all, the SFD the
  // collection started with is kept.
  if (target.Count() == 0) {
    target.SFD = ssd;
  } else if (ssd != target.SFD) {
    Fail(message);
  }
}

// The checks of a VEMRA_Data profile record shared by both profile imports; gives the axis.
TOsa CheckVemraProfile(const TVemraData& d, const QString& owner, double energy, int32_t expectedSSD) {
  // The unit name must match exactly, including case, unlike the case-blind LINAC check of the MC2
  // import.
  if (d.NazevOzarovace != owner) {
    Fail(QStringLiteral("VEMRA data error. Treatment unit mismatch, ") + d.NazevOzarovace + QStringLiteral(" <> ") + owner);
  }
  // This starting value is always replaced by a branch below or abandoned by Fail.
  TOsa axis = OsaX;
  if (d.ID_Krivky == QLatin1String("XPRF")) {
    axis = OsaX;
  } else if (d.ID_Krivky == QLatin1String("YPRF")) {
    // Electron profiles of square fields are symmetric: one axis serves both.
    axis = IsElectronRecord(d) ? OsaX : OsaY;
  } else if (d.ID_Krivky == QLatin1String("DIAGONAL")) {
    // Diagonal profiles of electron fields are refused.
    if (IsElectronRecord(d)) Fail(QStringLiteral("VEMRA data error - Diagonal profile is not allowed for electrons"));
    axis = Uhlopricka;
  } else {
    // Any other curve ID, for example a depth-dose record, ends the import.
    Fail(QStringLiteral("VEMRA data error. - Not profile data, ") + d.ID_Krivky + QStringLiteral(" <> XPRF, YPRF, DIAGONAL"));
  }
  // Both energies are narrowed to float before the comparison. This removes only float rounding;
  // any real difference fails, unlike the 0.06 tolerance of the MC2 and MP3 paths.
  if (float(d.Energie) != float(energy)) {
    Fail(QStringLiteral("VEMRA data error - Energy mismatch, ") + Fixed1(d.Energie) + QStringLiteral(" <> ") + Fixed1(energy));
  }
  // The SSD must equal the expected value exactly.
  if (d.SSD != expectedSSD) {
    Fail(QStringLiteral("VEMRA data error - SSD mismatch, %1 <> %2").arg(expectedSSD).arg(d.SSD));
  }
  return axis;
}

// By their wording, these texts cover a missing BEGIN_SCAN_DATA header, a file that ends too early
// (two texts) and an unreadable scan number.
const MC2Texts kProfileMC2{QStringLiteral("MC^2 data error - BEGIN_SCAN_DATA <> "),
                           QStringLiteral("MC^2 data error - probably too short data file"),
                           QStringLiteral("MC^2 data error - probably too short data file"),
                           QStringLiteral("MC^2 data error - can not get number of scan, (ICTI(n))")};

// This text is also used for an empty MP3 curve.
const QString kNoCurveMC2 = QStringLiteral("MC^2 data error - No profile curve, it is missing or not possible to load");
const QString kNoCurveVemra =
    QStringLiteral("VEMRA data error - No profile curve, it is missing or not possible to load)");

// Fails unless the tag's energy lies within 0.06 of the data set's.
void CheckMC2Energy(const TMC2StringList& scan, double energy) {
  // The tag is narrowed to float before the comparison. With a data set at 6.0, a tag of 6.05
  // passes and 6.1 fails. Writing the test as !(<=) also makes a NaN fail.
  const float e = float(TagNumber(Tag(scan, "ENERGY")));
  if (!(std::fabs(double(e) - energy) <= 0.06)) {
    Fail(QStringLiteral("MC^2 data error - Energy mismatch, ") + Fixed1(e) + QStringLiteral(" differs too much from ") +
         Fixed1(energy));
  }
}

// The axis of a profile scan.
TOsa MC2Axis(const TMC2StringList& scan) {
  // Only the two profile directions are accepted; any other curve type fails, and Fail does not
  // return.
  const QString type = Tag(scan, "SCAN_CURVETYPE");
  if (type == QLatin1String("CROSSPLANE_PROFILE")) return OsaX;
  if (type == QLatin1String("INPLANE_PROFILE")) return OsaY;
  Fail(QStringLiteral("MC^2 data error - CROSSPLANE_PROFILE or INPLANE_PROFILE do not match ") + type);
}

}  // namespace

// Reads symmetric-field profiles from an MC2 file, a converted scanner export, an MP3 export or
// VEMRA records into a fresh collection. KolPrf is replaced only when the whole file passes.
// Zmenena_ is stamped either way. Returns success and leaves any message in EMsg.
bool TDozimetrickaData::NactiProfiloveKrivky(TTypExperDat TypDat, const QString& Soubor_s_Daty, QString& EMsg) {
  EMsg.clear();
  const bool ok = GuardedImport(kProfileLog, &EMsg, [&] {
    // The new collection keeps the current numbers and SFD. The SFD survives only if no profile is
    // stored, because the first stored profile resets it.
    TKolekceProfiluPoli read;
    read.CollNum1 = KolPrf.CollNum1;
    read.CollNum2 = KolPrf.CollNum2;
    read.CollNum3 = KolPrf.CollNum3;
    read.SFD = KolPrf.SFD;
    // Every profile's SSD must equal this value exactly.
    const int32_t expected = ExpectedSSD(GD_, SSDr_, Href_);

    TTypExperDat kind = TypDat;
    // A scanner export comes back as an MC2 file, with kind set to PTW_MC2. Any kind other than
    // PTW_MC2 and PTW falls through to the VEMRA branch.
    QString file = ReadableFile(Soubor_s_Daty, kind, Owner_, Svazek_);

    if (kind == PTW_MC2) {
      ReadMC2Scans(file, kProfileMC2, false, [&](int32_t, const TMC2StringList& scan) {
        TOsa axis = MC2Axis(scan);
        const QString linac = Tag(scan, "LINAC");
        // The LINAC tag is compared with the unit name ignoring case.
        if (!SameTextIgnoringCase(linac, Owner_)) {
          Fail(QStringLiteral("MC^2 data error - Treatment unit mismatch, ") + Owner_ + QStringLiteral(" <> ") + linac);
        }
        CheckMC2Energy(scan, Energie_);
        // A scan measured in the other direction along either axis is turned round.
        const bool mirror = Tag(scan, "INPLANE_AXIS_DIR") != QLatin1String("TARGET_GUN") ||
                            Tag(scan, "CROSSPLANE_AXIS_DIR") != QLatin1String("LEFT_RIGHT");
        // The modality is used only to refuse diagonal electron profiles.
        const bool electrons = Tag(scan, "MODALITY") == QLatin1String("EL");
        const int32_t ssd = Round(TagNumber(Tag(scan, "SSD")));
        if (ssd != expected) Fail(QStringLiteral("MC^2 data error  - OK = %1 <> SSD = %2").arg(ssd).arg(expected));
        // The message is built before CheckSFD runs, so it shows the SFD as it stood before this
        // scan.
        CheckSFD(read, ssd, QStringLiteral("MC^2 data error  - OK = %1 <> SFD = %2").arg(ssd).arg(read.SFD));
        const QString block = Tag(scan, "BLOCK");
        if (!block.isEmpty()) Fail(QStringLiteral("MC^2 data error - Blocks are not allowed, ") + block);
        const QString wedge = Tag(scan, "WEDGE");
        const int32_t y = Round(TagNumber(Tag(scan, "FIELD_INPLANE")));
        const int32_t x = Round(TagNumber(Tag(scan, "FIELD_CROSSPLANE")));
        const QString fieldType = Tag(scan, "FIELD_TYPE");
        if (fieldType != QLatin1String("RECTANGULAR")) {
          Fail(QStringLiteral("MC^2 data error - Circular fields are not allowed, ") + fieldType);
        }
        // Each of these tags fails the import when AboveZero holds for its text.
        for (const char* tag : {"GANTRY", "COLL_ANGLE"}) {
          const QString v = Tag(scan, tag);
          if (AboveZero(v)) Fail(QStringLiteral("MC^2 data error - Gantry and collimator angle must be 0, ") + v);
        }
        for (const char* tag : {"COLL_OFFSET_INPLANE", "COLL_OFFSET_CROSSPLANE", "SCAN_ANGLE"}) {
          const QString v = Tag(scan, tag);
          if (AboveZero(v)) Fail(QStringLiteral("MC^2 data error - COL_OFFSET, SCAN_ANGLE, INCLINATION_ANGLE<>0: ") + v);
        }
        // An empty or NOT_DIAGONAL tag keeps the in-plane or cross-plane axis; any other value
        // makes the profile diagonal.
        const QString diagonal = Tag(scan, "SCAN_DIAGONAL");
        if (!diagonal.isEmpty() && diagonal != QLatin1String("NOT_DIAGONAL")) {
          if (electrons) Fail(QStringLiteral("MC^2 data error - Diagonal profilesfor electron fields are not allowed, ") + diagonal);
          axis = Uhlopricka;
        }
        const int32_t depth = Round(TagNumber(Tag(scan, "SCAN_DEPTH")));
        const QString inclination = Tag(scan, "INCLINATION_ANGLE");
        if (AboveZero(inclination)) {
          Fail(QStringLiteral("MC^2 data error - COL_OFFSET, SCAN_ANGLE, INCLINATION_ANGLE<>0: ") + inclination);
        }
        TFunkceR curve = scan.GetDataOrThrow();
        // Reversing and then negating keeps positions ascending while mirroring the values.
        // Positions -50, 0, 50 become 50, 0, -50 after the reversal, then -50, 0, 50 again after
        // negation, carrying the values in reverse order.
        if (mirror) {
          std::reverse(curve.begin(), curve.end());
          for (THFunkceR& p : curve) p.x = -p.x;
        }
        StoreFieldProfile(read, wedge, axis, x, y, depth, std::move(curve), kNoCurveMC2);
      });
    } else if (kind == PTW) {
      TMP3Reader reader(ReadMeasuredDataLines(file));
      // The first line must be exactly BEGIN_EXPORT; otherwise it is quoted in the message.
      if (!reader.HasHeader()) Fail(QStringLiteral("Error in reading MP3 data - BEGIN_EXPORT <> ") + reader.FirstLine());
      // Moves to the fifth line, past the header and the three lines after it.
      reader.SkipHead();
      QString line;
      while (reader.NextLine(line)) {
        // END_GROUP closes the list. Without it, the loop ends when the lines run out.
        if (TMP3Reader::IsEndGroup(line)) break;
        // The 21-character name field of each header line must match the unit name, ignoring case.
        if (!SameTextIgnoringCase(line.left(21), Owner_)) {
          Fail(QStringLiteral("MP3 data error - ") + line + QStringLiteral(" <> ") + Owner_);
        }
        const TMP3Header h = TMP3Reader::ParseHeader(line);
        const bool prx = h.Type.compare(QLatin1String("PRX"), Qt::CaseInsensitive) == 0;
        if (!prx && h.Type.compare(QLatin1String("PRY"), Qt::CaseInsensitive) != 0) {
          Fail(QStringLiteral("MP3 Data error - ") + line + QStringLiteral(" <> PRX/PRY"));
        }
        // The MP3 export names its profiles by the other axis: its PRX runs along Y.
        const TOsa axis = prx ? OsaY : OsaX;
        // The same 0.06 tolerance as for MC2 energies.
        if (!(std::fabs(double(h.Energy) - Energie_) <= 0.06)) {
          Fail(QStringLiteral("MP3 data error. - Energy mismatch, ") + Fixed1(h.Energy) +
               QStringLiteral(" differs too much from ") + Fixed1(Energie_));
        }
        // Accessory 3 gives "w3" for photons and "Apl3" for electrons (radiation 2); an accessory
        // of 0 or less gives "None".
        const QString wedge = MP3WedgeCode(h.Radiation, h.Accessory);
        // The sixth header field is the X side and the fifth is the Y side.
        const double x = h.Size6, y = h.Size5;
        if (h.SSD != expected) Fail(QStringLiteral("MP3 data error  - OK = %1 <> SSD = %2").arg(h.SSD).arg(expected));
        CheckSFD(read, h.SSD, QStringLiteral("MP3 Data error - SSD mismatch, OK = %1 <> SFD = %2").arg(h.SSD).arg(read.SFD));
        // The depth is given in tenths of a millimetre, so 152 becomes 15.2 and is rounded to 15
        // mm.
        const int32_t depth = Round(h.Depth * 0.1);
        QString angles, flags;
        // The line after the header must hold a gantry angle and a collimator angle, both read as
        // exactly 0.
        if (!reader.NextLine(angles)) Fail(QStringLiteral("MP3 Data error - Gantry angle <> 0 or not loaded"));
        float gantry = 0, collimator = 0;
        TTextScanner angleScan;
        angleScan.setText(angles);
        if (!angleScan.nextSingle(gantry) || gantry != 0) Fail(QStringLiteral("MP3 Data error - Gantry angle <> 0 or not loaded"));
        if (!angleScan.nextSingle(collimator) || collimator != 0) {
          Fail(QStringLiteral("MP3 Data error - Collimator angle <> 0 or not loaded"));
        }
        // The third line holds the flags. A diagonal flag of 1 on an electron curve ends the
        // import.
        if (!reader.NextLine(flags)) Fail(QStringLiteral("MP3 data error - the file ends before the flag line"));
        if (DiagonalFlag(flags) == 1 && h.Radiation == 2) {
          Fail(QStringLiteral("MP3 Data error - Diagonal profile for electron not supported)"));
        }
        // ReadPoints reads h.N pairs of position and value, across line ends.
        const auto points = reader.ReadPoints(h.N);
        TFunkceR curve(points.size());
        const size_t n = points.size();
        for (size_t k = 0; k < n; ++k) {
          const auto [p, v] = points[k];
          // PRX positions are negated and filled from the back, so ascending input stays
          // ascending. Positions -500, 0 and 500 tenths land at indexes 2, 1 and 0 as 50, 0 and
          // -50 mm, giving -50, 0, 50. PRY positions keep their order and are rounded to whole
          // millimetres.
          if (prx) {
            curve[n - 1 - k] = {-p / 10.0, double(v)};
          } else {
            curve[k] = {double(Round(p / 10.0)), double(v)};
          }
        }
        // The first call ends the line holding the last point; the second passes over one more
        // line. This leaves the cursor at column 0 for the next header.
        reader.SkipRestOfLine();
        reader.SkipRestOfLine();
        StoreFieldProfile(read, wedge, axis, x, y, depth, std::move(curve), kNoCurveMC2);
      }
    } else {
      const std::unique_ptr<TVemraList> list =
          ReadVemraRecords(file, QStringLiteral("VEMRA data error - Not loaded or no data inside"));
      for (int32_t i = 0; i < list->Count(); ++i) {
        const TVemraData& d = *list->ItemAs<TVemraData>(i);
        const TOsa axis = CheckVemraProfile(d, Owner_, Energie_, expected);
        CheckSFD(read, d.SSD, QStringLiteral("VEMRA data error - SSD mismatch, %1 <> %2").arg(read.SFD).arg(d.SSD));
        // The field sides are the sums of the jaw distances: X1 = 50 and X2 = 50 give 100.
        StoreFieldProfile(read, d.Klin, axis, d.RozmeryPole.X1 + d.RozmeryPole.X2, d.RozmeryPole.Y1 + d.RozmeryPole.Y2,
                          d.h, d.Krivka, kNoCurveVemra);
      }
    }

    // Profiles of small photon fields are left out: the model is not built from them.
    std::vector<std::string> omitted;
    // The filter applies only to photon data sets.
    if (Zareni_ != elektrony) {
      std::erase_if(read.items(), [&](const std::unique_ptr<TVemraObject>& item) {
        // Every item was stored by StoreFieldProfile, so each one is a TProfilPole.
        const TPointR& rp = static_cast<const TProfilPole*>(item.get())->RozmeryPole;
        // A profile is kept only when both sides are at least 30 mm: 30x100 stays and 20x100 is
        // removed.
        if (rp.X >= 30 && rp.Y >= 30) return false;
        omitted.push_back(
            QStringLiteral("Class: TDozimetrickaData, function: NactiProfiloveKrivky; Warrning: Profile curves for field %1x%2mm is omitted")
                .arg(Round(rp.X))
                .arg(Round(rp.Y))
                .toStdString());
        return true;
      });
    }
    // KolPrf changes only after the whole file has passed. The warnings are written after the
    // replacement, so they are not written when the import fails.
    KolPrf = std::move(read);
    for (const std::string& l : omitted) error_output::WriteLine(l);
  });
  // The change time is stamped whether or not the import succeeded.
  Zmenena_ = DateTimeToOle(vemra_clock::Now());
  return ok;
}

// Reads asymmetric-field profiles from an MC2 file, a converted scanner export or VEMRA records.
// It replaces KolPrfMLC_A when MLC is set and KolPrfAsym otherwise, only on success.
bool TDozimetrickaData::NactiProfKrivkyAsym(bool MLC, TTypExperDat TypDat, const QString& Soubor_s_Daty, QString& EMsg) {
  EMsg.clear();
  const bool ok = GuardedImport(kProfileLog, &EMsg, [&] {
    // MP3 exports are refused before any file is read.
    if (TypDat == PTW) Fail(QStringLiteral("PTW format in this case is not supported"));
    auto read = std::make_unique<TKolekceDPrfAsymPoli>();
    const int32_t expected = ExpectedSSD(GD_, SSDr_, Href_);
    // The SSD of the asymmetric profiles is kept with the symmetric ones: it sets their SFD
    // when there are none, else it must be theirs.
    const bool setsSFD = KolPrf.Count() == 0;
    // When there are no symmetric profiles, each record overwrites sfd and the last one wins. The
    // value reaches KolPrf.SFD only after a successful import. Otherwise each SSD must equal
    // KolPrf.SFD.
    int32_t sfd = KolPrf.SFD;
    bool sfdRead = false;
    auto checkSFD = [&](int32_t ssd, const QString& message) {
      if (setsSFD) {
        sfd = ssd;
        sfdRead = true;
      } else if (ssd != KolPrf.SFD) {
        Fail(message);
      }
    };
    // Each curve is normalised at `at`: the field centre for MC2 scans and 0 for VEMRA records.
    auto store = [&](TOsa axis, const TRozmeryPole& jaws, int32_t depth, TFunkceR curve, double at, const QString& empty) {
      if (curve.empty()) Fail(empty);
      SortAscending(curve);
      Normalise(curve, ValueAt(curve, at),
                QStringLiteral("Asymmetric profile %1, %2, %3, %4 at depth %5 mm at position %6")
                    .arg(jaws.X1)
                    .arg(jaws.X2)
                    .arg(jaws.Y1)
                    .arg(jaws.Y2)
                    .arg(depth)
                    .arg(at));
      auto p = std::make_unique<TDPrfAsymPole>(axis, jaws, depth);
      p->Krivka = std::move(curve);
      read->AddProfilPole(std::move(p));
    };

    TTypExperDat kind = TypDat;
    QString file = ReadableFile(Soubor_s_Daty, kind, Owner_, Svazek_);

    if (kind == PTW_MC2) {
      ReadMC2Scans(file, kProfileMC2, false, [&](int32_t, const TMC2StringList& scan) {
        const TOsa axis = MC2Axis(scan);
        const QString linac = Tag(scan, "LINAC");
        if (!SameTextIgnoringCase(linac, Owner_)) {
          Fail(QStringLiteral("MC^2 data error - Treatment unit mismatch, ") + Owner_ + QStringLiteral(" <> ") + linac);
        }
        CheckMC2Energy(scan, Energie_);
        const QString inplaneDir = Tag(scan, "INPLANE_AXIS_DIR");
        // Asymmetric scans are not mirrored, so both axis directions must be the standard ones.
        if (inplaneDir != QLatin1String("TARGET_GUN")) {
          Fail(QStringLiteral("MC^2 data error - INPLANE_AXIS_DIR, TARGET_GUN <> ") + inplaneDir);
        }
        const QString crossDir = Tag(scan, "CROSSPLANE_AXIS_DIR");
        if (crossDir != QLatin1String("LEFT_RIGHT")) {
          Fail(QStringLiteral("MC^2 data error - CROSSPLANE_AXIS_DIR, LEFT_RIGHT <> ") + crossDir);
        }
        const int32_t ssd = Round(TagNumber(Tag(scan, "SSD")));
        if (ssd != expected) Fail(QStringLiteral("MC^2 data error  - OK = %1 <> SSD = %2").arg(ssd).arg(expected));
        checkSFD(ssd, QStringLiteral("MC^2 data error  - OK = %1 <> SFD = %2").arg(ssd).arg(KolPrf.SFD));
        const QString block = Tag(scan, "BLOCK");
        if (!block.isEmpty()) Fail(QStringLiteral("MC^2 data error - Blocks are not allowed, ") + block);
        const int32_t inplane = Round(TagNumber(Tag(scan, "FIELD_INPLANE")));
        const int32_t cross = Round(TagNumber(Tag(scan, "FIELD_CROSSPLANE")));
        const QString fieldType = Tag(scan, "FIELD_TYPE");
        if (fieldType != QLatin1String("RECTANGULAR")) {
          Fail(QStringLiteral("MC^2 data error - Circular fields are not allowed, ") + fieldType);
        }
        for (const char* tag : {"GANTRY", "COLL_ANGLE"}) {
          const QString v = Tag(scan, tag);
          if (AboveZero(v)) Fail(QStringLiteral("MC^2 data error - Gantry and collimator angle must be 0, ") + v);
        }
        // An offset tag read by TagNumberOrZero counts as a centred collimator.
        const double offsetInplane = TagNumberOrZero(Tag(scan, "COLL_OFFSET_INPLANE"));
        const double offsetCross = TagNumberOrZero(Tag(scan, "COLL_OFFSET_CROSSPLANE"));
        const QString diagonal = Tag(scan, "SCAN_DIAGONAL");
        // Unlike the symmetric import, an empty SCAN_DIAGONAL tag also fails here.
        if (diagonal != QLatin1String("NOT_DIAGONAL")) {
          Fail(QStringLiteral("MC^2 data error - Diagonal profilesin this case not supported, ") + diagonal);
        }
        const int32_t depth = Round(TagNumber(Tag(scan, "SCAN_DEPTH")));
        const QString inclination = Tag(scan, "INCLINATION_ANGLE");
        if (AboveZero(inclination)) Fail(QStringLiteral("MC^2 data error - SCAN_OFFAXIS, ") + inclination);

        TFunkceR curve = scan.GetDataOrThrow();
        TRozmeryPole jaws;
        // With cross = 100 and offset 20, X1 = -Trunc(20 - 50) = 30 and X2 = Round(70) = 70. Both
        // are positive distances from the axis.
        jaws.X1 = -Trunc(offsetCross - cross / 2.0);
        jaws.X2 = Round(offsetCross + cross / 2.0);
        jaws.Y1 = -Trunc(offsetInplane - inplane / 2.0);
        jaws.Y2 = Round(offsetInplane + inplane / 2.0);
        // The centre of the field: X1 and Y1 are stored as distances from the axis.
        const double centre = axis == OsaX ? (jaws.X2 - jaws.X1) * 0.5 : (jaws.Y2 - jaws.Y1) * 0.5;
        store(axis, jaws, depth, std::move(curve), centre, kNoCurveMC2);
      });
    } else {
      const std::unique_ptr<TVemraList> list =
          ReadVemraRecords(file, QStringLiteral("VEMRA data error - Not loaded or no data inside"));
      for (int32_t i = 0; i < list->Count(); ++i) {
        const TVemraData& d = *list->ItemAs<TVemraData>(i);
        const TOsa axis = CheckVemraProfile(d, Owner_, Energie_, expected);
        checkSFD(d.SSD, QStringLiteral("VEMRA data error - SSD mismatch, %1 <> %2").arg(KolPrf.SFD).arg(d.SSD));
        TRozmeryPole jaws;
        // The X1 and Y2 signs are flipped on the way into the stored jaws; the VEMRA curve is
        // normalised at position 0.
        jaws.X1 = -d.RozmeryPole.X1;
        jaws.X2 = d.RozmeryPole.X2;
        jaws.Y1 = d.RozmeryPole.Y1;
        jaws.Y2 = -d.RozmeryPole.Y2;
        store(axis, jaws, d.h, d.Krivka, 0, kNoCurveVemra);
      }
    }
    (MLC ? KolPrfMLC_A : KolPrfAsym) = std::move(read);
    // The new SFD is written only after every record has been accepted.
    if (sfdRead) KolPrf.SFD = sfd;
  });
  // The change time is stamped whether or not the import succeeded.
  Zmenena_ = DateTimeToOle(vemra_clock::Now());
  return ok;
}
