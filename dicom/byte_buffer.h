#pragma once
// Growable byte arrays: the currency of the DICOM toolkit. Data sets, commands and protocol messages
// are built by appending to them and passed around as values owned by whoever holds them.
// 8-bit text (AE titles, VRs, tag texts, UIDs) is std::string holding Latin-1 or UTF-8 bytes.

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

using ByteArray = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// Appends count copies of value; a count of 0 or below leaves the array unchanged.
void AppendByte(ByteArray& bytes, uint8_t value, int count);
// Appends the text's bytes unchanged (8-bit text, or a value text already encoded to bytes).
void AppendAnsiText(ByteArray& bytes, std::string_view text);
void AppendByteArray(ByteArray& bytes, ByteView tail);

// One character per byte, so the text has the array's length.
std::string BytesToAnsi(ByteView bytes);
// Decodes as UTF-8 when utf8 is set, otherwise as Latin-1 (the 8-bit character set of the data sets).
QString BytesToText(ByteView bytes, bool utf8);

// The first count bytes of value in memory order (little-endian on every platform we build for).
// Empty when count is not positive; never more bytes than the value has.
template <class T>
ByteArray BytesOfValue(const T& value, int count) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (count <= 0) return {};
  const size_t n = std::min(size_t(count), sizeof(T));
  ByteArray out(n);
  std::memcpy(out.data(), &value, n);
  return out;
}

// Fixed-width numbers: little-endian inside data sets and commands, big-endian in protocol headers.
void AppendUint16LE(ByteArray& bytes, uint16_t v);
void AppendUint32LE(ByteArray& bytes, uint32_t v);
void AppendUint16BE(ByteArray& bytes, uint16_t v);
void AppendUint32BE(ByteArray& bytes, uint32_t v);
// Reads at offset; the caller has checked that the bytes are there.
inline uint16_t ReadUint16LE(ByteView b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
inline uint32_t ReadUint32LE(ByteView b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint16_t ReadUint16BE(ByteView b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
inline uint32_t ReadUint32BE(ByteView b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}
// Overwrites four bytes at offset (patching a length after the value is known).
void PutUint32LE(ByteArray& bytes, size_t at, uint32_t v);
void PutUint32BE(ByteArray& bytes, size_t at, uint32_t v);
