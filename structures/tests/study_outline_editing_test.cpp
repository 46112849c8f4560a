// Editing and clean-up of a study's outlines: orphan outlines and empty curves, copying and
// shifting structures, uniting curves, small curves, hole marking and deleting inner curves.
// CTest label: editing
#include "ct/tests/bodymodel_build_support.h"

#include "core/error_output.h"
#include "core/stream.h"
#include "ct/study.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace bodymodel_build_test;

// A study of three transverse slices (0, 5, 10) with the body and structure "Organ".
std::unique_ptr<TCTStudy> Study() {
  auto s = RectStudy({{0}, {5}, {10}});
  // Study starts with the body from RectStudy; "Organ" makes the second structure, which is why
  // CopyStructure expects a count of 2 and slice 0 in OrphanOutlinesAndEmptyCurves holds two
  // outlines.
  s->Struktury_p()->Add(std::make_unique<TStructura>("Organ", uint8_t(ROI), 0, 1.0, true));
  return s;
}

// Puts an outline of `name` with the given curves on slice r, replacing any there.
TObrysStruktury& SetOutline(TCTStudy& s, int r, const QString& name, const std::vector<ArrayOfRPoints>& curves) {
  // Dropping any outline of the same name first keeps one outline per name on the slice, so a
  // second call for the same slice replaces rather than adds.
  s.Rez(r)->ZrusObrysStruktury(name);
  auto o = std::make_unique<TObrysStruktury>(name, true, false, std::make_unique<TVemraList>());
  for (const ArrayOfRPoints& c : curves) o->PridaniKrivky(c, 0);
  // The reference is taken before `o` is handed to the slice, so it does not depend on what
  // PridejObrysStruktury leaves in `o`.
  TObrysStruktury& ref = *o;
  s.Rez(r)->PridejObrysStruktury(o);
  return ref;
}

// Returns each curve's VnitrniKr flag in curve order, so a whole outline can be compared with one
// table row.
std::vector<bool> InnerMarks(const TObrysStruktury& o) {
  std::vector<bool> m;
  for (int i = 0; i < o.PocetKrivek(); ++i) m.push_back(o.Krivka(i).VnitrniKr);
  return m;
}

// kOuter is 16 by 16 around the origin; kHoleA and kHoleB lie inside it in opposite corners and
// apart from each other; kApart touches none of them.
const ArrayOfRPoints kOuter = RectOutline(-8, -8, 8, 8);
const ArrayOfRPoints kHoleA = RectOutline(-6, -6, -2, -2);
const ArrayOfRPoints kHoleB = RectOutline(2, 2, 6, 6);
const ArrayOfRPoints kApart = RectOutline(20, 20, 30, 30);

TEST(StudyOutlineEditing, HoleMarkingTable) {
  struct Case {
    const char* name;
    std::vector<ArrayOfRPoints> curves;
    std::vector<bool> inner;
    bool emental;
  };
  // Expected rows: a curve lying inside another is marked inner whatever its place in the list,
  // and the outline counts as emental exactly when at least one curve is marked.
  const std::vector<Case> cases = {
      {"ring", {kOuter, kHoleA}, {false, true}, true},
      {"ring, hole listed first", {kHoleA, kOuter}, {true, false}, true},
      {"outer with two holes and a separate curve", {kOuter, kHoleA, kApart, kHoleB}, {false, true, false, true}, true},
      {"two separate curves", {kOuter, kApart}, {false, false}, false},
      {"one curve", {kOuter}, {false}, false},
      {"a curve inside another", {kHoleA, RectOutline(-5, -5, -3, -3)}, {false, true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Study();
    TObrysStruktury& o = SetOutline(*s, 1, "Organ", c.curves);
    // Every mark starts true, so rows expecting false (for example "two separate curves" ending
    // false, false) prove the call recomputes marks rather than only setting them.
    for (int i = 0; i < o.PocetKrivek(); ++i) o.Krivka(i).VnitrniKr = true;  // stale marks are cleared
    // The vector is passed in holding 7 and 8 and must come back empty.
    std::vector<int32_t> indexy{7, 8};
    // The lowercase "organ" still finds the outline named "Organ", and the empty slice list lets
    // slice 1 be checked.
    s->KontrolaEmentalu("organ", indexy, {});
    EXPECT_TRUE(indexy.empty());
    EXPECT_EQ(InnerMarks(o), c.inner);
    EXPECT_EQ(o.Emental_p(), c.emental);
  }
}

TEST(StudyOutlineEditing, HoleMarkingOnlyOnTheSlicesAsked) {
  auto s = Study();
  TObrysStruktury& a = SetOutline(*s, 0, "Organ", {kOuter, kHoleA});
  TObrysStruktury& b = SetOutline(*s, 2, "Organ", {kOuter, kHoleA});
  std::vector<int32_t> indexy;
  // Only slice 2 is named, so slice 0 keeps its unmarked state; index 3 lies past the three slices
  // and throws EVemraError.
  s->KontrolaEmentalu("Organ", indexy, {2});
  EXPECT_FALSE(a.Emental_p());
  EXPECT_TRUE(b.Emental_p());
  EXPECT_THROW(s->KontrolaEmentalu("Organ", indexy, {3}), EVemraError);
}

TEST(StudyOutlineEditing, SmallCurves) {
  auto s = Study();
  TObrysStruktury& o = SetOutline(*s, 1, "Organ",
                                  {RectOutline(0, 0, 8, 8), RectOutline(0, 0, 8, 12), {{0, 0}, {50, 0}, {0, 50}},
                                   RectOutline(20, 20, 30, 30), RectOutline(40, 40, 49.99, 49.99)});
  // With limit 10, the 8 by 8 square, the 9.99 by 9.99 square and the three-point triangle are
  // removed, while the 8 by 12 and 10 by 10 rectangles stay in their original order.
  s->VymazaniMiniObrysu("Organ", 10);
  ASSERT_EQ(o.PocetKrivek(), 2);
  EXPECT_EQ(o.Krivka(0).BodyKrivky, RectOutline(0, 0, 8, 12));
  EXPECT_EQ(o.Krivka(1).BodyKrivky, RectOutline(20, 20, 30, 30));  // 10 by 10: not strictly smaller
}

TEST(StudyOutlineEditing, InnerCurvesTable) {
  struct Case {
    const char* name;
    std::vector<ArrayOfRPoints> curves;
    std::vector<ArrayOfRPoints> kept;
  };
  // Expected rows: any curve inside another is deleted whatever its position, and every pair is
  // compared, so kHoleB goes even when kApart comes first.
  const std::vector<Case> cases = {
      {"outer with two holes", {kOuter, kHoleA, kHoleB}, {kOuter}},
      {"hole first", {kHoleA, kOuter, kHoleB}, {kOuter}},
      {"a later pair is examined too", {kApart, kOuter, kHoleB}, {kApart, kOuter}},
      {"nothing nested", {kOuter, kApart}, {kOuter, kApart}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Study();
    TObrysStruktury& o = SetOutline(*s, 0, "Organ", c.curves);
    // An empty slice list reaches slice 0, the only slice holding these curves.
    s->VymazaniVnitrnichKrivek("Organ", {});
    ASSERT_EQ(o.PocetKrivek(), int(c.kept.size()));
    for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(o.Krivka(int(i)).BodyKrivky, c.kept[i]);
  }
}

TEST(StudyOutlineEditing, OrphanOutlinesAndEmptyCurves) {
  auto s = Study();
  // "ORGAN" matches the structure "Organ" without regard to case, so the call finds nothing to
  // remove, returns false, and slice 0 keeps both outlines.
  SetOutline(*s, 0, "ORGAN", {kOuter});
  EXPECT_FALSE(s->ZruseniBezprizornichObrysu());  // every outline belongs and has points
  EXPECT_EQ(s->Rez(0)->PocetObrysu(), 2);

  // "Gone" names no structure, and the emptied second curve on slice 2 has no points; the call
  // must remove both and report true, while the body outline on slice 1 stays.
  SetOutline(*s, 1, "Gone", {kOuter});
  TObrysStruktury& o = SetOutline(*s, 2, "Organ", {kOuter, kHoleA});
  o.Krivka(1).BodyKrivky.clear();
  EXPECT_TRUE(s->ZruseniBezprizornichObrysu());
  EXPECT_FALSE(s->Rez(1)->ExistujeObrysStruktury("Gone"));
  EXPECT_TRUE(s->Rez(1)->ExistujeObrysStruktury(s->Struktury_p()->IDStrukturyTelo()));
  EXPECT_EQ(o.PocetKrivek(), 1);
}

TEST(StudyOutlineEditing, CopyStructure) {
  auto s = Study();
  SetOutline(*s, 0, "Organ", {kOuter});
  SetOutline(*s, 2, "Organ", {kHoleA, kHoleB});

  // The names differ only in case, so copying is a no-op and no structure is added.
  s->KopieStruktury("Organ", "oRGAN");  // the same name: nothing
  EXPECT_EQ(s->Struktury_p()->Count(), 2);

  // Onto an existing structure: its old outline on slice 1 goes, the copies come.
  s->Struktury_p()->Add(std::make_unique<TStructura>("Copy", uint8_t(TV), 0, 1.0, true));
  SetOutline(*s, 1, "Copy", {kApart});
  // Copying onto "Copy" gives it the source's ROI type, drops its slice 1 outline because "Organ"
  // has none there, and puts a separate outline with ID "Copy" and the same curve order on slice
  // 2.
  s->KopieStruktury("Organ", "Copy");
  ASSERT_EQ(s->Struktury_p()->Count(), 3);
  const TStructura* copy = s->Struktury_p()->ZiskejStrukturu("Copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTypStruktury(), ROI);
  EXPECT_FALSE(s->Rez(1)->ExistujeObrysStruktury("Copy"));
  ASSERT_TRUE(s->Rez(2)->ExistujeObrysStruktury("Copy"));
  const TObrysStruktury* c2 = s->Rez(2)->ZiskejObrysStruktury("Copy");
  EXPECT_EQ(c2->IDStruktury_p(), "Copy");
  ASSERT_EQ(c2->PocetKrivek(), 2);
  EXPECT_NE(c2, s->Rez(2)->ZiskejObrysStruktury("Organ"));
  EXPECT_EQ(c2->Krivka(1).BodyKrivky, kHoleB);

  // A source that does not exist: one line, and the destination is kept.
  error_output::Capture errors;
  // A missing source logs one line under the procedure name PresunStruktury and leaves "Copy" and
  // its outlines untouched.
  s->KopieStruktury("Missing", "Copy");
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.line(0).rfind("Class: TCTStudy, Procedure: PresunStruktury; Error: ", 0), 0u);
  EXPECT_TRUE(s->Struktury_p()->ExistujeTatoStruktura("Copy"));
  EXPECT_TRUE(s->Rez(2)->ExistujeObrysStruktury("Copy"));
}

TEST(StudyOutlineEditing, ShiftUniteAndSmooth) {
  auto s = Study();
  SetOutline(*s, 0, "Organ", {RectOutline(0, 0, 10, 10), RectOutline(5, 5, 15, 15)});
  SetOutline(*s, 1, "Organ", {RectOutline(0, 0, 10, 10), RectOutline(5, 5, 15, 15)});

  // Only slice 1 is united: its two overlapping squares merge into one curve, and slice 0 keeps
  // two.
  s->SjednoceniKrivekStruktury("Organ", {1});
  EXPECT_EQ(s->Rez(0)->ZiskejObrysStruktury("Organ")->PocetKrivek(), 2);
  EXPECT_EQ(s->Rez(1)->ZiskejObrysStruktury("Organ")->PocetKrivek(), 1);
  {
    error_output::Capture errors;
    // Slice index -1 is rejected with a single logged line.
    s->SjednoceniKrivekStruktury("Organ", {-1});
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.line(0).rfind("Class: TCTStudy, Procedure: SjednoceniKrivekStruktury; Error: ", 0), 0u);
  }

  // Every structure is shifted, including the body: (0, 0, 10, 10) becomes (3, -2, 13, 8), and the
  // body's rectangle on slice 2 ends at (-7, -12, 13, 8).
  s->PosunStruktur(3, -2);
  EXPECT_EQ(s->Rez(0)->ZiskejObrysStruktury("Organ")->Krivka(0).BodyKrivky, RectOutline(3, -2, 13, 8));
  const QString body = s->Struktury_p()->IDStrukturyTelo();
  EXPECT_EQ(s->Rez(2)->ZiskejObrysStruktury(body)->Krivka(0).BodyKrivky, RectOutline(-7, -12, 13, 8));

  // Smoothing one slice leaves the others; no slice smooths every transverse slice.
  ArrayOfRPoints zigzag;
  // 24 vertices every 15 degrees alternate between radius 14 and 10, and the first point is
  // repeated at the end to close the curve.
  for (int i = 0; i < 24; ++i) {
    const double r = i % 2 ? 10 : 14, t = i * 3.14159265358979 / 12;
    zigzag.push_back({r * std::cos(t), r * std::sin(t)});
  }
  zigzag.push_back(zigzag.front());
  SetOutline(*s, 2, "Organ", {zigzag});
  // Smoothing slice 0 alone must leave slice 2's zigzag point for point the same.
  s->VyhlazeniStruktury(s->Rez(0), "Organ", 0);
  EXPECT_EQ(s->Rez(2)->ZiskejObrysStruktury("Organ")->Krivka(0).BodyKrivky, zigzag);
  // nullptr for the slice means every transverse slice, so slice 2's zigzag changes.
  s->VyhlazeniStruktury(nullptr, "Organ", 0);
  EXPECT_NE(s->Rez(2)->ZiskejObrysStruktury("Organ")->Krivka(0).BodyKrivky, zigzag);
}

}  // namespace
