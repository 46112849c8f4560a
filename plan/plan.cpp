// The plan object: construction, stream record, deep copy, destruction and its beams list.

#include "plan/plan.h"

#include "core/clock.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "ct/clinical_profile.h"
#include "ct/study.h"

#include <cmath>
#include <string>

namespace {

// The message of a load that gives none, or a list that reports its own failure.
[[noreturn]] void Failed(const char* what) { throw EVemraError(std::string(what) + " could not be read"); }

// Turns a copy or load that gave none into an exception, so the caller's try block (or its caller)
// reports the failure instead of keeping a missing part; a non-empty pointer is passed through
// unchanged.
template <class T>
std::unique_ptr<T> Need(std::unique_ptr<T> p, const char* what) {
  if (!p) throw EVemraError(std::string(what) + " could not be copied");
  return p;
}

}  // namespace

// --- Construction and destruction ---

TOzarovaciPlan::TOzarovaciPlan(TCTStudy* NOwner, const TXOzarovac* Ozarovac, const QString& Name,
                               const QString& SI_UID, TTypPlanu NTP, std::unique_ptr<TSouctovyPlan> NSouctovy) {
  ObjType = 0;
  Owner = NOwner;
  Nazev = Name;
  SOPI_UID = SI_UID;
  // Only the whole day is kept: the OLE date's fraction, the time of day, is dropped, so 45000.75
  // becomes 45000.
  Datum = std::floor(DateTimeToOle(vemra_clock::Now()));
  TypPlanu = NTP;
  Souctovy = std::move(NSouctovy);
  Stav = working;

  DavkaNaFrakci = 2.0;
  CelkovaDavka = 0;
  PocetFrakci = 0;
  ReferencUroven = 1.0;
  DavkoveBody = std::make_unique<TKolekceDavkovychBodu>();
  KolekcePoli = std::make_unique<TVemraList>();

  // Owner is assigned above, before this point, because both the profile lookup and
  // PackIMRTObjectives read the study.
  const TClinicalProfile* profile = Owner ? Owner->ClinicalProfile_p() : nullptr;
  // Only an IMRT or IMAT plan, in a study whose profile has objectives, starts with a copy of
  // them; any other plan starts with an empty list.
  if ((NTP == _IMRT || NTP == _IMAT) && profile && profile->IMRTObjemy()) {
    KolekceIMRTObjemu = Need(profile->IMRTObjemy()->Copy(true), "The profile's IMRT objectives");
    PackIMRTObjectives();
  } else {
    KolekceIMRTObjemu = std::make_unique<TKolekceIMRTObjemu>();
  }

  KolekceHistogramu = std::make_unique<TKolekceHistogramu>();
  TypKorNaNeh = CommonData ? CommonData->KorekceNaNehom_p() : TKorekceNaNehomogenity::none;

  // The isodose settings are taken from the study's profile first, then from the common settings,
  // and otherwise from the defaults of a new parameters object.
  const TParametryZobrazeniIsodos* isodoses = nullptr;
  if (profile) {
    isodoses = profile->ParamIsodoz_p();
  } else if (CommonData) {
    isodoses = CommonData->ParamIsodoz_p();
  }
  ParamZobIsodos = isodoses ? Need(isodoses->Copy(), "The isodose parameters")
                            : std::make_unique<TParametryZobrazeniIsodos>();

  KolOzr = std::make_unique<TKolekceOzarovacu>(true);
  if (Ozarovac) {
    std::unique_ptr<TXOzarovac> copy = Need(Ozarovac->Copy(), "The treatment machine");
    KolOzr->AddOzarovac(copy);
  }

  // A sum plan shows absolute total dose; every other kind shows percentages.
  ReprezentaceDavky = NTP == _sumacni ? _CelkovaDavka : _procenta;
  StulRelat = false;
  Sablona = false;
  // Needs Owner and XXXXX's neighbours in the study, so it runs after Owner is set.
  AssignPlanNumber();

  PopisNormalizace.clear();
  VypExtDD = false;
  RozVyp = false;
  ModelVypoctu = Pencil_Beam;
  GPU = false;
  if (CommonData) {
    const TCommonMC& mc = CommonData->MCdata_p();
    // The model and GPU flag change only when Monte-Carlo is enabled; MCparam is copied from the
    // common settings either way.
    if (mc.EnabledMC > 0) {
      ModelVypoctu = TModelVypoctu(uint8_t(mc.DefaultCalc));
      GPU = mc.GPU;
    }
    MCparam = TMCparam{mc.DoseToMedium, mc.MCperform};
  }
  // -1 marks the normalisation as unknown; setOwner_p settles it only while it is still -1.
  NormH = -1.0;
}

TOzarovaciPlan::~TOzarovaciPlan() {
  Owner = nullptr;
  Souctovy.reset();
  // The borrowed beams are only forgotten here; the member plans delete them.
  KolekcePoliSumy.clear();  // a sum plan's beams belong to its members
  KolekcePoli.reset();
  DavkoveBody.reset();
  Bolus.reset();
  KolekceIMRTObjemu.reset();
  KolekceHistogramu.reset();
  ParamZobIsodos.reset();
  VoxelField.reset();
  KolOzr.reset();
  SimulKrivky.reset();
  TableTopBolus.reset();
  // The calculation beams are freed last, after every list they might refer to is gone.
  FreeCalBeams(VypSvz);
}

// --- Beams ---

int32_t TOzarovaciPlan::PocetPoli() const {
  // A sum plan counts its borrowed list, even when KolekcePoli also exists.
  if (Souctovy) return int32_t(KolekcePoliSumy.size());
  return KolekcePoli ? KolekcePoli->Count() : 0;
}

TBeam* TOzarovaciPlan::Pole(int32_t i) const {
  // Negative and past-the-end positions give none instead of indexing either list.
  if (i < 0 || i >= PocetPoli()) return nullptr;
  if (Souctovy) return KolekcePoliSumy[size_t(i)];
  return KolekcePoli->ItemAs<TBeam>(i);
}

// Works for both kinds of plan through Pole. Any failure discards the partial list, so the caller
// gets all beams or none.
std::unique_ptr<TVemraList> TOzarovaciPlan::KopieKolekcePoli(TOzarovaciPlan* NOwner) const {
  try {
    if (!NOwner) throw EVemraError("Invalid treatment plan (NOwner=nil) !");
    auto list = std::make_unique<TVemraList>();
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      TBeam* b = Pole(i);
      if (!b) throw EVemraError("Beam " + std::to_string(i) + " is missing");
      // Each copy is made for NOwner, not for this plan.
      std::unique_ptr<TBeam> c = b->Copy(NOwner);
      if (!c) throw EVemraError("Beam " + std::to_string(b->Cislo_p()) + " could not be copied");
      list->Add(std::move(c));
    }
    return list;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, Function: GetKolekcePoli Error: ") + e.what());
    return nullptr;
  }
}

// --- Properties ---

void TOzarovaciPlan::setOwner_p(TCTStudy* v) {
  if (Owner) {
    // The dose grid lies on the old study, so it is freed. Assigning the same study again changes
    // nothing.
    if (v != Owner) {
      VoxelField.reset();
      NormH = -1.0;
    }
    Owner = v;
    return;
  }
  // The first assignment, when a stored plan joins its study: the normalisation is settled
  // from what the plan carries.
  Owner = v;
  // CelkovaDavka_p sums the member plans found through the study, so Owner must already be set on
  // the line above.
  if (TypPlanu == _sumacni) {
    NormH = CelkovaDavka_p();
    return;
  }
  // Only a stored grid with dose and an unknown NormH is used; a grid from another model is freed
  // rather than normalised here.
  if (NormH != -1.0 || !VoxelField || VoxelField->DoseField.empty()) return;
  if (ModelVypoctu != Pencil_Beam) {
    VoxelField.reset();
    return;
  }
  const TDavkovyBod* icru = DavkoveBody ? DavkoveBody->ICRUPoint_p() : nullptr;
  if (!icru) return;
  const int32_t n = VoxelField->GetIndexOfPoint(icru->P);
  // The index is checked before it is used. A node with no positive dose leaves NormH at -1.
  if (n >= 0 && size_t(n) < VoxelField->DoseField.size() && VoxelField->DoseField[size_t(n)].D > 0) {
    NormH = DavkaBod(icru->P);
  }
}

void TOzarovaciPlan::setTypKorNaNeh_p(TKorekceNaNehomogenity v) {
  TypKorNaNeh = v;
  // Empty slots in VypSvz are skipped.
  for (auto& cb : VypSvz) {
    if (cb) CalBeamSetKN(*cb, v);
  }
}

int32_t TOzarovaciPlan::ICP_p() const { return Round(XXXXX); }

// --- Stream record ---

std::unique_ptr<TOzarovaciPlan> TOzarovaciPlan::Load(TStreamReader& F) {
  std::unique_ptr<TOzarovaciPlan> p(new TOzarovaciPlan());
  try {
    // An exception from any step leaves the fields read before it in place.
    p->LoadBody(F);
  } catch (const std::exception& e) {
    ReportError("Class", "TOzarovaciPlan", "method", "Load", e.what());
    p->inicializovan = false;  // lets a containing record tell a damaged plan from a whole one
  }
  return p;
}

void TOzarovaciPlan::LoadBody(TStreamReader& F) {
  // The defaults of a loaded plan are those of the data members; GPU is never stored.
  LoadBase(F);
  F.readString(Nazev);
  F.readString(SOPI_UID);
  F.readString(Vypracoval);
  F.readString(Schvalil);
  F.read(Datum);
  F.readEnum8(TypPlanu);
  // Written by Save as 1 for a sum plan and 0 otherwise.
  const bool sum = F.get<int32_t>(0) > 0;

  // Reads the fields of the record up to the first marker that ends it.
  auto readTail = [&] {
    // Each marker above zero announces one more group. For example, after marker 1 and RozVyp, a
    // marker 0 stops reading, so ModelVypoctu, NormH and MCparam keep their defaults.
    if (F.readMarker() <= 0) return;
    F.readBool(RozVyp);
    if (F.readMarker() <= 0) return;
    F.readEnum8(ModelVypoctu);
    if (F.readMarker() <= 0) return;
    F.read(NormH);
    if (F.readMarker() <= 0) return;
    F.readBool(MCparam.DoseToMedium);
    F.readEnum8(MCparam.MCperform);
    F.readMarker();  // end marker, its value ignored
  };

  if (sum) {
    // The sum record has its own layout: no prescription, dose points, beams or machines are
    // stored.
    Souctovy = TSouctovyPlan::Load(F);
    if (!Souctovy) Failed("The sum-plan record");
    F.readEnum8(Stav);
    ParamZobIsodos = TParametryZobrazeniIsodos::Load(F);
    if (!ParamZobIsodos) Failed("The isodose parameters");
    if (F.get<int32_t>(0) > 0) VoxelField = TVoxelField::Load(F);
    KolekceHistogramu = TKolekceHistogramu::Load(F);
    if (!KolekceHistogramu) Failed("The histograms");
    F.readEnum8(TypKorNaNeh);
    if (F.readMarker() > 0) {
      F.readEnum8(ReprezentaceDavky);
      readTail();
    }
    // The lists a sum record does not store are created empty, and its prescription is zeroed, so
    // later code finds every list present.
    KolOzr = std::make_unique<TKolekceOzarovacu>(false);
    KolekceIMRTObjemu = std::make_unique<TKolekceIMRTObjemu>();
    DavkoveBody = std::make_unique<TKolekceDavkovychBodu>();
    KolekcePoliSumy.clear();
    DavkaNaFrakci = CelkovaDavka = ReferencUroven = 0;
    PocetFrakci = 0;
    Bolus.reset();
    return;
  }

  F.readEnum8(Stav);
  F.read(DavkaNaFrakci);
  F.read(CelkovaDavka);
  F.read(PocetFrakci);
  F.read(ReferencUroven);
  DavkoveBody = TKolekceDavkovychBodu::Load(ClassRefOf<TDavkovyBod>(), F);
  if (!DavkoveBody->inicializovan()) Failed("The dose points");
  if (F.get<int32_t>(0) > 0) Bolus = TBolus::Load(F);
  KolekcePoli = std::make_unique<TVemraList>();
  KolekcePoli->LoadItems(ClassRefOf<TBeam>(), F);
  KolekceIMRTObjemu = TKolekceIMRTObjemu::Load(F);
  KolekceHistogramu = TKolekceHistogramu::Load(F);
  ParamZobIsodos = TParametryZobrazeniIsodos::Load(F);
  // Failed throws; Load catches it, and the plan keeps what was read up to this point.
  if (!KolekceIMRTObjemu || !KolekceHistogramu || !ParamZobIsodos) Failed("A list of the plan");
  if (F.get<int32_t>(0) > 0) VoxelField = TVoxelField::Load(F);
  KolOzr = TKolekceOzarovacu::Load(ClassRefOf<TXOzarovac>(), F);
  if (!KolOzr) Failed("The machines");
  // Any non-zero 32-bit value reads as true.
  StulRelat = F.get<int32_t>(0) != 0;
  F.readEnum8(TypKorNaNeh);

  // An immediately called lambda, so a return ends only the optional groups; the beam binding
  // below still runs.
  [&] {
    if (F.readMarker() <= 0) return;
    F.readEnum8(ReprezentaceDavky);
    if (F.readMarker() <= 0) return;
    // Save writes 8 as this marker; any positive value lets reading continue.
    F.read(XXXXX);
    if (F.readMarker() <= 0) return;
    if (F.get<int32_t>(0) > 0) {
      SimulKrivky = std::make_unique<TVemraList>();
      SimulKrivky->LoadItems(ClassRefOf<TSimulKrivka>(), F);
    }
    const int32_t textLength = F.get<int32_t>(0);
    // A text length of zero or less ends the record here, before the table top and the tail
    // groups, which is why Save never writes an empty text.
    if (textLength <= 0) return;
    std::vector<char16_t> units(F.checkedCount(textLength, sizeof(char16_t)));
    F.readRaw(units.data(), units.size() * sizeof(char16_t));
    // The length counts UTF-16 code units, not bytes.
    PopisNormalizace = QString::fromUtf16(units.data(), qsizetype(units.size()));
    if (F.readMarker() <= 0) return;
    if (F.get<int32_t>(0) > 0) TableTopBolus = TTableTopBolus::Load(F);
    readTail();
  }();

  // Every beam is bound to the plan and to its unit in the plan's own machines.
  Sablona = false;
  for (int32_t i = 0; i < KolekcePoli->Count(); ++i) {
    TBeam* B = KolekcePoli->ItemAs<TBeam>(i);
    if (!B) throw EVemraError("Item " + std::to_string(i) + " of the beams list is not a beam");
    // Beams are locked for approved and locked plans, and unlocked for every other state.
    B->setZamceno_p(Stav == approved || Stav == locked);
    B->setVisible_p(true);
    // Stored views are dropped; InicializaceBEVs builds new ones.
    B->setBevRez_p(nullptr);
    // Owner is set before the code is assigned again, so the code is looked up in this plan's own
    // machines through BeamMachines.
    B->setOwner_p(this);
    B->setOzarKod_p(B->OzarKod_p());
    if (B->MLeaf_p()) {
      if (!B->OzrJed_p()) throw EVemraError("Not successful assignment, B.OzrJed_p=nil");
      // The leaves are linked to the MLC of the machine that holds the beam's unit; a unit without
      // a machine leaves the link empty.
      TMLC* mlc = B->OzrJed_p()->Ozr() ? B->OzrJed_p()->Ozr()->MLC.get() : nullptr;
      B->MLeaf_p()->MLC = mlc;
      // Carriage positions are not stored: they follow the leaves of the beam and its segments.
      if (mlc && mlc->VozikMLC) B->VozikZMLC_AllSegements(true);
    }
  }
}

void TOzarovaciPlan::Save(TStreamWriter& F) const {
  // The write order must match LoadBody field for field; a change on one side needs the same
  // change on the other.
  TVemraObject::Save(F);
  F.writeString(Nazev);
  F.writeString(SOPI_UID);
  F.writeString(Vypracoval);
  F.writeString(Schvalil);
  F.write(Datum);
  F.writeEnum8(TypPlanu);
  F.write<int32_t>(Souctovy ? 1 : 0);

  // A missing list is written as an empty default record, so the reader always finds the record it
  // expects.
  const TParametryZobrazeniIsodos emptyIsodoses;
  const TKolekceHistogramu emptyHistograms;
  auto saveVoxelField = [&] {
    F.write<int32_t>(VoxelField ? 1 : 0);
    if (!VoxelField) return;
    // The record holds the plan's own dose: an added external dose is taken out of a copy.
    const std::unique_ptr<TVoxelField> own = VypExtDD ? VoxelFieldWithoutExternalDose() : nullptr;
    (own ? *own : *VoxelField).Save(F);
  };

  if (Souctovy) {
    Souctovy->Save(F);
    F.writeEnum8(Stav);
    (ParamZobIsodos ? *ParamZobIsodos : emptyIsodoses).Save(F);
    saveVoxelField();
    (KolekceHistogramu ? *KolekceHistogramu : emptyHistograms).Save(F);
    F.writeEnum8(TypKorNaNeh);
    // Marker 1: ReprezentaceDavky follows, and after it the shared tail below.
    F.write<int32_t>(1);
    F.writeEnum8(ReprezentaceDavky);
  } else {
    F.writeEnum8(Stav);
    F.write(DavkaNaFrakci);
    F.write(CelkovaDavka);
    F.write(PocetFrakci);
    F.write(ReferencUroven);
    if (DavkoveBody) {
      DavkoveBody->Save(F);
    } else {
      TKolekceDavkovychBodu().Save(F);
    }
    F.write<int32_t>(Bolus ? 1 : 0);
    if (Bolus) Bolus->Save(F);
    if (KolekcePoli) {
      KolekcePoli->Save(F);
    } else {
      TVemraList().Save(F);
    }
    if (KolekceIMRTObjemu) {
      KolekceIMRTObjemu->Save(F);
    } else {
      TKolekceIMRTObjemu().Save(F);
    }
    (KolekceHistogramu ? *KolekceHistogramu : emptyHistograms).Save(F);
    (ParamZobIsodos ? *ParamZobIsodos : emptyIsodoses).Save(F);
    saveVoxelField();
    if (KolOzr) {
      KolOzr->Save(F);
    } else {
      TKolekceOzarovacu(false).Save(F);
    }
    F.write<int32_t>(StulRelat ? 1 : 0);
    F.writeEnum8(TypKorNaNeh);
    F.write<int32_t>(1);
    F.writeEnum8(ReprezentaceDavky);
    // Any positive marker continues reading; LoadBody does not check the value 8.
    F.write<int32_t>(8);
    F.write(XXXXX);
    F.write<int32_t>(1);
    // A count of zero stands in for an absent curve list; a list is written only when it holds
    // curves.
    const int32_t curves = SimulKrivky ? SimulKrivky->Count() : 0;
    F.write(curves);
    if (curves > 0) SimulKrivky->Save(F);
    // A length of 0 would end the record for the reader: an empty text is written as "X".
    const QString text = PopisNormalizace.isEmpty() ? QStringLiteral("X") : PopisNormalizace;
    // For "X" this writes length 1 and then 2 bytes.
    F.write<int32_t>(int32_t(text.size()));
    F.writeRaw(text.utf16(), size_t(text.size()) * sizeof(char16_t));
    F.write<int32_t>(1);
    F.write<int32_t>(TableTopBolus ? 1 : 0);
    if (TableTopBolus) TableTopBolus->Save(F);
  }

  // The shared tail for both kinds of plan: four groups, each after marker 1, then a final 0,
  // which readTail reads and ignores.
  F.write<int32_t>(1);
  F.writeBool(RozVyp);
  F.write<int32_t>(1);
  F.writeEnum8(ModelVypoctu);
  F.write<int32_t>(1);
  F.write(NormH);
  F.write<int32_t>(1);
  F.writeBool(MCparam.DoseToMedium);
  F.writeEnum8(MCparam.MCperform);
  F.write<int32_t>(0);
}

// --- Copy ---

std::unique_ptr<TOzarovaciPlan> TOzarovaciPlan::Copy(TCTStudy* NOwner) const {
  // Sum plans are not copied, whether they are recognised by their record or by their kind.
  if (Souctovy || TypPlanu == _sumacni) return nullptr;
  try {
    std::unique_ptr<TOzarovaciPlan> c(new TOzarovaciPlan());
    c->Owner = NOwner;
    c->Nazev = Nazev + QStringLiteral("_copy");
    // The copy is left without a UID rather than sharing the source's.
    c->SOPI_UID.clear();
    c->Vypracoval = Vypracoval;
    c->Schvalil = Schvalil;
    c->Datum = Datum;
    c->TypPlanu = TypPlanu;
    c->Stav = Stav;
    c->DavkaNaFrakci = DavkaNaFrakci;
    c->CelkovaDavka = CelkovaDavka;
    c->PocetFrakci = PocetFrakci;
    c->ReferencUroven = ReferencUroven;
    c->DavkoveBody = DavkoveBody ? Need(DavkoveBody->Copy(), "The dose points") : std::make_unique<TKolekceDavkovychBodu>();
    if (Bolus) c->Bolus = Need(Bolus->Copy(), "The bolus");
    // The machines are copied without dose data and put in place before the beams are copied for
    // c.
    c->KolOzr = KolOzr ? Need(KolOzr->CopyWithoutDozData(), "The machines") : std::make_unique<TKolekceOzarovacu>(false);
    c->KolekcePoli = KopieKolekcePoli(c.get());
    // KopieKolekcePoli has already written its own error line; this throw also abandons the copy.
    if (!c->KolekcePoli) throw EVemraError("Error copy collection of fields");
    c->KolekceIMRTObjemu = KolekceIMRTObjemu ? Need(KolekceIMRTObjemu->Copy(true), "The IMRT objectives")
                                             : std::make_unique<TKolekceIMRTObjemu>();
    c->KolekceHistogramu = KolekceHistogramu ? Need(KolekceHistogramu->Copy(), "The histograms")
                                             : std::make_unique<TKolekceHistogramu>();
    c->ParamZobIsodos = ParamZobIsodos ? Need(ParamZobIsodos->Copy(), "The isodose parameters")
                                       : std::make_unique<TParametryZobrazeniIsodos>();
    if (VoxelField) c->VoxelField = Need(VoxelField->Copy(), "The dose grid");
    c->StulRelat = StulRelat;
    c->ReprezentaceDavky = ReprezentaceDavky;
    c->Sablona = Sablona;
    // c has no calculation beams yet, so this only sets the field.
    c->setTypKorNaNeh_p(TypKorNaNeh);
    // Needs the owner set above; gives c a number distinct from the other plans of the study.
    c->AssignPlanNumber();
    if (SimulKrivky) {
      c->SimulKrivky = std::make_unique<TVemraList>();
      for (int32_t i = 0; i < SimulKrivky->Count(); ++i) {
        const TSimulKrivka* k = SimulKrivky->ItemAs<TSimulKrivka>(i);
        if (!k) throw EVemraError("Item " + std::to_string(i) + " of the simulation curves is not a curve");
        // A failed curve copy makes the whole copy give none, after ReportError.
        c->SimulKrivky->Add(Need(k->Copy(), "A simulation curve"));
      }
    }
    c->PopisNormalizace = PopisNormalizace;
    if (TableTopBolus) c->TableTopBolus = Need(TableTopBolus->Copy(), "The table top");
    c->VypExtDD = VypExtDD;
    c->RozVyp = RozVyp;
    c->ModelVypoctu = ModelVypoctu;
    c->NormH = NormH;
    c->MCparam = MCparam;
    c->GPU = GPU;
    return c;
  } catch (const std::exception& e) {
    ReportError("Class", "TOzarovaciPlan", "Function", "Copy", e.what());
    return nullptr;
  }
}
