// The loop's head: one instruction fetched through FetchTable and dispatched through
// OpcodeTable. Inline so that the run loop is one tight loop around the dispatch.
#pragma once

#include "shell/machine.h"

namespace vexor {

inline void StepInline(Machine& m) {
  const uint16_t pc = m.Cpu.PC;
  const uint8_t* view = m.Bus.FetchTable[pc >> 13];
  // The views carry two spare bytes past $FFFF, so the operand read needs no wrap here.
  const uint8_t opcode = view[pc];
  const uint16_t operand = static_cast<uint16_t>(view[pc + 1] | (view[pc + 2] << 8));
  m.Cpu.PC = static_cast<uint16_t>(pc + 1);
  OpcodeTable[opcode](m, operand);
}

}  // namespace vexor
