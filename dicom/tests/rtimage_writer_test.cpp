// The RT Image writer: both variants and their scale to the isocentre plane, the pixel rows and
// their declared bits, the beam's angles, image position and isocentre, the UIDs, the variants
// of the destinations, the packet, and the failures.
// CTest label: rt-image-writer
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/shared_procedures.h"
#include "dicom/rt_writer_frame.h"
#include "dicom/tests/rt_images_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace rt_images;
using rtplan_test::Present;
using rtplan_test::Value;

// Each failure line must start with this text; the failure test compares the whole line with
// kPrefix + message, or checks only this prefix when a case gives no message.
const std::string kPrefix = "Unit: YDICOMProcedures, function: DICOM_DRR_SimImg; Error: ";

// Each test works on the fixture plan's first beam and fills in the simulator image or DRR it
// needs through Sim or Drr.
class RtimageWriter : public testing::Test {
 protected:
  rtplan_test::Environment env;
  rtplan_test::PlanOnPhantom p;
  // Bound in the constructor to the plan's beam 0; p is declared first, so it is built before this
  // reference is taken.
  TBeam& beam;

  RtimageWriter() : beam(*p.plan->Pole(0)) {
    for (int32_t i = 0; i < p.study->PocetRezu(); ++i) {
      // Slice UIDs count from 1, so slice 0 gets "1.2.826.1.4.1", giving the writer a UID for
      // every slice.
      p.study->Rez(i)->setSOPInst_UID_p(QStringLiteral("1.2.826.1.4.") + QString::number(i + 1));
    }
  }

  // A simulator image of `rows` x `columns` distinct pixels of (px, py) mm.
  TSimImg& Sim(int32_t sad, int32_t ffd, double px = 0.5, double py = 0.6, int32_t rows = 6, int32_t columns = 5,
               double left = -100, double bottom = -80) {
    // Replaces any earlier simulator image on the beam, so a test can call Sim again with other
    // distances, as AnglesPositionAndIsocentre does.
    beam.SimImg = std::make_unique<TSimImg>(Matrix(rows, columns, px, py, left, bottom, Distinct), ffd);
    beam.SimImg->setSAD_p(sad);
    beam.SimImg->setSOPI_UID_p(QStringLiteral("1.2.826.1.8.1"));
    return *beam.SimImg;
  }

  // A DRR of 1 mm pixels over -20 .. 20 mm with source-film distance sfd.
  TDRR& Drr(int32_t sfd) {
    // The four corners span a 40 mm square; sfd goes to the DRR as its source-film distance.
    beam.DRR = std::make_unique<TDRR>(D2ArrayOfRPoints{{{-20, -20}, {20, -20}, {20, 20}, {-20, 20}}}, sfd, 0);
    // Every pixel is 300, so only geometry and tags differ between DRR cases.
    for (auto& row : beam.DRR->CTMatice->Matice_p()) std::fill(row.begin(), row.end(), uint16_t(300));
    beam.DRR->setSOPI_UID_p(QStringLiteral("1.2.826.1.7.1"));
    return *beam.DRR;
  }

  // Strips the packet header; PacketHeadAndLengths shows that header is 12 bytes.
  static ByteArray DataSet(const ByteArray& packet) { return DataSetFromPData(packet); }
};

// Checked tags: Pixel Spacing and Image Plane Pixel Spacing, SAD and SID, modality, SOP class,
// image type, series and instance numbers, label, referenced beam and study UID. In the first
// case, 0.6 × 1000 / 1400 = 0.42857; the DRR at SFD 1250 gives 1 × 1000 / 1250 = 0.8. The DRR
// cases pass sad 0, yet 1000 is still expected as SAD and SID.
TEST_F(RtimageWriter, ScaleToTheIsocentrePlaneByVariant) {
  struct Case {
    const char* name;
    bool sim;
    int32_t sad, ffd;
    const char* spacing;
    const char* sadText;  // nullptr: neither SAD nor SID written
  };
  const Case cases[] = {
      {"simulator 1000 / 1400, 0.5 x 0.6 mm", true, 1000, 1400, "0.42857\\0.42857", "1000"},
      {"simulator without SAD", true, 0, 1400, "0.60000\\0.60000", nullptr},
      {"DRR on a machine of FAD 1000 at SFD 1000", false, 0, 1000, "1.00000\\1.00000", "1000"},
      {"DRR on a machine of FAD 1000 at SFD 1250", false, 0, 1250, "0.80000\\0.80000", "1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sim) Sim(c.sad, c.ffd);
    else Drr(c.ffd);
    // Opened before the write so every error line it prints is caught, counted and shown if the
    // assertion fails.
    error_output::Capture lines;
    const ByteArray ds = DataSet(WriteImage(c.sim, &beam, p.plan.get()));
    ASSERT_FALSE(ds.empty()) << lines.all();
    EXPECT_EQ(lines.count(), 0);
    EXPECT_EQ(Value(ds, kTs, Tag(0x0028, 0x0030)), c.spacing);
    EXPECT_EQ(Value(ds, kTs, Tag(0x3002, 0x0011)), c.spacing);
    EXPECT_EQ(Present(ds, kTs, Tag(0x3002, 0x0022)), c.sadText != nullptr);
    EXPECT_EQ(Present(ds, kTs, Tag(0x3002, 0x0026)), c.sadText != nullptr);
    if (c.sadText) {
      EXPECT_EQ(Value(ds, kTs, Tag(0x3002, 0x0022)), c.sadText);
      EXPECT_EQ(Value(ds, kTs, Tag(0x3002, 0x0026)), c.sadText);
    }
    EXPECT_EQ(Value(ds, kTs, Tag(0x0008, 0x0060)), "RTIMAGE");
    EXPECT_EQ(Value(ds, kTs, Tag(0x0008, 0x0016)), "1.2.840.10008.5.1.4.1.1.481.1");
    EXPECT_EQ(Value(ds, kTs, Tag(0x0008, 0x0008)),
              c.sim ? "ORIGINAL\\SECONDARY\\SIMULATOR" : "DERIVED\\SECONDARY\\DRR");
    // The series UID is the new instance UID with ".1" appended, so each export sits in a series
    // of its own.
    EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x000E)), Value(ds, kTs, Tag(0x0008, 0x0018)) + ".1");
    EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x0011)), c.sim ? "7" : "6");
    EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x0013)), c.sim ? "7" : "6");
    EXPECT_EQ(Value(ds, kTs, Tag(0x3002, 0x0002)), c.sim ? "Sim of F.No. 1" : "DRR of F.No. 1");
    EXPECT_EQ(Value(ds, kTs, Tag(0x300C, 0x0006)), "1");
    EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x000D)), "1.2.826.1.1");
  }
}

// 384 × 512 pixels at two bytes each give the 393216 bytes checked below.
TEST_F(RtimageWriter, PixelRowsFromTheBottomAndTheirDeclaredBits) {
  // 384 rows of 512 values: row 0 (the rectangle's bottom) is written first, low byte first.
  TSimImg& s = Sim(0, 1000, 1, 1, 384, 512);
  for (int32_t i = 0; i < 384; ++i) {
    for (int32_t j = 0; j < 512; ++j) s.CTMatice->Matice[size_t(i)][size_t(j)] = uint16_t((7 * i + j) % 4096);
  }
  // The formula's largest value here is (7 × 383 + 511) % 4096 = 3192, so this puts the 12-bit
  // maximum 4095 in the image.
  s.CTMatice->Matice[383][511] = 4095;
  for (const bool beyond : {false, true}) {
    // 4660 (1234h) lies beyond 12 bits: written unchanged, and declared as 16 bits.
    SCOPED_TRACE(beyond ? "a value above 4095" : "all within 12 bits");
    // 0x0234 = 564 fits in 12 bits; 0x1234 = 4660 does not, which moves Bits Stored from 12 to 16
    // and High Bit from 11 to 15, while Bits Allocated stays 16.
    s.CTMatice->Matice[0][0] = beyond ? 0x1234 : 0x0234;
    const ByteArray ds = DataSet(WriteImage(true, &beam, p.plan.get()));
    ASSERT_FALSE(ds.empty());
    EXPECT_EQ(US(ds, Tag(0x0028, 0x0010)), "384");
    EXPECT_EQ(US(ds, Tag(0x0028, 0x0011)), "512");
    EXPECT_EQ(US(ds, Tag(0x0028, 0x0100)), "16");
    EXPECT_EQ(US(ds, Tag(0x0028, 0x0101)), beyond ? "16" : "12");
    EXPECT_EQ(US(ds, Tag(0x0028, 0x0102)), beyond ? "15" : "11");
    const ByteArray px = ReadDCMData(ds, kTs, Tag(0x7FE0, 0x0010));
    ASSERT_EQ(px.size(), 393216u);
    // Little-endian order: the low byte 0x34 comes first in both runs.
    EXPECT_EQ(px[0], 0x34);
    EXPECT_EQ(px[1], beyond ? 0x12 : 0x02);
    bool same = true;
    for (int32_t i = 0; i < 384 && same; ++i) {
      for (int32_t j = 0; j < 512 && same; ++j) {
        const size_t at = 2 * (size_t(i) * 512 + size_t(j));
        // The value is rebuilt from its byte pair; the loops stop at the first mismatch, so a bad
        // image reports one failure, not thousands.
        same = uint16_t(px[at] | px[at + 1] << 8) == s.CTMatice->Matice[size_t(i)][size_t(j)];
        if (!same) ADD_FAILURE() << "pixel (" << i << ", " << j << ")";
      }
    }
  }
}

TEST_F(RtimageWriter, AnglesPositionAndIsocentre) {
  Sim(0, 1000, 1, 1, 4, 4, -100, -80);
  beam.Uhel.PocG = M_PI / 2;
  beam.Uhel.PocStul = 0;
  // A collimator angle just short of 360 degrees rounds to 360.0, and 360.0 must be written as
  // 0.0.
  beam.Kolimace.Uhel = 2 * M_PI - 0.01 * M_PI / 180;  // 359.99 degrees
  const ByteArray ds = DataSet(WriteImage(true, &beam, p.plan.get()));
  ASSERT_FALSE(ds.empty());
  EXPECT_EQ(Value(ds, kTs, Tag(0x300A, 0x011E)), "90.0");
  EXPECT_EQ(Value(ds, kTs, Tag(0x300A, 0x0120)), "0.0");  // 360.0 is the direction of 0
  EXPECT_EQ(Value(ds, kTs, Tag(0x300A, 0x0122)), "0.0");
  // The image's left edge -100 and bottom -80 appear as -100 and 80: the second coordinate's sign
  // is flipped.
  EXPECT_EQ(Value(ds, kTs, Tag(0x3002, 0x0012)), "-100.00\\80.00");
  EXPECT_EQ(Value(ds, kTs, Tag(0x3002, 0x0020)), "Talvex");
  EXPECT_EQ(Value(ds, kTs, Tag(0x300A, 0x0125)), "0");

  // k scales the position with the spacing.
  Sim(1000, 2000, 1, 1, 4, 4, -100, -80);
  const ByteArray half = DataSet(WriteImage(true, &beam, p.plan.get()));
  EXPECT_EQ(Value(half, kTs, Tag(0x3002, 0x0012)), "-50.00\\40.00");
}

// A study of transverse slices at -10, 0 and 10 followed by a sagittal one; the beam names no
// slice of them. The isocentre at z = 4 is written on the slice at 0.
TEST_F(RtimageWriter, IsocentreOnTheNearestLeadingTransverseSlice) {
  auto study = std::make_unique<TCTStudy>();
  const double zs[] = {-10, 0, 10, 2};
  for (int n = 0; n < 4; ++n) {
    auto r = std::make_unique<TCTRez>(study.get());
    r->setSouradnice_p(zs[n]);
    if (n == 3) r->setTypeOfSlice(sagitalni);
    r->SetCTMatici(Matrix(8, 8, 1, 1, -4, -4, Distinct), CTM_R);
    r->setPuvodniLevyHorni({-4, -4});
    r->setSOPInst_UID_p(QStringLiteral("1.2.826.2.4.") + QString::number(n + 1));
    study->AddRez(std::move(r));
  }
  study->setPolohaPac_p(HFS);
  study->setSOPI_UID_P(QStringLiteral("1.2.826.2.1"));
  // The plan's own study is kept and restored after the loop, so it stays valid for the fixture's
  // teardown.
  TCTStudy* old = p.plan->Owner_p();
  p.plan->setOwner_p(study.get());
  Sim(0, 1000, 1, 1, 4, 4);
  beam.setBodCPS_p({3, -2, 4});
  // The expected isocentre comes from the beam's own routine and is converted through slice 1 (z =
  // 0), with z set to 0.
  const T3DPointR iso = beam.VypocetIsocentraZBoduCPS(beam.Uhel.PocG, beam.Uhel.PocStul);
  const T3DPointR want = study->Rez(1)->ShiftBodu_VmrToDicom({iso.x, iso.y, 0});
  for (const uint8_t app : {uint8_t(0), uint8_t(11)}) {
    SCOPED_TRACE(int(app));
    const auto dest = rtplan_test::Destination(app);
    const ByteArray ds = DataSet(WriteImage(true, &beam, p.plan.get(), dest.get()));
    ASSERT_FALSE(ds.empty());
    // Destination 11 expects rounded numbers and "0" for z; the others expect two decimals and
    // "0.00".
    const std::string expected =
        app == 11 ? RoundedText(want.x) + "\\" + RoundedText(want.y) + "\\0"
                  : FixedText(want.x, 5, 2) + "\\" + FixedText(want.y, 5, 2) + "\\0.00";
    EXPECT_EQ(Value(ds, kTs, Tag(0x300A, 0x012C)), expected);
  }
  p.plan->setOwner_p(old);
}

// Every export is an instance of its own (kind 7 for a DRR, 8 for a simulator image) in a series of
// its own, whatever UID the image holds, and the image keeps its UID.
TEST_F(RtimageWriter, EveryExportIsANewInstance) {
  for (const bool sim : {true, false}) {
    SCOPED_TRACE(sim ? "simulator" : "DRR");
    // The simulator image gets an empty UID and the DRR "1..2"; either way the writer must make a
    // fresh UID.
    if (sim) Sim(0, 1000).setSOPI_UID_p(QString());
    else Drr(1000).setSOPI_UID_p(QStringLiteral("1..2"));
    const ByteArray first = DataSet(WriteImage(sim, &beam, p.plan.get()));
    const ByteArray second = DataSet(WriteImage(sim, &beam, p.plan.get()));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const std::string a = Value(first, kTs, Tag(0x0008, 0x0018)), b = Value(second, kTs, Tag(0x0008, 0x0018));
    EXPECT_TRUE(IsValidUID(a)) << a;
    EXPECT_LE(a.size(), 64u);
    // The new UID must begin with the UID root followed by ".8." for a simulator image or ".7."
    // for a DRR.
    EXPECT_EQ(a.rfind(UIDRoot() + (sim ? ".8." : ".7."), 0), 0u) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(Value(first, kTs, Tag(0x0020, 0x000E)), a + ".1");
    EXPECT_EQ(Value(second, kTs, Tag(0x0020, 0x000E)), b + ".1");
    // Writing must leave the image's stored UID exactly as it was, empty or not.
    EXPECT_EQ(sim ? beam.SimImg->SOPI_UID_p() : beam.DRR->SOPI_UID_p(), sim ? QString() : QStringLiteral("1..2"));
  }
}

TEST_F(RtimageWriter, FallbackStudyAndPlanReferenceUIDs) {
  Sim(0, 1000);
  // The study UID has an empty component, so the writer does not use it; the expected fallback is
  // the UID root followed by the digits of patient ID 855115/1234.
  p.study->setSOPI_UID_P(QStringLiteral("1.2..826"));
  p.plan->setSOPI_UID_p(QStringLiteral("1.2.826.1.6"));
  ByteArray ds = DataSet(WriteImage(true, &beam, p.plan.get()));
  ASSERT_FALSE(ds.empty());
  EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x000D)), UIDRoot() + ".8551151234");
  // The Referenced RT Plan Sequence holds one item, naming the RT Plan Storage class and the
  // plan's UID.
  const auto ref = rtplan_test::Items(ReadDCMData(ds, kTs, Tag(0x300C, 0x0002)));
  ASSERT_EQ(ref.size(), 1u);
  EXPECT_EQ(Value(ref[0], kTs, Tag(0x0008, 0x1150)), "1.2.840.10008.5.1.4.1.1.481.5");
  EXPECT_EQ(Value(ref[0], kTs, Tag(0x0008, 0x1155)), "1.2.826.1.6");
}

TEST_F(RtimageWriter, DestinationVariants) {
  Sim(0, 1000);
  // Beam number 4 lets the cases tell the beam number (4) from the number 7 written by default.
  beam.setCislo_p(4);
  struct Case {
    uint8_t app;
    const char *studyId, *number, *machine;
  };
  // The study description "Pánev - akceptační test" transliterated and cut to SH's 16 characters.
  const Case cases[] = {
      {0, "Panev - akceptac", "7", "Talvex"},   {2, "Panev - akceptac", "4", "Talvex"},
      {3, "Panev - akceptac", "4", "Talvex"},   {8, "Panev - akceptac", "7", "Linac"},
      {11, "1", "7", "Talvex"},                 {15, "ABCDEFGHIJKLMNOP", "4", "Talvex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.app));
    const auto dest = rtplan_test::Destination(c.app);
    const ByteArray ds = DataSet(WriteImage(true, &beam, p.plan.get(), dest.get(), kTs, kPatientID,
                                            QStringLiteral("ABCDEFGHIJKLMNOPQRS")));
    ASSERT_FALSE(ds.empty());
    EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x0010)), c.studyId);
    EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x0011)), c.number);
    EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x0013)), c.number);
    EXPECT_EQ(Value(ds, kTs, Tag(0x3002, 0x0020)), c.machine);
    EXPECT_EQ(Value(ds, kTs, Tag(0x300C, 0x0006)), "4");
  }
}

TEST_F(RtimageWriter, CharacterSetAndPatientValues) {
  Sim(0, 1000);
  // Not reset here; FailuresGiveNothingAndOneLine sets it to 0 after each case.
  CommonData->setCeskeID_p(1);
  for (const bool latin1 : {true, false}) {
    SCOPED_TRACE(latin1 ? "Latin-1" : "UTF-8");
    const auto dest = rtplan_test::Destination(0, latin1);
    const ByteArray ds = DataSet(WriteImage(true, &beam, p.plan.get(), dest.get()));
    ASSERT_FALSE(ds.empty());
    // ISO_IR 100 is Latin-1 and ISO_IR 192 is UTF-8; in Latin-1 the name is expected with its
    // diacritics dropped.
    EXPECT_EQ(Value(ds, kTs, Tag(0x0008, 0x0005)), latin1 ? "ISO_IR 100" : "ISO_IR 192");
    EXPECT_EQ(Value(ds, kTs, Tag(0x0010, 0x0010)), latin1 ? "Dvorak^Jiri" : "Dvořák^Jiří");
    EXPECT_EQ(Value(ds, kTs, Tag(0x0010, 0x0020)), "855115/1234");
    EXPECT_EQ(Value(ds, kTs, Tag(0x0010, 0x0040)), "F");  // third digit 5: a woman's birth number
  }
}

TEST_F(RtimageWriter, PacketHeadAndLengths) {
  Sim(0, 1000);
  for (const std::string_view ts : {kImplicitVRLittleEndian, kExplicitVRLittleEndian}) {
    SCOPED_TRACE(std::string(ts));
    const ByteArray packet = WriteImage(true, &beam, p.plan.get(), nullptr, ts);
    ASSERT_GT(packet.size(), 12u);
    // d is the data set's length, measured after the 12-byte header.
    const size_t d = packet.size() - 12;
    EXPECT_EQ(packet[0], 0x04);
    EXPECT_EQ(packet[1], 0x00);
    // The PDU length counts the 4-byte item length, context byte, control byte and data set: d +
    // 6; the item length counts the last three: d + 2.
    EXPECT_EQ(ReadUint32BE(packet, 2), d + 6);
    EXPECT_EQ(ReadUint32BE(packet, 6), d + 2);
    EXPECT_EQ(packet[10], kImageContext);
    // Control byte 0x02 marks the last fragment of a data set, not a command.
    EXPECT_EQ(packet[11], 0x02);
    // Columns is 5, the Sim default, written as little-endian bytes 5, 0 under both syntaxes.
    EXPECT_EQ(ReadDCMData(DataSet(packet), ts, Tag(0x0028, 0x0011)), (ByteArray{5, 0}));
  }
}

TEST_F(RtimageWriter, FailuresGiveNothingAndOneLine) {
  TCTStudy empty;
  struct Case {
    const char* name;
    bool sim;
    std::function<void()> arrange;
    std::string message;  // empty: any message
    std::string_view ts = kImplicitVRLittleEndian;
    TOzarovaciPlan* plan = nullptr;
    QString id = kPatientID;
  };
  TOzarovaciPlan* plan = p.plan.get();
  TCTStudy* study = p.study.get();
  std::vector<Case> cases = {
      {"simulator variant without simulator image", true, [&] { beam.SimImg.reset(); }, "The beam has no simulator image"},
      {"DRR variant without DRR", false, [&] { beam.DRR.reset(); }, "The beam has no DRR"},
      {"no plan", true, [&] { Sim(0, 1000); }, "There is no plan, so no transfer, sorry."},
      {"a plan without study", true, [&] { Sim(0, 1000); plan->setOwner_p(nullptr); }, "The plan belongs to no study"},
      {"a study without slices", true, [&] { Sim(0, 1000); plan->setOwner_p(&empty); }, "The study has no slices"},
      {"simulator FFD 0 with a known SAD", true, [&] { Sim(1000, 0); }, ""},
      {"DRR SFD 0 on a machine with FAD", false, [&] { Drr(0); }, ""},
      {"birth number with a letter third", true, [&] { Sim(0, 1000); CommonData->setCeskeID_p(1); }, ""},
      {"JPEG lossless", true, [&] { Sim(0, 1000).setSOPI_UID_p(QString()); }, "Not supported Transfer Syntax!",
       "1.2.840.10008.1.2.4.70"},
  };
  cases[2].plan = nullptr;
  // Each case writes with the fixture plan except the "no plan" case, which passes null.
  for (size_t n = 0; n < cases.size(); ++n) cases[n].plan = n == 2 ? nullptr : plan;
  // The birth-number case passes an ID whose third character is a letter.
  cases[7].id = QStringLiteral("85A115/1234");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // Taken before the write, so a failed write can be shown to leave the image's UID untouched.
    const QString uidBefore = c.sim ? (beam.SimImg ? beam.SimImg->SOPI_UID_p() : QString())
                                    : (beam.DRR ? beam.DRR->SOPI_UID_p() : QString());
    error_output::Capture lines;
    const ByteArray packet = WriteImage(c.sim, &beam, c.plan, nullptr, c.ts, c.id);
    EXPECT_TRUE(packet.empty());
    ASSERT_EQ(lines.count(), 1) << lines.all();
    EXPECT_EQ(lines.line(0).rfind(kPrefix, 0), 0u) << lines.line(0);
    if (!c.message.empty()) {
      EXPECT_EQ(lines.line(0), kPrefix + c.message);
    }
    const QString uidAfter = c.sim ? (beam.SimImg ? beam.SimImg->SOPI_UID_p() : QString())
                                   : (beam.DRR ? beam.DRR->SOPI_UID_p() : QString());
    EXPECT_EQ(uidAfter, uidBefore);
    // Puts back the study owner and the birth-number setting that some cases change, so each case
    // starts from the fixture's state.
    plan->setOwner_p(study);
    CommonData->setCeskeID_p(0);
  }
}

}  // namespace
