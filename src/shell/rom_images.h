// The machine maker's ROM images, embedded at build time from the ROM folder.
#pragma once

#include <array>
#include <cstdint>

namespace vexor {

extern const std::array<uint8_t, 8192> kBasicRomImage;
extern const std::array<uint8_t, 4096> kCharacterRomImage;
extern const std::array<uint8_t, 8192> kKernalRomImage;

}  // namespace vexor
