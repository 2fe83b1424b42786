// Overlay primitives and the host font: which pixels of the page each call paints, and that
// nothing else in the frame buffer changes.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <utility>

#include "test_machine.h"
#include "ui/host_font.h"
#include "ui/overlay.h"
#include "ui_support.h"

namespace vexor::testing {
namespace {

using Pixels = std::map<std::pair<int, int>, uint8_t>;

// Runs draw on a frame buffer filled with a background colour and checks that exactly the
// given pixels of the overlay page changed, to the given colours.
void ExpectPainted(Machine& m, const std::function<void(Machine&)>& draw, const Pixels& painted) {
  constexpr uint8_t kBackground = 9;
  m.Display.FrameBuffer.fill(kBackground);
  draw(m);
  auto expected = m.Display.FrameBuffer;
  expected.fill(kBackground);
  for (const auto& [at, colour] : painted) {
    const uint32_t offset =
        static_cast<uint16_t>(m.Display.OverlayPage + kRowBytes * at.second + (at.first >> 2));
    expected[offset * 4 + (at.first & 3)] = colour;
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    if (m.Display.FrameBuffer[i] != expected[i]) {
      const uint32_t offset = static_cast<uint32_t>(i / 4) - m.Display.OverlayPage;
      ADD_FAILURE() << "frame buffer byte " << i << " (page offset " << offset << ", plane "
                    << i % 4 << ") is " << int(m.Display.FrameBuffer[i]) << ", expected "
                    << int(expected[i]);
      return;
    }
  }
}

Pixels Row(int y, int from, int to, uint8_t colour) {
  Pixels p;
  for (int x = from; x <= to; ++x) p[{x, y}] = colour;
  return p;
}

Pixels Column(int x, int from, int to, uint8_t colour) {
  Pixels p;
  for (int y = from; y <= to; ++y) p[{x, y}] = colour;
  return p;
}

class PrimitivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last page: a store past its end would land outside the three pages.
    machine->Display.OverlayPage = 2 * kPageBytes;
  }
  TestMachine machine;
  Machine& m = *machine;
};

TEST_F(PrimitivesTest, HorizontalLinePaintsExactlyItsRun) {
  struct Case {
    int x, width, first, last;  // last < first: nothing
  };
  const Case cases[] = {
      {1, 10, 1, 10},  // planes 1-3 of byte 0, byte 1, planes 0-2 of byte 2
      {0, 0, 0, -1},       {4, 4, 4, 7},    {3, 1, 3, 3},     {2, 1, 2, 2},   {1, 2, 1, 2},
      {1, 3, 1, 3},        {2, 6, 2, 7},    {0, 360, 0, 359}, {-5, 10, 0, 4}, {355, 10, 355, 359},
      {358, 40, 358, 359}, {360, 4, 0, -1}, {-10, 5, 0, -1},  {5, -3, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x " << c.x << " width " << c.width);
    ExpectPainted(
        m, [&](Machine& mm) { HorizontalLine(mm, c.x, 239, c.width, 5); },
        c.last >= c.first ? Row(239, c.first, c.last, 5) : Pixels{});
  }
}

TEST_F(PrimitivesTest, OffPageRowsAndColumnsDrawNothing) {
  const std::function<void(Machine&)> draws[] = {
      [](Machine& mm) { HorizontalLine(mm, 0, 240, 20, 1); },
      [](Machine& mm) { HorizontalLine(mm, 0, -1, 20, 1); },
      [](Machine& mm) { VerticalLine(mm, 360, 0, 20, 1); },
      [](Machine& mm) { VerticalLine(mm, -1, 0, 20, 1); },
      [](Machine& mm) { PutPixel(mm, 360, 0, 1); },
      [](Machine& mm) { PutPixel(mm, 0, 240, 1); },
      [](Machine& mm) { FillRect(mm, 0, 240, 360, 100, 1); },
      [](Machine& mm) { DrawText(mm, 360, 0, 1, "\xDB\xDB"); },
  };
  for (size_t i = 0; i < std::size(draws); ++i) {
    SCOPED_TRACE(::testing::Message() << "draw " << i);
    ExpectPainted(m, draws[i], {});
  }
}

TEST_F(PrimitivesTest, VerticalLineAndFillRect) {
  Pixels block;
  for (int y = 238; y <= 239; ++y) {
    for (int x = 357; x <= 359; ++x) block[{x, y}] = 4;
  }
  Pixels twoRows = Row(0, 1, 6, 3);
  twoRows.merge(Row(1, 1, 6, 3));
  const std::pair<std::function<void(Machine&)>, Pixels> cases[] = {
      {[](Machine& mm) { VerticalLine(mm, 5, 10, 3, 7); }, Column(5, 10, 12, 7)},
      {[](Machine& mm) { VerticalLine(mm, 6, 10, 0, 7); }, {}},
      {[](Machine& mm) { VerticalLine(mm, 7, -2, 4, 7); }, Column(7, 0, 1, 7)},
      {[](Machine& mm) { VerticalLine(mm, 359, 236, 10, 7); }, Column(359, 236, 239, 7)},
      {[](Machine& mm) { FillRect(mm, 9, 3, 1, 4, 2); }, Column(9, 3, 6, 2)},
      {[](Machine& mm) { FillRect(mm, 1, 0, 6, 2, 3); }, twoRows},
      {[](Machine& mm) { FillRect(mm, 1, 0, 6, 0, 3); }, {}},
      {[](Machine& mm) { FillRect(mm, 357, 238, 10, 10, 4); }, block},
      {[](Machine& mm) { PutPixel(mm, 359, 239, 8); }, {{{359, 239}, 8}}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    ExpectPainted(m, cases[i].first, cases[i].second);
  }
}

TEST_F(PrimitivesTest, BevelBoxLightTopLeftDarkCornersFilledInside) {
  constexpr int kX = 10, kY = 20, kW = 7, kH = 5;
  constexpr uint8_t kLight = 1, kDark = 12, kFill = 6;
  Pixels box;
  for (int y = kY; y < kY + kH; ++y) {
    for (int x = kX; x < kX + kW; ++x) {
      const bool darkEdge = y == kY + kH - 1 || x == kX + kW - 1;
      const bool lightEdge = y == kY || x == kX;
      box[{x, y}] = darkEdge ? kDark : lightEdge ? kLight : kFill;
    }
  }
  ExpectPainted(
      m, [&](Machine& mm) { BevelBox(mm, kX, kY, kW, kH, kLight, kDark, kFill); }, box);
  EXPECT_EQ(box.at({kX, kY}), kLight);
  EXPECT_EQ(box.at({kX, kY + kH - 1}), kDark);
  EXPECT_EQ(box.at({kX + kW - 1, kY}), kDark);
}

TEST_F(PrimitivesTest, DrawTextPaintsOnlyTheGlyphBits) {
  const std::string text = "HELLO";
  Pixels glyphs;
  for (size_t i = 0; i < text.size(); ++i) {
    for (int r = 0; r < 8; ++r) {
      for (int k = 0; k < 8; ++k) {
        if (kHostFontGlyphs[static_cast<uint8_t>(text[i]) * 8 + r] & (0x80 >> k)) {
          glyphs[{static_cast<int>(i) * 8 + k, 100 + r}] = 7;
        }
      }
    }
  }
  ExpectPainted(
      m, [&](Machine& mm) { DrawText(mm, 0, 100, 7, text); }, glyphs);
  // The fifth character reaches into pixels 32-39 and no further.
  int rightmost = 0;
  for (const auto& [at, colour] : glyphs) rightmost = std::max(rightmost, at.first);
  EXPECT_GE(rightmost, 32);
  EXPECT_LE(rightmost, 39);
  ExpectPainted(m, [](Machine& mm) { DrawText(mm, 0, 0, 7, ""); }, {});
}

TEST(HostFontTest, HoldsThePcCharacterSet) {
  const auto glyph = [](int code) {
    std::array<uint8_t, 8> g{};
    for (int r = 0; r < 8; ++r) g[r] = kHostFontGlyphs[code * 8 + r];
    return g;
  };
  using G = std::array<uint8_t, 8>;
  EXPECT_EQ(glyph(0x00), G{});
  EXPECT_EQ(glyph(0x20), G{});
  EXPECT_EQ(glyph(0xDB), G({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));  // full block
  EXPECT_EQ(glyph(0xB3), G({0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}));  // box line
  EXPECT_EQ(glyph('A'), G({0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00}));
  EXPECT_EQ(glyph(0x01), G({0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}));  // smiley
  // The three codes taken from the Unicode font: cent, yen, right guillemet.
  EXPECT_EQ(glyph(0x9B), G({0x18, 0x18, 0x7E, 0xC0, 0xC0, 0x7E, 0x18, 0x18}));
  EXPECT_EQ(glyph(0x9D), G({0x66, 0x66, 0x3C, 0x7E, 0x18, 0x7E, 0x18, 0x18}));
  EXPECT_EQ(glyph(0xAF), G({0x00, 0xCC, 0x66, 0x33, 0x66, 0xCC, 0x00, 0x00}));
  EXPECT_NE(glyph(0x9B), glyph('A'));
  // Every printable ASCII code but the space has ink.
  for (int code = 0x21; code < 0x7F; ++code) EXPECT_NE(glyph(code), G{}) << code;
}

TEST(HostFontTest, LoadHostFontPointsAtTheGlyphs) {
  TestMachine machine;
  machine->Ui.HostFont = nullptr;
  LoadHostFont(*machine);
  EXPECT_EQ(machine->Ui.HostFont, kHostFontGlyphs.data());
}

}  // namespace
}  // namespace vexor::testing
