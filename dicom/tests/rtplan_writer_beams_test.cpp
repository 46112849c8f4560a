// The Beam Sequence of the RT Plan writer on the shared phantom and the shared linacs: devices and
// leaf boundaries, wedges, blocks, control points of static, wedged, segmented, dynamic and arc
// beams, the destination variants, the beams left as they were, the failures, and the written
// files checked by pydicom and dciodvfy.
// CTest label: rt-plan-writer peer
#include "core/error_output.h"
#include "core/stream.h"
#include "dicom/rt_writer_frame.h"
#include "dicom/tests/rtplan_checks.h"
#include "dicom/tests/rtplan_test_support.h"
#include "machines/segment_sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <numbers>

namespace {

using namespace rtplan_test;

// Every helper below reads the written items as implicit VR little endian, the form `Write`
// produces in these tests.
constexpr std::string_view kImpl = kImplicitVRLittleEndian;
// Plan angles are held in radians, so the degree values of the cases are multiplied by this factor
// before they are set on a beam.
constexpr double kRad = std::numbers::pi / 180.0;
constexpr uint32_t Tag(uint16_t g, uint16_t e) { return DicomTag(g, e); }

// Returns the value text of element (g,e) in one item, such as a beam or a control point.
std::string V(ByteView item, uint16_t g, uint16_t e) { return Value(item, kImpl, Tag(g, e)); }
// Splits a sequence element (g,e) of an item into its items, in written order.
std::vector<ByteArray> Seq(ByteView item, uint16_t g, uint16_t e) { return Items(ReadDCMData(item, kImpl, Tag(g, e))); }

// Unwraps the packet to its data set and returns the items of the Beam Sequence (300A,00B0), one
// per written beam.
std::vector<ByteArray> Beams(const ByteArray& packet) {
  const ByteArray ds = DataSetFromPData(packet);
  return Seq(ds, 0x300A, 0x00B0);
}

// Device type -> positions text of one control point.
std::map<std::string, std::string> Positions(ByteView cp) {
  // Keys each Beam Limiting Device Position item of the control point's (300A,011A) by its device
  // type (300A,00B8), holding its Leaf/Jaw Positions (300A,011C) text; a repeated type keeps the
  // last item.
  std::map<std::string, std::string> m;
  for (const ByteArray& d : Seq(cp, 0x300A, 0x011A)) m[V(d, 0x300A, 0x00B8)] = V(d, 0x300A, 0x011C);
  return m;
}

// Splits a DICOM multi-value text at its backslashes and parses each piece; an empty text gives an
// empty vector.
std::vector<double> Numbers(const std::string& text) {
  std::vector<double> v;
  std::stringstream in(text);
  std::string t;
  while (std::getline(in, t, '\\')) v.push_back(std::stod(t));
  return v;
}

// Serialises a beam through its own `Save`, so two records that compare equal show that writing
// left the beam as it was.
QByteArray Record(const TBeam& b) {
  TStreamWriter w;
  b.Save(w);
  return w.take();
}

// A sequence of n segments with jaws 20 + 10 k, MU 10 (k + 1) and the leaves opened to the jaws.
void GiveSequence(TBeam& b, bool dynamic, int n) {
  // The sequence is attached first, so that `AddSegment` below adds to this beam's new sequence.
  auto s = std::make_unique<TIMRTSequence>(dynamic);
  b.setIMRTSequence_p(std::move(s));
  for (int k = 0; k < n; ++k) {
    // Segment k has symmetric jaws of w = 20 + 10 k: k = 0 gives 20, k = 2 gives 40.
    const double w = 20 + 10 * k;
    const TKolimace kol{{w, w, w, w}, 0};
    PTMLK leaves;
    // Leaves are fitted and copied only when the beam has an MLC; the jaws must be set before
    // `MLCPodleClon` so that the copied leaves follow this segment's jaws.
    if (b.MLeaf_p()) {
      b.setKolimace_p(kol);
      b.MLCPodleClon(-1);
      leaves = b.MLeaf_p()->TMLK;
    }
    // The segment's MU is 10 (k + 1): three segments give 10, 20 and 30.
    b.IMRTSequence_p()->AddSegment(kol, leaves, float(b.PocG_p()), 1, 1, 10.0 * (k + 1), 0, 0);
  }
  // The beam's own jaws end at 50, which differs from every segment's, so any position written at
  // a segment's width can only come from the sequence.
  b.setKolimace_p(TKolimace{{50, 50, 50, 50}, 0});
}

// Each test gets a fresh environment and phantom plan with three beams.
class RtplanWriterBeams : public ::testing::Test {
 protected:
  Environment env_;
  PlanOnPhantom p_;
  TBeam& Beam(int i) { return *p_.plan->Pole(i); }
  // A weight factor of 0 drops a beam from the written plan, so only beam 0 is written.
  void OnlyFirstBeam() {
    for (int i = 1; i < p_.plan->PocetPoli(); ++i) Beam(i).setVahovyFaktor_p(0);
  }
};

TEST_F(RtplanWriterBeams, StaticOpenBeamHasTwoControlPointsWithPositionsOnlyAtTheFirst) {
  OnlyFirstBeam();
  // With the MLC released, only the two jaw devices remain to be written.
  Beam(0).UvolniMLC();
  Beam(0).setRozmeryPole_p({40, 60, 30, 70});
  Beam(0).setTvar_p(_asymetricke);
  const auto beams = Beams(Write(p_.plan.get(), nullptr));
  ASSERT_EQ(beams.size(), 1u);
  const ByteArray& b = beams[0];
  EXPECT_EQ(V(b, 0x300A, 0x00B2), "Talvex");
  EXPECT_EQ(V(b, 0x300A, 0x00B3), "MU");
  EXPECT_EQ(V(b, 0x300A, 0x00B4), "1000");
  EXPECT_EQ(V(b, 0x300A, 0x00C0), "1");
  EXPECT_EQ(V(b, 0x300A, 0x00C4), "STATIC");
  EXPECT_EQ(V(b, 0x300A, 0x00C6), "PHOTON");
  EXPECT_EQ(V(b, 0x300A, 0x00CE), "TREATMENT");
  EXPECT_EQ(V(b, 0x300A, 0x00D0), "0");
  EXPECT_EQ(V(b, 0x300A, 0x00F0), "0");
  // A static beam without a sequence is written with two control points (300A,0110).
  EXPECT_EQ(V(b, 0x300A, 0x0110), "2");
  EXPECT_EQ(V(b, 0x300C, 0x006A), "1");
  // Two Beam Limiting Device items, ASYMX and ASYMY, with no MLC item.
  EXPECT_EQ(Seq(b, 0x300A, 0x00B6).size(), 2u);
  const auto cps = Seq(b, 0x300A, 0x0111);
  ASSERT_EQ(cps.size(), 2u);
  const auto pos = Positions(cps[0]);
  EXPECT_EQ(pos, (std::map<std::string, std::string>{{"ASYMX", "-40\\60"}, {"ASYMY", "-30\\70"}}));
  // The nominal energy, the gantry angle, the cumulative weight 0 and the isocenter are set at
  // control point 0; the angles and the isocenter are not repeated later.
  EXPECT_EQ(V(cps[0], 0x300A, 0x0114), "6");
  EXPECT_EQ(V(cps[0], 0x300A, 0x011E), "0.0");
  EXPECT_EQ(V(cps[0], 0x300A, 0x0134), "0");
  EXPECT_TRUE(Present(cps[0], kImpl, Tag(0x300A, 0x012C)));
  // Control point 1: its index, the weight 1 and the dose reference only.
  EXPECT_TRUE(Positions(cps[1]).empty());
  EXPECT_FALSE(Present(cps[1], kImpl, Tag(0x300A, 0x011E)));
  EXPECT_FALSE(Present(cps[1], kImpl, Tag(0x300A, 0x0122)));
  EXPECT_FALSE(Present(cps[1], kImpl, Tag(0x300A, 0x012C)));
  EXPECT_EQ(V(cps[1], 0x300A, 0x0134), "1");
  const auto refs = Seq(cps[1], 0x300C, 0x0050);
  ASSERT_EQ(refs.size(), 1u);
  // The cumulative dose reference coefficient reaches 1.000 at the last control point.
  EXPECT_EQ(V(refs[0], 0x300A, 0x010C), "1.000");
  EXPECT_EQ(V(refs[0], 0x300C, 0x0051), "1");
}

TEST_F(RtplanWriterBeams, TemporaryMlcFollowsTheJawsAndIsGoneAfterwards) {
  OnlyFirstBeam();
  TBeam& b = Beam(0);
  b.UvolniMLC();
  b.setRozmeryPole_p({40, 60, 30, 70});
  // Asking the unit for an MLC on a beam without leaves makes the writer build one for this write
  // only.
  b.OzrJed_p()->setMultileafCol_p(true);
  const QByteArray before = Record(b);
  const auto beams = Beams(Write(p_.plan.get(), nullptr));
  // The writer's MLC is gone from the beam after the write, and the beam's record is byte for byte
  // what it was.
  EXPECT_EQ(b.MLeaf_p(), nullptr);
  EXPECT_EQ(Record(b), before);
  ASSERT_EQ(beams.size(), 1u);
  const auto devices = Seq(beams[0], 0x300A, 0x00B6);
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(V(devices[2], 0x300A, 0x00B8), "MLCX");
  // Number of Leaf/Jaw Pairs 40, as on the Talvex.
  EXPECT_EQ(V(devices[2], 0x300A, 0x00BC), "40");
  // Talvex: 40 leaves of 10 mm, rows from -200; rows overlapping Y -30 … 70 open to X -40 … 60.
  const auto bounds = Numbers(V(devices[2], 0x300A, 0x00BE));
  const auto leaves = Numbers(Positions(Seq(beams[0], 0x300A, 0x0111)[0]).at("MLCX"));
  ASSERT_EQ(bounds.size(), 41u);
  ASSERT_EQ(leaves.size(), 80u);
  for (size_t i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    // A row counts as in the field when it overlaps Y -30 … 70; the row from -40 to -30 only
    // touches it, because bounds[i + 1] = -30 is not above -30.
    const bool inField = bounds[i + 1] > -30 && bounds[i] < 70;
    if (inField) {
      EXPECT_EQ(leaves[i], -40);
      EXPECT_EQ(leaves[40 + i], 60);
    } else {
      // Rows outside the field are closed to within 5 mm rather than opened to the jaws.
      EXPECT_LE(leaves[40 + i] - leaves[i], 5.0);
    }
  }
}

TEST_F(RtplanWriterBeams, LeafBoundariesOfTheEightyLeafMlc) {
  PlanOnPhantom p(default_linacs::OstrelHD(), QStringLiteral("X06"), 1);
  const auto beams = Beams(Write(p.plan.get(), nullptr));
  ASSERT_EQ(beams.size(), 1u);
  const auto devices = Seq(beams[0], 0x300A, 0x00B6);
  ASSERT_EQ(devices.size(), 3u);
  const auto bounds = Numbers(V(devices[2], 0x300A, 0x00BE));
  ASSERT_EQ(bounds.size(), 81u);
  // The expected boundaries run from -200 at i = 0 to +200 at i = 80, one per 5 mm leaf.
  for (size_t i = 0; i < 81; ++i) EXPECT_EQ(bounds[i], -200.0 + 5.0 * double(i)) << i;
}

TEST_F(RtplanWriterBeams, StaticAndDynamicSequences) {
  struct Case {
    bool dynamic;
    int segments;
    size_t controlPoints;
    std::vector<std::string> weights;
  };
  // MUs 10, 20, 30(, 40, 50): static total 60, dynamic total 150.
  const Case cases[] = {
      {false, 3, 6, {"0", "0.166667", "0.166667", "0.500000", "0.500000", "1"}},
      {true, 5, 5, {"0", "0.133333", "0.333333", "0.600000", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dynamic ? "dynamic" : "static");
    PlanOnPhantom p;
    // Beams 1 and 2 are dropped from the write.
    for (int i = 1; i < 3; ++i) p.plan->Pole(i)->setVahovyFaktor_p(0);
    GiveSequence(*p.plan->Pole(0), c.dynamic, c.segments);
    const auto beams = Beams(Write(p.plan.get(), nullptr));
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_EQ(V(beams[0], 0x300A, 0x00C4), c.dynamic ? "DYNAMIC" : "STATIC");
    const auto cps = Seq(beams[0], 0x300A, 0x0111);
    ASSERT_EQ(cps.size(), c.controlPoints);
    for (size_t L = 0; L < cps.size(); ++L) {
      SCOPED_TRACE(L);
      EXPECT_EQ(V(cps[L], 0x300A, 0x0134), c.weights[L]);
      // Static control points come in pairs per segment, so L = 3 belongs to segment 1, whose jaws
      // are 30; a dynamic L names its segment directly.
      const size_t s = c.dynamic ? L : L / 2;
      const int w = 20 + 10 * int(s);
      const auto pos = Positions(cps[L]);
      EXPECT_EQ(pos.at("ASYMX"), "-" + std::to_string(w) + ".0\\" + std::to_string(w) + ".0");
      EXPECT_EQ(pos.at("ASYMY"), "-" + std::to_string(w) + ".0\\" + std::to_string(w) + ".0");
      const auto leaves = Numbers(pos.at("MLCX"));
      ASSERT_EQ(leaves.size(), 80u);
      // Index 20 is bank 1 of the row from 0 to 10 mm, and index 60 is bank 2 of the same row
      // among the 40 pairs.
      EXPECT_EQ(leaves[20], -w);  // a row at the axis opens to the segment's jaws
      EXPECT_EQ(leaves[60], w);
    }
  }
}

TEST_F(RtplanWriterBeams, InternalAndExternalWedges) {
  OnlyFirstBeam();
  TBeam& b = Beam(0);
  auto internal = std::make_unique<TKlFiltr>();
  internal->DruhKlinu = Interni;
  internal->Kod = QStringLiteral("W60");
  internal->wa = 60;
  b.setKlin_p(std::move(internal));
  // 80 wedged MU of 100 in all: the wedge goes out at weight 80 / 100 = 0.8.
  b.MU_Time_p()->MUo = 20;
  b.MU_Time_p()->MUw = 80;
  auto beams = Beams(Write(p_.plan.get(), nullptr));
  ASSERT_EQ(beams.size(), 1u);
  EXPECT_EQ(V(beams[0], 0x300A, 0x00D0), "1");
  auto wedges = Seq(beams[0], 0x300A, 0x00D1);
  ASSERT_EQ(wedges.size(), 1u);
  // The internal wedge is written as MOTORIZED with its angle of 60.
  EXPECT_EQ(V(wedges[0], 0x300A, 0x00D3), "MOTORIZED");
  EXPECT_EQ(V(wedges[0], 0x300A, 0x00D5), "60");
  auto cps = Seq(beams[0], 0x300A, 0x0111);
  ASSERT_EQ(cps.size(), 4u);
  // The wedge is IN for the first two control points and OUT for the last two, the 0.8 weight
  // repeated where it switches.
  const char* in[] = {"IN", "IN", "OUT", "OUT"};
  const char* weight[] = {"0", "0.800000", "0.800000", "1"};
  for (size_t L = 0; L < 4; ++L) {
    const auto pos = Seq(cps[L], 0x300A, 0x0116);
    ASSERT_EQ(pos.size(), 1u) << L;
    EXPECT_EQ(V(pos[0], 0x300A, 0x0118), in[L]) << L;
    EXPECT_EQ(V(pos[0], 0x300C, 0x00C0), "1") << L;
    EXPECT_EQ(V(cps[L], 0x300A, 0x0134), weight[L]) << L;
  }

  // An external wedge: its place in the unit's list (after the motorised wedge) and the position
  // only in control point 0.
  auto external = std::make_unique<TKlFiltr>();
  external->DruhKlinu = Externi;
  external->Kod = QStringLiteral("EW30");
  external->Pozice = WOUT;
  // The listed copy differs from the beam's wedge only in the case of its code; the wedge is still
  // numbered 2 and written under the beam's own code EW30.
  auto listed = external->Copy();
  listed->Kod = QStringLiteral("ew30");
  b.OzrJed_p()->Kliny_Aplikatory_p().Add(std::move(listed));
  b.setKlin_p(std::move(external));
  beams = Beams(Write(p_.plan.get(), nullptr));
  ASSERT_EQ(beams.size(), 1u);
  wedges = Seq(beams[0], 0x300A, 0x00D1);
  ASSERT_EQ(wedges.size(), 1u);
  EXPECT_EQ(V(wedges[0], 0x300A, 0x00D2), "2");
  EXPECT_EQ(V(wedges[0], 0x300A, 0x00D3), "STANDARD");
  EXPECT_EQ(V(wedges[0], 0x300A, 0x00D4), "EW30");
  // The WOUT position is expected as Wedge Orientation 180.
  EXPECT_EQ(V(wedges[0], 0x300A, 0x00D8), "180");
  cps = Seq(beams[0], 0x300A, 0x0111);
  ASSERT_EQ(cps.size(), 2u);
  const auto pos = Seq(cps[0], 0x300A, 0x0116);
  ASSERT_EQ(pos.size(), 1u);
  EXPECT_EQ(V(pos[0], 0x300C, 0x00C0), "2");
  EXPECT_FALSE(Present(cps[1], kImpl, Tag(0x300A, 0x0116)));
}

TEST_F(RtplanWriterBeams, MotorisedWedgeWritesSegmentPairsAndNoWedge) {
  OnlyFirstBeam();
  TBeam& b = Beam(0);
  auto wedge = default_linacs::MotorisedWedge();
  wedge->Pozice = WLeft;
  b.setKlin_p(std::move(wedge));
  b.setRozmeryPole_p({50, 50, 50, 50});
  b.MLCPodleClon(-1);
  b.MU_Time_p()->MUo = 40;
  b.MU_Time_p()->MUw = 100;
  double mz = 0;
  // `ZyraWedgeSequence` returns the segments and sets mz, which together with the 40 open MU forms
  // the denominator of the weights below.
  const TZyraWedgeSequence z = b.ZyraWedgeSequence(0.0, 40, 100, mz);
  ASSERT_GT(z.size(), 2u);
  const QByteArray before = Record(b);
  const auto beams = Beams(Write(p_.plan.get(), nullptr));
  EXPECT_EQ(Record(b), before);
  ASSERT_EQ(beams.size(), 1u);
  EXPECT_EQ(V(beams[0], 0x300A, 0x00D0), "0");
  EXPECT_FALSE(Present(beams[0], kImpl, Tag(0x300A, 0x00D1)));
  const auto cps = Seq(beams[0], 0x300A, 0x0111);
  // Each segment after z[0] gives a pair of control points, so z.size() = 5 gives 8 control
  // points.
  ASSERT_EQ(cps.size(), 2 * (z.size() - 1));
  double c = 0;
  for (size_t L = 0; L < cps.size(); ++L) {
    SCOPED_TRACE(L);
    EXPECT_FALSE(Present(cps[L], kImpl, Tag(0x300A, 0x0116)));
    // Control points 2 j and 2 j + 1 show segment j + 1.
    const TZyraWedgeSegment& s = z[L / 2 + 1];
    const auto pos = Positions(cps[L]);
    EXPECT_EQ(pos.at("ASYMX"), FixedText(-s.X1, 5, 1) + "\\" + FixedText(s.X2, 5, 1));
    // The weight grows by the segment's MU at the second control point of each pair; the first and
    // last weights are written exactly as 0 and 1.
    if (L % 2 == 1) c += s.MU / (mz + 40);
    const std::string w = V(cps[L], 0x300A, 0x0134);
    if (L == 0) {
      EXPECT_EQ(w, "0");
    } else if (L + 1 == cps.size()) {
      EXPECT_EQ(w, "1");
    } else {
      EXPECT_NEAR(std::stod(w), c, 1e-6);
    }
  }
}

// Code 12 leaves out the X jaws of a machine whose leaves travel along X without back-up jaws:
// the leaves stand in for them. Leaves travelling along Y leave the X jaws the only limit of the
// field across them, so they are always written.
TEST_F(RtplanWriterBeams, WithoutBackUpJawsCode12WritesNoXJawsOnlyForLeavesAlongX) {
  const struct {
    std::unique_ptr<TXOzarovac> (*machine)();
    const char* unit;
    const char* mlc;
    bool xJawsAt12;
  } cases[] = {{default_linacs::OstrelHD, "X06", "MLCX", false}, {default_linacs::Calvaro, "X07 FFF", "MLCY", true}};
  for (const auto& c : cases) {
    for (int a : {0, 12}) {
      PlanOnPhantom p(c.machine(), QString::fromLatin1(c.unit), 1);
      GiveSequence(*p.plan->Pole(0), false, 2);
      const auto dest = Destination(uint8_t(a));
      const auto beams = Beams(Write(p.plan.get(), dest.get()));
      ASSERT_EQ(beams.size(), 1u) << c.mlc << " " << a;
      // The X jaws are dropped only for code 12 on the Ostrel HD, whose leaves travel along X; the
      // Calvaro keeps them at every code.
      const size_t xJaws = a == 12 && !c.xJawsAt12 ? 0u : 1u;
      std::set<std::string> devices;
      for (const ByteArray& d : Seq(beams[0], 0x300A, 0x00B6)) devices.insert(V(d, 0x300A, 0x00B8));
      EXPECT_EQ(devices.count("ASYMX"), xJaws) << c.mlc << " " << a;
      EXPECT_EQ(devices.count("ASYMY"), 1u) << c.mlc << " " << a;
      for (const ByteArray& cp : Seq(beams[0], 0x300A, 0x0111)) {
        const auto pos = Positions(cp);
        EXPECT_EQ(pos.count("ASYMX"), xJaws) << c.mlc << " " << a;
        EXPECT_EQ(pos.count(c.mlc), 1u) << c.mlc << " " << a;
      }
    }
  }
}

TEST_F(RtplanWriterBeams, BlockOutlineIsScaledRoundedAndMirrored) {
  OnlyFirstBeam();
  auto blocks = std::make_unique<TBlocks>();
  blocks->SBD = 650;
  auto block = std::make_unique<TBlok>();
  // The expected data rounds x half upward (-10.5 → -10, 11.5 → 12) and mirrors y before rounding
  // (20.5 → -20.5 → -20, -20.6 → 21).
  block->Hranice = {{10.4, -20.6}, {-10.5, 20.5}, {11.5, 0}};
  blocks->AddBlok(std::move(block));
  Beam(0).setBlocks_p(std::move(blocks));
  const auto beams = Beams(Write(p_.plan.get(), nullptr));
  ASSERT_EQ(beams.size(), 1u);
  EXPECT_EQ(V(beams[0], 0x300A, 0x00F0), "1");
  const auto items = Seq(beams[0], 0x300A, 0x00F4);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(V(items[0], 0x300A, 0x00F5), "UNKNOWN TRAY ID");
  EXPECT_EQ(V(items[0], 0x300A, 0x00F6), "650");
  EXPECT_EQ(V(items[0], 0x300A, 0x00F8), "SHIELDING");
  EXPECT_EQ(V(items[0], 0x300A, 0x00FE), "Individual");
  // Block Number of Points 3, one per outline point.
  EXPECT_EQ(V(items[0], 0x300A, 0x0104), "3");
  EXPECT_EQ(V(items[0], 0x300A, 0x0106), "10\\21\\-10\\-20\\12\\0");
}

TEST_F(RtplanWriterBeams, Code8DoublesTheLastBeamAndEveryReferenceResolves) {
  for (int i = 0; i < 3; ++i) {
    Beam(i).setRozmeryPole_p({30, 30, 30, 30});
    // All three beams get MLC leaves fitted to equal jaws, which the writer turns into aperture
    // blocks.
    Beam(i).MLCPodleClon(-1);
  }
  std::vector<QByteArray> before;
  for (int i = 0; i < 3; ++i) before.push_back(Record(Beam(i)));
  const auto dest = Destination(8);
  const ByteArray packet = Write(p_.plan.get(), dest.get());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Record(Beam(i)), before[size_t(i)]) << i;
  const auto beams = Beams(packet);
  ASSERT_EQ(beams.size(), 4u);
  const char* names[] = {"B1ISO_1", "B2ISO_1", "B1ISO_2", "B2ISO_2"};
  // Four beams are written from three, the extra one numbered 30.
  const char* numbers[] = {"1", "2", "3", "30"};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(V(beams[k], 0x300A, 0x00C2), names[k]);
    EXPECT_EQ(V(beams[k], 0x300A, 0x00C0), numbers[k]);
    EXPECT_EQ(V(beams[k], 0x300A, 0x00C3), "Marked");
    EXPECT_EQ(V(beams[k], 0x300A, 0x00B2), "Linac");
    EXPECT_EQ(V(beams[k], 0x300C, 0x006A), "1");  // the single patient setup
    // The MLC outline as an aperture block of this data set only.
    const auto blocks = Seq(beams[k], 0x300A, 0x00F4);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(V(blocks[0], 0x300A, 0x00F8), "APERTURE");
  }
  // The aperture block exists only in the data set and is not left on the beam.
  EXPECT_EQ(Beam(2).Blocks_p(), nullptr);
  const ByteArray ds = DataSetFromPData(packet);
  const auto group = Seq(ds, 0x300A, 0x0070);
  ASSERT_EQ(group.size(), 1u);
  const auto refs = Seq(group[0], 0x300C, 0x0004);
  ASSERT_EQ(refs.size(), 4u);
  // The Fraction Group's Referenced Beam Sequence names each written beam number, the extra one
  // included.
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(V(refs[k], 0x300C, 0x0006), numbers[k]);
}

TEST_F(RtplanWriterBeams, CobaltUnitCountsMinutes) {
  OnlyFirstBeam();
  TBeam& b = Beam(0);
  // A Co60 unit counts its meterset in minutes (300A,00B3).
  b.OzrJed_p()->setZareni_p(Co60);
  b.MU_Time_p()->Top = 90;
  b.MU_Time_p()->Twg = 30;
  const ByteArray packet = Write(p_.plan.get(), nullptr);
  const auto beams = Beams(packet);
  ASSERT_EQ(beams.size(), 1u);
  EXPECT_EQ(V(beams[0], 0x300A, 0x00B3), "MINUTE");
  const auto refs = Seq(Seq(DataSetFromPData(packet), 0x300A, 0x0070)[0], 0x300C, 0x0004);
  // The expected Beam Meterset 2.000000 equals (90 + 30) / 60.
  EXPECT_EQ(V(refs[0], 0x300A, 0x0086), "2.000000");
}

TEST_F(RtplanWriterBeams, AnglesAreWrittenWithinOneTurn) {
  struct Case {
    double gantry, collimator;
    const char* gantryText;
    const char* collimatorText;
  };
  const Case cases[] = {
      {-10, 0, "350.0", "0.0"}, {359.96, 359.97, "0.0", "0.0"}, {359.94, 90, "359.9", "90.0"}, {720, -90, "0.0", "270.0"}};
  OnlyFirstBeam();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gantry);
    TBeam& b = Beam(0);
    b.Uhel.PocG = b.Uhel.KoncG = c.gantry * kRad;
    b.Kolimace.Uhel = c.collimator * kRad;
    const auto beams = Beams(Write(p_.plan.get(), nullptr));
    ASSERT_EQ(beams.size(), 1u);
    const auto cps = Seq(beams[0], 0x300A, 0x0111);
    EXPECT_EQ(V(cps[0], 0x300A, 0x011E), c.gantryText);
    EXPECT_EQ(V(cps[0], 0x300A, 0x0120), c.collimatorText);
  }
}

TEST_F(RtplanWriterBeams, CalvaroLeavesOpenBetweenItsXJaws) {
  // Leaves travel along Y; the rows lie across X from the X1 side.
  PlanOnPhantom p(default_linacs::Calvaro(), QStringLiteral("X07 FFF"), 1);
  TBeam& b = *p.plan->Pole(0);
  b.setRozmeryPole_p({30, 60, 40, 50});
  b.MLCPodleClon(-1);
  const auto beams = Beams(Write(p.plan.get(), nullptr));
  ASSERT_EQ(beams.size(), 1u);
  // The FFF unit's Primary Fluence Mode (3002,0051) is NON_STANDARD.
  EXPECT_EQ(V(Seq(beams[0], 0x3002, 0x0050)[0], 0x3002, 0x0051), "NON_STANDARD");
  const auto devices = Seq(beams[0], 0x300A, 0x00B6);
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(V(devices[2], 0x300A, 0x00B8), "MLCY");
  const auto bounds = Numbers(V(devices[2], 0x300A, 0x00BE));
  const auto leaves = Numbers(Positions(Seq(beams[0], 0x300A, 0x0111)[0]).at("MLCY"));
  ASSERT_EQ(bounds.size(), 81u);
  // 80 pairs: bank 1 at indices 0 to 79 and bank 2 at 80 to 159, for the same row i.
  ASSERT_EQ(leaves.size(), 160u);
  for (size_t i = 0; i < 80; ++i) {
    SCOPED_TRACE(i);
    // A row counts as open when its pair is more than 10 mm apart.
    const bool open = leaves[80 + i] - leaves[i] > 10;
    // An open row lies between the X jaws -30 and 60 and opens to the Y jaws -40 … 50.
    if (open) {
      // A 1 mm allowance on each side, for rows that straddle a jaw.
      EXPECT_GT(bounds[i + 1], -30 - 1);
      EXPECT_LT(bounds[i], 60 + 1);
      EXPECT_EQ(leaves[i], -40);
      EXPECT_EQ(leaves[80 + i], 50);
    }
    // A row lying wholly inside the X jaws, with 1 mm to spare, must be open.
    if (bounds[i] > -29 && bounds[i + 1] < 59) {
      EXPECT_TRUE(open);
    }
  }
}

// --- Bad input: empty packet, one line naming the beam, every beam unchanged ---

TEST_F(RtplanWriterBeams, BadInputEndsTheRunAndChangesNoBeam) {
  struct Case {
    const char* name;
    std::function<void(TOzarovaciPlan&)> spoil;
    size_t lines;
  };
  // Each case spoils beam 2 (index 1); the table position case is expected to report two lines.
  const Case cases[] = {
      {"no sequence, no MU", [](TOzarovaciPlan& p) { p.Pole(1)->UvolniMU(); }, 1},
      {"dynamic sequence of 0 MU",
       [](TOzarovaciPlan& p) {
         GiveSequence(*p.Pole(1), true, 3);
         p.Pole(1)->IMRTSequence_p()->ZeroMUs();
       },
       1},
      {"motorised wedge with 0 MU",
       [](TOzarovaciPlan& p) {
         p.Pole(1)->setKlin_p(default_linacs::MotorisedWedge());
         p.Pole(1)->MU_Time_p()->MUo = 0;
       },
       1},
      {"arc with a static sequence",
       [](TOzarovaciPlan& p) {
         p.Pole(1)->setTechnikaOzareni_p(KYV);
         GiveSequence(*p.Pole(1), false, 2);
       },
       1},
      {"table position cannot be made",
       [](TOzarovaciPlan& p) { p.Pole(1)->Uhel.PocStul = std::numeric_limits<double>::infinity(); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanOnPhantom p;
    c.spoil(*p.plan);
    std::vector<QByteArray> before;
    // Records are taken after spoiling, so the check is that the failed write changed nothing
    // further.
    for (int i = 0; i < 3; ++i) before.push_back(Record(*p.plan->Pole(i)));
    error_output::Capture capture;
    const ByteArray packet = Write(p.plan.get(), nullptr);
    EXPECT_TRUE(packet.empty());
    EXPECT_EQ(size_t(capture.count()), c.lines) << capture.all();
    // The last reported line names the spoiled beam as "Beam 2: ".
    if (capture.count() > 0) {
      EXPECT_NE(capture.line(capture.count() - 1).find("Beam 2: "), std::string::npos);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Record(*p.plan->Pole(i)), before[size_t(i)]) << i;
  }

  // Fewer table positions than beams.
  PlanOnPhantom p;
  TTablePositions two;
  two.push_back(std::make_unique<TPoziceStolu>());
  two.push_back(std::make_unique<TPoziceStolu>());
  error_output::Capture capture;
  // The packet starts non-empty, so the check below sees the writer empty it on failure.
  ByteArray packet{1};
  // Two table positions are given for the plan's three beams.
  EXPECT_FALSE(DICOM_RTPlan_Universal(packet, kRTPlanContext, kImpl, p.plan.get(), 1.0, QString(), QString(),
                                      QStringLiteral("1"), QString(), QString(), QString(), nullptr, &two, -1, false));
  EXPECT_TRUE(packet.empty());
  EXPECT_EQ(capture.count(), 1);
}

}  // namespace

namespace {

using namespace rtplan_test;

// An arc without sequence: start and end gantry, its direction repeated after control point 0
// under an internal wedge; a further dose point without a dose grid takes the ICRU coefficient.
TEST(RtplanWriterBeamsArc, ArcWithInternalWedgeAndAFurtherDosePoint) {
  Environment env;
  PlanOnPhantom p;
  for (int i = 1; i < 3; ++i) p.plan->Pole(i)->setVahovyFaktor_p(0);
  // A second dose point, whose reference is numbered 2 in each control point.
  p.plan->DavkoveBody_p()->AddDosePoint({0, 0, 0}, QStringLiteral("P1"));
  TBeam& b = *p.plan->Pole(0);
  b.setTechnikaOzareni_p(KYV);
  // The arc runs from -30° to 200°; -30 is written as 330.0, turning counter-clockwise (CC).
  b.ApplyAngles(-30 * kRad, 200 * kRad, 0, 0, 0);
  auto wedge = std::make_unique<TKlFiltr>();
  wedge->DruhKlinu = Interni;
  wedge->Kod = QStringLiteral("W60");
  b.setKlin_p(std::move(wedge));
  b.MU_Time_p()->MUo = 50;
  // Half of the MU under the wedge gives the coefficient 0.500 where the wedge switches, for both
  // dose references.
  b.MU_Time_p()->MUw = 50;
  const auto beams = Beams(Write(p.plan.get(), nullptr));
  ASSERT_EQ(beams.size(), 1u);
  EXPECT_EQ(V(beams[0], 0x300A, 0x00C4), "DYNAMIC");
  const auto cps = Seq(beams[0], 0x300A, 0x0111);
  ASSERT_EQ(cps.size(), 4u);
  const char* gantry[] = {"330.0", "200.0", "200.0", "200.0"};
  const char* coefficient[] = {"0.000", "0.500", "0.500", "1.000"};
  for (size_t L = 0; L < 4; ++L) {
    SCOPED_TRACE(L);
    EXPECT_EQ(V(cps[L], 0x300A, 0x011E), gantry[L]);
    EXPECT_EQ(V(cps[L], 0x300A, 0x011F), "CC");
    // The collimator angle (300A,0120) is written only at control point 0.
    EXPECT_EQ(Present(cps[L], kImpl, Tag(0x300A, 0x0120)), L == 0);
    const auto refs = Seq(cps[L], 0x300C, 0x0050);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(V(refs[0], 0x300A, 0x010C), coefficient[L]);
    EXPECT_EQ(V(refs[1], 0x300A, 0x010C), coefficient[L]);
    EXPECT_EQ(V(refs[1], 0x300C, 0x0051), "2");
  }
}

}  // namespace
