/*
 * Reads, writes and copies the multileaf collimator and carriage records, and stores leaf widths.
 * Later optional fields are chained by int32 markers: Save writes 1 before each field and 0 at the
 * end, and Load reads on only while a marker is positive, so shorter records keep defaults. After
 * reading, Load derives BackUpClona, the VzdPodClonou fallback, MaxMLCField_Y and NoXJaw; Copy
 * carries these over instead of recomputing them.
 */
#include "machines/mlc.h"

#include "core/numeric.h"
#include "machines/stored_records.h"

#include <algorithm>
#include <cmath>
#include <string>

std::unique_ptr<TVozikMLC> TVozikMLC::Load(TStreamReader& F) {
  auto v = std::make_unique<TVozikMLC>();
  v->LoadBase(F);
  F.read(v->MinPos);
  F.read(v->MaxPos);
  F.readBool(v->Asymetrie);
  F.readMarker();  // end marker, ignored
  return v;
}

void TVozikMLC::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.write(MinPos);
  F.write(MaxPos);
  F.writeBool(Asymetrie);
  // This is the end marker that Load reads and ignores.
  F.write<int32_t>(0);
}

std::unique_ptr<TVozikMLC> TVozikMLC::Copy() const {
  auto v = std::make_unique<TVozikMLC>();
  v->MinPos = MinPos;
  v->MaxPos = MaxPos;
  v->Asymetrie = Asymetrie;
  return v;
}

void TMLC::setPocetL_p(int32_t n) {
  if (n < 0) throw EVemraError("An MLC cannot have " + std::to_string(n) + " leaf pairs");
  // Growing the table adds zeroed entries, and shrinking it drops pairs from the end.
  Leafs.resize(size_t(n));
  NumberOfLeafs = n;
}

// A negative NumberOfLeafs leaves the table empty.
void TMLC::SetLeafsLength() { Leafs.resize(size_t(std::max(NumberOfLeafs, 0))); }

void TMLC::SetSirkaListku(int32_t i, float NovaSirka) {
  // The negated test also refuses NaN.
  if (!(NovaSirka >= 1.0f)) {
    throw EVemraError("Leaf width " + std::to_string(NovaSirka) + " mm is below 1 mm and cannot be stored");
  }
  // For example, 5 mm is stored as 5000, while 2500 is kept as 2500, which reads back as 2.5 mm.
  Leafs[size_t(i)].Sirka = Round(NovaSirka < 1000.0f ? double(NovaSirka) * 1000.0 : double(NovaSirka));
}

std::unique_ptr<TMLC> TMLC::Load(TStreamReader& F) {
  auto m = std::make_unique<TMLC>();
  m->LoadBase(F);
  // Fields of later versions keep these values when the record ends before them.
  m->MaxRychl = 0;
  m->Dynamicky = false;
  m->ProzBackUpCl = 0;
  m->VzdPodClonou = 0;
  ReadCheckedEnum(F, m->Axis, OsaZ, "leaf axis");
  F.read(m->NumberOfLeafs);
  if (m->NumberOfLeafs > 0) {
    m->Leafs.resize(F.checkedCount(m->NumberOfLeafs, sizeof(RLeaf)));
    F.readRaw(m->Leafs.data(), m->Leafs.size() * sizeof(RLeaf));
  }
  F.readBool(m->Add);
  F.read(m->FMLCD);
  F.read(m->MinMezera);
  F.readBool(m->Interleaving);
  F.read(m->DozSepLam);

  // Each nested level is entered only when its marker is positive, matching the 1s that Save
  // writes.
  if (F.readMarker() > 0) {
    F.read(m->MaxRychl);
    if (F.readMarker() > 0) {
      F.readBool(m->Dynamicky);
      if (F.readMarker() > 0) {
        F.read(m->ProzBackUpCl);
        if (F.readMarker() > 0) {
          m->VozikMLC = TVozikMLC::Load(F);
          if (F.readMarker() > 0) {
            F.read(m->VzdPodClonou);
            if (F.readMarker() > 0) {
              F.readString(m->Typ);
              F.readMarker();  // end marker, ignored
            }
          }
        }
      }
    }
  }

  // A carriage that cannot move is no carriage (the writer stores a zero one for "none").
  if (m->VozikMLC && std::fabs(m->VozikMLC->MinPos) <= 1e-10 && std::fabs(m->VozikMLC->MaxPos) <= 1e-10) {
    // Save writes a zero carriage when there is none, so this keeps "no carriage" through a round
    // trip.
    m->VozikMLC.reset();
  }
  if (m->VozikMLC) {
    m->BackUpClona = false;
    // A carriage rules out a back-up jaw, and its transmission is forced to 1.0.
    m->ProzBackUpCl = 1.0;
  } else {
    // A transmission of 0, as in records lacking the field, gives a back-up jaw; 1.0005 gives
    // none.
    m->BackUpClona = !(std::fabs(m->ProzBackUpCl - 1.0) <= 0.001);
  }
  // A zero gap under the jaws falls back to the minimum leaf gap.
  if (m->VzdPodClonou == 0) m->VzdPodClonou = m->MinMezera;
  double sum = 0;
  for (int32_t i = 0; i < m->NumberOfLeafs; ++i) sum += m->GetSirkaListku(i);
  // For example, 40 pairs of 10 mm give 400 mm.
  m->MaxMLCField_Y = sum;
  m->NoXJaw = !m->Add;
  return m;
}

void TMLC::Save(TStreamWriter& F) const {
  // With no pairs declared, no table is written and no check is needed.
  if (NumberOfLeafs > 0 && size_t(NumberOfLeafs) != Leafs.size()) {
    throw EVemraError("The MLC leaf table holds " + std::to_string(Leafs.size()) + " pairs, not " +
                      std::to_string(NumberOfLeafs));
  }
  TVemraObject::Save(F);
  F.writeEnum8(Axis);
  F.write(NumberOfLeafs);
  if (NumberOfLeafs > 0) F.writeRaw(Leafs.data(), Leafs.size() * sizeof(RLeaf));
  F.writeBool(Add);
  F.write(FMLCD);
  F.write(MinMezera);
  F.writeBool(Interleaving);
  F.write(DozSepLam);
  F.write<int32_t>(1);
  F.write(MaxRychl);
  F.write<int32_t>(1);
  F.writeBool(Dynamicky);
  F.write<int32_t>(1);
  F.write(ProzBackUpCl);
  F.write<int32_t>(1);
  if (VozikMLC) {
    VozikMLC->Save(F);
  } else {
    TVozikMLC().Save(F);
  }
  F.write<int32_t>(1);
  F.write(VzdPodClonou);
  F.write<int32_t>(1);
  F.writeString(Typ);
  F.write<int32_t>(0);
}

std::unique_ptr<TMLC> TMLC::Copy() const {
  auto m = std::make_unique<TMLC>();
  m->Leafs = Leafs;
  m->Axis = Axis;
  m->NumberOfLeafs = NumberOfLeafs;
  m->Add = Add;
  m->FMLCD = FMLCD;
  m->MinMezera = MinMezera;
  m->VzdPodClonou = VzdPodClonou;
  m->Interleaving = Interleaving;
  m->DozSepLam = DozSepLam;
  m->MaxRychl = MaxRychl;
  m->Dynamicky = Dynamicky;
  m->BackUpClona = BackUpClona;
  m->ProzBackUpCl = ProzBackUpCl;
  if (VozikMLC) m->VozikMLC = VozikMLC->Copy();
  m->Typ = Typ;
  // The derived fields are copied rather than derived again.
  m->MaxMLCField_Y = MaxMLCField_Y;
  m->NoXJaw = NoXJaw;
  return m;
}
