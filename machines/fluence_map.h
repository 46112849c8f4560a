#pragma once
// The fluence map: relative beam intensity over a rectangle of the beam's cross-section, a
// regular grid of cells with one value each.
//
// Geometry shared by every operation: cell [i][j] (row i, column j) has its centre at
// (MMRect.Left + (j + 0.5) * Grid.X, MMRect.Bottom + (i + 0.5) * Grid.Y); row 0 is the bottom
// row. The nearest cell of a coordinate rounds half-cells to the even index; the lower-centre
// cell is the one whose centre is the nearest at or below it.
//
// Reading values needs a map with values: such routines throw EVemraError on a map without any
// (one made by the default constructor, or loaded without values). Every routine that reads or
// writes cells throws EVemraError, before changing anything, on a map whose rows it reaches
// differ in length from row 0. A map of one row or one column reads as constant across that axis.

#include "core/persistent.h"
#include "core/types.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

class TXCanvas;

class TFluencniMapa : public TVemraObject {
 public:
  TRectR MMRect;  // Left and Bottom are the outer edges of cell [0][0], mm
  TRect PXRect;   // cell index bounds: Left 0, Bottom 0, Right columns - 1, Top rows - 1
  TPointR Grid;   // cell width and height, mm
  D2DoubleArr Mapa;  // values [row][column]

  // Create: no values, zero grid and rectangles; not initialised until loaded.
  TFluencniMapa();
  // Init over a field: X1 left, X2 right, Y1 top, Y2 bottom edge; square cells of NGrid mm. The
  // cells cover the field and may reach up to one cell beyond its right and top edges. Throws
  // EVemraError for a grid that is not positive or a field turned inside out.
  TFluencniMapa(const TRozmeryPole& RP, double NGrid);
  // Init over a rectangle with cells NGrid.X wide and NGrid.Y high; the same checks.
  TFluencniMapa(const TRectR& MMR, const TPointR& NGrid);
  // Init with aDim.Y rows and aDim.X columns of size aGrid, cell [0][0] from aOrig.
  TFluencniMapa(const TPointR& aOrig, const TPointR& aGrid, const T2Dim& aDim);

  // Reads the record. A record whose index rectangle cannot be real or has more than 65,536 rows
  // or columns, or whose cells would need more bytes than remain, throws EStreamError before
  // anything is allocated; the stored row count only tells whether values follow.
  static std::unique_ptr<TFluencniMapa> Load(TStreamReader& F);
  // Writes the record. The record has one grid step for both axes: a map with unequal cell width
  // and height is written without values (the map itself keeps them).
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TFluencniMapa> Copy() const;

  const TRectR& MMRect_p() const { return MMRect; }
  const TRect& PXRect_p() const { return PXRect; }
  const TPointR& Grid_p() const { return Grid; }
  const D2DoubleArr& Mapa_p() const { return Mapa; }
  void setMapa_p(D2DoubleArr m) { Mapa = std::move(m); }
  bool HasValues() const { return !Mapa.empty() && !Mapa[0].empty(); }

  // --- Writing values ---
  // The nearest cell of P, when P lies in MMRect (edges included) and the cell in the map.
  void UlozHodnotu(const TPointR& P, double Hodnota);
  void UlozHodnotu(int32_t i, int32_t j, double Hodnota);
  // Every cell whose centre lies in RR; a rectangle beyond one side still marks the edge cells.
  void UlozHodnotu(const TRectR& RR, double Hodnota);
  // The cells from the nearest cell of RR's lower-left corner to that of its upper-right corner,
  // clipped to the map, take F; nothing for a negative F.
  void ModifikaceFluencniMapy(const TRectR& RR, double F);
  void ModifikaceFluencniMapy(double w);  // every cell times w
  void Nulovani();
  void Normalizace(double NormH);  // divides by NormH when it is positive
  // Divides by the value at (0, 0) (1 when that is 0) and returns the divisor.
  float Renormalizace();
  // Adds w times the other map's value at each cell centre (floor 0); nothing without FM.
  void Add(const TFluencniMapa* FM, double w);
  void Hlazeni(int32_t Stupen);  // Stupen passes of a 3 x 3 mean, at least 0.005
  // Lowers isolated maxima more than V per cent above the next lower value to that value plus V
  // per cent. A failure writes one error line and leaves the map as far as it got.
  void EliminaceExtremnichHodnot(double V);
  void PrizpusobitFMGridu() {}  // the grid needs no adjustment

  // --- Reading values ---
  // The value at P, bilinear between cell centres and extrapolated beyond them, never below
  // transmise; outside the cell centres' area near the left and bottom edges and beyond the map
  // also never above the smallest corner cell.
  double NactiHodnotu(const TPointR& P, double transmise) const;
  double NactiHodnotu(int32_t i, int32_t j) const;  // indices limited to the map
  TPointR GetPoint(int32_t i, int32_t j) const;     // centre of cell [i][j]
  double BeamLetValue(const TPointR& P) const;      // nearest cell, indices limited to the map
  double BeamLetValue(double Px, double Py) const;  // nearest cell; 0 outside the map
  // Interpolated along x only within the nearest row; 0 outside MMRect and for values not above 0.
  double NactiHodnotuInterpolX(const TPointR& P) const;
  // Mean of the cells whose centres lie in RR; 0 for none or a negative mean.
  double NactiPrumerHodnot(const TRectR& RR) const;
  // The cell at P when positive, else the nearest positive neighbour in the direction Smer.
  double NejblizsiNenulova(const TPointR& P, TSmer Smer) const;

  // --- Statistics ---
  void GetMinMaxMapy(double& min, double& max) const;
  double GetAbsSumOfValues() const;  // a failure writes one error line
  double GetStatMax() const;         // mean of positive cells + 3 sigma above it; 0 without any
  double GetModus(int32_t PocBinu) const;  // centre of the fullest value class; -1 on failure
  double FrakceSvazkuMimoTelo() const;     // fraction of cells exactly 0

  // --- Profiles (x, value) in order of x ---
  TFunkceR Profil(double Y, double Step) const;
  TFunkceR Profil_LIY(double Y, double Step) const;
  // Along the line at angle uhel (radians) through the map, whole-millimetre samples.
  TFunkceR Profil(double uhel, double Y, double Step) const;

  // --- Drawing ---
  // 8-bit grey picture, one pixel per cell, scan line k showing row k, scaled from the smallest
  // to the largest cell. A null image for a map without values.
  QImage VytvoreniObjektuTBitmap() const;
  // The picture stretched over the map's rectangle times F_pole on the canvas.
  void Vykresleni(TXCanvas& Canvas, double F_pole) const;

 private:
  // The value at x in `row`, interpolated linearly between cell centres, never below 0.
  double InterpolXInRow(const std::vector<double>& row, double x) const;
  int32_t Rows() const { return int32_t(Mapa.size()); }
  int32_t Cols() const { return Mapa.empty() ? 0 : int32_t(Mapa[0].size()); }
  bool InMap(int32_t i, int32_t j) const { return i >= 0 && i < Rows() && j >= 0 && j < Cols(); }
  void RequireValues() const;
  // Values whose rows all have the length of row 0: for the routines that visit every cell.
  void RequireWholeRows() const;
  // Row i (an index of the map) has the length of row 0: for the routines that read a few cells,
  // once per sample of a dose calculation, so the check stays inline and the throw out of line.
  void RequireRowLength(size_t i) const {
    if (Mapa[i].size() != Mapa[0].size()) [[unlikely]] ThrowUnequalRows();
  }
  [[noreturn, gnu::cold, gnu::noinline]] static void ThrowUnequalRows();
  void Allocate(int64_t rows, int64_t cols);
  // Nearest-cell index of a coordinate along x or y.
  int32_t NearestColumn(double x) const;
  int32_t NearestRow(double y) const;
  // First and last column (row) whose centre lies in [lo, hi], with the edge rule of UlozHodnotu.
  void ColumnRange(double lo, double hi, int32_t& first, int32_t& last) const;
  void RowRange(double lo, double hi, int32_t& first, int32_t& last) const;
};

using ArrOfFM = std::vector<std::unique_ptr<TFluencniMapa>>;
