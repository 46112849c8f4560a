// CTest label: data-elements peer

// Checks our encoding against an independent DICOM toolkit run as a separate program.
#include "dicom/data_elements.h"
#include "dicom/dataset_lookup.h"
#include "dicom/upper_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The transfer syntax UIDs as std::string, so each can pair with a peer option in the loops below
// and be joined into trace text.
const std::string kImpl(kImplicitVRLittleEndian);
const std::string kExpl(kExplicitVRLittleEndian);

// The shell's `command -v` exits with 0 only when the name resolves to a command; its output is
// discarded, so only the status counts.
bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A fresh folder under the temporary directory, removed with everything in it.
class TempFolder {
 public:
  // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable string
  // passed through data(); a failure throws, so no test runs without its folder.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "dicom-bytes-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Only builds the path of a name inside the folder; nothing is created until a file is written
  // there.
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Writes the bytes unchanged; the stream state is checked after the write so a failed write is
// reported with its path.
void WriteFile(const fs::path& path, const ByteArray& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(f.good()) << path;
}

ByteArray ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return ByteArray(std::istreambuf_iterator<char>(f), {});
}

// Runs a command; its output (standard output and error) and exit status.
std::string RunTool(const std::string& command, int& status) {
  std::string out;
  // " 2>&1" merges standard error into the captured text, so a failing tool's messages show up in
  // the assertion output; a popen failure reports status -1 and no text.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    status = -1;
    return out;
  }
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  // pclose gives the wait status of the command, which is 0 when the tool exits with 0; that is
  // what the tests compare against.
  status = pclose(p);
  return out;
}

// Single quotes make a path with spaces one shell word.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// One text element of the test data set: how it is given, how it must stand in the data set and
// how the peer prints it.
struct Element {
  // The tag as text, the form CreateDCMElement takes.
  const char* tag;
  // The same tag as a number, the form ReadDCMData takes.
  uint32_t number;
  const char* vr;
  QString value;
  // Values are padded to an even length: UIs with a NUL, the other strings with a space. "12345"
  // (5 bytes) becomes "12345 ", and "Novák^Jan" becomes 9 Latin-1 bytes plus a space under ISO_IR
  // 100. US " 512 " becomes the little-endian bytes 00 02.
  std::string stored;  // the value bytes, padded
  // Text the peer prints, searched for anywhere in its dump; a UID the peer knows is printed as
  // "=" and its name rather than the number.
  std::string dumped;  // the peer's line start
};

const std::vector<Element>& TopLevel() {
  // Built once on first use; the entries are in ascending tag order, which BuildDataSet keeps when
  // it inserts (0028,0009).
  static const std::vector<Element> elements = {
      {"(0008,0005)", DicomTag(0x0008, 0x0005), "CS", "ISO_IR 100", "ISO_IR 100", "(0008,0005) CS [ISO_IR 100]"},
      {"(0008,0016)", DicomTag(0x0008, 0x0016), "UI", "1.2.840.10008.5.1.4.1.1.481.5",
       std::string("1.2.840.10008.5.1.4.1.1.481.5\0", 30), "(0008,0016) UI =RTPlanStorage"},
      {"(0008,0018)", DicomTag(0x0008, 0x0018), "UI", "2.999.7305.20261214.10101.2.0.7",
       std::string("2.999.7305.20261214.10101.2.0.7\0", 32), "(0008,0018) UI [2.999.7305.20261214.10101.2.0.7]"},
      {"(0008,0020)", DicomTag(0x0008, 0x0020), "DA", "20261214", "20261214", "(0008,0020) DA [20261214]"},
      {"(0008,0060)", DicomTag(0x0008, 0x0060), "CS", "RTPLAN", "RTPLAN", "(0008,0060) CS [RTPLAN]"},
      {"(0010,0010)", DicomTag(0x0010, 0x0010), "PN", QString::fromUtf8("Nov\xC3\xA1k^Jan"), "Nov\xE1k^Jan ",
       "(0010,0010) PN [Nov\xE1k^Jan]"},
      {"(0010,0020)", DicomTag(0x0010, 0x0020), "LO", "12345", "12345 ", "(0010,0020) LO [12345]"},
      {"(0010,1010)", DicomTag(0x0010, 0x1010), "AS", "045Y", "045Y", "(0010,1010) AS [045Y]"},
      {"(0028,0010)", DicomTag(0x0028, 0x0010), "US", " 512 ", std::string("\x00\x02", 2), "(0028,0010) US 512"},
      {"(300A,0002)", DicomTag(0x300A, 0x0002), "SH", "QA strips", "QA strips ", "(300a,0002) SH [QA strips]"},
      {"(300A,000E)", DicomTag(0x300A, 0x000E), "ST", "Test plan, not for treatment",
       "Test plan, not for treatment", "(300a,000e) ST [Test plan, not for treatment]"},
  };
  return elements;
}

constexpr uint32_t kBeamSequence = DicomTag(0x300A, 0x00B0);
constexpr uint32_t kBeamName = DicomTag(0x300A, 0x00C2);
constexpr uint32_t kControlPoints = DicomTag(0x300A, 0x0111);
constexpr uint32_t kGantryAngle = DicomTag(0x300A, 0x011E);
constexpr uint32_t kFrameIncrementPointer = DicomTag(0x0028, 0x0009);

struct Beam {
  const char* name;
  const char* gantry;
};
// Two beams, so the look-up is shown to find the second one after the first has been cut away.
const Beam kBeams[] = {{"Beam 1", "180.5"}, {"Strip 20 mm", "90"}};

// A sequence written as the writers do: length 0 first, patched once the items are appended.
ByteArray Sequence(const char* tag, const std::string& ts, const std::vector<ByteArray>& items) {
  // The SQ element starts with an empty value and a zero length; start is the offset just past its
  // length field.
  ByteArray sq = CreateDCMElement(tag, "SQ", "", ts, true);
  const size_t start = sq.size();
  for (const auto& contents : items) {
    ByteArray item = CreateDCMElement(kItemTag, kItemTag, "", ts, true);
    // The last four bytes of the item header are its length, set to the size of the item's
    // contents.
    PutUint32LE(item, item.size() - 4, uint32_t(contents.size()));
    AppendByteArray(sq, item);
    AppendByteArray(sq, contents);
  }
  // The sequence length is patched last: every item header plus its contents, for example 8 + 20 =
  // 28 for a single 20-byte item.
  PutUint32LE(sq, start - 4, uint32_t(sq.size() - start));
  return sq;
}

ByteArray BuildDataSet(const std::string& ts) {
  ByteArray data;
  for (const auto& e : TopLevel()) {
    if (std::string_view(e.tag) == "(0028,0010)") {  // keep the tags in ascending order
      // The AT value bytes are group 3004 then element 000C, each little-endian; the dump test
      // expects "(3004,000c)".
      AppendByteArray(data, CreateDCMElementBin("(0028,0009)", "AT", ByteArray{0x04, 0x30, 0x0C, 0x00}, ts));
    }
    AppendByteArray(data, CreateDCMElement(e.tag, e.vr, e.value, ts, true));
  }
  std::vector<ByteArray> beams;
  int number = 1;
  for (const auto& b : kBeams) {
    // Each beam gets one control point, with index 0 and the beam's gantry angle.
    ByteArray point = CreateDCMElement("(300A,0112)", "IS", "0", ts, true);
    AppendByteArray(point, CreateDCMElement("(300A,011E)", "DS", b.gantry, ts, true));
    ByteArray beam = CreateDCMElement("(300A,00B2)", "SH", "Linac 1", ts, true);
    AppendByteArray(beam, CreateDCMElement("(300A,00C0)", "IS", QString::number(number++), ts, true));
    AppendByteArray(beam, CreateDCMElement("(300A,00C2)", "LO", b.name, ts, true));
    AppendByteArray(beam, Sequence("(300A,0111)", ts, {point}));
    beams.push_back(beam);
  }
  AppendByteArray(data, Sequence("(300A,00B0)", ts, beams));
  return data;
}

// Pads odd lengths with a space as the writer does: "180.5" becomes "180.5 ", while "Beam 1" and
// "90" stay as they are.
std::string Padded(const char* text) {
  std::string s = text;
  if (s.size() % 2) s += ' ';
  return s;
}

ByteArray Bytes(const std::string& s) { return ByteArray(s.begin(), s.end()); }

// Every element of the data set is found by the look-up in a re-encoding of it.
void ExpectEveryElementFound(const ByteArray& data, const std::string& ts) {
  for (const auto& e : TopLevel()) {
    SCOPED_TRACE(e.tag);
    EXPECT_EQ(ReadDCMData(data, ts, e.number), Bytes(e.stored));
  }
  EXPECT_EQ(ReadDCMData(data, ts, kFrameIncrementPointer), (ByteArray{0x04, 0x30, 0x0C, 0x00}));
  // The beams one after the other: each search starts behind what the previous one found.
  ByteArray rest = ReadDCMData(data, ts, kBeamSequence);
  for (const auto& b : kBeams) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(ReadDCMData(rest, ts, kBeamName), Bytes(Padded(b.name)));
    const ByteArray points = ReadDCMData(rest, ts, kControlPoints);
    EXPECT_EQ(ReadDCMData(points, ts, kGantryAngle), Bytes(Padded(b.gantry)));
    // The control-point sequence's position in rest plus the length of its value is where the
    // first beam ends; cutting up to there leaves the next beam at the front.
    const size_t at = GetIndexDCMData(rest, ts, kControlPoints);
    ASSERT_GT(at, 0u);
    rest.erase(rest.begin(), rest.begin() + std::ptrdiff_t(at + points.size()));
  }
  // Once both beams are cut away, no beam name may be left.
  EXPECT_TRUE(ReadDCMData(rest, ts, kBeamName).empty());
}

// The data set behind the preamble and the file meta information group.
ByteArray StripFileMeta(const ByteArray& file) {
  // A file has a 128-byte preamble, then "DICM", then a 12-byte first element: tag (0002,0000), VR
  // UL, a 2-byte length and a 4-byte group length. Anything else gives an empty result, which the
  // caller rejects.
  if (file.size() < 144 || std::string(file.begin() + 128, file.begin() + 132) != "DICM") return {};
  const ByteArray group(file.begin() + 132, file.begin() + 144);
  if (group[0] != 0x02 || group[1] != 0 || group[2] != 0 || group[3] != 0 || group[4] != 'U' || group[5] != 'L') return {};
  // The group length counts the meta bytes after offset 144, so the data set starts at 144 plus
  // that length.
  const size_t metaLength = ReadUint32LE(group, 8);
  if (144 + metaLength > file.size()) return {};
  return ByteArray(file.begin() + std::ptrdiff_t(144 + metaLength), file.end());
}

class DataElementsPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test skips when either peer program is missing from the path.
    if (!HaveTool("dcmdump") || !HaveTool("dcmconv")) GTEST_SKIP() << "dcmdump or dcmconv not installed";
  }
  TempFolder folder_;
};

TEST_F(DataElementsPeers, DumpShowsTheValuesWeEncoded) {
  for (const auto& [ts, option] : {std::pair{kImpl, "-ti"}, std::pair{kExpl, "-te"}}) {
    SCOPED_TRACE(ts);
    const fs::path file = folder_ / "plan.dcm";
    WriteFile(file, BuildDataSet(ts));
    int status = 0;
    const std::string dump = RunTool("dcmdump -f " + std::string(option) + " " + Quote(file), status);
    ASSERT_EQ(status, 0) << dump;
    // Lines starting "E: " or "W: " are the peer's errors and warnings; any one of them fails the
    // test even when the exit status is 0.
    EXPECT_EQ(dump.find("\nE: "), std::string::npos) << dump;
    EXPECT_EQ(dump.find("\nW: "), std::string::npos) << dump;
    for (const auto& e : TopLevel()) EXPECT_NE(dump.find(e.dumped), std::string::npos) << e.dumped << "\n" << dump;
    for (const char* line : {"(0028,0009) AT (3004,000c)", "(300a,00c2) LO [Beam 1]", "(300a,00c2) LO [Strip 20 mm]",
                             "(300a,011e) DS [180.5]", "(300a,011e) DS [90]", "(300a,00c0) IS [2]",
                             "(300a,00b2) SH [Linac 1]"}) {
      EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    }
  }
}

TEST_F(DataElementsPeers, LookUpFindsEveryElementInReencodings) {
  struct Reencoding {
    const char* name;
    const char* options;
    std::string ts;
  } reencodings[] = {
      {"explicit, defined lengths", "+te +e", kExpl},
      {"explicit, undefined lengths", "+te -e", kExpl},
      {"implicit, undefined lengths", "+ti -e", kImpl},
  };
  // Each data set is checked by our own look-up first, then re-encoded by the peer in three ways.
  for (const auto& [source, readOption] : {std::pair{kImpl, "-ti"}, std::pair{kExpl, "-te"}}) {
    const ByteArray ours = BuildDataSet(source);
    ExpectEveryElementFound(ours, source);
    const fs::path in = folder_ / "ours.dcm";
    WriteFile(in, ours);
    for (const auto& r : reencodings) {
      SCOPED_TRACE(source + " -> " + r.name);
      const fs::path out = folder_ / "peer.dcm";
      int status = 0;
      const std::string log = RunTool("dcmconv -f " + std::string(readOption) + " " + Quote(in) + " " + Quote(out) + " " +
                                      r.options, status);
      ASSERT_EQ(status, 0) << log;
      const ByteArray data = StripFileMeta(ReadFile(out));
      ASSERT_FALSE(data.empty());
      // "+te -e" and "+ti -e" contain "-e" but "+te +e" does not, so only the undefined-length
      // re-encodings must hold the delimitation item FFFE,E0DD with a zero length.
      if (std::string(r.options).find("-e") != std::string::npos) {
        // The re-encoding really uses undefined lengths: the sequence ends with its delimitation item.
        const ByteArray delimiter{0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
        EXPECT_NE(std::search(data.begin(), data.end(), delimiter.begin(), delimiter.end()), data.end());
      }
      ExpectEveryElementFound(data, r.ts);
    }
  }
}

TEST_F(DataElementsPeers, CommandsReadBackAsCommandSets) {
  const ByteArray echo = CreateCEchoRQ("1.2.840.10008.1.1", kVerificationContext, kLastCommandFragment);
  const ByteArray store = CreateCStoreRQ("1.2.840.10008.5.1.4.1.1.481.5", kRTPlanContext, "1.2.3");
  struct Case {
    const char* name;
    ByteArray pdu;
    std::vector<std::string> lines;
  } cases[] = {
      {"echo", echo, {"(0000,0000) UL 56", "(0000,0100) US 48", "(0000,0110) US 1", "(0000,0800) US 257"}},
      {"store", store,
       {"(0000,0000) UL 92", "(0000,0002) UI =RTPlanStorage", "(0000,0100) US 1", "(0000,0700) US 0",
        "(0000,0800) US 0", "(0000,1000) UI [1.2.3]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder_ / "command.dcm";
    // Skips 12 bytes: the 6-byte PDU header, the 4-byte PDV length, the context ID and the message
    // control header. What remains is the command set, which is always implicit VR little endian,
    // hence -ti.
    WriteFile(file, ByteArray(c.pdu.begin() + 12, c.pdu.end()));
    int status = 0;
    const std::string dump = RunTool("dcmdump -f -ti " + Quote(file), status);
    ASSERT_EQ(status, 0) << dump;
    for (const auto& line : c.lines) EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  }
}

}  // namespace
