// VIC-II sprites: the line of each enabled sprite that falls on the current raster line,
// hires or multicolour, either expansion, painted in priority order into the row.
#include "vic/paint.h"
#include "vic/vic.h"

namespace vexor {

using paint::Blend8;
using paint::kDisplayLeft;
using paint::kDisplayRight;

namespace {

constexpr int kSpriteRows = 21;
constexpr int kSpriteRowBytes = 3;
constexpr int kSpriteBlockBytes = 64;
constexpr uint16_t kPointerOffset = 0x3F8;  // the pointers follow the 1000-byte video matrix
constexpr int kLastVisibleX = 343;          // from 344 on a sprite starts right of the display
constexpr int kFramePixelOfX0 = -4;         // sprite X = 24 is frame pixel 20
constexpr uint8_t kChunkMask = 0xFF;        // eight pixels: one 64-bit blend

constexpr std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (b & (1 << bit)) r |= 0x80 >> bit;
    }
    table[b] = static_cast<uint8_t>(r);
  }
  return table;
}

// For an 8-bit pattern in pixel order (bit i = pixel i): $FF in the lanes of the set pixels.
constexpr std::array<uint64_t, 256> MakePatternLanes() {
  std::array<uint64_t, 256> table{};
  for (int p = 0; p < 256; ++p) {
    for (int pixel = 0; pixel < 8; ++pixel) {
      if (p & (1 << pixel)) table[p] |= uint64_t{0xFF} << (8 * pixel);
    }
  }
  return table;
}

constexpr std::array<uint64_t, 256> kPatternLanes = MakePatternLanes();

constexpr std::array<uint8_t, 256> MakeExpandTable(int firstBit) {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int out = 0;
    for (int i = 0; i < 4; ++i) {
      if (b & (1 << (firstBit - i))) out |= 3 << (2 * i);
    }
    table[b] = static_cast<uint8_t>(out);
  }
  return table;
}

// Multicolour sprite bytes: the pixels (pixel order) whose bit pair has value v, plain and
// X-expanded.
struct SpritePairTables {
  std::array<std::array<uint8_t, 256>, 4> Narrow{};
  std::array<std::array<uint16_t, 256>, 4> Wide{};
};

constexpr SpritePairTables MakeSpritePairs() {
  SpritePairTables t{};
  for (int b = 0; b < 256; ++b) {
    for (int pair = 0; pair < 4; ++pair) {
      const int value = (b >> (6 - 2 * pair)) & 3;
      t.Narrow[value][b] = static_cast<uint8_t>(t.Narrow[value][b] | (3 << (2 * pair)));
      t.Wide[value][b] = static_cast<uint16_t>(t.Wide[value][b] | (0xF << (4 * pair)));
    }
  }
  return t;
}

constexpr SpritePairTables kSpritePairs = MakeSpritePairs();

// Paints the pixels whose bits are set: bit i is frame pixel left + i. The line is clipped
// to the display area; the side borders painted afterwards would cover the rest, and
// nothing may reach past the row.
void PaintSpriteBits(uint8_t* row, int left, uint64_t bits, uint8_t colour) {
  if (left < kDisplayLeft) {
    bits >>= kDisplayLeft - left;  // at most 24 pixels lie left of it
    left = kDisplayLeft;
  }
  const int room = kDisplayRight - left;
  if (room < 64) bits &= (uint64_t{1} << room) - 1;
  const uint64_t colours = paint::Splat(colour);
  for (uint8_t* p = row + left; bits != 0; bits >>= 8, p += 8) {
    const uint8_t chunk = bits & kChunkMask;
    if (chunk != 0) Blend8(p, kPatternLanes[chunk], colours);
  }
}

uint64_t HiresBits(const uint8_t* data, bool wide) {
  uint64_t spriteRowBits = 0;
  for (int k = 0; k < kSpriteRowBytes; ++k) {
    const uint8_t b = data[k];
    if (wide) {
      spriteRowBits |=
          uint64_t{static_cast<uint16_t>(ExpandLeftTable[b] | ExpandRightTable[b] << 8)}
          << (16 * k);
    } else {
      spriteRowBits |= uint64_t{ReverseTable[b]} << (8 * k);
    }
  }
  return spriteRowBits;
}

uint64_t PairBits(const uint8_t* data, int value, bool wide) {
  uint64_t bits = 0;
  for (int k = 0; k < kSpriteRowBytes; ++k) {
    if (wide) {
      bits |= uint64_t{kSpritePairs.Wide[value][data[k]]} << (16 * k);
    } else {
      bits |= uint64_t{kSpritePairs.Narrow[value][data[k]]} << (8 * k);
    }
  }
  return bits;
}

}  // namespace

const std::array<uint8_t, 256> ReverseTable = MakeReverseTable();
const std::array<uint8_t, 256> ExpandLeftTable = MakeExpandTable(7);
const std::array<uint8_t, 256> ExpandRightTable = MakeExpandTable(3);

void DrawSprites(Machine& m, uint8_t mask) {
  const VicState& vic = m.Vic;
  const uint8_t* regs = m.Bus.IoImage;
  const uint8_t* ram = m.Bus.RamImage;
  uint8_t* row = paint::RowPixels(m);
  // Sprite 7 first and 0 last: a lower number covers a higher one.
  for (int n = 7; n >= 0; --n) {
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    if (!(mask & bit)) continue;
    const int x = regs[2 * n] | ((regs[kRegSpriteXHigh] & bit) ? 0x100 : 0);
    auto r = static_cast<uint8_t>(vic.RasterLine - 1 - regs[2 * n + 1]);
    if (r >= 128) continue;
    if (regs[kRegSpriteExpandY] & bit) r >>= 1;
    if (r >= kSpriteRows || x > kLastVisibleX) continue;

    // The pointer is read afresh on every line, so a change shows from the next line on.
    const uint8_t pointer = ram[static_cast<uint16_t>(vic.ScreenBase + kPointerOffset + n)];
    const auto a =
        static_cast<uint16_t>(vic.VideoBank + pointer * kSpriteBlockBytes + kSpriteRowBytes * r);
    const uint8_t data[kSpriteRowBytes] = {ram[a], ram[static_cast<uint16_t>(a + 1)],
                                           ram[static_cast<uint16_t>(a + 2)]};
    const bool wide = (regs[kRegSpriteExpandX] & bit) != 0;
    const int left = x + kFramePixelOfX0;
    if (regs[kRegSpriteMulticolour] & bit) {
      const uint8_t pairColours[4] = {0, regs[kRegSpriteMulticolour0], regs[kRegSpriteColour + n],
                                      regs[kRegSpriteMulticolour1]};
      for (int value = 1; value <= 3; ++value) {
        PaintSpriteBits(row, left, PairBits(data, value, wide), pairColours[value]);
      }
    } else {
      PaintSpriteBits(row, left, HiresBits(data, wide), regs[kRegSpriteColour + n]);
    }
  }
}

}  // namespace vexor
