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

class TFluencniMapa;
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

  // --- Dose functions. They only read the model: the calculation threads call them at once. ---
  // Central-axis dose of the field FieldSize (a round applicator of diameter FieldSize.X with
  // Kruh) at depth h, with the inverse square to the source distance SDL; T scales the field.
  // -1 after one error line on failure.
  double Dcp(TPointR FieldSize, double h, double SDL, double T, bool Kruh) const;
  // Off-axis ratio at P from the pencil-beam profiles of depth h, the field magnified from the
  // virtual source to SSD + h; the samples weighted by the fluence map FM (read at F times
  // their position) when there is one. 4294967295.0 after one error line on failure.
  double AOR(TPointR P, TPointR FieldSize, double SSD, double h, bool Kruh, double F, const TFluencniMapa* FM) const;
  // Table look-ups: an index beyond the end reads the last entry, a negative one the first;
  // 0 for an empty table.
  double GetWPenBeamPrf(int32_t h) const;
  double GetTFR(int32_t h, int32_t r) const;
  int32_t GetRmax() const;  // last column index of TFRD; -1 without a table
  // Output factor of the applicator (code compared without regard to case); -1 when none.
  double GetOF(const QString& Kod) const;
  // Output factor at the equivalent field radius r, interpolated and extrapolated; -1 without a table.
  double GetOF(double r) const;
  // 0 when a block of KolBloku (TBlok items) shields P, projected from the unit's reference
  // distance to the block plane at ONB, else 1; -1 after one error line on failure.
  double FluenceModifBloky(const TVemraList* KolBloku, TPointR P, int32_t ONB) const;
  // HDB from the depth dose Cur at every depth 0..MaxH; false (HDB unchanged) on failure.
  bool HDpodBlokem(const VFunkce& Cur);
  float GetHDB(int32_t h) const;  // 0 for a negative depth or without HDB

  // --- Building from measured data ---
  // Builds every table from the data set DD (a TDozimetrickaData). DD stays with the caller
  // when it is of another class or holds a value that is not a number; otherwise the model
  // takes it over, also when a later step fails. False after error lines on failure; the model
  // is then marked as not to be written until a build succeeds.
  bool VytvoreniModeluSvazku(std::unique_ptr<TVemraObject>& DD);
  // Steps of the build, each false after one error line.
  bool CalculationOfTFR(const TKolekceKrvHD& KHD);
  bool CalculationOfPenBeamPrf(const TKolekceProfiluPoli* KP);
  // R50 of the depth dose of the unit's 10 x 10 cm applicator; -1 when it cannot be found.
  double GetR50() const;
  // Removes the applicator's entry from OutFactApl (code compared without regard to case).
  void DelOF_Apl(const QString& KodApl);
  void RenameApl(const QString& OldCode, const QString& NewCode);

  // The treatment unit's hook.
  void AttachLoaded(TOzrJednotka& unit) override { Owner = &unit; }
  std::unique_ptr<TUnitBeamModel> CopyForUnit(TOzrJednotka& own) const override;
  std::unique_ptr<TUnitBeamModel> FullCopyForUnit(TOzrJednotka& own) const override;

 private:
  void FillAngleTables();
  std::unique_ptr<TModelZareniE> CopyOrThrow(TOzrJednotka* Own) const;
  size_t RadiusColumns() const;  // Round(Rmax / 10) + 1
  void CheckStorable() const;
  double DcpOrThrow(TPointR FieldSize, double h, double SDL, double T, bool Kruh) const;
  double AOROrThrow(TPointR P, TPointR FieldSize, double SSD, double h, bool Kruh, double F, const TFluencniMapa* FM) const;
  void BuildOrThrow(TDozimetrickaData& dd);
  void ApplicatorFactors(const TArrOFElApl& OFApl);
  void PencilBeamRowOfDepth(int32_t h, const TKolekceProfiluPoli& KP, TPointR FS);

  TOzrJednotka* Owner = nullptr;  // not owned, not stored
  std::unique_ptr<TDozimetrickaData> DozimData;
  TKolekceZaznamu ZaznamKonfSvazku;
};
