/*
 * Reads and writes the stored fields of the margins and the patient information in one fixed
 * order, so Load must read exactly what Save writes. The DICOM object reads back only its base
 * word.
 */
#include "core/patient_info.h"

// --- TExpanze ---

std::unique_ptr<TExpanze> TExpanze::Load(TStreamReader& F) {
  auto o = std::make_unique<TExpanze>();
  F.read(o->Hlava);
  F.read(o->Nohy);
  F.read(o->Vlevo);
  F.read(o->Vpravo);
  return o;
}

void TExpanze::Save(TStreamWriter& F) const {
  F.write(Hlava);
  F.write(Nohy);
  F.write(Vlevo);
  F.write(Vpravo);
}

std::unique_ptr<TExpanze> TExpanze::Copy() const { return std::make_unique<TExpanze>(*this); }

// --- TPacInfo ---

std::unique_ptr<TPacInfo> TPacInfo::Load(TStreamReader& F) {
  auto o = std::make_unique<TPacInfo>();
  F.readString(o->FirstName);
  F.readString(o->SecondName);
  F.readString(o->MidleName);
  F.readString(o->Titul);
  F.readString(o->ID2);
  F.readString(o->Diagnoza);
  F.readEnum8(o->Sex);
  F.read(o->DatumNarozeni);
  F.read(o->Stanice);
  F.readString(o->JmenoStanice);
  // The marker opens the optional group; a record whose marker is below 1 has no approval state
  // and keeps 0.
  if (F.readMarker() >= 1) {
    F.read(o->StudieSchvaleny);
    F.readMarker();  // end of the groups this version knows
  }
  return o;
}

void TPacInfo::Save(TStreamWriter& F) const {
  F.writeString(FirstName);
  F.writeString(SecondName);
  F.writeString(MidleName);
  F.writeString(Titul);
  F.writeString(ID2);
  F.writeString(Diagnoza);
  F.writeEnum8(Sex);
  F.write(DatumNarozeni);
  F.write(Stanice);
  F.writeString(JmenoStanice);
  // Marker 1 opens the approval group and the trailing 0 closes it, which is the order Load reads
  // them in.
  F.write<int32_t>(1);
  F.write(StudieSchvaleny);
  F.write<int32_t>(0);
}

// --- TDCMObj ---

std::unique_ptr<TDCMObj> TDCMObj::Load(TStreamReader& F) {
  auto o = std::make_unique<TDCMObj>();
  o->LoadBase(F);
  return o;
}
