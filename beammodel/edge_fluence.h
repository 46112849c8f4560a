#pragma once
// The relative fluence that the four collimator edges of a photon field leave at a point, read
// from the model's fitted edge profiles. The profiles and their shifts are assembled once per
// field; the factor is then read at each point without touching the model, so worker threads
// may share one model.
//
// A field here is given by edge coordinates: X1 left (smaller), X2 right, Y1 top (larger), Y2
// bottom. An edge profile's x is the signed distance from the edge, positive inside the field.

#include "beammodel/fluence_profiles.h"
#include "core/accessories.h"
#include "core/types.h"
#include "geometry/tabulated_functions.h"

#include <memory>
#include <optional>

class TMLeaf;
class TModelzareniX;

// The X- and Y-jaw edge profiles for the field's equivalent square EC (looked up at no less
// than the model's depth of maximum), their shifts, the wedge's own edge profile and shifts for
// an external or internal wedge W (looked up at EC itself), and the collimator transmission.
// nullptr when a profile is missing; writes no error line.
std::unique_ptr<TFlPrfLP> VytvorFlPrfLP(const TModelzareniX& M, const TRozmeryPole& RP, double EC, const TKlFiltr* W);

// The edge factor at P for the field RP with wedge W (may be nullptr) from the profiles LP: 1 at
// 40 mm or more inside every edge, else never below LP.Transmise; -1 on failure. With a leaf set
// MLf whose collimator has no jaws along its leaves (NoXJaw), those edges (X, or Y when the
// leaves travel along Y) lie at the unit's largest field.
double GetFieldEdgeFactor(const TModelzareniX& M, const TPointR& P, const TRozmeryPole& RP, const TKlFiltr* W,
                          const TFlPrfLP& LP, const TMLeaf* MLf);

// GetFieldEdgeFactor for one field read at many points (a fluence map's cells): the field and the
// profiles' searches are prepared once, the values are the same bit for bit. Holds references to
// LP and W, which must outlive it unchanged; At may run on several threads at once.
class TFieldEdgeFactors {
 public:
  TFieldEdgeFactors(const TModelzareniX& M, const TRozmeryPole& RP, const TKlFiltr* W, const TFlPrfLP& LP,
                    const TMLeaf* MLf);
  double At(const TPointR& P) const;

 private:
  const TFlPrfLP* LP_;
  const TKlFiltr* W_;
  TRozmeryPole F_;           // the field, with the largest field where there are no jaws
  bool solidWedge_;
  bool noUnit_ = false;      // jaws missing and no unit to stand in for them: every point fails
  std::optional<TPreparedCurve> LX_, LY_, LW_;
};
