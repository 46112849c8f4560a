// CTest label: data-elements

#include "core/stream.h"
#include "dicom/byte_buffer.h"
#include "dicom/data_elements.h"

#include "dicom/tests/dicom_bytes_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dicom_test::Ascii;
using dicom_test::Cat;
using dicom_test::Hex;

// The transfer syntax constants are copied into std::string once, since every case row below holds
// its syntax as a std::string.
const std::string kImpl(kImplicitVRLittleEndian);
const std::string kExpl(kExplicitVRLittleEndian);
const std::string kJpeg(kJpegLosslessFirstOrder);

// One row of the text-encoder table. eightBit picks the byte encoding of the text: Latin-1 when
// true and UTF-8 when false, as the two PN rows at the end show through the bytes of ü.
struct TextCase {
  const char* name;
  const char* tag;
  const char* vr;
  QString value;
  std::string ts;
  bool eightBit;
  ByteArray expected;
};

// Each expected row is a whole element. It starts with a 4-byte tag, group then element, each
// little endian. In implicit VR a 4-byte length follows. In explicit VR the two VR letters follow,
// then a 2-byte length, or for UT and SQ two zero bytes and a 4-byte length. An odd value is
// padded to even length, with a zero byte for UI and a space for the other VRs here.
TEST(DataElements, TextEncoderWritesExactBytes) {
  // One character that is 0xFC in Latin-1 but C3 BC in UTF-8, so the same name is 6 bytes in one
  // row and 7, padded to 8, in the other.
  const QString nameWithAccent = QString::fromUtf8("M\xC3\xBCller");  // "Müller"
  // Numeric VRs are parsed from the trimmed text and written in binary, low byte first: US 12
  // gives 0C 00, SS -2 gives FE FF, and UL 70000 = 0x00011170 gives 70 11 01 00. Item tags carry a
  // zero length in both syntaxes, the two delimiters are the tag alone, and the JPEG transfer
  // syntax row gets only the tag.
  const TextCase cases[] = {
      {"modality implicit", "(0008,0060)", "CS", "RTPLAN", kImpl, true,
       Hex({0x08, 0x00, 0x60, 0x00, 0x06, 0x00, 0x00, 0x00, 0x52, 0x54, 0x50, 0x4C, 0x41, 0x4E})},
      {"modality explicit", "(0008,0060)", "CS", "RTPLAN", kExpl, true,
       Hex({0x08, 0x00, 0x60, 0x00, 0x43, 0x53, 0x06, 0x00, 0x52, 0x54, 0x50, 0x4C, 0x41, 0x4E})},
      {"odd UI gets a zero byte", "(0008,0018)", "UI", "1.2.3", kImpl, true,
       Hex({0x08, 0x00, 0x18, 0x00, 0x06, 0x00, 0x00, 0x00, '1', '.', '2', '.', '3', 0x00})},
      {"odd CS gets a space", "(0008,0060)", "CS", "ABC", kExpl, true,
       Hex({0x08, 0x00, 0x60, 0x00, 'C', 'S', 0x04, 0x00, 'A', 'B', 'C', 0x20})},
      {"lower-case hex digits", "(300a,00b0)", "CS", "AB", kImpl, true,
       Hex({0x0A, 0x30, 0xB0, 0x00, 0x02, 0x00, 0x00, 0x00, 'A', 'B'})},
      {"US trimmed of blanks", "(0028,0010)", "US", " 12 ", kImpl, true,
       Hex({0x28, 0x00, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0C, 0x00})},
      {"US explicit", "(0028,0010)", "US", "12", kExpl, true,
       Hex({0x28, 0x00, 0x10, 0x00, 'U', 'S', 0x02, 0x00, 0x0C, 0x00})},
      {"SS negative", "(0018,9219)", "SS", "-2", kImpl, true,
       Hex({0x18, 0x00, 0x19, 0x92, 0x02, 0x00, 0x00, 0x00, 0xFE, 0xFF})},
      {"UL above 16 bits", "(0000,0000)", "UL", "70000", kImpl, true,
       Hex({0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x70, 0x11, 0x01, 0x00})},
      {"SL explicit", "(0018,6020)", "SL", "-1", kExpl, true,
       Hex({0x18, 0x00, 0x20, 0x60, 'S', 'L', 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"UL upper end", "(0000,0000)", "UL", "4294967295", kImpl, true,
       Hex({0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"empty DA", "(0008,0020)", "DA", "", kImpl, true, Hex({0x08, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00})},
      {"empty US explicit", "(0028,0010)", "US", "", kExpl, true,
       Hex({0x28, 0x00, 0x10, 0x00, 'U', 'S', 0x00, 0x00})},
      {"DA explicit", "(0008,0020)", "DA", "20261214", kExpl, true,
       Cat({Hex({0x08, 0x00, 0x20, 0x00, 'D', 'A', 0x08, 0x00}), Ascii("20261214")})},
      {"AS", "(0010,1010)", "AS", "045Y", kImpl, true,
       Cat({Hex({0x10, 0x00, 0x10, 0x10, 0x04, 0x00, 0x00, 0x00}), Ascii("045Y")})},
      {"UT explicit has a 32-bit length", "(300A,000E)", "UT", "x", kExpl, true,
       Hex({0x0A, 0x30, 0x0E, 0x00, 'U', 'T', 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 'x', 0x20})},
      {"empty SQ explicit", "(300A,0010)", "SQ", "", kExpl, true,
       Hex({0x0A, 0x30, 0x10, 0x00, 0x53, 0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
      {"empty SQ implicit", "(300A,0010)", "SQ", "", kImpl, true,
       Hex({0x0A, 0x30, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00})},
      {"item implicit", "(FFFE,E000)", "(FFFE,E000)", "", kImpl, true,
       Hex({0xFE, 0xFF, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00})},
      {"item explicit", "(FFFE,E000)", "(FFFE,E000)", "", kExpl, true,
       Hex({0xFE, 0xFF, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00})},
      {"sequence delimiter", "(FFFE,E0DD)", "(FFFE,E0DD)", "", kImpl, true, Hex({0xFE, 0xFF, 0xDD, 0xE0})},
      {"item delimiter", "(FFFE,E00D)", "(FFFE,E00D)", "", kExpl, true, Hex({0xFE, 0xFF, 0x0D, 0xE0})},
      {"JPEG transfer syntax gives the tag only", "(0008,0060)", "CS", "RTPLAN", kJpeg, true,
       Hex({0x08, 0x00, 0x60, 0x00})},
      {"Latin-1 text", "(0010,0010)", "PN", nameWithAccent, kImpl, true,
       Hex({0x10, 0x00, 0x10, 0x00, 0x06, 0x00, 0x00, 0x00, 'M', 0xFC, 'l', 'l', 'e', 'r'})},
      {"UTF-8 text padded after encoding", "(0010,0010)", "PN", nameWithAccent, kImpl, false,
       Hex({0x10, 0x00, 0x10, 0x00, 0x08, 0x00, 0x00, 0x00, 'M', 0xC3, 0xBC, 'l', 'l', 'e', 'r', 0x20})},
  };
  for (const auto& c : cases) {
    // All rows share one EXPECT line, so the trace puts the row name into any failure message.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreateDCMElement(c.tag, c.vr, c.value, c.ts, c.eightBit), c.expected);
  }
}

// The byte encoder copies the given bytes but still works by VR. It pads odd values with zero for
// OB and a space for UN, and uses the long explicit header for OB. For US it parses the bytes as
// decimal text, so "16" becomes 10 00.
TEST(DataElements, ByteEncoderWritesExactBytes) {
  struct Case {
    const char* name;
    const char* tag;
    const char* vr;
    ByteArray value;
    std::string ts;
    ByteArray expected;
  } cases[] = {
      {"AT bytes explicit", "(0028,0009)", "AT", Hex({0x04, 0x30, 0x0C, 0x00}), kExpl,
       Hex({0x28, 0x00, 0x09, 0x00, 'A', 'T', 0x04, 0x00, 0x04, 0x30, 0x0C, 0x00})},
      {"AT bytes implicit", "(0028,0009)", "AT", Hex({0x04, 0x30, 0x0C, 0x00}), kImpl,
       Hex({0x28, 0x00, 0x09, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x30, 0x0C, 0x00})},
      {"odd OB gets a zero byte", "(0029,0010)", "OB", Hex({0xAA, 0xBB, 0xCC}), kExpl,
       Hex({0x29, 0x00, 0x10, 0x00, 'O', 'B', 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0x00})},
      {"odd UN gets a space", "(0029,0011)", "UN", Hex({0xAA}), kImpl,
       Hex({0x29, 0x00, 0x11, 0x00, 0x02, 0x00, 0x00, 0x00, 0xAA, 0x20})},
      {"US from value text bytes", "(0028,0100)", "US", Ascii("16"), kExpl,
       Hex({0x28, 0x00, 0x00, 0x01, 'U', 'S', 0x02, 0x00, 0x10, 0x00})},
      {"FD of eight bytes", "(300A,0084)", "FD", Hex({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), kExpl,
       Hex({0x0A, 0x30, 0x84, 0x00, 'F', 'D', 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreateDCMElementBin(c.tag, c.vr, c.value, c.ts), c.expected);
  }
}

// 2 * 512 * 512 = 524288 = 0x00080000 bytes, past any 16-bit length. The explicit OW header is
// therefore 12 bytes: tag E0 7F 10 00, 'OW', two zero bytes, then the length 00 00 08 00.
TEST(DataElements, PixelDataCarriesA32BitLength) {
  const ByteArray pixels(2 * 512 * 512, 0x5A);
  const ByteArray e = CreateDCMElementBin("(7FE0,0010)", "OW", pixels, kExpl);
  // The pixel count is even, so no pad byte follows and the element is exactly header plus pixels.
  ASSERT_EQ(e.size(), 12 + pixels.size());
  EXPECT_EQ(ByteArray(e.begin(), e.begin() + 12),
            Hex({0xE0, 0x7F, 0x10, 0x00, 0x4F, 0x57, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00}));
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), e.begin() + 12));
}

// The VR sets the maximum length. PN and LO keep 64 characters and SH keeps 16, while LT keeps all
// 70 given here. A value exactly at the limit, SH 16, is left unchanged.
TEST(DataElements, LongNamesAreCutBeforeEncoding) {
  struct Case {
    const char* vr;
    int given;
    int kept;
  } cases[] = {{"PN", 70, 64}, {"LO", 65, 64}, {"SH", 20, 16}, {"SH", 16, 16}, {"LT", 70, 70}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.vr) + " " + std::to_string(c.given));
    QString text;
    // Cycling letters make the comparison with text.left show that the head of the text is kept.
    for (int i = 0; i < c.given; ++i) text += QChar('a' + i % 26);
    const ByteArray e = CreateDCMElement("(0010,0010)", c.vr, text, kImpl, true);
    // The 8-byte implicit header plus the kept bytes. Every kept count here is even, so no pad is
    // added, and each count fits in the lowest length byte at e[4].
    ASSERT_EQ(e.size(), 8u + c.kept);
    EXPECT_EQ(e[4], c.kept);
    EXPECT_EQ(BytesToAnsi(ByteView(e).subspan(8)), text.left(c.kept).toStdString());
    // The byte encoder counts bytes the same way.
    const QByteArray raw = text.toLatin1();
    // These are the Latin-1 bytes of the same text, so the byte encoder must cut at the same count
    // to give an identical element.
    EXPECT_EQ(CreateDCMElementBin("(0010,0010)", c.vr, ByteView(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()),
                                  kImpl),
              e);
  }
  // A cut never leaves half of a character outside the Basic Multilingual Plane.
  QString names = QString(63, QChar('x')) + QString::fromUtf8("\xF0\x9D\x84\x9E") + "yy";
  // The value is 63 x, then one character outside the Basic Multilingual Plane (a surrogate pair
  // in QString, four bytes in UTF-8), then yy. The PN limit of 64 falls inside that character, so
  // it is dropped whole and the 63 bytes left are padded with a space to 64.
  const ByteArray e = CreateDCMElement("(0010,0010)", "PN", names, kImpl, false);
  EXPECT_EQ(BytesToAnsi(ByteView(e).subspan(8)), std::string(63, 'x') + " ");
}

// Every row must throw EVemraError. The rows cover tag text that is not two groups of four hex
// digits, numbers that are not whole or lie outside their VR's range, a value past a 16-bit
// explicit length, and an unknown or unwritten VR. They also cover any value for SQ, items or
// delimiters, AT and FD given as text, and DA or AS not of 8 or 4 characters.
TEST(DataElements, BadInputIsRefused) {
  // 70000 characters: more than the 65535 an explicit LT length field can hold, but within the
  // 32-bit implicit length checked at the end.
  const QString tooLong(70000, QChar('a'));
  struct Case {
    const char* name;
    const char* tag;
    const char* vr;
    QString value;
    std::string ts;
  } cases[] = {
      {"tag with a non-hex digit", "(00G8,0060)", "CS", "A", kImpl},
      {"tag text too short", "(0008,060)", "CS", "A", kImpl},
      {"US not a number", "(0028,0010)", "US", "abc", kImpl},
      {"US with a fraction", "(0028,0010)", "US", "1.5", kImpl},
      {"US above 65535", "(0028,0010)", "US", "65536", kImpl},
      {"US negative", "(0028,0010)", "US", "-1", kExpl},
      {"SS below its range", "(0018,9219)", "SS", "-32769", kImpl},
      {"UL negative", "(0000,0000)", "UL", "-1", kImpl},
      {"SL above its range", "(0018,6020)", "SL", "2147483648", kImpl},
      {"value too long for a 16-bit length", "(300A,0016)", "LT", tooLong, kExpl},
      {"unknown VR", "(0008,0060)", "XX", "A", kImpl},
      {"VR with a long length the encoder does not write", "(0008,0060)", "UR", "", kExpl},
      {"value for a sequence", "(300A,00B0)", "SQ", "x", kExpl},
      {"value for an item", "(FFFE,E000)", "(FFFE,E000)", "x", kImpl},
      {"value for a delimiter", "(FFFE,E0DD)", "(FFFE,E0DD)", "x", kImpl},
      {"AT as text", "(0028,0009)", "AT", "(3004,000C)", kImpl},
      {"FD as text", "(300A,0084)", "FD", "1.5", kImpl},
      {"DA of the wrong size", "(0008,0020)", "DA", "2026", kImpl},
      {"AS of the wrong size", "(0010,1010)", "AS", "45Y", kExpl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(CreateDCMElement(c.tag, c.vr, c.value, c.ts, true), EVemraError);
  }
  // Three bytes are not a whole four-byte FL value, and two bytes are only half of an AT tag.
  EXPECT_THROW(CreateDCMElementBin("(300A,0084)", "FL", Hex({1, 2, 3}), kImpl), EVemraError);
  EXPECT_THROW(CreateDCMElementBin("(0028,0009)", "AT", Hex({1, 2}), kExpl), EVemraError);
  // The same long value fits the 32-bit length of implicit VR.
  EXPECT_EQ(CreateDCMElement("(300A,0016)", "LT", tooLong, kImpl, true).size(), 8u + 70000u);
}

// A valid UID here is nonempty digit groups joined by single dots. It has no leading, trailing or
// doubled dot, no letter and no space.
TEST(DataElements, UidValidity) {
  struct Case {
    const char* uid;
    bool valid;
  } cases[] = {{"1.2.3", true}, {"7", true}, {"1.2.840.10008.5.1.4.1.1.481.5", true}, {"", false}, {".1", false},
               {"1.", false}, {"1..2", false}, {"1.2a", false}, {"1.2 ", false}, {"a", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    EXPECT_EQ(IsValidUID(c.uid), c.valid);
  }
  // The prefix ends in a dot, so appending one digit group gives a valid UID.
  EXPECT_EQ(DicomUIDPrefix(), "2.999.7305.20261214.10101.2.");
  EXPECT_TRUE(IsValidUID(DicomUIDPrefix() + "0"));
}

TEST(DataElements, ByteArrayOperations) {
  ByteArray b = Hex({1});
  // The third argument is a count. A count of 0 or below appends nothing, and 3 appends three
  // copies. Empty text and an empty array also append nothing, while text bytes such as 0xE9 are
  // copied unchanged.
  AppendByte(b, 7, 0);
  AppendByte(b, 7, -3);
  EXPECT_EQ(b, Hex({1}));
  AppendByte(b, 7, 3);
  AppendAnsiText(b, "");
  AppendAnsiText(b, "AB");
  AppendAnsiText(b, std::string_view("\xE9", 1));
  AppendByteArray(b, ByteArray{});
  AppendByteArray(b, Hex({0, 0xFF}));
  EXPECT_EQ(b, Hex({1, 7, 7, 7, 'A', 'B', 0xE9, 0, 0xFF}));

  EXPECT_EQ(BytesToAnsi(ByteArray{}), "");
  const std::string ansi = BytesToAnsi(Hex({'a', 0, 0xE9}));
  // Every byte is copied, the embedded zero included, so the string keeps all 3.
  EXPECT_EQ(ansi.size(), 3u);
  EXPECT_EQ(ansi, std::string("a\0\xE9", 3));
  // With false the bytes are read as Latin-1 (E9 is é), and with true as UTF-8 (C3 A9 is é), so
  // both give the same text.
  EXPECT_EQ(BytesToText(Hex({'N', 0xE9}), false), QString::fromUtf8("N\xC3\xA9"));
  EXPECT_EQ(BytesToText(Hex({'N', 0xC3, 0xA9}), true), QString::fromUtf8("N\xC3\xA9"));

  // The value's bytes come low byte first: 0x12345678 gives 78 56 34 12.
  EXPECT_EQ(BytesOfValue(uint32_t(0x12345678), 4), Hex({0x78, 0x56, 0x34, 0x12}));
  const uint16_t tag[2] = {0x0008, 0x0018};  // a tag held as two words, group first
  // Two words, group first, give exactly the tag layout of the encoded elements above.
  EXPECT_EQ(BytesOfValue(tag, 4), Hex({0x08, 0x00, 0x18, 0x00}));
  // A count of 0 or below gives nothing, and a count above the value's size is cut to that size.
  EXPECT_TRUE(BytesOfValue(uint32_t(5), 0).empty());
  EXPECT_TRUE(BytesOfValue(uint32_t(5), -1).empty());
  EXPECT_EQ(BytesOfValue(uint32_t(5), 8).size(), 4u);  // never past the value
}

}  // namespace
