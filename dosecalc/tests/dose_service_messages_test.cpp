// The service's messages on the wire: golden bytes written out by hand, and protoc's own raw
// decoder as an independent reader of what we write.
// CTest label: dose-service
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <QTemporaryDir>

#include "dosecalc/proto/dose_service.pb.h"

namespace zd = zarn::dosecalc;

namespace {

// "0A 00" -> bytes
std::string Hex(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
  return out;
}

std::string ToHex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

const char* kZero = "00 00 00 00 00 00 00 00";
const char* kTwo = "00 00 00 00 00 00 00 40";  // 2.0

std::string Zeros(const std::string& tag) { return tag + " " + kZero; }

}  // namespace

TEST(DoseServiceMessages, GoldenBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  std::vector<Case> cases;

  cases.push_back({"TEmpty encodes to nothing", zd::TEmpty().SerializeAsString(), ""});
  {
    zd::TPlan_ p;
    p.set_plan_id("");
    cases.push_back({"empty plan_id is written", p.SerializeAsString(), "0A 00"});
  }
  {
    zd::TKillServerInfo k;
    k.set_killserver_info(-1);
    cases.push_back({"sint32 -1 is ZigZag 1", k.SerializeAsString(), "08 01"});
    k.set_killserver_info(1);
    cases.push_back({"sint32 1 is ZigZag 2", k.SerializeAsString(), "08 02"});
  }
  {
    zd::TSystemInfo s;
    s.set_cpu_usage(1.5);
    cases.push_back({"double as 8 little-endian bytes", s.SerializeAsString(), "09 00 00 00 00 00 00 F8 3F"});
    s.set_cpu_usage(0);
    cases.push_back({"zero double still written", s.SerializeAsString(), Zeros("09")});
  }
  {
    // Empty pixels: the dose has origin, spacing and size but no field 4.
    zd::TBeamDose d;
    d.set_beam_id(1);
    d.set_manufacturer("");
    auto* img = d.mutable_dose();
    img->mutable_origin()->set_x(0);
    img->mutable_origin()->set_y(0);
    img->mutable_origin()->set_z(0);
    img->mutable_spacing()->set_x(2);
    img->mutable_spacing()->set_y(2);
    img->mutable_spacing()->set_z(2);
    img->mutable_size()->set_x(1);
    img->mutable_size()->set_y(1);
    img->mutable_size()->set_z(1);
    img->set_pixels("");
    img->clear_pixels();
    cases.push_back({"TBeamDose without pixels", d.SerializeAsString(),
                     std::string("08 01 12 00 1A 42 ") + "0A 1B " + Zeros("09") + " " + Zeros("11") + " " +
                         Zeros("19") + " 12 1B 09 " + kTwo + " 11 " + kTwo + " 19 " + kTwo +
                         " 1A 06 08 01 10 01 18 01"});
  }
  {
    // An embedded message whose fields are all unset is still written, with length 0.
    zd::TPatientModel m;
    m.set_patient_id("");
    m.mutable_density();
    cases.push_back({"empty embedded message written", m.SerializeAsString(), "0A 00 12 00"});
  }
  {
    auto cp = [](bool wedgeIn) {
      zd::TControlPoint c;
      c.set_gantry_angle(0);
      c.set_patient_angle(0);
      c.set_bld_angle(0);
      c.set_x1(0);
      c.set_x2(0);
      c.set_y1(0);
      c.set_y2(0);
      c.set_cmw(0);
      if (wedgeIn) c.add_wedge_position(zd::WEDGE_ORIENTATION_IN);
      return c.SerializeAsString();
    };
    const std::string scalars = Zeros("09") + " " + Zeros("11") + " " + Zeros("19") + " " + Zeros("21") + " " +
                                Zeros("29") + " " + Zeros("31") + " " + Zeros("39") + " " + Zeros("49");
    cases.push_back({"control point, wedge in", cp(true), scalars + " 50 00"});
    cases.push_back({"control point, no wedge", cp(false), scalars});
  }
  {
    zd::TBlock_ b;
    b.set_block_type(zd::BLOCK_TYPE_SHIELDING);
    b.add_block_points(1.0);
    b.add_block_points(-2.0);
    cases.push_back({"repeated double unpacked", b.SerializeAsString(),
                     "08 00 11 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 C0"});
    zd::TBolus_ bolus;
    bolus.set_owner_plan_id("P");
    bolus.set_enabled(true);
    bolus.set_density(1100);
    for (uint32_t i : {1u, 2u, 300u}) bolus.add_indexes(i);
    cases.push_back({"repeated uint32 unpacked", bolus.SerializeAsString(),
                     "0A 01 50 10 01 18 CC 08 20 01 20 02 20 AC 02"});
    zd::TPlan_ p;
    p.set_plan_id("A");
    p.add_inhomogeneity_correction(zd::ETAR_);
    p.add_whole_body(false);
    cases.push_back({"repeated enum and bool unpacked, tag order", p.SerializeAsString(), "0A 01 41 38 03 48 00"});
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToHex(c.bytes), ToHex(Hex(c.expected)));
  }
}

TEST(DoseServiceMessages, ReadsUnknownFieldsAndUnorderedTags) {
  // A newer server's answer: fields 99 (varint), 7 (length-delimited), 8 (fixed32) unknown to the
  // record, the known fields out of order.
  const std::string answer = Hex("98 06 05 3A 02 AB CD 12 04 0A 02 78 79 45 01 02 03 04 0A 02 69 64 30 14");
  zd::TBeamModelList list;
  zd::TBeamModel model;
  ASSERT_TRUE(model.ParseFromString(answer));
  EXPECT_EQ(model.beam_model_id(), "id");
  EXPECT_EQ(model.n_leaves(), 20u);
  EXPECT_EQ(model.machine_name(), std::string("\x0A\x02xy", 4));

  // A progress message carrying an unknown embedded field next to its beam dose.
  const std::string result = Hex("08 32 62 03 01 02 03 12 02 08 07");
  zd::TBeamDoseResult r;
  ASSERT_TRUE(r.ParseFromString(result));
  EXPECT_EQ(r.progress(), 50u);
  ASSERT_EQ(r.beam_doses_size(), 1);
  EXPECT_EQ(r.beam_doses(0).beam_id(), 7u);

  // Truncated bytes are refused, not half read.
  EXPECT_FALSE(r.ParseFromString(Hex("12 05 08 07")));
}

// protoc's raw decoder reads what we write with no knowledge of our schema.
TEST(DoseServiceMessages, RawDecoderReadsPlanRequest) {
  zd::TPlan_ plan;
  plan.set_plan_id("Test");
  plan.set_calibration(zd::CALIBRATION_DOSE_TO_MEDIUM);
  plan.set_uncertainty(zd::UNCERTAINTY_EXTRA_FAST);
  auto* pm = plan.mutable_patient_model();
  pm->set_patient_id("");
  auto* den = pm->mutable_density();
  den->mutable_origin()->set_x(0);
  den->mutable_origin()->set_y(0);
  den->mutable_origin()->set_z(0);
  den->mutable_spacing()->set_x(2);
  den->mutable_spacing()->set_y(2);
  den->mutable_spacing()->set_z(2);
  den->mutable_size()->set_x(0);
  den->mutable_size()->set_y(0);
  den->mutable_size()->set_z(0);
  auto* beam = plan.add_beams();
  beam->set_beam_id(1);
  beam->set_beam_model("6X");
  beam->add_beam_energy(6);
  auto* iso = beam->mutable_isocenter();
  iso->set_x(0);
  iso->set_y(0);
  iso->set_z(0);
  auto* cp = beam->add_control_points();
  cp->set_gantry_angle(0);
  cp->set_cmw(0);
  cp->add_mlc_positions(-5);
  cp->add_mlc_positions(5);
  cp->add_wedge_position(zd::WEDGE_ORIENTATION_IN);
  plan.add_inhomogeneity_correction(zd::none_);

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string in = dir.filePath("plan.bin").toStdString();
  const std::string out = dir.filePath("plan.txt").toStdString();
  {
    std::ofstream f(in, std::ios::binary);
    f << plan.SerializeAsString();
  }
  ASSERT_EQ(std::system(("protoc --decode_raw < '" + in + "' > '" + out + "'").c_str()), 0);
  std::ifstream f(out);
  std::stringstream text;
  text << f.rdbuf();
  const std::string d = text.str();
  SCOPED_TRACE(d);
  // Zero scalars: calibration, uncertainty and the correction none are present.
  EXPECT_NE(d.find("1: \"Test\"\n2: 0\n3: 0\n4 {"), std::string::npos);
  // The patient model: empty id, the density with zero origin and size, and no pixel field 4.
  EXPECT_NE(d.find("4 {\n  1: \"\"\n  2 {\n    1 {\n      1: 0x0000000000000000"), std::string::npos);
  EXPECT_NE(d.find("    3 {\n      1: 0\n      2: 0\n      3: 0\n    }\n  }\n}"), std::string::npos);
  EXPECT_EQ(d.find("    4: "), std::string::npos);
  // Unpacked leaf positions, one field 8 per value, the wedge in as field 10 with 0.
  EXPECT_NE(d.find("    8: 0xc014000000000000\n    8: 0x4014000000000000\n    9: 0x0000000000000000\n    10: 0\n"),
            std::string::npos);
  EXPECT_NE(d.find("}\n7: 0\n"), std::string::npos);
}
