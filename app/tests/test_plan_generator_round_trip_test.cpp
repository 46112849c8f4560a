// Every plan the generator makes goes writer -> reader -> writer. The data set is read into a
// fresh plan on the same phantom and machine and adjusted as the check of a sent plan adjusts it;
// the plan-level values the reader leaves alone by design (UIDs, date, approval, state, name) are
// taken from the original, and it is written again under the same clock.
//
// Each element of the second data set equals the first's, or what the original gives as written
// (leaves in tenths of a millimetre) and put through the two adjustments the plan read back goes
// through: the reading takes the jaws along the leaves from the leaf opening (the unlock
// adjustment), the check prepares the plan for locking again. Where the reader keeps a segment's MU in single precision, a value written from
// those MU may differ in its last written digit (a meterset summed from many segments by the
// rounding of each); a motorised-wedge field comes back as a wedged beam, so the items of its beam
// differ. The check of each written plan gives the codes its family must give.
//
// The generator prepares every plan for locking, so the plans are checked locked: the check then
// prepares the plan it reads back the same way.
// CTest label: generator peer
#include "app/tests/generator_test_support.h"
#include "core/error_output.h"
#include "dicom/rtplan_reader.h"
#include "dicom/rtplan_writer.h"
#include "dicom/sent_plan_check.h"
#include "dicom/tests/rtplan_checks.h"
#include "dicom/tests/rtplan_test_support.h"
#include "dicom/upper_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The default linac with every unit on its MLC: without it the reader gives no beam its leaves.
std::unique_ptr<TXOzarovac> OnItsMlc(std::unique_ptr<TXOzarovac> m) {
  for (int32_t i = 0; i < m->PocetSvazku(); ++i) m->Svazek(i)->MultileafCol = true;
  return m;
}

// One written plan: its data set, the same read back and written again, and the check's answer.
struct Trip {
  std::string name;
  int32_t tab = 0;
  int destination = 1;
  bool arc = false;
  bool explicitVR = false;
  // Per beam of the original plan: it carries a motorised wedge; the adjustments move its jaws
  // (a beam without segments, where the check compares them); how far a meterset summed from its
  // segment MU in single precision may lie from the exact sum.
  std::vector<bool> wedged, jawsMoved;
  std::vector<double> singleSumError;
  ByteArray first, second, expected;
  std::string readError;
  QString err;
  bool checked = false;
};

// What the reader leaves alone by design, and the name it stamps with the time of reading.
void TakeUnreadValues(const TOzarovaciPlan& from, TOzarovaciPlan& to) {
  to.Nazev = from.Nazev;
  to.SOPI_UID = from.SOPI_UID;
  to.Schvalil = from.Schvalil;
  to.Datum = from.Datum;
  to.Stav = from.Stav;
}

// The plan written as the trip's second data set, or an empty result and the error lines.
ByteArray WrittenOrError(TOzarovaciPlan* plan, std::string_view ts, const TDICOMKomunikace& destination,
                         const error_output::Capture& errors, bool ok, std::string& error) {
  const ByteArray ds = ok ? DataSetFromPData(rtplan_test::Write(plan, &destination, ts)) : ByteArray{};
  if (!ok || ds.empty() || errors.count() > 0) error = errors.all().empty() ? "no data set" : errors.all();
  return ds;
}

// The data set read into a fresh plan as the check reads it, then written again.
ByteArray WrittenAgain(const TOzarovaciPlan& original, ByteView ds, std::string_view ts,
                       const TDICOMKomunikace& destination, std::string& error) {
  error_output::Capture errors;
  auto read = std::make_unique<TOzarovaciPlan>(original.Owner_p(), original.KolOzr_p()->Ozarovac(0),
                                               original.Nazev_p(), QString(), _klasik, nullptr);
  T3DPointR isocentre{};
  double sum = 0, dose = 0;
  const bool ok = OzarPlan_Z_DCMRTPlanu(ds, ts, read.get(), original.Owner_p(), isocentre, sum, dose);
  read->UpravaPlanuPredZamcenim_Odemcenim(original.Stav_p() == locked);
  TakeUnreadValues(original, *read);
  return WrittenOrError(read.get(), ts, destination, errors, ok, error);
}

// Leaf positions as the writer writes them: tenths of a millimetre, no pair narrower than its
// opening or the collimator's minimum gap.
void RoundAsWritten(PTMLK& m, const TMLC& mlc) { m = LeavesAsWritten(m, mlc.MinMezera); }

// The original as written (its leaves in tenths of a millimetre) put through the adjustments the
// reading and the check apply.
std::unique_ptr<TOzarovaciPlan> Adjusted(const TOzarovaciPlan& original) {
  std::unique_ptr<TOzarovaciPlan> copy = original.Copy(original.Owner_p());
  if (!copy) return copy;
  for (int32_t i = 0; i < copy->PocetPoli(); ++i) {
    TBeam& b = *copy->Pole(i);
    if (b.MLeaf && b.MLeaf->MLC) {
      RoundAsWritten(b.MLeaf->TMLK, *b.MLeaf->MLC);
      if (TIMRTSequence* s = b.IMRTSequence.get()) {
        for (PTMLK& m : s->TMLK) RoundAsWritten(m, *b.MLeaf->MLC);
      }
    }
  }
  copy->UpravaPlanuPredZamcenim_Odemcenim(false);
  copy->UpravaPlanuPredZamcenim_Odemcenim(original.Stav_p() == locked);
  TakeUnreadValues(original, *copy);
  return copy;
}

// One unit in the last place a fixed p/d number keeps: the coarser of its p-th significant digit
// and its d-th decimal.
double LastPlace(double v, int p, int d) {
  const double a = std::fabs(v);
  const double significant = a > 0 ? std::pow(10.0, std::floor(std::log10(a)) - (p - 1)) : 0.0;
  return std::max(significant, std::pow(10.0, -d));
}

struct Difference {
  std::string path, first, second, adjusted;
};

// The elements that differ, per pair of files, from one pydicom run over all pairs.
std::vector<std::vector<Difference>> CompareWithPydicom(const std::vector<std::string>& pairs, std::string& output) {
  std::string command = "/usr/bin/python3 -W ignore '" + std::string(PROJECT_SOURCE_DIR) +
                        "/app/tests/data/rt_plan_check_round_trip.py'";
  for (const std::string& p : pairs) command += " '" + p + "'";
  int status = 0;
  output = rtplan_checks::RunTool(command, status);
  std::vector<std::vector<Difference>> result;
  if (status != 0) return result;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PAIR ", 0) == 0) {
      result.emplace_back();
    } else if (line.rfind("DIFF\t", 0) == 0 && !result.empty()) {
      std::vector<std::string> f;
      std::istringstream fields(line.substr(5));
      for (std::string s; std::getline(fields, s, '\t');) f.push_back(s);
      f.resize(4);
      result.back().push_back({f[0], f[1], f[2], f[3]});
    }
  }
  return result;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The number of the item of `sequence` that the path enters first; -1 when it enters none.
int ItemOf(const std::string& path, const std::string& sequence) {
  if (path.rfind(sequence + "[", 0) != 0) return -1;
  return int(std::strtol(path.c_str() + sequence.size() + 1, nullptr, 10));
}

// Why a difference between the first and the second data set is not allowed for the trip's
// family; empty when it is. The adjustments of the reading and the check may change jaws and
// leaves: an element is allowed to come back as the original put through them writes it.
std::string Disallowed(const Trip& t, const Difference& d) {
  const std::string what = d.path + ": " + d.first + " | " + d.second + " | adjusted " + d.adjusted;
  if (d.second == d.adjusted) return {};
  if (t.tab == 1 || t.tab == 2) {
    // Beam Meterset (fixed 8/6), cumulative meterset weights (fixed 7/6) and cumulative dose
    // reference coefficients (fixed 5/3), written from MU the reader keeps in single precision:
    // one unit in the last written place, and for a meterset summed from the segments the
    // rounding of every segment's MU to single precision.
    int p = 0, decimals = 0;
    double summed = 0;
    if (EndsWith(d.path, "(300A,0086)")) {
      p = 8, decimals = 6;
      const int k = ItemOf(d.path.substr(d.path.find(']') + 1), "(300C,0004)");
      if (k < 0 || size_t(k) >= t.singleSumError.size()) return what;
      summed = t.singleSumError[size_t(k)];
    }
    if (EndsWith(d.path, "(300A,0134)")) p = 7, decimals = 6;
    if (EndsWith(d.path, "(300A,010C)")) p = 5, decimals = 3;
    if (p == 0) return what;
    char* end1 = nullptr;
    char* end2 = nullptr;
    const double a = std::strtod(d.first.c_str(), &end1), b = std::strtod(d.second.c_str(), &end2);
    if (end1 == d.first.c_str() || end2 == d.second.c_str()) return what;
    const double unit = std::max(LastPlace(a, p, decimals), LastPlace(b, p, decimals));
    return std::fabs(a - b) <= unit * (1 + 1e-6) + summed ? std::string() : what;
  }
  if (t.tab == 3) {
    // Only inside the item of a wedge beam of the Beam Sequence.
    const int k = ItemOf(d.path, "(300A,00B0)");
    if (k < 0 || d.path.find(']') + 1 >= d.path.size()) return what;  // not inside a beam's item
    return size_t(k) < t.wedged.size() && t.wedged[size_t(k)] ? std::string() : what;
  }
  return what;
}

// The check's codes for a plan of the family: arcs come back as _IMAT where the generator names
// them _ArcDynamic; a motorised-wedge field comes back as a _klasik plan with a wedged beam whose
// meterset stays open (it was shared out among the segments before the wedge was found). For
// destination 12 the label carries the ICRU numbers before the plan's name and the reader takes
// the longer of label and name, so the names differ; a beam whose jaws the adjustments move (the
// leaves open less than the jaws along them, on an MLC that extends the jaws' reach) comes back
// with the jaws the leaves give.
std::string ExpectedErr(const Trip& t, const TOzarovaciPlan& plan) {
  std::string err = t.destination == 12 ? "OzarPlan.Nazev/" : "";
  if (t.arc || t.tab == 3) err += "OzarPlan.TypPlanu/";
  for (int32_t i = 0; i < plan.PocetPoli(); ++i) {
    const std::string beam = "B.N." + std::to_string(plan.Pole(i)->Cislo) + ".";
    if (t.jawsMoved[size_t(i)]) err += beam + "Beam.Kolimace_p.Rozmer/";
    if (t.tab == 3 && t.wedged[size_t(i)]) err += beam + "Beam.MU_Time_p/";
  }
  return err;
}

}  // namespace

class TestPlanGeneratorRoundTrip : public TestPlanGenerator {
 protected:
  // Every pattern of the four families with its defaults on each default linac (the wedge family
  // where the unit has the motorised wedge), the dynamic family also as arcs: across 0, through
  // 180 against the clock, a whole turn. Each run's plan is handed to visit; the pattern count.
  template <class Visit>
  int ForEveryPlan(Visit visit) {
    std::unique_ptr<TXOzarovac> linacs[] = {OnItsMlc(default_linacs::OstrelHD()),
                                            OnItsMlc(default_linacs::Talvex()), OnItsMlc(default_linacs::Calvaro())};
    const struct { const char* start; const char* stop; bool cw; } arcs[] = {
        {"350", "80", false}, {"180", "270", false}, {"181", "179", true}};
    int patterns = 0;
    for (auto& m : linacs) {
      for (const pattern_defaults::Row& r : pattern_defaults::All(*m)) {
        if (r.tab == 3 && !m->Svazek(0)->Get_ZyraWedge()) continue;
        const int variants = r.tab == 2 ? 1 + int(std::size(arcs)) : 1;
        for (int v = 0; v < variants; ++v) {
          Trip t;
          t.name = m->Nazev.toStdString() + " tab " + std::to_string(r.tab) + " pattern " +
                   std::to_string(r.pattern) + (v > 0 ? " arc " + std::to_string(v) : "");
          SCOPED_TRACE(t.name);
          auto in = Inputs(*m, r);
          if (v > 0) {
            in.FjeArc = true;
            in.Edit1 = QString::fromLatin1(arcs[v - 1].start);
            in.Edit4 = QString::fromLatin1(arcs[v - 1].stop);
            in.ArcCW = arcs[v - 1].cw;
          }
          if (!Run(in)) {
            ADD_FAILURE() << t.name << ": " << log.join('\n').toStdString();
            continue;
          }
          if (v == 0) ++patterns;
          plan->setStav_p(locked);
          t.tab = r.tab;
          t.arc = v > 0;
          adjusted = Adjusted(*plan);
          if (!adjusted) {
            ADD_FAILURE() << t.name << ": no copy";
            continue;
          }
          for (int32_t i = 0; i < plan->PocetPoli(); ++i) {
            const TBeam& b = *plan->Pole(i);
            const TKlFiltr* w = b.Klin_p();
            t.wedged.push_back(w && w->DruhKlinu == Zyrawedge);
            const TRozmeryPole& j = b.Kolimace.Rozmer;
            const TRozmeryPole& k = adjusted->Pole(i)->Kolimace.Rozmer;
            t.jawsMoved.push_back(!b.IMRTSequence_p() && (std::fabs(j.X1 - k.X1) > 1 || std::fabs(j.X2 - k.X2) > 1 ||
                                                          std::fabs(j.Y1 - k.Y1) > 1 || std::fabs(j.Y2 - k.Y2) > 1));
            double error = 0;
            if (const TIMRTSequence* s = b.IMRTSequence_p()) {
              for (int32_t g = 0; g < s->PocetSeg; ++g) {
                const float mu = s->MUs[size_t(g)];
                error += (std::nextafter(mu, INFINITY) - mu) / 2;
              }
            }
            t.singleSumError.push_back(error);
          }
          visit(t);
        }
      }
    }
    return patterns;
  }

  // The plan written for destination a in the syntax of t; empty after a failure.
  ByteArray Written(const Trip& t, const TDICOMKomunikace& destination) {
    error_output::Capture errors;
    const ByteArray ds = DataSetFromPData(rtplan_test::Write(plan.get(), &destination, Syntax(t)));
    EXPECT_FALSE(ds.empty()) << t.name << ": " << errors.all();
    return ds;
  }

  // The generated plan after the adjustments of the reading and the check.
  std::unique_ptr<TOzarovaciPlan> adjusted;

  static std::string_view Syntax(const Trip& t) { return t.explicitVR ? kExplicitVRLittleEndian : kImplicitVRLittleEndian; }

  // The check of the written data set gives exactly the codes of the family.
  void ExpectCheckCodes(Trip& t) {
    error_output::Capture errors;
    t.checked = KontrolaOdeslanehoRTP(*plan, t.first, Syntax(t), t.err);
    EXPECT_EQ(errors.count(), 0) << t.name << ": " << errors.all();
    EXPECT_EQ(t.err.toStdString(), ExpectedErr(t, *plan)) << t.name;
    EXPECT_EQ(t.checked, t.err.isEmpty()) << t.name;
  }
};

// The whole trip for every generated plan, for destinations 12 and 1 in implicit and explicit VR.
TEST_F(TestPlanGeneratorRoundTrip, EveryGeneratedPlanWrittenReadAndWrittenAgain) {
  rtplan_test::Environment env;
  rtplan_checks::TempFolder dir("rt-plan-round-trip");
  std::vector<Trip> trips;
  std::vector<std::string> pairs;
  std::vector<size_t> paired;
  const int patterns = ForEveryPlan([&](const Trip& generated) {
    for (int a : {12, 1}) {
      const auto dest = rtplan_test::Destination(uint8_t(a));
      for (bool explicitVR : {false, true}) {
        Trip t = generated;
        t.name += " A " + std::to_string(a) + (explicitVR ? " explicit" : " implicit");
        t.destination = a;
        t.explicitVR = explicitVR;
        t.first = Written(t, *dest);
        if (t.first.empty()) return;
        t.second = WrittenAgain(*plan, t.first, Syntax(t), *dest, t.readError);
        {
          error_output::Capture errors;
          t.expected = WrittenOrError(adjusted.get(), Syntax(t), *dest, errors, true, t.readError);
        }
        ExpectCheckCodes(t);
        EXPECT_EQ(t.readError, "") << t.name;
        // A field without segments comes back byte for byte, except on the linac whose leaves
        // outreach its back-up jaws: there the reading takes the jaws along the leaves from the
        // leaf opening, and preparing the plan for locking leaves them there.
        if (t.tab == 0) {
          const bool outreached = t.name.rfind("Talvex", 0) == 0;
          EXPECT_TRUE(t.second == t.first || (outreached && t.second == t.expected)) << t.name;
        }
        if (t.readError.empty() && t.second != t.first && t.second != t.expected) {
          const std::string base = (dir / ("p" + std::to_string(trips.size()))).string();
          for (const auto& [file, bytes] : {std::pair{base + "a.dcm", &t.first}, std::pair{base + "b.dcm", &t.second},
                                            std::pair{base + "c.dcm", &t.expected}}) {
            std::ofstream f(file, std::ios::binary);
            f.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
          }
          pairs.push_back(base + "a.dcm:" + base + "b.dcm:" + base + "c.dcm:" + (explicitVR ? "e" : "i"));
          paired.push_back(trips.size());
        }
        trips.push_back(std::move(t));
      }
    }
  });
  EXPECT_EQ(patterns, 2 * 21 + 27) << "every pattern on every linac, the wedges where there is one";
  if (pairs.empty()) return;
  if (std::system("/usr/bin/python3 -c 'import pydicom' >/dev/null 2>&1") != 0) GTEST_SKIP() << "pydicom not installed";
  std::string output;
  const auto differences = CompareWithPydicom(pairs, output);
  ASSERT_EQ(differences.size(), pairs.size()) << output;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Trip& t = trips[paired[i]];
    SCOPED_TRACE(t.name);
    // pydicom sees the same difference the bytes show.
    EXPECT_FALSE(differences[i].empty());
    for (const Difference& d : differences[i]) EXPECT_EQ(Disallowed(t, d), "");
  }
}

// Checked while still working, a generated plan on an MLC without back-up jaws is compared with
// the jaws the reading took from the leaves, not with the largest field the generator set them to
// for locking.
TEST_F(TestPlanGeneratorRoundTrip, AWorkingPlanIsCheckedAgainstTheJawsTheLeavesGive) {
  rtplan_test::Environment env;
  const auto dest = rtplan_test::Destination(1);
  auto m = OnItsMlc(default_linacs::OstrelHD());
  ASSERT_TRUE(Run(Inputs(*m, 0, 0)));
  ASSERT_EQ(plan->Stav_p(), working);
  Trip t;
  t.name = "working";
  t.first = Written(t, *dest);
  ASSERT_FALSE(t.first.empty());
  error_output::Capture errors;
  EXPECT_FALSE(KontrolaOdeslanehoRTP(*plan, t.first, Syntax(t), t.err));
  std::string expected;
  for (int32_t i = 0; i < plan->PocetPoli(); ++i) {
    EXPECT_EQ(plan->Pole(i)->Kolimace.Rozmer.X1, 200);  // half the largest field
    expected += "B.N." + std::to_string(plan->Pole(i)->Cislo) + ".Beam.Kolimace_p.Rozmer/";
  }
  EXPECT_EQ(t.err.toStdString(), expected);
  plan->setStav_p(locked);
  EXPECT_TRUE(KontrolaOdeslanehoRTP(*plan, t.first, Syntax(t), t.err)) << t.err.toStdString();
  EXPECT_EQ(errors.count(), 0) << errors.all();
}
