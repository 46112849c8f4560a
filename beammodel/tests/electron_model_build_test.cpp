// Building the electron model from measured data: the steps' rules and messages, bad input, the
// applicator-factor edits, storage of built and failed models, and a round trip from a data set
// generated from known parameters, checked independently by numpy and scipy.
// CTest label: electron-model peer
#include "beammodel/tests/beammodel_test_streams.h"
#include "beammodel/tests/electron_measured_data.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "machines/machine_collection.h"
#include "machines/zlib_data.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <sstream>

namespace {

using electron_data::DataSet;
using electron_data::Rig;

// Prefix of the line the build writes itself when it fails; kTfrLine and kPenLine are prefixes of
// the lines written by the TPR-table and pencil-beam steps, which the build follows with a line of
// its own.
constexpr const char* kBuildLine = "Class: TModelZareniE, function: VytvoreniModeluSvazku; Error: ";
constexpr const char* kTfrLine = "Class: TModelZareniE, function: CalculationOfTFR; ";
constexpr const char* kPenLine = "Class: TModelZareniE, function: CalculationOfPenBeamPrf; ";

// rfind with start 0 can only find head at position 0, so the result is 0 exactly when s begins
// with head.
bool StartsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

// True when every value of every row is finite, and true for an empty table; used to show that
// neither a good nor a failed build leaves NaN or infinity behind.
bool AllFinite(const D2DoubleArr& t) {
  return std::all_of(t.begin(), t.end(), [](const auto& r) { return std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v); }); });
}

// Finds the depth-dose curve whose field side equals s exactly, or returns null. Callers
// dereference the result unchecked, so s must be one of kFieldSizes.
THD* CurveOf(TDozimetrickaData& d, double s) {
  for (THD* c : d.KolHD.Get_KolHD(QString())) {
    if (c->VelikostPole == s) return c;
  }
  return nullptr;
}

// Worked numbers: kRp 47.3 rounds to Rp 47, and MaxD is Round(1.2 * 47) = Round(56.4) = 56, so
// TFRD has rows for depths 0 to 56. Rmax is the 200 mm field's equivalent radius 0.564 * 200 =
// 112.8, magnified to depth 56 by 1056 / 1000, which gives 119.1 and rounds to 119.
TEST(ElectronModelBuild, GeneratedDataSetBuildsEveryTable) {
  // Holds the clock still, so that Vytvoren can be compared exactly with the current time below.
  beammodel_test::FixedClock clock;
  Rig rig;
  // Collects the error lines written while it is in scope; a clean build writes none.
  error_output::Capture cap;
  ASSERT_TRUE(rig.Build(DataSet()));
  EXPECT_EQ(cap.count(), 0) << cap.all();
  const TModelZareniE& m = *rig.model;
  EXPECT_FALSE(m.LastBuildFailed());
  EXPECT_EQ(m.Rp(), 47);
  EXPECT_NEAR(m.R50(), electron_data::kR50, 0.1);
  EXPECT_EQ(m.MaxD(), 56);  // Round(1.2 * 47)
  EXPECT_EQ(m.VirSSD, 1000);
  EXPECT_EQ(m.Href, 12);
  EXPECT_EQ(m.Rmax, Round(200 * 0.564 * 1056 / 1000.0));
  // The tables' shapes.
  ASSERT_EQ(m.TFRD.size(), 57u);
  // One column per 10 mm of radius up to Rmax, plus the axis: Round(119 / 10) + 1 = 13.
  for (const auto& row : m.TFRD) EXPECT_EQ(row.size(), size_t(Round(m.Rmax / 10.0)) + 1);
  ASSERT_EQ(m.PenBeamPrf.size(), 57u);
  // 51 columns, one per millimetre from 0 to 50 mm, as the loop at the end of this test assumes.
  for (const auto& row : m.PenBeamPrf) EXPECT_EQ(row.size(), 51u);
  EXPECT_EQ(m.WPenBeamPrf.size(), 57u);
  EXPECT_EQ(m.XB(), m.TFRD[0].back());
  EXPECT_TRUE(AllFinite(m.TFRD) && AllFinite(m.PenBeamPrf));
  // Output factors by radius: the side over the square root of pi, rounded.
  ASSERT_EQ(m.OutputFac.size(), 5u);
  // Side 100 gives radius 0.564 * 100 = 56.4, stored as 56, with factor 1.0.
  EXPECT_EQ(m.OutputFac[2].x, 56);
  EXPECT_EQ(m.OutputFac[2].f, 1.0);
  // The data set gives OFT_E and no applicator entries, so no applicator factors are built.
  EXPECT_TRUE(m.OutFactApl.empty());
  ASSERT_TRUE(m.AbsDavka);
  EXPECT_EQ(m.AbsDavka->D, 1.0);
  ASSERT_TRUE(m.DozimData_P());
  // Two records per build; a second build appends two more.
  ASSERT_EQ(m.ZaznamKonfSvazku_p().Count(), 2);
  // Item returns base pointers; the casts confirm the type before the records' fields are read.
  const auto* tpr = dynamic_cast<const TZaznamKonfSvazku*>(m.ZaznamKonfSvazku_p().Item(0));
  const auto* pen = dynamic_cast<const TZaznamKonfSvazku*>(m.ZaznamKonfSvazku_p().Item(1));
  ASSERT_TRUE(tpr && pen);
  EXPECT_EQ(tpr->Funkce, "TPR");
  EXPECT_EQ(pen->Funkce, "Pencil beam profiles");
  EXPECT_EQ(tpr->Svzk, "Open field");
  EXPECT_EQ(tpr->PocetIt, 0);
  EXPECT_EQ(tpr->MaxGama, -1);
  EXPECT_TRUE(tpr->Vyhovuje && pen->Vyhovuje);
  EXPECT_EQ(m.Vytvoren, DateTimeToOle(vemra_clock::Now()));
  // A second build on the same model appends to the record list instead of replacing it.
  ASSERT_TRUE(rig.Build(DataSet()));
  EXPECT_EQ(rig.model->ZaznamKonfSvazku_p().Count(), 4);
  // The pencil-beam rows fall from 1 on the axis, monotonic, to 0 at 50 mm.
  for (const auto& row : m.PenBeamPrf) {
    // The axis value is exactly 1 and the 50 mm value exactly 0; in between each value may exceed
    // its neighbour nearer the axis by 1e-12 at most.
    EXPECT_EQ(row[0], 1.0);
    EXPECT_EQ(row[50], 0.0);
    for (size_t e = 1; e < row.size(); ++e) EXPECT_LE(row[e], row[e - 1] + 1e-12);
  }
}

// Each case edits one part of the generated data set, builds on a fresh rig, and requires success
// with no error line before its check runs.
TEST(ElectronModelBuild, StepRulesAsATable) {
  struct Case {
    const char* what;
    std::function<void(TDozimetrickaData&)> change;
    std::function<void(const TModelZareniE&, const TOzrJednotka&)> check;
  };
  const Case cases[] = {
      {"range from (30, 0.75) and (50, 0.35) is 67.5, stored as 68; MaxH 82",
       [](TDozimetrickaData& d) { CurveOf(d, 200)->KrivkaHD = {{0, 0.8}, {10, 1}, {30, 0.75}, {50, 0.35}, {60, 0.1}, {70, 0.05}}; },
       [](const TModelZareniE& m, const TOzrJednotka&) {
         // The line through (30, 0.75) and (50, 0.35) falls by 0.02 per millimetre and reaches
         // zero at 30 + 0.75 / 0.02 = 67.5, stored as 68. MaxD is then Round(81.6) = 82, so TFRD
         // has 83 rows.
         EXPECT_EQ(m.Rp(), 68);
         EXPECT_EQ(m.MaxD(), 82);
         EXPECT_EQ(m.TFRD.size(), 83u);
       }},
      {"an output factor at side 100 is stored at radius 56", [](TDozimetrickaData& d) { d.OFT_E = {{20, 0.9}, {50, 0.95}, {100, 1}, {300, 1.1}}; },
       [](const TModelZareniE& m, const TOzrJednotka&) {
         // Each side is turned into a radius by 0.564 and rounded: 20 gives 11.28 and 11, 50 gives
         // 28.2 and 28, 100 gives 56, and 300 gives 169.2 and 169.
         EXPECT_EQ(m.OutputFac, (TFunkceR{{11, 0.9}, {28, 0.95}, {56, 1}, {169, 1.1}}));
       }},
      {"applicator entries set the effective fields and depths of maximum",
       [](TDozimetrickaData& d) {
         d.OFT_E.clear();
         // The codes differ in case from the unit's applicators, and the lookups still find them.
         // The last number of each entry becomes that applicator's Hm. The field strings are in
         // centimetres: "6x10" matches 60 by 100 mm, and the single "6" matches 60 by 60 mm.
         d.OFApl = {{"a10", "10x10", 1.0, 13}, {"A06", "6x10", 0.97, 11}, {"r06", "6", 0.96, 10}};
       },
       [](const TModelZareniE& m, const TOzrJednotka& u) {
         EXPECT_TRUE(m.OutputFac.empty());
         ASSERT_EQ(m.OutFactApl.size(), 3u);
         // The factor keeps the code exactly as the data set wrote it, while GetOF finds it
         // regardless of case.
         EXPECT_EQ(m.OutFactApl[0].Kod, "a10");
         EXPECT_EQ(m.GetOF(QString("R06")), 0.96);
         const auto a06 = u.Get_Aplikator(QString("A06"));
         const auto r06 = u.Get_Aplikator(QString("R06"));
         const auto a10 = u.Get_Aplikator(QString("A10"));
         EXPECT_EQ(a06->EPole, (TPointR{60, 100}));
         EXPECT_EQ(a06->Hm, 11);
         EXPECT_EQ(r06->EPole, (TPointR{60, 60}));
         EXPECT_EQ(r06->Hm, 10);
         EXPECT_EQ(a10->EPole, (TPointR{100, 100}));
         EXPECT_EQ(a10->Hm, 13);
       }},
      {"three profiles at two distinct depths",
       [](TDozimetrickaData& d) {
         // The same depth appears twice, once per axis, and the model still gets a pencil row for
         // every depth from 0 to MaxD.
         d.KolPrf.ClearItems();
         d.KolPrf.AddProfilPole(electron_data::ProfileAt(10));
         auto y = electron_data::ProfileAt(10);
         y->Osa = OsaY;
         d.KolPrf.AddProfilPole(std::move(y));
         d.KolPrf.AddProfilPole(electron_data::ProfileAt(30));
       },
       [](const TModelZareniE& m, const TOzrJednotka&) { EXPECT_EQ(m.PenBeamPrf.size(), 57u); }},
      {"a gradient reaching 30 mm beyond its peak: 31 points of S, then a straight fall to 0 at 50 mm",
       [](TDozimetrickaData& d) {
         // At depth 20 the edge lies at -50 * 1020 / 1000 = -51 mm, so a profile starting at -81.5
         // reaches 30 mm beyond the edge and no further.
         d.KolPrf.ClearItems();
         // At 20 mm the edge lies at -51 mm: the gradient runs from -81 mm.
         for (int32_t h : {10, 20, 30}) d.KolPrf.AddProfilPole(electron_data::ProfileAt(h, -81.5));
       },
       [](const TModelZareniE& m, const TOzrJednotka&) {
         const auto& row = m.PenBeamPrf[20];
         EXPECT_GT(row[30], 0);
         // Beyond the 30 points the row falls in a straight line to 0 at 50 mm: for example
         // row[40] = row[30] / 2. Row 29 shows that the line does not start earlier.
         for (int e = 31; e <= 50; ++e) EXPECT_EQ(row[size_t(e)], row[30] * (50 - e) / 20) << e;
         EXPECT_NE(row[29], row[30] * 21 / 20);
       }},
  };
  // Every case gets its own rig and data set, so no change carries into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    auto d = DataSet();
    c.change(*d);
    error_output::Capture cap;
    ASSERT_TRUE(rig.Build(std::move(d))) << cap.all();
    EXPECT_EQ(cap.count(), 0) << cap.all();
    c.check(*rig.model, *rig.unit);
  }
}

// Each case spoils one part of the data set. The build must fail and write exactly the listed line
// beginnings in order. A failing table step writes its own line first, and the build then adds its
// line.
TEST(ElectronModelBuild, BadInputFailsWithItsLines) {
  struct Case {
    const char* what;
    std::function<void(TDozimetrickaData&)> change;
    std::vector<std::string> lines;  // the beginnings of the lines, in order
  };
  const std::string build = kBuildLine;
  const std::string tprFailed = build + "Error in calculation TPR table ! ";
  const std::string penFailed = build + "Error in calculation pencil beam profiles ! ";
  const Case cases[] = {
      {"no calibration", [](TDozimetrickaData& d) { d.AbsD.reset(); }, {build + "Missing dose data !"}},
      {"no output factors", [](TDozimetrickaData& d) { d.OFT_E.clear(); }, {build + "Missing table of \"Output factors\" !"}},
      {"three output factors", [](TDozimetrickaData& d) { d.OFT_E.pop_back(); d.OFT_E.pop_back(); },
       {build + "Too few values for the function \"Output factors\" !"}},
      {"an applicator the unit lacks", [](TDozimetrickaData& d) { d.OFT_E.clear(); d.OFApl = {{"A25", "25x25", 1.0, 12}}; },
       {build + "Missing electron aplicator. !"}},
      {"an unreadable applicator field", [](TDozimetrickaData& d) { d.OFT_E.clear(); d.OFApl = {{"A06", "6xabc", 1.0, 12}}; },
       {build + "Bad value of field size of electron apl. !"}},
      {"a curve never below 30 %", [](TDozimetrickaData& d) { CurveOf(d, 150)->KrivkaHD = {{0, 0.8}, {10, 1}, {40, 0.5}, {70, 0.35}}; },
       {std::string(kTfrLine) + "Invalidate depth dose curve !", tprFailed}},
      {"a curve of one point", [](TDozimetrickaData& d) { CurveOf(d, 40)->KrivkaHD = {{0, 1}}; },
       {std::string(kTfrLine) + "Invalidate depth dose curve !", tprFailed}},
      {"a fall from above 70 % to below 30 % in one step",
       [](TDozimetrickaData& d) { CurveOf(d, 60)->KrivkaHD = {{0, 0.8}, {10, 1}, {40, 0.9}, {41, 0.1}, {70, 0}}; },
       {std::string(kTfrLine) + "Invalidate depth dose curve !", tprFailed}},
      {"a practical range of 10 m",
       [](TDozimetrickaData& d) { CurveOf(d, 60)->KrivkaHD = {{0, 0.8}, {10, 1}, {3000, 0.7}, {7000, 0.3}, {9000, 0.1}}; },
       {std::string(kTfrLine) + "Invalidate depth dose curve !", tprFailed}},
      {"no curve of the 10 x 10 cm applicator", [](TDozimetrickaData& d) { d.KolHD.Del_KolHD_Klinu("None"); },
       {std::string(kTfrLine) + "Missing field 10x10 cm or aplicator 10x10 !", tprFailed}},
      {"no profiles", [](TDozimetrickaData& d) { d.KolPrf.ClearItems(); }, {std::string(kPenLine) + "Too little profiles !", penFailed}},
      {"a profile deeper than the tables",
       [](TDozimetrickaData& d) { d.KolPrf.AddProfilPole(electron_data::ProfileAt(80)); },
       {std::string(kPenLine) + "Missing electron profile (h=80) !", penFailed}},
      {"a profile without a point at x >= 0",
       [](TDozimetrickaData& d) {
         d.KolPrf.ClearItems();
         // These profiles end at -0.5 mm, so none has a point at x >= 0; the message names the
         // first depth, 10.
         for (int32_t h : {10, 20, 30}) d.KolPrf.AddProfilPole(electron_data::ProfileAt(h, -100.5, -0.5));
       },
       {std::string(kPenLine) + "Missing electron profile (h=10) !", penFailed}},
      {"a profile that starts inside the field",
       [](TDozimetrickaData& d) {
         d.KolPrf.ClearItems();
         // At depth 10 the edge lies at -50.5 mm, so a start at -30.5 misses the whole gradient.
         for (int32_t h : {10, 20, 30}) d.KolPrf.AddProfilPole(electron_data::ProfileAt(h, -30.5));
       },
       {std::string(kPenLine) + "Missing electron profile (h=10) !", penFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    auto d = DataSet();
    c.change(*d);
    error_output::Capture cap;
    EXPECT_FALSE(rig.Build(std::move(d)));
    ASSERT_EQ(cap.count(), int(c.lines.size())) << cap.all();
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_TRUE(StartsWith(cap.line(int(i)), c.lines[i])) << cap.line(int(i));
    // The model took the data set, is marked, and holds no NaN and no huge table.
    EXPECT_TRUE(rig.model->LastBuildFailed());
    EXPECT_TRUE(rig.model->DozimData_P());
    EXPECT_TRUE(AllFinite(rig.model->TFRD) && AllFinite(rig.model->PenBeamPrf));
    EXPECT_LE(rig.model->TFRD.size(), 551u);
  }
}

// Input refused before any step runs writes one line. It leaves the caller's pointer holding its
// object, and leaves the model's data set, tables and failure mark as a previous good build left
// them.
TEST(ElectronModelBuild, DataSetStaysWithTheCallerWhenRefusedAtOnce) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<TVemraObject>()> make;
    std::string line;
  };
  const Case cases[] = {
      {"an object that is no data set", [] { return std::unique_ptr<TVemraObject>(std::make_unique<TAbsDavka>()); },
       std::string(kBuildLine) + "Incompatible data (DD) !"},
      {"no object", [] { return std::unique_ptr<TVemraObject>(); }, std::string(kBuildLine) + "Incompatible data (DD) !"},
      {"NaN in a profile",
       [] {
         auto d = DataSet();
         // Item returns a base pointer, hence the cast. Point 40 of the second profile lies at
         // -100.5 + 40 = -60.5 mm.
         dynamic_cast<TProfilPole*>(d->KolPrf.Item(1))->Krivka[40].f = std::nan("");
         return std::unique_ptr<TVemraObject>(std::move(d));
       },
       std::string(kBuildLine) + "The measured data hold a value that is not a number"},
      {"infinity in a depth dose",
       [] {
         auto d = DataSet();
         d->KolHD.Get_KolHD(QString())[0]->KrivkaHD[3].x = INFINITY;
         return std::unique_ptr<TVemraObject>(std::move(d));
       },
       std::string(kBuildLine) + "The measured data hold a value that is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    ASSERT_TRUE(rig.Build(DataSet()));
    // Snapshot of the good build, to show that the refused call changes nothing.
    const auto before = rig.model->TFRD;
    const TDozimetrickaData* held = rig.model->DozimData_P();
    std::unique_ptr<TVemraObject> dd = c.make();
    const TVemraObject* given = dd.get();
    error_output::Capture cap;
    EXPECT_FALSE(rig.model->VytvoreniModeluSvazku(dd));
    ASSERT_EQ(cap.count(), 1) << cap.all();
    EXPECT_EQ(cap.line(0), c.line);
    EXPECT_EQ(dd.get(), given);
    EXPECT_EQ(rig.model->DozimData_P(), held);
    EXPECT_EQ(rig.model->TFRD, before);
    EXPECT_FALSE(rig.model->LastBuildFailed());
  }
}

// Codes are matched regardless of case. Deleting an absent code, or deleting from an empty list,
// changes nothing. With A15 and a15 both present, deleting "a15" removes only the earlier A15
// (1.02) and keeps a15 (1.03). Renaming "A15" then reaches that a15, and renaming an absent code
// changes nothing.
TEST(ElectronModelBuild, ApplicatorFactorEdits) {
  TModelZareniE m;
  m.OutFactApl = {{"A10", 1.0}};
  m.DelOF_Apl("B20");
  EXPECT_EQ(m.OutFactApl.size(), 1u);
  m.DelOF_Apl("a10");
  EXPECT_TRUE(m.OutFactApl.empty());
  m.DelOF_Apl("A10");
  m.OutFactApl = {{"A10", 1.0}, {"A15", 1.02}, {"a15", 1.03}};
  m.DelOF_Apl("a15");
  ASSERT_EQ(m.OutFactApl.size(), 2u);
  EXPECT_EQ(m.OutFactApl[1].OutFac, 1.03);
  m.RenameApl("A15", "B15");
  EXPECT_EQ(m.OutFactApl[1].Kod, "B15");
  m.RenameApl("none", "C");
  EXPECT_EQ(m.OutFactApl[0].Kod, "A10");
  EXPECT_EQ(m.OutFactApl[1].Kod, "B15");
}

// --- Storage of built and failed models -------------------------------------------------------

class ElectronModelBuildStorage : public testing::Test {
 protected:
  beammodel_test::TestStation station;
  beammodel_test::FixedClock clock;

  // A collection with the rig's machine moved into it; the rig keeps pointing at its model.
  static std::unique_ptr<TKolekceOzarovacu> CollectionOf(std::unique_ptr<Rig>& rig, TModelZareniE*& model) {
    auto c = std::make_unique<TKolekceOzarovacu>();
    c->IDKolekce = "Radiotherapy";
    auto m = std::make_unique<TXOzarovac>();
    m->Nazev = "Linac 1";
    m->FAD = 1000;
    m->Aktivni = 1;
    m->PosledniZmena = "Commissioned";
    auto unit = rig->machine.KolekceOzrJed.Extract(0);
    static_cast<TOzrJednotka*>(unit.get())->setOzr(m.get());
    m->KolekceOzrJed.Add(std::move(unit));
    model = rig->model;
    std::unique_ptr<TXOzarovac> added = std::move(m);
    EXPECT_TRUE(c->AddOzarovac(added));
    return c;
  }
};

// The written file must read back and write again byte for byte. The read-back model must give
// exactly the built model's Dcp and AOR at 60 sample points: depths 0 to 53.1 mm (AOR capped at
// 47), x from -70 to 65.7 mm, and alternating flags.
TEST_F(ElectronModelBuildStorage, BuiltModelIsWrittenAndReadBackBitForBit) {
  auto rig = std::make_unique<Rig>();
  ASSERT_TRUE(rig->Build(DataSet()));
  TModelZareniE* built = nullptr;
  auto c = CollectionOf(rig, built);
  error_output::Capture cap;
  ASSERT_TRUE(c->Uloz()) << cap.all();
  const QByteArray first = ReadWholeFile(MachineCollectionFileName());
  auto back = NacteniKolekceOzarovacu();
  ASSERT_TRUE(back);
  auto* m = dynamic_cast<TModelZareniE*>(back->GetOzrJed("Linac 1", "E09")->ModelSvazku_p());
  ASSERT_TRUE(m);
  ASSERT_TRUE(back->Uloz());
  EXPECT_EQ(ReadWholeFile(MachineCollectionFileName()), first);
  for (int k = 0; k < 60; ++k) {
    const double h = 0.9 * k, x = -70 + 2.3 * k;
    EXPECT_EQ(m->Dcp({100, 60}, h, 1000 + h, 1, k % 2 == 0), built->Dcp({100, 60}, h, 1000 + h, 1, k % 2 == 0));
    EXPECT_EQ(m->AOR({x, 0.4 * k}, {100, 60}, 1000, std::min(h, 47.0), k % 3 == 0, 1, nullptr),
              built->AOR({x, 0.4 * k}, {100, 60}, 1000, std::min(h, 47.0), k % 3 == 0, 1, nullptr));
  }
  EXPECT_EQ(cap.count(), 0) << cap.all();
}

// A failed build leaves tables of full size, so only the failure mark stops Uloz. That refusal
// writes one line and leaves the good file unchanged. Copies keep the mark, and their Save throws
// before writing a byte. A successful build clears the mark, and saving works again.
TEST_F(ElectronModelBuildStorage, FailedBuildIsNeverWrittenUntilABuildSucceeds) {
  auto rig = std::make_unique<Rig>();
  ASSERT_TRUE(rig->Build(DataSet()));
  TModelZareniE* model = nullptr;
  auto c = CollectionOf(rig, model);
  ASSERT_TRUE(c->Uloz());
  const QByteArray good = ReadWholeFile(MachineCollectionFileName());

  auto noProfiles = DataSet();
  noProfiles->KolPrf.ClearItems();
  {
    error_output::Capture cap;
    std::unique_ptr<TVemraObject> dd = std::move(noProfiles);
    EXPECT_FALSE(model->VytvoreniModeluSvazku(dd));
    // One line from the pencil-beam step, one from the build.
    EXPECT_EQ(cap.count(), 2);
  }
  // The tables look complete: only the mark keeps the model from being written.
  EXPECT_EQ(model->PenBeamPrf.size(), size_t(model->MaxH) + 1);
  EXPECT_TRUE(model->LastBuildFailed());
  {
    error_output::Capture cap;
    EXPECT_FALSE(c->Uloz());
    ASSERT_EQ(cap.count(), 1);
    EXPECT_TRUE(StartsWith(cap.line(0), "Class: TKolekceOzarovacu, function: Uloz; Error: ")) << cap.line(0);
  }
  EXPECT_EQ(ReadWholeFile(MachineCollectionFileName()), good);

  // Copies carry the mark.
  std::unique_ptr<TModelZareniE> copies[] = {model->Copy(nullptr), model->FullCopy(nullptr)};
  for (const auto& copy : copies) {
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->LastBuildFailed());
    TStreamWriter w;
    EXPECT_THROW(copy->Save(w), EVemraError);
    EXPECT_TRUE(w.bytes().isEmpty());
  }

  std::unique_ptr<TVemraObject> dd = DataSet();
  ASSERT_TRUE(model->VytvoreniModeluSvazku(dd));
  EXPECT_FALSE(model->LastBuildFailed());
  error_output::Capture cap;
  EXPECT_TRUE(c->Uloz());
  EXPECT_EQ(cap.count(), 0) << cap.all();
}

// --- Round trip through the generated data set -------------------------------------------------

constexpr const char* kPython = "/usr/bin/python3";

// The script reads the SSD, Href, MaxH and column count, then every depth-dose curve, then MaxH +
// 1 TFRD rows, and takes all remaining lines as pencil rows. For each depth k and column m it
// rebuilds the TFRD value from scratch. It takes the radius 10 m scaled by ssd / (ssd + k),
// interpolates the curves' doses, clipped at 0, over radii 0.564 times the side, and applies the
// inverse-square factor. It prints the worst difference, then a Gaussian sigma fitted to each
// pencil row.
const char* kScript = R"PY(
import sys
import numpy as np
from scipy.optimize import curve_fit

lines = [l.split() for l in open(sys.argv[1]).read().split('\n') if l.strip()]
ssd, href, maxh, cols = float(lines[0][0]), float(lines[0][1]), int(lines[0][2]), int(lines[0][3])
ncurves = int(lines[1][0])
curves = []
pos = 2
for c in range(ncurves):
    s = float(lines[pos][0]); xs = np.array([float(v) for v in lines[pos + 1]]); fs = np.array([float(v) for v in lines[pos + 2]])
    curves.append((s, xs, fs)); pos += 3
tfrd = np.array([[float(v) for v in lines[pos + k]] for k in range(maxh + 1)]); pos += maxh + 1
rows = [[float(v) for v in lines[pos + k]] for k in range(len(lines) - pos)]

def interp(xs, fs, q):
    if len(xs) == 1:
        return fs[0]
    if q < xs[0]:
        return fs[0] + (q - xs[0]) * (fs[1] - fs[0]) / (xs[1] - xs[0])
    if q > xs[-1]:
        return fs[-2] + (q - xs[-2]) * (fs[-1] - fs[-2]) / (xs[-1] - xs[-2])
    return float(np.interp(q, xs, fs))

worst = 0.0
for k in range(maxh + 1):
    rx = [0.564 * s for s, _, _ in curves]
    rf = [max(interp(xs, fs, k), 0.0) for _, xs, fs in curves]
    for m in range(cols):
        r = 10 * m * ssd / (ssd + k)
        v = ((ssd + k) / (ssd + href)) ** 2 * interp(rx, rf, r)
        worst = max(worst, abs(v - tfrd[k][m]))
print(repr(worst))
e = np.arange(51.0)
for row in rows:
    s, _ = curve_fit(lambda x, s: np.exp(-x * x / (2 * s * s)), e, np.array(row), p0=[5.0])
    print(repr(float(s[0])))
)PY";

// True only when the interpreter exists and imports both modules within 60 seconds.
bool PythonWithScipy() {
  if (!QFile::exists(kPython)) return false;
  QProcess p;
  p.start(kPython, {"-c", "import numpy, scipy.optimize"});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Seventeen significant digits let Python read back the exact double, which the 1e-9 comparison
// needs.
std::string Num(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

TEST(ElectronModelBuild, GeneratedDataSetRoundTrip) {
  Rig rig;
  // Build takes ownership of the data set it gets, so an identical one is kept here for writing
  // the curves to the script.
  auto data = DataSet();
  ASSERT_TRUE(rig.Build(DataSet()));
  const TModelZareniE& m = *rig.model;
  EXPECT_EQ(m.Rp(), Round(electron_data::kRp));
  EXPECT_NEAR(m.R50(), electron_data::kR50, 0.1);

  // Widths at the measured depths.
  for (int32_t h : electron_data::kProfileDepths) {
    SCOPED_TRACE(h);
    // 1.1774 sigma is where a Gaussian falls to half its peak. At depth 10, for example, sigma 3.7
    // gives 4.36, rounded to 4, and the model may differ by 1.
    EXPECT_LE(std::fabs(m.GetWPenBeamPrf(h) - Round(1.1774 * electron_data::Sigma(h))), 1.0);
  }
  // Each depth dose through Dcp at the data set's SSD, from the surface to Rp.
  for (double s : electron_data::kFieldSizes) {
    for (int h = 0; h <= Round(electron_data::kRp); ++h) {
      const double sdl = electron_data::kSSD + h;
      // At the data set's SSD, the distance to depth h is 1000 + h, and its ratio to the SSD is
      // passed as the scale.
      EXPECT_NEAR(m.Dcp({s, s}, h, sdl, sdl / electron_data::kSSD, false), electron_data::DepthDose(s, h), 0.01) << s << " " << h;
    }
  }
  // Each profile through AOR, within 3 % of its maximum (1 on the axis).
  double worstProfile = 0;
  for (int32_t h : electron_data::kProfileDepths) {
    // Quarter-millimetre positions fall between the measured half-millimetre points, so every
    // value is interpolated.
    for (double x = -95.25; x <= 95.25; x += 0.5) {
      const double a = m.AOR({x, 0}, {100, 100}, electron_data::kSSD, h, false, 1, nullptr);
      worstProfile = std::max(worstProfile, std::fabs(a - electron_data::Profile(h, x)));
    }
  }
  EXPECT_LE(worstProfile, 0.03);

  // The C++ checks above have already run; only the independent check needs Python.
  if (!PythonWithScipy()) GTEST_SKIP() << "python3 with numpy and scipy is not available";
  std::ostringstream in;
  in << data->KolHD.SSD << ' ' << Num(m.Href) << ' ' << m.MaxH << ' ' << m.TFRD[0].size() << '\n';
  const std::vector<THD*> curves = data->KolHD.Get_KolHD(QString());
  in << curves.size() << '\n';
  for (const THD* c : curves) {
    in << Num(c->VelikostPole) << '\n';
    for (const auto& p : c->KrivkaHD) in << Num(p.x) << ' ';
    in << '\n';
    for (const auto& p : c->KrivkaHD) in << Num(p.f) << ' ';
    in << '\n';
  }
  for (const auto& row : m.TFRD) {
    for (double v : row) in << Num(v) << ' ';
    in << '\n';
  }
  // Only the rows at measured depths are sent, in the order their sigmas are read back.
  for (int32_t h : electron_data::kProfileDepths) {
    for (double v : m.PenBeamPrf[size_t(h)]) in << Num(v) << ' ';
    in << '\n';
  }
  // The directory and both files are removed when dir goes out of scope at the end of the test.
  QTemporaryDir dir;
  const QString input = dir.path() + "/model.txt", script = dir.path() + "/oracle.py";
  {
    QFile f(input);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(in.str()));
    QFile s(script);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(kScript);
  }
  QProcess p;
  p.start(kPython, {script, input});
  ASSERT_TRUE(p.waitForFinished(120000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  std::istringstream out(p.readAllStandardOutput().toStdString());
  double worst = 1;
  ASSERT_TRUE(out >> worst);
  // The recomputed table must match to 1e-9, and each fitted sigma must lie within 5 % of the
  // generating Sigma(h).
  EXPECT_LE(worst, 1e-9);
  for (int32_t h : electron_data::kProfileDepths) {
    double s = 0;
    ASSERT_TRUE(out >> s);
    EXPECT_NEAR(s, electron_data::Sigma(h), 0.05 * electron_data::Sigma(h)) << h;
  }
}

}  // namespace
