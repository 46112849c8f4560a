// CTest label: network

// RT Dose exports stored in a throw-away archive that indexes what it stores: every dose export of
// a plan is kept, each read back as it was sent.
#include "dicom/tests/archive_peer.h"
#include "dicom/tests/rt_dose_structures_support.h"

#include <gtest/gtest.h>

using namespace archive_peer;

// The whole-course and the one-fraction dose of one plan, and the course dose exported again after
// the dose changed, all stored in the archive: three instances, each read back as it was sent.
TEST(AssociationClientArchiveDose, EveryDoseExportIsKept) {
  const std::string program = ArchiveProgram();
  if (program.empty()) GTEST_SKIP() << "Orthanc is not installed (scripts/deps installs the orthanc package)";
  Archive archive(program);
  ASSERT_TRUE(archive.ready()) << archive.Output();

  rtplan_test::Environment env;
  rtplan_test::PlanOnPhantom p;
  auto grid = rt_dose_structures::VoxelGrid(4, {-8, -8, -5}, {5, 5, 3}, rt_dose_structures::DistinctDose);
  std::vector<ByteArray> sent;
  const auto write = [&](const QString& summation) {
    const ByteArray ds =
        DataSetFromPData(rt_dose_structures::WriteDose(p.plan.get(), rt_dose_structures::Voxels(*grid), summation));
    EXPECT_FALSE(ds.empty());
    sent.push_back(ds);
  };
  write(QStringLiteral("1"));  // the course
  write(QStringLiteral("0"));  // one fraction
  for (TDoseElement& e : grid->DoseField) e.D *= 1.5;
  write(QStringLiteral("1"));  // the course, calculated again
  std::vector<std::unique_ptr<TDCMObj>> objects;
  for (const ByteArray& ds : sent) {
    objects.push_back(ExportObject(RT_Plan_T, kRTDoseContext, Packet(ds, kRTDoseContext)));
  }
  RecordingObserver observer;
  const TAssociationResult result = SendToArchive(archive, ListOf(std::move(objects)), observer);
  EXPECT_EQ(result.Outcome, TAssociationOutcome::Success) << observer.FileLines().join("\n").toStdString();
  EXPECT_EQ(result.Delivered, 3);

  const std::vector<ArchivedFile> files = ArchivedFiles(archive);
  ASSERT_EQ(files.size(), 3u) << archive.Output();
  std::vector<bool> found(sent.size(), false);
  for (const ArchivedFile& stored : files) {
    bool matched = false;
    for (size_t k = 0; k < sent.size(); ++k) {
      if (!found[k] && stored.dataSet == sent[k]) found[k] = matched = true;
    }
    EXPECT_TRUE(matched) << "an archived instance is none of the data sets sent";
  }
  for (size_t k = 0; k < sent.size(); ++k) EXPECT_TRUE(found[k]) << "dose " << k << " was not kept";
}
