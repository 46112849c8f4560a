// What a photon model derives when its treatment unit loads it: attenuation and energy, the
// correction table, the primary kernel, and for records older than "3.2: photons" the scatter
// and reference-depth tables; a machine collection holding such a model is written back current.
// CTest label: photon-model
#include "beammodel/tests/photon_dose_test_model.h"
#include "core/error_output.h"
#include "machines/machine_collection.h"
#include "machines/tests/machines_test_globals.h"
#include "machines/zlib_data.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

using namespace photon_dose_test;

namespace {

// The department's correction-table file: five qualities with _Alk and _aatt coefficients that
// fall linearly over the angle.
void WriteCorrectionTableFile(const QString& dataDir) {
  T_ICF_CorrectionTable t({0.62, 0.66, 0.70, 0.74, 0.78});
  for (double tpr : t.TPR_Values) {
    t.AddDataToTable(tpr, {{0, 1.0 + tpr}, {105, 0.2}}, _Alk);
    t.AddDataToTable(tpr, {{0, 0.05}, {105, 0.02 + 0.01 * tpr}}, _aatt);
  }
  TStreamWriter w;
  t.Save(w);
  QFile f(dataDir + "/Ozar/MCK_Table.vmr");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(ZlibCompressFastest(w.bytes()));
}

std::unique_ptr<T_ICF_CorrectionTable> CorrectionTableFromFile() { return ReadCorrectionTableFile(); }

// A stored correction table that no calculation would give.
std::unique_ptr<TTabulkaProMCKC> MarkedCorrectionTable() {
  auto t = std::make_unique<TTabulkaProMCKC>();
  t->A_ = {0.5, 0.4};
  t->B_ = {0.1};
  t->aa = {0.03, 0.02};
  t->bb = {0.07};
  t->Sgm = 0.0123;
  return t;
}

QByteArray Utf16(const QString& s) {
  return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

class PhotonModelLoading : public DataDirectoryFixture {
 protected:
  void SetUp() override {
    DataDirectoryFixture::SetUp();
    WriteCorrectionTableFile(dir_.path());
  }
};

}  // namespace

TEST_F(PhotonModelLoading, SetMiMakesTheCorrectionTableWithTheCoefficientItSets) {
  struct Case {
    const char* name;
    TZareni zareni;
    double mi;  // X: -ln(TAR0(200) / TAR0(100)) / 100; Co-60: ln(TAR0(100)) / (Hm - 100), Hm 15
    const char* verse;
    bool storedTable;
  };
  const Case cases[] = {
      {"X without a table", X, std::log(1.6) / 100, "3.2: photons", false},
      {"Co-60 without a table", Co60, std::log(0.8) / -85, "3.2: photons", false},
      {"3.0 with a stored table", X_FFF, std::log(1.6) / 100, "3.0: photons", true},
      {"3.1 with a stored table", Cs137, std::log(0.8) / -85, "3.1: photons", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o;
    o.zareni = c.zareni;
    o.tar = [](int d, double r) { return d == 100 ? 0.8 : d == 200 ? 0.5 : AnalyticTAR(d, r); };
    const TestBeam b = MakeBeam(o);
    TModelzareniX& m = b.model();
    m.Verse = c.verse;
    if (c.storedTable) m.TabulkaProGETAR = MarkedCorrectionTable();
    error_output::Capture lines;
    m.SetMi();
    EXPECT_EQ(lines.count(), 0) << lines.all();
    EXPECT_NEAR(m.Mi_p(), c.mi, 1e-15);
    ASSERT_TRUE(m.TabulkaProGETAR);
    TTabulkaProMCKC expected;
    ASSERT_TRUE(expected.Vypocet(m.TPR20_10_p(), m.Mi_p(), *CorrectionTableFromFile()));
    EXPECT_EQ(m.TabulkaProGETAR->Sgm, expected.Sgm);
    EXPECT_EQ(m.TabulkaProGETAR->A_, expected.A_);
    EXPECT_EQ(m.TabulkaProGETAR->bb, expected.bb);
  }
}

TEST_F(PhotonModelLoading, MachineCollectionWithAnOldModelLoadsCompletedAndIsWrittenBackCurrent) {
  // The model as the unit holds it, with derived tables that no calculation would give, so that
  // it shows which ones loading makes again.
  TestBeam beam = MakeBeam();
  TModelzareniX& stored = beam.model();
  const std::vector<double> storedKernel = {0.6, 0.3, 0.1};
  stored.Tab_dPR = storedKernel;
  for (auto& row : stored.Tab_dSAR) std::fill(row.begin(), row.end(), 0.5);
  stored.VypocetTabulky_TAR_Href();
  TFunkceR staleHref;
  for (int i = 0; i < 17; ++i) staleHref.push_back({10.0 * i, 0.25});
  // The stale reference-depth table goes in through a copy of the record: the table has no writer.
  {
    TStreamWriter w;
    stored.Save(w);
    QByteArray rec = w.bytes();
    TStreamWriter t;
    t.writeArray(stored.TabTAR_Href_p());
    TStreamWriter stale;
    stale.writeArray(staleHref);
    ASSERT_EQ(rec.count(t.bytes()), 1);
    rec.replace(t.bytes(), stale.bytes());
    TStreamReader r(rec);
    auto m = TModelzareniX::Load(r);
    m->setOwner_p(beam.unit.get());
    beam.unit->setModelSvazku_p(std::move(m));
  }
  beam.model().TabulkaProGETAR = MarkedCorrectionTable();

  auto machine = std::make_unique<TXOzarovac>();
  machine->Nazev = "Linac 1";
  beam.unit->setOzr(machine.get());
  machine->KolekceOzrJed.Add(std::move(beam.unit));
  TKolekceOzarovacu collection(true);
  ASSERT_TRUE(collection.AddOzarovac(machine));
  ASSERT_TRUE(collection.Uloz());

  auto loadModel = [](const TKolekceOzarovacu& c) -> TModelzareniX& {
    TOzrJednotka* u = c.GetOzrJed("Linac 1", "X06");
    EXPECT_TRUE(u);
    auto* m = dynamic_cast<TModelzareniX*>(u->ModelSvazku_p());
    EXPECT_TRUE(m);
    EXPECT_EQ(m->Owner_p(), u);
    return *m;
  };
  {
    SCOPED_TRACE("a current model loads with its stored tables");
    auto current = NacteniKolekceOzarovacu();
    ASSERT_TRUE(current);
    const TModelzareniX& m = loadModel(*current);
    EXPECT_EQ(m.Tab_dSAR[100][3], 0.5);
    EXPECT_EQ(m.TabTAR_Href_p(), staleHref);
    EXPECT_EQ(m.Tab_dPR, storedKernel);
    EXPECT_EQ(m.TabulkaProGETAR->Sgm, 0.0123);
  }

  // The same machine as an old program stored it: version "3.0: photons" and no largest radius
  // after the depth of maximum and the reserved word (the 250 mm radius it implies is the model's).
  QByteArray bytes = ZlibInflate(FileBytes(), 1u << 30);
  const QByteArray v32 = Utf16("3.2: photons"), v30 = Utf16("3.0: photons");
  ASSERT_EQ(bytes.count(v32), 1);
  const qsizetype at = bytes.indexOf(v32);
  bytes.replace(at, v32.size(), v30);
  bytes.remove(at + v30.size() + 8, 4);
  WriteFile(ZlibCompressFastest(bytes));

  error_output::Capture lines;
  auto old = NacteniKolekceOzarovacu();
  ASSERT_TRUE(old);
  EXPECT_EQ(lines.count(), 0) << lines.all();
  TModelzareniX& m = loadModel(*old);
  EXPECT_EQ(m.RmaxF_p(), 250);
  // The scatter and reference-depth tables are made again, the kernel kept, the correction
  // table made from the department's file.
  const TestBeam fresh = MakeBeam();
  EXPECT_EQ(m.Tab_dSAR, fresh.model().Tab_dSAR);
  fresh.model().VypocetTabulky_TAR_Href();
  EXPECT_EQ(m.TabTAR_Href_p(), fresh.model().TabTAR_Href_p());
  EXPECT_EQ(m.TabTAR_Href_p().size(), 17u);
  EXPECT_EQ(m.Tab_dPR, storedKernel);
  ASSERT_TRUE(m.TabulkaProGETAR);
  EXPECT_NE(m.TabulkaProGETAR->Sgm, 0.0123);

  // Written back, the record is current again, and loads as such with the tables just made.
  ASSERT_TRUE(old->Uloz());
  EXPECT_EQ(m.Verse, "3.2: photons");
  const QByteArray written = ZlibInflate(FileBytes(), 1u << 30);
  EXPECT_EQ(written.count(v32), 1);
  EXPECT_EQ(written.count(v30), 0);
  auto again = NacteniKolekceOzarovacu();
  ASSERT_TRUE(again);
  const TModelzareniX& a = loadModel(*again);
  EXPECT_EQ(a.Verse, "3.2: photons");
  EXPECT_EQ(a.Tab_dSAR, m.Tab_dSAR);
  EXPECT_EQ(a.TabTAR_Href_p(), m.TabTAR_Href_p());
  EXPECT_EQ(a.TabulkaProGETAR->Sgm, m.TabulkaProGETAR->Sgm);
}

TEST_F(PhotonModelLoading, OldModelWhoseTablesCannotBeMadeFailsTheCollection) {
  // Without open-field factors no fluence map, hence no reference-depth table, can be made.
  ModelOptions o;
  o.opModF.clear();
  o.derivedTables = false;
  TestBeam beam = MakeBeam(o);
  auto machine = std::make_unique<TXOzarovac>();
  machine->Nazev = "Linac 1";
  beam.unit->setOzr(machine.get());
  machine->KolekceOzrJed.Add(std::move(beam.unit));
  TKolekceOzarovacu collection(true);
  ASSERT_TRUE(collection.AddOzarovac(machine));
  ASSERT_TRUE(collection.Uloz());
  {
    // As a current model it loads (its tables are its own affair).
    error_output::Capture lines;
    EXPECT_TRUE(NacteniKolekceOzarovacu());
  }
  QByteArray bytes = ZlibInflate(FileBytes(), 1u << 30);
  const qsizetype at = bytes.indexOf(Utf16("3.2: photons"));
  ASSERT_GE(at, 0);
  bytes.replace(at, 24, Utf16("3.1: photons"));
  WriteFile(ZlibCompressFastest(bytes));
  error_output::Capture lines;
  EXPECT_FALSE(NacteniKolekceOzarovacu());
  ASSERT_EQ(lines.count(), 1);
  EXPECT_NE(lines.line(0).find("NacteniKolekceOzarovacu"), std::string::npos) << lines.line(0);
}
