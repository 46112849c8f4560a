// A whole study with its plans through its stream record: the repairs loading performs (owners,
// old boluses, sum plans, plans whose machine changed in the department), byte-identical round
// trips of studies with plans, and a damaged plan inside the record.
// CTest label: study-plans
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "beammodel/tests/beammodel_test_streams.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/tests/record_test_support.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "machines/bolus.h"
#include "machines/machine_collection.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

using record_test::SaveBytes;

namespace {

constexpr const char* kSerial = "SN-4021";
constexpr const char* kStamp = "Commissioned (12.03.2026 08:15 jn)";

std::unique_ptr<TXOzarovac> Linac(const QString& stamp = kStamp) {
  auto m = default_linacs::OstrelHD();
  m->SerNum = kSerial;
  m->PosledniZmena = stamp;
  return m;
}

// A bolus between z = 0 and z = 10 over a small square inside the phantom.
std::unique_ptr<TBolus> Bolus(uint16_t version) {
  auto b = std::make_unique<TBolus>();
  b->Verze = version;
  b->Hustota = 1000;
  b->Kontura = std::make_unique<TVemraList>();
  for (double z : {0.0, 10.0}) {
    auto k = std::make_unique<TKonturaBolusu>();
    k->Sour = z;
    k->Bod = {{-5, 10}, {5, 10}, {5, 14}, {-5, 14}};
    b->Kontura->Add(std::move(k));
  }
  b->Indexy = {{9, 9, 9}};
  return b;
}

class StudyRepairs : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
  }
  void TearDown() override { CommonData = std::move(saved_); }

  // The phantom with an ordinary plan "A" of two beams and a sum plan "S" of it.
  static std::unique_ptr<TCTStudy> StudyWithPlans(std::unique_ptr<TBolus> bolus = nullptr) {
    auto s = phantom_study::Build();
    auto linac = Linac();
    auto a = std::make_unique<TOzarovaciPlan>(s.get(), linac.get(), "A", "1.2.3.1", _klasik, nullptr);
    for (int i = 1; i <= 2; ++i) {
      auto b = std::make_unique<TBeam>(a.get());
      b->setOzarKod_p("X06");
      b->setCislo_p(i);
      b->SetOzarJmeno(linac->Nazev);
      a->KolekcePoli->Add(std::move(b));
    }
    a->Bolus = std::move(bolus);
    a->CelkovaDavka = 60;
    a->DavkaNaFrakci = 2;
    a->PocetFrakci = 30;
    a->ReferencUroven = 0.8;
    s->AddPlanObject(std::move(a));
    auto record = std::make_unique<TSouctovyPlan>(1);
    record->SeznamPlanu = {"A"};
    s->AddPlanObject(std::make_unique<TOzarovaciPlan>(s.get(), nullptr, "S", "1.2.3.2", _sumacni, std::move(record)));
    s->VytvorPropojeniSumacnihoPlanu("S");
    // What a sum plan's normalisation becomes when it joins its study: its members' total dose.
    s->Plan(1)->setNormH_p(75);
    return s;
  }

  static std::unique_ptr<TCTStudy> Reload(const QByteArray& bytes) {
    TStreamReader r(bytes);
    return TCTStudy::Load(r);
  }

  beammodel_test::TestStation station_;

 private:
  std::unique_ptr<TCommonData> saved_;
};

TEST_F(StudyRepairs, PlansComeBackOwnedLinkedAndByteIdentical) {
  auto s = StudyWithPlans(Bolus(2));
  const QByteArray first = SaveBytes(*s);
  error_output::Capture lines;
  auto back = Reload(first);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(lines.count(), 0);
  EXPECT_EQ(SaveBytes(*back), first);
  ASSERT_EQ(back->PocetPlanu(), 2);
  TOzarovaciPlan* a = back->Plan(0);
  TOzarovaciPlan* sum = back->Plan(1);
  for (TOzarovaciPlan* p : {a, sum}) EXPECT_EQ(p->Owner_p(), back.get());
  // The sum plan borrows the loaded member's beams, not copies and not the source study's.
  ASSERT_EQ(sum->PocetPoli(), 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(sum->Pole(i), a->Pole(i));
  EXPECT_EQ(a->Pole(0)->OzarJmeno_p(), "Ostrel HD");
  EXPECT_EQ(a->NormH_p(), -1.0);  // no dose grid: nothing to take it from

  // A sum plan stored with any normalisation takes its members' total dose (60 Gy at 80 %).
  s->Plan(1)->setNormH_p(-1);
  auto again = Reload(SaveBytes(*s));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Plan(1)->NormH_p(), 75.0);
  EXPECT_EQ(lines.count(), 0);
}

TEST_F(StudyRepairs, OldBolusGetsItsVoxelsAndANewOneIsLeftAlone) {
  for (uint16_t version : {uint16_t(1), uint16_t(2)}) {
    SCOPED_TRACE(version);
    auto back = Reload(SaveBytes(*StudyWithPlans(Bolus(version))));
    ASSERT_NE(back, nullptr);
    const TBolus* b = back->Plan(0)->Bolus.get();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Verze, 2);
    if (version == 2) {
      ASSERT_EQ(b->Indexy.size(), 1u);
      EXPECT_EQ(b->Indexy[0].i, 9);
      continue;
    }
    // Rebuilt from the contours in the body model: the stored index is gone, the square's are there.
    TPole3DIndexu expected;
    TBolus fresh;
    fresh.Kontura = CopyBolusContours(*b->Kontura);
    back->Vytvor3DBodyDoBolusu(&fresh);
    ASSERT_FALSE(fresh.Indexy.empty());
    ASSERT_EQ(b->Indexy.size(), fresh.Indexy.size());
    for (size_t n = 0; n < b->Indexy.size(); ++n) {
      EXPECT_EQ(b->Indexy[n].i, fresh.Indexy[n].i);
      EXPECT_EQ(b->Indexy[n].j, fresh.Indexy[n].j);
      EXPECT_EQ(b->Indexy[n].k, fresh.Indexy[n].k);
    }
  }
}

// The department's collection file decides whether a plan's machine is still the one it was made
// with: only the parenthesised stamp of the last change counts, in any letter case.
TEST_F(StudyRepairs, PlanOfAChangedMachineIsRenamed) {
  struct Case {
    const char* what;
    bool file;
    QString stamp;
    QString serial;
    uint8_t active;
    bool renamed;
  };
  const Case cases[] = {
      {"stamp changed", true, "Commissioned (02.11.2026 14:40 mk)", kSerial, 1, true},
      {"stamp changed, text the same outside", true, "Recalibrated (02.11.2026 14:40 mk)", kSerial, 1, true},
      {"identical stamp", true, kStamp, kSerial, 1, false},
      {"same stamp, other letter case", true, "COMMISSIONED (12.03.2026 08:15 JN)", kSerial, 1, false},
      {"same stamp, other text outside", true, "Retuned (12.03.2026 08:15 jn)", kSerial, 1, false},
      {"department machine inactive", true, "Commissioned (02.11.2026 14:40 mk)", kSerial, 0, false},
      {"no machine of that serial number", true, "Commissioned (02.11.2026 14:40 mk)", "SN-9", 1, false},
      {"no collection file", false, "", kSerial, 1, false},
  };
  const QByteArray bytes = SaveBytes(*StudyWithPlans());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(MachineCollectionFileName());
    if (c.file) {
      auto department = std::make_unique<TKolekceOzarovacu>();
      auto m = Linac(c.stamp);
      m->SerNum = c.serial;
      m->Aktivni = c.active;
      ASSERT_TRUE(department->AddOzarovac(m));
      ASSERT_TRUE(department->Uloz());
    }
    error_output::Capture lines;
    auto back = Reload(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(lines.count(), 0);
    const TOzarovaciPlan* a = back->Plan(0);
    const QString name = c.renamed ? "_Ostrel HD" : "Ostrel HD";
    EXPECT_EQ(a->KolOzr->Ozarovac(0)->Nazev, name);
    for (int32_t i = 0; i < a->PocetPoli(); ++i) EXPECT_EQ(a->Pole(i)->OzarJmeno_p(), name);
    // The sum plan has no machine of its own and is never renamed.
    EXPECT_EQ(back->Plan(1)->Nazev, "S");
  }
}

// A plan that cannot be read fails the whole study: nothing after it can be trusted.
TEST_F(StudyRepairs, DamagedPlanFailsTheStudy) {
  auto s = StudyWithPlans();
  const QByteArray bytes = SaveBytes(*s);
  const QByteArray plan = SaveBytes(*s->Plan(0));
  const qsizetype at = bytes.indexOf(plan);
  ASSERT_GT(at, 0);
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  // The plan's name (after its header word) claims more characters than the record holds.
  QByteArray longName = bytes;
  longName.replace(at + 2, 4, record_test::Bytes().i32(0x10000000).bytes());
  const Case cases[] = {
      {"name count beyond the bytes", longName},
      {"cut inside the plan", bytes.left(at + plan.size() / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    error_output::Capture lines;
    std::unique_ptr<TCTStudy> back;
    EXPECT_THROW(back = Reload(c.bytes), EStreamError);
    EXPECT_EQ(back, nullptr);
    ASSERT_EQ(lines.count(), 2);
    // The plan's own line comes first, then the plan list's.
    EXPECT_EQ(lines.line(0).rfind("Class: TOzarovaciPlan, method: Load; Error: ", 0), 0u) << lines.line(0);
  }
}

}  // namespace
