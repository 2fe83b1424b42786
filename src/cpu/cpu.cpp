// Placeholder: the 6510 core is being written.
#include "cpu/cpu.h"

#include "bus/access.h"
#include "cpu/step.h"
#include "shell/shell.h"

namespace vexor {

const std::array<uint8_t, 256> kCycleTable = {};

static void Unimplemented(Machine& m, uint16_t) { m.Cpu.CycleCost = 2; }

const std::array<OpcodeHandler, 256> OpcodeTable = [] {
  std::array<OpcodeHandler, 256> table{};
  table.fill(&Unimplemented);
  return table;
}();

void Step(Machine& m) { StepInline(m); }
void EnterInterrupt(Machine&, uint16_t) {}
void Jam(Machine&, uint8_t) {}

}  // namespace vexor
