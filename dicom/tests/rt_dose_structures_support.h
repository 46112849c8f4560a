#pragma once
// Fixtures of the RT Dose and RT Structure Set writer tests: dose grids filled in place, the
// writers run with the association's arguments, structures drawn on the phantom's slices, the
// study's record as bytes (to show a run leaves it as it was), and the sidecar files that tell
// the shared checker where each voxel and contour point must land.
//
// Include it; never copy it.

#include "core/dose_grids.h"
#include "core/stream.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "dicom/rtdose_writer.h"
#include "dicom/rtstruct_writer.h"
#include "dicom/tests/rtplan_test_support.h"

#include <QStringList>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace rt_dose_structures {

constexpr uint32_t Tag(uint16_t g, uint16_t e) { return DicomTag(g, e); }
inline constexpr uint8_t kDoseContext = 9;
inline constexpr uint8_t kStructContext = 11;

// A voxel grid of cubic voxels of edge v with origin o, every voxel calculated and its dose f(i, j, k).
inline std::unique_ptr<TVoxelField> VoxelGrid(double v, const T3DPointR& o, const T3Dim& dim,
                                              const std::function<double(uint32_t, uint32_t, uint32_t)>& f) {
  auto g = std::make_unique<TVoxelField>(v, o, dim);
  g->DoseField.resize(size_t(dim.X) * dim.Y * dim.Z);
  for (uint32_t k = 0; k < dim.Z; ++k) {
    for (uint32_t j = 0; j < dim.Y; ++j) {
      for (uint32_t i = 0; i < dim.X; ++i) {
        TDoseElement& e = g->DoseField[i + dim.X * (j + size_t(dim.Y) * k)];
        e.Status = C_Calculated;
        e.D = f(i, j, k);
      }
    }
  }
  return g;
}

// A distinct dose per voxel, so that any misplaced voxel shows.
inline double DistinctDose(uint32_t i, uint32_t j, uint32_t k) { return 0.001 * (1 + i + 10 * j + 100 * k); }

inline std::unique_ptr<T2D_DoseField> Plane(const TPointR& o, const T2Dim& dim, double grid) {
  auto p = std::make_unique<T2D_DoseField>(o, dim, grid);
  for (size_t n = 0; n < p->DoseField.size(); ++n) p->DoseField[n] = 0.001 * double(n + 1);
  return p;
}

inline RDavkaDICOM Voxels(const TVoxelField& f, int32_t beam = 0, double factor = 1.0) {
  RDavkaDICOM d;
  d.Typ = 1;
  d.Faktor = factor;
  d.CisloPole = beam;
  d.Pole = &f;
  return d;
}

inline RDavkaDICOM PlaneDose(const T2D_DoseField& f, TypRoviny plane, double c, int32_t typ = 2) {
  RDavkaDICOM d;
  d.Typ = typ;
  d.Rez.Rovina = plane;
  d.Rez.Souradnice = c;
  d.Pole = &f;
  return d;
}

inline ByteArray WriteDose(const TOzarovaciPlan* plan, const RDavkaDICOM& d, const QString& summation = "1",
                           std::string_view ts = kImplicitVRLittleEndian, const TDICOMKomunikace* dest = nullptr,
                           const QString& id = QStringLiteral("855115/1234")) {
  ByteArray packet{0xAA};
  DICOM_RT_Dose(packet, kDoseContext, ts, plan, d, QStringLiteral("Jiří"), QStringLiteral("Dvořák"), id, QString(),
                QString(), summation, dest);
  return packet;
}

inline ByteArray WriteStructures(const TCTStudy* study, const TOzarovaciPlan* plan,
                                 const TDICOMKomunikace* dest = nullptr, const QString& selection = QString(),
                                 std::string_view ts = kImplicitVRLittleEndian,
                                 const QString& id = QStringLiteral("855115/1234")) {
  ByteArray packet{0xAA};
  DICOM_RT_Structure_Set(packet, kStructContext, ts, QStringLiteral("Jiří"), QStringLiteral("Dvořák"), id, QString(),
                         study, plan, selection, dest);
  return packet;
}

// A structure of the study with the given curves on the slices at the given coordinates.
inline void AddStructure(TCTStudy& study, const QString& name, TTypyStruktur type,
                         const std::vector<std::pair<double, ArrayOfRPoints>>& curves, TColor color = 0x00123456) {
  study.Struktury_p()->Add(std::make_unique<TStructura>(name, uint8_t(type), color, 1.0, true));
  for (const auto& [z, points] : curves) {
    for (int32_t i = 0; i < study.PocetRezu(); ++i) {
      TCTRez* r = study.Rez(i);
      if (r->TypeOfSlice() != transverzalni || r->Souradnice_p() != z) continue;
      if (TObrysStruktury* o = r->ZiskejObrysStruktury(name)) {
        o->PridaniKrivky(points, 0);
      } else {
        auto o2 = std::make_unique<TObrysStruktury>(name, true, false, std::make_unique<TVemraList>());
        o2->PridaniKrivky(points, 0);
        r->PridejObrysStruktury(o2);
      }
    }
  }
}

// A closed square of n points (the last repeats the first) around (cx, cy).
inline ArrayOfRPoints Polygon(int n, double cx = 0, double cy = 0, double r = 10) {
  ArrayOfRPoints p;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    p.push_back({std::round((cx + r * std::cos(a)) * 1000) / 1000, std::round((cy + r * std::sin(a)) * 1000) / 1000});
  }
  return p;
}

// The orientation text of a slice's row and column cosines, for fixtures that give a slice its
// orientation (a slice without one follows its position's default directions).
inline QString OrientationText(const T3DPointR& row, const T3DPointR& col) {
  const double v[6] = {row.x, row.y, row.z, col.x, col.y, col.z};
  QStringList t;
  for (double c : v) t << QString::number(c);
  return t.join(u'\\');
}

// The structure set's record and every slice's record, as bytes.
inline std::string StudyRecords(const TCTStudy& study) {
  TStreamWriter w;
  study.Struktury_p()->Save(w);
  for (int32_t i = 0; i < study.PocetRezu(); ++i) study.Rez(i)->Save(w);
  return w.bytes().toStdString();
}

// The sidecar of a dose file: per voxel its patient position and its dose in gray as stored.
inline void DoseSidecar(const std::string& path, const TCTRez& first, const TVoxelField& f, double gray) {
  std::ofstream out(path + ".expect");
  out.precision(10);
  out << "dose\n";
  for (uint32_t k = 0; k < f.Dim.Z; ++k) {
    for (uint32_t j = 0; j < f.Dim.Y; ++j) {
      for (uint32_t i = 0; i < f.Dim.X; ++i) {
        const T3DPointR p = first.ShiftBodu_VmrToDicom(f.GetVoxel(int32_t(i), int32_t(j), int32_t(k)));
        out << p.x << ' ' << p.y << ' ' << p.z << ' ' << f.GetDose(int32_t(i), int32_t(j), int32_t(k)) * gray << '\n';
      }
    }
  }
}

// The sidecar of a dose plane: per grid point its position in the plane's axes (plus the shift).
inline void PlaneSidecar(const std::string& path, const T2D_DoseField& f, TypRoviny plane, double c,
                         const T3DPointR& s, double gray) {
  std::ofstream out(path + ".expect");
  out.precision(10);
  out << "dose\n";
  for (size_t n = 0; n < f.DoseField.size(); ++n) {
    const TPointR q = f.GetPixel(int32_t(n));
    T3DPointR p;
    switch (plane) {
      case sagitalni: p = {c, q.Y, q.X}; break;
      case frontalni: p = {q.X, c, q.Y}; break;
      default: p = {q.X, q.Y, c}; break;
    }
    out << p.x + s.x << ' ' << p.y + s.y << ' ' << p.z + s.z << ' ' << f.DoseField[n] * gray << '\n';
  }
}

// The sidecar of a structure set: the study's slice UIDs, then per ROI number every written
// curve's points in patient coordinates, in order.
inline void StructureSidecar(const std::string& path, const TCTStudy& study,
                             const std::vector<std::pair<int, std::vector<std::pair<const TCTRez*, ArrayOfRPoints>>>>&
                                 rois) {
  std::ofstream out(path + ".expect");
  out.precision(10);
  out << "structures\n";
  for (int32_t i = 0; i < study.PocetRezu(); ++i) {
    const TCTRez* r = study.Rez(i);
    out << "slice " << (r->SOPInst_UID_p().isEmpty() ? study.Rez(0)->SOPInst_UID_p() + "." + QString::number(i)
                                                      : r->SOPInst_UID_p())
                           .toStdString()
        << '\n';
  }
  for (const auto& [number, curves] : rois) {
    for (const auto& [slice, points] : curves) {
      out << "curve " << number;
      for (const TPointR& q : points) {
        const T3DPointR p = slice->ShiftBodu_VmrToDicom({q.X, q.Y, slice->Souradnice_p()});
        out << ' ' << p.x << ' ' << p.y << ' ' << p.z;
      }
      out << '\n';
    }
  }
}

}  // namespace rt_dose_structures
