#pragma once
// The electron beam model of one treatment-unit energy: central-axis doses by depth and field
// radius, pencil-beam lateral profiles by depth, ranges, output factors by field radius or by
// applicator, the depth dose under a block, the calibration, and the measured data it was built
// from. The treatment unit owns it and stores it inside its own record.

#include "beammodel/dosimetric_data.h"
#include "beammodel/wedge_config_records.h"
#include "core/accessories.h"
#include "core/types.h"
#include "machines/unit_beam_model.h"

#include <QString>

#include <array>
#include <memory>
#include <vector>

class TOzrJednotka;

// The version text of the electron model's record.
inline constexpr const char* kElectronModelVersion = "1.0: electrons";

// Output factor of one applicator.
struct TOutFacApl {
  QString Kod;
  double OutFac = 0;
};
using TOutFacApls = std::vector<TOutFacApl>;

class TModelZareniE : public TUnitBeamModel {
 public:
  double Href = 0;      // depth of the dose maximum of the open-field depth doses, mm
  double Vytvoren = 0;  // when the model was created or last built (OLE date)
  QString Verse;        // version text
  D2DoubleArr TFRD;     // [depth 0..MaxH][radius 10 m, m = 0..Round(Rmax / 10)]: central-axis dose
  D2DoubleArr PenBeamPrf;           // [depth 0..MaxH][distance 0..50 mm]: pencil-beam lateral profile
  std::vector<double> WPenBeamPrf;  // [depth]: distance (mm) where the profile falls to 0.5
  double Rextr = 0;     // practical range Rp, mm
  double H50 = 0;       // R50, mm
  int32_t Rmax = 0;     // largest field radius covered, mm
  int32_t MaxH = 0;     // largest depth of the tables, mm
  double Dx = 0;
  int32_t VirSSD = 0;   // virtual source-to-surface distance, mm
  int32_t KVirtOK = 0;  // correction of the virtual SSD; not stored
  std::vector<double> HDB;  // [depth]: depth dose under a block
  TFunkceR OutputFac;       // output factor by equivalent field radius (mm)
  TOutFacApls OutFactApl;   // output factor by applicator
  std::unique_ptr<TAbsDavka> AbsDavka;
  // Round(1000 sin((i - 0.5) * 10 degrees)) and the cosine for i = 1..36; entry 0 is unused.
  std::array<int32_t, 37> TabulkaSinuE{};
  std::array<int32_t, 37> TabulkaCosinuE{};

  // Init: an empty model for the unit Own (may be none).
  explicit TModelZareniE(TOzrJednotka* Own = nullptr);
  ~TModelZareniE() override;

  // Reads one model record; the owner stays unset. Throws on a damaged or cut record.
  static std::unique_ptr<TModelZareniE> Load(TStreamReader& F);
  // Throws, writing nothing, for a model whose tables do not match MaxH and Rmax: the reader
  // sizes them from those two values, so such a record could not be read back.
  void Save(TStreamWriter& F) const override;
  // A copy for the unit Own dated now, version "1.0: electrons", without the measured data and
  // configuration records; nullptr after one error line on failure.
  std::unique_ptr<TModelZareniE> Copy(TOzrJednotka* Own) const;
  // Copy with copies of the measured data and configuration records.
  std::unique_ptr<TModelZareniE> FullCopy(TOzrJednotka* Own) const;

  TOzrJednotka* Owner_p() const { return Owner; }
  void setOwner_p(TOzrJednotka* o) { Owner = o; }
  double Rp() const { return Rextr; }
  double R50() const { return H50; }
  int32_t MaxD() const { return MaxH; }
  double XB() const { return Dx; }
  void setXB(double v) { Dx = v; }
  const TDozimetrickaData* DozimData_P() const { return DozimData.get(); }
  const TKolekceZaznamu& ZaznamKonfSvazku_p() const { return ZaznamKonfSvazku; }

  // The treatment unit's hook.
  void AttachLoaded(TOzrJednotka& unit) override { Owner = &unit; }
  std::unique_ptr<TUnitBeamModel> CopyForUnit(TOzrJednotka& own) const override;
  std::unique_ptr<TUnitBeamModel> FullCopyForUnit(TOzrJednotka& own) const override;

 private:
  void FillAngleTables();
  std::unique_ptr<TModelZareniE> CopyOrThrow(TOzrJednotka* Own) const;
  size_t RadiusColumns() const;  // Round(Rmax / 10) + 1
  void CheckStorable() const;

  TOzrJednotka* Owner = nullptr;  // not owned, not stored
  std::unique_ptr<TDozimetrickaData> DozimData;
  TKolekceZaznamu ZaznamKonfSvazku;
};
