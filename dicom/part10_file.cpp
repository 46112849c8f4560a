// The file meta group written before a data set.

#include "dicom/part10_file.h"

#include "core/persistent.h"
#include "dicom/data_dictionary.h"
#include "dicom/data_elements.h"
#include "dicom/dataset_lookup.h"
#include "dicom/upper_layer.h"

#include <string>

namespace {

void Put16(ByteArray& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(ByteArray& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

// The tag and VR of a file meta element in explicit VR.
void PutHead(ByteArray& b, const TDataElement& e) {
  Put16(b, uint16_t(e.Tag()));
  Put16(b, uint16_t(e.Tag() >> 16));
  b.insert(b.end(), e.vr.begin(), e.vr.end());
}

// An element with a short (16-bit) length, its value padded to even length with pad.
void PutShort(ByteArray& b, const TDataElement& e, std::string value, char pad) {
  if (value.size() % 2 != 0) value.push_back(pad);
  PutHead(b, e);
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
  const std::string sopClass = UidOf(dataSet, transferSyntaxUID, dcm::SOPClassUID.Tag(), "SOP class UID");
  const std::string sopInstance = UidOf(dataSet, transferSyntaxUID, dcm::SOPInstanceUID.Tag(), "SOP instance UID");

  ByteArray group;
  // OB: two reserved bytes and a 32-bit length.
  PutHead(group, dcm::FileMetaInformationVersion);
  Put16(group, 0);
  Put32(group, 2);
  group.insert(group.end(), {0x00, 0x01});
  PutShort(group, dcm::MediaStorageSOPClassUID, sopClass, '\0');
  PutShort(group, dcm::MediaStorageSOPInstanceUID, sopInstance, '\0');
  PutShort(group, dcm::TransferSyntaxUID, std::string(transferSyntaxUID), '\0');
  PutShort(group, dcm::ImplementationClassUID, DicomUIDPrefix() + "0", '\0');
  PutShort(group, dcm::ImplementationVersionName, std::string(kImplementationVersionName), ' ');

  ByteArray file(128, 0);
  file.insert(file.end(), {'D', 'I', 'C', 'M'});
  PutHead(file, dcm::FileMetaInformationGroupLength);
  Put16(file, 4);
  Put32(file, uint32_t(group.size()));
  file.insert(file.end(), group.begin(), group.end());
  file.insert(file.end(), dataSet.begin(), dataSet.end());
  return file;
}
