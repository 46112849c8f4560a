// CTest label: data-elements

#include "core/error_output.h"
#include "dicom/data_elements.h"
#include "dicom/dataset_lookup.h"

#include "dicom/tests/dicom_bytes_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dicom_test::Ascii;
using dicom_test::Cat;
using dicom_test::Hex;

const std::string kImpl(kImplicitVRLittleEndian);
const std::string kExpl(kExplicitVRLittleEndian);

// Little-endian helpers. Tag writes the group, then the element, each low byte first, as a tag
// sits in the data.
ByteArray Le16(uint32_t v) { return Hex({int(v & 0xFF), int(v >> 8 & 0xFF)}); }
ByteArray Le32(uint32_t v) { return Hex({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }
ByteArray Tag(uint16_t g, uint16_t e) { return Cat({Le16(g), Le16(e)}); }

// The all-ones length marks a sequence or item of undefined length, which a delimitation item
// closes instead.
constexpr uint32_t kUndefined = 0xFFFFFFFF;

// Hand-made elements, independent of the encoder.
ByteArray Impl(uint16_t g, uint16_t e, const ByteArray& value, uint32_t length) {
  // The separate length lets a case declare a length that disagrees with its value, such as 400
  // bytes past the end, or kUndefined.
  return Cat({Tag(g, e), Le32(length), value});
}
ByteArray Impl(uint16_t g, uint16_t e, const ByteArray& value) { return Impl(g, e, value, uint32_t(value.size())); }
// Short explicit form: two VR letters and a 2-byte length, as used here for UI, IS and PN.
ByteArray Expl(uint16_t g, uint16_t e, const char* vr, const ByteArray& value) {
  return Cat({Tag(g, e), Ascii(vr), Le16(uint32_t(value.size())), value});
}
// Long explicit form: VR letters, two zero bytes and a 4-byte length, as used for SQ, OB and the
// newer long VRs. The length is passed apart so that it can be kUndefined.
ByteArray ExplLong(uint16_t g, uint16_t e, const char* vr, const ByteArray& value, uint32_t length) {
  return Cat({Tag(g, e), Ascii(vr), Hex({0, 0}), Le32(length), value});
}
// The item's length is its contents' size, so no delimiter follows.
ByteArray Item(const ByteArray& contents) { return Cat({Tag(0xFFFE, 0xE000), Le32(uint32_t(contents.size())), contents}); }
ByteArray UndefinedItem(const ByteArray& contents) {
  // The item has an undefined length and is closed by the item delimitation tag (FFFE,E00D) with a
  // zero length.
  return Cat({Tag(0xFFFE, 0xE000), Le32(kUndefined), contents, Tag(0xFFFE, 0xE00D), Le32(0)});
}
// Sequence delimitation (FFFE,E0DD) with zero length: the 8 bytes that end an undefined-length
// sequence.
const ByteArray kSequenceEnd = Cat({Tag(0xFFFE, 0xE0DD), Le32(0)});

// DicomTag puts the group in the low 16 bits and the element in the high 16, so (0008,0018)
// becomes 0x00180008. That equals the tag's four bytes read as one little-endian word.
constexpr uint32_t kSopInstance = DicomTag(0x0008, 0x0018);
constexpr uint32_t kBeamNumber = DicomTag(0x300A, 0x00C0);
constexpr uint32_t kBeamSequence = DicomTag(0x300A, 0x00B0);

TEST(DatasetLookup, FindsTheValueAndItsOffset) {
  // Two implicit elements. (0008,0016) with its 4 value bytes takes bytes 0 to 11, and the wanted
  // element's 8-byte header then ends at 20, where its value starts.
  const ByteArray data = Hex({0x08, 0x00, 0x16, 0x00, 0x04, 0x00, 0x00, 0x00, 0x31, 0x2E, 0x32, 0x00, 0x08, 0x00,
                              0x18, 0x00, 0x06, 0x00, 0x00, 0x00, 0x31, 0x2E, 0x32, 0x2E, 0x33, 0x00});
  EXPECT_EQ(kSopInstance, 0x00180008u);
  EXPECT_EQ(ReadDCMDataImpl(data, kSopInstance), Hex({0x31, 0x2E, 0x32, 0x2E, 0x33, 0x00}));
  EXPECT_EQ(GetIndexDCMDataImpl(data, kSopInstance), 20u);
  EXPECT_EQ(ReadDCMData(data, kImpl, kSopInstance), Hex({0x31, 0x2E, 0x32, 0x2E, 0x33, 0x00}));
  EXPECT_EQ(GetIndexDCMData(data, kImpl, kSopInstance), 20u);

  const uint32_t absent = DicomTag(0x0010, 0x0010);
  EXPECT_TRUE(ReadDCMDataImpl(data, absent).empty());
  // A missing tag gives an empty value and index 0. No value can start at 0, because its 8-byte
  // header comes first.
  EXPECT_EQ(GetIndexDCMDataImpl(data, absent), 0u);

  const ByteArray explicitData = Cat({Expl(0x0008, 0x0016, "UI", Ascii("1.2")), Expl(0x0008, 0x0018, "UI", Ascii("1.2.3")),
                                      Expl(0x0010, 0x0010, "PN", Ascii("A^B "))});
  EXPECT_EQ(ReadDCMData(explicitData, kExpl, kSopInstance), Ascii("1.2.3"));
  // The first explicit element is 8 header bytes plus the unpadded 3-byte "1.2", so the wanted
  // value starts at 11 + 8 = 19.
  EXPECT_EQ(GetIndexDCMData(explicitData, kExpl, kSopInstance), 11u + 8u);
  // absent names (0010,0010), which is absent only from the implicit data; the explicit data holds
  // it last.
  EXPECT_EQ(ReadDCMDataExpl(explicitData, absent), Ascii("A^B "));
}

TEST(DatasetLookup, OtherTransferSyntaxAndShortData) {
  const ByteArray data = Impl(0x0008, 0x0018, Ascii("1.2.3."));
  // With this transfer syntax UID nothing is read. The value is empty and the index equals the
  // data size, not the 0 of a missed tag.
  EXPECT_TRUE(ReadDCMData(data, "1.2.840.10008.1.2.4.70", kSopInstance).empty());
  EXPECT_EQ(GetIndexDCMData(data, "1.2.840.10008.1.2.4.70", kSopInstance), data.size());
  // Fewer than 9 bytes: nothing is examined, so a final zero-length element is not found.
  const ByteArray empty = Impl(0x0008, 0x0018, {});
  // An empty implicit element is exactly 8 bytes, and so is the empty explicit short form, both
  // under the 9 bytes the walk needs.
  EXPECT_EQ(GetIndexDCMDataImpl(empty, kSopInstance), 0u);
  EXPECT_EQ(GetIndexDCMDataExpl(Expl(0x0008, 0x0018, "UI", {}), kSopInstance), 0u);
  EXPECT_TRUE(ReadDCMDataImpl(ByteArray{}, kSopInstance).empty());
  EXPECT_EQ(GetIndexDCMDataExpl(ByteArray{}, kSopInstance), 0u);
}

// A beam sequence of two items, each with a beam number; a top-level element behind it.
struct SequenceCase {
  const char* name;
  bool isExplicit;
  ByteArray data;
};

// All four rows have the same structure. In the undefined-length rows the second item first holds
// a nested control point sequence (300A,0111) of undefined length, whose item has (300A,011E). A
// search in that item must skip the nested sequence whole to reach its beam number.
std::vector<SequenceCase> SequenceCases() {
  const ByteArray implItems = Cat({Item(Impl(0x300A, 0x00C0, Ascii("1 "))), Item(Impl(0x300A, 0x00C0, Ascii("2 ")))});
  const ByteArray implUndefinedItems = Cat({UndefinedItem(Impl(0x300A, 0x00C0, Ascii("1 "))),
                                            UndefinedItem(Cat({Impl(0x300A, 0x0111, Cat({UndefinedItem(Impl(0x300A, 0x011E, Ascii("90"))), kSequenceEnd}), kUndefined),
                                                               Impl(0x300A, 0x00C0, Ascii("2 "))}))});
  const ByteArray explItems = Cat({Item(Expl(0x300A, 0x00C0, "IS", Ascii("1 "))), Item(Expl(0x300A, 0x00C0, "IS", Ascii("2 ")))});
  const ByteArray explUndefinedItems =
      Cat({UndefinedItem(Expl(0x300A, 0x00C0, "IS", Ascii("1 "))),
           UndefinedItem(Cat({ExplLong(0x300A, 0x0111, "SQ", Cat({UndefinedItem(Expl(0x300A, 0x011E, "DS", Ascii("90"))), kSequenceEnd}), kUndefined),
                              Expl(0x300A, 0x00C0, "IS", Ascii("2 "))}))});
  const ByteArray implTail = Impl(0x0008, 0x0018, Ascii("1.2.3."));
  const ByteArray explTail = Expl(0x0008, 0x0018, "UI", Ascii("1.2.3."));
  return {
      {"implicit, defined lengths", false,
       Cat({Impl(0x300A, 0x00B0, implItems), implTail})},
      {"implicit, undefined lengths", false,
       Cat({Impl(0x300A, 0x00B0, Cat({implUndefinedItems, kSequenceEnd}), kUndefined), implTail})},
      {"explicit, defined lengths", true,
       Cat({ExplLong(0x300A, 0x00B0, "SQ", explItems, uint32_t(explItems.size())), explTail})},
      {"explicit, undefined lengths", true,
       Cat({ExplLong(0x300A, 0x00B0, "SQ", Cat({explUndefinedItems, kSequenceEnd}), kUndefined), explTail})},
  };
}

TEST(DatasetLookup, SequencesAreSkippedWholeAndSearchedInside) {
  for (const auto& c : SequenceCases()) {
    SCOPED_TRACE(c.name);
    const std::string ts = c.isExplicit ? kExpl : kImpl;
    // Behind the sequence: found; inside it only: not found at the top level.
    EXPECT_EQ(ReadDCMData(c.data, ts, kSopInstance), Ascii("1.2.3."));
    EXPECT_GT(GetIndexDCMData(c.data, ts, kSopInstance), 0u);
    // The beam number exists only inside items. The top-level walk steps over the sequence without
    // entering it, so the search gives an empty value and 0.
    EXPECT_TRUE(ReadDCMData(c.data, ts, kBeamNumber).empty());
    EXPECT_EQ(GetIndexDCMData(c.data, ts, kBeamNumber), 0u);

    // The sequence's value holds its items, without a closing delimitation item.
    const ByteArray items = ReadDCMData(c.data, ts, kBeamSequence);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(ByteArray(items.begin(), items.begin() + 4), Tag(0xFFFE, 0xE000));
    // With undefined lengths the value stops before the sequence delimitation item, so its last 8
    // bytes are not kSequenceEnd.
    EXPECT_NE(ByteArray(items.end() - 8, items.end()), kSequenceEnd);

    // Searching the value finds the first item's number; cutting behind it finds the second's.
    EXPECT_EQ(ReadDCMData(items, ts, kBeamNumber), Ascii("1 "));
    // at points at the first value "1 ", which is two bytes long, so rest starts right behind it.
    // With defined lengths that is the next item's tag, with undefined lengths the first item's
    // delimiter.
    const size_t at = GetIndexDCMData(items, ts, kBeamNumber);
    ASSERT_GT(at, 0u);
    const ByteArray rest(items.begin() + at + 2, items.end());
    EXPECT_EQ(ReadDCMData(rest, ts, kBeamNumber), Ascii("2 "));
    // The nested control point sequence is skipped whole by the search in the beam items.
    EXPECT_TRUE(ReadDCMData(rest, ts, DicomTag(0x300A, 0x011E)).empty());
  }
}

TEST(DatasetLookup, ZeroLengthMatchStopsImplicitButNotExplicit) {
  // In both syntaxes the first item holds an empty beam number. The item header of 8 bytes plus
  // the element header of 8 put its value at 16.
  const ByteArray implItems = Cat({Item(Impl(0x300A, 0x00C0, {})), Item(Impl(0x300A, 0x00C0, Ascii("2 ")))});
  // The implicit read takes the first match even though it is empty, so the second number is never
  // reached.
  EXPECT_TRUE(ReadDCMDataImpl(implItems, kBeamNumber).empty());
  EXPECT_EQ(GetIndexDCMDataImpl(implItems, kBeamNumber), 16u);

  const ByteArray explItems =
      Cat({Item(Expl(0x300A, 0x00C0, "IS", {})), Item(Expl(0x300A, 0x00C0, "IS", Ascii("2 ")))});
  // The explicit read goes past the empty match to the second item's "2 ".
  EXPECT_EQ(ReadDCMDataExpl(explItems, kBeamNumber), Ascii("2 "));
  EXPECT_EQ(GetIndexDCMDataExpl(explItems, kBeamNumber), 16u);  // the offset search stops at the first
}

TEST(DatasetLookup, MeasuresUndefinedLengths) {
  const ByteArray inner = Expl(0x300A, 0x00C0, "IS", Ascii("1 "));  // 10 bytes
  // Item lengths, from the item's length field.
  EXPECT_EQ(ItemLengthExplicit(Cat({Le32(10), inner, Hex({9, 9})})), 14u);
  // Input starts at the item's length field. A defined 10 gives 4 + 10 = 14, ignoring the trailing
  // 9 9. An undefined length gives 4 + 10 + the 8-byte item delimiter = 22, again ignoring what
  // follows.
  EXPECT_EQ(ItemLengthExplicit(Cat({Le32(kUndefined), inner, Tag(0xFFFE, 0xE00D), Le32(0), Hex({9})})), 4u + 10 + 8);
  EXPECT_EQ(ItemLengthExplicit(Cat({Le32(kUndefined), Tag(0xFFFE, 0xE00D), Le32(0)})), 12u);  // no element at all
  EXPECT_EQ(ItemLengthExplicit(Cat({Le32(kUndefined), inner})), 0u);                           // data ends inside
  EXPECT_EQ(ItemLengthExplicit(Le32(20)), 0u);                                                 // defined, cut short

  const ByteArray implSequence = Cat({Item(Impl(0x300A, 0x00C0, Ascii("1 "))),
                                      UndefinedItem(Impl(0x300A, 0x00C0, Ascii("2 "))), kSequenceEnd});
  // Input starts at the first item. The count runs through the sequence delimiter, over one
  // defined and one undefined item, and leaves out the trailing 1 2 3.
  EXPECT_EQ(SequenceLengthImplicit(Cat({implSequence, Hex({1, 2, 3})})), implSequence.size());
  const ByteArray explSequence = Cat({Item(inner), UndefinedItem(inner), kSequenceEnd});
  EXPECT_EQ(SequenceLengthExplicit(Cat({explSequence, Hex({1, 2, 3})})), explSequence.size());
  // Without its delimitation item the sequence runs to the end of the data.
  const ByteArray open(explSequence.begin(), explSequence.end() - 8);
  // An open item gives 0, but an open sequence counts all the data.
  EXPECT_EQ(SequenceLengthExplicit(open), open.size());
}

TEST(DatasetLookup, NewerExplicitVRsWithLongLengthsAreSkipped) {
  // Each of these VRs uses the long explicit header. The walk must read the 4-byte length after
  // the two zero bytes, skip the 4 value bytes, and so land on the UI element.
  for (const char* vr : {"UC", "UR", "OF", "OD", "OL"}) {
    SCOPED_TRACE(vr);
    const ByteArray data = Cat({ExplLong(0x0008, 0x0120, vr, Ascii("http"), 4), Expl(0x0008, 0x0018, "UI", Ascii("1.2.3."))});
    EXPECT_EQ(ReadDCMDataExpl(data, kSopInstance), Ascii("1.2.3."));
  }
}

TEST(DatasetLookup, DamagedDataEndsTheWalkWithoutReadingPastIt) {
  // Each case breaks the walk before or at the wanted (0008,0018). The faults are a length past
  // the end (400, 0x40 or 0x7FFFFFFF), a sequence or item of undefined length without
  // delimitation, a 12-byte long header given only 9 bytes, and the wanted value cut from 3
  // declared bytes to 2.
  struct Case {
    const char* name;
    bool isExplicit;
    ByteArray data;
  } cases[] = {
      {"implicit length past the end", false, Cat({Impl(0x0008, 0x0016, Ascii("1.2"), 400), Impl(0x0008, 0x0018, Ascii("1."))})},
      {"implicit sequence without delimitation", false,
       Cat({Impl(0x300A, 0x00B0, Item(Impl(0x300A, 0x00C0, Ascii("1 "))), kUndefined), Impl(0x0008, 0x0018, Ascii("1."))})},
      {"implicit undefined item without delimitation", false,
       Cat({Impl(0x300A, 0x00B0, Cat({Tag(0xFFFE, 0xE000), Le32(kUndefined), Impl(0x300A, 0x00C0, Ascii("1 "))}), kUndefined),
            Impl(0x0008, 0x0018, Ascii("1."))})},
      {"implicit wanted element cut short", false, Cat({Impl(0x0008, 0x0016, Ascii("1.2.")), Impl(0x0008, 0x0018, Ascii("1."), 3)})},
      {"explicit short length past the end", true, Cat({Expl(0x0008, 0x0016, "UI", Ascii("1.2.3.4.")), Hex({0x08, 0, 0x18, 0, 'U', 'I', 0x40, 0, '1'})})},
      {"explicit long length past the end", true, Cat({ExplLong(0x0008, 0x0016, "OB", Ascii("12"), 0x7FFFFFFF), Expl(0x0008, 0x0018, "UI", Ascii("1."))})},
      {"explicit long header cut", true, Hex({0x08, 0x00, 0x16, 0x00, 'O', 'B', 0, 0, 1})},
      {"explicit sequence without delimitation", true,
       Cat({ExplLong(0x300A, 0x00B0, "SQ", UndefinedItem(Expl(0x300A, 0x00C0, "IS", Ascii("1 "))), kUndefined),
            Expl(0x0008, 0x0018, "UI", Ascii("1."))})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An exactly sized copy: any read past the end is a fault the sanitizer build reports.
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[c.data.size()]);
    std::copy(c.data.begin(), c.data.end(), copy.get());
    const ByteView view(copy.get(), c.data.size());
    // The capture collects the error lines written while it lives. The counts below show that the
    // Read call stays silent and the GetIndex call reports exactly one line.
    error_output::Capture errors;
    if (c.isExplicit) {
      EXPECT_TRUE(ReadDCMDataExpl(view, kSopInstance).empty());
      EXPECT_EQ(errors.count(), 0);
      EXPECT_EQ(GetIndexDCMDataExpl(view, kSopInstance), 0u);
      ASSERT_EQ(errors.count(), 1);
      // The line starts with the unit and the function that failed, then names the element.
      EXPECT_EQ(errors.line(0).rfind("Unit: XLibraryForDICOM, function: GetIndexDCMDataExpl; Error: element (", 0), 0u)
          << errors.line(0);
    } else {
      EXPECT_TRUE(ReadDCMDataImpl(view, kSopInstance).empty());
      EXPECT_EQ(errors.count(), 0);
      EXPECT_EQ(GetIndexDCMDataImpl(view, kSopInstance), 0u);
      ASSERT_EQ(errors.count(), 1);
      EXPECT_EQ(errors.line(0).rfind("Unit: XLibraryForDICOM, function: GetIndexDCMDataImpl; Error: element (", 0), 0u)
          << errors.line(0);
    }
  }
}

// nested(depth) writes depth opening pairs of undefined-length sequence and item, then depth
// closing pairs, then the wanted element. 8 levels are read. 20000 are refused with an empty
// value, index 0 and one error line across both calls.
TEST(DatasetLookup, DeepNestingIsRefusedShallowNestingIsRead) {
  // depth levels of sequence > undefined item > sequence ..., then the wanted element behind them.
  auto nested = [](int depth, bool isExplicit) {
    // The explicit sequence header is 12 bytes in the long SQ form, and the implicit one is 8.
    const ByteArray sq = isExplicit ? Cat({Tag(0x300A, 0x00B0), Ascii("SQ"), Hex({0, 0}), Le32(kUndefined)})
                                    : Cat({Tag(0x300A, 0x00B0), Le32(kUndefined)});
    const ByteArray open = Cat({sq, Tag(0xFFFE, 0xE000), Le32(kUndefined)});
    // Each close ends the innermost item first, then its sequence, so writing all opens and then
    // all closes nests properly.
    const ByteArray close = Cat({Tag(0xFFFE, 0xE00D), Le32(0), kSequenceEnd});
    ByteArray out;
    for (int i = 0; i < depth; ++i) out.insert(out.end(), open.begin(), open.end());
    for (int i = 0; i < depth; ++i) out.insert(out.end(), close.begin(), close.end());
    const ByteArray tail = isExplicit ? Expl(0x0008, 0x0018, "UI", Ascii("1.")) : Impl(0x0008, 0x0018, Ascii("1."));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  for (bool isExplicit : {false, true}) {
    SCOPED_TRACE(isExplicit ? "explicit" : "implicit");
    const std::string ts = isExplicit ? kExpl : kImpl;
    EXPECT_EQ(ReadDCMData(nested(8, isExplicit), ts, kSopInstance), Ascii("1."));
    error_output::Capture errors;
    EXPECT_TRUE(ReadDCMData(nested(20000, isExplicit), ts, kSopInstance).empty());
    EXPECT_EQ(GetIndexDCMData(nested(20000, isExplicit), ts, kSopInstance), 0u);
    EXPECT_EQ(errors.count(), 1);
  }
}

}  // namespace
