// CTest label: collection peer

#include "core/error_output.h"
#include "machines/machine_collection.h"
#include "machines/tests/machines_test_globals.h"
#include "machines/tests/machines_test_util.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

namespace {

// The linac as the acceptance-test application builds it from its configuration: an 80-pair MLC
// along X with back-up jaws, two photon units, a motorised wedge on the first.
std::unique_ptr<TXOzarovac> AcceptanceLinac() {
  // The acceptance linac is assembled field by field; ExpectSameLinac compares these fields after
  // a file round trip, so a change here shows up there.
  auto m = std::make_unique<TXOzarovac>();
  m->Vyrobce = "Ombrix";
  m->VerSyst = "Korvyn";
  m->Nazev = "Ostrel 1";
  m->FAD = 1000;
  m->SeznamOzr = {"OST1", "Ostrel-A"};
  m->MLC = std::make_unique<TMLC>();
  TMLC& mlc = *m->MLC;
  mlc.Axis = OsaX;
  mlc.Dynamicky = true;
  mlc.Interleaving = true;
  mlc.MinMezera = 5;
  mlc.VzdPodClonou = 5;
  mlc.FMLCD = 371;
  mlc.NumberOfLeafs = 80;
  mlc.BackUpClona = true;
  mlc.SetLeafsLength();
  const int32_t outer[] = {161, 167, 173, 178, 183, 185, 192, 197};
  for (int32_t i = 0; i < 80; ++i) {
    // Rows are indexed from both edges, so row i and row 79 - i share a limit. For example, rows 0
    // and 79 get 161, rows 7 and 72 get 197, and rows 8 to 71 get 200. Every row's inner limit is
    // -125.
    const int32_t fromEdge = std::min(i, 79 - i);
    mlc.SetLimityListku(i, {fromEdge < 8 ? outer[fromEdge] : 200, -125});
    mlc.SetSirkaListku(i, 5);
  }
  // This is set directly rather than summed: 80 rows of 5 mm give 400.
  mlc.MaxMLCField_Y = 400;
  // The two units differ only in code, radiation kind and energy; every other unit setting below
  // is shared.
  const struct { const char* code; TZareni z; double e; } beams[] = {{"X06", X, 6}, {"X10 FFF", X_FFF, 10}};
  for (const auto& b : beams) {
    // Each unit is built with the machine as its owner; after loading, ExpectSameLinac checks that
    // the owner is the loaded machine.
    auto u = std::make_unique<TOzrJednotka>(m.get());
    u->setID(b.code);
    u->setEnergie_p(b.e);
    u->setZareni_p(b.z);
    u->setSSDr(1000);
    u->setSAD_p(1000);
    u->setMaxPole_p({400, 400});
    u->setClona_p(asymetricka);
    m->KolekceOzrJed.Add(std::move(u));
  }
  auto wedge = std::make_unique<TKlFiltr>();
  wedge->DruhKlinu = Zyrawedge;
  wedge->Kod = "ZyraW";
  wedge->OrientaceZ = WLeft;
  wedge->PocetPozic = Dve;
  wedge->wa = 60;
  wedge->MaxPole = {270, 300};
  // Only unit 0 gets the wedge, and ExpectSameLinac reads it back only from unit 0 of the loaded
  // machine.
  m->Svazek(0)->Kliny_Aplikatory.Add(std::move(wedge));
  return m;
}

// The fields that loading does not derive.
void ExpectSameLinac(const TXOzarovac& a, const TXOzarovac& b) {
  EXPECT_EQ(a.Nazev, b.Nazev);
  EXPECT_EQ(a.Vyrobce, b.Vyrobce);
  EXPECT_EQ(a.VerSyst, b.VerSyst);
  EXPECT_EQ(a.FAD, b.FAD);
  EXPECT_EQ(a.SeznamOzr, b.SeznamOzr);
  EXPECT_EQ(a.Aktivni, b.Aktivni);
  EXPECT_EQ(a.PodporaIMRT, b.PodporaIMRT);
  ASSERT_TRUE(a.MLC && b.MLC);
  EXPECT_EQ(a.MLC->Axis, b.MLC->Axis);
  ASSERT_EQ(a.MLC->NumberOfLeafs, b.MLC->NumberOfLeafs);
  for (int32_t i = 0; i < a.MLC->NumberOfLeafs; ++i) {
    EXPECT_EQ(a.MLC->GetSirkaListku(i), b.MLC->GetSirkaListku(i));
    EXPECT_EQ(a.MLC->GetLimityListku(i), b.MLC->GetLimityListku(i));
  }
  EXPECT_EQ(a.MLC->MinMezera, b.MLC->MinMezera);
  EXPECT_EQ(a.MLC->VzdPodClonou, b.MLC->VzdPodClonou);
  EXPECT_EQ(a.MLC->FMLCD, b.MLC->FMLCD);
  EXPECT_EQ(a.MLC->Interleaving, b.MLC->Interleaving);
  EXPECT_EQ(a.MLC->Dynamicky, b.MLC->Dynamicky);
  EXPECT_EQ(a.MLC->BackUpClona, b.MLC->BackUpClona);
  EXPECT_EQ(a.MLC->MaxMLCField_Y, b.MLC->MaxMLCField_Y);
  ASSERT_EQ(a.PocetSvazku(), b.PocetSvazku());
  for (int32_t i = 0; i < a.PocetSvazku(); ++i) {
    const TOzrJednotka &u = *a.Svazek(i), &v = *b.Svazek(i);
    // The owner must be the loaded machine b, not the original a, so loading has to rebind each
    // unit.
    EXPECT_EQ(v.Owner, &b);
    EXPECT_EQ(u.ID(), v.ID());
    EXPECT_EQ(u.Energie, v.Energie);
    EXPECT_EQ(u.Zareni, v.Zareni);
    EXPECT_EQ(u.SSDr(), v.SSDr());
    EXPECT_EQ(u.SAD, v.SAD);
    EXPECT_EQ(u.MaxPole, v.MaxPole);
    EXPECT_EQ(u.Clona, v.Clona);
    // Per unit only the wedge count is compared. The one wedge's fields are checked below against
    // the literal values set in AcceptanceLinac.
    ASSERT_EQ(u.Kliny_Aplikatory.Count(), v.Kliny_Aplikatory.Count());
  }
  const auto w = b.Svazek(0)->Get_ZyraWedge();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Kod, "ZyraW");
  EXPECT_EQ(w->OrientaceZ, WLeft);
  EXPECT_EQ(w->PocetPozic, Dve);
  EXPECT_EQ(w->wa, 60);
  EXPECT_EQ(w->MaxPole, (TPointR{270, 300}));
}

// Runs the external zlib-flate tool as an independent compressor or inflater, waiting up to 10 s
// to start and 10 s to finish. On failure it returns an error text instead of data, so any
// comparison with real record bytes fails.
QByteArray RunZlibFlate(const char* mode, const QByteArray& input) {
  QProcess p;
  p.start("zlib-flate", {mode});
  if (!p.waitForStarted(10000)) return "zlib-flate did not start";
  p.write(input);
  p.closeWriteChannel();
  p.waitForFinished(10000);
  return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray("zlib-flate failed");
}

class MachineCollectionFile : public DataDirectoryFixture {
 protected:
  // AddOzarovac takes the machine by reference to its unique_ptr; the machine is appended as the
  // collection's only one.
  std::unique_ptr<TKolekceOzarovacu> Collection() {
    auto c = std::make_unique<TKolekceOzarovacu>(true);
    auto m = AcceptanceLinac();
    c->AddOzarovac(m);
    return c;
  }
};

TEST_F(MachineCollectionFile, AcceptanceLinacRoundTripsThroughTheFile) {
  auto original = Collection();
  // Uloz writes into the temporary Ozar folder that the fixture points the station info at.
  ASSERT_TRUE(original->Uloz());
  const QByteArray first = FileBytes();
  // The fastest level's zlib header, and a stream that an independent inflater reads as our record.
  ASSERT_GE(first.size(), 2);
  EXPECT_EQ(uint8_t(first[0]), 0x78);
  EXPECT_EQ(uint8_t(first[1]), 0x01);
  EXPECT_EQ(RunZlibFlate("-uncompress", first), SaveBytes(*original));

  auto loaded = NacteniKolekceOzarovacu();
  ASSERT_TRUE(loaded);
  // The identifier comes from the department set by the fixture.
  EXPECT_EQ(loaded->IDKolekce, "Radiotherapy");
  ASSERT_EQ(loaded->Count(), 1);
  ExpectSameLinac(*original->Ozarovac(0), *loaded->Ozarovac(0));
  EXPECT_TRUE(loaded->Ozarovac(0)->MLC->NoXJaw);  // derived: the MLC has no X jaw flag set

  ASSERT_TRUE(loaded->Uloz());
  const QByteArray second = FileBytes();
  // A machine stored without a last-change text is stamped with the time of reading; with that
  // text, the original writes exactly the bytes of the loaded collection.
  EXPECT_TRUE(loaded->Ozarovac(0)->PosledniZmena.startsWith(" ("));
  // The stamp is copied so that both collections differ in nothing that loading derives.
  original->Ozarovac(0)->PosledniZmena = loaded->Ozarovac(0)->PosledniZmena;
  ASSERT_TRUE(original->Uloz());
  EXPECT_EQ(FileBytes(), second);

  // Read and written once more, the file does not change.
  auto again = NacteniKolekceOzarovacu();
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->Uloz());
  EXPECT_EQ(FileBytes(), second);
}

// With no file, loading returns an empty collection rather than null. It creates no file and
// writes no error line.
TEST_F(MachineCollectionFile, MissingFileGivesAnEmptyCollectionOfTheDepartment) {
  error_output::Capture cap;
  auto c = NacteniKolekceOzarovacu();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Count(), 0);
  EXPECT_EQ(c->IDKolekce, "Radiotherapy");
  EXPECT_FALSE(QFileInfo::exists(CollectionFile()));
  EXPECT_EQ(cap.count(), 0);
}

TEST_F(MachineCollectionFile, BadFilesGiveNoCollectionAndLeaveTheFileAlone) {
  auto c = Collection();
  c->Ozarovac(0)->PosledniZmena = "x";
  const QByteArray record = SaveBytes(*c);
  // Offset of the alias count: list header, ObjType, then the name and the maker.
  const qsizetype aliasCount = 8 + 2 + 4 + 2 * c->Ozarovac(0)->Nazev.size() + 4 + 2 * c->Ozarovac(0)->Vyrobce.size();
  // For "Ostrel 1" (8 UTF-16 units) and "Ombrix" (6), the offset is 8 + 2 + 4 + 16 + 4 + 12 = 46.
  // The four bytes there become the largest positive 32-bit count, far beyond the record's length.
  QByteArray hugeAliasCount = record;
  hugeAliasCount.replace(aliasCount, 4, QByteArray::fromHex("ffffff7f"));
  QByteArray badRadiation = record;
  // This is the first unit's code "X06" in UTF-16LE, six bytes; the byte right after it is
  // overwritten with 7 for the unknown-radiation case.
  const qsizetype code = badRadiation.indexOf(QByteArray("X\0000\0006\0", 6));
  ASSERT_GT(code, 0);
  badRadiation[code + 6] = 7;
  // The untouched record, compressed by the external tool; the end of the test loads it to show
  // the loader reads a stream it did not write itself.
  const QByteArray good = RunZlibFlate("-compress", record);

  const struct { const char* name; QByteArray file; } cases[] = {
      {"not zlib", "This is not a compressed collection."},
      {"empty", ""},
      {"cut short", good.left(good.size() / 2)},
      {"cut before the checksum", good.left(good.size() - 2)},
      {"record cut inside", RunZlibFlate("-compress", record.left(record.size() / 2))},
      {"count beyond the data", RunZlibFlate("-compress", hugeAliasCount)},
      {"unknown radiation", RunZlibFlate("-compress", badRadiation)},
  };
  // Each bad file must give null and exactly one error line carrying the loader's prefix. The
  // bytes on disk must stay as written, so a failed load never rewrites the file.
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.name);
    WriteFile(bad.file);
    error_output::Capture cap;
    EXPECT_EQ(NacteniKolekceOzarovacu(), nullptr);
    ASSERT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.line(0).rfind("Unit: XKolekceOzarovacu, function: NacteniKolekceOzarovacu; Error: ", 0), 0u) << cap.line(0);
    EXPECT_EQ(FileBytes(), bad.file);
  }
  WriteFile(good);
  auto ok = NacteniKolekceOzarovacu();
  ASSERT_TRUE(ok);
  // Saving the collection loaded from the externally compressed file gives back the original
  // record byte for byte.
  EXPECT_EQ(SaveBytes(*ok), record);
}

TEST_F(MachineCollectionFile, WritingWithoutTheOzarFolderFailsWithOneLine) {
  // rmdir only removes an empty folder; afterwards Uloz has no folder to write into.
  ASSERT_TRUE(QDir(dir_.path()).rmdir("Ozar"));
  error_output::Capture cap;
  EXPECT_FALSE(Collection()->Uloz());
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0).rfind("Class: TKolekceOzarovacu, function: Uloz; Error: ", 0), 0u) << cap.line(0);
}

// The old file is 100000 bytes of 'x'. It must load after saving, be shorter and be the folder's
// only file, so no tail of the old content and no side file remain.
TEST_F(MachineCollectionFile, WritingReplacesALongerOldFileWhole) {
  WriteFile(QByteArray(100000, 'x'));
  ASSERT_TRUE(Collection()->Uloz());
  auto c = NacteniKolekceOzarovacu();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Count(), 1);
  EXPECT_LT(FileBytes().size(), 100000);
  EXPECT_EQ(QDir(dir_.path() + "/Ozar").entryList(QDir::Files), QStringList{"CollectionTreatmentMachines.vmr"});
}

}  // namespace
