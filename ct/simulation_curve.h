#pragma once
// A simulation curve: a named, coloured polyline drawn on a simulation image (a DRR or the
// simulator image) or in a plane of a given kind and coordinate. Plans and DRRs keep lists of them.

#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <memory>

class TSimulKrivka : public TVemraObject {
 public:
  ArrayOfRPoints Krivka;  // millimetres
  TColor Color = 0;       // black
  QString Nazev;
  bool SimImg = false;    // belongs to the simulator image
  bool Visible = true;
  TypRoviny Rovina = transverzalni;
  double Sourad = 0;      // plane coordinate, millimetres
  T3DPointR SimShift;     // shift of the simulation, millimetres

  TSimulKrivka() = default;  // Create

  // Reads the record; a damaged record passes its failure to the caller. Records of older
  // writers, which end after Sourad, load without shift.
  static std::unique_ptr<TSimulKrivka> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // A new curve (header word 0) with every field and point of this one.
  std::unique_ptr<TSimulKrivka> Copy() const;
};
