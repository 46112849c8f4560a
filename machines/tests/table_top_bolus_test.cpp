// CTest label: accessories

#include "machines/bolus.h"
#include "machines/machine_collection.h"
#include "machines/table_top_bolus.h"
#include "machines/tests/machines_test_globals.h"
#include "machines/tests/machines_test_util.h"

#include <gtest/gtest.h>

namespace {

// Tests the table-top bolus record. The first two tests check that saving writes the box as corner
// and size, and that loading ignores voxel padding. The fixture tests cut off the record's
// table-top index chain. They check that loading then finds the indexes by matching each bolus
// contour against the table-top outlines of the named machine in the stored machine file.
// BolusRecord builds those shortened records from a normal save. kFlat and kCurved are closed
// outlines whose last point repeats the first.
const ArrayOfRPoints kFlat{{-250, -20}, {250, -20}, {250, 0}, {-250, 0}, {-250, -20}};
const ArrayOfRPoints kCurved{{-250, -30}, {250, -30}, {240, 5}, {-240, 5}, {-250, -30}};

// Takes the points by value, so the caller's array is left as it was and a moved copy is returned.
ArrayOfRPoints Shifted(ArrayOfRPoints pts, double dx, double dy) {
  for (auto& p : pts) p = {p.X + dx, p.Y + dy};
  return pts;
}

std::unique_ptr<TKonturaBolusu> Contour(double z, ArrayOfRPoints pts) {
  auto k = std::make_unique<TKonturaBolusu>();
  k->Sour = z;
  k->Bod = std::move(pts);
  return k;
}

// A bolus record as the plan stores it, with the table-top indexes or without them.
QByteArray BolusRecord(const TTableTopBolus& b, bool withIndexes) {
  QByteArray saved = SaveBytes(b);
  if (!withIndexes) {
    // The expected bytes of the first test show the record ending with a marker (4), an index
    // count (4), 4 bytes per index and a closing 0 (4); six indexes drop 36 bytes. The appended
    // zero marker ends the chain where the indexes would begin.
    saved.chop(4 + 4 + 4 * qsizetype(b.IndexyTT.size()) + 4);
    saved.append(QByteArray(4, '\0'));
  }
  return saved;
}

TEST(TableTopBolus, RecordStoresTheBoxAsCornerAndSize) {
  TTableTopBolus b;
  b.Zapnuto = true;
  b.OzarName = "L";
  b.Kvadr = {{-100, 50, -400}, {100, 80, 400}};
  b.Kontura = std::make_unique<TVemraList>();
  b.Kontura->Add(Contour(-2.5, {{1, 2}}));
  b.Indexy = {{1, 2, 3, 1040, 0}};
  b.IndexyTT = {4};
  Bytes e;
  // The box is written as its lower corner followed by its size: 100 - (-100) = 200, 80 - 50 = 30,
  // 400 - (-400) = 800.
  e.u16(0).u8(1).str("L").f64(-100).f64(50).f64(-400).f64(200).f64(30).f64(800);
  e.list(1).u16(0).f64(-2.5).u8(transverzalni).i32(1).f64(1).f64(2);
  // Voxel count 1, then the voxel's three ints, its hust and a 16-bit padding field.
  e.i32(1).i32(1).i32(2).i32(3).u16(1040).u16(0);
  // Tail chain: marker 1, one table-top index, the index 4, then the closing 0.
  e.i32(1).i32(1).i32(4).i32(0);
  const QByteArray saved = SaveBytes(b);
  ASSERT_EQ(saved, e.bytes());
  TStreamReader r(saved);
  auto l = TTableTopBolus::Load(r);
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(l->Kvadr.RT, (T3DPointR{100, 80, 400}));
  EXPECT_EQ(l->Indexy[0].hust, 1040);
  EXPECT_EQ(l->IndexyTT, std::vector<int32_t>{4});
  EXPECT_EQ(SaveBytes(*l->Copy()), saved);

  TTableTopBolus none;  // no contour list: an empty one is written
  // Skips the version (2), the enabled byte (1), the empty name (4) and the six box doubles (48)
  // to reach the contour list header.
  EXPECT_EQ(SaveBytes(none).mid(2 + 1 + 4 + 48, 8), Bytes().list(0).bytes());
}

TEST(TableTopBolus, PaddingOfStoredVoxelsIsIgnored) {
  TTableTopBolus b;
  b.Indexy = {{1, 2, 3, 7, 0}};
  QByteArray saved = SaveBytes(b);
  // 81 bytes: the header fields as above, the empty contour list (8), the voxel count (4) and the
  // first voxel's three ints and hust (14). This lands on its padding field.
  const qsizetype pad = 2 + 1 + 4 + 48 + 8 + 4 + 14;
  saved[pad] = char(0xAB);
  TStreamReader r(saved);
  auto l = TTableTopBolus::Load(r);
  EXPECT_EQ(l->Indexy[0].hust, 7);
  EXPECT_EQ(SaveBytes(*l), SaveBytes(b));  // written back as zeros
}

class TableTopBolusIndexes : public DataDirectoryFixture {
 protected:
  void StoreCouch() {
    TKolekceOzarovacu c;
    auto m = std::make_unique<TXOzarovac>();
    m->Nazev = "L";
    m->OzarStul = std::make_unique<TLUOzarStul>();
    m->OzarStul->TableTops = std::make_unique<TVemraList>();
    for (const auto& outline : {kCurved, kCurved, kFlat}) {
      auto t = std::make_unique<TTableTop>();
      t->Obrys = outline;
      m->OzarStul->TableTops->Add(std::move(t));
    }
    // Table top 0 now has four points, so only tops 1 (curved) and 2 (flat) can match a five-point
    // contour.
    m->OzarStul->TableTops->ItemAs<TTableTop>(0)->Obrys.pop_back();  // another point count
    ASSERT_TRUE(c.AddOzarovac(m));
    // Writes the collection to the fixture's data directory; the index lookup in the tests below
    // depends on this file being there.
    ASSERT_TRUE(c.Uloz());
  }
  static TTableTopBolus Bolus() {
    TTableTopBolus b;
    b.OzarName = "L";
    b.Kontura = std::make_unique<TVemraList>();
    b.Kontura->Add(Contour(0, Shifted(kFlat, 0, 35)));       // the flat section moved up
    b.Kontura->Add(Contour(5, Shifted(kCurved, 12, -3)));    // the curved section with all its points
    b.Kontura->Add(Contour(10, {{0, 0}, {1, 1}}));           // no section has two points
    ArrayOfRPoints bent = Shifted(kFlat, 0, 35);
    bent[2].Y += 0.02;                                       // one point 0.02 mm off: no rigid move
    b.Kontura->Add(Contour(15, bent));
    b.Kontura->Add(Contour(20, {}));
    ArrayOfRPoints close = Shifted(kFlat, 0, 35);
    close[2].Y += 0.005;                                     // within the tolerance
    b.Kontura->Add(Contour(25, close));
    return b;
  }
};

TEST_F(TableTopBolusIndexes, RecordWithoutIndexesFindsThemInTheMachineFile) {
  StoreCouch();
  TTableTopBolus b = Bolus();
  const QByteArray saved = BolusRecord(b, false);
  TStreamReader r(saved);
  auto l = TTableTopBolus::Load(r);
  EXPECT_TRUE(r.atEnd());
  // One index per contour in order: 2 and 1 for the shifted flat and curved sections, and -1 for
  // the two-point, bent and empty ones. The contour 0.005 mm off gets 2 again, so the tolerance
  // lies between 0.005 and 0.02 mm.
  EXPECT_EQ(l->IndexyTT, (std::vector<int32_t>{2, 1, -1, -1, -1, 2}));
}

TEST_F(TableTopBolusIndexes, NothingToFindLeavesTheIndexesEmpty) {
  TTableTopBolus b = Bolus();
  // StoreCouch at the end of each pass is what makes the file exist for the second pass and for
  // the check below.
  for (const char* name : {"L", "Unknown"}) {  // without the file, then with another machine's name
    SCOPED_TRACE(name);
    b.OzarName = name;
    const QByteArray saved = BolusRecord(b, false);
    TStreamReader r(saved);
    EXPECT_TRUE(TTableTopBolus::Load(r)->IndexyTT.empty());
    StoreCouch();
  }
  b.OzarName = "L";
  b.IndexyTT = {7, 7, 7, 7, 7, 7};  // stored indexes are taken as they are
  // With the index chain kept, the loader takes these sevens even though matching against the
  // stored file would give {2, 1, -1, -1, -1, 2}.
  const QByteArray saved = BolusRecord(b, true);
  TStreamReader r(saved);
  EXPECT_EQ(TTableTopBolus::Load(r)->IndexyTT, b.IndexyTT);
}

}  // namespace
