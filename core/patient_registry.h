#pragma once
// One patient's entry in the patient registry "Pacienti.vmr", the file in the station's patient
// directory that all workstations of an installation share. Each change reads the registry,
// changes the list and writes it back while holding the file's exclusive advisory lock (flock),
// which every process of this system honours; a held registry is retried 10 times, 400 ms apart.
// A registry is written back only when it reads as exactly one whole list: one that ends inside
// its head or an entry, lacks entries its count gives or has bytes after its last entry is
// refused with one error line and left as it is. A new registry appears whole or not at all.

#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class TPacInfo;

class TDataPacienta : public TVemraObject {
 public:
  TDataPacienta();  // empty texts, sex unknown, no lock, approval state -1

  static std::unique_ptr<TDataPacienta> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TDataPacienta> Copy() const;

  // Stores a copy of this record in the registry, replacing the first entry with the same ID
  // (the new entry goes to the end); creates the registry when there is none.
  bool UlozeniDoKolekceNaDisku() const;
  // Removes the first entry with this ID; false (and nothing written) for an empty registry.
  bool ZruseniVKolekciNaDisku() const;
  // Writes the lock (a workstation number, 0 = none) and the workstation name into this
  // patient's entry, and the lock into this record (when the registry is not empty).
  bool ZamceniOdemceniVKolekciNaDisku(int32_t Zamek, const QString& StatName);

  std::unique_ptr<TPacInfo> ExportPacInfo() const;

  const QString& ID_p() const { return ID; }
  void setID_p(const QString& v) { ID = v; }
  const QString& Jmeno_p() const { return Jmen0; }
  void setJmeno_p(const QString& v) { Jmen0 = v; }
  const QString& Prijmeni_p() const { return Prijmeni; }
  void setPrijmeni_p(const QString& v) { Prijmeni = v; }
  const QString& Titul_p() const { return Titul; }
  void setTitul_p(const QString& v) { Titul = v; }
  const QString& ID2_p() const { return ID2; }
  void setID2_p(const QString& v) { ID2 = v; }
  const QString& Diagnoza_p() const { return Diagnoza; }
  void setDiagnoza_p(const QString& v) { Diagnoza = v; }
  TSex Sex_p() const { return Sex; }
  void setSex_p(TSex v) { Sex = v; }
  double DatumNarozeni_p() const { return DatumNarozeni; }
  void setDatumNarozeni_p(double v) { DatumNarozeni = v; }
  int32_t Stanice_p() const { return Stanice; }
  void setStanice_p(int32_t v) { Stanice = v; }
  // Empty without a lock; the stored name, or the workstation text and number when none is stored.
  QString JmenoStanice_p() const;
  void setJmenoStanice_p(const QString& v) { JmenoStanice = v; }
  int32_t StudieSchvaleny_p() const { return StudieSchvaleny; }
  void setStudieSchvaleny_p(int32_t v) { StudieSchvaleny = v; }

 private:
  QString ID;
  QString Jmen0;
  QString Prijmeni;
  QString Titul;
  QString ID2;
  QString Diagnoza;
  TSex Sex = neznamy;
  double DatumNarozeni = 0;
  int32_t Stanice = 0;
  QString JmenoStanice;
  int32_t StudieSchvaleny = -1;
};

namespace patient_registry {

inline constexpr int kOpenAttempts = 10;
inline constexpr std::chrono::milliseconds kRetryWait{400};

// Replaces the wait between attempts to open a held registry (tests); empty restores sleeping.
void SetRetryWait(std::function<void(std::chrono::milliseconds)> wait);

}  // namespace patient_registry
