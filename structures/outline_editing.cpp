// Editing and clean-up of the outlines of a study as a whole: smoothing, removal of outlines of no
// structure and of empty or small curves, copying and shifting structures, uniting curves, and
// marking or deleting the holes of an outline.

#include "core/error_output.h"
#include "core/stream.h"
#include "core/text_compare.h"
#include "ct/study.h"
#include "geometry/contour_tests.h"
#include "geometry/points.h"

#include <QString>

#include <exception>
#include <string>

namespace {

void WriteLineWith(const char* prefix, const std::exception& e) {
  error_output::WriteLine(std::string(prefix) + e.what());
}

// The transverse slice positions to treat: those of CRS, or every one when CRS is empty. A
// position that names no transverse slice is refused before anything changes.
std::vector<int32_t> SelectedSlices(const TCTStudy& S, const std::vector<int32_t>& CRS) {
  const int32_t n = S.GetNumberTrCT();
  std::vector<int32_t> out;
  if (CRS.empty()) {
    for (int32_t r = 0; r < n; ++r) out.push_back(r);
    return out;
  }
  for (const int32_t r : CRS) {
    if (r < 0 || r >= n) throw EVemraError("slice position " + std::to_string(r) + " names no transverse slice");
    out.push_back(r);
  }
  return out;
}

}  // namespace

void TCTStudy::VyhlazeniStruktury(TCTRez* CTRez, const QString& IDStr, int32_t IDKr) {
  if (CTRez) {
    CTRez->SmoothKrivkyStruktury(IDStr, IDKr);
    return;
  }
  const int32_t n = GetNumberTrCT();
  for (int32_t r = 0; r < n; ++r) Rez(r)->SmoothKrivkyStruktury(IDStr, IDKr);
}

bool TCTStudy::ZruseniBezprizornichObrysu() {
  bool deleted = false;
  try {
    for (int32_t r = 0; r < PocetRezu(); ++r) {
      TCTRez& rez = *Rez(r);
      TVemraList& outlines = rez.ObrysyStruktur_p();
      for (int32_t i = outlines.Count() - 1; i >= 0; --i) {
        TObrysStruktury& o = rez.Obrys(i);
        if (!Struktury || !Struktury->ExistujeTatoStruktura(o.IDStruktury_p())) {
          outlines.DeleteItem(i);
          deleted = true;
          continue;
        }
        for (int32_t c = o.PocetKrivek() - 1; c >= 0; --c) {
          if (o.Krivka(c).BodyKrivky.empty()) {
            o.Krivky_p().DeleteItem(c);
            deleted = true;
          }
        }
      }
    }
  } catch (const std::exception& e) {
    WriteLineWith("Class: TCTStudy, Procedure:ZruseniBezprizornichObrysu Error: ", e);
  }
  return deleted;
}

void TCTStudy::KopieStruktury(const QString& SourceID, const QString& DestID) {
  if (SameTextIgnoringAsciiCase(SourceID, DestID)) return;
  try {
    // The source is checked before the destination is deleted: a copy that cannot be made must
    // not cost the user the structure it was to replace.
    const TStructura* source = Struktury->ZiskejStrukturu(SourceID);
    if (!source) throw EVemraError("structure " + SourceID.toStdString() + " does not exist");
    std::unique_ptr<TStructura> copy = source->Copy();
    if (!copy) throw EVemraError("the structure cannot be copied");
    copy->setPopis_p(DestID);
    const int32_t n = GetNumberTrCT();
    std::vector<std::unique_ptr<TObrysStruktury>> outlines(static_cast<size_t>(n));
    for (int32_t r = 0; r < n; ++r) {
      const TObrysStruktury* o = Rez(r)->ZiskejObrysStruktury(SourceID);
      if (!o) continue;
      outlines[size_t(r)] = o->Copy();
      if (!outlines[size_t(r)]) throw EVemraError("an outline cannot be copied");
      outlines[size_t(r)]->setIDStruktury_p(DestID);
    }
    ZrusStrukturu(DestID);
    Struktury->Add(std::move(copy));
    for (int32_t r = 0; r < n; ++r) {
      if (outlines[size_t(r)]) Rez(r)->ObrysyStruktur_p().Add(std::move(outlines[size_t(r)]));
    }
  } catch (const std::exception& e) {
    WriteLineWith("Class: TCTStudy, Procedure: PresunStruktury; Error: ", e);
  }
}

void TCTStudy::PosunStruktur(int32_t ShiftX, int32_t ShiftY) {
  try {
    if (!Struktury || Struktury->Count() == 0) return;
    const int32_t n = GetNumberTrCT();
    for (int32_t r = 0; r < n; ++r) Rez(r)->PosunutiStruktur(ShiftX, ShiftY, true);
  } catch (const std::exception& e) {
    WriteLineWith("Class: TCTStudy, Procedure: PosunStruktur; Error: ", e);
  }
}

void TCTStudy::SjednoceniKrivekStruktury(const QString& IDStr, const std::vector<int32_t>& CRS) {
  try {
    for (const int32_t r : SelectedSlices(*this, CRS)) {
      if (TObrysStruktury* o = Rez(r)->ZiskejObrysStruktury(IDStr)) o->SjednoceniKrivek();
    }
  } catch (const std::exception& e) {
    WriteLineWith("Class: TCTStudy, Procedure: SjednoceniKrivekStruktury; Error: ", e);
  }
}

void TCTStudy::VymazaniMiniObrysu(const QString& ID, double diam) {
  const int32_t n = GetNumberTrCT();
  for (int32_t r = 0; r < n; ++r) {
    TObrysStruktury* o = Rez(r)->ZiskejObrysStruktury(ID);
    if (!o) continue;
    for (int32_t c = o->PocetKrivek() - 1; c >= 0; --c) {
      const ArrayOfRPoints& pts = o->Krivka(c).BodyKrivky;
      bool small = pts.size() < 4;
      if (!small) {
        const TRectR b = BoundingRectR(pts);
        small = diam > b.Right - b.Left && diam > b.Top - b.Bottom;
      }
      if (small) o->Krivky_p().DeleteItem(c);
    }
  }
}

void TCTStudy::KontrolaEmentalu(const QString& ID, std::vector<int32_t>& Indexy, const std::vector<int32_t>& CRS) {
  Indexy.clear();
  for (const int32_t r : SelectedSlices(*this, CRS)) {
    TObrysStruktury* o = Rez(r)->ZiskejObrysStruktury(ID);
    if (!o) continue;
    const int32_t n = o->PocetKrivek();
    for (int32_t c = 0; c < n; ++c) o->Krivka(c).VnitrniKr = false;
    for (int32_t j = 0; j + 1 < n; ++j) {
      for (int32_t k = j + 1; k < n; ++k) {
        const int32_t c = PolygonContainment(o->Krivka(j).BodyKrivky, o->Krivka(k).BodyKrivky);
        if (c == 1) o->Krivka(j).VnitrniKr = true;
        if (c == 2) o->Krivka(k).VnitrniKr = true;
      }
    }
    bool inner = false, other = false;
    for (int32_t c = 0; c < n; ++c) (o->Krivka(c).VnitrniKr ? inner : other) = true;
    o->setEmental_p(inner && other);
  }
}

void TCTStudy::VymazaniVnitrnichKrivek(const QString& ID, const std::vector<int32_t>& CRS) {
  for (const int32_t r : SelectedSlices(*this, CRS)) {
    TObrysStruktury* o = Rez(r)->ZiskejObrysStruktury(ID);
    if (!o) continue;
    // Every curve is examined in turn. Curves are deleted by their place in the list, so two
    // curves that happen to share a number cannot take each other's place.
    int32_t p = 0;
    while (p < o->PocetKrivek()) {
      bool pDeleted = false;
      for (int32_t q = o->PocetKrivek() - 1; q > p; --q) {
        const int32_t c = PolygonContainment(o->Krivka(p).BodyKrivky, o->Krivka(q).BodyKrivky);
        if (c == 1) {
          o->Krivky_p().DeleteItem(p);
          pDeleted = true;
          break;
        }
        if (c == 2) o->Krivky_p().DeleteItem(q);
      }
      if (!pDeleted) ++p;
    }
  }
}
