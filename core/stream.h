#pragma once
// Little-endian binary reader and writer for every stored record of the library.
//
// Reader rules:
//  - A read that finds the stream already at its end leaves the target unchanged: records written
//    before a field existed load with that field at its default.
//  - A read that finds some but not all bytes of a field is a damaged stream: EStreamError.
//  - A count (string, array) is checked against the bytes that remain and against a sane maximum
//    before anything is allocated; a count below 1 reads as empty.

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// The library's ordinary exception kind: an internal fault with an English message.
class EVemraError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EStreamError : public EVemraError {
 public:
  using EVemraError::EVemraError;
};

// Largest element count any stored array may claim (far above every real record).
inline constexpr int64_t kMaxStoredCount = 256 * 1024 * 1024;

class TStreamReader {
 public:
  TStreamReader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit TStreamReader(const QByteArray& bytes) : TStreamReader(bytes.constData(), size_t(bytes.size())) {}
  explicit TStreamReader(const std::vector<uint8_t>& bytes) : TStreamReader(bytes.data(), bytes.size()) {}
  // The reader does not own its bytes: a temporary would be gone before the first read.
  explicit TStreamReader(QByteArray&&) = delete;
  explicit TStreamReader(std::vector<uint8_t>&&) = delete;

  size_t position() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }
  bool atEnd() const { return pos_ >= size_; }

  // Reads n raw bytes into dst. False (dst unchanged) at a clean end; throws when cut inside.
  bool readRaw(void* dst, size_t n);
  // Skips n bytes; throws when fewer remain.
  void skip(size_t n);

  // Fixed-size little-endian value (integer, enum of one byte, float, double, raw record).
  template <class T>
  bool read(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    return readRaw(&v, sizeof(T));
  }
  // Value or the given default at a clean end.
  template <class T>
  T get(T def = T{}) {
    T v = def;
    read(v);
    return v;
  }
  bool readBool(bool& v);
  bool readEnum8(auto& e) {
    uint8_t b = 0;
    if (!read(b)) return false;
    e = static_cast<std::remove_reference_t<decltype(e)>>(b);
    return true;
  }

  // String: int32 count of UTF-16 units, then the units.
  bool readString(QString& s);
  QString getString() {
    QString s;
    readString(s);
    return s;
  }

  // Dynamic array of fixed-size elements: int32 count, then the elements in one block.
  template <class T>
  bool readArray(std::vector<T>& a) {
    static_assert(std::is_trivially_copyable_v<T>);
    int32_t n = 0;
    if (!read(n)) return false;
    a.clear();
    if (n < 1) return true;
    size_t count = checkedCount(n, sizeof(T));
    a.resize(count);
    readRaw(a.data(), count * sizeof(T));
    return true;
  }
  bool readStringArray(std::vector<QString>& a);

  // Validates a count of elements of the given size against the bytes that remain.
  size_t checkedCount(int64_t n, size_t elementSize) const;

  // A marker of the chain of later fields: 0 at a clean end.
  int32_t readMarker() { return get<int32_t>(0); }

 private:
  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
};

class TStreamWriter {
 public:
  const QByteArray& bytes() const { return buf_; }
  QByteArray take() { return std::move(buf_); }
  size_t size() const { return size_t(buf_.size()); }

  void writeRaw(const void* src, size_t n) {
    makeRoom(n);
    buf_.append(static_cast<const char*>(src), qsizetype(n));
  }
  void writeZeros(size_t n) {
    makeRoom(n);
    buf_.append(qsizetype(n), '\0');
  }
  template <class T>
  void write(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    writeRaw(&v, sizeof(T));
  }
  void writeBool(bool v) { write<uint8_t>(v ? 1 : 0); }
  void writeEnum8(auto e) { write<uint8_t>(static_cast<uint8_t>(e)); }
  void writeString(const QString& s);
  template <class T>
  void writeArray(const std::vector<T>& a) {
    static_assert(std::is_trivially_copyable_v<T>);
    write<int32_t>(checkedArrayCount(a.size()));
    if (!a.empty()) writeRaw(a.data(), a.size() * sizeof(T));
  }
  void writeStringArray(const std::vector<QString>& a);

 private:
  static int32_t checkedArrayCount(size_t n);
  // A record is written in many small pieces: the buffer at least doubles when it grows, so
  // writing n bytes costs O(n) copies, not O(n^2 / piece).
  void makeRoom(size_t n) {
    const qsizetype need = buf_.size() + qsizetype(n);
    if (need > buf_.capacity()) buf_.reserve(std::max(need, 2 * buf_.capacity()));
  }
  QByteArray buf_;
};

static_assert(std::endian::native == std::endian::little, "the stored form is the host's little-endian image");
