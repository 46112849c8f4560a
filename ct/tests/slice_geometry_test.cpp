// The slice moving along z, mirroring, turning, shifting and resizing itself with its matrices and
// outlines, and the plausibility tests of found outlines.
// CTest label: coordinates
#include "core/error_output.h"
#include "ct/study.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

// rows x cols pixels of size px, extent from (left, bottom), all zero.
std::unique_ptr<TCTMaticeObjekt> Matrix(double left, double bottom, int cols, int rows, double px = 1) {
  // The rectangle is given as left, top, right, bottom, with top lying rows times px above bottom;
  // Matrix(0, 0, 10, 4) spans {0, 4, 10, 0}.
  return std::make_unique<TCTMaticeObjekt>(TRectR{left, bottom + rows * px, left + cols * px, bottom}, TPointR{px, px},
                                           TPoint{cols, rows});
}

std::unique_ptr<TObrysStruktury> Outline(const QString& name, const ArrayOfRPoints& pts) {
  auto o = std::make_unique<TObrysStruktury>(name, false, false);
  o->Krivky.Add(std::make_unique<TKrivkaObrysu>(1, pts, false));
  return o;
}

void AddOutline(TCTRez& r, const QString& name, const ArrayOfRPoints& pts) {
  auto o = Outline(name, pts);
  r.PridejObrysStruktury(o);
}

// The points of the first curve of the slice's outline at that index.
const ArrayOfRPoints& Points(const TCTRez& r, int outline) { return r.Obrys(outline).Krivka(0).BodyKrivky; }

// An outline whose curve list holds something that is not a curve: any edit of it fails.
void AddBrokenOutline(TCTRez& r, const QString& name) {
  auto o = std::make_unique<TObrysStruktury>(name, false, false);
  o->Krivky.Add(std::make_unique<TVemraObject>());
  r.PridejObrysStruktury(o);
}

// A transverse slice only moves its coordinate, 20 - 5 = 15. A sagittal one moves matrix and
// outline by -5 along x (0..10 becomes -5..5, the point 1 becomes -4), a frontal one by -5 along
// y, and a port film not at all. A sagittal slice without a matrix throws.
TEST(SliceGeometry, MovingAlongZByPlane) {
  TCTRez t;
  t.IdentifikaceRezu.Souradnice = 20;
  AddOutline(t, "A", {{1, 2}, {3, 4}});
  t.PosunutiRezuVeSmeruZ(5);
  EXPECT_DOUBLE_EQ(t.Souradnice_p(), 15);
  EXPECT_EQ(Points(t, 0), (ArrayOfRPoints{{1, 2}, {3, 4}}));

  TCTRez sag;
  sag.IdentifikaceRezu.Rovina = sagitalni;
  sag.SetCTMatici(Matrix(0, 0, 10, 4), CTM_R);
  AddOutline(sag, "A", {{1, 2}, {3, 4}});
  sag.PosunutiRezuVeSmeruZ(5);
  EXPECT_EQ(sag.CTMaticeRaw->RectMM(), (TRectR{-5, 4, 5, 0}));
  EXPECT_EQ(sag.CTMaticeRaw->PixelSize_p(), (TPointR{1, 1}));
  EXPECT_EQ(Points(sag, 0), (ArrayOfRPoints{{-4, 2}, {-2, 4}}));

  TCTRez fr;
  fr.IdentifikaceRezu.Rovina = frontalni;
  fr.SetCTMatici(Matrix(0, 0, 10, 4), CTM_R);
  AddOutline(fr, "A", {{1, 2}, {3, 4}});
  fr.PosunutiRezuVeSmeruZ(5);
  EXPECT_EQ(fr.CTMaticeRaw->RectMM(), (TRectR{0, -1, 10, -5}));
  EXPECT_EQ(Points(fr, 0), (ArrayOfRPoints{{1, -3}, {3, -1}}));

  TCTRez film;
  film.IdentifikaceRezu.Rovina = portfilm;
  film.IdentifikaceRezu.Souradnice = 20;
  film.PosunutiRezuVeSmeruZ(5);
  EXPECT_DOUBLE_EQ(film.Souradnice_p(), 20);

  TCTRez bare;
  bare.IdentifikaceRezu.Rovina = sagitalni;
  EXPECT_THROW(bare.PosunutiRezuVeSmeruZ(5), EVemraError);
}

// Y and y mirror across x, so 0..10 becomes -10..0 and the pixel [0][0] lands in column 9. X and Z
// mirror across y, so 0..4 becomes -4..0 and [0][0] lands in row 3. Only outlines whose name is in
// the set turn with the slice.
TEST(SliceGeometry, MirroringMatricesAndTheSetsOutlines) {
  TCTStudy study;  // its set holds the body structure
  const QString body = study.Struktury->Struktura(0)->Popis;
  struct Case {
    char axis;
    ArrayOfRPoints outline;
    TRectR extent;
  };
  const Case cases[] = {
      {'Y', {{-1, 2}, {-3, 4}}, {-10, 4, 0, 0}},
      {'y', {{-1, 2}, {-3, 4}}, {-10, 4, 0, 0}},
      {'X', {{1, -2}, {3, -4}}, {0, 0, 10, -4}},
      {'Z', {{1, 2}, {3, 4}}, {0, 0, 10, -4}},  // the matrix flips top-bottom, the outline stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    TCTRez r;
    auto m = Matrix(0, 0, 10, 4);
    m->Matice_p()[0][0] = 7;
    r.SetCTMatici(std::move(m), CTM_R);
    r.SetCTMatici(Matrix(0, 0, 10, 4), CTM_PET);
    AddOutline(r, body, {{1, 2}, {3, 4}});
    AddOutline(r, "not in the set", {{1, 2}, {3, 4}});
    r.ZrcadleniRezu(c.axis, study.Struktury.get());
    EXPECT_EQ(r.CTMaticeRaw->RectMM(), c.extent);
    EXPECT_EQ(r.PETMatice->RectMM(), c.extent);
    const bool leftRight = c.axis == 'Y' || c.axis == 'y';
    EXPECT_EQ(r.CTMaticeRaw->Matice_p()[leftRight ? 0 : 3][leftRight ? 9 : 0], 7);
    EXPECT_EQ(Points(r, 0), c.outline);
    EXPECT_EQ(Points(r, 1), (ArrayOfRPoints{{1, 2}, {3, 4}}));
  }
  TCTRez r;  // without a set only the matrices turn over
  AddOutline(r, body, {{1, 2}});
  r.ZrcadleniRezu('Y', nullptr);
  EXPECT_EQ(Points(r, 0), (ArrayOfRPoints{{1, 2}}));
}

// The matrices are mirrored first, then the outlines in their order: A, before the broken B, turns
// and C, after it, does not. The failure is written once by the inner routine and once by
// ZrcadleniRezu.
TEST(SliceGeometry, AFailedStructureStopsTheMirroringWithTwoLines) {
  TStructury set;
  for (const char* name : {"A", "B", "C"}) set.Add(std::make_unique<TStructura>(name, uint8_t(ROI), 0, 1.0, true));
  TCTRez r;
  r.SetCTMatici(Matrix(0, 0, 10, 4), CTM_R);
  AddOutline(r, "A", {{1, 2}});
  AddBrokenOutline(r, "B");
  AddOutline(r, "C", {{1, 2}});
  error_output::Capture cap;
  r.ZrcadleniRezu('Y', &set);
  ASSERT_EQ(cap.count(), 2);
  EXPECT_EQ(cap.line(0).rfind("Class: TCTRez, function: ZrcadleniStruktury; Error: ", 0), 0u);
  EXPECT_EQ(cap.line(1), "Class: TCTRez, Procedure: ZrcadleniRezu; Error: Function \"ZrcadleniStruktury\" faild ");
  EXPECT_EQ(r.CTMaticeRaw->RectMM(), (TRectR{-10, 4, 0, 0}));  // mirrored before the failure
  EXPECT_EQ(Points(r, 0), (ArrayOfRPoints{{-1, 2}}));
  EXPECT_EQ(Points(r, 2), (ArrayOfRPoints{{1, 2}}));  // after it: left as it was
}

// PosunMMRect subtracts the vector: left 0 - 2 = -2, top 4 + 3 = 7, and the point (1, 2) goes to
// (-1, 5). Raw, NMR, PET and paint matrices move, the AHE matrix keeps its extent, and a sagittal
// slice keeps everything.
TEST(SliceGeometry, MovingTheExtentsOfATransverseSlice) {
  TCTRez r;
  r.SetCTMatici(Matrix(0, 0, 10, 4), CTM_R);
  r.SetCTMatici(Matrix(0, 0, 10, 4), CTM_NMR);
  r.SetCTMatici(Matrix(0, 0, 10, 4), CTM_PET);
  r.SetCTMatici(Matrix(0, 0, 10, 4), CTM_Paint);
  r.SetCTMatici(Matrix(0, 0, 10, 4), CTM_AHE);
  AddOutline(r, "A", {{1, 2}, {3, 4}});
  r.PosunMMRect({2, -3});
  for (const TCTMaticeObjekt* m : {r.CTMaticeRaw.get(), r.NMRMatice.get(), r.PETMatice.get(), r.CTMaticePaint.get()}) {
    EXPECT_EQ(m->RectMM(), (TRectR{-2, 7, 8, 3}));
  }
  EXPECT_EQ(r.CTMaticeAHE->RectMM(), (TRectR{0, 4, 10, 0}));
  EXPECT_EQ(Points(r, 0), (ArrayOfRPoints{{-1, 5}, {1, 7}}));

  TCTRez sag;
  sag.IdentifikaceRezu.Rovina = sagitalni;
  sag.SetCTMatici(Matrix(0, 0, 10, 4), CTM_R);
  AddOutline(sag, "A", {{1, 2}});
  sag.PosunMMRect({2, -3});
  EXPECT_EQ(sag.CTMaticeRaw->RectMM(), (TRectR{0, 4, 10, 0}));
  EXPECT_EQ(Points(sag, 0), (ArrayOfRPoints{{1, 2}}));
}

// Unlike the mirroring, this failure leaves a single line; the matrix and A have moved by (-1,
// -1), while C has not.
TEST(SliceGeometry, AFailedOutlineStopsTheExtentMoveWithOneLine) {
  TCTRez r;
  r.SetCTMatici(Matrix(0, 0, 10, 4), CTM_R);
  AddOutline(r, "A", {{1, 2}});
  AddBrokenOutline(r, "B");
  AddOutline(r, "C", {{1, 2}});
  error_output::Capture cap;
  r.PosunMMRect({1, 1});
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0).rfind("Class: TCTRez, Procedure: PosunMMRect; Error: ", 0), 0u);
  EXPECT_EQ(r.CTMaticeRaw->RectMM(), (TRectR{-1, 3, 9, -1}));
  EXPECT_EQ(Points(r, 0), (ArrayOfRPoints{{0, 1}}));
  EXPECT_EQ(Points(r, 2), (ArrayOfRPoints{{1, 2}}));
}

// A 5 x 5 matrix over -2..3 with one bright pixel at (1, 0) and an outline point there: a turn or
// a shift must carry both to the same place.
std::unique_ptr<TCTRez> BrightPixelSlice() {
  // The same bright pixel sits in each of the four matrix kinds, so every test below can check
  // them all alike.
  auto r = std::make_unique<TCTRez>();
  for (TTypCTMatice k : {CTM_R, CTM_NMR, CTM_PET, CTM_Paint}) {
    auto m = Matrix(-2, -2, 5, 5);
    m->Matice_p()[2][3] = 1000;  // row 2 is y 0, column 3 is x 1
    r->SetCTMatici(std::move(m), k);
  }
  AddOutline(*r, "A", {{1, 0}});
  return r;
}

// The point (1, 0) ends at (0, -1) and each matrix carries its bright pixel there, while the old
// place reads 0. The bound of 990 leaves room for a value a little below 1000 after resampling. A
// sagittal slice leaves points and pixels where they were.
TEST(SliceGeometry, TurningCarriesImageAndOutlineAlike) {
  const auto owned = BrightPixelSlice();
  TCTRez& r = *owned;
  r.NatoceniRezu(90000);
  const TPointR p = Points(r, 0)[0];
  EXPECT_NEAR(p.X, 0, 1e-12);
  EXPECT_NEAR(p.Y, -1, 1e-12);
  for (const TCTMaticeObjekt* m : {r.CTMaticeRaw.get(), r.NMRMatice.get(), r.PETMatice.get(), r.CTMaticePaint.get()}) {
    EXPECT_GE(m->GetValueOfMatrix(TPointR{0, -1}), 990);
    EXPECT_EQ(m->GetValueOfMatrix(TPointR{1, 0}), 0);
    EXPECT_EQ(m->RectMM(), (TRectR{-2, 3, 3, -2}));  // the extent stays
  }

  const auto sagOwned = BrightPixelSlice();
  TCTRez& sag = *sagOwned;
  sag.IdentifikaceRezu.Rovina = sagitalni;
  sag.NatoceniRezu(90000);
  EXPECT_EQ(Points(sag, 0)[0], (TPointR{1, 0}));
  EXPECT_EQ(sag.CTMaticeRaw->Matice_p()[2][3], 1000);
  EXPECT_EQ(sag.NMRMatice->Matice_p()[2][3], 1000);
}

// The shift is subtracted here as well: (1, 0) goes to (0, 0), both in the outline and in every
// matrix.
TEST(SliceGeometry, ShiftingCarriesImageAndOutlineAlike) {
  const auto owned = BrightPixelSlice();
  TCTRez& r = *owned;
  r.PosunRezu({1, 0});
  EXPECT_EQ(Points(r, 0)[0], (TPointR{0, 0}));
  for (const TCTMaticeObjekt* m : {r.CTMaticeRaw.get(), r.NMRMatice.get(), r.PETMatice.get(), r.CTMaticePaint.get()}) {
    EXPECT_EQ(m->GetValueOfMatrix(TPointR{0, 0}), 1000);
    EXPECT_EQ(m->GetValueOfMatrix(TPointR{1, 0}), 0);
  }
  // Only the raw-matrix form moves the outlines.
  const auto qOwned = BrightPixelSlice();
  TCTRez& q = *qOwned;
  // Only the NMR matrix moves: its pixel now reads at (0, 0), while raw and PET keep it at (1, 0)
  // and the outline point stays.
  q.TranslationOfNMR_PETMatrix({1, 0}, CTM_NMR);
  q.RotationOfNMR_PETMatrix(90000, CTM_R);  // not a kind of these two: nothing
  EXPECT_EQ(Points(q, 0)[0], (TPointR{1, 0}));
  EXPECT_EQ(q.NMRMatice->GetValueOfMatrix(TPointR{0, 0}), 1000);
  EXPECT_EQ(q.CTMaticeRaw->GetValueOfMatrix(TPointR{1, 0}), 1000);
  EXPECT_EQ(q.PETMatice->GetValueOfMatrix(TPointR{1, 0}), 1000);
}

// Each raw transform reaches the broken outline and writes one line under its own name, two lines
// in all.
TEST(SliceGeometry, AFailedOutlineInTheRawTransformsWritesItsLine) {
  const auto owned = BrightPixelSlice();
  TCTRez& r = *owned;
  AddBrokenOutline(r, "B");
  error_output::Capture cap;
  r.RotationOfCTMatrix(90000);
  r.TranslationOfCTMatrix({1, 0});
  ASSERT_EQ(cap.count(), 2);
  EXPECT_EQ(cap.line(0).rfind("Class: TCTRez, Procedure: RotationOfCTMatrix; Error: ", 0), 0u);
  EXPECT_EQ(cap.line(1).rfind("Class: TCTRez, Procedure: TranslationOfCTMatrix; Error: ", 0), 0u);
}

TEST(SliceGeometry, TurningOneMatrixEnlargesItsExtent) {
  TCTRez r;
  r.SetCTMatici(Matrix(0, 0, 10, 10), CTM_R);
  r.RotaceCTMatice(CTM_R, 0, {5, 5});
  // The count spans the extent in pixels plus one: 10 x 10 becomes 11 x 11 over the same extent.
  EXPECT_EQ(r.CTMaticeRaw->Rows(), 11);
  EXPECT_EQ(r.CTMaticeRaw->Columns(), 11);
  EXPECT_EQ(r.CTMaticeRaw->RectMM(), (TRectR{0, 10, 10, 0}));
  // The pixel size follows from this: 10 mm over 11 pixels, about 0.909 mm.
  EXPECT_DOUBLE_EQ(r.CTMaticeRaw->PixelSize_p().X, 10.0 / 11);

  // A quarter turn of a 4 x 2 mm image about its centre stands it upright: 2 x 4 mm.
  TCTRez w;
  auto m = Matrix(0, 0, 4, 2);
  // Four pixels around the centre of the turn: whatever rounding the turned corners carry, the
  // pixel at the centre reads them.
  m->Matice_p()[0][1] = m->Matice_p()[0][2] = m->Matice_p()[1][1] = m->Matice_p()[1][2] = 500;
  w.SetCTMatici(std::move(m), CTM_PET);
  // Turned about (2, 1), x 0..4 and y 0..2 become x 1..3 and y -1..3. By the plus-one rule that is
  // 3 columns and 5 rows; the middle pixel [2][1] keeps the value 500, which is also the new
  // maximum.
  w.RotaceCTMatice(CTM_PET, std::numbers::pi / 2, {2, 1});
  const TRectR e = w.PETMatice->RectMM();
  EXPECT_NEAR(e.Left, 1, 1e-12);
  EXPECT_NEAR(e.Right, 3, 1e-12);
  EXPECT_NEAR(e.Bottom, -1, 1e-12);
  EXPECT_NEAR(e.Top, 3, 1e-12);
  EXPECT_EQ(w.PETMatice->Rows(), 5);
  EXPECT_EQ(w.PETMatice->Columns(), 3);
  EXPECT_EQ(w.PETMatice->Matice_p()[2][1], 500);
  EXPECT_EQ(w.PETMatice->MaxCT_p(), 500);

  TCTRez oblique;
  oblique.IdentifikaceRezu.Rovina = sikma;
  oblique.SetCTMatici(Matrix(0, 0, 10, 10), CTM_R);
  // An oblique slice does not turn: the matrix keeps its 10 rows.
  oblique.RotaceCTMatice(CTM_R, 1, {0, 0});
  EXPECT_EQ(oblique.CTMaticeRaw->Rows(), 10);
}

// This is an HFS study with an 80 x 360 raw matrix of 1 mm pixels from (-40, -180) and a paint
// matrix of 2 mm pixels. Widening the slice to -60..60 by -200..200 must leave the DICOM position
// of (10, 20, 5) unchanged.
TEST(SliceGeometry, ResizingKeepsEveryPointsDicomPosition) {
  TCTStudy s;
  s.PolohaPac = HFS;
  auto slice = std::make_unique<TCTRez>();
  slice->LeftTop = {-40, -180};
  auto raw = Matrix(-40, -180, 80, 360);
  raw->Matice_p()[180][40] = 1000;  // (0, 0)
  slice->SetCTMatici(std::move(raw), CTM_R);
  slice->SetCTMatici(Matrix(-40, -180, 40, 180, 2), CTM_Paint);
  s.AddRez(std::move(slice));
  TCTRez& r = *s.Rez(0);
  const T3DPointR before = r.ShiftBodu_VmrToDicom({10, 20, 5});
  r.RozsireniRezu({-60, 200, 60, -200});
  {
    const T3DPointR after = r.ShiftBodu_VmrToDicom({10, 20, 5});
    EXPECT_DOUBLE_EQ(after.x, before.x);
    EXPECT_DOUBLE_EQ(after.y, before.y);
    EXPECT_DOUBLE_EQ(after.z, before.z);
  }
  // The raw matrix grows to 120 = 60 + 60 columns and 400 = 200 + 200 rows at 1 mm, and the bright
  // pixel still reads at (0, 0). The paint matrix keeps its 2 mm pixels, so it has 120 / 2 = 60
  // columns.
  EXPECT_EQ(r.CTMaticeRaw->Columns(), 120);
  EXPECT_EQ(r.CTMaticeRaw->Rows(), 400);
  EXPECT_EQ(r.CTMaticeRaw->GetValueOfMatrix(TPointR{0, 0}), 1000);
  EXPECT_EQ(r.CTMaticePaint->PixelSize_p(), (TPointR{2, 2}));
  EXPECT_EQ(r.CTMaticePaint->Columns(), 60);

  TCTRez bare;
  // A slice with no matrix throws.
  EXPECT_THROW(bare.RozsireniRezu({0, 1, 1, 0}), EVemraError);
}

ArrayOfRPoints Line(double length) { return {{0, 0}, {length, 0}}; }

// By these cases, two curves pass as long as neither is twice the other: 100 against 190 passes
// and 100 against 200 fails, in either order. A single curve passes from a length of 21 but not at
// 20, and two empty ones fail.
TEST(SliceGeometry, StructureOutlineTest) {
  struct Case {
    double a, b;  // 0 is an empty outline
    bool ok;
  };
  const Case cases[] = {{100, 190, true}, {190, 100, true}, {100, 200, false}, {200, 100, false},
                        {20, 0, false},   {21, 0, true},    {0, 0, false},     {21, 41, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " against " << c.b);
    EXPECT_EQ(TCTRez::OtestujObrysStruktury(c.a ? Line(c.a) : ArrayOfRPoints{}, c.b ? Line(c.b) : ArrayOfRPoints{}),
              c.ok);
  }
}

ArrayOfRPoints Rect(double left, double bottom, double w, double h) {
  return {{left, bottom}, {left, bottom + h}, {left + w, bottom + h}, {left + w, bottom}, {left, bottom}};
}

// Every check runs against the raw matrix, whose centre must fall strictly inside the outline on a
// transverse slice; a slice with no matrix throws rather than answering.
TEST(SliceGeometry, BodyOutlineTest) {
  TCTRez r;
  r.SetCTMatici(Matrix(-50, -50, 100, 100), CTM_R);  // centre (0, 0)
  EXPECT_FALSE(r.OtestujObrysTela(Rect(-25, -30, 50, 60), {}));  // not wider than 50
  EXPECT_TRUE(r.OtestujObrysTela(Rect(-25, -30, 51, 60), {}));
  EXPECT_FALSE(r.OtestujObrysTela(Rect(0, -30, 60, 60), {}));    // the centre on the edge
  EXPECT_FALSE(r.OtestujObrysTela(Rect(-30, -30, 60, 60), Rect(0, 0, 10, 10)));  // 240 against 40
  EXPECT_FALSE(r.OtestujObrysTela({}, {}));
  r.IdentifikaceRezu.Rovina = sagitalni;  // no centre test off the transverse plane
  EXPECT_TRUE(r.OtestujObrysTela(Rect(10, 10, 60, 60), {}));

  TCTRez bare;
  EXPECT_THROW(bare.OtestujObrysTela(Rect(-30, -30, 60, 60), {}), EVemraError);
}

}  // namespace
