#pragma once
// Fixtures of the RT Image and CT/MR image writer tests: the writers run with the association's
// arguments, image matrices whose every pixel differs, a slice's record as bytes (to show what a
// run changes), and the sidecar files that give the shared checker the pixels each image must
// hold and the matrix pixel of each contour point.
//
// Include it; never copy it.

#include "core/image_matrix.h"
#include "core/stream.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "dicom/ct_image_writer.h"
#include "dicom/rtimage_writer.h"
#include "dicom/tests/rtplan_test_support.h"

#include <fstream>
#include <functional>
#include <string>

namespace rt_images {

// The writers' tests read their data sets in implicit VR.
constexpr auto kTs = kImplicitVRLittleEndian;
constexpr uint32_t Tag(uint16_t g, uint16_t e) { return DicomTag(g, e); }

// A US value as its number, as text.
inline std::string US(ByteView ds, uint32_t tag) {
  const ByteArray v = ReadDCMData(ds, kTs, tag);
  return v.size() == 2 ? std::to_string(v[0] | v[1] << 8) : "size " + std::to_string(v.size());
}

inline constexpr uint8_t kImageContext = 5;
inline constexpr uint8_t kCtContext = 7;
inline const QString kPatientID = QStringLiteral("855115/1234");

inline ByteArray WriteImage(bool sim, TBeam* beam, TOzarovaciPlan* plan, const TDICOMKomunikace* dest = nullptr,
                            std::string_view ts = kImplicitVRLittleEndian, const QString& id = kPatientID,
                            const QString& studyIdentifier = QString(), const QString& structures = QString()) {
  ByteArray packet{0xAA};  // must be replaced
  DICOM_DRR_SimImg(packet, sim, kImageContext, ts, beam, plan, QStringLiteral("Jiří"), QStringLiteral("Dvořák"), id,
                   QString(), studyIdentifier, QString(), structures, dest);
  return packet;
}

inline ByteArray WriteSlice(TCTRez* slice, TCTStudy* study, TypMatice kind, const TDICOMKomunikace* dest = nullptr,
                            const TOzarovaciPlan* plan = nullptr, std::string_view ts = kImplicitVRLittleEndian,
                            const QString& id = kPatientID) {
  ByteArray packet{0xAA};
  DICOM_RT_CTRez(packet, kCtContext, ts, slice, study, plan, QStringLiteral("Jiří"), QStringLiteral("Dvořák"), id,
                 QString(), QString(), dest, kind);
  return packet;
}

// A matrix of `rows` x `columns` pixels of size (px, py) whose lower-left pixel sits at (left,
// bottom), pixel (i, j) holding f(i, j).
inline std::unique_ptr<TCTMaticeObjekt> Matrix(int32_t rows, int32_t columns, double px, double py, double left,
                                               double bottom, const std::function<uint16_t(int32_t, int32_t)>& f) {
  const TRectR rect{left, bottom + rows * py, left + columns * px, bottom};
  auto m = std::make_unique<TCTMaticeObjekt>(rect, TPointR{px, py}, TPoint{columns, rows});
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < columns; ++j) m->Matice[size_t(i)][size_t(j)] = f(i, j);
  }
  return m;
}

// A value per pixel that differs between any two pixels of a matrix up to 64 x 1000.
inline uint16_t Distinct(int32_t i, int32_t j) { return uint16_t(1000 + 64 * i + j); }

inline std::string SliceRecord(const TCTRez& r) {
  TStreamWriter w;
  r.Save(w);
  return w.bytes().toStdString();
}

// The sidecar of an RT Image: the rows the pixel data must hold, in the order written.
inline void RtImageSidecar(const std::string& path, const TCTMaticeObjekt& m) {
  std::ofstream out(path + ".expect");
  out << "rtimage " << m.Rows() << ' ' << m.Columns() << '\n';
  for (int32_t i = 0; i < m.Rows(); ++i) {
    for (int32_t j = 0; j < m.Columns(); ++j) out << (j ? " " : "") << m.Matice[size_t(i)][size_t(j)];
    out << '\n';
  }
}

// The sidecar of a CT or MR image: the slice's matrix as the planning system holds it (row 0 at
// the bottom) and the rescale the stored values follow; the checker applies the rescale and the
// mirroring of the written position and orientation itself.
inline void CtSidecar(const std::string& path, const TCTMaticeObjekt& m, double slope, double intercept) {
  std::ofstream out(path + ".expect");
  out.precision(10);
  out << "image " << m.Rows() << ' ' << m.Columns() << ' ' << slope << ' ' << intercept << '\n';
  for (int32_t i = 0; i < m.Rows(); ++i) {
    for (int32_t j = 0; j < m.Columns(); ++j) out << (j ? " " : "") << m.Matice[size_t(i)][size_t(j)];
    out << '\n';
  }
}

// A line of a CT sidecar: point k of curve c of ROI `roi` in the structure-set file must lie in
// the image written for its slice at matrix position (row i, column j), pixel centres at whole
// numbers, within the written precision.
inline void FramePoint(const std::string& path, const std::string& structureFile, int roi, int c, int k, double i,
                       double j) {
  std::ofstream out(path + ".expect", std::ios::app);
  out.precision(10);
  out << "point " << structureFile << ' ' << roi << ' ' << c << ' ' << k << ' ' << i << ' ' << j << '\n';
}

}  // namespace rt_images
