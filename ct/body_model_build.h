#pragma once
// The worker that fills body-model planes from a CT study. Worker CV of PJ fills planes CV,
// CV + PJ, CV + 2 PJ, ... of the one model matrix: the planes of the workers are disjoint, so they
// write without locks, and they only read the study, its slices, outlines and the table.
//
// Voxel rule at the voxel centre (x, y) of plane k (nearest transverse slice to the plane's z):
//   - a slice without body outline leaves the plane unchanged;
//   - y below ymin (the couch, else the study box's bottom) or above the box top + 10 mm: 0;
//   - inside the body outline: Round(1000 x CTN_RED(CT)), a CT value of 0 read as 1;
//   - outside: 0, or a fixation mark Round(1000 x CTN_RED(CT)) + 20000 when fixation is asked,
//     a couch position is given, y lies above it and CT >= 101.
// A value that a 16-bit voxel cannot hold, or tissue that would read as a fixation mark, fails
// the worker instead of being stored wrapped.

#include "core/types.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class TCTStudy;
class TModelTela;

class TThread_ModelTela {
 public:
  // Stores the arguments; nothing runs until Start. PlanesDone, when given, counts the planes of
  // all workers for the progress that each plane reports to the desktop.
  TThread_ModelTela(const TCTStudy& CTStudy, TModelTela& ModTel, bool NFixace, const QString& IDTel,
                    const T3DRect& _3DRct, const TFunkceR& CTNtoRED, const T3DPointR& PozStl, int32_t CV,
                    int32_t PJ, std::atomic<int32_t>* PlanesDone = nullptr);
  ~TThread_ModelTela();
  TThread_ModelTela(const TThread_ModelTela&) = delete;
  TThread_ModelTela& operator=(const TThread_ModelTela&) = delete;

  void Start();
  // Waits for the worker to end and gives its return value: 0 after success, 1 after a failure.
  int32_t WaitFor();
  // Fills this worker's planes on the calling thread (what the started worker runs).
  void Execute();
  // The failure's message (empty after success).
  const std::string& Chyba() const { return chyba_; }

 private:
  void FillPlane(int32_t k);

  const TCTStudy& CTS;
  TModelTela& MT;
  bool Fixace;
  QString IDT;
  T3DRect _3DRect;
  TFunkceR CTN_RED;
  T3DPointR Stul;
  int32_t CisloVlakna;
  int32_t PocetJader;
  int32_t Kmax = 0, Jmax = -1, Imax = -1;
  std::atomic<int32_t>* planesDone_;
  int32_t returnValue_ = 0;
  std::string chyba_;
  std::thread thread_;
};
