#pragma once
// The open-field modification and wedge transmission that every point of a photon fluence map
// carries. The parameters of a wedge are prepared once per field; the factor is then read at
// each point without touching the model, so worker threads may share one model.
//
// Wedge angles are degrees, lengths millimetres.

#include "core/accessories.h"
#include "core/types.h"

#include <memory>

class TModelzareniX;

// Parameters of one wedge for one field; 0 or empty where they do not apply.
struct TParProVypKl {
  double MiW = 0;     // effective linear attenuation coefficient of the wedge material, per mm
  double TgKl = 0;    // tangent of the wedge angle
  double cosKl = 0;   // cosine of the wedge angle
  double dtg = 0;     // difference of tangents of a virtual wedge against a 60 degree wedge
  double A = 0;       // position of the wedge's reference edge across the field
  double TmaxKl = 0;  // largest thickness of the wedge over its maximum field
  double SSD_Tr = 0;  // (SSDr - TmaxKl) / SSDr
  TFunkceR FlPrfWD;   // profile along the wedge direction for this field and position
  TFunkceR MiWKor;    // transmission against the extra path through the wedge
};

// Rise of the wedge's thickness from the central ray to the edge of its maximum field, along its
// mounting direction; -1 for an orientation that has none.
double TloustkaKlinu(const TKlFiltr& Kl);

// The parameters of wedge W for the field RP (edge coordinates); nullptr when the model holds no
// usable data for the wedge, when a virtual wedge is turned left or right, or on any other
// failure. Writes no error line.
std::unique_ptr<TParProVypKl> VytvorParProVypKl(const TModelzareniX& M, const TKlFiltr& W, const TRozmeryPole& RP);

// The open-field modification factor at P times the transmission of wedge W (nullptr: none, R is
// then not read), at least 0.005; -1 on failure. Writes no error line.
double GetWedgeFactor(const TModelzareniX& M, const TKlFiltr* W, const TPointR& P, const TParProVypKl* R);
