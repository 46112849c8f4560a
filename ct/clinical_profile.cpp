#include "ct/clinical_profile.h"

#include "core/error_output.h"

namespace {

// Drops from Set the structures that no structure of Template names, then orders the set.
void PackOptimisationSet(TKolekceIMRTObjemu& Set, const TStructury& Template) {
  for (int32_t i = Set.Count() - 1; i >= 0; --i) {
    const TIMRTObjem* o = Set.Objem(i);
    if (o && !Template.ExistujeTatoStruktura(o->IDStr)) Set.DeletePolozku(QString(o->IDStr));
  }
  Set.Setrideni();
}

}  // namespace

std::unique_ptr<TClinicalProfile> TClinicalProfile::Load(TStreamReader& F) {
  auto p = std::make_unique<TClinicalProfile>();
  p->LoadBase(F);
  F.readString(p->Nazev);
  bool flag = false;
  if (F.readBool(flag) && flag) p->ParamIsodoz = TParametryZobrazeniIsodos::Load(F);
  flag = false;
  if (F.readBool(flag) && flag) p->Struktury = TStructury::Load(ClassRefOf<TStructura>(), F);
  F.read(p->AktBarva);
  F.read(p->MaxFxDavka);
  // A marker above 0 announces the optimisation set and is followed by the end marker; any
  // other value is the end marker itself.
  if (F.readMarker() > 0) {
    p->KolIMRTObj = TKolekceIMRTObjemu::Load(F);
    F.get<int32_t>();  // end marker, value ignored
  }
  return p;
}

void TClinicalProfile::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(Nazev);
  F.writeBool(ParamIsodoz != nullptr);
  if (ParamIsodoz) ParamIsodoz->Save(F);
  F.writeBool(Struktury != nullptr);
  if (Struktury) Struktury->Save(F);
  F.write(AktBarva);
  F.write(MaxFxDavka);
  if (KolIMRTObj) {
    F.write<int32_t>(1);
    if (Struktury) {
      // The stored set is the packed one; the profile keeps its own.
      auto packed = KolIMRTObj->Copy(true);
      PackOptimisationSet(*packed, *Struktury);
      packed->Save(F);
    } else {
      KolIMRTObj->Save(F);
    }
  }
  F.write<int32_t>(0);
}

void TClinicalProfile::PackKolIMRTObj() {
  if (KolIMRTObj && Struktury) PackOptimisationSet(*KolIMRTObj, *Struktury);
}

std::unique_ptr<TClinicalProfile> TClinicalProfile::CopyHead() const {
  auto c = std::make_unique<TClinicalProfile>();
  c->Nazev = Nazev;
  if (ParamIsodoz) {
    c->ParamIsodoz = ParamIsodoz->Copy();
    if (!c->ParamIsodoz) throw EVemraError("The isodose parameters could not be copied");
  }
  c->AktBarva = AktBarva;
  c->MaxFxDavka = MaxFxDavka;
  return c;
}

std::unique_ptr<TClinicalProfile> TClinicalProfile::Copy() const {
  try {
    auto c = CopyHead();
    if (Struktury) {
      c->Struktury = Struktury->Copy();
      if (!c->Struktury) throw EVemraError("The structure template could not be copied");
    }
    if (KolIMRTObj) c->KolIMRTObj = KolIMRTObj->Copy(true);
    return c;
  } catch (const std::exception& e) {
    ReportClassError("TClinicalProfile", "Copy", e.what());
    return nullptr;
  }
}

std::unique_ptr<TClinicalProfile> TClinicalProfile::CopyNoStructures() const {
  try {
    return CopyHead();
  } catch (const std::exception& e) {
    ReportClassError("TClinicalProfile", "CopyNoStructures", e.what());
    return nullptr;
  }
}
