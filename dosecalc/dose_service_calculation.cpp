// The plan's calculation on a remote dose server: the Monte-Carlo server (VypoctiRVQplan) and the
// pencil-beam server (VypocetPBServ). Each gets the plan's monitor units, connects, translates
// the plan, streams the calculation, waits for every beam's dose and fills the plan's grid.
//
// The collector is declared before the client in each calculation: freeing the client cancels
// its stream and joins its reader thread, so the collector is never written after it is gone.

#include "dosecalc/dose_service_calculation.h"

#include <chrono>
#include <memory>
#include <string>

#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/progress_bar.h"
#include "core/stream.h"
#include "dosecalc/dose_service_remote.h"
#include "geometry/text_routines.h"
#include "plan/plan.h"

namespace zd = zarn::dosecalc;

namespace dose_service {

std::vector<zd::TBeamDose> CalculateBeamDoses(zd::TDoseCalcService_Client& client, zd::TBeamDoseCollector& collector,
                                              const zd::TPlan_& request, size_t n, TProgressBar* bar, int pumps) {
  // An empty request would be calculated as nothing and waited for without end.
  if (n == 0 || request.beams_size() == 0) throw EVemraError("No beam to calculate !");
  const TRemoteCalculationLimits limits = RemoteCalculationLimits();
  const std::chrono::milliseconds inactivity = limits.Inactivity;
  collector.Reset();
  client.CalculatePlan(request, collector.Callback());
  const zd::TBeamDoseCollector::TWaitEnd end = collector.Wait(n, inactivity, [bar, pumps](uint32_t progress) {
    if (bar) {
      bar->setPosition(int32_t(progress));
      bar->Forward();
    }
    for (int i = 0; i < pumps; ++i) Desktop().ProcessEvents();
  });
  limits.Pause(std::chrono::milliseconds(zd::ExtraWaitMs(n)));
  std::vector<zd::TBeamDose> doses = collector.Take();
  if (doses.size() >= n) return doses;
  // Short of the beams: say what broke, where the stream tells it.
  if (end == zd::TBeamDoseCollector::TWaitEnd::Inactive) throw EVemraError(InactivityText(inactivity));
  if (end == zd::TBeamDoseCollector::TWaitEnd::StreamClosed) {
    const std::string error = client.StreamError();
    if (!error.empty()) throw EVemraError(error);
  }
  throw EVemraError("Server calculation fault !");
}

std::string InactivityText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  std::string amount;
  if (ms > 0 && ms % 60000 == 0) {
    amount = std::to_string(ms / 60000) + " min";
  } else if (ms > 0 && ms % 1000 == 0) {
    amount = std::to_string(ms / 1000) + " s";
  } else {
    amount = std::to_string(ms) + " ms";
  }
  return "No message from the server within the inactivity limit of " + amount + " !";
}

QString ShortStringText(const uint8_t (&s)[16]) {
  const int length = std::min<int>(s[0], 15);
  return QString::fromLatin1(reinterpret_cast<const char*>(s + 1), length);
}

}  // namespace dose_service

namespace {

enum class TServer { MonteCarlo, PencilBeam };

bool RemoteCalculation(TOzarovaciPlan& plan, TServer server, TProgressBar* bar, bool DD_ex) {
  const bool pencil = server == TServer::PencilBeam;
  zd::TBeamDoseCollector collector;
  std::unique_ptr<zd::TDoseCalcService_Client> client;
  zd::TPlan_ request;
  bool result = false;
  Desktop().SetBusyCursor(true);
  try {
    if (plan.TypPlanu == _klasik) {
      if (pencil) plan.NormH = -1;
      if (!plan.Calculation_MU()) throw EVemraError("Error Calculation MUs !");
    }
    // The pencil-beam server returns doses in Gy per fraction (per total dose for a sum plan).
    if (pencil) plan.NormH = plan.TypPlanu == _sumacni ? plan.CelkovaDavka_p() : plan.DavkaNaFrakci;

    const TCommonMC mc = CommonData ? CommonData->MCdata_p() : TCommonMC{};
    if (pencil) {
      const QString host = dose_service::PencilBeamHost(dose_service::ShortStringText(mc.ServerIP_PB), GetLocalIPAddress());
      client = std::make_unique<zd::TDoseCalcService_Client>(host.toStdString(), mc.Port_PB);
      if (!client->Connect(1000)) throw EVemraError("Connection with VemraCalServer was broken !");
    } else {
      const QString host = dose_service::ShortStringText(mc.ServerIP_MC).trimmed();
      // Without an address the first call would only wait out its connect time-out.
      if (host.isEmpty() || mc.Port_MC <= 0 || mc.Port_MC > 65535)
        throw EVemraError("The Monte-Carlo server is not configured (host " + host.toStdString() + ", port " +
                          std::to_string(mc.Port_MC) + ")");
      client = std::make_unique<zd::TDoseCalcService_Client>(host.toStdString(), mc.Port_MC);
    }

    request = pencil ? plan.ConvertToPBSPplanVmr(*client) : plan.ConvertToRVQplan(*client);
    // A failed translation has written its own line.
    if (!request.plan_id().empty()) {
      const size_t n = pencil ? size_t(request.beams_size()) : size_t(std::max(plan.PocetPoli(), 0));
      if (bar) {
        bar->setMin(0);
        bar->setMax(100);
        bar->setPosition(0);
        bar->Forward();
      }
      const std::vector<zd::TBeamDose> doses =
          dose_service::CalculateBeamDoses(*client, collector, request, n, bar, pencil ? 1 : 2);
      if (!plan.NaplnDDzRVQ(doses, DD_ex)) throw EVemraError("NaplnDDzRVQ");
      result = true;
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: XOzarPlan, Function: VypoctiRVQplan; ") + e.what());
    result = false;
  }
  request.Clear();
  if (client && pencil && client->Connected(500)) client->Disconnect();
  client.reset();
  // The translation wrote the bolus and table top into the body model; no path leaves them there.
  dose_service::SwitchOutBolusAndTableTop(plan);
  Desktop().SetBusyCursor(false);
  return result;
}

}  // namespace

bool TOzarovaciPlan::VypoctiRVQplan(TProgressBar* PrgBar, bool DD_ex) {
  return RemoteCalculation(*this, TServer::MonteCarlo, PrgBar, DD_ex);
}

bool TOzarovaciPlan::VypocetPBServ(TProgressBar* PrgBar, bool DD_ex) {
  return RemoteCalculation(*this, TServer::PencilBeam, PrgBar, DD_ex);
}
