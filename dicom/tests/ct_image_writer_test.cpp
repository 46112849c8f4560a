// The CT/MR image writer: the four matrix kinds and their rescale, the 512 branch, slice
// thickness, geometry and mirroring by the patient position, instance UIDs, what a run leaves in
// the slice, and the failures.
// CTest label: ct-image-writer
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/shared_procedures.h"
#include "ct/body_model.h"
#include "ct/image_directions.h"
#include "dicom/rt_writer_frame.h"
#include "dicom/tests/rt_images_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace rt_images;
using rtplan_test::Present;
using rtplan_test::Value;

const std::string kPrefix = "Unit: YDICOMProcedures, function: DICOM_RT_CTRez; Error: ";

// The stored value of a pixel as a physicist computes it: (p - 1000 - b) / a to the nearest,
// halves to even; p / a when that is negative; never below 0.
int64_t Stored(uint16_t p, double a, double b) {
  int64_t v = int64_t(std::nearbyint((p - 1000.0 - b) / a));
  if (v < 0) v = std::max<int64_t>(int64_t(std::nearbyint(p / a)), 0);
  return v;
}

// The pixel at (row, column) of the written data.
uint16_t At(const ByteArray& px, int32_t columns, int32_t row, int32_t column) {
  const size_t at = 2 * (size_t(row) * size_t(columns) + size_t(column));
  return uint16_t(px[at] | px[at + 1] << 8);
}

// A study of slices at the given z, each with a distinct-valued raw matrix of rows x columns.
std::unique_ptr<TCTStudy> Study(const std::vector<double>& zs, int32_t rows = 4, int32_t columns = 3,
                                TPolohaPacienta position = HFS) {
  auto s = std::make_unique<TCTStudy>();
  for (size_t n = 0; n < zs.size(); ++n) {
    auto r = std::make_unique<TCTRez>(s.get());
    r->setSouradnice_p(zs[n]);
    r->SetCTMatici(Matrix(rows, columns, 1, 1, -10, -20, Distinct), CTM_R);
    r->setPuvodniLevyHorni({-10, 20});
    r->setSOPInst_UID_p(QStringLiteral("1.2.826.3.4.") + QString::number(n + 1));
    r->setSerI_UID_p(QStringLiteral("1.2.826.3.2"));
    r->setFr_UID_p(QStringLiteral("1.2.826.3.3"));
    r->setTlRezu_p(3);
    r->setkV_p(120);
    s->AddRez(std::move(r));
  }
  s->setPolohaPac_p(position);
  s->setSOPI_UID_P(QStringLiteral("1.2.826.3.1"));
  s->setPopis_p(QStringLiteral("Hlava"));
  return s;
}

class CtImageWriter : public testing::Test {
 protected:
  rtplan_test::Environment env;
};

// Pixels written for a matrix under a rescale, mirrored as told.
void ExpectPixels(const ByteArray& ds, const TCTMaticeObjekt& m, double a, double b, bool mirrorRows,
                  bool mirrorColumns) {
  const ByteArray px = ReadDCMData(ds, kTs, Tag(0x7FE0, 0x0010));
  const int32_t rows = m.Rows(), columns = m.Columns();
  ASSERT_EQ(px.size(), size_t(rows) * size_t(columns) * 2);
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < columns; ++j) {
      const int32_t si = mirrorRows ? rows - 1 - i : i, sj = mirrorColumns ? columns - 1 - j : j;
      const int64_t want = Stored(m.Matice[size_t(si)][size_t(sj)], a, b);
      if (At(px, columns, i, j) != want) {
        ADD_FAILURE() << "pixel (" << i << ", " << j << "): " << At(px, columns, i, j) << ", expected " << want;
        return;
      }
    }
  }
}

TEST_F(CtImageWriter, MatrixKindsAndTheirRescale) {
  auto s = Study({0, 2.5, 5.0});
  TCTRez& r = *s->Rez(1);
  r.SetCTMatici(Matrix(2, 2, 1, 1, -10, -20, [](int32_t i, int32_t j) { return uint16_t(i ? 1500 : 800 + j); }),
                CTM_NMR);
  r.SetCTMatici(Matrix(4, 3, 1, 1, -10, -20, [](int32_t i, int32_t j) { return uint16_t(3000 + 3 * i + j); }),
                CTM_Paint);
  r.setDcm_ImgO_p(QStringLiteral("1\\0\\0\\0\\1\\0"));
  r.setRescale_a_p(1.0f);
  r.setRescale_b_p(-1024.0f);
  struct Case {
    TypMatice kind;
    const TCTMaticeObjekt* matrix;
    bool mr;
  };
  for (const Case& c : {Case{CTraw_T, r.CTMaticeRaw.get(), false}, Case{CTPaint_T, r.CTMaticePaint.get(), false},
                        Case{NMR_T, r.NMRMatice.get(), true}}) {
    SCOPED_TRACE(int(c.kind));
    const ByteArray ds = DataSetFromPData(WriteSlice(&r, s.get(), c.kind));
    ASSERT_FALSE(ds.empty());
    EXPECT_EQ(Value(ds, kTs, Tag(0x0008, 0x0060)), c.mr ? "MR" : "CT");
    EXPECT_EQ(Value(ds, kTs, Tag(0x0008, 0x0016)), c.mr ? "1.2.840.10008.5.1.4.1.1.4" : "1.2.840.10008.5.1.4.1.1.2");
    for (const uint32_t tag : {Tag(0x0018, 0x0060), Tag(0x0018, 0x1120), Tag(0x0028, 0x1052), Tag(0x0028, 0x1053)}) {
      EXPECT_EQ(Present(ds, kTs, tag), !c.mr) << std::hex << tag;
    }
    if (!c.mr) {
      EXPECT_EQ(Value(ds, kTs, Tag(0x0028, 0x1052)), "-1024.000");
      EXPECT_EQ(Value(ds, kTs, Tag(0x0028, 0x1053)), "1.000");
      EXPECT_EQ(Value(ds, kTs, Tag(0x0018, 0x0060)), "120.0");
    }
    // HFS with the planning orientation: rows from the last matrix row, columns in order.
    ExpectPixels(ds, *c.matrix, c.mr ? 1.0 : 1.0, c.mr ? 0.0 : -1024.0, true, false);
  }
  // The MR values of the Part: 1500 -> 500 and 800 -> 800 (rows mirrored: row 1 first).
  const ByteArray mr = ReadDCMData(DataSetFromPData(WriteSlice(&r, s.get(), NMR_T)), kTs, Tag(0x7FE0, 0x0010));
  ASSERT_EQ(mr.size(), 8u);
  EXPECT_EQ(At(mr, 2, 0, 0), 500);
  EXPECT_EQ(At(mr, 2, 1, 0), 800);
  EXPECT_EQ(At(mr, 2, 1, 1), 801);
  // The raw matrix under intercept -1024: p + 24.
  const ByteArray raw = ReadDCMData(DataSetFromPData(WriteSlice(&r, s.get(), CTraw_T)), kTs, Tag(0x7FE0, 0x0010));
  EXPECT_EQ(At(raw, 3, 3, 0), Distinct(0, 0) + 24);
}

TEST_F(CtImageWriter, NearZeroSlopeBecomesOne) {
  auto s = Study({0, 5});
  TCTRez& r = *s->Rez(0);
  r.setRescale_a_p(0.0005f);
  r.setRescale_b_p(-1000.0f);
  const ByteArray ds = DataSetFromPData(WriteSlice(&r, s.get(), CTraw_T));
  ASSERT_FALSE(ds.empty());
  EXPECT_EQ(r.Rescale_a_p(), 1.0f);
  EXPECT_EQ(Value(ds, kTs, Tag(0x0028, 0x1053)), "1.000");
  EXPECT_EQ(Value(ds, kTs, Tag(0x0028, 0x1052)), "-1000.000");
  ExpectPixels(ds, *r.CTMaticeRaw, 1.0, -1000.0, true, false);
}

TEST_F(CtImageWriter, FiveHundredTwelveBranch) {
  struct Case {
    const char* name;
    uint8_t app;
    int32_t rows, columns;
    double pixel;
    bool resampled;
    const char* spacing;
  };
  const Case cases[] = {
      {"256 x 256 of 1 mm to code 4", 4, 256, 256, 1.0, true, "0.50000\\0.50000"},
      {"512 x 512 to code 4", 4, 512, 512, 0.5, false, "0.50000\\0.50000"},
      {"256 x 256 to code 0", 0, 256, 256, 1.0, false, "1.00000\\1.00000"},
      {"512 x 300 to code 4: padded", 4, 300, 512, 0.5, true, "0.50000\\0.50000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Study({0});
    TCTRez& r = *s->Rez(0);
    r.SetCTMatici(Matrix(c.rows, c.columns, c.pixel, c.pixel, -64, -64,
                         [](int32_t i, int32_t j) { return uint16_t(1000 + (i * 7 + j * 3) % 900); }),
                  CTM_R);
    const auto dest = rtplan_test::Destination(c.app);
    const ByteArray ds = DataSetFromPData(WriteSlice(&r, s.get(), CTraw_T, dest.get()));
    ASSERT_FALSE(ds.empty());
    const int32_t side = c.resampled ? 512 : c.rows;
    EXPECT_EQ(US(ds, Tag(0x0028, 0x0010)), std::to_string(c.resampled ? 512 : c.rows));
    EXPECT_EQ(US(ds, Tag(0x0028, 0x0011)), std::to_string(c.resampled ? 512 : c.columns));
    EXPECT_EQ(Value(ds, kTs, Tag(0x0028, 0x0030)), c.spacing);
    // The expected pixels: the resampled copy, or the matrix; the padding rows hold zeros.
    auto want = r.CTMaticeRaw->Copy();
    if (c.resampled) {
      want->ZmenaRozliseni(512);
      want->Matice.resize(512);
      for (auto& row : want->Matice) row.resize(512, 0);
    }
    ASSERT_EQ(want->Rows(), side);
    ExpectPixels(ds, *want, 1.0, -1024.0, true, false);
    EXPECT_EQ(r.CTMaticeRaw->Rows(), c.rows);  // the slice's own matrix is never resampled
  }
}

TEST_F(CtImageWriter, SliceThickness) {
  auto one = Study({7});
  EXPECT_EQ(Value(DataSetFromPData(WriteSlice(one->Rez(0), one.get(), CTraw_T)), kTs, Tag(0x0018, 0x0050)), "3");
  auto three = Study({0, 2.5, 5.0});
  for (int32_t i = 0; i < 3; ++i) {
    const ByteArray ds = DataSetFromPData(WriteSlice(three->Rez(i), three.get(), CTraw_T));
    EXPECT_EQ(Value(ds, kTs, Tag(0x0018, 0x0050)), "2.5") << i;
  }
}

// Position, z, orientation and mirroring for the positions with an unset orientation. The image
// position is the patient position of the centre of the first pixel written, worked out by hand
// from the slice's table of planning-to-patient conversions: pixel centres at x -9.5..-7.5 and
// y -19.5..-16.5, image position (-10, 20), extent left -10 and bottom -20.
TEST_F(CtImageWriter, GeometryByPatientPosition) {
  struct Case {
    TPolohaPacienta position;
    const char *text, *z, *ipp, *orientation;
    T3DPointR row, column;
    bool mirrorRows, mirrorColumns;
  };
  const Case cases[] = {
      {HFS, "HFS", "-12.3", "-9.500\\56.500\\-12.340", "1\\0\\0\\0\\1\\0", {1, 0, 0}, {0, 1, 0}, true, false},
      {FFS, "FFS", "12.3", "7.500\\56.500\\12.340", "1\\0\\0\\0\\1\\0", {1, 0, 0}, {0, 1, 0}, true, true},
      {HFP, "HFP", "-12.3", "7.500\\-16.500\\-12.340", "1\\0\\0\\0\\-1\\0", {1, 0, 0}, {0, -1, 0}, true, true},
      {FFP, "FFP", "12.3", "-9.500\\-16.500\\12.340", "1\\0\\0\\0\\-1\\0", {1, 0, 0}, {0, -1, 0}, true, false},
      {HFDR, "HFDR", "-12.3", "-36.500\\30.500\\-12.340", "0\\1\\0\\-1\\0\\0", {0, 1, 0}, {-1, 0, 0}, true, false},
      {HFDL, "HFDL", "-12.3", "16.500\\9.500\\-12.340", "0\\-1\\0\\1\\0\\0", {0, -1, 0}, {1, 0, 0}, true, false},
      {FFDR, "FFDR", "12.3", "-36.500\\47.500\\12.340", "0\\1\\0\\-1\\0\\0", {0, 1, 0}, {-1, 0, 0}, true, true},
      {FFDL, "FFDL", "12.3", "16.500\\-7.500\\12.340", "0\\-1\\0\\1\\0\\0", {0, -1, 0}, {1, 0, 0}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = Study({12.34, 15}, 4, 3, c.position);
    TCTRez& r = *s->Rez(0);
    r.setDcm_ImgO_p(TCTRez::kNoOrientationLoaded);
    r.setSVRadek_p({0.3, 0.3, 0.3});
    const ByteArray ds = DataSetFromPData(WriteSlice(&r, s.get(), CTraw_T));
    ASSERT_FALSE(ds.empty());
    EXPECT_EQ(Value(ds, kTs, Tag(0x0018, 0x5100)), c.text);
    EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x0032)), c.ipp);
    EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x1041)), c.z);
    EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x0037)), c.orientation);
    // The slice keeps its cosines and its text: an orientation never given follows the
    // position's default directions in every conversion, and nothing is written into the slice.
    EXPECT_EQ(r.SVRadek_p(), (T3DPointR{0.3, 0.3, 0.3}));
    EXPECT_EQ(r.SVSloupec_p(), (T3DPointR{0, 1, 0}));
    EXPECT_EQ(r.Dcm_ImgO_p(), TCTRez::kNoOrientationLoaded);
    const TImageDirections d = ImageDirectionsOf(r, c.position);
    EXPECT_EQ(d.Row, c.row);
    EXPECT_EQ(d.Column, c.column);
    ExpectPixels(ds, *r.CTMaticeRaw, 1.0, -1024.0, c.mirrorRows, c.mirrorColumns);
  }
}

// A given orientation is written as it stands, and the pixels follow it: with these directions the
// slice transform puts planning x towards -X and planning y towards +Y, so the first written column
// is the matrix's first and the first written row its last: its first pixel, x -9.5 and y -16.5,
// lies at X = -x and Y = y + 40 (image position (-10, 20), extent left -10 and bottom -20).
TEST_F(CtImageWriter, SetOrientationIsWrittenAsItStands) {
  auto s = Study({0, 5}, 4, 3, HFS);
  TCTRez& r = *s->Rez(1);
  r.setDcm_ImgO_p(QStringLiteral("-1\\0\\0\\0\\-1\\0"));
  r.setSVRadek_p({-1, 0, 0});
  r.setSVSloupec_p({0, -1, 0});
  const ByteArray ds = DataSetFromPData(WriteSlice(&r, s.get(), CTraw_T));
  EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x0037)), "-1\\0\\0\\0\\-1\\0");
  EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x0032)), "9.500\\23.500\\-5.000");
  ExpectPixels(ds, *r.CTMaticeRaw, 1.0, -1024.0, true, false);
}

TEST_F(CtImageWriter, InstanceUIDAndNumberOfASliceWithoutUID) {
  auto s = Study({0, 5, 10});
  s->Rez(2)->setSOPInst_UID_p(QString());
  const ByteArray ds = DataSetFromPData(WriteSlice(s->Rez(2), s.get(), CTraw_T));
  EXPECT_EQ(Value(ds, kTs, Tag(0x0008, 0x0018)), "1.2.826.3.4.1.2");
  EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x0013)), "3");
  const ByteArray own = DataSetFromPData(WriteSlice(s->Rez(1), s.get(), CTraw_T));
  EXPECT_EQ(Value(own, kTs, Tag(0x0008, 0x0018)), "1.2.826.3.4.2");
  EXPECT_EQ(Value(own, kTs, Tag(0x0020, 0x0013)), "2");
  EXPECT_EQ(Value(own, kTs, Tag(0x0020, 0x000E)), "1.2.826.3.2");
  EXPECT_EQ(Value(own, kTs, Tag(0x0020, 0x0052)), "1.2.826.3.3");
  EXPECT_EQ(Value(own, kTs, Tag(0x0008, 0x0008)), "ORIGINAL\\PRIMARY\\AXIAL\\TPS_VEMRA_2000");
  s->setSOPI_UID_P(QString());
  const ByteArray fallback = DataSetFromPData(WriteSlice(s->Rez(1), s.get(), CTraw_T));
  EXPECT_EQ(Value(fallback, kTs, Tag(0x0020, 0x000D)), UIDRoot() + ".8551151234");
}

// The body-model image: every pixel, of a non-square image, becomes the CT number of its density.
TEST_F(CtImageWriter, BodyModelImageInCTNumbers) {
  rtplan_test::PlanOnPhantom p;
  p.study->ZrusModeltela();
  ASSERT_TRUE(p.study->VytvorModelTela(nullptr, false));
  p.study->Rez(0)->setSOPInst_UID_p(QStringLiteral("1.2.826.1.4.1"));
  TCTRez& r = *p.study->Rez(5);
  auto model = p.study->ModelTela_p()->CTM(r, p.plan.get());
  ASSERT_TRUE(model);
  ASSERT_NE(model->Rows(), model->Columns());
  for (auto& row : model->Matice) {
    for (uint16_t& v : row) v = p.study->GetCTN(v / 1000.0);
  }
  const ByteArray ds = DataSetFromPData(WriteSlice(&r, p.study.get(), CT_T, nullptr, p.plan.get()));
  ASSERT_FALSE(ds.empty());
  EXPECT_EQ(US(ds, Tag(0x0028, 0x0010)), std::to_string(model->Rows()));
  ExpectPixels(ds, *model, r.Rescale_a_p(), r.Rescale_b_p(), true, false);
  // Water (density 1.0) is CT number 1000, stored 1024 under intercept -1024; air is 24.
  EXPECT_EQ(p.study->GetCTN(1.0), 1000);
  const ByteArray px = ReadDCMData(ds, kTs, Tag(0x7FE0, 0x0010));
  const int32_t rows = model->Rows(), columns = model->Columns();
  EXPECT_EQ(At(px, columns, rows / 2, columns / 2), 1024);
  EXPECT_EQ(At(px, columns, 0, 0), 24);
}

// The written orientation is the one the pixels follow: a text that disagrees with the cosines
// the slice transform follows gives way to them; a tilted text that gives the transform's
// directions stands as it is.
TEST_F(CtImageWriter, OrientationFollowsTheTransform) {
  struct Case {
    const char* name;
    const char* text;
    T3DPointR row, column;
    const char* written;
    const char* ipp;  // empty: not compared
    bool mirrorRows;
  };
  const Case cases[] = {
      {"text against the cosines", "1\\0\\0\\0\\1\\0", {-1, 0, 0}, {0, 1, 0}, "-1\\0\\0\\0\\1\\0",
       "9.500\\56.500\\-5.000", true},
      {"tilted", "1\\0\\0\\0\\0.966\\0.259", {1, 0, 0}, {0, 0.966, 0.259}, "1\\0\\0\\0\\0.966\\0.259", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Study({0, 5}, 4, 3, HFS);
    TCTRez& r = *s->Rez(1);
    r.setDcm_ImgO_p(QString::fromLatin1(c.text));
    r.setSVRadek_p(c.row);
    r.setSVSloupec_p(c.column);
    const ByteArray ds = DataSetFromPData(WriteSlice(&r, s.get(), CTraw_T));
    ASSERT_FALSE(ds.empty());
    EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x0037)), c.written);
    if (*c.ipp) EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x0032)), c.ipp);
    ExpectPixels(ds, *r.CTMaticeRaw, 1.0, -1024.0, c.mirrorRows, false);
    EXPECT_EQ(r.Dcm_ImgO_p(), QString::fromLatin1(c.text));
  }
}

// A run repairs a slope near zero in the slice and changes nothing else of its record: an
// orientation never given stays so, its cosines as they were.
TEST_F(CtImageWriter, SliceKeepsItsRecordBeyondTheSlopeRepair) {
  auto s = Study({0, 5}, 4, 3, HFP);
  TCTRez& r = *s->Rez(1);
  r.setRescale_a_p(0.0f);
  const std::string before = SliceRecord(r);
  ASSERT_FALSE(WriteSlice(&r, s.get(), CTraw_T).empty());
  EXPECT_EQ(r.Rescale_a_p(), 1.0f);
  r.setRescale_a_p(0.0f);
  EXPECT_EQ(SliceRecord(r), before);
}

TEST_F(CtImageWriter, FailuresGiveNothingAndOneLine) {
  struct Case {
    const char* name;
    std::function<void(TCTStudy&, TCTRez*&)> arrange;
    TypMatice kind;
    std::string message;  // empty: any message
    std::string_view ts = kImplicitVRLittleEndian;
  };
  auto stray = Study({1});
  const std::vector<Case> cases = {
      {"first slice without UID", [](TCTStudy& s, TCTRez*&) { s.Rez(0)->setSOPInst_UID_p(QString()); }, CTraw_T,
       "SOP Instance UID does not exist. No transfer, sorry !"},
      {"slice not in the list", [&](TCTStudy&, TCTRez*& r) { r = stray->Rez(0); }, CTraw_T, ""},
      {"PET kind", [](TCTStudy&, TCTRez*&) {}, PET_T, ""},
      {"no painted matrix", [](TCTStudy&, TCTRez*&) {}, CTPaint_T, ""},
      {"no MR matrix", [](TCTStudy&, TCTRez*&) {}, NMR_T, ""},
      {"body-model image without body model", [](TCTStudy&, TCTRez*&) {}, CT_T, ""},
      {"unknown patient position", [](TCTStudy& s, TCTRez*&) { s.setPolohaPac_p(unknown); }, CTraw_T,
       "The study's patient position is not known"},
      {"unsupported patient position", [](TCTStudy& s, TCTRez*&) { s.setPolohaPac_p(unsupported); }, CTraw_T,
       "The study's patient position is not known"},
      {"pixel beyond 16 bits", [](TCTStudy& s, TCTRez*&) { s.Rez(1)->CTMaticeRaw->Matice[2][1] = 65535; }, CTraw_T,
       "The pixel at row 2, column 1 would be stored as 65559, beyond 16 bits"},
      {"JPEG lossless", [](TCTStudy&, TCTRez*&) {}, CTraw_T, "Not supported Transfer Syntax",
       "1.2.840.10008.1.2.4.70"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Study({0, 5, 10});
    TCTRez* r = s->Rez(1);
    r->setDcm_ImgO_p(QStringLiteral("1\\0\\0\\0\\1\\0"));
    c.arrange(*s, r);
    const std::string before = SliceRecord(*r);
    error_output::Capture lines;
    const ByteArray packet = WriteSlice(r, s.get(), c.kind, nullptr, nullptr, c.ts);
    EXPECT_TRUE(packet.empty());
    ASSERT_EQ(lines.count(), 1) << lines.all();
    EXPECT_EQ(lines.line(0).rfind(kPrefix, 0), 0u) << lines.line(0);
    if (!c.message.empty()) {
      EXPECT_EQ(lines.line(0), kPrefix + c.message);
    }
    EXPECT_EQ(SliceRecord(*r), before);
  }
}

}  // namespace
