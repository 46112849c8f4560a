#pragma once
// The measured data of one beam quality of one treatment machine: factor tables, output factors
// of the electron applicators, the absolute-dose calibration and the lists of measured curves.
// Its stream is part of the beam models' records in the machine collection file.

#include "beammodel/measured_data.h"
#include "core/accessories.h"
#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <memory>
#include <vector>

// Output factor of one electron applicator.
struct TOFElApl {
  QString Kod;      // applicator code
  QString RozPole;  // field size as text
  double OutFact = 0;
  int32_t Hm = 0;   // depth of the dose maximum, mm
};
using TArrOFElApl = std::vector<TOFElApl>;

// The kind of measured-data file an import reads: an MC2 scan file, an MP3 export, a VEMRA_Data
// curve file, or a scanner export that is first converted into an MC2 scan file.
enum TTypExperDat : uint8_t { PTW_MC2, PTW, VEMRA, SUN };
// The factor table a table import reads: peak scatter, head scatter, output factors, applicators.
enum TTypTabulky : uint8_t { PSF, HSF, OPF, APF };

class TDozimetrickaData : public TVemraObject {
 public:
  // The version of the stream tail that Save writes.
  static constexpr int32_t kVersion = 6;

  TDozimetrickaData(const QString& Own, const QString& Svz, double E, TZareni Radiation, int32_t NSSDr, int32_t NHref,
                    VTGeometrieExpDat NGD);

  // Reads a data set of any stored version. On any failure (a cut or damaged stream, a list that
  // cannot be read) it writes one error line and returns nullptr: no partial data set.
  static std::unique_ptr<TDozimetrickaData> Load(TStreamReader& F);
  // The same without the catch: for records that embed a data set and report failures themselves.
  static std::unique_ptr<TDozimetrickaData> LoadOrThrow(TStreamReader& F);
  // Writes the newest version.
  void Save(TStreamWriter& F) const override;
  // A deep copy dated now; nullptr after a failure (one error line).
  std::unique_ptr<TDozimetrickaData> Copy() const;

  // Deletes the measured curves and the calibration; tables, applicator factors, the asymmetric
  // profiles, the header, the dates and DavkovePrf stay.
  void SmazNamData();
  // Deletes the wedge's factor table (the first one), its depth doses and profiles, all or
  // nothing; the dates, type words and list headers stay. True on success, also when the wedge
  // has no data.
  bool SmazatDataKlinu(const QString& KodKlinu);
  // The first wedge-factor table, every depth dose and every profile of the wedge get the new
  // code, all or nothing.
  void PrejmenujKlin(const QString& StrKod, const QString& NovyKod);
  // Removes the first applicator entry of the code. True when done or when none matches.
  bool SmazatDataAplikatoru(const QString& KodApl);
  void PrejmenujAplikator(const QString& StrKod, const QString& NovyKod);
  // A copy of the first applicator entry of the code; when none: empty texts, OutFact -1, Hm -1.
  TOFElApl GetOFElApl(const QString& Kod) const;

  // Imports of measured data (implemented in import/). Each reads the whole file into a new
  // list and replaces its target only when the file was read and checked; on failure it
  // returns false with the message in EMsg, writes one error line and leaves the data set as it
  // was but for the change time, which every call sets.
  bool NactiKrivkyHD(TTypExperDat TypDat, const QString& Soubor_s_Daty, QString& EMsg);
  bool NactiProfiloveKrivky(TTypExperDat TypDat, const QString& Soubor_s_Daty, QString& EMsg);
  bool NactiProfKrivkyAsym(bool MLC, TTypExperDat TypDat, const QString& Soubor_s_Daty, QString& EMsg);
  bool NactiProfil_Blok(TTypExperDat TypDat, const QString& Soubor_s_Daty, int32_t SBD, QString& EMsg);
  bool NactiProfil_MLC(TTypExperDat TypDat, const QString& Soubor_s_Daty, int32_t SBD, QString& EMsg);
  bool NactiDavku(double D, double Datum);  // Datum: OLE date
  bool NactiTabulku(const QString& FN, TTypTabulky Tabulka, QString& EMsg);
  bool NactiTabulkuWF(const QString& FN, QString& EMsg);
  bool NactiTabulkuOF_Apl(const QString& FN, QString& EMsg);

  // Header fields.
  const QString& OzrName() const { return Owner_; }
  void setOzrName(const QString& v) { Owner_ = v; }
  const QString& Svazek() const { return Svazek_; }
  double Energie_p() const { return Energie_; }
  void setEnergie_p(double v) { Energie_ = v; }
  TZareni Zareni_p() const { return Zareni_; }
  void setZareni_p(TZareni v) { Zareni_ = v; }
  int32_t SSDr() const { return SSDr_; }
  void setSSDr_p(int32_t v) { SSDr_ = v; }
  int32_t Href() const { return Href_; }
  void setHref_p(int32_t v) { Href_ = v; }
  VTGeometrieExpDat GD() const { return GD_; }
  void setGD_p(VTGeometrieExpDat v) { GD_ = v; }
  double Vytvorena_p() const { return Vytvorena_; }  // OLE date
  double Zmenena_p() const { return Zmenena_; }      // OLE date

  TFunkceR PScT;  // peak-scatter factors against field size
  TFunkceR HScT;  // head-scatter factors against field size
  TFunkceR OFT_X; // output factors of a photon beam
  TFunkceR OFT_E; // output factors of an electron beam
  TArrOFElApl OFApl;
  std::unique_ptr<TAbsDavka> AbsD;
  TKolKlFakt KolKlFakt;
  TKolekceKrvHD KolHD;
  TKolekceProfiluPoli KolPrf;
  std::unique_ptr<TKolekceDPrfAsymPoli> KolPrfAsym;
  std::unique_ptr<TProfil_B_MLC> PrfBlk;
  std::unique_ptr<TVemraList> KolPrfMLC;  // TProfil_B_MLC items
  std::unique_ptr<TKolekceDPrfAsymPoli> KolPrfMLC_A;
  bool DavkovePrf = true;  // the stored profiles are dose profiles

 private:
  TDozimetrickaData() = default;
  std::unique_ptr<TDozimetrickaData> DeepCopy() const;
  const TFunkceR& OutputFactors() const { return Zareni_ == elektrony ? OFT_E : OFT_X; }

  QString Owner_;
  QString Svazek_;
  double Vytvorena_ = 0;
  double Zmenena_ = 0;
  double Energie_ = 0;
  TZareni Zareni_ = X;
  int32_t SSDr_ = 0;
  int32_t Href_ = 0;
  VTGeometrieExpDat GD_ = _SSDg;
};
