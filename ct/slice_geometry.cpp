// The slice moving, mirroring, turning and resizing itself with its matrices and outlines, and
// the plausibility tests of found outlines.

#include "ct/slice.h"

#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/curves.h"
#include "geometry/transforms3d.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

// Ag in thousandths of a degree, in radians.
double AngleOf(int32_t Ag) { return Ag * std::numbers::pi / 180000.0; }

// Only the transverse plane passes, so the rotation and translation methods below and PosunMMRect
// do nothing for sagittal, frontal, oblique or portfilm slices.
bool IsTransverse(const TCTRez& s) { return s.IdentifikaceRezu.Rovina == transverzalni; }

// Every curve of every outline.
void ForEachCurve(const TCTRez& s, const std::function<void(ArrayOfRPoints&)>& edit) {
  // Obrys is const yet hands back a non-const outline, and edit gets each point array by
  // reference, so the edits land in the slice's own curves.
  for (int32_t i = 0; i < s.PocetObrysu(); ++i) {
    TObrysStruktury& o = s.Obrys(i);
    for (int32_t j = 0; j < o.PocetKrivek(); ++j) edit(o.Krivka(j).BodyKrivky);
  }
}

// The extent moved by (dx, dy) through the setter, which derives the pixel size again.
void MoveExtent(TCTMaticeObjekt* m, double dx, double dy) {
  // An absent matrix is skipped, so callers can pass any of the optional matrices without testing
  // it first.
  if (!m) return;
  TRectR e = m->RectMM();
  e.Left += dx;
  e.Right += dx;
  e.Top += dy;
  e.Bottom += dy;
  // Width and height stay as they were, so only the position changes: Left 0 and Right 100 moved
  // by dx -5 become -5 and 95.
  m->SetMMRect(e);
}

TCTMaticeObjekt* NmrPetOrPaint(const TCTRez& s, TTypCTMatice TCTM) {
  switch (TCTM) {
    case CTM_Paint: return s.CTMaticePaint.get();
    case CTM_NMR: return s.NMRMatice.get();
    case CTM_PET: return s.PETMatice.get();
    default: return nullptr;
  }
}

}  // namespace

// Transverse and oblique slices only change their plane coordinate (12 shifted by 2 becomes 10).
// Sagittal and frontal slices move only the raw matrix extent and the outline points, on the axis
// that carries planning z. Portfilm is left alone.
void TCTRez::PosunutiRezuVeSmeruZ(double shift) {
  switch (IdentifikaceRezu.Rovina) {
    case transverzalni:
    case sikma: IdentifikaceRezu.Souradnice -= shift; break;
    case sagitalni:  // the horizontal axis of a sagittal slice is planning z
      // The throw comes before anything is moved, so a slice without a raw matrix is left
      // unchanged.
      if (!CTMaticeRaw) throw EVemraError("CTMaticeRaw=nil");
      MoveExtent(CTMaticeRaw.get(), -shift, 0);
      ForEachCurve(*this, [shift](ArrayOfRPoints& c) {
        for (TPointR& p : c) p.X -= shift;
      });
      break;
    case frontalni:  // the vertical axis of a frontal slice runs against planning z
      if (!CTMaticeRaw) throw EVemraError("CTMaticeRaw=nil");
      MoveExtent(CTMaticeRaw.get(), 0, -shift);
      ForEachCurve(*this, [shift](ArrayOfRPoints& c) {
        for (TPointR& p : c) p.Y -= shift;
      });
      break;
    case portfilm: break;
  }
}

void TCTRez::ZrcadleniRezu(char MirrorAxis, const TStructury* Struktury) {
  try {
    // Each matrix that is present gets the axis character as given. The outline handling below
    // reacts only to X or Y in either case.
    for (TCTMaticeObjekt* m : {CTMaticeRaw.get(), CTMaticeAHE.get(), CTMaticePaint.get(), NMRMatice.get(), PETMatice.get()}) {
      if (m) m->Zrcadleni(MirrorAxis);
    }
    if (!Struktury) return;
    // Mirroring about the X axis flips Y values, and about the Y axis flips X values. Any other
    // character changes no outline point.
    const bool negateY = MirrorAxis == 'X' || MirrorAxis == 'x';
    const bool negateX = MirrorAxis == 'Y' || MirrorAxis == 'y';
    for (int32_t i = 0; i < Struktury->Count(); ++i) {
      const TStructura* s = Struktury->Struktura(i);
      if (!s) continue;
      try {
        // Each structure's Popis is used as the outline ID, matched without regard to ASCII case.
        // Structures with no outline on this slice are skipped.
        TObrysStruktury* o = ZiskejObrysStruktury(s->Popis);
        if (!o) continue;
        for (int32_t j = 0; j < o->PocetKrivek(); ++j) {
          for (TPointR& p : o->Krivka(j).BodyKrivky) {
            if (negateX) p.X = -p.X;
            if (negateY) p.Y = -p.Y;
          }
        }
      } catch (const std::exception& e) {
        ReportError("Class", "TCTRez", "function", "ZrcadleniStruktury", e.what());
        // The rethrow reaches the outer catch, which reports it again and stops. All matrices and
        // the outlines handled before the failure stay mirrored.
        throw EVemraError("Function \"ZrcadleniStruktury\" faild ");
      }
    }
  } catch (const std::exception& e) {
    ReportError("Class", "TCTRez", "Procedure", "ZrcadleniRezu", e.what());
  }
}

void TCTRez::NatoceniRezu(int32_t Ag) {
  // The raw matrix and outlines are turned first, then the NMR, PET and paint matrices. The AHE
  // matrix is not turned here.
  RotationOfCTMatrix(Ag);
  for (TTypCTMatice k : {CTM_NMR, CTM_PET, CTM_Paint}) RotationOfNMR_PETMatrix(Ag, k);
}

void TCTRez::PosunRezu(const TPointR& Shift) {
  TranslationOfCTMatrix(Shift);
  // Takes the same order as NatoceniRezu, and the AHE matrix is again not moved.
  for (TTypCTMatice k : {CTM_NMR, CTM_PET, CTM_Paint}) TranslationOfNMR_PETMatrix(Shift, k);
}

void TCTRez::PosunMMRect(const TPointR& Shift) {
  if (!IsTransverse(*this)) return;
  // The contrast view is rebuilt from the raw matrix when shown again; its extent stays.
  for (TCTMaticeObjekt* m : {CTMaticeRaw.get(), NMRMatice.get(), PETMatice.get(), CTMaticePaint.get()}) {
    // Extents move by minus the shift while the outlines below move by plus it. For a shift of (3,
    // -2), Left 0 becomes -3 and outline point (10, 10) becomes (13, 8).
    MoveExtent(m, -Shift.X, -Shift.Y);
  }
  try {
    ForEachCurve(*this, [&Shift](ArrayOfRPoints& c) { ShiftPoints(c, int32_t(c.size()) - 1, Shift); });
  } catch (const std::exception& e) {
    ReportError("Class", "TCTRez", "Procedure", "PosunMMRect", e.what());
  }
}

void TCTRez::RozsireniRezu(const TRectR& NewRectR) {
  if (!CTMaticeRaw) throw EVemraError("CTMaticeRaw=nil");
  // The image position follows the raw extent's left and bottom edges, so that every planning
  // point keeps its DICOM coordinates in the slice's own orientation.
  const TRectR old = CTMaticeRaw->RectMM();
  // Old Left 0 and Bottom 0 with new Left -10 and Bottom -20 move LeftTop by (-10, -20).
  LeftTop.X += NewRectR.Left - old.Left;
  LeftTop.Y += NewRectR.Bottom - old.Bottom;
  for (std::unique_ptr<TCTMaticeObjekt>* slot : {&CTMaticeRaw, &CTMaticeAHE, &CTMaticePaint, &PETMatice, &NMRMatice}) {
    // Each present matrix is rebuilt over the new extent with its own pixel size. The assignment
    // destroys the old object after NovaCTMatice has read from it.
    if (*slot) *slot = (*slot)->NovaCTMatice((*slot)->PixelSize_p(), NewRectR);
  }
}

bool TCTRez::OtestujObrysTela(const ArrayOfRPoints& Obrys, const ArrayOfRPoints& PredchObrys) const {
  if (!CTMaticeRaw) throw EVemraError("CTMaticeRaw=nil");
  if (Obrys.empty()) return false;
  // The bounding rectangle starts at the first point, so a single-point outline gives zero width
  // and fails the size test.
  TRectR R{Obrys[0].X, Obrys[0].Y, Obrys[0].X, Obrys[0].Y};
  for (const TPointR& p : Obrys) {
    R.Left = std::min(R.Left, p.X);
    R.Right = std::max(R.Right, p.X);
    R.Bottom = std::min(R.Bottom, p.Y);
    R.Top = std::max(R.Top, p.Y);
  }
  if (IsTransverse(*this)) {
    const TRectR& e = CTMaticeRaw->RectMM();
    const double cx = (e.Left + e.Right) / 2, cy = (e.Top + e.Bottom) / 2;
    // On transverse slices the raw extent's centre must lie strictly inside the outline's box. An
    // extent of 0..200 has centre 100, so a box from 30 to 170 passes.
    if (!(R.Left < cx && cx < R.Right && R.Bottom < cy && cy < R.Top)) return false;
  }
  // Both sides must exceed 50 before the length comparison with the previous outline is made.
  if (!(R.Right - R.Left > 50 && R.Top - R.Bottom > 50)) return false;
  return OtestujObrysStruktury(Obrys, PredchObrys);
}

bool TCTRez::OtestujObrysStruktury(const ArrayOfRPoints& Obrys, const ArrayOfRPoints& PredchObrys) {
  // Uses no slice state. An empty outline counts as length 0.
  const double a = Obrys.empty() ? 0 : PolylineLength(Obrys);
  const double b = PredchObrys.empty() ? 0 : PolylineLength(PredchObrys);
  if (!(a > 20)) return false;
  // A previous outline that is missing or has zero length accepts any current outline longer than
  // 20.
  if (b == 0) return true;
  // The longer length must be less than twice the shorter: 30 against 16 gives 1.875 and passes,
  // 30 against 14 gives 2.14 and fails.
  return std::max(a, b) / std::min(a, b) < 2;
}

// --- Matrix transforms ----------------------------------------------------------------------

void TCTRez::RotationOfCTMatrix(int32_t Ag) {
  try {
    if (!IsTransverse(*this)) return;
    // Ag is in thousandths of a degree, so 90000 gives pi/2.
    const double theta = AngleOf(Ag);
    if (CTMaticeRaw) CTMaticeRaw->RotaceCTMatice(theta);
    // The outlines turn by the opposite angle to the matrix.
    ForEachCurve(*this, [theta](ArrayOfRPoints& c) { RotatePoints(c, int32_t(c.size()) - 1, -theta); });
  } catch (const std::exception& e) {
    ReportError("Class", "TCTRez", "Procedure", "RotationOfCTMatrix", e.what());
  }
}

void TCTRez::TranslationOfCTMatrix(const TPointR& Shift) {
  try {
    if (!IsTransverse(*this)) return;
    // Unlike PosunMMRect, the matrix and the outlines both move by plus the shift.
    if (CTMaticeRaw) CTMaticeRaw->PosunCTMatice(Shift);
    ForEachCurve(*this, [&Shift](ArrayOfRPoints& c) { ShiftPoints(c, int32_t(c.size()) - 1, Shift); });
  } catch (const std::exception& e) {
    ReportError("Class", "TCTRez", "Procedure", "TranslationOfCTMatrix", e.what());
  }
}

void TCTRez::RotationOfNMR_PETMatrix(int32_t Ag, TTypCTMatice TCTM) {
  if (!IsTransverse(*this)) return;
  // There is no try block here, so matrix errors reach the caller. Matrix kinds other than NMR,
  // PET and paint are ignored.
  if (TCTMaticeObjekt* m = NmrPetOrPaint(*this, TCTM)) m->RotaceCTMatice(AngleOf(Ag));
}

void TCTRez::TranslationOfNMR_PETMatrix(const TPointR& Shift, TTypCTMatice TCTM) {
  if (!IsTransverse(*this)) return;
  if (TCTMaticeObjekt* m = NmrPetOrPaint(*this, TCTM)) m->PosunCTMatice(Shift);
}

void TCTRez::RotaceCTMatice(TTypCTMatice TCTM, double Uhel, const TPointR& StredOt) {
  TCTMaticeObjekt* m = nullptr;
  switch (TCTM) {
    case CTM_AHE: m = CTMaticeAHE.get(); break;
    case CTM_Paint: m = CTMaticePaint.get(); break;
    case CTM_NMR: m = NMRMatice.get(); break;
    case CTM_PET: m = PETMatice.get(); break;
    default: m = CTMaticeRaw.get(); break;
  }
  const TypRoviny plane = IdentifikaceRezu.Rovina;
  // Oblique and portfilm slices are left alone, as is a matrix that is absent. Any unlisted matrix
  // kind falls back to the raw matrix.
  if (!m || plane == sikma || plane == portfilm) return;
  int axis = 3;
  T3DRotace rotation = T3DRotace::Init(0, 0, Uhel);
  if (plane == sagitalni) {
    axis = 1;
    rotation = T3DRotace::Init(Uhel, 0, 0);
  } else if (plane == frontalni) {
    axis = 2;
    rotation = T3DRotace::Init(0, Uhel, 0);
  }
  const TRectR e = m->RectMM();
  const TPointR ph = m->PixelSize_p();
  TRectR n{};
  bool first = true;
  for (const TPointR& corner : {TPointR{e.Left, e.Top}, TPointR{e.Left, e.Bottom}, TPointR{e.Right, e.Top},
                                TPointR{e.Right, e.Bottom}}) {
    // The new extent is the bounding box of the four turned corners, so it can be larger than the
    // old one.
    const TPointR p = RotatePointAboutCentre(rotation, axis, StredOt, corner);
    if (first) {
      n = TRectR{p.X, p.Y, p.X, p.Y};
      first = false;
    }
    n.Left = std::min(n.Left, p.X);
    n.Right = std::max(n.Right, p.X);
    n.Bottom = std::min(n.Bottom, p.Y);
    n.Top = std::max(n.Top, p.Y);
  }
  if (!(ph.X > 0 && ph.Y > 0)) throw EVemraError("The matrix has no pixel size to turn");
  // Sides are counted inclusively: a span of 99.5 with a pixel height of 0.5 gives 199 + 1 = 200
  // rows.
  const int32_t rows = Round((n.Top - n.Bottom) / ph.Y) + 1;
  const int32_t cols = Round((n.Right - n.Left) / ph.X) + 1;
  // The limits are checked before the grid is allocated, so an oversized turn throws and leaves
  // the matrix untouched.
  if (rows > TCTMaticeObjekt::kMaxMatrixSide || cols > TCTMaticeObjekt::kMaxMatrixSide ||
      int64_t(rows) * cols > kMaxStoredCount) {
    throw EVemraError("The turned matrix would have " + std::to_string(rows) + " x " + std::to_string(cols) + " pixels");
  }
  TCTMatice pixels(size_t(rows), std::vector<uint16_t>(size_t(cols), 0));
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      const TPointR at{n.Left + c * ph.X, n.Bottom + r * ph.Y};
      // Each new pixel reads the old matrix at its own position passed through the same rotation
      // about StredOt. The old pixels are still in place while this runs.
      pixels[size_t(r)][size_t(c)] = m->GetValueOfMatrix(RotatePointAboutCentre(rotation, axis, StredOt, at));
    }
  }
  // The pixels are replaced before the extent is set, so the pixel size that SetMMRect derives
  // again refers to the new grid. The maximum is then computed from the new pixels.
  m->Matice_p() = std::move(pixels);
  m->SetMMRect(n);
  m->SpoctiMaxCT();
}
