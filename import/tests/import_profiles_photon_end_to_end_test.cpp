// From measurement files to a working photon model: the depth doses, the field profiles and the
// factor tables of the known model M0 are written as a physicist's files by a writer of this
// test (not by the conversion under test), the imports read them into a new data set, the model
// is built from it and stored with its unit in a machine collection, and the model read back
// gives the imported depth dose back.

#include "beammodel/tests/beammodel_test_streams.h"
#include "beammodel/tests/commissioning_test_model.h"
#include "core/persistent.h"
#include "geometry/tabulated_functions.h"
#include "import/tests/import_test_support.h"
#include "machines/machine_collection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace import_test;
using namespace commissioning_test;

namespace {

// One photon MC2 scan of M0's unit; `depth` < 0 for a depth dose, values in per cent.
QByteArray Scan(int n, const char* curveType, TPointR field, int32_t depth, bool diagonal, const TFunkceR& points) {
  QByteArray s = "\tBEGIN_SCAN  " + QByteArray::number(n) + "\r\n";
  auto tag = [&](const char* k, const QByteArray& v) { s += "\t\t" + QByteArray(k) + '=' + v + "\r\n"; };
  tag("SCAN_CURVETYPE", curveType);
  tag("LINAC", "M0");
  tag("MODALITY", "X");
  tag("ENERGY", "6.00");
  tag("INPLANE_AXIS_DIR", "TARGET_GUN");
  tag("CROSSPLANE_AXIS_DIR", "LEFT_RIGHT");
  tag("SSD", QByteArray::number(kSsd) + ".00");
  tag("BLOCK", "");
  tag("WEDGE", "");
  tag("FIELD_INPLANE", QByteArray::number(field.Y, 'f', 2));
  tag("FIELD_CROSSPLANE", QByteArray::number(field.X, 'f', 2));
  tag("FIELD_TYPE", "RECTANGULAR");
  tag("GANTRY", "0.00");
  tag("COLL_ANGLE", "0.00");
  tag("SCAN_DIAGONAL", diagonal ? "FIRST_DIAGONAL" : "NOT_DIAGONAL");
  if (depth >= 0) tag("SCAN_DEPTH", QByteArray::number(depth) + ".00");
  s += "\t\tBEGIN_DATA\r\n";
  for (const THFunkceR& p : points) {
    s += "\t\t\t" + QByteArray::number(p.x, 'f', 2) + "\t\t" + QByteArray::number(p.f, 'f', 6) + "\r\n";
  }
  s += "\t\tEND_DATA\r\n\tEND_SCAN  " + QByteArray::number(n) + "\r\n";
  return s;
}

QByteArray File(const QByteArray& scans) {
  return "BEGIN_SCAN_DATA\r\n\tFORMAT=CC-Export V1.9\r\n" + scans + "END_SCAN_DATA\r\n";
}

// A factor table as typed by hand: square sides in centimetres against the factor.
QByteArray Table(const char* title, const char* row, const std::vector<double>& sidesCm, double (*f)(double)) {
  QByteArray sizes = "Field size", values = row;
  for (double s : sidesCm) {
    sizes += ';' + QByteArray::number(s) + 'x' + QByteArray::number(s);
    values += ';' + QByteArray::number(f(10 * s), 'f', 6);
  }
  return "M0;X;6;" + QByteArray(title) + "\n" + sizes + "\n" + values + "\n";
}

double PeakScatterBySide(double side) { return PeakScatter(side / std::sqrt(std::numbers::pi)); }
// The output-factor table starts with the zero field, whose factor is 0.
double OutputFactorOrZero(double side) { return side > 0 ? OutputFactor(side) : 0; }

// The dose on the axis at depth d of the open square field of side s at the surface, relative
// to nothing: primary with the beam's attenuation, scatter, inverse square.
double AxisDose(const TModelzareniX& m, double s, int32_t d) {
  const double e = s / 2;
  const auto map = VytvorFluencniMapu(m, TRozmeryPole{-e, e, e, -e}, nullptr, nullptr, nullptr, 2);
  if (!map) return std::numeric_limits<double>::quiet_NaN();
  const double F = double(kSsd) / (kSsd + d);
  const double S = m.ScrRad(d, {0, 0}, F, *map, 10);
  if (S < 0) return std::numeric_limits<double>::quiet_NaN();
  const double invSq = double(kSsd + m.Hm) / double(kSsd + d);
  return (m.PrRad(nullptr, d, {0, 0}, *map) + S) * invSq * invSq;
}

class ImportProfilesPhotonEndToEnd : public ImportTest {};

TEST_F(ImportProfilesPhotonEndToEnd, PhotonModelFromMeasurementFilesReproducesTheImportedDepthDose) {
  beammodel_test::TestStation station;
  // M0's unit without wedges, block tray or MLC: the open field is what this chain carries.
  M0 m0 = MakeM0();
  m0.unit().setSBD(0);
  ProfileSet set;
  set.block = false;
  const std::unique_ptr<TDozimetrickaData> truth = MakeProfileData(m0, set);

  QByteArray depthDoses, profiles;
  int n = 0;
  for (int32_t i = 0; i < truth->KolHD.Count(); ++i) {
    const THD* c = truth->KolHD.ItemAs<THD>(i);
    depthDoses += Scan(++n, "PDD", {c->VelikostPole, c->VelikostPole}, -1, false, c->KrivkaHD);
  }
  n = 0;
  for (int32_t i = 0; i < truth->KolPrf.Count(); ++i) {
    const TProfilPole* p = truth->KolPrf.ItemAs<TProfilPole>(i);
    TFunkceR percent = p->Krivka;
    for (THFunkceR& e : percent) e.f *= 100;
    profiles += Scan(++n, p->Osa == OsaY ? "INPLANE_PROFILE" : "CROSSPLANE_PROFILE", p->RozmeryPole, p->Hloubka,
                     p->Osa == Uhlopricka, percent);
  }
  const QString ddFile = Write("depth_doses.mcc", File(depthDoses));
  const QString prfFile = Write("profiles.mcc", File(profiles));
  const std::vector<double> psfSides = {0, 2, 4, 6, 8, 10, 15, 20, 30, 40};
  const std::vector<double> factorSides = {2, 4, 6, 10, 15, 20, 30, 40};
  const QString psf = Write("psf.txt", Table("Peak scatter table", "PSF", psfSides, PeakScatterBySide));
  const QString hsf = Write("hsf.txt", Table("Head scatter table", "HSF", factorSides, HeadScatter));
  std::vector<double> opfSides = factorSides;
  opfSides.insert(opfSides.begin(), 0);
  const QString opf = Write("opf.txt", Table("Output factors table", "OPF", opfSides, OutputFactorOrZero));

  auto d = std::make_unique<TDozimetrickaData>("M0", "X06", 6, X, kSsd, kHref, _SSDg);
  QString msg;
  ASSERT_TRUE(d->NactiKrivkyHD(PTW_MC2, ddFile, msg)) << msg.toStdString();
  ASSERT_TRUE(d->NactiProfiloveKrivky(PTW_MC2, prfFile, msg)) << msg.toStdString();
  ASSERT_TRUE(d->NactiTabulku(psf, PSF, msg)) << msg.toStdString();
  ASSERT_TRUE(d->NactiTabulku(hsf, HSF, msg)) << msg.toStdString();
  ASSERT_TRUE(d->NactiTabulku(opf, OPF, msg)) << msg.toStdString();
  ASSERT_TRUE(d->NactiDavku(kAbsoluteDose, 45000));
  ASSERT_EQ(d->KolHD.Count(), truth->KolHD.Count());
  ASSERT_EQ(d->KolPrf.Count(), truth->KolPrf.Count());
  const std::unique_ptr<THD> imported = d->KolHD.Get_CurveHD(100, QStringLiteral("None"));
  ASSERT_TRUE(imported);

  {
    error_output::Capture cap;
    std::unique_ptr<TVemraObject> dd = std::move(d);
    ASSERT_TRUE(m0.model().VytvoreniModeluSvazku(dd)) << cap.all();
  }

  // The unit with its model into a machine collection, written and read back.
  auto coll = std::make_unique<TKolekceOzarovacu>();
  coll->IDKolekce = "Radiotherapy";
  m0.machine->Nazev = "Linac M0";
  m0.machine->KolekceOzrJed.Add(std::move(m0.beam.unit));
  std::unique_ptr<TXOzarovac> machine = std::move(m0.machine);
  ASSERT_TRUE(coll->AddOzarovac(machine));
  ASSERT_TRUE(coll->Uloz());
  std::unique_ptr<TKolekceOzarovacu> back;
  {
    error_output::Capture cap;  // the station holds no correction table
    back = NacteniKolekceOzarovacu();
  }
  ASSERT_TRUE(back);
  TOzrJednotka* u = back->GetOzrJed("Linac M0", "X06");
  ASSERT_NE(u, nullptr);
  const auto* model = dynamic_cast<const TModelzareniX*>(u->ModelSvazku_p());
  ASSERT_NE(model, nullptr);

  // The reloaded model's axis dose of the 100 x 100 mm field relative to its maximum against
  // the imported depth dose relative to its own.
  std::vector<double> dose(301);
  for (int32_t z = 0; z <= 300; ++z) dose[size_t(z)] = AxisDose(*model, 100, z);
  const double top = *std::max_element(dose.begin(), dose.end());
  double importedTop = 0;
  for (const THFunkceR& p : imported->KrivkaHD) importedTop = std::max(importedTop, p.f);
  const int high = int(imported->KrivkaHD.size()) - 1;
  double worst = 0;
  for (int32_t z = 10; z <= 250; ++z) {
    const double measured = InterpolateFunkceR(imported->KrivkaHD, high, z) / importedTop;
    worst = std::max(worst, std::abs(dose[size_t(z)] / top - measured));
  }
  RecordProperty("worst_depth_dose", std::to_string(worst));
  EXPECT_LE(worst, 0.01);
}

}  // namespace
