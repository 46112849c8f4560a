// The objects of one study share one frame in every patient position, whatever order they are
// written in: a study drawn in the library, with a marker near two opposite corners of every slice,
// written as CT images, structure set, RT Dose, RT Images and RT Plans, once with the CT last and
// once with the CT first. pydicom's arithmetic (Image Position + column x spacing x row direction
// + ...) finds each marker, contour point, dose voxel and isocentre where the library holds that
// point; plastimatch reads the head-first prone series as a user's tool does. Images whose
// directions are the position's, or reversed along rows, columns or both, put each pixel where
// their position and orientation say; the 512-pixel images of destination 4 hold a linear ramp
// where it lies; a structure set's label is never empty.
// CTest label: patient-positions peer slow
#include "dicom/tests/rt_dose_structures_support.h"
#include "dicom/tests/rt_images_support.h"
#include "dicom/tests/rtplan_checks.h"

#include "ct/image_directions.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

namespace {

using rt_images::kTs;
using rt_images::Tag;

constexpr TPolohaPacienta kPositions[] = {HFS, HFP, FFS, FFP, HFDR, HFDL, FFDR, FFDL};
const char* const kPositionNames[] = {"HFS", "HFP", "FFS", "FFP", "HFDR", "HFDL", "FFDR", "FFDL"};

// The centre of matrix pixel (row, column) in the slice plane.
TPointR Centre(const TCTMaticeObjekt& m, int32_t row, int32_t column) {
  return {m.RectMM().Left + (column + 0.5) * m.PixelSize_p().X, m.RectMM().Bottom + (row + 0.5) * m.PixelSize_p().Y};
}

// Where the library holds a point of the slice's plane in the patient.
T3DPointR Patient(const TCTRez& slice, const TPointR& p) {
  return slice.ShiftBodu_VmrToDicom({p.X, p.Y, slice.Souradnice_p()});
}

// Two markers per slice, near opposite corners of its raw matrix, each of its own value.
struct CornerMarker {
  const TCTRez* slice;
  TPointR at;
  uint16_t value;
};

// A study in `position` of two transverse slices `gap` apart, each holding the matrix of `rows` x
// `columns` pixels of size (px, py) with its lower-left pixel at (left, bottom) and pixel (i, j)
// holding f(i, j); the slices' orientation is left unset.
std::unique_ptr<TCTStudy> TwoSliceStudy(TPolohaPacienta position, double gap, int32_t rows, int32_t columns,
                                        double px, double py, double left, double bottom,
                                        const std::function<uint16_t(int32_t, int32_t)>& f) {
  auto s = std::make_unique<TCTStudy>();
  for (int n = 0; n < 2; ++n) {
    auto r = std::make_unique<TCTRez>(s.get());
    r->setSouradnice_p(n * gap);
    r->SetCTMatici(rt_images::Matrix(rows, columns, px, py, left, bottom, f), CTM_R);
    r->setPuvodniLevyHorni({left, -bottom});
    r->setSOPInst_UID_p(QStringLiteral("1.2.826.3.4.") + QString::number(n + 1));
    r->setSerI_UID_p(QStringLiteral("1.2.826.3.2"));
    r->setFr_UID_p(QStringLiteral("1.2.826.3.3"));
    r->setkV_p(120);
    s->AddRez(std::move(r));
  }
  s->setPolohaPac_p(position);
  s->setSOPI_UID_P(QStringLiteral("1.2.826.3.1"));
  s->setPopis_p(QStringLiteral("Hlava"));
  return s;
}

std::vector<CornerMarker> MarkCorners(TCTStudy& study) {
  std::vector<CornerMarker> out;
  for (int32_t i = 0; i < study.PocetRezu(); ++i) {
    TCTRez& r = *study.Rez(i);
    TCTMaticeObjekt& m = *r.CTMaticeRaw;
    const std::array<std::pair<int32_t, int32_t>, 2> corners{{{1, 1}, {m.Rows() - 2, m.Columns() - 2}}};
    for (size_t k = 0; k < corners.size(); ++k) {
      const uint16_t value = uint16_t(3000 + 10 * i + int(k) + 1);
      m.Matice[size_t(corners[k].first)][size_t(corners[k].second)] = value;
      out.push_back({&r, Centre(m, corners[k].first, corners[k].second), value});
    }
  }
  return out;
}

// The sidecar of an image checked by its markers: each marker of the slice at its patient point.
void MarkerSidecar(const std::string& path, const TCTRez& slice, const std::vector<CornerMarker>& markers) {
  std::ofstream out(path + ".expect");
  out.precision(12);
  out << "markers " << slice.Rescale_a_p() << ' ' << slice.Rescale_b_p() << '\n';
  for (const CornerMarker& m : markers) {
    if (m.slice != &slice) continue;
    const T3DPointR p = Patient(slice, m.at);
    out << "marker " << p.x << ' ' << p.y << ' ' << p.z << ' ' << m.value << '\n';
  }
}

void IsocentreSidecar(const std::string& path, const T3DPointR& p, double tolerance) {
  std::ofstream out(path + ".expect");
  out.precision(12);
  out << "isocentre " << p.x << ' ' << p.y << ' ' << p.z << ' ' << tolerance << '\n';
}

std::string Name(const char* kind, TPolohaPacienta position, const std::string& rest = "") {
  return std::string(kind) + "-" + kPositionNames[position] + rest + ".dcm";
}

struct Drawn {
  rtplan_test::PlanOnPhantom p;
  std::vector<CornerMarker> markers;
  std::unique_ptr<TVoxelField> dose;
  T3DPointR hotVoxel, isocentre;
};

// A water block off the centre (body y -130..-90) on three 2 mm slices of the position, the slices'
// orientation never given; the markers as a structure of single points; a plan of one beam whose
// isocentre is a marker; a 2 mm dose grid hot at another marker.
std::unique_ptr<Drawn> DrawStudy(TPolohaPacienta position) {
  auto study = phantom_study::BuildWithoutModel({{-20, -130}, {-20, -90}, {20, -90}, {20, -130}, {-20, -130}}, 3, 2.0);
  study->setPolohaPac_p(position);
  study->setPopis_p(QStringLiteral("Hlava"));
  auto d = std::make_unique<Drawn>(rtplan_test::PlanOnPhantom(default_linacs::Talvex(), QStringLiteral("X06"), 1,
                                                              std::move(study)));
  TCTStudy& s = *d->p.study;
  for (int32_t i = 0; i < s.PocetRezu(); ++i) {
    TCTRez& r = *s.Rez(i);
    r.setSOPInst_UID_p(QStringLiteral("1.2.826.1.4.") + QString::number(i + 1));
    r.setPuvodniLevyHorni({-35, 10});
    r.setkV_p(120);
    EXPECT_FALSE(OrientationIsSet(r));
  }
  d->markers = MarkCorners(s);
  std::vector<std::pair<double, ArrayOfRPoints>> points;
  for (const CornerMarker& m : d->markers) points.push_back({m.slice->Souradnice_p(), {m.at}});
  rt_dose_structures::AddStructure(s, QStringLiteral("Markers"), Marker, points);

  const CornerMarker& iso = d->markers[3];  // the middle slice's second marker
  d->isocentre = {iso.at.X, iso.at.Y, iso.slice->Souradnice_p()};
  TBeam& beam = *d->p.plan->Pole(0);
  beam.setBodCP_p(d->isocentre);
  beam.setBodCPS_p(d->isocentre);
  beam.DRR = std::make_unique<TDRR>(D2ArrayOfRPoints{{{-20, -20}, {20, -20}, {20, 20}, {-20, 20}}}, 1000, 0);
  for (auto& row : beam.DRR->CTMatice->Matice) std::fill(row.begin(), row.end(), uint16_t(100));

  const CornerMarker& hot = d->markers[2];  // the middle slice's first marker
  d->hotVoxel = {hot.at.X, hot.at.Y, hot.slice->Souradnice_p()};
  const double v = 2;
  d->dose = rt_dose_structures::VoxelGrid(v, {hot.at.X - 2 * v, hot.at.Y - 2 * v, hot.slice->Souradnice_p() - v},
                                          {5, 5, 3}, [](uint32_t i, uint32_t j, uint32_t k) {
                                            return i == 2 && j == 2 && k == 1 ? 2.0 : 1.0;
                                          });
  return d;
}

struct Written {
  std::vector<ByteArray> ct;
  std::map<std::string, ByteArray> others;  // by file name
};

// The structure set, the dose, the RT Images (codes 0 and 11) and the RT Plans (codes 0, 11 and
// 17), then the CT images; or the CT images first.
Written WriteAll(Drawn& d, bool ctFirst, TPolohaPacienta position) {
  Written w;
  const auto images = [&] {
    for (int32_t i = 0; i < d.p.study->PocetRezu(); ++i) {
      w.ct.push_back(rt_images::WriteSlice(d.p.study->Rez(i), d.p.study.get(), CTraw_T));
    }
  };
  if (ctFirst) images();
  w.others[Name("rtss", position)] = rt_dose_structures::WriteStructures(d.p.study.get(), nullptr);
  w.others[Name("dose", position)] =
      rt_dose_structures::WriteDose(d.p.plan.get(), rt_dose_structures::Voxels(*d.dose));
  for (const uint8_t code : {0, 11}) {
    const auto dest = rtplan_test::Destination(code);
    w.others[Name("drr", position, "-" + std::to_string(code))] =
        rt_images::WriteImage(false, d.p.plan->Pole(0), d.p.plan.get(), dest.get());
  }
  for (const uint8_t code : {0, 11, 17}) {
    const auto dest = rtplan_test::Destination(code);
    w.others[Name("plan", position, "-" + std::to_string(code))] = rtplan_test::Write(d.p.plan.get(), dest.get());
  }
  if (!ctFirst) images();
  return w;
}

// The code a file of the others was written for, from its name.
int CodeOf(const std::string& name) {
  const size_t dash = name.rfind('-');
  const std::string last = name.substr(dash + 1, name.size() - dash - 5);
  return last.find_first_not_of("0123456789") == std::string::npos ? std::stoi(last) : 0;
}

TEST(ExportPositions, EveryObjectAtItsPlaceWhateverTheOrder) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  rtplan_test::Environment env;
  rtplan_checks::TempFolder dir;
  std::vector<rtplan_checks::File> files;
  std::string hfpFolder, hfpBody;
  T3DPointR hfpBrightest{}, hfpHot{};
  for (const TPolohaPacienta position : kPositions) {
    SCOPED_TRACE(kPositionNames[position]);
    auto d = DrawStudy(position);
    const TCTStudy& s = *d->p.study;
    const std::string records = rt_dose_structures::StudyRecords(s);
    const Written last = WriteAll(*d, false, position);
    const Written first = WriteAll(*d, true, position);
    EXPECT_EQ(rt_dose_structures::StudyRecords(s), records) << "writing changed the study";
    ASSERT_EQ(last.ct.size(), size_t(s.PocetRezu()));
    // The same objects in both orders: the images, the structure set and the plans byte for
    // byte; the dose and the RT Images, which carry fresh instance UIDs, against the same
    // expectations below.
    const auto stamped = [](const std::string& name) { return name.rfind("dose", 0) == 0 || name.rfind("drr", 0) == 0; };
    for (size_t i = 0; i < last.ct.size(); ++i) EXPECT_EQ(last.ct[i], first.ct[i]) << "CT " << i;
    for (const auto& [name, packet] : last.others) {
      if (!stamped(name)) {
        EXPECT_EQ(packet, first.others.at(name)) << name;
      }
    }

    const std::filesystem::path folder = dir / kPositionNames[position];
    std::filesystem::create_directories(folder / "ct");
    for (size_t i = 0; i < last.ct.size(); ++i) {
      ASSERT_FALSE(last.ct[i].empty()) << i;
      const std::string name = "ct" + std::to_string(i) + ".dcm";
      const std::string path = rtplan_checks::SaveBare(last.ct[i], folder / name);
      MarkerSidecar(path, *s.Rez(int32_t(i)), d->markers);
      files.push_back({path, 0});
      std::filesystem::copy_file(path, folder / "ct" / name);  // the series as plastimatch reads it
    }
    // The body on every slice and the markers, each curve's points where the library holds them.
    std::vector<std::pair<const TCTRez*, ArrayOfRPoints>> body, marks;
    for (const CornerMarker& m : d->markers) marks.push_back({m.slice, {m.at}});
    for (int32_t i = 0; i < s.PocetRezu(); ++i) {
      body.push_back({s.Rez(i), {{-20, -130}, {-20, -90}, {20, -90}, {20, -130}, {-20, -130}}});
    }
    const TCTRez& middle = *s.Rez(1);
    for (const auto& [order, w] : {std::pair{std::string("last"), &last}, std::pair{std::string("first"), &first}}) {
      for (const auto& [name, packet] : w->others) {
        if (order == "first" && !stamped(name)) continue;  // the same bytes, checked once
        ASSERT_FALSE(packet.empty()) << name;
        const std::string path = rtplan_checks::SaveBare(packet, folder / (order + "-" + name));
        const int code = CodeOf(name);
        if (name.rfind("rtss", 0) == 0) {
          rt_dose_structures::StructureSidecar(path, s, {{1, body}, {2, marks}});
        } else if (name.rfind("dose", 0) == 0) {
          rt_dose_structures::DoseSidecar(path, *s.Rez(0), *d->dose, d->p.plan->PocetFrakci_p());
        } else {
          // Whole millimetres for codes 11 and 17, else two decimals: half a unit of the last.
          IsocentreSidecar(path, middle.ShiftBodu_VmrToDicom(d->isocentre), code == 11 || code == 17 ? 0.5 : 0.005);
        }
        files.push_back({path, code});
      }
    }
    if (position == HFP) {
      hfpFolder = folder.string();
      hfpBody = s.Struktury_p()->ZiskejStrukturuTelo()->Popis_p().toStdString();
      std::filesystem::copy_file(folder / ("last-" + Name("rtss", position)), folder / "rtss.dcm");
      std::filesystem::copy_file(folder / ("last-" + Name("dose", position)), folder / "dose.dcm");
      const CornerMarker& brightest = d->markers.back();
      hfpBrightest = Patient(*brightest.slice, brightest.at);
      hfpHot = middle.ShiftBodu_VmrToDicom(d->hotVoxel);
    }
  }
  // Destination code 11 reads the protocol name and the patient position from the plan itself.
  const rtplan_checks::Result r = rtplan_checks::Run(
      files, rtplan_checks::AllowListWith(dir.path(), "Attribute is not present in standard DICOM IOD - "
                                                      "\\(0x0018,0x1030\\) LO Protocol Name\t11\tcode 11's plan-level "
                                                      "protocol name\nAttribute is not present in standard DICOM IOD - "
                                                      "\\(0x0018,0x5100\\) CS Patient Position\t11\tcode 11's plan-level "
                                                      "patient position\n"));
  EXPECT_TRUE(r.Clean()) << r.Report();

  // plastimatch on the head-first prone series, its structure set and dose written before it:
  // the body's label map covers the CT's body, and its brightest voxel and the dose's hottest lie
  // where the library holds them.
  if (!peer_process::HaveTool("plastimatch")) return;
  int status = 0;
  const std::string out = rtplan_checks::RunTool("/usr/bin/python3 '" + std::string(PROJECT_SOURCE_DIR) +
                                                     "/dicom/tests/data/plastimatch_agree.py' '" + hfpFolder + "' '" + hfpBody + "'",
                                                 status);
  std::cout << out;
  double dice = -1;
  std::array<double, 3> ct{}, dose{};
  bool haveCt = false, haveDose = false;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "DICE") in >> dice;
    if (key == "CTMARK") haveCt = bool(in >> ct[0] >> ct[1] >> ct[2]);
    if (key == "DOSEMARK") haveDose = bool(in >> dose[0] >> dose[1] >> dose[2]);
  }
  ASSERT_TRUE(haveCt && haveDose) << out;
  EXPECT_GE(dice, 0.99) << out;
  const double wantCt[3] = {hfpBrightest.x, hfpBrightest.y, hfpBrightest.z};
  const double wantDose[3] = {hfpHot.x, hfpHot.y, hfpHot.z};
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(ct[size_t(a)], wantCt[a], 0.002) << "axis " << a << "\n" << out;
    EXPECT_NEAR(dose[size_t(a)], wantDose[a], 0.002) << "axis " << a << "\n" << out;
  }
}

// Every position with its default directions, reversed along rows, along columns and along both,
// the orientation given as text and cosines alike, on pixels that are not square: each marker's
// pixel lies where the image's position, orientation and spacing say, and the orientation is
// written as the slice gives it.
TEST(ExportPositions, EveryDirectionOfEveryPosition) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  rtplan_test::Environment env;
  rtplan_checks::TempFolder dir;
  std::vector<rtplan_checks::File> files;
  const auto text = [](const TImageDirections& d) {
    const double v[6] = {d.Row.x, d.Row.y, d.Row.z, d.Column.x, d.Column.y, d.Column.z};
    QStringList t;
    for (double c : v) t << QString::number(int(c));
    return t.join(u'\\');
  };
  for (const TPolohaPacienta position : kPositions) {
    for (int variant = 0; variant < 4; ++variant) {
      SCOPED_TRACE(std::string(kPositionNames[position]) + " variant " + std::to_string(variant));
      auto s = TwoSliceStudy(position, 2.5, 6, 7, 0.8, 0.6, -2.8, -2.0, rt_images::Distinct);
      TImageDirections d;
      ASSERT_TRUE(DefaultImageDirections(position, d));
      if (variant & 1) d.Row = {-d.Row.x, -d.Row.y, -d.Row.z};
      if (variant & 2) d.Column = {-d.Column.x, -d.Column.y, -d.Column.z};
      for (int32_t i = 0; i < s->PocetRezu(); ++i) {
        s->Rez(i)->setSVRadek_p(d.Row);
        s->Rez(i)->setSVSloupec_p(d.Column);
        s->Rez(i)->setDcm_ImgO_p(text(d));
      }
      const std::vector<CornerMarker> markers = MarkCorners(*s);
      TCTRez& r = *s->Rez(1);
      const ByteArray packet = rt_images::WriteSlice(&r, s.get(), CTraw_T);
      ASSERT_FALSE(packet.empty());
      EXPECT_EQ(rtplan_test::Value(DataSetFromPData(packet), kTs, Tag(0x0020, 0x0037)), text(d).toStdString());
      const std::string path = rtplan_checks::SaveBare(
          packet, dir / ("ct-" + std::string(kPositionNames[position]) + "-" + std::to_string(variant) + ".dcm"));
      MarkerSidecar(path, r, markers);
      files.push_back({path, 0});
    }
  }
  const rtplan_checks::Result r = rtplan_checks::Run(files);
  EXPECT_TRUE(r.Clean()) << r.Report();
}

// Orientation texts a stored study may hold that are not the plain directions of a position: a
// gantry tilt, which the library follows, is written as it stands; an image turned a little in
// its plane, which the library places along the position's axes, is written with those axes, so
// that its far pixels lie where the structures and the dose put them, not millimetres away.
TEST(ExportPositions, OrientationTextsThatAreNotPlainDirections) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  rtplan_test::Environment env;
  rtplan_checks::TempFolder dir;
  struct Case {
    const char* name;
    TPolohaPacienta position;
    T3DPointR row, column;
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"tilt-HFS", HFS, {1, 0, 0}, {0, 0.965926, -0.258819}, "1\\0\\0\\0\\0.965926\\-0.258819",
       "1\\0\\0\\0\\0.965926\\-0.258819"},
      {"turned-HFS", HFS, {0.99995, 0.01, 0}, {-0.01, 0.99995, 0}, "0.99995\\0.01\\0\\-0.01\\0.99995\\0",
       "1\\0\\0\\0\\1\\0"},
      {"turned-HFDR", HFDR, {0.01, 0.99995, 0}, {-0.99995, 0.01, 0}, "0.01\\0.99995\\0\\-0.99995\\0.01\\0",
       "0\\1\\0\\-1\\0\\0"},
  };
  std::vector<rtplan_checks::File> files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = TwoSliceStudy(c.position, 2.5, 20, 30, 1.0, 1.0, -15, -10, rt_images::Distinct);
    for (int32_t i = 0; i < s->PocetRezu(); ++i) {
      s->Rez(i)->setSVRadek_p(c.row);
      s->Rez(i)->setSVSloupec_p(c.column);
      s->Rez(i)->setDcm_ImgO_p(QString::fromLatin1(c.text));
    }
    const std::vector<CornerMarker> markers = MarkCorners(*s);
    TCTRez& r = *s->Rez(1);
    const ByteArray packet = rt_images::WriteSlice(&r, s.get(), CTraw_T);
    ASSERT_FALSE(packet.empty());
    EXPECT_EQ(rtplan_test::Value(DataSetFromPData(packet), kTs, Tag(0x0020, 0x0037)), c.written);
    EXPECT_EQ(r.Dcm_ImgO_p(), QString::fromLatin1(c.text)) << "writing changed the slice";
    const std::string path = rtplan_checks::SaveBare(packet, dir / (std::string(c.name) + ".dcm"));
    MarkerSidecar(path, r, markers);
    files.push_back({path, 0});
  }
  const rtplan_checks::Result r = rtplan_checks::Run(files);
  EXPECT_TRUE(r.Clean()) << r.Report();
}

// Destination 4 on 2 mm slices holding a linear ramp (1500 + 2x + y at each pixel centre): every
// written pixel within the old pixel centres holds the ramp at its patient position, to within the
// rounding of the stored value, in every position.
TEST(ExportPositions, FiveHundredTwelvePixelsHoldTheRampWhereTheyLie) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  rtplan_test::Environment env;
  rtplan_checks::TempFolder dir;
  std::vector<rtplan_checks::File> files;
  const auto dest = rtplan_test::Destination(4);
  for (const TPolohaPacienta position : kPositions) {
    SCOPED_TRACE(kPositionNames[position]);
    auto s = TwoSliceStudy(position, 2.0, 30, 40, 2, 2, -40, -30, [](int32_t i, int32_t j) {
      const double x = -39 + 2 * j, y = -29 + 2 * i;
      return uint16_t(1500 + 2 * x + y);
    });
    TCTRez& r = *s->Rez(1);
    const ByteArray packet = rt_images::WriteSlice(&r, s.get(), CTraw_T, dest.get());
    ASSERT_FALSE(packet.empty());
    EXPECT_EQ(rt_images::US(DataSetFromPData(packet), Tag(0x0028, 0x0010)), "512");
    // 80 mm over 512 pixels: 0.15625 mm, to 0.0001 mm (halves to even) the 0.1562 mm sampled.
    EXPECT_EQ(rtplan_test::Value(DataSetFromPData(packet), kTs, Tag(0x0028, 0x0030)), "0.15620\\0.15620");
    const std::string path =
        rtplan_checks::SaveBare(packet, dir / ("ramp-" + std::string(kPositionNames[position]) + ".dcm"));
    // The ramp in patient coordinates: its value at the origin of the plane (stored, under the
    // intercept -1024) and its gradient along the plane's x and y as the library places them.
    const T3DPointR o = Patient(r, {0, 0});
    const T3DPointR ex = Patient(r, {1, 0}), ey = Patient(r, {0, 1});
    const T3DPointR g{2 * (ex.x - o.x) + (ey.x - o.x), 2 * (ex.y - o.y) + (ey.y - o.y), 2 * (ex.z - o.z) + (ey.z - o.z)};
    const T3DPointR a = Patient(r, {-39, -29}), b = Patient(r, {39, 29});
    std::ofstream out(path + ".expect");
    out.precision(12);
    out << "markers " << r.Rescale_a_p() << ' ' << r.Rescale_b_p() << '\n';
    out << "box " << std::min(a.x, b.x) << ' ' << std::max(a.x, b.x) << ' ' << std::min(a.y, b.y) << ' '
        << std::max(a.y, b.y) << ' ' << std::min(a.z, b.z) << ' ' << std::max(a.z, b.z) << '\n';
    out << "ramp " << 1500 - 1000 - r.Rescale_b_p() << ' ' << o.x << ' ' << o.y << ' ' << o.z << ' ' << g.x << ' '
        << g.y << ' ' << g.z << '\n';
    out.close();
    files.push_back({path, 4});
  }
  const rtplan_checks::Result r = rtplan_checks::Run(files);
  EXPECT_TRUE(r.Clean()) << r.Report();
}

// A structure set whose label source is empty: code 3 without a study description, a plan
// without a name, and neither plan nor description. The label is "RTSTRUCT" and dciodvfy finds
// nothing about it; a label with a source keeps it.
TEST(ExportPositions, StructureSetLabelIsNeverEmpty) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  rtplan_test::Environment env;
  rtplan_checks::TempFolder dir;
  struct Case {
    const char* name;
    uint8_t code;
    bool plan;
    const char* planName;
    const char* description;
    const char* label;
  };
  const Case cases[] = {
      {"code-3-without-description", 3, true, "Plan A", "", "RTSTRUCT"},
      {"plan-without-name", 0, true, "", "Hlava", "RTSTRUCT"},
      {"no-plan-no-description", 0, false, "Plan A", "", "RTSTRUCT"},
      {"blank-description", 3, true, "Plan A", "   ", "RTSTRUCT"},
      {"plan-name", 0, true, "Plan A", "", "Plan A"},
      {"description", 3, true, "", "Hlava", "Hlava"},
  };
  std::vector<rtplan_checks::File> files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rtplan_test::PlanOnPhantom p;
    p.study->setPopis_p(QString::fromUtf8(c.description));
    p.plan->setNazev_p(QString::fromUtf8(c.planName));
    rt_dose_structures::AddStructure(*p.study, QStringLiteral("Target"), TV, {{0.0, rt_dose_structures::Polygon(8)}});
    for (int32_t i = 0; i < p.study->PocetRezu(); ++i) {
      p.study->Rez(i)->setSOPInst_UID_p(QStringLiteral("1.2.826.1.4.") + QString::number(i + 1));
    }
    const auto dest = rtplan_test::Destination(c.code);
    const ByteArray packet = rt_dose_structures::WriteStructures(p.study.get(), c.plan ? p.plan.get() : nullptr, dest.get());
    ASSERT_FALSE(packet.empty());
    EXPECT_EQ(rtplan_test::Value(DataSetFromPData(packet), kTs, Tag(0x3006, 0x0002)), c.label);
    files.push_back({rtplan_checks::SaveBare(packet, dir / (std::string(c.name) + ".dcm")), c.code});
  }
  // A study without a description has no Study ID either (type 2, allowed empty).
  const rtplan_checks::Result r = rtplan_checks::Run(
      files, rtplan_checks::AllowListWith(dir.path(), "Missing attribute or value that would be needed to build "
                                                      "DICOMDIR - Study ID\tRTSTRUCT:*\tthe study has no description\n"));
  ASSERT_TRUE(r.ran) << r.Report();
  EXPECT_EQ(r.output.find("Structure Set Label"), std::string::npos) << r.Report();
  EXPECT_EQ(r.output.find("(0x3006,0x0002)"), std::string::npos) << r.Report();
  EXPECT_TRUE(r.Clean()) << r.Report();
}

}  // namespace
