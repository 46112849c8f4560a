/*
 * Reads, writes and copies the stored accessory records. Each Load builds a fresh object, reads
 * the base part through LoadBase, then reads the fields in a fixed order. Each Save writes the
 * base part and the same fields in that same order, so a change to one must be mirrored in the
 * other. Block and wedge records close with a zero int32 that Load consumes as a marker; the other
 * records have none.
 */
#include "core/accessories.h"

// --- TBlok ---

std::unique_ptr<TBlok> TBlok::Load(TStreamReader& F) {
  auto o = std::make_unique<TBlok>();
  o->LoadBase(F);
  F.readBool(o->Negativ);
  F.read(o->VahovyFaktor);
  F.readArray(o->Hranice);
  F.readMarker();  // end of the first version; later groups would follow a marker 1
  return o;
}

void TBlok::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeBool(Negativ);
  F.write(VahovyFaktor);
  F.writeArray(Hranice);
  // The terminating zero that Load's readMarker consumes; if either side drops it, the stream is
  // read out of step.
  F.write<int32_t>(0);
}

// Copies only the class's own fields; the copy keeps the constructor's state, ObjType 0 and
// inicializovan false.
std::unique_ptr<TBlok> TBlok::Copy() const {
  auto o = std::make_unique<TBlok>();
  o->Negativ = Negativ;
  o->VahovyFaktor = VahovyFaktor;
  o->Hranice = Hranice;
  return o;
}

// --- TKlFiltr ---

std::unique_ptr<TKlFiltr> TKlFiltr::Load(TStreamReader& F) {
  auto o = std::make_unique<TKlFiltr>();
  o->LoadBase(F);
  F.readEnum8(o->DruhKlinu);
  F.readString(o->Kod);
  F.readEnum8(o->OrientaceZ);
  F.readEnum8(o->PocetPozic);
  F.read(o->wa);
  F.read(o->MaxPole);
  F.readEnum8(o->Pozice);
  F.read(o->TF);
  // Same end marker as for blocks, written by Save after TF.
  F.readMarker();
  return o;
}

void TKlFiltr::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeEnum8(DruhKlinu);
  F.writeString(Kod);
  F.writeEnum8(OrientaceZ);
  F.writeEnum8(PocetPozic);
  F.write(wa);
  F.write(MaxPole);
  F.writeEnum8(Pozice);
  F.write(TF);
  F.write<int32_t>(0);
}

std::unique_ptr<TKlFiltr> TKlFiltr::Copy() const {
  auto o = std::make_unique<TKlFiltr>();
  o->DruhKlinu = DruhKlinu;
  o->Kod = Kod;
  o->OrientaceZ = OrientaceZ;
  o->PocetPozic = PocetPozic;
  o->wa = wa;
  o->MaxPole = MaxPole;
  o->Pozice = Pozice;
  o->TF = TF;
  return o;
}

TPointR TKlFiltr::GetMaxF() const {
  const bool mountedInOut = OrientaceZ == WIN || OrientaceZ == WOUT;
  const bool mountedSide = OrientaceZ == WLeft || OrientaceZ == WRight;
  const bool turnedInOut = Pozice == WIN || Pozice == WOUT;
  const bool turnedSide = Pozice == WLeft || Pozice == WRight;
  // Swaps only for four-position wedges turned onto the other axis: mounted WIN and turned WLeft,
  // MaxPole 200 x 150 gives 150 x 200. Any other count of positions keeps MaxPole as stored.
  if (PocetPozic == Ctyri && ((mountedInOut && turnedSide) || (mountedSide && turnedInOut))) {
    return {MaxPole.Y, MaxPole.X};
  }
  return MaxPole;
}

// Follows the mounting only and ignores Pozice: WIN or WOUT gives MaxPole.Y, every other
// orientation MaxPole.X.
double TKlFiltr::GetMaxFWD() const { return OrientaceZ == WIN || OrientaceZ == WOUT ? MaxPole.Y : MaxPole.X; }

// --- TElAplikator ---

std::unique_ptr<TElAplikator> TElAplikator::Load(TStreamReader& F) {
  // No end marker for applicators, unlike blocks and wedges; the record ends with Hm.
  auto o = std::make_unique<TElAplikator>();
  o->LoadBase(F);
  F.readString(o->NazevApl);
  F.read(o->TvarApl);
  F.read(o->VelPole);
  F.read(o->EPole);
  F.read(o->Hm);
  return o;
}

void TElAplikator::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(NazevApl);
  F.write(TvarApl);
  F.write(VelPole);
  F.write(EPole);
  F.write(Hm);
}

std::unique_ptr<TElAplikator> TElAplikator::Copy() const {
  auto o = std::make_unique<TElAplikator>();
  o->NazevApl = NazevApl;
  o->TvarApl = TvarApl;
  o->VelPole = VelPole;
  o->EPole = EPole;
  o->Hm = Hm;
  return o;
}

// --- TAbsDavka ---

std::unique_ptr<TAbsDavka> TAbsDavka::Load(TStreamReader& F) {
  // Datum is read as a plain double, just as Save writes it.
  auto o = std::make_unique<TAbsDavka>();
  o->LoadBase(F);
  F.read(o->RefField);
  F.read(o->D);
  F.read(o->Datum);
  return o;
}

void TAbsDavka::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.write(RefField);
  F.write(D);
  F.write(Datum);
}

std::unique_ptr<TAbsDavka> TAbsDavka::Copy() const {
  auto o = std::make_unique<TAbsDavka>();
  o->RefField = RefField;
  o->D = D;
  o->Datum = Datum;
  return o;
}

// --- TMU_Cas ---

std::unique_ptr<TMU_Cas> TMU_Cas::Load(TStreamReader& F) {
  auto o = std::make_unique<TMU_Cas>();
  o->LoadBase(F);
  F.read(o->Top);
  F.read(o->Twg);
  F.read(o->MUo);
  F.read(o->MUw);
  F.read(o->RD);
  return o;
}

void TMU_Cas::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.write(Top);
  F.write(Twg);
  F.write(MUo);
  F.write(MUw);
  F.write(RD);
}

std::unique_ptr<TMU_Cas> TMU_Cas::Copy() const {
  auto o = std::make_unique<TMU_Cas>();
  o->Top = Top;
  o->Twg = Twg;
  o->MUo = MUo;
  o->MUw = MUw;
  o->RD = RD;
  return o;
}

// --- TPoziceStolu ---

std::unique_ptr<TPoziceStolu> TPoziceStolu::Load(TStreamReader& F) {
  // Table positions have Load and Save but no Copy.
  auto o = std::make_unique<TPoziceStolu>();
  o->LoadBase(F);
  F.readBool(o->StulRelat);
  F.read(o->CisloPole);
  F.read(o->StulVert);
  F.read(o->StulLong);
  F.read(o->StulLat);
  F.read(o->StulRot);
  return o;
}

// The field order must stay that of Load: the relative flag, the beam number, then the three
// offsets and the rotation.
void TPoziceStolu::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeBool(StulRelat);
  F.write(CisloPole);
  F.write(StulVert);
  F.write(StulLong);
  F.write(StulLat);
  F.write(StulRot);
}
