#pragma once
// The couch of a treatment machine with the cross-sections of its table top along the couch.

#include "core/image_matrix.h"
#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <memory>

// One cross-section of the table top: its outline in the transverse plane at one z.
class TTableTop : public TVemraObject {
 public:
  QString Nazev;
  double zSour = -4294967295.0;  // z along the couch, mm; -4294967295: unset
  ArrayOfRPoints Obrys;           // outline (x, y) in the transverse plane, mm
  std::unique_ptr<TCTMaticeObjekt> Matrix;  // density image of the section, or none

  TTableTop() = default;
  static std::unique_ptr<TTableTop> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // None after an error line on failure.
  std::unique_ptr<TTableTop> Copy() const;
};

class TLUOzarStul : public TVemraObject {
 public:
  QString NazevOzr;  // the machine the couch belongs to
  bool Default = false;
  std::unique_ptr<TVemraList> TableTops;  // TTableTop sections, or none

  TLUOzarStul() = default;
  static std::unique_ptr<TLUOzarStul> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // None after an error line on failure.
  std::unique_ptr<TLUOzarStul> Copy() const;
  // The box around every table top (outlines in x and y, sections in z). A couch without table
  // tops has no box: the result is all zeros.
  T3DRect KvadrOpsany() const;
};
