// The superposition of segment fluences and apertures, weighted by head scatter, the difference
// map, and the deliverability of sequenced maps, checked against numpy.
// CTest label: sequencers peer
#include "beam/tests/step_shoot_support.h"
#include "beammodel/photon_model.h"
#include "core/error_output.h"
#include "core/random_source.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <iostream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using step_shoot_test::Linac;
using step_shoot_test::Make;
using step_shoot_test::MapOf;
using step_shoot_test::Num;

bool StartsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

const TModelzareniX& Model(const TBeam& b) { return dynamic_cast<const TModelzareniX&>(*b.OzrJed->ModelSvazku_p()); }

double H(const TBeam& b, double area) { return Model(b).GetHSc(std::sqrt(area / std::numbers::pi)); }

std::unique_ptr<TFluencniMapa> Constant(double v) { return MapOf(-50, -50, 5, 20, 20, [=](double, double) { return v; }); }

// A sequence of segments with the beam's jaws, every pair open from -x0 to x1, given areas,
// weights and gantry angles.
void Segments(TBeam& b, bool dynamic, const std::vector<double>& areas, const std::vector<float>& weights,
              const std::vector<float>& gantry = {}) {
  b.IMRTSequence = std::make_unique<TIMRTSequence>(dynamic);
  for (size_t i = 0; i < areas.size(); ++i)
    b.IMRTSequence->AddSegment(b.Kolimace, b.MLeaf->TMLK, gantry.empty() ? 0.f : gantry[i], weights[i], areas[i], 0, 0, 0);
}

TEST(BeamSuperposition, SegmentMapsWeightedByHeadScatter) {
  Linac l = Make(default_linacs::OstrelHD(), {50, 50, 50, 50});
  TBeam& b = *l.beam;
  const double a0 = 400, a1 = 4000, a2 = 10000;
  const double h0 = H(b, a0), h1 = H(b, a1), h2 = H(b, a2);
  ASSERT_GT(std::fabs(h0 - h1), 1e-3);  // the weights differ, or the test shows nothing
  struct Case {
    const char* what;
    bool dynamic;
    std::vector<float> w;
    double expected;
  } cases[] = {
      // Static: FMS(i) of each segment; a weight of 0 adds nothing but its h counts.
      {"static", false, {1, 0.5f, 2}, (1 * h0 * 2 + 0.5 * h1 * 3 + 2 * h2 * 4) / ((h0 + h1 + h2) / 3)},
      {"static, zero weight", false, {1, 0, 0}, (1 * h0 * 2) / ((h0 + h1 + h2) / 3)},
      // Dynamic: control point 0 has no interval; i takes FMS(i - 1).
      {"dynamic", true, {7, 1, 2}, (1 * h1 * 2 + 2 * h2 * 3) / ((h0 + h1 + h2) / 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Segments(b, c.dynamic, {a0, a1, a2}, c.w);
    b.IMRTSequence->DigOptFlMapa = Constant(9);
    for (double v : {2.0, 3.0, 4.0}) b.IMRTSequence->FMS.push_back(Constant(v));
    if (c.dynamic) b.IMRTSequence->FMS.pop_back();
    auto R = b.SuperpoziceFMS_IMRT();
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->MMRect, b.IMRTSequence->DigOptFlMapa->MMRect);
    for (const auto& row : R->Mapa)
      for (double v : row) ASSERT_NEAR(v, c.expected, 1e-9);
  }
}

TEST(BeamSuperposition, ArcWindowsAndTheOptimisedMapStays) {
  Linac l = Make(default_linacs::OstrelHD(), {50, 50, 50, 50});
  TBeam& b = *l.beam;
  const std::vector<double> areas{900, 1600, 2500, 3600};
  std::vector<double> h;
  for (double a : areas) h.push_back(H(b, a));
  struct Case {
    const char* what;
    int32_t direction;
    double uh1, uh2;
    std::vector<int> inside;  // segments 1 .. 3 at gantry 0.1, 6.2, 3.0
  } cases[] = {
      {"direction 1, across 0", 1, 6.0, 0.2, {1, 2}},
      {"direction 1, plain window", 1, 0.05, 3.0, {1, 3}},
      {"upper bound within 0.001", 1, 2.0, 2.9995, {3}},
      {"other direction", -1, 3.5, 0.05, {1, 3}},
      {"other direction, across 0", -1, 0.05, 6.1, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    b.Uhel.SmerKyvu = c.direction;
    Segments(b, true, areas, {0, 1, 2, 3}, {0.f, 0.1f, 6.2f, 3.0f});
    for (double v : {1.0, 10.0, 100.0}) b.IMRTSequence->FMS.push_back(Constant(v));
    b.IMRTSequence->DigOptFlMapa = Constant(5);
    const TFluencniMapa* opt = b.IMRTSequence->DigOptFlMapa.get();
    auto FMO = MapOf(-50, -50, 5, 20, 20, [](double, double) { return 0.25; });
    double num = 0, den = 0;
    for (int i : c.inside) {
      num += i * h[size_t(i)] * std::pow(10.0, i - 1);
      den += h[size_t(i)];
    }
    auto R = b.SuperpoziceFMS_IMAT(c.uh1, c.uh2, FMO.get());
    ASSERT_NE(R, nullptr);
    EXPECT_NEAR(R->Mapa[3][4], num / den, 1e-9);
    // The aperture sum of the window, and its difference with FMO: the apertures open every
    // pair over the whole map, so each cell sums to the h-weighted mean weight, above FMO.
    std::unique_ptr<TFluencniMapa> SPFM = Constant(-1);
    auto D = b.VytvorSuperpADiffFluencniMapuKyvu(SPFM, FMO.get(), c.uh1, c.uh2);
    ASSERT_NE(D, nullptr);
    ASSERT_NE(SPFM, nullptr);
    double wsum = 0;
    for (int i : c.inside) wsum += i * h[size_t(i)];
    EXPECT_NEAR(SPFM->Mapa[10][10], wsum / den, 1e-6);
    EXPECT_EQ(D->Mapa[10][10], 0.0);
    EXPECT_EQ(b.IMRTSequence->DigOptFlMapa.get(), opt);
    for (const auto& row : opt->Mapa)
      for (double v : row) ASSERT_EQ(v, 5.0);
  }
}

TEST(BeamSuperposition, ApertureCellsCutByTipsOrJawsAreNotOpen) {
  Linac l = Make(default_linacs::OstrelHD(), {50, 50, 50, 50});
  TBeam& b = *l.beam;
  // Pair 40 (y -2.5) open from -12.5 (mid-cell) to 10 (a cell edge); pair 41 (y -7.5) open
  // wide but beyond the Y2 jaw of 5 mm; X2 cuts at 17.5.
  PTMLK m = b.MLeaf->TMLK;
  m.banks[0][40] = 12.5;
  m.banks[1][40] = 10;
  m.banks[0][39] = 50;
  m.banks[1][39] = 17.5;
  m.banks[0][41] = 50;
  m.banks[1][41] = 50;
  b.IMRTSequence = std::make_unique<TIMRTSequence>(false);
  b.IMRTSequence->AddSegment(TKolimace{{50, 50, 50, 5}, 0}, m, 0, 2, 1000, 0, 0, 0);
  b.IMRTSequence->AddSegment(TKolimace{{50, 17.5, 50, 5}, 0}, m, 0, 0, 4000, 0, 0, 0);
  b.IMRTSequence->DigOptFlMapa = MapOf(-50, -50, 5, 20, 20, [](double, double) { return 1.0; });
  std::unique_ptr<TFluencniMapa> SPFM;
  auto D = b.VytvorSuperpADiffFluencniMapu(SPFM);
  ASSERT_NE(D, nullptr);
  ASSERT_NE(SPFM, nullptr);
  const double v = 2 * H(b, 1000) / ((H(b, 1000) + H(b, 4000)) / 2);
  ASSERT_GT(v, 1);  // the sum exceeds the asked-for 1 where open
  // Row of y -2.5 is 9, of y 2.5 is 10, of y -7.5 is 8; column j has x from -50 + 5j.
  auto at = [&](const TFluencniMapa& f, int32_t r, int32_t c) { return f.Mapa[size_t(r)][size_t(c)]; };
  EXPECT_EQ(at(*SPFM, 9, 6), 0.0);                  // -20 .. -15: behind the left tip
  EXPECT_EQ(at(*SPFM, 9, 7), 0.0);                  // -15 .. -10: cut by the tip at -12.5
  EXPECT_NEAR(at(*SPFM, 9, 8), v, 1e-6);            // -10 .. -5
  EXPECT_NEAR(at(*SPFM, 9, 11), v, 1e-6);           // 5 .. 10: up to the tip on its edge
  EXPECT_EQ(at(*SPFM, 9, 12), 0.0);
  EXPECT_NEAR(at(*SPFM, 10, 12), v, 1e-6);          // pair 39: 10 .. 15
  EXPECT_EQ(at(*SPFM, 10, 13), 0.0);                // 15 .. 20 cut by the tip at 17.5
  EXPECT_EQ(at(*SPFM, 8, 10), 0.0);                 // pair 41 lies beyond the Y2 jaw
  // The difference: 0 where the sum exceeds 1, 1 where nothing is delivered.
  EXPECT_EQ(at(*D, 9, 8), 0.0);
  EXPECT_DOUBLE_EQ(at(*D, 9, 7), 1.0);
  EXPECT_DOUBLE_EQ(at(*D, 8, 10), 1.0);
}

TEST(BeamSuperposition, MissingPartsGiveNoMap) {
  struct Case {
    const char* what;
    std::function<void(Linac&)> spoil;
  } cases[] = {
      {"no sequence", [](Linac& l) { l.beam->IMRTSequence.reset(); }},
      {"no optimised map", [](Linac& l) { l.beam->IMRTSequence->DigOptFlMapa.reset(); }},
      {"no beam model", [](Linac& l) { l.machine->Svazek(0)->setModelSvazku_p(nullptr); }},
      {"no head-scatter factors", [](Linac& l) {
         photon_dose_test::InstallModel(*l.machine->Svazek(0), photon_dose_test::ModelOptions{});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Linac l = Make(default_linacs::OstrelHD(), {50, 50, 50, 50});
    TBeam& b = *l.beam;
    Segments(b, true, {900, 1600}, {0, 1}, {0.f, 0.1f});
    b.IMRTSequence->FMS.push_back(Constant(1));
    b.IMRTSequence->DigOptFlMapa = Constant(1);
    auto FMO = Constant(1);
    c.spoil(l);
    const bool templateOnly = std::string(c.what) == "no optimised map";
    error_output::Capture cap;
    std::unique_ptr<TFluencniMapa> SPFM = Constant(3);
    EXPECT_EQ(b.SuperpoziceFMS_IMRT(), nullptr);
    EXPECT_EQ(b.SuperpoziceSegmentu(), nullptr);
    EXPECT_EQ(b.SuperpoziceSegmentuKyvu(0, 1), nullptr);
    EXPECT_EQ(b.VytvorSuperpADiffFluencniMapu(SPFM), nullptr);
    EXPECT_EQ(SPFM, nullptr);
    if (!templateOnly) {
      EXPECT_EQ(b.SuperpoziceFMS_IMAT(0, 1, FMO.get()), nullptr);
      SPFM = Constant(3);
      EXPECT_EQ(b.VytvorSuperpADiffFluencniMapuKyvu(SPFM, FMO.get(), 0, 1), nullptr);
    }
    EXPECT_EQ(b.SuperpoziceFMS_IMAT(0, 1, nullptr), nullptr);
    std::vector<std::string> lines;
    for (int i = 0; i < cap.count(); ++i) lines.push_back(cap.line(i));
    auto has = [&](const std::string& p) {
      for (const auto& s : lines)
        if (StartsWith(s, p)) return true;
      return false;
    };
    EXPECT_TRUE(has("Unit: TBeam, method: SuperpoziceFMS_IMRT; Error: "));
    EXPECT_TRUE(has("Unit: TBeam, method: SuperpoziceFMS_IMAT; Error: "));
    EXPECT_TRUE(has("Unit: TBeam, method: SuperpoziceSegmentu; Error: "));
    EXPECT_TRUE(has("Unit: TBeam, method: SuperpoziceSegmentuKyvu; Error: "));
    EXPECT_TRUE(has("Class: TBeam, method: VytvorSuperpADiffFluencniMapu; Error: "));
    if (!templateOnly) {
      EXPECT_TRUE(has("Class: TBeam, method: VytvorSuperpADiffFluencniMapuKyvu; Error: "));
    }
  }
}

// --- numpy peers ---

// Per case: N, width, rows, cols, left, bottom, grid, hsf table, then per segment the weight,
// area, jaws and both banks; the peer prints the aperture sum, normalised by the mean h.
const char* kApertureScript = R"PY(
import sys
import numpy as np
out = []
for line in open(sys.argv[1]):
    t = [float(v) for v in line.split()]
    k = 0
    def take(n):
        global k
        v = t[k:k + n]; k += n
        return v
    N, width, rows, cols, left, bottom, grid = take(7)
    N, rows, cols = int(N), int(rows), int(cols)
    nh = int(take(1)[0])
    hr = np.array(take(nh)); hf = np.array(take(nh))
    nseg = int(take(1)[0])
    total = np.zeros((rows, cols)); H = 0.0
    xc = left + (np.arange(cols) + 0.5) * grid
    yc = bottom + (np.arange(rows) + 0.5) * grid
    centres = -N * width / 2 + (np.arange(N) + 0.5) * width   # across the leaves (u)
    for s in range(nseg):
        w, area, X1, X2, Y1, Y2 = take(6)
        b0 = np.array(take(N)); b1 = np.array(take(N))
        h = float(np.interp(np.sqrt(area / np.pi), hr, hf)); H += h
        for r in range(rows):
            u = -yc[r]
            p = int(np.floor((u + N * width / 2) / width))
            if p < 0 or p >= N: continue
            c = centres[p]
            if not (c <= Y2 and -c <= Y1): continue
            lo = xc - grid / 2; hi = xc + grid / 2
            op = (lo >= -b0[p] - 1e-9) & (hi <= b1[p] + 1e-9) & (lo >= -X1 - 1e-9) & (hi <= X2 + 1e-9)
            total[r] += np.where(op, w * h, 0.0)
    total /= H / nseg
    out.append(" ".join(repr(float(v)) for v in total.ravel()))
print("\n".join(out))
)PY";

TEST(BeamSuperposition, ApertureSumAgreesWithNumpy) {
  if (!step_shoot_test::PythonWithNumpy()) GTEST_SKIP() << "python3 with numpy is not available";
  std::mt19937 rng(4711);
  struct Run {
    Linac l;
    std::unique_ptr<TFluencniMapa> ours;
  };
  std::vector<Run> runs;
  std::string input;
  const TFunkceR hsf = photon_dose_test::HeadScatterTable();
  for (int k = 0; k < 12; ++k) {
    Run run{Make(k % 2 ? default_linacs::Talvex() : default_linacs::OstrelHD(), {90, 90, 90, 90}), nullptr};
    TBeam& b = *run.l.beam;
    const int32_t N = b.MLeaf->MLC->NumberOfLeafs;
    b.IMRTSequence = std::make_unique<TIMRTSequence>(false);
    // Tips on cell edges, mid-cell and anywhere; jaws alike.
    auto tip = [&](void) {
      const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
      const double v = std::uniform_real_distribution<double>(-40, 90)(rng);
      return kind == 0 ? 5 * std::round(v / 5) : kind == 1 ? 5 * std::round(v / 5) + 2.5 : v;
    };
    std::uniform_real_distribution<double> jaw(10, 90), weight(0, 3), area(50, 20000);
    const int nseg = 1 + k % 5;
    for (int s = 0; s < nseg; ++s) {
      PTMLK m;
      for (int32_t i = 0; i < N; ++i) {
        double b0 = tip(), b1 = tip();
        if (b0 + b1 < 0) b1 = -b0;
        m.banks[0].push_back(b0);
        m.banks[1].push_back(b1);
      }
      const TKolimace kol{{jaw(rng), jaw(rng), jaw(rng), jaw(rng)}, 0};
      b.IMRTSequence->AddSegment(kol, m, 0, float(weight(rng)), area(rng), 0, 0, 0);
    }
    b.IMRTSequence->DigOptFlMapa = MapOf(-100, -100, 5, 40, 40, [](double, double) { return 0.0; });
    run.ours = b.SuperpoziceSegmentu();
    ASSERT_NE(run.ours, nullptr);
    const TIMRTSequence& q = *b.IMRTSequence;
    input += std::to_string(N) + " " + Num(b.MLeaf->MLC->GetSirkaListku(0)) + " 40 40 -100 -100 5 " +
             std::to_string(hsf.size());
    for (const auto& e : hsf) input += " " + Num(e.x);
    for (const auto& e : hsf) input += " " + Num(e.f);
    input += " " + std::to_string(q.PocetSeg);
    for (int32_t s = 0; s < q.PocetSeg; ++s) {
      const TRozmeryPole& r = q.Kolimace[size_t(s)].Rozmer;
      input += " " + Num(q.WSegs[size_t(s)]) + " " + Num(q.SegsArea[size_t(s)]) + " " + Num(r.X1) + " " + Num(r.X2) +
               " " + Num(r.Y1) + " " + Num(r.Y2);
      for (int bank = 0; bank < 2; ++bank)
        for (double v : q.TMLK[size_t(s)].banks[bank]) input += " " + Num(v);
    }
    input += "\n";
    runs.push_back(std::move(run));
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::istringstream out(step_shoot_test::RunPython(kApertureScript, input, dir.path()));
  for (size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(k);
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    std::istringstream ref(line);
    const TFluencniMapa& ours = *runs[k].ours;
    for (int r = 0; r < 40; ++r)
      for (int c = 0; c < 40; ++c) {
        double v = 0;
        ASSERT_TRUE(ref >> v);
        // Cells are summed in single precision.
        ASSERT_NEAR(ours.Mapa[size_t(r)][size_t(c)], v, 1e-5 * (1 + std::fabs(v))) << "cell " << r << ", " << c;
      }
  }
}

struct DeliverCase {
  std::string name;
  int linac;           // 0 Ostrel HD, 1 Talvex, 2 Calvaro (leaves along Y)
  bool noXJaw, interleaving;
  int shape;           // 0 pyramid, 1 peaks apart in x, 2 peaks apart in y, 3 ramp, 4 random smooth
  bool bounded;        // the fluence bounds apply
};

double Terrace(double x, double y, double cx, double cy, double r) {
  const double d = std::max(std::fabs(x - cx), std::fabs(y - cy));
  return d < r ? std::floor((r - d) / 10) + 1 : 0;
}

std::function<double(double, double)> Shape(int shape, std::mt19937& rng) {
  switch (shape) {
    case 0: return [](double x, double y) { return Terrace(x, y, 0, 0, 50); };
    case 1: return [](double x, double y) { return Terrace(x, y, -45, 0, 30) + Terrace(x, y, 45, 0, 30); };
    case 2: return [](double x, double y) { return Terrace(x, y, 0, -45, 30) + Terrace(x, y, 0, 45, 30); };
    case 3: return [](double x, double y) { return std::fabs(y) < 40 && std::fabs(x) < 60 ? std::floor((x + 60) / 10) + 1 : 0.0; };
    default: {
      // Gentle enough that a rise of one step spans at least two cells.
      std::uniform_real_distribution<double> c(-40, 40), a(1, 2.5), s(20, 30);
      struct G { double x, y, a, s; };
      std::vector<G> g;
      for (int i = 0; i < 3; ++i) g.push_back({c(rng), c(rng), a(rng), s(rng)});
      return [g](double x, double y) {
        if (std::fabs(x) > 80 || std::fabs(y) > 80) return 0.0;
        double v = 0;
        for (const G& e : g) v += e.a * std::exp(-((x - e.x) * (x - e.x) + (y - e.y) * (y - e.y)) / (2 * e.s * e.s));
        return std::round(v * 2) / 2;
      };
    }
  }
}

TEST(BeamSuperpositionDeliverability, SequencedMapsAreDeliverableAndSumToTheMap) {
  if (!step_shoot_test::PythonWithNumpy()) GTEST_SKIP() << "python3 with numpy is not available";
  std::vector<DeliverCase> cases;
  const char* shapes[] = {"pyramid", "peaks apart in x", "peaks apart in y", "ramp", "random smooth"};
  struct Cfg {
    const char* name;
    int linac;
    bool noX, inter;
  } cfgs[] = {{"Ostrel HD", 0, false, true},   {"Talvex", 1, false, true},
              {"Calvaro", 2, false, true},     {"Ostrel HD without X jaw", 0, true, true},
              {"Ostrel HD without interleaving", 0, false, false}, {"Talvex without interleaving", 1, false, false}};
  for (const Cfg& c : cfgs)
    for (int s = 0; s < 5; ++s) {
      // Without interleaving a run cut down to one pair ends its level: bound only the maps
      // whose every level gives each pair one interval overlapping its neighbours'.
      const bool bounded = c.linac != 2 && (c.inter || s == 0 || s == 2 || s == 3);
      cases.push_back({std::string(c.name) + ", " + shapes[s], c.linac, c.noX, c.inter, s, bounded});
    }
  std::mt19937 rng(99);
  vemra_random::Seed(5);
  std::string input;
  std::vector<int> segments;
  for (const DeliverCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = c.linac == 0 ? default_linacs::OstrelHD() : c.linac == 1 ? default_linacs::Talvex() : default_linacs::Calvaro();
    machine->MLC->NoXJaw = c.noXJaw;
    machine->MLC->Interleaving = c.interleaving;
    Linac l = Make(std::move(machine), {100, 100, 100, 100});
    TBeam& b = *l.beam;
    b.FluencniMapa = MapOf(-100, -100, 5, 40, 40, Shape(c.shape, rng));
    const double step = 1;
    ASSERT_TRUE(b.IMRTSequencerIIIR(0, 5, step, false));
    input += step_shoot_test::DeliverCaseLine(b, 0, step);
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::istringstream out(step_shoot_test::RunPython(step_shoot_test::kDeliverScript, input, dir.path()));
  for (const DeliverCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    const step_shoot_test::DeliverResult r = step_shoot_test::ParseDeliverLine(line);
    EXPECT_EQ(r.faults, 0) << line;
    const double inner = r.inner, any = r.any;
    const int nseg = r.segments;
    EXPECT_GT(nseg, 0);
    if (c.bounded) {
      // Without interdigitation the closed rows between peaks apart across the leaves stand at
      // the minimum gap under their open neighbour, inside the field, where the jaws across the
      // leaves cannot reach past the axis: a cell under such a gap takes that segment's weight.
      const double leak = !c.interleaving && c.shape == 2 ? 0.4 : 0.0;
      EXPECT_LE(inner, 0.6 + leak + 1e-6) << line;
      EXPECT_LE(any, 1.5 + leak + 1e-6) << line;
    }
    std::cout << "[ deliver  ] " << c.name << ": " << nseg << " segments, largest deviation " << inner << " (inner), "
              << any << " (any)\n";
  }
}

}  // namespace
