#pragma once
// Whole zlib streams (header, deflate data, Adler-32 trailer) in memory, as the machine
// collection file and other compressed files of the data directory hold them.

#include <QByteArray>

#include <cstddef>

// Compresses at the fastest level. Throws EVemraError when zlib fails.
QByteArray ZlibCompressFastest(const QByteArray& data);

// Decompresses one complete zlib stream; bytes after its end are ignored. Throws EVemraError
// when the data is not a zlib stream, is damaged or cut short, or would inflate beyond maxSize;
// such a stream is refused before any memory is taken for its contents.
QByteArray ZlibInflate(const QByteArray& data, size_t maxSize);
