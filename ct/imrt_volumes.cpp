/*
 * Reads, writes and copies IMRT optimisation structures and the list that holds them with its
 * optimisation settings, and keeps that list in priority order. Load and Save mirror each other
 * field for field, with int32 markers that let the margins, the arc steps and the last settings be
 * absent from a record. Each add, each removal through OdebratObjem and each accepted rename
 * re-runs Setrideni, which reorders the list and renumbers PoC, so the look-up by PoC follows the
 * latest order. SetrideniPodlePoC instead sorts by the numbers the structures already hold.
 */
#include "ct/imrt_volumes.h"

#include "core/text_compare.h"
#include "ct/structures.h"

#include <algorithm>

// --- TIMRTObjem -----------------------------------------------------------------------------

TIMRTObjem::TIMRTObjem(const TStructura& Str) : TypStr(Str.TypStruktury_p()), IDStr(Str.Popis_p()) {}

// Reads the fields in exactly the order Save writes them; TV_HI, the dose statistics, the
// histograms, the voxels and the volume are not in the record.
std::unique_ptr<TIMRTObjem> TIMRTObjem::Load(TStreamReader& F) {
  auto o = std::make_unique<TIMRTObjem>();
  o->LoadBase(F);
  F.read(o->TypStr);
  F.readString(o->IDStr);
  F.read(o->TV_MinD);
  F.read(o->TV_MinD_seg);
  F.readArray(o->Contraints);
  F.read(o->W);
  F.readBool(o->Vybran);
  F.read(o->PoC);
  F.readBool(o->TotVolume);
  // A marker of at least 1 announces the margins, which the end marker follows.
  if (F.readMarker() >= 1) {
    o->Expanze = TExpanze::Load(F);
    F.get<int32_t>();  // end marker, value ignored
  }
  return o;
}

void TIMRTObjem::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.write(TypStr);
  F.writeString(IDStr);
  F.write(TV_MinD);
  F.write(TV_MinD_seg);
  F.writeArray(Contraints);
  F.write(W);
  F.writeBool(Vybran);
  F.write(PoC);
  F.writeBool(TotVolume);
  if (Expanze) {
    F.write<int32_t>(1);
    Expanze->Save(F);
  }
  F.write<int32_t>(0);
}

std::unique_ptr<TIMRTObjem> TIMRTObjem::Copy() const {
  auto c = std::make_unique<TIMRTObjem>();
  c->TypStr = TypStr;
  c->IDStr = IDStr;
  c->Contraints = Contraints;
  c->TV_MinD = TV_MinD;
  c->TV_MinD_seg = TV_MinD_seg;
  c->TV_HI = TV_HI;
  c->W = W;
  c->MaxD = MaxD;
  c->MinD = MinD;
  c->AvgD = AvgD;
  c->MaxDC = MaxDC;
  c->MinDC = MinDC;
  c->AvgDC = AvgDC;
  c->HistComf = HistComf;
  c->HistOpt = HistOpt;
  c->Voxels = Voxels;
  c->Vybran = Vybran;
  c->Objem = Objem;
  c->PoC = PoC;
  c->TotVolume = TotVolume;
  if (Expanze) c->Expanze = Expanze->Copy();
  return c;
}

// Example: doses 2, 4 and 1 over a structure of 4 voxels give MaxDC 4, MinDC 1 and AvgDC 7/4 =
// 1.75. Entry 50 counts the doses of at least 2, which is 2, and entry 100 counts only the doses
// equal to the maximum.
void TIMRTObjem::SpoctiHistogram(std::span<const float> DoseField, double) {
  if (DoseField.empty()) return;
  MaxDC = MinDC = AvgDC = DoseField[0];
  for (size_t k = 1; k < DoseField.size(); ++k) {
    MaxDC = std::max(MaxDC, double(DoseField[k]));
    MinDC = std::min(MinDC, double(DoseField[k]));
    AvgDC += DoseField[k];
  }
  // The mean is over the structure's voxels, not over the doses given.
  AvgDC /= VoxelCount();
  HistOpt.assign(101, 0.0);
  for (int j = 0; j <= 100; ++j) {
    const double level = j * MaxDC / 100;
    // Each entry counts over the whole field again, so the work grows as 101 times the number of
    // doses.
    HistOpt[size_t(j)] = double(std::count_if(DoseField.begin(), DoseField.end(), [&](float d) { return d >= level; }));
  }
}

void TIMRTObjem::NaplnExpanzi(double Hlava, double Nohy, double Vlevo, double Vpravo) {
  // Existing margins are kept and only these four values are overwritten.
  if (!Expanze) Expanze = std::make_unique<TExpanze>();
  Expanze->Hlava = Hlava;
  Expanze->Nohy = Nohy;
  Expanze->Vlevo = Vlevo;
  Expanze->Vpravo = Vpravo;
}

// --- TKolekceIMRTObjemu ---------------------------------------------------------------------

std::unique_ptr<TKolekceIMRTObjemu> TKolekceIMRTObjemu::Load(TStreamReader& F) {
  auto k = std::make_unique<TKolekceIMRTObjemu>();
  k->LoadItems(ClassRefOf<TIMRTObjem>(), F);
  // The settings then keep their initial values, matching Save, which writes nothing after an
  // empty list.
  if (k->Count() == 0) return k;  // an empty list carries no settings
  F.read(k->ZakladLem);
  F.read(k->StupenSegmentace);
  F.read(k->MinPlochaSeg);
  F.read(k->UrovenOptim);
  F.read(k->GridX);
  F.read(k->HlazeniFlMapy);
  F.read(k->MinPocetMU);
  F.readBool(k->OptimalizaceSeg);
  F.readBool(k->QuickSegOpt);
  F.readBool(k->ForcePD);
  F.readBool(k->BoostSegments);
  F.readBool(k->FineSegChange);
  F.read(k->TypSegmentace);
  // Save always writes 1 here; a marker of 0 or less ends an older record after the segmentation
  // type.
  if (F.readMarker() <= 0) return k;
  F.read(k->Pnorm);
  // Save writes -1 for no arc steps, so 0 here can only come from an older record that ends after
  // Pnorm.
  const int32_t n = F.get<int32_t>(0);
  if (n == 0) return k;  // older records end here
  if (n > 0) {
    const size_t count = F.checkedCount(n, sizeof(int32_t));
    k->ArcSteps.resize(count);
    F.readRaw(k->ArcSteps.data(), count * sizeof(int32_t));
    // After the arc steps this marker decides whether the last settings follow; after -1 the
    // marker is read and the last settings always follow.
    if (F.readMarker() <= 0) return k;
  } else {
    F.get<int32_t>();  // the marker after "no arc steps", value ignored
  }
  F.read(k->TypNorm);
  F.read(k->TVpokr);
  F.read(k->TVih);
  F.get<int32_t>();  // end marker, value ignored
  return k;
}

void TKolekceIMRTObjemu::Save(TStreamWriter& F) const {
  TVemraList::Save(F);
  if (Count() == 0) return;
  F.write(ZakladLem);
  F.write(StupenSegmentace);
  F.write(MinPlochaSeg);
  F.write(UrovenOptim);
  F.write(GridX);
  F.write(HlazeniFlMapy);
  F.write(MinPocetMU);
  F.writeBool(OptimalizaceSeg);
  F.writeBool(QuickSegOpt);
  F.writeBool(ForcePD);
  F.writeBool(BoostSegments);
  F.writeBool(FineSegChange);
  F.write(TypSegmentace);
  F.write<int32_t>(1);
  F.write(Pnorm);
  // -1 rather than an empty array, since a count of 0 at this spot tells Load that the record
  // ends.
  if (ArcSteps.empty()) {
    F.write<int32_t>(-1);
  } else {
    F.writeArray(ArcSteps);
  }
  F.write<int32_t>(1);
  F.write(TypNorm);
  F.write(TVpokr);
  F.write(TVih);
  F.write<int32_t>(0);
}

// These are the same values as the fields' initialisers; the structures are left as they are.
void TKolekceIMRTObjemu::SetDefaultVaules() {
  ZakladLem = 10.0;
  StupenSegmentace = 10;
  MinPlochaSeg = 300.0;
  UrovenOptim = 0.1;
  GridX = 3.0;
  HlazeniFlMapy = 0;
  MinPocetMU = 1;
  OptimalizaceSeg = true;
  QuickSegOpt = false;
  ForcePD = false;
  BoostSegments = false;
  FineSegChange = false;
  TypSegmentace = 0;
  Pnorm = InfinitePoint3DR;
  ArcSteps.clear();
  TypNorm = 0;
  TVpokr = TPointR{95.0, 95.0};
  TVih = 12.0;
}

void TKolekceIMRTObjemu::ClearKolekceIMRTObjemu() {
  ClearItems();
  SetDefaultVaules();
}

std::unique_ptr<TKolekceIMRTObjemu> TKolekceIMRTObjemu::Copy(bool VcetneObjemu) const {
  auto c = std::make_unique<TKolekceIMRTObjemu>();
  // The collection numbers are copied even from an empty collection; the settings only from a
  // non-empty one.
  c->CollNum1 = CollNum1;
  c->CollNum2 = CollNum2;
  c->CollNum3 = CollNum3;
  if (Count() == 0) return c;
  c->ZakladLem = ZakladLem;
  c->StupenSegmentace = StupenSegmentace;
  c->MinPlochaSeg = MinPlochaSeg;
  c->UrovenOptim = UrovenOptim;
  c->GridX = GridX;
  c->HlazeniFlMapy = HlazeniFlMapy;
  c->MinPocetMU = MinPocetMU;
  c->OptimalizaceSeg = OptimalizaceSeg;
  c->QuickSegOpt = QuickSegOpt;
  c->ForcePD = ForcePD;
  c->BoostSegments = BoostSegments;
  c->FineSegChange = FineSegChange;
  c->TypSegmentace = TypSegmentace;
  c->Pnorm = Pnorm;
  c->ArcSteps = ArcSteps;
  c->TypNorm = TypNorm;
  c->TVpokr = TVpokr;
  c->TVih = TVih;
  if (VcetneObjemu) {
    for (int32_t i = 0; i < Count(); ++i) {
      const TIMRTObjem* o = Objem(i);
      // A failure here discards the partial copy, which the unique pointer frees.
      if (!o) throw EVemraError("The optimisation set holds an item that is not an optimisation structure");
      c->Add(o->Copy());
    }
  }
  return c;
}

TIMRTObjem* TKolekceIMRTObjemu::ZiskejIMRTObjem(const QString& IDStr) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TIMRTObjem* o = Objem(i);
    if (o && SameTextIgnoringAsciiCase(o->IDStr, IDStr)) return o;
  }
  return nullptr;
}

TIMRTObjem* TKolekceIMRTObjemu::ZiskejIMRTObjem(TObjem Kind) const {
  TIMRTObjem* found = nullptr;
  // _Vmin starts at 1e9, so larger volumes are never picked; _Vmax starts at 0, so a target of
  // volume 0 qualifies. The comparisons include equality, so of volumes 5, 3 and 3, _Vmin picks
  // the second 3.
  double bound = Kind == _Vmin ? 1e9 : 0.0;
  for (int32_t i = 0; i < Count(); ++i) {
    TIMRTObjem* o = Objem(i);
    if (!o || o->TypStr != uint8_t(TV)) continue;
    if (Kind == _Vmin ? o->Objem <= bound : o->Objem >= bound) {
      bound = o->Objem;
      found = o;
    }
  }
  return found;
}

TIMRTObjem* TKolekceIMRTObjemu::ZiskejIMRTObjem(int32_t Poradi) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TIMRTObjem* o = Objem(i);
    if (o && o->PoC == Poradi) return o;
  }
  return nullptr;
}

int32_t TKolekceIMRTObjemu::ZiskejPocetTV() const {
  int32_t n = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const TIMRTObjem* o = Objem(i);
    if (o && o->TypStr == uint8_t(TV)) ++n;
  }
  return n;
}

int32_t TKolekceIMRTObjemu::ZiskejPocetROI() const {
  int32_t n = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const TIMRTObjem* o = Objem(i);
    if (o && o->TypStr != uint8_t(TV)) ++n;
  }
  return n;
}

void TKolekceIMRTObjemu::Setrideni() {
  const int32_t n = Count();
  const auto typeAt = [&](int32_t i) {
    const TIMRTObjem* o = Objem(i);
    return o ? int(o->TypStr) : -1;
  };
  // Targets forward, in their previous order.
  for (int32_t p = 0; p < n; ++p) {
    // Each non-target position is swapped with the next target after it: types R1, T1, R2, T2
    // become T1, R1, R2, T2 and then T1, T2, R2, R1, so targets keep their order while the others
    // may not.
    if (typeAt(p) == TV) continue;
    for (int32_t q = p + 1; q < n; ++q) {
      if (typeAt(q) == TV) {
        Exchange(p, q);
        break;
      }
    }
  }
  // The body last.
  for (int32_t i = 0; i < n; ++i) {
    // Only the first body and the first IMRT body in the list are moved.
    if (typeAt(i) == Body) {
      if (i != n - 1) Exchange(i, n - 1);
      break;
    }
  }
  // The IMRT body second to last.
  if (n >= 2) {
    for (int32_t i = 0; i < n; ++i) {
      if (typeAt(i) == IMRT_body) {
        if (i != n - 2) Exchange(i, n - 2);
        break;
      }
    }
  }
  // Numbering after the moves makes PoC equal to position + 1 for every structure.
  for (int32_t i = 0; i < n; ++i) {
    if (TIMRTObjem* o = Objem(i)) o->PoC = i + 1;
  }
}

void TKolekceIMRTObjemu::SetrideniPodlePoC() {
  auto& items = this->items();
  // Bubble passes keep equal numbers in their order; the lists are a handful of structures.
  const auto poc = [](const std::unique_ptr<TVemraObject>& item) {
    const auto* o = dynamic_cast<const TIMRTObjem*>(item.get());
    return o ? o->PoC : 0;
  };
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (size_t i = 0; i + 1 < items.size(); ++i) {
      if (poc(items[i + 1]) < poc(items[i])) {
        std::swap(items[i], items[i + 1]);
        swapped = true;
      }
    }
  }
}

void TKolekceIMRTObjemu::PridejObjem(std::unique_ptr<TIMRTObjem> Item) {
  if (!Item) return;
  // The ID match ignores ASCII case, so an item with ID ptv replaces one with ID PTV, which is
  // freed.
  DeletePolozku(Item->IDStr);
  Add(std::move(Item));
  Setrideni();
}

// The ID is copied first because Item may be the very structure the deletion frees.
void TKolekceIMRTObjemu::OdebratObjem(const TIMRTObjem& Item) { OdebratObjem(QString(Item.IDStr)); }

void TKolekceIMRTObjemu::OdebratObjem(const QString& IDStr) {
  if (DeletePolozku(IDStr)) Setrideni();
}

bool TKolekceIMRTObjemu::DeletePolozku(const QString& IDStr) {
  for (int32_t i = 0; i < Count(); ++i) {
    const TIMRTObjem* o = Objem(i);
    if (o && SameTextIgnoringAsciiCase(o->IDStr, IDStr)) {
      DeleteItem(i);
      return true;
    }
  }
  return false;
}

bool TKolekceIMRTObjemu::ZmenIDStr(const QString& OldID, const QString& NewID) {
  // The check finds OldID itself when the IDs differ only in case, so renaming ptv to PTV gives
  // false; a missing OldID still orders the list and gives true.
  if (ZiskejIMRTObjem(NewID)) return false;
  if (TIMRTObjem* o = ZiskejIMRTObjem(OldID)) o->IDStr = NewID;
  Setrideni();
  return true;
}
