/*
 * Reads and writes a slice's stream record, deep-copies slices, and picks, replaces and measures
 * their image matrices. Load follows Save field for field. After the direction cosines come three
 * groups, each behind a marker: windows, orientation text, and per-modality windows, closed by a 0
 * word. A record that stops early fills the rest with defaults of a stored slice. Each matrix is
 * owned by one unique_ptr slot. The contrast-enhanced matrix is copied but never stored, and
 * SetAHE builds it on first use.
 */
#include "ct/slice.h"

#include "core/error_output.h"

#include <cmath>
#include <string>

TCTRez::~TCTRez() = default;

// --- Stream record --------------------------------------------------------------------------

namespace {

// A matrix behind a presence flag: the record follows only when the flag is above 0.
std::unique_ptr<TCTMaticeObjekt> LoadFlaggedMatrix(TStreamReader& F) {
  // Save writes only 1 or 0, but any positive flag counts as present.
  if (F.get<int32_t>(0) > 0) return TCTMaticeObjekt::Load(F);
  return nullptr;
}

void SaveFlaggedMatrix(const TCTMaticeObjekt* m, TStreamWriter& F) {
  F.write<int32_t>(m ? 1 : 0);
  if (m) m->Save(F);
}

}  // namespace

std::unique_ptr<TCTRez> TCTRez::Load(TStreamReader& F) {
  auto r = std::make_unique<TCTRez>();
  r->LoadBase(F);
  F.readBool(r->Rekonstrukce);
  F.readEnum8(r->IdentifikaceRezu.Rovina);
  // These seven bytes pair with writeZeros(7) in Save. Skipping them keeps the coordinate and
  // every later field aligned.
  uint8_t padding[7];
  F.readRaw(padding, sizeof padding);
  F.read(r->IdentifikaceRezu.Souradnice);
  r->ObrysyStruktur.LoadItems(ClassRefOf<TObrysStruktury>(), F);
  r->CTMaticeRaw = LoadFlaggedMatrix(F);
  LoadFlaggedMatrix(F);  // the contrast view is never kept: a stored one is read and dropped
  r->CTMaticePaint = LoadFlaggedMatrix(F);
  r->PETMatice = LoadFlaggedMatrix(F);
  r->NMRMatice = LoadFlaggedMatrix(F);
  F.readString(r->Popis);
  F.readString(r->SOPI_UID);
  F.readString(r->FR_UID);
  F.readString(r->SerI_UID);
  F.read(r->LeftTop.X);
  F.read(r->LeftTop.Y);
  F.read(r->xxxx.X);
  F.read(r->xxxx.Y);
  F.readEnum8(r->ImgDev);
  F.read(r->Rescale_a);
  F.read(r->Rescale_b);
  F.read(r->kV);
  F.read(r->TlRezu);
  F.readString(r->Lokalizace);
  F.read(r->SVRadek.x);
  F.read(r->SVRadek.y);
  F.read(r->SVRadek.z);
  F.read(r->SVSloupec.x);
  F.read(r->SVSloupec.y);
  F.read(r->SVSloupec.z);

  // Fields of later versions, each group behind a marker. Records without them take the
  // defaults of a stored slice (650/1500), not those of a new one.
  const auto defaultOtherWindows = [&r] {
    r->WndCenterCTPaint = r->WndCenterNMR = r->WndCenterPET = 650;
    r->WndWidthCTPaint = r->WndWidthNMR = r->WndWidthPET = 1500;
  };
  // A record that ends here gets the loaded no-orientation text, which OrientationIsSet treats as
  // unset. Its direction flags then come from the patient position's defaults, not from the stored
  // cosines.
  if (F.readMarker() <= 0) {
    r->WndCenter = 650;
    r->WndWidth = 1500;
    r->Dcm_ImgO = kNoOrientationLoaded;
    defaultOtherWindows();
    return r;
  }
  F.read(r->WndCenter);
  F.read(r->WndWidth);
  // The windows were read, but there is no orientation text, so it is marked unset as above.
  if (F.readMarker() <= 0) {
    r->Dcm_ImgO = kNoOrientationLoaded;
    defaultOtherWindows();
    return r;
  }
  F.readString(r->Dcm_ImgO);
  // Only the per-modality windows are missing: the main window and the orientation text read so
  // far stay.
  if (F.readMarker() <= 0) {
    defaultOtherWindows();
    return r;
  }
  F.read(r->WndCenterCTPaint);
  F.read(r->WndWidthCTPaint);
  F.read(r->WndCenterNMR);
  F.read(r->WndWidthNMR);
  F.read(r->WndCenterPET);
  F.read(r->WndWidthPET);
  F.get<int32_t>();  // end marker, value ignored
  return r;
}

// Every marker is written as 1, so a saved record always carries all three groups and Load never
// falls back to defaults for it.
void TCTRez::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeBool(Rekonstrukce);
  F.writeEnum8(IdentifikaceRezu.Rovina);
  F.writeZeros(7);
  F.write(IdentifikaceRezu.Souradnice);
  ObrysyStruktur.Save(F);
  SaveFlaggedMatrix(CTMaticeRaw.get(), F);
  F.write<int32_t>(0);  // the contrast view is rebuilt when needed, never stored
  SaveFlaggedMatrix(CTMaticePaint.get(), F);
  SaveFlaggedMatrix(PETMatice.get(), F);
  SaveFlaggedMatrix(NMRMatice.get(), F);
  F.writeString(Popis);
  F.writeString(SOPI_UID);
  F.writeString(FR_UID);
  F.writeString(SerI_UID);
  F.write(LeftTop.X);
  F.write(LeftTop.Y);
  F.write(xxxx.X);
  F.write(xxxx.Y);
  F.writeEnum8(ImgDev);
  F.write(Rescale_a);
  F.write(Rescale_b);
  F.write(kV);
  F.write(TlRezu);
  F.writeString(Lokalizace);
  F.write(SVRadek.x);
  F.write(SVRadek.y);
  F.write(SVRadek.z);
  F.write(SVSloupec.x);
  F.write(SVSloupec.y);
  F.write(SVSloupec.z);
  F.write<int32_t>(1);
  F.write(WndCenter);
  F.write(WndWidth);
  F.write<int32_t>(1);
  F.writeString(Dcm_ImgO);
  F.write<int32_t>(1);
  F.write(WndCenterCTPaint);
  F.write(WndWidthCTPaint);
  F.write(WndCenterNMR);
  F.write(WndWidthNMR);
  F.write(WndCenterPET);
  F.write(WndWidthPET);
  // Load reads this closing word but ignores its value.
  F.write<int32_t>(0);
}

// --- Copy -----------------------------------------------------------------------------------

namespace {

std::unique_ptr<TCTMaticeObjekt> CopyMatrix(const std::unique_ptr<TCTMaticeObjekt>& m) {
  return m ? m->Copy() : nullptr;
}

// An outline of the slice's list copied with the outline's own handler: an item that is not an
// outline fails there, with the outline's line.
std::unique_ptr<TObrysStruktury> CopyOutlineItem(const TVemraObject* item) {
  // Copying goes through the outline's own Copy. A foreign item or an empty slot gives nullptr
  // after one error line.
  if (const auto* o = dynamic_cast<const TObrysStruktury*>(item)) return o->Copy();
  error_output::WriteLine(std::string("Class: TObrysStruktury, Function: Copy; Error: ") +
                          (item ? "The item is not a structure outline" : "The list holds an empty slot"));
  return nullptr;
}

}  // namespace

// The copy keeps this slice's owner through the constructor. Unlike Save, it also carries the
// contrast matrix and the series description. The first outline that fails throws, and the catch
// below returns nullptr. The half-built copy is then freed by its unique_ptr.
std::unique_ptr<TCTRez> TCTRez::Copy(bool KopieStruktur) const {
  try {
    auto c = std::make_unique<TCTRez>(Owner);
    c->Rekonstrukce = Rekonstrukce;
    c->IdentifikaceRezu = IdentifikaceRezu;
    if (KopieStruktur) {
      // The collection counters are copied only together with the outlines.
      c->ObrysyStruktur.CollNum1 = ObrysyStruktur.CollNum1;
      c->ObrysyStruktur.CollNum2 = ObrysyStruktur.CollNum2;
      c->ObrysyStruktur.CollNum3 = ObrysyStruktur.CollNum3;
      for (const auto& item : ObrysyStruktur.items()) {
        auto o = CopyOutlineItem(item.get());
        if (!o) throw EVemraError("A structure outline of the slice could not be copied");
        c->ObrysyStruktur.Add(std::move(o));
      }
    }
    c->CTMaticeRaw = CopyMatrix(CTMaticeRaw);
    c->CTMaticeAHE = CopyMatrix(CTMaticeAHE);
    c->CTMaticePaint = CopyMatrix(CTMaticePaint);
    c->PETMatice = CopyMatrix(PETMatice);
    c->NMRMatice = CopyMatrix(NMRMatice);
    c->AHEKontrast = AHEKontrast;
    c->Popis = Popis;
    c->SOPI_UID = SOPI_UID;
    c->FR_UID = FR_UID;
    c->SerI_UID = SerI_UID;
    c->Lokalizace = Lokalizace;
    c->Dcm_ImgO = Dcm_ImgO;
    c->NazevSerie = NazevSerie;
    c->LeftTop = LeftTop;
    c->xxxx = xxxx;
    c->ImgDev = ImgDev;
    c->Rescale_a = Rescale_a;
    c->Rescale_b = Rescale_b;
    c->kV = kV;
    c->TlRezu = TlRezu;
    c->SVRadek = SVRadek;
    c->SVSloupec = SVSloupec;
    c->WndCenter = WndCenter;
    c->WndWidth = WndWidth;
    c->WndCenterCTPaint = WndCenterCTPaint;
    c->WndWidthCTPaint = WndWidthCTPaint;
    c->WndCenterNMR = WndCenterNMR;
    c->WndWidthNMR = WndWidthNMR;
    c->WndCenterPET = WndCenterPET;
    c->WndWidthPET = WndWidthPET;
    return c;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TCTRez, Function: Copy; ") + e.what());
    return nullptr;
  }
}

// --- Matrices -------------------------------------------------------------------------------

TCTMaticeObjekt* TCTRez::GetCTMatici(TTypCTMatice TCTM) const {
  switch (TCTM) {
    case CTM_Paint: return CTMaticePaint.get();
    case CTM_NMR: return NMRMatice.get();
    case CTM_PET: return PETMatice.get();
    default: return CTMaticeRaw.get();
  }
}

// For CT_T the TViewMatrix owns a freshly built matrix, which is freed with it. Every other kind
// only borrows a slot, which the slice keeps.
TViewMatrix TCTRez::GetCTMatici(TypMatice TCTM) const {
  switch (TCTM) {
    case CT_T: return TViewMatrix(MaticeZModeluTela());
    case CTPaint_T: return TViewMatrix(CTMaticePaint.get());
    case NMR_T: return TViewMatrix(NMRMatice.get());
    case PET_T: return TViewMatrix(PETMatice.get());
    default: return TViewMatrix(CTMaticeRaw.get());
  }
}

void TCTRez::SetCTMatici(std::unique_ptr<TCTMaticeObjekt> CTM, TTypCTMatice TCTM) {
  std::unique_ptr<TCTMaticeObjekt>* slot = &CTMaticeRaw;
  switch (TCTM) {
    case CTM_AHE: slot = &CTMaticeAHE; break;
    case CTM_Paint: slot = &CTMaticePaint; break;
    case CTM_NMR: slot = &NMRMatice; break;
    case CTM_PET: slot = &PETMatice; break;
    default: break;
  }
  // Here CTM and the slot hold the same pointer. Move-assigning would free the matrix the slot
  // keeps, so CTM gives up its claim instead.
  if (CTM && CTM.get() == slot->get()) {
    (void)CTM.release();  // the slot already owns it
    return;
  }
  *slot = std::move(CTM);
}

TRectR TCTRez::RectMM() const {
  // Unlike GetMMRect, this order also considers the contrast matrix, and it checks PET before MR.
  for (const auto* m : {&CTMaticeRaw, &CTMaticeAHE, &PETMatice, &NMRMatice, &CTMaticePaint}) {
    if (*m) return (*m)->RectMM();
  }
  return {};
}

TRectR TCTRez::GetMMRect() const {
  for (const auto* m : {&CTMaticeRaw, &NMRMatice, &PETMatice, &CTMaticePaint}) {
    if (*m) return (*m)->RectMM();
  }
  return {};
}

TRectR TCTRez::GetMMRect(const TKombinaceMatic& TKM) const {
  // The raw extent stays the answer when CT_T is nonzero. It also stays when no wanted matrix is
  // present, for example CT_T 0 and NMR_T 1 with no MR matrix and no other flag set.
  TRectR r = CTMaticeRaw ? CTMaticeRaw->RectMM() : TRectR{};
  if (TKM.CT_T == 0) {
    if (TKM.NMR_T != 0 && NMRMatice) {
      r = NMRMatice->RectMM();
    } else if (TKM.PET_T != 0 && PETMatice) {
      r = PETMatice->RectMM();
    } else if (TKM.US_T != 0 && CTMaticePaint) {
      r = CTMaticePaint->RectMM();
    }
  }
  return r;
}

bool TCTRez::SetAHE() {
  // AHEKontrast is cleared first, and the matrix is built in a local that moves in only on
  // success. A throw from Copy or from the build therefore leaves the view off and the slot empty.
  if (!CTMaticeAHE) {
    AHEKontrast = false;
    if (!CTMaticeRaw) throw EVemraError("The slice has no CT matrix for a contrast-enhanced view");
    auto ahe = CTMaticeRaw->Copy();
    ahe->VytvoreniMaticeAHE(2);
    CTMaticeAHE = std::move(ahe);
  }
  AHEKontrast = true;
  return AHEKontrast;
}

// The bound is inclusive and clipped to the array. With n 2 and five points, points 0 to 2 turn; a
// negative n turns none. For a = pi/2, (1, 0) becomes (0, 1).
void TCTRez::RotatePoints(ArrayOfRPoints& Points, int32_t n, double a) {
  const double c = std::cos(a), s = std::sin(a);
  for (int32_t i = 0; i <= n && i < int32_t(Points.size()); ++i) {
    const TPointR p = Points[size_t(i)];
    Points[size_t(i)] = {p.X * c - p.Y * s, p.X * s + p.Y * c};
  }
}

// Each point loses the offset. For example, (5, 5) with offset (2, 3) becomes (3, 2). The same
// inclusive, clipped bound as RotatePoints applies.
void TCTRez::ShiftPoints(ArrayOfRPoints& Points, int32_t n, const TPointR& offset) {
  for (int32_t i = 0; i <= n && i < int32_t(Points.size()); ++i) {
    Points[size_t(i)].X -= offset.X;
    Points[size_t(i)].Y -= offset.Y;
  }
}
