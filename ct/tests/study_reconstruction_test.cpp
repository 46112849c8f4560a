// Slices reconstructed from the transverse slices: matrices, kinds, windows, outlines, failures.
// CTest label: reconstruction
#include "core/error_output.h"
#include "ct/study.h"
#include "geometry/points.h"

#include <gtest/gtest.h>

namespace {

// A matrix over x, y in -5..5 with 1 mm pixels: pixel (i, j) = base + j.
std::unique_ptr<TCTMaticeObjekt> Ramp(int base, TCTWindow w = {}) {
  // The rectangle -5..5 with 1 mm pixels gives 10 rows and 10 columns. Column j carries base + j
  // in every row.
  auto m = std::make_unique<TCTMaticeObjekt>(TRectR{-5, 5, 5, -5}, TPointR{1, 1});
  for (int i = 0; i < m->Rows(); ++i)
    for (int j = 0; j < m->Columns(); ++j) m->Matice[size_t(i)][size_t(j)] = uint16_t(base + j);
  m->CTWindow = w;
  return m;
}

// The first point is repeated at the end, so the curve is closed: x from x0 to x1, y from -3 to 3.
ArrayOfRPoints Square(double x0, double x1) { return {{x0, -3}, {x0, 3}, {x1, 3}, {x1, -3}, {x0, -3}}; }

// Transverse slices at the given z, slice s carrying raw CT 100 (s + 1) + column; MR, PET and
// paint matrices on every slice from firstOther on.
std::unique_ptr<TCTStudy> Study(std::vector<double> zs, int firstOther = 0) {
  auto st = std::make_unique<TCTStudy>();
  for (size_t s = 0; s < zs.size(); ++s) {
    auto r = std::make_unique<TCTRez>(st.get());
    r->setSouradnice_p(zs[s]);
    TCTWindow w;
    // Only the second slice has a window. The frontal test can therefore see that the result's
    // window does not come from the first slice.
    if (s == 1) w.LowLevel = 10, w.HighLevel = 20;
    r->SetCTMatici(Ramp(100 * int(s + 1), w), CTM_R);
    if (int(s) >= firstOther) {
      r->SetCTMatici(Ramp(1000), CTM_NMR);
      r->SetCTMatici(Ramp(2000), CTM_PET);
      r->SetCTMatici(Ramp(3000), CTM_Paint);
    }
    st->AddRez(std::move(r));
  }
  return st;
}

TEST(StudyReconstruction, FrontalRowsInterpolateBetweenSlices) {
  auto st = Study({0, 5, 10});
  // With slices at 0, 5 and 10, the frontal plane y = 0 has row i at z = 10 - i, so ten rows span
  // z = 10 down to 1.
  auto r = st->RekonstrukceRezu(frontalni, 0.0, false, TKombinaceMatic{1, 0, 0, 0});
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->Rekonstrukce);
  EXPECT_EQ(r->TypeOfSlice(), frontalni);
  const TCTMaticeObjekt* m = r->GetCTMatici(CTM_R);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->Rows(), 10);
  EXPECT_EQ(m->ZarMM.Bottom, 0);
  EXPECT_EQ(m->ZarMM.Top, 10);
  for (int j = 0; j < m->Columns(); ++j) {
    EXPECT_EQ(m->Matice[0][size_t(j)], 300 + j);  // z = 10, the last slice alone
    EXPECT_EQ(m->Matice[7][size_t(j)], 160 + j);  // z = 3: 0.4 of z = 0, 0.6 of z = 5
    EXPECT_EQ(m->Matice[9][size_t(j)], 120 + j);  // z = 1; z = 0 falls on no row
  }
  EXPECT_EQ(m->CTWindow.HighLevel, 20);  // the first slice's window is (0, 0)
}

TEST(StudyReconstruction, SagittalColumnsInterpolateBetweenSlices) {
  auto st = Study({0, 5, 10});
  auto r = st->RekonstrukceRezu(sagitalni, 2.0, false, TKombinaceMatic{1, 0, 0, 0});
  ASSERT_NE(r, nullptr);
  const TCTMaticeObjekt* m = r->GetCTMatici(CTM_R);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->Columns(), 10);
  ASSERT_EQ(m->Rows(), 10);
  // x = 2 is column 7 of the transverse matrices.
  for (int i = 0; i < m->Rows(); ++i) {
    // Column j lies at z = j. Column 3 gives 0.4·107 + 0.6·207 = 167, and column 5 falls exactly
    // on the slice at z = 5.
    EXPECT_EQ(m->Matice[size_t(i)][0], 107);
    EXPECT_EQ(m->Matice[size_t(i)][3], 167);
    EXPECT_EQ(m->Matice[size_t(i)][5], 207);
  }
}

TEST(StudyReconstruction, KindsOfAViewScheme) {
  struct Case {
    TSchemaKukatka k;
    bool ct, mr, pet, paint;
  };
  // Each row gives a view scheme and which of the four matrices it must build, the same for
  // sagittal and frontal planes. For example, four CT_T entries build none, but one NMR_T among
  // them adds both CT and MR.
  const Case cases[] = {
      {{CT_T, CT_T, CT_T, CT_T}, false, false, false, false},
      {{CT_T, NMR_T, CT_T, CT_T}, true, true, false, false},
      {{NMR_T, PET_T, CTPaint_T, CTahe_T}, false, true, true, false},
      {{NMR_T, NMR_T, CTPaint_T, CTahe_T}, false, true, false, true},
      {{CTraw_T, PET_T, CTPaint_T, CTahe_T}, true, false, true, true},
      {{CTahe_T, CTahe_T, NMR_T, NMR_T}, false, false, false, false},
  };
  auto st = Study({0, 5, 10});
  for (TypRoviny tr : {sagitalni, frontalni})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << int(tr) << " " << int(c.k[0]) << int(c.k[1]) << int(c.k[2]) << int(c.k[3]));
      auto r = st->RekonstrukceRezu(tr, 0.0, false, c.k);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->GetCTMatici(CTM_R) != nullptr, c.ct);
      EXPECT_EQ(r->GetCTMatici(CTM_NMR) != nullptr, c.mr);
      EXPECT_EQ(r->GetCTMatici(CTM_PET) != nullptr, c.pet);
      EXPECT_EQ(r->GetCTMatici(CTM_Paint) != nullptr, c.paint);
    }
}

TEST(StudyReconstruction, KindMissingOnTheFirstSliceIsNotBuilt) {
  // Slice 0 carries only CT. Although all four matrices are requested and slices 1 and 2 hold MR
  // and PET, only CT may be built.
  auto st = Study({0, 5, 10}, 1);
  auto r = st->RekonstrukceRezu(frontalni, 0.0, false, TKombinaceMatic{1, 1, 1, 1});
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->GetCTMatici(CTM_R), nullptr);
  EXPECT_EQ(r->GetCTMatici(CTM_NMR), nullptr);
  EXPECT_EQ(r->GetCTMatici(CTM_PET), nullptr);
}

TEST(StudyReconstruction, SchemeExtentFollowsTheStudyBox) {
  auto st = Study({0, 5, 10});
  // The box's y range -3..1 and x range -2..4 are narrower than the matrices' -5..5. The scheme
  // form's extents must therefore come from the box and not from the slices.
  st->_3DRect = {{-2, -3, 0}, {4, 1, 10}};
  auto r = st->RekonstrukceRezu(sagitalni, 0.0, false, TSchemaKukatka{CT_T, NMR_T, CT_T, CT_T});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetCTMatici(CTM_R)->ZarMM.Bottom, -3);
  EXPECT_EQ(r->GetCTMatici(CTM_R)->ZarMM.Top, 1);
  auto f = st->RekonstrukceRezu(frontalni, 0.0, false, TSchemaKukatka{CT_T, NMR_T, CT_T, CT_T});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetCTMatici(CTM_R)->ZarMM.Left, -2);
  EXPECT_EQ(f->GetCTMatici(CTM_R)->ZarMM.Right, 4);
}

TEST(StudyReconstruction, TransverseMatricesBetweenAndBeyondTheSlices) {
  auto st = Study({0, 5, 10});
  struct Case {
    double z;
    int value;  // of column 0
  };
  // z = 2.5 lies half-way between 100 and 200, giving 150. z = 5 falls on a slice. Positions
  // before the first slice or after the last give an all-zero row.
  for (Case c : {Case{2.5, 150}, Case{5, 200}, Case{-3, 0}, Case{12, 0}}) {
    SCOPED_TRACE(c.z);
    auto r = st->RekonstrukceRezu(transverzalni, c.z, false, TKombinaceMatic{1, 0, 0, 0});
    ASSERT_NE(r, nullptr);
    const TCTMaticeObjekt* m = r->GetCTMatici(CTM_R);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Matice[4][0], c.value);
    EXPECT_EQ(m->Matice[4][9], c.value ? c.value + 9 : 0);
    // Even at z = 5, which coincides with a slice, the result must be a new matrix and not one of
    // the study's own.
    for (int32_t i = 0; i < st->PocetRezu(); ++i) EXPECT_NE(m, st->Rez(i)->GetCTMatici(CTM_R));
  }
}

// A structure that leaves the sagittal plane on the middle slice: two outlines of one curve (the
// frontal plane y = 0 still cuts it there: one outline).
TEST(StudyReconstruction, OutlinesFromCrossingsKeepEverySeparateOutline) {
  auto st = Study({0, 5, 10, 15, 20});
  const QString body = st->Struktury->Struktura(0)->Popis_p();
  for (int32_t s = 0; s < st->PocetRezu(); ++s) {
    auto o = std::make_unique<TObrysStruktury>(body, true, false);
    // The middle slice's square lies at x 20..25, clear of x = 0, yet still spans y -3..3, so it
    // still crosses y = 0.
    o->PridaniKrivky(s == 2 ? Square(20, 25) : Square(-3, 3), 1);
    st->Rez(s)->PridejObrysStruktury(o);
  }
  const TKombinaceMatic ct{1, 0, 0, 0};
  const TSchemaKukatka scheme{CT_T, NMR_T, CT_T, CT_T};
  for (TypRoviny tr : {sagitalni, frontalni}) {
    SCOPED_TRACE(int(tr));
    for (int form = 0; form < 2; ++form) {
      auto r = form == 0 ? st->RekonstrukceRezu(tr, 0.0, true, ct) : st->RekonstrukceRezu(tr, 0.0, true, scheme);
      ASSERT_NE(r, nullptr);
      const TObrysStruktury* o = r->ZiskejObrysStruktury(body);
      ASSERT_NE(o, nullptr);
      EXPECT_FALSE(o->Cara);
      // Sagittally, the break at z = 10 splits the outline into one curve over z 0..5 and another
      // over z 15..20.
      EXPECT_EQ(o->PocetKrivek(), tr == sagitalni ? 2 : 1);
      // Passing false for outlines must leave the slice with no outlines at all.
      auto none = form == 0 ? st->RekonstrukceRezu(tr, 0.0, false, ct) : st->RekonstrukceRezu(tr, 0.0, false, scheme);
      ASSERT_NE(none, nullptr);
      EXPECT_EQ(none->ObrysyStruktur.Count(), 0);
    }
  }
}

// A closed square of half side h centred on the origin.
ArrayOfRPoints Centred(double h) { return {{-h, -h}, {-h, h}, {h, h}, {h, -h}, {-h, -h}}; }

// Between transverse slices every structure of the set gets an outline drawn with lines: blended
// from its neighbours where it has them on both sides, empty where it has not.
TEST(StudyReconstruction, TransverseOutlinesAreBlendedFromTheNeighbours) {
  auto st = Study({0, 5, 10});
  // "Empty" gets no curve on any slice. It must still get an outline with no curves between
  // slices.
  st->Struktury->Add(std::make_unique<TStructura>("GTV", uint8_t(2), 0xFF, 1.0, true));
  st->Struktury->Add(std::make_unique<TStructura>("Empty", uint8_t(3), 0xFF, 1.0, true));
  // Blending follows z: at z = 1 the half side is 10 + 0.2·(20 − 10) = 12. Between 5 and 10 both
  // neighbours have 20, so the blend stays 20.
  const double half[] = {10, 20, 20};
  for (int32_t s = 0; s < 3; ++s) {
    auto o = std::make_unique<TObrysStruktury>("GTV", true, false);
    o->PridaniKrivky(Centred(half[s]), 1);
    st->Rez(s)->PridejObrysStruktury(o);
  }
  struct Case {
    double z;
    double half;  // of the blended square; 0: no curve
  };
  for (Case c : {Case{2.5, 15}, Case{1, 12}, Case{7.5, 20}, Case{-1, 0}, Case{12, 0}}) {
    SCOPED_TRACE(c.z);
    for (int form = 0; form < 2; ++form) {
      auto r = form == 0 ? st->RekonstrukceRezu(transverzalni, c.z, true, TKombinaceMatic{1, 0, 0, 0})
                         : st->RekonstrukceRezu(transverzalni, c.z, true, TSchemaKukatka{CT_T, NMR_T, CT_T, CT_T});
      ASSERT_NE(r, nullptr);
      // The count includes every structure of the set, including the study's first one and
      // "Empty".
      EXPECT_EQ(r->ObrysyStruktur.Count(), st->Struktury->Count());
      const TObrysStruktury* gtv = r->ZiskejObrysStruktury("GTV");
      ASSERT_NE(gtv, nullptr);
      EXPECT_TRUE(gtv->Cara);
      EXPECT_FALSE(gtv->Emental);
      const TObrysStruktury* empty = r->ZiskejObrysStruktury("Empty");
      ASSERT_NE(empty, nullptr);
      EXPECT_EQ(empty->PocetKrivek(), 0);
      if (c.half == 0) {
        EXPECT_EQ(gtv->PocetKrivek(), 0);
        continue;
      }
      ASSERT_EQ(gtv->PocetKrivek(), 1);
      EXPECT_EQ(gtv->Krivka(0).ID, 1);
      // Blended points are whole millimetres: the square's sides within one.
      const TRectR box = BoundingRectR(gtv->Krivka(0).BodyKrivky);
      EXPECT_NEAR(box.Left, -c.half, 1.0);
      EXPECT_NEAR(box.Right, c.half, 1.0);
      EXPECT_NEAR(box.Bottom, -c.half, 1.0);
      EXPECT_NEAR(box.Top, c.half, 1.0);
      // The outline is the slice's own: the study's curves are untouched.
      EXPECT_EQ(st->Rez(0)->ZiskejObrysStruktury("GTV")->VyberKrivku(1), Centred(10));
    }
  }
  // Without the outlines flag, no outline is added, not even empty ones.
  auto none = st->RekonstrukceRezu(transverzalni, 2.5, false, TKombinaceMatic{1, 0, 0, 0});
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->ObrysyStruktur.Count(), 0);
}

TEST(StudyReconstruction, FailureGivesNoneAndOneLine) {
  auto st = Study({0, 5, 10});
  // An extent of ±1e12 mm on the first slice makes the frontal reconstruction fail.
  st->Rez(0)->GetCTMatici(CTM_R)->ZarMM = {-1e12, 5, 1e12, -5};
  error_output::Capture lines;
  EXPECT_EQ(st->RekonstrukceRezu(frontalni, 0.0, false, TKombinaceMatic{1, 0, 0, 0}), nullptr);
  ASSERT_EQ(lines.count(), 1);
  // rfind at position 0 checks that the line starts with this prefix.
  EXPECT_EQ(lines.line(0).rfind("Class: TCTStudy, Function: RekonstrukceRezu; Error: ", 0), 0u) << lines.line(0);
  auto empty = std::make_unique<TCTStudy>();
  // A study with no slices also yields no slice, and it writes one more line.
  EXPECT_EQ(empty->RekonstrukceRezu(sagitalni, 0.0, false, TKombinaceMatic{1, 0, 0, 0}), nullptr);
  EXPECT_EQ(lines.count(), 2);
}

}  // namespace
