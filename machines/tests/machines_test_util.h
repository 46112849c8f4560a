#pragma once
// Helpers of the machine tests: hand-written records, field by field, little-endian.

#include "core/stream.h"
#include "core/tests/record_test_support.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

using record_test::Bytes;
using record_test::SaveBytes;
