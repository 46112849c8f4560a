// CTest label: accessories

#include "core/error_output.h"
#include "machines/couch.h"
#include "machines/tests/machines_test_util.h"

#include <gtest/gtest.h>

namespace {

// Builds one table-top section with a name, a z position and an outline.
std::unique_ptr<TTableTop> Section(const QString& name, double z, ArrayOfRPoints outline) {
  auto t = std::make_unique<TTableTop>();
  t->Nazev = name;
  t->zSour = z;
  t->Obrys = std::move(outline);
  return t;
}

TEST(Couch, RecordsHaveTheStoredLayoutAndRoundTrip) {
  TLUOzarStul s;
  s.NazevOzr = "L";
  s.Default = true;
  s.TableTops = std::make_unique<TVemraList>();
  s.TableTops->Add(Section("A", -400, {{-250, -20}, {250, 0}}));
  Bytes e;
  // Couch record: version, machine name, Default as one byte, a 1, then the section list. The
  // section record then follows: version, name, z, point count, coordinates and two zeros.
  e.u16(0).str("L").u8(1).i32(1).list(1);
  e.u16(0).str("A").f64(-400).i32(2).f64(-250).f64(-20).f64(250).f64(0).i32(0).i32(0);
  e.i32(0);
  const QByteArray saved = SaveBytes(s);
  ASSERT_EQ(saved, e.bytes());
  TStreamReader r(saved);
  auto l = TLUOzarStul::Load(r);
  EXPECT_TRUE(r.atEnd());
  EXPECT_TRUE(l->Default);
  ASSERT_EQ(l->TableTops->Count(), 1);
  EXPECT_EQ(l->TableTops->ItemAs<TTableTop>(0)->Obrys.size(), 2u);
  // Saving the loaded couch reproduces the saved bytes exactly.
  EXPECT_EQ(SaveBytes(*l), saved);

  TLUOzarStul none;
  const QByteArray noneSaved = SaveBytes(none);
  // Without a section list, a 0 stands in place of the list, and it loads back as a null
  // TableTops.
  EXPECT_EQ(noneSaved, Bytes().u16(0).str("").u8(0).i32(0).i32(0).bytes());
  TStreamReader rn(noneSaved);
  EXPECT_EQ(TLUOzarStul::Load(rn)->TableTops, nullptr);
}

TEST(Couch, SectionImageIsStoredAndCopied) {
  TTableTop t;
  t.Nazev = "S";
  t.Matrix = std::make_unique<TCTMaticeObjekt>(TRectR{-10, 5, 10, -5}, TPointR{5, 5});
  const QByteArray saved = SaveBytes(t);
  Bytes head;
  // A section without an image has 0 after its points. With an image it has 1, followed by the
  // image's own record and four closing bytes.
  head.u16(0).str("S").f64(-4294967295.0).i32(0).i32(1);
  ASSERT_TRUE(saved.startsWith(head.bytes()));
  EXPECT_EQ(saved.mid(head.bytes().size(), saved.size() - head.bytes().size() - 4), SaveBytes(*t.Matrix));
  TStreamReader r(saved);
  auto l = TTableTop::Load(r);
  EXPECT_TRUE(r.atEnd());
  ASSERT_TRUE(l->Matrix);
  EXPECT_EQ(SaveBytes(*l->Matrix), SaveBytes(*t.Matrix));
  auto c = t.Copy();
  ASSERT_TRUE(c->Matrix);
  // Copy gives the section its own image object, yet the copy saves to the same bytes as the
  // original.
  EXPECT_NE(c->Matrix.get(), t.Matrix.get());
  EXPECT_EQ(SaveBytes(*c), saved);

  TTableTop plain;
  const QByteArray plainSaved = SaveBytes(plain);
  TStreamReader rp(plainSaved);
  EXPECT_EQ(TTableTop::Load(rp)->Matrix, nullptr);
}

TEST(Couch, BoxAroundTheTableTops) {
  TLUOzarStul s;
  s.TableTops = std::make_unique<TVemraList>();
  s.TableTops->Add(Section("A", -400, {{-250, -20}, {250, 0}}));
  s.TableTops->Add(Section("B", 400, {{-200, -10}, {240, -5}}));
  s.TableTops->Add(Section("C", 100, {}));  // no outline: only its z counts
  // The box takes x and y from every outline point and z from every section's zSour, including
  // section C, which has no outline.
  const T3DRect box = s.KvadrOpsany();
  EXPECT_EQ(box.LB, (T3DPointR{-250, -20, -400}));
  EXPECT_EQ(box.RT, (T3DPointR{250, 0, 400}));
  TLUOzarStul empty;
  // A couch without sections yields a box corner at the origin.
  EXPECT_EQ(empty.KvadrOpsany().RT, (T3DPointR{0, 0, 0}));
}

TEST(Couch, CopyIsDeep) {
  TLUOzarStul s;
  s.NazevOzr = "L";
  s.TableTops = std::make_unique<TVemraList>();
  s.TableTops->Add(Section("A", 1, {{1, 1}}));
  auto c = s.Copy();
  // This changes the source after copying, and the copy must keep 1.
  s.TableTops->ItemAs<TTableTop>(0)->Obrys[0].X = 5;
  EXPECT_EQ(c->TableTops->ItemAs<TTableTop>(0)->Obrys[0].X, 1);
  EXPECT_EQ(c->NazevOzr, "L");
  TTableTop fresh;
  EXPECT_EQ(fresh.zSour, -4294967295.0);
  EXPECT_EQ(TLUOzarStul().Copy()->TableTops, nullptr);
}

}  // namespace
