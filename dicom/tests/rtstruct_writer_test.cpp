// The RT Structure Set writer: which structures and curves are written and how, the run's own
// structures (isocentre marker and bolus), the references to the images, the variants of the
// destinations, the packet and the failures; and that no run changes the study.
// CTest label: rt-struct-writer
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/shared_procedures.h"
#include "dicom/rt_writer_frame.h"
#include "dicom/tests/rt_dose_structures_support.h"
#include "machines/bolus.h"

#include <gtest/gtest.h>

namespace {

using namespace rt_dose_structures;
using rtplan_test::Items;
using rtplan_test::Present;
using rtplan_test::Value;

// Tests the RT Structure Set writer by writing packets with WriteStructures for a phantom study
// and plan, unwrapping the data set and reading it back tag by tag. The fixture gives every slice
// a predictable SOP Instance UID, can strip the phantom's body outline, and can attach a bolus to
// the plan. Rois joins the three per-ROI sequences into one record per ROI, and Data builds the
// expected Contour Data text through the slice's own coordinate shift. Most tests snapshot
// StudyRecords before writing and compare afterwards, so a write, failed or not, must leave the
// study unchanged.
constexpr auto kTs = kImplicitVRLittleEndian;

// Each test gets a fresh environment and phantom plan, so changes to the study or plan never carry
// over between tests.
class RtstructWriter : public testing::Test {
 protected:
  rtplan_test::Environment env;
  rtplan_test::PlanOnPhantom p;

  // Numbering from i + 1 makes slice index 7 carry "1.2.826.1.4.8", which lets tests predict the
  // Referenced SOP Instance UID of any slice.
  RtstructWriter() {
    for (int32_t i = 0; i < p.study->PocetRezu(); ++i) {
      p.study->Rez(i)->setSOPInst_UID_p(QStringLiteral("1.2.826.1.4.") + QString::number(i + 1));
    }
  }

  // The study with only the structures given (the phantom's body outline taken away).
  void OnlyStructures() {
    // Structure 0 is the phantom's body outline; removing it by its description leaves only the
    // structures a test adds.
    const QString body = p.study->Struktury_p()->Struktura(0)->Popis_p();
    p.study->ZrusStrukturu(body);
  }

  static ByteArray DataSet(const ByteArray& packet) { return DataSetFromPData(packet); }

  struct Roi {
    std::string number, name, algorithm, type, label;
    std::vector<ByteArray> contours;
  };
  // The ROIs of a data set, joined over the three sequences by ROI number.
  static std::vector<Roi> Rois(const ByteArray& ds, std::string_view ts = kTs) {
    std::vector<Roi> rois;
    // The Structure Set ROI, ROI Contour and RT ROI Observations sequences are read in order, and
    // items at the same index must describe the same ROI.
    const auto set = Items(ReadDCMData(ds, ts, Tag(0x3006, 0x0020)));
    const auto contours = Items(ReadDCMData(ds, ts, Tag(0x3006, 0x0039)));
    const auto observations = Items(ReadDCMData(ds, ts, Tag(0x3006, 0x0080)));
    // A count mismatch is reported here but does not stop the join; the loop below stops at the
    // shortest sequence, so it never indexes past any of them.
    EXPECT_EQ(set.size(), contours.size());
    EXPECT_EQ(set.size(), observations.size());
    for (size_t i = 0; i < set.size() && i < contours.size() && i < observations.size(); ++i) {
      Roi r;
      r.number = Value(set[i], ts, Tag(0x3006, 0x0022));
      // ROI Contour must repeat the Structure Set's ROI number, and the observation must carry
      // both its own number and the referenced ROI number equal to it.
      EXPECT_EQ(Value(contours[i], ts, Tag(0x3006, 0x0084)), r.number);
      EXPECT_EQ(Value(observations[i], ts, Tag(0x3006, 0x0082)), r.number);
      EXPECT_EQ(Value(observations[i], ts, Tag(0x3006, 0x0084)), r.number);
      r.name = Value(set[i], ts, Tag(0x3006, 0x0026));
      r.algorithm = Value(set[i], ts, Tag(0x3006, 0x0036));
      r.type = Value(observations[i], ts, Tag(0x3006, 0x00A4));
      r.label = Value(observations[i], ts, Tag(0x3006, 0x0085));
      // Only the Contour Sequence items are kept; each test reads the geometric type, point count,
      // data and image reference from them.
      r.contours = Items(ReadDCMData(contours[i], ts, Tag(0x3006, 0x0040)));
      rois.push_back(std::move(r));
    }
    return rois;
  }

  // The expected Contour Data of points on the slice at z.
  std::string Data(const ArrayOfRPoints& points, double z, size_t n) const {
    const TCTRez* slice = nullptr;
    for (int32_t i = 0; i < p.study->PocetRezu(); ++i) {
      // The match is exact, so z must be a slice position that actually exists in the study.
      if (p.study->Rez(i)->Souradnice_p() == z) slice = p.study->Rez(i);
    }
    std::vector<std::string> v;
    for (size_t i = 0; i < n; ++i) {
      // Each point is shifted into DICOM patient coordinates by the slice it lies on; only the
      // first n points are used, so a test can expect a curve shortened by one point.
      const T3DPointR d = slice->ShiftBodu_VmrToDicom({points[i].X, points[i].Y, z});
      v.push_back(FixedText(d.x, 5, 2));
      v.push_back(FixedText(d.y, 5, 2));
      v.push_back(FixedText(d.z, 5, 2));
    }
    // The x, y, z triples are formatted and joined as one multi-valued string, in the same form
    // the writer puts into Contour Data.
    return JoinValues(v);
  }

  // Replaces the plan's bolus with one that has one contour per (plane, coordinate) pair, each
  // being the same six-point polygon.
  void AddBolus(const std::vector<std::pair<TypRoviny, double>>& contours) {
    auto bolus = std::make_unique<TBolus>();
    bolus->Kontura = std::make_unique<TVemraList>();
    for (const auto& [plane, c] : contours) {
      auto k = std::make_unique<TKonturaBolusu>();
      k->TypRezu = plane;
      k->Sour = c;
      k->Bod = Polygon(6, 0, 90, 5);
      bolus->Kontura->Add(std::move(k));
    }
    p.plan->setBolus_p(std::move(bolus));
  }
};

TEST_F(RtstructWriter, IsocentreMarkerForCode11) {
  OnlyStructures();
  // Isocentre z = 11 lies between slices, so the marker is placed on the nearest slice, z = 10,
  // keeping x = 5 and y = 10.
  p.plan->Pole(0)->setBodCPS_p({5, 10, 11});  // nearest slice: z = 10
  const auto a11 = rtplan_test::Destination(11);
  const std::string before = StudyRecords(*p.study);
  // Destination code 11 is what makes the writer add the isocentre marker as a run-only structure.
  const ByteArray ds = DataSet(WriteStructures(p.study.get(), p.plan.get(), a11.get()));
  const auto rois = Rois(ds);
  ASSERT_EQ(rois.size(), 1u);
  EXPECT_EQ(rois[0].number, "1");
  EXPECT_EQ(rois[0].name, "I_tmp_for_VSim");
  EXPECT_EQ(rois[0].algorithm, "SEMIAUTOMATIC");
  EXPECT_EQ(rois[0].type, "ISOCENTER");
  EXPECT_EQ(rois[0].label, "RPVemra2000");
  ASSERT_EQ(rois[0].contours.size(), 1u);
  const ByteArray& c = rois[0].contours[0];
  EXPECT_EQ(Value(c, kTs, Tag(0x3006, 0x0042)), "POINT");
  EXPECT_EQ(Value(c, kTs, Tag(0x3006, 0x0046)), "1");
  EXPECT_EQ(Value(c, kTs, Tag(0x3006, 0x0050)), Data({{5, 10}}, 10, 1));
  const auto image = Items(ReadDCMData(c, kTs, Tag(0x3006, 0x0016)));
  ASSERT_EQ(image.size(), 1u);
  // The slice at z = 10 has index 7, so the constructor gave it the UID ending in .8.
  EXPECT_EQ(Value(image[0], kTs, Tag(0x0008, 0x1155)), "1.2.826.1.4.8");  // the slice at z = 10
  EXPECT_EQ(Value(image[0], kTs, Tag(0x0008, 0x1160)), "0");
  const auto colours = Items(ReadDCMData(ds, kTs, Tag(0x3006, 0x0039)));
  // The ROI Display Color of the marker is read from the first ROI Contour item.
  EXPECT_EQ(Value(colours[0], kTs, Tag(0x3006, 0x002A)), "255\\255\\0");
  EXPECT_EQ(StudyRecords(*p.study), before);
  // The marker goes into the output only; the study still has no structures after the write.
  EXPECT_EQ(p.study->Struktury_p()->Count(), 0);
}

TEST_F(RtstructWriter, NoStructuresNoTransfer) {
  OnlyStructures();
  const auto a3 = rtplan_test::Destination(3);
  const auto a11 = rtplan_test::Destination(11);
  struct Case {
    const char* name;
    const TOzarovaciPlan* plan;
    const TDICOMKomunikace* dest;
  };
  // A study without structures fails in every case: with no plan, with a plan but code 3, and with
  // code 11 but no plan to give an isocentre.
  const Case cases[] = {{"no plan", nullptr, nullptr}, {"plan, code 3", p.plan.get(), a3.get()},
                        {"code 11 without plan", nullptr, a11.get()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error_output::Capture log;
    EXPECT_TRUE(WriteStructures(p.study.get(), c.plan, c.dest).empty());
    // Each failed write must log exactly one line, and it names the same unit and function every
    // time.
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.line(0), "Unit: YDICOMProcedures, function: DICOM_RT_Structure_Set; Error: No structures, no transfer.");
  }
}

TEST_F(RtstructWriter, BolusContoursAsOrgan) {
  // Two transverse contours on different slices, one sagittal, and a second one nearest z = 0.
  AddBolus({{transverzalni, 0.4}, {sagitalni, 0}, {transverzalni, 10}, {transverzalni, -0.3}});
  const std::string before = StudyRecords(*p.study);
  const ByteArray ds = DataSet(WriteStructures(p.study.get(), p.plan.get()));
  const auto rois = Rois(ds);
  ASSERT_EQ(rois.size(), 2u);
  // The body outline keeps number 1 and the bolus becomes the next ROI, typed as an organ.
  EXPECT_EQ(rois[1].name, "Bolus_tmp");
  EXPECT_EQ(rois[1].number, "2");
  EXPECT_EQ(rois[1].type, "ORGAN");
  ASSERT_EQ(rois[1].contours.size(), 2u);
  const ArrayOfRPoints bolus = Polygon(6, 0, 90, 5);
  EXPECT_EQ(Value(rois[1].contours[0], kTs, Tag(0x3006, 0x0050)), Data(bolus, 0, 6));
  EXPECT_EQ(Value(rois[1].contours[1], kTs, Tag(0x3006, 0x0050)), Data(bolus, 10, 6));
  for (const ByteArray& c : rois[1].contours) {
    EXPECT_EQ(Value(c, kTs, Tag(0x3006, 0x0042)), "CLOSED_PLANAR");
    // All six polygon points are written as a closed planar curve.
    EXPECT_EQ(Value(c, kTs, Tag(0x3006, 0x0046)), "6");
  }
  EXPECT_EQ(StudyRecords(*p.study), before);
}

TEST_F(RtstructWriter, RunStructuresNeverReplaceTheUsers) {
  // A bolus with a sagittal contour only: "Bolus_tmp" takes its number and is not written.
  AddBolus({{sagitalni, 0}});
  const auto a11 = rtplan_test::Destination(11);
  p.plan->Pole(0)->setBodCPS_p({0, 0, 0});
  const auto rois = Rois(DataSet(WriteStructures(p.study.get(), p.plan.get(), a11.get())));
  ASSERT_EQ(rois.size(), 2u);
  EXPECT_EQ(rois[1].name, "I_tmp_for_VSim");
  EXPECT_EQ(rois[1].number, "2");
  // The user's own "I_tmp_for_VSim" ends a run for code 11 and nothing else.
  AddStructure(*p.study, "I_tmp_for_vsim", Marker, {{0, {{1, 1}}}});
  const std::string before = StudyRecords(*p.study);
  error_output::Capture log;
  // With code 11 the clash ends the run with nothing written and one logged message.
  EXPECT_TRUE(WriteStructures(p.study.get(), p.plan.get(), a11.get()).empty());
  ASSERT_EQ(log.count(), 1);
  EXPECT_NE(log.line(0).find("\"I_tmp_for_VSim\""), std::string::npos) << log.line(0);
  EXPECT_EQ(StudyRecords(*p.study), before);
  // Without a destination no marker is created, so the user's structure is written under its own
  // name.
  const auto others = Rois(DataSet(WriteStructures(p.study.get(), p.plan.get())));
  ASSERT_EQ(others.size(), 2u);
  EXPECT_EQ(others[1].name, "I_tmp_for_vsim");
}

TEST_F(RtstructWriter, CurvesWrittenByTypeAndCode) {
  OnlyStructures();
  ArrayOfRPoints forty = Polygon(40);
  // Every structure gets a number by its position, so Organ is 1, Empty 2, Mark 3 and Ring 4,
  // whether or not it is written.
  AddStructure(*p.study, "Organ", ROI, {{0, Polygon(3)}, {5, Polygon(4)}});
  AddStructure(*p.study, "Empty", ROI, {});
  AddStructure(*p.study, "Mark", Marker, {{-5, {{1, 2}}}});
  AddStructure(*p.study, "Ring", ROI, {{10, forty}});
  const auto a16 = rtplan_test::Destination(16);
  // The same study is written with no destination and with code 16, and the cases differ only in
  // how many points each curve keeps.
  for (const TDICOMKomunikace* dest : std::vector<const TDICOMKomunikace*>{nullptr, a16.get()}) {
    SCOPED_TRACE(dest ? "code 16" : "code 0");
    const auto rois = Rois(DataSet(WriteStructures(p.study.get(), nullptr, dest)));
    ASSERT_EQ(rois.size(), 3u);
    // "Empty" has no curve: absent, and "Mark" keeps its number 3.
    EXPECT_EQ(rois[0].number, "1");
    EXPECT_EQ(rois[1].number, "3");
    EXPECT_EQ(rois[2].number, "4");
    // The organ's three-point curve is left out.
    ASSERT_EQ(rois[0].contours.size(), 1u);
    // Code 16 drops one point from each curve: the four-point polygon keeps 3 and the forty-point
    // ring keeps 39.
    EXPECT_EQ(Value(rois[0].contours[0], kTs, Tag(0x3006, 0x0046)), dest ? "3" : "4");
    // Dropping one point from a one-point marker leaves nothing, so with code 16 the marker ROI
    // stays but has no curve.
    ASSERT_EQ(rois[1].contours.size(), dest ? 0u : 1u);  // code 16 drops the marker's only point
    if (!dest) {
      EXPECT_EQ(Value(rois[1].contours[0], kTs, Tag(0x3006, 0x0042)), "POINT");
      EXPECT_EQ(Value(rois[1].contours[0], kTs, Tag(0x3006, 0x0046)), "1");
      EXPECT_EQ(Value(rois[1].contours[0], kTs, Tag(0x3006, 0x0050)), Data({{1, 2}}, -5, 1));
    }
    // The ROI and its type are written even when none of its curves are left.
    EXPECT_EQ(rois[1].type, "MARKER");
    ASSERT_EQ(rois[2].contours.size(), 1u);
    EXPECT_EQ(Value(rois[2].contours[0], kTs, Tag(0x3006, 0x0046)), dest ? "39" : "40");
    EXPECT_EQ(Value(rois[2].contours[0], kTs, Tag(0x3006, 0x0050)), Data(forty, 10, dest ? 39 : 40));
  }
}

TEST_F(RtstructWriter, SelectionKeepsTemporaries) {
  OnlyStructures();
  AddStructure(*p.study, "A", ROI, {{0, Polygon(5)}});
  AddStructure(*p.study, "B", ROI, {{0, Polygon(5)}});
  AddStructure(*p.study, "C", ROI, {{0, Polygon(5)}});
  AddBolus({{transverzalni, 5}});
  const auto a11 = rtplan_test::Destination(11);
  struct Case {
    QString selection;
    std::vector<std::string> numbers;
  };
  // The selection lists one flag per user structure in order: A, B, C are 1 to 3, while the bolus
  // (4) and isocentre marker (5) are always written. Empty selects all, missing flags count as not
  // selected, and only a bare "1" selects: neither "1 " nor "yes" does.
  const Case cases[] = {{"1;0;1", {"1", "3", "4", "5"}},
                        {"", {"1", "2", "3", "4", "5"}},
                        {"0;0;0", {"4", "5"}},
                        {"1", {"1", "4", "5"}},
                        {"1 ;yes;1", {"3", "4", "5"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection.toStdString());
    std::vector<std::string> numbers;
    for (const auto& r : Rois(DataSet(WriteStructures(p.study.get(), p.plan.get(), a11.get(), c.selection)))) {
      numbers.push_back(r.number);
    }
    EXPECT_EQ(numbers, c.numbers);
  }
}

TEST_F(RtstructWriter, ImageReferences) {
  // Slice 3 loses its UID, slice 4 gets kV -1 and slice 5 is marked reconstructed, so each can be
  // checked separately in the references.
  p.study->Rez(3)->setSOPInst_UID_p(QString());
  p.study->Rez(4)->setkV_p(-1);
  p.study->Rez(5)->setRekonstrukce_p(true);
  const ByteArray ds = DataSet(WriteStructures(p.study.get(), nullptr));
  const auto frames = Items(ReadDCMData(ds, kTs, Tag(0x3006, 0x0010)));
  ASSERT_EQ(frames.size(), 1u);
  // Frame of reference, study and series UIDs are read from the nested Referenced Frame of
  // Reference, Study and Series sequences, one item each.
  EXPECT_EQ(Value(frames[0], kTs, Tag(0x0020, 0x0052)), "1.2.826.1.3");
  const auto studies = Items(ReadDCMData(frames[0], kTs, Tag(0x3006, 0x0012)));
  ASSERT_EQ(studies.size(), 1u);
  EXPECT_EQ(Value(studies[0], kTs, Tag(0x0008, 0x1155)), "1.2.826.1.1");
  const auto series = Items(ReadDCMData(studies[0], kTs, Tag(0x3006, 0x0014)));
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(Value(series[0], kTs, Tag(0x0020, 0x000E)), "1.2.826.1.2");
  const auto images = Items(ReadDCMData(series[0], kTs, Tag(0x3006, 0x0016)));
  // Slice 5 is left out, so reference 5 is the next slice, index 6, with UID ending in .7.
  ASSERT_EQ(images.size(), 10u);  // the reconstructed slice is no contour slice
  // A slice without a SOP Instance UID gets one built by the writer, and the body's curve on that
  // slice references it too.
  EXPECT_EQ(Value(images[3], kTs, Tag(0x0008, 0x1155)), "1.2.826.1.4.1.3");
  // The slice with kV -1 is referenced with a different SOP Class UID from the other slices.
  EXPECT_EQ(Value(images[4], kTs, Tag(0x0008, 0x1150)), "1.2.840.10008.5.1.4.1.1.4");
  EXPECT_EQ(Value(images[3], kTs, Tag(0x0008, 0x1150)), "1.2.840.10008.5.1.4.1.1.2");
  EXPECT_EQ(Value(images[5], kTs, Tag(0x0008, 0x1155)), "1.2.826.1.4.7");
  // Contour Image Sequence items in the frame of reference carry no Referenced Frame Number,
  // unlike the marker's curve reference, which has "0".
  EXPECT_FALSE(Present(images[0], kTs, Tag(0x0008, 0x1160)));
  // The body's curves reference the same images, and the reconstructed slice has none.
  const auto rois = Rois(ds);
  ASSERT_EQ(rois.size(), 1u);
  ASSERT_EQ(rois[0].contours.size(), 10u);
  const auto ref = Items(ReadDCMData(rois[0].contours[3], kTs, Tag(0x3006, 0x0016)));
  EXPECT_EQ(Value(ref[0], kTs, Tag(0x0008, 0x1155)), "1.2.826.1.4.1.3");
  // A slice without series UID: the fallback, cut to whole components.
  p.study->Rez(0)->setSerI_UID_p(QString());
  // With the first slice's series UID cleared, the series UID comes from the patient ID passed
  // here instead.
  const ByteArray ds2 = DataSet(WriteStructures(p.study.get(), nullptr, nullptr, QString(), kTs, "005115/1234"));
  const auto s2 = Items(ReadDCMData(
      Items(ReadDCMData(Items(ReadDCMData(ds2, kTs, Tag(0x3006, 0x0010)))[0], kTs, Tag(0x3006, 0x0012)))[0], kTs,
      Tag(0x3006, 0x0014)));
  // From "005115/1234" the digits with leading zeros removed give 51151234, which becomes a
  // component under the UID root.
  EXPECT_EQ(Value(s2[0], kTs, Tag(0x0020, 0x000E)), UIDRoot() + ".51151234.3");
}

TEST_F(RtstructWriter, InterpretedTypes) {
  OnlyStructures();
  struct Case {
    const char* name;
    TTypyStruktur type;
    const char* value;
  };
  // Target volumes take their type from the name's start regardless of case ("ptv boost" gives
  // PTV, "Ctv1" CTV); other TV names give TREATED_VOLUME, and Nothing and IMRT_body give an empty
  // type.
  const Case cases[] = {{"Body", Body, "EXTERNAL"},       {"ptv boost", TV, "PTV"},   {"Ctv1", TV, "CTV"},
                        {"GTV", TV, "GTV"},               {"TV", TV, "TREATED_VOLUME"}, {"Target", TV, "TREATED_VOLUME"},
                        {"Lung", ROI, "ORGAN"},           {"Ref", Marker, "MARKER"},  {"Iso", SIsoc, "ISOCENTER"},
                        {"Other", Nothing, ""},           {"Imrt", IMRT_body, ""}};
  for (const Case& c : cases) AddStructure(*p.study, c.name, c.type, {{0, Polygon(5)}});
  const auto a11 = rtplan_test::Destination(11);
  for (const TDICOMKomunikace* dest : std::vector<const TDICOMKomunikace*>{nullptr, a11.get()}) {
    const auto rois = Rois(DataSet(WriteStructures(p.study.get(), nullptr, dest)));
    ASSERT_EQ(rois.size(), std::size(cases));
    for (size_t i = 0; i < rois.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      EXPECT_EQ(rois[i].type, cases[i].value);
      // ROI Observation Label and generation algorithm are filled only for a destination; without
      // one they stay empty while the type is still written.
      EXPECT_EQ(rois[i].label, dest ? cases[i].value : "");
      EXPECT_EQ(rois[i].algorithm, dest ? "SEMIAUTOMATIC" : "");
    }
  }
}

TEST_F(RtstructWriter, CodeVariants) {
  p.study->setSchvalil_p(QStringLiteral("Šťastný"));
  p.study->setPolohaPac_p(FFP);
  struct Case {
    uint8_t a;
    std::vector<uint32_t> present, absent;
    std::string manufacturer, instance, label;
  };
  // Each destination code switches a set of top-level attributes on or off; code 11 drops the
  // creation and instance attributes and adds Study Description and Patient Position.
  const Case cases[] = {
      {0,
       {Tag(0x0008, 0x0012), Tag(0x0008, 0x0014), Tag(0x0008, 0x1010), Tag(0x0008, 0x1110), Tag(0x3006, 0x0006)},
       {Tag(0x0008, 0x1030), Tag(0x0018, 0x5100)},
       "K+L", "", "Plan 1"},
      {3, {Tag(0x0008, 0x1110)}, {Tag(0x0018, 0x5100)}, "K+L", "1", "Panev - akceptac"},
      {8, {Tag(0x0008, 0x1110)}, {}, "Philips", "", "Plan 1"},
      {11,
       {Tag(0x0008, 0x1030), Tag(0x0018, 0x5100)},
       {Tag(0x0008, 0x0012), Tag(0x0008, 0x0013), Tag(0x0008, 0x0014), Tag(0x0008, 0x1010), Tag(0x0008, 0x1110),
        Tag(0x3006, 0x0006)},
       "K+L", "1", "Plan 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.a));
    const auto dest = rtplan_test::Destination(c.a);
    const ByteArray ds = DataSet(WriteStructures(p.study.get(), p.plan.get(), dest.get()));
    ASSERT_FALSE(ds.empty());
    for (uint32_t t : c.present) EXPECT_TRUE(Present(ds, kTs, t)) << std::hex << t;
    for (uint32_t t : c.absent) EXPECT_FALSE(Present(ds, kTs, t)) << std::hex << t;
    EXPECT_EQ(Value(ds, kTs, Tag(0x0008, 0x0070)), c.manufacturer);
    EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x0013)), c.instance);
    // The Structure Set Label is "Plan 1" except for code 3, which uses the study's text in its
    // Latin form.
    EXPECT_EQ(Value(ds, kTs, Tag(0x3006, 0x0002)), c.label);
    EXPECT_EQ(Value(ds, kTs, Tag(0x0008, 0x0016)), "1.2.840.10008.5.1.4.1.1.481.3");
    EXPECT_EQ(Value(ds, kTs, Tag(0x0008, 0x0018)), "1.2.826.1.5");
    EXPECT_EQ(Value(ds, kTs, Tag(0x0020, 0x000E)), "1.2.826.1.5.1");
    // The approver's name is written without its diacritics for every code checked here.
    EXPECT_EQ(Value(ds, kTs, Tag(0x0008, 0x1070)), "Stastny");
    if (c.a == 11) {
      EXPECT_EQ(Value(ds, kTs, Tag(0x0018, 0x5100)), "FFP");
    }
  }
}

TEST_F(RtstructWriter, CharacterSetsAndExplicitVR) {
  AddStructure(*p.study, "Močový měchýř", ROI, {{0, Polygon(5)}});
  // The destination built with false as its second argument asks for UTF-8, so names keep their
  // diacritics; without a destination the Latin-1 set is used and diacritics are stripped.
  const auto utf8 = rtplan_test::Destination(0, false);
  const ByteArray u = DataSet(WriteStructures(p.study.get(), nullptr, utf8.get()));
  EXPECT_EQ(Value(u, kTs, Tag(0x0008, 0x0005)), "ISO_IR 192");
  // Index 1 because the phantom's body outline is still ROI 0 in this test.
  EXPECT_EQ(Rois(u)[1].name, "Močový měchýř");
  EXPECT_EQ(Value(u, kTs, Tag(0x0010, 0x0010)), "Dvořák^Jiří");
  // Short-string values are cut to their bytes at a whole character: "Pánev - akceptač" has
  // 16 characters and 18 bytes.
  EXPECT_EQ(Value(u, kTs, Tag(0x0020, 0x0010)), "Pánev - akcepta");
  const ByteArray l = DataSet(WriteStructures(p.study.get(), nullptr));
  EXPECT_EQ(Value(l, kTs, Tag(0x0020, 0x0010)), "Panev - akceptac");
  EXPECT_EQ(Value(l, kTs, Tag(0x0008, 0x0005)), "ISO_IR 100");
  EXPECT_EQ(Rois(l)[1].name, "Mocovy mechyr");

  const ByteArray ip = WriteStructures(p.study.get(), nullptr);
  const ByteArray ep = WriteStructures(p.study.get(), nullptr, nullptr, QString(), kExplicitVRLittleEndian);
  for (const ByteArray* packet : {&ip, &ep}) {
    ASSERT_GT(packet->size(), 12u);
    // A packet is 12 bytes of header around the data set of D bytes: the PDU length counts
    // everything after its first 6 bytes (D + 6), and the PDV length counts the context ID and
    // control byte plus data (D + 2).
    const size_t D = packet->size() - 12;
    EXPECT_EQ(ReadUint32BE(*packet, 2), D + 6);
    EXPECT_EQ(ReadUint32BE(*packet, 6), D + 2);
    EXPECT_EQ((*packet)[10], kStructContext);
    // The control byte 0x02 marks the data set as the last fragment and not a command.
    EXPECT_EQ((*packet)[11], 0x02);
  }
  // The same ROIs and the same contour text must come out of both transfer syntaxes; only the
  // encoding differs.
  const auto ri = Rois(DataSetFromPData(ip)), re = Rois(DataSetFromPData(ep), kExplicitVRLittleEndian);
  ASSERT_EQ(ri.size(), re.size());
  for (size_t i = 0; i < ri.size(); ++i) {
    EXPECT_EQ(ri[i].name, re[i].name);
    ASSERT_EQ(ri[i].contours.size(), re[i].contours.size());
    for (size_t k = 0; k < ri[i].contours.size(); ++k) {
      EXPECT_EQ(Value(ri[i].contours[k], kTs, Tag(0x3006, 0x0050)),
                Value(re[i].contours[k], kExplicitVRLittleEndian, Tag(0x3006, 0x0050)));
    }
  }
}

TEST_F(RtstructWriter, FailuresLeaveStudyAsItWas) {
  // 3000 points at three coordinates each make a Contour Data value larger than a 16-bit explicit
  // VR length can hold.
  AddStructure(*p.study, "Long", ROI, {{25, Polygon(3000, -5000, -5000, 100)}});  // about 75 kB of text
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const TOzarovaciPlan* plan;
    std::string_view ts;
    QString id;
    const char* message;
  };
  // A second phantom whose slices are all removed, used at the end for the no-slices failure.
  rtplan_test::PlanOnPhantom bare;
  bare.study->Rezy_p().ClearItems();
  // Undoes the two case setups that would break later cases: the cleared first slice UID and the
  // birth number check.
  auto reset = [&] {
    p.study->Rez(0)->setSOPInst_UID_p("1.2.826.1.4.1");
    CommonData->setCeskeID_p(0);
  };
  const Case cases[] = {
      {"jpeg", [] {}, nullptr, kJpegLosslessFirstOrder, "855115/1234", "Not supported Transfer Syntax!"},
      {"first slice without UID", [&] { p.study->Rez(0)->setSOPInst_UID_p(QString()); }, nullptr, kTs, "855115/1234",
       "SOP Instance UID does not exist. No transfer, sorry."},
      {"birth number", [] { CommonData->setCeskeID_p(1); }, nullptr, kTs, "85X115/1234", "is not a birth number"},
      {"long contour in explicit VR", [] {}, nullptr, kExplicitVRLittleEndian, "855115/1234", ""},
      {"user's Bolus_tmp",
       [&] {
         AddBolus({{transverzalni, 0}});
         // A user structure named like the run's bolus, in another case, blocks the write when a
         // plan with a bolus is given.
         AddStructure(*p.study, "bolus_TMP", ROI, {{5, Polygon(5)}});
       },
       p.plan.get(), kTs, "855115/1234", "\"Bolus_tmp\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const std::string before = StudyRecords(*p.study);
    error_output::Capture log;
    EXPECT_TRUE(WriteStructures(p.study.get(), c.plan, nullptr, QString(), c.ts, c.id).empty());
    ASSERT_EQ(log.count(), 1) << log.all();
    // Every failure line starts with the same unit and function prefix.
    EXPECT_EQ(log.line(0).rfind("Unit: YDICOMProcedures, function: DICOM_RT_Structure_Set; Error: ", 0), 0u);
    EXPECT_NE(log.line(0).find(c.message), std::string::npos) << log.line(0);
    EXPECT_EQ(StudyRecords(*p.study), before);
    reset();
  }
  // The long contour in implicit VR is written whole.
  const auto rois = Rois(DataSet(WriteStructures(p.study.get(), nullptr)));
  ASSERT_EQ(rois.size(), 3u);
  EXPECT_EQ(Value(rois[1].contours[0], kTs, Tag(0x3006, 0x0046)), "3000");
  // A study without slices.
  bare.study->Struktury_p()->Count();
  error_output::Capture log;
  // A study without slices fails and logs one line; the capture keeps counting, so a null study
  // adds the second.
  EXPECT_TRUE(WriteStructures(bare.study.get(), nullptr).empty());
  EXPECT_EQ(log.count(), 1);
  EXPECT_TRUE(WriteStructures(nullptr, nullptr).empty());
  EXPECT_EQ(log.count(), 2);
}

}  // namespace
