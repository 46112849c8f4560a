#pragma once
// Relative fluence maps of a photon field shaped by jaws, with an optional wedge, leaf set and
// blocks: each cell holds, at its centre, the open-field and wedge factor times the smaller of
// the edge (or MLC) and block factors, relative to the open beam on its axis. The dose
// calculation makes one map per calculation beam or segment, the beam one per IMRT segment or
// sliding-window interval.
//
// The model is only read, so worker threads may build maps from one model at once; each call
// needs a leaf set of its own, which carries the working values of that call and loses its
// openings before the call returns.
//
// Fields are edge coordinates in millimetres at the isocentre plane: X1 left, X2 right, Y1 top,
// Y2 bottom.

#include "core/accessories.h"
#include "core/types.h"

#include <memory>

class TBlocks;
class TFluencniMapa;
class TMLeaf;
class TModelzareniX;

// An all-zero map over RP widened on every side by the model's VnePole, with square cells of
// Grid mm. Throws EVemraError for a grid that is not positive.
std::unique_ptr<TFluencniMapa> VFM(const TModelzareniX& M, const TRozmeryPole& RP, double Grid);

// The map of the field RP with wedge Kl, leaf set MLf and blocks Blk (each may be nullptr),
// cells of Grid mm; nullptr on any failure, with nothing logged.
std::unique_ptr<TFluencniMapa> VytvorFluencniMapu(const TModelzareniX& M, const TRozmeryPole& RP, const TKlFiltr* Kl,
                                                  TMLeaf* MLf, const TBlocks* Blk, double Grid);

// The map of one sliding-window interval of a dynamic MLC field RP with leaf set MLf. Its cells
// are always 1 mm; Grid is not used. nullptr on any failure, with nothing logged.
std::unique_ptr<TFluencniMapa> VytvorFluencniMapuSlW(const TModelzareniX& M, const TRozmeryPole& RP, TMLeaf& MLf,
                                                     double Grid);
