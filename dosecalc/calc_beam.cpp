// Construction of a calculation beam, its normalisation and the fluence clean-up, the getters,
// and the routines of the plan's list of calculation beams.

#include "dosecalc/calc_beam.h"

#include "beam/beam.h"
#include "beammodel/electron_model.h"
#include "beammodel/field_fluence_maps.h"
#include "beammodel/photon_dose.h"
#include "beammodel/photon_model.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/stream.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "geometry/curves.h"
#include "geometry/points.h"
#include "geometry/tabulated_functions.h"
#include "machines/fluence_map.h"
#include "machines/leaf_positions.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

// Any angle more than one turn outside the range comes back still outside it, because only one
// correction is made: -0.5 gives 2 pi - 0.5, but -7 stays negative.
constexpr double kTwoPi = 2 * std::numbers::pi;

// Brings an angle into [0, 2 pi] by one addition or subtraction of 2 pi.
double WrapOnce(double a) {
  if (a < 0) return a + kTwoPi;
  if (a > kTwoPi) return a - kTwoPi;
  return a;
}

double Length(const T3DPointR& a, const T3DPointR& b) { return a.DistanceFrom(b); }

}  // namespace

// The equivalent square is scaled by 0.1 and rounded, and the rounded value picks the sector
// angle. An Ectv of 100 gives k = 10 and so 10; 150 gives 15 and so 12; 200 gives 20 and so 18;
// 260 gives 26 and so 20.
int32_t SectorAngleFor(double Ectv) {
  const int32_t k = Round(Ectv * 0.1);
  if (k < 11) return 10;
  if (k <= 15) return 12;
  if (k <= 25) return 18;
  return 20;
}

// --- Construction ---

TCalBeam::TCalBeam(TBeam& B, int32_t j, int32_t i) {
  // Build throws on any missing part or failed step. The catch turns a throw into inicializovan =
  // false, so callers of Create must check that flag (as the benchmarks do) instead of waiting for
  // an exception.
  try {
    Build(B, j, i);
  } catch (...) {
    inicializovan = false;
  }
}

TCalBeam::~TCalBeam() = default;

TCalBeamPtr TCalBeam::Create(TBeam& B, int32_t j, int32_t i) { return TCalBeamPtr(new TCalBeam(B, j, i)); }

// Build clears inicializovan first, so a throw at any later step leaves the object marked as not
// built. PartialBeam must run before the transforms below, because it sets Gantry, RP, BodVstCP
// and Ohnisko.
void TCalBeam::Build(TBeam& B, int32_t j, int32_t i) {
  inicializovan = false;
  Beam = &B;
  TOzarovaciPlan* plan = B.Owner_p();
  if (!plan) throw EVemraError("The beam has no plan");
  const TCTStudy* study = plan->Owner_p();
  Telo = study ? study->ModelTela_p() : nullptr;
  if (!Telo) throw EVemraError("The study has no body model");
  KN = plan->TypKorNaNeh;
  RozVyp = plan->RozVyp;
  MCperform = plan->MCparam.MCperform;
  ID = QString::number(j);
  OzrJed = B.OzrJed_p();
  if (!OzrJed) throw EVemraError("The beam has no treatment unit");
  Zareni = OzrJed->Zareni_p();
  OKr = OzrJed->SSDr();
  OC = OzrJed->SDD();
  Href = OzrJed->Href_p();
  Stul = B.PocStul_p();
  BodCP = B.BodCPS_p();
  Kolimator = B.UhelKol_p();

  PartialBeam(B, i);

  // The sign flips turn X1 and Y2 into coordinates on the negative side. With every edge at 50, X1
  // and Y2 become -50, so EquivalentSquare and ReferenceNormalisation get W = X2 - X1 = 100 and L
  // = Y1 - Y2 = 100.
  RP.X1 = -RP.X1;
  RP.Y2 = -RP.Y2;
  A1 = std::make_unique<T3DTransformace>(T3DTransformace::Init(Gantry, -Stul));
  A2 = std::make_unique<T3DTransformace>(T3DTransformace::Init(0, -Kolimator));
  Pvst = ToLocalCoordinates(A1.get(), A2.get(), BodCP, BodVstCP);
  OhniskoB = ToLocalCoordinates(A1.get(), A2.get(), BodCP, Ohnisko);

  if (Zareni == elektrony) {
    MZE = dynamic_cast<const TModelZareniE*>(OzrJed->ModelSvazku_p());
    MZX = nullptr;
    if (!MZE) throw EVemraError("The unit has no electron beam model");
    const TElAplikator* apl = B.Aplikator_p();
    if (!apl) throw EVemraError("The electron beam has no applicator");
    _Rmax = std::sqrt(apl->EPole.X * apl->EPole.X + apl->EPole.Y * apl->EPole.Y) + 40;
    KruhApl = apl->TvarApl == 2;
    Hm = apl->Hm;
    const double n = ReferenceNormalisation();
    if (!(n >= 0)) throw EVemraError("The reference normalisation failed");
    NorH = _vf * n;
    FM = B.FluencniMapa_p() ? B.FluencniMapa_p()->Copy() : nullptr;
  } else {
    // The photon branch requires a fluence map. Ectv must be found before ReferenceNormalisation
    // and SectorAngleFor, because both read it. sqrPref squares OKr for SAD geometry and OKr +
    // Href otherwise, and PP scales the normalisation by it.
    MZX = dynamic_cast<const TModelzareniX*>(OzrJed->ModelSvazku_p());
    MZE = nullptr;
    if (!MZX) throw EVemraError("The unit has no photon beam model");
    Hm = MZX->Hm;
    sqrPref = MZX->GeomExpDat() == _SADg ? double(OKr) * double(OKr) : double(OKr + Href) * double(OKr + Href);
    _Rmax = MZX->OpModF.empty() ? 0 : double(MZX->OpModF.size() - 1);
    if (!FM) throw EVemraError("The photon beam has no fluence map");
    Ectv = EquivalentSquare();
    if (!(Ectv >= 0)) throw EVemraError("The equivalent square failed");
    const double n = ReferenceNormalisation();
    if (!(n >= 0)) throw EVemraError("The reference normalisation failed");
    NorH = _vf * n;
    PP = NorH * sqrPref;
    Dth = SectorAngleFor(Ectv);
    PrepareVoxelsForIC();
  }
  // A beam with a fluence map counts as built only if the clean-up of cells off the body succeeds.
  inicializovan = FM ? ClearFluenceOffBody() : true;
}

// With a segment sequence, i picks the segment and n = i + 1. A static sequence of 20 weights
// accepts i from 0 to 19; a dynamic one accepts only 0 to 18, since it reads weight n. A dynamic
// arc segment is placed at its start angle plus half its angular size. Sequences drop the wedge
// and blocks. If FMS has no map for i, FM keeps its earlier value.
void TCalBeam::PartialBeam(TBeam& B, int32_t i) {
  const TIMRTSequence* S = B.IMRTSequence_p();
  if (S) {
    const int32_t n = i + 1;
    if (i < 0 || n >= int32_t(S->WSegs.size()) + (S->Dynamicky ? 0 : 1)) throw EVemraError("No such partial beam");
    if (S->Dynamicky) {
      RP = S->VelPoleSW_seg(n);
      _vf = S->WSegs.at(size_t(n));
      Gantry = B.TechnikaOzareni_p() == KYV ? WrapOnce(S->Gantry.at(size_t(i)) + 0.5 * S->UhlovySegment(n)) : B.PocG_p();
    } else {
      RP = S->Kolimace.at(size_t(i)).Rozmer;
      _vf = S->WSegs.at(size_t(i));
      Gantry = B.PocG_p();
    }
    GeometryFromTemporaryBeam(B);
    if (B.MLeaf_p() && B.MLeaf_p()->MLC) {
      TMLC& mlc = *B.MLeaf_p()->MLC;
      MLC = std::make_unique<TMLeaf>(mlc);
      MLC->TMLK = S->Dynamicky ? S->TvarMLC_SWSg(n, mlc.MinMezera) : S->TMLK.at(size_t(i));
    }
    if (size_t(i) < S->FMS.size() && S->FMS[size_t(i)]) FM = S->FMS[size_t(i)]->Copy();
    Klin = nullptr;
    Blocks = nullptr;
  } else if (B.TechnikaOzareni_p() == KYV) {
    const int32_t parts = B.PocetParSvaz();
    if (parts < 1) throw EVemraError("The arc has no partial beams");
    Klin = B.Klin_p();
    Blocks = nullptr;
    Gantry = WrapOnce(double(ArcFirstAngle(float(B.PocG_p()), float(B.KoncG_p()))) + (i + 0.5) * B.UhlovySegment());
    RP = B.RozmeryPole_p();
    GeometryFromTemporaryBeam(B);
    _vf = B.VahovyFaktor_p() / parts;
    if (B.FluencniMapa_p()) FM = B.FluencniMapa_p()->Copy();
  } else {
    RP = B.RozmeryPole_p();
    Klin = B.Klin_p();
    Gantry = B.PocG_p();
    Blocks = B.Blocks_p();
    MLC = B.MLeaf_p() ? B.MLeaf_p()->Kopie() : nullptr;
    OK = B.OK_p();
    Ohnisko = B.GetFocus(1);
    BodVstCP = B.GetBodVstupuCP(1);
    BodVystCP = B.GetBodVystupuCP(1);
    _vf = B.VahovyFaktor_p();
    if (B.FluencniMapa_p()) FM = B.FluencniMapa_p()->Copy();
  }
}

// A scratch beam is given the partial beam's collimation and a single gantry angle (start equals
// end), with CP points filled from the real beam's CP. OK, the focus and the entry and exit points
// are then read back from it. The negated comparison also rejects NaN distances.
void TCalBeam::GeometryFromTemporaryBeam(TBeam& B) {
  TBeam tmp(B.Owner_p());
  tmp.SetOzarJmeno(B.OzarJmeno_p());
  tmp.setTechnikaOzareni_p(B.TechnikaOzareni_p());
  tmp.setOzarKod_p(B.OzarKod_p());
  tmp.setKolimace_p(TKolimace{RP, Kolimator});
  tmp.ApplyAngles(Gantry, Gantry, B.PocStul_p(), B.KoncStul_p(), int8_t(B.SmerKyvu_p()));
  tmp.OK = B.OK_p();
  tmp.NaplneniBoduCPPoleObecne(B.BodCPS_p(), 1);
  OK = tmp.OK_p();
  Ohnisko = tmp.GetFocus(1);
  BodVstCP = tmp.GetBodVstupuCP(1);
  BodVystCP = tmp.GetBodVystupuCP(1);
  if (!(Length(Ohnisko, BodCP) > 0) || !std::isfinite(OK)) throw EVemraError("The partial beam's geometry failed");
}

// --- Equivalent square, normalisation, fluence clean-up ---

double TCalBeam::EquivalentSquare() const {
  try {
    if (!FM || !MZX) return -1;
    std::unique_ptr<TFluencniMapa> map;
    if (Klin) {
      const double W = RP.X2 - RP.X1, L = RP.Y1 - RP.Y2;
      const double eq = W + L > 0 ? 2 * W * L / (W + L) : 0;
      map = VytvorFluencniMapu(*MZX, RP, nullptr, MLC.get(), Blocks, eq < 50 ? 1 : 2);
      if (!map) throw EVemraError("The open fluence map cannot be made");
    } else {
      map = FM->Copy();
      if (!map) throw EVemraError("The fluence map cannot be copied");
    }
    TFluencniMapa& m = *map;
    const int32_t rows = int32_t(m.Mapa.size()), cols = rows ? int32_t(m.Mapa[0].size()) : 0;
    double mx = 0;
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < cols; ++c) {
        double& v = m.Mapa[size_t(r)][size_t(c)];
        v = std::min(1.0, v / MZX->GetOFLP(m.GetPoint(r, c)));
        mx = std::max(mx, v);
      }
    }
    m.Normalizace(mx);
    const int32_t href = Href;
    const double t0 = photon_dose::DepthRow(MZX->TAR_0, href, "zero-field TAR");
    double best = 0;
    for (int32_t r = 0; r < rows; ++r) {
      const double y = m.MMRect.Bottom + (r + 0.5) * m.Grid.Y;
      if (y < RP.Y2 || y > RP.Y1) continue;
      for (int32_t c = 0; c < cols; ++c) {
        const double x = m.MMRect.Left + (c + 0.5) * m.Grid.X;
        if (x < RP.X1 || x > RP.X2) continue;
        const double f = m.NactiHodnotu(TPointR{x, y}, 0);
        const double sc = MZX->ScrRad(href, TPointR{x, y}, 1, m, 10);
        if (sc == kDoseFailure) throw EVemraError("The scatter of a cell failed");
        best = std::max(best, t0 * f + sc);
      }
    }
    const TFunkceR& T = MZX->TabTAR_Href_p();
    if (T.empty()) throw EVemraError("The model has no TAR table at the reference depth");
    const double e = INVRFLINP(T, int(T.size()) - 1, best);
    // A flat table finds no side; such a side would normalise every dose of the beam.
    if (!std::isfinite(e) || e == NotFoundValue || e < 0) return -1;
    return e;
  } catch (...) {
    return -1;
  }
}

// For photons the result is the reciprocal of the TAR at Href for the equivalent square, so t =
// 0.8 gives 1.25. An MLC is first opened to a square of half-side Ectv / 2. For electrons the
// result is 1 / (Dcp x AOR), with the off-axis point shifted to the mean vertex of the first
// block. Every failure gives -1, which Build turns into a throw.
double TCalBeam::ReferenceNormalisation() const {
  try {
    if (MZX) {
      std::unique_ptr<TMLeaf> square;
      if (MLC && MLC->MLC) {
        square = std::make_unique<TMLeaf>(*MLC->MLC);
        const double h = Ectv / 2;
        square->MLCzPole(TRozmeryPole{h, h, h, h});
      }
      const double t = MZX->VypocetTAR_Href(Ectv, Klin, square.get());
      if (!(t > 0) || !std::isfinite(t)) return -1;
      return 1 / t;
    }
    if (MZE) {
      TPointR P0{0, 0};
      if (Blocks && Blocks->PocetBloku() > 0 && Blocks->GetBlok(0)) P0.X = ContourVertexMean(Blocks->GetBlok(0)->Hranice).X;
      const double W = RP.X2 - RP.X1, L = RP.Y1 - RP.Y2;
      const double T = double(OKr + Hm) / OKr;
      const double dcp = MZE->Dcp(TPointR{W, L}, Hm, OKr + Hm, T, KruhApl);
      if (!(dcp > 0)) return -1;
      const double aor = MZE->AOR(P0, TPointR{W, L}, OK, Hm, KruhApl, 1 / T, FM.get());
      if (!(aor > 0) || aor >= NotFoundValue || !std::isfinite(aor)) return -1;
      const double n = 1 / (dcp * aor);
      return std::isfinite(n) ? n : -1;
    }
    return -1;
  } catch (...) {
    return -1;
  }
}

// The inverse transforms are made once and kept. Each cell is scaled by s1 to the entry plane and
// checked there. If the body's density there is zero, the ray from the matching exit-side point E
// toward the focus is sampled at 2-unit steps, up to the fraction tmax of its length. A cell whose
// ray meets no non-zero density, or whose E coincides with the focus, is set to 0.
bool TCalBeam::ClearFluenceOffBody() {
  try {
    if (!FM || !Telo) return false;
    if (!_A1 || !_A2) {
      _A1 = std::make_unique<T3DTransformace>(T3DTransformace::InitInvMat(Gantry, -Stul));
      _A2 = std::make_unique<T3DTransformace>(T3DTransformace::InitInvMat(0, -Kolimator));
    }
    const double dIn = Length(BodCP, BodVstCP), dOut = Length(BodVystCP, BodCP), g = dIn + dOut;
    const double s1 = (OK + dIn) / OKr, s2 = (OK + g) / (OK + dIn), tmax = g / (OK + g);
    TFluencniMapa& m = *FM;
    for (int32_t r = m.PXRect.Bottom; r <= m.PXRect.Top; ++r) {
      for (int32_t c = m.PXRect.Left; c <= m.PXRect.Right; ++c) {
        const TPointR cell = m.GetPoint(r, c);
        const T3DPointR q{s1 * cell.X, 0, s1 * cell.Y};
        const T3DPointR Q = FromLocalCoordinates(_A1.get(), _A2.get(), BodCP, q);
        if (Telo->RelElHust_1000_I(Q) != 0) continue;
        const T3DPointR E = FromLocalCoordinates(_A1.get(), _A2.get(), BodCP, T3DPointR{s2 * q.x, -dOut, s2 * q.z});
        const double len = Length(Ohnisko, E);
        bool meets = false;
        if (len > 0) {
          const double u = 2 / len;
          for (int32_t k = 1; k * u < tmax; ++k) {
            const double t = k * u;
            const T3DPointR X{E.x + t * (Ohnisko.x - E.x), E.y + t * (Ohnisko.y - E.y), E.z + t * (Ohnisko.z - E.z)};
            if (Telo->RelElHust_1000_I(X) != 0) {
              meets = true;
              break;
            }
          }
        }
        if (!meets) m.Mapa[size_t(r)][size_t(c)] = 0;
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

// --- Getters and release ---

double TCalBeam::GetOF() const {
  if (MZE) return Beam && Beam->Aplikator_p() ? MZE->GetOF(Beam->Aplikator_p()->NazevApl) : -1;
  if (MZX) return MZX->GetOutpuFactor(Ectv / std::sqrt(std::numbers::pi));
  return -1;
}

double TCalBeam::GetHSF() const {
  if (MZE) return 1;
  if (MZX) return MZX->GetHSc(Ectv / std::sqrt(std::numbers::pi));
  return -1;
}

double TCalBeam::GetD_100() const {
  const TAbsDavka* a = MZE ? MZE->AbsDavka.get() : MZX ? MZX->AbsDavka.get() : nullptr;
  if (!a) throw EVemraError("The object of the absorbed dose is not specified !");
  return a->D;
}

// Free releases the owned data and drops the body pointer; catching every exception keeps it
// noexcept.
void TCalBeam::Free() noexcept {
  try {
    VoxelsForIC.clear();
    VoxelsForIC.shrink_to_fit();
    A1.reset();
    A2.reset();
    _A1.reset();
    _A2.reset();
    FM.reset();
    MLC.reset();
    Telo = nullptr;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TCalBeam, procedure: Free; Error: ") + e.what());
  } catch (...) {
    error_output::WriteLine(std::string_view("Class: TCalBeam, procedure: Free; Error: unknown failure"));
  }
}

// --- The plan's list ---

void TCalBeamDeleter::operator()(TCalBeam* cb) const noexcept {
  if (!cb) return;
  cb->Free();
  delete cb;
}

void FreeCalBeams(TCalBeams& VS) { VS.clear(); }

const TBeam* CalBeamBeam(const TCalBeam& cb) { return cb.Beam; }
void CalBeamSetKN(TCalBeam& cb, TKorekceNaNehomogenity KN) { cb.KN = KN; }
void CalBeamSetKoefSumPln(TCalBeam& cb, double Koef) { cb.SetKoefSumPln(Koef); }

// Only the unbroken run of entries that starts at B's first entry is returned; entries of B after
// another beam are left out. A null entry inside the run does not end it and is passed on as
// nullptr. If B is not in the list, the result is empty.
std::vector<TCalBeam*> CalBeamsOfBeam(const TCalBeams& list, const TBeam* B) {
  std::vector<TCalBeam*> out;
  size_t first = list.size();
  for (size_t k = 0; k < list.size(); ++k) {
    if (list[k] && list[k]->Beam == B) {
      first = k;
      break;
    }
  }
  for (size_t k = first; k < list.size(); ++k) {
    if (list[k] && list[k]->Beam != B) break;
    out.push_back(list[k].get());
  }
  return out;
}

// For an arc, the result is the entry k places after B's first one, whichever beam that entry
// belongs to; a negative k counts as 0, and past the end the result is null. For other beams k is
// ignored and B's first entry is returned.
TCalBeam* CalBeamOfBeam(const TCalBeams& list, const TBeam* B, int32_t k) {
  for (size_t n = 0; n < list.size(); ++n) {
    if (!list[n] || list[n]->Beam != B) continue;
    if (B && B->TechnikaOzareni_p() == KYV) {
      const size_t at = n + size_t(std::max(k, 0));
      return at < list.size() ? list[at].get() : nullptr;
    }
    return list[n].get();
  }
  return nullptr;
}
