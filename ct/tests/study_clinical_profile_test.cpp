// The study taking over a clinical profile: each way of applying its structure template, and the
// reference point put at the origin when the template brings one without a position.
// CTest label: clinical-profiles
#include "ct/study.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<TStructura> Structure(const QString& name, TTypyStruktur typ, double density, bool drawn) {
  return std::make_unique<TStructura>(name, uint8_t(typ), 0, density, drawn);
}

// Three transverse slices at -5, 0 and 5 over -50..50 mm with the body and a PTV outlined.
std::unique_ptr<TCTStudy> Study(double left = -50) {
  auto s = std::make_unique<TCTStudy>();
  s->Struktury->Add(Structure("PTV", TV, 1.0, true));
  const QString body = s->Struktury->Struktura(0)->Popis;
  for (double z : {-5.0, 0.0, 5.0}) {
    auto r = std::make_unique<TCTRez>();
    r->IdentifikaceRezu.Souradnice = z;
    r->SetCTMatici(std::make_unique<TCTMaticeObjekt>(TRectR{left, 50, left + 100, -50}, TPointR{1, 1}, TPoint{100, 100}), CTM_R);
    for (const QString& name : {body, QString("PTV")}) {
      auto o = std::make_unique<TObrysStruktury>(name, false, false);
      o->PridaniKrivky({{-10, -10}, {-10, 10}, {10, 10}, {10, -10}, {-10, -10}}, 0);
      r->PridejObrysStruktury(o);
    }
    s->AddRez(std::move(r));
  }
  return s;
}

std::unique_ptr<TClinicalProfile> Profile(std::vector<std::unique_ptr<TStructura>> templ) {
  auto p = std::make_unique<TClinicalProfile>();
  p->Nazev = "Prostate";
  p->Struktury = std::make_unique<TStructury>();
  for (auto& t : templ) p->Struktury->Add(std::move(t));
  return p;
}

std::vector<std::unique_ptr<TStructura>> Template() {
  std::vector<std::unique_ptr<TStructura>> t;
  t.push_back(Structure("Outline", Body, 1.05, false));
  t.push_back(Structure("ptv", TV, 1.2, false));
  t.push_back(Structure("OAR", ROI, 0.3, true));
  t.push_back(Structure("Ref", SIsoc, 1.0, true));
  return t;
}

QStringList Names(const TCTStudy& s) {
  QStringList n;
  for (int i = 0; i < s.Struktury->Count(); ++i) n << s.Struktury->Struktura(i)->Popis;
  return n;
}

TEST(StudyClinicalProfile, NoneChangesNothing) {
  auto s = Study();
  s->AssignKlinProfil(Profile({}), 1);
  TClinicalProfile* kept = s->ClinicalProfile_p();
  s->AssignKlinProfil(nullptr, 2);
  EXPECT_EQ(s->ClinicalProfile_p(), kept);
  EXPECT_EQ(s->Struktury->Count(), 2);
}

TEST(StudyClinicalProfile, DisplaySettingsGoToTheStructuresOfTheStudy) {
  auto s = Study();
  const QString body = s->Struktury->Struktura(0)->Popis;
  s->AssignKlinProfil(Profile(Template()), 1);
  EXPECT_EQ(s->ClinicalProfile_p()->Nazev, "Prostate");
  EXPECT_EQ(Names(*s), (QStringList{body, "PTV"}));  // nothing added
  EXPECT_EQ(s->Struktury->Struktura(0)->Hustota, 1050);  // the body by its type
  EXPECT_FALSE(s->Struktury->Struktura(0)->Kresleni);
  EXPECT_EQ(s->Struktury->Struktura(1)->Hustota, 1200);  // by name, case of A-Z ignored
  EXPECT_FALSE(s->Struktury->Struktura(1)->Kresleni);
  EXPECT_FALSE(s->Rez(1)->ExistujeObrysStruktury("Ref"));
}

TEST(StudyClinicalProfile, AddingWhatIsMissingPlacesTheReferencePoint) {
  auto s = Study();
  const QString body = s->Struktury->Struktura(0)->Popis;
  s->AssignKlinProfil(Profile(Template()), 2);
  EXPECT_EQ(Names(*s), (QStringList{body, "PTV", "OAR", "Ref"}));
  EXPECT_EQ(s->Struktury->Struktura(1)->Hustota, 1000);  // the study's PTV is left as it was
  // The reference point without position goes to (0, 0) of the slice at z = 0, only there.
  const TObrysStruktury* ref = s->Rez(1)->ZiskejObrysStruktury("Ref");
  ASSERT_NE(ref, nullptr);
  EXPECT_TRUE(ref->Cara);
  EXPECT_FALSE(ref->Emental);
  EXPECT_EQ(ref->VyberKrivku(1), (ArrayOfRPoints{{0, 0}}));
  EXPECT_FALSE(s->Rez(0)->ExistujeObrysStruktury("Ref"));
  EXPECT_FALSE(s->Rez(2)->ExistujeObrysStruktury("Ref"));
  EXPECT_EQ(s->GetSimIsocCoordinates(), (T3DPointR{0, 0, 0}));

  // Once placed, another profile leaves the point where it is.
  s->AssignKlinProfil(Profile(Template()), 2);
  EXPECT_EQ(s->Rez(1)->ZiskejObrysStruktury("Ref")->PocetKrivek(), 1);
}

TEST(StudyClinicalProfile, ReplacingDeletesTheStructureWithItsOutlines) {
  auto s = Study();
  const QString body = s->Struktury->Struktura(0)->Popis;
  s->AssignKlinProfil(Profile(Template()), 3);
  // The body of another name is skipped; PTV goes with its outlines and comes back last.
  EXPECT_EQ(Names(*s), (QStringList{body, "ptv", "OAR", "Ref"}));
  EXPECT_EQ(s->Struktury->Struktura(1)->Hustota, 1200);
  EXPECT_TRUE(s->Rez(0)->ExistujeObrysStruktury(body));
  EXPECT_FALSE(s->Rez(0)->ExistujeObrysStruktury("PTV"));
  EXPECT_TRUE(s->Rez(1)->ExistujeObrysStruktury("Ref"));
}

TEST(StudyClinicalProfile, TakingOverReplacesTheWholeSet) {
  auto s = Study();
  s->AssignKlinProfil(Profile(Template()), 4);
  EXPECT_EQ(Names(*s), (QStringList{"Outline", "ptv", "OAR", "Ref"}));
  EXPECT_FALSE(s->Rez(0)->ExistujeObrysStruktury("PTV"));
  EXPECT_EQ(s->Rez(0)->PocetObrysu(), 0);
  EXPECT_EQ(s->Rez(1)->PocetObrysu(), 1);  // only the reference point
}

TEST(StudyClinicalProfile, NoReferencePointOutsideTheNearestSlice) {
  auto s = Study(10);  // extents over 10..110 mm: the origin is outside
  s->AssignKlinProfil(Profile(Template()), 2);
  EXPECT_TRUE(s->Struktury->ExistujeTatoStruktura("Ref"));
  EXPECT_FALSE(s->Rez(1)->ExistujeObrysStruktury("Ref"));
}

}  // namespace
