#pragma once
// An acceptance-test plan on the shared phantom for the RT Plan writer tests: three beams of the
// "Talvex" linac (or another machine and unit) numbered 1 to 3 with 100, 120 and 80 MU and the
// machine's MLC opened to their 100 x 100 mm jaws, an ICRU
// point halfway between the slices at z = 0 and z = 5, fixed UIDs, dates and texts, the common
// settings and a fixed clock; plus the data set read back from the writer's packet: element values,
// presence and the items of a sequence.
//
// Include it; never copy it.

#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/accessories.h"
#include "core/clock.h"
#include "core/common_settings.h"
#include "core/current_patient.h"
#include "core/desktop.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "dicom/byte_buffer.h"
#include "dicom/data_elements.h"
#include "dicom/dataset_lookup.h"
#include "dicom/dicom_nodes.h"
#include "dicom/rtplan_writer.h"
#include "dicom/upper_layer.h"
#include "plan/plan.h"

#include <QDateTime>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace rtplan_test {

inline const QDateTime kNow(QDate(2025, 6, 15), QTime(10, 20, 30));
inline const QDateTime kStudyDate(QDate(2025, 5, 2), QTime(8, 9, 10));
inline const QDateTime kPlanDate(QDate(2025, 6, 1), QTime(14, 15, 16));

// Settings, clock and desktop for one test; everything is put back when it goes.
class Environment {
 public:
  Environment() {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    CommonData->setDepartment(QStringLiteral("Oddělení radioterapie"));
    CommonData->setFractScheme_p(QStringLiteral("1111100"));
    vemra_clock::SetSource([] { return kNow; });
    QuietDesktop().Reset();
    SetCurrentPatient(nullptr);
  }
  ~Environment() {
    SetCurrentPatient(nullptr);
    QuietDesktop().Reset();
    vemra_clock::SetSource({});
    CommonData = std::move(saved_);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  std::unique_ptr<TCommonData> saved_;
};

// The phantom with fixed UIDs, date, description and diagnosis, and the plan on it.
struct PlanOnPhantom {
  std::unique_ptr<TCTStudy> study;
  std::unique_ptr<TOzarovaciPlan> plan;

  PlanOnPhantom() : PlanOnPhantom(default_linacs::Talvex(), QStringLiteral("X06")) {}

  // The same plan on another machine: its beams on unit `unitCode`, the first `beams` of them; on
  // the caller's study when one is given (it gets the phantom's UIDs, date and description).
  PlanOnPhantom(std::unique_ptr<TXOzarovac> machine, const QString& unitCode, int beams = 3,
                std::unique_ptr<TCTStudy> own = nullptr)
      : unit(unitCode) {
    study = own ? std::move(own) : phantom_study::BuildWithoutModel();
    study->setSOPI_UID_P(QStringLiteral("1.2.826.1.1"));
    study->Struktury_p()->setSOPI_UID_p(QStringLiteral("1.2.826.1.5"));
    study->setDatum_p(DateTimeToOle(kStudyDate));
    study->setPopis_p(QStringLiteral("Pánev - akceptační test"));
    study->setDiagnoza_p(QStringLiteral("C50.9 breast; D05"));
    for (int32_t i = 0; i < study->PocetRezu(); ++i) {
      study->Rez(i)->setSerI_UID_p(QStringLiteral("1.2.826.1.2"));
      study->Rez(i)->setFr_UID_p(QStringLiteral("1.2.826.1.3"));
    }
    plan = std::make_unique<TOzarovaciPlan>(study.get(), machine.get(), QStringLiteral("Plán 1"),
                                            QStringLiteral("1.2.826.1.6"), _klasik, nullptr);
    plan->setDatum_p(DateTimeToOle(kPlanDate));
    plan->setVypracoval_p(QStringLiteral("Novák"));
    plan->setPocetFrakci_p(25);
    plan->setDavkaNaFrakci_p(2.0);
    plan->DavkoveBody_p()->AddICRUPoint({10, -20, 2.5}, QStringLiteral("ICRU"));
    const double mu[] = {100, 120, 80};
    for (int n = 1; n <= beams && n <= 3; ++n) AddBeam(n, mu[n - 1]);
  }

  QString unit;  // code of the unit the beams are given

  TBeam& AddBeam(int32_t number, double mu, double weight = 1.0) {
    auto b = std::make_unique<TBeam>(plan.get());
    b->setOzarKod_p(unit);
    b->setCislo_p(number);
    b->setVahovyFaktor_p(weight);
    auto t = std::make_unique<TMU_Cas>();
    t->MUo = mu;
    b->setMU_Time_p(std::move(t));
    // The machine's MLC, its leaves opened to the jaws.
    if (b->OzrJed_p() && b->OzrJed_p()->Ozr() && b->OzrJed_p()->Ozr()->MLC) {
      b->setMLeaf_p(std::make_unique<TMLeaf>(*b->OzrJed_p()->Ozr()->MLC));
      b->MLCPodleClon(-1);
    }
    TBeam& ref = *b;
    plan->KolekcePoli->Add(std::move(b));
    return ref;
  }
};

// Runs the writer with the send workflow's arguments; the packet (empty after a failure).
inline ByteArray Write(TOzarovaciPlan* plan, const TDICOMKomunikace* destination,
                       std::string_view ts = kImplicitVRLittleEndian,
                       const QString& given = QStringLiteral("Jiří"), const QString& family = QStringLiteral("Dvořák"),
                       const QString& id = QStringLiteral("855115/1234"), bool fullSystem = false) {
  ByteArray packet{0xAA};  // must be replaced
  DICOM_RTPlan_Universal(packet, kRTPlanContext, ts, plan, 1.0, given, family, id, QString(), QString(), QString(),
                         destination, nullptr, -1, fullSystem);
  return packet;
}

// A destination with application code a; Latin-1 unless told otherwise.
inline std::unique_ptr<TDICOMKomunikace> Destination(uint8_t a, bool latin1 = true) {
  auto d = std::make_unique<TDICOMKomunikace>();
  d->Aplikace = a;
  d->Filtruj = latin1;
  return d;
}

// The element's value as text, trailing blank or zero padding removed.
inline std::string Value(ByteView dataSet, std::string_view ts, uint32_t tag) {
  const ByteArray v = ReadDCMData(dataSet, ts, tag);
  std::string s(v.begin(), v.end());
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Whether the element is there, empty or not.
inline bool Present(ByteView ds, std::string_view ts, uint32_t tag) { return GetIndexDCMData(ds, ts, tag) != 0; }

// The items of a sequence value written with defined lengths.
inline std::vector<ByteArray> Items(ByteView seq) {
  std::vector<ByteArray> items;
  size_t at = 0;
  while (at + 8 <= seq.size()) {
    EXPECT_EQ(ReadUint32LE(seq, at), 0xE000FFFEu) << "item tag at " << at;
    const uint32_t len = ReadUint32LE(seq, at + 4);
    if (at + 8 + len > seq.size()) {
      ADD_FAILURE() << "item runs past its sequence";
      break;
    }
    items.emplace_back(seq.begin() + long(at + 8), seq.begin() + long(at + 8 + len));
    at += 8 + len;
  }
  EXPECT_EQ(at, seq.size());
  return items;
}

}  // namespace rtplan_test
