#pragma once
// A photon beam model for the dose tests whose TAR table is filled from an analytic function of
// depth and field radius, owned by a treatment unit. The model goes through its own record once
// (an old "3.0: photons" model without a stored largest radius), which is how a model gets its
// 250 mm TAR radius and its build-up depth outside the builder. Shared by the tests and the
// benchmark, so it throws instead of asserting.

#include "beammodel/dosimetric_data.h"
#include "beammodel/photon_dose.h"
#include "core/stream.h"
#include "machines/treatment_unit.h"

#include <cmath>
#include <functional>
#include <memory>

namespace photon_dose_test {

inline constexpr int kHm = 15;       // depth of dose maximum, mm; build-up depth Round(13.125) = 13
inline constexpr int kColumns = 26;  // radii 0, 10, ..., 250 mm

// Zero-field TAR: a build-up to the maximum at 15 mm, then exponential attenuation.
inline double AnalyticTAR0(int d) {
  const double att = std::exp(-0.005 * (d - kHm));
  return d >= kHm ? att : att * (0.3 + 0.7 * d / kHm);
}

// Scatter-air ratio of a circular field of radius r (mm) at depth d (mm).
inline double AnalyticSAR(int d, double r) { return 0.6 * d / (d + 50.0) * std::exp(-0.002 * d) * (1 - std::exp(-r / 70)); }

inline double AnalyticTAR(int d, double r) { return AnalyticTAR0(d) + AnalyticSAR(d, r); }

// Jaw-edge profile: a narrow logistic penumbra from the transmission to 1, 81 points.
inline TFunkceR EdgeProfile(double transmission = 0.01) {
  TFunkceR p;
  for (int x = -40; x <= 40; ++x) p.push_back({double(x), transmission + (1 - transmission) / (1 + std::exp(-x / 1.5))});
  return p;
}

// Block-edge profile against the distance into the block (mm, negative outside): from 1 in the
// open field to the transmission behind the block, 81 points.
inline TFunkceR BlockEdgeProfile(double transmission = 0.05) {
  TFunkceR p;
  for (int x = -40; x <= 40; ++x) p.push_back({double(x), transmission + (1 - transmission) / (1 + std::exp(x / 1.5))});
  return p;
}

struct ModelOptions {
  TZareni zareni = X;
  VTGeometrieExpDat geometry = _SADg;
  int32_t ssd = 1000;
  int32_t href = 100;
  std::function<double(int, double)> tar = AnalyticTAR;  // (depth, radius)
  std::vector<double> opModF = std::vector<double>(301, 1.0);
  bool derivedTables = true;  // primary kernel and scatter ring table
  const TDozimetrickaData* measuredData = nullptr;  // stored with the model when given
  TFunkceR hsf;  // head-scatter factors by equivalent radius; none unless given
};

// Head-scatter factors rising with the equivalent field radius r (mm), 1 for the 100 x 100 mm
// field (r = 56.4 mm).
inline double AnalyticHSF(double r) { return (0.94 + 0.06 * (1 - std::exp(-r / 60))) / (0.94 + 0.06 * (1 - std::exp(-56.4 / 60))); }
inline TFunkceR HeadScatterTable() {
  TFunkceR t;
  for (int r = 0; r <= 250; r += 5) t.push_back({double(r), AnalyticHSF(r)});
  return t;
}

// A treatment unit that owns the test model.
struct TestBeam {
  std::unique_ptr<TOzrJednotka> unit;
  TModelzareniX& model() const { return static_cast<TModelzareniX&>(*unit->ModelSvazku); }
};

// Gives `unit` the test model (and the options' radiation, distances and data geometry); the
// unit may belong to a machine, which keeps its name, code and collimator.
inline void InstallModel(TOzrJednotka& unit, const ModelOptions& o = {}) {
  unit.setZareni_p(o.zareni);
  unit.setSSDr(o.ssd);
  unit.setSAD_p(1000);
  unit.setHref_p(o.href);
  unit.setGED_p(o.geometry);

  TModelzareniX m;
  m.Verse = "3.0: photons";  // saved with a 250 mm radius
  m.Hm = kHm;
  m.TAR.assign(551, std::vector<double>(kColumns));
  for (int d = 0; d <= 550; ++d) {
    for (int j = 0; j < kColumns; ++j) m.TAR[size_t(d)][size_t(j)] = o.tar(d, 10.0 * j);
  }
  m.OpModF = o.opModF;
  m.FieldEdges = std::make_unique<TFPrfL_Svazek>();
  m.FieldEdges->Add_FPrfL(TPointR{100, 100}, EdgeProfile(), EdgeProfile());
  m.MFBloku = std::make_unique<TFPrfMLC_B>();  // so that blocked beams get a map
  m.MFBloku->FPrf = BlockEdgeProfile();
  TStreamWriter w;
  m.Save(w);
  QByteArray record = w.bytes();
  if (o.measuredData) {
    // Without measured data, building records and correction table the record ends with three
    // Int32 zeros: the measured-data flag, the record count and the end word. The measured data
    // go behind a flag 1 in place of the first.
    TStreamWriter d;
    d.write<int32_t>(1);
    o.measuredData->Save(d);
    d.write<int32_t>(0);
    d.write<int32_t>(0);
    record = record.left(record.size() - 12) + d.bytes();
  }
  TStreamReader r(record);
  auto loaded = TModelzareniX::Load(r);
  loaded->setOwner_p(&unit);
  if (o.derivedTables) {
    if (!loaded->VypocetTabulky_dPr()) throw EVemraError("No primary kernel for the test model");
    loaded->VypocetTab_dSAR();
  }
  if (!o.hsf.empty()) loaded->setHSF_p(o.hsf);
  unit.setModelSvazku_p(std::move(loaded));
}

inline TestBeam MakeBeam(const ModelOptions& o = {}) {
  TestBeam b{std::make_unique<TOzrJednotka>()};
  b.unit->setID("X06");
  InstallModel(*b.unit, o);
  return b;
}

// A map over the rectangle (left, top, right, bottom edges, mm) with square cells, every cell
// holding `value`.
inline TFluencniMapa UniformMap(double left, double top, double right, double bottom, double grid, double value) {
  TFluencniMapa m(TRozmeryPole{left, right, top, bottom}, grid);
  for (auto& row : m.Mapa) std::fill(row.begin(), row.end(), value);
  return m;
}

// A map holding 1 inside the square field of side s centred on the axis and 0 outside it,
// widened by 40 mm as the model's maps are.
inline TFluencniMapa SquareFieldMap(double s, double grid) {
  TFluencniMapa m = UniformMap(-s / 2 - 40, s / 2 + 40, s / 2 + 40, -s / 2 - 40, grid, 0);
  for (size_t i = 0; i < m.Mapa.size(); ++i) {
    for (size_t j = 0; j < m.Mapa[i].size(); ++j) {
      const TPointR c = m.GetPoint(int32_t(i), int32_t(j));
      if (std::abs(c.X) < s / 2 && std::abs(c.Y) < s / 2) m.Mapa[i][j] = 1;
    }
  }
  return m;
}

}  // namespace photon_dose_test
