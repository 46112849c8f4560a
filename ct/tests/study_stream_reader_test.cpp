// Study records read by an independent reader: a Python `struct` script that knows only the
// record layout walks whole records our Save wrote and must end exactly at their last byte.
// CTest label: study-streams peer
#include "core/tests/record_test_support.h"
#include "ct/body_model.h"
#include "ct/clinical_profile.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using record_test::SaveBytes;

namespace {

// Strings are an int32 count of UTF-16LE code units, where a count below 1 reads as empty. List
// headers are four uint16 values, with the count second. Reading past the end raises, so the
// interpreter exits nonzero. Each file prints one line of fields joined by '|'. Files ending in
// '.head' stop after the head. For the others, a line notes where reading stopped if it was short
// of the end.
const char* kReader = R"(
import struct, sys

class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0
    def take(self, fmt):
        size = struct.calcsize('<' + fmt)
        if self.at + size > len(self.data):
            raise ValueError('record ends inside a field at %d' % self.at)
        v = struct.unpack_from('<' + fmt, self.data, self.at)
        self.at += size
        return v if len(v) > 1 else v[0]
    def skip(self, n):
        if self.at + n > len(self.data):
            raise ValueError('record ends inside a field at %d' % self.at)
        self.at += n
        return True
    def string(self):
        n = self.take('i')
        if n < 1:
            return ''
        start = self.at
        self.skip(2 * n)
        return self.data[start:self.at].decode('utf-16-le')
    def list_count(self):
        c1, count, c2, c3 = self.take('4H')
        return count

def structure(r):
    r.take('H')
    name = r.string()
    r.take('B')              # kind
    r.take('iBBxxi')         # pen: colour, mode, style, two fillers, width
    r.take('i')              # density
    r.take('3B')             # drawing, as surface, transparent
    if r.take('i') > 0:
        r.take('3d')
        r.take('i')
    return name

def structure_set(r):
    r.string()
    r.take('i')
    return [structure(r) for _ in range(r.list_count())]

def profile(r):
    r.take('H')
    name = r.string()
    if r.take('B') or r.take('B'):
        raise ValueError('isodose parameters or a structure template: not in these records')
    r.take('I')
    r.take('d')
    if r.take('i') > 0:
        raise ValueError('an optimisation set: not in these records')
    return name

def study(r, head_only):
    out = ['type=%d' % r.take('H'), 'date=%g' % r.take('d')]
    out += [r.string() for _ in range(5)]
    out.append('couch=%g,%g,%g' % r.take('3d'))
    out.append('position=%d state=%d' % r.take('BB'))
    if head_only:
        return out
    out.append('structures=' + '+'.join(structure_set(r)))
    out.append('slices=%d plans=%d' % (r.list_count(), r.list_count()))
    out.append('box=' + ','.join('%g' % v for v in r.take('6d')))
    out.append('profile=' + (profile(r) if r.take('i') >= 1 else '-'))
    n = r.take('i')
    points = [r.take('2d') for _ in range(n)]
    out.append('curve=' + ';'.join('%g:%g' % p for p in points))
    if n == 0:
        return out
    if r.take('i') > 0:
        r.take('H')
        origin, voxel, dims = r.take('3d'), r.take('3d'), r.take('3I')
        values = [r.take('H') for _ in range(dims[0] * dims[1] * dims[2])]
        out.append('model=%dx%dx%d sum=%d' % (dims + (sum(values),)))
        r.take('i')
    else:
        out.append('model=-')
    return out

for path in sys.argv[1:]:
    head_only = path.endswith('.head')
    data = open(path, 'rb').read()
    r = Reader(data)
    fields = study(r, head_only)
    if not head_only and r.at != len(data):
        fields.append('stopped at %d of %d' % (r.at, len(data)))
    print('|'.join(fields))
)";

// Each field gets a distinct value so that it can be found in the reader's line. The box is given
// as two corners.
std::unique_ptr<TCTStudy> BodyOnly() {
  auto s = std::make_unique<TCTStudy>();
  s->Datum = 45123.5;
  s->Popis = "Pelvis";
  s->Vypracoval = "MK";
  s->Schvalil = "JN";
  s->SOPI_UID = "1.2.3";
  s->Diagnoza = "C61";
  s->setStul_p({1.5, -80, 2});
  s->setPolohaPac_p(FFP);
  s->setStav_p(approved);
  s->_3DRect = {{-10, -20, -30}, {10, 20, 30}};
  s->CTN_RED = {{0, 0}, {1000, 1}, {3000, 2.5}};
  return s;
}

TEST(StudyStreamRecord, IndependentReaderWalksWholeRecords) {
  if (!QFile::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not available";
  // The reader prints position and state as numbers: FFP comes out as 3 and approved as 1.
  const std::string head = "type=0|date=45123.5|Pelvis|MK|JN|1.2.3|C61|couch=1.5,-80,2|position=3 state=1";
  // The tail names one structure only, so a new study's set must hold exactly this one. The box
  // prints as origin and sizes: (10, 20, 30) − (−10, −20, −30) gives 20, 40, 60.
  const std::string body = BodyOnly()->Struktury_p()->Struktura(0)->Popis_p().toStdString();
  const std::string tail = "|structures=" + body + "|slices=0 plans=0|box=-10,-20,-30,20,40,60";
  const std::string curve = "|curve=0:0;1000:1;3000:2.5";

  struct Case {
    const char* what;
    std::unique_ptr<TCTStudy> study;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back({"body only", BodyOnly(), head + tail + "|profile=-" + curve + "|model=-"});
  cases.push_back({"with profile", BodyOnly(), head + tail + "|profile=Prostate" + curve + "|model=-"});
  cases.back().study->setClinicalProfile(std::make_unique<TClinicalProfile>());
  cases.back().study->KlinProfil->setNazev_p("Prostate");
  // The two set voxels sum to 300, so every other voxel must be read back as zero.
  cases.push_back({"with model", BodyOnly(), head + tail + "|profile=-" + curve + "|model=3x2x4 sum=300"});
  {
    auto model = std::make_unique<TModelTela>(T3DPointR{0, 0, 0}, T3DPointR{2, 2, 2.5}, T3Dim{3, 2, 4});
    model->MaticeRelElHust_p()[1][1][2] = 100;
    model->MaticeRelElHust_p()[3][0][0] = 200;
    cases.back().study->setModelTela(std::move(model));
  }

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::string command = "/usr/bin/python3 " + dir.filePath("reader.py").toStdString();
  std::ofstream(dir.filePath("reader.py").toStdString()) << kReader;
  // Paths are appended in the order the cases are written, so output line k belongs to case k, and
  // the full study's line comes last.
  auto write = [&](const QByteArray& bytes, const QString& name) {
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
    command += " " + path;
  };
  for (size_t k = 0; k < cases.size(); ++k) write(SaveBytes(*cases[k].study), QString("study%1.bin").arg(k));
  // A fully populated study: the reader takes its head.
  auto full = phantom_study::Build();
  full->Popis = "Phantom";
  full->Datum = 45000.25;
  full->setClinicalProfile(std::make_unique<TClinicalProfile>());
  write(SaveBytes(*full), "full.head");

  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  ASSERT_EQ(pclose(pipe), 0) << output;
  std::istringstream lines(output);
  std::string line;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(std::getline(lines, line)) << output;
    EXPECT_EQ(line, c.expected);
  }
  ASSERT_TRUE(std::getline(lines, line)) << output;
  // %g keeps six significant digits, so 45000.25 prints as 45000.2. The four strings left unset
  // print empty.
  EXPECT_EQ(line, "type=0|date=45000.2|Phantom|||||couch=0,-80,0|position=0 state=1");  // HFS, approved
}

}  // namespace
