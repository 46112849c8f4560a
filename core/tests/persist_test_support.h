#pragma once
// Helpers shared by the persistence tests: golden bytes typed by hand as hex, saving to bytes,
// and loading from bytes.

#include "core/stream.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cctype>
#include <string_view>

namespace persist_test {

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

}  // namespace persist_test
