#pragma once
// A four-field box on the water block: beams of X06 from gantry 0, 90, 180 and 270 degrees on the
// isocentre 100 mm below the surface, the ICRU point there, and a small dose grid around it.
// Shared by the plan-dose tests and the benchmark, so it throws instead of asserting.

#include "beam/beam.h"
#include "core/dose_grids.h"
#include "core/dose_points.h"
#include "core/stream.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "dosecalc/tests/calc_beam_support.h"
#include "plan/plan.h"

#include <cmath>
#include <memory>
#include <vector>

namespace plan_dose_test {

inline constexpr T3DPointR kIso{0, -100, 0};

// A field of X06, side `side` mm, on the isocentre from gantry `gantry` degrees.
inline std::unique_ptr<TBeam> Field(TOzarovaciPlan& plan, double gantry, double side, int32_t number,
                                    const T3DPointR& iso = kIso) {
  auto b = std::make_unique<TBeam>(&plan);
  b->setOzarKod_p(QStringLiteral("X06"));
  b->TechnikaOzareni = SAD;
  b->setKolimace_p(TKolimace{TRozmeryPole{side / 2, side / 2, side / 2, side / 2}, 0});
  b->SetUhly(gantry * calc_beam_test::kDeg, gantry * calc_beam_test::kDeg, 0, 0);
  if (b->MLeaf) b->MLCPodleClon(-1);
  b->NaplneniBoduCPPoleObecne(iso, 1);
  b->CreateFluenceMap();
  if (!b->FluencniMapa_p()) throw EVemraError("The field has no fluence map");
  b->Cislo = number;
  return b;
}

inline void AddField(TOzarovaciPlan& plan, std::unique_ptr<TBeam> b) {
  if (!plan.AddField(b)) throw EVemraError("The field cannot be added");
}

// The four fields of side `side` (gantry 0, 90, 180, 270), the ICRU point on the isocentre and a
// prescription of 2 Gy in 25 fractions at 100 %.
inline void FourFieldBox(TOzarovaciPlan& plan, double side = 100, const T3DPointR& iso = kIso) {
  int32_t n = 1;
  for (double g : {0.0, 90.0, 180.0, 270.0}) AddField(plan, Field(plan, g, side, n++, iso));
  plan.DavkoveBody->AddICRUPoint(iso, QStringLiteral("ICRU"));
  plan.ReferencUroven = 1;
  plan.setDavkaNaFrakci_p(2);
  plan.setPocetFrakci_p(25);
}

// A grid of 2*half/VS + 1 nodes per axis centred on `centre`.
inline void GridAround(TOzarovaciPlan& plan, double VS, double half, const T3DPointR& centre = kIso) {
  const uint32_t n = uint32_t(std::lround(2 * half / VS)) + 1;
  if (!plan.InicializaceVoxelField(VS, T3DPointR{centre.x - half, centre.y - half, centre.z - half}, T3Dim{n, n, n}))
    throw EVemraError("The grid cannot be made");
}

// Another plan of the study with the rig's machine and models, as the rig makes its own.
inline TOzarovaciPlan& ModelledPlan(TCTStudy& study, const QString& name) {
  auto machine = calc_beam_test::Machine();
  auto p = std::make_unique<TOzarovaciPlan>(&study, machine.get(), name, QStringLiteral("1.2.3.") + name, _klasik, nullptr);
  for (int u : {0, 3}) {
    auto* m = dynamic_cast<TModelzareniX*>(p->KolOzr->Ozarovac(0)->Svazek(u)->ModelSvazku_p());
    if (!m) throw EVemraError("The plan's unit has no photon model");
    m->VypocetTabulky_TAR_Href();
    m->TabulkaProGETAR = calc_beam_test::CorrectionTable();
  }
  TOzarovaciPlan* raw = p.get();
  study.AddPlanObject(std::move(p));
  return *raw;
}

// A bolus of density 1 g/cm3 switched on, 10 mm thick on the surface over x in [lo, hi] and
// z in [-30, 30].
inline std::unique_ptr<TBolus> SurfaceBolus(const TCTStudy& study, double lo, double hi) {
  const TModelTela& model = *study.ModelTela_p();
  auto bolus = std::make_unique<TBolus>();
  bolus->Zapnuto = true;
  bolus->Hustota = 1000;
  for (double x = lo; x <= hi; x += 2)
    for (double y = 1; y <= 9; y += 2)
      for (double z = -30; z <= 30; z += 5) bolus->Indexy.push_back(model.IndexyMatice({x, y, z}));
  return bolus;
}

// The body model's values, to compare before and after a calculation voxel by voxel.
inline TMaticeRelElHust ModelValues(const TCTStudy& study) {
  if (!study.ModelTela_p()) throw EVemraError("The study has no body model");
  return study.ModelTela_p()->MaticeRelElHust_p();
}

}  // namespace plan_dose_test
