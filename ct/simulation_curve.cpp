/*
 * Reads, writes and copies one simulation curve record. Load must read the fields in exactly the
 * order Save writes them: base fields, points, colour, name, the two flags, plane, coordinate,
 * then the shift behind marker 1 and a closing 0 word. Copy duplicates every field and marks the
 * result initialised.
 */
#include "ct/simulation_curve.h"

std::unique_ptr<TSimulKrivka> TSimulKrivka::Load(TStreamReader& F) {
  auto k = std::make_unique<TSimulKrivka>();
  k->LoadBase(F);
  F.readArray(k->Krivka);
  F.read(k->Color);
  F.readString(k->Nazev);
  F.readBool(k->SimImg);
  F.readBool(k->Visible);
  F.readEnum8(k->Rovina);
  F.read(k->Sourad);
  // Only the marker 1 announces the shift; any other value ends the record.
  if (F.readMarker() == 1) {
    F.read(k->SimShift);
    F.get<int32_t>();  // end marker, value ignored
  }
  return k;
}

void TSimulKrivka::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeArray(Krivka);
  F.write(Color);
  F.writeString(Nazev);
  F.writeBool(SimImg);
  F.writeBool(Visible);
  F.writeEnum8(Rovina);
  F.write(Sourad);
  F.write<int32_t>(1);
  F.write(SimShift);
  F.write<int32_t>(0);
}

std::unique_ptr<TSimulKrivka> TSimulKrivka::Copy() const {
  auto k = std::make_unique<TSimulKrivka>(*this);
  k->ObjType = 0;
  k->inicializovan = true;
  return k;
}
