// The structure outlines of a slice: finding, adding, replacing and removing them, and the edits.
// CTest label: slices
#include "core/error_output.h"
#include "core/tests/record_test_support.h"
#include "ct/slice.h"
#include "geometry/contour_tests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using record_test::SaveBytes;

// Five points, the last repeating the first, so the square is closed: up from (x0, y0), then
// right, then down. Square(0, 0, 10) spans 0..10 on both axes.
ArrayOfRPoints Square(double x0, double y0, double side) {
  return {{x0, y0}, {x0, y0 + side}, {x0 + side, y0 + side}, {x0 + side, y0}, {x0, y0}};
}

// n points on a circle, closed.
ArrayOfRPoints Circle(double cx, double cy, double r, int n) {
  ArrayOfRPoints c;
  // The loop runs n + 1 times, so the result has n + 1 points. Circle(0, 0, 10, 40) gives 41
  // points and Circle(0, 0, 10, 19) gives 20, which are the two smoothing limits tested below.
  for (int i = 0; i <= n; ++i) {
    // The negative angle walks the circle clockwise, the same turning direction as Square.
    const double a = -2 * std::numbers::pi * i / n;
    c.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  // cos and sin at -2π do not land exactly on the first point, so the closing point is copied to
  // make the curve exactly closed.
  c.back() = c.front();
  return c;
}

// The two false flags and the curve's third argument are passed as they stand. Each pair supplies
// a curve's ID and its points, in the order given.
std::unique_ptr<TObrysStruktury> Outline(const QString& name, std::vector<std::pair<int, ArrayOfRPoints>> curves) {
  auto o = std::make_unique<TObrysStruktury>(name, false, false);
  for (auto& [id, pts] : curves) o->Krivky.Add(std::make_unique<TKrivkaObrysu>(id, pts, false));
  return o;
}

// PridejObrysStruktury takes the pointer by reference and releases it only when it accepts the
// outline. An accepted outline therefore leaves the caller holding null.
void Add(TCTRez& r, std::unique_ptr<TObrysStruktury> o) {
  r.PridejObrysStruktury(o);
  // ASSERT in a void helper returns only from the helper, but the failure still fails the calling
  // test.
  ASSERT_EQ(o, nullptr);
}

// IDs are collected in stored order, so comparisons check the order of the curves as well as which
// curves are present.
std::vector<int32_t> Ids(const TObrysStruktury& o) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < o.PocetKrivek(); ++i) ids.push_back(o.Krivka(i).ID);
  return ids;
}

// --- Finding, adding, replacing, removing ----------------------------------------------------

TEST(SliceOutlines, PridejKeepsOneOutlinePerNameIgnoringAsciiCase) {
  TCTRez r;
  Add(r, Outline("Body", {{1, Square(0, 0, 10)}}));
  auto second = Outline("BODY", {{1, Square(0, 0, 5)}});
  const TObrysStruktury* p = second.get();
  // "BODY" differs from "Body" only in ASCII case, so it counts as a duplicate and is refused, and
  // ownership stays with the caller.
  r.PridejObrysStruktury(second);
  EXPECT_EQ(second.get(), p);  // the caller keeps it
  EXPECT_EQ(r.PocetObrysu(), 1);
  // Lookup by name is case-insensitive too, and returns the address of the outline the slice
  // holds, not a copy.
  EXPECT_EQ(r.ZiskejObrysStruktury(QStringLiteral("bOdY")), &r.Obrys(0));
  EXPECT_TRUE(r.ExistujeObrysStruktury(QStringLiteral("body")));
  // Only the whole name matches: the prefix "Bod" does not, nor does a name differing by a
  // non-ASCII letter.
  EXPECT_FALSE(r.ExistujeObrysStruktury(QStringLiteral("Bod")));
  EXPECT_FALSE(r.ExistujeObrysStruktury(QString::fromUtf8("Bódy")));
  EXPECT_EQ(r.ZiskejKrivkuStruktury(QStringLiteral("BODY"), 1), Square(0, 0, 10));
  // An unknown curve ID, or an unknown outline name, both give an empty point array rather than an
  // error.
  EXPECT_TRUE(r.ZiskejKrivkuStruktury(QStringLiteral("Body"), 2).empty());
  EXPECT_TRUE(r.ZiskejKrivkuStruktury(QStringLiteral("Lung"), 1).empty());
}

TEST(SliceOutlines, NahradReplacesInPlaceOnlyAnExistingName) {
  TCTRez r;
  Add(r, Outline("A", {{1, Square(0, 0, 1)}}));
  Add(r, Outline("B", {{1, Square(0, 0, 2)}}));
  Add(r, Outline("C", {{1, Square(0, 0, 3)}}));

  auto b2 = Outline("b", {{7, Square(0, 0, 9)}});
  const TObrysStruktury* p = b2.get();
  // "b" matches "B", so the new outline replaces it at index 1 and the slice takes ownership; the
  // order A, B, C is kept.
  r.NahradObrysStruktury(b2);
  EXPECT_EQ(b2, nullptr);
  ASSERT_EQ(r.PocetObrysu(), 3);
  EXPECT_EQ(&r.Obrys(1), p);
  EXPECT_EQ(Ids(r.Obrys(1)), std::vector<int32_t>{7});

  auto d = Outline("D", {});
  // No outline is named "D", so nothing is replaced and the caller keeps d.
  r.NahradObrysStruktury(d);
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(r.PocetObrysu(), 3);

  // self wraps an outline the slice already owns. Replacing an outline with itself must release
  // self, otherwise both owners would delete the same object at scope end.
  std::unique_ptr<TObrysStruktury> self(&r.Obrys(2));  // the outline the slice already holds
  r.NahradObrysStruktury(self);
  EXPECT_EQ(self, nullptr);
  EXPECT_EQ(r.Obrys(2).IDStruktury, "C");
  EXPECT_EQ(r.PocetObrysu(), 3);
}

TEST(SliceOutlines, RemovingTheLastCurveRemovesTheOutline) {
  TCTRez r;
  Add(r, Outline("A", {{1, Square(0, 0, 1)}, {2, Square(5, 0, 1)}}));
  Add(r, Outline("B", {{1, Square(0, 0, 2)}}));
  // Removing curve 1 of A leaves only curve 2, and A stays because it still has a curve.
  r.ZrusKrivkuStruktury(QStringLiteral("a"), 1);
  EXPECT_EQ(Ids(*r.ZiskejObrysStruktury(QStringLiteral("A"))), std::vector<int32_t>{2});
  r.ZrusKrivkuStruktury(QStringLiteral("A"), 9);  // no such curve
  EXPECT_TRUE(r.ExistujeObrysStruktury(QStringLiteral("A")));
  // B held a single curve, so removing it removes the whole outline.
  r.ZrusKrivkuStruktury(QStringLiteral("B"), 1);
  EXPECT_FALSE(r.ExistujeObrysStruktury(QStringLiteral("B")));
  // Removing from a missing outline, or removing an outline twice, is expected to pass quietly.
  r.ZrusKrivkuStruktury(QStringLiteral("missing"), 1);
  r.ZrusObrysStruktury(QStringLiteral("A"));
  EXPECT_EQ(r.PocetObrysu(), 0);
  r.ZrusObrysStruktury(QStringLiteral("A"));
}

TEST(SliceOutlines, InterpolationFlagOfOneCurveOrAll) {
  TCTRez r;
  Add(r, Outline("A", {{1, Square(0, 0, 1)}, {2, Square(5, 0, 1)}, {3, Square(9, 0, 1)}}));
  r.SetInterpolaceProKrivku(QStringLiteral("A"), 2, true);
  EXPECT_FALSE(r.KrivkaJeInterpolovana(QStringLiteral("A"), 1));
  EXPECT_TRUE(r.KrivkaJeInterpolovana(QStringLiteral("a"), 2));
  r.SetInterpolaceProKrivku(QStringLiteral("A"), 0, true);
  for (int id : {1, 2, 3}) EXPECT_TRUE(r.KrivkaJeInterpolovana(QStringLiteral("A"), id)) << id;
  r.SetInterpolaceProKrivku(QStringLiteral("A"), -1, false);
  for (int id : {1, 2, 3}) EXPECT_FALSE(r.KrivkaJeInterpolovana(QStringLiteral("A"), id)) << id;
  // An unknown curve, or an unknown outline, reads as not interpolated, and setting the flag on an
  // unknown outline has no effect.
  EXPECT_FALSE(r.KrivkaJeInterpolovana(QStringLiteral("A"), 4));
  EXPECT_FALSE(r.KrivkaJeInterpolovana(QStringLiteral("B"), 1));
  r.SetInterpolaceProKrivku(QStringLiteral("B"), 0, true);
}

TEST(SliceOutlines, VybranaKrivkaStrukturyPicksTheNearestContainingCurve) {
  TCTRez r;
  Add(r, Outline("Body", {{4, Square(-50, -50, 100)}}));
  Add(r, Outline("Lung", {{1, Square(40, 40, 5)}, {2, Square(-10, -10, 20)}, {3, Square(-5, -5, 10)}}));
  // Point (0, 0) lies in Body 4, Lung 2, Lung 3 and Copy 8. The expected answer is Lung 2, so the
  // earlier outline Lung wins the tie with Copy.
  Add(r, Outline("Copy", {{8, Square(-10, -10, 20)}}));  // same curve as Lung 2: a tie
  struct Case {
    TPointR p;
    const char* name;  // none: no outline
    int32_t id;
  } cases[] = {
      {{0, 0}, "Lung", 2},    // Lung's first containing curve is 2, nearer than the body's points
      {{-30, 30}, "Body", 4},
      {{42, 42}, "Lung", 1},
      {{70, 70}, nullptr, -99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "none");
    // The -99 start value shows that a miss leaves id untouched: at (70, 70) no curve contains the
    // point and id must stay -99.
    int32_t id = -99;
    const TObrysStruktury* o = r.VybranaKrivkaStruktury(c.p, id);
    if (!c.name) {
      EXPECT_EQ(o, nullptr);
    } else {
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(o->IDStruktury, c.name);
    }
    EXPECT_EQ(id, c.id);
  }
}

TEST(SliceOutlines, BodJeVRovineRezuRoundsHalvesToEven) {
  // The plane selects which coordinate of the point is compared with the slice coordinate rounded
  // half to even: z for transverse, x for sagittal, y for frontal. Thus 12.5 rounds to 12, 13.5 to
  // 14, -0.5 to 0 and -7.6 to -8. Oblique and portfilm never match.
  struct Case {
    TypRoviny plane;
    double coordinate;
    T3DPoint b;
    bool in;
  } cases[] = {
      {transverzalni, 12.5, {0, 0, 12}, true},
      {transverzalni, 12.5, {0, 0, 13}, false},
      {transverzalni, 13.5, {0, 0, 14}, true},
      {transverzalni, -0.5, {0, 0, 0}, true},
      {transverzalni, 12.5, {12, 12, 0}, false},
      {sagitalni, 12.5, {12, 0, 0}, true},
      {sagitalni, 12.5, {0, 12, 12}, false},
      {frontalni, -7.6, {0, -8, 0}, true},
      {frontalni, -7.6, {-8, 0, -8}, false},
      {sikma, 0, {0, 0, 0}, false},
      {portfilm, 0, {0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.plane) << " at " << c.coordinate);
    TCTRez r;
    r.IdentifikaceRezu.Rovina = c.plane;
    r.IdentifikaceRezu.Souradnice = c.coordinate;
    EXPECT_EQ(r.BodJeVRovineRezu(c.b), c.in);
  }
}

// --- Edits ----------------------------------------------------------------------------------

TEST(SliceOutlines, SmoothingLimits) {
  // circle has 41 points and is smoothed; small has 20 and is left as it is.
  const ArrayOfRPoints circle = Circle(0, 0, 10, 40), small = Circle(0, 0, 10, 19);  // 20 points
  const ArrayOfRPoints triangle{{0, 0}, {10, 0}, {0, 10}};
  struct Case {
    const char* what;
    std::vector<std::pair<int, ArrayOfRPoints>> curves;
    int idk;
    // An empty ids list means that every curve of S was deleted, which also removes the outline;
    // curves of three points are deleted rather than smoothed.
    std::vector<int32_t> ids;  // empty: the outline is gone
    std::vector<bool> changed;
  } cases[] = {
      {"20 points unchanged", {{1, small}}, 1, {1}, {false}},
      {"41 points smoothed", {{1, circle}, {2, circle}}, 1, {1, 2}, {true, false}},
      {"all curves", {{1, circle}, {2, small}}, 0, {1, 2}, {true, false}},
      {"three points deleted", {{1, triangle}, {2, circle}}, 1, {2}, {false}},
      {"all three-point curves deleted", {{1, triangle}, {2, triangle}}, 0, {}, {}},
      {"only curve deleted", {{5, triangle}}, 5, {}, {}},
      {"no such curve", {{1, triangle}}, 3, {1}, {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TCTRez r;
    Add(r, Outline("S", c.curves));
    // Outline T holds a three-point curve, so its survival shows that smoothing touched only S.
    Add(r, Outline("T", {{1, triangle}}));
    r.SmoothKrivkyStruktury(QStringLiteral("s"), c.idk);
    EXPECT_TRUE(r.ExistujeObrysStruktury(QStringLiteral("T")));
    const TObrysStruktury* o = r.ZiskejObrysStruktury(QStringLiteral("S"));
    if (c.ids.empty()) {
      EXPECT_EQ(o, nullptr);
      continue;
    }
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Ids(*o), c.ids);
    for (size_t i = 0; i < c.ids.size(); ++i) {
      // Finds the original points of the curve now at position i by its ID. The fallback to the
      // first curve is reached only if that ID was not among the inputs.
      const ArrayOfRPoints& before = [&]() -> const ArrayOfRPoints& {
        for (const auto& [id, pts] : c.curves)
          if (id == c.ids[i]) return pts;
        return c.curves[0].second;
      }();
      EXPECT_EQ(o->Krivka(int32_t(i)).BodyKrivky != before, bool(c.changed[i])) << i;
    }
  }
  // A smoothed circle stays a closed curve of the same count, pulled slightly inwards.
  TCTRez r;
  Add(r, Outline("S", {{1, circle}}));
  r.SmoothKrivkyStruktury(QStringLiteral("S"), 0);
  const ArrayOfRPoints& s = r.Obrys(0).Krivka(0).BodyKrivky;
  ASSERT_EQ(s.size(), circle.size());
  for (const TPointR& p : s) {
    EXPECT_LT(std::hypot(p.X, p.Y), 10.0);
    EXPECT_GT(std::hypot(p.X, p.Y), 9.9);
  }
}

TEST(SliceOutlines, MirroringActsOnEveryOutline) {
  struct Case {
    bool horz, vert;
    TPointR expected;
  } cases[] = {{true, true, {-3, -4}}, {true, false, {-3, 4}}, {false, true, {3, -4}}, {false, false, {3, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.horz << c.vert);
    TCTRez r;
    Add(r, Outline("A", {{1, {{3, 4}}}}));
    // B also holds an empty curve 2, which the mirroring must pass over; the origin point stays at
    // (0, 0).
    Add(r, Outline("B", {{1, {{3, 4}, {0, 0}}}, {2, {}}}));
    r.ZrcadleniStruktur(c.horz, c.vert);
    EXPECT_EQ(r.Obrys(0).Krivka(0).BodyKrivky[0], c.expected);
    EXPECT_EQ(r.Obrys(1).Krivka(0).BodyKrivky[0], c.expected);
    EXPECT_EQ(r.Obrys(1).Krivka(0).BodyKrivky[1], (TPointR{0, 0}));
  }
}

TEST(SliceOutlines, ShiftOfAllOutlinesMovesEveryPoint) {
  TCTRez r;
  Add(r, Outline("A", {{1, Square(0, 0, 10)}, {2, Square(20, 0, 1)}}));
  Add(r, Outline("B", {{1, {{-1, -2}}}}));
  // The true flag shifts every outline: Square(0, 0, 10) becomes Square(2.5, -1, 10), and the
  // single point (-1, -2) becomes (1.5, -3).
  r.PosunutiStruktur(2.5, -1, true);
  EXPECT_EQ(r.Obrys(0).Krivka(0).BodyKrivky, Square(2.5, -1, 10));
  EXPECT_EQ(r.Obrys(0).Krivka(1).BodyKrivky, Square(22.5, -1, 1));
  EXPECT_EQ(r.Obrys(1).Krivka(0).BodyKrivky, (ArrayOfRPoints{{1.5, -3}}));
}

// A slice without study has no drawn structures: the edits of drawn structures leave it as it is.
TEST(SliceOutlines, EditsOfDrawnStructuresLeaveASliceWithoutStudyUnchanged) {
  TCTRez r;
  Add(r, Outline("Body", {{1, Square(0, 0, 20)}}));
  Add(r, Outline("PTV", {{1, Square(5, 5, 5)}, {2, Circle(30, 30, 4, 30)}}));
  // The serialised bytes of the slice are compared after each edit, so any change to any outline
  // would show. The error capture checks that no edit logs an error either.
  const QByteArray before = SaveBytes(r);
  const std::pair<const char*, std::function<void()>> edits[] = {
      {"stretch", [&] { r.ZvetseniStruktur(10, 5); }},
      {"shrink", [&] { r.ZmenseniStruktur(2, 2); }},
      {"rotate", [&] { r.RotaceStruktur({1, 1}, 0.7); }},
      {"partial shift", [&] { r.PosunutiStruktur(3, 3, false); }},
  };
  error_output::Capture cap;
  for (const auto& [what, edit] : edits) {
    SCOPED_TRACE(what);
    edit();
    EXPECT_EQ(SaveBytes(r), before);
  }
  EXPECT_EQ(cap.count(), 0);
}

TEST(SliceOutlines, AnOutlineListWithAForeignItemStopsAnEditWithOneLine) {
  TCTRez r;
  Add(r, Outline("A", {{1, {{1, 1}}}}));
  // A TStructura that is not an outline sits between two outlines. Each edit logs one line and
  // stops there: A, before it, is already mirrored and C, after it, is not.
  r.ObrysyStruktur.Add(std::make_unique<TStructura>());
  r.ObrysyStruktur.Add(Outline("C", {{1, {{1, 1}}}}));
  error_output::Capture cap;
  r.ZrcadleniStruktur(true, false);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0).rfind("Class: TCTRez, Procedure: ZrcadleniStruktur; Error ", 0), 0u) << cap.line(0);
  EXPECT_EQ(r.Obrys(0).Krivka(0).BodyKrivky[0], (TPointR{-1, 1}));  // edited before the failure
  EXPECT_EQ(r.Obrys(2).Krivka(0).BodyKrivky[0], (TPointR{1, 1}));   // left as it was
  // A second edit logs a second line with its own procedure name.
  r.PosunutiStruktur(1, 1, true);
  EXPECT_EQ(cap.count(), 2);
  EXPECT_EQ(cap.line(1).rfind("Class: TCTRez, Procedure: PosunutiStruktur; Error ", 0), 0u) << cap.line(1);

  int32_t id = -5;
  // The search logs with the "function:" prefix instead of "Procedure:", returns null and leaves
  // id at -5.
  EXPECT_EQ(r.VybranaKrivkaStruktury({1, 1}, id), nullptr);
  EXPECT_EQ(id, -5);
  ASSERT_EQ(cap.count(), 3);
  EXPECT_EQ(cap.line(2).rfind("Class: TCTRez, function: VybranaKrivkaStruktury; ", 0), 0u) << cap.line(2);
}

TEST(SliceOutlines, SlouceniMergesOverlappingCurvesInOnePass) {
  const ArrayOfRPoints triangle{{8, 8}, {30, 8}, {8, 30}, {8, 8}};  // closed: four points
  struct Case {
    const char* what;
    std::vector<std::pair<int, ArrayOfRPoints>> curves;
    std::vector<int32_t> ids;
  } cases[] = {
      {"overlapping squares", {{1, Square(0, 0, 10)}, {2, Square(5, 5, 10)}}, {1}},
      {"disjoint squares", {{1, Square(0, 0, 10)}, {2, Square(20, 0, 10)}}, {1, 2}},
      {"squares touching at a corner", {{1, Square(0, 0, 10)}, {2, Square(10, 10, 10)}}, {1, 2}},
      {"squares sharing an edge", {{1, Square(0, 0, 10)}, {2, Square(10, 0, 10)}}, {1}},
      {"an empty curve merges away", {{1, Square(0, 0, 10)}, {2, {}}}, {1}},
      {"a triangle takes part", {{1, Square(0, 0, 10)}, {2, triangle}}, {1}},
      {"later curve merges into the nearest earlier one", {{3, Square(0, 0, 10)}, {1, Square(30, 0, 10)}, {2, Square(35, 5, 10)}}, {3, 1}},
      {"merged curve takes the earlier place", {{1, Square(0, 0, 10)}, {2, Square(20, 0, 10)}, {3, Square(15, 0, 7)}}, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TCTRez r;
    Add(r, Outline("S", c.curves));
    // The flag is set on the first curve so that its survival on the merged result can be checked.
    r.Obrys(0).Krivka(0).Interpol = true;
    r.SlouceniKrivekObrysu(QStringLiteral("s"));
    EXPECT_EQ(Ids(r.Obrys(0)), c.ids);
    EXPECT_TRUE(r.Obrys(0).Krivka(0).Interpol);  // the earlier curve keeps its flags
  }
  TCTRez r;
  Add(r, Outline("S", {{1, Square(0, 0, 10)}, {2, Square(5, 5, 10)}}));
  r.SlouceniKrivekObrysu(QStringLiteral("S"));
  const TObrysStruktury& o = r.Obrys(0);
  // The union of 0..10 and 5..15 frames as Left 0, Top 15, Right 15, Bottom 0. (12, 12) lies in
  // the second square, while (12, 2) lies in neither square.
  EXPECT_EQ(o.RamecekObrStr(1), (TRectR{0, 15, 15, 0}));
  EXPECT_TRUE(o.UvnitrStruktury({12, 12}));
  EXPECT_FALSE(o.UvnitrStruktury({12, 2}));
}

TEST(SliceOutlines, ClippingByAStructureTakesEveryCurve) {
  const ArrayOfRPoints nk = Square(0, 0, 10);
  struct Case {
    const char* what;
    // Per the cases, typ 1 is union, 2 is intersection and 3 is difference of NK with the curves
    // of OT.
    uint8_t typ;
    std::vector<std::pair<int, ArrayOfRPoints>> ot;
    size_t count;
    TRectR extent;  // of all resulting curves together
    double area;
  } cases[] = {
      {"difference, disjoint", 3, {{1, Square(20, 0, 5)}}, 1, {0, 10, 10, 0}, 100},
      {"intersection, disjoint", 2, {{1, Square(20, 0, 5)}}, 0, {}, 0},
      {"union, disjoint: NK alone", 1, {{1, Square(20, 0, 5)}}, 1, {0, 10, 10, 0}, 100},
      {"difference, overlapping", 3, {{1, Square(5, -5, 10)}}, 1, {0, 10, 10, 0}, 75},
      {"intersection, overlapping", 2, {{1, Square(5, -5, 10)}}, 1, {5, 5, 10, 0}, 25},
      {"union, overlapping", 1, {{1, Square(5, -5, 10)}}, 1, {0, 10, 15, -5}, 175},
      {"difference covering NK", 3, {{1, Square(-5, -5, 20)}}, 0, {}, 0},
      {"intersection inside NK", 2, {{1, Square(2, 2, 3)}}, 1, {2, 5, 5, 2}, 9},
      {"several curves: each piece", 2, {{1, Square(6, -5, 10)}, {2, Square(2, 2, 3)}}, 2, {2, 5, 10, 0}, 29},
      {"several curves: a disjoint last adds nothing", 2, {{1, Square(2, 2, 3)}, {2, Square(20, 0, 5)}}, 1, {2, 5, 5, 2}, 9},
      {"several curves: a difference kept past a disjoint last", 3, {{1, Square(5, -5, 10)}, {2, Square(20, 0, 5)}}, 1,
       {0, 10, 10, 0}, 75},
      {"short curves are skipped", 2, {{1, Square(2, 2, 3)}, {2, {{0, 0}, {5, 5}}}}, 1, {2, 5, 5, 2}, 9},
      {"no curves: a difference leaves NK", 3, {}, 1, {0, 10, 10, 0}, 100},
      {"no curves: an intersection leaves nothing", 2, {}, 0, {}, 0},
  };
  // One slice serves every case, since clipping works only on its arguments here.
  TCTRez r;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ot = Outline("OT", c.ot);
    const D2ArrayOfRPoints res = r.OriznutiKrivkyStrukturou(c.typ, ot.get(), nk);
    ASSERT_EQ(res.size(), c.count);
    if (res.empty()) continue;
    TObrysStruktury probe(QStringLiteral("R"), false, false);
    double area = 0;
    for (const ArrayOfRPoints& k : res) {
      // Each resulting curve is added to a probe outline so that RamecekObrStr(-1) gives the
      // extent of all curves together.
      probe.PridaniKrivky(k, 0);
      double a = 0;
      // Shoelace sum: the curves are closed, so the pairs up to the last point cover every edge.
      // For NK minus Square(5, -5, 10), the area is 100 - 25 = 75.
      for (size_t i = 0; i + 1 < k.size(); ++i) a += k[i].X * k[i + 1].Y - k[i + 1].X * k[i].Y;
      area += std::fabs(a) / 2;
    }
    // The boolean snaps its points to a fine grid.
    const TRectR e = probe.RamecekObrStr(-1);
    EXPECT_NEAR(e.Left, c.extent.Left, 1e-9);
    EXPECT_NEAR(e.Top, c.extent.Top, 1e-9);
    EXPECT_NEAR(e.Right, c.extent.Right, 1e-9);
    EXPECT_NEAR(e.Bottom, c.extent.Bottom, 1e-9);
    EXPECT_NEAR(area, c.area, 1e-6);
  }
  // A null structure, or an empty NK curve, gives no curves, even for a difference.
  EXPECT_TRUE(r.OriznutiKrivkyStrukturou(3, nullptr, nk).empty());
  EXPECT_TRUE(r.OriznutiKrivkyStrukturou(3, Outline("OT", {{1, Square(0, 0, 3)}}).get(), {}).empty());
}

}  // namespace
