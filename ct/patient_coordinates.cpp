// Points between the DICOM patient coordinates of the images and the planning coordinates of the
// study, for one slice and for the study as a whole; the display coordinates of the settings; the
// patient's sides in a view; the tilt of an image; CT numbers from densities.
//
// The study's display conversions follow one table per position in each direction, row by row.
// Those tables are exact inverses of each other only for some combinations of position and
// direction flags (HFS with both flags, the planning system's own orientation, is one of them);
// the others are kept as they stand. A slice's conversion from DICOM is the exact inverse of its
// conversion to DICOM, tilt aside: points the writers place must read back where they were.

#include "ct/image_directions.h"
#include "ct/slice.h"
#include "ct/study.h"

#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/numeric.h"
#include "core/text_scanner.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// What one conversion reads of the images: the image position (Lx, Ly, or the offsets that stand
// in for it), the raw extent's left and bottom edges, the direction flags and the position.
struct TReference {
  double Lx = 0, Ly = 0, L = 0, B = 0;
  bool r = false, c = false;
  TPolohaPacienta Poloha = unknown;
};

bool IsDecubitus(TPolohaPacienta p) { return p == HFDR || p == HFDL || p == FFDR || p == FFDL; }

// The row flag r and the column flag c of a slice's directions for a position: its cosines when
// its orientation was given, else the position's defaults, so that a slice whose orientation was
// never given converts alike for every caller whatever its cosines hold.
void DirectionFlags(const TCTRez& s, TPolohaPacienta p, bool& r, bool& c) {
  const TImageDirections d = ImageDirectionsOf(s, p);
  if (IsDecubitus(p)) {
    r = d.Row.y > 0;
    c = d.Column.x > 0;
  } else {
    r = d.Row.x > 0;
    c = d.Column.y > 0;
  }
}

// z is negated for the head-first positions and for those without a known position.
double ZRule(TPolohaPacienta p, double z) {
  switch (p) {
    case FFS: case FFP: case FFDR: case FFDL: return z;
    default: return -z;
  }
}

const TCTMaticeObjekt& RawMatrix(const TCTRez& s) {
  if (!s.CTMaticeRaw) throw EVemraError("CTMaticeRaw=nil");
  return *s.CTMaticeRaw;
}

TReference ReferenceOf(const TCTRez& s, TPolohaPacienta p) {
  const TRectR& e = RawMatrix(s).RectMM();
  TReference ref{s.LeftTop.X, s.LeftTop.Y, e.Left, e.Bottom};
  ref.Poloha = p;
  DirectionFlags(s, p, ref.r, ref.c);
  return ref;
}

// DICOM (X, Y) to planning (x, y); positions without a row pass x and y through.
TPointR DicomToPlanningXY(const TReference& f, double X, double Y) {
  const double Lx = f.Lx, Ly = f.Ly, L = f.L, B = f.B;
  const bool r = f.r, c = f.c;
  switch (f.Poloha) {
    case HFS: return {r ? X - Lx + L : -X - Lx + L, c ? -Y + Ly - B : Y + Ly - B};
    case HFP: return {r ? -X + Lx - L : -X + Lx + L, c ? -Y - Ly + B : Y - Ly - B};
    case FFS: return {r ? -X + Lx - L : X - Lx + L, c ? -Y + Ly - B : Y - Ly + B};
    case FFP: return {r ? X + Lx - L : X - Lx - L, c ? -Y - Ly + B : Y - Ly - B};
    case HFDR: return {c ? -Y + Ly - B : Y - Ly + B, r ? X - Lx - L : -X + Lx + L};
    case HFDL: return {c ? -Y - Ly - B : Y + Ly + B, r ? X + Lx + L : -X + Lx - L};
    case FFDR: return {c ? Y + Ly - B : -Y - Ly + B, r ? X - Lx - L : -X + Lx - L};
    case FFDL: return {c ? Y + Ly + B : -Y + Ly + B, r ? X + Lx - L : -X + Lx - L};
    default: return {X, Y};
  }
}

// Planning (x, y) to DICOM (X, Y), with (Ox, Oy) in the place of the image position.
TPointR PlanningToDicomXY(const TReference& f, double x, double y) {
  const double Ox = f.Lx, Oy = f.Ly, L = f.L, B = f.B;
  const bool r = f.r, c = f.c;
  switch (f.Poloha) {
    case HFS: return {r ? x + Ox - L : -x + Ox - L, c ? -y + Oy - B : y + Oy - B};
    case HFP: return {r ? -x + Ox - L : -x + Ox + L, c ? -y + Oy - B : y + Oy + B};
    case FFS: return {r ? -x + Ox - L : x + Ox - L, c ? -y + Oy - B : y + Oy - B};
    case FFP: return {r ? x + Ox - L : x + Ox + L, c ? -y + Oy - B : y + Oy + B};
    case HFDR: return {c ? -y + Ox - L : y + Ox + L, r ? x + Oy - B : -x + Oy + B};
    case HFDL: return {c ? -y + Ox - L : y + Ox + L, r ? x + Oy - B : -x + Oy + B};
    case FFDR: return {c ? -y + Ox + L : y + Ox + L, r ? -x + Oy - B : x + Oy - B};
    case FFDL: return {c ? -y + Ox - L : y + Ox + L, r ? x + Oy - B : x + Oy + B};
    default: return {x, y};
  }
}

// DICOM (X, Y) to planning (x, y) for one slice: the exact inverse of PlanningToDicomXY, so that
// a point written into a data set reads back where it was. Where the two tables of the study's
// display conversions are inverse, this gives their results.
TPointR PlanningFromDicomXY(const TReference& f, double X, double Y) {
  const double Ox = f.Lx, Oy = f.Ly, L = f.L, B = f.B;
  const bool r = f.r, c = f.c;
  switch (f.Poloha) {
    case HFS: return {r ? X - Ox + L : -X + Ox - L, c ? -Y + Oy - B : Y - Oy + B};
    case HFP: return {r ? -X + Ox - L : -X + Ox + L, c ? -Y + Oy - B : Y - Oy - B};
    case FFS: return {r ? -X + Ox - L : X - Ox + L, c ? -Y + Oy - B : Y - Oy + B};
    case FFP: return {r ? X - Ox + L : X - Ox - L, c ? -Y + Oy - B : Y - Oy - B};
    case HFDR: case HFDL: return {r ? Y - Oy + B : -Y + Oy + B, c ? -X + Ox - L : X - Ox - L};
    case FFDR: return {r ? -Y + Oy - B : Y - Oy + B, c ? -X + Ox + L : X - Ox - L};
    case FFDL: return {r ? Y - Oy + B : Y - Oy - B, c ? -X + Ox - L : X - Ox - L};
    default: return {X, Y};
  }
}

TPolohaPacienta PositionOfOwner(const TCTRez& s) {
  if (!s.Owner) throw EVemraError("The slice belongs to no study (Owner=nil)");
  return s.Owner->PolohaPac;
}

}  // namespace

// --- Image directions ---------------------------------------------------------------------------

bool DefaultImageDirections(TPolohaPacienta Position, TImageDirections& Out) {
  switch (Position) {
    case HFS: case FFS: Out = {{1, 0, 0}, {0, 1, 0}}; return true;
    case HFP: case FFP: Out = {{1, 0, 0}, {0, -1, 0}}; return true;
    case HFDR: case FFDR: Out = {{0, 1, 0}, {-1, 0, 0}}; return true;
    case HFDL: case FFDL: Out = {{0, -1, 0}, {1, 0, 0}}; return true;
    default: return false;
  }
}

bool OrientationIsSet(const TCTRez& Slice) {
  return Slice.Dcm_ImgO.compare(TCTRez::kNoOrientationLoaded, Qt::CaseInsensitive) != 0 &&
         Slice.Dcm_ImgO.compare(TCTRez::kNoOrientationNew, Qt::CaseInsensitive) != 0;
}

TImageDirections ImageDirectionsOf(const TCTRez& Slice, TPolohaPacienta Position) {
  TImageDirections d{Slice.SVRadek, Slice.SVSloupec};
  if (!OrientationIsSet(Slice)) DefaultImageDirections(Position, d);
  return d;
}

// --- One slice ----------------------------------------------------------------------------------

T3DPointR TCTRez::ShiftBodu_DicomToVmr(const T3DPointR& Bod) const {
  try {
    const TReference f = ReferenceOf(*this, PositionOfOwner(*this));
    const TPointR p = PlanningFromDicomXY(f, Bod.x, Bod.y);
    return {p.X, p.Y, ZRule(f.Poloha, Bod.z)};
  } catch (const std::exception& e) {
    ReportError("Class", "TCTRez", "Function", "ShiftBodu_DicomToVmr", e.what());
    return NoPoint3DR;
  }
}

T3DPointR TCTRez::ShiftBodu_VmrToDicom(const T3DPointR& Bod) const {
  try {
    const TReference f = ReferenceOf(*this, PositionOfOwner(*this));
    const TPointR p = PlanningToDicomXY(f, Bod.x, Bod.y);
    T3DPointR out{p.X, p.Y, ZRule(f.Poloha, Bod.z)};
    double cos4 = 0, cos5 = 0;
    if (JeSikmy(cos4, cos5)) {
      const double zs = ZRule(f.Poloha, IdentifikaceRezu.Souradnice);
      const double d = out.y - LeftTop.Y;
      out.y = LeftTop.Y + d * cos4;
      out.z = zs + d * cos5;
    }
    return out;
  } catch (const std::exception& e) {
    ReportError("Class", "TCTRez", "Function", "ShiftBodu_VmrToDicom", e.what());
    return NoPoint3DR;
  }
}

bool TCTRez::JeSikmy(double& cos4, double& cos5) const {
  cos4 = 0;
  cos5 = 0;
  double v[6] = {};
  TTextScanner scan;
  scan.setText(Dcm_ImgO);
  for (double& value : v) {
    int32_t errorPosition = 0;
    StrToDoubleLoose(scan.fieldTo(u'\\'), value, errorPosition);
  }
  bool tilted = false;
  for (double value : v) {
    // Two decimals, halves to even, as every rounding of the system.
    const double rounded = std::nearbyint(value * 100) / 100;
    const double m = std::fabs(rounded);
    if (!(std::fabs(m - 1) <= 0.01) && !(m <= 0.01)) tilted = true;
  }
  if (tilted) {
    cos4 = v[4];
    cos5 = v[5];
  }
  return tilted;
}

TPoint TCTRez::DicomMirroring_xy() const {
  bool r = false, c = false;
  DirectionFlags(*this, Owner ? Owner->PolohaPac : unknown, r, c);
  return {r ? 1 : 0, c ? 1 : 0};
}

void TCTRez::StranyPacienta(int32_t PolohaPac, QString& SLeft, QString& SUp) const {
  SLeft.clear();
  SUp.clear();
  if (PolohaPac < 0 || PolohaPac > 7) return;
  // Left / up text numbers per position, for the transverse, sagittal and frontal views.
  constexpr TextNumber kTransverse[8][2] = {{2, 16}, {1, 17}, {1, 16}, {2, 17}, {16, 1}, {17, 2}, {17, 1}, {16, 2}};
  constexpr TextNumber kSagittal[8][2] = {{3, 16}, {3, 17}, {2002, 16}, {2002, 17}, {3, 1}, {3, 2}, {2002, 1}, {2002, 2}};
  constexpr TextNumber kFrontal[8][2] = {{2, 3}, {1, 3}, {1, 2002}, {2, 2002}, {16, 3}, {17, 3}, {17, 2002}, {16, 2002}};
  const TextNumber* cell = nullptr;
  switch (IdentifikaceRezu.Rovina) {
    case sagitalni: cell = kSagittal[PolohaPac]; break;
    case frontalni: case portfilm: cell = kFrontal[PolohaPac]; break;
    default: cell = kTransverse[PolohaPac]; break;
  }
  SLeft = LanguageText(cell[0]);
  SUp = LanguageText(cell[1]);
}

// --- The study ----------------------------------------------------------------------------------

namespace {

const TCTRez& FirstSlice(const TCTStudy& s) {
  const TCTRez* r = s.PocetRezu() > 0 ? s.Rez(0) : nullptr;
  if (!r) throw EVemraError("The study has no slices");
  return *r;
}

T3DPointR StudyDicomToPlanning(const TCTStudy& s, const T3DPointR& Bod) {
  const TReference f = ReferenceOf(FirstSlice(s), s.PolohaPac);
  const TPointR p = DicomToPlanningXY(f, Bod.x, Bod.y);
  return {p.X, p.Y, ZRule(f.Poloha, Bod.z)};
}

T3DPointR StudyPlanningToDicom(const TCTStudy& s, const T3DPointR& Bod, bool DoShift) {
  TReference f = ReferenceOf(FirstSlice(s), s.PolohaPac);
  if (DoShift) {
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    for (int32_t i = 0; i < s.PocetRezu(); ++i) {
      const TCTRez* r = s.Rez(i);
      if (!r) continue;
      minX = std::min(minX, r->LeftTop.X);
      maxX = std::max(maxX, r->LeftTop.X);
      minY = std::min(minY, r->LeftTop.Y);
      maxY = std::max(maxY, r->LeftTop.Y);
    }
    f.Lx = (minX + maxX) / 2;
    f.Ly = (minY + maxY) / 2;
  } else {
    f.Lx = f.L;
    f.Ly = f.B;
  }
  const TPointR p = PlanningToDicomXY(f, Bod.x, Bod.y);
  return {p.X, p.Y, ZRule(f.Poloha, Bod.z)};
}

uint8_t DisplayStyle() { return CommonData ? CommonData->CoordS_p() : 0; }

}  // namespace

T3DPointR TCTStudy::Shift_DcmToVmr(const T3DPointR& Bod) const {
  try {
    return StudyDicomToPlanning(*this, Bod);
  } catch (const std::exception& e) {
    ReportClassError("TCTStudy", "Shift_DcmToVmr", e.what());
    return NoPoint3DR;
  }
}

T3DPointR TCTStudy::Shift_VmrToDcm(const T3DPointR& Bod, bool DoShift) const {
  try {
    return StudyPlanningToDicom(*this, Bod, DoShift);
  } catch (const std::exception& e) {
    ReportClassError("TCTStudy", "Shift_VmrToDcm", e.what());
    return NoPoint3DR;
  }
}

T3Dim TCTStudy::Dim_VmrToDcm(const T3Dim& Dim) const {
  try {
    const T3DPointR p = StudyPlanningToDicom(*this, {double(Dim.X), double(Dim.Y), double(Dim.Z)}, false);
    const auto count = [](double v) { return uint32_t(Round64(std::fabs(v))); };
    const double limit = 4294967295.0;
    if (!(std::fabs(p.x) <= limit && std::fabs(p.y) <= limit && std::fabs(p.z) <= limit)) {
      throw EVemraError("A converted count does not fit 32 bits");
    }
    return {count(p.x), count(p.y), count(p.z)};
  } catch (const std::exception& e) {
    ReportClassError("TCTStudy", "Dim_VmrToDcm", e.what());
    return {2147483647u, 2147483647u, 2147483647u};
  }
}

T3DPointR TCTStudy::Bod_VmrToScreen(const T3DPointR& Bod) const {
  switch (DisplayStyle()) {
    case 1: return Shift_VmrToDcm(Bod, true);
    case 2: {
      const T3DPointR p = Shift_VmrToDcm(Bod, true);
      return {p.x, p.z, -p.y};
    }
    default: return {Bod.x, Bod.y, -Bod.z};
  }
}

T3DPointR TCTStudy::Bod_ScreenToVmr(const T3DPointR& Bod) const {
  switch (DisplayStyle()) {
    case 1: return Shift_DcmToVmr(Bod);
    case 2: return Shift_DcmToVmr({Bod.x, -Bod.z, Bod.y});
    default: return {Bod.x, Bod.y, -Bod.z};
  }
}

namespace {

// A point far out on every axis but one, whose converted coordinate is the one still near.
constexpr double kFar = 1e11;
constexpr double kNear = 1e9;

double NearCoordinate(const T3DPointR& p) {
  for (double v : {p.z, p.y, p.x}) {
    if (std::fabs(v) < kNear) return v;
  }
  return NoPoint3DR.x;  // the conversion failed or kept no coordinate near
}

}  // namespace

double TCTStudy::Bod_VmrToScreen(double sour, TypRoviny rovina) const {
  T3DPointR p{kFar, kFar, kFar};
  switch (rovina) {
    case sagitalni: p.x = sour; break;
    case frontalni: p.y = sour; break;
    default: p.z = sour; break;
  }
  return NearCoordinate(Bod_VmrToScreen(p));
}

double TCTStudy::Bod_ScreenToVmr(double sour, TypRoviny rovina) const {
  T3DPointR p{kFar, kFar, kFar};
  const uint8_t style = DisplayStyle();
  if (rovina == sagitalni) {
    p.x = sour;
  } else if (rovina == frontalni) {
    (style == 2 ? p.z : p.y) = sour;
  } else {
    (style == 2 ? p.y : p.z) = sour;
  }
  return NearCoordinate(Bod_ScreenToVmr(p));
}

uint16_t TCTStudy::GetCTN(double RED) const {
  const TFunkceR& f = CTN_RED;
  if (f.size() < 2 || !(RED > f.front().f)) return 0;
  // The last point whose density is at most RED; the next one lies above RED, so the
  // interpolation below never divides by zero.
  size_t k = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i].f <= RED) k = i;
  }
  double x = f[k].x;
  if (k + 1 < f.size()) x = f[k].x + (f[k + 1].x - f[k].x) * (RED - f[k].f) / (f[k + 1].f - f[k].f);
  if (!(x > 0)) return 0;  // NaN too
  if (x > 65535) return 65535;
  return uint16_t(Round(x));
}

std::unique_ptr<TVemraList> TCTStudy::CTStudieProMonteCarlo(const TVemraObject* /*OP*/) const { return nullptr; }
