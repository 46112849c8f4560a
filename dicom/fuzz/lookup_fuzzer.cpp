// Walks over arbitrary bytes as a data set, implicit and explicit: no walk may read past the end or
// report a value outside the data. Input: the wanted tag (4 bytes, little-endian), then the data set.
#include "core/error_output.h"
#include "dicom/dataset_lookup.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A found value must be the bytes at the offset the index search gives (implicit search rules).
void CheckImplicit(ByteView data, uint32_t tag) {
  const ByteArray value = ReadDCMDataImpl(data, tag);
  const size_t at = GetIndexDCMDataImpl(data, tag);
  Check(value.size() <= data.size() && at <= data.size());
  if (!value.empty()) {
    Check(at > 0 && value.size() <= data.size() - at);
    Check(std::equal(value.begin(), value.end(), data.begin() + std::ptrdiff_t(at)));
  }
}

void CheckExplicit(ByteView data, uint32_t tag) {
  const ByteArray value = ReadDCMDataExpl(data, tag);
  const size_t at = GetIndexDCMDataExpl(data, tag);
  Check(value.size() <= data.size() && at <= data.size());
  if (!value.empty()) Check(at > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const bool quiet = [] {
    error_output::SetSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  if (size < 4) return 0;
  const ByteView input(bytes, size);
  const uint32_t tag = ReadUint32LE(input, 0);
  const ByteView data = input.subspan(4);
  CheckImplicit(data, tag);
  CheckExplicit(data, tag);
  Check(SequenceLengthImplicit(data) <= data.size());
  Check(SequenceLengthExplicit(data) <= data.size());
  Check(ItemLengthExplicit(data) <= data.size());
  return 0;
}
