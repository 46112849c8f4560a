// CTest label: dosimetric-data

#include "beammodel/spectral_records.h"

#include "beammodel/tests/dosimetric_test_support.h"

#include <gtest/gtest.h>

using namespace dosimetric_test;

namespace {

// Element (a, b) = a^2 + 1000 b: quadratic along x, so a wrong cell shows; linear along y.
std::unique_ptr<TMatMi> Matrix(const QString& wid, double offset = 0) {
  auto m = std::make_unique<TMatMi>();
  m->WID = wid;
  for (int a = 0; a < 51; ++a) {
    for (int b = 0; b < 51; ++b) m->MMI[size_t(a * 51 + b)] = a * a + 1000.0 * b + offset;
  }
  return m;
}

TIdenKl Wedge(const QString& code, TPoziceKlinu pozice, TPoziceKlinu poziceZ) {
  TIdenKl id;
  id.Kod = code;
  id.Pozice = pozice;
  id.PoziceZ = poziceZ;
  return id;
}

TEST(SpectralRecords, MatrixAndCollectionRoundTrip) {
  Bytes matrix;
  matrix.u16(1).str("W60");
  for (int i = 0; i < 2601; ++i) matrix.f64(i * 0.5);
  const QByteArray golden = Bytes().list(1, 2).raw(matrix).i32(150).f64(0.0049);
  auto c = LoadBytes<TKolekceDatSpektrDistr>(golden);
  EXPECT_EQ(c->Dmes, 150);
  EXPECT_EQ(c->Mi0, 0.0049);
  ASSERT_EQ(c->Count(), 1);
  const TMatMi* m = c->GetMatMi("W60");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->ObjType, 1);
  EXPECT_EQ(m->MMI[0], 0);
  EXPECT_EQ(m->MMI[2600], 1300);
  EXPECT_EQ(SaveBytes(*c), golden);
  ExpectEveryCutThrows<TMatMi>(matrix);

  auto copy = c->Copy();
  EXPECT_EQ(copy->Dmes, 150);
  EXPECT_EQ(copy->Mi0, 0.0049);
  EXPECT_NE(copy->GetMatMi("W60"), m);
  EXPECT_EQ(copy->GetMatMi("W60")->MMI, m->MMI);
  EXPECT_EQ(copy->GetMatMi("W60")->ObjType, 0);
}

TEST(SpectralRecords, OpenFieldRadialLookUp) {
  TKolekceDatSpektrDistr c;
  c.Mi0 = 30000;
  c.AddDataSpktDistr(Matrix("None"));
  const TIdenKl open = Wedge("None", WIN, WIN);
  struct Case { TPointR P; double mu; } cases[] = {
      {{0, 0}, 625 + 25000},              // the centre element
      {{3, -4}, 625 + 5.1 * 5 + 25000},   // |P| = 5 inside the first cell
      {{0, 240}, 2401 + 25000},           // a grid point
      {{300, 0}, 2401 + 9.9 * 60 + 25000},  // last cell 240 .. 250 extended
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.P.X);
    EXPECT_NEAR(c.SpktrDif(open, k.P), 30000 - k.mu, 1e-9);
    EXPECT_NEAR(c.Mi("None", k.P), k.mu, 1e-9);
  }
}

TEST(SpectralRecords, WedgeMatrixIsReadInTheWedgeFrame) {
  TKolekceDatSpektrDistr c;
  c.Mi0 = 30000;
  c.AddDataSpktDistr(Matrix("None", 5));
  c.AddDataSpktDistr(Matrix("W60"));
  // P = (10, 20) turned by position (rows) and Z orientation (columns), then read on the grid.
  const TPoziceKlinu pos[] = {WIN, WOUT, WLeft, WRight};
  const double mu[4][4] = {
      {27676, 23676, 26529, 26729},  // WIN:    (X, Y) (X, -Y) (-Y, X) (Y, X)
      {23676, 27676, 26729, 26529},  // WOUT:   (X, -Y) (X, Y) (Y, X) (-Y, X)
      {24729, 26729, 27676, 27576},  // WLeft:  (Y, -X) (Y, X) (X, Y) (-X, Y)
      {26729, 24729, 27576, 27676},  // WRight: (Y, X) (Y, -X) (-X, Y) (X, Y)
  };
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
      EXPECT_NEAR(c.SpktrDif(Wedge("W60", pos[i], pos[j]), {10, 20}), 30000 - mu[i][j], 1e-9);
    }
  }
  // Between grid points, and beyond the grid on both axes.
  EXPECT_NEAR(c.SpktrDif(Wedge("W60", WIN, WIN), {15, 25}), 30000 - (676 + 5.3 * 5 + 27500), 1e-9);
  EXPECT_NEAR(c.SpktrDif(Wedge("W60", WIN, WIN), {-300, 260}), 30000 - (-5 + 51000), 1e-9);
  // Mi gives mu itself, without turning the point.
  EXPECT_NEAR(c.Mi("W60", {10, 20}), 27676, 1e-9);
  EXPECT_NEAR(c.Mi("W60", {15, 25}), 676 + 5.3 * 5 + 27500, 1e-9);
}

TEST(SpectralRecords, MissingMatricesFallBack) {
  TKolekceDatSpektrDistr empty;
  empty.Mi0 = 7;
  EXPECT_EQ(empty.SpktrDif(Wedge("None", WIN, WIN), {0, 0}), 0);
  EXPECT_EQ(empty.Mi("None", {0, 0}), 0);

  TKolekceDatSpektrDistr wedgeOnly;
  wedgeOnly.Mi0 = 30000;
  wedgeOnly.AddDataSpktDistr(Matrix("W60"));
  EXPECT_EQ(wedgeOnly.SpktrDif(Wedge("None", WIN, WIN), {0, 0}), 0);
  EXPECT_EQ(wedgeOnly.SpktrDif(Wedge("W45", WIN, WIN), {0, 0}), 0);
  EXPECT_EQ(wedgeOnly.Mi("W45", {0, 0}), 0);

  TKolekceDatSpektrDistr withOpen;
  withOpen.Mi0 = 30000;
  withOpen.AddDataSpktDistr(Matrix("None"));
  // A wedge without a matrix (codes are compared exactly): the open field's value at |P| = 50.
  for (const QString code : {"W45", "none"}) {
    SCOPED_TRACE(code.toStdString());
    EXPECT_NEAR(withOpen.SpktrDif(Wedge(code, WLeft, WIN), {30, 40}), 30000 - (25000 + 900), 1e-9);
    EXPECT_NEAR(withOpen.Mi(code, {30, 40}), 25000 + 900, 1e-9);
  }
}

TEST(SpectralRecords, AddReplacesAndDeletesByExactCode) {
  TKolekceDatSpektrDistr c;
  c.AddDataSpktDistr(Matrix("None"));
  c.AddDataSpktDistr(Matrix("W60", 1));
  auto replacement = Matrix("W60", 2);
  TMatMi* stored = replacement.get();
  c.AddDataSpktDistr(std::move(replacement));
  ASSERT_EQ(c.Count(), 2);
  EXPECT_EQ(c.GetMatMi("W60"), stored);
  c.AddDataSpktDistr(std::unique_ptr<TMatMi>(stored));  // the stored object again: nothing happens
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(c.ItemAs<TMatMi>(1), stored);
  EXPECT_EQ(c.GetMatMi("w60"), nullptr);
  EXPECT_FALSE(c.DelDataSpktDistr("w60"));
  EXPECT_TRUE(c.DelDataSpktDistr("W60"));
  EXPECT_EQ(c.Count(), 1);
}

}  // namespace
