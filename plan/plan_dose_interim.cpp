// The plan's dose-calculation methods until the dose calculation is built: each writes one line
// and takes the failure path its callers already handle.

#include "core/error_output.h"
#include "plan/plan.h"

namespace {

void NotAvailable(const char* routine) {
  ReportClassError("TOzarovaciPlan", routine, "dose calculation not available");
}

}  // namespace

bool TOzarovaciPlan::VypocetKoefSumPlanu() {
  NotAvailable("VypocetKoefSumPlanu");
  return false;
}

double TOzarovaciPlan::DavkaBodOdPole(TBeam*, const T3DPointR&) {
  NotAvailable("DavkaBodOdPole");
  return -1.0;
}

double TOzarovaciPlan::DavkaBod_BezLI(const T3DPointR&) {
  NotAvailable("DavkaBod_BezLI");
  return -1.0;
}

double TOzarovaciPlan::DoseInPointFromAllFields(const T3DPointR&) {
  NotAvailable("DoseInPointFromAllFields");
  return 0.0;
}

double TOzarovaciPlan::DavkaBod(const T3DPointR&) {
  NotAvailable("DavkaBod");
  return -1.0;
}

void TOzarovaciPlan::_SwitchExternalDD(bool, TProgressBar*) { NotAvailable("_SwitchExternalDD"); }

bool TOzarovaciPlan::_3DVypocet(TProgressBar*) {
  NotAvailable("_3DVypocet");
  return false;
}
