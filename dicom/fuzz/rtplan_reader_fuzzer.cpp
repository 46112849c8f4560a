// Reads arbitrary bytes as an RT Plan data set into a fresh plan on the phantom: no reading may
// crash, read outside the data, leak or allocate without bound. Input: one byte choosing the
// transfer syntax (even: implicit, odd: explicit VR little endian), then the data set.
#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "ct/tests/phantom_study.h"
#include "dicom/data_elements.h"
#include "dicom/rtplan_reader.h"
#include "plan/plan.h"

#include <cstdint>
#include <memory>

namespace {

struct Setting {
  std::unique_ptr<TCTStudy> study;
  std::unique_ptr<TXOzarovac> machine;
  Setting() {
    error_output::SetSink([](const std::string&) {});
    CommonData = std::make_unique<TCommonData>();
    study = phantom_study::BuildWithoutModel();
    machine = default_linacs::OstrelHD();
    for (int32_t i = 0; i < machine->PocetSvazku(); ++i) machine->Svazek(i)->MultileafCol = true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static Setting setting;
  if (size < 1) return 0;
  const std::string_view ts = (bytes[0] & 1) ? kExplicitVRLittleEndian : kImplicitVRLittleEndian;
  TOzarovaciPlan plan(setting.study.get(), setting.machine.get(), QString(), QString(), _klasik, nullptr);
  T3DPointR iso{};
  double sum = 0, dpf = 0;
  OzarPlan_Z_DCMRTPlanu(ByteView(bytes + 1, size - 1), ts, &plan, setting.study.get(), iso, sum, dpf);
  return 0;
}
