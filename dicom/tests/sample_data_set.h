#pragma once
// The RT Plan data set the association tests and benchmark send (no test framework needed).

#include "dicom/byte_buffer.h"
#include "dicom/data_elements.h"

#include <QString>

#include <string>

inline const std::string kRTPlanClass = "1.2.840.10008.5.1.4.1.1.481.5";
inline const std::string kImplicit(kImplicitVRLittleEndian);

// An RT Plan data set in implicit VR little endian with a private filler element that brings it to
// about totalSize bytes.
inline ByteArray RTPlanDataSet(const std::string& instanceUID, size_t totalSize = 0) {
  ByteArray ds;
  auto add = [&](const char* tag, const char* vr, const QString& value) {
    AppendByteArray(ds, CreateDCMElement(tag, vr, value, kImplicit, true));
  };
  add("(0008,0016)", "UI", QString::fromStdString(kRTPlanClass));
  add("(0008,0018)", "UI", QString::fromStdString(instanceUID));
  add("(0008,0060)", "CS", "RTPLAN");
  add("(0009,0010)", "LO", "VEMRA TEST");
  const size_t fillerAt = ds.size();
  add("(0010,0010)", "PN", "Acceptance^Checks");
  add("(0010,0020)", "LO", "1234561234");
  // An archive files every object under its study and series.
  add("(0020,000D)", "UI", QString::fromStdString(instanceUID + ".1"));
  add("(0020,000E)", "UI", QString::fromStdString(instanceUID + ".2"));
  add("(300A,0002)", "SH", "QA strips");
  if (totalSize > ds.size() + 8) {
    // The private filler keeps the tags in ascending order.
    const size_t n = (totalSize - ds.size() - 8) & ~size_t(1);
    ByteArray filler(n);
    for (size_t i = 0; i < n; ++i) filler[i] = uint8_t(i * 7 + i / 251);
    const ByteArray element = CreateDCMElementBin("(0009,1001)", "OB", filler, kImplicit);
    ds.insert(ds.begin() + long(fillerAt), element.begin(), element.end());
  }
  return ds;
}

