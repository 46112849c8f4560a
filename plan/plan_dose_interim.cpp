// The plan's dose methods whose engines are not built yet: each writes one line and takes the
// failure path its callers already handle.

#include "core/error_output.h"
#include "plan/plan.h"

namespace {

void NotAvailable(const char* routine) {
  ReportClassError("TOzarovaciPlan", routine, "dose calculation not available");
}

}  // namespace

// --- The dose service ---

bool TOzarovaciPlan::VypoctiRVQplan(TProgressBar*, bool) {
  NotAvailable("VypoctiRVQplan");
  return false;
}

bool TOzarovaciPlan::VypocetPBServ(TProgressBar*, bool) {
  NotAvailable("VypocetPBServ");
  return false;
}
