#pragma once
// Helpers of the measured-data and beam-model record tests: golden streams are typed field by
// field with a small little-endian byte writer of their own (never with the code under test).

#include "core/stream.h"
#include "core/tests/record_test_support.h"
#include "core/types.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstring>
#include <initializer_list>
#include <utility>

namespace dosimetric_test {

using record_test::Bytes;
using record_test::LoadBytes;
using record_test::SaveBytes;

inline TFunkceR Curve(std::initializer_list<std::pair<double, double>> pts) {
  TFunkceR c;
  for (auto [x, f] : pts) c.push_back({x, f});
  return c;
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
