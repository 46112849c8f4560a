// The beam's own parts: angles, collimation, accessories, release, stream record and
// destruction. What asks the owning plan (construction with an owner, the copy into a plan, the
// machine and unit look-ups) is in beam_owner.cpp.

#include "beam/beam.h"

#include "core/error_output.h"
#include "core/text_compare.h"
#include "machines/treatment_machine.h"

#include <string>

// The explicit resets fix this order; otherwise the members would go in reverse declaration order.
TBeam::~TBeam() {
  // The order in which the owned parts go.
  MLeaf.reset();
  Blocks.reset();
  IMRTSequence.reset();
  DRR.reset();
  DRN.reset();
  SimImg.reset();
  FluencniMapa.reset();
  BevRez.reset();
  Klin.reset();
  Aplikator.reset();
  MU_Time.reset();
}

// Maps the 1-based point index to a 0-based slot; for example, 2 gives 1, and 0 or 3 throw.
int TBeam::Slot(int i) {
  if (i != 1 && i != 2) throw EVemraError("Point index " + std::to_string(i) + " is not 1 or 2");
  return i - 1;
}

// --- Machine and unit (the owner-free half) ---

void TBeam::setOzrJed_p(TOzrJednotka* unit) {
  // Only a beam without an owner takes a unit here; with an owner, the call is ignored.
  if (Owner) return;
  // The unit is kept only when its machine name and radiation code equal the beam's, ignoring
  // case. A mismatch, or a unit without a machine, clears OzrJed.
  const bool matches = unit && unit->Ozr() && SameTextIgnoringCase(unit->Ozr()->Nazev, Ozar.NazevOzarovace) &&
                       SameTextIgnoringCase(unit->KodZareni, Ozar.KodZareni);
  OzrJed = matches ? unit : nullptr;
}

// --- Collimation and angles ---

void TBeam::setKolimace_p(const TKolimace& k) {
  Kolimace = k;
  // Every segment of the sequence takes the new collimator angle too.
  SetSegmentCollimatorAngle(k.Uhel);
}

// Both gantry angles and the couch angle stay as they are; only the collimator angle changes.
void TBeam::setUhelKol_p(double angle) { SetUhly(Uhel.PocG, Uhel.KoncG, Uhel.PocStul, angle); }

void TBeam::setUhel_p(const TUhly& U) {
  Uhel = U;
  // Every segment takes the start gantry, even when U.KoncG differs.
  SetSegmentGantry(U.PocG);
}

void TBeam::ApplyAngles(double PocG, double KoncG, double PocStul, double KoncStul, int8_t SmerKyvu) {
  Uhel.PocG = PocG;
  Uhel.KoncG = KoncG;
  Uhel.PocStul = PocStul;
  Uhel.KoncStul = KoncStul;
  Uhel.SmerKyvu = SmerKyvu;
  // Outside KYV a beam has a single gantry angle. For example, a start of 90 with an end of 180
  // becomes 90 and 90, and each segment takes 90.
  if (TechnikaOzareni != KYV) {
    Uhel.KoncG = Uhel.PocG;
    SetSegmentGantry(Uhel.PocG);
  }
}

// KoncStul and SmerKyvu are kept from the current angles.
void TBeam::SetUhly(double PUhelRamene, double KUhelRamene, double UhelStolu, double UhelKolimatoru) {
  Kolimace.Uhel = UhelKolimatoru;
  ApplyAngles(PUhelRamene, KUhelRamene, UhelStolu, Uhel.KoncStul, int8_t(Uhel.SmerKyvu));
}

void TBeam::SetSegmentGantry(double a) {
  if (!IMRTSequence || IMRTSequence->PocetSeg < 1) return;
  // assign also resizes Gantry to PocetSeg entries, whatever its size was.
  IMRTSequence->Gantry.assign(size_t(IMRTSequence->PocetSeg), float(a));
}

void TBeam::SetSegmentCollimatorAngle(double a) {
  if (!IMRTSequence || IMRTSequence->PocetSeg < 1) return;
  for (TKolimace& k : IMRTSequence->Kolimace) k.Uhel = a;
}

// --- Accessories and release ---

void TBeam::setBlocks_p(std::unique_ptr<TBlocks> v) {
  Blocks.reset();
  FluencniMapa.reset();  // it no longer fits the field
  Blocks = std::move(v);
  // With no blocks the tray factor is 1. With blocks on a unit that is not electron, it is the
  // unit's tray factor; otherwise FKolimZav keeps its value.
  if (!Blocks) {
    FKolimZav = 1.0;
  } else if (OzrJed && OzrJed->Zareni_p() != elektrony) {
    FKolimZav = OzrJed->TrayFactor_p();
  }
}

// Each release method here catches and reports the error instead of letting an exception out of a
// part's destruction.
void TBeam::UvolniFlMapu() {
  try {
    FluencniMapa.reset();
  } catch (const std::exception& e) {
    ReportError("Class", "TBeam", "method", "UvolniFlMapu", e.what());
  }
}

void TBeam::UvolniDRR() {
  try {
    DRR.reset();
    DRN.reset();
    SimImg.reset();
  } catch (const std::exception& e) {
    ReportError("Class", "TBeam", "method", "UvolniDRR", e.what());
  }
}

void TBeam::UvolniBloky() {
  try {
    Blocks.reset();
  } catch (const std::exception& e) {
    ReportError("Class", "TBeam", "method", "UvolniBloky", e.what());
  }
}

void TBeam::UvolniMLC() {
  try {
    MLeaf.reset();
  } catch (const std::exception& e) {
    ReportError("Class", "TBeam", "method", "UvolniMLC", e.what());
  }
}

// --- Stream record ---

namespace {

// The beam record has no version markers: every field is part of it, so a record that ends
// before its last field is damaged.
template <class T>
void Need(TStreamReader& F, T& v, const char* field) {
  // For example, a record cut off inside the angles throws "Beam record ends before its angles".
  if (!F.read(v)) throw EStreamError(std::string("Beam record ends before its ") + field);
}

void NeedString(TStreamReader& F, QString& s, const char* field) {
  if (!F.readString(s)) throw EStreamError(std::string("Beam record ends before its ") + field);
}

void NeedPoint(TStreamReader& F, T3DPointR& p, const char* field) {
  Need(F, p.x, field);
  Need(F, p.y, field);
  Need(F, p.z, field);
}

void WritePoint(TStreamWriter& F, const T3DPointR& p) {
  F.write(p.x);
  F.write(p.y);
  F.write(p.z);
}

// A flag (present when 1 or more), then the record. A sub-record whose loader gives none fails
// the beam.
template <class T, class Loader>
void LoadOptional(TStreamReader& F, std::unique_ptr<T>& target, const char* what, Loader load) {
  int32_t flag = 0;
  Need(F, flag, what);
  // A flag of 0 or less means absent, and target keeps what it held, which is null on a freshly
  // made beam.
  if (flag < 1) return;
  target = load(F);
  if (!target) throw EStreamError(std::string("The beam's ") + what + " could not be read");
}

template <class T>
void SaveOptional(TStreamWriter& F, const T* o) {
  // Writes the 1 or 0 flag that LoadOptional reads.
  F.write<int32_t>(o ? 1 : 0);
  if (o) o->Save(F);
}

}  // namespace

// Reads the fields in exactly the order Save writes them; a change to one must be made to the
// other. The new beam has no owner and no unit.
std::unique_ptr<TBeam> TBeam::Load(TStreamReader& F) {
  auto b = std::make_unique<TBeam>(nullptr);
  b->LoadBase(F);
  uint8_t plane = 0;
  Need(F, plane, "slice plane");
  b->Rez.Rovina = TypRoviny(plane);
  // Seven padding bytes follow the plane byte, matching writeZeros(7) in Save.
  F.skip(7);
  Need(F, b->Rez.Souradnice, "slice coordinate");
  NeedString(F, b->Ozar.NazevOzarovace, "machine name");
  NeedString(F, b->Ozar.KodZareni, "radiation code");
  Need(F, b->Cislo, "number");
  NeedString(F, b->Nazev, "name");
  uint8_t byte = 0;
  Need(F, byte, "shape");
  b->Tvar = TTvar(byte);
  Need(F, byte, "technique");
  b->TechnikaOzareni = TTechnikaOzareni(byte);
  Need(F, b->Kolimace.Rozmer.X1, "jaws");
  Need(F, b->Kolimace.Rozmer.X2, "jaws");
  Need(F, b->Kolimace.Rozmer.Y1, "jaws");
  Need(F, b->Kolimace.Rozmer.Y2, "jaws");
  Need(F, b->Kolimace.Uhel, "collimator angle");
  Need(F, b->OK, "OK");
  Need(F, b->OS, "OS");
  // The point arrays have fixed sizes, so no counts are stored; each point is three coordinates.
  for (T3DPointR& p : b->BodVstupuCP) NeedPoint(F, p, "entry points");
  for (T3DPointR& p : b->BodVystupuCP) NeedPoint(F, p, "exit points");
  for (T3DPointR& p : b->BodVstupuCPU) NeedPoint(F, p, "user entry points");
  NeedPoint(F, b->BodCP, "isocentre");
  NeedPoint(F, b->BodCPS, "central point");
  Need(F, b->Uhel.PocG, "angles");
  Need(F, b->Uhel.KoncG, "angles");
  Need(F, b->Uhel.PocStul, "angles");
  Need(F, b->Uhel.KoncStul, "angles");
  Need(F, b->Uhel.SmerKyvu, "angles");
  uint32_t filler = 0;
  // Four padding bytes after the angles, written as zeros by Save.
  Need(F, filler, "angles");
  LoadOptional(F, b->Klin, "wedge", [](TStreamReader& r) { return TKlFiltr::Load(r); });
  LoadOptional(F, b->Aplikator, "applicator", [](TStreamReader& r) { return TElAplikator::Load(r); });
  Need(F, b->VahovyFaktor, "weight");
  Need(F, b->KoefSumPlanu, "sum-plan coefficient");
  Need(F, b->XZaloha, "reserve value");
  Need(F, b->FKolimZav, "tray factor");
  Need(F, b->PocetFrakci, "fractions");
  LoadOptional(F, b->MU_Time, "MU record", [](TStreamReader& r) { return TMU_Cas::Load(r); });
  for (T3DPointR& p : b->Focus) NeedPoint(F, p, "focus");
  LoadOptional(F, b->MLeaf, "leaf set", [](TStreamReader& r) { return TMLeaf::Load(r); });
  LoadOptional(F, b->Blocks, "block set", [](TStreamReader& r) { return TBlocks::Load(r); });
  LoadOptional(F, b->IMRTSequence, "segment sequence", [](TStreamReader& r) { return TIMRTSequence::Load(r); });
  LoadOptional(F, b->DRR, "DRR", [](TStreamReader& r) { return TDRR::Load(r); });
  LoadOptional(F, b->DRN, "DRN", [](TStreamReader& r) { return TDRR::Load(r); });
  LoadOptional(F, b->SimImg, "simulator image", [](TStreamReader& r) { return TSimImg::Load(r); });
  LoadOptional(F, b->FluencniMapa, "fluence map", [](TStreamReader& r) { return TFluencniMapa::Load(r); });
  return b;
}

void TBeam::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeEnum8(Rez.Rovina);
  F.writeZeros(7);
  F.write(Rez.Souradnice);
  F.writeString(Ozar.NazevOzarovace);
  F.writeString(Ozar.KodZareni);
  F.write(Cislo);
  F.writeString(Nazev);
  F.writeEnum8(Tvar);
  F.writeEnum8(TechnikaOzareni);
  F.write(Kolimace.Rozmer.X1);
  F.write(Kolimace.Rozmer.X2);
  F.write(Kolimace.Rozmer.Y1);
  F.write(Kolimace.Rozmer.Y2);
  F.write(Kolimace.Uhel);
  F.write(OK);
  F.write(OS);
  for (const T3DPointR& p : BodVstupuCP) WritePoint(F, p);
  for (const T3DPointR& p : BodVystupuCP) WritePoint(F, p);
  for (const T3DPointR& p : BodVstupuCPU) WritePoint(F, p);
  WritePoint(F, BodCP);
  WritePoint(F, BodCPS);
  F.write(Uhel.PocG);
  F.write(Uhel.KoncG);
  F.write(Uhel.PocStul);
  F.write(Uhel.KoncStul);
  F.write(Uhel.SmerKyvu);
  F.writeZeros(4);
  SaveOptional(F, Klin.get());
  SaveOptional(F, Aplikator.get());
  F.write(VahovyFaktor);
  F.write(KoefSumPlanu);
  F.write(XZaloha);
  F.write(FKolimZav);
  F.write(PocetFrakci);
  SaveOptional(F, MU_Time.get());
  for (const T3DPointR& p : Focus) WritePoint(F, p);
  SaveOptional(F, MLeaf.get());
  SaveOptional(F, Blocks.get());
  SaveOptional(F, IMRTSequence.get());
  // An image of a single segment is never stored; the beam keeps it.
  SaveOptional(F, DRR && DRR->SegNo_p() > 0 ? nullptr : DRR.get());
  SaveOptional(F, DRN.get());
  SaveOptional(F, SimImg.get());
  SaveOptional(F, FluencniMapa.get());
}

// --- Copy: the parts every copy carries ---

void TBeam::CopyPlanParts(TBeam& c) {
  // Only a copy into a plan carries the unit-bound parts; the unit is already set.
  auto need = [](auto p, const char* what) {
    // A part whose copy comes back null stops the whole copy with an error naming that part.
    if (!p) throw EVemraError(std::string("The beam's ") + what + " could not be copied");
    return p;
  };
  if (MU_Time) c.MU_Time = need(MU_Time->Copy(), "MU record");
  if (MLeaf) {
    c.MLeaf = need(MLeaf->Kopie(), "leaf set");
    // The copied leaf set uses the MLC of the copy's own unit's machine, not the source's; without
    // one, it has none.
    c.MLeaf->MLC = c.OzrJed && c.OzrJed->Ozr() ? c.OzrJed->Ozr()->MLC.get() : nullptr;
  }
  if (Blocks) c.Blocks = need(Blocks->Copy(), "block set");
  if (IMRTSequence) c.IMRTSequence = need(IMRTSequence->Copy(), "segment sequence");
  if (DRR) {
    c.DRR = need(DRR->Copy(), "DRR");
    // The copy gets an empty SOPI_UID, while the source keeps its own.
    c.DRR->setSOPI_UID_p(QString());
  }
  if (DRN) c.DRN = need(DRN->Copy(), "DRN");
  if (SimImg) {
    c.SimImg = need(SimImg->Copy(), "simulator image");
    c.SimImg->setSOPI_UID_p(QString());
  }
  if (FluencniMapa) c.FluencniMapa = need(FluencniMapa->Copy(), "fluence map");
  // The view is copied for c, so it belongs to the new beam.
  if (BevRez) c.BevRez = need(BevRez->Copy(&c), "beam's-eye view");
}
