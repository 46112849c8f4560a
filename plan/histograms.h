#pragma once
// Dose-volume histograms of a plan, one per structure, identified by the structure's ID
// (compared with the case of the ASCII letters A-Z ignored; the first match in list order wins).

#include "core/persistent.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class THistogram : public TVemraObject {
 public:
  QString NazevStr;                  // ID of the structure
  int32_t Nstr = 0;                  // number of the structure's voxels
  std::vector<double> Integralni;    // entry l: voxels of at least l % of Dmax
  std::vector<double> Diferencialni; // entry l: voxels in [l %, l + 1 %) of Dmax
  double Dmin = 0, Dmax = 0, Dstr = 0;
  std::vector<int32_t> Voxels;       // indexes into the plan's voxel dose field; never stored
  double ObjemStr = 0;               // volume of the structure

  THistogram() = default;  // the state a record is read into
  // Create: the ID and volume, empty histograms.
  THistogram(const QString& IDStr, double Obj);

  // Reads the record (without voxels); a damaged record passes its failure to the caller.
  static std::unique_ptr<THistogram> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // The same ID, volume, histograms, voxels and statistics.
  std::unique_ptr<THistogram> Copy() const;

  // Both histograms are present.
  bool Spocten() const { return !Integralni.empty() && !Diferencialni.empty(); }
  // The dose received by at least the fraction Vx (0..1) of the volume, interpolated between
  // the 1 % steps of the cumulative histogram; -1 when it cannot be found.
  double Dx(double Vx) const;
  // Homogeneity index (D2 % - D98 %) / D50 %, with whatever Dx gives.
  double HI() const;

  const QString& IDStr() const { return NazevStr; }
  void setIDStr(const QString& v) { NazevStr = v; }
  double ObjemStr_p() const { return ObjemStr; }
};

// The histograms of a plan, in the order they were added. Stored as a plain list.
class TKolekceHistogramu : public TVemraList {
 public:
  TKolekceHistogramu() = default;

  // Reads the list record; a damaged record passes its failure to the caller.
  static std::unique_ptr<TKolekceHistogramu> Load(TStreamReader& F);
  // Copies of all histograms in order.
  std::unique_ptr<TKolekceHistogramu> Copy() const;

  // Histogram at list position i; none when the list holds something else there.
  THistogram* Histogram(int32_t i) const { return ItemAs<THistogram>(i); }
  // The first histogram with that ID; none when there is none.
  THistogram* GetHistogram(const QString& IDstr) const;
  // Frees the first histogram with that ID; nothing when there is none.
  void DelHistogram(const QString& IDstr);
  // Renames the first histogram with OldID; nothing when there is none.
  void RenameIDStr(const QString& OldID, const QString& NewID);
};
