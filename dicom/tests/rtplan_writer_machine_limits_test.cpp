// RT Plan and RT Image values within DICOM's rules and the machine's: leaf pairs that keep their
// opening and the collimator's minimum gap, leaf boundaries equal to the machine's, dose reference
// coordinates exactly on COORDINATES references, angles in [0, 360), and texts cut to their VR's
// byte limit under UTF-8.
// CTest label: rt-plan-writer peer
#include "dicom/tests/rt_images_support.h"
#include "dicom/tests/rtplan_checks.h"
#include "dicom/tests/rtplan_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <regex>
#include <sstream>

namespace {

using namespace rtplan_test;

constexpr std::string_view kImpl = kImplicitVRLittleEndian;
constexpr uint32_t Tag(uint16_t g, uint16_t e) { return DicomTag(g, e); }

std::string V(ByteView item, uint16_t g, uint16_t e) { return Value(item, kImpl, Tag(g, e)); }
std::vector<ByteArray> Seq(ByteView item, uint16_t g, uint16_t e) { return Items(ReadDCMData(item, kImpl, Tag(g, e))); }

std::vector<std::string> Texts(const std::string& text) {
  std::vector<std::string> v;
  std::stringstream in(text);
  for (std::string t; std::getline(in, t, '\\');) v.push_back(t);
  return v;
}

// The MLC item's leaf positions of the first control point, and its boundaries.
struct WrittenMlc {
  std::vector<std::string> leaves, bounds;
};

WrittenMlc Mlc(const ByteArray& packet) {
  WrittenMlc w;
  const auto beams = Seq(DataSetFromPData(packet), 0x300A, 0x00B0);
  if (beams.empty()) return w;
  for (const ByteArray& d : Seq(beams[0], 0x300A, 0x00B6)) {
    if (V(d, 0x300A, 0x00B8).rfind("MLC", 0) == 0) w.bounds = Texts(V(d, 0x300A, 0x00BE));
  }
  const auto points = Seq(beams[0], 0x300A, 0x0111);
  if (points.empty()) return w;
  for (const ByteArray& d : Seq(points[0], 0x300A, 0x011A)) {
    if (V(d, 0x300A, 0x00B8).rfind("MLC", 0) == 0) w.leaves = Texts(V(d, 0x300A, 0x011C));
  }
  return w;
}

// Each default linac with leaf pairs that rounding would close: parked at half the minimum gap,
// a pair just under it, pairs that rounding to tenths would narrow, both tips on one side. Every
// written pair keeps at least its opening and the minimum gap, each tip within a tenth of the
// plan's unless the gap asked for more, and every position has exactly one decimal.
TEST(RtplanWriterMachineLimits, LeafPairsKeepTheirOpeningAndTheMinimumGapOnEveryDefaultLinac) {
  struct Linac {
    const char* name;
    std::unique_ptr<TXOzarovac> (*make)();
    const char* unit;
  };
  const Linac linacs[] = {{"Ostrel HD", default_linacs::OstrelHD, "X06"},
                          {"Talvex", default_linacs::Talvex, "X06"},
                          {"Calvaro", default_linacs::Calvaro, "X07 FFF"}};
  // Held values: bank 1's tip at -u, bank 2's at +g.
  struct Pair {
    double u, g;
  };
  const Pair pairs[] = {{2.5, 2.5}, {2.44, 2.44}, {-10.04, 10.16}, {12.34, 7.66},
                        {7.25, 7.35}, {7.24, 7.24}, {30.05, -25.05}, {0.0, 0.0}};
  const std::regex oneDecimal(R"(-?[0-9]+\.[0-9])");
  for (const Linac& l : linacs) {
    SCOPED_TRACE(l.name);
    Environment env;
    PlanOnPhantom p(l.make(), QString::fromLatin1(l.unit), 1);
    TBeam& b = *p.plan->Pole(0);
    ASSERT_NE(b.MLeaf_p(), nullptr);
    const double gap = b.MLeaf_p()->MLC->MinMezera;
    ASSERT_GT(gap, 0);
    PTMLK& m = b.MLeaf_p()->TMLK;
    const size_t n = m.banks[0].size();
    for (size_t i = 0; i < n; ++i) {
      m.banks[0][i] = pairs[i % std::size(pairs)].u;
      m.banks[1][i] = pairs[i % std::size(pairs)].g;
    }
    const PTMLK plan = m;
    const WrittenMlc w = Mlc(Write(p.plan.get(), nullptr));
    ASSERT_EQ(w.leaves.size(), 2 * n);
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(std::regex_match(w.leaves[i], oneDecimal)) << w.leaves[i];
      EXPECT_TRUE(std::regex_match(w.leaves[n + i], oneDecimal)) << w.leaves[n + i];
      const double a = std::stod(w.leaves[i]), bb = std::stod(w.leaves[n + i]);
      const double wantA = -plan.banks[0][i], wantB = plan.banks[1][i];
      EXPECT_GE(bb - a, wantB - wantA - 1e-9);
      EXPECT_GE(bb - a, gap - 1e-9);
      if (wantB - wantA >= gap) {
        EXPECT_LE(std::fabs(a - wantA), 0.1 + 1e-9);
        EXPECT_LE(std::fabs(bb - wantB), 0.1 + 1e-9);
      } else {
        // Opened outwards to the gap, the middle of the pair kept within a tenth.
        EXPECT_LE(bb - a, gap + 0.1 + 1e-9);
        EXPECT_LE(std::fabs((a + bb) / 2 - (wantA + wantB) / 2), 0.1 + 1e-9);
      }
      if (i % std::size(pairs) == 0) {  // parked at half the minimum gap: exactly there
        EXPECT_EQ(w.leaves[i], "-2.5");
        EXPECT_EQ(w.leaves[n + i], "2.5");
      }
    }
  }
}

// Leaf boundaries equal the machine's within a thousandth of a millimetre and carry the decimals
// the leaf widths need: the 7.175 mm leaves three, the 5 and 10 mm leaves none.
TEST(RtplanWriterMachineLimits, LeafBoundariesEqualTheMachines) {
  struct Case {
    const char* name;
    std::unique_ptr<TXOzarovac> (*make)();
    const char* unit;
    double first, width;
    size_t count;
    const char* pattern;
  };
  const Case cases[] = {{"Calvaro", default_linacs::Calvaro, "X07 FFF", -287.0, 7.175, 81, R"(-?[0-9]+\.[0-9]{3})"},
                        {"Ostrel HD", default_linacs::OstrelHD, "X06", -200.0, 5.0, 81, R"(-?[0-9]+)"},
                        {"Talvex", default_linacs::Talvex, "X06", -200.0, 10.0, 41, R"(-?[0-9]+)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env;
    PlanOnPhantom p(c.make(), QString::fromLatin1(c.unit), 1);
    const WrittenMlc w = Mlc(Write(p.plan.get(), nullptr));
    ASSERT_EQ(w.bounds.size(), c.count);
    const std::regex pattern(c.pattern);
    for (size_t i = 0; i < c.count; ++i) {
      EXPECT_TRUE(std::regex_match(w.bounds[i], pattern)) << i << ": " << w.bounds[i];
      EXPECT_NEAR(std::stod(w.bounds[i]), c.first + c.width * double(i), 0.001) << i;
    }
  }
}

// (300A,0018) stands, with three values, exactly where (300A,0014) reads COORDINATES: never on a
// SITE reference; the destinations without patient coordinates (1 and 12) write SITE.
TEST(RtplanWriterMachineLimits, DoseReferenceCoordinatesExactlyOnCoordinates) {
  for (uint8_t code = 0; code <= 17; ++code) {
    SCOPED_TRACE(int(code));
    Environment env;
    PlanOnPhantom p;
    p.plan->DavkoveBody_p()->AddDosePoint({5, 5, 0}, QStringLiteral("OAR"));
    const auto dest = Destination(code);
    const ByteArray packet = Write(p.plan.get(), dest.get());
    ASSERT_FALSE(packet.empty());
    const auto refs = Seq(DataSetFromPData(packet), 0x300A, 0x0010);
    ASSERT_EQ(refs.size(), 2u);
    for (const ByteArray& r : refs) {
      const std::string type = V(r, 0x300A, 0x0014);
      EXPECT_EQ(type, code == 1 || code == 12 ? "SITE" : "COORDINATES");
      EXPECT_EQ(Present(r, kImpl, Tag(0x300A, 0x0018)), type == "COORDINATES");
      if (type == "COORDINATES") {
        EXPECT_EQ(Texts(V(r, 0x300A, 0x0018)).size(), 3u);
      }
    }
  }
}

// Gantry, collimator and table angles of an RT Image lie in [0, 360), as the plan's do: negative
// angles, whole turns and the direction a hair below 360 degrees.
TEST(RtplanWriterMachineLimits, RtImageAnglesWithinOneTurn) {
  constexpr double kPi = std::numbers::pi, kDeg = kPi / 180;
  struct Case {
    double radians;
    const char* text;
  };
  const Case cases[] = {{-kPi / 2, "270.0"}, {-0.01 * kDeg, "0.0"}, {2 * kPi, "0.0"},  {3 * kPi, "180.0"},
                        {-7 * kPi, "180.0"}, {0.0, "0.0"},          {359.9 * kDeg, "359.9"}};
  Environment env;
  PlanOnPhantom p;
  TBeam& beam = *p.plan->Pole(0);
  beam.SimImg = std::make_unique<TSimImg>(rt_images::Matrix(4, 4, 1, 1, -2, -2, rt_images::Distinct), 1000);
  beam.SimImg->setSAD_p(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    beam.Uhel.PocG = c.radians;
    beam.Kolimace.Uhel = c.radians;
    beam.Uhel.PocStul = c.radians;
    const ByteArray ds = DataSetFromPData(rt_images::WriteImage(true, &beam, p.plan.get()));
    ASSERT_FALSE(ds.empty());
    for (const uint16_t e : {0x011E, 0x0120, 0x0122}) EXPECT_EQ(V(ds, 0x300A, e), c.text) << std::hex << e;
  }
}

// Under UTF-8 the RT Plan's SH, LO and PN texts are cut at a whole character within their byte
// limit (SH 16, LO and PN 64): the longest prefix of the text that fits, read as valid UTF-8,
// and the plan passes pydicom and dciodvfy.
TEST(RtplanWriterMachineLimits, TextsCutToTheirByteLimitUnderUtf8) {
  Environment env;
  PlanOnPhantom p;
  const QString study = QStringLiteral("Pánev – ěščřžýáíé akceptační test s dlouhým popisem studie");
  const QString family = QStringLiteral("Dvořáková-Šťastná-Žluťoučká");
  const QString given = QStringLiteral("Jiřina Věnceslava Přemyslava Řehořová");
  p.study->setPopis_p(study);
  p.plan->setNazev_p(QStringLiteral("Plán žluťoučkého koně č. 1"));
  p.plan->Pole(0)->setNazev_p(QStringLiteral("Pole šikmé čtyřicet pět stupňů ") + QString(40, QChar(u'ř')));
  const auto dest = Destination(0, false);
  const ByteArray packet = Write(p.plan.get(), dest.get(), kImpl, given, family);
  ASSERT_FALSE(packet.empty());
  const ByteArray ds = DataSetFromPData(packet);
  struct Case {
    uint32_t tag;
    size_t limit;
    QString source;
  };
  const auto beams = Seq(ds, 0x300A, 0x00B0);
  ASSERT_FALSE(beams.empty());
  const Case cases[] = {{Tag(0x0020, 0x0010), 16, study},
                        {Tag(0x0008, 0x1030), 64, study},
                        {Tag(0x0010, 0x0010), 64, family + u'^' + given},
                        {Tag(0x300A, 0x0002), 16, p.plan->Nazev_p()},
                        {Tag(0x300A, 0x00C2), 64, p.plan->Pole(0)->Nazev_p()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.toStdString());
    const std::string bytes = Value(c.tag == Tag(0x300A, 0x00C2) ? ByteView(beams[0]) : ByteView(ds), kImpl, c.tag);
    EXPECT_LE(bytes.size(), c.limit);
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    EXPECT_EQ(text.toUtf8().toStdString(), bytes) << "not valid UTF-8";
    ASSERT_TRUE(c.source.startsWith(text)) << bytes;
    if (text.size() < c.source.size()) {
      EXPECT_GT(c.source.left(text.size() + 1).toUtf8().size(), qsizetype(c.limit)) << "cut shorter than needed";
    }
  }
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  rtplan_checks::TempFolder dir;
  const std::string file = rtplan_checks::SaveBare(packet, dir / "utf8.dcm");
  const rtplan_checks::Result r = rtplan_checks::Run({{file, 0}});
  EXPECT_TRUE(r.Clean()) << r.Report();
}

}  // namespace
