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

// --- Monitor units and beam weights ---

bool TOzarovaciPlan::VypocetOzrCasu() {
  NotAvailable("VypocetOzrCasu");
  return false;
}

bool TOzarovaciPlan::IMRT_MU() {
  NotAvailable("IMRT_MU");
  return false;
}

double TOzarovaciPlan::MU_DoseInPointSegField(TBeam*, const T3DPointR&) {
  NotAvailable("MU_DoseInPointSegField");
  return -1.0;
}

double TOzarovaciPlan::DoseInPointFromConformField_MU(TBeam*, const T3DPointR&) {
  NotAvailable("DoseInPointFromConformField_MU");
  return -1.0;
}

bool TOzarovaciPlan::VypocetVahPoli() {
  NotAvailable("VypocetVahPoli");
  return false;
}
