#pragma once
// The table top of a machine's couch set into a plan's CT study: one contour per slice, the box
// it fills, the body-model voxels it occupies with their densities, and for every contour the
// table-top section it was taken from.

#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <memory>
#include <vector>

class TTableTopBolus : public TVemraObject {
 public:
  bool Zapnuto = false;  // switched on in the body model
  QString OzarName;      // the machine whose couch it comes from
  T3DRect Kvadr;         // the box it fills in the study, mm
  std::unique_ptr<TVemraList> Kontura;  // TKonturaBolusu, one per CT slice, or none
  TArrayIndexuStolu Indexy;             // body-model voxels with their densities
  std::vector<int32_t> IndexyTT;        // per contour: position of its section in the couch, -1: none

  TTableTopBolus() = default;
  // Reads the record; a record without section indexes gets them from the machine collection
  // file (NaplnIndexyTT). A stream error passes to the caller.
  static std::unique_ptr<TTableTopBolus> Load(TStreamReader& F);
  // A bolus without contour list is written with an empty one.
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TTableTopBolus> Copy() const;

  // Finds for every contour the first section of the machine's couch whose outline the contour
  // is, moved rigidly (same point count, every point at the same distance from its partner as
  // the first within 0.01 mm). Reads the machine collection file; never raises: without the
  // file, the machine, its couch or its sections nothing changes.
  void NaplnIndexyTT();
};
