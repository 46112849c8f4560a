#pragma once
// A clinical profile: the template of a kind of treatment that a study carries. A name, a display
// colour, a template structure set, the isodose display parameters, the maximum dose per
// fraction and a template set of IMRT optimisation structures with their settings. It owns every
// part; each part may be absent.

#include "core/isodose.h"
#include "core/persistent.h"
#include "core/types.h"
#include "ct/imrt_volumes.h"
#include "ct/structures.h"

#include <QString>

#include <memory>

class TClinicalProfile : public TVemraObject {
 public:
  QString Nazev;
  TColor AktBarva = 0x0000FFFF;  // yellow
  std::unique_ptr<TStructury> Struktury;
  std::unique_ptr<TParametryZobrazeniIsodos> ParamIsodoz;
  double MaxFxDavka = 30.0;  // maximum dose per fraction
  std::unique_ptr<TKolekceIMRTObjemu> KolIMRTObj;

  TClinicalProfile() = default;  // Create

  // Reads the record; a damaged record passes its failure to the caller.
  static std::unique_ptr<TClinicalProfile> Load(TStreamReader& F);
  // Writes the optimisation set as PackKolIMRTObj would leave it; the profile itself is not
  // changed (the open profile keeps every optimisation structure).
  void Save(TStreamWriter& F) const override;
  // Drops the optimisation structures that no structure of the template names, then orders and
  // renumbers the set. Nothing without an optimisation set or a template.
  void PackKolIMRTObj();
  // A deep copy; none after an error line.
  std::unique_ptr<TClinicalProfile> Copy() const;
  // Name, isodose parameters, colour and maximum fraction dose only; none after an error line.
  std::unique_ptr<TClinicalProfile> CopyNoStructures() const;

  const QString& Nazev_p() const { return Nazev; }
  void setNazev_p(const QString& v) { Nazev = v; }
  TColor AktBarva_p() const { return AktBarva; }
  void setAktBarva_p(TColor v) { AktBarva = v; }
  TStructury* Struktury_p() const { return Struktury.get(); }
  TParametryZobrazeniIsodos* ParamIsodoz_p() const { return ParamIsodoz.get(); }
  double MaxFxDavka_p() const { return MaxFxDavka; }
  void setMaxFxDavka_p(double v) { MaxFxDavka = v; }
  TKolekceIMRTObjemu* IMRTObjemy() const { return KolIMRTObj.get(); }

 private:
  // A new profile with the name, a copy of the isodose parameters, the colour and the maximum
  // fraction dose; throws when a part cannot be copied.
  std::unique_ptr<TClinicalProfile> CopyHead() const;
};
