// Reconstructed slices against an independent interpolation: scipy's map_coordinates (linear) over
// the stack of transverse matrices, the slice index along z from numpy's interp over the slice
// positions, rounded half to even, negative values set to 0.
// CTest label: reconstruction peer slow
#include "ct/study.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Six uneven gaps (2, 3, 2, 3, 6 mm) mean the z interpolation must follow the slice positions
// rather than a fixed step.
constexpr int kSide = 20;  // pixels of 1 mm, x and y from -10 to 10
const std::vector<double> kZ = {0, 2, 5, 7, 10, 16};

// The script reads the file written below in the same order: three int32 values (slice count,
// side, case count), the slice z positions as float64, and the volume as uint16 laid out slice,
// row, column. Then, for each case, it reads kind, rows and columns, four float64 values and the
// reconstructed matrix. It prints one line per case: the mismatched pixel count, the pixel count
// and the nonzero count. The slice index along z comes from interp over the slice positions. For
// example, z = 3.5 lies between 2 (index 1) and 5 (index 2), so s = 1.5.
const char* kReference = R"(
import sys
import numpy as np
from scipy.ndimage import map_coordinates
raw = open(sys.argv[1], 'rb').read()
at = 0
def take(dtype, count):
    global at
    v = np.frombuffer(raw[at:at + count * np.dtype(dtype).itemsize], dtype)
    at += count * np.dtype(dtype).itemsize
    return v
n, side, cases = (int(v) for v in take('<i4', 3))
zs = take('<f8', n)
volume = take('<u2', n * side * side).reshape(n, side, side).astype(np.float64)
for _ in range(cases):
    kind, rows, cols = (int(v) for v in take('<i4', 3))
    sr, left, bottom, top = take('<f8', 4)
    got = take('<u2', rows * cols).reshape(rows, cols).astype(np.int64)
    i, j = np.meshgrid(np.arange(rows), np.arange(cols), indexing='ij')
    if kind == 0:    # sagittal: columns along z, rows along y
        z, y, x = left + j, bottom + i, np.full(i.shape, sr)
    elif kind == 1:  # frontal: row 0 at the top of z, columns along x
        z, y, x = top - i, np.full(i.shape, sr), left + j
    else:            # transverse
        z, y, x = np.full(i.shape, sr), bottom + i, left + j
    r = np.floor(y + side / 2)
    c = np.floor(x + side / 2)
    s = np.interp(z, zs, np.arange(n))
    inside = (z >= zs[0]) & (z <= zs[-1]) & (r >= 0) & (r < side) & (c >= 0) & (c < side)
    ref = map_coordinates(volume, [s.ravel(), r.ravel(), c.ravel()], order=1, output=np.float64).reshape(i.shape)
    ref[~inside] = 0
    rounded = np.rint(ref)
    rounded[rounded < 0] = 0
    tie = np.abs(ref - np.floor(ref) - 0.5) <= 1e-9
    wrong = (got != rounded) & ~(tie & (np.abs(got - rounded) <= 1))
    print(int(wrong.sum()), rows * cols, int((got > 0).sum()))
)";

// Six transverse slices of random values are reconstructed in ten planes. Every plane must match
// the script pixel for pixel, apart from half-way ties, which may round either way.
TEST(StudyReconstruction, MatricesMatchAnIndependentLinearInterpolation) {
  // Skipping here keeps the test from failing on machines that have no interpreter at this path.
  if (!QFile::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not available";
  auto st = std::make_unique<TCTStudy>();
  // The fixed seed makes the volume, and so any mismatch, the same on every run.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> value(0, 4095);
  std::vector<uint16_t> volume;
  for (double z : kZ) {
    auto r = std::make_unique<TCTRez>(st.get());
    r->setSouradnice_p(z);
    // The rectangle -10..10 with 1 mm pixels must give kSide rows and columns. Otherwise the
    // script's reshape to (n, side, side) would misread the volume.
    auto m = std::make_unique<TCTMaticeObjekt>(TRectR{-10, 10, 10, -10}, TPointR{1, 1});
    ASSERT_EQ(m->Rows(), kSide);
    ASSERT_EQ(m->Columns(), kSide);
    for (int i = 0; i < kSide; ++i)
      for (int j = 0; j < kSide; ++j) volume.push_back(m->Matice[size_t(i)][size_t(j)] = uint16_t(value(random)));
    r->SetCTMatici(std::move(m), CTM_R);
    st->AddRez(std::move(r));
  }
  struct Case {
    TypRoviny plane;
    double sr;
  };
  // Sagittal cases fix x, frontal cases fix y and transverse cases fix z. Transverse z = 2 falls
  // on a slice, while 1, 3.3, 6.25 and 12.7 fall between slices, the last in the widest 10..16
  // gap.
  const std::vector<Case> cases = {{sagitalni, -9.5}, {sagitalni, 0.5},    {sagitalni, 3.5},      {frontalni, -4.5},
                                   {frontalni, 7.5},  {transverzalni, 1}, {transverzalni, 3.3}, {transverzalni, 2},
                                   {transverzalni, 6.25}, {transverzalni, 12.7}};
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string data = dir.filePath("slices.bin").toStdString();
  {
    std::ofstream f(data, std::ios::binary);
    const int32_t head[3] = {int32_t(kZ.size()), kSide, int32_t(cases.size())};
    f.write(reinterpret_cast<const char*>(head), sizeof head);
    f.write(reinterpret_cast<const char*>(kZ.data()), std::streamsize(kZ.size() * sizeof(double)));
    f.write(reinterpret_cast<const char*>(volume.data()), std::streamsize(volume.size() * sizeof(uint16_t)));
    for (const Case& c : cases) {
      // Only the CTM_R matrix is requested and compared.
      auto r = st->RekonstrukceRezu(c.plane, c.sr, false, TKombinaceMatic{1, 0, 0, 0});
      ASSERT_NE(r, nullptr);
      const TCTMaticeObjekt* m = r->GetCTMatici(CTM_R);
      ASSERT_NE(m, nullptr);
      // The codes 0, 1 and 2 select the script's sagittal, frontal and transverse branches.
      const int32_t kind[3] = {c.plane == sagitalni ? 0 : c.plane == frontalni ? 1 : 2, m->Rows(), m->Columns()};
      // The script rebuilds each pixel's position from these values. A sagittal column j lies at z
      // = left + j, and a frontal row i at z = top - i.
      const double geometry[4] = {c.sr, m->ZarMM.Left, m->ZarMM.Bottom, m->ZarMM.Top};
      f.write(reinterpret_cast<const char*>(kind), sizeof kind);
      f.write(reinterpret_cast<const char*>(geometry), sizeof geometry);
      for (int32_t i = 0; i < m->Rows(); ++i)
        f.write(reinterpret_cast<const char*>(m->Matice[size_t(i)].data()), std::streamsize(m->Columns() * 2));
    }
  }
  const std::string script = dir.filePath("reference.py").toStdString();
  // The temporary stream is flushed and closed at the end of this statement, before the script
  // runs.
  std::ofstream(script) << kReference;
  FILE* pipe = popen(("/usr/bin/python3 " + script + " " + data).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // A Python error gives a nonzero status, and the script's output is printed with the failure.
  ASSERT_EQ(pclose(pipe), 0) << output;
  std::istringstream lines(output);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.plane) << " at " << c.sr);
    // The -1 starting values make a short or missing line fail the read below.
    long wrong = -1, pixels = -1, nonzero = -1;
    ASSERT_TRUE(lines >> wrong >> pixels >> nonzero) << output;
    EXPECT_EQ(wrong, 0);
    // Pixels outside the slices are set to 0 on the reference side. Requiring most pixels to be
    // nonzero keeps a mostly empty plane from passing trivially.
    EXPECT_GT(pixels, 100);
    EXPECT_GT(nonzero, pixels / 2);  // the comparison is not of empty images
  }
}

}  // namespace
