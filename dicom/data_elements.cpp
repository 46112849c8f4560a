#include "dicom/data_elements.h"

#include "core/stream.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace {

bool IsOneOf(std::string_view vr, std::initializer_list<std::string_view> list) {
  for (auto v : list) {
    if (vr == v) return true;
  }
  return false;
}

// VRs whose value is text or raw bytes, padded to an even length.
bool IsStringGroup(std::string_view vr) {
  return IsOneOf(vr, {"AE", "CS", "DS", "DT", "IS", "LO", "LT", "OB", "OW", "PN", "SH", "SQ", "ST", "TM", "UI",
                      "UN", "UT"});
}

// VRs written in explicit VR with two reserved bytes and a 32-bit length.
bool HasLongLength(std::string_view vr) { return IsOneOf(vr, {"OB", "OW", "SQ", "UN", "UT"}); }

// The fixed value size of a binary or fixed-format VR; 0 for any other.
size_t FixedSize(std::string_view vr) {
  if (IsOneOf(vr, {"AS", "AT", "FL", "SL", "UL"})) return 4;
  if (IsOneOf(vr, {"DA", "FD"})) return 8;
  if (IsOneOf(vr, {"SS", "US"})) return 2;
  return 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint16_t ParseHex4(std::string_view tag, size_t at) {
  uint16_t v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int d = HexDigit(tag[i]);
    if (d < 0) throw EVemraError("Invalid tag text \"" + std::string(tag) + "\"");
    v = uint16_t(v << 4 | d);
  }
  return v;
}

// "(gggg,eeee)": group at characters 2-5, element at 7-10; the brackets and comma are not examined.
void AppendTag(ByteArray& out, std::string_view tag) {
  if (tag.size() != 11) throw EVemraError("Invalid tag text \"" + std::string(tag) + "\"");
  const uint16_t group = ParseHex4(tag, 1);
  const uint16_t element = ParseHex4(tag, 6);
  AppendUint16LE(out, group);
  AppendUint16LE(out, element);
}

// The value of an SS, US, SL or UL element: a decimal integer surrounded by blanks, in the VR's range.
void AppendInteger(ByteArray& out, std::string_view vr, ByteView value) {
  std::string_view text(reinterpret_cast<const char*>(value.data()), value.size());
  while (!text.empty() && uint8_t(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && uint8_t(text.back()) <= ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  const std::string shown(reinterpret_cast<const char*>(value.data()), value.size());
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    throw EVemraError("\"" + shown + "\" is not a valid integer value for VR " + std::string(vr));
  }
  int64_t lo = 0, hi = 0;
  if (vr == "SS") lo = INT16_MIN, hi = INT16_MAX;
  else if (vr == "US") lo = 0, hi = UINT16_MAX;
  else if (vr == "SL") lo = INT32_MIN, hi = INT32_MAX;
  else lo = 0, hi = UINT32_MAX;
  if (n < lo || n > hi) throw EVemraError("Value " + shown + " is out of range for VR " + std::string(vr));
  if (FixedSize(vr) == 2) AppendUint16LE(out, uint16_t(n));
  else AppendUint32LE(out, uint32_t(n));
}

ByteArray Encode(std::string_view tag, std::string_view vr, ByteView value, std::string_view ts, bool fromText) {
  ByteArray out;
  AppendTag(out, tag);
  const bool implicit = ts == kImplicitVRLittleEndian;
  const bool isItem = vr == kItemTag;
  const bool isDelimiter = vr == kItemDelimitationTag || vr == kSequenceDelimitationTag;
  if (isItem || isDelimiter || vr == "SQ") {
    // Their contents follow as separate elements; a value here would be lost or break the length.
    if (!value.empty()) throw EVemraError("A value cannot be given to " + std::string(vr) + " " + std::string(tag));
  }
  if (isDelimiter) return out;
  if (!implicit && ts != kExplicitVRLittleEndian) return out;
  if (isItem) {
    AppendUint32LE(out, 0);
    return out;
  }

  const size_t fixed = FixedSize(vr);
  if (!IsStringGroup(vr) && fixed == 0) throw EVemraError("Unknown VR \"" + std::string(vr) + "\"");

  // The value bytes and the length L that announces them.
  ByteArray body;
  if (!value.empty()) {
    if (IsStringGroup(vr)) {
      body.assign(value.begin(), value.end());
      if (body.size() % 2 == 1) body.push_back(vr == "UI" || vr == "OB" ? 0x00 : 0x20);
    } else if (IsOneOf(vr, {"SS", "US", "SL", "UL"})) {
      AppendInteger(body, vr, value);
    } else if (fromText && IsOneOf(vr, {"AT", "FL", "FD"})) {
      throw EVemraError("VR " + std::string(vr) + " has no text form");
    } else if (value.size() != fixed) {  // AS, DA; AT, FL, FD as bytes
      throw EVemraError("A value of VR " + std::string(vr) + " must be " + std::to_string(fixed) + " bytes long, not " +
                        std::to_string(value.size()));
    } else {
      body.assign(value.begin(), value.end());
    }
  }

  if (implicit || HasLongLength(vr)) {
    if (body.size() > 0xFFFFFFFEu) throw EVemraError("Value of " + std::string(tag) + " is too long");
    if (!implicit) {
      AppendAnsiText(out, vr);
      AppendByte(out, 0, 2);
    }
    AppendUint32LE(out, uint32_t(body.size()));
  } else {
    // A 16-bit length field cannot announce more; writing its low bits would corrupt the data set.
    if (body.size() > 0xFFFF) {
      throw EVemraError("Value of " + std::string(tag) + " (" + std::to_string(body.size()) +
                        " bytes) is too long for VR " + std::string(vr) + " in explicit VR");
    }
    AppendAnsiText(out, vr);
    AppendUint16LE(out, uint16_t(body.size()));
  }
  AppendByteArray(out, body);
  return out;
}

size_t CharacterLimit(std::string_view vr) {
  if (vr == "SH") return 16;
  if (vr == "PN" || vr == "LO") return 64;
  return 0;
}

ByteView ViewOf(const QByteArray& b) { return {reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())}; }

}  // namespace

ByteArray CreateDCMElement(std::string_view tag, std::string_view vr, const QString& value,
                           std::string_view transferSyntax, bool eightBit) {
  QString text = value;
  const size_t limit = CharacterLimit(vr);
  if (limit > 0 && size_t(text.size()) > limit) {
    qsizetype keep = qsizetype(limit);
    if (text.at(keep - 1).isHighSurrogate()) --keep;  // never split a character in two
    text.truncate(keep);
  }
  const QByteArray bytes = eightBit ? text.toLatin1() : text.toUtf8();
  return Encode(tag, vr, ViewOf(bytes), transferSyntax, true);
}

ByteArray CreateDCMElementBin(std::string_view tag, std::string_view vr, ByteView value,
                              std::string_view transferSyntax) {
  const size_t limit = CharacterLimit(vr);
  if (limit > 0 && value.size() > limit) value = value.first(limit);
  return Encode(tag, vr, value, transferSyntax, false);
}

std::string DicomUIDPrefix() { return "2.999.7305.20261214.10101.2."; }

bool IsValidUID(std::string_view uid) {
  if (uid.empty()) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(uid.front()) || !digit(uid.back())) return false;
  for (size_t i = 0; i < uid.size(); ++i) {
    if (uid[i] == '.') {
      if (uid[i - 1] == '.') return false;  // i > 0: the first character is a digit
    } else if (!digit(uid[i])) {
      return false;
    }
  }
  return true;
}
