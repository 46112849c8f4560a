// CTest label: network

// The association client against an archive that indexes what it stores, run as a throw-away
// server on the loopback interface: the instance read back over its web interface is the data set
// sent.
#include "core/language_text.h"
#include "dicom/tests/archive_peer.h"

#include <gtest/gtest.h>

using namespace archive_peer;

TEST(AssociationClientArchive, StoredInstanceReadsBackAsSent) {
  const std::string program = ArchiveProgram();
  if (program.empty()) GTEST_SKIP() << "Orthanc is not installed (scripts/deps installs the orthanc package)";
  Archive archive(program);
  ASSERT_TRUE(archive.ready()) << archive.Output();

  const std::string uid = "1.2.826.0.1.3680043.2.60000";
  const ByteArray dataSet = RTPlanDataSet(uid, 30000);
  std::vector<std::unique_ptr<TDCMObj>> objects;
  objects.push_back(ExportObject(RT_Plan_T, kRTPlanContext, Packet(dataSet)));
  RecordingObserver observer;
  const TAssociationResult result = SendToArchive(archive, ListOf(std::move(objects)), observer);
  EXPECT_EQ(result.Outcome, TAssociationOutcome::Success) << observer.FileLines().join("\n").toStdString();
  EXPECT_EQ(result.Delivered, 1);
  EXPECT_EQ(observer.LastStatus(), LanguageText(1589));

  const std::vector<ArchivedFile> files = ArchivedFiles(archive);
  ASSERT_EQ(files.size(), 1u) << archive.Output();
  const std::string& f = files[0].file;
  EXPECT_EQ(files[0].dataSet.size(), dataSet.size());
  EXPECT_TRUE(files[0].dataSet == dataSet) << "the archived data set differs from the one sent";
  EXPECT_NE(f.find(kImplicit), std::string::npos) << "kept in the syntax it was sent in";
}
