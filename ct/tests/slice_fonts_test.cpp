// The slice's texts in the size the settings give, each time they are drawn: a font taken from
// the settings must keep the canvas's pixels per inch, which the settings do not hold, or the
// next text set by its size in points comes out with no height at all.
// CTest label: slice-pictures
#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/tests/paint_surface.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using paint_surface::Surface;

class SliceFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    paint_surface::UseTestFont(*CommonData);
  }
  void TearDown() override { CommonData = std::move(saved_); }

  // The settings' font of `kind` on `device` at `points`.
  static void SetSize(TypyPismen kind, int32_t device, int32_t points) {
    RFont f;
    CommonData->GetFont(kind, device, f);
    f.Size = points;
    CommonData->SetFont(kind, device, f);
  }

 private:
  std::unique_ptr<TCommonData> saved_;
};

// Each routine draws twice on one canvas: after either drawing the canvas holds the settings'
// family at 10 points, 13 pixels high at the canvas's 96 pixels per inch.
TEST_F(SliceFonts, EveryTextInTheSizeOfTheSettingsTheSecondTimeAsTheFirst) {
  auto study = phantom_study::BuildWithoutModel();
  TStructury& set = *study->Struktury_p();
  TCTRez& slice = *study->Rez(5);
  auto marker = std::make_unique<TStructura>(QStringLiteral("M"), uint8_t(Marker), 0x00FF00, 1.0, true);
  set.Add(std::move(marker));
  {
    auto o = std::make_unique<TObrysStruktury>(QStringLiteral("M"), true, false, std::make_unique<TVemraList>());
    o->PridaniKrivky(ArrayOfRPoints{{0, 40}}, 1);
    slice.PridejObrysStruktury(o);
  }
  const TRectR e = slice.CTMaticeRaw->RectMM();
  const int w = int(e.Right - e.Left), h = int(e.Top - e.Bottom);
  struct Case {
    const char* name;
    TypyPismen kind;
    int32_t device;
    std::function<void(TXCanvas&)> draw;
  };
  const Case cases[] = {
      {"patient-side labels", StranaPacienta, 1, [&](TXCanvas& c) { slice.DrawPatientSideLabels(c, HFS, 1); }},
      {"frame in black", GrfPopis, 1,
       [&](TXCanvas& c) { slice.VykresleniSourSyst(c, TRectR{e.Left + 30, e.Top - 30, e.Right - 30, e.Bottom + 30}, 0, 1); }},
      {"printed markers", Znacka, 2,
       [&](TXCanvas& c) { slice.TiskDoQuickReportu(c, false, false, CTraw_T, &set, true); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetSize(k.kind, k.device, 10);
    Surface s(w, h);
    s.x().NastavTransformaci(e, TRect{0, 0, w, h});
    for (int time = 1; time <= 2; ++time) {
      SCOPED_TRACE(time);
      k.draw(s.x());
      EXPECT_EQ(s.canvas().Font.PixelsPerInch, 96);
      EXPECT_EQ(s.canvas().Font.Height, -13);  // 10 points at 96 pixels per inch
      EXPECT_EQ(s.canvas().Font.Name, paint_surface::TestFontFamily());
    }
  }
}

}  // namespace
