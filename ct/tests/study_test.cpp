// The study on its own: a new study's defaults, the body-model view of its slices, and the
// edits of drawn structures on slices whose study marks some structures drawn.
// CTest label: study
#include "core/language_text.h"
#include "ct/body_model.h"
#include "ct/study.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

TEST(Study, NewStudyDefaults) {
  TCTStudy s;
  ASSERT_NE(s.Struktury_p(), nullptr);
  ASSERT_EQ(s.Struktury_p()->Count(), 1);
  const TStructura* body = s.Struktury_p()->Struktura(0);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->Popis, LanguageText(410));
  EXPECT_EQ(body->GetTypStruktury(), Body);
  EXPECT_EQ(body->Hustota, 1000);
  EXPECT_TRUE(body->Kresleni);
  EXPECT_EQ(s.PocetRezu(), 0);
  EXPECT_EQ(s.PocetPlanu(), 0);
  EXPECT_EQ(s.ModelTela_p(), nullptr);
  EXPECT_EQ(s.ClinicalProfile_p(), nullptr);
  EXPECT_EQ(s.CTN_RED_p(), (TFunkceR{{0, 0.0}, {1100, 1.1}, {3000, 2.012}}));
  EXPECT_EQ(s.PETPaleta_p(), 0x0000FF);
  EXPECT_EQ(s.NMRPaleta_p(), 0x808080);
  EXPECT_EQ(s.USPaleta_p(), 0x808080);
  for (double c : {s.Stul.x, s.Stul.y, s.Stul.z}) EXPECT_TRUE(std::isinf(c) && c > 0);
  EXPECT_EQ(s.Stav_p(), working);
  EXPECT_EQ(s.PolohaPac_p(), unknown);
  EXPECT_EQ(s.Datum, std::floor(s.Datum));

  s.setCTN_RED_p({{0, 1}});
  s.SetDefaultCTN_RED();
  EXPECT_EQ(s.CTN_RED_p().size(), 3u);
}

TEST(Study, BodyModelViewOfAStudysSlice) {
  TCTStudy s;
  auto rez = std::make_unique<TCTRez>();
  rez->SetCTMatici(std::make_unique<TCTMaticeObjekt>(TRectR{0, 3, 3, 0}, TPointR{1, 1}, TPoint{3, 3}), CTM_R);
  s.AddRez(std::move(rez));
  const TCTRez& slice = *s.Rez(0);
  EXPECT_EQ(slice.Owner_p(), &s);
  EXPECT_FALSE(slice.GetCTMatici(CT_T));  // no model yet

  auto model = std::make_unique<TModelTela>(T3DPointR{0, 0, 0}, T3DPointR{1, 1, 1}, T3Dim{3, 3, 1});
  model->MaticeRelElHust_p()[0][1][1] = 1234;  // the box ends at the last voxel's corner
  s.setModelTela(std::move(model));
  EXPECT_EQ(s.ModelTela_p()->Owner_p(), &s);
  TViewMatrix view = slice.GetCTMatici(CT_T);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view.built());
  EXPECT_EQ(view->Matice_p()[1][1], 1234);
  EXPECT_EQ(view->Matice_p()[0][0], 0);
}

// A square 0..20 of one curve, and a flat curve of zero height.
std::unique_ptr<TObrysStruktury> Outline(const QString& name) {
  auto o = std::make_unique<TObrysStruktury>(name, false, false);
  o->PridaniKrivky({{0, 0}, {20, 0}, {20, 20}, {0, 20}}, 1);
  o->PridaniKrivky({{0, 5}, {20, 5}}, 2);
  return o;
}

TEST(Study, DrawnStructureEditsActOnDrawnStructuresOnly) {
  struct Case {
    const char* what;
    std::function<void(TCTRez&)> edit;
    ArrayOfRPoints drawnSquare;  // the square of the drawn structure afterwards
    bool flatCurveUnchanged;
  } cases[] = {
      {"stretch", [](TCTRez& r) { r.ZvetseniStruktur(10, 0); }, {{0, 0}, {30, 0}, {30, 20}, {0, 20}}, true},
      {"shrink", [](TCTRez& r) { r.ZmenseniStruktur(10, 0); }, {{10, 0}, {20, 0}, {20, 20}, {10, 20}}, true},
      {"rotate", [](TCTRez& r) { r.RotaceStruktur({0, 0}, std::numbers::pi / 2); },
       {{0, 0}, {0, 20}, {-20, 20}, {-20, 0}}, false},
      {"shift", [](TCTRez& r) { r.PosunutiStruktur(5, -5, false); }, {{5, -5}, {25, -5}, {25, 15}, {5, 15}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCTStudy s;
    s.Struktury_p()->Add(std::make_unique<TStructura>("PTV", uint8_t(TV), 0, 1.0, true));
    s.Struktury_p()->Add(std::make_unique<TStructura>("Cord", uint8_t(ROI), 0, 1.0, false));
    auto rez = std::make_unique<TCTRez>();
    for (const char* name : {"PTV", "Cord", "Ghost"}) {
      auto o = Outline(name);
      rez->PridejObrysStruktury(o);
    }
    s.AddRez(std::move(rez));
    TCTRez& slice = *s.Rez(0);
    c.edit(slice);

    const ArrayOfRPoints square{{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    const ArrayOfRPoints got = slice.ZiskejKrivkuStruktury("PTV", 1);
    ASSERT_EQ(got.size(), c.drawnSquare.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].X, c.drawnSquare[i].X, 1e-9) << i;
      EXPECT_NEAR(got[i].Y, c.drawnSquare[i].Y, 1e-9) << i;
    }
    if (c.flatCurveUnchanged) {
      EXPECT_EQ(slice.ZiskejKrivkuStruktury("PTV", 2), (ArrayOfRPoints{{0, 5}, {20, 5}}));
    }
    // A structure not drawn, and a name the set does not hold, stay as they were.
    EXPECT_EQ(slice.ZiskejKrivkuStruktury("Cord", 1), square);
    EXPECT_EQ(slice.ZiskejKrivkuStruktury("Ghost", 1), square);
  }
}

}  // namespace
