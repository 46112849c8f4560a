// Building a photon model from a measured data set: the checks of the data set, the early steps
// and what a failure leaves behind.

#include "beammodel/tests/commissioning_wedges.h"
#include "core/clock.h"
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "core/stream.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

using namespace commissioning_test;

namespace {

// Every build error line starts with this prefix, so the tests compare whole captured lines as
// this prefix plus the case's message.
const std::string kBuildLine = "Class: TModelzareniX, function: VytvoreniModeluSvazku; Error: ";

// Holds the outcome of one build call: its return value, the error lines it printed, and whether
// the model left the data-set pointer alone.
struct Built {
  bool ok = false;
  std::vector<std::string> lines;
  bool dataStayed = false;  // the caller still holds the data set
};

// The data set is moved into a base-class pointer because VytvoreniModeluSvazku takes a
// TVemraObject pointer by reference. The pointer can be read again after the call to see whether
// the model took the object.
Built Build(TModelzareniX& m, std::unique_ptr<TDozimetrickaData> dd) {
  // The capture lives only for this call, so its lines are copied into the result before it goes
  // out of scope.
  error_output::Capture cap;
  std::unique_ptr<TVemraObject> obj = std::move(dd);
  Built b;
  b.ok = m.VytvoreniModeluSvazku(obj);
  // A pointer that is still non-null after the call means the model did not take ownership of the
  // data set.
  b.dataStayed = obj != nullptr;
  for (int i = 0; i < cap.count(); ++i) b.lines.push_back(cap.line(i));
  return b;
}

// M0's measured data with a wedge-factor table per mounted wedge.
std::unique_ptr<TDozimetrickaData> DataFor(const M0& m) {
  auto dd = MakeMeasuredData();
  // The profile collection's SFD is set to kSsd before the wedge tables are added.
  dd->KolPrf.SFD = kSsd;
  const TVemraList& wedges = m.unit().Kliny_Aplikatory_p();
  // One factor table is added for each wedge on the unit, so the number of wedges declared on the
  // unit matches the number of factor groups.
  for (int i = 0; i < wedges.Count(); ++i) {
    AddWedgeFactorsAndDepthDose(*dd, wedges.ItemAs<TKlFiltr>(i)->Kod, false);
  }
  return dd;
}

}  // namespace

// Each case spoils one value of otherwise valid data. The build must then return false, print
// exactly one line, keep the data with the caller, and leave PS, the records, the data pointer and
// the failure flag as they were.
TEST(ModelPhotonBuild, RejectedInputStaysWithTheCallerAndLeavesTheModelAlone) {
  struct Case {
    const char* name;
    std::function<void(TDozimetrickaData&)> spoil;
    std::string message;
  };
  // The NaN is captured by reference in the lambdas that use it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"NaN in a profile",
       [&](TDozimetrickaData& d) {
         auto p = std::make_unique<TProfilPole>("None", OsaX, TPointR{100, 100}, kHref);
         p->Krivka = {{-10, 1}, {0, nan}, {10, 1}};
         d.KolPrf.AddProfilPole(std::move(p));
       },
       "The measured data: a profile holds a value that is not a number"},
      {"field size 1e9 mm",
       [](TDozimetrickaData& d) {
         // Here the X field size of 1e9 mm is far beyond the 1000 mm limit in the expected
         // message.
         auto p = std::make_unique<TProfilPole>("None", OsaX, TPointR{1e9, 100}, kHref);
         p->Krivka = {{-10, 1}, {0, 1}, {10, 1}};
         d.KolPrf.AddProfilPole(std::move(p));
       },
       "The measured data: a profile has a field size outside 0 .. 1000 mm"},
      {"depth -5 mm",
       [](TDozimetrickaData& d) {
         auto p = std::make_unique<TProfilPole>("None", OsaX, TPointR{100, 100}, -5);
         p->Krivka = {{-10, 1}, {0, 1}, {10, 1}};
         d.KolPrf.AddProfilPole(std::move(p));
       },
       "The measured data: a profile lies at a depth outside 0 .. 550 mm"},
      {"NaN in an output factor", [&](TDozimetrickaData& d) { d.OFT_X[2].f = nan; },
       "The measured data: the output-factor table holds a value that is not a number"},
      {"infinite depth dose", [](TDozimetrickaData& d) {
         // An infinite value gets the same "not a number" message, so the check rejects every
         // non-finite value, not only NaN.
         d.KolHD.ItemAs<THD>(0)->KrivkaHD[3].f = std::numeric_limits<double>::infinity();
       },
       "The measured data: a depth dose holds a value that is not a number"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case starts from a fresh M0, so one spoiled case cannot leave state behind for the
    // next.
    M0 m = MakeM0();
    // These values are taken before the build, so the test can check that a rejected build changed
    // nothing.
    const int records = PhotonBuildAccess::Records(m.model()).Count();
    const TFunkceR ps = m.model().PS;
    auto dd = DataFor(m);
    k.spoil(*dd);
    const Built b = Build(m.model(), std::move(dd));
    EXPECT_FALSE(b.ok);
    EXPECT_TRUE(b.dataStayed);
    ASSERT_EQ(b.lines.size(), 1u);
    EXPECT_EQ(b.lines[0], kBuildLine + k.message);
    // A data set that fails the checks does not count as a failed build, unlike the failures of
    // the later steps in EarlyStepsTakeTheFactorTablesByRadius.
    EXPECT_FALSE(m.model().LastBuildFailed());
    EXPECT_EQ(m.model().PS, ps);
    EXPECT_EQ(m.model().DozimData_P(), nullptr);
    EXPECT_EQ(PhotonBuildAccess::Records(m.model()).Count(), records);
  }
}

// A wrong class is rejected with "Incompatible data (DD)" and the object stays with the caller. A
// model that belongs to no unit also rejects valid data, and neither model is marked as failed.
TEST(ModelPhotonBuild, AnotherClassOrNoOwnerChangesNothing) {
  M0 m = MakeM0();
  const TFunkceR ps = m.model().PS;
  {
    error_output::Capture cap;
    std::unique_ptr<TVemraObject> other = std::make_unique<TKlFiltr>();
    EXPECT_FALSE(m.model().VytvoreniModeluSvazku(other));
    EXPECT_NE(other, nullptr);
    ASSERT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.line(0), kBuildLine + "Incompatible data (DD)");
  }
  // A default-constructed model serves as the case without an owner, and it gets M0's valid data.
  TModelzareniX orphan;
  const Built b = Build(orphan, DataFor(m));
  EXPECT_FALSE(b.ok);
  EXPECT_TRUE(b.dataStayed);
  EXPECT_FALSE(orphan.LastBuildFailed());
  // Building the orphan must not touch M0's model.
  EXPECT_EQ(m.model().PS, ps);
  EXPECT_FALSE(m.model().LastBuildFailed());
}

// Each case stops at a different step. Five peak-scatter values are too few, while six pass and
// the build goes on to the wedge count. Two head-scatter values leave HSF empty but do not stop
// the build. Matching the unit's codes to the tables ignores case, so "w45" against "W45" gets as
// far as the TAR step.
TEST(ModelPhotonBuild, EarlyStepsTakeTheFactorTablesByRadius) {
  // Each case ends at a known step; the model then holds what the steps before it built.
  struct Case {
    const char* name;
    int psValues, hsValues;
    std::vector<QString> unitWedges, tables;
    bool tarFails;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"5 peak-scatter values", 5, 8, {}, {}, false, "Too few values for the function \"Peak scatter\""},
      {"6 peak-scatter values pass", 6, 8, {"W1", "W2"}, {"W1"}, false,
       "Discrepancies in data. Number of declared wedges an number of wedge factors groups"},
      {"2 head-scatter values", 31, 2, {"W1", "W2"}, {"W1"}, false,
       "Discrepancies in data. Number of declared wedges an number of wedge factors groups"},
      {"a table of another code", 31, 8, {"W1"}, {"W9"}, false, "Missing wedge factors for wedge: W1"},
      {"a code differing in case only", 31, 8, {"w45"}, {"W45"}, true, "Error in calculation function TAR "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    M0 m = MakeM0();
    // These wedges go on the unit. The factor tables in k.tables are added to the data separately,
    // which lets the two disagree.
    for (const QString& w : k.unitWedges) m.unit().Kliny_Aplikatory_p().Add(MakeWedge(w, Externi, WIN));
    auto dd = MakeMeasuredData();
    // resize cuts the scatter tables down, or pads them, to the number of values the case needs.
    dd->PScT.resize(size_t(k.psValues));
    dd->HScT.resize(size_t(k.hsValues));
    for (const QString& t : k.tables) AddWedgeFactorsAndDepthDose(*dd, t, false);
    if (k.tarFails) {
      // Four open depth doses are too few for the TAR table.
      while (dd->KolHD.Count() > 4) dd->KolHD.DeleteItem(dd->KolHD.Count() - 1);
    }
    // Copies of the scatter tables are taken before the move, so the model's tables can be
    // compared with the input afterwards.
    const TFunkceR psc = dd->PScT, hsc = dd->HScT;
    const Built b = Build(m.model(), std::move(dd));
    EXPECT_FALSE(b.ok);
    // Once the data set passes its checks, the model keeps it even when a later step fails. The
    // non-null DozimData_P confirms this.
    EXPECT_FALSE(b.dataStayed);
    ASSERT_FALSE(b.lines.empty());
    EXPECT_EQ(b.lines.back(), kBuildLine + k.message);
    // Only the TAR case prints two lines, and the TAR message is the last of them.
    EXPECT_EQ(b.lines.size(), k.tarFails ? 2u : 1u);
    EXPECT_TRUE(m.model().LastBuildFailed());
    EXPECT_NE(m.model().DozimData_P(), nullptr);
    EXPECT_EQ(m.model().Verse, "3.2");
    const double rootPi = std::sqrt(std::numbers::pi);
    if (k.psValues < 6) {
      // The peak-scatter step failed, so nothing after it is checked.
      EXPECT_TRUE(m.model().PS.empty());
      continue;
    }
    ASSERT_EQ(m.model().PS.size(), psc.size());
    // Square sides are stored as radii of circles of equal area: for example, a side of 100 mm
    // becomes 100 / sqrt(pi) ≈ 56.4 mm.
    for (size_t i = 0; i < psc.size(); ++i) EXPECT_EQ(m.model().PS[i].x, psc[i].x / rootPi);
    // Two head-scatter values are not enough for HSF, which then stays empty.
    EXPECT_EQ(m.model().HSF.size(), k.hsValues > 2 ? hsc.size() : 0u);
    if (k.tarFails) {
      // The record is looked up by the unit's lower-case code, although the table in the data was
      // "W45".
      const TDataKln* rec = m.model().DataKlinu.GetDataKln("w45");
      ASSERT_NE(rec, nullptr);
      ASSERT_EQ(rec->WFs.size(), 4u);
      // The wedge factors are also stored by radius: 100 / sqrt(pi) ≈ 56.4.
      EXPECT_DOUBLE_EQ(rec->WFs[1].x, 100 / rootPi);
    }
  }
}

// --- Whole builds of M0's data set ---------------------------------------------------------------

namespace {

// M0 with a solid wedge and a dynamic wedge mounted, and its whole measured data set: open
// profiles, block, the wedges' factors, depth doses and profiles.
struct FullCase {
  M0 m = MakeM0();
  ProfileSet set;
  FullCase() {
    m.unit().Kliny_Aplikatory_p().Add(MakeWedge("W45", Externi, WIN));
    m.unit().Kliny_Aplikatory_p().Add(MakeWedge("EDW", Dynamicky, WIN));
  }
  std::unique_ptr<TDozimetrickaData> Data() const {
    auto dd = MakeProfileData(m, set);
    for (const char* kod : {"W45", "EDW"}) {
      // The first letter picks the wedge type: Externi for W45 and Dynamicky for EDW.
      const auto w = MakeWedge(kod, kod[0] == 'W' ? Externi : Dynamicky, WIN);
      AddWedgeProfiles(*dd, *w, {{200, 200}, {100, 200}}, kHref);
      for (int32_t h : set.diagonalDepths) AddWedgeProfiles(*dd, *w, {{200, 200}}, h);
      // The last argument is true only for W45, the solid wedge.
      AddWedgeFactorsAndDepthDose(*dd, kod, kod[0] == 'W');
    }
    return dd;
  }
};

// Lists each configuration record as "Funkce / Svzk", for printing.
std::vector<std::string> Functions(TModelzareniX& m) {
  std::vector<std::string> out;
  const TKolekceZaznamu& r = PhotonBuildAccess::Records(m);
  for (int i = 0; i < r.Count(); ++i) {
    const auto* z = r.ItemAs<TZaznamKonfSvazku>(i);
    out.push_back(z->Funkce.toStdString() + " / " + z->Svzk.toStdString());
  }
  return out;
}

}  // namespace

// Not yet passing: the analytic wedge profiles are not M0's own doses, so at the measuring depth
// (300 mm) beyond the field edge the measured primary dose comes out negative and the wedge step
// fails as it should. Enable once the wedge profiles are computed from M0.
TEST(ModelPhotonBuild, DISABLED_WholeBuildOfM0) {
  FullCase c;
  // A fixed clock makes Vytvoren predictable. It is reset afterwards so that other tests get the
  // default source.
  vemra_clock::SetSource([] { return QDateTime(QDate(2026, 3, 1), QTime(10, 0)); });
  const Built b = Build(c.m.model(), c.Data());
  vemra_clock::SetSource({});
  // The lines are printed before the asserts, so a failing run still shows the model's messages.
  for (const std::string& l : b.lines) std::printf("%s\n", l.c_str());
  ASSERT_TRUE(b.ok);
  EXPECT_TRUE(b.lines.empty());
  TModelzareniX& m = c.m.model();
  EXPECT_FALSE(m.LastBuildFailed());
  EXPECT_EQ(m.Vytvoren, DateTimeToOle(QDateTime(QDate(2026, 3, 1), QTime(10, 0))));
  for (const std::string& f : Functions(m)) std::printf("%s\n", f.c_str());
  // The first record is expected to be the TAR function.
  const auto* tar = PhotonBuildAccess::Records(m).ItemAs<TZaznamKonfSvazku>(0);
  EXPECT_EQ(tar->Funkce, "TAR");
  EXPECT_TRUE(tar->Vyhovuje);
  EXPECT_LT(tar->MaxGama, 0.5);
  ASSERT_NE(m.AbsDose(), nullptr);
  EXPECT_EQ(m.AbsDose()->D, kAbsoluteDose);
  EXPECT_GT(m.Estr_p(), 0);
  EXPECT_FALSE(m.TabTAR_Href_p().empty());
  EXPECT_NE(m.SpekD.GetMatMi("W45"), nullptr);
  EXPECT_NE(m.DataKlinu.GetDataKln("EDW"), nullptr);
}

namespace {

// The built model's record; the caller injects the clock.
QByteArray BuiltRecord() {
  FullCase c;
  std::unique_ptr<TVemraObject> dd = c.Data();
  // An empty array stands for a failed build, and the test asserts against it.
  if (!c.m.model().VytvoreniModeluSvazku(dd)) return {};
  TStreamWriter w;
  c.m.model().Save(w);
  return w.bytes();
}

}  // namespace

TEST(ModelPhotonBuild, DISABLED_SameModelWithOneAndFourWorkersAndOnTwoThreadsAtOnce) {
  // The clock is fixed once for all four builds, as BuiltRecord expects, so their saved records
  // can be compared byte for byte.
  vemra_clock::SetSource([] { return QDateTime(QDate(2026, 3, 1), QTime(10, 0)); });
  SetWorkerCount(1);
  const QByteArray one = BuiltRecord();
  SetWorkerCount(4);
  const QByteArray four = BuiltRecord();
  SetWorkerCount(0);
  QByteArray a, b;
  // Each thread builds its own FullCase, so the two builds share no model or data set.
  std::thread t1([&] { a = BuiltRecord(); });
  std::thread t2([&] { b = BuiltRecord(); });
  t1.join();
  t2.join();
  vemra_clock::SetSource({});
  ASSERT_FALSE(one.isEmpty());
  EXPECT_EQ(four, one);
  EXPECT_EQ(a, one);
  EXPECT_EQ(b, one);
}
