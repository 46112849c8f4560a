/*
 * Reads and writes the little-endian record format declared in the header. TStreamReader walks a
 * borrowed byte block by position, and TStreamWriter appends to its own QByteArray. Every typed
 * read goes through readRaw, which tells a clean end (false, target untouched) from a field cut in
 * half (EStreamError). Each stored string or array count passes through checkedCount before
 * anything is sized, and the writers store the matching int32 count ahead of the data.
 */
#include "core/stream.h"

#include <bit>
#include <string>

bool TStreamReader::readRaw(void* dst, size_t n) {
  // Zero bytes succeed even at the end, so an empty field never reads as missing.
  if (n == 0) return true;
  if (pos_ >= size_) return false;
  // Example: an 8-byte double with 3 bytes left throws, while with 0 left the read returns false
  // above.
  if (size_ - pos_ < n) {
    throw EStreamError("Stream ends inside a field (" + std::to_string(n) + " bytes wanted, " +
                       std::to_string(size_ - pos_) + " left)");
  }
  std::memcpy(dst, p_ + pos_, n);
  pos_ += n;
  return true;
}

void TStreamReader::skip(size_t n) {
  // Unlike readRaw there is no clean end: any n above the remaining bytes throws, even at the end.
  if (size_ - pos_ < n) throw EStreamError("Stream ends inside a skipped block");
  pos_ += n;
}

bool TStreamReader::readBool(bool& v) {
  uint8_t b = 0;
  if (!read(b)) return false;
  v = b != 0;
  return true;
}

size_t TStreamReader::checkedCount(int64_t n, size_t elementSize) const {
  if (n < 1) return 0;
  if (n > kMaxStoredCount) {
    throw EStreamError("Stored count " + std::to_string(n) + " exceeds the allowed maximum");
  }
  // The 64-bit product cannot wrap for counts up to kMaxStoredCount. Example: 3 UTF-16 units need
  // 6 bytes; with 4 remaining this throws.
  const uint64_t bytes = uint64_t(n) * elementSize;
  if (bytes > remaining()) {
    throw EStreamError("Stored count " + std::to_string(n) + " exceeds the bytes that remain (" +
                       std::to_string(remaining()) + ")");
  }
  return size_t(n);
}

bool TStreamReader::readString(QString& s) {
  int32_t n = 0;
  if (!read(n)) return false;
  if (n < 1) {
    s.clear();
    return true;
  }
  // checkedCount has proved the bytes are there, so readRaw below cannot stop early.
  size_t count = checkedCount(n, 2);
  QString out(qsizetype(count), Qt::Uninitialized);
  readRaw(out.data(), count * 2);
  s = std::move(out);
  return true;
}

bool TStreamReader::readStringArray(std::vector<QString>& a) {
  int32_t n = 0;
  if (!read(n)) return false;
  a.clear();
  if (n < 1) return true;
  // The bound only caps the count; strings with longer text can still run out, which the loop
  // turns into an error.
  size_t count = checkedCount(n, 4);  // each string takes at least its count
  a.resize(count);
  for (auto& s : a) {
    // A clean end before the last string means the array was cut off.
    if (!readString(s)) throw EStreamError("Stream ends inside an array of strings");
  }
  return true;
}

void TStreamWriter::writeString(const QString& s) {
  write<int32_t>(int32_t(s.size()));
  if (!s.isEmpty()) writeRaw(s.constData(), size_t(s.size()) * 2);
}

void TStreamWriter::writeStringArray(const std::vector<QString>& a) {
  write<int32_t>(checkedArrayCount(a.size()));
  for (const auto& s : a) writeString(s);
}

int32_t TStreamWriter::checkedArrayCount(size_t n) {
  // The overflow is reported as EVemraError, not EStreamError.
  if (n > size_t(INT32_MAX)) throw EVemraError("Array too long for its stored count");
  return int32_t(n);
}
