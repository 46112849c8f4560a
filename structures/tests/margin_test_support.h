#pragma once
// Studies of evenly spaced transverse slices with structure curves, and stacks of margin
// matrices, for the margin engine's tests and benchmarks.

#include "core/dose_grids.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "ct/tests/study_query_support.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace margin_test {

class Study {
 public:
  // n transverse slices at z0, z0 + dz, ...
  Study(int n, double z0, double dz) {
    for (int i = 0; i < n; ++i) Add(z0 + i * dz);
  }
  // Transverse slices at the given positions, in ascending order, however far apart.
  explicit Study(const std::vector<double>& z) {
    for (double p : z) Add(p);
  }
  TCTStudy& operator*() { return *study; }
  TCTStudy* operator->() { return study.get(); }
  TCTRez& Slice(int i) { return *study->Rez(i); }

  // Adds a curve (numbered by the outline) of the structure to slice i; the structure joins the
  // study's structure set first, as in every real study (its box is looked up there).
  void Curve(int i, const QString& ID, const ArrayOfRPoints& points, bool interpolated = false) {
    if (!study->Struktury_p()->ExistujeTatoStruktura(ID)) study_query::AddStructure(*study, ID, TV, 1.0);
    TCTRez& rez = Slice(i);
    TObrysStruktury* outline = rez.ZiskejObrysStruktury(ID);
    if (!outline) {
      auto created = std::make_unique<TObrysStruktury>(ID, true, false);
      outline = created.get();
      rez.PridejObrysStruktury(created);
    }
    outline->PridaniKrivky(points, 0);
    if (interpolated) outline->Krivka(outline->PocetKrivek() - 1).setInterpol_p(true);
  }

  // Slices from..to (included) as a margin slice list.
  TCTStudy::TMarginSlices List(int from, int to) {
    TCTStudy::TMarginSlices list;
    for (int i = from; i <= to; ++i) list.push_back(study->Rez(i));
    return list;
  }

  std::unique_ptr<TCTStudy> study = std::make_unique<TCTStudy>();

 private:
  void Add(double z) {
    auto rez = std::make_unique<TCTRez>(study.get());
    rez->setTypeOfSlice(transverzalni);
    rez->setSouradnice_p(z);
    study->AddRez(std::move(rez));
  }
};

inline TArr_2D_DoseField Matrices(int n, TPointR origin, int nx, int ny, double grid, double value) {
  TArr_2D_DoseField m;
  for (int i = 0; i < n; ++i) {
    m.push_back(std::make_unique<T2D_DoseField>(origin, T2Dim{uint32_t(nx), uint32_t(ny)}, grid));
    std::fill(m.back()->DoseField.begin(), m.back()->DoseField.end(), value);
  }
  return m;
}

inline std::vector<double> Values(const TArr_2D_DoseField& m) {
  std::vector<double> v;
  for (const auto& f : m) v.insert(v.end(), f->DoseField.begin(), f->DoseField.end());
  return v;
}

inline ArrayOfRPoints Rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// A closed polygon of n points round (cx, cy) with radius r(angle).
template <class Radius>
ArrayOfRPoints Polar(double cx, double cy, int n, Radius r) {
  ArrayOfRPoints c;
  for (int k = 0; k <= n; ++k) {
    const double a = 2 * std::numbers::pi * (k % n) / n;
    c.push_back({cx + r(a) * std::cos(a), cy + r(a) * std::sin(a)});
  }
  return c;
}

}  // namespace margin_test
