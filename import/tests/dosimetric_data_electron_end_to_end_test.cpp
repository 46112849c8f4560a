// From measurement files to a working electron model: depth doses and profiles of known shape
// written as MC2 scans, the factor tables and the calibration go through the imports, the model
// is built from the imported data set, and its dose functions give the measurements back.
// CTest label: end-to-end
#include "beammodel/tests/electron_measured_data.h"
#include "geometry/tabulated_functions.h"
#include "import/tests/import_test_support.h"

#include <cmath>
#include <functional>

using namespace import_test;

namespace {

// One MC2 scan of an electron beam, written here and not by the converter under test.
QByteArray Scan(int n, const char* curveType, double inplane, double cross, double depth,
                const std::vector<std::pair<double, double>>& points) {
  QByteArray s = "\tBEGIN_SCAN  " + QByteArray::number(n) + "\r\n";
  auto tag = [&](const char* k, const QByteArray& v) { s += "\t\t" + QByteArray(k) + '=' + v + "\r\n"; };
  tag("SCAN_CURVETYPE", curveType);
  tag("LINAC", "Linac 1");
  tag("MODALITY", "EL");
  tag("ENERGY", "9.00");
  tag("INPLANE_AXIS_DIR", "TARGET_GUN");
  tag("CROSSPLANE_AXIS_DIR", "LEFT_RIGHT");
  tag("SSD", "1000.00");
  tag("WEDGE", "");
  tag("FIELD_INPLANE", QByteArray::number(inplane, 'f', 2));
  tag("FIELD_CROSSPLANE", QByteArray::number(cross, 'f', 2));
  tag("FIELD_TYPE", "RECTANGULAR");
  tag("GANTRY", "0.00");
  tag("COLL_ANGLE", "0.00");
  tag("SCAN_DIAGONAL", "NOT_DIAGONAL");
  if (depth >= 0) tag("SCAN_DEPTH", QByteArray::number(depth, 'f', 2));
  s += "\t\tBEGIN_DATA\r\n";
  for (const auto& [x, v] : points) s += "\t\t\t" + QByteArray::number(x, 'f', 2) + "\t\t" + QByteArray::number(v * 100, 'f', 5) + "\r\n";
  s += "\t\tEND_DATA\r\n\tEND_SCAN  " + QByteArray::number(n) + "\r\n";
  return s;
}

QByteArray File(const QByteArray& scans) {
  return "BEGIN_SCAN_DATA\r\n\tFORMAT=CC-Export V1.9\r\n" + scans + "END_SCAN_DATA\r\n";
}

class DosimetricDataElectronEndToEnd : public ImportTest {};

TEST_F(DosimetricDataElectronEndToEnd, ElectronModelFromMeasurementFiles) {
  using namespace electron_data;
  QByteArray depthDoses, profiles;
  int n = 0;
  for (double s : kFieldSizes) {
    std::vector<std::pair<double, double>> pts;
    for (double x = 0; x <= 70; x += 1) pts.emplace_back(x, DepthDose(s, x));
    depthDoses += Scan(++n, "PDD", s, s, -1, pts);
  }
  n = 0;
  for (int32_t h : kProfileDepths) {
    std::vector<std::pair<double, double>> pts;
    for (double x = -100.5; x <= 100.5; x += 1) pts.emplace_back(x, Profile(h, x));
    profiles += Scan(++n, "CROSSPLANE_PROFILE", kProfileField, kProfileField, h, pts);
  }
  const QString ddFile = Write("depth_doses.mcc", File(depthDoses));
  const QString prfFile = Write("profiles.mcc", File(profiles));
  const QString ofFile = Write("of.txt",
                               "Linac 1;E;9;Output factors table\n"
                               "Field size;4x4;6x6;10x10;15x15;20x20\n"
                               "OF;0.95;0.97;1.0;1.01;1.015\n");
  const QString aplFile = Write("apl.txt",
                                "Linac 1;E09;Output factors table\nApplicator;A10\nField size;10x10\nOF;1.0\nDmax;1.3\n");

  auto d = std::make_unique<TDozimetrickaData>("Linac 1", "E09", 9, elektrony, kSSD, 12, _SSDg);
  QString msg;
  ASSERT_TRUE(d->NactiKrivkyHD(PTW_MC2, ddFile, msg)) << msg.toStdString();
  ASSERT_TRUE(d->NactiProfiloveKrivky(PTW_MC2, prfFile, msg)) << msg.toStdString();
  ASSERT_TRUE(d->NactiTabulku(ofFile, OPF, msg)) << msg.toStdString();
  ASSERT_TRUE(d->NactiTabulkuOF_Apl(aplFile, msg)) << msg.toStdString();
  ASSERT_TRUE(d->NactiDavku(1.0, 45000));
  ASSERT_EQ(d->KolHD.Count(), int(kFieldSizes.size()));
  ASSERT_EQ(d->KolPrf.Count(), int(kProfileDepths.size()));
  const auto imported = d->Copy();
  ASSERT_TRUE(imported);

  Rig rig;
  error_output::Capture cap;
  ASSERT_TRUE(rig.Build(std::move(d))) << cap.all();
  const TModelZareniE& m = *rig.model;
  // Each imported depth dose through Dcp at the data set's SSD, from the surface to Rp.
  double worstDepthDose = 0;
  for (THD* c : imported->KolHD.Get_KolHD(QString())) {
    for (const THFunkceR& p : c->KrivkaHD) {
      if (p.x > kRp) break;
      const double sdl = kSSD + p.x;
      const double dcp = m.Dcp({c->VelikostPole, c->VelikostPole}, p.x, sdl, sdl / kSSD, false);
      worstDepthDose = std::max(worstDepthDose, std::fabs(dcp - p.f));
    }
  }
  EXPECT_LE(worstDepthDose, 0.01);
  // Each imported profile through AOR across the field edge, against the imported curve read
  // between its points (1 on the axis after the import's normalisation). The model's off-axis
  // ratio depends on where the point lies within its millimetre: at quarter millimetres it keeps
  // within 3 % of the maximum, at whole and half millimetres it is off by up to 5.3 % on the
  // steepest edge (10 mm deep), about half a millimetre of the edge's slope. That resolution is
  // the model's; the bounds below are the measured ones.
  double worstQuarter = 0, worstAll = 0;
  for (int32_t i = 0; i < imported->KolPrf.Count(); ++i) {
    const auto* p = imported->KolPrf.ItemAs<TProfilPole>(i);
    const int high = int(p->Krivka.size()) - 1;
    for (double x = -95; x <= 95; x += 0.25) {
      const double a = m.AOR({x, 0}, {kProfileField, kProfileField}, kSSD, p->Hloubka, false, 1, nullptr);
      const double err = std::fabs(a - InterpolateFunkceR(p->Krivka, high, x));
      worstAll = std::max(worstAll, err);
      if (std::fabs(x - std::floor(x) - 0.5) == 0.25) worstQuarter = std::max(worstQuarter, err);
    }
  }
  EXPECT_LE(worstQuarter, 0.03);
  EXPECT_LE(worstAll, 0.055);
  RecordProperty("worst_profile_quarter_mm", std::to_string(worstQuarter));
  RecordProperty("worst_profile", std::to_string(worstAll));
  RecordProperty("worst_depth_dose", std::to_string(worstDepthDose));
}

}  // namespace
