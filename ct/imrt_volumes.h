#pragma once
// IMRT optimisation structures and the optimisation and segmentation settings of a plan or of a
// clinical profile. The list keeps its structures in priority order (targets first, the IMRT
// body second to last, the body last) and numbers them 1..n by that order (PoC). Structures are
// identified by ID, compared with the case of the ASCII letters A-Z ignored; the first match in
// list order wins.

#include "core/patient_info.h"
#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class TStructura;

// Which target volume a look-up picks: the smallest or the largest.
enum TObjem : uint8_t { _Vmin, _Vmax };

class TIMRTObjem : public TVemraObject {
 public:
  uint8_t TypStr = 0;            // TTypyStruktur ordinal of the structure, as stored
  QString IDStr;                 // structure ID
  ArrayOfRPoints Contraints;     // dose-volume constraint points
  double TV_MinD = 0;            // minimum dose of a target
  double TV_MinD_seg = 0;        // minimum dose of a target for segmentation
  double TV_HI = -1;             // homogeneity index of a target; never stored
  double W = 1.0;                // weight
  double MaxD = 0, MinD = 0, AvgD = 0;
  double MaxDC = 0, MinDC = 0, AvgDC = 0;  // of the doses last given to SpoctiHistogram
  std::vector<double> HistComf;
  std::vector<double> HistOpt;   // cumulative histogram of the doses last given to SpoctiHistogram
  std::vector<int32_t> Voxels;   // the structure's voxel indexes
  bool Vybran = false;
  double Objem = 0;              // volume
  int32_t PoC = -1;              // position in the priority order, 1..n once ordered
  bool TotVolume = false;
  std::unique_ptr<TExpanze> Expanze;  // margins, or none

  TIMRTObjem() = default;  // the state a record is read into
  // Init: the initial values, type and ID from the structure.
  explicit TIMRTObjem(const TStructura& Str);

  // Reads the record; a damaged record passes its failure to the caller. The fields that are
  // not stored keep their initial values.
  static std::unique_ptr<TIMRTObjem> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  // Every field, the unstored ones and a copy of the margins included.
  std::unique_ptr<TIMRTObjem> Copy() const;

  int32_t VoxelCount() const { return int32_t(Voxels.size()); }
  // Maximum, minimum, mean (over VoxelCount) and the 101-entry cumulative histogram of the given
  // doses: entry j counts the doses of at least j % of their maximum. Nothing for no doses.
  // Dose is accepted and not used.
  void SpoctiHistogram(std::span<const float> DoseField, double Dose);
  // Creates the margins when there are none and sets them.
  void NaplnExpanzi(double Hlava, double Nohy, double Vlevo, double Vpravo);

  uint8_t TypStr_p() const { return TypStr; }
  void setTypStr_p(uint8_t v) { TypStr = v; }
  const QString& IDStr_p() const { return IDStr; }
  void setIDStr_p(const QString& v) { IDStr = v; }
};

class TKolekceIMRTObjemu : public TVemraList {
 public:
  double ZakladLem = 10.0;
  int32_t StupenSegmentace = 10;
  double MinPlochaSeg = 300.0;
  double UrovenOptim = 0.1;
  double GridX = 3.0;
  int32_t HlazeniFlMapy = 0;
  int32_t MinPocetMU = 1;
  bool OptimalizaceSeg = true;
  bool QuickSegOpt = false;
  bool ForcePD = false;
  bool BoostSegments = false;
  bool FineSegChange = false;
  int32_t TypSegmentace = 0;
  T3DPointR Pnorm = InfinitePoint3DR;  // no normalisation point
  std::vector<int32_t> ArcSteps;
  int32_t TypNorm = 0;
  TPointR TVpokr{95.0, 95.0};
  double TVih = 12.0;

  TKolekceIMRTObjemu() = default;  // Create: empty, default settings

  // Reads the list and, after a non-empty list, the settings; an empty list reads as the default
  // settings. A damaged record passes its failure to the caller.
  static std::unique_ptr<TKolekceIMRTObjemu> Load(TStreamReader& F);
  // The list, and the settings only when the list is not empty.
  void Save(TStreamWriter& F) const;

  void SetDefaultVaules();
  // Frees every structure and restores the default settings.
  void ClearKolekceIMRTObjemu();
  // A new collection with the default settings; with at least one structure in this one, its
  // settings, and with VcetneObjemu copies of its structures in order.
  std::unique_ptr<TKolekceIMRTObjemu> Copy(bool VcetneObjemu) const;

  // Structure at list position i; none when the list holds something else there.
  TIMRTObjem* Objem(int32_t i) const { return ItemAs<TIMRTObjem>(i); }

  TIMRTObjem* ZiskejIMRTObjem(const QString& IDStr) const;
  // The smallest (_Vmin, below 1e9) or largest (_Vmax) target volume; on a tie the later one.
  TIMRTObjem* ZiskejIMRTObjem(TObjem Objem) const;
  TIMRTObjem* ZiskejIMRTObjem(int32_t PoC) const;
  int32_t ZiskejPocetTV() const;   // structures of type TV
  int32_t ZiskejPocetROI() const;  // all the others

  // Priority order (targets first in their order, the body last, the IMRT body second to last)
  // and PoC := position + 1.
  void Setrideni();
  // Stable sort by ascending PoC.
  void SetrideniPodlePoC();
  // Replaces the structure of the same ID, or appends; then orders the list.
  void PridejObjem(std::unique_ptr<TIMRTObjem> Item);
  void OdebratObjem(const TIMRTObjem& Item);
  void OdebratObjem(const QString& IDStr);
  // Frees the first structure with that ID; true when there was one.
  bool DeletePolozku(const QString& IDStr);
  // False, with nothing changed, when NewID is taken already; otherwise renames the first
  // structure with OldID (if any), orders the list and gives true.
  bool ZmenIDStr(const QString& OldID, const QString& NewID);
};
