// CTest label: records

#include "core/patient_info.h"
#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

namespace {

using record_test::ExpectEveryCutLoadsOrThrowsStreamError;
using record_test::Hex;
using record_test::LoadBytes;
using record_test::SaveBytes;

// Given name "Jan", family name "Nov\u00E1k", title "Ing", diagnosis "C50"; female, born on
// day 2.0, workstation 7 named "S1"; approval state 3.
const QByteArray kPatient = Hex(
    "03 00 00 00 4A 00 61 00 6E 00"
    "05 00 00 00 4E 00 6F 00 76 00 E1 00 6B 00"
    "00 00 00 00"
    "03 00 00 00 49 00 6E 00 67 00"
    "00 00 00 00"
    "03 00 00 00 43 00 35 00 30 00"
    "02  00 00 00 00 00 00 00 40  07 00 00 00"
    "02 00 00 00 53 00 31 00"
    "01 00 00 00  03 00 00 00  00 00 00 00");

// Every field of the stored record is read into its member, and saving writes back exactly the
// same bytes.
TEST(PatientInfo, GoldenPatientLoadsAndSavesBack) {
  auto p = LoadBytes<TPacInfo>(kPatient);
  EXPECT_EQ(p->FirstName, "Jan");
  EXPECT_EQ(p->SecondName, QString::fromUtf16(u"Nov\u00E1k"));
  EXPECT_TRUE(p->MidleName.isEmpty());
  EXPECT_EQ(p->Titul, "Ing");
  EXPECT_TRUE(p->ID2.isEmpty());
  EXPECT_EQ(p->Diagnoza, "C50");
  EXPECT_EQ(p->Sex, zena);
  EXPECT_EQ(p->DatumNarozeni, 2.0);
  EXPECT_EQ(p->Stanice, 7);
  EXPECT_EQ(p->JmenoStanice, "S1");
  EXPECT_EQ(p->StudieSchvaleny, 3);
  EXPECT_EQ(SaveBytes(*p), kPatient);
}

// The layout of a default patient whose approval state is set to 1; the stored tail carries that
// state.
TEST(PatientInfo, EmptyPatientLayout) {
  TPacInfo p;
  p.StudieSchvaleny = 1;
  EXPECT_EQ(SaveBytes(p), Hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                              "00  00 00 00 00 00 00 00 00  00 00 00 00  00 00 00 00"
                              "01 00 00 00  01 00 00 00  00 00 00 00"));
}

// The approval state is read only behind a marker of 1 or more.
TEST(PatientInfo, ApprovalStateFollowsTheMarker) {
  // The stored fields before the marker give Sex muz and Stanice 5. Only the bytes after the
  // marker differ from case to case.
  const QByteArray before = QByteArray(24, '\0') + Hex("01  00 00 00 00 00 00 00 00  05 00 00 00  00 00 00 00");
  // A marker of 0 or below, or no marker at all, leaves the state at 0. A marker of 1 or more
  // reads the state, even when the end marker after it is missing.
  struct Case { const char* what; QByteArray tail; int32_t state; } cases[] = {
      {"marker 0", Hex("00 00 00 00"), 0},
      {"marker -1", Hex("FF FF FF FF"), 0},
      {"no marker at all", QByteArray(), 0},
      {"marker 1", Hex("01 00 00 00  02 00 00 00  00 00 00 00"), 2},
      {"marker 5, end marker missing", Hex("05 00 00 00  04 00 00 00"), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = LoadBytes<TPacInfo>(before + c.tail);
    EXPECT_EQ(p->Sex, muz);
    EXPECT_EQ(p->Stanice, 5);
    EXPECT_EQ(p->StudieSchvaleny, c.state);
  }
  // Every truncated copy of the stored patient must either load or throw EStreamError, never fail
  // in any other way.
  ExpectEveryCutLoadsOrThrowsStreamError<TPacInfo>(kPatient);
}

// A string count that claims more characters than the remaining bytes hold must throw
// EStreamError.
TEST(PatientInfo, BadStringCountsThrow) {
  for (const QByteArray& bytes : {Hex("00 00 00 00  40 00 00 00 41 00"), Hex("FF FF FF 7F")}) {
    TStreamReader r(bytes);
    EXPECT_THROW(TPacInfo::Load(r), EStreamError);
  }
}

TEST(PatientInfo, MarginsAreThirtyTwoBytes) {
  const QByteArray stored = Hex(
      "00 00 00 00 00 00 F0 3F  00 00 00 00 00 00 00 40  00 00 00 00 00 00 08 40  00 00 00 00 00 00 10 40");
  auto m = LoadBytes<TExpanze>(stored);
  EXPECT_EQ(m->Hlava, 1.0);
  EXPECT_EQ(m->Nohy, 2.0);
  EXPECT_EQ(m->Vlevo, 3.0);
  EXPECT_EQ(m->Vpravo, 4.0);
  // A copy saves the same four 8-byte values, and a default TExpanze saves 32 zero bytes.
  EXPECT_EQ(SaveBytes(*m->Copy()), stored);
  EXPECT_EQ(SaveBytes(TExpanze()), QByteArray(32, '\0'));
  ExpectEveryCutLoadsOrThrowsStreamError<TExpanze>(stored);
}

TEST(PatientInfo, ExportObjectStoresOnlyItsObjType) {
  TDCMObj o;
  EXPECT_FALSE(o.inicializovan);
  EXPECT_EQ(o.DCMTyp, DRR_ImgT);
  o.ObjType = 0x0305;
  o.DCMTyp = RT_Plan_T;
  o.PCID = 3;
  o.Data = {1, 2, 3};
  // Only ObjType is stored, as two little-endian bytes: 0x0305 becomes 05 03. DCMTyp, PCID and
  // Data are not written.
  EXPECT_EQ(SaveBytes(o), Hex("05 03"));
  auto back = LoadBytes<TDCMObj>(Hex("05 03"));
  // Loading sets inicializovan and ObjType. The other fields keep their defaults, so the values
  // set before saving do not survive.
  EXPECT_TRUE(back->inicializovan);
  EXPECT_EQ(back->ObjType, 0x0305);
  EXPECT_EQ(back->DCMTyp, DRR_ImgT);
  EXPECT_EQ(back->PCID, 0);
  EXPECT_TRUE(back->Data.empty());
}

}  // namespace
