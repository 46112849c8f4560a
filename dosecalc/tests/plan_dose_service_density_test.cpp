// The density grids of the two translations as the test server receives and decodes them,
// compared voxel by voxel with the body model read by the test's own code; the bytes of a
// request read back by an independent decoder (protoc --decode_raw).
// CTest label: dose-service
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/error_output.h"
#include "ct/body_model.h"
#include "dosecalc/tests/dose_service_convert_support.h"
#include "machines/bolus.h"
#include "machines/segment_sequence.h"
#include "machines/table_top_bolus.h"

namespace zd = zarn::dosecalc;
using dose_service_convert_test::ConvertRig;

namespace {

constexpr uint16_t kMarked = 21500;  // a fixation device of density 1.5

// A body model of 12 x 10 x 8 voxels of size r, first voxel at (-11, -21, -7): out of the body
// on the planes i = 0 and j = 0, a near-void of 0.005 on a diagonal pattern, a marked column at
// i = j = 5, and a tissue ramp elsewhere. The study's box is shrunk around it.
void SmallModel(TCTStudy& study, const T3DPointR& r) {
  auto m = std::make_unique<TModelTela>(T3DPointR{-11, -21, -7}, r, T3Dim{12, 10, 8});
  TMaticeRelElHust& v = m->MaticeRelElHust_p();
  for (size_t k = 0; k < 8; ++k)
    for (size_t j = 0; j < 10; ++j)
      for (size_t i = 0; i < 12; ++i)
        v[k][j][i] = i == 0 || j == 0           ? 0
                     : (i + j + k) % 7 == 0     ? 5
                     : i == 5 && j == 5         ? kMarked
                                                : uint16_t(900 + 13 * i + 7 * j + 29 * k);
  study.setModelTela(std::move(m));
  study._3DRect = {{-13, -23, -9}, {13, 1, 9}};
}

// The body model's raw word at P by the nearest-voxel rule: floor across, nearest plane along z,
// 0 outside the box spanned by the first and last voxel.
uint16_t RawAt(const TMaticeRelElHust& v, const T3DPointR& P0, const T3DPointR& r, const T3Dim& n, const T3DPointR& P) {
  const double fx = (P.x - P0.x) / r.x, fy = (P.y - P0.y) / r.y, fz = (P.z - P0.z) / r.z;
  if (fx < 0 || fy < 0 || fz < 0 || fx > n.X - 1.0 || fy > n.Y - 1.0 || fz > n.Z - 1.0) return 0;
  const auto i = size_t(std::floor(fx)), j = size_t(std::floor(fy)), k = size_t(std::nearbyint(fz));
  return v[k][j][i];
}

// Density x 1000 between planes, marked material at its own density, taken toward zero across.
int32_t InterpolatedAt(const TMaticeRelElHust& v, const T3DPointR& P0, const T3DPointR& r, const T3Dim& n,
                       const T3DPointR& P) {
  const int64_t i = int64_t(std::trunc((P.x - P0.x) / r.x)), j = int64_t(std::trunc((P.y - P0.y) / r.y));
  const double fz = (P.z - P0.z) / r.z;
  if (i < 0 || j < 0 || i >= n.X || j >= n.Y || fz < 0 || fz > n.Z - 1.0) return 0;
  const auto k = int64_t(std::trunc(fz));
  const auto tissue = [&](int64_t kk) {
    const uint16_t w = v[size_t(kk)][size_t(j)][size_t(i)];
    return double(w >= 20000 ? w - 20000 : w);
  };
  if (k + 1 >= n.Z) return int32_t(std::nearbyint(tissue(k)));
  const double t = fz - double(k);
  return int32_t(std::nearbyint((1 - t) * tissue(k) + t * tissue(k + 1)));
}

// The request as the test server received it over the wire.
zd::TPlan_ Sent(ConvertRig& r, const zd::TPlan_& plan) {
  const int before = r.server.calculateCalls();
  r.client->CalculatePlan(plan, [](const zd::TBeamDoseResult&, bool, bool) {});
  for (int t = 0; t < 500 && r.server.calculateCalls() == before; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(r.server.calculateCalls(), before);
  return r.server.received();
}

std::string DecodeRaw(const zd::TPlan_& plan) {
  QTemporaryDir dir;
  const std::string in = dir.filePath("plan.bin").toStdString(), out = dir.filePath("plan.txt").toStdString();
  {
    std::ofstream f(in, std::ios::binary);
    f << plan.SerializeAsString();
  }
  if (std::system(("protoc --decode_raw < '" + in + "' > '" + out + "'").c_str()) != 0) return {};
  std::ifstream f(out);
  std::stringstream text;
  text << f.rdbuf();
  return text.str();
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(PlanDoseServiceDensity, PencilBeamWordsMatchTheBodyModel) {
  struct Case {
    const char* name;
    T3DPointR voxel;
    bool bolus;
    T3DPointR spacing;
    T3Dim size;
  };
  for (const Case& c : std::initializer_list<Case>{
           // The study's box 26 x 24 x 18: z of 2 mm is raised to 2.5, 18 / 2.5 rounds to 7.
           {"voxels (2, 2, 2)", {2, 2, 2}, false, {2, 2, 2.5}, {13, 12, 7}},
           {"voxels (2, 2, 3)", {2, 2, 3}, false, {2, 2, 3}, {13, 12, 6}},
           // A switched-on bolus: the body model's own box 22 x 18 x 14, its voxels in the words.
           {"voxels (2, 2, 2) with a bolus", {2, 2, 2}, true, {2, 2, 2.5}, {11, 9, 6}}}) {
    SCOPED_TRACE(c.name);
    ConvertRig r;
    r.Photon(1, 100);
    TCTStudy& study = *r.rig.study;
    SmallModel(study, c.voxel);
    if (c.bolus) {
      auto b = std::make_unique<TBolus>();
      b->Zapnuto = true;
      b->Hustota = 1000;
      // Outside the body, on the row j = 0, as a bolus lies on the skin.
      for (int32_t i = 3; i <= 6; ++i)
        for (int32_t k = 2; k <= 5; ++k) b->Indexy.push_back({i, 0, k});
      r.plan().setBolus_p(std::move(b));
    }
    const TModelTela& model = *study.ModelTela_p();
    const TMaticeRelElHust restored = model.MaticeRelElHust_p();
    // What the server must see: the model with the bolus in.
    r.plan().ZapniBolus(true);
    const TMaticeRelElHust withBolus = model.MaticeRelElHust_p();
    r.plan().ZapniBolus(false);
    EXPECT_EQ(withBolus != restored, c.bolus);

    error_output::Capture capture;
    const zd::TPlan_ pb = r.plan().ConvertToPBSPplanVmr(*r.client);
    ASSERT_EQ(pb.plan_id(), "P") << capture.all();
    EXPECT_TRUE(model.MaticeRelElHust_p() == restored);
    const zd::TImage3 density = Sent(r, pb).patient_model().density();
    EXPECT_EQ(density.spacing().x(), c.spacing.x);
    EXPECT_EQ(density.spacing().y(), c.spacing.y);
    EXPECT_EQ(density.spacing().z(), c.spacing.z);
    ASSERT_EQ(density.size().x(), c.size.X);
    ASSERT_EQ(density.size().y(), c.size.Y);
    ASSERT_EQ(density.size().z(), c.size.Z);
    const T3DRect B = c.bolus ? model._3DRect_p() : study.p_3DRect();
    const T3DPointR s = c.spacing;
    const T3Dim n = c.size;
    // The service origin is the corner of its first voxel, the plan's top corner mirrored.
    EXPECT_EQ(density.origin().x(), B.LB.x);
    EXPECT_DOUBLE_EQ(density.origin().y(), -(B.LB.y + n.Y * s.y));
    EXPECT_DOUBLE_EQ(density.origin().z(), -(B.LB.z + n.Z * s.z));
    const std::vector<uint16_t> words = dose_service_test::DensityWords(density);
    ASSERT_EQ(words.size(), size_t(n.X) * n.Y * n.Z);
    size_t at = 0, body = 0, marked = 0;
    for (uint32_t k = 0; k < n.Z; ++k)
      for (uint32_t j = 0; j < n.Y; ++j)
        for (uint32_t i = 0; i < n.X; ++i, ++at) {
          // The centre of service voxel (i, j, k), mirrored back into the plan.
          const T3DPointR centre{density.origin().x() + (i + 0.5) * s.x, density.origin().y() + (j + 0.5) * s.y,
                                 density.origin().z() + (k + 0.5) * s.z};
          const T3DPointR P{centre.x, -centre.y, -centre.z};
          const uint16_t expected = RawAt(withBolus, model.Pocatek_p(), model.RozVoxelu_p(), model.Rozmery_p(), P);
          ASSERT_EQ(words[at], expected) << "service voxel " << i << ", " << j << ", " << k;
          body += expected > 0 && expected < 20000;
          marked += expected >= 20000 && expected != kMarked;
        }
    EXPECT_GT(body, 0u);
    EXPECT_EQ(marked > 0, c.bolus);  // the bolus voxels reach the server
  }
}

TEST(PlanDoseServiceDensity, MonteCarloFloatsMatchTheBodyModel) {
  ConvertRig r;
  r.Photon(1, 100);
  SmallModel(*r.rig.study, {2, 2, 2});
  // Nodes every 3 mm from (-12, -22, -8): some outside the model, most off its planes.
  const T3Dim D{9, 8, 7};
  ASSERT_TRUE(r.plan().InicializaceVoxelField(3, T3DPointR{-12, -22, -8}, D));
  const TVoxelField& G = *r.plan().VoxelField_p();
  const TModelTela& model = *r.rig.study->ModelTela_p();

  const zd::TPlan_ mc = r.plan().ConvertToRVQplan(*r.client);
  ASSERT_EQ(mc.plan_id(), "P");
  const zd::TImage3 density = Sent(r, mc).patient_model().density();
  // The origin is the centre of the service's first voxel: the plan's top node, mirrored.
  EXPECT_EQ(density.origin().x(), -12);
  EXPECT_EQ(density.origin().y(), -(-22 + 7 * 3.0));
  EXPECT_EQ(density.origin().z(), -(-8 + 6 * 3.0));
  EXPECT_EQ(density.spacing().x(), 3);
  EXPECT_EQ(density.spacing().z(), 3);
  ASSERT_EQ(density.size().x(), D.X);
  ASSERT_EQ(density.size().y(), D.Y);
  ASSERT_EQ(density.size().z(), D.Z);
  const std::vector<float> v = dose_service_test::DensityFloats(density);
  ASSERT_EQ(v.size(), size_t(D.X) * D.Y * D.Z);
  size_t at = 0, outside = 0, floored = 0, tissue = 0;
  for (uint32_t k = 0; k < D.Z; ++k)
    for (uint32_t j = 0; j < D.Y; ++j)
      for (uint32_t i = 0; i < D.X; ++i, ++at) {
        // Service voxel (i, j, k) centred at origin + index x spacing, mirrored back.
        const T3DPointR P{density.origin().x() + i * 3.0, -(density.origin().y() + j * 3.0),
                          -(density.origin().z() + k * 3.0)};
        const uint32_t nj = D.Y - 1 - j, nk = D.Z - 1 - k;
        ASSERT_EQ(G.GetVoxel(int32_t(i), int32_t(nj), int32_t(nk)), P);
        const TDoseElementStatus status = G.DoseField[i + D.X * (nj + D.Y * nk)].Status;
        float expected = 0;
        if (status != C_OutOfBody) {
          expected = float(InterpolatedAt(model.MaticeRelElHust_p(), model.Pocatek_p(), model.RozVoxelu_p(),
                                          model.Rozmery_p(), P) * 0.001);
          if (!(expected > 0.01)) expected = 0.01f;
        }
        ASSERT_EQ(v[at], expected) << "service voxel " << i << ", " << j << ", " << k;
        outside += status == C_OutOfBody;
        floored += status != C_OutOfBody && expected == 0.01f;
        tissue += status != C_OutOfBody && expected > 0.01f;
        if (status != C_OutOfBody) {
          EXPECT_GE(v[at], 0.01f);
        }
      }
  // The fixture reaches all three kinds of node.
  EXPECT_GT(outside, 0u);
  EXPECT_GT(floored, 0u);
  EXPECT_GT(tissue, 0u);
}

TEST(PlanDoseServiceDensity, SumPlanSendsItsMembersBolusesAndWeights) {
  ConvertRig r;
  TCTStudy& study = *r.rig.study;
  SmallModel(study, {2, 2, 2});
  TOzarovaciPlan& a = plan_dose_test::ModelledPlan(study, QStringLiteral("A"));
  TOzarovaciPlan& b = plan_dose_test::ModelledPlan(study, QStringLiteral("B"));
  for (TOzarovaciPlan* m : {&a, &b}) {
    auto beam = plan_dose_test::Field(*m, 0, 40, 1);
    beam->setMU_Time_p(std::make_unique<TMU_Cas>());
    beam->MU_Time->MUo = 80;
    beam->PocetFrakci = m == &a ? 10 : -1;  // B's beam takes its plan's 5 fractions
    beam->IMRTSequence = std::make_unique<TIMRTSequence>(false);
    beam->IMRTSequence->AddSegment(beam->Kolimace, PTMLK{}, 0, 1, 1, 2, 0, 0);
    plan_dose_test::AddField(*m, std::move(beam));
    m->ReferencUroven = 1;
    m->setPocetFrakci_p(m == &a ? 10 : 5);
    m->setDavkaNaFrakci_p(m == &a ? 2 : 3);
  }
  auto bolus = std::make_unique<TBolus>();
  bolus->Zapnuto = true;
  bolus->Hustota = 1100;
  bolus->Indexy = {{3, 0, 2}, {4, 0, 5}};
  b.setBolus_p(std::move(bolus));
  auto rec = std::make_unique<TSouctovyPlan>(2);
  rec->SeznamPlanu = {QStringLiteral("A"), QStringLiteral("B")};
  auto sum = std::make_unique<TOzarovaciPlan>(&study, nullptr, QStringLiteral("S"), QStringLiteral("1.2.3.S"), _sumacni,
                                              std::move(rec));
  ASSERT_TRUE(sum->AddField(a.Pole(0)));
  ASSERT_TRUE(sum->AddField(b.Pole(0)));
  ASSERT_TRUE(sum->InicializaceVoxelField(4, true));
  const TMaticeRelElHust before = study.ModelTela_p()->MaticeRelElHust_p();

  error_output::Capture capture;
  const zd::TPlan_ pb = sum->ConvertToPBSPplanVmr(*r.client);
  ASSERT_EQ(pb.plan_id(), "S") << capture.all();
  EXPECT_EQ(sum->NormH, 35);  // the members' total doses
  EXPECT_TRUE(study.ModelTela_p()->MaticeRelElHust_p() == before);
  // The member's bolus is not written into the model: it goes as density-grid indexes.
  ASSERT_EQ(pb.bolus_size(), 1);
  const zd::TBolus_& sent = pb.bolus(0);
  EXPECT_EQ(sent.owner_plan_id(), "B");
  EXPECT_TRUE(sent.enabled());
  EXPECT_EQ(sent.density(), 1100u);
  // The box is the body model's (22 x 18 x 14 mm, spacing (2, 2, 2.5): 11 x 9 x 6 voxels,
  // origin (-11, 3, -8)). Voxel (3, 0, 2) has its centre at (-4, -20, -3): indexes
  // (3, Floor(8.5), Round(4.4)); voxel (4, 0, 5) at (-2, -20, 3): (4, 8, Round(2)).
  EXPECT_EQ(std::vector<uint32_t>(sent.indexes().begin(), sent.indexes().end()),
            (std::vector<uint32_t>{3, 8, 4, 4, 8, 2}));
  // Each service voxel sent holds its bolus voxel's centre across and its plane within half a
  // voxel along z.
  const zd::TImage3& g = pb.patient_model().density();
  const TModelTela& model = *study.ModelTela_p();
  for (size_t v = 0; v < b.Bolus->Indexy.size(); ++v) {
    const T3DIndexy& x = b.Bolus->Indexy[v];
    const T3DPointR c{model.Pocatek_p().x + (x.i + 0.5) * 2, -(model.Pocatek_p().y + (x.j + 0.5) * 2),
                      -(model.Pocatek_p().z + x.k * 2)};
    const double i = sent.indexes(int(3 * v)), j = sent.indexes(int(3 * v + 1)), k = sent.indexes(int(3 * v + 2));
    EXPECT_LE(g.origin().x() + i * 2, c.x);
    EXPECT_LT(c.x, g.origin().x() + (i + 1) * 2);
    EXPECT_LE(g.origin().y() + j * 2, c.y);
    EXPECT_LT(c.y, g.origin().y() + (j + 1) * 2);
    EXPECT_LE(std::fabs(g.origin().z() + (k + 0.5) * 2.5 - c.z), 1.25);
  }
  EXPECT_EQ(pb.patient_model().density().size().z(), 6u);
  // Segment weights carry each beam's fractions in a sum plan.
  ASSERT_EQ(pb.beams_size(), 2);
  EXPECT_EQ(pb.beams(0).control_points(1).cmw(), 20);
  EXPECT_EQ(pb.beams(1).control_points(1).cmw(), 10);

  // A bolus voxel on the model's lowest plane rounds to index n.z, one past the density grid:
  // it cannot be sent as an index.
  b.Bolus->Indexy = {{3, 1, 0}};
  const zd::TPlan_ off = sum->ConvertToPBSPplanVmr(*r.client);
  EXPECT_EQ(off.plan_id(), "");
  ASSERT_GE(capture.count(), 1);
  EXPECT_EQ(capture.line(capture.count() - 1),
            "Unit: XOzarPlan, Function: ConvertToPBSPplanVmr; A bolus voxel of plan B lies outside the density grid");
  EXPECT_TRUE(study.ModelTela_p()->MaticeRelElHust_p() == before);
}

TEST(PlanDoseServiceDensity, RequestBytesReadByAnIndependentDecoder) {
  ConvertRig r;
  r.Photon(1, 100);
  SmallModel(*r.rig.study, {2, 2, 3});
  r.plan().setGPU_p(true);  // dose to medium: calibration 0
  const zd::TPlan_ pb = r.plan().ConvertToPBSPplanVmr(*r.client);
  ASSERT_EQ(pb.plan_id(), "P");
  const std::string d = DecodeRaw(pb);
  ASSERT_FALSE(d.empty());
  SCOPED_TRACE(d.substr(0, 3000));
  // Zero scalars at the top, the patient model with its empty id and its density.
  EXPECT_EQ(d.rfind("1: \"P\"\n2: 0\n3: 0\n4 {\n  1: \"\"\n  2 {\n    1 {\n      1: ", 0), 0u);
  EXPECT_NE(d.find("\n    4: \""), std::string::npos);  // the words
  // The grid asked for, and the zero correction and whole-body flag, each written.
  EXPECT_NE(d.find("\n5 {\n  1 {\n    1: "), std::string::npos);
  EXPECT_NE(d.find("\n7: 0\n"), std::string::npos);
  EXPECT_EQ(d.substr(d.size() - 5), "9: 0\n");
  // The beam: number, model, energy 6.0, isocentre (0, 100, 0) with its zeros written.
  EXPECT_NE(d.find("\n6 {\n  1: 1\n  2: \"X06\"\n  3: 0x4018000000000000\n  4 {\n    1: 0x0000000000000000\n"
                   "    2: 0x4059000000000000\n    3: 0x0000000000000000\n  }\n  5 {\n    1: \"160\"\n  }\n"),
            std::string::npos);
  // Control points: zero angles written, 160 unpacked leaf positions each, cmw 0 and 100, the
  // map on the second only, no wedge field.
  EXPECT_NE(d.find("  8 {\n    1: 0x0000000000000000\n    2: 0x0000000000000000\n    3: 0x0000000000000000\n"),
            std::string::npos);
  EXPECT_EQ(Occurrences(d, "\n    8: 0x"), 320u);
  EXPECT_EQ(Occurrences(d, "\n    9: 0x0000000000000000\n"), 1u);
  EXPECT_EQ(Occurrences(d, "\n    9: 0x4059000000000000\n"), 1u);
  EXPECT_EQ(Occurrences(d, "\n    10: "), 0u);
  EXPECT_EQ(Occurrences(d, "\n    11 {\n      1 {\n"), 1u);
  EXPECT_EQ(Occurrences(d, "\n  9: \"Ostrel HD\"\n"), 1u);
  EXPECT_EQ(Occurrences(d, "\n  10: 0x408f400000000000\n"), 1u);  // SSD 1000

  // The Monte-Carlo request: its one wedge position per point of the open pair goes unpacked,
  // no grid asked for, no correction, no whole-body flag.
  r.Grid();
  const std::string m = DecodeRaw(r.plan().ConvertToRVQplan(*r.client));
  EXPECT_EQ(m.rfind("1: \"P\"\n2: 1\n3: 0\n4 {\n  1: \"\"\n  2 {\n", 0), 0u) << m.substr(0, 500);
  EXPECT_EQ(Occurrences(m, "\n    10: 1\n"), 2u);
  EXPECT_EQ(Occurrences(m, "\n    11 {"), 0u);
  EXPECT_EQ(Occurrences(m, "\n5 {"), 0u);
  EXPECT_EQ(Occurrences(m, "\n7: "), 0u);
  EXPECT_EQ(Occurrences(m, "\n9: "), 0u);
  EXPECT_EQ(Occurrences(m, "\n  5 {\n    1: \"HD160\"\n  }\n"), 1u);

  // A failed request keeps its zero plan_id and its density without pixels: no field 4.
  r.server.models = {dose_service_test::Model("X10", "Ostrel HD", "10", "HD160", 80)};
  r.Grid();
  error_output::Capture capture;
  const std::string f = DecodeRaw(r.plan().ConvertToPBSPplanVmr(*r.client));
  SCOPED_TRACE(f);
  EXPECT_EQ(f.rfind("1: \"\"\n2: 0\n3: 0\n4 {\n  1: \"\"\n  2 {\n    1 {\n", 0), 0u);
  EXPECT_NE(f.find("    3 {\n      1: 13\n      2: 12\n      3: 6\n    }\n  }\n}\n"), std::string::npos);
  EXPECT_EQ(f.find("\n    4: "), std::string::npos);
  EXPECT_EQ(f.find("\n6 {"), std::string::npos);
}
