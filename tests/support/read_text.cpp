// Reads overlay text back from a screenshot: the dialogs draw the host font at exact pixel
// positions, so each 8 x 8 cell of the given colour matches one glyph exactly.
// Usage: read_text FILE.png X Y COUNT COLOUR [c64]   (prints the COUNT characters found
// there; a cell that matches no glyph prints '#', a cell without pixels of the colour a
// space). With "c64" the cells are matched against the C64's own character ROM instead
// (upper-case set), to read what the emulated screen shows.
#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/rom_images.h"
#include "ui/host_font.h"
#include "vic/display.h"

int main(int argc, char** argv) {
  const bool c64 = argc == 7 && std::string(argv[6]) == "c64";
  if (argc != 6 && !c64) {
    std::fprintf(stderr, "usage: read_text FILE.png X Y COUNT COLOUR [c64]\n");
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    std::fprintf(stderr, "read_text: cannot read %s\n", argv[1]);
    return 1;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
  const int x0 = std::atoi(argv[2]);
  const int y0 = std::atoi(argv[3]);
  const int count = std::atoi(argv[4]);
  const vexor::PaletteEntry colour = vexor::VicPalette[std::atoi(argv[5]) & 15];
  const std::array<uint8_t, 3> wanted = {
      vexor::DacToByte(colour.Red), vexor::DacToByte(colour.Green), vexor::DacToByte(colour.Blue)};
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::array<uint8_t, 8> cell{};
    for (int r = 0; r < 8; ++r) {
      for (int k = 0; k < 8; ++k) {
        const int x = x0 + 8 * i + k;
        const int y = y0 + r;
        if (x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height)) continue;
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * image.width + x) * 3];
        if (p[0] == wanted[0] && p[1] == wanted[1] && p[2] == wanted[2]) {
          cell[r] = static_cast<uint8_t>(cell[r] | (0x80 >> k));
        }
      }
    }
    char found = '#';
    bool empty = true;
    for (uint8_t row : cell) empty = empty && row == 0;
    if (empty) {
      found = ' ';
    } else if (c64) {
      // Screen codes 0-63: @, A-Z, [, pound, ], up arrow, left arrow, then ASCII 32-63.
      for (int code = 0; code < 64; ++code) {
        bool same = true;
        for (int r = 0; r < 8 && same; ++r)
          same = vexor::kCharacterRomImage[code * 8 + r] == cell[r];
        if (same) {
          found = code == 0   ? '@'
                  : code < 27 ? static_cast<char>('A' + code - 1)
                  : code < 32 ? "[\\]^_"[code - 27]
                              : static_cast<char>(code);
          break;
        }
      }
    } else {
      for (int code = 33; code < 127; ++code) {
        bool same = true;
        for (int r = 0; r < 8 && same; ++r) same = vexor::kHostFontGlyphs[code * 8 + r] == cell[r];
        if (same) {
          found = static_cast<char>(code);
          break;
        }
      }
    }
    text += found;
  }
  std::printf("%s\n", text.c_str());
  return 0;
}
