// Outline curves, structure outlines, structures and the structure set: records, look-ups and
// the outline algorithms.
// CTest label: structures
#include "core/error_output.h"
#include "core/tests/record_test_support.h"
#include "ct/structures.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <functional>

namespace {

using record_test::Bytes;
using record_test::ExpectEveryCutLoadsOrThrowsStreamError;
using record_test::LoadBytes;
using record_test::SaveBytes;

// Builds a closed square of five points with the last point repeating the first, going up from
// (x0, y0), then across, then down. For example, Square(0, 0, 10) spans x and y from 0 to 10.
ArrayOfRPoints Square(double x0, double y0, double side) {
  return {{x0, y0}, {x0, y0 + side}, {x0 + side, y0 + side}, {x0 + side, y0}, {x0, y0}};
}

// Builds an outline with Cara and Emental false. Each pair becomes one outer, non-interpolated
// curve, added in the given order, so repeated IDs stay as separate curves.
std::unique_ptr<TObrysStruktury> Outline(const QString& name, std::initializer_list<std::pair<int, ArrayOfRPoints>> curves) {
  auto o = std::make_unique<TObrysStruktury>(name, false, false);
  for (const auto& [id, pts] : curves) o->Krivky.Add(std::make_unique<TKrivkaObrysu>(id, pts, false));
  return o;
}

// Collects the curve IDs in list order, so the tests can check both which curves remain and their
// order.
std::vector<int32_t> Ids(const TObrysStruktury& o) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < o.PocetKrivek(); ++i) ids.push_back(o.Krivka(i).ID);
  return ids;
}

// rfind starting at position 0 only finds a match at the very start, so this is a prefix test.
// Error lines are checked only up to "Error: ", because the text after that is not fixed here.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// --- Curve records ------------------------------------------------------------------------

TEST(StructuresCurve, RecordWithMarkerOneCarriesTheInnerFlag) {
  // The saved record is: header word 0, ID, interpolation byte, point count, each point as X then
  // Y, marker 1, the inner-curve byte, and a closing 0.
  TKrivkaObrysu k(3, {{1, 2}, {3, 4}}, true);
  k.Interpol = true;
  Bytes expected;
  expected.u16(0).i32(3).u8(1).i32(2).f64(1).f64(2).f64(3).f64(4).i32(1).u8(1).i32(0);
  ASSERT_EQ(SaveBytes(k), expected.bytes());

  auto l = LoadBytes<TKrivkaObrysu>(expected);
  EXPECT_EQ(l->ID, 3);
  EXPECT_TRUE(l->Interpol);
  EXPECT_TRUE(l->VnitrniKr);
  EXPECT_EQ(l->BodyKrivky, (ArrayOfRPoints{{1, 2}, {3, 4}}));
  ExpectEveryCutLoadsOrThrowsStreamError<TKrivkaObrysu>(expected);
}

TEST(StructuresCurve, RecordWithMarkerZeroEndsThereAndStoredHeaderWordStays) {
  // Header word 7, ID 5, not interpolated, no points, marker 0, then bytes of the next record.
  Bytes b;
  b.u16(7).i32(5).u8(0).i32(0).i32(0).u8(1).i32(99);
  TStreamReader r(b.bytes());
  auto l = TKrivkaObrysu::Load(r);
  // The reader stops after 2 + 4 + 1 + 4 + 4 = 15 bytes, right after marker 0, so the trailing
  // u8(1) and i32(99) stay unread for the next record.
  EXPECT_EQ(r.position(), 15u);
  EXPECT_EQ(l->ObjType, 7);
  EXPECT_EQ(l->ID, 5);
  EXPECT_FALSE(l->VnitrniKr);
  EXPECT_TRUE(l->BodyKrivky.empty());
  // Written back with its header word and the full chain.
  Bytes again;
  // Marker 0 is not written back. The saved record gets marker 1, inner byte 0 and the closing 0,
  // so it is 5 bytes longer than what was read, while ObjType 7 is kept.
  again.u16(7).i32(5).u8(0).i32(0).i32(1).u8(0).i32(0);
  EXPECT_EQ(SaveBytes(*l), again.bytes());
}

TEST(StructuresCurve, NegativePointCountIsEmptyAndACountBeyondTheBytesIsAStreamError) {
  Bytes neg;
  // A negative count reads no points, and the record still ends cleanly at its marker 0.
  neg.u16(0).i32(1).u8(0).i32(-3).i32(0);
  EXPECT_TRUE(LoadBytes<TKrivkaObrysu>(neg)->BodyKrivky.empty());

  Bytes huge;
  // A count of 1000000 needs 16000000 bytes of points, but only two doubles follow, so Load throws
  // EStreamError instead of returning a partial curve.
  huge.u16(0).i32(1).u8(0).i32(1000000).f64(0).f64(0);
  TStreamReader r(huge.bytes());
  EXPECT_THROW(TKrivkaObrysu::Load(r), EStreamError);
}

TEST(StructuresCurve, CopyIsDeepWithHeaderWordZero) {
  TKrivkaObrysu k(4, Square(0, 0, 1), true);
  k.Interpol = true;
  k.ObjType = 9;
  // Copy resets ObjType to 0 and keeps ID, both flags and the points. Changing the source's first
  // point afterwards shows the copy does not share the point array.
  auto c = k.Copy();
  k.BodyKrivky[0].X = 77;
  EXPECT_EQ(c->ObjType, 0);
  EXPECT_EQ(c->ID, 4);
  EXPECT_TRUE(c->VnitrniKr);
  EXPECT_TRUE(c->Interpol);
  EXPECT_EQ(c->BodyKrivky, Square(0, 0, 1));
}

// --- Outline records ----------------------------------------------------------------------

TEST(StructuresOutline, RecordStoresCaraBeforeEmentalAndItsCurves) {
  TObrysStruktury o(QStringLiteral("Body"), /*Cr=*/true, /*Em=*/false);
  o.Krivky.Add(std::make_unique<TKrivkaObrysu>(1, ArrayOfRPoints{{0, 0}}, false));
  Bytes expected;
  // Outline layout: header word, the name, the Cara byte, the Emental byte, then the curve list
  // with one item. The item is the full curve record with marker 1, and a trailing i32 0 follows
  // the list.
  expected.u16(0).str("Body").u8(1).u8(0).list(1);
  expected.u16(0).i32(1).u8(0).i32(1).f64(0).f64(0).i32(1).u8(0).i32(0);
  expected.i32(0);
  ASSERT_EQ(SaveBytes(o), expected.bytes());

  auto l = LoadBytes<TObrysStruktury>(expected);
  EXPECT_EQ(l->IDStruktury, "Body");
  EXPECT_TRUE(l->Cara);
  EXPECT_FALSE(l->Emental);
  ASSERT_EQ(l->PocetKrivek(), 1);
  EXPECT_EQ(l->Krivka(0).BodyKrivky.size(), 1u);
  ExpectEveryCutLoadsOrThrowsStreamError<TObrysStruktury>(expected);
}

TEST(StructuresOutline, EmentalAloneIsTheSecondFlagByte) {
  TObrysStruktury o(QStringLiteral("A"), /*Cr=*/false, /*Em=*/true);
  Bytes expected;
  // With only Emental set, the flag bytes are 0 then 1, which pins down Cara as the first byte.
  expected.u16(0).str("A").u8(0).u8(1).list(0).i32(0);
  EXPECT_EQ(SaveBytes(o), expected.bytes());
  EXPECT_TRUE(LoadBytes<TObrysStruktury>(expected)->Emental);
}

TEST(StructuresOutline, CopyFailsWholeWhenACurveCannotBeCopied) {
  auto o = Outline("Lung", {{1, Square(0, 0, 1)}, {2, Square(5, 5, 1)}});
  // This item is not a curve, so copying it fails. The outline's Copy then returns nullptr rather
  // than a partial outline, after two error lines: the curve Copy line first, then the outline's
  // own line.
  o->Krivky.Add(std::make_unique<TStructura>());  // not a curve
  error_output::Capture cap;
  EXPECT_EQ(o->Copy(), nullptr);
  ASSERT_EQ(cap.count(), 2);
  EXPECT_TRUE(StartsWith(cap.line(0), "Class: TKrivkaObrysu, Function: Copy; Error: ")) << cap.line(0);
  EXPECT_TRUE(StartsWith(cap.line(1), "Class: TObrysStruktury, Function: Copy; Error: ")) << cap.line(1);
}

TEST(StructuresOutline, CopyKeepsNameFlagsAndCurvesInOrder) {
  auto o = Outline("Lung", {{2, Square(0, 0, 1)}, {1, Square(5, 5, 1)}});
  o->Emental = true;
  o->Cara = true;
  // Curve IDs 2 then 1 are deliberately unsorted, so equal saved bytes prove that Copy keeps the
  // order, the name, both flags and this inner flag.
  o->Krivka(1).VnitrniKr = true;
  auto c = o->Copy();
  ASSERT_TRUE(c);
  EXPECT_EQ(SaveBytes(*c), SaveBytes(*o));
  // Clearing the source's points must leave the copy's first curve intact.
  o->Krivka(0).BodyKrivky.clear();
  EXPECT_EQ(c->Krivka(0).BodyKrivky, Square(0, 0, 1));
}

// --- Outline algorithms -------------------------------------------------------------------

TEST(StructuresOutline, PridaniKrivkyNumbersAndReplaces) {
  // Expected numbering: with idk not positive, the new curve is appended under the smallest
  // positive ID not in use ({1,2,4} gives 3, {2,3} gives 1, an empty outline gives 1). A positive
  // unused idk is appended as given. A used idk replaces that curve's points in place, without
  // changing the count.
  struct Case {
    std::vector<int> existing;
    int idk;
    std::vector<int32_t> ids;
  } cases[] = {
      {{}, 0, {1}},
      {{1, 2, 4}, 0, {1, 2, 4, 3}},
      {{1, 2, 4}, -7, {1, 2, 4, 3}},
      {{2, 3}, 0, {2, 3, 1}},
      {{1, 2, 4}, 9, {1, 2, 4, 9}},
      {{1, 2, 4}, 2, {1, 2, 4}},  // replaces curve 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.existing) + " idk " + std::to_string(c.idk));
    TObrysStruktury o(QStringLiteral("S"), false, false);
    for (int id : c.existing) {
      // Existing curves are made inner and interpolated, so the new curve's flags show whether an
      // old curve object was kept or a fresh outer one was added.
      auto k = std::make_unique<TKrivkaObrysu>(id, Square(id, 0, 1), true);
      k->Interpol = true;
      o.Krivky.Add(std::move(k));
    }
    o.PridaniKrivky(Square(50, 50, 2), c.idk);
    EXPECT_EQ(Ids(o), c.ids);
    // When idk is not positive, the added curve is the last in the list, so its ID is read from
    // the end of the expected list.
    const TKrivkaObrysu* k = o.GetKrivku(c.idk > 0 ? c.idk : c.ids.back());
    ASSERT_TRUE(k);
    EXPECT_EQ(k->BodyKrivky, Square(50, 50, 2));
    const bool replaced = c.ids.size() == c.existing.size();
    EXPECT_EQ(k->VnitrniKr, replaced);  // a replaced curve keeps its flags, a new one is outer
    EXPECT_EQ(k->Interpol, replaced);
  }
}

TEST(StructuresOutline, UvnitrStrukturyFollowsTheHolesRule) {
  const ArrayOfRPoints outer = Square(0, 0, 10), hole = Square(4, 4, 2);
  const TPointR inHole{5, 5}, inRing{1, 1}, outside{20, 20};
  // Cases: without curves nothing is inside. With Emental, the first outer curve alone decides,
  // and any inner curve containing the point excludes it; only inner curves give false. Without
  // Emental, lying in a listed curve is enough, even in the hole.
  struct Case {
    const char* what;
    bool emental;
    std::vector<std::pair<ArrayOfRPoints, bool>> curves;  // points, inner
    TPointR p;
    bool inside;
  } cases[] = {
      {"no curves", false, {}, inRing, false},
      {"no curves, emental", true, {}, inRing, false},
      {"emental, only inner curves", true, {{outer, true}, {hole, true}}, inRing, false},
      {"emental, in outer and in hole", true, {{outer, false}, {hole, true}}, inHole, false},
      {"emental, in ring", true, {{outer, false}, {hole, true}}, inRing, true},
      {"emental, outside", true, {{outer, false}, {hole, true}}, outside, false},
      {"emental, hole listed first", true, {{hole, true}, {outer, false}}, inHole, false},
      {"not emental, in outer and in hole", false, {{outer, false}, {hole, true}}, inHole, true},
      {"not emental, second curve decides", false, {{hole, false}, {outer, false}}, inRing, true},
      {"emental, first outer curve decides", true, {{hole, false}, {outer, false}}, inRing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TObrysStruktury o(QStringLiteral("S"), false, c.emental);
    int id = 1;
    // IDs are numbered from 1 in list order. Here a curve's role comes only from its inner flag
    // and position.
    for (const auto& [pts, inner] : c.curves) o.Krivky.Add(std::make_unique<TKrivkaObrysu>(id++, pts, inner));
    EXPECT_EQ(o.UvnitrStruktury(c.p), c.inside);
  }
}

TEST(StructuresOutline, UvnitrStrukturyOfAForeignItemIsFalseWithOneLine) {
  auto o = Outline("S", {});
  // A non-curve item makes UvnitrStruktury return false and write exactly one line naming itself.
  o->Krivky.Add(std::make_unique<TStructura>());
  error_output::Capture cap;
  EXPECT_FALSE(o->UvnitrStruktury({0, 0}));
  ASSERT_EQ(cap.count(), 1);
  EXPECT_TRUE(StartsWith(cap.line(0), "Class: TObrysStruktury, Function: UvnitrStruktury; Error: ")) << cap.line(0);
}

TEST(StructuresOutline, RamecekObrStrTakesTheNumberedCurvesOrAll) {
  // Two curves share ID 1, so RamecekObrStr(1) joins them: x from -2 to 10, y from 0 to 5. ID -1
  // takes every curve (x -2..30, y -3..5). Top is the largest y. An unused ID gives an all-zero
  // rectangle.
  auto o = Outline("S", {{1, {{0, 1}, {10, 5}}}, {2, {{20, -3}, {30, 2}}}, {1, {{-2, 0}, {1, 1}}}});
  struct Case {
    int id;
    TRectR r;  // Left, Top, Right, Bottom
  } cases[] = {
      {-1, {-2, 5, 30, -3}},
      {1, {-2, 5, 10, 0}},
      {2, {20, 2, 30, -3}},
      {3, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(o->RamecekObrStr(c.id), c.r);
  }
  EXPECT_EQ(Outline("S", {})->RamecekObrStr(-1), TRectR{});
}

TEST(StructuresOutline, RectangleOpsanyOfNoCurvesIsZeroAndOfEmptyCurvesTheStartValues) {
  EXPECT_EQ(Outline("S", {})->RectangleOpsany(), TRectR{});
  // If every curve is empty, the search's start values come back unchanged: Left and Bottom at
  // 2147483647, Top and Right at -2147483648. In the last case the empty curve 2 is skipped,
  // giving Left -4, Top 7, Right 3, Bottom -1.
  EXPECT_EQ(Outline("S", {{1, {}}})->RectangleOpsany(), (TRectR{2147483647.0, -2147483648.0, -2147483648.0, 2147483647.0}));
  EXPECT_EQ(Outline("S", {{1, {{3, -1}}}, {2, {}}, {3, {{-4, 2}, {0, 7}}}})->RectangleOpsany(), (TRectR{-4, 7, 3, -1}));
}

TEST(StructuresOutline, SjednoceniKrivekMergesOnlyOverlappingCurvesOfFourPointsOrMore) {
  // The triangle has only three points, so it is never merged, even though it overlaps the square.
  const ArrayOfRPoints triangle{{0, 0}, {20, 0}, {0, 20}};
  struct Case {
    const char* what;
    std::vector<std::pair<int, ArrayOfRPoints>> curves;
    std::vector<int32_t> ids;
  } cases[] = {
      {"disjoint squares", {{1, Square(0, 0, 10)}, {2, Square(20, 0, 10)}}, {1, 2}},
      {"overlapping squares", {{5, Square(0, 0, 10)}, {2, Square(5, 5, 10)}}, {2}},
      {"triangle over a square", {{1, Square(0, 0, 10)}, {2, triangle}}, {1, 2}},
      {"one curve", {{3, Square(0, 0, 10)}}, {3}},
      {"squares sharing an edge", {{1, Square(0, 0, 10)}, {2, Square(10, 0, 10)}}, {1}},
      {"squares touching at a corner", {{1, Square(0, 0, 10)}, {2, Square(10, 10, 10)}}, {1, 2}},
      {"square inside a square", {{4, Square(2, 2, 3)}, {2, Square(0, 0, 10)}}, {2}},
      {"identical squares", {{1, Square(0, 0, 10)}, {2, Square(0, 0, 10)}}, {1}},
      {"chain merged over passes", {{1, Square(0, 0, 10)}, {2, Square(30, 0, 10)}, {3, Square(8, 0, 24)}}, {1}},
  };
  // The surviving curve keeps the smaller ID in each merged case. A shared edge merges but a
  // shared corner does not. The chain needs square 3, spanning x 8..32, to join squares 1 and 2,
  // which are disjoint from each other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TObrysStruktury o(QStringLiteral("S"), false, false);
    for (const auto& [id, pts] : c.curves) o.Krivky.Add(std::make_unique<TKrivkaObrysu>(id, pts, false));
    o.SjednoceniKrivek();
    EXPECT_EQ(Ids(o), c.ids);
  }
  // The merged curve covers both squares.
  auto o = Outline("S", {{1, Square(0, 0, 10)}, {2, Square(5, 5, 10)}});
  // The union's box is 0..15, but (12, 2) lies in neither square. A false result there shows the
  // merged curve follows the union's boundary, not its bounding box.
  o->SjednoceniKrivek();
  ASSERT_EQ(o->PocetKrivek(), 1);
  EXPECT_EQ(o->RamecekObrStr(-1), (TRectR{0, 15, 15, 0}));
  EXPECT_TRUE(o->UvnitrStruktury({12, 12}));
  EXPECT_TRUE(o->UvnitrStruktury({2, 2}));
  EXPECT_FALSE(o->UvnitrStruktury({12, 2}));
}

TEST(StructuresOutline, UsporadejKrivkyPodleIDSortsAscending) {
  for (const auto& [before, after] : std::vector<std::pair<std::vector<int>, std::vector<int32_t>>>{
           {{3, 2, 1}, {1, 2, 3}}, {{}, {}}, {{5}, {5}}, {{2, 9, -1, 4}, {-1, 2, 4, 9}}}) {
    TObrysStruktury o(QStringLiteral("S"), false, false);
    // Each curve starts at x equal to its ID, so the check after sorting proves the points moved
    // with their IDs. Negative IDs sort first.
    for (int id : before) o.Krivky.Add(std::make_unique<TKrivkaObrysu>(id, Square(id, 0, 1), false));
    o.UsporadejKrivkyPodleID();
    EXPECT_EQ(Ids(o), after);
    for (int32_t i = 0; i < o.PocetKrivek(); ++i) EXPECT_EQ(o.Krivka(i).BodyKrivky[0].X, o.Krivka(i).ID);
  }
}

TEST(StructuresOutline, CurveRemovalAndSelection) {
  auto o = Outline("S", {{1, Square(0, 0, 1)}, {2, Square(1, 0, 1)}, {2, Square(2, 0, 1)}});
  // VyberKrivku returns the points of the first curve with that ID and an empty array for an
  // unknown ID, where GetKrivku gives nullptr.
  EXPECT_EQ(o->VyberKrivku(2), Square(1, 0, 1));
  EXPECT_TRUE(o->VyberKrivku(7).empty());
  EXPECT_EQ(o->GetKrivku(7), nullptr);
  // Removing an unknown ID changes nothing. Removing ID 2 drops only the first of the two curves
  // with that ID, so the second becomes the one VyberKrivku finds.
  o->ZrusKrivku(7);
  EXPECT_EQ(Ids(*o), (std::vector<int32_t>{1, 2, 2}));
  o->ZrusKrivku(2);
  EXPECT_EQ(o->VyberKrivku(2), Square(2, 0, 1));
  o->ZrusKrivky();
  EXPECT_EQ(o->PocetKrivek(), 0);
}

// --- Structures ---------------------------------------------------------------------------

TEST(StructuresStructure, RecordWithReserveValues) {
  TStructura s(QStringLiteral("PTV"), TV, 255, 1.05, true);
  s.Transparent = true;
  s.RB1 = 1.5;
  s.RB2 = -2.25;
  s.RB3 = 1e10;
  Bytes expected;
  // Layout: header, name, type byte, pen colour, pen mode 4, pen style 0, two padding bytes, pen
  // width, density 1.05 stored as 1050, then the Kresleni, JakoPovrch and Transparent bytes. After
  // that come marker 1, the three reserve doubles and a closing i32 0.
  expected.u16(0).str("PTV").u8(1).i32(255).u8(4).u8(0).u8(0).u8(0).i32(1).i32(1050);
  expected.u8(1).u8(0).u8(1).i32(1).f64(1.5).f64(-2.25).f64(1e10).i32(0);
  ASSERT_EQ(SaveBytes(s), expected.bytes());

  auto l = LoadBytes<TStructura>(expected);
  EXPECT_EQ(l->Popis, "PTV");
  EXPECT_EQ(l->TypStruktury, 1);
  EXPECT_EQ(l->Pen.Color, 255);
  EXPECT_EQ(l->Pen.Mode, pmCopy);
  EXPECT_EQ(l->Pen.Style, psSolid);
  EXPECT_EQ(l->Pen.Width, 1);
  EXPECT_EQ(l->Hustota, 1050);
  EXPECT_TRUE(l->Kresleni);
  EXPECT_FALSE(l->JakoPovrch);
  EXPECT_TRUE(l->Transparent);
  EXPECT_EQ(l->RB1, 1.5);
  EXPECT_EQ(l->RB2, -2.25);
  EXPECT_EQ(l->RB3, 1e10);
  ExpectEveryCutLoadsOrThrowsStreamError<TStructura>(expected);
}

TEST(StructuresStructure, RecordWithoutReserveValuesEndsAtItsMarker) {
  for (int marker : {0, -1}) {
    SCOPED_TRACE(marker);
    Bytes b;
    // Both 0 and -1 end the record without reserve values, leaving RB1 to RB3 at 0. The reader
    // stops before the final f64. The padding bytes 0xAA and 0xBB are read but not kept.
    b.u16(3).str("Body").u8(0).i32(0x00FF00).u8(4).u8(2).u8(0xAA).u8(0xBB).i32(3).i32(1000).u8(0).u8(1).u8(0).i32(marker);
    b.f64(9);  // not part of the record
    TStreamReader r(b.bytes());
    auto l = TStructura::Load(r);
    EXPECT_EQ(r.position(), size_t(b.bytes().size() - 8));
    EXPECT_EQ(l->ObjType, 3);
    EXPECT_EQ(l->Pen.Style, psDot);
    EXPECT_TRUE(l->JakoPovrch);
    EXPECT_EQ(l->RB1, 0);
    EXPECT_EQ(l->RB2, 0);
    EXPECT_EQ(l->RB3, 0);
    // Padding is written back as zeros.
    EXPECT_EQ(SaveBytes(*l).mid(2 + 4 + 8 + 1 + 6, 2), QByteArray(2, '\0'));
  }
}

TEST(StructuresStructure, InitRoundsTheDensityHalvesToEven) {
  struct Case {
    double density;
    int32_t stored;
  } cases[] = {{1.05, 1050}, {1.0, 1000}, {0.0005, 0}, {0.0015, 2}, {0.0025, 2}, {-0.2, -200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.density);
    EXPECT_EQ(TStructura(QStringLiteral("S"), 2, 0, c.density, false).Hustota, c.stored);
  }
  // A NaN density makes the constructor throw, instead of storing some integer.
  EXPECT_THROW(TStructura(QStringLiteral("S"), 2, 0, std::nan(""), false), std::exception);
}

TEST(StructuresStructure, GetTypStrukturyMapsUnknownBytesToImrtBody) {
  for (int b = 0; b < 256; ++b) {
    TStructura s(QStringLiteral("S"), uint8_t(b), 0, 1, false);
    // Bytes 0 to 5 map to the enumerator with that value. Every larger byte reads as IMRT_body.
    EXPECT_EQ(s.GetTypStruktury(), b <= 5 ? TTypyStruktur(b) : IMRT_body) << b;
  }
}

TEST(StructuresStructure, CopyAndAssigneTakeEveryField) {
  TStructura s(QStringLiteral("Cord"), ROI, 123, 0.3, true);
  s.ObjType = 4;
  s.JakoPovrch = true;
  s.Pen.Width = 3;
  s.RB1 = 1;
  s.RB2 = 2;
  s.RB3 = 3;
  auto c = s.Copy();
  EXPECT_EQ(c->ObjType, 0);
  // Copy writes ObjType 0, so the source's ObjType is zeroed before the saved bytes are compared.
  s.ObjType = 0;
  EXPECT_EQ(SaveBytes(*c), SaveBytes(s));
  TStructura a;
  // Assigne into a default structure must take every field that Save writes.
  a.Assigne(s);
  EXPECT_EQ(SaveBytes(a), SaveBytes(s));
}

// --- The structure set --------------------------------------------------------------------

std::unique_ptr<TStructury> SampleSet() {
  // The set holds names differing only in ASCII case ("PTV", "ptv"), two Body structures and a
  // non-ASCII name. This lets the look-ups show whether they take the first or the last match.
  auto set = std::make_unique<TStructury>();
  set->Add(std::make_unique<TStructura>(QStringLiteral("Body"), Body, 1, 1.0, true));
  set->Add(std::make_unique<TStructura>(QStringLiteral("PTV"), TV, 2, 1.05, true));
  set->Add(std::make_unique<TStructura>(QStringLiteral("Iso"), SIsoc, 3, 1.0, false));
  set->Add(std::make_unique<TStructura>(QStringLiteral("Outer"), Body, 4, 0.9, false));
  set->Add(std::make_unique<TStructura>(QStringLiteral("ptv"), IMRT_body, 5, 2.0, false));
  set->Add(std::make_unique<TStructura>(QStringLiteral("Čelist"), ROI, 6, 1.2, false));
  return set;
}

TEST(StructuresSet, RecordHasUidZeroAndTheList) {
  TStructury set;
  set.SOPI_UID = QStringLiteral("1.2.3");
  set.CollNum1 = 7;
  set.Add(std::make_unique<TStructura>(QStringLiteral("B"), Body, 1, 1.0, false));
  Bytes expected;
  // The set record is the UID string, an i32 0, then the list header with count 1 and CollNum1 7.
  // After that comes the structure record with marker 1, zero reserves and the closing 0.
  expected.str("1.2.3").i32(0).list(1, 7);
  expected.u16(0).str("B").u8(0).i32(1).u8(4).u8(0).u8(0).u8(0).i32(1).i32(1000).u8(0).u8(0).u8(0);
  expected.i32(1).f64(0).f64(0).f64(0).i32(0);
  ASSERT_EQ(SaveBytes(set), expected.bytes());

  TStreamReader r(expected.bytes());
  auto l = TStructury::Load(ClassRefOf<TStructura>(), r);
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(l->SOPI_UID, "1.2.3");
  EXPECT_EQ(l->CollNum1, 7);
  ASSERT_EQ(l->Count(), 1);
  EXPECT_EQ(l->Struktura(0)->Popis, "B");
  EXPECT_EQ(SaveBytes(*l), expected.bytes());

  // Every prefix of the record must either load a non-null set or throw EStreamError; no other
  // outcome is accepted.
  for (qsizetype n = 0; n < expected.bytes().size(); ++n) {
    SCOPED_TRACE(n);
    TStreamReader cut(expected.bytes().constData(), size_t(n));
    try {
      EXPECT_TRUE(TStructury::Load(ClassRefOf<TStructura>(), cut));
    } catch (const EStreamError&) {
    }
  }
}

TEST(StructuresSet, LookUpsByNameIgnoreAsciiCaseOnly) {
  auto set = SampleSet();
  struct Case {
    const char* name;
    int position;  // of ZiskejStrukturu; -1 none
  } cases[] = {
      {"Body", 0}, {"BODY", 0}, {"body", 0}, {"pTv", 1}, {"Čelist", 5}, {"ČELIST", 5},
      {"čelist", -1},  // a non-ASCII letter keeps its case
      {"Body ", -1}, {"", -1}, {"Bod", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromUtf8(c.name);
    // ZiskejStrukturu returns the first match: "pTv" finds "PTV" at 1, not "ptv" at 4. "ČELIST"
    // matches because Č is unchanged and only ASCII letters fold. Trailing spaces, prefixes and
    // the empty name never match.
    TStructura* s = set->ZiskejStrukturu(name);
    EXPECT_EQ(s, c.position < 0 ? nullptr : set->Struktura(c.position));
    EXPECT_EQ(set->ExistujeTatoStruktura(name), c.position >= 0);
  }
  EXPECT_FALSE(TStructury().ExistujeTatoStruktura(QStringLiteral("Body")));
}

TEST(StructuresSet, DensityTakesTheLastOfANameAndTypeTheFirst) {
  auto set = SampleSet();
  // HustotaStruktury converts the stored thousandths back, uses the last structure with the name
  // (2.0 from "ptv") and returns NaN for an unknown name. TypStruktury uses the first match.
  EXPECT_DOUBLE_EQ(set->HustotaStruktury(QStringLiteral("PTV")), 2.0);   // "ptv" comes later
  EXPECT_DOUBLE_EQ(set->HustotaStruktury(QStringLiteral("Iso")), 1.0);
  EXPECT_TRUE(std::isnan(set->HustotaStruktury(QStringLiteral("none"))));
  EXPECT_EQ(set->TypStruktury(QStringLiteral("ptv")), TV);
  EXPECT_EQ(set->TypStruktury(QStringLiteral("Iso")), SIsoc);
  EXPECT_EQ(set->TypStruktury(QStringLiteral("none")), Nothing);

  TStructury imrt;
  imrt.Add(std::make_unique<TStructura>(QStringLiteral("I"), IMRT_body, 0, 1, false));
  // TypStruktury reports Nothing for an IMRT_body structure, although GetTypStruktury returns
  // IMRT_body for the same object.
  EXPECT_EQ(imrt.TypStruktury(QStringLiteral("I")), Nothing);
  EXPECT_EQ(imrt.Struktura(0)->GetTypStruktury(), IMRT_body);
  EXPECT_EQ(imrt.IDIMRTBody(), "I");
}

TEST(StructuresSet, LookUpsByTypeFirstAndLastMatch) {
  auto set = SampleSet();
  // IDStrukturyTelo takes the first Body structure, while GetNazevStrukturyTelo takes the last
  // one, "Outer". An empty set yields empty names, nullptr and false.
  EXPECT_EQ(set->IDStrukturyTelo(), "Body");
  EXPECT_EQ(set->GetNazevStrukturyTelo(), "Outer");
  EXPECT_EQ(set->IDSimIsoc(), "Iso");
  EXPECT_EQ(set->GetNazevRefBodu(), "Iso");
  EXPECT_EQ(set->IDIMRTBody(), "ptv");
  EXPECT_EQ(set->ZiskejStrukturuTelo(), set->Struktura(0));
  EXPECT_EQ(set->ZiskejStrukturuSimIsoc(), set->Struktura(2));
  EXPECT_TRUE(set->ExistujeTentoTypStruktury(SIsoc));
  EXPECT_FALSE(set->ExistujeTentoTypStruktury(Marker));
  EXPECT_EQ(set->SeznamStrukturDanehoTypu(Body), (std::vector<TStructura*>{set->Struktura(0), set->Struktura(3)}));
  EXPECT_TRUE(set->SeznamStrukturDanehoTypu(Nothing).empty());

  TStructury empty;
  EXPECT_EQ(empty.IDStrukturyTelo(), "");
  EXPECT_EQ(empty.ZiskejStrukturuSimIsoc(), nullptr);
  EXPECT_FALSE(empty.ExistujeTentoTypStruktury(Body));
  EXPECT_EQ(empty.GetNazevRefBodu(), "");
}

TEST(StructuresSet, ZruseniAndProhodPoradi) {
  auto set = SampleSet();
  const auto names = [&] {
    QStringList l;
    for (int32_t i = 0; i < set->Count(); ++i) l << set->Struktura(i)->Popis;
    return l.join(',');
  };
  // A swap with an unknown name, or with the same structure named in another case, leaves the
  // order untouched.
  set->ProhodPoradiStruktur(QStringLiteral("Body"), QStringLiteral("none"));
  EXPECT_EQ(names(), QString::fromUtf8("Body,PTV,Iso,Outer,ptv,Čelist"));
  set->ProhodPoradiStruktur(QStringLiteral("iso"), QStringLiteral("ISO"));
  EXPECT_EQ(names(), QString::fromUtf8("Body,PTV,Iso,Outer,ptv,Čelist"));

  TStructura* outer = set->Struktura(3);
  set->ProhodPoradiStruktur(QStringLiteral("Body"), QStringLiteral("outer"));
  EXPECT_EQ(names(), QString::fromUtf8("Outer,PTV,Iso,Body,ptv,Čelist"));
  // The swap exchanges the objects themselves, so Body's pen colour 1 moves with it to position 3.
  EXPECT_EQ(set->Struktura(0), outer);
  EXPECT_EQ(set->Struktura(3)->Pen.Color, 1);

  // "PTV" names the last of its two structures: positions 4 and 2 exchange.
  set->ProhodPoradiStruktur(QStringLiteral("PTV"), QStringLiteral("Iso"));
  EXPECT_EQ(names(), QString::fromUtf8("Outer,PTV,ptv,Body,Iso,Čelist"));

  // Removal takes the first match, position 1, whereas the swap above resolved "PTV" to the last
  // match. An unknown name removes nothing.
  set->ZruseniStruktury(QStringLiteral("PTV"));
  EXPECT_EQ(names(), QString::fromUtf8("Outer,ptv,Body,Iso,Čelist"));
  set->ZruseniStruktury(QStringLiteral("none"));
  EXPECT_EQ(set->Count(), 5);
}

TEST(StructuresSet, CopyIsDeepOrNoneWithTheFailingItemsLine) {
  auto set = SampleSet();
  set->SOPI_UID = QStringLiteral("9.8");
  auto c = set->Copy();
  ASSERT_TRUE(c);
  EXPECT_EQ(SaveBytes(*c), SaveBytes(*set));
  // Equal bytes but different pointers: the copy owns new structure objects.
  EXPECT_NE(c->Struktura(0), set->Struktura(0));

  set->Add(std::make_unique<TKrivkaObrysu>());  // not a structure
  error_output::Capture cap;
  // One foreign item makes the whole Copy return nullptr, with a single line from the structure
  // Copy.
  EXPECT_EQ(set->Copy(), nullptr);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_TRUE(StartsWith(cap.line(0), "Class: TStructura, Function: Copy; Error: ")) << cap.line(0);
}

TEST(StructuresSet, ACutStructureReadThroughAListGivesTheListsLineAndNoObject) {
  Bytes b;
  b.list(2).u16(0).str("Body").u8(0).i32(1).u8(4).u8(0).u8(0).u8(0).i32(1).i32(1000).u8(0).u8(0).u8(0).i32(0);
  // The second record stops after colour, mode, style, both padding bytes and only two of the
  // width's four bytes.
  b.u16(0).str("Cut").u8(1).i32(5).u8(4).u8(0).u16(0).u16(1);  // second structure cut inside the pen's width
  TStreamReader r(b.bytes());
  error_output::Capture cap;
  // TVemraList::Load does not throw here. It keeps the one complete structure, reports itself as
  // not initialized, and writes one line from its own Load.
  auto list = TVemraList::Load(ClassRefOf<TStructura>(), r);
  EXPECT_FALSE(list->inicializovan());
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->ItemAs<TStructura>(0)->Popis, "Body");
  ASSERT_EQ(cap.count(), 1);
  EXPECT_TRUE(StartsWith(cap.line(0), "Class: TVemrAList, constructor: Load; Error: ")) << cap.line(0);
}

}  // namespace

namespace {

// Counts beyond the bytes that remain, and cuts inside a field, reach the caller of each loader
// as a stream error, with no line of its own.
TEST(StructuresSet, DamagedRecordsPassAStreamErrorToTheCaller) {
  // The pen is colour, mode, style, two padding bytes and width: 12 bytes. pen.left(7) keeps only
  // colour, mode, style and one padding byte.
  const QByteArray pen = Bytes().i32(1).u8(4).u8(0).u8(0).u8(0).i32(1).bytes();
  struct Case {
    const char* what;
    QByteArray bytes;
    std::function<void(TStreamReader&)> load;
  } cases[] = {
      {"curve with more points than bytes", Bytes().u16(0).i32(1).u8(0).i32(3).f64(0).f64(0).f64(0).bytes(),
       [](TStreamReader& r) { TKrivkaObrysu::Load(r); }},
      {"outline name longer than the bytes", Bytes().u16(0).i32(1000).u16('A').bytes(),
       [](TStreamReader& r) { TObrysStruktury::Load(r); }},
      {"outline claiming more curves than the bytes", Bytes().u16(0).str("A").u8(0).u8(0).list(500).u16(0).bytes(),
       [](TStreamReader& r) { TObrysStruktury::Load(r); }},
      {"structure cut inside its density", Bytes().u16(0).str("A").u8(0).raw(pen).u16(1000).bytes(),
       [](TStreamReader& r) { TStructura::Load(r); }},
      {"set whose second structure is cut",
       Bytes().str("1.2").i32(0).list(2).u16(0).str("A").u8(0).raw(pen).i32(1000).u8(0).u8(0).u8(0).i32(0)
           .u16(0).str("B").u8(0).raw(pen.left(7)).bytes(),
       [](TStreamReader& r) { TStructury::Load(ClassRefOf<TStructura>(), r); }},
  };
  // Each loader must throw EStreamError and write no error line. For the set this differs from
  // TVemraList::Load above, which swallows a cut item.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStreamReader r(c.bytes);
    error_output::Capture cap;
    EXPECT_THROW(c.load(r), EStreamError);
    EXPECT_EQ(cap.count(), 0);
  }
}

}  // namespace
