// The file meta group written before a data set.

#include "dicom/part10_file.h"

#include "core/persistent.h"
#include "dicom/data_elements.h"
#include "dicom/dataset_lookup.h"
#include "dicom/upper_layer.h"

#include <string>

namespace {

void Put16(ByteArray& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(ByteArray& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

// An element with a short (16-bit) length, its value padded to even length with pad.
void PutShort(ByteArray& b, uint16_t element, const char* vr, std::string value, char pad) {
  if (value.size() % 2 != 0) value.push_back(pad);
  Put16(b, 0x0002);
  Put16(b, element);
  b.insert(b.end(), vr, vr + 2);
  Put16(b, uint16_t(value.size()));
  b.insert(b.end(), value.begin(), value.end());
}

// A UID of the data set without its padding.
std::string UidOf(ByteView dataSet, std::string_view ts, uint32_t tag, const char* what) {
  const ByteArray v = ReadDCMData(dataSet, ts, tag);
  std::string s(v.begin(), v.end());
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  if (s.empty()) throw EVemraError(std::string("The data set has no ") + what);
  return s;
}

}  // namespace

ByteArray Part10File(ByteView dataSet, std::string_view transferSyntaxUID) {
  if (dataSet.empty()) throw EVemraError("The data set is empty");
  const std::string sopClass = UidOf(dataSet, transferSyntaxUID, DicomTag(0x0008, 0x0016), "SOP class UID");
  const std::string sopInstance = UidOf(dataSet, transferSyntaxUID, DicomTag(0x0008, 0x0018), "SOP instance UID");

  ByteArray group;
  // (0002,0001) OB: two reserved bytes and a 32-bit length.
  Put16(group, 0x0002);
  Put16(group, 0x0001);
  group.insert(group.end(), {'O', 'B', 0, 0});
  Put32(group, 2);
  group.insert(group.end(), {0x00, 0x01});
  PutShort(group, 0x0002, "UI", sopClass, '\0');
  PutShort(group, 0x0003, "UI", sopInstance, '\0');
  PutShort(group, 0x0010, "UI", std::string(transferSyntaxUID), '\0');
  PutShort(group, 0x0012, "UI", DicomUIDPrefix() + "0", '\0');
  PutShort(group, 0x0013, "SH", std::string(kImplementationVersionName), ' ');

  ByteArray file(128, 0);
  file.insert(file.end(), {'D', 'I', 'C', 'M'});
  Put16(file, 0x0002);
  Put16(file, 0x0000);
  file.insert(file.end(), {'U', 'L'});
  Put16(file, 4);
  Put32(file, uint32_t(group.size()));
  file.insert(file.end(), group.begin(), group.end());
  file.insert(file.end(), dataSet.begin(), dataSet.end());
  return file;
}
