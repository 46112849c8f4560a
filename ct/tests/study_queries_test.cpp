// The study's queries over its slices and structures, the curve schemes of structures and the
// synthetic density matrices of slices without scanned images.
// CTest label: study
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "ct/study.h"
#include "ct/tests/study_query_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace study_query;

namespace {

// Collects each slice's coordinate in the study's current order, so the result of a sort can be
// compared as one vector.
std::vector<double> Coordinates(const TCTStudy& s) {
  std::vector<double> z;
  for (int32_t i = 0; i < s.PocetRezu(); ++i) z.push_back(s.Rez(i)->Souradnice_p());
  return z;
}

// --- Slice order and look-up ---

TEST(StudyQueriesSlices, SortingPutsTransverseFirstAscendingAndKeepsEqualCoordinatesInOrder) {
  TCTStudy s;
  TCTRez* sag = &AddSlice(s, 3, sagitalni);
  AddSlice(s, 10);
  TCTRez* firstZero = &AddSlice(s, 0);
  AddSlice(s, -5);
  TCTRez* secondZero = &AddSlice(s, 0);
  // Expected order: transverse slices ascending (-5, 0, 0, 10), then the sagittal one at 3. The
  // two slices at 0 keep the order in which they were added, which the pointer checks below
  // confirm.
  s.SetrideniRezu();
  EXPECT_EQ(Coordinates(s), (std::vector<double>{-5, 0, 0, 10, 3}));
  EXPECT_EQ(s.Rez(1), firstZero);
  EXPECT_EQ(s.Rez(2), secondZero);
  EXPECT_EQ(s.Rez(4), sag);
  // Only transverse slices are counted, so 5 slices give 4; a null slice pointer has index -1.
  EXPECT_EQ(s.GetNumberTrCT(), 4);
  EXPECT_EQ(s.GetIndexRezu(sag), 4);
  EXPECT_EQ(s.GetIndexRezu(nullptr), -1);
  // A second sort must leave equal coordinates where they were, or firstZero would move from index
  // 1.
  s.SetrideniRezu();  // sorting sorted slices changes nothing
  EXPECT_EQ(s.Rez(1), firstZero);
  EXPECT_EQ(s.GetZminZmax().Min, -5);
  EXPECT_EQ(s.GetZminZmax().Max, 10);
}

TEST(StudyQueriesSlices, NearestTransverseSliceTiesToTheLowerPosition) {
  TCTStudy s;
  AddSlice(s, 0);
  AddSlice(s, 5);
  AddSlice(s, 3, sagitalni);  // never a candidate
  const struct {
    double z;
    int32_t ind;
  } cases[] = {{2.5, 0}, {2.51, 1}, {-100, 0}, {3, 1}, {100, 1}, {5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.z);
    int32_t ind = -7;
    const TCTRez* r = s.NejblizsiTrRez(c.z, ind);
    EXPECT_EQ(ind, c.ind);
    EXPECT_EQ(r, s.Rez(c.ind));
  }
}

TEST(StudyQueriesSlices, SliceAtACoordinateWithinATenthOfAMillimetre) {
  TCTStudy s;
  AddSlice(s, 0);
  TCTRez& sag = AddSlice(s, 0.08, sagitalni);
  // 0.05 lies within 0.1 of both the slice at 0 and the one at 0.08, and the later one in the list
  // is returned. -0.1 still matches, so the tolerance includes its edge.
  EXPECT_EQ(s.GetRez(0.05), &sag);  // the last match of the whole list
  EXPECT_EQ(s.GetRez(-0.1), s.Rez(0));
  EXPECT_EQ(s.GetRez(0.2), nullptr);
  // RezExistuje matches the plane as well as the coordinate.
  EXPECT_TRUE(s.RezExistuje(transverzalni, 0));
  EXPECT_FALSE(s.RezExistuje(sagitalni, 0));
  EXPECT_FALSE(s.RezExistuje(frontalni, 0));
}

TEST(StudyQueriesSlices, NeighboursAndWeights) {
  TCTStudy s;
  AddSlice(s, 0);
  AddSlice(s, 5);
  AddSlice(s, 15);
  const struct {
    double z;
    int32_t first, second;
    double w1, w2;
  } cases[] = {{2, 0, 1, 0.6, 0.4}, {5, 1, 2, 1.0, 0.0}, {10, 1, 2, 0.5, 0.5}, {15, 2, 2, 1, 0},
               {16, 2, 2, 0, 0},    {0, 0, 0, 1, 0},      {-1, 0, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.z);
    TCTRez *a = nullptr, *b = nullptr;
    double w1 = -1, w2 = -1;
    s.SousediVaha(c.z, a, b, w1, w2);
    EXPECT_EQ(a, s.Rez(c.first));
    EXPECT_EQ(b, s.Rez(c.second));
    EXPECT_NEAR(w1, c.w1, 1e-12);
    EXPECT_NEAR(w2, c.w2, 1e-12);
    // The sum is checked on its own: inside the range it is 1, outside it is 0.
    EXPECT_NEAR(w1 + w2, c.w1 + c.w2, 1e-12);
  }
}

TEST(StudyQueriesSlices, EmptyStudyGivesNeutralValues) {
  TCTStudy s;
  error_output::Capture lines;
  int32_t ind = 3;
  EXPECT_EQ(s.NejblizsiTrRez(1, ind), nullptr);
  EXPECT_EQ(ind, -1);
  EXPECT_EQ(s.GetNumberTrCT(), 0);
  EXPECT_EQ(s.GetRez(0), nullptr);
  // An empty study already holds one structure, so body-name queries find a structure but no
  // outlines.
  EXPECT_EQ(s.ObjemStruktury(BodyName(s), false), 0);
  EXPECT_FALSE(s.BodUvnitrStruktury({0, 0, 0}, BodyName(s)));
  EXPECT_EQ(s.GetCommonRect(), TRectR{});
  EXPECT_EQ(s.IndexRezuSelStruktury(BodyName(s)), -1);
  EXPECT_FALSE(s.ObrysTelaJeVeVsechRezech());
  EXPECT_FALSE(s.ZadanoSimIsocentrum());
  // These two calls throw, and the count below shows the failed reference point added no
  // structure. Neither the throws nor the neutral results write an error line.
  EXPECT_THROW(s.GetZminZmax(), std::exception);
  EXPECT_THROW(s.ZadaniRefBodu(), std::exception);
  EXPECT_EQ(s.Struktury_p()->Count(), 1);  // the refused reference point left nothing behind
  EXPECT_EQ(lines.count(), 0);

  // With no transverse slice, SousediVaha clears both pointers and weights and writes exactly one
  // error line.
  AddSlice(s, 0, sagitalni);  // a study with only a sagittal slice has no neighbours
  TCTRez dummy;
  TCTRez *a = &dummy, *b = &dummy;
  double w1 = 5, w2 = 5;
  s.SousediVaha(0, a, b, w1, w2);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(w1 + w2, 0);
  ASSERT_EQ(lines.count(), 1);
  EXPECT_EQ(lines.line(0).rfind("Class: TCTStudy, Function: SousediVaha; Error: ", 0), 0u);
}

TEST(StudyQueriesSlices, ImageKindsAndLargestValue) {
  TCTStudy s;
  AddSlice(s, 0).GetCTMatici(CTM_R)->SetMaxCT_p(1200);
  TCTRez& r = AddSlice(s, 5);
  r.GetCTMatici(CTM_R)->SetMaxCT_p(3000);
  r.SetCTMatici(std::make_unique<TCTMaticeObjekt>(TRectR{0, 1, 1, 0}, TPointR{1, 1}), CTM_PET);
  AddSlice(s, 3, sagitalni).GetCTMatici(CTM_R)->SetMaxCT_p(9000);  // not transverse
  // All three flags are overwritten: nmr and paint start true and come back false, and pet is set
  // by the transverse slice that holds a CTM_PET matrix.
  bool nmr = true, pet = false, paint = true;
  s.NMR_PETRezyExistuji(nmr, pet, paint);
  EXPECT_FALSE(nmr);
  EXPECT_TRUE(pet);
  EXPECT_FALSE(paint);
  s.SetrideniRezu();
  // 3000 is the largest transverse value; the sagittal slice's 9000 is ignored.
  EXPECT_EQ(s.Max_CTValue(CTM_R), 3000);
}

// --- Boxes ---

TEST(StudyQueriesBoxes, StructureBoxAndStudyBox) {
  auto s = Phantom({-10, 0, 10});
  // Curve number -1 takes every curve of the structure: the phantom rectangle over z -10..10.
  const T3DRect box = s->KvadrOpsany(BodyName(*s), -1);
  EXPECT_EQ(box.LB, (T3DPointR{-25, -80, -10}));
  EXPECT_EQ(box.RT, (T3DPointR{25, 80, 10}));
  s->Spocti3DRect();
  EXPECT_EQ(s->p_3DRect().RT, box.RT);
  // The common rectangle is given as left, top, right, bottom, so top is the larger y.
  EXPECT_EQ(s->GetCommonRect(), (TRectR{-25, 80, 25, -80}));
  EXPECT_TRUE(s->ObrysTelaJeVeVsechRezech());

  // Unknown structure, and a known one without curves: the inverted start box.
  AddStructure(*s, "PTV", TV, 1.0);
  for (const char* name : {"nothing", "PTV"}) {
    SCOPED_TRACE(name);
    const T3DRect inv = s->KvadrOpsany(name, -1);
    // An unknown name and a curveless structure both give the inverted start box: LB at the
    // largest int32 value, RT at the smallest.
    EXPECT_EQ(inv.LB, (T3DPointR{2147483647.0, 2147483647.0, 2147483647.0}));
    EXPECT_EQ(inv.RT, (T3DPointR{-2147483648.0, -2147483648.0, -2147483648.0}));
  }
  // One curve chosen by its number: only the slices holding that curve count.
  AddCurve(*s->Rez(1), BodyName(*s), Rectangle(40, 10, 45, 15), 2);
  // Curve 2 lies only on slice 1 at z 0, so its box is flat in z. With -1 the same curve widens
  // the whole-structure box to x 45.
  EXPECT_EQ(s->KvadrOpsany(BodyName(*s), 2).LB, (T3DPointR{40, 10, 0}));
  EXPECT_EQ(s->KvadrOpsany(BodyName(*s), 2).RT, (T3DPointR{45, 15, 0}));
  EXPECT_EQ(s->KvadrOpsany(BodyName(*s), -1).RT.x, 45);
}

TEST(StudyQueriesBoxes, BodyOnFewerThanThreeSlicesOrWithAGapGivesNoStudyBox) {
  auto two = Phantom({0, 5});
  two->Spocti3DRect();
  // With only two outlined slices the study box stays all zero.
  EXPECT_EQ(two->p_3DRect().RT, (T3DPointR{}));
  EXPECT_FALSE(two->ObrysTelaJeVeVsechRezech());

  auto gap = Phantom({0, 5, 10});
  // Once sorted, the body-free slice at 2.5 sits between body slices, which leaves the study box
  // zero.
  AddSlice(*gap, 2.5);  // a slice without body between outlined ones
  gap->SetrideniRezu();
  gap->Spocti3DRect();
  EXPECT_EQ(gap->p_3DRect().LB, (T3DPointR{}));
  EXPECT_FALSE(gap->ObrysTelaJeVeVsechRezech());
}

TEST(StudyQueriesBoxes, CommonRectangleWithoutCompleteBodyIsTheUnionOfTheSlices) {
  TCTStudy s;
  AddSlice(s, 0, transverzalni, TRectR{-10, 20, 30, -40});
  EXPECT_EQ(s.GetCommonRect(), (TRectR{-10, 20, 30, -40}));
  AddSlice(s, 5, transverzalni, TRectR{-50, 10, 0, -10});
  // Union of both slices: left min(-10, -50) = -50, top max(20, 10) = 20, right 30, bottom -40.
  EXPECT_EQ(s.GetCommonRect(), (TRectR{-50, 20, 30, -40}));
}

// --- Structures ---

TEST(StudyQueriesStructures, VolumeOfASquareOnElevenSlices) {
  TCTStudy s;
  AddStructure(s, "Box", ROI, 1.0);
  for (int i = 0; i <= 10; ++i) AddCurve(AddSlice(s, 10.0 * i), "Box", Rectangle(0, 0, 100, 100));
  // Half end slabs: 100 x 100 mm over 100 mm, within the sampling error of a 1.8 mm grid.
  EXPECT_NEAR(s.ObjemStruktury("box", true), 1.0e6, 0.03e6);
  EXPECT_EQ(s.ObjemStruktury("unknown", false), 0);
  // The first slice that holds the structure, index 0.
  EXPECT_EQ(s.IndexRezuSelStruktury("BOX"), 0);
}

TEST(StudyQueriesStructures, VolumeOfAThinStructureUsesTheFinestStep) {
  // 20 x 20 mm on 3 slices 5 mm apart: a fine grid finds the area almost exactly.
  TCTStudy s;
  AddStructure(s, "Small", ROI, 1.0);
  for (double z : {0.0, 5.0, 10.0}) AddCurve(AddSlice(s, z), "Small", Rectangle(0.1, 0.1, 20.1, 20.1));
  // Three slices 5 mm apart with half end slabs give 10 mm of height over 400 mm² of area: 4000
  // mm³.
  EXPECT_NEAR(s.ObjemStruktury("Small", false), 400 * 10, 400 * 10 * 0.03);
}

TEST(StudyQueriesStructures, PointInsideAStructureOnlyBetweenTheFirstAndLastSlice) {
  auto s = Phantom({0, 5, 10});
  const QString body = BodyName(*s);
  const int pumps = QuietDesktop().eventPumps();
  const struct {
    T3DPointR q;
    bool inside;
  } cases[] = {{{0, 0, 10}, true}, {{0, 0, 11}, false}, {{0, 0, -0.01}, false}, {{0, 0, 7.4}, true}, {{30, 0, 5}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q.z);
    EXPECT_EQ(s->BodUvnitrStruktury(c.q, body), c.inside);
  }
  // The query pumps desktop events while it works.
  EXPECT_GT(QuietDesktop().eventPumps(), pumps);
  EXPECT_FALSE(s->BodUvnitrStruktury({0, 0, 5}, ""));
  EXPECT_FALSE(s->BodUvnitrStruktury({0, 0, 5}, "nothing"));
}

TEST(StudyQueriesStructures, DeletingAllStructuresWithAndWithoutTheBody) {
  for (bool withBody : {false, true}) {
    SCOPED_TRACE(withBody);
    auto s = Phantom({0, 5});
    const QString body = BodyName(*s);
    AddStructure(*s, "PTV", TV, 1.0);
    AddCurve(*s->Rez(0), "PTV", Rectangle(0, 0, 5, 5));
    // In both cases one structure is left: the body, of type Body with density 1000. Only withBody
    // also removes the body outlines from the slices, and it sets JakoPovrch and Transparent.
    s->ZruseniVsechStruktur(withBody);
    ASSERT_EQ(s->Struktury_p()->Count(), 1);
    const TStructura* b = s->Struktury_p()->Struktura(0);
    EXPECT_EQ(b->Popis, body);
    EXPECT_EQ(b->GetTypStruktury(), Body);
    EXPECT_EQ(b->Hustota, 1000);
    EXPECT_FALSE(s->Rez(0)->ExistujeObrysStruktury("PTV"));
    EXPECT_EQ(s->Rez(0)->ExistujeObrysStruktury(body), !withBody);
    if (withBody) { EXPECT_TRUE(b->JakoPovrch && b->Transparent); }
  }
  auto s = Phantom({0});
  // Deleting the body by name removes both the structure and its outline.
  s->ZrusStrukturu(BodyName(*s));
  EXPECT_EQ(s->Struktury_p()->Count(), 0);
  EXPECT_EQ(s->Rez(0)->PocetObrysu(), 0);
}

TEST(StudyQueriesStructures, ReferencePointIsPlacedMovedAndDeleted) {
  auto s = Phantom({0, 5, 10, 15});
  // The first call places "Ref. point" on the slice nearest the middle 7.5. The tie goes to 5, at
  // the centre (0, 0) of the body rectangle. A second call returns false and adds nothing.
  EXPECT_TRUE(s->ZadaniRefBodu());
  EXPECT_TRUE(s->ZadanoSimIsocentrum());
  EXPECT_EQ(s->Struktury_p()->GetNazevRefBodu(), "Ref. point");
  // Nearest to the middle 7.5: slice 5 (tie to the lower), centre of the body rectangle.
  EXPECT_EQ(s->GetSimIsocCoordinates(), (T3DPointR{0, 0, 5}));
  EXPECT_FALSE(s->ZadaniRefBodu());
  EXPECT_EQ(s->Struktury_p()->Count(), 2);

  s->SetSimIsocCoordinates({3, 4, 14});
  // z 14 snaps to the nearest slice, 15, and the point leaves the slice at 5.
  EXPECT_EQ(s->GetSimIsocCoordinates(), (T3DPointR{3, 4, 15}));
  EXPECT_FALSE(s->Rez(1)->ExistujeObrysStruktury("Ref. point"));
  s->SetSimIsocCoordinates({-3, 2, 15.2});  // on the slice that holds it: the point moves
  EXPECT_EQ(s->GetSimIsocCoordinates(), (T3DPointR{-3, 2, 15}));

  s->ZrusSimulovaneIsocentrum();
  EXPECT_FALSE(s->ZadanoSimIsocentrum());
  // Deleting the point sets all three coordinates to the smallest int32 value and leaves only the
  // body.
  EXPECT_EQ(s->GetSimIsocCoordinates(), (T3DPointR{-2147483648.0, -2147483648.0, -2147483648.0}));
  EXPECT_EQ(s->Struktury_p()->Count(), 1);
}

TEST(StudyQueriesStructures, ImrtBodyCoversTheTargetsWidenedByTenMillimetres) {
  auto s = Phantom({0, 5, 10, 15, 20, 25, 30, 35, 40});
  AddStructure(*s, "PTV", TV, 1.0);
  for (int i : {4, 5}) AddCurve(*s->Rez(i), "PTV", Rectangle(0, 0, 5, 5));
  s->Create_IMRT_body();
  const QString name = "_" + BodyName(*s);
  ASSERT_TRUE(s->Struktury_p()->ExistujeTatoStruktura(name));
  // Down from slice 20 the walk stops after 5 (15 mm away); up from 25 after 40.
  std::vector<int> outlined;
  for (int i = 0; i < s->PocetRezu(); ++i)
    if (s->Rez(i)->ExistujeObrysStruktury(name)) outlined.push_back(i);
  // Index 0 (z 0, 20 mm below the target) gets no outline. Slices 1..8 hold the new body, whose
  // name is the body's with a leading underscore.
  EXPECT_EQ(outlined, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  s->Create_IMRT_body();  // a second one is never made
  // Three structures remain: the body, the PTV and the one IMRT body.
  EXPECT_EQ(s->Struktury_p()->Count(), 3);
  s->Zrus_IMRT_body();
  EXPECT_FALSE(s->Struktury_p()->ExistujeTatoStruktura(name));
}

TEST(StudyQueriesStructures, CouchFromTheLowestBodyEdge) {
  auto s = Phantom({0, 5});
  EXPECT_FALSE(s->ZadanaPolohaStolu());
  AddCurve(*s->Rez(1), BodyName(*s), Rectangle(-5, -95, 5, -90), 2);
  EXPECT_TRUE(s->VypocetPolohyStolu());
  // The couch takes the lowest y of all body curves, -95 from the added curve, with x and z 0.
  EXPECT_EQ(s->Stul, (T3DPointR{0, -95, 0}));
  EXPECT_TRUE(s->ZadanaPolohaStolu());
  s->Stul.y = 4294967295.0;
  // With this y the couch counts as not set.
  EXPECT_FALSE(s->ZadanaPolohaStolu());
  TCTStudy empty;
  // A study without slices cannot compute a couch.
  EXPECT_FALSE(empty.VypocetPolohyStolu());
}

// --- Curve schemes ---

TEST(StudyQueriesCurveScheme, RunsPerCurveNumber) {
  TCTStudy s;
  for (int i = 0; i < 10; ++i) AddSlice(s, i);
  for (int i : {3, 4, 5, 8}) AddCurve(*s.Rez(i), "A", Rectangle(0, 0, 1, 1));
  AddCurve(*s.Rez(4), "A", Rectangle(2, 2, 3, 3), 7, true);  // interpolated
  s.Struktury_p()->Add(std::make_unique<TStructura>("A", uint8_t(ROI), 0, 1.0, true));

  const TSchemaKrivekStruktury all = s.ZjistiSchemaKrivek("a", false);
  EXPECT_EQ(all.Index, (std::vector<int32_t>{1, 7}));
  ASSERT_EQ(all.Usek.size(), 2u);
  // Usek holds, for each curve number in Index (ascending), the runs of consecutive slice indices
  // that hold it. Curve 1 runs over 3..5 and 8; Min and Max span every slice that holds any curve.
  EXPECT_EQ(all.Usek[0], (std::vector<TPoint>{{3, 5}, {8, 8}}));
  EXPECT_EQ(all.Usek[1], (std::vector<TPoint>{{4, 4}}));
  EXPECT_EQ(all.Min, 3);
  EXPECT_EQ(all.Max, 8);

  const TSchemaKrivekStruktury drawn = s.ZjistiSchemaKrivek("A", true);
  // Passing true leaves out interpolated curves, so curve 7 disappears.
  EXPECT_EQ(drawn.Index, (std::vector<int32_t>{1}));

  const TSchemaKrivekStruktury none = s.ZjistiSchemaKrivek("B", false);
  EXPECT_TRUE(none.Index.empty() && none.Usek.empty());
  // An unknown structure gives empty lists and the start values 999999 and -1.
  EXPECT_EQ(none.Min, 999999);
  EXPECT_EQ(none.Max, -1);
}

TEST(StudyQueriesCurveScheme, InterpolatedOnlySliceCountsOnlyWhenAsked) {
  TCTStudy s;
  for (int i = 0; i < 3; ++i) AddSlice(s, i);
  AddCurve(*s.Rez(0), "A", Rectangle(0, 0, 1, 1));
  AddCurve(*s.Rez(1), "A", Rectangle(0, 0, 1, 1), 1, true);
  AddCurve(*s.Rez(2), "A", Rectangle(0, 0, 1, 1));
  EXPECT_EQ(s.ZjistiSchemaKrivek("A", false).Usek[0], (std::vector<TPoint>{{0, 2}}));
  // With true, the interpolated curve on slice 1 is skipped, which splits the run 0..2 into 0..0
  // and 2..2.
  EXPECT_EQ(s.ZjistiSchemaKrivek("A", true).Usek[0], (std::vector<TPoint>{{0, 0}, {2, 2}}));
}

TEST(StudyQueriesCurveScheme, DivisionWhereTheStructureBranches) {
  TCTStudy s;
  for (int i = 0; i < 9; ++i) AddSlice(s, i);
  for (int i = 2; i <= 6; ++i) AddCurve(*s.Rez(i), "A", Rectangle(0, 0, 1, 1));
  for (int i = 5; i <= 6; ++i) AddCurve(*s.Rez(i), "A", Rectangle(5, 5, 6, 6), 2);
  const TSchemaKrivekStruktury_3D d = s.ZjistiSchemaKrivek_pro3D("A", false);
  // The curve count rises from 1 to 2 at slice 5; that division is reported as {5, 0}.
  EXPECT_EQ(d.Predel, (ArrOfPoint{{5, 0}}));
  // Curve 1 splits at the slice before the rise; that slice belongs to both runs.
  EXPECT_EQ(d.Usek[0], (std::vector<TPoint>{{2, 4}, {4, 6}}));

  TCTStudy m;  // a drop after slice 3, and no division for a steady count
  for (int i = 0; i < 6; ++i) AddSlice(m, i);
  for (int i = 0; i <= 5; ++i) AddCurve(*m.Rez(i), "A", Rectangle(0, 0, 1, 1));
  for (int i = 0; i <= 3; ++i) AddCurve(*m.Rez(i), "A", Rectangle(5, 5, 6, 6), 2);
  // A fall of the count after slice 3 is reported as {3, 1}; the unknown structure has no
  // divisions.
  EXPECT_EQ(m.ZjistiSchemaKrivek_pro3D("A", false).Predel, (ArrOfPoint{{3, 1}}));
  EXPECT_TRUE(m.ZjistiSchemaKrivek_pro3D("nothing", false).Predel.empty());
}

TEST(StudyQueriesCurveScheme, TypeGivenOnlyWhenOutlined) {
  auto s = Phantom({0, 5});
  AddStructure(*s, "PTV", TV, 1.0);
  // A type counts as given only when some slice outlines a structure of that type; adding the
  // structure alone is not enough.
  EXPECT_FALSE(s->StrukturaTypuZadana(TV));
  EXPECT_TRUE(s->StrukturaTypuZadana(Body));
  AddCurve(*s->Rez(1), "PTV", Rectangle(0, 0, 5, 5));
  EXPECT_TRUE(s->StrukturaTypuZadana(TV));
}

// --- Synthetic density matrices ---

int32_t Pixel(const TCTRez& r, double x, double y) { return r.GetCTMatici(CTM_R)->GetValueOfMatrix(TPointR{x, y}); }

TEST(StudyQueriesSynthetic, PhantomSlice) {
  auto s = Phantom({0});
  TCTRez& r = *s->Rez(0);
  const int pumps = QuietDesktop().eventPumps();
  ASSERT_TRUE(r.VypocetSyntetickeMaticeHustot(*s->Struktury_p()));
  const TCTMaticeObjekt& m = *r.GetCTMatici(CTM_R);
  EXPECT_EQ(m.Columns(), 80);
  EXPECT_EQ(m.Rows(), 360);
  EXPECT_EQ(m.RectMM(), (TRectR{-40, 180, 40, -180}));
  EXPECT_EQ(r.PuvodniLevyHorni(), (TPointR{-40, -180}));
  EXPECT_EQ(m.CTWindow_p().CTColorMode, pozitiv);
  EXPECT_EQ(m.CTWindow_p().LowLevel, 0);
  EXPECT_EQ(m.CTWindow_p().HighLevel, 2500);
  // The build pumps desktop events once per matrix row, 360 times.
  EXPECT_EQ(QuietDesktop().eventPumps() - pumps, 360);
  int inside = 0;
  for (int32_t i = 0; i < m.Rows(); ++i) {
    for (int32_t j = 0; j < m.Columns(); ++j) {
      // Row i has its pixel centre at y = -180 + i + 0.5, so row 0 is the lowest y. Pixels inside
      // the body rectangle get 1000 and all others 0, giving 50 × 160 inside.
      const double x = -40 + j + 0.5, y = -180 + i + 0.5;
      const bool in = std::fabs(x) < 25 && std::fabs(y) < 80;
      ASSERT_EQ(m.Matice_p()[size_t(i)][size_t(j)], in ? 1000 : 0) << i << "," << j;
      inside += in;
    }
  }
  EXPECT_EQ(inside, 50 * 160);
}

TEST(StudyQueriesSynthetic, OverridesOfTargetsAndRegions) {
  const struct {
    const char* what;
    TTypyStruktur type;
    double density;
    int32_t expected;
  } cases[] = {{"target within 0.01 of the body", TV, 1.005, 1000},
               {"target", TV, 1.5, 1500},
               {"region", ROI, 0.3, 300},
               {"marker", Marker, 2.0, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = Phantom({0});
    AddStructure(*s, "S", c.type, c.density);
    AddCurve(*s->Rez(0), "S", Rectangle(-10, -10, 10, 10));
    ASSERT_TRUE(s->Rez(0)->VypocetSyntetickeMaticeHustot(*s->Struktury_p()));
    EXPECT_EQ(Pixel(*s->Rez(0), 0.2, 0.2), c.expected);
    EXPECT_EQ(Pixel(*s->Rez(0), 20.5, 0.5), 1000);
  }
}

TEST(StudyQueriesSynthetic, LaterRegionWinsInTheOverlapAndNothingIsPaintedOutsideTheBody) {
  auto s = Phantom({0});
  AddStructure(*s, "R1", ROI, 0.5);
  AddStructure(*s, "R2", ROI, 1.2);
  AddCurve(*s->Rez(0), "R1", Rectangle(-20, -20, 10, 10));
  AddCurve(*s->Rez(0), "R2", Rectangle(0, 0, 40, 30));  // reaches outside the body
  ASSERT_TRUE(s->Rez(0)->VypocetSyntetickeMaticeHustot(*s->Struktury_p()));
  EXPECT_EQ(Pixel(*s->Rez(0), -15.5, -15.5), 500);
  // In the overlap of the two regions the later one, R2, wins. Where R2 reaches past the body edge
  // at x 25, the pixel stays 0.
  EXPECT_EQ(Pixel(*s->Rez(0), 5.5, 5.5), 1200);
  EXPECT_EQ(Pixel(*s->Rez(0), 30.5, 5.5), 0);

  // Painting one region into the existing matrix: its stored density, inside the body only.
  TCTRez& r = *s->Rez(0);
  r.GetCTMatici(CTM_R)->VynulovaniMatice();
  const TStructura& r2 = *s->Struktury_p()->ZiskejStrukturu("R2");
  // After zeroing, painting R2 alone sets only its pixels inside the body; R1's area stays 0.
  EXPECT_TRUE(r.VypocetSyntetickeMaticeHustot(r2));
  EXPECT_EQ(Pixel(r, 5.5, 5.5), 1200);
  EXPECT_EQ(Pixel(r, 30.5, 5.5), 0);
  EXPECT_EQ(Pixel(r, -15.5, -15.5), 0);
  AddStructure(*s, "T", TV, 2.0);
  AddCurve(r, "T", Rectangle(-5, -5, 5, 5));
  // A target structure is refused, and the call returns false.
  EXPECT_FALSE(r.VypocetSyntetickeMaticeHustot(*s->Struktury_p()->ZiskejStrukturu("T")));  // only regions
}

TEST(StudyQueriesSynthetic, BodyOutlineAloneAndSlicesWithoutBody) {
  auto s = Phantom({0});
  TCTRez& bare = AddSlice(*s, 5, transverzalni, TRectR{-30, 90, 30, -90});
  bare.GetCTMatici(CTM_R)->SetValueOfMatrix(0, 0, 77);
  const TCTMaticeObjekt* before = bare.GetCTMatici(CTM_R);
  error_output::Capture lines;
  // The slice has no body outline, so the build fails and keeps the same matrix object with its
  // 77.
  EXPECT_FALSE(bare.VypocetSyntetickeMaticeHustot(*s->Struktury_p()));
  EXPECT_EQ(bare.GetCTMatici(CTM_R), before);
  AddStructure(*s, "R", ROI, 1.5);
  AddCurve(bare, "R", Rectangle(-5, -5, 5, 5));
  EXPECT_FALSE(bare.VypocetSyntetickeMaticeHustot(*s->Struktury_p()->ZiskejStrukturu("R")));
  EXPECT_EQ(before->GetValueOfMatrix(0, 0), 77);
  EXPECT_FALSE(bare.VypocetCTMaticeHustotZObrysuTela());
  // This call also fails, but it zeroes the existing matrix first, so 77 becomes 0. None of these
  // failures writes an error line.
  EXPECT_EQ(before->GetValueOfMatrix(0, 0), 0);
  EXPECT_EQ(lines.count(), 0);

  // The first slice's raw image (-50..50 square, 1 mm) from its body rectangle.
  TCTRez& r = *s->Rez(0);
  EXPECT_TRUE(r.VypocetCTMaticeHustotZObrysuTela());
  EXPECT_EQ(Pixel(r, 24.5, 49.5), 1000);
  // Built on the slice's own 1 mm image: 24.5 lies inside the body edge and 25.5 outside.
  EXPECT_EQ(Pixel(r, 25.5, 0.5), 0);

  TCTRez orphan;  // no study: one line, nothing built
  AddCurve(orphan, "Body", Rectangle(0, 0, 1, 1));
  // A slice that belongs to no study writes exactly one error line and builds nothing.
  EXPECT_FALSE(orphan.VypocetSyntetickeMaticeHustot(*s->Struktury_p()));
  ASSERT_EQ(lines.count(), 1);
  EXPECT_EQ(lines.line(0).rfind("Class: TCTRez, Function: VypocetSyntetickeMaticeHustot; Error ", 0), 0u);
}

TEST(StudyQueriesSynthetic, EveryTransverseSliceOfTheStudy) {
  auto s = Phantom({0, 5, 10});
  s->VypocetSyntetickychMaticVsechRezu();
  // Each transverse slice gets the same 80-column phantom matrix as the single-slice case.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s->Rez(i)->GetCTMatici(CTM_R)->Columns(), 80);
}

}  // namespace
