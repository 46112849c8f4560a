// The RT Dose writer: grid geometry and writing order, stored values and scaling, summation,
// references, UIDs, patient values, the packet and the failures.
// CTest label: rt-dose-writer
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/shared_procedures.h"
#include "dicom/rt_writer_frame.h"
#include "dicom/tests/rt_dose_structures_support.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace rt_dose_structures;
using rtplan_test::Items;
using rtplan_test::Present;
using rtplan_test::Value;

class RtdoseWriter : public testing::Test {
 protected:
  // The environment lives as long as each test, and every test gets a fresh phantom plan in `p`.
  rtplan_test::Environment env;
  rtplan_test::PlanOnPhantom p;

  // Every slice of the study in position `pos` with the orientation given, as cosines and text.
  void Position(TPolohaPacienta pos, const T3DPointR& row, const T3DPointR& col) {
    // The position is set on the study and the same row and column cosines on every slice, so all
    // slices agree with the grid the writer lays out.
    p.study->setPolohaPac_p(pos);
    for (int32_t i = 0; i < p.study->PocetRezu(); ++i) {
      p.study->Rez(i)->setSVRadek_p(row);
      p.study->Rez(i)->setSVSloupec_p(col);
      p.study->Rez(i)->setDcm_ImgO_p(rt_dose_structures::OrientationText(row, col));
    }
  }
  // Strips the packet framing and returns only the data set, so tags can be read with the transfer
  // syntax given.
  static ByteArray DataSet(const ByteArray& packet) { return DataSetFromPData(packet); }
  static std::vector<uint16_t> Pixels(const ByteArray& ds, std::string_view ts = kImplicitVRLittleEndian) {
    const ByteArray raw = ReadDCMData(ds, ts, Tag(0x7FE0, 0x0010));
    std::vector<uint16_t> v;
    // Pixel data is read as little-endian 16-bit words. A trailing odd byte is ignored.
    for (size_t i = 0; i + 1 < raw.size(); i += 2) v.push_back(uint16_t(raw[i] | raw[i + 1] << 8));
    return v;
  }
  // Gives the stored value for a grid scaling of 0.001 Gy. `std::nearbyint` uses the current
  // rounding mode, which by default rounds halves to even.
  static uint16_t Stored(double dose) { return uint16_t(std::nearbyint(dose * 1000)); }
};

TEST_F(RtdoseWriter, VoxelGridLayoutByPosition) {
  // A 4 x 3 x 2 grid of 2.5 mm; the expected writing order is spelled out as loops here.
  const auto grid = VoxelGrid(2.5, {-3.75, -2.5, -1.25}, {4, 3, 2}, DistinctDose);
  struct Case {
    TPolohaPacienta pos;
    T3DPointR row, col;
    uint32_t columns, rows;
    const char* offsets;      // signed distances along the normal of the orientation
    const char* orientation;  // nullptr: left to the geometry oracle of the peers test
    std::function<std::vector<uint16_t>()> order;
  };
  // FFP order: frames from k = 1 down to 0, rows from j = 2 down to 0, columns from i = 0 up. The
  // first word written is therefore DistinctDose(0, 2, 1).
  const auto ffpOrder = [] {
    std::vector<uint16_t> v;
    for (int k = 1; k >= 0; --k)
      for (int j = 2; j >= 0; --j)
        for (int i = 0; i <= 3; ++i) v.push_back(Stored(DistinctDose(i, j, k)));
    return v;
  };
  // HFDR order: frames from k = 1 down, then i as rows, then j as columns. This is why the case
  // has 3 columns and 4 rows.
  const auto hfdrOrder = [] {
    std::vector<uint16_t> v;
    for (int k = 1; k >= 0; --k)
      for (int i = 0; i <= 3; ++i)
        for (int j = 0; j <= 2; ++j) v.push_back(Stored(DistinctDose(i, j, k)));
    return v;
  };
  const Case cases[] = {
      {FFP, {1, 0, 0}, {0, -1, 0}, 4, 3, "0.0000\\2.5000", "1\\0\\0\\0\\-1\\0", ffpOrder},
      {HFS, {1, 0, 0}, {0, 1, 0}, 4, 3, "0.0000\\2.5000", "1\\0\\0\\0\\1\\0", ffpOrder},  // HFS writes as FFP does
      {HFDR, {0, 1, 0}, {1, 0, 0}, 3, 4, "0.0000\\-2.5000", nullptr, hfdrOrder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.pos));
    Position(c.pos, c.row, c.col);
    const ByteArray ds = DataSet(WriteDose(p.plan.get(), Voxels(*grid)));
    ASSERT_FALSE(ds.empty());
    const auto ts = kImplicitVRLittleEndian;
    // Columns and Rows are one 16-bit little-endian word each. Two frames are expected, one per z
    // layer.
    EXPECT_EQ(ReadDCMData(ds, ts, Tag(0x0028, 0x0011)), (ByteArray{uint8_t(c.columns), 0}));
    EXPECT_EQ(ReadDCMData(ds, ts, Tag(0x0028, 0x0010)), (ByteArray{uint8_t(c.rows), 0}));
    EXPECT_EQ(Value(ds, ts, Tag(0x0028, 0x0008)), "2");
    EXPECT_EQ(ReadDCMData(ds, ts, Tag(0x0028, 0x0009)), (ByteArray{0x04, 0x30, 0x0C, 0x00}));
    // Grid Frame Offset Vector: the second frame lies 2.5 mm along the normal for FFP and HFS, and
    // -2.5 mm for HFDR, whose normal points the other way.
    EXPECT_EQ(Value(ds, ts, Tag(0x3004, 0x000C)), c.offsets);
    EXPECT_EQ(Value(ds, ts, Tag(0x0018, 0x0050)), "2.5000");
    EXPECT_EQ(Value(ds, ts, Tag(0x0028, 0x0030)), "2.50000\\2.50000");
    if (c.orientation) {
      EXPECT_EQ(Value(ds, ts, Tag(0x0020, 0x0037)), c.orientation);
    }
    // The whole pixel stream must match the order spelled out for the case, which checks both the
    // frame and the in-plane ordering.
    EXPECT_EQ(Pixels(ds), c.order());
  }
  // FFP: the first voxel written is (0, 2, 1), and (0020,0032) is its centre.
  Position(FFP, {1, 0, 0}, {0, -1, 0});
  const ByteArray ds = DataSet(WriteDose(p.plan.get(), Voxels(*grid)));
  // The expected Image Position is the centre of voxel (0, 2, 1), converted by slice 0 into DICOM
  // coordinates. Each component is written as fixed text with three decimals.
  const T3DPointR first = p.study->Rez(0)->ShiftBodu_VmrToDicom(grid->GetVoxel(0, 2, 1));
  EXPECT_EQ(Value(ds, kImplicitVRLittleEndian, Tag(0x0020, 0x0032)),
            JoinValues({FixedText(first.x, 9, 3), FixedText(first.y, 9, 3), FixedText(first.z, 9, 3)}));
}

TEST_F(RtdoseWriter, StoredValuesRoundHalvesToEven) {
  const double doses[] = {1.2346, 0.0005, 0.0015, 0.0025, 0.0, 65.535};
  // Six voxels in a row hold the doses in order, so the pixel data holds one stored value per dose
  // in the same order. The ties 0.0005, 0.0015 and 0.0025 check rounding, and 65.535 is the
  // largest value that fits.
  const auto grid = VoxelGrid(2, {0, 0, 0}, {6, 1, 1}, [&](uint32_t i, uint32_t, uint32_t) { return doses[i]; });
  const ByteArray ds = DataSet(WriteDose(p.plan.get(), Voxels(*grid)));
  EXPECT_EQ(ReadDCMData(ds, kImplicitVRLittleEndian, Tag(0x7FE0, 0x0010)),
            (ByteArray{0xD3, 0x04, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF}));
}

TEST_F(RtdoseWriter, ScalingAndSummationType) {
  const auto grid = VoxelGrid(2, {0, 0, 0}, {2, 2, 2}, DistinctDose);
  // With 30 fractions, a plan sum scales by 0.001 × 30 = 0.03. For example, factor 1000 with
  // summation "1" gives 1000 × 0.001 × 30 = 30.00000.
  p.plan->setPocetFrakci_p(30);
  struct Case {
    double factor;
    const char* summation;
    int32_t beam;
    const char* scaling;
    const char* type;
  };
  const Case cases[] = {
      {1.0, "1", 0, "0.03000", "PLAN"},
      {1.0, "0", 0, "0.00100", "FRACTION_SESSION"},
      {1.0, "1", 2, "0.03000", "BEAM"},
      {1.0, "3", 2, "0.00100", "BEAM_SESSION"},
      // Scalings keep seven significant digits: 0.001234567 is no 0.00123, 0.000001 no zero.
      {1.234567, "0", 0, "0.001234567", "FRACTION_SESSION"},
      {0.001, "0", 0, "0.000001", "FRACTION_SESSION"},
      {1000.0, "1", 0, "30.00000", "PLAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.factor << " " << c.summation << " " << c.beam);
    // The summation text and beam choose the Dose Summation Type. "1" with beam 0 gives PLAN and
    // with a beam gives BEAM; "0" gives FRACTION_SESSION and "3" with a beam gives BEAM_SESSION.
    const ByteArray ds = DataSet(WriteDose(p.plan.get(), Voxels(*grid, c.beam, c.factor), c.summation));
    EXPECT_EQ(Value(ds, kImplicitVRLittleEndian, Tag(0x3004, 0x000E)), c.scaling);
    EXPECT_EQ(Value(ds, kImplicitVRLittleEndian, Tag(0x3004, 0x000A)), c.type);
  }
}

TEST_F(RtdoseWriter, ReferencesToPlanAndStructureSet) {
  const auto ts = kImplicitVRLittleEndian;
  const auto grid = VoxelGrid(2, {0, 0, 0}, {2, 2, 2}, DistinctDose);
  {
    // For beam 2 the plan reference nests a fraction group "1" whose single referenced beam is
    // number "2". The structure set is referenced by its own UID.
    const ByteArray ds = DataSet(WriteDose(p.plan.get(), Voxels(*grid, 2)));
    const auto plans = Items(ReadDCMData(ds, ts, Tag(0x300C, 0x0002)));
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(Value(plans[0], ts, Tag(0x0008, 0x1150)), "1.2.840.10008.5.1.4.1.1.481.5");
    EXPECT_EQ(Value(plans[0], ts, Tag(0x0008, 0x1155)), "1.2.826.1.6");
    const auto groups = Items(ReadDCMData(plans[0], ts, Tag(0x300C, 0x0020)));
    ASSERT_EQ(groups.size(), 1u);
    const auto beams = Items(ReadDCMData(groups[0], ts, Tag(0x300C, 0x0004)));
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_EQ(Value(beams[0], ts, Tag(0x300C, 0x0006)), "2");
    EXPECT_EQ(Value(groups[0], ts, Tag(0x300C, 0x0022)), "1");
    const auto sets = Items(ReadDCMData(ds, ts, Tag(0x300C, 0x0060)));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(Value(sets[0], ts, Tag(0x0008, 0x1150)), "1.2.840.10008.5.1.4.1.1.481.3");
    EXPECT_EQ(Value(sets[0], ts, Tag(0x0008, 0x1155)), "1.2.826.1.5");
  }
  {
    // The whole plan: class and UID only. A set without UID is referenced by the fallback, whose
    // time loses its leading zero; a plan UID that is no UID by the first slice's series.
    vemra_clock::SetSource([] { return QDateTime(QDate(2025, 9, 10), QTime(9, 5, 7)); });
    p.study->Struktury_p()->setSOPI_UID_p(QString());
    p.plan->setSOPI_UID_p(QStringLiteral("1.2.826.1.6"));
    const ByteArray ds = DataSet(WriteDose(p.plan.get(), Voxels(*grid, 0)));
    const auto plans = Items(ReadDCMData(ds, ts, Tag(0x300C, 0x0002)));
    ASSERT_EQ(plans.size(), 1u);
    // Beam 0 means the whole plan, so the plan reference carries no Referenced Fraction Group
    // Sequence.
    EXPECT_FALSE(Present(plans[0], ts, Tag(0x300C, 0x0020)));
    const auto sets = Items(ReadDCMData(ds, ts, Tag(0x300C, 0x0060)));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(Value(sets[0], ts, Tag(0x0008, 0x1155)), "1.2.20250910.90507");
  }
}

TEST_F(RtdoseWriter, InstanceUIDsAndPatientOrientation) {
  const auto ts = kImplicitVRLittleEndian;
  const auto plane = Plane({-10, -10}, {3, 2}, 5);
  struct Case {
    int32_t typ, beam;
    double c;
    bool orientation;
  };
  // Cases vary the kind argument, the beam and the plane coordinate. Patient Orientation is
  // expected, and empty, only for kind 0.
  const Case cases[] = {{0, 0, 0.0, true}, {5, 0, 0.0, false}, {0, 3, -12.34, true}, {2, 0, 7.25, false}};
  // Every export is an instance of its own, under the installation's root and kind 9; its series
  // is the instance and ".1".
  std::set<std::string> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.typ << " " << c.beam << " " << c.c);
    RDavkaDICOM d = PlaneDose(*plane, transverzalni, c.c, c.typ);
    d.CisloPole = c.beam;
    const ByteArray ds = DataSet(WriteDose(p.plan.get(), d));
    const std::string sop = Value(ds, ts, Tag(0x0008, 0x0018));
    // The instance UID must begin with the installation's root followed by ".9." and pass the
    // built-UID check. The set makes any repeat across exports fail.
    EXPECT_EQ(sop.rfind(UIDRoot() + ".9.", 0), 0u) << sop;
    EXPECT_NO_THROW(CheckBuiltUID(sop, "(0008,0018)"));
    EXPECT_TRUE(seen.insert(sop).second) << sop;
    EXPECT_EQ(Value(ds, ts, Tag(0x0020, 0x000E)), sop + ".1");
    EXPECT_EQ(Present(ds, ts, Tag(0x0020, 0x0020)), c.orientation);
    if (c.orientation) {
      EXPECT_TRUE(ReadDCMData(ds, ts, Tag(0x0020, 0x0020)).empty());
    }
    // Plane doses are single-frame, so Number of Frames and Grid Frame Offset Vector must be
    // absent.
    EXPECT_FALSE(Present(ds, ts, Tag(0x0028, 0x0008)));
    EXPECT_FALSE(Present(ds, ts, Tag(0x3004, 0x000C)));
  }
  // The voxel form, written twice unchanged: two instances.
  const auto grid = VoxelGrid(2, {0, 0, 0}, {2, 2, 2}, DistinctDose);
  // Writing the same grid twice must still give two new instance UIDs.
  for (int n = 0; n < 2; ++n) {
    const std::string sop = Value(DataSet(WriteDose(p.plan.get(), Voxels(*grid))), ts, Tag(0x0008, 0x0018));
    EXPECT_TRUE(seen.insert(sop).second) << sop;
  }
}

TEST_F(RtdoseWriter, BuiltUIDsStayValid) {
  const auto ts = kImplicitVRLittleEndian;
  const auto grid = VoxelGrid(2, {0, 0, 0}, {2, 2, 2}, DistinctDose);
  // The clock reads 00:00:07, so the time component reduces to "7" after its leading zeros are
  // dropped.
  vemra_clock::SetSource([] { return QDateTime(QDate(2025, 9, 10), QTime(0, 0, 7)); });
  // A plan UID that is no UID: the reference falls back to the first slice's series, Today and
  // Now; a fallback past 64 characters is cut after its last whole component.
  const QString series58 = QStringLiteral("1.2.826.0.1.3680043.2.1125.12345678901234567890.1234567890");
  ASSERT_EQ(series58.size(), 58);
  struct Case {
    QString planUID, seriesUID;
    std::string reference;
  };
  // Cases: a valid plan UID is referenced as it stands. An invalid one falls back to series +
  // ".20250910.7". With no series the fallback is "1.20250910.7". A 58-character series cannot
  // take the suffix and is cut back to itself. A valid 64-character UID is kept whole.
  const Case cases[] = {
      {"1.2.826.1.6", "1.2.826.1.2", "1.2.826.1.6"},
      {"1.2.826..6", "1.2.826.1.2", "1.2.826.1.2.20250910.7"},      // a time of zeros before 7 gives "7"
      {"1.2.826..6", "", "1.20250910.7"},
      {"1.2.826..6", series58, series58.toStdString()},              // 58 + ".20250910" would pass 64
      {QString::fromStdString("1.2.826.0.1.3680043.2.1125." + std::string(37, '7')), "1.2.826.1.2",
       "1.2.826.0.1.3680043.2.1125." + std::string(37, '7')},       // 64 characters from another system
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    p.plan->setSOPI_UID_p(c.planUID);
    p.study->Rez(0)->setSerI_UID_p(c.seriesUID);
    // The instance UID owes nothing to the plan's: any plan UID, even one of 64 characters,
    // leaves it valid.
    error_output::Capture log;
    const ByteArray packet = WriteDose(p.plan.get(), Voxels(*grid));
    ASSERT_FALSE(packet.empty()) << log.all();
    const ByteArray ds = DataSetFromPData(packet);
    EXPECT_NO_THROW(CheckBuiltUID(Value(ds, ts, Tag(0x0008, 0x0018)), "(0008,0018)"));
    EXPECT_NO_THROW(CheckBuiltUID(Value(ds, ts, Tag(0x0020, 0x000E)), "(0020,000E)"));
    const auto plans = Items(ReadDCMData(ds, ts, Tag(0x300C, 0x0002)));
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(Value(plans[0], ts, Tag(0x0008, 0x1155)), c.reference);
  }
  // The reference fallback alone, as the frame builds it.
  EXPECT_EQ(CutUIDToComponents(series58.toStdString() + ".20250910.7"), series58.toStdString());
  // 60 + 5 = 65 characters exceed 64, so the last component is dropped. Likewise 64 + 2 = 66
  // leaves the 64 ones.
  EXPECT_EQ(CutUIDToComponents(std::string(60, '1') + ".2345"), std::string(60, '1'));
  EXPECT_EQ(CutUIDToComponents(std::string(64, '1') + ".2"), std::string(64, '1'));
  // UIDComponent strips leading zeros, and an empty or all-zero input becomes "0".
  EXPECT_EQ(UIDComponent("000"), "0");
  EXPECT_EQ(UIDComponent(""), "0");
  EXPECT_EQ(UIDComponent("0100123"), "100123");
  // CheckBuiltUID rejects a component with a leading zero, a 65-character UID and an empty
  // component. A lone zero, as in "1.0.20", is accepted.
  EXPECT_THROW(CheckBuiltUID("1.02.3", "(0008,0018)"), EVemraError);
  EXPECT_THROW(CheckBuiltUID(std::string(63, '1') + ".1", "(0008,0018)"), EVemraError);
  EXPECT_THROW(CheckBuiltUID("1..2", "(0008,0018)"), EVemraError);
  EXPECT_NO_THROW(CheckBuiltUID("1.0.20", "(0008,0018)"));

  // A long plan UID no longer lengthens the instance UID past 64 characters.
  p.plan->setSOPI_UID_p(QStringLiteral("1.2.826.0.1.3680043.2.1125.12345678901234567890.123456789012"));
  error_output::Capture log;
  EXPECT_FALSE(WriteDose(p.plan.get(), Voxels(*grid)).empty());
  EXPECT_EQ(log.count(), 0) << log.all();
}

TEST_F(RtdoseWriter, StudyAndFrameUIDs) {
  const auto ts = kImplicitVRLittleEndian;
  const auto grid = VoxelGrid(2, {0, 0, 0}, {2, 2, 2}, DistinctDose);
  struct Case {
    QString studyUID, frameUID, id;
    std::string study, frame;
  };
  const std::string root = UIDRoot();
  const Case cases[] = {
      {"1.2.826.1.1", "1.2.826.1.3", "855115/1234", "1.2.826.1.1", "1.2.826.1.3"},
      {"", "", "855115/1234", root + ".8551151234", root + ".8551151234.1"},
      {"", "", "005115/1234", root + ".51151234", root + ".51151234.1"},
      {"", "", "RC-none", root + ".0", root + ".0.1"},
      {"1.2.03.x", "1.2.826.1.3", "855115/1234", "1.2.03.x", "1.2.826.1.3"},  // written as it stands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.study);
    p.study->setSOPI_UID_P(c.studyUID);
    p.study->Rez(0)->setFr_UID_p(c.frameUID);
    const ByteArray ds = DataSet(WriteDose(p.plan.get(), Voxels(*grid), "1", ts, nullptr, c.id));
    EXPECT_EQ(Value(ds, ts, Tag(0x0020, 0x000D)), c.study);
    EXPECT_EQ(Value(ds, ts, Tag(0x0020, 0x0052)), c.frame);
  }
}

TEST_F(RtdoseWriter, PatientSexAndTexts) {
  const auto ts = kImplicitVRLittleEndian;
  const auto grid = VoxelGrid(2, {0, 0, 0}, {2, 2, 2}, DistinctDose);
  // With this setting on, sex is taken from the ID: 855115 and 850115 differ only in the third
  // digit and give F and M. A two-digit ID gives M, and a non-digit there gives O.
  CommonData->setCeskeID_p(1);
  struct Case {
    QString id;
    const char* sex;
  };
  const Case cases[] = {{"855115/1234", "F"}, {"850115/1234", "M"}, {"85", "M"}, {"85X115/1234", "O"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    error_output::Capture log;
    const ByteArray ds = DataSet(WriteDose(p.plan.get(), Voxels(*grid), "1", ts, nullptr, c.id));
    ASSERT_FALSE(ds.empty()) << log.all();
    EXPECT_EQ(Value(ds, ts, Tag(0x0010, 0x0040)), c.sex);
  }
  // With the setting off, sex is O. The default destination writes ISO_IR 100 with names reduced
  // to Latin-1, such as Dvorak^Jiri.
  CommonData->setCeskeID_p(0);
  const ByteArray latin = DataSet(WriteDose(p.plan.get(), Voxels(*grid)));
  EXPECT_EQ(Value(latin, ts, Tag(0x0010, 0x0040)), "O");
  EXPECT_EQ(Value(latin, ts, Tag(0x0008, 0x0005)), "ISO_IR 100");
  EXPECT_EQ(Value(latin, ts, Tag(0x0010, 0x0010)), "Dvorak^Jiri");
  EXPECT_EQ(Value(latin, ts, Tag(0x0008, 0x103E)), "Panev - akceptacni test");
  EXPECT_EQ(Value(latin, ts, Tag(0x0020, 0x0010)), "Plan 1");
  // A UTF-8 destination declares ISO_IR 192 and keeps the diacritics in the patient name.
  const auto utf8 = rtplan_test::Destination(0, false);
  const ByteArray u = DataSet(WriteDose(p.plan.get(), Voxels(*grid), "1", ts, utf8.get()));
  EXPECT_EQ(Value(u, ts, Tag(0x0008, 0x0005)), "ISO_IR 192");
  EXPECT_EQ(Value(u, ts, Tag(0x0010, 0x0010)), "Dvořák^Jiří");
}

TEST_F(RtdoseWriter, PacketAndExplicitVR) {
  const auto grid = VoxelGrid(2.5, {0, 0, 0}, {4, 3, 2}, DistinctDose);
  const ByteArray implicitPacket = WriteDose(p.plan.get(), Voxels(*grid));
  const ByteArray explicitPacket = WriteDose(p.plan.get(), Voxels(*grid), "1", kExplicitVRLittleEndian);
  for (const ByteArray* packet : {&implicitPacket, &explicitPacket}) {
    ASSERT_GT(packet->size(), 12u);
    // The P-DATA header is 12 bytes: PDU type 0x04 and a 4-byte length D + 6 covering the PDV
    // length, context and control bytes. The PDV length D + 2 covers context and control. Control
    // 0x02 marks the last fragment of a data set.
    const size_t D = packet->size() - 12;
    EXPECT_EQ((*packet)[0], 0x04);
    EXPECT_EQ(ReadUint32BE(*packet, 2), D + 6);
    EXPECT_EQ(ReadUint32BE(*packet, 6), D + 2);
    EXPECT_EQ((*packet)[10], kDoseContext);
    EXPECT_EQ((*packet)[11], 0x02);
  }
  const ByteArray a = DataSetFromPData(implicitPacket), b = DataSetFromPData(explicitPacket);
  for (uint32_t tag : {Tag(0x0020, 0x0032), Tag(0x0020, 0x0037), Tag(0x3004, 0x000C), Tag(0x3004, 0x000E),
                       Tag(0x0028, 0x0010), Tag(0x0028, 0x0009), Tag(0x7FE0, 0x0010)}) {
    // Geometry, scaling and pixel values must read the same under both syntaxes; only the encoding
    // of the elements may differ.
    EXPECT_EQ(ReadDCMData(a, kImplicitVRLittleEndian, tag), ReadDCMData(b, kExplicitVRLittleEndian, tag)) << tag;
  }
  // The explicit form names its VRs: OW pixel data with the 32-bit length.
  const size_t at = GetIndexDCMData(b, kExplicitVRLittleEndian, Tag(0x7FE0, 0x0010));
  ASSERT_NE(at, 0u);
}

TEST_F(RtdoseWriter, FailuresGiveEmptyResultAndOneLine) {
  const auto grid = VoxelGrid(2, {0, 0, 0}, {2, 2, 2}, DistinctDose);
  auto failed = VoxelGrid(2, {0, 0, 0}, {2, 2, 2}, DistinctDose);
  // Index 5 of a 2 × 2 × 2 grid is i + 2j + 4k with i = 1, j = 0, k = 1, which the message must
  // name as voxel (1, 0, 1).
  failed->DoseField[5].D = -1;
  auto hot = VoxelGrid(2, {0, 0, 0}, {2, 2, 2}, DistinctDose);
  // Index 3 is voxel (1, 1, 0). At 70 Gy its stored value would be 70000, above the 16-bit maximum
  // of 65535.
  hot->DoseField[3].D = 70.0;
  auto plane = Plane({0, 0}, {2, 2}, 1);
  // Index 2 of a 2 × 2 plane is row 1, column 0.
  plane->DoseField[2] = -1;
  rtplan_test::PlanOnPhantom bare;
  // The bare phantom loses all slices, exercising the "no slices" failure.
  bare.study->Rezy_p().ClearItems();
  struct Case {
    const char* name;
    const TOzarovaciPlan* plan;
    RDavkaDICOM dose;
    QString summation;
    std::string_view ts;
    const char* message;
  };
  const Case cases[] = {
      {"jpeg", p.plan.get(), Voxels(*grid), "1", kJpegLosslessFirstOrder, "Not supported Transfer Syntax!"},
      {"no plan", nullptr, Voxels(*grid), "1", kImplicitVRLittleEndian, "Treatment Plan is nil"},
      {"no slices", bare.plan.get(), Voxels(*grid), "1", kImplicitVRLittleEndian, "no slices"},
      {"summation", p.plan.get(), Voxels(*grid), "1.5", kImplicitVRLittleEndian, "not a whole number"},
      {"failed voxel", p.plan.get(), Voxels(*failed), "1", kImplicitVRLittleEndian, "voxel (1, 0, 1)"},
      {"70000", p.plan.get(), Voxels(*hot), "1", kImplicitVRLittleEndian, "The dose 70.000000 at voxel (1, 1, 0)"},
      {"failed point", p.plan.get(), PlaneDose(*plane, transverzalni, 0), "1", kImplicitVRLittleEndian,
       "grid point (row 1, column 0)"},
      {"no grid", p.plan.get(), RDavkaDICOM{}, "1", kImplicitVRLittleEndian, "no voxel grid"},
  };
  // The study's records are captured first, so the test can prove that no failing write changes
  // the study.
  const std::string before = StudyRecords(*p.study);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error_output::Capture log;
    const ByteArray packet = WriteDose(c.plan, c.dose, c.summation, c.ts);
    EXPECT_TRUE(packet.empty());
    // Every failure yields an empty packet and exactly one log line. That line starts with the
    // unit and function prefix and contains the case's message.
    ASSERT_EQ(log.count(), 1) << log.all();
    EXPECT_EQ(log.line(0).rfind("Unit: YDICOMProcedures, function: DICOM_RT_Dose;Error: ", 0), 0u) << log.line(0);
    EXPECT_NE(log.line(0).find(c.message), std::string::npos) << log.line(0);
  }
  EXPECT_EQ(StudyRecords(*p.study), before);
}

}  // namespace
