// The plan's translation into the dose service's request. Until it is built, each translation
// writes one line and gives an empty plan_id, on which the calculation stops.

#include "core/error_output.h"
#include "dosecalc/dose_service_client.h"
#include "dosecalc/proto/dose_service.pb.h"
#include "plan/plan.h"

using zarn::dosecalc::IDoseCalcService_Client;
using zarn::dosecalc::TPlan_;

TPlan_ TOzarovaciPlan::ConvertToPBSPplanVmr(IDoseCalcService_Client&) {
  ReportClassError("TOzarovaciPlan", "ConvertToPBSPplanVmr", "plan conversion not available");
  return TPlan_();
}

TPlan_ TOzarovaciPlan::ConvertToRVQplan(IDoseCalcService_Client&) {
  ReportClassError("TOzarovaciPlan", "ConvertToRVQplan", "plan conversion not available");
  return TPlan_();
}
