// The body model's stream record, its copy and its validity check, and what a damaged record
// gives.
// CTest label: body-model
#include "core/error_output.h"
#include "core/tests/record_test_support.h"
#include "ct/body_model.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using record_test::Bytes;
using record_test::Hex;
using record_test::LoadBytes;
using record_test::SaveBytes;

// rfind with a start position of 0 can only match at index 0, so this is true exactly when s
// begins with prefix; the rest of s is never searched.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Origin (1.5, -2, 3), voxels 0.5 x 0.25 x 2, 2 columns, 1 row, 2 planes.
std::unique_ptr<TModelTela> SmallModel() {
  // The value matrix is indexed [plane][row][column], so each assignment below fills the two
  // columns of row 0 in one plane. Every other voxel keeps the 0 the constructor gives.
  auto m = std::make_unique<TModelTela>(T3DPointR{1.5, -2, 3}, T3DPointR{0.5, 0.25, 2}, T3Dim{2, 1, 2});
  m->MaticeRelElHust_p()[0][0] = {1, 0x1234};
  m->MaticeRelElHust_p()[1][0] = {20500, 65535};
  return m;
}

// The record of SmallModel, typed out byte by byte.
const QByteArray kSmallRecord = Hex(
    "0000"                                              // object type of a created model
    "000000000000f83f 00000000000000c0 0000000000000840"  // origin 1.5, -2, 3
    "000000000000e03f 000000000000d03f 0000000000000040"  // voxel size 0.5, 0.25, 2
    "02000000 01000000 02000000"                        // X, Y, Z
    "0100 3412"                                         // plane 0, row 0
    "1450 ffff");                                       // plane 1, row 0

TEST(BodyModelRecord, CreatedModelWritesTheRecordByHand) {
  // The 62 header bytes are the 2-byte type word, six 8-byte coordinates and three 4-byte
  // dimensions (2 + 48 + 12). The 2 x 1 x 2 voxels add four 2-byte values, 8 more.
  ASSERT_EQ(kSmallRecord.size(), 62 + 8);
  const auto m = SmallModel();
  EXPECT_EQ(SaveBytes(*m), kSmallRecord);
}

// The bounds end at the last voxel's low corner, not past it. Each upper coordinate is origin +
// (count - 1) x size, e.g. z = 5 + 3 x 2.5 = 12.5 and x = -10 + 2 x 2 = -6.
TEST(BodyModelRecord, CreateSetsZeroValuesAndTheBounds) {
  const TModelTela m(T3DPointR{-10, -20, 5}, T3DPointR{2, 4, 2.5}, T3Dim{3, 2, 4});
  ASSERT_EQ(m.MaticeRelElHust_p().size(), 4u);
  for (const auto& plane : m.MaticeRelElHust_p()) {
    ASSERT_EQ(plane.size(), 2u);
    for (const auto& row : plane) EXPECT_EQ(row, std::vector<uint16_t>(3, 0));
  }
  EXPECT_EQ(m.Zmin_p(), 5);
  EXPECT_EQ(m.Zmax_p(), 12.5);
  EXPECT_EQ(m._3DRect_p().LB, (T3DPointR{-10, -20, 5}));
  EXPECT_EQ(m._3DRect_p().RT, (T3DPointR{-6, -16, 12.5}));
  EXPECT_EQ(m.ObjType, 0);
  EXPECT_EQ(m.Owner_p(), nullptr);
}

TEST(BodyModelRecord, LoadGivesGeometryBoundsAndValuesAndSavesTheSameBytes) {
  error_output::Capture errors;
  const auto m = LoadBytes<TModelTela>(kSmallRecord);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Pocatek_p(), (T3DPointR{1.5, -2, 3}));
  EXPECT_EQ(m->RozVoxelu_p(), (T3DPointR{0.5, 0.25, 2}));
  EXPECT_EQ(m->Rozmery_p(), (T3Dim{2, 1, 2}));
  EXPECT_EQ(m->Zmin_p(), 3);
  EXPECT_EQ(m->Zmax_p(), 5);
  // x = 1.5 + (2 - 1) x 0.5 = 2, y stays -2 with a single row, and z = 3 + 1 x 2 = 5.
  EXPECT_EQ(m->_3DRect_p().RT, (T3DPointR{2, -2, 5}));
  EXPECT_EQ(m->MaticeRelElHust_p(), SmallModel()->MaticeRelElHust_p());
  EXPECT_EQ(m->Owner_p(), nullptr);
  EXPECT_TRUE(m->ModelIsOK());
  EXPECT_EQ(SaveBytes(*m), kSmallRecord);
  EXPECT_EQ(errors.count(), 0);
}

// The type word is stored little-endian, so bytes 07 01 read back as 0x0107 and are written again
// unchanged.
TEST(BodyModelRecord, AnyObjectTypeWordSurvivesTheRoundTrip) {
  QByteArray record = kSmallRecord;
  record[0] = char(7);
  record[1] = char(1);
  const auto m = LoadBytes<TModelTela>(record);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->ObjType, 0x0107);
  EXPECT_EQ(SaveBytes(*m), record);
}

TEST(BodyModelRecord, LoadReadsOnlyItsOwnRecord) {
  const QByteArray stream = kSmallRecord + Hex("abcd");
  TStreamReader r(stream);
  const auto m = TModelTela::Load(r);
  ASSERT_NE(m, nullptr);
  // The two bytes after the record stay unread: the reader stops at byte 70.
  EXPECT_EQ(r.position(), size_t(kSmallRecord.size()));
}

TEST(BodyModelRecord, CopyIsEqualValueForValueWithTheOwnerUnset) {
  auto m = SmallModel();
  int study = 0;  // any address stands for the owning study
  // This pointer is never dereferenced. It only gives the model a non-null owner, to show that
  // Copy leaves the copy's owner null.
  m->setOwner_p(reinterpret_cast<TCTStudy*>(&study));
  const auto c = m->Copy();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Owner_p(), nullptr);
  EXPECT_EQ(c->Pocatek_p(), m->Pocatek_p());
  EXPECT_EQ(c->RozVoxelu_p(), m->RozVoxelu_p());
  EXPECT_EQ(c->Rozmery_p(), m->Rozmery_p());
  EXPECT_EQ(c->_3DRect_p().LB, m->_3DRect_p().LB);
  EXPECT_EQ(c->_3DRect_p().RT, m->_3DRect_p().RT);
  EXPECT_EQ(c->Zmax_p(), m->Zmax_p());
  EXPECT_EQ(c->MaticeRelElHust_p(), m->MaticeRelElHust_p());
  EXPECT_EQ(SaveBytes(*c), kSmallRecord);
  // The copy owns its own values.
  c->MaticeRelElHust_p()[1][0][1] = 5;
  // Changing the copy's value leaves the model's 65535 in place, so the two matrices are separate.
  EXPECT_EQ(m->MaticeRelElHust_p()[1][0][1], 65535);
}

TEST(BodyModelRecord, EveryCutRecordGivesOneErrorLineAndNoModel) {
  // Each prefix from 0 to 69 bytes is tried, so the cut falls inside every field once. Each must
  // give no model and exactly one error line naming TModelTela::Load.
  for (qsizetype n = 0; n < kSmallRecord.size(); ++n) {
    SCOPED_TRACE(n);
    error_output::Capture errors;
    TStreamReader r(kSmallRecord.constData(), size_t(n));
    EXPECT_EQ(TModelTela::Load(r), nullptr);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(StartsWith(errors.line(0), "Class: TModelTela, function: Load; Error: ")) << errors.line(0);
  }
}

TEST(BodyModelRecord, DimensionsThatCannotBeRealAreRefusedBeforeAllocating) {
  struct Case {
    const char* what;
    uint32_t x, y, z;
    int valueBytes;  // bytes of values that follow the header
  };
  // The case names put the largest count at 65536 x 4096 = 268435456. Each case either asks for
  // more than that or supplies fewer value bytes than its x x y x z voxels need, e.g. 2 x 2 x 2
  // needs 16 bytes and gets 14.
  const Case cases[] = {
      {"no columns", 0, 1, 1, 2},
      {"no rows", 1, 0, 1, 2},
      {"no planes", 1, 1, 0, 2},
      {"one value short", 2, 2, 2, 14},
      {"a thousand cubed behind 16 bytes", 1000, 1000, 1000, 16},
      {"the largest count behind 16 bytes", 65536, 4096, 1, 16},
      {"columns above the maximum", 268435457, 1, 1, 16},
      {"planes above the maximum", 1, 1, 268435457, 16},
      {"columns x rows above the maximum", 65536, 65536, 1, 16},       // 2^32: 0 in 32 bits
      {"columns x rows x planes above the maximum", 2048, 2048, 2048, 16},  // 2^33
      {"every dimension at its largest", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 16},
      {"columns x rows 131073 in 32 bits, with 131073 values", 65537, 65537, 1, 2 * 131073},
  };
  // 65537 x 65537 = 4295098369 = 2^32 + 131073, so a product taken in 32 bits would be 131073. The
  // last case supplies exactly that many values, and the load must still refuse it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b;
    // Header: type word 0, origin (0, 0, 0), voxel size (1, 1, 1), then the three dimensions as
    // 32-bit words. Only the dimensions and the value bytes differ between cases.
    b.u16(0).f64(0).f64(0).f64(0).f64(1).f64(1).f64(1).i32(c.x).i32(c.y).i32(c.z);
    b.raw(QByteArray(c.valueBytes, '\x01'));
    error_output::Capture errors;
    TStreamReader r(b.bytes());
    EXPECT_EQ(TModelTela::Load(r), nullptr);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(StartsWith(errors.line(0), "Class: TModelTela, function: Load; Error: ")) << errors.line(0);
  }
}

TEST(BodyModelRecord, ModelIsOKNeedsVoxelSizesDimensionsAndValues) {
  struct Case {
    const char* what;
    T3DPointR size;
    T3Dim dims;
    bool ok;
  };
  // ModelIsOK accepts a negative voxel size but refuses 0, 1e-15 and 1e-14, while 2e-14 passes, so
  // the smallest accepted size lies between 1e-14 and 2e-14. Any zero dimension fails as well.
  const Case cases[] = {
      {"ordinary", {1, 1, 2.5}, {2, 3, 4}, true},
      {"negative voxel size", {-1, 1, 1}, {1, 1, 1}, true},
      {"one voxel", {1, 1, 1}, {1, 1, 1}, true},
      {"x size 0", {0, 1, 1}, {1, 1, 1}, false},
      {"y size 1e-15", {1, 1e-15, 1}, {1, 1, 1}, false},
      {"z size 1e-14", {1, 1, 1e-14}, {1, 1, 1}, false},
      {"z size 2e-14", {1, 1, 2e-14}, {1, 1, 1}, true},
      {"no columns", {1, 1, 1}, {0, 2, 2}, false},
      {"no rows", {1, 1, 1}, {2, 0, 2}, false},
      {"no planes", {1, 1, 1}, {2, 2, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    error_output::Capture errors;
    const TModelTela m(T3DPointR{0, 0, 0}, c.size, c.dims);
    EXPECT_EQ(m.ModelIsOK(), c.ok);
    // The check only answers; it writes no error line in any case.
    EXPECT_EQ(errors.count(), 0);
  }
}

TEST(BodyModelRecord, CreateRefusesAModelThatCouldNotBeLoadedAgain) {
  // 65536 x 65536 = 2^32 and 4096^3 = 2^36 voxels are more than Load accepts, so the constructor
  // throws EVemraError rather than build a model whose record could not be read back.
  EXPECT_THROW(TModelTela(T3DPointR{}, T3DPointR{1, 1, 1}, T3Dim{65536, 65536, 1}), EVemraError);
  EXPECT_THROW(TModelTela(T3DPointR{}, T3DPointR{1, 1, 1}, T3Dim{4096, 4096, 4096}), EVemraError);
  EXPECT_THROW(TModelTela(T3DPointR{}, T3DPointR{1, 1, 1}, T3Dim{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}), EVemraError);
}

}  // namespace
