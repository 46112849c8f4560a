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

QByteArray ZlibInflate(const QByteArray& data, size_t maxSize) {
  if (uint64_t(data.size()) > 0xFFFFFFFFu) throw EVemraError("Compressed data too large");
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EVemraError("Decompression could not start");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  z.avail_in = uInt(data.size());
  QByteArray out;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (size_t(out.size()) >= maxSize) {
      inflateEnd(&z);
      throw EVemraError("Compressed data inflates beyond " + std::to_string(maxSize) + " bytes");
    }
    const size_t chunk = std::min<size_t>(std::max<size_t>(size_t(out.size()), 64 * 1024), maxSize - size_t(out.size()));
    const qsizetype before = out.size();
    out.resize(before + qsizetype(chunk));
    z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    z.avail_out = uInt(chunk);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(before + qsizetype(chunk - z.avail_out));
    if (rc == Z_OK || rc == Z_STREAM_END || (rc == Z_BUF_ERROR && z.avail_in > 0)) continue;
    const std::string why = rc == Z_BUF_ERROR ? "the data is cut short"
                            : rc == Z_DATA_ERROR && z.msg ? z.msg
                                                          : "zlib error " + std::to_string(rc);
    inflateEnd(&z);
    throw EVemraError("Not a complete zlib stream: " + why);
  }
  inflateEnd(&z);
  return out;
}
