// The plan's dose methods whose engines are not built yet: each writes one line and takes the
// failure path its callers already handle.

#include "core/error_output.h"
#include "plan/plan.h"

namespace {

void NotAvailable(const char* routine) {
  ReportClassError("TOzarovaciPlan", routine, "dose calculation not available");
}

}  // namespace

bool TOzarovaciPlan::VypocetStruktura(const QString& IDStr, TProgressBar*) {
  // The failure path of the structure calculation: the histogram it would fill goes.
  if (KolekceHistogramu) KolekceHistogramu->DelHistogram(IDStr);
  error_output::WriteLine(std::string_view("Class: TOzarovaciPlan, Function: VypocetStruktura; Error: dose calculation not available"));
  return false;
}

std::unique_ptr<T2D_DoseField> TOzarovaciPlan::_2D_DoseField(const TCTRez&) {
  NotAvailable("_2D_DoseField");
  return nullptr;
}

// --- The dose service ---

bool TOzarovaciPlan::VypoctiRVQplan(TProgressBar*, bool) {
  NotAvailable("VypoctiRVQplan");
  return false;
}

bool TOzarovaciPlan::VypocetPBServ(TProgressBar*, bool) {
  NotAvailable("VypocetPBServ");
  return false;
}
