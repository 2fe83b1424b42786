// The host's 8 x 8 character font: the PC character set, 8 bytes per code, bit 7 leftmost.
#pragma once

#include <array>
#include <cstdint>

namespace vexor {

extern const std::array<uint8_t, 2048> kHostFontGlyphs;

}  // namespace vexor
