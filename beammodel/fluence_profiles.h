#pragma once
// Fitted fluence profiles of the photon beam model: edge profiles across the jaws by equivalent
// field size with shift tables per axis, leaf-end and block-edge profiles, and profiles along the
// wedge direction. An edge profile is a TFunkceR over the signed distance (mm) from the nominal
// edge with the relative fluence as value: negative under the jaw for jaw-edge profiles, negative
// on the open side for leaf-end and block-edge profiles. The builders store 81 points at
// x = -40 ... +40 mm. The equivalent field size EC of an X x Y field is 2XY / (X + Y).
//
// The look-ups are const and keep no state: the dose calculation's workers call them at once.

#include "core/persistent.h"
#include "core/types.h"

#include <memory>

// Which jaw pair an edge value is asked for.
enum TJaws : uint8_t { JX, JY };

// Edge profiles of the X and Y jaws for one field size.
class TFPrfL : public TVemraObject {
 public:
  double EC = 0;
  TFunkceR FPrfX;
  TFunkceR FPrfY;

  static std::unique_ptr<TFPrfL> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TFPrfL> Copy() const;
};

// The field-edge profile set of a beam quality or of one wedge.
class TFPrfL_Svazek : public TVemraObject {
 public:
  TFunkceR ShiftX;          // shift (mm) of the X-jaw edge profile by the jaw's distance from the axis
  TFunkceR ShiftY;          // the same for the Y jaws
  TVemraList KolekceFPrfL;  // TFPrfL items in ascending order of EC

  static std::unique_ptr<TFPrfL_Svazek> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TFPrfL_Svazek> Copy() const;

  // Stores copies of the two profiles for the field (replacing one of exactly the same EC) and
  // keeps the list in ascending EC.
  void Add_FPrfL(TPointR Pole, const TFunkceR& FPrfX, const TFunkceR& FPrfY);
  // Deletes the first profile of exactly that EC; false when there is none.
  bool Del_FPrfL(double EC);
  // Sets the shift at Shift.x in the table of the axis (OsaX or OsaY).
  void Add_Shift(TOsa Osa, THFunkceR Shift);
  void Null_Shift();
  // Shifts of the two jaws of the axis for a field given by edge coordinates: the tables read at
  // each jaw's distance from the axis, held at their end values outside; (0, 0) without a table.
  TShf GetShift(TOsa Osa, const TRozmeryPole& Pole) const;
  // Relative fluence at x from a jaw edge for a field of equivalent size EC, within 0.005 .. 1;
  // 1 beyond x = 40. -1 after a failure (no profile, an empty curve), with one error line.
  double GetValue_FL(double x, TJaws Jaw, double EC) const;
  // The jaw-edge profile of the axis for EC (a new curve); empty after a failure (one error line)
  // and for an axis other than OsaX and OsaY.
  TFunkceR GetFlPrfL(double EC, TOsa Osa) const;
  // The stored profile at index i; nullptr outside the list.
  TFPrfL* GetFlPrf(int32_t i) const;
  // Transmission of the collimator: the smaller first value of the profiles of the smallest EC.
  // Throws EVemraError without profiles.
  double TransmiseClonou() const;

 private:
  double ValueOrThrow(double x, TJaws Jaw, double EC) const;
};

// One leaf-end or block-edge profile. ZS_p and EC are two names of one value.
class TFPrfMLC_B : public TVemraObject {
 public:
  double ZS = 0;
  TFunkceR FPrf;

  double ZS_p() const { return ZS; }
  void setZS_p(double v) { ZS = v; }
  double EC() const { return ZS; }
  void setEC(double v) { ZS = v; }

  static std::unique_ptr<TFPrfMLC_B> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TFPrfMLC_B> Copy() const;
};

// The leaf-end profiles of the MLC of a beam quality.
class TKolekceFlPrfMLC : public TVemraObject {
 public:
  double ZS = 0;
  TVemraList KolekceFlPrfMLC;  // TFPrfMLC_B items in the order the builder added them
  TFunkceR Shifts;             // one pair per stored profile

  static std::unique_ptr<TKolekceFlPrfMLC> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TKolekceFlPrfMLC> Copy() const;

  int32_t PocetProfilu() const { return KolekceFlPrfMLC.Count(); }
  // The leaf-end profile for an equivalent field size (a new record): the only profile, else the
  // first within 1 mm of Ectv, else 81 points interpolated between the profiles by their EC.
  // Throws EVemraError without profiles or when a profile holds fewer than 81 points.
  std::unique_ptr<TFPrfMLC_B> GetFlPrfMLC(double Ectv) const;
};

// One profile along the wedge direction of a wedged field of width EC.
class TFPrfWD : public TVemraObject {
 public:
  double EC = 0;
  TFunkceR FPrfWDr;

  static std::unique_ptr<TFPrfWD> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TFPrfWD> Copy() const;
};

class TKolekceFPrfWD : public TVemraList {
 public:
  static std::unique_ptr<TKolekceFPrfWD> Load(TStreamReader& F);
  // Takes the profile over, replacing the first one of exactly the same EC. A profile the list
  // already holds stays where it is (the pointer is released, not freed).
  void Add_FPrfWD(std::unique_ptr<TFPrfWD> FPrfWD);
  std::unique_ptr<TKolekceFPrfWD> Copy() const;
};

// The edge profiles of one field as the photon model assembles them; never stored.
struct TFlPrfLP {
  TFunkceR LX_OF;    // X-jaw edge profile of the field
  TFunkceR LY_OF;    // Y-jaw edge profile
  TFunkceR FlPrfLW;  // edge profile of the wedge's own set; empty without a wedge
  TShf ShfX, ShfY, ShfW;
  double Transmise = 0;
};
