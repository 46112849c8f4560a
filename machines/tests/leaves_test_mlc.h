#pragma once
// Collimators built in memory for the leaf tests, the way the application builds its own.

#include "machines/mlc.h"

#include <memory>
#include <vector>

// One row per width (mm); every row may travel from `inward` (negative: across the axis) to
// `outward`. A back-up jaw and an X jaw as asked.
inline std::unique_ptr<TMLC> MakeMlc(const std::vector<float>& widths, bool backUp = false, bool xJaw = true,
                                     int32_t outward = 200, int32_t inward = -100) {
  auto m = std::make_unique<TMLC>();
  m->Axis = OsaX;
  m->MinMezera = 5;
  m->VzdPodClonou = 5;
  m->FMLCD = 500;
  m->NumberOfLeafs = int32_t(widths.size());
  m->SetLeafsLength();
  double sum = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    m->SetSirkaListku(int32_t(i), widths[i]);
    m->SetLimityListku(int32_t(i), TPoint{outward, inward});
    sum += m->GetSirkaListku(int32_t(i));
  }
  m->MaxMLCField_Y = sum;
  m->BackUpClona = backUp;
  m->Add = xJaw;
  m->NoXJaw = !xJaw;
  return m;
}

inline std::unique_ptr<TMLC> MakeUniformMlc(int n, float width, bool backUp = false, bool xJaw = true) {
  return MakeMlc(std::vector<float>(size_t(n), width), backUp, xJaw);
}
