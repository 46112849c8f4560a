#pragma once
// The department's treatment machines, and the compressed file in the data directory that
// keeps them. Every treatment plan also holds a collection of its own with copies of its machines.

#include "core/persistent.h"
#include "machines/treatment_machine.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class TKolekceOzarovacu : public TVemraList {
 public:
  QString IDKolekce;  // the department the collection belongs to

  // ID true: the department name of the common settings becomes the identifier.
  explicit TKolekceOzarovacu(bool ID = false);
  // Reads the machines (created through classRef, normally TXOzarovac) and the identifier.
  // Nothing is caught: a damaged machine fails the whole collection.
  static std::unique_ptr<TKolekceOzarovacu> Load(const VemraClassRef& classRef, TStreamReader& F);
  void Save(TStreamWriter& F) const;
  // With every machine copied with its models' measured data; none when a machine cannot be copied.
  std::unique_ptr<TKolekceOzarovacu> Copy() const;
  // The same with the models copied without measured data.
  std::unique_ptr<TKolekceOzarovacu> CopyWithoutDozData() const;

  const QString& IDKolekce_p() const { return IDKolekce; }
  void setIDKolekce_p(const QString& v) { IDKolekce = v; }
  TXOzarovac* Ozarovac(int32_t i) const { return static_cast<TXOzarovac*>(Item(i)); }

  // Look-ups; the first match in list order wins.
  TXOzarovac* GetOzarovac(const QString& Ozr) const;                        // name, exactly
  TXOzarovac* GetOzarovacExt(const QString& Ozr, const QString& sn) const;  // name and serial number
  int32_t GetIndexOzr(const QString& Ozr) const;                            // name without regard to case; -1
  // The unit of code Svz of the machine named Ozr; with several such machines the last decides.
  TOzrJednotka* GetOzrJed(const QString& Ozr, const QString& Svz) const;
  // Every machine name once, in collection order; none for an empty collection.
  std::optional<QStringList> GetSeznamOzarovacu() const;
  // The names of machines in service and approved, sorted without regard to case, each once.
  QStringList GetSeznamSchvalenychOzarovacu() const;
  // Every unit of every machine (not owned); none for an empty collection.
  std::optional<std::vector<TOzrJednotka*>> GetKolekceOzrJedn() const;
  int32_t PocetSchvalenychSvazku() const;
  bool ExistujeKobaltovyOzarovac() const;

  // Appends P unless it or a machine of the same name (without regard to case) is there; on
  // success the collection takes P over.
  bool AddOzarovac(std::unique_ptr<TXOzarovac>& P);
  // Appends P to its owner's units when the owner is in the collection and has no unit of that code.
  bool AddOzrJed(std::unique_ptr<TOzrJednotka>& P);
  // Removes and frees the first machine named exactly as P (which may be P itself).
  bool OdebratOzarovac(const TXOzarovac* P);

  // Writes the collection file, replacing the old file only by a complete new one. False after
  // an error line on failure (a missing Ozar folder, for one).
  bool Uloz() const;

 private:
  std::unique_ptr<TKolekceOzarovacu> CopyMachines(bool withMeasuredData) const;
};

// Reads the collection file of the data directory. A missing file gives an empty collection of
// the department (no file is created); a damaged or cut file gives none after one error line.
std::unique_ptr<TKolekceOzarovacu> NacteniKolekceOzarovacu();

// "<data directory>/Ozar/CollectionTreatmentMachines.vmr".
QString MachineCollectionFileName();
