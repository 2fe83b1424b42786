// Placeholder: the CIAs are being written. Registers store and return the image byte.
#include "cia/cia.h"

#include "shell/machine.h"

namespace vexor {

static uint8_t ReadImage(Machine& m, uint16_t a) { return m.Bus.IoView[a]; }
static void WriteImage(Machine& m, uint16_t a, uint8_t v) { m.Bus.IoView[a] = v; }

static constexpr std::array<CiaReadHandler, 16> kImageReads = [] {
  std::array<CiaReadHandler, 16> t{};
  t.fill(&ReadImage);
  return t;
}();
static constexpr std::array<CiaWriteHandler, 16> kImageWrites = [] {
  std::array<CiaWriteHandler, 16> t{};
  t.fill(&WriteImage);
  return t;
}();

const std::array<CiaReadHandler, 16> Cia1ReadTable = kImageReads;
const std::array<CiaWriteHandler, 16> Cia1WriteTable = kImageWrites;
const std::array<CiaReadHandler, 16> Cia2ReadTable = kImageReads;
const std::array<CiaWriteHandler, 16> Cia2WriteTable = kImageWrites;

void InitCias(Machine& m) {
  m.Cia1.Base = kCia1Base;
  m.Cia2.Base = kCia2Base;
}
void TimerStep(Machine&, CiaState&) {}
void DeliverInterrupt(Machine&) {}
void TodTick(Machine&, CiaState&) {}

}  // namespace vexor
