// Written RT Plans checked by real peers: the shared checks (pydicom and dciodvfy with the
// allow-list) and dcmdump, on saved bare data sets of every kind of beam for destination codes 0,
// 1, 8 (the doubled beam and the aperture blocks) and 12, on a linac with back-up jaws and one
// without; every beam's stored record is the same before and after writing.
// CTest label: rt-plan-writer peer slow
#include "core/stream.h"
#include "dicom/tests/rtplan_beams_plans.h"
#include "dicom/tests/rtplan_checks.h"
#include "dicom/tests/rtplan_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace rtplan_test;

using rtplan_checks::RunTool;

QByteArray Record(const TBeam& b) {
  TStreamWriter w;
  b.Save(w);
  return w.take();
}

TEST(RtplanWriterBeamsPeers, EveryKindOfBeamPassesTheSharedChecksAndDcmdump) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  Environment env;
  rtplan_checks::TempFolder dir("rtplan-beams");
  std::vector<rtplan_checks::File> files;
  for (const rtplan_beams::Kind& kind : rtplan_beams::Kinds()) {
    for (int a : {0, 1, 8, 12}) {
      SCOPED_TRACE(kind.name + " A = " + std::to_string(a));
      PlanOnPhantom p(kind.machine(), kind.unit, 0);
      kind.build(p);
      std::vector<QByteArray> before;
      for (int i = 0; i < p.plan->PocetPoli(); ++i) before.push_back(Record(*p.plan->Pole(i)));
      const auto dest = Destination(uint8_t(a));
      const ByteArray packet = Write(p.plan.get(), dest.get());
      ASSERT_FALSE(packet.empty());
      // Temporary MLC, aperture block, re-fitted leaves and wedge segments leave no trace.
      for (int i = 0; i < p.plan->PocetPoli(); ++i) EXPECT_EQ(Record(*p.plan->Pole(i)), before[size_t(i)]) << i;
      if (kind.name.rfind("wedges", 0) == 0) {
        // The internal wedge in four control points, the motorised one in its segment pairs.
        const ByteArray ds = DataSetFromPData(packet);
        const auto beams = Items(ReadDCMData(ds, kImplicitVRLittleEndian, DicomTag(0x300A, 0x00B0)));
        ASSERT_GE(beams.size(), 2u);
        EXPECT_EQ(Value(beams[0], kImplicitVRLittleEndian, DicomTag(0x300A, 0x0110)), "4");
        EXPECT_GT(std::stoi(Value(beams[1], kImplicitVRLittleEndian, DicomTag(0x300A, 0x0110))), 2);
      }
      const std::string name = kind.name + "-" + std::to_string(a) + ".dcm";
      files.push_back({rtplan_checks::SaveBare(packet, dir / name), a});
    }
  }
  const rtplan_checks::Result r = rtplan_checks::Run(files);
  EXPECT_TRUE(r.Clean()) << r.Report();
  EXPECT_TRUE(r.unusedEntries.empty()) << r.Report();
  if (peer_process::HaveTool("dcmdump")) {
    for (const rtplan_checks::File& f : files) {
      int status = 0;
      const std::string dump = RunTool("dcmdump '" + f.path + "'", status);
      EXPECT_EQ(status, 0) << f.path << "\n" << dump;
      EXPECT_EQ(dump.find("E: "), std::string::npos) << f.path << "\n" << dump;
    }
  }
}

// The checker itself finds what it is there to find.
TEST(RtplanWriterBeamsPeers, CheckerFindsCrossedLeavesAndUnresolvedReferences) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  rtplan_checks::TempFolder dir("rtplan-check");
  const std::string path = (dir / "bad.dcm").string();
  const std::string make =
      "/usr/bin/python3 - <<'EOF'\n"
      "from pydicom.dataset import Dataset\n"
      "from pydicom.sequence import Sequence\n"
      "ds = Dataset()\n"
      "ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.481.5'\n"
      "ds.SOPInstanceUID = '1.2.03'\n"
      "g = Dataset(); g.NumberOfBeams = '1'\n"
      "r = Dataset(); r.ReferencedBeamNumber = '7'; g.ReferencedBeamSequence = Sequence([r])\n"
      "ds.FractionGroupSequence = Sequence([g])\n"
      "b = Dataset(); b.BeamNumber = '1'; b.NumberOfControlPoints = '2'; b.FinalCumulativeMetersetWeight = '1'\n"
      "m = Dataset(); m.RTBeamLimitingDeviceType = 'MLCX'; m.NumberOfLeafJawPairs = '2'\n"
      "m.LeafPositionBoundaries = ['-5', '0', '5']\n"
      "b.BeamLimitingDeviceSequence = Sequence([m])\n"
      "c0 = Dataset(); c0.ControlPointIndex = '0'; c0.CumulativeMetersetWeight = '0'; c0.GantryAngle = '360.0'\n"
      "p = Dataset(); p.RTBeamLimitingDeviceType = 'MLCX'; p.LeafJawPositions = ['3', '0', '1', '4']\n"
      "c0.BeamLimitingDevicePositionSequence = Sequence([p])\n"
      "c1 = Dataset(); c1.ControlPointIndex = '1'; c1.CumulativeMetersetWeight = '0.5'\n"
      "b.ControlPointSequence = Sequence([c0, c1])\n"
      "ds.BeamSequence = Sequence([b])\n"
      "ds.is_little_endian = True; ds.is_implicit_VR = True\n"
      "ds.save_as('" + path + "', write_like_original=True)\n"
      "EOF";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const rtplan_checks::Result r = rtplan_checks::Run({{path, 0}});
  ASSERT_TRUE(r.ran) << r.Report();
  const std::string out = r.Report();
  for (const char* finding : {"Referenced Beam Number 7 names no beam", "MLCX pair 0 crosses", "outside [0, 360)",
                              "last cumulative weight 0.5", "UID '1.2.03' is not valid"}) {
    EXPECT_NE(out.find(finding), std::string::npos) << finding << "\n" << out;
  }
}

}  // namespace
