/*
 * Keeps one unowned pointer, nullptr until set, shared by both functions.
 */
#include "core/current_patient.h"

namespace {
TDataPacienta* current = nullptr;
}  // namespace

TDataPacienta* CurrentPatient() { return current; }

void SetCurrentPatient(TDataPacienta* patient) { current = patient; }
