// The couch band and the reference-point cross drawn on slices, and the body-model voxels that a
// bolus fills.
// CTest label: study
#include "core/canvas.h"
#include "core/common_settings.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "ct/tests/study_query_support.h"
#include "machines/bolus.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>

using namespace study_query;

namespace {

class StudyCouchDrawing : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    CommonData->VytvoreniInstHodnot();
  }
  void TearDown() override { CommonData = std::move(saved_); }

  // Pixels not white after drawing, -50..50 mm on 200 x 200 pixels; `rows` counts per image row.
  static int Drawn(const std::function<void(TXCanvas&)>& draw, std::vector<int>* rows = nullptr) {
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter painter(&img);
      TPaintCanvas canvas(painter, TCanvasKind::GDI);
      TXCanvas x(canvas);
      x.NastavTransformaci(TRectR{-50, 50, 50, -50}, TRect{0, 0, 200, 200});
      draw(x);
    }
    int n = 0;
    if (rows) rows->assign(200, 0);
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        const bool on = img.pixel(x, y) != qRgb(255, 255, 255);
        n += on;
        if (rows && on) ++(*rows)[size_t(y)];
      }
    }
    return n;
  }

 private:
  std::unique_ptr<TCommonData> saved_;
};

TEST_F(StudyCouchDrawing, CouchBandAtTheCouchHeight) {
  auto s = Phantom({0});
  TCTRez& tr = *s->Rez(0);
  TCTRez& front = AddSlice(*s, 0, frontalni);
  const auto couch = [&](const TCTRez& r, int zar, std::vector<int>* rows = nullptr) {
    return Drawn([&](TXCanvas& x) { s->ZobrazeniPolohyStolu(x, &r, zar); }, rows);
  };
  EXPECT_EQ(couch(tr, 2), 0);  // not given: nothing on the printer
  const int dashed = couch(tr, 1);
  EXPECT_GT(dashed, 0);         // the outline of the band at 0 on the screen
  s->Stul = T3DPointR{0, -20, 0};
  std::vector<int> rows;
  const int filled = couch(tr, 1, &rows);
  EXPECT_GT(filled, dashed);
  // The band lies between y -25 and -20 mm: image rows 140 to 150, 90 mm (180 pixels) long.
  EXPECT_GE(rows[145], 175);
  EXPECT_EQ(rows[130], 0);
  EXPECT_EQ(rows[160], 0);
  EXPECT_EQ(couch(front, 1), 0);  // only transverse and sagittal slices
}

TEST_F(StudyCouchDrawing, ReferencePointCrossOnItsSliceOnTheScreenAndOnEverySliceOnPaper) {
  auto s = Phantom({0, 5, 10});
  const auto cross = [&](int slice, int zar) {
    return Drawn([&](TXCanvas& x) { s->TiskSimIzoc(x, s->Rez(slice), zar); });
  };
  EXPECT_EQ(cross(1, 1), 0);  // no reference point yet
  ASSERT_TRUE(s->ZadaniRefBodu());
  s->Struktury_p()->ZiskejStrukturuSimIsoc()->Pen.Color = 0x0000FF;  // the cross takes this colour
  EXPECT_GT(cross(1, 1), 150);  // two dash-dotted lines across the whole view
  EXPECT_EQ(cross(0, 1), 0);
  EXPECT_GT(cross(0, 2), 150);
}

TEST(StudyCouchBolus, VoxelsInsideTheNearestBolusContour) {
  auto s = Phantom({0, 1, 2});
  s->setModelTela(std::make_unique<TModelTela>(T3DPointR{0, 0, 0}, T3DPointR{1, 1, 1}, T3Dim{10, 10, 4}));
  TBolus b;
  b.Kontura = std::make_unique<TVemraList>();
  for (double z : {0.0, 2.0}) {
    auto k = std::make_unique<TKonturaBolusu>();
    k->Sour = z;
    k->Bod = z == 0 ? ArrayOfRPoints{{1.5, 1.5}, {3.5, 1.5}, {3.5, 2.5}, {1.5, 2.5}}
                    : ArrayOfRPoints{{5.5, 5.5}, {6.5, 5.5}, {6.5, 6.5}, {5.5, 6.5}};
    b.Kontura->Add(std::move(k));
  }
  b.Indexy = {{9, 9, 9}};  // replaced
  s->Vytvor3DBodyDoBolusu(&b);
  // Planes 0 and 1 (1 is nearer to 0 than to 2 only on a tie: the first wins) take the first
  // contour; plane 2 the second; plane 3 lies beyond the contours.
  const std::vector<std::array<int32_t, 3>> expected{{2, 2, 0}, {3, 2, 0}, {2, 2, 1}, {3, 2, 1}, {6, 6, 2}};
  ASSERT_EQ(b.Indexy.size(), expected.size());
  for (size_t n = 0; n < expected.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(b.Indexy[n].i, expected[n][0]);
    EXPECT_EQ(b.Indexy[n].j, expected[n][1]);
    EXPECT_EQ(b.Indexy[n].k, expected[n][2]);
  }

  TBolus noContours;  // nothing to fill: left as it was
  noContours.Indexy = {{1, 1, 1}};
  s->Vytvor3DBodyDoBolusu(&noContours);
  EXPECT_EQ(noContours.Indexy.size(), 1u);
}

}  // namespace
