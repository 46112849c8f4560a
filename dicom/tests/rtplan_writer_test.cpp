// The RT Plan writer on the shared phantom: the packet, the common and plan-level modules under
// every destination code, the text variants, the UIDs it makes or borrows, the failures, and the
// data set read by two independent DICOM toolkits.
// CTest label: rt-plan-writer peer
#include "core/error_output.h"
#include "core/patient_registry.h"
#include "core/shared_procedures.h"
#include "dicom/rt_writer_frame.h"
#include "dicom/tests/peer_process.h"
#include "dicom/tests/rtplan_checks.h"
#include "dicom/tests/rtplan_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>

namespace {

using namespace rtplan_test;

constexpr std::string_view kImpl = kImplicitVRLittleEndian;
constexpr std::string_view kExpl = kExplicitVRLittleEndian;
constexpr std::string_view kLogStart = "Unit: YDICOMProcedures, function DICOM_RTPlan_Universal; Error: ";

constexpr uint32_t Tag(uint16_t g, uint16_t e) { return DicomTag(g, e); }

// Each test gets a fresh Environment and phantom plan; env_ is declared first, so it is built
// before p_ and destroyed after it.
class RtplanWriter : public ::testing::Test {
 protected:
  Environment env_;
  PlanOnPhantom p_;

  // Drops the 12-byte packet head that the first test checks, leaving the bare data set the
  // element readers take.
  ByteArray DataSet(const ByteArray& packet) { return DataSetFromPData(packet); }
};

// --- The packet and the presence of every element under each destination code ---

TEST_F(RtplanWriter, PacketHeadAndElementPresenceForEveryCode) {
  using Cond = std::function<bool(int)>;
  // Presence rules as predicates over the destination code: always, only for the listed codes, or
  // for every code except the listed ones; except reuses only and negates its answer.
  const Cond always = [](int) { return true; };
  const auto only = [](std::initializer_list<int> codes) {
    return Cond([v = std::vector<int>(codes)](int a) { return std::find(v.begin(), v.end(), a) != v.end(); });
  };
  const auto except = [&](std::initializer_list<int> codes) {
    return Cond([c = only(codes)](int a) { return !c(a); });
  };
  // Each element of the data set paired with its presence rule. The two rules that always return
  // false cover elements that other tests in this file see only for portal or verification plans
  // (300C,0002) and for approved plans (300E,0004), which the fixture plan is not.
  const std::vector<std::pair<uint32_t, Cond>> table = {
      {Tag(0x0008, 0x0005), always}, {Tag(0x0008, 0x0012), always},      {Tag(0x0008, 0x0013), always},
      {Tag(0x0008, 0x0014), always}, {Tag(0x0008, 0x0016), always},      {Tag(0x0008, 0x0018), always},
      {Tag(0x0008, 0x0020), always}, {Tag(0x0008, 0x0030), always},      {Tag(0x0008, 0x0050), always},
      {Tag(0x0008, 0x0060), always}, {Tag(0x0008, 0x0070), always},      {Tag(0x0008, 0x0080), except({12})},
      {Tag(0x0008, 0x0090), always}, {Tag(0x0008, 0x1030), except({12})}, {Tag(0x0008, 0x103E), except({12})},
      {Tag(0x0008, 0x1070), always}, {Tag(0x0008, 0x1080), except({12})}, {Tag(0x0008, 0x1090), always},
      {Tag(0x0008, 0x1110), except({11, 12})}, {Tag(0x0008, 0x1111), except({11, 12})},
      {Tag(0x0010, 0x0010), always}, {Tag(0x0010, 0x0020), always},      {Tag(0x0010, 0x0030), always},
      {Tag(0x0010, 0x0040), always}, {Tag(0x0010, 0x1000), only({12})},  {Tag(0x0010, 0x1001), only({12})},
      {Tag(0x0010, 0x1010), except({12})}, {Tag(0x0010, 0x4000), only({12})}, {Tag(0x0018, 0x1020), always},
      {Tag(0x0018, 0x1030), only({11})}, {Tag(0x0018, 0x5100), only({11})}, {Tag(0x0020, 0x000D), always},
      {Tag(0x0020, 0x000E), always}, {Tag(0x0020, 0x0010), always},      {Tag(0x0020, 0x0011), always},
      {Tag(0x0020, 0x0013), always}, {Tag(0x0020, 0x0052), always},      {Tag(0x0020, 0x1040), always},
      {Tag(0x300A, 0x0002), always}, {Tag(0x300A, 0x0003), always},      {Tag(0x300A, 0x0004), always},
      {Tag(0x300A, 0x0006), always}, {Tag(0x300A, 0x0007), always},      {Tag(0x300A, 0x000A), always},
      {Tag(0x300A, 0x000C), always}, {Tag(0x300A, 0x000E), only({12})},  {Tag(0x300A, 0x0010), always},
      {Tag(0x300A, 0x0040), only({1, 9})}, {Tag(0x300A, 0x0070), always}, {Tag(0x300A, 0x00B0), always},
      {Tag(0x300A, 0x0180), always}, {Tag(0x300C, 0x0002), [](int) { return false; }},
      {Tag(0x300C, 0x0060), always}, {Tag(0x300E, 0x0002), always},     {Tag(0x300E, 0x0004), [](int) { return false; }},
  };
  // Thirteen destination codes, each written in both transfer syntaxes: 26 packets, each checked
  // against the whole table.
  for (int a : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 15, 17}) {
    for (std::string_view ts : {kImpl, kExpl}) {
      SCOPED_TRACE(testing::Message() << "A = " << a << ", " << ts);
      const auto dest = Destination(uint8_t(a));
      const ByteArray packet = Write(p_.plan.get(), dest.get(), ts);
      // The packet head follows the DICOM upper-layer P-DATA-TF layout: type 0x04, a big-endian
      // PDU length counting all bytes after the first six, a PDV item length counting all bytes
      // after the first ten, the presentation context, and the message control header 0x02 for the
      // last fragment of a data set. A 1000-byte packet gives 994, 990 and a 988-byte data set.
      ASSERT_GT(packet.size(), 12u);
      EXPECT_EQ(ReadUint32BE(packet, 2), packet.size() - 6);
      EXPECT_EQ(ReadUint32BE(packet, 6), packet.size() - 10);
      EXPECT_EQ(packet[0], 0x04);
      EXPECT_EQ(packet[10], kRTPlanContext);
      EXPECT_EQ(packet[11], 0x02);
      const ByteArray ds = DataSet(packet);
      EXPECT_EQ(ds.size(), packet.size() - 12);
      for (const auto& [tag, cond] : table) {
        EXPECT_EQ(Present(ds, ts, tag), cond(a)) << std::hex << "tag " << (tag & 0xFFFF) << "," << (tag >> 16);
      }
      // The first element is the character set.
      EXPECT_EQ(ReadUint32LE(ds, 0), Tag(0x0008, 0x0005));

      // Nested: dose reference, tolerance table, fraction group and patient setups.
      const auto refs = Items(ReadDCMData(ds, ts, Tag(0x300A, 0x0010)));
      // The fixture has just the ICRU point, so one dose reference. Codes 1 and 12 mark it as a
      // site without coordinates; every other code gives coordinates.
      ASSERT_EQ(refs.size(), 1u);
      EXPECT_EQ(Value(refs[0], ts, Tag(0x300A, 0x0014)), a == 1 || a == 12 ? "SITE" : "COORDINATES");
      EXPECT_EQ(Present(refs[0], ts, Tag(0x300A, 0x0018)), a != 1 && a != 12);
      EXPECT_TRUE(Present(refs[0], ts, Tag(0x300A, 0x0026)));
      const auto fractions = Items(ReadDCMData(ds, ts, Tag(0x300A, 0x0070)));
      ASSERT_EQ(fractions.size(), 1u);
      // Code 8 carries one beam more than the fixture's three, the repeated last beam of the
      // weight-zero test below. The count shows in the fraction group, in its beam references and
      // in the beam sequence.
      const size_t beams = a == 8 ? 4 : 3;
      EXPECT_EQ(Value(fractions[0], ts, Tag(0x300A, 0x0080)), std::to_string(beams));
      EXPECT_EQ(Items(ReadDCMData(fractions[0], ts, Tag(0x300C, 0x0004))).size(), beams);
      const auto setups = Items(ReadDCMData(ds, ts, Tag(0x300A, 0x0180)));
      // Codes 7 and 8 write a single patient setup numbered 1; the others write one per beam,
      // numbered from 1. Only codes 1 and 12 add the setup technique, and only code 11 adds
      // 300A,01B4.
      ASSERT_EQ(setups.size(), a == 7 || a == 8 ? 1u : 3u);
      for (size_t k = 0; k < setups.size(); ++k) {
        EXPECT_EQ(Value(setups[k], ts, Tag(0x0018, 0x5100)), "HFS");
        EXPECT_EQ(Value(setups[k], ts, Tag(0x300A, 0x0182)), a == 7 || a == 8 ? "1" : std::to_string(k + 1));
        EXPECT_EQ(Present(setups[k], ts, Tag(0x300A, 0x01B0)), a == 1 || a == 12);
        EXPECT_EQ(Present(setups[k], ts, Tag(0x300A, 0x01B4)), a == 11);
        EXPECT_FALSE(Present(setups[k], ts, Tag(0x300A, 0x01D2)));  // no simulation isocentre
      }
      EXPECT_EQ(Items(ReadDCMData(ds, ts, Tag(0x300A, 0x00B0))).size(), a == 8 ? 4u : 3u);
    }
  }
}

// --- Values that the destination code changes ---

TEST_F(RtplanWriter, ValuesByDestinationCode) {
  // The ICRU number is the study's IDN followed by the plan's ICP. When it is "00", labels carry
  // "100" instead, as the study-zero test checks.
  const QString icru = QStringLiteral("%1%2").arg(p_.study->IDN()).arg(p_.plan->ICP_p());
  const std::string numbers = icru == u"00" ? "100" : icru.toStdString();
  struct Case {
    int a;
    std::string label, name, description, manufacturer, studyID, doseName;
  };
  const std::string series = "1.2.826.1.2";
  // Per code: label, name, description, manufacturer, study ID and dose reference name. Codes 9
  // and 12 put the ICRU number before "Plan 1" and cut the result to 16 characters. Codes 2 and 9
  // leave the name empty, and codes 1 and 12 the description. Elsewhere the description is a
  // slice's series UID, series.
  const Case cases[] = {
      {0, "Plan 1", "Plan 1", series, "K_L", "Panev - akceptac", "DRef_ICRU"},
      {1, "Plan 1", "Plan 1", "", "K_L", "Panev - akceptac", "DRef_ICRU"},
      {2, "Plan 1", "", series, "K_L", "Panev - akceptac", "DRef_ICRU"},
      {3, numbers, "Plan 1", series, "K_L", "Panev - akceptac", "DRef_ICRU"},
      {8, "Plan 1", "Plan 1", series, "Philips", "Panev - akceptac", "DRef_ICRU"},
      {9, (numbers + " Plan 1").substr(0, 16), "", series, "K_L", "Panev - akceptac",
       QStringLiteral("I_%1_%2").arg(p_.study->IDN()).arg(p_.plan->ICP_p()).toStdString()},
      {11, "Plan 1", "Plan 1", "VemrA RTP", "K_L", "1", "DRef_ICRU"},
      {12, (numbers + " Plan 1").substr(0, 16), "Plan 1", "", "K_L", "Panev - akceptac", icru.toStdString() + " Plan 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    const auto dest = Destination(uint8_t(c.a));
    const ByteArray ds = DataSet(Write(p_.plan.get(), dest.get(), kExpl));
    EXPECT_EQ(Value(ds, kExpl, Tag(0x300A, 0x0002)), c.label);
    EXPECT_EQ(Value(ds, kExpl, Tag(0x300A, 0x0003)), c.name);
    EXPECT_EQ(Value(ds, kExpl, Tag(0x300A, 0x0004)), c.description);
    EXPECT_EQ(Value(ds, kExpl, Tag(0x0008, 0x0070)), c.manufacturer);
    EXPECT_EQ(Value(ds, kExpl, Tag(0x0020, 0x0010)), c.studyID);  // SH: 16 characters
    const auto refs = Items(ReadDCMData(ds, kExpl, Tag(0x300A, 0x0010)));
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(Value(refs[0], kExpl, Tag(0x300A, 0x0016)), c.doseName);
    EXPECT_EQ(Value(ds, kExpl, Tag(0x300A, 0x000A)), "CURATIVE");
  }
  // Study and series UIDs.
  for (int a : {0, 3, 15}) {
    SCOPED_TRACE(a);
    const auto dest = Destination(uint8_t(a));
    const ByteArray ds = DataSet(Write(p_.plan.get(), dest.get(), kImpl));
    EXPECT_EQ(Value(ds, kImpl, Tag(0x0020, 0x000D)), a == 3 ? "1.2.826.1.5" : "1.2.826.1.1");
    EXPECT_EQ(Value(ds, kImpl, Tag(0x0020, 0x000E)), a == 15 ? "1.2.826.1.6" : "1.2.826.1.6.10");
    EXPECT_EQ(Value(ds, kImpl, Tag(0x0020, 0x0052)), "1.2.826.1.3");
  }
}

// Study 0 and plan 0 run together as "00", which the label reads as "100"; the Korvyn dose
// reference keeps "00".
TEST_F(RtplanWriter, IcruNumbersOfStudyZeroPlanZero) {
  ASSERT_EQ(p_.study->IDN(), 0);
  // XXXXX at 0 makes the plan's part of the ICRU number 0, as IDN_ICRU_Point shows. Code 3 then
  // labels "100", and code 12 labels "100 Plan 1" while its dose reference name keeps "00 Plan 1".
  p_.plan->XXXXX = 0;
  ASSERT_EQ(p_.plan->IDN_ICRU_Point(), u"I_0_0"_qs);
  const auto siteCode = Destination(3);
  ByteArray ds = DataSet(Write(p_.plan.get(), siteCode.get(), kImpl));
  EXPECT_EQ(Value(ds, kImpl, Tag(0x300A, 0x0002)), "100");
  const auto korvyn = Destination(12);
  ds = DataSet(Write(p_.plan.get(), korvyn.get(), kImpl));
  EXPECT_EQ(Value(ds, kImpl, Tag(0x300A, 0x0002)), "100 Plan 1");
  EXPECT_EQ(Value(Items(ReadDCMData(ds, kImpl, Tag(0x300A, 0x0010)))[0], kImpl, Tag(0x300A, 0x0016)), "00 Plan 1");
  // With XXXXX at 12 the number "012" is not "00", so it is written unchanged.
  p_.plan->XXXXX = 12;
  ds = DataSet(Write(p_.plan.get(), siteCode.get(), kImpl));
  EXPECT_EQ(Value(ds, kImpl, Tag(0x300A, 0x0002)), "012");
}

TEST_F(RtplanWriter, CommonAndPlanLevelValues) {
  // Without a destination the writer declares ISO_IR 100. The patient's and institution's texts
  // lose their diacritics, and dates, times and UIDs are the fixture's.
  const ByteArray ds = DataSet(Write(p_.plan.get(), nullptr, kImpl));
  const std::map<uint32_t, std::string> expected = {
      {Tag(0x0008, 0x0005), "ISO_IR 100"},
      {Tag(0x0008, 0x0012), "20250615"},
      {Tag(0x0008, 0x0013), "102030"},
      {Tag(0x0008, 0x0014), "2.999.7305.20261214.10101.2"},
      {Tag(0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.481.5"},
      {Tag(0x0008, 0x0018), "1.2.826.1.6"},
      {Tag(0x0008, 0x0020), "20250502"},
      {Tag(0x0008, 0x0030), "080910"},
      {Tag(0x0008, 0x0060), "RTPLAN"},
      {Tag(0x0008, 0x0080), "Oddeleni radioterapie"},
      {Tag(0x0008, 0x1030), "Panev - akceptacni test"},
      {Tag(0x0008, 0x103E), "RTPlan for Panev - akceptacni test"},
      {Tag(0x0008, 0x1070), "Novak"},
      {Tag(0x0008, 0x1080), "C50.9;D05;"},
      {Tag(0x0008, 0x1090), ""},
      {Tag(0x0010, 0x0010), "Dvorak^Jiri"},
      {Tag(0x0010, 0x0020), "855115/1234"},
      {Tag(0x0010, 0x0030), ""},  // IDs are not birth numbers and no patient is open
      {Tag(0x0010, 0x0040), "O"},
      {Tag(0x0010, 0x1010), "001Y"},
      {Tag(0x0018, 0x1020), ""},
      {Tag(0x0020, 0x0011), "4"},
      {Tag(0x0020, 0x0013), "1"},
      {Tag(0x300A, 0x0006), "20250601"},
      {Tag(0x300A, 0x0007), "141516"},
      {Tag(0x300A, 0x000C), "PATIENT"},
      {Tag(0x300E, 0x0002), "UNAPPROVED"},
  };
  for (const auto& [tag, value] : expected) {
    EXPECT_EQ(Value(ds, kImpl, tag), value) << std::hex << (tag & 0xFFFF) << "," << (tag >> 16);
  }
  const auto study = Items(ReadDCMData(ds, kImpl, Tag(0x0008, 0x1110)));
  ASSERT_EQ(study.size(), 1u);
  EXPECT_EQ(Value(study[0], kImpl, Tag(0x0008, 0x1150)), "1.2.840.10008.3.1.2.3.2");
  EXPECT_EQ(Value(study[0], kImpl, Tag(0x0008, 0x1155)), "1.2.826.1.1");
  const auto structures = Items(ReadDCMData(ds, kImpl, Tag(0x300C, 0x0060)));
  ASSERT_EQ(structures.size(), 1u);
  EXPECT_EQ(Value(structures[0], kImpl, Tag(0x0008, 0x1150)), "1.2.840.10008.5.1.4.1.1.481.3");
  EXPECT_EQ(Value(structures[0], kImpl, Tag(0x0008, 0x1155)), "1.2.826.1.5");

  // Fraction group: no dose grid, so every beam dose is 0.000.
  const auto group = Items(ReadDCMData(ds, kImpl, Tag(0x300A, 0x0070)));
  ASSERT_EQ(group.size(), 1u);
  const std::map<uint32_t, std::string> fraction = {
      {Tag(0x300A, 0x0071), "1"}, {Tag(0x300A, 0x0078), "25"}, {Tag(0x300A, 0x0079), "1"},
      {Tag(0x300A, 0x007A), "1"}, {Tag(0x300A, 0x007B), "1111100"}, {Tag(0x300A, 0x0080), "3"},
      {Tag(0x300A, 0x00A0), "0"}, {Tag(0x300C, 0x006A), "1"},
  };
  for (const auto& [tag, value] : fraction) EXPECT_EQ(Value(group[0], kImpl, tag), value);
  const auto beams = Items(ReadDCMData(group[0], kImpl, Tag(0x300C, 0x0004)));
  ASSERT_EQ(beams.size(), 3u);
  // The fixture beams' monitor units, in beam order, as the meterset text.
  const char* mu[] = {"100.000000", "120.000000", "80.000000"};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(Value(beams[k], kImpl, Tag(0x300A, 0x0084)), "0.000");
    EXPECT_EQ(Value(beams[k], kImpl, Tag(0x300A, 0x0086)), mu[k]);
    EXPECT_EQ(Value(beams[k], kImpl, Tag(0x300C, 0x0006)), std::to_string(k + 1));
  }
}

// The ICRU point lies halfway between the slices at z = 0 and z = 5: the first of the two in the
// study's order gives its z.
TEST_F(RtplanWriter, DoseReferenceTakesTheFirstOfTwoEquallyNearSlices) {
  // Only the ICRU reference (TARGET) carries the total dose, 50 written as "50.000"; the organ
  // point at z = 24 gets no such element.
  p_.plan->setCelkovaDavka_p(50.0);
  p_.plan->DavkoveBody_p()->AddDosePoint({5, 5, 24}, QStringLiteral("Mícha"));
  const TCTRez* at0 = nullptr;
  const TCTRez* at25 = nullptr;
  // Finds the slices at z = 0 and z = 25; the organ point at z = 24 is expected at the slice at 25
  // with z 25, so the written z is the chosen slice's z, not the point's.
  for (int32_t i = 0; i < p_.study->PocetRezu(); ++i) {
    if (p_.study->Rez(i)->Souradnice_p() == 0) at0 = p_.study->Rez(i);
    if (p_.study->Rez(i)->Souradnice_p() == 25) at25 = p_.study->Rez(i);
  }
  ASSERT_TRUE(at0 && at25);
  const T3DPointR icru = at0->ShiftBodu_VmrToDicom({10, -20, 0});
  const T3DPointR organ = at25->ShiftBodu_VmrToDicom({5, 5, 25});
  // A shift that fails yields NoPoint3DR, and then both texts would compare against meaningless
  // coordinates.
  ASSERT_NE(icru.x, NoPoint3DR.x);
  for (int a : {0, 1, 11}) {
    SCOPED_TRACE(a);
    const auto dest = Destination(uint8_t(a));
    const ByteArray ds = DataSet(Write(p_.plan.get(), dest.get(), kImpl));
    const auto refs = Items(ReadDCMData(ds, kImpl, Tag(0x300A, 0x0010)));
    ASSERT_EQ(refs.size(), 2u);
    // Code 1 writes no coordinates, code 11 rounds them, and the others use fixed text with two
    // decimals.
    auto text = [&](const T3DPointR& d) {
      if (a == 1) return std::string();
      if (a == 11) return JoinValues({RoundedText(d.x), RoundedText(d.y), RoundedText(d.z)});
      return JoinValues({FixedText(d.x, 5, 2), FixedText(d.y, 5, 2), FixedText(d.z, 5, 2)});
    };
    EXPECT_EQ(Value(refs[0], kImpl, Tag(0x300A, 0x0018)), text(icru));
    EXPECT_EQ(Value(refs[1], kImpl, Tag(0x300A, 0x0018)), text(organ));
    EXPECT_EQ(Value(refs[0], kImpl, Tag(0x300A, 0x0012)), "1");
    EXPECT_EQ(Value(refs[1], kImpl, Tag(0x300A, 0x0012)), "2");
    EXPECT_EQ(Value(refs[0], kImpl, Tag(0x300A, 0x0020)), "TARGET");
    EXPECT_EQ(Value(refs[1], kImpl, Tag(0x300A, 0x0020)), "ORGAN_AT_RISK");
    EXPECT_EQ(Value(refs[1], kImpl, Tag(0x300A, 0x0016)), "DRef_Micha");
    EXPECT_EQ(Value(refs[0], kImpl, Tag(0x300A, 0x0026)), "50.000");
    EXPECT_FALSE(Present(refs[1], kImpl, Tag(0x300A, 0x0026)));
  }
}

// --- Texts and character sets ---

TEST_F(RtplanWriter, Utf8DestinationKeepsTheTexts) {
  // With the second argument false, code 0 declares ISO_IR 192 and keeps every text in UTF-8 with
  // its diacritics, in both syntaxes.
  const auto dest = Destination(0, false);
  for (std::string_view ts : {kImpl, kExpl}) {
    const ByteArray ds = DataSet(Write(p_.plan.get(), dest.get(), ts));
    EXPECT_EQ(Value(ds, ts, Tag(0x0008, 0x0005)), "ISO_IR 192");
    EXPECT_EQ(Value(ds, ts, Tag(0x0010, 0x0010)), QStringLiteral("Dvořák^Jiří").toUtf8().toStdString());
    EXPECT_EQ(Value(ds, ts, Tag(0x0008, 0x0080)), QStringLiteral("Oddělení radioterapie").toUtf8().toStdString());
    EXPECT_EQ(Value(ds, ts, Tag(0x300A, 0x0003)), QStringLiteral("Plán 1").toUtf8().toStdString());
  }
}

TEST_F(RtplanWriter, LongStudyDescriptionIsCut) {
  // 70 characters are cut to the 64 of the description; the series description is "RTPlan for ",
  // 11 characters, plus 53, again 64.
  p_.study->setPopis_p(QString(70, u'a'));
  const ByteArray ds = DataSet(Write(p_.plan.get(), nullptr, kImpl));
  EXPECT_EQ(Value(ds, kImpl, Tag(0x0008, 0x1030)), std::string(64, 'a'));
  EXPECT_EQ(Value(ds, kImpl, Tag(0x0008, 0x103E)), "RTPlan for " + std::string(53, 'a'));
}

// --- Patient values in the data set ---

TEST_F(RtplanWriter, SexBirthDateAndAgeFromBirthNumbersOrRecord) {
  // With setCeskeID_p(1) the ID is read as a birth number. In 855115/1234 the month 51 is over 50,
  // giving F and 19850115. The nine-digit 850115/123 gives M. "99" cannot be read, so the packet
  // is empty with one log line.
  CommonData->setCeskeID_p(1);
  struct Case {
    const char* id;
    const char* sex;
    const char* birth;
    const char* age;
  };
  const Case cases[] = {{"855115/1234", "F", "19850115", "040Y"}, {"850115/123", "M", "19850115", "040Y"},
                        {"001115/1234", "M", "20001115", "025Y"}, {"99", nullptr, nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    error_output::Capture log;
    const ByteArray packet = Write(p_.plan.get(), nullptr, kImpl, u"A"_qs, u"B"_qs, QString::fromLatin1(c.id));
    if (!c.sex) {
      EXPECT_TRUE(packet.empty());
      EXPECT_EQ(log.count(), 1);
      continue;
    }
    const ByteArray ds = DataSet(packet);
    EXPECT_EQ(Value(ds, kImpl, Tag(0x0010, 0x0040)), c.sex);
    EXPECT_EQ(Value(ds, kImpl, Tag(0x0010, 0x0030)), c.birth);
    EXPECT_EQ(Value(ds, kImpl, Tag(0x0010, 0x1010)), c.age);
  }
  // With the flag off, sex and birth date come from the current patient record. Code 12 also
  // writes Other Patient IDs from ID2 and Other Patient Names from the patient's name.
  CommonData->setCeskeID_p(0);
  TDataPacienta record;
  record.setSex_p(zena);
  record.setID2_p(QStringLiteral("R-77"));
  record.setDatumNarozeni_p(DateTimeToOle(QDateTime(QDate(1960, 2, 29), QTime())));
  SetCurrentPatient(&record);
  const auto korvyn = Destination(12);
  ByteArray ds = DataSet(Write(p_.plan.get(), korvyn.get(), kImpl));
  EXPECT_EQ(Value(ds, kImpl, Tag(0x0010, 0x0040)), "F");
  EXPECT_EQ(Value(ds, kImpl, Tag(0x0010, 0x0030)), "19600229");
  EXPECT_EQ(Value(ds, kImpl, Tag(0x0010, 0x1000)), "R-77");
  EXPECT_EQ(Value(ds, kImpl, Tag(0x0010, 0x1001)), "Dvorak^Jiri");
  // An empty ID2 makes code 12 fall back to the ID passed to the writer.
  record.setSex_p(muz);
  record.setID2_p(QString());
  ds = DataSet(Write(p_.plan.get(), korvyn.get(), kImpl));
  EXPECT_EQ(Value(ds, kImpl, Tag(0x0010, 0x0040)), "M");
  EXPECT_EQ(Value(ds, kImpl, Tag(0x0010, 0x1000)), "855115/1234");
}

// --- Beams, UIDs, approval ---

TEST_F(RtplanWriter, WeightZeroBeamsAreLeftOutAndCodeEightDoublesTheLast) {
  // A fourth beam with weight 0 is left out, so three beams remain. Code 8 then repeats the last
  // one under the number "30", making the count even.
  p_.AddBeam(4, 50, 0.0);
  for (int a : {0, 8}) {
    SCOPED_TRACE(a);
    const auto dest = Destination(uint8_t(a));
    const ByteArray ds = DataSet(Write(p_.plan.get(), dest.get(), kImpl));
    const auto group = Items(ReadDCMData(ds, kImpl, Tag(0x300A, 0x0070)));
    ASSERT_EQ(group.size(), 1u);
    const auto beams = Items(ReadDCMData(group[0], kImpl, Tag(0x300C, 0x0004)));
    std::vector<std::string> numbers;
    for (const auto& b : beams) numbers.push_back(Value(b, kImpl, Tag(0x300C, 0x0006)));
    const std::vector<std::string> expected =
        a == 8 ? std::vector<std::string>{"1", "2", "3", "30"} : std::vector<std::string>{"1", "2", "3"};
    EXPECT_EQ(numbers, expected);
  }
  // An even list is not doubled.
  p_.plan->Pole(3)->setVahovyFaktor_p(0.5);
  const auto dest = Destination(8);
  const ByteArray ds = DataSet(Write(p_.plan.get(), dest.get(), kImpl));
  EXPECT_EQ(Value(Items(ReadDCMData(ds, kImpl, Tag(0x300A, 0x0070)))[0], kImpl, Tag(0x300A, 0x0080)), "4");
}

TEST_F(RtplanWriter, InvalidPlanUIDIsReplacedAndKept) {
  // An empty, malformed or non-numeric UID gets a new one under UIDRoot() + ".6.". It is stored
  // back into the plan, and the series UID is formed from it with ".10".
  for (const QString& bad : {QString(), QStringLiteral("1.2..3"), QStringLiteral("abc")}) {
    SCOPED_TRACE(bad.toStdString());
    p_.plan->setSOPI_UID_p(bad);
    const ByteArray ds = DataSet(Write(p_.plan.get(), nullptr, kImpl));
    const std::string uid = Value(ds, kImpl, Tag(0x0008, 0x0018));
    EXPECT_TRUE(IsValidUID(uid)) << uid;
    EXPECT_EQ(uid.rfind(UIDRoot() + ".6.", 0), 0u) << uid;
    EXPECT_EQ(p_.plan->SOPI_UID_p().toStdString(), uid);
    EXPECT_EQ(Value(ds, kImpl, Tag(0x0020, 0x000E)), uid + ".10");
  }
}

TEST_F(RtplanWriter, MissingStudyUIDsAreMadeAndStay) {
  p_.study->setSOPI_UID_P(QString());
  p_.study->Struktury_p()->setSOPI_UID_p(QString());
  p_.study->Rez(0)->setSerI_UID_p(QStringLiteral("bad"));
  p_.study->Rez(0)->setFr_UID_p(QString());
  // All study-side UIDs are cleared or invalid, so the writer makes them and stores them in the
  // study and its slice.
  const ByteArray ds = DataSet(Write(p_.plan.get(), nullptr, kImpl, u"A"_qs, u"B"_qs, u"ID 42-7"_qs));
  const std::string study = p_.study->SOPI_UID_P().toStdString();
  EXPECT_TRUE(IsValidUID(study));
  EXPECT_EQ(Value(ds, kImpl, Tag(0x0020, 0x000D)), study);
  EXPECT_EQ(Value(Items(ReadDCMData(ds, kImpl, Tag(0x300C, 0x0060)))[0], kImpl, Tag(0x0008, 0x1155)), study);
  const std::string series = p_.study->Rez(0)->SerI_UID_p().toStdString();
  EXPECT_TRUE(IsValidUID(series));
  // The description carries the new series UID, cut to 62 characters.
  EXPECT_EQ(Value(ds, kImpl, Tag(0x300A, 0x0004)), series.substr(0, 62));
  // The expected frame of reference ends in ".427.1", the digits of the ID passed, "ID 42-7".
  EXPECT_EQ(Value(ds, kImpl, Tag(0x0020, 0x0052)), UIDRoot() + ".427.1");
}

TEST_F(RtplanWriter, KorvynVerificationPlanUsesTemporaryUIDs) {
  // A verification plan under code 12 is written with temporary UIDs for the plan, study and
  // structure set, all under UIDRoot(). It references the original plan's UID as VERIFIED_PLAN.
  p_.plan->setTypPlanu_p(_verifikacni);
  p_.plan->setUIDOrigPlanu_p(QStringLiteral("1.2.826.9.9"));
  const auto dest = Destination(12);
  const ByteArray ds = DataSet(Write(p_.plan.get(), dest.get(), kImpl));
  const std::string plan = Value(ds, kImpl, Tag(0x0008, 0x0018));
  const std::string structures = Value(Items(ReadDCMData(ds, kImpl, Tag(0x300C, 0x0060)))[0], kImpl, Tag(0x0008, 0x1155));
  const std::string study = Value(ds, kImpl, Tag(0x0020, 0x000D));
  for (const std::string& uid : {plan, structures, study}) {
    EXPECT_TRUE(IsValidUID(uid)) << uid;
    EXPECT_EQ(uid.rfind(UIDRoot(), 0), 0u) << uid;
  }
  EXPECT_EQ(Value(ds, kImpl, Tag(0x0020, 0x000E)), plan + ".10");
  EXPECT_EQ(Value(ds, kImpl, Tag(0x300A, 0x000A)), "VERIFICATION");
  const auto original = Items(ReadDCMData(ds, kImpl, Tag(0x300C, 0x0002)));
  ASSERT_EQ(original.size(), 1u);
  EXPECT_EQ(Value(original[0], kImpl, Tag(0x0008, 0x1155)), "1.2.826.9.9");
  EXPECT_EQ(Value(original[0], kImpl, Tag(0x300A, 0x0055)), "VERIFIED_PLAN");
  // The objects show their own UIDs again.
  EXPECT_EQ(p_.plan->SOPI_UID_p(), u"1.2.826.1.6"_qs);
  EXPECT_EQ(p_.study->SOPI_UID_P(), u"1.2.826.1.1"_qs);
  EXPECT_EQ(p_.study->Struktury_p()->SOPI_UID_p(), u"1.2.826.1.5"_qs);
}

TEST_F(RtplanWriter, PortalAndVerificationReferenceTheirSourcePlan) {
  p_.plan->setUIDOrigPlanu_p(QStringLiteral("1.2.826.9.9"));
  struct Case {
    TTypPlanu type;
    int a;
    const char* intent;
    const char* relation;  // nullptr: no Referenced RT Plan Sequence
  };
  // Under code 0, portal and verification plans keep their intent and reference the source plan.
  // Under code 6 both are CURATIVE without a reference, and an IMRT plan is CURATIVE under code 0.
  const Case cases[] = {{_portal, 0, "PORTAL", "POSITIONED_PLAN"},
                        {_verifikacni, 0, "VERIFICATION", "VERIFIED_PLAN"},
                        {_verifikacni, 6, "CURATIVE", nullptr},
                        {_portal, 6, "CURATIVE", nullptr},
                        {_IMRT, 0, "CURATIVE", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.a);
    p_.plan->setTypPlanu_p(c.type);
    const auto dest = Destination(uint8_t(c.a));
    const ByteArray ds = DataSet(Write(p_.plan.get(), dest.get(), kImpl));
    EXPECT_EQ(Value(ds, kImpl, Tag(0x300A, 0x000A)), c.intent);
    const auto original = Items(ReadDCMData(ds, kImpl, Tag(0x300C, 0x0002)));
    ASSERT_EQ(original.size(), c.relation ? 1u : 0u);
    if (c.relation) {
      EXPECT_EQ(Value(original[0], kImpl, Tag(0x300A, 0x0055)), c.relation);
    }
  }
}

TEST_F(RtplanWriter, ApprovalAndSetupTechnique) {
  // An approver makes the plan APPROVED, with the fixture's approval date and time and the name
  // transliterated.
  p_.plan->setSchvalil_p(QStringLiteral("Dr. Růžička"));
  p_.plan->Pole(0)->setTechnikaOzareni_p(SSD);
  const auto dest = Destination(1);
  const ByteArray ds = DataSet(Write(p_.plan.get(), dest.get(), kImpl));
  EXPECT_EQ(Value(ds, kImpl, Tag(0x300E, 0x0002)), "APPROVED");
  EXPECT_EQ(Value(ds, kImpl, Tag(0x300E, 0x0004)), "20250601");
  EXPECT_EQ(Value(ds, kImpl, Tag(0x300E, 0x0005)), "141516");
  EXPECT_EQ(Value(ds, kImpl, Tag(0x300E, 0x0008)), "Dr. Ruzicka");
  // The last elements of the data set.
  EXPECT_EQ(GetIndexDCMData(ds, kImpl, Tag(0x300E, 0x0008)) + 12, ds.size());
  // Only the first beam was switched to SSD, yet the code expects every setup to read FIXED_SSD.
  for (const auto& setup : Items(ReadDCMData(ds, kImpl, Tag(0x300A, 0x0180)))) {
    EXPECT_EQ(Value(setup, kImpl, Tag(0x300A, 0x01B0)), "FIXED_SSD");
  }
  const auto tolerance = Items(ReadDCMData(ds, kImpl, Tag(0x300A, 0x0040)));
  ASSERT_EQ(tolerance.size(), 1u);
  EXPECT_EQ(Value(tolerance[0], kImpl, Tag(0x300A, 0x0042)), "1");
  EXPECT_EQ(Value(tolerance[0], kImpl, Tag(0x300A, 0x0043)), "1");
}

TEST_F(RtplanWriter, PatientPositionOfTheStudy) {
  const auto siemens = Destination(11);
  // The study's patient position appears at the top level and again in each setup; index 2 is the
  // third of the three setups.
  for (auto [pos, text] : {std::pair{FFP, "FFP"}, std::pair{HFDL, "HFDL"}}) {
    p_.study->setPolohaPac_p(pos);
    const ByteArray ds = DataSet(Write(p_.plan.get(), siemens.get(), kImpl));
    EXPECT_EQ(Value(ds, kImpl, Tag(0x0018, 0x5100)), text);
    EXPECT_EQ(Value(Items(ReadDCMData(ds, kImpl, Tag(0x300A, 0x0180)))[2], kImpl, Tag(0x0018, 0x5100)), text);
  }
}

// --- Failures: empty packet, one line, nothing left changed ---

TEST_F(RtplanWriter, BadInputGivesAnEmptyPacketAndOneLine) {
  struct Case {
    const char* what;
    std::function<void(PlanOnPhantom&)> spoil;
    // Most cases log one line and use the implicit syntax; nilPlan passes no plan at all.
    int lines = 1;
    std::string_view ts = kImpl;
    bool nilPlan = false;
  };
  // Each case spoils a fresh verification plan, so the temporary UIDs would be in place when the
  // failure happens.
  const Case cases[] = {
      {"nil plan", [](PlanOnPhantom&) {}, 1, kImpl, true},
      {"no beams", [](PlanOnPhantom& p) { p.plan->KolekcePoli->ClearItems(); }},
      {"all weights 0",
       [](PlanOnPhantom& p) {
         for (int32_t i = 0; i < p.plan->PocetPoli(); ++i) p.plan->Pole(i)->setVahovyFaktor_p(0);
       }},
      {"no ICRU point", [](PlanOnPhantom& p) { p.plan->DavkoveBody = std::make_unique<TKolekceDavkovychBodu>(); }},
      {"no slices", [](PlanOnPhantom& p) { p.study->Rezy_p().ClearItems(); }},
      {"position unknown", [](PlanOnPhantom& p) { p.study->setPolohaPac_p(unknown); }},
      {"position unsupported", [](PlanOnPhantom& p) { p.study->setPolohaPac_p(unsupported); }},
      {"big-endian transfer syntax", [](PlanOnPhantom&) {}, 1, "1.2.840.10008.1.2.2"},
      {"duplicate beam numbers", [](PlanOnPhantom& p) { p.plan->Pole(2)->setCislo_p(1); }},
      // Without calculation beams a beam's dose fails (the dose object's line and the plan's),
      // then the writer's.
      {"dose grid", [](PlanOnPhantom& p) { p.plan->VoxelField = std::make_unique<TVoxelField>(); }, 3},
  };
  // Every failure leaves an empty packet and the expected number of log lines, and the last line
  // always starts with kLogStart. The plan, study and structure set show their own UIDs again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlanOnPhantom p;
    p.plan->setTypPlanu_p(_verifikacni);
    c.spoil(p);
    const auto dest = Destination(12);
    error_output::Capture log;
    const ByteArray packet = Write(c.nilPlan ? nullptr : p.plan.get(), dest.get(), c.ts);
    EXPECT_TRUE(packet.empty());
    ASSERT_EQ(log.count(), c.lines) << log.all();
    EXPECT_EQ(log.line(c.lines - 1).rfind(kLogStart, 0), 0u) << log.line(c.lines - 1);
    // The temporary UIDs of the verification plan are gone again.
    EXPECT_EQ(p.plan->SOPI_UID_p(), u"1.2.826.1.6"_qs);
    EXPECT_EQ(p.study->SOPI_UID_P(), u"1.2.826.1.1"_qs);
    EXPECT_EQ(p.study->Struktury_p()->SOPI_UID_p(), u"1.2.826.1.5"_qs);
  }
}

TEST_F(RtplanWriter, FailureMessagesNameTheCause) {
  struct Case {
    std::function<void(PlanOnPhantom&)> spoil;
    bool nilPlan;
    std::string message;
  };
  // Each cause logs exactly one line containing its message; a duplicate beam number names the
  // repeated number.
  const Case cases[] = {
      {[](PlanOnPhantom&) {}, true, "Treatment Plan is nil, so no transfer, sorry."},
      {[](PlanOnPhantom& p) { p.plan->KolekcePoli->ClearItems(); }, false,
       "Treatment Plan has no field, so no transfer, sorry."},
      {[](PlanOnPhantom& p) { p.plan->Pole(1)->setCislo_p(3); }, false, "Two beams have the number 3"},
      {[](PlanOnPhantom& p) { p.study->setPolohaPac_p(unknown); }, false, "patient position is not known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PlanOnPhantom p;
    c.spoil(p);
    error_output::Capture log;
    EXPECT_TRUE(Write(c.nilPlan ? nullptr : p.plan.get(), nullptr).empty());
    ASSERT_EQ(log.count(), 1);
    EXPECT_NE(log.line(0).find(c.message), std::string::npos) << log.line(0);
  }
}

// --- Real peers ---

using rtplan_checks::RunTool;

// The ASSERT returns only from this helper, so a failed write does not stop the calling test at
// once.
void WriteFile(const std::filesystem::path& path, const ByteArray& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(f.good()) << path;
}

TEST_F(RtplanWriter, PeersReadTheDataSet) {
  // The test runs with whichever reader is installed and skips only when neither is present.
  const bool dcmdump = peer_process::HaveTool("dcmdump");
  const bool pydicom = std::system("/usr/bin/python3 -c 'import pydicom' >/dev/null 2>&1") == 0;
  if (!dcmdump && !pydicom) GTEST_SKIP() << "neither dcmdump nor pydicom installed";
  peer_process::TempFolder dir("rtplan-frame");
  const auto utf8 = Destination(0, false);
  struct File {
    std::string name;
    std::string_view ts;
    const TDICOMKomunikace* dest;
    std::string patient;
  };
  // Two Latin-1 files, implicit and explicit, and one UTF-8 file written under code 0 with its
  // second argument false.
  const File files[] = {{"implicit.dcm", kImpl, nullptr, "Dvorak^Jiri"},
                        {"explicit.dcm", kExpl, nullptr, "Dvorak^Jiri"},
                        {"utf8.dcm", kExpl, utf8.get(), "Dvořák^Jiří"}};
  // Only the bare data set is saved, without a file preamble or meta header, which is why both
  // readers read it without those.
  for (const File& f : files) WriteFile(dir / f.name, DataSet(Write(p_.plan.get(), f.dest, f.ts)));

  if (dcmdump) {
    for (const File& f : files) {
      SCOPED_TRACE(f.name);
      int status = 0;
      // dcmdump must exit with 0, print no "E: " error line and name the transfer syntax the file
      // was written in.
      const std::string dump = RunTool("dcmdump '" + (dir / f.name).string() + "'", status);
      EXPECT_EQ(status, 0) << dump;
      EXPECT_EQ(dump.find("E: "), std::string::npos) << dump;
      EXPECT_NE(dump.find(f.ts == kImpl ? "Little Endian Implicit" : "Little Endian Explicit"), std::string::npos) << dump;
      // The patient's name is searched in brackets only in the Latin-1 files, which carry the
      // transliterated form.
      if (f.dest == nullptr) {
        EXPECT_NE(dump.find("[" + f.patient + "]"), std::string::npos) << dump;
      }
      EXPECT_NE(dump.find(f.dest ? "[Plán 1]" : "[Plan 1]"), std::string::npos) << dump;
      EXPECT_NE(dump.find("(300a,0078) IS [25]"), std::string::npos) << dump;
      EXPECT_NE(dump.find("(300a,007b) LT [1111100]"), std::string::npos) << dump;
      EXPECT_NE(dump.find("(300a,0086) DS [120.000000]"), std::string::npos) << dump;
    }
  }
  if (pydicom) {
    // The script prints one line per file: patient name, label, fraction count and pattern, number
    // of beam references, the second beam's meterset, approval status, and the numbers of setups
    // and beams.
    const std::string script =
        "import sys, pydicom\n"
        "for p in sys.argv[1:]:\n"
        "    d = pydicom.dcmread(p, force=True)\n"
        "    g = d.FractionGroupSequence[0]\n"
        "    print('|'.join([str(d.PatientName), d.RTPlanLabel, str(g.NumberOfFractionsPlanned),\n"
        "        g.FractionPattern, str(len(g.ReferencedBeamSequence)),\n"
        "        str(g.ReferencedBeamSequence[1].BeamMeterset), d.ApprovalStatus,\n"
        "        str(len(d.PatientSetupSequence)), str(len(d.BeamSequence))]))\n";
    std::ofstream(dir / "read.py") << script;
    std::string args;
    for (const File& f : files) args += " '" + (dir / f.name).string() + "'";
    int status = 0;
    const std::string out = RunTool("/usr/bin/python3 '" + (dir / "read.py").string() + "'" + args, status);
    ASSERT_EQ(status, 0) << out;
    std::string expected;
    for (const File& f : files) {
      expected += f.patient + "|" + (f.dest ? "Plán 1" : "Plan 1") + "|25|1111100|3|120.000000|UNAPPROVED|3|3\n";
    }
    EXPECT_EQ(out, expected);
  }
}

// The patient and the institution as the window lets them through, up to the 64 characters of
// their elements as written (names and institution transliterated, the ID in Latin-1 as typed):
// pydicom reads each of them, and Other Patient Names and IDs where code 12 writes them, as
// exactly one whole value in both transfer syntaxes, and the shared checks find nothing.
TEST_F(RtplanWriter, PatientAndInstitutionUpToTheirLimitsAreOneWholeValue) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  struct Case {
    QString given, family, id, department;
    std::string familyRead, givenRead, institution;  // as the plan writes them
  };
  std::string sc32;
  for (int k = 0; k < 32; ++k) sc32 += "SC";
  // 39 letters, and the "á" written as "a" makes 40. With "^" and the 23-character given name, the
  // written Patient's Name is exactly 64 characters.
  const std::string family40 = "Wolfeschlegelsteinhausenbergerdorff-Nov";  // 39 letters and the "á" below
  // The second case's ID is "é" and 63 sevens, 64 characters. Each of the 32 characters U+0429 is
  // expected as the two letters SC, so the institution has 64 characters.
  const Case cases[] = {
      {QStringLiteral("Jiří"), QStringLiteral("Dvořák"), QStringLiteral("855115/1234"),
       QStringLiteral("Oddělení radioterapie"), "Dvorak", "Jiri", "Oddeleni radioterapie"},
      // Patient's Name of exactly 64 written characters, an ID of 64, an institution of 32
      // letters written as 64.
      {QStringLiteral("Anna Marie Terezie Jana"), QString::fromStdString(family40) + QStringLiteral("á"),
       QStringLiteral("é") + QString(63, u'7'), QString(32, QChar(0x0429)), family40 + "a", "Anna Marie Terezie Jana",
       sc32},
      {QString(), QStringLiteral("Novák"), QStringLiteral("1"), QStringLiteral("Onkologie, Brno #2 ^="), "Novak", "",
       "Onkologie, Brno #2 ^="},
  };
  ASSERT_EQ(family40.size(), 39u);
  peer_process::TempFolder dir("rtplan-patient-values");
  std::vector<rtplan_checks::File> files;
  std::string expected;
  int n = 0;
  for (const Case& c : cases) {
    // The department set here is what the writer puts into Institution Name.
    CommonData->setDepartment(c.department);
    // Each case is written under codes 1 and 12 in both syntaxes, so four files per case and
    // twelve in all.
    for (const uint8_t code : {1, 12}) {
      for (std::string_view ts : {kImpl, kExpl}) {
        const auto dest = Destination(code);
        const ByteArray packet = Write(p_.plan.get(), dest.get(), ts, c.given, c.family, c.id);
        ASSERT_FALSE(packet.empty());
        // Each saved file keeps its destination code so the shared checks can apply that code's
        // rules.
        files.push_back({rtplan_checks::SaveBare(packet, dir / ("p" + std::to_string(n++) + ".dcm")), code});
        const std::string name = "1|" + c.familyRead + "|" + c.givenRead;
        const std::string id = "1|" + c.id.toStdString();
        // Code 1 writes the institution and no Other Patient elements. Code 12 writes no
        // institution but Other Patient Names and IDs equal to the patient's name and ID, each
        // with multiplicity 1.
        expected += name + "|" + id + "|" + (code == 12 ? "-|" + name + "|" + id : "1|" + c.institution + "|-|-") + "\n";
      }
    }
  }
  // Per file: each element's multiplicity and value ("-" when absent), a name as family|given.
  std::ofstream(dir / "read.py") << R"(
import sys, pydicom
sys.stdout.reconfigure(encoding="utf-8")
def name(ds, k):
    if k not in ds:
        return ["-"]
    v = ds[k]
    return [str(v.VM)] + ([v.value.family_name, v.value.given_name] if v.VM == 1 else ["", ""])
def text(ds, k):
    return [str(ds[k].VM), str(ds[k].value)] if k in ds else ["-"]
for p in sys.argv[1:]:
    ds = pydicom.dcmread(p, force=True)
    print("|".join(name(ds, "PatientName") + text(ds, "PatientID") + text(ds, "InstitutionName")
                   + name(ds, "OtherPatientNames") + text(ds, "OtherPatientIDs")))
)";
  std::string args;
  // All files go to one script run; its output must match the expected lines in the same order.
  for (const auto& f : files) args += " '" + f.path + "'";
  int status = 0;
  const std::string out = RunTool("/usr/bin/python3 '" + (dir / "read.py").string() + "'" + args, status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, expected);
  // The same files then go to the shared checks, which must report nothing.
  const rtplan_checks::Result checks = rtplan_checks::Run(files);
  EXPECT_TRUE(checks.Clean()) << checks.Report();
}

}  // namespace
