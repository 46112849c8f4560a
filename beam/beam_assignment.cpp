// Assignment of one beam from another of the same machine: the target takes the source's
// geometry, accessories, leaves, blocks, sequence and images but keeps its place in its plan
// (number, visibility, MU record, owner).

#include "beam/beam.h"
#include "core/error_output.h"
#include "core/text_compare.h"
#include "machines/treatment_machine.h"

namespace {

bool SamePoint(const T3DPointR& a, const T3DPointR& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

template <class T>
std::unique_ptr<T> CopyOf(const std::unique_ptr<T>& p, const char* what) {
  if (!p) return nullptr;
  auto c = p->Copy();
  if (!c) throw EVemraError(std::string("The source beam's ") + what + " could not be copied");
  return c;
}

}  // namespace

bool TBeam::AsignBeam(TBeam* Beam) {
  if (!Beam || !SameTextIgnoringCase(Beam->Ozar.NazevOzarovace, Ozar.NazevOzarovace)) return false;
  // Assigning a beam to itself changes nothing; releasing the own parts first would lose them.
  if (Beam == this) {
    Zamceno = false;
    return true;
  }
  try {
    const TBeam& src = *Beam;
    Rez = src.Rez;
    Ozar = src.Ozar;
    Nazev = src.Nazev;
    Tvar = src.Tvar;
    TechnikaOzareni = src.TechnikaOzareni;
    Kolimace = src.Kolimace;
    // Exact comparison: any change of these moves the central axis.
    const bool geometryChanged = OK != src.OK || !SamePoint(BodCP, src.BodCP) || Uhel.PocG != src.Uhel.PocG ||
                                 Uhel.KoncG != src.Uhel.KoncG || Uhel.PocStul != src.Uhel.PocStul ||
                                 Uhel.KoncStul != src.Uhel.KoncStul;
    OK = src.OK;
    OS = src.OS;
    for (int i = 0; i < 2; ++i) {
      BodVstupuCP[i] = src.BodVstupuCP[i];
      BodVystupuCP[i] = src.BodVystupuCP[i];
      BodVstupuCPU[i] = src.BodVstupuCPU[i];
    }
    BodCP = src.BodCP;
    BodCPS = src.BodCPS;
    Uhel = src.Uhel;

    Klin.reset();
    Klin = CopyOf(src.Klin, "wedge");
    Aplikator.reset();
    Aplikator = CopyOf(src.Aplikator, "applicator");

    VahovyFaktor = src.VahovyFaktor;
    KoefSumPlanu = src.KoefSumPlanu;
    XZaloha = src.XZaloha;
    FKolimZav = src.FKolimZav;
    PocetFrakci = src.PocetFrakci;
    UvolniMU();
    Focus[0] = src.Focus[0];
    Focus[1] = src.Focus[1];

    UvolniMLC();
    if (Beam->MLeaf) {
      MLeaf = Beam->MLeaf->Kopie();
      if (!MLeaf) throw EVemraError("The source beam's leaf set could not be copied");
      MLeaf->MLC = OzrJed && OzrJed->Ozr() ? OzrJed->Ozr()->MLC.get() : nullptr;
    }
    UvolniBloky();
    Blocks = CopyOf(src.Blocks, "block set");
    IMRTSequence.reset();
    IMRTSequence = CopyOf(src.IMRTSequence, "segment sequence");
    UvolniFlMapu();
    FluencniMapa = CopyOf(src.FluencniMapa, "fluence map");

    if (Owner) {
      BevRez.reset();
      UvolniDRR();
      if (src.BevRez) {
        BevRez = src.BevRez->Copy(this);
        if (!BevRez) throw EVemraError("The source beam's beam's-eye view could not be copied");
      }
      if (geometryChanged) {
        NaplneniBoduCPPoleObecne(BodCPS, 1);
        if (BevRez) BevRez->UpDate(-1);
      } else {
        DRR = CopyOf(src.DRR, "DRR");
        DRN = CopyOf(src.DRN, "DRN");
        SimImg = CopyOf(src.SimImg, "simulator image");
      }
      // The unit of the (new) machine name and radiation code in the owner's collection.
      setOzarKod_p(Ozar.KodZareni);
    }
    Zamceno = false;
    return true;
  } catch (const std::exception& e) {
    ReportError("Class", "TBeam", "procedure", "AssignBeam", e.what());
  }
  return false;
}
