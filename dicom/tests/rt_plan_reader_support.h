#pragma once
// The RT Plan reader tests' common ground: a reading machine (the "Ostrel HD" linac with its units
// on the MLC, more units for the energy, electron, cobalt and SAD cases, and wedges), a fresh plan
// on the phantom to read into, the data sets built once by pydicom
// (data/rt_plan_reader_sets.py, each in implicit and explicit VR), and a text summary of a plan
// for comparing two readings.

#include "core/error_output.h"
#include "dicom/rtplan_reader.h"
#include "dicom/tests/peer_process.h"
#include "dicom/tests/rtplan_test_support.h"
#include "machines/blocks.h"
#include "machines/segment_sequence.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace rt_plan_reader_test {

inline void AddUnit(TXOzarovac& m, const QString& code, TZareni z, double energy, int32_t sad) {
  auto u = std::make_unique<TOzrJednotka>(&m);
  u->KodZareni = code;
  u->Zareni = z;
  u->Energie = energy;
  u->OKr = sad;
  u->SAD = sad;
  u->MaxPole = TPointR{400, 300};
  u->Clona = asymetricka;
  u->MultileafCol = true;
  m.AddSvazek(u);
}

inline std::unique_ptr<TKlFiltr> Wedge(const QString& code, TDruhKlinu kind, double angle) {
  auto w = std::make_unique<TKlFiltr>();
  w->DruhKlinu = kind;
  w->Kod = code;
  w->wa = angle;
  w->MaxPole = TPointR{200, 300};
  return w;
}

// "Ostrel HD" with every unit on its MLC, plus X08, E09 (electrons), CO (cobalt 1.25 MeV) and
// X04 (SAD 800); X06 carries the wedges W60 (internal), EW30, W30, VW and 45 (external).
inline std::unique_ptr<TXOzarovac> ReadingMachine() {
  auto m = default_linacs::OstrelHD();
  for (int32_t i = 0; i < m->PocetSvazku(); ++i) m->Svazek(i)->MultileafCol = true;
  AddUnit(*m, QStringLiteral("X08"), X, 8, 1000);
  AddUnit(*m, QStringLiteral("E09"), elektrony, 9, 1000);
  AddUnit(*m, QStringLiteral("CO"), Co60, 1.25, 800);
  AddUnit(*m, QStringLiteral("X04"), X, 4, 800);
  TOzrJednotka* x06 = m->GetSvazek(QStringLiteral("X06"));
  x06->Kliny_Aplikatory.Add(Wedge(QStringLiteral("W60"), Interni, 60));
  for (const char* code : {"EW30", "W30", "VW", "45"}) x06->Kliny_Aplikatory.Add(Wedge(QString::fromLatin1(code), Externi, 30));
  return m;
}

// One reading into a fresh plan on the phantom.
struct Reading {
  rtplan_test::Environment env;
  // With its body model: the passes over the finished beams trace each central axis through it.
  std::unique_ptr<TCTStudy> study = phantom_study::Build();
  std::unique_ptr<TOzarovaciPlan> plan;
  T3DPointR iso{-1, -1, -1};
  double sum = -1, dpf = -1;
  bool ok = false;
  int lines = 0;
  std::string firstLine;

  explicit Reading(std::unique_ptr<TXOzarovac> machine = ReadingMachine(), TTypPlanu kind = _klasik) {
    plan = std::make_unique<TOzarovaciPlan>(study.get(), machine.get(), QString(), QString(), kind, nullptr);
  }

  bool Read(ByteView ds, std::string_view ts = kImplicitVRLittleEndian) {
    error_output::Capture cap;
    ok = OzarPlan_Z_DCMRTPlanu(ds, ts, plan.get(), study.get(), iso, sum, dpf);
    lines = cap.count();
    firstLine = lines > 0 ? cap.line(0) : std::string();
    return ok;
  }

  TBeam& Beam(int32_t i = 0) const {
    TBeam* b = plan->Pole(i);
    if (!b) throw std::runtime_error("no beam " + std::to_string(i));
    return *b;
  }

  // A DICOM point as the reader places it: planning coordinates, z on the nearest slice.
  T3DPointR Planning(const T3DPointR& dicom, bool toSlice) const {
    T3DPointR p = study->Rez(0)->ShiftBodu_DicomToVmr(dicom);
    int32_t index = -1;
    if (toSlice) p.z = study->NejblizsiTrRez(p.z, index)->Souradnice_p();
    return p;
  }
};

// The pydicom-built data sets by name, "<name>.i" (implicit) and "<name>.e" (explicit).
inline const std::map<std::string, ByteArray>& Sets() {
  static const std::map<std::string, ByteArray> sets = [] {
    std::map<std::string, ByteArray> m;
    peer_process::TempFolder folder("rt-plan-reader");
    const std::string script = std::string(PROJECT_SOURCE_DIR) + "/dicom/tests/data/rt_plan_reader_sets.py";
    const int rc = std::system(("/usr/bin/python3 -W ignore " + script + " " + folder.path().string()).c_str());
    if (rc != 0) throw std::runtime_error("the data-set script failed");
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      std::ifstream in(entry.path(), std::ios::binary);
      m[entry.path().filename().string()] = ByteArray(std::istreambuf_iterator<char>(in), {});
    }
    return m;
  }();
  return sets;
}

inline const ByteArray& Set(const std::string& name, bool explicitVR = false) {
  const auto it = Sets().find(name + (explicitVR ? ".e" : ".i"));
  if (it == Sets().end()) throw std::runtime_error("no data set " + name);
  return it->second;
}

inline std::string_view Syntax(bool explicitVR) { return explicitVR ? kExplicitVRLittleEndian : kImplicitVRLittleEndian; }

// The bare data set of a writer packet.
inline ByteArray Written(TOzarovaciPlan* plan, const TDICOMKomunikace* destination, std::string_view ts) {
  return DataSetFromPData(rtplan_test::Write(plan, destination, ts));
}

// Everything the reader sets, as text, for comparing two readings.
inline std::string Summary(const Reading& r) {
  std::ostringstream s;
  s.precision(12);
  const TOzarovaciPlan& p = *r.plan;
  s << "ok " << r.ok << " lines " << r.lines << " name " << p.Nazev_p().toStdString() << " by "
    << p.Vypracoval_p().toStdString() << " kind " << int(p.TypPlanu_p()) << " fr " << p.PocetFrakci_p() << " dpf "
    << p.DavkaNaFrakci_p() << " out " << r.iso.x << "," << r.iso.y << "," << r.iso.z << "," << r.sum << "," << r.dpf
    << "\n";
  if (const TDavkovyBod* icru = p.DavkoveBody_p()->ICRUPoint_p()) s << "icru " << icru->P.x << "," << icru->P.y << "," << icru->P.z << "\n";
  for (int32_t i = 0; i < p.DavkoveBody_p()->Count(); ++i) {
    const TDavkovyBod* d = p.DavkoveBody_p()->ZiskejDavkovyBod(i);
    s << "point " << d->Nazev.toStdString() << " " << d->P.x << "," << d->P.y << "," << d->P.z << "\n";
  }
  for (int32_t i = 0; i < p.PocetPoli(); ++i) {
    const TBeam& b = *p.Pole(i);
    const TRozmeryPole& J = b.RozmeryPole_p();
    s << "beam " << b.Cislo << " " << b.Nazev.toStdString() << " unit " << b.OzarKod_p().toStdString() << " tech "
      << int(b.TechnikaOzareni) << " tvar " << int(b.Tvar) << " jaws " << J.X1 << "," << J.X2 << "," << J.Y1 << ","
      << J.Y2 << " angles " << b.Uhel.PocG << "," << b.Uhel.KoncG << "," << b.Uhel.PocStul << "," << b.Uhel.SmerKyvu
      << "," << b.UhelKol_p() << " cp " << b.BodCP.x << "," << b.BodCP.y << "," << b.BodCP.z << " cps " << b.BodCPS.x
      << "," << b.BodCPS.y << "," << b.BodCPS.z << " ok " << b.OK << " fk " << b.FKolimZav << "\n";
    if (b.MU_Time) s << " mu " << b.MU_Time->MUo << "," << b.MU_Time->MUw << "," << b.MU_Time->Top << "," << b.MU_Time->Twg << "\n";
    if (b.Klin) s << " wedge " << b.Klin->Kod.toStdString() << " " << int(b.Klin->Pozice) << " " << b.Klin->wa << " " << b.Klin->TF << "\n";
    if (b.MLeaf) {
      s << " leaves";
      for (int k = 0; k < 2; ++k)
        for (double v : b.MLeaf->TMLK.banks[k]) s << " " << v;
      s << "\n";
    }
    if (b.Blocks) {
      for (int32_t k = 0; k < b.Blocks->PocetBloku(); ++k) {
        const TBlok* blk = b.Blocks->GetBlok(k);
        s << " block " << blk->Negativ;
        for (const TPointR& q : blk->Hranice) s << " " << q.X << "," << q.Y;
        s << "\n";
      }
    }
    if (const TIMRTSequence* q = b.IMRTSequence.get()) {
      for (int32_t k = 0; k < q->PocetSeg; ++k) {
        const TRozmeryPole& K = q->Kolimace[size_t(k)].Rozmer;
        s << " seg " << k << " " << K.X1 << "," << K.X2 << "," << K.Y1 << "," << K.Y2 << " g " << q->Gantry[size_t(k)]
          << " c " << q->Kolimace[size_t(k)].Uhel << " mu " << q->MUs[size_t(k)] << " banks "
          << q->TMLK[size_t(k)].banks[0].size() << "\n";
      }
    }
  }
  return s.str();
}

}  // namespace rt_plan_reader_test
