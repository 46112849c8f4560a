#pragma once
// Byte helpers of the DICOM tests: golden bytes written out by hand.

#include "dicom/byte_buffer.h"

#include <initializer_list>
#include <string_view>

namespace dicom_test {

// The given byte values, in order.
inline ByteArray Hex(std::initializer_list<int> b) {
  ByteArray out;
  for (int v : b) out.push_back(uint8_t(v));
  return out;
}

inline ByteArray Cat(std::initializer_list<ByteArray> parts) {
  ByteArray out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline ByteArray Ascii(std::string_view s) { return ByteArray(s.begin(), s.end()); }

}  // namespace dicom_test
