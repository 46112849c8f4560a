// Every RT object writer's output for fixed inputs, held as a digest of its bytes: the plan for each
// destination code and each kind of beam, the RT Images, CT and MR images, doses, structure sets
// and a DICOM file. A change to how the writers name or encode their elements must leave each data
// set byte for byte as it was; the digests were taken from the writers before their elements were
// named from the dictionary. A failing case leaves its bytes in <temp>/writer-bytes for dcmdump; a
// change meant to alter a writer's output takes the new digests from the failure and says why.
//
// The station name (0008,1010) holds the machine's host name; its value is taken out before the digest.
// CTest label: writer-frame peer slow
#include "dicom/part10_file.h"
#include "dicom/tests/rt_dose_structures_support.h"
#include "dicom/tests/rt_images_support.h"
#include "dicom/tests/rt_plan_reader_support.h"
#include "dicom/tests/rtplan_beams_plans.h"
#include "machines/blocks.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using rtplan_test::Destination;
using rtplan_test::PlanOnPhantom;

constexpr auto kImpl = kImplicitVRLittleEndian;
constexpr auto kExpl = kExplicitVRLittleEndian;

// One case of the table: its name, and the bytes whose digest is compared with the table.
struct Output {
  std::string name;
  ByteArray dataSet;  // without the packet head and the station name
};

// The data set of a packet with the value of its top-level station name taken out and its length
// set to 0 (the low two bytes of the length end just before the value in both transfer syntaxes).
ByteArray WithoutStationName(const ByteArray& packet, std::string_view ts) {
  // The packet's head is stripped so that only the data set is hashed. The context IDs and packet
  // framing therefore stay out of the digest.
  ByteArray ds = DataSetFromPData(packet);
  const size_t at = GetIndexDCMData(ds, ts, DicomTag(0x0008, 0x1010));
  // A position of 0 is treated as "no station name", and such a data set is hashed unchanged.
  if (at == 0) return ds;
  const size_t length = ReadDCMData(ds, ts, DicomTag(0x0008, 0x1010)).size();
  // Only the value bytes are removed. The tag and length stay in the data set, so the element
  // still counts but its content does not. For a 6-byte host name at offset 100, bytes 100 to 105
  // go and bytes 98 and 99 become 0.
  ds.erase(ds.begin() + long(at), ds.begin() + long(at + length));
  // In implicit VR the length has four bytes. Its upper two are already 0 for any value under
  // 65536 bytes, so zeroing the lower two sets the whole length to 0.
  ds[at - 2] = ds[at - 1] = 0;
  return ds;
}

std::string Digest(ByteView bytes) {
  const QByteArray d = QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), QCryptographicHash::Sha256);
  // The digest is the first 24 hex digits (96 bits) of the SHA-256 of the data set. The table
  // holds digests of exactly this form.
  return d.toHex().left(24).toStdString();
}

void SetSliceUIDs(TCTStudy& s) {
  for (int32_t i = 0; i < s.PocetRezu(); ++i) {
    // Each slice gets a fixed instance UID ending in its index plus one (1.2.826.1.4.1, .2, …).
    // References to slices then come out the same in every run.
    s.Rez(i)->setSOPInst_UID_p(QStringLiteral("1.2.826.1.4.") + QString::number(i + 1));
  }
}

class Outputs {
 public:
  // An empty packet is reported but still added. Its data set then hashes to a digest that differs
  // from the table entry, so the case fails twice.
  void Add(const std::string& name, const ByteArray& packet, std::string_view ts) {
    EXPECT_FALSE(packet.empty()) << name;
    list.push_back({name, WithoutStationName(packet, ts)});
  }
  std::vector<Output> list;
};

// RT Plans: the acceptance plan for every destination code, the plan kinds that change the
// plan-level modules, every kind of beam, blocks, electrons, dose points and setup displacements.
void Plans(Outputs& out) {
  // These are the destination codes every acceptance plan is written for. A case name ends in the
  // code, as in "plan-12".
  const uint8_t codes[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17};
  {
    PlanOnPhantom p;
    // The plan written with no destination at all.
    out.Add("plan-none", rtplan_test::Write(p.plan.get(), nullptr), kImpl);
  }
  for (const uint8_t code : codes) {
    PlanOnPhantom p;
    // The dose point's name is not plain ASCII, so how each destination encodes text shows in the
    // digest.
    p.plan->DavkoveBody_p()->AddDosePoint({5, 5, 0}, QStringLiteral("Mícha"));
    const auto dest = Destination(code);
    out.Add("plan-" + std::to_string(code), rtplan_test::Write(p.plan.get(), dest.get()), kImpl);
  }
  for (const uint8_t code : {0, 6, 11, 12}) {
    for (const TTypPlanu kind : {_verifikacni, _portal}) {
      PlanOnPhantom p;
      // The two plan kinds, together with an original plan UID and an approver, change the
      // plan-level modules. The kind's number goes into the name, as in "plan-kind3-6".
      p.plan->setTypPlanu_p(kind);
      p.plan->setUIDOrigPlanu_p(QStringLiteral("1.2.826.1.7"));
      p.plan->setSchvalil_p(QStringLiteral("Černý"));
      const auto dest = Destination(code);
      out.Add("plan-kind" + std::to_string(int(kind)) + "-" + std::to_string(code),
              rtplan_test::Write(p.plan.get(), dest.get()), kImpl);
    }
  }
  for (const uint8_t code : {0, 12}) {
    PlanOnPhantom p;
    // A false second argument gives the destination UTF-8 text. These plans are written and read
    // in explicit VR.
    const auto dest = Destination(code, false);
    out.Add("plan-utf8-" + std::to_string(code), rtplan_test::Write(p.plan.get(), dest.get(), kExpl), kExpl);
  }
  for (const uint8_t code : {15, 17}) {
    PlanOnPhantom p;
    // An isocentre structure with a single point at (3, 4) on the slice at z 0. This is for the
    // two codes whose cases are named for setup displacement.
    rt_dose_structures::AddStructure(*p.study, QStringLiteral("Iso"), SIsoc, {{0.0, {{3, 4}}}});
    const auto dest = Destination(code);
    out.Add("plan-displaced-" + std::to_string(code), rtplan_test::Write(p.plan.get(), dest.get()), kImpl);
  }
  for (const rtplan_beams::Kind& kind : rtplan_beams::Kinds()) {
    for (const uint8_t code : {0, 1, 6, 8, 11, 12}) {
      const auto machine = kind.machine();
      // Each beam kind gets its own machine and unit, and kind.build shapes the beams on the plan.
      // Each kind is written for six codes.
      PlanOnPhantom p(kind.machine(), kind.unit, 0);
      kind.build(p);
      const auto dest = Destination(code);
      out.Add("beams-" + kind.name + "-" + std::to_string(code), rtplan_test::Write(p.plan.get(), dest.get()), kImpl);
    }
  }
  for (const uint8_t code : {0, 1, 8, 12}) {
    PlanOnPhantom p;
    auto blocks = std::make_unique<TBlocks>();
    // A block tray with SBD 650 holds two blocks: a triangle with fractional corner coordinates,
    // and a square aperture of ±30 marked Negativ.
    blocks->SBD = 650;
    auto block = std::make_unique<TBlok>();
    block->Hranice = {{10.4, -20.6}, {-10.5, 20.5}, {11.5, 0}};
    blocks->AddBlok(std::move(block));
    auto aperture = std::make_unique<TBlok>();
    aperture->Negativ = true;
    aperture->Hranice = {{-30, -30}, {30, -30}, {30, 30}, {-30, 30}};
    blocks->AddBlok(std::move(aperture));
    p.plan->Pole(0)->setBlocks_p(std::move(blocks));
    auto external = std::make_unique<TKlFiltr>();
    external->DruhKlinu = Externi;
    external->Kod = QStringLiteral("EW30");
    external->Pozice = WOUT;
    // Beam 1 carries the external wedge EW30 in the WOUT position, and beam 2's unit is switched
    // to cobalt. With the blocks on beam 0, the three beams differ.
    p.plan->Pole(1)->setKlin_p(std::move(external));
    p.plan->Pole(2)->OzrJed_p()->setZareni_p(Co60);
    const auto dest = Destination(code);
    out.Add("plan-blocks-" + std::to_string(code), rtplan_test::Write(p.plan.get(), dest.get()), kImpl);
  }
  {
    PlanOnPhantom p;
    // Only beam 0's unit is switched to flattening-filter-free radiation.
    p.plan->Pole(0)->OzrJed_p()->setZareni_p(X_FFF);
    out.Add("plan-fff", rtplan_test::Write(p.plan.get(), nullptr), kImpl);
  }
  for (const uint8_t code : {0, 12}) {
    auto machine = rt_plan_reader_test::ReadingMachine();
    TOzrJednotka* e = machine->GetSvazek(QStringLiteral("E09"));
    // The electron unit E09 is moved from its MLC onto applicators (tubusy), and the applicator
    // A10 is added. The plan is then built on E09.
    e->Clona = tubusy;
    e->MultileafCol = false;
    auto a = std::make_unique<TElAplikator>();
    a->NazevApl = QStringLiteral("A10");
    a->VelPole = {100, 100};
    a->EPole = {96, 98};
    e->Kliny_Aplikatory.Add(std::move(a));
    PlanOnPhantom p(std::move(machine), QStringLiteral("E09"), 2);
    for (int32_t i = 0; i < p.plan->PocetPoli(); ++i) {
      // Each beam takes A10 as its unit resolves it by name, so the written applicator is the one
      // stored on the unit.
      p.plan->Pole(i)->setAplikator_p(p.plan->Pole(i)->OzrJed_p()->Get_Aplikator(QStringLiteral("A10")));
    }
    const auto dest = Destination(code);
    out.Add("plan-electron-" + std::to_string(code), rtplan_test::Write(p.plan.get(), dest.get()), kImpl);
  }
}

// RT Images of both kinds and CT and MR images, for the destination codes that change them.
void Images(Outputs& out) {
  {
    PlanOnPhantom p;
    SetSliceUIDs(*p.study);
    TBeam& beam = *p.plan->Pole(0);
    for (const uint8_t code : {0, 2, 3, 8, 11, 15}) {
      // Code 15 alone is given UTF-8 text; every other code gets the default of the second
      // argument.
      const auto dest = Destination(code, code != 15);
      // The simulator image is rebuilt on every pass, so the change that code 11 makes below does
      // not carry into later codes. The image is 6 rows by 5 columns of 0.5 × 0.6 mm pixels, with
      // its lower-left pixel at (-100, -80).
      beam.SimImg = std::make_unique<TSimImg>(rt_images::Matrix(6, 5, 0.5, 0.6, -100, -80, rt_images::Distinct), 1400);
      // Code 8 writes the simulator image with an SAD of 0, and every other code with 1000.
      beam.SimImg->setSAD_p(code == 8 ? 0 : 1000);
      // Distinct fills the 6 × 5 matrix with 1000 to 1324 (1000 + 64·5 + 4 at the far corner).
      // Code 11 lifts a single pixel to 40000, far above the rest.
      if (code == 11) beam.SimImg->CTMatice->Matice[3][2] = 40000;
      out.Add("sim-" + std::to_string(code),
              rt_images::WriteImage(true, &beam, p.plan.get(), dest.get(), kImpl, rt_images::kPatientID,
                                    QStringLiteral("ID15")),
              kImpl);
      // The DRR is rebuilt with a square outline of ±64, and its matrix is filled with i + j. Its
      // pixels are then fixed whatever matrix size TDRR chooses.
      beam.DRR = std::make_unique<TDRR>(D2ArrayOfRPoints{{{-64, -64}, {64, -64}, {64, 64}, {-64, 64}}}, 1000, 0);
      for (int32_t i = 0; i < beam.DRR->CTMatice->Rows(); ++i) {
        for (int32_t j = 0; j < beam.DRR->CTMatice->Columns(); ++j) {
          beam.DRR->CTMatice->Matice[size_t(i)][size_t(j)] = uint16_t(i + j);
        }
      }
      // The DRR is written in explicit VR with a structures argument, unlike the simulator image
      // written just above it.
      out.Add("drr-" + std::to_string(code),
              rt_images::WriteImage(false, &beam, p.plan.get(), dest.get(), kExpl, rt_images::kPatientID,
                                    QStringLiteral("ID15"), QStringLiteral("@vypalit_bloky@")),
              kExpl);
    }
  }
  // Each patient position gets its own two-slice study, at z 0 and z 2.5. Its case is named by the
  // position's number, as ct-0 to ct-7 in the table.
  for (const TPolohaPacienta position : {HFS, HFP, FFS, FFP, HFDR, HFDL, FFDR, FFDL}) {
    auto s = std::make_unique<TCTStudy>();
    for (int n = 0; n < 2; ++n) {
      auto r = std::make_unique<TCTRez>(s.get());
      r->setSouradnice_p(n * 2.5);
      // Each slice holds a CT matrix and an MR matrix, both 5 rows by 7 columns of 0.8 mm. The
      // columns span 7 · 0.8 = 5.6 mm from -2.8, and the rows span 4.0 mm from -2.0, so the
      // original top-left below is (-2.8, 2.0).
      r->SetCTMatici(rt_images::Matrix(5, 7, 0.8, 0.8, -2.8, -2.0, rt_images::Distinct), CTM_R);
      r->SetCTMatici(rt_images::Matrix(5, 7, 0.8, 0.8, -2.8, -2.0,
                                       [](int32_t i, int32_t j) { return uint16_t(900 + 50 * i + j); }),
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
    // The second slice (z 2.5) is written, so its position is not the study's first.
    TCTRez& r = *s->Rez(1);
    const std::string name = std::to_string(int(position));
    out.Add("ct-" + name, rt_images::WriteSlice(&r, s.get(), CTraw_T), kImpl);
    // Only the positions named 0 and 7 in the table also get an MR image and the two destination
    // variants. Those variants are written in explicit VR, and code 11 gets UTF-8 text.
    if (position == HFS || position == FFDL) {
      out.Add("mr-" + name, rt_images::WriteSlice(&r, s.get(), NMR_T), kImpl);
      for (const uint8_t code : {4, 11}) {
        const auto dest = Destination(code, code != 11);
        out.Add("ct-" + name + "-" + std::to_string(code),
                rt_images::WriteSlice(&r, s.get(), CTraw_T, dest.get(), nullptr, kExpl), kExpl);
      }
    }
  }
}

// Doses of a voxel grid and of the three kinds of plane; structure sets for the destination codes
// that change them.
void DosesAndStructures(Outputs& out) {
  using namespace rt_dose_structures;
  // The grid is 5 × 4 × 3 = 60 voxels of 2.5 mm with origin (-5, -2.5, -2.5). Every voxel dose
  // differs: voxel (4, 3, 2), for example, holds 0.001 · (1 + 4 + 30 + 200) = 0.235.
  const auto grid = VoxelGrid(2.5, {-5, -2.5, -2.5}, {5, 4, 3}, DistinctDose);
  for (const uint8_t code : {0, 3, 8, 11, 16}) {
    PlanOnPhantom p;
    const auto dest = Destination(code, code != 16);
    // The grid is written for beam 0 with the factor 1.234567 and summation "1". Code 16 alone
    // gets UTF-8 text.
    out.Add("dose-" + std::to_string(code), WriteDose(p.plan.get(), Voxels(*grid, 0, 1.234567), "1", kImpl, dest.get()),
            kImpl);
  }
  {
    PlanOnPhantom p;
    // The grid is written for beam 2 with summation "0", in explicit VR and with no destination.
    out.Add("dose-beam", WriteDose(p.plan.get(), Voxels(*grid, 2), "0", kExpl), kExpl);
  }
  for (TypRoviny plane : {transverzalni, sagitalni, frontalni}) {
    for (int relative : {0, 1}) {
      PlanOnPhantom p;
      // Beam 0's BodCPS is set to (10, 20, 30), so that the planes written relative to the
      // isocentre differ from the absolute ones.
      p.plan->Pole(0)->setBodCPS_p({10, 20, 30});
      const auto f = Plane({-20, -30}, {4, 3}, 2.5);
      // Each plane kind is written at 7.5 twice. The relative pass uses type 2 with VuciIzocentru
      // set, and the other uses type 0 without it. The 4 × 3 plane of 2.5 mm holds 0.001 · (n + 1)
      // at point n.
      RDavkaDICOM d = PlaneDose(*f, plane, 7.5, relative ? 2 : 0);
      d.VuciIzocentru = relative;
      out.Add("plane-" + std::to_string(int(plane)) + "-" + std::to_string(relative), WriteDose(p.plan.get(), d, "0"),
              kImpl);
    }
  }
  for (const uint8_t code : {0, 3, 8, 11, 16}) {
    for (const bool latin1 : {true, false}) {
      // The UTF-8 variant is written for code 0 only; every other code gets a single, Latin-1
      // case.
      if (!latin1 && code != 0) continue;
      PlanOnPhantom p;
      SetSliceUIDs(*p.study);
      // Slice 2 is left without an instance UID, while every other slice keeps its fixed one.
      p.study->Rez(2)->setSOPInst_UID_p(QString());
      // There are three structures: an ROI with curves of 8 and 12 points on the slices at -5 and
      // 5, a 16-point target of radius 20 at 0, and a one-point marker at 10.
      AddStructure(*p.study, "Ledvina levá", ROI, {{-5, Polygon(8, 5, 5)}, {5, Polygon(12, 5, 6)}});
      AddStructure(*p.study, "ptv", TV, {{0, Polygon(16, 0, 0, 20)}});
      AddStructure(*p.study, "Ref", Marker, {{10, {{3, 4}}}});
      p.plan->Pole(0)->setBodCPS_p({10, 20, 21});
      const auto dest = Destination(code, latin1);
      const std::string name = "struct-" + std::to_string(code) + (latin1 ? "" : "-utf8");
      out.Add(name, WriteStructures(p.study.get(), p.plan.get(), dest.get()), kImpl);
      // The first case's study is also written without a plan, under the same name with "-noplan"
      // added.
      if (code == 0 && latin1) out.Add(name + "-noplan", WriteStructures(p.study.get(), nullptr), kImpl);
    }
  }
}

void Files(Outputs& out) {
  PlanOnPhantom p;
  // The plan's data set is wrapped as a Part 10 file in explicit VR. It is pushed directly rather
  // than through Add.
  const ByteArray ds = DataSetFromPData(rtplan_test::Write(p.plan.get(), nullptr, kExpl));
  out.list.push_back({"file-plan", Part10File(ds, kExpl)});
}

// Digests of the output before the elements were named from the dictionary.
const std::map<std::string, std::string> kDigests = {
    {"plan-none", "6c7ac24cba25e913a220f6bb"},
    {"plan-0", "81ced00dd51a01141c35350a"},
    {"plan-1", "a84061aab7ffda21f318fb88"},
    {"plan-2", "1855a46a45d452cd2a5c68e0"},
    {"plan-3", "34048e2d77177bdd16225932"},
    {"plan-4", "81ced00dd51a01141c35350a"},
    {"plan-6", "bc32982cf83fb77c391d573e"},
    {"plan-7", "e8e5b8b2bb0a0e8306244606"},
    {"plan-8", "0f357abde624c958c4648166"},
    {"plan-9", "36018fd3e40237b11cb5cbfb"},
    {"plan-10", "1855a46a45d452cd2a5c68e0"},
    {"plan-11", "685bf570e0d6223effece993"},
    {"plan-12", "c9e7b5c710d4b4093f31ffe3"},
    {"plan-15", "3c7ab5839608be6dd3f428a0"},
    {"plan-16", "81ced00dd51a01141c35350a"},
    {"plan-17", "d5f61dfbfb8ed4692aa7e964"},
    {"plan-kind3-0", "b7eeaf6ad819916e331046a3"},
    {"plan-kind4-0", "c749cb53568652a424457360"},
    {"plan-kind3-6", "43b60a04071f0f1eb4b0ed13"},
    {"plan-kind4-6", "43b60a04071f0f1eb4b0ed13"},
    {"plan-kind3-11", "c48af1619ecef6c74f27f580"},
    {"plan-kind4-11", "04ce14c836c3e51b71e86a5d"},
    {"plan-kind3-12", "136573d77b4e5d54d109ca81"},
    {"plan-kind4-12", "0fd5e667ec73476783fd2b92"},
    {"plan-utf8-0", "1859ee812a66fb28b9e4416f"},
    {"plan-utf8-12", "8ae8c73c9c63c33ee93947cd"},
    {"plan-displaced-15", "ea854366ecf22671f8f3c152"},
    {"plan-displaced-17", "e5573f0a4e94123c854867b1"},
    {"beams-static-backup-0", "16a891424a335ac70893320e"},
    {"beams-static-backup-1", "dac637c60543de95ba497b59"},
    {"beams-static-backup-6", "d06cfee646f1203ad1a6bc21"},
    {"beams-static-backup-8", "faed28cf1bf09611c5996119"},
    {"beams-static-backup-11", "93d80d17d8440a89bc2469bf"},
    {"beams-static-backup-12", "6c6a1950b5c7b178465ec75c"},
    {"beams-angles-backup-0", "03e64b9d1978994de3152027"},
    {"beams-angles-backup-1", "41dcd6e6621aa76af938fa11"},
    {"beams-angles-backup-6", "0cea5fbd542689d08aa6e2db"},
    {"beams-angles-backup-8", "ac239535dd945e7d698afe68"},
    {"beams-angles-backup-11", "44c31e8dd55a4e385f72a261"},
    {"beams-angles-backup-12", "9f2d77b89d2b33b2d04d8eec"},
    {"beams-segments20-backup-0", "00239cd368575dac40480b3e"},
    {"beams-segments20-backup-1", "71d1d0c3fb37bd1458a1c6cd"},
    {"beams-segments20-backup-6", "7a7a2d95735c9b3278c1244b"},
    {"beams-segments20-backup-8", "a2aa4d8447c4bce644c31809"},
    {"beams-segments20-backup-11", "7d2ef614182a380e9e29f672"},
    {"beams-segments20-backup-12", "b92b7b9ba2e9d9fca380ab29"},
    {"beams-dynamic50-backup-0", "585335533b0b8b1b1a6d62f6"},
    {"beams-dynamic50-backup-1", "25c34511ad217f89b7e2a6f5"},
    {"beams-dynamic50-backup-6", "d6498eedf47ef4ad682a9250"},
    {"beams-dynamic50-backup-8", "2e3fff4466d34d87f21618d3"},
    {"beams-dynamic50-backup-11", "d383a9fdd84183007f58f888"},
    {"beams-dynamic50-backup-12", "2a7f717d90d1a3897be93631"},
    {"beams-arc-backup-0", "cf338a959d79b6c96f0ec93a"},
    {"beams-arc-backup-1", "a5bb32612b4a970e1b074295"},
    {"beams-arc-backup-6", "fd15d180874645dd1d61d730"},
    {"beams-arc-backup-8", "a6203354e5685ab7fb87f331"},
    {"beams-arc-backup-11", "a289baae57d98111412f5879"},
    {"beams-arc-backup-12", "e99236eafc47d89f5bf17987"},
    {"beams-wedges-backup-0", "fa39e895c1dec933a4484101"},
    {"beams-wedges-backup-1", "019a9a258009abe7d2b01653"},
    {"beams-wedges-backup-6", "772f2a6401c6976ed6740b5d"},
    {"beams-wedges-backup-8", "d0c1a5abc9fbcbaf30a250ca"},
    {"beams-wedges-backup-11", "23005d7875790dd4845c1d2d"},
    {"beams-wedges-backup-12", "875cfd485a63e1619af51fbc"},
    {"beams-static-nobackup-0", "718c69130fce5a7cd641dce1"},
    {"beams-static-nobackup-1", "c9cb90442a189b03099c772f"},
    {"beams-static-nobackup-6", "366d642906a693b362d26864"},
    {"beams-static-nobackup-8", "e7cc575a1447a87e19787978"},
    {"beams-static-nobackup-11", "bf3bc21ceed3eb62f3030302"},
    {"beams-static-nobackup-12", "5dd390139611e0d4d65a526b"},
    {"beams-angles-nobackup-0", "dd8277a2366b11db6c3d207b"},
    {"beams-angles-nobackup-1", "9d230345fd9278a6c7928cdb"},
    {"beams-angles-nobackup-6", "aaffcc9bf5a2879aed8b8ea2"},
    {"beams-angles-nobackup-8", "18752005f3d946f649c6659e"},
    {"beams-angles-nobackup-11", "c89e7f54340da03fc72bf386"},
    {"beams-angles-nobackup-12", "e363a932dabe06860d671f87"},
    {"beams-segments20-nobackup-0", "5f9420cf67b94975edb806d3"},
    {"beams-segments20-nobackup-1", "315666f89964276758a6d241"},
    {"beams-segments20-nobackup-6", "7a533ddec6adc59047cd9181"},
    {"beams-segments20-nobackup-8", "9d05c68601a5be3475de5282"},
    {"beams-segments20-nobackup-11", "7edfe3fc2f4032a823666ae2"},
    {"beams-segments20-nobackup-12", "92987bf998d9076cacf6518d"},
    {"beams-dynamic50-nobackup-0", "5bad18306dbb04b908d11a85"},
    {"beams-dynamic50-nobackup-1", "d3296a15b12ab259a161d0c5"},
    {"beams-dynamic50-nobackup-6", "043e22312a84c4750e3167cf"},
    {"beams-dynamic50-nobackup-8", "dc8539ae3f298a8d1e8dd2f4"},
    {"beams-dynamic50-nobackup-11", "1a59093ae2b74e7b2d6a8b9f"},
    {"beams-dynamic50-nobackup-12", "aa83675c890a1347918caa0d"},
    {"beams-arc-nobackup-0", "773cb44fff4b6ad90d0fdbcc"},
    {"beams-arc-nobackup-1", "ae1f1a90a554f72a355a59b6"},
    {"beams-arc-nobackup-6", "e2ca2c92fa15e8ce2811f069"},
    {"beams-arc-nobackup-8", "4eac56b594974bb2713f94be"},
    {"beams-arc-nobackup-11", "0b775ab1d1a48a1ded0723c4"},
    {"beams-arc-nobackup-12", "18d968aef85043443df292f5"},
    {"beams-wedges-nobackup-0", "b05b1592a6516c47cc11f869"},
    {"beams-wedges-nobackup-1", "10d0bc6a68e48aa429d50067"},
    {"beams-wedges-nobackup-6", "3f312696e8e6163bdadbab4e"},
    {"beams-wedges-nobackup-8", "8d21c14e24472a4ba35f2a88"},
    {"beams-wedges-nobackup-11", "aa19f8ee600727df2fdfa8ad"},
    {"beams-wedges-nobackup-12", "ecfd8d0c7fe1eba1be47fc5e"},
    {"plan-blocks-0", "68bcc8f032758ec89a686ee2"},
    {"plan-blocks-1", "2d58c04033ab3a0b2a4bf5d1"},
    {"plan-blocks-8", "9c5a1bcc452a4afb6b587dce"},
    {"plan-blocks-12", "5494d15080f22da76e1e9a30"},
    {"plan-fff", "5f16d632d5d2f37812080df4"},
    {"plan-electron-0", "ea25715e15f22b9a3c91e13e"},
    {"plan-electron-12", "caac5980ce8a4fc10e9bcde2"},
    {"sim-0", "5f6829d739ebd61bf2ca540d"},
    {"drr-0", "d4024efb84cd454197062fb8"},
    {"sim-2", "775b946a1f624165f1115370"},
    {"drr-2", "0f3dc8129b6b338340987641"},
    {"sim-3", "7f77243ddd79c2b20301d417"},
    {"drr-3", "3d0846ec774099792eaa73ef"},
    {"sim-8", "86e2dd4c7190b45d57133aec"},
    {"drr-8", "0e46fb636cb0f8f1023fb430"},
    {"sim-11", "5c8b4e95ab9e29bb4bcdce97"},
    {"drr-11", "53c3727f4e1af0afdbcf00e8"},
    {"sim-15", "6030d24a0d0dc45f07df4221"},
    {"drr-15", "f6f48612953145b7e3bfda5f"},
    {"ct-0", "7f0011e6c51360022009aaf6"},
    {"mr-0", "8378f04b7007c69ffa0d4867"},
    // The 512-pixel images sample both grids at pixel centres and give the spacing they were
    // sampled at (0.0109 mm, not 0.01094).
    {"ct-0-4", "538a04da0a7775e97ee333af"},
    {"ct-0-11", "1804c5d4faf6acfb4efed398"},
    {"ct-1", "3fd991fae019be79a36f11e9"},
    {"ct-2", "799208a784f758f661faaada"},
    {"ct-3", "941bfc31e1110010dc71fb64"},
    {"ct-4", "9b4a0993494e0067a6e2cb17"},
    {"ct-5", "9b1c209c38cf14cc4c92a965"},
    {"ct-6", "93322cf16fffd64b772a7836"},
    {"ct-7", "ed8053a4b250683b8d702fce"},
    {"mr-7", "a7a5757fb662db18f822ec2e"},
    {"ct-7-4", "8835a6f4583081a2f2c5a121"},  // as ct-0-4
    {"ct-7-11", "834279679ae5708e8edf7041"},
    {"dose-0", "ce4bb88811bd73db5784dcf1"},
    {"dose-3", "26bdd37343b12f11be163a5c"},
    {"dose-8", "e3b18c674d4eda889612880e"},
    {"dose-11", "9ebf061859e28fd0386b5624"},
    {"dose-16", "ab8f042cd9beeab53d7235aa"},
    {"dose-beam", "a2e3d9be04a29667dc7affd1"},
    {"plane-0-0", "65d5b913e1ff4e75dfd4ef75"},
    {"plane-0-1", "220752f29399a9c3d3faadc8"},
    {"plane-1-0", "2569931a2249436990e3cb8b"},
    {"plane-1-1", "b7a086116bc338875a20fcf3"},
    {"plane-2-0", "a82a2e583601ba7c4c0c5953"},
    {"plane-2-1", "b59910a937f8ecc4543e8eca"},
    {"struct-0", "cc7f83ed41a59c5f6e6f64ec"},
    {"struct-0-noplan", "1de5e9a30644ed5d834e2194"},
    {"struct-0-utf8", "1dbaced25195f49d9a470aac"},
    {"struct-3", "57e1dbf0a970d23f50bac164"},
    {"struct-8", "cfd8a365491b044c445c3187"},
    {"struct-11", "0acfde346ef819bfa1f9dc40"},
    {"struct-16", "3bebd845ee832afc68fc7853"},
    {"file-plan", "52151f97b6edf221401785af"},
};

TEST(RtWriterFrameDigests, EveryWriterWritesTheSameBytes) {
  // The test environment is created first, before any writer runs.
  rtplan_test::Environment env;
  // A moment of its own: the instance UIDs stamped with it are the same in every run.
  vemra_clock::SetSource([] { return QDateTime(QDate(2031, 7, 19), QTime(13, 14, 15, 161)); });
  Outputs out;
  Plans(out);
  Images(out);
  DosesAndStructures(out);
  Files(out);
  // Data sets whose digest differs are left in this folder under their case name, with ".dcm"
  // added.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "writer-bytes";
  std::string missing;
  std::set<std::string> names;
  for (const Output& o : out.list) {
    SCOPED_TRACE(o.name);
    // Names must be unique, since the table keys digests by name and a repeated name would hide
    // one of the two cases.
    EXPECT_TRUE(names.insert(o.name).second) << "two cases share the name";
    const std::string digest = Digest(o.dataSet);
    const auto it = kDigests.find(o.name);
    if (it == kDigests.end()) {
      // A case missing from the table is not a failure on its own line. Its entry is added, in the
      // table's own format, to a list that is printed at the end and can be pasted in.
      missing += "    {\"" + o.name + "\", \"" + digest + "\"},\n";
      continue;
    }
    if (it->second != digest) {
      std::filesystem::create_directories(dir);
      const std::string path = (dir / (o.name + ".dcm")).string();
      // The stripped data set, and not the packet, is saved for inspection. This is the exact data
      // the digest was taken from.
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(o.dataSet.data()),
                                                  std::streamsize(o.dataSet.size()));
      ADD_FAILURE() << "digest " << digest << " instead of " << it->second << "; bytes in " << path;
    }
  }
  EXPECT_EQ(missing, "") << "cases without a digest";
  // Every case name is unique and, as checked above, found in the table. Equal sizes therefore
  // mean the table holds no entry that no case produces.
  EXPECT_EQ(names.size(), kDigests.size());
}

}  // namespace
