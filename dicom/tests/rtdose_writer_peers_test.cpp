// Written RT Dose and RT Structure Set objects checked by real peers, in one run of the shared
// checker: every voxel's patient position and dose for studies in every patient position, the
// dose planes of the three kinds, and the contours of structure sets for several destinations,
// against sidecar files written from the study; dciodvfy with the allow-list; dcmdump.
// CTest label: rt-dose-writer peer slow
#include "dicom/tests/rt_dose_structures_support.h"
#include "dicom/tests/rtplan_checks.h"
#include "machines/bolus.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace rt_dose_structures;

using rtplan_checks::RunTool;

struct PositionCase {
  const char* name;
  TPolohaPacienta pos;
  T3DPointR row, col;
};

const PositionCase kPositions[] = {
    {"HFS", HFS, {1, 0, 0}, {0, 1, 0}},     {"HFS-x", HFS, {-1, 0, 0}, {0, 1, 0}},
    {"HFS-y", HFS, {1, 0, 0}, {0, -1, 0}},  {"HFS-xy", HFS, {-1, 0, 0}, {0, -1, 0}},
    {"HFP", HFP, {-1, 0, 0}, {0, -1, 0}},   {"HFP+x", HFP, {1, 0, 0}, {0, -1, 0}},
    {"HFP+y", HFP, {-1, 0, 0}, {0, 1, 0}},  {"HFP+xy", HFP, {1, 0, 0}, {0, 1, 0}},
    {"FFS", FFS, {-1, 0, 0}, {0, 1, 0}},    {"FFP", FFP, {1, 0, 0}, {0, -1, 0}},
    {"HFDR", HFDR, {0, 1, 0}, {1, 0, 0}},   {"HFDL", HFDL, {0, -1, 0}, {-1, 0, 0}},
    {"FFDR", FFDR, {0, 1, 0}, {-1, 0, 0}},  {"FFDL", FFDL, {0, -1, 0}, {1, 0, 0}},
};

TEST(RtdoseWriterPeers, GeometryDosesContoursAndValidators) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  rtplan_test::Environment env;
  rtplan_checks::TempFolder dir("rt-dose-structures");
  std::vector<rtplan_checks::File> files;
  // Each packet must be non-empty. It is saved bare under the temporary folder and recorded with
  // its destination code, and the checker receives that code with the path. The path is returned
  // so the caller can write the sidecar beside it.
  const auto save = [&](const ByteArray& packet, const std::string& name, int code) {
    EXPECT_FALSE(packet.empty()) << name;
    files.push_back({rtplan_checks::SaveBare(packet, dir / name), code});
    return files.back().path;
  };

  // Voxel grids in every position: 5 x 4 x 3 voxels of 2.5 mm.
  const auto grid = VoxelGrid(2.5, {-5, -2.5, -2.5}, {5, 4, 3}, DistinctDose);
  // Each position starts from a fresh phantom plan, so orientations set on one case never leak
  // into the next.
  for (const PositionCase& c : kPositions) {
    rtplan_test::PlanOnPhantom p;
    // With summation "1" and beam 0 the writer emits the whole plan, so stored doses carry the
    // fraction count. The sidecar therefore expects 1.234567 × 25 = 30.864175 Gy per unit of grid
    // dose.
    p.plan->setPocetFrakci_p(25);
    p.study->setPolohaPac_p(c.pos);
    for (int32_t i = 0; i < p.study->PocetRezu(); ++i) {
      p.study->Rez(i)->setSVRadek_p(c.row);
      p.study->Rez(i)->setSVSloupec_p(c.col);
      // The orientation text is derived from the same cosines, so the numeric and textual
      // orientation of every slice agree.
      p.study->Rez(i)->setDcm_ImgO_p(OrientationText(c.row, c.col));
    }
    const std::string path = save(WriteDose(p.plan.get(), Voxels(*grid, 0, 1.234567), "1"),
                                  std::string("dose-") + c.name + ".dcm", 0);
    // The sidecar is computed from slice 0, whose geometry maps grid voxels to patient coordinates
    // for the checker's position oracle.
    DoseSidecar(path, *p.study->Rez(0), *grid, 1.234567 * 25);
  }
  {
    // One fraction of one beam, explicit VR.
    rtplan_test::PlanOnPhantom p;
    // Beam 2 with summation "0" is a single fraction of a single beam, so the expected factor is
    // 1.0 and no fraction count enters.
    const std::string path = save(WriteDose(p.plan.get(), Voxels(*grid, 2), "0", kExplicitVRLittleEndian),
                                  "dose-explicit.dcm", 0);
    DoseSidecar(path, *p.study->Rez(0), *grid, 1.0);
  }
  // Dose planes of the three kinds, absolute and relative to the first beam's central point.
  for (TypRoviny plane : {transverzalni, sagitalni, frontalni}) {
    for (int relative : {0, 1}) {
      rtplan_test::PlanOnPhantom p;
      // The first beam's central point is moved to (10, 20, 30). Relative planes are then expected
      // shifted by its negative, (-10, -20, -30), while absolute planes use no shift.
      p.plan->Pole(0)->setBodCPS_p({10, 20, 30});
      const auto f = Plane({-20, -30}, {4, 3}, 2.5);
      // The fourth argument is 2 for relative planes and 0 for absolute ones, and the flag on the
      // dose object is set to match.
      RDavkaDICOM d = PlaneDose(*f, plane, 7.5, relative ? 2 : 0);
      d.VuciIzocentru = relative;
      // The name joins the plane kind's number and the flag, giving six distinct files for the
      // three kinds.
      const std::string name = "plane-" + std::to_string(int(plane)) + "-" + std::to_string(relative) + ".dcm";
      const std::string path = save(WriteDose(p.plan.get(), d, "0"), name, 0);
      const T3DPointR s = relative ? T3DPointR{-10, -20, -30} : T3DPointR{0, 0, 0};
      PlaneSidecar(path, *f, plane, 7.5, s, 1.0);
    }
  }

  // Structure sets: the phantom's body, an organ on two slices, a marker; for destination 11 the
  // isocentre and the bolus are added.
  for (int code : {0, 11, 16}) {
    for (bool latin1 : {true, false}) {
      // UTF-8 output is written only for destination 0. The loop therefore yields four structure
      // sets: 0 in Latin-1, 0 in UTF-8, 11 and 16.
      if (!latin1 && code != 0) continue;
      rtplan_test::PlanOnPhantom p;
      for (int32_t i = 0; i < p.study->PocetRezu(); ++i) {
        // Slices get distinct instance UIDs so contours can reference their slice. Slice 2 is then
        // left without one, an edge case the written set must still pass.
        p.study->Rez(i)->setSOPInst_UID_p(QStringLiteral("1.2.826.1.4.") + QString::number(i + 1));
      }
      p.study->Rez(2)->setSOPInst_UID_p(QString());
      AddStructure(*p.study, "Ledvina levá", ROI, {{-5, Polygon(8, 5, 5)}, {5, Polygon(12, 5, 6)}});
      AddStructure(*p.study, "ptv", TV, {{0, Polygon(16, 0, 0, 20)}});
      AddStructure(*p.study, "Ref", Marker, {{10, {{3, 4}}}});
      // The central point sits at z = 21, and for destination 11 the sidecar expects the isocentre
      // point (10, 20) on the slice at z = 20.
      p.plan->Pole(0)->setBodCPS_p({10, 20, 21});
      auto bolus = std::make_unique<TBolus>();
      bolus->Kontura = std::make_unique<TVemraList>();
      auto k = std::make_unique<TKonturaBolusu>();
      k->Sour = -15;
      k->Bod = Polygon(6, 0, 85, 5);
      // The bolus points are copied before the contour is moved into the list, since `k` is empty
      // after the move.
      const ArrayOfRPoints bolusPoints = k->Bod;
      bolus->Kontura->Add(std::move(k));
      p.plan->setBolus_p(std::move(bolus));
      const auto dest = rtplan_test::Destination(uint8_t(code), latin1);
      const std::string name = "struct-" + std::to_string(code) + (latin1 ? "" : "-utf8") + ".dcm";
      const std::string path = save(WriteStructures(p.study.get(), p.plan.get(), dest.get()), name, code);

      // The lookup finds a slice by exact z equality and returns null when no slice lies at that
      // z.
      const auto slice = [&](double z) {
        for (int32_t i = 0; i < p.study->PocetRezu(); ++i) {
          if (p.study->Rez(i)->Souradnice_p() == z) return static_cast<const TCTRez*>(p.study->Rez(i));
        }
        return static_cast<const TCTRez*>(nullptr);
      };
      // For destination 16 each expected polygon loses its last point. Single points (marker,
      // isocentre) are not passed through it.
      const auto cut = [&](ArrayOfRPoints points) {
        if (code == 16) points.pop_back();
        return points;
      };
      // ROI numbers follow the order of writing. For example, for code 11 they run body 1, organ
      // 2, ptv 3, marker 4, isocentre 5, bolus 6. Code 16 has no marker, so its bolus is 5.
      std::vector<std::pair<int, std::vector<std::pair<const TCTRez*, ArrayOfRPoints>>>> rois;
      std::vector<std::pair<const TCTRez*, ArrayOfRPoints>> body;
      // The body outline is expected on every 5 mm slice from -25 to 25, eleven slices in all.
      for (double z = -25; z <= 25; z += 5) body.push_back({slice(z), cut(phantom_study::Outline())});
      rois.push_back({1, body});
      rois.push_back({2, {{slice(-5), cut(Polygon(8, 5, 5))}, {slice(5), cut(Polygon(12, 5, 6))}}});
      rois.push_back({3, {{slice(0), cut(Polygon(16, 0, 0, 20))}}});
      if (code != 16) rois.push_back({4, {{slice(10), {{3, 4}}}}});
      if (code == 11) rois.push_back({5, {{slice(20), {{10, 20}}}}});
      rois.push_back({code == 11 ? 6 : 5, {{slice(-15), cut(bolusPoints)}}});
      StructureSidecar(path, *p.study, rois);
    }
  }

  // All files go to one run of the checker, so pydicom and dciodvfy start once for the whole set.
  const rtplan_checks::Result r = rtplan_checks::Run(files);
  EXPECT_TRUE(r.Clean()) << r.Report();
  // Every allow-list entry must have been matched by some file; a stale entry fails the test.
  EXPECT_TRUE(r.unusedEntries.empty()) << r.Report();
  // dcmdump is optional. When present it must exit with status zero and print no line containing
  // "E: ".
  if (peer_process::HaveTool("dcmdump")) {
    for (const rtplan_checks::File& f : files) {
      int status = 0;
      const std::string dump = RunTool("dcmdump '" + f.path + "'", status);
      EXPECT_EQ(status, 0) << f.path << "\n" << dump;
      EXPECT_EQ(dump.find("E: "), std::string::npos) << f.path << "\n" << dump;
    }
  }
}

// The checker's oracles find a misplaced voxel and a moved contour point.
TEST(RtdoseWriterPeers, CheckerFindsMisplacedDoseAndContour) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  rtplan_test::Environment env;
  rtplan_checks::TempFolder dir("rt-dose-structures-check");
  rtplan_test::PlanOnPhantom p;
  const auto grid = VoxelGrid(2.5, {-5, -2.5, -2.5}, {3, 2, 2}, DistinctDose);
  const std::string dose = rtplan_checks::SaveBare(WriteDose(p.plan.get(), Voxels(*grid), "0"), dir / "dose.dcm");
  // The sidecar of a grid one voxel off along x, and of doses 10 % higher.
  auto shifted = VoxelGrid(2.5, {-2.5, -2.5, -2.5}, {3, 2, 2}, DistinctDose);
  // The written grid has x centres -5, -2.5 and 0; the shifted sidecar has -2.5, 0 and 2.5. Its
  // voxels at x = 2.5 match no written centre, which is the failure expected below.
  DoseSidecar(dose, *p.study->Rez(0), *shifted, 1.0);
  const std::string hot = rtplan_checks::SaveBare(WriteDose(p.plan.get(), Voxels(*grid), "0"), dir / "hot.dcm");
  // The same grid with factor 1.1 makes every expected dose 10 % above the written one, so the
  // dose comparison fails rather than the geometry.
  DoseSidecar(hot, *p.study->Rez(0), *grid, 1.1);
  for (int32_t i = 0; i < p.study->PocetRezu(); ++i) {
    p.study->Rez(i)->setSOPInst_UID_p(QStringLiteral("1.2.826.1.4.") + QString::number(i + 1));
  }
  // The set is written without a plan, so it holds only the phantom's body as ROI 1.
  const std::string set = rtplan_checks::SaveBare(WriteStructures(p.study.get(), nullptr), dir / "set.dcm");
  std::vector<std::pair<const TCTRez*, ArrayOfRPoints>> body;
  for (int32_t i = 0; i < p.study->PocetRezu(); ++i) {
    ArrayOfRPoints o = phantom_study::Outline();
    // Only slice 4's third outline point moves, by 0.01 mm in x. That distance reappears in the
    // checker's message.
    if (i == 4) o[2].X += 0.01;
    body.push_back({p.study->Rez(i), o});
  }
  StructureSidecar(set, *p.study, {{1, body}});
  const rtplan_checks::Result r = rtplan_checks::Run({{dose, 0}, {hot, 0}, {set, 0}});
  ASSERT_TRUE(r.ran) << r.Report();
  // Each faulty file must appear in the failure map, and its first message must name the oracle
  // that caught it.
  ASSERT_EQ(r.failures.count(dose), 1u) << r.Report();
  EXPECT_NE(r.failures.at(dose)[0].find("lies at no voxel centre"), std::string::npos) << r.Report();
  ASSERT_EQ(r.failures.count(hot), 1u) << r.Report();
  EXPECT_NE(r.failures.at(hot)[0].find("Gy expected"), std::string::npos) << r.Report();
  ASSERT_EQ(r.failures.count(set), 1u) << r.Report();
  EXPECT_NE(r.failures.at(set)[0].find("ROI 1: a contour point lies 0.0100 mm"), std::string::npos) << r.Report();
}

}  // namespace
