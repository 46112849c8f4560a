#pragma once
// Helpers of the machine tests: hand-written records, field by field, little-endian.

#include "core/stream.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

class Bytes {
 public:
  Bytes& u8(uint8_t v) { return raw(&v, 1); }
  Bytes& u16(uint16_t v) { return raw(&v, 2); }
  Bytes& i32(int32_t v) { return raw(&v, 4); }
  Bytes& f64(double v) { return raw(&v, 8); }
  Bytes& str(const QString& s) {
    i32(int32_t(s.size()));
    return raw(s.constData(), size_t(s.size()) * 2);
  }
  // A list header: collection numbers 0 and the item count.
  Bytes& listHeader(uint16_t count) { return u16(0).u16(count).u16(0).u16(0); }
  Bytes& bytes(const QByteArray& b) {
    b_.append(b);
    return *this;
  }
  const QByteArray& get() const { return b_; }
  operator QByteArray() const { return b_; }

 private:
  Bytes& raw(const void* p, size_t n) {
    b_.append(static_cast<const char*>(p), qsizetype(n));
    return *this;
  }
  QByteArray b_;
};

template <class T>
QByteArray SavedBytes(const T& obj) {
  TStreamWriter w;
  obj.Save(w);
  return w.bytes();
}
