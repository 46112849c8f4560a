#pragma once
// Named dose points of a plan with its ICRU reference point, and the record of a plan that sums
// other plans.

#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// A named position at which doses are reported.
class TDavkovyBod : public TVemraObject {
 public:
  QString Nazev;                    // the point's identifier within the plan
  T3DPointR P = InfinitePoint3DR;  // millimetres; InfinitePoint3DR while not set

  // Init: no name, no position; not initialised until loaded.
  TDavkovyBod() { inicializovan = false; }
  static std::unique_ptr<TDavkovyBod> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // A new, initialised point with the name and position (ObjType 0); nullptr and one error line
  // on failure.
  std::unique_ptr<TDavkovyBod> Copy() const;
};

// The dose points of a plan (items are TDavkovyBod) and the ICRU point, which is not an item.
class TKolekceDavkovychBodu : public TVemraList {
 public:
  // Create: no ICRU point, no items; ItemIndex 0 and not initialised until loaded.
  TKolekceDavkovychBodu();

  // The ICRU point (flag and record), then the list; the list part fails as TVemraList::Load does
  // (one error line, the points read so far stay). A damaged ICRU point throws.
  static std::unique_ptr<TKolekceDavkovychBodu> Load(const VemraClassRef& classRef, TStreamReader& F);
  void Save(TStreamWriter& F) const;
  std::unique_ptr<TKolekceDavkovychBodu> Copy() const;

  TDavkovyBod* ICRUPoint_p() const { return ICRU_Bod.get(); }

  // Names are matched without regard to letter case; an empty name is ignored.
  void AddICRUPoint(const T3DPointR& P, const QString& ID);
  void ChangeICRUPoint(const T3DPointR& NewP);
  // Moves the point of that name (its name stays as it was) or appends a new one.
  void AddDosePoint(const T3DPointR& P, const QString& ID);
  void DelDosePoint(const QString& ID);
  // The stored point: the ICRU point when its name matches, else the first item that does.
  TDavkovyBod* GetDosePoint(const QString& ID) const;
  // s, with "_a" appended until no point of the list bears it exactly (letter case counts).
  QString KontrolaNazvuDBodu(const QString& s) const;
  // The point at index i; nullptr outside 0..Count-1.
  TDavkovyBod* ZiskejDavkovyBod(int32_t i) const;

 private:
  int32_t FindPoint(const QString& ID) const;
  std::unique_ptr<TDavkovyBod> ICRU_Bod;
};

// The record of a plan that sums other plans.
class TSouctovyPlan : public TVemraObject {
 public:
  int32_t PSP = 0;                   // number of summed plans
  std::vector<QString> SeznamPlanu;  // their names (stored apart from PSP)

  // PocScitPln empty names (none for a negative count); throws EVemraError above 65535, more
  // plans than a study can hold.
  explicit TSouctovyPlan(int32_t PocScitPln = 0);
  static std::unique_ptr<TSouctovyPlan> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // PSP names taken position by position, empty where the source has none.
  std::unique_ptr<TSouctovyPlan> Copy() const;
};
