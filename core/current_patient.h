#pragma once
// The patient in work: one program-wide reference to the patient record the user has open, read by
// the RT object writers (birth date, sex, second ID). None while no patient is open, which is how
// the acceptance-test application always runs. The record is not owned here: whoever opens the
// patient keeps it alive until it sets the reference back to none. Read and set on the GUI thread.

class TDataPacienta;

TDataPacienta* CurrentPatient();
void SetCurrentPatient(TDataPacienta* patient);
