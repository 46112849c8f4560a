#pragma once
// Plans of every kind of beam the acceptance tests write, for the peer checks of written RT Plans:
// static open fields, a 4 x 4 grid of gantry and collimator angles, a 20-segment static sequence,
// a 50-point dynamic sequence, a dynamic arc, an internal wedge and the motorised wedge on a linac
// with back-up jaws ("Talvex") and on one without ("Ostrel HD").

#include "dicom/tests/rtplan_test_support.h"
#include "machines/segment_sequence.h"

#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace rtplan_beams {

constexpr double kRad = std::numbers::pi / 180.0;

// A beam of the plan's unit with jaws w x w, its leaves opened to them.
inline TBeam& OpenBeam(rtplan_test::PlanOnPhantom& p, int32_t number, double w, double mu) {
  TBeam& b = p.AddBeam(number, mu);
  b.setRozmeryPole_p({w, w, w, w});
  b.MLCPodleClon(-1);
  return b;
}

// n segments: a sliding strip (dynamic) or shrinking squares (static), gantry from `gantry`
// stepping `step` degrees per segment.
inline void Segments(TBeam& b, bool dynamic, int n, double gantry, double step) {
  b.setIMRTSequence_p(std::make_unique<TIMRTSequence>(dynamic));
  const TKolimace original = b.Kolimace_p();
  for (int k = 0; k < n; ++k) {
    TKolimace kol = original;
    if (dynamic) {
      kol.Rozmer = {60.0 - 2.0 * k, -40.0 + 2.0 * k, 50, 50};
      if (kol.Rozmer.X1 + kol.Rozmer.X2 < 20) kol.Rozmer = {20.0 - k % 10, double(k % 10), 50, 50};
    } else {
      const double w = 100.0 - 4.0 * k;
      kol.Rozmer = {w, w, w, w};
    }
    b.Kolimace = kol;
    PTMLK leaves;
    if (b.MLeaf_p()) {
      b.MLCPodleClon(-1);
      leaves = b.MLeaf_p()->TMLK;
    }
    b.IMRTSequence_p()->AddSegment(kol, leaves, float((gantry + step * k) * kRad), 1, 1, dynamic ? 2.0 : 5.0, 0, 0);
  }
  b.Kolimace = original;
  b.MLCPodleClon(-1);
}

struct Kind {
  std::string name;
  std::function<std::unique_ptr<TXOzarovac>()> machine;
  QString unit;
  std::function<void(rtplan_test::PlanOnPhantom&)> build;
};

inline std::vector<Kind> Kinds() {
  std::vector<Kind> kinds;
  const auto talvex = [] { return default_linacs::Talvex(); };
  const auto ostrel = [] { return default_linacs::OstrelHD(); };
  for (const auto& [form, machine] : {std::pair{std::string("backup"), std::function(talvex)},
                                      std::pair{std::string("nobackup"), std::function(ostrel)}}) {
    kinds.push_back({"static-" + form, machine, QStringLiteral("X06"), [](rtplan_test::PlanOnPhantom& p) {
                       OpenBeam(p, 1, 50, 100);
                       TBeam& b = OpenBeam(p, 2, 30, 50);
                       b.setTvar_p(_asymetricke);
                     }});
    kinds.push_back({"angles-" + form, machine, QStringLiteral("X06"), [](rtplan_test::PlanOnPhantom& p) {
                       int n = 1;
                       for (double g : {0.0, 90.0, 180.0, 270.0}) {
                         for (double c : {0.0, 45.0, 90.0, 359.96}) {
                           TBeam& b = OpenBeam(p, n++, 40, 20);
                           b.SetUhly(g * kRad, g * kRad, 0, c * kRad);
                         }
                       }
                     }});
    kinds.push_back({"segments20-" + form, machine, QStringLiteral("X06"), [](rtplan_test::PlanOnPhantom& p) {
                       Segments(OpenBeam(p, 1, 100, 100), false, 20, 0, 0);
                     }});
    kinds.push_back({"dynamic50-" + form, machine, QStringLiteral("X06"), [](rtplan_test::PlanOnPhantom& p) {
                       Segments(OpenBeam(p, 1, 60, 100), true, 50, 0, 0);
                     }});
    kinds.push_back({"arc-" + form, machine, QStringLiteral("X06"), [](rtplan_test::PlanOnPhantom& p) {
                       TBeam& b = OpenBeam(p, 1, 60, 100);
                       b.setTechnikaOzareni_p(KYV);
                       b.ApplyAngles(-60 * kRad, 60 * kRad, 0, 0, 1);
                       Segments(b, true, 30, -60, 4);
                     }});
    kinds.push_back({"wedges-" + form, machine, QStringLiteral("X06"), [](rtplan_test::PlanOnPhantom& p) {
                       TBeam& in = OpenBeam(p, 1, 50, 30);
                       auto w = std::make_unique<TKlFiltr>();
                       w->DruhKlinu = Interni;
                       w->Kod = QStringLiteral("W60");
                       w->wa = 60;
                       in.setKlin_p(std::move(w));
                       in.MU_Time_p()->MUw = 70;
                       TBeam& z = OpenBeam(p, 2, 50, 40);
                       auto motorised = default_linacs::MotorisedWedge();
                       motorised->Pozice = WRight;
                       z.setKlin_p(std::move(motorised));
                       z.MU_Time_p()->MUw = 100;
                     }});
  }
  return kinds;
}

}  // namespace rtplan_beams
