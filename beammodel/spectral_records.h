#pragma once
// Matrices of the effective linear attenuation coefficient mu (per mm) across the field: one for
// the open field ("None") and one per wedge, 51 x 51 values at 10 mm spacing. Element (a, b) at
// index a * 51 + b holds mu at x = 10 (a - 25) mm, y = 10 (b - 25) mm; a wedge's matrix is held in
// the wedge's own frame. The primary dose is weighted by the central-axis coefficient minus the
// coefficient at the point (SpktrDif).

#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <array>
#include <memory>

inline constexpr int kMatMiSide = 51;
using MatMi = std::array<double, kMatMiSide * kMatMiSide>;

class TMatMi : public TVemraObject {
 public:
  QString WID;  // wedge code; "None" for the open field
  MatMi MMI{};

  static std::unique_ptr<TMatMi> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TMatMi> Copy() const;

  // Value along the x axis through the centre at r >= 0 (linear in 10 mm steps, the last step
  // extended beyond 250 mm).
  double RadialValue(double r) const;
  // Bilinear value at (u, v), the edge cells extended beyond +-250 mm.
  double GridValue(double u, double v) const;
};

// The open-field and wedge matrices (TMatMi items) of a photon model.
class TKolekceDatSpektrDistr : public TVemraList {
 public:
  int32_t Dmes = 0;  // depth (mm) at which the coefficients were derived
  double Mi0 = 0;    // coefficient of the open field on the central axis (per mm)

  static std::unique_ptr<TKolekceDatSpektrDistr> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const;
  std::unique_ptr<TKolekceDatSpektrDistr> Copy() const;

  // The stored matrix of exactly that code (case-sensitive); nullptr when none.
  TMatMi* GetMatMi(const QString& WID) const;
  // Deletes the first matrix of the code; false when there is none.
  bool DelDataSpktDistr(const QString& WID);
  // Takes the matrix over, replacing the first one of the same code. A matrix the collection
  // already holds stays where it is (the pointer is released, not freed).
  void AddDataSpktDistr(std::unique_ptr<TMatMi> DataSpktDistr);

  // Mi0 minus mu at P, P turned into the wedge's frame; the open-field matrix when the wedge has
  // none; 0 without a usable matrix.
  double SpktrDif(const TIdenKl& IDW, TPointR P) const;
  // mu at P (no turning into a wedge frame); 0 without a usable matrix.
  double Mi(const QString& WID, TPointR P) const;
};
