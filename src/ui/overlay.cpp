// Overlay drawing primitives: pixels, runs, boxes and 8 x 8 text drawn straight into the
// page on display, through the plane mask, while the emulation stands still.
#include "ui/overlay.h"

#include <algorithm>

#include "shell/machine.h"
#include "ui/host_font.h"

namespace vexor {

namespace {

constexpr uint8_t kAllPlanes = 0x0F;
constexpr int kGlyphSize = 8;

// Offset of the 4-pixel group that holds pixel (x, y) of the overlay page. The 16-bit sum
// keeps every store inside the frame buffer, whatever the page offset.
uint16_t GroupOffset(const Machine& m, int x, int y) {
  return static_cast<uint16_t>(m.Display.OverlayPage + kRowBytes * y + (x >> 2));
}

bool RowOnPage(int y) {
  return y >= 0 && y < kFrameHeight;
}
bool ColumnOnPage(int x) {
  return x >= 0 && x < kFrameWidth;
}

}  // namespace

void LoadHostFont(Machine& m) {
  m.Ui.HostFont = kHostFontGlyphs.data();
}

// The dialogs keep their coordinates on the page; a pixel a caller misplaces is dropped
// rather than stored into a neighbouring row or page.
void PutPixel(Machine& m, int x, int y, uint8_t colour) {
  if (!ColumnOnPage(x) || !RowOnPage(y)) return;
  SetPlaneMask(m.Display, static_cast<uint8_t>(1 << (x & 3)));
  StoreFrameByte(m, GroupOffset(m, x, y), colour);
}

// Four pixels per store: a partial group at each end, whole groups under mask $F between.
void HorizontalLine(Machine& m, int x, int y, int width, uint8_t colour) {
  if (!RowOnPage(y)) return;
  const int end = std::min(x + width, kFrameWidth);
  x = std::max(x, 0);
  int n = end - x;
  if (n <= 0) return;
  DisplayState& d = m.Display;
  uint16_t o = GroupOffset(m, x, y);
  const int s = x & 3;
  if (s != 0) {
    int mask = (kAllPlanes << s) & kAllPlanes;
    if (n < 4 - s) mask &= (1 << (s + n)) - 1;  // a run that ends inside its first group
    SetPlaneMask(d, static_cast<uint8_t>(mask));
    StoreFrameByte(m, o++, colour);
    n -= 4 - s;
    if (n <= 0) return;
  }
  SetPlaneMask(d, kAllPlanes);
  for (int groups = n >> 2; groups > 0; --groups) StoreFrameByte(m, o++, colour);
  if ((n & 3) != 0) {
    SetPlaneMask(d, static_cast<uint8_t>(kAllPlanes >> (4 - (n & 3))));
    StoreFrameByte(m, o, colour);
  }
}

void VerticalLine(Machine& m, int x, int y, int height, uint8_t colour) {
  if (!ColumnOnPage(x)) return;
  const int end = std::min(y + height, kFrameHeight);
  y = std::max(y, 0);
  if (y >= end) return;
  SetPlaneMask(m.Display, static_cast<uint8_t>(1 << (x & 3)));
  uint16_t o = GroupOffset(m, x, y);
  for (; y < end; ++y, o = static_cast<uint16_t>(o + kRowBytes)) {
    StoreFrameByte(m, o, colour);
  }
}

void FillRect(Machine& m, int x, int y, int width, int height, uint8_t colour) {
  if (width == 1) {
    VerticalLine(m, x, y, height, colour);
    return;
  }
  const int end = std::min(y + height, kFrameHeight);
  for (int row = std::max(y, 0); row < end; ++row) HorizontalLine(m, x, row, width, colour);
}

// The edges are drawn after the fill and light before dark, so the dark edges win at the
// bottom-left and top-right corners and only the top-left corner stays light.
void BevelBox(Machine& m, int x, int y, int width, int height, uint8_t light, uint8_t dark,
              uint8_t fill) {
  FillRect(m, x, y, width, height, fill);
  HorizontalLine(m, x, y, width, light);
  VerticalLine(m, x, y, height, light);
  HorizontalLine(m, x, y + height - 1, width, dark);
  VerticalLine(m, x + width - 1, y, height, dark);
}

// Only the set bits of each glyph row are painted: the text is transparent.
void DrawText(Machine& m, int x, int y, uint8_t colour, std::string_view text) {
  const uint8_t* font = m.Ui.HostFont != nullptr ? m.Ui.HostFont : kHostFontGlyphs.data();
  for (const char ch : text) {
    const uint8_t* glyph = font + kGlyphSize * static_cast<uint8_t>(ch);
    for (int r = 0; r < kGlyphSize; ++r) {
      uint8_t bits = glyph[r];
      for (int k = 0; k < kGlyphSize && bits != 0; ++k, bits = static_cast<uint8_t>(bits << 1)) {
        if (bits & 0x80) PutPixel(m, x + k, y + r, colour);
      }
    }
    x += kGlyphSize;
  }
}

}  // namespace vexor
