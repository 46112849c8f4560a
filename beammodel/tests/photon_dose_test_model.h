#pragma once
// A photon beam model for the dose tests whose TAR table is filled from an analytic function of
// depth and field radius, owned by a treatment unit. The model goes through its own record once
// (an old "3.0: photons" model without a stored largest radius), which is how a model gets its
// 250 mm TAR radius and its build-up depth outside the builder. By default the model holds what
// the first dose tests read; CompleteOptions adds what a whole calculation reads (beam quality,
// output and wedge factors, calibration, reference-depth TAR, correction table). Shared by the
// tests and the benchmark, so it throws instead of asserting.

#include "beammodel/dosimetric_data.h"
#include "beammodel/photon_dose.h"
#include "beammodel/tests/fluence_test_model.h"
#include "beammodel/wedge_config_records.h"
#include "core/accessories.h"
#include "core/clock.h"
#include "core/stream.h"
#include "machines/treatment_unit.h"

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>

namespace photon_dose_test {

inline constexpr int kHm = 15;       // depth of dose maximum, mm; build-up depth Round(13.125) = 13
inline constexpr int kColumns = 26;  // radii 0, 10, ..., 250 mm

// Zero-field TAR of the attenuation mu (per mm): a build-up to the maximum at 15 mm, then
// exponential attenuation.
inline double AttenuatedTAR0(int d, double mu) {
  const double att = std::exp(-mu * (d - kHm));
  return d >= kHm ? att : att * (0.3 + 0.7 * d / kHm);
}
inline double AnalyticTAR0(int d) { return AttenuatedTAR0(d, 0.005); }

// Scatter-air ratio of a circular field of radius r (mm) at depth d (mm).
inline double AnalyticSAR(int d, double r) { return 0.6 * d / (d + 50.0) * std::exp(-0.002 * d) * (1 - std::exp(-r / 70)); }

inline double AnalyticTAR(int d, double r) { return AnalyticTAR0(d) + AnalyticSAR(d, r); }

// The TAR of a 6 MV beam of quality TPR20/10 0.670: the same scatter, attenuated at 0.00544 per
// mm, which puts the TARs at 200 and 100 mm of the 100 x 100 mm field (radius 56.4 mm, read
// between the 50 and 60 mm columns) in the ratio 0.670.
inline constexpr double kQualityAttenuation = 0.00544;
inline constexpr double kQualityTPR = 0.67;
inline double QualityTAR(int d, double r) { return AttenuatedTAR0(d, kQualityAttenuation) + AnalyticSAR(d, r); }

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
  int32_t sad = 1000;  // source-axis distance given to the unit
  // What a whole calculation needs besides, each absent unless asked for (CompleteOptions asks
  // for all of them).
  TFunkceR outputFactors;  // output factors by equivalent radius
  bool wedges = false;     // data of kExternalWedge and kInternalWedge, and the filters on the unit
  // Calibration: Gy per 100 MU (per minute for a source) in the 100 x 100 mm reference field,
  // dated `calibrated` (OLE date), or the clock's now when not given.
  double absoluteDose = -1;
  std::optional<double> calibrated;
  bool tarAtReferenceDepth = false;  // the TAR at the reference depth by square field side
  // The correction table made from the correction-table file of the current station (the model
  // then also has its attenuation and effective energy); the install throws when none results.
  bool correctionTable = false;
};

// Head-scatter factors rising with the equivalent field radius r (mm), 1 for the 100 x 100 mm
// field (r = 56.4 mm).
inline double AnalyticHSF(double r) { return (0.94 + 0.06 * (1 - std::exp(-r / 60))) / (0.94 + 0.06 * (1 - std::exp(-56.4 / 60))); }
inline TFunkceR HeadScatterTable() {
  TFunkceR t;
  for (int r = 0; r <= 250; r += 5) t.push_back({double(r), AnalyticHSF(r)});
  return t;
}

// Equivalent radius (mm) of the 100 x 100 mm reference field: the circle of the same area, as the
// monitor-unit calculation takes it.
inline const double kReferenceRadius = 100 / std::sqrt(std::numbers::pi);

// Output factors rising with the equivalent field radius r (mm), 1 in the reference field.
inline double AnalyticOF(double r) { return (0.8 + 0.25 * (1 - std::exp(-r / 50))) / (0.8 + 0.25 * (1 - std::exp(-kReferenceRadius / 50))); }
// Every 5 mm from 0 to 250 mm, and the reference radius itself, so that the interpolated factor
// of the reference field is exactly 1.
inline TFunkceR OutputFactorTable() {
  TFunkceR t;
  for (int r = 0; r <= 250; r += 5) {
    if (r - 5 < kReferenceRadius && kReferenceRadius < r) t.push_back({kReferenceRadius, 1.0});
    t.push_back({double(r), AnalyticOF(r)});
  }
  return t;
}

// The two wedges: an external 45 degree wedge and an internal 60 degree one, each with its data
// in the model and its filter on the unit.
inline const QString kExternalWedge = QStringLiteral("EW45");
inline const QString kInternalWedge = QStringLiteral("IW60");
inline double WedgeAngle(const QString& code) { return code == kInternalWedge ? 60 : 45; }
// Wedge factors rising slowly with the equivalent radius r (mm): scatter from the thin end.
inline double AnalyticWF(const QString& code, double r) {
  return (code == kInternalWedge ? 0.28 : 0.48) + 0.04 * (1 - std::exp(-r / 80));
}
// The fluence along the wedge direction falls as the wedge thickens: exp(-mu x tan(angle)).
inline std::unique_ptr<TDataKln> WedgeData(const QString& code) {
  const double tg = std::tan(WedgeAngle(code) * std::numbers::pi / 180);
  auto K = fluence_test::WedgeData(code, fluence_test::Table(-200, 200, 10, [tg](double x) { return std::exp(-0.005 * x * tg); }));
  K->WFs.clear();
  for (int r = 0; r <= 250; r += 10) K->WFs.push_back({double(r), AnalyticWF(code, r)});
  return K;
}
inline std::unique_ptr<TKlFiltr> WedgeFilter(const QString& code) {
  return std::make_unique<TKlFiltr>(fluence_test::Wedge(code == kInternalWedge ? Interni : Externi, code, WIN, WedgeAngle(code)));
}

// The analytic model with every part a whole calculation reads: the TAR of TPR20/10 0.670, output
// and head-scatter factors, both wedges, 1 Gy per 100 MU (per minute for Co-60 and Cs-137) dated
// by the clock, the TAR at the reference depth and the correction table of the current station.
inline ModelOptions CompleteOptions(TZareni zareni = X) {
  ModelOptions o;
  o.zareni = zareni;
  o.tar = QualityTAR;
  o.hsf = HeadScatterTable();
  o.outputFactors = OutputFactorTable();
  o.wedges = true;
  o.absoluteDose = 1;
  o.tarAtReferenceDepth = true;
  o.correctionTable = true;
  return o;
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
  unit.setSAD_p(o.sad);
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
  m.OutputFac = o.outputFactors;
  if (o.wedges) {
    for (const QString& code : {kExternalWedge, kInternalWedge}) m.DataKlinu.Add_DataKln(WedgeData(code));
  }
  if (o.absoluteDose > 0) {
    auto a = std::make_unique<TAbsDavka>();
    a->D = o.absoluteDose;
    a->Datum = o.calibrated ? *o.calibrated : DateTimeToOle(vemra_clock::Now());
    m.AbsDavka = std::move(a);
  }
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
  if (o.tarAtReferenceDepth) loaded->VypocetTabulky_TAR_Href();
  if (o.correctionTable) {
    loaded->SetMi();
    if (!loaded->TabulkaProGETAR) throw EVemraError("No correction table for the test model");
  }
  if (o.wedges) {
    for (const QString& code : {kExternalWedge, kInternalWedge}) unit.Kliny_Aplikatory.Add(WedgeFilter(code));
  }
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
