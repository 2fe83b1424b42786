// The paint cache: a row of the pages is left as it is only while everything its pixels come
// from is as it was when it was painted, and while nothing else wrote into it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vic_fixture.h"

namespace vexor::testing {
namespace {

constexpr uint8_t kPointer = 13;  // sprite data at $0340
constexpr uint16_t kPointers = kScreen + 0x3F8;
constexpr size_t kPagesBytes = size_t{kPageBytes} * kPageCount * 4;

class PaintCacheTest : public VicTest {
 protected:
  // Text in every colour over all 25 rows, from the character ROM ($D018 $14) or from RAM
  // ($1C, glyphs at $3000), and sprites 0 and 1 over the text on rows 8-11.
  PaintCacheTest() {
    for (int i = 0; i < 1000; ++i) {
      m.Bus.RamImage[kScreen + i] = static_cast<uint8_t>(i * 7 + 1);
      m.Bus.IoView[kColourRam + i] = static_cast<uint8_t>(i % 15 + 1);
    }
    for (int i = 0; i < 2048; ++i) m.Bus.RamImage[kRamCharset + i] = static_cast<uint8_t>(i * 13);
    for (int i = 0; i < 8192; ++i) m.Bus.RamImage[0x2000 + i] = static_cast<uint8_t>(i * 29 + 3);
    for (int i = 0; i < 63; ++i) m.Bus.RamImage[kPointer * 64 + i] = static_cast<uint8_t>(i * 37);
    Write(kRegMemory, 0x14);
    for (int n = 0; n < 2; ++n) {
      Write(2 * n, static_cast<uint8_t>(60 + 40 * n));
      Write(2 * n + 1, 0x70);
      Write(kRegSpriteColour + n, static_cast<uint8_t>(3 + n));
      m.Bus.RamImage[kPointers + n] = kPointer;
    }
    Write(kRegSpriteEnable, 0x03);
    Write(0x25, 9);
    Write(0x26, 10);
  }

  void RunFrames(int frames) {
    for (int i = 0; i < frames * kLinesPerFrame; ++i) StepLine();
  }
  std::vector<uint8_t> Pages() const {
    return {m.Display.FrameBuffer.begin(), m.Display.FrameBuffer.begin() + kPagesBytes};
  }
};

struct InputCase {
  const char* Name;
  std::function<void(PaintCacheTest&)> Setup;   // before the pages are painted
  std::function<void(PaintCacheTest&)> Change;  // after: something a row's pixels come from
};

void PrintTo(const InputCase& c, std::ostream* os) {
  *os << c.Name;
}

class PaintCacheInputTest : public PaintCacheTest,
                            public ::testing::WithParamInterface<InputCase> {};

// All three pages are painted, the input changes, and the next three frames paint each page
// again: they must show exactly what three frames painted with nothing cached show, and the
// change must show.
TEST_P(PaintCacheInputTest, ChangedInputRepaintsTheRow) {
  const InputCase& c = GetParam();
  if (c.Setup) c.Setup(*this);
  RunFrames(3);
  const std::vector<uint8_t> before = Pages();
  c.Change(*this);
  const std::vector<uint8_t> changed = Pages();  // differs for a store into the pages
  RunFrames(3);
  const std::vector<uint8_t> cached = Pages();
  InvalidatePaintCache(m);
  RunFrames(3);
  const std::vector<uint8_t> fresh = Pages();
  EXPECT_TRUE(fresh != before || changed != before) << "the change shows nowhere";
  EXPECT_TRUE(cached == fresh) << "a row kept what it showed before the change";
}

const auto kRamCharacters = [](PaintCacheTest& t) { t.Write(kRegMemory, 0x1C); };
const auto kBitmapMode = [](PaintCacheTest& t) {
  t.Write(kRegMemory, 0x18);
  t.Write(kRegControl1, 0x3B);
};
const auto kExtendedColour = [](PaintCacheTest& t) { t.Write(kRegControl1, 0x5B); };
const auto kMulticolourText = [](PaintCacheTest& t) { t.Write(kRegControl2, 0xD8); };
// The screen editor's scroll: every row takes the codes and colours of the row below, so
// that some cells of a row change and others keep theirs.
const auto kScrolled = [](PaintCacheTest& t) {
  std::memmove(&t.m.Bus.RamImage[kScreen], &t.m.Bus.RamImage[kScreen + 40], 960);
  std::memmove(&t.m.Bus.IoView[kColourRam], &t.m.Bus.IoView[kColourRam + 40], 960);
};

INSTANTIATE_TEST_SUITE_P(
    Inputs, PaintCacheInputTest,
    ::testing::Values(
        InputCase{"border colour", nullptr, [](auto& t) { t.Write(kRegBorder, 2); }},
        InputCase{"background colour", nullptr, [](auto& t) { t.Write(kRegBackground0, 1); }},
        InputCase{"extended background", kExtendedColour, [](auto& t) { t.Write(0x24, 1); }},
        InputCase{"multicolour pair", kMulticolourText,
                  [](auto& t) { t.Write(kRegBackground2, 0); }},
        InputCase{"screen code", nullptr, [](auto& t) { t.m.Bus.RamImage[kScreen + 501] ^= 0x40; }},
        InputCase{"colour RAM", nullptr, [](auto& t) { t.m.Bus.IoView[kColourRam + 500] ^= 0x04; }},
        InputCase{"text scrolled", nullptr, kScrolled},
        InputCase{"multicolour text scrolled", kMulticolourText, kScrolled},
        InputCase{"extended colour scrolled", kExtendedColour, kScrolled},
        InputCase{"RAM characters scrolled", kRamCharacters, kScrolled},
        InputCase{"bitmap scrolled", kBitmapMode, kScrolled},
        InputCase{
            "glyph in RAM", kRamCharacters,
            [](auto& t) { t.m.Bus.RamImage[kRamCharset + 8 * ((501 * 7 + 1) & 0xFF)] ^= 0x81; }},
        InputCase{"bitmap byte", kBitmapMode,
                  [](auto& t) { t.m.Bus.RamImage[0x2000 + 4000] ^= 0xFF; }},
        InputCase{"character set", nullptr, [](auto& t) { t.Write(kRegMemory, 0x16); }},
        InputCase{"extended colour mode", nullptr, kExtendedColour},
        InputCase{"bitmap mode", nullptr, kBitmapMode},
        InputCase{"multicolour mode", nullptr, kMulticolourText},
        InputCase{"display off", nullptr, [](auto& t) { t.Write(kRegControl1, 0x0B); }},
        InputCase{"24 rows", nullptr, [](auto& t) { t.Write(kRegControl1, 0x13); }},
        InputCase{"vertical scroll", nullptr, [](auto& t) { t.Write(kRegControl1, 0x1C); }},
        InputCase{"sprite enabled",
                  [](auto& t) {
                    t.Write(0x04, 150);
                    t.Write(0x05, 0x90);
                    t.Write(kRegSpriteColour + 2, 1);
                    t.m.Bus.RamImage[kPointers + 2] = kPointer;
                  },
                  [](auto& t) { t.Write(kRegSpriteEnable, 0x07); }},
        InputCase{"sprite X", nullptr, [](auto& t) { t.Write(0x00, 61); }},
        InputCase{"sprite Y", nullptr, [](auto& t) { t.Write(0x01, 0x71); }},
        InputCase{"sprite data", nullptr,
                  [](auto& t) { t.m.Bus.RamImage[kPointer * 64 + 30] ^= 0xFF; }},
        InputCase{"sprite pointer", nullptr, [](auto& t) { t.m.Bus.RamImage[kPointers] = 14; }},
        InputCase{"sprite colour", nullptr, [](auto& t) { t.Write(kRegSpriteColour, 7); }},
        InputCase{"sprite multicolour", nullptr,
                  [](auto& t) { t.Write(kRegSpriteMulticolour, 0x01); }},
        InputCase{"sprite pair colour", [](auto& t) { t.Write(kRegSpriteMulticolour, 0x01); },
                  [](auto& t) { t.Write(0x25, 2); }},
        InputCase{"sprite priority", nullptr, [](auto& t) { t.Write(kRegSpritePriority, 0x01); }},
        InputCase{"sprite wide", nullptr, [](auto& t) { t.Write(kRegSpriteExpandX, 0x01); }},
        InputCase{"sprite tall", nullptr, [](auto& t) { t.Write(kRegSpriteExpandY, 0x01); }},
        // Something other than the line painter wrote into the page (a dialog's overlay).
        InputCase{"overlay", nullptr,
                  [](auto& t) {
                    t.m.Display.OverlayPage = t.m.Display.DrawPage;
                    FillRect(t.m, 100, 100, 50, 20, 1);
                  }}),
    [](const ::testing::TestParamInfo<InputCase>& info) {
      std::string name = info.param.Name;
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

}  // namespace
}  // namespace vexor::testing
