#pragma once
// Helpers of the measured-data and beam-model record tests: golden streams are typed field by
// field with a small little-endian byte writer of their own (never with the code under test).

#include "core/stream.h"
#include "core/types.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstring>
#include <initializer_list>
#include <utility>

namespace dosimetric_test {

// Appends little-endian fields to a byte string.
class Bytes {
 public:
  Bytes& u8(int v) {
    b_.append(char(uint8_t(v)));
    return *this;
  }
  Bytes& u16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
  Bytes& i32(int64_t v) {
    const uint32_t u = uint32_t(v);
    return u8(u & 0xFF).u8((u >> 8) & 0xFF).u8((u >> 16) & 0xFF).u8(u >> 24);
  }
  Bytes& f64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) u8(int((u >> (8 * i)) & 0xFF));
    return *this;
  }
  // String: Int32 count of UTF-16 units, then the units.
  Bytes& str(const QString& s) {
    i32(s.size());
    for (QChar c : s) u16(c.unicode());
    return *this;
  }
  // Curve: Int32 count, then (x, f) pairs of Doubles.
  Bytes& curve(std::initializer_list<std::pair<double, double>> pts) {
    i32(int64_t(pts.size()));
    for (auto [x, f] : pts) f64(x).f64(f);
    return *this;
  }
  // The four 16-bit words that head a stored list.
  Bytes& list(int count, int coll1 = 0, int coll2 = 0, int coll3 = 0) { return u16(coll1).u16(count).u16(coll2).u16(coll3); }
  Bytes& raw(const QByteArray& more) {
    b_.append(more);
    return *this;
  }
  const QByteArray& bytes() const { return b_; }
  operator QByteArray() const { return b_; }

 private:
  QByteArray b_;
};

inline TFunkceR Curve(std::initializer_list<std::pair<double, double>> pts) {
  TFunkceR c;
  for (auto [x, f] : pts) c.push_back({x, f});
  return c;
}

template <class T>
QByteArray SaveBytes(const T& o) {
  TStreamWriter w;
  o.Save(w);
  return w.bytes();
}

// Loads a record and checks that it read the whole input.
template <class T>
auto LoadBytes(const QByteArray& bytes) {
  TStreamReader r(bytes);
  auto o = T::Load(r);
  EXPECT_EQ(r.position(), size_t(bytes.size())) << "record not read to its end";
  return o;
}

// Every cut of a record's stream throws EStreamError, except cuts inside the last
// `optionalTail` bytes (a closing chain marker, which an older record may lack).
template <class T>
void ExpectEveryCutThrows(const QByteArray& bytes, qsizetype optionalTail = 0) {
  for (qsizetype n = 0; n < bytes.size() - optionalTail; ++n) {
    SCOPED_TRACE(n);
    TStreamReader r(bytes.constData(), size_t(n));
    EXPECT_THROW(T::Load(r), EStreamError);
  }
}

}  // namespace dosimetric_test
