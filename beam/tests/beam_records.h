#pragma once
// Hand-written beam records shared by the beam and plan tests.

#include "core/tests/record_test_support.h"

#include <QByteArray>
#include <QString>

namespace study_plan_test {

// A beam record field by field: sagittal slice at -12.5, number 3, name "AP", asymmetric, SSD,
// jaws 10/20/30/40 and collimator angle 0.5, angles 0.1..0.4 with direction -1; no sub-record
// except, when given, the leaf set (that record follows its flag as it is).
inline QByteArray BeamRecord(const QString& machine, const QString& code, const QByteArray& leafRecord = {}) {
  record_test::Bytes b;
  b.u16(0);                                     // ObjType
  b.u8(1).raw(QByteArray(7, '\0')).f64(-12.5);  // slice plane and its filler, coordinate
  b.str(machine).str(code);
  b.i32(3).str("AP");
  b.u8(1).u8(0);  // _asymetricke, SSD
  b.f64(10).f64(20).f64(30).f64(40).f64(0.5);
  b.f64(900).f64(1100);  // OK, OS
  for (int i = 0; i < 6; ++i) b.f64(i).f64(i + 0.25).f64(i + 0.5);  // entry, exit, user entry points
  b.f64(7).f64(8).f64(9);     // BodCP
  b.f64(10).f64(11).f64(12);  // BodCPS
  // The 40-byte angle block: four angles, the direction, and 4 filler bytes.
  b.f64(0.1).f64(0.2).f64(0.3).f64(0.4).i32(-1).i32(0);
  b.i32(0).i32(0);                               // no wedge, no applicator
  b.f64(0.75).f64(-1).f64(1).f64(0.95).i32(-1);  // weight, coefficient, reserve, tray factor, fractions
  b.i32(0);                                      // no MU record
  b.f64(1).f64(2).f64(3).f64(4).f64(5).f64(6);   // both foci
  if (leafRecord.isEmpty()) {
    b.i32(0);
  } else {
    b.i32(1).raw(leafRecord);
  }
  for (int i = 0; i < 6; ++i) b.i32(0);  // block set ... fluence map
  return b;
}

}  // namespace study_plan_test
