#pragma once
// Small stored records of a beam's accessories and of the values that go with its dose: block,
// wedge filter, electron applicator, absolute-dose calibration, monitor units and times, table
// position. Their stream layouts are parts of the machine, beam and measured-data files.
//
// The constructors set only the fields below: ObjType stays 0 and inicializovan false until the
// object is loaded. Loading catches nothing: a damaged stream throws EStreamError to the caller
// and the half-built object is freed.

#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <cstdint>
#include <memory>

// One shielding block or aperture outline.
class TBlok : public TVemraObject {
 public:
  bool Negativ = false;  // a negative block: the beam treats such outlines apart
  double VahovyFaktor = 0;
  ArrayOfRPoints Hranice;  // outline in millimetres in the beam's plane

  TBlok() { inicializovan = false; }
  static std::unique_ptr<TBlok> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TBlok> Copy() const;
};

// A wedge filter, kept by treatment units and by beams.
class TKlFiltr : public TVemraObject {
 public:
  TDruhKlinu DruhKlinu = Externi;
  QString Kod;
  TPoziceKlinu OrientaceZ = WIN;  // orientation as mounted
  TPocetPozicKlinu PocetPozic = Jedna;
  double wa = 0;   // wedge angle, degrees
  TPointR MaxPole;  // largest field under the wedge, X and Y in millimetres
  TPoziceKlinu Pozice = WIN;
  double TF = 1.0;  // transmission factor

  TKlFiltr() { inicializovan = false; }
  static std::unique_ptr<TKlFiltr> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TKlFiltr> Copy() const;

  // MaxPole, with X and Y exchanged when a four-position wedge is turned across its mounting.
  TPointR GetMaxF() const;
  // The largest field along the wedge direction of the mounting.
  double GetMaxFWD() const;
};

// An electron applicator.
class TElAplikator : public TVemraObject {
 public:
  QString NazevApl;  // key in the beam model's output factors
  int32_t TvarApl = 0;  // shape code
  TPointR VelPole;      // field size
  TPointR EPole;        // effective field
  int32_t Hm = 0;       // depth of the dose maximum, millimetres

  TElAplikator() { inicializovan = false; }
  static std::unique_ptr<TElAplikator> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TElAplikator> Copy() const;
};

// Absolute-dose calibration of a beam quality.
class TAbsDavka : public TVemraObject {
 public:
  TPoint RefField{100, 100};  // reference field size, millimetres
  double D = -1;              // absolute dose under reference conditions; -1 while not set
  double Datum = 0;           // date of the calibration (OLE date)

  TAbsDavka() { inicializovan = false; }
  static std::unique_ptr<TAbsDavka> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TAbsDavka> Copy() const;
};

// Monitor units and treatment times of a beam.
class TMU_Cas : public TVemraObject {
 public:
  double Top = 0;  // time of the open part (caesium and cobalt units)
  double Twg = 0;  // time of the wedged part
  double MUo = 0;  // monitor units of the open part
  double MUw = 0;  // monitor units of the wedged part
  double RD = 0;   // the dose the monitor units were calculated for

  TMU_Cas() { inicializovan = false; }
  static std::unique_ptr<TMU_Cas> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TMU_Cas> Copy() const;
};

// The table position of one beam.
class TPoziceStolu : public TVemraObject {
 public:
  bool StulRelat = false;  // the positions are relative
  int32_t CisloPole = 0;   // number of the beam
  float StulVert = 0, StulLong = 0, StulLat = 0;
  float StulRot = 0;

  TPoziceStolu() { inicializovan = false; }
  static std::unique_ptr<TPoziceStolu> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
};
