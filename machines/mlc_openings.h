#pragma once
// Records of the openings that the leaves leave inside a jaw field, and of the relation of one
// point to a leaf row. The routines that build and read them are members of TMLeaf
// (machines/leaf_positions.h) and live in machines/mlc_openings.cpp.

#include "core/types.h"

#include <vector>

// One vertex of an opening's outline; Konx: the corner is convex.
struct TVrPlg {
  TPointR P;
  bool Konx = false;
};
using TBodyPlg = std::vector<TVrPlg>;

// One opening: a run of neighbouring open leaf rows inside the jaw field.
struct TOtvor {
  double Plocha = 0;  // area inside the field, mm2
  double Ctv = 0;     // set by the photon beam model
  TIndexy IndexyL;    // first (i) and last (j) leaf row
  double RelHSF = 0;  // set by the photon beam model
  TFunkceR FlPrfMLC;  // set by the photon beam model
  TBodyPlg BodyPlg;   // outline, left side from the top down, then right side from the bottom up
  double Y1 = 0;      // top of the opening (largest y)
  double Y2 = 0;      // bottom of the opening (smallest y)
  double X1 = 0;      // x of the bank-1 tip farthest left over the rows, not clipped by a jaw
  double X2 = 0;      // x of the bank-2 tip farthest right over the rows, not clipped
  double Sh = 0;      // set by the photon beam model
};

// Leaf positions of a row; y1 and y2 are not computed.
struct TPozL {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// Under bank 1, under bank 2.
struct TRada {
  bool _1 = false, _2 = false;
};

// How a point lies relative to one leaf row and one opening.
struct TPointInMLC {
  TPozL PozL;
  double XD[2] = {0, 0};  // first and second distance along the leaves
  double YD[2] = {0, 0};  // first and second distance across the leaves
  TVrPlg Q;               // the opening's vertex nearest to the point
  double Dmin = -1;       // distance to Q when it counts, else -1
  TRada Rada;
  bool P_podListkem = false;  // under a leaf, not strictly between the tips
  bool PodClonouY = false;
  bool PodClonouX = false;
  bool PodBackUpCln = false;
  double MmL = 0;  // the row's gap
  TShf Shf;        // how far each leaf is pulled back behind its back-up jaw
  bool ListSv = false;  // the row counts as a closed pair
  TIndexy IndOtv;       // not computed
  bool err = false;     // the relation could not be established
};
