#include "core/image_matrix.h"

#include "core/error_output.h"
#include "core/numeric.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Nearest integer, halves to even, for values well inside +-2^51 (pixel arithmetic). Adding and
// subtracting 1.5 * 2^52 leaves the default rounding of the addition to do the work.
inline double RoundToEven(double x) {
  constexpr double kShift = 6755399441055744.0;
  return (x + kShift) - kShift;
}

// A rounded pixel value as stored: within 0..65535 (a NaN from a degenerate pixel size reads 0).
inline uint16_t ToWord(double r) {
  if (r >= 0 && r <= 65535) return uint16_t(r);
  return r > 65535 ? uint16_t(65535) : uint16_t(0);
}

// Pixel count along one axis for an extent and a pixel size; false when it is no sensible count.
bool CountFromExtent(double extent, double step, int32_t& count) {
  const double n = std::ceil(extent / step);
  if (!(n >= 0) || n > TCTMaticeObjekt::kMaxMatrixSide) return false;
  count = int32_t(n);
  return true;
}

bool CountsFromExtent(const TRectR& r, const TPointR& ps, int32_t& rows, int32_t& cols) {
  return CountFromExtent(r.Top - r.Bottom, ps.Y, rows) && CountFromExtent(r.Right - r.Left, ps.X, cols) &&
         int64_t(rows) * cols <= kMaxStoredCount;
}

TCTMatice ZeroMatrix(int32_t rows, int32_t cols) {
  if (rows <= 0) return {};
  return TCTMatice(size_t(rows), std::vector<uint16_t>(size_t(std::max(cols, 0)), 0));
}

// Index of the pixel containing a position along one axis, clamped into 0..count-1 (NaN gives 0).
inline int32_t ClampedIndex(double t, int32_t count) {
  if (!(t >= 0)) return 0;
  return t < count ? int32_t(t) : count - 1;
}

// One axis of a bilinear sample: the two neighbouring indices and the distance from the first.
struct AxisSample {
  int32_t i0 = 0, i1 = 0;
  double d = 0;
};

inline AxisSample SampleAxis(double v, double lo, double step, int32_t count) {
  AxisSample a;
  const int32_t i = ClampedIndex((v - lo) / step, count);
  if (i >= count - 1) {
    a.i0 = a.i1 = count - 1;
  } else {
    a.i0 = i;
    a.i1 = i + 1;
  }
  a.d = v - (lo + a.i0 * step);
  return a;
}

// Interpolates along x in the two rows, then along y, in this order of operations.
inline uint16_t Blend(const TCTMatice& m, const AxisSample& r, const AxisSample& c, double psx, double psy) {
  const auto& a = m[size_t(r.i0)];
  const auto& b = m[size_t(r.i1)];
  const double u = (double(a[size_t(c.i1)]) - a[size_t(c.i0)]) * c.d / psx + a[size_t(c.i0)];
  const double w = (double(b[size_t(c.i1)]) - b[size_t(c.i0)]) * c.d / psx + b[size_t(c.i0)];
  return ToWord(RoundToEven((w - u) * r.d / psy + u));
}

// Grey level of one value through a window (0..255, inverted in negative mode).
uint8_t WindowGrey(int64_t v, const TCTWindow& w) {
  const int64_t lo = w.LowLevel, hi = w.HighLevel;
  int32_t g;
  if (hi - lo < 1 || v < lo) {
    g = 0;
  } else if (v > hi) {
    g = 255;
  } else {
    g = int32_t(RoundToEven(double(v - lo) * (255.0 / double(hi - lo))));  // factor first, then product
  }
  return uint8_t(w.CTColorMode == negativ ? 255 - g : g);
}

// Grey level of every 16-bit value through a window, so a picture costs one look-up per pixel.
using GreyTable = std::array<uint8_t, 65536>;

void BuildGreyTable(const TCTWindow& w, GreyTable& t) {
  const int64_t lo = w.LowLevel, hi = w.HighLevel;
  if (hi - lo < 1) {
    t.fill(WindowGrey(0, w));
    return;
  }
  const int64_t first = std::clamp<int64_t>(lo, 0, 65536);    // values below it are under the window
  const int64_t last = std::clamp<int64_t>(hi, -1, 65535);    // values above it are over the window
  std::memset(t.data(), WindowGrey(lo - 1, w), size_t(first));
  for (int64_t v = first; v <= last; ++v) t[size_t(v)] = WindowGrey(v, w);
  if (last + 1 < 65536) std::memset(t.data() + last + 1, WindowGrey(hi + 1, w), size_t(65535 - last));
}

inline uint32_t Rgb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

using ColourScale = std::array<uint32_t, 256>;

struct Anchor { int g, r, gr, b; };

// Linear steps between given entries, rounded to the nearest level.
ColourScale InterpolatedScale(const std::array<Anchor, 9>& a) {
  ColourScale s{};
  for (size_t k = 0; k + 1 < a.size(); ++k) {
    const Anchor& p = a[k];
    const Anchor& q = a[k + 1];
    for (int g = p.g; g <= q.g; ++g) {
      const double f = double(g - p.g) / (q.g - p.g);
      s[size_t(g)] = Rgb(int(RoundToEven(p.r + f * (q.r - p.r))), int(RoundToEven(p.gr + f * (q.gr - p.gr))),
                         int(RoundToEven(p.b + f * (q.b - p.b))));
    }
  }
  return s;
}

const ColourScale& GreyScale() {
  static const ColourScale s = [] {
    ColourScale t{};
    for (int g = 0; g < 256; ++g) t[size_t(g)] = Rgb(g, g, g);
    return t;
  }();
  return s;
}

const ColourScale& RedScale() {
  static const ColourScale s = [] {
    ColourScale t{};
    for (int g = 0; g < 256; ++g) {
      const int green = g == 255 ? 255 : std::clamp(2 * (g - 128), 0, 255);
      t[size_t(g)] = Rgb(std::min(2 * g, 255), green, std::clamp(4 * (g - 191), 0, 255));
    }
    return t;
  }();
  return s;
}

const ColourScale& YellowScale() {
  static const ColourScale s = [] {
    static constexpr Anchor steps[] = {
        {0, 0, 0, 0},        {13, 96, 0, 80},     {26, 48, 48, 80},    {39, 48, 48, 112},  {51, 80, 80, 128},
        {64, 96, 96, 176},   {77, 112, 112, 192}, {90, 128, 128, 224}, {102, 48, 96, 48},  {115, 48, 144, 48},
        {128, 80, 192, 80},  {141, 64, 224, 64},  {153, 224, 224, 80}, {166, 208, 208, 96}, {179, 208, 176, 64},
        {192, 208, 144, 0},  {204, 192, 96, 0},   {217, 176, 48, 0},   {230, 255, 0, 0},   {243, 255, 255, 255},
    };
    ColourScale t{};
    size_t k = 0;
    for (int g = 0; g < 256; ++g) {
      while (k + 1 < std::size(steps) && g >= steps[k + 1].g) ++k;
      t[size_t(g)] = Rgb(steps[k].r, steps[k].gr, steps[k].b);
    }
    return t;
  }();
  return s;
}

const ColourScale& PurpleScale() {
  static const ColourScale s = InterpolatedScale({{{0, 0, 0, 0},
                                                   {32, 0, 65, 63},
                                                   {64, 1, 126, 127},
                                                   {96, 65, 63, 191},
                                                   {128, 128, 0, 255},
                                                   {160, 191, 64, 128},
                                                   {192, 255, 128, 0},
                                                   {224, 255, 192, 129},
                                                   {255, 255, 255, 255}}});
  return s;
}

const ColourScale& CyanScale() {
  static const ColourScale s = InterpolatedScale({{{0, 0, 0, 0},
                                                   {32, 0, 0, 63},
                                                   {64, 0, 0, 125},
                                                   {96, 32, 0, 188},
                                                   {128, 116, 17, 97},
                                                   {160, 217, 77, 0},
                                                   {192, 255, 137, 65},
                                                   {224, 255, 198, 159},
                                                   {255, 255, 255, 255}}});
  return s;
}

const ColourScale& BlueScale() {
  static const ColourScale s = [] {
    ColourScale t{};
    for (int g = 0; g < 256; ++g) t[size_t(g)] = g <= 128 ? Rgb(0, 0, std::min(2 * g, 255)) : Rgb(2 * (g - 128), 0, 255);
    return t;
  }();
  return s;
}

const ColourScale& ScaleForColour(TColor c) {
  switch (c) {
    case 255: return RedScale();
    case 65535: return YellowScale();
    case 8388736: return PurpleScale();
    case 16776960: return CyanScale();
    case 16711680: return BlueScale();
    default: return GreyScale();
  }
}

// Sliding minimum (Keep = std::less) or maximum (std::greater) over a window of +-d samples, cut at
// both ends, with a monotonic queue of sample indices: O(n) per line whatever the reach.
template <class Keep>
void SlidingExtreme(const uint16_t* in, ptrdiff_t inStride, int32_t n, int32_t d, uint16_t* out, ptrdiff_t outStride,
                    std::vector<int32_t>& queue) {
  Keep keep;
  queue.resize(size_t(n));
  size_t head = 0, tail = 0;
  int32_t next = 0;  // next sample to enter the window
  for (int32_t k = 0; k < n; ++k) {
    for (const int32_t last = std::min(n - 1, k + d); next <= last; ++next) {
      const uint16_t v = in[next * inStride];
      while (tail > head && !keep(in[queue[tail - 1] * inStride], v)) --tail;
      queue[tail++] = next;
    }
    while (queue[head] < k - d) ++head;
    out[k * outStride] = in[queue[head] * inStride];
  }
}

}  // namespace

// --- Construction ------------------------------------------------------------------------

TCTMaticeObjekt::TCTMaticeObjekt(const TRectR& MMRect, const TPointR& PS) : ZarMM(MMRect), PixelSize(PS) {
  int32_t rows = 0, cols = 0;
  if (!CountsFromExtent(MMRect, PS, rows, cols)) {
    throw EVemraError("Image extent " + std::to_string(MMRect.Right - MMRect.Left) + " x " +
                      std::to_string(MMRect.Top - MMRect.Bottom) + " mm with pixel size " + std::to_string(PS.X) +
                      " x " + std::to_string(PS.Y) + " mm gives no valid pixel count");
  }
  ZarMM.Right = ZarMM.Left + cols * PS.X;
  ZarMM.Top = ZarMM.Bottom + rows * PS.Y;
  MaxCT = kNewImageMaxCT;
  Matice = ZeroMatrix(rows, cols);
}

TCTMaticeObjekt::TCTMaticeObjekt(const TRectR& MMRect, const TPointR& PS, const TPoint& RozMat)
    : ZarMM(MMRect), PixelSize(PS) {
  if (RozMat.X < 0 || RozMat.Y < 0 || RozMat.X > kMaxMatrixSide || RozMat.Y > kMaxMatrixSide ||
      int64_t(RozMat.X) * RozMat.Y > kMaxStoredCount) {
    throw EVemraError("Image size " + std::to_string(RozMat.X) + " x " + std::to_string(RozMat.Y) + " is invalid");
  }
  MaxCT = kNewImageMaxCT;
  Matice = ZeroMatrix(RozMat.Y, RozMat.X);
}

std::unique_ptr<TCTMaticeObjekt> TCTMaticeObjekt::VytvorCTMaticiObjektZBitmapy(TTypCTMatice TM, const QImage& Bitmapa) {
  const int32_t rows = Bitmapa.height(), cols = Bitmapa.width();
  auto o = std::make_unique<TCTMaticeObjekt>(TRectR{0, double(rows), double(cols), 0}, TPointR{1, 1}, TPoint{cols, rows});
  int32_t bytes = 0;
  switch (Bitmapa.depth()) {
    case 8: bytes = 1; break;
    case 24: bytes = 3; break;
    case 32: bytes = 4; break;
    default: break;
  }
  if (bytes > 0) {
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* line = Bitmapa.constScanLine(r);
      auto& row = o->Matice[size_t(r)];
      for (int32_t c = 0; c < cols; ++c) {
        int32_t sum = 0;
        for (int32_t k = 0; k < bytes; ++k) sum += line[c * bytes + k];
        row[size_t(c)] = uint16_t(sum / bytes);
      }
    }
  }
  if (TM == CTM_NMR) {
    for (auto& row : o->Matice)
      for (auto& v : row) v = uint16_t(v + 1000);
  }
  o->RenormalizaceCTMatice(TM);
  return o;
}

// --- Stream record -------------------------------------------------------------------------

std::unique_ptr<TCTMaticeObjekt> TCTMaticeObjekt::Load(TStreamReader& F) {
  auto o = std::make_unique<TCTMaticeObjekt>();
  F.read(o->ZarMM.Left);
  F.read(o->ZarMM.Top);
  F.read(o->ZarMM.Right);
  F.read(o->ZarMM.Bottom);
  F.read(o->PixelSize.X);
  F.read(o->PixelSize.Y);
  F.readEnum8(o->CTWindow.CTColorMode);
  uint8_t padding[3];
  F.readRaw(padding, sizeof padding);
  F.read(o->CTWindow.LowLevel);
  F.read(o->CTWindow.HighLevel);
  F.read(o->MaxCT);
  int32_t rows = 0;
  F.read(rows);
  if (rows > 0) {
    int32_t cols = 0;
    F.read(cols);
    if (cols < 0 || rows > kMaxMatrixSide || cols > kMaxMatrixSide) {
      throw EStreamError("Image matrix of " + std::to_string(rows) + " rows and " + std::to_string(cols) +
                         " columns is impossible");
    }
    if (cols > 0) F.checkedCount(int64_t(rows) * cols, sizeof(uint16_t));
    o->Matice = ZeroMatrix(rows, cols);
    if (cols > 0) {
      for (auto& row : o->Matice) F.readRaw(row.data(), row.size() * sizeof(uint16_t));
    }
  }
  return o;
}

void TCTMaticeObjekt::Save(TStreamWriter& F) const {
  F.write(ZarMM.Left);
  F.write(ZarMM.Top);
  F.write(ZarMM.Right);
  F.write(ZarMM.Bottom);
  F.write(PixelSize.X);
  F.write(PixelSize.Y);
  F.writeEnum8(CTWindow.CTColorMode);
  F.writeZeros(3);
  F.write(CTWindow.LowLevel);
  F.write(CTWindow.HighLevel);
  F.write(MaxCT);
  const int32_t rows = Rows(), cols = Columns();
  F.write(rows);
  if (rows > 0) {
    F.write(cols);
    if (cols > 0) {
      for (const auto& row : Matice) F.writeRaw(row.data(), row.size() * sizeof(uint16_t));
    }
  }
}

std::unique_ptr<TCTMaticeObjekt> TCTMaticeObjekt::Copy() const {
  auto c = std::make_unique<TCTMaticeObjekt>();
  c->ZarMM = ZarMM;
  c->PixelSize = PixelSize;
  int32_t rows = 0, cols = 0;
  if (CountsFromExtent(ZarMM, PixelSize, rows, cols)) {
    c->ZarMM.Right = ZarMM.Left + cols * PixelSize.X;
    c->ZarMM.Top = ZarMM.Bottom + rows * PixelSize.Y;
  }
  c->CTWindow = CTWindow;
  c->MaxCT = MaxCT;
  c->Matice = CopyCTMatice(Matice);
  return c;
}

std::unique_ptr<TCTMaticeObjekt> TCTMaticeObjekt::NovaCTMatice(const TPointR& PxSz, const TRectR& Rect) const {
  auto n = std::make_unique<TCTMaticeObjekt>(Rect, PxSz);
  for (size_t i = 0; i < n->Matice.size(); ++i) {
    auto& row = n->Matice[i];
    const double y = Rect.Bottom + double(i) * PxSz.Y;
    for (size_t j = 0; j < row.size(); ++j) row[j] = GetValueOfMatrix(TPointR{Rect.Left + double(j) * PxSz.X, y});
  }
  return n;
}

// --- Properties and size -------------------------------------------------------------------

void TCTMaticeObjekt::SetMMRect(const TRectR& Rect) {
  ZarMM = Rect;
  const int32_t rows = Rows(), cols = Columns();
  if (rows > 0 && cols > 0) {
    PixelSize.X = (Rect.Right - Rect.Left) / cols;
    PixelSize.Y = (Rect.Top - Rect.Bottom) / rows;
  }
}

void TCTMaticeObjekt::SetPixelSize_p(const TPointR& PS) {
  if (PixelSize.X != 0) {
    const double f = PS.X / PixelSize.X;
    ZarMM.Left *= f;
    ZarMM.Right *= f;
  }
  if (PixelSize.Y != 0) {
    const double f = PS.Y / PixelSize.Y;
    ZarMM.Bottom *= f;
    ZarMM.Top *= f;
  }
  PixelSize = PS;
}

TSize TCTMaticeObjekt::RozmeryMatice() const { return TSize{Columns(), Rows()}; }

int64_t TCTMaticeObjekt::PocetBoduMatice() const { return int64_t(Rows()) * Columns(); }

TRect TCTMaticeObjekt::GetPixelRect() const {
  if (Matice.empty()) return {};
  return TRect{0, Rows() - 1, Columns() - 1, 0};
}

// --- Pixels --------------------------------------------------------------------------------

void TCTMaticeObjekt::VynulovaniMatice() {
  for (auto& row : Matice) std::fill(row.begin(), row.end(), uint16_t(0));
}

uint16_t TCTMaticeObjekt::GetValueOfMatrix(int32_t i, int32_t j) const {
  if (i < 0 || j < 0 || i >= Rows()) return 0;
  const auto& row = Matice[size_t(i)];
  return size_t(j) < row.size() ? row[size_t(j)] : uint16_t(0);
}

uint16_t TCTMaticeObjekt::GetValueOfMatrix(const TPointR& P) const {
  const int32_t rows = Rows(), cols = Columns();
  if (rows == 0 || cols == 0 || !ZarMM.Contains(P)) return 0;
  const int32_t i = ClampedIndex((P.Y - ZarMM.Bottom) / PixelSize.Y, rows);
  const int32_t j = ClampedIndex((P.X - ZarMM.Left) / PixelSize.X, cols);
  return Matice[size_t(i)][size_t(j)];
}

uint16_t TCTMaticeObjekt::BilinearniTransformace(const TPointR& P) const {
  const int32_t rows = Rows(), cols = Columns();
  if (rows == 0 || cols == 0 || !ZarMM.Contains(P)) return 0;
  return Blend(Matice, SampleAxis(P.Y, ZarMM.Bottom, PixelSize.Y, rows), SampleAxis(P.X, ZarMM.Left, PixelSize.X, cols),
               PixelSize.X, PixelSize.Y);
}

uint16_t TCTMaticeObjekt::GetValueOfMatrix_interpol(const TPointR& P) const {
  const int32_t rows = Rows(), cols = Columns();
  if (rows == 0 || cols == 0 || !ZarMM.Contains(P)) return 0;
  const double fr = (P.Y - ZarMM.Bottom) / PixelSize.Y;
  const double fc = (P.X - ZarMM.Left) / PixelSize.X;
  int32_t i0 = ClampedIndex(fr, rows), j0 = ClampedIndex(fc, cols), i1 = i0 + 1, j1 = j0 + 1;
  double tr = fr - i0, tc = fc - j0;
  if (i0 >= rows - 1) {
    i1 = i0;
    tr = 0;
  }
  if (j0 >= cols - 1) {
    j1 = j0;
    tc = 0;
  }
  const auto& a = Matice[size_t(i0)];
  const auto& b = Matice[size_t(i1)];
  const double left = a[size_t(j0)] + (double(b[size_t(j0)]) - a[size_t(j0)]) * tr;
  const double right = a[size_t(j1)] + (double(b[size_t(j1)]) - a[size_t(j1)]) * tr;
  return ToWord(RoundToEven(left + (right - left) * tc));
}

void TCTMaticeObjekt::SetValueOfMatrix(int32_t i, int32_t j, uint16_t CTNumber) {
  if (i < 0 || j < 0 || i >= Rows()) return;
  auto& row = Matice[size_t(i)];
  if (size_t(j) < row.size()) row[size_t(j)] = CTNumber;
}

void TCTMaticeObjekt::SetValueOfMatrix(const TPointR& P, uint16_t CTNumber) {
  // Truncation toward zero without an extent test: a point less than a pixel below or left of
  // the extent still lands on the edge pixel.
  const double ti = (P.Y - ZarMM.Bottom) / PixelSize.Y;
  const double tj = (P.X - ZarMM.Left) / PixelSize.X;
  if (ti > -1 && ti < Rows() && tj > -1 && tj < Columns()) SetValueOfMatrix(int32_t(ti), int32_t(tj), CTNumber);
}

TPointR TCTMaticeObjekt::GetPointZIndexu(int32_t i, int32_t j) const {
  return TPointR{ZarMM.Left + j * PixelSize.X, ZarMM.Bottom + i * PixelSize.Y};
}

void TCTMaticeObjekt::SpoctiMaxCT() {
  int32_t m = INT32_MIN;
  for (const auto& row : Matice)
    if (!row.empty()) m = std::max<int32_t>(m, *std::max_element(row.begin(), row.end()));
  MaxCT = m;
}

int32_t TCTMaticeObjekt::SpoctiMinCT() const {
  int32_t m = INT32_MAX;
  for (const auto& row : Matice)
    if (!row.empty()) m = std::min<int32_t>(m, *std::min_element(row.begin(), row.end()));
  return m;
}

// --- Display -------------------------------------------------------------------------------

uint8_t TCTMaticeObjekt::GetOdstinSedi(uint16_t CTNumber) const { return WindowGrey(CTNumber, CTWindow); }

uint8_t TCTMaticeObjekt::GetOdstinSedi(const TPointR& P) const {
  if (!ZarMM.Contains(P)) return 0;
  const uint16_t v = GetValueOfMatrix(P);
  if (v == 0) return CTWindow.CTColorMode == negativ ? 255 : 0;  // empty pixels stay black
  return GetOdstinSedi(v);
}

QImage TCTMaticeObjekt::Vytvor8bitBmp() const {
  const int32_t rows = Rows(), cols = Columns();
  QImage img(cols, rows, QImage::Format_Grayscale8);
  if (img.isNull()) return img;
  GreyTable grey;
  BuildGreyTable(CTWindow, grey);
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* line = img.scanLine(r);
    const uint16_t* src = Matice[size_t(r)].data();
    for (int32_t c = 0; c < cols; ++c) line[c] = grey[src[c]];
  }
  return img;
}

uint32_t PictureColourOfGrey(TColor Clr, uint8_t Grey) { return ScaleForColour(Clr)[Grey]; }

QImage TCTMaticeObjekt::VytvorBitmapu(TColor Clr, bool Mirroring) const {
  const int32_t rows = Rows(), cols = Columns();
  QImage img(cols, rows, QImage::Format_RGB32);
  if (img.isNull()) return img;
  GreyTable grey;
  BuildGreyTable(CTWindow, grey);
  const ColourScale& colours = ScaleForColour(Clr);
  for (int32_t r = 0; r < rows; ++r) {
    auto* line = reinterpret_cast<uint32_t*>(img.scanLine(r));
    const uint16_t* src = Matice[size_t(Mirroring ? rows - 1 - r : r)].data();
    for (int32_t c = 0; c < cols; ++c) line[c] = colours[grey[src[c]]];
  }
  return img;
}

QByteArray TCTMaticeObjekt::GetRadekMatice(TypMatice, int32_t i, float Resc_a, float Resc_b, bool Zrcadleni) const {
  if (!std::isfinite(Resc_a) || Resc_a == 0) throw EVemraError("Rescale slope must be a finite non-zero number");
  const int32_t cols = Columns();
  QByteArray out(qsizetype(2) * cols, '\0');
  for (int32_t j = 0; j < cols; ++j) {
    const double p = GetValueOfMatrix(i, j);
    int64_t s = Round64((p - 1000.0 - double(Resc_b)) / double(Resc_a));
    if (s < 0) s = std::max<int64_t>(Round64(p / double(Resc_a)), 0);
    const qsizetype at = 2 * qsizetype(Zrcadleni ? cols - 1 - j : j);
    out[at] = char(uint8_t(s & 0xFF));
    out[at + 1] = char(uint8_t((s >> 8) & 0xFF));
  }
  return out;
}

// --- Geometric operations ------------------------------------------------------------------

void TCTMaticeObjekt::Zrcadleni(char MirrorAxis) {
  if (MirrorAxis == 'Y' || MirrorAxis == 'y') {
    for (auto& row : Matice) std::reverse(row.begin(), row.end());
    const double l = ZarMM.Left;
    ZarMM.Left = -ZarMM.Right;
    ZarMM.Right = -l;
  } else {
    std::reverse(Matice.begin(), Matice.end());
    const double t = ZarMM.Top;
    ZarMM.Top = -ZarMM.Bottom;
    ZarMM.Bottom = -t;
  }
}

void TCTMaticeObjekt::RotaceCTMatice(double Uhel) {
  const int32_t rows = Rows(), cols = Columns();
  TCTMatice out = ZeroMatrix(rows, cols);
  const double c = std::cos(Uhel), s = std::sin(Uhel);
  for (int32_t i = 0; i < rows; ++i) {
    const double y = ZarMM.Bottom + i * PixelSize.Y;
    auto& row = out[size_t(i)];
    for (int32_t j = 0; j < cols; ++j) {
      const double x = ZarMM.Left + j * PixelSize.X;
      row[size_t(j)] = BilinearniTransformace(TPointR{x * c - y * s, x * s + y * c});
    }
  }
  Matice = std::move(out);
  SpoctiMaxCT();
}

// Resamples this image on a grid whose rows and columns sit at the given positions; positions
// outside the extent read 0. Both the shift and the change of resolution sample such a grid.
static TCTMatice SampleGrid(const TCTMaticeObjekt& m, const std::vector<double>& ys, const std::vector<double>& xs) {
  const int32_t rows = m.Rows(), cols = m.Columns();
  TCTMatice out = ZeroMatrix(int32_t(ys.size()), int32_t(xs.size()));
  if (rows == 0 || cols == 0) return out;
  const TRectR& e = m.ZarMM;
  std::vector<AxisSample> cs(xs.size());
  std::vector<char> cin(xs.size());
  for (size_t j = 0; j < xs.size(); ++j) {
    cin[j] = e.Left <= xs[j] && xs[j] <= e.Right;
    if (cin[j]) cs[j] = SampleAxis(xs[j], e.Left, m.PixelSize.X, cols);
  }
  for (size_t i = 0; i < ys.size(); ++i) {
    if (!(e.Bottom <= ys[i] && ys[i] <= e.Top)) continue;
    const AxisSample r = SampleAxis(ys[i], e.Bottom, m.PixelSize.Y, rows);
    auto& row = out[i];
    for (size_t j = 0; j < xs.size(); ++j)
      if (cin[j]) row[j] = Blend(m.Matice, r, cs[j], m.PixelSize.X, m.PixelSize.Y);
  }
  return out;
}

void TCTMaticeObjekt::PosunCTMatice(const TPointR& Shf) {
  std::vector<double> ys(static_cast<size_t>(Rows())), xs(static_cast<size_t>(Columns()));
  for (size_t i = 0; i < ys.size(); ++i) ys[i] = ZarMM.Bottom + double(i) * PixelSize.Y + Shf.Y;
  for (size_t j = 0; j < xs.size(); ++j) xs[j] = ZarMM.Left + double(j) * PixelSize.X + Shf.X;
  Matice = SampleGrid(*this, ys, xs);
  SpoctiMaxCT();
}

void TCTMaticeObjekt::ZmenaRozliseni(int32_t NRozliseni) {
  const int32_t rows = Rows(), cols = Columns();
  if (std::max(rows, cols) == NRozliseni) return;
  if (NRozliseni < 1 || NRozliseni > kMaxMatrixSide || int64_t(NRozliseni) * NRozliseni > kMaxStoredCount) {
    throw EVemraError("Image cannot be resampled to " + std::to_string(NRozliseni) + " pixels a side");
  }
  // The new pixels span the longer side in millimetres: with pixels that are not square the side
  // of more pixels can be the shorter one, and spanning it would cut the rest of the image off.
  // An extent given backwards takes the side of more pixels, refused below when that one is.
  const double width = ZarMM.Right - ZarMM.Left, height = ZarMM.Top - ZarMM.Bottom;
  const double side = width > 0 && height > 0 ? std::max(width, height) : cols >= rows ? width : height;
  const double d = std::nearbyint(10000.0 * side / NRozliseni) / 10000.0;  // to 0.0001 mm
  // Without pixels there is nothing to misplace: the result is N x N zeros whatever d is.
  if (!(d > 0) && rows > 0 && cols > 0) {
    throw EVemraError("Image extent of " + std::to_string(side) + " mm gives no pixel size for " +
                      std::to_string(NRozliseni) + " pixels a side");
  }
  // Both grids are read at their pixel centres, where every writer and every conversion puts a
  // pixel: new pixel k lies at Bottom + (k + 1/2) d and reads the old grid at the fractional index
  // (k + 1/2) d / step - 1/2, linearly between its two neighbours; within the outer half pixel
  // of the old grid the edge pixel's value holds, and beyond the old extent the new pixel is 0.
  struct CentreSample {
    bool inside = false;
    int32_t i0 = 0, i1 = 0;
    double f = 0;  // weight of i1
  };
  const auto axis = [&](double lo, double hi, double step, int32_t count) {
    std::vector<CentreSample> out(static_cast<size_t>(NRozliseni));
    for (int32_t k = 0; k < NRozliseni && count > 0; ++k) {
      const double offset = (k + 0.5) * d;
      CentreSample& c = out[size_t(k)];
      c.inside = lo + offset <= hi;
      if (!c.inside) continue;
      const double t = std::clamp(offset / step - 0.5, 0.0, double(count - 1));
      c.i0 = int32_t(std::floor(t));
      c.i1 = std::min(c.i0 + 1, count - 1);
      c.f = t - c.i0;
    }
    return out;
  };
  const std::vector<CentreSample> ys = axis(ZarMM.Bottom, ZarMM.Top, PixelSize.Y, rows);
  const std::vector<CentreSample> xs = axis(ZarMM.Left, ZarMM.Right, PixelSize.X, cols);
  TCTMatice out = ZeroMatrix(NRozliseni, NRozliseni);
  for (size_t i = 0; i < ys.size(); ++i) {
    const CentreSample& r = ys[i];
    if (!r.inside) continue;
    const auto& a = Matice[size_t(r.i0)];
    const auto& b = Matice[size_t(r.i1)];
    for (size_t j = 0; j < xs.size(); ++j) {
      const CentreSample& c = xs[j];
      if (!c.inside) continue;
      // Along x in the two rows, then along y, as every bilinear read of an image does.
      const double u = (double(a[size_t(c.i1)]) - a[size_t(c.i0)]) * c.f + a[size_t(c.i0)];
      const double w = (double(b[size_t(c.i1)]) - b[size_t(c.i0)]) * c.f + b[size_t(c.i0)];
      out[i][j] = ToWord(RoundToEven((w - u) * r.f + u));
    }
  }
  PixelSize = TPointR{d, d};
  Matice = std::move(out);
}

void TCTMaticeObjekt::VytvoreniMaticeAHE(int32_t AHEDelta) {
  const int32_t rows = Rows(), cols = Columns();
  if (rows == 0 || cols == 0) return;
  const int32_t d = std::max(AHEDelta, 0);  // a negative reach would leave every neighbourhood empty
  // Neighbourhood minimum and maximum, separably: along each row, then down each column.
  const size_t n = size_t(rows) * size_t(cols);
  std::vector<uint16_t> rowMin(n), rowMax(n), lo(n), hi(n);
  std::vector<int32_t> queue;
  for (int32_t r = 0; r < rows; ++r) {
    const size_t at = size_t(r) * size_t(cols);
    const uint16_t* src = Matice[size_t(r)].data();
    SlidingExtreme<std::less<uint16_t>>(src, 1, cols, d, &rowMin[at], 1, queue);
    SlidingExtreme<std::greater<uint16_t>>(src, 1, cols, d, &rowMax[at], 1, queue);
  }
  for (int32_t c = 0; c < cols; ++c) {
    SlidingExtreme<std::less<uint16_t>>(&rowMin[size_t(c)], cols, rows, d, &lo[size_t(c)], cols, queue);
    SlidingExtreme<std::greater<uint16_t>>(&rowMax[size_t(c)], cols, rows, d, &hi[size_t(c)], cols, queue);
  }
  TCTMatice out = ZeroMatrix(rows, cols);
  for (int32_t r = 0; r < rows; ++r) {
    const auto& src = Matice[size_t(r)];
    auto& dst = out[size_t(r)];
    for (int32_t c = 0; c < cols; ++c) {
      const size_t at = size_t(r) * size_t(cols) + size_t(c);
      const int32_t l = lo[at], h = hi[at], range = h - l;
      if (range <= 0) {
        dst[size_t(c)] = uint16_t(h);
        continue;
      }
      // Stretch the local range [l, h] to [l - range, h + range], cut at 0 below.
      const int32_t a = std::max(0, l - range), b = h + range;
      const float m = float(double(b - a) / range);
      const float o = float(double(a) - double(m) * l);
      dst[size_t(c)] = ToWord(RoundToEven(double(m) * src[size_t(c)] + double(o)));
    }
  }
  Matice = std::move(out);
}

// The range of sample numbers k of a segment whose point A + (k / N) * (B - A) may land on the
// image along one axis, where the point's pixel coordinate u = (a + (k / N) * d - lo) / step
// must lie within (-1, cells). Widened by `margin` samples for the rounding of this estimate;
// every point visited is tested exactly again when it is set.
struct SampleRange {
  int64_t first = 0, last = -1;
};

static SampleRange AxisSamples(double a, double d, double lo, double step, int32_t cells, int64_t N, int64_t margin) {
  const double u0 = (a - lo) / step, du = d / step;
  SampleRange r;
  if (!std::isfinite(u0) || std::isnan(du)) return r;  // no pixel size on this axis: nothing lands
  if (du == 0) {
    if (u0 > -1 && u0 < cells) r = {0, N};
    return r;
  }
  double ta = (-1 - u0) / du, tb = (cells - u0) / du;
  if (ta > tb) std::swap(ta, tb);
  const double n = double(N), m = double(margin);
  const double k0 = std::clamp(std::floor(ta * n) - m, 0.0, n);
  const double k1 = std::clamp(std::ceil(tb * n) + m, 0.0, n);
  if (!(k0 <= k1)) return r;
  return {int64_t(k0), int64_t(k1)};
}

void TCTMaticeObjekt::VypaleniUseckyDoCTMatice(const TPointR& A, const TPointR& B, uint16_t CTValue) {
  // n = trunc(|AB|) and the points k = 0 .. n + 1, at most 1 mm apart. Only the points that can
  // land on the image are visited, so a segment reaching far outside ends as fast as its part
  // inside, and burns exactly the pixels the whole walk would.
  const double len = std::hypot(B.X - A.X, B.Y - A.Y);
  if (!std::isfinite(A.X) || !std::isfinite(A.Y) || !std::isfinite(B.X) || !std::isfinite(B.Y) ||
      !std::isfinite(len) || len >= 0x1p62) {
    ReportClassError("TCTMaticeObjekt", "VypaleniUseckyDoCTMatice",
                     "Segment (" + std::to_string(A.X) + ", " + std::to_string(A.Y) + ") - (" + std::to_string(B.X) +
                         ", " + std::to_string(B.Y) + ") cannot be burnt into the image");
    return;
  }
  const int32_t rows = Rows(), cols = Columns();
  if (rows == 0 || cols == 0) return;
  const int64_t N = int64_t(len) + 1;  // n + 1
  // The estimate of each range is off by a few rounding units of the coordinates involved,
  // counted in samples.
  const double scale = std::fabs(A.X) + std::fabs(A.Y) + std::fabs(B.X) + std::fabs(B.Y) + std::fabs(ZarMM.Left) +
                       std::fabs(ZarMM.Bottom);
  const double spread = 1e-13 * double(N) * (1 + scale / std::max(len, 1.0));
  const int64_t margin = 2 + int64_t(std::min(std::ceil(spread), double(N)));
  const SampleRange x = AxisSamples(A.X, B.X - A.X, ZarMM.Left, PixelSize.X, cols, N, margin);
  const SampleRange y = AxisSamples(A.Y, B.Y - A.Y, ZarMM.Bottom, PixelSize.Y, rows, N, margin);
  int64_t first = std::max(x.first, y.first), last = std::min(x.last, y.last);
  // A point that does not move in pixels along either axis (an infinite pixel size) lands on
  // the same pixel for every k: one visit burns it.
  if (std::isinf(PixelSize.X) && std::isinf(PixelSize.Y)) last = std::min(last, first);
  for (int64_t k = first; k <= last; ++k) {
    const double t = double(k) / double(N);
    SetValueOfMatrix(TPointR{A.X + t * (B.X - A.X), A.Y + t * (B.Y - A.Y)}, CTValue);
  }
}

// --- Windows -------------------------------------------------------------------------------

void TCTMaticeObjekt::RenormalizaceCTMatice(TTypCTMatice TM) {
  SpoctiMaxCT();
  if (MaxCT > 0) {
    const int32_t k = 2000 / MaxCT;
    if (k > 1) {
      for (auto& row : Matice)
        for (auto& v : row) v = uint16_t(v * k);
      MaxCT *= k;
    }
  }
  NastavSirokeOkno(TM, -1);
}

void TCTMaticeObjekt::NastavSirokeOkno(TTypCTMatice TM, int32_t SuperMax) {
  if (SuperMax == -1) {
    SpoctiMaxCT();
    CTWindow.HighLevel = MaxCT;
  } else {
    CTWindow.HighLevel = SuperMax;
  }
  CTWindow.LowLevel = TM == CTM_NMR ? 1000 : 0;
}

void TCTMaticeObjekt::NastavStandardniOkno(TTypCTMatice TM, const QString& cast) {
  auto set = [this](int32_t lo, int32_t hi) {
    CTWindow.LowLevel = lo;
    CTWindow.HighLevel = hi;
  };
  switch (TM) {
    case CTM_NMR: set(1000, 2000); break;
    case CTM_PET: set(500, 13000); break;
    case CTM_Port: set(700, 1200); break;
    case CTM_DRR:
    case CTM_Sim: set(300, 2000); break;
    case CTM_R:
    case CTM_AHE:
    case CTM_Paint:
      if (cast.isEmpty() || cast == u"telo") set(800, 1200);
      else if (cast == u"plice") set(0, 1540);
      else if (cast == u"mozek") set(860, 1240);
      else if (cast == u"kosti") set(340, 4000);
      break;
  }
}
