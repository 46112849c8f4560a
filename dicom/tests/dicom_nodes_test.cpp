// CTest label: network

// DICOM node records and the communication settings file.
#include "core/error_output.h"
#include "core/tests/record_test_support.h"
#include "dicom/dicom_nodes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using record_test::Int32;

using record_test::Hex;

// A version-1 record: "STORESCP" / "192.168.1.20" / "Archive", port 104, destination, send through
// server, change study UID, XX "OLD", TS 2, application 12, delete non-numeric IDs, no filtering.
const char* const kRecordHex =
    "53 54 4F 52 45 53 43 50 00 00 00 00 00 00 00 00 00"                    // AET, 17
    "31 39 32 2E 31 36 38 2E 31 2E 32 30 00 00 00 00 00 00 00 00 00"        // Add, 21
    "41 72 63 68 69 76 65 00 00 00 00 00 00 00 00 00 00 00 00 00"           // ServiceName, 41
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "68 00 00 00"                                                           // Port 104
    "01 01 01"                                                              // Sluzba, SendThruServer, ZmenStudyUID
    "4F 4C 44 00 00 00 00"                                                  // XX, 7
    "02 00"                                                                 // TS
    "0C"                                                                    // Aplikace
    "01"                                                                    // version
    "01 00"                                                                 // DelNonNumID, Filtruj
    "00 00 00 00";                                                          // reserved

// The field values of the golden record. One test saves these and compares the result with the
// bytes, and also loads the bytes and compares the result with these, so a change on either side
// must be matched on the other.
TDICOMKomunikace RecordFields() {
  TDICOMKomunikace d;
  d.AET = "STORESCP";
  d.Add = "192.168.1.20";
  d.ServiceName = "Archive";
  d.Port = 104;
  d.Sluzba = DCM_Export;
  d.SendThruServer = true;
  d.ZmenStudyUID = true;
  d.XX = "OLD";
  d.TS = 2;
  d.Aplikace = 12;
  d.DelNonNumID = true;
  d.Filtruj = false;
  return d;
}

// Compares every field with EXPECT, not ASSERT, so a mismatch reports each differing field instead
// of stopping at the first.
void ExpectSameNode(const TDICOMKomunikace& a, const TDICOMKomunikace& b) {
  EXPECT_EQ(a.AET, b.AET);
  EXPECT_EQ(a.Add, b.Add);
  EXPECT_EQ(a.ServiceName, b.ServiceName);
  EXPECT_EQ(a.Port, b.Port);
  EXPECT_EQ(a.Sluzba, b.Sluzba);
  EXPECT_EQ(a.SendThruServer, b.SendThruServer);
  EXPECT_EQ(a.ZmenStudyUID, b.ZmenStudyUID);
  EXPECT_EQ(a.XX, b.XX);
  EXPECT_EQ(a.TS, b.TS);
  EXPECT_EQ(a.Aplikace, b.Aplikace);
  EXPECT_EQ(a.DelNonNumID, b.DelNonNumID);
  EXPECT_EQ(a.Filtruj, b.Filtruj);
}

// Serialises one record through a stream writer and returns its bytes, without any file.
QByteArray SaveNode(const TDICOMKomunikace& d) {
  TStreamWriter w;
  d.Save(w);
  return w.bytes();
}

}  // namespace

// Checks both directions against one golden. Saving must produce exactly these bytes, and loading
// them must give back the same fields.
TEST(DicomNodes, RecordHasItsFixedLayoutAndReadsBack) {
  const QByteArray golden = Hex(kRecordHex);
  // 103 is the sum of the field widths labelled in the hex (17+21+41+4+3+7+2+1+1+2+4), so a
  // mistyped golden fails here before the byte comparison.
  ASSERT_EQ(golden.size(), 103);
  EXPECT_EQ(SaveNode(RecordFields()), golden);
  auto d = record_test::LoadBytes<TDICOMKomunikace>(golden);
  ExpectSameNode(*d, RecordFields());
}

// A default-constructed record has empty texts, port 0, the own-node role, transfer-syntax choice
// 1 and filtering switched on.
TEST(DicomNodes, DefaultsOfANewRecord) {
  const TDICOMKomunikace d;
  EXPECT_TRUE(d.AET.isEmpty() && d.Add.isEmpty() && d.ServiceName.isEmpty() && d.XX.isEmpty());
  EXPECT_EQ(d.Port, 0);
  EXPECT_EQ(d.Sluzba, DCM_Server);
  EXPECT_FALSE(d.SendThruServer || d.ZmenStudyUID || d.DelNonNumID);
  EXPECT_EQ(d.TS, 1);
  EXPECT_EQ(d.Aplikace, 0);
  EXPECT_TRUE(d.Filtruj);
}

// Texts longer than their fields are cut on save to one character less than the field width, and
// the record stays 103 bytes long. The port read after them shows that no text spilled into the
// next field.
TEST(DicomNodes, LongTextsAreCutToTheirFields) {
  TDICOMKomunikace d = RecordFields();
  // The 17-byte AET field keeps 16 characters. In the same way 21 keeps 20, 41 keeps 40 and 7
  // keeps 6.
  d.AET = "ABCDEFGHIJKLMNOPQRST";                                 // 20
  d.Add = "very-long-host-name.example.org";                       // 31
  d.ServiceName = "Treatment planning archive of the second floor";  // 46
  d.XX = "ABCDEFGHI";                                               // 9
  const QByteArray bytes = SaveNode(d);
  ASSERT_EQ(bytes.size(), 103);
  auto back = record_test::LoadBytes<TDICOMKomunikace>(bytes);
  EXPECT_EQ(back->AET, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(back->Add, "very-long-host-name.");
  EXPECT_EQ(back->ServiceName, "Treatment planning archive of the second");
  EXPECT_EQ(back->XX, "ABCDEF");
  EXPECT_EQ(back->Port, 104);
}

TEST(DicomNodes, OlderRecordAndServiceNameFromXX) {
  // Version 0, 97 bytes, empty service name and "ABCDE" in XX, followed by a version-1 record.
  QByteArray old = Hex(kRecordHex).left(97);
  // Offset 38 (17 + 21) starts ServiceName. Clearing its seven text bytes leaves it empty.
  old.replace(38, 7, QByteArray(7, '\0'));      // ServiceName empty
  // Offset 86 starts XX, after Port at 79 and the three flag bytes at 83.
  old.replace(86, 6, QByteArray("ABCDE\0", 6));  // XX
  // Offset 96 is the version byte. The first 97 bytes end there, so with 0 they form an older
  // record without the DelNonNumID, Filtruj and reserved bytes.
  old[96] = 0;                                    // version 0
  const QByteArray both = old + Hex(kRecordHex);
  TStreamReader r(both);
  auto first = TDICOMKomunikace::Load(r);
  // The reader stops after 97 bytes, so the next Load reads the following version-1 record whole.
  EXPECT_EQ(r.position(), 97u);
  // In a version-0 record the text in XX becomes the service name and XX is left empty.
  // SendThruServer reads false even though its byte holds 1, and the fields absent from the old
  // layout keep their defaults.
  EXPECT_EQ(first->ServiceName, "ABCDE");
  EXPECT_TRUE(first->XX.isEmpty());
  EXPECT_FALSE(first->SendThruServer);
  EXPECT_FALSE(first->DelNonNumID);
  EXPECT_TRUE(first->Filtruj);
  auto second = TDICOMKomunikace::Load(r);
  ExpectSameNode(*second, RecordFields());
  EXPECT_TRUE(r.atEnd());
}

// The transfer-syntax choice is a little-endian 16-bit value at offsets 93 and 94. Only 1 and 2
// are kept; any other value, 0 and 0xFFFF included, loads as 1.
TEST(DicomNodes, TransferSyntaxChoiceOutsideOneAndTwoReadsAsOne) {
  const struct {
    uint16_t stored, read;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 1}, {0xFFFF, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    QByteArray bytes = Hex(kRecordHex);
    bytes[93] = char(c.stored & 0xFF);
    bytes[94] = char(c.stored >> 8);
    EXPECT_EQ(record_test::LoadBytes<TDICOMKomunikace>(bytes)->TS, c.read);
  }
}

// The cuts fall at an empty input, inside AET, inside Port, just before the version byte, right
// after it (a version-1 record still needs six more bytes) and one byte short of the end. Each
// must throw EStreamError rather than yield a partial record.
TEST(DicomNodes, RecordCutAnywhereIsAnError) {
  const QByteArray bytes = Hex(kRecordHex);
  for (qsizetype n : {qsizetype(0), qsizetype(16), qsizetype(80), qsizetype(96), qsizetype(97), qsizetype(102)}) {
    SCOPED_TRACE(n);
    TStreamReader r(bytes.constData(), size_t(n));
    EXPECT_THROW(TDICOMKomunikace::Load(r), EStreamError);
  }
}

// Copy must return a new record holding the same value in every field.
TEST(DicomNodes, CopyTakesEveryField) {
  const TDICOMKomunikace d = RecordFields();
  auto c = d.Copy();
  ASSERT_NE(c, nullptr);
  ExpectSameNode(*c, d);
}

namespace {

// Own node, A and B.
std::unique_ptr<TKomunikacniStruktura> ThreeNodes() {
  // Builds VEMRA, ALPHA and BETA in that order. The first gets the own-node role because the node
  // list does not exist yet, and each later one gets the export role, so index 0 is the own node.
  auto s = std::make_unique<TKomunikacniStruktura>();
  for (const char* aet : {"VEMRA", "ALPHA", "BETA"}) {
    auto d = std::make_unique<TDICOMKomunikace>();
    d->AET = aet;
    d->Sluzba = s->DICOM_Services ? DCM_Export : DCM_Server;
    s->SetDICOM_Service(std::move(d));
  }
  return s;
}

}  // namespace

// The file holds six directory slots, each a 32-bit length followed by that many characters, then
// a node count and the records. The own node here is stored with role 0 and SendThruServer set.
TEST(DicomNodes, SettingsFileLayoutReadsAndWritesBack) {
  // Slot 0 "C:\Cut", slot 3 "D:\CT", the others empty; two nodes.
  const QByteArray own = Hex(kRecordHex).replace(83, 2, QByteArray("\x00\x01", 2));  // own node, send through
  const QByteArray file = Int32(6) + "C:\\Cut" + Int32(0) + Int32(0) + Int32(5) + "D:\\CT" + Int32(0) + Int32(0) +
                          Int32(2) + own + Hex(kRecordHex);
  auto s = record_test::LoadBytes<TKomunikacniStruktura>(file);
  EXPECT_EQ(s->Vyrezavacka_p(), "C:\\Cut");
  EXPECT_EQ(s->CTAdr_p(), "D:\\CT");
  EXPECT_EQ(s->GetAdr(3), "D:\\CT");
  EXPECT_TRUE(s->RTPlansAdr_p().isEmpty() && s->ScannerAdr_p().isEmpty() && s->NMRAdr_p().isEmpty() &&
              s->Laser_Dir().isEmpty());
  ASSERT_NE(s->DICOM_Services_p(), nullptr);
  ASSERT_EQ(s->DICOM_Services_p()->size(), 2u);
  EXPECT_EQ(s->GetDICOMServer()->Sluzba, DCM_Server);
  EXPECT_FALSE(s->GetDICOMServer()->SendThruServer) << "the own node never sends through a server";
  ExpectSameNode(*(*s->DICOM_Services_p())[1], RecordFields());
  // Two records count as one client, because the own node is not counted.
  EXPECT_EQ(s->GetCountDCMClients(), 1);

  // The save writes the same bytes except byte 84 of the own node, its SendThruServer flag, which
  // comes back 0.
  const QByteArray expected = Int32(6) + "C:\\Cut" + Int32(0) + Int32(0) + Int32(5) + "D:\\CT" + Int32(0) + Int32(0) +
                              Int32(2) + QByteArray(own).replace(84, 1, QByteArray(1, '\0')) + Hex(kRecordHex);
  EXPECT_EQ(record_test::SaveBytes(*s), expected);
}

// Negative lengths for slots 0 and 2 and a node count of -3 load as empty slots and no node list,
// instead of failing.
TEST(DicomNodes, NegativeCountsReadAsEmpty) {
  const QByteArray file = Int32(-1) + Int32(0) + Int32(-7) + Int32(0) + Int32(0) + Int32(0) + Int32(-3);
  auto s = record_test::LoadBytes<TKomunikacniStruktura>(file);
  EXPECT_TRUE(s->GetAdr(0).isEmpty() && s->GetAdr(2).isEmpty());
  EXPECT_EQ(s->DICOM_Services_p(), nullptr);
}

// With no nodes there is no list at all. Every lookup gives null, the client count is -1 and
// removing index 1 gives null.
TEST(DicomNodes, SettingsWithoutNodes) {
  const QByteArray file = Int32(0) + Int32(0) + Int32(0) + Int32(0) + Int32(0) + Int32(0) + Int32(0);
  auto s = record_test::LoadBytes<TKomunikacniStruktura>(file);
  EXPECT_EQ(s->DICOM_Services_p(), nullptr);
  EXPECT_EQ(s->GetDICOMServer(), nullptr);
  EXPECT_EQ(s->GetDICOM_Service("VEMRA"), nullptr);
  EXPECT_EQ(s->GetCountDCMClients(), -1);
  EXPECT_EQ(s->DeleteDICOM_Service(1), nullptr);
}

// Only indices 0 to 5 are slots; 6 and -1 are ignored. Slot 1 is shared by RTPlansAdr_p and
// VemrAVerSystem_p, and slot 2 by ScannerAdr_p and SCIAdr_p, so setting one changes what the other
// returns.
TEST(DicomNodes, DirectorySlotsAndTheirProperties) {
  TKomunikacniStruktura s;
  for (int i = 0; i < 6; ++i) s.SetDirService(i, QString("dir%1").arg(i));
  s.SetDirService(6, "ignored");
  s.SetDirService(-1, "ignored");
  EXPECT_EQ(s.Vyrezavacka_p(), "dir0");
  EXPECT_EQ(s.RTPlansAdr_p(), "dir1");
  EXPECT_EQ(s.ScannerAdr_p(), "dir2");
  EXPECT_EQ(s.SCIAdr_p(), "dir2");
  EXPECT_EQ(s.CTAdr_p(), "dir3");
  EXPECT_EQ(s.NMRAdr_p(), "dir4");
  EXPECT_EQ(s.Laser_Dir(), "dir5");
  EXPECT_TRUE(s.GetAdr(6).isEmpty());
  s.setVemrAVerSystem_p("verification");
  EXPECT_EQ(s.VemrAVerSystem_p(), "verification");
  EXPECT_EQ(s.RTPlansAdr_p(), "verification");
  EXPECT_EQ(s.ScannerAdr_p(), "dir2");
}

// Lookup by AET skips the own node and is case sensitive. Removing index 0, the own node by
// pointer, or index 3 (past the end) gives null and leaves the count at 2.
TEST(DicomNodes, FindingAndRemovingNodes) {
  auto s = ThreeNodes();
  TDICOMKomunikace* own = s->GetDICOMServer();
  TDICOMKomunikace* beta = (*s->DICOM_Services_p())[2].get();
  EXPECT_EQ(s->GetDICOM_Service("VEMRA"), nullptr) << "the own node is never a destination";
  EXPECT_EQ(s->GetDICOM_Service("BETA"), beta);
  EXPECT_EQ(s->GetDICOM_Service("alpha"), nullptr) << "letter case counts";
  EXPECT_EQ(s->GetCountDCMClients(), 2);

  EXPECT_EQ(s->DeleteDICOM_Service(0), nullptr);
  EXPECT_EQ(s->DeleteDICOM_Service(own), nullptr);
  EXPECT_EQ(s->DeleteDICOM_Service(3), nullptr);
  EXPECT_EQ(s->GetCountDCMClients(), 2);

  // Removing by pointer hands the record to the caller, and a second try with the same pointer
  // finds nothing. After BETA is gone, ALPHA is still at index 1.
  std::unique_ptr<TDICOMKomunikace> taken = s->DeleteDICOM_Service(beta);
  EXPECT_EQ(taken.get(), beta) << "the caller owns the record taken out";
  EXPECT_EQ(s->DeleteDICOM_Service(beta), nullptr);
  taken = s->DeleteDICOM_Service(1);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->AET, "ALPHA");
  EXPECT_EQ(s->GetCountDCMClients(), 0);
}

// The file name is appended after exactly one separator, whether the directory ends in none, a
// slash or a backslash.
TEST(DicomNodes, SettingsPathWithAndWithoutClosingSeparator) {
  const QString plain = CommunicationSettingsPath("/data/vemra");
  EXPECT_EQ(plain, "/data/vemra/KomSoubor.vmr");
  EXPECT_EQ(CommunicationSettingsPath("/data/vemra/"), plain);
  EXPECT_EQ(CommunicationSettingsPath("/data/vemra\\"), plain);
}

// A missing file gives empty settings rather than null. A save followed by a load through a path
// with a closing slash keeps the directory slot and all three records in order.
TEST(DicomNodes, SettingsFileRoundTripAndMissingFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto missing = LoadCommunicationSettings(dir.path());
  ASSERT_NE(missing, nullptr) << "no file: empty settings";
  EXPECT_EQ(missing->DICOM_Services_p(), nullptr);
  EXPECT_TRUE(missing->GetAdr(0).isEmpty());

  auto s = ThreeNodes();
  s->setRTPlansAdr_p("/plans");
  ASSERT_TRUE(s->Save(CommunicationSettingsPath(dir.path())));
  auto back = LoadCommunicationSettings(dir.path() + "/");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->RTPlansAdr_p(), "/plans");
  ASSERT_EQ(back->GetCountDCMClients(), 2);
  for (size_t i = 0; i < 3; ++i) ExpectSameNode(*(*back->DICOM_Services_p())[i], *(*s->DICOM_Services_p())[i]);
}

// For each damaged file the load must return null and emit exactly one error line naming
// LoadCommunicationSettings. The file's bytes must stay untouched.
TEST(DicomNodes, DamagedSettingsFileGivesNilOneErrorLineAndStaysAsItWas) {
  // Six empty slots, a node count of 1 and one full record form the base that the first and last
  // cases cut from.
  const QByteArray good = Int32(0) + Int32(0) + Int32(0) + Int32(0) + Int32(0) + Int32(0) + Int32(1) + Hex(kRecordHex);
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"cut inside the record", good.left(good.size() - 10)},
      {"cut inside a directory entry", Int32(0) + QByteArray("\x02\x00", 2)},
      {"path longer than the file", Int32(1000) + "abc"},
      {"ends before the node count", Int32(0) + Int32(0) + Int32(0) + Int32(0) + Int32(0) + Int32(0)},
      {"node count beyond the file", Int32(0) + Int32(0) + Int32(0) + Int32(0) + Int32(0) + Int32(0) +
                                         Int32(0x7FFFFFFF) + Hex(kRecordHex)},
      {"version-1 record cut behind its version byte", good.left(good.size() - 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = CommunicationSettingsPath(dir.path());
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.bytes);
    }
    // Captures the error output during the load so the test can count the lines and inspect the
    // first one.
    error_output::Capture cap;
    EXPECT_EQ(LoadCommunicationSettings(dir.path()), nullptr);
    EXPECT_EQ(cap.count(), 1);
    EXPECT_NE(cap.line(0).find("LoadCommunicationSettings"), std::string::npos) << cap.line(0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), c.bytes) << "the damaged file is left as it was";
  }
}
