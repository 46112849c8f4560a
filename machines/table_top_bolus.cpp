#include "machines/table_top_bolus.h"

#include "machines/bolus.h"
#include "machines/machine_collection.h"

#include <cmath>

std::unique_ptr<TTableTopBolus> TTableTopBolus::Load(TStreamReader& F) {
  auto b = std::make_unique<TTableTopBolus>();
  b->LoadBase(F);
  F.readBool(b->Zapnuto);
  F.readString(b->OzarName);
  // Stored as the lower corner and the size.
  T3DPointR size;
  F.read(b->Kvadr.LB);
  F.read(size);
  b->Kvadr.RT = {b->Kvadr.LB.x + size.x, b->Kvadr.LB.y + size.y, b->Kvadr.LB.z + size.z};
  b->Kontura = LoadBolusContours(F);
  F.readArray(b->Indexy);
  for (TTableIndexy& v : b->Indexy) v.pad_ = 0;
  if (F.readMarker() != 0) {
    F.readArray(b->IndexyTT);
    F.readMarker();  // end marker, ignored
  } else {
    b->IndexyTT.clear();
    b->NaplnIndexyTT();
  }
  return b;
}

void TTableTopBolus::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeBool(Zapnuto);
  F.writeString(OzarName);
  F.write(Kvadr.LB);
  F.write(T3DPointR{Kvadr.RT.x - Kvadr.LB.x, Kvadr.RT.y - Kvadr.LB.y, Kvadr.RT.z - Kvadr.LB.z});
  SaveBolusContours(Kontura.get(), F);
  F.writeArray(Indexy);
  F.write<int32_t>(1);
  F.writeArray(IndexyTT);
  F.write<int32_t>(0);
}

std::unique_ptr<TTableTopBolus> TTableTopBolus::Copy() const {
  auto b = std::make_unique<TTableTopBolus>();
  b->Zapnuto = Zapnuto;
  b->OzarName = OzarName;
  b->Kvadr = Kvadr;
  if (Kontura) b->Kontura = CopyBolusContours(*Kontura);
  b->Indexy = Indexy;
  b->IndexyTT = IndexyTT;
  return b;
}

namespace {

double Distance(const TPointR& a, const TPointR& b) { return std::hypot(a.X - b.X, a.Y - b.Y); }

// The contour is the outline moved rigidly: every point lies as far from its partner as the first.
bool IsOutlineMoved(const ArrayOfRPoints& outline, const ArrayOfRPoints& contour) {
  if (outline.size() != contour.size() || contour.empty()) return false;
  const double d0 = Distance(outline[0], contour[0]);
  for (size_t k = 0; k < contour.size(); ++k) {
    if (!(std::fabs(Distance(outline[k], contour[k]) - d0) < 0.01)) return false;
  }
  return true;
}

}  // namespace

void TTableTopBolus::NaplnIndexyTT() {
  try {
    const auto collection = NacteniKolekceOzarovacu();
    if (!collection) return;
    const TXOzarovac* machine = collection->GetOzarovac(OzarName);
    if (!machine || !machine->OzarStul || !machine->OzarStul->TableTops || !Kontura) return;
    const TVemraList& sections = *machine->OzarStul->TableTops;
    // Every entry starts as "none", so that a failure part way leaves no false match behind.
    IndexyTT.assign(size_t(Kontura->Count()), -1);
    for (int32_t n = 0; n < Kontura->Count(); ++n) {
      const auto* contour = Kontura->ItemAs<TKonturaBolusu>(n);
      if (!contour || contour->Bod.empty()) continue;
      for (int32_t t = 0; t < sections.Count(); ++t) {
        const auto* section = sections.ItemAs<TTableTop>(t);
        if (section && IsOutlineMoved(section->Obrys, contour->Bod)) {
          IndexyTT[size_t(n)] = t;
          break;
        }
      }
    }
  } catch (const std::exception&) {
    // Indexes found so far stay; the plan works without the rest.
  }
}
