#include "dicom/dataset_lookup.h"

#include "core/error_output.h"
#include "dicom/data_elements.h"

#include <cstdio>
#include <string>

namespace {

constexpr uint32_t kUndefinedLength = 0xFFFFFFFF;
constexpr uint32_t kItem = DicomTag(0xFFFE, 0xE000);
// Real data sets nest a handful of levels; the bound keeps hostile input from exhausting the stack.
constexpr int kMaxNesting = 128;

// An undefined-length value: its size up to and including its delimitation item, if it has one
// before the data ends.
struct Measure {
  size_t length = 0;
  bool complete = false;
};

bool IsItemDelimitation(ByteView d, size_t p) {
  return d.size() - p >= 8 && ReadUint32LE(d, p) == DicomTag(0xFFFE, 0xE00D) && ReadUint32LE(d, p + 4) == 0;
}

// UN of undefined length: a sequence whose items are encoded in implicit VR little endian,
// whatever the data set's own encoding.
bool IsUN(uint8_t a, uint8_t b) { return a == 'U' && b == 'N'; }

// Explicit VRs written with two reserved bytes and a 32-bit length.
bool HasLongLength(uint8_t a, uint8_t b) {
  static constexpr const char* kLong[] = {"OB", "OW", "SQ", "UN", "UT", "OD", "OF", "OL", "OV", "SV", "UC", "UR", "UV"};
  for (const char* v : kLong) {
    if (a == uint8_t(v[0]) && b == uint8_t(v[1])) return true;
  }
  return false;
}

Measure SequenceImplicit(ByteView d, int depth);
Measure SequenceExplicit(ByteView d, int depth);
Measure ItemExplicit(ByteView d, int depth);

// The elements of an undefined-length item from p up to and including its delimitation item.
Measure ItemElementsImplicit(ByteView d, size_t p, int depth) {
  const size_t n = d.size();
  while (!IsItemDelimitation(d, p)) {
    if (n - p < 8) return {};
    const uint32_t len = ReadUint32LE(d, p + 4);
    p += 8;
    if (len == kUndefinedLength) {
      const Measure m = SequenceImplicit(d.subspan(p), depth + 1);
      if (!m.complete) return {};
      p += m.length;
    } else {
      if (len > n - p) return {};
      p += len;
    }
  }
  return {p + 8, true};
}

// The loop shared by both encodings: items and delimiters are found by their FFFE group, scanning
// two bytes at a time between them.
template <class ItemMeasure>
Measure SequenceLoop(ByteView d, ItemMeasure itemAt) {
  const size_t n = d.size();
  size_t p = 0;
  while (n - p >= 2) {
    if (ReadUint16LE(d, p) != 0xFFFE) {
      p += 2;
      continue;
    }
    if (n - p < 4) return {};
    const uint16_t element = ReadUint16LE(d, p + 2);
    p += 4;
    if (element == 0xE000) {
      const Measure item = itemAt(p);  // p is at the item's length field
      if (!item.complete) return {};
      p += item.length;
    } else if (element == 0xE0DD) {
      if (n - p < 4) return {};
      const uint32_t len = ReadUint32LE(d, p);
      p += 4;
      if (len == 0) return {p, true};
    }
  }
  return {};
}

Measure SequenceImplicit(ByteView d, int depth) {
  if (depth > kMaxNesting) return {};
  return SequenceLoop(d, [&](size_t p) -> Measure {
    if (d.size() - p < 4) return {};
    const uint32_t len = ReadUint32LE(d, p);
    if (len != kUndefinedLength) {
      if (len > d.size() - p - 4) return {};
      return {4 + size_t(len), true};
    }
    const Measure m = ItemElementsImplicit(d, p + 4, depth);
    return {m.complete ? m.length - p : 0, m.complete};
  });
}

Measure SequenceExplicit(ByteView d, int depth) {
  if (depth > kMaxNesting) return {};
  return SequenceLoop(d, [&](size_t p) { return ItemExplicit(d.subspan(p), depth); });
}

// d begins at the item's length field.
Measure ItemExplicit(ByteView d, int depth) {
  const size_t n = d.size();
  if (n < 4) return {};
  const uint32_t itemLength = ReadUint32LE(d, 0);
  if (itemLength != kUndefinedLength) {
    if (itemLength > n - 4) return {};
    return {4 + size_t(itemLength), true};
  }
  size_t p = 4;
  while (!IsItemDelimitation(d, p)) {
    if (n - p < 8) return {};
    const bool isLong = HasLongLength(d[p + 4], d[p + 5]);
    const bool unknown = IsUN(d[p + 4], d[p + 5]);
    p += 6;
    uint32_t len = 0;
    if (isLong) {
      if (n - p < 6) return {};
      len = ReadUint32LE(d, p + 2);
      p += 6;
    } else {
      len = ReadUint16LE(d, p);
      p += 2;
    }
    if (len == kUndefinedLength) {  // a nested sequence, or a UN whose items are implicit VR
      const Measure m = unknown ? SequenceImplicit(d.subspan(p), depth + 1) : SequenceExplicit(d.subspan(p), depth + 1);
      if (!m.complete) return {};
      p += m.length;
    } else {
      if (len > n - p) return {};
      p += len;
    }
  }
  return {p + 8, true};
}

// Where a walk ended.
struct Walk {
  enum End { NotFound, Found, Damaged } end = NotFound;
  size_t position = 0;     // of the value, when found
  size_t valueLength = 0;  // when found
  std::string problem;     // when damaged
};

std::string TagText(uint32_t tag) {
  char s[16];
  std::snprintf(s, sizeof s, "(%04X,%04X)", unsigned(tag & 0xFFFF), unsigned(tag >> 16));
  return s;
}

Walk Damaged(uint32_t tag, size_t at, std::string_view what) {
  Walk w;
  w.end = Walk::Damaged;
  w.problem = "element " + TagText(tag) + " at offset " + std::to_string(at) + " " + std::string(what);
  return w;
}

constexpr std::string_view kPastEnd = "runs past the end of the data";
constexpr std::string_view kNoDelimitation = "has no delimitation item before the end of the data";

// A walk continues only while at least 9 bytes remain, so a final element of exactly 8 bytes (a
// zero-length element) is never examined.
Walk WalkImplicit(ByteView d, uint32_t wanted) {
  const size_t n = d.size();
  size_t p = 0;
  while (n >= 9 && p <= n - 9) {
    const size_t start = p;
    const uint32_t tag = ReadUint32LE(d, p);
    const uint32_t len = ReadUint32LE(d, p + 4);
    p += 8;
    size_t step = 0;
    bool undefined = false;
    if (tag == kItem) {
      step = 0;  // enter the item whatever its length
    } else if (len == kUndefinedLength) {
      const Measure m = SequenceImplicit(d.subspan(p), 0);
      if (!m.complete) return Damaged(tag, start, kNoDelimitation);
      step = m.length;
      undefined = true;
    } else {
      if (len > n - p) return Damaged(tag, start, kPastEnd);
      step = len;
    }
    if (tag == wanted) return {Walk::Found, p, undefined ? step - 8 : step, {}};
    p += step;
  }
  return {};
}

// skipEmpty: a matching element of length 0 is passed over (the explicit reader's rule).
Walk WalkExplicit(ByteView d, uint32_t wanted, bool skipEmpty) {
  const size_t n = d.size();
  size_t p = 0;
  while (n >= 9 && p <= n - 9) {
    const size_t start = p;
    const uint32_t tag = ReadUint32LE(d, p);
    p += 4;
    if (tag == kItem) {  // enter the item; an item tag is never itself a match
      p += 4;
      continue;
    }
    const bool isLong = HasLongLength(d[p], d[p + 1]);
    const bool unknown = IsUN(d[p], d[p + 1]);
    p += 2;
    size_t step = 0;
    bool undefined = false;
    if (isLong) {
      if (n - p < 6) return Damaged(tag, start, kPastEnd);
      const uint32_t len = ReadUint32LE(d, p + 2);
      p += 6;
      if (len == kUndefinedLength) {
        const Measure m = unknown ? SequenceImplicit(d.subspan(p), 0) : SequenceExplicit(d.subspan(p), 0);
        if (!m.complete) return Damaged(tag, start, kNoDelimitation);
        step = m.length;
        undefined = true;
      } else {
        if (len > n - p) return Damaged(tag, start, kPastEnd);
        step = len;
      }
    } else {
      step = ReadUint16LE(d, p);  // at least 3 bytes remain here
      p += 2;
      if (step > n - p) return Damaged(tag, start, kPastEnd);
    }
    if (tag == wanted && !(skipEmpty && step == 0)) return {Walk::Found, p, undefined ? step - 8 : step, {}};
    p += step;
  }
  return {};
}

ByteArray ValueOf(ByteView d, const Walk& w) {
  if (w.end != Walk::Found) return {};
  const ByteView v = d.subspan(w.position, w.valueLength);
  return ByteArray(v.begin(), v.end());
}

size_t IndexOf(const Walk& w, std::string_view function) {
  if (w.end == Walk::Damaged) ReportError("Unit", "XLibraryForDICOM", "function", function, w.problem);
  return w.end == Walk::Found ? w.position : 0;
}

}  // namespace

ByteArray ReadDCMDataImpl(ByteView dataSet, uint32_t tag) { return ValueOf(dataSet, WalkImplicit(dataSet, tag)); }

ByteArray ReadDCMDataExpl(ByteView dataSet, uint32_t tag) {
  return ValueOf(dataSet, WalkExplicit(dataSet, tag, true));
}

size_t GetIndexDCMDataImpl(ByteView dataSet, uint32_t tag) {
  try {
    return IndexOf(WalkImplicit(dataSet, tag), "GetIndexDCMDataImpl");
  } catch (const std::exception& e) {
    ReportError("Unit", "XLibraryForDICOM", "function", "GetIndexDCMDataImpl", e.what());
    return 0;
  }
}

size_t GetIndexDCMDataExpl(ByteView dataSet, uint32_t tag) {
  try {
    return IndexOf(WalkExplicit(dataSet, tag, false), "GetIndexDCMDataExpl");
  } catch (const std::exception& e) {
    ReportError("Unit", "XLibraryForDICOM", "function", "GetIndexDCMDataExpl", e.what());
    return 0;
  }
}

ByteArray ReadDCMData(ByteView dataSet, std::string_view transferSyntax, uint32_t tag) {
  if (transferSyntax == kImplicitVRLittleEndian) return ReadDCMDataImpl(dataSet, tag);
  if (transferSyntax == kExplicitVRLittleEndian) return ReadDCMDataExpl(dataSet, tag);
  return {};
}

size_t GetIndexDCMData(ByteView dataSet, std::string_view transferSyntax, uint32_t tag) {
  if (transferSyntax == kImplicitVRLittleEndian) return GetIndexDCMDataImpl(dataSet, tag);
  if (transferSyntax == kExplicitVRLittleEndian) return GetIndexDCMDataExpl(dataSet, tag);
  return dataSet.size();
}

size_t SequenceLengthImplicit(ByteView bytes) {
  const Measure m = SequenceImplicit(bytes, 0);
  return m.complete ? m.length : bytes.size();
}

size_t SequenceLengthExplicit(ByteView bytes) {
  const Measure m = SequenceExplicit(bytes, 0);
  return m.complete ? m.length : bytes.size();
}

size_t ItemLengthExplicit(ByteView bytes) {
  const Measure m = ItemExplicit(bytes, 0);
  return m.complete ? m.length : 0;
}
