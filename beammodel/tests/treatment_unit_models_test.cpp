// Beam models inside treatment units and the machine collection file: what loading a unit does
// with its model, copies of units, and the whole file written, read and written again.
// CTest label: unit-models
#include "beammodel/electron_model.h"
#include "beammodel/photon_model.h"
#include "beammodel/tests/beammodel_test_streams.h"
#include "core/error_output.h"
#include "machines/machine_collection.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "machines/zlib_data.h"

#include <gtest/gtest.h>

namespace {

using beammodel_test::ElectronStream;
using beammodel_test::FixedClock;
using beammodel_test::LoadBytes;
using beammodel_test::PhotonStream;
using beammodel_test::SaveBytes;
using beammodel_test::TestStation;
using beammodel_test::Zlib;

// Builds a photon unit with one W60 wedge whose beam model is read from the given test stream, so
// a test can alter the stream (clear the kernel weights, change the version label) before it
// becomes the unit's model; machine may be null for a unit outside any collection.
std::unique_ptr<TOzrJednotka> PhotonUnit(TXOzarovac* machine, const PhotonStream& model = {}) {
  auto u = std::make_unique<TOzrJednotka>(machine);
  u->setID("X06");
  u->setZareni_p(X);
  u->setEnergie_p(6);
  u->setSSDr(1000);
  u->setHref_p(50);
  auto wedge = std::make_unique<TKlFiltr>();
  wedge->Kod = "W60";
  wedge->wa = 60;
  u->Kliny_Aplikatory.Add(std::move(wedge));
  u->setModelSvazku_p(LoadBytes<TModelzareniX>(model.bytes()));
  return u;
}

// Builds an electron unit with one A10 applicator of 100 x 100 and a model read from the default
// electron test stream.
std::unique_ptr<TOzrJednotka> ElectronUnit(TXOzarovac* machine) {
  auto u = std::make_unique<TOzrJednotka>(machine);
  u->setID("E06");
  u->setZareni_p(elektrony);
  u->setEnergie_p(6);
  u->setSSDr(1000);
  auto applicator = std::make_unique<TElAplikator>();
  applicator->NazevApl = "A10";
  applicator->VelPole = {100, 100};
  u->Kliny_Aplikatory.Add(std::move(applicator));
  u->setModelSvazku_p(LoadBytes<TModelZareniE>(ElectronStream{}.bytes()));
  return u;
}

// Besides loading, checks that the reader consumed every byte, so a load that returns a unit but
// leaves part of its model unread still fails the test.
std::unique_ptr<TOzrJednotka> LoadUnit(const QByteArray& bytes) {
  TStreamReader r(bytes);
  auto u = TOzrJednotka::Load(r);
  EXPECT_TRUE(r.atEnd());
  return u;
}

TEST(TreatmentUnitModelsModel, LoadedUnitLinksItsModelsAndCompletesThePhotonModel) {
  error_output::Capture cap;
  // The kernel weights are cleared in the stream, not in a loaded model, so only the loading path
  // can have filled Tab_dPR again.
  PhotonStream withoutKernel;
  withoutKernel.dPR.clear();
  auto photon = LoadUnit(SaveBytes(*PhotonUnit(nullptr, withoutKernel)));
  // The cast checks that the model kept its photon type through save and load, not just that some
  // model is present.
  auto* px = dynamic_cast<TModelzareniX*>(photon->ModelSvazku_p());
  ASSERT_TRUE(px);
  EXPECT_EQ(px->Owner_p(), photon.get());
  EXPECT_NEAR(px->Mi_p(), 0.005, 1e-12);  // TAR falls by exp(-0.005) per mm
  EXPECT_GT(px->Estr_p(), 0);
  // The kernel weights an older save left empty are made on loading (TPR20/10 exp(-0.5)).
  EXPECT_FALSE(px->Tab_dPR.empty());
  EXPECT_EQ(px->TabulkaProGETAR->Sgm, 0.0123);  // a current model keeps its table

  auto electron = LoadUnit(SaveBytes(*ElectronUnit(nullptr)));
  auto* pe = dynamic_cast<TModelZareniE*>(electron->ModelSvazku_p());
  ASSERT_TRUE(pe);
  EXPECT_EQ(pe->Owner_p(), electron.get());
  // Neither load may report anything, even while it completes the photon model.
  EXPECT_EQ(cap.count(), 0) << cap.all();
}

TEST(TreatmentUnitModelsModel, PhotonModelOlderThanTheCurrentVersionGetsItsScatterTablesMadeAgain) {
  const QByteArray current = SaveBytes(*PhotonUnit(nullptr));
  for (const char* old : {"3.1: photons", "3.0: photons"}) {
    SCOPED_TRACE(old);
    // Each pass starts from the current unit bytes and swaps only the model part for a stream
    // carrying the older version label; the 3.0 stream is written without rmaxF, the 3.1 stream
    // with it.
    QByteArray legacy = current;
    PhotonStream m;
    const QByteArray model32 = m.bytes();
    m.verse = old;
    m.writeRmaxF = QString(old) != "3.0: photons";
    m.rmaxF = 50;
    // If the current model bytes were not found, replace would change nothing and the loop would
    // test an unaltered unit.
    ASSERT_GE(legacy.indexOf(model32), 0);
    legacy.replace(model32, m.bytes());
    error_output::Capture cap;
    auto unit = LoadUnit(legacy);
    auto* px = dynamic_cast<TModelzareniX*>(unit->ModelSvazku_p());
    ASSERT_TRUE(px);
    EXPECT_EQ(px->Owner_p(), unit.get());
    // The stored scatter ring table (0.001 (j + 1) + 1e-6 i) and the three stored pairs of the
    // reference-depth table give way to tables made from the TAR; the kernel weights stay.
    ASSERT_FALSE(px->Tab_dSAR.empty());
    // With i = 0 and j = 0 the stored ring table starts at 0.001 (0 + 1) + 0 = 0.001, so any other
    // value there shows the table was made anew.
    EXPECT_NE(px->Tab_dSAR[0][0], 0.001);
    EXPECT_EQ(px->TabTAR_Href_p().size(), 17u);
    // The kernel weights come through unchanged, unlike the two scatter tables.
    EXPECT_EQ(px->Tab_dPR, m.dPR);
  }
}

TEST(TreatmentUnitModelsModel, UnitCopiesCopyTheModelWithOrWithoutMeasuredData) {
  FixedClock clock;
  // The unary plus turns the captureless lambda into a plain function pointer of the same type as
  // PhotonUnit, so both factories fit one braced list; the lambda ignores the stream.
  for (auto make : {PhotonUnit, +[](TXOzarovac* m, const PhotonStream&) { return ElectronUnit(m); }}) {
    auto unit = make(nullptr, PhotonStream{});
    auto copy = unit->Copy(nullptr);
    auto full = unit->FullCopy(nullptr);
    ASSERT_TRUE(copy && full);
    for (TOzrJednotka* u : {copy.get(), full.get()}) {
      // Taken from the source unit, so both copies are checked against what the unit was built as.
      const bool photon = unit->Zareni == X;
      const TDozimetrickaData* measured = nullptr;
      int records = 0;
      if (photon) {
        auto* m = dynamic_cast<TModelzareniX*>(u->ModelSvazku_p());
        ASSERT_TRUE(m);
        EXPECT_EQ(m->Owner_p(), u);
        measured = m->DozimData_P();
        records = m->ZaznamKonfSvazku_p().Count();
      } else {
        auto* m = dynamic_cast<TModelZareniE*>(u->ModelSvazku_p());
        ASSERT_TRUE(m);
        EXPECT_EQ(m->Owner_p(), u);
        measured = m->DozimData_P();
        records = m->ZaznamKonfSvazku_p().Count();
      }
      const bool isFull = u == full.get();
      // Copy leaves the measured data and the configuration records behind; FullCopy keeps the
      // data and all records, 3 for the photon model and 2 for the electron model.
      EXPECT_EQ(measured != nullptr, isFull);
      EXPECT_EQ(records, isFull ? (photon ? 3 : 2) : 0);
    }
  }
}

// The department's collection file with one linac carrying a photon and an electron unit.
class TreatmentUnitModelsMachineFile : public testing::Test {
 protected:
  // WriteContent writes the collection file through this station.
  TestStation station;

  // The units are created with the machine's pointer before being added to it, and AddOzarovac
  // takes the machine by reference, so its result is checked where the collection is made.
  static std::unique_ptr<TKolekceOzarovacu> Collection() {
    auto c = std::make_unique<TKolekceOzarovacu>();
    c->IDKolekce = "Radiotherapy";
    auto m = std::make_unique<TXOzarovac>();
    m->Nazev = "Linac 1";
    m->FAD = 1000;
    m->Aktivni = 1;
    m->PosledniZmena = "Commissioned";  // an empty text is replaced by a date on loading
    m->KolekceOzrJed.Add(PhotonUnit(m.get()));
    m->KolekceOzrJed.Add(ElectronUnit(m.get()));
    std::unique_ptr<TXOzarovac> added = std::move(m);
    EXPECT_TRUE(c->AddOzarovac(added));
    return c;
  }
  // Inflates the stored file with a ceiling of 1 << 26 = 67,108,864 bytes; WriteContent compresses
  // again, so the damage tests can edit plain bytes and still produce a file the loader accepts as
  // zlib data.
  QByteArray FileContent() const { return ZlibInflate(ReadWholeFile(MachineCollectionFileName()), 1 << 26); }
  void WriteContent(const QByteArray& content) const { station.WriteOzarFile("CollectionTreatmentMachines.vmr", Zlib(content)); }
};

// Save, load, save again: the second file must equal the first byte for byte, and the loaded
// models must be linked to their units with their three photon records.
TEST_F(TreatmentUnitModelsMachineFile, CollectionWithModelsIsWrittenReadAndWrittenAgainByteIdentically) {
  error_output::Capture cap;
  ASSERT_TRUE(Collection()->Uloz());
  const QByteArray first = ReadWholeFile(MachineCollectionFileName());

  auto back = NacteniKolekceOzarovacu();
  ASSERT_TRUE(back);
  TOzrJednotka* x = back->GetOzrJed("Linac 1", "X06");
  TOzrJednotka* e = back->GetOzrJed("Linac 1", "E06");
  ASSERT_TRUE(x && e);
  auto* px = dynamic_cast<TModelzareniX*>(x->ModelSvazku_p());
  auto* pe = dynamic_cast<TModelZareniE*>(e->ModelSvazku_p());
  ASSERT_TRUE(px && pe);
  EXPECT_EQ(px->Owner_p(), x);
  EXPECT_EQ(pe->Owner_p(), e);
  EXPECT_GT(px->Mi_p(), 0);
  EXPECT_EQ(px->ZaznamKonfSvazku_p().Count(), 3);

  ASSERT_TRUE(back->Uloz());
  EXPECT_EQ(ReadWholeFile(MachineCollectionFileName()), first);
  EXPECT_EQ(cap.count(), 0) << cap.all();
}

// A photon model without field edges cannot be read back, so Uloz refuses it with one error line
// and leaves the earlier file on disk as it was.
TEST_F(TreatmentUnitModelsMachineFile, ModelThatCouldNotBeReadBackIsNotWritten) {
  ASSERT_TRUE(Collection()->Uloz());
  const QByteArray before = ReadWholeFile(MachineCollectionFileName());
  auto c = Collection();
  // Only the freshly built collection is altered; the file saved above stays the reference for the
  // final comparison.
  dynamic_cast<TModelzareniX*>(c->GetOzrJed("Linac 1", "X06")->ModelSvazku_p())->FieldEdges.reset();
  error_output::Capture cap;
  EXPECT_FALSE(c->Uloz());
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0).rfind("Class: TKolekceOzarovacu, function: Uloz; Error: ", 0), 0u) << cap.line(0);
  EXPECT_EQ(ReadWholeFile(MachineCollectionFileName()), before);
}

TEST_F(TreatmentUnitModelsMachineFile, DamagedModelGivesOneLineAndNoCollection) {
  ASSERT_TRUE(Collection()->Uloz());
  const QByteArray good = FileContent();
  const QByteArray photon = PhotonStream{}.bytes();
  const QByteArray electron = ElectronStream{}.bytes();
  const qsizetype p = good.indexOf(photon);
  const qsizetype e = good.indexOf(electron);
  ASSERT_GE(p, 0);
  ASSERT_GE(e, 0);
  // Fixed offsets into the photon and electron streams; they hold only as long as those test
  // streams keep their layout.
  const qsizetype tarStart = p + 50;
  PhotonStream withoutEdges;
  withoutEdges.fieldEdges = false;
  const qsizetype electronMaxH = e + 78;
  // The owner text's count of the photon model's measured data, just after its ObjType word.
  const qsizetype measuredOwnerCount = good.indexOf(beammodel_test::MeasuredDataRecord(X), p) + 2;
  // When the record is not found, indexOf gives -1 and the offset becomes 1, which lies below p +
  // 2 for any p >= 0, so this catches the miss.
  ASSERT_GE(measuredOwnerCount, p + 2);

  struct Case {
    const char* what;
    std::function<void(QByteArray&)> damage;
  };
  const Case cases[] = {
      {"a TAR value missing", [&](QByteArray& b) { b.remove(tarStart + 800, 8); }},
      {"photon record cut at its end", [&](QByteArray& b) { b.truncate(p + photon.size() - 2); }},
      {"no field-edge profiles", [&](QByteArray& b) { b.replace(photon, withoutEdges.bytes()); }},
      {"electron depth far too large", [&](QByteArray& b) { b.replace(electronMaxH, 4, QByteArray("\xff\xff\xff\x7f", 4)); }},
      {"measured data of the photon model damaged",
       [&](QByteArray& b) { b.replace(measuredOwnerCount, 4, QByteArray("\xff\xff\xff\x7f", 4)); }},
      {"electron depth negative", [&](QByteArray& b) { b.replace(electronMaxH, 4, QByteArray("\xfe\xff\xff\xff", 4)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray damaged = good;
    c.damage(damaged);
    // Guards against a damage step that leaves the bytes unchanged, which would make the expected
    // failure pass for the wrong reason.
    ASSERT_NE(damaged, good);
    WriteContent(damaged);
    error_output::Capture cap;
    // Every damaged model must make the whole load fail: no partial collection comes back.
    EXPECT_FALSE(NacteniKolekceOzarovacu());
    ASSERT_EQ(cap.count(), 1) << cap.all();
    // The error line names the loading function of the unit, not a class method, and each case
    // yields exactly one line.
    EXPECT_EQ(cap.line(0).rfind("Unit: XKolekceOzarovacu, function: NacteniKolekceOzarovacu; Error: ", 0), 0u) << cap.line(0);
  }
}

}  // namespace
