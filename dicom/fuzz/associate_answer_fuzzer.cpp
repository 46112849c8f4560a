// Reads arbitrary bytes as an association answer and as a P-DATA-TF packet. Input: the wanted
// presentation context ID (1 byte), then the PDU.
#include "dicom/upper_layer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  const int wanted = bytes[0];
  const ByteView pdu(bytes + 1, size - 1);

  std::string ts = "stale";
  uint32_t maximum = 0;
  const int code = ParseAssociateAC(pdu, wanted, ts, maximum);
  Check(code == 0 || code == -1 || code == -4 || code == -5 || code == -6 || (code >= 1 && code <= 255));
  Check(ts.size() <= pdu.size());
  if (code != 0 && code != -4 && code != -6) Check(ts.empty());

  const ByteArray dataSet = DataSetFromPData(pdu);
  Check(dataSet.size() <= pdu.size());

  // Cutting a data-set PDU to a small limit and joining the pieces gives the data back.
  if (pdu.size() >= 12) {
    const uint32_t limit = PduSendLimit(13 + uint32_t(wanted));
    const TArrOfArrOfByte fragments = FragmentPData(limit, pdu);
    ByteArray joined;
    for (const auto& f : fragments) {
      Check(f.size() <= limit || fragments.size() == 1);
      joined.insert(joined.end(), f.begin(), f.end());
    }
    if (fragments.size() > 1 && (pdu[11] & 1) == 0) {
      const ByteArray back = DataSetFromPData(joined);
      Check(back.size() == pdu.size() - 12 && std::equal(back.begin(), back.end(), pdu.begin() + 12));
    }
  }
  return 0;
}
