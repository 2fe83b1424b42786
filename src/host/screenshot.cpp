#include "host/screenshot.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace vexor {

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 240;
constexpr int kRowBytes = 90;

// A 6-bit DAC component as 8 bits: the top bits repeat into the low ones.
uint8_t Expand(uint8_t component) {
  return static_cast<uint8_t>((component << 2) | (component >> 4));
}

}  // namespace

void RenderPage(const uint8_t* frameBuffer, uint16_t displayStart,
                const std::array<PaletteEntry, 16>& palette, uint8_t* rgb) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t offset = static_cast<uint16_t>(displayStart + kRowBytes * y + (x >> 2));
      const PaletteEntry& colour = palette[frameBuffer[offset * 4 + (x & 3)] & 0x0F];
      *rgb++ = Expand(colour.Red);
      *rgb++ = Expand(colour.Green);
      *rgb++ = Expand(colour.Blue);
    }
  }
}

bool WritePng(const std::string& path, const uint8_t* frameBuffer, uint16_t displayStart,
              const std::array<PaletteEntry, 16>& palette) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  RenderPage(frameBuffer, displayStart, palette, rgb.data());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  const int written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
  png_image_free(&image);
  return written != 0;
}

}  // namespace vexor
