// What a physicist checks on calculated dose: the transverse plane through the isocentre of a
// symmetric four-field box on the water block is mirror-symmetric and reads 1 at the ICRU point;
// the beam's-eye-view plane of one open field reads about 1 inside the field and little beyond
// its penumbra; a target in the flat region has its dose range close to the prescription; the
// integral histogram never rises; and the statistics and both bin arrays of a structure equal
// what numpy computes from the node doses and the node list written out.
// CTest label: dose-planes peer
#include "core/error_output.h"
#include "core/numeric.h"
#include "ct/structures.h"
#include "dosecalc/tests/planes_dvh_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace calc_beam_test;
using namespace planes_dvh_test;

namespace {

constexpr double kIsoY = -160;  // the middle of the block's depth: the box is symmetric about it

class PlanDosePlanesPhysics : public GridFixture {
 public:
  // An isocentric 100 x 100 mm beam at gantry angle g (degrees) on the isocentre (0, -160, 0).
  TBeam* Isocentric(double g) const {
    auto b = std::make_unique<TBeam>(&plan());
    b->setOzarKod_p(QStringLiteral("X06"));
    b->TechnikaOzareni = SAD;
    b->setKolimace_p(TKolimace{TRozmeryPole{50, 50, 50, 50}, 0});
    b->SetUhly(g * kDeg, g * kDeg, 0, 0);
    if (b->MLeaf) b->MLCPodleClon(-1);
    b->NaplneniBoduCPPoleObecne(T3DPointR{0, kIsoY, 0}, 1);
    b->CreateFluenceMap();
    return AddBeam(std::move(b));
  }
  void FourFieldBox() {
    for (const double g : {0.0, 90.0, 180.0, 270.0}) Isocentric(g);
    plan().DavkoveBody = std::make_unique<TKolekceDavkovychBodu>();
    plan().DavkoveBody->AddICRUPoint({0, kIsoY, 0}, "ICRU");
    // 25 x 25 x 13 nodes of 5 mm centred on the isocentre: node (12, 12, 6).
    ASSERT_TRUE(plan().InicializaceVoxelField(5, T3DPointR{-60, kIsoY - 60, -30}, T3Dim{25, 25, 13}));
  }
  void AddTarget(const QString& id, const ArrayOfRPoints& outline, double z0, double z1) const {
    study().Struktury_p()->Add(std::make_unique<TStructura>(id, uint8_t(TV), TColor(0), 1.0, true));
    for (int32_t i = 0; i < study().PocetRezu(); ++i) {
      TCTRez* r = study().Rez(i);
      if (r->Souradnice_p() < z0 - 1e-9 || r->Souradnice_p() > z1 + 1e-9) continue;
      auto o = std::make_unique<TObrysStruktury>(id, true, false, std::make_unique<TVemraList>());
      o->PridaniKrivky(outline, 0);
      r->PridejObrysStruktury(o);
    }
  }
};

TEST_F(PlanDosePlanesPhysics, FourFieldBoxPlaneIsSymmetricAndNormalised) {
  FourFieldBox();
  const auto rez = Slice(transverzalni, 0);
  error_output::Capture lines;
  ASSERT_TRUE(plan()._2DVypocet(*rez, nullptr)) << lines.all();
  ASSERT_GT(plan().NormH, 0);
  const auto p = plan()._2D_DoseField(*rez);
  ASSERT_TRUE(p) << lines.all();
  ASSERT_EQ(p->Dim.X, 25u);
  ASSERT_EQ(p->Dim.Y, 25u);
  const auto at = [&](int u, int v) { return p->DoseField[size_t(v * 25 + u)]; };
  EXPECT_NEAR(at(12, 12), 1.0, 0.005);
  double worst = 0;
  for (int v = 0; v < 25; ++v) {
    for (int u = 0; u < 25; ++u) {
      worst = std::max({worst, std::fabs(at(u, v) - at(24 - u, v)), std::fabs(at(u, v) - at(u, 24 - v))});
    }
  }
  EXPECT_LT(worst, 0.005);
  // The box is hot in its middle and falls outside the fields' overlap.
  EXPECT_GT(at(12, 12), at(0, 0));
}

TEST_F(PlanDosePlanesPhysics, OpenFieldBeamsEyeViewPlane) {
  TBeam* b = AddBeam(rig().Square(100));  // SSD 1000 from above, reference point (0, -100, 0)
  plan().DavkoveBody = std::make_unique<TKolekceDavkovychBodu>();
  plan().DavkoveBody->AddICRUPoint({0, -100, 0}, "ICRU");
  ASSERT_TRUE(plan().InicializaceVoxelField(5, T3DPointR{-120, -110, -120}, T3Dim{49, 5, 49}));
  WithPicture(*b, TRectR{-120, 120, 120, -120});
  error_output::Capture lines;
  const auto p = plan()._2D_DoseField(b, -1, T3DPointR{0, -100, 0});
  ASSERT_TRUE(p) << lines.all();
  ASSERT_EQ(p->Dim.X, 49u);
  const auto at = [&](double x, double z) { return p->DoseField[size_t(Round((z + 120) / 5) * 49 + Round((x + 120) / 5))]; };
  EXPECT_NEAR(at(0, 0), 1.0, 1e-9);
  // The field is 110 mm wide at this depth: flat well inside, low well beyond the penumbra.
  for (const double x : {-30.0, 0.0, 30.0})
    for (const double z : {-30.0, 0.0, 30.0}) EXPECT_NEAR(at(x, z), 1.0, 0.05) << x << "," << z;
  for (const double x : {-100.0, 100.0}) {
    EXPECT_LT(at(x, 0), 0.05) << x;
    EXPECT_LT(at(0, x), 0.05) << x;
  }
  // Mirror symmetry of the open field.
  for (int i = 0; i < 49; ++i) EXPECT_NEAR(p->DoseField[size_t(24 * 49 + i)], p->DoseField[size_t(24 * 49 + 48 - i)], 0.005) << i;
}

// A target in the flat middle of the box: dose range near the prescription, the integral
// histogram never rises, and both arrays and the statistics match numpy on the written nodes.
TEST_F(PlanDosePlanesPhysics, HistogramOfACalculatedPlanAgainstNumpy) {
  FourFieldBox();
  AddTarget("PTV", water_block::Rectangle(-23, kIsoY - 23, 23, kIsoY + 23), -15, 15);
  plan().setCelkovaDavka_p(60);
  plan().ReferencUroven = 1;
  error_output::Capture lines;
  ASSERT_TRUE(plan().VypocetStruktura("PTV", nullptr)) << lines.all();
  const THistogram* h = plan().GetHistogram("PTV");
  ASSERT_TRUE(h);
  ASSERT_GT(h->Nstr, 100);
  EXPECT_GT(h->Dmin / 60, 0.95);
  EXPECT_LT(h->Dmax / 60, 1.05);
  EXPECT_GT(h->Dmax / 60, 0.95);
  for (int l = 1; l <= 100; ++l) EXPECT_LE(h->Integralni[l], h->Integralni[l - 1]) << l;
  EXPECT_EQ(h->Integralni[0], h->Nstr);

  // The body outside the target: a wide range of doses, the same checks by numpy.
  const QString body = study().Struktury_p()->IDStrukturyTelo();
  ASSERT_TRUE(plan().VypocetStruktura(body, nullptr)) << lines.all();
  for (const QString& id : {QStringLiteral("PTV"), body}) {
    SCOPED_TRACE(id.toStdString());
    const THistogram* s = plan().GetHistogram(id);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath("nodes.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&f);
    // The scale, then one node dose per line in list order, written to the last bit.
    const double k = plan().CelkovaDavka_p() / (plan().ReferencUroven * plan().NormH);
    out << QString::number(k, 'g', 17) << "\n";
    for (const int32_t i : s->Voxels) out << QString::number(plan().VoxelField->DoseField[size_t(i)].D, 'g', 17) << "\n";
    f.close();
    const QString py = QStringLiteral(
        "import sys, numpy as np\n"
        "v = np.loadtxt(sys.argv[1], dtype=np.float64)\n"
        "k = v[0]; d = k * v[1:]\n"
        "w = d.max() / 100\n"
        "levels = np.arange(101, dtype=np.float64) * w\n"
        "integ = [(d >= levels[l]).sum() for l in range(101)]\n"
        "diff = [((d >= levels[l]) & (d < (l + 1) * w)).sum() for l in range(101)]\n"
        "print(len(d), repr(d.min()), repr(d.max()), repr(d.mean()))\n"
        "print(' '.join(str(x) for x in integ))\n"
        "print(' '.join(str(x) for x in diff))\n");
    QProcess proc;
    proc.start("/usr/bin/python3", {"-c", py, f.fileName()});
    ASSERT_TRUE(proc.waitForFinished(60000));
    ASSERT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    const QStringList outLines = QString::fromUtf8(proc.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(outLines.size(), 3);
    const QStringList stats = outLines[0].split(' ');
    EXPECT_EQ(stats[0].toInt(), s->Nstr);
    EXPECT_DOUBLE_EQ(stats[1].toDouble(), s->Dmin);
    EXPECT_DOUBLE_EQ(stats[2].toDouble(), s->Dmax);
    EXPECT_NEAR(stats[3].toDouble(), s->Dstr, 1e-12 * s->Dstr);
    const QStringList integ = outLines[1].split(' '), diff = outLines[2].split(' ');
    ASSERT_EQ(integ.size(), 101);
    ASSERT_EQ(diff.size(), 101);
    for (int l = 0; l <= 100; ++l) {
      EXPECT_EQ(integ[l].toDouble(), s->Integralni[l]) << l;
      EXPECT_EQ(diff[l].toDouble(), s->Diferencialni[l]) << l;
    }
  }
}

}  // namespace
