#pragma once
// The generator in a test: the shared phantom built once, a default linac, the parameter record
// with the pattern defaults a test starts from, and the event-log lines of a run collected.

#include "app/test_plan_generator.h"
#include "app/tests/generator_pattern_defaults.h"
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/desktop.h"
#include "ct/tests/phantom_study.h"
#include "machines/segment_sequence.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

class TestPlanGenerator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!study_) study_ = phantom_study::Build().release();
  }

  void SetUp() override { QuietDesktop().Reset(); }

  // The parameter record for machine m (its first unit), family tab and pattern.
  TGeneratorInputs Inputs(TXOzarovac& m, int32_t tab, int32_t pattern, int32_t unit = 0) {
    TGeneratorInputs in;
    in.Tab = tab;
    in.Pattern = pattern;
    in.PatternName = u"Test pattern"_qs;
    in.Ozar = &m;
    in.OzrJed = m.Svazek(unit);
    in.CTStudie = study_;
    in.Edit1 = u"0"_qs;
    in.Edit2 = u"0"_qs;
    in.Edit3 = u"100"_qs;
    in.Edit4 = u"0"_qs;
    in.FSize = {100, 100};
    in.GapW = 20;
    in.DoseRate = 600;
    in.FSgm = 25;
    return in;
  }

  // The parameter record of one row of the pattern defaults on machine m.
  TGeneratorInputs Inputs(TXOzarovac& m, const pattern_defaults::Row& r) {
    TGeneratorInputs in = Inputs(m, r.tab, r.pattern);
    in.Edit1 = QString::fromLatin1(r.gantry);
    in.Edit2 = QString::fromLatin1(r.collimator);
    in.Edit3 = QString::fromLatin1(r.mu);
    in.FSize = {r.x, r.y};
    in.GapW = r.gap;
    in.FSgm = r.sgm;
    return in;
  }

  bool Run(const TGeneratorInputs& in) {
    out = TGeneratorOutputs{};
    return VytvorExportniPlan(in, plan, out, [this](const QString& line) { log << line; });
  }

  TBeam& Beam(int32_t i = 0) {
    TBeam* b = plan ? plan->Pole(i) : nullptr;
    if (!b) throw std::runtime_error("no beam");
    return *b;
  }
  TIMRTSequence& Seq(int32_t i = 0) { return *Beam(i).IMRTSequence_p(); }

  static inline TCTStudy* study_ = nullptr;  // shared by every test, never freed
  std::unique_ptr<TOzarovaciPlan> plan;
  TGeneratorOutputs out;
  QStringList log;
};
