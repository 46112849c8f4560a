#pragma once
// Angular coefficient tables of the MCKC inhomogeneity correction. The department's table file
// "MCK_Table.vmr" (zlib-compressed, in the Ozar folder of the data directory) holds four
// coefficient tables for five beam qualities (TPR20/10); a photon beam model takes them at its
// own quality and adds Klein-Nishina scattering data for its effective energy (TTabulkaProMCKC).
// The dose calculation reads the arrays of TTabulkaProMCKC by angle without bounds checks, so a
// beam holds either a complete table or none.

#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <memory>
#include <vector>

// Selects one of the four coefficient tables.
enum TypeAdETARCoef : uint8_t { _Blk, _batt, _Alk, _aatt };

// Mass attenuation coefficient of water (cm^2/g) against photon energy (MeV); 16 pairs.
extern const TFunkceR WaterMassAttenuationTable;

// Coefficient tables over the angle for several beam qualities. Column j of a table holds the
// coefficient at j + 1 whole degrees; row k belongs to TPR_Values[k] (rising). An empty table is
// absent.
class T_ICF_CorrectionTable {
 public:
  std::vector<double> TPR_Values;
  D2DoubleArr Blk;
  D2DoubleArr batt;
  D2DoubleArr Alk;
  D2DoubleArr aatt;

  explicit T_ICF_CorrectionTable(std::vector<double> TPRs20_10 = {}) : TPR_Values(std::move(TPRs20_10)) {}

  // Reads the decompressed file content. A quality count other than 5 gives an empty table and
  // reads nothing more; a stream that ends before the rows its counts announce throws EStreamError.
  static std::unique_ptr<T_ICF_CorrectionTable> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const;

  const std::vector<double>& TPR_p() const { return TPR_Values; }

  // Fills the row of the quality within 0.0001 of TPR20_10 with Data read at 1, 2, ... degrees;
  // an absent table is first made with 180 (_Blk, _batt) or 105 (_Alk, _aatt) zero columns.
  void AddDataToTable(double TPR20_10, const TFunkceR& Data, TypeAdETARCoef TDat);
  // The coefficient at a quality and an angle (degrees): linear over the qualities, extrapolated
  // outside them; angles 0 and 1 both read column 0. -1 for an absent table, and for an angle
  // beyond the table's last column.
  double GetKoef(double TPR20_10, double Uhel, TypeAdETARCoef TDat) const;
  // The four tables at one quality, one row each (empty rows for absent tables); empty without
  // qualities.
  D2DoubleArr GetTab(double TPR20_10) const;
  bool TabulkaKompletni() const;

  const D2DoubleArr& Table(TypeAdETARCoef TDat) const;
  D2DoubleArr& Table(TypeAdETARCoef TDat);
};

// The correction table of one photon beam.
class TTabulkaProMCKC : public TVemraObject {
 public:
  std::vector<double> A_;  // _Alk coefficient at the beam's quality, index = angle 0..m degrees
  std::vector<double> B_;  // Klein-Nishina differential cross-section, index = scattering angle 0..180
  std::vector<double> aa;  // _aatt coefficient at the beam's quality, index = angle 0..m
  std::vector<double> bb;  // water attenuation (cm^2/g) of the photon scattered at 0..180 degrees
  double Rm_el = 0;        // range derived from aa
  double Sgm = 0;          // Klein-Nishina total cross-section at the once-scattered mean energy
  double Mi2 = 0;          // water attenuation at the twice-scattered mean energy

  static std::unique_ptr<TTabulkaProMCKC> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // nullptr after one error line when copying fails.
  std::unique_ptr<TTabulkaProMCKC> Copy() const;

  // Fills the table for a beam of quality TPR20_10 and effective attenuation Mi (per mm) from the
  // coefficient tables. False on any failure (the fields keep what was filled until then).
  bool Vypocet(double TPR20_10, double Mi, const T_ICF_CorrectionTable& Tabulka);
};

// "<data directory>/Ozar/MCK_Table.vmr". Throws EVemraError when the station is not set up.
QString CorrectionTableFileName();

// Reads and decompresses the correction-table file. Throws when it is missing (with the system's
// own message), cannot be read or decompressed, or is cut short.
std::unique_ptr<T_ICF_CorrectionTable> ReadCorrectionTableFile();
