#pragma once
// The leaf positions of a multileaf collimator for one beam or segment, the leaf geometry
// questions asked of them, and the openings the leaves leave inside a jaw field.
//
// Geometry: across the leaves the n rows are stacked without gaps along u, row 0 starting at
// u = -M/2 (M the sum of the row widths, as a loaded MLC derives MaxMLCField_Y); the
// beam's-eye-view coordinate is y = -u, so row 0 is at the top. Along the leaves the tip of bank 1
// in row i is at x = -TMLK.banks[0][i] and the tip of bank 2 at x = +TMLK.banks[1][i]: both are
// distances from the axis towards the leaf's own side.
// A jaw field (X1, X2, Y1, Y2) covers x from -X1 to X2 and u from -Y1 to Y2.
//
// The set refers to the machine's collimator without owning it; a loaded set has none until its
// owner assigns one. No locks: a set is used by one thread at a time.

#include "core/persistent.h"
#include "core/types.h"
#include "machines/mlc.h"
#include "machines/mlc_openings.h"

#include <memory>
#include <vector>

class TMLeaf : public TVemraObject {
 public:
  TMLC* MLC = nullptr;  // not owned
  PTMLK TMLK;           // banks[0]: bank 1, banks[1]: bank 2, one position per row, mm
  int32_t SHD = 1000;   // stored and copied only
  TPoziceVoziku PozVoz{kCarriageUnset, kCarriageUnset};  // carriage positions
  ArrayOfRPoints Hranice;  // an outline attached by other code; never stored
  double ECtv = 0;         // equivalent square of the shaped field, mm
  double vX1 = 0, vX2 = 0; // smallest X1 and largest X2 over the openings
  std::vector<TOtvor> Otvory;
  TRozmeryPole RP;         // the jaw field the openings were built for
  // Working values of the photon beam model: only held and reset here.
  double HSc_max = 0;
  int32_t Imax = 0;  // opening with the largest area; -1 after the openings are released
  TFunkceR FlPrfGap;
  double HSF_DS = 0, Tds = 0, SfDS = 0;
  TFunkceR Shifts;
  double Transmise = 0;
  double ParamKonvx = 0;  // tolerance in mm of the convexity flags of the opening outlines
  bool SaS = false;

  // A leaf set for the collimator with every leaf at 0 and the carriage unset.
  explicit TMLeaf(TMLC& NMLC);

  // Reads a record. A damaged record writes one error line and gives no leaf set.
  static std::unique_ptr<TMLeaf> Load(TStreamReader& F);
  // Writes the record (without the outline Hranice, which is never stored).
  void Save(TStreamWriter& F) const override;
  // A new set with the positions, carriage, outline and transmission; nothing on failure.
  // The source's openings and beam-model working values are reset afterwards.
  std::unique_ptr<TMLeaf> Kopie();

  // Outer edge of row i on the u axis, summed in single precision; 2147483648 without a
  // collimator. The bands are centred on the axis; an odd middle row spans half its width on
  // either side. O(rows) per call, O(1) while an EdgeTablePin is held.
  float VzdalenostListku(int32_t i) const;

  // While at least one pin on a leaf set is held, VzdalenostListku reads the edges from a table
  // of the very sums it would form, taken when the first pin was, instead of summing the widths
  // on every call. The holder (a sequencing run, which asks for the edges once per row and
  // segment) guarantees that the collimator's widths do not change meanwhile; a different
  // collimator or row count is noticed and summed as before. Pins nest; the table goes with
  // the last one. The pinned set must outlive the pin; one thread at a time, as the set.
  class EdgeTablePin {
   public:
    explicit EdgeTablePin(const TMLeaf& leaf);
    ~EdgeTablePin();
    EdgeTablePin(const EdgeTablePin&) = delete;
    EdgeTablePin& operator=(const EdgeTablePin&) = delete;

   private:
    const TMLeaf& leaf_;
  };

  // Row whose band holds the u coordinate y (beyond the bank: the outer row); -1 when none does
  // or without a collimator.
  int32_t GetIndexLisku(double y) const;
  // Bank (i) and row (j) of the first leaf tip within 0.1 mm of the x position; (-1, -1) if none.
  TIndexy IndexListku(double poz) const;
  // Reaches from the axis: Left on the X1 side, Right on X2, Bottom on Y1, Top on Y2.
  TRectR MaxMLCRect() const;
  TRectR MinMLCRect() const;
  // Smallest gap allowed between opposed leaves.
  double MinVzdalenostListku() const;
  // P (beam's-eye view) lies between the two tips of its row, closed on the bank-1 side.
  bool BodMeziListky(const TPointR& P) const;
  // Sets the leaves to shape the jaw rectangle: rows overlapping it open to the jaws, the others
  // closed at the X1 jaw with the smallest gap, all within the travel limits. Sets ECtv. The
  // openings are not rebuilt.
  bool MLCzPole(const TRozmeryPole& RP);
  // 0: row i overlaps the field across the leaves; 1: wholly on its negative u side; 2: wholly
  // on its positive side. A row that only touches a field edge is outside.
  int32_t LeafRowPositionToField(int32_t i, const TRozmeryPole& RP) const;

  // --- Openings ---
  // Releases the openings and resets the beam model's working values.
  void UvolniOtvory();
  // Builds Otvory for the jaw field VP from the leaf positions. Leaves Otvory empty when nothing
  // is open; never reports.
  void NaplnPodleTMLK(const TRozmeryPole& VP);
  // The opening of row i (i) and the nearest other opening (j); (-1, -1) without openings.
  TIndexy GetIndexy(int32_t i) const;
  TPointInMLC VzdalenostiBoduOdListku(const TPointR& P, int32_t il, const TOtvor& Otvor) const;
  bool BodUvnitrOtvoru(const TPointR& P, int32_t il, const TOtvor& Otvor) const;
  // Band of row a in y: X the upper edge, Y the lower edge.
  TPointR LeafBandEdges(int32_t a) const;
  // The outline of an opening (rows IndexyL); sets its Y1, Y2, X1 and X2.
  TBodyPlg BuildOpeningPolygon(TOtvor& Otvor) const;
  // The first vertex of the outline nearest to P and its distance; -1 and a zero vertex
  // without an outline.
  double NearestOpeningVertex(const TOtvor& Otvor, const TPointR& P, TVrPlg& V) const;
  // The y values, bottom to top, where the line x = P.X enters and leaves the opening.
  std::vector<float> OpeningLeafEdges(const TPointR& P, const TOtvor& Otvor) const;

 private:
  TMLeaf();  // bare: for loading and copying
  float Width(int32_t i) const { return MLC->GetSirkaListku(i); }
  float SummedEdge(int32_t i) const;

  // The pinned edges: the collimator and row count they were taken for. A copied set starts
  // without pins or table.
  struct EdgeTable {
    int32_t pins = 0;
    const TMLC* mlc = nullptr;
    int32_t rows = 0;
    std::vector<float> edges;
    EdgeTable() = default;
    EdgeTable(const EdgeTable&) {}
    EdgeTable& operator=(const EdgeTable&) { return *this; }
  };
  mutable EdgeTable edgeTable_;
};
