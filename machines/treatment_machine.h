#pragma once
// One treatment machine of the department (a linac or a cobalt or caesium unit): names, source
// distance, collimator rotation, MLC, couch and its treatment units, one per beam quality.

#include "core/persistent.h"
#include "core/types.h"
#include "machines/couch.h"
#include "machines/mlc.h"
#include "machines/treatment_unit.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TXOzarovac : public TVemraObject {
 public:
  QString Nazev;       // the key by which beams and the collection find the machine
  QString Vyrobce;     // maker
  QString Typ;         // model
  QString SerNum;
  QStringList SeznamOzr;  // alias names of beam-matched machines
  double FAD = 0;      // source to axis, mm
  TPoint Kolimator;    // allowed collimator angles: [0, X] and [Y, 360] degrees
  std::unique_ptr<TMLC> MLC;
  QString VerSyst;     // verification system
  bool VypocetMU2 = false;
  int32_t PresnostMU = 0;
  int32_t Norma = 0;   // 1: couch angles counted the other way
  bool Dynamik = false;
  bool PodporaIMRT = true;
  TJednotkyExpozice JednotkaExpozice = MU;
  bool RelSourStolu = false;
  int32_t Aktivni = 0;  // in service when not 0
  std::unique_ptr<TLUOzarStul> OzarStul;
  QString PosledniZmena;  // text of the last change
  TVemraList KolekceOzrJed;  // TOzrJednotka units, each with this machine as owner

  TXOzarovac() = default;
  // Reads the record; every unit gets this machine as owner. A stream error or a damaged unit,
  // MLC or couch passes to the caller.
  static std::unique_ptr<TXOzarovac> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // The machine without its units.
  std::unique_ptr<TXOzarovac> CopyOzarovac() const;
  // With copies of the units (models without measured data); none when a unit cannot be copied.
  std::unique_ptr<TXOzarovac> Copy() const;
  // With copies of the units and their models' measured data.
  std::unique_ptr<TXOzarovac> CopyAll() const;

  int32_t PocetSvazku() const { return KolekceOzrJed.Count(); }
  TOzrJednotka* Svazek(int32_t i) const { return static_cast<TOzrJednotka*>(KolekceOzrJed.Item(i)); }

  // Queries on the units; codes compare without regard to case, the first unit in order wins.
  QStringList SeznamSvazku() const;
  QStringList SeznamSchvalenychSvazku() const;
  bool DuplicitaID_Svazku(const QString& ID) const;
  TOzrJednotka* GetSvazek(const QString& ID) const;
  // The first approved gamma or X unit, else the first approved electron unit.
  TOzrJednotka* GetSvazek_1() const;
  // The approved unit of the radiation family (electrons, or everything else) whose energy is
  // nearest to E and differs by less than 100; the first of equally near units.
  TOzrJednotka* GetSvazek(TZareni Zar, double E) const;
  TOzrJednotka* GetLowestXSvazek() const;
  bool JeOzarovacSchvalen() const;
  bool MaOzarovacSchvalenySvazek() const;
  bool UmoznujeIMRT() const;
  bool KolimatorVMezich(double uhel) const;
  // The radiation names of the units in the user's language, each once in order of first
  // occurrence; none for a machine without units.
  std::optional<QStringList> GetListOfRadiations() const;

  // Appends P unless it or a unit of the same code is there already; P's owner is not changed.
  bool AddSvazek(std::unique_ptr<TOzrJednotka>& P);
  // Removes and frees P when it is one of the units.
  bool OdebratSvazek(const TOzrJednotka* P);
  // Gamma and X units first, electron units last, each group by ascending energy.
  void SetrideniSvazku();

 private:
  std::unique_ptr<TXOzarovac> CopyWithUnits(bool withMeasuredData) const;
};
