#pragma once
// The segment sequence of a beam shaped by more than one MLC and jaw setting: step-and-shoot
// (static) IMRT, sliding window and arcs (dynamic).
//
// In a static sequence every segment is delivered on its own with its own MU. In a dynamic one
// segment 0 is the starting configuration without MU or weight, and segment i >= 1 is the
// interval in which leaves, jaws and gantry move from segment i - 1 to segment i.
//
// The per-segment arrays are public: the sequencers and the test-field generator write their
// entries directly. Kolimace, MUs and WSegs have PocetSeg entries; TMLK, Gantry, SegsArea, PozVoz
// and WSegsPredchozi have PocetSeg entries or none. FMS is kept by its users alone.

#include "core/persistent.h"
#include "core/types.h"
#include "machines/fluence_map.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class TIMRTSequence : public TVemraObject {
 public:
  bool Dynamicky = false;
  int32_t PocetSeg = 0;
  std::vector<PTMLK> TMLK;           // per segment both leaf banks (each segment owns its own)
  std::vector<TKolimace> Kolimace;   // per segment the jaws and the collimator angle
  std::vector<float> Gantry;         // per segment the gantry angle, radians
  std::vector<float> MUs;            // per segment the monitor units
  std::vector<float> WSegs;          // per segment the relative weight
  ArrOfFM FMS;                       // per-segment fluence maps; an entry may be absent
  std::unique_ptr<TFluencniMapa> DigOptFlMapa;  // the beam's optimised map, or none
  std::vector<double> SegsArea;      // per segment the area of the MLC opening, mm2
  std::vector<float> WSegsPredchozi; // per segment the weight of a previous optimisation pass
  std::vector<TPoziceVoziku> PozVoz; // per segment both carriage positions, kCarriageUnset when unset
  float DoseMU = 0;                  // the beam MU the segment MUs were derived from

  // Init: an empty sequence; not initialised until loaded.
  explicit TIMRTSequence(bool dynam);

  // Reads the record; a stored count below 1 gives an empty static sequence. Counts that the
  // remaining bytes cannot hold throw EStreamError before anything is allocated. Carriage
  // positions come back unset; previous weights and the optimised map are not stored.
  static std::unique_ptr<TIMRTSequence> Load(TStreamReader& F);
  // Throws EVemraError, writing nothing, when the arrays do not fit the segment count, the
  // segments' banks differ in length or a map of FMS cannot be stored: the record could not be
  // read back.
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TIMRTSequence> Copy() const;
  void UvolniFMS() { FMS.clear(); }

  float DoseMU_p() const { return DoseMU; }
  void setDoseMU_p(float v) { Nastav_VMU(v); }

  // --- Building and editing segments ---
  // Appends a segment with copies of the banks LP; returns the new PocetSeg.
  int32_t AddSegment(const TKolimace& Kol, const PTMLK& LP, float G, double SgFl, double SgAr, double SgMU,
                     double PozVozX1, double PozVozX2);
  // Appends a copy of segment i; false for an index out of range.
  bool CopyAndAddSegment(int32_t i);
  // Removes segment i; an index out of range changes nothing. Returns the new PocetSeg.
  int32_t DelSegment(int32_t i);
  bool ChangeSegments(int32_t i, int32_t j);
  void ObratitPoradiSegmentu();
  void RoundTMLK();
  // X1 and X2 of every segment's jaws become the largest position of bank 1 and bank 2.
  void RozPoli_Z_Listku();

  // --- Monitor units and weights ---
  double GetTotalMU() const;
  double GetTotalWSegs() const;
  void ResetWSegs(float WforSeg);
  void SetMU(float MU);
  void SetVMU(float VMU);
  void Nastav_VMU(float VMU) { DoseMU = VMU; }
  void ZeroMUs();
  void ZeroMUs(double SetWSegs);
  bool MUsOK() const;
  bool WSegNotZero() const;

  // --- Finding segments by MU (-1 when MUs is empty) ---
  int32_t GetMinMUind(bool MimoSeg0) const;
  int32_t GetMinMUindAboveMinMU(double MinMU) const;

  // --- Sliding-window and arc geometry (interval i joins segments i - 1 and i) ---
  TRozmeryPole VelPoleSW_seg(int32_t i) const;
  PTMLK TvarMLC_SWSg(int32_t i, double MinD) const;
  double UhlovySegment(int32_t i) const;  // signed gantry rotation, radians
  double MaxPlochaSeg() const;
  // Gantry step of the first arc interval in degrees; with limited, a step below 1 or above
  // 60.001 degrees beeps and gives 30. -1 with fewer than 2 angles or after a failure.
  double Get1stArcStepSize(bool limited) const;

  // --- Removing weak segments (each returns the resulting PocetSeg unless stated) ---
  // Only entries below PocetSeg are candidates. The routines that weigh by opening area write one
  // error line and delete nothing when SegsArea is shorter than the entries they weigh.
  int32_t DoseClearSegments(float Dmin, int32_t MinPocSeg);
  int32_t ClearMinMUSegment(int32_t CountToDel);
  int32_t ClearMinWSegSegment(int32_t CountToDel);
  int32_t ClearMinWASegment(int32_t CountToDel);
  int32_t ClearLowWSegSegments();
  int32_t ClearLowWASegBelowMinMU(int32_t CountToDel, double MinMU, bool MimoSeg0);
  // -1 when MUs is empty or no reference segment above MinMU exists.
  int32_t ClearLowWASegUsingMinMU(double MinMU, int32_t MinPocSeg, bool MimoSeg0);

 private:
  double MUxArea(int32_t k) const { return double(MUs.at(size_t(k))) * SegsArea.at(size_t(k)); }
  double WxArea(int32_t k) const { return double(WSegs.at(size_t(k))) * SegsArea.at(size_t(k)); }
  void CheckStorable() const;
  void SaveRecord(TStreamWriter& F) const;
  // The entries that are segments: PocetSeg, never below 0.
  size_t SegmentCount() const { return size_t(std::max(PocetSeg, 0)); }
  // Whether SegsArea holds the first n entries; otherwise one error line of the routine.
  bool AreasCover(size_t n, const char* routine) const;
};
