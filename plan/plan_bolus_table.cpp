// The plan's bolus and table top in the study's body model, the bolus contour of a slice, the
// couch position record exported for each beam, and the placing, moving and voxel listing of
// the table top.

#include "core/desktop.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "ct/body_model.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "geometry/contour_tests.h"
#include "geometry/tabulated_functions.h"
#include "geometry/text_routines.h"
#include "geometry/transforms3d.h"
#include "machines/couch.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace {

// Used to mirror and wrap the table angle, which is held in radians.
constexpr double kTwoPi = 2 * std::numbers::pi;

// Marks body-model voxels that hold added material rather than tissue.
constexpr int32_t kAddedMaterial = 20000;

// Throws rather than returning null, so each caller's catch block logs the problem and the model
// is never touched.
TModelTela& BodyModelOf(const TOzarovaciPlan& plan) {
  if (!plan.Owner) throw EVemraError("The plan has no study");
  TModelTela* model = plan.Owner->ModelTela_p();
  if (!model) throw EVemraError("The study has no body model");
  return *model;
}

// The voxel [z][y][x] of the model's values, checked: a stored index list that no longer fits the
// model (a model rebuilt at another size) must not write past it.
uint16_t& VoxelAt(TMaticeRelElHust& m, int64_t x, int64_t y, int64_t z) {
  if (z < 0 || z >= int64_t(m.size()) || y < 0 || y >= int64_t(m[size_t(z)].size()) || x < 0 ||
      x >= int64_t(m[size_t(z)][size_t(y)].size())) {
    throw EVemraError("Voxel index (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) +
                      ") lies outside the body model");
  }
  return m[size_t(z)][size_t(y)][size_t(x)];
}

}  // namespace

// Switched on, each bolus voxel gets kAddedMaterial plus the rounded value of 1000 × electron
// density; switched off, it gets 0. Example: an electron density of 1.0 gives v = 1000, so the
// voxel holds 21000. Any value above 45535 would not fit in uint16_t and is refused.
void TOzarovaciPlan::ZapniBolus(bool zapnout) {
  if (!Bolus || Bolus->Indexy.empty()) return;
  try {
    TMaticeRelElHust& m = BodyModelOf(*this).MaticeRelElHust_p();
    int32_t v = 0;
    if (zapnout) {
      const double red = RelElectronDensityFromDensity(Bolus->Hustota * 0.001);
      if (!std::isfinite(red) || red < 0 || red * 1000 > 65535 - kAddedMaterial) {
        throw EVemraError("The bolus density gives no electron density a voxel can hold");
      }
      v = Round(1000 * red);
    }
    // An electron density that rounds to 0 stores 0, which is the same as the bolus being switched
    // off.
    const uint16_t value = uint16_t(v != 0 ? v + kAddedMaterial : 0);
    // Every index is checked before the first write, so a bad list leaves the model untouched.
    for (const T3DIndexy& i : Bolus->Indexy) VoxelAt(m, i.i, i.j, i.k);
    for (const T3DIndexy& i : Bolus->Indexy) m[size_t(i.k)][size_t(i.j)][size_t(i.i)] = value;
  } catch (const std::exception& e) {
    ReportError("Class", "TOzarovaciPlan", "method", "ZapniBolus", e.what());
  }
}

// Builds the couch record for one beam: the table rotation in degrees and the couch offsets taken
// from the beam's isocentre. It returns null, after logging, on any failure.
std::unique_ptr<TPoziceStolu> TOzarovaciPlan::NaplnStul_Universal(const TBeam* Beam, bool RBPosun) const {
  try {
    if (!Beam) throw EVemraError("No beam");
    auto r = std::make_unique<TPoziceStolu>();
    r->CisloPole = Beam->Cislo;

    const TOzrJednotka* unit = Beam->OzrJed;
    const auto machine = [&]() -> const TXOzarovac& {
      if (!unit || !unit->Ozr()) throw EVemraError("The beam has no treatment unit");
      return *unit->Ozr();
    };

    // Example: a PocStul of π/2 on a machine whose Norma is 1 is mirrored to 3π/2, which becomes
    // 270°. On any other machine it stays 90°. An angle of 0 skips the mirror, so it does not
    // become 2π.
    double a = Beam->Uhel.PocStul;
    if (!std::isfinite(a)) throw EVemraError("The table angle is not finite");
    if (a != 0) {
      if (machine().Norma == 1) a = kTwoPi - a;
      if (a >= kTwoPi) a -= kTwoPi;
    }
    float rot = float(a * 57.29577951308232);
    // Narrowing the radians-to-degrees result to float can give exactly 360 for an angle just
    // below 2π, so it is wrapped to 0.
    if (rot >= 360) rot -= 360;
    r->StulRot = rot;

    T3DPointR iso;
    // SAD and KYV beams take BodCP as the isocentre. Other techniques derive it from the focus:
    // rotate into the beam frame, step the distance down y, then rotate back. The distance is the
    // machine's FAD when that is positive, otherwise the unit's SSDr.
    if (Beam->TechnikaOzareni == SAD || Beam->TechnikaOzareni == KYV) {
      iso = Beam->BodCP;
    } else {
      const double g = Beam->Uhel.PocG, s = Beam->Uhel.PocStul;
      const T3DPointR focus = Beam->VypocetOhniska(g, s);
      const TXOzarovac& m = machine();
      const double distance = m.FAD > 0 ? m.FAD : double(unit->SSDr());
      // In the beam frame the source lies on the +y axis of the isocentre.
      T3DPointR p = T3DTransformace::Init(g, -s).Transformace(focus);
      p.y -= distance;
      iso = T3DTransformace::InitInvMat(g, -s).Transformace(p);
    }

    const TCTStudy* study = Owner;
    if (!study) throw EVemraError("The plan has no study");
    // Relative mode needs a simulation isocentre, plus either the plan's StulRelat or RBPosun. The
    // vertical and lateral offsets are negated; the longitudinal one is not. Example: iso.y = 10
    // and S.y = 4 give StulVert = -6.
    if (study->ZadanoSimIsocentrum() && (StulRelat || RBPosun)) {
      const T3DPointR S = study->GetSimIsocCoordinates();
      r->StulRelat = true;
      r->StulVert = float(-(iso.y - S.y));
      r->StulLat = float(-(iso.x - S.x));
      r->StulLong = float(iso.z - S.z);
    } else if (std::isfinite(study->Stul.y)) {
      const double vert = -(iso.y - study->Stul.y);
      r->StulVert = std::fabs(vert) <= 99999 ? float(vert) : 0.0f;  // also for a point not given
    }
    return r;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class:  TOzarovaciPlan, method: NaplnStul_Universal; error: ") + e.what());
    return nullptr;
  }
}

// Switched on, each listed voxel gets its own stored hust; switched off, it gets 0. The list must
// have been built by Vytvor3DBodyStolu for the current model.
void TOzarovaciPlan::ZapniStul(bool zapnout) {
  if (!TableTopBolus) return;
  try {
    TMaticeRelElHust& m = BodyModelOf(*this).MaticeRelElHust_p();
    const TArrayIndexuStolu& list = TableTopBolus->Indexy;
    // Every index is checked first, so a list left stale by a model rebuild throws before any
    // voxel is written.
    for (const TTableIndexy& e : list) VoxelAt(m, e.i, e.j, e.k);
    for (const TTableIndexy& e : list) m[size_t(e.k)][size_t(e.j)][size_t(e.i)] = zapnout ? e.hust : 0;
  } catch (const std::exception& e) {
    ReportError("Class", "TOzarovaciPlan", "method", "ZapniStul", e.what());
  }
}

// Returns a copy of the first bolus contour whose coordinate equals the slice's exactly and whose
// slice type matches. It returns an empty array when nothing matches or there is no bolus contour
// list.
ArrayOfRPoints TOzarovaciPlan::KonturaBolusu(const TCTRez& CTR) const {
  if (!Bolus || !Bolus->Kontura) return {};
  for (int32_t i = 0; i < Bolus->Kontura->Count(); ++i) {
    const auto* k = Bolus->Kontura->ItemAs<TKonturaBolusu>(i);
    if (k && k->Sour == CTR.Souradnice_p() && k->TypRezu == CTR.TypeOfSlice()) return k->Bod;
  }
  return {};
}

namespace {

// The couch of the plan's first machine, or none.
const TLUOzarStul* FirstMachineCouch(const TOzarovaciPlan& plan) {
  const TXOzarovac* m = plan.KolOzr && plan.KolOzr->Count() > 0 ? plan.KolOzr->Ozarovac(0) : nullptr;
  return m ? m->OzarStul.get() : nullptr;
}

int32_t TableTopCount(const TLUOzarStul& couch) { return couch.TableTops ? couch.TableTops->Count() : 0; }

// Throws rather than returning null, so a missing section ends the whole operation through the
// caller's catch block.
const TTableTop& TableTopAt(const TLUOzarStul& couch, int32_t i) {
  const TTableTop* t = couch.TableTops ? couch.TableTops->ItemAs<TTableTop>(i) : nullptr;
  if (!t) throw EVemraError("The couch has no table top " + std::to_string(i));
  return *t;
}

// The section for a slice zrel mm from the start of the table top: the first that begins at or
// beyond it, else the last.
int32_t SectionForSlice(const TLUOzarStul& couch, double zrel) {
  // Example: sections at zSour 0, 300 and 600. A zrel of 250 gives index 1; a zrel of 700 matches
  // none and gives the last, index 2.
  const int32_t n = TableTopCount(couch);
  if (n == 0) throw EVemraError("The couch has no table tops");
  for (int32_t i = 0; i < n; ++i) {
    if (TableTopAt(couch, i).zSour >= zrel) return i;
  }
  return n - 1;
}

// One contour per transverse slice from the couch's sections, each outline moved by (dx, dy);
// the section indexes go to IndexyTT.
void RebuildContours(const TCTStudy& study, const TLUOzarStul& couch, TTableTopBolus& t, double dx, double dy) {
  // Here z is measured from the table top's LB.z. Kontura and IndexyTT are assigned only at the
  // end, so if a throw happens midway the table top keeps its old contours.
  auto contours = std::make_unique<TVemraList>();
  std::vector<int32_t> sections;
  const int32_t n = study.GetNumberTrCT();
  for (int32_t s = 0; s < n; ++s) {
    const double z = study.Rez(s)->Souradnice_p();
    const int32_t ti = SectionForSlice(couch, z - t.Kvadr.LB.z);
    auto k = std::make_unique<TKonturaBolusu>();
    k->Sour = z;
    k->TypRezu = transverzalni;
    for (const TPointR& p : TableTopAt(couch, ti).Obrys) k->Bod.push_back({p.X + dx, p.Y + dy});
    contours->Add(std::move(k));
    sections.push_back(ti);
  }
  t.Kontura = std::move(contours);
  t.IndexyTT = std::move(sections);
}

}  // namespace

// Returns true and does nothing when the first machine has no couch. On failure it discards any
// existing table top and returns false, with nothing logged.
bool TOzarovaciPlan::PridejStulDoOzrPlanu() {
  const TXOzarovac* m = KolOzr && KolOzr->Count() > 0 ? KolOzr->Ozarovac(0) : nullptr;
  if (!m || !m->OzarStul) return true;
  try {
    if (!Owner) throw EVemraError("The plan has no study");
    const TLUOzarStul& couch = *m->OzarStul;
    auto t = std::make_unique<TTableTopBolus>();
    t->OzarName = m->Nazev;
    t->Zapnuto = true;
    t->Kontura = std::make_unique<TVemraList>();
    const T3DRect box = couch.KvadrOpsany();
    t->Kvadr = box;
    // The couch box is placed so it starts at the study's first z and keeps its length box.RT.z.
    t->Kvadr.LB.z = Owner->p_3DRect().LB.z;
    t->Kvadr.RT.z = t->Kvadr.LB.z + box.RT.z;
    // Example: a couch height Stul.y of 120 and box.RT.y of 0 give dy = 120, so the box and every
    // outline are raised by 120. Voxels are not listed here; Vytvor3DBodyStolu does that later.
    const double dy = Owner->Stul.y - box.RT.y;
    // A couch height that was never given makes dy non-finite, and this check catches it.
    if (!std::isfinite(dy)) throw EVemraError("The study has no couch height");
    t->Kvadr.LB.y += dy;
    t->Kvadr.RT.y += dy;
    RebuildContours(*Owner, couch, *t, 0, dy);
    TableTopBolus = std::move(t);
    return true;
  } catch (const std::exception&) {
    TableTopBolus.reset();
    return false;
  }
}

// Diff.Y moves the table top along z and Diff.X moves it sideways. A refused move beeps and leaves
// that axis as it was. Each accepted move clears Indexy, so Vytvor3DBodyStolu must run again
// before ZapniStul.
void TOzarovaciPlan::PosunStulPodPacientem(const TPointR& Diff) {
  const TLUOzarStul* couch = FirstMachineCouch(*this);
  if (!couch || !TableTopBolus || !TableTopBolus->Kontura || TableTopBolus->Kontura->Count() == 0) return;
  try {
    if (!Owner) throw EVemraError("The plan has no study");
    TTableTopBolus& t = *TableTopBolus;
    const T3DRect couchBox = couch->KvadrOpsany();
    if (Diff.Y != 0) {
      const int32_t n = Owner->GetNumberTrCT();
      if (n == 0) throw EVemraError("The study has no transverse slices");
      const double lo = t.Kvadr.LB.z + Diff.Y, hi = t.Kvadr.RT.z + Diff.Y;
      // The table top must still cover the first and the last slice. Example: with the box at
      // -50..1950 and slices at -40..1900, a Diff.Y of 20 gives lo = -30, which is above -40, so
      // the move beeps.
      if (lo > Owner->Rez(0)->Souradnice_p() || Owner->Rez(n - 1)->Souradnice_p() > hi) {
        Desktop().Beep();
      } else {
        t.Kvadr.LB.z = lo;
        t.Kvadr.RT.z = hi;
        t.Indexy.clear();
        // The outlines keep the lateral and vertical place the table top has now; a lateral
        // shift asked with it is made below, once, together with the box.
        RebuildContours(*Owner, *couch, t, t.Kvadr.LB.x - couchBox.LB.x, t.Kvadr.RT.y - couchBox.RT.y);
      }
    }
    if (Diff.X != 0) {
      const T3DRect& study = Owner->p_3DRect();
      const double lo = t.Kvadr.LB.x + Diff.X, hi = t.Kvadr.RT.x + Diff.X;
      // The left edge may not pass more than 200 beyond the study's left side, and the right edge
      // may not come more than 200 inside its right side.
      if (lo > study.LB.x + 200 || hi < study.RT.x - 200) {
        Desktop().Beep();
      } else {
        t.Kvadr.LB.x = lo;
        t.Kvadr.RT.x = hi;
        for (int32_t i = 0; t.Kontura && i < t.Kontura->Count(); ++i) {
          if (auto* k = t.Kontura->ItemAs<TKonturaBolusu>(i)) {
            for (TPointR& p : k->Bod) p.X += Diff.X;
          }
        }
        t.Indexy.clear();
      }
    }
  } catch (const std::exception& e) {
    ReportError("Class", "TOzarovaciPlan", "Procedure", "PosunStulPodPacientem", e.what());
  }
}

// Lists every model voxel whose grid position lies inside Kvadr, with density for those inside the
// section outline. The list is cleared first. An early return leaves it empty; a throw leaves only
// the voxels found so far. At least two contours are needed. The machine is found by OzarName,
// falling back to the first one.
void TOzarovaciPlan::Vytvor3DBodyStolu(TTableTopBolus* Stul) {
  if (!Stul) return;
  Stul->Indexy.clear();
  try {
    const TModelTela* model = Owner ? Owner->ModelTela_p() : nullptr;
    if (!model || !Stul->Kontura || Stul->Kontura->Count() <= 1) return;
    const TXOzarovac* m = KolOzr ? KolOzr->GetOzarovac(Stul->OzarName) : nullptr;
    if (!m && KolOzr && KolOzr->Count() > 0) m = KolOzr->Ozarovac(0);
    if (!m || !m->OzarStul) throw EVemraError("The plan's machine has no couch");
    const TLUOzarStul& couch = *m->OzarStul;
    const int32_t n = TableTopCount(couch);
    if (n == 0) throw EVemraError("The couch has no table tops");
    const TFunkceR& curve = Owner->CTN_RED_p();
    if (curve.empty()) throw EVemraError("The study has no CT-to-density curve");

    const T3DRect& box = Stul->Kvadr;
    const double centreX = (box.LB.x + box.RT.x) / 2;
    const T3DPointR origin = model->Pocatek_p(), size = model->RozVoxelu_p();
    const T3Dim dim = model->Rozmery_p();
    for (uint32_t k = 0; k < dim.Z; ++k) {
      const double z = origin.z + k * size.z;
      if (z < box.LB.z || z > box.RT.z) continue;
      // The nearer of the two sections around zrel (the later one on a tie); the last without a pair.
      const double zrel = z - box.LB.z;
      // Example: sections at 0, 300 and 600. A zrel of 200 lies in [0, 300), and 200 is not less
      // than 100, so section 1 is chosen. A zrel of 100 picks section 0, and 700 picks the last.
      int32_t ti = n - 1;
      for (int32_t i = 0; i + 1 < n; ++i) {
        const double a = TableTopAt(couch, i).zSour, b = TableTopAt(couch, i + 1).zSour;
        if (a <= zrel && zrel < b) {
          ti = (zrel - a < b - zrel) ? i : i + 1;
          break;
        }
      }
      const TTableTop& section = TableTopAt(couch, ti);
      const int high = int(section.Obrys.size()) - 1;
      for (uint32_t j = 0; j < dim.Y; ++j) {
        const double y = origin.y + j * size.y;
        if (y < box.LB.y || y > box.RT.y) continue;
        for (uint32_t i = 0; i < dim.X; ++i) {
          const double x = origin.x + i * size.x;
          if (x < box.LB.x || x > box.RT.x) continue;
          TTableIndexy e;
          e.i = int32_t(i);
          e.j = int32_t(j);
          e.k = int32_t(k);
          // Outline points are measured from the box's centre in x and its top in y.
          const TPointR q{x - centreX, y - box.RT.y};
          // Voxels outside the outline are still listed, with hust as TTableIndexy sets it by
          // default, and ZapniStul writes that value to them.
          if (high >= 0 && PointInsideContour(section.Obrys, high, q)) {
            if (!section.Matrix) throw EVemraError("The table top has no density image");
            // The density-image value at q goes through the study's CT-to-density curve and is
            // stored as kAddedMaterial plus the rounded value of 1000 × density, the same scheme
            // as the bolus.
            const double red = InterpolateFunkceR(curve, int(curve.size()) - 1, section.Matrix->GetValueOfMatrix(q));
            const int32_t v = Round(1000 * red);
            if (v < 0 || v > 65535 - kAddedMaterial) throw EVemraError("Table-top density out of the model's range");
            e.hust = uint16_t(kAddedMaterial + v);
          }
          Stul->Indexy.push_back(e);
        }
      }
    }
  } catch (const std::exception& e) {
    ReportError("Class", "TOzarovaciPlan", "Procedure", "Vytvor3DBodyStolu", e.what());
  }
}
