#pragma once
// Checks shared by the tests of the records that plans, studies and beams own: how a damaged
// record reaches the error output, read alone and read as an item of a stored list.

#include "core/error_output.h"
#include "core/persistent.h"
#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace plan_records_test {

// Every prefix of an item record: read alone it loads or throws EStreamError and writes no line;
// read as the only item of a stored list, a prefix that fails alone (or holds no item at all)
// leaves the list failed with exactly one line, from the list, and a prefix that loads alone
// loads in the list too, without a line.
template <class T>
void ExpectCutItemsReportedOnceByTheList(const QByteArray& item) {
  record_test::ExpectEveryCutLoadsOrThrowsStreamError<T>(item);
  for (qsizetype n = 0; n < item.size(); ++n) {
    SCOPED_TRACE(n);
    bool failsAlone = n == 0;
    {
      error_output::Capture lines;
      TStreamReader r(item.constData(), size_t(n));
      try {
        T::Load(r);
      } catch (const EStreamError&) {
        failsAlone = true;
      }
      EXPECT_EQ(lines.count(), 0) << lines.all();
    }
    const QByteArray listed = record_test::Bytes().list(1).raw(item.left(n)).bytes();
    error_output::Capture lines;
    TStreamReader r(listed);
    auto list = TVemraList::Load(ClassRefOf<T>(), r);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->inicializovan(), !failsAlone);
    EXPECT_EQ(lines.count(), failsAlone ? 1 : 0) << lines.all();
    if (failsAlone) {
      EXPECT_EQ(lines.line(0).rfind("Class: TVemrAList, constructor: Load; Error: ", 0), 0u) << lines.line(0);
    }
  }
}

// A record whose count claims more than the stream holds throws EStreamError before anything
// is allocated (the claim is far beyond the test's memory).
template <class T>
void ExpectHugeCountRefused(const QByteArray& record) {
  TStreamReader r(record);
  EXPECT_THROW(T::Load(r), EStreamError);
}

}  // namespace plan_records_test
