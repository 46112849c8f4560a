// CTest label: records

#include "core/dose_grids.h"
#include "core/error_output.h"
#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

using record_test::ExpectEveryCutLoadsOrThrowsStreamError;
using record_test::Hex;
using record_test::LoadBytes;
using record_test::SaveBytes;

// NaN coordinates check that index lookups answer -1 and read-outs answer 0 instead of using a
// meaningless index.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Voxel 5 mm, origin (0, 0, -10), 1 x 1 x 2 voxels, n = 4 (doses and an external field).
// Doses: (C_Calculated, 2.0), (C_OutOfBody, 0); external: (C_Wait, 0.5), (C_Error, 1.0).
const QByteArray kGrid = Hex(
    "00 00 00 00 00 00 14 40"
    "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 24 C0"
    "01 00 00 00 01 00 00 00 02 00 00 00"
    "04 00 00 00"
    "03 00 00 00 00 00 00 00  00 00 00 00 00 00 00 40"
    "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"
    "01 00 00 00 00 00 00 00  00 00 00 00 00 00 E0 3F"
    "04 00 00 00 00 00 00 00  00 00 00 00 00 00 F0 3F");

// 2 x 2 x 2 voxels of 5 mm at the origin; dose 1 + i + 10 j + 100 k, linear so that the
// trilinear read-out reproduces it inside the grid.
TVoxelField CubeGrid() {
  // The grid is 2 x 2 x 2 voxels of 5 mm at the origin.
  TVoxelField g(5, {0, 0, 0}, {2, 2, 2});
  g.DoseField.resize(8);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) g.DoseField[size_t(i + 2 * (j + 2 * k))] = {C_Calculated, {}, 1.0 + i + 10 * j + 100 * k};
  return g;
}

TEST(DoseGrids, GoldenVoxelGridLoadsAndSavesBack) {
  auto g = LoadBytes<TVoxelField>(kGrid);
  EXPECT_EQ(g->VoxelSize, 5.0);
  EXPECT_EQ(g->Orig, (T3DPointR{0, 0, -10}));
  EXPECT_EQ(g->Dim, (T3Dim{1, 1, 2}));
  ASSERT_EQ(g->DoseField.size(), 2u);
  ASSERT_EQ(g->DoseFieldExter.size(), 2u);
  EXPECT_EQ(g->DoseField[0].Status, C_Calculated);
  EXPECT_EQ(g->DoseField[0].D, 2.0);
  EXPECT_EQ(g->DoseField[1].Status, C_OutOfBody);
  EXPECT_EQ(g->DoseFieldExter[0].Status, C_Wait);
  EXPECT_EQ(g->DoseFieldExter[0].D, 0.5);
  EXPECT_EQ(g->DoseFieldExter[1].Status, C_Error);
  EXPECT_EQ(g->DoseFieldExter[1].D, 1.0);
  // Saving the loaded grid reproduces the golden bytes exactly, padding included.
  EXPECT_EQ(SaveBytes(*g), kGrid);
}

TEST(DoseGrids, PaddingIsIgnoredOnReadingAndWrittenAsZeros) {
  QByteArray dirty = kGrid;
  // The voxels start after the 48 header bytes, and each voxel takes 16 bytes.
  dirty[48 + 3] = char(0x5A);  // a padding byte of the first voxel
  auto g = LoadBytes<TVoxelField>(dirty);
  EXPECT_EQ(g->DoseField[0].Status, C_Calculated);
  EXPECT_EQ(SaveBytes(*g), kGrid);
}

// The arrays are sized by Dim; n only says which of them follow.
TEST(DoseGrids, StoredCountSelectsTheArrays) {
  const QByteArray header = Hex(
      "00 00 00 00 00 00 14 40  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "02 00 00 00 02 00 00 00 02 00 00 00");
  // Sixteen zero voxels are enough for both 8-voxel arrays, so every case has the bytes it needs.
  const QByteArray voxels(16 * 16, '\0');
  // A count of 0 or below reads no array. Counts 1 to 8 read only the doses, and still read all 8
  // of them. Counts above 8 read the external field as well.
  struct Case { int32_t n; size_t dose, exter; } cases[] = {
      {0, 0, 0}, {-3, 0, 0}, {1, 8, 0}, {3, 8, 0}, {8, 8, 0}, {9, 8, 8}, {16, 8, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    QByteArray bytes = header;
    bytes.append(reinterpret_cast<const char*>(&c.n), 4);
    bytes += voxels;
    TStreamReader r(bytes);
    auto g = TVoxelField::Load(r);
    EXPECT_EQ(g->DoseField.size(), c.dose);
    EXPECT_EQ(g->DoseFieldExter.size(), c.exter);
    // The reader position proves how many voxels were consumed. For example, n = 9 reads 48 + 16 *
    // 16 = 304 bytes.
    EXPECT_EQ(r.position(), 48 + 16 * (c.dose + c.exter));
  }
}

TEST(DoseGrids, SavedCountFollowsTheArrays) {
  TVoxelField g = CubeGrid();
  auto countOf = [](const TVoxelField& f) {
    const QByteArray b = SaveBytes(f);
    // The stored count sits at offset 44, the last 4 header bytes.
    return std::make_pair(b.mid(44, 4), b.size());
  };
  // Doses only: the count is 8, and 8 voxels of 16 bytes follow the header.
  EXPECT_EQ(countOf(g), std::make_pair(Hex("08 00 00 00"), qsizetype(48 + 8 * 16)));
  g.DoseFieldExter = g.DoseField;
  // With the external field as well, the count is 16 and 256 voxel bytes follow.
  EXPECT_EQ(countOf(g), std::make_pair(Hex("10 00 00 00"), qsizetype(48 + 16 * 16)));
  g.DoseField.clear();  // no doses: nothing more is written, not even the external field
  EXPECT_EQ(countOf(g), std::make_pair(Hex("00 00 00 00"), qsizetype(48)));
  g.DoseField.resize(5);  // a field that does not match Dim could not be read back
  // A dose array whose size differs from Dim is refused at save time with EVemraError.
  EXPECT_THROW(SaveBytes(g), EVemraError);
}

TEST(DoseGrids, DamagedRecordsThrowWithoutHugeAllocation) {
  // Each case must fail with EStreamError before it allocates anything sized by its damaged
  // dimensions or count.
  struct Case { const char* what; QByteArray bytes; } cases[] = {
      {"dimensions far beyond the bytes",
       QByteArray(32, '\0') + Hex("FF FF FF FF FF FF FF FF FF FF FF FF 01 00 00 00") + QByteArray(32, '\0')},
      {"plane beyond the maximum", QByteArray(32, '\0') + Hex("00 00 01 00 00 40 00 00 01 00 00 00 01 00 00 00")},
      {"voxels cut short", QByteArray(32, '\0') + Hex("02 00 00 00 02 00 00 00 02 00 00 00 01 00 00 00") +
                               QByteArray(5 * 16, '\0')},
      {"external field cut short", QByteArray(32, '\0') + Hex("02 00 00 00 02 00 00 00 02 00 00 00 09 00 00 00") +
                                       QByteArray(12 * 16, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStreamReader r(c.bytes);
    EXPECT_THROW(TVoxelField::Load(r), EStreamError);
  }
  // Every prefix of the golden grid either loads or throws EStreamError; no other outcome is
  // allowed.
  ExpectEveryCutLoadsOrThrowsStreamError<TVoxelField>(kGrid);
}

TEST(DoseGrids, VoxelIndices) {
  const TVoxelField g = CubeGrid();
  // Points outside the grid are clamped to the nearest voxel on each axis. For example, (-1e300,
  // 5, 5) gives i 0, j 1, k 1, so the index is 0 + 2 + 4 = 6.
  struct PointCase { T3DPointR p; int32_t index; } points[] = {
      {{7, 0, 0}, 1}, {{-3, 0, 0}, 0}, {{100, 100, 100}, 7}, {{0, 5, 0}, 2}, {{0, 0, 9.9}, 4}, {{-1e300, 5, 5}, 6},
  };
  error_output::Capture cap;
  for (const auto& c : points) {
    SCOPED_TRACE(::testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
    EXPECT_EQ(g.GetIndexOfPoint(c.p), c.index);
  }
  // Clamping is not an error, so none of these points writes an error line.
  EXPECT_EQ(cap.count(), 0);
  // GetIndex clamps too: (-1, 5, 1) becomes (0, 1, 1), which is index 6.
  EXPECT_EQ(g.GetIndex(-1, 5, 1), 6);
  EXPECT_EQ(g.GetIndex(1, 0, 0), 1);

  const TIndex last = g.GetIndexy(7);
  EXPECT_EQ((std::array{last.k, last.j, last.i}), (std::array{1, 1, 1}));
  // GetIndexy clamps its flat index into 0..7 before splitting it. Index 6 splits into k 1, j 1, i
  // 0.
  const TIndex clampedHigh = g.GetIndexy(100), clampedLow = g.GetIndexy(-5), mid = g.GetIndexy(6);
  EXPECT_EQ(clampedHigh.k + clampedHigh.j + clampedHigh.i, 3);
  EXPECT_EQ(clampedLow.k + clampedLow.j + clampedLow.i, 0);
  EXPECT_EQ((std::array{mid.k, mid.j, mid.i}), (std::array{1, 1, 0}));

  // Unlike the index lookups, GetVoxel does no clamping and answers InfinitePoint3DR outside the
  // grid.
  EXPECT_EQ(g.GetVoxel(-1), InfinitePoint3DR);
  EXPECT_EQ(g.GetVoxel(8), InfinitePoint3DR);
  // A voxel's position is origin plus index times 5 mm, so voxel 7, at (1, 1, 1), lies at (5, 5,
  // 5).
  EXPECT_EQ(g.GetVoxel(7), (T3DPointR{5, 5, 5}));
  EXPECT_EQ(g.GetVoxel(2, 0, 0), InfinitePoint3DR);
  EXPECT_EQ(g.GetVoxel(1, 0, 1), (T3DPointR{5, 0, 5}));
  EXPECT_EQ(g.GetDose(1, 1, 0), 12.0);
  // GetDose by indices also does no clamping: out-of-range indices give 0.
  EXPECT_EQ(g.GetDose(0, 2, 0), 0.0);
  EXPECT_EQ(g.GetDose(-1, 0, 0), 0.0);
}

TEST(DoseGrids, VoxelIndexFailuresWriteOneLine) {
  const TVoxelField g = CubeGrid();
  error_output::Capture cap;
  // A NaN or infinite coordinate gives -1 and writes one error line each.
  EXPECT_EQ(g.GetIndexOfPoint({kNaN, 0, 0}), -1);
  EXPECT_EQ(g.GetIndexOfPoint({std::numeric_limits<double>::infinity(), 0, 0}), -1);
  ASSERT_EQ(cap.count(), 2);
  EXPECT_TRUE(cap.line(0).starts_with("Class: TVoxelField, Function: GetIndexOfPoint; Error: ")) << cap.line(0);

  // A grid with an empty axis has no voxel to answer with.
  const TVoxelField flat(5, {0, 0, 0}, {2, 0, 2});
  EXPECT_EQ(flat.GetIndexOfPoint({1, 1, 1}), -1);
  EXPECT_EQ(cap.count(), 3);
  // Of these calls, only GetIndexOfPoint writes a line. GetIndex, GetIndexy, GetVoxel and the
  // read-out all fail without writing.
  EXPECT_EQ(flat.GetIndex(0, 0, 0), -1);
  EXPECT_EQ(flat.GetIndexy(0).i, -1);
  EXPECT_EQ(flat.GetVoxel(0), InfinitePoint3DR);
  EXPECT_EQ(flat.GetDose(T3DPointR{1, 1, 1}), 0.0);

  // Dimensions whose voxels no integer index can number.
  const TVoxelField vast(5, {0, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
  EXPECT_EQ(vast.GetIndex(3, 3, 3), -1);
  EXPECT_EQ(vast.GetIndexOfPoint({1, 1, 1}), -1);
  EXPECT_EQ(cap.count(), 4);
  EXPECT_EQ(vast.GetDose(T3DPointR{1, 1, 1}), 0.0);
  // The plane refuses the same kind of overflow in its own GetIndex.
  T2D_DoseField wide;
  wide.Dim = {0xFFFFFFFF, 0xFFFFFFFF};
  EXPECT_EQ(wide.GetIndex(1, 1), -1);
}

TEST(DoseGrids, TrilinearReadOut) {
  TVoxelField g = CubeGrid();
  g.DoseField[1].Status = C_OutOfBody;  // states do not matter to the read-out
  struct Case { T3DPointR p; double dose; } cases[] = {
      {{0, 0, 0}, 1},
      {{2.5, 2.5, 2.5}, 56.5},
      {{5, 5, 5}, 112},
      {{-2.5, 0, 0}, 0.5},   // 1.5 D(0,0,0) - 0.5 D(1,0,0): extrapolated below the origin
      {{12, 0, 0}, 2},       // past the last voxel centre: constant along x
      {{14.9, 0, 0}, 2},
      {{15, 0, 0}, 0},       // more than one voxel beyond the last index
      {{-6, 0, 0}, 0},       // truncated index -1
      {{2.5, 7, 0}, 11.5},   // constant along y past the last centre, linear along x
      {{0, 0, -4}, -79},     // extrapolated along z: 1 - 0.8 * 100
      {{kNaN, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
    EXPECT_NEAR(g.GetDose(c.p), c.dose, 1e-9);
  }
  // A grid whose dose array was never filled reads 0 everywhere.
  TVoxelField empty(5, {0, 0, 0}, {2, 2, 2});
  EXPECT_EQ(empty.GetDose(T3DPointR{1, 1, 1}), 0.0);
  EXPECT_EQ(empty.GetDose(0, 0, 0), 0.0);
}

TEST(DoseGrids, VoxelStatesZeroingAndMaximum) {
  TVoxelField g = CubeGrid();
  // Every voxel is C_Calculated and at least one dose is not 0.
  EXPECT_TRUE(g.JeKompletneSpocteno());
  EXPECT_FALSE(g.JePoleVynulovano());
  EXPECT_EQ(g.GetMaxDose(), 112.0);
  g.DoseField[7].Status = C_Calculate;  // the largest dose is not calculated yet
  g.DoseField[0].Status = C_OutOfBody;
  EXPECT_FALSE(g.JeKompletneSpocteno());
  EXPECT_EQ(g.PocetNespoctenychVoxelu(), 1);
  // Voxels that are not C_Calculated are skipped, so the maximum comes from voxel 6: 1 + 10 + 100
  // = 111.
  EXPECT_EQ(g.GetMaxDose(), 111.0);

  // Zeroing keeps C_OutOfBody, sets every other status to C_Wait, and sets all doses to 0.
  g.ZeroDoseField();
  EXPECT_EQ(g.DoseField[0].Status, C_OutOfBody);
  EXPECT_EQ(g.DoseField[7].Status, C_Wait);
  EXPECT_EQ(g.DoseField[3].D, 0.0);
  EXPECT_TRUE(g.JePoleVynulovano());
  EXPECT_FALSE(g.JeKompletneSpocteno());
  // With no calculated voxel left, the maximum is -1.
  EXPECT_EQ(g.GetMaxDose(), -1.0);  // all waiting

  g.DoseFieldExter = {{C_Error, {}, 3}, {C_OutOfBody, {}, 4}};
  // The external field follows the same rule: the error voxel waits again, and the out-of-body
  // voxel keeps its state with dose 0.
  g.ZeroDoseFieldExter();
  EXPECT_EQ(g.DoseFieldExter[0].Status, C_Wait);
  EXPECT_EQ(g.DoseFieldExter[1].Status, C_OutOfBody);
  EXPECT_EQ(g.DoseFieldExter[1].D, 0.0);

  TVoxelField empty(5, {0, 0, 0}, {2, 2, 2});
  // An empty array counts as zeroed but not as fully calculated.
  EXPECT_FALSE(empty.JeKompletneSpocteno());
  EXPECT_TRUE(empty.JePoleVynulovano());
  EXPECT_EQ(empty.GetMaxDose(), -1.0);
}

TEST(DoseGrids, VoxelGridCopyIsIndependent) {
  TVoxelField g = CubeGrid();
  auto c = g.Copy();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(SaveBytes(*c), SaveBytes(g));
  EXPECT_TRUE(c->DoseFieldExter.empty());
  g.DoseField[0].D = 99;
  // The copy owns its own voxels: changing the source leaves it unchanged.
  EXPECT_EQ(c->DoseField[0].D, 1.0);
}

// 3 points per row, 2 rows, step 10 mm at the origin; dose 1 + column + 10 row.
T2D_DoseField Plane() {
  T2D_DoseField p({0, 0}, {3, 2}, 10);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) p.SetDose(i, j, 1.0 + j + 10 * i);
  return p;
}

TEST(DoseGrids, PlaneCreateRoundsToMicrometres) {
  // Origin and step are rounded to three decimals: 1.23456 becomes 1.235, -0.0004 becomes 0 and
  // 2.0004 becomes 2.
  T2D_DoseField p({1.23456, -0.0004}, {3, 2}, 2.0004);
  EXPECT_EQ(p.Orig.X, 1.235);
  EXPECT_EQ(p.Orig.Y, 0.0);
  EXPECT_EQ(p.Grid, 2.0);
  EXPECT_EQ(p.DoseField, std::vector<double>(6, 0.0));
  EXPECT_EQ(p.GetMaxDose(), 0.0);
  // A default plane has no points, and its maximum is -1; a created plane starts at all zeros with
  // maximum 0.
  EXPECT_EQ(T2D_DoseField().GetMaxDose(), -1.0);
}

TEST(DoseGrids, PlaneIndicesAndPixels) {
  T2D_DoseField p = Plane();
  struct Case { int32_t i, j, index; double dose; } cases[] = {
      {0, 0, 0, 1}, {1, 2, 5, 13}, {2, 0, -1, -1}, {0, 3, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.i << "," << c.j);
    EXPECT_EQ(p.GetIndex(c.i, c.j), c.index);
    EXPECT_EQ(p.GetDose(c.i, c.j), c.dose);
  }
  p.SetDose(2, 0, 50);  // outside: ignored
  EXPECT_EQ(p.GetMaxDose(), 13.0);
  // GetIndexy splits 5 back into row 1 and column 2.
  EXPECT_EQ(p.GetIndexy(5).i, 1);
  EXPECT_EQ(p.GetIndexy(5).j, 2);
  // GetPixel puts the column on X and the row on Y, each times the 10 mm step: index 5 lies at
  // (20, 10).
  EXPECT_EQ(p.GetPixel(5), (TPointR{20, 10}));
  EXPECT_EQ(p.GetPixel(4, 7), (TPointR{70, 40}));  // no range test
  T2D_DoseField none;
  // An empty plane answers -1 for a dose, -1 for an index and NoPointR for a pixel.
  EXPECT_EQ(none.GetDose(0, 0), -1.0);
  EXPECT_EQ(none.GetIndexy(3).i, -1);
  EXPECT_EQ(none.GetPixel(3), NoPointR);
}

TEST(DoseGrids, BilinearReadOut) {
  const T2D_DoseField p = Plane();
  struct Case { TPointR pt; double dose; } cases[] = {
      {{0, 0}, 1},       {{5, 5}, 6.5},    {{20, 10}, 13},  // exactly on the last grid point
      {{25, 5}, 8.5},    // extrapolated within the last column
      {{-5, 0}, 0.5},    // extrapolated below the origin
      {{30, 0}, 0},      {{0, 20}, 0},     {{-10.1, 0}, 0}, {{kNaN, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pt.X << " " << c.pt.Y);
    EXPECT_NEAR(p.GetDose(c.pt), c.dose, 1e-9);
  }
  // One row: constant across y within the step; no read before index 0.
  T2D_DoseField row({0, 0}, {3, 1}, 10);
  for (int j = 0; j < 3; ++j) row.SetDose(0, j, 1.0 + j);
  EXPECT_NEAR(row.GetDose(TPointR{5, 5}), 1.5, 1e-12);
  EXPECT_EQ(row.GetDose(TPointR{5, 10}), 0.0);
  T2D_DoseField single({0, 0}, {1, 1}, 10);
  single.SetDose(0, 0, 4);
  // A single point reads as its own dose anywhere within the step.
  EXPECT_EQ(single.GetDose(TPointR{3, 3}), 4.0);
}

TEST(DoseGrids, PlaneCopyIsIndependent) {
  T2D_DoseField p = Plane();
  auto c = p.Copy();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Orig, p.Orig);
  EXPECT_EQ(c->Grid, 10.0);
  EXPECT_EQ(c->DoseField, p.DoseField);
  p.SetDose(0, 0, 77);
  // The copy holds its own dose array.
  EXPECT_EQ(c->GetDose(0, 0), 1.0);
}

}  // namespace
