// The number formats, the patient values, the diagnosis codes, the beam-dose arithmetic, the beam
// metersets and the nested-sequence assembly of the RT object writers.
// CTest label: writer-frame
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "core/clock.h"
#include "core/common_settings.h"
#include "core/current_patient.h"
#include "core/patient_registry.h"
#include "dicom/dataset_lookup.h"
#include "dicom/patient_values.h"
#include "dicom/rt_writer_frame.h"
#include "dicom/rtplan_writer.h"
#include "dicom/tests/dicom_bytes_support.h"
#include "dicom/tests/rtplan_test_support.h"
#include "machines/segment_sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

using dicom_test::Ascii;
using dicom_test::Cat;
using dicom_test::Hex;

// The table shows p as the count of significant digits and d as the decimals kept; ties go to
// even. For example, 1234.567 keeps five digits as 1234.6 and is then padded to 1234.60. Results
// that round to zero drop the minus sign.
TEST(RtWriterFrameNumbers, FixedPointRoundsOnceAndPads) {
  struct Case {
    double value;
    int p, d;
    const char* text;
  };
  const Case cases[] = {
      {12.3456, 5, 2, "12.35"},      {1234.567, 5, 2, "1234.60"},   {100, 8, 6, "100.000000"},
      {2.0, 5, 3, "2.000"},          {0.0, 5, 3, "0.000"},          {1.33, 5, 3, "1.330"},
      {-12.345, 5, 2, "-12.34"},     {12.355, 5, 2, "12.36"},       {12.3449, 5, 2, "12.34"},
      {0.125, 5, 2, "0.12"},         {0.135, 5, 2, "0.14"},         {99999.5, 5, 2, "100000.00"},
      {123456.7, 5, 2, "123460.00"}, {0.0004, 5, 3, "0.000"},       {-0.0004, 5, 3, "0.000"},
      {0.0006, 5, 3, "0.001"},       {0.0005, 5, 3, "0.000"},       {3.4, 8, 6, "3.400000"},
      {1.5, 7, 6, "1.500000"},       {1.23456789, 7, 6, "1.234568"}, {0.1 + 0.2, 5, 3, "0.300"},
      {12.5, 2, 0, "12"},            {13.5, 2, 0, "14"},            {-250.004, 5, 2, "-250.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.p << "/" << c.d);
    EXPECT_EQ(FixedText(c.value, c.p, c.d), c.text);
  }
  // NaN and infinity are refused with the writer's own exception rather than printed as text.
  EXPECT_THROW(FixedText(std::nan(""), 5, 2), EVemraError);
  EXPECT_THROW(FixedText(INFINITY, 5, 2), EVemraError);
}

TEST(RtWriterFrameNumbers, RoundedAndLists) {
  // Whole-number rounding also goes to even on ties, and -0.4 prints as "0" with no sign.
  EXPECT_EQ(RoundedText(2.5), "2");
  EXPECT_EQ(RoundedText(3.5), "4");
  EXPECT_EQ(RoundedText(-2.5), "-2");
  EXPECT_EQ(RoundedText(-0.4), "0");
  EXPECT_THROW(RoundedText(std::nan("")), std::exception);
  // Values are joined with a single backslash; an empty list gives an empty string.
  EXPECT_EQ(JoinValues({"1", "-2.50", "3"}), "1\\-2.50\\3");
  EXPECT_EQ(JoinValues({"7"}), "7");
  EXPECT_EQ(JoinValues({}), "");
  // The year is written without zero padding to four digits, so year 987 gives seven characters.
  EXPECT_EQ(DicomDate(QDateTime(QDate(987, 3, 4), QTime(1, 2, 3))), "9870304");
  EXPECT_EQ(DicomTime(QDateTime(QDate(2025, 3, 4), QTime(1, 2, 3))), "010203");
}

// --- Patient values ---

class RtWriterFramePatient : public ::testing::Test {
 protected:
  // Clearing the current patient before and after each test keeps one test's record from reaching
  // the next.
  void SetUp() override { SetCurrentPatient(nullptr); }
  void TearDown() override { SetCurrentPatient(nullptr); }
  // This switch decides whether the birth number is read for a date at all.
  void BirthNumbers(bool on) { CommonData->setCeskeID_p(on ? 1 : 0); }
  void OpenPatient(const QDate& born, TSex sex = neznamy) {
    // An invalid date is stored as OLE time 0, and the date functions treat that as no date at
    // all.
    record_.setDatumNarozeni_p(born.isValid() ? DateTimeToOle(QDateTime(born, QTime())) : 0.0);
    record_.setSex_p(sex);
    SetCurrentPatient(&record_);
  }
  rtplan_test::Environment env_;  // clock: 15 June 2025
  TDataPacienta record_;
};

TEST_F(RtWriterFramePatient, BirthDateFromBirthNumbers) {
  BirthNumbers(true);
  struct Case {
    const char* id;
    const char* date;
  };
  // A month above 50 has 50 taken off, so 51 becomes January and 62 becomes December. A number
  // with three digits after the slash is read in the 1900s. With four, a year below 54 goes to the
  // 2000s, so 53 gives 2053 and 54 gives 1954. An impossible day or month, a short number, a
  // letter or an empty string gives "".
  const Case cases[] = {
      {"855115/123", "19850115"}, {"005115/1234", "20000115"}, {"0051151234", "19000115"},
      {"530101/1234", "20530101"}, {"540101/1234", "19540101"}, {"856231/123", "19851231"},
      {"850230/123", ""},          {"8501", ""},                {"85a115/123", ""},
      {"851315/123", ""},          {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(DatumNarozeniZRodnehoCisla(QString::fromLatin1(c.id)), c.date);
  }
}

// An unreadable birth number, or birth numbers switched off, falls back to the open patient's
// record. With no usable record the result is "".
TEST_F(RtWriterFramePatient, BirthDateFallsBackToThePatientRecord) {
  BirthNumbers(true);
  OpenPatient(QDate(1970, 3, 9));
  EXPECT_EQ(DatumNarozeniZRodnehoCisla(u"850230/123"_qs), "19700309");  // not a date: the record
  EXPECT_EQ(DatumNarozeniZRodnehoCisla(u"8502"_qs), "19700309");        // too short for a number
  EXPECT_EQ(DatumNarozeniZRodnehoCisla(u"855115/123"_qs), "19850115");  // a valid number wins
  BirthNumbers(false);
  EXPECT_EQ(DatumNarozeniZRodnehoCisla(u"855115/123"_qs), "19700309");  // numbers not in use
  OpenPatient(QDate());                                                  // unset date: 1899
  EXPECT_EQ(DatumNarozeniZRodnehoCisla(u"855115/123"_qs), "");
  SetCurrentPatient(nullptr);
  EXPECT_EQ(DatumNarozeniZRodnehoCisla(u"855115/123"_qs), "");
}

// Age is the clock's year minus the birth year. Born 31 Dec 1985 gives 2025 - 1985 = 40 even
// though that birthday is still ahead. An age of zero or below gives "".
TEST_F(RtWriterFramePatient, AgeByCalendarYear) {
  BirthNumbers(false);
  struct Case {
    QDate born;
    const char* age;
  };
  const Case cases[] = {
      {QDate(1985, 12, 31), "040Y"}, {QDate(2020, 1, 1), "005Y"}, {QDate(1920, 6, 16), "105Y"},
      {QDate(2025, 1, 1), ""},       {QDate(2030, 1, 1), ""},     {QDate(2016, 1, 1), "009Y"},
      {QDate(2015, 1, 1), "010Y"},   {QDate(1926, 1, 1), "099Y"}, {QDate(1925, 1, 1), "100Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.born.toString().toStdString());
    OpenPatient(c.born);
    EXPECT_EQ(VekPacientaDICOM(u"X"_qs), c.age);
  }
  // With no open patient the age is "001Y", not empty.
  SetCurrentPatient(nullptr);
  EXPECT_EQ(VekPacientaDICOM(u"X"_qs), "001Y");
}

TEST(RtWriterFrameDiagnosis, CodesUpToTheFirstBlankField) {
  struct Case {
    const char* text;
    const char* codes;
  };
  // Fields are split on ';', each gives its first word followed by ';', and reading stops at the
  // first blank field. So "; C61" yields nothing.
  const Case cases[] = {
      {"C50.9 breast; D05", "C50.9;D05;"},
      {"C34.1 lung;  ; C77", "C34.1;"},
      {"  C61 prostate ;C77.5", "C61;C77.5;"},
      {"Xy tumour", "Xy;"},
      {"Z", "Z;"},
      {"", ""},
      {"; C61", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DiagnosisCodes(QString::fromLatin1(c.text)), QString::fromLatin1(c.codes));
  }
}

// --- Beam doses ---

TEST(RtWriterFrameDoseTable, RoundingErrorGoesToTheLastBeamThatCanTakeIt) {
  // 0.67 + 1.34 = 2.01 against 2.0: the last beam carries the hundredth.
  auto d = BeamDoseTable({{0.6712}, {1.3449}}, {2.0});
  // Doses are rounded to hundredths before summing.
  EXPECT_EQ(FixedText(d[0][0], 5, 3), "0.670");
  EXPECT_EQ(FixedText(d[1][0], 5, 3), "1.330");

  // The last beam gives nothing: the correction falls on the beam before it.
  d = BeamDoseTable({{0.506}, {0.504}, {0.0}}, {1.0});
  // 0.51 + 0.50 + 0.00 = 1.01. The zero beam cannot take the -0.01, so the second beam goes from
  // 0.50 to 0.49.
  EXPECT_EQ(FixedText(d[0][0], 5, 3), "0.510");
  EXPECT_EQ(FixedText(d[1][0], 5, 3), "0.490");
  EXPECT_EQ(FixedText(d[2][0], 5, 3), "0.000");

  // Too little: the last beam gets the rest.
  d = BeamDoseTable({{0.664}, {0.664}, {0.664}}, {2.0});
  // 0.66 × 3 = 1.98, so the last beam takes 0.66 + 0.02 = 0.68.
  EXPECT_EQ(FixedText(d[2][0], 5, 3), "0.680");

  // Halves to even before the totals.
  d = BeamDoseTable({{0.125}, {0.135}}, {0.26});
  // 0.125 rounds down and 0.135 rounds up, both to the even digit. The sum 0.26 already matches,
  // so nothing moves.
  EXPECT_EQ(FixedText(d[0][0], 5, 3), "0.120");
  EXPECT_EQ(FixedText(d[1][0], 5, 3), "0.140");
}

// Each column is a dose reference, corrected on its own. The sum of the printed texts must equal
// that column's target.
TEST(RtWriterFrameDoseTable, EveryReferenceAddsUpToItsOwnTotal) {
  const std::vector<std::vector<double>> raw = {{0.6712, 0.333, 0.1}, {0.6712, 0.333, 0.2}, {0.6712, 0.333, 0.3}};
  const std::vector<double> target = {2.0, 1.0, 0.6};
  const auto d = BeamDoseTable(raw, target);
  for (size_t j = 0; j < target.size(); ++j) {
    SCOPED_TRACE(j);
    double written = 0;
    for (const auto& row : d) written += std::stod(FixedText(row[j], 5, 3));
    EXPECT_NEAR(written, target[j], 1e-9);
  }
  // Column 1 is 0.33 × 3 = 0.99 against 1.0, so the last beam rises from 0.33 to 0.34.
  EXPECT_EQ(FixedText(d[2][1], 5, 3), "0.340");
  // None can take the difference: the values stay rounded.
  const auto none = BeamDoseTable({{0.0}, {0.0}}, {-1.0});
  EXPECT_EQ(none[1][0], 0.0);
  // With no beams the table is empty whatever the targets.
  EXPECT_TRUE(BeamDoseTable({}, {2.0}).empty());
}

// --- Metersets ---

TEST(RtWriterFrameMeterset, OpenWedgedSegmentsAndMinutes) {
  // A beam with no MU record has a zero meterset.
  auto machine = default_linacs::Talvex();
  auto beam = beam_mlc_test::FreeBeam(*machine);
  EXPECT_EQ(BeamMeterset(*beam).Total(), 0.0);  // no MU record

  auto t = std::make_unique<TMU_Cas>();
  t->MUo = 100;
  t->MUw = 20;
  beam->setMU_Time_p(std::move(t));
  // The open and wedged MU are added: 100 + 20 = 120.
  EXPECT_EQ(FixedText(BeamMeterset(*beam).Total(), 8, 6), "120.000000");

  // Static segments count at least 1 MU each; dynamic ones as they are.
  beam_mlc_test::AddSegments(*beam, 2);
  // Once segments exist, their MU replace the open and wedged ones. Here max(0.4, 1) + 3 = 4, not
  // 124.
  beam->IMRTSequence_p()->MUs = {0.4f, 3.0f};
  EXPECT_EQ(FixedText(BeamMeterset(*beam).Total(), 8, 6), "4.000000");
  EXPECT_FALSE(BeamMeterset(*beam).GantryChanges);
  // A gantry step of 0.02 between segments counts as a change.
  beam->IMRTSequence_p()->Gantry = {0.0f, 0.02f};
  // A collimator step of 0.005 does not count as a change, but 0.02 does.
  beam->IMRTSequence_p()->Kolimace[1].Uhel = 0.005;
  EXPECT_TRUE(BeamMeterset(*beam).GantryChanges);
  EXPECT_FALSE(BeamMeterset(*beam).CollimatorChanges);
  beam->IMRTSequence_p()->Kolimace[1].Uhel = 0.02;
  EXPECT_TRUE(BeamMeterset(*beam).CollimatorChanges);
  // Dynamic segments are summed as given, 0.4 + 3.0 = 3.4.
  beam->IMRTSequence_p()->Dynamicky = true;
  const TBeamMeterset dynamic = BeamMeterset(*beam);
  EXPECT_EQ(FixedText(dynamic.Total(), 8, 6), "3.400000");
  EXPECT_FALSE(dynamic.GantryChanges);  // only static sequences are checked
}

// For a Co60 unit the meterset comes from the times, divided by 60.
TEST(RtWriterFrameMeterset, CobaltTimesInMinutes) {
  auto machine = default_linacs::Talvex();
  machine->Svazek(0)->setZareni_p(Co60);
  auto beam = beam_mlc_test::FreeBeam(*machine);
  auto t = std::make_unique<TMU_Cas>();
  t->Top = 90;
  t->Twg = 30;
  t->MUo = 500;  // not read for a cobalt unit
  beam->setMU_Time_p(std::move(t));
  const TBeamMeterset m = BeamMeterset(*beam);
  // 90 / 60 = 1.5 for the open part, and with 30 / 60 for the wedge the total is 2.0. MUo is
  // ignored.
  EXPECT_EQ(FixedText(m.MUo, 8, 6), "1.500000");
  EXPECT_EQ(FixedText(m.Total(), 8, 6), "2.000000");
  beam_mlc_test::AddSegments(*beam, 2);
  beam->IMRTSequence_p()->MUs = {0.4f, 3.0f};  // static: 1 + 3 MU read as 4 minutes of 60 s
  // Static segments still get the 1-unit minimum, then are divided by 60.
  EXPECT_NEAR(BeamMeterset(*beam).Total(), 4.0 / 60, 1e-12);
}

// --- Data-set writer ---

TEST(RtWriterFrameDataSet, NestedSequencesCarryTheirLengths) {
  // Both little-endian syntaxes must give the same structure; only the element heads differ.
  for (std::string_view ts : {kImplicitVRLittleEndian, kExplicitVRLittleEndian}) {
    SCOPED_TRACE(std::string(ts));
    const bool implicit = ts == kImplicitVRLittleEndian;
    // The second argument set to true writes the character set as ISO_IR 100, and false writes
    // ISO_IR 192.
    TDataSetWriter w(ts, true);
    w.BeginSequence(dcm::BeamSequence);
    w.BeginItem();
    w.Add(dcm::BeamNumber, "1");
    w.BeginSequence(dcm::ControlPointSequence);
    w.BeginItem();
    w.Add(dcm::ControlPointIndex, "0");
    w.EndItem();
    w.BeginItem();
    w.EndItem();
    w.EndSequence();
    w.EndItem();
    w.EndSequence();
    w.Add(dcm::ApprovalStatus, "UNAPPROVED");
    const ByteArray ds = w.TakeDataSet();

    // The character-set element is written first, ahead of the elements the caller adds.
    const ByteArray charset = implicit ? Cat({Hex({0x08, 0, 0x05, 0, 10, 0, 0, 0}), Ascii("ISO_IR 100")})
                                       : Cat({Hex({0x08, 0, 0x05, 0}), Ascii("CS"), Hex({10, 0}), Ascii("ISO_IR 100")});
    // Group 300A; the element as its two little-endian bytes.
    auto is = [&](int lo, int hi, std::string_view v) {
      // Both heads take 8 bytes: the implicit one is a 4-byte tag plus a 4-byte length, the
      // explicit one a tag, VR and 2-byte length. The value "1" is padded with a space to an even
      // 2 bytes, so isLen is 10.
      return implicit ? Cat({Hex({0x0A, 0x30, lo, hi, 2, 0, 0, 0}), Ascii(v)})
                      : Cat({Hex({0x0A, 0x30, lo, hi}), Ascii("IS"), Hex({2, 0}), Ascii(v)});
    };
    // An explicit SQ head is 12 bytes: tag, VR, two reserved bytes and a 4-byte length. Every
    // sequence and item carries a defined length and has no delimiter.
    auto sq = [&](int lo, int hi, int length) {
      return implicit ? Hex({0x0A, 0x30, lo, hi, length, 0, 0, 0})
                      : Cat({Hex({0x0A, 0x30, lo, hi}), Ascii("SQ"), Hex({0, 0, length, 0, 0, 0})});
    };
    auto item = [](int length) { return Hex({0xFE, 0xFF, 0x00, 0xE0, length, 0, 0, 0}); };
    // Inner: item(10) + item(0) = 18 + 8; outer item: IS (10) + inner SQ head + 26.
    const int isLen = 10, innerItems = (8 + isLen) + 8, sqHead = implicit ? 8 : 12;
    // The outer item is 10 + 8 + 26 = 44 bytes in implicit syntax and 10 + 12 + 26 = 48 in
    // explicit.
    const int outerItem = isLen + sqHead + innerItems;
    const ByteArray expected =
        Cat({charset, sq(0xB0, 0x00, 8 + outerItem), item(outerItem), is(0xC0, 0x00, "1 "), sq(0x11, 0x01, innerItems),
             item(isLen), is(0x12, 0x01, "0 "), item(0),
             implicit ? Cat({Hex({0x0E, 0x30, 0x02, 0, 10, 0, 0, 0}), Ascii("UNAPPROVED")})
                      : Cat({Hex({0x0E, 0x30, 0x02, 0}), Ascii("CS"), Hex({10, 0}), Ascii("UNAPPROVED")})});
    EXPECT_EQ(ds, expected);
    // Our own look-up runs through the items of the nested sequences.
    const ByteArray beams = ReadDCMData(ds, ts, DicomTag(0x300A, 0x00B0));
    const ByteArray points = ReadDCMData(beams, ts, DicomTag(0x300A, 0x0111));
    EXPECT_EQ(rtplan_test::Value(points, ts, DicomTag(0x300A, 0x0112)), "0");
    EXPECT_EQ(rtplan_test::Value(ds, ts, DicomTag(0x300E, 0x0002)), "UNAPPROVED");
  }
}

TEST(RtWriterFrameDataSet, MisuseAndTransferSyntax) {
  // Transfer syntaxes other than the two little-endian ones are refused, with the message checked
  // below.
  EXPECT_THROW(TDataSetWriter("1.2.840.10008.1.2.2", true), EVemraError);
  try {
    TDataSetWriter w("1.2.840.10008.1.2.4.70", true);
    FAIL();
  } catch (const EVemraError& e) {
    EXPECT_STREQ(e.what(), "Not supported Transfer Syntax!");
  }
  // Each misuse throws and leaves the writer usable. The same writer later produces a valid data
  // set.
  TDataSetWriter w(kImplicitVRLittleEndian, false);
  EXPECT_THROW(w.BeginItem(), EVemraError);  // no sequence
  EXPECT_THROW(w.BeginSequence(dcm::BeamNumber), EVemraError);  // not a sequence
  EXPECT_THROW(w.AddWords(dcm::BeamNumber, 2, [](std::span<uint16_t>) {}), EVemraError);  // words are OW
  EXPECT_THROW(w.Add(dcm::BeamSequence, "1"), EVemraError);  // a sequence takes no value
  EXPECT_THROW(w.EndSequence(), EVemraError);
  w.BeginSequence(dcm::DoseReferenceSequence);
  // An item cannot be closed before one is opened, even inside a sequence.
  EXPECT_THROW(w.EndItem(), EVemraError);
  // The data set cannot be taken while a sequence or item is still open.
  EXPECT_THROW(w.TakeDataSet(), EVemraError);  // still open
  w.BeginItem();
  EXPECT_THROW(w.EndSequence(), EVemraError);  // the item first
  w.EndItem();
  w.EndSequence();
  const ByteArray ds = w.TakeDataSet();
  // The false flag gave ISO_IR 192 here.
  EXPECT_EQ(rtplan_test::Value(ds, kImplicitVRLittleEndian, DicomTag(0x0008, 0x0005)), "ISO_IR 192");
}

TEST(RtWriterFrameDataSet, PacketHeadCountsTheDataSet) {
  const ByteArray ds = Ascii("0123456789");
  const ByteArray p = PDataPacket(ds, 7);
  // The 12-byte head goes in front of the data set, whose bytes follow unchanged. The head's
  // length fields grow with the 10-byte data set and carry the context number 7. DataSetFromPData
  // strips the head back off.
  EXPECT_EQ(p, Cat({Hex({0x04, 0, 0, 0, 0, 16, 0, 0, 0, 12, 7, 0x02}), ds}));
  EXPECT_EQ(DataSetFromPData(p), ds);
}

}  // namespace
