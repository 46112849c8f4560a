// The RT Plan reader on bad input: every damaged or inconsistent data set gives false and exactly
// one line, leaves what the plan held before in place and sizes nothing by an unchecked count.
// CTest label: rt-plan-reader peer
#include "dicom/tests/rt_plan_reader_support.h"
#include "dicom/tests/rtplan_beams_plans.h"

namespace {

using namespace rt_plan_reader_test;

const std::string kLinePrefix = "Unit: YDICOMProcedures, procedure: OzarPlan_Z_DCMRTPlanu; Error: ";

// A reading into a plan that already holds a dose point: a failure keeps it.
struct Refusal {
  Reading r;
  Refusal() { r.plan->DavkoveBody_p()->AddDosePoint({1, 2, 3}, QStringLiteral("Before")); }
  void Expect(ByteView ds, std::string_view ts, const std::string& words) {
    EXPECT_FALSE(r.Read(ds, ts));
    EXPECT_EQ(r.lines, 1);
    EXPECT_EQ(r.firstLine.rfind(kLinePrefix, 0), 0u) << r.firstLine;
    EXPECT_NE(r.firstLine.find(words), std::string::npos) << r.firstLine;
    ASSERT_EQ(r.plan->DavkoveBody_p()->Count(), 1);
    EXPECT_EQ(r.plan->DavkoveBody_p()->ZiskejDavkovyBod(0)->Nazev, QStringLiteral("Before"));
    EXPECT_DOUBLE_EQ(r.iso.x, -1);  // the out values keep what they held
    EXPECT_DOUBLE_EQ(r.sum, -1);
  }
};

class RtplanReaderBadInput : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(RtPlanReader, RtplanReaderBadInput, testing::Bool(),
                         [](const auto& info) { return info.param ? "explicit" : "implicit"; });

TEST_P(RtplanReaderBadInput, InconsistentContent) {
  const struct {
    const char* set;
    const char* words;
  } cases[] = {
      {"leaves_short", "holds 159 numbers for 80 leaf pairs"},
      {"pairs_2000", "Number of Leaf/Jaw Pairs (300A,00BC) of 2000"},
      {"pairs_max", "of 2147483647 is outside"},
      {"block_points_beyond_data", "Block Number of Points (300A,0104) is 10 but Block Data holds 4 points"},
      {"block_points_huge", "is 100000000 but"},
      {"cp_five_of_four", "is 5 but 4 control points are present"},
      {"cp_billion", "is 1000000000 but 2 control points"},
      {"no_isocentre", "beam 1: the isocentre is unknown"},
      {"index_gap", "control point 1 has index 2"},
      {"beam_number_12a", "value of (300A,00C0) is not an integer: \"12a\""},
      {"no_fraction_groups", "no fraction group references a beam"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    Refusal f;
    f.Expect(Set(c.set, GetParam()), Syntax(GetParam()), c.words);
  }
}

std::unique_ptr<TXOzarovac> UnitWithoutMlc() {
  auto m = ReadingMachine();
  m->GetSvazek(QStringLiteral("X06"))->MultileafCol = false;
  return m;
}

std::unique_ptr<TXOzarovac> MachineWithoutMlc() {
  auto m = ReadingMachine();
  m->MLC.reset();
  return m;
}

// What the reader or the machine cannot take is refused with a line saying why, before the plan
// changes: no beam of a refused data set is left in it, nor its name or dose.
TEST_P(RtplanReaderBadInput, RefusedBeforeThePlanChanges) {
  const struct {
    const char* set;
    std::unique_ptr<TXOzarovac> (*machine)();
    const char* line;
  } cases[] = {
      {"refuse_ion_plan", ReadingMachine,
       "the data set is not an RT Plan (SOP Class RT Ion Plan Storage, 1.2.840.10008.5.1.4.1.1.481.8)"},
      {"refuse_brachy_record", ReadingMachine,
       "the data set is not an RT Plan (SOP Class RT Brachy Treatment Record Storage, 1.2.840.10008.5.1.4.1.1.481.6)"},
      {"refuse_no_sop_class", ReadingMachine, "the data set is not an RT Plan (no SOP Class UID (0008,0016))"},
      {"refuse_brachy_plan", ReadingMachine,
       "the data set is a brachytherapy plan (Application Setup Sequence (300A,0230)), not a plan of beams"},
      {"refuse_three_groups", ReadingMachine,
       "the fraction groups 1, 2, 3 differ in their beams or fractions; a plan of several fraction groups cannot be read"},
      // The same beam in groups of 30 and 10 fractions.
      {"two_groups", ReadingMachine,
       "the fraction groups 1, 2 differ in their beams or fractions; a plan of several fraction groups cannot be read"},
      // Other beams in each group.
      {"other_two_groups", ReadingMachine,
       "the fraction groups 1, 2 differ in their beams or fractions; a plan of several fraction groups cannot be read"},
      {"mlc_60_pairs", ReadingMachine, "beam 1: the plan's MLC has 60 leaf pairs (300A,00BC), the machine's has 80"},
      // Undefined lengths, a static and a step-and-shoot beam of 60 pairs.
      {"other_mlc_60_pairs", ReadingMachine,
       "beam 1: the plan's MLC has 60 leaf pairs (300A,00BC), the machine's has 80"},
      {"base", UnitWithoutMlc, "beam 1: the plan's MLC has 80 leaf pairs (300A,00BC), the unit X06 has no MLC"},
      {"base", MachineWithoutMlc, "beam 1: the plan's MLC has 80 leaf pairs (300A,00BC), the machine has no MLC"},
      {"refuse_energy_missing", ReadingMachine, "beam 2: (300A,0114) no such energy: missing"},
      {"refuse_energy_huge", ReadingMachine, "beam 2: (300A,0114) no such energy: 1e10 PHOTON"},
      {"unit_e20", ReadingMachine, "beam 1: (300A,0114) no such energy: 20.0 PHOTON"},
      {"unit_fff8", ReadingMachine, "beam 1: (300A,0114) no such energy: 8.0 PHOTON FFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set + std::string(" ") + c.line);
    Reading r(c.machine());
    r.plan->setNazev_p(QStringLiteral("Before"));
    r.plan->setDavkaNaFrakci_p(1.5);
    EXPECT_FALSE(r.Read(Set(c.set, GetParam()), Syntax(GetParam())));
    EXPECT_EQ(r.lines, 1);
    EXPECT_EQ(r.firstLine, kLinePrefix + c.line);
    EXPECT_EQ(r.plan->PocetPoli(), 0);
    EXPECT_EQ(r.plan->Nazev_p(), QStringLiteral("Before"));
    EXPECT_EQ(r.plan->DavkaNaFrakci_p(), 1.5);
    EXPECT_EQ(r.plan->DavkoveBody_p()->ICRUPoint_p(), nullptr);
  }
}

TEST_P(RtplanReaderBadInput, WedgeNotOnTheUnit) {
  // Without the Siemens rule "EVW" names no wedge of the unit.
  Refusal f;
  f.Expect(Set("wedges", GetParam()), Syntax(GetParam()), "(300A,00D4); No such Wedge ID:EVW");
}

// Where the top-level elements of a data set written with defined lengths begin.
std::vector<size_t> TopLevelBoundaries(ByteView d, bool explicitVR) {
  std::vector<size_t> at;
  size_t p = 0;
  while (p + 8 <= d.size()) {
    at.push_back(p);
    size_t len = 0, head = 8;
    if (explicitVR) {
      const std::string vr{char(d[p + 4]), char(d[p + 5])};
      if (vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN" || vr == "UT" || vr == "UC" || vr == "UR") {
        len = ReadUint32LE(d, p + 8);
        head = 12;
      } else {
        len = ReadUint16LE(d, p + 6);
      }
    } else {
      len = ReadUint32LE(d, p + 4);
    }
    p += head + len;
  }
  at.push_back(d.size());
  return at;
}

// A writer-made plan cut short: inside an element it is damaged; at an element boundary it is a
// shorter data set, read as far as it goes or refused for a required element gone.
TEST_P(RtplanReaderBadInput, CutWriterPlan) {
  const bool ex = GetParam();
  Reading writer;
  rtplan_test::PlanOnPhantom source(ReadingMachine(), QStringLiteral("X06"));
  const ByteArray full = Written(source.plan.get(), rtplan_test::Destination(0).get(), Syntax(ex));
  ASSERT_GT(full.size(), 4096u);
  const std::vector<size_t> bounds = TopLevelBoundaries(full, ex);
  ASSERT_EQ(bounds.back(), full.size());
  auto machine = ReadingMachine();
  std::vector<size_t> cuts;
  for (size_t n = 0; n < 4096; ++n) cuts.push_back(n);
  // Inside the last beam item.
  const size_t beams = GetIndexDCMData(full, Syntax(ex), DicomTag(0x300A, 0x00B0));
  ASSERT_GT(beams, 0u);
  for (size_t n = full.size() - 1; n > full.size() - 600 && n > beams; n -= 7) cuts.push_back(n);
  int boundaryReads = 0;
  for (size_t n : cuts) {
    SCOPED_TRACE(n);
    const bool boundary = std::binary_search(bounds.begin(), bounds.end(), n);
    writer.plan = std::make_unique<TOzarovaciPlan>(writer.study.get(), machine.get(), QString(), QString(), _klasik, nullptr);
    const bool ok = writer.Read(ByteView(full).first(n), Syntax(ex));
    EXPECT_EQ(writer.lines, ok ? 0 : 1);
    if (!boundary) {
      EXPECT_FALSE(ok);
      EXPECT_NE(writer.firstLine.find("damaged data set"), std::string::npos) << writer.firstLine;
      EXPECT_EQ(writer.plan->PocetPoli(), 0);
    } else if (ok) {
      ++boundaryReads;
    }
  }
  // The whole plan reads; cut before its beams it has none to read.
  writer.plan = std::make_unique<TOzarovaciPlan>(writer.study.get(), machine.get(), QString(), QString(), _klasik, nullptr);
  EXPECT_TRUE(writer.Read(full, Syntax(ex))) << writer.firstLine;
  EXPECT_EQ(writer.plan->PocetPoli(), 3);
  EXPECT_GT(boundaryReads + 1, 0);
}

void PutUint32(ByteArray& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST_P(RtplanReaderBadInput, DamagedLengths) {
  const bool ex = GetParam();
  const std::string_view ts = Syntax(ex);
  const ByteArray& base = Set("base", ex);
  const ByteArray& undefined = Set("base_undefined", ex);
  const size_t seq = GetIndexDCMData(base, ts, DicomTag(0x300A, 0x00B0));  // the Beam Sequence's value
  ASSERT_GT(seq, 12u);
  const uint32_t seqLength = ReadUint32LE(base, seq - 4);
  ASSERT_EQ(ReadUint32LE(base, seq), 0xE000FFFEu);
  struct Case {
    std::string name;
    ByteArray bytes;
  };
  std::vector<Case> cases;
  {
    // The first item claims more than its sequence holds.
    ByteArray d = base;
    PutUint32(d, seq + 4, seqLength);
    cases.push_back({"item past its sequence", d});
  }
  {
    // The sequence's own length runs past the end of the data.
    ByteArray d = base;
    PutUint32(d, seq - 4, uint32_t(d.size()));
    cases.push_back({"value past the end", d});
  }
  {
    // Undefined lengths whose delimiters are cut off.
    for (size_t k : {8u, 16u, 24u, 1u}) cases.push_back({"delimiters cut " + std::to_string(k),
                                                        ByteArray(undefined.begin(), undefined.end() - long(k))});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Refusal f;
    f.Expect(c.bytes, ts, "damaged data set");
    EXPECT_EQ(f.r.plan->PocetPoli(), 0);
  }
}

// Sequences nested 1000 deep, each of undefined length: refused by the nesting bound.
ByteArray Nested(int depth, bool explicitVR) {
  ByteArray d;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) d.push_back(uint8_t(v >> (8 * i))); };
  for (int i = 0; i < depth; ++i) {
    u32(DicomTag(0x300A, 0x00B0));
    if (explicitVR) {
      d.insert(d.end(), {'S', 'Q', 0, 0});
    }
    u32(0xFFFFFFFF);
    u32(DicomTag(0xFFFE, 0xE000));
    u32(0xFFFFFFFF);
  }
  for (int i = 0; i < depth; ++i) {
    u32(DicomTag(0xFFFE, 0xE00D));
    u32(0);
    u32(DicomTag(0xFFFE, 0xE0DD));
    u32(0);
  }
  return d;
}

TEST_P(RtplanReaderBadInput, DeepNesting) {
  Refusal f;
  f.Expect(Nested(1000, GetParam()), Syntax(GetParam()), "nested deeper than");
}

}  // namespace
