#include "machines/zlib_data.h"

#include "core/stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>

QByteArray ZlibCompressFastest(const QByteArray& data) {
  uLongf size = compressBound(uLong(data.size()));
  QByteArray out(qsizetype(size), Qt::Uninitialized);
  const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                           uLong(data.size()), Z_BEST_SPEED);
  if (rc != Z_OK) throw EVemraError("Compression failed (zlib error " + std::to_string(rc) + ")");
  out.resize(qsizetype(size));
  return out;
}

namespace {

// One pass of inflating the whole stream: into dest (room for exactly limit bytes), or, without
// dest, into a small scratch buffer that is overwritten, only to count. Returns the inflated
// size; throws when the stream is damaged, cut short, or inflates beyond limit.
size_t InflatePass(const QByteArray& data, size_t limit, char* dest) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EVemraError("Decompression could not start");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  z.avail_in = uInt(data.size());
  char scratch[64 * 1024];
  size_t total = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // Into dest while it has room; beyond that (or only counting) into the scratch buffer, where
    // any byte more makes the stream too long.
    const bool intoDest = dest && total < limit;
    z.next_out = reinterpret_cast<Bytef*>(intoDest ? dest + total : scratch);
    z.avail_out = uInt(intoDest ? std::min<size_t>(limit - total, size_t(1) << 30) : sizeof scratch);
    const uInt before = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    total += before - z.avail_out;
    if (total > limit) {
      inflateEnd(&z);
      throw EVemraError("Compressed data inflates beyond " + std::to_string(limit) + " bytes");
    }
    if (rc == Z_OK || rc == Z_STREAM_END || (rc == Z_BUF_ERROR && z.avail_in > 0)) continue;
    const std::string why = rc == Z_BUF_ERROR ? "the data is cut short"
                            : rc == Z_DATA_ERROR && z.msg ? z.msg
                                                          : "zlib error " + std::to_string(rc);
    inflateEnd(&z);
    throw EVemraError("Not a complete zlib stream: " + why);
  }
  inflateEnd(&z);
  return total;
}

}  // namespace

QByteArray ZlibInflate(const QByteArray& data, size_t maxSize) {
  if (uint64_t(data.size()) > 0xFFFFFFFFu) throw EVemraError("Compressed data too large");
  // Counted first, without keeping anything, then inflated into a buffer of exactly that size:
  // a stream that would inflate beyond maxSize is refused having taken no memory for it, and a
  // good one takes its own size once, with no buffer grown and copied on the way.
  const size_t size = InflatePass(data, maxSize, nullptr);
  QByteArray out(qsizetype(size), Qt::Uninitialized);
  if (InflatePass(data, size, out.data()) != size) throw EVemraError("Compressed data changed while it was read");
  return out;
}
