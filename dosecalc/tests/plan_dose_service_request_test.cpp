// The plan's two translations into the dose service's request, against a real test server's
// model list: which beams go, what each beam carries, the failures and the body-model switches.
// CTest label: dose-service
#include <gtest/gtest.h>

#include "core/current_patient.h"
#include "core/error_output.h"
#include "core/patient_registry.h"
#include "ct/body_model.h"
#include "dosecalc/tests/dose_service_convert_support.h"
#include "machines/blocks.h"
#include "machines/bolus.h"
#include "machines/leaf_positions.h"
#include "machines/mlc.h"
#include "machines/table_top_bolus.h"

#include <algorithm>

namespace zd = zarn::dosecalc;
using dose_service_convert_test::BeamIds;
using dose_service_convert_test::ConvertRig;
using dose_service_convert_test::Wedge;

// Beam 2 gets zero monitor units and, below, zero times. The pencil-beam request then leaves it
// out (ids 1 and 3), while the Monte-Carlo request keeps all three beams and gives beam 2 a
// meterset of 0. The settings made here show up in the pencil-beam request as calibration,
// uncertainty, inhomogeneity correction and whole_body; the Monte-Carlo request carries only
// calibration and uncertainty.
TEST(PlanDoseServiceRequest, PencilBeamLeavesOutBeamsWithoutMeterset) {
  ConvertRig r;
  r.Photon(1, 100);
  TBeam& idle = r.Photon(2, 0);
  r.Photon(3, 50);
  // With the times cleared as well as the monitor units, nothing gives beam 2 a meterset.
  idle.MU_Time->Top = 0;
  idle.MU_Time->Twg = 0;
  r.plan().setGPU_p(true);
  r.plan().setRozVyp_p(true);
  r.plan().setTypKorNaNeh_p(TKorekceNaNehomogenity::ETAR);
  r.plan().setMCparam_p(TMCparam{true, UNCERTAINTY_FINE});

  // The capture collects every line written to the error output while it lives, so a count of 0
  // means neither translation reported a failure.
  error_output::Capture capture;
  const zd::TPlan_ pb = r.plan().ConvertToPBSPplanVmr(*r.client);
  EXPECT_EQ(capture.count(), 0) << capture.all();
  EXPECT_EQ(pb.plan_id(), "P");
  EXPECT_EQ(BeamIds(pb), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(pb.calibration(), zd::CALIBRATION_DOSE_TO_MEDIUM);  // the GPU flag
  EXPECT_EQ(pb.uncertainty(), zd::UNCERTAINTY_FINE);
  ASSERT_EQ(pb.inhomogeneity_correction_size(), 1);
  EXPECT_EQ(pb.inhomogeneity_correction(0), zd::ETAR_);
  ASSERT_EQ(pb.whole_body_size(), 1);
  EXPECT_TRUE(pb.whole_body(0));
  EXPECT_EQ(pb.patient_model().patient_id(), "");  // no patient open
  const zd::TBeam_& b1 = pb.beams(0);
  EXPECT_EQ(b1.beam_model(), "X06");
  ASSERT_EQ(b1.beam_energy_size(), 1);
  EXPECT_EQ(b1.beam_energy(0), 6);
  ASSERT_EQ(b1.treatment_machine_size(), 1);
  EXPECT_EQ(b1.treatment_machine(0), "Ostrel HD");
  ASSERT_EQ(b1.mlc_size(), 1);
  EXPECT_EQ(b1.mlc(0).mlc_id(), "160");  // two leaves per pair
  EXPECT_EQ(b1.applicator_id_size(), 0);
  EXPECT_EQ(b1.owner_plan_id_size(), 0);
  ASSERT_EQ(b1.ssd_size(), 1);
  EXPECT_EQ(b1.ssd(0), 1000);
  const TBeam& source = *r.plan().Pole(0);
  // The isocentre goes over as (x, -y, -z). The check that y is nonzero keeps the sign test from
  // passing trivially on a y of 0.
  EXPECT_EQ(b1.isocenter().x(), source.BodCPS.x);
  EXPECT_EQ(b1.isocenter().y(), -source.BodCPS.y);
  EXPECT_EQ(b1.isocenter().z(), -source.BodCPS.z);
  EXPECT_NE(source.BodCPS.y, 0);

  // The pencil-beam request carries the grid it asks for: the box's nodes, mirrored.
  const TVoxelField& G = *r.plan().VoxelField_p();
  ASSERT_EQ(pb.voxelfldinfo_size(), 1);
  const zd::TVoxelFldInfo& info = pb.voxelfldinfo(0);
  // The request's grid has the plan grid's dimensions, and its y and z origin is the far corner
  // mirrored: -(Orig + Dim * 10). With Orig.y = -50 and Dim.Y = 4 that is -(-50 + 40) = 10.
  EXPECT_EQ(info.size().x(), G.Dim.X);
  EXPECT_EQ(info.size().y(), G.Dim.Y);
  EXPECT_EQ(info.size().z(), G.Dim.Z);
  EXPECT_EQ(info.spacing().z(), 10);
  EXPECT_EQ(info.origin().x(), G.Orig.x);
  EXPECT_DOUBLE_EQ(info.origin().y(), -(G.Orig.y + G.Dim.Y * 10.0));
  EXPECT_DOUBLE_EQ(info.origin().z(), -(G.Orig.z + G.Dim.Z * 10.0));
  // Its first node is the study box's corner.
  EXPECT_EQ(G.Orig, r.rig.study->p_3DRect().LB);
  // After the translation the plan's grid has its shape, but its dose field is still empty.
  EXPECT_TRUE(G.DoseField.empty());

  r.Grid();
  const zd::TPlan_ mc = r.plan().ConvertToRVQplan(*r.client);
  EXPECT_EQ(capture.count(), 0) << capture.all();
  EXPECT_EQ(mc.plan_id(), "P");
  EXPECT_EQ(BeamIds(mc), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(mc.calibration(), zd::CALIBRATION_DOSE_TO_MEDIUM);  // dose to medium asked for
  EXPECT_EQ(mc.voxelfldinfo_size(), 0);
  EXPECT_EQ(mc.inhomogeneity_correction_size(), 0);
  EXPECT_EQ(mc.whole_body_size(), 0);
  EXPECT_EQ(mc.bolus_size(), 0);
  // The Monte-Carlo model is the first of the right energy and leaf count.
  EXPECT_EQ(mc.beams(0).beam_model(), "X06");
  ASSERT_EQ(mc.beams(0).mlc_size(), 1);
  // The Monte-Carlo beam names the model's MLC id ("HD160") and no treatment machine, whereas the
  // pencil-beam beam above names the machine and "160".
  EXPECT_EQ(mc.beams(0).mlc(0).mlc_id(), "HD160");
  EXPECT_EQ(mc.beams(0).treatment_machine_size(), 0);
  // Beam 2 has no meterset: its pair runs from 0 to 0.
  EXPECT_EQ(mc.beams(1).control_points(1).cmw(), 0);

  // Dose to water otherwise; the patient in work names the request (UTF-8).
  r.plan().setGPU_p(false);
  r.plan().setMCparam_p(TMCparam{false, UNCERTAINTY_EXTRA_FAST});
  TDataPacienta patient;
  // The id holds a non-ASCII letter, so the expected ids below spell it as its two UTF-8 bytes.
  patient.setID_p(QStringLiteral("Kř-0042"));
  SetCurrentPatient(&patient);
  const zd::TPlan_ water = r.plan().ConvertToRVQplan(*r.client);
  const zd::TPlan_ waterPb = r.plan().ConvertToPBSPplanVmr(*r.client);
  // The current patient is cleared again so that later tests see no patient open; both requests
  // are built while it is set.
  SetCurrentPatient(nullptr);
  EXPECT_EQ(water.calibration(), zd::CALIBRATION_DOSE_TO_WATER);
  EXPECT_EQ(waterPb.calibration(), zd::CALIBRATION_DOSE_TO_WATER);
  EXPECT_EQ(water.uncertainty(), zd::UNCERTAINTY_EXTRA_FAST);
  EXPECT_EQ(water.patient_model().patient_id(), "K\xc5\x99-0042");
  EXPECT_EQ(waterPb.patient_model().patient_id(), "K\xc5\x99-0042");
}

TEST(PlanDoseServiceRequest, ElectronBeamNamesItsApplicatorOnly) {
  ConvertRig r;
  TBeam& e = r.Electron(1, 100);
  e.setKlin_p(Wedge(Externi));  // an electron beam sends no wedge even when it holds one
  TBeam& x = r.Photon(2, 100);
  x.setKlin_p(Wedge(Externi));
  error_output::Capture capture;
  const zd::TPlan_ pb = r.plan().ConvertToPBSPplanVmr(*r.client);
  // capture.all() only adds the captured lines to a failure message.
  ASSERT_EQ(pb.beams_size(), 2) << capture.all();
  const zd::TBeam_& eb = pb.beams(0);
  EXPECT_EQ(eb.beam_model(), "E09");
  EXPECT_EQ(eb.mlc_size(), 0);
  EXPECT_EQ(eb.wedge_size(), 0);
  ASSERT_EQ(eb.applicator_id_size(), 1);
  EXPECT_EQ(eb.applicator_id(0), "A10");
  const zd::TBeam_& xb = pb.beams(1);
  EXPECT_EQ(xb.applicator_id_size(), 0);
  EXPECT_EQ(xb.mlc_size(), 1);
  ASSERT_EQ(xb.wedge_size(), 1);
  EXPECT_EQ(xb.wedge(0).wedge_id(), "W60");

  // An electron beam without its applicator cannot be calculated.
  e.Aplikator.reset();
  // A refused translation returns a request with an empty plan id and writes one line naming the
  // beam.
  EXPECT_EQ(r.plan().ConvertToPBSPplanVmr(*r.client).plan_id(), "");
  ASSERT_EQ(capture.count(), 1);
  EXPECT_EQ(capture.line(0), "Unit: XOzarPlan, Function: ConvertToPBSPplanVmr; Electron beam 1 has no applicator");
}

TEST(PlanDoseServiceRequest, WedgeKinds) {
  struct Case {
    TDruhKlinu kind;
    TPoziceKlinu position;
    zd::TWedgeType type;
    zd::TWedgeOrientation orientation;
  };
  ConvertRig r;
  TBeam& b = r.Photon(1, 100);
  // Externi maps to the standard type and Interni to the motorized one, while Dynamicky, Zyrawedge
  // and Virtualni all map to dynamic. Each position maps one to one onto an orientation.
  for (const Case& c : std::initializer_list<Case>{{Externi, WIN, zd::WEDGE_TYPE_STANDARD, zd::WEDGE_ORIENTATION_IN},
                                                   {Interni, WOUT, zd::WEDGE_TYPE_MOTORIZED, zd::WEDGE_ORIENTATION_OUT},
                                                   {Dynamicky, WLeft, zd::WEDGE_TYPE_DYNAMIC, zd::WEDGE_ORIENTATION_LEFT},
                                                   {Zyrawedge, WRight, zd::WEDGE_TYPE_DYNAMIC, zd::WEDGE_ORIENTATION_RIGHT},
                                                   {Virtualni, WIN, zd::WEDGE_TYPE_DYNAMIC, zd::WEDGE_ORIENTATION_IN}}) {
    SCOPED_TRACE(int(c.kind));
    b.setKlin_p(Wedge(c.kind, c.position, "K45"));
    // The wedge angle wa goes into the request's angle field unchanged.
    b.Klin->wa = 45;
    const zd::TWedge_ w = dose_service::WedgeOf(b);
    EXPECT_EQ(w.wedge_id(), "K45");
    EXPECT_EQ(w.wedge_type(), c.type);
    EXPECT_EQ(w.orientation(), c.orientation);
    EXPECT_EQ(w.angle(), 45);
  }
}

TEST(PlanDoseServiceRequest, BlockPointsScaleToTheAxis) {
  ConvertRig r;
  TBeam& b = r.Photon(1, 100);
  b.Blocks = std::make_unique<TBlocks>();
  auto shield = std::make_unique<TBlok>();
  shield->VahovyFaktor = 0.05;
  // The shielding block has two boundary points, (10, 20) and (-30, 0); the aperture below has
  // one, which gives two coordinates.
  shield->Hranice = {{10, 20}, {-30, 0}};
  b.Blocks->KolBloku_p().Add(std::move(shield));
  auto aperture = std::make_unique<TBlok>();
  // Negativ selects the aperture type; a block without it is shielding, and VahovyFaktor becomes
  // its single wb value.
  aperture->Negativ = true;
  aperture->VahovyFaktor = 1;
  aperture->Hranice = {{10, 20}};
  b.Blocks->KolBloku_p().Add(std::move(aperture));

  struct Case {
    int32_t SAD, OKr;
    std::vector<double> points;
  };
  // With SAD 1000 the points are unchanged apart from y being negated. With SAD 0 or -5, the OKr
  // of 800 scales them by 0.8, so (10, 20) becomes (8, -16) and (-30, 0) becomes (-24, -0).
  for (const Case& c : std::initializer_list<Case>{{1000, 900, {10, -20, -30, -0.0}}, {0, 800, {8, -16, -24, -0.0}},
                                                   {-5, 800, {8, -16, -24, -0.0}}}) {
    SCOPED_TRACE(c.SAD);
    b.OzrJed->SAD = c.SAD;
    b.OzrJed->OKr = c.OKr;
    const auto blocks = dose_service::BlocksOf(b);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].block_type(), zd::BLOCK_TYPE_SHIELDING);
    EXPECT_EQ(std::vector<double>(blocks[0].block_points().begin(), blocks[0].block_points().end()), c.points);
    ASSERT_EQ(blocks[0].wb_size(), 1);
    EXPECT_EQ(blocks[0].wb(0), 0.05);
    EXPECT_EQ(blocks[1].block_type(), zd::BLOCK_TYPE_APERTURE);
    EXPECT_EQ(blocks[1].block_points_size(), 2);
  }
  // SAD is set back to 1000 so the whole pencil-beam translation runs with the unscaled case; its
  // beam carries both blocks.
  b.OzrJed->SAD = 1000;
  const zd::TPlan_ pb = r.plan().ConvertToPBSPplanVmr(*r.client);
  ASSERT_EQ(pb.beams_size(), 1);
  EXPECT_EQ(pb.beams(0).blocks_size(), 2);
  // Without a block collection, BlocksOf returns nothing.
  b.Blocks.reset();
  EXPECT_EQ(dose_service::BlocksOf(b).size(), 0u);
}

TEST(PlanDoseServiceRequest, MonteCarloEnergyTextIsReadWithAPointOnly) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // Surrounding spaces, a leading sign and an exponent are accepted. A decimal comma, an empty
  // text, trailing units, nan and inf give no value.
  for (const Case& c : std::initializer_list<Case>{{"6", 6.0},
                                                   {"6.0", 6.0},
                                                   {" 18.5 ", 18.5},
                                                   {"+6", 6.0},
                                                   {"6e0", 6.0},
                                                   {"6,0", std::nullopt},
                                                   {"", std::nullopt},
                                                   {"6 MV", std::nullopt},
                                                   {"nan", std::nullopt},
                                                   {"inf", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dose_service::EnergyOfModel(c.text), c.value);
  }

  // A comma in the list ends the search: the search's line, then the translation's.
  ConvertRig r;
  r.Photon(1, 100);
  // The first model's energy cannot be read, so the Monte-Carlo search stops there, even though
  // the second model would fit.
  r.server.models = {dose_service_test::Model("X06", "Ostrel HD", "6,0", "HD160", 80),
                     dose_service_test::Model("X06b", "Ostrel HD", "6.0", "HD160", 80)};
  error_output::Capture capture;
  const zd::TPlan_ mc = r.plan().ConvertToRVQplan(*r.client);
  EXPECT_EQ(mc.plan_id(), "");
  ASSERT_EQ(capture.count(), 2) << capture.all();
  EXPECT_EQ(capture.line(0), "Unit: XOzarPlan, Function: ConvertToRVQplan/GetBeamModelID; '6,0' is not a valid floating point value");
  EXPECT_EQ(capture.line(1), "Unit: XOzarPlan, Function: ConvertToRVQplan; No appropriate Beam Model !");
  // The pencil-beam search reads no energy: the same list serves it.
  EXPECT_EQ(r.plan().ConvertToPBSPplanVmr(*r.client).beams_size(), 1);
}

TEST(PlanDoseServiceRequest, ModelSearchTable) {
  using dose_service::TServerKind;
  ConvertRig r;
  TBeam& b = r.Photon(1, 100);
  const auto model = [](const char* id, const char* machine, const char* energy, uint32_t leaves) {
    return dose_service_test::Model(id, machine, energy, "T", leaves);
  };
  struct Case {
    const char* name;
    std::vector<zd::TBeamModel> models;
    const char* pencil;  // chosen id, or nullptr
    const char* monte;
  };
  // The pencil-beam search matches the model id case-sensitively and the machine, and ignores
  // energy and leaf count. The Monte-Carlo search ignores id and machine, accepts energies within
  // 1e-5 but not 1e-4, requires the same leaf count, and takes the first fit in list order.
  const std::vector<Case> cases = {
      {"exact fits", {model("X06", "Ostrel HD", "6", 80)}, "X06", "X06"},
      {"code case differs", {model("x06", "Ostrel HD", "6", 80)}, nullptr, "x06"},
      {"machine differs", {model("X06", "Ostrel", "6", 80)}, nullptr, "X06"},
      {"energy off by 1e-4", {model("X06", "Ostrel HD", "6.0001", 80)}, "X06", nullptr},
      {"energy within 1e-5", {model("X06", "Ostrel HD", "6.000001", 80)}, "X06", "X06"},
      {"leaves differ", {model("X06", "Ostrel HD", "6", 40)}, "X06", nullptr},
      {"first fit wins", {model("A", "Ostrel HD", "6", 80), model("X06", "Ostrel HD", "6", 80)}, "X06", "A"},
      {"empty list", {}, nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zd::TBeamModel chosen;
    // The same chosen is reused across both searches and all cases. The empty-id checks therefore
    // show that a failed search clears what an earlier search wrote.
    EXPECT_EQ(dose_service::GetBeamModelID(b, c.models, TServerKind::PencilBeam, chosen), c.pencil != nullptr);
    EXPECT_EQ(chosen.beam_model_id(), c.pencil ? c.pencil : "");
    EXPECT_EQ(dose_service::GetBeamModelID(b, c.models, TServerKind::MonteCarlo, chosen), c.monte != nullptr);
    EXPECT_EQ(chosen.beam_model_id(), c.monte ? c.monte : "");
  }
  // Without leaves the Monte-Carlo search finds nothing.
  b.MLeaf.reset();
  zd::TBeamModel chosen;
  EXPECT_FALSE(dose_service::GetBeamModelID(b, cases[0].models, TServerKind::MonteCarlo, chosen));
}

// No model list, or a beam without a model: an empty request, and the body model as it was.
TEST(PlanDoseServiceRequest, FailuresEmptyTheRequestAndRestoreTheBodyModel) {
  ConvertRig r;
  r.Photon(1, 100);
  // The bolus and the table top below both change the body model when switched in. That gives the
  // restore checks something to detect.
  r.plan().setBolus_p(plan_dose_test::SurfaceBolus(*r.rig.study, -40, 40));
  // A table top of a few voxels under the block.
  auto table = std::make_unique<TTableTopBolus>();
  table->Zapnuto = true;
  for (double x = -20; x <= 20; x += 2) {
    const T3DIndexy v = r.rig.study->ModelTela_p()->IndexyMatice({x, -326, 0});
    // Each table-top voxel is given the value 21200, which the final density check looks for.
    table->Indexy.push_back(TTableIndexy{v.i, v.j, v.k, 21200, 0});
  }
  r.plan().setTableTopBolus_p(std::move(table));
  const TMaticeRelElHust before = plan_dose_test::ModelValues(*r.rig.study);
  // Both switched in, the model differs: the comparisons below can see a switch left on.
  r.plan().ZapniBolus(true);
  r.plan().ZapniStul(true);
  EXPECT_FALSE(plan_dose_test::ModelValues(*r.rig.study) == before);
  r.plan().ZapniBolus(false);
  r.plan().ZapniStul(false);
  ASSERT_TRUE(plan_dose_test::ModelValues(*r.rig.study) == before);

  struct Case {
    const char* name;
    std::vector<zd::TBeamModel> models;
    const char* message;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"no model list", {}, "No BeamModels, probably no connection to the server !"},
           {"no fitting model", {dose_service_test::Model("X10", "Ostrel HD", "10", "HD160", 80)}, "No appropriate Beam Model !"}}) {
    SCOPED_TRACE(c.name);
    r.server.models = c.models;
    error_output::Capture capture;
    // Grid() is called before each translation, as in the successful runs below.
    r.Grid();
    const zd::TPlan_ pb = r.plan().ConvertToPBSPplanVmr(*r.client);
    r.Grid();
    const zd::TPlan_ mc = r.plan().ConvertToRVQplan(*r.client);
    // Each translation writes exactly one line: the pencil-beam one first, then the Monte-Carlo
    // one.
    ASSERT_EQ(capture.count(), 2) << capture.all();
    EXPECT_EQ(capture.line(0), std::string("Unit: XOzarPlan, Function: ConvertToPBSPplanVmr; ") + c.message);
    EXPECT_EQ(capture.line(1), std::string("Unit: XOzarPlan, Function: ConvertToRVQplan; ") + c.message);
    // The failed request has its plan id set, but to an empty text, and carries no beams, grid,
    // bolus, whole_body or density pixels.
    EXPECT_TRUE(pb.has_plan_id());
    EXPECT_EQ(pb.plan_id(), "");
    EXPECT_EQ(pb.beams_size(), 0);
    EXPECT_EQ(pb.voxelfldinfo_size(), 0);
    EXPECT_EQ(pb.bolus_size(), 0);
    EXPECT_EQ(pb.whole_body_size(), 0);
    EXPECT_FALSE(pb.patient_model().density().has_pixels());
    EXPECT_EQ(mc.plan_id(), "");
    // Even on failure, the bolus and table top are switched out again, leaving the body model
    // equal to before.
    EXPECT_TRUE(plan_dose_test::ModelValues(*r.rig.study) == before);
  }

  // A translation that succeeds takes them out again as well; the pencil-beam density saw them.
  r.server.models = dose_service_convert_test::DefaultModels();
  r.Grid();
  const zd::TPlan_ mc = r.plan().ConvertToRVQplan(*r.client);
  EXPECT_EQ(mc.plan_id(), "P");
  EXPECT_TRUE(plan_dose_test::ModelValues(*r.rig.study) == before);
  const zd::TPlan_ pb = r.plan().ConvertToPBSPplanVmr(*r.client);
  EXPECT_EQ(pb.plan_id(), "P");
  EXPECT_TRUE(plan_dose_test::ModelValues(*r.rig.study) == before);
  const std::vector<uint16_t> words = dose_service_test::DensityWords(pb.patient_model().density());
  // The density sent with the pencil-beam request contains the table-top value. Both parts were
  // therefore switched in while the density was built, and switched out afterwards as the checks
  // above show.
  EXPECT_EQ(std::count(words.begin(), words.end(), uint16_t(21200)) > 0, true);

  // No server at all: the same line once the connection cannot be made.
  r.server.Stop();
  // A client aimed at the stopped server's port gets no model list, and that gives the same
  // message as an empty list.
  zd::TDoseCalcService_Client gone("127.0.0.1", r.server.port(), false, 300, 300);
  error_output::Capture capture;
  EXPECT_EQ(r.plan().ConvertToPBSPplanVmr(gone).plan_id(), "");
  ASSERT_EQ(capture.count(), 1);
  EXPECT_EQ(capture.line(0), "Unit: XOzarPlan, Function: ConvertToPBSPplanVmr; No BeamModels, probably no connection to the server !");
}

TEST(PlanDoseServiceRequest, ControlPointFailureFailsTheBeam) {
  // The Monte-Carlo server takes no external wedge: no control points, the translation fails.
  ConvertRig r;
  // The beam's external wedge leaves the Monte-Carlo translation without control points. Only the
  // translation's own line is written.
  r.Photon(1, 100, 20).setKlin_p(Wedge(Externi));
  error_output::Capture capture;
  const zd::TPlan_ mc = r.plan().ConvertToRVQplan(*r.client);
  EXPECT_EQ(mc.plan_id(), "");
  ASSERT_EQ(capture.count(), 1) << capture.all();
  EXPECT_EQ(capture.line(0), "Unit: XOzarPlan, Function: ConvertToRVQplan; Beam.control_points=nil");

  // An arc without a fluence map: the control points' line, then the translation's.
  ConvertRig a;
  TBeam& arc = a.Photon(1, 100);
  // An arc beam needs a fluence map to build its control points. With the map removed, the
  // pencil-beam translation fails through the same control-point step.
  arc.TechnikaOzareni = KYV;
  arc.FluencniMapa.reset();
  error_output::Capture c2;
  EXPECT_EQ(a.plan().ConvertToPBSPplanVmr(*a.client).plan_id(), "");
  ASSERT_EQ(c2.count(), 2) << c2.all();
  // The control points are built by NaplnCPproRVQplan for the pencil-beam request as well. Its
  // line comes first, and the translation's summary line follows.
  EXPECT_EQ(c2.line(0), "Unit: XOzarPlan, Function: NaplnCPproRVQplan; The arc has no fluence map");
  EXPECT_EQ(c2.line(1), "Unit: XOzarPlan, Function: ConvertToPBSPplanVmr; Beam.control_points=nil");
}
