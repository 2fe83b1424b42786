// Placeholder: the VIC-II is being written. Registers store and return the image byte.
#include "vic/vic.h"

#include "shell/machine.h"

namespace vexor {

static uint8_t ReadImage(Machine& m, uint16_t a) { return m.Bus.IoView[a]; }
static void WriteImage(Machine& m, uint16_t a, uint8_t v) { m.Bus.IoView[a] = v; }

const std::array<VicReadHandler, 64> VicReadTable = [] {
  std::array<VicReadHandler, 64> t{};
  t.fill(&ReadImage);
  return t;
}();
const std::array<VicWriteHandler, 64> VicWriteTable = [] {
  std::array<VicWriteHandler, 64> t{};
  t.fill(&WriteImage);
  return t;
}();
const std::array<ModeEntry, 8> ModeTable = {};

void InitVic(Machine&) {}

bool LineAdvance(Machine& m) {
  uint16_t n = static_cast<uint16_t>(m.Vic.RasterLine + 1);
  if (n == kLinesPerFrame) {
    TodTick(m, m.Cia1);
    TodTick(m, m.Cia2);
    if (!ProcessKeyEvent(m)) return false;
    PresentFrame(m);
    n = 0;
  }
  m.Vic.RasterLine = n;
  return true;
}

void RasterCheck(Machine&) {}
void DrawLine(Machine& m) { m.Shell.LineBudget = static_cast<int16_t>(m.Shell.LineBudget + kCyclesPerLine); }
void RecomputeVideoAddresses(Machine&, bool) {}
void SelectDisplayMode(Machine&) {}
void DrawSprites(Machine&, uint8_t) {}

}  // namespace vexor
