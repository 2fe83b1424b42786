// The sprites' masks of a raster line (SpriteLineMasks), which the line painter and the bus
// timing share: inline, so that a line whose masks are known takes no call.
#pragma once

#include <cstdint>
#include <cstring>

#include "shell/machine.h"
#include "vic/vic.h"

namespace vexor {

// The entry of SpriteLineMasks for raster line `line` (0-311) and the current registers.
uint32_t FillSpriteLineMasks(const Machine& m, int line);
// The eight Y registers (register 2n + 1 for sprite n) in one word.
inline uint64_t SpriteYs(const uint8_t* regs) {
  constexpr uint64_t kOddBytes = 0xFF00FF00FF00FF00ULL;
  uint64_t low;
  uint64_t high;
  std::memcpy(&low, regs, sizeof low);
  std::memcpy(&high, regs + 8, sizeof high);
  return ((low & kOddBytes) >> 8) | (high & kOddBytes);
}
inline uint32_t SpriteLineEntry(const Machine& m, const uint8_t* regs, int line) {
  const SpriteLineMasks& masks = m.Paint.SpriteLines;
  if (SpriteYs(regs) == masks.Ys && regs[kRegSpriteExpandY] == masks.Tall &&
      static_cast<unsigned>(line) < kLinesPerFrame) {
    const uint32_t entry = masks.Entries[line];
    if (entry & SpriteLineMasks::kKnown) return entry;
  }
  return FillSpriteLineMasks(m, line);
}
// Sprites, enabled or not, whose data the chip fetches at the end of the line before `line`:
// the line is within their 21 rows (42 when expanded) below their Y.
inline uint8_t SpriteDmaOnLine(const Machine& m, const uint8_t* regs, int line) {
  return static_cast<uint8_t>(SpriteLineEntry(m, regs, line));
}

}  // namespace vexor
