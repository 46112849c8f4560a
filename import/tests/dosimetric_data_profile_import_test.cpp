// The profile imports of the dosimetric data set: field profiles, asymmetric fields, the block
// field and the MLC fields, from MC2 files, MP3 exports and VEMRA_Data files.
// CTest label: profiles
#include "import/tests/import_test_support.h"

#include <cmath>
#include <functional>

using namespace import_test;

namespace {

constexpr char kMP3Owner[] = "LINAC_ROOM_2_NORTH_01";

class DosimetricDataProfileImport : public ImportTest {
 protected:
  // Runs one import, keeping its error lines.
  bool Run(const std::function<bool()>& import) {
    // The capture is opened before the import runs, so every line the import writes is collected.
    // lines_ is rebuilt on each call, so it only ever holds the lines of the latest Run. Imports
    // called outside Run leave it unchanged.
    error_output::Capture cap;
    const bool ok = import();
    lines_.clear();
    for (int i = 0; i < cap.count(); ++i) lines_.push_back(cap.line(i));
    return ok;
  }
  // Reads a fixture and applies each edit in order, replacing every occurrence. It then writes the
  // result to a new file. An edit whose text is absent fails the test, so a case cannot quietly
  // run on an unchanged copy.
  QString Mutated(const char* fixture, std::initializer_list<std::pair<const char*, const char*>> edits) {
    QByteArray text = ReadBytes(Fixture(fixture));
    for (const auto& [from, to] : edits) {
      EXPECT_TRUE(text.contains(from)) << from;
      text.replace(from, to);
    }
    // The counter gives each copy its own name. For example, the first edit of mc2_profiles.mcc
    // goes to mutated1_mc2_profiles.mcc. A later copy therefore never overwrites a path that an
    // earlier case in the same array still holds.
    return Write(QStringLiteral("mutated%1_").arg(++mutations_) + QLatin1String(fixture), text);
  }
  // Searches the collection in order and returns the first profile whose wedge code, axis and
  // field size all equal the given ones exactly. It returns nullptr when none does, which lets
  // tests assert that a profile was dropped.
  static const TProfilPole* Find(const TKolekceProfiluPoli& c, const QString& wedge, TOsa axis, double x, double y) {
    for (int i = 0; i < c.Count(); ++i) {
      const auto* p = c.ItemAs<TProfilPole>(i);
      if (p->KodKlinu == wedge && p->Osa == axis && p->RozmeryPole == TPointR{x, y}) return p;
    }
    return nullptr;
  }

  // Error lines of the most recent Run only.
  std::vector<std::string> lines_;
  // Number of copies Mutated has written so far; it feeds the file names.
  int mutations_ = 0;
};

// Turns a QString into std::string for gtest messages and comparisons with std::string.
std::string S(const QString& s) { return s.toStdString(); }

// The good fixture of a kind: mc2_<what>.mcc, mp3_<what>.txt or vemra_<what>.txt.
std::string GoodFile(TTypExperDat kind, const std::string& what) {
  // Any kind other than PTW_MC2 and PTW gets the VEMRA name. For what = "block": PTW_MC2 gives
  // mc2_block.mcc, PTW gives mp3_block.txt and VEMRA gives vemra_block.txt.
  return kind == PTW_MC2 ? "mc2_" + what + ".mcc" : kind == PTW ? "mp3_" + what + ".txt" : "vemra_" + what + ".txt";
}

// --- Field profiles ----------------------------------------------------------------------------

TEST_F(DosimetricDataProfileImport, FieldProfilesFromMC2) {
  auto d = DataSet();
  // Starting from a non-empty message shows that a successful import clears it.
  QString msg = "old";
  ASSERT_TRUE(Run([&] { return d->NactiProfiloveKrivky(PTW_MC2, Fixture("mc2_profiles.mcc"), msg); })) << S(msg);
  EXPECT_EQ(msg, "");
  // The open 100 x 200 mm scan, the last one, is passed over without a line; the wedged
  // 20 x 100 mm profile is dropped with its warning.
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "Class: TDozimetrickaData, function: NactiProfiloveKrivky; Warrning: Profile curves for field 20x100mm is omitted");
  // Four profiles remain: the inplane, crossplane and diagonal 100 x 100 mm scans and the wedged
  // 100 x 200 mm one. SFD is taken from the file.
  ASSERT_EQ(d->KolPrf.Count(), 4);
  EXPECT_EQ(d->KolPrf.SFD, 1000);

  const TProfilPole* cross = Find(d->KolPrf, "None", OsaX, 100, 100);
  ASSERT_TRUE(cross);
  EXPECT_EQ(cross->Hloubka, 100);
  // Normalised to the value on the axis, so the point at 0 is 1 and the shoulders fall
  // symmetrically to 0.5 and 0.05.
  EXPECT_EQ(cross->Krivka, (TFunkceR{{-60, 0.05}, {-50, 0.5}, {0, 1}, {50, 0.5}, {60, 0.05}}));
  // Scanned from gun to target: turned round, so the higher shoulder lies on the negative side.
  const TProfilPole* in = Find(d->KolPrf, "None", OsaY, 100, 100);
  ASSERT_TRUE(in);
  // Every value is divided by the axis value of 60. For example, 45 / 60 = 0.75 at -50 mm and 30 /
  // 60 = 0.5 at +50 mm.
  EXPECT_EQ(in->Krivka, (TFunkceR{{-60, 3 / 60.0}, {-50, 45 / 60.0}, {0, 1}, {50, 30 / 60.0}, {60, 2 / 60.0}}));
  const TProfilPole* diag = Find(d->KolPrf, "None", Uhlopricka, 100, 100);
  ASSERT_TRUE(diag);
  EXPECT_EQ(diag->Krivka.size(), 3u);
  // Stored from its far end: put in ascending order before normalising.
  const TProfilPole* wedged = Find(d->KolPrf, "W45", OsaX, 100, 200);
  ASSERT_TRUE(wedged);
  EXPECT_EQ(wedged->Krivka, (TFunkceR{{-60, 0.4}, {0, 1}, {60, 0.2}}));
  // The open 100 x 200 mm crossplane scan was passed over, so no profile with these keys exists.
  EXPECT_FALSE(Find(d->KolPrf, "None", OsaX, 100, 200));
}

TEST_F(DosimetricDataProfileImport, ElectronScansKeepSmallFieldsAndRefuseDiagonals) {
  {
    // The photon fixture relabelled as electrons. Its diagonal scan must make the whole import
    // fail.
    auto d = DataSet(6, elektrony);
    QString msg;
    EXPECT_FALSE(Run([&] {
      return d->NactiProfiloveKrivky(PTW_MC2, Mutated("mc2_profiles.mcc", {{"MODALITY=X", "MODALITY=EL"}}), msg);
    }));
    EXPECT_EQ(msg, "MC^2 data error - Diagonal profilesfor electron fields are not allowed, FIRST_DIAGONAL");
  }
  auto d = DataSet(6, elektrony);
  QString msg;
  ASSERT_TRUE(Run([&] {
    return d->NactiProfiloveKrivky(
        PTW_MC2,
        Mutated("mc2_profiles.mcc", {{"MODALITY=X", "MODALITY=EL"}, {"SCAN_DIAGONAL=FIRST_DIAGONAL", "SCAN_DIAGONAL=NOT_DIAGONAL"}}),
        msg);
  })) << S(msg);
  // With the diagonal turned off, the import passes with no warning line. Unlike the photon run,
  // the 20 x 100 mm wedged profile is kept.
  EXPECT_TRUE(lines_.empty());
  EXPECT_TRUE(Find(d->KolPrf, "W45", OsaX, 20, 100));
}

TEST_F(DosimetricDataProfileImport, FieldProfileChecksFailAndKeepTheStoredProfiles) {
  // Each case pairs a file with the geometry set before importing it and the exact message
  // expected both in msg and in the single error line.
  const struct {
    QString file;
    VTGeometrieExpDat gd;
    std::string message;
  } cases[] = {
      {Mutated("mc2_profiles.mcc", {{"BLOCK=", "BLOCK=0"}}), _SSDg, "MC^2 data error - Blocks are not allowed, 0"},
      {Fixture("mc2_profiles.mcc"), _SADg, "MC^2 data error  - OK = 1000 <> SSD = 900"},
      {Mutated("mc2_profiles.mcc", {{"FIELD_TYPE=RECTANGULAR", "FIELD_TYPE=CIRCULAR"}}), _SSDg,
       "MC^2 data error - Circular fields are not allowed, CIRCULAR"},
      {Mutated("mc2_profiles.mcc", {{"ENERGY=6.00", "ENERGY=6.10"}}), _SSDg,
       "MC^2 data error - Energy mismatch, 6.1 differs too much from 6.0"},
      {Mutated("mc2_profiles.mcc", {{"LINAC=Linac1", "LINAC=Linac2"}}), _SSDg,
       "MC^2 data error - Treatment unit mismatch, Linac1 <> Linac2"},
      {Mutated("mc2_profiles.mcc", {{"SCAN_CURVETYPE=CROSSPLANE_PROFILE", "SCAN_CURVETYPE=PDD"}}), _SSDg,
       "MC^2 data error - CROSSPLANE_PROFILE or INPLANE_PROFILE do not match PDD"},
      {Mutated("mc2_profiles.mcc", {{"GANTRY=0.00", "GANTRY=180"}}), _SSDg,
       "MC^2 data error - Gantry and collimator angle must be 0, 180"},
      {Mutated("mc2_profiles.mcc", {{"SCAN_ANGLE=0.00", "SCAN_ANGLE=45"}}), _SSDg,
       "MC^2 data error - COL_OFFSET, SCAN_ANGLE, INCLINATION_ANGLE<>0: 45"},
      {Mutated("mc2_profiles.mcc", {{"BEGIN_SCAN_DATA", "BEGIN_SCANS"}}), _SSDg, "MC^2 data error - BEGIN_SCAN_DATA <> BEGIN_SCANS"},
      {Mutated("mc2_profiles.mcc", {{"END_SCAN_DATA", ""}}), _SSDg, "MC^2 data error - probably too short data file"},
      {Mutated("mc2_profiles.mcc", {{"BEGIN_SCAN  2", "BEGIN_SCAN"}}), _SSDg,
       "MC^2 data error - can not get number of scan, (ICTI(n))"},
      {Mutated("mc2_profiles.mcc", {{"\t\t\t0.00\t\t80.0", "\t\t\t0.00\t\t0.0"}}), _SSDg,
       "Profile 100x100mm None at depth 100 mm at position 0 cannot be normalised: its value there is 0"},
      {Mutated("mc2_profiles.mcc", {{"SCAN_DEPTH=100.00", "SCAN_DEPTH=ten"}}), _SSDg,
       "'ten' is not a valid floating point value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto d = DataSet();
    QString msg;
    // A good import comes first, so each failure is checked against a filled collection rather
    // than an empty one.
    ASSERT_TRUE(d->NactiProfiloveKrivky(PTW_MC2, Fixture("mc2_profiles.mcc"), msg));
    // Byte snapshot of the stored profiles. It is compared after the failed import to show that
    // nothing changed.
    const QByteArray before = StreamOf(d->KolPrf);
    // The geometry is switched only after the good load. With _SADg even the unedited fixture is
    // refused, giving OK = 1000 <> SSD = 900.
    d->setGD_p(c.gd);
    EXPECT_FALSE(Run([&] { return d->NactiProfiloveKrivky(PTW_MC2, c.file, msg); }));
    EXPECT_EQ(S(msg), c.message);
    ASSERT_EQ(lines_.size(), 1u);
    // The error line puts the class and function before the same text that msg returns.
    EXPECT_EQ(lines_[0], "Class: TDozimetrickaData, function: NactiProfiloveKrivky; Error: " + c.message);
    EXPECT_EQ(StreamOf(d->KolPrf), before);
  }
}

TEST_F(DosimetricDataProfileImport, FieldProfilesFromMP3) {
  // Energy 6, X radiation and the MP3 owner, to match the unit and beam written in
  // mp3_profiles.txt.
  auto d = DataSet(6, X, kMP3Owner);
  QString msg;
  ASSERT_TRUE(Run([&] { return d->NactiProfiloveKrivky(PTW, Fixture("mp3_profiles.txt"), msg); })) << S(msg);
  // Three profiles: PRX, PRY and the wedged one stored under code w2.
  ASSERT_EQ(d->KolPrf.Count(), 3);
  // PRX runs along Y and is turned round; PRY positions are whole millimetres, halves to even.
  const TProfilPole* prx = Find(d->KolPrf, "None", OsaY, 100, 100);
  ASSERT_TRUE(prx);
  EXPECT_EQ(prx->Krivka, (TFunkceR{{-100, 0.2}, {0, 1}, {100, 0.1}}));
  const TProfilPole* pry = Find(d->KolPrf, "None", OsaX, 100, 100);
  ASSERT_TRUE(pry);
  // Two points both round to 2 mm, and both are kept rather than merged into one.
  EXPECT_EQ(pry->Krivka, (TFunkceR{{-50, 0.5}, {0, 1}, {2, 0.99}, {2, 0.98}, {50, 0.5}}));
  const TProfilPole* wedged = Find(d->KolPrf, "w2", OsaY, 100, 200);
  ASSERT_TRUE(wedged);
  // The wedged profile keeps its own depth of 50 from the file.
  EXPECT_EQ(wedged->Hloubka, 50);

  // Each failure case builds its own data set, so energy and radiation can differ from case to
  // case.
  const struct {
    QString file;
    TZareni radiation;
    double energy;
    std::string message;
  } cases[] = {
      {Fixture("mp3_electron.txt"), elektrony, 9, "MP3 Data error - Diagonal profile for electron not supported)"},
      {Mutated("mp3_profiles.txt", {{"0.0 0.0\n0 0 0 0 0 0 1", "0.0 90.0\n0 0 0 0 0 0 1"}}), X, 6,
       "MP3 Data error - Collimator angle <> 0 or not loaded"},
      {Mutated("mp3_profiles.txt", {{"0.0 0.0\n0 0 0 0 0 0 1", "x\n0 0 0 0 0 0 1"}}), X, 6,
       "MP3 Data error - Gantry angle <> 0 or not loaded"},
      {Mutated("mp3_profiles.txt", {{"PRY 1 1000", "CAX 1 1000"}}), X, 6,
       "MP3 Data error - LINAC_ROOM_2_NORTH_01 CAX 1 1000 0.0 0 100 100 6.0 1000 0 5 <> PRX/PRY"},
      {Mutated("mp3_profiles.txt", {{"PRY 1 1000", "PRY 1 900"}}), X, 6, "MP3 data error  - OK = 900 <> SSD = 1000"},
      {Mutated("mp3_profiles.txt", {{"0 100 100 6.0 1000 0 5", "0 100 100 6.1 1000 0 5"}}), X, 6,
       "MP3 data error. - Energy mismatch, 6.1 differs too much from 6.0"},
      {Mutated("mp3_profiles.txt", {{"BEGIN_EXPORT", "BEGIN"}}), X, 6, "Error in reading MP3 data - BEGIN_EXPORT <> BEGIN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto e = DataSet(c.energy, c.radiation, kMP3Owner);
    // The good photon file is loaded first. For the electron case that load may fail, which the ||
    // allows, and the snapshot then records whatever the failed load left.
    ASSERT_TRUE(e->NactiProfiloveKrivky(PTW, Fixture("mp3_profiles.txt"), msg) || c.radiation == elektrony);
    const QByteArray before = StreamOf(e->KolPrf);
    // msg still holds text from the earlier load. The next expectation shows that the failing
    // import overwrites it.
    EXPECT_FALSE(Run([&] { return e->NactiProfiloveKrivky(PTW, c.file, msg); }));
    EXPECT_EQ(S(msg), c.message);
    EXPECT_EQ(lines_.size(), 1u);
    EXPECT_EQ(StreamOf(e->KolPrf), before);
  }
  // Without the diagonal flag the electron curve is stored under its applicator.
  auto e = DataSet(9, elektrony, kMP3Owner);
  // The edit changes only the final 1 to 0. The curve is then stored under the applicator code
  // Apl10, where photon profiles keep a wedge code.
  ASSERT_TRUE(e->NactiProfiloveKrivky(PTW, Mutated("mp3_electron.txt", {{"0 0 0 0 0 0 1", "0 0 0 0 0 0 0"}}), msg)) << S(msg);
  EXPECT_TRUE(Find(e->KolPrf, "Apl10", OsaX, 100, 100));
}

TEST_F(DosimetricDataProfileImport, FieldProfilesFromVemraData) {
  auto d = DataSet(9, elektrony);
  QString msg;
  // Called without Run, so only the result and the stored curves are checked here, not the error
  // lines.
  ASSERT_TRUE(d->NactiProfiloveKrivky(VEMRA, Fixture("vemra_field_profiles.txt"), msg)) << S(msg);
  ASSERT_EQ(d->KolPrf.Count(), 2);
  // YPRF of an electron beam is stored on X.
  const auto* y = d->KolPrf.ItemAs<TProfilPole>(1);
  EXPECT_EQ(y->Osa, OsaX);
  EXPECT_EQ(y->KodKlinu, "Apl10");
  EXPECT_EQ(y->Hloubka, 30);
  // Normalised to the axis value, so both ends at ±60 mm are 0.08 of it.
  EXPECT_EQ(y->Krivka, (TFunkceR{{-60, 0.08}, {0, 1}, {60, 0.08}}));

  // Each edit breaks one check. The unit name case shows that names are compared with case: linac1
  // is refused against Linac1.
  const struct {
    QString file;
    std::string message;
  } cases[] = {
      {Mutated("vemra_field_profiles.txt", {{"YPRF", "DIAGONAL"}}), "VEMRA data error - Diagonal profile is not allowed for electrons"},
      {Mutated("vemra_field_profiles.txt", {{"YPRF", "DDC"}}), "VEMRA data error. - Not profile data, DDC <> XPRF, YPRF, DIAGONAL"},
      {Mutated("vemra_field_profiles.txt", {{"Linac1 ELECTRONS 9\nYPRF", "linac1 ELECTRONS 9\nYPRF"}}),
       "VEMRA data error. Treatment unit mismatch, linac1 <> Linac1"},
      {Mutated("vemra_field_profiles.txt", {{"1000 Apl10", "900 Apl10"}}), "VEMRA data error - SSD mismatch, 1000 <> 900"},
      {Mutated("vemra_field_profiles.txt", {{"ELECTRONS 9\nYPRF", "ELECTRONS 12\nYPRF"}}),
       "VEMRA data error - Energy mismatch, 12.0 <> 9.0"},
      {Mutated("vemra_field_profiles.txt", {{"VEMRA_Data", "VEMRA"}}),
       "VEMRA data error - Not loaded or no data inside (Vemra_Data error (VEMRA))"},
  };
  // All cases reuse d, and each snapshot is taken just before its own import. A case that wrongly
  // changed d would therefore fail its own check, not the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const QByteArray before = StreamOf(d->KolPrf);
    EXPECT_FALSE(Run([&] { return d->NactiProfiloveKrivky(VEMRA, c.file, msg); }));
    EXPECT_EQ(S(msg), c.message);
    EXPECT_EQ(StreamOf(d->KolPrf), before);
  }
}

// --- Asymmetric fields -------------------------------------------------------------------------

TEST_F(DosimetricDataProfileImport, AsymmetricProfilesFromMC2) {
  auto d = DataSet();
  QString msg;
  // false selects the collection KolPrfAsym; the call with true further down fills KolPrfMLC_A
  // instead.
  ASSERT_TRUE(Run([&] { return d->NactiProfKrivkyAsym(false, PTW_MC2, Fixture("mc2_asym.mcc"), msg); })) << S(msg);
  EXPECT_TRUE(lines_.empty());
  ASSERT_TRUE(d->KolPrfAsym);
  EXPECT_FALSE(d->KolPrfMLC_A);
  EXPECT_EQ(d->KolPrf.SFD, 1000);  // set, as there were no field profiles
  const auto& c = *d->KolPrfAsym;
  ASSERT_EQ(c.Count(), 2);
  // The inplane field of 101 mm on the axis: jaws 50 and 50, normalised on the axis.
  const auto* in = c.ItemAs<TDPrfAsymPole>(0);
  EXPECT_EQ(in->Osa, OsaY);
  EXPECT_EQ((std::vector<double>{in->RP.Y1, in->RP.Y2}), (std::vector<double>{50, 50}));
  EXPECT_EQ(in->Krivka[2], (THFunkceR{0, 1}));
  // The crossplane field from 0 to 100 mm: the later of the two depths stays, normalised at 50 mm.
  const auto* cross = c.ItemAs<TDPrfAsymPole>(1);
  EXPECT_EQ(cross->Osa, OsaX);
  EXPECT_EQ((std::vector<double>{cross->RP.X1, cross->RP.X2, cross->RP.Y1, cross->RP.Y2}), (std::vector<double>{0, 100, 100, 100}));
  EXPECT_EQ(cross->Hloubka, 100);
  EXPECT_EQ(cross->Krivka[2], (THFunkceR{50, 1}));
  // Normalised at the field centre, 50 mm, where the measured value is 90. So the 40 measured on
  // the axis becomes 40 / 90.
  EXPECT_EQ(cross->Krivka[1], (THFunkceR{0, 40 / 90.0}));

  // A centred 100 mm field: jaws 50 and 50, normalised at its centre, the axis.
  ASSERT_TRUE(d->NactiProfKrivkyAsym(
      true, PTW_MC2, Mutated("mc2_asym.mcc", {{"COLL_OFFSET_CROSSPLANE=50.00", "COLL_OFFSET_CROSSPLANE=0.00"}}), msg));
  ASSERT_TRUE(d->KolPrfMLC_A);
  EXPECT_EQ(d->KolPrfAsym->Count(), 2);  // left as it was
  const auto* centred = d->KolPrfMLC_A->ItemAs<TDPrfAsymPole>(1);
  EXPECT_EQ((std::vector<double>{centred->RP.X1, centred->RP.X2}), (std::vector<double>{50, 50}));
  EXPECT_EQ(centred->Krivka[1], (THFunkceR{0, 1}));
}

TEST_F(DosimetricDataProfileImport, AsymmetricChecksFailAndKeepTheTarget) {
  // The PTW case shows that any MP3 file is refused for asymmetric fields, whatever it holds.
  const struct {
    TTypExperDat kind;
    QString file;
    std::string message;
  } cases[] = {
      {PTW_MC2, Mutated("mc2_asym.mcc", {{"\t\tSCAN_DIAGONAL=NOT_DIAGONAL\r\n", ""}}),
       "MC^2 data error - Diagonal profilesin this case not supported, "},
      {PTW_MC2, Mutated("mc2_asym.mcc", {{"INPLANE_AXIS_DIR=TARGET_GUN", "INPLANE_AXIS_DIR=GUN_TARGET"}}),
       "MC^2 data error - INPLANE_AXIS_DIR, TARGET_GUN <> GUN_TARGET"},
      {PTW_MC2, Mutated("mc2_asym.mcc", {{"INCLINATION_ANGLE=0.00", "INCLINATION_ANGLE=2"}}), "MC^2 data error - SCAN_OFFAXIS, 2"},
      {PTW, Fixture("mp3_profiles.txt"), "PTW format in this case is not supported"},
      {VEMRA, Mutated("vemra_asym.txt", {{"Linac1 X 6", "Linac1 X 6.5"}}), "VEMRA data error - Energy mismatch, 6.5 <> 6.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto d = DataSet();
    QString msg;
    // Each case starts from a good MC2 load into KolPrfAsym. The failing imports also pass false,
    // so they are checked against that same collection.
    ASSERT_TRUE(d->NactiProfKrivkyAsym(false, PTW_MC2, Fixture("mc2_asym.mcc"), msg));
    const QByteArray before = StreamOf(*d->KolPrfAsym);
    EXPECT_FALSE(Run([&] { return d->NactiProfKrivkyAsym(false, c.kind, c.file, msg); }));
    EXPECT_EQ(S(msg), c.message);
    EXPECT_EQ(lines_.size(), 1u);
    EXPECT_EQ(StreamOf(*d->KolPrfAsym), before);
  }
}

TEST_F(DosimetricDataProfileImport, AsymmetricProfileFromVemraData) {
  auto d = DataSet();
  QString msg;
  ASSERT_TRUE(d->NactiProfKrivkyAsym(false, VEMRA, Fixture("vemra_asym.txt"), msg)) << S(msg);
  const auto* p = d->KolPrfAsym->ItemAs<TDPrfAsymPole>(0);
  // The VEMRA file yields signed jaw positions: X runs from -50 to 50, Y1 is 50 and Y2 is -50.
  EXPECT_EQ((std::vector<double>{p->RP.X1, p->RP.X2, p->RP.Y1, p->RP.Y2}), (std::vector<double>{-50, 50, 50, -50}));
  EXPECT_EQ(p->Krivka[1], (THFunkceR{0, 1}));
}

// --- Block and MLC fields ----------------------------------------------------------------------

TEST_F(DosimetricDataProfileImport, BlockProfileFromEachKind) {
  // For each kind: the good fixture, the owner its unit name needs, the expected field size and
  // the largest raw value, which is used to check normalisation.
  const struct {
    TTypExperDat kind;
    const char* file;
    const char* owner;
    TPointR size;
    double max;
  } cases[] = {{PTW_MC2, "mc2_block.mcc", "Linac1", {150, 150}, 90},
               {PTW, "mp3_block.txt", kMP3Owner, {150, 150}, 80},
               {VEMRA, "vemra_block.txt", "Linac1", {150, 150}, 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto d = DataSet(6, X, c.owner);
    QString msg;
    // The 500 passed here comes back as PrfBlk->SBD.
    ASSERT_TRUE(Run([&] { return d->NactiProfil_Blok(c.kind, Fixture(c.file), 500, msg); })) << S(msg);
    ASSERT_TRUE(d->PrfBlk);
    EXPECT_EQ(d->PrfBlk->VelikostPole, c.size);
    EXPECT_EQ(d->PrfBlk->SBD, 500);
    EXPECT_EQ(d->PrfBlk->SFD, 1000);
    EXPECT_EQ(d->PrfBlk->h, 100);
    double largest = 0;
    // Finds the peak so the test can check it was scaled to exactly 1.
    for (const auto& p : d->PrfBlk->Profil) largest = std::max(largest, p.f);
    EXPECT_EQ(largest, 1.0);
    // The first raw value is 10 in each fixture. After division by the peak it is 10 / 90 for MC2
    // and 10 / 80 for the other two kinds.
    EXPECT_EQ(d->PrfBlk->Profil.front().f, 10 / c.max);
  }
  // MP3 positions are tenths of a millimetre, not rounded.
  auto d = DataSet(6, X, kMP3Owner);
  QString msg;
  ASSERT_TRUE(d->NactiProfil_Blok(PTW, Fixture("mp3_block.txt"), 0, msg));
  EXPECT_EQ(d->PrfBlk->Profil[1].x, -75.5);
}

TEST_F(DosimetricDataProfileImport, BlockVemraSizesInCentimetres) {
  const struct {
    const char* line;
    bool ok;
    TPointR size;
  } cases[] = {{"XPRF 15 15 10", true, {150, 150}}, {"XPRF 20 20 10", true, {200, 200}}, {"XPRF 20 10 10", false, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto d = DataSet();
    QString msg;
    EXPECT_EQ(d->NactiProfil_Blok(VEMRA, Mutated("vemra_block.txt", {{"XPRF 15 15 10", c.line}}), 0, msg), c.ok);
    if (c.ok) {
      EXPECT_EQ(d->PrfBlk->VelikostPole, c.size);
    } else {
      EXPECT_EQ(msg, "VEMRA data error - Field size problem, X <> Y and X <> 150");
    }
  }
}

TEST_F(DosimetricDataProfileImport, BlockChecksFailAndKeepTheStoredProfile) {
  const struct {
    TTypExperDat kind;
    QString file;
    std::string message;
  } cases[] = {
      {PTW_MC2, Mutated("mc2_block.mcc", {{"BLOCK=block", "BLOCK="}}), "MC^2 data error - Block <> "},
      {PTW_MC2, Mutated("mc2_block.mcc", {{"SCAN_DEPTH=100.00", "SCAN_DEPTH=50.00"}}), "MC^2 data error - Depth mismatch, 50 <> 100"},
      {PTW_MC2, Mutated("mc2_block.mcc", {{"GANTRY=0.00", "GANTRY=180"}}), "MC^2 data error - GANTRY, COLIMATOR_ANGLE must be zero, 180"},
      {PTW_MC2, Mutated("mc2_block.mcc", {{"FIELD_INPLANE=150.0", "FIELD_INPLANE=100.0"}}), "MC^2 data error - FIELD_INPLANE, 100.0 <> 150"},
      {PTW_MC2, Mutated("mc2_block.mcc", {{"MODALITY=X", "MODALITY=EL"}}), "MC^2 data error - electrons not allowed, EL"},
      {PTW_MC2, Mutated("mc2_block.mcc", {{"WEDGE=\r", "WEDGE=W45\r"}}), "MC^2 data error - Wedges not allowed, W45"},
      {PTW, Mutated("mp3_block.txt", {{"0.0 0.0", "0.0"}}), "MP3 Data error - Collimator angle <> 0)"},
      {PTW, Mutated("mp3_block.txt", {{"0.0 0.0", "g"}}), "MP3 Data error - Gantry angle <> 0"},
      {PTW, Mutated("mp3_block.txt", {{"PRY 1 1000", "PRY 2 1000"}}), "MP3 Data error - electrons not suported"},
      {PTW, Mutated("mp3_block.txt", {{"6.0 1000 0 5", "6.0 500 0 5"}}), "MP3 Data error - d<>Dref, 50 <> 100"},
      {VEMRA, Mutated("vemra_block.txt", {{"Linac1 X 6", "Linac1 ELECTRONS 6"}}), "VEMRA data error - Data are not valid for electrons)"},
      {VEMRA, Fixture("vemra_mlc.txt"), "VEMRA data error - No VEMRA data, it is missing or not possible to load"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // MP3 files need the MP3 owner name; the other kinds use Linac1.
    auto d = DataSet(6, X, c.kind == PTW ? QString(kMP3Owner) : QStringLiteral("Linac1"));
    QString msg;
    // A good load with 500 comes first. The failing import passes 400, so a changed SBD would also
    // show in the snapshot.
    ASSERT_TRUE(d->NactiProfil_Blok(c.kind, Fixture(GoodFile(c.kind, "block").c_str()), 500, msg)) << S(msg);
    const QByteArray before = StreamOf(*d->PrfBlk);
    EXPECT_FALSE(Run([&] { return d->NactiProfil_Blok(c.kind, c.file, 400, msg); }));
    EXPECT_EQ(S(msg), c.message);
    ASSERT_EQ(lines_.size(), 1u);
    // Block failures are reported under the function name NactiProfil_Blok_MLC.
    EXPECT_EQ(lines_[0], "Class: TDozimetrickaData, function: NactiProfil_Blok_MLC; Error: " + c.message);
    // The earlier block profile must survive the failure rather than be deleted.
    ASSERT_TRUE(d->PrfBlk);
    EXPECT_EQ(StreamOf(*d->PrfBlk), before);
  }
}

// Field widths of the stored MLC profiles in collection order, so comparing with an ascending list
// checks the sort. KolPrfMLC must be non-null before this is called.
std::vector<double> MLCSizes(const TDozimetrickaData& d) {
  std::vector<double> out;
  for (int i = 0; i < d.KolPrfMLC->Count(); ++i) out.push_back(d.KolPrfMLC->ItemAs<TProfil_B_MLC>(i)->VelikostPole.X);
  return out;
}

TEST_F(DosimetricDataProfileImport, MLCProfilesSortedAndNormalised) {
  auto d = DataSet();
  QString msg;
  ASSERT_TRUE(d->NactiProfil_MLC(PTW_MC2, Fixture("mc2_mlc.mcc"), 500, msg)) << S(msg);
  // Stored in ascending order of width.
  EXPECT_EQ(MLCSizes(*d), (std::vector<double>{100, 150, 200}));
  for (int i = 0; i < 3; ++i) {
    const auto* p = d->KolPrfMLC->ItemAs<TProfil_B_MLC>(i);
    EXPECT_EQ(p->SBD, 500);
    EXPECT_EQ(p->SFD, 1000);
    // In all three profiles the second point is x = 0 with value 1.
    EXPECT_EQ(p->Profil[1], (THFunkceR{0, 1}));
  }
  ASSERT_TRUE(d->NactiProfil_MLC(VEMRA, Fixture("vemra_mlc.txt"), 500, msg)) << S(msg);
  // The second import replaces the whole collection: only the two VEMRA widths remain, none of the
  // MC2 ones.
  EXPECT_EQ(MLCSizes(*d), (std::vector<double>{100, 200}));

  // One profile of 150 mm: normalised on the axis, then to its largest value.
  auto m = DataSet(6, X, kMP3Owner);
  ASSERT_TRUE(m->NactiProfil_MLC(PTW, Fixture("mp3_mlc.txt"), 500, msg)) << S(msg);
  // A single profile is accepted only at 150 x 150 mm, as the failure cases below check.
  ASSERT_EQ(m->KolPrfMLC->Count(), 1);
  const TFunkceR& one = m->KolPrfMLC->ItemAs<TProfil_B_MLC>(0)->Profil;
  // Positions rounded to whole millimetres: -15 and 15 tenths round to even -2 and 2.
  EXPECT_EQ(one, (TFunkceR{{-85, 5 / 80.0}, {-2, 78 / 80.0}, {0, 1}, {2, 78 / 80.0}, {85, 5 / 80.0}}));
}

TEST_F(DosimetricDataProfileImport, MLCChecksFailAndKeepTheStoredProfiles) {
  // Per kind, one edit of the good MLC fixture that must be refused. For MP3, replacing the only
  // PRX line with END_GROUP leaves no MLC profile at all.
  const struct {
    TTypExperDat kind;
    QString file;
    std::string message;
  } cases[] = {
      {PTW_MC2, Mutated("mc2_mlc.mcc", {{"BLOCK=MLC", "BLOCK=mlc"}}), "MC^2 data error - MLC <> mlc"},
      {PTW_MC2, Mutated("mc2_mlc.mcc", {{"FIELD_CROSSPLANE=200.00", "FIELD_CROSSPLANE=100.00"}}),
       "MC^2 Data error - incorrect field size only square fields accepted"},
      {PTW_MC2, Mutated("mc2_mlc.mcc", {{"END_SCAN  3\r\nEND_SCAN_DATA\r\n", ""}}),
       "MC^2 data error - data file is probably too short, (ICTI(n))"},
      {PTW_MC2, Mutated("mc2_mlc.mcc", {{"END_SCAN_DATA", ""}}), "MC^2 data error - data file is probably too short"},
      {PTW, Mutated("mp3_mlc.txt", {{"0 150 150 6.0", "0 100 100 6.0"}}), "In case of only one profile the field size must be 150x150 mm"},
      {PTW, Mutated("mp3_mlc.txt", {{"0 150 150 6.0", "0 150 100 6.0"}}), "MC^2 Data error - only square fields accepted "},
      {PTW, Mutated("mp3_mlc.txt", {{"PRX 1", "PRY 1"}}),
       "MP3 Data error - LINAC_ROOM_2_NORTH_01 PRY 1 1000 0.0 0 150 150 6.0 1000 0 5 <> PRX"},
      {PTW, Mutated("mp3_mlc.txt", {{"LINAC_ROOM_2_NORTH_01 PRX 1 1000 0.0 0 150 150 6.0 1000 0 5\n", "END_GROUP\n"}}),
       "No MLC profile in the file"},
      {VEMRA, Mutated("vemra_mlc.txt", {{"XPRF 10 10 100", "XPRF 10 10 50"}}), "VEMRA data error - depth mismatch, 50 <> 100"},
      {VEMRA, Mutated("vemra_mlc.txt", {{"XPRF 10 10 100\n1000", "XPRF 10 10 100\n1000 W45"}}), "VEMRA data error - Wedges not supported"},
      {VEMRA, Mutated("vemra_mlc.txt", {{"XPRF 10 10", "XPRF 10 15"}}), "VEMRA Data error -only square fields accepted "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto d = DataSet(6, X, c.kind == PTW ? QString(kMP3Owner) : QStringLiteral("Linac1"));
    QString msg;
    // The good fixture is loaded with 500 first, then the failing import runs with 400, as in the
    // block test.
    ASSERT_TRUE(d->NactiProfil_MLC(c.kind, Fixture(GoodFile(c.kind, "mlc").c_str()), 500, msg)) << S(msg);
    const QByteArray before = StreamOf(*d->KolPrfMLC);
    EXPECT_FALSE(Run([&] { return d->NactiProfil_MLC(c.kind, c.file, 400, msg); }));
    EXPECT_EQ(S(msg), c.message);
    ASSERT_EQ(lines_.size(), 1u);
    // MLC failures are reported under the function name NactiProfiloveKrivky.
    EXPECT_EQ(lines_[0], "Class: TDozimetrickaData, function: NactiProfiloveKrivky; Error: " + c.message);
    EXPECT_EQ(StreamOf(*d->KolPrfMLC), before);
  }
}

// --- Damaged files -----------------------------------------------------------------------------

TEST_F(DosimetricDataProfileImport, DamagedFilesFailEveryCurveImportCleanly) {
  // 4096 bytes that are not text in any of the three formats.
  QByteArray binary;
  for (int i = 0; i < 4096; ++i) binary.append(char((i * 7919) & 0xff));
  QByteArray cut = ReadBytes(Fixture("mc2_profiles.mcc"));
  // Half of a good MC2 file, so its scan data stops partway.
  cut.truncate(cut.size() / 2);
  // The last entry is a path with no file ever written to it.
  const QString files[] = {Write("binary.mcc", binary), Write("cut.mcc", cut), Write("empty.mcc", QByteArray()),
                           Temp("missing.mcc")};
  for (const QString& f : files) {
    // Every file is tried as each kind, so each parser meets each kind of damage.
    for (TTypExperDat kind : {PTW_MC2, PTW, VEMRA}) {
      SCOPED_TRACE(S(f) + " kind " + std::to_string(int(kind)));
      auto d = DataSet();
      QString msg;
      // Good field profiles are loaded first, to show that a failure leaves them as they were.
      ASSERT_TRUE(d->NactiProfiloveKrivky(PTW_MC2, Fixture("mc2_profiles.mcc"), msg));
      const QByteArray before = StreamOf(d->KolPrf);
      EXPECT_FALSE(Run([&] { return d->NactiProfiloveKrivky(kind, f, msg); }));
      EXPECT_FALSE(msg.isEmpty());
      EXPECT_EQ(lines_.size(), 1u);
      EXPECT_EQ(StreamOf(d->KolPrf), before);
      // The later imports are not snapshotted; each must only fail with exactly one line, which
      // Run counts afresh each time.
      EXPECT_FALSE(Run([&] { return d->NactiProfKrivkyAsym(true, kind, f, msg); }));
      EXPECT_EQ(lines_.size(), 1u);
      EXPECT_FALSE(Run([&] { return d->NactiProfil_Blok(kind, f, 0, msg); }));
      EXPECT_EQ(lines_.size(), 1u);
      EXPECT_FALSE(Run([&] { return d->NactiProfil_MLC(kind, f, 0, msg); }));
      EXPECT_EQ(lines_.size(), 1u);
      // No block or MLC import has succeeded on this data set, so these stay null. A failed import
      // must not create them.
      EXPECT_FALSE(d->PrfBlk);
      EXPECT_FALSE(d->KolPrfMLC);
      EXPECT_FALSE(d->KolPrfMLC_A);
    }
  }
}

}  // namespace
