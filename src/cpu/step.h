// The loop's head: an instruction fetched through FetchTable and dispatched through a
// handler table. Inline so that the run loop is one tight loop around the dispatch.
#pragma once

#include <bit>
#include <cstring>

#include "cpu/flags.h"
#include "shell/machine.h"

namespace vexor {

struct FetchedInstruction {
  uint8_t Opcode;
  uint16_t Operand;
};

// The opcode and the operand word come from the fetch view of the opcode's page, which holds
// the two bytes after the page too (an escaped page fetches its escape opcode instead). The
// views carry two spare bytes past $FFFF, so the operand read needs no wrap. PC stays at the
// opcode: the handler moves it past the whole instruction.
[[gnu::always_inline]] inline FetchedInstruction FetchInstruction(const Machine& m, uint16_t pc) {
  const uint8_t* view = m.Bus.FetchTable[pc >> 8];
  return {view[pc], static_cast<uint16_t>(view[pc + 1] | (view[pc + 2] << 8))};
}

// One instruction; the caller runs the loop tail with CycleCost.
inline void StepInline(Machine& m) {
  const FetchedInstruction next = FetchInstruction(m, m.Cpu.PC);
  OpcodeTable[next.Opcode](m, next.Operand);
}

// The budget as the handler chain carries it: LineBudget, cut below zero once an exit is
// requested, so that the chain ends after the instruction that requested it.
inline int32_t ChainBudget(const Machine& m) {
  return m.Shell.LineBudget - (m.Shell.ExitRequested ? kExitBudgetCut : 0);
}

[[gnu::always_inline]] inline void DispatchThreaded(Machine& m, ChainWord pc, int32_t budget,
                                                    uint32_t a, uint32_t status) {
  const uint8_t* view = m.Bus.FetchTable[pc >> 8];
  static_assert(std::endian::native == std::endian::little, "the operand word is low byte first");
  uint16_t operand;
  std::memcpy(&operand, view + pc + 1, sizeof operand);
  m.Threaded[view[pc]](m, pc, operand, budget, a, status);
}

// Instructions with their loop tails until LineBudget goes below zero or ExitRequested is
// set. The caller then runs RunEvents if the budget is below zero, so that
//   while (!ExitRequested) { RunUntilEvent(m); if (LineBudget < 0) RunEvents(m); }
// does exactly what stepping with the tail after every instruction does. The registers are
// in CpuRegisters again when it returns.
inline void RunUntilEvent(Machine& m) {
  const CpuRegisters& cpu = m.Cpu;
  DispatchThreaded(m, cpu.PC, ChainBudget(m), cpu.A, LazyStatus(cpu.P));
}

}  // namespace vexor
