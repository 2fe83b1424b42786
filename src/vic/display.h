// The host display as the machine paints it: a four-plane frame buffer with three pages,
// the plane mask of the stores, the palette, and the frame-end presentation (page flip).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "host/host.h"

namespace vexor {

struct Machine;

inline constexpr int kFrameWidth = 360;
inline constexpr int kFrameHeight = 240;
inline constexpr int kRowBytes = 90;                              // bytes per row and plane
inline constexpr uint16_t kPageBytes = kRowBytes * kFrameHeight;  // 21,600
inline constexpr int kPageCount = 3;
// Rows of the three pages together: row r begins at offset 90 r.
inline constexpr int kPaintedRows = kPageCount * kFrameHeight;

struct DisplayState {
  // Chunky layout of the planar memory: byte (offset * 4 + plane) is the pixel.
  std::array<uint8_t, kFrameBufferBytes> FrameBuffer{};
  uint16_t DrawPage = 0;
  uint16_t LineCursor = 0;
  uint16_t OverlayPage = 0;
  uint16_t DisplayStart = 0;
  uint8_t PlaneMask = 0x0F;

  bool operator==(const DisplayState&) const = default;
};

extern const std::array<PaletteEntry, 16> VicPalette;

inline void SetPlaneMask(DisplayState& d, uint8_t mask) {
  d.PlaneMask = mask & 0x0F;
}

// Stores the colour into every plane of the byte at offset that the plane mask selects.
inline void WriteFrameByte(DisplayState& d, uint16_t offset, uint8_t colour) {
  uint8_t* group = &d.FrameBuffer[static_cast<uint32_t>(offset) * 4];
  const uint8_t mask = d.PlaneMask;
  if (mask == 0x0F) {
    std::memset(group, colour, 4);
    return;
  }
  for (int plane = 0; plane < 4; ++plane) {
    if (mask & (1 << plane)) group[plane] = colour;
  }
}

// The colour of pixel (x, y) of the page that begins at pageOffset.
inline uint8_t PixelAt(const DisplayState& d, uint16_t pageOffset, int x, int y) {
  const uint32_t offset = static_cast<uint16_t>(pageOffset + kRowBytes * y + (x >> 2));
  return d.FrameBuffer[offset * 4 + (x & 3)];
}

void SetTweakedMode(Machine& m);  // enter the display mode, load the palette, clear pages
void PresentFrame(Machine& m);    // retrace waits and page flip at the frame end

}  // namespace vexor
