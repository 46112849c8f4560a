// The absolute dose and the factor tables typed by the user.
// CTest label: tables
#include "import/tests/import_test_support.h"

#include <functional>

using namespace import_test;

namespace {

class DosimetricDataTableImport : public ImportTest {
 protected:
  // Same capture as in the profile tests: lines_ holds only the error lines of the latest Run.
  bool Run(const std::function<bool()>& import) {
    error_output::Capture cap;
    const bool ok = import();
    lines_.clear();
    for (int i = 0; i < cap.count(); ++i) lines_.push_back(cap.line(i));
    return ok;
  }
  // Writes the text to a numbered file, table1.txt, table2.txt and so on, so the files of several
  // cases can exist side by side.
  QString Table(const QByteArray& text) { return Write(QStringLiteral("table%1.txt").arg(++tables_), text); }

  std::vector<std::string> lines_;
  int tables_ = 0;
};

std::string S(const QString& s) { return s.toStdString(); }

// Electron data set for unit Linac1 with code E09 and energy 9, used for the tables that only
// electrons take.
std::unique_ptr<TDozimetrickaData> Electrons() {
  return std::make_unique<TDozimetrickaData>("Linac1", "E09", 9, elektrony, 1000, 20, _SSDg);
}

TEST_F(DosimetricDataTableImport, AbsoluteDose) {
  auto d = DataSet();
  const double date = DateTimeToOle(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
  ASSERT_TRUE(d->NactiDavku(1.0, date));
  ASSERT_TRUE(d->AbsD);
  EXPECT_EQ(d->AbsD->D, 1.0);
  // Datum must equal exactly the value passed in.
  EXPECT_EQ(d->AbsD->Datum, date);
  // The calibration records a 100 x 100 mm reference field.
  EXPECT_EQ(d->AbsD->RefField.X, 100);
  EXPECT_EQ(d->AbsD->RefField.Y, 100);
  // Zero, a negative value and NaN are each refused with the same message.
  for (double bad : {0.0, -1.0, std::nan("")}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Run([&] { return d->NactiDavku(bad, 0); }));
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "Class: TDozimetrickaData, function: NactiDavku; Error: Absorbed dose must be greater than zero");
    ASSERT_TRUE(d->AbsD);  // the calibration set before stays
    EXPECT_EQ(d->AbsD->D, 1.0);
  }
  // A fresh data set given 0 stays without a calibration rather than getting an empty one.
  auto fresh = DataSet();
  EXPECT_FALSE(fresh->NactiDavku(0, 0));
  EXPECT_FALSE(fresh->AbsD);
}

TEST_F(DosimetricDataTableImport, FactorTablesFromFixtures) {
  auto d = DataSet();
  // msg starts non-empty to show that success clears it.
  QString msg = "old";
  ASSERT_TRUE(d->NactiTabulku(Fixture("psf.txt"), PSF, msg)) << S(msg);
  EXPECT_EQ(msg, "");
  // Values other than round ones are written as double(float), because the import yields
  // single-precision values and EXPECT_EQ compares exactly.
  EXPECT_EQ(d->PScT, (TFunkceR{{0, 1}, {50, double(1.02f)}, {100, double(1.05f)}}));
  // TAB cells, decimal commas, 10 as 100 mm, 10x20 as 133 mm.
  ASSERT_TRUE(d->NactiTabulku(Fixture("hsf.txt"), HSF, msg)) << S(msg);
  // 2 · 100 · 200 / (100 + 200) = 133.3, which rounds to the 133 that the 10x20 cell gives.
  EXPECT_EQ(d->HScT, (TFunkceR{{50, double(0.97f)}, {100, double(0.99f)}, {133, 1}, {200, double(1.02f)}}));
  ASSERT_TRUE(d->NactiTabulku(Fixture("opf_x.txt"), OPF, msg)) << S(msg);
  // Photon output factors go to OFT_X and leave OFT_E empty; the electron set below does the
  // reverse.
  EXPECT_EQ(d->OFT_X.size(), 4u);
  EXPECT_TRUE(d->OFT_E.empty());
  // Electron output factors need not rise.
  auto e = Electrons();
  ASSERT_TRUE(e->NactiTabulku(Fixture("opf_e.txt"), OPF, msg)) << S(msg);
  EXPECT_EQ(e->OFT_E, (TFunkceR{{60, double(0.95f)}, {100, 1}, {200, double(0.97f)}}));
  EXPECT_TRUE(e->OFT_X.empty());
  // The applicator codes are appended, duplicates and all.
  ASSERT_TRUE(d->NactiTabulku(Fixture("apf.txt"), APF, msg)) << S(msg);
  ASSERT_TRUE(d->NactiTabulku(Fixture("apf.txt"), APF, msg)) << S(msg);
  // Two loads of the three-row apf.txt give six entries, and the second load appends A10 again at
  // index 3.
  ASSERT_EQ(d->OFApl.size(), 6u);
  EXPECT_EQ(d->OFApl[3].Kod, "A10");
  EXPECT_EQ(d->OFApl[5].Kod, "A20");
}

TEST_F(DosimetricDataTableImport, FactorTableFailuresKeepTheTable) {
  // Each case is the whole text of a table file, the type it is imported as, and the exact message
  // expected.
  const struct {
    TTypTabulky table;
    QByteArray text;
    std::string message;
  } cases[] = {
      {PSF, "Linac1;X;6;Peak scatter table\nField size;10x10;5x5\nPSF;1;1.02\n", "Field sizes error - values are not rising"},
      {PSF, "Linac1;X;6;Peak scatter table\nField size;0x0;5x5;10x10\nPSF;1.01;1.02;1.05\n",
       "Peak Scatter value for field size 0x0 must be 1"},
      {PSF, "Linac1;X;6;Peak scatter table\nField size;0x0;5x5;10x10\nPSF;1;1.05;1.02\n",
       "Peak scatters are not increasing function or there are negative values"},
      {PSF, "Linac1;X;6.2;Peak scatter table\nField size;0x0\nPSF;1\n", "Energy mismatch 6.20000 <> 6.00000"},
      {PSF, "Linac1;X;six;Peak scatter table\nField size;0x0\nPSF;1\n", "Energy mismatch six <> 6.00000"},
      {PSF, "Linac1;X;16.2;Peak scatter table\nField size;0x0\nPSF;1\n", "Energy mismatch 16.20000 <> 6.00000"},
      {PSF, "Linac2;X;6;Peak scatter table\nField size;0x0\nPSF;1\n", "Treatment unit name mismatch Linac2 <> Linac1"},
      {PSF, "Linac1;E;6;Peak scatter table\nField size;0x0\nPSF;1\n", "Radiation mismatch. X <> E"},
      {PSF, "Linac1;Protons;6;Peak scatter table\nField size;0x0\nPSF;1\n", "Not supported radiation (Protons)"},
      {PSF, "Linac1;X;6;Head scatter table\nField size;0x0\nPSF;1\n", "Table mismatch.  Peak scatter table <> Head scatter table"},
      {PSF, "Linac1;X;6;Peak scatter table\nSize;0x0\nPSF;1\n", "Table mismatch. Caption \"Field size\" <>Size)"},
      {PSF, "Linac1;X;6;Peak scatter table\nField size;0x0;a\nPSF;1;1\n", "Field sizes error - problem in field dimensions"},
      {PSF, "Linac1;X;6;Peak scatter table\nField size;0x0;5x5\nPSF;1;nan\n", "Peak Scatter value: non numeric format nan"},
      {PSF, "Linac1;X;6;Peak scatter table\nField size;0x0;5x5\nPSF;1;1.1;1.2\n", "Table error - more cells than field sizes"},
      {PSF, "Linac1;X;6;Peak scatter table\nField size;0x0;5x5\n\n", "Table error - row 3 is missing"},
      {PSF, "Linac1;X;6;Peak scatter table\n", "Table error - row 2 is missing"},
      {PSF, "Linac1;X\nField size;0x0\nPSF;1\n", "Table error - row 1 holds 2 cells, at least 3 are needed"},
      {HSF, "Linac1;X;6;Head scatter table\nField size;5x5;10x10\nHSF;1.0;0.9\n",
       "Head scatters are not increasing function or there are negative values"},
      {OPF, "Linac1;X;6;Output factors table\nField size;0x0;10x10\nOPF;0.1;1\n", "Output factor value for field size 0x0 must be 0"},
      {OPF, "Linac1;X;6;Output factors table\nField size;0x0;10x10\nOPF;0;x\n", "Output factor value: non numeric format x"},
      {APF, "Linac1;X;6;Aplicators factors table\nApplicators;A10\n", "Table mismatch. Aplicator <> Applicators)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto d = DataSet();
    QString msg;
    // PSF and APF are loaded first so the test can show that a failed import of any type keeps
    // them. HScT and OFT_X were never loaded and must stay empty, even after a failed HSF or OPF
    // import.
    ASSERT_TRUE(d->NactiTabulku(Fixture("psf.txt"), PSF, msg));
    ASSERT_TRUE(d->NactiTabulku(Fixture("apf.txt"), APF, msg));
    const TFunkceR psf = d->PScT;
    EXPECT_FALSE(Run([&] { return d->NactiTabulku(Table(c.text), c.table, msg); }));
    EXPECT_EQ(S(msg), c.message);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "Class: TDozimetrickaData, function: NactiTabulku; Error: " + c.message);
    EXPECT_EQ(d->PScT, psf);
    EXPECT_EQ(d->OFApl.size(), 3u);
    EXPECT_TRUE(d->HScT.empty() && d->OFT_X.empty());
  }
}

TEST_F(DosimetricDataTableImport, HeaderWithTheUnitCodeAndLooseEnergies) {
  const struct {
    QByteArray header;
    bool ok;
  } cases[] = {{"Linac1;X06;Head scatter table", true},  {"LINAC1;x;6.05;HEAD SCATTER TABLE", true},
               {"Linac1;X;5.95;Head scatter table", true}, {"Linac1;X;6.2;Head scatter table", false},
               {"Linac1;X;6,1.;Head scatter table", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.constData());
    auto d = DataSet();
    QString msg;
    // Every header gets the same one-cell HSF body, so only the header decides the result.
    EXPECT_EQ(d->NactiTabulku(Table(c.header + "\nField size;5x5\nHSF;1\n"), HSF, msg), c.ok) << S(msg);
  }
  // The unit code skips the radiation and energy checks.
  auto e = Electrons();
  QString msg;
  ASSERT_TRUE(e->NactiTabulku(Table("Linac1;E09;Head scatter table\nField size;5x5\nHSF;1\n"), HSF, msg)) << S(msg);
  EXPECT_EQ(e->HScT.size(), 1u);
}

TEST_F(DosimetricDataTableImport, WedgeFactors) {
  auto d = DataSet();
  QString msg;
  // Two wedges. The blank lines between the blocks are skipped, sizes may be written 10 20 as well
  // as 10x20, and a repeated 10x10 still counts as rising.
  const QString good = Table("Linac1;X;6;Wedge factors\nW15\nField size;5x5;10x10;10x10\nwf;0.80;0.82;0.82\n\n\nW30\nField size;0 0;10 20\nwf;0.5;0.6\n");
  ASSERT_TRUE(d->NactiTabulkuWF(good, msg)) << S(msg);
  ASSERT_EQ(d->KolKlFakt.Count(), 2);
  // Each wedge's curve is stored under its code and returned by GetKlFakt; W15 keeps both 100 mm
  // points.
  EXPECT_EQ(d->KolKlFakt.GetKlFakt("W15"), (TFunkceR{{50, double(0.8f)}, {100, double(0.82f)}, {100, double(0.82f)}}));
  // 0 0 becomes 0 and 10 20 becomes 133, as in the scatter tables.
  EXPECT_EQ(d->KolKlFakt.GetKlFakt("W30"), (TFunkceR{{0, 0.5}, {133, double(0.6f)}}));
  const QByteArray before = StreamOf(d->KolKlFakt);

  const struct {
    QString file;
    std::string message;
  } cases[] = {
      {Fixture("wf.txt"), "Table error - value is negative or value higher than 1"},
      {Table("Linac1;X;6;Wedge factors\nW15\nField size;5x5;10x10\n"), "Table error - row 4 is missing"},
      {Table("Linac1;X;6;Wedge factors\nW15\nField size;5x5;10x10\nwf;0.8\n"), "Table error - wedge W15 has 1 wedge factors for 2 field sizes"},
      {Table("Linac1;X;6;Wedge factors\nW15\nField size;5x5;10x10\nwf;0.8;0.9;0.95\n"), "Table error - more cells than field sizes"},
      {Table("Linac1;X;6;Wedge factors\nW15\nField size;5x5;10\nwf;0.8;0.9\n"), "Field sizes error - problem in field dimensions"},
      {Table("Linac1;X;6;Wedge factors\nW15\nField size;10x10;5x5\nwf;0.8;0.9\n"), "Field sizes error - values are not rising"},
      {Table("Linac1;X;6;Wedge factors\nW15\nSize;5x5\nwf;0.8\n"), "Table mismatch. Field size<>Size"},
      {Table("Linac1;X;6;Wedge factors\nW15\nField size;5x5\nWF factor;0.8\n"), "Table mismatch. wf<>WF factor"},
      {Table("Linac1;X;6;Wedge factors\nW15\nField size;5x5\nwf;-0.1\n"), "Table error - value is negative or value higher than 1"},
      {Table("Linac1;X;6;Wedge factors\nW15\nField size;5x5\nwf;nan\n"), "Wedge factor value has non numeric format"},
      {Table("Linac1;X;6.2;Wedge factors\n"), "Energy mismatch 6.20000 <> 6.00000"},
      {Table("Linac1;X_FFF;6;Wedge factors\n"), "Radiation mismatch. X <> X_FFF"},
      {Table("Linac1;X;6;Peak scatter table\n"), "Table mismatch. Wedge factors <> Peak scatter table"},
      {Temp("none.txt"), "File does not exist. (" + S(Temp("none.txt")) + ")"},
  };
  // All cases run on the same data set against the one snapshot of the good load. Every failure
  // must leave both wedges exactly as loaded.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_FALSE(Run([&] { return d->NactiTabulkuWF(c.file, msg); }));
    EXPECT_EQ(S(msg), c.message);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "Class: TDozimetrickaData, function: NactiTabulkuWF; Error: " + c.message);
    EXPECT_EQ(StreamOf(d->KolKlFakt), before);
  }
}

TEST_F(DosimetricDataTableImport, ApplicatorOutputFactors) {
  auto e = Electrons();
  QString msg;
  ASSERT_TRUE(e->NactiTabulkuOF_Apl(Fixture("of_apl.txt"), msg)) << S(msg);
  ASSERT_EQ(e->OFApl.size(), 3u);
  EXPECT_EQ(e->OFApl[0].Kod, "A10");
  EXPECT_EQ(e->OFApl[0].RozPole, "10x10");
  EXPECT_EQ(e->OFApl[0].OutFact, 0.98);
  EXPECT_EQ(e->OFApl[0].Hm, 14);  // 13.5 rounds to even
  EXPECT_EQ(e->OFApl[1].Hm, 12);  // 12.5 rounds to even
  EXPECT_EQ(e->OFApl[2].Hm, 14);
  // A copy of the good table; only Kod and Hm are compared after each failure.
  const TArrOFElApl good = e->OFApl;

  // The cases move down the table: header, unit, radiation, energy, table name, applicator row, OF
  // row, an over-long Dmax row, a non-numeric Dmax value, and finally a missing Dmax row.
  const struct {
    QByteArray text;
    std::string message;
  } cases[] = {
      {"Linac1;Electrons\n",
       "Header (first row) of loaded file must be as next examples: Linac1;Electrons;6;Output factors table; or "
       "Linac1;E06;Output factors table; "},
      {"Linac2;E09;Output factors table\n", "Treatment unit name mismatchLinac2 <> Linac1"},
      {"Linac1;X;9;Output factors table\n", "Not supported radiation (X)"},
      {"Linac1;Electrons;9.2;Output factors table\n", "Energy mismatch 9.2 <> 9.0"},
      {"Linac1;E09;Peak scatter table\n", "Table mismatch. Output factors table <> Peak scatter table"},
      {"Linac1;E09;Output factors table\nCone;A10\n", "Table mismatch. Applicator <> Cone"},
      {"Linac1;E09;Output factors table\nAplicator;A10\nField size;10x10\nOF;x\n",
       "Aplicators output factors table error - can not get value x"},
      {"Linac1;E09;Output factors table\nAplicator;A10\nField size;10x10\nOF;1.0\nDmax;1,3;1.4\n",
       "Table error - more cells than field sizes"},
      {"Linac1;E09;Output factors table\nAplicator;A10\nField size;10x10\nOF;1.0\nDmax;nan\n",
       "Applicators Dmax table error - can not get value nan"},
      {"Linac1;E09;Output factors table\nAplicator;A10\nField size;10x10\nOF;1.0\n", "Table error - row 5 is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_FALSE(Run([&] { return e->NactiTabulkuOF_Apl(Table(c.text), msg); }));
    EXPECT_EQ(S(msg), c.message);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "Class: TDozimetrickaData, function: NactiTabilkuOF_Apl; Error: " + c.message);
    ASSERT_EQ(e->OFApl.size(), good.size());
    for (size_t i = 0; i < good.size(); ++i) {
      EXPECT_EQ(e->OFApl[i].Kod, good[i].Kod);
      EXPECT_EQ(e->OFApl[i].Hm, good[i].Hm);
    }
  }
}

TEST_F(DosimetricDataTableImport, DamagedTableFiles) {
  QByteArray binary;
  // 3000 bytes that are not a text table.
  for (int i = 0; i < 3000; ++i) binary.append(char((i * 131) & 0xff));
  // A valid header and size row followed by a value row of 100001 cells against a single field
  // size.
  QByteArray wide = "Linac1;X;6;Peak scatter table\nField size;0x0\nPSF";
  for (int i = 0; i < 100000; ++i) wide += ";1";
  wide += '\n';
  QByteArray cut = ReadBytes(Fixture("psf.txt"));
  // Only the first 40 bytes of the good PSF table remain.
  cut.truncate(40);
  const QString files[] = {Table(binary), Table(wide), Table(cut), Table(QByteArray())};
  for (const QString& f : files) {
    SCOPED_TRACE(S(f));
    auto d = DataSet();
    QString msg;
    ASSERT_TRUE(d->NactiTabulku(Fixture("psf.txt"), PSF, msg));
    // A wedge table with a unit-code header, so the wedge snapshot is taken of a filled
    // collection.
    ASSERT_TRUE(d->NactiTabulkuWF(Table("Linac1;X06;Wedge factors\nW15\nField size;5x5\nwf;0.8\n"), msg)) << S(msg);
    const TFunkceR psf = d->PScT;
    const QByteArray wedges = StreamOf(d->KolKlFakt);
    // Each damaged file is fed to all three readers. Each must fail with exactly one line and
    // leave PScT and the wedge factors as they were loaded.
    EXPECT_FALSE(Run([&] { return d->NactiTabulku(f, PSF, msg); }));
    EXPECT_EQ(lines_.size(), 1u);
    EXPECT_FALSE(msg.isEmpty());
    EXPECT_EQ(d->PScT, psf);
    EXPECT_FALSE(Run([&] { return d->NactiTabulkuWF(f, msg); }));
    EXPECT_EQ(lines_.size(), 1u);
    EXPECT_EQ(StreamOf(d->KolKlFakt), wedges);
    EXPECT_FALSE(Run([&] { return d->NactiTabulkuOF_Apl(f, msg); }));
    EXPECT_EQ(lines_.size(), 1u);
  }
}

}  // namespace
