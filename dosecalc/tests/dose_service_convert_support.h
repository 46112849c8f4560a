#pragma once
// A plan on the water block with the modelled "Ostrel HD" (X06, X06 FFF, E09 and their models),
// a test dose server on the loopback and a client for it: the rig of the translation tests.
//
// The server's model list fits both translations: the pencil-beam search needs the machine name
// and the unit's code, the Monte-Carlo search the energy and the leaf count (80 pairs).

#include <memory>
#include <string>
#include <vector>

#include "core/accessories.h"
#include "machines/leaf_positions.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "ct/tests/water_block.h"
#include "dosecalc/dose_service_client.h"
#include "dosecalc/dose_service_convert.h"
#include "dosecalc/tests/calc_beam_support.h"
#include "dosecalc/tests/dose_service_server.h"
#include "dosecalc/tests/plan_dose_support.h"
#include "plan/plan.h"

namespace dose_service_convert_test {

namespace zd = zarn::dosecalc;

// The list the server answers: one model neither search takes first, then the fitting ones.
inline std::vector<zd::TBeamModel> DefaultModels() {
  return {dose_service_test::Model("X06", "Other linac", "6", "M40", 40),
          dose_service_test::Model("X06", "Ostrel HD", "6.0", "HD160", 80),
          dose_service_test::Model("X06 FFF", "Ostrel HD", "6", "HD160-FFF", 80),
          dose_service_test::Model("E09", "Ostrel HD", "9", "none", 0)};
}

struct ConvertRig {
  calc_beam_test::Rig rig;
  dose_service_test::Server server;
  std::unique_ptr<zd::TDoseCalcService_Client> client;

  explicit ConvertRig(std::unique_ptr<TCTStudy> study = water_block::Build()) : rig(std::move(study)) {
    server.models = DefaultModels();
    client = std::make_unique<zd::TDoseCalcService_Client>("127.0.0.1", server.port());
    Grid();
  }

  // The plan's grid of 10 mm over the study's box, body nodes waiting (the pencil-beam
  // translation replaces it by a grid without states, on which the Monte-Carlo one fails).
  void Grid() {
    if (!plan().InicializaceVoxelField(10, true)) throw EVemraError("The rig's grid cannot be made");
  }

  TOzarovaciPlan& plan() const { return *rig.plan; }

  // A square photon field of X06 (SSD, gantry 0, leaves opened to the jaws, its fluence map)
  // with the given monitor units, added to the plan as beam `number`.
  TBeam& Photon(int32_t number, double MUo, double MUw = 0, double side = 100) {
    auto b = rig.Square(side);
    b->Cislo = number;
    b->MLeaf = std::make_unique<TMLeaf>(*b->OzrJed->Ozr()->MLC);
    b->MLCPodleClon(-1);
    auto mu = std::make_unique<TMU_Cas>();
    mu->MUo = MUo;
    mu->MUw = MUw;
    b->setMU_Time_p(std::move(mu));
    return Add(std::move(b));
  }
  TBeam& Electron(int32_t number, double MUo) {
    auto b = rig.Electron();
    b->Cislo = number;
    auto mu = std::make_unique<TMU_Cas>();
    mu->MUo = MUo;
    b->setMU_Time_p(std::move(mu));
    return Add(std::move(b));
  }
  TBeam& Add(std::unique_ptr<TBeam> b) {
    TBeam* raw = b.get();
    plan_dose_test::AddField(plan(), std::move(b));
    return *raw;
  }
};

inline std::unique_ptr<TKlFiltr> Wedge(TDruhKlinu kind, TPoziceKlinu position = WIN, const char* code = "W60") {
  auto w = std::make_unique<TKlFiltr>();
  w->DruhKlinu = kind;
  w->Kod = QString::fromLatin1(code);
  w->wa = 60;
  w->Pozice = position;
  return w;
}

inline std::vector<double> Cmw(const std::vector<zd::TControlPoint>& points) {
  std::vector<double> out;
  for (const auto& p : points) out.push_back(p.cmw());
  return out;
}

// Per point: the one wedge position sent, or -1 for none.
inline std::vector<int> WedgePositions(const std::vector<zd::TControlPoint>& points) {
  std::vector<int> out;
  for (const auto& p : points) out.push_back(p.wedge_position_size() == 1 ? int(p.wedge_position(0)) : p.wedge_position_size() == 0 ? -1 : -2);
  return out;
}

// Per point: whether a fluence image is sent.
inline std::vector<bool> Fluences(const std::vector<zd::TControlPoint>& points) {
  std::vector<bool> out;
  for (const auto& p : points) out.push_back(p.fluence_size() == 1);
  return out;
}

inline std::vector<uint32_t> BeamIds(const zd::TPlan_& plan) {
  std::vector<uint32_t> out;
  for (const auto& b : plan.beams()) out.push_back(b.beam_id());
  return out;
}

}  // namespace dose_service_convert_test
