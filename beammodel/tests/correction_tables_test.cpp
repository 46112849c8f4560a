// Coefficient tables of the MCKC correction: the department's table file, the look-ups over
// quality and angle, and the correction table a photon model makes from them.
// CTest label: correction-tables
#include "beammodel/correction_tables.h"
#include "beammodel/photon_model.h"
#include "beammodel/tests/beammodel_test_streams.h"
#include "beammodel/tests/correction_table_file.h"
#include "core/error_output.h"
#include "machines/treatment_unit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using beammodel_test::Bytes;
using beammodel_test::LoadBytes;
using beammodel_test::PhotonStream;
using beammodel_test::SaveBytes;
using beammodel_test::TestStation;
using beammodel_test::Zlib;

using correction_table_file::Alk;
using correction_table_file::kQualities;
using correction_table_file::TableFile;

// Loads a table from the start of the bytes and does not check what follows; an exception thrown
// by Load reaches the caller, which the tests of cut files expect.
std::unique_ptr<T_ICF_CorrectionTable> Read(const QByteArray& bytes) {
  TStreamReader r(bytes);
  return T_ICF_CorrectionTable::Load(r);
}

TEST(CorrectionTablesTable, FileRecordLoadsAndIsWrittenInTheSameForm) {
  // The generated record is the count 5, five qualities, then Blk and batt with 180 columns and
  // Alk and aatt with 105, each as a column count and 5 rows, and a closing zero word.
  const QByteArray bytes = TableFile{}.bytes();
  auto t = LoadBytes<T_ICF_CorrectionTable>(bytes.left(bytes.size() - 4));  // the end word is not read
  ASSERT_TRUE(t);
  EXPECT_EQ(t->TPR_p(), kQualities);
  ASSERT_EQ(t->Alk.size(), 5u);
  EXPECT_EQ(t->Alk[4].size(), 105u);
  EXPECT_EQ(t->Blk[0].size(), 180u);
  // Row 2 is quality 0.70 and column 40 is angle 41, so the value must be exactly exp(-0.82) × 1.2
  // as generated.
  EXPECT_EQ(t->Alk[2][40], Alk(2, 40));
  EXPECT_TRUE(t->TabulkaKompletni());
  // Save writes the closing word that Load left unread, so its output must equal the full
  // generated bytes, not the shortened ones.
  TStreamWriter w;
  t->Save(w);
  EXPECT_EQ(w.bytes(), bytes);
}

TEST(CorrectionTablesTable, SaveWritesAbsentTablesAsNoColumns) {
  // Only the qualities and Blk are set; Save writes each of the other three tables as a zero
  // column count with no rows.
  T_ICF_CorrectionTable t(kQualities);
  t.Blk.assign(5, {1.5, 2.5});
  Bytes expected;
  expected.i32(5);
  for (double q : kQualities) expected.f64(q);
  expected.i32(2);
  for (int k = 0; k < 5; ++k) expected.f64(1.5).f64(2.5);
  // Three zeros for batt, Alk and aatt, the fourth being the closing word.
  expected.i32(0).i32(0).i32(0).i32(0);
  TStreamWriter w;
  t.Save(w);
  EXPECT_EQ(w.bytes(), expected.bytes());
}

TEST(CorrectionTablesTable, OtherQualityCountsGiveAnEmptyTableAndReadNothingMore) {
  for (int n : {4, 6, 0}) {
    SCOPED_TRACE(n);
    TableFile f;
    // Resizing to 4 drops 0.78, to 6 appends one 0.7, to 0 leaves no quality; the tables written
    // after them follow the new count.
    f.qualities.resize(size_t(n), 0.7);
    const QByteArray bytes = f.bytes();
    TStreamReader r(bytes);
    auto t = T_ICF_CorrectionTable::Load(r);
    EXPECT_TRUE(t->TPR_Values.empty() && t->Blk.empty() && t->Alk.empty());
    // Position 4 shows Load read only the count word and stopped, for a smaller, larger or zero
    // count alike.
    EXPECT_EQ(r.position(), 4u);
  }
}

TEST(CorrectionTablesTable, FileShorterThanItsCountsIsRefused) {
  const QByteArray bytes = TableFile{}.bytes();
  // Cut inside the last table's rows, inside a column count, inside the qualities.
  for (qsizetype cut : {bytes.size() - 12, qsizetype(4 + 40 + 2), qsizetype(20)}) {
    // size − 12 drops the closing word and the last 8-byte value of aatt; 46 is 4 + 5 × 8 + 2, two
    // bytes into Blk's column count; 20 holds the count and two of the five qualities.
    SCOPED_TRACE(cut);
    EXPECT_THROW(Read(bytes.left(cut)), EStreamError);
  }
  // A column count larger than the rows that follow.
  QByteArray tooFew = bytes;
  // Chopping 4 + 8 × 105 × 5 bytes removes the closing word and every aatt row but keeps its count
  // of 105, so the 10 zero values appended fall far short of the 525 it asks for.
  tooFew.chop(4 + 8 * 105 * 5);
  tooFew.append(QByteArray(8 * 10, '\0'));
  EXPECT_THROW(Read(tooFew), EStreamError);
}

TEST(CorrectionTablesTable, GetKoefReadsColumnsByRoundedAngleAndInterpolatesOverQuality) {
  auto t = Read(TableFile{}.bytes());
  // Angles 0 and 1 both read column 0; above that, rounded angle n reads column n − 1.
  EXPECT_EQ(t->GetKoef(0.70, 0, _Alk), Alk(2, 0));
  EXPECT_EQ(t->GetKoef(0.70, 1, _Alk), Alk(2, 0));
  EXPECT_EQ(t->GetKoef(0.70, 2.5, _Alk), Alk(2, 1));  // 2.5 rounds to 2: column 1
  EXPECT_EQ(t->GetKoef(0.70, 3.5, _Alk), Alk(2, 3));  // 3.5 rounds to 4: column 3
  // 0.68 lies halfway between rows 1 (0.66) and 2 (0.70), so the result is the mean of the two
  // rows at column 9, angle 10.
  EXPECT_NEAR(t->GetKoef(0.68, 10, _Alk), (Alk(1, 9) + Alk(2, 9)) / 2, 1e-15);
  // Above the highest quality: the line through the two highest rows.
  EXPECT_NEAR(t->GetKoef(0.80, 10, _Alk), Alk(4, 9) + (Alk(4, 9) - Alk(3, 9)) / 2, 1e-14);
  // Angle 106 would be column 105, one past the 105 Alk columns, which gives −1 rather than an
  // exception.
  EXPECT_EQ(t->GetKoef(0.70, 106, _Alk), -1);  // beyond the last column
  // Blk has 180 columns, so angle 180 reads its last column 179, and quality 0.70 lands exactly on
  // row 2: 0.18 + 0.02.
  EXPECT_EQ(t->GetKoef(0.70, 180, _Blk), 0.001 * 180 + 0.01 * 2);

  TableFile noAlk;
  noAlk.alkColumns = 0;
  auto partial = Read(noAlk.bytes());
  // An absent table answers −1 for any look-up and makes the whole table incomplete.
  EXPECT_EQ(partial->GetKoef(0.7, 10, _Alk), -1);
  EXPECT_FALSE(partial->TabulkaKompletni());
  // A default table with no qualities also answers −1.
  EXPECT_EQ(T_ICF_CorrectionTable().GetKoef(0.7, 10, _Blk), -1);
}

TEST(CorrectionTablesTable, GetTabGivesOneRowPerTableEmptyForAbsentOnes) {
  // With no qualities GetTab gives no rows at all, not four empty ones.
  EXPECT_TRUE(T_ICF_CorrectionTable().GetTab(0.7).empty());
  TableFile f;
  f.battColumns = 0;
  f.aattColumns = 0;
  auto t = Read(f.bytes());
  // Rows come in file order Blk, batt, Alk, aatt, and an absent table keeps its place as an empty
  // row, so the indexes stay fixed.
  const D2DoubleArr tab = t->GetTab(0.70);
  ASSERT_EQ(tab.size(), 4u);
  EXPECT_EQ(tab[0].size(), 180u);
  EXPECT_TRUE(tab[1].empty());
  ASSERT_EQ(tab[2].size(), 105u);
  EXPECT_TRUE(tab[3].empty());
  // At a tabulated quality the row is copied without interpolation.
  EXPECT_EQ(tab[2][7], Alk(2, 7));
}

TEST(CorrectionTablesTable, AddDataToTableFillsTheRowOfAQualityWithinTolerance) {
  const TFunkceR data = {{0, 1}, {100, 2}};
  T_ICF_CorrectionTable t(kQualities);
  // 0.00011 away from every quality matches no row, so Alk is not even allocated.
  t.AddDataToTable(0.70 + 0.00011, data, _Alk);
  EXPECT_TRUE(t.Alk.empty());
  // 0.0001 away still matches row 2 (0.70); Alk gets five rows of 105 columns and only row 2 is
  // filled, the others staying zero.
  t.AddDataToTable(0.70 + 0.0001, data, _Alk);
  ASSERT_EQ(t.Alk.size(), 5u);
  ASSERT_EQ(t.Alk[2].size(), 105u);
  EXPECT_DOUBLE_EQ(t.Alk[2][0], 1.01);   // angle 1
  EXPECT_DOUBLE_EQ(t.Alk[2][104], 2.05);  // angle 105, extrapolated
  EXPECT_EQ(t.Alk[1][50], 0.0);
  // batt takes 180 columns, as Blk does, while Alk takes 105.
  t.AddDataToTable(0.62, data, _batt);
  EXPECT_EQ(t.batt[0].size(), 180u);
  T_ICF_CorrectionTable none;
  // A default table has no quality for 0.7 to match, so nothing is added.
  none.AddDataToTable(0.7, data, _Blk);
  EXPECT_TRUE(none.Blk.empty());
}

TEST(CorrectionTablesTable, BeamTableRecordLayout) {
  TTabulkaProMCKC t;
  t.A_ = {1.5};
  t.bb = {0.25, 0.5};
  t.Sgm = 0;
  t.Mi2 = 0.03;
  t.Rm_el = 12.5;
  Bytes expected;
  // A zero type word, four arrays each as a count and values (A_ first, bb last, two empty ones
  // between), then Sgm, Mi2, Rm_el and a closing zero word.
  expected.u16(0).i32(1).f64(1.5).i32(0).i32(0).i32(2).f64(0.25).f64(0.5).f64(0).f64(0.03).f64(12.5).i32(0);
  EXPECT_EQ(SaveBytes(t), expected.bytes());
  // Read back with the word after it: the stream stays aligned.
  const QByteArray withNext = expected.bytes() + QByteArray("\x2a\0\0\0", 4);
  TStreamReader r(withNext);
  auto back = TTabulkaProMCKC::Load(r);
  EXPECT_EQ(back->Mi2, 0.03);
  EXPECT_EQ(back->Rm_el, 12.5);
  // Reading 42 next proves Load consumed the closing zero word and nothing past it.
  EXPECT_EQ(r.get<int32_t>(), 42);
  auto copy = back->Copy();
  // The copy carries every field, so it saves to the same bytes.
  EXPECT_EQ(SaveBytes(*copy), expected.bytes());
}

TEST(CorrectionTablesTable, BeamTableFromTheCoefficientsAndKleinNishinaData) {
  auto source = Read(TableFile{}.bytes());
  // tpr is exp(−0.36) and mi 0.0036, as in the fixture's model, so the same results reappear for
  // the model in GeneratedTableFileGivesTheBeamsTable.
  const double tpr = 0.6976763260710312;
  const double mi = 0.0036;
  TTabulkaProMCKC t;
  ASSERT_TRUE(t.Vypocet(tpr, mi, *source));
  // 106 and 181 are one more than the 105 Alk and 180 Blk columns of the file.
  ASSERT_EQ(t.A_.size(), 106u);
  ASSERT_EQ(t.aa.size(), 106u);
  ASSERT_EQ(t.B_.size(), 181u);
  ASSERT_EQ(t.bb.size(), 181u);
  // Reference values computed apart from the library from the same formulas.
  EXPECT_NEAR(t.A_[0], 1.1705442527121748, 1e-12);
  EXPECT_NEAR(t.A_[41], 0.5259594365245287, 1e-12);
  EXPECT_NEAR(t.A_[105], 0.14623634187916307, 1e-12);
  EXPECT_NEAR(t.aa[41], 0.015070954075887894, 1e-12);
  EXPECT_NEAR(t.Rm_el, 4583.489037388744, 1e-8);  // 69.0776 / aa at the largest A_ sin, 41 degrees
  EXPECT_NEAR(t.B_[90], 0.004355426127169217, 1e-12);
  EXPECT_NEAR(t.B_[180], 0.0026120091504432167, 1e-12);
  EXPECT_NEAR(t.bb[90], 0.10152225751963057, 1e-12);
  EXPECT_NEAR(t.Sgm, 0.013820885400417746, 1e-12);
  EXPECT_NEAR(t.Mi2, 0.081561105509372, 1e-12);
}

TEST(CorrectionTablesTable, EffectivePrimaryEnergyComesFromTheWaterTable) {
  auto source = Read(TableFile{}.bytes());
  TTabulkaProMCKC t;
  // 10 mu = 0.02219 is the value at 10 MeV; the unscattered photon keeps that energy.
  ASSERT_TRUE(t.Vypocet(0.7, 0.002219, *source));
  EXPECT_NEAR(t.bb[0], 0.02219, 1e-15);
  EXPECT_NEAR(t.B_[0], 2 * 0.039703, 1e-15);
  // Below the last tabulated value the energy is extrapolated beyond 15 MeV and read back.
  ASSERT_TRUE(t.Vypocet(0.7, 0.0018, *source));
  EXPECT_NEAR(t.bb[0], 0.018, 1e-14);
}

TEST(CorrectionTablesTable, BeamTableFailsWithoutUsableCoefficients) {
  TableFile noAlk;
  noAlk.alkColumns = 0;
  TableFile shortAatt;
  shortAatt.aattColumns = 90;  // the last angles of _Alk would read past its rows
  for (const TableFile& f : {noAlk, shortAatt}) {
    TTabulkaProMCKC t;
    // Both files must make Vypocet return false rather than throw.
    EXPECT_FALSE(t.Vypocet(0.7, 0.0036, *Read(f.bytes())));
  }
}

// The model's correction table from the file of a station.
class CorrectionTablesFile : public testing::Test {
 protected:
  // A temporary station for the table file; unit is the X unit each model is linked to; cap
  // collects error lines for the checks.
  TestStation station;
  TOzrJednotka unit;
  error_output::Capture cap;

  // A loaded model with mu 0.0036 per mm and TPR20/10 exp(-0.36), linked to an X unit.
  std::unique_ptr<TModelzareniX> Model(const char* verse = "3.2: photons", bool storedTable = false) {
    PhotonStream s;
    s.verse = verse;
    // Only the verse "3.0: photons" is written without RmaxF.
    s.writeRmaxF = s.verse != "3.0: photons";
    s.correctionTable = storedTable;
    // The depth index i carries the exponent 0.0036 that gives the model's mu; j raises the value
    // 2 % per step.
    s.tar = [](int i, int j) { return std::exp(-0.0036 * i) * (1 + 0.02 * j); };
    auto m = LoadBytes<TModelzareniX>(s.bytes());
    // Every call sets the shared unit's radiation to X and links the new model to it, so models
    // made in one test share one owner.
    unit.Zareni = X;
    m->setOwner_p(&unit);
    return m;
  }
};

TEST_F(CorrectionTablesFile, GeneratedTableFileGivesTheBeamsTable) {
  station.WriteOzarFile("MCK_Table.vmr", Zlib(TableFile{}.bytes()));
  auto m = Model();
  // SetMi reads the station's table file and builds TabulkaProGETAR from it, writing no error
  // line.
  m->SetMi();
  EXPECT_EQ(cap.count(), 0) << cap.all();
  ASSERT_TRUE(m->TabulkaProGETAR);
  EXPECT_NEAR(m->TabulkaProGETAR->Sgm, 0.013820885400417746, 1e-12);
  EXPECT_NEAR(m->TabulkaProGETAR->Mi2, 0.081561105509372, 1e-12);
  EXPECT_NEAR(m->TabulkaProGETAR->Rm_el, 4583.489037388744, 1e-8);
  EXPECT_NEAR(m->TabulkaProGETAR->A_[41], 0.5259594365245287, 1e-12);
}

TEST_F(CorrectionTablesFile, StoredTableIsKeptByCurrentModelsAndRemadeForOlderOnes) {
  station.WriteOzarFile("MCK_Table.vmr", Zlib(TableFile{}.bytes()));
  auto current = Model("3.2: photons", true);
  current->SetMi();
  ASSERT_TRUE(current->TabulkaProGETAR);
  // A model of the current verse keeps its stored table even though a table file is present.
  EXPECT_EQ(current->TabulkaProGETAR->Sgm, 0.0123);  // the stored one
  auto older = Model("3.0: photons", true);
  older->SetMi();
  ASSERT_TRUE(older->TabulkaProGETAR);
  // The "3.0" model discards its stored table and makes one from the file.
  EXPECT_NEAR(older->TabulkaProGETAR->Sgm, 0.013820885400417746, 1e-12);  // made with the new mu
  EXPECT_EQ(cap.count(), 0) << cap.all();
}

TEST_F(CorrectionTablesFile, FilesThatGiveNoTableSilently) {
  TableFile four;
  four.qualities.pop_back();
  TableFile six;
  six.qualities.push_back(0.82);
  TableFile noAlk;
  noAlk.alkColumns = 0;
  // Files with four or six qualities or no Alk load without error but give no usable coefficients,
  // so no table is built and nothing is reported.
  for (const TableFile& f : {four, six, noAlk}) {
    station.WriteOzarFile("MCK_Table.vmr", Zlib(f.bytes()));
    auto m = Model();
    m->SetMi();
    EXPECT_FALSE(m->TabulkaProGETAR);
  }
  EXPECT_EQ(cap.count(), 0) << cap.all();
}

TEST_F(CorrectionTablesFile, MissingShortOrDamagedFileGivesNoTableAndOneLine) {
  const QByteArray full = TableFile{}.bytes();
  struct Case {
    const char* what;
    bool write;
    QByteArray content;
    const char* message;
  };
  const Case cases[] = {
      {"missing", false, {}, "File \"..\\Ozar\\MCK_Table.vmr\" does not exist."},
      {"rows missing", true, Zlib(full.left(full.size() - 400)), "remain"},
      {"not zlib", true, full, "zlib"},
      {"zlib cut short", true, Zlib(full).left(200), "zlib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the file first keeps the previous case's file from being read and lets the
    // "missing" case find none.
    QFile::remove(station.OzarFile("MCK_Table.vmr"));
    if (c.write) station.WriteOzarFile("MCK_Table.vmr", c.content);
    // A capture made per case counts only the lines of this case's SetMi.
    error_output::Capture lines;
    auto m = Model();
    m->SetMi();
    EXPECT_FALSE(m->TabulkaProGETAR);
    ASSERT_EQ(lines.count(), 1);
    const std::string prefix = "Class: TModelzareniX, function: NacteniTabulkyProGETAR; Error: ";
    // rfind at position 0 checks the prefix; the case's text must appear further on in the same
    // line.
    EXPECT_EQ(lines.line(0).rfind(prefix, 0), 0u) << lines.line(0);
    EXPECT_NE(lines.line(0).find(c.message), std::string::npos) << lines.line(0);
  }
}

}  // namespace
