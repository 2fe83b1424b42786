// The status screen: its panel, texts and colours for a few machine states, compared with
// the expected texts drawn on a second machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_machine.h"
#include "ui/overlay.h"
#include "ui_support.h"

namespace vexor::testing {
namespace {

struct VideoState {
  uint8_t control1;  // $D011
  uint8_t control2;  // $D016
  uint16_t bank, screen, charBase, bitmap;
  CharSource source;
};

struct Registers {
  uint16_t pc;
  uint8_t a, x, y;
  uint16_t s;
  uint8_t p;
};

void SetState(Machine& m, const VideoState& v, const Registers& r) {
  m.Bus.IoView[0xD011] = v.control1;
  m.Bus.IoView[0xD016] = v.control2;
  m.Vic.VideoBank = v.bank;
  m.Vic.ScreenBase = v.screen;
  m.Vic.CharBase = v.charBase;
  m.Vic.CharBaseSource = v.source;
  m.Vic.BitmapBase = v.bitmap;
  m.Cpu.PC = r.pc;
  m.Cpu.A = r.a;
  m.Cpu.X = r.x;
  m.Cpu.Y = r.y;
  m.Cpu.S = r.s;
  m.Cpu.P = r.p;
}

// Opens the status screen on a cleared page and answers its key wait with Enter.
void Show(TestMachine& t) {
  FillRect(*t, 0, 0, kFrameWidth, kFrameHeight, 0);
  t.host.Queue({0x1C, 0x9C});
  StatusScreen(*t);
  // The key wait ends at the Enter make code; its break code is still in the ring.
  EXPECT_EQ(static_cast<uint8_t>(t->Keyboard.RingHead - t->Keyboard.RingTail), 1);
}

// The panel as it should look: video lines from y = 95, CPU lines from y = 85.
std::vector<uint8_t> ExpectedPanel(const std::vector<std::string>& video,
                                   const std::vector<std::string>& cpu, const std::string& flags) {
  TestMachine t;
  Machine& m = *t;
  FillRect(m, 0, 0, kFrameWidth, kFrameHeight, 0);
  BevelBox(m, 25, 80, 310, 78, 1, 12, 6);
  DrawText(m, 30, 85, 5, "Status Info");
  DrawText(m, 130, 85, 12, "(During VBlank)");
  for (size_t i = 0; i < video.size(); ++i) {
    DrawText(m, 30, 95 + 10 * static_cast<int>(i), 7, video[i]);
  }
  for (size_t i = 0; i < cpu.size(); ++i) {
    DrawText(m, 270, 85 + 10 * static_cast<int>(i), 14, cpu[i]);
  }
  DrawText(m, 268, 145, 14, flags);
  return OverlayPixels(m);
}

TEST(StatusScreenTest, ShowsTheVideoChipAndTheRegisters) {
  struct Case {
    const char* name;
    VideoState video;
    Registers cpu;
    std::vector<std::string> videoLines;
    std::vector<std::string> cpuLines;
    std::string flags;
  };
  const Case cases[] = {
      {"start-up text screen",
       {0x1B, 0xC8, 0x0000, 0x0400, 0xD000, 0x0000, CharSource::CharacterRom},
       {0xE5CD, 0x00, 0x00, 0x0A, 0x01F3, 0x20},
       {"Video Mode  : Standard Text", "Video Bank  : $0000", "Scrolling   : X=$00 Y=$03",
        "Video Ram   : $0400", "CharGen     : ROM:D000"},
       {"PC=E5CD", " A=00", " X=00", " Y=0A", " S=1F3", " P=20"},
       "nv1bdizc"},
      {"standard bitmap in the top bank",
       {0x3F, 0xCD, 0xC000, 0xC400, 0xC800, 0xE000, CharSource::Ram},
       {0x0810, 0xFF, 0x80, 0x7F, 0x01FF, 0xA3},
       {"Video Mode  : Standard Bitmap", "Video Bank  : $C000", "Scrolling   : X=$05 Y=$07",
        "Bitmap Addr : $E000"},
       {"PC=0810", " A=FF", " X=80", " Y=7F", " S=1FF", " P=A3"},
       "Nv1bdiZC"},
      {"multicolour text, characters in RAM",
       {0x1B, 0xD8, 0x4000, 0x4C00, 0x7800, 0x6000, CharSource::Ram},
       {0xFFFF, 0x12, 0x34, 0x56, 0x0100, 0xFF},
       {"Video Mode  : MultiColor Text", "Video Bank  : $4000", "Scrolling   : X=$00 Y=$03",
        "Video Ram   : $4C00", "CharGen     : RAM:7800"},
       {"PC=FFFF", " A=12", " X=34", " Y=56", " S=100", " P=FF"},
       "NV1BDIZC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine t;
    SetState(*t, c.video, c.cpu);
    Show(t);
    EXPECT_TRUE(OverlayPixels(*t) == ExpectedPanel(c.videoLines, c.cpuLines, c.flags));
  }
}

TEST(StatusScreenTest, NamesEveryDisplayMode) {
  struct Mode {
    uint8_t control1, control2;
    const char* line;
    bool text;
  };
  const Mode modes[] = {
      {0x1B, 0xC8, "Video Mode  : Standard Text", true},
      {0x1B, 0xD8, "Video Mode  : MultiColor Text", true},
      {0x3B, 0xC8, "Video Mode  : Standard Bitmap", false},
      {0x3B, 0xD8, "Video Mode  : MultiCol.Bitmap", false},
      {0x5B, 0xC8, "Video Mode  : Extended Text", true},
      {0x5B, 0xD8, "Video Mode  : Ext. MC. Text", true},
      {0x7B, 0xC8, "Video Mode  : Invalide Ext.", false},
      {0x7B, 0xD8, "Video Mode  : Invalide Ext.MC", false},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.line);
    TestMachine t;
    SetState(*t, {mode.control1, mode.control2, 0, 0x0400, 0x1000, 0x2000, CharSource::Ram},
             {0, 0, 0, 0, 0x01FF, 0x20});
    Show(t);
    EXPECT_TRUE(ShowsText(*t, 30, 95, 7, 6, mode.line));
    EXPECT_TRUE(
        ShowsText(*t, 30, 125, 7, 6, mode.text ? "Video Ram   : $0400" : "Bitmap Addr : $2000"));
    // Bitmap modes have no character generator line: the panel's fill shows there.
    if (mode.text) {
      EXPECT_TRUE(ShowsText(*t, 30, 135, 7, 6, "CharGen     : RAM:1000"));
    } else {
      EXPECT_TRUE(ShowsText(*t, 30, 135, 7, 6, std::string(22, ' ')));
    }
  }
}

TEST(StatusScreenTest, FlagsTextUpperCasesTheSetBits) {
  EXPECT_EQ(FlagsText(0x20), "nv1bdizc");
  EXPECT_EQ(FlagsText(0xA3), "Nv1bdiZC");
  EXPECT_EQ(FlagsText(0x00), "nv0bdizc");
  EXPECT_EQ(FlagsText(0x5C), "nV0BDIzc");
}

// The video column after the KERNAL has set up its screen, read from the real chip state.
TEST(StatusScreenTest, AfterTheKernalStartUp) {
  TestMachine t;
  t.RunFrames(150);
  Show(t);
  EXPECT_TRUE(ShowsText(*t, 30, 95, 7, 6, "Video Mode  : Standard Text"));
  EXPECT_TRUE(ShowsText(*t, 30, 105, 7, 6, "Video Bank  : $0000"));
  EXPECT_TRUE(ShowsText(*t, 30, 115, 7, 6, "Scrolling   : X=$00 Y=$03"));
  EXPECT_TRUE(ShowsText(*t, 30, 125, 7, 6, "Video Ram   : $0400"));
  EXPECT_TRUE(ShowsText(*t, 30, 135, 7, 6, "CharGen     : ROM:D000"));
}

}  // namespace
}  // namespace vexor::testing
