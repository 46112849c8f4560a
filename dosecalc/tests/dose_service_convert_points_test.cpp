// The control points of one beam for each dose server: metersets, wedge flags, fluence images and
// the geometry in the service's signs and units.
// CTest label: dose-service
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <numbers>

#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "dosecalc/tests/dose_service_convert_support.h"
#include "geometry/points.h"
#include "machines/fluence_map.h"
#include "machines/leaf_positions.h"
#include "machines/mlc.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

namespace zd = zarn::dosecalc;
using dose_service::NaplnCPproRVQplan;
using dose_service::TServerKind;
using dose_service_convert_test::Cmw;
using dose_service_convert_test::ConvertRig;
using dose_service_convert_test::Fluences;
using dose_service_convert_test::WedgePositions;
using dose_service_convert_test::Wedge;

namespace {

constexpr int IN = zd::WEDGE_ORIENTATION_IN, OUT = zd::WEDGE_ORIENTATION_OUT, NONE = -1;
constexpr double kDeg = std::numbers::pi / 180;

std::vector<float> Floats(const std::string& bytes) {
  std::vector<float> out(bytes.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= uint32_t(uint8_t(bytes[4 * i + size_t(b)])) << (8 * b);
    out[i] = std::bit_cast<float>(u);
  }
  return out;
}

// A 3 x 2 map (columns x rows) with one value at or below the 0.005 floor.
std::unique_ptr<TFluencniMapa> SmallMap(double first) {
  auto m = std::make_unique<TFluencniMapa>(TPointR{-15, -10}, TPointR{10, 10}, T2Dim{3, 2});
  m->setMapa_p({{first, 0.5, 1.0}, {0.25, 0.0, 2.0}});
  return m;
}

// Leaves of segment s: bank A at 10 + s + i / 100, bank B at 20 + s.
PTMLK Leaves(int32_t pairs, int32_t s) {
  PTMLK L;
  for (int32_t i = 0; i < pairs; ++i) {
    L.banks[0].push_back(10 + s + i / 100.0);
    L.banks[1].push_back(20 + s);
  }
  return L;
}

// Segments with MUs 10, 0.5 and 20, gantry 10, 20, 30 degrees, jaws (30 + s, 40, 50, 60 + s),
// collimator 5 degrees; maps for segments 0 and 2 only.
void AddSequence(TBeam& b, bool dynamic) {
  b.IMRTSequence = std::make_unique<TIMRTSequence>(dynamic);
  const int32_t pairs = b.MLeaf->MLC->PocetL_p();
  const double mus[] = {10, 0.5, 20};
  for (int32_t s = 0; s < 3; ++s)
    b.IMRTSequence->AddSegment(TKolimace{TRozmeryPole{30.0 + s, 40, 50, 60.0 + s}, 5 * kDeg}, Leaves(pairs, s),
                               float((10 + 10 * s) * kDeg), 1, 1, mus[s], 0, 0);
  b.IMRTSequence->FMS.resize(3);
  b.IMRTSequence->FMS[0] = SmallMap(0.001);
  b.IMRTSequence->FMS[2] = SmallMap(0.002);
}

}  // namespace

// Beams without a sequence, for the pencil-beam server (P) and the Monte-Carlo server (M).
TEST(DoseServiceConvertPoints, BeamWithoutSequenceTable) {
  struct Case {
    const char* name;
    std::function<void(TBeam&)> setUp;
    std::vector<double> pbCmw;
    std::vector<int> pbWedge;
    std::vector<double> mcCmw;  // empty: the Monte-Carlo server takes none
    std::vector<int> mcWedge;
  };
  const auto mu = [](double o, double w) {
    return [o, w](TBeam& b) {
      b.MU_Time->MUo = o;
      b.MU_Time->MUw = w;
    };
  };
  const auto wedged = [&mu](TDruhKlinu kind, double o, double w) {
    return [=](TBeam& b) {
      mu(o, w)(b);
      b.setKlin_p(Wedge(kind));
    };
  };
  const std::vector<Case> cases = {
      {"open", mu(100, 0), {0, 100}, {NONE, NONE}, {0, 100}, {OUT, OUT}},
      {"internal 80 / 20", wedged(Interni, 80, 20), {0, 20, 20, 100}, {IN, IN, NONE, NONE}, {0, 20, 20, 100}, {IN, IN, OUT, OUT}},
      {"internal 0 / 50", wedged(Interni, 0, 50), {0, 50}, {IN, IN}, {0, 50}, {IN, IN}},
      {"internal 50 / 0", wedged(Interni, 50, 0), {0, 50}, {NONE, NONE}, {0, 50}, {OUT, OUT}},
      {"internal 0 / 0", wedged(Interni, 0, 0), {0, 0}, {NONE, NONE}, {0, 0}, {OUT, OUT}},
      {"motorised 80 / 20 (pencil beam)", wedged(Zyrawedge, 80, 20), {0, 20, 20, 100}, {IN, IN, NONE, NONE}, {}, {}},
      {"external 70 / 30", wedged(Externi, 70, 30), {0, 30}, {IN, IN}, {}, {}},
      {"dynamic 70 / 30", wedged(Dynamicky, 70, 30), {0, 30}, {IN, IN}, {}, {}},
      {"virtual 70 / 30", wedged(Virtualni, 70, 30), {0, 30}, {IN, IN}, {}, {}},
      {"cobalt, 120 s open", [](TBeam& b) {
         b.OzrJed->Zareni = Co60;
         b.MU_Time->Top = 120;
         b.MU_Time->MUo = 500;  // a cobalt unit counts time, never monitor units
       }, {0, 2}, {NONE, NONE}, {0, 2}, {OUT, OUT}},
      {"cobalt internal 60 s / 30 s", [](TBeam& b) {
         b.OzrJed->Zareni = Co60;
         b.MU_Time->Top = 60;
         b.MU_Time->Twg = 30;
         b.setKlin_p(Wedge(Interni));
       }, {0, 0.5, 0.5, 1.5}, {IN, IN, NONE, NONE}, {0, 0.5, 0.5, 1.5}, {IN, IN, OUT, OUT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertRig r;
    TBeam& b = r.Photon(1, 0);
    c.setUp(b);
    error_output::Capture capture;
    const auto pb = NaplnCPproRVQplan(b, TServerKind::PencilBeam, false);
    EXPECT_EQ(Cmw(pb), c.pbCmw);
    EXPECT_EQ(WedgePositions(pb), c.pbWedge);
    // The pencil-beam server gets the beam's map on the second point of each pair.
    std::vector<bool> maps;
    for (size_t i = 0; i < pb.size(); ++i) maps.push_back(i % 2 == 1);
    EXPECT_EQ(Fluences(pb), maps);
    const auto mc = NaplnCPproRVQplan(b, TServerKind::MonteCarlo, false);
    EXPECT_EQ(Cmw(mc), c.mcCmw);
    EXPECT_EQ(WedgePositions(mc), c.mcWedge);
    EXPECT_EQ(Fluences(mc), std::vector<bool>(mc.size(), false));
    EXPECT_EQ(capture.count(), 0) << capture.all();
  }
}

TEST(DoseServiceConvertPoints, BeamGeometryInServiceSigns) {
  ConvertRig r;
  TBeam& b = r.Photon(1, 100);
  b.SetUhly(30 * kDeg, 30 * kDeg, 15 * kDeg, 5 * kDeg);
  b.setKolimace_p(TKolimace{TRozmeryPole{30, 40, 50, 60}, 5 * kDeg});
  const int32_t pairs = b.MLeaf->MLC->PocetL_p();
  ASSERT_EQ(pairs, 80);
  b.MLeaf->TMLK = Leaves(pairs, 0);
  const auto pb = NaplnCPproRVQplan(b, TServerKind::PencilBeam, false);
  ASSERT_EQ(pb.size(), 2u);
  for (const auto& p : pb) {
    EXPECT_NEAR(p.gantry_angle(), 30, 1e-9);
    EXPECT_NEAR(p.patient_angle(), 15, 1e-9);
    EXPECT_NEAR(p.bld_angle(), 5, 1e-9);
    EXPECT_EQ(p.x1(), -30);
    EXPECT_EQ(p.x2(), 40);
    EXPECT_EQ(p.y1(), -50);
    EXPECT_EQ(p.y2(), 60);
    ASSERT_EQ(p.mlc_positions_size(), 160);
    EXPECT_EQ(p.mlc_positions(0), -10);
    EXPECT_EQ(p.mlc_positions(79), -(10 + 0.79));
    EXPECT_EQ(p.mlc_positions(80), 20);
    EXPECT_EQ(p.mlc_positions(159), 20);
  }
  // The beam's map as an image: origin at the left and bottom edges, columns fastest, floored.
  b.FluencniMapa = SmallMap(0.001);
  const auto withMap = NaplnCPproRVQplan(b, TServerKind::PencilBeam, false);
  ASSERT_EQ(withMap[1].fluence_size(), 1);
  const zd::TImage2& img = withMap[1].fluence(0);
  EXPECT_EQ(img.origin().x(), -15);
  EXPECT_EQ(img.origin().y(), -10);
  EXPECT_EQ(img.spacing().x(), 10);
  EXPECT_EQ(img.spacing().y(), 10);
  EXPECT_EQ(img.size().x(), 3u);
  EXPECT_EQ(img.size().y(), 2u);
  EXPECT_EQ(Floats(img.pixels()), (std::vector<float>{0.005f, 0.5f, 1.0f, 0.25f, 0.005f, 2.0f}));

  // Without leaves no positions are sent; leaves short of the MLC's pairs fail with a line.
  b.MLeaf->TMLK.banks[1].pop_back();
  error_output::Capture capture;
  EXPECT_TRUE(NaplnCPproRVQplan(b, TServerKind::PencilBeam, false).empty());
  ASSERT_EQ(capture.count(), 1);
  EXPECT_EQ(capture.line(0).rfind("Unit: XOzarPlan, Function: NaplnCPproRVQplan; ", 0), 0u);
  b.MLeaf.reset();
  const auto bare = NaplnCPproRVQplan(b, TServerKind::PencilBeam, false);
  ASSERT_EQ(bare.size(), 2u);
  EXPECT_EQ(bare[0].mlc_positions_size(), 0);
  // The Monte-Carlo server needs an MLC.
  EXPECT_TRUE(NaplnCPproRVQplan(b, TServerKind::MonteCarlo, false).empty());
}

TEST(DoseServiceConvertPoints, ArcPointsRunAlongTheArc) {
  ConvertRig r;
  auto a = r.rig.Beam(TRozmeryPole{50, 50, 50, 50}, 1000, 0, QStringLiteral("X06 FFF"));
  a->TechnikaOzareni = KYV;
  a->SetUhly(10 * kDeg, 18 * kDeg, 0, 0);
  a->Cislo = 1;
  a->MLeaf = std::make_unique<TMLeaf>(*a->OzrJed->Ozr()->MLC);
  a->setMU_Time_p(std::make_unique<TMU_Cas>());
  a->MU_Time->MUo = 100;
  TBeam& b = r.Add(std::move(a));
  ASSERT_EQ(b.PocetParSvaz(), 4);
  const auto pb = NaplnCPproRVQplan(b, TServerKind::PencilBeam, false);
  // The cumulative metersets as the servers are built against: (l + 1) x open / N.
  EXPECT_EQ(Cmw(pb), (std::vector<double>{25, 50, 75, 100, 125}));
  EXPECT_EQ(WedgePositions(pb), std::vector<int>(5, NONE));
  EXPECT_EQ(Fluences(pb), (std::vector<bool>{false, true, true, true, true}));
  for (size_t l = 1; l < pb.size(); ++l) EXPECT_NEAR(pb[l].gantry_angle() - pb[l - 1].gantry_angle(), 2, 1e-9);
  EXPECT_NEAR(pb[0].gantry_angle(), ArcFirstAngle(float(10 * kDeg), float(18 * kDeg)) / kDeg, 1e-9);
  // The Monte-Carlo server gets no arc of its own: one open pair.
  const auto mc = NaplnCPproRVQplan(b, TServerKind::MonteCarlo, false);
  EXPECT_EQ(Cmw(mc), (std::vector<double>{0, 100}));
}

TEST(DoseServiceConvertPoints, SequencesTable) {
  struct Case {
    const char* name;
    bool dynamic;
    TServerKind kind;
    bool sum;
    std::vector<double> cmw;
    std::vector<int> wedge;
    std::vector<bool> maps;
  };
  const auto P = TServerKind::PencilBeam, M = TServerKind::MonteCarlo;
  const std::vector<Case> cases = {
      {"static, pencil beam", false, P, false, {0, 10, 10, 10.5, 10.5, 30.5}, std::vector<int>(6, OUT),
       {false, true, false, false, false, true}},
      {"static, pencil beam, sum plan of 5 fractions", false, P, true, {0, 50, 50, 52.5, 52.5, 152.5},
       std::vector<int>(6, OUT), {false, true, false, false, false, true}},
      // Monte Carlo: each segment at least 1 MU, the wedge flag on the first segment only.
      {"static, Monte Carlo", false, M, false, {0, 10, 10, 11, 11, 31}, {OUT, OUT, NONE, NONE, NONE, NONE},
       std::vector<bool>(6, false)},
      {"static, Monte Carlo ignores the sum plan", false, M, true, {0, 10, 10, 11, 11, 31},
       {OUT, OUT, NONE, NONE, NONE, NONE}, std::vector<bool>(6, false)},
      // Dynamic: one point per entry, the map of the interval that ends there.
      {"dynamic, pencil beam", true, P, false, {10, 10.5, 30.5}, {NONE, NONE, NONE}, {false, true, false}},
      {"dynamic, pencil beam, sum plan", true, P, true, {50, 52.5, 152.5}, {NONE, NONE, NONE}, {false, true, false}},
      {"dynamic, Monte Carlo", true, M, false, {10, 10.5, 30.5}, {OUT, NONE, NONE}, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertRig r;
    TBeam& b = r.Photon(1, 0);
    b.PocetFrakci = 5;
    b.setKlin_p(Wedge(Externi));  // a sequence decides alone
    AddSequence(b, c.dynamic);
    error_output::Capture capture;
    const auto points = NaplnCPproRVQplan(b, c.kind, c.sum);
    EXPECT_EQ(capture.count(), 0) << capture.all();
    EXPECT_EQ(Cmw(points), c.cmw);
    EXPECT_EQ(WedgePositions(points), c.wedge);
    EXPECT_EQ(Fluences(points), c.maps);
    // Each point has the geometry of its own segment.
    const size_t perSegment = c.dynamic ? 1 : 2;
    for (size_t i = 0; i < points.size(); ++i) {
      const int s = int(i / perSegment);
      EXPECT_NEAR(points[i].gantry_angle(), 10 + 10 * s, 1e-5);
      EXPECT_EQ(points[i].x1(), -(30.0 + s));
      EXPECT_EQ(points[i].y2(), 60.0 + s);
      EXPECT_NEAR(points[i].bld_angle(), 5, 1e-9);
      ASSERT_EQ(points[i].mlc_positions_size(), 160);
      EXPECT_EQ(points[i].mlc_positions(0), -(10.0 + s));
      EXPECT_EQ(points[i].mlc_positions(80), 20.0 + s);
    }
    // Segment maps go as stored, with no floor.
    for (const auto& p : points)
      if (p.fluence_size() == 1) {
        const auto v = Floats(p.fluence(0).pixels());
        EXPECT_TRUE(v[0] == 0.001f || v[0] == 0.002f);
        EXPECT_EQ(v[4], 0.0f);
      }
  }
}

TEST(DoseServiceConvertPoints, SumPlanWeightsNeedFractions) {
  ConvertRig r;
  TBeam& b = r.Photon(1, 0);
  AddSequence(b, false);
  // Neither the beam nor its plan has a number of fractions: no weights to send.
  error_output::Capture capture;
  EXPECT_TRUE(NaplnCPproRVQplan(b, TServerKind::PencilBeam, true).empty());
  ASSERT_EQ(capture.count(), 1);
  EXPECT_EQ(capture.line(0), "Unit: XOzarPlan, Function: NaplnCPproRVQplan; Beam 1 has no number of fractions");
  // The plan's count serves a beam without its own.
  r.plan().setPocetFrakci_p(4);
  EXPECT_EQ(Cmw(NaplnCPproRVQplan(b, TServerKind::PencilBeam, true)), (std::vector<double>{0, 40, 40, 42, 42, 122}));
}

TEST(DoseServiceConvertPoints, CobaltSequenceCountsMinutes) {
  ConvertRig r;
  TBeam& b = r.Photon(1, 0);
  b.OzrJed->Zareni = Co60;
  AddSequence(b, false);
  EXPECT_EQ(Cmw(NaplnCPproRVQplan(b, TServerKind::PencilBeam, false)),
            (std::vector<double>{0, 10 / 60.0, 10 / 60.0, 10.5 / 60, 10.5 / 60, 30.5 / 60}));
  // Monte Carlo raises each segment to 1 before the division.
  EXPECT_EQ(Cmw(NaplnCPproRVQplan(b, TServerKind::MonteCarlo, false)),
            (std::vector<double>{0, 10 / 60.0, 10 / 60.0, 10 / 60.0 + 1 / 60.0, 10 / 60.0 + 1 / 60.0,
                                 10 / 60.0 + 1 / 60.0 + 20 / 60.0}));
}

// The Monte-Carlo server gets a motorised wedge as the emulated segments of the beam's own
// sequence routine: one wedge-out pair per segment without the wedge, metersets running on.
TEST(DoseServiceConvertPoints, MotorisedWedgeForMonteCarloFollowsTheEmulation) {
  QuietDesktop().Reset();
  auto machine = default_linacs::Talvex();
  auto b = beam_mlc_test::FreeBeam(*machine, 0, {50, 50, 50, 50});
  b->Klin = default_linacs::MotorisedWedge();
  b->Klin->Pozice = WLeft;
  b->MLCPodleClon(-1);
  b->setMU_Time_p(std::make_unique<TMU_Cas>());
  struct Case {
    double open, wedged;
    double seqOpen, seqWedged;  // what the emulation is asked for
  };
  for (const Case& c : std::initializer_list<Case>{{20, 200, 20, 200}, {0.4, 200, 0, 200}, {0.5, 150.5, 0, 150.5},
                                                   {1.5, 60, 1.5, 60}}) {
    SCOPED_TRACE(testing::Message() << c.open << " / " << c.wedged);
    b->MU_Time->MUo = c.open;
    b->MU_Time->MUw = c.wedged;
    double given = 0;
    const TZyraWedgeSequence seq = b->ZyraWedgeSequence(0, c.seqOpen, c.seqWedged, given);
    std::vector<double> cmw;
    double sum = 0;
    for (const TZyraWedgeSegment& s : seq) {
      if (s.MotWedge) continue;
      cmw.push_back(sum);
      cmw.push_back(sum + s.MU);
      sum += s.MU;
    }
    ASSERT_GT(cmw.size(), 2u);
    error_output::Capture capture;
    const auto mc = NaplnCPproRVQplan(*b, TServerKind::MonteCarlo, false);
    EXPECT_EQ(capture.count(), 0) << capture.all();
    EXPECT_EQ(Cmw(mc), cmw);
    EXPECT_EQ(WedgePositions(mc), std::vector<int>(cmw.size(), OUT));
    // Each pair keeps the beam's own jaws.
    for (const auto& p : mc) EXPECT_EQ(p.x1(), -50);
  }
  // Too few emulated MU give no sequence: no control points, without a line of their own.
  b->MU_Time->MUw = 1.2;
  error_output::Capture capture;
  EXPECT_TRUE(NaplnCPproRVQplan(*b, TServerKind::MonteCarlo, false).empty());
  QuietDesktop().Reset();
}
