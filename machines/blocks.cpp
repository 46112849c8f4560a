/*
 * Holds and persists a beam's set of shielding blocks and answers geometric questions about them.
 * Blocks live in the owned list KolBloku, and every per-index accessor goes through GetBlok, so an
 * index out of range is ignored or answered with a fixed value instead of throwing.
 * ContainingBlock scales a point into the outline plane and serves both the containment and the
 * transmission query. MeritkoBloku maps the frame kept by SetZaramovani onto the canvas, and both
 * drawing routines take their pen from the common settings.
 */
#include "machines/blocks.h"

#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/contour_tests.h"
#include "geometry/points.h"
#include "machines/stored_records.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr uint8_t kBlockCurve = 5;  // the curve kind of blocks in the pen table
constexpr TColor kYellow = 0xFFFF;

RPen BlockPen(int32_t device) {
  if (!CommonData) throw EVemraError("The common settings are not loaded");
  return CommonData->GetPenForCurve(kBlockCurve, device);
}

void ReportDrawingError(const char* message) {
  error_output::WriteLine(std::string("Class: TBlocks, procedure: ZobrazeniBEV; Error:") + message);
}

// An outer ring and the outline inside it, drawn as one hatched area between them.
void DrawRingAround(TXCanvas& Canvas, ArrayOfRPoints ring, const ArrayOfRPoints& outline) {
  // The two polygon sizes are taken before the outline is appended, so the canvas can split the
  // joined array back into ring and outline; with alternate filling the area inside both stays
  // empty and only the band between them is filled.
  const int32_t counts[2] = {int32_t(ring.size()), int32_t(outline.size())};
  ring.insert(ring.end(), outline.begin(), outline.end());
  Canvas.SetPolyFillMode(FillModeAlternate);
  Canvas.PolyPolygon(ring, counts, 2);
}

}  // namespace

// Fields are read in exactly the order Save writes them, so a change to one must be mirrored in
// the other.
std::unique_ptr<TBlocks> TBlocks::Load(TStreamReader& F) {
  auto b = std::make_unique<TBlocks>();
  b->LoadBase(F);
  F.readString(b->Popis);
  F.read(b->SBD);
  F.read(b->FFD);
  F.read(b->Zeslabeni);
  b->KolBloku.LoadItems(ClassRefOf<TBlok>(), F);
  F.read(b->Zaramovani.Left);
  F.read(b->Zaramovani.Top);
  F.read(b->Zaramovani.Right);
  F.read(b->Zaramovani.Bottom);
  F.readString(b->KodBloku);
  F.readMarker();  // end marker, ignored
  return b;
}

void TBlocks::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(Popis);
  F.write(SBD);
  F.write(FFD);
  F.write(Zeslabeni);
  KolBloku.Save(F);
  F.write(Zaramovani.Left);
  F.write(Zaramovani.Top);
  F.write(Zaramovani.Right);
  F.write(Zaramovani.Bottom);
  F.writeString(KodBloku);
  // This zero is the end marker that Load reads and discards.
  F.write<int32_t>(0);
}

std::unique_ptr<TBlocks> TBlocks::Copy() const {
  auto b = std::make_unique<TBlocks>();
  b->Popis = Popis;
  b->SBD = SBD;
  b->FFD = FFD;
  b->Zeslabeni = Zeslabeni;
  // Each block goes through its own Copy, so the new set gets its own block objects rather than
  // sharing these.
  CopyListItems<TBlok>(KolBloku, b->KolBloku, [](const TBlok& k) { return k.Copy(); });
  b->Zaramovani = Zaramovani;
  b->KodBloku = KodBloku;
  return b;
}

TBlok* TBlocks::GetBlok(int32_t i) const {
  if (i < 0 || i >= KolBloku.Count()) return nullptr;
  return KolBloku.ItemAs<TBlok>(i);
}

void TBlocks::SetBlok(int32_t i, std::unique_ptr<TBlok> Blk) {
  const int32_t n = KolBloku.Count();
  // The append test comes before the negative check, so on an empty list even a negative index
  // appends: with no blocks, SetBlok(-3, b) adds b as block 0.
  if (n == 0 || i >= n) {
    KolBloku.Add(std::move(Blk));
    return;
  }
  if (i < 0) throw EVemraError("List index out of bounds (" + std::to_string(i) + ")");
  KolBloku.items()[size_t(i)] = std::move(Blk);
}

void TBlocks::AddBlok(std::unique_ptr<TBlok> NewBlk) { KolBloku.Add(std::move(NewBlk)); }

void TBlocks::DelBlok(int32_t i) {
  if (i >= 0 && i < KolBloku.Count()) KolBloku.DeleteItem(i);
}

bool TBlocks::GetNegativ(int32_t i) const {
  const TBlok* b = GetBlok(i);
  return b ? b->Negativ : false;
}

void TBlocks::SetNegativ(int32_t i, bool Neg) {
  if (TBlok* b = GetBlok(i)) b->Negativ = Neg;
}

double TBlocks::GetVahovyFaktor(int32_t i) const {
  const TBlok* b = GetBlok(i);
  return b ? b->VahovyFaktor : -1.0;
}

void TBlocks::SetVahovyFaktor(int32_t i, double VF) {
  if (TBlok* b = GetBlok(i)) b->VahovyFaktor = VF;
}

TPointR TBlocks::GetPrvekHranice(int32_t i, int32_t j) const {
  const TBlok* b = GetBlok(i);
  if (!b || j < 0 || size_t(j) >= b->Hranice.size()) return TPointR{NotFoundValue, NotFoundValue};
  return b->Hranice[size_t(j)];
}

void TBlocks::SetPrvekHranice(int32_t i, int32_t j, const TPointR& P) {
  TBlok* b = GetBlok(i);
  if (b && j >= 0 && size_t(j) < b->Hranice.size()) b->Hranice[size_t(j)] = P;
}

void TBlocks::SetZaramovani() {
  const int32_t n = KolBloku.Count();
  if (n == 0) return;
  // Starts from extreme values so that the first vertex replaces each side; if no block has a
  // vertex, these starting values become the frame.
  TRectR r{2147483647.0, -2147483648.0, -2147483648.0, 2147483647.0};
  for (int32_t i = 0; i < n; ++i) {
    const TBlok* b = GetBlok(i);
    if (!b) continue;
    for (const TPointR& p : b->Hranice) {
      r.Left = std::min(r.Left, p.X);
      r.Right = std::max(r.Right, p.X);
      r.Bottom = std::min(r.Bottom, p.Y);
      r.Top = std::max(r.Top, p.Y);
    }
  }
  // An aperture is framed with room around it for the field it opens.
  if (GetNegativ(0)) {
    // Example: an aperture outline spanning x -50..30 and y -20..40 gives Left -60, Right 40,
    // Bottom -30, Top 50.
    r.Left -= 10;
    r.Bottom -= 10;
    r.Right += 10;
    r.Top += 10;
  }
  Zaramovani = r;
}

const TBlok* TBlocks::ContainingBlock(const TPointR& P, double SSDr) const {
  // At SSDr 800, P (40, 0) becomes Q (50, 0) in the outline plane.
  const TPointR Q{P.X * 1000 / SSDr, P.Y * 1000 / SSDr};
  for (int32_t i = 0; i < KolBloku.Count(); ++i) {
    const TBlok* b = GetBlok(i);
    if (b && PointInsideContour(b->Hranice, int(b->Hranice.size()) - 1, Q)) return b;
  }
  return nullptr;
}

bool TBlocks::BodPodBlokem(const TPointR& P, double SSDr, int32_t Lem) const {
  const TBlok* b = ContainingBlock(P, SSDr);
  if (!b) return false;
  if (Lem == 0) return true;
  // The margin is the distance from P as given, unscaled, to the nearest vertex of the outline;
  // the edges between vertices are not measured.
  double d = std::numeric_limits<double>::infinity();
  for (const TPointR& v : b->Hranice) d = std::min(d, DistancePointToPoint(P, v));
  return d > Lem;
}

double TBlocks::TransmiseBloku(const TPointR& P, double SSDr) const {
  const TBlok* b = ContainingBlock(P, SSDr);
  if (!b) return 1.0;
  // Mixes block and open field by the weight: with Zeslabeni 0.05 and VahovyFaktor 0.8 the result
  // is 0.05 × 0.8 + 0.2 = 0.24; weight 1 gives Zeslabeni alone.
  return Zeslabeni * b->VahovyFaktor + (1 - b->VahovyFaktor);
}

void TBlocks::MeritkoBloku(const TRect& Rect, TXCanvas& Canvas) const {
  const double L = Zaramovani.Left, T = Zaramovani.Top, R = Zaramovani.Right, B = Zaramovani.Bottom;
  // min and max order the frame whichever way its sides are stored; a frame 600 mm wide gets 90 mm
  // of room each side and spans -390 to 390.
  const double dx = 0.15 * std::fabs(R - L), dy = 0.15 * std::fabs(T - B);
  Canvas.NastavTransformaci(TRectR{std::min(L, R) - dx, std::max(T, B) + dy, std::max(L, R) + dx, std::min(T, B) - dy},
                            Rect);
}

void TBlocks::ZobrazeniBEV(TXCanvas& Canvas, bool ZobrazeniPole, double UhCol, double UhG, double F_bloku,
                           double F_pole, const TPeticeBoduReal& FieldRect, int32_t ind, int32_t Zarizeni) const {
  try {
    bool anyOutline = false;
    // The scan stops at the first block with an outline; if none has one, the function returns
    // before drawing anything, the axis cross included.
    for (int32_t i = 0; i < PocetBloku() && !anyOutline; ++i) {
      const TBlok* b = GetBlok(i);
      anyOutline = b && !b->Hranice.empty();
    }
    if (!anyOutline) return;
    // Without loaded settings BlockPen throws, and the catch below turns that into one error line.
    RPen pen = BlockPen(Zarizeni);
    Canvas.SetPen(pen);
    const bool printer = Zarizeni == 2;
    if (printer) Canvas.SetBrush(RBrush{pen.Color, bsDiagCross, {}});
    const double c = std::cos(UhCol), s = std::sin(UhCol);
    for (int32_t i = 0; i < PocetBloku(); ++i) {
      const TBlok* b = GetBlok(i);
      if (!b || b->Hranice.empty()) continue;
      ArrayOfRPoints pts;
      pts.reserve(b->Hranice.size());
      // Each vertex is rotated by minus UhCol and then scaled: with UhCol = π/2, the vertex (10,
      // 0) goes to (0, -10) × F_bloku.
      for (const TPointR& p : b->Hranice) pts.push_back({(p.X * c + p.Y * s) * F_bloku, (p.Y * c - p.X * s) * F_bloku});
      if (printer) {
        if (b->Negativ) {
          // The field rectangle's first corner is repeated to close the ring before the aperture
          // outline is cut out of it.
          DrawRingAround(Canvas, {FieldRect[0], FieldRect[1], FieldRect[2], FieldRect[3], FieldRect[0]}, pts);
        } else {
          Canvas.Polygon(pts);
        }
      } else if (i != ind) {
        Canvas.Polyline(pts);
      }
    }
    if (!ZobrazeniPole) {
      pen.Color = kYellow;
      Canvas.SetPen(pen);
      // The cross is drawn in canvas units, 10 each way around the origin, and is not scaled by
      // F_bloku.
      Canvas.MoveTo(0, 10);
      Canvas.LineTo(0, -10);
      Canvas.MoveTo(10, 0);
      Canvas.LineTo(-10, 0);
    }
  } catch (const std::exception& e) {
    ReportDrawingError(e.what());
  }
}

void TBlocks::ZobrazeniBEV(TXCanvas& Canvas, double F_bloku, int32_t IndBlk) const {
  if (PocetBloku() == 0) return;
  try {
    const RPen base = BlockPen(1);
    RBrush brush{base.Color, bsSolid, {}};
    for (int32_t i = 0; i < PocetBloku(); ++i) {
      const TBlok* b = GetBlok(i);
      if (!b) continue;
      // The pen restarts from the base for every block so that the yellow of the selected block
      // does not carry over to the blocks after it.
      RPen pen = base;
      if (i == IndBlk) pen.Color = kYellow;
      brush.Style = Canvas.Canvas_p()->IsDirect2D() ? bsSolid : bsDiagCross;
      Canvas.SetPen(pen);
      Canvas.SetBrush(brush);
      ArrayOfRPoints pts;
      pts.reserve(b->Hranice.size());
      for (const TPointR& p : b->Hranice) pts.push_back({p.X * F_bloku, p.Y * F_bloku});
      // A block that is not an aperture and has no vertices draws nothing.
      if (b->Negativ) {
        // The frame is taken around the already scaled points and grown by 20 on each side, its
        // corners closing back on the first one.
        const TRectR r = BoundingRectR(pts);
        DrawRingAround(Canvas,
                       {{r.Left - 20, r.Bottom - 20}, {r.Right + 20, r.Bottom - 20}, {r.Right + 20, r.Top + 20},
                        {r.Left - 20, r.Top + 20}, {r.Left - 20, r.Bottom - 20}},
                       pts);
      } else if (!pts.empty()) {
        Canvas.Polygon(pts);
      }
    }
  } catch (const std::exception& e) {
    ReportDrawingError(e.what());
  }
}
