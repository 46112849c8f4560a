// The delivery limits check: a hand-made collimator at and just past each limit, and every plan of
// the default configuration against its machine (only the fixed leaf test on the Y-travel linac is
// refused, with a message naming the beam, control point, jaw, value and limit), and the leaves
// of every beam itself within their travel. As the last guard before a plan leaves the window: a
// beam of no deliverable meterset or of more than 9999 MU, or a dose rate out of range, is refused
// at Send and at Save.
// CTest label: configuration
#include "app/generator_patterns.h"
#include "app/tests/generator_test_support.h"
#include "app/tests/send_save_support.h"
#include "beam/delivery_limits.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "dicom/dataset_lookup.h"
#include "dicom/tests/rtplan_test_support.h"
#include "dicom/upper_layer.h"
#include "machines/leaf_positions.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

// Four pairs of 10 mm, travel (100 outward, -20 inward), a carriage of 15 mm, minimum gap 5,
// without interleaving; the unit's largest field 300 x 200.
struct Collimator {
  TMLC mlc;
  PTMLK leaves;
  TRozmeryPole jaws{50, 50, 10, 10};
  TPointR maxField{300, 200};
  Collimator() {
    mlc.NumberOfLeafs = 4;
    mlc.setPocetL_p(4);
    for (int32_t i = 0; i < 4; ++i) {
      mlc.SetSirkaListku(i, 10);
      mlc.SetLimityListku(i, TPoint{100, -20});
    }
    mlc.MinMezera = 5;
    mlc.Interleaving = false;
    mlc.VozikMLC = std::make_unique<TVozikMLC>();
    mlc.VozikMLC->MaxPos = 15;
    for (auto& bank : leaves.banks) bank.assign(4, 40.0);
  }
  std::optional<TLimitViolation> Check() const { return CheckLeavesAndJaws(&mlc, &leaves, jaws, maxField); }
};

}  // namespace

// Each limit met exactly passes; a hundredth of a millimetre past it is named with its value and
// limit. Rows 0 and 3 only touch the 10/10 jaws across the leaves (outside), rows 1 and 2 lie under them.
TEST(DeliveryLimits, EachLimitAtAndPastItsEdge) {
  using Kind = TLimitViolation::Kind;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const struct Case {
    const char* name;
    void (*set)(Collimator&);
    std::optional<Kind> kind;
    int32_t row, bank, jaw;
    double value, limit;
  } cases[] = {
      {"all at 40", [](Collimator&) {}, std::nullopt, 0, 0, 0, 0, 0},
      {"outward limit plus the carriage", [](Collimator& c) { c.leaves.banks[1][2] = 115; }, std::nullopt, 0, 0, 0, 0, 0},
      {"past the outward limit", [](Collimator& c) { c.leaves.banks[1][2] = 115.01; }, Kind::LeafTravel, 2, 1, 0, 115.01, 115},
      {"at the inward limit",
       [](Collimator& c) { c.leaves.banks[0][3] = -20; c.leaves.banks[1][3] = 25; }, std::nullopt, 0, 0, 0, 0, 0},
      {"past the inward limit",
       [](Collimator& c) { c.leaves.banks[0][3] = -20.01; c.leaves.banks[1][3] = 30; }, Kind::LeafTravel, 3, 0, 0, -20.01, -20},
      {"a NaN leaf", [](Collimator& c) { c.leaves.banks[0][1] = std::numeric_limits<double>::quiet_NaN(); }, Kind::LeafTravel, 1, 0, 0, nan, 100 + 15},
      {"closed at the minimum gap",
       [](Collimator& c) { c.leaves.banks[0][0] = 0; c.leaves.banks[1][0] = 5; }, std::nullopt, 0, 0, 0, 0, 0},
      {"below the minimum gap",
       [](Collimator& c) { c.leaves.banks[0][0] = 0; c.leaves.banks[1][0] = 4.99; }, Kind::LeafGap, 0, 0, 0, 4.99, 5},
      // Row 1 bank 2 at -10 against row 2 bank 1 at 15: they overlap by nothing short of the gap.
      {"interdigitation touching the minimum",
       [](Collimator& c) { c.leaves.banks[1][1] = -10; c.leaves.banks[0][2] = 15; }, std::nullopt, 0, 0, 0, 0, 0},
      {"interdigitation under the jaws",
       [](Collimator& c) { c.leaves.banks[1][1] = -10; c.leaves.banks[0][2] = 14.9; }, Kind::Interdigitation, 1, 1, 0, 4.9, 5},
      {"interdigitation the other way",
       [](Collimator& c) { c.leaves.banks[0][1] = -10; c.leaves.banks[1][2] = 14.9; }, Kind::Interdigitation, 1, 0, 0, 4.9, 5},
      // Row 0 lies wholly outside the jaws: its leaves may pass row 1's.
      {"interdigitation outside the jaws",
       [](Collimator& c) { c.leaves.banks[1][0] = -10; c.leaves.banks[0][1] = 12; }, std::nullopt, 0, 0, 0, 0, 0},
      {"interleaving allowed",
       [](Collimator& c) { c.mlc.Interleaving = true; c.leaves.banks[1][1] = -10; c.leaves.banks[0][2] = 14.9; },
       std::nullopt, 0, 0, 0, 0, 0},
      {"X2 at half the largest field", [](Collimator& c) { c.jaws.X2 = 150; }, std::nullopt, 0, 0, 0, 0, 0},
      {"Y1 past half the largest field", [](Collimator& c) { c.jaws.Y1 = 100.5; }, Kind::Jaw, 0, 0, 2, 100.5, 100},
      {"X1 past half along its own axis", [](Collimator& c) { c.jaws.X1 = 150.5; }, Kind::Jaw, 0, 0, 0, 150.5, 150},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Collimator c;
    k.set(c);
    const auto v = c.Check();
    ASSERT_EQ(v.has_value(), k.kind.has_value());
    if (!v) continue;
    EXPECT_EQ(v->What, *k.kind);
    if (v->What == Kind::Jaw) {
      EXPECT_EQ(v->Jaw, k.jaw);
    } else {
      EXPECT_EQ(v->Row, k.row);
      if (v->What != Kind::LeafGap) {
        EXPECT_EQ(v->Bank, k.bank);
      }
    }
    if (std::isnan(k.value)) EXPECT_TRUE(std::isnan(v->Value));
    else EXPECT_NEAR(v->Value, k.value, 1e-9);
    EXPECT_NEAR(v->Limit, k.limit, 1e-9);
  }
  // Without a collimator only the jaws count.
  Collimator c;
  c.leaves.banks[0][0] = 1000;
  EXPECT_FALSE(CheckLeavesAndJaws(nullptr, nullptr, c.jaws, c.maxField).has_value());
  EXPECT_TRUE(c.Check().has_value());
}

using DeliveryLimitsPlans = TestPlanGenerator;

// Every plan of the default configuration (every linac, every energy, every pattern with its
// defaults, and the arc variant of every dynamic pattern) against its machine. The refused ones
// are the listed ones, and their message names the beam, control point, leaf, value and limit.
TEST_F(DeliveryLimitsPlans, EveryDefaultPlanPassesTheLimitsOrIsRefusedByName) {
  std::unique_ptr<TXOzarovac> linacs[] = {default_linacs::OstrelHD(), default_linacs::Talvex(),
                                          default_linacs::Calvaro()};
  std::map<std::string, std::string> refused;
  int32_t plans = 0;
  for (auto& m : linacs) {
    for (int32_t u = 0; u < m->PocetSvazku(); ++u) {
      for (const pattern_defaults::Row& r : pattern_defaults::All(*m)) {
        for (int32_t arc = 0; arc < (r.tab == 2 ? 2 : 1); ++arc) {
          const std::string name = m->Nazev.toStdString() + " " + m->Svazek(u)->KodZareni.toStdString() + " tab " +
                                   std::to_string(r.tab) + " pattern " + std::to_string(r.pattern) +
                                   (arc ? " arc" : "");
          SCOPED_TRACE(name);
          auto in = Inputs(*m, r);
          in.OzrJed = m->Svazek(u);
          if (arc) {
            in.FjeArc = true;
            in.Edit1 = u"181"_qs;
            in.Edit4 = u"179"_qs;
            in.ArcCW = true;
          }
          QuietDesktop().Reset();
          if (!Run(in)) {
            // Only the motorised-wedge family is not built on a unit without that wedge.
            EXPECT_EQ(r.tab, 3) << log.join('\n').toStdString();
            continue;
          }
          ++plans;
          const QString message = DeliveryLimitsMessage(*plan);
          if (!message.isEmpty()) refused[name] = message.toStdString();
          // The leaves the beam itself carries (previews, outline) stand within their travel too;
          // its set-up jaws are never delivered, so only the leaves count here.
          for (int32_t b = 0; b < plan->PocetPoli(); ++b) {
            const TMLeaf* leaf = Beam(b).MLeaf_p();
            if (!leaf) continue;
            const auto v = CheckLeavesAndJaws(leaf->MLC, &leaf->TMLK, Beam(b).RozmeryPole_p(), TPointR{1e9, 1e9});
            EXPECT_FALSE(v.has_value()) << "beam " << b << " kind " << (v ? int(v->What) : -1) << " bank "
                                        << (v ? v->Bank : 0) << " row " << (v ? v->Row : 0) << " value "
                                        << (v ? v->Value : 0) << " limit " << (v ? v->Limit : 0);
          }
        }
      }
    }
  }
  // The fixed leaf test has no variant for an MLC travelling along Y: its Y jaws at 120 and 125 mm
  // lie beyond that linac's 110 mm, and it is refused there on every energy.
  EXPECT_EQ(plans, 304);
  ASSERT_EQ(refused.size(), 1u);
  const auto& [name, message] = *refused.begin();
  EXPECT_EQ(name, "Calvaro X07 FFF tab 1 pattern 4");
  EXPECT_EQ(QString::fromStdString(message),
            LanguageText(3103).arg(u"25103"_qs, u"MLCSoftEpid"_qs, u"0"_qs, LanguageText(3106).arg(u"Y1"_qs),
                                   FixedDisplayText(120, 2), FixedDisplayText(110, 2)));
}

// The most a beam may carry is the most the MU box takes, 9999 MU, counted as the writer adds the
// segments up: a beam reaching it exactly, whichever way, is kept; one above it is refused by a
// message naming the beam and its meterset. The sliding window and the breathing window at the
// limit carry it to the last bit, not a rounding error above it.
TEST_F(DeliveryLimitsPlans, AMetersetAboveTheLargestMUIsRefusedByName) {
  auto m = default_linacs::Talvex();
  const struct Row {
    const char* what;
    int32_t tab, pattern;
    const char* mu;
    int32_t segments;  // of the small-MU page
    bool arc;
    const char* refused;  // the meterset as the refusal names it, in full; none: kept
  } rows[] = {
      {"an open field of 9999 MU", 0, 8, "9999", 0, false, nullptr},
      {"one small-MU segment of 9999 MU", 1, 3, "9999", 1, false, nullptr},
      {"25 small-MU segments of 399 MU", 1, 3, "399", 25, false, nullptr},
      {"25 small-MU segments of 9999 MU", 1, 3, "9999", 25, false, "249975.00"},
      {"1000 small-MU segments of 10 MU", 1, 3, "10", 1000, false, "10000.00"},
      {"a sliding window of 9999 MU", 2, 0, "9999", 0, false, nullptr},
      {"a sliding window of 9999 MU over an arc", 2, 0, "9999", 0, true, nullptr},
      {"a breathing window of three phases of 3333 MU", 2, 6, "3333", 0, false, nullptr},
      {"a breathing window of three phases of 3333.5 MU", 2, 6, "3333.5", 0, true, "10000.50"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto in = Inputs(*m, r.tab, r.pattern);
    in.Edit3 = QString::fromLatin1(r.mu);
    in.FSgm = r.segments;
    if (r.tab == 2) in.FSize = {200, 220};  // the dynamic defaults: ten windows, as a user starts
    if (r.arc) {
      in.FjeArc = true;
      in.Edit1 = u"181"_qs;
      in.Edit4 = u"179"_qs;
      in.ArcCW = true;
    }
    ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
    const QString message = DeliveryLimitsMessage(*plan);
    if (!r.refused) {
      EXPECT_TRUE(message.isEmpty()) << message.toStdString();
      continue;
    }
    const QString total = QString::fromLatin1(r.refused).replace(u'.', QLocale().decimalPoint().at(0));
    EXPECT_EQ(message, LanguageText(3198).arg(QString::number(Beam().Cislo_p()), Beam().Nazev_p(), total, u"9999"_qs));
  }
}

namespace {

// The window whose plan, once built for Send, is changed by the test: what no edit can type any
// more reaches the limits check all the same.
class ChangedPlanForm : public TQuolvaneForm {
 public:
  using TQuolvaneForm::TQuolvaneForm;
  std::function<void(TOzarovaciPlan&)> change;

 protected:
  bool VytvorExportniPlan() override {
    const bool built = TQuolvaneForm::VytvorExportniPlan();
    if (built && OzarPlan && change) change(*OzarPlan);
    return built;
  }
};

// Every file the window saved under the working directory.
QStringList SavedPlans() {
  QStringList out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(QDir::currentPath().toStdString())) {
    if (e.is_regular_file() && e.path().filename().string().rfind("RTP_", 0) == 0) {
      out << QString::fromStdString(e.path().string());
    }
  }
  return out;
}

using DeliveryLimitsWindow = SendSaveFixture;

// A beam whose meterset is zero, negative, NaN or infinite or above 9999 MU, or a unit whose dose
// rate is set outside 1 to 10000 MU/min, made directly in the plan the window built or typed as
// the user types it (25 segments of 9999 MU): Send and Save refuse it with a box naming the beam
// and the value and one log line; nothing is written, nothing is queued for the association. The
// same plan unchanged is saved, and so is the small-MU page a little below the limit.
TEST_F(DeliveryLimitsWindow, NoMetersetOrDoseRateOutOfRangeIsNeitherSentNorSaved) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const auto mu = [](double v) {
    return [v](TOzarovaciPlan& p) { p.Pole(0)->MU_Time_p()->MUo = v; };
  };
  const auto segmentMU = [](double v) {
    return [v](TOzarovaciPlan& p) {
      TIMRTSequence& s = *p.Pole(0)->IMRTSequence_p();
      for (float& m : s.MUs) m = float(v);
    };
  };
  // A meterset above the limit is named in full: 249975.00, not 2.4998E+05.
  const auto InFull = [](double v) { return QString::number(v, 'f', 2).replace(u'.', QLocale().decimalPoint().at(0)); };
  const auto rate = [](double v) {
    return [v](TOzarovaciPlan& p) { p.Pole(0)->OzrJed_p()->setRepRate_p(v); };
  };
  // The refusal names the beam and either its meterset (text 3196, or 3198 above the most a beam
  // may carry) or its dose rate (3197). A case with MU typed types them into the window's MU box.
  const struct Case {
    const char* what;
    int tab, pattern;
    std::function<void(TOzarovaciPlan&)> change;
    TextNumber text;
    double value;
    const char* typed = nullptr;
  } cases[] = {
      {"zero MU", 0, 0, mu(0), 3196, 0},
      {"negative MU", 0, 0, mu(-100), 3196, -100},
      {"NaN MU", 0, 0, mu(nan), 3196, nan},
      {"infinite MU", 0, 0, mu(inf), 3196, inf},
      {"a static segment of NaN MU", 1, 3, [](TOzarovaciPlan& p) { p.Pole(0)->IMRTSequence_p()->MUs[3] = float(nan); },
       3196, nan},
      {"dynamic segments of 0 MU", 2, 0, segmentMU(0), 3196, 0},
      {"dynamic segments adding up to -1 MU", 2, 0,
       [segmentMU](TOzarovaciPlan& p) {
         segmentMU(0)(p);
         p.Pole(0)->IMRTSequence_p()->MUs[1] = -1;
       },
       3196, -1},
      {"dose rate 99999", 0, 0, rate(99999), 3197, 99999},
      {"dose rate 0.5", 0, 0, rate(0.5), 3197, 0.5},
      {"dose rate -600", 0, 0, rate(-600), 3197, -600},
      {"dose rate NaN", 0, 0, rate(nan), 3197, nan},
      {"a hundredth of a MU above 9999", 0, 0, mu(9999.01), 3198, 9999.01},
      {"dynamic control points adding up to 10000 MU", 2, 0,
       [segmentMU](TOzarovaciPlan& p) {
         segmentMU(0)(p);
         p.Pole(0)->IMRTSequence_p()->MUs[1] = 10000;
       },
       3198, 10000},
      // The small-MU page as the user fills it: 25 segments of the largest MU the box takes.
      {"25 segments of 9999 MU typed", 1, 3, nullptr, 3198, 25 * 9999.0, "9999"},
  };
  ChangedPlanForm& w = StartWithPhantom<ChangedPlanForm>();
  w.Edit5->setText(u"104"_qs);
  send_save::RefusingPort nobody;  // were anything sent, the association would fail here instead
  SetDestination(w, u"NOBODY"_qs, nobody.port());

  // Unchanged, the plan is saved: the cases below differ from it only in what they change. So is
  // the small-MU page at 25 segments of 399 MU: 9975 MU, just below the most a beam may carry.
  w.CheckBox1->setChecked(true);
  w.BitBtn1Click();
  ASSERT_EQ(SavedPlans().size(), 1) << Status(w).toStdString();
  QFile::remove(SavedPlans().at(0));
  ChoosePattern(w, 1, 3);
  send_save::TypeOver(w.Edit3, u"399"_qs);
  send_save::Leave(w.Edit3);
  Pump();
  desktop_.Reset();
  w.BitBtn1Click();
  EXPECT_TRUE(desktop_.messages().empty()) << desktop_.messages()[0].Text.toStdString();
  ASSERT_EQ(SavedPlans().size(), 1) << Status(w).toStdString();
  EXPECT_EQ(BeamMeterset(*w.OzarPlan->Pole(0)).Total(), 25 * 399.0);
  QFile::remove(SavedPlans().at(0));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (w.TabControl1->currentIndex() != c.tab || w.RadioGroup2->ItemIndex() != c.pattern) {
      w.change = nullptr;
      ChoosePattern(w, c.tab, c.pattern);
    }
    w.change = c.change;
    if (c.typed) {
      send_save::TypeOver(w.Edit3, QString::fromLatin1(c.typed));
      send_save::Leave(w.Edit3);
      Pump();
    }
    for (const bool save : {true, false}) {
      SCOPED_TRACE(save ? "Save" : "Send");
      w.CheckBox1->setChecked(save);
      w.KolExpDat.reset();
      desktop_.Reset();
      const qsizetype logged = LogLines().size();
      w.BitBtn1Click();
      ASSERT_NE(w.OzarPlan, nullptr);
      const TBeam& beam = *w.OzarPlan->Pole(0);
      const QString number = QString::number(beam.Cislo_p());
      const QString expected =
          c.text == 3196   ? LanguageText(3196).arg(number, beam.Nazev_p(), FixedDisplayText(c.value, 2))
          : c.text == 3198 ? LanguageText(3198).arg(number, beam.Nazev_p(), InFull(c.value), u"9999"_qs)
                           : LanguageText(3197).arg(number, beam.Nazev_p(), FixedDisplayText(c.value, 1), u"1"_qs, u"10000"_qs);
      ASSERT_EQ(desktop_.messages().size(), 1u) << Status(w).toStdString();
      EXPECT_EQ(desktop_.messages()[0].Text, expected);
      EXPECT_EQ(desktop_.messages()[0].Obr, 4);
      EXPECT_EQ(Status(w), expected);
      const QStringList log = LogLines().mid(logged);
      EXPECT_EQ(log, QStringList{u"Class: TQuolvanForm, method: BitBtn1Click; Error:"_qs + expected});
      EXPECT_TRUE(SavedPlans().isEmpty());
      EXPECT_EQ(w.KolExpDat, nullptr);
      EXPECT_TRUE(w.BitBtn1->isEnabled());
    }
  }
  Close(w);
}

}  // namespace
