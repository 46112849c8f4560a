// RT Images and CT/MR images read by real peers in one checker run: pydicom reads every value
// strictly and compares the pixels with sidecars (the CT mirroring computed by the checker from
// its own table of reference orientations), places structure-set contour points in the CT image
// written for their slice, and dciodvfy runs against the allow-list; dcmdump parses each file.
// CTest label: rt-image-writer peer slow
#include "core/common_settings.h"
#include "dicom/tests/rt_dose_structures_support.h"
#include "dicom/tests/rt_images_support.h"
#include "dicom/tests/rtplan_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using namespace rt_images;

using rtplan_checks::RunTool;

void SetSliceUIDs(TCTStudy& s) {
  for (int32_t i = 0; i < s.PocetRezu(); ++i) {
    s.Rez(i)->setSOPInst_UID_p(QStringLiteral("1.2.826.1.4.") + QString::number(i + 1));
  }
}

TEST(RtimageWriterPeers, EveryObjectPassesThePeers) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  rtplan_test::Environment env;
  rtplan_checks::TempFolder dir;
  std::vector<rtplan_checks::File> files;
  const auto save = [&](const ByteArray& packet, const std::string& name, int code) {
    EXPECT_FALSE(packet.empty()) << name;
    files.push_back({rtplan_checks::SaveBare(packet, dir / name), code});
    return files.back().path;
  };

  // RT Images: the simulator variant (with and without SAD, with a value beyond 12 bits) and the
  // DRR with its burnt-in copy, for the destination codes that change the object.
  {
    rtplan_test::PlanOnPhantom p;
    SetSliceUIDs(*p.study);
    TBeam& beam = *p.plan->Pole(0);
    for (const uint8_t code : {uint8_t(0), uint8_t(8), uint8_t(11), uint8_t(15)}) {
      const auto dest = rtplan_test::Destination(code, code != 15);
      beam.SimImg = std::make_unique<TSimImg>(Matrix(6, 5, 0.5, 0.6, -100, -80, Distinct), 1400);
      beam.SimImg->setSAD_p(code == 8 ? 0 : 1000);
      if (code == 11) beam.SimImg->CTMatice->Matice[3][2] = 40000;
      const std::string sim = save(WriteImage(true, &beam, p.plan.get(), dest.get(), kImplicitVRLittleEndian,
                                              kPatientID, QStringLiteral("ID15")),
                                   "sim" + std::to_string(code) + ".dcm", code);
      RtImageSidecar(sim, *beam.SimImg->CTMatice);
      beam.DRR = std::make_unique<TDRR>(D2ArrayOfRPoints{{{-64, -64}, {64, -64}, {64, 64}, {-64, 64}}}, 1000, 0);
      for (int32_t i = 0; i < beam.DRR->CTMatice->Rows(); ++i) {
        for (int32_t j = 0; j < beam.DRR->CTMatice->Columns(); ++j) beam.DRR->CTMatice->Matice[size_t(i)][size_t(j)] = uint16_t(i + j);
      }
      const QString list = QStringLiteral("@vypalit_bloky@");
      const std::string drr = save(WriteImage(false, &beam, p.plan.get(), dest.get(), kExplicitVRLittleEndian,
                                              kPatientID, QStringLiteral("ID15"), list),
                                   "drr" + std::to_string(code) + ".dcm", code);
      RtImageSidecar(drr, *beam.DRR->VytvoreniDCMMatice(p.study.get(), &beam, list));
    }
  }

  // CT images of every position with its default orientation, a matrix whose pixels all differ;
  // an MR image; the 512 branch.
  const TPolohaPacienta positions[] = {HFS, HFP, FFS, FFP, HFDR, HFDL, FFDR, FFDL};
  for (const TPolohaPacienta position : positions) {
    auto s = std::make_unique<TCTStudy>();
    for (int n = 0; n < 2; ++n) {
      auto r = std::make_unique<TCTRez>(s.get());
      r->setSouradnice_p(n * 2.5);
      r->SetCTMatici(Matrix(5, 7, 0.8, 0.8, -2.8, -2.0, Distinct), CTM_R);
      r->SetCTMatici(Matrix(5, 7, 0.8, 0.8, -2.8, -2.0, [](int32_t i, int32_t j) { return uint16_t(900 + 50 * i + j); }),
                     CTM_NMR);
      r->setPuvodniLevyHorni({-2.8, 2.0});
      r->setSerI_UID_p(QStringLiteral("1.2.826.3.2"));
      r->setFr_UID_p(QStringLiteral("1.2.826.3.3"));
      r->setkV_p(120);
      s->AddRez(std::move(r));
    }
    SetSliceUIDs(*s);
    s->setPolohaPac_p(position);
    s->setSOPI_UID_P(QStringLiteral("1.2.826.3.1"));
    s->setPopis_p(QStringLiteral("Hlava"));
    TCTRez& r = *s->Rez(1);
    const std::string name = "ct" + std::to_string(int(position)) + ".dcm";
    const std::string ct = save(WriteSlice(&r, s.get(), CTraw_T), name, 0);
    CtSidecar(ct, *r.CTMaticeRaw, r.Rescale_a_p(), r.Rescale_b_p());
    if (position == HFS || position == FFDL) {
      const std::string mr = save(WriteSlice(&r, s.get(), NMR_T), "mr" + name, 0);
      CtSidecar(mr, *r.NMRMatice, 1.0, 0.0);
      const auto dest = rtplan_test::Destination(4);
      const std::string big = save(WriteSlice(&r, s.get(), CTraw_T, dest.get(), nullptr, kExplicitVRLittleEndian),
                                   "big" + name, 4);
      auto resampled = r.CTMaticeRaw->Copy();
      resampled->ZmenaRozliseni(512);
      CtSidecar(big, *resampled, r.Rescale_a_p(), r.Rescale_b_p());
    }
  }

  // Frame consistency: a structure drawn on the phantom's slice at z = 0, written by the RT
  // Structure Set writer, lands in the CT image of that slice where its matrix holds it.
  for (const TPolohaPacienta position : {HFS, FFS, HFP, FFP}) {
    rtplan_test::PlanOnPhantom p;
    SetSliceUIDs(*p.study);
    p.study->setPolohaPac_p(position);
    for (int32_t i = 0; i < p.study->PocetRezu(); ++i) p.study->Rez(i)->setPuvodniLevyHorni({-40, 180});
    const ArrayOfRPoints curve = {{12, 60}, {20, 60}, {20, 70}, {12, 70}, {12, 60}};
    rt_dose_structures::AddStructure(*p.study, QStringLiteral("Target"), TV, {{0.0, curve}});
    TCTRez* slice = nullptr;
    for (int32_t i = 0; i < p.study->PocetRezu(); ++i) {
      if (p.study->Rez(i)->Souradnice_p() == 0.0) slice = p.study->Rez(i);
    }
    ASSERT_NE(slice, nullptr);
    const std::string tag = std::to_string(int(position));
    const std::string ct = save(WriteSlice(slice, p.study.get(), CTraw_T), "frame_ct" + tag + ".dcm", 0);
    const std::string set = save(rt_dose_structures::WriteStructures(p.study.get(), nullptr), "frame_set" + tag + ".dcm", 0);
    if (position == HFS) {
      // Destination code 11's structure set, whose own allow-list entries the run must use.
      const auto dest = rtplan_test::Destination(11);
      save(rt_dose_structures::WriteStructures(p.study.get(), p.plan.get(), dest.get()), "frame_set11.dcm", 11);
    }
    const TCTMaticeObjekt& m = *slice->CTMaticeRaw;
    CtSidecar(ct, m, slice->Rescale_a_p(), slice->Rescale_b_p());
    for (int k = 0; k < 4; ++k) {
      // The point's place in the matrix, pixel centres at whole numbers: the corners of the
      // target lie on pixel edges, half a pixel from the centres.
      const double i = (curve[size_t(k)].Y - m.RectMM().Bottom) / m.PixelSize_p().Y - 0.5;
      const double j = (curve[size_t(k)].X - m.RectMM().Left) / m.PixelSize_p().X - 0.5;
      FramePoint(ct, set, 2, 0, k, i, j);
    }
  }

  const rtplan_checks::Result r = rtplan_checks::Run(files);
  EXPECT_TRUE(r.Clean()) << r.Report();
  EXPECT_TRUE(r.unusedEntries.empty()) << r.Report();
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("OFFSET\t", 0) == 0) std::cout << line << '\n';
  }
  if (peer_process::HaveTool("dcmdump")) {
    for (const rtplan_checks::File& f : files) {
      int status = 0;
      const std::string dump = RunTool("dcmdump '" + f.path + "'", status);
      EXPECT_EQ(status, 0) << f.path << "\n" << dump;
      EXPECT_EQ(dump.find("E: "), std::string::npos) << f.path << "\n" << dump;
    }
  }
}

// The checker's pixel oracle finds a changed pixel and a wrong mirroring.
TEST(RtimageWriterPeers, CheckerFindsWrongPixels) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  rtplan_test::Environment env;
  rtplan_checks::TempFolder dir;
  auto s = std::make_unique<TCTStudy>();
  auto rez = std::make_unique<TCTRez>(s.get());
  rez->SetCTMatici(Matrix(4, 3, 1, 1, -1, -2, Distinct), CTM_R);
  rez->setSOPInst_UID_p(QStringLiteral("1.2.826.3.4.1"));
  rez->setSerI_UID_p(QStringLiteral("1.2.826.3.2"));
  rez->setFr_UID_p(QStringLiteral("1.2.826.3.3"));
  s->AddRez(std::move(rez));
  s->setPolohaPac_p(HFS);
  TCTRez& r = *s->Rez(0);
  const std::string changed = rtplan_checks::SaveBare(WriteSlice(&r, s.get(), CTraw_T), dir / "changed.dcm");
  auto m = r.CTMaticeRaw->Copy();
  m->Matice[1][1] += 1;
  CtSidecar(changed, *m, r.Rescale_a_p(), r.Rescale_b_p());
  const std::string flipped = rtplan_checks::SaveBare(WriteSlice(&r, s.get(), CTraw_T), dir / "flipped.dcm");
  auto f = r.CTMaticeRaw->Copy();
  f->Zrcadleni('X');
  CtSidecar(flipped, *f, r.Rescale_a_p(), r.Rescale_b_p());
  const rtplan_checks::Result result = rtplan_checks::Run({{changed, 0}, {flipped, 0}});
  ASSERT_TRUE(result.ran) << result.Report();
  for (const std::string& path : {changed, flipped}) {
    bool found = false;
    if (result.failures.count(path)) {
      for (const std::string& f : result.failures.at(path)) found = found || f.find("pixels differ") != std::string::npos;
    }
    EXPECT_TRUE(found) << path << "\n" << result.Report();
  }
}

}  // namespace
