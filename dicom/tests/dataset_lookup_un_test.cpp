// CTest label: data-elements peer slow

// A private sequence that an archive wrote as UN of undefined length: its items are implicit VR
// inside an explicit VR data set. The look-up walks it to its delimiter and finds every element
// behind it, as an independent reader does.
#include "dicom/dataset_lookup.h"
#include "dicom/tests/dicom_bytes_support.h"
#include "dicom/tests/peer_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using namespace dicom_test;

ByteArray Le16(uint32_t v) { return Hex({int(v & 0xFF), int(v >> 8 & 0xFF)}); }
ByteArray Le32(uint32_t v) { return Hex({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }
ByteArray Tag(uint16_t g, uint16_t e) { return Cat({Le16(g), Le16(e)}); }

ByteArray Explicit(uint16_t g, uint16_t e, std::string_view vr, const ByteArray& value) {
  return Cat({Tag(g, e), Ascii(vr), Le16(uint32_t(value.size())), value});
}
ByteArray Implicit(uint16_t g, uint16_t e, const ByteArray& value) {
  return Cat({Tag(g, e), Le32(uint32_t(value.size())), value});
}
const ByteArray kUndefined = Le32(0xFFFFFFFF);
const ByteArray kItemEnd = Cat({Tag(0xFFFE, 0xE00D), Le32(0)});
const ByteArray kSequenceEnd = Cat({Tag(0xFFFE, 0xE0DD), Le32(0)});

// The UN's items: an undefined-length item with a nested implicit sequence, then a
// defined-length item.
ByteArray Items() {
  const ByteArray nested = Cat({Tag(0xFFFE, 0xE000), kUndefined, Implicit(0x0009, 0x1021, Ascii("NESTED")), kItemEnd,
                                kSequenceEnd});
  const ByteArray second = Implicit(0x0009, 0x1011, Ascii("SECOND"));
  return Cat({Tag(0xFFFE, 0xE000), kUndefined, Implicit(0x0009, 0x1011, Ascii("INNER ")),
              Implicit(0x0009, 0x1012, Hex({1, 2, 0xFF, 0xFF})), Cat({Tag(0x0009, 0x1013), kUndefined, nested}),
              kItemEnd, Tag(0xFFFE, 0xE000), Le32(uint32_t(second.size())), second});
}

ByteArray UNElement() { return Cat({Tag(0x0009, 0x1010), Ascii("UN"), Hex({0, 0}), kUndefined, Items(), kSequenceEnd}); }

// Explicit VR little endian: class, private creator, the UN sequence, then ordinary elements.
ByteArray DataSet() {
  return Cat({Explicit(0x0008, 0x0016, "UI", Cat({Ascii("1.2.840.10008.5.1.4.1.1.481.5"), Hex({0})})),
              Explicit(0x0009, 0x0010, "LO", Ascii("VEMRA TEST")), UNElement(),
              Explicit(0x0010, 0x0010, "PN", Ascii("Acceptance^Checks ")),
              Explicit(0x0010, 0x0020, "LO", Ascii("1234561234")),
              Explicit(0x300A, 0x0002, "SH", Ascii("QA strips ")),
              Explicit(0x300A, 0x0003, "LO", Ascii("Beams "))});
}

// The independent reader: one line per element, "T" at the top level, "I" for the direct elements
// of the sequence's items, in order; the value in hexadecimal ("S" for a sequence).
const char* kReader = R"(
import io, sys
from pydicom.filereader import read_dataset
ds = read_dataset(io.BytesIO(open(sys.argv[1], 'rb').read()), False, True)
def show(prefix, d):
    for tag in d.keys():
        v = d.get_item(tag).value
        if isinstance(v, bytes):
            print(prefix, '%08X' % tag, v.hex())
        else:
            print(prefix, '%08X' % tag, 'S')
            if prefix == 'T':
                for item in v:
                    show('I', item)
show('T', ds)
)";

uint32_t Wanted(uint32_t tag) { return (tag >> 16) | (tag << 16); }

}  // namespace

TEST(DatasetLookupUn, UndefinedLengthUNIsWalkedAsImplicitItems) {
  const std::string python = "/usr/bin/python3";
  if (std::system((python + " -c 'import pydicom' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "python3 with pydicom is not installed";
  }
  peer_process::TempFolder folder("dicom-un");
  const ByteArray data = DataSet();
  {
    std::ofstream f(folder / "un.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    std::ofstream s(folder / "reader.py");
    s << kReader;
  }
  const std::string command = python + " " + (folder / "reader.py").string() + " " + (folder / "un.bin").string();
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ASSERT_EQ(pclose(p), 0) << out;

  const ByteArray items = ReadDCMDataExpl(data, Wanted(0x00091010));
  EXPECT_EQ(items, Items()) << "the items, without the sequence delimiter";
  int top = 0, inner = 0;
  size_t at = 0;  // where the search in the items goes on
  std::istringstream lines(out);
  for (std::string level, tagText, value; lines >> level >> tagText >> value;) {
    SCOPED_TRACE(level + " " + tagText);
    const uint32_t tag = Wanted(uint32_t(std::stoul(tagText, nullptr, 16)));
    ByteArray expected;
    for (size_t k = 0; value != "S" && k + 1 < value.size(); k += 2) expected.push_back(uint8_t(std::stoi(value.substr(k, 2), nullptr, 16)));
    if (level == "T") {
      ++top;
      if (value == "S") continue;
      EXPECT_EQ(ReadDCMDataExpl(data, tag), expected);
      EXPECT_GT(GetIndexDCMDataExpl(data, tag), 0u);
    } else {
      ++inner;
      // In order through the items: find the element behind the previous one.
      const ByteView rest = ByteView(items).subspan(at);
      const size_t index = GetIndexDCMDataImpl(rest, tag);
      ASSERT_GT(index, 0u);
      const uint32_t length = uint32_t(rest[index - 4]) | uint32_t(rest[index - 3]) << 8 |
                              uint32_t(rest[index - 2]) << 16 | uint32_t(rest[index - 1]) << 24;
      if (value == "S") {
        EXPECT_EQ(length, 0xFFFFFFFFu);
        at += index + SequenceLengthImplicit(rest.subspan(index));
        continue;
      }
      EXPECT_EQ(ByteArray(rest.begin() + long(index), rest.begin() + long(index + length)), expected);
      at += index + length;
    }
  }
  EXPECT_EQ(top, 7) << out;
  EXPECT_EQ(inner, 4) << out;
  // Measured from its length field's end, the UN's value ends exactly at its delimiter.
  EXPECT_EQ(GetIndexDCMDataExpl(data, Wanted(0x00100010)), size_t(38 + 18 + 12 + Items().size() + 8 + 8));

  // The same element inside an explicit item of undefined length: the item is measured to its own
  // delimiter, and a search through the sequence finds the element behind the UN.
  const ByteArray behind = Explicit(0x300A, 0x00C2, "LO", Ascii("Field 1 "));
  const ByteArray item = Cat({kUndefined, UNElement(), behind, kItemEnd});
  EXPECT_EQ(ItemLengthExplicit(item), item.size());
  const ByteArray sequence = Cat({Tag(0xFFFE, 0xE000), item, kSequenceEnd});
  EXPECT_EQ(SequenceLengthExplicit(sequence), sequence.size());
  EXPECT_EQ(ReadDCMDataExpl(sequence, Wanted(0x300A00C2)), Ascii("Field 1 "));
}
