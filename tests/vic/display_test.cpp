// The host display: palette, the cleared pages after the mode set, and the page flipping.
#include <gtest/gtest.h>

#include "vic_fixture.h"

namespace vexor::testing {
namespace {

TEST_F(VicTest, ModeSetLoadsThePaletteAndClearsThePages) {
  std::fill(m.Display.FrameBuffer.begin(), m.Display.FrameBuffer.end(), 9);
  SetTweakedMode(m);
  EXPECT_EQ(t.host.frameBuffer, m.Display.FrameBuffer.data());
  ASSERT_EQ(t.host.palette.size(), 16u);
  const PaletteEntry black = t.host.palette[0];
  const PaletteEntry lightBlue = t.host.palette[14];
  const PaletteEntry brown = t.host.palette[9];
  EXPECT_EQ((std::array{black.Red, black.Green, black.Blue}), (std::array<uint8_t, 3>{4, 4, 4}));
  EXPECT_EQ((std::array{lightBlue.Red, lightBlue.Green, lightBlue.Blue}),
            (std::array<uint8_t, 3>{40, 40, 63}));
  EXPECT_EQ((std::array{brown.Red, brown.Green, brown.Blue}), (std::array<uint8_t, 3>{39, 29, 18}));
  for (uint16_t p : {uint16_t{0}, kPageBytes, uint16_t{2 * kPageBytes}}) {
    for (int y = 0; y < kFrameHeight; ++y) {
      for (int x = 0; x < kFrameWidth; ++x) ASSERT_EQ(PixelAt(m.Display, p, x, y), 0);
    }
  }
}

TEST_F(VicTest, PagesArePaintedAndShownInTurn) {
  t.host.displayStarts.clear();
  m.Vic.RasterLine = 0;
  std::vector<uint16_t> painted;
  for (int frame = 0; frame < 4; ++frame) {
    painted.push_back(m.Display.LineCursor);
    for (int i = 0; i < kLinesPerFrame; ++i) StepLine();
    EXPECT_EQ(m.Display.OverlayPage, m.Display.DisplayStart);
    EXPECT_EQ(m.Display.LineCursor, m.Display.DrawPage);
  }
  EXPECT_EQ(painted, (std::vector<uint16_t>{0, 43200, 21600, 0}));
  EXPECT_EQ(t.host.displayStarts, (std::vector<uint16_t>{0, 43200, 21600, 0}));
  EXPECT_EQ(t.host.frames, 4);
}

}  // namespace
}  // namespace vexor::testing
