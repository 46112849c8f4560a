// The objects written for one study agree in space as a user's tools read them: plastimatch turns
// the CT series into a volume, the structure set into label maps on that volume and the RT Dose
// into a dose volume. The body's label map must cover the CT's own body, and a planning point
// marked both in the CT and in the dose must come out where the slice transform puts it.
// CTest label: ct-image-writer peer slow
#include "ct/tests/phantom_study.h"
#include "dicom/tests/rt_dose_structures_support.h"
#include "dicom/tests/rt_images_support.h"
#include "dicom/tests/rtplan_checks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace {

using rtplan_checks::RunTool;

bool PlastimatchAvailable() {
  return peer_process::HaveTool("plastimatch") &&
         std::system("/usr/bin/python3 -c 'import pydicom, numpy' >/dev/null 2>&1") == 0;
}

struct Reading {
  std::string output;
  double dice = -1;
  std::array<double, 3> ct{}, dose{};
  bool haveCt = false, haveDose = false;
};

Reading Read(const std::string& folder, const QString& roi) {
  Reading r;
  int status = 0;
  r.output = RunTool("/usr/bin/python3 '" + std::string(PROJECT_SOURCE_DIR) +
                         "/dicom/tests/data/plastimatch_agree.py' '" + folder + "' '" + roi.toStdString() + "'",
                     status);
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "DICE") in >> r.dice;
    if (key == "CTMARK") r.haveCt = bool(in >> r.ct[0] >> r.ct[1] >> r.ct[2]);
    if (key == "DOSEMARK") r.haveDose = bool(in >> r.dose[0] >> r.dose[1] >> r.dose[2]);
  }
  return r;
}

// A study of a water block, its plan, a marked planning point P (a pixel centre on the middle
// slice, brighter in the CT and hotter in the dose) and the three objects written to a folder.
struct Case {
  const char* name;
  ArrayOfRPoints outline;
  int32_t slices;
  double sliceDistance;
  T3DPointR P;
  double minimumDice;
};

void WriteAndCompare(const Case& c) {
  SCOPED_TRACE(c.name);
  rtplan_test::Environment env;
  peer_process::TempFolder dir("rt-export-agree");
  auto study = phantom_study::BuildWithoutModel(c.outline, c.slices, c.sliceDistance);
  study->setSOPI_UID_P(QStringLiteral("1.2.826.7.1"));
  study->Struktury_p()->setSOPI_UID_p(QStringLiteral("1.2.826.7.5"));
  TCTRez* middle = nullptr;
  for (int32_t i = 0; i < study->PocetRezu(); ++i) {
    TCTRez& r = *study->Rez(i);
    r.setSOPInst_UID_p(QStringLiteral("1.2.826.7.4.") + QString::number(i + 1));
    r.setSerI_UID_p(QStringLiteral("1.2.826.7.2"));
    r.setFr_UID_p(QStringLiteral("1.2.826.7.3"));
    r.setkV_p(120);
    if (r.Souradnice_p() == c.P.z) middle = &r;
  }
  ASSERT_NE(middle, nullptr);
  TCTMaticeObjekt& m = *middle->CTMaticeRaw;
  const int32_t row = int32_t(std::lround((c.P.y - m.RectMM().Bottom) / m.PixelSize_p().Y - 0.5));
  const int32_t column = int32_t(std::lround((c.P.x - m.RectMM().Left) / m.PixelSize_p().X - 0.5));
  ASSERT_NEAR(m.RectMM().Bottom + (row + 0.5) * m.PixelSize_p().Y, c.P.y, 1e-9) << "P is no pixel centre";
  ASSERT_NEAR(m.RectMM().Left + (column + 0.5) * m.PixelSize_p().X, c.P.x, 1e-9) << "P is no pixel centre";
  m.Matice[size_t(row)][size_t(column)] = 3000;

  auto machine = default_linacs::Talvex();
  auto plan = std::make_unique<TOzarovaciPlan>(study.get(), machine.get(), QStringLiteral("Agree"),
                                               QStringLiteral("1.2.826.7.6"), _klasik, nullptr);
  plan->setPocetFrakci_p(25);
  // A 2 mm dose grid whose voxel (10, 10, 1) is centred on P.
  const double v = 2;
  const auto grid = rt_dose_structures::VoxelGrid(
      v, {c.P.x - 10 * v, c.P.y - 10 * v, c.P.z - v}, {21, 21, 3},
      [](uint32_t i, uint32_t j, uint32_t k) { return i == 10 && j == 10 && k == 1 ? 2.0 : 1.0; });

  std::filesystem::create_directories(dir.path() / "ct");
  for (int32_t i = 0; i < study->PocetRezu(); ++i) {
    const ByteArray packet = rt_images::WriteSlice(study->Rez(i), study.get(), CTraw_T);
    ASSERT_FALSE(packet.empty());
    char name[32];
    std::snprintf(name, sizeof name, "ct%03d.dcm", i);
    rtplan_checks::SaveBare(packet, dir.path() / "ct" / name);
  }
  const ByteArray set = rt_dose_structures::WriteStructures(study.get(), nullptr);
  ASSERT_FALSE(set.empty());
  rtplan_checks::SaveBare(set, dir / "rtss.dcm");
  const ByteArray dose = rt_dose_structures::WriteDose(plan.get(), rt_dose_structures::Voxels(*grid));
  ASSERT_FALSE(dose.empty());
  rtplan_checks::SaveBare(dose, dir / "dose.dcm");

  const QString body = study->Struktury_p()->ZiskejStrukturuTelo()->Popis_p();
  const Reading r = Read(dir.path().string(), body);
  ASSERT_TRUE(r.haveCt && r.haveDose && r.dice >= 0) << r.output;
  std::cout << r.output;
  EXPECT_GE(r.dice, c.minimumDice) << r.output;
  const T3DPointR want = middle->ShiftBodu_VmrToDicom(c.P);
  const double wanted[3] = {want.x, want.y, want.z};
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(r.ct[size_t(a)], wanted[a], 0.002) << "axis " << a << "\n" << r.output;
    EXPECT_NEAR(r.dose[size_t(a)], wanted[a], 0.002) << "axis " << a << "\n" << r.output;
  }
}

// A block whose image area spans y -330..10 (body y -230..-90): the CT, the body outline and the
// dose written for it lie in one place, not 320 mm apart.
TEST(CtImageWriterSpaceAgreement, OffCentreBlockAsPlastimatchReadsIt) {
  if (!PlastimatchAvailable()) GTEST_SKIP() << "plastimatch or pydicom not installed";
  WriteAndCompare({"off-centre block", {{-60, -230}, {-60, -90}, {60, -90}, {60, -230}, {-60, -230}}, 5, 2.0,
                   {20.5, -150.5, 0}, 0.99});
}

// The acceptance phantom (image area centred on y = 0, 1 mm pixels): the CT is not half a pixel
// off its structures and dose.
TEST(CtImageWriterSpaceAgreement, CentredPhantomAsPlastimatchReadsIt) {
  if (!PlastimatchAvailable()) GTEST_SKIP() << "plastimatch or pydicom not installed";
  WriteAndCompare({"centred phantom", phantom_study::Outline(), 11, 5.0, {10.5, 20.5, 0}, 0.995});
}

}  // namespace
