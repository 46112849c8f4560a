// Drives the association engine with what a peer might send: the first byte chooses the export
// list, the rest is the byte stream from the peer, cut into PDUs as the TCP client reads them.
// Every run must keep the rules of association_script.h: nothing after our release request or an
// abort, no store without instance UID, nothing counted as delivered that was not asked for, no
// success without every object answered and the association released.
#include "dicom/data_elements.h"
#include "dicom/fuzz/association_script.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

ByteArray PlanPacket(const std::string& uid) {
  ByteArray ds;
  AppendByteArray(ds, CreateDCMElement("(0008,0016)", "UI", "1.2.840.10008.5.1.4.1.1.481.5", kImplicitVRLittleEndian, true));
  if (!uid.empty()) AppendByteArray(ds, CreateDCMElement("(0008,0018)", "UI", QString::fromStdString(uid), kImplicitVRLittleEndian, true));
  AppendByteArray(ds, CreateDCMElement("(0010,0020)", "LO", "1234561234", kImplicitVRLittleEndian, true));
  ByteArray packet = CreatePDataHeader(ds.size(), kRTPlanContext, kLastDataSetFragment);
  AppendByteArray(packet, ds);
  return packet;
}

// Bits 0-1: 0 a verification, else that many RT Plans; bit 2: the last plan has no instance UID.
std::unique_ptr<TVemraList> ExportList(uint8_t choice) {
  auto list = std::make_unique<TVemraList>();
  const int plans = choice & 0x03;
  if (plans == 0) {
    auto o = std::make_unique<TDCMObj>();
    o->DCMTyp = ECHO_R;
    o->PCID = kVerificationContext;
    list->Add(std::move(o));
    return list;
  }
  for (int k = 0; k < plans; ++k) {
    auto o = std::make_unique<TDCMObj>();
    o->DCMTyp = RT_Plan_T;
    o->PCID = kRTPlanContext;
    const bool withoutUID = (choice & 0x04) && k == plans - 1;
    o->Data = PlanPacket(withoutUID ? std::string() : "1.2.826.0.1.3680043.2.4." + std::to_string(k + 1));
    list->Add(std::move(o));
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace association_script;
  if (size < 1) return 0;
  const std::unique_ptr<TVemraList> list = ExportList(bytes[0]);
  SilentObserver observer;
  RecordingLink link;
  TAssociationEngine engine(observer, link, *list, "PEER", "127.0.0.1");
  engine.Start("VEMRA", kImplicitVRLittleEndian);
  Feed(engine, ByteView(bytes + 1, size - 1));
  const std::string broken = Check(engine, link, *list);
  if (!broken.empty()) {
    std::fprintf(stderr, "association rule broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
