#pragma once
// Helpers shared by the record tests of every folder: golden bytes typed by hand (as hex, or
// field by field with a little-endian writer of their own, never with the code under test),
// saving to bytes and loading from bytes.

#include "core/stream.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace record_test {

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

// The given byte values, in order.
inline QByteArray RawBytes(std::initializer_list<int> b) {
  QByteArray out;
  for (int v : b) out.append(char(uint8_t(v)));
  return out;
}

// A little-endian 32-bit integer.
inline QByteArray Int32(int32_t v) { return Bytes().i32(v).bytes(); }

// A stored string of Latin-1 text: its count, then the UTF-16 units.
inline QByteArray Utf16(const char* s) { return Bytes().str(QString::fromLatin1(s)).bytes(); }

// "01 00 ff" -> three bytes. Spaces and line breaks are ignored.
inline QByteArray Hex(std::string_view s) {
  QByteArray out;
  int high = -1;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (v < 0 || v > 15) ADD_FAILURE() << "bad hex digit " << c;
    if (high < 0) {
      high = v;
    } else {
      out.append(char(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) ADD_FAILURE() << "odd number of hex digits";
  return out;
}

template <class T>
QByteArray SaveBytes(const T& o) {
  TStreamWriter w;
  o.Save(w);
  return w.bytes();
}

// Loads with the class's loading constructor and checks that the whole input was consumed.
template <class T>
auto LoadBytes(const QByteArray& bytes) {
  TStreamReader r(bytes);
  auto o = T::Load(r);
  EXPECT_EQ(r.position(), size_t(bytes.size())) << "record not read to its end";
  return o;
}

// Every prefix of a record either loads (it ends on a field boundary) or throws EStreamError:
// never any other fault, never a read past the end.
template <class T>
void ExpectEveryCutLoadsOrThrowsStreamError(const QByteArray& bytes) {
  for (qsizetype n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    TStreamReader r(bytes.constData(), size_t(n));
    try {
      auto o = T::Load(r);
      EXPECT_NE(o, nullptr);
    } catch (const EStreamError&) {
    }
  }
}

}  // namespace record_test
