// Density images for slices without a scanned image (a phantom, a study outlined by hand):
// painted from the structure outlines so that the body model and the dose calculation can work.

#include "core/desktop.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "ct/slice.h"
#include "ct/study.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

void Report(const std::exception& e) {
  error_output::WriteLine(std::string("Class: TCTRez, Function: VypocetSyntetickeMaticeHustot; Error ") + e.what());
}

// Relative density x 1000 as a pixel value, halves to even.
uint16_t DensityPixel(double d) {
  // A density of 1.05 becomes 1050; a value that is not finite or falls outside 0..65535 after
  // scaling throws instead of wrapping.
  const double v = d * 1000.0;
  if (!std::isfinite(v) || v < 0 || v > 65535) throw EVemraError("Density " + std::to_string(d) + " cannot be a pixel value");
  return uint16_t(Round(v));
}

// Calls f(row, column, centre) for every pixel, rows from the bottom, letting the desktop breathe
// once per row.
template <class F>
void ForEachPixel(const TCTMaticeObjekt& m, const TRectR& extent, F f) {
  const TPointR ps = m.PixelSize_p();
  for (int32_t i = 0; i < m.Rows(); ++i) {
    Desktop().ProcessEvents();
    // Pixel centres sit half a pixel in: with Bottom at -100 and a pixel height of 1, row 0 lies
    // at -99.5.
    const double y = extent.Bottom + (i + 0.5) * ps.Y;
    for (int32_t j = 0; j < m.Columns(); ++j) f(i, j, TPointR{extent.Left + (j + 0.5) * ps.X, y});
  }
}

const TObrysStruktury* WithCurves(const TObrysStruktury* o) { return o && o->PocetKrivek() > 0 ? o : nullptr; }

}  // namespace

bool TCTRez::VypocetSyntetickeMaticeHustot(const TStructury& Str) {
  try {
    const QString bodyName = Str.IDStrukturyTelo();
    if (!Owner) throw EVemraError("The slice has no study");
    // The body box over all transverse slices is merged with this slice's own body frame; a slice
    // without body curves returns false.
    const T3DRect box = Owner->KvadrOpsany(bodyName, -1);
    TRectR B{box.LB.x, box.RT.y, box.RT.x, box.LB.y};
    const TObrysStruktury* body = WithCurves(ZiskejObrysStruktury(bodyName));
    if (!body) return false;
    const TRectR own = body->RamecekObrStr(-1);
    B.Left = std::min(B.Left, own.Left);
    B.Bottom = std::min(B.Bottom, own.Bottom);
    B.Right = std::max(B.Right, own.Right);
    B.Top = std::max(B.Top, own.Top);
    // An all-zero rectangle produces no matrix, and false is returned.
    if (B.Left == 0 && B.Top == 0 && B.Right == 0 && B.Bottom == 0) return false;

    const double dBody = Str.HustotaStruktury(bodyName);
    const uint16_t bodyValue = DensityPixel(dBody);
    struct Painted {
      const TObrysStruktury* outline;
      uint16_t value;
    };
    std::vector<Painted> painted;  // in set order: a later structure wins where they overlap
    for (int32_t s = 0; s < Str.Count(); ++s) {
      const TStructura* st = Str.Struktura(s);
      // Only structures with type byte 1 or 2 are painted; those within 0.01 of the body density
      // are skipped and keep the body value.
      if (!st || (st->TypStruktury != 1 && st->TypStruktury != 2)) continue;
      const double d = Str.HustotaStruktury(st->Popis);
      if (std::fabs(d - dBody) <= 0.01) continue;
      if (const TObrysStruktury* o = ZiskejObrysStruktury(st->Popis)) painted.push_back({o, DensityPixel(d)});
    }

    // The matrix extends 15 past the box on each side and 100 above and below it.
    const TRectR extent{B.Left - 15, B.Top + 100, B.Right + 15, B.Bottom - 100};
    auto m = std::make_unique<TCTMaticeObjekt>(extent, TPointR{1, 1});
    m->CTWindow_p().CTColorMode = pozitiv;
    m->CTWindow_p().LowLevel = 0;
    m->CTWindow_p().HighLevel = 2500;
    m->VynulovaniMatice();
    ForEachPixel(*m, m->RectMM(), [&](int32_t i, int32_t j, const TPointR& P) {
      // Pixels outside the box or the body keep what VynulovaniMatice left; inside, the last
      // painted structure containing the pixel wins, else the body value.
      if (!B.Contains(P) || !body->UvnitrStruktury(P)) return;
      uint16_t v = bodyValue;
      for (const Painted& p : painted) {
        if (p.outline->UvnitrStruktury(P)) v = p.value;
      }
      m->SetValueOfMatrix(i, j, v);
    });
    // LeftTop takes the left and bottom of the extent.
    LeftTop = TPointR{B.Left - 15, B.Bottom - 100};
    CTMaticeRaw = std::move(m);
    return true;
  } catch (const std::exception& e) {
    Report(e);
    return false;
  }
}

bool TCTRez::VypocetSyntetickeMaticeHustot(const TStructura& Str) {
  try {
    const TStructury* set = StrukturyVlastnika();
    if (!set) throw EVemraError("The slice has no study");
    // Works only for type 2 and on an existing matrix; pixels inside both the body and the region
    // take Str.Hustota, cast to 16 bits after the range check.
    if (Str.TypStruktury != 2 || !CTMaticeRaw) return false;
    const TObrysStruktury* region = WithCurves(ZiskejObrysStruktury(Str.Popis));
    const TObrysStruktury* body = WithCurves(ZiskejObrysStruktury(set->IDStrukturyTelo()));
    if (!region || !body) return false;
    if (Str.Hustota < 0 || Str.Hustota > 65535) throw EVemraError("Density " + std::to_string(Str.Hustota) + " cannot be a pixel value");
    TCTMaticeObjekt& m = *CTMaticeRaw;
    ForEachPixel(m, m.RectMM(), [&](int32_t i, int32_t j, const TPointR& P) {
      if (body->UvnitrStruktury(P) && region->UvnitrStruktury(P)) m.SetValueOfMatrix(i, j, uint16_t(Str.Hustota));
    });
    return true;
  } catch (const std::exception& e) {
    Report(e);
    return false;
  }
}

bool TCTRez::VypocetCTMaticeHustotZObrysuTela() {
  try {
    if (!CTMaticeRaw) return false;
    const TStructury* set = StrukturyVlastnika();
    if (!set) throw EVemraError("The slice has no study");
    TCTMaticeObjekt& m = *CTMaticeRaw;
    const TObrysStruktury* body = WithCurves(ZiskejObrysStruktury(set->IDStrukturyTelo()));
    // Without body curves the matrix is cleared and false is returned.
    if (!body) {
      m.VynulovaniMatice();
      return false;
    }
    // The result is a mask over the slice's RectMM: 1000 inside the body, 0 outside.
    ForEachPixel(m, RectMM(), [&](int32_t i, int32_t j, const TPointR& P) {
      m.SetValueOfMatrix(i, j, body->UvnitrStruktury(P) ? 1000 : 0);
    });
    return true;
  } catch (const std::exception& e) {
    Report(e);
    return false;
  }
}

void TCTStudy::VypocetSyntetickychMaticVsechRezu() {
  if (!Struktury) return;
  const int32_t n = GetNumberTrCT();
  // Return values are ignored, so a slice that fails keeps its previous matrix; null items are
  // skipped.
  for (int32_t i = 0; i < n; ++i) {
    if (TCTRez* r = Rezy.ItemAs<TCTRez>(i)) r->VypocetSyntetickeMaticeHustot(*Struktury);
  }
}
