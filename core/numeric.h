#pragma once
// Rounding and conversions shared by the whole library.

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4). Throws on NaN, infinity
// or a value outside the 32-bit range: such a value is never converted unchecked.
inline int32_t Round(double x) {
  if (!std::isfinite(x) || x >= 2147483647.5 || x < -2147483648.5) {
    throw std::range_error("Invalid floating point value for integer conversion");
  }
  return static_cast<int32_t>(std::nearbyint(x));  // default rounding mode: to nearest, ties to even
}

// 64-bit variant of Round for values beyond the 32-bit range.
inline int64_t Round64(double x) {
  if (!std::isfinite(x) || std::fabs(x) >= 9.2e18) {
    throw std::range_error("Invalid floating point value for integer conversion");
  }
  return static_cast<int64_t>(std::nearbyint(x));
}

// Toward zero, with the same checks as Round.
inline int32_t Trunc(double x) {
  if (!std::isfinite(x) || x >= 2147483648.0 || x <= -2147483649.0) {
    throw std::range_error("Invalid floating point value for integer conversion");
  }
  return static_cast<int32_t>(x);
}

// The value a geometry or table routine gives when it finds nothing or fails.
inline constexpr double NotFoundValue = 4294967295.0;
