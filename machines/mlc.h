#pragma once
// The multileaf collimator of a treatment machine and the carriage that holds its leaves.

#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <memory>

// The range by which the leaf carriage can move; the leaf geometry adds MaxPos to every
// outward leaf limit and MinPos to every inward one.
class TVozikMLC : public TVemraObject {
 public:
  double MinPos = 0;
  double MaxPos = 0;
  bool Asymetrie = true;

  static std::unique_ptr<TVozikMLC> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TVozikMLC> Copy() const;
};

class TMLC : public TVemraObject {
 public:
  TOsa Axis = OsaX;
  int32_t NumberOfLeafs = 0;   // leaf pairs (leaves per bank)
  bool Add = false;            // an X jaw is present besides the leaves
  int32_t FMLCD = 0;           // source to MLC, mm
  int32_t MinMezera = 0;       // minimum gap between opposing leaves, mm
  int32_t VzdPodClonou = 0;    // minimum gap of opposing leaves under the jaws, mm
  bool Interleaving = false;
  double DozSepLam = 0;        // dosimetric leaf separation
  double MaxRychl = 0;         // maximum leaf speed
  bool Dynamicky = false;
  bool BackUpClona = true;     // a back-up jaw lies under the leaves (derived on loading)
  double ProzBackUpCl = 0;     // transmission of the back-up jaw; 1.0: none
  std::unique_ptr<TVozikMLC> VozikMLC;
  QString Typ;
  double MaxMLCField_Y = 0;    // sum of all leaf widths, mm (derived on loading)
  bool NoXJaw = false;         // derived on loading: not Add

  TMLC() = default;
  // Reads the record and derives the back-up jaw, the largest field across the leaves and the
  // X-jaw flag. A stream error passes to the caller.
  static std::unique_ptr<TMLC> Load(TStreamReader& F);
  // Throws when the leaf table does not hold NumberOfLeafs pairs.
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TMLC> Copy() const;

  // Number of entries in the leaf table. Setting it resizes the table (new entries zero) and
  // sets NumberOfLeafs; a negative count is refused.
  int32_t PocetL_p() const { return int32_t(Leafs.size()); }
  void setPocetL_p(int32_t n);
  // Resizes the leaf table to NumberOfLeafs entries, keeping the existing ones.
  void SetLeafsLength();

  // Width of pair i in millimetres. The stored value is in thousandths of a millimetre; a value
  // below 1000 is read as whole millimetres (older data). No range check: i must be valid.
  float GetSirkaListku(int32_t i) const {
    const float w = float(Leafs[size_t(i)].Sirka);
    return w >= 1000.0f ? w / 1000.0f : w;
  }
  // Stores a width given in millimetres (a value of 1000 or more is taken as thousandths
  // already). A width below 1 mm cannot be told apart from thousandths in the stored form and
  // is refused with EVemraError.
  void SetSirkaListku(int32_t i, float NovaSirka);
  TPoint GetLimityListku(int32_t i) const { return Leafs[size_t(i)].Limity; }
  void SetLimityListku(int32_t i, TPoint NovyLimit) { Leafs[size_t(i)].Limity = NovyLimit; }

 private:
  ALeafs Leafs;
};
