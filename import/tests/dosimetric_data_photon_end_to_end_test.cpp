// From measurement files to a working photon model: the depth doses, the field profiles and the
// factor tables of the known model M0 are written as a physicist's files by a writer of this
// test (not by the conversion under test), the imports read them into a new data set, the model
// is built from it and stored with its unit in a machine collection, and the model read back
// gives the imported depth dose back. The whole unit adds its wedges (their profiles, depth dose
// and factor table), the block-field profile and the MLC-field profiles, and the model read back
// gives those measurements back too.
// CTest label: end-to-end
#include "beammodel/tests/beammodel_test_streams.h"
#include "beammodel/tests/commissioning_wedges.h"
#include "core/persistent.h"
#include "geometry/tabulated_functions.h"
#include "import/tests/import_test_support.h"
#include "machines/leaf_positions.h"
#include "machines/machine_collection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace import_test;
using namespace commissioning_test;

namespace {

// One photon MC2 scan of M0's unit; `depth` < 0 for a depth dose, values in per cent. An open
// field's wedge is "None" or empty; `block` is the BLOCK tag ("block", "MLC" or empty).
QByteArray Scan(int n, const char* curveType, TPointR field, int32_t depth, bool diagonal, const TFunkceR& points,
                const QString& wedge = QString(), const char* block = "") {
  QByteArray s = "\tBEGIN_SCAN  " + QByteArray::number(n) + "\r\n";
  auto tag = [&](const char* k, const QByteArray& v) { s += "\t\t" + QByteArray(k) + '=' + v + "\r\n"; };
  tag("SCAN_CURVETYPE", curveType);
  tag("LINAC", "M0");
  tag("MODALITY", "X");
  tag("ENERGY", "6.00");
  tag("INPLANE_AXIS_DIR", "TARGET_GUN");
  tag("CROSSPLANE_AXIS_DIR", "LEFT_RIGHT");
  tag("SSD", QByteArray::number(kSsd) + ".00");
  tag("BLOCK", block);
  tag("WEDGE", wedge == QLatin1String("None") ? QByteArray() : wedge.toLatin1());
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

// The same table from measured entries (square side in mm against the factor).
QByteArray Table(const char* title, const char* row, const TFunkceR& bySide) {
  QByteArray sizes = "Field size", values = row;
  for (const THFunkceR& e : bySide) {
    const QByteArray cm = QByteArray::number(e.x / 10);
    sizes += ';' + cm + 'x' + cm;
    values += ';' + QByteArray::number(e.f, 'f', 6);
  }
  return "M0;X;6;" + QByteArray(title) + "\n" + sizes + "\n" + values + "\n";
}

// The wedge-factor file: one block per wedge, its code, its square sides and its factors.
QByteArray WedgeTable(const TKolKlFakt& k) {
  QByteArray t = "M0;X;6;Wedge factors\n";
  for (int32_t i = 0; i < k.Count(); ++i) {
    const TKlFaktory* w = k.ItemAs<TKlFaktory>(i);
    QByteArray sizes = "Field size", values = "wf";
    for (const THFunkceR& e : w->Faktory) {
      const QByteArray cm = QByteArray::number(e.x / 10);
      sizes += ';' + cm + 'x' + cm;
      values += ';' + QByteArray::number(e.f, 'f', 6);
    }
    t += "\n" + w->KodKlinu.toLatin1() + "\n" + sizes + "\n" + values + "\n";
  }
  return t;
}

double PeakScatterBySide(double side) { return PeakScatter(side / std::sqrt(std::numbers::pi)); }
// The output-factor table starts with the zero field, whose factor is 0.
double OutputFactorOrZero(double side) { return side > 0 ? OutputFactor(side) : 0; }

// The dose on the axis at depth d of the square field of side s at the surface, open or under
// the wedge (as it stands in the beam), relative to nothing: primary with the beam's
// attenuation, scatter, inverse square.
double AxisDose(const TModelzareniX& m, double s, int32_t d, const TKlFiltr* wedge = nullptr) {
  const double e = s / 2;
  const auto map = VytvorFluencniMapu(m, TRozmeryPole{-e, e, e, -e}, wedge, nullptr, nullptr, 2);
  if (!map) return std::numeric_limits<double>::quiet_NaN();
  const double F = double(kSsd) / (kSsd + d);
  const double S = m.ScrRad(d, {0, 0}, F, *map, 10);
  if (S < 0) return std::numeric_limits<double>::quiet_NaN();
  const double invSq = double(kSsd + m.Hm) / double(kSsd + d);
  return (m.PrRad(wedge, d, {0, 0}, *map) + S) * invSq * invSq;
}

// The largest difference between the model's axis depth dose of the s x s field (relative to
// its maximum over 0..300 mm) and the imported depth dose (relative to its own), 10 to 250 mm.
double WorstDepthDose(const TModelzareniX& m, double s, const TKlFiltr* wedge, const THD& imported) {
  std::vector<double> dose(301);
  for (int32_t z = 0; z <= 300; ++z) dose[size_t(z)] = AxisDose(m, s, z, wedge);
  const double top = *std::max_element(dose.begin(), dose.end());
  double importedTop = 0;
  for (const THFunkceR& p : imported.KrivkaHD) importedTop = std::max(importedTop, p.f);
  const int high = int(imported.KrivkaHD.size()) - 1;
  double worst = 0;
  for (int32_t z = 10; z <= 250; ++z) {
    const double measured = InterpolateFunkceR(imported.KrivkaHD, high, z) / importedTop;
    worst = std::max(worst, std::abs(dose[size_t(z)] / top - measured));
  }
  return worst;
}

// The unit with its model goes into a machine collection "Linac M0", which is written and read
// back; gives the collection read back.
std::unique_ptr<TKolekceOzarovacu> StoreAndReload(M0& m0) {
  auto coll = std::make_unique<TKolekceOzarovacu>();
  coll->IDKolekce = "Radiotherapy";
  m0.machine->Nazev = "Linac M0";
  m0.machine->KolekceOzrJed.Add(std::move(m0.beam.unit));
  std::unique_ptr<TXOzarovac> machine = std::move(m0.machine);
  if (!coll->AddOzarovac(machine) || !coll->Uloz()) return nullptr;
  error_output::Capture cap;  // the station holds no correction table
  return NacteniKolekceOzarovacu();
}

class DosimetricDataPhotonEndToEnd : public ImportTest {};

TEST_F(DosimetricDataPhotonEndToEnd, PhotonModelFromMeasurementFilesReproducesTheImportedDepthDose) {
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
  const std::unique_ptr<TKolekceOzarovacu> back = StoreAndReload(m0);
  ASSERT_TRUE(back);
  TOzrJednotka* u = back->GetOzrJed("Linac M0", "X06");
  ASSERT_NE(u, nullptr);
  const auto* model = dynamic_cast<const TModelzareniX*>(u->ModelSvazku_p());
  ASSERT_NE(model, nullptr);

  // The reloaded model's axis dose of the 100 x 100 mm field relative to its maximum against
  // the imported depth dose relative to its own.
  const double worst = WorstDepthDose(*model, 100, nullptr, *imported);
  RecordProperty("worst_depth_dose", std::to_string(worst));
  EXPECT_LE(worst, 0.01);
}

// --- The whole unit: wedges, block tray and MLC -----------------------------------------------------

// A curve in per cent of its largest value, as a scanner exports it.
TFunkceR Percent(const TFunkceR& c) {
  double top = 0;
  for (const THFunkceR& p : c) top = std::max(top, p.f);
  TFunkceR out = c;
  for (THFunkceR& p : out) p.f *= 100 / top;
  return out;
}

// The largest difference of the imported curve from the expected one divided by `scale`, at the
// imported points; the curves are compared on the same positions.
double WorstOfCurve(const TFunkceR& imported, const TFunkceR& expected, double scale) {
  if (imported.size() != expected.size()) return std::numeric_limits<double>::infinity();
  double worst = 0;
  for (size_t i = 0; i < imported.size(); ++i) {
    if (imported[i].x != expected[i].x) return std::numeric_limits<double>::infinity();
    worst = std::max(worst, std::abs(imported[i].f - expected[i].f) / scale);
  }
  return worst;
}

// The largest differences between the model's profile and the measured one, relative to the
// measured profile's largest value, at the measured points with from <= x <= to: over all of
// them, and over those 10 mm or more from every edge (where the dose is flat).
// Also the largest gamma index of 2 % of that value and 2 mm (the model's curve searched 0.1 mm
// apart within 6 mm of each point), the usual pass criterion for a penumbra.
struct ProfileDifference {
  double all = 0, awayFromEdges = 0, gamma = 0;
};
ProfileDifference CompareProfiles(const TFunkceR& model, const TFunkceR& measured, double from, double to,
                                  const std::vector<double>& edges) {
  double top = 0;
  for (const THFunkceR& p : measured) top = std::max(top, p.f);
  const int high = int(model.size()) - 1;
  ProfileDifference worst;
  for (const THFunkceR& p : measured) {
    if (p.x < from || p.x > to) continue;
    const double d = std::abs(InterpolateFunkceR(model, high, p.x) - p.f) / top;
    worst.all = std::max(worst.all, d);
    if (std::all_of(edges.begin(), edges.end(), [&](double e) { return std::abs(p.x - e) >= 10; })) {
      worst.awayFromEdges = std::max(worst.awayFromEdges, d);
    }
    double gamma = std::numeric_limits<double>::infinity();
    for (int k = -60; k <= 60; ++k) {
      const double x = p.x + 0.1 * k;
      const double dd = (InterpolateFunkceR(model, high, x) - p.f) / (0.02 * top), dx = (x - p.x) / 2;
      gamma = std::min(gamma, std::sqrt(dd * dd + dx * dx));
    }
    worst.gamma = std::max(worst.gamma, gamma);
  }
  return worst;
}

// The model's profile of the square MLC field of side s (the leaves at s/2 either side, the X
// jaws open to the largest field) along x at the reference depth, 1 on the axis.
TFunkceR MlcDose(const TModelzareniX& m, TMLC& mlc, double s) {
  TMLeaf L(mlc);
  if (!L.MLCzPole(TRozmeryPole{s / 2, s / 2, s / 2, s / 2})) return {};
  const auto map = VytvorFluencniMapu(m, TRozmeryPole{-kLargestField / 2, kLargestField / 2, s / 2, -s / 2}, nullptr, &L,
                                      nullptr, 1);
  if (!map) return {};
  return DoseProfile(m, *map, OsaX, kHref, Reach(s / 2, kHref, OsaX), 2);
}

TEST_F(DosimetricDataPhotonEndToEnd, WholeUnitWithWedgesBlockAndMlcFromMeasurementFiles) {
  beammodel_test::TestStation station;
  // M0's unit with the solid W45 and the dynamic EDW mounted WIN, its block tray and its MLC
  // added to the jaws; the measured set holds the wedges' profiles, depth doses and factors,
  // the block-field profile and four square MLC-field profiles.
  M0 m0 = MakeM0();
  MountWholeBuildWedges(m0, WIN);
  m0.unit().setMultileafCol_p(true);
  ProfileSet set;
  set.mlcSquares = {40, 80, 120, 160};
  const std::unique_ptr<TDozimetrickaData> truth = MakeWholeData(m0, set, WIN);
  ASSERT_TRUE(truth->PrfBlk && truth->KolPrfMLC);

  QByteArray depthDoses, profiles, mlc;
  int n = 0;
  for (int32_t i = 0; i < truth->KolHD.Count(); ++i) {
    const THD* c = truth->KolHD.ItemAs<THD>(i);
    depthDoses += Scan(++n, "PDD", {c->VelikostPole, c->VelikostPole}, -1, false, Percent(c->KrivkaHD), c->KodKlinu);
  }
  n = 0;
  for (int32_t i = 0; i < truth->KolPrf.Count(); ++i) {
    const TProfilPole* p = truth->KolPrf.ItemAs<TProfilPole>(i);
    TFunkceR percent = p->Krivka;
    for (THFunkceR& e : percent) e.f *= 100;
    profiles += Scan(++n, p->Osa == OsaY ? "INPLANE_PROFILE" : "CROSSPLANE_PROFILE", p->RozmeryPole, p->Hloubka,
                     p->Osa == Uhlopricka, percent, p->KodKlinu);
  }
  const TProfil_B_MLC& blk = *truth->PrfBlk;
  const QByteArray block =
      Scan(1, "CROSSPLANE_PROFILE", blk.VelikostPole, blk.h, false, Percent(blk.Profil), QString(), "block");
  n = 0;
  for (int32_t i = 0; i < truth->KolPrfMLC->Count(); ++i) {
    const TProfil_B_MLC* p = truth->KolPrfMLC->ItemAs<TProfil_B_MLC>(i);
    TFunkceR percent = p->Profil;
    for (THFunkceR& e : percent) e.f *= 100;
    mlc += Scan(++n, "CROSSPLANE_PROFILE", p->VelikostPole, p->h, false, percent, QString(), "MLC");
  }
  TFunkceR opfEntries = truth->OFT_X;
  opfEntries.insert(opfEntries.begin(), {0, 0});
  std::vector<double> psfSides;
  for (int s = 0; s <= 40; s += 2) psfSides.push_back(s);

  auto d = std::make_unique<TDozimetrickaData>("M0", "X06", 6, X, kSsd, kHref, _SSDg);
  QString msg;
  ASSERT_TRUE(d->NactiKrivkyHD(PTW_MC2, Write("depth_doses.mcc", File(depthDoses)), msg)) << msg.toStdString();
  ASSERT_TRUE(d->NactiProfiloveKrivky(PTW_MC2, Write("profiles.mcc", File(profiles)), msg)) << msg.toStdString();
  ASSERT_TRUE(d->NactiProfil_Blok(PTW_MC2, Write("block.mcc", File(block)), kBlockTray, msg)) << msg.toStdString();
  ASSERT_TRUE(d->NactiProfil_MLC(PTW_MC2, Write("mlc.mcc", File(mlc)), 0, msg)) << msg.toStdString();
  ASSERT_TRUE(d->NactiTabulku(Write("psf.txt", Table("Peak scatter table", "PSF", psfSides, PeakScatterBySide)), PSF, msg))
      << msg.toStdString();
  ASSERT_TRUE(d->NactiTabulku(Write("hsf.txt", Table("Head scatter table", "HSF", truth->HScT)), HSF, msg))
      << msg.toStdString();
  ASSERT_TRUE(d->NactiTabulku(Write("opf.txt", Table("Output factors table", "OPF", opfEntries)), OPF, msg))
      << msg.toStdString();
  ASSERT_TRUE(d->NactiTabulkuWF(Write("wf.txt", WedgeTable(truth->KolKlFakt)), msg)) << msg.toStdString();
  ASSERT_TRUE(d->NactiDavku(kAbsoluteDose, 45000));

  // What the imports read is what was measured: every curve in the writer's order, depth doses
  // relative to their maximum, profiles 1 on the axis, the block profile relative to its largest
  // value; the tables as typed (six decimals, read in single precision).
  ASSERT_EQ(d->KolHD.Count(), truth->KolHD.Count());
  for (int32_t i = 0; i < d->KolHD.Count(); ++i) {
    const THD* a = d->KolHD.ItemAs<THD>(i);
    const THD* b = truth->KolHD.ItemAs<THD>(i);
    SCOPED_TRACE(b->KodKlinu.toStdString() + " depth dose " + std::to_string(b->VelikostPole));
    EXPECT_EQ(a->KodKlinu, b->KodKlinu);
    EXPECT_EQ(a->VelikostPole, b->VelikostPole);
    TFunkceR expected = Percent(b->KrivkaHD);
    for (THFunkceR& e : expected) e.f /= 100;
    EXPECT_LE(WorstOfCurve(a->KrivkaHD, expected, 1), 1e-6);
  }
  ASSERT_EQ(d->KolPrf.Count(), truth->KolPrf.Count());
  for (int32_t i = 0; i < d->KolPrf.Count(); ++i) {
    const TProfilPole* a = d->KolPrf.ItemAs<TProfilPole>(i);
    const TProfilPole* b = truth->KolPrf.ItemAs<TProfilPole>(i);
    SCOPED_TRACE(b->KodKlinu.toStdString() + " profile " + std::to_string(i));
    EXPECT_EQ(a->KodKlinu, b->KodKlinu);
    EXPECT_EQ(a->Osa, b->Osa);
    EXPECT_EQ(a->RozmeryPole.X, b->RozmeryPole.X);
    EXPECT_EQ(a->RozmeryPole.Y, b->RozmeryPole.Y);
    EXPECT_EQ(a->Hloubka, b->Hloubka);
    EXPECT_LE(WorstOfCurve(a->Krivka, b->Krivka, 1), 1e-6);
  }
  ASSERT_TRUE(d->PrfBlk);
  EXPECT_EQ(d->PrfBlk->VelikostPole.X, 150);
  EXPECT_EQ(d->PrfBlk->h, kHref);
  EXPECT_EQ(d->PrfBlk->SBD, kBlockTray);
  TFunkceR blockExpected = Percent(blk.Profil);
  for (THFunkceR& e : blockExpected) e.f /= 100;
  EXPECT_LE(WorstOfCurve(d->PrfBlk->Profil, blockExpected, 1), 1e-6);
  ASSERT_TRUE(d->KolPrfMLC);
  ASSERT_EQ(d->KolPrfMLC->Count(), truth->KolPrfMLC->Count());
  for (int32_t i = 0; i < d->KolPrfMLC->Count(); ++i) {
    const TProfil_B_MLC* a = d->KolPrfMLC->ItemAs<TProfil_B_MLC>(i);
    const TProfil_B_MLC* b = truth->KolPrfMLC->ItemAs<TProfil_B_MLC>(i);
    SCOPED_TRACE("MLC profile " + std::to_string(b->VelikostPole.X));
    EXPECT_EQ(a->VelikostPole.X, b->VelikostPole.X);
    EXPECT_LE(WorstOfCurve(a->Profil, b->Profil, 1), 1e-6);
  }
  ASSERT_EQ(d->KolKlFakt.Count(), truth->KolKlFakt.Count());
  for (const char* kod : {"W45", "EDW"}) {
    SCOPED_TRACE(kod);
    EXPECT_LE(WorstOfCurve(d->KolKlFakt.GetKlFakt(kod), truth->KolKlFakt.GetKlFakt(kod), 1), 1e-6);
  }
  EXPECT_LE(WorstOfCurve(d->HScT, truth->HScT, 1), 1e-6);
  const std::unique_ptr<THD> openDepthDose = d->KolHD.Get_CurveHD(100, QStringLiteral("None"));
  const std::unique_ptr<THD> wedgeDepthDose = d->KolHD.Get_CurveHD(100, QStringLiteral("W45"));
  ASSERT_TRUE(openDepthDose && wedgeDepthDose);
  const std::unique_ptr<TDozimetrickaData> measured = d->Copy();

  {
    error_output::Capture cap;
    std::unique_ptr<TVemraObject> dd = std::move(d);
    ASSERT_TRUE(m0.model().VytvoreniModeluSvazku(dd)) << cap.all();
  }
  const std::unique_ptr<TKolekceOzarovacu> back = StoreAndReload(m0);
  ASSERT_TRUE(back);
  TOzrJednotka* u = back->GetOzrJed("Linac M0", "X06");
  ASSERT_NE(u, nullptr);
  const auto* model = dynamic_cast<const TModelzareniX*>(u->ModelSvazku_p());
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->MFBloku, nullptr);
  ASSERT_NE(model->KolekceFlPrfMLC, nullptr);
  TMLC* leaves = back->GetOzarovac("Linac M0")->MLC.get();
  ASSERT_NE(leaves, nullptr);

  // Depth doses on the axis, open and under the solid wedge.
  const TKlFiltr* mounted = nullptr;
  for (int32_t i = 0; i < u->Kliny_Aplikatory_p().Count(); ++i) {
    const auto* w = u->Kliny_Aplikatory_p().ItemAs<TKlFiltr>(i);
    if (w && w->Kod == "W45") mounted = w;
  }
  ASSERT_NE(mounted, nullptr);
  const std::unique_ptr<TKlFiltr> w45 = InBeam(*mounted);
  const double openWorst = WorstDepthDose(*model, 100, nullptr, *openDepthDose);
  const double wedgeDepthDoseWorst = WorstDepthDose(*model, 100, w45.get(), *wedgeDepthDose);
  EXPECT_LE(openWorst, 0.01);
  EXPECT_LE(wedgeDepthDoseWorst, 0.01);

  // The wedged profiles of the largest field at the reference depth, across and along the
  // wedge: within 0.5 % inside the field (80 % of its width), within gamma 2 %/2 mm across the
  // jaws' edges (110 mm from the axis at that depth). The look-up gives the Y profile, stored as
  // measured, in the beam's y.
  double wedgeInside = 0;
  ProfileDifference wedgeAcross;
  for (const char* kod : {"W45", "EDW"}) {
    const TKlFiltr* w = nullptr;
    for (int32_t i = 0; i < u->Kliny_Aplikatory_p().Count(); ++i) {
      const auto* k = u->Kliny_Aplikatory_p().ItemAs<TKlFiltr>(i);
      if (k && k->Kod == kod) w = k;
    }
    ASSERT_NE(w, nullptr) << kod;
    const std::unique_ptr<TKlFiltr> inBeam = InBeam(*w);
    const auto map = WedgeMap(*model, *inBeam, {200, 200});
    for (TOsa axis : {OsaX, OsaY}) {
      const std::unique_ptr<TProfilPole> p = measured->KolPrf.GetProfilPole({200, 200}, kod, kHref, axis);
      ASSERT_TRUE(p) << kod;
      const TFunkceR model200 = DoseProfile(*model, *map, axis, kHref, Reach(100, kHref, axis), 2, inBeam.get());
      const ProfileDifference inside = CompareProfiles(model200, p->Krivka, -88, 88, {});
      const ProfileDifference across = CompareProfiles(model200, p->Krivka, -130, 130, {});
      wedgeInside = std::max(wedgeInside, inside.all);
      wedgeAcross.all = std::max(wedgeAcross.all, across.all);
      wedgeAcross.gamma = std::max(wedgeAcross.gamma, across.gamma);
    }
  }
  EXPECT_LE(wedgeInside, 0.005);
  EXPECT_LE(wedgeAcross.gamma, 1);

  // The block-field profile: the model's block edge over the open 150 x 150 mm field against the
  // measured profile, both relative to their largest value, across the edge. The fitted edge is
  // smoothed: 2 to 16 mm under the block the model lies up to 3.6 % of the maximum above the
  // measurement and up to 1.1 % below it 10 mm before the edge (measured; a shift of under 2 mm
  // where the dose falls by 2-5 % per mm), within gamma 2 %/2 mm everywhere.
  TFunkceR blockModel = Percent(BlockProfile(*model, 150, kHref, 2)->Profil);
  for (THFunkceR& e : blockModel) e.f /= 100;
  const ProfileDifference blockWorst = CompareProfiles(blockModel, measured->PrfBlk->Profil, -70, 70, {0});
  const ProfileDifference openSide = CompareProfiles(blockModel, measured->PrfBlk->Profil, -70, -10, {});
  EXPECT_LE(blockWorst.gamma, 1);
  EXPECT_LE(blockWorst.all, 0.04);
  EXPECT_LE(openSide.all, 0.015);

  // The MLC-field profiles, 1 on the axis, across the leaf ends: within 1 % 10 mm or more from
  // the leaf ends, within 2 % (measured 1.96 %) and gamma 2 %/2 mm across them.
  ProfileDifference mlcWorst;
  for (int32_t i = 0; i < measured->KolPrfMLC->Count(); ++i) {
    const TProfil_B_MLC* p = measured->KolPrfMLC->ItemAs<TProfil_B_MLC>(i);
    const TFunkceR m = MlcDose(*model, *leaves, p->VelikostPole.X);
    ASSERT_FALSE(m.empty());
    const double edge = p->VelikostPole.X / 2 * double(kSsd + kHref) / kSsd;
    const ProfileDifference w = CompareProfiles(m, p->Profil, -edge - 20, edge + 20, {-edge, edge});
    mlcWorst.all = std::max(mlcWorst.all, w.all);
    mlcWorst.awayFromEdges = std::max(mlcWorst.awayFromEdges, w.awayFromEdges);
    mlcWorst.gamma = std::max(mlcWorst.gamma, w.gamma);
  }
  EXPECT_LE(mlcWorst.gamma, 1);
  EXPECT_LE(mlcWorst.all, 0.025);
  EXPECT_LE(mlcWorst.awayFromEdges, 0.01);

  RecordProperty("worst_open_depth_dose", std::to_string(openWorst));
  RecordProperty("worst_wedge_depth_dose", std::to_string(wedgeDepthDoseWorst));
  RecordProperty("worst_wedge_profile", std::to_string(wedgeAcross.all));
  RecordProperty("worst_wedge_profile_inside", std::to_string(wedgeInside));
  RecordProperty("wedge_profile_gamma", std::to_string(wedgeAcross.gamma));
  RecordProperty("worst_block_profile", std::to_string(blockWorst.all));
  RecordProperty("worst_block_profile_open_side", std::to_string(openSide.all));
  RecordProperty("block_profile_gamma", std::to_string(blockWorst.gamma));
  RecordProperty("mlc_profile_gamma", std::to_string(mlcWorst.gamma));
  RecordProperty("worst_mlc_profile", std::to_string(mlcWorst.all));
  RecordProperty("worst_mlc_profile_away_from_edges", std::to_string(mlcWorst.awayFromEdges));
}

}  // namespace
