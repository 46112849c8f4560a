/*
 * Builds and patches the byte arrays. The Append functions grow the vector at its end, the Put
 * functions overwrite bytes already there, and wider numbers are split into 16-bit halves in the
 * order their endianness needs.
 */
#include "dicom/byte_buffer.h"

void AppendByte(ByteArray& bytes, uint8_t value, int count) {
  // The guard keeps a negative count from turning into a huge size_t.
  if (count > 0) bytes.insert(bytes.end(), size_t(count), value);
}

void AppendAnsiText(ByteArray& bytes, std::string_view text) {
  bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(text.data()),
               reinterpret_cast<const uint8_t*>(text.data()) + text.size());
}

void AppendByteArray(ByteArray& bytes, ByteView tail) { bytes.insert(bytes.end(), tail.begin(), tail.end()); }

std::string BytesToAnsi(ByteView bytes) { return std::string(bytes.begin(), bytes.end()); }

QString BytesToText(ByteView bytes, bool utf8) {
  const char* p = reinterpret_cast<const char*>(bytes.data());
  const auto n = qsizetype(bytes.size());
  return utf8 ? QString::fromUtf8(p, n) : QString::fromLatin1(p, n);
}

void AppendUint16LE(ByteArray& bytes, uint16_t v) {
  bytes.push_back(uint8_t(v));
  bytes.push_back(uint8_t(v >> 8));
}

void AppendUint32LE(ByteArray& bytes, uint32_t v) {
  // The low half goes first, so 0x12345678 gives the bytes 78 56 34 12.
  AppendUint16LE(bytes, uint16_t(v));
  AppendUint16LE(bytes, uint16_t(v >> 16));
}

void AppendUint16BE(ByteArray& bytes, uint16_t v) {
  bytes.push_back(uint8_t(v >> 8));
  bytes.push_back(uint8_t(v));
}

void AppendUint32BE(ByteArray& bytes, uint32_t v) {
  AppendUint16BE(bytes, uint16_t(v >> 16));
  AppendUint16BE(bytes, uint16_t(v));
}

void PutUint32LE(ByteArray& bytes, size_t at, uint32_t v) {
  // at() throws std::out_of_range unless all four bytes lie inside the array, so a patch never
  // writes past its end.
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = uint8_t(v >> (8 * i));
}

void PutUint32BE(ByteArray& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = uint8_t(v >> (8 * (3 - i)));
}
