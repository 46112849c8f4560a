// Points between DICOM patient coordinates and planning coordinates, for a slice and for the
// study; the display coordinates; the tilt, mirroring flags and side labels of a slice; CT numbers
// from densities.
// CTest label: coordinates
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "ct/study.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A raw matrix of 10 x 10 pixels of 1 mm whose extent starts at (left, bottom).
std::unique_ptr<TCTMaticeObjekt> RawMatrix(double left, double bottom) {
  return std::make_unique<TCTMaticeObjekt>(TRectR{left, bottom + 10, left + 10, bottom}, TPointR{1, 1}, TPoint{10, 10});
}

// A slice of the study with image position (lx, ly) and a raw extent starting at (left, bottom).
TCTRez& AddSlice(TCTStudy& s, double z, TPointR leftTop, double left, double bottom) {
  auto r = std::make_unique<TCTRez>();
  r->IdentifikaceRezu.Souradnice = z;
  r->LeftTop = leftTop;
  r->SetCTMatici(RawMatrix(left, bottom), CTM_R);
  s.AddRez(std::move(r));
  return *s.Rez(s.PocetRezu() - 1);
}

// The phantom's slice: image position (-40, -180), raw extent from (-40, -180), a new slice's
// orientation (row +x, column +y).
TCTRez& PhantomSlice(TCTStudy& s, TPolohaPacienta p) {
  s.PolohaPac = p;
  return AddSlice(s, 5, {-40, -180}, -40, -180);
}

bool IsDecubitus(TPolohaPacienta p) { return p == HFDR || p == HFDL || p == FFDR || p == FFDL; }

// The orientation text of the slice's cosines, so that the slice counts as one whose orientation
// was given.
void SetOrientationText(TCTRez& r) {
  const double v[6] = {r.SVRadek.x, r.SVRadek.y, r.SVRadek.z, r.SVSloupec.x, r.SVSloupec.y, r.SVSloupec.z};
  QStringList t;
  for (double c : v) t << QString::number(c);
  r.Dcm_ImgO = t.join(u'\\');
}

// Direction cosines that give the flags r and c for position p, with the component the other
// positions would read set to the opposite sign, so that reading the wrong one shows; the
// orientation given as text too.
void SetFlags(TCTRez& r, TPolohaPacienta p, bool rowFlag, bool colFlag) {
  const double rs = rowFlag ? 1 : -1, cs = colFlag ? 1 : -1;
  if (IsDecubitus(p)) {
    r.SVRadek = {-rs, rs, 0};
    r.SVSloupec = {cs, -cs, 0};
  } else {
    r.SVRadek = {rs, -rs, 0};
    r.SVSloupec = {-cs, cs, 0};
  }
  SetOrientationText(r);
}

void ExpectPoint(const T3DPointR& got, const T3DPointR& want) {
  EXPECT_DOUBLE_EQ(got.x, want.x);
  EXPECT_DOUBLE_EQ(got.y, want.y);
  EXPECT_DOUBLE_EQ(got.z, want.z);
}

TEST(StudyCoordinatesSlice, PhantomSliceHfsBothWays) {
  TCTStudy s;
  const TCTRez& r = PhantomSlice(s, HFS);
  ExpectPoint(r.ShiftBodu_VmrToDicom({10, 20, 5}), {10, -20, -5});
  ExpectPoint(r.ShiftBodu_DicomToVmr({10, -20, -5}), {10, 20, 5});
}

TEST(StudyCoordinatesSlice, PhantomSliceFeetFirstAndUnknown) {
  TCTStudy s;
  TCTRez& r = PhantomSlice(s, FFS);
  ExpectPoint(r.ShiftBodu_VmrToDicom({10, 20, 5}), {-10, -20, 5});
  ExpectPoint(r.ShiftBodu_DicomToVmr({-10, -20, 5}), {10, 20, 5});
  for (TPolohaPacienta p : {unknown, unsupported}) {
    SCOPED_TRACE(int(p));
    s.PolohaPac = p;
    ExpectPoint(r.ShiftBodu_VmrToDicom({10, 20, 5}), {10, 20, -5});
    ExpectPoint(r.ShiftBodu_DicomToVmr({10, 20, 5}), {10, 20, -5});
  }
}

// The reference values are chosen so that every term shows in its own decimal place:
// Lx = 3, Ly = 50, L = 700, B = 9000, and the point (20000, 400000, 7).
constexpr double Lx = 3, Ly = 50, L = 700, B = 9000, P = 20000, Q = 400000, Z = 7;

struct TableRow {
  TPolohaPacienta poloha;
  bool r, c;
  double x, y;  // the row's result for (P, Q)
};

// DICOM to planning, one row per position with both flags set and with both clear.
const TableRow kDicomToPlanning[] = {
    {HFS, true, true, P - Lx + L, -Q + Ly - B},   {HFS, false, false, -P - Lx + L, Q + Ly - B},
    {HFP, true, true, -P + Lx - L, -Q - Ly + B},  {HFP, false, false, -P + Lx + L, Q - Ly - B},
    {FFS, true, true, -P + Lx - L, -Q + Ly - B},  {FFS, false, false, P - Lx + L, Q - Ly + B},
    {FFP, true, true, P + Lx - L, -Q - Ly + B},   {FFP, false, false, P - Lx - L, Q - Ly - B},
    {HFDR, true, true, -Q + Ly - B, P - Lx - L},  {HFDR, false, false, Q - Ly + B, -P + Lx + L},
    {HFDL, true, true, -Q - Ly - B, P + Lx + L},  {HFDL, false, false, Q + Ly + B, -P + Lx - L},
    {FFDR, true, true, Q + Ly - B, P - Lx - L},   {FFDR, false, false, -Q - Ly + B, -P + Lx - L},
    {FFDL, true, true, Q + Ly + B, P + Lx - L},   {FFDL, false, false, -Q + Ly + B, -P + Lx - L},
    {unknown, true, true, P, Q},                  {unsupported, false, false, P, Q},
};

// Planning (P, Q) to DICOM, with Lx and Ly the image position (or the study's offsets).
const TableRow kPlanningToDicom[] = {
    {HFS, true, true, P + Lx - L, -Q + Ly - B},   {HFS, false, false, -P + Lx - L, Q + Ly - B},
    {HFP, true, true, -P + Lx - L, -Q + Ly - B},  {HFP, false, false, -P + Lx + L, Q + Ly + B},
    {FFS, true, true, -P + Lx - L, -Q + Ly - B},  {FFS, false, false, P + Lx - L, Q + Ly - B},
    {FFP, true, true, P + Lx - L, -Q + Ly - B},   {FFP, false, false, P + Lx + L, Q + Ly + B},
    {HFDR, true, true, -Q + Lx - L, P + Ly - B},  {HFDR, false, false, Q + Lx + L, -P + Ly + B},
    {HFDL, true, true, -Q + Lx - L, P + Ly - B},  {HFDL, false, false, Q + Lx + L, -P + Ly + B},
    {FFDR, true, true, -Q + Lx + L, -P + Ly - B}, {FFDR, false, false, Q + Lx + L, P + Ly - B},
    {FFDL, true, true, -Q + Lx - L, P + Ly - B},  {FFDL, false, false, Q + Lx + L, P + Ly + B},
    {unknown, true, true, P, Q},                  {unsupported, false, false, P, Q},
};

double ZOf(TPolohaPacienta p) { return (p == FFS || p == FFP || p == FFDR || p == FFDL) ? Z : -Z; }

// The rows in which the display tables are exact inverses of each other.
bool TablesInverse(TPolohaPacienta p, bool rf, bool cf) {
  return (p == HFS && rf && cf) || (p == HFP && !cf) || p == FFS || (p == FFP && !rf && !cf) ||
         (p == HFDR && rf && !cf) || p == unsupported || p == unknown;
}

TEST(StudyCoordinatesTables, SliceFollowsEveryRow) {
  TCTStudy s;
  TCTRez& r = AddSlice(s, 0, {Lx, Ly}, L, B);
  // A slice's way back from DICOM is the inverse of its way there: it follows the display
  // table only where that table is itself the inverse.
  for (const TableRow& row : kDicomToPlanning) {
    if (!TablesInverse(row.poloha, row.r, row.c)) continue;
    SCOPED_TRACE(testing::Message() << "DICOM to planning, position " << int(row.poloha) << " flags " << row.r << row.c);
    s.PolohaPac = row.poloha;
    SetFlags(r, row.poloha, row.r, row.c);
    ExpectPoint(r.ShiftBodu_DicomToVmr({P, Q, Z}), {row.x, row.y, ZOf(row.poloha)});
  }
  for (const TableRow& row : kPlanningToDicom) {
    SCOPED_TRACE(testing::Message() << "planning to DICOM, position " << int(row.poloha) << " flags " << row.r << row.c);
    s.PolohaPac = row.poloha;
    SetFlags(r, row.poloha, row.r, row.c);
    ExpectPoint(r.ShiftBodu_VmrToDicom({P, Q, Z}), {row.x, row.y, ZOf(row.poloha)});
  }
}

TEST(StudyCoordinatesTables, StudyFollowsEveryRow) {
  // The first slice gives the reference; the shift offsets are the midpoints of the image
  // positions of all slices: (1 + 5) / 2 = Lx and (40 + 60) / 2 = Ly.
  TCTStudy s;
  TCTRez& first = AddSlice(s, 0, {Lx, Ly}, L, B);
  AddSlice(s, 5, {1, 60}, -1000, -1000);
  AddSlice(s, 10, {5, 40}, -1000, -1000);
  for (const TableRow& row : kDicomToPlanning) {
    SCOPED_TRACE(testing::Message() << "DICOM to planning, position " << int(row.poloha) << " flags " << row.r << row.c);
    s.PolohaPac = row.poloha;
    SetFlags(first, row.poloha, row.r, row.c);
    ExpectPoint(s.Shift_DcmToVmr({P, Q, Z}), {row.x, row.y, ZOf(row.poloha)});
  }
  for (const TableRow& row : kPlanningToDicom) {
    SCOPED_TRACE(testing::Message() << "planning to DICOM, position " << int(row.poloha) << " flags " << row.r << row.c);
    s.PolohaPac = row.poloha;
    SetFlags(first, row.poloha, row.r, row.c);
    ExpectPoint(s.Shift_VmrToDcm({P, Q, Z}, true), {row.x, row.y, ZOf(row.poloha)});
  }
}

TEST(StudyCoordinatesTables, SliceRoundTripsForEveryRow) {
  TCTStudy s;
  TCTRez& r = AddSlice(s, 0, {Lx, Ly}, L, B);
  for (TPolohaPacienta p : {HFS, HFP, FFS, FFP, HFDR, HFDL, FFDR, FFDL, unsupported, unknown}) {
    for (int flags = 0; flags < 4; ++flags) {
      const bool rf = flags & 1, cf = flags & 2;
      SCOPED_TRACE(testing::Message() << "position " << int(p) << " flags " << rf << cf);
      s.PolohaPac = p;
      SetFlags(r, p, rf, cf);
      const T3DPointR start{P, Q, Z};
      EXPECT_EQ(r.ShiftBodu_VmrToDicom(r.ShiftBodu_DicomToVmr(start)), start);
      EXPECT_EQ(r.ShiftBodu_DicomToVmr(r.ShiftBodu_VmrToDicom(start)), start);
    }
  }
}

TEST(StudyCoordinatesTables, StudyRoundTripsExactlyWhereTheTablesAreInverse) {
  TCTStudy s;
  TCTRez& r = AddSlice(s, 0, {Lx, Ly}, L, B);
  for (TPolohaPacienta p : {HFS, HFP, FFS, FFP, HFDR, HFDL, FFDR, FFDL, unsupported, unknown}) {
    for (int flags = 0; flags < 4; ++flags) {
      const bool rf = flags & 1, cf = flags & 2;
      SCOPED_TRACE(testing::Message() << "position " << int(p) << " flags " << rf << cf);
      s.PolohaPac = p;
      SetFlags(r, p, rf, cf);
      const T3DPointR start{P, Q, Z};
      const T3DPointR back = s.Shift_VmrToDcm(s.Shift_DcmToVmr(start), true);
      EXPECT_EQ(back == start, TablesInverse(p, rf, cf));
    }
  }
}

TEST(StudyCoordinatesStudy, HfsPointAndItsWayBack) {
  TCTStudy s;
  s.PolohaPac = HFS;
  AddSlice(s, 0, {-250, -250}, -250, -250);
  ExpectPoint(s.Shift_DcmToVmr({10, 20, 30}), {10, -20, -30});
  ExpectPoint(s.Shift_VmrToDcm({10, -20, -30}, true), {10, 20, 30});
  s.PolohaPac = FFS;
  EXPECT_DOUBLE_EQ(s.Shift_DcmToVmr({10, 20, 30}).z, 30);
  s.PolohaPac = unknown;
  ExpectPoint(s.Shift_DcmToVmr({10, 20, 30}), {10, 20, -30});
  ExpectPoint(s.Shift_VmrToDcm({10, 20, 30}, false), {10, 20, -30});
}

TEST(StudyCoordinatesStudy, WithoutShiftAndSizes) {
  TCTStudy s;
  s.PolohaPac = HFS;
  AddSlice(s, 0, {-250, -300}, L, B);
  // Without shift the image offset drops out: a direction keeps its size.
  ExpectPoint(s.Shift_VmrToDcm({1, 2, 3}, false), {1, -2, -3});
  EXPECT_EQ(s.Dim_VmrToDcm({512, 256, 11}), (T3Dim{512, 256, 11}));
  // HFP with the row flag clear keeps the 2 L of its row.
  s.PolohaPac = HFP;
  SetFlags(*s.Rez(0), HFP, false, false);
  EXPECT_EQ(s.Dim_VmrToDcm({512, 256, 11}), (T3Dim{uint32_t(-512 + 2 * L), uint32_t(256 + 2 * B), 11}));
}

TEST(StudyCoordinatesStudy, FailuresGiveTheUndefinedPointAndOneLine) {
  TCTStudy empty;
  error_output::Capture cap;
  ExpectPoint(empty.Shift_DcmToVmr({1, 2, 3}), NoPoint3DR);
  ExpectPoint(empty.Shift_VmrToDcm({1, 2, 3}, true), NoPoint3DR);
  EXPECT_EQ(empty.Dim_VmrToDcm({1, 2, 3}), (T3Dim{2147483647u, 2147483647u, 2147483647u}));
  ASSERT_EQ(cap.count(), 3);
  EXPECT_EQ(cap.line(0).rfind("Class: TCTStudy, function: Shift_DcmToVmr; Error: ", 0), 0u);
  EXPECT_EQ(cap.line(1).rfind("Class: TCTStudy, function: Shift_VmrToDcm; Error: ", 0), 0u);
  EXPECT_EQ(cap.line(2).rfind("Class: TCTStudy, function: Dim_VmrToDcm; Error: ", 0), 0u);

  // A slice without raw matrix cannot convert either.
  TCTStudy s;
  s.PolohaPac = HFS;
  s.AddRez(std::make_unique<TCTRez>());
  ExpectPoint(s.Shift_DcmToVmr({1, 2, 3}), NoPoint3DR);
  EXPECT_EQ(cap.count(), 4);
}

TEST(StudyCoordinatesSlice, WithoutRawMatrixWritesTheLineAndGivesTheUndefinedPoint) {
  TCTStudy s;
  s.PolohaPac = HFS;
  s.AddRez(std::make_unique<TCTRez>());
  const TCTRez& r = *s.Rez(0);
  error_output::Capture cap;
  ExpectPoint(r.ShiftBodu_VmrToDicom({10, 20, 5}), {2147483647.0, 2147483647.0, 2147483647.0});
  ExpectPoint(r.ShiftBodu_DicomToVmr({10, 20, 5}), {2147483647.0, 2147483647.0, 2147483647.0});
  ASSERT_EQ(cap.count(), 2);
  EXPECT_EQ(cap.line(0), "Class: TCTRez, Function: ShiftBodu_VmrToDicom; Error: CTMaticeRaw=nil");
  EXPECT_EQ(cap.line(1), "Class: TCTRez, Function: ShiftBodu_DicomToVmr; Error: CTMaticeRaw=nil");

  // A slice of no study has no patient position to convert by.
  TCTRez lone;
  lone.SetCTMatici(RawMatrix(0, 0), CTM_R);
  ExpectPoint(lone.ShiftBodu_VmrToDicom({1, 1, 1}), NoPoint3DR);
  EXPECT_EQ(cap.count(), 3);
}

TEST(StudyCoordinatesSlice, TiltFromTheImageOrientation) {
  struct Case {
    const char* orientation;
    bool tilted;
    double cos4, cos5;
  };
  const Case cases[] = {
      {"1\\0\\0\\0\\0.966\\0.259", true, 0.966, 0.259},
      {"1\\0\\0\\0\\0,966\\0,259", true, 0.966, 0.259},  // a decimal comma reads as a point
      {" 1 \\0\\0\\0\\ 0.966\\0.259", true, 0.966, 0.259},
      {"1\\0\\0\\0\\1\\0", false, 0, 0},
      {"0.999\\0\\0\\0\\1\\0", false, 0, 0},  // rounds to 1.00
      {"-1\\0.004\\0\\0\\-1\\0", false, 0, 0},
      {"0\\0\\0\\0\\0\\0", false, 0, 0},
      {"\\0\\0\\0\\0\\0\\0", false, 0, 0},
      {"1\\0\\0\\0\\0.5\\0.866", true, 0.5, 0.866},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    TCTRez r;
    r.Dcm_ImgO = QString::fromLatin1(c.orientation);
    double cos4 = 7, cos5 = 7;
    EXPECT_EQ(r.JeSikmy(cos4, cos5), c.tilted);
    EXPECT_DOUBLE_EQ(cos4, c.cos4);
    EXPECT_DOUBLE_EQ(cos5, c.cos5);
  }
}

TEST(StudyCoordinatesSlice, TiltedSliceCorrectsYAndZFromOneOffset) {
  TCTStudy s;
  TCTRez& r = PhantomSlice(s, HFS);
  r.Dcm_ImgO = QStringLiteral("1\\0\\0\\0\\0.966\\0.259");
  // Untilted Y0 = -20, d = Y0 - Ly = 160; the slice's own DICOM z is -5.
  const T3DPointR p = r.ShiftBodu_VmrToDicom({10, 20, 5});
  EXPECT_DOUBLE_EQ(p.x, 10);
  EXPECT_DOUBLE_EQ(p.y, -180 + 160 * 0.966);
  EXPECT_DOUBLE_EQ(p.z, -5 + 160 * 0.259);
}

TEST(StudyCoordinatesSlice, MirroringFlagsReadTheAxesOfThePosition) {
  TCTStudy s;
  TCTRez& r = AddSlice(s, 0, {0, 0}, 0, 0);
  r.SVRadek = {-1, 1, 0};
  r.SVSloupec = {1, -1, 0};
  SetOrientationText(r);
  s.PolohaPac = HFDR;  // the row cosine's y, the column cosine's x
  EXPECT_EQ(r.DicomMirroring_xy(), (TPoint{1, 1}));
  s.PolohaPac = HFS;  // the row cosine's x, the column cosine's y
  EXPECT_EQ(r.DicomMirroring_xy(), (TPoint{0, 0}));
  r.SVRadek = {1, 0, 0};
  r.SVSloupec = {0, -1, 0};
  SetOrientationText(r);
  EXPECT_EQ(r.DicomMirroring_xy(), (TPoint{1, 0}));
}

TEST(StudyCoordinatesSlice, PatientSidesByPlaneAndPosition) {
  struct Case {
    TypRoviny plane;
    int position;
    int left, up;  // text numbers; 0 for an empty text
  };
  const Case cases[] = {
      {transverzalni, 0, 2, 16}, {sikma, 1, 1, 17},       {transverzalni, 4, 16, 1}, {transverzalni, 7, 16, 2},
      {sagitalni, 0, 3, 16},     {sagitalni, 2, 2002, 16}, {sagitalni, 5, 3, 2},      {sagitalni, 6, 2002, 1},
      {frontalni, 0, 2, 3},      {frontalni, 3, 2, 2002},  {portfilm, 4, 16, 3},      {frontalni, 6, 17, 2002},
      {transverzalni, 9, 0, 0},  {sagitalni, 8, 0, 0},     {frontalni, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "plane " << int(c.plane) << " position " << c.position);
    TCTRez r;
    r.IdentifikaceRezu.Rovina = c.plane;
    QString left = "x", up = "x";
    r.StranyPacienta(c.position, left, up);
    EXPECT_EQ(left, c.left ? LanguageText(c.left) : QString());
    EXPECT_EQ(up, c.up ? LanguageText(c.up) : QString());
  }
}

TEST(StudyCoordinatesStudy, CtNumbersFromTheDefaultCurve) {
  TCTStudy s;
  const std::pair<double, int> cases[] = {{1.0, 1000}, {1.5, 1933}, {0.5, 500}, {0, 0}, {-1, 0},
                                          {2.012, 3000}, {5, 3000}, {1.1, 1100}, {std::nan(""), 0}};
  for (auto [red, ctn] : cases) {
    SCOPED_TRACE(red);
    EXPECT_EQ(s.GetCTN(red), ctn);
  }
  s.CTN_RED = {{1000, 1.0}};
  EXPECT_EQ(s.GetCTN(2.0), 0);  // one point: no curve
  s.CTN_RED = {{0, 0.0}, {100000, 1.0}};
  EXPECT_EQ(s.GetCTN(0.9), 65535);  // clamped
  EXPECT_EQ(s.CTStudieProMonteCarlo(nullptr), nullptr);
}

class StudyCoordinatesDisplay : public testing::Test {
 protected:
  void SetUp() override {
    CommonData = std::make_unique<TCommonData>();
    s.PolohaPac = HFS;
    AddSlice(s, 0, {-250, -300}, -250, -300);
  }
  void TearDown() override { CommonData.reset(); }
  TCTStudy s;
};

TEST_F(StudyCoordinatesDisplay, EachStyleAndItsInverse) {
  const T3DPointR p{10, 20, 30};  // DICOM (10, -20, -30) for this study
  struct Case {
    uint8_t style;
    T3DPointR screen;
  };
  const Case cases[] = {{0, {10, 20, -30}}, {1, {10, -20, -30}}, {2, {10, -30, 20}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.style));
    CommonData->setCoordS_p(c.style);
    ExpectPoint(s.Bod_VmrToScreen(p), c.screen);
    ExpectPoint(s.Bod_ScreenToVmr(c.screen), p);
  }
}

TEST_F(StudyCoordinatesDisplay, SingleCoordinatesOfAPlane) {
  CommonData->setCoordS_p(0);
  EXPECT_DOUBLE_EQ(s.Bod_VmrToScreen(30, transverzalni), -30);
  EXPECT_DOUBLE_EQ(s.Bod_VmrToScreen(12, sagitalni), 12);
  EXPECT_DOUBLE_EQ(s.Bod_ScreenToVmr(-30, transverzalni), 30);
  CommonData->setCoordS_p(1);
  EXPECT_DOUBLE_EQ(s.Bod_VmrToScreen(30, transverzalni), -30);  // DICOM z of planning z 30
  EXPECT_DOUBLE_EQ(s.Bod_VmrToScreen(20, frontalni), -20);      // DICOM y of planning y 20
  EXPECT_DOUBLE_EQ(s.Bod_ScreenToVmr(-20, frontalni), 20);
  CommonData->setCoordS_p(2);
  // Display (x, y, z) = DICOM (x, z, -y): planning z 30 is DICOM z -30, the display's y.
  EXPECT_DOUBLE_EQ(s.Bod_VmrToScreen(30, transverzalni), -30);
  EXPECT_DOUBLE_EQ(s.Bod_ScreenToVmr(-30, transverzalni), 30);
  EXPECT_DOUBLE_EQ(s.Bod_ScreenToVmr(20, frontalni), 20);  // display z 20 is DICOM y -20
}

}  // namespace
