// The toolkit's data dictionary against the standard's as pydicom carries it: every entry's name is
// its keyword, its tag and VR are those the standard gives that keyword, and no tag or keyword is
// entered twice. The tag numbers agree with DicomTag at compile time.
// CTest label: data-elements peer slow
#include "dicom/data_dictionary.h"
#include "dicom/dataset_lookup.h"
#include "dicom/tests/peer_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

static_assert(dcm::BeamNumber.Tag() == DicomTag(0x300A, 0x00C0));
static_assert(dcm::PixelData.Tag() == DicomTag(0x7FE0, 0x0010));
static_assert(dcm::FileMetaInformationGroupLength.Tag() == DicomTag(0x0002, 0x0000));

struct Entry {
  std::string name, keyword, group, element, vr;
};

std::vector<Entry> Entries() {
  std::ifstream in(std::string(PROJECT_SOURCE_DIR) + "/dicom/data_dictionary.h");
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const std::regex entry(R"re(TDataElement (\w+)\{\s*"(\w+)", "\(([0-9A-F]{4}),([0-9A-F]{4})\)", "([A-Z]{2})"\};)re");
  std::vector<Entry> list;
  for (auto it = std::sregex_iterator(s.begin(), s.end(), entry); it != std::sregex_iterator(); ++it) {
    list.push_back({(*it)[1], (*it)[2], (*it)[3], (*it)[4], (*it)[5]});
  }
  return list;
}

TEST(DataDictionary, EveryEntryIsNamedByItsKeywordOnce) {
  const std::vector<Entry> list = Entries();
  ASSERT_GT(list.size(), 250u);
  std::set<std::string> tags, keywords;
  for (const Entry& e : list) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, e.keyword);
    EXPECT_TRUE(tags.insert(e.group + e.element).second) << "tag entered twice";
    EXPECT_TRUE(keywords.insert(e.keyword).second) << "keyword entered twice";
  }
}

TEST(DataDictionary, KeywordsTagsAndVRsAreTheStandards) {
  if (std::system("/usr/bin/python3 -c 'import pydicom' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pydicom";
  peer_process::TempFolder dir("data-dictionary");
  const std::string listPath = (dir.path() / "entries.txt").string();
  {
    std::ofstream out(listPath);
    for (const Entry& e : Entries()) out << e.keyword << ' ' << e.group << e.element << ' ' << e.vr << '\n';
  }
  // Each line the standard disagrees with, as "keyword: why". The private creator of group 3003 has
  // no keyword; Pixel Data is OB or OW, and the system writes OW.
  const std::string script =
      "import sys\n"
      "from pydicom.datadict import keyword_for_tag, dictionary_VR, tag_for_keyword\n"
      "for line in open(sys.argv[1]):\n"
      "    kw, tag, vr = line.split()\n"
      "    t = int(tag, 16)\n"
      "    if tag == '30030010':\n"
      "        if vr != 'LO': print(kw + ': a private creator is LO')\n"
      "        continue\n"
      "    if keyword_for_tag(t) != kw: print(kw + ': the tag is ' + str(keyword_for_tag(t)))\n"
      "    elif vr not in dictionary_VR(t).split(' or '): print(kw + ': VR ' + dictionary_VR(t))\n";
  const std::string scriptPath = (dir.path() / "check.py").string();
  std::ofstream(scriptPath) << script;
  const std::string outPath = (dir.path() / "out.txt").string();
  const int rc =
      std::system(("/usr/bin/python3 '" + scriptPath + "' '" + listPath + "' > '" + outPath + "' 2>&1").c_str());
  std::stringstream report;
  report << std::ifstream(outPath).rdbuf();
  EXPECT_EQ(rc, 0) << report.str();
  EXPECT_EQ(report.str(), "");
}

}  // namespace
